#pragma once

#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUHashTable.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TOxReposInfoSvcs;

// Timing of the information services. The defaults are the program's; tests
// give a clock they move by hand and short pauses.
struct TOxInfoSvcsTiming {
    // Stamps the cache entries and measures their idleness and the cleaner's
    // wait; without one the system's monotonic clock is used.
    TOxTickSource TickSource;
    // Entries unused this long are dropped; also the cleaner's period.
    quint32 IdleAge = 300000;
    // Real pauses of the cleaner: between looks at the clock while it waits,
    // after each cache, after each session, and the slices of its wait for a
    // first session.
    quint32 PollInterval = 250;
    quint32 CachePause = 50;
    quint32 SessionPause = 100;
    quint32 WakeSlice = 30000;
    // False: no cleaner thread (tests run cycles themselves).
    bool StartCleaner = true;
};

// One queued write of a session. The object is held as one pointer of its
// kind, not a pointer of each kind: a big commit queues one per row.
struct TOxISPendingUpdate {
    TOxISPendingUpdate() = default;
    TOxISPendingUpdate(std::shared_ptr<IOxCvItem> item, quint8 updateKind, bool force);
    TOxISPendingUpdate(std::shared_ptr<IOxCvRelationship> relationship, quint8 updateKind, bool force);
    TOxISPendingUpdate(std::shared_ptr<IOxCvExtension> extension, quint8 updateKind, bool force);

    // Null unless the update is of that kind.
    IOxCvItem* Item() const;
    IOxCvRelationship* Relationship() const;
    IOxCvExtension* Extension() const;

    std::shared_ptr<void> Object;
    // 0 item, 1 relationship, 2 extension.
    quint8 EntityKind = 0;
    // 0 new, 1 caption changed, 2 modified (1 and 2 alike), 3 erase.
    quint8 UpdateKind = 0;
    // Handed to Store: an unchanged object is written all the same.
    quint8 Force = 0;

    // Two updates concern the same entity when they hold the same object.
    const void* Identity() const { return Object.get(); }
    QString EntityId() const;
};

// What a test or a tool sees of one queued update.
struct TOxISPendingUpdateInfo {
    quint8 EntityKind = 0;
    QString EntityId;
    quint8 UpdateKind = 0;
    quint8 Force = 0;

    friend bool operator==(const TOxISPendingUpdateInfo&, const TOxISPendingUpdateInfo&) = default;
};

struct TOxISSessionInfo;

// Walks the open sessions by handle; each step looks at the list anew, so
// sessions may come and go between steps.
class TOxISSessionIterator {
public:
    explicit TOxISSessionIterator(TOxReposInfoSvcs& infoSvcs);

    void First();
    void Next();
    qint32 GetCurrent() const { return FCurrent; }
    bool Eof() const { return FEof; }

private:
    TOxReposInfoSvcs& FInfoSvcs;
    qint32 FCurrent = 0;
    bool FEof = true;
};

// Drops idle cache entries of every session at idle priority. Every wait
// watches the stop request, so stopping never waits longer than one pause.
class TOxInfoSvcsCacheCleanerThread : public QThread {
public:
    TOxInfoSvcsCacheCleanerThread(TOxReposInfoSvcs& infoSvcs, const TOxInfoSvcsTiming& timing);
    ~TOxInfoSvcsCacheCleanerThread() override;

    // Wakes the wait for a first session.
    void Wake();
    // Asks the thread to end and wakes every wait; returns at once.
    void RequestStop();
    // Completed cleaning cycles (for tests).
    int GetCycleCount() const;

protected:
    void run() override;

private:
    // Waits up to the time or until stopped; false when stopped.
    bool Pause(quint32 milliseconds);
    bool Stopping() const;
    void RunCycle();

    TOxReposInfoSvcs& FInfoSvcs;
    const TOxInfoSvcsTiming FTiming;
    mutable std::mutex FLock;
    std::condition_variable FSignal;
    bool FStop = false;
    bool FWakeSet = false;
    int FCycles = 0;
};

// The information services of one open repository over its agent: sessions
// with their caches (objects, the relationship and extension ids of items,
// security descriptors), their pending updates written in one transaction or
// thrown away, coherence of the other sessions' caches when the agent reports
// a change, the derived flags HasChildren, HasAttachments and IsEmbedded, the
// system items of the repository, its connection state, the relay of database
// password requests and a thread that drops idle cache entries.
//
// They start disabled and closed, as the repositories controller creates them.
class TOxReposInfoSvcs : public TOxInfoSvcs {
public:
    // Raises "Error creating InfoSvcs: No Repository specified" (code 3) without an agent.
    explicit TOxReposInfoSvcs(std::shared_ptr<IOxCvRepository> agent, const TOxInfoSvcsTiming& timing = {});
    // Stops the cleaner, closes the sessions left and lets go of the agent.
    ~TOxReposInfoSvcs() override;

    TOxReposInfoSvcs(const TOxReposInfoSvcs&) = delete;
    TOxReposInfoSvcs& operator=(const TOxReposInfoSvcs&) = delete;

