/*
 * Keeps repository objects cached for each session, queues their changes and writes them through a
 * repository agent in one transaction. Reads look in the session's cache first and then ask the
 * agent; changes enter through AddPendingUpdate, which adjusts the caches at once, and reach the
 * agent in CommitPendingUpdates. Change notices from the agent come back through
 * HandleAgentChange, which removes outdated entries from the open sessions. The session's own lock
 * guards its caches and queue, and it is released around calls to the agent. A session has to be
 * opened first: GetSession throws for a handle it does not know.
 */
#include "MemInfoSvcs.h"

#include "OxUCvCacheIdLists.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvStoredObject.h"
#include "OxUHashTable.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <algorithm>
#include <exception>
#include <type_traits>

namespace {

// Items of this type do not count as attachments and are not marked as embedded.
constexpr quint8 AlarmItemType = 7;
constexpr quint8 FolderItemType = 0;

// The hash table holds plain void pointers, so this callback has to free the id list when an entry
// is removed.
void DeleteIdListEntry(TOxHashTable&, const QString&, void* data, bool&)
{
    OxDeleteIdList(data);
}

// Describes a folder that EnsureSystemItems creates when it is missing.
struct TSystemFolder {
    QLatin1String Id;
    const char* Caption;
    QLatin1String ParentId;
    qint32 ImageIndex;
    // When true, the folder is made just for services that were marked with SetDefaultRepository.
    bool DefaultRepositoryOnly;
};

// A parent has to stand before its children: EnsureSystemItems goes through the table once and
// skips a folder whose parent it cannot find.
const TSystemFolder SystemFolders[] = {
    { OxAdministrationFolderId, "Administration", OxRootItemId, 9, false },
    { OxAttributesFolderId, "Attributes", OxAdministrationFolderId, 5, false },
    { OxAttributeSetsFolderId, "Attribute Sets", OxAdministrationFolderId, 5, false },
    { OxTemplatesFolderId, "Templates", OxAdministrationFolderId, 6, false },
    { OxLockedItemsFolderId, "Locked Items", OxAdministrationFolderId, 7, false },
    { OxSearchesFolderId, "Searches", OxAdministrationFolderId, 10, false },
    { OxDeletedItemsFolderId, "Deleted Items", OxRootItemId, 32, true },
    { OxReferenceFormatsFolderId, "Reference Formats", OxAdministrationFolderId, 5, true },
    { OxFolderWatchesFolderId, "Folder Watches", OxAdministrationFolderId, 8, true },
};

} // namespace

// Holds one cached object in the slot for its kind and leaves the other two null. The pointers are
// shared, so an object that is still in use elsewhere survives its removal from the cache.
struct TOxMemInfoSvcs::TCacheEntry {
    std::shared_ptr<IOxCvItem> Item;
    std::shared_ptr<IOxCvRelationship> Relationship;
    std::shared_ptr<IOxCvExtension> Extension;
};

// One queued change. One of the three pointers is set, and it keeps the object alive until it is
// written, even after its eviction from the cache.
struct TOxMemInfoSvcs::TPendingUpdate {
    quint8 EntityKind = 0;
    std::shared_ptr<IOxCvItem> Item;
    std::shared_ptr<IOxCvRelationship> Relationship;
    std::shared_ptr<IOxCvExtension> Extension;
    quint8 UpdateKind = 0;
    // Handed to Store. Once set it stays set when further changes to the same object are merged
    // in.
    bool Force = false;

    // Two updates concern the same entity when they hold the same object.
    const void* Identity() const
    {
        // The address is compared and not the id, because QueueUpdate runs before a new object is
        // given its id.
        if (Item)
            return Item.get();
        if (Relationship)
            return Relationship.get();
        return Extension.get();
    }

    QString EntityId() const
    {
        if (Item)
            return Item->GetId();
        if (Relationship)
            return Relationship->GetId();
        return Extension ? Extension->GetId() : QString();
    }
};

// The state of one open session. Methods hold it by shared pointer, so it stays valid for a call
// that is still running when the session is closed.
struct TOxMemInfoSvcs::TSession {
    TSession(qint32 handle, TOxAllRepositoriesContext* context, int bucketCount)
        : Handle(handle)
        , Context(context)
        , Objects(std::make_unique<TOxHashTable>(bucketCount, 4))
        , RelshipIds(std::make_unique<TOxHashTable>(bucketCount, 4))
        , ExtnIds(std::make_unique<TOxHashTable>(bucketCount, 4))
    {
        // The table owns its entries: AddObject allocates them and this callback deletes them.
        Objects->SetOnRemoveEntry(
            [](TOxHashTable&, const QString&, void* data, bool&) { delete static_cast<TCacheEntry*>(data); });
        // Removing a relationship list also has to report the change through
        // OxRelationshipsChanged, just as GetItemRelshipIds does after adding one.
        RelshipIds->SetOnRemoveEntry([](TOxHashTable& table, const QString& key, void* data, bool& proceed) {
            DeleteIdListEntry(table, key, data, proceed);
            OxRelationshipsChanged();
        });
        ExtnIds->SetOnRemoveEntry(DeleteIdListEntry);
    }

    // Returns null for an empty or unknown id. The entry is gone as soon as it is removed from the
    // table, so use the pointer under Lock.
    TCacheEntry* FindObject(const QString& id) const
    {
        void* data = nullptr;
        if (id.isEmpty() || !Objects->Find(id, data))
            return nullptr;
        return static_cast<TCacheEntry*>(data);
    }

    // The first object cached under an id stays: a second one is ignored. To replace an object,
    // remove it first, as a reload does.
    void AddObject(const QString& id, const TCacheEntry& entry)
    {
        if (id.isEmpty() || FindObject(id) != nullptr)
            return;
        Objects->Add(id, new TCacheEntry(entry));
    }

    void AddIdList(TOxHashTable& table, const QString& itemId, const QStringList& ids)
    {
        OxAddIdList(table, itemId, ids);
    }

    // Searches from the back, so the later entry is found if an object is in the queue twice.
    // Returns -1 when it is not queued.
    int IndexOfPending(const void* identity) const
    {
        for (int i = int(Pending.size()) - 1; i >= 0; --i)
            if (Pending[i].Identity() == identity)
                return i;
        return -1;
    }

