#pragma once

#include <QModelIndex>

class QAbstractItemModel;
class QItemSelectionModel;
class TOxIntegerList;

// Routines over a grid: an item model with its selection. A data row is a
// selected row without children (a group row has them); its record index is
// its row in the source model once any proxies are looked through. Rows are
// visited in the order of the selection.

int OxRecordIndex(const QModelIndex& row);

int GetMinSelectedRecordIndex(const QItemSelectionModel* selection);
int GetMaxSelectedRecordIndex(const QItemSelectionModel* selection);
void GetSelectedRecordIndexes(const QItemSelectionModel* selection, TOxIntegerList& list);
bool HasSelectedDataRow(const QItemSelectionModel* selection);
int GetSelectedDataRowCount(const QItemSelectionModel* selection);

// Moves the top-level row from to the index to, every column's values with
// it; nothing when the indexes are equal or either is not a row.
void MoveGridRecord(QAbstractItemModel* model, int from, int to);
// Move every selected record one up (down) and keep them selected. Callers
// check first that the smallest selected index is above 0 (the largest below
// the last).
void MoveSelectedRecordsUp(QItemSelectionModel* selection);
void MoveSelectedRecordsDown(QItemSelectionModel* selection);
