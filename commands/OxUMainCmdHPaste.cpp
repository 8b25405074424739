// Pasting, moving, copying and linking items under a navigation-tree node,
// and the paste command with its undo and redo.
#include "OxUMainCmdHPaste.h"

#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesExtns.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUDataObject.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"

#include <QSet>

#include <algorithm>

namespace {

// Places items under a destination as new holding relationships and can take that back.
// PasteToNavNode checks rights and drop rules, passes drops on the deleted-items folder to
// DeleteOnDrop and otherwise lets PasteItems do the work; its callers commit the result, or
// discard the pending changes when it returns null. A move's undo data pairs new relationship ids
// with erased relationships by index, and ReversePasteMove works on those pairs in both
// directions. PasteItems also leaves ids in FPendingAccessInheritance, which
// InheritAccessForPastedItems works through after the commit.
constexpr int OxCmdErrPaste = 108;

// Ties the busy cursor to a scope, so it ends on early returns and exceptions too. ReplayPaste and
// CommitPasteUpdates can nest two of these, so the hooks must cope with nested pairs.
class TPasteBusy {
public:
    TPasteBusy()
    {
        if (CmdUiHooks().BeginBusyCursor)
            CmdUiHooks().BeginBusyCursor();
    }
    ~TPasteBusy()
    {
        if (CmdUiHooks().EndBusyCursor)
            CmdUiHooks().EndBusyCursor();
    }
    // A copy would call EndBusyCursor a second time for one BeginBusyCursor.
    TPasteBusy(const TPasteBusy&) = delete;
    TPasteBusy& operator=(const TPasteBusy&) = delete;
};

bool IsRepositoryItem(const std::shared_ptr<IOxCvItem>& item)
{
    return item
        && (item->GetItemType() == OxItemTypeLocalRepository || item->GetItemType() == OxItemTypeServerRepository);
}

} // namespace

// Children of a repository hang under its root item, not under the item that represents it in a
// tree. That item's own id is the repository id, which is how the root is addressed. Other items,
// and null, come back unchanged.
std::shared_ptr<IOxCvItem> RootIfRepositoryItem(const std::shared_ptr<IOxCvItem>& item)
{
    if (!IsRepositoryItem(item))
        return item;
    const TOxRQId rootId { item->GetId(), GetReposRootItemId(item->GetId()) };
    auto root = FindItem(rootId);
    if (!root)
        RaiseItemNotFound(rootId);
    return root;
}

// Relationship ids from the top level down to the node. The loop stops at the node without a
// parent, so the model's root is left out: root, A, B gives A, B. A null node gives an empty path,
// meaning the top level.
QList<TOxRQId> OxNavNodePath(TOxNavNode* node)
{
    QList<TOxRQId> path;
    for (; node && node->Parent; node = node->Parent)
        path.prepend(node->RelshipId);
    return path;
}

namespace {

void ShowPasteError(const QString& text)
{
    OxMessageDlg(text, mtError, mbOK);
}

QString CaptionMessage(quint16 id, const QString& text, const QString& caption)
{
    return GetLocalizedText(id, text).replace(QStringLiteral("%s"), caption);
}

// The item RQIds below the item (holding, depth first), the item first.
void CollectSubtree(
    const std::shared_ptr<IOxCvItem>& item, QList<std::shared_ptr<IOxCvItem>>& items, QSet<QString>& seen)
{
    // An item held in two places is taken once, and a loop of holding relationships ends here
    // instead of recursing without limit.
    if (!item || seen.contains(item->GetId()))
        return;
    seen.insert(item->GetId());
    items << item;
    auto children = item->GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (children->First(); !children->IsDone(); children->Next())
        CollectSubtree(children->GetCurrent(), items, seen);
}

// Only the entity part is kept, so that ids from one repository can be compared with those of
// another.
QStringList HeldEntityIds(const std::shared_ptr<IOxCvItem>& folder)
{
    QStringList ids;
    auto children = folder->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (children->First(); !children->IsDone(); children->Next())
        ids << children->GetCurrent()->GetToItemRQId().EntityId;
    return ids;
}

// A system folder of the destination repository; item-not-found when missing.
std::shared_ptr<IOxCvItem> SystemFolder(const QString& reposId, QLatin1String folderId)
{
    const TOxRQId id { reposId, folderId };
    auto folder = FindItem(id);
    if (!folder)
        RaiseItemNotFound(id);
    return folder;
}

// Works only on a list in ascending order, which is what AddSorted maintains.
bool InSortedList(const QStringList& list, const QString& value)
{
    return std::binary_search(list.cbegin(), list.cend(), value);
}

// Inserts at the first place not less than the value: B goes into A, C at index 1. Duplicates are
// not refused, so callers that want none test with InSortedList first.
void AddSorted(QStringList& list, const QString& value)
{
    list.insert(std::lower_bound(list.begin(), list.end(), value), value);
}

QStringList SortedUnique(const QStringList& ids)
{
    QStringList sorted;
    for (const QString& id : ids)
        if (!InSortedList(sorted, id))
            AddSorted(sorted, id);
    return sorted;
}

// The attribute sets that the item and its holding subtree use.
QStringList SubtreeCAttribSetTypeIds(const std::shared_ptr<IOxCvItem>& item)
{
    QList<std::shared_ptr<IOxCvItem>> subtree;
    QSet<QString> seen;
    CollectSubtree(item, subtree, seen);
    QStringList setIds;
    for (const auto& member : subtree) {
        // The iterator takes a mask of extension types, one bit for each type, so the type number
        // is shifted into place.
        auto extensions = member->GetExtensionsIterator(1u << OxExtnTypeCAttribSetType);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            if (auto* set = dynamic_cast<IOxCvItemCAttribSetTypeExtn*>(extensions->GetCurrent().get()))
                setIds << set->GetCAttribSetTypeId();
    }
    return SortedUnique(setIds);
}

} // namespace

