/*
 * Turns HTML, RTF and plain text into the one form a note stores, and reads stored or loaded bytes
 * back into HTML or text. OxNoteContentFromHtml stamps its output with a marker, and
 * OxNoteContentToHtml accepts format 1 bytes only when it finds that marker again. Text files pass
 * through a decode and encode pair chosen by load type, while the remaining functions are small
 * decisions about filters, extensions and links. Nothing is kept between calls except constant
 * patterns, so no order of calls is needed.
 */
#include "OxUNoteContent.h"

#include "OxURTFUtils.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsText.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Written into content and searched for literally, so changing one character would make
// OxIsNoteContent turn down notes stored before.
const QLatin1String Marker("<meta name=\"corvelle-note\" content=\"1\">");

} // namespace

QByteArray OxNoteContentFromHtml(const QString& html)
{
    QString result = html;
    // HTML that already carries the marker passes unchanged, so loading and saving a note again
    // does not pile up markers.
    if (!result.contains(Marker)) {
        static const QRegularExpression head(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = head.match(result);
        if (match.hasMatch())
            result.insert(match.capturedEnd(), Marker);
        else {
            // With an html tag but no head, a head is built right after the tag. A bare fragment
            // such as "<p>a</p>" has neither and becomes the body of a new document.
            static const QRegularExpression htmlTag(
                QStringLiteral("<html[^>]*>"), QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch top = htmlTag.match(result);
            if (top.hasMatch())
                result.insert(top.capturedEnd(), QStringLiteral("<head>") + Marker + QStringLiteral("</head>"));
            else
                result = QStringLiteral("<html><head>") + Marker + QStringLiteral("</head><body>") + result
                    + QStringLiteral("</body></html>");
        }
    }
    return result.toUtf8();
}

QString OxNoteHtmlFromText(const QString& text)
{
    QString body;
    QString normalized = text;
    // The pair goes first: replacing a lone \r before it would turn "a\r\nb" into two breaks and
    // add an empty paragraph.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // An empty line still gives "<p></p>", so blank lines survive, and empty text gives one empty
    // paragraph.
    for (const QString& line : normalized.split(QLatin1Char('\n')))
        body += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + body
        + QStringLiteral("</body></html>");
}

bool OxNoteHtmlFromRtf(const QByteArray& rtf, QString& html)
{
    // Blanks before the RTF header are tolerated here and trimmed again for the converter. On
    // false, html keeps what the caller had in it.
    if (!rtf.trimmed().startsWith("{\\rtf"))
        return false;
    // Without an images folder the converter puts pictures in as data: URLs.
    TOxRTFConverter converter;
    QByteArray bytes;
    if (!converter.RtfToHtml(rtf.trimmed(), QString(), bytes))
        return false;
    html = QString::fromUtf8(bytes);
    return true;
}

bool OxIsNoteContent(const QByteArray& bytes)
{
    // The marker must lie wholly within the first 4096 bytes, which is why it is inserted directly
    // behind the opening head tag.
    return bytes.left(4096).contains(QByteArray(Marker.data(), Marker.size()));
}

TOxNoteContentHtml OxNoteContentToHtml(const QByteArray& bytes, quint8 noteFormat)
{
    TOxNoteContentHtml result;
    // Empty bytes carry no marker, so they are settled before the format 1 test would turn them
    // down.
    if (bytes.isEmpty()) {
        result.Ok = noteFormat <= 1;
        return result;
    }
    if (noteFormat == 1) {
        if (OxIsNoteContent(bytes)) {
            result.Html = QString::fromUtf8(bytes);
            result.Ok = true;
        }
        return result;
    }
    if (noteFormat != 0)
        return result;
    // RTF is tried first because the text fallback below takes whatever it gets; format 0
    // therefore ends with Ok set.
    if (OxNoteHtmlFromRtf(bytes, result.Html)) {
        result.Ok = true;
        return result;
    }
    result.Html = OxNoteHtmlFromText(OxDecodeNoteText(bytes, OxNoteLoadAnsiText));
    result.Ok = true;
    return result;
}

bool OxIsUnicodeTextFile(const QByteArray& bytes)
{
    // UTF-16 is made of two-byte units, so an odd size rules it out.
    if (bytes.isEmpty() || bytes.size() % 2 != 0)
        return false;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    // Without a byte-order mark, "ab" as 61 00 62 00 qualifies through its last byte, while a
    // single character of two bytes leaves nothing to search and does not.
    return bytes.mid(2, 500).contains('\0');
}

QString OxDecodeNoteText(const QByteArray& bytes, quint8 loadType)
{
    if (loadType == OxNoteLoadUnicodeText) {
        if (bytes.startsWith("\xFE\xFF"))
            return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
        const QByteArray body = bytes.startsWith("\xFF\xFE") ? bytes.mid(2) : bytes;
        return QStringDecoder(QStringDecoder::Utf16LE).decode(body);
    }
    // One invalid byte rejects the whole UTF-8 reading and the text is decoded again: E9 followed
    // by a blank is no UTF-8, but reads as "é" in windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    bool ok = false;
    text = DecodeCharset(body, QStringLiteral("windows-1252"), &ok);
    return ok ? text : DecodeTextBuffer(bytes);
}

QString OxWrapTextLines(const QString& text, int width)
{
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.size() > width) {
            // The search starts at index width, so a blank just behind a full line counts. With
            // width 5, "ab cd ef" is cut at index 5 into "ab cd" and "ef", and the blank is
            // dropped. The width must be at least 1, or the line would not get shorter.
            qsizetype cut = line.lastIndexOf(QLatin1Char(' '), width);
            // No blank, or only one at the very start, means a hard cut that loses no character.
            if (cut <= 0) {
                out << line.left(width);
                line = line.mid(width);
                continue;
            }
            out << line.left(cut);
            line = line.mid(cut + 1);
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

QByteArray OxEncodeNoteText(const QString& text, quint8 loadType)
{
    QString wrapped = OxWrapTextLines(text, 80);
    // Wrapping splits at bare \n, so the line ends become \r\n only afterwards.
    wrapped.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (loadType == OxNoteLoadUnicodeText) {
        QByteArray bytes("\xFF\xFE", 2);
        // Low byte first, matching the mark FF FE: "A" is written as 41 00.
        for (const QChar c : wrapped) {
            bytes += char(c.unicode() & 0xFF);
            bytes += char(c.unicode() >> 8);
        }
        return bytes;
    }
    return wrapped.toUtf8();
}

QList<TOxNoteFileFilter> BuildOpenFilter()
{
    // The order is part of the contract, since FilterIndexToType finds the load type by position:
    // index 1 gives RVF, index 5 Unicode text.
    return {
        { QStringLiteral("RichView Files (*.rvf)"), OxNoteLoadRVF },
        { QStringLiteral("RTF Files (*.rtf)"), OxNoteLoadRTF },
        { QStringLiteral("Text Files - Autodetect (*.txt)"), OxNoteLoadAutoText },
        { QStringLiteral("Text Files (*.txt)"), OxNoteLoadAnsiText },
        { QStringLiteral("Text Files - Unicode (*.txt)"), OxNoteLoadUnicodeText },
    };
}

quint8 FilterIndexToType(const QList<TOxNoteFileFilter>& filters, int filterIndex)
{
    if (filterIndex < 1 || filterIndex > filters.size())
        return 0xFF;
    return filters.at(filterIndex - 1).LoadType;
}

quint8 NoteLoadTypeOfPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("htm") || extension == QLatin1String("html"))
        return OxNoteLoadHTML;
    if (extension == QLatin1String("rtf"))
        return OxNoteLoadRTF;
    if (extension == QLatin1String("rvf"))
        return OxNoteLoadRVF;
    return OxNoteLoadAutoText;
}

bool IsUrlText(const QString& word)
{
    if (word.isEmpty())
        return false;
    if (IsMailAddress(word))
        return true;
    const QString lower = word.toLower();
    static const char* const beginnings[] = { "http://", "ftp://", "file://", "gopher://", "mailto://", "https://",
        "news:", "telnet:", "wais:", "www.", "ftp.", "mailto:" };
    for (const char* beginning : beginnings)
        if (lower.startsWith(QLatin1String(beginning)) && lower.size() > qsizetype(qstrlen(beginning)))
            return true;
    return false;
}

QString AutoLinkWord(const QString& blockText, int caret)
{
    if (caret < 2 || caret > blockText.size())
        return {};
    qsizetype start = caret - 1;
    while (start >= 0 && !blockText.at(start).isSpace())
        --start;
    const QString word = blockText.mid(start + 1, caret - start - 1);
    return IsUrlText(word) ? word : QString();
}

bool OxIsFollowableLink(const QString& target)
{
    // Trimmed and lower-cased first, so " JavaScript:" is refused like the plain spelling. A
    // target with none of the listed beginnings passes, relative ones included.
    const QString lower = target.trimmed().toLower();
    return !lower.isEmpty() && !lower.startsWith(QLatin1String("javascript:"))
        && !lower.startsWith(QLatin1String("data:")) && !lower.startsWith(QLatin1String("vbscript:"));
}
