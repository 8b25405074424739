/*
 * Turns an e-mail item into header rows, heights and pages, with plain values in and out.
 * OxEmailHeaderFields builds the rows from the item; the text and print headers pass that list
 * through OxEmailPrintedFields, which drops rows by its own rules. The body takes a separate path:
 * OxEmailBodyPage decodes it into a UTF-8 page, and OxEmailPageWithHeader can put a print header
 * into such a page. The functions share no changing state, so the caller carries each result to
 * the next step.
 */
#include "OxUEmailViewRules.h"

#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxUCvEmailItem.h"
#include "OxUMCComProcsTexts.h"
#include "OxUToolsEncoding.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

QList<TOxEmailHeaderField> OxEmailHeaderFields(IOxCvEmailItem& item, const QStringList& attachmentCaptions)
{
    const TOxDateTime sent = item.GetSendTimeStamp();
    // The stored time is read as UTC and then converted, so the same message shows a different
    // clock time in another time zone.
    const QString sentText = sent.IsNull()
        ? GetLocalizedText(357, QStringLiteral("Unknown"))
        : QLocale().toString(sent.ToDateTime(Qt::UTC).toLocalTime(), QLocale::ShortFormat);
    const quint8 importance = item.GetImportance();
    return {
        { ehrFrom, GetLocalizedText(1712, QStringLiteral("From")), item.GetFromRaw(), true },
        { ehrSent, GetLocalizedText(1710, QStringLiteral("Sent")), sentText, true },
        { ehrTo, GetLocalizedText(1713, QStringLiteral("To")), item.GetToRaw(), true },
        { ehrCC, GetLocalizedText(1714, QStringLiteral("CC")), item.GetCCRaw(), true },
        { ehrBCC, GetLocalizedText(1715, QStringLiteral("BCC")), item.GetBCCRaw(), !item.GetBCCRaw().isEmpty() },
        { ehrImportance, GetLocalizedText(1716, QStringLiteral("Importance")), GetImportanceText(importance),
            importance == OxEmailImportanceLow || importance == OxEmailImportanceHigh },
        { ehrSubject, GetLocalizedText(161, QStringLiteral("Subject")), item.GetSubject(), true },
        { ehrAttachments, GetLocalizedText(1315, QStringLiteral("Attachments")), attachmentCaptions.join(u','),
            !attachmentCaptions.isEmpty() },
    };
}

int OxEmailHeaderRowHeight(int lines, int fontHeight, int borderWidth)
{
    // Three lines at font height 14 and border 1 give 3 * 16 + 4 + 2 = 54; 0 lines count as 1 and
    // 9 as 6.
    return qBound(1, lines, 6) * (fontHeight + 2) + 4 + 2 * borderWidth;
}

int OxEmailAttachmentFlowRows(const QList<int>& entryWidths, int listWidth, int spacing)
{
    int rows = 0;
    int used = 0;
    for (int width : entryWidths) {
        // The first entry opens a row whatever its width, so an entry wider than the list still
        // gets one. Widths 50, 60, 40 in a list of 120 with spacing 8: 50 + 8 + 60 = 118 fits, 118
        // + 8 + 40 = 166 does not, so the result is 2 rows.
        if (rows == 0 || (used > 0 && used + spacing + width > listWidth)) {
            ++rows;
            used = width;
        } else {
            used += spacing + width;
        }
    }
    return rows;
}

int OxEmailAttachmentRowHeight(int rows)
{
    // One row also gives 26, so the height first changes at two rows (44) and stops at three (62).
    return rows <= 0 ? 26 : qMin(rows, 3) * 18 + 8;
}