// Null when there is no data object or it is of another type. Callers take null to mean that there
// is no move to reverse. The undo data keeps ownership.
TOxErasedRelshipsData* ErasedRelshipsOf(const TOxCmdHUndoData& undoData)
{
    return dynamic_cast<TOxErasedRelshipsData*>(undoData.DataObject.get());
}

// A null node stands for the view's root item. False means that the right is lacking; an item that
// cannot be found raises an error instead. A repository item is judged by the rights on its root
// item, where the children would go.
bool TOxMainCmdH::CheckNavNodeAccess(QObject* treeView, TOxNavNode* node, quint32 right, bool showMessage)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    const TOxRQId itemId = node ? node->ItemId : rec ? rec->RootItemId : NullRQId;
    if (itemId.EntityId.isEmpty())
        RaiseItemNotFound(itemId);
    auto item = FindItem(itemId);
    if (!item)
        RaiseItemNotFound(itemId);
    item = RootIfRepositoryItem(item);
    if (ItemAccess(item, right))
        return true;
    if (showMessage) {
        const TOxRQId relshipId = node ? node->RelshipId : rec ? rec->RootRelshipId : NullRQId;
        auto relationship = relshipId.EntityId.isEmpty() ? nullptr : FindRelship(relshipId);
        ShowAccessDenied(relationship ? relationship->GetCaption() : QString());
    }
    return false;
}

// Compares captions without regard to case, so "Notes" clashes with "notes". The first clash ends
// the check, with a message unless quiet is set.
bool TOxMainCmdH::CheckPasteCaptions(
    const std::shared_ptr<IOxCvItem>& destination, const TOxRQIdList& sources, bool quiet, quint8 mode)
{
    if (sources.GetCount() == 0)
        return true;
    QSet<QString> captions;
    auto children = destination->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (children->First(); !children->IsDone(); children->Next())
        captions.insert(children->GetCurrent()->GetCaption().toCaseFolded());
    // Nothing to clash with; a source gone is found by the paste itself.
    if (captions.isEmpty())
        return true;
    for (int i = sources.GetCount() - 1; i >= 0; --i) {
        const TOxRQId& id = *sources.GetItem(i);
        auto relationship = FindRelship(id);
        if (!relationship)
            RaiseRelshipNotFound(id);
        if (!captions.contains(relationship->GetCaption().toCaseFolded()))
            continue;
        // Within its own parent a source would clash with itself. A copy gets a fresh caption in
        // PasteItems, and a move is refused there with its own message, so only a link counts as a
        // clash here.
        const bool ownParent = relationship->GetFromItemRQId() == destination->GetRQId();
        if (ownParent && (mode == OxPasteKindMove || mode == OxPasteKindCopy))
            continue;
        if (!quiet)
            ShowPasteError(CaptionMessage(101, QStringLiteral("An item in the destination already has the name \"%s\""),
                relationship->GetCaption()));
        return false;
    }
    return true;
}

bool TOxMainCmdH::CanDropOnNavNode(QObject* treeView, TOxNavNode* node, QObject* sourceControl, quint32 itemTypes,
    quint8 mode, const QList<TOxNavNode*>* draggedNodes, const TOxRQIdList* draggedRelships)
{
    const bool fromTree = sourceControl && NavTreeRecOfView(sourceControl);
    // A null source control, as Paste passes it, skips these tests and falls under the rules for
    // sources outside a tree. Any other source must be a tree with dragged nodes or a page area
    // that belongs to an item.
    if (sourceControl) {
        TOxViewSelection selection;
        const bool pageArea = FViews && FViews->GetViewSelection(sourceControl, selection)
            && selection.Kind == svPageArea && !selection.PageItemId.EntityId.isEmpty();
        if (fromTree) {
            if (!draggedRelships || draggedRelships->GetCount() == 0 || !draggedNodes)
                return false;
        } else if (!pageArea) {
            return false;
        }
    }
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    const TOxRQId destinationId = node ? node->ItemId : rec ? rec->RootItemId : NullRQId;
    auto destination = destinationId.EntityId.isEmpty() ? nullptr : FindItem(destinationId);
    if (!destination)
        return false;
    if (fromTree) {
        // For a drag from a tree, the deleted-items folder takes moves only, in line with
        // DeleteOnDrop.
        if (destination->GetId() == OxDeletedItemsFolderId && mode != OxPasteKindMove)
            return false;
        if (!ItemAcceptsChildKind(destination, itemTypes))
            return false;
        // Climbs from the destination to the top and refuses if it meets a dragged node, since an
        // item cannot be moved or linked into itself. Dropping A on its grandchild reaches A on
        // the third step. A copy makes new items, and a null node has no ancestors, so neither
        // needs the walk.
        if (mode != OxPasteKindCopy && node)
            for (int i = int(draggedNodes->size()) - 1; i >= 0; --i)
                for (TOxNavNode* at = node; at; at = at->Parent)
                    if (at == draggedNodes->at(i))
                        return false;
        return true;
    }
    // For sources outside a tree, the system items that accept a drop are a repository root, the
    // unfiled items and the searches.
    if (IsSystemItemId(destination->GetId())) {
        const QString id = destination->GetId();
        if (!IsRepositoryRootId(id) && id != OxUnfiledItemsFolderId && id != OxSearchesFolderId)
            return false;
    }
    return ItemAcceptsChildKind(destination, itemTypes);
}

