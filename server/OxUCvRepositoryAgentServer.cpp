/*
 * Carries out repository operations on a remote server: an operation becomes a request stream,
 * travels over its session's own transport, and the answer is read back into the caller's record.
 * OpenSession hands out the handle that the other session methods take; most of these fill a
 * request and go through Call, which finds the session, lets Perform exchange the packets and
 * turns a refusal into an exception. Settings, handlers, the session map and the last failed open
 * are shared between sessions, under four separate locks. A timer only marks sessions as due;
 * fetches, commits and rollbacks do the polling for changes. Relationships read ahead wait in
 * their session until they are asked for or may have changed.
 */
#include "OxUCvRepositoryAgentServer.h"

#include "OxUAppFolders.h"
#include "OxUCryptService.h"
#include "OxUDebugLog.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <optional>

// ---- The process's transport log ----

namespace {

// Guards the counter below and the weak pointer inside AcquireTransportLog, so that two agents
// starting together do not each make a log.
std::mutex gLogUsersLock;
// Counts living agents, not holders of the log: it goes up even when no log could be made, so that
// acquire and release stay paired.
int gLogUsers = 0;

// The first agent makes the log (when its folder exists); the last one to go
// takes it out of the transport. Writers hold their own reference while they
// write, so no agent's end pulls the file from under another thread.
std::shared_ptr<TOxLogFile> AcquireTransportLog()
{
    // Held through the creation as well, so a second agent waits and then finds the finished log
    // instead of making another.
    std::lock_guard lock(gLogUsersLock);
    // Weak, so that this static does not keep the file open after the agents, the transport and
    // any writer have let go of it.
    static std::weak_ptr<TOxLogFile> current;
    std::shared_ptr<TOxLogFile> log = current.lock();
    // With a count of 0 a new log is made even if a slow writer still keeps the old one alive,
    // because the transport no longer has that one. For a later agent the count is above 0 and the
    // log found is shared. If none was found, creation is tried again.
    if (gLogUsers++ == 0 || !log) {
        log = CreateQMTLTransportLog();
        // Without a log the transport is left as it is; the next agent to start tries again.
        if (log)
            SetQMTLTransportLog(log);
        // Stored also when null, in which case the next lock() gives null and leads back to the
        // creation.
        current = log;
    }
    return log;
}

// Must be called exactly once for each AcquireTransportLog, or the transport keeps its log too
// long or loses it while agents still run.
void ReleaseTransportLog()
{
    std::lock_guard lock(gLogUsersLock);
    // With two agents the count goes from 2 to 1 and nothing happens; from 1 to 0 the transport
    // gives up its reference.
    if (--gLogUsers == 0)
        SetQMTLTransportLog(nullptr);
}

QString ContentFolder()
{
    QString folder;
    // When the application's own temporary folder cannot be had, the general one is used, so
    // downloads and uploads still have a place to go.
    if (!GetAppFolder(afkTemp, folder, true))
        folder = GetTmpDir();
    return folder;
}

// A content file that lives exactly as long as its stream: each download and
// each upload owns its own, so none is left behind or taken by another.
class TOxContentFileStream : public TOxFileStream {
public:
    // The file is opened for reading and writing because the same stream is first filled, then
    // rewound and read.
    explicit TOxContentFileStream(const QString& fileName)
        : TOxFileStream(fileName, fmOpenReadWrite)
        , FPath(fileName)
    {
    }
    ~TOxContentFileStream() override { QFile::remove(FPath); }

private:
    // Kept beside the stream because the destructor needs the name to remove the file.
    QString FPath;
};

// An upload in progress. It collects the content locally and remembers where it belongs;
// CloseContentWriteStream recognises it by this type, checks the owner and only then sends it.
class TOxContentUploadStream : public TOxContentFileStream {
public:
    TOxContentUploadStream(const QString& fileName, const QString& itemId, const void* agent, qint32 session)
        : TOxContentFileStream(fileName)
        , ItemId(itemId)
        , Agent(agent)
        , Session(session)
    {
    }
    // The item that the content is for. The server hears of it when the stream is closed, not when
    // it is opened.
    const QString ItemId;
    // Closed only by the agent session that opened it.
    const void* const Agent;
    // The handle is compared together with the agent, because another agent may have given out the
    // same number.
    const qint32 Session;
};

// Used for downloads. Ownership of the file passes to the returned stream, which removes it when
// destroyed.
std::unique_ptr<TOxContentFileStream> NewContentFile()
{
    const QString path = CreateTempFileName(ContentFolder(), QStringLiteral("IOContent"));
    try {
        return std::make_unique<TOxContentFileStream>(path);
    } catch (...) {
        // If the constructor throws, the stream's destructor does not run, so the file name just
        // taken has to be cleared away here.
        QFile::remove(path);
        throw;
    }
}

} // namespace

// ---- Sessions ----

TOxCvRASSessionInfo::TOxCvRASSessionInfo(qint32 handle, TOxCvRepositoryAgentServer* agent)
    : Handle(handle)
    , Agent(agent)
    , Transport(std::make_unique<TOxQMTLIOHandlerClient>())
{
}

TOxCvRASSessionInfo::~TOxCvRASSessionInfo() = default;

// ---- The task iterator ----

namespace {

// The client's end of a task iterator that lives on the server. It holds just the session handle
// and the server's iterator id, sends each step through the agent, and frees the server's side
// when it is destroyed. The weak pointer means that a forgotten iterator does not keep the agent
// alive.
class TOxServerReposTaskRecordIterator : public IOxTaskRecordIterator {
public:
    TOxServerReposTaskRecordIterator(
        std::weak_ptr<TOxCvRepositoryAgentServer> agent, qint32 sessionHandle, qint32 iteratorId)
        : FAgent(std::move(agent))
        , FSessionHandle(sessionHandle)
        , FIteratorId(iteratorId)
    {
    }

    // A destructor cannot raise: a refused release is logged.
    ~TOxServerReposTaskRecordIterator() override
    {
        // Locked for the whole release, so the agent cannot be destroyed while the request is
        // running.
        const auto agent = FAgent.lock();
        if (!agent)
            return;
        try {
            // Needs the session to be open still: after CloseSession the handle is unknown,
            // FindSession raises, and the error ends up in the log.
            agent->TaskIteratorFree(FSessionHandle, FIteratorId);
        } catch (const std::exception& error) {
            DebugLog(QString::fromUtf8(error.what()), 1);
        }
    }

    // Sets the server's position to the first task; NextBatch continues from wherever the server's
    // iterator stands.
    void Start() override { Agent().TaskIteratorFirst(FSessionHandle, FIteratorId); }

    // Returns the server's count for this step. A null list is allowed and asks for the count
    // without the records.
    qint32 NextBatch(qint32 maxCount, QList<TOxCvTaskRec>* list) override
    {
        return Agent().TaskIteratorNext(FSessionHandle, FIteratorId, maxCount, list);
    }

private:
    TOxCvRepositoryAgentServer& Agent()
    {
        // Once the agent is gone, the caller gets the same error as for an unknown session handle,
        // so both cases can be handled in one place.
        const auto agent = FAgent.lock();
        if (!agent)
            throw EOxRepositoryException(
                QString::fromLatin1(OxCvAgentPrefix) + QStringLiteral("Invalid handle."), reInvalidSessionHandle);
        return *agent;
    }

    std::weak_ptr<TOxCvRepositoryAgentServer> FAgent;
    qint32 FSessionHandle;
    qint32 FIteratorId;
};

} // namespace

// ---- The agent ----

TOxCvRepositoryAgentServer::TOxCvRepositoryAgentServer()
    : FTicks(GetTickCount32)
    , FTransportLog(AcquireTransportLog())
{
    // The timer belongs to the thread that constructs the agent, and that thread needs a running
    // Qt event loop for the ticks to arrive. It is not started here; the first successful
    // OpenSession does that.
    FPollTimer = std::make_unique<QTimer>();
    FPollTimer->setInterval(PollIntervalMs);
    QObject::connect(FPollTimer.get(), &QTimer::timeout, [this] { PollTimerTick(); });
}

TOxCvRepositoryAgentServer::~TOxCvRepositoryAgentServer()
{
    // The timer goes on its own thread, after nothing can call into this agent.
    QObject::disconnect(FPollTimer.get(), nullptr, nullptr, nullptr);
    // A deferred deletion may take place after this agent is gone. That is why the tick, a lambda
    // that holds the agent's pointer, was disconnected first.
    if (FPollTimer->thread() == QThread::currentThread())
        FPollTimer.reset();
    else
        FPollTimer.release()->deleteLater();
    {
        // The sessions go before the log reference below, so their transports are destroyed while
        // the log is still in place.
        std::lock_guard lock(FSessionsLock);
        FSessions.clear();
    }
    // The agent's own reference goes before the count drops, so that for the last agent the file
    // closes as soon as the transport and any writer let go.
    FTransportLog.reset();
    ReleaseTransportLog();
}

// Replaces the clock used for polling and for remembering a failed open. It is called from the
// timer's thread as well as from threads that open sessions or poll, so the source must bear that.
// An empty function puts the system tick count back.
void TOxCvRepositoryAgentServer::SetTickSource(const TOxTickSource& ticks)
{
    FTicks = ticks ? ticks : TOxTickSource(GetTickCount32);
}

quint32 TOxCvRepositoryAgentServer::Ticks() const
{
    // Milliseconds in 32 bits that wrap around to 0. Compare two values by unsigned subtraction,
    // not with < or >.
    return FTicks();
}

QByteArray TOxCvRepositoryAgentServer::TransportPassword()
{
    return TOxBuiltInSecrets::RepositoryServerTransportPassword();
}

// Gives direct access to a session's connection. An unknown handle raises, as in FindSession.
TOxQMTLIOHandlerClient& TOxCvRepositoryAgentServer::SessionTransport(qint32 session)
{
    return *FindSession(session).Transport;
}

// ---- Settings ----

#define OX_SETTING(getter, setter, type, field)                                                                        \
    type TOxCvRepositoryAgentServer::getter()                                                                          \
    {                                                                                                                  \
        std::lock_guard lock(FSettingsLock);                                                                           \
        return field;                                                                                                  \
    }                                                                                                                  \
    void TOxCvRepositoryAgentServer::setter(const type& value)                                                         \
    {                                                                                                                  \
        std::lock_guard lock(FSettingsLock);                                                                           \
        field = value;                                                                                                 \
    }

// Each of these lines makes a getter and a setter that copy the value under FSettingsLock. A
// session copies what it needs when it is opened, so a changed host name, user name or password
// counts for sessions opened afterwards.
OX_SETTING(GetHostName, SetHostName, QString, FHostName)
OX_SETTING(GetUserName, SetUserName, QString, FUserName)
OX_SETTING(GetPassword, SetPassword, QString, FPassword)
OX_SETTING(GetAuthenticationMethod, SetAuthenticationMethod, QString, FAuthenticationMethod)
OX_SETTING(GetDatabaseName, SetDatabaseName, QString, FDatabaseName)
#undef OX_SETTING

qint32 TOxCvRepositoryAgentServer::GetPort()
{
    std::lock_guard lock(FSettingsLock);
    return FPort;
}

void TOxCvRepositoryAgentServer::SetPort(qint32 value)
{
    std::lock_guard lock(FSettingsLock);
    // Like the host name, the port is handed to a transport in OpenSession; ReconnectSession goes
    // on using the one given then.
    FPort = value;
}

quint8 TOxCvRepositoryAgentServer::GetEncryptTransmission()
{
    std::lock_guard lock(FSettingsLock);
    return FEncryptTransmission;
}

void TOxCvRepositoryAgentServer::SetEncryptTransmission(quint8 value)
{
    std::lock_guard lock(FSettingsLock);
    // Takes effect for sessions opened later, since a transport gets its mode in OpenSession.
    FEncryptTransmission = value;
}

qint32 TOxCvRepositoryAgentServer::GetConnectTimeout()
{
    return FConnectTimeout.load();
}

void TOxCvRepositoryAgentServer::SetConnectTimeout(qint32 milliseconds)
{
    // Not passed on to open transports, unlike the read timeout. OpenSession and ReconnectSession
    // read the value at the moment they run.
    FConnectTimeout = milliseconds;
}

qint32 TOxCvRepositoryAgentServer::GetReadTimeout()
{
    return FReadTimeout.load();
}

