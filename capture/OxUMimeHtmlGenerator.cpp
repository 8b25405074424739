/*
 * Writes a web page and what it refers to as one MHTML archive, a multipart/related message whose
 * parts are labelled by their addresses. One generator works from the snapshot of a loaded
 * document, the other from HTML bytes that it parses; both share the writer, which frames the
 * parts, fetches the bytes and reports progress. A run sets FPageUrl and resets the counters, then
 * goes from BeginArchive through the page part, its resources and its frames to EndArchive.
 * FWrittenUrls holds the labels already taken, so an address gets at most one part, and
 * FCancelled, once set, stops further parts while the closing boundary is still written. FPageUrl
 * has to be set before the first fetch, because the rules for local files and for credentials are
 * judged by it.
 */
#include "OxUMimeHtmlGenerator.h"

#include "HTMLPars.h"
#include "OxDateTime.h"
#include "OxHTMLUtils.h"
#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUHttpFetch.h"
#include "OxUMimeParser.h"
#include "OxUToolsDate.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsPath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <typeinfo>

namespace {

constexpr Qt::CaseSensitivity NoCase = Qt::CaseInsensitive;
// 64 characters of base64 stand for 48 bytes, and such a line stays below the 76 characters that
// MIME allows.
constexpr int Base64LineLength = 64;
// Frames of frames: a server that makes up a new frame page for every
// request must not take the writer down with it.
constexpr int MaxFrameDepth = 16;

// A header value never ends its line early.
QString HeaderSafe(const QString& value)
{
    // Control characters, line ends among them, are dropped rather than replaced: "A", CR, LF, "B"
    // becomes "AB". Text taken from a page therefore cannot start a header line or a part of its
    // own.
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        if (c.unicode() >= 32 && c.unicode() != 127)
            result += c;
    }
    return result;
}

// Browsers drop tabs and line ends from an address; a charset name is a token.
QString CleanUrl(const QString& url)
{
    // The order matters little to the result, but every step works on the whole address, so a
    // backslash behind the "?" turns into a slash too.
    QString result = url.trimmed();
    static const QRegularExpression dropped(QStringLiteral("[\\t\\r\\n]"));
    result.remove(dropped);
    result.replace(u'\\', u'/');
    return result;
}

QString CleanCharset(const QString& charset)
{
    // The result is put between quotes in a Content-Type header without escaping, so quotes,
    // blanks, semicolons and line ends must not get through. A value that holds nothing else comes
    // out empty, which callers take as no charset.
    QString result;
    for (const QChar c : charset.trimmed()) {
        if (c.isLetterOrNumber() || QStringLiteral("-_.:+()").contains(c))
            result += c;
    }
    return result;
}

QString UpToBlank(const QString& text)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression blankPattern(QStringLiteral("\\s"));
    const qsizetype blank = trimmed.indexOf(blankPattern);
    return blank < 0 ? trimmed : trimmed.left(blank);
}

// The image type its first bytes show; empty when none of the common ones.
QString SniffedImageType(const QByteArray& bytes)
{
    // The signatures are tested before any text check, and the function looks at the bytes alone,
    // so it also answers for files from the disk or a stored archive, which come without a served
    // type.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image/jpeg");
    // A RIFF file holds its size in bytes 4 to 7, so the format name is looked for at offset 8;
    // the length test keeps that comparison within the data.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    // The length is given because the signature holds NUL bytes: as a plain C string it would end
    // before its first byte, and an empty prefix matches everything.
    if (bytes.startsWith(QByteArray("\0\0\1\0", 4)))
        return QStringLiteral("image/x-icon");
    if (bytes.startsWith("BM"))
        return QStringLiteral("image/bmp");
    // Text that opens with markup and holds an svg root near the start.
    QByteArray head = bytes.left(1024);
    // A byte order mark would hide the "<" that the test below expects as the first character.
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head = head.trimmed();
    if (head.startsWith('<') && head.contains("<svg"))
        return QStringLiteral("image/svg+xml");
    return {};
}

QString ExtensionImageType(const QString& url)
{
    static const struct {
        const char* Extension;
        const char* Type;
    } types[] = {
        { "png", "image/png" },
        { "gif", "image/gif" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "jpe", "image/jpeg" },
        { "webp", "image/webp" },
        { "svg", "image/svg+xml" },
        { "svgz", "image/svg+xml" },
        { "ico", "image/x-icon" },
        { "bmp", "image/bmp" },
        { "tif", "image/tiff" },
        { "tiff", "image/tiff" },
        { "avif", "image/avif" },
    };
    // The first character, the dot, is cut off, since the table lists the extensions without it
    // and in lower case.
    const QString extension = ExtractUrlExtension(url).mid(1).toLower();
    for (const auto& entry : types) {
        if (extension == QLatin1String(entry.Extension))
            return QLatin1String(entry.Type);
    }
    return {};
}

// The type the server sent when it is an image type, else the one the bytes
// show, else the extension's; "image/unknown" when none tells.
QString ImageType(const QString& servedType, const QByteArray& bytes, const QString& url)
{
    // Without a ";" indexOf gives -1, and left(-1) keeps the whole text, so "image/png" and
    // "image/png; q=1" both give "image/png". The size test below refuses a bare "image/", which
    // is exactly six characters long.
    QString type = UpToBlank(servedType.left(servedType.indexOf(u';'))).toLower();
    if (type.startsWith(QLatin1String("image/")) && type.size() > 6)
        return type;
    type = SniffedImageType(bytes);
    if (type.isEmpty())
        type = ExtensionImageType(url);
    return type.isEmpty() ? QStringLiteral("image/unknown") : type;
}

QByteArray Base64Lines(const QByteArray& bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray result;
    // Room for the text, two bytes for every full line and two for a last short one. 100 bytes
    // encode to 136 characters: 136 + 2 * 2 + 2 = 142, which is just what the lines of 64, 64 and
    // 8 characters with their line ends take.
    result.reserve(encoded.size() + encoded.size() / Base64LineLength * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += Base64LineLength) {
        result.append(encoded.constData() + at, std::min<qsizetype>(Base64LineLength, encoded.size() - at));
        result.append("\r\n");
    }
    return result;
}

