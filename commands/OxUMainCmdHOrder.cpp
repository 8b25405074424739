// The order of a parent's children: moving selected children one place,
// sorting by caption, and dragging a node to a position, with undo and redo.
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHPaste.h"

#include <algorithm>

namespace {

// Gives an item's children an explicit order or a caption sort and brings the open navigation
// trees into line. A command reads the selected or dragged nodes, changes sequence numbers and the
// parent's sort style, and hands back undo data with the earlier state. Sequence numbers go with
// style 0, so the moves and the drop set that style, while the caption sort sets 1. The trees are
// sorted again only after the commit. ChildrenBySeqNr and Renumber are the shared way to read and
// write an order, and FindOrderCommand ties command names to the methods.
constexpr int OxCmdErrNoParent = 108;

// Reads the holding relationships that leave the item and sorts them by number. The sort is
// stable, so equal numbers keep the iterator's order: numbers 2, 1, 1 come back as second, third,
// first.
QList<std::shared_ptr<IOxCvRelationship>> ChildrenBySeqNr(const std::shared_ptr<IOxCvItem>& item)
{
    QList<std::shared_ptr<IOxCvRelationship>> children;
    auto relationships = item->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (relationships->First(); !relationships->IsDone(); relationships->Next())
        children << relationships->GetCurrent();
    std::stable_sort(children.begin(), children.end(),
        [](const auto& a, const auto& b) { return TOxMainCmdH::CompareSeqNr(a, b) < 0; });
    return children;
}

// Closes gaps and duplicates: numbers 2, 2, 7 become 1, 2, 3. Pass the complete list of children,
// since one left out could keep a number that another child now gets.
void Renumber(const QList<std::shared_ptr<IOxCvRelationship>>& children)
{
    for (int i = 0; i < children.size(); ++i)
        children.at(i)->SetSeqNr(i + 1);
}

// Sets the style through 2, so the item counts as changed even when the
// style stays the same.
void SetSortStyle(const std::shared_ptr<IOxCvItem>& item, quint16 style)
{
    item->SetChildrenSortStyle(2);
    item->SetChildrenSortStyle(style);
}

QList<TOxRQId> ChildOrder(const std::shared_ptr<IOxCvItem>& parent)
{
    QList<TOxRQId> order;
    for (const auto& child : ChildrenBySeqNr(parent))
        order << child->GetRQId();
    return order;
}

// The children in the order named, those it does not name after them in
// their present order, numbered from 1.
void ApplyChildOrder(const std::shared_ptr<IOxCvItem>& parent, const QList<TOxRQId>& order)
{
    QList<std::shared_ptr<IOxCvRelationship>> children = ChildrenBySeqNr(parent);
    // A child's key is its place in the order, and a child not named gets the order's size, which
    // lies past the named ones. With order C, A and children A, B, C the keys are 1, 2 and 0, so
    // the result is C, A, B. Ids without a child have no effect.
    std::stable_sort(children.begin(), children.end(), [&order](const auto& a, const auto& b) {
        const qsizetype ia = order.indexOf(a->GetRQId());
        const qsizetype ib = order.indexOf(b->GetRQId());
        return (ia < 0 ? order.size() : ia) < (ib < 0 ? order.size() : ib);
    });
    Renumber(children);
}

std::shared_ptr<IOxCvItem> RequireItem(const TOxRQId& id)
{
    auto item = FindItem(id);
    if (!item)
        RaiseItemNotFound(id);
    return item;
}

// The second test is for an item that came from RootIfRepositoryItem: its node may still carry the
// repository item's id, which equals the ReposId of the root item.
bool IsNodeOfItem(const TOxNavNode* node, const TOxRQId& itemId)
{
    // A repository node names its repository item until it is refreshed.
    return node->ItemId == itemId
        || (IsRepositoryRootId(itemId.EntityId) && node->ItemId.EntityId == itemId.ReposId
            && (node->ItemType == OxItemTypeLocalRepository || node->ItemType == OxItemTypeServerRepository));
}

// The trees show the item's children again in its order.
void ResortChildrenInTrees(const TOxRQId& itemId)
{
    TDM1* dm = DM1();
    if (!dm)
        return;
    for (int i = 0; i < dm->NavTreeList().Count(); ++i) {
        TOxNavTreeModel* model = dm->NavTreeList().GetItem(i)->TreeModel.get();
        if (!model)
            continue;
        // A tree rooted at this item shows the children at its top level, so they are refreshed
        // directly and the model is sorted instead of a parent node.
        if (dm->NavTreeList().GetItem(i)->RootItemId == itemId) {
            for (TOxNavNode* child : model->Root()->Children)
                model->RefreshNavNode(child, false);
            model->SortAll();
            continue;
        }
        // Matching nodes are gathered first, so that no refresh changes the tree while ForEachNode
        // is walking it. One tree can show the item in several places.
        QList<TOxNavNode*> parents;
        model->ForEachNode([&](TOxNavNode* node) {
            if (node != model->Root() && IsNodeOfItem(node, itemId))
                parents << node;
        });
        for (TOxNavNode* parent : std::as_const(parents)) {
            for (TOxNavNode* child : parent->Children)
                model->RefreshNavNode(child, false);
            model->RefreshNavNode(parent, false, true);
        }
    }
}

} // namespace

