/*
 * Runs TOxCvRepositoryAgentServer against a scripted peer on the local host and checks what it
 * returns, what it raises and what it sends. A test on the fixture hands Start a list of steps.
 * The peer plays them in sequence, so they must stand in the order in which the agent sends its
 * requests. The first step answers the service information request that opens the session, and
 * FSession keeps the resulting handle. Errors are read through CodeOf, and sent packets through
 * Bodies and Requests. Time comes from the FTicks counter, so retry and poll intervals pass
 * without waiting.
 */
#include "OxTestSupport.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxULogFile.h"
#include "support/OxQMTLPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>

#include <optional>

#include <gtest/gtest.h>

namespace {

const QString Host = QStringLiteral("127.0.0.1");

// Text travels as UTF-8 inside one field. An empty text is still a field, with a length of zero
// and no data, so it cannot be left out of an answer.
QByteArray Text(const QString& text)
{
    return OxField(text.toUtf8());
}

QByteArray Byte(quint8 value)
{
    return OxField(QByteArray(1, char(value)));
}

// A flag is a field with one byte of data. With the four-byte length in front it takes five bytes.
QByteArray Bool(bool value)
{
    return Byte(value ? 1 : 0);
}

// Fields written by the protocol's own writer, for answers whose shape is
// not the point of a test.
template <class T> QByteArray Fields(const T& value)
{
    TOxMemoryStream stream;
    TOxCvFieldWriter(stream).Field(value);
    return stream.Bytes();
}

// A result of 0 comes before the record. The id given here is what GetReposId reports once a
// session is open.
QByteArray ServiceInfo(const QString& version = QStringLiteral("1.4"))
{
    TOxServiceInfoRec info { QStringLiteral("{REPO}"), version, 0x20005, 0 };
    return OxIntField(0) + Fields(info);
}

// One step of the script: the peer takes one packet and sends one back. The transport code belongs
// to the packet and is separate from the result code that begins the body, so a request can be
// refused on either level.
QJsonObject Answer(const QByteArray& body, qint32 transportCode = 200)
{
    return TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(transportCode, body) });
}

// Transport code 299 marks a packet in which the server asks the client something before the real
// answer. The step after it must therefore expect the client's reply, not a new request.
QJsonObject Callback(const QByteArray& body)
{
    return TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(299, body) });
}

// A port on which nothing listens.
quint16 DeadPort()
{
    // Listening on port 0 makes the system choose a free port. The server object closes when the
    // function returns, which leaves a valid port number with no listener behind it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Holds one agent, one peer and usually one open session. Its tests move FTicks by hand, and the
// agent reads the counter through the source set in SetUp.
class AgentServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        FAgent = std::make_shared<TOxCvRepositoryAgentServer>();
        FAgent->SetTickSource([this] { return FTicks.load(); });
        FAgent->SetHostName(Host);
        FAgent->SetReadTimeout(10000);
    }

    // Starts the peer with the service information first, then the steps,
    // and opens a session.
    void Start(const QJsonArray& steps, bool open = true)
    {
        QJsonArray all { Answer(ServiceInfo()) };
        for (const QJsonValue& step : steps)
            all.append(step);
        StartPeer(open ? all : steps);
        if (open)
            FSession = FAgent->OpenSession();
    }

    void StartPeer(const QJsonArray& steps)
    {
        // A new peer replaces the one from an earlier call, so a test may start several in turn.
        // The password must be the agent's own transport password.
        FPeer = std::make_unique<TOxQMTLPeer>(steps, TOxCvRepositoryAgentServer::TransportPassword());
        ASSERT_TRUE(FPeer->IsRunning()) << FPeer->ErrorText().toStdString();
        // The port is known only once the peer exists, so the agent gets it here, before any
        // session is opened.
        FAgent->SetPort(FPeer->Port());
    }

    // The request codes the peer saw, in order, and their bodies after the code.
    QList<int> Requests(int minCount)
    {
        QList<int> codes;
        // A body begins with a four-byte length, and the request code follows in bytes 4 to 7,
        // lowest byte first. A body shorter than 8 bytes gives -1, so it shows up as a mismatch
        // instead of being read past its end.
        for (const QByteArray& body : Bodies(minCount))
            codes << (body.size() >= 8 ? qFromLittleEndian<qint32>(body.constData() + 4) : -1);
        return codes;
    }

    QList<QByteArray> Bodies(int minCount)
    {
        QList<QByteArray> bodies;
        for (const QJsonObject& packet : FPeer->Records(QStringLiteral("PACKET"), minCount))
            bodies << QByteArray::fromHex(packet[QStringLiteral("body")].toString().toLatin1());
        return bodies;
    }

    // Members are destroyed in reverse order: the fixture lets go of the agent before the peer it
    // talks to and before the counter its tick source reads. Keep FAgent below both.
    std::atomic<quint32> FTicks { 5000 };
    std::unique_ptr<TOxQMTLPeer> FPeer;
    std::shared_ptr<TOxCvRepositoryAgentServer> FAgent;
    qint32 FSession = 0;
};

// Turns a raised repository error into its code, or gives -1 when the action returns normally. The
// message is written only when an error is raised. Exceptions of other types pass through and fail
// the test.
int CodeOf(const std::function<void()>& action, QString* message = nullptr)
{
    try {
        action();
    } catch (const EOxRepositoryException& error) {
        if (message)
            *message = error.Message();
        return error.ErrorCode();
    }
    return -1;
}

// ---- Sessions ----

