/*
 * Checks TOxNNTPNewsReader from the XOVER ranges it asks for to the posts, bodies, attachments and
 * pages it builds from the replies. Most tests start a scripted local peer from a JSON table, run
 * a download and compare the reader's state with the peer's command log. GetArticle takes an
 * article from the store folder when it is there and asks the server otherwise, so some tests
 * write stored files themselves or stop the peer. LowestReceived and HighestReceived carry over
 * from call to call and decide the next range, so tests that loop over cases set them anew each
 * time.
 */
#include "OxDiscussionsLib.h"
#include "OxTestSupport.h"
#include "OxUToolsDate.h"
#include "support/OxNntpPythonPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QJsonObject Article(int number, const QString& text)
{
    return QJsonObject { { "number", number }, { "text", text } };
}

// Gives the peer an overview line to send as it stands, independent of the article text, so that a
// test can send encoded, raw or shortened fields.
QJsonObject Overview(int number, const QString& overview)
{
    return QJsonObject { { "number", number }, { "text", QStringLiteral("Subject: x\n\nx\n") },
        { "overview", overview } };
}

// Returns 504 bytes: four fixed ones and a pattern shifted by kind, so that pictures of different
// kinds differ. As 13 and 256 share no factor, the 500 pattern bytes run through all byte values,
// zero and line ends included, which a faulty decoder would damage.
QByteArray PictureBytes(char kind)
{
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 500; ++i)
        bytes += char(i * 13 + kind);
    return bytes;
}

// The text of a uuencoded block as a plain article carries it.
QString UuencodedBlock(const QString& folder, const QString& name, const QByteArray& bytes)
{
    // The encoder reads its input from a file, so the bytes are written first. The file stays in
    // the folder; pass one whose contents the test does not list later.
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    TOxMimePart part;
    part.AttachedFileName = path;
    // UuencodeFile supplies the data lines alone; the begin line, the zero-length line (a
    // backquote) and the end line are added here.
    return QStringLiteral("begin 644 ") + name + QStringLiteral("\n") + part.UuencodeFile()
        + QStringLiteral("`\nend\n");
}

// The peer is declared before the reader, so it is listening when the constructor aims the reader
// at its port, and it outlives the reader on the way out.
struct TReaderFixture {
    QTemporaryDir Folder;
    TOxNntpPythonPeer Peer;
    TOxNNTPNewsReader Reader;

    explicit TReaderFixture(const QJsonObject& table)
        : Peer(table)
    {
        Aim(Reader);
    }

    // Kept apart from the constructor so that a second reader can be aimed at the same peer and
    // the same store, and so find the articles the first one saved.
    void Aim(TOxNNTPNewsReader& reader)
    {
        reader.SetHost(QStringLiteral("127.0.0.1"));
        reader.SetPort(Peer.Port());
        reader.SetActiveGroup(QStringLiteral("misc.test"));
        reader.SetReadTimeout(5000);
        reader.ConnectTimeout = 5000;
        reader.SetBodyStorageLocation(Bodies());
        reader.RenderingStyle.SetTempDir(Pictures());
        QDir().mkpath(Bodies());
    }

    QString Bodies() const { return Folder.filePath(QStringLiteral("bodies")); }
    QString Pictures() const { return Folder.filePath(QStringLiteral("pictures")); }

    // The peer's log grows over the whole life of the fixture, so tests with several cases compare
    // counts, the last entry or the entries after a remembered position.
    QStringList Xovers()
    {
        QStringList found;
        for (const QString& command : Peer.Commands())
            if (command.startsWith(QStringLiteral("XOVER")))
                found << command;
        return found;
    }
};