void TOxCvRepositoryAgentServer::SetReadTimeout(qint32 milliseconds)
{
    // The exchange stores the new value and returns the old one in a single step, so setting the
    // same timeout again does not walk through the sessions.
    if (FReadTimeout.exchange(milliseconds) == milliseconds)
        return;
    // Open sessions take the new timeout at once; those opened later load it from FReadTimeout.
    // The lock keeps the map from changing during the walk.
    std::lock_guard lock(FSessionsLock);
    for (auto& [handle, session] : FSessions)
        session->Transport->SetReadTimeout(milliseconds);
}

// Stores the values one after another and not as a single step, so call it before opening the
// session that is to use them.
void TOxCvRepositoryAgentServer::SetConnectionParams(const QString& hostName, qint32 port, const QString& userName,
    const QString& password, const QString& authenticationMethod, const QString& databaseName, qint32 encryptionMode,
    qint32 connectTimeout, qint32 readTimeout)
{
    SetHostName(hostName);
    SetPort(port);
    SetUserName(userName);
    SetPassword(password);
    SetAuthenticationMethod(authenticationMethod);
    SetDatabaseName(databaseName);
    // Only the low eight bits are kept: 2 stays 2, but 258 would also be stored as 2. Callers must
    // stay within 0 to 255.
    SetEncryptTransmission(quint8(encryptionMode));
    SetConnectTimeout(connectTimeout);
    // Goes through the setter, so sessions that are already open are given the new read timeout
    // too.
    SetReadTimeout(readTimeout);
}

QString TOxCvRepositoryAgentServer::GetReposId()
{
    // Answers from memory without a request. The value comes from the last service info read,
    // which OpenSession does as its first request, and is shared by the agent's sessions.
    std::lock_guard lock(FSettingsLock);
    return FRepositoryId;
}

qint32 TOxCvRepositoryAgentServer::GetReposVersion()
{
    // Filled by GetRepositoryId alone. The service info read while opening a session updates the
    // id but not this number.
    std::lock_guard lock(FSettingsLock);
    return FReposVersion;
}

// ---- Events ----

TOxReposChangeEvent TOxCvRepositoryAgentServer::GetOnChange()
{
    // The handler is returned as a copy, so callers run it without holding FEventsLock. A handler
    // may therefore set or clear handlers itself without locking up.
    std::lock_guard lock(FEventsLock);
    return FOnChange;
}

void TOxCvRepositoryAgentServer::SetOnChange(const TOxReposChangeEvent& handler)
{
    // A poll that is already running keeps the handler it copied; the new one is used from the
    // next poll on.
    std::lock_guard lock(FEventsLock);
    FOnChange = handler;
}

TOxReposNotifyEvent TOxCvRepositoryAgentServer::GetOnChangesBegin()
{
    std::lock_guard lock(FEventsLock);
    return FOnChangesBegin;
}

void TOxCvRepositoryAgentServer::SetOnChangesBegin(const TOxReposNotifyEvent& handler)
{
    // Called before the changes of a poll that brought more than one; a single change is reported
    // without it.
    std::lock_guard lock(FEventsLock);
    FOnChangesBegin = handler;
}

TOxReposNotifyEvent TOxCvRepositoryAgentServer::GetOnChangesEnd()
{
    std::lock_guard lock(FEventsLock);
    return FOnChangesEnd;
}

void TOxCvRepositoryAgentServer::SetOnChangesEnd(const TOxReposNotifyEvent& handler)
{
    // The counterpart of the begin handler. PollChanges calls it also when it is left by an
    // exception, so work opened by the begin handler gets closed.
    std::lock_guard lock(FEventsLock);
    FOnChangesEnd = handler;
}

TOxReposPasswordEvent TOxCvRepositoryAgentServer::GetOnPassword()
{
    std::lock_guard lock(FEventsLock);
    return FOnPassword;
}

void TOxCvRepositoryAgentServer::SetOnPassword(const TOxReposPasswordEvent& handler)
{
    // Without a handler, a password request from the server is answered with a refusal; see
    // ServerCallback.
    std::lock_guard lock(FEventsLock);
    FOnPassword = handler;
}

// ---- Sessions ----

TOxCvRASSessionInfo& TOxCvRepositoryAgentServer::FindSession(qint32 handle)
{
    // The lock covers the lookup, not the use of the result. The session itself lives on the heap,
    // so other sessions may come and go, but the reference ends when CloseSession or the
    // destructor removes this one. A session's requests and its closing must not overlap.
    std::lock_guard lock(FSessionsLock);
    const auto found = FSessions.find(handle);
    if (found == FSessions.end())
        throw EOxRepositoryException(
            QString::fromLatin1(OxCvAgentPrefix) + QStringLiteral("Invalid handle."), reInvalidSessionHandle);
    return *found->second;
}

qint32 TOxCvRepositoryAgentServer::GetSessionCount()
{
    std::lock_guard lock(FSessionsLock);
    return qint32(FSessions.size());
}

// Follows the number of sessions: switched on after a successful open, off when the last session
// closes.
void TOxCvRepositoryAgentServer::SetPollTimerEnabled(bool enabled)
{
    // The exchange lets only a real change through, so repeated opens do not restart the interval.
    if (FPollTimerEnabled.exchange(enabled) == enabled)
        return;
    QTimer* timer = FPollTimer.get();
    // Captures the timer and not the agent, because on another thread it may run after this method
    // has returned. Qt drops the queued call if the timer, its context object, has been destroyed
    // by then.
    const auto apply = [timer, enabled] {
        if (enabled)
            timer->start();
        else
            timer->stop();
    };
    // A timer is started and stopped on its own thread only.
    if (timer->thread() == QThread::currentThread())
        apply();
    else
        QMetaObject::invokeMethod(timer, apply, Qt::QueuedConnection);
}

// Builds a session from the current settings, registers it and proves it with a first request.
// Either a usable handle comes back or the error of that request is raised; a failure is also
// remembered for a short time, so that further attempts fail at once instead of waiting for the
// timeout again.
qint32 TOxCvRepositoryAgentServer::OpenSession()
{
    {
        std::lock_guard lock(FFailureLock);
        // Unsigned subtraction survives the wrap of the tick count: a failure at 0xFFFFFF00 seen
        // at 0x00000100 gives 0x200, so 512 ms have passed. FFailed is tested separately because
        // no tick value could stand for "no failure".
        if (FFailed && Ticks() - FFailureTime < quint32(FailureMemoryMs))
            std::rethrow_exception(FFailure);
    }
    // Handles count upwards and are not reused after a close, so an old handle does not reach a
    // newer session.
    const qint32 handle = ++FLastHandle;
    auto session = std::make_unique<TOxCvRASSessionInfo>(handle, this);
    {
        // One lock over the whole block, so host, port and user come from the settings as they
        // stand at one moment.
        std::lock_guard lock(FSettingsLock);
        TOxQMTLIOHandlerClient& transport = *session->Transport;
        transport.SetRemoteHost(FHostName);
        transport.SetRemotePort(FPort);
        transport.SetReadTimeout(FReadTimeout.load());
        transport.SetConnectTimeout(FConnectTimeout.load());
        QByteArray password = TransportPassword();
        transport.SetPassword(password);
        // Overwrites this local array. QByteArray detaches before it writes, so bytes that another
        // holder shares keep their value.
        password.fill('\0');
        transport.SetEncryptionMode(FEncryptTransmission);
        transport.SetUserName(FUserName);
        transport.SetAuthPassword(FPassword);
        // Runs after the transport password and the encryption mode have been set.
        transport.InitCrypto();
    }
    // Taken before the pointer is moved into the map. The move transfers ownership but not the
    // object, so the callback's reference stays good for as long as the transport that holds the
    // callback.
    TOxCvRASSessionInfo* raw = session.get();
    session->Transport->OnServerCallback = [this, raw] { ServerCallback(*raw); };
    {
        // Registration comes before the first request, since GetServiceInfo looks the session up
        // by its handle.
        std::lock_guard lock(FSessionsLock);
        FSessions.emplace(handle, std::move(session));
    }
    // The first request shows whether the server can be reached and accepts the user, and it also
    // supplies the repository id for GetReposId.
    try {
        TOxServiceInfoRec info;
        GetServiceInfo(handle, info);
    } catch (...) {
        {
            // Keeps the exception object itself, so that a later attempt raises the same type,
            // text and code. The time is taken after the failure, so a long timeout does not use
            // up the waiting period.
            std::lock_guard lock(FFailureLock);
            FFailed = true;
            FFailure = std::current_exception();
            FFailureTime = Ticks();
        }
        // Logging out on a broken connection may raise as well. That error is swallowed, so the
        // plain throw below passes on the original one.
        try {
            CloseSession(handle);
        } catch (...) {
        }
        throw;
    }
    // Done after the proof, so a failed open does not start the timer.
    SetPollTimerEnabled(true);
    // A successful open ends the waiting period for other callers too.
    std::lock_guard lock(FFailureLock);
    FFailed = false;
    FFailure = nullptr;
    return handle;
}

// Ends the session on the server and takes it out of the map; the handle is unknown from then on.
// Unlike DisconnectSession it cannot be undone.
void TOxCvRepositoryAgentServer::CloseSession(qint32 handle)
{
    TOxCvRASSessionInfo& session = FindSession(handle);
    // Logout needs the connection, so it comes before Disconnect, and it is left out when no
    // server session exists.
    if (session.Transport->HasSession())
        session.Transport->Logout();
    session.Transport->Disconnect();
    // Declared outside the lock, so the session and its transport are destroyed at the end of the
    // method and do not hold up other threads waiting for the map.
    std::unique_ptr<TOxCvRASSessionInfo> removed;
    bool empty = false;
    {
        std::lock_guard lock(FSessionsLock);
        // Looked up again because the lock was not held during the logout, and the map may have
        // changed in the meantime.
        const auto found = FSessions.find(handle);
        if (found != FSessions.end()) {
            removed = std::move(found->second);
            FSessions.erase(found);
        }
        // Read under the same lock as the removal, so of two sessions closing together the later
        // one sees the empty map.
        empty = FSessions.empty();
    }
    if (empty)
        SetPollTimerEnabled(false);
}

// Drops the connection but keeps the session and its handle, so that ReconnectSession can bring it
// back.
void TOxCvRepositoryAgentServer::DisconnectSession(qint32 handle)
{
    TOxCvRASSessionInfo& session = FindSession(handle);
    // While the line is down no poll can tell of changes, so relationships read ahead must not be
    // handed out afterwards.
    session.PrefetchedRelships.clear();
    if (session.Transport->HasSession())
        session.Transport->Logout();
    session.Transport->Disconnect();
}

// Drops the old connection without a logout and makes a new one with the host and port the
// transport already has. The session stays in the map when this fails, so it can be tried again.
void TOxCvRepositoryAgentServer::ReconnectSession(qint32 handle)
{
    TOxCvRASSessionInfo& session = FindSession(handle);
    session.PrefetchedRelships.clear();
    session.Transport->Disconnect();
    // Uses the connect timeout of this moment, not the one from when the session was opened.
    if (!session.Transport->Connect(FConnectTimeout.load()))
        throw EOxRepositoryException(
            QStringLiteral("Cannot connect to server %1.").arg(session.Transport->GetRemoteHost()), reUnableToConnect);
}

// Makes a real round trip to the server. Any failure, an unknown handle included, comes back as
// false and its reason is lost; use GetServiceInfo where the reason matters.
bool TOxCvRepositoryAgentServer::TestConnection(qint32 handle)
{
    try {
        TOxServiceInfoRec info;
        GetServiceInfo(handle, info);
        return true;
    } catch (...) {
        return false;
    }
}

quint8 TOxCvRepositoryAgentServer::GetSessionPollFlag(qint32 handle)
{
    // The value is sent to the server with each poll of this session; see PollChanges.
    return FindSession(handle).PollFlag;
}

void TOxCvRepositoryAgentServer::SetSessionPollFlag(qint32 handle, quint8 value)
{
    FindSession(handle).PollFlag = value;
}

// ---- Performing requests ----

