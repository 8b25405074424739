/*
 * Collects a page and, recursively, the pages its frame tags name, as a list of records sorted by
 * address. A local page is listed where it lies; a web page is copied to a temporary file, from
 * the cache or over HTTP, which is removed along with its record. CrawlUrl lists an address, gets
 * its content, asks OnContinue whether to go on, then scans HTML for frame sources and calls
 * itself for each. Crawl has to set FOrigin before that, since FetchInto decides by it who is sent
 * the user name and password.
 */
#include "OxUFrameCrawler.h"

#include "OxHTMLUtils.h"
#include "OxStreams.h"
#include "OxUExceptions.h"
#include "OxUGetOpts.h"
#include "OxUHttpFetch.h"
#include "OxUToolsPath.h"
#include "OxUWebCache.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr Qt::CaseSensitivity NoCase = Qt::CaseInsensitive;

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

QString AsciiLower(const QString& text)
{
    // The length must not change, because offsets found in the lowered text are used in the
    // original; full Unicode lowering can turn one character into two.
    QString lowered = text;
    for (QChar& c : lowered) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lowered;
}

QString OriginOf(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return {};
    const int port = parsed.port(parsed.scheme().compare(QLatin1String("https"), NoCase) == 0 ? 443 : 80);
    return parsed.scheme().toLower() + QStringLiteral("://") + parsed.host().toLower() + u':' + QString::number(port);
}

// A new file "fcrwl" + the tick count in hexadecimal, readable by the user only.
QString CreateCrawlFile(const QString& folder)
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds: 12 s and 345000000 ns give 12345, so the name is "fcrwl3039".
    const qint64 ticks = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const QString name = QStringLiteral("fcrwl") + QString::number(ticks, 16);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = QDir(folder).filePath(MakeUniqueFileName(folder, name));
        // O_EXCL makes the call fail when the name was taken after MakeUniqueFileName chose it;
        // that case alone is tried again.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    throw EFCreateError(QStringLiteral("Cannot create a file in %1").arg(folder));
}

// True when the path lies at or below the folder (links resolved).
bool IsInsideFolder(const QString& path, const QString& folder)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    // Canonical paths have ".." and links resolved, and are empty for what does not exist. The
    // slash added to the root keeps "/a/site2/x" from counting as inside "/a/site".
    const QString root = QDir(folder).canonicalPath();
    return !target.isEmpty() && !root.isEmpty() && target.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace

// ---- TOxFrameContentList ----

TOxFrameContentList::TOxFrameContentList()
{
    SetOwnsItems(true);
    Sorted = true;
    Duplicates = dupError;
    // Addresses compare with case, and Find depends on this order.
    SortCompare = [](const TOxFrameContentRec* a, const TOxFrameContentRec* b) { return a->Url.compare(b->Url); };
}

TOxFrameContentList::~TOxFrameContentList()
{
    // A base destructor no longer reaches what this class overrides, so the list is emptied here,
    // while ReleaseEntry still applies.
    Clear();
}

bool TOxFrameContentList::Find(const QString& url, int& index) const
{
    // The comparison reads nothing but Url, so a record with only that set will do as a key.
    TOxFrameContentRec key;
    key.Url = url;
    return TOxPointerList<TOxFrameContentRec>::Find(&key, index);
}

int TOxFrameContentList::Add(TOxFrameContentRec* record)
{
    // Throws before the list takes the record, which then still belongs to the caller.
    int index = 0;
    if (Find(record->Url, index))
        throw Exception(QStringLiteral("TOxFrameContentList duplicate URL seen"));
    return TOxPointerList<TOxFrameContentRec>::Add(record);
}

void TOxFrameContentList::ReleaseEntry(TOxFrameContentRec* record)
{
    // A local page's record names the user's own file, so only files marked as temporary are
    // removed. The name is still empty when creating the file failed.
    if (record && record->IsTempFile && !record->FileName.isEmpty())
        QFile::remove(record->FileName);
    delete record;
}

