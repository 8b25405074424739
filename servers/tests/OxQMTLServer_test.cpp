#include "OxUQMTLSIOHandlerClient.h"
#include "support/OxServersTestSupport.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QByteArray TransportPassword = "transport-pw";

// Answers every request with its body and the number of calls that ran; a
// request "hold" is served once the test lets it go.
class TOxCountingServer : public TOxQMTLServer {
public:
    using TOxQMTLServer::TOxQMTLServer;
    ~TOxCountingServer() override
    {
        Release();
        Stop();
    }
    std::atomic<int> Calls { 0 };
    std::atomic<int> Ended { 0 };
    std::atomic<int> Holding { 0 };
    // Whose sessions are an administrator's.
    QString Administrator;
    void Release()
    {
        std::lock_guard lock(FGateLock);
        FOpen = true;
        FGate.notify_all();
    }

protected:
    std::shared_ptr<TOxQMTLServerSession> CreateSession(const QString& userName) override
    {
        auto session = TOxQMTLServer::CreateSession(userName);
        session->Privileged = userName == Administrator;
        return session;
    }
    void HandleRequest(TOxQMTLServerCall& call) override
    {
        const QByteArray text = call.Request().Field(1024);
        if (text == "hold") {
            ++Holding;
            std::unique_lock lock(FGateLock);
            FGate.wait(lock, [this] { return FOpen; });
        }
        call.Answer = OxQMTLIntField(++Calls) + OxQMTLField(text);
    }
    void SessionEnded(TOxQMTLServerSession&) override { ++Ended; }

private:
    std::mutex FGateLock;
    std::condition_variable FGate;
    bool FOpen = false;
};

