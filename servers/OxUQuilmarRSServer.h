#pragma once

#include "OxCvInclude.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUQMTLServer.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class IOxQuilmarAPClientBroker;
class TOxAllRepositoriesContext;
class TOxCvAccessController;
class TOxCvRepositoryAgentLocal;
class TOxReposInfoSvcs;
class TOxIndexService;
class TOxQuilmarRSServer;

class IOxCvRepository;
class IOxTaskRecordIterator;
class TOxCvReposChangeDescriptor;
class TOxStream;
class TOxCvFieldReader;
class TOxCvFieldWriter;
enum class TOxCvOp : quint8;
struct TOxCvOpInfo;

// One change as a poll hands it out.
struct TOxQueuedChange {
    std::shared_ptr<TOxCvReposChangeDescriptor> Change;
    // The agent session that made it.
    qint32 Session = 0;
};

// A client session of the repository server: its user, a session of the
// local agent, the changes not yet polled and the access checks in a
// repositories context of its own.
class TOxQuilmarRSSession : public TOxQMTLServerSession {
public:
    ~TOxQuilmarRSSession() override;

    QString UserId;
    qint32 AgentSession = 0;
    std::mutex ChangesLock;
    std::deque<TOxQueuedChange> Changes;
    std::unique_ptr<TOxAllRepositoriesContext> Context;
    std::unique_ptr<TOxCvAccessController> Access;
    // The oldest goes when a new one would pass the limit.
    static constexpr size_t MaxIterators = 64;
    std::map<qint32, std::shared_ptr<IOxTaskRecordIterator>> Iterators;
    qint32 LastIteratorId = 0;
    // The root's holdings of the items the user reaches only through
    // folders he may not read, found by a walk of the tree: kept while the
    // repository has not changed (TOxQuilmarRSServer::ChangeCount) and no
    // longer than the access checks trust what they heard of his groups.
    struct TRootWays {
        quint64 ChangeCount = 0;
        std::chrono::steady_clock::time_point Found;
        TOxCvRelshipRecArray Ways;
    };
    std::unique_ptr<TRootWays> RootWays;
    // The database password this client gave, for the further agent
    // sessions opened on its behalf; only in memory.
    QString DatabasePassword;
    // Rights: the items this session made in its open transaction, which
    // the access checks (reading committed data) cannot see yet; the maker
    // holds every right on them until the commit.
    bool RightsInTransaction = false;
    std::set<QString> ItemsMadeInTransaction;
    // Items whose parts were taken under the delete right alone: the
    // commit passes only when the items themselves are gone too.
    std::set<QString> ItemsToGoInTransaction;
    // A transaction of the agent session is open: rolled back when the
    // client's connection drops or it stays idle too long.
    bool TransactionOpen = false;
    // The client started a transaction that begins in the agent at its
    // first request (so the write lock is not held over the round trip in
    // between); one that could not begin then fails every request up to
    // the client's rollback or commit, as a lost one does.
    bool TransactionPending = false;
    bool TransactionBeginFailed = false;
    // Writes of a pending transaction held back to its begin (at the
    // commit, or at a request that needs the transaction's own data), so
    // that the write lock is not held over the client's round trips: each
    // a request as received, answered once its access checks passed on the
    // committed data, and run again whole, checks and all, when the
    // transaction begins.
    std::vector<QByteArray> HeldWrites;
    qint64 HeldBytes = 0;
    // Set while a held write's checks run: the table does all but the write.
    bool CheckingOnly = false;
    // The session's turn among the writers is held.
    bool HoldsWriteTurn = false;
    // The agent session's commits leave the flush to the disk to the
    // server's shared flush of the log (set only around a transaction).
    bool SharesLogFlush = false;
    // The number of its last commit written, for the shared flush.
    quint64 CommitWritten = 0;
};

