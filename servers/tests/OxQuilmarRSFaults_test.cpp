#include "OxUCvProtocol.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUSSPI.h"
#include "support/OxRawCvCall.h"
#include "support/OxServersTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

QString NewId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

TOxCvShape<TOxCvOp::WriteItemRec>::Request NewItem()
{
    TOxCvShape<TOxCvOp::WriteItemRec>::Request item;
    item.Rec.Id = NewId();
    item.Rec.ItemType = 0;
    item.Rec.Descrip = QStringLiteral("fault");
    return item;
}

bool Stored(TOxRawQMTLClient& client, const QByteArray& session, const QString& id)
{
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
    return OxRawCvCall<TOxCvOp::ReadItemRec>(client, session, { id }, &read) == 0 && read.Found;
}

class QuilmarRSFaultsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FRS.IsRunning()) << FRS.ErrorText().toStdString(); }
    TOxRSFixture FRS;
};

// A client that dies, or hangs, inside a transaction holds the write lock
// no longer than its connection or the idle limit: another client commits,
// and what the first wrote is gone, whether its write ran or was held back
// for its commit.
TEST_F(QuilmarRSFaultsTest, ATransactionLeftOpenBlocksNoOne)
{
    struct TCase {
        const char* What;
        bool Drop;
        bool Held;
    };
    for (const TCase& c : { TCase { "connection dropped", true, false }, TCase { "idle", false, false },
             TCase { "connection dropped, write held", true, true }, TCase { "idle, write held", false, true } }) {
        FRS.Server().TransactionIdleMs = c.Drop ? 60 * 60 * 1000 : 300;
        FRS.Server().AlwaysHoldWrites = c.Held;
        QByteArray first;
        auto abandoned = FRS.Client(QStringLiteral("alice"), first);
        ASSERT_FALSE(first.isEmpty());
        const auto left = NewItem();
        ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*abandoned, first, {}), 0) << c.What;
        ASSERT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*abandoned, first, left), 0) << c.What;
        if (c.Drop)
            abandoned.reset();

        QByteArray second;
        const auto other = FRS.Client(QStringLiteral("alice"), second);
        const auto written = NewItem();
        EXPECT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*other, second, {}), 0) << c.What;
        EXPECT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*other, second, written), 0) << c.What;
        EXPECT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*other, second, {}), 0) << c.What;
        EXPECT_TRUE(Stored(*other, second, written.Rec.Id)) << c.What;
        EXPECT_FALSE(Stored(*other, second, left.Rec.Id)) << c.What;
        // The hung client learns at its commit that its work was undone. A
        // held write kept no one waiting for the sweep that drops it.
        if (!c.Drop && c.Held)
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + 2 * TOxQMTLServer::SessionSweepMs));
        if (!c.Drop) {
            EXPECT_NE(OxRawCvCall<TOxCvOp::CommitTransaction>(*abandoned, first, {}), 0) << c.What;
            EXPECT_FALSE(Stored(*other, second, left.Rec.Id)) << c.What;
        }
    }
}

// A busy client's transaction is never taken for an idle one: the sweeps
// that read the clock just before its requests stamp the session neither
// roll it back nor end the session.
TEST_F(QuilmarRSFaultsTest, ASweepJustBeforeARequestLeavesTheTransaction)
{
    // Outlives every server of the test process.
    static std::atomic<quint32> now { 100000 };
    FRS.RestartServer(FRS.RSData(), {}, [](TOxQuilmarRSServer& server) {
        server.SetTickSource([] { return now.load(); });
        server.TransactionIdleMs = 300;
    });
    QByteArray session;
    auto client = FRS.Client(QStringLiteral("bob"), session);
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*client, session, {}), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::GetRootItemId>(*client, session, {}), 0);
    now -= 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * TOxQMTLServer::SessionSweepMs + 200));
    EXPECT_EQ(FRS.Server().SessionCount(), 1);
    EXPECT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*client, session, {}), 0);
}

