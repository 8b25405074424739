/*
 * Shows deleted items in a sortable grid and lets the user open or print them. Rows pass from the
 * model through a sorting proxy to the grid, so a grid index must be mapped back before the
 * model's rows are read with it. Opening an item and showing a context menu are left to callbacks,
 * which may be unset. Initialize connects the model to an observer, and ReleaseObserver ends that
 * link.
 */
#include "OxPaneTrash.h"

#include "OxDataModule.h"
#include "OxGridPrint.h"
#include "OxItemIcons.h"
#include "OxItemListPrint.h"
#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUListViewSource.h"
#include "OxUMiscWidgets.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

TPaneTrash::TPaneTrash(TOxAllRepositoriesContext* context, QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("PaneTrash"));
    setWindowFlags(Qt::Widget);
    // Without a context of its own the pane uses the main one; if there is no data module either,
    // the model receives null.
    if (!context && DM1())
        context = DM1()->MainContext();
    FModel = new TOxTrashModel(context, this);
    FModel->CanTakeFocus = [this] { return isVisible() && isEnabled(); };
    FProxy = new TOxItemListSortProxy(this);
    FProxy->setSourceModel(FModel);
    // Sorting compares the values of this role, not the displayed text.
    FProxy->setSortRole(TOxTrashModel::SortRole);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FTitle = OxMakeListTitleStrip(this, QStringLiteral("PnlTrashTitle"), 20);
    layout->addWidget(FTitle);

    FGrid = new TOxListGridView(this);
    FGrid->setObjectName(QStringLiteral("TrashGrid"));
    FGrid->SetUpAsItemList(FProxy);
    // Newest deletion first.
    FGrid->sortByColumn(TOxTrashModel::colWhenDeleted, Qt::DescendingOrder);
    FGrid->setColumnWidth(TOxTrashModel::colCaption, 200);
    FGrid->setColumnWidth(TOxTrashModel::colOrigLocn, 400);
    FGrid->setColumnWidth(TOxTrashModel::colItemImageIndex, 40);
    FDelegate = new TOxItemListDelegate(TOxTrashModel::colItemImageIndex, this);
    FDelegate->Images = OxItemTypeImages();
    FGrid->setItemDelegate(FDelegate);
    layout->addWidget(FGrid);

    FGrid->OnCellDoubleClick = [this](const QModelIndex&) { OpenFocused(); };
    // The position of a scroll area's menu request is relative to its viewport, so the viewport
    // does the mapping to the screen.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        bool handled = true;
        if (OnContextPopup)
            OnContextPopup(this, FGrid->viewport()->mapToGlobal(position), handled);
    });
}

TPaneTrash::~TPaneTrash()
{
    // The observer holds the model, a child of this pane, so it goes first, while the model still
    // exists.
    ReleaseObserver();
}

void TPaneTrash::InitializeForm()
{
    const QString caption = GetLocalizedText(1414, QStringLiteral("Deleted Items"));
    setWindowTitle(caption);
    FTitle->setText(caption);
}

void TPaneTrash::Initialize()
{
    // A repeated call keeps the existing observer and merely hands it the model again.
    if (!FObserver)
        FObserver = std::make_unique<TOxTrashObserver>();
    FObserver->SetPane(FModel);
}

void TPaneTrash::ReleaseObserver()
{
    FObserver.reset();
}

void TPaneTrash::SetTrashItemRQId(const TOxRQId& trashItemId)
{
    FModel->SetTrashItemRQId(trashItemId);
}

void TPaneTrash::Reload()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on every way out, an exception included. Override cursors
    // stack, so each one set needs its own restore.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    FModel->Reload();
}

void TPaneTrash::SetItemTypeImages(const QList<QPixmap>& images)
{
    // Swapping the delegate's images does not repaint anything by itself.
    FDelegate->Images = images;
    FGrid->viewport()->update();
}

// Translates a grid position into a model row: if the top grid row shows the model's row 7, index
// 0 gives 7. An invalid index gives -1, which callers must test.
int TPaneTrash::SourceRow(const QModelIndex& index) const
{
    return index.isValid() ? FProxy->mapToSource(index).row() : -1;
}

int TPaneTrash::GetSelCount() const
{
    return int(FGrid->selectionModel()->selectedRows().size());
}

bool TPaneTrash::HasFocusedRow() const
{
    return FGrid->currentIndex().isValid();
}

void TPaneTrash::GetSelectedTrashRelshipRQIds(TOxRQIdList& list) const
{
    // The selection model keeps the order rows were selected in.
    const QModelIndexList selected = FGrid->selectionModel()->selectedRows();
    // Walked backwards, so rows selected as A, B, C are added as C, B, A. The list is not cleared
    // first.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        const int row = SourceRow(*it);
        if (row >= 0 && row < FModel->Rows().size())
            list.Add(FModel->Rows().at(row).TrashRelshipId);
    }
}

void TPaneTrash::OpenFocused()
{
    const int row = SourceRow(FGrid->currentIndex());
    // With no focused row SourceRow gives -1, and the double click does nothing.
    if (row < 0 || row >= FModel->Rows().size() || !OnOpenItemById)
        return;
    // The two keys act independently: Alt changes the location, Ctrl the mode, and holding both
    // changes both.
    const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
    OnOpenItemById(FModel->Rows().at(row).TrashRelshipId, (keys & Qt::AltModifier) ? olocAuxPgCtl : olocDefault,
        olmDefault, (keys & Qt::ControlModifier) ? omodReadWrite : omodDefault);
}

QString TPaneTrash::MakePrintHtml()
{
    // Declared before the renderer, which is given its address, so that it is destroyed after it.
    TOxListViewSource source(FGrid);
    source.SmallImages = FDelegate->Images;
    TOxListViewToHtml renderer;
    renderer.SetListView(&source);
    QString table;
    renderer.BuildHtml(table);
    const QString page = OxItemListPrintHtml(table, windowTitle(), QString());
    return TOxGridPrinter::PassThroughTempFile(page, QStringLiteral("deletedItems"));
}

void TPaneTrash::PrintList(bool preview)
{
    // The printer gets a function that makes the page, not finished HTML, and the same one serves
    // preview and printing.
    FPrinter.Print(
        this, [this] { return MakePrintHtml(); }, preview);
}

void TPaneTrash::PageSetup()
{
    FPrinter.PageSetup(this);
}

void TPaneTrash::PrintPreview()
{
    PrintList(true);
}

void TPaneTrash::Print()
{
    PrintList(false);
}
#include "moc_OxPaneTrash.cpp"
