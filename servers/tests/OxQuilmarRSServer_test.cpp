#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvProtocol.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUQuilmarAPClientBroker.h"
#include "support/OxRawCvCall.h"
#include "support/OxServersTestSupport.h"

#include <QElapsedTimer>
#include <QUuid>
#include <QtEndian>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

QString NewId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}


class QuilmarRSServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRS.IsRunning()) << FRS.ErrorText().toStdString();
        FAlice = FRS.Client(QStringLiteral("alice"), FAliceSession);
        ASSERT_FALSE(FAliceSession.isEmpty());
    }

    // A folder item of alice's, committed.
    QString StoreItem(TOxRawQMTLClient& client, const QByteArray& session, const QString& ownerId)
    {
        TOxCvShape<TOxCvOp::UserId>::Answer user;
        TOxCvShape<TOxCvOp::WriteItemRec>::Request item;
        item.Rec.Id = NewId();
        item.Rec.ItemType = 0;
        item.Rec.OwnerId = ownerId;
        item.Rec.Descrip = QStringLiteral("alice's");
        EXPECT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(client, session, {}), 0);
        EXPECT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(client, session, item), 0);
        EXPECT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(client, session, {}), 0);
        return item.Rec.Id;
    }

    QString UserId(TOxRawQMTLClient& client, const QByteArray& session)
    {
        TOxCvShape<TOxCvOp::UserId>::Answer user;
        EXPECT_EQ(OxRawCvCall<TOxCvOp::UserId>(client, session, {}, &user), 0);
        return user.Value;
    }

    TOxRSFixture FRS;
    QByteArray FAliceSession;
    std::unique_ptr<TOxRawQMTLClient> FAlice;
};

TEST_F(QuilmarRSServerTest, ServiceInformationAndTheUsersId)
{
    TOxCvShape<TOxCvOp::ServiceInfo>::Answer info;
    ASSERT_EQ(OxRawCvCall<TOxCvOp::ServiceInfo>(*FAlice, FAliceSession, {}, &info), 0);
    EXPECT_EQ(info.Rec.ServiceVersion, QStringLiteral("1.4"));
    EXPECT_EQ(ParseServiceVersion(info.Rec.ServiceVersion), OxServerServiceVersion);
    EXPECT_EQ(info.Rec.RepositoryId.size(), 38);

    // The id is the authentication server's.
    TOxQuilmarUserStore store(FRS.AuthData());
    TOxSSPQuilmarUserPublicRec alice;
    ASSERT_TRUE(store.UserByName(QStringLiteral("alice"), alice));
    EXPECT_EQ(UserId(*FAlice, FAliceSession), alice.UserId);
}

// A client that skips its own checks gets what the item model's check
// decides where the data is: a user without rights, and a disabled
// administrator, are refused every read and change of the item.
TEST_F(QuilmarRSServerTest, RawRequestsWithoutRightsAreDenied)
{
    const QString item = StoreItem(*FAlice, FAliceSession, UserId(*FAlice, FAliceSession));
    QByteArray bobSession;
    const auto bob = FRS.Client(QStringLiteral("bob"), bobSession);
    ASSERT_FALSE(bobSession.isEmpty());

    // Carol is an administrator until she is disabled after logging on.
    TOxQuilmarUserStore store(FRS.AuthData());
    store.AddMember(QStringLiteral("Administrators"), QStringLiteral("carol"));
    QByteArray carolSession;
    const auto carol = FRS.Client(QStringLiteral("carol"), carolSession);
    ASSERT_FALSE(carolSession.isEmpty());
    store.SetUserDisabled(QStringLiteral("carol"), true);

    for (const auto& [client, session] :
        { std::pair { bob.get(), bobSession }, std::pair { carol.get(), carolSession } }) {
        TOxCvShape<TOxCvOp::WriteItemRec>::Request change;
        change.Rec.Id = item;
        change.Rec.Descrip = QStringLiteral("taken over");
        TOxCvShape<TOxCvOp::WriteRelshipRec>::Request child;
        child.Rec.Id = NewId();
        child.Rec.FromItem.EntityId = item;
        child.Rec.ToItem.EntityId = NewId();
        const QList<std::pair<const char*, qint32>> results {
            { "read", OxRawCvCall<TOxCvOp::ReadItemRec>(*client, session, { item }) },
            { "write", OxRawCvCall<TOxCvOp::WriteItemRec>(*client, session, change) },
            { "delete", OxRawCvCall<TOxCvOp::DeleteItemRec>(*client, session, { item }) },
            { "children", OxRawCvCall<TOxCvOp::GetRelshipIds>(*client, session, { item, 7, 3 }) },
            { "add child", OxRawCvCall<TOxCvOp::WriteRelshipRec>(*client, session, child) },
            { "content", OxRawCvCall<TOxCvOp::OpenContentReadStream>(*client, session, { item }) },
            { "categories", OxRawCvCall<TOxCvOp::SetItemCategories>(*client, session, { item, { "x" } }) },
        };
        for (const auto& [what, result] : results)
            EXPECT_EQ(result, OxCvResultAccessDenied) << what;
    }

    TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
    ASSERT_EQ(OxRawCvCall<TOxCvOp::ReadItemRec>(*FAlice, FAliceSession, { item }, &read), 0);
    ASSERT_TRUE(read.Found);
    EXPECT_EQ(read.Rec.Descrip, QStringLiteral("alice's"));
}

