/*
 * Implements the shared base of the command handlers: do-nothing answers for the commands,
 * settings kept per handler name, and the moves of items into and out of "Deleted Items".
 * Initialize puts a handler on the data module's list, loads its settings and connects it to the
 * UI hooks; Finalize undoes this and saves. The CmdHandlers functions at the end reach every
 * handler on that list. Deletion and restoring mirror each other: MoveItemsToTrash records on each
 * trash relationship where the item was, and RestoreItemsFromTrash reads that record back.
 * UndoDelete and RedoDelete alternate between the two, handing over fresh ids through the undo
 * data each time.
 */
#include "OxUBaseCmdH.h"

#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUCmdHActionHandler.h"
#include "OxUCmdHooks.h"
#include "OxUCvCAttributesExtns.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvTrashRelationship.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "OxXMLStore.h"

#include <QSet>

#include <mutex>

TOxCmdHUndoData::~TOxCmdHUndoData() = default;

namespace {

// Guards gInstances, which holds the class names claimed in this process. The constructors and
// destructors of different handlers share the set, so it is read and changed under this lock.
std::mutex gInstancesLock;
QSet<QString> gInstances;

// Empty when there is no repositories controller; DeletedItemsFolder treats that like a folder
// that cannot be found.
QString DefaultReposId()
{
    return GetRepositoriesCtlr() ? GetRepositoriesCtlr()->GetDefaultRepositoryId() : QString();
}

// Builds a list of its own, so a handler that joins or leaves the data module's list while being
// called does not disturb the caller's loop. Without a data module the list is empty, and objects
// that are not TOxBaseCmdH are passed over.
QList<TOxBaseCmdH*> RegisteredHandlers()
{
    QList<TOxBaseCmdH*> handlers;
    if (TDM1* dm = DM1())
        for (QObject* object : dm->CmdHandlers())
            if (auto* handler = qobject_cast<TOxBaseCmdH*>(object))
                handlers << handler;
    return handlers;
}

// Throws instead of returning null, so MoveItemsToTrash can use the result unchecked.
std::shared_ptr<IOxCvItem> DeletedItemsFolder()
{
    const TOxRQId id { DefaultReposId(), OxDeletedItemsFolderId };
    auto folder = id.ReposId.isEmpty() ? nullptr : FindItem(id);
    if (!folder)
        throw EOxCmdHException(
            QStringLiteral("Error deleting items: Cannot locate \"Deleted Items\" folder"), OxCmdErrNoDeletedItems);
    return folder;
}

} // namespace

TOxBaseCmdH::TOxBaseCmdH(QObject* owner)
    : QObject(owner)
{
}

TOxBaseCmdH::~TOxBaseCmdH()
{
    // Finalize has normally done this already; a second call finds no action handler and changes
    // nothing. It is repeated for a handler destroyed without Finalize, because the UI hook would
    // otherwise keep a pointer to the deleted FActionHandler.
    ReleaseActions();
    // The name is empty when nothing was claimed. This matters when ClaimSingleInstance throws in
    // a derived constructor: this destructor still runs for the base part, and must not release
    // the claim of the instance that already exists.
    if (!FClaimedInstance.isEmpty()) {
        std::lock_guard guard(gInstancesLock);
        gInstances.remove(FClaimedInstance);
    }
}

void TOxBaseCmdH::ClaimSingleInstance(const QString& className)
{
    // The test and the insertion happen under one lock, so two threads cannot both find the name
    // free.
    std::lock_guard guard(gInstancesLock);
    if (gInstances.contains(className))
        throw EOxCmdHException(
            QStringLiteral("There can only be one instance of %1").arg(className), OxCmdErrSecondInstance);
    gInstances.insert(className);
    // Set after the insertion succeeded, since a name held here tells the destructor to remove it
    // from the set.
    FClaimedInstance = className;
}

