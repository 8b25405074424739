/*
 * Loads web pages for two kinds of run. Crawl goes level by level: ProcessEntry gathers a page's
 * text and links, shows them to the owner's callbacks and queues the links for the next round.
 * CacheEntries also goes by level, but CollectResources first lists what a page needs and
 * StoreInCache then writes it to the cache. The loading done here goes through Download, which
 * picks the connection, answers login challenges and leaves the headers in FHeaders until the next
 * success replaces them. Offline copies need SetCache first, and BeginSync starts a new round of
 * storing. Cancelled is looked at between steps, not during a request.
 */
#include "OxUWebCacheManager.h"

#include "OxHTMLUtils.h"
#include "OxUCryptEngine.h"
#include "OxUToolsPath.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>

namespace {

// Closes the run's connections however the run ends.
struct TOxRunConnections {
    TOxWebCacheManager& Manager;
    ~TOxRunConnections() { Manager.CloseConnections(); }
};

// Sorts copies, because clearing the list drops its hold on the entries. The stable sort keeps
// page order among equal titles. The list is rebuilt from address, title and level alone; the
// other fields return to their defaults.
void SortLinksByTitle(TOxWebCacheEntryList& links)
{
    QList<TOxWebCacheEntry> copies;
    for (int i = 0; i < links.GetCount(); ++i)
        copies << *links.GetItem(i);
    std::stable_sort(copies.begin(), copies.end(), [](const TOxWebCacheEntry& a, const TOxWebCacheEntry& b) {
        return a.Title.compare(b.Title, Qt::CaseInsensitive) < 0;
    });
    links.Clear();
    for (const TOxWebCacheEntry& copy : std::as_const(copies))
        links.AddLink(copy.Url, copy.Title, copy.Level);
}

// Statuses without a case of their own share one code: 403, for example, gives OxErrInvalidUrl.
quint32 StatusErrorCode(int status)
{
    switch (status) {
    case 400:
        return OxErrInvalidOperation;
    case 404:
        return OxErrItemNotFound;
    case 500:
        return OxErrInvalidServerResponse;
    default:
        return OxErrInvalidUrl;
    }
}

QString SecondLevelLabel(const QString& url)
{
    const QStringList labels = ExtractUrlHost(url).split(u'.');
    return labels.size() < 2 ? labels.value(0) : labels.at(labels.size() - 2);
}

} // namespace

TOxWebCacheManager::TOxWebCacheManager() = default;

TOxWebCacheManager::~TOxWebCacheManager() = default;

QString TOxWebCacheManager::GetUserAgent() const
{
    return UserAgent.trimmed().isEmpty() ? GetDefaultUserAgent() : UserAgent;
}

QString TOxWebCacheManager::ConnectionKey(const QString& url)
{
    QString withScheme = url;
    if (!withScheme.contains(QLatin1String("://")))
        withScheme.prepend(QLatin1String("http://"));
    const QUrl parsed(withScheme);
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, parsed.host().toLower()).arg(port);
}

bool TOxWebCacheManager::IsSameSite(const QString& url, const QString& base)
{
    if (base.isEmpty())
        return false;
    return SecondLevelLabel(url).compare(SecondLevelLabel(base), Qt::CaseInsensitive) == 0;
}

// Finds or makes the connection for the address. The user agent, CA file and proxy login are read
// when a connection is made, so a later change to those fields does not reach one already in the
// map. The pointer belongs to FConnections and must not be used after CloseConnections.
TOxCacheConnection* TOxWebCacheManager::GetConnection(const QString& url)
{
    const QString key = ConnectionKey(url);
    auto found = FConnections.find(key);
    if (found != FConnections.end())
        return found->get();
    auto connection = std::make_shared<TOxCacheConnection>();
    connection->Handle.SetUserAgent(GetUserAgent());
    connection->Handle.SetCaFile(CaFile);
    // An offline copy wants what the server has now.
    connection->Handle.SetReload(true);
    if (!ProxyUserName.isEmpty())
        connection->Handle.SetProxyCredentials(ProxyUserName, ProxyPassword);
    FConnections.insert(key, connection);
    return connection.get();
}