    const qint32 Handle;
    // Not owned and may be null. Without it, objects that are not cached cannot be built.
    TOxAllRepositoriesContext* const Context;
    // Guards the caches, the queue, the password handler and the commit state. It is recursive, so
    // code called under it on the same thread may lock it again.
    std::recursive_mutex Lock;
    const std::unique_ptr<TOxHashTable> Objects;
    const std::unique_ptr<TOxHashTable> RelshipIds;
    const std::unique_ptr<TOxHashTable> ExtnIds;
    // Written from front to back, so the order here is the order in which the repository sees the
    // changes.
    QList<TPendingUpdate> Pending;
    TOxSessionPasswordEvent PasswordHandler;
    // Commits under way in this session: a commit made from within another
    // one leaves the actions to the outer one.
    int CommitDepth = 0;
    QList<std::function<void()>> AfterCommit;
};

TOxMemInfoSvcs::TOxMemInfoSvcs(std::shared_ptr<IOxCvRepository> agent)
    : FAgent(std::move(agent))
{
    // Checked before the handlers are set, since they are set on the agent itself.
    if (!FAgent)
        throw EOxRepositoryException(
            QStringLiteral("Error creating InfoSvcs: No Repository specified"), reNoRepositoryAgent);
    FAgent->SetOnChange([this](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor,
                            qint32 session) { HandleAgentChange(std::move(descriptor), session); });
    // The listener is looked up when the event comes, so it can be set or changed later. Calling
    // an empty std::function would throw, hence the test.
    FAgent->SetOnChangesBegin([this](IOxCvRepository*) {
        if (OnChangesBegin)
            OnChangesBegin(this);
    });
    FAgent->SetOnChangesEnd([this](IOxCvRepository*) {
        if (OnChangesEnd)
            OnChangesEnd(this);
    });
    FAgent->SetOnPassword([this](IOxCvRepository*, qint32 session, bool& continueFlag, QString& password) {
        HandleAgentPassword(session, continueFlag, password);
    });
}

TOxMemInfoSvcs::~TOxMemInfoSvcs()
{
    // The agent may outlive these services: its handlers must not reach them.
    FAgent->SetOnChange({});
    FAgent->SetOnChangesBegin({});
    FAgent->SetOnChangesEnd({});
    FAgent->SetOnPassword({});
    // The sessions are taken out under the lock and closed without it, so a call that comes back
    // meanwhile finds an empty list and no lock held.
    std::map<qint32, std::shared_ptr<TSession>> sessions;
    {
        std::lock_guard lock(FSessionListLock);
        sessions.swap(FSessions);
    }
    for (const auto& [handle, info] : sessions) {
        try {
            FAgent->CloseSession(handle);
        } catch (const EOxRepositoryException&) {
            // A session the agent no longer knows needs no closing.
        }
        // The context may have registered another session with these services since then. It is
        // told just when it still knows this handle.
        if (info->Context != nullptr && info->Context->FindSessionHandle(this) == handle)
            info->Context->RemoveSession(this);
    }
}

// ---- Sessions and state ----

std::shared_ptr<TOxMemInfoSvcs::TSession> TOxMemInfoSvcs::FindSession(qint32 session) const
{
    std::lock_guard lock(FSessionListLock);
    const auto it = FSessions.find(session);
    return it == FSessions.end() ? nullptr : it->second;
}

// Like FindSession, but an unknown handle raises reInvalidSessionHandle instead of giving null.
std::shared_ptr<TOxMemInfoSvcs::TSession> TOxMemInfoSvcs::GetSession(qint32 session) const
{
    std::shared_ptr<TSession> info = FindSession(session);
    if (!info)
        throw EOxRepositoryException(QStringLiteral("InfoSvcs Session not found."), reInvalidSessionHandle);
    return info;
}

IOxCvRepository& TOxMemInfoSvcs::RequireAgent() const
{
    if (!FAgent)
        throw EOxRepositoryException(QStringLiteral("No repository agent is connected"), reNoRepositoryAgent);
    return *FAgent;
}

// Runs a call to the agent and keeps the connection state in step with it: a success turns
// StateConnectionLost back into StateOpen, and an EOxRepositoryException does the reverse and is
// passed on. Other states, such as StateClosing, are left alone.
template <class F> auto TOxMemInfoSvcs::CallAgent(F&& call) -> decltype(call())
{
    try {
        // A void result cannot be kept in a variable while the state is updated, so that case
        // needs its own branch.
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            if (GetState() == StateConnectionLost)
                SetState(StateOpen);
        } else {
            auto result = call();
            if (GetState() == StateConnectionLost)
                SetState(StateOpen);
            return result;
        }
    } catch (const EOxRepositoryException&) {
        if (GetState() == StateOpen)
            SetState(StateConnectionLost);
        throw;
    }
}

std::shared_ptr<IOxCvRepository> TOxMemInfoSvcs::GetRepository() const
{
    return FAgent;
}

QString TOxMemInfoSvcs::GetRepositoryId()
{
    return FAgent ? FAgent->GetReposId() : QString();
}

QString TOxMemInfoSvcs::GetRootItemId(qint32 session)
{
    IOxCvRepository& agent = RequireAgent();
    return CallAgent([&] { return agent.GetRootItemId(session); });
}

bool TOxMemInfoSvcs::GetEnabled() const
{
    std::lock_guard lock(FLock);
    return FEnabled;
}

// Enabling goes to StateOpen from whatever state there was. Disabling goes to StateClosed when no
// session is open and otherwise to StateClosing; with two sessions open, the second CloseSession
// then completes the change to StateClosed.
void TOxMemInfoSvcs::SetEnabled(bool enabled)
{
    quint8 state = GetState();
    {
        std::lock_guard lock(FLock);
        FEnabled = enabled;
    }
    if (enabled)
        state = StateOpen;
    else if (state == StateOpen || state == StateConnectionLost)
        state = GetSessionCount() == 0 ? StateClosed : StateClosing;
    SetState(state);
}

quint8 TOxMemInfoSvcs::GetState() const
{
    std::lock_guard lock(FLock);
    return FState;
}

void TOxMemInfoSvcs::SetState(quint8 state)
{
    {
        std::lock_guard lock(FLock);
        // Setting the same state again does not raise the event.
        if (FState == state)
            return;
        FState = state;
    }
    // Called after the lock is released, so the handler can ask for the state or set another one.
    if (OnStateChange)
        OnStateChange(this, state);
}

void TOxMemInfoSvcs::SetPassword(const QString& password)
{
    std::lock_guard lock(FLock);
    FPassword = password;
}

