/*
 * Holds the decisions a browser page makes about pop-ups, titles, picture zoom, reindexing,
 * credentials, file facts and link texts. The functions work on values handed in and keep no
 * state, so the caller gathers the facts and acts on the answers. Some build on each other:
 * OxNewWindowAllowed falls back on OxArePopupsAllowed, and both picture functions ask
 * OxPictureWidthBound, so that they agree on the side that limits the picture.
 */
#include "OxUBrowserPageRules.h"

#include "OxHTMLUtils.h"

#include <QUrl>

#include <algorithm>

bool OxArePopupsAllowed(const TOxPopupContext& context)
{
    if (context.Exiting || !context.HasDocCmdH)
        return false;
    // An item's flag can only lift the master block; without that block its pop-ups are allowed
    // whatever the flag says.
    if (context.HasItem)
        return !context.MasterPopupsBlocked || (context.ItemPopupFlags & OxPopupsEnabled) != 0;
    return !context.MasterPopupsBlocked;
}

bool OxNewWindowAllowed(bool userClicked, const TOxPopupContext& context)
{
    // Tested ahead of the click, so even a window the user asked for is refused during exit.
    // Otherwise a click passes the master block.
    if (context.Exiting)
        return false;
    return userClicked || OxArePopupsAllowed(context);
}

QString OxNextSettingsItem(bool itemShown, int itemPopupFlags, const QString& itemId)
{
    return itemShown && (itemPopupFlags & OxPopupsApplyToLinks) != 0 ? itemId : QString();
}

bool OxHideFlash(bool itemShown, int itemPopupFlags, bool settingsItemShown, int settingsItemPopupFlags)
{
    // A shown item decides alone. The settings item counts only when no item is shown and its
    // flags extend to links.
    if (itemShown)
        return (itemPopupFlags & OxFlashAnimEnabled) == 0;
    return settingsItemShown && (settingsItemPopupFlags & OxPopupsApplyToLinks) != 0
        && (settingsItemPopupFlags & OxFlashAnimEnabled) == 0;
}

QString OxPageTitle(const TOxTitleContext& context)
{
    if (!context.RelshipCaption.isEmpty())
        return context.RelshipCaption;
    QString title = context.EventText.isEmpty() ? QStringLiteral("Blank") : context.EventText;
    if (!context.DocumentTitle.isEmpty())
        title = context.DocumentTitle;
    if (title.isEmpty())
        title = UrlToTitle(context.DocumentUrl);
    // Done last because the event text or the document title can itself be "about:blank"; the
    // location then supplies the title.
    if (title == QLatin1String("about:blank"))
        title = UrlToTitle(context.Location);
    return title;
}

// Tells which side limits the picture. For 800 x 600 in a 400 x 400 view, 600 * 400 = 240000 is
// less than 800 * 400 = 320000, so the width does. Equal proportions count as height-bound, and a
// view without a size as width-bound. The 64-bit products keep large sizes from overflowing.
bool OxPictureWidthBound(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight)
{
    if (viewWidth <= 0 || viewHeight <= 0)
        return true;
    // h / H < w / W without fractions.
    return qint64(pictureHeight) * viewWidth < qint64(pictureWidth) * viewHeight;
}

int OxBestFitPercent(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return 100;
    const bool widthBound = OxPictureWidthBound(pictureWidth, pictureHeight, viewWidth, viewHeight);
    // 800 x 600 in 400 x 400 gives 100 * 400 / 800 = 50. A 10 x 10 picture there would give 4000
    // and is held at 500.
    const qint64 percent = widthBound ? 100LL * viewWidth / pictureWidth : 100LL * viewHeight / pictureHeight;
    return int(std::clamp<qint64>(percent, 0, 500));
}

// Converts a zoom of the picture's own size into a percentage of the view: zoom 50 of an 800 wide
// picture in a 400 wide view is 50 * 800 / 400 = 100, so width="100%". Only the limiting side is
// written, which leaves the other to follow in proportion. Without a view size the zoom is used as
// it is.
QString OxPictureSizeAttribute(int zoom, int pictureWidth, int pictureHeight, int viewWidth, int viewHeight)
{
    if (OxPictureWidthBound(pictureWidth, pictureHeight, viewWidth, viewHeight))
        return QStringLiteral("width=\"%1%\"").arg(viewWidth > 0 ? qint64(zoom) * pictureWidth / viewWidth : zoom);
    return QStringLiteral("height=\"%1%\"").arg(viewHeight > 0 ? qint64(zoom) * pictureHeight / viewHeight : zoom);
}

