#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUGridFormPrint.h"

#include <functional>
#include <memory>

class QLabel;
class QTreeView;
class TOxLockedItemsModel;
class TOxLockedItemsObserver;
class TOxRQIdList;

// The "Locked Items" pane of one repository: every lock and check-out,
// grouped by the user who holds it. Unlocking and checking in are the main
// command handler's, which reads the selected locks.
class TFormLockedItems : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormLockedItems(QWidget* parent = nullptr);
    ~TFormLockedItems() override;

    // Reloads at once while the pane can be seen, else when it is next shown.
    void SetReposId(const QString& reposId);
    QString ReposId() const;
    void Initialize();
    void LoadLockedItems();
    bool IsReloadPending() const;

    // Group rows are no selection.
    bool HasSelection() const { return GetSelCount() > 0; }
    int GetSelCount() const;
    // The item of the index-th selected lock; raises beyond them.
    TOxRQId GetSelection(int index) const;
    // The repository id and lock extension id of each selected lock.
    void GetSelectedLockRQIds(TOxRQIdList& list) const;
    // The places through which the selected items were locked.
    QList<TOxRQId> GetSelectedRelshipRQIds() const;

    void PageSetup() { FPrint->PageSetup(); }
    void Print() { FPrint->Print(false); }
    void PrintPreview() { FPrint->Print(true); }
    QString MakePrintHtml() const { return FPrint->MakePrintHtml(); }
    QTreeView* Grid() const { return FGrid; }
    TOxLockedItemsModel* Model() const { return FModel; }
    QString TitleText() const;
    std::function<void(const QPoint& globalPos)> OnContextPopup;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<int> SelectedRows() const;
    void ShowTitle();
    void FocusedRowChanged();

    TOxLockedItemsModel* FModel;
    std::unique_ptr<TOxLockedItemsObserver> FObserver;
    QLabel* FTitle;
    QTreeView* FGrid;
    std::unique_ptr<TOxGridFormPrint> FPrint;
};
