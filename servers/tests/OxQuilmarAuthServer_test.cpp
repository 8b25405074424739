/*
 * Checks the authentication server through a fixture that runs it over a user store of its own.
 * Users and groups are put straight into the store, and the questions then go through the client
 * broker, so each answer has passed from the store over the connection to the client's records.
 * The tests cover lookups, a second start on the same folder, refused logons with their growing
 * pauses, and the relaying of another client's logon. The last test goes below the broker and
 * sends request bodies by itself.
 */
#include "OxUCvAccessControlExtn.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUSSPI.h"
#include "OxUSSPQuilmarTypes.h"
#include "support/OxServersTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The blanks at both ends are part of the password; if only one side trimmed them, alice's logons
// would fail.
const QByteArray AlicePassword = " alice secret ";

// Each test starts with alice, an administrator, bob, who is in no group, and an empty group
// Staff.
class QuilmarAuthServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server has to be started first, since the Administrators group that alice joins
        // below is made at the first start.
        FAuth.Start();
        FAliceId = FAuth.AddUser(QStringLiteral("alice"), AlicePassword);
        FAuth.AddUser(QStringLiteral("bob"), "bob-pw");
        FAuth.Store().AddMember(TOxQuilmarUserStore::AdministratorsGroupName, QStringLiteral("alice"));
        FStaffId = FAuth.Store().AddGroup(QStringLiteral("Staff"));
    }

    TOxAuthServerFixture FAuth;
    QString FAliceId;
    QString FStaffId;
};

// What the program's broker asks, answered from the store, with the records
// as the broker reads them.
TEST_F(QuilmarAuthServerTest, AnswersTheBrokersLookups)
{
    // The broker logs on as alice, so the current user's id must be the one the store gave when
    // she was added.
    const auto broker = FAuth.Broker(QStringLiteral("alice"), AlicePassword);
    EXPECT_EQ(broker->GetCurrentUserId(), FAliceId);

    TOxSSPQuilmarUserPublicRec user;
    // The name is found whatever its case, and the record carries the spelling that was stored.
    ASSERT_TRUE(broker->GetUserByName(QStringLiteral("BOB"), user));
    EXPECT_EQ(user.UserName, QStringLiteral("bob"));
    EXPECT_FALSE(user.Disabled);
    EXPECT_FALSE(user.CreatedTimeStamp.IsNull());
    // The id is copied now because the next lookup writes into the same record.
    const QString bobId = user.UserId;
    ASSERT_TRUE(broker->GetUserById(FAliceId, user));
    EXPECT_EQ(user.UserName, QStringLiteral("alice"));
    // A lookup that finds nothing answers false and raises no exception, by name as well as by id.
    EXPECT_FALSE(broker->GetUserByName(QStringLiteral("nobody"), user));
    EXPECT_FALSE(broker->GetUserById(QStringLiteral("{00000000-0000-0000-0000-000000000000}"), user));

    TOxSSPQuilmarGroupRec group;
    // This group is made by the server itself and has a fixed id, so it can be asked for without a
    // lookup by name.
    ASSERT_TRUE(broker->GetGroupById(OxQuilmarAdministratorsGroupId, group));
    EXPECT_EQ(group.GroupName, QStringLiteral("Administrators"));
    ASSERT_TRUE(broker->GetGroupByName(QStringLiteral("staff"), group));
    EXPECT_EQ(group.GroupId, FStaffId);
    EXPECT_FALSE(broker->GetGroupByName(QStringLiteral("Nothing"), group));

    EXPECT_TRUE(broker->IsAdministrator(FAliceId));
    EXPECT_FALSE(broker->IsAdministrator(bobId));
    // Being an administrator does not make alice a member of other groups.
    EXPECT_FALSE(broker->IsGroupMember(FStaffId, FAliceId));
    // A question about the membership of an unknown user is an error, not a plain false: the
    // server's message comes back to the caller in an exception.
    EXPECT_EQ(OxMessageOf<EOxQMAPClientBrokerException>([&] { broker->IsGroupMember(FStaffId, QStringLiteral("x")); }),
        QStringLiteral("The authentication server reports an error: Error: not found"));
}

TEST_F(QuilmarAuthServerTest, FirstStartMadeTheAdministratorsAndTheRelayUser)
{
    // SetUp adds no user named quilmar, so finding one shows that the start made it.
    TOxSSPQuilmarUserPublicRec relay;
    ASSERT_TRUE(FAuth.Store().UserByName(QStringLiteral("quilmar"), relay));
    // A second start keeps what is there.
    TOxQuilmarUserStore again(FAuth.DataFolder());
    // Prepare runs here on a folder that is already filled, through a second store object beside
    // the one in use.
    again.Prepare();
    TOxSSPQuilmarUserPublicRec same;
    ASSERT_TRUE(again.UserByName(QStringLiteral("quilmar"), same));
    // The same id means that the relay user was kept and not made anew. Alice's membership and the
    // refusal of ALICE show the same for what SetUp added.
    EXPECT_EQ(same.UserId, relay.UserId);
    EXPECT_TRUE(again.IsMember(OxQuilmarAdministratorsGroupId, FAliceId));
    EXPECT_EQ(OxMessageOf<EOxQuilmarServerError>([&] { again.AddUser(QStringLiteral("ALICE"), "x"); }),
        QStringLiteral("The user ALICE already exists."));
}

