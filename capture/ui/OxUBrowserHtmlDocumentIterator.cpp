/*
 * Keeps the listing to documents the agent reached: FramesOf filters a frame's children and
 * TakesRoot the root. Both report what is out of reach, and a true from ReportOutOfReach ends the
 * list early, keeping what was found.
 */
#include "OxUBrowserHtmlDocumentIterator.h"

QList<TOxBrowserFramePtr> TOxBrowserHtmlDocumentIterator::FramesOf(const TOxBrowserFramePtr& object)
{
    QList<TOxBrowserFramePtr> documents;
    for (const TOxBrowserFramePtr& frame : object->Frames) {
        if (frame->Reachable)
            documents.append(frame);
        else if (ReportOutOfReach(*frame))
            break;
    }
    return documents;
}

bool TOxBrowserHtmlDocumentIterator::TakesRoot(const TOxBrowserFramePtr& root)
{
    if (root->Reachable)
        return true;
    ReportOutOfReach(*root);
    return false;
}
