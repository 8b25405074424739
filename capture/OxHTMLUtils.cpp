/*
 * Takes addresses, HTML, CSS and clipboard HTML apart and puts them together again, nearly all by
 * scanning text; only ReplaceHtmlCharsetMeta runs a real HTML parser. The public scanning
 * functions count positions from 1 and move the caller's position on past what they found, so a
 * caller loops by passing the same variable back; inside, everything works on 0-based indexes. A
 * tag finder hands over the raw text between the opening and ">", in which GetTagAttribute then
 * looks for an attribute, and addresses found there are resolved through MakeUrlAbsolute.
 * Rewriting a whole page is one template pass over either QString or Latin-1 bytes. Between calls
 * nothing is remembered but constant tables and, for each thread, the base address
 * ResolveUrlReference split last.
 */
#include "OxHTMLUtils.h"

#include "OxHtmlEntities.h"
#include "OxUAppFolders.h"
#include "OxUHttpFetch.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QFile>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <gumbo.h>

namespace {

constexpr Qt::CaseSensitivity NoCase = Qt::CaseInsensitive;

// Every character up to U+0020 counts, so tabs, line breaks and even NUL separate names and
// attributes; the no-break space U+00A0 does not.
bool IsBlank(QChar c)
{
    return c.unicode() <= 32;
}

// 0-based index of the first character after "://", 0 when there is none.
qsizetype AfterScheme(const QString& url)
{
    const qsizetype at = url.indexOf(QLatin1String("://"));
    return at < 0 ? 0 : at + 3;
}

// "a.htm?x#y" gives "a.htm", but "a.htm#y" keeps its fragment, which a caller that minds it must
// cut itself, as ExtractUrlExtension does.
QString CutQuery(const QString& url)
{
    const qsizetype query = url.indexOf(u'?');
    return query < 0 ? url : url.left(query);
}

// The index of the next match outside comments and scripts, -1 when none.
// The page's text either as it is kept in the program (QString) or as the
// archive writer keeps the page's bytes, each byte one Latin-1 character:
// the markup is ASCII in every charset a page may have.
QString ToText(QStringView text)
{
    return text.toString();
}

// Each byte becomes one character, so indexes into the bytes and into the converted text agree.
QString ToText(QLatin1StringView text)
{
    return QString(text);
}

void AppendText(QString& target, QStringView text)
{
    target += text;
}

void AppendText(QString& target, QLatin1StringView text)
{
    target += text;
}

void AppendText(QByteArray& target, QLatin1StringView text)
{
    target.append(text.data(), text.size());
}

// Exact only for characters up to U+00FF, which all text widened from bytes keeps to; a base
// address or charset name that ends up in a byte page has to keep to them as well.
void AppendText(QByteArray& target, const QString& text)
{
    target += text.toLatin1();
}

// Compares the last opening and the last closing mark that begin before the position; it lies
// inside when the opening one is the later. In "<!-- a --> b" the marks begin at 0 and 7, so "b"
// is outside. Without an opening mark the answer is no, whatever closing marks there are.
template <typename View> bool IsAfterLastClose(View text, int pos, QLatin1StringView open, QLatin1StringView close)
{
    // Nothing lies before the first character. Going on would also give lastIndexOf a negative
    // start, which Qt counts from the end of the text.
    if (pos <= 1)
        return false;
    // A position beyond the text is treated as one at its end.
    const qsizetype before = std::min<qsizetype>(OxPosToIndex(pos) - 1, text.size() - 1);
    const qsizetype lastOpen = text.lastIndexOf(open, before, NoCase);
    if (lastOpen < 0)
        return false;
    const qsizetype lastClose = text.lastIndexOf(close, before, NoCase);
    return lastOpen > lastClose;
}

// Tries the matches one after another and steps on by a single character from a rejected one. Only
// marks that begin before a match are weighed, so a search for "<script" itself finds the outer
// tag. Each candidate costs searches backwards through the text, which is why UrlsAbsolute keeps
// track of comments and scripts on its own.
template <typename View, typename Pattern>
qsizetype IndexOutsideComments(View html, const Pattern& pattern, qsizetype from)
{
    for (qsizetype at = html.indexOf(pattern, from, NoCase); at >= 0; at = html.indexOf(pattern, at + 1, NoCase)) {
        const int pos = OxIndexToPos(at);
        if (!IsAfterLastClose(html, pos, QLatin1StringView("<!--"), QLatin1StringView("-->"))
            && !IsAfterLastClose(html, pos, QLatin1StringView("<script"), QLatin1StringView("</script>")))
            return at;
    }
    return -1;
}

qsizetype IndexOutsideComments(const QString& html, const QString& pattern, qsizetype from)
{
    // The QStringView selects the template; passing the QString on would call this overload again
    // without end.
    return IndexOutsideComments(QStringView(html), pattern, from);
}

QString TrimTrailing(const QString& text, const std::function<bool(QChar)>& keep)
{
    qsizetype end = text.size();
    while (end > 0 && !keep(text[end - 1]))
        --end;
    return text.left(end);
}

// ASCII only, unlike QChar::isLetterOrNumber: an accented letter belongs neither in a scheme nor
// at the end of an address.
bool IsAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Used for rewriting, so no address is refused or put in canonical form here, unlike in
// AbsoluteValidUrl. With an empty base the value is only trimmed and keeps its backslashes.
QString AbsoluteValue(const QString& value, const QString& base)
{
    QString url = value.trimmed();
    if (!base.isEmpty()) {
        url.replace(u'\\', u'/');
        MakeUrlAbsolute(base, url);
    }
    return url;
}

// A null string stands for an address that CanonicalizeUrlInPlace refuses, so callers need only
// test for empty. An empty base leaves a relative address relative.
QString AbsoluteValidUrl(const QString& value, const QString& base)
{
    QString url = value;
    url.replace(u'\\', u'/');
    if (!base.isEmpty())
        MakeUrlAbsolute(base, url);
    return CanonicalizeUrlInPlace(url) ? url : QString();
}

// Skips blanks and reads at most ten digits, so the sum cannot overflow the 64-bit value;
// "0000000105" gives 105. No digit at all, a sign, or a value above the range of int gives -1.
int ReadDecimal(const QByteArray& text, qsizetype from)
{
    qint64 value = 0;
    qsizetype i = from;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const qsizetype first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 10)
        value = value * 10 + (text[i++] - '0');
    if (i == first || value > std::numeric_limits<int>::max())
        return -1;
    return int(value);
}

// The number after the key within the first limit bytes; -1 when absent.
// keyAt receives where the key was found.
int HeaderNumber(const QByteArray& text, const char* key, qsizetype from, qsizetype limit, qsizetype* keyAt = nullptr)
{
    // The key must lie whole within the limit, while its digits are read from the full text. Since
    // a missing key and a malformed number both return -1, keyAt is what tells them apart.
    const qsizetype at = text.left(limit).indexOf(key, from);
    if (keyAt)
        *keyAt = at;
    return at < 0 ? -1 : ReadDecimal(text, at + qsizetype(qstrlen(key)));
}

// The rest of the line after the key, read as UTF-8 and ending at the first CR or LF or at the
// limit. A missing key gives a null string.
QString HeaderLine(const QByteArray& text, const char* key, qsizetype limit)
{
    const QByteArray head = text.left(limit);
    const qsizetype at = head.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = at + qsizetype(qstrlen(key));
    qsizetype end = from;
    while (end < head.size() && head[end] != '\r' && head[end] != '\n')
        ++end;
    return QString::fromUtf8(head.mid(from, end - from));
}

} // namespace

// ---- URLs ----

QString ExtractUrlHost(const QString& url)
{
    QString host = url.mid(AfterScheme(url));
    for (const QChar cut : { u'/', u'?', u':' }) {
        const qsizetype at = host.indexOf(cut);
        if (at >= 0)
            host.truncate(at);
    }
    // User information is no part of the host.
    const qsizetype at = host.lastIndexOf(u'@');
    return at < 0 ? host : host.mid(at + 1);
}

int ExtractUrlPort(const QString& url)
{
    const qsizetype start = AfterScheme(url);
    qsizetype slash = url.indexOf(u'/', start);
    if (slash < 0)
        slash = url.size();
    const qsizetype colon = url.indexOf(u':', start);
    // A colon after the first slash belongs to the path, not to the host.
    if (colon < 0 || colon > slash)
        return 0;
    bool ok = false;
    const int port = url.mid(colon + 1, slash - colon - 1).toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 0;
}

QString ExtractUrlDomain(const QString& url)
{
    const QString host = ExtractUrlHost(url);
    const QStringList labels = host.split(u'.');
    if (labels.size() <= 2)
        return host;
    return labels.mid(labels.size() - 2).join(u'.');
}

// Ends without a slash, so that MakeUrlAbsolute can put a path beginning with one straight behind
// it. The backslash is tried only when no "/" follows the scheme: "C:\x\y" gives "C:".
QString ExtractUrlRoot(const QString& url)
{
    const qsizetype start = AfterScheme(url);
    qsizetype at = url.indexOf(u'/', start);
    if (at < 0)
        at = url.indexOf(u'\\', start);
    return at < 0 ? url : url.left(at);
}

QString ExtractUrlPath(const QString& url)
{
    const qsizetype at = url.indexOf(u'/', AfterScheme(url));
    return at < 0 ? QString() : url.mid(at);
}

QString ExtractUrlFolder(const QString& url)
{
    QString folder = CutQuery(url);
    CanonicalizeUrlInPlace(folder);
    folder.replace(u'\\', u'/');
    const qsizetype slash = folder.lastIndexOf(u'/');
    const qsizetype scheme = folder.indexOf(QLatin1String("://"));
    if (slash >= 0 && (scheme < 0 || slash > scheme + 2))
        folder.truncate(slash + 1);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString ExtractUrlExtension(const QString& url)
{
    QString path = CutQuery(url);
    path.truncate(path.indexOf(u'#') < 0 ? path.size() : path.indexOf(u'#'));
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return dot >= 0 && dot > slash ? path.mid(dot) : QString();
}

// Hosts that differ only in their leading labels are the same domain here: "a.example.org" and
// "b.example.org" match.
bool SameUrlDomain(const QString& a, const QString& b)
{
    return ExtractUrlDomain(a).compare(ExtractUrlDomain(b), NoCase) == 0;
}

void SplitUrlPath(const QString& url, QStringList& list, bool dropQuery)
{
    list.clear();
    const qsizetype queryAt = url.indexOf(u'?');
    const QString query = queryAt < 0 ? QString() : url.mid(queryAt);
    QString rest = UrlDecode(queryAt < 0 ? url : url.left(queryAt));
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        // The element keeps its "://", by which JoinUrlElements knows not to put a slash behind
        // it.
        list << rest.left(scheme + 3);
        rest.remove(0, scheme + 3);
    }
    qsizetype slash;
    while ((slash = rest.indexOf(u'/')) >= 0) {
        list << rest.left(slash);
        rest.remove(0, slash + 1);
    }
    const QString last = rest + (dropQuery ? QString() : query);
    if (!last.isEmpty())
        list << last;
}

