#pragma once

#include "OxBrowserFrames.h"

// Lists the documents of a page and of its frames: only those the page
// agent reached; each frame out of reach is reported through OnError.
class TOxBrowserHtmlDocumentIterator : public TOxFrameIterator {
protected:
    QList<TOxBrowserFramePtr> FramesOf(const TOxBrowserFramePtr& object) override;
    bool TakesRoot(const TOxBrowserFramePtr& root) override;
};