    // ---- TOxInfoSvcs ----
    std::shared_ptr<IOxCvRepository> GetRepository() const override;
    QString GetRepositoryId() override;
    QString GetRootItemId(qint32 session) override;
    // 0 unless enabled and open; creates the system items the repository lacks.
    qint32 OpenSession(TOxAllRepositoriesContext* context, int cacheSizeClass = OxDefaultCacheSizeClass) override;
    void CloseSession(qint32 session) override;
    qint32 GetSessionCount() override;
    void SetSessionPasswordHandler(qint32 session, const TOxSessionPasswordEvent& handler) override;
    std::shared_ptr<IOxCvItem> GetItem(qint32 session, const QString& entityId, bool reload = false) override;
    std::shared_ptr<IOxCvRelationship> GetRelationship(
        qint32 session, const QString& entityId, bool reload = false) override;
    std::shared_ptr<IOxCvExtension> GetExtension(qint32 session, const QString& entityId, bool reload = false) override;
    std::shared_ptr<IOxCvRelationship> GetRelationshipFromRec(qint32 session, const TOxCvRelshipRec& read) override;
    QList<std::shared_ptr<IOxCvItem>> GetItems(qint32 session, const QStringList& entityIds) override;
    void GetItemRelshipIds(qint32 session, const QString& itemId, QStringList& ids, bool reload = false) override;
    void GetItemExtnIds(qint32 session, const QString& itemId, QStringList& ids, bool reload = false) override;
    // Not over a server: it answers each item in a round trip of its own,
    // which the folder would wait for all at once.
    void PrefetchItemExtnIds(qint32 session, const QStringList& itemIds) override;
    // Made by the installed factory and cached; without one (no access
    // control in this program yet) raises code 12.
    std::shared_ptr<IOxCvSecurityDescriptor> GetSecurityDescriptor(qint32 session, const QString& itemId) override;
    // A server repository's controller of the session, kept while it is
    // open; none for a local repository, which enforces no rights.
    TOxCvAccessController* GetAccessController(qint32 session) override;
    void AddPendingUpdate(
        qint32 session, const std::shared_ptr<IOxCvItem>& item, quint8 changeKind, bool force) override;
    void AddPendingUpdate(
        qint32 session, const std::shared_ptr<IOxCvRelationship>& relationship, quint8 changeKind, bool force) override;
    void AddPendingUpdate(
        qint32 session, const std::shared_ptr<IOxCvExtension>& extension, quint8 changeKind, bool force) override;
    // A commit that fails or is cancelled after it began writing rolls back
    // and puts every update it took back into the queue, forced: a retry
    // writes them all, a discard evicts them all.
    void CommitPendingUpdates(qint32 session, const TOxRepositoryProgressEvent& progress = {}) override;
    void CommitPendingUpdatesChecked(qint32 session, const std::function<void()>& check) override;
    void DropPendingNewItems(qint32 session, const QStringList& itemIds) override;
    void DiscardPendingUpdates(qint32 session) override;
    void ClearSessionCache(qint32 session) override;
    // Actions queued during a commit run in order once the agent's commit
    // returned; a failed, cancelled or discarded commit, or the session's
    // close, drops them. So does a commit inside an agent transaction the
    // caller holds, whose end these services do not see. Outside a commit the
    // action runs at once.
    void RunAfterCommit(qint32 session, std::function<void()> action) override;

    // ---- State ----
    static constexpr quint8 StateClosed = 0;
    static constexpr quint8 StateOpen = 1;
    static constexpr quint8 StateConnectionLost = 2;
    static constexpr quint8 StateClosing = 3;

    bool GetEnabled() const;
    // True opens (state 1); false closes (0), or marks closing (3) while
    // sessions remain; a closed or closing state stays.
    void SetEnabled(bool enabled);
    quint8 GetState() const;
    // Raises OnStateChange, outside the lock, when the value changed.
    void SetState(quint8 state);
    // The password offered to sessions other than the one that gave it.
    void SetPassword(const QString& password);
    // Answers the agent's password request for a session.
    void HandleAgentPassword(qint32 session, bool& continueFlag, QString& password);

    std::unique_ptr<TOxISSessionIterator> CreateSessionIterator();
    // The first open handle above the given one (unsigned order), 0 when none.
    qint32 NextSessionHandle(qint32 after, bool first);
    // Creates the missing system items for the session and commits it.
    void EnsureSystemItems(qint32 session);
    bool SystemItemStored(qint32 session, const QString& entityId);
    bool SystemItemsMissing(qint32 session);
    void MakeMissingSystemItems(qint32 session);
    // Every session's caches, from the last session to the first.
    void ClearAllSessionCaches();
    // One cleaning pass over the session's four caches, in the cleaner's
    // order; answers false when the stop flag ended it.
    bool RemoveIdleEntries(
        qint32 session, const std::function<bool()>& stopping = {}, const std::function<void()>& afterCache = {});
    const TOxInfoSvcsTiming& GetTiming() const { return FTiming; }
    TOxInfoSvcsCacheCleanerThread* GetCacheCleaner() const { return FCleaner.get(); }

