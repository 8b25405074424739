#include "OxAddressBar.h"

#include "OxDMGlobalSettings.h"
#include "OxUClipFormats.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUNavTreeList.h"
#include "OxXMLStore.h"

#include <QUuid>

#include <algorithm>

static const QString ItemUrlScheme = QStringLiteral("cv://");

bool OxIsItemReferenceUrl(const QString& text)
{
    return text.startsWith(ItemUrlScheme, Qt::CaseInsensitive);
}

// The entity id comes first in the URL but second in MakeRQId. itemRQId is written only on
// success, so the caller's value survives a malformed URL.
bool OxParseItemReferenceUrl(const QString& url, TOxRQId& itemRQId)
{
    if (!OxIsItemReferenceUrl(url))
        return false;
    const QString rest = url.mid(ItemUrlScheme.size());
    const int dot = rest.indexOf(QLatin1Char('.'));
    // -1 means there is no dot and 0 that the entity id is empty.
    if (dot <= 0)
        return false;
    QString entityId;
    QString reposId;
    if (!OxParseGuidText(rest.left(dot), entityId) || !OxParseGuidText(rest.mid(dot + 1), reposId))
        return false;
    itemRQId = MakeRQId(reposId, entityId);
    return true;
}

// ---- TOxTypedUrls ----

void TOxTypedUrls::Add(const QString& url)
{
    if (url.isEmpty())
        return;
    // Dropping the known entry first moves a repeated address to the front in its newest spelling:
    // with "b", "a" stored, adding "A" gives "A", "b".
    FUrls.removeIf([&url](const QString& known) { return known.compare(url, Qt::CaseInsensitive) == 0; });
    FUrls.prepend(url);
    while (FUrls.size() > MaxCount)
        FUrls.removeLast();
}

