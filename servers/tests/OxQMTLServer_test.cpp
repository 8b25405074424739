#include "OxUQMTLSIOHandlerClient.h"
#include "support/OxServersTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

const QByteArray TransportPassword = "transport-pw";

// Answers every request with its body and the number of calls that ran.
class TOxCountingServer : public TOxQMTLServer {
public:
    using TOxQMTLServer::TOxQMTLServer;
    ~TOxCountingServer() override { Stop(); }
    std::atomic<int> Calls { 0 };
    std::atomic<int> Ended { 0 };

protected:
    void HandleRequest(TOxQMTLServerCall& call) override
    {
        call.Answer = OxQMTLIntField(++Calls) + OxQMTLField(call.Request().Field(1024));
    }
    void SessionEnded(TOxQMTLServerSession&) override { ++Ended; }
};

class QMTLServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FAuth.Start();
        FAuth.AddUser(QStringLiteral("carol"), "carol-pw");
    }

    TOxCountingServer& Start(bool basic = false)
    {
        TOxQMTLServerSettings settings;
        settings.TransportPassword = TransportPassword;
        settings.BasicEnabled = basic;
        settings.SessionIdleMs = 60000;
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

TEST(QMTLLogonThrottle, PausesDoubleAndAreForgotten)
{
    quint32 now = 0;
    TOxLogonThrottle throttle([&] { return now; });
    const QString a = QStringLiteral("127.0.0.1");
    EXPECT_EQ(throttle.PauseFor(a), 0u);
    QList<quint32> pauses;
    for (int failure = 0; failure < 8; ++failure) {
        throttle.Failed(a);
        pauses << throttle.PauseFor(a);
    }
    EXPECT_EQ(pauses, (QList<quint32> { 250, 500, 1000, 2000, 4000, 8000, 8000, 8000 }));
    EXPECT_EQ(throttle.PauseFor(QStringLiteral("127.0.0.2")), 0u);
    now += TOxLogonThrottle::WindowMs;
    EXPECT_EQ(throttle.PauseFor(a), 0u);
    throttle.Failed(a);
    throttle.Succeeded(a);
    EXPECT_EQ(throttle.PauseFor(a), 0u);
}

} // namespace
