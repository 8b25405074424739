#include "OxUCvInfoSvcs.h"

#include "OxUCvAccessControlExtn.h"
#include "OxUCvCacheIdLists.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvStoredObject.h"
#include "OxUDebugLog.h"
#include "OxUObjectPool.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <bit>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <type_traits>
#include <utility>

namespace {

constexpr quint8 AlarmItemType = 7;
constexpr quint8 FolderItemType = 0;

// An id of an entity stored in the repository of that id; the id read once
// by a caller that tests many.
bool InRepository(const TOxRQId& id, const QString& repositoryId)
{
    return !id.EntityId.isEmpty() && id.ReposId == repositoryId;
}

// Into an empty list the ids are shared, not copied one by one.
void AppendIds(QStringList& ids, const QStringList& more)
{
    if (ids.isEmpty())
        ids = more;
    else
        ids.append(more);
}

void SortUnique(QStringList& ids)
{
    // The agent answers in order, or a folder's links in order followed by
    // the few leading to it: then the check and a merge are all it costs.
    const auto sortedEnd = std::is_sorted_until(ids.begin(), ids.end());
    if (sortedEnd != ids.end()) {
        std::sort(sortedEnd, ids.end());
        std::inplace_merge(ids.begin(), sortedEnd, ids.end());
    }
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Every id of ids found in within, in the same order: one pass, since a
// folder's children and the read that brought them come in one order.
bool IsSubsequence(const QStringList& ids, const QStringList& within)
{
    qsizetype at = 0;
    for (const QString& id : ids) {
        while (at < within.size() && within[at] != id)
            ++at;
        if (at == within.size())
            return false;
        ++at;
    }
    return true;
}

bool DebugLevelAtLeast(int level)
{
    const std::shared_ptr<TOxDebugLog> log = ProcessDebugLog();
    return log && log->GetDebugLevel() >= level;
}

// Answers of a repository that is there: they say nothing about the connection.
bool IsConnectionNeutral(int code)
{
    return code == reInvalidSessionHandle || code == reInvalidParameter || code == reNotFound || code == reAccessDenied
        || code == reInvalidOperation;
}

struct TSystemFolder {
    QLatin1String Id;
    const char* Caption;
    QLatin1String ParentId;
    qint32 ImageIndex;
    bool DefaultRepositoryOnly;
};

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

std::mutex gDescriptorFactoryLock;
TOxReposInfoSvcs::TSecurityDescriptorFactory gDescriptorFactory;

} // namespace

// ---- Pending updates ----

TOxISPendingUpdate::TOxISPendingUpdate(std::shared_ptr<IOxCvItem> item, quint8 updateKind, bool force)
    : Object(std::move(item))
    , EntityKind(OxEntityKindItem)
    , UpdateKind(updateKind)
    , Force(quint8(force))
{
}

TOxISPendingUpdate::TOxISPendingUpdate(std::shared_ptr<IOxCvRelationship> relationship, quint8 updateKind, bool force)
    : Object(std::move(relationship))
    , EntityKind(OxEntityKindRelationship)
    , UpdateKind(updateKind)
    , Force(quint8(force))
{
}

TOxISPendingUpdate::TOxISPendingUpdate(std::shared_ptr<IOxCvExtension> extension, quint8 updateKind, bool force)
    : Object(std::move(extension))
    , EntityKind(OxEntityKindExtension)
    , UpdateKind(updateKind)
    , Force(quint8(force))
{
}

// The pointer was made from one of the object's own kind, so the cast gives
// it back as it was.
IOxCvItem* TOxISPendingUpdate::Item() const
{
    return EntityKind == OxEntityKindItem ? static_cast<IOxCvItem*>(Object.get()) : nullptr;
}

IOxCvRelationship* TOxISPendingUpdate::Relationship() const
{
    return EntityKind == OxEntityKindRelationship ? static_cast<IOxCvRelationship*>(Object.get()) : nullptr;
}

IOxCvExtension* TOxISPendingUpdate::Extension() const
{
    return EntityKind == OxEntityKindExtension ? static_cast<IOxCvExtension*>(Object.get()) : nullptr;
}

QString TOxISPendingUpdate::EntityId() const
{
    if (IOxCvItem* item = Item())
        return item->GetId();
    if (IOxCvRelationship* relationship = Relationship())
        return relationship->GetId();
    IOxCvExtension* extension = Extension();
    return extension ? extension->GetId() : QString();
}

// ---- Session record ----

// The pending queue's index by entity: open addressing on the object's
// address in a power-of-two table, probed in line. A big commit looks each
// entry up several times; a node per entry and a division per look made the
// standard map a visible part of its time. Keys are never null (a null
// object is refused before it is queued): null marks an empty slot.
template <class V> class TOxISPointerIndex {
public:
    // The slot of the key, or -1.
    qsizetype Find(const void* key) const
    {
        if (FCount == 0)
            return -1;
        for (std::size_t at = Home(key);; at = Next(at)) {
            if (FSlots[at].Key == key)
                return qsizetype(at);
            if (FSlots[at].Key == nullptr)
                return -1;
        }
    }

    V& At(qsizetype slot) { return FSlots[std::size_t(slot)].Value; }

    // The key's value, made when absent (added true).
    V& Slot(const void* key, bool& added)
    {
        if ((FCount + 1) * 2 > FSlots.size())
            Grow();
        std::size_t at = Home(key);
        while (FSlots[at].Key != nullptr && FSlots[at].Key != key)
            at = Next(at);
        added = FSlots[at].Key == nullptr;
        if (added) {
            FSlots[at] = { key, V() };
            ++FCount;
        }
        return FSlots[at].Value;
    }

    void EraseAt(qsizetype slot)
    {
        // The entries after the hole up to the next empty slot move back
        // into it where their probe starts at or before it, so every probe
        // still meets its key before an empty slot.
        std::size_t hole = std::size_t(slot);
        for (std::size_t at = Next(hole); FSlots[at].Key != nullptr; at = Next(at)) {
            const std::size_t home = Home(FSlots[at].Key);
            if (((at - home) & Mask()) >= ((at - hole) & Mask())) {
                FSlots[hole] = FSlots[at];
                hole = at;
            }
        }
        FSlots[hole] = {};
        --FCount;
    }

    void Erase(const void* key)
    {
        if (const qsizetype slot = Find(key); slot >= 0)
            EraseAt(slot);
    }

    // Its memory goes too: a clear would zero the table at every commit after a big one.
    void Release()
    {
        TSlots().swap(FSlots);
        FCount = 0;
        FShift = 64;
    }

private:
    struct TSlot {
        const void* Key = nullptr;
        V Value {};
    };
    using TSlots = std::vector<TSlot, TOxPoolAllocator<TSlot>>;

    std::size_t Mask() const { return FSlots.size() - 1; }
    std::size_t Next(std::size_t at) const { return (at + 1) & Mask(); }
    // Objects are aligned alike, so their low bits say little: the product's
    // high bits pick the slot.
    std::size_t Home(const void* key) const
    {
        return std::size_t((quint64(quintptr(key)) * 0x9E3779B97F4A7C15ull) >> FShift);
    }

    void Grow()
    {
        TSlots old(FSlots.empty() ? 16 : FSlots.size() * 2);
        old.swap(FSlots);
        FShift = 64 - std::countr_zero(FSlots.size());
        for (const TSlot& slot : old) {
            if (slot.Key == nullptr)
                continue;
            std::size_t at = Home(slot.Key);
            while (FSlots[at].Key != nullptr)
                at = Next(at);
            FSlots[at] = slot;
        }
    }

    TSlots FSlots;
    std::size_t FCount = 0;
    int FShift = 64;
};

struct TOxISSessionInfo {
    // One object-cache entry: the object, held as one pointer of its kind
    // (a cold tree load or a big commit caches thousands).
    struct TCacheEntry {
        TCacheEntry() = default;
        TCacheEntry(std::shared_ptr<IOxCvItem> item)
            : Object(std::move(item))
            , Kind(OxEntityKindItem)
        {
        }
        TCacheEntry(std::shared_ptr<IOxCvRelationship> relationship)
            : Object(std::move(relationship))
            , Kind(OxEntityKindRelationship)
        {
        }
        TCacheEntry(std::shared_ptr<IOxCvExtension> extension)
            : Object(std::move(extension))
            , Kind(OxEntityKindExtension)
        {
        }

        // Null unless the entry is of that kind. The pointer was made from
        // one of the object's own kind, so the cast gives it back as it was.
        template <class T> std::shared_ptr<T> As() const
        {
            if (Kind != KindOf<T>() || !Object)
                return nullptr;
            return std::shared_ptr<T>(Object, static_cast<T*>(Object.get()));
        }
        std::shared_ptr<IOxCvItem> Item() const { return As<IOxCvItem>(); }

        template <class T> static constexpr quint8 KindOf()
        {
            if constexpr (std::is_same_v<T, IOxCvItem>)
                return OxEntityKindItem;
            else if constexpr (std::is_same_v<T, IOxCvRelationship>)
                return OxEntityKindRelationship;
            else
                return OxEntityKindExtension;
        }

        std::shared_ptr<void> Object;
        quint8 Kind = OxEntityKindItem;
    };

    // The cache entries live in blocks of the session's own, not in a heap
    // block each: a cold tree load makes thousands, and entries made together
    // stay together. Used under the session's lock, as its tables are.
    class TCacheEntryStore {
    public:
        // The entry's objects are taken over: a copy would touch each
        // object's count again, all over memory for a big folder's read.
        TCacheEntry* Take(TCacheEntry&& entry)
        {
            if (FFree.empty()) {
                FBlocks.push_back(OxMakePooledArray<TCacheEntry>(BlockSize));
                TCacheEntry* const block = FBlocks.back().get();
                FFree.reserve(FFree.size() + BlockSize);
                for (qsizetype i = BlockSize - 1; i >= 0; --i)
                    FFree.push_back(block + i);
            }
            TCacheEntry* const slot = FFree.back();
            FFree.pop_back();
            *slot = std::move(entry);
            ++FUsed;
            return slot;
        }

