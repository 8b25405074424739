#include "OxHTMLUtils.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

QString HtmlEncode(const QString& text)
{
    QString result = text;
    result.replace(u'&', QStringLiteral("&amp;"));
    result.replace(u'<', QStringLiteral("&lt;"));
    result.replace(u'>', QStringLiteral("&gt;"));
    result.replace(u'"', QStringLiteral("&quot;"));
    result.replace(u'\'', QStringLiteral("&#39;"));
    return result;
}

namespace {

QString LastNonEmptySegment(const QString& text)
{
    const QStringList segments = QString(text).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

// A scheme is letters, digits, "+", "-" and "." after a leading letter, followed by "://".
qsizetype SchemeEnd(const QString& text)
{
    const qsizetype end = text.indexOf(QLatin1String("://"));
    if (end <= 0 || !text[0].isLetter())
        return -1;
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = text[i];
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
            return -1;
    }
    return end;
}

} // namespace

QString UrlToTitle(const QString& url)
{
    const QString text = url.trimmed();
    const qsizetype schemeEnd = SchemeEnd(text);
    QString title;
    if (schemeEnd < 0) {
        // A local path: its file name as it stands; "%", "?" and "#" are
        // ordinary characters of file names.
        title = LastNonEmptySegment(text);
    } else {
        QString rest = text.mid(schemeEnd + 3);
        const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (cut >= 0)
            rest.truncate(cut);
        // User information never becomes a title: it may hold a password.
        const qsizetype authorityEnd = rest.indexOf(QRegularExpression(QStringLiteral("[/\\\\]")));
        const qsizetype at = rest.lastIndexOf(u'@', authorityEnd < 0 ? -1 : authorityEnd - 1);
        if (at >= 0 && (authorityEnd < 0 || at < authorityEnd))
            rest.remove(0, at + 1);
        // Percent-decoding without turning "+" into a blank, which only forms do.
        title = QUrl::fromPercentEncoding(LastNonEmptySegment(rest).toUtf8());
    }
    return title.trimmed().isEmpty() ? QStringLiteral("Untitled") : title;
}
