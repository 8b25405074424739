/*
 * Runs the authentication client broker against a scripted peer on the local host and checks what
 * it returns, what it raises and which requests reach the wire. A test hands Start the peer's
 * replies in the order its requests will need them, makes its calls and compares the packets the
 * peer recorded. Caching shows up in that comparison: a question answered from memory leaves no
 * packet. Time is a counter in the fixture, so entries age without waiting when a test moves it
 * and calls CleanCaches.
 */
#include "OxTestSupport.h"
#include "OxUCryptService.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUQuilmarAPClientBroker.h"
#include "support/OxQMTLPeer.h"

#include <QtEndian>

#include <atomic>

#include <gtest/gtest.h>

namespace {

QByteArray Text(const char* text)
{
    return OxField(QByteArray(text));
}

// The order is the one the broker reads: id, name, creation time, disabled flag, full name,
// description. The time is a double in eight little-endian bytes and the flag a single byte.
QByteArray UserRecord(const char* id, const char* name, bool disabled)
{
    double stamp = 46000.5;
    char bytes[8];
    qToLittleEndian<double>(stamp, bytes);
    return Text(id) + Text(name) + OxField(QByteArray(bytes, 8)) + OxField(QByteArray(1, disabled ? 1 : 0))
        + Text("Full Name") + Text("about");
}

// One step of the peer's script, a reply with code 200 and this body. A request that reaches the
// peer uses up a step, so a list of answers must match the requests sent, not the calls made.
QJsonObject Answer(const QByteArray& body)
{
    return TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, body, true) });
}

class BrokerTest : public ::testing::Test {
protected:
    void Start(const QJsonArray& steps)
    {
        FPeer = std::make_unique<TOxQMTLPeer>(steps, TOxBuiltInSecrets::AuthServerTransportPassword());
        ASSERT_TRUE(FPeer->IsRunning()) << FPeer->ErrorText().toStdString();
        FBroker = std::make_unique<TOxQuilmarAPClientBroker>([this] { return FTicks.load(); });
        FBroker->SetAuthServerHostName(QStringLiteral("127.0.0.1"));
        FBroker->SetAuthServerPort(FPeer->Port());
    }

    // The request numbers the peer saw, in order.
    QList<int> Requests(int minCount)
    {
        QList<int> numbers;
        for (const QJsonObject& packet : FPeer->Records(QStringLiteral("PACKET"), minCount)) {
            const QByteArray body = QByteArray::fromHex(packet["body"].toString().toLatin1());
            // The request number follows the first four bytes of the body. A body under eight
            // bytes has none, so the packet's code is given negated: an empty body with code 1
            // yields -1, unlike the positive request numbers expected here.
            numbers << (body.size() >= 8 ? qFromLittleEndian<qint32>(body.constData() + 4) : -packet["code"].toInt());
        }
        return numbers;
    }

    // The broker's clock reads this through the fixture. Members are destroyed in reverse order,
    // so the broker goes first, while the counter and the peer still exist; keep it declared above
    // them.
    std::atomic<quint32> FTicks { 1000 };
    std::unique_ptr<TOxQMTLPeer> FPeer;
    std::unique_ptr<TOxQuilmarAPClientBroker> FBroker;
};

TEST_F(BrokerTest, DefaultsOfANewBroker)
{
    TOxQuilmarAPClientBroker broker;
    EXPECT_EQ(broker.GetAuthServerPort(), 65103u);
    EXPECT_EQ(broker.Handler().GetEncryptionMode(), qemAlways);
    EXPECT_TRUE(broker.GetCacheEnabled());
    EXPECT_EQ(broker.GetCacheCapacity(), qmapcbccMedium);
    EXPECT_EQ(broker.GetCacheCleanupInterval(), 60000u);
    EXPECT_EQ(broker.GetCacheMaxAge(), 300000u);
    EXPECT_FALSE(broker.HasCleaner());
    EXPECT_FALSE(broker.IsAdministrator(QString()));
}

