/*
 * Shows highlights in two stacked lists, a tree of pages with their highlights and a flat list,
 * over the models and selections of one core object that both share. Header clicks go to the model
 * behind the list, a double click opens the row's address through the handler, and a change of the
 * current row asks the handler for the preview. Changes of a model or of the list's size start a
 * timer that fits the columns once control is back in the event loop. Item addresses are looked up
 * on first use and cached until either model is reset.
 */
#include "OxPaneHighlights.h"

#include "IEHighlighter.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUCvServices.h"
#include "OxUDocHighlights.h"
#include "OxUHighlightsCmdH.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMiscWidgets.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Falls back to the number when the index has no style: with five styles, 4 gives the last one's
// caption and 7 gives "7".
QString StyleCaption(int style)
{
    const TOxHighlightStyles& styles = DocHighlights().MasterHighlighter().HighlightStyles;
    return style >= 0 && style < styles.Count() ? styles.GetItem(style).Caption : QString::number(style);
}

// Takes the value as 0xAARRGGBB and keeps its alpha, which the plain QColor constructor for such a
// number would drop: 0x80FF0000 is a half transparent red.
QColor ArgbColor(quint32 value)
{
    return QColor::fromRgba(value);
}

QTreeView* MakeView(const QString& name, QAbstractItemModel* model, QItemSelectionModel* selection, QWidget* parent)
{
    auto* view = new QTreeView(parent);
    view->setObjectName(name);
    view->setModel(model);
    // Has to follow setModel, which gives the view a selection model of its own; this replaces it,
    // so that the view and the core work on one selection.
    view->setSelectionModel(selection);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTextElideMode(Qt::ElideRight);
    // Lets the view measure one row for all of them, which keeps long lists fast; it holds only
    // while no row is drawn taller than the others.
    view->setUniformRowHeights(true);
    // A double click opens the row's page, so it must not fold the branch as well.
    view->setExpandsOnDoubleClick(false);
    view->setItemDelegate(new TOxHltCellDelegate(view));
    view->header()->setSectionsClickable(true);
    view->header()->setSortIndicatorShown(false);
    // The pane fits the columns to the row itself.
    view->header()->setStretchLastSection(false);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // An empty list says in one line why it is empty and how it fills.
    OxAddEmptyListLine(view,
        QStringLiteral("No highlights to show. Select text on a page and choose Highlight Selection to add one."));
    return view;
}

// The address a page kept as an item came from, for its "cv://" address;
// any other address as it is.
QString PageAddress(const QString& url)
{
    TOxRQId itemId;
    // Anything but an item reference, such as a plain http address, is returned untouched and
    // costs no item lookup.
    if (!TOxMainCmdH::ParseItemReferenceUrl(url, itemId))
        return url;
    try {
        // An item that is not found or is no file item makes the cast give null, and the function
        // then ends with the address it was given.
        const std::shared_ptr<IOxCvItem> item = FindItem(itemId);
        if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get())) {
            const QString address = file->GetUrl();
            // An address that is itself an item reference would name just another item, so it is
            // passed over and the source address is tried next.
            if (!address.isEmpty() && !TOxMainCmdH::ParseItemReferenceUrl(address, itemId))
                return address;
            if (!file->GetSourceUrl().isEmpty())
                return file->GetSourceUrl();
        }
    } catch (const std::exception&) {
        // A lost item keeps its own address.
    }
    return url;
}

// Gives each shown column the width of its texts and its caption; the
// flexible columns share what is left of the row, or give up what the row
// lacks, so that no column is cut while the row's end stays free.
void FitColumns(QTreeView* view, const QList<int>& flexible)
{
    QHeaderView* header = view->header();
    const int room = view->viewport()->width();
    // A view that has not been laid out has no width to share; the resize that gives it one starts
    // another fit.
    if (room <= 0)
        return;
    QList<QPair<int, int>> wanted;
    int fixed = 0;
    int flexibleWanted = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (view->isColumnHidden(column))
            continue;
        // Measures the texts first, so the widths added up below are the wanted ones. A fixed
        // column is not measured and counts with the width it was given.
        if (header->sectionResizeMode(column) != QHeaderView::Fixed)
            view->resizeColumnToContents(column);
        const int width = header->sectionSize(column);
        wanted << qMakePair(column, width);
        (flexible.contains(column) ? flexibleWanted : fixed) += width;
    }
    // With 500 pixels of room and 200 taken by the other columns, 300 are left to share; when
    // those columns alone overfill the row, this is 0 rather than negative.
    const int flexibleRoom = std::max(room - fixed, 0);
    int given = 0;
    int lastFlexible = -1;
    for (const auto& [column, width] : wanted) {
        int size = width;
        if (flexible.contains(column)) {
            // Columns that fit keep their wanted width; otherwise each gets its share of the room
            // by proportion. Wanting 300 and 100 with 300 to share, they get 300 * 300 / 400 = 225
            // and 300 * 100 / 400 = 75. None goes below 40, so a very narrow view may still have
            // to scroll. The product is taken in 64 bits so that it cannot overflow.
            size = flexibleWanted <= flexibleRoom || flexibleWanted == 0
                ? width
                : std::max(40, int(qint64(flexibleRoom) * width / flexibleWanted));
            lastFlexible = column;
        }
        header->resizeSection(column, size);
        // The division above rounds down, so the sum can end a few pixels short of the room even
        // when the columns were squeezed.
        given += size;
    }
    // The row's end goes to the last flexible column.
    if (lastFlexible >= 0 && given < room)
        header->resizeSection(lastFlexible, header->sectionSize(lastFlexible) + room - given);
}

} // namespace

void TOxHltCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row below a page is a highlight, and so is each row of the flat list, which is known by
    // its number of columns. This works only while the page model's top level has a different
    // number of columns.
    const bool highlightRow = index.parent().isValid() || index.model()->columnCount() == HColCount;
    if ((!highlightRow && index.column() == DColUrl) || (highlightRow && index.column() == HColDocUrl)) {
        QStyleOptionViewItem shortened = option;
        // Fills in the full text, colours and state from the model, so it has to run before the
        // text is shortened.
        initStyleOption(&shortened, index);
        const QFontMetrics metrics(option.font);
        shortened.text = MinimizeUrl(
            shortened.text, [&](const QString& text) { return metrics.horizontalAdvance(text); },
            option.rect.width() - 4, false);
        // Drawn through the style directly: the base class's paint would fill the option from the
        // model again and bring the long text back.
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &shortened, painter, option.widget);
        return;
    }
    if (highlightRow && index.column() == HColImageUrl) {
        const QString file = OxHltAnnotationImageFile(index.data(OxHltValueRole).toString());
        // The base class paints background and selection first; the picture then goes on top and
        // would be covered in the other order.
        QStyledItemDelegate::paint(painter, option, index);
        if (!file.isEmpty())
            painter->drawPixmap(option.rect.topLeft() + QPoint(1, 1), QPixmap(QStringLiteral(":/annotations/") + file));
        return;
    }
    if (highlightRow && index.column() == HColStyle) {
        const int style = index.data(OxHltValueRole).toInt();
        const TOxHighlightStyles& styles = DocHighlights().MasterHighlighter().HighlightStyles;
        // A highlight may carry a style number that the present list does not have; such a cell is
        // drawn as ordinary text, since GetItem must not be asked for it.
        if (style < 0 || style >= styles.Count()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const TOxHighlightStyle& item = styles.GetItem(style);
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // With the text gone the style draws just the cell's background and selection; the caption
        // follows below in its own font and colours.
        plain.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
        QFont font = option.font;
        font.setBold(item.Bold);
        font.setItalic(item.Italic);
        // A line style of 1 underlines, 2 strikes out, and any other value draws no line.
        font.setUnderline(item.LineStyle == 1);
        font.setStrikeOut(item.LineStyle == 2);
        const QFontMetrics metrics(font);
        QRect box = option.rect.adjusted(2, 2, -2, -2);
        // The coloured box hugs the caption but stays in the cell: in a cell 100 wide, 96 are left
        // after the margins, and a caption of 50 gets a box of 54.
        box.setWidth(std::min(box.width(), metrics.horizontalAdvance(item.Caption) + 4));
        // The view uses the same painter for the cells that follow, so the font and pen set here
        // have to be undone.
        painter->save();
        painter->fillRect(box, ArgbColor(item.Color));
        painter->setFont(font);
        painter->setPen(ArgbColor(item.FontColor));
        painter->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, item.Caption);
        painter->restore();
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

// The core comes first, because the views are built on its models and selections. The connections
// to the selection models come after MakeView has put those in place.
TPaneHighlights::TPaneHighlights(TOxHighlightsCmdH* handler, QWidget* parent)
    : TFormOxBase(parent)
    , FHandler(handler)
{
    setObjectName(QStringLiteral("PaneHighlights"));
    FCore = new TOxHltPaneCore(handler->RepositoryAccess(), this);
    FCore->IsVisiblePage = [this] { return IsVisiblePage(); };
    FCore->Docs().StyleCaption = &StyleCaption;
    FCore->Highlights().StyleCaption = &StyleCaption;
    for (TOxHltSorter* sorter : { &FCore->Docs().Sorter(), &FCore->Highlights().Sorter() })
        sorter->IsMouseButtonDown = [] { return (QApplication::mouseButtons() & Qt::LeftButton) != 0; };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FTitle = new QLabel(this);
    FTitle->setObjectName(QStringLiteral("pnlTitle"));
    FTitle->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(FTitle);
    FGrid = new QStackedWidget(this);
    FGrid->setObjectName(QStringLiteral("gridHlt"));
    layout->addWidget(FGrid, 1);
    FDocumentView = MakeView(QStringLiteral("DocumentView"), &FCore->Docs(), &FCore->DocsSelection(), FGrid);
    for (int column : { int(DColId), int(DColContent) })
        FDocumentView->setColumnHidden(column, true);
    FHighlightsOnlyView
        = MakeView(QStringLiteral("HighlightsOnlyView"), &FCore->Highlights(), &FCore->HighlightsSelection(), FGrid);
    FHighlightsOnlyView->setRootIsDecorated(false);
    // Hides all but six columns; the hidden ones stay in the model, so their values can still be
    // read by index.
    for (int column = 0; column < HColCount; ++column)
        FHighlightsOnlyView->setColumnHidden(column,
            column != HColImageUrl && column != HColDocUrl && column != HColText && column != HColStyle
                && column != HColAnnotation && column != HColCreationDate);
    FHighlightsOnlyView->header()->resizeSection(HColImageUrl, 24);
    // The order matters: SetView picks the page tree as index 0 and the flat list as index 1.
    FGrid->addWidget(FDocumentView);
    FGrid->addWidget(FHighlightsOnlyView);
    // Being fixed, the picture column keeps the 24 pixels set above: FitColumns does not measure
    // it, and the user cannot drag it.
    FHighlightsOnlyView->header()->setSectionResizeMode(HColImageUrl, QHeaderView::Fixed);
    // A page kept as an item is named by the address it came from.
    FCore->Docs().UrlCaption = [this](const QString& url) { return ShownAddress(url); };
    FCore->Highlights().UrlCaption = FCore->Docs().UrlCaption;
    const std::pair<QTreeView*, QList<int>> fits[] = { { FDocumentView, { int(DColUrl), int(DColTitle) } },
        { FHighlightsOnlyView, { int(HColDocUrl), int(HColText), int(HColAnnotation) } } };
    for (const auto& [view, flexible] : fits) {
        // One single-shot timer for each view gathers a burst of signals: each start begins the
        // wait anew, so a reset followed by many inserted rows leads to one fit, made when the
        // model has finished its change.
        auto* timer = new QTimer(view);
        timer->setSingleShot(true);
        timer->setInterval(0);
        connect(timer, &QTimer::timeout, view, [view, flexible] { FitColumns(view, flexible); });
        QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::modelReset, timer, qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::layoutChanged, timer, qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::rowsInserted, timer, qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::dataChanged, timer, qOverload<>(&QTimer::start));
        // Both lists read the same cache, so a reset of either one empties it for both. The other
        // list loses nothing but the time for new lookups.
        connect(model, &QAbstractItemModel::modelReset, this, [this] { FAddresses.clear(); });
        // Owned by the timer: no resize reaches a timer already gone.
        new TOxResizeWatch(view->viewport(), timer, [timer] { timer->start(); });
    }

    for (QTreeView* view : { FDocumentView, FHighlightsOnlyView }) {
        connect(view->header(), &QHeaderView::sectionClicked, this,
            [this, view](int section) { HeaderClicked(view, section); });
        connect(view, &QTreeView::doubleClicked, this, &TPaneHighlights::RowDoubleClicked);
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &TPaneHighlights::SelectionChanged);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            // The position of a scroll area's menu request counts from the viewport, so it is
            // mapped from there; mapping it from the view would be off by the header's height.
            if (FHandler && FHandler->PaneHighlightsPopupMenu)
                FHandler->PaneHighlightsPopupMenu->popup(view->viewport()->mapToGlobal(pos));
        });
    }

    FDelete = new TOxMCStdUndoableAction(this);
    FDelete->setObjectName(QStringLiteral("actDelete"));
    FDelete->SetCaption(QStringLiteral("Delete"));
    FDelete->SetTargetComponent(this);
    FDelete->OnBeforeUpdate = [this](TOxMCAction* sender, bool& handled) {
        handled = true;
        // FHandler is a guarded pointer that turns null when the handler goes, which leaves the
        // action disabled.
        sender->SetEnabled(FHandler && FHandler->CanDelete(this));
    };
    FDelete->OnBeforeExecute = [this](TOxMCAction*, bool& handled) {
        handled = true;
        // Asked again at the moment of deleting, as the selection may have changed since the
        // action was last updated.
        if (FHandler && FHandler->CanDelete(this))
            FHandler->Delete(this);
    };
    QAction* deleteAction = OxMakeQAction(FDelete, this);
    deleteAction->setObjectName(QStringLiteral("actDeleteHighlights"));
    deleteAction->setShortcut(QKeySequence::Delete);
    // Delete works while the focus is in this pane or a child of it, and stays free for the rest
    // of the window. The scope is counted from the widget the action is added to, hence addAction
    // on the pane below.
    deleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(deleteAction);
}

