/*
 * Shows web pages, stored archives and picture files in a web engine view and ties the page on
 * show to an item of the program. SetRelship names the item, then a navigation follows:
 * BeforeNavigate keeps, drops or looks up the item and records the location, after which
 * NavigateComplete, TitleChanged and FullyLoadedHandler pass address, title and page facts on.
 * LoadingChanged takes the failures, trying again after a login or putting up a message page.
 * These steps share FItemId, FLocation and FClearing, which silences the handlers while a page is
 * being closed. The engine answers later, so callbacks that use the form hold a QPointer to it.
 */
#include "OxFormBrowser.h"

#include "IEHighlighter.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDataModule.h"
#include "OxFormFloatingBrowser.h"
#include "OxHTMLUtils.h"
#include "OxHighlightBrowser.h"
#include "OxHostPageCommands.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxPageAgent.h"
#include "OxPageFetch.h"
#include "OxUAppServices.h"
#include "OxUClipFormats.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUDocHighlights.h"
#include "OxUExceptions.h"
#include "OxUGetOpts.h"
#include "OxUHtmlEditRules.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxWordsHighlightBrowser.h"
#include "OxUWholeFile.h"

#include <QAction>
#include <QAuthenticator>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPageSetupDialog>
#include <QRegularExpression>
#include <QSet>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Earlier builds kept a stored page's highlights under the temporary file
// each opening showed it from (".../corvelle/pageXXXXXX.mht"), a name no later
// opening uses. The first time the item is shown under its own address, the
// one such record with the page's title goes over to that address with its
// highlights; where several records share the title, which is whose cannot be
// told and they stay listed under their old names.
void OxCarryOverTemporaryHighlights(const QString& address, const QString& title)
{
    // Shared by all forms, so an address is looked into once per run of the program. A call
    // without a usable title returns before the address is noted, which leaves a later call with
    // the real title its chance.
    static QSet<QString> checked;
    if (title.trimmed().isEmpty() || title == address || checked.contains(address))
        return;
    checked.insert(address);
    try {
        TOxIEHighlightStorageRepository& storage = DocHighlights().HighlightStorage();
        // An address that already has a record keeps it as it is: nothing is merged into
        // highlights made under the item's own address.
        if (storage.DocumentExists(address))
            return;
        QList<TOxHighlightedDocSmryRec> found;
        storage.FetchDocumentsByUrlPrefix(QStringLiteral("file://"), found, {});
        // The part after "page" may hold no slash, so ".../corvelle/pageAb12Cd.mht" matches while
        // a file inside a folder, ".../corvelle/page1/x.htm", does not.
        static const QRegularExpression temporary(QStringLiteral("/corvelle/page[^/]*$"));
        const TOxHighlightedDocSmryRec* match = nullptr;
        for (const TOxHighlightedDocSmryRec& record : std::as_const(found)) {
            if (record.PageTitle != title || !temporary.match(record.URL).hasMatch())
                continue;
            if (match)
                return;
            // The pointer goes into found, so the list must not change before DocId is read below.
            match = &record;
        }
        if (match)
            storage.UpdateDocumentUrl(match->DocId, address);
    } catch (const std::exception& error) {
        // A failure costs no more than the carry-over: the caller goes on to answer the item's
        // address all the same.
        qWarning("Highlights of an earlier copy of the page stay under their old name: %s", error.what());
    }
}

constexpr int PictureToolsHeight = 53;

// The engine's default font size for each text size, smallest to largest.
constexpr int TextZoomFontSizes[5] = { 12, 14, 16, 20, 24 };

// Goes by the last suffix alone, in either case: "Photo.JPG" counts as a picture, and the content
// is not looked at.
bool IsPictureFile(const QString& path)
{
    static const QStringList pictures { QStringLiteral("gif"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("bmp"), QStringLiteral("png") };
    return pictures.contains(QFileInfo(path).suffix().toLower());
}

// File times are handed on in UTC. A time the file system does not keep, as a birth time may be,
// is invalid in Qt and becomes an empty TOxDateTime.
TOxDateTime FileTime(const QDateTime& time)
{
    return time.isValid() ? TOxDateTime::FromDateTime(time.toUTC()) : TOxDateTime();
}

// Name becomes the action's object name, by which Action() finds it and UpdateActions chooses its
// rule. The "&" in Caption marks the access key.
struct TActionRow {
    const char* Name;
    const char* Caption;
};

// A name wired in BuildActions must stand here, as the looked-up action goes to connect without a
// test. FActions keeps this order.
const TActionRow ActionRows[] = {
    { "actSaveAs", "Save &As..." },
    { "actPageSetup", "Page Set&up" },
    { "actPrint", "&Print" },
    { "actPrintPreview", " Print Pre&view" },
    { "actSelectAll", "Select &All" },
    { "actCut", "Cu&t" },
    { "actCopy", "&Copy" },
    { "actPaste", "&Paste" },
    { "actDelete", "&Delete" },
    { "actProperties", "Propert&ies..." },
    { "actFindOnPage", "&Find On Page..." },
    { "actBack", "&Back" },
    { "actForward", "&Forward" },
    { "actRefresh", "&Refresh" },
    { "actRefreshCompletely", "Refresh Completely" },
    { "actStop", "&Stop" },
    { "actGoHome", "Go &Home" },
    { "actViewSource", "View Source" },
    { "actSavePictureAs", "Save P&icture As..." },
    { "actSaveTargetAs", "Save &Target As..." },
    { "actTextZoom", "Text Size" },
    { "actOpticalZoom", "Zoom" },
    { "actEncoding", "Encoding" },
};

} // namespace

