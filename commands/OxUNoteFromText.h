#pragma once

#include "OxCvInclude.h"

#include <QString>

// What the main handler's Paste Special asks of the notes handler: a note
// under the parent item holding the text with every character it has. The
// new holding relationship (pending, not committed); the null RQId when no
// note was made.
class IOxNoteFromText {
public:
    virtual ~IOxNoteFromText() = default;
    virtual TOxRQId NewNoteFromUnicodeText(const TOxRQId& parentItemId, const QString& text) = 0;
};
