#pragma once

#include "OxFormBase.h"
#include "OxGridPrint.h"
#include "OxItemListModel.h"

#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <memory>

class QLabel;
class TFormSimpleProgress;
class TOxDataObject;
class TOxDropSource;
class TOxRQIdList;

// Draws a list's cells: the type column as the item type's icon (nothing
// when the image list has no such image), done tasks struck out and grey,
// overdue tasks red, a selected row in the selection's colours.
class TOxItemListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    TOxItemListDelegate(int typeColumn, QObject* parent = nullptr);
    QList<QPixmap> Images;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int FTypeColumn;
};

// The grid of a list: a drag starts only through the list's own rules, and
// only a double-click on a cell opens.
class TOxListGridView : public QTableView {
    Q_OBJECT

public:
    using QTableView::QTableView;
    std::function<void()> OnStartDrag;
    // A double click on a row, or Enter on the focused one.
    std::function<void(const QModelIndex&)> OnCellDoubleClick;
    // The viewport took a new size.
    std::function<void()> OnViewportResized;
    // The rows the viewport has room for, the last one cut or not.
    int ShownRowCount() const;

    // One look for every list of items: whole rows selected, no editing, no
    // grid lines, rows of 20 pixels, the last column stretched, sorting by
    // the header, the context menu asked of the owner.
    void SetUpAsItemList(QAbstractItemModel* model);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Called for the viewport's resizes.
    void resizeEvent(QResizeEvent* event) override;
    // Ctrl+End goes to the list's real last row, not the last one read.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
};

// The shaded title strip above a list.
QLabel* OxMakeListTitleStrip(QWidget* parent, const QString& name, int height);

using TOxOpenItemByIdEvent = std::function<void(
    const TOxRQId& relshipId, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)>;
using TOxContextPopupEvent = std::function<void(QObject* sender, const QPoint& position, bool& handled)>;

// A flat, read-only list of items with one row per place of each item,
// docked into a page by its owner.
class TFormCvItemList : public TFormOxBase {
    Q_OBJECT

public:
    // Reads through the context (the main context of the global data module
    // when null).
    explicit TFormCvItemList(TOxAllRepositoriesContext* context = nullptr, QWidget* parent = nullptr);
    ~TFormCvItemList() override;

    // Set by the owner after creation.
    QString LayoutFilePath;
    bool OpenedFromSearch = false;
    TOxContextPopupEvent OnContextPopup;
    // The main command handler's OpenItemById.
    TOxOpenItemByIdEvent OnOpenItemById;
    void SetSubtitle(const QString& subtitle);
    QString Subtitle() const;
    // The item type images (drawn as the Type column).
    void SetItemTypeImages(const QList<QPixmap>& images);

    // Answers false when the user cancelled the progress (the rows added so
    // far stay).
    bool AddItems(const QList<TOxRQId>& itemIds, TFormSimpleProgress* progress = nullptr);
    void AddFolderChildren(const TOxRQId& folderId);
    // The folder's children listed again; the rows the user had selected
    // (and the current one) stay selected where they are still listed.
    void RefillFolderChildren(const TOxRQId& folderId);
    void Clear();
    // The rows added from BeginReplace on take the place of the rows shown
    // at EndReplace, which leaves nothing selected and the first row at the
    // top; the list shows its rows as they were until then.
    void BeginReplace();
    void EndReplace();
    int GetItemCount() const;
    int GetSelCount() const;
    bool HasSelection() const { return GetSelCount() > 0; }
    bool GetFocusedRQIds(TOxRQId& relshipId, TOxRQId& itemId) const;
    void GetSelectedRelshipRQIds(TOxRQIdList& list) const;
    void SelectAll();
    // The reload that a change left pending while the list could not be seen.
    bool IsReloadPending() const { return FDataSource->IsReloadPending(); }
    void PostReload();

    bool SelectionHasSystemItem() const;
    bool CanCopy() const;
    bool CanCut() const { return CanCopy(); }
    void CopyToClipboard();
    void CutToClipboard();
    // Fills a data object with the selected rows as item references.
    void FillDataObject(TOxDataObject* data) const;

    void PageSetup();
    void PrintPreview();
    void Print();
    // The page that printing hands to the printer (every row read first).
    QString MakePrintHtml();

    void ShowColumnSelector();

    TOxCvItemListDataSource* DataSource() const { return FDataSource; }
    TOxListGridView* Grid() const { return FGrid; }
    TOxDropSource* DropSource() const { return FDropSource; }

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;

private:
    QList<int> SelectedRows() const;
    int SourceRow(const QModelIndex& index) const;
    void PublishFocus(const QModelIndex& index);
    void OpenFocused();
    void StartDrag();
    void ToClipboard(quint32 effect);
    void PrintList(bool preview);
    void RestoreLayout();
    void StoreLayout();

    TOxCvItemListDataSource* FDataSource;
    TOxItemListSortProxy* FProxy;
    std::unique_ptr<TOxFormCvItemListObserver> FObserver;
    TOxItemListDelegate* FDelegate;
    QLabel* FSubtitle;
    TOxListGridView* FGrid;
    TOxDropSource* FDropSource;
    TOxGridPrinter FPrinter;
    bool FShownOnce = false;
};