// The address a resource is labelled by: as the browser asks for it from a
// page in that charset, so that the archive answers its lookup. The engine
// looks a picture up with the fragment the page gives (real.png#frag), so a
// picture's label keeps it; the fetch leaves it out.
QString AbsoluteUrl(const QString& base, const QString& reference, const QString& charset, bool picture = false)
{
    QString url = CleanUrl(reference);
    MakeUrlAbsolute(base, url);
    if (url.startsWith(QLatin1String("data:"), NoCase))
        return url;
    // Only a picture's fragment is handled apart from the rest: the address before "#" is encoded
    // by way of the page's charset, the fragment as UTF-8 below.
    const qsizetype hash = url.indexOf(u'#');
    if (hash < 0 || !picture)
        return EncodeRequestUrl(url, charset);
    QString fragment;
    // Works on UTF-8 bytes, so one character may give several escapes: "é" becomes "%C3%A9" and a
    // blank "%20". A "%" is left as it is, so that escapes already in the fragment are not escaped
    // twice.
    for (const char byte : url.mid(hash + 1).toUtf8()) {
        const uchar c = uchar(byte);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`')
            fragment += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        else
            fragment += QChar(c);
    }
    return EncodeRequestUrl(url.left(hash), charset) + u'#' + fragment;
}

// The address a resource is fetched by: its label without the fragment.
QString FetchedUrl(const QString& label)
{
    // A data address may hold a "#" as part of its content, so it is left whole.
    const qsizetype hash = label.startsWith(QLatin1String("data:"), NoCase) ? -1 : label.indexOf(u'#');
    return hash < 0 ? label : label.left(hash);
}

// The addresses of a srcset value: each candidate's address before its
// descriptor.
QStringList SourceSetUrls(const QString& srcset)
{
    // A candidate's address ends at white space, not at a comma, because addresses may contain
    // commas. In "a.png 1x, b,c.png 2x" the first round takes "a.png" and skips " 1x" up to the
    // comma; the second takes "b,c.png".
    QStringList urls;
    qsizetype at = 0;
    while (at < srcset.size()) {
        while (at < srcset.size() && (srcset[at].isSpace() || srcset[at] == u','))
            ++at;
        qsizetype end = at;
        while (end < srcset.size() && !srcset[end].isSpace())
            ++end;
        QString url = srcset.mid(at, end - at);
        // A comma right after the address ends the candidate.
        const bool ended = url.endsWith(u',');
        // In "a.png, b.png" the address is read as "a.png,". The comma is cut off, and as it has
        // already ended the candidate, nothing more is skipped: skipping to the next comma would
        // lose "b.png".
        while (url.endsWith(u','))
            url.chop(1);
        if (!url.isEmpty())
            urls << url;
        at = end;
        if (!ended) {
            while (at < srcset.size() && srcset[at] != u',')
                ++at;
        }
    }
    return urls;
}

// The first base's href, resolved against the page; else the page itself.
QString DocumentBase(const QString& baseHref, const QString& pageUrl)
{
    QString base = CleanUrl(baseHref);
    if (base.isEmpty())
        base = pageUrl;
    else
        MakeUrlAbsolute(pageUrl, base);
    base.replace(u'\\', u'/');
    CanonicalizeUrlInPlace(base);
    return base.trimmed();
}

bool IsUtf8(const QString& charset)
{
    // Knows this one spelling in any case; another name for the same charset, such as "utf8", goes
    // the way of the other charsets through the converters.
    return charset.compare(QLatin1String("utf-8"), NoCase) == 0;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    return bytes.isValidUtf8();
}

// The text of an attribute or title in the page's charset.
QString PageText(const QByteArray& bytes, const QString& charset)
{
    // Stays false when there is no charset to try, so an empty and an unknown name both end in the
    // guess between UTF-8 and Windows-1252.
    bool known = false;
    const QString text = charset.isEmpty() ? QString() : DecodeCharset(bytes, charset, &known);
    return known ? text : DecodeUtf8OrWindows1252(bytes);
}

// "mhtml:file://...mht!" in front of addresses of a page loaded from an archive.
const QRegularExpression& ArchivePrefixPattern()
{
    // The excluded characters keep a match within one attribute value or word, and the lazy repeat
    // ends it at the first ".mht!", so the web address behind it is left in place.
    static const QRegularExpression pattern(
        QStringLiteral("mhtml:file://[^\"'\\s<>!]*?\\.mht!"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool SameOrigin(const QString& a, const QString& b)
{
    const QUrl first(a);
    const QUrl second(b);
    const auto defaultPort
        = [](const QUrl& url) { return url.scheme().compare(QLatin1String("https"), NoCase) == 0 ? 443 : 80; };
    return first.isValid() && second.isValid() && !first.host().isEmpty()
        && first.scheme().compare(second.scheme(), NoCase) == 0 && first.host().compare(second.host(), NoCase) == 0
        && first.port(defaultPort(first)) == second.port(defaultPort(second));
}

// The local path a page or resource address names; empty for anything else.
QString LocalPath(const QString& url)
{
    if (url.startsWith(QLatin1String("file://"), NoCase) || url.startsWith(QLatin1String("mhtml:file://"), NoCase))
        return UrlToFilePath(url);
    if (url.startsWith(u'/'))
        return url;
    return {};
}

} // namespace

QString OxStripArchivePrefix(const QString& url)
{
    if (!url.startsWith(QLatin1String("mhtml:file://"), NoCase))
        return url;
    const qsizetype at = url.indexOf(QLatin1String(".mht!"), 1, NoCase);
    return at < 0 ? url : url.mid(at + 5);
}

QByteArray OxEncodeHeaderText(const QString& text)
{
    const QString clean = HeaderSafe(text);
    // Control characters and DEL are gone by now, so a code below 127 means printable ASCII, which
    // can stand in the header as it is.
    bool plain = true;
    for (const QChar c : clean)
        plain = plain && c.unicode() < 127;
    if (plain)
        return clean.toLatin1();
    // Words of at most 75 characters (RFC 2047), never splitting a character:
    // 45 bytes of UTF-8 make 60 characters of base64 beside "=?utf-8?B?" and "?=".
    QByteArray result;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // A reader drops the white space between two neighbouring encoded words, so folding here
        // puts no blank into the text.
        if (!result.isEmpty())
            result += "\r\n ";
        result += "=?utf-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < clean.size(); ++i) {
        // A surrogate pair is taken as one character of four bytes. Converted one half at a time
        // it would be lost.
        const qsizetype length = clean[i].isHighSurrogate() && i + 1 < clean.size() ? 2 : 1;
        const QByteArray bytes = clean.mid(i, length).toUtf8();
        // The chunk is flushed before it would pass 45 bytes: of a run of "é", two bytes each, 22
        // go into one word, as the 23rd would make 46. A word then has at most 60 + 12 = 72
        // characters.
        if (chunk.size() + bytes.size() > 45)
            flush();
        chunk += bytes;
        i += length - 1;
    }
    flush();
    return result;
}

// ---- TOxMimeHtmlWriter ----

TOxMimeHtmlWriter::TOxMimeHtmlWriter()
    : FBoundaryGuid(QUuid::createUuid())
{
}

TOxMimeHtmlWriter::~TOxMimeHtmlWriter() = default;

// The result depends on the GUID alone, so the header, every part and the closing line name the
// same boundary. The "=_" in it cannot occur in well-formed quoted-printable or base64 text, so no
// encoded body can be mistaken for a boundary.
QString TOxMimeHtmlWriter::BoundaryFromGuid(const QUuid& guid)
{
    quint64 last = 0;
    // Goes from the last byte to the first, so data4[7] ends up as the highest byte and data4[0]
    // as the lowest.
    for (int i = 7; i >= 0; --i)
        last = (last << 8) | guid.data4[i];
    // data2 fills the high and data3 the low half: 0x1234 and 0xABCD give 1234ABCD.
    const quint32 middle = (quint32(guid.data2) << 16) | guid.data3;
    // Pads to eight digits but cuts nothing off: the third group comes from 64 bits and may have
    // up to sixteen digits.
    const auto hex = [](quint64 value) { return QString::number(value, 16).toUpper().rightJustified(8, u'0'); };
    return QStringLiteral("----=_NextPart_0000_") + hex(guid.data1) + u'.' + hex(middle) + u'.' + hex(last);
}

// The total starts at 1 for the page itself, and Fetch raises it for each address as it is met.
// The labels already written are not touched here; BeginArchive clears those.
void TOxMimeHtmlWriter::ResetCounters()
{
    FCancelled = false;
    FTotal = 1;
    FDone = 0;
}

bool TOxMimeHtmlWriter::ReportProgress(const QString& text)
{
    bool proceed = true;
    if (OnProgress)
        OnProgress(this, 0, FDone, FTotal, text, proceed);
    // A refusal sticks: a later report that is answered with yes does not take FCancelled back.
    // Without a handler the work goes on.
    if (!proceed)
        FCancelled = true;
    return proceed;
}

void TOxMimeHtmlWriter::ReportError(TOxMimeHtmlGenError error, const QString& message)
{
    if (OnError)
        OnError(*this, error, message, FCancelled);
}

void TOxMimeHtmlWriter::Write(const QByteArray& bytes)
{
    // After EndArchive there is no stream, and bytes handed over then are dropped without an
    // error.
    if (FStream && !bytes.isEmpty())
        FStream->WriteBuffer(bytes.constData(), bytes.size());
}

void TOxMimeHtmlWriter::BeginArchive(TOxStream& stream, const QString& subject)
{
    // The stream is borrowed, not owned, and must live until EndArchive. The labels are cleared so
    // that one writer can make several archives, each with all its parts.
    FStream = &stream;
    FWrittenUrls.clear();
    const QString date = DateTimeToRfc822Str(TOxDateTime::FromDateTime(QDateTime::currentDateTime()));
    // The blank line ends the message header. The sentence behind it stands before the first
    // boundary, where MIME readers skip it.
    Write("From: " + HeaderSafe(From).toUtf8() + "\r\nSubject: " + OxEncodeHeaderText(subject)
        + "\r\nDate: " + date.toLatin1()
        + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\""
        + Boundary().toLatin1() + "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n");
}

void TOxMimeHtmlWriter::EndArchive()
{
    // The two dashes after the boundary mark the end of the last part. This has to be written
    // after a cancelled run too, or the message stays open.
    Write("\r\n--" + Boundary().toLatin1() + "--\r\n");
    FStream = nullptr;
}

bool TOxMimeHtmlWriter::MarkWritten(const QString& url)
{
    // Tests and records in one step: true for the first call with a label, false afterwards.
    // Labels are compared exactly, so addresses that differ in their fragment count as two.
    return FWrittenUrls.insert(url).second;
}

namespace {

QByteArray PartHead(const QString& boundary, const QString& contentType, const QByteArray& extraType,
    const char* encoding, const QString& location)
{
    // The line end in front belongs to the boundary, not to the body before it. The content type
    // may come from an attribute of the page, hence the filter; extraType is appended as it is and
    // has to begin with its own ";".
    QByteArray head = "\r\n--" + boundary.toLatin1() + "\r\nContent-Type: " + HeaderSafe(contentType).toUtf8()
        + extraType + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n";
    if (!location.isEmpty()) {
        // A header carries ASCII only: any other byte of the address escaped.
        QByteArray value;
        for (const char byte : HeaderSafe(location).toUtf8()) {
            if (uchar(byte) >= 0x7F || byte == ' ')
                value += '%' + QByteArray::number(uchar(byte), 16).toUpper().rightJustified(2, '0');
            else
                value += byte;
        }
        head += "Content-Location: " + value + "\r\n";
    }
    return head + "\r\n";
}

QByteArray EndedBody(QByteArray body)
{
    if (!body.endsWith('\n'))
        body += "\r\n";
    return body;
}

} // namespace

// The caller must already have put html into the charset named here, cleaned that name and marked
// the location as written; none of this is checked again. With an empty charset the header names
// none.
void TOxMimeHtmlWriter::WritePagePart(
    const QString& mimeType, const QString& charset, const QString& location, const QByteArray& html)
{
    const QByteArray extra = charset.isEmpty() ? QByteArray() : ";\r\n\tcharset=\"" + charset.toLatin1() + "\"";
    Write(PartHead(Boundary(), mimeType, extra, "quoted-printable", location));
    Write(EndedBody(QuotedPrintableEncode(html)));
}

// The label is recorded last among the tests but before the fetch. So an address that fails is not
// asked for again, and a style sheet that imports itself ends at its second visit. A resource that
// cannot be fetched or is empty gets no part, and the page keeps its address.
void TOxMimeHtmlWriter::WriteResource(TPartKind kind, const QString& url, const QString& type)
{
    // A data address carries its bytes in the page itself.
    if (FCancelled || url.isEmpty() || url.startsWith(QLatin1String("data:"), NoCase) || !MarkWritten(url))
        return;
    QByteArray bytes;
    QString servedType;
    if (!Fetch(url, bytes, &servedType) || bytes.isEmpty())
        return;
    QString contentType;
    bool base64 = true;
    switch (kind) {
    case TPartKind::Image:
        contentType = ImageType(servedType, bytes, url);
        break;
    case TPartKind::Script:
        // Scripts, sheets and objects go by the type the page gives in its tag; the type the
        // server sent is not consulted for them.
        contentType = type.trimmed().isEmpty() ? QStringLiteral("text/javascript") : UpToBlank(type);
        base64 = false;
        break;
    case TPartKind::StyleSheet:
        contentType = type.trimmed().isEmpty() ? QStringLiteral("text/css") : UpToBlank(type);
        base64 = false;
        break;
    case TPartKind::Embed:
        contentType = QStringLiteral("application/octet-stream");
        break;
    case TPartKind::Object:
        contentType = type.trimmed().isEmpty() ? QStringLiteral("application/octet-stream") : UpToBlank(type);
        break;
    case TPartKind::Linked: {
        contentType = ImageType(servedType, bytes, url);
        const QString served = UpToBlank(servedType.left(servedType.indexOf(u';'))).toLower();
        // What a style sheet refers to may be a picture or, for example, a font. When neither the
        // served type, the bytes nor the extension show a picture, the served type is used if it
        // has the form of one: "font/woff2" is kept, an empty one becomes
        // application/octet-stream.
        if (contentType == QLatin1String("image/unknown"))
            contentType = served.contains(u'/') ? served : QStringLiteral("application/octet-stream");
        break;
    }
    }
    Write(PartHead(Boundary(), contentType, {}, base64 ? "base64" : "quoted-printable", url));
    Write(base64 ? Base64Lines(bytes) : EndedBody(QuotedPrintableEncode(bytes)));
    // The sheet's own part is complete at this point, so the parts of its references follow it
    // rather than land inside it. They are resolved against the sheet's address, not the page's,
    // and the text is read as UTF-8.
    if (kind == TPartKind::StyleSheet)
        WriteStyleReferences(QString::fromUtf8(bytes), FetchedUrl(url), QStringLiteral("utf-8"));
}

void TOxMimeHtmlWriter::WriteStyleReferences(const QString& css, const QString& base, const QString& charset)
{
    // Sheets that import each other, or a server that makes up new ones.
    constexpr int MaxStyleDepth = 8;
    if (FStyleDepth >= MaxStyleDepth)
        return;
    QStringList imports;
    QStringList urls;
    FindCssReferences(css, imports, urls);
    // Counts the sheets being followed at the moment, so the raise and the drop below must stay
    // paired on every way out. From a linked sheet a chain of imports is followed down to the
    // ninth sheet: that one is still written, but its own references are not.
    ++FStyleDepth;
    for (const QString& reference : imports)
        WriteResource(TPartKind::StyleSheet, AbsoluteUrl(base, reference, charset), {});
    for (const QString& reference : urls)
        WriteResource(TPartKind::Linked, AbsoluteUrl(base, reference, charset), {});
    --FStyleDepth;
}

bool TOxMimeHtmlWriter::FetchFromSource(const QString&, QByteArray&)
{
    // False means not found here and sends Fetch on to the disk or the network; a generator with a
    // stored archive overrides this.
    return false;
}

QString TOxMimeHtmlWriter::LocalReadErrorText(const QString& url, const QString&, const QString&) const
{
    return url;
}

bool TOxMimeHtmlWriter::Fetch(const QString& url, QByteArray& bytes, QString* servedType)
{
    bytes.clear();
    // Total and done grow as references are found, so the share reported may fall during a run. A
    // fetch that the handler refuses raises the total but not the done count.
    ++FTotal;
    if (!ReportProgress(url))
        return false;
    // Stays true for an empty address and for about:blank, which are asked of nobody. Success can
    // therefore come with no bytes, and callers test for that as well.
    bool ok = true;
    // A stored archive's part by its label, fragment and all, else by the
    // address itself; the network and the disk are asked without it.
    const QString fetched = FetchedUrl(url);
    // The second lookup is made only when the label has a fragment. servedType is filled by a
    // download alone; for bytes from the archive or the disk it stays empty.
    if (!FetchFromSource(url, bytes) && (fetched == url || !FetchFromSource(fetched, bytes))) {
        const QString path = LocalPath(fetched);
        if (!path.isEmpty())
            ok = ReadLocal(fetched, path, bytes);
        else if (!fetched.isEmpty() && fetched.compare(QLatin1String("about:blank"), NoCase) != 0)
            ok = Download(fetched, bytes, servedType);
    }
    ++FDone;
    return ok;
}

bool TOxMimeHtmlWriter::ReadLocal(const QString& url, const QString& path, QByteArray& bytes)
{
    // A page from the web must not carry the user's files into an archive
    // that may be passed on: only a local page reads local files, and only
    // those at or below its own folder (links resolved first).
    QString reason;
    const QString pagePath = LocalPath(FPageUrl);
    // An empty folder stands for both a page from the web and a local page whose folder does not
    // exist; either way nothing is read.
    const QString folder = pagePath.isEmpty() ? QString() : QFileInfo(pagePath).dir().canonicalPath();
    const QFileInfo info(path);
    const QString target = info.canonicalFilePath();
    // The folder is compared with a slash at its end, so that "/home/a/page" does not let
    // "/home/a/page2/x.png" through. The root folder already ends in one. The size limit is the
    // one used for downloads.
    if (folder.isEmpty())
        reason = QStringLiteral("a page that is no local file reads no local files");
    else if (target.isEmpty() || !info.isFile())
        reason = QStringLiteral("no such file");
    else if (!target.startsWith(folder.endsWith(u'/') ? folder : folder + u'/'))
        reason = QStringLiteral("the file lies outside the folder of the page");
    else if (info.size() > HttpGetBodyLimit())
        reason = QStringLiteral("the file is too large");
    else {
        // Opens the resolved path, the same one that was compared with the folder, rather than the
        // path the page gave.
        QFile file(target);
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
            if (file.error() == QFileDevice::NoError)
                return true;
        }
        reason = file.errorString();
        // What was read before the error is dropped, so a failed read never hands on part of a
        // file.
        bytes.clear();
    }
    ReportError(mhgErrLoading, LocalReadErrorText(url, path, reason));
    return false;
}

bool TOxMimeHtmlWriter::Download(const QString& url, QByteArray& bytes, QString* servedType)
{
    TOxHttpGetParams params;
    params.Url = url;
    // The page's credentials go along only to the origin of the page that Generate was started
    // for. A picture, script or frame from another host is asked for without them.
    if (SameOrigin(url, FPageUrl)) {
        params.UserName = UserName;
        params.Password = Password;
    }
    params.ProxyUserName = ProxyUserName;
    params.ProxyPassword = ProxyPassword;
    params.CaFile = CaFile;
    params.NoUi = true;
    // Adapts the writer's event to the longer signature of the fetcher. The inner function holds a
    // reference to the event member, not a copy, so the handler must not be replaced while the
    // request runs.
    const auto relay = [this](const TOxMHGAuthenticateEvent& event) {
        return [this, &event](const QString& target, QString& userName, QString& password, bool, void*, bool&, void*) {
            return event(*this, target, userName, password);
        };
    };
    if (OnServerAuthenticate)
        params.OnServerCredentials = relay(OnServerAuthenticate);
    if (OnProxyAuthenticate)
        params.OnProxyCredentials = relay(OnProxyAuthenticate);
    QString contentType;
    if (HttpGetToString(params, contentType, bytes)) {
        if (servedType)
            *servedType = contentType;
        return true;
    }
    bytes.clear();
    ReportError(mhgErrLoading, url);
    return false;
}

// ---- TOxMimeHtmlGenerator ----

TOxMimeHtmlGenerator::TOxMimeHtmlGenerator() = default;

TOxMimeHtmlGenerator::~TOxMimeHtmlGenerator() = default;

void TOxMimeHtmlGenerator::Generate(TOxStream& stream, const TOxDocumentSnapshot& document)
{
    FCancelled = false;
    FSourceDocument.reset();
    // A source archive that is missing or cannot be opened is no error: FSourceDocument stays
    // empty and everything is fetched from its own address.
    if (!SourceMhtFile.isEmpty() && QFileInfo(SourceMhtFile).isFile()) {
        QFile file(SourceMhtFile);
        if (file.open(QIODevice::ReadOnly)) {
            FSourceDocument = std::make_unique<TOxMimeDocument>();
            FSourceDocument->LoadFromBytes(file.readAll());
        }
    }
    ResetCounters();
    if (document.HasBody || !document.Frames.isEmpty()) {
        // Two addresses are kept apart from here on: pageUrl is the one relative references are
        // resolved against, location the one the page part is labelled by. A page loaded from an
        // archive loses its archive prefix in both.
        QString pageUrl = Url.isEmpty() ? OxStripArchivePrefix(document.Url) : Url;
        CanonicalizeUrlInPlace(pageUrl);
        FPageUrl = pageUrl;
        FDone = 1;
        if (ReportProgress(pageUrl)) {
            BeginArchive(stream, document.Title);
            QString location = UseContentLocation ? ContentLocation : OxStripArchivePrefix(document.Url);
            CanonicalizeUrlInPlace(location);
            WriteDocument(document, pageUrl, location);
            EndArchive();
        }
    }
    // Rewinds in every case, also when nothing was written because the document was empty or the
    // handler refused.
    stream.SetPosition(0);
}

void TOxMimeHtmlGenerator::WriteDocument(
    const TOxDocumentSnapshot& document, const QString& pageUrl, const QString& location)
{
    // Recording the label before anything else also ends the recursion when a frame shows a page
    // that is already in the archive.
    if (!MarkWritten(location))
        return;
    // A frameset document has no body but is written for its frames.
    if (!document.HasBody && document.Frames.isEmpty())
        return;
    const QString base = DocumentBase(document.BaseHref, pageUrl);

    QString type = document.MimeType.trimmed().toLower();
    type = type.left(type.indexOf(u';')).trimmed();
    type = UpToBlank(type);
    // A page shown out of an archive may report the archive's type instead of its own, and it is
    // written as HTML. A short type such as "css" becomes "text/css" below.
    if (type.isEmpty() || type.contains(QLatin1String("mhtml")) || type == QLatin1String("multipart/related"))
        type = QStringLiteral("text/html");
    else if (!type.contains(u'/'))
        type = QStringLiteral("text/") + type;

    // With no charset declared the default is used, and the page gets a declaration of it, so that
    // the page and the part's header say the same.
    const bool declared = !document.Charset.trimmed().isEmpty();
    QString charset = CleanCharset(declared ? document.Charset : DefaultCharset);
    QString html = document.OuterHtml + QStringLiteral("\r\n");
    if (!declared && !charset.isEmpty())
        html = SetHtmlCharsetMeta(html, charset);
    // The archive names its parts by their web addresses, so the page does too.
    html.replace(ArchivePrefixPattern(), QString());
    // Comes after the removal of the archive prefixes, so that the addresses behind them are seen
    // as what they are.
    html = MakeHtmlUrlsAbsolute(html, base);
    // The text is written in the charset its header names; one the converters
    // do not know, or that lacks characters of the text, is written and named
    // as UTF-8, so that no character is lost, and the page's own declarations
    // name UTF-8 too (a browser believes them over the part's header).
    QByteArray bytes;
    if (charset.isEmpty() || IsUtf8(charset)) {
        bytes = html.toUtf8();
    } else {
        bool known = false;
        bytes = EncodeCharset(html, charset, &known);
        // Decoding the bytes again shows whether any character was lost. A page declared as
        // windows-1252 that holds a Greek "Ω" does not survive the round trip and goes on as
        // UTF-8.
        if (!known || DecodeCharset(bytes, charset) != html) {
            // The new charset also applies to the resource labels below, since a browser encodes
            // addresses by the charset of the page it reads from the archive.
            charset = QStringLiteral("utf-8");
            html = ReplaceHtmlCharsetMeta(html, charset);
            bytes = html.toUtf8();
        }
    }
    WritePagePart(type, charset, location, bytes);

    // Parts are written kind by kind in this order, not in the order of the page. As the first use
    // of an address takes its label, an address used both as a picture and as an embedded object
    // is written as a picture.
    static const struct {
        TOxDocResourceKind Kind;
        TPartKind Part;
    } order[] = {
        { TOxDocResourceKind::BodyBackground, TPartKind::Image },
        { TOxDocResourceKind::ImgSrc, TPartKind::Image },
        { TOxDocResourceKind::Script, TPartKind::Script },
        { TOxDocResourceKind::TableBackground, TPartKind::Image },
        { TOxDocResourceKind::TdBackground, TPartKind::Image },
        { TOxDocResourceKind::InputSrc, TPartKind::Image },
        { TOxDocResourceKind::InlineStyleBackground, TPartKind::Image },
        { TOxDocResourceKind::StyleElement, TPartKind::Linked },
        { TOxDocResourceKind::EmbedSrc, TPartKind::Embed },
        { TOxDocResourceKind::ObjectData, TPartKind::Object },
        { TOxDocResourceKind::StyleSheet, TPartKind::StyleSheet },
        { TOxDocResourceKind::VectorSrc, TPartKind::Image },
    };
    for (const auto& step : order) {
        for (const TOxDocResource& resource : document.Resources) {
            if (FCancelled)
                return;
            if (resource.Kind != step.Kind)
                continue;
            QString reference = resource.Url;
            const bool styled = step.Kind == TOxDocResourceKind::InlineStyleBackground
                || step.Kind == TOxDocResourceKind::StyleElement;
            if (styled || reference.contains(QLatin1String("url("), NoCase)) {
                const qsizetype open = reference.indexOf(QLatin1String("url("), 0, NoCase);
                if (open >= 0) {
                    // Four characters skip "url(", and a missing ")" leaves the rest of the text
                    // whole.
                    reference = reference.mid(open + 4);
                    reference = reference.left(reference.indexOf(u')')).trimmed();
                    if (reference.startsWith(u'"') || reference.startsWith(u'\'')) {
                        // For "a.png" in quotes the closing quote is at 6, and mid(1, 5) gives the
                        // bare name. Without a closing quote the length is -1, which takes all up
                        // to the end.
                        const qsizetype close = reference.indexOf(reference[0], 1);
                        reference = reference.mid(1, close < 0 ? -1 : close - 1);
                    }
                } else if (step.Kind == TOxDocResourceKind::InlineStyleBackground) {
                    // An inline background without url(), such as a plain colour, names no
                    // resource. A style element's entry without url() is taken as a plain address.
                    continue;
                }
            }
            // Pictures keep the fragment in their label and pass no type, since WriteResource
            // finds theirs from the response, the bytes or the extension.
            const bool picture = step.Part == TPartKind::Image;
            WriteResource(step.Part, AbsoluteUrl(base, OxStripArchivePrefix(CleanUrl(reference)), charset, picture),
                picture ? QString() : resource.Type);
        }
    }

    // Every candidate of a source set, not only the one this screen showed:
    // a screen of another pixel ratio shows another.
    THTMLParser parser;
    // Parsed as UTF-8 whatever charset the part was written in, which is why the attribute is read
    // back as UTF-8 below.
    parser.SetInput(html.toUtf8());
    parser.Parse();
    for (THTMLItem* item : parser.Items()) {
        if (FCancelled)
            return;
        const THTMLTag* tag = dynamic_cast<const THTMLTag*>(item);
        if (!tag
            || (tag->NameView().compare("img", Qt::CaseInsensitive) != 0
                && tag->NameView().compare("source", Qt::CaseInsensitive) != 0))
            continue;
        const QString srcset = HtmlDecodeToWide(QString::fromUtf8(tag->GetAttributeValue("srcset")));
        for (const QString& candidate : SourceSetUrls(srcset))
            WriteResource(TPartKind::Image, AbsoluteUrl(base, candidate, charset, true), {});
    }

    for (const TOxDocFrame& frame : document.Frames) {
        if (FCancelled)
            return;
        // A frame that could not be reached is reported and passed over; the other frames are
        // still written.
        if (!frame.Document) {
            ReportError(mhgErrAccessFrameDoc,
                frame.Error.isEmpty() ? QStringLiteral("The document of the frame %1 cannot be reached").arg(frame.Url)
                                      : frame.Error);
            continue;
        }
        // A frame is labelled by its own address, the one the framing page names, and its
        // references are resolved against the same address. A frame without an address has no
        // label to be found by and is left out.
        const QString url = OxStripArchivePrefix(CleanUrl(frame.Url));
        if (!url.isEmpty())
            WriteDocument(*frame.Document, url, url);
    }
}

bool TOxMimeHtmlGenerator::FetchFromSource(const QString& url, QByteArray& bytes)
{
    if (!FSourceDocument)
        return false;
    // The root first, then the children from the last to the first, depth first.
    const std::function<const TOxMimePart*(const TOxMimePart*)> find
        = [&](const TOxMimePart* part) -> const TOxMimePart* {
        if (part->GetHeader(QStringLiteral("Content-Location")) == url)
            return part;
        for (int i = part->GetPartCount() - 1; i >= 0; --i) {
            if (const TOxMimePart* found = find(part->GetChild(i)))
                return found;
        }
        return nullptr;
    };
    const TOxMimePart* part = find(FSourceDocument->GetRoot());
    if (!part)
        return false;
    bytes = part->GetBody();
    return true;
}

// ---- TOxMimeHtmlGenerator2 ----

namespace {

// Declared tells whether the charset came from the page. When it is false, Charset holds the
// default, which may be empty.
struct TOxHtmlContentType {
    QString Type;
    QString Charset;
    bool Declared = false;
};

THTMLTag* AsTag(THTMLItem* item)
{
    // Nothing derives from a tag: the exact type answers, far cheaper than a
    // cast that walks the hierarchy, asked for every item of a large page.
    return item && typeid(*item) == typeid(THTMLTag) ? static_cast<THTMLTag*>(item) : nullptr;
}

bool TagIs(const THTMLTag& tag, const char* name)
{
    QByteArrayView tagName = tag.NameView();
    // Vector graphics come with a namespace prefix ("v:fill").
    const qsizetype colon = tagName.indexOf(':');
    if (colon >= 0)
        tagName = tagName.sliced(colon + 1);
    return tagName.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0;
}

TOxHtmlContentType ReadHtmlContentType(const THTMLParser& parser, const QString& defaultCharset)
{
    TOxHtmlContentType result;
    // The first meta with http-equiv Content-Type ends the search, even if it names no charset. A
    // short form met before it counts unless that meta names a charset of its own; one after it is
    // not looked at.
    for (THTMLItem* item : parser.Items()) {
        const THTMLTag* tag = AsTag(item);
        if (!tag || !TagIs(*tag, "meta"))
            continue;
        const QString equiv = QString::fromLatin1(tag->GetAttributeValue("http-equiv")).trimmed();
        if (equiv.compare(QLatin1String("Content-Type"), NoCase) == 0) {
            const QString content = QString::fromLatin1(tag->GetAttributeValue("content"));
            const qsizetype semicolon = content.indexOf(u';');
            result.Type = (semicolon < 0 ? content : content.left(semicolon)).trimmed();
            // In "text/html; charset=utf-8" the word is found at 11 and the text from 18 on is
            // "=utf-8". Trimming before and after the "=" is cut off accepts blanks on both sides
            // of it.
            const qsizetype at = content.indexOf(QLatin1String("charset"), 0, NoCase);
            if (at >= 0) {
                QString value = content.mid(at + 7).trimmed();
                if (value.startsWith(u'='))
                    value = value.mid(1);
                value = value.left(value.indexOf(u';')).trimmed();
                if (!value.isEmpty())
                    result.Charset = value;
            }
            break;
        }
        // The short form pages write today.
        if (result.Charset.isEmpty() && tag->HasAttribute("charset"))
            result.Charset = QString::fromLatin1(tag->GetAttributeValue("charset")).trimmed();
    }
    result.Charset = CleanCharset(result.Charset);
    result.Type = HeaderSafe(result.Type);
    if (result.Type.isEmpty())
        result.Type = QStringLiteral("text/html");
    // Decided after the cleaning, so a declaration of which nothing usable remains counts as none
    // and the default takes its place.
    result.Declared = !result.Charset.isEmpty();
    if (!result.Declared)
        result.Charset = CleanCharset(defaultCharset);
    return result;
}

} // namespace

TOxMimeHtmlGenerator2::TOxMimeHtmlGenerator2() = default;

TOxMimeHtmlGenerator2::~TOxMimeHtmlGenerator2() = default;

QString TOxMimeHtmlGenerator2::LocalReadErrorText(const QString&, const QString& path, const QString& reason) const
{
    return path + u' ' + reason;
}

void TOxMimeHtmlGenerator2::Generate(TOxStream& stream, const QByteArray& html)
{
    // BaseUrl, when given, replaces Url for resolving references and for the rules on local files
    // and credentials; the page part is still labelled by Url.
    QString pageUrl = BaseUrl.isEmpty() ? Url : BaseUrl;
    CanonicalizeUrlInPlace(pageUrl);
    FPageUrl = pageUrl;
    ResetCounters();
    if (html.isEmpty() || !ReportProgress(pageUrl)) {
        stream.SetPosition(0);
        return;
    }
    THTMLParser parser;
    parser.SetInput(html);
    parser.Parse();
    FDone = 1;
    if (ReportProgress(pageUrl) && parser.Items().GetCount() > 0) {
        QString subject;
        const THTMLItemList& items = parser.Items();
        for (int i = 0; i < items.GetCount(); ++i) {
            const THTMLTag* tag = AsTag(items.GetItem(i));
            if (!tag || !TagIs(*tag, "title"))
                continue;
            // The title's text is the item right after its tag. An empty title has none there and
            // leaves the subject empty; later title tags are not tried.
            if (i + 1 < items.GetCount() && dynamic_cast<THTMLText*>(items.GetItem(i + 1))) {
                const QString charset = ReadHtmlContentType(parser, DefaultCharset).Charset;
                subject = HtmlDecodeToWide(PageText(items.GetItem(i + 1)->GetText(), charset)).trimmed();
            }
            break;
        }
        BeginArchive(stream, subject);
        QString location = Url;
        CanonicalizeUrlInPlace(location);
        // Set anew for each archive; WriteHtmlPart calls itself for frames and measures their
        // nesting from here.
        FFrameDepth = 0;
        WriteHtmlPart(parser, pageUrl, location);
        EndArchive();
    }
    stream.SetPosition(0);
}

void TOxMimeHtmlGenerator2::WriteHtmlPart(const THTMLParser& parser, const QString& pageUrl, const QString& location)
{
    if (!MarkWritten(location))
        return;
    const THTMLItemList& items = parser.Items();
    const TOxHtmlContentType contentType = ReadHtmlContentType(parser, DefaultCharset);
    // The bytes are decoded by the page's charset first and the HTML entities after that, as the
    // entities are written in the decoded text.
    const auto attribute = [&](const THTMLTag& tag, const char* name) {
        return HtmlDecodeToWide(PageText(tag.GetAttributeValue(name), contentType.Charset));
    };

    // The tags by their name (in lower case, without a namespace prefix such
    // as "v:"), in the page's order, the tags with a style attribute and the
    // text of each style element: one pass over the items rather than one
    // for each kind of reference.
    QHash<QByteArray, QList<const THTMLTag*>> tagsByName;
    QList<const THTMLTag*> styled;
    QList<const THTMLItem*> styleTexts;
    for (int i = 0; i < items.GetCount(); ++i) {
        const THTMLTag* tag = AsTag(items.GetItem(i));
        if (!tag)
            continue;
        QByteArrayView name = tag->NameView();
        const qsizetype colon = name.indexOf(':');
        if (colon >= 0)
            name = name.sliced(colon + 1);
        // Names mostly come in lower case already: no copy to look them up.
        const bool lower = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        // A name already in lower case is used as a key without copying, so the key points into
        // the parser's data. The parser must outlive this table, as it does here, where the table
        // is local and the parser belongs to the caller.
        tagsByName[lower ? QByteArray::fromRawData(name.data(), name.size()) : name.toByteArray().toLower()].append(
            tag);
        if (tag->HasAttribute(QByteArrayLiteral("style")))
            styled.append(tag);
        if (i + 1 < items.GetCount() && name.compare("style", Qt::CaseInsensitive) == 0
            && dynamic_cast<THTMLText*>(items.GetItem(i + 1)))
            styleTexts.append(items.GetItem(i + 1));
    }
    const QList<const THTMLTag*> bases = tagsByName.value("base");
    const QString base = DocumentBase(bases.isEmpty() ? QString() : attribute(*bases.first(), "href"), pageUrl);

    // A copy to be rewritten: the tags gathered above still give the attributes as the page wrote
    // them, and those are resolved one by one further down.
    QByteArray body = parser.GetInput();
    // Double-byte text in these charsets is made of bytes in the ASCII range, "<" and ">" among
    // them, which the rewriting would take for markup. They are masked before it and must be
    // restored after it, before the part is written.
    const bool iso2022 = contentType.Charset.startsWith(QLatin1String("iso-2022"), NoCase);
    if (iso2022)
        ProtectIso2022Brackets(body);
    // True when the default charset has to be named in the page. A page that declares its charset
    // is never converted here, only its markup is rewritten.
    const bool namesCharset = !contentType.Declared && !contentType.Charset.isEmpty();
    // The default would say UTF-8 of bytes that are not. They are read as Windows-1252 and
    // converted, so that the name becomes true: a lone byte E9 turns into C3 A9.
    if (namesCharset && IsUtf8(contentType.Charset) && !IsValidUtf8(body))
        body = DecodeCharset(body, QStringLiteral("windows-1252")).toUtf8();
    // Byte for byte: Latin-1 keeps every byte while the ASCII markup is rewritten.
    if (namesCharset)
        body = SetHtmlCharsetMetaLatin1(body, contentType.Charset);
    body = MakeHtmlUrlsAbsoluteLatin1(body, base);
    if (iso2022)
        UnprotectIso2022Brackets(body);
    WritePagePart(contentType.Type, contentType.Charset, location, body);

    // Names are looked up as the table holds them, in lower case and without a prefix. The cancel
    // flag is tested before each tag, as any fetch may have set it.
    const auto eachTag = [&](const char* name, const std::function<void(const THTMLTag&)>& action) {
        const auto found = tagsByName.constFind(QByteArray(name));
        if (found == tagsByName.constEnd())
            return;
        for (const THTMLTag* tag : *found) {
            if (FCancelled)
                return;
            action(*tag);
        }
    };
    const auto tagResource = [&](const char* name, const char* attributeName, TPartKind kind, bool typed = false) {
        eachTag(name, [&](const THTMLTag& tag) {
            const QString reference = attribute(tag, attributeName);
            if (!reference.trimmed().isEmpty())
                WriteResource(kind, AbsoluteUrl(base, reference, contentType.Charset, kind == TPartKind::Image),
                    typed ? attribute(tag, "type") : QString());
        });
    };

    // The order decides the content type of an address used in several ways, because the first use
    // takes the label.
    tagResource("body", "background", TPartKind::Image);
    tagResource("img", "src", TPartKind::Image);
    tagResource("script", "src", TPartKind::Script, true);
    tagResource("table", "background", TPartKind::Image);
    tagResource("td", "background", TPartKind::Image);
    tagResource("input", "src", TPartKind::Image);

    // Style attributes: the first background-image, else the first background.
    for (const THTMLTag* tag : styled) {
        if (FCancelled)
            break;
        const QString style = attribute(*tag, "style");
        QString url;
        for (const char* property : { "background-image:", "background:" }) {
            // Starts from the beginning of the style again for each property. The base is handed
            // over with the search, so the address found is only encoded afterwards.
            int pos = 1;
            if (FindCssPropertyUrl(style, base, QLatin1String(property), pos, url))
                break;
        }
        if (!url.isEmpty())
            WriteResource(TPartKind::Image, EncodeRequestUrl(url, contentType.Charset), {});
    }
    // Style elements: every sheet they import, every url() they hold.
    for (const THTMLItem* text : styleTexts) {
        if (FCancelled)
            break;
        WriteStyleReferences(PageText(text->GetText(), contentType.Charset), base, contentType.Charset);
    }

    tagResource("embed", "src", TPartKind::Embed);
    tagResource("object", "data", TPartKind::Object, true);
    eachTag("link", [&](const THTMLTag& tag) {
        // The attribute must be this one word; links with any other value, icons for example, get
        // no part.
        if (attribute(tag, "rel").trimmed().compare(QLatin1String("stylesheet"), NoCase) != 0)
            return;
        const QString reference = attribute(tag, "href");
        if (!reference.trimmed().isEmpty())
            WriteResource(
                TPartKind::StyleSheet, AbsoluteUrl(base, reference, contentType.Charset), attribute(tag, "type"));
    });
    // These are found with and without a prefix, as "v:fill" is filed under "fill".
    for (const char* name : { "fill", "image", "imagedata", "stroke" })
        tagResource(name, "src", TPartKind::Image);
    // Vector graphics' pictures, and every candidate of a source set (the
    // browser that shows the archive picks one of them).
    tagResource("image", "href", TPartKind::Image);
    tagResource("image", "xlink:href", TPartKind::Image);
    for (const char* name : { "img", "source" }) {
        eachTag(name, [&](const THTMLTag& tag) {
            for (const QString& candidate : SourceSetUrls(attribute(tag, "srcset")))
                WriteResource(TPartKind::Image, AbsoluteUrl(base, candidate, contentType.Charset, true), {});
        });
    }

    // The page itself has depth 0. A frame at depth 16 is still written with its resources, but
    // the frames within it are not followed.
    if (FFrameDepth >= MaxFrameDepth)
        return;
    for (const char* name : { "frame", "iframe" }) {
        QStringList sources;
        eachTag(name, [&](const THTMLTag& tag) {
            const QString reference = attribute(tag, "src").trimmed();
            if (!reference.isEmpty())
                sources << AbsoluteUrl(base, reference, contentType.Charset);
        });
        for (const QString& frameUrl : sources) {
            if (FCancelled)
                return;
            // Asks without recording: WriteHtmlPart marks the label itself and would return at
            // once if it were marked here. The test saves fetching a frame that already has its
            // part.
            if (IsWritten(frameUrl))
                continue;
            QByteArray page;
            // The served type is not asked for, so a frame's charset comes from its own meta tags
            // or else from the default.
            if (!Fetch(frameUrl, page) || page.isEmpty())
                continue;
            THTMLParser frameParser;
            frameParser.SetInput(page);
            frameParser.Parse();
            if (frameParser.Items().GetCount() == 0)
                continue;
            // Raised around the nested call alone, so that frames side by side share one depth.
            ++FFrameDepth;
            WriteHtmlPart(frameParser, frameUrl, frameUrl);
            --FFrameDepth;
        }
    }
}
