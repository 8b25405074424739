#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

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
// the WinSock numbers instead of raising. One thread uses a client at a time.
// A plain socket read straight on the caller's thread (an answer is waited
// for in the read itself, not in an event loop), through a buffer, so that a
// packet's header and body come in one call.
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
    // What the buffer holds, up to count, without a call to the system;
    // WouldBlock when it holds nothing.
    static constexpr int WouldBlock = -2;
    int ReceiveBuffered(void* buffer, int count);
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
    enum TFill { fillData, fillTimedOut, fillEnded };
    bool ConnectTo(int family, const QByteArray& address, int timeout);
    void RecordError(int error);
    void DropSocket();
    // One read into the buffer, waiting at most milliseconds (-1: as long as
    // the connection lasts); a close or failure is kept in FEndError for the
    // read that follows.
    TFill Fill(int milliseconds);
    // The socket's time-out for the direction, set only when it changes.
    void SetSocketTimeout(int option, int milliseconds, int& current);
    // Reads (or peeks) once data is there within the receive time-out; -1 with
    // the error recorded and the connection closed otherwise.
    int ReadWhenReadable(void* buffer, int count, bool peek);
    int Buffered() const { return int(FReadEnd - FReadStart); }
    int TakeBuffered(void* buffer, int count, bool peek);

    QString FRemoteHost;
    QString FRemotePort;
    bool FBlocking = true;
    int FLastError = 0;
    int FReceiveTimeout = -1;
    int FSocket = -1;
    // What arrived and was not read yet: FReadBuffer[FReadStart, FReadEnd).
    QByteArray FReadBuffer;
    qsizetype FReadStart = 0;
    qsizetype FReadEnd = 0;
    // The WinSock number of the close or failure the last read met, reported
    // once the buffer is read out.
    int FEndError = 0;
    int FReceiveTimeoutSet = -2;
    int FSendTimeoutSet = -2;
    TOxHostAddrTable FHostAddrTable;
};
