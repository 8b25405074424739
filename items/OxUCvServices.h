#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxUCvRepository.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvItem;
class IOxCvRelationship;
class IOxCvExtension;
class IOxCvSecurityDescriptor;
class TOxCvAccessController;
class TOxAllRepositoriesContext;
class TOxInfoSvcs;

// Entity kinds of pending updates and change items.
constexpr quint8 OxEntityKindItem = 0;
constexpr quint8 OxEntityKindRelationship = 1;
constexpr quint8 OxEntityKindExtension = 2;

// The session cache size class that contexts open their sessions with.
constexpr int OxDefaultCacheSizeClass = 2;

// Progress of a commit: total updates and those done; clearing continueFlag cancels.
using TOxRepositoryProgressEvent
    = std::function<void(TOxInfoSvcs* sender, bool& continueFlag, qint32 total, qint32 done)>;
// Asks the user of a session for a database password.
using TOxSessionPasswordEvent = std::function<void(
    TOxInfoSvcs* sender, const QString& prompt, bool& continueFlag, QString& password, qint32 session)>;

// The information services of one open repository: they hold its agent, the
// per-session caches and the per-session pending updates. Items, extensions
// and relationships reach the agent only through them, naming the session of
// their thread's repositories context.
class TOxInfoSvcs {
public:
    virtual ~TOxInfoSvcs();

    // The repository's agent; null when none is connected.
    virtual std::shared_ptr<IOxCvRepository> GetRepository() const = 0;
    // The repository id the agent reports; empty without an agent.
    virtual QString GetRepositoryId() = 0;
    virtual QString GetRootItemId(qint32 session) = 0;

    // A new session for the context, registered with it; 0 when the
    // repository is not open.
    virtual qint32 OpenSession(TOxAllRepositoriesContext* context, int cacheSizeClass = OxDefaultCacheSizeClass) = 0;
    // Closes the agent session and drops the session's caches and pending updates.
    virtual void CloseSession(qint32 session) = 0;
    virtual qint32 GetSessionCount() = 0;
    // Given to the session by its context; a session without one refuses
    // password requests.
    virtual void SetSessionPasswordHandler(qint32 session, const TOxSessionPasswordEvent& handler);

    // The cached object, else read through the agent, made by the session's
    // context from its type code, filled from its record and cached. Null when
    // there is no such entity. reload drops the cached object first.
    virtual std::shared_ptr<IOxCvItem> GetItem(qint32 session, const QString& entityId, bool reload = false) = 0;
    virtual std::shared_ptr<IOxCvRelationship> GetRelationship(
        qint32 session, const QString& entityId, bool reload = false)
        = 0;
    virtual std::shared_ptr<IOxCvExtension> GetExtension(qint32 session, const QString& entityId, bool reload = false)
        = 0;
    // GetItem for each id, in the order of ids, null where there is no such
    // item; those not cached are read at once (ReadItemRecs). This default
    // gets them one by one.
    virtual QList<std::shared_ptr<IOxCvItem>> GetItems(qint32 session, const QStringList& entityIds)
    {
        QList<std::shared_ptr<IOxCvItem>> items;
        items.reserve(entityIds.size());
        for (const QString& id : entityIds)
            items << GetItem(session, id);
        return items;
    }
    // The cached relationship, else one made from the whole record already
    // read and cached. This default reads it again.
    virtual std::shared_ptr<IOxCvRelationship> GetRelationshipFromRec(qint32 session, const TOxCvRelshipRec& rec)
    {
        return GetRelationship(session, rec.Id);
    }
    // Appends the ids of all relationships of the item, both directions and
    // all natures.
    virtual void GetItemRelshipIds(qint32 session, const QString& itemId, QStringList& ids, bool reload = false) = 0;
    // Appends the ids of all extensions of the item.
    virtual void GetItemExtnIds(qint32 session, const QString& itemId, QStringList& ids, bool reload = false) = 0;
    // Reads the extension ids of the items the session has no list of yet,
    // in one batch, into the lists GetItemExtnIds answers from: what the
    // pictures of a folder's children shown opened ask for next. This
    // default leaves each list to be read when asked for.
    virtual void PrefetchItemExtnIds(qint32 session, const QStringList& itemIds)
    {
        (void)session;
        (void)itemIds;
    }
    virtual std::shared_ptr<IOxCvSecurityDescriptor> GetSecurityDescriptor(qint32 session, const QString& itemId) = 0;
    // Null while the repository enforces no access control.
    virtual TOxCvAccessController* GetAccessController(qint32 session);

