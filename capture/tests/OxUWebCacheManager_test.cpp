/*
 * Runs the crawler and the page cacher of TOxWebCacheManager against a local HTTP server that
 * serves a small generated site. Crawl follows links to a given depth and reports each page, its
 * links and its errors through handlers, which CrawlLog gathers for comparison. CacheEntries
 * stores listed pages with their resources in a TOxWebCache. The server's request log is the
 * second witness: it shows what was really fetched, and how often. Further tests cover TLS,
 * credentials and the comparison of addresses.
 */
#include "OxUCryptEngine.h"
#include "OxUWebCacheManager.h"
#include "support/OxHttpTestServer.h"
#include "support/OxOpensslCommand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A small site below a temporary folder, served under /files/.
class CrawlerSite {
public:
    // The start page mixes links that count with ones that do not: plain links, an image-only
    // link, an area, and links inside a script and a comment. Both a.html and b.html lead to
    // shared.html, and a.html also leads back to the start, which is what the rules about repeats
    // need.
    CrawlerSite()
    {
        Write("index.html",
            "<html><body><p>Start text</p>"
            "<a href=\"b.html\">Beta page</a> <a href=\"a.html\">Alpha page</a>"
            "<a href=\"c.html\"><img src=\"pic.png\"></a>"
            "<script>var s = '<a href=\"hidden.html\">Hidden</a>';</script>"
            "<!-- <a href=\"commented.html\">Commented</a> -->"
            "<map><area href=\"d.html\" alt=\"Delta area\"></map>"
            "</body></html>");
        Write("a.html", "<html><body><a href=\"shared.html\">Shared</a><a href=\"index.html\">Home</a></body></html>");
        Write("b.html", "<html><body><a href=\"shared.html\">Shared again</a></body></html>");
        Write("c.html", "<html><body>c</body></html>");
        Write("d.html", "<html><body>d</body></html>");
        Write("shared.html", "<html><body>shared</body></html>");
        Write("frames.html",
            "<html><frameset><frame src=\"left.html\"><frame src=\"right.html\"></frameset>"
            "<a href=\"own.html\">Own link</a></html>");
        Write("left.html", "<html><body><a href=\"l1.html\">Left one</a></body></html>");
        Write("right.html", "<html><body><a href=\"r1.html\">Right one</a></body></html>");
        Write("inline.html",
            "<html><body><iframe src=\"left.html\"></iframe><iframe src=\"right.html\"></iframe>"
            "<a href=\"own.html\">Own link</a></body></html>");
    }

    // The assertion leaves only this function, so after a failed write the caller carries on with
    // the failure recorded. Tests also call it to add or replace pages while the server is
    // running.
    void Write(const QString& name, const QByteArray& html)
    {
        QFile file(Dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
    }
    // Extra server options go after the root folder.
    QStringList Args(QStringList more = {}) const { return QStringList { "--root", Dir.path() } + more; }

    QTemporaryDir Dir;
};

// What a crawl reported, page by page.
struct CrawlLog {
    // Pages and Links grow together: Links[i] holds what was found on Pages[i], each link as
    // "file|title". A page without links still adds an empty list.
    QStringList Pages;
    QList<QStringList> Links;
    QStringList Errors;

    // The handlers point to this log, so it must be alive during each crawl. Attaching another log
    // replaces both handlers.
    void Attach(TOxWebCacheManager& crawler)
    {
        crawler.OnProcessEntryLinks
            = [this](TOxWebCacheManager*, TOxWebCacheEntry* entry, TOxWebCacheEntryList& links, int) {
                  Pages << entry->Url.section(u'/', -1);
                  QStringList found;
                  for (int i = 0; i < links.GetCount(); ++i)
                      found << links.GetItem(i)->Url.section(u'/', -1) + u'|' + links.GetItem(i)->Title;
                  Links << found;
              };
        crawler.OnUrlError = [this](TOxWebCacheManager*, const QString& url, const QString& text, quint32 code, bool&) {
            Errors << QStringLiteral("%1 %2 %3").arg(url.section(u'/', -1), text).arg(code);
        };
    }
};

// Takes the fourth space-separated field of each log line and keeps its last path segment. The
// result is in the order of the requests, with repeats kept; minCount is the number of requests
// the caller expects.
QStringList FetchedPaths(TOxHttpTestServer& server, int minCount)
{
    QStringList paths;
    for (const QString& line : server.Requests(minCount))
        paths << line.section(u' ', 3, 3).section(u'/', -1);
    return paths;
}

class OxWebCacheManagerCrawl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
        log.Attach(crawler);
        // Without the flag for empty titles, links that hold only an image are left out.
        crawler.CrawlerOptions = coAvoidRepeated;
    }
    QString Url(const QString& name) const { return server.Url(QStringLiteral("/files/") + name); }

    CrawlerSite site;
    TOxHttpTestServer server { site.Args() };
    TOxWebCacheManager crawler;
    CrawlLog log;
};