QString UrlToTitle(const QString& url)
{
    const QString text = url.trimmed();
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    // Only text that reads as a scheme before "://" makes this an address; anything else is taken
    // as a local path and is not decoded.
    bool isAddress = schemeEnd > 0 && text[0].isLetter();
    for (qsizetype i = 1; isAddress && i < schemeEnd; ++i)
        isAddress = text[i].isLetterOrNumber() || text[i] == u'+' || text[i] == u'-' || text[i] == u'.';
    QString title;
    if (!isAddress) {
        // A local path: its file name as it stands; "%", "?" and "#" are
        // ordinary characters of file names.
        const QStringList segments = QString(text).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
        title = segments.isEmpty() ? QString() : segments.last();
    } else {
        QString rest = text.mid(schemeEnd + 3);
        static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
        const qsizetype cut = rest.indexOf(queryOrFragment);
        if (cut >= 0)
            rest.truncate(cut);
        // User information never becomes a title: it may hold a password.
        static const QRegularExpression slashes(QStringLiteral("[/\\\\]"));
        const qsizetype authorityEnd = rest.indexOf(slashes);
        const qsizetype at = rest.lastIndexOf(u'@', authorityEnd < 0 ? -1 : authorityEnd - 1);
        if (at >= 0 && (authorityEnd < 0 || at < authorityEnd))
            rest.remove(0, at + 1);
        const QStringList segments = rest.replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
        // Percent-decoding without turning "+" into a blank, which only forms do.
        title = segments.isEmpty() ? QString() : QUrl::fromPercentEncoding(segments.last().toUtf8());
    }
    return title.trimmed().isEmpty() ? QStringLiteral("Untitled") : title;
}

namespace {

// The five parts of an address (RFC 3986, appendix B); a part that is absent
// is a null string, an empty one an empty string.
struct TUrlParts {
    QString Scheme;
    // What stands between "//" and the next "/", "?" or "#", with any user information and port
    // left in.
    QString Authority;
    QString Path;
    QString Query;
    QString Fragment;
};

// A letter first, then letters, digits, "+", "-" or "."; empty text is no scheme.
bool IsSchemeText(QStringView text)
{
    if (text.isEmpty() || !((text[0] >= u'a' && text[0] <= u'z') || (text[0] >= u'A' && text[0] <= u'Z')))
        return false;
    for (const QChar c : text) {
        if (!IsAsciiAlnum(c) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

TUrlParts SplitUrl(const QString& url)
{
    TUrlParts parts;
    qsizetype at = 0;
    const qsizetype colon = url.indexOf(u':');
    qsizetype stop = 0;
    while (stop < url.size() && url[stop] != u'/' && url[stop] != u'?' && url[stop] != u'#')
        ++stop;
    if (stop == url.size())
        stop = -1;
    // A colon after the first "/", "?" or "#" is an ordinary character, so "a/b:c" has no scheme.
    if (colon > 0 && (stop < 0 || colon < stop) && IsSchemeText(QStringView(url).left(colon))) {
        parts.Scheme = url.left(colon);
        at = colon + 1;
    }
    if (QStringView(url).mid(at).startsWith(QLatin1String("//"))) {
        at += 2;
        qsizetype end = at;
        while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
            ++end;
        parts.Authority = url.mid(at, end - at);
        if (parts.Authority.isNull())
            parts.Authority = QLatin1String("");
        at = end;
    }
    qsizetype end = at;
    while (end < url.size() && url[end] != u'?' && url[end] != u'#')
        ++end;
    parts.Path = url.mid(at, end - at);
    if (parts.Path.isNull())
        parts.Path = QLatin1String("");
    at = end;
    if (at < url.size() && url[at] == u'?') {
        end = url.indexOf(u'#', at);
        if (end < 0)
            end = url.size();
        parts.Query = url.mid(at + 1, end - at - 1);
        if (parts.Query.isNull())
            parts.Query = QLatin1String("");
        at = end;
    }
    if (at < url.size() && url[at] == u'#') {
        parts.Fragment = url.mid(at + 1);
        if (parts.Fragment.isNull())
            parts.Fragment = QLatin1String("");
    }
    return parts;
}

QString JoinUrl(const TUrlParts& parts)
{
    QString url;
    if (!parts.Scheme.isNull())
        url += parts.Scheme + u':';
    if (!parts.Authority.isNull())
        url += QLatin1String("//") + parts.Authority;
    url += parts.Path;
    if (!parts.Query.isNull())
        url += u'?' + parts.Query;
    if (!parts.Fragment.isNull())
        url += u'#' + parts.Fragment;
    return url;
}

// RFC 3986, 5.2.4.
QString RemoveDotSegments(const QString& path)
{
    // Most paths hold no "." or ".." segment: they stay as they are.
    if (!path.startsWith(u'.') && !path.contains(QLatin1StringView("/.")))
        return path;
    // The output is a stack of segments: "/a/b/../c" splits into "", "a", "b", "..", "c" and
    // leaves "", "a", "c", joined to "/a/c".
    QStringList output;
    const QStringList segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments[i];
        const bool last = i + 1 == segments.size();
        if (segment == QLatin1String(".")) {
            // A final "." or ".." names a folder; the empty segment keeps the slash at the end, so
            // "/a/." gives "/a/".
            if (last)
                output << QString();
        } else if (segment == QLatin1String("..")) {
            // The empty first segment stands for the leading slash and is never removed, so going
            // up beyond the root stays there: "/../x" gives "/x".
            if (output.size() > 1 || (output.size() == 1 && !output[0].isEmpty()))
                output.removeLast();
            if (last)
                output << QString();
        } else {
            output << segment;
        }
    }
    QString result = output.join(u'/');
    if (path.startsWith(u'/') && !result.startsWith(u'/'))
        result.prepend(u'/');
    return result;
}

// Local paths such as "C:\x" or "/home/x" fail this test, which sends MakeUrlAbsolute down its
// folder-by-folder way.
bool IsHierarchicalUrl(const QString& url)
{
    const qsizetype at = url.indexOf(QLatin1String("://"));
    return at > 0 && IsSchemeText(QStringView(url).left(at));
}

} // namespace

// Takes scheme, authority, path and query from the base until the reference supplies one of its
// own; from there on the reference's parts count.
QString ResolveUrlReference(const QString& base, const QString& reference)
{
    QString text = reference;
    text.replace(u'\\', u'/');
    TUrlParts ref = SplitUrl(text);
    // A page resolves all its references against one base: it is split once.
    thread_local QString splitBase;
    // Holds the parts of splitBase, so the two must change together. One pair for each thread
    // means that no locking is needed.
    thread_local TUrlParts splitParts;
    // Qt compares a null and an empty string as equal, hence the second test.
    if (base != splitBase || base.isNull() != splitBase.isNull()) {
        splitParts = SplitUrl(base);
        splitBase = base;
    }
    const TUrlParts& from = splitParts;
    // "http:g" against an http base is a relative reference, as browsers read it.
    if (!ref.Scheme.isNull() && ref.Authority.isNull() && ref.Scheme.compare(from.Scheme, NoCase) == 0)
        ref.Scheme = QString();
    TUrlParts target;
    // A reference with a scheme of its own is returned as it was given, with its backslashes, not
    // in the converted form.
    if (!ref.Scheme.isNull())
        return reference;
    target.Scheme = from.Scheme;
    if (!ref.Authority.isNull()) {
        target.Authority = ref.Authority;
        target.Path = RemoveDotSegments(ref.Path);
        target.Query = ref.Query;
    } else {
        target.Authority = from.Authority;
        if (ref.Path.isEmpty()) {
            target.Path = from.Path;
            target.Query = ref.Query.isNull() ? from.Query : ref.Query;
        } else {
            if (ref.Path.startsWith(u'/')) {
                target.Path = RemoveDotSegments(ref.Path);
            } else if (!from.Authority.isNull() && from.Path.isEmpty()) {
                target.Path = RemoveDotSegments(u'/' + ref.Path);
            } else {
                // The base's last segment gives way to the reference: "/x/y.htm" with "../z.htm"
                // becomes "/x/../z.htm" and then "/z.htm".
                target.Path = RemoveDotSegments(from.Path.left(from.Path.lastIndexOf(u'/') + 1) + ref.Path);
            }
            target.Query = ref.Query;
        }
    }
    // The base's own fragment never carries over.
    target.Fragment = ref.Fragment;
    return JoinUrl(target);
}

// Makes an address fit for a request: the path is escaped as UTF-8, the query in the page's
// charset, and the fragment is dropped, since it is not sent to a server. Scheme and authority
// pass unchanged. An empty or unknown charset means UTF-8.
QString EncodeRequestUrl(const QString& url, const QString& charset)
{
    const auto encode = [](const QByteArray& bytes, const char* extra) {
        QString result;
        for (const char byte : bytes) {
            const uchar c = uchar(byte);
            // "%" is not escaped, so what is already escaped stays as it is: "a b%20c" gives
            // "a%20b%20c". A zero byte is caught by the first test and never reaches strchr, which
            // would match it with the end of extra.
            if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || std::strchr(extra, c))
                result += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
            else
                result += QChar(c);
        }
        return result;
    };
    TUrlParts parts = SplitUrl(url);
    parts.Fragment = QString();
    parts.Path = encode(parts.Path.toUtf8(), "");
    if (!parts.Query.isNull()) {
        bool known = false;
        QByteArray bytes;
        if (!charset.isEmpty() && charset.compare(QLatin1String("utf-8"), NoCase) != 0) {
            bytes = EncodeCharset(parts.Query, charset, &known);
            // A character the charset lacks goes as its decimal character
            // reference ("&#20013;", escaped), the rest in the charset, as
            // browsers ask.
            if (known && DecodeCharset(bytes, charset) != parts.Query) {
                bytes.clear();
                // Going by whole code points makes a surrogate pair one reference, not two.
                for (const uint code : parts.Query.toUcs4()) {
                    const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                    const QByteArray encoded = EncodeCharset(character, charset);
                    // A character that does not come back the same from the charset is one it
                    // cannot hold. The reference is written already escaped, since encode leaves
                    // "%" alone.
                    bytes += DecodeCharset(encoded, charset) == character
                        ? encoded
                        : QByteArray("%26%23") + QByteArray::number(code) + "%3B";
                }
            }
        }
        // The apostrophe is escaped in the query only; the path keeps it.
        parts.Query = encode(known ? bytes : parts.Query.toUtf8(), "'");
    }
    return JoinUrl(parts);
}

// Changes the address in place and leaves an empty one empty. A base with a scheme and "://" goes
// to ResolveUrlReference; the rest of the function serves local paths, where either slash may be
// used.
void MakeUrlAbsolute(const QString& base, QString& url)
{
    if (url.isEmpty())
        return;
    // An address against a web (or file) address: as RFC 3986 resolves it.
    if (IsHierarchicalUrl(base)) {
        url = ResolveUrlReference(base, url);
        return;
    }
    const qsizetype colon = url.indexOf(u':');
    static const QRegularExpression slashes(QStringLiteral("[/\\\\]"));
    const qsizetype slash = url.indexOf(slashes);
    // A colon before any slash marks an address complete in itself, such as "mailto:x" or "C:\a".
    if (colon >= 0 && (slash < 0 || colon < slash))
        return;
    if (url.startsWith(u'/') || url.startsWith(u'\\')) {
        url = ExtractUrlRoot(base) + url;
    } else {
        QString folder = base;
        folder.replace(u'\\', u'/');
        // The base's file name goes, so that only its folder is left; a base without a slash
        // leaves no folder, and the address then stays relative.
        if (!folder.endsWith(u'/')) {
            const qsizetype last = folder.lastIndexOf(u'/');
            folder.truncate(last + 1);
        }
        // Each ".." takes its three characters from the address and one folder from the base. With
        // "C:/a/b/p.htm" and "../q.htm" the folder "C:/a/b/" loses its slash, is cut to "C:/a",
        // and the result is "C:/a/q.htm".
        while (url.startsWith(QLatin1String(".."))) {
            url.remove(0, 3);
            if (folder.size() >= 2 && (folder.endsWith(u'/') || folder.endsWith(u'\\'))) {
                const QChar before = folder[folder.size() - 2];
                // The slash stays behind another slash or a drive's colon, as in "C:/", where no
                // folder name is left to take away.
                if (before != u'/' && before != u'\\' && before != u':')
                    folder.chop(1);
            }
            qsizetype cut = folder.lastIndexOf(u'/');
            if (cut < 0)
                cut = folder.lastIndexOf(u'\\');
            const qsizetype schemeColon = folder.indexOf(QLatin1String("://"));
            const bool isFile = folder.startsWith(QLatin1String("file://"), NoCase);
            const bool beyondScheme = schemeColon >= 2 && cut > schemeColon + 3;
            if (cut >= 0 && (beyondScheme || schemeColon < 2 || isFile)) {
                folder.truncate(cut);
                if (isFile && folder.size() < 7)
                    folder = QStringLiteral("file://");
            }
        }
        if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(u'\\'))
            folder += u'/';
        url = folder + url;
    }
    url.replace(QLatin1String("/./"), QLatin1String("/"));
    url.replace(QLatin1String("\\./"), QLatin1String("/"));
    url.replace(QLatin1String("/.\\"), QLatin1String("\\"));
    url.replace(QLatin1String("\\.\\"), QLatin1String("\\"));
}