// Negative when a comes first: numbers 2 and 5 give -3. A null on either side counts as equal.
int TOxMainCmdH::CompareSeqNr(const std::shared_ptr<IOxCvRelationship>& a, const std::shared_ptr<IOxCvRelationship>& b)
{
    if (!a || !b)
        return 0;
    return a->GetSeqNr() - b->GetSeqNr();
}

void TOxMainCmdH::GetChildRelshipsBySeqNr(
    const std::shared_ptr<IOxCvItem>& item, TOxInterfaceList<IOxCvRelationship>& list)
{
    list.Clear();
    for (const auto& child : ChildrenBySeqNr(item))
        list.Add(child);
}

// Writes the order of tree nodes into their relationships. A node without a relationship still
// uses up its place: with the middle one of three skipped, the others get 1 and 3. Renumber closes
// such gaps when the move follows.
void TOxMainCmdH::RenumberSiblings(const QList<TOxNavNode*>& siblings)
{
    for (int i = 0; i < siblings.size(); ++i) {
        if (siblings.at(i)->RelshipId.EntityId.isEmpty())
            continue;
        if (auto relationship = FindRelship(siblings.at(i)->RelshipId))
            relationship->SetSeqNr(i + 1);
    }
}

// A selected child moves one place only past a child that is not selected,
// so a block moves as one and a selected child at the end stays there.
void TOxMainCmdH::MoveSelectedLater(std::shared_ptr<IOxCvItem> parent, const TOxRQIdList& relshipIds)
{
    parent = RootIfRepositoryItem(parent);
    if (relshipIds.GetCount() == 0)
        return;
    QList<std::shared_ptr<IOxCvRelationship>> children = ChildrenBySeqNr(parent);
    // Tests the child standing at i now, since children is captured by reference and changes with
    // each swap.
    const auto selected = [&](int i) { return relshipIds.IndexOf(children.at(i)->GetRQId()) >= 0; };
    // Walking from the back lets the last child of a block step over its neighbour first. With A,
    // B, C, D and B, C selected, i = 2 gives A, B, D, C and i = 1 gives A, D, B, C. Walking
    // forward would carry one child along through several swaps.
    for (int i = int(children.size()) - 2; i >= 0; --i)
        if (selected(i) && !selected(i + 1))
            children.swapItemsAt(i, i + 1);
    Renumber(children);
}

// The mirror of MoveSelectedLater, walking from the front. With A, B, C, D and B, C selected, i =
// 1 gives B, A, C, D and i = 2 gives B, C, A, D. A selected first child stays.
void TOxMainCmdH::MoveSelectedEarlier(std::shared_ptr<IOxCvItem> parent, const TOxRQIdList& relshipIds)
{
    parent = RootIfRepositoryItem(parent);
    if (relshipIds.GetCount() == 0)
        return;
    QList<std::shared_ptr<IOxCvRelationship>> children = ChildrenBySeqNr(parent);
    const auto selected = [&](int i) { return relshipIds.IndexOf(children.at(i)->GetRQId()) >= 0; };
    for (int i = 1; i < children.size(); ++i)
        if (selected(i) && !selected(i - 1))
            children.swapItemsAt(i, i - 1);
    Renumber(children);
}

