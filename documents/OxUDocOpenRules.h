#pragma once

#include "OxCvInclude.h"

#include <QString>

// Where a file item opens, decided from what is known of it before anything
// is shown: plain values, so the whole decision is tested as one table.

// 0 reuse a page, 1 a new tab was asked for, 2 a new tab by the item or the
// settings.
constexpr int OxNewTabReuse = 0;
constexpr int OxNewTabAsked = 1;
constexpr int OxNewTabBySettings = 2;

struct TOxNewTabFacts {
    TOxOpenLocationModifier Modifier = olmDefault;
    bool ItemOpenInNewTab = false;
    // The "MasterOpenInNewTab" setting.
    bool MasterOpenInNewTab = false;
    bool ContentStored = false;
    bool ContentIsBrowserType = false;
    bool UrlIsUrlLike = false;
    bool UrlExtnIsBrowserType = false;
};
int OxNewTabDecision(const TOxNewTabFacts& facts);

enum TOxOpenPlace {
    opNothing,
    // The item's own program (its mail client).
    opNativeApp,
    opFloatingEditor,
    opFloatingBrowser,
    // The checked-out copy in its program under a watcher.
    opWatchWorkingFile,
    // A copy of the content in its program under a watcher.
    opExportAndWatch,
    // The referenced local file in its program under a watcher.
    opWatchLinkedFile,
    // The web address in the desktop's browser.
    opSystemBrowser,
    opHtmlEditor,
    // In a page: the checked-out copy, a copy of the content, or the address.
    opShowWorkingFile,
    opShowContentCopy,
    opShowUrl,
};

struct TOxOpenFacts {
    TOxOpenLocation Location = olocDefault;
    TOxOpenMode Mode = omodDefault;
    int NewTab = OxNewTabReuse;
    QString NativeAppItemId;
    qint64 ContentSize = 0;
    bool ContentStored = false;
    bool ContentIsBrowserType = false;
    bool WorkingFileExists = false;
    QString Url;
    bool UrlIsExistingFile = false;
    bool UrlIsUrlLike = false;
    bool UrlExtnIsBrowserType = false;
};
TOxOpenPlace OxOpenPlace(const TOxOpenFacts& facts);

// The extension of an address's last path part, without its dot; empty
// when it has none.
QString OxUrlExtension(const QString& url);

// The name of the file a stored item's content is shown from in a page or
// editor: its entity id, so the highlights pane finds the item again from
// the page's address whatever the item is called.
QString OxShownContentFileName(const QString& entityId, const QString& extension);

// The item's own program, reached by the program's own id of the item.
class IOxNativeAppOpener {
public:
    virtual ~IOxNativeAppOpener() = default;
    // Shows the item; its body text (empty when none) in body. False when the
    // program or the item cannot be reached.
    virtual bool Display(int nativeAppId, const QString& nativeAppItemId, QString& body) = 0;
};

// The installed opener; the default one answers that no program is available.
IOxNativeAppOpener& OxNativeAppOpener();
// Null puts the default back.
void OxSetNativeAppOpener(IOxNativeAppOpener* opener);
