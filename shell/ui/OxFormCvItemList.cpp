/*
 * Shows items in a sortable grid from which they can be opened, dragged, copied and printed.
 * FDataSource holds the rows, FProxy orders them and FGrid displays the proxy, so an index from
 * the grid has to pass through SourceRow before it is used on Rows(). The grid reports drags,
 * double clicks and resizes through callbacks that the form sets in its constructor. Drag and
 * clipboard share one rule, CanCopy, and one filler, FillDataObject. The column layout is read at
 * the first effective showing and written back by the destructor.
 */
#include "OxFormCvItemList.h"

#include "OxDataModule.h"
#include "OxFormGridColumnSelector.h"
#include "OxGridPrint.h"
#include "OxItemIcons.h"
#include "OxItemListPrint.h"
#include "OxUAppFolders.h"
#include "OxUClipFormats.h"
#include "OxUDataObject.h"
#include "OxUDropSource.h"
#include "OxUListViewSource.h"
#include "OxUMiscWidgets.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

// Turns a progress window into the step callback that AddItems hands to the data source; AddItems
// passes null on when its caller gave no progress.
std::function<bool()> OxItemListProgressStep(TFormSimpleProgress* progress);

// ---- TOxItemListDelegate ----

TOxItemListDelegate::TOxItemListDelegate(int typeColumn, QObject* parent)
    : QStyledItemDelegate(parent)
    , FTypeColumn(typeColumn)
{
}

// The base fills the option first, and the changes for the item's flags go on top. Done is tested
// before overdue, so an item with both flags is struck out and grey, not red. A selected row keeps
// the selection's text colour, but a done one is still struck out.
void TOxItemListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const quint32 flags = index.data(TOxCvItemListDataSource::FlagsRole).toUInt();
    const bool selected = option->state & QStyle::State_Selected;
    if (flags & TOxItemInfo::FlagDone) {
        option->font.setStrikeOut(true);
        if (!selected)
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
    } else if ((flags & TOxItemInfo::FlagOverdue) && !selected) {
        option->palette.setColor(QPalette::Text, Qt::red);
    }
}

void TOxItemListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != FTypeColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The icon alone; its text is what sorting, filtering and printing read.
    QStyleOptionViewItem cell = option;
    // The cell is drawn with its text and icon emptied, so the style still paints the background
    // and selection, and the icon is then painted over that.
    initStyleOption(&cell, index);
    cell.text.clear();
    cell.icon = {};
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    const QPoint at(option.rect.left() + 4, option.rect.top() + 2);
    // By name where the list gives one: a system folder's stored image index
    // is no item type.
    const QString name = index.data(TOxCvItemListDataSource::IconNameRole).toString();
    if (!name.isEmpty()) {
        // A named icon takes the height of the first type image so that both kinds match; without
        // images it is 16 pixels.
        const int size = Images.isEmpty() ? 16 : Images.first().height();
        painter->drawPixmap(at, OxNamedItemIcon(name).pixmap(size, size));
        return;
    }
    const int image = index.data(TOxCvItemListDataSource::ImageIndexRole).toInt();
    if (image >= 0 && image < Images.size())
        painter->drawPixmap(at, Images.at(image));
}

// ---- TOxListGridView ----

void TOxListGridView::startDrag(Qt::DropActions)
{
    // The base class is not called, so without a handler a drag gesture does nothing.
    if (OnStartDrag)
        OnStartDrag();
}

void TOxListGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The header and the empty area below the rows open nothing.
    if (index.isValid() && event->button() == Qt::LeftButton && OnCellDoubleClick)
        OnCellDoubleClick(index);
    else
        QTableView::mouseDoubleClickEvent(event);
}

void TOxListGridView::keyPressEvent(QKeyEvent* event)
{
    // The keyboard's way to open the focused row; Alt or Ctrl held choose
    // where, as with the mouse.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Without a current row or a handler, the key goes on to the table's own handling.
    if (enter && currentIndex().isValid() && OnCellDoubleClick) {
        OnCellDoubleClick(currentIndex());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TOxListGridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    if (OnViewportResized)
        OnViewportResized();
}

int TOxListGridView::ShownRowCount() const
{
    // Rounds up so that a partly visible row counts: with rows of 20, a viewport of 405 pixels
    // gives (405 + 19) / 20 = 21, and one of 400 gives 20. The lower bounds of 1 prevent a
    // division by zero and a count of no rows.
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, (viewport()->height() + rowHeight - 1) / rowHeight);
}

