#pragma once

#include "OxUQMTLSIOHandlerAbstract.h"
#include "OxUTickSource.h"

class TOxCvBytesStream;
class TOxCvFieldReader;
class TOxSSPILib;

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The byte channel of one accepted connection: a socket descriptor, read and
// written directly (each connection has a thread of its own), read through a
// buffer so that a request's header and body come in one call. A wait for
// data is the read itself (one call where a poll and a read were two): the
// socket's own receive time-out is a slice of the wait, and reads go on
// slice after slice until the receive time-out.
class TOxFdSocketIO : public TOxAbstractSocketIO {
public:
    static constexpr int WaitSliceMs = 250;

    explicit TOxFdSocketIO(int fd)
        : FFd(fd)
    {
    }
    ~TOxFdSocketIO() override;
    bool IsConnected() override { return FFd >= 0; }
    int SendBuf(const void* buffer, int count) override;
    int PeekBuf(void* buffer, int count) override;
    QString ReceiveLn(const QString& delimiter) override;
    int ReceiveBuf(void* buffer, int count) override;
    int ReceiveNow(void* buffer, int count) override;
    bool WaitForData(int milliseconds) override;
    void Disconnect() override;
    // Copies the next count bytes without taking them, waiting for all.
    bool PeekExact(void* buffer, int count);
    // Wakes a thread blocked on the descriptor; the descriptor stays ours.
    void Shutdown();
    // How long a read waits for its first byte (0 or less: as long as the
    // connection lasts).
    void SetReceiveTimeout(int milliseconds);

private:
    int Buffered() const { return int(FEnd - FStart); }
    int Take(void* buffer, int count, bool peek);
    // One read into the buffer (without waiting when told): the count read,
    // 0 at the close, -1 on failure or, without waiting, when nothing came.
    int Fill(int fd, bool wait) { return FillWithin(fd, wait ? ReceiveSlices() : NoWait); }
    // The same, waiting at most the given slices of the socket's time-out
    // (Forever: as long as the connection lasts).
    static constexpr int NoWait = -1;
    static constexpr int Forever = 0;
    int FillWithin(int fd, int slices);
    // A read into the caller's buffer, waiting as Fill does.
    int ReceiveWithin(int fd, void* buffer, size_t count, int slices);
    int ReceiveSlices() const;

    std::atomic<int> FFd;
    int FReceiveTimeoutMs = 0;
    // The socket's own receive time-out, once set: a slice of every wait.
    int FSliceMs = 0;
    // What arrived and was not read yet: FBuffer[FStart, FEnd). Only the
    // connection's own thread reads.
    std::vector<char> FBuffer;
    size_t FStart = 0;
    size_t FEnd = 0;
};

// The server end of one connection.
class TOxQMTLIOHandlerServer : public TOxQMTLIOHandlerAbstract {
public:
    explicit TOxQMTLIOHandlerServer(int fd);
    TOxAbstractSocketIO* GetSocketIO() override { return &FSocketIO; }
    TOxFdSocketIO& SocketIO() { return FSocketIO; }
    // Sends bytes already made into a packet, in chunks.
    using TOxQMTLIOHandlerAbstract::SendAll;
    // The longest packet taken with a header's session id; without it the
    // maximum packet length.
    std::function<quint32(const QByteArray& sessionId)> PacketLimit;

protected:
    quint32 MaxPacketLengthFor(const char* header) override;

private:
    TOxFdSocketIO FSocketIO;
};

// Fields of a request or an answer body, through the protocol's one codec
// (an int32 count and that many bytes).
QByteArray OxQMTLField(const QByteArray& bytes);
QByteArray OxQMTLIntField(qint32 value);
// Reads a body's fields with the protocol's reader; a count that is negative,
// too large or runs past the end raises EOxRTLIOException.
class TOxQMTLFieldReader {
public:
    explicit TOxQMTLFieldReader(const QByteArray& body);
    ~TOxQMTLFieldReader();
    QByteArray Field(int maxLength);
    QString Text(int maxLength = 8192) { return QString::fromUtf8(Field(maxLength)); }
    // A field of at most 4 bytes, little-endian.
    qint32 Int();

private:
    std::unique_ptr<TOxCvBytesStream> FStream;
    std::unique_ptr<TOxCvFieldReader> FReader;
};

// The authentication server could not be asked: a log-on refused for it is
// answered 503, not as a wrong password.
class EOxAuthorityUnreachable : public Exception {
public:
    using Exception::Exception;
};

// A log-on refused because nothing of the user's (or his address's) could
// give way to a new session: answered 503.
class EOxSessionLimit : public Exception {
public:
    using Exception::Exception;
};

// A line to standard error (the service's journal), whole even when threads
// write at once; control characters become '?'. Never given a secret.
void OxServerLog(const QString& line);

// One logged-on client: its id, the address it logged on from and the user.
// Requests of one session run one at a time.
class TOxQMTLServerSession {
public:
    virtual ~TOxQMTLServerSession();

