#pragma once

#include <QList>
#include <QString>

// A base or link element of a page, its attributes as written (entities
// decoded); Tag is "base" or "link".
struct TOxPageLinkElement {
    QString Tag;
    QString Href;
    QString Rel;
    QString Type;
};

// The base and link elements of a page's HTML in document order; those in
// comments and scripts are skipped.
QList<TOxPageLinkElement> OxPageLinkElementsFromHtml(const QString& html);

// A link names the site icon when its rel is "icon" or "shortcut icon" and
// its type, up to the first "/", is empty or "image" (case ignored).
bool OxIsIconLink(const TOxPageLinkElement& element);

// The address of a page's site icon: the last qualifying link's href made
// absolute against the last base with an href (itself made absolute against
// the page; else the page's site root),
// or "favicon.ico" at the site root when no link qualifies.
QString OxIconAddressOfPage(const QString& pageUrl, const QList<TOxPageLinkElement>& elements);