// A stored article past the large size that is one text part is read into
// its page a piece at a time; any other shape gets the whole parse. A Cancel
// of the progress receiver leaves neither page nor body.
TEST(OxNNTPNewsReader, ALargeStoredArticleOfOneTextPartIsReadIntoItsPage)
{
    // No peer runs in this test, so each article has to come from the bodies folder.
    QTemporaryDir folder;
    TOxNNTPNewsReader reader;
    reader.SetHost(QString());
    reader.SetBodyStorageLocation(folder.filePath(QStringLiteral("bodies")));
    reader.RenderingStyle.SetTempDir(folder.filePath(QStringLiteral("pictures")));
    reader.RenderingStyle.RenderPlainTextAs = rptHtml;
    QDir().mkpath(folder.filePath(QStringLiteral("bodies")));
    // Lines enough to pass the large size.
    const auto lines = [](const QByteArray& line) {
        QByteArray text;
        // The body alone passes the limit, so the length of the headers put before it does not
        // matter.
        while (text.size() <= TOxNNTPNewsReader::LargeArticleBytes)
            text += line + "\r\n";
        return text;
    };
    const QByteArray head = "From: Bo <bo@peer.test>\r\nSubject: Big\r\nMessage-ID: <big@peer.test>\r\n";
    struct TCase {
        const char* Name;
        QByteArray Article;
        bool Paged;
        // In the page when paged, else in the text or HTML body.
        QString Shown;
    };
    // In its case the block stands behind the repeated lines, so looking at the start of the
    // article alone would miss it.
    const QByteArray uu = UuencodedBlock(folder.path(), QStringLiteral("p.jpg"), PictureBytes('a')).toLatin1();
    // Plain text is escaped and gets a br tag for each line, while HTML goes into the page as it
    // is, with a single newline. The base64 line turns 15 bytes into 20 characters without
    // padding, so repeating it still gives valid base64.
    const TCase cases[] = {
        { "plain text", head + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + lines("Tides <&> \"ebb\""), true,
            QStringLiteral("Tides &lt;&amp;&gt; &quot;ebb&quot;<br/>") },
        { "no content type", head + "\r\n" + lines("Plain tides"), true, QStringLiteral("Plain tides<br/>") },
        { "HTML in UTF-8", head + "Content-Type: text/html; charset=utf-8\r\n\r\n" + lines("<p>K\xC3\xBCste</p>"), true,
            QStringLiteral("<p>K\u00FCste</p>\n") },
        { "multipart",
            head
                + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                  "Content-Type: text/plain\r\n\r\n"
                + lines("Part tides") + "--b--\r\n",
            false, QStringLiteral("Part tides") },
        { "base64",
            head + "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                + lines("VGlkZXMgaW4gYmFzZTY0"),
            false, QStringLiteral("Tides in base64") },
        { "uuencoded file inside", head + "\r\n" + lines("Before the file") + uu, false,
            QStringLiteral("Before the file") },
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxPost post;
        post.MessageId = QStringLiteral("big%1@peer.test").arg(++n);
        // Written under the name the reader itself would use, as if downloaded earlier, and closed
        // before GetArticle so that the buffered bytes are on disk.
        QFile stored(reader.BodyFileName(post.MessageId));
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(c.Article);
        stored.close();
        ASSERT_TRUE(reader.GetArticle(post)) << reader.LastError;
        EXPECT_TRUE(post.BodyLoaded);
        const TOxPostBody& body = OxPostBody(post);
        EXPECT_EQ(!body.PageFile.isEmpty(), c.Paged);
        if (c.Paged) {
            QFile page(body.PageFile);
            ASSERT_TRUE(page.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(page.readAll());
            EXPECT_TRUE(html.contains(c.Shown)) << html.left(300).toStdString();
            // The closing tags are checked for the plain text cases; an HTML article brings its
            // own markup.
            if (!c.Article.contains("text/html"))
                EXPECT_TRUE(html.endsWith(QLatin1String("<br/></div></body></html>"))) << html.right(100).toStdString();
            // A page can be smaller than its article, since the HTML case turns each CRLF into one
            // newline; three quarters of the limit leaves room for that.
            EXPECT_GT(page.size(), TOxNNTPNewsReader::LargeArticleBytes * 3 / 4);
            // The text kept for the index and replies stays small.
            if (body.PlainTextBody)
                EXPECT_LE(body.PlainTextBody->join(u'\n').size(), TOxNNTPNewsReader::LargeArticleKeptChars + 200);
            // The article has thousands of lines, so a count below 10 shows that they were not
            // held in memory; the headers here need no more.
            EXPECT_LT(body.RawLines.size(), 10);
        } else {
            const QString text = reader.GetBodyText(post);
            EXPECT_TRUE(text.contains(c.Shown)) << text.left(200).toStdString();
        }
        // Wrapped in a view to compare the characters; two const char pointers would compare by
        // address.
        if (QByteArrayView(c.Name) == "uuencoded file inside")
            EXPECT_EQ(body.Attachments.size(), 1);
    }

    // Cancelled while the page is written: nothing kept, asked again later.
    TOxPost post;
    // The first case of the loop, plain text, whose article is still in the store.
    post.MessageId = QStringLiteral("big1@peer.test");
    const QString page = reader.LargeArticlePage(post);
    // Without this the page from the loop would still be there, and the check that a cancel leaves
    // none would prove nothing.
    QFile::remove(page);
    // The progress receiver of the connection is also called while a stored article is read, so
    // the same exception cancels both kinds of work.
    reader.Connection().OnReplyProgress = [](qint64, qint64, qint64 bytes) {
        if (bytes > 512 * 1024)
            throw EOxNNTPCancelled();
    };
    EXPECT_FALSE(reader.GetArticle(post));
    EXPECT_EQ(reader.LastError, 3);
    EXPECT_FALSE(post.BodyLoaded);
    EXPECT_FALSE(QFileInfo::exists(page));
    EXPECT_EQ(QDir(QFileInfo(page).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList());
    reader.Connection().OnReplyProgress = nullptr;
    // The same post loads once the receiver is gone, so a cancel leaves no state behind that
    // blocks a later try.
    EXPECT_TRUE(reader.GetArticle(post));
    EXPECT_TRUE(QFileInfo::exists(page));
}

} // namespace

// The range starts at the later of HighestReceived + 1 and the start of the newest batch, and ends
// at the group's last number. Nothing is sent when that leaves no numbers.
TEST(OxNNTPNewsReader, EachDownloadAsksForTheNewestBatchOnly)
{
    struct TCase {
        qint32 Lowest;
        qint32 Highest;
        qint32 Batch;
        QString Request; // empty: nothing asked for
        int Received;
    };
    // The largest number stands for nothing received yet, so that the first header to come is
    // lower.
    const qint32 none = std::numeric_limits<qint32>::max();
    // With 1000 as the last number and a batch of 300 the batch starts at 1000 - 300 + 1 = 701.
    // After 950 the start is 951. After 948 there are 52 new numbers, one more than the batch of
    // 51, so the range starts at 950 and 949 is left out.
    const QList<TCase> cases = {
        { none, 0, 300, "XOVER 701-1000", 300 }, // first visit
        { 1, 950, 300, "XOVER 951-1000", 50 },
        { 1, 2000, 300, "", 0 }, // the server renumbered its group down
        { 1, 948, 51, "XOVER 950-1000", 51 }, // one more than a batch is cut
        { 1, 1000, 300, "", 0 },
    };
    TReaderFixture fixture(QJsonObject { { "generate", 1000 } });
    ASSERT_NE(fixture.Peer.Port(), 0) << fixture.Peer.ErrorText().toStdString();
    // Counts the requests expected so far, because the peer's log is not cleared between cases.
    int requests = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Request.toStdString());
        fixture.Reader.LowestReceived = c.Lowest;
        fixture.Reader.HighestReceived = c.Highest;
        fixture.Reader.BatchSize = c.Batch;
        int missing = -1;
        EXPECT_EQ(fixture.Reader.GetNewHeaders(missing), c.Received);
        // Numbers left out by the batch limit, such as 949 in the fourth case, do not count as
        // missing; gaps inside the range asked do.
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(fixture.Reader.LastError, 0);
        // GetNewHeaders starts its list afresh: 300 posts after the first case, 50 after the
        // second, not 350.
        EXPECT_EQ(int(fixture.Reader.Posts().size()), c.Received);
        EXPECT_FALSE(fixture.Reader.Connected());
        const QStringList xovers = fixture.Xovers();
        if (!c.Request.isEmpty()) {
            ++requests;
            ASSERT_EQ(xovers.size(), requests);
            EXPECT_EQ(xovers.last(), c.Request);
            EXPECT_EQ(fixture.Reader.HighestReceived, 1000);
            EXPECT_EQ(fixture.Reader.Posts().back()->ArticleNo, 1000);
        }
        EXPECT_EQ(xovers.size(), requests);
    }
}