// Must be called after construction, not from a base constructor: GetCmdHName, SetDefaultSettings
// and GetActionHandlerKind are virtual and would give the base's answers there.
void TOxBaseCmdH::Initialize()
{
    if (TDM1* dm = DM1())
        dm->AddCmdHandler(this);
    LoadSettings();
    // A setting the store does not hold (a first run, a setting new to this
    // release) starts from the handler's default; one the user saved stays.
    TOxStringList defaults;
    // Defaults are merged after loading, by name. If the store held A=5 and the defaults are A=1
    // and B=2, Settings ends with A=5 and B=2.
    SetDefaultSettings(defaults);
    for (int i = 0; i < defaults.GetCount(); ++i)
        if (Settings.IndexOfName(defaults.GetName(i)) < 0)
            Settings.SetValue(defaults.GetName(i), defaults.GetValueFromIndex(i));
    const int kind = GetActionHandlerKind();
    if (kind >= 0 && CmdUiHooks().SetActionHandler) {
        FActionHandler = std::make_unique<TOxCmdHActionHandler>(this);
        // Remembered because ReleaseActions also runs from the destructor, where a virtual call to
        // GetActionHandlerKind would reach the base version and answer -1.
        FActionHandlerKind = kind;
        CmdUiHooks().SetActionHandler(TOxActionHandlerKind(kind), FActionHandler.get());
    }
}

void TOxBaseCmdH::ReleaseActions()
{
    // The hook is given null before the object is destroyed, so the UI does not hold a dangling
    // pointer in between. The hook gets a plain pointer; ownership stays with FActionHandler.
    if (FActionHandler && CmdUiHooks().SetActionHandler)
        CmdUiHooks().SetActionHandler(TOxActionHandlerKind(FActionHandlerKind), nullptr);
    FActionHandler.reset();
    FActionHandlerKind = -1;
}

// Takes the handler off the actions and the list first, so the CmdHandlers functions no longer
// reach it when its settings are written.
void TOxBaseCmdH::Finalize()
{
    ReleaseActions();
    if (TDM1* dm = DM1())
        dm->RemoveCmdHandler(this);
    SaveSettings();
}

void TOxBaseCmdH::LoadSettings()
{
    TDMLocators* locators = TDMLocators::Instance();
    if (!locators)
        return;
    try {
        // A missing key is not created while loading. Settings then stays as it was, and
        // Initialize fills it from the defaults.
        WithUserSettings(*locators, false, [this](TOxXMLStore& store) {
            if (TOxXMLKey* key = store.RootKey()->OpenKey(GetCmdHName(), false))
                key->GetValues(Settings);
        });
    } catch (const std::exception&) {
        // A settings store that cannot be read leaves the settings as they are.
    }
}

void TOxBaseCmdH::SaveSettings()
{
    TDMLocators* locators = TDMLocators::Instance();
    if (!locators)
        return;
    try {
        WithUserSettings(*locators, true, [this](TOxXMLStore& store) {
            // The old key is dropped first, so a name that has since left Settings does not
            // survive in the store. The key is then created anew and filled.
            store.RootKey()->DeleteKey(GetCmdHName());
            store.RootKey()->OpenKey(GetCmdHName(), true)->WriteValues(Settings);
        });
    } catch (const std::exception&) {
        // Settings are not worth stopping a command or the shut-down for.
    }
}

// Unlike SaveSettings, this neither deletes the key first nor catches exceptions, so a store
// failure reaches the caller. A handler without defaults leaves the store unopened. The handler's
// own Settings are not consulted or changed.
void WriteCmdHandlerDefaults(const TOxBaseCmdH& handler)
{
    TOxStringList defaults;
    handler.SetDefaultSettings(defaults);
    TDMLocators* locators = TDMLocators::Instance();
    if (defaults.GetCount() == 0 || !locators)
        return;
    WithUserSettings(*locators, true,
        [&](TOxXMLStore& store) { store.RootKey()->OpenKey(handler.GetCmdHName(), true)->WriteValues(defaults); });
}

