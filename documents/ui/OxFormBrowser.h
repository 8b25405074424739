#pragma once

#include "OxCvInclude.h"
#include "OxUBrowserPageRules.h"
#include "OxUMainCmdH.h"

#include <QPageLayout>
#include <QRect>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>

class QAction;
class QAuthenticator;
class QPrinter;
class QSlider;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class TOxBrowserHost;
class TOxBrowserView;
class IOxCvFileItem;

// A browser page of the work area or of a floating window: shows an
// address, a local file or picture, or the page archive a file item keeps
// (offline). It decides nothing about items or tabs: the document handler
// makes pages, sets their events and tells them where to go.
class TFormBrowser : public QWidget, public IOxBrowserPageForm {
    Q_OBJECT

public:
    explicit TFormBrowser(QWidget* parent = nullptr);
    ~TFormBrowser() override;

    // A URL or a file path; a picture file is shown in the picture viewer.
    void NavigateTo(const QString& urlOrPath);
    // A page archive: a temporary copy given to the page, which it takes
    // back into the item when changed and deletes when the page closes.
    void ShowArchive(const QString& path, bool temporary = true);
    // The relationship whose item the page shows; the null RQId for none.
    void SetRelship(const TOxRQId& relshipId);
    // Shows the first file item with that address (the default repository
    // first) as the page's item; false when none is found.
    bool SetItemByUrl(const QString& url);
    TOxRQId Relship() const { return FRelshipId; }
    TOxRQId ItemId() const { return FItemId; }
    QString SettingsItemId() const { return FSettingsItemId; }
    TOxBrowserView* BrowserView() const { return FView; }
    TOxBrowserHost* Host() const;

    QString Location() const { return FLocation; }
    QString PageTitle() const { return FPageTitle; }
    QString MetaAuthor() const { return FMetaAuthor; }
    QString MetaDescription() const { return FMetaDescription; }
    int PictureWidth() const { return FPictureWidth; }
    int PictureHeight() const { return FPictureHeight; }
    int PictureZoom() const { return FPictureZoom; }

    // The back (or forward) entries' titles, at most 8.
    QStringList GetHistoryList(bool back);
    const QList<TOxHistoryEntry>& History() const { return FHistory; }
    // Marks the words in the page; done runs when they are marked.
    void ShowWordHighlights(
        const QStringList& words, bool showLegend, const QString& legendText, const std::function<void()>& done = {});
    // The search terms to mark once the next page has fully loaded.
    void SetSearchTerms(const QStringList& terms) { FSearchTerms = terms; }

    // Text size 0..4 as the engine's default font sizes; zoom in percent.
    int TextZoom() const { return FTextZoom; }
    void SetTextZoom(int level);
    int OpticalZoom() const;
    void SetOpticalZoom(int percent);

    // Printing. Page setup keeps its layout for the page's later prints
    // (portrait, margins 19.05 mm left and right, 15 mm top and bottom, until
    // changed); the engine prints no header or footer of its own.
    QPageLayout PageLayout() const;
    void SetPageLayout(const QPageLayout& layout);
    void PageSetup();
    void Print();
    void PrintPreview();
    // Prints the page to the printer as set; done runs when the engine is
    // through (false when it failed).
    void PrintTo(QPrinter* printer, const std::function<void(bool ok)>& done);
    bool IsPrinting() const;

    // The page's properties, its source as text, and saving what the
    // context menu was asked over: the page, its picture, its link's target.
    void ShowProperties();
    void ViewSource();
    void SaveAs();
    void SavePictureAs();
    void SaveTargetAs();
    // Asks for the file to save to; empty when cancelled. Unset: a file dialog.
    std::function<QString(const QString& caption, const QString& suggested)> OnAskSaveFileName;
    // A save ended: the file written, or why not.
    std::function<void(TFormBrowser* page, const QString& path, bool ok)> OnSaved;

    // The picture viewer's zoom (percent of the picture's size): its slider
    // and the Best Fit and 100% buttons.
    QSlider* ZoomSlider() const { return FZoomSlider; }
    void ShowPictureAt(int zoom);
    void BestFit();

    // Backspace outside an edit field goes back (Shift: forward) unless the
    // document handler's "BackspaceNavigationEnabled" says "False".
    void BackspacePressed(bool shift);

    // The page's actions by name (actBack, actCopy, actOpticalZoom, ...).
    QAction* Action(const QString& name) const;
    void UpdateActions();

    // What lies under the point of the view (a context menu's): the link,
    // its text, a picture, and the highlighter's state there; done runs when known.
    struct TContextState {
        bool IsLinkContext = false;
        QString ContextLinkUrl;
        QString ContextLinkText;
        QString ContextLinkTarget;
        bool IsImageContext = false;
        QString ContextImageUrl;
        bool HasTextSelection = false;
        bool HasContextHighlight = false;
        bool HasContextAnnotation = false;
        bool IsEmphasizing = false;
        bool CanEmphasize = false;
    };
    void QueryContext(const QPoint& point, const std::function<void(const TContextState& state)>& done);
    const TContextState& ContextState() const { return FContext; }

    // The page's text selection as an HTML fragment and the page's address,
    // waited for up to the limit; false when nothing is selected.
    bool SelectionHtml(QString& html, QString& url, int patienceMs = 15000);