    // Queues the object for the session's commit and brings the session's
    // caches in line. Change kinds: 0 new, 1 caption changed, 2 modified,
    // 3 erase. An object queued already keeps its one entry: the force flags
    // are joined, kind 0 turns a queued 1 or 2 into 0, and kind 3 turns the
    // entry into an erasure at the end of the queue.
    virtual void AddPendingUpdate(qint32 session, const std::shared_ptr<IOxCvItem>& item, quint8 changeKind, bool force)
        = 0;
    virtual void AddPendingUpdate(
        qint32 session, const std::shared_ptr<IOxCvRelationship>& relationship, quint8 changeKind, bool force)
        = 0;
    virtual void AddPendingUpdate(
        qint32 session, const std::shared_ptr<IOxCvExtension>& extension, quint8 changeKind, bool force)
        = 0;
    // Works the queue in order inside one transaction: erasures call Delete
    // without an event, the others Store with the joined force flag. An item
    // queued for erasure raises "Unexpected update: Erase Item" (code 12). A
    // failure rolls back the transaction this call started and leaves the
    // updates not yet written queued.
    virtual void CommitPendingUpdates(qint32 session, const TOxRepositoryProgressEvent& progress = {}) = 0;
    // CommitPendingUpdates with a check run inside the commit, once its
    // transaction has begun and before the first queued update is written:
    // the repository's write lock is held by then (a server repository's
    // transaction begins in the writers' turn at the check's first read), so
    // what the check reads stays so up to the commit. The check may queue
    // updates and drop queued new items; a failure rolls the commit back.
    // This default runs the check just before the commit.
    virtual void CommitPendingUpdatesChecked(qint32 session, const std::function<void()>& check)
    {
        if (check)
            check();
        CommitPendingUpdates(session);
    }
    // Takes items queued as new (never stored) out of the queue and the
    // caches, with the extensions and relationships queued for them, as if
    // they had never been made. Raises code 12 where the queue is not kept.
    virtual void DropPendingNewItems(qint32 session, const QStringList& itemIds);
    // Drops the queue and evicts from the caches what it touched.
    virtual void DiscardPendingUpdates(qint32 session) = 0;
    virtual void ClearSessionCache(qint32 session) = 0;
    // Runs the action once the session's commit under way has gone through;
    // a failed or discarded commit drops it. Outside a commit it runs at once.
    // This default runs it at once: services that do not track their commits
    // behave as before.
    virtual void RunAfterCommit(qint32 session, std::function<void()> action)
    {
        Q_UNUSED(session);
        if (action) {
            action();
        }
    }
};

// The sessions one thread holds on the open repositories (one per repository,
// opened on first use), and the factory of item, relationship and extension
// objects by type code. Belongs to one thread.
class TOxAllRepositoriesContext {
public:
    TOxAllRepositoriesContext();
    // Sessions must have been closed before (CloseAllSessions).
    virtual ~TOxAllRepositoriesContext();

    TOxAllRepositoriesContext(const TOxAllRepositoriesContext&) = delete;
    TOxAllRepositoriesContext& operator=(const TOxAllRepositoriesContext&) = delete;

    // The registered handle, else a new session (0 when the repository is not open).
    virtual qint32 GetSessionHandle(TOxInfoSvcs* infoSvcs);
    // The registered handle, 0 when none.
    virtual qint32 FindSessionHandle(TOxInfoSvcs* infoSvcs) const;
    // Called by the information services when they open a session: adds the
    // pair (an existing pair takes the new handle) and gives the session OnPassword.
    virtual void RegisterSession(TOxInfoSvcs* infoSvcs, qint32 session);
    // Called by the information services when they close a session: drops the
    // pair without closing anything.
    virtual void RemoveSession(TOxInfoSvcs* infoSvcs);
    // Drops the pair and closes its session; nothing when there is none.
    virtual void CloseSession(TOxInfoSvcs* infoSvcs);
    virtual void CloseAllSessions();
    virtual void ClearSessionCaches();
    // The agent's RefreshDatasets for every session.
    virtual void RefreshSessions();
    virtual int GetSessionCount() const;

    // New, empty objects of the class registered for the code, made for this
    // context and those information services. Without information services
    // they raise "Error creating item, InfoSvcs is unassigned" (and the same
    // for relationships and extensions; code 5); unknown codes raise the
    // registry's error.
    virtual std::shared_ptr<IOxCvItem> CreateItem(TOxInfoSvcs* infoSvcs, quint8 itemType);
    virtual std::shared_ptr<IOxCvRelationship> CreateRelationship(TOxInfoSvcs* infoSvcs, quint8 relationshipType);
    // "Error creating extension, unknown extension type code (<n>)" (code 5)
    // for a code other than 0..5.
    virtual std::shared_ptr<IOxCvExtension> CreateExtension(TOxInfoSvcs* infoSvcs, quint8 extnType);

