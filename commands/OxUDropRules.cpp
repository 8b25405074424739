/*
 * Decides drag feedback, drop effects, auto-scrolling and delayed node expansion from plain
 * values. The functions keep no state; TOxNodeExpander remembers one armed node between Hover and
 * Due, with times supplied by the caller.
 */
#include "OxUDropRules.h"

#include "OxUClipFormats.h"

TOxTabDragFeedback OxTabDragFeedback(Qt::KeyboardModifiers keys, bool bothProgramTrees, bool tabSource)
{
    TOxTabDragFeedback feedback;
    // Ctrl wins over Shift. Shift outside two program trees falls through, so a tab still links.
    if (keys & Qt::ControlModifier) {
        feedback.PasteMode = 1;
        feedback.Cursor = OxCursorCopy;
    } else if ((keys & Qt::ShiftModifier) && bothProgramTrees) {
        feedback.PasteMode = 0;
        feedback.Cursor = OxCursorRearrange;
        feedback.DragMoveStyle = true;
    } else if (tabSource) {
        feedback.PasteMode = 3;
        feedback.Cursor = OxCursorLink;
    }
    return feedback;
}

quint32 OxDropEffectByKeys(Qt::KeyboardModifiers keys, quint32 allowed, bool programItems)
{
    const bool ctrl = keys & Qt::ControlModifier;
    const bool shift = keys & Qt::ShiftModifier;
    quint32 wanted = DROPEFFECT_NONE;
    if (ctrl && shift)
        wanted = DROPEFFECT_LINK;
    else if (ctrl)
        wanted = DROPEFFECT_COPY;
    else if (shift)
        wanted = DROPEFFECT_MOVE;
    else
        wanted = programItems ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    // With Shift, a file offered as copy or move wants a move, which becomes a copy here.
    if (!programItems && wanted == DROPEFFECT_MOVE)
        wanted = DROPEFFECT_COPY;
    if (allowed & wanted)
        return wanted;
    // The first allowed one, in the usual order (never a move of outside data).
    for (const quint32 effect : { DROPEFFECT_MOVE, DROPEFFECT_COPY, DROPEFFECT_LINK })
        if ((allowed & effect) && (programItems || effect != DROPEFFECT_MOVE))
            return effect;
    // Reached, for example, when outside data allows only a move.
    return DROPEFFECT_NONE;
}

TOxDragScroll OxDragAutoScroll(const QPoint& point, const QSize& area)
{
    TOxDragScroll scroll;
    // The top zone wins in a low area: at height 50, y = 12 is also past 50 - 40 = 10, yet scrolls
    // up. At height 200, scrolling down starts at y = 161.
    if (point.y() < OxDragScrollTopZone)
        scroll.Lines = -1;
    else if (point.y() > area.height() - OxDragScrollBottomZone)
        scroll.Lines = 1;
    if (point.x() < OxDragScrollTopZone)
        scroll.Columns = -1;
    else if (point.x() > area.width() - OxDragScrollBottomZone)
        scroll.Columns = 1;
    return scroll;
}

void TOxNodeExpander::Hover(const void* node, bool expandable, qint64 nowMs)
{
    if (!node || !expandable) {
        FTarget = nullptr;
        return;
    }
    // Repeated hovers over the same node keep the first time, or the wait would never end.
    if (node != FTarget) {
        FTarget = node;
        FSince = nowMs;
    }
}

const void* TOxNodeExpander::Due(qint64 nowMs)
{
    // Armed at 1000 with an interval of 500, a node is due from 1500 on.
    if (!FTarget || nowMs - FSince < FInterval)
        return nullptr;
    const void* due = FTarget;
    FTarget = nullptr;
    return due;
}

void TOxNodeExpander::Stop()
{
    FTarget = nullptr;
}
