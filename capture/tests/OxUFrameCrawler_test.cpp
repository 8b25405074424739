#include "OxTestSupport.h"
#include "OxUExceptions.h"
#include "OxUFrameCrawler.h"
#include "support/OxHttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList Urls(const TOxFrameContentList& items)
{
    QStringList urls;
    for (int i = 0; i < items.GetCount(); ++i)
        urls << items.GetItem(i)->Url;
    return urls;
}

const TOxFrameContentRec* Record(const TOxFrameContentList& items, const QString& url)
{
    int index = 0;
    return items.Find(url, index) ? items.GetItem(index) : nullptr;
}

int CountRequests(const QStringList& lines, const QString& path)
{
    return int(lines.filter(QStringLiteral(" ") + path + QStringLiteral(" ")).size());
}

class FrameCrawlerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }
    QString Path(const QString& name) const { return FFolder.filePath(name); }

    TOxScopedEnvironment FNoProxy { "no_proxy", QByteArray("*") };
    TOxScopedEnvironment FHttpProxy { "http_proxy", QByteArray() };
    QTemporaryDir FFolder;
};

TEST(FrameSourceExtraction, TakesTheSrcOfFrameTagsOnly)
{
    struct TCase {
        const char* Name;
        QString Html;
        QStringList Sources;
    };
    const QList<TCase> cases = {
        { "quoted both ways and bare up to the tag's end",
            QStringLiteral("<frameset cols=\"50%,*\"><frame src=\"a.html\"><frame name=x src='b.html'>"
                           "<frame src=c.html></frameset>"),
            { QStringLiteral("a.html"), QStringLiteral("b.html"), QStringLiteral("c.html") } },
        { "names in any case, blanks around the sign, value as written",
            QStringLiteral("<FRAME\nSRC = \"Dir/Page.HTML\" >"), { QStringLiteral("Dir/Page.HTML") } },
        { "inline frames and framesets do not count",
            QStringLiteral("<iframe src=\"i.html\"></iframe><frameset src=\"s.html\"><frame/src=\"n.html\">"), {} },
        { "character references decoded", QStringLiteral("<frame src=\"f.cgi?a=1&amp;b=2\">"),
            { QStringLiteral("f.cgi?a=1&b=2") } },
        { "an empty value or no sign is no source",
            QStringLiteral("<frame src=\"\"><frame src><frame name=\"src\"><frame src=ok.html>"),
            { QStringLiteral("ok.html") } },
        { "an attribute ending in src is passed over", QStringLiteral("<frame longsrcname=1 src=\"real.html\">"),
            { QStringLiteral("real.html") } },
    };
    for (const TCase& test : cases)
        EXPECT_EQ(TOxFrameCrawler::ExtractFrameSources(test.Html), test.Sources) << test.Name;
}

TEST_F(FrameCrawlerTest, FetchesThePageAndItsFramesOnceEachIntoPrivateFiles)
{
    WriteFile(Path(QStringLiteral("files/set.html")),
        "<html><frameset rows=\"*,*,*,*\"><frame src=\"top.html\"><frame src='sub/left.html'>"
        "<frame src=top.html><frame src=bare.html></frameset>"
        "<iframe src=\"inline.html\"></iframe><frame src=\"file:///etc/passwd\"></html>");
    WriteFile(Path(QStringLiteral("files/top.html")), "<html><body>top</body></html>");
    WriteFile(Path(QStringLiteral("files/sub/left.html")), "<html><body>left</body></html>");
    WriteFile(Path(QStringLiteral("files/bare.html")), "<html><body>bare</body></html>");
    WriteFile(Path(QStringLiteral("files/inline.html")), "<html><body>inline</body></html>");
    TOxHttpTestServer server({ QStringLiteral("--root"), Path(QStringLiteral("files")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const auto url = [&](const char* name) { return server.Url(QStringLiteral("/files/") + QLatin1String(name)); };
    const QString crawlFolder = Path(QStringLiteral("crawl"));
    ASSERT_TRUE(QDir().mkpath(crawlFolder));

    QStringList fileNames;
    {
        TOxFrameCrawler crawler;
        crawler.TempFolder = crawlFolder;
        crawler.Crawl(url("set.html"));
        // The page and three frames; the last source without the tag's ">".
        EXPECT_EQ(Urls(crawler.Items),
            QStringList({ url("bare.html"), url("set.html"), url("sub/left.html"), url("top.html") }));
        for (const TOxFrameContentRec* record : crawler.Items) {
            EXPECT_TRUE(record->IsTempFile);
            EXPECT_TRUE(record->ContentType.startsWith(QLatin1String("text/html")))
                << record->ContentType.toStdString();
            const QFileInfo file(record->FileName);
            EXPECT_EQ(file.absolutePath(), crawlFolder);
            EXPECT_TRUE(file.fileName().startsWith(QLatin1String("fcrwl")));
            EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
            fileNames << record->FileName;
        }
        QByteArray text;
        ASSERT_TRUE(TOxFrameCrawler::ReadFileText(Record(crawler.Items, url("sub/left.html"))->FileName, text));
        EXPECT_EQ(text, QByteArray("<html><body>left</body></html>"));

        const QStringList requests = server.Requests(4);
        EXPECT_EQ(CountRequests(requests, QStringLiteral("/files/top.html")), 1);
        EXPECT_EQ(CountRequests(requests, QStringLiteral("/files/inline.html")), 0);
        EXPECT_EQ(fileNames.size(), 4);
    }
    for (const QString& fileName : fileNames)
        EXPECT_FALSE(QFile::exists(fileName)) << fileName.toStdString();
}

TEST_F(FrameCrawlerTest, LocalPageReadsFramesBesideItAndNothingOutsideItsFolder)
{
    WriteFile(Path(QStringLiteral("site/index.html")),
        "<frameset><frame src=\"left.html\"><frame src=\"../secret.html\"><frame src=\"picture.png\"></frameset>");
    WriteFile(Path(QStringLiteral("site/left.html")), "<frameset><frame src=\"right.html\"></frameset>");
    WriteFile(Path(QStringLiteral("site/right.html")), "<p>right</p>");
    WriteFile(Path(QStringLiteral("site/picture.png")), "png");
    WriteFile(Path(QStringLiteral("secret.html")), "<p>secret</p>");
    // Relative to the page, never to the current folder.
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FFolder.path()));
    WriteFile(Path(QStringLiteral("left.html")), "<p>not this one</p>");

    TOxFrameCrawler crawler;
    crawler.Crawl(QStringLiteral("file://") + Path(QStringLiteral("site/index.html")));
    QDir::setCurrent(current);
    EXPECT_EQ(Urls(crawler.Items),
        QStringList({ Path(QStringLiteral("site/index.html")), Path(QStringLiteral("site/left.html")),
            Path(QStringLiteral("site/picture.png")), Path(QStringLiteral("site/right.html")) }));
    for (const TOxFrameContentRec* record : crawler.Items) {
        EXPECT_FALSE(record->IsTempFile);
        EXPECT_EQ(record->FileName, record->Url);
    }
    EXPECT_EQ(Record(crawler.Items, Path(QStringLiteral("site/index.html")))->ContentType, QStringLiteral("text/html"));
    EXPECT_EQ(
        Record(crawler.Items, Path(QStringLiteral("site/picture.png")))->ContentType, QStringLiteral("image/png"));

    // A missing page adds nothing; the crawler's own pages are never deleted.
    TOxFrameCrawler missing;
    missing.Crawl(Path(QStringLiteral("site/none.html")));
    EXPECT_TRUE(missing.Items.IsEmpty());
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("site/index.html"))));
}