// A plain socket of the test from a local address of its choice, for bytes
// no client would send.
class TOxRawSocket {
public:
    TOxRawSocket(const char* local, quint16 port)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, local, &from.sin_addr);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
            || ::connect(FFd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TOxRawSocket()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Send(const QByteArray& bytes)
    {
        return FFd >= 0 && ::send(FFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Whether the server closed the connection within the time.
    bool ClosedWithin(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (FFd >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd entry { FFd, POLLIN, 0 };
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            char buffer[4096];
            if (::recv(FFd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
                return true;
        }
        return FFd < 0;
    }

private:
    int FFd = -1;
};

// The first 8 bytes of a packet: the signature and the length it announces.
QByteArray PacketStart(quint32 length)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(TOxQMTLIOHandlerAbstract::QMTLSignature, bytes.data());
    qToLittleEndian<quint32>(length, bytes.data() + 4);
    return bytes;
}

class QMTLServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FAuth.Start();
        FAuth.AddUser(QStringLiteral("carol"), "carol-pw");
        FAuth.AddUser(QStringLiteral("dave"), "dave-pw");
    }

    TOxCountingServer& Start(bool basic = false, const std::function<void(TOxQMTLServerSettings&)>& change = {})
    {
        TOxQMTLServerSettings settings;
        settings.TransportPassword = TransportPassword;
        settings.BasicEnabled = basic;
        settings.SessionIdleMs = 60000;
        if (change)
            change(settings);
        FServer = std::make_unique<TOxCountingServer>(settings);
        FServer->SetTickSource([this] { return FNow.load(); });
        FServer->Start();
        return *FServer;
    }

    std::unique_ptr<TOxQMTLIOHandlerClient> Client(quint8 mode)
    {
        auto client = std::make_unique<TOxQMTLIOHandlerClient>();
        client->SetRemoteHost(QStringLiteral("127.0.0.1"));
        client->SetRemotePort(FServer->Port());
        client->SetPassword(TransportPassword);
        client->SetEncryptionMode(mode);
        client->SetUserName(QStringLiteral("carol"));
        client->SetAuthPassword(QStringLiteral("carol-pw"));
        client->InitCrypto();
        return client;
    }

    // The request's echo and its call number.
    static std::pair<qint32, QByteArray> Call(TOxQMTLIOHandlerClient& client, const QByteArray& text)
    {
        client.ResetSendStream();
        const QByteArray field = OxQMTLField(text);
        client.Write(field.constData(), field.size());
        client.Request();
        TOxMemoryStream& stream = client.ReceiveStream();
        TOxQMTLFieldReader reader(QByteArray(stream.Memory() + 32, stream.GetSize() - 32));
        const qint32 number = reader.Int();
        return { number, reader.Field(1024) };
    }

    TOxAuthServerFixture FAuth;
    std::atomic<quint32> FNow { 1000 };
    std::unique_ptr<TOxCountingServer> FServer;
};

// A request whose answer is lost is sent again on a new connection; the
// server answers it from the kept answer, so it runs once.
TEST_F(QMTLServerTest, ResentRequestWhoseAnswerWasDroppedRunsOnce)
{
    for (quint8 mode : { quint8(qemNever), quint8(qemAlways) }) {
        Start();
        std::atomic<int> drops { 1 };
        FServer->DropAnswer = [&](const TOxQMTLServerSession&) { return drops-- > 0; };
        const auto client = Client(mode);
        Call(*client, "first");
        drops = 1;
        const int before = FServer->Calls;
        EXPECT_EQ(Call(*client, "commit"), std::make_pair(before + 1, QByteArray("commit"))) << int(mode);
        EXPECT_EQ(FServer->Calls, before + 1);
        // The same request sent anew is a new request.
        EXPECT_EQ(Call(*client, "commit").first, before + 2);
        FServer.reset();
    }
}

// The answer of the session's last request is kept as it went out: the same
// packet again on a new connection is answered with it and does not run
// again; an earlier request sent again is new, in either mode.
TEST_F(QMTLServerTest, OnlyTheLastRequestIsAnsweredAgainAsItWasAnswered)
{
    // The packet as built, sent as it is on the client's connection.
    const auto built = [](TOxRawQMTLClient& client, const QByteArray& text, const QByteArray& session) {
        TOxQMTLIOHandlerServer& handler = client.Handler();
        handler.ResetSendStream();
        handler.SendStream().WriteBuffer(OxQMTLField(text));
        handler.SetRequestCode(qtcRequest);
        handler.SetSessionId(session);
        handler.BuildPacket();
        return handler.SendStream().Bytes();
    };
    const auto send = [](TOxRawQMTLClient& client, const QByteArray& packet) {
        TOxQMTLIOHandlerServer& handler = client.Handler();
        if (!handler.SendAll(packet.constData(), packet.size()) || !handler.Receive())
            return std::make_pair(-1, QByteArray());
        handler.OpenPacket();
        TOxMemoryStream& stream = handler.ReceiveStream();
        TOxQMTLFieldReader reader(QByteArray(stream.Memory() + 32, stream.GetSize() - 32));
        const qint32 number = reader.Int();
        return std::make_pair(number, reader.Field(1024));
    };
    for (const quint8 mode : { quint8(qemNever), quint8(qemAlways) }) {
        SCOPED_TRACE(int(mode));
        Start();
        TOxRawQMTLClient first(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
        const QByteArray session = first.Logon("carol", "carol-pw");
        ASSERT_FALSE(session.isEmpty());
        first.Handler().SetEncryptionMode(mode);
        const QByteArray a = built(first, "a", session);
        EXPECT_EQ(send(first, a), std::make_pair(1, QByteArray("a")));
        const QByteArray b = built(first, "b", session);
        EXPECT_EQ(send(first, b), std::make_pair(2, QByteArray("b")));

        TOxRawQMTLClient second(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
        EXPECT_EQ(send(second, b), std::make_pair(2, QByteArray("b")));
        EXPECT_EQ(FServer->Calls, 2);
        TOxRawQMTLClient third(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
        EXPECT_EQ(send(third, a), std::make_pair(3, QByteArray("a")));
        // The one kept now is that one.
        TOxRawQMTLClient fourth(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
        EXPECT_EQ(send(fourth, a), std::make_pair(3, QByteArray("a")));
        EXPECT_EQ(send(fourth, b), std::make_pair(4, QByteArray("b")));
        FServer.reset();
    }
}

// A session id holds only for the address that logged on: from elsewhere it
// must log on (401), and the owner's session goes on.
TEST_F(QMTLServerTest, SessionIdFromAnotherAddressMustLogOn)
{
    Start();
    TOxRawQMTLClient owner(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    const QByteArray session = owner.Logon("carol", "carol-pw");
    ASSERT_EQ(session.size(), 16);
    EXPECT_NE(session, QByteArray(16, '\0'));

    TOxRawQMTLClient other(QStringLiteral("127.0.0.2"), FServer->Port(), TransportPassword);
    ASSERT_TRUE(other.IsConnected());
    QByteArray answer;
    EXPECT_EQ(other.Send(qtcRequest, OxQMTLField("x"), session, &answer), qtcAuthRequired);
    EXPECT_EQ(other.LastSessionId(), QByteArray(16, '\0'));
    EXPECT_EQ(FServer->Calls, 0);
    EXPECT_EQ(owner.Send(qtcRequest, OxQMTLField("x"), session), qtcDone);
    EXPECT_EQ(FServer->Calls, 1);
}

TEST_F(QMTLServerTest, IdleSessionExpiresAndLogoutEndsIt)
{
    Start();
    TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    QByteArray session = client.Logon("carol", "carol-pw");
    ASSERT_FALSE(session.isEmpty());
    FNow += 59000;
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), session), qtcDone);
    FNow += 60000;
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), session), qtcAuthRequired);
    EXPECT_EQ(FServer->Ended, 1);

    session = client.Logon("carol", "carol-pw");
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(client.Send(qtcLogout, {}, session), qtcDone);
    EXPECT_EQ(FServer->Ended, 2);
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), session), qtcAuthRequired);
}

