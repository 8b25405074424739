/*
 * Tests a server context whose tokens are not checked locally but passed on to an authentication
 * server, played here by a scripted peer. Start brings up the peer with its answers, writes its
 * port into the settings, loads the package and acquires the inbound credential; Accept then feeds
 * client tokens to the context. The tests compare the statuses and tokens that come back, the
 * packets the peer recorded and the debug log. The peer must be running before the settings are
 * written, since its port is known only then.
 */
#include "OxUCryptEngine.h"
#include "OxUCryptService.h"
#include "OxUSSPI.h"
#include "OxUSSPQuilmarTypes.h"
#include "support/OxQMTLPeer.h"
#include "support/OxQuilmarAPTestSupport.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The status as the server sends it in an integer field, equal to SEC_I_CONTINUE_NEEDED. In
// decimal it is 590610, the form in which the log shows it.
constexpr qint32 ContinueNeeded = 0x00090312;

// The opening message: a 12-byte tag (seven letters and five blanks), the type 1 in little-endian
// order and eight zero bytes, 24 bytes in all.
QByteArray Type1()
{
    return QByteArray("Quilmar     ") + QByteArray::fromHex("01000000") + QByteArray(8, '\0');
}

// The body of a 401 answer: the count of lines, then each line as a field.
QByteArray AuthLines(const QByteArray& line)
{
    return QByteArray::fromHex("01000000") + OxField(line);
}

// The peer records each body as hex digits, so binary content passes through JSON unchanged.
QByteArray Body(const QJsonObject& packet)
{
    return QByteArray::fromHex(packet[QStringLiteral("body")].toString().toLatin1());
}

// The line of an authentication packet: its int32 count and the text.
QByteArray AuthLineOf(const QJsonObject& packet)
{
    const QByteArray body = Body(packet);
    // A body too short for the count gives an empty line, which the caller's prefix check then
    // refuses; a count larger than the rest is cut at the body's end by mid.
    return body.size() < 4 ? QByteArray() : body.mid(4, qFromLittleEndian<qint32>(body.constData()));
}

// Members are destroyed in reverse order, so the library is let go before the peer it talks to and
// before the settings it reads.
class QuilmarAPForwardingTest : public ::testing::Test {
protected:
    void Start(const QJsonArray& steps)
    {
        FPeer = std::make_unique<TOxQMTLPeer>(steps, TOxBuiltInSecrets::AuthServerTransportPassword());
        ASSERT_TRUE(FPeer->IsRunning()) << FPeer->ErrorText().toStdString();
        FHive.WriteInteger(QStringLiteral("UseQuilmarAuthService"), 1);
        FHive.WriteString(QStringLiteral("AuthServerHostName"), QStringLiteral("127.0.0.1"));
        FHive.WriteInteger(QStringLiteral("AuthServerPort"), FPeer->Port());
        FHive.EnableDebugLog();
        // Loaded only now, when the settings that switch on forwarding and name the peer are all
        // in place.
        FLib = OxLoadQuilmarAP();
        FTable = FLib->GetFunctionTable();
        char package[] = "QuilmarAP";
        ASSERT_EQ(FTable->AcquireCredentialsHandleA(
                      nullptr, package, SECPKG_CRED_INBOUND, nullptr, nullptr, nullptr, nullptr, &FCred, nullptr),
            SEC_E_OK);
    }

    // Sends one client token to the server context. The first call passes no context and receives
    // a new handle in FContext; later calls pass that handle both as the context to continue and
    // as the place for the result.
    SECURITY_STATUS Accept(const QByteArray& token, QByteArray& output, bool first)
    {
        QByteArray input = token;
        // 316 bytes is the largest token the package announces (cbMaxToken).
        QByteArray out(316, '\0');
        SecBuffer in { uint32_t(input.size()), SECBUFFER_TOKEN, input.data() };
        SecBuffer outBuffer { 316, SECBUFFER_TOKEN, out.data() };
        SecBufferDesc inDesc { 0, 1, &in };
        SecBufferDesc outDesc { 0, 1, &outBuffer };
        const SECURITY_STATUS status = FTable->AcceptSecurityContext(
            &FCred, first ? nullptr : &FContext, &inDesc, 0, 16, &FContext, &outDesc, nullptr, nullptr);
        // The package lowers cbBuffer to the bytes it wrote, so the unused rest of the buffer is
        // cut off here.
        output = out.left(outBuffer.cbBuffer);
        return status;
    }

    TOxQuilmarAPTestHive FHive;
    std::unique_ptr<TOxQMTLPeer> FPeer;
    std::shared_ptr<TOxSSPILib> FLib;
    PSecurityFunctionTableA FTable = nullptr;
    CredHandle FCred {};
    CtxtHandle FContext {};
};