        void Give(TCacheEntry* slot)
        {
            // The objects are let go only once the slot is free again: a
            // destructor may reach the cache, and so this store.
            TCacheEntry leaving = std::move(*slot);
            *slot = {};
            FFree.push_back(slot);
            if (--FUsed == 0) {
                std::vector<TCacheEntry*>().swap(FFree);
                std::vector<TOxPooledArray<TCacheEntry>>().swap(FBlocks);
            }
        }

    private:
        static constexpr qsizetype BlockSize = 256;
        std::vector<TOxPooledArray<TCacheEntry>> FBlocks;
        std::vector<TCacheEntry*> FFree;
        qsizetype FUsed = 0;
    };

    TOxISSessionInfo(qint32 handle, TOxAllRepositoriesContext* context, int bucketCount, const TOxTickSource& ticks)
        : Handle(handle)
        , Context(context)
        , Objects(bucketCount, 4, ticks)
        , RelshipIds(bucketCount, 4, ticks)
        , ExtnIds(bucketCount, 4, ticks)
        , Descriptors(bucketCount, 4, ticks)
    {
        Objects.SetOnRemoveEntry([this](TOxHashTable&, const QString&, void* data, bool&) {
            Entries.Give(static_cast<TCacheEntry*>(data));
        });
        const auto deleteList = [](TOxHashTable&, const QString&, void* data, bool&) { OxDeleteIdList(data); };
        // A list gone is a change of what the session knows of relationships.
        RelshipIds.SetOnRemoveEntry([](TOxHashTable&, const QString& itemId, void* data, bool&) {
            OxDeleteIdList(data);
            OxRelationshipsChangedAt(itemId);
        });
        ExtnIds.SetOnRemoveEntry(deleteList);
        Descriptors.SetOnRemoveEntry([](TOxHashTable&, const QString&, void* data, bool&) {
            delete static_cast<std::shared_ptr<IOxCvSecurityDescriptor>*>(data);
        });
    }

    TCacheEntry* FindObject(const QString& id)
    {
        return id.isEmpty() ? nullptr : FindObject(id, TOxHashTable::SlotHash(id));
    }

    // For an id asked about more than once: hashed once by the caller.
    TCacheEntry* FindObject(const QString& id, quint32 slotHash)
    {
        void* data = nullptr;
        if (id.isEmpty() || !Objects.Find(id, slotHash, data))
            return nullptr;
        return static_cast<TCacheEntry*>(data);
    }

    // An update written through an object the cache no longer holds (the
    // entity was read again meanwhile) leaves the cached copy older than its
    // row: the copy goes, and the next look reads the row.
    void DropStaleCopy(const TOxISPendingUpdate& update)
    {
        const QString id = update.EntityId();
        TCacheEntry* entry = FindObject(id);
        if (entry == nullptr)
            return;
        if (entry->Object.get() != update.Identity())
            Objects.Remove(id);
    }

    void AddObject(const QString& id, const TCacheEntry& entry)
    {
        if (!id.isEmpty())
            AddObject(id, TOxHashTable::SlotHash(id), entry);
    }

    void AddObject(const QString& id, quint32 slotHash, const TCacheEntry& entry)
    {
        AddObject(id, slotHash, TCacheEntry(entry));
    }

    // Takes the entry's objects over; an entry not added keeps them, to be
    // let go by its owner outside the lock.
    void AddObject(const QString& id, quint32 slotHash, TCacheEntry&& entry)
    {
        AddObjectWithKey(id, slotHash, std::move(entry));
    }

    // The same, taking the id over when the entry is added.
    void AddObject(QString&& id, quint32 slotHash, TCacheEntry&& entry)
    {
        AddObjectWithKey(std::move(id), slotHash, std::move(entry));
    }

    template <class Key> void AddObjectWithKey(Key&& id, quint32 slotHash, TCacheEntry&& entry)
    {
        if (id.isEmpty())
            return;
        TCacheEntry* const slot = Entries.Take(std::move(entry));
        bool added = false;
        try {
            added = Objects.AddIfAbsent(std::forward<Key>(id), slotHash, slot);
        } catch (...) {
            entry = std::move(*slot);
            Entries.Give(slot);
            throw;
        }
        if (!added) {
            entry = std::move(*slot);
            Entries.Give(slot);
        }
    }

    // ---- The queue: first in, first out, with an index by entity ----

    // A big commit queues an entry per object: its nodes come from the pool.
    using TQueue = std::list<TOxISPendingUpdate, TOxPoolAllocator<TOxISPendingUpdate>>;

    TOxISPendingUpdate* FindPending(const void* identity)
    {
        const qsizetype slot = PendingIndex.Find(identity);
        return slot < 0 ? nullptr : &*PendingIndex.At(slot);
    }

    // The entity's queued entry; the update itself, appended, when none was
    // (added true). One look-up of the index either way.
    TOxISPendingUpdate& Queue(TOxISPendingUpdate&& update, bool& added)
    {
        const void* identity = update.Identity();
        TQueue::iterator& slot = PendingIndex.Slot(identity, added);
        if (added) {
            try {
                Pending.push_back(std::move(update));
            } catch (...) {
                PendingIndex.Erase(identity);
                throw;
            }
            slot = std::prev(Pending.end());
        }
        return *slot;
    }

    // Moves the update's entry out of the queue into the list when it is
    // still the one written; a copy goes there instead when the entity was
    // queued again with another kind meanwhile (that entry stays queued).
    // Moving the entry keeps a big commit from copying every update it wrote.
    void TakeWritten(TOxISPendingUpdate&& update, TQueue& written)
    {
        const qsizetype slot = PendingIndex.Find(update.Identity());
        if (slot < 0 || PendingIndex.At(slot)->UpdateKind != update.UpdateKind) {
            written.push_back(std::move(update));
            return;
        }
        written.splice(written.end(), Pending, PendingIndex.At(slot));
        PendingIndex.EraseAt(slot);
    }

    // Puts the last entry of the list at the front of the queue.
    void PrependLast(TQueue& from)
    {
        const auto node = std::prev(from.end());
        const void* identity = node->Identity();
        Pending.splice(Pending.begin(), from, node);
        bool added = false;
        PendingIndex.Slot(identity, added) = Pending.begin();
    }

    void MoveToEnd(const void* identity)
    {
        if (const qsizetype slot = PendingIndex.Find(identity); slot >= 0)
            Pending.splice(Pending.end(), Pending, PendingIndex.At(slot));
    }

    void RemovePending(const void* identity)
    {
        const qsizetype slot = PendingIndex.Find(identity);
        if (slot < 0)
            return;
        Pending.erase(PendingIndex.At(slot));
        PendingIndex.EraseAt(slot);
    }

    TQueue TakeAllPending()
    {
        PendingIndex.Release();
        return std::exchange(Pending, {});
    }

    const qint32 Handle;
    TOxAllRepositoriesContext* const Context;
    // Held only for short steps; the cleaner waits for it in slices so that
    // a stop request is seen.
    std::recursive_timed_mutex Lock;
    // Before the tables: their destructors give their entries back.
    TCacheEntryStore Entries;
    TOxHashTable Objects;
    TOxHashTable RelshipIds;
    TOxHashTable ExtnIds;
    TOxHashTable Descriptors;
    // A server repository's rights checks as the session's user.
    std::unique_ptr<TOxCvAccessController> Access;
    TQueue Pending;
    TOxISPointerIndex<TQueue::iterator> PendingIndex;
    TOxSessionPasswordEvent PasswordHandler;
    // Commits under way: a commit made from within another leaves its
    // after-commit actions to the outer one.
    int CommitDepth = 0;
    // Counts the extension changes noticed: lists read in a batch while one
    // came in may lack it, and are not kept.
    quint64 ExtnIdsChanges = 0;
    // The held items whose extension id lists the last folder read kept, in
    // its order, and the extension changes counted then: the prefetch that
    // follows it for the same items has nothing to read. Taken by that
    // prefetch. Lists that fresh are not idle, so the cleaner leaves them.
    QStringList FolderReadItems;
    quint64 FolderReadChanges = 0;
    // Counts the commits whose notices dropped entries of this session. What
    // was read while one came in may be older than that commit: kept, it
    // would outlive the drop meant for it, so it is handed out but not kept.
    quint64 Evictions = 0;
    QList<std::function<void()>> AfterCommit;
};

using TCacheEntry = TOxISSessionInfo::TCacheEntry;

namespace {

// Keeps the extension ids read for items that have no list yet (under the
// session's lock); fetched[i] belongs to itemIds[i]. Nothing is kept when an
// extension change was noticed since the read began (changesBefore): the
// lists may lack it. The stored rows lack what the session has queued and
// not written yet, as GetItemExtnIds merges it.
void CacheReadExtnIdLists(
    TOxISSessionInfo& info, const QStringList& itemIds, QList<QStringList>& fetched, quint64 changesBefore)
{
    if (fetched.size() != itemIds.size() || info.ExtnIdsChanges != changesBefore)
        return;
    QHash<QString, std::pair<QStringList, QStringList>> queued;
    if (!info.Pending.empty()) {
        const QSet<QString> asked(itemIds.cbegin(), itemIds.cend());
        for (const TOxISPendingUpdate& update : info.Pending) {
            IOxCvExtension* extension = update.Extension();
            if (!extension || !extension->IsLoaded() || !asked.contains(extension->GetItemId()))
                continue;
            auto& [added, erased] = queued[extension->GetItemId()];
            (update.UpdateKind == OxPendingKindErase ? erased : added) << extension->GetId();
        }
    }
    // A list the session has already stays: OxAddIdList adds only where none is.
    info.ExtnIds.Reserve(info.ExtnIds.Count() + int(itemIds.size()));
    for (qsizetype i = 0; i < itemIds.size(); ++i) {
        if (itemIds[i].isEmpty())
            continue;
        QStringList& ids = fetched[i];
        if (ids.size() > 1)
            SortUnique(ids);
        if (const auto it = queued.find(itemIds[i]); it != queued.end()) {
            OxRemoveSortedIds(ids, it->second);
            OxMergeSortedIds(ids, it->first);
        }
        OxAddIdList(info.ExtnIds, itemIds[i], ids);
    }
}

// The cache entries of records read: false for an item of a type without a
// class, which fails only when it is asked for itself.
bool MakeCacheEntry(TOxInfoSvcs* svcs, TOxISSessionInfo& info, const TOxCvRelshipRec& rec, TCacheEntry& entry)
{
    std::shared_ptr<IOxCvRelationship> relationship = info.Context->CreateRelationship(svcs, rec.RelationshipType);
    relationship->AssignFromRec(rec);
    entry = TCacheEntry(std::move(relationship));
    return true;
}

bool MakeCacheEntry(TOxInfoSvcs* svcs, TOxISSessionInfo& info, const TOxCvItemRec& rec, TCacheEntry& entry)
{
    try {
        std::shared_ptr<IOxCvItem> item = info.Context->CreateItem(svcs, rec.ItemType);
        item->AssignFromRec(rec);
        entry = TCacheEntry(std::move(item));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

// ---- Session iterator ----

TOxISSessionIterator::TOxISSessionIterator(TOxReposInfoSvcs& infoSvcs)
    : FInfoSvcs(infoSvcs)
{
}

void TOxISSessionIterator::First()
{
    FCurrent = FInfoSvcs.NextSessionHandle(0, true);
    FEof = FCurrent == 0;
}

void TOxISSessionIterator::Next()
{
    if (FEof)
        return;
    FCurrent = FInfoSvcs.NextSessionHandle(FCurrent, false);
    FEof = FCurrent == 0;
}

// ---- Cache cleaner ----

TOxInfoSvcsCacheCleanerThread::TOxInfoSvcsCacheCleanerThread(
    TOxReposInfoSvcs& infoSvcs, const TOxInfoSvcsTiming& timing)
    : FInfoSvcs(infoSvcs)
    , FTiming(timing)
{
    setObjectName(QStringLiteral("CacheCleaner"));
}

TOxInfoSvcsCacheCleanerThread::~TOxInfoSvcsCacheCleanerThread()
{
    RequestStop();
    wait();
}

void TOxInfoSvcsCacheCleanerThread::Wake()
{
    {
        std::lock_guard lock(FLock);
        FWakeSet = true;
    }
    FSignal.notify_all();
}

void TOxInfoSvcsCacheCleanerThread::RequestStop()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
        FWakeSet = true;
    }
    FSignal.notify_all();
}

int TOxInfoSvcsCacheCleanerThread::GetCycleCount() const
{
    std::lock_guard lock(FLock);
    return FCycles;
}

bool TOxInfoSvcsCacheCleanerThread::Stopping() const
{
    std::lock_guard lock(FLock);
    return FStop;
}

bool TOxInfoSvcsCacheCleanerThread::Pause(quint32 milliseconds)
{
    std::unique_lock lock(FLock);
    return !FSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return FStop; });
}

