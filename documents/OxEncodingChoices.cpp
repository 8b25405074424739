/*
 * Offers the built-in page encodings and works out what an encoding menu shows for a page: whether
 * it is enabled, which entry is checked, and a charset the list lacks.
 */
#include "OxEncodingChoices.h"

const QList<TOxEncodingChoice>& OxDefaultEncodings()
{
    static const QList<TOxEncodingChoice> encodings {
        { QStringLiteral("utf-8"), QStringLiteral("Unicode (UTF-8)") },
        { QStringLiteral("iso-8859-1"), QStringLiteral("Western European (ISO-8859-1 or Latin-1)") },
        { QStringLiteral("iso-8859-15"), QStringLiteral("Western European (ISO-8859-15 or Latin-9)") },
        { QStringLiteral("windows-1252"), QStringLiteral("Western European (Windows-1252)") },
    };
    return encodings;
}

int OxIndexOfCharset(const QList<TOxEncodingChoice>& encodings, const QString& charset)
{
    // Searches from the end, so of two entries with the same charset the later one is found.
    for (int i = int(encodings.size()) - 1; i >= 0; --i)
        if (encodings.at(i).Charset.compare(charset, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TOxEncodingMenuState OxEncodingMenuState(
    const QList<TOxEncodingChoice>& encodings, const QString& pageCharset, bool pageComplete)
{
    TOxEncodingMenuState state;
    state.Enabled = pageComplete;
    const QString charset = pageCharset.trimmed();
    if (charset.isEmpty())
        return state;
    state.Checked = OxIndexOfCharset(encodings, charset);
    // With the default list, " UTF-8 " checks entry 0, while "koi8-r" checks none and is handed
    // back as ExtraCharset.
    if (state.Checked < 0)
        state.ExtraCharset = charset;
    return state;
}