void TOxMemInfoSvcs::HandleAgentPassword(qint32 session, bool& continueFlag, QString& password)
{
    {
        std::lock_guard lock(FLock);
        // A known password is offered to other sessions without asking again, but not to the
        // session that entered it. If session 4 entered it, session 7 gets it directly, while a
        // second request from session 4 goes to its handler.
        if (!FPassword.isEmpty() && session != FPasswordSession) {
            password = FPassword;
            continueFlag = true;
            return;
        }
    }
    const std::shared_ptr<TSession> info = GetSession(session);
    TOxSessionPasswordEvent handler;
    {
        // Copied under the lock and called without it, since a handler may take long or call back
        // into these services.
        std::lock_guard lock(info->Lock);
        handler = info->PasswordHandler;
    }
    // With nobody to ask, the agent is told to give up.
    if (!handler) {
        continueFlag = false;
        return;
    }
    handler(this, QString(), continueFlag, password, session);
    // An answer is remembered just when the handler agreed to continue; after a refusal the
    // earlier password stays.
    if (continueFlag) {
        std::lock_guard lock(FLock);
        FPassword = password;
        FPasswordSession = session;
    }
}

// Read by OpenSession, so it has an effect on sessions opened afterwards.
void TOxMemInfoSvcs::SetEnsureSystemItems(bool ensure)
{
    FEnsureSystemItems = ensure;
}

void TOxMemInfoSvcs::SetDefaultRepository(bool isDefault)
{
    FIsDefaultRepository = isDefault;
}

// Returns 0 instead of throwing when the services are disabled or in any state but StateOpen,
// which includes a lost connection. Callers have to check for it.
qint32 TOxMemInfoSvcs::OpenSession(TOxAllRepositoriesContext* context, int cacheSizeClass)
{
    if (!GetEnabled() || GetState() != StateOpen)
        return 0;
    IOxCvRepository& agent = RequireAgent();
    const qint32 handle = CallAgent([&] { return agent.OpenSession(); });
    {
        std::lock_guard lock(FSessionListLock);
        // The entry must exist before anything uses the handle, because GetSession would throw for
        // it.
        FSessions[handle] = std::make_shared<TSession>(handle, context, OxCacheBucketCount(cacheSizeClass));
    }
    // Registered before the system items are made: their objects ask the
    // context for this very session.
    if (context != nullptr)
        context->RegisterSession(this, handle);
    if (FEnsureSystemItems && context != nullptr)
        EnsureSystemItems(handle);
    return handle;
}

// Drops the session together with its caches; updates still in its queue are not written.
void TOxMemInfoSvcs::CloseSession(qint32 session)
{
    IOxCvRepository& agent = RequireAgent();
    const std::shared_ptr<TSession> info = GetSession(session);
    // The agent goes first: if it throws, the session stays in the list and in the context.
    agent.CloseSession(session);
    if (info->Context != nullptr && info->Context->FindSessionHandle(this) == session)
        info->Context->RemoveSession(this);
    bool none = false;
    {
        std::lock_guard listLock(FSessionListLock);
        // Waits for whoever is working in the session at the moment. The local info keeps the
        // session, and with it this mutex, alive beyond the erase.
        std::lock_guard lock(info->Lock);
        FSessions.erase(session);
        none = FSessions.empty();
    }
    // Completes a shutdown that SetEnabled(false) began while sessions were open.
    if (none && GetState() == StateClosing)
        SetState(StateClosed);
}

qint32 TOxMemInfoSvcs::GetSessionCount()
{
    std::lock_guard lock(FSessionListLock);
    return qint32(FSessions.size());
}

void TOxMemInfoSvcs::SetSessionPasswordHandler(qint32 session, const TOxSessionPasswordEvent& handler)
{
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    info->PasswordHandler = handler;
}

void TOxMemInfoSvcs::EnsureSystemItems(qint32 session)
{
    const std::shared_ptr<TSession> info = GetSession(session);
    TOxAllRepositoriesContext* context = info->Context;
    // The system items are created through the context, so a session without one cannot have them.
    if (context == nullptr)
        throw EOxRepositoryException(QStringLiteral("Error: AllRepCtxt is unassigned."), reSystemError);
    if (!GetItem(session, OxRootItemId)) {
        const std::shared_ptr<IOxCvItem> root = context->CreateItem(this, FolderItemType);
        root->SetLoaded(true);
        // The fixed id has to be in place before the item is queued, because CacheStoredItem gives
        // an item without an id a new GUID.
        root->SetId(OxRootItemId);
        root->NotifyChanged(OxPendingKindNew, true);
        root->SetChildrenSortStyle(1);
        root->SetCreatedTimestamp(NowUtc());
        // The root is committed on its own, so it is already stored when the folders are put below
        // it.
        CommitPendingUpdates(session);
    }
    for (const TSystemFolder& folder : SystemFolders) {
        if (folder.DefaultRepositoryOnly && !FIsDefaultRepository)
            continue;
        // Existing folders are left as they are. When none is missing, the queue stays empty and
        // the commit at the end returns at once.
        if (GetItem(session, folder.Id))
            continue;
        const std::shared_ptr<IOxCvItem> parent = GetItem(session, folder.ParentId);
        // A missing parent is not an error; the folder is left out this time and tried again when
        // the next session is opened with system items on.
        if (!parent)
            continue;
        const std::shared_ptr<IOxCvItem> item = context->CreateItem(this, FolderItemType);
        item->SetLoaded(true);
        item->SetId(folder.Id);
        item->NotifyChanged(OxPendingKindNew, true);
        item->SetCreatedTimestamp(NowUtc());
        // The name of a folder is the caption of the holding relationship to its parent.
        parent->GetChildRelationships().AddItem(item, OxNatureHolding, QLatin1String(folder.Caption));
        item->SetImageIndex(folder.ImageIndex);
        if (QLatin1String(folder.Id) == OxDeletedItemsFolderId)
            item->SetDuplicateCaptionsHolding(OxCaptionPolicyAllow);
    }
    CommitPendingUpdates(session);
}

// ---- Reading ----