void TOxInfoSvcsCacheCleanerThread::RunCycle()
{
    TOxISSessionIterator sessions(FInfoSvcs);
    for (sessions.First(); !sessions.Eof(); sessions.Next()) {
        if (!FInfoSvcs.RemoveIdleEntries(
                sessions.GetCurrent(), [this] { return Stopping(); }, [this] { Pause(FTiming.CachePause); }))
            return;
        if (!Pause(FTiming.SessionPause))
            return;
    }
    std::lock_guard lock(FLock);
    ++FCycles;
}

void TOxInfoSvcsCacheCleanerThread::run()
{
    const TOxTickSource ticks = FTiming.TickSource;
    QElapsedTimer monotonic;
    monotonic.start();
    const auto now = [&]() -> quint32 { return ticks ? ticks() : quint32(monotonic.elapsed()); };
    while (!Stopping()) {
        try {
            if (FInfoSvcs.GetSessionCount() == 0) {
                std::unique_lock lock(FLock);
                while (!FWakeSet)
                    FSignal.wait_for(lock, std::chrono::milliseconds(FTiming.WakeSlice));
                FWakeSet = false;
                if (FStop)
                    return;
            }
            const quint32 start = now();
            while (now() - start < FTiming.IdleAge)
                if (!Pause(FTiming.PollInterval))
                    return;
            RunCycle();
        } catch (...) {
            // A failed cycle ends only itself; the next one starts afresh.
            Pause(FTiming.PollInterval);
        }
    }
}

// ---- Creation ----

TOxReposInfoSvcs::TOxReposInfoSvcs(std::shared_ptr<IOxCvRepository> agent, const TOxInfoSvcsTiming& timing)
    : FTiming(timing)
    , FAgent(std::move(agent))
{
    if (!FAgent)
        throw EOxRepositoryException(
            QStringLiteral("Error creating InfoSvcs: No Repository specified"), reNoRepositoryAgent);
    FAgent->SetOnChange([this](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor,
                            qint32 session) { HandleAgentChange(std::move(descriptor), session); });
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
    if (FTiming.StartCleaner) {
        FCleaner = std::make_unique<TOxInfoSvcsCacheCleanerThread>(*this, FTiming);
        FCleaner->start(QThread::IdlePriority);
    }
}

TOxReposInfoSvcs::~TOxReposInfoSvcs()
{
    if (FCleaner) {
        FCleaner->RequestStop();
        FCleaner->setPriority(QThread::NormalPriority);
        FCleaner->wait();
        FCleaner.reset();
    }
    // The agent may outlive these services: its handlers must not reach them.
    FAgent->SetOnChange({});
    FAgent->SetOnChangesBegin({});
    FAgent->SetOnChangesEnd({});
    FAgent->SetOnPassword({});
    QList<std::shared_ptr<TOxISSessionInfo>> sessions;
    {
        std::lock_guard lock(FSessionListLock);
        sessions.swap(FSessions);
    }
    for (const std::shared_ptr<TOxISSessionInfo>& info : sessions) {
        try {
            FAgent->CloseSession(info->Handle);
        } catch (const EOxRepositoryException&) {
            // A session the agent no longer knows needs no closing.
        }
        if (info->Context != nullptr && info->Context->FindSessionHandle(this) == info->Handle)
            info->Context->RemoveSession(this);
    }
}

void TOxReposInfoSvcs::SetSecurityDescriptorFactory(const TSecurityDescriptorFactory& factory)
{
    std::lock_guard lock(gDescriptorFactoryLock);
    gDescriptorFactory = factory;
}

// ---- Sessions and state ----

namespace {

bool HandleBefore(const std::shared_ptr<TOxISSessionInfo>& info, quint32 handle)
{
    return quint32(info->Handle) < handle;
}

} // namespace

std::shared_ptr<TOxISSessionInfo> TOxReposInfoSvcs::FindSession(qint32 session)
{
    std::lock_guard lock(FSessionListLock);
    const auto it = std::lower_bound(FSessions.cbegin(), FSessions.cend(), quint32(session), HandleBefore);
    return it != FSessions.cend() && (*it)->Handle == session ? *it : nullptr;
}

std::shared_ptr<TOxISSessionInfo> TOxReposInfoSvcs::GetSession(qint32 session)
{
    std::shared_ptr<TOxISSessionInfo> info = FindSession(session);
    if (!info)
        throw EOxRepositoryException(QStringLiteral("InfoSvcs Session not found."), reInvalidSessionHandle);
    return info;
}

qint32 TOxReposInfoSvcs::NextSessionHandle(qint32 after, bool first)
{
    std::lock_guard lock(FSessionListLock);
    if (first)
        return FSessions.isEmpty() ? 0 : FSessions.first()->Handle;
    const auto it = std::upper_bound(FSessions.begin(), FSessions.end(), quint32(after),
        [](quint32 handle, const std::shared_ptr<TOxISSessionInfo>& info) { return handle < quint32(info->Handle); });
    return it == FSessions.end() ? 0 : (*it)->Handle;
}

std::unique_ptr<TOxISSessionIterator> TOxReposInfoSvcs::CreateSessionIterator()
{
    return std::make_unique<TOxISSessionIterator>(*this);
}

IOxCvRepository& TOxReposInfoSvcs::RequireAgent() const
{
    if (!FAgent)
        throw EOxRepositoryException(QStringLiteral("No repository agent is connected"), reNoRepositoryAgent);
    return *FAgent;
}

void TOxReposInfoSvcs::ConnectionStep(qint32 session)
{
    if (GetState() != StateConnectionLost || !FAgent->IsServerRepository())
        return;
    if (auto* server = dynamic_cast<IOxCvRepositoryAgentServer*>(FAgent.get())) {
        server->Reconnect(session);
        SetState(StateOpen);
    }
}

template <class F> auto TOxReposInfoSvcs::CallAgent(qint32 session, F&& call) -> decltype(call())
{
    try {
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
    } catch (const EOxRepositoryException& e) {
        NoteAgentFailure(session, e);
        throw;
    }
}

void TOxReposInfoSvcs::NoteAgentFailure(qint32 session, const EOxRepositoryException& error)
{
    // Only a server can be out of reach: a local repository's refused write (a
    // trigger, a full disk) is an error of that call alone, and marking it
    // lost would refuse every new session until some other call succeeded.
    if (IsConnectionNeutral(error.ErrorCode()) || GetState() != StateOpen || !FAgent->IsServerRepository())
        return;
    SetState(StateConnectionLost);
    if (auto* server = dynamic_cast<IOxCvRepositoryAgentServer*>(FAgent.get())) {
        try {
            server->Reconnect(session);
            SetState(StateOpen);
        } catch (const EOxRepositoryException&) {
            // Still lost: the original error tells the caller why.
        }
    }
}

std::shared_ptr<IOxCvRepository> TOxReposInfoSvcs::GetRepository() const
{
    return FAgent;
}

QString TOxReposInfoSvcs::GetRepositoryId()
{
    return FAgent ? FAgent->GetReposId() : QString();
}