// Each request is served in the session it names, whatever the connection
// served before: another session named on the same connection, a session
// logged out through another connection (refused on the next request of the
// one that used it last).
TEST_F(QMTLServerTest, EachRequestIsServedInTheSessionItNames)
{
    Start();
    TOxRawQMTLClient first(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    TOxRawQMTLClient second(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    const QByteArray one = first.Logon("carol", "carol-pw");
    const QByteArray two = second.Logon("dave", "dave-pw");
    ASSERT_EQ(one.size(), 16);
    ASSERT_EQ(two.size(), 16);
    const QByteArray none(16, '\0');
    struct Step {
        TOxRawQMTLClient* Client;
        qint32 Code;
        QByteArray Session;
        qint32 Answer;
        QByteArray AnsweredIn;
    };
    const Step steps[] = {
        { &first, qtcRequest, one, qtcDone, one },
        { &first, qtcRequest, two, qtcDone, two },
        { &first, qtcRequest, one, qtcDone, one },
        { &second, qtcLogout, one, qtcDone, none },
        { &first, qtcRequest, one, qtcAuthRequired, none },
        { &first, qtcRequest, two, qtcDone, two },
        { &second, qtcRequest, two, qtcDone, two },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        EXPECT_EQ(step.Client->Send(step.Code, step.Code == qtcRequest ? OxQMTLField("x") : QByteArray(), step.Session),
            step.Answer)
            << "step " << i;
        if (step.Code == qtcRequest)
            EXPECT_EQ(step.Client->LastSessionId(), step.AnsweredIn) << "step " << i;
    }
    EXPECT_EQ(FServer->Ended, 1);
}

// A session left idle ends by itself, without a request that looks for it.
TEST_F(QMTLServerTest, IdleSessionEndsWithoutARequest)
{
    Start();
    TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    ASSERT_FALSE(client.Logon("carol", "carol-pw").isEmpty());
    ASSERT_EQ(FServer->SessionCount(), 1);
    FNow += 59000;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * TOxQMTLServer::SessionSweepMs));
    EXPECT_EQ(FServer->SessionCount(), 1);
    FNow += 1000;
    EXPECT_TRUE(OxWaitUntil([&] { return FServer->Ended == 1; }, 30000));
    EXPECT_EQ(FServer->SessionCount(), 0);
}

