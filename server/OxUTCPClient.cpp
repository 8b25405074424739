/*
 * Carries a blocking TCP connection over POSIX sockets and reports failures as WinSock numbers.
 * Connect tries the remembered address, then each resolved one, through ConnectTo, which opens the
 * socket and resets the read state. Reads drain FReadBuffer first and go to the system only when
 * it is empty, so bytes keep their order. A close met while filling the buffer waits in FEndError
 * until the buffered bytes are read. A failed send or read records its error and then disconnects,
 * so OnError runs before OnDisconnect. Changing host, port or blocking mode drops the connection
 * too.
 */
#include "OxUTCPClient.h"

#include "OxUExceptions.h"
#include "OxUHostInfo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads of this size or more go straight into the caller's buffer.
constexpr int ReadBufferSize = 64 * 1024;

int WinSockErrorOf(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
        return WSAECONNRESET;
    case ETIMEDOUT:
    // On a send or a read the socket blocks, so EAGAIN means that SO_SNDTIMEO or SO_RCVTIMEO ran
    // out, not that the call should be repeated.
    case EAGAIN:
        return WSAETIMEDOUT;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return WSAENETUNREACH;
    case ENOTCONN:
        return WSAENOTCONN;
    default:
        return WSAEINVAL;
    }
}

quint16 PortOf(const QByteArray& address)
{
    const auto* socketAddress = reinterpret_cast<const sockaddr*>(address.constData());
    if (socketAddress->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(socketAddress)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(socketAddress)->sin_port);
}

// The address with another port: a remembered address is the host's, the
// port is whatever RemotePort says now.
QByteArray WithPort(QByteArray address, quint16 port)
{
    // The array came by value and data() detaches it, so the caller's remembered bytes keep their
    // old port.
    auto* socketAddress = reinterpret_cast<sockaddr*>(address.data());
    if (socketAddress->sa_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(socketAddress)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(socketAddress)->sin_port = htons(port);
    return address;
}

} // namespace

// ---- TOxHostAddrTable ----

namespace {

// The order that all three searches below share. It must ignore case just as their equality test
// does, or a name could be stored twice and missed when looked up.
bool HostLess(const TOxHostAddrRec& rec, const QString& hostName)
{
    return rec.HostName.compare(hostName, Qt::CaseInsensitive) < 0;
}

} // namespace

// The pointer leads into the vector: a Store that inserts or a Remove that erases can leave it
// dangling, so copy the record before doing either.
const TOxHostAddrRec* TOxHostAddrTable::Find(const QString& hostName) const
{
    const auto found = std::lower_bound(FRecords.begin(), FRecords.end(), hostName, HostLess);
    if (found == FRecords.end() || found->HostName.compare(hostName, Qt::CaseInsensitive) != 0)
        return nullptr;
    return &*found;
}

// Inserting at the lower bound keeps the table sorted. A name already there in another case keeps
// its first spelling, and only its family and address are replaced.
void TOxHostAddrTable::Store(const QString& hostName, int family, const QByteArray& address)
{
    auto found = std::lower_bound(FRecords.begin(), FRecords.end(), hostName, HostLess);
    if (found == FRecords.end() || found->HostName.compare(hostName, Qt::CaseInsensitive) != 0)
        found = FRecords.insert(found, TOxHostAddrRec { hostName, 0, {} });
    found->Family = family;
    found->Address = address;
}

void TOxHostAddrTable::Remove(const QString& hostName)
{
    const auto found = std::lower_bound(FRecords.begin(), FRecords.end(), hostName, HostLess);
    if (found != FRecords.end() && found->HostName.compare(hostName, Qt::CaseInsensitive) == 0)
        FRecords.erase(found);
}

// ---- TOxTCPClient ----

TOxTCPClient::TOxTCPClient() = default;

TOxTCPClient::~TOxTCPClient()
{
    // The owner is going too: no events into it.
    OnDisconnect = nullptr;
    OnError = nullptr;
    Disconnect();
}

// The comparison minds case, unlike the address table, so "Host" after "host" drops the
// connection. OnDisconnect still sees the old name, because the new one is set afterwards.
void TOxTCPClient::SetRemoteHost(const QString& host)
{
    FLastError = 0;
    if (host == FRemoteHost)
        return;
    Disconnect();
    FRemoteHost = host;
}

void TOxTCPClient::SetRemotePort(const QString& port)
{
    FLastError = 0;
    if (port == FRemotePort)
        return;
    Disconnect();
    FRemotePort = port;
}