TEST_F(BrokerTest, LookupsCachesAndResults)
{
    const QByteArray user = UserRecord("{U1}", "alice", false);
    // Twelve calls follow but ten answers suffice, since the second lookup of {U1} and the second
    // membership question come from the cache. An uncached call added in between shifts the
    // answers after it.
    Start({ Answer(OxIntField(0) + user), Answer(OxIntField(0) + user), Answer(OxIntField(0) + user),
        Answer(OxIntField(11020)), Answer(OxIntField(11020)), Answer(OxIntField(11023) + Text("disk on fire")),
        Answer(OxIntField(11099)), Answer(OxIntField(0) + OxField(QByteArray(8193, 'x'))),
        Answer(OxIntField(0) + OxField(QByteArray(1, 0))), Answer(OxIntField(0) + Text("{CURRENT}")) });
    TOxSSPQuilmarUserPublicRec rec;
    // Two lookups by id, one request; two by name, two requests.
    ASSERT_TRUE(FBroker->GetUserById(QStringLiteral("{U1}"), rec));
    ASSERT_TRUE(FBroker->GetUserById(QStringLiteral("{U1}"), rec));
    EXPECT_EQ(rec.UserName, QStringLiteral("alice"));
    EXPECT_EQ(rec.FullName, QStringLiteral("Full Name"));
    EXPECT_EQ(rec.Descrip, QStringLiteral("about"));
    EXPECT_FALSE(rec.Disabled);
    EXPECT_DOUBLE_EQ(rec.CreatedTimeStamp.Value(), 46000.5);
    ASSERT_TRUE(FBroker->GetUserByName(QStringLiteral("alice"), rec));
    ASSERT_TRUE(FBroker->GetUserByName(QStringLiteral("alice"), rec));
    // Status 11020 depends on the call: a user lookup returns false, while the membership question
    // below raises the "not found" error.
    EXPECT_FALSE(FBroker->GetUserById(QStringLiteral("{NOBODY}"), rec));
    const QString prefix = QStringLiteral("The authentication server reports an error: ");
    EXPECT_EQ(OxMessageOf<EOxQMAPClientBrokerException>(
                  [&] { FBroker->IsGroupMember(QStringLiteral("{G}"), QStringLiteral("{NOBODY}")); }),
        prefix + QStringLiteral("Error: not found"));
    EXPECT_EQ(OxMessageOf<EOxQMAPClientBrokerException>([&] { FBroker->GetUserById(QStringLiteral("{U2}"), rec); }),
        prefix + QStringLiteral("Error: an exception occured on the server\r\ndisk on fire"));
    const QString invalid = QStringLiteral("An invalid message was received from the authentication server.");
    // The broker does not accept status 11099 and calls the message invalid. So is the next reply,
    // which has status 0 but an id of 8193 bytes.
    EXPECT_EQ(
        OxMessageOf<EOxQMAPClientBrokerException>([&] { FBroker->GetUserById(QStringLiteral("{U3}"), rec); }), invalid);
    EXPECT_EQ(OxMessageOf<EOxQMAPClientBrokerException>([&] { FBroker->GetCurrentUserId(); }), invalid);
    // A false membership is cached like a true one.
    EXPECT_FALSE(FBroker->IsGroupMember(QStringLiteral("{G}"), QStringLiteral("{U1}")));
    EXPECT_FALSE(FBroker->IsGroupMember(QStringLiteral("{G}"), QStringLiteral("{U1}")));
    EXPECT_EQ(FBroker->GetCurrentUserId(), QStringLiteral("{CURRENT}"));
    // 210 and 211 are the lookups by id and by name, 232 is the membership question and 2 the
    // current user. The lookups of {NOBODY}, {U2} and {U3} each add a 210, and the rejected reply
    // to the first 2 does not keep the second from working.
    EXPECT_EQ(Requests(10), (QList<int> { 210, 211, 211, 210, 232, 210, 210, 2, 232, 2 }));
    EXPECT_TRUE(FBroker->HasCleaner());
    EXPECT_EQ(FBroker->UsersCache()->BucketCount(), 128);
}

// With caching off, two equal lookups make two requests and no cleaner exists. The capacity is set
// before the first lookup and gives 32 buckets, against 128 by default.
TEST_F(BrokerTest, CacheOffAndSmallCapacity)
{
    const QByteArray user = UserRecord("{U1}", "alice", false);
    Start({ Answer(OxIntField(0) + user), Answer(OxIntField(0) + user) });
    FBroker->SetCacheEnabled(false);
    FBroker->SetCacheCapacity(qmapcbccXSmall);
    TOxSSPQuilmarUserPublicRec rec;
    ASSERT_TRUE(FBroker->GetUserById(QStringLiteral("{U1}"), rec));
    ASSERT_TRUE(FBroker->GetUserById(QStringLiteral("{U1}"), rec));
    EXPECT_FALSE(FBroker->HasCleaner());
    EXPECT_EQ(FBroker->UsersCache()->BucketCount(), 32);
    EXPECT_EQ(Requests(2), (QList<int> { 210, 210 }));
}