namespace {

// Tries "../" with the whole element first, then cuts its end and adds "...". The result fits
// maxWidth unless the three dots alone are wider.
QString ShortenElement(QString element, const std::function<int(const QString&)>& textWidth, int maxWidth)
{
    const QString withPrefix = QStringLiteral("../") + element;
    const int width = textWidth(withPrefix);
    if (width <= maxWidth)
        return withPrefix;
    if (width > 0) {
        // Estimates how much to cut from the share that is too wide, so that the loop below has
        // few texts to measure: 100 characters measuring 300 against a maximum of 150 lose 100 *
        // 150 / 300 = 50 at once.
        const qsizetype drop = qsizetype(qint64(element.size()) * (width - maxWidth) / width);
        element.chop(std::min(drop, element.size()));
    }
    while (!element.isEmpty() && textWidth(element + QStringLiteral("...")) > maxWidth)
        element.chop(1);
    return element + QStringLiteral("...");
}

// The scheme element ends in "://" and joins the next element directly.
QString JoinUrlElements(const QStringList& elements)
{
    QString joined;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0 && !joined.endsWith(QLatin1String("://")))
            joined += u'/';
        joined += elements[i];
    }
    return joined;
}

} // namespace

// Shortens an address for display. Only the part before the query is measured: a query that is
// kept is added afterwards and may take the text beyond maxWidth.
QString MinimizeUrl(
    const QString& url, const std::function<int(const QString&)>& textWidth, int maxWidth, bool dropQuery)
{
    const qsizetype queryAt = url.indexOf(u'?');
    const QString query = queryAt < 0 ? QString() : url.mid(queryAt);
    const QString rest = queryAt < 0 ? url : url.left(queryAt);
    if (textWidth(rest) <= maxWidth)
        return dropQuery ? rest : rest + query;
    QStringList elements;
    SplitUrlPath(rest, elements, true);
    QString result;
    if (elements.isEmpty()) {
        result = ShortenElement(rest, textWidth, maxWidth);
    } else if (elements.size() < 3) {
        // SplitUrlPath decodes the elements, so the joined text can differ from the address and
        // may already fit.
        result = ShortenElement(elements.last(), textWidth, maxWidth);
    } else {
        result = JoinUrlElements(elements);
        if (textWidth(result) > maxWidth) {
            elements[1] = QStringLiteral("..");
            result = JoinUrlElements(elements);
            while (elements.size() > 3 && textWidth(result) > maxWidth) {
                elements.removeAt(2);
                result = JoinUrlElements(elements);
            }
            if (textWidth(result) > maxWidth)
                result = ShortenElement(elements.last(), textWidth, maxWidth);
        }
    }
    return dropQuery ? result : result + query;
}

// ---- Scanning ----

void SkipWhitespace(const QString& text, int& pos)
{
    // The position may end one beyond the text, so a caller must compare it with the size before
    // reading there, as GetHtmlCharset does. A position below 1 is left alone.
    while (pos >= 1 && pos <= text.size() && IsBlank(text[OxPosToIndex(pos)]))
        ++pos;
}

// The first character of "<!--" still counts as outside and that of "-->" as inside, because a
// mark counts only for the positions after its beginning.
bool IsInHtmlComment(const QString& text, int pos)
{
    return IsAfterLastClose(QStringView(text), pos, QLatin1StringView("<!--"), QLatin1StringView("-->"));
}

bool IsInHtmlScript(const QString& text, int pos)
{
    return IsAfterLastClose(QStringView(text), pos, QLatin1StringView("<script"), QLatin1StringView("</script>"));
}

namespace {

// Gives the position of the "<", or 0 when there is none. A "from" below 1 starts at the
// beginning.
template <typename View, typename Pattern> int FindHtmlTagPosIn(View html, const Pattern& opening, int from)
{
    qsizetype at = std::max<qsizetype>(OxPosToIndex(from), 0);
    while ((at = IndexOutsideComments(html, opening, at)) >= 0) {
        const qsizetype after = at + opening.size();
        // The name must end here, or "<head" would also find "<header>".
        if (after >= html.size() || html[after] == u'>' || IsBlank(html[after]))
            return OxIndexToPos(at);
        ++at;
    }
    return 0;
}

} // namespace

// The tag may be given with or without its "<".
int FindHtmlTagPos(const QString& html, const QString& tag, int from)
{
    if (tag.isEmpty())
        return 0;
    const QString opening = tag.startsWith(u'<') ? tag : u'<' + tag;
    return FindHtmlTagPosIn(QStringView(html), opening, from);
}

// The opening is matched as a plain beginning, so callers pass "<img " with the blank to end the
// name. In "<img src=a>" the position moves from 1 to 6 and tagText is "src=a". When nothing is
// found both keep their values; when something is, the position has moved on, which is what ends
// the callers' loops.
bool FindHtmlTag(const QString& html, const QString& opening, int& pos, QString& tagText)
{
    if (opening.isEmpty())
        return false;
    const qsizetype at = IndexOutsideComments(html, opening, std::max<qsizetype>(OxPosToIndex(pos), 0));
    if (at < 0)
        return false;
    const qsizetype start = at + opening.size();
    const qsizetype close = html.indexOf(u'>', start);
    if (close < 0)
        return false;
    pos = OxIndexToPos(start);
    tagText = html.mid(start, close - start);
    return true;
}

// The position stands just behind the attribute's name and moves behind the value and its closing
// quote. Without a "=" the answer is false, the value is empty and the position stays where it
// was.
bool ParseTagAttrValue(const QString& text, int& pos, QString& value)
{
    value.clear();
    qsizetype i = std::max<qsizetype>(OxPosToIndex(pos), 0);
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i >= text.size() || text[i] != u'=')
        return false;
    ++i;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
        const QChar quote = text[i];
        qsizetype end = text.indexOf(quote, i + 1);
        // A quote that is never closed takes the rest of the text as the value.
        if (end < 0)
            end = text.size();
        value = text.mid(i + 1, end - i - 1);
        // With an unclosed quote end + 1 lies beyond the text; the position may reach its end but
        // no further.
        i = std::min(end + 1, text.size());
    } else {
        const qsizetype start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        value = text.mid(start, i - start);
    }
    pos = OxIndexToPos(i);
    return true;
}

// True means that the name is there: an attribute without "=", such as "disabled", gives true and
// an empty value. The first match wins.
bool GetTagAttribute(const QString& tagText, const QString& name, QString& value)
{
    value.clear();
    if (name.isEmpty())
        return false;
    for (qsizetype at = tagText.indexOf(name, 0, NoCase); at >= 0; at = tagText.indexOf(name, at + 1, NoCase)) {
        // The name must begin the text or follow a blank, so "src" is not found in "data-src".
        if (at > 0 && !IsBlank(tagText[at - 1]))
            continue;
        const qsizetype after = at + name.size();
        // "src" is not the start of "srcset".
        if (after < tagText.size() && tagText[after] != u'=' && !IsBlank(tagText[after]))
            continue;
        int pos = OxIndexToPos(after);
        ParseTagAttrValue(tagText, pos, value);
        return true;
    }
    return false;
}