    TOxSessionPasswordEvent OnPassword;

private:
    struct TSessionPair {
        TOxInfoSvcs* InfoSvcs;
        qint32 Session;
    };
    int IndexOfPair(const TOxInfoSvcs* infoSvcs) const;

    QList<TSessionPair> FSessions;
};

// The one repositories controller of the process.
class TOxCvRepositoriesCtlr {
public:
    virtual ~TOxCvRepositoriesCtlr();

    // The information services of an open repository, null when it is not open.
    virtual TOxInfoSvcs* FindInfoSvcs(const QString& repositoryId) = 0;
    virtual QString GetDefaultRepositoryId() = 0;
};

// Null while none is installed. The shell installs it at start-up and
// removes it (null) before freeing it.
TOxCvRepositoriesCtlr* GetRepositoriesCtlr();
void SetRepositoriesCtlr(TOxCvRepositoriesCtlr* controller);

// ---- Command layer ----

class EOxCmdHException : public EOxCvException {
public:
    using EOxCvException::EOxCvException;
};

// Raises EOxCmdHException (code 104) with the localised "An item required to
// complete this operation could not be found ..." text, " RQId = " and the RQId.
[[noreturn]] void RaiseItemNotFound(const TOxRQId& itemRQId);

// What the item model uses of the command layer. Installed by the command
// framework (or a test).
class IOxCmdServices {
public:
    virtual ~IOxCmdServices();

    // From the main repositories context; null when absent.
    virtual std::shared_ptr<IOxCvItem> FindItem(const TOxRQId& itemRQId, bool bypassCache) = 0;
    virtual std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId& relshipRQId, bool bypassCache) = 0;
    virtual std::shared_ptr<IOxCvItem> FindItemInContext(
        TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache)
        = 0;
    // True when the item's repository enforces no access (local repositories),
    // else whether the current user holds the rights (1 read, 2 write,
    // 4 create, 8 delete).
    virtual bool CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights) = 0;
    // An item of the type under parent, held by a new relationship with the
    // caption; entityId, when given, is the new item's id. Without create
    // access raises "Error creating new item. Access denied." (code 200).
    virtual void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
        const QString& entityId = {})
        = 0;
    // Commits (or drops) the pending updates of every repository for the main context.
    virtual void CommitUpdates() = 0;
    virtual void DiscardUpdates() = 0;
};

IOxCmdServices* GetCmdServices();
void SetCmdServices(IOxCmdServices* services);

// The routines of the command layer by their names; each raises
// EOxRepositoryException "Error: command services are unassigned." (code 2)
// while none are installed.
std::shared_ptr<IOxCvItem> FindItem(const TOxRQId& itemRQId, bool bypassCache = false);
std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId& relshipRQId, bool bypassCache = false);
std::shared_ptr<IOxCvItem> FindItemInContext(
    TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache = false);
bool CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights);
void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, const QString& entityId = {});
void CommitUpdates();
void DiscardUpdates();

// ---- Content capture engine ----

// A request for the response headers of an address. The prompts answer true
// when the user entered credentials; the Entered flags then tell the caller
// that the credentials now in the request came from the user.
struct TOxHttpSizeAndDateRequest {
    QString Url;
    QString ServerUserName;
    QString ServerPassword;
    QString ProxyUserName;
    QString ProxyPassword;
    std::function<bool(const QString& url, QString& userName, QString& password)> OnPromptServerCredentials;
    std::function<bool(const QString& url, QString& userName, QString& password)> OnPromptProxyCredentials;
    bool ServerCredentialsEntered = false;
    bool ProxyCredentialsEntered = false;
};

// A person of a message: display name and address.
struct TOxContact {
    QString Name;
    QString Address;
};

// One part of a parsed MIME message.
class IOxMimePart {
public:
    virtual ~IOxMimePart();

    // Lower case: "text", "html", "utf-8".
    virtual QString GetContentType() const = 0;
    virtual QString GetContentSubtype() const = 0;
    virtual QString GetCharset() const = 0;
    // The decoded body bytes.
    virtual QByteArray GetBody() const = 0;
    virtual int GetPartCount() const = 0;
    virtual const IOxMimePart* GetPart(int index) const = 0;
    // The Content-ID without its angle brackets; empty when none.
    virtual QString GetContentId() const;
};

