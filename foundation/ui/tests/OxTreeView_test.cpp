/*
 * Checks the tree view, the tree list and the sibling iterator over one small standard item model.
 * Mouse and drag events are sent straight to the viewport, and the tests read back the drop point,
 * the expanded state and the signals. The fixture builds the model and the view, but each test
 * sets the drag style or expands nodes before it shows the view.
 */
#include "OxTreeView.h"
#include "OxUMiscWidgets.h"
#include "OxUTreeNodeIterator.h"

#include <QAbstractItemModelTester>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A user's double click: the press that selects, then the double click.
void DoubleClick(QWidget* viewport, const QPoint& point)
{
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
}

// A
//   A1
//   A2
//     A2a
// B
// C
class OxTreeView : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* a = Item("A");
        auto* a2 = Item("A2");
        a2->appendRow(Item("A2a"));
        a->appendRow(Item("A1"));
        a->appendRow(a2);
        model.appendRow(a);
        model.appendRow(Item("B"));
        model.appendRow(Item("C"));
        view.setModel(&model);
        view.setHeaderHidden(true);
        view.setEditTriggers(QAbstractItemView::NoEditTriggers);
        view.resize(240, 200);
    }

    static QStandardItem* Item(const char* caption) { return new QStandardItem(QString::fromLatin1(caption)); }

    QModelIndex Node(const char* caption) const
    {
        // Searches all levels from the first top node on and stops at the first hit, so captions
        // in the model should differ. A caption not found fails the test and gives an invalid
        // index.
        const QModelIndexList found = model.match(
            model.index(0, 0), Qt::DisplayRole, QString::fromLatin1(caption), 1, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << caption;
        return found.value(0);
    }

    void Show()
    {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The drag of a node passes over another at this many pixels below its top.
    void DragOver(const char* caption, int belowTop)
    {
        const QRect rect = view.visualRect(Node(caption));
        const QPoint point(rect.left() + 10, rect.top() + belowTop);
        // A view takes part in a drag only after an enter event, so the first call sends one and
        // later calls only move.
        if (!FEntered) {
            QDragEnterEvent enter(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &enter);
            FEntered = true;
        }
        QDragMoveEvent move(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
    }

    QStandardItemModel model;
    // Watches the model for the whole test and aborts on any breach of the item model rules. It is
    // declared after the model it refers to.
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::Fatal };
    TOxTreeView view;
    QMimeData mime;
    bool FEntered = false;
};

TEST_F(OxTreeView, TheDropPointFollowsThePointerAndTheVisibleNeighbours)
{
    view.expandAll();
    view.SetDragStyle(dsDragMove);
    Show();
    struct TCase {
        const char* Over;
        bool LowerHalf;
        const char* Parent; // nullptr: the top level
        int Index;
    };
    // An expanded node's lower half means its first child place, as for A. The lower half of A2a
    // and the upper half of B are the same gap on screen and give the same answer, index 1 under
    // A2. An index equal to the number of children, such as 3 at the top level, means after the
    // last.
    const TCase cases[] = {
        { "A", false, nullptr, 0 },
        { "A", true, "A", 0 }, // expanded: before its first child
        { "A1", false, "A", 0 },
        { "A1", true, "A", 1 },
        { "A2a", true, "A2", 1 },
        { "B", false, "A2", 1 }, // the previous visible node is deeper: after it
        { "B", true, nullptr, 2 },
        { "C", true, nullptr, 3 },
    };
    const int rowHeight = view.visualRect(Node("A")).height();
    // The pointer goes 2 pixels from the top or the bottom, so a row must be high enough for those
    // points to lie clearly in different halves.
    ASSERT_GT(rowHeight, 10);
    for (const TCase& test : cases) {
        DragOver(test.Over, test.LowerHalf ? rowHeight - 2 : 2);
        const TOxDropPoint& point = view.DropPoint();
        const QModelIndex parent = test.Parent ? Node(test.Parent) : QModelIndex();
        EXPECT_EQ(point.Parent, parent) << test.Over << " " << test.LowerHalf;
        EXPECT_EQ(point.Index, test.Index) << test.Over << " " << test.LowerHalf;
        const QRect rect = view.visualRect(Node(test.Over));
        // The line lies on the edge of the row nearest to the pointer, whichever parent the drop
        // would get.
        EXPECT_EQ(view.InsertionLineY(), test.LowerHalf ? rect.bottom() : rect.top());
    }
    DragOver("A1", rowHeight - 2);
    OxSaveScreenshot(&view, QStringLiteral("TreeView_InsertionLine"));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view.viewport(), &leave);
    // Leaving the view takes the line away; -1 stands for no line.
    EXPECT_EQ(view.InsertionLineY(), -1);
}