void TOxListGridView::SetUpAsItemList(QAbstractItemModel* model)
{
    setFrameShape(QFrame::NoFrame);
    setModel(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // Every row as high as the rest: the grid never measures its rows.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    // Turning sorting on sorts at once by the header's current indicator. A caller that wants the
    // rows left in their own order sets the indicator to -1 before this call.
    setSortingEnabled(true);
    horizontalHeader()->setStretchLastSection(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QModelIndex TOxListGridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // The base picks the last row from those the model has already read, so the remaining ones are
    // fetched before it is asked.
    if (cursorAction == MoveEnd && model()) {
        if (auto* proxy = qobject_cast<TOxItemListSortProxy*>(model()))
            proxy->FetchAll();
        else
            while (model()->canFetchMore({}))
                model()->fetchMore({});
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

QLabel* OxMakeListTitleStrip(QWidget* parent, const QString& name, int height)
{
    auto* strip = new QLabel(parent);
    strip->setObjectName(name);
    strip->setFixedHeight(height);
    strip->setContentsMargins(6, 0, 6, 0);
    strip->setAutoFillBackground(true);
    strip->setBackgroundRole(QPalette::Midlight);
    // Plain text keeps a title that contains something like <b> from being read as markup.
    strip->setTextFormat(Qt::PlainText);
    return strip;
}

// ---- TFormCvItemList ----

TFormCvItemList::TFormCvItemList(TOxAllRepositoriesContext* context, QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormCvItemList"));
    // Plain widget flags let the form sit inside its owner's page instead of opening as a window.
    setWindowFlags(Qt::Widget);
    if (!context && DM1())
        context = DM1()->MainContext();
    FDataSource = new TOxCvItemListDataSource(context, this);
    FDataSource->CanTakeFocus = [this] { return isVisible() && isEnabled(); };
    FProxy = new TOxItemListSortProxy(this);
    FProxy->setSourceModel(FDataSource);
    // Sorting reads a role of its own, so the order need not follow the text a cell shows.
    FProxy->setSortRole(TOxCvItemListDataSource::SortRole);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FSubtitle = OxMakeListTitleStrip(this, QStringLiteral("pnlSubtitle"), 21);
    layout->addWidget(FSubtitle);

    FGrid = new TOxListGridView(this);
    FGrid->setObjectName(QStringLiteral("Grid"));
    // Rows keep the order they were added in until the user sorts.
    FGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    FGrid->SetUpAsItemList(FProxy);
    FGrid->setDragEnabled(true);
    FGrid->setDragDropMode(QAbstractItemView::DragOnly);
    FGrid->setColumnWidth(TOxCvItemListDataSource::colItemImageIndex, 40);
    FGrid->setColumnWidth(TOxCvItemListDataSource::colCaption, 250);
    // The widest date the locale writes, whole.
    const QString widestDate = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QLocale::ShortFormat);
    // The date column gets the measured text plus 24 pixels, but at least 130: a text of 120 gives
    // 144, one of 100 gives 130.
    FGrid->setColumnWidth(
        TOxCvItemListDataSource::colDate, std::max(130, FGrid->fontMetrics().horizontalAdvance(widestDate) + 24));
    FGrid->setColumnWidth(TOxCvItemListDataSource::colAuthorName, 130);
    FDelegate = new TOxItemListDelegate(TOxCvItemListDataSource::colItemImageIndex, this);
    FDelegate->Images = OxItemTypeImages();
    FGrid->setItemDelegate(FDelegate);
    layout->addWidget(FGrid);

    FDropSource = new TOxDropSource(this);
    FDropSource->DropEffects = OxDropEffectBit(oxdeCopy) | OxDropEffectBit(oxdeMove) | OxDropEffectBit(oxdeLink);

    FGrid->OnStartDrag = [this] { StartDrag(); };
    // The index can be ignored because the mouse press has already made its row the current one,
    // and Enter passes the current index anyway.
    FGrid->OnCellDoubleClick = [this](const QModelIndex&) { OpenFocused(); };
    // A view asks for its rows top down: the batch read with the first is
    // what the grid shows, not rows it would read only once scrolled to.
    FGrid->OnViewportResized = [this] { FDataSource->LoadBatchSize = FGrid->ShownRowCount(); };
    // This connection must come after SetUpAsItemList, because setting the model gives the view a
    // new selection model.
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { PublishFocus(current); });
    // A click on the row that is already current raises no currentRowChanged, so clicks publish
    // the focus as well.
    connect(FGrid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { PublishFocus(index); });
    // The position arrives in the viewport's coordinates, not the grid's, hence the mapping
    // through the viewport.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        bool handled = false;
        if (OnContextPopup)
            OnContextPopup(this, FGrid->viewport()->mapToGlobal(position), handled);
    });
    FObserver = std::make_unique<TOxFormCvItemListObserver>(FDataSource);
}