// A session's access checks answer from what they last learnt of the user
// only for the caches' lifetime: an administrator disabled, or taken out of
// the administrators, after reading is refused from then on.
TEST_F(QuilmarRSServerTest, AChangeOfAUserOrGroupReachesTheChecksOfALiveSession)
{
    FRS.Server().AuthCacheLifetimeMs = 200;
    const QString item = StoreItem(*FAlice, FAliceSession, UserId(*FAlice, FAliceSession));
    TOxQuilmarUserStore store(FRS.AuthData());
    store.AddMember(QStringLiteral("Administrators"), QStringLiteral("bob"));
    store.AddMember(QStringLiteral("Administrators"), QStringLiteral("carol"));
    QByteArray bobSession, carolSession;
    const auto bob = FRS.Client(QStringLiteral("bob"), bobSession);
    const auto carol = FRS.Client(QStringLiteral("carol"), carolSession);
    ASSERT_FALSE(bobSession.isEmpty());
    ASSERT_FALSE(carolSession.isEmpty());
    const std::pair<TOxRawQMTLClient*, QByteArray> readers[]
        = { { bob.get(), bobSession }, { carol.get(), carolSession } };
    for (const auto& [client, session] : readers) {
        for (int read = 0; read < 3; ++read)
            ASSERT_EQ(OxRawCvCall<TOxCvOp::ReadItemRec>(*client, session, { item }), 0);
    }

    store.RemoveMember(QStringLiteral("Administrators"), QStringLiteral("bob"));
    store.SetUserDisabled(QStringLiteral("carol"), true);
    for (const auto& [client, session] : readers) {
        QElapsedTimer waited;
        waited.start();
        qint32 result = 0;
        while (
            (result = OxRawCvCall<TOxCvOp::ReadItemRec>(*client, session, { item })) == 0 && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(result, OxCvResultAccessDenied);
    }
    EXPECT_EQ(OxRawCvCall<TOxCvOp::ReadItemRec>(*FAlice, FAliceSession, { item }), 0);
}

// Two sessions see each other's commits at their polls; the committer's own
// change comes marked as its own.
TEST_F(QuilmarRSServerTest, PollsHandOutEachOthersCommits)
{
    QByteArray bobSession;
    const auto bob = FRS.Client(QStringLiteral("bob"), bobSession);
    OxRawCvCall<TOxCvOp::PollChanges>(*bob, bobSession, { 0 });
    // Alice makes an item for bob, who may read what he owns.
    const QString item = StoreItem(*FAlice, FAliceSession, UserId(*bob, bobSession));

    for (const auto& [client, session, own] :
        { std::tuple { FAlice.get(), FAliceSession, true }, std::tuple { bob.get(), bobSession, false } }) {
        TOxMemoryStream out;
        OxCvWriteRequest<TOxCvOp::PollChanges>(out, *std::make_unique<TOxCvValue<quint8>>());
        QByteArray body;
        ASSERT_EQ(client->Send(qtcRequest, QByteArray(out.Memory(), out.GetSize()), session, &body), qtcDone);
        TOxMemoryStream in;
        in.WriteBuffer(body);
        in.SetPosition(0);
        TOxCvFieldReader reader(in, QStringLiteral("server"));
        qint32 result = -1, count = 0;
        reader.Field(result);
        reader.Field(count);
        ASSERT_EQ(result, 0);
        bool seen = false;
        for (qint32 i = 0; i < count; ++i) {
            TOxCvReposChangeDescriptor change;
            bool ownChange = false;
            OxCvReadChange(reader, change, ownChange);
            for (int j = 0; j < change.Items.GetCount(); ++j)
                if (change.Items.GetItem(j)->EntityId.EntityId == item) {
                    seen = true;
                    EXPECT_EQ(ownChange, own);
                }
        }
        EXPECT_TRUE(seen) << "own " << own;
    }
}

// A commit whose answer the server drops is sent again by the client's
// transport; the server answers from the kept answer, so it runs once (a
// second run would find no transaction).
TEST_F(QuilmarRSServerTest, CommitWhoseAnswerIsDroppedRunsOnce)
{
    TOxQMTLIOHandlerClient client;
    client.SetRemoteHost(QStringLiteral("127.0.0.1"));
    client.SetRemotePort(FRS.Server().Port());
    client.SetPassword(OxRepositoryServerTransportPassword());
    client.SetEncryptionMode(qemAlways);
    client.SetUserName(QStringLiteral("alice"));
    client.SetAuthPassword(QStringLiteral("alice-pw"));
    client.InitCrypto();
    const auto request = [&](auto op, auto fields) {
        client.ResetSendStream();
        OxCvWriteRequest<decltype(op)::value>(client.SendStream(), fields);
        client.Request();
        TOxMemoryStream& stream = client.ReceiveStream();
        return qFromLittleEndian<qint32>(stream.Memory() + 36);
    };
    using TStart = std::integral_constant<TOxCvOp, TOxCvOp::StartTransaction>;
    using TWrite = std::integral_constant<TOxCvOp, TOxCvOp::WriteItemRec>;
    using TCommit = std::integral_constant<TOxCvOp, TOxCvOp::CommitTransaction>;
    ASSERT_EQ(request(TStart {}, TOxCvNoFields {}), 0);
    TOxCvShape<TOxCvOp::WriteItemRec>::Request item;
    item.Rec.Id = NewId();
    ASSERT_EQ(request(TWrite {}, item), 0);
    std::atomic<int> commits { 0 };
    FRS.Server().DropAnswer = [&](const TOxQMTLServerSession&) { return commits++ == 0; };
    EXPECT_EQ(request(TCommit {}, TOxCvNoFields {}), 0);
    EXPECT_EQ(commits, 1);
    FRS.Server().DropAnswer = {};
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
    ASSERT_EQ(OxRawCvCall<TOxCvOp::ReadItemRec>(*FAlice, FAliceSession, { item.Rec.Id }, &read), 0);
    EXPECT_TRUE(read.Found);
}

} // namespace

