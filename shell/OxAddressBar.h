#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IOxCvItem;
class TOxNavTreeSource;
class TOxXMLKey;

// Whether a text is an item reference URL: it begins with "cv://".
bool OxIsItemReferenceUrl(const QString& text);
// The item RQId of "cv://" + entity id + "." + repository id, each id a GUID
// with or without braces; the ids come back in their braced upper-case form.
// False for anything else (nothing after the ".", a part that is no GUID).
bool OxParseItemReferenceUrl(const QString& url, TOxRQId& itemRQId);

// What the address bar asks the main window to open.
struct TOxNavRequest {
    QString Url;
    bool IsItemReference = false;
    // For an item reference: the item's RQId (null when the URL is malformed)
    // and the item as the services answer it (null when it is not found).
    TOxRQId ItemRQId;
    std::shared_ptr<IOxCvItem> Item;
    TOxOpenLocation Location = olocDefault;
    TOxOpenLocationModifier Modifier = olmDefault;
    TOxOpenMode Mode = omodDefault;
};

// Addresses the user typed and went to, most recent first, at most 20; the
// drop-down shows them in ascending order. Kept in a key of the settings
// store as the values "url1", "url2", ...
class TOxTypedUrls {
public:
    static constexpr int MaxCount = 20;

    void Add(const QString& url);
    const QStringList& MostRecentFirst() const { return FUrls; }
    QStringList Ascending() const;
    void Read(TOxXMLKey* key);
    void Write(TOxXMLKey* key) const;

private:
    QStringList FUrls;
};

// The user's bookmarks (the favourites menu), kept in a key of the settings
// store, one sub-key per bookmark in menu order.
struct TOxBookmark {
    QString Title;
    QString Url;
};

class TOxBookmarks {
public:
    static constexpr int MaxCaptionLength = 50;

    const QList<TOxBookmark>& Items() const { return FItems; }
    // An empty URL is refused; an empty title takes the URL.
    bool Add(const QString& title, const QString& url);
    void Remove(int index);
    // The menu caption: the title cut to 50 characters with "...".
    static QString MenuCaption(const TOxBookmark& bookmark);
    void Read(TOxXMLKey* key);
    void Write(TOxXMLKey* key) const;

private:
    QList<TOxBookmark> FItems;
};

class TDMLocators;

// The typed addresses and the bookmarks in the user's settings store, under
// "Browser\TypedURLs" and "Browser\Favorites". False when the store cannot
// be opened (nothing changes then).
bool OxLoadBrowserLists(TDMLocators& locators, TOxTypedUrls* typedUrls, TOxBookmarks* bookmarks);
bool OxSaveBrowserLists(TDMLocators& locators, const TOxTypedUrls* typedUrls, const TOxBookmarks* bookmarks);

// The back and forward history of the page a drop-down acts on.
class IOxPageHistory {
public:
    virtual ~IOxPageHistory() = default;
    virtual QStringList BackTitles() = 0;
    virtual QStringList ForwardTitles() = 0;
    // Positive steps go forward, negative ones back.
    virtual void Travel(int steps) = 0;
};

// The Back and Forward drop-downs: the list of the active page's titles and
// its tag (1 forward, 0 back).
class TOxHistoryDropDown {
public:
    // Without a page the list is empty.
    void Open(bool forward, IOxPageHistory* page);
    void Close();
    // The entry at index i travels i + 1 entries.
    void Choose(int index);
    const QStringList& Titles() const { return FTitles; }
    int Tag() const { return FTag; }

private:
    IOxPageHistory* FPage = nullptr;
    QStringList FTitles;
    int FTag = 0;
};

// The address box with its site icon, the page it shows and "Go".
class TOxAddressBar {
public:
    static const QString BlankPage;
    static constexpr int EditedIconImage = 13;

    // The source finds the items of "cv://" addresses; without one the
    // request carries the RQId only.
    explicit TOxAddressBar(TOxNavTreeSource* source = nullptr);

    // A page reports its address.
    void ShowPageAddress(const QString& address, int iconImage, const QString& title, const TOxRQId& relshipId);
    // The user edits the text.
    void AddressEdited(const QString& text);
    // "Go" takes the trimmed text; a choice from the list is taken as it is.
    void Go(const QString& text);
    void AddressChosen(const QString& address);

    QString Address() const { return FAddress; }
    QString PageTitle() const { return FTitle; }
    TOxRQId PageRelshipId() const { return FRelshipId; }
    bool IsSiteIconEnabled() const { return FIconEnabled; }
    int SiteIconImage() const { return FIconImage; }
    void SetSiteIconEnabled(bool enabled) { FIconEnabled = enabled; }
    // The page's title arrived after its address.
    void SetPageTitle(const QString& title) { FTitle = title; }

    // The link a drag of the site icon carries: the trimmed address (empty
    // when the address or the title is empty), or the item's reference URL
    // for a page whose item is a file item with stored content. A failed
    // look-up disables the icon and keeps the address.
    QString SiteIconLink();

    TOxTypedUrls& TypedUrls() { return FTypedUrls; }

    std::function<void(const TOxNavRequest& request)> OnNavigate;
    // The typed addresses changed (to be written to the settings).
    std::function<void()> OnTypedUrlsChanged;

private:
    void Open(const QString& address);

    TOxNavTreeSource* FSource;
    QString FAddress;
    QString FTitle;
    TOxRQId FRelshipId;
    bool FIconEnabled = false;
    int FIconImage = -1;
    TOxTypedUrls FTypedUrls;
};

// "Seach the web using %s" with the search provider's name.
QString OxWebSearchHint(const QString& providerName);

// The entry of "Text Size" that is checked for a page's text size (0
// smallest to 4 largest); -1 checks none.
int OxTextSizeCheckedIndex(int textSize);

// The status bar's secure-protocol image as the document handler drives it.
enum TOxStatusIconCtl { sicOff, sicOn, sicToggle, sicGet, sicSet };
constexpr int OxSecureStatusIcon = 0;
// Answers whether the image is visible; another icon leaves it alone and
// answers false.
bool OxControlStatusIcon(int icon, TOxStatusIconCtl control, bool value, bool& visible);

// One link of a toolbar, as the fit of the address box counts it.
struct TOxBarLinkInfo {
    bool Visible = true;
    bool IsAddressContainer = false;
    // 0 when the link reports no width.
    int Width = 0;
    bool ShowsCaption = false;
    int CaptionTextWidth = 0;
    bool HasDropDownArrow = false;
    bool BeginsGroup = false;
};

// The address holder's width on a floating toolbar.
constexpr int OxFloatingAddressWidth = 150;
// The width the address box gets on a docked bar of the given length.
int OxFitAddressBoxWidth(int barLength, int barBorder, bool showsQuickCustomize, const QList<TOxBarLinkInfo>& links);