// Looks at the first matching tag only. When that one lacks the attribute the answer is false, yet
// the position has moved, so a further call goes on behind it.
bool FindTagAttribute(const QString& html, const QString& opening, const QString& attrName, int& pos, QString& value)
{
    QString tagText;
    if (!FindHtmlTag(html, opening, pos, tagText) || tagText.isEmpty())
        return false;
    return GetTagAttribute(tagText, attrName, value);
}

// Passes over tags that lack the attribute or whose address is refused, until one gives a valid
// address. On false the url keeps its former value, though the position may have moved.
bool FindTagUrlAttribute(
    const QString& html, const QString& base, const QString& opening, int& pos, QString& url, const QString& attrName)
{
    QString tagText;
    while (FindHtmlTag(html, opening, pos, tagText)) {
        QString value;
        if (!GetTagAttribute(tagText, attrName, value))
            continue;
        value = AbsoluteValidUrl(value, base);
        if (!value.isEmpty()) {
            url = value;
            return true;
        }
    }
    return false;
}

// True says only that an area was found; its url is empty when the address is refused, and alt is
// empty when there is none.
bool FindAreaHref(const QString& html, const QString& base, QString& url, int& pos, QString& alt)
{
    QString tagText;
    if (!FindHtmlTag(html, QStringLiteral("<area "), pos, tagText))
        return false;
    QString href;
    GetTagAttribute(tagText, QStringLiteral("href"), href);
    url = AbsoluteValidUrl(href, base);
    GetTagAttribute(tagText, QStringLiteral("alt"), alt);
    return true;
}

// The two positions enclose the argument without its quotes: in "url('a.png')" they are 6 and 11,
// and 11 is the closing quote. An argument that is never closed gives false and leaves both as
// they were.
bool FindCssUrl(const QString& text, int& pos, int& endPos)
{
    const qsizetype at = text.indexOf(QLatin1String("url("), std::max<qsizetype>(OxPosToIndex(pos), 0), NoCase);
    if (at < 0)
        return false;
    qsizetype i = at + 4;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    qsizetype start = i;
    qsizetype end;
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
        start = i + 1;
        end = text.indexOf(text[i], start);
    } else {
        // Blanks before the ")" stay inside the range; AbsoluteValue and the other callers'
        // conversion have to deal with them.
        end = text.indexOf(u')', start);
    }
    if (end < 0)
        return false;
    pos = OxIndexToPos(start);
    endPos = OxIndexToPos(end);
    return true;
}

// True says that the property was found; url stays empty when its value holds no url(). The
// position moves to the end of the value, ready for the next search.
bool FindCssPropertyUrl(const QString& text, const QString& base, const QString& property, int& pos, QString& url)
{
    url.clear();
    if (property.isEmpty())
        return false;
    const qsizetype at = text.indexOf(property, std::max<qsizetype>(OxPosToIndex(pos), 0), NoCase);
    if (at < 0)
        return false;
    const qsizetype start = at + property.size();
    qsizetype end = text.indexOf(u';', start);
    if (end < 0)
        end = text.indexOf(u'}', start);
    if (end < 0)
        end = text.size();
    const QString value = text.mid(start, end - start);
    pos = OxIndexToPos(end);
    const qsizetype open = value.indexOf(QLatin1String("url("), 0, NoCase);
    if (open >= 0) {
        QString argument = value.mid(open + 4).trimmed();
        if (!argument.isEmpty() && (argument[0] == u'"' || argument[0] == u'\'')) {
            const qsizetype close = argument.indexOf(argument[0], 1);
            // An unclosed quote gives the length -1, with which mid takes everything that is left.
            argument = argument.mid(1, close < 0 ? -1 : close - 1);
        } else {
            const qsizetype close = argument.indexOf(u')');
            argument = argument.left(close < 0 ? argument.size() : close).trimmed();
        }
        url = AbsoluteValidUrl(argument, base);
    }
    return true;
}

// The position may lie anywhere in the opening tag, whose ">" is looked for first. The tag may be
// given as "a", "<a" or "<a ". An element without text gives false, but the position still moves
// behind it; only when the element is not closed does it stay.
bool GetHtmlElementText(const QString& html, const QString& tag, QString& text, int& pos)
{
    text.clear();
    const qsizetype open = html.indexOf(u'>', std::max<qsizetype>(OxPosToIndex(pos), 0));
    if (open < 0)
        return false;
    const QString name = tag.mid(tag.startsWith(u'<') ? 1 : 0).trimmed();
    const QString closing = QStringLiteral("</") + name;
    const qsizetype close = html.indexOf(closing, open + 1, NoCase);
    if (close < 0)
        return false;
    text = HtmlFragmentToText(html.mid(open + 1, close - open - 1));
    const qsizetype closeEnd = html.indexOf(u'>', close);
    pos = OxIndexToPos(closeEnd < 0 ? html.size() : closeEnd + 1);
    return !text.isEmpty();
}

bool GetHtmlElementWord(const QString& html, const QString& tag, QString& text, int& pos)
{
    // The result can be ignored, since the text is cleared on every failure.
    GetHtmlElementText(html, tag, text, pos);
    qsizetype start = 0;
    while (start < text.size() && !IsAsciiAlnum(text[start]))
        ++start;
    // Both ends are cut back to an ASCII letter or digit and what lies between is kept: "- Hello,
    // you! -" gives "Hello, you".
    text = TrimTrailing(text.mid(start), IsAsciiAlnum);
    return !text.isEmpty();
}

QString GetHtmlTitle(const QString& html)
{
    qsizetype start = -1;
    qsizetype openLength = 0;
    // Each spelling is matched exactly, so a title tag with attributes gives no title. References
    // in the text stay as written; DownloadPageTitle decodes them.
    for (const char* opening : { "<TITLE>", "<Title>", "<title>" }) {
        start = html.indexOf(QLatin1String(opening));
        openLength = qsizetype(qstrlen(opening));
        if (start >= 0)
            break;
    }
    if (start < 0)
        return {};
    start += openLength;
    for (const char* closing : { "</TITLE>", "</Title>", "</title>" }) {
        const qsizetype end = html.indexOf(QLatin1String(closing));
        if (end >= 0)
            return end >= start ? html.mid(start, end - start).trimmed() : QString();
    }
    return {};
}

bool GetHtmlBaseHref(const QString& html, QString& href, int& pos)
{
    // The empty base leaves a relative address relative; the page's own address is not known here.
    if (!FindTagUrlAttribute(html, QString(), QStringLiteral("<base "), pos, href, QStringLiteral("href")))
        return false;
    if (!href.endsWith(u'/'))
        href += u'/';
    return true;
}

QString GetHtmlCharset(const QString& html)
{
    int pos = 1;
    QString tagText;
    // The first pass reads the older form, in which the charset stands inside the content of a
    // Content-Type declaration; it takes precedence over the newer form wherever the two stand.
    while (FindHtmlTag(html, QStringLiteral("<meta "), pos, tagText)) {
        QString equiv;
        QString content;
        if (!GetTagAttribute(tagText, QStringLiteral("http-equiv"), equiv)
            || equiv.compare(QLatin1String("Content-Type"), NoCase) != 0
            || !GetTagAttribute(tagText, QStringLiteral("content"), content))
            continue;
        const qsizetype at = content.indexOf(QLatin1String("charset"), 0, NoCase);
        if (at < 0)
            continue;
        // 7 is the length of "charset". In "text/html; charset = koi8-r" the blanks around "=" are
        // skipped, and the name runs to the next ";" or blank.
        int valuePos = OxIndexToPos(at + 7);
        SkipWhitespace(content, valuePos);
        // The size is tested first, because the position may stand one beyond the text.
        if (valuePos > content.size() || content[OxPosToIndex(valuePos)] != u'=')
            continue;
        ++valuePos;
        SkipWhitespace(content, valuePos);
        qsizetype i = OxPosToIndex(valuePos);
        const qsizetype start = i;
        while (i < content.size() && content[i] != u';' && !IsBlank(content[i]))
            ++i;
        if (i > start)
            return content.mid(start, i - start);
    }
    // Newer pages write <meta charset="...">.
    pos = 1;
    while (FindHtmlTag(html, QStringLiteral("<meta "), pos, tagText)) {
        QString charset;
        if (GetTagAttribute(tagText, QStringLiteral("charset"), charset) && !charset.trimmed().isEmpty())
            return charset.trimmed();
    }
    return {};
}

// The name comes from the name attribute or, when that is missing or empty, from http-equiv; tags
// with neither are passed over. GetTagAttribute clears its result first, so a tag without content
// gives an empty one and not that of the tag before.
bool FindMetaTag(const QString& html, QString& name, QString& content, int& pos)
{
    QString tagText;
    while (FindHtmlTag(html, QStringLiteral("<meta "), pos, tagText)) {
        if ((!GetTagAttribute(tagText, QStringLiteral("name"), name) || name.isEmpty())
            && (!GetTagAttribute(tagText, QStringLiteral("http-equiv"), name) || name.isEmpty()))
            continue;
        GetTagAttribute(tagText, QStringLiteral("content"), content);
        return true;
    }
    return false;
}

// A later author or description replaces an earlier one, while the keywords of all tags are
// gathered, sorted and freed of duplicates. The three results are cleared first, so a page without
// them gives empty ones.
void GetHtmlMetaInfo(const QString& html, QString& author, QString& description, QStringList& keywords)
{
    author.clear();
    description.clear();
    keywords.clear();
    QStringList found;
    int pos = 1;
    QString name;
    QString content;
    while (FindMetaTag(html, name, content, pos)) {
        const QString decoded = HtmlDecodeToWide(content);
        if (name.compare(QLatin1String("author"), NoCase) == 0) {
            author = decoded;
        } else if (name.compare(QLatin1String("description"), NoCase) == 0) {
            description = decoded;
        } else if (name.compare(QLatin1String("keywords"), NoCase) == 0) {
            // With "&" in the text only "," separates, since ";" ends references.
            QChar separator = u',';
            if (!decoded.contains(u'&')) {
                const qsizetype semicolon = decoded.indexOf(u';');
                const qsizetype comma = decoded.indexOf(u',');
                // Whichever of the two marks comes first separates: "a; b, c" gives "a" and "b,
                // c".
                if (semicolon >= 0 && (comma < 0 || semicolon < comma))
                    separator = u';';
            }
            for (const QString& entry : decoded.split(separator)) {
                const QString keyword = entry.trimmed();
                if (!keyword.isEmpty())
                    found << keyword;
            }
        }
    }
    found.sort();
    found.removeDuplicates();
    keywords = found;
}

