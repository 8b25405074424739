/*
 * Answers web requests from the program's cache while it works offline. The interceptor asks
 * OfflineUrl about each request and redirects one the cache holds to cvhttp or cvhttps; the scheme
 * handler turns that address back with OxOnlineUrl, finds the entry and replies with its file.
 * Both reach the cache through the TOxOfflineCache singleton, which holds an unowned pointer set
 * by OxProgramWebCache. The schemes must be registered before the application object exists, and
 * the interceptor and handler are then installed on each profile that is to serve offline pages.
 */
#include "OxOfflineCache.h"

#include "OxUWebCache.h"
#include "OxUWorkOffline.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <memory>

namespace {

// Plain constants: the schemes are registered before any object of the
// program is constructed.
constexpr char OfflineHttp[] = "cvhttp";
constexpr char OfflineHttps[] = "cvhttps";

// The lookup in OfflineUrl and the one in the scheme handler must build the same key, or a
// redirected request would find no entry. The fragment is dropped, so page#top and page share one
// entry.
QString CacheKey(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// Our own two schemes count as local: a request already redirected to the cache must not be
// blocked afterwards.
bool IsLocalScheme(const QString& scheme)
{
    static const QStringList local { QStringLiteral("file"), QStringLiteral("data"), QStringLiteral("about"),
        QStringLiteral("cid"), QStringLiteral("qrc"), QStringLiteral("blob"), QString::fromLatin1(OfflineHttp),
        QString::fromLatin1(OfflineHttps) };
    return local.contains(scheme);
}

// While the program works offline, what the cache holds is served from it and
// nothing else leaves the machine; a stored page archive never loads anything
// from the network.
class TOxOfflineInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // The redirect comes before the blocking test, since offline every other web request is
        // blocked. For a request already in our scheme OfflineUrl is empty, so it is not
        // redirected again.
        const QUrl offline = TOxOfflineCache::Instance().OfflineUrl(info.requestUrl());
        if (!offline.isEmpty()) {
            info.redirect(offline);
            return;
        }
        if (IsLocalScheme(info.requestUrl().scheme().toLower()))
            return;
        // The archive rule looks at the page that makes the request, not at the address requested,
        // and holds online as well.
        if (IsWorkingOffline() || OxIsPageArchiveUrl(info.firstPartyUrl()))
            info.block(true);
    }
};

class TOxOfflineSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        TOxWebCache* cache = TOxOfflineCache::Instance().Cache();
        TOxWebCacheEntryInfo info;
        QString contentType;
        // An entry whose stored header gives no content type fails like a missing one, because the
        // reply has to name a type.
        if (!cache || !cache->FindEntry(CacheKey(OxOnlineUrl(job->requestUrl())), info)
            || !ReadCacheHeaderContentType(info.HeaderInfo, contentType)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile body(info.FilePath);
        if (!body.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the buffer after this method has returned; as a child of the job it
        // lives as long as the request.
        auto* buffer = new QBuffer(job);
        buffer->setData(body.readAll());
        buffer->open(QIODevice::ReadOnly);
        job->reply(contentType.toUtf8(), buffer);
    }
};

} // namespace

bool OxIsPageArchiveUrl(const QUrl& url)
{
    const QString suffix = QFileInfo(url.path()).suffix().toLower();
    return url.isLocalFile() && (suffix == QLatin1String("mht") || suffix == QLatin1String("mhtml"));
}

TOxOfflineCache& TOxOfflineCache::Instance()
{
    static TOxOfflineCache instance;
    return instance;
}

QUrl TOxOfflineCache::OfflineUrl(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (!IsWorkingOffline() || !FCache || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || !FCache->IsUrlInCache(CacheKey(url)))
        return {};
    // Only the scheme changes; host, port, path and query stay, so OxOnlineUrl can restore the
    // address. https becomes cvhttps and http becomes cvhttp.
    QUrl offline = url;
    offline.setScheme(QString::fromLatin1(scheme == QLatin1String("https") ? OfflineHttps : OfflineHttp));
    return offline;
}

TOxWebCache* OxProgramWebCache()
{
    static std::unique_ptr<TOxWebCache> cache;
    static QString openFolder;
    // The folder is looked up at every call, as every folder of the user is:
    // another user's environment gets a cache of its own.
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                               .filePath(QStringLiteral("Corvelle/WebCache"));
    if (!cache || folder != openFolder) {
        // The singleton lets go of the old cache before it is destroyed. If opening the new one
        // raises, both pointers stay null and the next call tries again.
        TOxOfflineCache::Instance().SetCache(nullptr);
        cache.reset();
        // Pages the user read are the user's own.
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        cache = std::make_unique<TOxWebCache>(folder);
        openFolder = folder;
        TOxOfflineCache::Instance().SetCache(cache.get());
    }
    return cache.get();
}

void OxRegisterOfflineSchemes()
{
    for (const char* name : { OfflineHttp, OfflineHttps }) {
        // A scheme that is already registered is skipped, so a repeated call does no harm.
        if (QWebEngineUrlScheme::schemeByName(name).name() == name)
            continue;
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
        // This compares pointers, not text, which works because the loop hands out the addresses
        // of these same two arrays.
        scheme.setDefaultPort(name == OfflineHttps ? 443 : 80);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

QUrl OxOnlineUrl(const QUrl& url)
{
    const QByteArray scheme = url.scheme().toLatin1().toLower();
    if (scheme != OfflineHttp && scheme != OfflineHttps)
        return {};
    QUrl online = url;
    online.setScheme(scheme == OfflineHttps ? QStringLiteral("https") : QStringLiteral("http"));
    return online;
}

void OxInstallOfflineCache(QWebEngineProfile* profile)
{
    // The profile does not take ownership of either object; as its children they are destroyed
    // with it. One handler serves both schemes.
    profile->setUrlRequestInterceptor(new TOxOfflineInterceptor(profile));
    auto* handler = new TOxOfflineSchemeHandler(profile);
    profile->installUrlSchemeHandler(OfflineHttp, handler);
    profile->installUrlSchemeHandler(OfflineHttps, handler);
}