QStringList TOxTypedUrls::Ascending() const
{
    QStringList urls = FUrls;
    // Sorts a copy, because the order of FUrls itself records how recent each address is.
    std::stable_sort(urls.begin(), urls.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return urls;
}

void TOxTypedUrls::Read(TOxXMLKey* key)
{
    FUrls.clear();
    if (!key)
        return;
    QString url;
    // A missing value ends the list, while an empty one is only skipped, since Write fills unused
    // places with empty texts.
    for (int i = 1; i <= MaxCount && key->TryReadString(QStringLiteral("url%1").arg(i), url); ++i)
        if (!url.isEmpty())
            FUrls.append(url);
}

void TOxTypedUrls::Write(TOxXMLKey* key) const
{
    // All places are written even for a short list: with 3 addresses, url4 to url20 become empty,
    // so nothing of a longer list stored earlier comes back.
    for (int i = 1; i <= MaxCount; ++i)
        key->WriteString(QStringLiteral("url%1").arg(i), i <= FUrls.size() ? FUrls.at(i - 1) : QString());
}

// ---- TOxBookmarks ----

bool TOxBookmarks::Add(const QString& title, const QString& url)
{
    const QString trimmedUrl = url.trimmed();
    if (trimmedUrl.isEmpty())
        return false;
    const QString trimmedTitle = title.trimmed();
    FItems.append({ trimmedTitle.isEmpty() ? trimmedUrl : trimmedTitle, trimmedUrl });
    return true;
}

void TOxBookmarks::Remove(int index)
{
    if (index >= 0 && index < FItems.size())
        FItems.removeAt(index);
}

QString TOxBookmarks::MenuCaption(const TOxBookmark& bookmark)
{
    QString caption = bookmark.Title;
    // Cutting before the ampersands are doubled keeps a pair from being split. A title of 60
    // characters keeps 47 and gains three dots, 50 in all.
    if (caption.size() > MaxCaptionLength)
        caption = caption.left(MaxCaptionLength - 3) + QStringLiteral("...");
    // Menus take a single ampersand as the shortcut mark; a doubled one is shown as a plain sign.
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void TOxBookmarks::Read(TOxXMLKey* key)
{
    FItems.clear();
    if (!key)
        return;
    for (int i = 0; i < key->GetKeyCount(); ++i) {
        TOxXMLKey* entry = key->GetKey(i);
        TOxBookmark bookmark;
        if (entry->TryReadString(QStringLiteral("Url"), bookmark.Url) && !bookmark.Url.isEmpty()) {
            entry->TryReadString(QStringLiteral("Title"), bookmark.Title);
            FItems.append(bookmark.Title.isEmpty() ? TOxBookmark { bookmark.Url, bookmark.Url } : bookmark);
        }
    }
}

void TOxBookmarks::Write(TOxXMLKey* key) const
{
    // Removes the old sub-keys from the end, so that bookmarks deleted since the last save do not
    // linger.
    while (key->GetKeyCount() > 0)
        key->DeleteKeyAt(key->GetKeyCount() - 1);
    for (int i = 0; i < FItems.size(); ++i) {
        // The padded names 001, 002 and so on also sort as text in menu order, up to 999.
        TOxXMLKey* entry = key->AddKey(QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0')));
        entry->WriteString(QStringLiteral("Title"), FItems.at(i).Title);
        entry->WriteString(QStringLiteral("Url"), FItems.at(i).Url);
    }
}

static const QString TypedUrlsKey = QStringLiteral("Browser\\TypedURLs");
static const QString FavoritesKey = QStringLiteral("Browser\\Favorites");

bool OxLoadBrowserLists(TDMLocators& locators, TOxTypedUrls* typedUrls, TOxBookmarks* bookmarks)
{
    return WithUserSettings(locators, false, [&](TOxXMLStore& store) {
        // Either list may be null and is then passed over. Read accepts a null key and leaves its
        // list empty.
        if (typedUrls)
            typedUrls->Read(store.RootKey()->OpenKey(TypedUrlsKey, false));
        if (bookmarks)
            bookmarks->Read(store.RootKey()->OpenKey(FavoritesKey, false));
    });
}

bool OxSaveBrowserLists(TDMLocators& locators, const TOxTypedUrls* typedUrls, const TOxBookmarks* bookmarks)
{
    return WithUserSettings(locators, true, [&](TOxXMLStore& store) {
        // Write uses its key unchecked, hence the true here where loading passes false.
        if (typedUrls)
            typedUrls->Write(store.RootKey()->OpenKey(TypedUrlsKey, true));
        if (bookmarks)
            bookmarks->Write(store.RootKey()->OpenKey(FavoritesKey, true));
    });
}

// ---- TOxHistoryDropDown ----

void TOxHistoryDropDown::Open(bool forward, IOxPageHistory* page)
{
    // The page is borrowed, not owned, so it must live until Close.
    FPage = page;
    FTag = forward ? 1 : 0;
    FTitles = page ? (forward ? page->ForwardTitles() : page->BackTitles()) : QStringList();
}

// Choose has to run before this; afterwards it finds no page and does nothing.
void TOxHistoryDropDown::Close()
{
    FTitles.clear();
    FPage = nullptr;
}

void TOxHistoryDropDown::Choose(int index)
{
    if (!FPage || index < 0 || index >= FTitles.size())
        return;
    // The third entry, index 2, travels 3 steps forward or -3 back.
    FPage->Travel(FTag == 1 ? index + 1 : -(index + 1));
}

// ---- TOxAddressBar ----

const QString TOxAddressBar::BlankPage = QStringLiteral("about:blank");

TOxAddressBar::TOxAddressBar(TOxNavTreeSource* source)
    : FSource(source)
{
}

void TOxAddressBar::ShowPageAddress(
    const QString& address, int iconImage, const QString& title, const TOxRQId& relshipId)
{
    FAddress = address;
    FIconImage = iconImage;
    FTitle = title;
    FRelshipId = relshipId;
    FIconEnabled = !address.isEmpty() && address.compare(BlankPage, Qt::CaseInsensitive) != 0;
}

void TOxAddressBar::AddressEdited(const QString& text)
{
    // Edited text no longer stands for a loaded page, so the icon is switched off. The title and
    // relationship of the last page stay as they were.
    FAddress = text;
    FIconEnabled = false;
    FIconImage = EditedIconImage;
}

void TOxAddressBar::Go(const QString& text)
{
    const QString address = text.trimmed();
    if (!address.isEmpty())
        Open(address);
}

void TOxAddressBar::AddressChosen(const QString& address)
{
    if (!address.isEmpty())
        Open(address);
}

void TOxAddressBar::Open(const QString& address)
{
    TOxNavRequest request;
    request.Url = address;
    request.IsItemReference = OxIsItemReferenceUrl(address);
    // A malformed reference skips the look-up but still goes out as an item reference, with a null
    // id and item.
    if (request.IsItemReference && OxParseItemReferenceUrl(address, request.ItemRQId) && FSource)
        request.Item = FSource->FindItem(request.ItemRQId);
    if (OnNavigate)
        OnNavigate(request);
    // Recorded after the navigation handler returns, whether or not an item was found.
    FTypedUrls.Add(address);
    if (OnTypedUrlsChanged)
        OnTypedUrlsChanged();
}

QString TOxAddressBar::SiteIconLink()
{
    if (FAddress.isEmpty() || FTitle.isEmpty())
        return {};
    const QString link = FAddress.trimmed();
    if (FRelshipId.EntityId.isEmpty() || !FSource)
        return link;
    try {
        const auto relship = FSource->FindRelship(FRelshipId);
        const auto item = relship ? FSource->FindItem(relship->GetToItemRQId()) : nullptr;
        // The cast of a missing item gives null, so the test of file below also guards the uses of
        // item.
        auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
        if (file && item->GetItemType() == OxItemTypeFile
            && (file->GetFileItemFlags() & OxFileItemFlagIsContentStored) != 0)
            return OxItemReferenceUrl(item->GetRQId());
    } catch (const std::exception&) {
        FIconEnabled = false;
    }
    return link;
}

// ---- small rules ----

QString OxWebSearchHint(const QString& providerName)
{
    return QStringLiteral("Seach the web using %1").arg(providerName);
}

int OxTextSizeCheckedIndex(int textSize)
{
    return textSize >= 0 && textSize <= 4 ? textSize : -1;
}

bool OxControlStatusIcon(int icon, TOxStatusIconCtl control, bool value, bool& visible)
{
    if (icon != OxSecureStatusIcon)
        return false;
    switch (control) {
    case sicOff:
        visible = false;
        break;
    case sicOn:
        visible = true;
        break;
    case sicToggle:
        visible = !visible;
        break;
    // Changes nothing; the common return answers the current state.
    case sicGet:
        break;
    case sicSet:
        visible = value;
        break;
    }
    return visible;
}

int OxFitAddressBoxWidth(int barLength, int barBorder, bool showsQuickCustomize, const QList<TOxBarLinkInfo>& links)
{
    // Example: length 800, border 2 and quick customize use 33. A link that begins a group,
    // reports no width and has a 30 wide caption and an arrow adds 5 + 23 + 34 + 10 = 72, which
    // leaves 695.
    int used = 20 + barBorder + (showsQuickCustomize ? 11 : 0);
    for (const TOxBarLinkInfo& link : links) {
        if (!link.Visible)
            continue;
        if (link.BeginsGroup)
            used += 5;
        // The address box's own width is what is being worked out, so only its group gap counts.
        if (link.IsAddressContainer)
            continue;
        if (link.Width > 0)
            used += link.Width;
        else
            used += 23 + (link.ShowsCaption ? link.CaptionTextWidth + 4 : 0);
        if (link.HasDropDownArrow)
            used += 10;
    }
    return barLength - used;
}