template <class T, class Rec, class Read, class Build>
std::shared_ptr<T> TOxMemInfoSvcs::GetCachedObject(
    qint32 session, const QString& entityId, bool reload, std::shared_ptr<T> TCacheEntry::*slot, Read read, Build build)
{
    // The common path of GetItem, GetRelationship and GetExtension: look in the cache, read the
    // record, build the object, cache it. The slot tells which kind is wanted, and read and build
    // supply the parts that differ.
    const std::shared_ptr<TSession> info = GetSession(session);
    {
        std::lock_guard lock(info->Lock);
        // A reload makes a new object. Callers that still hold the old one keep it and do not see
        // the new data.
        if (reload)
            info->Objects->Remove(entityId);
        else if (const TCacheEntry* entry = info->FindObject(entityId))
            return entry->*slot;
    }
    if (info->Context == nullptr)
        OxRaiseAllRepCtxtUnassigned();
    // The lock is free from here until the object is ready, so a slow agent does not block the
    // rest of the session.
    IOxCvRepository& agent = RequireAgent();
    Rec rec;
    // An unknown id gives null and is not cached, so the next call asks the agent again.
    if (!CallAgent([&] { return read(agent, rec); }))
        return nullptr;
    // The type in the record decides which class the context creates; only then can the object
    // take over the data.
    const std::shared_ptr<T> object = build(*info->Context, rec);
    object->AssignFromRec(rec);
    std::lock_guard lock(info->Lock);
    // Another caller of this session may have cached it while the lock was free.
    if (const TCacheEntry* entry = info->FindObject(entityId); entry && entry->*slot)
        return entry->*slot;
    TCacheEntry cached;
    cached.*slot = object;
    info->AddObject(entityId, cached);
    return object;
}

std::shared_ptr<IOxCvItem> TOxMemInfoSvcs::GetItem(qint32 session, const QString& entityId, bool reload)
{
    return GetCachedObject<IOxCvItem, TOxCvItemRec>(
        session, entityId, reload, &TCacheEntry::Item,
        [&](IOxCvRepository& agent, TOxCvItemRec& rec) { return agent.ReadItemRec(session, entityId, rec); },
        [this](TOxAllRepositoriesContext& context, const TOxCvItemRec& rec) {
            return context.CreateItem(this, rec.ItemType);
        });
}

std::shared_ptr<IOxCvRelationship> TOxMemInfoSvcs::GetRelationship(qint32 session, const QString& entityId, bool reload)
{
    return GetCachedObject<IOxCvRelationship, TOxCvRelshipRec>(
        session, entityId, reload, &TCacheEntry::Relationship,
        [&](IOxCvRepository& agent, TOxCvRelshipRec& rec) { return agent.ReadRelshipRec(session, entityId, rec); },
        [this](TOxAllRepositoriesContext& context, const TOxCvRelshipRec& rec) {
            return context.CreateRelationship(this, rec.RelationshipType);
        });
}

std::shared_ptr<IOxCvExtension> TOxMemInfoSvcs::GetExtension(qint32 session, const QString& entityId, bool reload)
{
    return GetCachedObject<IOxCvExtension, TOxCvExtensionRec>(
        session, entityId, reload, &TCacheEntry::Extension,
        [&](IOxCvRepository& agent, TOxCvExtensionRec& rec) { return agent.ReadExtensionRec(session, entityId, rec); },
        [this](TOxAllRepositoriesContext& context, const TOxCvExtensionRec& rec) {
            return context.CreateExtension(this, rec.ExtnType);
        });
}

// Appends the ids of the item's relationships in both directions to ids, without clearing it
// first.
void TOxMemInfoSvcs::GetItemRelshipIds(qint32 session, const QString& itemId, QStringList& ids, bool reload)
{
    const std::shared_ptr<TSession> info = GetSession(session);
    {
        std::lock_guard lock(info->Lock);
        // A reload drops the cached list and falls through to the agent.
        if (reload)
            info->RelshipIds->Remove(itemId);
        else if (const QStringList* cached = OxFindIdList(*info->RelshipIds, itemId)) {
            ids.append(*cached);
            return;
        }
    }
    IOxCvRepository& agent = RequireAgent();
    QStringList fetched;
    try {
        CallAgent([&] { agent.GetRelshipIds(session, itemId, OxNaturesAll, OxDirectionsBoth, fetched); });
    } catch (const EOxRepositoryException& e) {
        // An item that is unknown or closed to the session has no ids to report. Nothing is
        // cached, so a later call tries again.
        if (e.ErrorCode() == reNotFound || e.ErrorCode() == reAccessDenied)
            return;
        throw;
    }
    // The cached list has to be sorted and without duplicates, because OxAddSortedId and
    // OxRemoveSortedId work on sorted lists: c, a, a becomes a, c.
    std::sort(fetched.begin(), fetched.end());
    fetched.erase(std::unique(fetched.begin(), fetched.end()), fetched.end());
    std::lock_guard lock(info->Lock);
    // The stored rows lack what this session has queued but not written yet.
    for (const TPendingUpdate& update : info->Pending) {
        if (!update.Relationship || !update.Relationship->GetLoaded())
            continue;
        // The relationship matters to this item if either end is the item.
        if (update.Relationship->GetFromItemRQId().EntityId != itemId
            && update.Relationship->GetToItemRQId().EntityId != itemId)
            continue;
        // With a and b stored, b queued for erasure and c queued as new, the list becomes a, c.
        if (update.UpdateKind == OxPendingKindErase)
            OxRemoveSortedId(fetched, update.Relationship->GetId());
        else
            OxAddSortedId(fetched, update.Relationship->GetId());
    }
    ids.append(fetched);
    info->AddIdList(*info->RelshipIds, itemId, fetched);
    OxRelationshipsChanged();
}

// Works like GetItemRelshipIds, but an extension belongs to a single item, so one id decides
// whether a queued update matters.
void TOxMemInfoSvcs::GetItemExtnIds(qint32 session, const QString& itemId, QStringList& ids, bool reload)
{
    const std::shared_ptr<TSession> info = GetSession(session);
    {
        std::lock_guard lock(info->Lock);
        if (reload)
            info->ExtnIds->Remove(itemId);
        else if (const QStringList* cached = OxFindIdList(*info->ExtnIds, itemId)) {
            ids.append(*cached);
            return;
        }
    }
    IOxCvRepository& agent = RequireAgent();
    QStringList fetched;
    try {
        CallAgent([&] { agent.GetExtensionIds(session, itemId, 63, fetched); });
    } catch (const EOxRepositoryException& e) {
        if (e.ErrorCode() == reNotFound || e.ErrorCode() == reAccessDenied)
            return;
        throw;
    }
    std::sort(fetched.begin(), fetched.end());
    fetched.erase(std::unique(fetched.begin(), fetched.end()), fetched.end());
    std::lock_guard lock(info->Lock);
    // Brings the stored ids up to date with what is queued, so a new extension is listed before it
    // is committed.
    for (const TPendingUpdate& update : info->Pending) {
        if (!update.Extension || !update.Extension->IsLoaded() || update.Extension->GetItemId() != itemId)
            continue;
        if (update.UpdateKind == OxPendingKindErase)
            OxRemoveSortedId(fetched, update.Extension->GetId());
        else
            OxAddSortedId(fetched, update.Extension->GetId());
    }
    ids.append(fetched);
    info->AddIdList(*info->ExtnIds, itemId, fetched);
}