namespace {

// An upload announced with a size is refused before anything is written when
// it passes the limit, and dropped when the encrypted payload's length does
// not fit the size; the stored content stays as it was.
TEST_F(QuilmarRSServerTest, UploadsThatDoNotFitAreRefused)
{
    const QString item = StoreItem(*FAlice, FAliceSession, UserId(*FAlice, FAliceSession));
    FRS.Server().UploadLimit = 1000;
    EXPECT_EQ(OxRawCvCall<TOxCvOp::CloseContentWriteStream>(*FAlice, FAliceSession, { item, 1001, false }),
        OxCvResultInvalidParameter);

    struct TCase {
        const char* What;
        qint64 Announced;
        qint64 Sent;
    };
    for (const TCase& c : { TCase { "longer", 16, 100 }, TCase { "shorter", 600, 16 } }) {
        QByteArray session;
        const auto client = FRS.Client(QStringLiteral("alice"), session);
        ASSERT_EQ(OxRawCvCall<TOxCvOp::CloseContentWriteStream>(*client, session, { item, c.Announced, true }), 0)
            << c.What;
        TOxMemoryStream content;
        content.WriteBuffer(QByteArray(c.Sent, 'x'));
        content.SetPosition(0);
        client->Handler().SendEncryptedPayload(content);
        // The server answers the refusal and closes the connection.
        QByteArray answer;
        EXPECT_TRUE(client->Handler().Receive()) << c.What;
        client->Handler().OpenPacket();
        TOxMemoryStream& stream = client->Handler().ReceiveStream();
        EXPECT_EQ(QByteArray(stream.Memory() + 32, stream.GetSize() - 32), OxQMTLIntField(OxCvResultInvalidParameter))
            << c.What;
    }
    TOxCvShape<TOxCvOp::ReadDocBaseItemRec>::Answer doc;
    ASSERT_EQ(OxRawCvCall<TOxCvOp::ReadDocBaseItemRec>(*FAlice, FAliceSession, { item }, &doc), 0);
    EXPECT_EQ(doc.Rec.ContentSize, 0);
}

} // namespace

namespace {

// A filter arrives as text of its own form: it is parsed and checked against
// the listing's fields, so neither a text that is no filter nor a field the
// listing does not have reaches the engine.
TEST_F(QuilmarRSServerTest, FilterTextIsCheckedAgainstTheListingsFields)
{
    struct TCase {
        const char* What;
        QString FilterText;
        qint32 Result;
    };
    TOxRecordFilter owner;
    owner.Add(QStringLiteral("TaskOwnerName"), fopEqual, QStringLiteral("Ana"));
    TOxRecordFilter unknown;
    unknown.Add(QStringLiteral("Password"), fopEqual, QStringLiteral("x"));
    TOxRecordFilter injected;
    injected.Add(QStringLiteral("Priority) OR (1=1"), fopEqual, 1);
    const QList<TCase> cases {
        { "none", QString(), OxCvResultOk },
        { "a listed field", OxRecordFilterToText(owner), OxCvResultOk },
        { "no filter text", QStringLiteral("1=1; DROP TABLE Tasks"), OxCvResultInvalidParameter },
        { "a field not listed", OxRecordFilterToText(unknown), OxCvResultInvalidParameter },
        { "SQL in a field name", OxRecordFilterToText(injected), OxCvResultInvalidParameter },
    };
    for (const TCase& c : cases) {
        TOxCvTaskIterRequest request;
        request.FilterText = c.FilterText;
        EXPECT_EQ(OxRawCvCall<TOxCvOp::CreateTaskIterator>(*FAlice, FAliceSession, request), c.Result) << c.What;
    }
}

} // namespace
