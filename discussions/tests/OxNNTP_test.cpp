/*
 * Drives the NNTP client against a scripted peer on the loopback address and checks both ends of
 * the talk: what the client returns, raises or hands to its line handlers, and which commands
 * reached the peer. A test gives the peer a script, aims a client at its port, connects and then
 * issues commands, while the script answers step by step or from a table of command beginnings and
 * replies. Tests that compare the command log disconnect first and wait for Finish, so that the
 * log is complete when Received is read. Parsing an overview line and reading a stored article are
 * tested without a peer.
 */
#include "OxNNTP.h"

#include "OxTestSupport.h"
#include "OxUToolsDate.h"
#include "support/OxNntpTestPeer.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using TOxReplies = QList<QPair<QByteArray, QByteArray>>;

// A client pointed at the peer, with short patience.
void Aim(TOxNNTP& client, const TOxNntpTestPeer& peer, int readTimeoutMs = 5000)
{
    // A numeric address keeps name lookup out of the tests.
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = peer.Port();
    // In milliseconds. It bounds the wait for a reply, so a script that falls out of step fails
    // the test instead of hanging it; the time-out tests pass their own value.
    client.ReadTimeout = readTimeoutMs;
}

// Greets with 200, accepts MODE READER, then answers from the table.
TOxNntpPeerScript Serving(const TOxReplies& replies, const QByteArray& greeting = "200 ready\r\n")
{
    // Captures by value, because the script runs after this function has returned and its
    // arguments may be gone. The greeting goes out through Send and must therefore bring its own
    // CR LF.
    return [replies, greeting](TOxNntpPeerSession& session) {
        session.Send(greeting);
        // The captured table is const inside the lambda, so the MODE READER entry is added to a
        // copy.
        TOxReplies all = replies;
        all.append(qMakePair(QByteArray("MODE READER"), QByteArray("200 reader\r\n")));
        session.Serve(all);
    };
}

} // namespace

// Runs one connection per row. The greeting decides Permission (200 gives 0, 201 gives 1, 400
// gives 3, still connected), and the reply to the mode command decides ModeResult (4 or 5 for
// reader, 0 or 1 for stream).
TEST(OxNNTP, GreetingAndModeSetPermissionAndModeResult)
{
    struct Case {
        QByteArray greeting;
        QByteArray modeReply;
        TModeType mode;
        int permission;
        int modeResult;
        // The command the peer should see; empty where the mode sends none.
        QString modeCommand;
    };
    const QList<Case> cases = {
        {"200 posting ok", "200 reader", mtReader, 0, 4, "MODE READER"},
        {"201 no posting", "200 reader", mtReader, 1, 4, "MODE READER"},
        {"400 busy", "200 reader", mtReader, 3, 4, "MODE READER"},
        {"200 posting ok", "502 no", mtReader, 0, 5, "MODE READER"},
        {"200 posting ok", "203 streaming", mtStream, 0, 0, "MODE STREAM"},
        {"200 posting ok", "500 what", mtStream, 0, 1, "MODE STREAM"},
        {"200 posting ok", "", mtIHAVE, 0, 99, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting.toStdString() + " / " + c.modeCommand.toStdString());
        TOxNntpTestPeer peer([c](TOxNntpPeerSession& session) {
            session.SendLine(c.greeting);
            // The beginning "MODE" covers both MODE READER and MODE STREAM, so one entry serves
            // the whole table.
            session.Serve({{"MODE", c.modeReply + "\r\n"}});
        });
        TOxNNTP client;
        // The defaults have to be checked here, before Aim overwrites the port and the row sets
        // the mode.
        EXPECT_EQ(client.Port, 119);
        EXPECT_EQ(client.Mode, mtReader);
        EXPECT_TRUE(client.FourDigitYears);
        Aim(client, peer);
        client.Mode = c.mode;
        // A value no mode reply in the table produces. In the mtIHAVE row it must survive Connect,
        // which shows that without a mode command ModeResult is left alone.
        client.ModeResult = 99;
        client.Connect(5000);
        EXPECT_TRUE(client.Connected());
        EXPECT_EQ(client.Permission, c.permission);
        EXPECT_EQ(client.ModeResult, c.modeResult);
        client.Disconnect();
        EXPECT_FALSE(client.Connected());
        ASSERT_TRUE(peer.Finish());
        QStringList expected;
        if (!c.modeCommand.isEmpty())
            expected << c.modeCommand;
        // Disconnect says goodbye with exactly this spelling; the log is compared case by case,
        // letter for letter.
        expected << QStringLiteral("Quit");
        EXPECT_EQ(peer.Received(), expected);
    }
}