// The turns of the sessions' transactions at the repository's write lock,
// first come first served, each handed to exactly one waiter. SQLite's own
// wait would wake every waiter at each commit to race for the lock, which
// with many clients costs more than the work and lets some wait far longer
// than others. The lock itself stays SQLite's: a writer outside the turns
// (indexing, a write without a transaction) still waits there.
//
// A transaction whose whole work is known when it waits (a commit of held
// writes) hands that work over instead of waiting to run it: whoever ends a
// turn runs the queued work next on its own thread, for a short while, so
// the turn does not sit idle while a sleeping waiter is woken and scheduled
// (which takes longer than a small commit).
class TOxWriteTurns {
public:
    // False when the turn did not come within the time.
    bool Acquire(const void* owner, int timeoutMs);
    void Release(const void* owner);
    // Runs the work in the owner's turn, on this thread or on the thread
    // that ends the turn before it; the work's exception comes out here.
    // False, the work not run, when the turn did not come within the time.
    // A Release of the owner inside the work does nothing: the turn ends
    // with the work.
    bool Run(const void* owner, int timeoutMs, const std::function<void()>& work);
    // Whether another session holds the turn or waits for it.
    bool Busy();
    // How many wait.
    size_t Waiting();
    // How long a thread that ends its turn goes on running others' work
    // before it hands the turn to the next waiter and answers its own client.
    static constexpr int HandOnBudgetUs = 5000;

private:
    struct TWaiter {
        const void* Owner = nullptr;
        const std::function<void()>* Work = nullptr;
        // The waiter holds the turn and runs its work itself.
        bool Granted = false;
        // Another thread took the work, and has run it.
        bool Taken = false;
        bool Done = false;
        std::exception_ptr Failure;
        std::condition_variable Wake;
    };
    // With the turn held by the caller: runs queued work while the budget
    // lasts, then grants the turn to the next waiter, if any; returns with
    // the lock let go.
    void HandOn(std::unique_lock<std::mutex>& lock, bool runWork);
    std::mutex FLock;
    const void* FHolder = nullptr;
    // The holder's turn ends with the work it runs.
    bool FInWork = false;
    std::deque<std::shared_ptr<TWaiter>> FWaiting;
};

// The flushes of the repository's log to the disk that commits wait for
// before they are acknowledged. One flush covers every commit written before
// it began, so writers that commit at about the same time share one flush
// instead of each waiting for its own, and none waits with the write lock.
class TOxSharedLogFlush {
public:
    // The flush: true once what was written before it is on the disk.
    explicit TOxSharedLogFlush(std::function<bool()> flush);
    // A commit has been written (not yet flushed); its number for Wait.
    quint64 Written();
    // Returns once a flush begun after that commit was written has
    // succeeded; false when the flush this caller ran failed.
    bool WaitFlushed(quint64 commit);

private:
    std::function<bool()> FFlush;
    std::mutex FLock;
    std::condition_variable FDone;
    quint64 FWritten = 0;
    quint64 FFlushed = 0;
    bool FFlushing = false;
};

// The transport password the server agents use.
QByteArray OxRepositoryServerTransportPassword();

// The operations of the protocol's table; false for one it does not serve.
bool OxQuilmarRSServeTable(TOxQuilmarRSServer& server, TOxQuilmarRSSession& session, TOxQMTLServerCall& call,
    TOxStream& in, IOxCvRepository& agent, TOxCvOp op);
// Whether the table can check a write of this operation without making it
// (for a write held back to its transaction's begin).
bool OxQuilmarRSCanHoldWrite(TOxCvOp op);
// Sends a server callback whose body the write makes and hands its reply
// to the read.
void OxQuilmarRSCallback(TOxQMTLServerCall& call, const QString& peer,
    const std::function<void(TOxCvFieldWriter&)>& write, const std::function<void(TOxCvFieldReader&)>& read);
