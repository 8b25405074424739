/*
 * Checks the helpers that move grid records and list items together with their selection, the
 * wrapping of flow items into rows, and the expander that fires after a pause on a node. The grid
 * tests share a fixture in which the selection sits on a five-row model, so a move is judged both
 * by the order of the texts and by the rows that are selected afterwards. A model tester watches
 * the models that get rearranged and aborts the run if their change signals are inconsistent. The
 * expander is driven by calling Tick directly, so no test waits for a timer.
 */
#include "OxIntegerList.h"
#include "OxUMisc.h"
#include "OxUcxGridUtils.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QStringListModel>

#include <gtest/gtest.h>

namespace {

// A two-column grid of records "r0".."rN" with a second value "v0".."vN".
class OxUcxGridUtils : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int row = 0; row < 5; ++row)
            model.appendRow({ new QStandardItem(QStringLiteral("r%1").arg(row)),
                new QStandardItem(QStringLiteral("v%1").arg(row)) });
    }

    void SelectRows(const QList<int>& rows)
    {
        // Rows widens the selection to both columns, which selectedRows() needs to report a row.
        // Select adds to what is there, so a second call keeps the earlier rows.
        for (const int row : rows)
            selection.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QStringList Column(int column) const
    {
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values << model.index(row, column).data().toString();
        return values;
    }

    QList<int> SelectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : selection.selectedRows())
            rows << index.row();
        // The selection reports its rows in no promised order.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Has to stay the first member, as the tester and the selection are built on its address.
    QStandardItemModel model;
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::Fatal };
    QItemSelectionModel selection { &model };
};

TEST_F(OxUcxGridUtils, ARecordMovesWithEveryColumnToItsTargetIndex)
{
    // The target is the index the record has after the move: r0 lands at row 2, behind r2. Qt's
    // beginMoveRows would call the same move a move to 3.
    MoveGridRecord(&model, 0, 2);
    EXPECT_EQ(Column(0), QStringList({ "r1", "r2", "r0", "r3", "r4" }));
    EXPECT_EQ(Column(1), QStringList({ "v1", "v2", "v0", "v3", "v4" }));
    MoveGridRecord(&model, 4, 1);
    EXPECT_EQ(Column(0), QStringList({ "r1", "r4", "r2", "r0", "r3" }));
    // With five rows the valid indexes are 0 to 4. A move onto itself or with either end outside
    // that range must change nothing.
    for (const auto& [from, to] : { std::pair { 1, 1 }, std::pair { 5, 0 }, std::pair { 0, 5 }, std::pair { -1, 0 } })
        MoveGridRecord(&model, from, to);
    EXPECT_EQ(Column(0), QStringList({ "r1", "r4", "r2", "r0", "r3" }));
}

TEST_F(OxUcxGridUtils, SelectedRecordsMoveUpAndDownAndStaySelected)
{
    // Selected in falling order on purpose, so that the result cannot depend on the order of
    // selection.
    SelectRows({ 3, 2 });
    EXPECT_EQ(GetMinSelectedRecordIndex(&selection), 2);
    EXPECT_EQ(GetMaxSelectedRecordIndex(&selection), 3);
    MoveSelectedRecordsUp(&selection);
    EXPECT_EQ(Column(0), QStringList({ "r0", "r2", "r3", "r1", "r4" }));
    EXPECT_EQ(SelectedRows(), QList<int>({ 1, 2 }));

    MoveSelectedRecordsDown(&selection);
    // Rows 1 and 2 move to 2 and 3 and then to 3 and 4, which leaves r1 and r4 above them.
    MoveSelectedRecordsDown(&selection);
    EXPECT_EQ(Column(0), QStringList({ "r0", "r1", "r4", "r2", "r3" }));
    EXPECT_EQ(SelectedRows(), QList<int>({ 3, 4 }));
    TOxIntegerList indexes;
    GetSelectedRecordIndexes(&selection, indexes);
    EXPECT_EQ(indexes.GetCount(), 2);
    EXPECT_EQ(GetSelectedDataRowCount(&selection), 2);
}