void TOxWebCacheManager::CloseConnections()
{
    FConnections.clear();
}

// Brings connection and manager into line before a request. UserName and Password hold one login
// at a time, and FAuthKey names the server it is for. For another server all of it is wiped first,
// on the connection too, so that a handler that gives nothing leaves no old login behind.
void TOxWebCacheManager::SetServerCredentialsFor(const QString& url, TOxCacheConnection& connection)
{
    const QString key = ConnectionKey(url);
    if (!FAuthKey.isEmpty() && key == FAuthKey) {
        if (connection.UserName != UserName) {
            connection.UserName = UserName;
            connection.Password = Password;
            connection.Handle.SetServerCredentials(UserName, Password);
        }
        return;
    }
    // Credentials belong to the scheme, host and port they were obtained for.
    UserName.clear();
    Password.clear();
    FAuthKey.clear();
    connection.UserName.clear();
    connection.Password.clear();
    connection.Handle.SetServerCredentials({}, {});
    QString user;
    QString password;
    // The last argument asks the handler not to prompt the user. When it answers true, FAuthKey is
    // set even for an empty user name, so the next request to the same server does not ask again;
    // after false it does.
    if (OnServerAuthenticate && OnServerAuthenticate(this, url, user, password, false)) {
        UserName = user;
        Password = password;
        FAuthKey = key;
        connection.UserName = user;
        connection.Password = password;
        if (!user.isEmpty())
            connection.Handle.SetServerCredentials(user, password);
    }
}

// The error code is set even when no handler is there. A handler can turn Cancelled on through its
// argument, but leaving that false does not undo an earlier cancel.
void TOxWebCacheManager::ReportUrlError(const QString& url, const QString& text, quint32 code)
{
    OxSetLastError(code);
    if (!OnUrlError)
        return;
    bool cancel = false;
    OnUrlError(this, url, text, code, cancel);
    if (cancel)
        Cancelled = true;
}

// True only for status 200. The body is emptied first, so a failure leaves it empty. With htmlOnly
// another content type gives false without an error report, yet FHeaders already holds that
// response's headers.
bool TOxWebCacheManager::Download(const QString& address, QByteArray& body, bool htmlOnly)
{
    body.clear();
    QString url = address;
    if (!CanonicalizeUrlInPlace(url)) {
        ReportUrlError(address, QStringLiteral("Invalid address"), OxErrInvalidUrl);
        return false;
    }
    TOxCacheConnection* connection = GetConnection(url);
    SetServerCredentialsFor(url, *connection);
    TOxHttpFetch& fetch = connection->Handle;
    fetch.SetUrl(url);
    QString statusText;
    quint32 code = 0;
    bool answeredServer = false;
    bool answeredProxy = false;
    // Further rounds happen only after a 401 or 407; any other outcome leaves the loop. The limit
    // ends an exchange in which the server keeps refusing, and the access denied code of the last
    // round is then reported.
    for (int send = 0; send < 100; ++send) {
        QByteArray received;
        const TOxHttpResponse response = fetch.Get(received, HttpGetBodyLimit());
        if (!response.Completed) {
            statusText = response.ErrorText;
            code = response.ErrorCode != 0 ? quint32(response.ErrorCode) : OxErrInvalidServerResponse;
            break;
        }
        const int status = response.StatusCode;
        if (status == 200) {
            FHeaders = OxWebHeadersFromResponse(url, response);
            // Not a page: nothing to crawl, and no error either.
            if (htmlOnly && !FHeaders.ContentType.contains(QLatin1String("text/html")))
                return false;
            body = received;
            return true;
        }
        statusText = response.StatusText;
        if (status == 401 || status == 407) {
            code = OxErrAccessDenied;
            const bool proxy = status == 407;
            // Proxy and server are tracked apart, since one request may meet both: a 407 answered
            // with the proxy login, then a 401 answered with the connection's, then 200. A second
            // 401 means that login was refused, so the user is asked.
            bool& answered = proxy ? answeredProxy : answeredServer;
            QString user = proxy ? ProxyUserName : connection->UserName;
            QString password = proxy ? ProxyPassword : connection->Password;
            // Credentials wait for the challenge: the first one is answered
            // with what the connection has before the user is asked.
            if (answered || user.isEmpty()) {
                const TOxCacheAuthenticate& ask = proxy ? OnProxyAuthenticate : OnServerAuthenticate;
                if (!ask || !ask(this, url, user, password, true) || user.isEmpty())
                    break;
                if (proxy) {
                    ProxyUserName = user;
                    ProxyPassword = password;
                    fetch.SetProxyCredentials(user, password);
                } else {
                    // Stored in the connection, the manager and FAuthKey together;
                    // SetServerCredentialsFor then finds a match on the next request to this
                    // server and keeps the login.
                    connection->UserName = UserName = user;
                    connection->Password = Password = password;
                    FAuthKey = ConnectionKey(url);
                    fetch.SetServerCredentials(user, password);
                }
            }
            answered = true;
            fetch.AnswerChallenge(response);
            continue;
        }
        code = StatusErrorCode(status);
        break;
    }
    ReportUrlError(url, statusText, code);
    return false;
}