std::shared_ptr<IOxCvSecurityDescriptor> TOxMemInfoSvcs::GetSecurityDescriptor(qint32, const QString&)
{
    throw EOxRepositoryException(
        QStringLiteral("GetSecurityDescriptor is not supported by the in-memory information services"),
        reInvalidOperation);
}

// ---- Pending updates ----

void TOxMemInfoSvcs::QueueUpdate(TSession& info, TPendingUpdate update)
{
    // Keeps one entry for an object. New replaces a queued Caption or Modified, Erase replaces any
    // kind, and otherwise the queued kind stays: Modified after New remains New, and New after
    // Erase remains Erase.
    const int index = info.IndexOfPending(update.Identity());
    if (index < 0) {
        info.Pending.append(std::move(update));
        return;
    }
    TPendingUpdate& queued = info.Pending[index];
    // A forced store that was asked for once is not lost when an unforced change follows.
    queued.Force = queued.Force || update.Force;
    if (update.UpdateKind == OxPendingKindNew
        && (queued.UpdateKind == OxPendingKindCaption || queued.UpdateKind == OxPendingKindModified))
        queued.UpdateKind = OxPendingKindNew;
    else if (update.UpdateKind == OxPendingKindErase) {
        queued.UpdateKind = OxPendingKindErase;
        // The erasure moves behind everything queued so far: with A, B, C queued, erasing A gives
        // B, C, A. The reference queued must not be used after the move.
        info.Pending.move(index, info.Pending.size() - 1);
    }
}

// An empty entity id counts as not belonging here, so callers can use the id as a cache key after
// this test.
bool TOxMemInfoSvcs::IsThisRepository(const TOxRQId& id)
{
    return !id.EntityId.isEmpty() && id.ReposId == GetRepositoryId();
}

// Queues the change and brings the cache in line with it under one lock, so no other thread sees
// one without the other. A null item is ignored.
void TOxMemInfoSvcs::AddPendingUpdate(
    qint32 session, const std::shared_ptr<IOxCvItem>& item, quint8 changeKind, bool force)
{
    if (!item)
        return;
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    QueueUpdate(*info, TPendingUpdate { OxEntityKindItem, item, nullptr, nullptr, changeKind, force });
    // The queued kind decides: a change after an erasure keeps the erasure.
    const quint8 queuedKind = info->Pending[info->IndexOfPending(item.get())].UpdateKind;
    if (queuedKind == OxPendingKindErase)
        EvictItem(*info, item->GetId());
    else
        CacheStoredItem(*info, item, queuedKind == OxPendingKindNew);
}

// Besides queueing and caching, this refreshes the flags of the items at the ends when a
// relationship comes or goes.
void TOxMemInfoSvcs::AddPendingUpdate(
    qint32 session, const std::shared_ptr<IOxCvRelationship>& relationship, quint8 changeKind, bool force)
{
    if (!relationship)
        return;
    const std::shared_ptr<TSession> info = GetSession(session);
    {
        std::lock_guard lock(info->Lock);
        QueueUpdate(
            *info, TPendingUpdate { OxEntityKindRelationship, nullptr, relationship, nullptr, changeKind, force });
        // Asks for the queued kind and not for changeKind, so a change that follows an erasure
        // does not bring the relationship back into the cache.
        if (info->Pending[info->IndexOfPending(relationship.get())].UpdateKind == OxPendingKindErase)
            EvictRelationship(*info, *relationship);
        else
            CacheStoredRelationship(*info, relationship);
    }
    // Other changes, such as a new caption, do not alter which items are connected, so the flags
    // still hold. The lock is free here because the flag methods may have to read from the agent.
    if (changeKind != OxPendingKindNew && changeKind != OxPendingKindErase)
        return;
    const TOxRQId from = relationship->GetFromItemRQId();
    // An item in another repository is not ours to update.
    if (!IsThisRepository(from))
        return;
    switch (relationship->GetRelationshipNature()) {
    case OxNatureHolding:
        UpdateHasChildren(session, from.EntityId);
        break;
    case OxNatureEmbedding:
        UpdateHasAttachments(session, from.EntityId);
        // The target is marked when it is embedded; erasing the relationship leaves that mark as
        // it is.
        if (changeKind == OxPendingKindNew && IsThisRepository(relationship->GetToItemRQId()))
            UpdateIsEmbedded(session, relationship->GetToItemRQId().EntityId);
        break;
    default:
        break;
    }
}

void TOxMemInfoSvcs::AddPendingUpdate(
    qint32 session, const std::shared_ptr<IOxCvExtension>& extension, quint8 changeKind, bool force)
{
    if (!extension)
        return;
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    QueueUpdate(*info, TPendingUpdate { OxEntityKindExtension, nullptr, nullptr, extension, changeKind, force });
    if (info->Pending[info->IndexOfPending(extension.get())].UpdateKind == OxPendingKindErase)
        EvictExtension(*info, *extension);
    else
        CacheStoredExtension(*info, extension);
}

void TOxMemInfoSvcs::CacheStoredItem(TSession& info, const std::shared_ptr<IOxCvItem>& item, bool isNew)
{
    // A new object gets its id here, before it is used as the key of the caches.
    if (item->GetId().isEmpty())
        item->SetId(NewGUIDString());
    const QString id = item->GetId();
    info.AddObject(id, TCacheEntry { item, nullptr, nullptr });
    // Nothing can be stored yet for a new item, so empty lists are cached. That saves a query, and
    // relationships and extensions added later find a list to go into.
    if (isNew) {
        info.AddIdList(*info.RelshipIds, id, {});
        info.AddIdList(*info.ExtnIds, id, {});
    }
}

