#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

// WinSock error numbers that LastError reports.
constexpr int WSAEINVAL = 10022;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAHOST_NOT_FOUND = 11001;

// An address that worked for a host name.
struct TOxHostAddrRec {
    QString HostName;
    int Family = 0;
    QByteArray Address; // the sockaddr bytes
};

// The addresses that worked, one per host name, sorted by host name without
// regard to case. Each client has its own.
class TOxHostAddrTable {
public:
    const TOxHostAddrRec* Find(const QString& hostName) const;
    void Store(const QString& hostName, int family, const QByteArray& address);
    void Remove(const QString& hostName);
    int Count() const { return int(FRecords.size()); }

private:
    std::vector<TOxHostAddrRec> FRecords;
};

// A blocking TCP client: resolves its host, connects under a time-out,
// remembers the address that worked, and reports failures in LastError with
// the WinSock numbers instead of raising. The socket belongs to the thread
// that connected it; one thread uses a client at a time.
class TOxTCPClient {
public:
    TOxTCPClient();
    ~TOxTCPClient();
    TOxTCPClient(const TOxTCPClient&) = delete;
    TOxTCPClient& operator=(const TOxTCPClient&) = delete;

    const QString& GetRemoteHost() const { return FRemoteHost; }
    void SetRemoteHost(const QString& host);
    const QString& GetRemotePort() const { return FRemotePort; }
    void SetRemotePort(const QString& port);
    bool GetBlocking() const { return FBlocking; }
    void SetBlocking(bool blocking);
    bool GetConnected() const;
    int LastError() const { return FLastError; }
    // How long a receive waits for its first byte; -1 waits as long as the
    // connection lasts.
    int GetReceiveTimeout() const { return FReceiveTimeout; }
    void SetReceiveTimeout(int milliseconds) { FReceiveTimeout = milliseconds; }

    // The first address of the host as text; "0.0.0.0" when none resolves.
    static QString LookupHostAddress(const QString& host);
    // 0 for an empty service; the port of a known service name; else the
    // text as a decimal number (anything else raises EConvertError).
    static quint16 LookupPort(const QString& service, const QString& protocol = QStringLiteral("tcp"));

    // timeout -1: no time-out of our own. A remembered address is tried first,
    // under the same time-out.
    bool Connect(int timeout);
    bool Disconnect();
    int SendText(const QString& text);
    int SendBuf(const void* buffer, int count);
    int SendBuffer(const void* buffer, int count) { return SendBuf(buffer, count); }
    int PeekBuf(void* buffer, int count);
    int ReceiveBuf(void* buffer, int count);
    int ReceiveBuffer(void* buffer, int count) { return ReceiveBuf(buffer, count); }
    QString ReceiveText();
    // The text before the delimiter; what arrived when the connection ends first.
    QString ReceiveLn(const QString& delimiter = QStringLiteral("\n"));
    bool WaitForData(int milliseconds);

    const TOxHostAddrTable& HostAddrTable() const { return FHostAddrTable; }

    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void(int socketError)> OnError;

private:
    bool ConnectTo(int family, const QByteArray& address, int timeout);
    void RecordError(int error);
    void RecordSocketError();
    void DropSocket();
    bool WaitReadable(int milliseconds);
    // Reads (or peeks) once data is there within the receive time-out; -1 with
    // the error recorded and the connection closed otherwise.
    int ReadWhenReadable(void* buffer, int count, bool peek);

    QString FRemoteHost;
    QString FRemotePort;
    bool FBlocking = true;
    int FLastError = 0;
    int FReceiveTimeout = -1;
    std::unique_ptr<QTcpSocket> FSocket;
    TOxHostAddrTable FHostAddrTable;
};
