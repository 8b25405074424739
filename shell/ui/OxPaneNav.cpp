/*
 * Builds the navigation column: a stack of four pages, the buttons that choose between them, and
 * the All Folders page with its top tree, hoist tabs and associated items. Each tree hangs on a
 * record that joins its model and view, and for a hoist also the tab sheet; the hoists and the
 * tree list handle those records, while the pane makes the widgets. User actions leave through
 * callbacks that may be unset, and several handlers first test Exiting(). Block heights come from
 * two nested splitters, which are read into one set of sizes, adjusted there and written back to
 * both.
 */
#include "OxPaneNav.h"

#include "OxItemIcons.h"
#include "OxUCvRelationship.h"
#include "OxUCvTaskItem.h"
#include "OxUNavTreeView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

const QString TOxHoistTabs::EmptyText
    = QStringLiteral("Right click an item and select \"Hoist\" to view its children here");

TOxHoistTabs::TOxHoistTabs(QWidget* parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("PgCtlHoists"));
    setDocumentMode(true);
}

void TOxHoistTabs::paintEvent(QPaintEvent* event)
{
    QTabWidget::paintEvent(event);
    // The hint replaces the empty tab area only while there is no tab. It is drawn after the base
    // class has painted, and the fill covers what that left behind.
    if (count() > 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, EmptyText);
}

namespace {

// This array and the two caption arrays are indexed by page number, so their order must match the
// TNavPage values. A new page needs an entry in each of them.
const QString PageNames[] = { QStringLiteral("HighlightsPage"), QStringLiteral("KeywordIndexPage"),
    QStringLiteral("TasksPage"), QStringLiteral("AllFoldersPage") };
const QString PageCaptions[] = { QStringLiteral("Highlighted Items"), QStringLiteral("Keyword Index"),
    QStringLiteral("Tasks"), QStringLiteral("All Folders") };
const QString PageButtonCaptions[] = { QStringLiteral("Highlights"), QStringLiteral("Keyword Index"),
    QStringLiteral("Tasks"), QStringLiteral("All Folders") };

// The associated items: "None" when the list is empty.
class TOxAssnListView : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The rows are painted first; the text is then added on the viewport, the surface a scroll
        // area paints its content on. A missing model counts as an empty list.
        QTreeView::paintEvent(event);
        if (model() && model()->rowCount() > 0)
            return;
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(
            viewport()->rect().adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, TOxAssnListModel::EmptyText);
    }
};

} // namespace

TOxNavNodeDelegate::TOxNavNodeDelegate(TOxNavTreeSource& source, QObject* parent)
    : QStyledItemDelegate(parent)
    , FSource(source)
{
}

// Works out how a node is to be drawn. An index of another model, or one without a node, gets the
// default style; only task nodes are looked up in the source, and the node's own cut mark is added
// at the end.
TOxNavNodeStyle TOxNavNodeDelegate::StyleOf(const QModelIndex& index, bool selected) const
{
    const auto* model = qobject_cast<const TOxNavTreeModel*>(index.model());
    const TOxNavNode* node = model ? model->NodeOf(index) : nullptr;
    if (!node)
        return {};
    TOxNavNodeStyle style;
    if (node->ItemType == OxItemTypeTask) {
        try {
            const auto item = FSource.FindItem(node->ItemId);
            if (auto* task = item ? item->AsTaskItem() : nullptr) {
                // A finish date of zero stands for no due date and is passed on as a null QDate,
                // so it cannot pass for a real day in the comparison with today.
                const TOxDateTime due = task->GetFinishDate();
                style = OxTaskNodeStyle(
                    task->GetStatus(), due.Value() != 0 ? due.Date() : QDate(), QDate::currentDate(), selected);
            }
        } catch (const std::exception&) {
            // This runs while the tree is painting, so a failed lookup falls back to the plain
            // style and the exception goes no further.
            style = {};
        }
    }
    // Added after the task lookup, so a cut task shows as cut even when its lookup failed.
    style.Cut = style.Cut || node->Cut;
    return style;
}

void TOxNavNodeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // An icon supplied by the model wins. Only the first column falls back to the icon name,
    // otherwise each column of a row would repeat the picture.
    if (option->icon.isNull() && index.column() == 0) {
        const QString name = index.data(TOxNavTreeModel::IconNameRole).toString();
        if (!name.isEmpty()) {
            option->icon = OxNamedItemIcon(name);
            // The base class sets this flag only when the model supplies a decoration; without it
            // the style would not draw the icon added here.
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
    }
    const TOxNavNodeStyle style = StyleOf(index, option->state.testFlag(QStyle::State_Selected));
    if (style.StruckOut)
        option->font.setStrikeOut(true);
    // Comes after the icon fallback, so that named icons are greyed for cut nodes too.
    if (style.Cut && !option->icon.isNull())
        option->icon = QIcon(option->icon.pixmap(option->decorationSize, QIcon::Disabled));
    // Sets the text colour for all palette groups. Red is applied afterwards and therefore wins
    // when a style asks for both.
    if (style.Grey)
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
    if (style.Red)
        option->palette.setColor(QPalette::Text, Qt::red);
}

// The column's splitter: once it has taken a new height, the pane applies
// its share rule to the sizes it had before.
class TOxColumnSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;
    // Called while the widgets inside the splitter still have their old heights.
    std::function<void()> BeforeResize;
    // Called once the new layout is in place, with the sizes and the height from before it.
    std::function<void(const QList<int>& oldSizes, int oldHeight)> AfterResize;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Read before the base class lays out the children, since afterwards the old sizes are
        // gone. Going from 400x600 to 400x500 calls AfterResize with these sizes and 600; going to
        // 300x600 does not call it, because only the width changed. The first resize has no valid
        // old size and is left out too.
        const QList<int> oldSizes = sizes();
        if (BeforeResize)
            BeforeResize();
        QSplitter::resizeEvent(event);
        if (AfterResize && event->oldSize().isValid() && event->oldSize().height() != event->size().height())
            AfterResize(oldSizes, event->oldSize().height());
    }
};