TFormCvItemList::~TFormCvItemList()
{
    try {
        // The observer goes before the layout is stored, while the data source it was given still
        // exists. The grid is still there too: child objects are deleted by the base destructor,
        // after this body. An exception leaving a destructor would end the program, so none gets
        // past the catch.
        FObserver.reset();
        StoreLayout();
    } catch (...) {
        // Nothing a closing list does may stop the window from going.
    }
}

void TFormCvItemList::InitializeForm()
{
    // The header captions are the model's, localised there.
    FGrid->horizontalHeader()->setSectionsMovable(true);
}

void TFormCvItemList::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // Changes heard while the list could not be seen.
    if (FDataSource->IsReloadPending())
        FDataSource->PostReload();
    // A showing without a data module, or while it is exiting, does not count as the first; a
    // later one can still restore the layout.
    if (FShownOnce || !DM1() || DM1()->IsExiting())
        return;
    FShownOnce = true;
    // This has to precede the reset of the order below, because a saved header state brings its
    // sort indicator along.
    RestoreLayout();
    // Every list starts in the order its rows were added.
    FGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    FProxy->sort(-1);
}

void TFormCvItemList::RestoreLayout()
{
    // An empty path turns layout keeping off. If the file cannot be opened, the widths set in the
    // constructor stay.
    if (LayoutFilePath.isEmpty())
        return;
    QFile file(LayoutFilePath);
    if (file.open(QIODevice::ReadOnly))
        FGrid->horizontalHeader()->restoreState(file.readAll());
}

void TFormCvItemList::StoreLayout()
{
    if (LayoutFilePath.isEmpty())
        return;
    // The last layout stays when this one cannot be written.
    OxTryWriteWholeFile(LayoutFilePath, FGrid->horizontalHeader()->saveState());
}

void TFormCvItemList::SetSubtitle(const QString& subtitle)
{
    FSubtitle->setText(subtitle);
}

QString TFormCvItemList::Subtitle() const
{
    return FSubtitle->text();
}

void TFormCvItemList::SetItemTypeImages(const QList<QPixmap>& images)
{
    FDelegate->Images = images;
    // The view does not notice a change in the delegate's images, so it is told to repaint.
    FGrid->viewport()->update();
}

bool TFormCvItemList::AddItems(const QList<TOxRQId>& itemIds, TFormSimpleProgress* progress)
{
    return FDataSource->AddItems(itemIds, OxItemListProgressStep(progress));
}

void TFormCvItemList::AddFolderChildren(const TOxRQId& folderId)
{
    FDataSource->AddFolderChildren(folderId);
    // Reads the first batch right away instead of waiting for the view to ask; further rows come
    // with later fetches.
    if (FDataSource->canFetchMore({}))
        FDataSource->fetchMore({});
}