// A client that logs on, sends a request and drops its connection leaves
// nothing open but its session's id (the agent's sessions, and with them its
// files and its connection to the authentication server, go with the
// connection); the session still serves the client's next connection, and
// an administrator works throughout.
TEST_F(QuilmarRSFaultsTest, ADroppedClientHoldsNothingButItsSession)
{
    QByteArray adminSession;
    const auto admin = FRS.Client(QStringLiteral("alice"), adminSession);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::GetRootItemId>(*admin, adminSession, {}), 0);
    QByteArray last;
    const auto dropped = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            const auto client = FRS.Client(QStringLiteral("bob"), last);
            ASSERT_FALSE(last.isEmpty()) << i;
            ASSERT_EQ(OxRawCvCall<TOxCvOp::GetRootItemId>(*client, last, {}), 0) << i;
        }
    };
    // The first user's session also opens what the server keeps for all.
    ASSERT_NO_FATAL_FAILURE(dropped(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const qint32 before = FRS.Server().Agent().GetSessionCount();
    ASSERT_NO_FATAL_FAILURE(dropped(12));
    EXPECT_TRUE(OxWaitUntil([&] { return FRS.Server().Agent().GetSessionCount() == before; }, 10000))
        << FRS.Server().Agent().GetSessionCount() << " agent sessions, " << before << " before";
    EXPECT_EQ(FRS.Server().SessionCount(), 14);
    TOxRawQMTLClient again(QStringLiteral("127.0.0.1"), FRS.Server().Port(), OxRepositoryServerTransportPassword());
    TOxCvShape<TOxCvOp::UserId>::Answer user;
    EXPECT_EQ(OxRawCvCall<TOxCvOp::UserId>(again, last, {}, &user), 0);
    EXPECT_FALSE(user.Value.isEmpty());
    EXPECT_EQ(OxRawCvCall<TOxCvOp::GetRootItemId>(*admin, adminSession, {}), 0);
}

// A write held back for its commit is the writer's alone until then: its
// own later read in the transaction sees it, another session does not
// before the commit, and a rollback drops it.
TEST_F(QuilmarRSFaultsTest, AHeldWriteIsSeenByItsTransactionOnly)
{
    FRS.Server().AlwaysHoldWrites = true;
    QByteArray first, second;
    const auto writer = FRS.Client(QStringLiteral("alice"), first);
    const auto other = FRS.Client(QStringLiteral("alice"), second);
    for (const bool commit : { true, false }) {
        for (const bool readOwn : { true, false }) {
            const std::string what = std::string(commit ? "commit" : "rollback") + (readOwn ? ", read" : "");
            const auto item = NewItem();
            ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*writer, first, {}), 0) << what;
            ASSERT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*writer, first, item), 0) << what;
            EXPECT_FALSE(Stored(*other, second, item.Rec.Id)) << what;
            if (readOwn) {
                EXPECT_TRUE(Stored(*writer, first, item.Rec.Id)) << what;
                EXPECT_FALSE(Stored(*other, second, item.Rec.Id)) << what;
            }
            if (commit)
                ASSERT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*writer, first, {}), 0) << what;
            else
                ASSERT_EQ(OxRawCvCall<TOxCvOp::RollbackTransaction>(*writer, first, {}), 0) << what;
            EXPECT_EQ(Stored(*other, second, item.Rec.Id), commit) << what;
            EXPECT_EQ(Stored(*writer, first, item.Rec.Id), commit) << what;
        }
    }
}

// Clients that read a value and write it back increased, each in a
// transaction, all at once, lose no increase: a transaction's reads and
// writes stay together however the server orders the writers. A transaction
// with nothing in it commits, and one rolled back before its first request
// leaves the session free for the next.
TEST_F(QuilmarRSFaultsTest, TransactionsOfManyClientsStayWhole)
{
    constexpr int Clients = 4;
    constexpr int Increases = 15;
    QByteArray first;
    const auto setup = FRS.Client(QStringLiteral("alice"), first);
    auto counter = NewItem();
    counter.Rec.Descrip = QStringLiteral("0");
    ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*setup, first, {}), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*setup, first, {}), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*setup, first, {}), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::RollbackTransaction>(*setup, first, {}), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*setup, first, {}), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*setup, first, counter), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*setup, first, {}), 0);

    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&] {
            QByteArray session;
            const auto client = FRS.Client(QStringLiteral("alice"), session);
            for (int i = 0; i < Increases; ++i) {
                TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
                auto write = counter;
                const bool ok = OxRawCvCall<TOxCvOp::StartTransaction>(*client, session, {}) == 0
                    && OxRawCvCall<TOxCvOp::ReadItemRec>(*client, session, { counter.Rec.Id }, &read) == 0 && read.Found
                    && (write.Rec.Descrip = QString::number(read.Rec.Descrip.toInt() + 1),
                        OxRawCvCall<TOxCvOp::WriteItemRec>(*client, session, write) == 0)
                    && OxRawCvCall<TOxCvOp::CommitTransaction>(*client, session, {}) == 0;
                failures += ok ? 0 : 1;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
    ASSERT_EQ(OxRawCvCall<TOxCvOp::ReadItemRec>(*setup, first, { counter.Rec.Id }, &read), 0);
    EXPECT_EQ(read.Rec.Descrip, QString::number(Clients * Increases));
}

// With the authentication server down a log-on says so, not that the
// password was wrong, and the outage is logged.
TEST_F(QuilmarRSFaultsTest, AnAuthenticationServerThatIsDownIsSaidSo)
{
    const auto open = [&](const QString& password) {
        auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
        agent->SetConnectionParams(QStringLiteral("127.0.0.1"), FRS.Server().Port(), QStringLiteral("bob"), password,
            QStringLiteral("QuilmarAP"), QString(), 2, 10000, 30000);
        QString message;
        try {
            agent->CloseSession(agent->OpenSession());
        } catch (const std::exception& error) {
            message = QString::fromUtf8(error.what());
        }
        return message;
    };
    EXPECT_TRUE(open(QStringLiteral("bob-pw")).isEmpty());
    const QString wrong = open(QStringLiteral("wrong"));
    EXPECT_FALSE(wrong.isEmpty());
    EXPECT_FALSE(wrong.contains(QStringLiteral("cannot be reached"))) << wrong.toStdString();

    FRS.StopAuth();
    testing::internal::CaptureStderr();
    const QString down = open(QStringLiteral("bob-pw"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(down.contains(QStringLiteral("The authentication server of 127.0.0.1 cannot be reached.")))
        << down.toStdString();
    EXPECT_NE(log.find("QuilmarRS: the authentication server cannot be reached"), std::string::npos) << log;
    EXPECT_EQ(log.find("bob-pw"), std::string::npos) << log;
}

// A logged-on user goes on working through an outage of the authentication
// server with what it last said of the user's groups, after the access
// checks' cache has run out; the outage is logged once, and a new log-on is
// refused as unreachable.
TEST_F(QuilmarRSFaultsTest, ALoggedOnUserKeepsWorkingWhileTheAuthenticationServerIsDown)
{
    FRS.Server().AuthCacheLifetimeMs = 200;
    QByteArray session;
    const auto client = FRS.Client(QStringLiteral("alice"), session);
    ASSERT_FALSE(session.isEmpty());
    const auto item = NewItem();
    ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*client, session, {}), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*client, session, item), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*client, session, {}), 0);
    ASSERT_TRUE(Stored(*client, session, item.Rec.Id));

    FRS.StopAuth();
    // Past the cache's lifetime: every answer must be asked for again.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Stored(*client, session, item.Rec.Id));
    auto changed = item;
    changed.Rec.Descrip = QStringLiteral("changed while the authentication server was down");
    EXPECT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*client, session, {}), 0);
    EXPECT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*client, session, changed), 0);
    EXPECT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*client, session, {}), 0);
    EXPECT_TRUE(Stored(*client, session, item.Rec.Id));
    QByteArray refused;
    const auto newcomer = FRS.Client(QStringLiteral("bob"), refused);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refused.isEmpty());
    const std::string outage = "QuilmarRS: the authentication server of 127.0.0.1:";
    const size_t first = log.find(outage);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("logged-on users keep the groups last known"), std::string::npos) << log;
    EXPECT_EQ(log.find(outage, first + 1), std::string::npos) << "logged more than once: " << log;
    EXPECT_NE(log.find("cannot be reached; log-on of"), std::string::npos) << log;
}

