#pragma once

#include "OxFormDlgBase.h"

#include <QList>

#include <functional>

class QHeaderView;
class QListWidget;

// A check list of a grid's columns: checking shows a column at once,
// unchecking hides it; neither OK nor Cancel undoes that. The form flies in
// along a spiral to the bottom right corner of the work area.
class TFormGridColumnSelector : public TFormOxDlgBase {
    Q_OBJECT

public:
    static constexpr unsigned MoveDurationMs = 500;
    static constexpr int MoveSteps = 50;

    explicit TFormGridColumnSelector(QWidget* parent = nullptr);

    // The grid's header; offered answers whether a section may be chosen
    // (all when unset).
    void SetGrid(QHeaderView* header, std::function<bool(int section)> offered = {});
    // The sections offered, in check-list order.
    const QList<int>& Columns() const { return FColumns; }
    QListWidget* CheckList() const { return FList; }
    bool Moving() const { return FMoving; }

protected:
    void InitializeForm() override;

private:
    void FillColumns();
    void StartMove();

    QHeaderView* FHeader = nullptr;
    std::function<bool(int)> FOffered;
    QList<int> FColumns;
    QListWidget* FList;
    QSize FFullSize;
    bool FMoving = false;
};
