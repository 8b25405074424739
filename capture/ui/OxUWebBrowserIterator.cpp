#include "OxUWebBrowserIterator.h"

QList<TOxBrowserFramePtr> TOxWebBrowserIterator::FramesOf(const TOxBrowserFramePtr& object)
{
    // A browser's frames are found through its document.
    if (!object->Reachable) {
        ReportOutOfReach(*object);
        return {};
    }
    return object->Frames;
}