TEST(OxNNTPNewsReader, OverviewLinesBecomePostsWithEveryEncodedWordDecoded)
{
    // Articles 3 and 5 are absent although the group reply claims 1 to 5. The first line mixes
    // base64 and quoted-printable words in two charsets, the second carries raw non-ASCII text,
    // and the third ends after the subject.
    QJsonArray articles {
        Overview(1,
            QStringLiteral("1\tRe: =?UTF-8?B?R3LDvMOfZQ==?= aus =?ISO-8859-1?Q?K=F6ln?=\t=?UTF-8?Q?J=C3=B6rg?= "
                           "<j@peer.test>\tMon, 01 Jan 2024 10:00:00 -0000 (UTC)\t<a/b@peer.test>\t<r1@x> <r2@x>\t"
                           "1234\t12\tXref: peer misc.test:1")),
        Overview(2, QStringLiteral("2\tGr\u00fc\u00dfe roh\t\"Ann\" <ann@x>\t\t<2@x>\t\t10\t1")),
        Overview(4, QStringLiteral("4\tShort")),
    };
    TReaderFixture fixture(QJsonObject { { "articles", articles }, { "group_reply", "5 1 5 misc.test" } });
    int missing = -1;
    ASSERT_EQ(fixture.Reader.GetNewHeaders(missing), 3);
    EXPECT_EQ(fixture.Xovers(), QStringList { "XOVER 1-5" });
    // Five numbers asked for less three lines received.
    EXPECT_EQ(missing, 2);
    const auto& posts = fixture.Reader.Posts();
    EXPECT_EQ(posts[0]->Subject, QStringLiteral("Re: Gr\u00fc\u00dfe aus K\u00f6ln"));
    EXPECT_EQ(posts[0]->From.Name, QStringLiteral("J\u00f6rg"));
    EXPECT_EQ(posts[0]->From.Address, QStringLiteral("j@peer.test"));
    // The angle brackets are taken off but the slash stays, so the id cannot serve as a file name
    // as it stands.
    EXPECT_EQ(posts[0]->MessageId, QStringLiteral("a/b@peer.test"));
    EXPECT_EQ(posts[0]->References, QStringList({ "r1@x", "r2@x" }));
    EXPECT_EQ(posts[0]->ByteCount, 1234);
    EXPECT_EQ(posts[0]->LineCount, 12);
    // The overview gives the time in UTC, whereas a post holds local time.
    EXPECT_EQ(posts[0]->Date, UtcToLocal(TOxDateTime::FromDate(QDate(2024, 1, 1), QTime(10, 0))));
    EXPECT_EQ(posts[0]->Reader, &fixture.Reader);
    EXPECT_EQ(posts[1]->Subject, QStringLiteral("Gr\u00fc\u00dfe roh"));
    EXPECT_EQ(posts[1]->From.Name, QStringLiteral("Ann"));
    EXPECT_EQ(posts[2]->ArticleNo, 4);
    // A line that ends early still becomes a post; the fields it lacks stay empty or zero.
    EXPECT_EQ(posts[2]->Subject, QStringLiteral("Short"));
    EXPECT_TRUE(posts[2]->MessageId.isEmpty());
    EXPECT_EQ(posts[2]->ByteCount, 0);
    EXPECT_EQ(fixture.Reader.LowestReceived, 1);
    // The mark stands on the last header that came, not on the 5 the server claimed, so a later
    // download asks for 5 again.
    EXPECT_EQ(fixture.Reader.HighestReceived, 4);
}

TEST(OxNNTPNewsReader, AStoppingHandlerEndsTheDownloadAndOlderRangesFollowTheNewOnes)
{
    TReaderFixture fixture(QJsonObject { { "generate", 1000 } });
    fixture.Reader.OnHeadersProgress
        = [](TOxCustomNewsReader*, qint32, qint32, qint32, TOxPost*, bool& goOn) { goOn = false; };
    // Connected by the test this time, and yet the connection is closed after the stop, since most
    // of the XOVER reply is still unread.
    fixture.Reader.Connect();
    int missing = 0;
    // The header during which the receiver said stop counts as received.
    EXPECT_EQ(fixture.Reader.GetNewHeaders(missing), 1);
    EXPECT_EQ(fixture.Reader.Posts().size(), 1u);
    EXPECT_FALSE(fixture.Reader.Connected());
    // Stopping through goOn is a normal end; throwing EOxNNTPCancelled from the reply progress
    // would give 3.
    EXPECT_EQ(fixture.Reader.LastError, 0);

    fixture.Reader.OnHeadersProgress = nullptr;
    // These marks leave 991-1000 as new headers, which GetMissingHeaders fetches before the older
    // range.
    fixture.Reader.LowestReceived = 701;
    fixture.Reader.HighestReceived = 990;
    // The return value counts the older range alone, 300, while the list holds the 10 new posts
    // and then the 300 older ones.
    EXPECT_EQ(fixture.Reader.GetMissingHeaders(401, 700, missing), 300);
    EXPECT_EQ(fixture.Reader.Posts().size(), 310u);
    EXPECT_EQ(fixture.Reader.Posts().front()->ArticleNo, 991);
    EXPECT_EQ(fixture.Reader.Posts().back()->ArticleNo, 700);
    EXPECT_EQ(missing, 0);
    // The first entry belongs to the download stopped above and is skipped.
    EXPECT_EQ(fixture.Xovers().mid(1), QStringList({ "XOVER 991-1000", "XOVER 401-700" }));
    EXPECT_FALSE(fixture.Reader.Connected());
}

