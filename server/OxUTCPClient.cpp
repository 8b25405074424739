#include "OxUTCPClient.h"

#include "OxUExceptions.h"
#include "OxUHostInfo.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

int WinSockErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return WSAECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return WSAECONNRESET;
    case QAbstractSocket::SocketTimeoutError:
        return WSAETIMEDOUT;
    case QAbstractSocket::HostNotFoundError:
        return WSAHOST_NOT_FOUND;
    case QAbstractSocket::NetworkError:
        return WSAENETUNREACH;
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

bool HostLess(const TOxHostAddrRec& rec, const QString& hostName)
{
    return rec.HostName.compare(hostName, Qt::CaseInsensitive) < 0;
}

} // namespace

const TOxHostAddrRec* TOxHostAddrTable::Find(const QString& hostName) const
{
    const auto found = std::lower_bound(FRecords.begin(), FRecords.end(), hostName, HostLess);
    if (found == FRecords.end() || found->HostName.compare(hostName, Qt::CaseInsensitive) != 0)
        return nullptr;
    return &*found;
}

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

bool TOxTCPClient::GetConnected() const
{
    return FSocket != nullptr;
}

void TOxTCPClient::RecordError(int error)
{
    FLastError = error;
    if (OnError)
        OnError(error);
}

void TOxTCPClient::RecordSocketError()
{
    RecordError(FSocket ? WinSockErrorOf(FSocket->error()) : WSAENOTCONN);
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

bool TOxTCPClient::ConnectTo(int family, const QByteArray& address, int timeout)
{
    Q_UNUSED(family);
    FSocket = std::make_unique<QTcpSocket>();
    FSocket->connectToHost(QHostAddress(reinterpret_cast<const sockaddr*>(address.constData())), PortOf(address));
    if (FSocket->waitForConnected(timeout < 0 ? -1 : timeout)) {
        // Each packet goes out in one write and waits for its answer:
        // nothing is gained by holding small segments back.
        FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    RecordSocketError();
    FSocket->abort();
    FSocket.reset();
    return false;
}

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
    if (!connected)
        return false;
    FLastError = 0;
    if (OnConnect)
        OnConnect();
    return true;
}

void TOxTCPClient::DropSocket()
{
    if (!FSocket)
        return;
    if (FSocket->socketDescriptor() != -1)
        ::shutdown(int(FSocket->socketDescriptor()), SHUT_RDWR);
    FSocket->abort();
    FSocket.reset();
}

bool TOxTCPClient::Disconnect()
{
    if (!FSocket)
        return true;
    DropSocket();
    if (OnDisconnect)
        OnDisconnect();
    return true;
}

int TOxTCPClient::SendText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return SendBuf(bytes.constData(), int(bytes.size()));
}

int TOxTCPClient::SendBuf(const void* buffer, int count)
{
    FLastError = 0;
    if (!FSocket) {
        FLastError = WSAENOTCONN;
        return -1;
    }
    if (count <= 0)
        return 0;
    bool ok = FSocket->state() == QAbstractSocket::ConnectedState
        && FSocket->write(static_cast<const char*>(buffer), count) == count;
    // Written at once where the socket takes it all, without a wait.
    if (ok)
        FSocket->flush();
    while (ok && FSocket->bytesToWrite() > 0)
        ok = FSocket->waitForBytesWritten(FReceiveTimeout);
    if (!ok) {
        RecordSocketError();
        Disconnect();
        return -1;
    }
    return count;
}

bool TOxTCPClient::WaitReadable(int milliseconds)
{
    if (FSocket->bytesAvailable() > 0)
        return true;
    if (FSocket->state() != QAbstractSocket::ConnectedState)
        return false;
    FSocket->waitForReadyRead(milliseconds);
    return FSocket->bytesAvailable() > 0;
}

int TOxTCPClient::ReceiveBuf(void* buffer, int count)
{
    return ReadWhenReadable(buffer, count, false);
}

int TOxTCPClient::PeekBuf(void* buffer, int count)
{
    return ReadWhenReadable(buffer, count, true);
}

int TOxTCPClient::ReadWhenReadable(void* buffer, int count, bool peek)
{
    FLastError = 0;
    if (!FSocket) {
        FLastError = WSAENOTCONN;
        return -1;
    }
    if (!WaitReadable(FReceiveTimeout)) {
        RecordSocketError();
        Disconnect();
        return -1;
    }
    char* bytes = static_cast<char*>(buffer);
    return int(peek ? FSocket->peek(bytes, count) : FSocket->read(bytes, count));
}

QString TOxTCPClient::ReceiveText()
{
    QByteArray text;
    char buffer[512];
    for (;;) {
        const int read = ReceiveBuf(buffer, sizeof buffer);
        if (read <= 0)
            break;
        text.append(buffer, read);
        if (read < int(sizeof buffer) || !FSocket || !WaitReadable(1))
            break;
    }
    return QString::fromUtf8(text);
}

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

bool TOxTCPClient::WaitForData(int milliseconds)
{
    FLastError = 0;
    if (!FSocket) {
        FLastError = WSAENOTCONN;
        return false;
    }
    if (WaitReadable(milliseconds))
        return true;
    // A closed connection counts as readable, as select reports it: the
    // read that follows finds the close.
    return FSocket->state() != QAbstractSocket::ConnectedState;
}