// An encrypted upload is received whole beside the repository (whose free
// space is checked), not into the user's temporary folder.
TEST_F(QuilmarRSFaultsTest, EncryptedUploadIsStagedBesideTheRepository)
{
    QTemporaryDir runtime;
    const TOxScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
    QByteArray session;
    const auto client = FRS.Client(QStringLiteral("alice"), session);
    const auto item = NewItem();
    ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*client, session, {}), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*client, session, item), 0);
    ASSERT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*client, session, {}), 0);

    // The payload as the client's transport sends it.
    const QByteArray content(32 * 1024, 'c');
    QByteArray payload;
    {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        TOxQMTLIOHandlerServer sender(ends[0]);
        sender.SetPassword(OxRepositoryServerTransportPassword());
        sender.InitCrypto();
        TOxMemoryStream stream;
        stream.WriteBuffer(content);
        stream.SetPosition(0);
        ASSERT_TRUE(sender.SendEncryptedPayload(stream));
        sender.SocketIO().Disconnect();
        char buffer[8192];
        ssize_t read;
        while ((read = ::recv(ends[1], buffer, sizeof buffer, 0)) > 0)
            payload.append(buffer, read);
        ::close(ends[1]);
    }
    ASSERT_EQ(
        OxRawCvCall<TOxCvOp::CloseContentWriteStream>(*client, session, { item.Rec.Id, content.size(), true }), 0);
    const QByteArray half = payload.left(payload.size() / 2);
    ASSERT_EQ(client->Handler().SocketIO().SendBuf(half.constData(), int(half.size())), half.size());
    const QDir staging(QDir(FRS.RSData()).filePath(QStringLiteral("private")));
    const QStringList pattern { QStringLiteral("IOData*") };
    EXPECT_TRUE(OxWaitUntil([&] { return !staging.entryList(pattern, QDir::Files).isEmpty(); }, 10000));
    EXPECT_TRUE(QDir(runtime.filePath(QStringLiteral("corvelle"))).entryList(pattern, QDir::Files).isEmpty());
    const QByteArray rest = payload.mid(half.size());
    ASSERT_EQ(client->Handler().SocketIO().SendBuf(rest.constData(), int(rest.size())), rest.size());
    ASSERT_TRUE(client->Handler().Receive());
    client->Handler().OpenPacket();
    TOxMemoryStream& answer = client->Handler().ReceiveStream();
    EXPECT_EQ(QByteArray(answer.Memory() + 32, answer.GetSize() - 32), OxQMTLIntField(OxCvResultOk));
    EXPECT_TRUE(OxWaitUntil([&] { return staging.entryList(pattern, QDir::Files).isEmpty(); }, 10000));
}

} // namespace