TEST_F(QuilmarAuthServerTest, WrongPasswordIsRefusedAndSlowsTheAddress)
{
    // Collects the pauses the server reports through its hook, so that their lengths can be
    // compared without timing the answers.
    QList<quint32> pauses;
    FAuth.Server().OnPause = [&](quint32 milliseconds) { pauses << milliseconds; };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto broker = FAuth.Broker(QStringLiteral("alice"), "wrong");
        EXPECT_TRUE(OxMessageOf<EOxQMAPClientBrokerException>([&] {
            broker->GetCurrentUserId();
        }).contains(QStringLiteral("Authentication failed: access denied")));
    }
    // Each failure doubles the pause the address waits for before its next
    // answer; a success forgets it.
    ASSERT_GE(pauses.size(), 3);
    // Three failures in a row give 250, then 500, then 1000 milliseconds. Only the first and the
    // last are compared, and the count is only held to at least three.
    EXPECT_EQ(pauses.first(), 250u);
    EXPECT_EQ(pauses.last(), 1000u);
    pauses.clear();
    // This logon may still be made to wait for the failures before it, so its pauses are thrown
    // away. It is the logon after it that must come without one.
    EXPECT_EQ(FAuth.Broker(QStringLiteral("alice"), AlicePassword)->GetCurrentUserId(), FAliceId);
    pauses.clear();
    EXPECT_EQ(FAuth.Broker(QStringLiteral("alice"), AlicePassword)->GetCurrentUserId(), FAliceId);
    EXPECT_TRUE(pauses.isEmpty());
}

TEST_F(QuilmarAuthServerTest, DisabledUserCannotLogOn)
{
    // The change is made in the store while the server runs and counts from the next logon on.
    FAuth.Store().SetUserDisabled(QStringLiteral("bob"), true);
    const auto broker = FAuth.Broker(QStringLiteral("bob"), "bob-pw");
    EXPECT_TRUE(OxMessageOf<EOxQMAPClientBrokerException>([&] {
        broker->GetCurrentUserId();
    }).contains(QStringLiteral("access denied")));
    TOxSSPQuilmarUserPublicRec user;
    // Disabling a user bars the logon but keeps the record: alice can still look bob up and sees
    // him marked as disabled.
    ASSERT_TRUE(FAuth.Broker(QStringLiteral("alice"), AlicePassword)->GetUserByName(QStringLiteral("bob"), user));
    EXPECT_TRUE(user.Disabled);
}

// The repository server relays its clients' tokens as the relay user; the
// server context of the package checks them against the store.
TEST_F(QuilmarAuthServerTest, RelaysLogonsForTheRelayUserOnly)
{
    // The secret file has to be named before RelayPassword is asked for on the next line, so that
    // the relay user logs on with the secret of this server's folder.
    OxUseRelaySecretFile(QDir(FAuth.DataFolder()).filePath(OxRelaySecretFileName));
    const auto relay = FAuth.Broker(QStringLiteral("quilmar"), TOxSSPQuilmarSecrets::RelayPassword());
    // The right password ends in success with the user's name, the wrong one in a denied logon
    // with no name.
    for (const auto& [password, status, name] : { std::tuple { AlicePassword, SEC_E_OK, QStringLiteral("alice") },
             std::tuple { QByteArray("wrong"), SEC_E_LOGON_DENIED, QString() } }) {
        // The client's first token goes through the relay to the server, the second comes back the
        // same way, and the third is forwarded to finish the logon. The client's own last step
        // succeeds even with the wrong password, because the client cannot tell; only the server's
        // check of the third token decides.
        TOxQuilmarHandshake client(TOxSSPILib::Acquire()->GetFunctionTable());
        ASSERT_EQ(client.AcquireClient("alice", password), SEC_E_OK);
        QByteArray type1, type2, type3, next;
        ASSERT_EQ(client.ClientStep({}, type1), SEC_I_CONTINUE_NEEDED);
        QString text;
        ASSERT_EQ(relay->ForwardToken(type1, type2, text), SEC_I_CONTINUE_NEEDED);
        ASSERT_EQ(client.ClientStep(type2, type3), SEC_E_OK);
        EXPECT_EQ(relay->ForwardToken(type3, next, text), status);
        EXPECT_EQ(text, name);
    }

    // Even an administrator may not relay. The token here is no real one, yet the answer is that
    // access is denied, so the refusal does not depend on its content.
    const auto alice = FAuth.Broker(QStringLiteral("alice"), AlicePassword);
    QByteArray next;
    QString text;
    EXPECT_EQ(OxMessageOf<EOxQMAPClientBrokerException>([&] { alice->ForwardToken("token", next, text); }),
        QStringLiteral("The authentication server reports an error: Error: access denied"));
}

TEST_F(QuilmarAuthServerTest, MalformedRequestsAnswerInvalidMessage)
{
    // This client sends bodies as they are given, while the broker would only send well-formed
    // requests.
    TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), FAuth.Server().Port(), FAuth.Settings.TransportPassword);
    const QByteArray session = client.Logon("alice", AlicePassword);
    ASSERT_FALSE(session.isEmpty());
    // The bodies all go over one session, so the answers to the second and third also show that a
    // malformed request does not end it. The transport itself reports success each time; the error
    // stands in the answer.
    for (const QByteArray& body :
        { OxQMTLIntField(999), OxQMTLIntField(210) + QByteArray::fromHex("ff000000"), QByteArray::fromHex("0400") }) {
        QByteArray answer;
        ASSERT_EQ(client.Send(qtcRequest, body, session, &answer), qtcDone) << body.toHex().constData();
        EXPECT_EQ(answer, OxQMTLIntField(11024)) << body.toHex().constData();
    }
}

} // namespace