TEST_F(AgentServerTest, AFailedOpenIsRememberedFor2000MsWithoutTraffic)
{
    // The peer takes its next step before the next packet comes: the failed
    // connection's end is the peer's own.
    StartPeer({ TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, OxIntField(11004)) }, true), Answer(ServiceInfo()) });
    // The server's refusal, 11004, arrives in a packet that is fine at transport level. The caller
    // still sees access denied, with a message that names the operation and the host.
    QString message;
    EXPECT_EQ(CodeOf([&] { FAgent->OpenSession(); }, &message), reAccessDenied);
    EXPECT_EQ(message,
        QStringLiteral("Server repository agent: Error getting server repository service information "
                       "from 127.0.0.1."));
    EXPECT_EQ(FAgent->GetSessionCount(), 0);
    EXPECT_FALSE(FAgent->IsPollTimerEnabled());

    // The failure happened at tick 5000. At 6000 it is 1000 ms old, inside the 2000 ms, so the
    // same code and message come back from memory.
    FTicks += 1000;
    QString again;
    EXPECT_EQ(CodeOf([&] { FAgent->OpenSession(); }, &again), reAccessDenied);
    EXPECT_EQ(again, message);
    EXPECT_EQ(Requests(1).size(), 1) << "the remembered failure sends nothing";

    // At tick 7500 the failure is 2500 ms old, so the agent asks the server again and uses up the
    // second scripted answer.
    FTicks += 1500;
    const qint32 handle = FAgent->OpenSession();
    EXPECT_EQ(handle, 2) << "the failed session's handle is not used again";
    EXPECT_EQ(Requests(2), (QList<int> { 1, 1 }));
    EXPECT_TRUE(FAgent->IsPollTimerEnabled());
    EXPECT_EQ(FAgent->GetReposId(), QStringLiteral("{REPO}"));
}

TEST_F(AgentServerTest, AnUnreachableServerFailsWithCode9)
{
    // The connection itself fails here, so no result code exists. The message is the same as for a
    // refused open, and only the error code tells the two apart.
    FAgent->SetPort(DeadPort());
    FAgent->SetConnectTimeout(5000);
    QString message;
    EXPECT_EQ(CodeOf([&] { FAgent->OpenSession(); }, &message), reCommunicationsFailure);
    EXPECT_EQ(message,
        QStringLiteral("Server repository agent: Error getting server repository service information "
                       "from 127.0.0.1."));
}

TEST_F(AgentServerTest, HandlesAreNeverReusedAndTheTimerFollowsTheSessions)
{
    Start({});
    EXPECT_EQ(FSession, 1);
    EXPECT_TRUE(FAgent->IsServerRepository());
    EXPECT_TRUE(FAgent->IsPollTimerEnabled());
    FAgent->CloseSession(FSession);
    EXPECT_FALSE(FAgent->IsPollTimerEnabled());
    EXPECT_EQ(FAgent->GetSessionCount(), 0);
    QString message;
    // Closing a handle a second time raises an error instead of being ignored. The handle stays
    // invalid after its session is gone.
    EXPECT_EQ(CodeOf([&] { FAgent->CloseSession(FSession); }, &message), reInvalidSessionHandle);
    EXPECT_EQ(message, QStringLiteral("Server repository agent: Invalid handle."));
}

TEST_F(AgentServerTest, AReadTimeoutReachesEveryOpenSession)
{
    Start({});
    // The agent passes a timeout on only when it differs from its own last value. Going from 10000
    // to 1234 reaches the session. The session's transport is then set to 99 directly, and a
    // second 1234 equals what the agent already holds, so 99 stays.
    FAgent->SetReadTimeout(1234);
    EXPECT_EQ(FAgent->SessionTransport(FSession).GetReadTimeout(), 1234);
    FAgent->SessionTransport(FSession).SetReadTimeout(99);
    FAgent->SetReadTimeout(1234);
    EXPECT_EQ(FAgent->SessionTransport(FSession).GetReadTimeout(), 99) << "the same value changes nothing";
}

TEST_F(AgentServerTest, TheUserIdIsAskedOncePerSession)
{
    // The close step ends the first connection so that the peer can take the second. Two calls on
    // the first session cost one request with code 2, and the new session asks once for itself,
    // which gives 1, 2, 1, 2.
    Start({ Answer(OxIntField(0) + Text(QStringLiteral("{ME}"))), QJsonObject { { QStringLiteral("close"), true } },
        Answer(ServiceInfo()), Answer(OxIntField(0) + Text(QStringLiteral("{ME}"))) });
    EXPECT_EQ(FAgent->GetUserId(FSession), QStringLiteral("{ME}"));
    EXPECT_EQ(FAgent->GetUserId(FSession), QStringLiteral("{ME}"));
    // The peer serves one connection at a time.
    FAgent->DisconnectSession(FSession);
    const qint32 second = FAgent->OpenSession();
    EXPECT_EQ(FAgent->GetUserId(second), QStringLiteral("{ME}"));
    EXPECT_EQ(Requests(4), (QList<int> { 1, 2, 1, 2 }));
}

TEST_F(AgentServerTest, ReconnectAndTheConnectionTest)
{
    // The connection test turns a refusal, here 11005, into false and raises nothing. Reconnecting
    // does raise.
    Start({ Answer(ServiceInfo()), Answer(OxIntField(11005)) });
    EXPECT_TRUE(FAgent->TestConnection(FSession));
    EXPECT_FALSE(FAgent->TestConnection(FSession));
    FAgent->SetConnectTimeout(5000);
    // The dead port is set on the session's own transport, which is what the reconnect uses. The
    // agent's port still points at the peer.
    FAgent->SessionTransport(FSession).SetRemotePort(DeadPort());
    QString message;
    EXPECT_EQ(CodeOf([&] { FAgent->ReconnectSession(FSession); }, &message), reUnableToConnect);
    EXPECT_EQ(message, QStringLiteral("Cannot connect to server 127.0.0.1."));
}

TEST_F(AgentServerTest, TheAuthenticationServerIsAskedOfTheRepositoryServer)
{
    // The answer holds the host and then the port. Both come back through reference parameters,
    // and the request is recognised by its code 20.
    Start({ Answer(OxIntField(0) + Text(QStringLiteral("auth.example")) + OxIntField(65103)) });
    QString host;
    qint32 port = 0;
    FAgent->GetAuthServerInfo(FSession, host, port);
    EXPECT_EQ(host, QStringLiteral("auth.example"));
    EXPECT_EQ(port, 65103);
    EXPECT_EQ(Requests(2).last(), 20);
}

