/*
 * Runs the client's end of the transport: it connects, sends built packets, reads the answers and
 * logs in when the server demands it. A socket adapter passes the base handler's byte calls to the
 * TCP client that the handler owns. The single request path resends one packet over several passes
 * and starts an authentication exchange when told to, while the batch path sends many packets at
 * once and reads their answers in order. Login schemes come from a registry guarded by one lock
 * and keyed by lower-case name. Requests, callbacks and authentication share one send stream, so
 * whoever borrows it must put the pending request back.
 */
#include "OxUQMTLSIOHandlerClient.h"

#include <QtEndian>

#include <cstring>
#include <mutex>

// ---- Schemes ----

TOxAuthScheme::~TOxAuthScheme() = default;

TOxAuthWhatsNext TOxBasicAuthScheme::Next()
{
    // One line; a second demand means it was refused.
    return FStep++ == 0 ? wnDoRequest : wnFail;
}

QString TOxBasicAuthScheme::Authentication()
{
    // The pair is encoded as UTF-8 before base64: user "a" with password "b" gives "Basic YTpi".
    return QStringLiteral("Basic ") + QString::fromLatin1((UserName + u':' + Password).toUtf8().toBase64());
}

namespace {

std::mutex gSchemesLock;

// The map is built at first use, so a registration made during static initialisation already finds
// it with "basic" in place. Callers must hold gSchemesLock for as long as they use the reference
// or an iterator from it.
std::map<QString, TOxAuthSchemeFactory>& Schemes()
{
    static std::map<QString, TOxAuthSchemeFactory> schemes { { QStringLiteral("basic"),
        [] { return std::make_unique<TOxBasicAuthScheme>(); } } };
    return schemes;
}

// Integers in authentication bodies are little-endian whatever the host's byte order.
qint32 ReadInt32(TOxStream& stream)
{
    char bytes[4];
    stream.ReadBuffer(bytes, 4);
    return qFromLittleEndian<qint32>(bytes);
}

} // namespace

// A factory registered under an existing name replaces the old one, and "Basic" and "BASIC" are
// the same name.
void TOxAuthSchemeRegistry::Register(const QString& name, TOxAuthSchemeFactory factory)
{
    std::lock_guard lock(gSchemesLock);
    Schemes()[name.toLower()] = std::move(factory);
}

void TOxAuthSchemeRegistry::Unregister(const QString& name)
{
    std::lock_guard lock(gSchemesLock);
    Schemes().erase(name.toLower());
}

bool TOxAuthSchemeRegistry::IsRegistered(const QString& name)
{
    std::lock_guard lock(gSchemesLock);
    return Schemes().count(name.toLower()) != 0;
}

// Gives null for an unknown name, which can happen even after IsRegistered said yes, since the
// lock is released between the two calls.
std::unique_ptr<TOxAuthScheme> TOxAuthSchemeRegistry::Create(const QString& name)
{
    TOxAuthSchemeFactory factory;
    {
        std::lock_guard lock(gSchemesLock);
        const auto found = Schemes().find(name.toLower());
        if (found == Schemes().end())
            return nullptr;
        // The factory is taken out under the lock but run after its release: the mutex is not
        // recursive, so a factory that used the registry itself would otherwise deadlock.
        factory = found->second;
    }
    return factory();
}

// ---- TOxClientSocketIO ----

bool TOxClientSocketIO::IsConnected()
{
    return FHandler->TCPClient().GetConnected();
}
int TOxClientSocketIO::SendBuf(const void* buffer, int count)
{
    return FHandler->TCPClient().SendBuf(buffer, count);
}
int TOxClientSocketIO::PeekBuf(void* buffer, int count)
{
    return FHandler->TCPClient().PeekBuf(buffer, count);
}
QString TOxClientSocketIO::ReceiveLn(const QString& delimiter)
{
    return FHandler->TCPClient().ReceiveLn(delimiter);
}
int TOxClientSocketIO::ReceiveBuf(void* buffer, int count)
{
    return FHandler->TCPClient().ReceiveBuf(buffer, count);
}
int TOxClientSocketIO::ReceiveNow(void* buffer, int count)
{
    const int read = FHandler->TCPClient().ReceiveBuffered(buffer, count);
    // The client's own marker is translated to this interface's, so the two constants need not
    // have the same value.
    return read == TOxTCPClient::WouldBlock ? WouldBlock : read;
}
bool TOxClientSocketIO::WaitForData(int milliseconds)
{
    return FHandler->TCPClient().WaitForData(milliseconds);
}
void TOxClientSocketIO::Disconnect()
{
    FHandler->TCPClient().Disconnect();
}