// An open Outlook message file (structured storage).
class IOxMsgStorage {
public:
    virtual ~IOxMsgStorage();

    // The string property stored in the stream whose name ends in the tag and
    // type (31 Unicode, 30 8-bit); empty when absent.
    virtual QString ReadStringProp(quint16 propTag, quint16 propType) = 0;
};

// What the item model uses of the content capture engine. Installed by it (or a test).
class IOxCaptureServices {
public:
    virtual ~IOxCaptureServices();

    // Content-Length and Last-Modified (0 when absent) of the address; true on success.
    virtual bool HttpGetSizeAndDate(TOxHttpSizeAndDateRequest& request, qint64& size, TOxDateTime& lastModified) = 0;
    // The last non-empty path segment that is not a query, the file name of a
    // local path, "Untitled" without path segments.
    virtual QString UrlToTitle(const QString& url) = 0;
    // Parses a MIME message from the stream's position.
    virtual std::unique_ptr<IOxMimePart> LoadMimeDocument(TOxStream& stream) = 0;
    virtual std::unique_ptr<IOxMsgStorage> OpenMsgStorage(const QString& path) = 0;
    // The same over a message held in memory, so that stored content is read
    // without a copy on disk. Services that cannot do it raise code 2.
    virtual std::unique_ptr<IOxMsgStorage> OpenMsgStorageFromBytes(const QByteArray& message)
    {
        Q_UNUSED(message);
        throw EOxRepositoryException(
            QStringLiteral("Error: the capture services cannot open a message held in memory."), reSystemError);
    }
};

IOxCaptureServices* GetCaptureServices();
void SetCaptureServices(IOxCaptureServices* services);

// Descends through multipart/mixed, signed and related to the first part; in
// multipart/alternative takes the last alternative that yields, with
// preferHtml, a text/html part, then the last yielding text/plain, then the
// last yielding any other text (an alternative may itself be a multipart,
// such as related HTML with its pictures). Null when the message has no such part.
const IOxMimePart* FindMimeBodyPart(const IOxMimePart* root, bool preferHtml);
// The HTML with every "cid:" address that names a part of the message by its
// Content-ID replaced by a data address of that part's bytes, so that a view
// that makes no requests shows the message's own pictures.
QByteArray InlineMimeContentIds(const IOxMimePart* root, const QByteArray& html);

constexpr quint16 OxMsgPropTypeString8 = 30;
constexpr quint16 OxMsgPropTypeUnicode = 31;
QString ReadMsgWideStringProp(IOxMsgStorage& storage, quint16 propTag);
QString ReadMsgStringProp(IOxMsgStorage& storage, quint16 propTag);

// ---- Server repository client ----

// The repository error code of a server result: 11004 -> 11, 11002 -> 6,
// 11003 and 11009 -> 5, 11006 to 11008, 11010 and 11011 -> 13, any other -> 2.
int ServerResultToRepositoryError(int serverResult);

// The server agent's own interface beside IOxCvRepository.
class IOxCvRepositoryAgentServer {
public:
    virtual ~IOxCvRepositoryAgentServer();

    // The values of a server repository item; encryptionMode goes to the
    // secure transport of each session.
    virtual void SetConnectionParams(const QString& hostName, qint32 port, const QString& userName,
        const QString& password, const QString& authenticationMethod, const QString& databaseName,
        qint32 encryptionMode, qint32 connectTimeout, qint32 readTimeout)
        = 0;
    // Raises "Server repository agent: Error getting authentication server
    // info from repository server <host>." with the transport's code.
    virtual void GetAuthServerInfo(qint32 session, QString& hostName, qint32& port) = 0;
    virtual QString GetUserName() = 0;
    virtual QString GetPassword() = 0;
    // Connects the session anew after a lost connection.
    virtual void Reconnect(qint32 session) = 0;
};

