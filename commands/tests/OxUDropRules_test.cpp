// The drag decisions of the navigation trees: effects by keys, the tab
// drag's feedback, scrolling zones and the hover expander.
#include "OxUClipFormats.h"
#include "OxUDropRules.h"

#include <gtest/gtest.h>

namespace {

constexpr quint32 All = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

TEST(OxDropEffectByKeys, KeysChooseAmongTheAllowedAndOutsideDataNeverMoves)
{
    struct Case {
        Qt::KeyboardModifiers Keys;
        quint32 Allowed;
        bool ProgramItems;
        quint32 Effect;
    };
    // With the program's own items no key means move, Ctrl copy, Ctrl+Shift link. For outside data
    // a move is ruled out first: with everything allowed it becomes a copy, and with only a move
    // allowed nothing is left, hence NONE. In the Ctrl row that allows move and link, copy is
    // missing and move is the first one left.
    const Case cases[] = {
        { Qt::NoModifier, All, true, DROPEFFECT_MOVE },
        { Qt::ControlModifier, All, true, DROPEFFECT_COPY },
        { Qt::ShiftModifier, All, true, DROPEFFECT_MOVE },
        { Qt::ControlModifier | Qt::ShiftModifier, All, true, DROPEFFECT_LINK },
        { Qt::NoModifier, All, false, DROPEFFECT_COPY },
        // A file manager's move (Shift) is taken as a copy.
        { Qt::ShiftModifier, All, false, DROPEFFECT_COPY },
        { Qt::ShiftModifier, DROPEFFECT_MOVE, false, DROPEFFECT_NONE },
        { Qt::ControlModifier | Qt::ShiftModifier, All, false, DROPEFFECT_LINK },
        // A key asking for what the source does not allow takes the first allowed one.
        { Qt::ControlModifier, DROPEFFECT_MOVE | DROPEFFECT_LINK, true, DROPEFFECT_MOVE },
        { Qt::NoModifier, DROPEFFECT_LINK, false, DROPEFFECT_LINK },
        { Qt::NoModifier, DROPEFFECT_NONE, true, DROPEFFECT_NONE },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxDropEffectByKeys(c.Keys, c.Allowed, c.ProgramItems), c.Effect)
            << int(c.Keys) << " allowed " << c.Allowed << " program " << c.ProgramItems;
}

TEST(OxTabDragFeedback, CtrlCopiesShiftRearrangesATabLinks)
{
    struct Case {
        Qt::KeyboardModifiers Keys;
        bool BothTrees;
        bool Tab;
        quint8 Mode;
        int Cursor;
        bool DragMove;
    };
    // Ctrl is looked at first, so Ctrl+Shift still copies. Shift rearranges in the row where both
    // ends are trees and no tab is involved, the one row with the drag-move style; over a tab
    // without both trees it links, just as with no key. Mode 1 goes with the copy cursor, 3 with
    // link, 0 with the other two.
    const Case cases[] = {
        { Qt::ControlModifier, false, true, 1, OxCursorCopy, false },
        { Qt::ControlModifier | Qt::ShiftModifier, true, true, 1, OxCursorCopy, false },
        { Qt::ShiftModifier, true, false, 0, OxCursorRearrange, true },
        { Qt::ShiftModifier, false, true, 3, OxCursorLink, false },
        { Qt::NoModifier, false, true, 3, OxCursorLink, false },
        { Qt::NoModifier, false, false, 0, OxCursorMove, false },
    };
    for (const Case& c : cases) {
        const TOxTabDragFeedback feedback = OxTabDragFeedback(c.Keys, c.BothTrees, c.Tab);
        EXPECT_EQ(feedback.PasteMode, c.Mode) << int(c.Keys);
        EXPECT_EQ(feedback.Cursor, c.Cursor) << int(c.Keys);
        EXPECT_EQ(feedback.DragMoveStyle, c.DragMove) << int(c.Keys);
    }
}

TEST(OxDragAutoScroll, FifteenPixelsAtTheTopAndLeftFortyAtTheBottomAndRight)
{
    const QSize area(200, 300);
    struct Case {
        QPoint Point;
        int Lines;
        int Columns;
    };
    // The rows sit on both sides of each limit in an area 200 wide and 300 high. At the top 14
    // scrolls and 15 does not; at the bottom the limit is 300 - 40 = 260, so 261 scrolls; on the
    // right it is 200 - 40 = 160, so 161 scrolls. The last point lies in two zones and scrolls
    // both ways at once.
    const Case cases[] = {
        { { 100, 14 }, -1, 0 },
        { { 100, 15 }, 0, 0 },
        { { 100, 260 }, 0, 0 },
        { { 100, 261 }, 1, 0 },
        { { 14, 100 }, 0, -1 },
        { { 161, 100 }, 0, 1 },
        { { 160, 100 }, 0, 0 },
        { { 5, 299 }, 1, -1 },
    };
    for (const Case& c : cases) {
        const TOxDragScroll scroll = OxDragAutoScroll(c.Point, area);
        EXPECT_EQ(scroll.Lines, c.Lines) << c.Point.x() << "," << c.Point.y();
        EXPECT_EQ(scroll.Columns, c.Columns) << c.Point.x() << "," << c.Point.y();
    }
}

TEST(TOxNodeExpander, ExpandsAfterTheDelayAndAnotherNodeRestartsTheWait)
{
    // Only the addresses matter, as two distinct nodes. The times are passed in, so the test never
    // waits.
    int a = 0;
    int b = 0;
    TOxNodeExpander expander(500);
    expander.Hover(&a, true, 1000);
    EXPECT_EQ(expander.Due(1400), nullptr);
    // Moving to another node before the delay starts the wait again.
    expander.Hover(&b, true, 1400);
    EXPECT_EQ(expander.Due(1600), nullptr);
    // Hovering over the same node again must not restart the wait: it was armed at 1400, so it
    // stays due at 1400 + 500 = 1900, not at 2200.
    expander.Hover(&b, true, 1700);
    EXPECT_EQ(expander.Due(1899), nullptr);
    EXPECT_EQ(expander.Due(1900), &b);
    // Expanded once only.
    EXPECT_EQ(expander.Due(2500), nullptr);
}

TEST(TOxNodeExpander, OnlyACollapsedNodeWithChildrenIsArmed)
{
    int a = 0;
    TOxNodeExpander expander(500);
    expander.Hover(&a, false, 0);
    // Each check asks at 1000, well past 0 + 500, so a null answer means nothing was armed: first
    // because the node cannot expand, then because the pointer left all nodes, last because of
    // Stop.
    EXPECT_EQ(expander.Due(1000), nullptr);
    expander.Hover(&a, true, 0);
    expander.Hover(nullptr, false, 100);
    EXPECT_EQ(expander.Due(1000), nullptr);
    expander.Hover(&a, true, 0);
    expander.Stop();
    EXPECT_EQ(expander.Due(1000), nullptr);
}

} // namespace