// ---- TOxQMTLIOHandlerClient ----

TOxQMTLIOHandlerClient::TOxQMTLIOHandlerClient()
    : FTCPClient(std::make_unique<TOxTCPClient>())
    , FSocketIO(std::make_unique<TOxClientSocketIO>(this))
{
    FTCPClient->SetBlocking(true);
    FTCPClient->SetRemoteHost(QStringLiteral("127.0.0.1"));
    // Hands the base class's default time-out to the TCP client as well, so both start with the
    // same value.
    SetReadTimeout(FReadTimeout);
}

TOxQMTLIOHandlerClient::~TOxQMTLIOHandlerClient()
{
    // The adapter reaches the TCP client through this handler, so it goes first.
    FSocketIO.reset();
    FTCPClient.reset();
}

// The client keeps the port as text; text that is not a number gives 0.
int TOxQMTLIOHandlerClient::GetRemotePort() const
{
    bool ok = false;
    const int port = FTCPClient->GetRemotePort().toInt(&ok);
    return ok ? port : 0;
}

void TOxQMTLIOHandlerClient::SetReadTimeout(int milliseconds)
{
    TOxQMTLIOHandlerAbstract::SetReadTimeout(milliseconds);
    // A payload read waits no longer than a packet read would.
    FTCPClient->SetReceiveTimeout(milliseconds);
}

// An id counts as a session once at least one of its bytes is not zero, which is why
// ClearSessionId fills it with zeros. An empty id is no session either.
bool TOxQMTLIOHandlerClient::HasSession() const
{
    return FSessionId.count('\0') != FSessionId.size();
}

// Sends what the caller has written to the send stream. The stream is reset on success and on
// failure alike, so a failed body never leaks into the next packet.
void TOxQMTLIOHandlerClient::SendPacket()
{
    try {
        BuildPacket();
        if (!Send()) {
            Disconnect();
            if (OnSendError)
                OnSendError();
            throw EOxRTLIOException(QStringLiteral("Error sending to remote computer ") + GetRemoteHost());
        }
    } catch (...) {
        ResetSendStream();
        throw;
    }
    ResetSendStream();
}

// Reads and opens one packet but does not judge its response code; the caller must check
// FResponseCode.
void TOxQMTLIOHandlerClient::ReceivePacket()
{
    if (!Receive()) {
        FSocketIO->Disconnect();
        if (OnReceiveError)
            OnReceiveError();
        throw EOxRTLIOException(QStringLiteral("Error receiving from remote computer ") + GetRemoteHost());
    }
    OpenPacket();
}

// Never returns, and callers rely on that to end their flow. The host is appended directly, so the
// text must end in a space.
void TOxQMTLIOHandlerClient::RaiseRequestFailure(const QString& text)
{
    throw EOxRTLIOException(text + GetRemoteHost());
}

