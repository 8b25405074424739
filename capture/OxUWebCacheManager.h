#pragma once

#include "OxUWebCache.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

enum TOxCrawlerOption {
    coAvoidRepeated = 1 << 0,
    coLocalLinksOnly = 1 << 1,
    coWebContentOnly = 1 << 2,
    coExecuteScripts = 1 << 3,
    coSortLinks = 1 << 4,
    coIgnoreEmptyTitles = 1 << 5,
};
using TOxCrawlerOptions = int;
constexpr TOxCrawlerOptions OxAllCrawlerOptions = 0x3F;

enum TOxCrawlerDuplicates { cdIgnore, cdReplace, cdDuplicate };

class TOxWebCacheManager;

// Answers true when it gave credentials for the address.
using TOxCacheAuthenticate = std::function<bool(
    TOxWebCacheManager* sender, const QString& url, QString& userName, QString& password, bool promptUser)>;
using TOxCacheOperation
    = std::function<void(TOxWebCacheManager* sender, TOxWebCacheEntry* entry, int docIndex, int docCount)>;
using TOxCacheProgress
    = std::function<void(TOxWebCacheManager* sender, const QString& url, int fileIndex, int fileCount)>;
using TOxCacheMgrUrlErrorEvent = std::function<void(
    TOxWebCacheManager* sender, const QString& url, const QString& errorText, quint32 errorCode, bool& cancel)>;
using TOxProcessEntryListEvent
    = std::function<void(TOxWebCacheManager* sender, TOxWebCacheEntry* entry, TOxWebCacheEntryList& links, int level)>;
using TOxInitEntryEvent = std::function<void(
    TOxWebCacheManager* sender, TOxWebCacheEntry* entry, int docIndex, int docCount, QStringList& avoidList)>;
using TOxCrawlerCancelledEvent = std::function<void(TOxWebCacheManager* sender, TOxWebCacheEntryList& links)>;

// Collects the links of a page after its scripts ran (a hidden browser page,
// given by the UI layer); false when the page could not be loaded.
using TOxScriptLinkCollector = std::function<bool(TOxWebCacheManager* sender, const QString& url,
    TOxWebCacheEntry* entry, QStringList& avoidList, TOxWebCacheEntryList& links)>;

// Network error codes the crawler reports for a refused page.
constexpr quint32 OxErrInvalidOperation = 12016;
constexpr quint32 OxErrItemNotFound = 12028;
constexpr quint32 OxErrInvalidServerResponse = 12152;
constexpr quint32 OxErrInvalidUrl = 12005;
constexpr quint32 OxErrAccessDenied = 0x80070005;

// Follows the links of a start page through levels, and stores pages with
// their resources in the program's web cache for offline reading. Runs on
// the caller's thread; the owner stops a run by setting Cancelled. One
// connection per scheme, host and port, each speaking its own scheme with
// certificate checks on; credentials obtained for one of them go to it only.
class TOxWebCacheManager {
public:
    TOxWebCacheManager();
    ~TOxWebCacheManager();
    TOxWebCacheManager(const TOxWebCacheManager&) = delete;
    TOxWebCacheManager& operator=(const TOxWebCacheManager&) = delete;

    QString UserAgent;
    int ReadBuffer = 8192;
    TOxCrawlerOptions CrawlerOptions = OxAllCrawlerOptions;
    // Kept for the owner, which applies it to the links it is handed.
    TOxCrawlerDuplicates Duplicates = cdIgnore;
    QString UserName;
    QString Password;
    QString ProxyUserName;
    QString ProxyPassword;
    // Authorities trusted instead of the system's (empty: the system's).
    QString CaFile;
    bool Cancelled = false;

    TOxCacheAuthenticate OnServerAuthenticate;
    TOxCacheAuthenticate OnProxyAuthenticate;
    TOxCacheOperation OnCacheInitializing;
    TOxCacheOperation OnCacheBegins;
    TOxCacheProgress OnCacheProgress;
    TOxCacheProgress OnEntryAlreadyInCache;
    TOxCacheMgrUrlErrorEvent OnUrlError;
    std::function<void(TOxWebCacheManager* sender)> OnCacheFinalizing;
    TOxProcessEntryListEvent OnProcessEntryLinks;
    TOxInitEntryEvent OnInitializeEntry;
    TOxCrawlerCancelledEvent OnCrawlerCancelled;
    TOxScriptLinkCollector ScriptLinkCollector;

    QString GetUserAgent() const;
    const TOxWebHeaders& Headers() const { return FHeaders; }
    QString StartUrl() const { return FStartUrl; }
    int DocCount() const { return FDocCount; }
    int DocIndex() const { return FDocIndex; }
    int ConnectionCount() const { return int(FConnections.size()); }

    void Crawl(const QString& url, int levels, void* data, const QString& userName, const QString& password);

    // The cache the offline copies go to (not owned).
    void SetCache(TOxWebCache* cache) { FCache = cache; }
    // Entries stored from now on count as done for this synchronisation.
    void BeginSync();
    // Stores the pages of the list with their resources and the pages they
    // link to, level by level from 3 down; entries leave the list as they
    // are processed, one above level 3 stays. Answers the bytes stored.
    qint64 CacheEntries(TOxWebCacheEntryList& list);
    bool NeedsCaching(const QString& url, int level);
    bool CollectResources(const QString& url, const QString& base, int& newLinks, TOxWebCacheEntryList& nextList,
        QStringList& resources, int level, quint8 kinds);

    bool Download(const QString& url, QByteArray& body, bool htmlOnly);
    bool DownloadText(const QString& url, QString& text, bool htmlOnly);
    void CloseConnections();

    bool CollectLinks(const QString& url, TOxWebCacheEntry* entry, QStringList* framesVisited, QStringList& avoidList,
        TOxWebCacheEntryList& links, int level);
    // Whether the link passes the crawl's rules; with coAvoidRepeated it
    // then joins the avoid list.
    bool AcceptLink(const QString& url, const TOxWebCacheEntryList& links, QStringList& avoidList) const;

    // The second-level labels of both hosts agree, ignoring case.
    static bool IsSameSite(const QString& url, const QString& base);
    // The connection key of an address: scheme, host and port, lower case.
    static QString ConnectionKey(const QString& url);

private:
    TOxCacheConnection* GetConnection(const QString& url);
    void SetServerCredentialsFor(const QString& url, TOxCacheConnection& connection);
    void ProcessEntry(TOxWebCacheEntry* entry, int level, QStringList& avoidList, TOxWebCacheEntryList& next);
    void ReportUrlError(const QString& url, const QString& text, quint32 code);
    qint64 CacheEntry(TOxWebCacheEntry* entry, TOxWebCacheEntryList& nextList, int& newLinks);
    qint64 StoreInCache(const QString& url, qint64 groupId, int level);
    // A body fetched for parsing, kept so that storing it needs no second request.
    struct TFetched {
        TOxWebHeaders Headers;
        QByteArray Body;
    };
    bool FetchOnce(const QString& url, TFetched& fetched);

    QMap<QString, std::shared_ptr<TOxCacheConnection>> FConnections;
    QString FAuthKey;
    TOxWebHeaders FHeaders;
    QString FStartUrl;
    int FDocCount = 0;
    int FDocIndex = 0;
    TOxWebCache* FCache = nullptr;
    QSet<QString> FSynced;
    QHash<QString, TFetched> FFetched;
    qint64 FLastGroupId = 0;
};