    // Empties the page; the item gets back a changed temporary file.
    void ClosePage();

    // The page's own address: a stored page's item address (its URL, else
    // its "cv://" reference) whatever file shows it, else the shown URL.
    QString PageUrl() const override;
    // The URL the engine shows (a stored page's file).
    QString ShownUrl() const;
    // The item's own address when the location is the file its stored
    // content is shown from; empty for any other page.
    QString ItemAddress(const QUrl& location) const;
    int ZoomPercent() const override;
    bool PopupBlocked() const override { return FPopupBlocked; }

    // The time the re-index rule compares with (UTC); unset: now.
    std::function<TOxDateTime()> Clock;
    // Injected for tests and the handler: master pop-up blocking, the
    // document handler's presence, the program's exit.
    std::function<TOxPopupContext()> PopupContext;
    std::function<void(TFormBrowser* page, const QString& location)> OnLocationChange;
    std::function<void(TFormBrowser* page, const QString& url)> OnBeforeNavigate;
    std::function<void(TFormBrowser* page, const QString& location)> OnNavigateComplete;
    std::function<void(TFormBrowser* page)> OnDocumentFullyLoaded;
    std::function<void(TFormBrowser* page, const QString& title)> OnTitleChange;
    std::function<void(TFormBrowser* page)> OnPopupBlocked;
    std::function<void(TFormBrowser* page, const TOxRQId& relshipId)> OnRelshipActivated;
    std::function<void(TFormBrowser* page)> OnPageClosed;
    std::function<void(TFormBrowser* page)> OnOpticalZoomChange;
    // A link to open as a new page (Ctrl: kept in the background, Shift:
    // shown at once). Unset: a tab of the main window's page area.
    std::function<void(TFormBrowser* page, const QUrl& url, bool background)> OnNewPage;
    // An allowed window a page's script opened; featuresSet when it asked
    // for the window's size or bars (geometry as asked, may be empty).
    // Unset: a floating browser, which shows itself only with features set
    // and otherwise hands the address to a tab of the main window.
    std::function<void(TFormBrowser* page, const QUrl& url, bool featuresSet, const QRect& geometry)> OnNewWindow;
    // The page asks for its context menu (the program's own), with the
    // context state known; without it the engine's menu shows.
    std::function<void(TFormBrowser* page, const QPoint& point)> OnContextPopup;
    // The engine's own context menu at the point of the view.
    void ShowEngineContextMenu(const QPoint& point);

Q_SIGNALS:
    void FullyLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BeforeNavigate(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame, bool& cancel);
    void NavigateComplete(const QUrl& url);
    void FullyLoadedHandler(bool ok);
    // A link item keeps no copy of its page: when its address cannot be
    // loaded the form says so instead of showing a blank page. False when the
    // failed load was not such an item's.
    bool ShowNoStoredCopy(const QUrl& failed);
    // Any other page that could not be reached says why.
    void ShowUnreachable(const QUrl& failed, const QWebEngineLoadingInfo& info);
    void TitleChanged(const QString& text);
    void NewWindow(QWebEngineNewWindowRequest& request);
    void Authenticate(const QUrl& url, QAuthenticator* authenticator);
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void ShowPicture(const QString& path);
    void UpdateItemFacts();
    void QueueReindex(const std::shared_ptr<IOxCvFileItem>& file);
    void TakeBackContent();
    void BuildActions();
    void BuildPictureTools();
    void WatchKeys();
    void FetchToFile(const QUrl& url, const QString& suggested, const QString& caption);
    QString AskSaveFileName(const QString& caption, const QString& suggested);
    std::shared_ptr<IOxCvFileItem> FileItem(const TOxRQId& itemId) const;
    TOxPopupContext CurrentPopupContext() const;

    TOxBrowserView* FView;
    TOxRQId FRelshipId;
    TOxRQId FItemId;
    QString FSettingsItemId;
    QString FLocation;
    // The address of the link item whose missing page the form explains.
    QString FNoCopyAddress;
    // The page shows that the last address could not be reached.
    bool FUnreachableMessage = false;
    QString FPageTitle;
    QString FMetaAuthor;
    QString FMetaDescription;
    QString FArchivePath;
    bool FArchiveTemporary = false;
    qint64 FArchiveShownAt = 0;
    bool FFirstNavigationDone = false;
    bool FPopupBlocked = false;
    bool FClearing = false;
    // The last login was answered with credentials; a load failing right
    // after it is tried again.
    bool FCredentialsSupplied = false;
    QUrl FRetryUrl;
    QTimer* FRetryTimer = nullptr;
    int FTextZoom = 2;
    QString FFindWords;
    int FPictureWidth = 0;
    int FPictureHeight = 0;
    int FPictureZoom = 100;
    int FBestFitZoom = 100;
    QWidget* FPictureTools = nullptr;
    QSlider* FZoomSlider = nullptr;
    bool FSettingSlider = false;
    class TOxHostPageCommands* FPageCommands = nullptr;
    QList<TOxHistoryEntry> FHistory;
    QStringList FSearchTerms;
    QList<QAction*> FActions;
    TContextState FContext;
};