// Makes the move and leaves the commit to SequenceCommand. The first selected node decides the
// parent; selected relationships under another parent have no effect, because ids are looked up
// among this parent's children. Returns null when nothing is selected or write access is refused,
// otherwise undo data that the caller owns.
TOxCmdHUndoData* TOxMainCmdH::MoveInSequence(QObject* treeView, bool later)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    const QList<TOxNavNode*> selected
        = rec && rec->TreeModel && FViews ? FViews->SelectedNavNodes(treeView) : QList<TOxNavNode*>();
    if (selected.isEmpty())
        return nullptr;
    TOxNavNode* parentNode = selected.first()->Parent;
    const bool topLevel = !parentNode || parentNode == rec->TreeModel->Root();
    const TOxRQId parentId = topLevel ? rec->RootItemId : parentNode->ItemId;
    if (parentId.EntityId.isEmpty())
        throw EOxCmdHException(
            GetLocalizedText(119, QStringLiteral("Unable to locate parent item.")), OxCmdErrNoParent);
    auto parent = RootIfRepositoryItem(RequireItem(parentId));
    if (!CheckNavNodeAccess(treeView, topLevel ? nullptr : parentNode, OxAccessWrite, true))
        return nullptr;
    // The tree may be showing a caption sort, so the visible order is first written into the
    // sequence numbers. The move, and the Before order read below, then start from what the user
    // sees.
    RenumberSiblings(topLevel ? rec->TreeModel->Root()->Children : parentNode->Children);
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = parent->GetRQId();
    // SeqNr carries the parent's sort style here, not a sequence number, and ReplaySequence reads
    // it as such.
    undoData->SeqNr = parent->GetChildrenSortStyle();
    auto orders = std::make_shared<TOxSiblingOrders>();
    orders->ParentId = parent->GetRQId();
    orders->Before = ChildOrder(parent);
    undoData->AuxObject = orders;
    SetSortStyle(parent, 0);
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    for (TOxNavNode* node : selected)
        undoData->RQIds->Add(node->RelshipId);
    if (later)
        MoveSelectedLater(parent, *undoData->RQIds);
    else
        MoveSelectedEarlier(parent, *undoData->RQIds);
    return undoData.release();
}

bool TOxMainCmdH::CanSeqNrInc(QObject* target)
{
    const QList<TOxNavNode*> selected
        = NavTreeRecOfView(target) && FViews ? FViews->SelectedNavNodes(target) : QList<TOxNavNode*>();
    // Only the selected node with the highest index counts, and it needs a sibling after it. Among
    // A, B, C, D, selecting B and C allows the command, selecting B and D does not.
    int highest = -1;
    TOxNavNode* last = nullptr;
    for (TOxNavNode* node : selected)
        if (node->Parent && node->Parent->Children.indexOf(node) > highest) {
            highest = int(node->Parent->Children.indexOf(node));
            last = node;
        }
    return last && highest < last->Parent->Children.size() - 1;
}

bool TOxMainCmdH::CanSeqNrDec(QObject* target)
{
    const QList<TOxNavNode*> selected
        = NavTreeRecOfView(target) && FViews ? FViews->SelectedNavNodes(target) : QList<TOxNavNode*>();
    // -1 stands for no selected node with a parent. Both that and 0, a selected first child, fail
    // the final test.
    int lowest = -1;
    for (TOxNavNode* node : selected)
        if (node->Parent) {
            const int index = int(node->Parent->Children.indexOf(node));
            lowest = lowest < 0 ? index : std::min(lowest, index);
        }
    return lowest > 0;
}

TOxCmdHUndoData* TOxMainCmdH::SequenceCommand(QObject* target, bool later)
{
    // Ownership is taken at once, so the undo data is freed if the commit or the sorting of the
    // trees throws.
    std::unique_ptr<TOxCmdHUndoData> undoData(MoveInSequence(target, later));
    if (!undoData)
        return nullptr;
    CommitMainUpdates();
    ResortChildrenInTrees(undoData->RQId);
    return undoData.release();
}

TOxCmdHUndoData* TOxMainCmdH::SeqNrInc(QObject* target)
{
    return SequenceCommand(target, true);
}

TOxCmdHUndoData* TOxMainCmdH::SeqNrDec(QObject* target)
{
    return SequenceCommand(target, false);
}