// ---- TOxFrameCrawler ----

void TOxFrameCrawler::Crawl(const QString& url)
{
    FOrigin = OriginOf(url);
    bool proceed = true;
    CrawlUrl(url, proceed, QString(), true);
}

bool TOxFrameCrawler::ReadFileText(const QString& path, QByteArray& text)
{
    text.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // After a read error the text may hold the part that was read.
    text = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QStringList TOxFrameCrawler::ExtractFrameSources(const QString& html)
{
    QStringList sources;
    const QString lower = AsciiLower(html);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = lower.indexOf(QLatin1String("<frame"), from);
        if (at < 0)
            break;
        from = at + 6;
        // A blank must follow, which rules out "<frameset".
        if (from >= lower.size() || !IsBlankOrControl(lower[from]))
            continue;
        qsizetype tagEnd = lower.indexOf(u'>', from);
        if (tagEnd < 0)
            tagEnd = lower.size();
        // The first "src" that stands apart from a longer name.
        qsizetype src = from;
        for (;; ++src) {
            src = lower.indexOf(QLatin1String("src"), src);
            if (src < 0 || src >= tagEnd) {
                src = -1;
                break;
            }
            const qsizetype after = src + 3;
            // The index src - 1 is in range, as the search starts behind "<frame".
            if (IsBlankOrControl(lower[src - 1])
                || (after < lower.size() && (IsBlankOrControl(lower[after]) || lower[after] == u'=')))
                break;
        }
        // Moved on before the checks below, so that skipping a tag cannot bring the search back to
        // it.
        from = tagEnd;
        if (src < 0)
            continue;
        qsizetype i = src + 3;
        while (i < tagEnd && IsBlankOrControl(lower[i]))
            ++i;
        if (i >= tagEnd || lower[i] != u'=')
            continue;
        ++i;
        while (i < tagEnd && IsBlankOrControl(lower[i]))
            ++i;
        QString value;
        if (i < lower.size() && (lower[i] == u'"' || lower[i] == u'\'')) {
            // The closing quote is looked for beyond tagEnd too, so a ">" inside the quotes does
            // not cut the value. In <frame src="A.htm"> the quotes are at 11 and 17, and 17 - 11 -
            // 1 = 5 characters are taken, from html and not lower, to keep their case.
            const qsizetype close = lower.indexOf(lower[i], i + 1);
            const qsizetype end = close < 0 ? tagEnd : close;
            value = html.mid(i + 1, end - i - 1);
        } else {
            qsizetype end = i;
            while (end < tagEnd && !IsBlankOrControl(lower[end]))
                ++end;
            value = html.mid(i, end - i);
        }
        if (!value.isEmpty())
            sources << HtmlDecodeToWide(value);
    }
    return sources;
}

bool TOxFrameCrawler::FetchInto(const QString& url, TOxFrameContentRec& record)
{
    if (Cache && Cache->IsUrlInCache(url)) {
        try {
            TOxWebCacheStream cached(*Cache, url);
            const bool written = OxTryWriteWholeFile(record.FileName, [&cached](QIODevice& file) {
                QByteArray buffer(64 * 1024, Qt::Uninitialized);
                for (;;) {
                    const qint64 count = cached.Read(buffer.data(), buffer.size());
                    if (count <= 0)
                        return true;
                    if (file.write(buffer.constData(), count) != count)
                        return false;
                }
            });
            if (!written)
                return false;
            QString type;
            // With "unknown" the page is not taken for HTML and its frames are not followed.
            record.ContentType = cached.GetContentType(type) && !type.trimmed().isEmpty() ? type.trimmed().toLower()
                                                                                          : QStringLiteral("unknown");
            return true;
        } catch (const std::exception&) {
            // A broken cache entry: the network has the page too.
        }
    }
    TOxHttpGetParams params;
    params.Url = url;
    // Credentials go only to the origin the crawl started from. A frame on another host, port or
    // scheme is fetched without them.
    if (!FOrigin.isEmpty() && OriginOf(url) == FOrigin) {
        params.UserName = UserName;
        params.Password = Password;
    }
    params.NoUi = true;
    params.OnProxyCredentials = OxProxyCredentialsCallback;
    QString contentType;
    QByteArray body;
    const bool ok = HttpGetToString(params, contentType, body);
    const bool written = OxTryWriteWholeFile(record.FileName, body);
    // A failed request leaves the type empty, so an error page that came as the body is not
    // scanned for frames.
    record.ContentType = ok ? contentType.trimmed().toLower() : QString();
    return ok && written;
}