// With a batch receiver, each run of headers is handed over whole before any
// of them is reported; a receiver stopping in a run leaves the rest of the
// run unreported and uncounted, so that the next download asks for them again.
TEST(OxNNTPNewsReader, HeadersComeInRunsHandedOverBeforeTheyAreReported)
{
    struct TCase {
        int StopAt; // 0: never
        int Received;
        QList<int> Runs;
        qint32 Highest;
    };
    // A batch of 250 asks for 751-1000, which comes as runs 751-850, 851-950 and 951-1000.
    // Stopping at the 130th header leaves the mark at 751 + 129 = 880, and the third run is not
    // handed over.
    const QList<TCase> cases = {
        { 0, 250, { 100, 100, 50 }, 1000 }, { 130, 130, { 100, 100 }, 880 }, // stopped inside the second run
        { 250, 250, { 100, 100, 50 }, 1000 }, // stopped by the last header
    };
    TReaderFixture fixture(QJsonObject { { "generate", 1000 } });
    ASSERT_NE(fixture.Peer.Port(), 0) << fixture.Peer.ErrorText().toStdString();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.StopAt);
        fixture.Reader.BatchSize = 250;
        // Puts the marks back to a first visit, so that each case asks for the same 250 headers.
        fixture.Reader.LowestReceived = std::numeric_limits<qint32>::max();
        fixture.Reader.HighestReceived = 0;
        QList<int> runs;
        QStringList events;
        int reported = 0;
        fixture.Reader.OnHeadersBatch = [&](const std::vector<TOxPost*>& run) {
            runs << int(run.size());
            events << QStringLiteral("run %1-%2").arg(run.front()->ArticleNo).arg(run.back()->ArticleNo);
        };
        fixture.Reader.OnHeadersProgress
            = [&](TOxCustomNewsReader*, qint32 number, qint32, qint32, TOxPost*, bool& goOn) {
                  ++reported;
                  // Notes a header only when it is the first after a run, which keeps the list
                  // short and still shows that the run was handed over before its headers were
                  // reported.
                  if (events.last().startsWith(QLatin1String("run")))
                      events << QStringLiteral("first %1").arg(number);
                  // The count is at least 1 here, so a StopAt of 0 never matches and the download
                  // runs to its end.
                  goOn = reported != c.StopAt;
              };
        int missing = -1;
        EXPECT_EQ(fixture.Reader.GetNewHeaders(missing), c.Received);
        EXPECT_EQ(reported, c.Received);
        EXPECT_EQ(runs, c.Runs);
        // The first two runs are handed over in all cases, so these four events are the same for
        // each.
        EXPECT_EQ(events.mid(0, 4), QStringList({ "run 751-850", "first 751", "run 851-950", "first 851" }));
        EXPECT_EQ(fixture.Reader.HighestReceived, c.Highest);
        // The unreported headers count as missing although their lines arrived: 250 - 130 = 120 in
        // the second case.
        EXPECT_EQ(missing, 250 - c.Received);
        EXPECT_EQ(fixture.Reader.LastError, 0);
    }
    // The receivers hold references to variables of the loop body, which no longer exist here.
    fixture.Reader.OnHeadersBatch = nullptr;
    fixture.Reader.OnHeadersProgress = nullptr;
}

