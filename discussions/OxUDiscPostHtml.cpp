/*
 * Builds the HTML header block of a post, a fixed-width div around a two-column table with one Row
 * call per line, and supplies two error texts. Captions and errors are looked up by number with an
 * English default beside each.
 */
#include "OxUDiscPostHtml.h"

#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxUToolsDate.h"

#include <QLocale>

namespace {

QString Row(const QString& label, const QString& value)
{
    // Label and value go in as they are, so the caller must encode plain text first. The
    // two-argument arg fills %2 and %3 in one pass: a subject containing "%3" stays text.
    return QStringLiteral("<tr><td width=\"%1\" align=\"left\" valign=\"top\"><b>%2</b></td><td align=\"left\">%3</td></tr>")
        .arg(120)
        .arg(label, value);
}

} // namespace

QString BuildPostHeaderHtml(const QString& from, const QString& to, TOxDateTime dateUtc,
    const QString& attachmentsHtml, const QString& subject)
{
    // Day and time both come from this one local value, so a post near midnight UTC shows the
    // reader's own day.
    const TOxDateTime local = UtcToLocal(dateUtc);
    const QString date = FormatDateTime(QStringLiteral("dddddd"), local) + QLatin1Char(' ')
        + QLocale::system().toString(local.ToDateTime(Qt::LocalTime).time(), QLocale::LongFormat);
    QStringList lines;
    // Only %1 is replaced here: the other percent sign has no digit after it, so arg leaves it
    // alone.
    lines << QStringLiteral("<div width=\"%1\" style=\"font-size: small; font-family: Arial, Helvetica, sans-serif\">"
                            "<hr color=\"#000000\" size=\"2\" width=\"100%\"/>")
                 .arg(600);
    lines << QStringLiteral("<table width=\"100%\" border=\"0\" align=\"center\" style=\"font-size: small\">");
    lines << Row(HtmlEncode(GetLocalizedText(1311, QStringLiteral("From"))), HtmlEncode(from));
    lines << Row(HtmlEncode(GetLocalizedText(1312, QStringLiteral("Date"))), HtmlEncode(date));
    lines << Row(HtmlEncode(GetLocalizedText(1313, QStringLiteral("To"))), HtmlEncode(to));
    lines << Row(HtmlEncode(GetLocalizedText(1314, QStringLiteral("Subject"))), HtmlEncode(subject));
    if (!attachmentsHtml.isEmpty())
        lines << Row(HtmlEncode(GetLocalizedText(1315, QStringLiteral("Attachments"))), attachmentsHtml);
    lines << QStringLiteral("</table></div>");
    return lines.join(QLatin1Char('\n'));
}

QString OxDiscNetworkErrorText()
{
    return GetLocalizedText(1368,
        QStringLiteral("An error occurred communicating with the discussion server.\r\nPlease check the server "
                       "hostname and port configuration, and that you have a network connection."));
}

QString OxDiscArticleErrorText()
{
    return GetLocalizedText(1316,
        QStringLiteral("Error getting article from the discussion server.\r\nIt is possible that the article no "
                       "longer exists on the server, or may be corrupt."));
}