int TOxCvRepositoryAgentServer::Perform(TOxCvRASSessionInfo& session)
{
    // Sends what the caller has put in the send stream and returns the server's result as an error
    // code. The receive stream is left just behind the result number, where Call goes on to read
    // the answer.
    TOxQMTLIOHandlerClient& transport = *session.Transport;
    // Sorts transport errors into two: the two authentication codes become reAccessDenied, others
    // reCommunicationsFailure. They are returned and not raised, so that Call can word the message
    // for the operation in hand.
    const auto transportFailure = [&] {
        const qint32 code = transport.GetLastTransportCode();
        return code == qtcAuthRequired || code == qtcAuthFailure ? reAccessDenied : reCommunicationsFailure;
    };
    try {
        transport.Request();
    } catch (const std::exception&) {
        // Said as it is, not as a wrong password or a broken line.
        if (transport.GetLastTransportCode() == qtcServiceUnavailable)
            throw EOxRepositoryException(
                QStringLiteral("The authentication server of %1 cannot be reached.").arg(transport.GetRemoteHost()),
                reCommunicationsFailure);
        return transportFailure();
    }
    // A request can also end without an exception and still not be done; its stream must not be
    // read as an answer.
    if (transport.GetLastTransportCode() != qtcDone)
        return reCommunicationsFailure;
    try {
        // The first field of an answer is the server's own result number, which is translated into
        // this side's error codes.
        qint32 result = 0;
        TOxCvFieldReader(transport.ReceiveStream(), transport.GetRemoteHost()).Field(result);
        return OxCvServerResultToError(result);
    } catch (const std::exception&) {
        // An answer too short to hold the number lands here. With the transport code still at
        // qtcDone it comes out as reCommunicationsFailure.
        return transportFailure();
    }
}

// Does not return. The operation's entry supplies the wording, and args fills in the id or number
// that the request was about.
void TOxCvRepositoryAgentServer::RaiseFailure(
    TOxCvRASSessionInfo& session, const TOxCvOpInfo& info, int code, const TFailArgs& args)
{
    throw EOxRepositoryException(
        OxCvFailureMessage(info, session.Transport->GetRemoteHost(), args.Text, args.Int, args.Second), code);
}

// The path that nearly all requests take. It returns true with the answer read, or false when the
// server says reNotFound and the operation's entry has cofAcceptsNotFound; any other code raises.
// For an operation without that flag, reNotFound is an error like the rest.
template <TOxCvOp Op>
bool TOxCvRepositoryAgentServer::Call(qint32 handle, typename TOxCvShape<Op>::Request& request,
    typename TOxCvShape<Op>::Answer& answer, const TFailArgs& args)
{
    TOxCvRASSessionInfo& session = FindSession(handle);
    TOxQMTLIOHandlerClient& transport = *session.Transport;
    const TOxCvOpInfo& info = OxCvOpInfo(Op);
    // What the session sends besides reads may change what was read ahead.
    constexpr bool readsOnly = Op == TOxCvOp::ReadItemRec || Op == TOxCvOp::ReadRelshipRec
        || Op == TOxCvOp::ReadRelshipRecs || Op == TOxCvOp::GetRelshipIds || Op == TOxCvOp::HasChildRelships
        || Op == TOxCvOp::PollChanges || Op == TOxCvOp::ServiceInfo || Op == TOxCvOp::UserId;
    // Decided at compile time. An operation missing from the list merely costs some reading ahead,
    // while a changing one added by mistake would leave old relationships in use.
    if (!readsOnly)
        session.PrefetchedRelships.clear();
    // Clears what an earlier request, possibly a failed one, left in the stream; otherwise it
    // would go out in front of this request.
    transport.ResetSendStream();
    OxCvWriteRequest<Op>(transport.SendStream(), request);
    const int code = Perform(session);
    // The answer is not read in this case, so the caller's answer object keeps the values it came
    // with.
    if (code == reNotFound && (info.Flags & cofAcceptsNotFound))
        return false;
    if (code != reOk)
        RaiseFailure(session, info, code, args);
    // Can raise halfway through. The fields read up to then stay in the caller's answer, and
    // several callers hand them on before passing the error along.
    OxCvReadAnswer<Op>(transport.ReceiveStream(), transport.GetRemoteHost(), answer);
    return true;
}

// For operations whose request and answer need no values from the caller, such as
// CommitTransaction.
template <TOxCvOp Op> bool TOxCvRepositoryAgentServer::Call(qint32 handle, const TFailArgs& args)
{
    typename TOxCvShape<Op>::Request request;
    typename TOxCvShape<Op>::Answer answer;
    return Call<Op>(handle, request, answer, args);
}

// Runs a long operation with the session's progress handler in place. Returns false if the handler
// aborts at the first report, in which case the operation has not been started at all.
bool TOxCvRepositoryAgentServer::WithProgress(
    TOxCvRASSessionInfo& session, const TOxReposProgressEvent& progress, const std::function<void()>& operation)
{
    if (progress) {
        // The first report, with 0, is made before anything is sent, so a caller can still back
        // out without a request.
        bool abort = false;
        progress(this, 0, abort);
        if (abort)
            return false;
    }
    // The handler is taken out by a destructor, so it goes also when the operation raises.
    // Otherwise a later request's progress would call a handler whose owner may be gone.
    struct TClear {
        TOxCvRASSessionInfo& Session;
        ~TClear() { Session.OnProgress = nullptr; }
    } clear { session };
    // From here on ServerCallback passes the server's reports to this handler. An empty handler is
    // stored as well, and the callback then answers without asking anyone.
    session.OnProgress = progress;
    operation();
    return true;
}

// ---- Server callbacks ----

void TOxCvRepositoryAgentServer::ServerCallback(TOxCvRASSessionInfo& session)
{
    // Called by the transport when the server asks something in the middle of a request. The
    // question is read from the receive stream and answered in a packet of its own. An unknown
    // code is left without a reply.
    if (!session.Agent)
        return;
    TOxQMTLIOHandlerClient& transport = *session.Transport;
    TOxCvFieldReader reader(transport.ReceiveStream(), transport.GetRemoteHost());
    qint32 code = 0;
    reader.Field(code);
    if (code == OxCvCallbackPassword) {
        TOxCvPasswordReply reply;
        // Second starts as true, and the handler may change it along with First. Without a handler
        // it is sent as false, so the server does get an answer.
        reply.Second = true;
        // A copy, so the handler runs without FEventsLock, however long the user takes to answer.
        const TOxReposPasswordEvent handler = GetOnPassword();
        if (handler)
            handler(this, session.Handle, reply.Second, reply.First);
        else
            reply.Second = false;
        // The request itself has already gone out, so the send stream is free for the reply.
        transport.ResetSendStream();
        TOxCvFieldWriter writer(transport.SendStream());
        writer.Field(OxCvCallbackReply);
        reply.Fields(writer);
        // Just sends, without waiting for an answer as Request does; the request that was
        // interrupted goes on to receive its own.
        transport.SendPacket();
    } else if (code == OxCvCallbackProgress) {
        // Read as 16 bits, matching the width on the wire; the handler receives it unchanged.
        qint16 progress = 0;
        reader.Field(progress);
        bool abort = false;
        // With no handler, abort stays false and the server is told to carry on.
        if (session.OnProgress)
            session.OnProgress(this, progress, abort);
        transport.ResetSendStream();
        TOxCvFieldWriter writer(transport.SendStream());
        writer.Field(OxCvCallbackReply);
        writer.Field(abort);
        transport.SendPacket();
    }
}

// ---- Change polling ----

void TOxCvRepositoryAgentServer::PollChanges(qint32 handle)
{
    // Asks the server what has changed and passes each change to the handler. Runs on the calling
    // thread, so handlers are called there and not on the timer's thread.
    TOxCvRASSessionInfo& session = FindSession(handle);
    // Time and mark are set before the request. If it fails, the session is not polled again at
    // every fetch but waits for the timer, unless PollAfterCommit marks it due again.
    session.LastPollTime = Ticks();
    session.PollDue = false;
    TOxCvShape<TOxCvOp::PollChanges>::Request request;
    request.Value = session.PollFlag;
    TOxCvShape<TOxCvOp::PollChanges>::Answer none;
    // Handles just the result; the list of changes is still unread in the receive stream and is
    // taken from it below.
    Call<TOxCvOp::PollChanges>(handle, request, none);

    TOxQMTLIOHandlerClient& transport = *session.Transport;
    TOxCvFieldReader reader(transport.ReceiveStream(), transport.GetRemoteHost());
    qint32 count = 0;
    reader.Field(count);
    // The changes may concern any item, so everything read ahead is dropped before the first
    // handler runs and might ask for relationships.
    if (count != 0)
        session.PrefetchedRelships.clear();
    // The three handlers are copied once, so a batch that began with one pair of begin and end
    // handlers also finishes with it.
    const TOxReposChangeEvent onChange = GetOnChange();
    const TOxReposNotifyEvent onBegin = GetOnChangesBegin();
    const TOxReposNotifyEvent onEnd = GetOnChangesEnd();
    // With a count of 1 only the change is reported; with 3 the order is begin, three changes,
    // end.
    if (count > 1 && onBegin)
        onBegin(this);
    // Calls the end handler from its destructor, so that a begin is matched by an end however the
    // loop is left.
    struct TEnd {
        bool Batch;
        const TOxReposNotifyEvent& OnEnd;
        TOxCvRepositoryAgentServer* Agent;
        ~TEnd()
        {
            if (Batch && OnEnd)
                OnEnd(Agent);
        }
    } end { count > 1, onEnd, this };
    for (qint32 i = 0; i < count; ++i) {
        // The try stands inside the loop, so a handler that raises loses its own change and the
        // next ones are still delivered.
        try {
            auto change = std::make_unique<TOxCvReposChangeDescriptor>();
            // Filled in by OxCvReadChange. When true, the handler is given this session's handle,
            // otherwise 0.
            bool own = false;
            OxCvReadChange(reader, *change, own);
            // The handler owns the descriptor, also when it raises.
            if (onChange)
                onChange(this, std::move(change), own ? handle : 0);
        } catch (const std::exception& error) {
            DebugLog(QString::fromUtf8(error.what()), 1);
        }
    }
}

// Called after a fetch that has already succeeded. A failing poll is logged, so it does not turn
// the fetched record into an error.
void TOxCvRepositoryAgentServer::PollIfDue(qint32 handle)
{
    try {
        if (FindSession(handle).PollDue)
            PollChanges(handle);
    } catch (const std::exception& error) {
        DebugLog(QString::fromUtf8(error.what()), 1);
    }
}

// The commit has gone through whatever the poll meets: its failure is logged
// and the session stays due, so that the next fetch polls again. Raising it
// would make the committer put back and write again what is stored.
void TOxCvRepositoryAgentServer::PollAfterCommit(qint32 handle)
{
    try {
        // Does not look at PollDue: after a commit or rollback the changes are fetched at once.
        PollChanges(handle);
    } catch (const std::exception& error) {
        DebugLog(QString::fromUtf8(error.what()), 1);
        try {
            // The session may no longer exist, in which case nothing is left to mark and the error
            // is dropped.
            FindSession(handle).PollDue = true;
        } catch (...) {
        }
    }
}

// Sends nothing itself, since it runs on the timer's thread while another thread may be using the
// connection. It marks the session, and the next item or relationship fetch polls.
void TOxCvRepositoryAgentServer::PollTimerTick()
{
    const quint32 now = Ticks();
    std::lock_guard lock(FSessionsLock);
    for (auto& [handle, session] : FSessions) {
        // Measured per session from its last poll, so one that has just polled after a commit is
        // not marked too early. The unsigned difference also holds when the tick count wraps.
        if (now - session->LastPollTime.load() >= quint32(PollIntervalMs))
            session->PollDue = true;
    }
}

// ---- Service and session requests ----

void TOxCvRepositoryAgentServer::GetServiceInfo(qint32 handle, TOxServiceInfoRec& info)
{
    TOxCvNoFields request;
    TOxCvShape<TOxCvOp::ServiceInfo>::Answer answer;
    // Starts from the caller's record, so fields that are not reached before a failure keep the
    // values the caller had.
    answer.Rec = info;
    try {
        Call<TOxCvOp::ServiceInfo>(handle, request, answer);
    } catch (...) {
        // The part that was read is handed over even when the request fails; the caller can use it
        // beside the exception.
        info = answer.Rec;
        throw;
    }
    info = answer.Rec;
    // Taken after the request, so the lock is not held while waiting for the server.
    std::lock_guard lock(FSettingsLock);
    FRepositoryId = info.RepositoryId;
}