bool TOxBaseCmdH::CanOpenItem(
    const std::shared_ptr<IOxCvRelationship>&, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode)
{
    return false;
}

void TOxBaseCmdH::OpenItem(
    const std::shared_ptr<IOxCvRelationship>&, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode)
{
}

void TOxBaseCmdH::OpenItemById(
    const TOxRQId& relshipId, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    // Goes through the virtual OpenItem, so a handler that overrides just OpenItem also answers
    // opening by id.
    if (auto relationship = FindRelship(relshipId))
        OpenItem(relationship, location, modifier, mode);
}

bool TOxBaseCmdH::EditItemProperties(const TOxRQIdList&, quint8, TOxCmdHUndoData*& undoData)
{
    // The out parameter is cleared even though nothing was edited, so the caller cannot mistake an
    // old pointer for new undo data.
    undoData = nullptr;
    return false;
}

void TOxBaseCmdH::SaveItemUndoState(
    TOxCmdHUndoData&, const std::shared_ptr<IOxCvRelationship>&, const std::shared_ptr<IOxCvItem>&)
{
}

void TOxBaseCmdH::SaveItemRedoState(
    TOxCmdHUndoData&, const std::shared_ptr<IOxCvRelationship>&, const std::shared_ptr<IOxCvItem>&)
{
}

bool TOxBaseCmdH::QueryDeleteItems(const TOxRQIdList&, bool)
{
    return true;
}

void TOxBaseCmdH::ItemsDeleted(const TOxRQIdList&, bool)
{
}

bool TOxBaseCmdH::CanOpenSelection(QObject*, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode)
{
    return false;
}

void TOxBaseCmdH::OpenSelection(QObject*, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode)
{
}

// The command pairs the base offers none of.
#define OX_BASE_PAIR(Name)                                                                                             \
    bool TOxBaseCmdH::Can##Name(QObject*)                                                                              \
    {                                                                                                                  \
        return false;                                                                                                  \
    }                                                                                                                  \
    void TOxBaseCmdH::Name(QObject*)                                                                                   \
    {                                                                                                                  \
    }
// Each use defines four methods by pasting the name: OX_BASE_UNDOABLE(Paste) gives CanPaste,
// Paste, UndoPasteCmd and RedoPasteCmd. The null that the command returns stands for no undo data.
// The header must declare the same four names, or the definitions do not compile.
#define OX_BASE_UNDOABLE(Name)                                                                                         \
    bool TOxBaseCmdH::Can##Name(QObject*)                                                                              \
    {                                                                                                                  \
        return false;                                                                                                  \
    }                                                                                                                  \
    TOxCmdHUndoData* TOxBaseCmdH::Name(QObject*)                                                                       \
    {                                                                                                                  \
        return nullptr;                                                                                                \
    }                                                                                                                  \
    void TOxBaseCmdH::Undo##Name##Cmd(TOxCmdHUndoData&)                                                                \
    {                                                                                                                  \
    }                                                                                                                  \
    void TOxBaseCmdH::Redo##Name##Cmd(TOxCmdHUndoData&)                                                                \
    {                                                                                                                  \
    }

OX_BASE_PAIR(OpenFile)
OX_BASE_PAIR(CloseView)
OX_BASE_PAIR(Save)
OX_BASE_PAIR(SaveAs)
OX_BASE_PAIR(PageSetup)
OX_BASE_PAIR(Print)
OX_BASE_PAIR(PrintPreview)
OX_BASE_PAIR(SelectAll)
OX_BASE_PAIR(Cut)
OX_BASE_PAIR(Copy)
OX_BASE_PAIR(DeleteNoUndo)
OX_BASE_PAIR(SaveAttachments)
OX_BASE_PAIR(Refresh)
OX_BASE_PAIR(FindOnPage)
OX_BASE_UNDOABLE(Paste)
OX_BASE_UNDOABLE(PasteSpecial)
OX_BASE_UNDOABLE(Delete)
OX_BASE_UNDOABLE(InsertFiles)
OX_BASE_UNDOABLE(AddKeyword)

