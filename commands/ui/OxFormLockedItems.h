#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUGridFormPrint.h"

#include <functional>
#include <memory>

class QStandardItemModel;
class QTreeView;
class TOxRQIdList;

// The "Locked Items" pane of one repository: one row per lock with the
// item's place, who holds it, the comment and the checked-out file.
// Unlocking and checking in are the main command handler's, which reads the
// selected locks.
class TFormLockedItems : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormLockedItems(QWidget* parent = nullptr);

    // Reloads at once while the pane can be seen, else when it is next shown.
    void SetReposId(const QString& reposId);
    QString ReposId() const { return FReposId; }
    void LoadLockedItems();
    bool IsReloadPending() const { return FReloadPending; }

    bool HasSelection() const { return GetSelCount() > 0; }
    int GetSelCount() const;
    // The item of the index-th selected row.
    TOxRQId GetSelection(int index) const;
    // The repository id and lock extension id of each selected row.
    void GetSelectedLockRQIds(TOxRQIdList& list) const;
    // The places through which the selected items were locked.
    QList<TOxRQId> GetSelectedRelshipRQIds() const;

    void PageSetup() { FPrint->PageSetup(); }
    void Print() { FPrint->Print(false); }
    void PrintPreview() { FPrint->Print(true); }
    QString MakePrintHtml() const { return FPrint->MakePrintHtml(); }
    QTreeView* Grid() const { return FGrid; }
    QStandardItemModel* Model() const { return FModel; }
    std::function<void(const QPoint& globalPos)> OnContextPopup;

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;

private:
    QList<int> SelectedRows() const;

    QString FReposId;
    bool FReloadPending = false;
    QStandardItemModel* FModel;
    QTreeView* FGrid;
    std::unique_ptr<TOxGridFormPrint> FPrint;
};
