#pragma once

#include "OxUCvRepository.h"
#include "OxUCvServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TOxHashTable;

// What a test sees of one queued pending update.
struct TOxMemPendingUpdateInfo {
    // 0 item, 1 relationship, 2 extension.
    quint8 EntityKind = 0;
    QString EntityId;
    // 0 new, 1 caption changed, 2 modified, 3 erase.
    quint8 UpdateKind = 0;
    bool Force = false;

    friend bool operator==(const TOxMemPendingUpdateInfo&, const TOxMemPendingUpdateInfo&) = default;
};

// Information services over any agent, without the repositories controller
// and the cache-cleaner thread: per-session caches of objects and of the id
// lists of items' relationships and extensions (hash tables, dropped when
// idle by RemoveIdleCacheEntries), per-session pending updates written in one
// transaction or discarded, coherence of the other sessions' caches when the
// agent reports a change, the derived flags HasChildren, HasAttachments and
// IsEmbedded, and the system items of a repository.
//
// They start disabled, as the controller creates them: SetEnabled(true) opens
// the repository for sessions.
class TOxMemInfoSvcs : public TOxInfoSvcs {
public:
    // Raises "Error creating InfoSvcs: No Repository specified" (code 3) without an agent.
    explicit TOxMemInfoSvcs(std::shared_ptr<IOxCvRepository> agent);
    ~TOxMemInfoSvcs() override;

    TOxMemInfoSvcs(const TOxMemInfoSvcs&) = delete;
    TOxMemInfoSvcs& operator=(const TOxMemInfoSvcs&) = delete;

    // ---- TOxInfoSvcs ----
    std::shared_ptr<IOxCvRepository> GetRepository() const override;
    QString GetRepositoryId() override;
    QString GetRootItemId(qint32 session) override;
    // Also creates the system items the repository lacks (unless switched off).
    qint32 OpenSession(TOxAllRepositoriesContext* context, int cacheSizeClass = OxDefaultCacheSizeClass) override;
    void CloseSession(qint32 session) override;
    qint32 GetSessionCount() override;
    void SetSessionPasswordHandler(qint32 session, const TOxSessionPasswordEvent& handler) override;
    std::shared_ptr<IOxCvItem> GetItem(qint32 session, const QString& entityId, bool reload = false) override;
    std::shared_ptr<IOxCvRelationship> GetRelationship(
        qint32 session, const QString& entityId, bool reload = false) override;
    std::shared_ptr<IOxCvExtension> GetExtension(qint32 session, const QString& entityId, bool reload = false) override;
    void GetItemRelshipIds(qint32 session, const QString& itemId, QStringList& ids, bool reload = false) override;
    void GetItemExtnIds(qint32 session, const QString& itemId, QStringList& ids, bool reload = false) override;
    // Access control is not part of these services: raises code 12.
    std::shared_ptr<IOxCvSecurityDescriptor> GetSecurityDescriptor(qint32 session, const QString& itemId) override;
    void AddPendingUpdate(
        qint32 session, const std::shared_ptr<IOxCvItem>& item, quint8 changeKind, bool force) override;
    void AddPendingUpdate(
        qint32 session, const std::shared_ptr<IOxCvRelationship>& relationship, quint8 changeKind, bool force) override;
    void AddPendingUpdate(
        qint32 session, const std::shared_ptr<IOxCvExtension>& extension, quint8 changeKind, bool force) override;
    void CommitPendingUpdates(qint32 session, const TOxRepositoryProgressEvent& progress = {}) override;
    void DiscardPendingUpdates(qint32 session) override;
    void ClearSessionCache(qint32 session) override;
    // Queued actions run in order once the agent's commit went through (its
    // change notices delivered by then); a failed, cancelled or discarded
    // commit drops them, and so does a commit inside an agent transaction the
    // caller holds, whose end these services do not see. A commit made during
    // another one leaves its actions to the outer one.
    void RunAfterCommit(qint32 session, std::function<void()> action) override;

    // ---- State ----
    static constexpr quint8 StateClosed = 0;
    static constexpr quint8 StateOpen = 1;
    static constexpr quint8 StateConnectionLost = 2;
    static constexpr quint8 StateClosing = 3;