// The order of the steps matters. FView comes first, as Host() goes through it; the picture tools
// must exist before the layout takes them. FPageCommands and the text size must be set before
// BuildActions, which ends in UpdateActions and reads both.
TFormBrowser::TFormBrowser(QWidget* parent)
    : QWidget(parent)
    , FView(new TOxBrowserView(this))
{
    setObjectName(QStringLiteral("FormBrowser"));
    // In front of a page area, the window shows the page tools with the address box.
    TOxMainActions::SetFormKind(this, fkBrowser);
    FView->setObjectName(QStringLiteral("WebBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildPictureTools();
    layout->addWidget(FPictureTools);
    layout->addWidget(FView);
    FPageCommands = new TOxHostPageCommands(Host(), this);
    // Web servers see the program by this name.
    OxBrowserProfile()->setHttpUserAgent(QStringLiteral("Corvelle 2"));
    TOxBrowserHost* host = Host();
    host->OnBeforeNavigate2 = [this](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType type,
                                  bool isMainFrame, bool& cancel) { BeforeNavigate(url, type, isMainFrame, cancel); };
    QWebEnginePage* page = host->Page();
    connect(page, &QWebEnginePage::urlChanged, this, &TFormBrowser::NavigateComplete);
    connect(FView, &TOxBrowserView::LoadFinished, this, &TFormBrowser::FullyLoadedHandler);
    connect(FView, &TOxBrowserView::TitleChanged, this, &TFormBrowser::TitleChanged);
    // A script's window reaches the pop-up rules, which decide.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    connect(page, &QWebEnginePage::newWindowRequested, this, &TFormBrowser::NewWindow);
    connect(page, &QWebEnginePage::authenticationRequired, this, &TFormBrowser::Authenticate);
    connect(page, &QWebEnginePage::loadingChanged, this, &TFormBrowser::LoadingChanged);
    // Starting a running QTimer begins its interval anew, so two failures within 200 ms lead to
    // one retry, for the address that failed last.
    FRetryTimer = new QTimer(this);
    FRetryTimer->setSingleShot(true);
    FRetryTimer->setInterval(200);
    connect(FRetryTimer, &QTimer::timeout, this, [this] {
        if (FClearing || FRetryUrl.isEmpty())
            return;
        // The same page again: the item it shows stays.
        FFirstNavigationDone = false;
        Host()->Navigate(FRetryUrl);
    });
    connect(host->View(), &QWebEngineView::printRequested, this, &TFormBrowser::Print);
    // The engine's widget that takes the keys comes with the first page.
    connect(host->View(), &QWebEngineView::loadStarted, this, &TFormBrowser::WatchKeys);
    connect(host->View(), &QWebEngineView::loadFinished, this, &TFormBrowser::WatchKeys);
    // With this policy Qt sends customContextMenuRequested instead of opening the engine's menu,
    // which leaves the choice of menu to the handler below.
    host->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(host->View(), &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (FClearing)
            return;
        if (!OnContextPopup) {
            ShowEngineContextMenu(point);
            return;
        }
        // The menu has to wait for QueryContext, which fills FContext for the save commands first.
        // The handler gets the point in the view's coordinates; QueryContext converts a copy for
        // the page.
        QueryContext(point, [this, point](const TContextState&) { OnContextPopup(this, point); });
    });
    // The middle of the five sizes, 16 in TextZoomFontSizes.
    SetTextZoom(2);
    BuildActions();
    // The highlighter asks here under which address a page's highlights are kept; the answer is
    // empty for a page that is no item's stored copy. The carry-over runs before the address is
    // answered, so that older highlights are already found under it.
    if (TOxHighlightBrowser* highlights = FView->Highlighter())
        highlights->PageAddress = [this](const QUrl& location) {
            const QString own = ItemAddress(location);
            if (!own.isEmpty())
                OxCarryOverTemporaryHighlights(own, Host()->Page()->title());
            return own;
        };
}

// Answers an address just for a local file shown while an item with stored content is set, and an
// empty string in the other cases, which callers take as a sign to use the location itself. A URL
// of blanks counts as none, so such an item goes by its reference.
QString TFormBrowser::ItemAddress(const QUrl& location) const
{
    // An item's stored page is shown from a temporary file; its highlights
    // belong to the item's own address (its URL, else its reference).
    if (FItemId == NullRQId || !location.isLocalFile())
        return QString();
    const auto item = FileItem(FItemId);
    if (!item || !item->GetIsContentStored())
        return QString();
    const QString url = item->GetUrl().trimmed();
    return url.isEmpty() ? OxItemReferenceUrl(FItemId) : url;
}

// FClearing is raised first, so that engine signals arriving while the content is stored are
// ignored. FItemId must still be set here, as TakeBackContent writes into that item.
TFormBrowser::~TFormBrowser()
{
    FClearing = true;
    TakeBackContent();
}

TOxBrowserHost* TFormBrowser::Host() const
{
    return FView->Host();
}

// Null stands for an empty id, an item that is no file item and a lookup that raised alike, so
// callers need one test and no handler of their own.
std::shared_ptr<IOxCvFileItem> TFormBrowser::FileItem(const TOxRQId& itemId) const
{
    if (itemId == NullRQId)
        return nullptr;
    try {
        return std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(itemId));
    } catch (const Exception&) {
        return nullptr;
    }
}

// Call this before navigating. It lowers FFirstNavigationDone, by which BeforeNavigate knows the
// coming page as the item's own; without that the navigation would count as a followed link and
// drop the item. An empty id clears both ids and leaves the flag alone. When the relationship
// cannot be read, FItemId stays empty.
void TFormBrowser::SetRelship(const TOxRQId& relshipId)
{
    FRelshipId = relshipId;
    FItemId = TOxRQId();
    if (relshipId == NullRQId)
        return;
    try {
        if (auto relationship = FindRelship(relshipId))
            FItemId = relationship->GetToItemRQId();
    } catch (const Exception&) {
    }
    // The program opens the item: the next navigation is its own.
    FFirstNavigationDone = false;
    // Opened from a search's results, the page marks the search's terms once
    // it has loaded, in a tab as in a floating window.
    if (TDM1* dm = DM1(); dm && dm->OpeningFromSearchResults)
        FSearchTerms = dm->SearchTerms();
}

