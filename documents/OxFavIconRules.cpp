/*
 * Works out where a page's site icon lies from the page's HTML. OxPageLinkElementsFromHtml
 * searches the text once for base tags and once for link tags, decodes their attribute values and
 * sorts both kinds into one list in document order. OxIconAddressOfPage walks such a list from its
 * end, first for the base and then for the icon link, so the order of the list decides which
 * element wins.
 */
#include "OxFavIconRules.h"

#include "OxHTMLUtils.h"
#include "OxHtmlEntities.h"

#include <algorithm>

namespace {

// The text with its character references (&amp; &#38; &#x26;) decoded; an
// unknown reference stays as written.
QString DecodeReferences(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A reference runs from "&" to the next ";". The test below drops both a missing ";" (-1)
        // and an empty "&;".
        const qsizetype end = text[i] == u'&' ? text.indexOf(u';', i + 1) : -1;
        if (end > i + 1) {
            const QStringView reference = QStringView(text).mid(i, end - i + 1);
            int code = -1;
            // The lengths cut off the prefix and the ";": "&#x26;" has 6 characters, so 2 are read
            // from index 3, and "26" in base 16 is 38, an "&". Digits that don't parse give 0,
            // which the range check below refuses.
            if (reference.startsWith(u"&#x") || reference.startsWith(u"&#X"))
                code = reference.mid(3, reference.size() - 4).toInt(nullptr, 16);
            else if (reference.startsWith(u"&#"))
                code = reference.mid(2, reference.size() - 3).toInt();
            else
                code = HtmlEntityCode(reference);
            if (code > 0 && code <= 0x10FFFF) {
                const char32_t point = char32_t(code);
                result += QString::fromUcs4(&point, 1);
                // The loop's own step then passes the ";". Decoded text is not scanned again, so
                // "&amp;lt;" becomes "&lt;" and stays so.
                i = end;
                continue;
            }
        }
        // Only this one character is copied, so an "&" further on still gets its own try.
        result += text[i];
    }
    return result;
}

QString Attribute(const QString& tagText, const QString& name)
{
    QString value;
    GetTagAttribute(tagText, name, value);
    return DecodeReferences(value);
}

struct TPlaced {
    int Pos = 0;
    TOxPageLinkElement Element;
};

void CollectTags(const QString& html, const QString& tag, QList<TPlaced>& into)
{
    const QString opening = QLatin1Char('<') + tag;
    int pos = 1;
    QString tagText;
    while (FindHtmlTag(html, opening, pos, tagText)) {
        // "<linkx" is another element.
        if (!tagText.isEmpty() && !tagText.at(0).isSpace() && tagText.at(0) != u'/')
            continue;
        TPlaced placed;
        placed.Pos = pos;
        placed.Element.Tag = tag;
        placed.Element.Href = Attribute(tagText, QStringLiteral("href"));
        placed.Element.Rel = Attribute(tagText, QStringLiteral("rel"));
        placed.Element.Type = Attribute(tagText, QStringLiteral("type"));
        into << placed;
    }
}

} // namespace

QList<TOxPageLinkElement> OxPageLinkElementsFromHtml(const QString& html)
{
    QList<TPlaced> placed;
    CollectTags(html, QStringLiteral("base"), placed);
    CollectTags(html, QStringLiteral("link"), placed);
    // The two searches leave all bases ahead of all links; sorting by position restores the order
    // of the document.
    std::sort(placed.begin(), placed.end(), [](const TPlaced& a, const TPlaced& b) { return a.Pos < b.Pos; });
    QList<TOxPageLinkElement> result;
    for (const TPlaced& one : placed)
        result << one.Element;
    return result;
}

bool OxIsIconLink(const TOxPageLinkElement& element)
{
    if (element.Tag.compare(QLatin1String("link"), Qt::CaseInsensitive) != 0)
        return false;
    // The whole value is compared, so a longer list such as "alternate icon" does not qualify.
    const QString rel = element.Rel.trimmed();
    if (rel.compare(QLatin1String("icon"), Qt::CaseInsensitive) != 0
        && rel.compare(QLatin1String("shortcut icon"), Qt::CaseInsensitive) != 0)
        return false;
    // "image/png" gives "image"; a link without a type gives an empty part and is accepted too.
    const QString major = element.Type.section(u'/', 0, 0).trimmed();
    return major.isEmpty() || major.compare(QLatin1String("image"), Qt::CaseInsensitive) == 0;
}

QString OxIconAddressOfPage(const QString& pageUrl, const QList<TOxPageLinkElement>& elements)
{
    const QString root = ExtractUrlRoot(pageUrl);
    QString base;
    // Bases without an href are passed over, and the walk stops at the first usable one from the
    // end.
    for (auto it = elements.crbegin(); it != elements.crend() && base.isEmpty(); ++it)
        if (it->Tag.compare(QLatin1String("base"), Qt::CaseInsensitive) == 0 && !it->Href.isEmpty())
            base = it->Href;
    // A base's href as the document reads it: absolute against the page.
    if (base.isEmpty())
        base = root + QLatin1Char('/');
    else
        MakeUrlAbsolute(pageUrl, base);
    // A qualifying link with a blank href is skipped, so an earlier link can still supply the
    // icon.
    for (auto it = elements.crbegin(); it != elements.crend(); ++it) {
        if (!OxIsIconLink(*it) || it->Href.trimmed().isEmpty())
            continue;
        QString address = it->Href.trimmed();
        MakeUrlAbsolute(base, address);
        return address;
    }
    return root + QStringLiteral("/favicon.ico");
}