// A 502 greeting, unlike the 400 one above, ends the attempt: Connect raises and leaves the client
// disconnected.
TEST(OxNNTP, GreetingRefusedRaisesAndDisconnects)
{
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) {
        session.SendLine("502 go away");
        session.Serve({});
    });
    TOxNNTP client;
    Aim(client, peer);
    try {
        client.Connect(5000);
        // FAIL returns from the test body, so a connect that wrongly succeeds does not reach the
        // checks below.
        FAIL() << "connected";
    } catch (const EIdNNTPConnectionRefused& error) {
        EXPECT_EQ(error.ErrorCode(), 502);
        // A fixed text, not the server's "go away"; refusals of later commands carry the server's
        // own words instead.
        EXPECT_EQ(error.Message(), QStringLiteral("Connection explicitly refused by NNTP server."));
    }
    EXPECT_FALSE(client.Connected());
}

TEST(OxNNTP, NoServerListeningRaisesSocketError)
{
    // The peer serves only to supply a port number. Leaving the inner block destroys it before the
    // client connects, so nothing should be listening there any more.
    quint16 port = 0;
    {
        TOxNntpTestPeer peer([](TOxNntpPeerSession&) {}, 0);
        port = peer.Port();
    }
    TOxNNTP client;
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = port;
    EXPECT_THROW(client.Connect(3000), EIdSocketError);
    EXPECT_FALSE(client.Connected());
}

// A 480 reply to MODE READER makes Connect log on with the stored name and password and then send
// MODE READER again. The logon must happen once: the script turns to a table that answers further
// AUTHINFO commands with 502.
TEST(OxNNTP, ModeReaderAskingForAuthenticationLogsOnAndRepeats)
{
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) {
        session.SendLine("200 ready");
        // Reading line by line pins the order of the exchange, which a table of replies would not
        // do.
        EXPECT_EQ(session.ReadLine(), "MODE READER");
        session.SendLine("480 authentication required");
        EXPECT_EQ(session.ReadLine(), "AUTHINFO USER joe");
        session.SendLine("381 more");
        EXPECT_EQ(session.ReadLine(), "AUTHINFO PASS s3cret");
        session.SendLine("281 welcome");
        // A logon twice on one connection is refused.
        session.Serve({{"MODE READER", "200 reader\r\n"}, {"Group misc.test", "211 3 1 3 misc.test\r\n"},
            {"AUTHINFO", "502 already authenticated\r\n"}});
    });
    TOxNNTP client;
    Aim(client, peer);
    client.Username = QStringLiteral("joe");
    client.Password = QStringLiteral("s3cret");
    client.Connect(5000);
    // The 4 stems from the repeated MODE READER; the first one got 480, which is no mode result.
    EXPECT_EQ(client.ModeResult, 4);
    client.SelectGroup(QStringLiteral("misc.test"));
    // The numbers after 211 are count, low and high, so "211 3 1 3" gives a high of 3.
    EXPECT_EQ(client.MsgHigh, 3);
    client.Disconnect();
    ASSERT_TRUE(peer.Finish());
    EXPECT_EQ(peer.Received(),
        QStringList({"MODE READER", "AUTHINFO USER joe", "AUTHINFO PASS s3cret", "MODE READER", "Group misc.test",
            "Quit"}));
}

// With a user name set before Connect, the client logs on right after MODE READER without waiting
// for a 480. The 381 reply is what asks for the password.
TEST(OxNNTP, UserNameLogsOnAfterModeReader)
{
    TOxNntpTestPeer peer(Serving({{"AUTHINFO USER", "381 more\r\n"}, {"AUTHINFO PASS", "281 ok\r\n"}}));
    TOxNNTP client;
    Aim(client, peer);
    client.Username = QStringLiteral("ann");
    client.Password = QStringLiteral("pw");
    client.Connect(5000);
    client.Disconnect();
    ASSERT_TRUE(peer.Finish());
    EXPECT_EQ(peer.Received(), QStringList({"MODE READER", "AUTHINFO USER ann", "AUTHINFO PASS pw", "Quit"}));
}