TEST_F(OxWebCacheManagerCrawl, OneLevelReportsTheStartPagesLinksAndFetchesNone)
{
    crawler.Crawl(Url("index.html"), 1, nullptr, {}, {});
    ASSERT_EQ(log.Pages, QStringList { "index.html" });
    // Links in scripts and comments are not links; an area's alt is its title.
    EXPECT_EQ(log.Links[0], (QStringList { "b.html|Beta page", "a.html|Alpha page", "d.html|Delta area" }));
    // With depth 1 the links are reported but not followed, so the start page is the only request.
    EXPECT_EQ(FetchedPaths(server, 1), QStringList { "index.html" });
    // The crawl leaves no connection open behind it.
    EXPECT_EQ(crawler.ConnectionCount(), 0);
}

TEST_F(OxWebCacheManagerCrawl, TheLinkRules)
{
    // Links has one list per crawled page, in crawl order, so it checks both the filtering and the
    // order of the visits.
    struct TCase {
        const char* Name;
        TOxCrawlerOptions Options;
        QList<QStringList> Links;
    };
    // In the first case b.html is visited ahead of a.html and claims shared.html, so a.html has
    // nothing left to report. Sorting changes the visits too: a.html then comes first and gets
    // shared.html, and b.html ends up empty. In the third case c.html is reported and thus
    // crawled, which makes five lists instead of four.
    const QList<TCase> cases {
        { "a link on two pages is reported once", coAvoidRepeated,
            { { "b.html|Beta page", "a.html|Alpha page", "d.html|Delta area" }, { "shared.html|Shared again" }, {},
                {} } },
        { "without avoiding repeats each page reports its own", 0,
            { { "b.html|Beta page", "a.html|Alpha page", "d.html|Delta area" }, { "shared.html|Shared again" },
                { "shared.html|Shared", "index.html|Home" }, {} } },
        { "an image-only link kept with a title from its address", coAvoidRepeated | coIgnoreEmptyTitles,
            { { "b.html|Beta page", "a.html|Alpha page", "c.html|c.html", "d.html|Delta area" },
                { "shared.html|Shared again" }, {}, {}, {} } },
        { "sorted by title", coAvoidRepeated | coSortLinks,
            { { "a.html|Alpha page", "b.html|Beta page", "d.html|Delta area" }, { "shared.html|Shared" }, {}, {} } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh log per case. The handlers set here replace those of the case before, whose log
        // is gone by then.
        CrawlLog each;
        each.Attach(crawler);
        crawler.CrawlerOptions = c.Options;
        // The start page's ancestors are avoided as the import does.
        crawler.OnInitializeEntry = [&](TOxWebCacheManager*, TOxWebCacheEntry*, int, int, QStringList& avoid) {
            // The addresses to avoid are given in lower case. The start page goes in only while
            // the list is empty, and it is what keeps the "Home" link of a.html out of the
            // results.
            if ((c.Options & coAvoidRepeated) && avoid.isEmpty())
                avoid << Url("index.html").toLower();
        };
        crawler.Crawl(Url("index.html"), 2, nullptr, {}, {});
        EXPECT_EQ(each.Links, c.Links);
    }
}

TEST_F(OxWebCacheManagerCrawl, FramesetsGiveTheirFramesLinksAndInlineFramesAddThem)
{
    crawler.Crawl(Url("frames.html"), 1, nullptr, {}, {});
    crawler.Crawl(Url("inline.html"), 1, nullptr, {}, {});
    // The frames are read for their links but do not count as pages of their own, so two crawls
    // give two lists.
    ASSERT_EQ(log.Links.size(), 2);
    // The frameset's own link is dropped, whereas the page with inline frames keeps its own link
    // after those of the frames. The second crawl reports l1.html and r1.html again, so the memory
    // of repeats lasts for one crawl only.
    EXPECT_EQ(log.Links[0], (QStringList { "l1.html|Left one", "r1.html|Right one" }));
    EXPECT_EQ(log.Links[1], (QStringList { "l1.html|Left one", "r1.html|Right one", "own.html|Own link" }));
}

TEST_F(OxWebCacheManagerCrawl, AMissingPageIsReportedWithItsCodeAndTheServersText)
{
    // Starts as true, so the check below passes only if the handler ran and saw the flag cleared.
    bool cancelledBefore = true;
    crawler.OnInitializeEntry = [&](TOxWebCacheManager* sender, TOxWebCacheEntry*, int, int, QStringList&) {
        cancelledBefore = sender->Cancelled;
    };
    crawler.Crawl(Url("gone.html"), 2, nullptr, {}, {});
    EXPECT_FALSE(cancelledBefore);
    EXPECT_TRUE(log.Pages.isEmpty());
    ASSERT_EQ(log.Errors.size(), 1);
    // The text comes from the server's answer and the code from the crawler. The last error is set
    // as well, for callers without a handler.
    EXPECT_EQ(log.Errors[0], QStringLiteral("gone.html Not Found 12028"));
    EXPECT_EQ(OxGetLastError(), OxErrItemNotFound);
}

TEST_F(OxWebCacheManagerCrawl, AnErrorHandlerThatCancelsStopsTheCrawl)
{
    site.Write("broken.html", "<html><body><a href=\"gone1.html\">One</a><a href=\"gone2.html\">Two</a></body></html>");
    // Replaces the handler of the log, so failures are not recorded there in this test.
    crawler.OnUrlError
        = [](TOxWebCacheManager*, const QString&, const QString&, quint32, bool& cancel) { cancel = true; };
    // -1 tells a handler that was never called from one that got an empty list.
    int notCrawled = -1;
    crawler.OnCrawlerCancelled
        = [&](TOxWebCacheManager*, TOxWebCacheEntryList& links) { notCrawled = links.GetCount(); };
    crawler.Crawl(Url("broken.html"), 3, nullptr, {}, {});
    EXPECT_TRUE(crawler.Cancelled);
    // gone2.html must not appear: the cancel from gone1.html takes effect before the next request.
    EXPECT_EQ(FetchedPaths(server, 2), (QStringList { "broken.html", "gone1.html" }));
    // The second link was never crawled.
    EXPECT_EQ(notCrawled, 1);
}

TEST(OxWebCacheManagerTls, AnHttpsPageIsFetchedOverTlsOnItsOwnPort)
{
    SKIP_WITHOUT_OPENSSL();
    CrawlerSite site;
    QTemporaryDir certs;
    ASSERT_TRUE(OxMakeTestCertificates(certs.path()));
    TOxHttpTestServer server(site.Args({ QStringLiteral("--tls-cert"), certs.filePath(QStringLiteral("server.pem")),
        QStringLiteral("--tls-key"), certs.filePath(QStringLiteral("server.key")) }));
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // The server gives its address as http even with a certificate set, so the scheme is swapped
    // here.
    const QString start = server.Url(QStringLiteral("/files/index.html")).replace("http://", "https://");
    TOxWebCacheManager crawler;
    CrawlLog log;
    log.Attach(crawler);
    // Certificate checks stay on: an unknown authority is refused.
    crawler.Crawl(start, 1, nullptr, {}, {});
    EXPECT_TRUE(log.Pages.isEmpty());
    ASSERT_EQ(log.Errors.size(), 1);
    EXPECT_TRUE(log.Errors[0].endsWith(QLatin1String(" 12169"))) << log.Errors[0].toStdString();

    // The test's own authority is now accepted. The same crawler is used again, which shows that a
    // refused connection does not block a later one.
    crawler.CaFile = certs.filePath(QStringLiteral("ca.pem"));
    crawler.Crawl(start, 1, nullptr, {}, {});
    ASSERT_EQ(log.Pages, QStringList { "index.html" });
    // All options by default: the image-only link too.
    EXPECT_EQ(log.Links[0].size(), 4);
}

TEST(OxWebCacheManager, ConnectionsAndCredentialsAreKeptPerSchemeHostAndPort)
{
    struct TCase {
        const char* Url;
        const char* Key;
    };
    // The key has the host in lower case and always a port: 80 for http and 443 for https where
    // none is given. An address without a scheme counts as http.
    const TCase cases[] = {
        { "http://Example.org/a", "http://example.org:80" },
        { "https://example.org/a", "https://example.org:443" },
        { "https://example.org:8443/a", "https://example.org:8443" },
        { "example.org/a", "http://example.org:80" },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TOxWebCacheManager::ConnectionKey(QString::fromLatin1(c.Url)), QString::fromLatin1(c.Key)) << c.Url;

    CrawlerSite site;
    // The link in cross.html needs the port of the running server, so the server is started before
    // the page is written.
    TOxHttpTestServer secured(site.Args({ QStringLiteral("--auth"), QStringLiteral("ann:secret") }));
    ASSERT_TRUE(secured.IsRunning());
    // A page on 127.0.0.1 links to the same server by another name, and back.
    site.Write("cross.html",
        ("<html><body><a href=\"" + secured.Url("/files/c.html", "localhost") + "\">Elsewhere</a>"
            + "<a href=\"d.html\">Here</a></body></html>")
            .toUtf8());
    TOxWebCacheManager crawler;
    // No options, so nothing is filtered as a repeat.
    crawler.CrawlerOptions = 0;
    QStringList asked;
    crawler.OnServerAuthenticate
        = [&](TOxWebCacheManager*, const QString& url, QString& user, QString& password, bool prompt) {
              // The flag is written as 0 or 1, so each line shows the server asked for and whether
              // a prompt was allowed.
              asked << QStringLiteral("%1 %2").arg(TOxWebCacheManager::ConnectionKey(url)).arg(prompt);
              user = QStringLiteral("ann");
              password = QStringLiteral("secret");
              return true;
          };
    CrawlLog log;
    log.Attach(crawler);
    crawler.Crawl(
        secured.Url(QStringLiteral("/files/cross.html")), 2, nullptr, QStringLiteral("ann"), QStringLiteral("secret"));
    // The credentials are valid on both names, so all three pages are read.
    EXPECT_EQ(log.Pages, (QStringList { "cross.html", "c.html", "d.html" })) << log.Errors.join(u'\n').toStdString();
    const QString port = QString::number(secured.Port());
    // Each change of scheme, host and port asks again, without prompting.
    EXPECT_EQ(asked,
        (QStringList {
            "http://127.0.0.1:" + port + " 0", "http://localhost:" + port + " 0", "http://127.0.0.1:" + port + " 0" }));
}

TEST(OxWebCacheManager, IsSameSiteComparesTheSecondLevelLabel)
{
    // Case, subdomain and the last label are ignored: "example" matches "example" although one
    // ends in com and the other in org. An empty address matches nothing.
    EXPECT_TRUE(TOxWebCacheManager::IsSameSite("http://cdn.Example.com/x.js", "http://www.example.org/"));
    EXPECT_FALSE(TOxWebCacheManager::IsSameSite("http://cdn.other.com/x.js", "http://www.example.com/"));
    EXPECT_FALSE(TOxWebCacheManager::IsSameSite("http://www.example.com/x.js", QString()));
}

} // namespace