// Adds one relationship for each source and, for a move, erases the old one. A false result can
// come after some sources have been handled, so the caller must discard the pending changes then.
// The ids of the new relationships go to newRelships in source order, followed by those of copied
// definitions.
bool TOxMainCmdH::PasteItems(const TOxRQIdList& sources, QList<TOxRQId>* cutNodes, bool startRename, bool makeVisible,
    TOxRQId& destinationItemId, TOxInterfaceList<IOxCvRelationship>* erased, TOxRQIdList* newRelships, quint8 mode,
    QObject* treeView, TOxNavNode* node)
{
    Q_UNUSED(makeVisible);
    // Ids left by an earlier paste that was never finished must not get inherited access with this
    // one.
    FPendingAccessInheritance.Clear();
    if (sources.GetCount() == 0)
        return false;
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    destinationItemId = node ? node->ItemId : rec ? rec->RootItemId : NullRQId;
    if (destinationItemId.EntityId.isEmpty())
        throw EOxCmdHException(QStringLiteral("Error pasting: Cannot find destination."), OxCmdErrPaste);
    auto destination = FindItem(destinationItemId);
    if (!destination) {
        ShowItemNotFoundMessage();
        return false;
    }
    destination = RootIfRepositoryItem(destination);
    // The caller gets the id of the root item in place of a repository item. The own-parent test
    // below compares with it, and it ends up as RQId in the undo data.
    destinationItemId = destination->GetRQId();
    if (!CheckNavNodeAccess(treeView, node, OxAccessCreate, true))
        return false;
    // Moving or linking an item below itself would make it its own ancestor. A copy is a new item,
    // so it may go there.
    if (mode != OxPasteKindCopy)
        for (int i = 0; i < sources.GetCount(); ++i) {
            auto relationship = FindRelship(*sources.GetItem(i));
            auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
            if (item && IsItemUnder(destination, item)) {
                ShowPasteError(GetLocalizedText(
                    108, QStringLiteral("Error pasting item(s). Destination is a subitem of the source")));
                return false;
            }
        }
    if (!CheckPasteCaptions(destination, sources, false, mode))
        return false;

    TPasteBusy busy;
    const QString destinationReposId = destination->GetRepositoryId();
    // Under style 0 the pasted items get numbers after the existing children: with a child count
    // of 3 they get 4, 5 and so on. Under other styles no number is set.
    const bool useSeqNr = destination->GetChildrenSortStyle() == 0;
    qint32 nextSeqNr = useSeqNr ? destination->GetChildCount() + 1 : 0;

    QList<std::shared_ptr<IOxCvRelationship>> relationships;
    QList<std::shared_ptr<IOxCvItem>> items;
    TOxRQIdList crossIds;
    // Sources are all resolved before anything is written, so a missing one raises an error while
    // nothing has changed yet.
    for (int i = 0; i < sources.GetCount(); ++i) {
        const TOxRQId& id = *sources.GetItem(i);
        auto relationship = FindRelship(id);
        if (!relationship)
            RaiseRelshipNotFound(id);
        auto item = FindItem(relationship->GetToItemRQId());
        if (!item)
            RaiseItemNotFound(relationship->GetToItemRQId());
        // Copies need new items, and so does anything that changes repository. A move or link
        // within one repository reuses the item and adds no entry, so this list can be shorter
        // than the sources.
        if (mode == OxPasteKindCopy || item->GetRepositoryId() != destinationReposId)
            crossIds.Add(item->GetRQId());
        relationships << relationship;
        items << item;
    }
    TOxInterfaceList<IOxCvItem> copies;
    // A copy under new ids walks every pasted subtree itself and notes the
    // attribute sets on its way; a move may find items already there, whose
    // subtrees it does not walk.
    const bool setsNoted = mode == OxPasteKindCopy;
    QList<QStringList> setTypeIds;
    if (crossIds.GetCount() > 0)
        CopyItemsToRepository(MainCmdContext(), crossIds, mode != OxPasteKindCopy, mode == OxPasteKindCopy, false,
            destinationReposId, &copies, setsNoted ? &setTypeIds : nullptr);

    const bool serverDestination = destination->GetInfoSvcs()->GetRepository()
        && destination->GetInfoSvcs()->GetRepository()->IsServerRepository();
    // Shared by the passes of the loop below, so a definition used by several sources is made
    // once.
    QStringList attributeIdsDone;
    QStringList setIdsDone;
    // Definitions come after the pasted items, so a move's undo pairs its
    // erased relationships with the first new ones by index.
    TOxRQIdList definitionRelships;
    TOxNavNode* lastNode = nullptr;
    QList<std::shared_ptr<IOxCvRelationship>> shown;
    bool done = true;
    int k = 0;
    for (int i = 0; i < relationships.size(); ++i) {
        const auto& relationship = relationships.at(i);
        const auto& item = items.at(i);
        const bool otherRepository = item->GetRepositoryId() != destinationReposId;
        const bool ownParent = relationship->GetFromItemRQId() == destinationItemId;
        QString caption = relationship->GetCaption();
        std::shared_ptr<IOxCvRelationship> made;
        std::shared_ptr<IOxCvItem> copy;
        QStringList setIds;
        if (mode == OxPasteKindCopy || otherRepository) {
            // k counts entries of copies, i counts sources. If the first source stays in its
            // repository and the second does not, the second has i = 1 but k = 0.
            copy = k < copies.GetCount() ? copies.GetItem(k) : nullptr;
            if (setsNoted && otherRepository)
                setIds = SortedUnique(setTypeIds.value(k));
            ++k;
            if (!copy)
                RaiseItemNotFound(item->GetRQId());
            // A copy beside its original would otherwise have the same caption as the original.
            if (mode == OxPasteKindCopy && ownParent)
                caption = GetCopyCaption(destination, caption);
            made = destination->GetChildRelationships().AddItem(copy, OxNatureHolding, caption);
        } else {
            if (ownParent) {
                ShowPasteError(CaptionMessage(
                    121, QStringLiteral("The destination already has an item named %s"), relationship->GetCaption()));
                // Stops at this source but still shows the nodes made so far; the false result
                // tells the caller to discard.
                done = false;
                break;
            }
            made = destination->GetChildRelationships().AddNew(item->GetRQId(), OxNatureHolding, caption);
        }
        if (!made)
            throw EOxCmdHException(
                QStringLiteral("Error pasting: the caption \"%1\" cannot be used here.").arg(caption), 5);
        // Only copies that reach a server repository from another one are noted. The work itself
        // waits for InheritAccessForPastedItems after the commit.
        if (copy && otherRepository && serverDestination)
            FPendingAccessInheritance.Add(copy->GetRQId());
        if (useSeqNr)
            made->SetSeqNr(nextSeqNr++);
        if (newRelships)
            newRelships->Add(made->GetRQId());
        if (mode == OxPasteKindMove) {
            // The nodes go before the relationship they stand for is erased, and only for sources
            // on the caller's cut list, whose entries are used up here.
            if (cutNodes && cutNodes->contains(relationship->GetRQId())) {
                cutNodes->removeAll(relationship->GetRQId());
                if (rec && rec->TreeModel)
                    rec->TreeModel->DeleteNavNodesOfRelship(relationship->GetRQId());
            }
            // The list keeps the relationship object alive past Erase, because undo reads its
            // parent, caption, id and sequence number from it.
            if (erased)
                erased->Add(relationship);
            relationship->Erase();
        }
        // Another repository may lack the attribute definitions that the item uses. For a copy the
        // sets were noted on the way; for a move the subtree is walked now.
        if (otherRepository)
            CopyCAttribDefinitions(destination->GetInfoSvcs(), item->GetRepositoryId(),
                setsNoted ? setIds : SubtreeCAttribSetTypeIds(item), attributeIdsDone, setIdsDone,
                &definitionRelships);
        shown << made;
    }
    // The tree takes the new nodes at once: one insert for a run of them.
    if (rec && rec->TreeModel)
        lastNode = rec->TreeModel->EnsureNavChildNodes(OxNavNodePath(node), shown);
    if (newRelships)
        for (int i = 0; i < definitionRelships.GetCount(); ++i)
            newRelships->Add(*definitionRelships.GetItem(i));
    if (lastNode && startRename && FViews && rec) {
        // The flag is up only during the call, so code reached from EditNavNode can tell this
        // rename from one the user started.
        RenameStartedByProgram = true;
        FViews->EditNavNode(rec->TreeView, lastNode);
        RenameStartedByProgram = false;
    }
    return done;
}