// The server agent's whole interface: the repository interface, then its
// connection settings (read when a session opens; the read time-out also
// reaches the open sessions), the service information, disconnection and
// reconnection of a session's transport, a connection test and the session's
// change-poll flag.
class IOxCvRepositoryServer : public virtual IOxCvRepository, public IOxCvRepositoryAgentServer {
public:
    virtual QString GetHostName() = 0;
    virtual void SetHostName(const QString& value) = 0;
    virtual qint32 GetPort() = 0;
    virtual void SetPort(qint32 value) = 0;
    virtual void SetUserName(const QString& value) = 0;
    virtual void SetPassword(const QString& value) = 0;
    virtual QString GetAuthenticationMethod() = 0;
    virtual void SetAuthenticationMethod(const QString& value) = 0;
    virtual QString GetDatabaseName() = 0;
    virtual void SetDatabaseName(const QString& value) = 0;
    // 0 never, 1 always, 2 like the server's last packet.
    virtual quint8 GetEncryptTransmission() = 0;
    virtual void SetEncryptTransmission(quint8 value) = 0;
    virtual qint32 GetConnectTimeout() = 0;
    virtual void SetConnectTimeout(qint32 milliseconds) = 0;
    virtual qint32 GetReadTimeout() = 0;
    virtual void SetReadTimeout(qint32 milliseconds) = 0;
    // Also sets the agent's repository id.
    virtual void GetServiceInfo(qint32 session, TOxServiceInfoRec& info) = 0;
    // Logs the session's transport out and disconnects it; the session stays
    // open and connects again at its next request.
    virtual void DisconnectSession(qint32 session) = 0;
    // Raises "Cannot connect to server <host>." (code 8) when the connection
    // fails within the connect time-out.
    virtual void ReconnectSession(qint32 session) = 0;
    // True when the service information can be had; never raises.
    virtual bool TestConnection(qint32 session) = 0;
    virtual quint8 GetSessionPollFlag(qint32 session) = 0;
    virtual void SetSessionPollFlag(qint32 session, quint8 value) = 0;
};

// The service version a repository server must report: 1.4.
constexpr qint32 OxServerServiceVersion = (1 << 16) | 4;
// "major.minor[.more]" as (major << 16) | minor; a missing or non-numeric part
// counts 0, a text without "." is 0.0.
qint32 ParseServiceVersion(const QString& version);

using TOxServerRepositoryAgentFactory = std::function<std::shared_ptr<IOxCvRepositoryServer>()>;
// Installed by the shell (or a test); a new agent, null while none is installed.
void SetServerRepositoryAgentFactory(const TOxServerRepositoryAgentFactory& factory);
std::shared_ptr<IOxCvRepositoryServer> CreateServerRepositoryAgent();

struct TOxSSPQuilmarUserPublicRec {
    QString UserId;
    QString UserName;
    TOxDateTime CreatedTimeStamp;
    bool Disabled = false;
    QString FullName;
    QString Descrip;
};

struct TOxSSPQuilmarGroupRec {
    QString GroupId;
    QString GroupName;
    TOxDateTime CreatedTimeStamp;
    bool Disabled = false;
    QString Descrip;
};

// Buckets of each cache: 32, 64, 128, 256, 512.
enum TOxQMAPCBCacheCapacity { qmapcbccXSmall, qmapcbccSmall, qmapcbccMedium, qmapcbccLarge, qmapcbccXLarge };
using TOxQuilmarAPClientBrokerCacheCapacity = TOxQMAPCBCacheCapacity;

// A client of the authentication server.
class IOxQuilmarAPClientBroker {
public:
    virtual ~IOxQuilmarAPClientBroker();

    virtual void SetCacheCapacity(TOxQMAPCBCacheCapacity capacity) = 0;
    virtual void SetCacheEnabled(bool enabled) = 0;
    virtual void ClearCache() = 0;
    virtual void SetAuthServerHostName(const QString& hostName) = 0;
    virtual void SetAuthServerPort(qint32 port) = 0;
    virtual void SetUserName(const QString& userName) = 0;
    virtual void SetPassword(const QString& password) = 0;
    // False when the server has no such user; other server errors raise.
    virtual bool GetUserById(const QString& userId, TOxSSPQuilmarUserPublicRec& rec) = 0;
    virtual bool GetUserByName(const QString& userName, TOxSSPQuilmarUserPublicRec& rec) = 0;
    virtual bool GetGroupById(const QString& groupId, TOxSSPQuilmarGroupRec& rec) = 0;
    virtual bool GetGroupByName(const QString& groupName, TOxSSPQuilmarGroupRec& rec) = 0;
    // Answers are cached.
    virtual bool IsGroupMember(const QString& groupId, const QString& userId) = 0;
    virtual bool IsAdministrator(const QString& userId) = 0;
    virtual QString GetCurrentUserId() = 0;
    // The next request connects anew.
    virtual void Disconnect() = 0;
};

using TOxQuilmarAPClientBrokerFactory = std::function<std::unique_ptr<IOxQuilmarAPClientBroker>()>;
// Installed by the server client (or a test); a new broker, null while none is installed.
void SetQuilmarAPClientBrokerFactory(const TOxQuilmarAPClientBrokerFactory& factory);
std::unique_ptr<IOxQuilmarAPClientBroker> CreateQuilmarAPClientBroker();