QByteArray OxEmailBodyPage(
    const QString& contentType, const QString& charset, const QByteArray& body, const QString& subject)
{
    bool known = false;
    QString text = charset.isEmpty() ? QString() : DecodeCharset(body, charset, &known);
    // Reached when the message names no charset or DecodeCharset does not report it as known;
    // whatever text it returned is then replaced.
    if (!known)
        text = DecodeUtf8OrWindows1252(body);
    static const QString meta
        = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    if (contentType.compare(QStringLiteral("text/html"), Qt::CaseInsensitive) != 0) {
        QString page = TextToHtml(
            text, true, false, false, 8, subject, QStringLiteral("font-family: Courier New; font-size: x-small"));
        static const QRegularExpression head(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch found = head.match(page);
        // The tag goes directly after the head's start tag, ahead of the head's other content, or
        // in front of the page when no head is found.
        page = found.hasMatch() ? page.insert(found.capturedEnd(), meta) : meta + page;
        return page.toUtf8();
    }
    // The page's own charset declarations no longer hold: the bytes are UTF-8 now.
    static const QRegularExpression declared(
        QStringLiteral("<meta[^>]*charset[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // This must come before the new tag is inserted, because the pattern matches that tag too and
    // would remove it.
    text.remove(declared);
    static const QRegularExpression head(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = head.match(text);
    if (found.hasMatch())
        text.insert(found.capturedEnd(), meta);
    else
        text.prepend(meta);
    return text.toUtf8();
}

bool OxEmailSaveAsHtml(const QString& path)
{
    // The suffix is what follows the last dot, so "mail.html.txt" is saved as text.
    const QString extension = QFileInfo(path).suffix();
    return extension.compare(QStringLiteral("htm"), Qt::CaseInsensitive) == 0
        || extension.compare(QStringLiteral("html"), Qt::CaseInsensitive) == 0;
}

QList<TOxEmailHeaderField> OxEmailPrintedFields(
    const QList<TOxEmailHeaderField>& fields, const QStringList& attachmentCaptions)
{
    QList<TOxEmailHeaderField> printed;
    // Each field is a copy, so the new attachment value below leaves the caller's list unchanged.
    // Visible is not consulted: the value, or for attachments the captions, decides.
    for (TOxEmailHeaderField field : fields) {
        switch (field.Row) {
        case ehrFrom:
        case ehrBCC:
        case ehrImportance:
        case ehrSubject:
            if (field.Value.isEmpty())
                continue;
            break;
        case ehrSent:
            // An unset date is recognised by its text, so this must stay the same localised string
            // that OxEmailHeaderFields puts in.
            if (field.Value == GetLocalizedText(357, QStringLiteral("Unknown")))
                continue;
            break;
        case ehrTo:
        case ehrCC:
            break;
        case ehrAttachments: {
            if (attachmentCaptions.isEmpty())
                continue;
            QStringList quoted;
            for (QString caption : attachmentCaptions) {
                // Inner quotes are doubled before the outer ones are added: a "b".txt becomes "a
                // ""b"".txt", while plain.txt stays as it is.
                if (caption.contains(u' ') || caption.contains(u',') || caption.contains(u'"'))
                    caption = u'"' + caption.replace(u'"', QStringLiteral("\"\"")) + u'"';
                quoted.append(caption);
            }
            field.Value = quoted.join(QStringLiteral(", "));
            break;
        }
        }
        printed.append(field);
    }
    return printed;
}

QString OxEmailTextHeader(const QList<TOxEmailHeaderField>& fields, const QStringList& attachmentCaptions)
{
    QStringList lines;
    for (const TOxEmailHeaderField& field : OxEmailPrintedFields(fields, attachmentCaptions))
        lines.append(field.Label + u'\t' + field.Value);
    // The line break stands between lines only, so the caller adds its own before a body.
    return lines.join(QStringLiteral("\r\n"));
}

QString OxEmailPrintHeader(
    const QList<TOxEmailHeaderField>& fields, const QStringList& attachmentCaptions, const QString& userName)
{
    QString html = QStringLiteral("<div width=\"600\" style=\"font-size: 10pt; font-family: Tahoma, Arial, "
                                  "Helvetica, sans-serif\"><b>")
        + HtmlEncode(userName)
        + QStringLiteral("</b><br/><hr color=\"#000000\" size=\"2\" width=\"100%\"/>"
                         "<table width=\"100%\" border=\"0\" align=\"center\" style=\"font-size: 10pt\">");
    static const QString row = QStringLiteral(
        "<tr><td width=\"120\" align=\"left\" valign=\"top\"><b>%1</b></td><td align=\"left\">%2</td></tr>");
    for (const TOxEmailHeaderField& field : OxEmailPrintedFields(fields, attachmentCaptions)) {
        QString value = HtmlEncode(field.Value);
        // The cells are built from the captions themselves, so the quoting done for the comma text
        // does not appear here.
        if (field.Row == ehrAttachments) {
            value = QStringLiteral("<table border=\"0\" style=\"font-size: 10pt\"><tr>");
            for (const QString& caption : attachmentCaptions)
                value += QStringLiteral("<td>") + HtmlEncode(caption) + QStringLiteral("</td>");
            value += QStringLiteral("</tr></table>");
        }
        // Both values go into one arg call, which fills the places in a single pass; with chained
        // calls a "%2" inside a label would be replaced as well.
        html += row.arg(HtmlEncode(field.Label), value);
    }
    return html + QStringLiteral("</table></div>");
}

QString OxEmailPageWithHeader(const QString& page, const QString& header)
{
    // After "body" the pattern wants white space or the closing bracket, so a longer tag name that
    // begins with "body" does not match.
    static const QRegularExpression body(
        QStringLiteral("<body(\\s[^>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = body.match(page);
    if (!found.hasMatch())
        return {};
    QString result = page;
    // The header is inserted as it is, so it must already be encoded HTML.
    return result.insert(found.capturedEnd(), header + QStringLiteral("<br/><br/>"));
}

int OxEmailTextSizeFontSize(int size)
{
    static constexpr int sizes[5] = { 12, 14, 16, 20, 24 };
    // Sizes out of range are clamped: -1 gives 12 and 7 gives 24.
    return sizes[qBound(0, size, 4)];
}