// A receiver that cannot take a header (a posting the repository refuses, a
// look-up that fails) is no network failure: its error passes on as it is,
// nothing is asked again, and the header it failed on counts as not received.
TEST(OxNNTPNewsReader, AReceiverErrorPassesOnAndItsHeaderIsAskedForAgain)
{
    struct TCase {
        const char* Name;
        int FailAtArticle; // the header's receiver raises for it
        int FailAtRun; // the batch receiver raises for the run starting at it
        bool OlderRange; // a download of 401..700 rather than of the new ones
        QStringList Asked;
        qint32 Lowest;
        qint32 Highest;
        QString AskedNext; // by the next download of new headers
    };
    const qint32 none = std::numeric_limits<qint32>::max();
    // A failure at 880 leaves the mark at 879, and one at the very first header leaves both marks
    // untouched. A failure for the run starting at 851 keeps the whole run before it, up to 850.
    // In the older range the lower mark moves to 401 with the headers taken before 450.
    const QList<TCase> cases = {
        { "posting", 880, 0, false, { "XOVER 751-1000" }, 751, 879, "XOVER 880-1000" },
        { "first posting", 751, 0, false, { "XOVER 751-1000" }, none, 0, "XOVER 751-1000" },
        { "look-up", 0, 851, false, { "XOVER 751-1000" }, 751, 850, "XOVER 851-1000" },
        { "posting of an older range", 450, 0, true, { "XOVER 401-700" }, 401, 1000, "" },
    };
    TReaderFixture fixture(QJsonObject { { "generate", 1000 } });
    ASSERT_NE(fixture.Peer.Port(), 0) << fixture.Peer.ErrorText().toStdString();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxNNTPNewsReader& reader = fixture.Reader;
        reader.BatchSize = 250;
        reader.LowestReceived = c.OlderRange ? 701 : none;
        // With the upper mark at 1000 there is nothing new to fetch first, so the older range is
        // the one request sent.
        reader.HighestReceived = c.OlderRange ? 1000 : 0;
        reader.OnHeadersBatch = [&](const std::vector<TOxPost*>& run) {
            if (run.front()->ArticleNo == c.FailAtRun)
                throw Exception(QStringLiteral("look-up failed"));
        };
        reader.OnHeadersProgress = [&](TOxCustomNewsReader*, qint32 number, qint32, qint32, TOxPost*, bool&) {
            if (number == c.FailAtArticle)
                throw Exception(QStringLiteral("posting %1 refused").arg(number));
        };
        // Remembers the length of the log, so that the requests of this case can be told from
        // those of earlier ones.
        const int before = fixture.Xovers().size();
        int missing = -1;
        try {
            if (c.OlderRange)
                reader.GetMissingHeaders(401, 700, missing);
            else
                reader.GetNewHeaders(missing);
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(),
                c.FailAtRun ? QStringLiteral("look-up failed")
                            : QStringLiteral("posting %1 refused").arg(c.FailAtArticle));
        }
        // The error belongs to the receiver, not to the connection, so it reaches the caller as an
        // exception and LastError stays 0.
        EXPECT_EQ(reader.LastError, 0);
        // One request shows that the reader did not take the failure for a broken connection and
        // try again.
        EXPECT_EQ(fixture.Xovers().mid(before), c.Asked);
        EXPECT_FALSE(reader.Connected());
        EXPECT_EQ(reader.LowestReceived, c.Lowest);
        EXPECT_EQ(reader.HighestReceived, c.Highest);
        if (c.AskedNext.isEmpty())
            continue;
        // The next download has to run without the receivers, or the same header would fail again.
        reader.OnHeadersBatch = nullptr;
        reader.OnHeadersProgress = nullptr;
        // Takes the first number out of the expected request: for 880 it comes to 1000 - 880 + 1 =
        // 121 headers.
        EXPECT_EQ(reader.GetNewHeaders(missing), 1000 - c.AskedNext.mid(6, 3).toInt() + 1);
        EXPECT_EQ(fixture.Xovers().last(), c.AskedNext);
    }
    fixture.Reader.OnHeadersBatch = nullptr;
    fixture.Reader.OnHeadersProgress = nullptr;
}

TEST(OxNNTPNewsReader, LogonThroughAnAuthenticationRequestAndARefusedOne)
{
    // The peer closes the first connection and asks for the logon as early as MODE READER, so one
    // download goes through both the second connection and the logon.
    const QJsonObject table { { "generate", 3 }, { "auth", QJsonArray { "ann", "secret" } }, { "auth_at_mode", true },
        { "refuse_first", 1 } };
    TReaderFixture fixture(table);
    fixture.Reader.SetUserName(QStringLiteral("ann"));
    fixture.Reader.SetPassword(QStringLiteral("secret"));
    int missing = 0;
    // The first connection closes at once; the reader connects once more.
    static QStringList logged;
    // The list must be static because a message handler is a plain function and its lambda can
    // capture nothing. It is cleared because it would keep its entries if the test ran again in
    // the same process.
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; });
    // Turns on the debug output of all categories, so that a password written at that level would
    // be seen too.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    EXPECT_EQ(fixture.Reader.GetNewHeaders(missing), 3);
    // The filter rules and the handler hold for the whole process, so both are put back before the
    // checks.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    EXPECT_FALSE(logged.join(u'\n').contains(QStringLiteral("secret")));
    // MODE READER goes out a second time because the first was answered with the demand to log on;
    // the group is selected after that.
    EXPECT_EQ(fixture.Peer.Commands().mid(0, 5),
        QStringList({ "MODE READER", "AUTHINFO USER ann", "AUTHINFO PASS ****", "MODE READER", "Group misc.test" }));

    fixture.Reader.SetPassword(QStringLiteral("wrong"));
    fixture.Reader.Reset();
    EXPECT_EQ(fixture.Reader.GetNewHeaders(missing), 0);
    // A refused logon is reported like a failed connection, with LastError 1 and no headers, not
    // as an exception.
    EXPECT_EQ(fixture.Reader.LastError, 1);
    EXPECT_FALSE(fixture.Reader.Connected());
}