#undef OX_BASE_PAIR
#undef OX_BASE_UNDOABLE

bool TOxBaseCmdH::CanShowProperties(QObject*)
{
    return false;
}

// Written out by hand because its undo methods are named UndoPropertiesCmd and RedoPropertiesCmd;
// the macro would form UndoShowPropertiesCmd.
TOxCmdHUndoData* TOxBaseCmdH::ShowProperties(QObject*)
{
    return nullptr;
}

void TOxBaseCmdH::UndoPropertiesCmd(TOxCmdHUndoData&)
{
}

void TOxBaseCmdH::RedoPropertiesCmd(TOxCmdHUndoData&)
{
}

bool TOxBaseCmdH::UpdateTextZoom(TOxMCAction* action, QObject*)
{
    if (action)
        action->SetEnabled(false);
    return false;
}

void TOxBaseCmdH::ExecuteTextZoom(TOxMCAction*, QObject*)
{
}

bool TOxBaseCmdH::UpdateOpticalZoom(TOxMCAction* action, QObject*)
{
    if (action)
        action->SetEnabled(false);
    return false;
}

void TOxBaseCmdH::ExecuteOpticalZoom(TOxMCAction*, QObject*)
{
}

void TOxBaseCmdH::ExecuteOpticalZoomCustom(QObject*, QObject*)
{
}

bool TOxBaseCmdH::UpdateEncoding(TOxMCAction* action, QObject*)
{
    if (action)
        action->SetEnabled(false);
    return false;
}

void TOxBaseCmdH::ExecuteEncoding(TOxMCAction*, QObject*)
{
}

QObject* TOxBaseCmdH::GetOwnerForm(QObject* control)
{
    if (!control)
        return nullptr;
    const auto& hooks = CmdUiHooks();
    // The hook may be unset, as in a program without a UI; the answer is then null, so callers
    // must be ready for it even with a valid control.
    return hooks.OwnerForm ? hooks.OwnerForm(control) : nullptr;
}

void TOxBaseCmdH::ShowItemNotFoundMessage()
{
    OxMessageDlg(GetLocalizedText(500,
                     QStringLiteral("An item required to complete this operation could not be found in the "
                                    "repository.\r\nIn shared repositories, this could have happened if another user "
                                    "deleted the item.\r\nYou are advised to click on your navigation tree and choose "
                                    "Refresh from the toolbar.")),
        mtError, mbOK);
}

// Works in three steps: add the trash relationships, copy foreign items into the default
// repository, then erase the originals. Erasing comes last so that an item is not left without a
// relationship holding it. QueryDeleteItems and ItemsDeleted are not called here; asking and
// telling the handlers is up to the caller.
void TOxBaseCmdH::MoveItemsToTrash(const TOxRQIdList& relshipIds, TOxRQIdList* output)
{
    // Looked up before anything is changed, so a missing folder throws with the relationships
    // untouched.
    auto deletedItems = DeletedItemsFolder();
    const QString defaultId = deletedItems->GetRepositoryId();
    const TOxDateTime now = NowUtc();
    TOxRQIdList toCopy;
    QList<std::shared_ptr<IOxCvRelationship>> deleted;
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        auto relationship = FindRelship(*relshipIds.GetItem(i));
        // Skipped ids leave no entry in output, so output can be shorter than relshipIds and must
        // not be matched to it by index.
        if (!relationship)
            continue;
        auto trash = TOxCvTrashRelationship::Create(deletedItems->GetAllReposContext(), deletedItems->GetInfoSvcs());
        trash->SetLoaded(true);
        trash->SetId(NewGUIDString());
        trash->SetCreatedTimestamp(now);
        // The parent, relationship id and nature saved here are what RestoreItemsFromTrash needs
        // to rebuild the relationship once the original is erased.
        trash->SetOriginalParentRQId(relationship->GetFromItemRQId());
        trash->SetOriginalRelshipRQId(relationship->GetRQId());
        trash->SetOriginalContainingRelshipNature(relationship->GetRelationshipNature());
        trash->SetCaption(relationship->GetCaption());
        const TOxRQId toItem = relationship->GetToItemRQId();
        if (toItem.ReposId == defaultId) {
            trash->SetToItemRQId(toItem);
        } else {
            // With default repository A, an item B/17 is queued for copying while its trash
            // relationship already points to A/17. The copy made after the loop keeps the entity
            // id 17 and so becomes that target.
            toCopy.Add(toItem);
            trash->SetToItemRQId({ defaultId, toItem.EntityId });
        }
        deletedItems->GetChildRelationships().AddRelationship(trash);
        if (output)
            output->Add(trash->GetRQId());
        deleted << relationship;
    }
    // One call copies the whole batch. If it throws, the originals have not been erased yet.
    if (toCopy.GetCount() > 0)
        CopyItemsToRepository(MainCmdContext(), toCopy, true, false, true, defaultId, nullptr);
    for (int i = int(deleted.size()) - 1; i >= 0; --i)
        deleted.at(i)->Erase();
}