    bool GetEnabled() const;
    // True opens (state 1); false closes (state 0), or marks closing (3)
    // while sessions remain.
    void SetEnabled(bool enabled);
    quint8 GetState() const;
    void SetState(quint8 state);
    // The password that a session's handler gave, offered to the other sessions.
    void SetPassword(const QString& password);
    // Answers the agent's password request for a session.
    void HandleAgentPassword(qint32 session, bool& continueFlag, QString& password);

    // Whether the first session creates the system items the repository
    // lacks (true at first), and whether these are the default repository's
    // services, which also get "Deleted Items", "Reference Formats" and
    // "Folder Watches" (true at first).
    void SetEnsureSystemItems(bool ensure);
    void SetDefaultRepository(bool isDefault);
    // Creates the missing system items for the session and commits it.
    void EnsureSystemItems(qint32 session);

    void ClearAllSessionCaches();
    // One cleaning cycle: drops every cache entry not used for that long.
    void RemoveIdleCacheEntries(quint32 idleMilliseconds);

    // ---- For tests ----
    QList<TOxMemPendingUpdateInfo> GetPendingUpdates(qint32 session) const;
    int GetPendingUpdateCount(qint32 session) const;
    bool IsCached(qint32 session, const QString& entityId) const;
    bool IsRelshipIdListCached(qint32 session, const QString& itemId) const;
    bool IsExtnIdListCached(qint32 session, const QString& itemId) const;

    // Receive the agent's change descriptors after the caches were brought in
    // line (the handler owns the descriptor), and the begin and end of a batch.
    std::function<void(TOxInfoSvcs* sender, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor)> OnChange;
    std::function<void(TOxInfoSvcs* sender)> OnChangesBegin;
    std::function<void(TOxInfoSvcs* sender)> OnChangesEnd;
    std::function<void(TOxInfoSvcs* sender, quint8 state)> OnStateChange;

private:
    struct TSession;
    struct TPendingUpdate;
    struct TCacheEntry;

    std::shared_ptr<TSession> GetSession(qint32 session) const;
    std::shared_ptr<TSession> FindSession(qint32 session) const;
    IOxCvRepository& RequireAgent() const;

    // The cached object of the slot, or one built from its record and cached.
    template <class T, class Rec, class Read, class Build>
    std::shared_ptr<T> GetCachedObject(qint32 session, const QString& entityId, bool reload,
        std::shared_ptr<T> TCacheEntry::*slot, Read read, Build build);

    // Runs an agent call under the connection-loss rule.
    template <class F> auto CallAgent(F&& call) -> decltype(call());

    void QueueUpdate(TSession& info, TPendingUpdate update);
    void CacheStoredItem(TSession& info, const std::shared_ptr<IOxCvItem>& item, bool isNew);
    void CacheStoredRelationship(TSession& info, const std::shared_ptr<IOxCvRelationship>& relationship);
    void CacheStoredExtension(TSession& info, const std::shared_ptr<IOxCvExtension>& extension);
    void EvictItem(TSession& info, const QString& itemId);
    void EvictRelationship(TSession& info, IOxCvRelationship& relationship);
    void EvictExtension(TSession& info, IOxCvExtension& extension);
    void RemoveRelshipIdLists(TSession& info, IOxCvRelationship& relationship);
    bool IsThisRepository(const TOxRQId& id);
    void UpdateHasChildren(qint32 session, const QString& itemId);
    void UpdateHasAttachments(qint32 session, const QString& itemId);
    void UpdateIsEmbedded(qint32 session, const QString& itemId);
    void WriteUpdate(TPendingUpdate& update);
    // Runs every action; raise: the first failure is raised after the last.
    static void RunActions(const QList<std::function<void()>>& actions, bool raise);
    void EvictUpdate(TSession& info, TPendingUpdate& update);

    void HandleAgentChange(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32 actingSession);

    const std::shared_ptr<IOxCvRepository> FAgent;
    mutable std::mutex FLock;
    bool FEnabled = false;
    quint8 FState = StateClosed;
    QString FPassword;
    qint32 FPasswordSession = 0;
    bool FEnsureSystemItems = true;
    bool FIsDefaultRepository = true;

    mutable std::recursive_mutex FSessionListLock;
    std::map<qint32, std::shared_ptr<TSession>> FSessions;
};