// A logon provoked by a command can fail at either step. The error must carry the code of the
// failing step, and neither the logon nor the command may be sent again.
TEST(OxNNTP, RefusedLogonSurfacesThatStepsCodeAndIsNotRetried)
{
    struct Case {
        QByteArray userReply;
        QByteArray passReply;
        int code;
        QStringList received;
    };
    // 481 to the name ends it before any password is sent; 381 then 481 fails at the password; 480
    // to the name itself must not start another logon, which could go round without end.
    const QList<Case> cases = {
        {"481 who are you", "281 ok", 481, {"Group a.b", "AUTHINFO USER joe"}},
        {"381 more", "481 wrong password", 481, {"Group a.b", "AUTHINFO USER joe", "AUTHINFO PASS pw"}},
        {"480 again", "281 ok", 480, {"Group a.b", "AUTHINFO USER joe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userReply.toStdString() + " / " + c.passReply.toStdString());
        TOxNntpTestPeer peer([c](TOxNntpPeerSession& session) {
            session.SendLine("200 ready");
            EXPECT_EQ(session.ReadLine(), "MODE READER");
            session.SendLine("200 reader");
            // The empty beginning matches whatever the entries before it did not, so it has to
            // stay last. It answers Group with 480.
            session.Serve({{"AUTHINFO USER", c.userReply + "\r\n"}, {"AUTHINFO PASS", c.passReply + "\r\n"},
                {"", "480 authentication required\r\n"}});
        });
        TOxNNTP client;
        Aim(client, peer);
        client.Connect(5000);
        // Set after Connect on purpose: set earlier, the name would trigger a logon during Connect
        // and the 480 to Group would not be what starts it.
        client.Username = QStringLiteral("joe");
        client.Password = QStringLiteral("pw");
        try {
            client.SelectGroup(QStringLiteral("a.b"));
            FAIL() << "selected";
        } catch (const EIdReplyRFCError& error) {
            // In the third row Group and the logon both got 480, so the code alone proves little
            // there; the command log below tells the cases apart.
            EXPECT_EQ(error.ErrorCode(), c.code);
        }
        client.Disconnect();
        ASSERT_TRUE(peer.Finish());
        EXPECT_EQ(peer.Received(), QStringList({"MODE READER"}) + c.received + QStringList({"Quit"}));
    }
}

TEST(OxNNTP, RefusedReplyCarriesCodeAndServerText)
{
    TOxNntpTestPeer peer(Serving({{"Group", "411 no such group\r\n"}}));
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    try {
        client.SelectGroup(QStringLiteral("no.where"));
        FAIL() << "selected";
    } catch (const EIdReplyRFCError& error) {
        EXPECT_EQ(error.ErrorCode(), 411);
        // The text is what follows the code and its blank, without the line end.
        EXPECT_EQ(error.Message(), QStringLiteral("no such group"));
    }
    // The connection serves on after a refusal.
    EXPECT_TRUE(client.Connected());
    EXPECT_THROW(client.SelectGroup(QStringLiteral("still.none")), EIdReplyRFCError);
}

// The group reply is read leniently: a field that is missing or not a number gives 0 and does not
// disturb the others, and a run of blanks separates like a single one. So "211 abc 5 9" still
// yields low 5 and high 9, and "211 7" yields count 7 with low and high 0.
TEST(OxNNTP, GroupReplyFieldsThatAreNotNumbersGiveZero)
{
    struct Case {
        QByteArray reply;
        qint32 count, low, high;
    };
    const QList<Case> cases = {
        {"211 abc 5 9 misc.test", 0, 5, 9},
        {"211 1200 3 1499 misc.test", 1200, 3, 1499},
        {"211 7", 7, 0, 0},
        {"211  12   4  15  spaced", 12, 4, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        TOxNntpTestPeer peer(Serving({{"Group", c.reply + "\r\n"}}));
        TOxNNTP client;
        Aim(client, peer);
        client.Connect(5000);
        client.SelectGroup(QStringLiteral("misc.test"));
        EXPECT_EQ(client.MsgCount, c.count);
        EXPECT_EQ(client.MsgLow, c.low);
        EXPECT_EQ(client.MsgHigh, c.high);
    }
}

TEST(OxNNTP, OverviewUndoublesDotsAndEndsAtTheDotLineAcrossPackets)
{
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) {
        session.SendLine("200 ready");
        EXPECT_EQ(session.ReadLine(), "MODE READER");
        session.SendLine("200 reader");
        EXPECT_EQ(session.ReadLine(), "XOVER 1200-1499");
        // One reply in pieces that cut lines, and the line end, in two.
        session.Send("224 overview follows\r\n1200\tFirst\tann@x\tMon, 1 Jan 2007 10:00:00 +0000\t<a@x>\t\t10");
        // The pauses make it likely that the pieces arrive in separate reads. The cuts fall inside
        // the number 100, between CR and LF, and between the closing dot and its line end.
        QThread::msleep(50);
        session.Send("0\t5\r");
        QThread::msleep(50);
        session.Send("\n..x\r\n.");
        QThread::msleep(50);
        session.Send("\r\nafter the end\r\n");
        // Group has a good answer here, so the error at the end of the test can only come from the
        // stray line, which was sent ahead of it.
        session.Serve({{"Group", "211 1 1 1 g\r\n"}});
    });
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    QStringList lines;
    // The handler gets back the location and range given to ReadOverview, and goOn arrives true; a
    // handler that leaves it alone keeps the lines coming.
    client.OnXOVERLine = [&](const QString& line, const QString& location, qint64 low, qint64 high, bool& goOn) {
        lines << line;
        EXPECT_EQ(location, QStringLiteral("here"));
        EXPECT_EQ(low, 1200);
        EXPECT_EQ(high, 1499);
        EXPECT_TRUE(goOn);
    };
    // The result counts the lines handed out: neither the 224 line nor the closing dot is among
    // them.
    EXPECT_EQ(client.ReadOverview(1200, 1499, QStringLiteral("here")), 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("1200\tFirst\tann@x\tMon, 1 Jan 2007 10:00:00 +0000\t<a@x>\t\t100\t5"));
    // "..x" arrives with its first dot doubled by the sender; one dot is taken off.
    EXPECT_EQ(lines[1], QStringLiteral(".x"));
    // What followed the end is the answer to nothing; the next command reads
    // it as a reply without a code.
    EXPECT_THROW(client.SelectGroup(QStringLiteral("g")), EIdSocketError);
}

// Stopping midway leaves unread lines of the reply on the connection, which the next command would
// take for its answer. The client therefore gives the connection up, and a later command raises
// instead of reconnecting.
TEST(OxNNTP, HandlerThatStopsDropsTheConnection)
{
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) {
        session.SendLine("200 ready");
        session.ReadLine();
        session.SendLine("200 reader");
        session.ReadLine();
        session.Send("224 follows\r\n1\ta\r\n2\tb\r\n3\tc\r\n");
        // Waits instead of returning, so that the disconnect seen by the test is the client's own
        // doing.
        session.ReadLine(2000);
    });
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    int calls = 0;
    client.OnXOVERLine = [&](const QString&, const QString&, qint64, qint64, bool& goOn) {
        ++calls;
        goOn = false;
    };
    // The line at which the handler stopped still counts.
    EXPECT_EQ(client.ReadOverview(1, 3, QString()), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(client.Connected());
    EXPECT_THROW(client.SelectGroup(QStringLiteral("g")), EIdSocketError);
}

