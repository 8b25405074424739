#include "OxUQuilmarRSServer.h"

#include "OxUCryptService.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvProtocol.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUDebugLog.h"
#include "OxUIndexService.h"
#include "OxUMainWindow.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUSSPI.h"
#include "OxUSSPQuilmarTypes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

TOxQuilmarRSSession::~TOxQuilmarRSSession() = default;

bool TOxWriteTurns::Acquire(const void* owner, int timeoutMs)
{
    std::unique_lock lock(FLock);
    if (!FHolder && FWaiting.empty()) {
        FHolder = owner;
        return true;
    }
    const auto waiter = std::make_shared<TWaiter>();
    waiter->Owner = owner;
    FWaiting.push_back(waiter);
    if (waiter->Wake.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)), [&] { return waiter->Granted; }))
        return true;
    FWaiting.erase(std::find(FWaiting.begin(), FWaiting.end(), waiter));
    return false;
}

bool TOxWriteTurns::Run(const void* owner, int timeoutMs, const std::function<void()>& work)
{
    std::unique_lock lock(FLock);
    if (FHolder || !FWaiting.empty()) {
        const auto waiter = std::make_shared<TWaiter>();
        waiter->Owner = owner;
        waiter->Work = &work;
        FWaiting.push_back(waiter);
        // Not woken when the work is taken: only once it is done.
        if (!waiter->Wake.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                [&] { return waiter->Granted || waiter->Taken; })) {
            FWaiting.erase(std::find(FWaiting.begin(), FWaiting.end(), waiter));
            return false;
        }
        if (waiter->Taken) {
            waiter->Wake.wait(lock, [&] { return waiter->Done; });
            if (waiter->Failure)
                std::rethrow_exception(waiter->Failure);
            return true;
        }
    } else {
        FHolder = owner;
    }
    FInWork = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    FInWork = false;
    HandOn(lock, true);
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

void TOxWriteTurns::HandOn(std::unique_lock<std::mutex>& lock, bool runWork)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(HandOnBudgetUs);
    // Waiters are told with the lock let go, so that a woken one does not
    // wait for it at once; each is kept alive here until told.
    std::shared_ptr<TWaiter> done;
    while (!FWaiting.empty()) {
        std::shared_ptr<TWaiter> next = std::move(FWaiting.front());
        FWaiting.pop_front();
        FHolder = next->Owner;
        if (!runWork || !next->Work || std::chrono::steady_clock::now() >= until) {
            next->Granted = true;
            lock.unlock();
            if (done)
                done->Wake.notify_one();
            next->Wake.notify_one();
            return;
        }
        next->Taken = true;
        FInWork = true;
        lock.unlock();
        if (done)
            done->Wake.notify_one();
        done.reset();
        try {
            (*next->Work)();
        } catch (...) {
            next->Failure = std::current_exception();
        }
        lock.lock();
        FInWork = false;
        next->Done = true;
        done = std::move(next);
    }
    FHolder = nullptr;
    lock.unlock();
    if (done)
        done->Wake.notify_one();
}

bool TOxWriteTurns::Busy()
{
    std::lock_guard lock(FLock);
    return FHolder || !FWaiting.empty();
}

size_t TOxWriteTurns::Waiting()
{
    std::lock_guard lock(FLock);
    return FWaiting.size();
}

void TOxWriteTurns::Release(const void* owner)
{
    std::unique_lock lock(FLock);
    if (FHolder != owner || FInWork)
        return;
    // The next waiter's work is run by its own thread: this one may be
    // anywhere (a dropped connection, the idle sweep).
    HandOn(lock, false);
}

TOxSharedLogFlush::TOxSharedLogFlush(std::function<bool()> flush)
    : FFlush(std::move(flush))
{
}

quint64 TOxSharedLogFlush::Written()
{
    std::lock_guard lock(FLock);
    return ++FWritten;
}

bool TOxSharedLogFlush::WaitFlushed(quint64 commit)
{
    std::unique_lock lock(FLock);
    while (FFlushed < commit) {
        if (FFlushing) {
            FDone.wait(lock);
            continue;
        }
        // This caller flushes for every commit written so far; a failed
        // flush covers none of them, and each waiter tries again itself.
        FFlushing = true;
        const quint64 covered = FWritten;
        lock.unlock();
        bool flushed = false;
        try {
            flushed = FFlush();
        } catch (...) {
        }
        lock.lock();
        FFlushing = false;
        if (flushed)
            FFlushed = std::max(FFlushed, covered);
        FDone.notify_all();
        if (!flushed)
            return false;
    }
    return true;
}

QByteArray OxRepositoryServerTransportPassword()
{
    return TOxBuiltInSecrets::RepositoryServerTransportPassword();
}