void TOxCvRepositoryAgentServer::GetAuthServerInfo(qint32 handle, QString& hostName, qint32& port)
{
    // Both results are set after the call has succeeded; on an exception the caller's host name
    // and port are unchanged.
    TOxCvNoFields request;
    TOxCvAuthServerAnswer answer;
    Call<TOxCvOp::AuthServerInfo>(handle, request, answer);
    hostName = answer.First;
    port = answer.Second;
}

// Asks the server on each call and refreshes the stored id and version. Use GetReposId where the
// stored value will do.
QString TOxCvRepositoryAgentServer::GetRepositoryId(qint32 handle)
{
    TOxCvNoFields request;
    TOxCvShape<TOxCvOp::ServiceInfo>::Answer answer;
    Call<TOxCvOp::ServiceInfo>(handle, request, answer);
    std::lock_guard lock(FSettingsLock);
    FRepositoryId = answer.Rec.RepositoryId;
    FReposVersion = answer.Rec.ReposVersion;
    return FRepositoryId;
}

QString TOxCvRepositoryAgentServer::GetUserId(qint32 handle)
{
    TOxCvRASSessionInfo& session = FindSession(handle);
    // The first answer is kept for the life of the session. An empty id is not taken as an answer,
    // so it is asked for again.
    if (!session.UserId.isEmpty())
        return session.UserId;
    TOxCvNoFields request;
    TOxCvValue<QString> answer;
    Call<TOxCvOp::UserId>(handle, request, answer);
    session.UserId = answer.Value;
    return answer.Value;
}

bool TOxCvRepositoryAgentServer::StartTransaction(qint32 handle)
{
    TOxCvNoFields request;
    TOxCvValue<bool> answer;
    // The server's answer is passed on as it is: false is a normal result here, and a failed
    // request raises.
    Call<TOxCvOp::StartTransaction>(handle, request, answer);
    return answer.Value;
}

void TOxCvRepositoryAgentServer::CommitTransaction(qint32 handle)
{
    // Raises when the commit fails, so the poll below follows only a commit that has gone through.
    Call<TOxCvOp::CommitTransaction>(handle);
    PollAfterCommit(handle);
}

void TOxCvRepositoryAgentServer::RollbackTransaction(qint32 handle)
{
    Call<TOxCvOp::RollbackTransaction>(handle);
    // Polls after a rollback as well, once the server has confirmed it, with the same handling of
    // a failed poll as after a commit.
    PollAfterCommit(handle);
}

void TOxCvRepositoryAgentServer::RefreshDatasets(qint32 handle)
{
    Call<TOxCvOp::RefreshDatasets>(handle);
}

// On entry outSize is the room in output; on return it is the number of bytes written or the size
// the server reports. With room for 100 and an answer of 40 bytes, 40 are copied and outSize
// becomes 40. With a null output nothing is copied and outSize receives the server's size, which
// lets a caller ask first and allocate afterwards.
qint32 TOxCvRepositoryAgentServer::SessionCtl(
    qint32 handle, qint32 option, const void* input, qint32 inputSize, void* output, qint32& outSize)
{
    TOxCvSessionCtlRequest request;
    request.Option = option;
    // A null pointer or a size of 0 or less sends an empty input instead of reading from the
    // pointer.
    if (input && inputSize > 0)
        request.InData = QByteArray(static_cast<const char*>(input), inputSize);
    request.WantOutput = output != nullptr;
    request.BufSize = outSize;
    TOxCvSessionCtlAnswer answer;
    // The answer object must know before it is read whether output was asked for, as this decides
    // what it expects in the stream.
    answer.WantOutput = request.WantOutput;
    Call<TOxCvOp::SessionCtl>(handle, request, answer);
    if (answer.Result == reOk && request.WantOutput) {
        // Checked before the copy: 120 bytes for a buffer of 100 raise reInvalidResponse, and
        // neither output nor outSize is touched.
        if (answer.Output.size() > outSize) {
            throw EOxRepositoryException(QString::fromLatin1(OxCvAgentPrefix)
                    + QStringLiteral("Invalid message received from server %1.")
                          .arg(FindSession(handle).Transport->GetRemoteHost()),
                reInvalidResponse);
        }
        std::memcpy(output, answer.Output.constData(), size_t(answer.Output.size()));
        outSize = qint32(answer.Output.size());
    } else if (answer.Result == reOk || answer.Result == reInsufficientBuffer) {
        // Reached when no output was wanted or the buffer was too small; in the second case
        // outSize tells how much room to bring next time. For other results it stays as it was.
        outSize = answer.Size;
    }
    return answer.Result;
}

void TOxCvRepositoryAgentServer::PostIndexServiceReq(qint32 handle, quint8 reqType, const QString& entityId,
    quint8 entityType, qint32 entitySubtype, const QString& text)
{
    // Filled by position, so the order here must follow the order of the members in the request
    // type.
    TOxCvIndexReqRequest request { reqType, entityId, entityType, entitySubtype, text };
    TOxCvNoFields answer;
    Call<TOxCvOp::PostIndexServiceReq>(handle, request, answer);
}

qint32 TOxCvRepositoryAgentServer::GetNumPendingIndexServiceReqs(qint32 handle)
{
    TOxCvNoFields request;
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::GetNumPendingIndexServiceReqs>(handle, request, answer);
    return answer.Value;
}

qint32 TOxCvRepositoryAgentServer::GetItemCount(qint32 handle, bool documentsOnly)
{
    TOxCvValue<bool> request { documentsOnly };
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::GetItemCount>(handle, request, answer);
    return answer.Value;
}

QString TOxCvRepositoryAgentServer::GetRootItemId(qint32 handle)
{
    TOxCvNoFields request;
    TOxCvValue<QString> answer;
    Call<TOxCvOp::GetRootItemId>(handle, request, answer);
    return answer.Value;
}

// ---- Generic shapes ----

// A fetch by id: Found, then the record read into the caller's record (what
// was read before a fault stays there).
template <TOxCvOp Op, class R> bool TOxCvRepositoryAgentServer::ReadRecord(qint32 handle, const QString& id, R& rec)
{
    // The request is built before the swap below, while the caller's record still has its
    // contents; id may well refer to a text inside it.
    TOxCvIdRequest request { id };
    TOxCvFound<R> answer;
    // Read in the caller's record itself, its texts' blocks used again where
    // they are large enough; a failure before the read leaves it as it was.
    std::swap(answer.Rec, rec);
    // Swaps back on every way out, exceptions included, so the caller receives what was read. It
    // is declared after answer and therefore destroyed first, while answer still exists.
    struct TBack {
        R& Rec;
        R& Read;
        ~TBack() { std::swap(Rec, Read); }
    } back { rec, answer.Rec };
    Call<Op>(handle, request, answer, { id });
    // Without this the caller would find the old contents of its record after a false result. The
    // empty record reaches it through the swap.
    if (!answer.Found)
        answer.Rec = R {};
    return answer.Found;
}

// Sends the whole record; the server answers with the id under which it was stored. Callers pass
// the record's own id field as storedId, so a new record learns its id.
template <TOxCvOp Op, class R> void TOxCvRepositoryAgentServer::StoreRecord(qint32 handle, R& rec, QString& storedId)
{
    TOxCvRecord<R> request { rec };
    TOxCvValue<QString> answer;
    Call<Op>(handle, request, answer);
    // Reached only after success: when the request raises, the record keeps the id it had.
    storedId = answer.Value;
}

// Serves operations that send one text and expect nothing back. The text also goes into the
// failure message.
template <TOxCvOp Op> void TOxCvRepositoryAgentServer::Erase(qint32 handle, const QString& id)
{
    TOxCvIdRequest request { id };
    TOxCvNoFields answer;
    Call<Op>(handle, request, answer, { id });
}

// Adds to ids and does not clear it, so callers can collect several answers in one list. When
// nothing is found the list stays as it is.
template <TOxCvOp Op, class Request>
void TOxCvRepositoryAgentServer::ReadTextList(qint32 handle, Request& request, QStringList& ids, const TFailArgs& args)
{
    TOxCvTextList answer;
    if (Call<Op>(handle, request, answer, args))
        ids.append(answer.Value);
}

// ---- Items and document content ----

bool TOxCvRepositoryAgentServer::ReadItemRec(qint32 handle, const QString& id, TOxCvItemRec& rec)
{
    // The record is complete before the poll starts. Change handlers may run inside this call,
    // before the caller gets control back.
    const bool found = ReadRecord<TOxCvOp::ReadItemRec>(handle, id, rec);
    PollIfDue(handle);
    return found;
}

void TOxCvRepositoryAgentServer::WriteItemRec(qint32 handle, TOxCvItemRec& rec)
{
    // The id field is both part of what is sent and the place where the stored id comes back.
    StoreRecord<TOxCvOp::WriteItemRec>(handle, rec, rec.Id);
}

void TOxCvRepositoryAgentServer::DeleteItemRec(qint32 handle, const QString& id)
{
    Erase<TOxCvOp::DeleteItemRec>(handle, id);
}

void TOxCvRepositoryAgentServer::GetItemIdsByType(qint32 handle, quint8 itemType, QStringList& ids)
{
    TOxCvValue<quint8> request { itemType };
    // The failure text takes a number here, so the text argument is left empty and the type goes
    // second.
    ReadTextList<TOxCvOp::GetItemIdsByType>(handle, request, ids, { {}, itemType });
}

bool TOxCvRepositoryAgentServer::ReadDocBaseItemRec(qint32 handle, const QString& id, TOxCvDocBaseItemRec& rec)
{
    // Does not poll afterwards, unlike ReadItemRec, so no change handlers run inside this call.
    return ReadRecord<TOxCvOp::ReadDocBaseItemRec>(handle, id, rec);
}

void TOxCvRepositoryAgentServer::WriteDocBaseItemRec(qint32 handle, TOxCvDocBaseItemRec& rec)
{
    StoreRecord<TOxCvOp::WriteDocBaseItemRec>(handle, rec, rec.Id);
}

void TOxCvRepositoryAgentServer::DeleteDocBaseItemRec(qint32 handle, const QString& id)
{
    Erase<TOxCvOp::DeleteDocBaseItemRec>(handle, id);
}

// Downloads an item's content into a temporary file and returns it as a stream that stands at its
// start. The caller owns the stream; destroying it removes the file.
std::unique_ptr<TOxStream> TOxCvRepositoryAgentServer::OpenContentReadStream(qint32 handle, const QString& id)
{
    TOxCvRASSessionInfo& session = FindSession(handle);
    TOxCvIdRequest request { id };
    TOxCvContentAnswer answer;
    Call<TOxCvOp::OpenContentReadStream>(handle, request, answer);
    // The answer announces the size and whether the content comes encrypted. The content itself
    // follows on the same connection, so no other request may come between.
    const qint64 size = answer.First;
    const bool encrypted = answer.Second;
    std::unique_ptr<TOxContentFileStream> stream = NewContentFile();
    TOxQMTLIOHandlerClient& transport = *session.Transport;
    bool received = true;
    // An encrypted transfer is received without the announced size. A plain one needs it, and a
    // size of 0 means that nothing follows: the caller then gets an empty stream.
    if (encrypted)
        received = transport.ReceiveEncryptedPayload(*stream);
    else if (size > 0)
        received = transport.ReceivePayload(*stream, size);
    // A cut transfer is an error, never a shorter content.
    if (!received) {
        // Part of the content may still be on its way. On a connection left open it would be taken
        // for the answer to the next request.
        transport.Disconnect();
        RaiseFailure(session, OxCvOpInfo(TOxCvOp::OpenContentReadStream), reCommunicationsFailure, {});
    }
    // Receiving leaves the position at the end, where a reader would find nothing.
    stream->SetPosition(0);
    return stream;
}

void TOxCvRepositoryAgentServer::ReleaseContentStream(qint32 handle, std::unique_ptr<TOxStream> stream)
{
    // The stream goes first, so its file is removed even when the handle turns out to be unknown
    // and the next line raises. The server is not told.
    stream.reset();
    FindSession(handle);
}