TEST(OxNNTP, ConnectionDroppedMidOverviewRaises)
{
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) {
        session.SendLine("200 ready");
        session.ReadLine();
        session.SendLine("200 reader");
        session.ReadLine();
        // The second line is cut off without a line end. It must not reach the handler, as nothing
        // tells whether it is complete; only "1\ta" does.
        session.Send("224 follows\r\n1\ta\r\n2\tb");
        session.Close();
    });
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    QStringList lines;
    client.OnXOVERLine = [&](const QString& line, const QString&, qint64, qint64, bool&) { lines << line; };
    EXPECT_THROW(client.ReadOverview(1, 2, QString()), EIdSocketError);
    EXPECT_EQ(lines, QStringList({"1\ta"}));
}

TEST(OxNNTP, SilentPeerTimesOut)
{
    // The greeting comes; then the peer never answers.
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) {
        session.SendLine("200 ready");
        session.ReadLine();
        session.SendLine("200 reader");
        session.ReadLine();
        // Stays silent for longer than the client's 300 ms, so the client's patience runs out
        // first.
        session.ReadLine(3000);
    });
    TOxNNTP client;
    Aim(client, peer, 300);
    client.Connect(5000);
    EXPECT_EQ(OxMessageOf<EIdConnectionTimedOut>([&] { client.SelectGroup(QStringLiteral("slow.group")); }),
        QStringLiteral("The connection timed out!"));
}