// Undo puts back the order and style from before the command; redo moves
// the same relationships again from there.
void TOxMainCmdH::ReplaySequence(TOxCmdHUndoData& undoData, bool later, bool undo)
{
    auto parent = RequireItem(undoData.RQId);
    // The style in force trades places with the one in SeqNr. If the original style was 1, undo
    // sets 1 and stores 0, then redo sets 0 and stores 1 for the next undo.
    const quint16 kept = parent->GetChildrenSortStyle();
    auto orders = std::static_pointer_cast<TOxSiblingOrders>(undoData.AuxObject);
    if (undo) {
        if (orders)
            ApplyChildOrder(parent, orders->Before);
        SetSortStyle(parent, quint16(undoData.SeqNr));
    } else {
        SetSortStyle(parent, 0);
        if (undoData.RQIds && later)
            MoveSelectedLater(parent, *undoData.RQIds);
        else if (undoData.RQIds)
            MoveSelectedEarlier(parent, *undoData.RQIds);
    }
    undoData.SeqNr = kept;
    CommitMainUpdates();
    ResortChildrenInTrees(undoData.RQId);
}

void TOxMainCmdH::UndoSeqNrInc(TOxCmdHUndoData& undoData)
{
    ReplaySequence(undoData, true, true);
}

void TOxMainCmdH::RedoSeqNrInc(TOxCmdHUndoData& undoData)
{
    ReplaySequence(undoData, true, false);
}

void TOxMainCmdH::UndoSeqNrDec(TOxCmdHUndoData& undoData)
{
    ReplaySequence(undoData, false, true);
}

void TOxMainCmdH::RedoSeqNrDec(TOxCmdHUndoData& undoData)
{
    ReplaySequence(undoData, false, false);
}

bool TOxMainCmdH::CanSortChildItems(QObject* target)
{
    return NavTreeRecOfView(target) != nullptr;
}

TOxCmdHUndoData* TOxMainCmdH::SortChildItems(QObject* target, bool ascending)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(target);
    if (!rec)
        return nullptr;
    QList<QPair<TOxRQId, TOxRQId>> places;
    const QList<TOxNavNode*> selected = FViews ? FViews->SelectedNavNodes(target) : QList<TOxNavNode*>();
    for (TOxNavNode* node : selected)
        places << qMakePair(node->RelshipId, node->ItemId);
    // With nothing selected, the command sorts the children of the view's root item, provided the
    // tree shows some.
    if (places.isEmpty() && rec->TreeModel && !rec->TreeModel->Root()->Children.isEmpty())
        places << qMakePair(rec->RootRelshipId, rec->RootItemId);
    if (places.isEmpty())
        return nullptr;
    auto infos = std::make_shared<QList<TOxChildItemSortInfo>>();
    for (const auto& [relshipId, itemId] : std::as_const(places)) {
        auto item = RootIfRepositoryItem(RequireItem(itemId));
        // One refusal stops the command for the entire selection. Items earlier in the loop
        // already have their new style by then, so the pending changes are discarded.
        if (!ItemAccess(item, OxAccessWrite)) {
            auto relationship = relshipId.EntityId.isEmpty() ? nullptr : FindRelship(relshipId);
            ShowAccessDenied(relationship ? relationship->GetCaption() : QString());
            DiscardMainUpdates();
            return nullptr;
        }
        infos->append({ item->GetRQId(), item->GetChildrenSortStyle(), item->GetSortDescending() });
        SetSortStyle(item, 1);
        item->SetSortDescending(!ascending);
    }
    CommitMainUpdates();
    for (const TOxChildItemSortInfo& info : std::as_const(*infos))
        ResortChildrenInTrees(info.ItemId);
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->AuxObject = infos;
    return undoData.release();
}

// Trades the recorded style and direction with those in force, so that running it again on the
// same data brings the sort back.
void TOxMainCmdH::UndoSortChildItems(TOxCmdHUndoData& undoData)
{
    auto infos = std::static_pointer_cast<QList<TOxChildItemSortInfo>>(undoData.AuxObject);
    if (!infos)
        return;
    for (TOxChildItemSortInfo& info : *infos) {
        auto item = RequireItem(info.ItemId);
        const quint16 style = item->GetChildrenSortStyle();
        const bool descending = item->GetSortDescending();
        SetSortStyle(item, info.SortStyle);
        item->SetSortDescending(info.Descending);
        info.SortStyle = style;
        info.Descending = descending;
    }
    CommitMainUpdates();
    for (const TOxChildItemSortInfo& info : std::as_const(*infos))
        ResortChildrenInTrees(info.ItemId);
}