void TFormCvItemList::RefillFolderChildren(const TOxRQId& folderId)
{
    // The selection is remembered by relationship id, because row numbers mean nothing once the
    // list is refilled. The ids are copied before Clear empties the rows they come from.
    QList<TOxRQId> selected;
    for (int row : SelectedRows())
        selected.append(FDataSource->Rows()[row]->RelshipId);
    const int currentRow = SourceRow(FGrid->currentIndex());
    const TOxRQId current = currentRow >= 0 && currentRow < FDataSource->Rows().GetCount()
        ? FDataSource->Rows()[currentRow]->RelshipId
        : NullRQId;
    Clear();
    AddFolderChildren(folderId);
    if (selected.isEmpty() && current == NullRQId)
        return;
    QItemSelection kept;
    QModelIndex currentIndex;
    for (int row = 0; row < FDataSource->Rows().GetCount(); ++row) {
        const TOxRQId relshipId = FDataSource->Rows()[row]->RelshipId;
        const QModelIndex index = FProxy->mapFromSource(FDataSource->index(row, 0));
        // One cell per row is enough here; the Rows flag in the final select widens it to the
        // whole row.
        if (selected.contains(relshipId))
            kept.select(index, index);
        if (relshipId == current)
            currentIndex = index;
    }
    QItemSelectionModel* selection = FGrid->selectionModel();
    // NoUpdate moves the current row without touching the selection, which the next call then
    // replaces as a whole. If A and C were selected with C current and C is no longer listed, A is
    // selected again and no current row is set here.
    if (currentIndex.isValid())
        selection->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
    selection->select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFormCvItemList::Clear()
{
    FDataSource->Clear();
}

void TFormCvItemList::BeginReplace()
{
    FDataSource->BeginReplace();
}

void TFormCvItemList::EndReplace()
{
    // Without an open BeginReplace, the call leaves the selection and the scroll position alone.
    if (!FDataSource->IsReplacing())
        return;
    // Rows changed in place keep their selection, which named other items.
    FGrid->selectionModel()->clear();
    FDataSource->EndReplace();
    FGrid->scrollToTop();
}

int TFormCvItemList::GetItemCount() const
{
    return FDataSource->rowCount();
}

// Translates a grid index into a row of the data source, since after a sort the grid's row 0 may
// be source row 7. An invalid index gives -1, which callers must rule out before they read Rows().
int TFormCvItemList::SourceRow(const QModelIndex& index) const
{
    return index.isValid() ? FProxy->mapToSource(index).row() : -1;
}

// Returns source rows, not grid rows, in the order the selection model lists them, which need not
// be ascending. Rows outside the data source's current count are dropped, so callers can index
// Rows() with the result directly.
QList<int> TFormCvItemList::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FGrid->selectionModel()->selectedRows()) {
        const int row = SourceRow(index);
        if (row >= 0 && row < FDataSource->Rows().GetCount())
            rows.append(row);
    }
    return rows;
}

int TFormCvItemList::GetSelCount() const
{
    return int(SelectedRows().size());
}

bool TFormCvItemList::GetFocusedRQIds(TOxRQId& relshipId, TOxRQId& itemId) const
{
    QList<int> rows = SelectedRows();
    relshipId = {};
    itemId = {};
    if (rows.isEmpty())
        return false;
    // The answer comes from the selection, not from the grid's current index: with source rows 5,
    // 2 and 9 selected, row 2 is used. With nothing selected, both ids have already been reset.
    const TOxItemInfo* info = FDataSource->Rows()[*std::min_element(rows.begin(), rows.end())];
    relshipId = info->RelshipId;
    itemId = info->ItemId;
    return true;
}

void TFormCvItemList::GetSelectedRelshipRQIds(TOxRQIdList& list) const
{
    for (int row : SelectedRows())
        list.Add(FDataSource->Rows()[row]->RelshipId);
}

void TFormCvItemList::SelectAll()
{
    FGrid->selectAll();
}

void TFormCvItemList::PostReload()
{
    FDataSource->PostReload();
}

bool TFormCvItemList::SelectionHasSystemItem() const
{
    for (int row : SelectedRows())
        if (FDataSource->IsSystemItemRow(row))
            return true;
    return false;
}

bool TFormCvItemList::CanCopy() const
{
    // At least one row must be selected, and a single system item among the rows refuses the whole
    // selection. Cutting and dragging depend on this answer too.
    return HasSelection() && !SelectionHasSystemItem();
}

void TFormCvItemList::PublishFocus(const QModelIndex& index)
{
    try {
        const int row = SourceRow(index);
        // Without a valid row the id keeps its default value and is published all the same.
        TOxRQId relshipId;
        if (row >= 0 && row < FDataSource->Rows().GetCount())
            relshipId = FDataSource->Rows()[row]->RelshipId;
        TOxCvItemListDataSource::NotifyFocusedRelship(this, relshipId);
    } catch (...) {
        // Publishing the focus is a courtesy to the other panes; it never
        // stops the list.
    }
}

void TFormCvItemList::OpenFocused()
{
    const int row = SourceRow(FGrid->currentIndex());
    if (row < 0 || row >= FDataSource->Rows().GetCount() || !OnOpenItemById)
        return;
    // The id is copied so that it stays valid even if opening the item changes the rows.
    const TOxRQId relshipId = FDataSource->Rows()[row]->RelshipId;
    const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
    // The keys are read at the moment of opening. Alt chooses the place and Ctrl the mode,
    // independently, so holding both combines them.
    const TOxOpenLocation location = (keys & Qt::AltModifier) ? olocAuxPgCtl : olocDefault;
    const TOxOpenMode mode = (keys & Qt::ControlModifier) ? omodReadWrite : omodDefault;
    const bool fromSearch = OpenedFromSearch && DM1();
    if (fromSearch)
        DM1()->OpeningFromSearchResults = true;
    // The destructor takes the flag back however the handler ends, by return or by exception. It
    // acts only if this call set the flag, and it asks for DM1 again because the module may have
    // gone while the item was opening.
    struct TClear {
        bool Active;
        ~TClear()
        {
            if (Active && DM1())
                DM1()->OpeningFromSearchResults = false;
        }
    } clear { fromSearch };
    OnOpenItemById(relshipId, location, olmDefault, mode);
}