// Begins with the element itself and goes up through its parents. A null element gives false at
// once.
bool GetEnclosingAnchor(const IOxHtmlElement* element, QString& href, QString& target)
{
    try {
        for (; element; element = element->ParentElement()) {
            if (element->IsAnchor()) {
                href = element->Href();
                target = element->Target();
                return true;
            }
        }
    } catch (...) {
        // Whatever the document object model raised: no anchor.
    }
    return false;
}

// The document's first base address wins; failing that, the folder of url is used, or of the
// document's own address when url is empty. An exception counts as no address found, so false
// means that base is empty.
bool GetDocumentBaseUrl(const IOxHtmlDocument& document, const QString& url, QString& base)
{
    QString found;
    try {
        found = document.FirstBaseHref();
        if (found.isEmpty())
            found = ExtractUrlFolder(url.isEmpty() ? document.Url() : url);
    } catch (...) {
        found.clear();
    }
    CanonicalizeUrlInPlace(found);
    base = found.trimmed();
    return !base.isEmpty();
}

// ---- Editing and converting ----

QString HtmlEncode(const QString& text)
{
    QString result = text;
    // "&" has to go first: done later, it would turn the "&lt;" made from "<" into "&amp;lt;".
    result.replace(u'&', QStringLiteral("&amp;"));
    result.replace(u'<', QStringLiteral("&lt;"));
    result.replace(u'>', QStringLiteral("&gt;"));
    result.replace(u'"', QStringLiteral("&quot;"));
    result.replace(u'\'', QStringLiteral("&#39;"));
    return result;
}

namespace {

// The greatest distance from an "&" to its ";" at which a reference is still tried; beyond it the
// "&" is plain text.
constexpr int ReferenceSearchLength = 50;

// The code point of a numeric reference body ("65", "x42"), -1 when malformed.
qint64 NumericReference(QStringView digits)
{
    int base = 10;
    if (digits.startsWith(u'x')) {
        base = 16;
        digits = digits.mid(1);
    }
    // Eight digits stay below 2 to the power of 32 even in base 16, so the value cannot overflow.
    if (digits.isEmpty() || digits.size() > 8)
        return -1;
    qint64 value = 0;
    for (const QChar c : digits) {
        // "x42" gives 4 * 16 + 2 = 66. A letter in a decimal number comes out above 9, and digits
        // of other scripts far above either base, so the test below rejects both.
        const int digit = base == 16 && c.isLetter() ? (c.toLower().unicode() - u'a' + 10) : c.unicode() - u'0';
        if (digit < 0 || digit >= base || (c.isLetter() && !(c.unicode() < 128)))
            return -1;
        value = value * base + digit;
    }
    return value;
}

} // namespace

// One pass from left to right in which decoded text is not read again: "&amp;lt;" gives "&lt;",
// not "<". Whatever is no known reference stays as written.
QString HtmlDecodeToWide(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'&') {
            result += text[i++];
            continue;
        }
        const qsizetype semicolon = text.indexOf(u';', i + 1);
        // The last test leaves "&;" alone, which holds nothing between its marks.
        if (semicolon < 0 || semicolon - i > ReferenceSearchLength || semicolon - i + 1 < 3) {
            result += text[i++];
            continue;
        }
        const QStringView reference = QStringView(text).mid(i, semicolon - i + 1);
        bool decoded = false;
        if (reference[1] != u'#') {
            const int code = HtmlEntityCode(reference);
            if (code >= 0) {
                result += QChar(char16_t(code));
                decoded = true;
            }
        } else if (reference.size() > 3 && (reference[2].isDigit() || reference[2] == u'x')) {
            // Leaves out "&#" in front and ";" behind: "&#65;" has 5 characters, of which 2
            // remain, "65", giving "A".
            const qint64 code = NumericReference(reference.mid(2, reference.size() - 3));
            // Whole code points: a reference above U+FFFF gives its surrogate pair.
            if (code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t point = char32_t(code);
                result += QString::fromUcs4(&point, 1);
                decoded = true;
            }
        }
        if (decoded) {
            i = semicolon + 1;
        } else {
            // Only the "&" itself is copied, since a real reference may begin before the same
            // semicolon: in "&x &lt;" the second one is still decoded.
            result += text[i++];
        }
    }
    return result;
}