// Within one parent only the order changes; from another parent the node goes through
// PasteToNavNode as a move and gets a new relationship. Standard exceptions end here as a message
// and a null result. On success the caller owns the undo data.
TOxCmdHUndoData* TOxMainCmdH::DragMoveDrop(QObject* treeView, TOxNavNode* node, TOxNavNode* parentNode, int index)
{
    std::unique_ptr<TOxCmdHUndoData> undoData;
    try {
        TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
        if (!rec || !rec->TreeModel || !node)
            return nullptr;
        if (parentNode == rec->TreeModel->Root())
            parentNode = nullptr;
        auto item = FindItem(node->ItemId);
        const TOxRQId parentId = parentNode ? parentNode->ItemId : rec->RootItemId;
        auto parent = parentId.EntityId.isEmpty() ? nullptr : FindItem(parentId);
        auto relationship = FindRelship(node->RelshipId);
        if (!item || !parent || !relationship)
            return nullptr;
        parent = RootIfRepositoryItem(parent);
        // The order the user sees before the drop, the dragged node among it.
        QList<TOxRQId> order;
        TOxNavNode* shown = parentNode ? parentNode : rec->TreeModel->Root();
        if (!parentNode || shown->ChildrenLoaded)
            for (TOxNavNode* child : shown->Children)
                order << child->RelshipId;
        // Stored children that the tree does not show, for instance under a node not loaded yet,
        // follow the visible ones, so the order names the parent's children completely.
        for (const TOxRQId& id : ChildOrder(parent))
            if (!order.contains(id))
                order << id;
        // The sibling is remembered by id, because taking the dragged node out shifts the indexes.
        // A negative index or one past the last gives the null id, which means the end.
        const TOxRQId before = index >= 0 && index < order.size() ? order.at(index) : NullRQId;
        auto orders = std::make_shared<TOxSiblingOrders>();
        orders->ParentId = parent->GetRQId();
        orders->Before = order;
        const quint16 savedStyle = parent->GetChildrenSortStyle();
        const qint32 savedSeqNr = relationship->GetSeqNr();
        SetSortStyle(parent, 0);
        TOxRQId moved = relationship->GetRQId();
        // Under the same parent the relationship survives, so no erased ones are recorded.
        // FixSeqNrAfterDragMove then has no paste to reverse.
        if (relationship->GetFromItemRQId() == parent->GetRQId()) {
            undoData = std::make_unique<TOxCmdHUndoData>();
            undoData->RQId = parent->GetRQId();
            undoData->RQIds = std::make_unique<TOxRQIdList>();
            undoData->RQIds->Add(moved);
        } else {
            TOxRQIdList sources;
            sources.Add(moved);
            QList<TOxRQId> cut { moved };
            // The item type becomes one bit of a 32-bit mask, and types from 32 up are passed as 0
            // because the shift would be undefined. The tree is also named as source, so the rules
            // for dragged nodes apply.
            undoData.reset(PasteToNavNode(treeView, parentNode, OxPasteKindMove,
                item->GetItemType() < 32 ? 1u << item->GetItemType() : 0, &cut, treeView, sources));
            if (!undoData || !undoData->RQIds || undoData->RQIds->GetCount() == 0) {
                DiscardMainUpdates();
                PasteSelection.Clear();
                return nullptr;
            }
            order.removeAll(moved);
            // The paste made a new relationship, first in RQIds because definitions come after
            // pasted items. Its id takes the place of the old one.
            moved = *undoData->RQIds->GetItem(0);
            order << moved;
        }
        undoData->SeqNr = savedSeqNr;
        undoData->SortStyle = qint16(savedStyle);
        order.removeAll(moved);
        // For A, B, C, D with A dropped at index 2, before is C. Without A the order is B, C, D, C
        // is found at 1, and the result is B, A, C, D.
        const qsizetype at = before == NullRQId ? -1 : order.indexOf(before);
        order.insert(at < 0 ? order.size() : at, moved);
        orders->After = order;
        undoData->AuxObject = orders;
        // Stores the receiving repository first. The order is applied afterwards and needs the
        // second commit.
        CommitPasteUpdates({ parent->GetRepositoryId() });
        ApplyChildOrder(parent, order);
        CommitMainUpdates();
        ResortChildrenInTrees(parent->GetRQId());
        PasteSelection.Clear();
        PasteSelection.Add(moved);
        ApplyPasteSelection(treeView);
        return undoData.release();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        return nullptr;
    }
}