QString TOxReposInfoSvcs::GetRootItemId(qint32 session)
{
    IOxCvRepository& agent = RequireAgent();
    ConnectionStep(session);
    return CallAgent(session, [&] { return agent.GetRootItemId(session); });
}

bool TOxReposInfoSvcs::GetEnabled() const
{
    std::lock_guard lock(FLock);
    return FEnabled;
}

void TOxReposInfoSvcs::SetEnabled(bool enabled)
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

quint8 TOxReposInfoSvcs::GetState() const
{
    std::lock_guard lock(FLock);
    return FState;
}

void TOxReposInfoSvcs::SetState(quint8 state)
{
    {
        std::lock_guard lock(FLock);
        if (FState == state)
            return;
        FState = state;
    }
    if (OnStateChange)
        OnStateChange(this, state);
}

void TOxReposInfoSvcs::SetPassword(const QString& password)
{
    std::lock_guard lock(FLock);
    FPassword = password;
    FPasswordOffered.clear();
}

void TOxReposInfoSvcs::HandleAgentPassword(qint32 session, bool& continueFlag, QString& password)
{
    {
        std::lock_guard lock(FLock);
        if (!FPassword.isEmpty() && session != FPasswordSession && !FPasswordOffered.contains(session)) {
            FPasswordOffered.insert(session);
            password = FPassword;
            continueFlag = true;
            return;
        }
    }
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    TOxSessionPasswordEvent handler;
    {
        std::lock_guard lock(info->Lock);
        handler = info->PasswordHandler;
    }
    if (!handler) {
        continueFlag = false;
        return;
    }
    handler(this, QString(), continueFlag, password, session);
    if (continueFlag) {
        std::lock_guard lock(FLock);
        FPassword = password;
        FPasswordSession = session;
        FPasswordOffered.clear();
    }
}

bool TOxReposInfoSvcs::IsDefaultRepository()
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    if (controller == nullptr)
        return true;
    const QString defaultId = controller->GetDefaultRepositoryId();
    return defaultId.isEmpty() || defaultId == GetRepositoryId();
}

qint32 TOxReposInfoSvcs::OpenSession(TOxAllRepositoriesContext* context, int cacheSizeClass)
{
    if (!GetEnabled() || GetState() != StateOpen)
        return 0;
    IOxCvRepository& agent = RequireAgent();
    const qint32 handle = CallAgent(0, [&] { return agent.OpenSession(); });
    auto info
        = std::make_shared<TOxISSessionInfo>(handle, context, OxCacheBucketCount(cacheSizeClass), FTiming.TickSource);
    {
        std::lock_guard lock(FSessionListLock);
        const auto it = std::lower_bound(FSessions.begin(), FSessions.end(), quint32(handle), HandleBefore);
        if (it == FSessions.end() || (*it)->Handle != handle)
            FSessions.insert(it, info);
    }
    // Registered before the system items are made: their objects ask the
    // context for this very session.
    if (context != nullptr)
        context->RegisterSession(this, handle);
    if (FCleaner)
        FCleaner->Wake();
    if (context != nullptr) {
        try {
            EnsureSystemItems(handle);
        } catch (...) {
            // A session that cannot see its repository's system items is no use.
            try {
                CloseSession(handle);
            } catch (const EOxRepositoryException&) {
            }
            throw;
        }
    }
    return handle;
}

void TOxReposInfoSvcs::CloseSession(qint32 session)
{
    IOxCvRepository& agent = RequireAgent();
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    agent.CloseSession(session);
    if (info->Context != nullptr && info->Context->FindSessionHandle(this) == session)
        info->Context->RemoveSession(this);
    bool none = false;
    {
        std::lock_guard listLock(FSessionListLock);
        std::lock_guard lock(info->Lock);
        FSessions.removeOne(info);
        none = FSessions.isEmpty();
        // Nothing of a closed session runs later.
        info->AfterCommit.clear();
        info->TakeAllPending();
        info->Objects.RemoveAll();
        info->RelshipIds.RemoveAll();
        info->ExtnIds.RemoveAll();
        info->Descriptors.RemoveAll();
    }
    if (none && GetState() == StateClosing)
        SetState(StateClosed);
}

qint32 TOxReposInfoSvcs::GetSessionCount()
{
    std::lock_guard lock(FSessionListLock);
    return qint32(FSessions.size());
}

void TOxReposInfoSvcs::SetSessionPasswordHandler(qint32 session, const TOxSessionPasswordEvent& handler)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    info->PasswordHandler = handler;
}

// ---- System items ----

void TOxReposInfoSvcs::EnsureSystemItems(qint32 session)
{
    if (!SystemItemsMissing(session))
        return;
    // Looked for again and made under the write lock: another process opening
    // the same new repository waits, then finds them made, instead of adding
    // its own second link to each or overwriting the root.
    IOxCvRepository& agent = RequireAgent();
    const bool started = CallAgent(session, [&] { return agent.StartTransaction(session); });
    try {
        MakeMissingSystemItems(session);
        if (started)
            CallAgent(session, [&] { agent.CommitTransaction(session); });
    } catch (...) {
        if (started) {
            try {
                agent.RollbackTransaction(session);
            } catch (const EOxRepositoryException&) {
            }
        }
        throw;
    }
}

// A server refuses only what it holds: a system item the user may not read
// is there, and opening the session does not need to read it. The user
// then sees what the server lets him read below it.
bool TOxReposInfoSvcs::SystemItemStored(qint32 session, const QString& entityId)
{
    try {
        return GetItem(session, entityId) != nullptr;
    } catch (const EOxRepositoryException& error) {
        if (error.ErrorCode() == reAccessDenied)
            return true;
        throw;
    }
}

bool TOxReposInfoSvcs::SystemItemsMissing(qint32 session)
{
    if (!SystemItemStored(session, OxRootItemId))
        return true;
    const bool isDefault = IsDefaultRepository();
    for (const TSystemFolder& folder : SystemFolders)
        if ((isDefault || !folder.DefaultRepositoryOnly) && !SystemItemStored(session, folder.Id))
            return true;
    return false;
}

void TOxReposInfoSvcs::MakeMissingSystemItems(qint32 session)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    TOxAllRepositoriesContext* context = info->Context;
    if (context == nullptr)
        OxRaiseAllRepCtxtUnassigned();
    if (!SystemItemStored(session, OxRootItemId)) {
        const std::shared_ptr<IOxCvItem> root = context->CreateItem(this, FolderItemType);
        root->SetLoaded(true);
        root->SetId(OxRootItemId);
        root->SetChildrenSortStyle(1);
        root->SetCreatedTimestamp(NowUtc());
        root->NotifyChanged(OxPendingKindNew, true);
        CommitPendingUpdates(session);
    }
    const bool isDefault = IsDefaultRepository();
    for (const TSystemFolder& folder : SystemFolders) {
        if (folder.DefaultRepositoryOnly && !isDefault)
            continue;
        if (SystemItemStored(session, folder.Id))
            continue;
        std::shared_ptr<IOxCvItem> parent;
        try {
            parent = GetItem(session, folder.ParentId);
        } catch (const EOxRepositoryException& error) {
            // A parent the user may not read takes no child from him either.
            if (error.ErrorCode() != reAccessDenied)
                throw;
        }
        if (!parent)
            continue;
        const std::shared_ptr<IOxCvItem> item = context->CreateItem(this, FolderItemType);
        item->SetLoaded(true);
        item->SetId(folder.Id);
        item->NotifyChanged(OxPendingKindNew, true);
        item->SetCreatedTimestamp(NowUtc());
        parent->GetChildRelationships().AddItem(item, OxNatureHolding, QLatin1String(folder.Caption));
        item->SetImageIndex(folder.ImageIndex);
        if (QLatin1String(folder.Id) == OxDeletedItemsFolderId)
            item->SetDuplicateCaptionsHolding(OxCaptionPolicyAllow);
    }
    CommitPendingUpdates(session);
}

// ---- Reading ----

template <class T, class Rec, class Read, class Build>
std::shared_ptr<T> TOxReposInfoSvcs::GetCachedObject(
    qint32 session, const QString& entityId, bool reload, Read read, Build build)
{
    const auto slotOf = [](TCacheEntry& entry) { return entry.As<T>(); };
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    if (entityId.isEmpty())
        return nullptr;
    const quint32 hash = TOxHashTable::SlotHash(entityId);
    quint64 evictions = 0;
    {
        std::lock_guard lock(info->Lock);
        if (reload)
            info->Objects.Remove(entityId, hash);
        else if (TCacheEntry* entry = info->FindObject(entityId, hash))
            return slotOf(*entry);
        evictions = info->Evictions;
    }
    if (info->Context == nullptr)
        OxRaiseAllRepCtxtUnassigned();
    IOxCvRepository& agent = RequireAgent();
    ConnectionStep(session);
    Rec rec;
    if (!CallAgent(session, [&] { return read(agent, rec); }))
        return nullptr;
    const std::shared_ptr<T> object = build(*info->Context, rec);
    object->AssignFromRec(rec);
    std::lock_guard lock(info->Lock);
    // Another caller of this session may have cached it while the lock was free.
    if (TCacheEntry* entry = info->FindObject(entityId, hash))
        if (std::shared_ptr<T> cached = slotOf(*entry))
            return cached;
    if (info->Evictions != evictions)
        return object;
    const TCacheEntry cached(object);
    if constexpr (std::is_same_v<T, IOxCvItem>)
        if (DebugLevelAtLeast(5))
            DebugLog(QStringLiteral("Session %1 adding item %2 to cache.").arg(session).arg(entityId), 5);
    info->Objects.Remove(entityId, hash);
    info->AddObject(entityId, hash, cached);
    return object;
}

std::shared_ptr<IOxCvItem> TOxReposInfoSvcs::GetItem(qint32 session, const QString& entityId, bool reload)
{
    return GetCachedObject<IOxCvItem, TOxCvItemRec>(
        session, entityId, reload,
        [&](IOxCvRepository& agent, TOxCvItemRec& rec) { return agent.ReadItemRec(session, entityId, rec); },
        [this](TOxAllRepositoriesContext& context, const TOxCvItemRec& rec) {
            return context.CreateItem(this, rec.ItemType);
        });
}

