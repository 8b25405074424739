/*
 * Runs the properties dialogs for items and associations, creates associations between items, and
 * undoes and redoes both. State is captured before a dialog opens and goes into a TOxCmdHUndoData
 * entry when the dialog ends with OK; a cancel discards the pending updates and yields no entry.
 * Undo and redo of properties are the same exchange in SwapItemProperties: the entry's state goes
 * into the repository and the state it replaces goes into the entry. While a dialog is open,
 * FReadOnlyNotes points to a list in which NoteReadOnlyChanged records read-only flags, so that
 * these can be swapped back too. Work ends in CommitMainUpdates or, on failure, in
 * DiscardMainUpdates.
 */
#include "OxLocalize.h"
#include "OxUAppServices.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAssociation.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "OxUndoRedo.h"

#include <vector>

namespace {

// The kind decides how SwapItemProperties treats an entry and what its untyped AuxObject is cast
// to: item parts for OxPropsKindItems, read-only flags for OxPropsKindItem and
// OxPropsKindSubitemFlags. The two must be set to match, because the static cast checks nothing.
constexpr quint8 OxPropsKindItem = 0;
constexpr quint8 OxPropsKindAssociation = 1;
// Several items at once: each item's state in a part of its own.
constexpr quint8 OxPropsKindItems = 2;

using TOxPropsItemParts = std::vector<std::unique_ptr<TOxCmdHUndoData>>;
// The read-only flags the command set on subitems, each with its flag before.
constexpr quint8 OxPropsKindSubitemFlags = 3;
using TOxPropsFlags = QList<std::pair<TOxRQId, bool>>;
// No common item type among the relationships.
constexpr quint8 OxNoCommonItemType = 0xFF;
constexpr int OxCmdErrAccessDenied = 200;

// Tasks and alarms share one handler, as do the three discussion types. A type without a case here
// goes to the main handler, so a new item type with its own area needs a case.
TOxCmdHandlerKind OwnerKindOfItemType(quint8 itemType)
{
    switch (itemType) {
    case OxItemTypeFile:
        return chkDocument;
    case OxItemTypeNote:
        return chkNotes;
    case OxItemTypeTask:
    case OxItemTypeAlarm:
        return chkTasks;
    case OxItemTypeEmail:
        return chkEmail;
    case OxItemTypeDiscServer:
    case OxItemTypeDiscGroup:
    case OxItemTypeDiscPosting:
        return chkDiscussions;
    default:
        return chkMain;
    }
}

// The handler of the item type's area; the main handler stands in for an
// area whose handler does not run.
TOxBaseCmdH* CmdHForItemType(quint8 itemType)
{
    if (TOxBaseCmdH* handler = CmdHandler(OwnerKindOfItemType(itemType)))
        return handler;
    return TOxMainCmdH::Instance();
}

// The handler whose dialog edits the kind's properties. An e-mail, a
// discussion group and a posting have no page of their own: their handlers
// would show the plain dialog, which the main handler runs.
TOxBaseCmdH* PropertiesCmdHForItemType(quint8 itemType)
{
    switch (itemType) {
    case OxItemTypeEmail:
    case OxItemTypeDiscGroup:
    case OxItemTypeDiscPosting:
        return TOxMainCmdH::Instance();
    default:
        return CmdHForItemType(itemType);
    }
}

// Callers use the result without a null check, so a missing relationship has to leave through the
// raise.
std::shared_ptr<IOxCvRelationship> RelshipOrRaise(const TOxRQId& id)
{
    auto relationship = FindRelship(id);
    if (!relationship)
        RaiseRelshipNotFound(id);
    return relationship;
}

// The counterpart of RelshipOrRaise one step further: a relationship can be found while the item
// it points to is not.
std::shared_ptr<IOxCvItem> ToItemOrRaise(const std::shared_ptr<IOxCvRelationship>& relationship)
{
    auto item = FindItem(relationship->GetToItemRQId());
    if (!item)
        throw EOxCmdHException(QStringLiteral("Item not found. Id=\"%1\"").arg(relationship->GetToItemRQId().EntityId),
            OxCmdErrItemNotFound);
    return item;
}

// The common type of the relationships' items; OxNoCommonItemType when they
// differ or one is missing.
quint8 CommonItemType(const TOxRQIdList& relshipIds)
{
    // For the types file, file, note, the first pass sets file, the second agrees and the third
    // returns OxNoCommonItemType. An empty list returns this starting value.
    quint8 common = OxNoCommonItemType;
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        auto relationship = FindRelship(*relshipIds.GetItem(i));
        auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
        if (!item)
            return OxNoCommonItemType;
        // The first item has nothing to be compared with, so a single relationship gives its own
        // item's type.
        if (i > 0 && item->GetItemType() != common)
            return OxNoCommonItemType;
        common = item->GetItemType();
    }
    return common;
}