// While Connect waits for the greeting, its own 300 ms limit applies in place of the 60000 ms read
// time-out. The caller's value must be put back even though Connect fails.
TEST(OxNNTP, SilentGreetingTimesOutWithinTheConnectTimeOut)
{
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) { session.ReadLine(3000); });
    TOxNNTP client;
    Aim(client, peer, 60000);
    EXPECT_THROW(client.Connect(300), EIdConnectionTimedOut);
    EXPECT_FALSE(client.Connected());
    // The read time-out is the caller's again.
    EXPECT_EQ(client.ReadTimeout, 60000);
}

// A line break inside an argument would end the command early and make the rest a second command:
// "g\r\nPOST" would send POST. Such arguments raise before anything is written, so the connection
// stays in step and can be used afterwards.
TEST(OxNNTP, ArgumentsWithLineBreaksAreRefusedBeforeSending)
{
    TOxNntpTestPeer peer(Serving({{"Group", "211 1 1 1 g\r\n"}, {"ARTICLE", "430 no\r\n"}}));
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    TOxPost* post = nullptr;
    EXPECT_THROW(client.SelectGroup(QStringLiteral("g\r\nPOST")), EOxCvException);
    EXPECT_THROW(client.FetchArticle(post, QStringLiteral("a@b>\nQUIT"), 0), EOxCvException);
    // A zero character is refused like a line break.
    EXPECT_THROW(client.SelectGroup(QStringLiteral("g") + QChar(0)), EOxCvException);
    client.Username = QStringLiteral("joe\r\nGroup x");
    // The check holds for a raw SendCommand too, not just for the methods that build a command
    // from an argument.
    EXPECT_THROW(client.SendCommand(QStringLiteral("AUTHINFO USER ") + client.Username), EOxCvException);
    // A proper id still goes through and is put in angle brackets. The 430 reply means there is no
    // such article and gives false, not an exception.
    EXPECT_FALSE(client.FetchArticle(post, QStringLiteral("a@b"), 0));
    client.Disconnect();
    ASSERT_TRUE(peer.Finish());
    EXPECT_EQ(peer.Received(), QStringList({"MODE READER", "ARTICLE <a@b>", "Quit"}));
}

TEST(OxNNTP, OverlongLineBreaksTheConnection)
{
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) {
        session.SendLine("200 ready");
        session.ReadLine();
        session.SendLine("200 reader");
        session.ReadLine();
        session.Send("224 follows\r\n");
        // Ten bytes over the limit and no line end, so the client has to give up on the length
        // rather than go on collecting.
        session.Send(QByteArray(TOxNNTP::MaxLineLength + 10, 'x'));
        session.ReadLine(3000);
    });
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    EXPECT_THROW(client.ReadOverview(1, 2, QString()), EIdSocketError);
    EXPECT_FALSE(client.Connected());
}

