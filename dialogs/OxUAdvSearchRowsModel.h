#pragma once

#include "OxUAdvSearchCriteria.h"

#include <QAbstractTableModel>

#include <functional>

// The criteria list as the dialog shows it: the columns "Field",
// "Condition" and "JoinOp" over the rows, which stay owned by their holder.
class TOxAdvSearchRowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { colField, colCondition, colJoinOp, colCount };

    explicit TOxAdvSearchRowsModel(TOxAdvSearchRows& rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Runs a change of the rows as one reset of the view.
    void Change(const std::function<void()>& change);

private:
    TOxAdvSearchRows& FRows;
};
