/*
 * Syncs a page into a web cache from a local server, stops that server, and then shows the page
 * from the cache in offline mode. The cache manager fills the cache, TOxOfflineCache is pointed at
 * it, and the working-offline switch decides whether an address is answered from there. The
 * browser host then loads the original address, and scripts read back its text and colour.
 */
#include "OxBrowserHost.h"
#include "OxOfflineCache.h"
#include "OxUWebCacheManager.h"
#include "OxUWorkOffline.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OfflineCacheTest : public TOxBrowserHostTest {
protected:
    void TearDown() override
    {
        // The offline switch and the cache instance outlive a single test, so both are reset here,
        // also when an ASSERT has ended the body early.
        SetWorkingOffline(false);
        TOxOfflineCache::Instance().SetCache(nullptr);
        TOxBrowserHostTest::TearDown();
    }
};

TEST_F(OfflineCacheTest, CachedPagesShowOfflineWithTheServerStopped)
{
    QTemporaryDir site;
    {
        // The block closes both files, which writes out their buffered content before the server
        // reads them.
        QFile page(site.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>Kept</title><link rel=\"stylesheet\" href=\"look.css\"></head>"
                   "<body><p id=\"text\">offline copy</p></body></html>");
        QFile sheet(site.filePath(QStringLiteral("look.css")));
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
        sheet.write("#text { color: rgb(1, 2, 3); }");
    }
    QTemporaryDir cacheDir;
    TOxWebCache cache(cacheDir.path());
    QUrl url;
    {
        // The server lives only in this block, so whatever loads after it cannot have come from
        // the network.
        TOxHttpTestServer server({ QStringLiteral("--root"), site.path() });
        ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
        url = QUrl(server.Url(QStringLiteral("/files/page.html")));
        TOxWebCacheManager manager;
        manager.SetCache(&cache);
        TOxWebCacheEntryList list;
        list.AddEntry(url.toString(), 0, nullptr, 8);
        manager.BeginSync();
        ASSERT_GT(manager.CacheEntries(list), 0);
    }
    TOxOfflineCache::Instance().SetCache(&cache);
    // Online, the stopped server is asked and nothing comes.
    EXPECT_TRUE(TOxOfflineCache::Instance().OfflineUrl(url).isEmpty());
    SetWorkingOffline(true);
    EXPECT_EQ(OxOnlineUrl(TOxOfflineCache::Instance().OfflineUrl(url)), url);
    EXPECT_TRUE(TOxOfflineCache::Instance().OfflineUrl(QUrl(QStringLiteral("http://127.0.0.1:9/none.html"))).isEmpty());

    ASSERT_TRUE(OxLoadAndWait(*host, url));
    EXPECT_EQ(OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('text').textContent")).toString(),
        QStringLiteral("offline copy"));
    // This colour is set in look.css alone, so it shows that the stylesheet was cached too,
    // although only the page was put in the list.
    EXPECT_EQ(
        OxRunInAgentWorld(*host, QStringLiteral("getComputedStyle(document.getElementById('text')).color")).toString(),
        QStringLiteral("rgb(1, 2, 3)"));
}

} // namespace