// The text is left as it was when the download fails.
bool TOxWebCacheManager::DownloadText(const QString& url, QString& text, bool htmlOnly)
{
    QByteArray body;
    if (!Download(url, body, htmlOnly))
        return false;
    text = DecodeHtmlBytes(body);
    return true;
}

// Goes breadth first, with current holding this round's pages and next the links they yield. With
// levels 2 the start page is loaded at level 2 and its links at level 1; links found there are
// reported but not loaded. With levels 0 nothing is loaded, though OnCacheFinalizing is still
// called.
void TOxWebCacheManager::Crawl(
    const QString& url, int levels, void* data, const QString& userName, const QString& password)
{
    FStartUrl = url;
    UserName = userName;
    Password = password;
    FAuthKey.clear();
    FDocCount = 1;
    FDocIndex = 0;
    Cancelled = false;
    // Destroyed when the function is left, so the connections are still open during the closing
    // callbacks.
    TOxRunConnections closer { *this };
    TOxWebCacheEntryList current;
    TOxWebCacheEntryList next;
    QStringList avoidList;
    if (levels > 0)
        current.AddEntry(url, quint8(std::min(levels, 255)), data, 0);
    TOxWebCacheEntryList notCrawled;
    for (int level = levels; level >= 1 && !Cancelled; --level) {
        for (int i = 0; i < current.GetCount(); ++i) {
            ProcessEntry(current.GetItem(i), level, avoidList, next);
            // On a cancel, the pages of this round not yet begun and the links gathered for the
            // next one go to OnCrawlerCancelled. The page in hand is not among them.
            if (!Cancelled)
                continue;
            for (int rest = i + 1; rest < current.GetCount(); ++rest)
                notCrawled.AddEntryCopy(*current.GetItem(rest));
            notCrawled.AddEntries(next);
            break;
        }
        // The finished entries go before the swap, so that next starts the following round empty.
        current.Clear();
        std::swap(current, next);
    }
    if (Cancelled && OnCrawlerCancelled)
        OnCrawlerCancelled(this, notCrawled);
    if (OnCacheFinalizing)
        OnCacheFinalizing(this);
}

