/*
 * Reads and moves the selected records of a grid. The queries start from SelectedDataRows, which
 * drops group rows, and those that answer record indexes look through the proxies; without a
 * selection they give -1, 0, false or an empty list. The two routines that move the selection work
 * instead on rows of its own model, shifting one row at a time through MoveGridRecord.
 */
#include "OxUcxGridUtils.h"

#include "OxIntegerList.h"

#include <QAbstractProxyModel>
#include <QItemSelectionModel>

#include <algorithm>

namespace {

QModelIndexList SelectedDataRows(const QItemSelectionModel* selection)
{
    QModelIndexList rows;
    if (!selection || !selection->model())
        return rows;
    // selectedRows gives only rows selected in every column, so a lone selected cell in a wider
    // row does not count.
    const QModelIndexList selected = selection->selectedRows();
    for (const QModelIndex& row : selected)
        if (!selection->model()->hasChildren(row))
            rows.append(row);
    return rows;
}

void MoveSelectedRecords(QItemSelectionModel* selection, int delta)
{
    if (!selection || !selection->model())
        return;
    QAbstractItemModel* model = const_cast<QAbstractItemModel*>(selection->model());
    QList<int> indexes;
    for (const QModelIndex& row : SelectedDataRows(selection))
        indexes.append(row.row());
    std::sort(indexes.begin(), indexes.end());
    // Moving up goes from the top, moving down from the bottom, so a moved
    // record never lands on one that has still to move.
    if (delta > 0)
        std::reverse(indexes.begin(), indexes.end());
    // Rows 2 and 3 moving up: 2 goes to 1, then 3 to 2.
    for (const int index : indexes)
        MoveGridRecord(model, index, index + delta);
    // Moving removes the selected rows and puts copies elsewhere, so the selection is built anew
    // at the new places.
    QItemSelection moved;
    for (const int index : indexes) {
        const QModelIndex first = model->index(index + delta, 0);
        if (first.isValid())
            moved.select(first, model->index(index + delta, model->columnCount() - 1));
    }
    selection->select(moved, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

int OxRecordIndex(const QModelIndex& row)
{
    QModelIndex index = row;
    // An invalid index has no model, so the loop ends at once and the answer is -1.
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        index = proxy->mapToSource(index);
    return index.row();
}

int GetMinSelectedRecordIndex(const QItemSelectionModel* selection)
{
    int result = -1;
    for (const QModelIndex& row : SelectedDataRows(selection)) {
        const int record = OxRecordIndex(row);
        if (result < 0 || record < result)
            result = record;
    }
    return result;
}

int GetMaxSelectedRecordIndex(const QItemSelectionModel* selection)
{
    int result = -1;
    for (const QModelIndex& row : SelectedDataRows(selection))
        result = std::max(result, OxRecordIndex(row));
    return result;
}

void GetSelectedRecordIndexes(const QItemSelectionModel* selection, TOxIntegerList& list)
{
    list.Clear();
    for (const QModelIndex& row : SelectedDataRows(selection))
        list.Add(OxRecordIndex(row));
}

bool HasSelectedDataRow(const QItemSelectionModel* selection)
{
    return !SelectedDataRows(selection).isEmpty();
}

int GetSelectedDataRowCount(const QItemSelectionModel* selection)
{
    return int(SelectedDataRows(selection).size());
}

void MoveGridRecord(QAbstractItemModel* model, int from, int to)
{
    const int count = model ? model->rowCount() : 0;
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    // The copy goes in before the source comes out, so one of the two positions shifts. From 3 to
    // 1: insert at 1, the source slides to 4, remove 4. From 1 to 3: insert at 4, remove 1, and
    // the copy settles at 3.
    const int target = to < from ? to : to + 1;
    if (to < from)
        ++from;
    if (!model->insertRow(target))
        return;
    for (int column = 0; column < model->columnCount(); ++column)
        model->setItemData(model->index(target, column), model->itemData(model->index(from, column)));
    model->removeRow(from);
}

void MoveSelectedRecordsUp(QItemSelectionModel* selection)
{
    MoveSelectedRecords(selection, -1);
}

void MoveSelectedRecordsDown(QItemSelectionModel* selection)
{
    MoveSelectedRecords(selection, +1);
}
