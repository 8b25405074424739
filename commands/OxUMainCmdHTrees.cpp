/*
 * Keeps the navigation trees in step with the data: it saves and restores hoists, refills trees
 * while keeping their layout, reveals items, and answers mouse, keyboard and expand events. The
 * data module's tree list ties this together, with the top tree at index 0 and the hoists after
 * it. Places are remembered as relationship ids, and EnsureNavNodePath turns a path of ids back
 * into a node. Both lookups by id gather such paths and hand them to ShowPathInTopTree, while
 * click, double-click and Enter end in OpenNavNode.
 */
#include "OxDataModule.h"
#include "OxItemListModel.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"

namespace {

const QString KeyHoistedRelshipRQIds = QStringLiteral("HoistedRelshipRQIds");
const QString KeyActiveHoistRelshipId = QStringLiteral("ActiveHoistRelshipId");

// The expanded nodes below a node, as places.
struct TExpandedNode {
    // An id is kept instead of a node pointer because it can still be looked up once
    // PopulateNavTree has refilled the tree.
    TOxRQId RelshipId;
    QList<TExpandedNode> Children;
};

// Recurses only through nodes that are both loaded and expanded. If A is collapsed while its child
// B is still expanded, neither is recorded, so B's state does not survive a refresh.
QList<TExpandedNode> ExpandedBelow(IOxCmdHViews& views, QObject* view, TOxNavNode* parent)
{
    QList<TExpandedNode> expanded;
    for (TOxNavNode* child : parent->Children)
        if (child->ChildrenLoaded && views.IsNavNodeExpanded(view, child))
            expanded.append({ child->RelshipId, ExpandedBelow(views, view, child) });
    return expanded;
}

// Turns a failed lookup into null, so that RefreshNavTree can skip one bad place and go on with
// the others.
std::shared_ptr<IOxCvRelationship> FindRelshipQuietly(const TOxRQId& relshipId)
{
    try {
        return FindRelship(relshipId);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A lookup that throws counts the same as a missing item, which for a hoisted root means that
// RefreshNavTree removes the hoist.
std::shared_ptr<IOxCvItem> FindItemQuietly(const TOxRQId& itemId)
{
    try {
        return FindItem(itemId);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Tests the starting end of each step. In root > Deleted Items > X the second step starts at that
// folder, so the path is rejected, while a path that stops at the folder itself passes. A step the
// source cannot find does not count against the path.
bool LeadsIntoDeletedItems(TOxNavTreeSource& source, const QList<TOxRQId>& path)
{
    for (const TOxRQId& step : path)
        if (auto relship = source.FindRelship(step);
            relship && relship->GetFromItemRQId().EntityId == OxDeletedItemsFolderId)
            return true;
    return false;
}

} // namespace

// Null while the list holds no tree, so callers must check the result.
TOxNavTreeRec* TOxMainCmdH::TopTree() const
{
    TDM1* dm = DM1();
    return dm && dm->NavTreeList().Count() > 0 ? dm->NavTreeList().GetItem(0) : nullptr;
}

// Puts a semicolon after each root id, so hoists A and B become "A;B;". The active one is stored
// by id because an id still finds its tab when another hoist is not restored and the positions
// shift.
void TOxMainCmdH::SaveHoists()
{
    if (!FViews)
        return;
    QString text;
    const QList<TOxNavTreeRec*> tabs = FViews->HoistTabs();
    const int active = FViews->ActiveHoistTab();
    for (int i = 0; i < tabs.size(); ++i) {
        // Skipped entries still advance i, which keeps it comparable with the index from
        // ActiveHoistTab.
        if (!tabs.at(i))
            continue;
        const QString id = RQIdToStr(tabs.at(i)->RootRelshipId);
        text += id + QLatin1Char(';');
        if (i == active)
            Settings.SetValue(KeyActiveHoistRelshipId, id);
    }
    Settings.SetValue(KeyHoistedRelshipRQIds, text);
}

// Opens the hoists, then picks the active tab, then fills that tab's tree. The order matters, as
// each stage works on the tabs left by the one before.
void TOxMainCmdH::LoadHoists()
{
    if (!FViews)
        return;
    try {
        const QStringList ids = SettingValue(KeyHoistedRelshipRQIds).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // This inner handler ends the loop at the first failure, yet hoists opened before it stay
        // and still get their active tab and content below.
        try {
            for (const QString& text : ids) {
                const TOxRQId relshipId = StrToRQId(text.trimmed());
                // A hoist whose place is gone is dropped without a word.
                if (relshipId != NullRQId && FindRelship(relshipId))
                    HoistRelship(relshipId);
            }
        } catch (const std::exception& error) {
            DebugLog(QStringLiteral("Hoists not restored: ") + QString::fromUtf8(error.what()), 2);
        }
        const QList<TOxNavTreeRec*> tabs = FViews->HoistTabs();
        if (tabs.isEmpty()) {
            FViews->ShowHoists(false);
            return;
        }
        const QString active = SettingValue(KeyActiveHoistRelshipId);
        if (!active.isEmpty())
            for (int i = 0; i < tabs.size(); ++i)
                if (tabs.at(i) && RQIdToStr(tabs.at(i)->RootRelshipId) == active)
                    FViews->SetActiveHoistTab(i);
        // An active index outside the list yields null here and is ignored. Just this one tree is
        // filled, so clearing NeedsRebuild applies to it alone.
        if (TOxNavTreeRec* rec = tabs.value(FViews->ActiveHoistTab()); rec && rec->TreeModel) {
            if (FindItem(rec->RootItemId))
                rec->TreeModel->PopulateNavTree(rec->RootItemId);
            else
                rec->TreeModel->ClearNodes();
            rec->NeedsRebuild = false;
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TOxMainCmdH::CloseHoistTab(QObject* tabSheet)
{
    TDM1* dm = DM1();
    const int index = dm && tabSheet ? dm->NavTreeList().IndexOfHoistTab(tabSheet) : -1;
    // Index 0 is the top tree and -1 means no match; neither may be removed here.
    if (index > 0)
        RemoveHoist(index);
}

void TOxMainCmdH::RefreshNavTrees()
{
    TDM1* dm = DM1();
    if (!dm || !FViews)
        return;
    // Runs backwards because RefreshNavTree may remove a hoist. Removing index 2 of four trees
    // moves index 3 down, but that one has already been handled.
    for (int i = dm->NavTreeList().Count() - 1; i >= 0; --i)
        RefreshNavTree(i);
}

// Notes the layout as ids, refills the tree, then expands and scrolls it back. DM1() and FViews
// must be set, which RefreshNavTrees checks before calling.
void TOxMainCmdH::RefreshNavTree(int index)
{
    TOxNavTreeRec* rec = DM1()->NavTreeList().GetItem(index);
    if (!rec || !rec->TreeModel)
        return;
    if (!FindItemQuietly(rec->RootItemId)) {
        // A hoist without its root item is closed, whereas the top tree stays as it is.
        if (index > 0)
            RemoveHoist(index);
        return;
    }
    TOxNavTreeModel& model = *rec->TreeModel;
    QObject* view = rec->TreeView.data();
    // The scroll position as the places from the outermost ancestor of the
    // top node down to it.
    QList<TOxRQId> topPath;
    for (TOxNavNode* node = view ? FViews->TopNavNode(view) : nullptr; node && node != model.Root();
         node = node->Parent)
        topPath.prepend(node->RelshipId);
    // Has to be read before PopulateNavTree replaces the nodes it describes.
    const QList<TExpandedNode> expanded = view ? ExpandedBelow(*FViews, view, model.Root()) : QList<TExpandedNode>();

    model.PopulateNavTree(rec->RootItemId);
    // A std::function, because the lambda calls itself. For a saved A with child B it asks for
    // path A, expands that node, then asks for path A, B. An entry whose place is gone is skipped
    // together with everything below it.
    std::function<void(const QList<TExpandedNode>&, QList<TOxRQId>)> restore
        = [&](const QList<TExpandedNode>& nodes, QList<TOxRQId> path) {
              for (const TExpandedNode& entry : nodes) {
                  auto relship = FindRelshipQuietly(entry.RelshipId);
                  if (!relship)
                      continue;
                  QList<TOxRQId> here = path;
                  here << entry.RelshipId;
                  TOxNavNode* node = model.EnsureNavNodePath(here, true);
                  if (!node)
                      continue;
                  if (node->HasChildren && view && !FViews->IsNavNodeExpanded(view, node))
                      FViews->ExpandNavNode(view, node);
                  restore(entry.Children, here);
              }
          };
    restore(expanded, {});
    try {
        // The tree scrolls back only if each step of the old path still exists. If the path was A,
        // B, C and B has been deleted, the position is left alone.
        bool complete = !topPath.isEmpty();
        for (const TOxRQId& step : topPath)
            complete = complete && FindRelshipQuietly(step) != nullptr;
        if (complete && view)
            if (TOxNavNode* top = model.EnsureNavNodePath(topPath, true))
                FViews->ScrollNavNodeToTop(view, top);
    } catch (const std::exception&) {
        // The tree keeps the position the fill gave it.
    }
    if (view)
        FViews->ClearNavSelection(view);
}

// The selection is cleared up front, so it is gone even when no path can be shown. Paths through
// deleted items are dropped; if several remain the handler chooses, and without a handler the
// first is taken. An answer out of range, such as -1, cancels.
TOxNavNode* TOxMainCmdH::ShowPathInTopTree(const QList<QList<TOxRQId>>& paths, const TOxRQId& itemId)
{
    TOxNavTreeRec* top = TopTree();
    if (!top || !top->TreeModel || !FViews)
        return nullptr;
    FViews->ClearNavSelection(top->TreeView);
    QList<QList<TOxRQId>> kept;
    for (const QList<TOxRQId>& path : paths)
        if (!LeadsIntoDeletedItems(DM1()->NavTreeSource(), path))
            kept << path;
    if (kept.isEmpty())
        return nullptr;
    int chosen = 0;
    if (kept.size() > 1 && OnSelectItemPath) {
        chosen = OnSelectItemPath(itemId, kept);
        if (chosen < 0 || chosen >= kept.size())
            return nullptr;
    }
    if (kept.at(chosen).isEmpty())
        return nullptr;
    // Comes after the checks, so that a cancelled choice does not switch the page.
    FViews->ShowAllFoldersPage();
    TOxNavNode* node = top->TreeModel->EnsureNavNodePath(kept.at(chosen), true);
    if (node)
        FViews->SelectNavNode(top->TreeView, node, true);
    return node;
}

TOxNavNode* TOxMainCmdH::ShowItemInNavTree(const TOxRQId& itemId)
{
    if (!FindItem(itemId))
        RaiseItemNotFound(itemId);
    TOxNavTreeRec* top = TopTree();
    if (!top)
        return nullptr;
    return ShowPathInTopTree(DM1()->NavTreeSource().RelshipPathsToItem(top->RootItemId, itemId), itemId);
}

// Looks up paths to the target item and keeps those whose last step is this relationship, because
// the item may also sit in other places. Several can remain when the parent itself is reachable in
// more than one way.
TOxNavNode* TOxMainCmdH::ShowRelshipInNavTree(const TOxRQId& relshipId)
{
    auto relship = FindRelship(relshipId);
    if (!relship)
        RaiseRelshipNotFound(relshipId);
    TOxNavTreeRec* top = TopTree();
    if (!top)
        return nullptr;
    QList<QList<TOxRQId>> paths;
    for (const QList<TOxRQId>& path :
        DM1()->NavTreeSource().RelshipPathsToItem(top->RootItemId, relship->GetToItemRQId()))
        if (!path.isEmpty() && path.last() == relshipId)
            paths << path;
    return ShowPathInTopTree(paths, relship->GetToItemRQId());
}

void TOxMainCmdH::NavTreeChange(QObject* view, TOxNavNode* node)
{
    try {
        // No node is announced as NullRQId, so a lost focus is reported too.
        TOxCvItemListDataSource::NotifyFocusedRelship(view, node ? node->RelshipId : NullRQId);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TOxMainCmdH::NavTreeClick(QObject* view, TOxNavNode* nodeUnderCursor, Qt::KeyboardModifiers modifiers)
{
    try {
        TOxNavTreeRec* rec = NavTreeRecOfView(view);
        if (!nodeUnderCursor && FViews && view)
            FViews->ClearNavSelection(view);
        // A click on empty space stands for the root of the tree. NullRQId is left only if the
        // view has no tree record.
        LastClickedRelship = nodeUnderCursor ? nodeUnderCursor->RelshipId : rec ? rec->RootRelshipId : NullRQId;
        TOxCvItemListDataSource::NotifyFocusedRelship(view, LastClickedRelship);
        // The node under the cursor need not be selected, for instance after a click that
        // deselects it, and then it is not opened.
        if (!nodeUnderCursor || !FViews || !FViews->SelectedNavNodes(view).contains(nodeUnderCursor))
            return;
        if (IsSingleClickOpen() && !(modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)))
            OpenNavNode(nodeUnderCursor, modifiers);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TOxMainCmdH::NavTreeDblClick(QObject* view, TOxNavNode* nodeUnderCursor, Qt::KeyboardModifiers modifiers)
{
    try {
        if (nodeUnderCursor && FViews && FViews->SelectedNavNodes(view).contains(nodeUnderCursor))
            OpenNavNode(nodeUnderCursor, modifiers);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// False refuses the expansion: for a node without a place, a missing item, the deleted items
// folder or an item of the excluded type. A load that fails is reported and refused as well.
bool TOxMainCmdH::NavTreeExpanding(QObject* view, TOxNavNode* node)
{
    if (!node || node->RelshipId == NullRQId)
        return false;
    try {
        TOxNavTreeRec* rec = NavTreeRecOfView(view);
        auto item = FindItem(node->ItemId);
        if (!item || item->GetId() == OxDeletedItemsFolderId || item->GetItemType() == OxItemTypeDiscGroup)
            return false;
        if (node->ChildrenLoaded || !rec || !rec->TreeModel)
            return true;
        // Must be read before the children are added. Decorations are queued only if the node had
        // no children and FullExpanding is off, so the expansion need not wait for them.
        const bool hadChildren = !node->Children.isEmpty();
        rec->TreeModel->AddNavChildNodes(node, FullExpanding);
        if (!FullExpanding && !hadChildren)
            QueueNodeDecorations(rec->TreeModel.get(), node->Children);
        return true;
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        return false;
    }
}

// Records the collapsed state on the item. For a node with a place the result is true even if that
// fails, so an unsaved state does not block the collapse.
bool TOxMainCmdH::NavTreeCollapsing(QObject*, TOxNavNode* node)
{
    if (!node || node->RelshipId == NullRQId)
        return false;
    try {
        auto item = FindItem(node->ItemId);
        if (!item)
            return true;
        auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
        TOxInfoSvcs* svcs = controller ? controller->FindInfoSvcs(node->ItemId.ReposId) : nullptr;
        // Without services the item counts as not on a server, and the checks for server items are
        // passed over.
        const bool server = svcs && !std::dynamic_pointer_cast<IOxCvRepositoryLocal>(svcs->GetRepository());
        if (server && (!SaveTreeNodeExpandedStateServerRepos() || !CheckItemAccessRight(item, 2)))
            return true;
        // An item already marked collapsed causes no commit.
        if (item->GetExpanded()) {
            item->SetExpanded(false);
            CommitMainUpdates();
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    return true;
}

// True means the key was dealt with, which includes Enter with nothing selected. Of several
// selected nodes only the first is opened.
bool TOxMainCmdH::NavTreeKeyPress(QObject* view, int key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    try {
        const QList<TOxNavNode*> selected = FViews && view ? FViews->SelectedNavNodes(view) : QList<TOxNavNode*>();
        if (selected.isEmpty())
            return true;
        TOxNavNode* node = selected.first();
        // FViews needs no check here, since a selection that is not empty can only have come from
        // it.
        if (node->HasChildren && !FViews->IsNavNodeExpanded(view, node))
            FViews->ExpandNavNode(view, node);
        OpenNavNode(node, modifiers);
        return true;
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        return false;
    }
}