// Read afresh: the session's cached descriptor follows change notices that
// arrive through the event loop, after the command that caused them.
std::shared_ptr<IOxCvSecurityDescriptor> DescriptorOf(const std::shared_ptr<IOxCvItem>& item)
{
    return CreateCvSecurityDescriptor(item->GetAllReposContext(), item->GetInfoSvcs(), item->GetId());
}

// Captures what the writer puts out and rewinds the stream, so that a reader starts at the first
// byte instead of the end.
template <class TWriter> std::unique_ptr<TOxMemoryStream> StreamOf(TWriter&& write)
{
    auto stream = std::make_unique<TOxMemoryStream>();
    write(*stream);
    stream->SetPosition(0);
    return stream;
}

// Reads the keywords into a tree of their own, which an undo entry can keep and SwapItemProperties
// can later store back.
std::unique_ptr<TOxKeywordIndexNode> ItemKeywords(const std::shared_ptr<IOxCvItem>& item)
{
    auto node = TOxKeywordIndexNode::CreateRoot(item->GetAllReposContext(), item->GetInfoSvcs());
    node->AddItemKeywordsById(item->GetId());
    return node;
}

// Loads the values at once, so the result holds the state at the time of the call and has to be
// taken before a change is stored.
std::shared_ptr<TOxCvItemCAttribAllSetsValues> ItemCAttribValues(const std::shared_ptr<IOxCvItem>& item)
{
    auto values = std::make_shared<TOxCvItemCAttribAllSetsValues>(item->GetAllReposContext(), item->GetInfoSvcs());
    values->SetItemId(item->GetId());
    values->Load();
    return values;
}

[[noreturn]] void RaiseSecurityDenied(const QString& caption)
{
    // The text's placeholder is %s, which QString::arg does not fill, hence the replace. A caption
    // Plan appears in the message as "Plan", quotes included.
    throw EOxCmdHException(
        GetLocalizedText(509, QStringLiteral("You do not have the required access permission for %s"))
            .replace(QStringLiteral("%s"), QLatin1Char('"') + caption + QLatin1Char('"')),
        OxCmdErrAccessDenied);
}

} // namespace

void TOxMainCmdH::ClearUndoHistory()
{
    if (TOxAppServices* app = AppServices())
        app->UndoCtlr().Clear();
}

// An OnCheckItemAccess hook replaces the standard check entirely; the two results are not
// combined.
bool TOxMainCmdH::ItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights)
{
    return OnCheckItemAccess ? OnCheckItemAccess(item, rights) : CheckItemAccessRight(item, rights);
}

// Appends to relshipIds without clearing it, so callers pass an empty list. False means that the
// hook is not set or gave no answer for the target; true says nothing about the count, which
// callers check themselves.
bool TOxMainCmdH::SelectedRelships(QObject* target, TOxRQIdList& relshipIds)
{
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    QList<quint8> types;
    if (!OnGetSelectedNodes || !OnGetSelectedNodes(target, relships, items, types))
        return false;
    for (const TOxRQId& id : relships)
        relshipIds.Add(id);
    return true;
}

// The thread rows of the discussions are no tree of the main handler's: their
// handler answers for the postings selected there.
static TOxBaseCmdH* ThreadRowsHandler(QObject* target)
{
    TOxBaseCmdH* handler = CmdHandler(chkDiscussions);
    return handler && target && handler->CanShowProperties(target) ? handler : nullptr;
}