void TOxWebCacheManager::ProcessEntry(
    TOxWebCacheEntry* entry, int level, QStringList& avoidList, TOxWebCacheEntryList& next)
{
    if (OnInitializeEntry) {
        // The handler fills the avoid list for the page about to load. Without coAvoidRepeated
        // what was listed for the page before must not carry over; with it the list grows through
        // the whole crawl.
        if (!(CrawlerOptions & coAvoidRepeated))
            avoidList.clear();
        OnInitializeEntry(this, entry, FDocIndex, FDocCount, avoidList);
    }
    if (Cancelled)
        return;
    TOxWebCacheEntryList links;
    const QString url = entry->Url;
    const bool collected = (CrawlerOptions & coExecuteScripts) && ScriptLinkCollector
        ? ScriptLinkCollector(this, url, entry, avoidList, links)
        : CollectLinks(url, entry, nullptr, avoidList, links, level);
    // A page that could not be collected is not counted in FDocIndex, and its links handler is not
    // called.
    if (!collected)
        return;
    if (CrawlerOptions & coSortLinks)
        SortLinksByTitle(links);
    // The handler gets the list itself, so links it removes or adds change both the document count
    // and what is crawled next.
    if (OnProcessEntryLinks)
        OnProcessEntryLinks(this, entry, links, level);
    // The entry stays in the round's list until the level is done, so its strings are dropped
    // early to save memory. A handler that needs them later must copy them.
    entry->Url.clear();
    entry->Title.clear();
    entry->Text.clear();
    ++FDocIndex;
    // Links found at level 1 are not loaded, so they do not raise the number of documents
    // expected.
    if (level > 1)
        FDocCount += links.GetCount();
    next.AddEntries(links);
}

// Only tests the link; CollectLinks adds to the avoid list later, once the link also has a title.
// Avoid list entries must be in lower case to match. Local links are judged against the crawl's
// start address, not the page they stand on.
bool TOxWebCacheManager::AcceptLink(const QString& url, const TOxWebCacheEntryList& links, QStringList& avoidList) const
{
    if (url.isEmpty() || links.IndexOfUrl(url) >= 0)
        return false;
    if ((CrawlerOptions & coLocalLinksOnly) && !SameUrlDomain(url, FStartUrl))
        return false;
    return !avoidList.contains(url.toLower());
}

// Gathers the page and, by calling itself, its frames into the same entry, links and avoid list.
// The outermost call passes null for framesVisited and supplies the list that the nested calls
// share. A frame that fails does not fail the page around it.
bool TOxWebCacheManager::CollectLinks(const QString& address, TOxWebCacheEntry* entry, QStringList* framesVisited,
    QStringList& avoidList, TOxWebCacheEntryList& links, int level)
{
    QStringList ownFrames;
    if (!framesVisited)
        framesVisited = &ownFrames;
    QString url = address;
    QString html;
    if (!CanonicalizeUrlInPlace(url) || !DownloadText(url, html, true)
        || !FHeaders.ContentType.contains(QLatin1String("text/html")))
        return false;
    QString base;
    int pos = 1;
    if (!GetHtmlBaseHref(html, base, pos))
        base = ExtractUrlFolder(url);
    // Noted before any frame is followed, so a frame that leads back to this page is skipped
    // instead of recursing without end.
    framesVisited->append(url.toLower());

    const auto collectFrames = [&](const QString& opening) {
        int at = 1;
        QString src;
        while (!Cancelled && FindTagUrlAttribute(html, base, opening, at, src, QStringLiteral("src"))) {
            if (!framesVisited->contains(src.toLower()))
                CollectLinks(src, entry, framesVisited, avoidList, links, level);
        }
    };
    // This search only tells whether the page is a frameset; collectFrames starts again from the
    // top with a position of its own.
    int framePos = 1;
    QString frameSrc;
    if (FindTagUrlAttribute(html, base, QStringLiteral("<frame "), framePos, frameSrc, QStringLiteral("src"))) {
        // A frameset's own text and links are not the page's.
        collectFrames(QStringLiteral("<frame "));
        return true;
    }
    // Frames come first, so their text stands before the page's own, and a link found in both
    // keeps the title it had in the frame. FHeaders may afterwards describe a frame, not this
    // page.
    collectFrames(QStringLiteral("<iframe "));
    entry->Text += HtmlToText(html);
    // Also protects the level - 1 in addLink, which would turn into 255 as a quint8.
    if (level == 0)
        return true;

    // With the option set, a link without text is kept under a title made from its address;
    // without the option it is dropped.
    const bool keepUntitled = CrawlerOptions & coIgnoreEmptyTitles;
    const auto addLink = [&](const QString& href, QString title) {
        if (title.isEmpty()) {
            if (!keepUntitled)
                return;
            title = UrlToTitle(href);
            if (title.isEmpty())
                return;
        }
        if (CrawlerOptions & coAvoidRepeated)
            avoidList.append(href.toLower());
        links.AddLink(href, title, quint8(level - 1));
    };
    int at = 1;
    QString href;
    while (!Cancelled && FindTagUrlAttribute(html, base, QStringLiteral("<a "), at, href, QStringLiteral("href"))) {
        if (IsInHtmlScript(html, at) || IsInHtmlComment(html, at) || !AcceptLink(href, links, avoidList))
            continue;
        QString title;
        // Reading the title works on a copy of the position, so the search for the next link goes
        // on from where it was.
        int titlePos = at;
        GetHtmlElementWord(html, QStringLiteral("a"), title, titlePos);
        addLink(href, title);
    }
    at = 1;
    QString alt;
    while (!Cancelled && FindAreaHref(html, base, href, at, alt)) {
        if (IsInHtmlScript(html, at) || IsInHtmlComment(html, at) || !AcceptLink(href, links, avoidList))
            continue;
        addLink(href, alt.trimmed());
    }
    return true;
}