// Makes the first item found for the address the current one, together with a relationship that
// holds it. Both ids are written at the end, once both are known, so a failed lookup leaves the
// earlier pair in place.
bool TFormBrowser::SetItemByUrl(const QString& url)
{
    TOxDocCmdH* handler = TOxDocCmdH::Instance();
    if (!handler || url.isEmpty())
        return false;
    try {
        TOxRQIdList found;
        if (!handler->FindItemsByUrl(url, found) || found.GetCount() == 0)
            return false;
        const std::shared_ptr<IOxCvItem> item = FindItem(*found.GetItem(0));
        const auto holder = item ? GetItemHoldingRelship(item, false) : nullptr;
        if (!holder)
            return false;
        FRelshipId = holder->GetRQId();
        FItemId = item->GetRQId();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The test for a URL comes first: "photo.png" on the disk gets the picture tools, while a web
// address ending in ".png" goes to the engine like a page. A picture file that does not exist goes
// to the engine too.
void TFormBrowser::NavigateTo(const QString& urlOrPath)
{
    try {
        if (!IsUrlLike(urlOrPath) && QFileInfo::exists(urlOrPath) && IsPictureFile(urlOrPath)) {
            ShowPicture(urlOrPath);
            return;
        }
        FView->NavigateTo(urlOrPath);
    } catch (const Exception& failure) {
        OxMessageDlg(
            QStringLiteral("Error opening ") + urlOrPath + QStringLiteral("\r\n") + failure.Message(), mtError, mbOK);
    }
}

// With temporary set, the file belongs to the form, which deletes it in TakeBackContent. Such a
// file is mended in place; a lasting "page.mht" is left alone and a copy "page.mht.crlf.mht" is
// written beside it, which then counts as temporary. A file that cannot be opened is passed to the
// view as it is.
void TFormBrowser::ShowArchive(const QString& path, bool temporary)
{
    QString shown = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        const QByteArray fixed = OxArchiveWithCrLf(bytes);
        if (fixed != bytes) {
            // The engine reads archives only with CR LF lines: it gets a copy
            // so, and the item keeps what it holds.
            if (!temporary) {
                shown = path + QStringLiteral(".crlf.mht");
                temporary = true;
            }
            OxTryWriteWholeFile(shown, fixed);
        }
    }
    // Set before the view navigates, because BeforeNavigate compares the coming address with
    // FArchivePath to see that the item's own archive is being shown again.
    FArchivePath = shown;
    FArchiveTemporary = temporary;
    // Read after the line ends were mended: with an earlier time the form's own write would look
    // like a change by another program and be stored into the item.
    FArchiveShownAt = QFileInfo(shown).lastModified().toMSecsSinceEpoch();
    FView->ShowArchive(shown);
}

// Settles location, item and settings before the page loads. FFirstNavigationDone tells the cases
// apart: while it is false the item set by SetRelship stays, and once it is true a move to another
// page drops the item. A page left without an item is then looked up by its address. The owner
// hears of the result last.
void TFormBrowser::BeforeNavigate(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame, bool& cancel)
{
    const QString text = url.toString();
    if (FClearing) {
        // While the form closes its page, about:blank alone may load. This stands before the frame
        // test, so frames are held back as well.
        cancel = text != QLatin1String("about:blank");
        return;
    }
    // A frame's address must not replace the location and item of the page around it.
    if (!isMainFrame)
        return;
    // The message of a page that could not be reached stands at no location.
    if (FUnreachableMessage && url.scheme() == QLatin1String("data")) {
        FLocation.clear();
        return;
    }
    FUnreachableMessage = false;
    // The message that the item keeps no copy is shown under the item's address.
    const bool noCopyMessage
        = !FNoCopyAddress.isEmpty() && (url.scheme() == QLatin1String("data") || SameUrl(text, FNoCopyAddress));
    // The message is known by a data address or by the item's own address. Opening that address
    // again therefore counts as the message too, and the page stays on the item.
    if (!noCopyMessage)
        FNoCopyAddress.clear();
    // A local file is kept as a plain path and other pages as URL text. ShowPictureAt and
    // UpdateItemFacts tell the two apart with IsUrlLike, and LoadingChanged compares in the same
    // form.
    FLocation = noCopyMessage ? FNoCopyAddress : url.isLocalFile() ? url.toLocalFile() : text;
    FPageTitle = noCopyMessage ? FNoCopyAddress : text;
    // A reload, the item's own archive again or the message standing in for
    // its page stays on the item.
    const bool samePage = type == QWebEnginePage::NavigationTypeReload || noCopyMessage
        || (!FArchivePath.isEmpty() && url.isLocalFile() && url.toLocalFile() == FArchivePath);
    if (FFirstNavigationDone) {
        if (!samePage) {
            const auto item = FileItem(FItemId);
            // Worked out while FItemId still names the item being left; with the ids cleared
            // first, its popup flags would be lost.
            FSettingsItemId
                = OxNextSettingsItem(!!item, item ? item->GetPopupFlags() : 0, item ? RQIdToStr(FItemId) : QString());
            // Following a link leaves the item; its settings reach one link away.
            FRelshipId = FItemId = TOxRQId();
        }
    } else {
        FFirstNavigationDone = true;
        // An item opened by the program brings its own settings, so those inherited from an
        // earlier page end here.
        if (FItemId != NullRQId)
            FSettingsItemId.clear();
    }
    // A page reached by a link may be an item itself. It then becomes the current item, and its
    // own settings replace the inherited ones.
    if (FItemId == NullRQId && text != QLatin1String("about:blank") && SetItemByUrl(FLocation))
        FSettingsItemId.clear();
    // Asked after the item is settled: for a stored page the owner sees the item's address rather
    // than the name of the temporary file.
    if (OnLocationChange) {
        const QString own = ItemAddress(url);
        OnLocationChange(this, own.isEmpty() ? FLocation : own);
    }
    if (OnBeforeNavigate)
        OnBeforeNavigate(this, text);
}

// Takes over the address the page arrived at, which after a redirect differs from the one
// BeforeNavigate recorded. The mark of a blocked popup belongs to one page and is cleared with the
// new address. For about:blank, FLocation stays as it was.
void TFormBrowser::NavigateComplete(const QUrl& url)
{
    if (FClearing)
        return;
    FPopupBlocked = false;
    if (FUnreachableMessage && url.scheme() == QLatin1String("data")) {
        FLocation.clear();
        return;
    }
    if (!FNoCopyAddress.isEmpty() && (url.scheme() == QLatin1String("data") || SameUrl(url.toString(), FNoCopyAddress)))
        FLocation = FNoCopyAddress;
    else if (url.toString() != QLatin1String("about:blank"))
        FLocation = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (OnNavigateComplete)
        OnNavigateComplete(this, FLocation);
}

// Gathers what could serve as a title (the relationship's caption, the reported text, the
// document's title and address, the location) and lets OxPageTitle choose. A caption that cannot
// be read stays empty. The title about:blank does not reach the window, but OnTitleChange is still
// told of it.
void TFormBrowser::TitleChanged(const QString& text)
{
    if (FClearing)
        return;
    TOxTitleContext context;
    try {
        if (auto relationship = (FRelshipId == NullRQId) ? nullptr : FindRelship(FRelshipId))
            context.RelshipCaption = relationship->GetCaption();
    } catch (const Exception&) {
    }
    context.EventText = text;
    context.DocumentTitle = Host()->Page()->title();
    context.DocumentUrl = Host()->Page()->url().toString();
    context.Location = FLocation;
    FPageTitle = OxPageTitle(context);
    if (FPageTitle != QLatin1String("about:blank"))
        setWindowTitle(FPageTitle);
    if (OnTitleChange)
        OnTitleChange(this, FPageTitle);
}

// PopupContext, where set, stands in for the program-wide part. The item's part is filled in
// afterwards from the current item and so overrides what PopupContext answered; without an item
// the flags are 0.
TOxPopupContext TFormBrowser::CurrentPopupContext() const
{
    TOxPopupContext context;
    if (PopupContext)
        context = PopupContext();
    else if (const TOxDocCmdH* handler = TOxDocCmdH::Instance()) {
        context.MasterPopupsBlocked = handler->MasterPopupsBlocked();
        context.Exiting = AppServices() && AppServices()->IsExiting();
    } else
        context.HasDocCmdH = false;
    const auto item = FileItem(FItemId);
    context.HasItem = !!item;
    context.ItemPopupFlags = item ? item->GetPopupFlags() : 0;
    return context;
}

// The request itself is not given to a page: its address is opened afresh by a callback or by the
// program's own tab or floating window. A refused request ends here, leaving FPopupBlocked set
// until the next address.
void TFormBrowser::NewWindow(QWebEngineNewWindowRequest& request)
{
    if (FClearing)
        return;
    try {
        // A request the user started (a click, Ctrl- or Shift-click) always opens.
        if (!OxNewWindowAllowed(request.isUserInitiated(), CurrentPopupContext())) {
            FPopupBlocked = true;
            if (OnPopupBlocked)
                OnPopupBlocked(this);
            return;
        }
        const QUrl url = request.requestedUrl();
        switch (request.destination()) {
        case QWebEngineNewWindowRequest::InNewBackgroundTab:
        case QWebEngineNewWindowRequest::InNewWindow: {
            // Ctrl- and Shift-clicks on links.
            const bool background = request.destination() == QWebEngineNewWindowRequest::InNewBackgroundTab;
            if (OnNewPage)
                OnNewPage(this, url, background);
            else if (TOxDocCmdH* handler = TOxDocCmdH::Instance()) {
                // The nearest tab widget above the form decides: inside "pgCtlAux" the new page
                // goes to area 1, and inside another one, or with none at all, to area 0.
                int area = 0;
                for (QWidget* at = parentWidget(); at; at = at->parentWidget())
                    if (qobject_cast<QTabWidget*>(at)) {
                        area = at->objectName() == QLatin1String("pgCtlAux") ? 1 : 0;
                        break;
                    }
                handler->NewBrowserPage(url.toString(), {}, area, !background);
            }
            break;
        }
        default: {
            // A window the page opened: a popup window is one whose size or
            // bars the script asked for.
            const bool featuresSet = request.destination() == QWebEngineNewWindowRequest::InNewDialog;
            if (OnNewWindow)
                OnNewWindow(this, url, featuresSet, request.requestedGeometry());
            else if (TFormFloatingBrowser* window = NewFloatingBrowserDispatch())
                window->NewWindowRequested(url, featuresSet, request.requestedGeometry());
            break;
        }
        }
    } catch (const Exception& failure) {
        OxMessageDlg(QStringLiteral("TFormBrowser.BrowserNewWindow2: ") + failure.Message(), mtError, mbOK);
    }
}

void TFormBrowser::Authenticate(const QUrl& url, QAuthenticator* authenticator)
{
    try {
        // Lowered before the prompt, so that a cancelled login or an exception does not make
        // LoadingChanged try the page again.
        FCredentialsSupplied = false;
        const auto item = FileItem(FItemId);
        // The item's own credentials go only to its own scheme, host and port.
        const bool own = item
            && OxCredentialsMayGo(item->GetUrl().isEmpty() ? item->GetSourceUrl() : item->GetUrl(), url.toString());
        QString userName;
        QString password;
        if (own) {
            userName = item->GetAuthUserName();
            password = item->GetAuthPassword();
        }
        bool remember = false;
        // On Cancel the authenticator becomes a null one, which is how Qt is told to give up the
        // login.
        if (!PromptServerCredentials(url.toString(), userName, password, false, remember, this)) {
            *authenticator = QAuthenticator();
            return;
        }
        authenticator->setUser(userName);
        authenticator->setPassword(password);
        FCredentialsSupplied = true;
        // Values typed for another server are not stored in the item; own is false for them. The
        // item is written only when the name or password really changed.
        if (own && (userName != item->GetAuthUserName() || password != item->GetAuthPassword())) {
            item->SetAuthUserName(userName);
            item->SetAuthPassword(password);
            CommitMainUpdates();
        }
    } catch (const Exception& failure) {
        OxMessageDlg(QStringLiteral("TFormBrowser.BrowserAuthenticate: ") + failure.Message(), mtError, mbOK);
    }
}

void TFormBrowser::LoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (FClearing || info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    // The flag is read and then lowered at once, so one login gives one retry at most. If the
    // retried load fails without another login, it goes on to the messages below.
    const bool retry = FCredentialsSupplied && info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
    FCredentialsSupplied = false;
    // A load that fails right after a login is tried once more: the
    // credentials are known by then.
    if (retry) {
        FRetryUrl = info.url();
        FRetryTimer->start();
        return;
    }
    // The error page stands at no location; a load that a newer navigation
    // replaced leaves that one's location alone.
    const QUrl failed = info.url();
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // The failed address is put in the form FLocation has, a path for local files, as the two
    // would otherwise not match.
    if (FLocation == (failed.isLocalFile() ? failed.toLocalFile() : failed.toString()))
        FLocation.clear();
    // A server's own error answer is its page; only an unreachable one is ours to explain.
    if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain && !ShowNoStoredCopy(failed))
        ShowUnreachable(failed, info);
}