TEST(OxNNTPNewsReader, ArticlesAreStoredParsedAndReadBackWithoutTheServer)
{
    // The picture files are made in a folder of their own, because the fixture's folder is listed
    // below and must hold nothing but the two stores.
    QTemporaryDir files;
    const QByteArray jpg = PictureBytes('j');
    const QByteArray png = PictureBytes('p');
    // A lone dot ends a reply in NNTP, and a line starting with a dot is sent with one more, so
    // these two lines show that the text survives transport and store. The id contains path parts,
    // which must not steer where files are written.
    const QString text
        = QStringLiteral("From: Ann <ann@peer.test>\nSubject: Pictures\nMessage-ID: <../x/y@peer.test>\n\n"
                         "Before\n.\n..x\n")
        + UuencodedBlock(files.path(), QStringLiteral("Photo.JPG"), jpg) + QStringLiteral("Between\n")
        + UuencodedBlock(files.path(), QStringLiteral("chart.png"), png) + QStringLiteral("After\n");
    TReaderFixture fixture(QJsonObject { { "articles", QJsonArray { Article(1, text) } } });
    TOxPost post(&fixture.Reader);
    post.MessageId = QStringLiteral("../x/y@peer.test");
    // A large article reports its lines as they come.
    post.ByteCount = fixture.Reader.MinSizeProgress + 1;
    int reported = 0;
    fixture.Reader.OnArticleProgress = [&reported](const QString&, int index, int) { reported = index; };
    ASSERT_TRUE(fixture.Reader.GetArticle(post)) << fixture.Reader.LastError;
    // The last index reported equals the number of raw lines, so progress ran to the end of the
    // article.
    EXPECT_EQ(reported, OxPostBody(post).RawLines.size());
    EXPECT_TRUE(post.BodyLoaded);
    TOxPostBody& body = OxPostBody(post);
    // Both uuencoded blocks are taken out of the text, and the lines around them close up.
    EXPECT_EQ(*body.PlainTextBody, QStringList({ "Before", ".", "..x", "Between", "After" }));
    ASSERT_EQ(body.Attachments.size(), 2);
    EXPECT_EQ(body.Attachments[0]->GetBody(), jpg);
    EXPECT_EQ(body.Attachments[1]->GetFileName(), QStringLiteral("chart.png"));
    // The JPG is shown below the text; the PNG is not.
    const QString html = body.HtmlRendering->join(u'\n');
    EXPECT_EQ(html.count(QStringLiteral("<img src=")), 1) << html.toStdString();
    // TempDir is joined without a separator, so it has to end in one.
    const QString folder = fixture.Reader.RenderingStyle.TempDir() + OxMessageIdFileName(post.MessageId);
    const QString saved = QDir(folder).filePath(QStringLiteral("Photo.JPG"));
    EXPECT_TRUE(html.contains(QUrl::fromLocalFile(saved).toString(QUrl::FullyEncoded)));
    QFile savedFile(saved);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(savedFile.readAll(), jpg);
    // The server's id reaches no folder but the store's own.
    EXPECT_EQ(QDir(fixture.Bodies()).entryList(QDir::Files), QStringList { OxMessageIdFileName(post.MessageId) });
    EXPECT_EQ(QDir(fixture.Folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList({ "bodies", "pictures" }));
    const QString stored = fixture.Bodies() + u'/' + OxMessageIdFileName(post.MessageId);

    TOxPost gone(&fixture.Reader);
    gone.MessageId = QStringLiteral("gone@peer.test");
    EXPECT_FALSE(fixture.Reader.GetArticle(gone));
    // The server answered but has no such article, which gives 2; once the peer is stopped the
    // same request gives 1.
    EXPECT_EQ(fixture.Reader.LastError, 2);
    // A failed download must leave no file, or the next look would take it for the article.
    EXPECT_FALSE(QFileInfo::exists(fixture.Reader.BodyFileName(gone.MessageId)));

    fixture.Peer.Stop();
    EXPECT_FALSE(fixture.Reader.GetArticle(gone));
    EXPECT_EQ(fixture.Reader.LastError, 1);

    // Another reader on the same store, the server gone.
    TOxNNTPNewsReader later;
    fixture.Aim(later);
    TOxPost again(&later);
    again.MessageId = post.MessageId;
    ASSERT_TRUE(later.GetArticle(again));
    EXPECT_EQ(*OxPostBody(again).PlainTextBody, *body.PlainTextBody);
    EXPECT_EQ(OxPostBody(again).RawLines, body.RawLines);
    EXPECT_EQ(OxPostBody(again).Attachments.size(), 2);
    QString stored2;
    TOxPost third;
    third.MessageId = post.MessageId;
    // Works from the folders alone, with a post that belongs to no reader.
    EXPECT_TRUE(GetStoredPostText(fixture.Bodies(), third, fixture.Pictures(), stored2));
    EXPECT_EQ(stored2, QStringLiteral("Before\n.\n..x\nBetween\nAfter"));
    TOxPost unknown;
    unknown.MessageId = QStringLiteral("gone@peer.test");
    EXPECT_FALSE(GetStoredPostText(fixture.Bodies(), unknown, fixture.Pictures(), stored2));
    // The string still held the text of the call before, so a failure has to empty it.
    EXPECT_TRUE(stored2.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(stored));
}

TEST(OxNNTPNewsReader, AnArticleCutOffIsFetchedOnceMoreWhole)
{
    QString text = QStringLiteral("Subject: long\nMessage-ID: <cut@peer.test>\n\n");
    QStringList lines;
    for (int i = 0; i < 50; ++i)
        lines << QStringLiteral("line %1").arg(i);
    TReaderFixture fixture(QJsonObject {
        { "drop_article_once", true }, { "articles", QJsonArray { Article(1, text + lines.join(u'\n') + u'\n') } } });
    // Connected here by the test so that the last check can tell who owns the connection; a reader
    // that connects by itself for a download closes it afterwards.
    fixture.Reader.Connect();
    TOxPost post(&fixture.Reader);
    post.MessageId = QStringLiteral("cut@peer.test");
    ASSERT_TRUE(fixture.Reader.GetArticle(post)) << fixture.Reader.LastError;
    // Exactly the 50 lines: the part received before the break is thrown away, not put in front of
    // the second copy.
    EXPECT_EQ(*OxPostBody(post).PlainTextBody, lines);
    // Two header lines, the blank line and the body.
    EXPECT_EQ(OxPostBody(post).RawLines.size(), 3 + lines.size());
    EXPECT_EQ(fixture.Peer.Commands().count(QStringLiteral("ARTICLE <cut@peer.test>")), 2);
    // The reader was connected by its owner and stays so.
    EXPECT_TRUE(fixture.Reader.Connected());
}

TEST(OxNNTPNewsReader, MimeArticlesFindTheirBodyAttachmentsAndPictures)
{
    const QByteArray png = PictureBytes('p');
    // The picture is referred to twice, once with quotes and once without; both must end up as the
    // same quoted file address.
    const QString related
        = QStringLiteral(
              "Subject: related\nMessage-ID: <rel@peer.test>\nMIME-Version: 1.0\n"
              "Content-Type: multipart/related; boundary=\"b1\"\n\n--b1\nContent-Type: text/html; charset=UTF-8\n\n"
              "<p>K\u00f6ln</p><img src=\"cid:pic1@peer.test\"><img src=cid:pic1@peer.test>\n--b1\n"
              "Content-Type: image/png; name=\"pic.png\"\nContent-ID: <pic1@peer.test>\nContent-Transfer-Encoding: "
              "base64\n\n")
        + QString::fromLatin1(png.toBase64()) + QStringLiteral("\n--b1--\n");
    // The parts differ in disposition and name: the first text is the body, the named PDF and the
    // part marked as attachment are listed, and the inline picture and the text without a name are
    // not.
    const QString mixed = QStringLiteral(
        "Subject: mixed\nMessage-ID: <mix@peer.test>\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\nContent-Type: text/plain\n\nSee the files.\n--m\n"
        "Content-Type: application/pdf; name=\"paper.pdf\"\n\npdf\n--m\n"
        "Content-Type: image/gif\nContent-Disposition: inline; filename=\"inline.gif\"\n\ngif\n--m\n"
        "Content-Type: text/plain\n\nno name\n--m\n"
        "Content-Type: image/jpeg\nContent-Disposition: attachment; filename=\"SCAN.JPG\"\n\njpg\n--m--\n");
    TReaderFixture fixture(QJsonObject { { "articles", QJsonArray { Article(1, related), Article(2, mixed) } } });

    TOxPost relatedPost(&fixture.Reader);
    relatedPost.MessageId = QStringLiteral("rel@peer.test");
    ASSERT_TRUE(fixture.Reader.GetArticle(relatedPost));
    TOxPostBody& relatedBody = OxPostBody(relatedPost);
    ASSERT_TRUE(relatedBody.HtmlBody);
    ASSERT_EQ(relatedBody.RelatedParts.size(), 1);
    const QString html = relatedBody.HtmlBody->join(u'\n');
    EXPECT_FALSE(html.contains(QStringLiteral("cid:"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("K\u00f6ln")));
    const QString saved
        = QDir(fixture.Reader.RenderingStyle.TempDir() + QStringLiteral("rel@peer.test")).filePath("pic.png");
    const QString url = QUrl::fromLocalFile(saved).toString(QUrl::FullyEncoded);
    EXPECT_EQ(html.count(QStringLiteral("src=\"") + url + u'"'), 2) << html.toStdString();
    // An article with nothing but HTML has a text body that exists and is empty.
    // ConvertHtmlBodyToText goes first, and GetBodyText is then asked for the words.
    EXPECT_TRUE(relatedBody.PlainTextBody && relatedBody.PlainTextBody->isEmpty());
    EXPECT_TRUE(fixture.Reader.ConvertHtmlBodyToText(relatedPost));
    EXPECT_TRUE(fixture.Reader.GetBodyText(relatedPost).contains(QStringLiteral("K\u00f6ln")));

    TOxPost mixedPost(&fixture.Reader);
    mixedPost.MessageId = QStringLiteral("mix@peer.test");
    ASSERT_TRUE(fixture.Reader.GetArticle(mixedPost));
    TOxPostBody& mixedBody = OxPostBody(mixedPost);
    QStringList names;
    for (const TOxMimePart* part : mixedBody.Attachments)
        names << part->GetFileName();
    EXPECT_EQ(names, QStringList({ "paper.pdf", "SCAN.JPG" }));
    EXPECT_EQ(*mixedBody.PlainTextBody, QStringList { "See the files." });
    EXPECT_EQ(mixedBody.HtmlRendering->join(QString()).count(QStringLiteral("<img")), 1);
    const QString path = fixture.Reader.SaveAttachment(mixedPost, *mixedBody.Attachments[0]);
    // The attachment goes into a folder named after the message id, so files of the same name from
    // different articles do not meet.
    EXPECT_TRUE(path.startsWith(fixture.Reader.RenderingStyle.TempDir() + QStringLiteral("mix@peer.test/")));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll(), QByteArray("pdf"));
}

TEST(OxNNTPNewsReader, APostedArticleComesBackAsWritten)
{
    QTemporaryDir files;
    const QByteArray jpg = PictureBytes('k');
    const QString path = QDir(files.path()).filePath(QStringLiteral("photo.jpg"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpg);
    }
    TReaderFixture fixture(QJsonObject {});
    TOxPost post(&fixture.Reader);
    // The quotes inside the name must be escaped in the header and taken back on reading.
    post.From = { QStringLiteral("Ann \"A\" Example"), QStringLiteral("ann@peer.test") };
    post.Newsgroups = QStringLiteral("misc.test");
    post.Subject = QStringLiteral("Gr\u00fc\u00dfe");
    // A lone dot, a line starting with dots and a non-ASCII letter are the lines that posting
    // could change.
    const QStringList lines { "one", ".", "..two", "drei \u00e4" };
    OxPostBody(post).PlainTextBody = std::make_unique<QStringList>(lines);
    OxPostBody(post).AttachFile(path);
    fixture.Reader.Connect();
    // The built message lacks the line with a single dot that ends a posting in NNTP, so it is
    // added here. Post works on the connection opened just before.
    fixture.Reader.Post(BuildPlainMessage(post) + QStringLiteral(".\r\n"));
    fixture.Reader.Disconnect();
    const QStringList posted = fixture.Peer.Posted();
    ASSERT_EQ(posted.size(), 1);

    TOxPost back(&fixture.Reader);
    // The peer returns the id in angle brackets, while a post holds it without them.
    back.MessageId = StripAngleBrackets(posted[0]);
    ASSERT_TRUE(fixture.Reader.GetArticle(back));
    TOxPostBody& body = OxPostBody(back);
    // Compares the first four lines and leaves open what the attachment adds to the text after
    // them.
    EXPECT_EQ(body.PlainTextBody->mid(0, 4), lines);
    ASSERT_EQ(body.Attachments.size(), 1);
    EXPECT_EQ(body.Attachments[0]->GetBody(), jpg);
    EXPECT_EQ(body.RootPart()->Subject, post.Subject);
    EXPECT_EQ(body.RootPart()->From.Name, post.From.Name);
}

TEST(OxNNTPNewsReader, GroupListsAndSettings)
{
    // Each line gives the name, the highest and the lowest number and the posting flag; the third
    // has no flag and is invalid.
    const QJsonArray groups { "misc.test 1000 1 y", "alt.quiet 5 3 n", "bad.line 5 3" };
    TReaderFixture fixture(QJsonObject { { "groups", groups } });
    TOxNewsgroups list;
    fixture.Reader.GetNewsgroups(list);
    EXPECT_EQ(fixture.Reader.LastError, 1);
    // The invalid line still leaves an entry, with an empty name, and the two groups before it are
    // kept.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0).Name, QStringLiteral("misc.test"));
    EXPECT_EQ(list.Items(0).High, 1000);
    EXPECT_EQ(list.Items(0).Low, 1);
    EXPECT_TRUE(list.Items(0).PostingAllowed);
    EXPECT_FALSE(list.Items(1).PostingAllowed);
    EXPECT_TRUE(list.Items(2).Name.isEmpty());
    EXPECT_FALSE(fixture.Reader.Connected());
    try {
        list.AddFromListLine(QStringLiteral("x y 1 y"));
        ADD_FAILURE();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("The newsgroup information is invalid!"));
    }
    // The entry is added before the line is parsed, so the count goes up even when the call
    // throws.
    EXPECT_EQ(list.Count(), 4);

    qint32 low = 0;
    qint32 high = 0;
    TOxNNTPNewsReader copy;
    // Takes over the settings, so the copy can ask the same peer through a connection of its own.
    copy.Assign(fixture.Reader);
    EXPECT_EQ(copy.Port(), fixture.Reader.Port());
    EXPECT_EQ(copy.ActiveGroup(), QStringLiteral("misc.test"));
    EXPECT_EQ(copy.BodyStorageLocation(), fixture.Reader.BodyStorageLocation());
    EXPECT_TRUE(copy.GetGroupRange(low, high));
    EXPECT_EQ(high, 0);
    copy.Reset();
    EXPECT_FALSE(copy.Connected());
    EXPECT_EQ(copy.HighestReceived, 0);
    // A port where no peer of this test listens: the failure comes back as false and LastError 1,
    // not as an exception.
    copy.SetPort(1);
    EXPECT_FALSE(copy.GetGroupRange(low, high));
    EXPECT_EQ(copy.LastError, 1);

    // The defaults matter to other tests: with a batch of 300 a group of 1000 is asked for as
    // 701-1000.
    TOxNNTPNewsReader fresh;
    EXPECT_EQ(fresh.BatchSize, 300);
    EXPECT_EQ(fresh.ConnectTimeout, 8000);
    EXPECT_EQ(fresh.ReadTimeout(), 8000);
    EXPECT_EQ(fresh.RenderingStyle.FontName, QStringLiteral("Times New Roman"));
    EXPECT_EQ(fresh.RenderingStyle.FontSize, bsfSmall);
    EXPECT_TRUE(fresh.RenderingStyle.EmbedAttachedImgs);
    EXPECT_EQ(fresh.RenderingStyle.RenderPlainTextAs, rptHtml);
    EXPECT_EQ(fresh.MinSizeProgress, 5120);
    EXPECT_EQ(fresh.LowestReceived, std::numeric_limits<qint32>::max());
}

