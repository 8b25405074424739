/*
 * Crawls a page whose script adds a link and then tries to navigate away, and checks which links
 * the crawler reports. A local server hands out the page, a script link collector is plugged into
 * the cache manager, and the OnProcessEntryLinks callback records links and text for each set of
 * options. The server's request log finally shows whether the navigation got through.
 */
#include "OxScriptCrawl.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(OxScriptCrawl, LinksTheScriptsMakeAreFoundAndUntitledOnesFollowTheOption)
{
    QTemporaryDir site;
    {
        QFile page(site.filePath(QStringLiteral("dyn.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body><p>Static</p><a href=\"static.html\">Static link</a>"
                   "<a href=\"pic.html\"><img src=\"pic.png\"></a>"
                   "<script>var a = document.createElement('a'); a.href = 'made.html'; a.textContent = 'Made link';"
                   "document.body.appendChild(a);"
                   "window.onload = function () { location.href = 'elsewhere.html'; };</script></body></html>");
    }
    TOxHttpTestServer server({ QStringLiteral("--root"), site.path() });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    struct TCase {
        TOxCrawlerOptions Options;
        QStringList Links;
    };
    // The second link holds only a picture and so has no text. Its title falls back to the file
    // name, giving "pic.html|pic.html", and coIgnoreEmptyTitles drops the link altogether.
    const QList<TCase> cases {
        { coExecuteScripts, { "static.html|Static link", "pic.html|pic.html", "made.html|Made link" } },
        { coExecuteScripts | coIgnoreEmptyTitles, { "static.html|Static link", "made.html|Made link" } },
    };
    for (const TCase& c : cases) {
        // A new crawler for each case keeps entries from the first run out of the second.
        TOxWebCacheManager crawler;
        crawler.CrawlerOptions = c.Options;
        crawler.ScriptLinkCollector = OxScriptLinkCollector();
        QStringList links;
        QString text;
        crawler.OnProcessEntryLinks
            = [&](TOxWebCacheManager*, TOxWebCacheEntry* entry, TOxWebCacheEntryList& found, int) {
                  text = entry->Text;
                  for (int i = 0; i < found.GetCount(); ++i)
                      links << found.GetItem(i)->Url.section(u'/', -1) + u'|' + found.GetItem(i)->Title;
              };
        crawler.Crawl(server.Url(QStringLiteral("/files/dyn.html")), 1, nullptr, {}, {});
        // The callback has filled links by the time Crawl returns, so no waiting is needed.
        EXPECT_EQ(links, c.Links);
        EXPECT_TRUE(text.contains(QLatin1String("Static")));
    }
    // The page's own navigation away was refused once it had loaded.
    for (const QString& line : server.Requests(2))
        EXPECT_FALSE(line.contains(QLatin1String("elsewhere.html"))) << line.toStdString();
}

} // namespace