TPaneNav::TPaneNav(TOxNavTreeList& trees, TOxNavTreeSource& source, QWidget* parent)
    : QWidget(parent)
    , FTrees(trees)
    , FSource(source)
    , FHoists(trees, source)
{
    setObjectName(QStringLiteral("NavPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    auto* title = new QLabel(this);
    // SetActivePage finds this label by its object name, so the two must be changed together.
    title->setObjectName(QStringLiteral("lblNavPageTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; padding: 3px;"));
    layout->addWidget(title);

    FStack = new QStackedWidget(this);
    for (int page = 0; page < PageCount; ++page) {
        // Pages are added in number order, so a page's number is also its index in FPages and in
        // the stack. The All Folders page brings its own layout; the others get an empty one here
        // for their panes and hints.
        QWidget* widget = page == AllFoldersPage ? MakeAllFoldersPage() : new QWidget;
        widget->setObjectName(PageNames[page]);
        if (page != AllFoldersPage)
            new QVBoxLayout(widget);
        FPages.append(widget);
        FStack->addWidget(widget);
    }
    FKwdIndexHolder = new QWidget(FPages.at(KeywordIndexPage));
    FKwdIndexHolder->setObjectName(QStringLiteral("PnlKwdIndexLookupHolder"));
    FPages.at(KeywordIndexPage)->layout()->setContentsMargins(0, 0, 0, 0);
    FPages.at(KeywordIndexPage)->layout()->addWidget(FKwdIndexHolder);
    // Until their panes come, the pages say in one line what will show there;
    // a pane docked into a page covers the hint.
    const QString hints[] = { QStringLiteral("Highlighted passages of your items will be listed here."),
        QStringLiteral("Your keywords and the items filed under them will be listed here."),
        QStringLiteral("Your open tasks will be listed here.") };
    // The hints array has entries for these three pages only, so All Folders must stay out of this
    // loop.
    for (int page : { HighlightsPage, KeywordIndexPage, TasksPage }) {
        auto* hint = new QLabel(hints[page], FPages.at(page));
        hint->setObjectName(QStringLiteral("lblEmptyPageHint"));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        hint->setContentsMargins(4, 4, 4, 4);
        hint->setForegroundRole(QPalette::PlaceholderText);
        auto* pageLayout = static_cast<QVBoxLayout*>(FPages.at(page)->layout());
        pageLayout->insertWidget(0, hint);
        // The keyword page already has its holder below the hint. The other two need the stretch
        // to keep their hint at the top.
        if (page != KeywordIndexPage)
            pageLayout->addStretch(1);
    }
    layout->addWidget(FStack, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("NavPaneBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 1, 2, 1);
    for (int page = 0; page < PageCount; ++page) {
        // Every page gets a large button in the pane and a small one in the bar, both at the
        // page's index. UpdateButtons then shows one of the two at most.
        auto* large = new QToolButton(this);
        large->setObjectName(QStringLiteral("btnNavLarge%1").arg(page));
        large->setText(PageButtonCaptions[page]);
        large->setCheckable(true);
        large->setAutoRaise(true);
        large->setToolButtonStyle(Qt::ToolButtonTextOnly);
        large->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(large);
        FLargeButtons.append(large);
        auto* small = new QToolButton(bar);
        small->setObjectName(QStringLiteral("btnNavSmall%1").arg(page));
        small->setText(PageButtonCaptions[page].left(1));
        small->setToolTip(PageButtonCaptions[page]);
        small->setCheckable(true);
        small->setAutoRaise(true);
        barLayout->addWidget(small);
        FSmallButtons.append(small);
        // A click toggles a checkable button by itself, so clicking the active page's button would
        // leave it unchecked; SetActivePage sets the checks of all buttons again.
        for (QToolButton* button : { large, small })
            connect(button, &QToolButton::clicked, this, [this, page] { SetActivePage(TNavPage(page)); });
    }
    barLayout->addStretch(1);
    FOptionsButton = new QToolButton(bar);
    FOptionsButton->setObjectName(QStringLiteral("btnNavPaneOptions"));
    FOptionsButton->setText(QStringLiteral("»"));
    FOptionsButton->setAutoRaise(true);
    barLayout->addWidget(FOptionsButton);
    layout->addWidget(bar);

    FNavPaneMenu = new QMenu(this);
    FNavPaneMenu->setObjectName(QStringLiteral("NavPaneMenu"));
    QAction* more = FNavPaneMenu->addAction(QStringLiteral("Show More Buttons"));
    more->setObjectName(QStringLiteral("miShowMoreButtons"));
    QAction* fewer = FNavPaneMenu->addAction(QStringLiteral("Show Fewer Buttons"));
    fewer->setObjectName(QStringLiteral("miShowFewerButtons"));
    QAction* options = FNavPaneMenu->addAction(QStringLiteral("Navigation Pane Options..."));
    options->setObjectName(QStringLiteral("miNavPaneOptions"));
    QMenu* addRemove = FNavPaneMenu->addMenu(QStringLiteral("Add or Remove Buttoms"));
    // All Folders is not offered, because it is the page to fall back on when the active one is
    // hidden.
    for (int page : { HighlightsPage, KeywordIndexPage, TasksPage }) {
        QAction* check = addRemove->addAction(PageButtonCaptions[page]);
        check->setObjectName(QStringLiteral("miNavPageVisible%1").arg(page));
        check->setCheckable(true);
        // Checked before the signal is connected, so that building the menu does not call
        // SetPageVisible.
        check->setChecked(true);
        connect(check, &QAction::toggled, this, [this, page](bool on) { SetPageVisible(TNavPage(page), on); });
    }
    connect(more, &QAction::triggered, this, [this] {
        FButtons.ShowMore();
        UpdateButtons();
    });
    connect(fewer, &QAction::triggered, this, [this] {
        FButtons.ShowFewer();
        UpdateButtons();
    });
    connect(options, &QAction::triggered, this, [this] {
        if (OnNavPaneOptions)
            OnNavPaneOptions();
    });
    connect(FNavPaneMenu, &QMenu::aboutToShow, this, &TPaneNav::UpdateMenu);
    connect(FOptionsButton, &QToolButton::clicked, this, [this] {
        FOptionsButton->setDown(true);
        // exec() returns only when the menu closes, so the button looks pressed for as long as the
        // menu is open.
        FNavPaneMenu->exec(QCursor::pos());
        FOptionsButton->setDown(false);
    });

    // The stack starts at its first page; this call brings the page, the title and the button
    // checks into agreement.
    SetActivePage(AllFoldersPage);
    UpdateButtons();
}

TPaneNav::~TPaneNav()
{
    // The records own their views and tabs; they go before the widgets.
    for (TOxNavTreeRec* rec : FHoists.Records())
        FHoists.Close(rec);
    // The top tree's record is found through its view, as the pane keeps no pointer to the record.
    // Without a view, or with one the list does not know, nothing is deleted.
    const int top = FTopTree ? FTrees.IndexOfTreeView(FTopTree) : -1;
    if (top >= 0)
        FTrees.Delete(top);
}

// Puts a title label above the body. The holder has no parent yet, so the caller must place it in
// a splitter or layout that takes it over. A null body is allowed: the top tree's holder starts
// with its title only and ShowTopTree adds the view later.
QWidget* TPaneNav::MakeTitled(const QString& name, const QString& title, QWidget* body)
{
    auto* holder = new QWidget;
    holder->setObjectName(name);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(title, holder);
    label->setObjectName(name + QStringLiteral("Title"));
    label->setStyleSheet(QStringLiteral("padding: 2px; background: palette(midlight);"));
    layout->addWidget(label);
    if (body)
        layout->addWidget(body, 1);
    return holder;
}

QWidget* TPaneNav::MakeAllFoldersPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* column = new TOxColumnSplitter(Qt::Vertical, page);
    // Saves the associated list's height before the inner splitter is laid out anew; ColumnResized
    // needs it. FBlockSplitter is assigned further down, so the column must not be resized before
    // that.
    column->BeforeResize = [this] { FAssnHeightBefore = FBlockSplitter->sizes().value(1); };
    column->AfterResize = [this](const QList<int>& oldSizes, int oldHeight) {
        if (!Exiting())
            ColumnResized(oldSizes, oldHeight);
    };
    FColumnSplitter = column;
    FColumnSplitter->setObjectName(QStringLiteral("SplitTopTreeHoists"));
    FColumnSplitter->setChildrenCollapsible(false);
    FTopHolder = MakeTitled(QStringLiteral("PnlTopTreeHolder"), QStringLiteral("Top Level View"), nullptr);
    FTopHolder->setMinimumHeight(60);

    FHoistTabs = new TOxHoistTabs;
    // One close button serves all tabs. As a child of the tab bar it shares that bar's
    // coordinates, which the hover and click code rely on.
    FCloseHoist = new QToolButton(FHoistTabs->tabBar());
    FCloseHoist->setObjectName(QStringLiteral("btnCloseHoist"));
    FCloseHoist->setText(QStringLiteral("×"));
    FCloseHoist->setAutoRaise(true);
    FCloseHoist->setFixedSize(14, 14);
    FCloseHoist->hide();
    // Without tracking, the bar would get mouse moves only while a button is held down, and the
    // close button would not appear on hover.
    FHoistTabs->tabBar()->setMouseTracking(true);
    FHoistTabs->tabBar()->installEventFilter(this);
    FHoistTabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    FHoistTabs->installEventFilter(this);
    connect(FHoistTabs, &QTabWidget::currentChanged, this, &TPaneNav::HoistTabChanged);
    connect(FCloseHoist, &QToolButton::clicked, this, &TPaneNav::CloseButtonClicked);
    connect(FHoistTabs->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int index = FHoistTabs->tabBar()->tabAt(pos);
        FHoistTabs->setFocus();
        if (index >= 0 && OnHoistTabContextMenu)
            OnHoistTabContextMenu(index, FHoistTabs->tabBar()->mapToGlobal(pos));
    });

    FAssnList = new TOxAssnListView;
    FAssnList->setObjectName(QStringLiteral("AssnList"));
    FAssnList->setModel(&FAssnModel);
    FAssnList->setHeaderHidden(true);
    FAssnList->setRootIsDecorated(false);
    FAssnList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FAssnList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FAssnList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's entered signal, which sets the hint of the row under the mouse, needs mouse
    // tracking.
    FAssnList->setMouseTracking(true);
    FAssnList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FAssnList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!Exiting() && OnAssnContextMenu)
            OnAssnContextMenu(FAssnList->viewport()->mapToGlobal(pos));
    });
    FAssnList->viewport()->installEventFilter(this);
    connect(FAssnList, &QAbstractItemView::entered, this,
        [this](const QModelIndex& index) { FAssnList->setToolTip(FAssnModel.HintAt(FSource, index.row())); });
    connect(FAssnList, &QAbstractItemView::viewportEntered, this, [this] { FAssnList->setToolTip(QString()); });
    // One handler serves both signals. A double click also reports a single one first, because the
    // view emits clicked before doubleClicked, so the receiver must cope with both calls.
    for (bool doubleClick : { false, true })
        connect(FAssnList, doubleClick ? &QAbstractItemView::doubleClicked : &QAbstractItemView::clicked, this,
            [this, doubleClick](const QModelIndex& index) {
                // The row is checked against the entries before it is used as an index.
                if (!Exiting() && OnAssnActivated && index.row() < FAssnModel.Entries().size())
                    OnAssnActivated(FAssnModel.Entries().at(index.row()), doubleClick);
            });

    FHoistAss = new QSplitter(Qt::Vertical);
    FHoistAss->setObjectName(QStringLiteral("PnlHoistAss"));
    // Both members point to the same widget: FHoistAss is the lower block of the column,
    // FBlockSplitter the splitter that divides it.
    FBlockSplitter = static_cast<QSplitter*>(FHoistAss);
    FBlockSplitter->setChildrenCollapsible(false);
    FHoistsHolder = MakeTitled(QStringLiteral("PnlHoistsHolder"), QStringLiteral("Hoists"), FHoistTabs);
    FAssnHolder = MakeTitled(QStringLiteral("PnlAssnListHolder"), QStringLiteral("Associated Items"), FAssnList);
    // However small the window, each block keeps its whole title and three
    // lines below it: the hoists' hint wrapped in a narrow column, or rows.
    const int titledBlock
        = FHoistsHolder->findChild<QLabel*>()->sizeHint().height() + 3 * fontMetrics().lineSpacing() + 8;
    // For example, a title 20 pixels high and a line spacing of 15 give 20 + 45 + 8 = 73 for each
    // block. ColumnSizes reads these minimums back, so with a handle of 5 the lower block needs at
    // least 73 + 73 + 5 = 151.
    FHoistsHolder->setMinimumHeight(titledBlock);
    FAssnHolder->setMinimumHeight(titledBlock);
    FBlockSplitter->addWidget(FHoistsHolder);
    FBlockSplitter->addWidget(FAssnHolder);
    FColumnSplitter->addWidget(FTopHolder);
    FColumnSplitter->addWidget(FHoistAss);
    FColumnSplitter->setStretchFactor(0, 1);
    FColumnSplitter->setStretchFactor(1, 1);
    FBlockSplitter->setStretchFactor(0, 3);
    FBlockSplitter->setStretchFactor(1, 2);
    layout->addWidget(FColumnSplitter);
    return page;
}