void TFormCvItemList::FillDataObject(TOxDataObject* data) const
{
    // The two lists run in parallel: the same position in each belongs to the same row.
    QList<TOxRQId> relshipIds, itemIds;
    quint32 types = 0;
    for (const QModelIndex& index : FGrid->selectionModel()->selectedRows()) {
        const int row = SourceRow(index);
        if (row < 0 || row >= FDataSource->Rows().GetCount())
            continue;
        const TOxItemInfo* info = FDataSource->Rows()[row];
        relshipIds.append(info->RelshipId);
        itemIds.append(info->ItemId);
        // Each type sets one bit: types 3 and 5 give 8 + 32 = 40. A type of 32 or more has no bit
        // in the mask, and shifting that far would be undefined, but its ids are still in the
        // lists.
        if (info->ItemType < 32)
            types |= 1u << info->ItemType;
    }
    SetDataObjectItemRefs(data, relshipIds, GetClipboardFormatId(CFSTR_CVITEMS), itemIds, { CF_TEXT });
    SetDataObjectItemTypes(data, types);
}

void TFormCvItemList::StartDrag()
{
    if (!DM1() || DM1()->IsExiting() || !CanCopy())
        return;
    // The drop source's data object serves one drag after another, so what the last drag left in
    // it is cleared first.
    FDropSource->GetDataObject()->ClearFormats();
    FillDataObject(FDropSource->GetDataObject());
    FDropSource->Execute(FGrid);
}

void TFormCvItemList::ToClipboard(quint32 effect)
{
    if (!CanCopy())
        return;
    auto* data = new TOxDataObject;
    FillDataObject(data);
    // The preferred effect travels as four bytes, lowest first: copy with link is 1 + 4 = 5,
    // stored as 05 00 00 00, and move is 2, stored as 02 00 00 00. The target that pastes reads
    // from it whether a copy or a move is wanted.
    QByteArray value(4, '\0');
    for (int i = 0; i < 4; ++i)
        value[i] = char((effect >> (8 * i)) & 0xFF);
    SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT), value);
    OxSetClipboardDataObject(data);
}

void TFormCvItemList::CopyToClipboard()
{
    ToClipboard(DROPEFFECT_COPY | DROPEFFECT_LINK);
}

void TFormCvItemList::CutToClipboard()
{
    // Nothing leaves the list here; a cut differs from a copy only in the effect it announces.
    ToClipboard(DROPEFFECT_MOVE);
}

QString TFormCvItemList::MakePrintHtml()
{
    // The rows not yet read are fetched first, or the printed table would end where the reading
    // stopped.
    while (FProxy->canFetchMore({}))
        FProxy->fetchMore({});
    TOxListViewSource source(FGrid);
    // Uses the images the delegate draws with, so paper and screen show the same type icons.
    source.SmallImages = FDelegate->Images;
    TOxListViewToHtml renderer;
    renderer.SetListView(&source);
    QString table;
    renderer.BuildHtml(table);
    const QString caption = windowTitle().isEmpty() ? QStringLiteral("Item List") : windowTitle();
    const QString page = OxItemListPrintHtml(table, caption, Subtitle());
    return TOxGridPrinter::PassThroughTempFile(page, OxItemListPrintFileName(caption));
}

void TFormCvItemList::PrintList(bool preview)
{
    // The page is passed as a function, so the printer decides when the costly reading of all rows
    // takes place.
    FPrinter.Print(
        this, [this] { return MakePrintHtml(); }, preview);
}

void TFormCvItemList::PageSetup()
{
    FPrinter.PageSetup(this);
}

void TFormCvItemList::PrintPreview()
{
    PrintList(true);
}

void TFormCvItemList::Print()
{
    PrintList(false);
}

void TFormCvItemList::ShowColumnSelector()
{
    auto* selector = TFormOxBase::Create<TFormGridColumnSelector>(this);
    // show() returns at once while the selector stays open, so it lives on the heap and deletes
    // itself when closed. It works on the grid's own header.
    selector->setAttribute(Qt::WA_DeleteOnClose);
    selector->SetGrid(FGrid->horizontalHeader());
    selector->show();
}
#include "moc_OxFormCvItemList.cpp"
