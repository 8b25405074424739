#pragma once

#include "OxUMimeParser.h"

// A page archive read for the index service: the same tree and lines as any
// MIME document.
class TOxMimeHtmlDocument : public TOxMimeDocument {
public:
    TOxMimeHtmlDocument() = default;
};
