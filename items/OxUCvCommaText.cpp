/*
 * Turns a string list into one line of text and back; the writer quotes what the reader could
 * otherwise split. Neither function keeps any state.
 */
#include "OxUCvCommaText.h"

namespace {

// An empty line needs none: a,,b reads back with its empty middle entry.
bool NeedsQuotes(const QString& line)
{
    for (const QChar c : line) {
        if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"'))
            return true;
    }
    return false;
}

// Leaves out the null character, which therefore does not separate entries, though NeedsQuotes
// quotes a line holding it.
bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= ' ';
}

} // namespace

QString OxGetCommaText(const QStringList& lines)
{
    QStringList parts;
    parts.reserve(lines.size());
    for (const QString& line : lines) {
        if (NeedsQuotes(line)) {
            // Inner quotes are doubled before the outer pair goes on, or that pair would be
            // doubled too: d"e becomes "d""e".
            QString quoted = line;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            parts << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            parts << line;
        }
    }
    return parts.join(QLatin1Char(','));
}

QStringList OxSplitCommaText(const QString& text)
{
    QStringList lines;
    const int n = text.size();
    int i = 0;
    while (i < n && IsBlank(text.at(i)))
        ++i;
    while (i < n) {
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            // Without a closing quote the entry runs to the end of the text.
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            while (i < n && text.at(i) != QLatin1Char(',') && !IsBlank(text.at(i)))
                item += text.at(i++);
        }
        lines << item;
        // Blanks around a comma belong to it: "a b" and "a , b" both give two entries.
        while (i < n && IsBlank(text.at(i)))
            ++i;
        if (i < n && text.at(i) == QLatin1Char(',')) {
            ++i;
            // A comma at the very end still separates an empty last entry.
            if (i == n)
                lines << QString();
            while (i < n && IsBlank(text.at(i)))
                ++i;
        }
    }
    return lines;
}
