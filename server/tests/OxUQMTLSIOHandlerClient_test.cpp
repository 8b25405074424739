/*
 * Drives the client handler's requests, batches and log-outs against a scripted peer and compares
 * the results: the answer or error text, the last transport code, the state of the connection and
 * the packets the peer recorded. Small builders turn codes and bodies into the peer's steps, and
 * tables of rows pair such a script with the outcome it should have. Each row gets a fresh peer
 * and a fresh handler, so nothing carries over from one to the next. Where totals matter, the
 * handler disconnects before the peer's records are read, as the peer notes packets at its own
 * pace.
 */
#include "OxTestSupport.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "support/OxQMTLPeer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QtEndian>

#include <iostream>

#include <gtest/gtest.h>

namespace {

const QByteArray TransportPassword("handler transport secret");
const QByteArray ServerSession = QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0");
// Expected error texts below repeat this address word for word.
const QString Host = QStringLiteral("127.0.0.1");
// Larger than what the socket buffers of both ends take in, so that sending
// it to a peer that closed fails.
constexpr qsizetype UnsendableSize = 24 * 1024 * 1024;

// The body of a 401 answer: the count, then each line with its length.
QByteArray AuthLines(const QList<QByteArray>& lines)
{
    char count[4];
    qToLittleEndian<qint32>(qint32(lines.size()), count);
    QByteArray body(count, 4);
    for (const QByteArray& line : lines)
        body += OxField(line);
    return body;
}

// These answers are plain. Without a session the header carries none, which empties the client's
// own, so a row whose client should keep its session has to pass it with every answer.
QJsonObject Reply(qint32 code, const QByteArray& body = {}, const QByteArray& session = {})
{
    return TOxQMTLPeer::Packet(code, body, false, session);
}

// One step: the peer reads a packet and then sends these replies. With an empty list it reads and
// stays silent, which leaves the client waiting.
QJsonObject ReplyWith(const QJsonArray& replies)
{
    return TOxQMTLPeer::Receive(replies);
}

// The request is taken in but never answered, so the client's send succeeds and its receive fails.
QJsonObject CloseAfterReading()
{
    return TOxQMTLPeer::Receive({}, true);
}

// Nothing is read before the close, so a body too large for the socket buffers fails while it is
// being sent.
QJsonObject CloseAtOnce()
{
    return QJsonObject { { QStringLiteral("close"), true } };
}

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// What a row's handler and its events did.
struct TOutcome {
    // Stays empty when the request returned without an exception.
    QString Error;
    QByteArray AnswerBody;
    int SendErrors = 0;
    int ReceiveErrors = 0;
    QList<QByteArray> Callbacks;
    QStringList OfferedSchemes;
    // No position in a list is -2, so the value shows that the selection event never ran.
    int OfferedIndex = -2;
    QList<QJsonObject> Packets;
};

class QMTLClientHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { OxEnsureCoreApplication(); }

    // Everything a request needs is set here, with InitCrypto last because it follows the
    // password. A test only adds its events and its body.
    void Prepare(TOxQMTLIOHandlerClient& handler, quint16 port)
    {
        handler.SetRemoteHost(Host);
        handler.SetRemotePort(port);
        handler.SetReadTimeout(10000);
        handler.SetPassword(TransportPassword);
        // Packets go out plain unless the handler itself decides otherwise. The transport password
        // is still needed, because the log-on step is enciphered even in this mode.
        handler.SetEncryptionMode(qemNever);
        // The umlauts show that both texts are encoded as UTF-8. The colon in the password is
        // allowed, since Basic separates user and password at the first colon.
        handler.SetUserName(QStringLiteral("j\u00f6rg"));
        handler.SetAuthPassword(QStringLiteral("p\u00e4ss:w\u00f6rd"));
        handler.InitCrypto();
    }
};