TEST_F(BrokerTest, IdleEntriesLeaveAndBusyOnesLeaveAtTheirMaximumAge)
{
    const QByteArray user = UserRecord("{U1}", "alice", false);
    Start({ Answer(OxIntField(0) + user), Answer(OxIntField(0) + user), Answer(OxIntField(0) + user) });
    FBroker->SetCacheCleanupInterval(1000);
    TOxSSPQuilmarUserPublicRec rec;
    ASSERT_TRUE(FBroker->GetUserById(QStringLiteral("{U1}"), rec));
    FTicks += 1000;
    FBroker->CleanCaches();
    ASSERT_TRUE(FBroker->GetUserById(QStringLiteral("{U1}"), rec)); // idle: asked again
    // In steady use: looked up every half interval, it still goes at five intervals.
    for (int step = 0; step < 9; ++step) {
        // Loaded at tick 2000, the entry sees cleanings from 2500 to 6500, idle for no more than
        // 500 and at most 4500 old, so it stays. The step after the loop makes its age 5000, the
        // maximum that follows from an interval of 1000, and it goes although just used.
        FTicks += 500;
        ASSERT_TRUE(FBroker->GetUserById(QStringLiteral("{U1}"), rec));
        FBroker->CleanCaches();
    }
    EXPECT_EQ(Requests(2).size(), 2);
    FTicks += 500;
    FBroker->CleanCaches();
    ASSERT_TRUE(FBroker->GetUserById(QStringLiteral("{U1}"), rec));
    EXPECT_EQ(Requests(3), (QList<int> { 210, 210, 210 }));
}

// The last user and membership asked are answered again from memory, until
// any entry leaves the caches: the server's changed answer (the user
// disabled, no longer a member) is then seen.
TEST_F(BrokerTest, RepeatedQuestionsAreAnsweredFromMemoryUntilAnEntryLeaves)
{
    struct TBetween {
        const char* Name;
        std::function<void(TOxQuilmarAPClientBroker&, std::atomic<quint32>&)> Step;
        QJsonArray StepAnswers;
        bool AskedAgain;
    };
    const QByteArray enabled = UserRecord("{U1}", "alice", false);
    const QByteArray disabled = UserRecord("{U1}", "alice", true);
    const QString u1 = QStringLiteral("{U1}");
    const QString g = QStringLiteral("{G}");
    const TBetween cases[] = {
        { "nothing", [](auto&, auto&) {}, {}, false },
        { "others asked",
            [&](auto& broker, auto&) {
                TOxSSPQuilmarUserPublicRec other;
                broker.GetUserById(QStringLiteral("{U2}"), other);
                broker.IsGroupMember(QStringLiteral("{G2}"), u1);
            },
            { Answer(OxIntField(0) + UserRecord("{U2}", "bob", false)), Answer(OxIntField(0) + OxField("\x01")) },
            false },
        { "in steady use past an idle interval",
            [](auto& broker, auto& ticks) {
                for (int i = 0; i < 3; ++i) {
                    // Three moves of 40000 make 120000, twice the default interval, but no single
                    // gap reaches 60000 and the total stays under the maximum age of 300000. It is
                    // the use in between that keeps the entries.
                    ticks += 40000;
                    TOxSSPQuilmarUserPublicRec rec;
                    broker.GetUserById(QStringLiteral("{U1}"), rec);
                    broker.IsGroupMember(QStringLiteral("{G}"), QStringLiteral("{U1}"));
                    broker.CleanCaches();
                }
            },
            {}, false },
        { "caches cleared", [](auto& broker, auto&) { broker.ClearCache(); }, {}, true },
        { "past the maximum age",
            [](auto& broker, auto& ticks) {
                ticks += 300000;
                broker.CleanCaches();
            },
            {}, true },
        { "idle past the interval",
            [](auto& broker, auto& ticks) {
                ticks += 60000;
                broker.CleanCaches();
            },
            {}, true },
        { "caches turned off", [](auto& broker, auto&) { broker.SetCacheEnabled(false); }, {}, true },
    };
    for (const TBetween& between : cases) {
        SCOPED_TRACE(between.Name);
        QJsonArray steps { Answer(OxIntField(0) + enabled), Answer(OxIntField(0) + OxField("\x01")) };
        for (const QJsonValue& step : between.StepAnswers)
            steps.append(step);
        // The changed answers are queued in every case, even where nothing should ask for them: a
        // broker that asks once too often gets a disabled user and fails the checks below.
        steps.append(Answer(OxIntField(0) + disabled));
        // The zero byte is made by count, because a QByteArray built from the literal "\0" would
        // be empty.
        steps.append(Answer(OxIntField(0) + OxField(QByteArray(1, '\0'))));
        Start(steps);
        TOxSSPQuilmarUserPublicRec rec;
        ASSERT_TRUE(FBroker->GetUserById(u1, rec));
        ASSERT_TRUE(FBroker->IsGroupMember(g, u1));
        between.Step(*FBroker, FTicks);
        ASSERT_TRUE(FBroker->GetUserById(u1, rec));
        EXPECT_EQ(rec.Disabled, between.AskedAgain);
        EXPECT_EQ(rec.UserName, QStringLiteral("alice"));
        EXPECT_EQ(FBroker->IsGroupMember(g, u1), !between.AskedAgain);
        // The two first questions, those sent by Step, and two more if the entries left: 2 for
        // "nothing", 4 for "others asked" and 4 for "caches cleared".
        const qsizetype asked = 2 + between.StepAnswers.size() + (between.AskedAgain ? 2 : 0);
        EXPECT_EQ(Requests(int(asked)).size(), asked);
        // Start replaces the peer first, so without this the old broker would outlive the server
        // it is connected to. FTicks is not set back; only the moves within a case matter, as its
        // broker is new.
        FBroker.reset();
        FPeer.reset();
    }
}