TOxQuilmarRSServer::TOxQuilmarRSServer(
    TOxQMTLServerSettings settings, const QString& dataFolder, const QString& authHost, quint16 authPort)
    : TOxQMTLServer([&] {
        settings.LogName = QStringLiteral("QuilmarRS");
        return std::move(settings);
    }())
    , FDataFolder(dataFolder)
    , FAuthHost(authHost)
    , FAuthPort(authPort)
    , FLogFlush([this] { return FlushLog && FlushLog(); })
{
    const QString repository = QDir(dataFolder).filePath(QStringLiteral("repository"));
    FlushLog = [repository] { return OxFlushRepositoryLog(repository); };
    const QString privateFolder = QDir(dataFolder).filePath(QStringLiteral("private"));
    for (const QString& folder : { repository, privateFolder })
        if (!QDir().mkpath(folder)
            || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            throw EOxQuilmarServerError(QStringLiteral("The folder %1 cannot be made.").arg(folder));
    // The access checks make the items they look at.
    RegisterProgramClasses();
    TOxReposInfoSvcs::SetSecurityDescriptorFactory(CreateCvSecurityDescriptor);
    FAgent = std::make_shared<TOxCvRepositoryAgentLocal>();
    FAgent->SetDBDirectory(repository);
    FAgent->SetPrivateDir(privateFolder);
    TOxInfoSvcsTiming timing;
    FInfoSvcs = std::make_unique<TOxReposInfoSvcs>(FAgent, timing);
    FInfoSvcs->SetEnabled(true);
    // Every change reaches the sessions' queues first, then the services
    // that keep the access checks' caches.
    const TOxReposChangeEvent services = FAgent->GetOnChange();
    FAgent->SetOnChange([this, services](IOxCvRepository* agent, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor,
                            qint32 session) {
        QueueChange(*descriptor, session);
        if (services)
            services(agent, std::move(descriptor), session);
    });
    const QString scheme = QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName);
    if (!TOxAuthSchemeRegistry::IsRegistered(scheme))
        TOxAuthSchemeRegistry::Register(scheme, [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
    // Taken from the services, whose handler would hand one client's
    // password to every other client's sessions; for the same reason no
    // session opens with the key another client's password gave.
    FAgent->SetKeepsKey(false);
    FAgent->SetOnPassword([this](IOxCvRepository*, qint32 agentSession, bool& continueFlag, QString& password) {
        HandleAgentPassword(agentSession, continueFlag, password);
    });
    SetQuilmarAPClientBrokerFactory([this] { return MakeBroker(); });
    FBroker = MakeBroker();
    if (!OxSqliteFileIsEncrypted(QDir(repository).filePath(OxRepositoryDatabaseFileName)))
        StartIndexing();
}

TOxQuilmarRSServer::~TOxQuilmarRSServer()
{
    Stop();
    if (FIndexService) {
        FIndexService->Shutdown();
        FIndexService->UnregisterRepository(FAgent->GetReposId());
        FIndexService.reset();
        FAgent->CloseSession(FIndexSession);
    }
    FAgent->SetOnPassword({});
    {
        std::lock_guard lock(FPasswordLock);
        FDatabasePassword.fill(u'\0');
    }
    SetQuilmarAPClientBrokerFactory({});
    FBroker.reset();
    FInfoSvcs.reset();
    FAgent.reset();
}

void TOxQuilmarRSServer::StartIndexing()
{
    std::lock_guard lock(FIndexLock);
    if (FIndexService)
        return;
    // The repository's words are indexed here, for every client's search.
    FIndexSession = FAgent->OpenSession();
    auto service = std::make_unique<TOxIndexService>();
    service->TempFolder = QDir(FDataFolder).filePath(QStringLiteral("private"));
    service->RegisterRepository(FAgent, FIndexSession);
    service->Initialize(FIndexSession);
    service->Start();
    FIndexService = std::move(service);
}

namespace {

// What a request thread knows when the agent asks for the database's
// password: the client to ask and the agent sessions already offered the
// password the client gave before.
struct TOxRSPasswordRequest {
    TOxQuilmarRSSession* Session = nullptr;
    TOxQMTLServerCall* Call = nullptr;
    std::set<qint32> Offered;
    QString Supplied;
    bool Asked = false;
};

thread_local TOxRSPasswordRequest* CurrentPasswordRequest = nullptr;

// Sets the request thread's password source for a scope.
class TOxRSPasswordScope {
public:
    explicit TOxRSPasswordScope(TOxRSPasswordRequest& request)
        : FPrevious(std::exchange(CurrentPasswordRequest, &request))
    {
    }
    ~TOxRSPasswordScope() { CurrentPasswordRequest = FPrevious; }

private:
    TOxRSPasswordRequest* FPrevious;
};

} // namespace

void OxQuilmarRSCallback(TOxQMTLServerCall& call, const QString& peer,
    const std::function<void(TOxCvFieldWriter&)>& write, const std::function<void(TOxCvFieldReader&)>& read)
{
    TOxCvBytesStream out;
    TOxCvFieldWriter writer(out);
    write(writer);
    TOxCvBytesStream in(call.Callback(out.Take()));
    TOxCvFieldReader reader(in, peer);
    qint32 code = 0;
    reader.Field(code);
    if (code != OxCvCallbackReply)
        throw EOxRTLIOException(QStringLiteral("Invalid reply to a server callback."));
    read(reader);
}

void TOxQuilmarRSServer::HandleAgentPassword(qint32 agentSession, bool& continueFlag, QString& password)
{
    TOxRSPasswordRequest* request = CurrentPasswordRequest;
    if (!request) {
        std::lock_guard lock(FPasswordLock);
        continueFlag = !FDatabasePassword.isEmpty() && FPasswordOffered.insert(agentSession).second;
        if (continueFlag)
            password = FDatabasePassword;
        return;
    }
    // What this client gave opens the agent's further sessions (the
    // agent's first open takes two) without asking it again.
    const QString& given = request->Supplied.isEmpty() ? request->Session->DatabasePassword : request->Supplied;
    if (!given.isEmpty() && request->Offered.insert(agentSession).second) {
        password = given;
        continueFlag = true;
        return;
    }
    TOxCvPasswordReply reply;
    OxQuilmarRSCallback(
        *request->Call, request->Session->PeerAddress,
        [](TOxCvFieldWriter& writer) { writer.Field(OxCvCallbackPassword); },
        [&](TOxCvFieldReader& reader) { reply.Fields(reader); });
    request->Asked = true;
    continueFlag = reply.Second && !reply.First.isEmpty();
    if (continueFlag) {
        password = reply.First;
        request->Supplied = reply.First;
    }
    reply.First.fill(u'\0');
}

void TOxQuilmarRSServer::OpenAgentSession(TOxQuilmarRSSession& session)
{
    TOxRSPasswordRequest& request = *CurrentPasswordRequest;
    try {
        session.AgentSession = FAgent->OpenSession();
        // Other users' access checks read through a session of their own,
        // opened now: opening one may write (the system items the
        // repository lacks, their owner), which a transaction the client
        // opens next would block.
        if (!OxQuilmarRSIsAdministrator(session))
            OxQuilmarRSClaimSystemItems(*FAgent, session.Access->GetSessionId());
    } catch (const EOxRepositoryException&) {
        // The client was asked and gave no password that fits.
        if (request.Asked)
            throw EOxRepositoryException(
                QStringLiteral("Access denied to password-protected database."), reAccessDenied);
        throw;
    }
    if (request.Supplied.isEmpty())
        return;
    session.DatabasePassword = request.Supplied;
    {
        std::lock_guard lock(FPasswordLock);
        if (FDatabasePassword.isEmpty())
            FDatabasePassword = request.Supplied;
    }
    StartIndexing();
}

std::unique_ptr<IOxQuilmarAPClientBroker> TOxQuilmarRSServer::MakeBroker() const
{
    auto broker = std::make_unique<TOxQuilmarAPClientBroker>();
    broker->SetAuthServerHostName(FAuthHost);
    broker->SetAuthServerPort(FAuthPort);
    broker->SetUserName(TOxQuilmarUserStore::RelayUserName);
    QByteArray password = TOxSSPQuilmarSecrets::RelayPassword();
    broker->SetPassword(QString::fromUtf8(password));
    OxSSPWipe(password);
    if (AuthCacheLifetimeMs != 0) {
        broker->SetCacheCleanupInterval(qMax<quint32>(1, AuthCacheLifetimeMs / 5));
        broker->SetCacheMaxAge(AuthCacheLifetimeMs);
    }
    // A logged-on user keeps reading and writing through an outage with the
    // groups last known; new log-ons are refused (they need that server).
    broker->SetKeepLastKnown(true);
    broker->OnOutage = [this](const QString& reason) {
        // Once a minute at most, however many sessions notice.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qint64 last = FOutageLogged;
        if ((last >= 0 && now - last < 60000) || !FOutageLogged.compare_exchange_strong(last, now))
            return;
        OxServerLog(QStringLiteral("QuilmarRS: the authentication server of %1:%2 cannot be reached; logged-on "
                                   "users keep the groups last known (%3)")
                        .arg(FAuthHost)
                        .arg(FAuthPort)
                        .arg(reason.simplified()));
    };
    return broker;
}

void TOxQuilmarRSServer::GrantGroup(const QString& groupName, quint32 rights)
{
    TOxSSPQuilmarGroupRec group;
    {
        std::lock_guard lock(FBrokerLock);
        if (!FBroker->GetGroupByName(groupName, group))
            throw EOxQuilmarServerError(QStringLiteral("The authentication server knows no group %1.").arg(groupName));
    }
    // A session of the services, which makes the system items first.
    TOxAllRepositoriesContext context;
    const auto close = qScopeGuard([&] { context.CloseAllSessions(); });
    const qint32 session = context.GetSessionHandle(FInfoSvcs.get());
    OxQuilmarRSClaimSystemItems(*FAgent, session);
    OxQuilmarRSGrant(*FAgent, session, group.GroupId, rights);
}

std::shared_ptr<TOxQMTLServerSession> TOxQuilmarRSServer::CreateSession(const QString& userName)
{
    TOxSSPQuilmarUserPublicRec user;
    bool known = false;
    {
        std::lock_guard lock(FBrokerLock);
        try {
            known = FBroker->GetUserByName(userName, user);
        } catch (const std::exception& error) {
            throw EOxAuthorityUnreachable(QString::fromUtf8(error.what()));
        }
    }
    if (!known)
        throw EOxQuilmarServerError(QStringLiteral("The authentication server does not know %1.").arg(userName));
    auto session = std::make_shared<TOxQuilmarRSSession>();
    session->UserId = user.UserId;
    {
        std::lock_guard lock(FBrokerLock);
        try {
            session->Privileged = !user.Disabled && FBroker->IsGroupMember(OxQuilmarAdministratorsGroupId, user.UserId);
        } catch (const std::exception&) {
            // Held to the limits of everyone else.
        }
    }
    MakeAccess(*session);
    std::lock_guard lock(FSessionsLock);
    FSessions.append(session);
    return session;
}

void TOxQuilmarRSServer::MakeAccess(TOxQuilmarRSSession& session)
{
    session.Context = std::make_unique<TOxAllRepositoriesContext>();
    session.Access = std::make_unique<TOxCvAccessController>(session.Context.get(), FInfoSvcs.get());
    session.Access->SetServerChecks(true);
}

void TOxQuilmarRSServer::ReleaseAgentSession(TOxQuilmarRSSession& session)
{
    // Under the session's request lock, with no transaction left.
    session.Iterators.clear();
    session.RootWays.reset();
    session.Access.reset();
    if (session.Context)
        session.Context->CloseAllSessions();
    session.Context.reset();
    if (session.AgentSession == 0)
        return;
    try {
        FAgent->CloseSession(session.AgentSession);
    } catch (const std::exception&) {
    }
    session.AgentSession = 0;
    // A new agent session flushes its own commits until told otherwise.
    session.SharesLogFlush = false;
}

void TOxQuilmarRSServer::SessionEnded(TOxQMTLServerSession& base)
{
    auto& session = static_cast<TOxQuilmarRSSession&>(base);
    session.Access.reset();
    if (session.Context)
        session.Context->CloseAllSessions();
    session.Context.reset();
    if (session.AgentSession != 0) {
        try {
            FAgent->CloseSession(session.AgentSession);
        } catch (const std::exception&) {
        }
        session.AgentSession = 0;
    }
    ReleaseWriteTurn(session);
    session.TransactionOpen = false;
    session.TransactionPending = false;
    session.TransactionBeginFailed = false;
    DropHeldWrites(session);
    session.DatabasePassword.fill(u'\0');
    std::lock_guard lock(FSessionsLock);
    FSessions.removeIf([&](const std::weak_ptr<TOxQuilmarRSSession>& entry) {
        const auto held = entry.lock();
        return !held || held.get() == &session;
    });
}

void TOxQuilmarRSServer::RollbackAbandoned(TOxQuilmarRSSession& session, const QString& why)
{
    // Under the session's request lock.
    if (session.TransactionPending || session.TransactionBeginFailed) {
        // Nothing began in the agent.
        const bool held = !session.HeldWrites.empty();
        session.TransactionPending = false;
        session.TransactionBeginFailed = false;
        DropHeldWrites(session);
        OxQuilmarRSTransactionEnded(session);
        if (held)
            OxServerLog(QStringLiteral("QuilmarRS: the transaction of %1 from %2 dropped: %3")
                            .arg(session.UserName, session.PeerAddress, why));
        return;
    }
    if (!session.TransactionOpen || session.AgentSession == 0)
        return;
    session.TransactionOpen = false;
    OxQuilmarRSTransactionEnded(session);
    try {
        FAgent->RollbackTransaction(session.AgentSession);
    } catch (const std::exception&) {
        // None was open after all.
    }
    ReleaseWriteTurn(session);
    OxServerLog(QStringLiteral("QuilmarRS: the transaction of %1 from %2 rolled back: %3")
                    .arg(session.UserName, session.PeerAddress, why));
}

void TOxQuilmarRSServer::ReleaseWriteTurn(TOxQuilmarRSSession& session)
{
    if (std::exchange(session.HoldsWriteTurn, false))
        FWriteTurns.Release(&session);
}

void TOxQuilmarRSServer::ShareLogFlush(TOxQuilmarRSSession& session, bool share)
{
    if (session.SharesLogFlush == share || session.AgentSession == 0)
        return;
    TOxDBDatabase& database = FAgent->GetSessionDatabase(session.AgentSession, 0);
    // The engine takes the change only between transactions.
    if (database.InTransaction())
        return;
    database.Connection().Exec(
        share ? QStringLiteral("PRAGMA synchronous = NORMAL") : QStringLiteral("PRAGMA synchronous = FULL"));
    session.SharesLogFlush = share;
}

void TOxQuilmarRSServer::DropHeldWrites(TOxQuilmarRSSession& session)
{
    session.HeldWrites.clear();
    session.HeldBytes = 0;
}

bool TOxQuilmarRSServer::HoldWrite(
    TOxQuilmarRSSession& session, const TOxCvOpInfo& info, TOxStream& in, TOxQMTLServerCall& call)
{
    // Past these a transaction runs as it goes, holding the lock.
    constexpr size_t MaxHeldWrites = 256;
    constexpr qint64 MaxHeldBytes = 4 * 1024 * 1024;
    // Unless another writer is in, the transaction begins now at no cost:
    // the checks would run twice for nothing.
    if (session.TransactionBeginFailed || !OxQuilmarRSCanHoldWrite(info.Op) || !(AlwaysHoldWrites || FWriteTurns.Busy())
        || session.HeldWrites.size() >= MaxHeldWrites || session.HeldBytes + call.Body().size() > MaxHeldBytes)
        return false;
    const qint64 start = in.GetPosition();
    session.CheckingOnly = true;
    try {
        OxQuilmarRSServeTable(*this, session, call, in, *FAgent, info.Op);
    } catch (const EOxRTLIOException&) {
        session.CheckingOnly = false;
        throw;
    } catch (...) {
        // Refused, or not to be held: run in the transaction, where its
        // checks decide on the transaction's own data.
        session.CheckingOnly = false;
        call.Answer.clear();
        in.SetPosition(start);
        return false;
    }
    session.CheckingOnly = false;
    session.HeldWrites.push_back(call.Body());
    session.HeldBytes += call.Body().size();
    return true;
}

void TOxQuilmarRSServer::BeginPendingTransaction(TOxQuilmarRSSession& session, TOxQMTLServerCall& call)
{
    if (session.TransactionBeginFailed)
        throw EOxRepositoryException(
            QStringLiteral("The transaction could not be started; roll it back before writing again."), reSystemError);
    session.TransactionPending = false;
    try {
        ShareLogFlush(session, true);
    } catch (const std::exception&) {
        // The commit flushes by itself.
    }
    // As long as the engine would wait for the lock itself.
    if (!FWriteTurns.Acquire(&session, TOxSqliteDatabase::DefaultBusyTimeout))
        FailTurnWait(session);
    session.HoldsWriteTurn = true;
    BeginInTurn(session, call);
}

void TOxQuilmarRSServer::FailTurnWait(TOxQuilmarRSSession& session)
{
    DropHeldWrites(session);
    session.TransactionBeginFailed = true;
    throw EOxRepositoryException(
        QStringLiteral("The repository is in use by other sessions; the transaction could not be started."),
        reSystemError);
}

void TOxQuilmarRSServer::BeginInTurn(TOxQuilmarRSSession& session, TOxQMTLServerCall& call)
{
    try {
        FAgent->StartTransaction(session.AgentSession);
        session.TransactionOpen = true;
    } catch (...) {
        ReleaseWriteTurn(session);
        DropHeldWrites(session);
        session.TransactionBeginFailed = true;
        throw;
    }
    // Each held write runs again whole, its checks now on the transaction's
    // data: what held on the committed data may no longer hold.
    session.ItemsMadeInTransaction.clear();
    session.ItemsToGoInTransaction.clear();
    if (session.HeldWrites.empty())
        return;
    std::vector<QByteArray> held;
    held.swap(session.HeldWrites);
    session.HeldBytes = 0;
    const QByteArray answer = call.Answer;
    try {
        for (const QByteArray& body : held) {
            TOxCvBytesStream in(body);
            qint32 code = 0;
            TOxCvFieldReader(in, session.PeerAddress).Field(code);
            OxQuilmarRSServeTable(*this, session, call, in, *FAgent, OxCvOpByCode(code)->Op);
        }
    } catch (const EOxRTLIOException&) {
        throw;
    } catch (...) {
        // The client was told these writes were taken: none of its
        // transaction may be stored now.
        session.TransactionOpen = false;
        try {
            FAgent->RollbackTransaction(session.AgentSession);
        } catch (const std::exception&) {
        }
        ReleaseWriteTurn(session);
        session.TransactionBeginFailed = true;
        OxQuilmarRSTransactionEnded(session);
        throw;
    }
    call.Answer = answer;
}

void TOxQuilmarRSServer::CommitHeldWrites(TOxQuilmarRSSession& session, TOxQMTLServerCall& call)
{
    session.TransactionPending = false;
    try {
        ShareLogFlush(session, true);
    } catch (const std::exception&) {
        // The commit flushes by itself.
    }
    // Its whole work known, the transaction may be run by the writer ahead
    // of it, which asks the client nothing: this thread waits meanwhile
    // and none other touches the session.
    TOxRSPasswordRequest* const request = CurrentPasswordRequest;
    const std::function<void()> work = [&] {
        const TOxRSPasswordScope scope(*request);
        session.HoldsWriteTurn = true;
        const auto leave = qScopeGuard([&] { session.HoldsWriteTurn = false; });
        BeginInTurn(session, call);
        CommitInTurn(session);
    };
    const QByteArray answer = call.Answer;
    if (!FWriteTurns.Run(&session, TOxSqliteDatabase::DefaultBusyTimeout, work))
        FailTurnWait(session);
    call.Answer = answer;
}

void TOxQuilmarRSServer::CommitInTurn(TOxQuilmarRSSession& session)
{
    try {
        OxQuilmarRSBeforeCommit(session, *FAgent);
    } catch (...) {
        // Refused, and rolled back.
        session.TransactionOpen = false;
        throw;
    }
    FAgent->CommitTransaction(session.AgentSession);
    OxQuilmarRSTransactionEnded(session);
    session.TransactionOpen = false;
    if (session.SharesLogFlush)
        session.CommitWritten = FLogFlush.Written();
}

void TOxQuilmarRSServer::AwaitCommitFlush(TOxQuilmarRSSession& session)
{
    if (!session.SharesLogFlush)
        return;
    // Written, not yet on the disk: the next writer goes on while this one
    // waits for a flush, which others may share.
    ReleaseWriteTurn(session);
    try {
        ShareLogFlush(session, false);
    } catch (const std::exception&) {
        // Put back before the session's next request.
    }
    if (!FLogFlush.WaitFlushed(std::exchange(session.CommitWritten, 0))) {
        OxServerLog(QStringLiteral("QuilmarRS: a commit of %1 from %2 could not be flushed to the disk")
                        .arg(session.UserName, session.PeerAddress));
        throw EOxRepositoryException(
            QStringLiteral("The transaction was written but could not be flushed to the disk."), reSystemError);
    }
}

void TOxQuilmarRSServer::ConnectionLost(TOxQMTLServerSession& base)
{
    auto& session = static_cast<TOxQuilmarRSSession&>(base);
    RollbackAbandoned(session, QStringLiteral("its connection closed"));
    // What the session holds in the agent and at the authentication server
    // (a database connection, files, a connection of its own there) is made
    // again at its next request: a client that went leaves only the
    // session's id behind until it expires.
    if (!session.TransactionOpen && !session.TransactionPending && session.HeldWrites.empty() && !session.HoldsWriteTurn
        && session.CommitWritten == 0)
        ReleaseAgentSession(session);
}

void TOxQuilmarRSServer::Sweep()
{
    const quint32 now = Now();
    for (const auto& base : Sessions()) {
        auto& session = static_cast<TOxQuilmarRSSession&>(*base);
        // A session serving a request is not idle.
        std::unique_lock requestLock(session.RequestLock, std::try_to_lock);
        if (requestLock.owns_lock() && (session.TransactionOpen || !session.HeldWrites.empty())
            && session.IdleFor(now) >= quint32(qMax(0, TransactionIdleMs)))
            RollbackAbandoned(session, QStringLiteral("idle too long"));
    }
}

void TOxQuilmarRSServer::QueueChange(const TOxCvReposChangeDescriptor& descriptor, qint32 agentSession)
{
    TOxQueuedChange change;
    change.Change = std::make_shared<TOxCvReposChangeDescriptor>(descriptor.ChangeKind);
    for (int i = 0; i < descriptor.Items.GetCount(); ++i) {
        const TOxChangeItem& item = *descriptor.Items.GetItem(i);
        change.Change->AddItem(item.EntityKind, item.EntityId, item.TypeCode, item.ChangeKind, item.FromId, item.ToId,
            item.Nature, item.Flag);
    }
    change.Session = agentSession;
    ++FChangeCount;
    std::lock_guard lock(FSessionsLock);
    for (const auto& entry : FSessions) {
        if (const auto session = entry.lock()) {
            std::lock_guard changesLock(session->ChangesLock);
            session->Changes.push_back(change);
        }
    }
}

QByteArray TOxQuilmarRSServer::TakeChanges(TOxQuilmarRSSession& session)
{
    std::deque<TOxQueuedChange> changes;
    {
        std::lock_guard lock(session.ChangesLock);
        changes.swap(session.Changes);
    }
    // Another session's change reaches the user only as far as the user may
    // read what it touched.
    QList<std::pair<std::shared_ptr<TOxCvReposChangeDescriptor>, bool>> heard;
    for (const TOxQueuedChange& change : changes) {
        const bool own = change.Session == session.AgentSession;
        if (auto kept = own ? change.Change : OxQuilmarRSHearableChange(session, *FAgent, change.Change))
            heard.append({ std::move(kept), own });
    }
    TOxCvBytesStream out;
    TOxCvFieldWriter writer(out);
    writer.Field(OxCvResultOk);
    writer.Field(qint32(heard.size()));
    for (const auto& [change, own] : heard)
        OxCvWriteChange(writer, *change, own);
    return out.Take();
}

void TOxQuilmarRSServer::HandleRequest(TOxQMTLServerCall& call)
{
    auto& session = static_cast<TOxQuilmarRSSession&>(call.Session());
    // Read where it lies: the body is shared, not copied.
    TOxCvBytesStream in(call.Body());
    qint32 code = 0;
    TOxRSPasswordRequest passwordRequest;
    passwordRequest.Session = &session;
    passwordRequest.Call = &call;
    const TOxRSPasswordScope passwordScope(passwordRequest);
    try {
        TOxCvFieldReader reader(in, session.PeerAddress);
        reader.Field(code);
        if (!session.Access)
            MakeAccess(session);
        if (session.AgentSession == 0)
            OpenAgentSession(session);
        // A write outside a transaction waits for the engine's own flush.
        ShareLogFlush(session, false);
        Dispatch(session, code, in, call);
    } catch (const EOxRTLIOException&) {
        throw;
    } catch (const EOxCvException& error) {
        if (call.AnswerSent())
            throw;
        call.Answer = OxQMTLIntField(OxCvErrorToServerResult(error.ErrorCode()));
    } catch (const std::exception& error) {
        if (call.AnswerSent())
            throw;
        DebugLog(QStringLiteral("QuilmarRS: request %1 failed: %2").arg(code).arg(QString::fromUtf8(error.what())), 2);
        call.Answer = OxQMTLIntField(OxCvResultSystemError);
    }
}

namespace {

template <TOxCvOp Op> QByteArray AnswerOf(typename TOxCvShape<Op>::Answer answer)
{
    TOxCvBytesStream out;
    OxCvWriteAnswer<Op>(out, OxCvResultOk, answer);
    return out.Take();
}

template <TOxCvOp Op> typename TOxCvShape<Op>::Request RequestOf(TOxStream& in, const QString& peer)
{
    typename TOxCvShape<Op>::Request request {};
    OxCvReadRequest<Op>(in, peer, request);
    return request;
}

} // namespace

void TOxQuilmarRSServer::Dispatch(TOxQuilmarRSSession& session, qint32 code, TOxStream& in, TOxQMTLServerCall& call)
{
    IOxCvRepository& agent = *FAgent;
    const qint32 s = session.AgentSession;
    const QString& peer = session.PeerAddress;
    const TOxCvOpInfo* info = OxCvOpByCode(code);
    const bool ending = info
        && (info->Op == TOxCvOp::StartTransaction || info->Op == TOxCvOp::CommitTransaction
            || info->Op == TOxCvOp::RollbackTransaction);
    // What touches no data leaves a started transaction waiting.
    const bool dataless = code == OxCvReqServiceInfo || code == OxCvReqUserId || code == OxCvReqAuthServerInfo
        || code == OxCvReqPollChanges;
    if ((session.TransactionPending || session.TransactionBeginFailed) && !ending && !dataless) {
        if (info && HoldWrite(session, *info, in, call))
            return;
        BeginPendingTransaction(session, call);
    }
    switch (code) {
    case OxCvReqServiceInfo: {
        TOxCvShape<TOxCvOp::ServiceInfo>::Answer answer;
        answer.Rec.RepositoryId = agent.GetRepositoryId(s);
        answer.Rec.ServiceVersion = QString::fromLatin1(ServiceVersion);
        answer.Rec.ReposVersion = agent.GetReposVersion();
        call.Answer = AnswerOf<TOxCvOp::ServiceInfo>(answer);
        return;
    }
    case OxCvReqUserId:
        call.Answer = AnswerOf<TOxCvOp::UserId>({ session.UserId });
        return;
    case OxCvReqAuthServerInfo:
        call.Answer = AnswerOf<TOxCvOp::AuthServerInfo>({ FAuthHost, qint32(FAuthPort) });
        return;
    case OxCvReqPollChanges:
        RequestOf<TOxCvOp::PollChanges>(in, peer);
        call.Answer = TakeChanges(session);
        return;
    case OxCvReqReadContent:
        ReadContent(session, in, call);
        return;
    case OxCvReqWriteContent:
        WriteContent(session, in, call);
        return;
    case OxCvReqTaskIterInit: {
        const auto request = RequestOf<TOxCvOp::CreateTaskIterator>(in, peer);
        const std::shared_ptr<IOxTaskRecordIterator> iterator = OxQuilmarRSReadableTasks(session,
            agent.CreateTaskIterator(s, request.SortOrder, request.Descending,
                OxRecordFilterFromText(request.FilterText, request.FilterOptions)));
        // A client that never frees its iterations holds no more than these.
        if (session.Iterators.size() >= TOxQuilmarRSSession::MaxIterators)
            session.Iterators.erase(session.Iterators.begin());
        session.Iterators[++session.LastIteratorId] = iterator;
        call.Answer = AnswerOf<TOxCvOp::CreateTaskIterator>({ session.LastIteratorId });
        return;
    }
    case OxCvReqTaskIterFree:
        session.Iterators.erase(RequestOf<TOxCvOp::TaskIterFree>(in, peer).Value);
        call.Answer = AnswerOf<TOxCvOp::TaskIterFree>({});
        return;
    case OxCvReqTaskIterFirst:
    case OxCvReqTaskIterNext: {
        const bool first = code == OxCvReqTaskIterFirst;
        const auto request = first ? TOxCvTaskIterNextRequest { RequestOf<TOxCvOp::TaskIterFirst>(in, peer).Value, 0 }
                                   : RequestOf<TOxCvOp::TaskIterNext>(in, peer);
        const auto found = session.Iterators.find(request.First);
        if (found == session.Iterators.end())
            throw EOxRepositoryException(QStringLiteral("Invalid iterator."), reInvalidParameter);
        if (first) {
            found->second->Start();
            call.Answer = AnswerOf<TOxCvOp::TaskIterFirst>({});
            return;
        }
        TOxCvTaskIterNextAnswer answer;
        answer.Count = found->second->NextBatch(qBound(0, request.Second, 1000), &answer.Tasks);
        answer.Count = qint32(answer.Tasks.size());
        call.Answer = AnswerOf<TOxCvOp::TaskIterNext>(answer);
        return;
    }
    default:
        break;
    }
    if (!info)
        throw EOxRepositoryException(QStringLiteral("Unknown request %1.").arg(code), reInvalidParameter);
    switch (info->Op) {
    case TOxCvOp::StartTransaction: {
        // Begun in the agent at the transaction's first request, in the
        // session's turn: serialised at that point, which no client can
        // tell from the start, while the lock is held one round trip less.
        const bool started = !session.TransactionOpen && !session.TransactionPending;
        session.TransactionPending = session.TransactionPending || started;
        call.Answer = AnswerOf<TOxCvOp::StartTransaction>({ started });
        OxQuilmarRSTransactionStarted(session);
        return;
    }
    case TOxCvOp::CommitTransaction: {
        if (std::exchange(session.TransactionBeginFailed, false)) {
            OxQuilmarRSTransactionEnded(session);
            throw EOxRepositoryException(
                QStringLiteral("The transaction could not be started; nothing written in it was stored."),
                reSystemError);
        }
        if (session.TransactionPending && !session.HeldWrites.empty()) {
            try {
                CommitHeldWrites(session, call);
            } catch (...) {
                // Nothing of it was stored, and it is over.
                session.TransactionBeginFailed = false;
                session.TransactionPending = false;
                OxQuilmarRSTransactionEnded(session);
                throw;
            }
        } else if (std::exchange(session.TransactionPending, false)) {
            OxQuilmarRSTransactionEnded(session);
            call.Answer = AnswerOf<TOxCvOp::CommitTransaction>({});
            return;
        } else {
            // The turn goes on whatever the commit does: it orders the
            // writers, the engine's lock keeps them apart.
            const auto release = qScopeGuard([&] { ReleaseWriteTurn(session); });
            CommitInTurn(session);
        }
        AwaitCommitFlush(session);
        call.Answer = AnswerOf<TOxCvOp::CommitTransaction>({});
        return;
    }
    case TOxCvOp::RollbackTransaction: {
        OxQuilmarRSTransactionEnded(session);
        DropHeldWrites(session);
        if (std::exchange(session.TransactionPending, false) | std::exchange(session.TransactionBeginFailed, false)) {
            call.Answer = AnswerOf<TOxCvOp::RollbackTransaction>({});
            return;
        }
        const auto release = qScopeGuard([&] { ReleaseWriteTurn(session); });
        session.TransactionOpen = false;
        agent.RollbackTransaction(s);
        call.Answer = AnswerOf<TOxCvOp::RollbackTransaction>({});
        return;
    }
    case TOxCvOp::RefreshDatasets:
        agent.RefreshDatasets(s);
        call.Answer = AnswerOf<TOxCvOp::RefreshDatasets>({});
        return;
    case TOxCvOp::SessionCtl: {
        const auto request = RequestOf<TOxCvOp::SessionCtl>(in, peer);
        TOxCvSessionCtlAnswer answer;
        answer.WantOutput = request.WantOutput;
        QByteArray output(qBound(0, request.BufSize, 65536), '\0');
        qint32 size = qint32(output.size());
        answer.Result = quint8(agent.SessionCtl(s, request.Option, request.InData.constData(),
            qint32(request.InData.size()), request.WantOutput ? output.data() : nullptr, size));
        answer.Size = size;
        answer.Output = output.left(qBound(0, size, qint32(output.size())));
        call.Answer = AnswerOf<TOxCvOp::SessionCtl>(answer);
        return;
    }
    case TOxCvOp::PostIndexServiceReq: {
        const auto request = RequestOf<TOxCvOp::PostIndexServiceReq>(in, peer);
        OxQuilmarRSCheckItem(session, agent, request.EntityId, OxAccessWrite);
        agent.PostIndexServiceReq(
            s, request.ReqType, request.EntityId, request.EntityType, request.EntitySubtype, request.TextContent);
        call.Answer = AnswerOf<TOxCvOp::PostIndexServiceReq>({});
        return;
    }
    case TOxCvOp::GetNumPendingIndexServiceReqs:
        call.Answer = AnswerOf<TOxCvOp::GetNumPendingIndexServiceReqs>({ agent.GetNumPendingIndexServiceReqs(s) });
        return;
    default:
        if (!OxQuilmarRSServeTable(*this, session, call, in, agent, info->Op))
            throw EOxRepositoryException(QStringLiteral("Unknown request %1.").arg(code), reInvalidParameter);
    }
}

void TOxQuilmarRSServer::ReadContent(TOxQuilmarRSSession& session, TOxStream& in, TOxQMTLServerCall& call)
{
    const QString id = RequestOf<TOxCvOp::OpenContentReadStream>(in, session.PeerAddress).Value;
    OxQuilmarRSCheckItem(session, *FAgent, id, OxAccessRead);
    std::unique_ptr<TOxStream> stream = FAgent->OpenContentReadStream(session.AgentSession, id);
    const qint64 size = stream->GetSize();
    const bool encrypted = call.Handler().GetLastReceivedEncrypted();
    // An encrypted payload is staged whole beside the repository, never in
    // a shared temporary folder.
    call.Handler().SetPayloadFolder(QDir(FDataFolder).filePath(QStringLiteral("private")));
    call.Answer = AnswerOf<TOxCvOp::OpenContentReadStream>({ size, encrypted });
    call.SendAnswerNow();
    stream->SetPosition(0);
    const bool sent = encrypted ? call.Handler().SendEncryptedPayload(*stream) : call.Handler().SendPayload(*stream);
    FAgent->ReleaseContentStream(session.AgentSession, std::move(stream));
    if (!sent)
        throw EOxRTLIOException(QStringLiteral("Error sending content."));
}

namespace {

// The bytes an encrypted payload of this many plain bytes takes: the salt
// and the cipher's blocks, the padding always adding 1 to 8 bytes.
qint64 EncryptedPayloadLength(qint64 size)
{
    return TOxQMTLIOHandlerAbstract::SaltSize + (size / 8 + 1) * 8;
}

qint64 FreeSpace(const QString& folder)
{
    struct statvfs info { };
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

// Whether each folder's file system has room for what goes there (folders
// on one file system share it).
bool HasRoom(const QList<std::pair<QString, qint64>>& needs)
{
    std::map<dev_t, std::pair<QString, qint64>> byDevice;
    for (const auto& [folder, bytes] : needs) {
        struct stat info { };
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
            continue;
        auto& entry = byDevice[info.st_dev];
        entry.first = folder;
        entry.second += bytes;
    }
    for (const auto& [device, need] : byDevice) {
        const qint64 free = FreeSpace(need.first);
        if (free >= 0 && free < need.second + 1024 * 1024)
            return false;
    }
    return true;
}

// A stream that takes at most a number of bytes and counts them.
class TOxLimitedStream : public TOxStream {
public:
    TOxLimitedStream(TOxStream& target, qint64 limit)
        : FTarget(target)
        , FLimit(limit)
    {
    }
    qint64 Read(void*, qint64) override { return 0; }
    qint64 Write(const void* buffer, qint64 count) override
    {
        if (FWritten + count > FLimit)
            return 0;
        FTarget.WriteBuffer(buffer, count);
        FWritten += count;
        return count;
    }
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override
    {
        return origin == soCurrent && offset == 0 ? FWritten : FTarget.Seek(offset, origin);
    }
    qint64 Written() const { return FWritten; }

private:
    TOxStream& FTarget;
    qint64 FLimit;
    qint64 FWritten = 0;
};

} // namespace

void TOxQuilmarRSServer::WriteContent(TOxQuilmarRSSession& session, TOxStream& in, TOxQMTLServerCall& call)
{
    const auto request = RequestOf<TOxCvOp::CloseContentWriteStream>(in, session.PeerAddress);
    OxQuilmarRSCheckItem(session, *FAgent, request.Id, OxAccessWrite);
    if (request.Size < 0 || request.Size > UploadLimit)
        throw EOxRepositoryException(
            QStringLiteral("The content is larger than the server takes."), reInvalidParameter);
    // The content lies once in the agent's staging file and once in the
    // database until the commit; encrypted, it is first received whole into
    // the private folder.
    const QString staging = QDir(FDataFolder).filePath(QStringLiteral("private"));
    QList<std::pair<QString, qint64>> needs { { QDir(FDataFolder).filePath(QStringLiteral("repository")),
        2 * request.Size } };
    if (request.Encrypted)
        needs.append({ staging, EncryptedPayloadLength(request.Size) });
    if (!HasRoom(needs))
        throw EOxRepositoryException(QStringLiteral("There is no room for the content."), reSystemError);
    call.Handler().SetPayloadFolder(staging);
    std::unique_ptr<TOxStream> stream = FAgent->OpenContentWriteStream(session.AgentSession, request.Id);
    call.Answer = OxQMTLIntField(OxCvResultOk);
    call.SendAnswerNow();
    TOxQMTLIOHandlerServer& handler = call.Handler();
    TOxLimitedStream limited(*stream, request.Size);
    bool received;
    if (request.Encrypted) {
        // The announced length must be the one Size gives before anything
        // is received or written.
        qint64 length = -1;
        received = handler.SocketIO().WaitForData(handler.GetReadTimeout())
            && handler.SocketIO().PeekExact(&length, sizeof length) && length == EncryptedPayloadLength(request.Size)
            && handler.ReceiveEncryptedPayload(limited);
    } else {
        received = handler.ReceivePayload(limited, request.Size);
    }
    qint32 result = OxCvResultOk;
    if (!received || limited.Written() != request.Size) {
        // The content is dropped, not written; the connection's bytes are
        // no longer in step.
        stream.reset();
        call.Answer = OxQMTLIntField(OxCvResultInvalidParameter);
        call.SendAnswerNow();
        throw EOxRTLIOException(QStringLiteral("Content does not fit its size."));
    }
    try {
        FAgent->CloseContentWriteStream(session.AgentSession, std::move(stream));
    } catch (const EOxCvException& error) {
        result = OxCvErrorToServerResult(error.ErrorCode());
    }
    call.Answer = OxQMTLIntField(result);
    call.SendAnswerNow();
}