TPaneHighlights::~TPaneHighlights()
{
    // The lists outlive the addresses they look up while the pane goes.
    FCore->Docs().UrlCaption = nullptr;
    FCore->Highlights().UrlCaption = nullptr;
}

// Sets the level the core already has, which brings the visible list and the title in line with
// it.
void TPaneHighlights::InitializeForm()
{
    setWindowTitle(QStringLiteral("Highlighted Items"));
    SetView(FCore->Level());
}

void TPaneHighlights::SetView(TOxHltLevel level)
{
    FCore->SetView(level);
    FGrid->setCurrentIndex(level == hlDocuments ? 0 : 1);
    FTitle->setText(level == hlDocuments ? GetLocalizedText(1579, QStringLiteral("Documents View"))
                                         : GetLocalizedText(1580, QStringLiteral("Highlights View")));
}

void TPaneHighlights::ShowAnnotations(bool show)
{
    // FitColumns skips hidden columns, so the annotation column can stay among the flexible ones
    // below whether it is shown or not.
    FHighlightsOnlyView->setColumnHidden(HColAnnotation, !show);
    FitColumns(FHighlightsOnlyView, { int(HColDocUrl), int(HColText), int(HColAnnotation) });
}

// Called while cells are being shown, so the item is searched for once and the result kept, even
// from this const method. A lookup that fails is kept too, as the unchanged address, and is not
// tried again before the next reset.
QString TPaneHighlights::ShownAddress(const QString& url) const
{
    auto found = FAddresses.constFind(url);
    if (found == FAddresses.constEnd())
        found = FAddresses.insert(url, PageAddress(url));
    return found.value();
}