// Brings attribute sets and their attributes into the destination under the same entity ids, which
// is why presence can be tested by entity id alone. A set that is already there is not copied
// again, but its members are still gone through, as some may be missing.
void TOxMainCmdH::CopyCAttribDefinitions(TOxInfoSvcs* destination, const QString& sourceReposId,
    const QStringList& setIds, QStringList& attributeIdsDone, QStringList& setIdsDone, TOxRQIdList* newRelships)
{
    if (setIds.isEmpty())
        return;
    const QString reposId = destination->GetRepositoryId();
    auto setsFolder = SystemFolder(reposId, OxAttributeSetsFolderId);
    auto attributesFolder = SystemFolder(reposId, OxAttributesFolderId);
    const QStringList existingSets = HeldEntityIds(setsFolder);
    const QStringList existingAttributes = HeldEntityIds(attributesFolder);
    for (const QString& setId : std::as_const(setIds)) {
        const TOxRQId sourceSetId { sourceReposId, setId };
        auto sourceSet = FindItem(sourceSetId);
        if (!sourceSet)
            RaiseItemNotFound(sourceSetId);
        if (!InSortedList(setIdsDone, setId) && !existingSets.contains(setId)) {
            QString caption;
            if (!GetItemCaption(sourceSet, caption) || caption.isEmpty())
                caption = QStringLiteral("New Attribute Set");
            caption = MakeChildCaptionUnique(*setsFolder, caption, OxNaturesHolding, nullptr);
            std::shared_ptr<IOxCvItem> made;
            std::shared_ptr<IOxCvRelationship> held;
            // The set is created under the source's id first and then filled from the source. The
            // caption has been made unique within the folder, so it may differ from the source's.
            CreateChildItemOfType(OxItemTypeCAttribSetType, setsFolder, caption, made, held, OxNatureHolding, setId);
            made->CopyFrom(*sourceSet, setId);
            AddSorted(setIdsDone, setId);
            if (newRelships)
                newRelships->Add(held->GetRQId());
        }
        // Finds the set just made or the one that was there before, so both cases share the member
        // loop below.
        const TOxRQId setInDestination { reposId, setId };
        auto destinationSet = FindItem(setInDestination);
        if (!destinationSet)
            RaiseItemNotFound(setInDestination);
        auto members = sourceSet->GetRelationshipsIterator(OxNaturesReference, OxDirectionsFromItem);
        for (members->First(); !members->IsDone(); members->Next()) {
            const TOxRQId sourceAttributeId = members->GetCurrent()->GetToItemRQId();
            const QString attributeId = sourceAttributeId.EntityId;
            // The attribute itself may exist because another set uses it. Only the creation is
            // skipped then; the membership is still checked.
            if (!InSortedList(attributeIdsDone, attributeId) && !existingAttributes.contains(attributeId)) {
                auto sourceAttribute = FindItem(sourceAttributeId);
                if (!sourceAttribute)
                    RaiseItemNotFound(sourceAttributeId);
                QString caption;
                if (!GetItemCaption(sourceAttribute, caption) || caption.isEmpty())
                    caption = QStringLiteral("New Attribute");
                caption = MakeChildCaptionUnique(*attributesFolder, caption, OxNaturesHolding, nullptr);
                std::shared_ptr<IOxCvItem> made;
                std::shared_ptr<IOxCvRelationship> held;
                CreateChildItemOfType(
                    OxItemTypeCAttribType, attributesFolder, caption, made, held, OxNatureHolding, attributeId);
                made->CopyFrom(*sourceAttribute, attributeId);
                AddSorted(attributeIdsDone, attributeId);
                if (newRelships)
                    newRelships->Add(held->GetRQId());
            }
            // A set that already exists here may already hold the member.
            const TOxRQId attributeInDestination { reposId, attributeId };
            if (FindRelshipToItem(destinationSet, attributeInDestination, OxNaturesReference))
                continue;
            auto membership = destinationSet->GetChildRelationships().AddNew(
                attributeInDestination, OxNatureReference, QStringLiteral("membership"));
            // AddNew can return null, and then there is no membership to stamp. That does not stop
            // the paste.
            if (membership)
                membership->SetCreatedTimestamp(NowUtc());
        }
    }
}