// One request against a scripted server, from the first connect to the
// outcome: the answer, the code last examined, whether the connection stays,
// and what the server received on how many connections.
TEST_F(QMTLClientHandlerTest, RequestAgainstScriptedServers)
{
    const QByteArray basicLine
        = "Basic " + QByteArray("j\xc3\xb6rg:p\xc3\xa4ss:w\xc3\xb6rd").toBase64(); // UTF-8 of user:password
    // The first scheme is one the handler cannot perform, and the second is written in lower case,
    // so finding Basic must depend neither on position nor on case.
    const QByteArray offerBasic = AuthLines({ "Negotiate abc", "basic realm=\"corvelle\"" });
    QJsonArray endless401;
    // A pass takes two steps: the request is met with 401, and the log-on that follows is answered
    // with 200. The request is then sent again and meets the next 401, until the passes are used
    // up.
    for (int pass = 0; pass < TOxQMTLIOHandlerClient::MaxPasses; ++pass) {
        endless401.append(ReplyWith({ Reply(401, offerBasic) }));
        endless401.append(ReplyWith({ Reply(200, {}, ServerSession) }));
    }
    QJsonArray endlessReceiveFailures;
    // Each failed receive costs a connection, so every pass needs a closing step of its own.
    for (int pass = 0; pass < TOxQMTLIOHandlerClient::MaxPasses; ++pass)
        endlessReceiveFailures.append(CloseAfterReading());

    struct Row {
        const char* Name;
        QJsonArray Steps;
        QString Error; // empty: the request is done
        qint32 LastCode;
        bool StaysConnected;
        // Counts the connections the server saw end, and so shows whether a retry connected again.
        int Connections;
        int Packets;
        QByteArray Body = "request";
        // Setup runs before the request and attaches events; Check runs after the disconnect, when
        // the recorded packets are complete.
        std::function<void(TOxQMTLIOHandlerClient&, TOutcome&)> Setup = {};
        std::function<void(const TOutcome&, TOxQMTLIOHandlerClient&)> Check = {};
    };
    const auto answerCallback = [](TOxQMTLIOHandlerClient& handler, TOutcome& outcome) {
        // Both references stay valid because handler and outcome live as long as the row's turn in
        // the loop. The reply is written without a reset, and the packet checks show that it goes
        // out alone, without the request's body in front.
        handler.OnServerCallback = [&handler, &outcome] {
            TOxMemoryStream& received = handler.ReceiveStream();
            outcome.Callbacks << received.Bytes().mid(int(received.GetPosition()));
            handler.Write("reply", 5);
            handler.SendPacket();
        };
    };
    // Each row gives name, steps, error, last code, whether the connection stays, connections,
    // packets, body, setup and check. The 299 row, for example, expects one connection and two
    // packets: the request and the callback's reply.
    const QList<Row> rows {
        { "200", { ReplyWith({ Reply(200, "answer") }) }, {}, 200, true, 1, 1, "request", {},
            [](const TOutcome& outcome, TOxQMTLIOHandlerClient&) {
                EXPECT_EQ(outcome.AnswerBody, QByteArray("answer"));
                EXPECT_EQ(outcome.Packets[0]["code"].toInt(), 0);
                EXPECT_EQ(outcome.Packets[0]["body"].toString(), Hex("request"));
            } },
        { "299 then 200, no resend", { ReplyWith({ Reply(299, "question") }), ReplyWith({ Reply(200, "answer") }) },
            {}, 200, true, 1, 2, "request", answerCallback,
            [](const TOutcome& outcome, TOxQMTLIOHandlerClient&) {
                EXPECT_EQ(outcome.Callbacks, QList<QByteArray> { "question" });
                EXPECT_EQ(outcome.AnswerBody, QByteArray("answer"));
                // The second packet is the callback's reply under the ordinary request code; the
                // request itself is not repeated.
                EXPECT_EQ(outcome.Packets[1]["code"].toInt(), 0);
                EXPECT_EQ(outcome.Packets[1]["body"].toString(), Hex("reply"));
            } },
        { "299 without a handler", { ReplyWith({ Reply(299, "question") }) },
            QStringLiteral("Unhandled server callback. Disconnecting."), 299, false, 1, 1 },
        { "401 Basic logs on and resends",
            { ReplyWith({ Reply(401, offerBasic) }), ReplyWith({ Reply(200, {}, ServerSession) }),
                ReplyWith({ Reply(200, "answer", ServerSession) }) },
            {}, 200, true, 1, 3, "request",
            [](TOxQMTLIOHandlerClient& handler, TOutcome& outcome) {
                // The event receives the scheme names without their parameters, and the position
                // of the handler's own choice, which it may change.
                handler.OnSelectAuthentication = [&outcome](const QStringList& schemes, int& index) {
                    outcome.OfferedSchemes = schemes;
                    outcome.OfferedIndex = index;
                };
            },
            [&](const TOutcome& outcome, TOxQMTLIOHandlerClient& handler) {
                EXPECT_EQ(
                    outcome.OfferedSchemes, (QStringList { QStringLiteral("Negotiate"), QStringLiteral("basic") }));
                // Position 1 is "basic", chosen beforehand because the handler cannot perform the
                // scheme at position 0.
                EXPECT_EQ(outcome.OfferedIndex, 1);
                EXPECT_EQ(outcome.Packets[0]["session"].toString(), Hex(QByteArray(16, '\0')));
                const QJsonObject step = outcome.Packets[1];
                // Code 100 marks a log-on step, as opposed to the 0 of a request.
                EXPECT_EQ(step["code"].toInt(), 100);
                // Mode 0, yet the line that carries the password is enciphered.
                EXPECT_TRUE(step["encrypted"].toBool());
                EXPECT_EQ(step["body"].toString(), Hex(OxField(basicLine)));
                // The handler keeps the request through the log-on and sends it again unchanged,
                // now with the session the server gave and plain once more.
                const QJsonObject resent = outcome.Packets[2];
                EXPECT_EQ(resent["code"].toInt(), 0);
                EXPECT_FALSE(resent["encrypted"].toBool());
                EXPECT_EQ(resent["session"].toString(), Hex(ServerSession));
                EXPECT_EQ(resent["body"].toString(), Hex("request"));
                EXPECT_EQ(outcome.AnswerBody, QByteArray("answer"));
                EXPECT_TRUE(handler.HasSession());
            } },
        { "choice outside the offered schemes keeps Basic",
            { ReplyWith({ Reply(401, offerBasic) }), ReplyWith({ Reply(200, {}, ServerSession) }),
                ReplyWith({ Reply(200) }) },
            {}, 200, true, 1, 3, "request",
            [](TOxQMTLIOHandlerClient& handler, TOutcome&) {
                // Two schemes are offered, so 7 points at none of them; the choice made beforehand
                // stands and the row runs through the same three packets as a normal log-on.
                handler.OnSelectAuthentication = [](const QStringList&, int& index) { index = 7; };
            } },
        { "choice of an unregistered scheme", { ReplyWith({ Reply(401, offerBasic) }) },
            QStringLiteral("Authentication failed: access denied"), 401, true, 1, 1, "request",
            [](TOxQMTLIOHandlerClient& handler, TOutcome&) {
                // Position 0 is within the list and is therefore taken, but nothing can perform
                // that scheme. The request ends after its one packet and the connection stays
                // open.
                handler.OnSelectAuthentication = [](const QStringList&, int& index) { index = 0; };
            } },
        { "401 with unknown schemes only", { ReplyWith({ Reply(401, AuthLines({ "Negotiate abc", "NTLM" })) }) },
            QStringLiteral("Authentication failed: access denied"), 401, true, 1, 1 },
        { "Basic refused", { ReplyWith({ Reply(401, offerBasic) }), ReplyWith({ Reply(401, offerBasic) }) },
            QStringLiteral("Authentication failed: access denied"), 401, true, 1, 2 },
        { "endless 401", endless401, QStringLiteral("Unable to perform request on remote host 127.0.0.1"), 200, true, 1,
            2 * TOxQMTLIOHandlerClient::MaxPasses },
        { "one send failure", { CloseAtOnce(), ReplyWith({ Reply(200) }) }, {}, 200, true, 2, 1,
            QByteArray(UnsendableSize, 's'), {},
            [](const TOutcome& outcome, TOxQMTLIOHandlerClient&) {
                // The first pass failed in its send, not in its receive.
                EXPECT_EQ(outcome.SendErrors, 0);
                EXPECT_EQ(outcome.ReceiveErrors, 0);
                // The first connection was closed unread, so the peer records only the packet of
                // the second. The length is compared because the body runs to 24 MiB.
                EXPECT_EQ(outcome.Packets[0]["bodylength"].toInteger(), UnsendableSize);
            } },
        { "two send failures", { CloseAtOnce(), CloseAtOnce() },
            QStringLiteral("Error sending to remote host 127.0.0.1"), 200, false, 2, 0, QByteArray(UnsendableSize, 's'),
            {}, [](const TOutcome& outcome, TOxQMTLIOHandlerClient&) { EXPECT_EQ(outcome.SendErrors, 1); } },
        { "one receive failure", { CloseAfterReading(), ReplyWith({ Reply(200) }) }, {}, 200, true, 2, 2, "request",
            {},
            [](const TOutcome& outcome, TOxQMTLIOHandlerClient&) {
                // One failure raises the event once and the request is sent again on a second
                // connection. The server had already read the first copy, so a request can reach
                // it twice.
                EXPECT_EQ(outcome.ReceiveErrors, 1);
                EXPECT_EQ(outcome.Packets[1]["body"].toString(), Hex("request"));
            } },
        { "receive failures on every pass", endlessReceiveFailures,
            QStringLiteral("Error receiving from remote host 127.0.0.1"), 200, false, TOxQMTLIOHandlerClient::MaxPasses,
            TOxQMTLIOHandlerClient::MaxPasses, "request", {},
            [](const TOutcome& outcome, TOxQMTLIOHandlerClient&) {
                // The event is raised on every pass, the last one included, after which the
                // request gives up.
                EXPECT_EQ(outcome.ReceiveErrors, TOxQMTLIOHandlerClient::MaxPasses);
            } },
        { "400 keeps the connection", { ReplyWith({ Reply(400) }) },
            QStringLiteral("Bad request. No service found to process the request, the request is badly formed or has "
                           "invalid parameters."),
            400, true, 1, 1 },
        { "403 closes it", { ReplyWith({ Reply(403) }) }, QStringLiteral("Authentication failure"), 403, false, 1,
            1 },
        { "500 closes it", { ReplyWith({ Reply(500) }) },
            QStringLiteral("An error occurred on the server while processing the request."), 500, false, 1, 1 },
        { "unknown code 777", { ReplyWith({ Reply(777) }) },
            QStringLiteral("Invalid Transport Response Code received (777)"), 777, true, 1, 1 },
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TOxQMTLPeer peer(row.Steps, TransportPassword);
        ASSERT_TRUE(peer.IsRunning()) << peer.ErrorText().toStdString();
        TOxQMTLIOHandlerClient handler;
        Prepare(handler, peer.Port());
        TOutcome outcome;
        handler.OnSendError = [&outcome] { ++outcome.SendErrors; };
        handler.OnReceiveError = [&outcome] { ++outcome.ReceiveErrors; };
        if (row.Setup)
            row.Setup(handler, outcome);

        // The reset makes room for the header, behind which the body is written.
        handler.ResetSendStream();
        handler.Write(row.Body.constData(), row.Body.size());
        // Only the transport's own exception counts as a row's outcome; one of another type makes
        // the test fail.
        try {
            handler.Request();
            TOxMemoryStream& received = handler.ReceiveStream();
            outcome.AnswerBody = received.Bytes().mid(int(received.GetPosition()));
        } catch (const EOxRTLIOException& error) {
            outcome.Error = error.Message();
        }
        EXPECT_EQ(outcome.Error, row.Error);
        EXPECT_EQ(handler.GetLastTransportCode(), row.LastCode);
        EXPECT_EQ(handler.IsConnected(), row.StaysConnected);
        // The request is over: the send stream holds nothing of it.
        EXPECT_EQ(handler.SendStream().GetSize(), TOxQMTLIOHandlerAbstract::HeaderSize);

        // Once the server saw every connection end, it has noted all it got.
        handler.Disconnect();
        EXPECT_EQ(peer.Records(QStringLiteral("CLOSED"), row.Connections).size(), row.Connections);
        outcome.Packets = peer.Records(QStringLiteral("PACKET"));
        // Must hold before Check runs, because the checks index into the list.
        ASSERT_EQ(outcome.Packets.size(), row.Packets);
        if (row.Check)
            row.Check(outcome, handler);
    }
}

