/*
 * Collects the text and links of a page after its own scripts have run. CollectWithScripts loads
 * the address in a hidden page, waits for the load, runs AnchorsScript there and passes each
 * anchor through the crawler's own rules into the link list. The work looks synchronous to the
 * crawler, but WaitUntil runs a nested event loop, so other events of the program are handled
 * meanwhile. The crawled pages share one profile, separate from the browser's.
 */
#include "OxScriptCrawl.h"

#include "OxHTMLUtils.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace {

QWebEngineProfile* ScriptCrawlProfile()
{
    // The profile belongs to the application object; the guarded pointer turns null when that is
    // destroyed, and a later call would build a new profile.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Off the record: nothing of a crawled page is kept.
        profile = new QWebEngineProfile(qApp);
        QObject::connect(profile, &QWebEngineProfile::downloadRequested,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
        QWebEngineSettings* settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        // Only text and anchors are read, so images would just cost time.
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    }
    return profile;
}

class TOxScriptCrawlPage : public QWebEnginePage {
public:
    explicit TOxScriptCrawlPage(QObject* parent)
        : QWebEnginePage(ScriptCrawlProfile(), parent)
    {
    }
    bool Loaded = false;

protected:
    // The page's own load only: its scripts take it nowhere else, while
    // loading or after (a script's move to another page counts as a redirect
    // here, so redirects are refused too).
    bool acceptNavigationRequest(const QUrl&, NavigationType, bool isMainFrame) override
    {
        // Frames may load their documents until the page has finished; after that they stay where
        // they are.
        if (!isMainFrame)
            return !Loaded;
        // The exchange returns the old value: the first request finds false and is accepted, each
        // later one finds true and is refused.
        return !std::exchange(FStarted, true);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    // Script dialogs are answered at once, since nobody sees this page and an open dialog would
    // hold up its scripts.
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }

private:
    bool FStarted = false;
};

// Waits until done() or the time limit, the crawler's cancel stopping it too.
bool WaitUntil(const std::function<bool()>& done, TOxWebCacheManager* crawler, int timeLimitMs)
{
    // Each call starts its own clock, so loading the page and reading its anchors are timed
    // separately.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || crawler->Cancelled || clock.elapsed() > timeLimitMs)
            loop.quit();
    });
    poll.start(20);
    // When the condition already holds, the loop is not entered; a quit before exec would have no
    // effect.
    if (!done())
        loop.exec();
    // The condition is asked once more, so success on the last poll counts, while a cancel wins
    // even over a finished wait.
    return done() && !crawler->Cancelled;
}

// The href property is the address already resolved against the page, so relative links arrive
// complete. Anchors without one, such as named targets, are left out.
const char* const AnchorsScript = R"(
(function () {
    var out = { text: document.body ? document.body.innerText : '', anchors: [] };
    var all = document.getElementsByTagName('a');
    for (var i = 0; i < all.length; ++i)
        if (all[i].href) out.anchors.push({ href: all[i].href, html: all[i].outerHTML });
    return out;
})())";

bool CollectWithScripts(TOxWebCacheManager* crawler, const QString& address, TOxWebCacheEntry* entry,
    QStringList& avoidList, TOxWebCacheEntryList& links, int timeLimitMs)
{
    QString url = address;
    if (!CanonicalizeUrlInPlace(url))
        return false;
    TOxScriptCrawlPage page(nullptr);
    bool finished = false;
    // The load's outcome is not looked at: whatever document is there gets read. From here on
    // Loaded also stops the frames from navigating.
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool) {
        finished = true;
        page.Loaded = true;
    });
    page.load(QUrl(url));
    if (!WaitUntil([&] { return finished; }, crawler, timeLimitMs))
        return false;
    QVariant result;
    bool answered = false;
    // In the application world the page's scripts cannot replace the functions this script uses.
    page.runJavaScript(
        QString::fromLatin1(AnchorsScript), QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
            result = value;
            answered = true;
        });
    if (!WaitUntil([&] { return answered; }, crawler, timeLimitMs))
        return false;
    const QVariantMap found = result.toMap();
    // The text is added to what the entry already holds.
    entry->Text += found.value(QStringLiteral("text")).toString();
    const bool ignoreUntitled = crawler->CrawlerOptions & coIgnoreEmptyTitles;
    for (const QVariant& anchor : found.value(QStringLiteral("anchors")).toList()) {
        const QVariantMap fields = anchor.toMap();
        QString href = fields.value(QStringLiteral("href")).toString();
        // The address is brought to its canonical form first, so that AcceptLink and the avoid
        // list see one spelling of it.
        if (!CanonicalizeUrlInPlace(href) || !crawler->AcceptLink(href, links, avoidList))
            continue;
        if (crawler->CrawlerOptions & coAvoidRepeated)
            avoidList.append(href.toLower());
        QString title;
        int pos = 1;
        GetHtmlElementWord(fields.value(QStringLiteral("html")).toString(), QStringLiteral("a"), title, pos);
        // An anchor without text, such as one around an image, is dropped or gets a title made
        // from its address, as the crawler's options say.
        if (title.isEmpty()) {
            if (ignoreUntitled)
                continue;
            title = UrlToTitle(href);
        }
        links.AddLink(href, title, 0);
    }
    return true;
}

} // namespace

// The limit is captured by value, so the collector can be kept after this call has returned.
TOxScriptLinkCollector OxScriptLinkCollector(int timeLimitMs)
{
    return [timeLimitMs](TOxWebCacheManager* crawler, const QString& url, TOxWebCacheEntry* entry,
               QStringList& avoidList, TOxWebCacheEntryList& links) {
        return CollectWithScripts(crawler, url, entry, avoidList, links, timeLimitMs);
    };
}