// Call this after the paste has been committed, as Paste and PasteOutsideData do. It makes a
// commit of its own for the access changes, and none when nothing is waiting.
void TOxMainCmdH::InheritAccessForPastedItems()
{
    if (FPendingAccessInheritance.GetCount() == 0)
        return;
    while (FPendingAccessInheritance.GetCount() > 0) {
        const TOxRQId id = *FPendingAccessInheritance.GetItem(0);
        // The id leaves the list before the work starts, so an error does not keep it there for a
        // later call. An item that is gone is passed over.
        FPendingAccessInheritance.Delete(0);
        if (auto item = FindItem(id))
            InheritAccessControl(item, nullptr, true);
    }
    CommitMainUpdates();
}

// Stores the receiving repositories before the others. If a commit fails midway, items are then
// present twice rather than lost.
void TOxMainCmdH::CommitPasteUpdates(const QStringList& receivingReposIds, const TOxRepositoryProgressEvent& progress)
{
    TOxAllRepositoriesContext* context = MainCmdContext();
    // Receivers first, then the other open repositories, with none listed twice. For a move from
    // R1 to R2 with R2 receiving, the order is R2, R1 and receiving is 1.
    QList<TOxInfoSvcs*> order;
    for (const QString& reposId : receivingReposIds)
        if (TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(reposId); !order.contains(infoSvcs))
            order << infoSvcs;
    const int receiving = int(order.size());
    for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList())
        if (!order.contains(infoSvcs))
            order << infoSvcs;
    TPasteBusy busy;
    bool committedAny = false;
    const QString duplicated
        = QStringLiteral("\r\nThe items were stored in their new place, but could not be removed from their old place: "
                         "they now exist in both.");
    for (int i = 0; i < order.size(); ++i) {
        // A repository for which the context has no session handle is passed over.
        const qint32 session = context->FindSessionHandle(order.at(i));
        if (session == 0)
            continue;
        // True when a repository that gives items up fails after something has been stored. In the
        // example above that is R1 at index 1 once R2 is done; a failure of R2 itself is passed on
        // unchanged.
        const bool losing = committedAny && i >= receiving;
        try {
            order.at(i)->CommitPendingUpdates(session, progress);
        } catch (const EOxCvException& error) {
            if (!losing)
                throw;
            // The added text tells the user that the items now exist in both places. The original
            // error code is kept, whereas other exceptions get the paste code.
            throw EOxCmdHException(error.Message() + duplicated, error.ErrorCode());
        } catch (const std::exception& error) {
            if (!losing)
                throw;
            throw EOxCmdHException(QString::fromUtf8(error.what()) + duplicated, OxCmdErrPaste);
        }
        committedAny = true;
    }
}

