/*
 * Serves a request/answer packet protocol over TCP, with one accept thread and one thread per
 * connection. Each connection thread waits for a packet, opens it, then handles a log-on or a
 * logout or finds the session by id and runs the request through HandleRequest. Sessions outlive
 * connections, so a client can return on a new socket and get a lost answer again without the
 * request running twice. FLock guards the lists of connections and sessions, and each session's
 * RequestLock lets one request of it run at a time. Where both are held, RequestLock is taken
 * first; code already under FLock may only try it.
 */
#include "OxUQMTLServer.h"

#include "OxUCvProtocol.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUSSPIServerContext.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Socket and handler

TOxFdSocketIO::~TOxFdSocketIO()
{
    Disconnect();
}

// Sends what one call accepts, which may be less than count, so the result must be checked.
// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that would
// end the process.
int TOxFdSocketIO::SendBuf(const void* buffer, int count)
{
    // Read once, so the check and the call use the same value even if Disconnect puts -1 there
    // meanwhile.
    const int fd = FFd;
    if (fd < 0)
        return -1;
    ssize_t sent;
    do
        sent = ::send(fd, buffer, size_t(count), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : int(sent);
}

namespace {

// Reads of this size or more go straight into the caller's buffer.
constexpr size_t SocketBufferSize = 16 * 1024;

} // namespace

// Hands out at most what is buffered, so the result can be short of count. A peek leaves FStart
// alone and the same bytes come again on the next read.
int TOxFdSocketIO::Take(void* buffer, int count, bool peek)
{
    const int taken = qMin(count, Buffered());
    std::memcpy(buffer, FBuffer.data() + FStart, size_t(taken));
    if (!peek)
        FStart += size_t(taken);
    return taken;
}

// Turns the whole time-out into a number of socket waits, rounded up so that the wait is not cut
// short. A time-out of 1000 with slices of 300 gives (1000 + 299) / 300 = 4.
int TOxFdSocketIO::ReceiveSlices() const
{
    if (FReceiveTimeoutMs <= 0 || FSliceMs <= 0)
        return Forever;
    return (FReceiveTimeoutMs + FSliceMs - 1) / FSliceMs;
}

// Returns the byte count, 0 when the peer has closed, or -1 with errno left for the caller to tell
// a time-out from a failure. A wait is made of several blocking reads, each ended by the socket's
// own receive time-out, so that FFd is looked at between them.
int TOxFdSocketIO::ReceiveWithin(int fd, void* buffer, size_t count, int slices)
{
    if (slices == NoWait) {
        ssize_t read;
        do
            read = ::recv(fd, buffer, count, MSG_DONTWAIT);
        while (read < 0 && errno == EINTR);
        return int(read);
    }
    for (int slice = 1;; ++slice) {
        const ssize_t read = ::recv(fd, buffer, count, 0);
        if (read >= 0)
            return int(read);
        if (errno == EINTR) {
            // An interrupted read is not a slice that passed: this cancels the loop's increment.
            --slice;
            continue;
        }
        // A slice passed with nothing: wait on, unless the time is up or
        // the socket has no time-out of ours.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || FSliceMs <= 0 || (slices != Forever && slice >= slices)
            || FFd < 0)
            return -1;
    }
}

// Adds one read's worth of bytes behind those still waiting. The callers here fill only while
// there is room; a full buffer would ask for zero bytes, and the 0 that comes back would look like
// a close.
int TOxFdSocketIO::FillWithin(int fd, int slices)
{
    if (FStart == FEnd)
        FStart = FEnd = 0;
    if (FBuffer.size() < SocketBufferSize)
        FBuffer.resize(SocketBufferSize);
    // The free space at the end is used up, so the unread bytes move to the front. With FStart at
    // 16380 and FEnd at 16384, the last 4 bytes move to offset 0 and 16380 bytes become free.
    if (FEnd == FBuffer.size()) {
        std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
        FEnd -= FStart;
        FStart = 0;
    }
    const int read = ReceiveWithin(fd, FBuffer.data() + FEnd, FBuffer.size() - FEnd, slices);
    if (read > 0)
        FEnd += size_t(read);
    return read;
}

// Sets the socket to wake after one slice and keeps the whole time-out beside it for
// ReceiveSlices. Zero or less means no overall limit, yet the socket still wakes every
// WaitSliceMs.
void TOxFdSocketIO::SetReceiveTimeout(int milliseconds)
{
    const int fd = FFd;
    if (fd < 0)
        return;
    const int slice = milliseconds > 0 ? qMin(milliseconds, WaitSliceMs) : WaitSliceMs;
    // A timeval holds seconds and microseconds: a slice of 1500 becomes 1 and 500000.
    const timeval timeout { slice / 1000, (slice % 1000) * 1000 };
    // The fields change only when the socket took the value, since the slice arithmetic counts on
    // the socket really waking that often.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0) {
        FSliceMs = slice;
        FReceiveTimeoutMs = milliseconds;
    }
}

// Shows up to count bytes without using them up and may show fewer. A close or failure is reported
// only when nothing is buffered, so bytes that came before it are still seen.
int TOxFdSocketIO::PeekBuf(void* buffer, int count)
{
    const int fd = FFd;
    if (fd < 0)
        return -1;
    if (Buffered() < count && FEnd < SocketBufferSize) {
        const int read = Fill(fd, false);
        if (read <= 0 && Buffered() == 0)
            return read;
    }
    return Take(buffer, count, true);
}

// Reads byte by byte so that nothing past the delimiter is used up; the bytes come through the
// buffer, not by a system call each. A close, failure or time-out returns the part read so far,
// with no sign that the delimiter was missing.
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

// Reads of up to 8 bytes wait for all of them; larger ones return whatever is there first and the
// caller must loop. If the peer closes in the middle of a small field, the part that came is
// returned and the result is less than count.
int TOxFdSocketIO::ReceiveBuf(void* buffer, int count)
{
    const int fd = FFd;
    if (fd < 0)
        return -1;
    // The header's small fields are read whole (the socket's receive time-out
    // bounds the wait), so a split on the wire does not fail the packet.
    if (count <= 8) {
        while (Buffered() < count) {
            const int read = Fill(fd, true);
            if (read <= 0)
                return Buffered() > 0 ? Take(buffer, count, false) : read;
        }
        return Take(buffer, count, false);
    }
    if (Buffered() > 0)
        return Take(buffer, count, false);
    // The buffer is known to be empty here, so reading past it into the caller's memory keeps the
    // bytes in order and saves a copy.
    if (size_t(count) >= SocketBufferSize)
        return ReceiveWithin(fd, buffer, size_t(count), ReceiveSlices());
    const int read = Fill(fd, true);
    return read <= 0 ? read : Take(buffer, count, false);
}

