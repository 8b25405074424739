#include "OxOfflineCache.h"

#include "OxUWebCache.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace {

const QByteArray OfflineHttp = QByteArrayLiteral("cvhttp");
const QByteArray OfflineHttps = QByteArrayLiteral("cvhttps");

QString CacheKey(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

class TOxOfflineInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl offline = TOxOfflineCache::Instance().OfflineUrl(info.requestUrl());
        if (!offline.isEmpty())
            info.redirect(offline);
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
        auto* buffer = new QBuffer(job);
        buffer->setData(body.readAll());
        buffer->open(QIODevice::ReadOnly);
        job->reply(contentType.toUtf8(), buffer);
    }
};

} // namespace

TOxOfflineCache& TOxOfflineCache::Instance()
{
    static TOxOfflineCache instance;
    return instance;
}

QUrl TOxOfflineCache::OfflineUrl(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (!FOffline || !FCache || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || !FCache->IsUrlInCache(CacheKey(url)))
        return {};
    QUrl offline = url;
    offline.setScheme(QString::fromLatin1(scheme == QLatin1String("https") ? OfflineHttps : OfflineHttp));
    return offline;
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
    profile->setUrlRequestInterceptor(new TOxOfflineInterceptor(profile));
    auto* handler = new TOxOfflineSchemeHandler(profile);
    profile->installUrlSchemeHandler(OfflineHttp, handler);
    profile->installUrlSchemeHandler(OfflineHttps, handler);
}