TEST_F(OxUcxGridUtils, GroupRowsAreNoDataRows)
{
    auto* group = new QStandardItem(QStringLiteral("group"));
    // The child is what makes row 5 a group; rows 0 to 4 have none and count as data rows.
    group->appendRow(new QStandardItem(QStringLiteral("inner")));
    model.appendRow(group);
    SelectRows({ 5 });
    EXPECT_FALSE(HasSelectedDataRow(&selection));
    EXPECT_EQ(GetMinSelectedRecordIndex(&selection), -1);
    EXPECT_EQ(GetMaxSelectedRecordIndex(&selection), -1);
    // Row 5 stays selected beside row 1, yet the count is 1 because the group is passed over.
    SelectRows({ 1 });
    EXPECT_TRUE(HasSelectedDataRow(&selection));
    EXPECT_EQ(GetSelectedDataRowCount(&selection), 1);
}

TEST(OxUMiscList, MovingTheFirstItemLastKeepsItsSelection)
{
    QStringListModel model({ "a", "b", "c" });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QItemSelectionModel selection(&model);
    selection.select(model.index(0, 0), QItemSelectionModel::Select);
    MoveListItem(&selection, 0, 2);
    EXPECT_EQ(model.stringList(), QStringList({ "b", "c", "a" }));
    EXPECT_TRUE(selection.isSelected(model.index(2, 0)));
    EXPECT_EQ(GetLastSelectedListItem(&selection).row(), 2);
    selection.clear();
    EXPECT_FALSE(GetLastSelectedListItem(&selection).isValid());
}

TEST(OxUMiscList, ItemsFlowIntoRowsThatWrapAtTheClientWidth)
{
    // Widths with spacing 10 and image 16 (+2): 40+10+18 = 68 each.
    const QList<TOxFlowItem> items(5, TOxFlowItem { 40, true });
    // Two items end at 136. A third would reach 204, past the width of 150, so it starts a new row
    // 30 lower; five items give rows of 2, 2 and 1.
    const TOxFlowLayout layout = OxFlowItems(items, 16, 10, 30, 150);
    EXPECT_EQ(layout.RowCount, 3);
    EXPECT_EQ(layout.Positions, QList<QPoint>({ { 0, 0 }, { 68, 0 }, { 0, 30 }, { 68, 30 }, { 0, 60 } }));
    // An item wider than the view still starts its own row, at 0.
    EXPECT_EQ(OxFlowItems({ { 500, false } }, 16, 10, 30, 150).RowCount, 1);
    EXPECT_EQ(OxFlowItems({}, 16, 10, 30, 150).RowCount, 0);
}

TEST(OxUMiscExpander, TheExpandEventFiresOncePerTargetAndRestartsForANewOne)
{
    QStringListModel model({ "a", "b" });
    TOxNodeExpander expander;
    EXPECT_EQ(expander.Interval(), 1500);
    int fired = 0;
    // The count is raised only after the comparison, so the first call expects row 0 and the
    // second expects row 1.
    expander.OnExpand = [&](TOxNodeExpander* sender) {
        EXPECT_EQ(sender->TargetNode(), model.index(fired, 0));
        ++fired;
    };
    expander.SetTargetNode(model.index(0, 0));
    EXPECT_FALSE(expander.TargetNode().isValid()) << "a disabled expander keeps no target";

    expander.SetEnabled(true);
    expander.SetTargetNode(model.index(0, 0));
    // The first tick fires and the second finds the work done. A target set again without a change
    // does not arm it anew.
    expander.Tick();
    expander.Tick();
    EXPECT_EQ(fired, 1);
    expander.SetTargetNode(model.index(0, 0));
    expander.Tick();
    EXPECT_EQ(fired, 1) << "the same node does not restart the pause";
    expander.SetTargetNode(model.index(1, 0));
    expander.Tick();
    EXPECT_EQ(fired, 2);
    expander.SetEnabled(false);
    expander.SetTargetNode(model.index(0, 0));
    expander.Tick();
    EXPECT_EQ(fired, 2);
}

} // namespace