    QByteArray Id;
    QString PeerAddress;
    QString UserName;
    // An administrator (of the server that made the session): held to no
    // user's limits, and the connections kept free are for such.
    bool Privileged = false;
    std::atomic<quint32> LastUsed { 0 };
    // How long the session has been idle at the clock reading now. A
    // request may stamp LastUsed after the reader took now: that is no
    // idle time, not a wrapped one of some 49 days.
    quint32 IdleFor(quint32 now) const
    {
        const qint32 age = qint32(now - LastUsed.load());
        return age > 0 ? quint32(age) : 0;
    }
    // Taken out of the server's sessions (logged out or expired): a
    // connection that kept it looks it up again.
    std::atomic<bool> Ended { false };
    std::mutex RequestLock;
    // The last request as it came over the wire (ciphertext and salt
    // included) and the packet that answered it, so that a request resent
    // after its answer was lost is answered again without running twice.
    QByteArray LastRequestPacket;
    QByteArray LastAnswerPacket;
    quint64 LastConnection = 0;
};

class TOxQMTLServer;

// One request being served: its body, the answer and the connection, for
// callbacks and payloads.
class TOxQMTLServerCall {
public:
    TOxQMTLServerCall(
        TOxQMTLServer& server, TOxQMTLIOHandlerServer& handler, TOxQMTLServerSession& session, const QByteArray& body);

    TOxQMTLServerSession& Session() { return FSession; }
    TOxQMTLIOHandlerServer& Handler() { return FHandler; }
    // The body's reader, made when first asked for (a server that reads the
    // body its own way pays nothing for it).
    TOxQMTLFieldReader& Request();
    const QByteArray& Body() const { return FBody; }
    QByteArray Answer;
    // Cleared by a call that moves payloads, whose answer cannot be given
    // again alone.
    bool Replayable = true;

    // Sends a callback (transport code 299) and answers the client's reply
    // body; raises EOxRTLIOException when the reply does not come.
    QByteArray Callback(const QByteArray& body);
    // Sends the answer so far (code 200) at once, before payloads follow
    // it or to confirm them; the server then sends nothing of its own for
    // the call.
    void SendAnswerNow();
    bool AnswerSent() const { return FAnswerSent; }

private:
    TOxQMTLServer& FServer;
    TOxQMTLIOHandlerServer& FHandler;
    TOxQMTLServerSession& FSession;
    QByteArray FBody;
    std::unique_ptr<TOxQMTLFieldReader> FRequest;
    bool FAnswerSent = false;
};

struct TOxQMTLServerSettings {
    // 127.0.0.1 unless told.
    QString ListenAddress = QStringLiteral("127.0.0.1");
    quint16 Port = 0;
    QByteArray TransportPassword;
    bool BasicEnabled = false;
    // Plain requests are refused (400) when set.
    bool RequireEncryption = false;
    int SessionIdleMs = 30 * 60 * 1000;
    int ReadTimeoutMs = 20000;
    // A connection that sends nothing for this long is closed.
    int ConnectionIdleMs = 10 * 60 * 1000;
    // Before log-on a packet is at most this long and must arrive whole
    // within the time.
    quint32 LogonPacketLimit = 64 * 1024;
    int LogonPacketTimeMs = 10000;
    // Connections at once, in all (kept below the process's descriptor
    // limit) and from one address.
    int MaxConnections = 1024;
    int MaxConnectionsPerAddress = 256;
    // What one ordinary user may hold at once: connections (his longest
    // idle gives way to a new one) and sessions (his longest idle ends for
    // a new log-on); the sessions from one address likewise.
    int MaxConnectionsPerUser = 64;
    int MaxSessionsPerUser = 128;
    int MaxSessionsPerAddress = 256;
    // Connections that ordinary users never take, kept for administrators.
    int ReservedConnections = 32;
    // Written before each line this server logs.
    QString LogName = QStringLiteral("QMTL");
};

// Failed log-ons slow down their key (an address and a user name, so that
// one user's guesser does not slow another's right password): each failure
// within the window doubles the pause before the next answer for that key,
// up to a limit; a success forgets the key.
class TOxLogonThrottle {
public:
    static constexpr quint32 FirstPauseMs = 250;
    static constexpr quint32 MaxPauseMs = 8000;
    static constexpr quint32 WindowMs = 15 * 60 * 1000;
    // Keys remembered at most; the oldest go first.
    static constexpr size_t MaxEntries = 10000;

    // Failures up to freeFailures in the window cost no pause.
    explicit TOxLogonThrottle(TOxTickSource tickSource = {}, int freeFailures = 0);
    static QString Key(const QString& address, const QString& userName);
    // The pause owed before answering a log-on step for the key.
    quint32 PauseFor(const QString& key);
    void Failed(const QString& key);
    void Succeeded(const QString& key);

private:
    struct TEntry {
        int Failures = 0;
        quint32 Last = 0;
    };
    TOxTickSource FTickSource;
    int FFreeFailures;
    std::mutex FLock;
    std::map<QString, TEntry> FEntries;
};