void TOxWebCacheManager::BeginSync()
{
    FSynced.clear();
}

// An entry left from before BeginSync is stored again, as is one whose body file has gone, even if
// it was stored in this round. A stored level below the one asked for, or one that cannot be read,
// also counts as out of date.
bool TOxWebCacheManager::NeedsCaching(const QString& url, int level)
{
    TOxWebCacheEntryInfo info;
    if (!FCache || !FCache->FindEntry(url, info))
        return true;
    if (!FSynced.contains(url.toLower()))
        return true;
    try {
        return ReadCacheHeaderLevel(info.HeaderInfo) < level;
    } catch (const std::exception&) {
        return true;
    }
}

// Keyed by the exact address. The headers are copied at once because the next download replaces
// FHeaders. Failures are not kept, so a later call sends a new request.
bool TOxWebCacheManager::FetchOnce(const QString& url, TFetched& fetched)
{
    const auto found = FFetched.constFind(url);
    if (found != FFetched.cend()) {
        fetched = *found;
        return true;
    }
    if (!Download(url, fetched.Body, false))
        return false;
    fetched.Headers = FHeaders;
    FFetched.insert(url, fetched);
    return true;
}

// Fills resources with the addresses a page needs and nextList with the pages it links to. HTML
// and CSS are fetched and searched here, frames by recursion at the same level, so their links
// count as the page's own. False means that the address was invalid, already listed or not loaded.
bool TOxWebCacheManager::CollectResources(const QString& address, const QString& givenBase, int& newLinks,
    TOxWebCacheEntryList& nextList, QStringList& resources, int level, quint8 kinds)
{
    QString url = address;
    if (!CanonicalizeUrlInPlace(url) || resources.contains(url, Qt::CaseInsensitive))
        return false;
    // Listed before it is fetched, so two frames that contain each other end the recursion: the
    // second visit finds the address and returns.
    resources.append(url);
    TFetched fetched;
    if (!FetchOnce(url, fetched))
        return false;
    const QString type = fetched.Headers.ContentType.toLower();
    const bool html = type.contains(QLatin1String("text/html"));
    const bool css = type.contains(QLatin1String("text/css"));
    if (!html && !css)
        return true;
    const QString text = html ? DecodeHtmlBytes(fetched.Body) : QString::fromUtf8(fetched.Body);
    QString base = givenBase.isEmpty() ? ExtractUrlFolder(url) : givenBase;
    QString href;
    int pos = 1;
    // A base address given without a scheme is itself resolved, against the base known so far,
    // before it replaces that base.
    if (html && FindTagUrlAttribute(text, QString(), QStringLiteral("<base "), pos, href, QStringLiteral("href"))) {
        if (!href.contains(QLatin1String("://")))
            MakeUrlAbsolute(base, href);
        base = href;
    }
    // Such files are only listed here; CacheEntry has them fetched later. Frames and style sheets
    // go through recurse instead, because their content names further files.
    const auto addResource = [&](const QString& resource) {
        if (!resource.isEmpty() && !resources.contains(resource, Qt::CaseInsensitive))
            resources.append(resource);
    };
    const auto cssUrls = [&]() {
        for (const QString property : { QStringLiteral("background-image:"), QStringLiteral("background:") }) {
            int at = 1;
            QString found;
            while (!Cancelled && FindCssPropertyUrl(text, base, property, at, found))
                addResource(found);
        }
    };
    const auto tagUrls = [&](const QString& opening, const QString& attribute, const auto& each) {
        int at = 1;
        QString found;
        while (!Cancelled && FindTagUrlAttribute(text, base, opening, at, found, attribute))
            each(found);
    };
    if (css) {
        if (kinds & 1)
            cssUrls();
        return true;
    }
    const auto recurse
        = [&](const QString& src) { CollectResources(src, base, newLinks, nextList, resources, level, kinds); };
    int framePos = 1;
    QString frame;
    // Of a frameset only the frames are followed; the tags searched for below are not looked at.
    if (FindTagUrlAttribute(text, base, QStringLiteral("<frame "), framePos, frame, QStringLiteral("src"))) {
        tagUrls(QStringLiteral("<frame "), QStringLiteral("src"), recurse);
        return true;
    }
    tagUrls(QStringLiteral("<iframe "), QStringLiteral("src"), recurse);
    // Each bit of kinds opens one of the blocks below: 9, which is 8 + 1, takes images and style
    // sheets but neither scripts nor embedded objects.
    if (kinds & 1) {
        int at = 1;
        QString found;
        if (FindTagUrlAttribute(text, base, QStringLiteral("<body "), at, found, QStringLiteral("background")))
            addResource(found);
        tagUrls(QStringLiteral("<img "), QStringLiteral("src"), addResource);
        tagUrls(QStringLiteral("<input "), QStringLiteral("src"), addResource);
        tagUrls(QStringLiteral("<table "), QStringLiteral("background"), addResource);
        tagUrls(QStringLiteral("<td "), QStringLiteral("background"), addResource);
        cssUrls();
    }
    if (kinds & 2) {
        tagUrls(QStringLiteral("<script "), QStringLiteral("src"), [&](const QString& src) {
            if (IsSameSite(src, base))
                addResource(src);
        });
    }
    if (kinds & 4) {
        tagUrls(QStringLiteral("<embed "), QStringLiteral("src"), addResource);
        tagUrls(QStringLiteral("<object "), QStringLiteral("data"), addResource);
    }
    if (kinds & 8) {
        // Only addresses containing ".css" are followed, which keeps out icons and other linked
        // files; "/main.css?v=2" passes. The backgrounds named inside the sheet are listed only if
        // bit 0 is set too.
        tagUrls(QStringLiteral("<link "), QStringLiteral("href"), [&](const QString& sheet) {
            if (sheet.toLower().contains(QLatin1String(".css")))
                recurse(sheet);
        });
    }
    if (level != 0) {
        tagUrls(QStringLiteral("<a "), QStringLiteral("href"), [&](const QString& link) {
            // The list is searched first because AddEntry also returns an entry that is already
            // there, which would be counted as new.
            if (nextList.IndexOfUrl(link) < 0 && nextList.AddEntry(link, quint8(level - 1), nullptr, kinds))
                ++newLinks;
        });
    }
    return true;
}