void TOxTCPClient::SetBlocking(bool blocking)
{
    FLastError = 0;
    if (blocking == FBlocking)
        return;
    Disconnect();
    FBlocking = blocking;
}

// Tells only that a socket is held: a close by the other end shows up at the next send or read.
bool TOxTCPClient::GetConnected() const
{
    return FSocket >= 0;
}

// The number is stored before the handler runs, so OnError can already read it from LastError.
void TOxTCPClient::RecordError(int error)
{
    FLastError = error;
    if (OnError)
        OnError(error);
}

QString TOxTCPClient::LookupHostAddress(const QString& host)
{
    TOxIpAddrLookup lookup;
    lookup.SetHostName(host);
    lookup.SetService(QStringLiteral("80"));
    if (lookup.Lookup() != 0 || lookup.Eof())
        return QStringLiteral("0.0.0.0");
    const addrinfo* info = lookup.GetCurrent();
    const QString text = TOxIpAddrLookup::AddressToText(info->ai_addr, info->ai_addrlen);
    return text.isEmpty() ? QStringLiteral("0.0.0.0") : text;
}

// The service name is looked up first and the text is read as a number only when that finds
// nothing. So " 8080 " gives 8080, while "70000" raises because it exceeds 65535.
quint16 TOxTCPClient::LookupPort(const QString& service, const QString& protocol)
{
    if (service.isEmpty())
        return 0;
    servent entry {};
    servent* found = nullptr;
    char buffer[1024];
    const QByteArray name = service.toUtf8();
    const QByteArray proto = protocol.toUtf8();
    if (getservbyname_r(name.constData(), proto.constData(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return ntohs(quint16(found->s_port));
    bool ok = false;
    const uint port = service.trimmed().toUInt(&ok);
    if (!ok || port > 65535)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(service));
    return quint16(port);
}

// Connects without blocking so that poll can bound the wait, then turns the socket back to
// blocking. A failure closes the descriptor and calls OnError, once for each address tried. The
// caller must hold no socket, since FSocket is simply overwritten.
bool TOxTCPClient::ConnectTo(int family, const QByteArray& address, int timeout)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        RecordError(WinSockErrorOf(errno));
        return false;
    }
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.constData()), socklen_t(address.size())) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            // The end is fixed once, so a wait broken by a signal resumes with the remainder: 1000
            // ms interrupted after 400 goes on for 600. A negative time-out ignores it and polls
            // without limit.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
            pollfd entry { fd, POLLOUT, 0 };
            int ready;
            for (;;) {
                int wait = -1;
                if (timeout >= 0)
                    wait = int(qMax<qint64>(0,
                        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                            .count()));
                ready = ::poll(&entry, 1, wait);
                if (ready >= 0 || errno != EINTR)
                    break;
            }
            // A writable socket only says that the attempt is over. SO_ERROR tells how it went and
            // leaves 0 in error when the connection stands.
            socklen_t length = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0)
                error = errno;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        RecordError(WinSockErrorOf(error));
        return false;
    }
    // Reads and writes block, each under its time-out.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Each packet goes out in one write and waits for its answer: nothing is
    // gained by holding small segments back.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    FSocket = fd;
    FReadStart = FReadEnd = 0;
    FEndError = 0;
    // SetSocketTimeout turns anything negative into -1, so -2 equals no request and the first send
    // or read sets the new socket's time-out.
    FReceiveTimeoutSet = FSendTimeoutSet = -2;
    return true;
}