// Groups the trashed items by the repository of their former parent, so each group needs at most
// one copy call, then rebuilds the relationships and erases the trash ones group by group. Output
// follows the groups: for parents in repositories A, B, A the first and third items come before
// the second.
void TOxBaseCmdH::RestoreItemsFromTrash(const TOxRQIdList& trashIds, TOxRQIdList* output, QStringList* notRestored)
{
    // Trash points into the object that Relationship owns, so the two are kept together and the
    // pointer stays valid as long as the member exists.
    struct TMember {
        std::shared_ptr<IOxCvRelationship> Relationship;
        IOxCvTrashRelationship* Trash;
    };
    QList<QList<TMember>> groups;
    for (int i = 0; i < trashIds.GetCount(); ++i) {
        auto relationship = FindRelship(*trashIds.GetItem(i));
        auto* trash = dynamic_cast<IOxCvTrashRelationship*>(relationship.get());
        // Covers both an id that is not found and a relationship that is not a trash one, since
        // the cast of a null pointer is null. Such ids are passed over without being listed in
        // notRestored.
        if (!trash)
            continue;
        const QString reposId = trash->GetOriginalParentRQId().ReposId;
        auto group = std::find_if(groups.rbegin(), groups.rend(), [&](const QList<TMember>& candidate) {
            return candidate.first().Trash->GetOriginalParentRQId().ReposId == reposId;
        });
        const TMember member { relationship, trash };
        if (group == groups.rend())
            groups.append(QList<TMember> { member });
        else
            group->append(member);
    }
    QStringList stayed;
    TOxAllRepositoriesContext* context = MainCmdContext();
    for (const QList<TMember>& group : groups) {
        const QString reposId = group.first().Trash->GetOriginalParentRQId().ReposId;
        // The parents are looked up before anything is copied: a copy whose
        // parent is gone would be held by nothing, and the repository would
        // never erase it.
        QList<std::shared_ptr<IOxCvItem>> parents;
        // An item needs copying when its trash relationship lies in another repository than the
        // original relationship did, which is the case after MoveItemsToTrash had copied it into
        // the default one.
        TOxRQIdList toCopy;
        for (const TMember& member : group) {
            parents << FindItem(member.Trash->GetOriginalParentRQId());
            if (parents.last()
                && member.Relationship->GetRepositoryId() != member.Trash->GetOriginalRelshipRQId().ReposId)
                toCopy.Add(member.Relationship->GetToItemRQId());
        }
        TOxInterfaceList<IOxCvItem> copies;
        if (toCopy.GetCount() > 0)
            CopyItemsToRepository(context, toCopy, true, false, true, reposId, &copies);
        // Walks through copies separately from the members, relying on one copy per toCopy entry
        // in the same order. If three members need copying and the second has lost its parent,
        // copies 0 and 1 belong to members 0 and 2.
        int nextCopy = 0;
        QList<std::shared_ptr<IOxCvRelationship>> restored;
        for (int index = 0; index < group.size(); ++index) {
            const TMember& member = group.at(index);
            // Must stay the same test as the one that filled toCopy, or the copies would be paired
            // with the wrong members.
            const bool copied
                = member.Relationship->GetRepositoryId() != member.Trash->GetOriginalRelshipRQId().ReposId;
            const auto& parent = parents.at(index);
            // When fewer copies come back than were asked for, the remaining members get null
            // here, no relationship is made for them, and they stay in the trash.
            std::shared_ptr<IOxCvItem> copy
                = parent && copied && nextCopy < copies.GetCount() ? copies.GetItem(nextCopy++) : nullptr;
            std::shared_ptr<IOxCvRelationship> made;
            const QString relshipId = member.Trash->GetOriginalRelshipRQId().EntityId;
            const quint8 nature = member.Trash->GetOriginalContainingRelshipNature();
            if (parent && !copied)
                made = parent->GetChildRelationships().AddNew(
                    member.Relationship->GetToItemRQId(), nature, member.Relationship->GetCaption(), relshipId);
            else if (parent && copy)
                made = parent->GetChildRelationships().AddItem(
                    copy, nature, member.Relationship->GetCaption(), relshipId);
            if (!made) {
                // Erasing the trash relationship would leave the item held by
                // nothing: it stays in "Deleted Items".
                stayed << member.Relationship->GetCaption();
                continue;
            }
            if (output)
                output->Add(made->GetRQId());
            restored << member.Relationship;
        }
        // Trash relationships are erased once the group's new relationships exist, and just for
        // the members that were restored.
        for (int i = int(restored.size()) - 1; i >= 0; --i)
            restored.at(i)->Erase();
    }
    if (stayed.isEmpty())
        return;
    // UndoDelete passes no list, so an undo that leaves items behind shows the message.
    if (notRestored)
        *notRestored << stayed;
    else
        OxMessageDlg(QStringLiteral("These items stay in \"Deleted Items\" because the folder that held them no "
                                    "longer exists:\r\n%1")
                         .arg(stayed.join(QStringLiteral("\r\n"))),
            mtWarning, mbOK);
}

