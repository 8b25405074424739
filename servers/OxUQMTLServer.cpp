#include "OxUQMTLServer.h"

#include "OxUCvProtocol.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUSSPIServerContext.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Socket and handler

TOxFdSocketIO::~TOxFdSocketIO()
{
    Disconnect();
}

int TOxFdSocketIO::SendBuf(const void* buffer, int count)
{
    const int fd = FFd;
    if (fd < 0)
        return -1;
    ssize_t sent;
    do
        sent = ::send(fd, buffer, size_t(count), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : int(sent);
}

int TOxFdSocketIO::PeekBuf(void* buffer, int count)
{
    const int fd = FFd;
    return fd < 0 ? -1 : int(::recv(fd, buffer, size_t(count), MSG_PEEK | MSG_DONTWAIT));
}

QString TOxFdSocketIO::ReceiveLn(const QString& delimiter)
{
    QByteArray line;
    const QByteArray end = delimiter.toUtf8();
    char c;
    while (ReceiveBuf(&c, 1) == 1) {
        line.append(c);
        if (line.endsWith(end)) {
            line.chop(end.size());
            break;
        }
    }
    return QString::fromUtf8(line);
}

int TOxFdSocketIO::ReceiveBuf(void* buffer, int count)
{
    const int fd = FFd;
    if (fd < 0)
        return -1;
    // The header's small fields are read whole (the socket's receive time-out
    // bounds the wait), so a split on the wire does not fail the packet.
    const int flags = count <= 8 ? MSG_WAITALL : 0;
    ssize_t read;
    do
        read = ::recv(fd, buffer, size_t(count), flags);
    while (read < 0 && errno == EINTR);
    return int(read);
}

bool TOxFdSocketIO::WaitForData(int milliseconds)
{
    const int fd = FFd;
    if (fd < 0)
        return false;
    pollfd entry { fd, POLLIN, 0 };
    int ready;
    do
        ready = ::poll(&entry, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void TOxFdSocketIO::Disconnect()
{
    const int fd = FFd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

bool TOxFdSocketIO::PeekExact(void* buffer, int count)
{
    const int fd = FFd;
    if (fd < 0)
        return false;
    ssize_t read;
    do
        read = ::recv(fd, buffer, size_t(count), MSG_PEEK | MSG_WAITALL);
    while (read < 0 && errno == EINTR);
    return read == count;
}

void TOxFdSocketIO::Shutdown()
{
    const int fd = FFd;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

TOxQMTLIOHandlerServer::TOxQMTLIOHandlerServer(int fd)
    : FSocketIO(fd)
{
    // An answer is encrypted exactly when the request was.
    SetEncryptionMode(qemFollowPeer);
}

// ---------------------------------------------------------------------------
// Fields

QByteArray OxQMTLField(const QByteArray& bytes)
{
    TOxMemoryStream out;
    TOxCvFieldWriter(out).Field(bytes);
    return QByteArray(out.Memory(), out.GetSize());
}

QByteArray OxQMTLIntField(qint32 value)
{
    TOxMemoryStream out;
    TOxCvFieldWriter(out).Field(value);
    return QByteArray(out.Memory(), out.GetSize());
}

TOxQMTLFieldReader::TOxQMTLFieldReader(const QByteArray& body)
    : FStream(std::make_unique<TOxMemoryStream>())
{
    FStream->WriteBuffer(body);
    FStream->SetPosition(0);
    FReader = std::make_unique<TOxCvFieldReader>(*FStream, QString());
}

TOxQMTLFieldReader::~TOxQMTLFieldReader() = default;

QByteArray TOxQMTLFieldReader::Field(int maxLength)
{
    QByteArray field;
    try {
        FReader->Field(field);
    } catch (const EOxCvException&) {
        throw EOxRTLIOException(QStringLiteral("Invalid client message."));
    }
    if (field.size() > maxLength)
        throw EOxRTLIOException(QStringLiteral("Invalid client message."));
    return field;
}

qint32 TOxQMTLFieldReader::Int()
{
    qint32 value = 0;
    try {
        FReader->Field(value);
    } catch (const EOxCvException&) {
        throw EOxRTLIOException(QStringLiteral("Invalid client message."));
    }
    return value;
}

// ---------------------------------------------------------------------------
// Log-on throttle

namespace {

quint32 SteadyMilliseconds()
{
    return quint32(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

TOxLogonThrottle::TOxLogonThrottle(TOxTickSource tickSource)
    : FTickSource(tickSource ? std::move(tickSource) : TOxTickSource(SteadyMilliseconds))
{
}

quint32 TOxLogonThrottle::PauseFor(const QString& address)
{
    std::lock_guard lock(FLock);
    const auto found = FEntries.find(address);
    if (found == FEntries.end())
        return 0;
    if (FTickSource() - found->second.Last >= WindowMs) {
        FEntries.erase(found);
        return 0;
    }
    const int doublings = qMin(found->second.Failures - 1, 5);
    return qMin<quint32>(FirstPauseMs << doublings, MaxPauseMs);
}

void TOxLogonThrottle::Failed(const QString& address)
{
    std::lock_guard lock(FLock);
    TEntry& entry = FEntries[address];
    const quint32 now = FTickSource();
    if (entry.Failures > 0 && now - entry.Last >= WindowMs)
        entry.Failures = 0;
    ++entry.Failures;
    entry.Last = now;
}

void TOxLogonThrottle::Succeeded(const QString& address)
{
    std::lock_guard lock(FLock);
    FEntries.erase(address);
}

// ---------------------------------------------------------------------------
// Sessions and calls

TOxQMTLServerSession::~TOxQMTLServerSession() = default;

TOxQMTLServerCall::TOxQMTLServerCall(
    TOxQMTLServer& server, TOxQMTLIOHandlerServer& handler, TOxQMTLServerSession& session, const QByteArray& body)
    : FServer(server)
    , FHandler(handler)
    , FSession(session)
    , FBody(body)
{
}

TOxQMTLFieldReader& TOxQMTLServerCall::Request()
{
    if (!FRequest)
        FRequest = std::make_unique<TOxQMTLFieldReader>(FBody);
    return *FRequest;
}

namespace {

QByteArray OpenedBody(TOxQMTLIOHandlerServer& handler)
{
    TOxMemoryStream& stream = handler.ReceiveStream();
    return QByteArray(stream.Memory() + TOxQMTLIOHandlerAbstract::HeaderSize,
        qMax<qsizetype>(0, stream.GetSize() - TOxQMTLIOHandlerAbstract::HeaderSize));
}

} // namespace

QByteArray TOxQMTLServerCall::Callback(const QByteArray& body)
{
    FServer.Answer(FHandler, qtcServerCallback, body, FSession.Id);
    if (!FHandler.Receive())
        throw EOxRTLIOException(QStringLiteral("No reply to a server callback."));
    FHandler.OpenPacket();
    if (FHandler.GetResponseCode() != qtcRequest)
        throw EOxRTLIOException(QStringLiteral("Invalid reply to a server callback."));
    return OpenedBody(FHandler);
}

void TOxQMTLServerCall::SendAnswerNow()
{
    FServer.Answer(FHandler, qtcDone, Answer, FSession.Id);
    FAnswerSent = true;
    Replayable = false;
}

// ---------------------------------------------------------------------------
// Server

struct TOxQMTLServer::TLogon {
    std::unique_ptr<TOxSSPIServerLogon> Context;
};

struct TOxQMTLServer::TConnection {
    TConnection(int fd, QString peer, quint64 id)
        : Handler(fd)
        , Peer(std::move(peer))
        , Id(id)
    {
    }
    TOxQMTLIOHandlerServer Handler;
    QString Peer;
    quint64 Id;
    std::thread Thread;
    std::atomic<bool> Done { false };
};

TOxQMTLServer::TOxQMTLServer(TOxQMTLServerSettings settings)
    : FSettings(std::move(settings))
    , FTickSource(SteadyMilliseconds)
{
}

TOxQMTLServer::~TOxQMTLServer()
{
    // A derived server stops in its own destructor, while its overrides
    // still exist; this only catches a server that was never stopped.
    Stop();
}

void TOxQMTLServer::SetTickSource(TOxTickSource tickSource)
{
    FTickSource = std::move(tickSource);
}

quint32 TOxQMTLServer::Now() const
{
    return FTickSource();
}

void TOxQMTLServer::Pause(quint32 milliseconds)
{
    if (milliseconds == 0)
        return;
    if (OnPause) {
        OnPause(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TOxQMTLServer::Start()
{
    const QHostAddress address(FSettings.ListenAddress);
    if (address.isNull())
        throw EOxRTLIOException(QStringLiteral("Invalid listening address %1.").arg(FSettings.ListenAddress));
    sockaddr_storage storage {};
    socklen_t length;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(FSettings.Port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(FSettings.Port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw EOxRTLIOException(
            QStringLiteral("Cannot create a socket: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        throw EOxRTLIOException(
            QStringLiteral("Cannot listen on %1:%2: %3").arg(FSettings.ListenAddress).arg(FSettings.Port).arg(reason));
    }
    sockaddr_storage bound {};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    FPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    FListenFd = fd;
    FStopping = false;
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TOxQMTLServer::Stop()
{
    FStopping = true;
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    if (FListenFd >= 0) {
        ::close(FListenFd);
        FListenFd = -1;
    }
    std::vector<std::shared_ptr<TConnection>> connections;
    {
        std::lock_guard lock(FLock);
        connections.swap(FConnections);
    }
    for (const auto& connection : connections)
        connection->Handler.SocketIO().Shutdown();
    for (const auto& connection : connections)
        if (connection->Thread.joinable())
            connection->Thread.join();
    std::map<QByteArray, std::shared_ptr<TOxQMTLServerSession>> sessions;
    {
        std::lock_guard lock(FLock);
        sessions.swap(FSessions);
    }
    for (auto& [id, session] : sessions) {
        std::lock_guard requestLock(session->RequestLock);
        SessionEnded(*session);
    }
}

int TOxQMTLServer::SessionCount()
{
    std::lock_guard lock(FLock);
    return int(FSessions.size());
}

void TOxQMTLServer::AcceptLoop()
{
    quint32 lastSweep = SteadyMilliseconds();
    while (!FStopping) {
        // Idle sessions end by themselves, not only when a request comes.
        if (SteadyMilliseconds() - lastSweep >= SessionSweepMs) {
            lastSweep = SteadyMilliseconds();
            ExpireSessions();
        }
        pollfd entry { FListenFd, POLLIN, 0 };
        if (::poll(&entry, 1, 200) <= 0)
            continue;
        sockaddr_storage peer {};
        socklen_t peerLength = sizeof peer;
        const int fd = ::accept4(FListenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Bounds the wait of a read that asked for a whole small field.
        timeval timeout { FSettings.ReadTimeoutMs / 1000, (FSettings.ReadTimeoutMs % 1000) * 1000 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // An answer is one write the client waits for.
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        QHostAddress address(reinterpret_cast<sockaddr*>(&peer));
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
        std::lock_guard lock(FLock);
        // Finished connections are joined here, so threads do not pile up.
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            if ((*it)->Done) {
                (*it)->Thread.join();
                it = FConnections.erase(it);
            } else {
                ++it;
            }
        }
        auto connection = std::make_shared<TConnection>(fd, address.toString(), ++FConnectionCounter);
        connection->Handler.SetPassword(FSettings.TransportPassword);
        connection->Handler.InitCrypto();
        connection->Handler.SetReadTimeout(FSettings.ReadTimeoutMs);
        connection->Thread = std::thread([this, connection] {
            Serve(connection);
            connection->Done = true;
        });
        FConnections.push_back(connection);
    }
}

bool TOxQMTLServer::WaitForRequest(TConnection& connection)
{
    const quint32 start = SteadyMilliseconds();
    while (!FStopping) {
        if (connection.Handler.SocketIO().WaitForData(250))
            return true;
        if (SteadyMilliseconds() - start >= quint32(FSettings.ConnectionIdleMs))
            return false;
    }
    return false;
}

void TOxQMTLServer::Answer(
    TOxQMTLIOHandlerServer& handler, qint32 code, const QByteArray& body, const QByteArray& sessionId)
{
    handler.ResetSendStream();
    handler.SendStream().WriteBuffer(body);
    handler.SetRequestCode(code);
    handler.SetSessionId(sessionId.isEmpty() ? QByteArray(SessionIdSize, '\0') : sessionId);
    handler.BuildPacket();
    if (!handler.Send())
        throw EOxRTLIOException(QStringLiteral("Error sending to the client."));
}

QByteArray TOxQMTLServer::AuthLinesBody(const QStringList& lines) const
{
    QByteArray body(4, '\0');
    qToLittleEndian<qint32>(qint32(lines.size()), body.data());
    for (const QString& line : lines)
        body += OxQMTLField(line.toUtf8());
    return body;
}

void TOxQMTLServer::Serve(const std::shared_ptr<TConnection>& connection)
{
    TOxQMTLIOHandlerServer& handler = connection->Handler;
    TLogon logon;
    QStringList schemes { QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName) };
    if (FSettings.BasicEnabled)
        schemes << QStringLiteral("Basic realm=\"Quilmar\"");
    try {
        while (WaitForRequest(*connection)) {
            if (!handler.Receive())
                break;
            TOxMemoryStream& received = handler.ReceiveStream();
            const QByteArray raw(received.Memory(), received.GetSize());
            handler.OpenPacket();
            const qint32 code = handler.GetResponseCode();
            if (FSettings.RequireEncryption && !handler.GetLastReceivedEncrypted()) {
                Answer(handler, qtcBadRequest, {}, {});
                continue;
            }
            const QByteArray body = OpenedBody(handler);
            if (code == qtcAuthenticate) {
                Authenticate(*connection, logon);
                continue;
            }
            const std::shared_ptr<TOxQMTLServerSession> session = FindSession(handler.GetSessionId(), connection->Peer);
            if (code == qtcLogout) {
                if (session)
                    EndSession(session->Id);
                Answer(handler, qtcDone, {}, {});
                continue;
            }
            if (code != qtcRequest) {
                Answer(handler, qtcBadRequest, {}, session ? session->Id : QByteArray());
                continue;
            }
            if (!session) {
                Answer(handler, qtcAuthRequired, AuthLinesBody(schemes), {});
                continue;
            }
            ++FRequestCount;
            std::lock_guard requestLock(session->RequestLock);
            if (connection->Id != session->LastConnection && raw == session->LastRequestPacket
                && !session->LastAnswerPacket.isEmpty()) {
                // The same packet again on a new connection: its answer was
                // lost, the request has run.
                session->LastConnection = connection->Id;
                if (!handler.SendAll(session->LastAnswerPacket.constData(), session->LastAnswerPacket.size()))
                    break;
                continue;
            }
            session->LastRequestPacket.clear();
            session->LastAnswerPacket.clear();
            session->LastConnection = connection->Id;
            TOxQMTLServerCall call(*this, handler, *session, body);
            qint32 answerCode = qtcDone;
            try {
                HandleRequest(call);
            } catch (const EOxRTLIOException&) {
                throw;
            } catch (const std::exception&) {
                answerCode = qtcServerError;
                call.Answer.clear();
                call.Replayable = false;
            }
            session->LastUsed = Now();
            if (call.AnswerSent())
                continue;
            if (DropAnswer && DropAnswer(*session)) {
                session->LastRequestPacket = raw;
                handler.ResetSendStream();
                handler.SendStream().WriteBuffer(call.Answer);
                handler.SetRequestCode(answerCode);
                handler.SetSessionId(session->Id);
                handler.BuildPacket();
                session->LastAnswerPacket = QByteArray(handler.SendStream().Memory(), handler.SendStream().GetSize());
                break;
            }
            Answer(handler, answerCode, call.Answer, session->Id);
            if (call.Replayable) {
                session->LastRequestPacket = raw;
                session->LastAnswerPacket = QByteArray(handler.SendStream().Memory(), handler.SendStream().GetSize());
            }
        }
    } catch (const std::exception&) {
        // A broken or malformed exchange ends the connection; the session
        // stays for the client's next connection.
    }
    handler.SocketIO().Disconnect();
}

void TOxQMTLServer::Authenticate(TConnection& connection, TLogon& logon)
{
    TOxQMTLIOHandlerServer& handler = connection.Handler;
    Pause(FThrottle.PauseFor(connection.Peer));
    TOxQMTLFieldReader reader(OpenedBody(handler));
    QString line;
    try {
        line = reader.Text(8192);
    } catch (const EOxRTLIOException&) {
        Answer(handler, qtcBadRequest, {}, {});
        return;
    }
    const QString scheme = line.section(u' ', 0, 0);
    const QByteArray parameter = line.section(u' ', 1).trimmed().toLatin1();
    QString userName;
    bool failed = true;
    try {
        if (scheme.compare(QLatin1String(TOxSSPQuilmarAuthentication::SchemeName), Qt::CaseInsensitive) == 0
            && !parameter.isEmpty()) {
            if (!logon.Context)
                logon.Context = std::make_unique<TOxSSPIServerLogon>();
            QByteArray output;
            switch (logon.Context->Step(QByteArray::fromBase64(parameter), output)) {
            case scsContinue:
                Answer(handler, qtcAuthRequired,
                    AuthLinesBody({ QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName) + u' '
                        + QString::fromLatin1(output.toBase64()) }),
                    {});
                return;
            case scsComplete:
                userName = QString::fromUtf8(logon.Context->UserName());
                failed = userName.isEmpty();
                break;
            case scsDenied:
                break;
            }
        } else if (FSettings.BasicEnabled && scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0) {
            QByteArray pair = QByteArray::fromBase64(parameter);
            const qsizetype colon = pair.indexOf(':');
            if (colon > 0) {
                QByteArray password = pair.mid(colon + 1);
                if (CheckBasicPassword(QString::fromUtf8(pair.left(colon)), password)) {
                    userName = QString::fromUtf8(pair.left(colon));
                    failed = false;
                }
                password.fill('\0');
            }
            pair.fill('\0');
        }
    } catch (const std::exception&) {
        failed = true;
    }
    logon.Context.reset();
    std::shared_ptr<TOxQMTLServerSession> session;
    if (!failed) {
        try {
            session = NewSession(userName, connection.Peer);
        } catch (const std::exception&) {
            session.reset();
        }
    }
    if (!session) {
        FThrottle.Failed(connection.Peer);
        Pause(FThrottle.PauseFor(connection.Peer));
        Answer(handler, qtcAuthFailure, {}, {});
        return;
    }
    FThrottle.Succeeded(connection.Peer);
    Answer(handler, qtcDone, {}, session->Id);
}

std::shared_ptr<TOxQMTLServerSession> TOxQMTLServer::CreateSession(const QString& /*userName*/)
{
    return std::make_shared<TOxQMTLServerSession>();
}

void TOxQMTLServer::SessionEnded(TOxQMTLServerSession& /*session*/)
{
}

bool TOxQMTLServer::CheckBasicPassword(const QString& userName, const QByteArray& password)
{
    return OxSSPICheckPassword(userName.toUtf8(), password);
}

std::shared_ptr<TOxQMTLServerSession> TOxQMTLServer::NewSession(const QString& userName, const QString& peer)
{
    std::shared_ptr<TOxQMTLServerSession> session = CreateSession(userName);
    session->UserName = userName;
    session->PeerAddress = peer;
    session->LastUsed = Now();
    std::lock_guard lock(FLock);
    do {
        session->Id = QByteArray(SessionIdSize, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(session->Id.data()), SessionIdSize / 4);
    } while (session->Id == QByteArray(SessionIdSize, '\0') || FSessions.count(session->Id));
    FSessions[session->Id] = session;
    return session;
}

std::shared_ptr<TOxQMTLServerSession> TOxQMTLServer::FindSession(const QByteArray& id, const QString& peer)
{
    const auto find = [&]() -> std::shared_ptr<TOxQMTLServerSession> {
        std::lock_guard lock(FLock);
        const auto found = FSessions.find(id);
        // A session holds only for the address it logged on from.
        if (found == FSessions.end() || found->second->PeerAddress != peer)
            return {};
        return found->second;
    };
    std::shared_ptr<TOxQMTLServerSession> session = find();
    // Idle too long: ended now rather than at the next sweep (one serving a
    // request stays).
    if (session && Now() - session->LastUsed >= quint32(FSettings.SessionIdleMs)) {
        ExpireSessions();
        session = find();
    }
    if (session)
        session->LastUsed = Now();
    return session;
}

void TOxQMTLServer::EndSession(const QByteArray& id)
{
    std::shared_ptr<TOxQMTLServerSession> session;
    {
        std::lock_guard lock(FLock);
        const auto found = FSessions.find(id);
        if (found == FSessions.end())
            return;
        session = found->second;
        FSessions.erase(found);
    }
    std::lock_guard requestLock(session->RequestLock);
    SessionEnded(*session);
}

void TOxQMTLServer::ExpireSessions()
{
    std::vector<std::shared_ptr<TOxQMTLServerSession>> expired;
    {
        std::lock_guard lock(FLock);
        const quint32 now = Now();
        for (auto it = FSessions.begin(); it != FSessions.end();) {
            // A session serving a request is in use, however long it takes.
            std::unique_lock requestLock(it->second->RequestLock, std::try_to_lock);
            if (requestLock.owns_lock() && now - it->second->LastUsed >= quint32(FSettings.SessionIdleMs)) {
                expired.push_back(it->second);
                it = FSessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& session : expired) {
        std::lock_guard requestLock(session->RequestLock);
        SessionEnded(*session);
    }
}
