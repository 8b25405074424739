#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

// The decisions of drags over the navigation trees, without widgets.

constexpr int OxCursorCopy = 111;
constexpr int OxCursorMove = 112;
constexpr int OxCursorLink = 113;
constexpr int OxCursorRearrange = 117;

// A browser tab dragged over a tree: Ctrl copies the content (mode 1), Shift
// between two of the program's trees rearranges (mode 0 in the drag-move
// style), a tab links (mode 3), anything else moves (mode 0).
struct TOxTabDragFeedback {
    quint8 PasteMode = 0;
    int Cursor = OxCursorMove;
    bool DragMoveStyle = false;
};
TOxTabDragFeedback OxTabDragFeedback(Qt::KeyboardModifiers keys, bool bothProgramTrees, bool tabSource);

// The effect of a drop on a tree (DROPEFFECT_ bits in, one effect out): the
// keys choose among the allowed ones (Ctrl copy, Ctrl+Shift link, Shift move,
// none the program's items move and outside data copies); outside data never
// moves: its move becomes a copy, so a dropped file stays where it was.
quint32 OxDropEffectByKeys(Qt::KeyboardModifiers keys, quint32 allowed, bool programItems);

// Scrolling while dragging: one line up within 15 pixels of the top, else
// one down within 40 of the bottom; columns likewise at the left and right.
struct TOxDragScroll {
    int Lines = 0;
    int Columns = 0;
};
constexpr int OxDragScrollTopZone = 15;
constexpr int OxDragScrollBottomZone = 40;
TOxDragScroll OxDragAutoScroll(const QPoint& point, const QSize& area);

// Expands a collapsed node with children once a drag has hovered over it for
// the interval; a hover over another node restarts the wait.
class TOxNodeExpander {
public:
    explicit TOxNodeExpander(qint64 intervalMs = 500)
        : FInterval(intervalMs)
    {
    }
    // The node under the drag now (null for none) at the time; only a
    // collapsed node with children is armed.
    void Hover(const void* node, bool expandable, qint64 nowMs);
    // The node to expand now, null when none is due; it is expanded once.
    const void* Due(qint64 nowMs);
    void Stop();
    const void* Target() const { return FTarget; }
    qint64 Interval() const { return FInterval; }

private:
    qint64 FInterval;
    const void* FTarget = nullptr;
    qint64 FSince = 0;
};
