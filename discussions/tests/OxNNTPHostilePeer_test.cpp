/*
 * Runs the news reader against a scripted local peer whose replies are endless, slow, out of range
 * or oversized, and checks what the reader keeps. Each test hands a JSON table to the fixture,
 * which starts the peer, aims the reader at its port and gives it temporary folders. Limits on the
 * reader's connection are set after that and before the call under test. The outcome is read from
 * the return value, LastError, the received marks and the files in the store, while the peer's
 * command log shows whether anything was asked twice.
 */
#include "OxDiscussionsLib.h"
#include "OxTestSupport.h"
#include "support/OxNntpPythonPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The order of the members matters: the peer is built before the constructor body asks for its
// port, and the reader, declared last, is destroyed before the peer and the folder it uses.
struct THostileFixture {
    QTemporaryDir Folder;
    TOxNntpPythonPeer Peer;
    TOxNNTPNewsReader Reader;

    explicit THostileFixture(const QJsonObject& table)
        : Peer(table)
    {
        Reader.SetHost(QStringLiteral("127.0.0.1"));
        Reader.SetPort(Peer.Port());
        Reader.SetActiveGroup(QStringLiteral("misc.test"));
        Reader.SetReadTimeout(5000);
        Reader.ConnectTimeout = 5000;
        Reader.SetBodyStorageLocation(Folder.filePath(QStringLiteral("bodies")));
        Reader.RenderingStyle.SetTempDir(Folder.filePath(QStringLiteral("pictures")));
        QDir().mkpath(Folder.filePath(QStringLiteral("bodies")));
    }

    // Filters the peer's command log by prefix and keeps its order, so that a test can check both
    // the number of requests and their ranges.
    QStringList Xovers()
    {
        QStringList found;
        for (const QString& command : Peer.Commands())
            if (command.startsWith(QStringLiteral("XOVER")))
                found << command;
        return found;
    }
};

QJsonObject OverviewArticle(int number)
{
    return QJsonObject { { "number", number }, { "text", QStringLiteral("Subject: x\n\nx\n") } };
}

} // namespace