// Raises access denied (code 11) unless the session's user holds the rights
// on the stored item; an item not stored passes.
void OxQuilmarRSCheckItem(TOxQuilmarRSSession& session, IOxCvRepository& agent, const QString& itemId, quint32 rights);
// The same for an item known to be stored (a read found its record): the
// answer is given only once the check has passed.
void OxQuilmarRSCheckStoredItem(TOxQuilmarRSSession& session, const QString& itemId, quint32 rights);
// Rights around a transaction: a started one begins to gather the items the
// session makes; a commit first refuses (access denied, after rolling back)
// when a non-administrator made an item that nothing holds.
void OxQuilmarRSTransactionStarted(TOxQuilmarRSSession& session);
void OxQuilmarRSBeforeCommit(TOxQuilmarRSSession& session, IOxCvRepository& agent);
void OxQuilmarRSTransactionEnded(TOxQuilmarRSSession& session);
// What the session's user may hear of a change made by another session:
// the change items of what the user may read (an entity that is gone no
// longer hides anything); null when nothing is left.
std::shared_ptr<TOxCvReposChangeDescriptor> OxQuilmarRSHearableChange(
    TOxQuilmarRSSession& session, IOxCvRepository& agent, const std::shared_ptr<TOxCvReposChangeDescriptor>& change);
// The task records the session's user may read, out of an iterator's.
std::shared_ptr<IOxTaskRecordIterator> OxQuilmarRSReadableTasks(
    TOxQuilmarRSSession& session, std::shared_ptr<IOxTaskRecordIterator> tasks);
// Whether the user is in the administrators group (and not disabled).
bool OxQuilmarRSIsAdministrator(TOxQuilmarRSSession& session);
// Gives the root and the system folders that have no owner to the
// administrators group.
void OxQuilmarRSClaimSystemItems(IOxCvRepository& agent, qint32 session);
// Sets what a group is allowed on the root and the system folders (0 takes
// its entry away).
void OxQuilmarRSGrant(IOxCvRepository& agent, qint32 session, const QString& groupId, quint32 rights);

// The repository server: a local repository served to logged-on users, one
// local-agent session per client session. Log-ons are relayed to the
// authentication server by the security package's forwarding; the user's id
// and group memberships come from that server.
class TOxQuilmarRSServer : public TOxQMTLServer {

public:
    static constexpr quint16 DefaultPort = OxRepositoryServerDefaultPort;
    static constexpr char ServiceVersion[] = "1.4";
    // Content above this size is refused before it is received.
    qint64 UploadLimit = qint64(2) * 1024 * 1024 * 1024;
    // A transaction left without a request this long is rolled back, so a
    // client that hangs inside one blocks other writers no longer.
    int TransactionIdleMs = 30000;
    // A transaction's writes are held back to its begin only while another
    // writer is in; this holds them back always (tests meet every write's
    // checks on that path).
    bool AlwaysHoldWrites = false;
    // How long the sessions' access checks trust what the authentication
    // server said of users, groups and memberships before asking again; 0
    // keeps the broker's own (five minutes). While that server cannot be
    // reached a session goes on with what it last heard.
    quint32 AuthCacheLifetimeMs = 0;
    // Puts the repository's log (the database file when there is no log)
    // on the disk; false when it could not. Tests put a stand-in around it.
    std::function<bool()> FlushLog;

    // The repository lives in <dataFolder>/repository; the authentication
    // server answers on authHost:authPort.
    TOxQuilmarRSServer(
        TOxQMTLServerSettings settings, const QString& dataFolder, const QString& authHost, quint16 authPort);
    ~TOxQuilmarRSServer() override;