// Everything before the body is dropped, then the tags, and closed scripts with their contents.
// Without a body tag the whole text is used.
QString HtmlToText(const QString& html)
{
    QString text = html;
    const qsizetype body = text.indexOf(QLatin1String("<body"), 0, NoCase);
    if (body > 0)
        text.remove(0, body);
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'<') {
            result += text[i++];
            continue;
        }
        if (QStringView(text).mid(i).startsWith(QLatin1String("<script"), NoCase)) {
            const qsizetype close = text.indexOf(QLatin1String("</script"), i, NoCase);
            // A script that is never closed loses only its tag, and what follows is kept as text.
            if (close >= 0) {
                i = close;
                const qsizetype end = text.indexOf(u'>', i);
                i = end < 0 ? text.size() : end + 1;
                continue;
            }
        }
        const qsizetype end = text.indexOf(u'>', i);
        i = end < 0 ? text.size() : end + 1;
    }
    // Just these five references are decoded here, in any case of letters; HtmlDecodeToWide knows
    // the others.
    const std::pair<const char*, const char*> references[]
        = { { "&nbsp;", " " }, { "&amp;", "&" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" } };
    for (const auto& [from, to] : references)
        result.replace(QLatin1String(from), QLatin1String(to), NoCase);
    return CollapseWhitespace(result);
}

QString RemoveHtmlComments(const QString& html)
{
    QString result = html;
    qsizetype at;
    while ((at = result.indexOf(QLatin1String("<!--"))) >= 0) {
        // The search begins behind the "<!--", whose own dashes would otherwise close it in
        // "<!-->". A comment that is never closed takes the rest of the text with it.
        const qsizetype end = result.indexOf(QLatin1String("-->"), at + 4);
        result.remove(at, end < 0 ? result.size() - at : end + 3 - at);
    }
    return result;
}

QString RemoveHtmlScripts(const QString& html)
{
    QString result = html;
    qsizetype at = 0;
    while ((at = result.indexOf(QLatin1String("<script"), at, NoCase)) >= 0) {
        const qsizetype after = at + 7;
        // "<scripted>" is another element and stays.
        if (after < result.size() && result[after] != u'>' && !IsBlank(result[after])) {
            ++at;
            continue;
        }
        const qsizetype close = result.indexOf(QLatin1String("</script"), after, NoCase);
        const qsizetype end = close < 0 ? -1 : result.indexOf(u'>', close);
        // The text behind the script moves up to "at", so the next search starts there without a
        // step. An unclosed script is removed up to the end of the text.
        result.remove(at, end < 0 ? result.size() - at : end + 1 - at);
    }
    return result;
}

// Scripts and comments go first, so that an image named in them does not count.
QString HtmlFragmentToText(const QString& html)
{
    const QString clean = RemoveHtmlComments(RemoveHtmlScripts(html));
    QStringList alts;
    int pos = 1;
    QString tagText;
    while (FindHtmlTag(clean, QStringLiteral("<img "), pos, tagText)) {
        QString alt;
        if (GetTagAttribute(tagText, QStringLiteral("alt"), alt) && !alt.isEmpty())
            alts << alt;
    }
    QString text;
    // Images with an alternative text replace the other text entirely: a link holding an image
    // with the alt "Home" and the word "go" gives "Home".
    if (!alts.isEmpty()) {
        text = alts.join(u' ');
    } else {
        text.reserve(clean.size());
        for (qsizetype i = 0; i < clean.size();) {
            if (clean[i] == u'<') {
                const qsizetype end = clean.indexOf(u'>', i);
                // A "<" without a ">" ends the text there.
                if (end < 0)
                    break;
                i = end + 1;
            } else {
                text += clean[i++];
            }
        }
    }
    // References are decoded only after the tags are gone; before that, "&lt;b&gt;" would turn
    // into a tag and vanish.
    return CollapseWhitespace(HtmlDecodeToWide(text));
}

QString TextToHtml(const QString& text, bool wholeDocument, bool linkify, bool newWindow, int tabSize,
    const QString& title, const QString& divStyle)
{
    // The text is escaped character by character, but title and divStyle go in as given, so they
    // must already be valid HTML. The div is left out when divStyle is empty.
    QString html;
    html.reserve(text.size() * 2);
    if (wholeDocument) {
        html += QStringLiteral("<html><head>");
        if (!title.isEmpty())
            html += QStringLiteral("<title>") + title + QStringLiteral("</title>");
        html += QStringLiteral("</head><body>");
    }
    if (!divStyle.isEmpty())
        html += QStringLiteral("<div style=\"") + divStyle + QStringLiteral("\">");
    // The pair "\r\n" becomes one character first, or it would count as two line breaks; a lone
    // "\r" also ends a line.
    const QStringList lines = QString(text)
                                  .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                  .split(QRegularExpression(QStringLiteral("[\r\n]")));
    for (qsizetype l = 0; l < lines.size(); ++l) {
        // A text ending in a line break has no further line.
        if (l == lines.size() - 1 && lines[l].isEmpty() && l > 0)
            break;
        int column = 0;
        QChar previous;
        for (const QChar c : lines[l]) {
            if (c == u'\t' && tabSize > 0) {
                // A tab fills up to the next multiple of tabSize and is at least one blank wide:
                // with a size of 4, column 5 gets three blanks and column 4 gets four. With a size
                // of 0 the tab is copied as it is.
                do {
                    html += QStringLiteral("&nbsp;");
                    ++column;
                } while (column % tabSize != 0);
                previous = c;
                continue;
            }
            // Browsers fold a run of blanks into one. The first blank stays an ordinary one, so
            // that the line can still wrap there, and the others become fixed.
            if (c == u' ' && previous == u' ')
                html += QStringLiteral("&nbsp;");
            else if (c == u'"')
                html += QStringLiteral("&quot;");
            else if (c == u'&')
                html += QStringLiteral("&amp;");
            else if (c == u'\'')
                html += QStringLiteral("&#39;");
            else if (c == u'<')
                html += QStringLiteral("&lt;");
            else if (c == u'>')
                html += QStringLiteral("&gt;");
            else
                html += c;
            previous = c;
            ++column;
        }
        html += QStringLiteral("<br/>");
    }
    if (!divStyle.isEmpty())
        html += QStringLiteral("</div>");
    if (wholeDocument)
        html += QStringLiteral("</body></html>");
    // Links are made in the finished HTML, so the functions below meet escaped text and tags, not
    // the plain text.
    return linkify ? LinkifyText(html, newWindow) : html;
}

namespace {

// An address may contain other characters but not end in them, so a full stop or bracket of the
// sentence around it falls off.
bool KeepsUrlEnd(QChar c)
{
    return IsAsciiAlnum(c) || c == u'$' || c == u'-' || c == u'/' || c == u'_';
}

bool EndsWebAddress(const QString& text, qsizetype i)
{
    const QChar c = text[i];
    if (IsBlank(c) || QStringLiteral("\"<>{|}\\^[]`").contains(c))
        return true;
    return c == u'&' && QStringView(text).mid(i + 1).startsWith(QLatin1String("gt;"));
}

bool EndsMailDomain(QChar c)
{
    return IsBlank(c) || QStringLiteral("\"`#&'()*+,;<>[\\]^{|}~").contains(c);
}

bool InMailLocalPart(QChar c)
{
    return IsAsciiAlnum(c) || c == u'$' || c == u'-' || c == u'.' || c == u'_';
}

QString LinkifyWebAddresses(const QString& text, bool newWindow)
{
    const QString scheme = QStringLiteral("http://");
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(scheme, at)) >= 0) {
        // An address may begin the text or follow a character below "#", which takes in blanks,
        // "!" and the double quote. The ";" allows for a reference in front of it, such as "&lt;".
        const bool startsCandidate
            = at == 0 || text[at - 1].unicode() < u'#' || text[at - 1] == u';' || text[at - 1] == u'<';
        if (!startsCandidate) {
            at += scheme.size();
            continue;
        }
        qsizetype end = at + scheme.size();
        while (end < text.size() && !EndsWebAddress(text, end))
            ++end;
        const QString address = TrimTrailing(text.mid(at, end - at), KeepsUrlEnd);
        // Nothing but the scheme was found, so it stays plain text.
        if (address.size() <= scheme.size()) {
            at += scheme.size();
            continue;
        }
        result += QStringView(text).mid(copied, at - copied);
        result += QStringLiteral("<A href=\"") + address + u'"';
        if (newWindow)
            result += QStringLiteral(" target=\"_blank\"");
        result += u'>' + address + QStringLiteral("</A>");
        // Both go to the end of the trimmed address, so characters cut from its end are copied
        // later as ordinary text.
        copied = at = at + address.size();
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString LinkifyMailAddresses(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(u'@', at)) >= 0) {
        qsizetype start = at;
        // Going back stops at what is already copied, so two links can never overlap.
        while (start > copied && InMailLocalPart(text[start - 1]))
            --start;
        qsizetype end = at + 1;
        while (end < text.size() && !EndsMailDomain(text[end]))
            ++end;
        const QString domain = TrimTrailing(text.mid(at + 1, end - at - 1), KeepsUrlEnd);
        const QString address = text.mid(start, at - start) + u'@' + domain;
        // Not inside a link already made ("href=...") or written by the page.
        const bool inTag = text.lastIndexOf(u'<', at) > text.lastIndexOf(u'>', at);
        // The part before the "@" needs at least two characters, and IsMailAddress has the last
        // word.
        if (at - start < 2 || address.size() <= 3 || inTag || !IsMailAddress(address)) {
            ++at;
            continue;
        }
        result += QStringView(text).mid(copied, start - copied);
        result
            += QStringLiteral("<A href=\"mailto:") + address + QStringLiteral("\">") + address + QStringLiteral("</A>");
        copied = at = start + address.size();
    }
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace

// Web addresses go first; the mail pass then finds the tags they made and leaves an "@" inside
// such a tag alone.
QString LinkifyText(const QString& text, bool newWindow)
{
    return LinkifyMailAddresses(LinkifyWebAddresses(text, newWindow));
}

// The lowest byte is red and the third one blue: 0x0000FF gives "#FF0000". A fourth byte is
// ignored.
QString ColorToHtml(quint32 color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Appends to both lists without clearing them, in the order of the text and with duplicates kept.
void FindCssReferences(const QString& css, QStringList& imports, QStringList& urls)
{
    // Comments hide what they hold; their length is kept so that offsets agree.
    QString text = css;
    for (qsizetype at = text.indexOf(QLatin1String("/*")); at >= 0; at = text.indexOf(QLatin1String("/*"), at)) {
        qsizetype end = text.indexOf(QLatin1String("*/"), at + 2);
        end = end < 0 ? text.size() : end + 2;
        for (qsizetype i = at; i < end; ++i)
            text[i] = u' ';
        at = end;
    }
    // Group 2 holds the address of the url() form, group 4 that of the plain quoted form. The
    // references to groups 1 and 3 demand the same quote at both ends, or none at both for url().
    static const QRegularExpression importRule(
        QStringLiteral("@import\\s*(?:url\\(\\s*(['\"]?)([^'\")]*)\\1\\s*\\)|(['\"])([^'\"]*)\\3)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression urlFunction(
        QStringLiteral("url\\(\\s*(['\"]?)([^'\")]*)\\1\\s*\\)"), QRegularExpression::CaseInsensitiveOption);
    // The ranges of the import rules found, so that the url() inside one is not listed again among
    // the other addresses.
    QList<QPair<qsizetype, qsizetype>> taken;
    for (auto it = importRule.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString reference = (match.capturedLength(2) > 0 ? match.captured(2) : match.captured(4)).trimmed();
        taken.append({ match.capturedStart(), match.capturedEnd() });
        if (!reference.isEmpty())
            imports << reference;
    }
    for (auto it = urlFunction.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool inImport = std::any_of(taken.cbegin(), taken.cend(), [&](const auto& range) {
            return match.capturedStart() >= range.first && match.capturedStart() < range.second;
        });
        const QString reference = match.captured(2).trimmed();
        if (!inImport && !reference.isEmpty())
            urls << reference;
    }
}

// Replaces just the text between the two positions FindCssUrl gives, so quotes, brackets and
// everything else are copied unchanged.
QString MakeCssUrlsAbsolute(const QString& css, const QString& base)
{
    QString result;
    int pos = 1;
    int endPos = 0;
    qsizetype copied = 0;
    while (FindCssUrl(css, pos, endPos)) {
        const qsizetype start = OxPosToIndex(pos);
        const qsizetype end = OxPosToIndex(endPos);
        result += QStringView(css).mid(copied, start - copied);
        result += AbsoluteValue(css.mid(start, end - start), base);
        copied = end;
        // Goes on from the closing mark, so the address just handled is not found again.
        pos = endPos;
    }
    result += QStringView(css).mid(copied);
    return result;
}

namespace {

// An attribute begins the text or follows a blank. A CSS property may also follow a quote, ";" or
// "{", as the first one in a style attribute does.
bool StartsAttribute(const QString& text, qsizetype at, bool property)
{
    if (at == 0)
        return true;
    const QChar before = text[at - 1];
    return IsBlank(before) || (property && QStringLiteral("\"';{").contains(before));
}

// Whether the attributes hold a name RewriteTagAttributes looks for, in any
// ASCII case: one look at each character, asked for every tag of a page.
template <typename View> bool MayHoldAddress(View attributes)
{
    const qsizetype size = attributes.size();
    const auto lower = [&](qsizetype i) {
        const char16_t c = QChar(attributes[i]).unicode();
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    };
    const auto holds = [&](qsizetype i, const char* word) {
        for (qsizetype k = 0; word[k]; ++k)
            if (i + k >= size || lower(i + k) != char16_t(word[k]))
                return false;
        return true;
    };
    // A word within a value or a longer name counts too; a wrong yes only sends the tag to
    // RewriteTagAttributes, which checks the names itself. "background" also covers the two CSS
    // properties, which begin with it.
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = lower(i);
        if ((c == u's' && holds(i, "src")) || (c == u'h' && holds(i, "href")) || (c == u'b' && holds(i, "background")))
            return true;
    }
    return false;
}

// The attributes of one tag with every address in them made absolute.
// The text with the ASCII letters in lower case, as long as the text: HTML's
// names compare so, and a search in it is a plain one.
QString AsciiLower(QStringView text)
{
    // QString::toLower may change the length, as for U+0130, and indexes into the two texts would
    // then no longer agree.
    QString lower(text.size(), Qt::Uninitialized);
    QChar* out = lower.data();
    for (const QChar c : text)
        *out++ = c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c;
    return lower;
}

QString RewriteTagAttributes(const QString& attributes, const QString& base)
{
    QString text = attributes;
    QString lower = AsciiLower(text);
    // Every change goes through here and is made in both texts, so an index found in lower stays
    // valid in text.
    const auto replace = [&](qsizetype start, qsizetype length, const QString& by) {
        text.replace(start, length, by);
        lower.replace(start, length, AsciiLower(by));
    };
    for (const char* name : { "src", "href", "background" }) {
        const QLatin1StringView attribute(name);
        for (qsizetype at = lower.indexOf(attribute); at >= 0; at = lower.indexOf(attribute, at + 1)) {
            const qsizetype after = at + attribute.size();
            if (!StartsAttribute(text, at, false)
                || (after < text.size() && text[after] != u'=' && !IsBlank(text[after])))
                continue;
            int pos = OxIndexToPos(after);
            QString value;
            if (!ParseTagAttrValue(text, pos, value))
                continue;
            const qsizetype valueEnd = OxPosToIndex(pos);
            // ParseTagAttrValue reports only where the value ends, quote included; searching back
            // from there finds where it begins.
            qsizetype valueStart = text.lastIndexOf(value, valueEnd - 1);
            if (value.isEmpty() || valueStart < after)
                continue;
            const QString absolute = AbsoluteValue(value, base);
            replace(valueStart, value.size(), absolute);
            // Resumes on the last character of the new address, and the loop's step takes it
            // behind, so a "src" within that address is not taken for an attribute.
            at = valueStart + absolute.size() - 1;
        }
    }
    for (const char* name : { "background-image:", "background:" }) {
        const QLatin1StringView property(name);
        // Here the address stands in a url() within a style, which the attribute loop above does
        // not look into.
        for (qsizetype at = lower.indexOf(property); at >= 0; at = lower.indexOf(property, at + 1)) {
            if (!StartsAttribute(text, at, true))
                continue;
            int pos = OxIndexToPos(at + property.size());
            int endPos = 0;
            if (!FindCssUrl(text, pos, endPos))
                continue;
            const qsizetype start = OxPosToIndex(pos);
            const qsizetype end = OxPosToIndex(endPos);
            const QString absolute = AbsoluteValue(text.mid(start, end - start), base);
            replace(start, end - start, absolute);
            at = start + absolute.size() - 1;
        }
    }
    return text;
}

} // namespace

namespace {

// Most of the page is copied in runs as it stands; just the style contents and the tags that may
// hold an address are converted to QString and rewritten.
template <typename Result, typename View> Result UrlsAbsolute(View html, const QString& base)
{
    Result result;
    // An eighth more leaves room for addresses that grow when made absolute.
    result.reserve(html.size() + html.size() / 8);
    // What lies before "copied" is in the result: text is copied in runs up to
    // the next place that changes.
    qsizetype copied = 0;
    const auto copyUpTo = [&](qsizetype end) {
        AppendText(result, html.mid(copied, end - copied));
        copied = end;
    };
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype open = html.indexOf(QChar(u'<'), i);
        if (open < 0)
            break;
        if (html.mid(open).startsWith(QLatin1StringView("<!--"))) {
            // A comment is copied whole: its text is no tag.
            const qsizetype end = html.indexOf(QLatin1StringView("-->"), open + 4);
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        if (html.mid(open).startsWith(QLatin1StringView("</"))) {
            // A closing tag holds no address, so the scan goes on behind its "<".
            i = open + 1;
            continue;
        }
        const qsizetype close = html.indexOf(QChar(u'>'), open);
        // A tag that is never closed ends the scan; the rest of the page is copied unchanged
        // below.
        if (close < 0)
            break;
        qsizetype nameEnd = open + 1;
        while (nameEnd < close && !IsBlank(html[nameEnd]))
            ++nameEnd;
        const View name = html.mid(open + 1, nameEnd - open - 1);
        // The contents of a style element are CSS: they are rewritten as such up to "</style", or
        // to the end of the page when that is missing.
        if (name.compare(QLatin1StringView("style"), NoCase) == 0) {
            const qsizetype styleEnd = html.indexOf(QLatin1StringView("</style"), close, NoCase);
            const qsizetype contentEnd = styleEnd < 0 ? html.size() : styleEnd;
            copyUpTo(close + 1);
            AppendText(result, MakeCssUrlsAbsolute(ToText(html.mid(close + 1, contentEnd - close - 1)), base));
            copied = i = contentEnd;
            continue;
        }
        const View attributes = html.mid(nameEnd, close - nameEnd).trimmed();
        // Most tags name no address: they stay in the run being copied.
        if (MayHoldAddress(attributes)) {
            // A tag that is rebuilt gets one blank between its name and its attributes and loses
            // the blanks at its end.
            copyUpTo(open);
            AppendText(result, QLatin1StringView("<"));
            AppendText(result, name);
            AppendText(result, QLatin1StringView(" "));
            AppendText(result, RewriteTagAttributes(ToText(attributes), base));
            AppendText(result, QLatin1StringView(">"));
            copied = close + 1;
        }
        i = close + 1;
        // A script's text is no markup: copied as it stands, in the same pass,
        // so that the time stays linear in the page.
        if (name.compare(QLatin1StringView("script"), NoCase) == 0) {
            const qsizetype end = html.indexOf(QLatin1StringView("</script>"), i, NoCase);
            i = end < 0 ? html.size() : end;
        }
    }
    // Copies the last run, which is the whole page when nothing in it had to change.
    copyUpTo(html.size());
    return result;
}

// The text with the meta element inserted, copied once.
template <typename Result, typename View> Result CharsetMetaSet(View html, const QString& charset)
{
    // The declaration goes right behind the opening head tag, ahead of any the page already has;
    // those stay in place, while ReplaceHtmlCharsetMeta overwrites them.
    const QString meta
        = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">").arg(charset);
    const auto inserted = [&html](qsizetype at, const QString& text) {
        Result result;
        result.reserve(html.size() + text.size());
        AppendText(result, html.left(at));
        AppendText(result, text);
        AppendText(result, html.mid(at));
        return result;
    };
    const int head = FindHtmlTagPosIn(html, QLatin1StringView("<head"), 1);
    if (head > 0) {
        const qsizetype close = html.indexOf(QChar(u'>'), OxPosToIndex(head));
        // A null result says that there was no place for it, and the callers then return the page
        // they were given.
        return close >= 0 ? inserted(close + 1, meta) : Result();
    }
    const int htmlTag = FindHtmlTagPosIn(html, QLatin1StringView("<html"), 1);
    // Without a head, one is made just for the declaration, right behind the html tag.
    if (htmlTag > 0) {
        const qsizetype close = html.indexOf(QChar(u'>'), OxPosToIndex(htmlTag));
        if (close >= 0)
            return inserted(close + 1, QStringLiteral("<head>") + meta + QStringLiteral("</head>"));
    }
    return Result();
}

} // namespace

QString MakeHtmlUrlsAbsolute(const QString& html, const QString& base)
{
    return UrlsAbsolute<QString>(QStringView(html), base);
}

// Text that is not rewritten comes back byte for byte, whatever the page's charset.
QByteArray MakeHtmlUrlsAbsoluteLatin1(const QByteArray& html, const QString& base)
{
    return UrlsAbsolute<QByteArray>(QLatin1StringView(html), base);
}

QString SetHtmlCharsetMeta(const QString& html, const QString& charset)
{
    const QString result = CharsetMetaSet<QString>(QStringView(html), charset);
    return result.isNull() ? html : result;
}

QByteArray SetHtmlCharsetMetaLatin1(const QByteArray& html, const QString& charset)
{
    const QByteArray result = CharsetMetaSet<QByteArray>(QLatin1StringView(html), charset);
    return result.isNull() ? html : result;
}

QString ReplaceHtmlCharsetMeta(const QString& html, const QString& charset)
{
    // The declarations a browser reads, found by its own parsing rules (not
    // those in comments, scripts or attribute values).
    const QByteArray bytes = html.toUtf8();
    // The parser's original_tag fields point into bytes, which therefore must stay alive and
    // unchanged until the offsets are taken.
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), size_t(bytes.size()));
    QList<std::pair<qsizetype, qsizetype>> declarations;
    // A stack of its own in place of recursion, so a deeply nested page cannot exhaust the call
    // stack. Nodes do not come off it in page order.
    QList<const GumboNode*> pending { output->root };
    while (!pending.isEmpty()) {
        const GumboNode* node = pending.takeLast();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& element = node->v.element;
        for (unsigned i = 0; i < element.children.length; ++i)
            pending << static_cast<const GumboNode*>(element.children.data[i]);
        // An element the parser added itself has no original text and so no place to replace. A
        // meta of another namespace, as within SVG, declares nothing.
        if (element.tag != GUMBO_TAG_META || element.tag_namespace != GUMBO_NAMESPACE_HTML
            || !element.original_tag.data)
            continue;
        const GumboAttribute* equiv = gumbo_get_attribute(&element.attributes, "http-equiv");
        const GumboAttribute* content = gumbo_get_attribute(&element.attributes, "content");
        const bool declares = gumbo_get_attribute(&element.attributes, "charset")
            || (equiv && content
                && QByteArrayView(equiv->value).trimmed().compare("content-type", Qt::CaseInsensitive) == 0
                && QByteArray(content->value).toLower().contains("charset"));
        if (declares)
            declarations.append(
                { element.original_tag.data - bytes.constData(), qsizetype(element.original_tag.length) });
    }
    // From here on only the offsets count; the nodes are gone.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    if (declarations.isEmpty())
        return SetHtmlCharsetMeta(html, charset);
    // The copying below goes forward through the page and needs the places in ascending order, or
    // a length would become negative.
    std::sort(declarations.begin(), declarations.end());
    const QByteArray meta
        = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">").arg(charset).toUtf8();
    QByteArray result;
    result.reserve(bytes.size());
    qsizetype at = 0;
    // Each declaration is replaced where it stands, so a page with two of them ends with two that
    // agree.
    for (const auto& [start, length] : declarations) {
        result += QByteArrayView(bytes).sliced(at, start - at);
        result += meta;
        at = start + length;
    }
    result += QByteArrayView(bytes).sliced(at);
    return QString::fromUtf8(result);
}