// A sweep may read the clock just before a request stamps its session: the
// session was used after the reading, so it is not idle at all.
TEST_F(QMTLServerTest, ASweepThatReadTheClockBeforeARequestEndsNothing)
{
    Start();
    TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    const QByteArray session = client.Logon("carol", "carol-pw");
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), session), qtcDone);
    FNow -= 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * TOxQMTLServer::SessionSweepMs + 200));
    EXPECT_EQ(FServer->Ended, 0);
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), session), qtcDone);
    EXPECT_EQ(client.LastSessionId(), session);
}

// Basic is neither offered nor accepted unless enabled.
TEST_F(QMTLServerTest, BasicOnlyWhenEnabled)
{
    struct TCase {
        bool Enabled;
        QByteArray Credentials;
        qint32 Code;
    };
    for (const TCase& c :
        { TCase { false, "carol:carol-pw", qtcAuthFailure }, TCase { true, "carol:carol-pw", qtcDone },
            TCase { true, "carol:wrong", qtcAuthFailure }, TCase { true, "carol", qtcAuthFailure } }) {
        Start(c.Enabled);
        FServer->OnPause = [](quint32) {};
        TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
        QByteArray answer;
        ASSERT_EQ(client.Send(qtcRequest, OxQMTLField("x"), {}, &answer), qtcAuthRequired);
        EXPECT_EQ(answer.contains("Basic"), c.Enabled);
        EXPECT_EQ(client.Send(qtcAuthenticate, OxQMTLField("Basic " + c.Credentials.toBase64()), {}), c.Code)
            << c.Credentials.constData() << " " << c.Enabled;
        FServer.reset();
    }
}