// The time-out holds for each address, not for the whole call: three silent addresses at 5000 ms
// take about 15 seconds, and name resolution comes on top. When already connected it answers true
// without calling OnConnect.
bool TOxTCPClient::Connect(int timeout)
{
    FLastError = 0;
    if (GetConnected())
        return true;
    bool connected = false;
    // A remembered address is tried under the same time-out as any other: a
    // host that moved must not block for the system's connect time-out.
    QByteArray triedAddress;
    if (const TOxHostAddrRec* known = FHostAddrTable.Find(FRemoteHost)) {
        const TOxHostAddrRec rec = *known;
        try {
            triedAddress = WithPort(rec.Address, LookupPort(FRemotePort));
        } catch (const EConvertError&) {
            // Not a port we can place: the resolution below reports it.
        }
        if (!triedAddress.isEmpty())
            connected = ConnectTo(rec.Family, triedAddress, timeout);
    }
    if (!connected) {
        TOxIpAddrLookup lookup;
        lookup.SetHostName(FRemoteHost);
        lookup.SetService(FRemotePort);
        lookup.SetHintsFamily(AF_UNSPEC);
        lookup.SetHintsSocketType(SOCK_STREAM);
        lookup.SetHintsProtocol(IPPROTO_TCP);
        if (lookup.Lookup() != 0) {
            RecordError(WSAHOST_NOT_FOUND);
            return false;
        }
        for (lookup.First(); !lookup.Eof() && !connected; lookup.Next()) {
            const addrinfo* info = lookup.GetCurrent();
            const QByteArray address(reinterpret_cast<const char*>(info->ai_addr), int(info->ai_addrlen));
            // The remembered address just failed: a second try would only
            // double the wait.
            if (address == triedAddress)
                continue;
            connected = ConnectTo(info->ai_family, address, timeout);
            if (connected)
                FHostAddrTable.Store(FRemoteHost, info->ai_family, address);
        }
    }
    // LastError keeps the number of the last attempt. If the only result was the address skipped
    // above, that is the number its first try recorded.
    if (!connected)
        return false;
    // An address that failed before the one that worked has left its number behind.
    FLastError = 0;
    if (OnConnect)
        OnConnect();
    return true;
}

void TOxTCPClient::DropSocket()
{
    if (FSocket < 0)
        return;
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    FSocket = -1;
    FReadStart = FReadEnd = 0;
    FEndError = 0;
}

// The socket is already gone when OnDisconnect runs, so a handler that calls Disconnect again
// returns at once and the event comes once per connection.
bool TOxTCPClient::Disconnect()
{
    if (FSocket < 0)
        return true;
    DropSocket();
    if (OnDisconnect)
        OnDisconnect();
    return true;
}

// Zero and negative values both leave the structure at zero, which means waiting without limit;
// 1500 becomes 1 second and 500000 microseconds. current changes only on success, so a refused
// setting is tried again next time.
void TOxTCPClient::SetSocketTimeout(int option, int milliseconds, int& current)
{
    if (milliseconds < 0)
        milliseconds = -1;
    if (milliseconds == current)
        return;
    // Zero is no time-out to the system.
    timeval value {};
    if (milliseconds > 0) {
        value.tv_sec = milliseconds / 1000;
        value.tv_usec = (milliseconds % 1000) * 1000;
    }
    if (::setsockopt(FSocket, SOL_SOCKET, option, &value, sizeof value) == 0)
        current = milliseconds;
}

// The result counts UTF-8 bytes, not characters: a single "é" answers 2.
int TOxTCPClient::SendText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return SendBuf(bytes.constData(), int(bytes.size()));
}

// Sends everything or answers -1, in which case part of the data may already have gone out. The
// receive time-out also bounds each send call, not the loop as a whole.
int TOxTCPClient::SendBuf(const void* buffer, int count)
{
    FLastError = 0;
    if (FSocket < 0) {
        FLastError = WSAENOTCONN;
        return -1;
    }
    if (count <= 0)
        return 0;
    SetSocketTimeout(SO_SNDTIMEO, FReceiveTimeout, FSendTimeoutSet);
    const char* bytes = static_cast<const char*>(buffer);
    int sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as WSAECONNRESET,
        // where SIGPIPE would end the process.
        const ssize_t written = ::send(FSocket, bytes + sent, size_t(count - sent), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            RecordError(written < 0 ? WinSockErrorOf(errno) : WSAECONNRESET);
            Disconnect();
            return -1;
        }
        sent += int(written);
    }
    return count;
}

// The callers come here only with an empty buffer, so the rewind frees all of it. With no room
// left, recv would be asked for 0 bytes and its answer 0 would pass for a close.
TOxTCPClient::TFill TOxTCPClient::Fill(int milliseconds)
{
    if (FReadStart == FReadEnd)
        FReadStart = FReadEnd = 0;
    if (FReadBuffer.size() < ReadBufferSize)
        FReadBuffer.resize(ReadBufferSize);
    int flags = 0;
    // A zero wait polls through the flag and leaves the socket's own time-out alone.
    if (milliseconds == 0)
        flags = MSG_DONTWAIT;
    else
        SetSocketTimeout(SO_RCVTIMEO, milliseconds, FReceiveTimeoutSet);
    ssize_t read;
    do
        read = ::recv(FSocket, FReadBuffer.data() + FReadEnd, size_t(FReadBuffer.size() - FReadEnd), flags);
    while (read < 0 && errno == EINTR);
    if (read > 0) {
        FReadEnd += read;
        return fillData;
    }
    if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return fillTimedOut;
    // A close reads as a reset connection, as it did to the program before.
    FEndError = read == 0 ? WSAECONNRESET : WinSockErrorOf(errno);
    return fillEnded;
}