namespace {

// Two pages share one image. One of them also has a style sheet with its own background image and
// a link to a page with an image, so resources are found at several removes.
class OxWebCacheManagerCaching : public ::testing::Test {
protected:
    void SetUp() override
    {
        site.Write("one.html",
            "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body><img src=\"shared.png\">"
            "<a href=\"sub.html\">Sub</a></body></html>");
        site.Write("two.html", "<html><body><img src=\"shared.png\"><script src=\"app.js\"></script></body></html>");
        site.Write("sub.html", "<html><body><img src=\"deep.png\"></body></html>");
        site.Write("style.css", "body { background: url(back.png) }");
        site.Write("shared.png", "\x89PNG\r\n\x1a\nshared");
        site.Write("back.png", "\x89PNG\r\n\x1a\nback");
        site.Write("deep.png", "\x89PNG\r\n\x1a\ndeep");
        site.Write("app.js", "var x = 1;");
        ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
        crawler.SetCache(&cache);
        // Called for a resource that this synchronisation has already stored and need not fetch
        // again.
        crawler.OnEntryAlreadyInCache
            = [this](TOxWebCacheManager*, const QString& url, int, int) { already << url.section(u'/', -1); };
        crawler.OnUrlError
            = [this](TOxWebCacheManager*, const QString& url, const QString&, quint32, bool&) { errors << url; };
    }
    QString Url(const QString& name) const { return server.Url(QStringLiteral("/files/") + name); }
    // How often the name was asked for, once the server logged all requests.
    int Fetches(const QString& name, int allRequests) { return int(FetchedPaths(server, allRequests).count(name)); }

