/*
 * Lets the main handler reach the main window's widgets: it reads what is selected, drives the
 * navigation trees and hoist tabs, and opens the two list panes. Control also runs the other way:
 * OxWireNavTreeView puts an event filter on a tree and hooks its model, so that keys, clicks,
 * expansions and collapses arrive at the handler as tree events. Trees pass as plain QObjects and
 * are cast on entry, so a wrong or null view leaves a call without effect. Window panes and the
 * data module are looked up at the time of the call.
 */
#include "OxUMainCmdHViews.h"

#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormLockedItems.h"
#include "OxFormMain.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxPaneTrash.h"
#include "OxUCvItem.h"
#include "OxUMiscWidgets.h"
#include "OxUNavTreeDragDrop.h"
#include "OxUNavTreeView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>

namespace {

TOxNavTreeView* TreeView(QObject* view)
{
    return qobject_cast<TOxNavTreeView*>(view);
}

// Also null when the tree has no model or one of another class.
TOxNavTreeModel* TreeModel(QObject* view)
{
    auto* tree = TreeView(view);
    return tree ? qobject_cast<TOxNavTreeModel*>(tree->model()) : nullptr;
}

// An invalid index stands for a null node, a foreign view or an unsuitable model, so callers can
// test the index alone.
QModelIndex IndexOf(QObject* view, TOxNavNode* node)
{
    TOxNavTreeModel* model = TreeModel(view);
    return model && node ? model->IndexOf(node) : QModelIndex();
}

// The page control (0 main, 1 auxiliary) that holds the widget, -1 none.
int PageControlOf(TPanePageCtrls* pane, QWidget* widget)
{
    if (!pane || !widget)
        return -1;
    if (pane->PgCtlMain() && pane->PgCtlMain()->isAncestorOf(widget))
        return 0;
    if (pane->PgCtlAux() && pane->PgCtlAux()->isAncestorOf(widget))
        return 1;
    return -1;
}

// The association grid's hidden columns of the association and its direction.
constexpr int AssnGridRQIdColumn = 9;
constexpr int AssnGridOutgoingColumn = 10;

// Turns the view's gestures into the handler's tree events.
class TNavTreeEvents : public QObject {
public:
    // The view is the filter's QObject parent and deletes it along with itself.
    TNavTreeEvents(TOxMainCmdH& handler, TOxNavTreeView* view)
        : QObject(view)
        , FHandler(&handler)
        , FView(view)
    {
    }

protected:
    // A true result swallows the event, false passes it on to the view. Keys come from the view
    // itself and mouse events from its viewport, so the branches check the sender as well as the
    // type.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While the data module is exiting, events go straight to the view and the handler isn't
        // called.
        if (!FHandler || !FView || (DM1() && DM1()->IsExiting()))
            return false;
        if (watched == FView && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The Enter that ends a rename passes from the editor to the tree
            // before the editor has handed over its text: the item opens once
            // the rename is done, with its new name.
            if (!FView->hasFocus()) {
                // The values are copied because the event no longer exists when the queued call
                // runs.
                const int pressed = key->key();
                const Qt::KeyboardModifiers modifiers = key->modifiers();
                QPointer<TOxMainCmdH> handler = FHandler;
                QPointer<TOxNavTreeView> view = FView;
                QMetaObject::invokeMethod(
                    FView,
                    [handler, view, pressed, modifiers] {
                        if (handler && view)
                            handler->NavTreeKeyPress(view, pressed, modifiers);
                    },
                    Qt::QueuedConnection);
                // The queued call's result comes too late to matter here, so the key goes on to
                // the tree.
                return false;
            }
            // With the focus on the tree itself, the handler's answer decides whether the tree
            // still sees the key.
            return FHandler->NavTreeKeyPress(FView, key->key(), key->modifiers());
        }
        if (watched == FView->viewport() && event->type() == QEvent::MouseMove) {
            auto* model = qobject_cast<TOxNavTreeModel*>(FView->model());
            const QModelIndex index = FView->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Over blank space the handler gets a null node, so it hears of the pointer leaving a
            // row as well as entering one.
            FHandler->NavTreeMouseMove(FView, model && index.isValid() ? model->NodeOf(index) : nullptr);
            return false;
        }
        if (watched == FView->viewport() && event->type() == QEvent::Leave) {
            FHandler->NavTreeExit(FView);
            return false;
        }
        if (watched == FView->viewport()
            && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            auto* model = qobject_cast<TOxNavTreeModel*>(FView->model());
            const QModelIndex index = FView->indexAt(mouse->position().toPoint());
            // A click on blank space is still reported, with a null node.
            TOxNavNode* node = model && index.isValid() ? model->NodeOf(index) : nullptr;
            if (event->type() == QEvent::MouseButtonDblClick) {
                // Opening is the double click's whole effect: no expansion.
                FHandler->NavTreeDblClick(FView, node, mouse->modifiers());
                return true;
            }
            // The modifiers are taken now, since the keys may be up again when the queued call
            // runs.
            const Qt::KeyboardModifiers modifiers = mouse->modifiers();
            QPointer<TOxNavTreeView> view = FView;
            // After the view has selected the node.
            QMetaObject::invokeMethod(
                this,
                [this, view, node, modifiers] {
                    if (view && FHandler)
                        FHandler->NavTreeClick(view, node, modifiers);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<TOxMainCmdH> FHandler;
    QPointer<TOxNavTreeView> FView;
};

} // namespace

// The view must already have its TOxNavTreeModel; otherwise nothing is wired, and a later call can
// still do it. A view that is already wired is left alone, because a second filter would report
// its keys and clicks twice.
void OxWireNavTreeView(TOxMainCmdH& handler, TOxNavTreeView* view)
{
    auto* model = view ? qobject_cast<TOxNavTreeModel*>(view->model()) : nullptr;
    if (!model || view->property("mainCmdHWired").toBool())
        return;
    // The mark sits on the view, so a newly created tree starts without it.
    view->setProperty("mainCmdHWired", true);
    // Without tracking, Qt sends mouse moves only while a button is held, and the filter would
    // miss plain hovering.
    view->viewport()->setMouseTracking(true);
    auto* events = new TNavTreeEvents(handler, view);
    view->installEventFilter(events);
    view->viewport()->installEventFilter(events);
    QPointer<TOxMainCmdH> main = &handler;
    QPointer<TOxNavTreeView> tree = view;
    // The model gets the handler's own answer, or false once the handler is gone.
    model->OnFetchChildren = [main, tree](TOxNavNode* node) { return main && main->NavTreeExpanding(tree, node); };
    QObject::connect(view, &QTreeView::collapsed, view, [main, tree, model](const QModelIndex& index) {
        if (main && tree)
            main->NavTreeCollapsing(tree, model->NodeOf(index));
    });
    // A folder the view marked expanded while it had no children never asks
    // for the children it gets later: fetch them once it has some.
    // Changes come as ranges of rows (a folder's decorations): each row counts.
    QObject::connect(model, &QAbstractItemModel::dataChanged, view,
        [tree, model](const QModelIndex& first, const QModelIndex& last) {
            if (!tree || !first.isValid())
                return;
            // A change over rows 2 to 4 checks rows 2, 3 and 4; looking at the first alone would
            // leave 3 and 4 unfetched.
            for (int row = first.row(); row <= last.row(); ++row) {
                const QModelIndex index = first.siblingAtRow(row);
                // Rows that are collapsed, or have nothing more to fetch, are passed over.
                if (!index.isValid() || !model->canFetchMore(index) || !tree->isExpanded(index))
                    continue;
                // Queued so that the fetch doesn't change the model in the middle of its own
                // change signal.
                QMetaObject::invokeMethod(
                    tree,
                    [tree, model, at = QPersistentModelIndex(index)] {
                        // By now the row may have moved, gone or been collapsed. The persistent
                        // index follows a move and turns invalid on removal; the collapse has to
                        // be tested again.
                        if (tree && at.isValid() && tree->isExpanded(at))
                            model->fetchMore(at);
                    },
                    Qt::QueuedConnection);
            }
        });
    OxWireNavTreeDragDrop(handler, view);
}

TOxMainCmdHViews::TOxMainCmdHViews(TFormMain* window)
    : FWindow(window)
{
}

// Fills the record from the first known view met on the way up from the target, and returns true
// even if nothing is selected there. The tree, list and association branches append ids without
// clearing first, so the caller must pass an empty record.
bool TOxMainCmdHViews::GetViewSelection(QObject* target, TOxViewSelection& selection)
{
    auto* widget = qobject_cast<QWidget*>(target);
    if (!FWindow || !widget)
        return false;
    // The widget or the view that holds it.
    for (QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* tree = qobject_cast<TOxNavTreeView*>(at)) {
            TDM1* dm = DM1();
            // A tree the data module doesn't list ends the search; the climb doesn't go on to the
            // tab or page around it.
            if (!dm || dm->NavTreeList().IndexOfTreeView(tree) < 0)
                return false;
            selection.Kind = svNavTree;
            selection.View = tree;
            for (TOxNavNode* node : SelectedNavNodes(tree))
                selection.RelshipIds << node->RelshipId;
            return true;
        }
        if (auto* list = qobject_cast<TFormCvItemList*>(at)) {
            selection.Kind = svItemList;
            selection.View = list;
            TOxRQIdList ids;
            list->GetSelectedRelshipRQIds(ids);
            for (int i = 0; i < ids.GetCount(); ++i)
                selection.RelshipIds << *ids.GetItem(i);
            TOxRQId item;
            // The focused row is read apart from the selected ones, as the two can differ; its
            // item id isn't passed on.
            list->GetFocusedRQIds(selection.FocusedRelshipId, item);
            return true;
        }
        if (TPaneNav* nav = FWindow->PaneNav(); nav && at == nav->AssnList()) {
            selection.Kind = svAssnList;
            selection.View = at;
            const auto rows = nav->AssnList()->selectionModel() ? nav->AssnList()->selectionModel()->selectedRows()
                                                                : QModelIndexList();
            for (const QModelIndex& row : rows)
                if (row.row() < nav->AssnModel().Entries().size()) {
                    // AssnIds and AssnOutgoing grow in step, here and in the grid branch: entry i
                    // of one belongs to entry i of the other.
                    const TOxAssnListEntry& entry = nav->AssnModel().Entries().at(row.row());
                    selection.AssnIds << entry.AssnRQId;
                    selection.AssnOutgoing << entry.IsFromEnd;
                }
            return true;
        }
        if (TPanePageCtrls* pages = FWindow->PanePageCtrls(); pages && at == pages->DetAssnGrid()) {
            selection.Kind = svAssnGrid;
            selection.View = at;
            QTreeView* grid = pages->DetAssnGrid();
            const auto rows = grid->selectionModel() ? grid->selectionModel()->selectedRows() : QModelIndexList();
            for (const QModelIndex& row : rows) {
                // The id is read as text from the hidden column. A row that gives the null id is
                // skipped before either list grows, which keeps the two aligned.
                const TOxRQId assnId = StrToRQId(row.siblingAtColumn(AssnGridRQIdColumn).data().toString());
                if (assnId == NullRQId)
                    continue;
                selection.AssnIds << assnId;
                selection.AssnOutgoing << row.siblingAtColumn(AssnGridOutgoingColumn).data(Qt::UserRole).toBool();
            }
            // True even when no row is selected, as long as the grid has a current cell.
            selection.HasFocusedRow = grid->currentIndex().isValid();
            return true;
        }
        if (auto* locked = qobject_cast<TFormLockedItems*>(at)) {
            selection.Kind = svLockedItems;
            selection.View = locked;
            selection.RelshipIds = locked->GetSelectedRelshipRQIds();
            return true;
        }
        if (TPaneNav* nav = FWindow->PaneNav(); nav && at == nav->HoistTabs()) {
            selection.Kind = svHoistTabs;
            selection.View = at;
            const QList<TOxNavTreeRec*> tabs = HoistTabs();
            // With no active tab the index is -1, for which QList::value returns null, and
            // PageItemId stays as it was.
            if (TOxNavTreeRec* rec = tabs.value(ActiveHoistTab()))
                selection.PageItemId = rec->RootItemId;
            return true;
        }
    }
    // Reached when no ancestor was a known view: the page control around the widget then names the
    // selection, and a widget in neither control has none.
    const int control = PageControlOf(FWindow->PanePageCtrls(), widget);
    if (control < 0)
        return false;
    selection.Kind = svPageArea;
    selection.View = widget;
    selection.PageControl = control;
    // The number 0 or 1 from PageControlOf is also the position in the info list.
    selection.PageItemId = FWindow->PanePageCtrls()->PageControlInfoList().GetItem(control).GetActiveItemRQId();
    return true;
}

// Climbs to the nearest widget that is docked in a tab or is a TFormOxBase, stopping before the
// main window. The pane that holds the page controls is not accepted as a form of its own; without
// a match FindParentForm decides.
QObject* TOxMainCmdHViews::FormOf(QObject* control)
{
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget)
        return nullptr;
    // A form docked in a page is the form, not the main window.
    TPanePageCtrls* pages = FWindow ? FWindow->PanePageCtrls() : nullptr;
    for (QWidget* at = widget; at && at != FWindow; at = at->parentWidget()) {
        // The lookup needs these outputs, but just its yes or no is used here.
        int control = -1;
        int tab = -1;
        if ((pages && pages->PageControlInfoList().FindTabByForm(at, control, tab))
            || (qobject_cast<TFormOxBase*>(at) && !qobject_cast<TPanePageCtrls*>(at)))
            return at;
    }
    return FindParentForm(widget);
}

// Item 0 is the main page control; the auxiliary one isn't consulted.
QObject* TOxMainCmdHViews::ActivePageForm()
{
    return FWindow && FWindow->PanePageCtrls()
        ? FWindow->PanePageCtrls()->PageControlInfoList().GetItem(0).GetActiveForm()
        : nullptr;
}

QList<TOxNavNode*> TOxMainCmdHViews::SelectedNavNodes(QObject* view)
{
    QList<TOxNavNode*> nodes;
    auto* tree = TreeView(view);
    TOxNavTreeModel* model = TreeModel(view);
    if (!tree || !model || !tree->selectionModel())
        return nodes;
    // Rows without a node are left out, and so is the model's root.
    for (const QModelIndex& index : tree->selectionModel()->selectedRows())
        if (TOxNavNode* node = model->NodeOf(index); node && node != model->Root())
            nodes << node;
    return nodes;
}

// A node the model can't find leaves the selection as it is.
void TOxMainCmdHViews::SelectNavNode(QObject* view, TOxNavNode* node, bool focus)
{
    auto* tree = TreeView(view);
    const QModelIndex index = IndexOf(view, node);
    if (!tree || !index.isValid())
        return;
    // Opens the branch from the parent upwards before the row is made current. For a node on the
    // third level, two ancestors are expanded.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        tree->expand(parent);
    // Replaces a multiple selection with this one whole row.
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(index);
    if (focus && tree->isVisible() && tree->isEnabled())
        tree->setFocus();
}

void TOxMainCmdHViews::ClearNavSelection(QObject* view)
{
    if (auto* tree = TreeView(view); tree && tree->selectionModel()) {
        tree->selectionModel()->clearSelection();
        // Clearing the selection leaves the current index in place, so it is reset too; NoUpdate
        // keeps this step from touching the selection.
        tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

bool TOxMainCmdHViews::IsNavNodeExpanded(QObject* view, TOxNavNode* node)
{
    auto* tree = TreeView(view);
    const QModelIndex index = IndexOf(view, node);
    return tree && index.isValid() && tree->isExpanded(index);
}

void TOxMainCmdHViews::ExpandNavNode(QObject* view, TOxNavNode* node)
{
    auto* tree = TreeView(view);
    const QModelIndex index = IndexOf(view, node);
    if (!tree || !index.isValid())
        return;
    // Missing children are asked for before the node opens. A valid index already proves that the
    // model exists, so it isn't tested for null.
    if (TOxNavTreeModel* model = TreeModel(view); model->canFetchMore(index))
        model->fetchMore(index);
    tree->expand(index);
}

void TOxMainCmdHViews::CollapseNavNode(QObject* view, TOxNavNode* node)
{
    auto* tree = TreeView(view);
    const QModelIndex index = IndexOf(view, node);
    if (tree && index.isValid())
        tree->collapse(index);
}

TOxNavNode* TOxMainCmdHViews::TopNavNode(QObject* view)
{
    auto* tree = TreeView(view);
    TOxNavTreeModel* model = TreeModel(view);
    if (!tree || !model)
        return nullptr;
    // Point (1, 1) of the viewport lies in the row drawn at the top edge, so the result follows
    // the scroll position. An empty view gives null.
    const QModelIndex index = tree->indexAt(QPoint(1, 1));
    return index.isValid() ? model->NodeOf(index) : nullptr;
}

void TOxMainCmdHViews::ScrollNavNodeToTop(QObject* view, TOxNavNode* node)
{
    auto* tree = TreeView(view);
    const QModelIndex index = IndexOf(view, node);
    if (tree && index.isValid())
        tree->scrollTo(index, QAbstractItemView::PositionAtTop);
}

void TOxMainCmdHViews::EditNavNode(QObject* view, TOxNavNode* node)
{
    auto* tree = TreeView(view);
    const QModelIndex index = IndexOf(view, node);
    // The editor takes the focus from the tree, which is how the event filter recognises the Enter
    // that ends a rename.
    if (tree && index.isValid())
        tree->edit(index);
}

void TOxMainCmdHViews::ShowAllFoldersPage()
{
    if (FWindow && FWindow->PaneNav())
        FWindow->PaneNav()->SetActivePage(TPaneNav::AllFoldersPage);
}

// The result is also null when the pane returns a view that the data module doesn't list.
TOxNavTreeRec* TOxMainCmdHViews::AddHoist(const TOxRQId& relshipId)
{
    if (!FWindow || !FWindow->PaneNav())
        return nullptr;
    TOxNavTreeView* view = FWindow->PaneNav()->AddHoist(relshipId);
    TDM1* dm = DM1();
    const int index = dm && view ? dm->NavTreeList().IndexOfTreeView(view) : -1;
    return index >= 0 ? dm->NavTreeList().GetItem(index) : nullptr;
}

// Holds one entry per tab in tab order, so an index from ActiveHoistTab fits this list directly.
QList<TOxNavTreeRec*> TOxMainCmdHViews::HoistTabs()
{
    QList<TOxNavTreeRec*> tabs;
    if (!FWindow || !FWindow->PaneNav())
        return tabs;
    TPaneNav* nav = FWindow->PaneNav();
    for (int i = 0; i < nav->HoistTabs()->count(); ++i)
        tabs << nav->Hoists().RecordOfTab(nav->HoistTabs()->widget(i));
    return tabs;
}

// A missing window or pane gives -1, the value QTabWidget itself uses for no current tab.
int TOxMainCmdHViews::ActiveHoistTab()
{
    return FWindow && FWindow->PaneNav() ? FWindow->PaneNav()->HoistTabs()->currentIndex() : -1;
}

void TOxMainCmdHViews::SetActiveHoistTab(int index)
{
    if (FWindow && FWindow->PaneNav())
        FWindow->PaneNav()->HoistTabs()->setCurrentIndex(index);
}

void TOxMainCmdHViews::CloseHoistTab(int index)
{
    if (FWindow && FWindow->PaneNav())
        FWindow->PaneNav()->CloseHoist(index);
}

void TOxMainCmdHViews::ShowHoists(bool show)
{
    // Without hoists the area collapses to its title and its hint, which
    // tells how to add one: it is never hidden.
    if (TDM1* dm = DM1(); dm && dm->OnShowHoists)
        dm->OnShowHoists(nullptr, nullptr, show, false);
}

// Pane 0 is the trash, pane 1 the locked items. The pane is made or reused, its tab is moved to
// the wanted page control and activated, and pending content is loaded last. False means a bad
// pane number, a missing window, pane or handler, or a form that sits in no tab.
bool TOxMainCmdHViews::ShowListPane(int pane, const TOxRQId& relshipId, const TOxRQId& itemId, TOxOpenLocation location)
{
    TPanePageCtrls* pages = FWindow ? FWindow->PanePageCtrls() : nullptr;
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    // The handler is required for pane 1 alone, because it keeps the pointer to the locked-items
    // form between calls.
    if (!pages || pane < 0 || pane > 1 || (pane == 1 && !handler))
        return false;
    TOxPageControlInfoList& info = pages->PageControlInfoList();
    // A location other than the auxiliary one means the main page control.
    const int wanted = location == olocAuxPgCtl ? 1 : 0;
    QWidget* form = nullptr;
    if (pane == 0) {
        TOxNavNode node;
        node.RelshipId = relshipId;
        node.ItemId = itemId;
        node.ItemType = OxItemTypeFolder;
        node.Caption = QStringLiteral("Deleted Items");
        FWindow->ShowTrash(node);
        form = FWindow->TrashPane();
    } else {
        auto* locked = qobject_cast<TFormLockedItems*>(handler->LockedItemsPane.data());
        // A form is built just when the handler holds none; otherwise the same pane is used again.
        if (!locked) {
            locked = TFormOxBase::Create<TFormLockedItems>();
            locked->OnContextPopup = [window = FWindow](const QPoint& pos) {
                if (window)
                    window->PopupMenu(QStringLiteral("LockedItemsGridPopup"), pos);
            };
            handler->LockedItemsPane = locked;
            locked->Initialize();
            info.GetItem(wanted).DockFormInNewTab(locked, relshipId, true, true, itemId);
        }
        // Runs for a reused pane too, since the caller may now ask for another repository.
        locked->SetReposId(relshipId.ReposId);
        form = locked;
    }
    int control = -1;
    int tab = -1;
    // A new locked-items form was docked in the wanted control, but a reused one may sit in the
    // other.
    if (!form || !info.FindTabByForm(form, control, tab))
        return false;
    // Say the form is tab 3 of control 0 and control 1 is wanted. After MoveTab the values 0 and 3
    // no longer describe it, so the lookup is repeated before both are used below.
    if (control != wanted) {
        info.MoveTab(control, wanted, -1, tab);
        info.FindTabByForm(form, control, tab);
    }
    TOxPageControlInfo& holder = info.GetItem(control);
    // The page is found through its sheet, so the position in Tabs needn't equal the page's index.
    holder.PageControl->SetActivePageIndex(holder.PageControl->IndexOfPage(holder.Tabs[tab]->Sheet));
    // The split view is shown as well, so that a page in the auxiliary control can be seen.
    if (wanted == 1 && DM1())
        DM1()->SetSplitViewVisible(true);
    // Pending reloads wait until the page is active. The locked items also require a visible form;
    // the trash reloads without that test.
    if (auto* trash = qobject_cast<TPaneTrash*>(form); trash && trash->IsReloadPending())
        trash->Reload();
    if (auto* locked = qobject_cast<TFormLockedItems*>(form);
        locked && locked->IsReloadPending() && locked->isVisible())
        locked->LoadLockedItems();
    // A hidden form gets no focus, yet the result is still true because its tab was activated.
    if (form->isVisible())
        form->setFocus();
    return true;
}