bool OxShouldReindex(const TOxReindexContext& context)
{
    bool ok = false;
    int minutes = context.MinIntervalSetting.trimmed().toInt(&ok);
    // A failed toInt leaves 0, which would drop the waiting time, so empty or unreadable settings
    // get 30 minutes instead.
    if (!ok)
        minutes = 30;
    // The difference of the times is in days, hence the division by the 1440 minutes of a day: 30
    // minutes are about 0.0208.
    return context.LastAccessed < context.LastModified && (context.NowUtc - context.LastIndexed) > minutes / 1440.0
        && !context.DoNotIndex;
}

void OxAddHistoryEntry(QList<TOxHistoryEntry>& history, const TOxHistoryEntry& entry)
{
    history.append(entry);
    while (history.size() > OxMaxHistoryEntries)
        history.removeLast();
}

bool OxCredentialsMayGo(const QString& itemUrl, const QString& requestUrl)
{
    const QUrl item(itemUrl);
    const QUrl request(requestUrl);
    // Two addresses without a host would otherwise compare as equal.
    if (!item.isValid() || !request.isValid() || item.host().isEmpty())
        return false;
    // A port left out counts as the scheme's usual one, so https without a port matches https on
    // 443. The host must match as a whole; a subdomain is another host.
    const auto defaultPort = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("ftp") ? 21 : 80);
    };
    return item.scheme().compare(request.scheme(), Qt::CaseInsensitive) == 0
        && item.host().compare(request.host(), Qt::CaseInsensitive) == 0 && defaultPort(item) == defaultPort(request);
}

TOxFileFactsUpdate OxFileFactsToWrite(const TOxFileFacts& item, const TOxFileFacts& document)
{
    TOxFileFactsUpdate update;
    // A negative size means unknown and is not written, while 0 is a real size. Null dates below
    // are left out in the same way.
    update.SetSize = document.Size >= 0 && document.Size != item.Size;
    update.SetCreated = !document.Created.IsNull() && document.Created != item.Created;
    update.SetLastModified = !document.LastModified.IsNull() && document.LastModified != item.LastModified;
    return update;
}

// Takes the first text that is not blank: the title, the inner text, a quoted alt text found in
// the inner HTML, and last a title made from the path of the link, without host or query.
QString OxContextLinkText(const QString& title, const QString& innerText, const QString& innerHtml, const QString& href)
{
    if (!title.trimmed().isEmpty())
        return title.trimmed();
    if (!innerText.trimmed().isEmpty())
        return innerText.trimmed();
    for (const QString& key : { QStringLiteral("alt="), QStringLiteral("alt =") }) {
        const int at = int(innerHtml.indexOf(key, 0, Qt::CaseInsensitive));
        if (at < 0)
            continue;
        int pos = at + int(key.size());
        while (pos < innerHtml.size() && innerHtml.at(pos).isSpace())
            ++pos;
        if (pos < innerHtml.size()
            && (innerHtml.at(pos) == QLatin1Char('"') || innerHtml.at(pos) == QLatin1Char('\''))) {
            const QChar quote = innerHtml.at(pos);
            const int end = int(innerHtml.indexOf(quote, pos + 1));
            // Without a closing quote indexOf gives -1 and the alt text is not used.
            if (end > pos) {
                const QString alt = innerHtml.mid(pos + 1, end - pos - 1).trimmed();
                if (!alt.isEmpty())
                    return alt;
            }
        }
        // Once one spelling is found the other is not tried, even if the first gave no text.
        break;
    }
    return UrlToTitle(QUrl(href).path()).trimmed();
}

bool OxBackspaceNavigates(const QString& setting)
{
    // Only "False" in any case turns this off; an empty or unknown setting leaves it on.
    return setting.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}

int OxOpticalZoomForTag(int tag, int current)
{
    // -1 and 1 are steps of ten from the current zoom and 0 resets it; other tags are the
    // percentage itself, so 75 gives 75.
    switch (tag) {
    case -1:
        return current - 10;
    case 1:
        return current + 10;
    case 0:
        return 100;
    default:
        return tag;
    }
}
