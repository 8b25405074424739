#pragma once

#include "OxUCvServices.h"
#include "OxUExceptions.h"
#include "OxUHashTable.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUTickSource.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class EOxQMAPClientBrokerException : public Exception {
public:
    using Exception::Exception;
};

// The authentication server could not be reached (no connection, or the
// exchange broke off), as opposed to an error it reported.
class EOxQMAPUnreachable : public EOxQMAPClientBrokerException {
public:
    using EOxQMAPClientBrokerException::EOxQMAPClientBrokerException;
};

// Answers the server's authentication callback with an authentication line.
using TOxQMAPAuthenticateEvent = std::function<void(const QStringList& authStrings, QString& authLine)>;

// The client of the authentication server: the current user's id, users and
// groups by id or name and group memberships, over one encrypted QMTL
// connection, with the answers about ids and memberships cached. One thread
// issues requests at a time; the caches and their cleaner have a lock.
class TOxQuilmarAPClientBroker : public IOxQuilmarAPClientBroker {
public:
    static constexpr quint32 DefaultPort = 65103;
    static constexpr quint32 DefaultCleanupInterval = 60000;
    static constexpr int MaxTextLength = 8192;

    // The tick source stamps cache entries and measures their idleness and
    // age; without one the system's monotonic clock is used.
    explicit TOxQuilmarAPClientBroker(TOxTickSource tickSource = {});
    ~TOxQuilmarAPClientBroker() override;

    QString GetAuthServerHostName() const { return FHandler->GetRemoteHost(); }
    void SetAuthServerHostName(const QString& hostName) override { FHandler->SetRemoteHost(hostName); }
    quint32 GetAuthServerPort() const { return quint32(FHandler->GetRemotePort()); }
    void SetAuthServerPort(qint32 port) override { FHandler->SetRemotePort(port); }
    int GetConnectTimeout() const { return FHandler->GetConnectTimeout(); }
    void SetConnectTimeout(int milliseconds) { FHandler->SetConnectTimeout(milliseconds); }
    int GetReadTimeout() const { return FHandler->GetReadTimeout(); }
    void SetReadTimeout(int milliseconds) { FHandler->SetReadTimeout(milliseconds); }
    void SetUserName(const QString& userName) override { FHandler->SetUserName(userName); }
    void SetPassword(const QString& password) override { FHandler->SetAuthPassword(password); }
    bool GetCacheEnabled() const { return FCacheEnabled; }
    void SetCacheEnabled(bool enabled) override;
    TOxQMAPCBCacheCapacity GetCacheCapacity() const { return FCacheCapacity; }
    void SetCacheCapacity(TOxQMAPCBCacheCapacity capacity) override { FCacheCapacity = capacity; }
    quint32 GetCacheCleanupInterval() const;
    void SetCacheCleanupInterval(quint32 milliseconds);
    // An entry leaves at this age even when in steady use, so a change on
    // the server is seen within it; 0 means five cleanup intervals.
    quint32 GetCacheMaxAge() const;
    void SetCacheMaxAge(quint32 milliseconds) { FCacheMaxAge = milliseconds; }
    // Users, groups and memberships by id are remembered past the caches'
    // lifetime and answered from memory while the server cannot be reached
    // (a request that fails so raises only for what was never answered).
    // During an outage the server is tried again at most every
    // OutageRetryMs; OnOutage hears the reason once per outage.
    static constexpr quint32 OutageRetryMs = 5000;
    static constexpr size_t MaxLastKnown = 4096;
    void SetKeepLastKnown(bool keep) { FKeepLastKnown = keep; }
    std::function<void(const QString& reason)> OnOutage;

    TOxQMAPAuthenticateEvent OnAuthenticate;

    QString GetCurrentUserId() override;
    bool GetUserById(const QString& userId, TOxSSPQuilmarUserPublicRec& rec) override;
    bool GetUserByName(const QString& userName, TOxSSPQuilmarUserPublicRec& rec) override;
    bool GetGroupById(const QString& groupId, TOxSSPQuilmarGroupRec& rec) override;
    bool GetGroupByName(const QString& groupName, TOxSSPQuilmarGroupRec& rec) override;
    bool IsGroupMember(const QString& groupId, const QString& userId) override;
    bool IsAdministrator(const QString& userId) override;
    void ClearCache() override;
    void Disconnect() override;
    // Request 203 of the authentication package.
    qint32 ForwardToken(const QByteArray& token, QByteArray& nextToken, QString& text);