// The packet is built once and sent in up to MaxPasses passes, each reconnecting if needed. A lost
// answer or a completed authentication leads to another pass, so the same request may reach the
// server more than once. The answer is left in the receive stream.
void TOxQMTLIOHandlerClient::Request()
{
    struct TResetAtEnd {
        TOxQMTLIOHandlerClient* Handler;
        ~TResetAtEnd() { Handler->ResetSendStream(); }
    } resetAtEnd { this };

    FLastTransportCode = qtcDone;
    FRequestCode = qtcRequest;
    BuildPacket();
    // Counts from 1, so the first failed send raises it to 2 and retries, and a second in a row
    // gives up. A failed receive or a completed authentication starts the count again.
    int sendFailures = 1;
    for (int pass = 1; pass <= MaxPasses; ++pass) {
        if (!IsConnected() && !Connect(FConnectTimeout))
            RaiseRequestFailure(QStringLiteral("Unable to connect to remote host "));
        // Each pass sends the same built packet, so the position returns to its start.
        FSendStream.SetPosition(0);
        if (!Send()) {
            Disconnect();
            if (sendFailures >= 2) {
                if (OnSendError)
                    OnSendError();
                RaiseRequestFailure(QStringLiteral("Error sending to remote host "));
            }
            ++sendFailures;
            continue;
        }
        bool nextPass = false;
        // Stays on one pass while the server makes callbacks: after each, the next packet is
        // awaited without sending the request again.
        while (!nextPass) {
            if (!Receive()) {
                Disconnect();
                // Called for every failed receive, even one that will be retried, whereas
                // OnSendError is called only when sending is given up.
                if (OnReceiveError)
                    OnReceiveError();
                sendFailures = 1;
                if (pass == MaxPasses)
                    RaiseRequestFailure(QStringLiteral("Error receiving from remote host "));
                nextPass = true;
                break;
            }
            OpenPacket();
            FLastTransportCode = FResponseCode;
            switch (FResponseCode) {
            case qtcDone:
                return;
            case qtcServerCallback: {
                if (!OnServerCallback) {
                    Disconnect();
                    throw EOxRTLIOException(QStringLiteral("Unhandled server callback. Disconnecting."));
                }
                // The callback may use the send stream for its own packets, so the built request
                // is kept aside and put back for a later pass.
                const QByteArray request = FSendStream.Bytes();
                ResetSendStream();
                try {
                    OnServerCallback();
                } catch (...) {
                    FSendStream.Clear();
                    FSendStream.WriteBuffer(request);
                    throw;
                }
                FSendStream.Clear();
                FSendStream.WriteBuffer(request);
                break;
            }
            case qtcAuthRequired:
                if (!Authenticate()) {
                    // Authenticate returns false for several reasons; the last code received tells
                    // an unreachable authentication server from a refusal.
                    if (FLastTransportCode == qtcServiceUnavailable) {
                        Disconnect();
                        throw EOxRTLIOException(QStringLiteral("The authentication server cannot be reached."));
                    }
                    throw EOxRTLIOException(QStringLiteral("Authentication failed: access denied"));
                }
                sendFailures = 1;
                nextPass = true;
                break;
            case qtcBadRequest:
                throw EOxRTLIOException(QStringLiteral("Bad request. No service found to process the request, the "
                                                       "request is badly formed or has invalid parameters."));
            case qtcAuthFailure:
                Disconnect();
                throw EOxRTLIOException(QStringLiteral("Authentication failure"));
            case qtcServiceUnavailable:
                Disconnect();
                throw EOxRTLIOException(QStringLiteral("The authentication server cannot be reached."));
            case qtcServerError:
                Disconnect();
                throw EOxRTLIOException(
                    QStringLiteral("An error occurred on the server while processing the request."));
            default:
                throw EOxRTLIOException(
                    QStringLiteral("Invalid Transport Response Code received (%1)").arg(FResponseCode));
            }
        }
    }
    // Reached when the last pass ends in a first send failure or in a successful authentication
    // that left no pass to resend the request.
    RaiseRequestFailure(QStringLiteral("Unable to perform request on remote host "));
}

// Sends all packets in one write, then matches answers to bodies by order alone. There is no retry
// or authentication: for answers done, authentication required, done, the result is true, false,
// true. The caller decides what to do with the false entries.
QList<bool> TOxQMTLIOHandlerClient::RequestBatch(
    const QList<QByteArray>& bodies, const std::function<void(int index)>& onAnswer)
{
    QList<bool> answered(bodies.size(), false);
    struct TResetAtEnd {
        TOxQMTLIOHandlerClient* Handler;
        ~TResetAtEnd() { Handler->ResetSendStream(); }
    } resetAtEnd { this };
    if (bodies.isEmpty() || (!IsConnected() && !Connect(FConnectTimeout)))
        return answered;
    FRequestCode = qtcRequest;
    QByteArray packets;
    try {
        for (const QByteArray& body : bodies) {
            ResetSendStream();
            Write(body.constData(), body.size());
            BuildPacket();
            packets.append(FSendStream.Memory(), FSendStream.GetSize());
        }
    } catch (const std::exception&) {
        // Nothing has been sent yet, so the connection is still in step and is kept.
        return answered;
    }
    if (!SendAll(packets.constData(), packets.size())) {
        Disconnect();
        return answered;
    }
    for (int index = 0; index < bodies.size(); ++index) {
        bool opened = Receive();
        if (opened) {
            try {
                OpenPacket();
            } catch (const std::exception&) {
                opened = false;
            }
        }
        // The answers that follow are out of step: the connection goes.
        if (!opened || FResponseCode == qtcServerCallback) {
            Disconnect();
            break;
        }
        FLastTransportCode = FResponseCode;
        if (FResponseCode == qtcDone) {
            // An answer the caller cannot take is one to ask again; the
            // rest are still read, to keep the connection in step.
            try {
                onAnswer(index);
                answered[index] = true;
            } catch (const std::exception&) {
            }
        }
    }
    return answered;
}