// Follows the same order as ShowProperties: discussion rows first, then associations, then the
// tree's selection. A change of order in one belongs in the other as well.
bool TOxMainCmdH::CanShowProperties(QObject* target)
{
    if (ThreadRowsHandler(target))
        return true;
    try {
        // An association view names its associations; the tree's selection
        // only counts for the other controls.
        const QList<TOxRQId> associations
            = OnGetSelectedAssociations ? OnGetSelectedAssociations(target) : QList<TOxRQId>();
        // A view that names associations settles the question here. With two of them the answer is
        // no, even if the tree has a usable selection.
        if (!associations.isEmpty())
            return associations.size() == 1;
        TOxRQIdList relships;
        return SelectedRelships(target, relships) && relships.GetCount() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Returns an undo entry that the caller owns, or null when nothing was selected or the dialog was
// cancelled.
TOxCmdHUndoData* TOxMainCmdH::ShowProperties(QObject* target)
{
    if (TOxBaseCmdH* rows = ThreadRowsHandler(target))
        return rows->ShowProperties(target);
    const QList<TOxRQId> associations
        = OnGetSelectedAssociations ? OnGetSelectedAssociations(target) : QList<TOxRQId>();
    if (associations.isEmpty()) {
        TOxRQIdList relships;
        SelectedRelships(target, relships);
        return relships.GetCount() > 0 ? EditRelshipItemProperties(relships) : nullptr;
    }
    if (associations.size() != 1)
        return nullptr;
    auto association = RelshipOrRaise(associations.first());
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = associations.first();
    undoData->Kind = OxPropsKindAssociation;
    // The state has to be written before the dialog opens, since afterwards the association may
    // already carry the new values.
    undoData->StateStream = StreamOf([&](TOxStream& stream) { association->WriteToStream(stream); });
    if (!OnShowModifyAssociationDialog || !OnShowModifyAssociationDialog(associations.first())) {
        DiscardMainUpdates();
        return nullptr;
    }
    CommitMainUpdates();
    return undoData.release();
}

// A single item with a handler gets one entry, which the handler creates and this method fills
// with the earlier state. Otherwise the entry is a list of parts, one for each item. The list must
// not be empty, because the entry takes its RQId from the first relationship; ShowProperties
// checks the count before it calls.
TOxCmdHUndoData* TOxMainCmdH::EditRelshipItemProperties(const TOxRQIdList& relshipIds)
{
    const quint8 itemType = CommonItemType(relshipIds);
    TOxBaseCmdH* handler = itemType != OxNoCommonItemType ? PropertiesCmdHForItemType(itemType) : nullptr;
    if (relshipIds.GetCount() == 1 && handler) {
        const TOxRQId relshipId = *relshipIds.GetItem(0);
        auto relationship = RelshipOrRaise(relshipId);
        auto item = ToItemOrRaise(relationship);
        // The snapshot only reads: no write transaction is held while the
        // dialog is open, so the index service and the importer keep writing.
        auto snapshot = std::make_unique<TOxCmdHUndoData>();
        snapshot->Caption = relationship->GetCaption();
        snapshot->ExtraStream = StreamOf([&](TOxStream& stream) { DescriptorOf(item)->WriteToStream(stream); });
        snapshot->StateStream = StreamOf([&](TOxStream& stream) { item->WriteToStream(stream); });
        // Without the read right both members stay null, and SwapItemProperties then leaves custom
        // attributes and keywords alone.
        if (ItemAccess(item, OxAccessRead)) {
            snapshot->CAttribValues = ItemCAttribValues(item);
            snapshot->KeywordNode = ItemKeywords(item);
        }
        TOxCmdHUndoData* given = nullptr;
        bool ok = false;
        const auto notes = std::make_shared<TOxPropsFlags>();
        // The list is shared: NoteReadOnlyChanged fills it through the member while the local
        // pointer keeps it for the entry. The member must be reset on both ways out, or later flag
        // changes would be noted in an entry that is already finished.
        FReadOnlyNotes = notes;
        try {
            ok = handler->EditItemProperties(relshipIds, itemType, given);
        } catch (...) {
            FReadOnlyNotes.reset();
            DiscardMainUpdates();
            throw;
        }
        FReadOnlyNotes.reset();
        std::unique_ptr<TOxCmdHUndoData> undoData(given);
        // OK without undo data is treated like a cancel, because there would be no entry to take
        // the snapshot.
        if (!ok || !undoData) {
            DiscardMainUpdates();
            return nullptr;
        }
        undoData->RQId = relshipId;
        undoData->Kind = OxPropsKindItem;
        undoData->ItemType = itemType;
        // The handler's entry may already hold data of its own kind, so the snapshot's members are
        // moved into it rather than the entry being replaced.
        undoData->Caption = snapshot->Caption;
        undoData->ExtraStream = std::move(snapshot->ExtraStream);
        undoData->StateStream = std::move(snapshot->StateStream);
        undoData->CAttribValues = std::move(snapshot->CAttribValues);
        undoData->KeywordNode = std::move(snapshot->KeywordNode);
        if (!notes->isEmpty())
            undoData->AuxObject = notes;
        // This is set to the main handler even when another one ran the dialog, because the swap
        // is done here for every item type.
        undoData->OwnerCmdH = this;
        CommitMainUpdates();
        return undoData.release();
    }
    // Every item's state before the dialog, so that one command undoes and
    // redoes the change of all of them.
    auto parts = std::make_shared<TOxPropsItemParts>();
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        auto relationship = RelshipOrRaise(*relshipIds.GetItem(i));
        auto item = ToItemOrRaise(relationship);
        auto part = std::make_unique<TOxCmdHUndoData>();
        part->RQId = relationship->GetRQId();
        part->Kind = OxPropsKindItem;
        part->ItemType = item->GetItemType();
        part->Caption = relationship->GetCaption();
        part->ExtraStream = StreamOf([&](TOxStream& stream) { DescriptorOf(item)->WriteToStream(stream); });
        part->StateStream = StreamOf([&](TOxStream& stream) { item->WriteToStream(stream); });
        part->OwnerCmdH = this;
        parts->push_back(std::move(part));
    }
    bool ok = false;
    const auto notes = std::make_shared<TOxPropsFlags>();
    FReadOnlyNotes = notes;
    try {
        if (handler) {
            TOxCmdHUndoData* given = nullptr;
            ok = handler->EditItemProperties(relshipIds, itemType, given);
            // The parts already hold the earlier states, so an entry the handler may have made is
            // not used and is freed here.
            delete given;
        } else {
            ok = OnShowPropertiesDialog && OnShowPropertiesDialog(relshipIds, itemType);
        }
    } catch (...) {
        // The notes are detached before the updates are discarded. The history is cleared for the
        // same reason as on a cancel: part of the change may already be committed.
        FReadOnlyNotes.reset();
        DiscardMainUpdates();
        ClearUndoHistory();
        throw;
    }
    FReadOnlyNotes.reset();
    if (!ok) {
        DiscardMainUpdates();
        // What Apply committed before Cancel has no entry: older entries may
        // no longer fit the items.
        ClearUndoHistory();
        return nullptr;
    }
    CommitMainUpdates();
    // The flags become one more part at the end of the list, so a swap reaches them after the
    // items, for undo and redo alike.
    if (!notes->isEmpty()) {
        auto flags = std::make_unique<TOxCmdHUndoData>();
        flags->Kind = OxPropsKindSubitemFlags;
        flags->AuxObject = notes;
        parts->push_back(std::move(flags));
    }
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = *relshipIds.GetItem(0);
    undoData->Kind = OxPropsKindItems;
    // This may be OxNoCommonItemType. The swap does not depend on it, since each item's part
    // carries its own type.
    undoData->ItemType = itemType;
    undoData->AuxObject = parts;
    undoData->OwnerCmdH = this;
    return undoData.release();
}

// For a single item an empty entry tells EditRelshipItemProperties that the change can be undone,
// and it fills in the state. For several items undoData stays null, because the caller builds the
// parts itself.
bool TOxMainCmdH::EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData)
{
    undoData = nullptr;
    const bool ok = OnShowPropertiesDialog && OnShowPropertiesDialog(itemIds, itemType);
    if (ok && itemIds.GetCount() == 1)
        undoData = new TOxCmdHUndoData;
    return ok;
}