TEST_F(FrameCrawlerTest, StopsWhenAskedAndSendsCredentialsToTheCrawledOriginOnly)
{
    const QStringList arguments = { QStringLiteral("--root"), Path(QStringLiteral("files")), QStringLiteral("--auth"),
        QStringLiteral("reader:s3cret") };
    WriteFile(Path(QStringLiteral("files/frame.html")), "<p>frame</p>");
    TOxHttpTestServer foreign(arguments);
    ASSERT_TRUE(foreign.IsRunning());
    WriteFile(Path(QStringLiteral("files/set.html")),
        "<frameset><frame src=\"frame.html\"><frame src=\"" + foreign.Url(QStringLiteral("/files/frame.html")).toUtf8()
            + "\"></frameset>");
    TOxHttpTestServer own(arguments);
    ASSERT_TRUE(own.IsRunning());

    {
        TOxFrameCrawler crawler;
        crawler.TempFolder = FFolder.path();
        int asked = 0;
        crawler.OnContinue = [&](bool& proceed) { proceed = ++asked < 1; };
        crawler.Crawl(own.Url(QStringLiteral("/files/set.html")));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(crawler.Items.GetCount(), 1);
    }

    TOxFrameCrawler crawler;
    crawler.TempFolder = FFolder.path();
    crawler.UserName = QStringLiteral("reader");
    crawler.Password = QStringLiteral("s3cret");
    crawler.Crawl(own.Url(QStringLiteral("/files/set.html")));
    EXPECT_EQ(crawler.Items.GetCount(), 3);
    EXPECT_TRUE(own.Requests(5).filter(QStringLiteral("/files/frame.html auth=ok")).size() == 1);
    const QStringList foreignRequests = foreign.Requests(1);
    ASSERT_FALSE(foreignRequests.isEmpty());
    for (const QString& line : foreignRequests)
        EXPECT_TRUE(line.contains(QStringLiteral(" auth=none "))) << line.toStdString();
    // The refused frame is kept as a record without a type, so it is not read as a page.
    EXPECT_TRUE(Record(crawler.Items, foreign.Url(QStringLiteral("/files/frame.html")))->ContentType.isEmpty());
}

TEST_F(FrameCrawlerTest, ListKeepsOneRecordPerUrlAndDeletesOnlyItsOwnFiles)
{
    const QString made = Path(QStringLiteral("fcrwl1"));
    const QString kept = Path(QStringLiteral("page.html"));
    WriteFile(made, "x");
    WriteFile(kept, "y");
    TOxFrameContentList list;
    const auto add = [&](const QString& url, const QString& fileName, bool temporary) {
        auto* record = new TOxFrameContentRec;
        record->Url = url;
        record->FileName = fileName;
        record->IsTempFile = temporary;
        try {
            return list.Add(record);
        } catch (...) {
            delete record;
            throw;
        }
    };
    add(QStringLiteral("http://b/"), made, true);
    add(QStringLiteral("http://a/"), kept, false);
    EXPECT_EQ(OxMessageOf<Exception>([&] { add(QStringLiteral("http://a/"), kept, false); }),
        QStringLiteral("TOxFrameContentList duplicate URL seen"));
    EXPECT_EQ(Urls(list), QStringList({ QStringLiteral("http://a/"), QStringLiteral("http://b/") }));

    int index = -1;
    EXPECT_FALSE(list.Find(QStringLiteral("http://A/"), index));
    list.Delete(1);
    list.Delete(0);
    EXPECT_FALSE(QFile::exists(made));
    EXPECT_TRUE(QFile::exists(kept));

    add(QStringLiteral("http://c/"), kept, true);
    std::unique_ptr<TOxFrameContentRec> taken(list.ExtractFirst());
    EXPECT_EQ(taken->Url, QStringLiteral("http://c/"));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(QFile::exists(kept));
}

} // namespace