void TOxFrameCrawler::CrawlUrl(const QString& url, bool& proceed, const QString& localFolder, bool first)
{
    // Each level of the recursion catches its own exceptions, so a frame that fails does not keep
    // its siblings from being crawled.
    try {
        int index = 0;
        if (Items.Find(url, index))
            return;
        QString address = url;
        if (address.startsWith(QLatin1String("file://"), NoCase))
            address = UrlToFilePath(address);
        // Asked again because a file address has become a path by now: both forms share one
        // record.
        if (Items.Find(address, index))
            return;

        const bool isLocal = address.startsWith(u'/') || !IsUrlLike(address);
        bool isHtml = false;
        TOxFrameContentRec* record = nullptr;
        if (isLocal) {
            // The user's own page may name any file, a frame only one beside
            // its page: a page from the web reaches none, so no file of the
            // user ends up in an index of its text.
            if (!first && (localFolder.isEmpty() || !IsInsideFolder(address, localFolder)))
                return;
            if (!QFileInfo(address).isFile())
                return;
            record = new TOxFrameContentRec;
            record->Url = address;
            record->FileName = address;
            record->ContentType = ContentTypeFromExtension(QFileInfo(address).suffix().toLower().prepend(u'.'));
            Items.Add(record);
            isHtml = record->ContentType.compare(QLatin1String("text/html"), NoCase) == 0;
        } else {
            record = new TOxFrameContentRec;
            record->Url = address;
            record->IsTempFile = true;
            // Listed before it is fetched: a frame that leads back to this page finds the entry
            // and returns, which ends the recursion. Url is the sort key and must be set by now;
            // FileName can follow.
            Items.Add(record);
            record->FileName = CreateCrawlFile(TempFolder.isEmpty() ? GetTmpDir() : TempFolder);
            FetchInto(address, *record);
            // The type may carry parameters, as in "text/html; charset=utf-8", hence the test of
            // the beginning only.
            isHtml = record->ContentType.startsWith(QLatin1String("text/html"));
        }

        // The flag is one variable passed by reference through all levels, so clearing it stops
        // the whole crawl.
        if (OnContinue)
            OnContinue(proceed);
        if (!isHtml || !proceed)
            return;
        QByteArray bytes;
        ReadFileText(record->FileName, bytes);
        const QString html = DecodeHtmlBytes(bytes);
        // This page's own folder is handed down, so the reach narrows with depth: /s/a.htm may
        // frame /s/sub/b.htm, whose frames must then lie below /s/sub.
        const QString folder = isLocal ? QFileInfo(address).absolutePath() : QString();
        QString base;
        if (!isLocal) {
            int pos = 1;
            if (!GetHtmlBaseHref(html, base, pos))
                base = ExtractUrlFolder(address);
        }
        for (QString source : ExtractFrameSources(html)) {
            if (!proceed)
                break;
            if (isLocal) {
                // Relative to the page, never to the current folder.
                static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
                // A source with a scheme or an absolute path is passed on as it is.
                if (!scheme.match(source).hasMatch() && QFileInfo(source).isRelative())
                    source = folder + u'/' + source;
            } else {
                MakeUrlAbsolute(base, source);
            }
            CrawlUrl(source, proceed, folder, false);
        }
    } catch (...) {
        // A crawl never raises: what could not be had is left out.
    }
}