// Reads a count, then that many lines, each a length followed by UTF-8 bytes. The length is
// checked against what remains before reading: 5 with 3 bytes left throws. A count of zero or less
// gives an empty list.
QStringList TOxQMTLIOHandlerClient::ReadAuthLines()
{
    QStringList lines;
    const qint32 count = ReadInt32(FReceiveStream);
    for (qint32 i = 0; i < count; ++i) {
        const qint32 length = ReadInt32(FReceiveStream);
        if (length < 0 || length > FReceiveStream.GetSize() - FReceiveStream.GetPosition())
            throw EReadError(QStringLiteral("Stream read error"));
        lines << QString::fromUtf8(FReceiveStream.ReadBytes(length));
    }
    return lines;
}

// Runs the exchange between Request's passes and returns true only when the server answers
// qtcDone. The receive stream must be at the list of offered schemes, each line beginning with a
// scheme's name.
bool TOxQMTLIOHandlerClient::Authenticate()
{
    QStringList lines = ReadAuthLines();
    QStringList names;
    for (const QString& line : lines)
        names << line.section(u' ', 0, 0);
    int index = -1;
    for (int i = 0; i < names.size() && index < 0; ++i)
        if (TOxAuthSchemeRegistry::IsRegistered(names[i]))
            index = i;
    QString chosen = index >= 0 ? names[index] : QString();
    if (OnSelectAuthentication) {
        // The handler is offered the first registered scheme as default. An index outside the list
        // keeps that default; one naming an unregistered scheme makes authentication fail.
        int selected = index;
        OnSelectAuthentication(names, selected);
        if (selected >= 0 && selected < names.size())
            chosen = TOxAuthSchemeRegistry::IsRegistered(names[selected]) ? names[selected] : QString();
    }
    if (chosen.isEmpty())
        return false;
    std::unique_ptr<TOxAuthScheme> scheme = TOxAuthSchemeRegistry::Create(chosen);
    if (!scheme)
        return false;
    scheme->UserName = FUserName;
    scheme->Password = FAuthPassword;

    const QByteArray request = FSendStream.Bytes();
    bool result = false;
    try {
        // Each further demand replaces the lines the scheme sees, and the scheme decides whether
        // to go on. With the basic scheme, a second demand makes Next return wnFail, which ends
        // the loop with false.
        for (bool going = true; going;) {
            scheme->Params = lines;
            switch (scheme->Next()) {
            case wnAskTheProgram:
                // Picks up the handler's current name and password, then asks the scheme again
                // without sending anything.
                scheme->UserName = FUserName;
                scheme->Password = FAuthPassword;
                break;
            case wnDoRequest: {
                ResetSendStream();
                FRequestCode = qtcAuthenticate;
                const QByteArray line = scheme->Authentication().toUtf8();
                char length[4];
                qToLittleEndian<qint32>(qint32(line.size()), length);
                Write(length, 4);
                Write(line.constData(), line.size());
                BuildPacket();
                if (!Send() || !Receive()) {
                    going = false;
                    break;
                }
                OpenPacket();
                FLastTransportCode = FResponseCode;
                if (FResponseCode == qtcDone) {
                    result = true;
                    going = false;
                } else if (FResponseCode == qtcAuthRequired) {
                    lines = ReadAuthLines();
                } else {
                    going = false;
                }
                break;
            }
            case wnFail:
                going = false;
                break;
            }
        }
    } catch (...) {
        FRequestCode = qtcRequest;
        FSendStream.Clear();
        FSendStream.WriteBuffer(request);
        throw;
    }
    FRequestCode = qtcRequest;
    FSendStream.Clear();
    // The request was built before the exchange, so its header still holds the earlier session id;
    // bytes 12 to 27 are overwritten in place instead of building the packet again.
    FSendStream.WriteBuffer(request);
    // The resent request carries the session that the exchange gave.
    std::memcpy(FSendStream.Memory() + 12, FSessionId.constData(), 16);
    return result;
}

// A best-effort farewell that throws nothing. The session id is cleared also when no connection
// can be made or no answer comes within FLogoutWait, but an exception on the way skips the
// clearing.
void TOxQMTLIOHandlerClient::Logout()
{
    try {
        ResetSendStream();
        FRequestCode = qtcLogout;
        if (!IsConnected())
            Connect(FConnectTimeout);
        if (IsConnected()) {
            SendPacket();
            if (FSocketIO->WaitForData(FLogoutWait)) {
                ReceivePacket();
                if (FResponseCode != qtcDone)
                    throw EOxRTLIOException(
                        QStringLiteral("Error logging out of session. Transport Code = %1").arg(FResponseCode));
            }
        }
        ClearSessionId();
    } catch (...) {
    }
    FRequestCode = qtcRequest;
    ResetSendStream();
}
