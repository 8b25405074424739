/*
 * Runs two tab controls, the main one above the auxiliary one, and lets the user drag item tabs
 * within and between them or close them with a button shown on hover. Each TOxPageTabWidget sends
 * its tab bar's events to the pane's event filter, which leads them to TabBarEvent and on to the
 * hover, drag and drop methods. The pages' moves are carried out by FInfoList, which knows the
 * controls as 0 (main) and 1 (auxiliary). A tag on each page decides what may be done with its
 * tab. FInfoList is made after both controls and goes before them.
 */
#include "OxPanePageCtrls.h"

#include "OxLocalize.h"
#include "OxUAppServices.h"
#include "OxUDropSource.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The tag is a dynamic property of the page widget itself, so it stays with a sheet that changes
// control.
const char* TagProperty = "OxPageTag";

// Column of the association list: name, caption, text id, width, shown,
// offered to the user.
struct TAssnColumn {
    const char* Name;
    const char* Caption;
    // 0 means there is no text to look up: InitializeForm leaves the caption as it stands here.
    int TextId;
    // 0 leaves the view's own default width.
    int Width;
    bool Shown;
};

// The place in this table is the model's column number. Moving a row also changes what the initial
// sort by column 0 sorts on.
const TAssnColumn AssnColumns[] = {
    { "ALColDirection", "Direction", 1783, 79, true },
    { "ALColCaption", "Title", 1787, 190, true },
    { "ALColItemType", "Type", 0, 0, false },
    { "ALColItemImageIndex", "Type", 1785, 40, true },
    { "ALColItemCaption", "Associated Item's Title", 1784, 192, true },
    { "ALColStrength", "Strength", 1786, 82, true },
    { "ALColDate", "Date", 1394, 100, false },
    { "ALColAuthor", "Author", 1395, 100, false },
    { "ALColContainer", "Contained in", 1397, 150, true },
    { "ALColAssnRQId", "AssnRQId", 0, 0, false },
    { "ALColOutgoing", "", 0, 0, false },
    { "ALColAssItemRQId", "", 0, 0, false },
};

} // namespace

const QString TPanePageCtrls::TabMimeType = QStringLiteral("application/x-corvelle-page-tab");

void TPanePageCtrls::SetMultipleTabRows(bool multiple)
{
    // Qt's tab bar has one row: "multiple rows" keeps every caption whole
    // and scrolls the bar when the tabs overflow it; one row squeezes the
    // captions so that every tab stays in sight.
    FMultipleTabRows = multiple;
    for (TOxPageTabWidget* control : { FMain, FAux }) {
        if (!control)
            continue;
        control->setUsesScrollButtons(multiple);
        control->setElideMode(multiple ? Qt::ElideNone : Qt::ElideRight);
    }
}

bool TPanePageCtrls::MultipleTabRows() const
{
    return FMultipleTabRows;
}

TOxPageTabWidget::TOxPageTabWidget(TPanePageCtrls* pane, const QString& name)
    : QTabWidget(pane)
    , FPane(pane)
{
    setObjectName(name);
    setDocumentMode(true);
    tabBar()->setObjectName(name + QStringLiteral("TabBar"));
    // Without tracking, moves come only while a button is held, and the close button would not
    // follow the hover.
    tabBar()->setMouseTracking(true);
    tabBar()->setAcceptDrops(true);
    tabBar()->installEventFilter(pane);
    // A refused selection is undone: from page 2, a click on a refused page 4 goes back to 2, or
    // to 1 if OxCanSelectPage sets redirect to 1. The pane is told of accepted changes only; going
    // back raises this signal again and is then checked in the same way.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        int redirect = -1;
        if (index < 0 || OxCanSelectPage(*this, index, redirect)) {
            // Index -1 (no page left) is accepted and kept too; the range check below then stops
            // it from being used as a page to go back to.
            FLastSelectable = index;
            FPane->PageChanged(this);
            return;
        }
        // Posted, as the refused change is still under way.
        const int back = redirect >= 0 ? redirect : FLastSelectable;
        if (back >= 0 && back < count())
            QMetaObject::invokeMethod(
                this, [this, back] { setCurrentIndex(back); }, Qt::QueuedConnection);
    });
}