// Expects RQIds to hold ordinary relationships and leaves the trash relationships in their place,
// which is what UndoDelete takes. Also serves to undo a creation, by moving the created items to
// the trash.
void TOxBaseCmdH::RedoDelete(TOxCmdHUndoData& undoData)
{
    if (!undoData.RQIds)
        return;
    // The list is taken out before the work starts. If the move throws, RQIds stays null and later
    // undo or redo calls return at once instead of using ids that may no longer fit.
    std::unique_ptr<TOxRQIdList> previous = std::move(undoData.RQIds);
    auto next = std::make_unique<TOxRQIdList>();
    MoveItemsToTrash(*previous, next.get());
    undoData.RQIds = std::move(next);
}

// The reverse of RedoDelete: trash ids go in, restored relationship ids come out. Items that could
// not be restored drop out of the list, so a later redo does not touch them.
void TOxBaseCmdH::UndoDelete(TOxCmdHUndoData& undoData)
{
    if (!undoData.RQIds)
        return;
    std::unique_ptr<TOxRQIdList> previous = std::move(undoData.RQIds);
    auto next = std::make_unique<TOxRQIdList>();
    RestoreItemsFromTrash(*previous, next.get());
    undoData.RQIds = std::move(next);
}

// Rebuilds the source's attribute sets and values as new extensions with new ids, created in the
// destination's context. It adds to the destination without looking at the extensions already
// there.
void TOxBaseCmdH::CopyItemCAttribs(
    const std::shared_ptr<IOxCvItem>& destination, const std::shared_ptr<IOxCvItem>& source)
{
    TOxCvItemCAttribAllSetsValues values(source->GetAllReposContext(), source->GetInfoSvcs());
    values.SetItemId(source->GetId());
    values.Load();
    const TOxDateTime now = NowUtc();
    TOxAllRepositoriesContext* context = destination->GetAllReposContext();
    TOxInfoSvcs* infoSvcs = destination->GetInfoSvcs();
    // Shared by all sets, so an attribute type that belongs to several sets gets one value
    // extension. Sets S1 with a and b, and S2 with b and c, give two set extensions and three
    // values: a, b and c.
    QSet<QString> copiedTypes;
    for (int s = 0; s < values.GetCount(); ++s) {
        TOxCvItemCAttribSetValues* set = values.GetSetValues(s);
        auto setExtension = context->CreateExtension(infoSvcs, OxExtnTypeCAttribSetType);
        setExtension->SetLoaded(true);
        setExtension->SetId(NewGUIDString());
        setExtension->SetCreatedTimestamp(now);
        std::dynamic_pointer_cast<IOxCvItemCAttribSetTypeExtn>(setExtension)->SetCAttribSetTypeId(set->SetId);
        destination->GetExtensions().Add(setExtension);
        // Announced as new after its fields are filled and it has joined the destination, so
        // whoever is notified finds it complete.
        setExtension->NotifyChanged(OxChangeKindNew, true);
        for (int v = 0; v < set->Values.GetCount(); ++v) {
            TOxCAttribValue* value = set->Values.GetItem(v);
            if (copiedTypes.contains(value->AttribTypeId))
                continue;
            copiedTypes.insert(value->AttribTypeId);
            auto valueExtension = context->CreateExtension(infoSvcs, OxExtnTypeCAttribValue);
            valueExtension->SetLoaded(true);
            valueExtension->SetId(NewGUIDString());
            valueExtension->SetCreatedTimestamp(now);
            auto typed = std::dynamic_pointer_cast<IOxCvItemCAttribValueExtn>(valueExtension);
            typed->SetCAttribTypeId(value->AttribTypeId);
            typed->SetValueType(value->ValueType);
            typed->SetValue(value->Value);
            destination->GetExtensions().Add(valueExtension);
            valueExtension->NotifyChanged(OxChangeKindNew, true);
        }
    }
    destination->SetCategories(source->GetCategories());
    // Keyword ids belong to each repository: the destination's keywords are
    // found or made in its own repository by their paths.
    CopyItemKeywordsByPath(source, destination);
}