// A QMTL server: listens on one address, gives each connection a thread,
// demands a log-on ("QuilmarAP" through the security package's server
// context; "Basic" only when enabled) before any request, and hands the
// requests of a session to the derived server.
class TOxQMTLServer {
public:
    static constexpr qint32 SessionIdSize = 16;
    // How often the listening thread ends the sessions idle too long.
    static constexpr quint32 SessionSweepMs = 1000;

    explicit TOxQMTLServer(TOxQMTLServerSettings settings);
    virtual ~TOxQMTLServer();
    TOxQMTLServer(const TOxQMTLServer&) = delete;
    TOxQMTLServer& operator=(const TOxQMTLServer&) = delete;

    // Raises EOxRTLIOException when the address cannot be had.
    void Start();
    // Closes the listener and every connection, waits for their threads and
    // ends every session.
    void Stop();
    quint16 Port() const { return FPort; }
    const TOxQMTLServerSettings& Settings() const { return FSettings; }

    // Tests move the sessions' clock and watch the pauses.
    void SetTickSource(TOxTickSource tickSource);
    std::function<void(quint32 milliseconds)> OnPause;
    // Tests drop the connection instead of sending the answer of a call
    // for which this answers true (the call has run).
    std::function<bool(const TOxQMTLServerSession& session)> DropAnswer;

    int SessionCount();
    // Connections open now.
    int ConnectionCount();
    // Requests served since the start (benchmarks count round trips).
    quint64 RequestCount() const { return FRequestCount; }

protected:
    // Makes the session of a user who logged on; raising refuses the log-on.
    virtual std::shared_ptr<TOxQMTLServerSession> CreateSession(const QString& userName);
    // Serves one request: reads call.Request(), writes call.Answer. An
    // EOxRTLIOException ends the connection; any other exception answers
    // 500.
    virtual void HandleRequest(TOxQMTLServerCall& call) = 0;
    // A session ends (logout, idle, stop).
    virtual void SessionEnded(TOxQMTLServerSession& session);
    // The connection that last served the session closed (its request lock
    // held); the session stays for the client's next connection.
    virtual void ConnectionLost(TOxQMTLServerSession& session);
    // Connections at once from the address.
    virtual int ConnectionLimitFor(const QString& peer);
    // Called about once a second by the listening thread.
    virtual void Sweep();
    // The sessions' clock.
    quint32 Now() const;
    // Waits before an answer (tests watch through OnPause).
    void Pause(quint32 milliseconds);
    // The live sessions, for a derived server's sweep.
    std::vector<std::shared_ptr<TOxQMTLServerSession>> Sessions();
    // Basic credentials: whether the user's password fits.
    virtual bool CheckBasicPassword(const QString& userName, const QByteArray& password);

private:
    friend class TOxQMTLServerCall;
    struct TConnection;
    struct TLogon;

    void AcceptLoop();
    void Serve(const std::shared_ptr<TConnection>& connection);
    bool WaitForRequest(TConnection& connection);
    void Answer(TOxQMTLIOHandlerServer& handler, qint32 code, const QByteArray& body, const QByteArray& sessionId);
    QByteArray AuthLinesBody(const QStringList& lines) const;
    void Authenticate(TConnection& connection, TLogon& logon);
    quint32 PacketLimitFor(TConnection& connection, const QByteArray& sessionId);
    // Makes room for a connection from the address; false refuses it.
    bool AdmitConnection(const QString& peer);
    // Counts the connection as the session's user's, making room within his
    // limit and outside the connections kept for administrators; false when
    // none could be made (the connection is to close).
    bool BindConnection(TConnection& connection, const TOxQMTLServerSession& session);
    // Under FLock: ends sessions of the user, then of the address, longest
    // idle first, until a new one fits; raises EOxSessionLimit when the ones
    // left are all serving.
    void MakeRoomForSession(
        const TOxQMTLServerSession& session, std::vector<std::shared_ptr<TOxQMTLServerSession>>& ended);
    std::shared_ptr<TOxQMTLServerSession> FindSession(const QByteArray& id, const QString& peer);
    std::shared_ptr<TOxQMTLServerSession> ConnectionSession(TConnection& connection, const QByteArray& id);
    std::shared_ptr<TOxQMTLServerSession> NewSession(const QString& userName, const QString& peer);
    void EndSession(const QByteArray& id);
    void ExpireSessions();

    TOxQMTLServerSettings FSettings;
    TOxTickSource FTickSource;
    TOxLogonThrottle FThrottle;
    // The security package, loaded from Start to Stop: each load starts it
    // anew, and its start derives the user database's key again.
    std::shared_ptr<TOxSSPILib> FPackageLib;
    int FListenFd = -1;
    quint16 FPort = 0;
    std::atomic<bool> FStopping { false };
    std::thread FAcceptThread;
    std::mutex FLock;
    std::vector<std::shared_ptr<TConnection>> FConnections;
    std::map<QByteArray, std::shared_ptr<TOxQMTLServerSession>> FSessions;
    quint64 FConnectionCounter = 0;
    int FMaxConnections = 0;
    std::atomic<quint64> FRequestCount { 0 };
};