void TFormBrowser::ShowUnreachable(const QUrl& failed, const QWebEngineLoadingInfo& info)
{
    // A load given up for a newer one (the engine's "aborted") is no failure.
    constexpr int Aborted = -3;
    // A message page is itself a data address: were its failure explained, one message would lead
    // to the next.
    if (!Host() || info.errorCode() == Aborted || failed.isEmpty() || failed.scheme() == QLatin1String("data")
        || failed.toString() == QLatin1String("about:blank"))
        return;
    const QString address = failed.toString();
    // Both values are escaped, so that signs such as "<" in an address stay text. They go in with
    // a single arg call because addresses hold percent codes: with chained calls the "%2" in an
    // address like "a%2Fb" would be taken for the second place marker and replaced by the error
    // text.
    const QString html
        = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                         "<body style=\"font-family: sans-serif; margin: 2em\"><h3>This page cannot be shown</h3>"
                         "<p>The page could not be loaded from <a href=\"%1\">%1</a> (%2).</p>"
                         "<p>Check the address and the network connection, then open the page again.</p></body></html>")
              .arg(address.toHtmlEscaped(), info.errorString().toHtmlEscaped());
    // Must be set before setHtml, whose data address BeforeNavigate recognises by this flag.
    FUnreachableMessage = true;
    Host()->Page()->setHtml(html);
}

// Runs after each finished load, failed ones included, as the success flag is not read. What was
// known of the last page's author and description is dropped first; UpdateItemFacts fills it again
// when the engine has answered.
void TFormBrowser::FullyLoadedHandler(bool)
{
    if (FClearing)
        return;
    try {
        FMetaAuthor.clear();
        FMetaDescription.clear();
        // An empty page on the way to the real one must not use up the search terms. They are
        // cleared once shown, so that pages reached from here are not marked.
        if (!FSearchTerms.isEmpty() && Host()->Page()->url().toString() != QLatin1String("about:blank")) {
            ShowWordHighlights(FSearchTerms, true, QStringLiteral("These search terms have been highlighted:"));
            FSearchTerms.clear();
        }
        const auto item = FileItem(FItemId);
        // The settings of the item left behind count only for a page that is no item itself.
        const auto settings = item ? nullptr : FileItem(StrToRQId(FSettingsItemId));
        if (OxHideFlash(!!item, item ? item->GetPopupFlags() : 0, !!settings, settings ? settings->GetPopupFlags() : 0))
            Host()->Agent().Collect(QStringLiteral("hideFlash"), {}, [](const QJsonValue&, const QString&) {});
        if (item && FLocation != QLatin1String("about:blank")) {
            UpdateItemFacts();
            QueueReindex(item);
        }
        // The main handler measures how long an item is viewed.
        if (TOxMainCmdH* main = TOxMainCmdH::Instance())
            main->SetViewedDocItem(item ? FItemId : TOxRQId());
        if (OnRelshipActivated)
            OnRelshipActivated(this, item ? FRelshipId : TOxRQId());
        if (OnDocumentFullyLoaded)
            OnDocumentFullyLoaded(this);
    } catch (const Exception& failure) {
        OxMessageDlg(QStringLiteral("TFormBrowser.BrowserDocumentFullyLoaded: ") + failure.Message(), mtError, mbOK);
    }
    // Sent outside the try block, so listeners hear that the page is loaded even when one of the
    // steps above raised.
    Q_EMIT FullyLoaded();
}

// Explains a failed load with the item's own message when the item holds just an address and that
// very address failed. On false the caller shows the general message, as for a failed link to some
// other page. A caption that is empty or cannot be read gives way to the address.
bool TFormBrowser::ShowNoStoredCopy(const QUrl& failed)
{
    const auto item = FileItem(FItemId);
    if (!item || item->GetIsContentStored() || !Host())
        return false;
    const QString address = item->GetUrl().trimmed();
    if (address.isEmpty() || !SameUrl(address, failed.toString()))
        return false;
    QString caption;
    try {
        GetItemCaption(std::dynamic_pointer_cast<IOxCvItem>(item), caption);
    } catch (const Exception&) {
    }
    if (caption.isEmpty())
        caption = address;
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
        "<body style=\"font-family: sans-serif; margin: 2em\"><h3>This page cannot be shown</h3>"
        "<p>\"%1\" keeps only the page's address, not a copy of the page, and the page could not be loaded from "
        "<a href=\"%2\">%2</a>.</p><p>Check the network connection and open the page again, or store a copy of the "
        "page while it can be reached.</p></body></html>")
                             .arg(caption.toHtmlEscaped(), address.toHtmlEscaped());
    // The message stands in for the item's page: the page keeps its item and address.
    FNoCopyAddress = address;
    // FNoCopyAddress has to be set by now, as BeforeNavigate and NavigateComplete check it during
    // this load. The base address makes the page report the item's address instead of a data
    // address.
    Host()->Page()->setHtml(html, QUrl(address));
    return true;
}

// Asks the page for its HTML and finishes when the answer comes. The form keeps author and
// description from it, and the item gets what it lacks or what the shown file tells better.
void TFormBrowser::UpdateItemFacts()
{
    QPointer<TFormBrowser> self(this);
    const TOxRQId itemId = FItemId;
    Host()->Agent().Route(
        QStringLiteral("outerHtml"), {}, {}, [self, itemId](const QJsonValue& value, const QString& error) {
            // By the time of the answer the form may be gone or show another item, which must not
            // receive this page's facts.
            if (!self || !error.isEmpty() || self->FItemId != itemId)
                return;
            const auto item = self->FileItem(itemId);
            if (!item)
                return;
            QString author;
            QString description;
            QStringList keywords;
            GetHtmlMetaInfo(value.toObject().value(QStringLiteral("html")).toString(), author, description, keywords);
            self->FMetaAuthor = author;
            self->FMetaDescription = description;
            try {
                bool changed = false;
                // Without this access the item is left untouched, though the form still knows the
                // page's author and description. An author the item already has is not replaced.
                if (CheckItemAccess(std::dynamic_pointer_cast<IOxCvItem>(item), 2)) {
                    if (item->GetAuthor().isEmpty() && !author.isEmpty()) {
                        item->SetAuthor(author);
                        changed = true;
                    }
                    // An item flagged with OxCapturedContent keeps the size and times it has.
                    if ((item->GetFileItemFlags() & OxCapturedContent) == 0) {
                        // What the page does not tell stays as the item knows it.
                        TOxFileFacts shown;
                        const QFileInfo local(self->FLocation);
                        // Only a file on the disk tells its size and times. For a web page shown
                        // stays empty, and OxFileFactsToWrite compares the item's values with
                        // that.
                        if (!IsUrlLike(self->FLocation) && local.exists()) {
                            shown.Size = local.size();
                            shown.Created = FileTime(local.birthTime());
                            shown.LastModified = FileTime(local.lastModified());
                        }
                        const TOxFileFacts held { item->GetFileSize(), item->GetFileCreatedDate(),
                            item->GetFileLastModified() };
                        const TOxFileFactsUpdate update = OxFileFactsToWrite(held, shown);
                        if (update.SetSize)
                            item->SetFileSize(shown.Size);
                        if (update.SetCreated)
                            item->SetFileCreatedDate(shown.Created);
                        if (update.SetLastModified)
                            item->SetFileLastModified(shown.LastModified);
                        changed = changed || update.Any();
                    }
                }
                // The author and the file facts go out in one commit, and an unchanged item causes
                // none.
                if (changed)
                    CommitMainUpdates();
            } catch (const Exception& failure) {
                // Throws away values set before the failure, which the next commit made elsewhere
                // would otherwise store.
                DiscardMainUpdates();
                qWarning("The page's facts could not be stored in its item: %s", qPrintable(failure.Message()));
            }
        });
}

