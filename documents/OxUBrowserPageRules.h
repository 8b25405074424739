#pragma once

#include "OxDateTime.h"

#include <QList>
#include <QString>

// The browser page's decisions, apart from any browser: the page form asks
// them with what it knows at that moment.

// File-item flags the page reads.
constexpr int OxPopupsEnabled = 0x02;
constexpr int OxPopupsApplyToLinks = 0x04;
constexpr int OxFlashAnimEnabled = 0x08;
constexpr int OxCapturedContent = 0x20;

struct TOxPopupContext {
    bool Exiting = false;
    bool HasDocCmdH = true;
    bool HasItem = false;
    bool MasterPopupsBlocked = false;
    int ItemPopupFlags = 0;
};

// Whether pop-up windows of the page may open.
bool OxArePopupsAllowed(const TOxPopupContext& context);
// A new window opens right after a click in the page (a request the user
// started), else only where pop-ups are allowed.
bool OxNewWindowAllowed(bool userClicked, const TOxPopupContext& context);

// The item whose browsing settings still apply after a link was followed
// away from the item shown (empty for none): an item's settings reach the
// pages one link away from it and no further.
QString OxNextSettingsItem(bool itemShown, int itemPopupFlags, const QString& itemId);

// Whether the item's rule hides Flash on the page: the shown item's, else
// the settings item's when it applies to links.
bool OxHideFlash(bool itemShown, int itemPopupFlags, bool settingsItemShown, int settingsItemPopupFlags);

struct TOxTitleContext {
    // Empty when no relationship is set or it is not found.
    QString RelshipCaption;
    QString EventText;
    QString DocumentTitle;
    QString DocumentUrl;
    QString Location;
};
// The page's title; "about:blank" is never the answer.
QString OxPageTitle(const TOxTitleContext& context);

// The picture viewer's fit: the percentage at which the picture fills the
// view along its bound side (0..500), and the img size attribute at a zoom.
bool OxPictureWidthBound(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight);
int OxBestFitPercent(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight);
QString OxPictureSizeAttribute(int zoom, int pictureWidth, int pictureHeight, int viewWidth, int viewHeight);

struct TOxReindexContext {
    TOxDateTime LastAccessed;
    TOxDateTime LastModified;
    TOxDateTime LastIndexed;
    TOxDateTime NowUtc;
    // The setting "MinReindexIntervalMins" as it stands (30 when no number).
    QString MinIntervalSetting;
    bool DoNotIndex = false;
};
bool OxShouldReindex(const TOxReindexContext& context);

struct TOxHistoryEntry {
    QString Title;
    QString Url;

    friend bool operator==(const TOxHistoryEntry&, const TOxHistoryEntry&) = default;
};
constexpr int OxMaxHistoryEntries = 8;
// Appends the entry; only the first 8 delivered stay.
void OxAddHistoryEntry(QList<TOxHistoryEntry>& history, const TOxHistoryEntry& entry);

// An item's credentials go only to the item's own scheme, host and port.
bool OxCredentialsMayGo(const QString& itemUrl, const QString& requestUrl);

// The file facts of a fully loaded page written into an item: only those
// known (a size of -1 or a date of 0 is unknown) and different.
struct TOxFileFacts {
    qint64 Size = -1;
    TOxDateTime Created;
    TOxDateTime LastModified;
};
struct TOxFileFactsUpdate {
    bool SetSize = false;
    bool SetCreated = false;
    bool SetLastModified = false;
    bool Any() const { return SetSize || SetCreated || SetLastModified; }
};
TOxFileFactsUpdate OxFileFactsToWrite(const TOxFileFacts& item, const TOxFileFacts& document);

// The link text of an anchor for its context menu: the title, else the
// text, else the first alt of its inner HTML, else a title from its path.
QString OxContextLinkText(
    const QString& title, const QString& innerText, const QString& innerHtml, const QString& href);

// Backspace navigates unless the setting says "False" (any case).
bool OxBackspaceNavigates(const QString& setting);
// A new optical zoom from the zoom action's tag.
int OxOpticalZoomForTag(int tag, int current);
