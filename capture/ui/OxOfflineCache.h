#pragma once

#include <QString>
#include <QUrl>

class QWebEngineProfile;
class TOxWebCache;

// While the program works offline (IsWorkingOffline), the browser shows the
// pages the web cache holds from it and loads nothing else from the network: requests for such addresses are sent to a
// scheme of our own
// ("cvhttp", "cvhttps") whose handler answers from the cache. Relative links
// of a page shown so stay in that scheme and are served the same way.
class TOxOfflineCache {
public:
    static TOxOfflineCache& Instance();

    // Not owned; null switches serving off.
    void SetCache(TOxWebCache* cache) { FCache = cache; }
    TOxWebCache* Cache() const { return FCache; }

    // The address in our scheme when it is to be served from the cache, else empty.
    QUrl OfflineUrl(const QUrl& url) const;

private:
    TOxWebCache* FCache = nullptr;
};

// The program's web cache ("Corvelle/WebCache" in the user's cache folder),
// opened at the first call (again when that folder changed) and from then
// on the one offline pages are served from; raises when it cannot be opened.
TOxWebCache* OxProgramWebCache();
// Makes our schemes known to the engine as web-like (host and port, so links
// of a served page resolve in them); before the application object exists.
void OxRegisterOfflineSchemes();

// A page archive shown from its file ("mht", "mhtml"): the engine lets it
// load nothing but its own parts and data: URLs.
bool OxIsPageArchiveUrl(const QUrl& url);
// The web address a URL of our scheme stands for (empty for any other URL).
QUrl OxOnlineUrl(const QUrl& url);
// The interceptor and the handlers on the browser profile. The interceptor
// also keeps a stored page archive from loading anything from the network.
void OxInstallOfflineCache(QWebEngineProfile* profile);