// A plain test without the fixture, because the fixture's agent would be one more holder and would
// keep the log open after both agents here are gone.
TEST(OxUCvRepositoryAgentServerLog, TheTransportLogLivesUntilItsLastAgent)
{
    OxEnsureCoreApplication();
    QTemporaryDir state;
    ASSERT_TRUE(QDir().mkpath(state.filePath(QStringLiteral("Quilmar/QuilmarRS/debug"))));
    // The state directory must be redirected before the first agent is made, so that the log goes
    // to the temporary folder.
    const TOxScopedEnvironment env("XDG_STATE_HOME", state.path());
    const QString file = state.filePath(QStringLiteral("Quilmar/QuilmarRS/debug/ClientDebugLog.txt"));
    const auto size = [&] { return QFileInfo(file).size(); };
    auto first = std::make_shared<TOxCvRepositoryAgentServer>();
    auto second = std::make_shared<TOxCvRepositoryAgentServer>();
    QMTLTransportLog(QStringLiteral("one"));
    const qint64 afterOne = size();
    EXPECT_GT(afterOne, 0);
    first.reset();
    QMTLTransportLog(QStringLiteral("two"));
    EXPECT_GT(size(), afterOne) << "the other agent still writes";
    second.reset();
    // The size is taken after the last agent is gone, so anything written while it closes is
    // already counted. The third text must then add nothing.
    const qint64 afterTwo = size();
    QMTLTransportLog(QStringLiteral("three"));
    EXPECT_EQ(size(), afterTwo);
}

// ---- Requests and answers ----

TEST_F(AgentServerTest, AnswersAreCheckedFieldByField)
{
    // The agent and the session are arguments of the operation because the table is built before
    // Start opens the session, while FSession is still 0.
    struct Case {
        const char* Name;
        QByteArray Answer;
        std::function<void(TOxCvRepositoryAgentServer&, qint32)> Operation;
        int Code; // the error code raised, 0 for none
        const char* Message; // when raised
    };
    const QString id = QStringLiteral("{X}");
    // The operations capture these variables by reference, so they must be declared before the
    // table and outlive it.
    qint32 count = 0;
    QStringList ids;
    TOxCvRelshipRecArray relships;
    TOxCvItemRec item;
    const auto readItem = [&](TOxCvRepositoryAgentServer& a, qint32 s) { a.ReadItemRec(s, id, item); };
    // Head, description and tail together make a complete answer for an item that was found. Only
    // the description varies, so a failure can come from nothing but its length.
    const QByteArray itemHead = OxIntField(0) + Bool(true) + Text(id) + Byte(2) + Bool(false) + Bool(false)
        + Bool(false) + OxIntField(0) + OxField(QByteArray(2, 0)) + OxField(QByteArray(8, 0))
        + OxField(QByteArray(8, 0)) + OxField(QByteArray(8, 0)) + Text({});
    const QByteArray itemTail
        = OxIntField(0) + OxField(QByteArray(2, 0)) + OxField(QByteArray(2, 0)) + OxField(QByteArray(2, 0)) + Text({});
    // The text limit lies at 131072 bytes, which is 128 times 1024: that size is accepted and one
    // byte more is an invalid response. An integer may be shorter than four bytes but not longer.
    // Result 11002 is an error for a single item, yet for relationship lists it only means that
    // there are none. Codes without a meaning of their own, such as 4242, end as a system error.
    const QList<Case> cases = {
        { "131072-byte text", itemHead + OxField(QByteArray(131072, 'd')) + itemTail, readItem, 0, nullptr },
        { "131073-byte text", itemHead + OxField(QByteArray(131073, 'd')) + itemTail, readItem, reInvalidResponse,
            "Server repository agent: Invalid message received from server 127.0.0.1." },
        { "int32 of length 2", OxIntField(0) + OxField(QByteArray::fromHex("3412")),
            [&](TOxCvRepositoryAgentServer& a, qint32 s) { count = a.GetTaskCount(s); }, 0, nullptr },
        { "int32 of length 5", OxIntField(0) + OxField(QByteArray::fromHex("0100000000")),
            [&](TOxCvRepositoryAgentServer& a, qint32 s) { count = a.GetTaskCount(s); }, reInvalidResponse,
            "Server repository agent: Invalid message received from server 127.0.0.1." },
        { "11002 for an item", OxIntField(11002), readItem, reNotFound,
            "Server repository agent: Error fetching item Id = \"{X}\" from 127.0.0.1." },
        { "11002 for relationship ids", OxIntField(11002),
            [&](TOxCvRepositoryAgentServer& a, qint32 s) { a.GetRelshipIds(s, id, 1, 3, ids); }, 0, nullptr },
        { "11002 for relationship records", OxIntField(11002),
            [&](TOxCvRepositoryAgentServer& a, qint32 s) { a.ReadRelshipRecs(s, id, 1, 3, relships); }, 0, nullptr },
        { "11005", OxIntField(11005), [&](TOxCvRepositoryAgentServer& a, qint32 s) { a.CommitTransaction(s); },
            reSystemError, "Server repository agent: Error committing transaction on 127.0.0.1." },
        { "11012", OxIntField(11012), [&](TOxCvRepositoryAgentServer& a, qint32 s) { a.GetItemIdsByType(s, 7, ids); },
            reSystemError, "Server repository agent: Error fetching items of type 7 from 127.0.0.1." },
        { "an unknown result", OxIntField(4242),
            [&](TOxCvRepositoryAgentServer& a, qint32 s) {
                // The unnamed record lives until the end of the full expression, so the reference
                // passed to the call stays valid while the call runs.
                a.FindKeywordIndexRec(s, 9, QStringLiteral("k"), true, *std::make_unique<TOxKeywordIndexRec>());
            },
            reSystemError,
            "Server repository agent: Error getting keyword index record from 127.0.0.1. ParentId = "
            "9, Keyword = k" },
        { "11003", OxIntField(11003), [&](TOxCvRepositoryAgentServer& a, qint32 s) { a.DeleteLockExtnRec(s, id); },
            reInvalidParameter,
            "Server repository agent: Error erasing lock extension. ExtnId = \"{X}\" on 127.0.0.1." },
        { "a malformed result", OxField(QByteArray(7, 0)),
            [&](TOxCvRepositoryAgentServer& a, qint32 s) { a.RefreshDatasets(s); }, reCommunicationsFailure,
            "Server repository agent: Error refreshing datasets on 127.0.0.1." },
    };
    // The peer gets one answer for each case, in table order. An operation that sent more or fewer
    // than one request would shift the answers of the cases after it.
    QJsonArray steps;
    for (const Case& c : cases)
        steps.append(Answer(c.Answer));
    Start(steps);
    for (const Case& c : cases) {
        // Each output starts with a value that no answer contains, so an untouched output can be
        // told from one that was written. For the two-byte integer, the bytes 34 12 must give
        // 0x1234, with the upper half of 0x7FFF0000 cleared.
        count = 0x7FFF0000;
        ids = QStringList { QStringLiteral("kept") };
        relships = { TOxCvRelshipRec {} };
        QString message;
        // The table uses 0 for no error while CodeOf uses -1, so 0 is translated here.
        EXPECT_EQ(CodeOf([&] { c.Operation(*FAgent, FSession); }, &message), c.Code ? c.Code : -1) << c.Name;
        if (c.Message)
            EXPECT_EQ(message, QString::fromUtf8(c.Message)) << c.Name;
        if (QByteArray(c.Name) == "131072-byte text")
            EXPECT_EQ(item.Descrip.size(), 131072);
        if (QByteArray(c.Name) == "int32 of length 2")
            EXPECT_EQ(count, 0x1234) << "two bytes fill the low half";
        // The two relationship calls differ when nothing is found: the id list keeps its earlier
        // contents, while the record list is emptied.
        if (QByteArray(c.Name) == "11002 for relationship ids")
            EXPECT_EQ(ids, QStringList { QStringLiteral("kept") });
        if (QByteArray(c.Name) == "11002 for relationship records")
            EXPECT_TRUE(relships.isEmpty());
    }
}