    CrawlerSite site;
    TOxHttpTestServer server { site.Args() };
    // The folder must exist before the cache opens in it, and the cache must outlive the crawler
    // that holds a pointer to it.
    QTemporaryDir cacheDir;
    TOxWebCache cache { cacheDir.path() };
    TOxWebCacheManager crawler;
    QStringList already;
    QStringList errors;
};

TEST_F(OxWebCacheManagerCaching, PagesTheirResourcesAndLinkedPagesGoToTheCache)
{
    TOxWebCacheEntryList list;
    // Level 1 takes in the linked sub.html and its image, while level 0 stops at the page and its
    // resources. The kinds 1 | 8 are the 9 that OxSyncResourceKinds gives for images alone.
    list.AddEntry(Url("one.html"), 1, nullptr, 1 | 8);
    list.AddEntry(Url("two.html"), 0, nullptr, 1);
    // The site has no such page, so an attempt to fetch it would also show up in the errors.
    list.AddEntry(Url("far.html"), 4, nullptr, 1);
    crawler.BeginSync();
    EXPECT_GT(crawler.CacheEntries(list), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u' ').toStdString();

    for (const char* name : { "one.html", "style.css", "back.png", "shared.png", "sub.html", "deep.png", "two.html" })
        EXPECT_TRUE(cache.IsUrlInCache(Url(QLatin1String(name)))) << name;
    // Scripts were not asked for; a level-4 entry is never cached and stays.
    EXPECT_FALSE(cache.IsUrlInCache(Url("app.js")));
    EXPECT_FALSE(cache.IsUrlInCache(Url("far.html")));
    // CacheEntries takes the entries it has dealt with off the list, and what remains was not
    // cached.
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(list.GetItem(0)->Url.endsWith(QLatin1String("far.html")));
    EXPECT_EQ(Fetches("far.html", 7), 0);

    // The shared image is fetched once; the second page finds it stored.
    EXPECT_EQ(Fetches("shared.png", 7), 1);
    EXPECT_EQ(Fetches("one.html", 7), 1);
    // The seven requests are one.html, style.css, back.png, shared.png, sub.html, deep.png and
    // two.html.
    EXPECT_EQ(FetchedPaths(server, 7).size(), 7);
    EXPECT_EQ(already, QStringList { "shared.png" });
    TOxWebCacheEntryInfo one;
    TOxWebCacheEntryInfo two;
    ASSERT_TRUE(cache.FindEntry(Url("one.html"), one));
    ASSERT_TRUE(cache.FindEntry(Url("two.html"), two));
    // Each page of the list gets a group of its own in the cache.
    EXPECT_NE(one.GroupId, two.GroupId);
    // The level of the entry is stored in its header block.
    EXPECT_EQ(ReadCacheHeaderLevel(one.HeaderInfo), 1);
}

TEST_F(OxWebCacheManagerCaching, ANewSynchronisationFetchesAgain)
{
    TOxWebCacheEntryList list;
    list.AddEntry(Url("two.html"), 0, nullptr, 1);
    crawler.BeginSync();
    crawler.CacheEntries(list);
    // The first run emptied the list, so the page has to be added again.
    list.AddEntry(Url("two.html"), 0, nullptr, 1);
    crawler.BeginSync();
    crawler.CacheEntries(list);
    // Four requests in all: two.html and shared.png, once per run. BeginSync starts the record of
    // stored files anew, so a copy from the run before is not taken as current.
    EXPECT_EQ(Fetches("shared.png", 4), 2);
    EXPECT_TRUE(already.isEmpty());
}

} // namespace