QWidget* TOxPageTabWidget::AddFixedPage(const QString& name, const QString& caption, int tag, bool tabVisible)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    // Set before addTab: the first tab added becomes current at once, and the handler above runs
    // while the page is being added.
    page->setProperty(TagProperty, tag);
    const int index = addTab(page, caption);
    // A hidden tab keeps its index, so page indexes count hidden tabs as well.
    setTabVisible(index, tabVisible);
    if (OxIsNewTabTag(tag))
        tabBar()->setTabToolTip(index, QStringLiteral("New Tab (Ctrl+T)"));
    return page;
}

int TOxPageTabWidget::IndexOfPage(QObject* sheet) const
{
    auto* widget = qobject_cast<QWidget*>(sheet);
    return widget ? indexOf(widget) : -1;
}

int TOxPageTabWidget::PageTag(int index) const
{
    // An index out of range gives no widget and so reads as tag 0, the same as a page without the
    // property.
    const QWidget* page = widget(index);
    return page ? page->property(TagProperty).toInt() : 0;
}

bool TOxPageTabWidget::PageTabVisible(int index) const
{
    return index >= 0 && index < count() && isTabVisible(index);
}

void TOxPageTabWidget::SetActivePageIndex(int index)
{
    setCurrentIndex(index);
}

QObject* TOxPageTabWidget::CreateSheet()
{
    // The sheet has no parent until InsertPage hands it to the tab widget; up to then the caller
    // must see to it.
    auto* sheet = new QWidget;
    sheet->setProperty(TagProperty, OxPageTagItemTab);
    // DockForm adds the form through this layout, so a sheet cannot do without one.
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    return sheet;
}

void TOxPageTabWidget::InsertPage(QObject* sheet, int index, const QString& caption)
{
    auto* widget = qobject_cast<QWidget*>(sheet);
    if (!widget)
        return;
    insertTab(index, widget, caption);
}

void TOxPageTabWidget::MovePage(int from, int to)
{
    // The tab widget follows its bar's move and takes the page along, so the sheet is neither
    // removed nor inserted again.
    tabBar()->moveTab(from, to);
}

void TOxPageTabWidget::SetPageCaption(QObject* sheet, const QString& caption)
{
    const int index = IndexOfPage(sheet);
    if (index >= 0)
        setTabText(index, caption);
}

QString TOxPageTabWidget::PageCaption(QObject* sheet) const
{
    const int index = IndexOfPage(const_cast<QObject*>(sheet));
    return index >= 0 ? tabText(index) : QString();
}

void TOxPageTabWidget::DockForm(QObject* sheet, QObject* form)
{
    auto* page = qobject_cast<QWidget*>(sheet);
    auto* widget = qobject_cast<QWidget*>(form);
    if (!page || !widget)
        return;
    widget->hide();
    // Qt::Widget drops the window flags, which turns a top-level form into a plain child of the
    // page. Changing the parent leaves a widget hidden, hence the show() after it. The page must
    // have a layout, as the sheets of CreateSheet do.
    widget->setParent(page, Qt::Widget);
    page->layout()->addWidget(widget);
    widget->show();
}

QString TOxPageTabWidget::FormCaption(QObject* form) const
{
    auto* widget = qobject_cast<QWidget*>(form);
    return widget ? widget->windowTitle() : QString();
}