// Changes the text of an existing title, or puts a title element first into the head. The page
// comes back unchanged when it has neither, or when the tag in question is not closed.
QString SetHtmlTitle(const QString& html, const QString& title)
{
    const qsizetype titleAt = IndexOutsideComments(html, QStringLiteral("<title"), 0);
    if (titleAt >= 0) {
        const qsizetype open = html.indexOf(u'>', titleAt);
        if (open < 0)
            return html;
        qsizetype close = html.indexOf(QLatin1String("</title"), open, NoCase);
        // A closing tag within a comment does not end the title.
        while (close >= 0 && IsInHtmlComment(html, OxIndexToPos(close)))
            close = html.indexOf(QLatin1String("</title"), close + 1, NoCase);
        if (close < 0)
            return html;
        return html.left(open + 1) + title + html.mid(close);
    }
    const qsizetype headAt = IndexOutsideComments(html, QStringLiteral("<head"), 0);
    if (headAt < 0)
        return html;
    const qsizetype open = html.indexOf(u'>', headAt);
    if (open < 0)
        return html;
    return html.left(open + 1) + QStringLiteral("<title>") + HtmlEncode(title) + QStringLiteral("</title>")
        + html.mid(open + 1);
}

QString DecodeHtmlBytes(const QByteArray& html)
{
    // Tags and the charset name are ASCII, so Latin-1 reads them in any ASCII-based charset.
    const QString charset = GetHtmlCharset(QString::fromLatin1(html));
    bool known = false;
    // A charset that DecodeCharset does not know counts like a missing one, and both fall through
    // to the guess between UTF-8 and Windows-1252.
    if (!charset.isEmpty()) {
        const QString text = DecodeCharset(html, charset, &known);
        if (known)
            return text;
    }
    return DecodeUtf8OrWindows1252(html);
}

bool InsertHtmlBaseTag(QString& html, const QString& attributes)
{
    const int head = FindHtmlTagPos(html, QStringLiteral("<head"), 1);
    if (head == 0)
        return false;
    const qsizetype close = html.indexOf(u'>', OxPosToIndex(head));
    if (close < 0)
        return false;
    html.insert(close + 1, QStringLiteral("<base ") + attributes + u'>');
    return true;
}