// The package's broker logs on to the authentication server as "quilmar"
// through the package itself, then relays both tokens; the server's answers
// come back as the context's statuses, token and user name.
TEST_F(QuilmarAPForwardingTest, RelaysTokensAfterLoggingOnAsQuilmar)
{
    const QByteArray challenge = QByteArray::fromHex("1122334455667788");
    const QByteArray type2
        = QByteArray("Quilmar     ") + QByteArray::fromHex("02000000") + QByteArray(8, '\0') + challenge;
    const QByteArray serverToken = "token-from-the-server";
    const QByteArray session = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    // Three answers serve the package's own logon: a 401 naming the scheme, a 401 with the
    // challenge, and a 200 that opens the session. The last two answer the relayed tokens; their
    // second field is the status handed to the caller.
    Start({ TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(401, AuthLines("QuilmarAP"), true) }),
        TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(401, AuthLines("QuilmarAP " + type2.toBase64()), true) }),
        TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, {}, true, session) }),
        TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(
            200, OxIntField(0) + OxIntField(ContinueNeeded) + OxField(serverToken) + OxField({}), true) }),
        TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, OxIntField(0) + OxIntField(0) + OxField("alice"), true) }) });

    QByteArray output;
    ASSERT_EQ(Accept(Type1(), output, true), SEC_I_CONTINUE_NEEDED) << FHive.DebugLogText().toStdString();
    EXPECT_EQ(output, serverToken);
    // The right 68 bytes in length, but filler behind the header: it can only succeed if the
    // package leaves the judgement to the server.
    const QByteArray clientType3
        = QByteArray("Quilmar     ") + QByteArray::fromHex("03000000") + QByteArray(44, '\x5a');
    ASSERT_EQ(Accept(clientType3, output, false), SEC_E_OK);
    SecPkgContext_NamesA names {};
    ASSERT_EQ(FTable->QueryContextAttributesA(&FContext, SECPKG_ATTR_NAMES, &names), SEC_E_OK);
    EXPECT_STREQ(names.sUserName, "alice");
    FTable->FreeContextBuffer(names.sUserName);

    const QList<QJsonObject> packets = FPeer->Records(QStringLiteral("PACKET"), 5);
    ASSERT_EQ(packets.size(), 5);
    // The relayed request goes out first without a logon and is refused with 401; the same body
    // comes again as the fourth packet, once the logon is done.
    EXPECT_EQ(Body(packets[0]), OxIntField(203) + OxField(Type1()));
    EXPECT_EQ(packets[1][QStringLiteral("code")].toInt(), 100);
    EXPECT_EQ(AuthLineOf(packets[1]), "QuilmarAP " + Type1().toBase64());
    // The response in the third packet proves the relay password: checked
    // here apart from the package's own step.
    const QByteArray line = AuthLineOf(packets[2]);
    ASSERT_TRUE(line.startsWith("QuilmarAP "));
    // Skips the ten characters of the scheme's name and its blank.
    const QByteArray type3 = QByteArray::fromBase64(line.mid(10));
    // 60 fixed bytes, then the seven letters of "quilmar" padded to eight.
    ASSERT_EQ(type3.size(), 60 + 8);
    EXPECT_EQ(type3.mid(60, 7), QByteArray("quilmar"));
    TOxCryptEngine engine(true);
    // The response fills bytes 24 to 47. Its last eight bytes are an input of the calculation that
    // the test cannot foresee, so they are taken from the message itself.
    EXPECT_EQ(type3.mid(24, 24),
        OxQuilmarResponse(engine, "quilmar", TOxSSPQuilmarSecrets::RelayPassword(), challenge, type3.mid(40, 8)));
    EXPECT_EQ(Body(packets[3]), OxIntField(203) + OxField(Type1()));
    // After the logon, packets carry the session the server's 200 answer gave out.
    EXPECT_EQ(packets[3][QStringLiteral("session")].toString(), QLatin1String(session.toHex()));
    EXPECT_EQ(Body(packets[4]), OxIntField(203) + OxField(clientType3));

    const QString log = FHive.DebugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("UseQuilmarAuthService = True")));
    EXPECT_TRUE(log.contains(QStringLiteral("AcceptContext contextId=1, buffersize=24, Username=quilmar")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("AuthAcceptContext Result = 590610")));
    EXPECT_TRUE(log.contains(QStringLiteral("AuthAcceptContext Result = 0")));
    // The log may name the relay user but must not hold its password.
    EXPECT_FALSE(log.contains(QString::fromUtf8(TOxSSPQuilmarSecrets::RelayPassword())));
}

TEST_F(QuilmarAPForwardingTest, ServerThatClosesIsNoAuthority)
{
    QJsonArray steps;
    // Several closing steps, so that a repeated attempt meets a closed connection as well.
    for (int pass = 0; pass < 5; ++pass)
        steps.append(TOxQMTLPeer::Receive({}, true));
    Start(steps);
    QByteArray output;
    // A handle with recognisable numbers: finding -1 in it afterwards proves that the failing call
    // overwrote it.
    FContext = { 7, 7 };
    EXPECT_EQ(Accept(Type1(), output, true), SEC_E_NO_AUTHENTICATING_AUTHORITY);
    EXPECT_EQ(FContext.dwUpper, uintptr_t(-1)) << "a failing first call leaves no context";
    const QString log = FHive.DebugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "TOxSSPQuilmarContextItem.AcceptContext Exception Error communicating with authentication server.")))
        << log.toStdString();
}

TEST_F(QuilmarAPForwardingTest, TokenLargerThanTheOutputBuffer)
{
    // The token is one byte larger than the 316 bytes Accept offers.
    Start({ TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(
        200, OxIntField(0) + OxIntField(ContinueNeeded) + OxField(QByteArray(317, 't')) + OxField({}), true) }) });
    QByteArray output;
    EXPECT_EQ(Accept(Type1(), output, true), SEC_E_INSUFFICIENT_MEMORY);
}

} // namespace