quint16 PortNobodyListensOn()
{
    // The system picks a free port, which is released again when the server goes out of scope on
    // return. Connecting to it soon afterwards should find nobody.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Requests sent in one write are answered in order; an answer that is not a
// plain 200 leaves its request to be sent again, and the connection stays in
// step for what follows, unless it broke.
TEST_F(QMTLClientHandlerTest, ABatchHandsOnEachAnswerOrLeavesItsRequest)
{
    struct Row {
        const char* Name;
        QJsonArray Steps;
        // One entry for each request in order, while Bodies holds only the answers that were
        // handed on.
        QList<bool> Answered;
        QList<QByteArray> Bodies;
        bool StaysConnected;
    };
    // In a batch neither 401 nor 500 is acted upon: there is no log-on, and the connection stays
    // open although a single request closes it on 500. The third request still gets its own answer
    // "c". The last reply, "after", is for the separate request that follows the batch.
    const QList<Row> rows {
        { "all answered",
            { ReplyWith({ Reply(200, "a") }), ReplyWith({ Reply(200, "b") }), ReplyWith({ Reply(200, "c") }),
                ReplyWith({ Reply(200, "after") }) },
            { true, true, true }, { "a", "b", "c" }, true },
        { "a log-on due in the middle",
            { ReplyWith({ Reply(200, "a") }), ReplyWith({ Reply(401, AuthLines({ "Basic realm=\"x\"" })) }),
                ReplyWith({ Reply(200, "c") }), ReplyWith({ Reply(200, "after") }) },
            { true, false, true }, { "a", "c" }, true },
        { "an error in the middle",
            { ReplyWith({ Reply(200, "a") }), ReplyWith({ Reply(500) }), ReplyWith({ Reply(200, "c") }),
                ReplyWith({ Reply(200, "after") }) },
            { true, false, true }, { "a", "c" }, true },
        { "closed after the first", { ReplyWith({ Reply(200, "a") }), CloseAfterReading() }, { true, false, false },
            { "a" }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TOxQMTLPeer peer(row.Steps, TransportPassword);
        ASSERT_TRUE(peer.IsRunning()) << peer.ErrorText().toStdString();
        TOxQMTLIOHandlerClient handler;
        Prepare(handler, peer.Port());
        QList<QByteArray> bodies;
        // Called while the receive stream holds the answer at hand, so the body has to be copied
        // here, before the next answer takes its place.
        const QList<bool> answered = handler.RequestBatch({ "one", "two", "three" }, [&](int) {
            TOxMemoryStream& stream = handler.ReceiveStream();
            bodies << stream.Bytes().mid(int(stream.GetPosition()));
        });
        EXPECT_EQ(answered, row.Answered);
        EXPECT_EQ(bodies, row.Bodies);
        // The second request reached the server even where only the first was answered. No more
        // than two packets are demanded, because a peer that closes after the second never reads
        // the third.
        const QList<QJsonObject> packets = peer.Records(QStringLiteral("PACKET"), 2);
        ASSERT_GE(packets.size(), 2);
        EXPECT_EQ(QByteArray::fromHex(packets[1][QStringLiteral("body")].toString().toLatin1()), "two");
        EXPECT_EQ(handler.IsConnected(), row.StaysConnected);
        if (!row.StaysConnected)
            continue;
        // No reset is needed here, as the batch leaves the send stream ready for the next body.
        handler.Write("four", 4);
        handler.Request();
        TOxMemoryStream& stream = handler.ReceiveStream();
        // An answer left unread by the batch would turn up here in place of "after".
        EXPECT_EQ(stream.Bytes().mid(int(stream.GetPosition())), "after");
        // No connection has ended, so the follow-up request went over the one the batch had used.
        EXPECT_EQ(peer.Records(QStringLiteral("CLOSED")).size(), 0);
    }
}

TEST_F(QMTLClientHandlerTest, RequestWithoutAServerCannotConnect)
{
    TOxQMTLIOHandlerClient handler;
    Prepare(handler, PortNobodyListensOn());
    handler.ResetSendStream();
    handler.Write("x", 1);
    // A failed connect raises an error that names the host, and leaves the handler unconnected.
    EXPECT_EQ(OxMessageOf<EOxRTLIOException>([&] { handler.Request(); }),
        QStringLiteral("Unable to connect to remote host 127.0.0.1"));
    EXPECT_FALSE(handler.IsConnected());
}

TEST_F(QMTLClientHandlerTest, LogoutNeverRaisesAndEmptiesTheSessionOnlyWhenItEnded)
{
    // Bounds the wait in the unanswered row, which would otherwise be measured against the
    // ten-second read time-out.
    constexpr int ShortWaitMs = 300;
    struct Row {
        const char* Name;
        QJsonArray Steps; // empty: nobody listens
        bool SessionEmptied;
        int Packets;
    };
    // An answer of 200 empties the session even though it names that same session. Silence until
    // the wait is over and a failed connect empty it too, whereas an answer of 500 or a connection
    // closed without an answer keeps it.
    const QList<Row> rows {
        { "answered 200", { ReplyWith({ Reply(200, {}, ServerSession) }) }, true, 1 },
        { "answered 500", { ReplyWith({ Reply(500, {}, ServerSession) }) }, false, 1 },
        { "unanswered", { ReplyWith({}) }, true, 1 },
        { "closed without an answer", { CloseAfterReading() }, false, 1 },
        { "nobody listening", {}, true, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::unique_ptr<TOxQMTLPeer> peer;
        if (!row.Steps.isEmpty()) {
            peer = std::make_unique<TOxQMTLPeer>(row.Steps, TransportPassword);
            ASSERT_TRUE(peer->IsRunning()) << peer->ErrorText().toStdString();
        }
        TOxQMTLIOHandlerClient handler;
        Prepare(handler, peer ? peer->Port() : PortNobodyListensOn());
        handler.SetLogoutWait(ShortWaitMs);
        // The session is set by hand, so no log-on has to be scripted first.
        handler.SetSessionId(ServerSession);
        QElapsedTimer timer;
        timer.start();
        EXPECT_NO_THROW(handler.Logout());
        // The time is printed for information only; no limit is checked, as it depends on the
        // machine.
        std::cout << "[ info ] " << row.Name << ": logout took " << timer.elapsed() << " ms" << std::endl;
        EXPECT_EQ(handler.HasSession(), !row.SessionEmptied);
        // Logging out sends a code of its own, so the ordinary code must be back afterwards, or
        // the next request would go out as another log-out.
        EXPECT_EQ(handler.GetRequestCode(), qtcRequest);
        EXPECT_EQ(handler.SendStream().GetSize(), TOxQMTLIOHandlerAbstract::HeaderSize);
        if (peer) {
            // The peer notes a closed connection only once it has ended, so the disconnect comes
            // before its records are read.
            handler.Disconnect();
            peer->Records(QStringLiteral("CLOSED"), 1);
            const QList<QJsonObject> packets = peer->Records(QStringLiteral("PACKET"));
            ASSERT_EQ(packets.size(), row.Packets);
            EXPECT_EQ(packets[0]["code"].toInt(), qtcLogout);
            EXPECT_EQ(packets[0]["session"].toString(), Hex(ServerSession));
        }
    }
}

TEST(QMTLClientHandlerPortTest, PortTextThatIsNoNumberReadsZero)
{
    TOxQMTLIOHandlerClient handler;
    EXPECT_EQ(handler.GetRemoteHost(), QStringLiteral("127.0.0.1"));
    handler.SetRemotePort(65103);
    // The port is kept as text in the TCP client and converted on reading, which is why text such
    // as "abc" can stand there and is read as 0.
    EXPECT_EQ(handler.TCPClient().GetRemotePort(), QStringLiteral("65103"));
    EXPECT_EQ(handler.GetRemotePort(), 65103);
    handler.TCPClient().SetRemotePort(QStringLiteral("abc"));
    EXPECT_EQ(handler.GetRemotePort(), 0);
}

} // namespace