TEST(OxNNTP, FetchArticleHandsLinesInOrderAndLetsTheHandlerSwapThePosting)
{
    TOxNntpTestPeer peer([](TOxNntpPeerSession& session) {
        session.SendLine("200 ready");
        session.ReadLine();
        session.SendLine("200 reader");
        EXPECT_EQ(session.ReadLine(), "ARTICLE <a/1@x>");
        // Only a lone dot ends the article. Of the doubled ones, "..." becomes ".." and ".."
        // becomes ".", which is text and must not stop the reading.
        session.Send("220 0 <a/1@x>\r\nSubject: s\r\n\r\nbody\r\n...\r\n..\r\n");
        QThread::msleep(50);
        session.Send("last\r\n.\r\n");
        session.Serve({{"ARTICLE", "430 no such article\r\n"}});
    });
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    // Made-up addresses that merely serve to tell two postings apart; they must not be
    // dereferenced.
    TOxPost* first = reinterpret_cast<TOxPost*>(0x10);
    TOxPost* second = reinterpret_cast<TOxPost*>(0x20);
    TOxPost* post = first;
    QStringList lines;
    QList<TOxPost*> seen;
    // The posting comes by reference, so a handler can redirect the remaining lines. The index
    // starts at 1, and the count is the 7 passed to FetchArticle, handed on as it is although the
    // article has six lines.
    client.OnArticleLine = [&](TOxPost*& posting, const QString& line, int index, int count) {
        EXPECT_EQ(index, lines.size() + 1);
        EXPECT_EQ(count, 7);
        lines << line;
        seen << posting;
        // The empty line between header and body triggers the swap. It was itself still handed out
        // with the first posting, hence two entries of first and four of second below.
        if (line.isEmpty())
            posting = second;
    };
    EXPECT_TRUE(client.FetchArticle(post, QStringLiteral("a/1@x"), 7));
    EXPECT_EQ(lines, QStringList({"Subject: s", "", "body", "..", ".", "last"}));
    EXPECT_EQ(seen, QList<TOxPost*>({first, first, second, second, second, second}));
    // The swap reaches the caller's own variable as well.
    EXPECT_EQ(post, second);
    lines.clear();
    EXPECT_FALSE(client.FetchArticle(post, QStringLiteral("gone@x"), 7));
    EXPECT_TRUE(lines.isEmpty());
}