std::shared_ptr<IOxCvRelationship> TOxReposInfoSvcs::GetRelationship(
    qint32 session, const QString& entityId, bool reload)
{
    return GetCachedObject<IOxCvRelationship, TOxCvRelshipRec>(
        session, entityId, reload,
        [&](IOxCvRepository& agent, TOxCvRelshipRec& rec) { return agent.ReadRelshipRec(session, entityId, rec); },
        [this](TOxAllRepositoriesContext& context, const TOxCvRelshipRec& rec) {
            return context.CreateRelationship(this, rec.RelationshipType);
        });
}

std::shared_ptr<IOxCvRelationship> TOxReposInfoSvcs::GetRelationshipFromRec(qint32 session, const TOxCvRelshipRec& read)
{
    return GetCachedObject<IOxCvRelationship, TOxCvRelshipRec>(
        session, read.Id, false,
        [&](IOxCvRepository&, TOxCvRelshipRec& rec) {
            rec = read;
            return true;
        },
        [this](TOxAllRepositoriesContext& context, const TOxCvRelshipRec& rec) {
            return context.CreateRelationship(this, rec.RelationshipType);
        });
}

QList<std::shared_ptr<IOxCvItem>> TOxReposInfoSvcs::GetItems(qint32 session, const QStringList& entityIds)
{
    QList<std::shared_ptr<IOxCvItem>> items(entityIds.size());
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    QStringList missing;
    quint64 evictions = 0;
    {
        std::lock_guard lock(info->Lock);
        evictions = info->Evictions;
        std::vector<void*> found;
        info->Objects.FindAll(entityIds, found);
        for (qsizetype i = 0; i < entityIds.size(); ++i) {
            if (found[size_t(i)] != nullptr)
                items[i] = static_cast<TCacheEntry*>(found[size_t(i)])->Item();
            else if (!entityIds[i].isEmpty())
                missing << entityIds[i];
        }
    }
    if (missing.isEmpty())
        return items;
    if (info->Context == nullptr)
        OxRaiseAllRepCtxtUnassigned();
    IOxCvRepository& agent = RequireAgent();
    ConnectionStep(session);
    QList<TOxCvItemRec> recs;
    CallAgent(session, [&] { agent.ReadItemRecs(session, missing, recs); });
    QHash<QString, std::shared_ptr<IOxCvItem>> made;
    for (const TOxCvItemRec& rec : std::as_const(recs)) {
        if (made.contains(rec.Id))
            continue;
        std::shared_ptr<IOxCvItem> object = info->Context->CreateItem(this, rec.ItemType);
        object->AssignFromRec(rec);
        made.insert(rec.Id, std::move(object));
    }
    std::lock_guard lock(info->Lock);
    const bool keep = info->Evictions == evictions;
    for (qsizetype i = 0; i < entityIds.size(); ++i) {
        if (items[i] || entityIds[i].isEmpty())
            continue;
        // Another caller of this session may have cached it while the lock was free.
        if (TCacheEntry* entry = info->FindObject(entityIds[i]);
            entry && entry->Kind == OxEntityKindItem && entry->Object) {
            items[i] = entry->Item();
            continue;
        }
        auto it = made.constFind(entityIds[i]);
        if (it == made.constEnd())
            continue;
        if (!keep) {
            items[i] = *it;
            continue;
        }
        info->Objects.Remove(entityIds[i]);
        info->AddObject(entityIds[i], TCacheEntry(*it));
        items[i] = *it;
    }
    return items;
}

std::shared_ptr<IOxCvExtension> TOxReposInfoSvcs::GetExtension(qint32 session, const QString& entityId, bool reload)
{
    return GetCachedObject<IOxCvExtension, TOxCvExtensionRec>(
        session, entityId, reload,
        [&](IOxCvRepository& agent, TOxCvExtensionRec& rec) { return agent.ReadExtensionRec(session, entityId, rec); },
        [this](TOxAllRepositoriesContext& context, const TOxCvExtensionRec& rec) {
            return context.CreateExtension(this, rec.ExtnType);
        });
}

template <class Fetch>
void TOxReposInfoSvcs::GetCachedIdList(
    qint32 session, const QString& itemId, QStringList& ids, bool reload, bool relationships, Fetch fetch)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    TOxHashTable& table = relationships ? info->RelshipIds : info->ExtnIds;
    quint64 evictions = 0;
    {
        std::lock_guard lock(info->Lock);
        evictions = info->Evictions;
        if (reload)
            table.Remove(itemId);
        else if (const QStringList* cached = OxFindIdList(table, itemId)) {
            // A bulk command asks for a big folder's list once per child it changes.
            AppendIds(ids, *cached);
            return;
        }
    }
    IOxCvRepository& agent = RequireAgent();
    ConnectionStep(session);
    QStringList fetched;
    // Set by a fetch that saw its ids come sorted and each once: checking
    // them again afterwards read every id of a big folder once more, cold.
    bool inOrder = false;
    try {
        CallAgent(session, [&] { fetch(agent, *info, fetched, inOrder); });
    } catch (const EOxRepositoryException& e) {
        if (e.ErrorCode() == reNotFound || e.ErrorCode() == reAccessDenied)
            return;
        throw;
    }
    if (!inOrder)
        SortUnique(fetched);
    std::lock_guard lock(info->Lock);
    // The stored rows lack what this session has queued and not written yet;
    // a bulk command may have queued thousands, so they go in at once.
    QStringList queued;
    QStringList erased;
    for (const TOxISPendingUpdate& update : info->Pending) {
        QString id;
        if (relationships && update.Relationship() && update.Relationship()->GetLoaded()
            && (update.Relationship()->GetFromItemRQId().EntityId == itemId
                || update.Relationship()->GetToItemRQId().EntityId == itemId))
            id = update.Relationship()->GetId();
        else if (!relationships && update.Extension() && update.Extension()->IsLoaded()
            && update.Extension()->GetItemId() == itemId)
            id = update.Extension()->GetId();
        if (id.isEmpty())
            continue;
        (update.UpdateKind == OxPendingKindErase ? erased : queued) << id;
    }
    OxRemoveSortedIds(fetched, erased);
    OxMergeSortedIds(fetched, queued);
    AppendIds(ids, fetched);
    if (info->Evictions != evictions)
        return;
    OxAddIdList(table, itemId, fetched);
    if (relationships)
        OxRelationshipsChangedAt(itemId);
}

void TOxReposInfoSvcs::GetItemRelshipIds(qint32 session, const QString& itemId, QStringList& ids, bool reload)
{
    ReadItemRelshipIds(session, itemId, ids, reload, true);
}

void TOxReposInfoSvcs::ReadItemRelshipIds(
    qint32 session, const QString& itemId, QStringList& ids, bool reload, bool withChildren)
{
    GetCachedIdList(session, itemId, ids, reload, true,
        [&](IOxCvRepository& agent, TOxISSessionInfo& info, QStringList& fetched, bool& inOrder) {
            // Whoever asks for the ids reads the relationships next, and for a
            // folder the items it holds: one query brings their records too, and
            // those not cached yet are cached.
            if (withChildren && ReadFolderRowByRow(session, agent, info, itemId, fetched, inOrder))
                return;
            inOrder = false;
            quint64 evictions = 0;
            {
                std::lock_guard lock(info.Lock);
                evictions = info.Evictions;
            }
            TOxCvRelshipRecArray recs;
            QList<TOxCvItemRec> children;
            if (withChildren)
                agent.ReadRelshipRecsAndChildren(session, itemId, recs, children);
            else
                agent.ReadRelshipRecs(session, itemId, OxNaturesAll, OxDirectionsBoth, recs);
            fetched.reserve(fetched.size() + recs.size());
            for (const TOxCvRelshipRec& rec : std::as_const(recs))
                fetched.append(rec.Id);
            if (info.Context == nullptr)
                return;
            // The cache is asked and filled under one lock each, not twice per
            // object; the objects are made outside it.
            std::vector<qsizetype> newRelships;
            std::vector<qsizetype> newItems;
            {
                std::lock_guard lock(info.Lock);
                for (qsizetype i = 0; i < recs.size(); ++i)
                    if (!recs[i].Id.isEmpty() && info.FindObject(recs[i].Id) == nullptr)
                        newRelships.push_back(i);
                for (qsizetype i = 0; i < children.size(); ++i)
                    if (!children[i].Id.isEmpty() && info.FindObject(children[i].Id) == nullptr)
                        newItems.push_back(i);
            }
            if (newRelships.empty() && newItems.empty())
                return;
            std::vector<std::pair<const QString*, TCacheEntry>> made;
            made.reserve(newRelships.size() + newItems.size());
            for (const qsizetype i : newRelships) {
                TCacheEntry entry;
                if (MakeCacheEntry(this, info, recs[i], entry))
                    made.emplace_back(&recs[i].Id, std::move(entry));
            }
            for (const qsizetype i : newItems) {
                TCacheEntry entry;
                if (MakeCacheEntry(this, info, children[i], entry))
                    made.emplace_back(&children[i].Id, std::move(entry));
            }
            std::lock_guard lock(info.Lock);
            if (info.Evictions != evictions)
                return;
            for (const auto& [id, entry] : made)
                info.AddObject(*id, entry);
        });
}