// Only posts a request for the index service; nothing is indexed here. OxShouldReindex decides
// from the item's times, the interval setting and the item's wish not to be indexed. Clock, where
// set, supplies the present time instead of NowUtc. A failure is logged and the page stays usable.
void TFormBrowser::QueueReindex(const std::shared_ptr<IOxCvFileItem>& file)
{
    const auto item = std::dynamic_pointer_cast<IOxCvItem>(file);
    const TOxDocCmdH* handler = TOxDocCmdH::Instance();
    if (!item || !handler)
        return;
    try {
        TOxReindexContext context;
        context.LastAccessed = file->GetFileLastAccessed();
        context.LastModified = file->GetFileLastModified();
        context.LastIndexed = item->GetLastIndexed();
        context.NowUtc = Clock ? Clock() : NowUtc();
        context.MinIntervalSetting = handler->Settings.GetValue(QStringLiteral("MinReindexIntervalMins"));
        context.DoNotIndex = item->GetDoNotIndexContent();
        if (!OxShouldReindex(context))
            return;
        // Kind 2: the item's content is to be indexed again.
        constexpr quint8 IndexReqAddContent = 2;
        constexpr quint8 IndexEntityItem = 0;
        item->GetInfoSvcs()->GetRepository()->PostIndexServiceReq(item->GetSessionId(), IndexReqAddContent,
            item->GetRQId().EntityId, IndexEntityItem, item->GetItemType(), QString());
    } catch (const Exception& failure) {
        qWarning("The page's item could not be queued for indexing: %s", qPrintable(failure.Message()));
    }
}

// done is copied into the callback, so the caller's own function object need not outlive the call;
// it may also be empty.
void TFormBrowser::ShowWordHighlights(
    const QStringList& words, bool showLegend, const QString& legendText, const std::function<void()>& done)
{
    OxShowWordHighlights(Host(), words, showLegend, legendText, false, [done](const TOxWordsHighlightResult&) {
        if (done)
            done();
    });
}

namespace {

// The viewport a picture is fitted into: the view below the picture tools.
QSize PictureViewport(const QWidget* view, const QWidget* tools)
{
    // isHidden reads the widget's own flag, so this holds even before the form is on the screen.
    // For example, a view of 800 by 600 with the tools still hidden gives 800 by 547.
    QSize size = view->size();
    // The tools were hidden until now: the view loses their height.
    if (tools->isHidden())
        size.setHeight(qMax(0, size.height() - PictureToolsHeight));
    return size;
}

// The img size attribute's percentage for a zoom of the picture.
qint64 PicturePercent(int zoom, int pictureWidth, int pictureHeight, const QSize& view, bool widthBound)
{
    // The engine measures the percentage against the view, not the picture: at zoom 150 a picture
    // 400 wide in a view 800 wide needs 150 * 400 / 800 = 75. The product is taken in 64 bits
    // because a large picture could overflow an int. A view without extent would mean dividing by
    // zero, so the zoom is used as it is.
    if (widthBound)
        return view.width() > 0 ? qint64(zoom) * pictureWidth / view.width() : zoom;
    return view.height() > 0 ? qint64(zoom) * pictureHeight / view.height() : zoom;
}

} // namespace

void TFormBrowser::ShowPicture(const QString& path)
{
    QImageReader reader(path);
    // size() can read the dimensions without decoding the picture. An unreadable file gives -1 by
    // -1, and ShowPictureAt then refuses to zoom.
    const QSize size = reader.size();
    FPictureWidth = size.width();
    FPictureHeight = size.height();
    // Measured before the tools are shown: afterwards they no longer count as hidden while the
    // layout has yet to shrink the view, and the picture would be fitted 53 pixels too high.
    const QSize view = PictureViewport(FView, FPictureTools);
    FPictureTools->show();
    FPictureZoom = OxBestFitPercent(FPictureWidth, FPictureHeight, view.width(), view.height());
    FBestFitZoom = FPictureZoom;
    // Keeps the slider's valueChanged from calling ShowPictureAt, as the page that is to hold the
    // picture is not loaded yet.
    FSettingSlider = true;
    FZoomSlider->setValue(FPictureZoom);
    FSettingSlider = false;
    const bool widthBound = OxPictureWidthBound(FPictureWidth, FPictureHeight, view.width(), view.height());
    const qint64 percent = PicturePercent(FPictureZoom, FPictureWidth, FPictureHeight, view, widthBound);
    const QString title = QFileInfo(path).fileName();
    const QString src = QUrl::fromLocalFile(path).toString();
    FLocation = path;
    // An empty page of the picture's folder; the agent puts the picture in
    // with DOM calls, so no name becomes markup.
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<TFormBrowser> self(this);
    *connection = connect(
        Host()->Page(), &QWebEnginePage::loadFinished, this, [self, connection, title, src, widthBound, percent](bool) {
            // Serves a single load. Left connected, it would put the picture into pages opened
            // later; the connection is shared with the lambda so that it can end itself.
            QObject::disconnect(*connection);
            if (!self)
                return;
            self->Host()->Agent().Route(QStringLiteral("showPicture"),
                QJsonObject { { QStringLiteral("title"), title }, { QStringLiteral("src"), src },
                    { QStringLiteral("bound"), widthBound ? QStringLiteral("width") : QStringLiteral("height") },
                    { QStringLiteral("percent"), int(percent) } },
                {}, [](const QJsonValue&, const QString&) {});
        });
    // The picture's file address as the base lets the page load a local image, which Qt does not
    // do for an empty base, and makes it report that path as its location.
    Host()->Page()->setHtml(
        QStringLiteral("<html><head><title></title></head><body></body></html>"), QUrl::fromLocalFile(path));
    if (OnLocationChange)
        OnLocationChange(this, path);
}

void TFormBrowser::BuildPictureTools()
{
    FPictureTools = new QWidget(this);
    FPictureTools->setObjectName(QStringLiteral("pnlImgTools"));
    FPictureTools->setFixedHeight(PictureToolsHeight);
    FPictureTools->hide();
    auto* row = new QHBoxLayout(FPictureTools);
    auto* label = new QLabel(GetLocalizedText(1458, QStringLiteral("Zoom (%):")), FPictureTools);
    label->setObjectName(QStringLiteral("lblZoom"));
    row->addWidget(label);
    FZoomSlider = new QSlider(Qt::Horizontal, FPictureTools);
    FZoomSlider->setObjectName(QStringLiteral("sldrZoom"));
    // ShowPictureAt clamps to the same 0 to 500; the two ranges belong together.
    FZoomSlider->setRange(0, 500);
    FZoomSlider->setValue(100);
    FZoomSlider->setTickInterval(50);
    FZoomSlider->setTickPosition(QSlider::TicksBelow);
    row->addWidget(FZoomSlider, 1);
    auto* bestFit = new QPushButton(GetLocalizedText(1459, QStringLiteral("Best Fit")), FPictureTools);
    bestFit->setObjectName(QStringLiteral("btnBestFit"));
    bestFit->setToolTip(QStringLiteral("Fit image to space available"));
    row->addWidget(bestFit);
    auto* nominal = new QPushButton(QStringLiteral("100%"), FPictureTools);
    nominal->setObjectName(QStringLiteral("btn100Pct"));
    nominal->setToolTip(QStringLiteral("View image at its nominal size"));
    row->addWidget(nominal);
    connect(FZoomSlider, &QSlider::valueChanged, this, [this](int value) {
        if (!FSettingSlider)
            ShowPictureAt(value);
    });
    connect(bestFit, &QPushButton::clicked, this, &TFormBrowser::BestFit);
    connect(nominal, &QPushButton::clicked, this, [this] { FZoomSlider->setValue(100); });
}