void TOxMainCmdH::SaveItemRedoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
    const std::shared_ptr<IOxCvItem>& item)
{
    // The main handler keeps the same part in both directions, so a change to SaveItemUndoState
    // applies to redo as well.
    SaveItemUndoState(undoData, relationship, item);
}

// The main handler swaps the state for every handler; the owner of the item's
// kind keeps its part through SaveItemUndoState and SaveItemRedoState.
void TOxMainCmdH::UndoPropertiesCmd(TOxCmdHUndoData& undoData)
{
    SwapItemProperties(undoData, true);
}

void TOxMainCmdH::RedoPropertiesCmd(TOxCmdHUndoData& undoData)
{
    SwapItemProperties(undoData, false);
}

void TOxMainCmdH::UndoEditItemProperties(TOxCmdHUndoData& undoData)
{
    SwapItemProperties(undoData, true);
}

void TOxMainCmdH::RedoEditItemProperties(TOxCmdHUndoData& undoData)
{
    SwapItemProperties(undoData, false);
}

// Changes outside a properties dialog are ignored, as no list is attached then. If Apply turns a
// flag from false to true and OK turns it back, the calls bring false and then true; the first is
// kept, so an undo restores false.
void TOxMainCmdH::NoteReadOnlyChanged(const TOxRQId& itemId, bool before)
{
    if (!FReadOnlyNotes)
        return;
    // Apply and OK may both change an item: its flag before the first counts.
    for (const auto& [id, flag] : std::as_const(*FReadOnlyNotes))
        if (id == itemId)
            return;
    FReadOnlyNotes->append({ itemId, before });
}

