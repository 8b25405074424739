#pragma once

#include "OxFormBase.h"
#include "OxFormCvItemList.h"
#include "OxGridPrint.h"
#include "OxTrashModel.h"

#include <QPointer>

#include <memory>

class QLabel;
class TOxRQIdList;

// The deleted items of a repository's "Deleted Items" folder with where
// they were; restoring and deleting for good are the main command
// handler's, which reads the selection.
class TPaneTrash : public TFormOxBase {
    Q_OBJECT

public:
    explicit TPaneTrash(TOxAllRepositoriesContext* context = nullptr, QWidget* parent = nullptr);
    ~TPaneTrash() override;

    // Creates and attaches the observer.
    void Initialize();
    void SetTrashItemRQId(const TOxRQId& trashItemId);
    void Reload();
    bool IsReloadPending() const { return FModel->IsReloadPending(); }
    void ReleaseObserver();

    int GetSelCount() const;
    bool HasFocusedRow() const;
    // Last selected first.
    void GetSelectedTrashRelshipRQIds(TOxRQIdList& list) const;

    void PageSetup();
    void PrintPreview();
    void Print();
    QString MakePrintHtml();

    TOxContextPopupEvent OnContextPopup;
    TOxOpenItemByIdEvent OnOpenItemById;
    void SetItemTypeImages(const QList<QPixmap>& images);

    TOxTrashModel* Model() const { return FModel; }
    TOxListGridView* Grid() const { return FGrid; }

protected:
    void InitializeForm() override;

private:
    int SourceRow(const QModelIndex& index) const;
    void OpenFocused();
    void PrintList(bool preview);

    TOxTrashModel* FModel;
    TOxItemListSortProxy* FProxy;
    std::unique_ptr<TOxTrashObserver> FObserver;
    TOxItemListDelegate* FDelegate;
    QLabel* FTitle;
    TOxListGridView* FGrid;
    TOxGridPrinter FPrinter;
};