// Before log-on a packet is small and must come whole in time; a logged-on
// client's packet may be large, also as the first on a new connection.
TEST_F(QMTLServerTest, PacketsBeforeLogonAreSmallAndMustArriveInTime)
{
    Start(false, [](TOxQMTLServerSettings& settings) { settings.LogonPacketTimeMs = 1000; });
    const auto padded = [](int size) { return OxQMTLField("x") + QByteArray(size, 'p'); };
    TOxRawQMTLClient stranger(QStringLiteral("127.0.0.2"), FServer->Port(), TransportPassword);
    EXPECT_EQ(stranger.Send(qtcRequest, padded(60 * 1024), {}), qtcAuthRequired);
    EXPECT_EQ(stranger.Send(qtcRequest, padded(70 * 1024), {}), -1);

    TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    const QByteArray session = client.Logon("carol", "carol-pw");
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(client.Send(qtcRequest, padded(300 * 1024), session), qtcDone);
    TOxRawQMTLClient again(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    EXPECT_EQ(again.Send(qtcRequest, padded(300 * 1024), session), qtcDone);
    // Another address does not borrow the session's allowance.
    TOxRawQMTLClient thief(QStringLiteral("127.0.0.2"), FServer->Port(), TransportPassword);
    EXPECT_EQ(thief.Send(qtcRequest, padded(300 * 1024), session), -1);

    // A byte now and then does not keep a packet alive.
    TOxRawSocket trickle("127.0.0.2", FServer->Port());
    ASSERT_TRUE(trickle.Send(PacketStart(200)));
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i)
        closed = trickle.ClosedWithin(200) || !trickle.Send("x");
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The receive buffer grows with the bytes that came, not with the length a
// packet announces.
TEST(QMTLPacketReader, BufferGrowsWithWhatArrives)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    TOxQMTLIOHandlerServer handler(ends[0]);
    handler.SetReadTimeout(500);
    handler.SetMaxPacketLength(TOxQMTLIOHandlerAbstract::DefaultMaxPacketLength);
    const QByteArray bytes = PacketStart(200 * 1024 * 1024) + QByteArray(24 + 100 * 1024, 'b');
    ASSERT_EQ(::send(ends[1], bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
    ::close(ends[1]);
    EXPECT_FALSE(handler.Receive());
    EXPECT_LT(handler.ReceiveStream().GetCapacity(), 1024 * 1024);
}

// A connection's reads wait slice after slice of the socket's own time-out:
// what comes after the first slice is still read, a read with nothing gives
// up at the receive time-out, a wait ends at its own time, and a shutdown
// wakes a waiting thread at once.
TEST(QMTLServerSocket, WaitsLastTheirTimeInSlices)
{
    using namespace std::chrono;
    struct TCase {
        const char* Name;
        int ReceiveTimeoutMs;
        int SendAfterMs; // -1: nothing comes
        int ReadSize; // 0: WaitForData(WaitMs) instead of a read
        int WaitMs;
        bool Expected;
        int AtLeastMs;
        int AtMostMs;
    };
    const TCase cases[] = {
        { "small read after two slices", 3000, 600, 8, 0, true, 550, 2500 },
        { "large read after two slices", 3000, 600, 64 * 1024, 0, true, 550, 2500 },
        { "read with nothing gives up at the time-out", 700, -1, 8, 0, false, 650, 2500 },
        { "large read with nothing gives up at the time-out", 700, -1, 64 * 1024, 0, false, 650, 2500 },
        { "wait ends at its own time", 20000, -1, 0, 400, false, 380, 2500 },
        { "wait shorter than a slice", 20000, -1, 0, 100, false, 90, 2000 },
        { "wait sees what comes after a slice", 20000, 400, 0, 3000, true, 350, 2500 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        TOxFdSocketIO io(ends[0]);
        io.SetReceiveTimeout(c.ReceiveTimeoutMs);
        const QByteArray sent(c.ReadSize > 0 ? c.ReadSize : 8, 's');
        std::thread sender([&] {
            if (c.SendAfterMs < 0)
                return;
            std::this_thread::sleep_for(milliseconds(c.SendAfterMs));
            ::send(ends[1], sent.constData(), size_t(sent.size()), MSG_NOSIGNAL);
        });
        const auto start = steady_clock::now();
        QByteArray got(sent.size(), '\0');
        bool result;
        if (c.ReadSize > 0)
            result = io.ReceiveBuf(got.data(), int(got.size())) > 0;
        else
            result = io.WaitForData(c.WaitMs) && io.ReceiveBuf(got.data(), int(got.size())) > 0;
        const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
        sender.join();
        EXPECT_EQ(result, c.Expected);
        if (result)
            EXPECT_TRUE(got.startsWith(sent.left(8)));
        EXPECT_GE(took, c.AtLeastMs);
        EXPECT_LE(took, c.AtMostMs);
        ::close(ends[1]);
    }

    // A shutdown from another thread ends a long wait at once, and the read
    // that follows sees the end.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    TOxFdSocketIO io(ends[0]);
    io.SetReceiveTimeout(20000);
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(100));
        io.Shutdown();
    });
    const auto start = steady_clock::now();
    const bool woke = io.WaitForData(20000);
    const auto took = steady_clock::now() - start;
    stopper.join();
    EXPECT_TRUE(woke);
    char byte;
    EXPECT_LE(io.ReceiveBuf(&byte, 1), 0);
    EXPECT_LT(took, seconds(2));
    ::close(ends[1]);
}