// Returns undo data that the caller owns, or null when the paste was refused. The changes stay
// pending, and destinationId comes back from PasteItems as the item that really received the
// children.
TOxCmdHUndoData* TOxMainCmdH::PasteToNavNode(QObject* treeView, TOxNavNode* node, quint8 mode, quint32 itemTypes,
    QList<TOxRQId>* cutNodes, QObject* sourceControl, const TOxRQIdList& sources)
{
    if (!CheckNavNodeAccess(treeView, node, OxAccessCreate, true))
        return nullptr;
    // A move takes the items away from their old place, so it needs the right to delete throughout
    // the sources' subtrees, besides the right to create here.
    if (mode == OxPasteKindMove && !CheckRelshipsSubtreeAccess(MainCmdContext(), sources, OxAccessDelete, true))
        return nullptr;
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    TOxRQId destinationId = node ? node->ItemId : rec ? rec->RootItemId : NullRQId;
    if (destinationId.EntityId.isEmpty())
        throw EOxCmdHException(QStringLiteral("Error pasting nav node: cannot identify destination"), OxCmdErrPaste);
    if (destinationId.EntityId == OxDeletedItemsFolderId) {
        // Dropping on this folder is a deletion, not a paste. ReplayPaste recognises it later by
        // the RQId set here.
        TOxCmdHUndoData* undoData = DeleteOnDrop(cutNodes, sources, mode);
        if (undoData)
            undoData->RQId = destinationId;
        return undoData;
    }
    // CanDropOnNavNode needs the nodes themselves to tell whether the destination lies under one.
    // Without a source tree the list stays empty.
    QList<TOxNavNode*> draggedNodes;
    if (TOxNavTreeRec* source = NavTreeRecOfView(sourceControl); source && source->TreeModel)
        for (int i = 0; i < sources.GetCount(); ++i)
            if (TOxNavNode* dragged = source->TreeModel->FindNavNodeByRelshipRQId(*sources.GetItem(i)))
                draggedNodes << dragged;
    if (!CanDropOnNavNode(treeView, node, sourceControl, itemTypes, mode, &draggedNodes, &sources)) {
        if (OnErrorBeep)
            OnErrorBeep();
        return nullptr;
    }
    auto erased = std::make_shared<TOxErasedRelshipsData>();
    auto created = std::make_unique<TOxRQIdList>();
    if (!PasteItems(
            sources, cutNodes, false, false, destinationId, &erased->Relships, created.get(), mode, treeView, node))
        return nullptr;
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = destinationId;
    undoData->RQIds = std::move(created);
    // Only a move has erased relationships to put back. For copies and links the missing data
    // object tells ErasedRelshipsOf that nothing can be reversed this way.
    if (mode == OxPasteKindMove)
        undoData->DataObject = erased;
    undoData->Kind = 0;
    undoData->PasteKind = mode;
    return undoData.release();
}

bool TOxMainCmdH::CanPaste(QObject* target)
{
    if (!NavTreeRecOfView(target)) {
        TOxBaseCmdH* handler = GetCmdHForControl(target);
        // The test against this keeps the handler from calling itself without end when it is also
        // the one registered for the control.
        return handler && handler != this && handler->CanPaste(target);
    }
    bool usable = false;
    SingleOrNoSelectedNode(target, usable);
    const QMimeData* data = CmdUiHooks().GetClipboardData ? CmdUiHooks().GetClipboardData() : nullptr;
    return usable && data && HasAcceptedDropFormat(data);
}

// A null result has two meanings that usable tells apart: with true nothing is selected and the
// paste goes to the view's root, with false several nodes are selected and there is no single
// destination.
TOxNavNode* TOxMainCmdH::SingleOrNoSelectedNode(QObject* target, bool& usable)
{
    const QList<TOxNavNode*> selected = FViews ? FViews->SelectedNavNodes(target) : QList<TOxNavNode*>();
    usable = selected.size() <= 1;
    return selected.size() == 1 ? selected.first() : nullptr;
}