TEST_F(BrokerTest, AuthenticateCallbackAndDisconnect)
{
    // Status 11000, a count of 2, then that many strings. The broker passes them to OnAuthenticate
    // and sends the line it sets as the second packet, under number 10; only then does the reply
    // to the original request arrive.
    const QByteArray callback = OxIntField(11000) + OxIntField(2) + Text("QuilmarAP") + Text("Basic realm");
    Start({ TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(299, callback, true) }),
        Answer(OxIntField(0) + Text("{CURRENT}")), Answer({}) });
    QStringList offered;
    FBroker->OnAuthenticate = [&](const QStringList& strings, QString& line) {
        offered = strings;
        line = QStringLiteral("QuilmarAP token");
    };
    EXPECT_EQ(FBroker->GetCurrentUserId(), QStringLiteral("{CURRENT}"));
    EXPECT_EQ(offered, (QStringList { QStringLiteral("QuilmarAP"), QStringLiteral("Basic realm") }));
    const QList<QJsonObject> packets = FPeer->Records(QStringLiteral("PACKET"), 2);
    ASSERT_GE(packets.size(), 2);
    EXPECT_EQ(QByteArray::fromHex(packets[1]["body"].toString().toLatin1()), OxIntField(10) + Text("QuilmarAP token"));
    EXPECT_TRUE(packets[1]["encrypted"].toBool());
}

TEST_F(BrokerTest, DisconnectLogsOutOfASession)
{
    const QByteArray session = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
    Start({ TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, OxIntField(0) + Text("{ME}"), true, session) }),
        TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, {}, true) }) });
    EXPECT_EQ(FBroker->GetCurrentUserId(), QStringLiteral("{ME}"));
    // Sends a packet of code 1 with the session taken from the first reply, which the peer's
    // second step answers, then drops both session and connection.
    FBroker->Disconnect();
    const QList<QJsonObject> packets = FPeer->Records(QStringLiteral("PACKET"), 2);
    ASSERT_EQ(packets.size(), 2);
    EXPECT_EQ(packets[1]["code"].toInt(), 1);
    EXPECT_EQ(packets[1]["session"].toString(), QLatin1String(session.toHex()));
    EXPECT_FALSE(FBroker->Handler().HasSession());
    EXPECT_FALSE(FBroker->Handler().IsConnected());
}

} // namespace