void TOxMemInfoSvcs::CacheStoredRelationship(TSession& info, const std::shared_ptr<IOxCvRelationship>& relationship)
{
    if (relationship->GetId().isEmpty())
        relationship->SetId(NewGUIDString());
    const QString id = relationship->GetId();
    info.AddObject(id, TCacheEntry { nullptr, relationship, nullptr });
    // Just lists that are already cached are extended. One that is not gets the new id later, when
    // GetItemRelshipIds merges the queue into the fetched ids.
    for (const TOxRQId& end : { relationship->GetFromItemRQId(), relationship->GetToItemRQId() })
        if (IsThisRepository(end))
            if (QStringList* ids = OxFindIdList(*info.RelshipIds, end.EntityId))
                OxAddSortedId(*ids, id);
}

void TOxMemInfoSvcs::CacheStoredExtension(TSession& info, const std::shared_ptr<IOxCvExtension>& extension)
{
    if (extension->GetId().isEmpty())
        extension->SetId(NewGUIDString());
    const QString id = extension->GetId();
    info.AddObject(id, TCacheEntry { nullptr, nullptr, extension });
    // An extension appears in the list of one item, and just if that list is cached.
    if (QStringList* ids = OxFindIdList(*info.ExtnIds, extension->GetItemId()))
        OxAddSortedId(*ids, id);
}

// Drops the item together with both of its id lists.
void TOxMemInfoSvcs::EvictItem(TSession& info, const QString& itemId)
{
    if (itemId.isEmpty())
        return;
    info.RelshipIds->Remove(itemId);
    info.ExtnIds->Remove(itemId);
    info.Objects->Remove(itemId);
}

// The lists of both ends stay cached and lose just this id, so they need not be fetched again.
void TOxMemInfoSvcs::EvictRelationship(TSession& info, IOxCvRelationship& relationship)
{
    const QString id = relationship.GetId();
    for (const TOxRQId& end : { relationship.GetFromItemRQId(), relationship.GetToItemRQId() })
        if (IsThisRepository(end))
            if (QStringList* ids = OxFindIdList(*info.RelshipIds, end.EntityId))
                OxRemoveSortedId(*ids, id);
    if (!id.isEmpty())
        info.Objects->Remove(id);
}

void TOxMemInfoSvcs::EvictExtension(TSession& info, IOxCvExtension& extension)
{
    const QString id = extension.GetId();
    if (QStringList* ids = OxFindIdList(*info.ExtnIds, extension.GetItemId()))
        OxRemoveSortedId(*ids, id);
    if (!id.isEmpty())
        info.Objects->Remove(id);
}

// Drops the whole lists of both ends, where EvictRelationship takes out a single id. After a
// discard the cached lists no longer match the repository, so they have to be fetched anew.
void TOxMemInfoSvcs::RemoveRelshipIdLists(TSession& info, IOxCvRelationship& relationship)
{
    for (const TOxRQId& end : { relationship.GetFromItemRQId(), relationship.GetToItemRQId() })
        if (IsThisRepository(end))
            info.RelshipIds->Remove(end.EntityId);
}

// ---- Derived flags ----

void TOxMemInfoSvcs::UpdateHasChildren(qint32 session, const QString& itemId)
{
    const std::shared_ptr<IOxCvItem> item = GetItem(session, itemId);
    if (!item)
        return;
    // The flag is worked out from the current list instead of being counted up and down.
    // AddPendingUpdate has already changed the list, so an erased relationship no longer counts.
    QStringList ids;
    GetItemRelshipIds(session, itemId, ids);
    bool hasChildren = false;
    for (const QString& id : ids) {
        const std::shared_ptr<IOxCvRelationship> relationship = GetRelationship(session, id);
        // The list holds both directions, so the item must be the from end; otherwise an item
        // would count the link to its own parent as a child.
        if (relationship && relationship->GetRelationshipNature() == OxNatureHolding
            && relationship->GetFromItemRQId().EntityId == itemId) {
            hasChildren = true;
            break;
        }
    }
    item->SetHasChildren(hasChildren);
}

void TOxMemInfoSvcs::UpdateHasAttachments(qint32 session, const QString& itemId)
{
    const std::shared_ptr<IOxCvItem> item = GetItem(session, itemId);
    if (!item)
        return;
    QStringList ids;
    GetItemRelshipIds(session, itemId, ids);
    // An attachment is an embedded item of this repository that can be read and is no alarm. An
    // item with nothing but an alarm embedded has no attachments.
    bool hasAttachments = false;
    for (const QString& id : ids) {
        const std::shared_ptr<IOxCvRelationship> relationship = GetRelationship(session, id);
        if (!relationship || relationship->GetRelationshipNature() != OxNatureEmbedding
            || relationship->GetFromItemRQId().EntityId != itemId)
            continue;
        const TOxRQId to = relationship->GetToItemRQId();
        if (!IsThisRepository(to))
            continue;
        const std::shared_ptr<IOxCvItem> attachment = GetItem(session, to.EntityId);
        if (attachment && attachment->GetItemType() != AlarmItemType) {
            hasAttachments = true;
            break;
        }
    }
    item->SetHasAttachments(hasAttachments);
}

void TOxMemInfoSvcs::UpdateIsEmbedded(qint32 session, const QString& itemId)
{
    const std::shared_ptr<IOxCvItem> item = GetItem(session, itemId);
    // An alarm gets the flag false, in keeping with UpdateHasAttachments, which does not count it.
    if (item)
        item->SetIsEmbedded(item->GetItemType() != AlarmItemType);
}

// ---- Commit and discard ----

void TOxMemInfoSvcs::WriteUpdate(TPendingUpdate& update)
{
    if (update.Item) {
        // Items are not erased by way of the queue; an entry of that kind stops the commit with an
        // exception.
        if (update.UpdateKind == OxPendingKindErase)
            throw EOxRepositoryException(QStringLiteral("Unexpected update: Erase Item"), reInvalidOperation);
        update.Item->Store(update.Force);
    } else if (update.Relationship) {
        if (update.UpdateKind == OxPendingKindErase)
            update.Relationship->Delete({});
        else
            update.Relationship->Store(update.Force);
    } else if (update.Extension) {
        if (update.UpdateKind == OxPendingKindErase)
            update.Extension->Delete({});
        else
            update.Extension->Store(update.Force);
    } else
        throw EOxRepositoryException(
            QStringLiteral("Repository update, unexpected entity type seen (%1)").arg(update.EntityKind),
            reSystemError);
}