// Sends nothing yet: it returns a local file to be filled, and the upload takes place in
// CloseContentWriteStream. Dropping the stream without that call gives the upload up.
std::unique_ptr<TOxStream> TOxCvRepositoryAgentServer::OpenContentWriteStream(qint32 handle, const QString& id)
{
    // Called just for its check, so that an unknown handle is refused before a file is made.
    FindSession(handle);
    const QString path = CreateTempFileName(ContentFolder(), QStringLiteral("IOContent"));
    try {
        return std::make_unique<TOxContentUploadStream>(path, id, this, handle);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

// Uploads what was written, in three steps: the request announces id, size and encryption, then
// the content follows, then the server confirms in a second packet. Returning without an exception
// means that the server has confirmed the content.
void TOxCvRepositoryAgentServer::CloseContentWriteStream(qint32 handle, std::unique_ptr<TOxStream> stream)
{
    // The stream and its file go in every case.
    std::unique_ptr<TOxStream> owned = std::move(stream);
    // Gives null for a null stream and for one that OpenContentWriteStream did not make, such as a
    // download; both are refused below.
    auto* upload = dynamic_cast<TOxContentUploadStream*>(owned.get());
    if (!upload || upload->Agent != this || upload->Session != handle)
        throw EOxRepositoryException(
            QString::fromLatin1(OxCvAgentPrefix) + QStringLiteral("Invalid content stream."), reInvalidParameter);
    TOxCvRASSessionInfo& session = FindSession(handle);
    TOxQMTLIOHandlerClient& transport = *session.Transport;
    TOxCvWriteContentRequest request;
    request.Id = upload->ItemId;
    // Taken when the stream is closed, so it covers all that was written, wherever the position
    // stands now.
    request.Size = upload->GetSize();
    const quint8 mode = transport.GetEncryptionMode();
    // With qemAlways the content is encrypted; with qemFollowPeer it depends on whether the last
    // thing received was. Any other mode sends it plain. The flag in the request and the way of
    // sending below must agree.
    request.Encrypted = mode == qemAlways || (mode == qemFollowPeer && transport.GetLastReceivedEncrypted());
    TOxCvNoFields answer;
    // The first answer must be good before any content goes out; a refusal raises here with the
    // connection still in step.
    Call<TOxCvOp::CloseContentWriteStream>(handle, request, answer, { request.Id });

    // Writing left the position at the end, so without this the content sent would not begin at
    // its first byte.
    upload->SetPosition(0);
    bool confirmed = request.Encrypted ? transport.SendEncryptedPayload(*upload) : transport.SendPayload(*upload);
    if (confirmed) {
        // Having sent the bytes proves nothing about storing them, so the result starts at false
        // again until the server's own packet says otherwise.
        confirmed = false;
        try {
            // Waits no longer than the read timeout; silence counts as not confirmed.
            if (transport.GetSocketIO()->WaitForData(transport.GetReadTimeout())) {
                transport.ReceivePacket();
                // Starts at -1 so that it does not look like a result before one has been read.
                qint32 result = -1;
                TOxCvFieldReader(transport.ReceiveStream(), transport.GetRemoteHost()).Field(result);
                confirmed = result == OxCvResultOk;
            }
        } catch (const std::exception&) {
            // A broken line or a cut packet is treated like a refusal and leads to the same error
            // below.
            confirmed = false;
        }
    }
    if (!confirmed) {
        // What the connection holds now is not known: the next request starts afresh.
        transport.Disconnect();
        throw EOxRepositoryException(QString::fromLatin1(OxCvAgentPrefix)
                + QStringLiteral("Error sending base doc content to repository %1.").arg(transport.GetRemoteHost()),
            reSystemError);
    }
}

bool TOxCvRepositoryAgentServer::ReadFileItemRec(qint32 handle, const QString& id, TOxCvFileItemRec& rec)
{
    return ReadRecord<TOxCvOp::ReadFileItemRec>(handle, id, rec);
}

void TOxCvRepositoryAgentServer::WriteFileItemRec(qint32 handle, TOxCvFileItemRec& rec)
{
    StoreRecord<TOxCvOp::WriteFileItemRec>(handle, rec, rec.Id);
}

void TOxCvRepositoryAgentServer::DeleteFileItemRec(qint32 handle, const QString& id)
{
    Erase<TOxCvOp::DeleteFileItemRec>(handle, id);
}

bool TOxCvRepositoryAgentServer::FindFileItemsByUrlHash(qint32 handle, qint32 hash, QStringList& ids)
{
    TOxCvIntRequest request { hash };
    TOxCvTextList answer;
    // False means that the server found nothing, and ids is then untouched. Other failures raise
    // inside Call.
    if (!Call<TOxCvOp::FindFileItemsByUrlHash>(handle, request, answer))
        return false;
    ids.append(answer.Value);
    return true;
}

bool TOxCvRepositoryAgentServer::FindFileItemsByUrl(qint32 handle, const QString& url, QStringList& ids)
{
    TOxCvIdRequest request { url };
    TOxCvTextList answer;
    // The address travels in the same one-text request that ids use.
    if (!Call<TOxCvOp::FindFileItemsByUrl>(handle, request, answer))
        return false;
    ids.append(answer.Value);
    return true;
}

bool TOxCvRepositoryAgentServer::FindFileItemsByUrlPrefix(
    qint32 handle, const QString& prefix, QStringList& ids, const TOxReposProgressEvent& progress)
{
    // Stays false when the user aborts at the first report, so that case looks like nothing found.
    bool found = false;
    WithProgress(FindSession(handle), progress, [&] {
        // Tells the server whether anyone listens to progress, so the flag must match the handler
        // given to WithProgress.
        TOxCvProgressRequest request { prefix, bool(progress) };
        TOxCvTextList answer;
        found = Call<TOxCvOp::FindFileItemsByUrlPrefix>(handle, request, answer);
        if (found)
            ids.append(answer.Value);
    });
    return found;
}

// ---- Relationships ----

bool TOxCvRepositoryAgentServer::ReadRelshipRec(qint32 handle, const QString& id, TOxCvRelshipRec& rec)
{
    const bool found = ReadRecord<TOxCvOp::ReadRelshipRec>(handle, id, rec);
    // As for items, the poll comes after the record is complete and its failure is only logged.
    PollIfDue(handle);
    return found;
}

void TOxCvRepositoryAgentServer::WriteRelshipRec(qint32 handle, TOxCvRelshipRec& rec)
{
    StoreRecord<TOxCvOp::WriteRelshipRec>(handle, rec, rec.Id);
}

void TOxCvRepositoryAgentServer::DeleteRelshipRec(qint32 handle, const QString& id)
{
    Erase<TOxCvOp::DeleteRelshipRec>(handle, id);
}

void TOxCvRepositoryAgentServer::GetRelshipIds(
    qint32 handle, const QString& itemId, quint8 natures, quint8 directions, QStringList& ids)
{
    TOxCvRelshipsRequest request { itemId, natures, directions };
    // The request limits the answer to the given natures and directions; the ids found are added
    // to the caller's list.
    ReadTextList<TOxCvOp::GetRelshipIds>(handle, request, ids, { itemId });
}

void TOxCvRepositoryAgentServer::ReadRelshipRecs(
    qint32 handle, const QString& itemId, quint8 natures, quint8 directions, TOxCvRelshipRecArray& recs)
{
    // Cleared first, so after a failure the list holds nothing but what this call has read.
    recs.clear();
    // ReadItemRecs reads ahead with exactly these two settings. A narrower question cannot be
    // answered from there without filtering, so it goes to the server.
    if (natures == OxNaturesAll && directions == OxDirectionsBoth) {
        TOxCvRASSessionInfo& session = FindSession(handle);
        const auto found = session.PrefetchedRelships.find(itemId);
        if (found != session.PrefetchedRelships.end()) {
            // Moved out and erased, so lists read ahead serve once: a second call for the same
            // item asks the server again. An empty list counts as an answer too.
            recs = std::move(found->second);
            session.PrefetchedRelships.erase(found);
            return;
        }
    }
    TOxCvRelshipsRequest request { itemId, natures, directions };
    TOxCvRecList<TOxCvRelshipRec> answer;
    try {
        if (Call<TOxCvOp::ReadRelshipRecs>(handle, request, answer, { itemId }))
            recs = answer.Value;
    } catch (...) {
        // The records that arrived before the failure are kept for the caller, who also gets the
        // exception.
        recs = answer.Value;
        throw;
    }
}

// Reads an item's relationships and then the items it holds, with those items' own relationships
// read ahead. Opening one of the children next can then often do without a request.
void TOxCvRepositoryAgentServer::ReadRelshipRecsAndChildren(
    qint32 handle, const QString& itemId, TOxCvRelshipRecArray& relships, QList<TOxCvItemRec>& children)
{
    children.clear();
    ReadRelshipRecs(handle, itemId, OxNaturesAll, OxDirectionsBoth, relships);
    // Copied once, so one id is used for the whole comparison and the lock is not taken for each
    // relationship.
    const QString reposId = GetReposId();
    // For item A with the holding relationships A to B, A to C in another repository, D to A, and
    // A to B a second time, the list ends up as just B. An empty repository id counts as this
    // repository.
    QStringList held;
    for (const TOxCvRelshipRec& relship : std::as_const(relships))
        if (relship.RelationshipNature == OxNatureHolding && relship.FromItem.EntityId == itemId
            && !relship.ToItem.EntityId.isEmpty()
            && (relship.ToItem.ReposId.isEmpty() || relship.ToItem.ReposId.compare(reposId, Qt::CaseInsensitive) == 0))
            held << relship.ToItem.EntityId;
    // Duplicates would be fetched twice and appear twice among the children.
    held.removeDuplicates();
    ReadItemRecs(handle, held, children, true);
}

void TOxCvRepositoryAgentServer::ReadItemRecs(qint32 handle, const QStringList& ids, QList<TOxCvItemRec>& recs)
{
    // The plain form reads nothing ahead.
    ReadItemRecs(handle, ids, recs, false);
}

void TOxCvRepositoryAgentServer::ReadItemRecs(
    qint32 handle, const QStringList& ids, QList<TOxCvItemRec>& recs, bool withRelships)
{
    // A batch's requests fit in the socket's send buffer whatever the
    // server does meanwhile, so the write never waits on the answers.
    constexpr int BatchCount = 64;
    // Both limits are tested before an item is added, so a batch can end a little above them. At
    // 63 requests one more item with its relationships makes 65, and one long id can carry the
    // bytes past 8192.
    constexpr qsizetype BatchBytes = 8 * 1024;
    TOxCvRASSessionInfo& session = FindSession(handle);
    TOxQMTLIOHandlerClient& transport = *session.Transport;
    // Copied once for the error texts of the readers used in the batch.
    const QString host = transport.GetRemoteHost();
    // At the start of a pass both counters are 0, so it takes at least one item and the loop moves
    // on. With no ids the loop is skipped and only the poll at the end remains.
    for (qsizetype first = 0; first < ids.size();) {
        // An item's request, then (when asked) its relationships'; asks
        // says which item each request is for and whether it is the
        // relationships'.
        QList<QByteArray> bodies;
        // Runs parallel to bodies. Items X and Y with relationships give (0, false), (0, true),
        // (1, false), (1, true); the number is the item's place in this batch, not in ids.
        QList<std::pair<qsizetype, bool>> asks;
        qsizetype items = 0;
        qsizetype bytes = 0;
        // One stream, and its block, for every request of the batch.
        TOxMemoryStream body;
        // Size and position both go back to 0, so Bytes() afterwards holds the one request just
        // written.
        const auto emptied = [&body]() -> TOxMemoryStream& {
            body.SetSize2(0, false);
            body.SetPosition(0);
            return body;
        };
        while (first + items < ids.size() && bodies.size() < BatchCount && bytes < BatchBytes) {
            const QString& id = ids[first + items];
            TOxCvIdRequest request { id };
            OxCvWriteRequest<TOxCvOp::ReadItemRec>(emptied(), request);
            bodies << body.Bytes();
            asks.append({ items, false });
            bytes += bodies.back().size();
            // Keeps the session's store within MaxPrefetchedRelships. The items already in this
            // batch are counted as if each had a list under way, which is the most there can be.
            // An id whose list is waiting already is not asked for again.
            if (withRelships && session.PrefetchedRelships.size() + size_t(items) < MaxPrefetchedRelships
                && !session.PrefetchedRelships.count(id)) {
                TOxCvRelshipsRequest relshipsRequest { id, OxNaturesAll, OxDirectionsBoth };
                OxCvWriteRequest<TOxCvOp::ReadRelshipRecs>(emptied(), relshipsRequest);
                bodies << body.Bytes();
                asks.append({ items, true });
                bytes += bodies.back().size();
            }
            ++items;
        }
        // One place for each item of the batch, empty until its record arrives. Answers can so be
        // stored by place and still be handed over in the order of ids.
        QList<std::optional<TOxCvItemRec>> read(items);
        // Collected here first and put into the session after the exchange is over.
        std::map<qsizetype, TOxCvRelshipRecArray> relshipsRead;
        // The transport calls this with the number of the request that an answer belongs to, and
        // returns for each request whether it was answered.
        const QList<bool> answered = transport.RequestBatch(bodies, [&](int index) {
            TOxMemoryStream& stream = transport.ReceiveStream();
            qint32 result = 0;
            TOxCvFieldReader(stream, host).Field(result);
            const int code = OxCvServerResultToError(result);
            const auto [item, relships] = asks[index];
            // A missing item is an ordinary answer: its place stays empty, and since it was
            // answered it is not asked for again.
            if (code == reNotFound && !relships)
                return;
            // Raised into RequestBatch without a text. An item that the batch does not report as
            // answered gets another try below, where an error has a proper message.
            if (code != reOk)
                throw EOxRepositoryException(QString(), code);
            if (relships) {
                TOxCvRecList<TOxCvRelshipRec> answer;
                OxCvReadAnswer<TOxCvOp::ReadRelshipRecs>(stream, host, answer);
                relshipsRead[item] = std::move(answer.Value);
                return;
            }
            TOxCvFound<TOxCvItemRec> answer;
            OxCvReadAnswer<TOxCvOp::ReadItemRec>(stream, host, answer);
            // An answer can also say in its own field that there is no such item; the place then
            // stays empty as well.
            if (answer.Found)
                read[item] = std::move(answer.Rec);
        });
        // Relationships whose answer did not come are asked for when wanted.
        for (auto& [item, relships] : relshipsRead)
            session.PrefetchedRelships[ids[first + item]] = std::move(relships);
        // Becomes false once a single request fails, so a dead connection costs one more attempt
        // and not one for each item left in the batch.
        bool alone = true;
        for (qsizetype index = 0; index < asks.size(); ++index) {
            const auto [item, relships] = asks[index];
            // Reading ahead is a bonus, so a missing relationship list is not tried again.
            if (relships)
                continue;
            if (read[item]) {
                // Items go out in the order of ids. Missing ones are left out without a gap, so
                // recs may be shorter than ids; match by id and not by position.
                recs << std::move(*read[item]);
                continue;
            }
            // Answered but empty means that the item does not exist; asking again would bring the
            // same reply.
            if (answered[index] || !alone)
                continue;
            // Through the one-request path, which logs on again, reconnects
            // and retries; when that fails too the rest are not tried.
            try {
                TOxCvItemRec rec;
                if (ReadRecord<TOxCvOp::ReadItemRec>(handle, ids[first + item], rec))
                    recs << std::move(rec);
            } catch (const std::exception&) {
                // The error is not passed on. The items concerned are simply absent from the
                // result.
                alone = false;
            }
        }
        // Moved on at the very end, because ids[first + item] is still needed for the two loops
        // above.
        first += items;
    }
    // Once for the whole list instead of once for each item. If changes are reported, the poll
    // also drops what was just read ahead.
    PollIfDue(handle);
}

bool TOxCvRepositoryAgentServer::HasChildRelships(qint32 handle, const QString& itemId)
{
    TOxCvIdRequest request { itemId };
    TOxCvValue<bool> answer;
    // One of the operations that Call treats as a pure read, so it leaves the relationships read
    // ahead in place.
    Call<TOxCvOp::HasChildRelships>(handle, request, answer, { itemId });
    return answer.Value;
}

bool TOxCvRepositoryAgentServer::ReadAssociationRec(qint32 handle, const QString& id, TOxCvAssociationRec& rec)
{
    return ReadRecord<TOxCvOp::ReadAssociationRec>(handle, id, rec);
}

void TOxCvRepositoryAgentServer::WriteAssociationRec(qint32 handle, TOxCvAssociationRec& rec)
{
    StoreRecord<TOxCvOp::WriteAssociationRec>(handle, rec, rec.Id);
}

void TOxCvRepositoryAgentServer::DeleteAssociationRec(qint32 handle, const QString& id)
{
    Erase<TOxCvOp::DeleteAssociationRec>(handle, id);
}

bool TOxCvRepositoryAgentServer::ReadTrashRelshipRec(qint32 handle, const QString& id, TOxCvTrashRelshipRec& rec)
{
    return ReadRecord<TOxCvOp::ReadTrashRelshipRec>(handle, id, rec);
}

void TOxCvRepositoryAgentServer::WriteTrashRelshipRec(qint32 handle, TOxCvTrashRelshipRec& rec)
{
    StoreRecord<TOxCvOp::WriteTrashRelshipRec>(handle, rec, rec.Id);
}

void TOxCvRepositoryAgentServer::DeleteTrashRelshipRec(qint32 handle, const QString& id)
{
    Erase<TOxCvOp::DeleteTrashRelshipRec>(handle, id);
}

// ---- Extensions ----

bool TOxCvRepositoryAgentServer::ReadExtensionRec(qint32 handle, const QString& id, TOxCvExtensionRec& rec)
{
    return ReadRecord<TOxCvOp::ReadExtensionRec>(handle, id, rec);
}

void TOxCvRepositoryAgentServer::GetExtensionIds(
    qint32 handle, const QString& itemId, quint32 extnTypes, QStringList& ids)
{
    TOxCvExtensionsRequest request { itemId, extnTypes };
    // The extension types narrow the answer on the server's side; the ids found are added to the
    // list.
    ReadTextList<TOxCvOp::GetExtensionIds>(handle, request, ids, { itemId });
}

void TOxCvRepositoryAgentServer::ReadExtensionRecs(
    qint32 handle, const QString& itemId, quint32 extnTypes, TOxCvExtensionRecArray& recs)
{
    // Works like ReadRelshipRecs without the store: an empty start, then the full answer or the
    // part read before a failure.
    recs.clear();
    TOxCvExtensionsRequest request { itemId, extnTypes };
    TOxCvRecList<TOxCvExtensionRec> answer;
    try {
        if (Call<TOxCvOp::ReadExtensionRecs>(handle, request, answer, { itemId }))
            recs = answer.Value;
    } catch (...) {
        recs = answer.Value;
        throw;
    }
}

void TOxCvRepositoryAgentServer::WriteExtensionRec(qint32 handle, TOxCvExtensionRec& rec)
{
    StoreRecord<TOxCvOp::WriteExtensionRec>(handle, rec, rec.Id);
}

void TOxCvRepositoryAgentServer::DeleteExtensionRec(qint32 handle, const QString& id)
{
    Erase<TOxCvOp::DeleteExtensionRec>(handle, id);
}

// ---- Categories, association captions and search ----

void TOxCvRepositoryAgentServer::GetCategories(qint32 handle, QStringList& categories)
{
    TOxCvNoFields request;
    // Adds to the given list; pass an empty one to get the categories alone.
    ReadTextList<TOxCvOp::GetCategories>(handle, request, categories);
}

void TOxCvRepositoryAgentServer::SetCategories(qint32 handle, const QStringList& categories)
{
    TOxCvTextList request { categories };
    TOxCvNoFields answer;
    // Sends the complete list in one request, with no comparison against what the server has.
    Call<TOxCvOp::SetCategories>(handle, request, answer);
}

void TOxCvRepositoryAgentServer::GetItemCategories(qint32 handle, const QString& itemId, QStringList& categories)
{
    TOxCvIdRequest request { itemId };
    ReadTextList<TOxCvOp::GetItemCategories>(handle, request, categories);
}

void TOxCvRepositoryAgentServer::SetItemCategories(qint32 handle, const QString& itemId, const QStringList& categories)
{
    // The item and its categories go in one request, so they arrive together or not at all.
    TOxCvItemCategoriesRequest request { itemId, categories };
    TOxCvNoFields answer;
    Call<TOxCvOp::SetItemCategories>(handle, request, answer);
}

void TOxCvRepositoryAgentServer::DeleteItemCategories(qint32 handle, const QString& itemId)
{
    Erase<TOxCvOp::DeleteItemCategories>(handle, itemId);
}

void TOxCvRepositoryAgentServer::GetItemsByCategories(qint32 handle, const QString& lookInItemId,
    const QString& categories, const TOxReposProgressEvent& progress, QStringList& ids)
{
    // A user who aborts at the first report leaves ids unchanged. No result tells of it, so the
    // caller must remember the abort from its own handler.
    WithProgress(FindSession(handle), progress, [&] {
        TOxCvCategoryRequest request { lookInItemId, categories, bool(progress) };
        ReadTextList<TOxCvOp::GetItemsByCategories>(handle, request, ids);
    });
}

// Runs a search on the server and adds the hits to results. The return value is the server's own
// search result, where 0 is success; errors of the transport raise instead.
qint32 TOxCvRepositoryAgentServer::SearchItems(qint32 handle, bool allItemTypes, quint8 itemType,
    const QString& lookInItemId, const TOxCvReposSearchExpression& criteria, TOxWordIndexList& results, qint32 reserved,
    bool excludeDeletedItems, qint32 maxResults, const TOxReposProgressEvent& progress, qint32& hitsFound)
{
    // Stays 0 when the user aborts at the first report; results and hitsFound are then as they
    // were.
    qint32 searchResult = 0;
    WithProgress(FindSession(handle), progress, [&] {
        TOxCvSearchRequest request;
        request.AllTypes = allItemTypes;
        request.ItemType = itemType;
        request.LookInItemId = lookInItemId;
        // Points to the caller's criteria, which must live until the request has been written; the
        // lambda runs within this call, so they do.
        request.CriteriaIn = &criteria;
        request.Option = reserved;
        request.ExcludeDeleted = excludeDeletedItems;
        request.MaxResults = maxResults;
        request.HasProgress = bool(progress);
        TOxCvSearchAnswer answer;
        Call<TOxCvOp::SearchItems>(handle, request, answer);
        searchResult = answer.SearchResult;
        // After an unsuccessful search neither the list nor the number of hits is touched.
        if (searchResult != 0)
            return;
        // Into a list that held entries, a text id already there counts once more.
        const bool merge = results.GetCount() > 0;
        // Suppose the list holds text T with a hit count of 2 and the answer brings T again: the
        // count becomes 3, whatever count the answer carries. A text not yet in the list is added
        // as it came. Into a list that began empty the hits are copied without this lookup.
        for (const TOxWordIndexRec& rec : answer.Results) {
            int index = 0;
            if (merge && results.FindTextId(rec.TextId, index))
                ++results.GetItem(index)->HitCount;
            else
                results.AddCopy(rec);
        }
        // The server's total, which is not worked out from the number of records added here.
        hitsFound = answer.TotalCount;
    });
    return searchResult;
}

void TOxCvRepositoryAgentServer::GetAssnCaptions(qint32 handle, QStringList& captions)
{
    TOxCvNoFields request;
    ReadTextList<TOxCvOp::GetAssnCaptions>(handle, request, captions);
}

void TOxCvRepositoryAgentServer::SetAssnCaptions(qint32 handle, const QStringList& captions)
{
    TOxCvTextList request { captions };
    TOxCvNoFields answer;
    // The captions go out as one complete list, as SetCategories does for categories.
    Call<TOxCvOp::SetAssnCaptions>(handle, request, answer);
}

void TOxCvRepositoryAgentServer::AddAssnCaption(qint32 handle, const QString& caption)
{
    // Erase is used for its shape, one text out and nothing back; the operation given to it
    // decides what the server does, here adding.
    Erase<TOxCvOp::AddAssnCaption>(handle, caption);
}

void TOxCvRepositoryAgentServer::DeleteAssnCaption(qint32 handle, const QString& caption)
{
    Erase<TOxCvOp::DeleteAssnCaption>(handle, caption);
}

// ---- Custom attributes ----

bool TOxCvRepositoryAgentServer::ReadCAttribSetTypeExtnRec(
    qint32 handle, const QString& extnId, TOxItemCAttribSetTypeExtnRec& rec)
{
    return ReadRecord<TOxCvOp::ReadCAttribSetTypeExtnRec>(handle, extnId, rec);
}

void TOxCvRepositoryAgentServer::WriteCAttribSetTypeExtnRec(qint32 handle, TOxItemCAttribSetTypeExtnRec& rec)
{
    // Extension records carry their id in ExtnId, so that is where the stored id is written back.
    StoreRecord<TOxCvOp::WriteCAttribSetTypeExtnRec>(handle, rec, rec.ExtnId);
}

void TOxCvRepositoryAgentServer::DeleteCAttribSetTypeExtnRec(qint32 handle, const QString& extnId)
{
    Erase<TOxCvOp::DeleteCAttribSetTypeExtnRec>(handle, extnId);
}

void TOxCvRepositoryAgentServer::GetItemsWithCAttribSet(qint32 handle, const QString& setId, QStringList& itemIds)
{
    TOxCvIdRequest request { setId };
    // Adds the ids to the caller's list and leaves it alone when nothing is found.
    ReadTextList<TOxCvOp::GetItemsWithCAttribSet>(handle, request, itemIds);
}

bool TOxCvRepositoryAgentServer::ReadCAttribTypeRec(qint32 handle, const QString& id, TOxCAttribTypeItemRec& rec)
{
    return ReadRecord<TOxCvOp::ReadCAttribTypeRec>(handle, id, rec);
}

void TOxCvRepositoryAgentServer::WriteCAttribTypeRec(qint32 handle, TOxCAttribTypeItemRec& rec)
{
    StoreRecord<TOxCvOp::WriteCAttribTypeRec>(handle, rec, rec.Id);
}

void TOxCvRepositoryAgentServer::DeleteCAttribTypeRec(qint32 handle, const QString& id)
{
    Erase<TOxCvOp::DeleteCAttribTypeRec>(handle, id);
}

bool TOxCvRepositoryAgentServer::ReadCAttribValueExtnRec(
    qint32 handle, const QString& extnId, TOxItemCAttribValueExtnRec& rec)
{
    return ReadRecord<TOxCvOp::ReadCAttribValueExtnRec>(handle, extnId, rec);
}

void TOxCvRepositoryAgentServer::StoreItemCAttribValueExtn(qint32 handle, TOxItemCAttribValueExtnRec& rec)
{
    // Sent and answered like the other records despite the different name: the stored id comes
    // back into ExtnId.
    StoreRecord<TOxCvOp::StoreItemCAttribValueExtn>(handle, rec, rec.ExtnId);
}

void TOxCvRepositoryAgentServer::DeleteCAttribValueExtnRec(qint32 handle, const QString& extnId)
{
    Erase<TOxCvOp::DeleteCAttribValueExtnRec>(handle, extnId);
}

// ---- Item and extension kinds ----

#define OX_SIMPLE_KIND(ReadOp, WriteOp, DeleteOp, RecType, IdField)                                                    \
    bool TOxCvRepositoryAgentServer::ReadOp(qint32 handle, const QString& id, RecType& rec)                            \
    {                                                                                                                  \
        return ReadRecord<TOxCvOp::ReadOp>(handle, id, rec);                                                           \
    }                                                                                                                  \
    void TOxCvRepositoryAgentServer::WriteOp(qint32 handle, RecType& rec)                                              \
    {                                                                                                                  \
        StoreRecord<TOxCvOp::WriteOp>(handle, rec, rec.IdField);                                                       \
    }                                                                                                                  \
    void TOxCvRepositoryAgentServer::DeleteOp(qint32 handle, const QString& id)                                        \
    {                                                                                                                  \
        Erase<TOxCvOp::DeleteOp>(handle, id);                                                                          \
    }

// Each entry makes the read, write and delete method of one record type. The three names serve
// both as method and as TOxCvOp value, so a new entry needs both declared under the same name. The
// last argument names the field that receives the stored id: Id, ExtnId or, for highlights, HltId.
OX_SIMPLE_KIND(
    ReadLocalRepositoryRec, WriteLocalRepositoryRec, DeleteLocalRepositoryRec, TOxCvLocalRepositoryItemRec, Id)
OX_SIMPLE_KIND(
    ReadServerRepositoryRec, WriteServerRepositoryRec, DeleteServerRepositoryRec, TOxCvServerRepositoryItemRec, Id)
OX_SIMPLE_KIND(ReadEmailRec, WriteEmailRec, DeleteEmailRec, TOxCvEmailItemRec, Id)
OX_SIMPLE_KIND(ReadNoteRec, WriteNoteRec, DeleteNoteRec, TOxCvNoteItemRec, Id)
OX_SIMPLE_KIND(
    ReadAccessControlExtnRec, WriteAccessControlExtnRec, DeleteAccessControlExtnRec, TOxAccessControlExtnRec, ExtnId)
OX_SIMPLE_KIND(ReadLockExtnRec, WriteLockExtnRec, DeleteLockExtnRec, TOxLockExtnRec, ExtnId)
OX_SIMPLE_KIND(ReadDynSiteParamRec, WriteDynSiteParamRec, DeleteDynSiteParamRec, TOxDynSiteParamRec, Id)
OX_SIMPLE_KIND(ReadDirWatcherRec, WriteDirWatcherRec, DeleteDirWatcherRec, TOxCvDirWatcherItemRec, Id)
OX_SIMPLE_KIND(ReadKeywordExtnRec, WriteKeywordExtnRec, DeleteKeywordExtnRec, TOxKeywordExtnRec, ExtnId)
OX_SIMPLE_KIND(ReadHighlightRec, WriteHighlightRec, DeleteHighlightRec, TOxHighlightRec, HltId)
OX_SIMPLE_KIND(ReadAlarmRec, WriteAlarmRec, DeleteAlarmRec, TOxCvAlarmRec, Id)
OX_SIMPLE_KIND(ReadTaskRec, WriteTaskRec, DeleteTaskRec, TOxCvTaskRec, Id)
OX_SIMPLE_KIND(ReadRecurrenceExtnRec, WriteRecurrenceExtnRec, DeleteRecurrenceExtnRec, TOxCvRecurrenceExtnRec, ExtnId)
OX_SIMPLE_KIND(ReadDiscServerRec, WriteDiscServerRec, DeleteDiscServerRec, TOxCvDiscServerRec, Id)
OX_SIMPLE_KIND(ReadDiscGroupRec, WriteDiscGroupRec, DeleteDiscGroupRec, TOxCvDiscGroupRec, Id)
OX_SIMPLE_KIND(ReadDiscPostingRec, WriteDiscPostingRec, DeleteDiscPostingRec, TOxCvDiscPostingRec, Id)
OX_SIMPLE_KIND(ReadSearchItemRec, WriteSearchItemRec, DeleteSearchItemRec, TOxCvSearchItemRec, Id)
#undef OX_SIMPLE_KIND

void TOxCvRepositoryAgentServer::ReadItemAccessControlRecs(
    qint32 handle, const QString& itemId, TOxAccessControlExtnRecArray& recs)
{
    // Clears the caller's list before asking, so old entries do not survive a failure or an empty
    // answer.
    recs.clear();
    TOxCvIdRequest request { itemId };
    TOxCvRecList<TOxAccessControlExtnRec> answer;
    try {
        if (Call<TOxCvOp::ReadItemAccessControlRecs>(handle, request, answer, { itemId }))
            recs = answer.Value;
    } catch (...) {
        // Access records read before the failure are passed on together with the exception.
        recs = answer.Value;
        throw;
    }
}

void TOxCvRepositoryAgentServer::GetLockExtnIds(qint32 handle, QStringList& extnIds)
{
    TOxCvNoFields request;
    // The ids of the lock extensions are added to the list, which is not cleared first.
    ReadTextList<TOxCvOp::GetLockExtnIds>(handle, request, extnIds);
}

void TOxCvRepositoryAgentServer::ReadDynSiteParamRecs(qint32 handle, TOxDynSiteParamRecArray& recs)
{
    TOxCvNoFields request;
    TOxCvRecList<TOxDynSiteParamRec> answer;
    // The caller's list is assigned after this line, so when the request raises it keeps its
    // earlier contents.
    Call<TOxCvOp::ReadDynSiteParamRecs>(handle, request, answer);
    // The list is replaced, as the local agent does.
    recs = answer.Value;
}

// ---- Keyword index ----

qint32 TOxCvRepositoryAgentServer::GetQuickFileKeywordCount(qint32 handle)
{
    TOxCvNoFields request;
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::GetQuickFileKeywordCount>(handle, request, answer);
    return answer.Value;
}

// Fetches one stretch of the keyword list around a position. Keywords are added to the list, so a
// caller can gather several stretches.
bool TOxCvRepositoryAgentServer::GetQuickFileKeywords(
    qint32 handle, qint32 position, qint32& firstIndex, QStringList& keywords)
{
    TOxCvIntRequest request { position };
    TOxCvKeywordChunkAnswer answer;
    Call<TOxCvOp::GetQuickFileKeywords>(handle, request, answer, { {}, position });
    // Take the start of the stretch from here and not from position, since the answer states it
    // separately.
    firstIndex = answer.FirstIndex;
    keywords.append(answer.Keywords);
    return answer.Found;
}

bool TOxCvRepositoryAgentServer::FindQuickFileKeyword(qint32 handle, const QString& fullKeyword, qint32& position)
{
    TOxCvIdRequest request { fullKeyword };
    TOxCvFindPositionAnswer answer;
    Call<TOxCvOp::FindQuickFileKeyword>(handle, request, answer);
    // Set also when the result is false, to whatever position the server sent.
    position = answer.Second;
    return answer.First;
}

bool TOxCvRepositoryAgentServer::FindQuickFileKeywordId(qint32 handle, const QString& fullKeyword, qint32& kwdId)
{
    TOxCvIdRequest request { fullKeyword };
    TOxCvFound<qint32> answer;
    Call<TOxCvOp::FindQuickFileKeywordId>(handle, request, answer);
    // Becomes 0 when the keyword is not found, so no id from an earlier search is left behind.
    kwdId = answer.Found ? answer.Rec : 0;
    return answer.Found;
}

bool TOxCvRepositoryAgentServer::ReadKeywordIndexRec(qint32 handle, qint32 kwdId, TOxKeywordIndexRec& rec)
{
    TOxCvIntRequest request { kwdId };
    TOxCvFound<TOxKeywordIndexRec> answer;
    Call<TOxCvOp::ReadKeywordIndexRec>(handle, request, answer);
    // An empty record replaces the caller's when nothing is found. When the request raises, the
    // record stays as it was.
    rec = answer.Found ? answer.Rec : TOxKeywordIndexRec {};
    return answer.Found;
}

bool TOxCvRepositoryAgentServer::FindKeywordIndexRec(
    qint32 handle, qint32 parentId, const QString& keyword, bool ignoreCase, TOxKeywordIndexRec& rec)
{
    TOxCvFindKeywordRequest request { parentId, keyword, ignoreCase };
    TOxCvFound<TOxKeywordIndexRec> answer;
    // Both the keyword and its parent go into the failure text, since the same keyword may stand
    // under different parents.
    Call<TOxCvOp::FindKeywordIndexRec>(handle, request, answer, { keyword, parentId });
    rec = answer.Found ? answer.Rec : TOxKeywordIndexRec {};
    return answer.Found;
}

void TOxCvRepositoryAgentServer::WriteKeywordIndexRec(qint32 handle, TOxKeywordIndexRec& rec)
{
    TOxCvRecord<TOxKeywordIndexRec> request { rec };
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::WriteKeywordIndexRec>(handle, request, answer);
    // Keyword ids are numbers, while StoreRecord writes back a text, so the same steps are written
    // out here.
    rec.Id = answer.Value;
}

void TOxCvRepositoryAgentServer::DeleteKeywordIndexRec(qint32 handle, qint32 kwdId)
{
    TOxCvIntRequest request { kwdId };
    TOxCvNoFields answer;
    Call<TOxCvOp::DeleteKeywordIndexRec>(handle, request, answer);
}

bool TOxCvRepositoryAgentServer::GetKeywordPath(qint32 handle, qint32 kwdId, QList<TOxKeywordIndexRec>& path)
{
    TOxCvIntRequest request { kwdId };
    TOxCvKeywordPathAnswer answer;
    Call<TOxCvOp::GetKeywordPath>(handle, request, answer, { {}, kwdId });
    // Whatever part of the path the server sent is added, also when the result is false.
    path.append(answer.Second);
    return answer.First;
}

void TOxCvRepositoryAgentServer::GetItemKeywordCnxns(qint32 handle, qint32 kwdId, QList<TOxItemKeywordCnxnRec>& cnxns)
{
    TOxCvIntRequest request { kwdId };
    TOxCvRecList<TOxItemKeywordCnxnRec> answer;
    Call<TOxCvOp::GetItemKeywordCnxns>(handle, request, answer, { {}, kwdId });
    // Adds to the caller's list after the request has succeeded, so a failure leaves the list
    // unchanged.
    cnxns.append(answer.Value);
}

// ---- Highlights ----

void TOxCvRepositoryAgentServer::GetHighlightsOfUrl(qint32 handle, const QString& url, QList<TOxHighlightRec>& recs)
{
    TOxCvIdRequest request { url };
    TOxCvRecList<TOxHighlightRec> answer;
    Call<TOxCvOp::GetHighlightsOfUrl>(handle, request, answer, { url });
    // Added behind the entries already present; clear the list first when changing from one
    // address to another.
    recs.append(answer.Value);
}

bool TOxCvRepositoryAgentServer::FindHighlightedDoc(
    qint32 handle, const QString& url, bool withContent, TOxHighlightedDocRec& rec)
{
    // withContent says whether the document's content is wanted along with its record.
    TOxCvHighlightedDocRequest request { url, withContent };
    TOxCvFound<TOxHighlightedDocRec> answer;
    Call<TOxCvOp::FindHighlightedDoc>(handle, request, answer, { url });
    // As for keywords, not finding the document empties the caller's record.
    rec = answer.Found ? answer.Rec : TOxHighlightedDocRec {};
    return answer.Found;
}

void TOxCvRepositoryAgentServer::WriteHighlightedDocRec(qint32 handle, TOxHighlightedDocRec& rec)
{
    TOxCvRecord<TOxHighlightedDocRec> request { rec };
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::WriteHighlightedDocRec>(handle, request, answer);
    // The document's number is assigned by the server and written back after the request has
    // succeeded.
    rec.DocId = answer.Value;
}

void TOxCvRepositoryAgentServer::DeleteHighlightedDocRec(qint32 handle, qint32 docId)
{
    TOxCvIntRequest request { docId };
    TOxCvNoFields answer;
    Call<TOxCvOp::DeleteHighlightedDocRec>(handle, request, answer);
}

void TOxCvRepositoryAgentServer::FindHighlightedDocsByUrlPrefix(
    qint32 handle, const QString& prefix, QList<TOxHighlightedDocSmryRec>& recs, const TOxReposProgressEvent& progress)
{
    // An abort at the first report sends no request, and recs stays as it was.
    WithProgress(FindSession(handle), progress, [&] {
        TOxCvProgressRequest request { prefix, bool(progress) };
        TOxCvRecList<TOxHighlightedDocSmryRec> answer;
        Call<TOxCvOp::FindHighlightedDocsByUrlPrefix>(handle, request, answer);
        recs.append(answer.Value);
    });
}

bool TOxCvRepositoryAgentServer::ChangeHighlightedDocUrl(qint32 handle, qint32 docId, const QString& newUrl)
{
    TOxCvDocUrlRequest request { docId, newUrl };
    TOxCvValue<bool> answer;
    Call<TOxCvOp::ChangeHighlightedDocUrl>(handle, request, answer);
    // False is the server's answer and not an error; failures of the request raise.
    return answer.Value;
}

qint32 TOxCvRepositoryAgentServer::GetHighlightedDocCount(qint32 handle)
{
    TOxCvNoFields request;
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::GetHighlightedDocCount>(handle, request, answer);
    return answer.Value;
}

// The common end of the three paged lists: adds the order and the filter to a request whose other
// fields the caller has set, then sends it.
template <TOxCvOp Op>
void TOxCvRepositoryAgentServer::ListChunk(qint32 handle, TOxCvChunkRequest& request, qint32 order,
    const TOxRecordFilter& filter, typename TOxCvShape<Op>::Answer& answer)
{
    // Cut to eight bits for the request, so an order above 255 would turn into another one.
    request.SortOrder = quint8(order);
    // The filter travels as text, with its options sent separately beside it.
    request.FilterText = OxRecordFilterToText(filter);
    request.FilterOptions = filter.Options;
    Call<Op>(handle, request, answer);
}

void TOxCvRepositoryAgentServer::ListHighlightedDocs(qint32 handle, qint32 start, qint32 count, bool withContent,
    qint32 order, const TOxRecordFilter& filter, bool descending, QList<TOxHighlightedDocRec>& recs)
{
    // The request is made for its operation, as one request type serves three lists. The caller
    // sets just the fields that its own list uses.
    TOxCvChunkRequest request = OxCvChunkRequest(TOxCvOp::ListHighlightedDocs);
    request.Start = start;
    request.Count = count;
    request.WithContent = withContent;
    request.Descending = descending;
    TOxCvRecList<TOxHighlightedDocRec> answer;
    ListChunk<TOxCvOp::ListHighlightedDocs>(handle, request, order, filter, answer);
    // Pages add up in the same list: start 0, 100 and 200 with a count of 100 give up to 300
    // entries.
    recs.append(answer.Value);
}

qint32 TOxCvRepositoryAgentServer::CountHighlightsOfUrl(qint32 handle, const QString& url)
{
    TOxCvIdRequest request { url };
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::CountHighlightsOfUrl>(handle, request, answer);
    return answer.Value;
}

void TOxCvRepositoryAgentServer::ListHighlightsOfUrl(qint32 handle, const QString& url, qint32 start, qint32 count,
    qint32 order, const TOxRecordFilter& filter, bool descending, QList<TOxHighlightRec>& recs)
{
    TOxCvChunkRequest request = OxCvChunkRequest(TOxCvOp::ListHighlightsOfUrl);
    // Restricts this list to one address; ListHighlights is the same without it.
    request.Url = url;
    request.Start = start;
    request.Count = count;
    request.Descending = descending;
    TOxCvRecList<TOxHighlightRec> answer;
    ListChunk<TOxCvOp::ListHighlightsOfUrl>(handle, request, order, filter, answer);
    recs.append(answer.Value);
}

qint32 TOxCvRepositoryAgentServer::GetHighlightCount(qint32 handle)
{
    TOxCvNoFields request;
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::GetHighlightCount>(handle, request, answer);
    return answer.Value;
}

void TOxCvRepositoryAgentServer::ListHighlights(qint32 handle, qint32 start, qint32 count, qint32 order,
    const TOxRecordFilter& filter, bool descending, QList<TOxHighlightRec>& recs)
{
    // Covers highlights regardless of their document, so no address is set.
    TOxCvChunkRequest request = OxCvChunkRequest(TOxCvOp::ListHighlights);
    request.Start = start;
    request.Count = count;
    request.Descending = descending;
    TOxCvRecList<TOxHighlightRec> answer;
    ListChunk<TOxCvOp::ListHighlights>(handle, request, order, filter, answer);
    recs.append(answer.Value);
}

// ---- Reference format fields ----

bool TOxCvRepositoryAgentServer::ReadReferenceFormatFieldRec(
    qint32 handle, qint32 fieldId, TOxReferenceFormatFieldRec& rec)
{
    TOxCvIntRequest request { fieldId };
    TOxCvFound<TOxReferenceFormatFieldRec> answer;
    Call<TOxCvOp::ReadReferenceFormatFieldRec>(handle, request, answer, { {}, fieldId });
    // No field with this number leaves the caller with an empty record and a false result.
    rec = answer.Found ? answer.Rec : TOxReferenceFormatFieldRec {};
    return answer.Found;
}

void TOxCvRepositoryAgentServer::GetReferenceFormatFields(
    qint32 handle, const QString& formatId, QList<TOxReferenceFormatFieldRec>& recs)
{
    TOxCvIdRequest request { formatId };
    TOxCvRecList<TOxReferenceFormatFieldRec> answer;
    Call<TOxCvOp::GetReferenceFormatFields>(handle, request, answer);
    // The fields of one format are added to the list in the order in which the server sent them.
    recs.append(answer.Value);
}

void TOxCvRepositoryAgentServer::WriteReferenceFormatFieldRec(qint32 handle, TOxReferenceFormatFieldRec& rec)
{
    TOxCvRecord<TOxReferenceFormatFieldRec> request { rec };
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::WriteReferenceFormatFieldRec>(handle, request, answer);
    // The number under which the server stored the field; a new record has its final number from
    // here on.
    rec.FieldId = answer.Value;
}

void TOxCvRepositoryAgentServer::DeleteReferenceFormatFieldRec(qint32 handle, qint32 fieldId)
{
    TOxCvIntRequest request { fieldId };
    TOxCvNoFields answer;
    Call<TOxCvOp::DeleteReferenceFormatFieldRec>(handle, request, answer, { {}, fieldId });
}

// ---- Tasks ----

qint32 TOxCvRepositoryAgentServer::GetTaskCount(qint32 handle)
{
    TOxCvNoFields request;
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::GetTaskCount>(handle, request, answer);
    return answer.Value;
}

// Creates the iterator on the server with its order and filter fixed, and wraps the id it answers
// with. Call Start before the first NextBatch.
std::shared_ptr<IOxTaskRecordIterator> TOxCvRepositoryAgentServer::CreateTaskIterator(
    qint32 handle, qint32 order, bool descending, const TOxRecordFilter& filter)
{
    TOxCvTaskIterRequest request;
    request.SortOrder = quint8(order);
    request.FilterText = OxRecordFilterToText(filter);
    request.FilterOptions = filter.Options;
    request.Descending = descending;
    TOxCvValue<qint32> answer;
    Call<TOxCvOp::CreateTaskIterator>(handle, request, answer);
    // weak_from_this needs an agent that is owned by a shared_ptr, as the factory at the end makes
    // it. Otherwise the pointer would be empty and the iterator's first step would raise an
    // invalid handle.
    return std::make_shared<TOxServerReposTaskRecordIterator>(weak_from_this(), handle, answer.Value);
}

void TOxCvRepositoryAgentServer::TaskIteratorFirst(qint32 handle, qint32 iteratorId)
{
    TOxCvIntRequest request { iteratorId };
    TOxCvNoFields answer;
    Call<TOxCvOp::TaskIterFirst>(handle, request, answer);
}

// Reads the next tasks, at most maxCount being asked for, and returns the server's count. With a
// null list the records are not requested and only the count comes back.
qint32 TOxCvRepositoryAgentServer::TaskIteratorNext(
    qint32 handle, qint32 iteratorId, qint32 maxCount, QList<TOxCvTaskRec>* list)
{
    TOxCvTaskIterNextRequest request { iteratorId, maxCount };
    TOxCvTaskIterNextAnswer answer;
    // Set before the request, because the answer is read differently with and without records.
    answer.WantRecords = list != nullptr;
    try {
        Call<TOxCvOp::TaskIterNext>(handle, request, answer);
    } catch (...) {
        // Tasks that arrived before the failure are handed over first. The server may have moved
        // past them already, so they might not come again.
        if (list)
            list->append(answer.Tasks);
        throw;
    }
    if (list)
        list->append(answer.Tasks);
    return answer.Count;
}

void TOxCvRepositoryAgentServer::TaskIteratorFree(qint32 handle, qint32 iteratorId)
{
    TOxCvIntRequest request { iteratorId };
    TOxCvNoFields answer;
    // Sent by the iterator's destructor. Afterwards the server no longer knows the id, so no
    // further step may use it.
    Call<TOxCvOp::TaskIterFree>(handle, request, answer);
}

// ---- Discussions ----

bool TOxCvRepositoryAgentServer::FindDiscPostingByMsgId(qint32 handle, const QString& msgId, TOxCvDiscPostingRec& rec)
{
    // The text sent is the message id and not the record's own id; the rest is an ordinary fetch
    // into the caller's record.
    return ReadRecord<TOxCvOp::FindDiscPostingByMsgId>(handle, msgId, rec);
}

QList<TOxCvDiscPostingRec> TOxCvRepositoryAgentServer::FindDiscPostingsByMsgIds(
    qint32 handle, const QStringList& msgIds)
{
    // Works on a copy, since the caller's list is constant. A repeated message id is asked for
    // once, so the result does not match msgIds place by place.
    QStringList asked = msgIds;
    asked.removeDuplicates();
    return IOxCvRepositoryServer::FindDiscPostingsByMsgIds(handle, asked);
}

void InstallServerRepositoryAgentFactory()
{
    // Made with make_shared because CreateTaskIterator relies on weak_from_this. Each call of the
    // factory gives a new agent with its own settings and sessions.
    SetServerRepositoryAgentFactory([] { return std::make_shared<TOxCvRepositoryAgentServer>(); });
}