// Keeps three outcomes apart for the caller: WouldBlock when nothing has come yet, 0 for a close
// and -1 for a failure.
int TOxFdSocketIO::ReceiveNow(void* buffer, int count)
{
    const int fd = FFd;
    if (fd < 0)
        return -1;
    if (Buffered() > 0)
        return Take(buffer, count, false);
    const int read = Fill(fd, false);
    if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return WouldBlock;
    return read <= 0 ? read : Take(buffer, count, false);
}

// True means that the next read has something to report, which may be a close or an error as well
// as data. Buffered bytes are checked first, because poll knows nothing of what was already taken
// off the socket.
bool TOxFdSocketIO::WaitForData(int milliseconds)
{
    const int fd = FFd;
    if (fd < 0)
        return false;
    if (Buffered() > 0)
        return true;
    // Whole slices are waited for in the read itself, which saves a poll per request, and poll
    // covers the rest. A wait of 250 with slices of 100 is two slices of reading and then a poll
    // of 50.
    if (FSliceMs > 0 && milliseconds >= FSliceMs) {
        // The wait is the read: what comes is in the buffer when it ends.
        if (FillWithin(fd, milliseconds / FSliceMs) >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return true; // data, the close or a failure, for the read that follows
        milliseconds %= FSliceMs;
        if (milliseconds == 0)
            return false;
    }
    pollfd entry { fd, POLLIN, 0 };
    int ready;
    do
        ready = ::poll(&entry, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// The exchange gives the descriptor to one caller, so a second call does nothing and cannot close
// a number the system has since given to another socket.
void TOxFdSocketIO::Disconnect()
{
    const int fd = FFd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

// All or nothing: waits until count bytes are buffered and leaves them there for the real read. A
// count beyond the buffer size could never be gathered, so it is refused at once.
bool TOxFdSocketIO::PeekExact(void* buffer, int count)
{
    const int fd = FFd;
    if (fd < 0 || size_t(count) > SocketBufferSize)
        return false;
    while (Buffered() < count)
        if (Fill(fd, true) <= 0)
            return false;
    Take(buffer, count, true);
    return true;
}

// Wakes a thread blocked in a read of this socket but keeps the descriptor open. The serving
// thread still uses the number and closes it itself, which is why other threads call this and not
// Disconnect.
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

// Gives the largest packet allowed for this header; the smaller of the handler's own limit and the
// callback's wins. The id passed on points into the header, so the callback must not keep it after
// returning.
quint32 TOxQMTLIOHandlerServer::MaxPacketLengthFor(const char* header)
{
    if (!PacketLimit)
        return TOxQMTLIOHandlerAbstract::MaxPacketLengthFor(header);
    // The id is only looked up: no copy of it for every packet.
    return qMin(GetMaxPacketLength(), PacketLimit(QByteArray::fromRawData(header + SessionIdOffset, 16)));
}

// Control characters become question marks, so a user name holding a line break cannot start a log
// line of its own. The cast to uchar matters: with a signed char, the bytes of UTF-8 letters would
// be negative and be replaced too.
void OxServerLog(const QString& line)
{
    static std::mutex lock;
    QByteArray bytes = line.toUtf8();
    for (char& c : bytes)
        if (uchar(c) < 0x20 || c == 0x7F)
            c = '?';
    bytes += '\n';
    // One lock for the whole process keeps lines of different threads from mixing.
    std::lock_guard guard(lock);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Fields

QByteArray OxQMTLField(const QByteArray& bytes)
{
    // Writes the form that TOxQMTLFieldReader::Field reads back.
    TOxCvBytesStream out;
    TOxCvFieldWriter(out).Field(bytes);
    return out.Take();
}

QByteArray OxQMTLIntField(qint32 value)
{
    TOxCvBytesStream out;
    TOxCvFieldWriter(out).Field(value);
    return out.Take();
}

// The inner reader works on a reference to the stream, so the stream is made first and owned
// beside it.
TOxQMTLFieldReader::TOxQMTLFieldReader(const QByteArray& body)
    : FStream(std::make_unique<TOxCvBytesStream>(body))
{
    FReader = std::make_unique<TOxCvFieldReader>(*FStream, QString());
}

TOxQMTLFieldReader::~TOxQMTLFieldReader() = default;

// The error type is changed on purpose. Serve ends the connection on EOxRTLIOException, while any
// other exception from HandleRequest is answered as a server error and the connection goes on. The
// length is checked once the field has been read.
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

// A field that is no integer raises the same exception as in Field, so it too ends the connection.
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

// The 32-bit count wraps after about 49.7 days, so times are compared by unsigned difference and
// not by size. From 4294967290 to 4 the difference is 10, as it should be.
quint32 SteadyMilliseconds()
{
    return quint32(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

// An empty tick source stands for the steady clock; passing one lets the caller drive the time.
TOxLogonThrottle::TOxLogonThrottle(TOxTickSource tickSource, int freeFailures)
    : FTickSource(tickSource ? std::move(tickSource) : TOxTickSource(SteadyMilliseconds))
    , FFreeFailures(freeFailures)
{
}

// The address is part of the key, so failures from one place do not slow the same user elsewhere.
QString TOxLogonThrottle::Key(const QString& address, const QString& userName)
{
    // The package finds users ignoring case: so does the count.
    return address + u'/' + userName.toLower();
}

// Tells how long to wait before the next attempt; asking does not count as a failure. An entry
// whose last failure is WindowMs or more ago is dropped here and costs nothing.
quint32 TOxLogonThrottle::PauseFor(const QString& key)
{
    std::lock_guard lock(FLock);
    const auto found = FEntries.find(key);
    if (found == FEntries.end())
        return 0;
    if (FTickSource() - found->second.Last >= WindowMs) {
        FEntries.erase(found);
        return 0;
    }
    if (found->second.Failures <= FFreeFailures)
        return 0;
    // With 3 free failures the 4th gives FirstPauseMs, the 5th twice that, and from the 9th on it
    // stays at 32 times, unless MaxPauseMs is lower. The bound on the doublings also keeps the
    // shift small however high the count goes.
    const int doublings = qMin(found->second.Failures - FFreeFailures - 1, 5);
    return qMin<quint32>(FirstPauseMs << doublings, MaxPauseMs);
}

// The window runs from the latest failure, so steady failing keeps the count growing. A key
// already in the table needs no room made for it.
void TOxLogonThrottle::Failed(const QString& key)
{
    std::lock_guard lock(FLock);
    const quint32 now = FTickSource();
    // Guessed user names must not grow the table without end.
    if (FEntries.size() >= MaxEntries && !FEntries.count(key)) {
        std::erase_if(FEntries, [&](const auto& entry) { return now - entry.second.Last >= WindowMs; });
        // Still full after the stale entries went, so the one with the oldest failure goes. The
        // comparison is turned round to make the largest age the minimum, and ages rather than
        // tick values keep it right across a wrap.
        if (FEntries.size() >= MaxEntries)
            FEntries.erase(std::min_element(FEntries.begin(), FEntries.end(),
                [&](const auto& a, const auto& b) { return now - a.second.Last > now - b.second.Last; }));
    }
    TEntry& entry = FEntries[key];
    // The last failure is too long ago to matter: the count starts over and this one becomes the
    // first.
    if (entry.Failures > 0 && now - entry.Last >= WindowMs)
        entry.Failures = 0;
    ++entry.Failures;
    entry.Last = now;
}

// A right password wipes the earlier failures of this key, so the next slip starts with the free
// ones again.
void TOxLogonThrottle::Succeeded(const QString& key)
{
    std::lock_guard lock(FLock);
    FEntries.erase(key);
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

// The reader is made on first use and then kept, so later calls go on where the last field ended.
TOxQMTLFieldReader& TOxQMTLServerCall::Request()
{
    if (!FRequest)
        FRequest = std::make_unique<TOxQMTLFieldReader>(FBody);
    return *FRequest;
}

namespace {

// A block at most this large is kept from packet to packet for the copies
// a resend needs; a larger one is given back after its packet.
constexpr qsizetype KeptPacketCapacity = 1024 * 1024;

// The bytes copied into the array's own block when it has one large enough.
void KeepBytes(QByteArray& to, const char* data, qsizetype size)
{
    // The source must not lie inside the target, since an oversized block is let go before the
    // copy.
    if (to.capacity() > KeptPacketCapacity)
        to = QByteArray();
    to.resize(size);
    std::memcpy(to.data(), data, size_t(size));
}

// A copy of what follows the header, so it outlives the next packet received into the same stream.
// The lower bound of 0 matters for a packet shorter than the header: QByteArray takes a negative
// length as a request to look for a terminating zero.
QByteArray OpenedBody(TOxQMTLIOHandlerServer& handler)
{
    TOxMemoryStream& stream = handler.ReceiveStream();
    return QByteArray(stream.Memory() + TOxQMTLIOHandlerAbstract::HeaderSize,
        qMax<qsizetype>(0, stream.GetSize() - TOxQMTLIOHandlerAbstract::HeaderSize));
}

} // namespace

// Asks the client something in the middle of its own request, on the same connection, and waits
// for the reply, which must carry the request code. The receive stream is overwritten by this,
// which is why Serve copies the request's body out first. Any failure ends the connection.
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

// Lets a request answer the client and go on working. Serve then sends nothing more and keeps no
// copy for a resend, so an exception thrown after this call is not reported to the client.
void TOxQMTLServerCall::SendAnswerNow()
{
    FServer.Answer(FHandler, qtcDone, Answer, FSession.Id);
    FAnswerSent = true;
    Replayable = false;
}

// ---------------------------------------------------------------------------
// Server

struct TOxQMTLServer::TLogon {
    // Holds the handshake between its packets; set on the first step and dropped when the attempt
    // is decided.
    std::unique_ptr<TOxSSPIServerLogon> Context;
};

// Shared between the connection's own thread and those that look for one to close. Others read the
// atomics, take the fields marked as under the lock with FLock held, and may call Shutdown on the
// socket; the packet blocks belong to the serving thread.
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
    // The request being served as it arrived.
    QByteArray Raw;
    // Its opened body, and the block the last answer was written in: kept
    // so that a request in steady use takes no heap block for either.
    QByteArray Body;
    QByteArray AnswerBlock;
    // The session its last request was served in.
    std::weak_ptr<TOxQMTLServerSession> LastSession;
    // Joined by AcceptLoop once Done is set, or by Stop. Destroying a thread object that is still
    // joinable would end the process.
    std::thread Thread;
    std::atomic<bool> Done { false };
    // A session was found or made on it.
    std::atomic<bool> Authenticated { false };
    // A packet is being received or served (not waiting for the next).
    std::atomic<bool> Busy { false };
    // Shut down to make room; no longer counted.
    std::atomic<bool> Closing { false };
    // In steady clock milliseconds, not the server's tick source; stamped each time the connection
    // starts to wait.
    std::atomic<quint32> LastActive { 0 };
    // The user its last session is of (folded), and whether an
    // administrator: under the server's lock.
    QString UserKey;
    bool Privileged = false;
    // The session it was last counted for; its own thread's.
    QByteArray BoundSession;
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

// To be called before Start, since the serving threads read the source without a lock. It drives
// the idle time of sessions; that of connections uses the steady clock directly.
void TOxQMTLServer::SetTickSource(TOxTickSource tickSource)
{
    FTickSource = std::move(tickSource);
}

quint32 TOxQMTLServer::Now() const
{
    return FTickSource();
}

// Holds up the calling connection's thread alone. OnPause, when set, takes the place of the real
// sleep.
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

// Throws when the address is invalid or cannot be bound, before any thread exists. The accept
// thread starts last because it uses the listener, the port and the connection limit set up here.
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
        // Taken before the close, which may change errno.
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        throw EOxRTLIOException(
            QStringLiteral("Cannot listen on %1:%2: %3").arg(FSettings.ListenAddress).arg(FSettings.Port).arg(reason));
    }
    // Asks which port was really bound: with port 0 in the settings the system picks one.
    sockaddr_storage bound {};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    FPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    FListenFd = fd;
    FStopping = false;
    // Started here, so that the first log-on does not pay for it either; a
    // server without the package still serves Basic log-ons.
    try {
        // The package object is made just to have the start-up done and is dropped at once; the
        // library handle stays until Stop. A failure here is not fatal.
        FPackageLib = TOxSSPILib::Acquire();
        TOxSSPISecurityPkg package(FPackageLib, QByteArray(TOxSSPQuilmarAuthentication::SchemeName));
    } catch (const EOxSSPIException&) {
    }
    // Each connection takes a descriptor; some stay for files and the
    // databases, so the limit never leads to failing accepts.
    FMaxConnections = qMax(1, FSettings.MaxConnections);
    // Keeps 128 descriptors back. A limit of 1024 allows at most 896 connections; a limit of 136
    // or less is treated as 136 and allows 8.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        FMaxConnections = int(qBound<rlim_t>(1, rlim_t(FMaxConnections), qMax<rlim_t>(files.rlim_cur, 136) - 128));
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters: first the accept thread, so that no connection is added; then the
// connections, so that no request runs; and last the sessions those requests used. A second call
// finds nothing left to do.
void TOxQMTLServer::Stop()
{
    FStopping = true;
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    if (FListenFd >= 0) {
        ::close(FListenFd);
        FListenFd = -1;
    }
    // Swapped out under the lock and joined outside it, because the threads being waited for take
    // FLock themselves.
    std::vector<std::shared_ptr<TConnection>> connections;
    {
        std::lock_guard lock(FLock);
        connections.swap(FConnections);
    }
    // All sockets are shut down before the first join, so the threads wind down side by side and
    // not one after the other.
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
        session->Ended = true;
        std::lock_guard requestLock(session->RequestLock);
        SessionEnded(*session);
    }
    FPackageLib.reset();
}

int TOxQMTLServer::SessionCount()
{
    std::lock_guard lock(FLock);
    return int(FSessions.size());
}

// Connections told to close are left out although their threads may still be winding down, so this
// can be less than the number of open sockets.
int TOxQMTLServer::ConnectionCount()
{
    std::lock_guard lock(FLock);
    return int(std::count_if(FConnections.begin(), FConnections.end(),
        [](const std::shared_ptr<TConnection>& connection) { return !connection->Done && !connection->Closing; }));
}

// The caller gets owning copies and can walk them without the lock; a session may end meanwhile,
// but its object stays.
std::vector<std::shared_ptr<TOxQMTLServerSession>> TOxQMTLServer::Sessions()
{
    std::vector<std::shared_ptr<TOxQMTLServerSession>> sessions;
    std::lock_guard lock(FLock);
    for (const auto& [id, session] : FSessions)
        sessions.push_back(session);
    return sessions;
}

namespace {

// The connection that gives way first: a stranger's before a logged-on
// user's, then the longest idle.
template <class TConnection> bool GivesWayBefore(const TConnection& candidate, const TConnection* than, quint32 now)
{
    // With no choice made yet, the first candidate is taken.
    if (!than)
        return true;
    const bool stranger = !candidate.Authenticated;
    if (stranger != !than->Authenticated)
        return stranger;
    // At 10000, one last active at 2000 is 8000 old and one at 7000 is 3000 old, so the first
    // gives way. On a tie the earlier choice stays.
    return now - candidate.LastActive > now - than->LastActive;
}

} // namespace

// False means that the new socket is to be closed. The limit per address is looked at first, and
// there only a connection of the same address gives way, so one address at its limit does not push
// out others.
bool TOxQMTLServer::AdmitConnection(const QString& peer)
{
    // Under FLock. Only a connection waiting for its next request gives
    // way, never an administrator's; a logged-on client whose idle
    // connection closed comes back on a new one with its session.
    TConnection* oldestFromPeer = nullptr;
    TConnection* oldest = nullptr;
    int total = 0;
    int fromPeer = 0;
    const quint32 now = SteadyMilliseconds();
    for (const auto& connection : FConnections) {
        if (connection->Done || connection->Closing)
            continue;
        ++total;
        const bool samePeer = connection->Peer == peer;
        fromPeer += samePeer ? 1 : 0;
        // Busy and administrators' connections count towards the limits but are not offered as
        // victims.
        if (connection->Busy || connection->Privileged)
            continue;
        if (GivesWayBefore(*connection, oldest, now))
            oldest = connection.get();
        if (samePeer && GivesWayBefore(*connection, oldestFromPeer, now))
            oldestFromPeer = connection.get();
    }
    TConnection* victim = nullptr;
    // The new connection is not in the list yet, hence "at least": with a limit of 20 and 20 open,
    // one must go before the 21st comes in.
    if (fromPeer >= qMax(1, ConnectionLimitFor(peer))) {
        if (!oldestFromPeer)
            return false;
        victim = oldestFromPeer;
    } else if (total >= FMaxConnections) {
        if (!oldest)
            return false;
        victim = oldest;
    }
    if (victim) {
        // Marked under the lock, so the next count leaves it out without waiting for its thread to
        // end.
        victim->Closing = true;
        victim->Handler.SocketIO().Shutdown();
    }
    return true;
}

// Counts a connection under its user once its session is known, and closes an idle one when that
// is too many. False means that no idle one was found and the caller must end this connection.
bool TOxQMTLServer::BindConnection(TConnection& connection, const TOxQMTLServerSession& session)
{
    connection.BoundSession = session.Id;
    std::lock_guard lock(FLock);
    connection.UserKey = session.UserName.toLower();
    connection.Privileged = session.Privileged;
    // Administrators are held to neither the limit per user nor the one on ordinary connections.
    if (session.Privileged)
        return true;
    int ofUser = 0;
    int ordinary = 0;
    TConnection* oldestOfUser = nullptr;
    TConnection* oldestOrdinary = nullptr;
    const quint32 now = SteadyMilliseconds();
    for (const auto& other : FConnections) {
        if (other->Done || other->Closing || other->UserKey.isEmpty() || other->Privileged)
            continue;
        ++ordinary;
        const bool mine = other->UserKey == connection.UserKey;
        ofUser += mine ? 1 : 0;
        if (other.get() == &connection || other->Busy)
            continue;
        if (GivesWayBefore(*other, oldestOrdinary, now))
            oldestOrdinary = other.get();
        if (mine && GivesWayBefore(*other, oldestOfUser, now))
            oldestOfUser = other.get();
    }
    TConnection* victim = nullptr;
    // This connection is in its own count already, hence "more than": with 4 allowed, the fifth
    // makes 5 and one must go. The second limit leaves ReservedConnections free for
    // administrators; of 100 with 10 reserved, the 91st ordinary one needs a victim.
    if (ofUser > qMax(1, FSettings.MaxConnectionsPerUser))
        victim = oldestOfUser;
    else if (ordinary > qMax(1, FMaxConnections - qMax(0, FSettings.ReservedConnections)))
        victim = oldestOrdinary;
    else
        return true;
    if (!victim) {
        // Taken out of the count again, as the caller is about to close it.
        connection.UserKey.clear();
        return false;
    }
    victim->Closing = true;
    victim->Handler.SocketIO().Shutdown();
    return true;
}

// Called under FLock before the new session is in the map. It removes idle sessions until one more
// fits both limits and puts them in ended, for the caller to finish after letting FLock go. On
// EOxSessionLimit the list may already hold some.
void TOxQMTLServer::MakeRoomForSession(
    const TOxQMTLServerSession& session, std::vector<std::shared_ptr<TOxQMTLServerSession>>& ended)
{
    if (session.Privileged)
        return;
    const quint32 now = Now();
    const auto endOldest = [&](const auto& counts, int limit, const char* what) {
        for (;;) {
            int count = 0;
            auto victim = FSessions.end();
            for (auto it = FSessions.begin(); it != FSessions.end(); ++it) {
                if (!counts(*it->second))
                    continue;
                ++count;
                // The request lock is only tried: a serving thread holds it while asking for
                // FLock, which is held here, so waiting would lock both up. A request that gets
                // the lock after the session was chosen finds Ended set and is turned away by
                // Serve.
                if (victim == FSessions.end() || it->second->IdleFor(now) > victim->second->IdleFor(now)) {
                    // One serving a request is in use.
                    std::unique_lock requestLock(it->second->RequestLock, std::try_to_lock);
                    if (requestLock.owns_lock())
                        victim = it;
                }
            }
            // With a limit of 3 and 3 held, the longest idle one goes and the next round counts 2
            // and returns. Limits below 1 act as 1.
            if (count < qMax(1, limit))
                return;
            // There are too many, and each one counted is serving a request.
            if (victim == FSessions.end())
                throw EOxSessionLimit(QStringLiteral("Too many sessions of the %1.").arg(QLatin1String(what)));
            victim->second->Ended = true;
            // The copy keeps the session alive once the map lets go of it.
            ended.push_back(victim->second);
            FSessions.erase(victim);
        }
    };
    const QString user = session.UserName.toLower();
    endOldest([&](const TOxQMTLServerSession& other) { return !other.Privileged && other.UserName.toLower() == user; },
        FSettings.MaxSessionsPerUser, "user");
    endOldest(
        [&](const TOxQMTLServerSession& other) {
            return !other.Privileged && other.PeerAddress == session.PeerAddress;
        },
        FSettings.MaxSessionsPerAddress, "address");
}

// Takes in connections and, between them, expires idle sessions and runs Sweep. All of it shares
// one thread, so a slow Sweep holds up new clients.
void TOxQMTLServer::AcceptLoop()
{
    quint32 lastSweep = SteadyMilliseconds();
    while (!FStopping) {
        // Idle sessions end by themselves, not only when a request comes.
        if (SteadyMilliseconds() - lastSweep >= SessionSweepMs) {
            lastSweep = SteadyMilliseconds();
            ExpireSessions();
            try {
                Sweep();
            } catch (const std::exception&) {
            }
        }
        pollfd entry { FListenFd, POLLIN, 0 };
        // The short wait lets the loop notice FStopping and a sweep that is due, even when no
        // client comes.
        if (::poll(&entry, 1, 200) <= 0)
            continue;
        sockaddr_storage peer {};
        socklen_t peerLength = sizeof peer;
        const int fd = ::accept4(FListenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors the listener stays readable: wait rather
            // than spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // An answer is one write the client waits for.
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        // An IPv4 client on an IPv6 socket appears as a mapped address. It is turned into plain
        // IPv4, because the text serves as the key for the connection limits, the log-on count and
        // the session's address check.
        QHostAddress address(reinterpret_cast<sockaddr*>(&peer));
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
        std::lock_guard lock(FLock);
        // Finished connections are joined here, so threads do not pile up.
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            // Setting Done is the last step of the thread's function and takes no lock, so joining
            // under FLock waits just for the thread to exit.
            if ((*it)->Done) {
                (*it)->Thread.join();
                it = FConnections.erase(it);
            } else {
                ++it;
            }
        }
        // Over the limits the client gets a close and no answer packet.
        if (!AdmitConnection(address.toString())) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_shared<TConnection>(fd, address.toString(), ++FConnectionCounter);
        connection->LastActive = SteadyMilliseconds();
        // The callback holds a plain pointer because the connection owns the handler that owns the
        // callback; a shared one would keep the connection alive for good.
        connection->Handler.PacketLimit
            = [this, raw = connection.get()](const QByteArray& sessionId) { return PacketLimitFor(*raw, sessionId); };
        connection->Handler.SetPassword(FSettings.TransportPassword);
        connection->Handler.InitCrypto();
        connection->Handler.SetReadTimeout(FSettings.ReadTimeoutMs);
        // Bounds the wait of a read that asked for a whole small field.
        connection->Handler.SocketIO().SetReceiveTimeout(FSettings.ReadTimeoutMs);
        // The thread owns a share of the connection, so the object outlasts Serve even if the list
        // drops it.
        connection->Thread = std::thread([this, connection] {
            Serve(connection);
            connection->Done = true;
        });
        // FLock has been held since before the thread started, so BindConnection, which needs it,
        // finds the connection in the list.
        FConnections.push_back(connection);
    }
}

// Waits in pieces of 250 ms so that Stop is noticed. True can also mean that the peer has closed,
// which the Receive that follows finds out; false ends the connection for idleness or for Stop.
bool TOxQMTLServer::WaitForRequest(TConnection& connection)
{
    // Stamped just before: a second read of the clock on every request
    // would tell nothing new.
    const quint32 start = connection.LastActive;
    while (!FStopping) {
        if (connection.Handler.SocketIO().WaitForData(250))
            return true;
        if (SteadyMilliseconds() - start >= quint32(FSettings.ConnectionIdleMs))
            return false;
    }
    return false;
}

// Builds and sends one packet and throws when it cannot be sent, which ends the connection. The
// built packet stays in the send stream, from where Serve copies it for a resend.
void TOxQMTLServer::Answer(
    TOxQMTLIOHandlerServer& handler, qint32 code, const QByteArray& body, const QByteArray& sessionId)
{
    handler.ResetSendStream();
    handler.SendStream().WriteBuffer(body);
    handler.SetRequestCode(code);
    // An answer that belongs to no session carries zeros in place of the id.
    handler.SetSessionId(sessionId.isEmpty() ? QByteArray(SessionIdSize, '\0') : sessionId);
    handler.BuildPacket();
    if (!handler.Send())
        throw EOxRTLIOException(QStringLiteral("Error sending to the client."));
}

// The number of lines as 4 bytes, lowest first, then each line as a field. Two schemes give 02 00
// 00 00 and two fields.
QByteArray TOxQMTLServer::AuthLinesBody(const QStringList& lines) const
{
    QByteArray body(4, '\0');
    qToLittleEndian<qint32>(qint32(lines.size()), body.data());
    for (const QString& line : lines)
        body += OxQMTLField(line.toUtf8());
    return body;
}

// Chosen from the packet's header: a connection not logged on gets the small log-on limit, unless
// the id belongs to a session of the same address. This only sizes the packet; Serve still looks
// the session up before it runs anything.
quint32 TOxQMTLServer::PacketLimitFor(TConnection& connection, const QByteArray& sessionId)
{
    if (!connection.Authenticated) {
        // A logged-on client's first packet on a new connection.
        std::lock_guard lock(FLock);
        const auto found = FSessions.find(sessionId);
        if (found == FSessions.end() || found->second->PeerAddress != connection.Peer)
            return FSettings.LogonPacketLimit;
    }
    // Reached for known clients alone, whose large packets may take longer than the time allowed
    // for a log-on packet.
    connection.Handler.SetPacketTimeLimit(0);
    return TOxQMTLIOHandlerAbstract::DefaultMaxPacketLength;
}

// Runs on the connection's own thread until the client leaves, stays idle too long or breaks the
// protocol. Each round receives one packet and ends with an answer, a resend or the end of the
// loop.
void TOxQMTLServer::Serve(const std::shared_ptr<TConnection>& connection)
{
    TOxQMTLIOHandlerServer& handler = connection->Handler;
    TLogon logon;
    std::weak_ptr<TOxQMTLServerSession> served;
    QStringList schemes { QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName) };
    if (FSettings.BasicEnabled)
        schemes << QStringLiteral("Basic realm=\"Quilmar\"");
    try {
        for (;;) {
            // From here until a packet arrives the connection may be picked to give way to
            // another.
            connection->Busy = false;
            connection->LastActive = SteadyMilliseconds();
            if (!WaitForRequest(*connection))
                break;
            connection->Busy = true;
            // Set again for every packet until a session is known, so a stranger cannot hold the
            // thread by sending slowly.
            if (!connection->Authenticated)
                handler.SetPacketTimeLimit(FSettings.LogonPacketTimeMs);
            if (!handler.Receive())
                break;
            // As it came over the wire, before opening decrypts it in place:
            // kept for a resend of the request. The array the session kept
            // last is taken back for it, so its block is used again.
            TOxMemoryStream& received = handler.ReceiveStream();
            QByteArray& raw = connection->Raw;
            KeepBytes(raw, received.Memory(), received.GetSize());
            handler.OpenPacket();
            const qint32 code = handler.GetResponseCode();
            // Checked before the code or the body is acted on, so a plain packet can neither log
            // on nor run a request. The connection stays open.
            if (FSettings.RequireEncryption && !handler.GetLastReceivedEncrypted()) {
                Answer(handler, qtcBadRequest, {}, {});
                continue;
            }
            {
                TOxMemoryStream& opened = handler.ReceiveStream();
                KeepBytes(connection->Body, opened.Memory() + TOxQMTLIOHandlerAbstract::HeaderSize,
                    qMax<qsizetype>(0, opened.GetSize() - TOxQMTLIOHandlerAbstract::HeaderSize));
            }
            const QByteArray& body = connection->Body;
            if (code == qtcAuthenticate) {
                Authenticate(*connection, logon);
                continue;
            }
            const std::shared_ptr<TOxQMTLServerSession> session
                = ConnectionSession(*connection, handler.GetSessionId());
            // Logging out with an unknown id is answered as done too. EndSession waits for the
            // session's request lock, so this has to come before that lock is taken below.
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
            connection->Authenticated = true;
            served = session;
            // The limits are worked out again only when the session differs from the one last
            // counted, which spares the server's lock on most requests.
            if (connection->BoundSession != session->Id && !BindConnection(*connection, *session)) {
                Answer(handler, qtcServiceUnavailable, {}, {});
                break;
            }
            ++FRequestCount;
            // Held until the round ends, answer included, so requests of one session on several
            // connections run one after the other.
            std::lock_guard requestLock(session->RequestLock);
            if (session->Ended) {
                // Logged out or expired while this request waited for it.
                Answer(handler, qtcAuthRequired, AuthLinesBody(schemes), {});
                continue;
            }
            // All three must hold. An identical packet on the same connection is a new request and
            // runs; with no kept answer there is nothing to send again, so the request runs as
            // well.
            if (connection->Id != session->LastConnection && raw == session->LastRequestPacket
                && !session->LastAnswerPacket.isEmpty()) {
                // The same packet again on a new connection: its answer was
                // lost, the request has run.
                session->LastConnection = connection->Id;
                if (!handler.SendAll(session->LastAnswerPacket.constData(), session->LastAnswerPacket.size()))
                    break;
                continue;
            }
            // Emptied, not freed: their blocks hold the next ones.
            session->LastRequestPacket.resize(0);
            session->LastAnswerPacket.resize(0);
            session->LastConnection = connection->Id;
            TOxQMTLServerCall call(*this, handler, *session, body);
            // Emptied, its block kept for the answer to be written in.
            call.Answer = std::move(connection->AnswerBlock);
            call.Answer.resize(0);
            qint32 answerCode = qtcDone;
            // A broken exchange with the client is passed on and ends the connection. Any other
            // failure becomes a server error answer without its text, and neither packet is kept.
            try {
                HandleRequest(call);
            } catch (const EOxRTLIOException&) {
                throw;
            } catch (const std::exception&) {
                answerCode = qtcServerError;
                call.Answer.clear();
                call.Replayable = false;
            }
            // Stamped again after the run, so a long request does not count as idle time.
            session->LastUsed = Now();
            if (call.AnswerSent())
                continue;
            // Plays a lost answer: the request has run and its packet is kept, but nothing is sent
            // and the connection ends. The client's resend on a new connection then takes the
            // replay path above.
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
                // The session gets the request without a copy, and the connection gets the
                // session's old block for its next packet.
                std::swap(session->LastRequestPacket, raw);
                TOxMemoryStream& sent = handler.SendStream();
                KeepBytes(session->LastAnswerPacket, sent.Memory(), sent.GetSize());
            }
            // A block above the limit is freed with the call, so one large answer does not tie up
            // memory for as long as the connection lasts.
            if (call.Answer.capacity() <= KeptPacketCapacity)
                connection->AnswerBlock = std::move(call.Answer);
        }
    } catch (const std::exception&) {
        // A broken or malformed exchange ends the connection; the session
        // stays for the client's next connection.
    }
    handler.SocketIO().Disconnect();
    // What the session left open on this connection is not left to block
    // others until it expires; a newer connection of the session keeps it.
    if (const std::shared_ptr<TOxQMTLServerSession> session = served.lock()) {
        // Waits for a request of the same session that may be running on another connection; FLock
        // comes second, as everywhere.
        std::lock_guard requestLock(session->RequestLock);
        bool live;
        {
            std::lock_guard lock(FLock);
            live = FSessions.count(session->Id) != 0;
        }
        // A session no longer in the map is finished by whoever removed it. One whose last request
        // came over another connection is still in use there.
        if (live && session->LastConnection == connection->Id) {
            try {
                ConnectionLost(*session);
            } catch (const std::exception&) {
            }
        }
    }
}

// Handles one log-on packet: a scheme name, a space and a Base64 token. The package's scheme may
// need several packets, with logon holding its state between them; Basic is decided in one. The
// end is a new session, a failure that is counted, or a refusal that is not.
void TOxQMTLServer::Authenticate(TConnection& connection, TLogon& logon)
{
    TOxQMTLIOHandlerServer& handler = connection.Handler;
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
    const bool quilmar
        = scheme.compare(QLatin1String(TOxSSPQuilmarAuthentication::SchemeName), Qt::CaseInsensitive) == 0;
    // With Basic switched off its token stays empty, and the attempt ends below like a wrong
    // password.
    const bool basic = FSettings.BasicEnabled && scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0;
    QByteArray token = quilmar || basic ? QByteArray::fromBase64(parameter) : QByteArray();
    // The step that decides is counted under the user it names.
    QString claimed;
    if (quilmar)
        claimed = QString::fromUtf8(OxQuilmarTokenUserName(token));
    else if (basic)
        claimed = QString::fromUtf8(token.left(qMax<qsizetype>(0, token.indexOf(':'))));
    const bool deciding = basic || !claimed.isEmpty();
    const QString key = TOxLogonThrottle::Key(connection.Peer, claimed);
    // The wait comes before the check, so a right guess after many failures is slowed like a wrong
    // one. A token naming no user does not decide yet and is not held up.
    if (deciding)
        Pause(FThrottle.PauseFor(key));
    QString userName;
    bool failed = true;
    bool unreachable = false;
    try {
        if (quilmar && !token.isEmpty()) {
            if (!logon.Context)
                logon.Context = std::make_unique<TOxSSPIServerLogon>();
            QByteArray output;
            switch (logon.Context->Step(token, output)) {
            // The challenge goes back and the context stays in logon for the client's next packet.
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
        } else if (basic) {
            const qsizetype colon = token.indexOf(':');
            // Split at the first colon, so a password may hold more of them: "anna:a:b" is user
            // anna with password a:b. A colon in first place means an empty name and fails.
            if (colon > 0) {
                QByteArray password = token.mid(colon + 1);
                if (CheckBasicPassword(QString::fromUtf8(token.left(colon)), password)) {
                    userName = QString::fromUtf8(token.left(colon));
                    failed = false;
                }
                password.fill('\0');
            }
        }
    } catch (const EOxSSPIException& error) {
        unreachable = error.Status() == SEC_E_NO_AUTHENTICATING_AUTHORITY;
        failed = true;
    } catch (const std::exception&) {
        failed = true;
    }
    token.fill('\0');
    // The attempt is decided, by success, refusal or exception, so the next one starts a fresh
    // handshake.
    logon.Context.reset();
    std::shared_ptr<TOxQMTLServerSession> session;
    if (!failed) {
        try {
            // A right password may still give no session: CreateSession can refuse the user, or
            // the limits may leave no room. The handlers below keep those cases apart, since only
            // some count as a failed log-on.
            session = NewSession(userName, connection.Peer);
        } catch (const EOxAuthorityUnreachable&) {
            unreachable = true;
        } catch (const EOxSessionLimit&) {
            // The password was right: neither counted nor answered as wrong.
            FThrottle.Succeeded(key);
            OxServerLog(QStringLiteral("%1: log-on of \"%2\" from %3 refused: all the sessions it may hold are "
                                       "serving")
                            .arg(FSettings.LogName, claimed.left(64), connection.Peer));
            Answer(handler, qtcServiceUnavailable, {}, {});
            return;
        } catch (const std::exception&) {
            session.reset();
        }
    }
    if (unreachable) {
        // Not the user's fault: neither counted nor answered as a wrong
        // password.
        OxServerLog(QStringLiteral("%1: the authentication server cannot be reached; log-on of \"%2\" from %3 "
                                   "refused")
                        .arg(FSettings.LogName, claimed.left(64), connection.Peer));
        Answer(handler, qtcServiceUnavailable, {}, {});
        return;
    }
    // Counted first and paused after, so the pause before the answer already includes this
    // failure. An attempt that names no user counts under the address with an empty name.
    if (!session) {
        FThrottle.Failed(key);
        OxServerLog(QStringLiteral("%1: failed log-on of \"%2\" from %3")
                        .arg(FSettings.LogName, claimed.left(64), connection.Peer));
        Pause(FThrottle.PauseFor(key));
        Answer(handler, qtcAuthFailure, {}, {});
        return;
    }
    FThrottle.Succeeded(key);
    connection.Authenticated = true;
    // Throwing leaves Serve's loop and closes the connection once the client has its answer.
    if (!BindConnection(connection, *session)) {
        Answer(handler, qtcServiceUnavailable, {}, {});
        throw EOxRTLIOException(QStringLiteral("No room for the connection."));
    }
    // The client learns its session id from this answer's header and sends it with later requests.
    Answer(handler, qtcDone, {}, session->Id);
}

// An override can return its own kind of session or refuse the user by throwing. NewSession calls
// it without holding FLock and fills in the name, address and id afterwards.
std::shared_ptr<TOxQMTLServerSession> TOxQMTLServer::CreateSession(const QString& /*userName*/)
{
    return std::make_shared<TOxQMTLServerSession>();
}

// Called once the session is out of the map, with its request lock held and FLock free, so no
// request of it is running.
void TOxQMTLServer::SessionEnded(TOxQMTLServerSession& /*session*/)
{
}

// Called with the session's request lock held, while the session itself lives on.
void TOxQMTLServer::ConnectionLost(TOxQMTLServerSession& /*session*/)
{
}

// Runs on the accept thread with no lock held; exceptions from it are dropped there.
void TOxQMTLServer::Sweep()
{
}

// Called under FLock, so an override must not use methods that take it, such as SessionCount.
int TOxQMTLServer::ConnectionLimitFor(const QString& /*peer*/)
{
    return FSettings.MaxConnectionsPerAddress;
}

bool TOxQMTLServer::CheckBasicPassword(const QString& userName, const QByteArray& password)
{
    return OxSSPICheckPassword(userName.toUtf8(), password);
}

// Makes room, gives the session a random id and puts it in the map; it cannot be found before
// that. Throws EOxSessionLimit when no room can be made.
std::shared_ptr<TOxQMTLServerSession> TOxQMTLServer::NewSession(const QString& userName, const QString& peer)
{
    std::shared_ptr<TOxQMTLServerSession> session = CreateSession(userName);
    session->UserName = userName;
    session->PeerAddress = peer;
    session->LastUsed = Now();
    std::vector<std::shared_ptr<TOxQMTLServerSession>> ended;
    const auto endAll = [&] {
        for (const auto& old : ended) {
            std::lock_guard requestLock(old->RequestLock);
            try {
                SessionEnded(*old);
            } catch (const std::exception&) {
            }
        }
    };
    // Sessions that gave way end once the lock is let go: ending one waits
    // for its request lock, which a serving thread holds before FLock.
    bool room = true;
    {
        std::lock_guard lock(FLock);
        try {
            MakeRoomForSession(*session, ended);
        } catch (const EOxSessionLimit&) {
            room = false;
        }
    }
    if (!room) {
        // Some sessions may have been removed for the user's limit before the address limit
        // failed, and they still need their SessionEnded.
        endAll();
        throw EOxSessionLimit(QStringLiteral("No room for another session of %1.").arg(userName));
    }
    {
        std::lock_guard lock(FLock);
        do {
            session->Id = QByteArray(SessionIdSize, '\0');
            // Filled in words of 4 bytes, so the size has to be a multiple of 4. An id of zeros is
            // drawn again because it stands for "no session" in answers, and so is one already in
            // use.
            QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(session->Id.data()), SessionIdSize / 4);
        } while (session->Id == QByteArray(SessionIdSize, '\0') || FSessions.count(session->Id));
        FSessions[session->Id] = session;
    }
    endAll();
    return session;
}

// Finding a session also counts as using it. An id from another address gets the same empty result
// as an unknown one.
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
    if (session && session->IdleFor(Now()) >= quint32(FSettings.SessionIdleMs)) {
        // Looked up again because the sweep may have removed it; if it is serving a request it
        // stays and is returned.
        ExpireSessions();
        session = find();
    }
    if (session)
        session->LastUsed = Now();
    return session;
}

std::shared_ptr<TOxQMTLServerSession> TOxQMTLServer::ConnectionSession(TConnection& connection, const QByteArray& id)
{
    // The session of the connection's last request, while it lasts: its id
    // compared here, not looked up under the lock every connection takes.
    // Its address was checked when this connection first found it.
    std::shared_ptr<TOxQMTLServerSession> session = connection.LastSession.lock();
    if (session && !session->Ended && session->Id == id) {
        const quint32 now = Now();
        if (session->IdleFor(now) < quint32(FSettings.SessionIdleMs)) {
            session->LastUsed = now;
            return session;
        }
    }
    session = FindSession(id, connection.Peer);
    // A weak reference, so a session that has ended is not kept alive by an idle connection. An
    // empty result clears the old one.
    connection.LastSession = session;
    return session;
}

// Does nothing for an unknown id. The caller must not hold the session's request lock, which is
// waited for here.
void TOxQMTLServer::EndSession(const QByteArray& id)
{
    std::shared_ptr<TOxQMTLServerSession> session;
    {
        std::lock_guard lock(FLock);
        const auto found = FSessions.find(id);
        if (found == FSessions.end())
            return;
        session = found->second;
        // Set before waiting for the running request, so others queued behind it are turned away
        // when they get the lock.
        session->Ended = true;
        FSessions.erase(found);
    }
    std::lock_guard requestLock(session->RequestLock);
    SessionEnded(*session);
}

// Removes idle sessions under FLock and finishes them after it is released, since SessionEnded may
// take long and needs the request lock.
void TOxQMTLServer::ExpireSessions()
{
    std::vector<std::shared_ptr<TOxQMTLServerSession>> expired;
    {
        std::lock_guard lock(FLock);
        const quint32 now = Now();
        for (auto it = FSessions.begin(); it != FSessions.end();) {
            // A session serving a request is in use, however long it takes.
            std::unique_lock requestLock(it->second->RequestLock, std::try_to_lock);
            if (requestLock.owns_lock() && it->second->IdleFor(now) >= quint32(FSettings.SessionIdleMs)) {
                it->second->Ended = true;
                // Kept before the erase: the lock tried above still holds the session's mutex,
                // which must not go away before it is released.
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
