/*
 * Presents the criteria rows to Qt views as a read-only table. The model keeps a reference to the
 * row holder and no copy, so each read goes straight to the current rows. Anything that alters the
 * rows while a view is attached belongs inside Change, which tells the views to read everything
 * again.
 */
#include "OxUAdvSearchRowsModel.h"

TOxAdvSearchRowsModel::TOxAdvSearchRowsModel(TOxAdvSearchRows& rows, QObject* parent)
    : QAbstractTableModel(parent)
    , FRows(rows)
{
}

int TOxAdvSearchRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a child of a cell, and a flat table has none, so the count must be 0
    // there.
    return parent.isValid() ? 0 : FRows.Count();
}

int TOxAdvSearchRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant TOxAdvSearchRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.Count() || role != Qt::DisplayRole)
        return {};
    try {
        switch (index.column()) {
        case colField:
            return FRows.FieldText(index.row());
        case colCondition:
            return FRows.ConditionText(index.row());
        case colJoinOp:
            return FRows.Rows[index.row()].JoinOp;
        default:
            return {};
        }
    } catch (const std::exception&) {
        // A stored code out of range shows as nothing rather than breaking the view.
        return {};
    }
}

QVariant TOxAdvSearchRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case colField:
        return QStringLiteral("Field");
    case colCondition:
        return QStringLiteral("Condition");
    case colJoinOp:
        return QStringLiteral("JoinOp");
    default:
        return {};
    }
}

void TOxAdvSearchRowsModel::Change(const std::function<void()>& change)
{
    // The begin and end calls must pair up even when the change raises; otherwise attached views
    // would stay stuck in the middle of a reset.
    beginResetModel();
    try {
        change();
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

#include "moc_OxUAdvSearchRowsModel.cpp"