// Fetches into one record, one after another, as a caller that keeps its
// record does: each leaves exactly what its answer says, whatever the record
// held, and a copy taken of the record before is never changed by it.
TEST_F(AgentServerTest, FetchesIntoTheSameRecordLeaveOnlyTheirOwnAnswer)
{
    const QString id = QStringLiteral("{X}");
    // Builds a complete answer for a found item in which only the description changes. Its tail is
    // a four-byte integer, three fields of two bytes and an empty text, and the cut case below
    // counts on this.
    const auto found = [&](const QString& descrip) {
        return OxIntField(0) + Bool(true) + Text(id) + Byte(2) + Bool(false) + Bool(false) + Bool(false)
            + OxIntField(0) + OxField(QByteArray(2, 0)) + OxField(QByteArray(8, 0)) + OxField(QByteArray(8, 0))
            + OxField(QByteArray(8, 0)) + Text({}) + Text(descrip) + OxIntField(0) + OxField(QByteArray(2, 0))
            + OxField(QByteArray(2, 0)) + OxField(QByteArray(2, 0)) + Text({});
    };
    const QString longer = QStringLiteral("a description longer than the ones after it");
    struct Case {
        const char* Name;
        QByteArray Answer;
        int Code; // the error code raised, 0 for none
        bool Found;
        QString Descrip; // what the record holds after the fetch
        bool Held; // a copy of the record is held during the fetch
    };
    // The order matters, because each case starts from the record the previous one left. Long is
    // followed by short, plain by accented and filled by empty, so leftovers would show. Chopping
    // 12 bytes removes the empty text (4), the last two-byte field (6) and the 2 data bytes of the
    // field before it. The description has been read by then and stays, though the call fails.
    const QList<Case> cases = {
        { "a long text", found(longer), 0, true, longer, false },
        { "a shorter one", found(QStringLiteral("short")), 0, true, QStringLiteral("short"), false },
        { "one not plain ASCII", found(QStringLiteral("d\u00e9j\u00e0 vu")), 0, true,
            QStringLiteral("d\u00e9j\u00e0 vu"), false },
        { "plain, the record held", found(QStringLiteral("plain")), 0, true, QStringLiteral("plain"), true },
        { "shorter still", found(QStringLiteral("pl")), 0, true, QStringLiteral("pl"), false },
        { "an empty one", found({}), 0, true, QString(), false },
        { "a refusal", OxIntField(11002), reNotFound, false, QString(), true },
        { "ASCII again", found(QStringLiteral("ab")), 0, true, QStringLiteral("ab"), false },
        { "cut after the text", found(QStringLiteral("cut")).chopped(12), reInvalidResponse, false,
            QStringLiteral("cut"), false },
        { "not found", OxIntField(0) + Bool(false), 0, false, QString(), true },
    };
    QJsonArray steps;
    for (const Case& c : cases)
        steps.append(Answer(c.Answer));
    Start(steps);
    TOxCvItemRec item;
    for (const Case& c : cases) {
        // The copy is taken just before the fetch. If the record and its copy share text storage,
        // a fetch that wrote into that storage would change both.
        std::optional<TOxCvItemRec> before;
        QString held;
        if (c.Held) {
            before = item;
            held = item.Descrip;
        }
        bool result = false;
        EXPECT_EQ(CodeOf([&] { result = FAgent->ReadItemRec(FSession, id, item); }), c.Code ? c.Code : -1) << c.Name;
        EXPECT_EQ(result, c.Found && !c.Code) << c.Name;
        // This branch reads the copy, so a case that expects reNotFound must have Held set.
        if (c.Code == reNotFound)
            EXPECT_EQ(item, *before) << c.Name << ": a failure before the answer is read leaves the record";
        else
            EXPECT_EQ(item.Descrip, c.Descrip) << c.Name;
        // The refusal leaves the id from the fetch before it, and the cut answer has delivered its
        // id before it breaks off. Only the plain answer "not found" clears the id.
        EXPECT_EQ(item.Id, c.Found || c.Code == reInvalidResponse || c.Code == reNotFound ? id : QString()) << c.Name;
        if (c.Held)
            EXPECT_EQ(before->Descrip, held) << c.Name << ": the copy held is untouched";
    }
}

TEST_F(AgentServerTest, TransportRefusalsFailWithCode11)
{
    // The body is empty, so the error comes from transport code 403 alone.
    Start({ Answer({}, 403) });
    QString message;
    EXPECT_EQ(CodeOf([&] { FAgent->GetTaskCount(FSession); }, &message), reAccessDenied);
    EXPECT_EQ(message, QStringLiteral("Server repository agent: Error getting number of tasks from 127.0.0.1."));
}

