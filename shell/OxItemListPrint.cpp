/*
 * Wraps a finished HTML table in a page ready for printing and makes a file name out of a caption.
 */
#include "OxItemListPrint.h"

#include "OxHTMLUtils.h"

QString OxItemListPrintHtml(const QString& tableHtml, const QString& title, const QString& subtitle)
{
    // Title and subtitle are plain text and get encoded here; tableHtml goes in untouched, so it
    // must already be valid markup.
    QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>") + HtmlEncode(title)
        + QStringLiteral("</title></head><body>");
    if (!subtitle.isEmpty())
        page += QStringLiteral("<span class=\"subtitle\">") + HtmlEncode(subtitle) + QStringLiteral("</span>");
    return page + tableHtml + QStringLiteral("</body></html>");
}

QString OxItemListPrintFileName(const QString& caption)
{
    QString name;
    for (const QChar c : caption)
        name += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32) ? QLatin1Char('_') : c;
    // Trimming comes before the dot loop, so " .x" still ends as "_x".
    name = name.trimmed();
    // "." and ".." name folders, and a leading dot hides the file.
    for (int i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("list") : name.left(100);
}