// Makes the view for the top tree and for hoists alike. The handlers capture the model and the
// view, so the model has to live as long as the view does.
TOxNavTreeView* TPaneNav::MakeTreeView(TOxNavTreeModel* model)
{
    auto* view = new TOxNavTreeView(model);
    view->setIndentation(19);
    // The double-click handler below expands nodes itself; with Qt's own expansion left on, a node
    // would be toggled twice.
    view->setExpandsOnDoubleClick(false);
    // A view does not take ownership of its delegate, so the view is made its parent.
    view->setItemDelegate(new TOxNavNodeDelegate(FSource, view));
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
        if (Exiting())
            return;
        const QModelIndex index = view->indexAt(pos);
        // The menu acts on what was clicked: an item becomes current first, and a click on empty
        // space clears the selection so that no earlier item is taken for the target.
        if (index.isValid()) {
            view->scrollTo(index);
            view->setCurrentIndex(index);
        } else {
            view->clearSelection();
        }
        if (OnTreeContextMenu)
            OnTreeContextMenu(view, view->viewport()->mapToGlobal(pos));
    });
    connect(view, &QAbstractItemView::doubleClicked, this, [this, view, model](const QModelIndex& index) {
        if (Exiting())
            return;
        // Nodes of item type 0 open or close on a double click. OnOpenNode is called in either
        // case, and its node may be null.
        TOxNavNode* node = model->NodeOf(index);
        if (node && node->ItemType == 0)
            view->setExpanded(index, !view->isExpanded(index));
        if (OnOpenNode)
            OnOpenNode(view, node);
    });
    return view;
}