TPanePageCtrls::TPanePageCtrls(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("PanePageCtrls"));
    FMain = new TOxPageTabWidget(this, QStringLiteral("pgCtlMain"));
    FAux = new TOxPageTabWidget(this, QStringLiteral("pgCtlAux"));
    FAux->setTabPosition(QTabWidget::South);
    // As designed, until the stored setting says otherwise.
    SetMultipleTabRows(true);
    FMain->AddFixedPage(QStringLiteral("MPPageNewTab"), QStringLiteral("+"), OxPageTagNewTab);

    QWidget* preview
        = FAux->AddFixedPage(QStringLiteral("SPPageAssnPreview"), QStringLiteral("Preview"), OxPageTagFixed, false);
    auto* previewLabel = new QLabel(QStringLiteral("No association has been selected"), preview);
    previewLabel->setObjectName(QStringLiteral("PnSplitAssnPreview"));
    previewLabel->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(preview))->addWidget(previewLabel);
    QWidget* list
        = FAux->AddFixedPage(QStringLiteral("SPPageAssnList"), QStringLiteral("Associations"), OxPageTagFixed);
    FGrid = new QTreeView(list);
    FGrid->setObjectName(QStringLiteral("DetAssnGrid"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(FGrid);
    for (const char* name : { "SPPageKeywords", "SPPageAttributes" }) {
        const bool keywords = qstrcmp(name, "SPPageKeywords") == 0;
        QWidget* page = FAux->AddFixedPage(QString::fromLatin1(name),
            keywords ? QStringLiteral("Keywords") : QStringLiteral("Attributes"), OxPageTagFixed);
        (new QVBoxLayout(page))->setContentsMargins(0, 0, 0, 0);
        // These hidden pages are added inside the loop so that they stand between Keywords and
        // Attributes.
        if (keywords) {
            FAux->AddFixedPage(
                QStringLiteral("SPPageTpcRatings"), QStringLiteral("Topic Ratings"), OxPageTagFixed, false);
            FAux->AddFixedPage(
                QStringLiteral("SPPageViewDurns"), QStringLiteral("Viewing Duration"), OxPageTagFixed, false);
            FAux->AddFixedPage(QStringLiteral("SPPageCategories"), QStringLiteral("Categories"), OxPageTagFixed, false);
        }
    }
    FAux->AddFixedPage(QStringLiteral("SPPageNewTab"), QStringLiteral("+"), OxPageTagNewTab);
    // FInfoList does not exist yet, so PageChanged returns early and no handler hears of this
    // selection.
    FAux->setCurrentWidget(list);
    BuildAssociationGrid();

    FInfoList = std::make_unique<TOxPageControlInfoList>(FMain, FAux);
    // The freed tab may be the one under the close button, so the button is hidden and its sheet
    // forgotten.
    for (int i = 0; i < 2; ++i)
        FInfoList->GetItem(i).OnTabFree = [this] { HideCloseButton(); };
    FInfoList->Events.OnBeforeReparentTabSheet = [this](int destination, QObject* sheet) {
        if (OnBeforeReparentTabSheet)
            OnBeforeReparentTabSheet(this, destination == 0 ? FMain : FAux, qobject_cast<QWidget*>(sheet));
    };
    FInfoList->Events.OnAfterReparentTabSheet = [this](QObject* sheet) {
        if (OnAfterReparentTabSheet)
            OnAfterReparentTabSheet(this, qobject_cast<QWidget*>(sheet));
    };

    FMarker = new QWidget(this);
    FMarker->setObjectName(QStringLiteral("pnlPageMoveInsertionMarker"));
    FMarker->setFixedSize(3, 20);
    FMarker->setAutoFillBackground(true);
    QPalette palette = FMarker->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Highlight));
    FMarker->setPalette(palette);
    FMarker->hide();
    FBtnClose = new QToolButton(this);
    FBtnClose->setObjectName(QStringLiteral("btnClose"));
    FBtnClose->setFixedSize(12, 12);
    FBtnClose->setAutoRaise(true);
    FBtnClose->setText(QStringLiteral("\u00d7"));
    FBtnClose->setToolTip(QStringLiteral("Close tab"));
    FBtnClose->hide();
    connect(FBtnClose, &QToolButton::clicked, this, [this] {
        // Copied first, because HideCloseButton clears FCloseSheet.
        QWidget* sheet = FCloseSheet;
        HideCloseButton();
        auto* control = qobject_cast<TOxPageTabWidget*>(FMain->indexOf(sheet) >= 0 ? FMain : FAux);
        // The sheet is looked for again in the control, so one that is in neither control by now
        // raises no request.
        if (sheet && control->indexOf(sheet) >= 0 && OnPageCloseRequest)
            OnPageCloseRequest(this, sheet);
    });

    auto* splitter = new QSplitter(Qt::Vertical, this);
    auto* mainHolder = new QWidget(splitter);
    mainHolder->setObjectName(QStringLiteral("pnlPgCtrlMainHolder"));
    (new QVBoxLayout(mainHolder))->addWidget(FMain);
    mainHolder->layout()->setContentsMargins(0, 0, 0, 0);
    auto* auxHolder = new QWidget(splitter);
    auxHolder->setObjectName(QStringLiteral("pnlPgCtrlAuxHolder"));
    (new QVBoxLayout(auxHolder))->addWidget(FAux);
    auxHolder->layout()->setContentsMargins(0, 0, 0, 0);
    // Height gained later is shared 3 to 2: of 100 more pixels the main control gets 60 and the
    // auxiliary one 40.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // Each control's size hint would leave the empty main one no room.
    splitter->setSizes({ 3000, 2000 });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    // The splitter was made after the marker and would otherwise cover it.
    FMarker->raise();
}