// Writes the queue from front to back inside a transaction. When started is false, a transaction
// was already open, and ending it is left to whoever opened it. On failure the exception is passed
// on after the rollback, and the updates are back in the queue.
void TOxMemInfoSvcs::CommitPendingUpdates(qint32 session, const TOxRepositoryProgressEvent& progress)
{
    const std::shared_ptr<TSession> info = GetSession(session);
    // Counted once at the start. Updates queued while writing are written too, so done can pass
    // total: with 3 counted and 1 added on the way, the last report is 4 of 3.
    qint32 total = 0;
    {
        std::lock_guard lock(info->Lock);
        total = qint32(info->Pending.size());
    }
    if (total == 0)
        return;
    bool continueFlag = true;
    qint32 done = 0;
    if (progress) {
        progress(this, continueFlag, total, done);
        // Stopping here, before the first write, discards the queue. Stopping later rolls back and
        // keeps the updates queued.
        if (!continueFlag) {
            DiscardPendingUpdates(session);
            return;
        }
    }
    IOxCvRepository& agent = RequireAgent();
    const bool started = CallAgent([&] { return agent.StartTransaction(session); });
    {
        std::lock_guard lock(info->Lock);
        // Done after StartTransaction, so a failure there leaves the depth untouched. The
        // outermost commit also clears actions left from before.
        if (info->CommitDepth++ == 0)
            info->AfterCommit.clear();
    }
    // Ends this commit and takes the queued actions, which are only run when
    // it went through.
    const auto endCommit = [&] {
        std::lock_guard lock(info->Lock);
        QList<std::function<void()>> actions;
        // An inner commit gets an empty list and leaves the actions where they are for the outer
        // one.
        if (--info->CommitDepth == 0)
            actions.swap(info->AfterCommit);
        return actions;
    };
    QList<TPendingUpdate> written;
    // A rolled-back write is no longer stored: its object goes back to the
    // queue, forced, so that the next commit writes it again and a discard
    // evicts it from the caches.
    const auto requeueWritten = [&] {
        std::lock_guard lock(info->Lock);
        // Going backwards while prepending keeps the order: with A, B written and C waiting, B and
        // then A go to the front, giving A, B, C.
        for (int i = int(written.size()) - 1; i >= 0; --i) {
            written[i].Force = true;
            info->Pending.prepend(written[i]);
        }
        written.clear();
    };
    try {
        while (continueFlag) {
            TPendingUpdate update;
            {
                std::lock_guard lock(info->Lock);
                if (info->Pending.isEmpty())
                    break;
                // Copied and left in the queue until it is written, so an update whose write fails
                // is still there. The lock is released for the write, during which the object may
                // queue more.
                update = info->Pending.first();
            }
            WriteUpdate(update);
            {
                std::lock_guard lock(info->Lock);
                // The position is looked up again, because the queue may have changed during the
                // write.
                const int index = info->IndexOfPending(update.Identity());
                if (index >= 0)
                    info->Pending.removeAt(index);
            }
            written.append(update);
            ++done;
            // The callback can clear continueFlag, which ends the loop before the next update.
            if (progress)
                progress(this, continueFlag, total, done);
        }
        if (started) {
            if (continueFlag)
                CallAgent([&] { agent.CommitTransaction(session); });
            else {
                CallAgent([&] { agent.RollbackTransaction(session); });
                requeueWritten();
            }
        }
    } catch (...) {
        // Called on the failure path too, because CommitDepth has to come down again; otherwise
        // later actions would wait for a commit that is no longer running.
        QList<std::function<void()>> actions = endCommit();
        if (started) {
            try {
                agent.RollbackTransaction(session);
                // Comes after the rollback: if that throws, the writes stand and must not be
                // queued again.
                requeueWritten();
            } catch (const EOxRepositoryException&) {
                // No transaction left to roll back: the commit went through
                // and only the delivery of its notices failed.
                RunActions(actions, false);
            }
        }
        throw;
    }
    QList<std::function<void()>> actions = endCommit();
    // The actions run without the session lock, and just when this call committed the transaction
    // itself.
    if (started && continueFlag)
        RunActions(actions, true);
}