// Fills the model before a view shows it, and gives the record its view before the list takes it
// over. Until release() the unique_ptr frees the record if a step throws.
TOxNavTreeRec* TPaneNav::SetTopTree(const TOxRQId& rootItemId)
{
    auto rec = std::make_unique<TOxNavTreeRec>();
    rec->RootItemId = rootItemId;
    rec->TreeModel = std::make_unique<TOxNavTreeModel>();
    rec->TreeModel->SetSource(&FSource);
    rec->Observer = std::make_unique<TOxNavTreeObserver>(&FTrees, &FSource);
    rec->Observer->SetTreeModel(rec->TreeModel.get());
    rec->TreeModel->PopulateNavTree(rootItemId);
    ShowTopTree(rec.get());
    TOxNavTreeRec* added = rec.release();
    FTrees.Add(added);
    return added;
}

TOxNavTreeView* TPaneNav::ShowTopTree(TOxNavTreeRec* rec)
{
    // The former view goes first, so the holder has its title and a single tree. On the first call
    // the pointer is null and delete does nothing.
    delete FTopTree;
    FTopTree = MakeTreeView(rec->TreeModel.get());
    FTopTree->setObjectName(QStringLiteral("TopNavTree"));
    FTopHolder->layout()->addWidget(FTopTree);
    rec->TreeView = FTopTree;
    return FTopTree;
}