bool TOxReposInfoSvcs::ReadFolderRowByRow(qint32 session, IOxCvRepository& agent, TOxISSessionInfo& info,
    const QString& itemId, QStringList& fetched, bool& inOrder)
{
    quint64 extnChanges = 0;
    quint64 evictions = 0;
    {
        std::lock_guard lock(info.Lock);
        extnChanges = info.ExtnIdsChanges;
        evictions = info.Evictions;
    }
    const qsizetype before = fetched.size();
    inOrder = false;
    struct TMade {
        QString Id;
        quint32 Hash;
        TCacheEntry Entry;
    };
    // In blocks, not one array doubled as it grows: a big folder's entries
    // would be copied at each doubling into memory touched for the first
    // time. The blocks come from the pool, used again by the next read.
    std::deque<TMade, TOxPoolAllocator<TMade>> made;
    QStringList childIds;
    QList<QStringList> extnIds;
    // Each row's objects are made while its record is at hand: made after
    // the whole read, a big folder's records had left the processor's
    // caches and were fetched again.
    const bool read = agent.ReadFolderRows(
        session, itemId, 63, [&](qsizetype row, TOxCvRelshipRec& relship, TOxCvItemRec* child, QStringList* ids) {
            if (row == 0) {
                fetched.resize(before);
                made.clear();
                childIds.clear();
                extnIds.clear();
                inOrder = before == 0;
            }
            // Compared with the id before it while both are at hand.
            if (inOrder && fetched.size() > before && !(fetched.last() < relship.Id))
                inOrder = false;
            fetched.append(relship.Id);
            if (child && ids) {
                childIds << child->Id;
                extnIds << std::move(*ids);
            }
            if (info.Context == nullptr)
                return;
            // Each id is hashed once for its look-up here and its insertion after the read.
            const quint32 relshipHash = relship.Id.isEmpty() ? 0 : TOxHashTable::SlotHash(relship.Id);
            const quint32 childHash = !child || child->Id.isEmpty() ? 0 : TOxHashTable::SlotHash(child->Id);
            bool relshipCached = true;
            bool childCached = true;
            {
                std::lock_guard lock(info.Lock);
                relshipCached = relship.Id.isEmpty() || info.FindObject(relship.Id, relshipHash) != nullptr;
                childCached = !child || child->Id.isEmpty() || info.FindObject(child->Id, childHash) != nullptr;
            }
            TCacheEntry entry;
            if (!relshipCached && MakeCacheEntry(this, info, relship, entry))
                made.push_back({ relship.Id, relshipHash, std::move(entry) });
            TCacheEntry childEntry;
            if (!childCached && MakeCacheEntry(this, info, *child, childEntry))
                made.push_back({ child->Id, childHash, std::move(childEntry) });
        });
    if (!read)
        return false;
    std::lock_guard lock(info.Lock);
    CacheReadExtnIdLists(info, childIds, extnIds, extnChanges);
    info.FolderReadItems = info.ExtnIdsChanges == extnChanges ? std::move(childIds) : QStringList();
    info.FolderReadChanges = extnChanges;
    if (info.Evictions != evictions)
        return true;
    info.Objects.Reserve(info.Objects.Count() + int(made.size()));
    for (TMade& each : made) {
        // The id goes into the table as it is; one not added is let go while
        // its text is at hand: at the end, in a pass of their own, the texts
        // were fetched again.
        info.AddObject(std::move(each.Id), each.Hash, std::move(each.Entry));
        each.Id = QString();
    }
    return true;
}

void TOxReposInfoSvcs::GetItemExtnIds(qint32 session, const QString& itemId, QStringList& ids, bool reload)
{
    GetCachedIdList(session, itemId, ids, reload, false,
        [&](IOxCvRepository& agent, TOxISSessionInfo&, QStringList& fetched, bool&) {
            agent.GetExtensionIds(session, itemId, 63, fetched);
        });
}

void TOxReposInfoSvcs::PrefetchItemExtnIds(qint32 session, const QStringList& itemIds)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    IOxCvRepository& agent = RequireAgent();
    if (itemIds.isEmpty() || agent.IsServerRepository())
        return;
    QStringList missing;
    quint64 changes = 0;
    {
        std::lock_guard lock(info->Lock);
        const QStringList folderRead = std::exchange(info->FolderReadItems, {});
        if (info->ExtnIdsChanges == info->FolderReadChanges && IsSubsequence(itemIds, folderRead))
            return;
        missing.reserve(itemIds.size());
        for (const QString& id : itemIds)
            if (!id.isEmpty() && OxFindIdList(info->ExtnIds, id) == nullptr)
                missing << id;
        changes = info->ExtnIdsChanges;
    }
    if (missing.isEmpty())
        return;
    ConnectionStep(session);
    QList<QStringList> fetched;
    CallAgent(session, [&] { agent.GetItemsExtensionIds(session, missing, 63, fetched); });
    std::lock_guard lock(info->Lock);
    CacheReadExtnIdLists(*info, missing, fetched, changes);
}

TOxCvAccessController* TOxReposInfoSvcs::GetAccessController(qint32 session)
{
    const std::shared_ptr<IOxCvRepository> repository = GetRepository();
    if (!repository || !repository->IsServerRepository())
        return nullptr;
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    {
        std::lock_guard lock(info->Lock);
        if (info->Access)
            return info->Access.get();
    }
    // Made and pointed at the authentication server outside the lock: that
    // asks the repository server through this session.
    auto access = std::make_unique<TOxCvAccessController>(info->Context, this);
    try {
        access->ConnectAuthServer();
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TOxReposInfoSvcs.GetAccessController: %1").arg(QString::fromUtf8(error.what())), 3);
    }
    std::lock_guard lock(info->Lock);
    if (!info->Access)
        info->Access = std::move(access);
    return info->Access.get();
}

std::shared_ptr<IOxCvSecurityDescriptor> TOxReposInfoSvcs::GetSecurityDescriptor(qint32 session, const QString& itemId)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    quint64 evictions = 0;
    {
        std::lock_guard lock(info->Lock);
        void* data = nullptr;
        if (!itemId.isEmpty() && info->Descriptors.Find(itemId, data))
            return *static_cast<std::shared_ptr<IOxCvSecurityDescriptor>*>(data);
        evictions = info->Evictions;
    }
    TSecurityDescriptorFactory factory;
    {
        std::lock_guard lock(gDescriptorFactoryLock);
        factory = gDescriptorFactory;
    }
    if (!factory)
        throw EOxRepositoryException(
            QStringLiteral("Error: no access control is installed for security descriptors."), reInvalidOperation);
    std::shared_ptr<IOxCvSecurityDescriptor> descriptor = factory(info->Context, this, itemId);
    std::lock_guard lock(info->Lock);
    void* data = nullptr;
    if (info->Descriptors.Find(itemId, data))
        return *static_cast<std::shared_ptr<IOxCvSecurityDescriptor>*>(data);
    if (info->Evictions != evictions)
        return descriptor;
    info->Descriptors.Add(itemId, new std::shared_ptr<IOxCvSecurityDescriptor>(descriptor));
    return descriptor;
}

// ---- Pending updates ----

quint8 TOxReposInfoSvcs::QueueUpdate(TOxISSessionInfo& info, TOxISPendingUpdate update)
{
    const quint8 kind = update.UpdateKind;
    const quint8 force = update.Force;
    bool added = false;
    TOxISPendingUpdate& queued = info.Queue(std::move(update), added);
    if (added)
        return queued.UpdateKind;
    queued.Force |= force;
    if (kind == OxPendingKindNew
        && (queued.UpdateKind == OxPendingKindCaption || queued.UpdateKind == OxPendingKindModified))
        queued.UpdateKind = OxPendingKindNew;
    else if (kind == OxPendingKindErase) {
        queued.UpdateKind = OxPendingKindErase;
        info.MoveToEnd(queued.Identity());
    }
    return queued.UpdateKind;
}

bool TOxReposInfoSvcs::IsThisRepository(const TOxRQId& id)
{
    return InRepository(id, GetRepositoryId());
}

void TOxReposInfoSvcs::AddPendingUpdate(
    qint32 session, const std::shared_ptr<IOxCvItem>& item, quint8 changeKind, bool force)
{
    if (!item)
        return;
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    const TOxISPendingUpdate* before = info->FindPending(item.get());
    const bool wasNew = before != nullptr && before->UpdateKind == OxPendingKindNew;
    // A copy is reported new when it is made and again when it is placed;
    // a report that would change neither the queue nor the cache stops here.
    if (wasNew && changeKind != OxPendingKindErase && (before->Force != 0 || !force) && !item->GetId().isEmpty()
        && info->FindObject(item->GetId()) != nullptr)
        return;
    // The queued kind decides: a change after an erasure keeps the erasure.
    const quint8 queuedKind = QueueUpdate(*info, TOxISPendingUpdate(item, changeKind, force));
    if (queuedKind == OxPendingKindErase)
        EvictItem(*info, item->GetId());
    else
        // Every setter of a new item reports here: its empty lists went in
        // with the first report, and a list dropped since is read again with
        // the queue's links merged in.
        CacheStoredItem(*info, item, queuedKind == OxPendingKindNew && !wasNew);
}

void TOxReposInfoSvcs::AddPendingUpdate(
    qint32 session, const std::shared_ptr<IOxCvRelationship>& relationship, quint8 changeKind, bool force)
{
    if (!relationship)
        return;
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    const TOxRQId from = relationship->GetFromItemRQId();
    std::shared_ptr<IOxCvItem> cachedParent;
    {
        std::lock_guard lock(info->Lock);
        if (QueueUpdate(*info, TOxISPendingUpdate(relationship, changeKind, force)) == OxPendingKindErase)
            EvictRelationship(*info, *relationship);
        else
            CacheStoredRelationship(*info, relationship);
        if (changeKind == OxPendingKindNew)
            if (const TCacheEntry* entry = info->FindObject(from.EntityId))
                cachedParent = entry->Item();
    }
    if (changeKind != OxPendingKindNew && changeKind != OxPendingKindErase)
        return;
    if (!IsThisRepository(from))
        return;
    switch (relationship->GetRelationshipNature()) {
    case OxNatureHolding:
        // A new child settles it without a look at the others: reading the
        // list for each of many new children made their count squared.
        if (changeKind == OxPendingKindNew) {
            if (!cachedParent)
                cachedParent = GetItem(session, from.EntityId);
            if (cachedParent)
                cachedParent->SetHasChildren(true);
        } else
            UpdateHasChildren(session, from.EntityId);
        break;
    case OxNatureEmbedding:
        UpdateHasAttachments(session, from.EntityId);
        if (changeKind == OxPendingKindNew && IsThisRepository(relationship->GetToItemRQId()))
            UpdateIsEmbedded(session, relationship->GetToItemRQId().EntityId);
        break;
    default:
        break;
    }
}