// Returns at once unless the tools are shown, the location is a path and the picture's size is
// known. The script notes the centre as a share of the page before resizing and scrolls back to
// it: with scrollLeft 100, a window 400 wide and a page 1000 wide the share is 300 / 1000 = 0.3,
// so a page grown to 2000 scrolls to 600 - 200 = 400.
void TFormBrowser::ShowPictureAt(int zoom)
{
    if (FPictureTools->isHidden() || IsUrlLike(FLocation) || FPictureWidth <= 0 || FPictureHeight <= 0)
        return;
    FPictureZoom = qBound(0, zoom, 500);
    const QSize view = FView->size();
    const bool widthBound = OxPictureWidthBound(FPictureWidth, FPictureHeight, view.width(), view.height());
    const qint64 percent = PicturePercent(FPictureZoom, FPictureWidth, FPictureHeight, view, widthBound);
    // The point at the centre of the view stays there: numbers only go
    // into the page.
    const QString script
        = QStringLiteral("(function (bound, percent) {"
                         " var s = document.scrollingElement || document.body, image = document.images[0];"
                         " if (!s || !image) return false;"
                         " var w = window.innerWidth, h = window.innerHeight;"
                         " var fx = (s.scrollLeft + (w >> 1)) / Math.max(1, s.scrollWidth);"
                         " var fy = (s.scrollTop + (h >> 1)) / Math.max(1, s.scrollHeight);"
                         " image.removeAttribute('width'); image.removeAttribute('height');"
                         " image.setAttribute(bound, percent + '%');"
                         " s.scrollLeft = Math.max(0, Math.trunc(s.scrollWidth * fx) - (w >> 1));"
                         " s.scrollTop = Math.max(0, Math.trunc(s.scrollHeight * fy) - (h >> 1));"
                         " return true; })('%1', %2)")
              .arg(widthBound ? QStringLiteral("width") : QStringLiteral("height"))
              .arg(percent);
    // ApplicationWorld keeps the script's variables apart from those of the page's own scripts.
    Host()->Page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void TFormBrowser::BestFit()
{
    const QSize view = FView->size();
    FBestFitZoom = OxBestFitPercent(FPictureWidth, FPictureHeight, view.width(), view.height());
    // The slider reports only a changed value. When it already stands at the best fit the picture
    // has to be sized directly, as the view may have changed while the percentage stayed the same.
    if (FZoomSlider->value() == FBestFitZoom)
        ShowPictureAt(FBestFitZoom);
    else
        FZoomSlider->setValue(FBestFitZoom);
}

// ---- Keys ----

void TFormBrowser::WatchKeys()
{
    // Called at the start and end of each load, because the widget that takes the keys can be
    // replaced. Installing the same filter again does not make it run twice.
    if (QWidget* keys = Host()->View()->focusProxy())
        keys->installEventFilter(this);
}

// Only listens: the key goes on to the page, so Backspace still deletes inside a field. With Ctrl
// or Alt held it is left to the page alone, and with Shift it means forward.
bool TFormBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && !FClearing) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            BackspacePressed(key->modifiers() & Qt::ShiftModifier);
    }
    return QWidget::eventFilter(watched, event);
}

// Goes back, or forward with Shift, unless the setting forbids it or the page is being edited. The
// script follows the focus through nested frames down to the element that has it. For a frame of
// another site contentDocument is null, reading from it raises, and the answer is "editing".
void TFormBrowser::BackspacePressed(bool shift)
{
    const TOxDocCmdH* handler = TOxDocCmdH::Instance();
    if (!OxBackspaceNavigates(
            handler ? handler->Settings.GetValue(QStringLiteral("BackspaceNavigationEnabled")) : QString()))
        return;
    // Inside a field the key edits; the page is asked where the focus is
    // (a frame out of reach counts as a field).
    const QString script
        = QStringLiteral("(function () { var e = document.activeElement;"
                         " while (e && /^i?frame$/i.test(e.tagName)) {"
                         "  try { e = e.contentDocument.activeElement; } catch (x) { return true; } }"
                         " return !!e && (e.isContentEditable || /^(input|textarea|select)$/i.test(e.tagName)"
                         "  || (e.ownerDocument && e.ownerDocument.designMode === 'on')); })()");
    QPointer<TFormBrowser> self(this);
    Host()->Page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, shift](const QVariant& editing) {
        // The answer comes after the key event is over; by then the form may be gone or closing
        // its page.
        if (!self || self->FClearing || editing.toBool())
            return;
        self->Host()->Page()->triggerAction(shift ? QWebEnginePage::Forward : QWebEnginePage::Back);
    });
}

// ---- Printing ----

QPageLayout TFormBrowser::PageLayout() const
{
    return FPageCommands->Layout;
}

void TFormBrowser::SetPageLayout(const QPageLayout& layout)
{
    FPageCommands->Layout = layout;
}

bool TFormBrowser::IsPrinting() const
{
    return FPageCommands->IsPrinting();
}

void TFormBrowser::PageSetup()
{
    FPageCommands->PageSetup();
}

void TFormBrowser::Print()
{
    if (!FClearing)
        FPageCommands->Print();
}

void TFormBrowser::PrintPreview()
{
    if (!FClearing)
        FPageCommands->PrintPreview();
}

void TFormBrowser::PrintTo(QPrinter* printer, const std::function<void(bool ok)>& done)
{
    FPageCommands->PrintTo(printer, done);
}

// Answers the selected HTML, waiting up to patienceMs for it. url is filled in even when the
// answer is false. No selection, an empty one and an answer that came too late all give an empty
// html and false.
bool TFormBrowser::SelectionHtml(QString& html, QString& url, int patienceMs)
{
    html.clear();
    url = PageUrl();
    if (FClearing || !Host() || !Host()->Page()->hasSelection())
        return false;
    // The answer comes from the engine's process: it is awaited here, as a
    // drop needs it at once.
    auto answer = std::make_shared<std::pair<bool, QString>>(false, QString());
    QEventLoop wait;
    // An answer later than the wait finds this pointer null. The pair it writes into is shared, so
    // it still exists although the function has returned.
    QPointer<QEventLoop> loop(&wait);
    Host()->Page()->runJavaScript(
        QStringLiteral("(function(){var s=window.getSelection();if(!s||s.isCollapsed)return '';"
                       "var d=document.createElement('div');"
                       "for(var i=0;i<s.rangeCount;i++)d.appendChild(s.getRangeAt(i).cloneContents());"
                       "return d.innerHTML;})()"),
        QWebEngineScript::ApplicationWorld, [answer, loop](const QVariant& value) {
            *answer = { true, value.toString() };
            if (loop)
                loop->quit();
        });
    // Skips the loop if the answer is already there: a quit sent before exec has no effect, and
    // the whole patience would be waited out.
    if (!answer->first) {
        QTimer::singleShot(patienceMs, &wait, &QEventLoop::quit);
        // Other events run meanwhile and may even delete the form, so from here on nothing but
        // locals and the caller's html is touched.
        wait.exec();
    }
    html = answer->second;
    return !html.isEmpty();
}

// ---- Properties, source, saving ----

void TFormBrowser::ShowProperties()
{
    FPageCommands->ShowProperties(PageTitle());
}