void TOxMemInfoSvcs::RunActions(const QList<std::function<void()>>& actions, bool raise)
{
    // The commit stands whatever an action does: every action runs, and the
    // first failure is raised afterwards.
    std::exception_ptr failure;
    for (const std::function<void()>& action : actions) {
        try {
            action();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // With raise false the failure is swallowed, because the caller is already passing on another
    // exception.
    if (failure && raise)
        std::rethrow_exception(failure);
}

// Runs the action at once when no commit is under way, and otherwise keeps it until the outermost
// commit has gone through. An empty action is ignored.
void TOxMemInfoSvcs::RunAfterCommit(qint32 session, std::function<void()> action)
{
    if (!action)
        return;
    const std::shared_ptr<TSession> info = GetSession(session);
    {
        std::lock_guard lock(info->Lock);
        if (info->CommitDepth > 0) {
            info->AfterCommit.append(std::move(action));
            return;
        }
    }
    // Outside the lock, so the action may take its time or use the session from another thread.
    action();
}

void TOxMemInfoSvcs::EvictUpdate(TSession& info, TPendingUpdate& update)
{
    if (update.Item)
        EvictItem(info, update.Item->GetId());
    else if (update.Relationship) {
        // The ends are used just when the relationship is loaded, as they tell which lists to
        // drop.
        if (update.Relationship->GetLoaded())
            RemoveRelshipIdLists(info, *update.Relationship);
        if (!update.Relationship->GetId().isEmpty())
            info.Objects->Remove(update.Relationship->GetId());
    } else if (update.Extension) {
        if (update.Extension->IsLoaded() && !update.Extension->GetItemId().isEmpty())
            info.ExtnIds->Remove(update.Extension->GetItemId());
        if (!update.Extension->GetId().isEmpty())
            info.Objects->Remove(update.Extension->GetId());
    }
}

void TOxMemInfoSvcs::DiscardPendingUpdates(qint32 session)
{
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    QList<TPendingUpdate> pending;
    // The queue is emptied first, so lists fetched from now on no longer take in the discarded
    // changes.
    pending.swap(info->Pending);
    // These actions were waiting for updates that will not be committed now.
    info->AfterCommit.clear();
    for (TPendingUpdate& update : pending)
        EvictUpdate(*info, update);
}

// ---- Caches ----

void TOxMemInfoSvcs::ClearSessionCache(qint32 session)
{
    // Empties the three caches but leaves the queue alone, so uncommitted changes are still
    // written by the next commit.
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    info->Objects->RemoveAll();
    info->RelshipIds->RemoveAll();
    info->ExtnIds->RemoveAll();
}

void TOxMemInfoSvcs::ClearAllSessionCaches()
{
    // The handles are gathered first because ClearSessionCache takes the session list lock itself,
    // through GetSession.
    QList<qint32> handles;
    {
        std::lock_guard lock(FSessionListLock);
        for (const auto& [handle, info] : FSessions)
            handles.prepend(handle);
    }
    // A session may have been closed since the handles were gathered; without the test, GetSession
    // would throw for it.
    for (const qint32 handle : handles)
        if (FindSession(handle))
            ClearSessionCache(handle);
}

void TOxMemInfoSvcs::RemoveIdleCacheEntries(quint32 idleMilliseconds)
{
    // Copies of the shared pointers keep the sessions valid after the list lock is released, even
    // if one is closed meanwhile.
    QList<std::shared_ptr<TSession>> sessions;
    {
        std::lock_guard lock(FSessionListLock);
        for (const auto& [handle, info] : FSessions)
            sessions.append(info);
    }
    for (const std::shared_ptr<TSession>& info : sessions) {
        std::lock_guard lock(info->Lock);
        info->Objects->RemoveIdle(idleMilliseconds);
        info->RelshipIds->RemoveIdle(idleMilliseconds);
        info->ExtnIds->RemoveIdle(idleMilliseconds);
    }
}

// ---- Coherence ----

void TOxMemInfoSvcs::HandleAgentChange(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32 actingSession)
{
    // Brings the caches of the open sessions in line with changes made in the repository, then
    // passes the descriptor on.
    if (!descriptor)
        return;
    QList<std::shared_ptr<TSession>> sessions;
    {
        std::lock_guard lock(FSessionListLock);
        for (const auto& [handle, info] : FSessions)
            sessions.append(info);
    }
    const QString repositoryId = GetRepositoryId();
    const auto inThisRepository
        = [&](const TOxRQId& id) { return id.ReposId == repositoryId && !id.EntityId.isEmpty(); };
    for (const std::shared_ptr<TSession>& info : sessions) {
        std::lock_guard lock(info->Lock);
        const bool acting = info->Handle == actingSession;
        for (int i = 0; i < descriptor->Items.GetCount(); ++i) {
            const TOxChangeItem* change = descriptor->Items.GetItem(i);
            const QString& id = change->EntityId.EntityId;
            // The acting session made the change itself and AddPendingUpdate has already adjusted
            // its caches, so just deletions are applied to it. Other sessions lose the outdated
            // object and read it again when they next need it.
            if (id.isEmpty() || (acting && change->ChangeKind != OxReposChangeDeleted))
                continue;
            info->Objects->Remove(id);
            switch (change->EntityKind) {
            case OxEntityKindItem:
                // Deleting an item makes its id lists pointless. A mere modification leaves them,
                // since relationships and extensions are reported as changes of their own.
                if (change->ChangeKind == OxReposChangeDeleted) {
                    info->RelshipIds->Remove(id);
                    info->ExtnIds->Remove(id);
                }
                break;
            case OxEntityKindRelationship:
                for (const TOxRQId& end : { change->FromId, change->ToId }) {
                    if (!inThisRepository(end))
                        continue;
                    // An addition or modification drops the list of an end, to be fetched again on
                    // demand, while a deletion takes out one id: r1, r2 becomes r1 when r2 is
                    // deleted.
                    if (change->ChangeKind == OxReposChangeAdded || change->ChangeKind == OxReposChangeModified)
                        info->RelshipIds->Remove(end.EntityId);
                    else if (change->ChangeKind == OxReposChangeDeleted && !acting)
                        if (QStringList* ids = OxFindIdList(*info->RelshipIds, end.EntityId))
                            OxRemoveSortedId(*ids, id);
                }
                break;
            case OxEntityKindExtension:
                // For an extension, FromId is the item it belongs to.
                if (!inThisRepository(change->FromId))
                    break;
                if (change->ChangeKind == OxReposChangeAdded || change->ChangeKind == OxReposChangeModified)
                    info->ExtnIds->Remove(change->FromId.EntityId);
                else if (change->ChangeKind == OxReposChangeDeleted && !acting)
                    if (QStringList* ids = OxFindIdList(*info->ExtnIds, change->FromId.EntityId))
                        OxRemoveSortedId(*ids, id);
                break;
            default:
                break;
            }
        }
    }
    // Comes last and without locks, so the listener finds the caches already adjusted. The
    // descriptor is moved away here and must not be used afterwards.
    if (OnChange)
        OnChange(this, std::move(descriptor));
}

// ---- For tests ----

QList<TOxMemPendingUpdateInfo> TOxMemInfoSvcs::GetPendingUpdates(qint32 session) const
{
    // A copy in queue order, so a test can inspect it while the session goes on.
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    QList<TOxMemPendingUpdateInfo> result;
    for (const TPendingUpdate& update : info->Pending)
        result.append(
            TOxMemPendingUpdateInfo { update.EntityKind, update.EntityId(), update.UpdateKind, update.Force });
    return result;
}

int TOxMemInfoSvcs::GetPendingUpdateCount(qint32 session) const
{
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    return int(info->Pending.size());
}

bool TOxMemInfoSvcs::IsCached(qint32 session, const QString& entityId) const
{
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    // Looks in the cache without loading, unlike GetItem and its siblings, so the question does
    // not change the answer.
    return info->FindObject(entityId) != nullptr;
}

bool TOxMemInfoSvcs::IsRelshipIdListCached(qint32 session, const QString& itemId) const
{
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    // An empty list counts as cached too, which is the state right after a new item was queued.
    return OxFindIdList(*info->RelshipIds, itemId) != nullptr;
}

bool TOxMemInfoSvcs::IsExtnIdListCached(qint32 session, const QString& itemId) const
{
    const std::shared_ptr<TSession> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    // As with relationships, null means that the list was not fetched, not that the item has no
    // extensions.
    return OxFindIdList(*info->ExtnIds, itemId) != nullptr;
}