    // ---- Inspection ----
    QList<TOxISPendingUpdateInfo> GetPendingUpdates(qint32 session);
    bool IsCached(qint32 session, const QString& entityId);
    bool IsRelshipIdListCached(qint32 session, const QString& itemId);
    bool IsExtnIdListCached(qint32 session, const QString& itemId);
    // Entries in the object cache of the session.
    int GetCachedObjectCount(qint32 session);

    // The descriptor after the caches were brought in line (the handler owns it).
    std::function<void(TOxInfoSvcs* sender, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor)> OnChange;
    std::function<void(TOxInfoSvcs* sender)> OnChangesBegin;
    std::function<void(TOxInfoSvcs* sender)> OnChangesEnd;
    std::function<void(TOxInfoSvcs* sender, quint8 state)> OnStateChange;

    // Makes the security descriptor of an item (given its id, loaded) for the
    // context; installed by the access-control layer.
    using TSecurityDescriptorFactory = std::function<std::shared_ptr<IOxCvSecurityDescriptor>(
        TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId)>;
    static void SetSecurityDescriptorFactory(const TSecurityDescriptorFactory& factory);

private:
    friend struct TOxISSessionInfo;

    std::shared_ptr<TOxISSessionInfo> GetSession(qint32 session);
    std::shared_ptr<TOxISSessionInfo> FindSession(qint32 session);
    IOxCvRepository& RequireAgent() const;
    bool IsDefaultRepository();

    template <class T, class Rec, class Read, class Build>
    std::shared_ptr<T> GetCachedObject(qint32 session, const QString& entityId, bool reload, Read read, Build build);
    template <class Fetch>
    void GetCachedIdList(
        qint32 session, const QString& itemId, QStringList& ids, bool reload, bool relationships, Fetch fetch);
    // Runs an agent call under the connection-loss rule.
    template <class F> auto CallAgent(qint32 session, F&& call) -> decltype(call());
    void ConnectionStep(qint32 session);
    // As GetItemRelshipIds; withChildren also caches the items the item holds.
    void ReadItemRelshipIds(qint32 session, const QString& itemId, QStringList& ids, bool reload, bool withChildren);
    // A folder's relationships and held items read row by row where the
    // agent can, their objects cached and the items' extension ids kept;
    // false when the agent cannot. inOrder tells whether the ids came sorted,
    // each once.
    bool ReadFolderRowByRow(qint32 session, IOxCvRepository& agent, TOxISSessionInfo& info, const QString& itemId,
        QStringList& fetched, bool& inOrder);
    // The connection-loss rule for a failed agent call; it concerns servers only.
    void NoteAgentFailure(qint32 session, const EOxRepositoryException& error);

    // Answers the entity's queued kind.
    quint8 QueueUpdate(TOxISSessionInfo& info, TOxISPendingUpdate update);
    void CacheStoredItem(TOxISSessionInfo& info, const std::shared_ptr<IOxCvItem>& item, bool isNew);
    void CacheStoredRelationship(TOxISSessionInfo& info, const std::shared_ptr<IOxCvRelationship>& relationship);
    void CacheStoredExtension(TOxISSessionInfo& info, const std::shared_ptr<IOxCvExtension>& extension);
    void EvictItem(TOxISSessionInfo& info, const QString& itemId);
    void EvictRelationship(TOxISSessionInfo& info, IOxCvRelationship& relationship);
    void EvictExtension(TOxISSessionInfo& info, IOxCvExtension& extension);
    void EvictUpdate(TOxISSessionInfo& info, const TOxISPendingUpdate& update);
    void CommitQueue(qint32 session, const TOxRepositoryProgressEvent& progress, const std::function<void()>& check);
    bool IsThisRepository(const TOxRQId& id);
    void UpdateHasChildren(qint32 session, const QString& itemId);
    void UpdateHasAttachments(qint32 session, const QString& itemId);
    void UpdateIsEmbedded(qint32 session, const QString& itemId);
    void WriteUpdate(const TOxISPendingUpdate& update);
    static void RunActions(const QList<std::function<void()>>& actions, bool raise);

    void HandleAgentChange(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32 actingSession);

    const TOxInfoSvcsTiming FTiming;
    const std::shared_ptr<IOxCvRepository> FAgent;
    mutable std::mutex FLock;
    bool FEnabled = false;
    quint8 FState = StateClosed;
    QString FPassword;
    qint32 FPasswordSession = 0;
    // Sessions that were given the cached password: a second request from one
    // of them means it was wrong, so that session asks its handler instead.
    QSet<qint32> FPasswordOffered;
    QString FRepositoryId;

    // Sorted by handle (unsigned), looked up by binary search.
    std::recursive_mutex FSessionListLock;
    QList<std::shared_ptr<TOxISSessionInfo>> FSessions;
    std::unique_ptr<TOxInfoSvcsCacheCleanerThread> FCleaner;
};