// At the limits a stranger's idle connection gives way, the oldest first,
// from the same address when that address is at its own limit; a logged-on
// client keeps its connection.
TEST_F(QMTLServerTest, IdleStrangersGiveWayAtTheConnectionLimits)
{
    Start(false, [](TOxQMTLServerSettings& settings) {
        settings.MaxConnections = 4;
        settings.MaxConnectionsPerAddress = 3;
    });
    TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    const QByteArray session = client.Logon("carol", "carol-pw");
    ASSERT_FALSE(session.isEmpty());
    std::vector<std::unique_ptr<TOxRawSocket>> strangers;
    const auto connect = [&](const char* from, int expected) {
        strangers.push_back(std::make_unique<TOxRawSocket>(from, FServer->Port()));
        EXPECT_TRUE(OxWaitUntil([&] { return FServer->ConnectionCount() == expected; }, 10000)) << from;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    connect("127.0.0.2", 2);
    connect("127.0.0.2", 3);
    connect("127.0.0.2", 4);
    // The address's fourth: its oldest goes.
    connect("127.0.0.2", 4);
    EXPECT_TRUE(strangers[0]->ClosedWithin(5000));
    EXPECT_FALSE(strangers[1]->ClosedWithin(100));
    // The server's fifth, from elsewhere: the oldest stranger goes.
    connect("127.0.0.3", 4);
    EXPECT_TRUE(strangers[1]->ClosedWithin(5000));
    EXPECT_FALSE(strangers[2]->ClosedWithin(100));
    EXPECT_FALSE(strangers[4]->ClosedWithin(100));
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), session), qtcDone);
}