namespace {

// Sets each noted item's flag to the noted one and notes the flag it had, so
// the next swap goes back. Items gone meanwhile are passed over.
void SwapReadOnlyFlags(TOxPropsFlags& flags)
{
    // The flag is bound by reference because it is overwritten. With false noted and true current,
    // the item becomes false and true is noted, which the next swap puts back.
    for (auto& [id, flag] : flags) {
        auto item = FindItem(id);
        if (!item)
            continue;
        const bool current = item->GetReadOnly();
        if (current != flag)
            item->SetReadOnly(flag);
        flag = current;
    }
}

} // namespace

// Exchanges the entry's state with the current one. With caption A before an edit and B after it,
// undo sets A and keeps B, and redo sets B and keeps A. The undo flag matters only for which save
// method of the owner is called.
void TOxMainCmdH::SwapItemProperties(TOxCmdHUndoData& undoData, bool undo)
{
    if (undoData.Kind == OxPropsKindItems) {
        // Each part goes through its own swap and commit, with the kind and item type it carries.
        if (auto parts = std::static_pointer_cast<TOxPropsItemParts>(undoData.AuxObject))
            for (const auto& part : *parts)
                SwapItemProperties(*part, undo);
        return;
    }
    // This kind has no StateStream, so it must be handled before the checks below, which would end
    // the swap.
    if (undoData.Kind == OxPropsKindSubitemFlags) {
        if (auto flags = std::static_pointer_cast<TOxPropsFlags>(undoData.AuxObject)) {
            try {
                SwapReadOnlyFlags(*flags);
                CommitMainUpdates();
            } catch (...) {
                DiscardMainUpdates();
                throw;
            }
        }
        return;
    }
    // An association entry without state raises an error, while an item entry goes on to the quiet
    // return below.
    if (!undoData.StateStream && undoData.Kind == OxPropsKindAssociation)
        throw EOxCmdHException(
            GetLocalizedText(116, QStringLiteral("Property values are not available.")), OxCmdErrUnexpectedType);
    // A step that failed once leaves no state: the entry does nothing again.
    if (!undoData.StateStream)
        return;
    try {
        if (undoData.Kind == OxPropsKindAssociation) {
            auto association = RelshipOrRaise(undoData.RQId);
            // The current state is written out before ReadFromStream overwrites it and enters the
            // entry only after the commit.
            auto current = StreamOf([&](TOxStream& stream) { association->WriteToStream(stream); });
            undoData.StateStream->SetPosition(0);
            association->ReadFromStream(*undoData.StateStream);
            CommitMainUpdates();
            undoData.StateStream = std::move(current);
            return;
        }
        // This is the owner of the item type, not the handler that ran the dialog: an e-mail is
        // edited through the main handler, but its own handler saves its part here when it runs.
        TOxBaseCmdH* owner = CmdHForItemType(undoData.ItemType);
        if (!owner)
            return;
        auto relationship = RelshipOrRaise(undoData.RQId);
        auto item = ToItemOrRaise(relationship);
        auto descriptor = DescriptorOf(item);
        auto currentAcl = StreamOf([&](TOxStream& stream) { descriptor->WriteToStream(stream); });
        // Putting back an owner or access list is a change of security: it
        // needs the write right and ownership or the administration, now.
        const bool mayChangeSecurity = ItemAccess(item, OxAccessWrite)
            && (item->GetOwnerId() == GetReposUserId(item) || UserIsCvAdminOnRepository(item->GetRepositoryId()));
        const QString ownerBefore = item->GetOwnerId();
        // Unchanged access bytes pass, so a user without security rights can still undo a plain
        // caption change. The check comes before the first modification. Its raise also runs
        // through the catch below, so a refused entry loses its state.
        if (!mayChangeSecurity && undoData.ExtraStream && currentAcl->Bytes() != undoData.ExtraStream->Bytes())
            RaiseSecurityDenied(relationship->GetCaption());

        // Kept before it is overwritten: it becomes the entry's caption for the next swap and
        // names the item in the error message below.
        const QString caption = relationship->GetCaption();
        relationship->SetCaption(undoData.Caption);

        if (undoData.ExtraStream) {
            undoData.ExtraStream->SetPosition(0);
            descriptor->ReadFromStream(*undoData.ExtraStream);
            descriptor->NotifyChangedAll(OxChangeKindModified, true);
        }

        // The current state must be written out before the next lines read the old one into the
        // same item.
        auto currentState = StreamOf([&](TOxStream& stream) { item->WriteToStream(stream); });
        undoData.StateStream->SetPosition(0);
        item->ReadFromStream(*undoData.StateStream);
        // The owner is part of the item's state and can be compared only after reading it. If X
        // owns the item now and the old state names Y, a user without security rights is refused
        // and the pending updates are dropped.
        if (!mayChangeSecurity && item->GetOwnerId() != ownerBefore) {
            DiscardMainUpdates();
            RaiseSecurityDenied(caption);
        }

        std::shared_ptr<void> currentValues;
        if (undoData.CAttribValues) {
            auto saved = std::static_pointer_cast<TOxCvItemCAttribAllSetsValues>(undoData.CAttribValues);
            // The item id is set and the values are stored on a copy, so the saved set in the
            // entry stays as it was. The current values are loaded before Store, as a later load
            // would return the restored ones.
            auto copy
                = std::make_shared<TOxCvItemCAttribAllSetsValues>(item->GetAllReposContext(), item->GetInfoSvcs());
            copy->Assign(*saved);
            currentValues = ItemCAttribValues(item);
            copy->SetItemId(item->GetId());
            copy->Store();
        }

        std::unique_ptr<TOxKeywordIndexNode> currentKeywords;
        if (undoData.KeywordNode) {
            currentKeywords = ItemKeywords(item);
            // The existing keyword extensions are collected before the saved ones are stored, so
            // the loop at the end erases just the old ones. If the item has a and b and the entry
            // holds b and c, the two collected extensions go and the newly stored b and c stay.
            // Erasing from a list also keeps the iterator clear of changes.
            QList<std::shared_ptr<IOxCvExtension>> oldKeywords;
            auto keywords = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
            for (keywords->First(); !keywords->IsDone(); keywords->Next())
                oldKeywords << keywords->GetCurrent();
            undoData.KeywordNode->StoreSubtree();
            undoData.KeywordNode->StoreTextKeywordCnxns(item->GetId(), item->GetItemType());
            for (const auto& keyword : oldKeywords)
                keyword->Erase();
        }

        // The owner exchanges its own part before the commit, so its changes are committed or
        // discarded together with the rest.
        if (undo)
            owner->SaveItemUndoState(undoData, relationship, item);
        else
            owner->SaveItemRedoState(undoData, relationship, item);
        // In an item entry AuxObject holds the read-only flags, not parts; the kinds handled above
        // have already returned.
        if (undoData.AuxObject)
            SwapReadOnlyFlags(*std::static_pointer_cast<TOxPropsFlags>(undoData.AuxObject));
        CommitMainUpdates();

        // The entry takes over the replaced state only once the commit has succeeded.
        undoData.Caption = caption;
        undoData.ExtraStream = std::move(currentAcl);
        undoData.StateStream = std::move(currentState);
        // A member that was null stays null, so the next swap skips that step again.
        if (undoData.CAttribValues)
            undoData.CAttribValues = currentValues;
        if (undoData.KeywordNode)
            undoData.KeywordNode = std::move(currentKeywords);
    } catch (...) {
        // The pending updates go, and with the state reset a later call ends at the check above
        // instead of repeating a failed swap.
        DiscardMainUpdates();
        undoData.StateStream.reset();
        throw;
    }
}