// Handlers after the first refusal are not asked, and a handler that agreed can still be overruled
// by a later one. An override of QueryDeleteItems should therefore not act as if the deletion were
// certain. With no handlers the deletion is allowed.
bool CmdHandlersQueryDeleteItems(const TOxRQIdList& itemIds, bool permanently)
{
    for (TOxBaseCmdH* handler : RegisteredHandlers())
        if (!handler->QueryDeleteItems(itemIds, permanently))
            return false;
    return true;
}

void CmdHandlersItemsDeleted(const TOxRQIdList& itemIds, bool permanently)
{
    for (TOxBaseCmdH* handler : RegisteredHandlers())
        handler->ItemsDeleted(itemIds, permanently);
}

void CmdHandlersRefreshState()
{
    TDM1* dm = DM1();
    // Handlers are on the list from Initialize on, so without this test a refresh could reach them
    // during start-up or shut-down.
    if (!dm || dm->GetAppState() != apsRunning)
        return;
    for (TOxBaseCmdH* handler : RegisteredHandlers())
        handler->RefreshState();
}

// Unlike CmdHandlersRefreshState, this does not test the application state, so an override of
// MeasureUnitsChanged must cope with being called as soon as its handler is on the list.
void CmdHandlersMeasureUnitsChanged()
{
    for (TOxBaseCmdH* handler : RegisteredHandlers())
        handler->MeasureUnitsChanged();
}
#include "moc_OxUBaseCmdH.cpp"