void TPaneHighlights::DumpCacheLog(const QString& fileName) const
{
    FCore->Highlights().HitLog().Dump(fileName);
}

void TPaneHighlights::ClearCacheLog()
{
    FCore->Highlights().HitLog().Clear();
}

bool TPaneHighlights::IsVisiblePage() const
{
    // The nearest tab widget above the pane decides: the pane counts as visible when it lies in
    // the current tab, even if the window itself is hidden. Without a tab widget the pane's own
    // visibility is taken.
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            return tabs->currentWidget() && tabs->currentWidget()->isAncestorOf(this);
    return isVisible();
}

void TPaneHighlights::HeaderClicked(QTreeView* view, int section)
{
    // As in the other slots here, exceptions end in a message, because they must not travel
    // through Qt's event handling.
    try {
        const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
        if (view == FDocumentView)
            FCore->Docs().HeaderClicked(section, ctrl);
        else
            FCore->Highlights().HeaderClicked(section, ctrl);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TPaneHighlights::RowDoubleClicked(const QModelIndex& index)
{
    try {
        if (!FHandler || !index.isValid())
            return;
        const bool highlightRow = index.model() == &FCore->Highlights() || index.parent().isValid();
        // Reads the address from its own column of the clicked row, under the same parent,
        // whichever cell was hit. The value role gives the stored address, not the shortened text
        // that is drawn.
        const QString url = index.model()
                                ->index(index.row(), highlightRow ? int(HColDocUrl) : int(DColUrl), index.parent())
                                .data(OxHltValueRole)
                                .toString();
        if (url.isEmpty())
            return;
        // The two keys are independent: Alt chooses where the page opens, Ctrl opens it for
        // writing, and both together do both.
        const Qt::KeyboardModifiers keys = QApplication::keyboardModifiers();
        FHandler->OpenHighlightUrl(url, keys & Qt::AltModifier ? olocAuxPgCtl : olocDefault, olmDefault,
            keys & Qt::ControlModifier ? omodReadWrite : omodDefault);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Connected to the change of the current cell, whose indexes are dropped here: the handler is told
// that something changed, not which row.
void TPaneHighlights::SelectionChanged()
{
    try {
        if (FHandler)
            FHandler->ShowPreviewPane();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}
#include "moc_OxPaneHighlights.cpp"