// When the target answers with a selection, it must be exactly one relationship. The shown
// relationship counts only when there is no such answer.
bool TOxMainCmdH::CanNewAssociation(QObject* target)
{
    try {
        TOxRQIdList relships;
        if (SelectedRelships(target, relships))
            return relships.GetCount() == 1;
        return OnGetShownRelship && OnGetShownRelship() != NullRQId;
    } catch (const std::exception&) {
        return false;
    }
}

// With NullRQId as the target the dialog supplies the values; otherwise the association is made at
// once with default values. Returns null, with nothing created, when there is no source or the
// dialog is cancelled.
TOxCmdHUndoData* TOxMainCmdH::NewAssociation(QObject* target, const TOxRQId& targetRelshipId)
{
    TOxRQIdList relships;
    SelectedRelships(target, relships);
    TOxRQId sourceId = relships.GetCount() == 1 ? *relships.GetItem(0) : NullRQId;
    if (sourceId == NullRQId && OnGetShownRelship)
        sourceId = OnGetShownRelship();
    if (sourceId == NullRQId)
        return nullptr;
    auto source = RelshipOrRaise(sourceId);
    auto item = ToItemOrRaise(source);
    TOxNewAssociationValues values;
    if (targetRelshipId == NullRQId) {
        if (!OnShowNewAssociationDialog || !OnShowNewAssociationDialog(item->GetRQId(), source->GetCaption(), values)) {
            DiscardMainUpdates();
            return nullptr;
        }
    } else {
        // An association points to an item, so the target relationship is resolved to the item it
        // leads to.
        values.ToItemId = RelshipOrRaise(targetRelshipId)->GetToItemRQId();
        values.Strength = OxAssnStrengthNotRated;
        values.Direction = OxAssnDirectionBoth;
        values.Caption = GetLocalizedText(115, QStringLiteral("is related to"));
    }
    auto association = TOxCvAssociation::Create(item->GetAllReposContext(), item->GetInfoSvcs());
    association->SetLoaded(true);
    association->SetId(NewGUIDString());
    association->SetStrength(values.Strength);
    association->SetDirection(values.Direction);
    association->SetCaption(values.Caption);
    association->SetDescription(values.Description);
    association->SetToItemRQId(values.ToItemId);
    association->SetCreatedTimestamp(NowUtc());
    item->GetChildRelationships().AddRelationship(association);
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    // Combines the source item's repository with the new id, which is how UndoNewAssociation finds
    // the association again.
    undoData->RQId = { item->GetRepositoryId(), association->GetId() };
    CommitMainUpdates();
    return undoData.release();
}

void TOxMainCmdH::UndoNewAssociation(TOxCmdHUndoData& undoData)
{
    auto association = RelshipOrRaise(undoData.RQId);
    // The state is written before Erase, because RedoNewAssociation rebuilds the association from
    // this stream alone.
    undoData.StateStream = StreamOf([&](TOxStream& stream) { association->WriteToStream(stream); });
    association->Erase();
    CommitMainUpdates();
}

void TOxMainCmdH::RedoNewAssociation(TOxCmdHUndoData& undoData)
{
    // The stream exists only between an undo and the following redo, so without it there is
    // nothing to bring back.
    if (!undoData.StateStream)
        return;
    // The source item is not at hand here, so the repository comes from the entry's id. That id is
    // left unchanged, and the next undo looks the association up by it.
    auto association = TOxCvAssociation::Create(MainCmdContext(), OpenReposInfoSvcs(undoData.RQId.ReposId));
    association->SetLoaded(true);
    undoData.StateStream->SetPosition(0);
    association->ReadFromStream(*undoData.StateStream);
    // Redo does not go through AddRelationship as NewAssociation does, so it announces the
    // association as new itself.
    association->NotifyChanged(OxChangeKindNew, true);
    undoData.StateStream.reset();
    CommitMainUpdates();
}