// A stored file is plain text without the wire's dot rules: a lone dot does not end it and "..two"
// keeps both dots. The count is the file's real number of lines, here 6. A missing file hands out
// nothing and raises nothing.
TEST(OxNNTP, StoredArticleIsHandedOutWholeIncludingADotLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("article.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Subject: s\r\n\r\nabove\r\n.\r\n..two\r\nbelow\r\n");
    // Closing writes out the buffered text before the client opens the file by its path.
    file.close();
    TOxNNTP client;
    QStringList lines;
    client.OnArticleLine = [&](TOxPost*&, const QString& line, int index, int count) {
        EXPECT_EQ(index, lines.size() + 1);
        EXPECT_EQ(count, 6);
        lines << line;
    };
    TOxPost* post = nullptr;
    client.ReadArticleFile(post, path);
    EXPECT_EQ(lines, QStringList({"Subject: s", "", "above", ".", "..two", "below"}));
    lines.clear();
    client.ReadArticleFile(post, dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_TRUE(lines.isEmpty());
}

TEST(OxNNTP, PostArticleStuffsDotsAndSendsEveryLineEndAsCrLf)
{
    struct Case {
        const char* name;
        QByteArray article;
        // The lines as they cross the wire, with leading dots still doubled and without the
        // closing dot line.
        QList<QByteArray> arrives;
    };
    // A dot line at the very end of the article counts as its terminator and is not sent as text;
    // one further up is text and gets doubled. Without a final dot the client supplies the
    // terminator, and a lone CR or LF counts as a line end.
    const QList<Case> cases = {
        {"dot lines", "Subject: s\r\n\r\n.hidden\r\nplain\r\n..two\r\n.\r\n",
            {"Subject: s", "", "..hidden", "plain", "...two"}},
        // Without the CR LF a bare-LF "." line would end the article and
        // "QUIT" would run as a command.
        {"bare line feeds", "Subject: s\n\nfirst\n.\nQUIT\n.\n", {"Subject: s", "", "first", "..", "QUIT"}},
        {"no final dot", "Subject: s\r\n\r\nbody", {"Subject: s", "", "body"}},
        {"bare carriage returns", "Subject: s\r\rA\r.\r", {"Subject: s", "", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> arrived;
        QByteArray raw;
        TOxNntpTestPeer peer([&arrived](TOxNntpPeerSession& session) {
            session.SendLine("200 ready");
            session.ReadLine();
            session.SendLine("200 reader");
            EXPECT_EQ(session.ReadLine(), "POST");
            session.SendLine("340 send it");
            // Filled by reference from the script, so the test may read it only after Finish.
            arrived = session.ReadBlock();
            session.SendLine("240 thanks");
            session.Serve({});
        });
        TOxNNTP client;
        Aim(client, peer);
        client.Connect(5000);
        QBuffer buffer;
        buffer.setData(c.article);
        buffer.open(QIODevice::ReadOnly);
        client.PostArticle(buffer);
        client.Disconnect();
        ASSERT_TRUE(peer.Finish());
        EXPECT_EQ(arrived, c.arrives);
        // Had part of the article been taken for commands, the log would not close with the
        // client's own Quit.
        EXPECT_EQ(peer.Received().last(), QStringLiteral("Quit"));
    }
}

// Posting can be refused twice: at the POST command, before the article is sent, or after the
// whole article has arrived. Either way the exception carries the code of that reply.
TEST(OxNNTP, PostArticleRefusedRaisesTheServersCode)
{
    struct Case {
        QByteArray postReply;
        QByteArray finalReply;
        int code;
    };
    for (const Case& c : QList<Case>{{"440 posting not allowed", "", 440}, {"340 go", "441 bad header", 441}}) {
        SCOPED_TRACE(c.postReply.toStdString());
        TOxNntpTestPeer peer([c](TOxNntpPeerSession& session) {
            session.SendLine("200 ready");
            session.ReadLine();
            session.SendLine("200 reader");
            session.ReadLine();
            session.SendLine(c.postReply);
            // After a 440 no article follows, so the script must not wait for one.
            if (!c.finalReply.isEmpty()) {
                session.ReadBlock();
                session.SendLine(c.finalReply);
            }
            session.Serve({});
        });
        TOxNNTP client;
        Aim(client, peer);
        client.Connect(5000);
        QBuffer buffer;
        buffer.setData("Subject: s\r\n\r\nx\r\n.\r\n");
        buffer.open(QIODevice::ReadOnly);
        try {
            client.PostArticle(buffer);
            FAIL() << "posted";
        } catch (const EIdReplyRFCError& error) {
            EXPECT_EQ(error.ErrorCode(), c.code);
        }
    }
}

// The 215 line and the closing dot stay out of the list, and a group name with a doubled leading
// dot loses one of them.
TEST(OxNNTP, ListGroupsReadsToTheDotLine)
{
    TOxNntpTestPeer peer(Serving({{"LIST", "215 list follows\r\nmisc.test 9 1 y\r\n..dot.group 2 1 n\r\n.\r\n"}}));
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    QStringList list;
    client.ListGroups(list);
    EXPECT_EQ(list, QStringList({"misc.test 9 1 y", ".dot.group 2 1 n"}));
}

TEST(OxNNTP, NewGroupsDateForms)
{
    const TOxDateTime when = TOxDateTime::FromDate(QDate(2007, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(TOxNNTP::NewGroupsDateText(when, true), QStringLiteral("20070102 030405"));
    EXPECT_EQ(TOxNNTP::NewGroupsDateText(when, false), QStringLiteral("070102 030405"));
    // The zero date of a first visit: servers refuse years before 1970.
    EXPECT_EQ(TOxNNTP::NewGroupsDateText(TOxDateTime(), true), QStringLiteral("19700101 000000"));
    EXPECT_EQ(TOxNNTP::NewGroupsDateText(TOxDateTime(), false), QStringLiteral("700101 000000"));

    TOxNntpTestPeer peer(Serving({{"NEWGROUPS", "231 new groups\r\nalt.new 1 1 y\r\n.\r\n"}}));
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    QStringList list;
    // The first argument adds GMT, and a group prefix that is not empty follows in angle brackets.
    // The call after it has neither, so its command ends with the time.
    client.ListNewGroups(true, QStringLiteral("comp"), list, when);
    EXPECT_EQ(list, QStringList({"alt.new 1 1 y"}));
    client.ListNewGroups(false, QString(), list, TOxDateTime());
    client.Disconnect();
    ASSERT_TRUE(peer.Finish());
    EXPECT_EQ(peer.Received(),
        QStringList({"MODE READER", "NEWGROUPS 20070102 030405 GMT <comp>", "NEWGROUPS 19700101 000000", "Quit"}));
}

// A 501 to a four-digit year makes the client repeat the request with two digits and clear
// FourDigitYears, so that later requests start with the short form at once.
TEST(OxNNTP, NewGroupsRefusedWithFourDigitsFallsBackToTwoForGood)
{
    // The first digit of the date tells the forms apart: 20070102 begins with 2, 070102 with 0 and
    // 990506 with 9.
    TOxNntpTestPeer peer(Serving({{"NEWGROUPS 2", "501 bad date\r\n"}, {"NEWGROUPS 0", "231 ok\r\na.b 1 1 y\r\n.\r\n"},
        {"NEWGROUPS 9", "231 ok\r\n.\r\n"}}));
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    QStringList list;
    client.ListNewGroups(false, QString(), list, TOxDateTime::FromDate(QDate(2007, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(list, QStringList({"a.b 1 1 y"}));
    EXPECT_FALSE(client.FourDigitYears);
    // A four-digit attempt would show in the log as 19990506; the expected list has just the short
    // form.
    client.ListNewGroups(true, QString(), list, TOxDateTime::FromDate(QDate(1999, 5, 6)));
    client.Disconnect();
    ASSERT_TRUE(peer.Finish());
    EXPECT_EQ(peer.Received(),
        QStringList({"MODE READER", "NEWGROUPS 20070102 030405", "NEWGROUPS 070102 030405", "NEWGROUPS 990506 000000 GMT",
            "Quit"}));
}

TEST(OxNNTP, NewGroupsOtherRefusalsPassOn)
{
    TOxNntpTestPeer peer(Serving({{"NEWGROUPS", "502 not for you\r\n"}}));
    TOxNNTP client;
    Aim(client, peer);
    client.Connect(5000);
    QStringList list;
    try {
        client.ListNewGroups(false, QString(), list, TOxDateTime());
        FAIL() << "listed";
    } catch (const EIdReplyRFCError& error) {
        EXPECT_EQ(error.ErrorCode(), 502);
    }
    // The fallback belongs to 501. A 502 raises after the first attempt and leaves the year form
    // as it was.
    EXPECT_TRUE(client.FourDigitYears);
}

TEST(OxNNTP, ParseOverviewLine)
{
    // Parsed dates come out in local time, so the zone is fixed for the test: 05:04:05 +0200 is
    // then 03:04:05, as expected below.
    TOxScopedTimeZone zone("UTC");
    struct Case {
        const char* name;
        QString line;
        TOxOverviewFields expected;
    };
    const TOxDateTime date = TOxDateTime::FromDate(QDate(2007, 1, 2), QTime(3, 4, 5));
    // Fields are split at tabs, in the order of the expected values. Whatever follows the line
    // count stays one text, tabs included. Missing fields stay empty or zero, and numbers that
    // cannot be read give 0. Tab, backspace, tab counts as a single tab: after "f" that leaves one
    // empty field, the date, so the date text lands in MessageId and "<m>" in References. The
    // backspace after "s" has no tab before it and stays.
    const QList<Case> cases = {
        {"full", "12\tHello\tann@x (Ann)\tTue, 2 Jan 2007 05:04:05 +0200\t<m@x>\t<r@x>\t1234\t20\tXref: h g:12",
            {12, "Hello", "ann@x (Ann)", date, "<m@x>", "<r@x>", 1234, 20, "Xref: h g:12"}},
        {"extra fields stay one text", "1\ts\tf\tTue, 2 Jan 2007 03:04:05 -0000 (UTC)\t<m>\t\t5\t6\ta\tb",
            {1, "s", "f", date, "<m>", "", 5, 6, "a\tb"}},
        {"tab backspace tab", "7\ts\b\tf\t\b\t\tTue, 2 Jan 2007 03:04:05 GMT\t<m>\t\t 8 \t9",
            {7, "s\b", "f", TOxDateTime(), "Tue, 2 Jan 2007 03:04:05 GMT", "<m>", 0, 8, "9"}},
        {"short", "3\tonly subject", {3, "only subject", "", TOxDateTime(), "", "", 0, 0, ""}},
        {"not numbers", "x\ts\tf\t\t<m>\t\tmany\t-", {0, "s", "f", TOxDateTime(), "<m>", "", 0, 0, ""}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TOxOverviewFields fields = TOxNNTP::ParseOverviewLine(c.line);
        // Compared field by field, so a failure names the field that differs.
        EXPECT_EQ(fields.ArticleNo, c.expected.ArticleNo);
        EXPECT_EQ(fields.Subject, c.expected.Subject);
        EXPECT_EQ(fields.From, c.expected.From);
        EXPECT_EQ(fields.Date, c.expected.Date);
        EXPECT_EQ(fields.MessageId, c.expected.MessageId);
        EXPECT_EQ(fields.References, c.expected.References);
        EXPECT_EQ(fields.ByteCount, c.expected.ByteCount);
        EXPECT_EQ(fields.LineCount, c.expected.LineCount);
        EXPECT_EQ(fields.Extra, c.expected.Extra);
    }
}