// reset() empties the pointer before it deletes the list, so a page change caused by the freed
// sheets finds FInfoList null and PageChanged returns.
TPanePageCtrls::~TPanePageCtrls()
{
    // The records free their sheets while the controls still exist.
    FInfoList.reset();
}

void TPanePageCtrls::BuildAssociationGrid()
{
    FAssociations = new QStandardItemModel(0, int(std::size(AssnColumns)), this);
    // The view shows the sorting proxy, not FAssociations: an index taken from the grid must be
    // mapped to the source before it is used on that model.
    auto* sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(FAssociations);
    sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    // The model goes in before the loop below, since hiding and sizing need the header sections
    // that its columns bring.
    FGrid->setModel(sorted);
    FGrid->setRootIsDecorated(false);
    FGrid->setSortingEnabled(true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setTextElideMode(Qt::ElideRight);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int i = 0; i < int(std::size(AssnColumns)); ++i) {
        FAssociations->setHeaderData(i, Qt::Horizontal, QString::fromUtf8(AssnColumns[i].Caption));
        FGrid->setColumnHidden(i, !AssnColumns[i].Shown);
        if (AssnColumns[i].Width > 0)
            FGrid->setColumnWidth(i, AssnColumns[i].Width);
    }
    FGrid->sortByColumn(0, Qt::AscendingOrder);
    connect(FGrid, &QTreeView::doubleClicked, this, [this] {
        if (OnDetAssnListViewDblClick)
            OnDetAssnListViewDblClick(FGrid);
    });
    // For a scroll area such as this view the position is in the viewport's coordinates, not in
    // those of FGrid.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        bool handled = false;
        if (OnDetAssnListContextPopup)
            OnDetAssnListContextPopup(FGrid, pos, handled);
    });
}

// Replaces the English captions set by BuildAssociationGrid. Direction, with id 1783, is looked
// up; ALColItemType, with id 0, keeps its caption.
void TPanePageCtrls::InitializeForm()
{
    for (int i = 0; i < int(std::size(AssnColumns)); ++i)
        if (AssnColumns[i].TextId > 0)
            FAssociations->setHeaderData(i, Qt::Horizontal,
                GetLocalizedText(quint16(AssnColumns[i].TextId), QString::fromUtf8(AssnColumns[i].Caption)));
}

// False without application services as well as on exit; the tab bars are then left to Qt's own
// handling and page changes are not reported.
bool TPanePageCtrls::Active() const
{
    return AppServices() && !AppServices()->IsExiting();
}

// The number by which FInfoList and the drag data know a control; -1 for anything else, which
// TabDragOver turns down.
int TPanePageCtrls::PageControlIndex(const QObject* control) const
{
    return control == FMain ? 0 : control == FAux ? 1 : -1;
}

QWidget* TPanePageCtrls::FixedPage(const QString& name) const
{
    // The page controls dock into the main window, out of the pane.
    for (QWidget* control : { static_cast<QWidget*>(FMain), static_cast<QWidget*>(FAux) })
        if (auto* page = control->findChild<QWidget*>(name))
            return page;
    return findChild<QWidget*>(name);
}