// Replies that never end are cut at the command's bound (or the time a whole
// reply may take) and what arrived whole is kept; nothing is asked again.
TEST(OxNNTPHostilePeer, RepliesThatNeverEndAreCutAndKeepWhatCame)
{
    struct TCase {
        const char* Name;
        QJsonObject Table;
        bool Headers; // else the group list
        // With 600000 ms the time limit is out of reach and the line bound must end the reply; the
        // drip's 1500 ms turns this round.
        int ReplyTimeoutMs;
        // -1 means that the number depends on timing, so a lower limit is checked instead.
        int Kept;
        const char* Message;
    };
    QJsonArray drip;
    // Six lines at 0.4 s apart need about two seconds or more, past the 1500 ms allowed for the
    // reply, while each pause stays far below the read timeout of 5000 ms.
    for (int n = 995; n <= 1000; ++n)
        drip << QStringLiteral("%1\tDrip %1\ta@b\t\t<d%1@peer.test>\t\t10\t1").arg(n);
    // The overview is cut at the 300 lines its range can hold (701-1000 with the default batch),
    // not at MaxListLines, which is 5000 in all cases. The 1500 ms limit appears in the message as
    // whole seconds, hence 1.
    const QList<TCase> cases = {
        { "endless list", { { "endless_list", true } }, false, 600000, 5000, "passed 5000 lines" },
        { "endless overview", { { "endless_overview", true }, { "group_reply", "1000 1 1000 misc.test" } }, true,
            600000, 300, "passed 300 lines" },
        // One line every 0.4 s: each read is quick, the reply never done in time.
        { "slow drip",
            { { "overview_drip", 0.4 }, { "overview_reply", drip }, { "group_reply", "6 995 1000 misc.test" } }, true,
            1500, -1, "did not finish its reply within 1 seconds" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THostileFixture fixture(c.Table);
        // Port 0 means that the peer did not start; its own error text tells more than the
        // failures that would follow.
        ASSERT_NE(fixture.Peer.Port(), 0) << fixture.Peer.ErrorText().toStdString();
        fixture.Reader.Connection().MaxListLines = 5000;
        fixture.Reader.Connection().ReplyTimeout = c.ReplyTimeoutMs;
        QElapsedTimer clock;
        clock.start();
        int kept = 0;
        if (c.Headers) {
            int missing = -1;
            kept = fixture.Reader.GetNewHeaders(missing);
            EXPECT_EQ(int(fixture.Reader.Posts().size()), kept);
            EXPECT_EQ(fixture.Xovers().size(), 1) << "asked again";
            // The mark must stand on the last header kept, because the next download starts right
            // after it.
            if (kept > 0)
                EXPECT_EQ(fixture.Reader.HighestReceived, fixture.Reader.Posts().back()->ArticleNo);
        } else {
            TOxNewsgroups groups;
            fixture.Reader.GetNewsgroups(groups);
            kept = groups.Count();
            // The index counts from zero, so 4999 is the last of the 5000 groups kept, and the
            // peer's numbering agrees with it.
            EXPECT_EQ(groups.Items(4999).Name, QStringLiteral("endless.group4999"));
        }
        // 4 stands for a reply cut at a bound or by its time limit; a cancel gives 3 instead.
        EXPECT_EQ(fixture.Reader.LastError, 4);
        EXPECT_TRUE(fixture.Reader.LastErrorText.contains(QLatin1String(c.Message)))
            << fixture.Reader.LastErrorText.toStdString();
        if (c.Kept >= 0)
            EXPECT_EQ(kept, c.Kept);
        else
            EXPECT_GE(kept, 2); // the drip's lines that came in time
        // An open connection would still carry the rest of the reply, which a later command would
        // read as its own answer.
        EXPECT_FALSE(fixture.Reader.Connected());
        // Far below the 600 s reply limit of the first two cases, so it was the line bound that
        // ended them.
        EXPECT_LT(clock.elapsed(), 30000);
    }
}

// A receiver that stops the reply (the Cancel of the progress dialog) ends
// the download at once; every header that came whole is reported, also those
// still waiting for their run to be handed over.
TEST(OxNNTPHostilePeer, CancelKeepsTheHeadersReceivedWhole)
{
    THostileFixture fixture(
        QJsonObject { { "endless_overview", true }, { "group_reply", "1000000 1 1000000 misc.test" } });
    // As large as the group, so that one XOVER asks for 1-1000000 and the progress receiver is
    // told to expect that many lines.
    fixture.Reader.BatchSize = 1000000;
    int batches = 0;
    fixture.Reader.OnHeadersBatch = [&](const std::vector<TOxPost*>&) { ++batches; };
    QList<qint32> reported;
    fixture.Reader.OnHeadersProgress
        = [&](TOxCustomNewsReader*, qint32 pos, qint32, qint32, TOxPost*, bool&) { reported << pos; };
    // Throwing from the progress receiver is the way to stop a reply; GetNewHeaders catches it and
    // reports LastError 3 instead of passing it on.
    fixture.Reader.Connection().OnReplyProgress = [](qint64 lines, qint64 expected, qint64 bytes) {
        if (lines == 0)
            return; // a command's status line
        EXPECT_EQ(expected, 1000000);
        EXPECT_GT(bytes, lines);
        if (lines >= 250)
            throw EOxNNTPCancelled();
    };
    int missing = -1;
    const int received = fixture.Reader.GetNewHeaders(missing);
    EXPECT_EQ(fixture.Reader.LastError, 3);
    // Progress need not be reported at exactly 250 lines, so more headers than that may have
    // arrived.
    EXPECT_GE(received, 250);
    EXPECT_EQ(reported.size(), received);
    EXPECT_EQ(int(fixture.Reader.Posts().size()), received);
    // A run holds up to 100 headers and the last may be shorter, so the division rounds up: 250
    // headers give (250 + 99) / 100 = 3 runs.
    EXPECT_EQ(batches, (received + 99) / 100);
    EXPECT_EQ(fixture.Reader.HighestReceived, reported.last());
    EXPECT_EQ(fixture.Xovers().size(), 1);
}

// Numbers outside the range asked are dropped: they neither become postings
// nor move the marks from which the next download starts.
TEST(OxNNTPHostilePeer, OverviewNumbersOutsideTheRangeAreDropped)
{
    QJsonArray articles;
    for (int n = 1; n <= 1000; ++n)
        articles << OverviewArticle(n);
    // With 1000 articles and a batch of 300 the range asked is 701-1000. One line lies above it,
    // one below, one is negative and one has no number, which leaves 705.
    const QJsonArray reply { QStringLiteral("2000000001\tFar\ta@b\t\t<far@x>\t\t10\t1"),
        QStringLiteral("3\tOld\ta@b\t\t<old@x>\t\t10\t1"), QStringLiteral("705\tMine\ta@b\t\t<mine@x>\t\t10\t1"),
        QStringLiteral("-4\tNegative\ta@b\t\t<neg@x>\t\t10\t1"), QStringLiteral("x\tNone\ta@b\t\t<none@x>\t\t10\t1") };
    THostileFixture fixture(QJsonObject { { "articles", articles }, { "overview_reply", reply } });
    QList<qint32> reported;
    fixture.Reader.OnHeadersProgress
        = [&](TOxCustomNewsReader*, qint32 pos, qint32, qint32, TOxPost*, bool&) { reported << pos; };
    int missing = -1;
    EXPECT_EQ(fixture.Reader.GetNewHeaders(missing), 1);
    EXPECT_EQ(reported, QList<qint32>({ 705 }));
    EXPECT_EQ(fixture.Reader.LowestReceived, 705);
    EXPECT_EQ(fixture.Reader.HighestReceived, 705);
    // 300 numbers were asked for and one came, so 299 are missing; the dropped lines do not count
    // as received.
    EXPECT_EQ(missing, 299);
    // The second download starts at 706, one past the mark, so a line for 705 would now be outside
    // the range too.
    EXPECT_EQ(fixture.Reader.GetNewHeaders(missing), 0);
    EXPECT_EQ(fixture.Xovers(), QStringList({ "XOVER 701-1000", "XOVER 706-1000" }));
}

// An article past the bound is not stored: the next look asks the server again.
TEST(OxNNTPHostilePeer, AnArticlePastItsBoundIsNotStored)
{
    THostileFixture fixture(QJsonObject {
        { "big_articles", QJsonArray { QJsonObject { { "number", 1 }, { "bytes", 3 * 1024 * 1024 } } } } });
    // The article has 3 MB against a bound of 1 MB, so the cut falls well inside it.
    fixture.Reader.Connection().MaxArticleBytes = 1024 * 1024;
    int missing = 0;
    ASSERT_EQ(fixture.Reader.GetNewHeaders(missing), 1);
    TOxPost& post = *fixture.Reader.Posts().front();
    EXPECT_FALSE(fixture.Reader.GetArticle(post));
    EXPECT_EQ(fixture.Reader.LastError, 4);
    EXPECT_TRUE(fixture.Reader.LastErrorText.contains(QLatin1String("passed 1 MB")));
    // A file left here would be taken for the article by the next GetArticle, which looks in the
    // store before it asks the server.
    EXPECT_FALSE(QFileInfo::exists(fixture.Reader.BodyFileName(post.MessageId)));
    EXPECT_FALSE(post.BodyLoaded);
}

// A large article goes into the store as it arrives and is read back from
// there; cancelled part-way it leaves nothing in the store, not even a piece.
TEST(OxNNTPHostilePeer, ALargeArticleGoesToTheStoreWholeOrNotAtAll)
{
    const qint64 size = 6 * 1024 * 1024;
    THostileFixture fixture(
        QJsonObject { { "big_articles", QJsonArray { QJsonObject { { "number", 1 }, { "bytes", size } } } } });
    int missing = 0;
    ASSERT_EQ(fixture.Reader.GetNewHeaders(missing), 1);
    TOxPost& post = *fixture.Reader.Posts().front();
    const QString stored = fixture.Reader.BodyFileName(post.MessageId);
    const QDir bodies(QFileInfo(stored).absolutePath());

    // Captured by reference, so that raising it further down disarms the same receiver for the
    // second download.
    qint64 cancelAt = 1024 * 1024;
    qint64 seen = 0;
    fixture.Reader.Connection().OnReplyProgress = [&](qint64, qint64, qint64 bytes) {
        seen = qMax(seen, bytes);
        if (bytes > cancelAt)
            throw EOxNNTPCancelled();
    };
    EXPECT_FALSE(fixture.Reader.GetArticle(post));
    EXPECT_EQ(fixture.Reader.LastError, 3);
    // Proves that the cancel struck while the article was arriving, not before its first megabyte.
    EXPECT_GT(seen, cancelAt);
    // Hidden files are listed as well, so that a temporary piece with a dot name would not go
    // unnoticed.
    EXPECT_EQ(bodies.entryList(QDir::Files | QDir::Hidden), QStringList()) << "a piece was left";

    cancelAt = std::numeric_limits<qint64>::max();
    ASSERT_TRUE(fixture.Reader.GetArticle(post)) << fixture.Reader.LastError;
    EXPECT_GT(QFileInfo(stored).size(), size);
    EXPECT_EQ(bodies.entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(stored).fileName() });
    // The text body keeps its beginning; the page holds every line.
    const TOxPostBody& body = OxPostBody(post);
    ASSERT_TRUE(body.PlainTextBody);
    EXPECT_GT(body.PlainTextBody->size(), 10000);
    // The 200 characters above the limit leave room for a small overshoot at the cut.
    EXPECT_LE(body.PlainTextBody->join(u'\n').size(), TOxNNTPNewsReader::LargeArticleKeptChars + 200);
    EXPECT_TRUE(body.PlainTextBody->last().startsWith(QLatin1String("The quick brown fox")));
    ASSERT_FALSE(body.PageFile.isEmpty());
    QFile page(body.PageFile);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_GT(page.size(), size);
    const QByteArray all = page.readAll();
    // An article line has 62 characters and a CRLF, 64 bytes in the store, so size / 64 gives the
    // number of lines. The tolerance of 8 covers the header bytes, which are in the file but not
    // in the page.
    EXPECT_NEAR(double(all.count("The quick brown fox")), double(QFileInfo(stored).size()) / 64, 8);
    // The last article line and the closing tags must both be there, or the page was cut short.
    EXPECT_TRUE(all.endsWith("The quick brown fox jumps over the lazy dog again and again Th<br/></div></body></html>"))
        << all.right(200).toStdString();
    EXPECT_TRUE(post.BodyLoaded);
}
