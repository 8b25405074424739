#pragma once

#include "OxUQMTLSIOHandlerAbstract.h"
#include "OxUTCPClient.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>

// What an authentication scheme asks the handler to do next.
enum TOxAuthWhatsNext { wnAskTheProgram, wnDoRequest, wnFail };

// One authentication exchange of one scheme.
class TOxAuthScheme {
public:
    virtual ~TOxAuthScheme();
    QString UserName;
    QString Password;
    // The server's lines, each a scheme name, a blank and its parameters.
    QStringList Params;
    virtual TOxAuthWhatsNext Next() = 0;
    // The line of the current step; never logged.
    virtual QString Authentication() = 0;
};

// "Basic " + base64 of "user:password" in UTF-8: one step, then failure.
class TOxBasicAuthScheme : public TOxAuthScheme {
public:
    TOxAuthWhatsNext Next() override;
    QString Authentication() override;

private:
    int FStep = 0;
};

using TOxAuthSchemeFactory = std::function<std::unique_ptr<TOxAuthScheme>()>;

// The schemes a handler may authenticate with, by name without regard to
// case. "Basic" is registered from the start.
class TOxAuthSchemeRegistry {
public:
    static void Register(const QString& name, TOxAuthSchemeFactory factory);
    static void Unregister(const QString& name);
    static bool IsRegistered(const QString& name);
    static std::unique_ptr<TOxAuthScheme> Create(const QString& name);
};

class TOxQMTLIOHandlerClient;

// The socket object of a client handler: every call goes to its TCP client.
class TOxClientSocketIO : public TOxAbstractSocketIO {
public:
    explicit TOxClientSocketIO(TOxQMTLIOHandlerClient* handler)
        : FHandler(handler)
    {
    }
    bool IsConnected() override;
    int SendBuf(const void* buffer, int count) override;
    int PeekBuf(void* buffer, int count) override;
    QString ReceiveLn(const QString& delimiter) override;
    int ReceiveBuf(void* buffer, int count) override;
    // Only what the client has buffered: the wait that follows reads what
    // arrives straight into the buffer, so asking the system first would be
    // one call more a packet.
    int ReceiveNow(void* buffer, int count) override;
    bool WaitForData(int milliseconds) override;
    void Disconnect() override;

private:
    TOxQMTLIOHandlerClient* FHandler;
};

// Transport codes.
constexpr qint32 qtcRequest = 0;
constexpr qint32 qtcLogout = 1;
constexpr qint32 qtcAuthenticate = 100;
constexpr qint32 qtcDone = 200;
constexpr qint32 qtcServerCallback = 299;
constexpr qint32 qtcBadRequest = 400;
constexpr qint32 qtcAuthRequired = 401;
constexpr qint32 qtcAuthFailure = 403;
constexpr qint32 qtcServerError = 500;
// A log-on that could not be checked: the authentication server is down.
constexpr qint32 qtcServiceUnavailable = 503;

// The client end of one QMTL connection: connects on demand, sends a request
// and waits for its answer, retries over a fresh connection, logs on when the
// server asks, hands server callbacks to its owner and logs out.
class TOxQMTLIOHandlerClient : public TOxQMTLIOHandlerAbstract {
public:
    static constexpr int MaxPasses = 5;
    static constexpr int DefaultLogoutWait = 10000;

    TOxQMTLIOHandlerClient();
    ~TOxQMTLIOHandlerClient() override;

    TOxAbstractSocketIO* GetSocketIO() override { return FSocketIO.get(); }
    TOxTCPClient& TCPClient() { return *FTCPClient; }

    QString GetRemoteHost() const { return FTCPClient->GetRemoteHost(); }
    void SetRemoteHost(const QString& host) { FTCPClient->SetRemoteHost(host); }
    // 0 when the port text is not a number.
    int GetRemotePort() const;
    void SetRemotePort(int port) { FTCPClient->SetRemotePort(QString::number(port)); }
    void SetReadTimeout(int milliseconds) override;
    int GetConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int milliseconds) { FConnectTimeout = milliseconds; }
    void SetAuthPassword(const QString& password) { FAuthPassword = password; }
    qint32 GetLastTransportCode() const { return FLastTransportCode; }
    // How long Logout waits for its answer.
    void SetLogoutWait(int milliseconds) { FLogoutWait = milliseconds; }

    bool IsConnected() { return FTCPClient->GetConnected(); }
    bool Connect(int timeout) { return FTCPClient->Connect(timeout); }
    void Disconnect() { FTCPClient->Disconnect(); }

    void Read(void* buffer, qint64 count) { FReceiveStream.ReadBuffer(buffer, count); }
    void Write(const void* buffer, qint64 count) { FSendStream.WriteBuffer(buffer, count); }

    void SendPacket();
    void ReceivePacket();
    void Request();
    bool HasSession() const;
    // Never raises.
    void Logout();
    // Sends the requests (bodies) in one write, then reads their answers in
    // order, handing each answered 200 to onAnswer with the receive stream at
    // its body; answers whether each was. Only for requests that read: none
    // may call back or move payloads. Nothing is retried and nothing raises
    // for the transport: whatever was not answered (a log-on due, a broken
    // connection, an error) the caller sends again through Request, which
    // handles it.
    QList<bool> RequestBatch(const QList<QByteArray>& bodies, const std::function<void(int index)>& onAnswer);

    // Handles code 299: reads the callback from the receive stream and may
    // answer with SendPacket.
    std::function<void()> OnServerCallback;
    // May change the chosen index into schemes; an index outside keeps it.
    std::function<void(const QStringList& schemes, int& index)> OnSelectAuthentication;

private:
    bool Authenticate();
    QStringList ReadAuthLines();
    [[noreturn]] void RaiseRequestFailure(const QString& text);

    std::unique_ptr<TOxTCPClient> FTCPClient;
    std::unique_ptr<TOxClientSocketIO> FSocketIO;
    QString FAuthPassword;
    qint32 FLastTransportCode = qtcDone;
    int FConnectTimeout = 10000;
    int FLogoutWait = DefaultLogoutWait;
};