int TOxTCPClient::TakeBuffered(void* buffer, int count, bool peek)
{
    const int taken = qMin(count, Buffered());
    std::memcpy(buffer, FReadBuffer.constData() + FReadStart, size_t(taken));
    if (!peek)
        FReadStart += taken;
    return taken;
}

int TOxTCPClient::ReceiveBuf(void* buffer, int count)
{
    return ReadWhenReadable(buffer, count, false);
}

int TOxTCPClient::PeekBuf(void* buffer, int count)
{
    return ReadWhenReadable(buffer, count, true);
}

// Touches neither LastError nor the connection, and answers WouldBlock without a connection as
// well.
int TOxTCPClient::ReceiveBuffered(void* buffer, int count)
{
    if (FSocket < 0 || Buffered() == 0)
        return WouldBlock;
    return TakeBuffered(buffer, count, false);
}

// Buffered bytes are handed out even when the close behind them is already known; that is reported
// once they are gone. A read may return fewer bytes than asked for.
int TOxTCPClient::ReadWhenReadable(void* buffer, int count, bool peek)
{
    FLastError = 0;
    if (FSocket < 0) {
        FLastError = WSAENOTCONN;
        return -1;
    }
    if (Buffered() > 0)
        return TakeBuffered(buffer, count, peek);
    int error = FEndError;
    if (error == 0) {
        // A peek must go through the buffer, since bytes read straight into the caller's memory
        // would be lost to the next read.
        if (!peek && count >= ReadBufferSize) {
            // A large read needs no second copy.
            SetSocketTimeout(SO_RCVTIMEO, FReceiveTimeout, FReceiveTimeoutSet);
            ssize_t read;
            do
                read = ::recv(FSocket, buffer, size_t(count), 0);
            while (read < 0 && errno == EINTR);
            if (read > 0)
                return int(read);
            error = read == 0 ? WSAECONNRESET : WinSockErrorOf(errno);
        } else {
            switch (Fill(FReceiveTimeout)) {
            case fillData:
                return TakeBuffered(buffer, count, peek);
            case fillTimedOut:
                error = WSAETIMEDOUT;
                break;
            case fillEnded:
                error = FEndError;
                break;
            }
        }
    }
    // A time-out ends the connection like any other failure, so the read cannot be repeated on the
    // same socket. WaitForData waits without that effect.
    RecordError(error);
    Disconnect();
    return -1;
}

// Stops at the first chunk under 512 bytes, or when nothing follows a full one within 1 ms: 1300
// buffered bytes come as 512, 512 and 276. Decoding waits until the end, so a character split
// between chunks stays whole.
QString TOxTCPClient::ReceiveText()
{
    QByteArray text;
    char buffer[512];
    for (;;) {
        const int read = ReceiveBuf(buffer, sizeof buffer);
        if (read <= 0)
            break;
        text.append(buffer, read);
        if (read < int(sizeof buffer) || FSocket < 0 || (Buffered() == 0 && FEndError == 0 && Fill(1) != fillData))
            break;
    }
    return QString::fromUtf8(text);
}

// Asking for single bytes is cheap because they come from the buffer, and what follows the
// delimiter stays there. With "\n" as delimiter, "ab\r\n" gives "ab". An empty delimiter matches
// at once and reads nothing.
QString TOxTCPClient::ReceiveLn(const QString& delimiter)
{
    const QByteArray end = delimiter.toUtf8();
    QByteArray line;
    while (!line.endsWith(end)) {
        char byte;
        if (ReceiveBuf(&byte, 1) <= 0)
            return QString::fromUtf8(line);
        line.append(byte);
    }
    line.chop(end.size());
    if (end == "\n" && line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// False means a time-out or no connection. A time-out leaves the connection open and LastError at
// 0, and arrived bytes stay buffered for the next read.
bool TOxTCPClient::WaitForData(int milliseconds)
{
    FLastError = 0;
    if (FSocket < 0) {
        FLastError = WSAENOTCONN;
        return false;
    }
    // A closed connection counts as readable, as select reports it: the
    // read that follows finds the close.
    if (Buffered() > 0 || FEndError != 0)
        return true;
    return Fill(milliseconds) != fillTimedOut;
}