TEST_F(AgentServerTest, StoresWriteBackTheServersIds)
{
    // Each store answer carries the id given by the server, and the agent writes it into the
    // caller's record. The item gets a text id, the other two get numbers.
    Start({ Answer(OxIntField(0) + Text(QStringLiteral("{NEW}"))), Answer(OxIntField(0) + OxIntField(17)),
        Answer(OxIntField(0) + OxIntField(23)) });
    TOxCvItemRec item;
    FAgent->WriteItemRec(FSession, item);
    EXPECT_EQ(item.Id, QStringLiteral("{NEW}"));
    TOxKeywordIndexRec keyword;
    keyword.Keyword = QStringLiteral("k");
    FAgent->WriteKeywordIndexRec(FSession, keyword);
    EXPECT_EQ(keyword.Id, 17);
    TOxHighlightedDocRec doc;
    FAgent->WriteHighlightedDocRec(FSession, doc);
    EXPECT_EQ(doc.DocId, 23);
    // The record went out whole, its empty id first.
    const QList<QByteArray> bodies = Bodies(4);
    EXPECT_EQ(bodies[1], OxIntField(111) + Fields(TOxCvItemRec {}));
}

TEST_F(AgentServerTest, KeywordsSessionControlAndSearchAnswers)
{
    TOxWordIndexRec a { QStringLiteral("{A}"), 1 };
    TOxWordIndexRec b { QStringLiteral("{B}"), 1 };
    // Some answers carry two codes: the result of the request, and after it the outcome of the
    // operation. In the second and third answers the request succeeds with 0 while the operation
    // reports a problem of its own, which is returned to the caller and not raised.
    Start({ Answer(OxIntField(0) + Bool(false) + OxIntField(12)),
        Answer(OxIntField(0) + Byte(reInsufficientBuffer) + OxIntField(64)), Answer(OxIntField(0) + OxIntField(3)),
        Answer(OxIntField(0) + OxIntField(0) + Fields(QList<TOxWordIndexRec> { a, b }) + OxIntField(9)) });
    qint32 position = 0;
    EXPECT_FALSE(FAgent->FindQuickFileKeyword(FSession, QStringLiteral("a\tb"), position));
    EXPECT_EQ(position, 12) << "the position comes also when not found";

    // The buffer has 8 bytes and the server wants 64. The size parameter goes in as the room
    // available and comes back as the room needed.
    char buffer[8] = {};
    qint32 size = sizeof(buffer);
    EXPECT_EQ(FAgent->SessionCtl(FSession, scGetLockProtocol, nullptr, 0, buffer, size), reInsufficientBuffer);
    EXPECT_EQ(size, 64);

    // With outcome 3 the answer ends after the code, so the list stays empty and the hit count
    // keeps its -1.
    TOxCvReposSearchExpression criteria;
    TOxWordIndexList results;
    qint32 hits = -1;
    EXPECT_EQ(FAgent->SearchItems(FSession, true, 0, {}, criteria, results, 0, true, 100, {}, hits), 3);
    EXPECT_EQ(results.GetCount(), 0);
    EXPECT_EQ(hits, -1);

    // The list already holds the first text id with a count of 1. The answer brings it again with
    // 1, which makes 2, and the second id is added behind it.
    results.AddCopy(a);
    EXPECT_EQ(FAgent->SearchItems(FSession, true, 0, {}, criteria, results, 0, true, 100, {}, hits), 0);
    ASSERT_EQ(results.GetCount(), 2);
    EXPECT_EQ(results.GetItem(0)->HitCount, 2) << "a text id already listed counts once more";
    EXPECT_EQ(results.GetItem(1)->TextId, QStringLiteral("{B}"));
    EXPECT_EQ(hits, 9);
}

TEST_F(AgentServerTest, CustomAttributeValuesAreRefusedBeforeAnythingIsSent)
{
    // Only one store answer is scripted, because the refused call must not reach the peer. The
    // accepted call after it proves that the session is still usable.
    Start({ Answer(OxIntField(0) + Text(QStringLiteral("{V}"))) });
    TOxItemCAttribValueExtnRec rec;
    rec.ValueType = 12;
    rec.Value = 5;
    QString message;
    EXPECT_EQ(CodeOf([&] { FAgent->StoreItemCAttribValueExtn(FSession, rec); }, &message), reInvalidParameter);
    EXPECT_EQ(message, QStringLiteral("StoreItemCAttribValueExtn: Invalid custom attribute value seen (12)"));
    rec.ValueType = cavtDateTime;
    // The stamp lies one millisecond past a whole number of days, so rounding on the way out would
    // change the bytes compared below.
    const TOxDateTime stamp = TOxDateTime::FromMSecs(qint64(45000) * TOxDateTime::MSecsPerDay + 1);
    rec.Value = QVariant::fromValue(stamp);
    FAgent->StoreItemCAttribValueExtn(FSession, rec);
    EXPECT_EQ(rec.ExtnId, QStringLiteral("{V}"));
    const QList<QByteArray> bodies = Bodies(2);
    ASSERT_EQ(bodies.size(), 2) << "the refused value sent nothing";
    EXPECT_TRUE(bodies[1].endsWith(Fields(stamp))) << "the stamp is sent as it is held";
}

// ---- Change polls and callbacks ----

QByteArray ChangeEvent(const QString& entityId, bool own)
{
    // Writes a single modified item in the form a poll answer carries. The flag says whether the
    // change is the polling session's own, which decides the session number handed to the handler.
    TOxCvReposChangeDescriptor change(OxReposChangeModified);
    change.AddItem(0, MakeRQId(QStringLiteral("{REPO}"), entityId), 2, OxReposChangeModified);
    TOxMemoryStream stream;
    TOxCvFieldWriter writer(stream);
    OxCvWriteChange(writer, change, own);
    return stream.Bytes();
}

// Records the handler calls as text in the order they come, so one list comparison checks
// contents, order and batching together.
class AgentPollTest : public AgentServerTest {
protected:
    void Watch()
    {
        FAgent->SetOnChange(
            [this](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> change, qint32 session) {
                FEvents << QStringLiteral("%1:%2").arg(change->Items.GetItem(0)->EntityId.EntityId).arg(session);
            });
        FAgent->SetOnChangesBegin([this](IOxCvRepository*) { FEvents << QStringLiteral("begin"); });
        FAgent->SetOnChangesEnd([this](IOxCvRepository*) { FEvents << QStringLiteral("end"); });
    }
    QStringList FEvents;
};