QWidget* TPanePageCtrls::GetActivePageForm(QTabWidget* control) const
{
    QWidget* page = control ? control->currentWidget() : nullptr;
    if (!page)
        return nullptr;
    // Direct children only, so a form nested inside the docked one is not taken for it. With
    // several forms on a page the last in child order wins.
    const auto children = page->findChildren<TFormOxBase*>(QString(), Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.last();
}

void TPanePageCtrls::MoveTab(int source, int destination, int destinationPage, int tabIndex)
{
    FInfoList->MoveTab(source, destination, destinationPage, tabIndex);
}

void TPanePageCtrls::PageChanged(TOxPageTabWidget* control)
{
    // Not while the records go with the pane: they free their sheets.
    if (!Active() || !FInfoList)
        return;
    HideCloseButton();
    // A control left without a current page raises no page change.
    if (control->currentIndex() >= 0 && OnPageControlPageChange)
        OnPageControlPageChange(this, control);
}

void TPanePageCtrls::NewTabClicked(TOxPageTabWidget* control)
{
    if (OnNewTabRequest)
        OnNewTabRequest(this, control);
}

bool TPanePageCtrls::eventFilter(QObject* watched, QEvent* event)
{
    for (TOxPageTabWidget* control : { FMain, FAux })
        if (control && watched == control->tabBar())
            return Active() && TabBarEvent(control, event);
    return TFormOxBase::eventFilter(watched, event);
}

// True keeps the event from the tab bar, false lets the bar handle it as well. A left press arms
// the drag, a move far enough from it starts the drag, and a release before that disarms it.
bool TPanePageCtrls::TabBarEvent(TOxPageTabWidget* control, QEvent* event)
{
    QTabBar* bar = control->tabBar();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int page = bar->tabAt(mouse->position().toPoint());
        if (page < 0 || mouse->button() != Qt::LeftButton)
            return false;
        if (OxIsNewTabTag(control->PageTag(page))) {
            // Never selected: the click asks for a new tab instead.
            NewTabClicked(control);
            return true;
        }
        // Arming leaves the press to the bar, which can still select the tab. The drop later moves
        // whatever page is current in this control, so the drag needs no note of the tab pressed.
        if (FInfoList->GetItem(PageControlIndex(control)).ActiveTab()) {
            FDragArmed = true;
            FMouseDown = mouse->position().toPoint();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        // Unarmed moves serve the close button; once armed, the button is hidden so that it does
        // not stand in the way of the drag.
        if (!FDragArmed) {
            HoverCloseButton(control, pos);
            return false;
        }
        HideCloseButton();
        if ((mouse->buttons() & Qt::LeftButton) && OxTabDragStarts(FMouseDown, pos, DragWidth, DragHeight)) {
            // Disarmed before StartDrag, which blocks until the drag is over: moves arriving
            // meanwhile must not start a second one.
            FDragArmed = false;
            StartDrag(control);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && !FDragging)
            FDragArmed = false;
        if (mouse->button() == Qt::RightButton) {
            control->setFocus();
            const int page = bar->tabAt(mouse->position().toPoint());
            // The menu is for item tabs; a right click on a fixed page, on "+" or beside the tabs
            // just moves the focus.
            if (page >= 0 && control->PageTag(page) == OxPageTagItemTab && OnContextPopup)
                OnContextPopup(
                    this, control, mouse->globalPosition().toPoint(), mouse->modifiers(), mouse->button(), page);
        }
        return false;
    }
    case QEvent::Leave:
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QMimeData* mime = drag->mimeData();
        if (!mime || !mime->hasFormat(TabMimeType)) {
            drag->ignore();
            return true;
        }
        const int source = mime->data(TabMimeType).toInt();
        if (TabDragOver(source, PageControlIndex(control), drag->position().toPoint(), drag->modifiers()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::DragLeave:
        // The drag may still come back or end on the other bar, so only the marker goes here; the
        // remaining state is reset by TabDragEnded.
        FMarker->hide();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* mime = drop->mimeData();
        if (!mime || !mime->hasFormat(TabMimeType))
            return true;
        const int source = mime->data(TabMimeType).toInt();
        const QPoint pos = drop->position().toPoint();
        // Checked again at the drop, since the position and the Ctrl key may differ from the last
        // move. It also brings the marker up to date, which TabDrop may read.
        if (TabDragOver(source, PageControlIndex(control), pos, drop->modifiers())) {
            drop->acceptProposedAction();
            TabDrop(source, PageControlIndex(control), pos);
        }
        TabDragEnded();
        return true;
    }
    default:
        return false;
    }
}

void TPanePageCtrls::HoverCloseButton(TOxPageTabWidget* control, const QPoint& pos)
{
    QTabBar* bar = control->tabBar();
    const int page = bar->tabAt(pos);
    // Fixed pages and the "+" tab carry other tags and get no close button.
    if (page < 0 || control->PageTag(page) != OxPageTagItemTab) {
        HideCloseButton();
        return;
    }
    const QRect rect = bar->tabRect(page);
    if (PtInRectBorder(rect, 3, pos)) {
        HideCloseButton();
        return;
    }
    FCloseSheet = control->widget(page);
    // As a child of the bar the button can be placed in the coordinates of tabRect. The new parent
    // leaves it hidden until show().
    FBtnClose->setParent(bar);
    const int top = rect.top() + 2 + (control->tabPosition() == QTabWidget::North ? 3 : 0);
    // For a tab at 100 with width 80, right() is 179 and the button goes to 179 - 2 - 12 = 165.
    // With the tab's top at 0 it sits at 5 on a bar above the pages and at 2 on the auxiliary bar
    // below them.
    FBtnClose->move(rect.right() - 2 - FBtnClose->width(), top);
    FBtnClose->show();
    FBtnClose->raise();
}

void TPanePageCtrls::HideCloseButton()
{
    if (!FBtnClose)
        return;
    FBtnClose->hide();
    FCloseSheet = nullptr;
    // Between hovers the button belongs to the pane again, not to one of the bars.
    if (FBtnClose->parent() != this)
        FBtnClose->setParent(this);
}

void TPanePageCtrls::StartDrag(TOxPageTabWidget* control)
{
    FDragging = true;
    auto* drag = new QDrag(control->tabBar());
    auto* mime = new QMimeData;
    // The data is just the number of the source control as text, "0" or "1"; the page is not
    // named, as TabDrop takes the current one of that control. The drag owns the mime data, and Qt
    // deletes the drag when it is over.
    mime->setData(TabMimeType, QByteArray::number(PageControlIndex(control)));
    drag->setMimeData(mime);
    OxSetDragCursors(drag);
    // Copy and link let a tree file the page (as a copy, or as the drop
    // asks); the tab bars move the tab whatever the action.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    // exec returns once the drag is over, however it ended. After a drop on one of the bars the
    // state was already reset there, and resetting it twice does no harm.
    TabDragEnded();
}

bool TPanePageCtrls::TabDragOver(int source, int target, const QPoint& pos, Qt::KeyboardModifiers modifiers)
{
    if (source < 0 || source > 1 || target < 0 || target > 1)
        return false;
    TOxPageTabWidget* control = target == 0 ? FMain : FAux;
    const int dropPage = control->tabBar()->tabAt(pos);
    if (!FInfoList->CanDropTab(source, target, dropPage, modifiers & Qt::ControlModifier)) {
        FMarker->hide();
        return false;
    }
    FDropIndex = dropPage;
    // The marker shows the side on which the tab will land, judged by the target's current page:
    // with page 1 current and the mouse over 3 it stands at the right edge, with 3 current and the
    // mouse over 1 at the left. Over a tab at 200 with width 80 the right edge puts it at 279 - 3
    // = 276.
    FInsertAfter = control->currentIndex() < dropPage;
    // Beside the tabs dropPage is -1; if that is accepted, the marker stays where it last stood
    // and TabDrop reads the page from it.
    if (dropPage >= 0) {
        const QRect rect = control->tabBar()->tabRect(dropPage);
        QPoint at(FInsertAfter ? rect.right() - FMarker->width() : rect.left(), rect.bottom() - FMarker->height());
        FMarker->setParent(control->tabBar());
        FMarker->move(at);
        FMarker->show();
        FMarker->raise();
    }
    return true;
}

void TPanePageCtrls::TabDrop(int source, int target, const QPoint& pos)
{
    TOxPageTabWidget* from = source == 0 ? FMain : FAux;
    TOxPageTabWidget* to = target == 0 ? FMain : FAux;
    int dropPage = to->tabBar()->tabAt(pos);
    // A drop beside the tabs goes to the tab the marker stands on, provided it is visible on this
    // very bar. A marker at 276 lies within the tab from 200 to 279 and so finds it again.
    if (dropPage < 0 && FMarker->isVisible() && FMarker->parent() == to->tabBar())
        dropPage = to->tabBar()->tabAt(QPoint(FMarker->x(), FMarker->geometry().bottom()));
    // With neither a tab nor a marker to go by, the page goes to the front.
    dropPage = std::max(dropPage, 0);
    // Dropped on itself, the tab has nowhere to go.
    if (source == target && dropPage == from->currentIndex())
        return;
    // MoveTab wants the place in the record's Tabs, so the current sheet is looked up there
    // instead of passing its index in the tab bar.
    const int tabIndex = FInfoList->GetItem(source).Tabs.IndexOfSheet(from->currentWidget());
    MoveTab(source, target, dropPage, tabIndex);
}

void TPanePageCtrls::TabDragEnded()
{
    FDragging = false;
    FDropIndex = -1;
    FMarker->hide();
    // The marker goes back from the bar to the pane, which also makes the parent check in TabDrop
    // fail until the next drag has placed it.
    FMarker->setParent(this);
}
#include "moc_OxPanePageCtrls.cpp"