void TOxReposInfoSvcs::AddPendingUpdate(
    qint32 session, const std::shared_ptr<IOxCvExtension>& extension, quint8 changeKind, bool force)
{
    if (!extension)
        return;
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    if (QueueUpdate(*info, TOxISPendingUpdate(extension, changeKind, force)) == OxPendingKindErase)
        EvictExtension(*info, *extension);
    else
        CacheStoredExtension(*info, extension);
}

// ---- Cache maintenance ----

void TOxReposInfoSvcs::CacheStoredItem(TOxISSessionInfo& info, const std::shared_ptr<IOxCvItem>& item, bool isNew)
{
    if (item->GetId().isEmpty())
        item->SetId(NewGUIDString());
    const QString id = item->GetId();
    const quint32 hash = TOxHashTable::SlotHash(id);
    if (info.FindObject(id, hash) == nullptr) {
        if (DebugLevelAtLeast(5))
            DebugLog(QStringLiteral("Session %1 adding item %2 to cache.").arg(info.Handle).arg(id), 5);
        info.AddObject(id, hash, TCacheEntry(item));
    }
    if (isNew) {
        // A new item has no stored links yet: its lists never need the agent.
        OxAddIdList(info.RelshipIds, id, {});
        OxAddIdList(info.ExtnIds, id, {});
    }
}

void TOxReposInfoSvcs::CacheStoredRelationship(
    TOxISSessionInfo& info, const std::shared_ptr<IOxCvRelationship>& relationship)
{
    if (relationship->GetId().isEmpty())
        relationship->SetId(NewGUIDString());
    const QString id = relationship->GetId();
    info.AddObject(id, TCacheEntry(relationship));
    const QString repositoryId = GetRepositoryId();
    for (const TOxRQId& end : { relationship->GetFromItemRQId(), relationship->GetToItemRQId() })
        if (InRepository(end, repositoryId))
            OxAddCachedId(info.RelshipIds, end.EntityId, id);
}

void TOxReposInfoSvcs::CacheStoredExtension(TOxISSessionInfo& info, const std::shared_ptr<IOxCvExtension>& extension)
{
    if (extension->GetId().isEmpty())
        extension->SetId(NewGUIDString());
    const QString id = extension->GetId();
    info.AddObject(id, TCacheEntry(extension));
    OxAddCachedId(info.ExtnIds, extension->GetItemId(), id);
}

void TOxReposInfoSvcs::EvictItem(TOxISSessionInfo& info, const QString& itemId)
{
    if (itemId.isEmpty())
        return;
    info.RelshipIds.Remove(itemId);
    info.ExtnIds.Remove(itemId);
    info.Descriptors.Remove(itemId);
    info.Objects.Remove(itemId);
}

void TOxReposInfoSvcs::EvictRelationship(TOxISSessionInfo& info, IOxCvRelationship& relationship)
{
    const QString id = relationship.GetId();
    for (const TOxRQId& end : { relationship.GetFromItemRQId(), relationship.GetToItemRQId() })
        if (IsThisRepository(end))
            if (QStringList* ids = OxFindIdList(info.RelshipIds, end.EntityId))
                OxRemoveSortedId(*ids, id, end.EntityId);
    if (!id.isEmpty())
        info.Objects.Remove(id);
}

void TOxReposInfoSvcs::EvictExtension(TOxISSessionInfo& info, IOxCvExtension& extension)
{
    const QString id = extension.GetId();
    if (QStringList* ids = OxFindIdList(info.ExtnIds, extension.GetItemId()))
        OxRemoveSortedId(*ids, id, extension.GetItemId());
    if (!id.isEmpty())
        info.Objects.Remove(id);
}

void TOxReposInfoSvcs::EvictUpdate(TOxISSessionInfo& info, const TOxISPendingUpdate& update)
{
    if (update.Item())
        EvictItem(info, update.Item()->GetId());
    else if (update.Relationship()) {
        if (update.Relationship()->GetLoaded())
            for (const TOxRQId& end :
                { update.Relationship()->GetFromItemRQId(), update.Relationship()->GetToItemRQId() })
                if (IsThisRepository(end))
                    info.RelshipIds.Remove(end.EntityId);
        if (!update.Relationship()->GetId().isEmpty())
            info.Objects.Remove(update.Relationship()->GetId());
    } else if (update.Extension()) {
        if (update.Extension()->IsLoaded() && !update.Extension()->GetItemId().isEmpty())
            info.ExtnIds.Remove(update.Extension()->GetItemId());
        if (!update.Extension()->GetId().isEmpty())
            info.Objects.Remove(update.Extension()->GetId());
    }
}

// ---- Derived flags ----

void TOxReposInfoSvcs::UpdateHasChildren(qint32 session, const QString& itemId)
{
    const std::shared_ptr<IOxCvItem> item = GetItem(session, itemId);
    if (!item)
        return;
    QStringList ids;
    ReadItemRelshipIds(session, itemId, ids, false, false);
    bool hasChildren = false;
    for (const QString& id : std::as_const(ids)) {
        const std::shared_ptr<IOxCvRelationship> relationship = GetRelationship(session, id);
        if (relationship && relationship->GetRelationshipNature() == OxNatureHolding
            && relationship->GetFromItemRQId().EntityId == itemId) {
            hasChildren = true;
            break;
        }
    }
    item->SetHasChildren(hasChildren);
}

void TOxReposInfoSvcs::UpdateHasAttachments(qint32 session, const QString& itemId)
{
    const std::shared_ptr<IOxCvItem> item = GetItem(session, itemId);
    if (!item)
        return;
    QStringList ids;
    ReadItemRelshipIds(session, itemId, ids, false, false);
    bool hasAttachments = false;
    for (const QString& id : std::as_const(ids)) {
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

void TOxReposInfoSvcs::UpdateIsEmbedded(qint32 session, const QString& itemId)
{
    const std::shared_ptr<IOxCvItem> item = GetItem(session, itemId);
    if (item)
        item->SetIsEmbedded(item->GetItemType() != AlarmItemType);
}

// ---- Commit and discard ----

void TOxReposInfoSvcs::WriteUpdate(const TOxISPendingUpdate& update)
{
    switch (update.EntityKind) {
    case OxEntityKindItem:
        if (update.Item()) {
            if (update.UpdateKind == OxPendingKindErase)
                throw EOxRepositoryException(QStringLiteral("Unexpected update: Erase Item"), reInvalidOperation);
            update.Item()->Store(update.Force != 0);
            return;
        }
        break;
    case OxEntityKindRelationship:
        if (update.Relationship()) {
            if (update.UpdateKind == OxPendingKindErase)
                update.Relationship()->Delete({});
            else
                update.Relationship()->Store(update.Force != 0);
            return;
        }
        break;
    case OxEntityKindExtension:
        if (update.Extension()) {
            if (update.UpdateKind == OxPendingKindErase)
                update.Extension()->Delete({});
            else
                update.Extension()->Store(update.Force != 0);
            return;
        }
        break;
    default:
        break;
    }
    throw EOxRepositoryException(
        QStringLiteral("Repository update, unexpected entity type seen (%1)").arg(update.EntityKind), reSystemError);
}

void TOxReposInfoSvcs::CommitPendingUpdates(qint32 session, const TOxRepositoryProgressEvent& progress)
{
    CommitQueue(session, progress, {});
}

void TOxReposInfoSvcs::CommitPendingUpdatesChecked(qint32 session, const std::function<void()>& check)
{
    CommitQueue(session, {}, check);
}

void TOxReposInfoSvcs::CommitQueue(
    qint32 session, const TOxRepositoryProgressEvent& progress, const std::function<void()>& check)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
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
        if (!continueFlag) {
            DiscardPendingUpdates(session);
            return;
        }
    }
    IOxCvRepository& agent = RequireAgent();
    ConnectionStep(session);
    const bool started = CallAgent(session, [&] { return agent.StartTransaction(session); });
    {
        std::lock_guard lock(info->Lock);
        if (info->CommitDepth++ == 0)
            info->AfterCommit.clear();
    }
    // Ends this commit and hands over the queued actions, which run only
    // when it went through.
    const auto endCommit = [&] {
        std::lock_guard lock(info->Lock);
        QList<std::function<void()>> actions;
        if (--info->CommitDepth == 0)
            actions.swap(info->AfterCommit);
        return actions;
    };
    // Updates written in the transaction. A rollback unstores them, so they
    // go back to the front of the queue in their order, forced (their
    // objects believe themselves stored): a retry writes everything again, a
    // discard evicts everything the queue touched.
    TOxISSessionInfo::TQueue written;
    const auto requeueWritten = [&] {
        std::lock_guard lock(info->Lock);
        while (!written.empty()) {
            TOxISPendingUpdate& update = written.back();
            update.Force = 1;
            // Queued again during the commit: one entry, the stronger kind.
            if (const TOxISPendingUpdate* again = info->FindPending(update.Identity())) {
                if (again->UpdateKind == OxPendingKindErase || again->UpdateKind == OxPendingKindNew)
                    update.UpdateKind = again->UpdateKind;
                info->RemovePending(update.Identity());
            }
            info->PrependLast(written);
        }
    };
    try {
        if (check)
            check();
        while (continueFlag) {
            TOxISPendingUpdate update;
            {
                std::lock_guard lock(info->Lock);
                if (info->Pending.empty())
                    break;
                update = info->Pending.front();
            }
            try {
                WriteUpdate(update);
            } catch (const EOxRepositoryException& e) {
                // The objects' writes reach the agent directly.
                NoteAgentFailure(session, e);
                throw;
            }
            {
                std::lock_guard lock(info->Lock);
                info->DropStaleCopy(update);
                // Taken only once written: a failing update stays queued.
                info->TakeWritten(std::move(update), written);
            }
            ++done;
            if (progress)
                progress(this, continueFlag, total, done);
        }
        if (started && continueFlag)
            CallAgent(session, [&] { agent.CommitTransaction(session); });
        else if (!continueFlag) {
            if (started)
                CallAgent(session, [&] { agent.RollbackTransaction(session); });
            // Inside the caller's transaction the writes stand or fall with
            // it: queued again, they are written once more at worst.
            requeueWritten();
        }
    } catch (...) {
        QList<std::function<void()>> actions = endCommit();
        if (!started)
            requeueWritten();
        else {
            try {
                agent.RollbackTransaction(session);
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
    if (started && continueFlag)
        RunActions(actions, true);
}

void TOxReposInfoSvcs::DropPendingNewItems(qint32 session, const QStringList& itemIds)
{
    if (itemIds.isEmpty())
        return;
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    const QString repositoryId = GetRepositoryId();
    QSet<QString> holders;
    {
        std::lock_guard lock(info->Lock);
        // Only what was never stored: a stored item keeps its places.
        const QSet<QString> asked(itemIds.cbegin(), itemIds.cend());
        QSet<QString> ids;
        for (const TOxISPendingUpdate& update : info->Pending)
            if (update.Item() && update.UpdateKind == OxPendingKindNew && asked.contains(update.Item()->GetId()))
                ids.insert(update.Item()->GetId());
        QList<TOxISPendingUpdate> dropped;
        for (const TOxISPendingUpdate& update : info->Pending) {
            bool drop = false;
            if (update.Item())
                drop = ids.contains(update.Item()->GetId());
            else if (update.Relationship()) {
                const TOxRQId from = update.Relationship()->GetFromItemRQId();
                const TOxRQId to = update.Relationship()->GetToItemRQId();
                const bool fromHere = InRepository(from, repositoryId);
                const bool fromDropped = fromHere && ids.contains(from.EntityId);
                const bool toDropped = InRepository(to, repositoryId) && ids.contains(to.EntityId);
                drop = fromDropped || toDropped;
                if (toDropped && !fromDropped && fromHere)
                    holders.insert(from.EntityId);
            } else if (update.Extension())
                drop = ids.contains(update.Extension()->GetItemId());
            if (drop)
                dropped << update;
        }
        for (const TOxISPendingUpdate& update : std::as_const(dropped)) {
            info->RemovePending(update.Identity());
            EvictUpdate(*info, update);
        }
    }
    for (const QString& holder : std::as_const(holders))
        UpdateHasChildren(session, holder);
}

void TOxReposInfoSvcs::RunActions(const QList<std::function<void()>>& actions, bool raise)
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
    if (failure && raise)
        std::rethrow_exception(failure);
}

void TOxReposInfoSvcs::RunAfterCommit(qint32 session, std::function<void()> action)
{
    if (!action)
        return;
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    {
        std::lock_guard lock(info->Lock);
        if (info->CommitDepth > 0) {
            info->AfterCommit.append(std::move(action));
            return;
        }
    }
    action();
}

void TOxReposInfoSvcs::DiscardPendingUpdates(qint32 session)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    const TOxISSessionInfo::TQueue pending = info->TakeAllPending();
    info->AfterCommit.clear();
    for (const TOxISPendingUpdate& update : pending)
        EvictUpdate(*info, update);
}

// ---- Caches ----

void TOxReposInfoSvcs::ClearSessionCache(qint32 session)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    info->Objects.RemoveAll();
    info->RelshipIds.RemoveAll();
    info->ExtnIds.RemoveAll();
    info->Descriptors.RemoveAll();
    info->FolderReadItems.clear();
}