// One ordinary user holds no more connections than his limit: his longest
// idle one gives way to his next, and its session stays for the client's
// next connection.
TEST_F(QMTLServerTest, AUsersLongestIdleConnectionGivesWayToHisNext)
{
    Start(false, [](TOxQMTLServerSettings& settings) { settings.MaxConnectionsPerUser = 3; });
    std::vector<std::unique_ptr<TOxRawQMTLClient>> clients;
    std::vector<QByteArray> sessions;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(
            std::make_unique<TOxRawQMTLClient>(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword));
        sessions.push_back(clients.back()->Logon("carol", "carol-pw"));
        ASSERT_FALSE(sessions.back().isEmpty()) << i;
    }
    TOxRawQMTLClient other(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    const QByteArray otherSession = other.Logon("dave", "dave-pw");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(clients[size_t(i)]->Send(qtcRequest, OxQMTLField("x"), sessions[size_t(i)]), i < 2 ? -1 : qtcDone)
            << i;
    EXPECT_EQ(other.Send(qtcRequest, OxQMTLField("x"), otherSession), qtcDone);
    EXPECT_EQ(FServer->SessionCount(), 6);
    TOxRawQMTLClient again(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    EXPECT_EQ(again.Send(qtcRequest, OxQMTLField("x"), sessions[0]), qtcDone);
    EXPECT_EQ(FServer->Ended, 0);
}

// When the server is full, an idle connection gives way to a new one, a
// stranger's first, then the longest idle of a logged-on user; ordinary
// users never take the connections kept for administrators, whose own are
// never taken.
TEST_F(QMTLServerTest, AdministratorsFindRoomWhenOrdinaryUsersFillTheServer)
{
    Start(false, [](TOxQMTLServerSettings& settings) {
        settings.MaxConnections = 5;
        settings.ReservedConnections = 2;
    });
    FServer->Administrator = QStringLiteral("dave");
    const auto client = [&] {
        return std::make_unique<TOxRawQMTLClient>(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    };
    std::vector<std::unique_ptr<TOxRawQMTLClient>> carol;
    std::vector<QByteArray> carolSessions;
    for (int i = 0; i < 4; ++i) {
        carol.push_back(client());
        carolSessions.push_back(carol.back()->Logon("carol", "carol-pw"));
        ASSERT_FALSE(carolSessions.back().isEmpty()) << i;
    }
    // Her fourth passed what ordinary users may hold: her first gave way.
    EXPECT_EQ(carol[0]->Send(qtcRequest, OxQMTLField("x"), carolSessions[0]), -1);
    std::vector<std::unique_ptr<TOxRawQMTLClient>> dave;
    std::vector<QByteArray> daveSessions;
    const auto daveLogsOn = [&] {
        dave.push_back(client());
        daveSessions.push_back(dave.back()->Logon("dave", "dave-pw"));
        return !daveSessions.back().isEmpty();
    };
    ASSERT_TRUE(daveLogsOn());
    ASSERT_TRUE(daveLogsOn());
    EXPECT_TRUE(OxWaitUntil([&] { return FServer->ConnectionCount() == 5; }, 10000));
    // Full: a stranger takes carol's longest idle connection (the close is
    // all that comes on it).
    TOxRawSocket stranger("127.0.0.2", FServer->Port());
    EXPECT_TRUE(carol[1]->Handler().SocketIO().WaitForData(5000));
    EXPECT_EQ(carol[1]->Send(qtcRequest, OxQMTLField("x"), carolSessions[1]), -1);
    // Full again: the administrator's third takes the stranger's.
    ASSERT_TRUE(daveLogsOn());
    EXPECT_TRUE(stranger.ClosedWithin(5000));
    for (size_t i = 0; i < dave.size(); ++i)
        EXPECT_EQ(dave[i]->Send(qtcRequest, OxQMTLField("x"), daveSessions[i]), qtcDone) << i;
    for (size_t i = 2; i < carol.size(); ++i)
        EXPECT_EQ(carol[i]->Send(qtcRequest, OxQMTLField("x"), carolSessions[i]), qtcDone) << i;
}

// A new log-on of a user at his limit of sessions (or of an address at its
// own) ends his longest idle session; when all his are serving, the log-on
// is refused with 503 and no failure is counted against his password.
TEST_F(QMTLServerTest, ALogonPastTheSessionLimitsEndsTheLongestIdleSession)
{
    Start(false, [](TOxQMTLServerSettings& settings) {
        settings.MaxSessionsPerUser = 2;
        settings.MaxSessionsPerAddress = 3;
    });
    TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    const auto logon = [&](const QByteArray& user) { return client.Logon(user, user + "-pw"); };
    const QByteArray carol1 = logon("carol");
    const QByteArray carol2 = logon("carol");
    FNow += 10;
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), carol1), qtcDone);
    // Her third ends her longest idle one, not the one she just used.
    const QByteArray carol3 = logon("carol");
    ASSERT_FALSE(carol3.isEmpty());
    EXPECT_EQ(FServer->Ended, 1);
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), carol2), qtcAuthRequired);
    // The address's fourth session ends its longest idle one, whoever's.
    const QByteArray dave1 = logon("dave");
    ASSERT_FALSE(dave1.isEmpty());
    FNow += 10;
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), carol3), qtcDone);
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), dave1), qtcDone);
    ASSERT_FALSE(logon("dave").isEmpty());
    EXPECT_EQ(FServer->Ended, 2);
    EXPECT_EQ(client.Send(qtcRequest, OxQMTLField("x"), carol1), qtcAuthRequired);

    // Both of carol's sessions serving: her next log-on is refused, then
    // passes once one is idle again.
    FServer.reset();
    Start(false, [](TOxQMTLServerSettings& settings) { settings.MaxSessionsPerUser = 2; });
    std::vector<std::thread> holders;
    for (int i = 0; i < 2; ++i)
        holders.emplace_back([this] {
            TOxRawQMTLClient holder(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
            const QByteArray session = holder.Logon("carol", "carol-pw");
            holder.Send(qtcRequest, OxQMTLField("hold"), session);
        });
    ASSERT_TRUE(OxWaitUntil([&] { return FServer->Holding == 2; }, 30000));
    TOxRawQMTLClient late(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
    EXPECT_TRUE(late.Logon("carol", "carol-pw").isEmpty());
    FServer->Release();
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_FALSE(late.Logon("carol", "carol-pw").isEmpty());
}

// Failed log-ons slow the user name they tried from their address only; each
// is logged with the name and address, never the password.
TEST_F(QMTLServerTest, FailedLogonsSlowTheirUserFromTheirAddressOnly)
{
    Start();
    std::mutex lock;
    QList<quint32> pauses;
    FServer->OnPause = [&](quint32 milliseconds) {
        std::lock_guard guard(lock);
        pauses << milliseconds;
    };
    const auto taken = [&] {
        std::lock_guard guard(lock);
        return std::exchange(pauses, {});
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        TOxRawQMTLClient guesser(QStringLiteral("127.0.0.1"), FServer->Port(), TransportPassword);
        EXPECT_TRUE(guesser.Logon("carol", "Guess-7x").isEmpty());
    }
    EXPECT_FALSE(taken().isEmpty());
    struct TCase {
        const char* From;
        QByteArray User;
        QByteArray Password;
        bool Paused;
    };
    for (const TCase& c : { TCase { "127.0.0.1", "dave", "dave-pw", false },
             TCase { "127.0.0.2", "carol", "carol-pw", false }, TCase { "127.0.0.1", "carol", "Guess-7x", true } }) {
        TOxRawQMTLClient logon(QString::fromLatin1(c.From), FServer->Port(), TransportPassword);
        EXPECT_EQ(logon.Logon(c.User, c.Password).isEmpty(), c.Password.startsWith("Guess"));
        EXPECT_EQ(!taken().isEmpty(), c.Paused) << c.From << " " << c.User.constData();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("failed log-on of \"carol\" from 127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("Guess-7x"), std::string::npos) << log;
    EXPECT_EQ(log.find("dave"), std::string::npos) << log;
}

TEST(QMTLLogonThrottle, PausesDoubleAndAreForgotten)
{
    quint32 now = 0;
    TOxLogonThrottle throttle([&] { return now; });
    const QString a = TOxLogonThrottle::Key(QStringLiteral("127.0.0.1"), QStringLiteral("carol"));
    EXPECT_EQ(a, TOxLogonThrottle::Key(QStringLiteral("127.0.0.1"), QStringLiteral("CAROL")));
    EXPECT_EQ(throttle.PauseFor(a), 0u);
    QList<quint32> pauses;
    for (int failure = 0; failure < 8; ++failure) {
        throttle.Failed(a);
        pauses << throttle.PauseFor(a);
    }
    EXPECT_EQ(pauses, (QList<quint32> { 250, 500, 1000, 2000, 4000, 8000, 8000, 8000 }));
    EXPECT_EQ(throttle.PauseFor(TOxLogonThrottle::Key(QStringLiteral("127.0.0.2"), QStringLiteral("carol"))), 0u);
    EXPECT_EQ(throttle.PauseFor(TOxLogonThrottle::Key(QStringLiteral("127.0.0.1"), QStringLiteral("dave"))), 0u);
    now += TOxLogonThrottle::WindowMs;
    EXPECT_EQ(throttle.PauseFor(a), 0u);
    throttle.Failed(a);
    throttle.Succeeded(a);
    EXPECT_EQ(throttle.PauseFor(a), 0u);

    // Failures within the allowance cost nothing; past it they double.
    TOxLogonThrottle relay([&] { return now; }, 2);
    pauses.clear();
    for (int failure = 0; failure < 4; ++failure) {
        relay.Failed(a);
        pauses << relay.PauseFor(a);
    }
    EXPECT_EQ(pauses, (QList<quint32> { 0, 0, 250, 500 }));

    // Guessed names do not grow it without end: the oldest go.
    TOxLogonThrottle many([&] { return now; });
    for (size_t i = 0; i < TOxLogonThrottle::MaxEntries + 10; ++i) {
        ++now;
        many.Failed(TOxLogonThrottle::Key(QStringLiteral("10.0.0.1"), QString::number(i)));
    }
    EXPECT_EQ(many.PauseFor(TOxLogonThrottle::Key(QStringLiteral("10.0.0.1"), QStringLiteral("0"))), 0u);
    EXPECT_EQ(many.PauseFor(
                  TOxLogonThrottle::Key(QStringLiteral("10.0.0.1"), QString::number(TOxLogonThrottle::MaxEntries + 9))),
        TOxLogonThrottle::FirstPauseMs);
}

} // namespace