TEST_F(AgentPollTest, APollDeliversItsEventsInABatchWhenThereAreSeveral)
{
    // The second of three events carries a malformed last field.
    QByteArray malformed = ChangeEvent(QStringLiteral("{2}"), false);
    // The last field has one byte of data behind four of length, so chopping 5 bytes removes
    // exactly that field. The two-byte field put in its place has a correct length, so the reader
    // can still find where the next event begins.
    malformed.chop(5);
    malformed += OxField(QByteArray(2, 1));
    struct Case {
        QByteArray Events;
        qint32 Count;
        QStringList Expected;
    };
    // Own changes arrive with session 1, others with 0. One event comes without begin and end, two
    // or more are enclosed by them. In the last case the count is 3 and the damaged event is
    // dropped, but the events on both sides of it are delivered.
    const QList<Case> cases = {
        { {}, 0, {} },
        { ChangeEvent(QStringLiteral("{1}"), true), 1, { QStringLiteral("{1}:1") } },
        { ChangeEvent(QStringLiteral("{1}"), false) + ChangeEvent(QStringLiteral("{2}"), true), 2,
            { QStringLiteral("begin"), QStringLiteral("{1}:0"), QStringLiteral("{2}:1"), QStringLiteral("end") } },
        { ChangeEvent(QStringLiteral("{1}"), false) + malformed + ChangeEvent(QStringLiteral("{3}"), false), 3,
            { QStringLiteral("begin"), QStringLiteral("{1}:0"), QStringLiteral("{3}:0"), QStringLiteral("end") } },
    };
    QJsonArray steps;
    for (const Case& c : cases)
        steps.append(Answer(OxIntField(0) + OxIntField(c.Count) + c.Events));
    Start(steps);
    Watch();
    for (const Case& c : cases) {
        FEvents.clear();
        FAgent->PollChanges(FSession);
        EXPECT_EQ(FEvents, c.Expected) << c.Count;
    }
    EXPECT_EQ(Bodies(5)[1], OxIntField(250) + Byte(1)) << "the poll sends the session's flag";
}

TEST_F(AgentPollTest, ADueSessionPollsAfterItsNextFetchOnly)
{
    // The answers stand in the order fetch, fetch, poll, fetch, fetch, poll, fetch, because a due
    // poll goes out after the fetch that triggers it. The tick only marks the session as due and
    // sends nothing itself.
    const QByteArray notFound = OxIntField(0) + Bool(false);
    const QByteArray noChanges = OxIntField(0) + OxIntField(0);
    Start({ Answer(notFound), Answer(notFound), Answer(noChanges), Answer(notFound), Answer(notFound),
        Answer(noChanges), Answer(notFound) });
    TOxCvItemRec item;
    const auto fetch = [&] { FAgent->ReadItemRec(FSession, QStringLiteral("{A}"), item); };
    fetch(); // nothing is due before the timer ticks
    FTicks += TOxCvRepositoryAgentServer::PollIntervalMs;
    FAgent->PollTimerTick(); // a session never polled is due at the first tick
    fetch();
    // After 59999 ms the session is not yet due, so this fetch goes out alone. One more
    // millisecond makes a full 60000, and the next fetch is followed by a poll.
    FTicks += 59999;
    FAgent->PollTimerTick();
    fetch();
    FTicks += 1;
    FAgent->PollTimerTick();
    fetch();
    fetch();
    EXPECT_EQ(Requests(8), (QList<int> { 1, 110, 110, 250, 110, 110, 250, 110 }));
}

TEST_F(AgentPollTest, APollFailingAfterACommitLeavesTheCommitStandingAndTheSessionDue)
{
    // The commit succeeds and the poll behind it is refused with 11005. The error does not reach
    // the caller, as the commit has already taken effect. The session stays due, so the next fetch
    // polls again without a timer tick and delivers the change.
    const QByteArray notFound = OxIntField(0) + Bool(false);
    Start({ Answer(OxIntField(0)), Answer(OxIntField(11005)), Answer(notFound),
        Answer(OxIntField(0) + OxIntField(1) + ChangeEvent(QStringLiteral("{C}"), true)) });
    Watch();
    EXPECT_NO_THROW(FAgent->CommitTransaction(FSession));
    TOxCvItemRec item;
    FAgent->ReadItemRec(FSession, QStringLiteral("{A}"), item);
    EXPECT_EQ(Requests(5), (QList<int> { 1, 101, 250, 110, 250 }));
    EXPECT_EQ(FEvents, QStringList { QStringLiteral("{C}:1") });
}

TEST_F(AgentPollTest, PasswordAndProgressCallbacksAreAnsweredOnTheSameConnection)
{
    const QByteArray found = OxIntField(0) + Bool(false);
    const QByteArray searchDone = OxIntField(0) + OxIntField(0) + OxIntField(0) + OxIntField(0);
    // A callback takes two steps, since the peer must receive the client's reply before it sends
    // the real answer. The unknown callback 77 gets no reply, so its packet and the real answer go
    // out together in one step. The progress value is the two bytes 2a 00, which is 42.
    Start({ Callback(OxIntField(OxCvCallbackPassword)), Answer(found), // with a handler
        Callback(OxIntField(OxCvCallbackPassword)), Answer(found), // without
        Callback(OxIntField(OxCvCallbackProgress) + OxField(QByteArray::fromHex("2a00"))), Answer(searchDone),
        TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(299, OxIntField(77)), TOxQMTLPeer::Packet(200, found) }) });
    FAgent->SetOnPassword([](IOxCvRepository*, qint32 session, bool& supplied, QString& password) {
        password = QStringLiteral("pw%1").arg(session);
        supplied = true;
    });
    TOxCvItemRec item;
    FAgent->ReadItemRec(FSession, QStringLiteral("{A}"), item);
    // Without a handler the agent still replies, with an empty password and a false flag, so the
    // waiting server can go on.
    FAgent->SetOnPassword({});
    FAgent->ReadItemRec(FSession, QStringLiteral("{A}"), item);

    QList<qint32> progress;
    TOxCvReposSearchExpression criteria;
    TOxWordIndexList results;
    qint32 hits = 0;
    FAgent->SearchItems(
        FSession, true, 0, {}, criteria, results, 0, true, 10,
        [&](IOxCvRepository*, qint32 percent, bool& abort) {
            progress << percent;
            abort = percent == 42;
        },
        hits);
    // The 0 is reported by the agent itself and the 42 comes from the server. The handler asks to
    // stop at 42, and that request travels back as the true flag in the callback's reply.
    EXPECT_EQ(progress, (QList<qint32> { 0, 42 }));
    FAgent->ReadItemRec(FSession, QStringLiteral("{A}"), item);

    const QList<QByteArray> bodies = Bodies(8);
    ASSERT_EQ(bodies.size(), 8);
    EXPECT_EQ(bodies[2], OxIntField(10) + Text(QStringLiteral("pw1")) + Bool(true));
    EXPECT_EQ(bodies[4], OxIntField(10) + Text({}) + Bool(false));
    EXPECT_TRUE(bodies[5].endsWith(Bool(true))) << "the search says it takes progress";
    EXPECT_EQ(bodies[6], OxIntField(10) + Bool(true));
    EXPECT_EQ(Requests(8).mid(7), (QList<int> { 110 })) << "an unknown callback gets no answer";
}