namespace {

// In ISO-2022 text the escape sequence "ESC $" begins double-byte characters, and "ESC (" or "ESC
// ." ends them. Within them a byte equal to "<" or ">" is half of a character, and only such bytes
// are exchanged. The length never changes, so offsets stay valid.
void SwapIso2022Brackets(QByteArray& text, char fromOpen, char toOpen, char fromClose, char toClose)
{
    constexpr char Escape = 0x1B;
    bool doubleByte = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == Escape && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '$')
                doubleByte = true;
            else if (next == '(' || next == '.')
                doubleByte = false;
            continue;
        }
        if (!doubleByte)
            continue;
        if (c == fromOpen)
            text[i] = toOpen;
        else if (c == fromClose)
            text[i] = toClose;
    }
}

} // namespace

// Hides the halves of characters that look like tag marks, so that the byte scanners see only real
// tags. UnprotectIso2022Brackets must follow once the scan is done.
void ProtectIso2022Brackets(QByteArray& text)
{
    SwapIso2022Brackets(text, '<', '\x02', '>', '\x03');
}

// Finds the same stretches again because the exchange leaves the escape sequences alone; whatever
// is done to the text in between has to leave them alone too.
void UnprotectIso2022Brackets(QByteArray& text)
{
    SwapIso2022Brackets(text, '\x02', '<', '\x03', '>');
}

// ---- MIME types and titles ----

QString ContentTypeFromExtension(const QString& extension)
{
    if (extension.isEmpty() || extension == QLatin1String("."))
        return {};
    // The database goes by file names, so a name is made up around the extension, which may come
    // with or without its dot. An unknown extension gives an empty type.
    const QString name = QStringLiteral("file") + (extension.startsWith(u'.') ? extension : u'.' + extension);
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(name);
    return types.isEmpty() ? QString() : types.first().name();
}

QString ContentTypeFromUrl(const QString& url)
{
    const QString type = ContentTypeFromExtension(ExtractUrlExtension(url));
    // An address without a known extension is taken for a page.
    return type.isEmpty() ? QStringLiteral("text/html") : type;
}

// The type must come without parameters such as "; charset=", since the name is looked up whole.
// On false the extension keeps its former value.
bool ExtensionFromContentType(const QString& contentType, QString& extension)
{
    const QString type = LowerCaseAscii(contentType.trimmed());
    // The older name of the script type gets its extension here, whatever the system's database
    // holds for it.
    if (type == QLatin1String("application/x-javascript")) {
        extension = QStringLiteral(".js");
        return true;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    if (!mime.isValid() || mime.preferredSuffix().isEmpty())
        return false;
    extension = u'.' + mime.preferredSuffix();
    return true;
}

QString DownloadPageTitle(const QString& url)
{
    // 16 MiB, or 16777216 bytes, handed to the fetch as the limit for the body.
    constexpr qint64 TitlePageLimit = 16 * 1024 * 1024;
    // Files of these kinds hold no HTML title, so no request is made for them. An address without
    // an extension is fetched.
    static const QStringList skipped { QStringLiteral("doc"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
        QStringLiteral("mov"), QStringLiteral("mp3"), QStringLiteral("pdf"), QStringLiteral("ppt"),
        QStringLiteral("swf"), QStringLiteral("wav"), QStringLiteral("xls"), QStringLiteral("zip") };
    const QString extension = ExtractUrlExtension(url).mid(1).toLower();
    if (skipped.contains(extension))
        return {};
    // The body is kept in memory, never in a file named after the server's answer.
    TOxHttpFetch fetch;
    fetch.SetUrl(url);
    QByteArray body;
    const TOxHttpResponse response = fetch.Get(body, TitlePageLimit);
    // Only a complete answer with status 200 is read; otherwise the title of an error page could
    // pass for that of the page.
    if (!response.Completed || response.StatusCode != 200)
        return {};
    return HtmlDecodeToWide(GetHtmlTitle(DecodeHtmlBytes(body)));
}

// ---- The clipboard HTML format ----

namespace {

// Ten digits hold every value up to 2147483647, the largest an int takes, so each line has a fixed
// length and ReadDecimal reads it whole.
constexpr qsizetype OffsetDigits = 10;

QByteArray OffsetLine(const char* key, qint64 value)
{
    return QByteArray(key) + QByteArray::number(value).rightJustified(OffsetDigits, '0') + "\r\n";
}

} // namespace

// The header is reset first and filled only after the checks, so on false it holds its defaults.
// HasHeader tells real clipboard HTML from plain HTML, for which true is returned as well.
bool ParseCfHtml(const QByteArray& text, TOxCfHtmlHeader& header)
{
    header = TOxCfHtmlHeader();
    if (text.isEmpty())
        return false;
    qsizetype startAt = -1;
    const int startHtml = HeaderNumber(text, "StartHTML:", 0, text.size(), &startAt);
    if (startAt < 0) {
        // Programs on this desktop offer plain HTML; a text that begins like a
        // header but lacks its offsets is no clipboard HTML at all.
        if (text.startsWith("Version:"))
            return false;
        header.StartHtml = header.StartFragment = 0;
        header.EndHtml = header.EndFragment = int(std::min<qsizetype>(text.size(), std::numeric_limits<int>::max()));
        return true;
    }
    qsizetype endAt = -1;
    const int endHtml = HeaderNumber(text, "EndHTML:", startAt, text.size(), &endAt);
    // EndHTML must follow StartHTML, and both need a number; "StartHTML:-1" fails too, as
    // ReadDecimal accepts no sign.
    if (startHtml < 0 || endAt < 0 || endHtml < 0)
        return false;
    header.HasHeader = true;
    header.Version = HeaderLine(text, "Version:", text.size());
    header.StartHtml = startHtml;
    header.EndHtml = endHtml;
    // The remaining keys are looked for only in front of the HTML, so the same words in the page's
    // text are not taken for header lines.
    const qsizetype headerEnd = std::min<qsizetype>(startHtml, text.size());
    qsizetype keyAt = -1;
    header.StartFragment = HeaderNumber(text, "StartFragment:", 0, headerEnd, &keyAt);
    if (keyAt >= 0)
        header.EndFragment = HeaderNumber(text, "EndFragment:", keyAt, headerEnd);
    header.StartSelection = HeaderNumber(text, "StartSelection:", 0, headerEnd, &keyAt);
    if (keyAt >= 0)
        header.EndSelection = HeaderNumber(text, "EndSelection:", keyAt, headerEnd);
    header.SourceUrl = HeaderLine(text, "SourceURL:", headerEnd);
    return true;
}

QByteArray BuildCfHtml(const QByteArray& html, const QString& sourceUrl, int startFragment, int endFragment,
    int startSelection, int endSelection)
{
    // The offsets given are byte offsets into html and are moved here by the length of the header.
    // A pair with a negative member is left out.
    const QByteArray sourceLine = sourceUrl.isEmpty() ? QByteArray() : "SourceURL:" + sourceUrl.toUtf8() + "\r\n";
    const auto lines = [&](qint64 headerLength) {
        QByteArray header = "Version:1.0\r\n";
        header += OffsetLine("StartHTML:", headerLength);
        header += OffsetLine("EndHTML:", headerLength + html.size());
        if (startFragment >= 0 && endFragment >= 0) {
            header += OffsetLine("StartFragment:", headerLength + startFragment);
            header += OffsetLine("EndFragment:", headerLength + endFragment);
        }
        if (startSelection >= 0 && endSelection >= 0) {
            header += OffsetLine("StartSelection:", headerLength + startSelection);
            header += OffsetLine("EndSelection:", headerLength + endSelection);
        }
        return header;
    };
    // The ten-digit fields keep the length of the lines whatever they hold.
    const qint64 headerLength = lines(0).size() + sourceLine.size();
    return lines(headerLength) + sourceLine + html;
}

// Text that already has a header comes back as it is. Other text is taken as UTF-8 unless a byte
// order mark says otherwise, and a UTF-16 text is converted.
QByteArray MakeCfHtml(const QByteArray& text, const QString& sourceUrl)
{
    TOxCfHtmlHeader header;
    if (ParseCfHtml(text, header) && header.HasHeader)
        return text;
    switch (DetectBOM(text)) {
    case bomNone:
        return BuildCfHtml(text, sourceUrl);
    case bomUtf8:
        // The three bytes of the mark are dropped, so that the HTML begins at StartHTML.
        return BuildCfHtml(text.mid(3), sourceUrl);
    case bomUtf16BE:
    case bomUtf16LE: {
        QByteArray units = text.mid(2);
        // Drops an odd last byte, which is half a unit: 7 becomes 6.
        units.truncate(units.size() & ~qsizetype(1));
        const QString decoded = DecodeTextBuffer(text.left(2) + units);
        return BuildCfHtml(decoded.toUtf8(), sourceUrl);
    }
    default:
        return text;
    }
}

QString OxMimeSourceUrl(const QMimeData* data)
{
    if (!data)
        return QString();
    // Firefox names the page a fragment came from, in UTF-16 on Linux;
    // Chromium writes its clipboard header's SourceURL only on Windows.
    for (const char* format : { "text/x-moz-url-priv", "text/x-moz-url" }) {
        const QByteArray bytes = data->data(QLatin1StringView(format));
        if (bytes.isEmpty())
            continue;
        // An address begins with an ASCII character, whose second byte in little-endian UTF-16 is
        // zero; anything else is read as UTF-8.
        QString url = bytes.size() % 2 == 0 && bytes.size() > 1 && bytes.at(1) == '\0'
            ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
            : QString::fromUtf8(bytes);
        // The address is on the first line and a title may follow on the second. Zero characters
        // at the end are removed as well.
        url = url.section(QLatin1Char('\n'), 0, 0).remove(QChar(0)).trimmed();
        if (!url.isEmpty())
            return url;
    }
    return QString();
}

QByteArray CfHtmlFragment(const QByteArray& text, const TOxCfHtmlHeader& header)
{
    // Without fragment lines the whole HTML is the fragment.
    const bool hasFragment = header.StartFragment >= 0 && header.EndFragment >= 0;
    const qsizetype first = hasFragment ? header.StartFragment : header.StartHtml;
    const qsizetype last = hasFragment ? header.EndFragment : header.EndHtml;
    if (first < 0 || last < 0)
        return {};
    // The offsets come from the clipboard text and may lie outside it. The start is held within 0
    // and the size, the end within the start and the size: in 100 bytes, 40 to 500 gives the last
    // 60, and an end before the start gives nothing.
    const qsizetype start = std::clamp<qsizetype>(first, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(last, start, text.size());
    return text.mid(start, end - start);
}