void TOxReposInfoSvcs::ClearAllSessionCaches()
{
    QList<qint32> handles;
    {
        std::lock_guard lock(FSessionListLock);
        for (const std::shared_ptr<TOxISSessionInfo>& info : std::as_const(FSessions))
            handles.prepend(info->Handle);
    }
    for (const qint32 handle : std::as_const(handles))
        if (FindSession(handle))
            ClearSessionCache(handle);
}

bool TOxReposInfoSvcs::RemoveIdleEntries(
    qint32 session, const std::function<bool()>& stopping, const std::function<void()>& afterCache)
{
    const auto stopped = [&] { return stopping && stopping(); };
    for (int cache = 0; cache < 4; ++cache) {
        if (stopped())
            return false;
        const std::shared_ptr<TOxISSessionInfo> info = FindSession(session);
        if (!info)
            return true;
        std::unique_lock lock(info->Lock, std::defer_lock);
        while (!lock.try_lock_for(std::chrono::milliseconds(50)))
            if (stopped())
                return false;
        TOxHashTable* tables[] = { &info->Objects, &info->RelshipIds, &info->ExtnIds, &info->Descriptors };
        tables[cache]->RemoveIdle(FTiming.IdleAge);
        lock.unlock();
        if (afterCache && !stopped())
            afterCache();
    }
    return !stopped();
}

// ---- Coherence ----

void TOxReposInfoSvcs::HandleAgentChange(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32 actingSession)
{
    if (!descriptor)
        return;
    // The acting session's caches already hold what it wrote; only an erasure
    // touches them. A commit delivers a descriptor per row, so the common
    // case of one session writing skips the walk.
    bool erasing = false;
    for (int i = 0; i < descriptor->Items.GetCount() && !erasing; ++i)
        erasing = descriptor->Items.GetItem(i)->ChangeKind == OxReposChangeDeleted;
    QList<std::shared_ptr<TOxISSessionInfo>> sessions;
    {
        std::lock_guard lock(FSessionListLock);
        if (erasing || FSessions.size() != 1 || FSessions.front()->Handle != actingSession)
            sessions = FSessions;
    }
    const QString repositoryId = sessions.isEmpty() ? QString() : GetRepositoryId();
    const bool logging = !sessions.isEmpty() && DebugLevelAtLeast(5);
    for (const std::shared_ptr<TOxISSessionInfo>& info : std::as_const(sessions)) {
        std::lock_guard lock(info->Lock);
        const bool acting = info->Handle == actingSession;
        if (!acting || erasing)
            ++info->Evictions;
        for (int i = 0; i < descriptor->Items.GetCount(); ++i) {
            const TOxChangeItem* change = descriptor->Items.GetItem(i);
            const QString& id = change->EntityId.EntityId;
            if (id.isEmpty() || (acting && change->ChangeKind != OxReposChangeDeleted))
                continue;
            if (logging)
                DebugLog(QStringLiteral("Acting Session %1 updating session %2. Deleting HT entry %3")
                             .arg(actingSession)
                             .arg(info->Handle)
                             .arg(id),
                    5);
            // A table with nothing in it has nothing to drop: another session
            // open beside a big commit (a page's highlights) is told of every
            // row, and each look costs a hash and the table's lock.
            if (info->Objects.Count() > 0)
                info->Objects.Remove(id);
            switch (change->EntityKind) {
            case OxEntityKindItem:
                if (change->ChangeKind == OxReposChangeDeleted) {
                    ++info->ExtnIdsChanges;
                    info->RelshipIds.Remove(id);
                    info->ExtnIds.Remove(id);
                    info->Descriptors.Remove(id);
                }
                break;
            case OxEntityKindRelationship:
                for (const TOxRQId& end : { change->FromId, change->ToId }) {
                    if (!InRepository(end, repositoryId))
                        continue;
                    if ((change->ChangeKind == OxReposChangeAdded || change->ChangeKind == OxReposChangeModified)
                        && info->RelshipIds.Count() > 0)
                        info->RelshipIds.Remove(end.EntityId);
                    else if (change->ChangeKind == OxReposChangeDeleted && !acting)
                        if (QStringList* ids = OxFindIdList(info->RelshipIds, end.EntityId))
                            OxRemoveSortedId(*ids, id, end.EntityId);
                }
                break;
            case OxEntityKindExtension:
                ++info->ExtnIdsChanges;
                // A descriptor is a copy of the item's entries: a session that
                // kept it would go on answering with rights another revoked.
                // A changed entry row names no item, so then every descriptor
                // of the session goes (they are cheap to read again).
                if (change->TypeCode == OxExtnTypeAccessControl || change->TypeCode < 0) {
                    if (InRepository(change->FromId, repositoryId))
                        info->Descriptors.Remove(change->FromId.EntityId);
                    else
                        info->Descriptors.RemoveAll();
                }
                if (!InRepository(change->FromId, repositoryId))
                    break;
                if (change->ChangeKind == OxReposChangeAdded || change->ChangeKind == OxReposChangeModified)
                    info->ExtnIds.Remove(change->FromId.EntityId);
                else if (change->ChangeKind == OxReposChangeDeleted && !acting)
                    if (QStringList* ids = OxFindIdList(info->ExtnIds, change->FromId.EntityId))
                        OxRemoveSortedId(*ids, id, change->FromId.EntityId);
                break;
            default:
                break;
            }
        }
    }
    if (OnChange)
        OnChange(this, std::move(descriptor));
}

// ---- Inspection ----

QList<TOxISPendingUpdateInfo> TOxReposInfoSvcs::GetPendingUpdates(qint32 session)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    QList<TOxISPendingUpdateInfo> result;
    for (const TOxISPendingUpdate& update : info->Pending)
        result.append({ update.EntityKind, update.EntityId(), update.UpdateKind, update.Force });
    return result;
}

bool TOxReposInfoSvcs::IsCached(qint32 session, const QString& entityId)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    return info->FindObject(entityId) != nullptr;
}

bool TOxReposInfoSvcs::IsRelshipIdListCached(qint32 session, const QString& itemId)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    return OxFindIdList(info->RelshipIds, itemId) != nullptr;
}

bool TOxReposInfoSvcs::IsExtnIdListCached(qint32 session, const QString& itemId)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    std::lock_guard lock(info->Lock);
    return OxFindIdList(info->ExtnIds, itemId) != nullptr;
}

int TOxReposInfoSvcs::GetCachedObjectCount(qint32 session)
{
    const std::shared_ptr<TOxISSessionInfo> info = GetSession(session);
    return info->Objects.Count();
}
