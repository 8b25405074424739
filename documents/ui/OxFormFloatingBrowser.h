#pragma once

#include "OxAddressBar.h"
#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUMainCmdH.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <memory>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QProgressBar;
class TFormBrowser;
class TOxAddressBarWidget;
class TOxEncodingCtlr;
class TOxFavIconCtlr;
class TOxHStyleMenu;
class TOxHighlightStyleRouter;
class TOxSecureProtocolImage;
class TOxZoomButton;

// The site-icon controller of the document area, made on first use; its
// image list holds the page tabs' site icons.
TOxFavIconCtlr* OxDocFavIconCtlr();

// A window of its own showing one browser page, with the menus, address box,
// status bar and highlight commands the main window gives its pages.
class TFormFloatingBrowser : public TFormOxBase, public IOxCmdHForm {
    Q_OBJECT

public:
    TFormFloatingBrowser();
    ~TFormFloatingBrowser() override;

    // The main commands of the window (its page the target) are the
    // document handler's, never those of the main window's active page.
    TOxCmdHandlerKind OwningCmdHandler() const override { return chkDocument; }

    TFormBrowser* BrowserForm() const { return FBrowserForm; }
    // Attaches another browser form (the window owns it).
    void SetBrowserForm(TFormBrowser* form);
    // Shown at the page's first navigation.
    bool ShowOnNavigation = false;

    // What the page reports.
    void UrlChanged(const QString& url);
    void ProgressChanged(int progress, int maximum);
    void DocumentComplete(const QUrl& url);
    void DocumentFullyLoaded();
    void TitleChanged(const QString& title);
    void PopupBlocked();
    void StatusText(const QString& text);
    void ZoomChanged();
    // A page script opened a window: with its features set it is shown,
    // otherwise its address opens in a tab of the main window and the
    // window closes.
    void NewWindowRequested(const QUrl& url, bool featuresSet, const QRect& geometry = {});

    QAction* Action(const QString& name) const { return FActions.value(name); }
    TOxEncodingCtlr* EncodingCtlr() const { return FEncodingCtlr; }
    TOxHStyleMenu* StyleMenu() const { return FStyleMenu; }
    TOxAddressBarWidget* AddressHolder() const { return FAddressHolder; }
    bool IsSecureImageVisible() const;
    QMainWindow* Bars() const { return FBars; }
    // The favourites menu over the user's bookmarks (read from the settings
    // store at each opening, written after a change).
    QMenu* FavoritesMenu() const { return FFavoritesMenu; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override { close(); }

private:
    void BuildBars();
    void BuildPageCommands(QMenu* file, QMenu* edit, QMenu* view, QMenu* tools);
    void BuildFavorites();
    void RefreshPageCommands();
    // The bound commands' state, asked of the handlers for this page.
    void UpdateCommands();
    QAction* AddAction(const QString& name, const QString& caption, const QString& icon = {});
    void BindCommand(QAction* action, QObject* command);
    void DetachBrowserForm();
    void RequestSiteIcon();
    void SiteIconArrived(int errorCode, int imageIndex);
    bool Silent() const;

    QMainWindow* FBars;
    QPointer<TFormBrowser> FBrowserForm;
    QHash<QString, QAction*> FActions;
    QList<QObject*> FCommands;
    TOxAddressBar FAddressBar;
    TOxBookmarks FBookmarks;
    TOxAddressBarWidget* FAddressHolder;
    QLabel* FStatusText;
    QProgressBar* FProgress;
    QLabel* FPopupPanel;
    TOxSecureProtocolImage* FSecureImage;
    TOxZoomButton* FZoomButton;
    QMenu* FZoomMenu;
    QMenu* FFavoritesMenu = nullptr;
    QMenu* FBrowserPopup = nullptr;
    TOxEncodingCtlr* FEncodingCtlr;
    TOxHStyleMenu* FStyleMenu;
    std::unique_ptr<TOxHighlightStyleRouter> FStyleRouter;
    std::unique_ptr<IOxPageHistory> FHistory;
    int FIconCallbackId = 0;
    bool FClosingDown = false;
    bool FNavigated = false;
};

// The four ways to open one; none shows the window before the page's first
// navigation. Null while the program exits.
TFormFloatingBrowser* NewFloatingBrowser();
// Hidden until the page tells whether the script set the window's features.
TFormFloatingBrowser* NewFloatingBrowserDispatch();
TFormFloatingBrowser* OpenUrlInFloatingBrowser(const QString& url);
// Raises the item-not-found error for a relationship whose item is no file item.
TFormFloatingBrowser* OpenItemInFloatingBrowser(const TOxRQId& relshipId);
// The address a file item shows: its working file when the current user has
// it checked out, else its stored content written out, else its address.
QString OxFloatingItemAddress(const TOxRQId& relshipId);

class IOxEncodingPage;
// The encoding side of a browser form (made on first use, a child of the
// form); null for another object.
IOxEncodingPage* OxEncodingPageOf(QObject* form);
