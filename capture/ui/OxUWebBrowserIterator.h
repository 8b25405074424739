#pragma once

#include "OxBrowserFrames.h"

// Lists the browser of a page and its frame browsers: every frame, also
// one whose document is out of reach (whose own frames then stay unknown
// and are reported through OnError).
class TOxWebBrowserIterator : public TOxFrameIterator {
protected:
    QList<TOxBrowserFramePtr> FramesOf(const TOxBrowserFramePtr& object) override;
};