TEST_F(AgentPollTest, AProgressAbortedAtOnceSendsNothing)
{
    Start({});
    TOxCvReposSearchExpression criteria;
    TOxWordIndexList results;
    qint32 hits = 0;
    // The handler is called once before a request is sent, so stopping there ends the call
    // locally. The search then returns 0 and the prefix lookup false, and the peer has seen only
    // the request that opened the session.
    const auto abort = [](IOxCvRepository*, qint32, bool& stop) { stop = true; };
    EXPECT_EQ(FAgent->SearchItems(FSession, true, 0, {}, criteria, results, 0, true, 10, abort, hits), 0);
    QStringList ids;
    EXPECT_FALSE(FAgent->FindFileItemsByUrlPrefix(FSession, QStringLiteral("http://"), ids, abort));
    EXPECT_EQ(Requests(1), QList<int> { 1 });
}

// ---- Content ----

class AgentContentTest : public AgentServerTest {
protected:
    // The agent already exists when the variables change, so the counts below depend on the
    // temporary folder being looked up when a stream is opened.
    void SetUp() override
    {
        AgentServerTest::SetUp();
        FTemp = std::make_unique<TOxScopedEnvironment>("TMPDIR", FTempDir.path());
        FRuntime = std::make_unique<TOxScopedEnvironment>("XDG_RUNTIME_DIR", QByteArray());
    }

    QStringList ContentFiles()
    {
        // Looks one and two folder levels below the temporary directory, not in the directory
        // itself, and keeps the names that contain IOContent.
        QStringList found;
        QDir root(FTempDir.path());
        for (const QFileInfo& entry : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir sub(entry.filePath());
            for (const QFileInfo& file : sub.entryInfoList(QDir::Files))
                found << file.fileName();
            for (const QFileInfo& inner : sub.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                for (const QFileInfo& file : QDir(inner.filePath()).entryInfoList(QDir::Files))
                    found << file.fileName();
        }
        return found.filter(QStringLiteral("IOContent"));
    }

    // The directory is declared first, so it is destroyed after the two environment objects that
    // refer to it.
    QTemporaryDir FTempDir;
    std::unique_ptr<TOxScopedEnvironment> FTemp;
    std::unique_ptr<TOxScopedEnvironment> FRuntime;
};

// The answer that comes before a download: the result, the size as a 64-bit number, and whether
// the payload is encrypted.
QByteArray ContentAnswer(qint64 size, bool encrypted)
{
    return OxIntField(0) + Fields(size) + Bool(encrypted);
}

// A cut of 0 or more goes into the step and makes the payload end early. The default of -1 leaves
// it out, so the payload is sent whole.
QJsonObject SendPayload(qint64 size, bool encrypted, int cut = -1)
{
    QJsonObject step { { QStringLiteral("send"), QStringLiteral("payload") }, { QStringLiteral("size"), size },
        { QStringLiteral("encrypted"), encrypted } };
    if (cut >= 0)
        step.insert(QStringLiteral("cut"), cut);
    return step;
}

TEST_F(AgentContentTest, DownloadsLandInFilesOfTheirOwn)
{
    // An empty unencrypted content has no payload step after its answer. The encrypted one also
    // announces size 0, yet 5000 bytes follow, so there the length has to come from the payload
    // and not from the announcement.
    Start({ Answer(ContentAnswer(0, false)), Answer(ContentAnswer(8193, false)), SendPayload(8193, false),
        Answer(ContentAnswer(0, true)), SendPayload(5000, true) });
    std::unique_ptr<TOxStream> empty = FAgent->OpenContentReadStream(FSession, QStringLiteral("{E}"));
    EXPECT_EQ(empty->GetSize(), 0);
    std::unique_ptr<TOxStream> plain = FAgent->OpenContentReadStream(FSession, QStringLiteral("{P}"));
    std::unique_ptr<TOxStream> encrypted = FAgent->OpenContentReadStream(FSession, QStringLiteral("{C}"));
    EXPECT_EQ(ContentFiles().size(), 3) << "each open stream owns its file";
    EXPECT_EQ(plain->GetPosition(), 0);
    // Asking for 9000 bytes returns the 8193 that exist, so the comparison checks the length and
    // the contents at once.
    EXPECT_EQ(plain->ReadBytes(9000), OxPeerPattern(8193));
    EXPECT_EQ(encrypted->ReadBytes(9000), OxPeerPattern(5000));
    FAgent->ReleaseContentStream(FSession, std::move(plain));
    FAgent->ReleaseContentStream(FSession, std::move(empty));
    EXPECT_EQ(ContentFiles().size(), 1);
    FAgent->ReleaseContentStream(FSession, std::move(encrypted));
    EXPECT_TRUE(ContentFiles().isEmpty());
}

TEST_F(AgentContentTest, ACutDownloadIsAnErrorAndLeavesNoFile)
{
    // The answer announces 10000 bytes and the payload stops at 4000. No stream is returned that
    // could own the file, so the agent has to remove it itself.
    Start({ Answer(ContentAnswer(10000, false)), SendPayload(10000, false, 4000) });
    QString message;
    EXPECT_EQ(CodeOf([&] { FAgent->OpenContentReadStream(FSession, QStringLiteral("{P}")); }, &message),
        reCommunicationsFailure);
    EXPECT_EQ(message, QStringLiteral("Server repository agent: Error reading doc base content from 127.0.0.1."));
    EXPECT_TRUE(ContentFiles().isEmpty());
}

TEST_F(AgentContentTest, UploadsAreConfirmedAndNeverLeaveTheirFile)
{
    struct Case {
        quint8 Mode;
        bool AnswerEncrypted;
        int Confirmation; // -1: none comes
        int Code; // -1: none raised
        bool PayloadEncrypted;
    };
    // Mode 0 sends the payload plain and mode 1 encrypts it. Mode 2 follows the server: the
    // payload is encrypted when the packet received before the announcement was. A confirmation of
    // 5 and one that never comes both end as the same system error.
    const QList<Case> cases = {
        { 0, false, 0, -1, false },
        { 2, true, 0, -1, true },
        { 2, false, 0, -1, false },
        { 1, false, 0, -1, true },
        { 0, false, 5, reSystemError, false },
        { 0, false, -1, reSystemError, false },
    };
    // Each round takes a fresh agent and a fresh peer, so neither the mode nor the encryption seen
    // in one round carries over to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << " confirmation " << c.Confirmation);
        FAgent = std::make_shared<TOxCvRepositoryAgentServer>();
        FAgent->SetHostName(Host);
        FAgent->SetEncryptTransmission(c.Mode);
        // The confirmation follows the announcement's answer at once; the
        // client reads it only after its payload is out.
        QJsonArray replies { TOxQMTLPeer::Packet(200, OxIntField(0)) };
        if (c.Confirmation >= 0)
            replies.append(TOxQMTLPeer::Packet(200, OxIntField(c.Confirmation)));
        QJsonObject payload { { QStringLiteral("recv"),
            c.PayloadEncrypted ? QStringLiteral("epayload") : QStringLiteral("payload") } };
        if (!c.PayloadEncrypted)
            payload.insert(QStringLiteral("size"), 9000);
        // The packet before the announcement decides in mode 2.
        const QJsonObject before
            = TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, OxIntField(0) + OxIntField(0), c.AnswerEncrypted) });
        Start({ before, TOxQMTLPeer::Receive(replies), payload });
        // This call exists to receive the packet that decides mode 2. It must come after the
        // session is open and directly before the upload.
        FAgent->GetTaskCount(FSession);
        // Where no confirmation comes, the wait ends after 500 ms instead of 10000, which keeps
        // the test short. The session is already open, and the agent passes the new value on to
        // it.
        FAgent->SetReadTimeout(c.Confirmation >= 0 ? 10000 : 500);
        std::unique_ptr<TOxStream> stream = FAgent->OpenContentWriteStream(FSession, QStringLiteral("{U}"));
        stream->WriteBuffer(OxPeerPattern(9000));
        EXPECT_EQ(ContentFiles().size(), 1);
        QString message;
        EXPECT_EQ(CodeOf([&] { FAgent->CloseContentWriteStream(FSession, std::move(stream)); }, &message), c.Code);
        if (c.Code >= 0)
            EXPECT_EQ(message,
                QStringLiteral("Server repository agent: Error sending base doc content to repository "
                               "127.0.0.1."));
        // The temporary file must be gone after a failed upload as well, because the stream was
        // handed over to the call.
        EXPECT_TRUE(ContentFiles().isEmpty());
        const QList<QJsonObject> payloads = FPeer->Records(QStringLiteral("PAYLOAD"), 1);
        ASSERT_EQ(payloads.size(), 1);
        EXPECT_EQ(payloads[0][QStringLiteral("length")].toInt(), 9000);
        EXPECT_EQ(payloads[0].contains(QStringLiteral("wirelength")), c.PayloadEncrypted);
        // The packets are the service information, the task count and then the announcement, hence
        // index 2. The announcement states the plain size of 9000 even when the payload goes out
        // encrypted.
        EXPECT_EQ(Bodies(3)[2],
            OxIntField(124) + Text(QStringLiteral("{U}")) + Fields(qint64(9000)) + Bool(c.PayloadEncrypted));
    }
}