// Undo and redo put back the whole order recorded on either side of the
// drop, and the parent's style from before it.
void TOxMainCmdH::FixSeqNrAfterDragMove(TOxCmdHUndoData& undoData, bool redo)
{
    if (!undoData.RQIds || undoData.RQIds->GetCount() == 0)
        return;
    const TOxRQId first = *undoData.RQIds->GetItem(0);
    if (!FindRelship(first))
        RaiseRelshipNotFound(first);
    // Erased relationships mean that the node came from another parent. The move is replayed
    // before the order is applied, because the order names relationships that exist on one side of
    // the drop only. Replaying replaces RQIds, hence the second look-up.
    if (ErasedRelshipsOf(undoData)) {
        if (redo)
            RedoPasteCmd(undoData);
        else
            UndoPasteCmd(undoData);
        if (!FindRelship(*undoData.RQIds->GetItem(0)))
            RaiseRelshipNotFound(*undoData.RQIds->GetItem(0));
    }
    auto orders = std::static_pointer_cast<TOxSiblingOrders>(undoData.AuxObject);
    auto parent = RequireItem(orders ? orders->ParentId : undoData.RQId);
    const quint16 style = parent->GetChildrenSortStyle();
    if (orders)
        ApplyChildOrder(parent, redo ? orders->After : orders->Before);
    // The style in force is stored in exchange, so undo keeps the 0 that the next redo sets.
    SetSortStyle(parent, quint16(undoData.SortStyle));
    undoData.SortStyle = qint16(style);
    CommitMainUpdates();
    ResortChildrenInTrees(parent->GetRQId());
}

// Fills found and returns true for the names known here; for other names found stays untouched.
// The stored functions capture this, so the handler must outlive them.
bool TOxMainCmdH::FindOrderCommand(const QString& command, TOxOwnUndoableCommand& found)
{
    if (command == QLatin1String("SortChildItemsByCaptionAsc")
        || command == QLatin1String("SortChildItemsByCaptionDesc")) {
        const bool ascending = command.endsWith(QLatin1String("Asc"));
        found.Can = [this](QObject* target) { return CanSortChildItems(target); };
        found.Run = [this, ascending](QObject* target) { return SortChildItems(target, ascending); };
        found.Undo = [this](TOxCmdHUndoData& undoData) { UndoSortChildItems(undoData); };
        found.Redo = [this](TOxCmdHUndoData& undoData) { RedoSortChildItems(undoData); };
        return true;
    }
    if (command == QLatin1String("SeqNrInc") || command == QLatin1String("SeqNrDec")) {
        const bool later = command == QLatin1String("SeqNrInc");
        found.Can = [this, later](QObject* target) { return later ? CanSeqNrInc(target) : CanSeqNrDec(target); };
        found.Run = [this, later](QObject* target) { return later ? SeqNrInc(target) : SeqNrDec(target); };
        found.Undo = [this, later](TOxCmdHUndoData& undoData) { ReplaySequence(undoData, later, true); };
        found.Redo = [this, later](TOxCmdHUndoData& undoData) { ReplaySequence(undoData, later, false); };
        return true;
    }
    if (command == QLatin1String("TOxMainCmdHDragMoveDropAction")) {
        // Run gets only the target, so node, parent and index come from members. They are read
        // when the command runs and must be set by then.
        found.Can = [this](QObject* target) { return NavTreeRecOfView(target) && DragMoveDropNode; };
        found.Run = [this](QObject* target) {
            return DragMoveDrop(target, DragMoveDropNode, DragMoveDropParentNode, DragMoveDropIndex);
        };
        found.Undo = [this](TOxCmdHUndoData& undoData) { UndoDragMoveDrop(undoData); };
        found.Redo = [this](TOxCmdHUndoData& undoData) { RedoDragMoveDrop(undoData); };
        return true;
    }
    return false;
}