void TFormBrowser::ViewSource()
{
    QPointer<TFormBrowser> self(this);
    // Taken now, as the HTML arrives later, when the form may already show a page with another
    // title.
    const QString title = PageTitle();
    Host()->Page()->toHtml([self, title](const QString& html) {
        if (!self)
            return;
        auto* dialog = new QDialog(self);
        dialog->setObjectName(QStringLiteral("FormViewSource"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Source of ") + title);
        auto* layout = new QVBoxLayout(dialog);
        auto* text = new QPlainTextEdit(dialog);
        text->setObjectName(QStringLiteral("memSource"));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        text->setPlainText(html);
        layout->addWidget(text);
        dialog->resize(700, 500);
        dialog->show();
    });
}

// OnAskSaveFileName, where set, replaces the file dialog. An empty answer means that the user
// cancelled, and FetchToFile then does nothing.
QString TFormBrowser::AskSaveFileName(const QString& caption, const QString& suggested)
{
    if (OnAskSaveFileName)
        return OnAskSaveFileName(caption, suggested);
    return QFileDialog::getSaveFileName(this, caption, QDir::home().filePath(suggested));
}

void TFormBrowser::SaveAs()
{
    QPointer<TFormBrowser> self(this);
    FPageCommands->SaveAs(
        PageTitle(),
        [this](const QString& caption, const QString& suggested) { return AskSaveFileName(caption, suggested); },
        [self](const QString& path, bool ok) {
            if (self && self->OnSaved)
                self->OnSaved(self, path, ok);
        });
}

// Works on the picture of the last QueryContext, whose address may be relative to the page. A name
// without a suffix gets one: "/img/42" becomes "42.gif", or "42.jpg" when "jpg" or "jpeg" stands
// somewhere in the address, and an empty name becomes "picture" plus that suffix.
void TFormBrowser::SavePictureAs()
{
    const QUrl url = Host()->Page()->url().resolved(QUrl(FContext.ContextImageUrl));
    if (!FContext.IsImageContext || !url.isValid())
        return;
    QString name = QFileInfo(url.path()).fileName();
    if (QFileInfo(name).suffix().isEmpty()) {
        const QString src = url.toString().toLower();
        name = (name.isEmpty() ? QStringLiteral("picture") : name)
            + (src.contains(QLatin1String("jpg")) || src.contains(QLatin1String("jpeg")) ? QStringLiteral(".jpg")
                                                                                         : QStringLiteral(".gif"));
    }
    FetchToFile(url, name, GetLocalizedText(1461, QStringLiteral("Saving Picture...")));
}

// Works on the link of the last QueryContext. The name is the last part of the path, so
// "/docs/guide.pdf" gives "guide.pdf"; a path ending in a slash has none, and the host's name with
// ".htm" is suggested, or "index.htm" without a host.
void TFormBrowser::SaveTargetAs()
{
    const QUrl url = Host()->Page()->url().resolved(QUrl(FContext.ContextLinkUrl));
    if (!FContext.IsLinkContext || !url.isValid())
        return;
    QString name = QFileInfo(url.path()).fileName();
    if (name.isEmpty())
        name = (url.host().isEmpty() ? QStringLiteral("index") : url.host()) + QStringLiteral(".htm");
    FetchToFile(url, name, QStringLiteral("Saving Target..."));
}

void TFormBrowser::FetchToFile(const QUrl& url, const QString& suggested, const QString& caption)
{
    const QString path = AskSaveFileName(caption, MakeValidFileName(suggested));
    if (path.isEmpty())
        return;
    // The item's login goes along only under the rule Authenticate uses; for another server both
    // strings stay empty.
    QString userName;
    QString password;
    if (const auto item = FileItem(FItemId);
        item && OxCredentialsMayGo(item->GetUrl().isEmpty() ? item->GetSourceUrl() : item->GetUrl(), url.toString())) {
        userName = item->GetAuthUserName();
        password = item->GetAuthPassword();
    }
    // Shown only when the fetch takes a while.
    auto* progress = new QProgressDialog(caption, QString(), 0, 0, this);
    progress->setObjectName(QStringLiteral("SaveProgress"));
    progress->setWindowTitle(caption);
    progress->setCancelButton(nullptr);
    progress->setMinimumDuration(2000);
    // The dialog is a child of the form, and either may be gone when the fetch ends, so the
    // callback tests each on its own.
    QPointer<QProgressDialog> shown(progress);
    QPointer<TFormBrowser> self(this);
    OxFetchPageUrl(this, url, userName, password, [self, shown, path, url](const QByteArray& body, bool fetched) {
        if (shown)
            shown->deleteLater();
        // Saved means both fetched and written. A failure is shown to the user and also reaches
        // OnSaved, with ok false.
        const bool ok = fetched && OxTryWriteWholeFile(path, body);
        if (!ok)
            OxMessageDlg(QStringLiteral("%1 could not be saved to %2").arg(url.toString(), path), mtError, mbOK);
        if (self && self->OnSaved)
            self->OnSaved(self, path, ok);
    });
}

// Answers the titles for a history menu and refills FHistory with the matching entries. The engine
// lists the back entries oldest first: for A, B, C the loop takes index 2, 1, 0 and gives C, B, A.
QStringList TFormBrowser::GetHistoryList(bool back)
{
    FHistory.clear();
    QWebEngineHistory* history = Host()->Page()->history();
    const QList<QWebEngineHistoryItem> items
        = back ? history->backItems(history->count()) : history->forwardItems(history->count());
    // The nearest entry first, as a history menu lists them.
    for (int i = 0; i < items.size(); ++i) {
        const QWebEngineHistoryItem& item = back ? items.at(items.size() - 1 - i) : items.at(i);
        OxAddHistoryEntry(FHistory, { item.title(), item.url().toString() });
    }
    QStringList titles;
    // Read back from FHistory instead of the engine's list, so that a title's place in the menu is
    // its entry's place in FHistory.
    for (const TOxHistoryEntry& entry : FHistory)
        titles << entry.Title;
    return titles;
}

// The level is clamped because it indexes the table of five sizes: 7 becomes 4, which is 24. Only
// text for which a page sets no size of its own follows the default size.
void TFormBrowser::SetTextZoom(int level)
{
    FTextZoom = qBound(0, level, 4);
    Host()->Page()->settings()->setFontSize(QWebEngineSettings::DefaultFontSize, TextZoomFontSizes[FTextZoom]);
}

// Rounded, not cut off, as a factor such as 1.15 times 100 may come out just under 115.
// UpdateActions compares the result with the tags for equality.
int TFormBrowser::OpticalZoom() const
{
    return qRound(Host()->View()->zoomFactor() * 100);
}

// 25 to 500 percent is the range of factors, 0.25 to 5.0, that the engine's view accepts: a
// request for 1000 gives 500.
void TFormBrowser::SetOpticalZoom(int percent)
{
    Host()->View()->setZoomFactor(qBound(25, percent, 500) / 100.0);
    if (OnOpticalZoomChange)
        OnOpticalZoomChange(this);
}

// Null for a name that is not in ActionRows.
QAction* TFormBrowser::Action(const QString& name) const
{
    for (QAction* action : FActions)
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void TFormBrowser::BuildActions()
{
    for (const TActionRow& row : ActionRows) {
        auto* action = new QAction(QString::fromUtf8(row.Caption), this);
        action->setObjectName(QLatin1String(row.Name));
        FActions << action;
    }
    // The lambdas below keep this page pointer, so the actions stay bound to the page the host has
    // now.
    QWebEnginePage* page = Host()->Page();
    auto on = [this](const char* name, std::function<void(QAction*)> run) {
        QAction* action = Action(QLatin1String(name));
        connect(action, &QAction::triggered, this, [action, run] { run(action); });
    };
    on("actSelectAll", [page](QAction*) { page->triggerAction(QWebEnginePage::SelectAll); });
    on("actCut", [page](QAction*) { page->triggerAction(QWebEnginePage::Cut); });
    on("actDelete", [page](QAction*) { page->triggerAction(QWebEnginePage::Cut); });
    on("actCopy", [page](QAction*) { page->triggerAction(QWebEnginePage::Copy); });
    on("actPaste", [page](QAction*) { page->triggerAction(QWebEnginePage::Paste); });
    on("actBack", [page](QAction*) { page->triggerAction(QWebEnginePage::Back); });
    on("actForward", [page](QAction*) { page->triggerAction(QWebEnginePage::Forward); });
    on("actRefresh", [page](QAction*) { page->triggerAction(QWebEnginePage::Reload); });
    on("actRefreshCompletely", [page](QAction*) { page->triggerAction(QWebEnginePage::ReloadAndBypassCache); });
    on("actStop", [page](QAction*) { page->triggerAction(QWebEnginePage::Stop); });
    on("actGoHome", [this](QAction*) { NavigateTo(QStringLiteral("about:blank")); });
    on("actPageSetup", [this](QAction*) { PageSetup(); });
    on("actPrint", [this](QAction*) { Print(); });
    on("actPrintPreview", [this](QAction*) { PrintPreview(); });
    on("actProperties", [this](QAction*) { ShowProperties(); });
    on("actViewSource", [this](QAction*) { ViewSource(); });
    on("actSaveAs", [this](QAction*) { SaveAs(); });
    on("actSavePictureAs", [this](QAction*) { SavePictureAs(); });
    on("actSaveTargetAs", [this](QAction*) { SaveTargetAs(); });
    on("actFindOnPage", [this](QAction*) { OxFindOnPage(Host(), QStringLiteral("Find On Page"), FFindWords); });
    // The size wanted is read from the action's "tag" property when it is triggered, so one action
    // can serve the whole list of sizes. A tag that was not set reads as 0, the smallest.
    on("actTextZoom", [this](QAction* action) {
        const int level = action->property("tag").toInt();
        if (level != FTextZoom)
            SetTextZoom(level);
    });
    on("actOpticalZoom", [this](QAction* action) {
        SetOpticalZoom(OxOpticalZoomForTag(action->property("tag").toInt(), OpticalZoom()));
    });
    UpdateActions();
}

// Sets the states for this moment and does not follow later changes, so it has to run again before
// the actions are offered. The two save commands go by FContext and therefore need QueryContext to
// have finished. A name without a rule of its own ends in the last branch, which wants a loaded
// page with an address.
void TFormBrowser::UpdateActions()
{
    QWebEnginePage* page = Host()->Page();
    const bool complete = !FView->IsLoading() && !FClearing;
    const bool selection = page->hasSelection();
    for (QAction* action : FActions) {
        const QString name = action->objectName();
        bool enabled = complete;
        // Back and forward follow the history alone, so they can be used while a page is still
        // loading.
        if (name == QLatin1String("actBack"))
            enabled = page->history()->canGoBack();
        else if (name == QLatin1String("actForward"))
            enabled = page->history()->canGoForward();
        else if (name == QLatin1String("actCopy") || name == QLatin1String("actCut")
            || name == QLatin1String("actDelete"))
            enabled = complete && selection;
        else if (name == QLatin1String("actRefresh") || name == QLatin1String("actRefreshCompletely")
            || name == QLatin1String("actStop") || name == QLatin1String("actGoHome"))
            enabled = !FClearing;
        else if (name == QLatin1String("actSavePictureAs"))
            enabled = !FClearing && FContext.IsImageContext;
        else if (name == QLatin1String("actSaveTargetAs"))
            enabled = !FClearing && FContext.IsLinkContext;
        else if (name == QLatin1String("actPrint") || name == QLatin1String("actPrintPreview")
            || name == QLatin1String("actPageSetup"))
            enabled = complete && !IsPrinting() && !page->url().isEmpty();
        else if (name == QLatin1String("actOpticalZoom")) {
            action->setCheckable(true);
            // Checked where the tag equals the present zoom in percent, such as 110 at a factor of
            // 1.1.
            action->setChecked(action->property("tag").toInt() == OpticalZoom());
        } else if (name == QLatin1String("actTextZoom")) {
            action->setCheckable(true);
            action->setChecked(action->property("tag").toInt() == FTextZoom);
        } else if (name == QLatin1String("actEncoding"))
            // The window's encoding menu serves the page.
            enabled = false;
        else if (name != QLatin1String("actSelectAll") && name != QLatin1String("actFindOnPage")
            && name != QLatin1String("actPaste"))
            enabled = complete && !page->url().isEmpty();
        action->setEnabled(enabled);
    }
}

// Ends the use of a temporary archive: if it changed while on show, its content goes back into the
// item. Archives that are not temporary are left alone. FItemId must still name the archive's
// item, so this has to run before SetRelship clears it.
void TFormBrowser::TakeBackContent()
{
    if (FArchivePath.isEmpty() || !FArchiveTemporary)
        return;
    const QString path = FArchivePath;
    // Forgotten first, so a second call, as from the destructor after ClosePage, finds nothing to
    // do.
    FArchivePath.clear();
    const QFileInfo info(path);
    if (info.exists() && info.lastModified().toMSecsSinceEpoch() > FArchiveShownAt) {
        // Changed while shown (by another program): the item takes it back.
        try {
            if (const auto item = FileItem(FItemId)) {
                item->SetContentFromFile(path);
                CommitMainUpdates();
            }
        } catch (const Exception& failure) {
            DiscardMainUpdates();
            qWarning("The changed page could not be taken back into its item: %s", qPrintable(failure.Message()));
        }
    }
    QFile::remove(path);
}

// Gathers what lies under a point in two steps, first the highlighter's state and then the agent's
// answer on link and picture. done is called last, after FContext has been replaced, and not at
// all when the form has gone in the meantime.
void TFormBrowser::QueryContext(const QPoint& point, const std::function<void(const TContextState& state)>& done)
{
    QPointer<TFormBrowser> self(this);
    // The page's own coordinates: the view may be zoomed.
    const QPoint at = (QPointF(point) / Host()->View()->zoomFactor()).toPoint();
    TOxHighlightBrowser* highlights = FView->Highlighter();
    auto withHighlights = [self, at, done, highlights] {
        if (!self)
            return;
        TContextState state;
        if (highlights) {
            TOxHighlighter& highlighter = highlights->Highlighter();
            // An automatic mode ends when the menu comes.
            if (highlighter.State() == hsAutoHighlight || highlighter.State() == hsAutoErase)
                highlighter.StopAutoMode();
            // The highlight is turned into plain flags straight away; the pointer is not kept for
            // the agent's later answer.
            const TOxHighlight* highlight = highlighter.FindHighlightAt(0, at);
            state.HasTextSelection = highlighter.State() == hsNormal && highlighter.HasTextSelection(0);
            state.HasContextHighlight = highlight != nullptr;
            state.HasContextAnnotation = highlight && !highlight->AnnotationText.isEmpty();
            state.IsEmphasizing = highlighter.State() == hsEmphasizing;
            state.CanEmphasize = highlighter.State() == hsNormal && highlighter.GetHighlightCount() > 0;
        }
        self->Host()->Agent().Route(QStringLiteral("pointInfo"),
            QJsonObject { { QStringLiteral("point"), QJsonArray { at.x(), at.y() } } }, {},
            [self, state, done](const QJsonValue& value, const QString&) mutable {
                if (!self)
                    return;
                const QJsonObject info = value.toObject();
                state.IsLinkContext = info.value(QStringLiteral("isLink")).toBool();
                if (state.IsLinkContext) {
                    state.ContextLinkUrl = info.value(QStringLiteral("href")).toString();
                    state.ContextLinkTarget = info.value(QStringLiteral("target")).toString();
                    state.ContextLinkText = OxContextLinkText(info.value(QStringLiteral("title")).toString(),
                        info.value(QStringLiteral("text")).toString(), info.value(QStringLiteral("html")).toString(),
                        state.ContextLinkUrl);
                }
                state.IsImageContext = info.value(QStringLiteral("isImage")).toBool();
                state.ContextImageUrl = info.value(QStringLiteral("src")).toString();
                // Replaced as a whole, so nothing of an earlier click's link or picture remains.
                self->FContext = state;
                if (done)
                    done(state);
            });
    };
    // The highlighter is refreshed for this point before it is asked; without one the highlight
    // flags keep their defaults.
    if (highlights)
        highlights->Refresh(withHighlights, at);
    else
        withHighlights();
}

// The order matters: the content is taken back while the item is still set, and only then is the
// item cleared. FClearing is raised just around the call to Navigate, so that what it sets off at
// once is not treated as a new page.
void TFormBrowser::ClosePage()
{
    if (FClearing)
        return;
    // A retry still waiting would bring the closed page back 200 ms later.
    FRetryTimer->stop();
    Host()->Page()->triggerAction(QWebEnginePage::Stop);
    TakeBackContent();
    SetRelship(TOxRQId());
    FClearing = true;
    Host()->Navigate(QUrl(QStringLiteral("about:blank")));
    FClearing = false;
    if (OnPageClosed)
        OnPageClosed(this);
}

// The address the page is known by: for an item's stored copy that of the item, not the temporary
// file's. ShownUrl gives the engine's own address instead.
QString TFormBrowser::PageUrl() const
{
    const QUrl shown = FView->Url();
    const QString own = ItemAddress(shown);
    return own.isEmpty() ? shown.toString() : own;
}

void TFormBrowser::ShowEngineContextMenu(const QPoint& point)
{
    QMenu* menu = Host()->View()->createStandardContextMenu();
    // createStandardContextMenu hands the menu to its caller, and popup returns while it is still
    // open, so the menu is left to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Host()->View()->mapToGlobal(point));
}

QString TFormBrowser::ShownUrl() const
{
    return FView->Url().toString();
}

int TFormBrowser::ZoomPercent() const
{
    return FView->ZoomPercent();
}
#include "moc_OxFormBrowser.cpp"