// The order matters: paste, commit, inherited access, clearing of a finished cut, and only then
// the selection. Without items in the program's own format, the data goes to PasteOutsideData.
TOxCmdHUndoData* TOxMainCmdH::Paste(QObject* target)
{
    if (!NavTreeRecOfView(target)) {
        TOxBaseCmdH* handler = GetCmdHForControl(target);
        return handler && handler != this ? handler->Paste(target) : nullptr;
    }
    bool usable = false;
    TOxNavNode* node = SingleOrNoSelectedNode(target, usable);
    const QMimeData* data = CmdUiHooks().GetClipboardData ? CmdUiHooks().GetClipboardData() : nullptr;
    if (!usable || !data)
        return nullptr;
    if (!DataObjectHasFormat(data, GetClipboardFormatId(CFSTR_CVITEMS)))
        return PasteOutsideData(target, node, data);
    TOxFormatEtc format;
    format.Format = GetClipboardFormatId(CFSTR_CVITEMS);
    QByteArray bytes;
    if (GetDataObjectData(data, format, true, bytes) != S_OK)
        return nullptr;
    TOxRQIdList sources;
    for (const TOxRQId& id : OxParseCvItemsText(bytes))
        sources.Add(id);
    // Stays 0 when the clipboard does not state the types; the paste goes on and
    // ItemAcceptsChildKind is asked with 0.
    quint32 itemTypes = 0;
    format.Format = GetClipboardFormatId(CFSTR_CVITEMTYPES);
    if (GetDataObjectData(data, format, false, bytes) == S_OK)
        OxDwordFromBytes(bytes, itemTypes);
    quint32 effect = DROPEFFECT_COPY;
    // Kept apart from the value, so that the cut is cleared below only if the clipboard really
    // stated a move.
    const bool effectRead = GetPreferredDropEffect(data, effect) == S_OK;
    const quint8 mode = IsCopyEffect(effect) ? OxPasteKindCopy : OxPasteKindMove;
    // A move hands over the cut list, so PasteItems can take the cut nodes out of the tree. No
    // source control is given, so the drop rules for dragged nodes do not apply.
    std::unique_ptr<TOxCmdHUndoData> undoData(PasteToNavNode(
        target, node, mode, itemTypes, mode == OxPasteKindMove ? &CutRelshipIds : nullptr, nullptr, sources));
    // PasteItems may have changed some sources before it gave up, and those changes must not reach
    // a later commit.
    if (!undoData) {
        DiscardMainUpdates();
        PasteSelection.Clear();
        return nullptr;
    }
    CommitPasteUpdates({ undoData->RQId.ReposId });
    InheritAccessForPastedItems();
    // A cut can be pasted once: its relationships are erased by now, and a second paste would fail
    // to find them. The empty data object replaces the clipboard's content.
    if (effectRead && effect == DROPEFFECT_MOVE) {
        CutRelshipIds.clear();
        if (CmdUiHooks().SetClipboardData)
            CmdUiHooks().SetClipboardData(new TOxDataObject());
    }
    PasteSelection.Clear();
    // RQIds also lists copied attribute definitions, which are held by system folders. Testing the
    // parent leaves only what was pasted under the destination.
    if (undoData->RQIds)
        for (int i = 0; i < undoData->RQIds->GetCount(); ++i)
            if (auto relationship = FindRelship(*undoData->RQIds->GetItem(i));
                relationship && relationship->GetFromItemRQId() == undoData->RQId)
                PasteSelection.Add(relationship->GetRQId());
    ApplyPasteSelection(target);
    return undoData.release();
}

// Files, addresses, pages, pictures, messages and text become new items.
TOxCmdHUndoData* TOxMainCmdH::PasteOutsideData(QObject* target, TOxNavNode* node, const QMimeData* data)
{
    // Outside data has no original to take away, so it goes in as a copy, and replaying it uses
    // the trash like any other copy.
    std::unique_ptr<TOxCmdHUndoData> undoData(DoDropPasteData(target, node, OxPasteKindCopy, nullptr, nullptr, data));
    if (!undoData) {
        DiscardMainUpdates();
        return nullptr;
    }
    CommitMainUpdates();
    InheritAccessForPastedItems();
    PasteSelection.Clear();
    if (undoData->RQIds)
        PasteSelection.Assign(*undoData->RQIds);
    ApplyPasteSelection(target);
    return undoData.release();
}

// Uses up PasteSelection: the list is empty afterwards, even when the view has no tree.
void TOxMainCmdH::ApplyPasteSelection(QObject* treeView)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    if (!rec || !rec->TreeModel || !FViews) {
        PasteSelection.Clear();
        return;
    }
    bool cleared = false;
    for (int i = 0; i < PasteSelection.GetCount(); ++i)
        if (TOxNavNode* node = rec->TreeModel->FindNavNodeByRelshipRQId(*PasteSelection.GetItem(i))) {
            // The old selection goes only once a pasted node is found, so it survives when the
            // tree shows none of them.
            if (!cleared)
                FViews->ClearNavSelection(rec->TreeView);
            cleared = true;
            FViews->SelectNavNode(rec->TreeView, node, false);
        }
    PasteSelection.Clear();
}