TOxNavTreeView* TPaneNav::AddHoist(const TOxRQId& relshipId)
{
    TOxNavTreeRec* rec = FHoists.Hoist(relshipId);
    // A record that already has a view belongs to an item hoisted earlier: its tab is brought to
    // the front and no second one is made.
    if (auto* view = qobject_cast<TOxNavTreeView*>(rec->TreeView.data())) {
        FHoistTabs->setCurrentWidget(qobject_cast<QWidget*>(rec->HoistTabSheet.data()));
        return view;
    }
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("HoistTabSheet"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    TOxNavTreeView* view = MakeTreeView(rec->TreeModel.get());
    layout->addWidget(view);
    rec->TreeView = view;
    rec->HoistTabSheet = sheet;
    // The record keeps these callbacks, so they watch the tab widget through a QPointer and do
    // nothing once it is gone.
    QPointer<TOxHoistTabs> tabs = FHoistTabs;
    rec->IsHoistTabActive = [tabs, sheet] { return tabs && tabs->currentWidget() == sheet; };
    rec->OnHoistTabCaption = [tabs, sheet](const QString& caption, const QString& hint) {
        if (!tabs)
            return;
        // Looked up on each call, because closing or moving a tab changes the index of the others.
        const int index = tabs->indexOf(sheet);
        tabs->setTabText(index, caption);
        tabs->setTabToolTip(index, hint);
    };
    QString shown;
    QString hint;
    const auto relship = FSource.FindRelship(relshipId);
    // A relationship that is not found gives an empty caption, so the tab is still created.
    TOxHoists::TabCaption(relship ? relship->GetCaption() : QString(), shown, hint);
    // The record's sheet must be set by now: adding the first tab already emits currentChanged,
    // and HoistTabChanged then looks for the record of that sheet.
    const int index = FHoistTabs->addTab(sheet, shown);
    FHoistTabs->setTabToolTip(index, hint);
    FHoistTabs->setCurrentIndex(index);
    // Runs for newly made views only, not when an existing tab is brought forward.
    if (OnHoistViewCreated)
        OnHoistViewCreated(view);
    return view;
}

void TPaneNav::CloseHoist(int tabIndex)
{
    if (TOxNavTreeRec* rec = FHoists.RecordOfTab(FHoistTabs->widget(tabIndex)))
        FHoists.Close(rec);
    // After a close another tab may lie under the button, so it stays hidden until the mouse moves
    // over a tab again.
    FCloseHoist->hide();
}

void TPaneNav::HoistTabChanged(int index)
{
    FCloseHoist->hide();
    if (Exiting())
        return;
    // When the last tab goes, the index is -1 and widget() gives null, which is passed on to
    // RecordOfTab.
    FHoists.TabActivated(FHoists.RecordOfTab(FHoistTabs->widget(index)));
}

// Takes a position in the tab bar's coordinates. Off the tabs, or over one without a record, the
// button is left as it is; over a tab where OxHoistCloseButtonPos finds no place for it, the
// button is hidden.
void TPaneNav::HoistTabHover(const QPoint& pos)
{
    QTabBar* bar = FHoistTabs->tabBar();
    const int index = bar->tabAt(pos);
    if (index < 0 || !FHoists.RecordOfTab(FHoistTabs->widget(index)))
        return;
    const bool atTop = FHoistTabs->tabPosition() == QTabWidget::North;
    const auto place = OxHoistCloseButtonPos(bar->tabRect(index), pos, false, atTop, FCloseHoist->width());
    if (!place) {
        FCloseHoist->hide();
        return;
    }
    FCloseHoist->move(*place);
    FCloseHoist->show();
    FCloseHoist->raise();
}

void TPaneNav::CloseButtonClicked()
{
    // The tab to close is the one under the button's top left corner, moved one pixel inwards: a
    // button at (80, 3) tests (81, 4). No tab index is stored that could be out of date.
    const int index = FHoistTabs->tabBar()->tabAt(FCloseHoist->geometry().topLeft() + QPoint(1, 1));
    if (index >= 0)
        CloseHoist(index);
}

bool TPaneNav::eventFilter(QObject* watched, QEvent* event)
{
    // The branches only watch; each event still goes on to the base class. The last test uses
    // FAssnList, so the list must exist before the other watched widgets receive events.
    if (watched == FHoistTabs->tabBar() && event->type() == QEvent::MouseMove && !Exiting())
        HoistTabHover(static_cast<QMouseEvent*>(event)->position().toPoint());
    else if (watched == FHoistTabs && event->type() == QEvent::FocusOut)
        FCloseHoist->hide();
    else if (watched == FAssnList->viewport() && event->type() == QEvent::Leave)
        FAssnList->setToolTip(QString());
    return QWidget::eventFilter(watched, event);
}

// Gathers the heights of both splitters into the form the share rule works on. The page height
// includes the handle: blocks of 300 and 295 with a handle of 5 give 600. value() yields 0 for a
// block that is not there.
TOxLeftColumnSizes TPaneNav::ColumnSizes() const
{
    TOxLeftColumnSizes sizes;
    sizes.SplitterHeight = FColumnSplitter->handleWidth();
    const QList<int> column = FColumnSplitter->sizes();
    const QList<int> block = FBlockSplitter->sizes();
    sizes.HoistAssHeight = column.value(1);
    sizes.PageClientHeight = column.value(0) + column.value(1) + sizes.SplitterHeight;
    sizes.AssnHeight = block.value(1);
    sizes.TopTreeMinHeight = FTopHolder->minimumHeight();
    sizes.HoistsMinHeight = FHoistsHolder->minimumHeight();
    sizes.AssnMinHeight = FAssnHolder->minimumHeight();
    sizes.HoistAssMinHeight = sizes.HoistsMinHeight + sizes.AssnMinHeight + FBlockSplitter->handleWidth();
    return sizes;
}

// Sets the lower block and, within it, the associated list; the top tree and the hoists get what
// remains. With a total of 600, handles of 5, a lower block of 300 and a list of 120, the column
// becomes 295 and 300, and the block 175 and 120.
void TPaneNav::SetBlockHeights(int hoistAssHeight, int assnHeight)
{
    const TOxLeftColumnSizes sizes = ColumnSizes();
    const int handle = FColumnSplitter->handleWidth();
    const int total = std::max(sizes.PageClientHeight, FColumnSplitter->height());
    FColumnSplitter->setSizes({ total - hoistAssHeight - handle, hoistAssHeight });
    FBlockSplitter->setSizes({ hoistAssHeight - assnHeight - FBlockSplitter->handleWidth(), assnHeight });
}

// Runs after the splitters have already spread the change in their own way. It puts the old
// heights back into the sizes, lets the rule turn them into new ones and applies those to both
// splitters.
void TPaneNav::ColumnResized(const QList<int>& oldSizes, int oldHeight)
{
    TOxLeftColumnSizes sizes = ColumnSizes();
    sizes.PageClientHeight = oldHeight;
    sizes.HoistAssHeight = oldSizes.value(1);
    sizes.AssnHeight = FAssnHeightBefore;
    const int newHeight = FColumnSplitter->height();
    // Also when the rule changes nothing: the splitter's own spreading is undone.
    sizes.PageHeightChanged(newHeight);
    const int handle = FColumnSplitter->handleWidth();
    // For instance, at a new height of 500 with handles of 5, a rule result of 250 for the block
    // and 100 for the list gives 245 and 250, then 145 and 100.
    FColumnSplitter->setSizes({ newHeight - sizes.HoistAssHeight - handle, sizes.HoistAssHeight });
    FBlockSplitter->setSizes(
        { sizes.HoistAssHeight - sizes.AssnHeight - FBlockSplitter->handleWidth(), sizes.AssnHeight });
}

TPaneNav::TNavPage TPaneNav::ActivePage() const
{
    return TNavPage(FStack->currentIndex());
}

// A request for a hidden page is ignored. The title and checks are refreshed even when the page
// stays the same, but OnPageChanged is called only for a real change.
void TPaneNav::SetActivePage(TNavPage page)
{
    if (!FPageVisible.at(page))
        return;
    // Compared before the stack is switched; afterwards the two would be equal.
    const bool changed = FStack->currentIndex() != page;
    FStack->setCurrentIndex(page);
    if (auto* title = findChild<QLabel*>(QStringLiteral("lblNavPageTitle")))
        title->setText(PageCaptions[page]);
    for (int i = 0; i < PageCount; ++i) {
        FLargeButtons.at(i)->setChecked(i == page);
        FSmallButtons.at(i)->setChecked(i == page);
    }
    if (changed && !Exiting() && OnPageChanged)
        OnPageChanged(page);
}

void TPaneNav::SetPageVisible(TNavPage page, bool visible)
{
    // All Folders cannot be hidden, so there is a page to switch to when the active one goes.
    if (page == AllFoldersPage || FPageVisible.at(page) == visible)
        return;
    FPageVisible[page] = visible;
    // The button rule counts visible pages only, so it is told the new number before the buttons
    // are laid out again.
    FButtons.SetPageCount(int(std::count(FPageVisible.begin(), FPageVisible.end(), true)));
    if (!visible && ActivePage() == page)
        SetActivePage(AllFoldersPage);
    UpdateButtons();
}

void TPaneNav::UpdateButtons()
{
    // The first visible pages get large buttons, the rest go to the bar.
    int placed = 0;
    // Suppose two large buttons and a hidden Keyword Index: Highlights and Tasks become large and
    // All Folders goes to the bar. The hidden page shows neither button and does not use up a
    // place.
    for (int page = 0; page < PageCount; ++page) {
        const bool visible = FPageVisible.at(page);
        const bool large = visible && placed < FButtons.LargeButtons();
        if (visible)
            ++placed;
        FLargeButtons.at(page)->setVisible(large);
        FSmallButtons.at(page)->setVisible(visible && !large);
    }
}

void TPaneNav::UpdateMenu()
{
    // The two entries are recognised by their object names, which must match those set in the
    // constructor; the other entries are passed over.
    for (QAction* action : FNavPaneMenu->actions()) {
        if (action->objectName() == QLatin1String("miShowMoreButtons"))
            action->setEnabled(FButtons.CanShowMore());
        else if (action->objectName() == QLatin1String("miShowFewerButtons"))
            action->setEnabled(FButtons.CanShowFewer());
    }
}

// Applies a stored layout in which fields may be missing. A missing width, visibility or button
// setting leaves the pane as it is.
void TPaneNav::ReadLayout(const TOxNavPaneLayout& layout)
{
    if (layout.NavPaneWidth) {
        if (OnRestoreWidth)
            OnRestoreWidth(*layout.NavPaneWidth);
        else
            resize(*layout.NavPaneWidth, height());
    }
    if (layout.NavPaneVisible)
        setVisible(*layout.NavPaneVisible);
    if (layout.ToolsInBar) {
        FButtons.SetToolsInBar(*layout.ToolsInBar);
        UpdateButtons();
    }
    // The header button stays up when nothing was stored.
    if (SetHeaderVisible)
        SetHeaderVisible(layout.HeaderPaneVisible.value_or(false));
    const TOxLeftColumnSizes sizes = ColumnSizes();
    // A missing height is taken from the present sizes, and one that is too small is raised: a
    // stored 50 with a minimum of 151 becomes 151. The splitters are set only when at least one of
    // the two heights was stored.
    const int hoistAss = std::max(layout.HoistAssHeight.value_or(sizes.HoistAssHeight), sizes.HoistAssMinHeight);
    const int assn = std::max(layout.AssnHeight.value_or(sizes.AssnHeight), sizes.AssnMinHeight);
    if (layout.HoistAssHeight || layout.AssnHeight)
        SetBlockHeights(hoistAss, assn);
}

void TPaneNav::WriteLayout(TOxNavPaneLayout& layout) const
{
    const TOxLeftColumnSizes sizes = ColumnSizes();
    // Hidden or dragged shut, the pane keeps the width it was last shown at.
    if (!isHidden() && width() > 0)
        layout.NavPaneWidth = width();
    // isHidden() tells whether the pane itself was hidden. isVisible() would also be false while
    // only its window is not shown, and the pane would then be stored as hidden.
    layout.NavPaneVisible = !isHidden();
    layout.ToolsInBar = FButtons.ToolsInBar();
    layout.HeaderPaneVisible = IsHeaderVisible ? IsHeaderVisible() : false;
    layout.HoistAssHeight = sizes.HoistAssHeight;
    layout.AssnHeight = sizes.AssnHeight;
}
#include "moc_OxPaneNav.cpp"