// ---- Task iteration ----

TEST_F(AgentServerTest, TheTaskIteratorWalksOnTheServerAndIsReleasedOnce)
{
    TOxCvTaskRec a;
    a.Id = QStringLiteral("{A}");
    TOxCvTaskRec b;
    b.Id = QStringLiteral("{B}");
    // The first answer gives the server's number for the iterator, 31, which the later requests
    // must repeat. The second batch answer has a count but no records, because that call passes no
    // list to fill.
    Start({ Answer(OxIntField(0) + OxIntField(31)), Answer(OxIntField(0)),
        Answer(OxIntField(0) + OxIntField(2) + Fields(a) + Fields(b)), Answer(OxIntField(0) + OxIntField(2)),
        Answer(OxIntField(0)) });
    TOxRecordFilter filter;
    filter.Add(QStringLiteral("Status"), fopLess, 4);
    filter.Options = foCaseInsensitive;
    std::shared_ptr<IOxTaskRecordIterator> iterator = FAgent->CreateTaskIterator(FSession, 1, true, filter);
    iterator->Start();
    QList<TOxCvTaskRec> tasks;
    EXPECT_EQ(iterator->NextBatch(100, &tasks), 2);
    EXPECT_EQ(tasks, (QList<TOxCvTaskRec> { a, b }));
    EXPECT_EQ(iterator->NextBatch(100, nullptr), 2);
    // Dropping the last reference sends the release, request 405. It has to happen before the
    // packets are read, or the sixth would be missing.
    iterator.reset();
    const QList<QByteArray> bodies = Bodies(6);
    EXPECT_EQ(Requests(6), (QList<int> { 1, 404, 406, 407, 407, 405 }));
    EXPECT_EQ(bodies[1],
        OxIntField(404) + Byte(1) + Text(OxRecordFilterToText(filter)) + Byte(foCaseInsensitive) + Bool(true));
    EXPECT_EQ(bodies[3], OxIntField(407) + OxIntField(31) + OxIntField(100));
    EXPECT_EQ(bodies[5], OxIntField(405) + OxIntField(31));
}

TEST_F(AgentServerTest, AnIteratorOutlivingItsSessionSendsNothing)
{
    // Closing the session invalidates the iterator too. Using it raises the invalid handle error,
    // while destroying it passes quietly and sends no release, so the peer sees only the open and
    // the creation.
    Start({ Answer(OxIntField(0) + OxIntField(5)) });
    std::shared_ptr<IOxTaskRecordIterator> iterator = FAgent->CreateTaskIterator(FSession, 0, false, {});
    FAgent->CloseSession(FSession);
    EXPECT_EQ(CodeOf([&] { iterator->Start(); }), reInvalidSessionHandle);
    iterator.reset();
    EXPECT_EQ(Requests(2), (QList<int> { 1, 404 }));
}

} // namespace