// Makes the erased relationships again and erases their counterparts, then swaps the two lists in
// the undo data. A second call therefore moves the items forward again, which is how undo and redo
// share it.
void TOxMainCmdH::ReversePasteMove(TOxCmdHUndoData& undoData)
{
    TOxErasedRelshipsData* erased = ErasedRelshipsOf(undoData);
    if (!erased || !undoData.RQIds)
        return;
    // Pairs are matched by index, and definition relationships stand at the end of RQIds without a
    // partner. With 2 erased and 3 new ones, count is 2 and the third is left in place.
    const int count = std::min(erased->Relships.GetCount(), undoData.RQIds->GetCount());
    // The repositories that get items back. Items are copied once for each of them, and they are
    // the receivers in the final commit.
    QStringList groups;
    for (int i = 0; i < count; ++i)
        if (!groups.contains(erased->Relships.GetItem(i)->GetRepositoryId()))
            groups << erased->Relships.GetItem(i)->GetRepositoryId();
    TOxAllRepositoriesContext* context = MainCmdContext();
    for (const QString& reposId : std::as_const(groups)) {
        TOxRQIdList toCopy;
        for (int i = 0; i < count; ++i) {
            if (erased->Relships.GetItem(i)->GetRepositoryId() != reposId)
                continue;
            auto counterpart = FindRelship(*undoData.RQIds->GetItem(i));
            // Only an item that now lives in another repository has to be copied back; within one
            // repository it never left.
            if (counterpart && counterpart->GetRepositoryId() != reposId)
                toCopy.Add(counterpart->GetToItemRQId());
        }
        // The flags are those PasteItems uses for a move, so the items keep their entity ids and
        // can be addressed by them below.
        if (toCopy.GetCount() > 0)
            CopyItemsToRepository(context, toCopy, true, false, false, reposId, nullptr);
    }
    QList<TOxRQId> restored;
    auto nowErased = std::make_shared<TOxErasedRelshipsData>();
    QList<std::shared_ptr<IOxCvRelationship>> counterparts;
    for (int i = count - 1; i >= 0; --i) {
        auto old = erased->Relships.GetItem(i);
        auto counterpart = FindRelship(*undoData.RQIds->GetItem(i));
        if (!counterpart)
            continue;
        auto parent = FindItem(old->GetFromItemRQId());
        if (!parent)
            RaiseItemNotFound(old->GetFromItemRQId());
        // Built from the old relationship's repository and the item's entity id, so it names the
        // item in its former repository and not the one at the counterpart.
        const TOxRQId toItem { old->GetRepositoryId(), old->GetToItemRQId().EntityId };
        // The old id is passed along, because a recorded order, such as that of a drag, names its
        // relationships by id.
        auto again = parent->GetChildRelationships().AddNew(
            toItem, old->GetRelationshipNature(), old->GetCaption(), old->GetId());
        if (!again)
            throw EOxCmdHException(
                QStringLiteral("Error pasting: the caption \"%1\" cannot be used here.").arg(old->GetCaption()), 5);
        again->SetSeqNr(old->GetSeqNr());
        // The loop runs backwards, so prepending restores the original order. Both lists skip a
        // missing counterpart alike and stay paired for the next call.
        restored.prepend(again->GetRQId());
        counterparts.prepend(counterpart);
        // Erased only after the replacement exists, while the list keeps the object for the way
        // back.
        counterpart->Erase();
        PasteSelection.Add(again->GetRQId());
    }
    auto next = std::make_unique<TOxRQIdList>();
    for (const TOxRQId& id : std::as_const(restored))
        next->Add(id);
    for (const auto& counterpart : std::as_const(counterparts))
        nowErased->Relships.Add(counterpart);
    undoData.RQIds = std::move(next);
    undoData.DataObject = nowErased;
    CommitPasteUpdates(groups);
}

void TOxMainCmdH::UndoPasteCmd(TOxCmdHUndoData& undoData)
{
    ReplayPaste(undoData, true);
}

void TOxMainCmdH::RedoPasteCmd(TOxCmdHUndoData& undoData)
{
    ReplayPaste(undoData, false);
}

// Copies, links and items made from outside data go to the trash and come
// back; a move is reversed, either way.
void TOxMainCmdH::ReplayPaste(TOxCmdHUndoData& undoData, bool undo)
{
    TPasteBusy busy;
    PasteSelection.Clear();
    // A move into the deleted-items folder was carried out as a deletion, so it is not reversed
    // here but goes through the delete steps below.
    if (undoData.PasteKind == OxPasteKindMove && undoData.RQId.EntityId != OxDeletedItemsFolderId) {
        ReversePasteMove(undoData);
    } else {
        // Undoing a copy gives true == true, so it goes to the trash, and redoing it gives false.
        // A drop on the trash has the kind move: undo gives false and brings the items back, redo
        // gives true and deletes them again.
        const bool toTrash = (undoData.PasteKind != OxPasteKindMove) == undo;
        if (toTrash)
            RedoDelete(undoData);
        else if (undoData.RQIds && undoData.RQIds->GetCount() > 0)
            UndoDelete(undoData);
        CommitMainUpdates();
    }
    PasteSelection.Clear();
}

// Only a move deletes: a copy or link dropped on the trash must not take the
// originals with it.
TOxCmdHUndoData* TOxMainCmdH::DeleteOnDrop(QList<TOxRQId>* cutNodes, const TOxRQIdList& sources, quint8 mode)
{
    if (mode != OxPasteKindMove) {
        if (OnErrorBeep)
            OnErrorBeep();
        return nullptr;
    }
    TOxCmdHUndoData* made = nullptr;
    const bool done = DeleteTreeItems(sources, true, made, true);
    // Ownership is taken before the result is tested, so undo data made by a deletion that did not
    // finish is freed.
    std::unique_ptr<TOxCmdHUndoData> undoData(made);
    if (!done || !undoData)
        return nullptr;
    // The deleted relationships may be shown in several trees, so their nodes go from each open
    // one, but only for ids on the cut list.
    if (cutNodes && DM1()) {
        TOxNavTreeList& trees = DM1()->NavTreeList();
        for (int i = 0; i < sources.GetCount(); ++i) {
            const TOxRQId& id = *sources.GetItem(i);
            if (!cutNodes->contains(id))
                continue;
            cutNodes->removeAll(id);
            for (int t = 0; t < trees.Count(); ++t)
                if (TOxNavTreeModel* model = trees.GetItem(t)->TreeModel.get())
                    model->DeleteNavNodesOfRelship(id);
        }
    }
    // Together with the folder's id, which PasteToNavNode puts into RQId, this kind makes
    // ReplayPaste treat the drop as a deletion.
    undoData->PasteKind = OxPasteKindMove;
    undoData->Kind = 0;
    return undoData.release();
}