    TOxCvRepositoryAgentLocal& Agent() { return *FAgent; }
    TOxIndexService& IndexService() { return *FIndexService; }
    // A broker of the authentication server logged on as the relay user.
    std::unique_ptr<IOxQuilmarAPClientBroker> MakeBroker() const;
    // How many sessions wait for their turn to write.
    size_t WritersWaiting() { return FWriteTurns.Waiting(); }
    // Sets what the group of that name (asked of the authentication server)
    // is allowed on the repository's root and system folders.
    void GrantGroup(const QString& groupName, quint32 rights);
    // Moves with every change of the repository that reaches the sessions'
    // change polls, whoever made it.
    quint64 ChangeCount() const { return FChangeCount.load(); }

protected:
    std::shared_ptr<TOxQMTLServerSession> CreateSession(const QString& userName) override;
    void HandleRequest(TOxQMTLServerCall& call) override;
    void SessionEnded(TOxQMTLServerSession& session) override;
    void ConnectionLost(TOxQMTLServerSession& session) override;
    void Sweep() override;

private:
    void Dispatch(TOxQuilmarRSSession& session, qint32 code, TOxStream& in, TOxQMTLServerCall& call);
    // The client session's agent session, opened at its first request, so
    // that an encrypted database can ask the client for its password.
    void OpenAgentSession(TOxQuilmarRSSession& session);
    // The session's access checks in a repositories context of its own.
    void MakeAccess(TOxQuilmarRSSession& session);
    // Closes the session's agent session and access checks, which its next
    // request makes again.
    void ReleaseAgentSession(TOxQuilmarRSSession& session);
    void HandleAgentPassword(qint32 agentSession, bool& continueFlag, QString& password);
    // Indexing starts once the database can be opened: at once for a plain
    // one, after a client has given the password of an encrypted one.
    void StartIndexing();
    void ReadContent(TOxQuilmarRSSession& session, TOxStream& in, TOxQMTLServerCall& call);
    void WriteContent(TOxQuilmarRSSession& session, TOxStream& in, TOxQMTLServerCall& call);
    void QueueChange(const TOxCvReposChangeDescriptor& descriptor, qint32 agentSession);
    QByteArray TakeChanges(TOxQuilmarRSSession& session);
    void RollbackAbandoned(TOxQuilmarRSSession& session, const QString& why);
    // Begins the agent's transaction the client started, in its turn, and
    // runs the writes held back for it; when one fails the transaction is
    // rolled back and the client's next requests fail up to its rollback.
    void BeginPendingTransaction(TOxQuilmarRSSession& session, TOxQMTLServerCall& call);
    // Holds a write of a pending transaction back once its checks pass on
    // the committed data; false when it must run in the transaction now.
    bool HoldWrite(TOxQuilmarRSSession& session, const TOxCvOpInfo& info, TOxStream& in, TOxQMTLServerCall& call);
    void DropHeldWrites(TOxQuilmarRSSession& session);
    // Begins the agent's transaction in the session's turn and runs the
    // held writes again.
    void BeginInTurn(TOxQuilmarRSSession& session, TOxQMTLServerCall& call);
    [[noreturn]] void FailTurnWait(TOxQuilmarRSSession& session);
    // A pending transaction's held writes begun, run and committed in one
    // turn, which the writer ahead may run.
    void CommitHeldWrites(TOxQuilmarRSSession& session, TOxQMTLServerCall& call);
    // The session's checks before a commit, and the commit.
    void CommitInTurn(TOxQuilmarRSSession& session);
    // Once the turn is over: the shared flush that makes the commit durable.
    void AwaitCommitFlush(TOxQuilmarRSSession& session);
    void ReleaseWriteTurn(TOxQuilmarRSSession& session);
    // A client's transaction commits without the engine's flush, then waits
    // for the shared one; outside transactions every commit flushes itself.
    void ShareLogFlush(TOxQuilmarRSSession& session, bool share);

    QString FDataFolder;
    QString FAuthHost;
    quint16 FAuthPort;
    std::shared_ptr<TOxCvRepositoryAgentLocal> FAgent;
    std::unique_ptr<TOxReposInfoSvcs> FInfoSvcs;
    std::unique_ptr<TOxIndexService> FIndexService;
    qint32 FIndexSession = 0;
    std::mutex FIndexLock;
    // The password that opened an encrypted database, for the server's own
    // sessions (indexing), each offered it once.
    std::mutex FPasswordLock;
    QString FDatabasePassword;
    std::set<qint32> FPasswordOffered;
    std::unique_ptr<IOxQuilmarAPClientBroker> FBroker;
    std::mutex FBrokerLock;
    // When an outage of the authentication server was last logged.
    mutable std::atomic<qint64> FOutageLogged { -1 };
    std::mutex FSessionsLock;
    std::atomic<quint64> FChangeCount { 0 };
    QList<std::weak_ptr<TOxQuilmarRSSession>> FSessions;
    TOxWriteTurns FWriteTurns;
    TOxSharedLogFlush FLogFlush;
};
