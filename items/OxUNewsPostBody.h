#pragma once

// The body side of a news post (raw lines, MIME parts, text and HTML bodies,
// attachments, rendering). The discussions code supplies it, so that the item
// model holds a post without knowing how messages are parsed.
class IOxNewsPostBody {
public:
    virtual ~IOxNewsPostBody();
    // Back to an empty body: no lines, parts, bodies or attachments.
    virtual void Clear() = 0;
};