    // One cleaning pass, as the cleaner runs it each interval.
    void CleanCaches();
    bool HasCleaner() const { return FCleaner.joinable(); }
    // Null before the first call.
    TOxHashTable* UsersCache() const { return FUsers.get(); }
    TOxQMTLIOHandlerClient& Handler() { return *FHandler; }

    static int BucketCount(TOxQMAPCBCacheCapacity capacity);

private:
    struct TOxCacheEntry;

    void EnsureCaches();
    void StartCleaner();
    void StopCleaner();
    void CleanerRun();
    // Sends the fields and answers the result code (0 or 11020 when
    // notFoundIsAnswer); every other result raises.
    qint32 Perform(const QByteArray& request, bool notFoundIsAnswer);
    QByteArray ReadField(int maxLength);
    qint32 ReadInt32Field();
    QString ReadText();
    void ReadUser(TOxSSPQuilmarUserPublicRec& rec);
    void ReadGroup(TOxSSPQuilmarGroupRec& rec);
    bool LookupUser(qint32 request, const QString& key, TOxSSPQuilmarUserPublicRec& rec);
    bool LookupGroup(qint32 request, const QString& key, TOxSSPQuilmarGroupRec& rec);
    bool FindCached(TOxHashTable* cache, const QString& key, const std::function<void(const TOxCacheEntry&)>& copy);
    using TLastKnown = std::map<QString, std::shared_ptr<const TOxCacheEntry>>;
    // Sends the request unless the server is known to be down; on the way
    // back, an answer that cannot be had is taken from what was last known.
    // False when recalled is set instead of the answer being read.
    bool Ask(const QByteArray& request, bool notFoundIsAnswer, TLastKnown& lastKnown, const QString& key,
        qint32& result, std::shared_ptr<const TOxCacheEntry>& recalled);
    void Remember(TLastKnown& lastKnown, const QString& key, const TOxCacheEntry& entry);
    // Under the caches' lock, after the entry is in.
    void AddCached(TOxHashTable* cache, const QString& key, std::unique_ptr<TOxCacheEntry> entry,
        const std::function<void()>& added = {});
    // The last user by id and membership answered from the caches, answered
    // again without their hash, key and cleaner check while no entry has
    // left them: an access check asks the same two questions on every
    // request of a session. All under the caches' lock.
    struct TRecentUser {
        quint64 Generation = 0;
        QString UserId;
        TOxSSPQuilmarUserPublicRec Rec;
        // Answered since the cleaner last looked: its entry is in use.
        bool Used = false;
    };
    struct TRecentMembership {
        quint64 Generation = 0;
        QString GroupId;
        QString UserId;
        bool Member = false;
        bool Used = false;
    };
    bool RecallUser(const QString& userId, TOxSSPQuilmarUserPublicRec& rec);
    bool RecallMembership(const QString& groupId, const QString& userId, bool& member);
    // These three under the caches' lock.
    void NoteUser(const QString& userId, const TOxSSPQuilmarUserPublicRec& rec);
    void NoteMembership(const QString& groupId, const QString& userId, bool member);
    void EntriesLeft();
    void KeepRecentInUse(TOxHashTable* cache);
    void HandleServerCallback();
    quint32 Now() const;

    TOxTickSource FTickSource;
    std::unique_ptr<TOxQMTLIOHandlerClient> FHandler;
    bool FCacheEnabled = true;
    TOxQMAPCBCacheCapacity FCacheCapacity = qmapcbccMedium;
    quint32 FCleanupInterval = DefaultCleanupInterval;
    quint32 FCacheMaxAge = 0;
    std::mutex FCacheLock;
    std::unique_ptr<TOxHashTable> FUsers;
    std::unique_ptr<TOxHashTable> FGroups;
    std::unique_ptr<TOxHashTable> FMemberships;
    // Moves on whenever an entry leaves the caches (under their lock).
    quint64 FGeneration = 1;
    TRecentUser FRecentUser;
    TRecentMembership FRecentMembership;
    bool FKeepLastKnown = false;
    TLastKnown FLastUsers;
    TLastKnown FLastGroups;
    TLastKnown FLastMemberships;
    // Since when the server has not been reached, and when it was last tried.
    bool FOutage = false;
    quint32 FOutageTried = 0;
    std::thread FCleaner;
    std::mutex FCleanerLock;
    std::condition_variable FCleanerWake;
    bool FCleanerStop = false;
};

// Installs the factory through which the item model makes its brokers.
void InstallQuilmarAPClientBrokerFactory();