// Answers the body size, so 0 stands for a failure as well as for an empty body. Pages and sheets
// already parsed come from FFetched; other files are usually downloaded here.
qint64 TOxWebCacheManager::StoreInCache(const QString& url, qint64 groupId, int level)
{
    TFetched fetched;
    if (!FCache || !FetchOnce(url, fetched))
        return 0;
    QString extension;
    if (!ExtensionFromContentType(fetched.Headers.ContentType, extension)
        || !FCache->CommitEntry(url, fetched.Headers, level, fetched.Body, groupId))
        return 0;
    // Marked only after the entry is stored, so a failed one is tried again when another page
    // needs it. Lower case, as NeedsCaching looks it up.
    FSynced.insert(url.toLower());
    return fetched.Body.size();
}

qint64 TOxWebCacheManager::CacheEntry(TOxWebCacheEntry* entry, TOxWebCacheEntryList& nextList, int& newLinks)
{
    if (OnCacheInitializing)
        OnCacheInitializing(this, entry, FDocIndex, FDocCount);
    ++FDocIndex;
    QStringList resources;
    // A group per page: the page and everything it needs, also what another
    // page stored first.
    const qint64 groupId = std::max(FLastGroupId + 1, QDateTime::currentMSecsSinceEpoch());
    // Keeps group numbers rising even when two pages fall in the same millisecond or the clock
    // goes back: after 1000, a clock still at 1000 gives 1001.
    FLastGroupId = groupId;
    qint64 bytes = 0;
    // Also drops what a page that failed left behind, since the early return below skips the
    // clearing at the end.
    FFetched.clear();
    if (!CollectResources(entry->Url, QString(), newLinks, nextList, resources, entry->Level, entry->ResourceKinds))
        return 0;
    if (OnCacheBegins)
        OnCacheBegins(this, entry, FDocIndex, FDocCount);
    for (int i = 0; i < resources.size() && !Cancelled; ++i) {
        const QString& url = resources.at(i);
        if (OnCacheProgress)
            OnCacheProgress(this, url, i + 1, int(resources.size()));
        // When two pages share a picture, the first stores it and the second only adds it to its
        // own group.
        if (NeedsCaching(url, 0)) {
            bytes += StoreInCache(url, groupId, entry->Level);
        } else {
            if (OnEntryAlreadyInCache)
                OnEntryAlreadyInCache(this, url, i + 1, int(resources.size()));
            // FCache is set here, because NeedsCaching answers true without a cache.
            FCache->AddToGroup(url, groupId);
        }
    }
    FFetched.clear();
    return bytes;
}

// Each round handles the entries of one level and builds rest from the others plus the new links,
// which are one level lower and so fall to a later round. An entry of level 2 is stored in the
// second round, its links in the third and their links in the fourth, where level 0 stops further
// linking.
qint64 TOxWebCacheManager::CacheEntries(TOxWebCacheEntryList& list)
{
    UserName.clear();
    Password.clear();
    FAuthKey.clear();
    FDocCount = list.GetCount();
    FDocIndex = 0;
    Cancelled = false;
    TOxRunConnections closer { *this };
    qint64 total = 0;
    for (int level = 3; level >= 0; --level) {
        TOxWebCacheEntryList rest;
        for (int i = 0; i < list.GetCount(); ++i) {
            TOxWebCacheEntry* entry = list.GetItem(i);
            // After a cancel the entries not yet begun are carried over too, so the caller finds
            // them in the list.
            if (entry->Level != level || Cancelled) {
                rest.AddEntryCopy(*entry);
                continue;
            }
            int newLinks = 0;
            total += CacheEntry(entry, rest, newLinks);
            FDocCount += newLinks;
        }
        list.Assign(rest);
        if (Cancelled)
            break;
    }
    if (OnCacheFinalizing)
        OnCacheFinalizing(this);
    return total;
}