TEST(OxNNTPNewsReader, ServerRepliesReachTheReaderAsItsResults)
{
    struct TCase {
        const char* Name;
        QJsonObject Table;
        int Received;
        int LastError;
        // -1 means that the permission is not checked, because no session came about.
        int Permission;
    };
    // A greeting of 400 does not stop the download, while 502 does. In the last case the count
    // cannot be read but the range 2 to 3 can, which gives two headers.
    const QList<TCase> cases = {
        { "posting not allowed", { { "generate", 3 }, { "greeting", "201 no posting" } }, 3, 0, 1 },
        { "busy", { { "generate", 3 }, { "greeting", "400 busy" } }, 3, 0, 3 },
        { "refused", { { "generate", 3 }, { "greeting", "502 go away" } }, 0, 1, -1 },
        { "silent", { { "silent", true } }, 0, 1, -1 },
        { "count not a number", { { "generate", 3 }, { "group_reply", "abc 2 3 misc.test" } }, 2, 0, 0 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TReaderFixture fixture(c.Table);
        // Short timeouts, so that the silent peer ends its case quickly.
        fixture.Reader.ConnectTimeout = 700;
        fixture.Reader.SetReadTimeout(700);
        int missing = -1;
        EXPECT_EQ(fixture.Reader.GetNewHeaders(missing), c.Received);
        EXPECT_EQ(fixture.Reader.LastError, c.LastError);
        EXPECT_FALSE(fixture.Reader.Connected());
        if (c.Permission >= 0)
            EXPECT_EQ(fixture.Reader.Connection().Permission, c.Permission);
    }
    TReaderFixture refused(QJsonObject { { "greeting", "502 go away" } });
    // Connect called directly throws, whereas GetNewHeaders turns the same refusal into LastError
    // 1.
    EXPECT_THROW(refused.Reader.Connect(), EIdNNTPConnectionRefused);
    TReaderFixture odd(QJsonObject { { "generate", 3 }, { "group_reply", "abc 5 9 misc.test" } });
    qint32 low = 0;
    qint32 high = 0;
    // The range is passed on as the server states it, 5 to 9, although the peer was told to make
    // three articles; the unreadable count becomes 0.
    ASSERT_TRUE(odd.Reader.GetGroupRange(low, high));
    EXPECT_EQ(low, 5);
    EXPECT_EQ(high, 9);
    EXPECT_EQ(odd.Reader.GetMsgCount(), 0);
}