TEST_F(OxTreeView, AFoldedNodeDropsAfterItselfAndTheDefaultStyleDrawsNoLine)
{
    view.SetDragStyle(dsDragMove);
    Show();
    const int rowHeight = view.visualRect(Node("A")).height();
    // The same point that gave the place before the first child when A was expanded now gives the
    // place after A at the top level.
    DragOver("A", rowHeight - 2);
    EXPECT_EQ(view.DropPoint().Parent, QModelIndex());
    EXPECT_EQ(view.DropPoint().Index, 1);

    TOxTreeView plain;
    plain.setModel(&model);
    EXPECT_EQ(plain.DragStyle(), dsDefault);
    EXPECT_TRUE(plain.showDropIndicator());
    // The drag style that draws its own line turns Qt's drop indicator off, so that only one is
    // seen.
    EXPECT_FALSE(view.showDropIndicator());
}

TEST_F(OxTreeView, ADoubleClickOnTheLabelMayBeRefusedItsToggle)
{
    Show();
    QSignalSpy doubleClicks(&view, &QAbstractItemView::doubleClicked);
    bool refuse = true;
    QList<QModelIndex> asked;
    view.OnExpandCollapseWithDblClick = [&](QObject*, const QModelIndex& node, bool& allow) {
        asked << node;
        // Refused at first, then allowed once the test clears refuse.
        allow = !refuse;
    };
    const QModelIndex a = Node("A");
    const QPoint label = view.visualRect(a).center();
    DoubleClick(view.viewport(), label);
    EXPECT_FALSE(view.isExpanded(a));
    EXPECT_EQ(asked, QList<QModelIndex>({ a }));
    // Refusing stops only the toggle; the double-click signal is still raised, once.
    EXPECT_EQ(doubleClicks.count(), 1);

    refuse = false;
    DoubleClick(view.viewport(), label);
    EXPECT_TRUE(view.isExpanded(a));
}

TEST_F(OxTreeView, TheTreeListCanLeaveExpandingAloneAndTellsBeforePainting)
{
    TOxTreeList list;
    list.setModel(&model);
    list.setHeaderHidden(true);
    list.SetDblClkExpanding(false);
    QSignalSpy doubleClicks(&list, &QAbstractItemView::doubleClicked);
    // Connected before the list is shown, so the paints of the first showing count as well.
    QSignalSpy paints(&list, &TOxTreeList::BeforePaint);
    list.resize(200, 150);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QModelIndex a = model.index(0, 0);
    DoubleClick(list.viewport(), list.visualRect(a).center());
    EXPECT_FALSE(list.isExpanded(a));
    EXPECT_EQ(doubleClicks.count(), 1);
    // Paints at once, without waiting for the event loop. The test asks for at least one report,
    // as the number of earlier paints depends on the window system.
    list.repaint();
    EXPECT_GE(paints.count(), 1);
    OxSaveScreenshot(&list, QStringLiteral("TreeList"));
}

TEST_F(OxTreeView, TheSiblingIteratorWalksOneLevelAndItsDataPointers)
{
    int first = 1;
    int second = 2;
    view.selectionModel()->select(Node("A2"), QItemSelectionModel::Select);
    // Starting from A1, the walk covers A1 and A2 but does not go down to A2a.
    TOxTreeNodeSiblingIterator iterator(Node("A1"), view.selectionModel());
    QStringList seen;
    for (iterator.First(); !iterator.IsDone(); iterator.Next()) {
        TOxIteratedControlItem* item = iterator.CurrentItem();
        // Writes index and selection as a pair: only A2 is selected, so the walk reads 0:0 and
        // then 1:1.
        seen << QStringLiteral("%1:%2").arg(item->GetIndex()).arg(item->GetSelected());
        item->SetData(item->GetIndex() == 0 ? &first : &second);
    }
    EXPECT_EQ(seen, QStringList({ "0:0", "1:1" }));
    // A new walk with the same iterator finds the pointers set during the first, each still with
    // its own node.
    iterator.First();
    EXPECT_EQ(iterator.CurrentItem()->GetData(), &first);
    iterator.Next();
    EXPECT_EQ(iterator.CurrentItem()->GetData(), &second);
    iterator.Next();
    EXPECT_TRUE(iterator.IsDone());
    // Past the end there is still an item to ask, and its data is null.
    EXPECT_EQ(iterator.CurrentItem()->GetData(), nullptr);
}

} // namespace
