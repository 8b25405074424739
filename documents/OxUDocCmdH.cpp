/*
 * Runs the application's document pages: it opens, finds, reuses and closes browser pages and HTML
 * editors in two tabbed areas, and carries their state to the window. Views() reaches the window
 * through the installed IOxDocForms, and a set of do-nothing views stands in when there are none;
 * pages then live in FUndockedPages instead of tabs. Each new browser page is hooked before it
 * navigates, and its events come back to update tabs, status panels, the address bar and the last
 * viewed settings. Initialize reads the settings and shows the start page, CloseQuery lets the
 * user refuse, and Finalize closes without asking. Watchers of outside programs signal through a
 * hidden message window, which then drains the waiting sync actions.
 */
#include "OxUDocCmdH.h"

#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxPageCtrls.h"
#include "OxUAppServices.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDynSiteParams.h"
#include "OxUHostInfo.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUSyncActionList.h"
#include "OxUToolsPath.h"
#include "OxUiThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QThread>
#include <QtDebug>

#include <atomic>

namespace {

// Set by the constructor and cleared by the destructor; atomic, so Instance() can read it from
// another thread without a data race.
std::atomic<TOxDocCmdH*> gInstance { nullptr };
// Borrowed, not owned. Null means that no forms are installed, so each use has to test it or go
// through Views().
IOxDocForms* gForms = nullptr;

// The views of a handler without installed forms: no window at all.
class TNoWindowViews : public IOxDocWindowViews {
public:
    // The null answer is what turns the handler to its windowless paths: Areas() is null,
    // AreaCount() is 0 and pages are kept in FUndockedPages.
    TOxPageControlInfoList* PageAreas() override { return nullptr; }
    QObject* ActiveControl() override { return nullptr; }
    bool ControlContains(QObject*, QObject*) override { return false; }
    IOxBrowserPageView* BrowserPageOf(QObject*) override { return nullptr; }
    IOxHtmlEditorView* HtmlEditorOf(QObject*) override { return nullptr; }
    void SetSplitViewTitle(const QString&) override { }
    void SetStatusPanelImage(int, int) override { }
    void SetStatusPanelText(int, const QString&) override { }
    void SetProgress(bool, int, int, int) override { }
    void HideProgress() override { }
    void SetZoomText(const QString&) override { }
    bool FocusAddressBar(QString&) override { return false; }
    void SetAddressText(const QString&) override { }
    void SetTabImage(QObject*, int) override { }
    void SetTabCaption(QObject*, const QString&) override { }
    void HideTabCloseButton() override { }
    // Reports success, because CloseAllDocumentTabs reads false as the user's refusal to close.
    bool CloseTab(QObject*, bool) override { return true; }
    void DockForm(QObject*, QObject*) override { }
    void ShowUndocked(QObject*) override { }
    void SelectFontName(const QString&) override { }
    QStringList FontSizeEntries() override { return {}; }
    void SelectFontSize(int) override { }
    // False here and for the size below makes the editor hooks fall back to an empty font name and
    // size 3.
    bool FontNameText(QString&) override { return false; }
    bool FontSizeText(QString&) override { return false; }
};

TNoWindowViews& NoWindowViews()
{
    // One instance serves every caller; it holds no data, so sharing it has no side effects.
    static TNoWindowViews views;
    return views;
}

// No citation until a reference format can be chosen.
class TNoCitation : public IOxCitationBuilder {
public:
    QString BuildCitationHtml(const TOxCitationRequest&) override { return {}; }
    bool CanBuildCitations() const override { return false; }
};

// Keeps the folder watches' timing; scans nothing yet.
class TLeastDirWatcher : public IOxDirWatcherController {
public:
    void SetScanIntervalMs(qint64 intervalMs) override { FInterval = intervalMs; }
    qint64 ScanIntervalMs() const override { return FInterval; }
    void Start(qint64) override { }
    void Deactivate() override { }

private:
    // 15 minutes in milliseconds, 900000, until SetScanIntervalMs replaces it.
    qint64 FInterval = 15 * 60000;
};

std::function<std::unique_ptr<IOxDirWatcherController>()>& DirWatcherFactory()
{
    // A function-local static exists from its first use, so a setter called during static
    // initialisation of another unit still finds it constructed. The reference returned lets the
    // setter replace the stored function.
    static std::function<std::unique_ptr<IOxDirWatcherController>()> factory;
    return factory;
}

std::function<void(IOxDirWatcherController&)>& DirWatchersDialog()
{
    static std::function<void(IOxDirWatcherController&)> show;
    return show;
}

// The action a watcher posts: the item's id and the file's path.
constexpr int MsgSyncActions = WM_USER + 1;

// Status bar panels and images of the pages' states.
constexpr int PanelStatusText = 0;
// Set when a page reports a blocked pop-up and cleared again when the page in front finishes a
// navigation.
constexpr int PanelPopupBlocked = 2;
constexpr int PanelPopups = 3;
constexpr int PanelFlash = 4;
// Shown on the pop-ups panel when the master block is on but the page's item still lets pop-ups
// through; ImagePopupsPageBlocked is for pages where they are refused.
constexpr int ImagePopupsMasterBlocked = 2;
constexpr int ImagePopupBlocked = 3;
constexpr int ImagePopupsPageBlocked = 4;
constexpr int ImageFlashBlocked = 5;

IOxCvFileItem* AsFile(const std::shared_ptr<IOxCvItem>& item)
{
    // Null for an empty pointer, for another item type and for a failed cast, so one test by the
    // caller covers all three. The result does not share ownership of the item.
    return item && item->GetItemType() == OxItemTypeFile ? dynamic_cast<IOxCvFileItem*>(item.get()) : nullptr;
}

} // namespace

void OxSetDirWatcherFactory(std::function<std::unique_ptr<IOxDirWatcherController>()> factory)
{
    // Has to be called before a TOxDocCmdH is constructed: the constructor asks the factory once,
    // and a factory set later does not change an existing handler's watcher.
    DirWatcherFactory() = std::move(factory);
}

void OxSetDirWatchersDialog(std::function<void(IOxDirWatcherController& controller)> show)
{
    DirWatchersDialog() = std::move(show);
}

const std::function<void(IOxDirWatcherController& controller)>& OxDirWatchersDialog()
{
    // The function may be empty when no dialog was set, so test it before calling; calling an
    // empty std::function throws.
    return DirWatchersDialog();
}

void OxSetDocForms(IOxDocForms* forms)
{
    // The caller keeps ownership and has to pass null before the forms object goes away, as the
    // handler asks this pointer anew at each use.
    gForms = forms;
}

IOxDocForms* OxDocForms()
{
    return gForms;
}

QStringList OxCommaTextEntries(const QString& text)
{
    // Commas or blanks part the entries; double quotes group blanks into one.
    QStringList entries;
    // For the text a, b "c d" the comma ends a, the blank after it adds nothing as no entry has
    // begun, the next blank ends b, and the quotes keep c d together: three entries.
    QString current;
    bool quoted = false;
    bool started = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // A quote begins an entry even with nothing inside it. The quote marks themselves are
            // dropped, and one left open takes the rest of the text, commas included.
            started = true;
        } else if (!quoted && (c == QLatin1Char(',') || c.isSpace())) {
            // A comma closes an entry even when it is empty, a blank closes one only if it has
            // begun, so a run of blanks counts as a single separator.
            if (started || c == QLatin1Char(','))
                entries << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        entries << current;
    // Removes what doubled commas or empty quotes left behind, so callers get no empty names to
    // compare with.
    entries.removeAll(QString());
    return entries;
}

int OxFontSizeNumber(const QString& entry)
{
    // The text before each "(" counts; what stands in parentheses does not.
    QString collected;
    int from = 0;
    while (true) {
        const int open = int(entry.indexOf(QLatin1Char('('), from));
        if (open < 0)
            break;
        const int close = int(entry.indexOf(QLatin1Char(')'), open + 1));
        if (close < 0)
            break;
        collected += entry.mid(from, open - from).trimmed();
        from = close + 1;
    }
    bool ok = false;
    const int number = collected.trimmed().toInt(&ok);
    // 3 is also what the editor's OnGetFontSize hook answers when there is no size text at all.
    return ok ? number : 3;
}

TOxDocCmdH::TOxDocCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    ClaimSingleInstance(QStringLiteral("TOxDocCmdH"));
    gInstance.store(this);
    // Gives CitationBuilder an object from the start, so it can be asked CanBuildCitations()
    // before a real builder is put in.
    CitationBuilder = std::make_shared<TNoCitation>();
    // Both an unset factory and one that returns null end at TLeastDirWatcher, so the code below
    // and Initialize can use DirWatcher without a test.
    if (DirWatcherFactory())
        DirWatcher = DirWatcherFactory()();
    if (!DirWatcher)
        DirWatcher = std::make_unique<TLeastDirWatcher>();
    DirWatcher->OnFolderMissing = [this](const QString& path, bool& stop) { FolderMissing(path, stop); };
    DirWatcher->OnFolderFilesFound
        = [this](const TOxRQId& parent, const QStringList& paths) { FolderFilesFound(parent, paths); };
    FPictureExtensions = { QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
        QStringLiteral("png") };
    FSyncActions = std::make_unique<TOxSyncActionList>();
    // The message is a mere wake-up: both parameters are ignored, and the work to do is found by
    // DrainSyncActions. Other messages are answered with 0.
    FWindow = std::make_unique<TOxMessageWindow>([this](int message, quintptr, qintptr) -> qintptr {
        if (message == MsgSyncActions)
            DrainSyncActions();
        return 0;
    });
}

TOxDocCmdH::~TOxDocCmdH()
{
    // Programs still running go on without us; their threads are told to stop.
    FWatchers.ForEach([](TOxOpenDocumentThread* thread) { thread->requestInterruption(); });
    // These threads are children of this object and would be deleted with it. Destroying a QThread
    // that still runs ends the program, so each is waited for here, which blocks until it has
    // finished.
    const auto threads = findChildren<TOxExtAppWatcherThread*>();
    for (TOxExtAppWatcherThread* thread : threads)
        thread->wait();
    // A page that was already deleted elsewhere has left a null QPointer, and deleting null does
    // nothing.
    for (const QPointer<QObject>& page : std::as_const(FUndockedPages))
        delete page.data();
    for (const QString& file : std::as_const(FArchiveFiles))
        QFile::remove(file);
    // Clears the global only if it still names this object, so a handler registered later stays in
    // place. The exchange needs a variable for the expected value because it writes to it on a
    // mismatch.
    TOxDocCmdH* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
}

TOxDocCmdH* TOxDocCmdH::Instance()
{
    // Null before a handler is constructed and after it is destroyed, so callers have to test the
    // result.
    return gInstance.load();
}

void TOxDocCmdH::SetDefaultSettings(TOxStringList& defaults) const
{
    // IsBrowserFileType reads this list through OxCommaTextEntries, so blanks after the commas
    // would do no harm.
    defaults.SetValue(QStringLiteral("FileTypesInBrowser"), QStringLiteral("gif,jpeg,jpg,bmp,png,txt"));
    defaults.SetValue(QStringLiteral("MinReindexIntervalMins"), QStringLiteral("30"));
    defaults.SetValue(QStringLiteral("BackspaceNavigationEnabled"), QStringLiteral("True"));
    defaults.SetValue(QStringLiteral("AutoCollectKeywords"), QStringLiteral("True"));
}

QString TOxDocCmdH::Setting(const QString& name) const
{
    return Settings.GetValue(name);
}

IOxDocWindowViews* TOxDocCmdH::Views() const
{
    // The result is non-null on both paths, which is why the callers use it without a test.
    IOxDocWindowViews* views = gForms ? gForms->WindowViews() : nullptr;
    return views ? views : &NoWindowViews();
}

TOxPageControlInfoList* TOxDocCmdH::Areas() const
{
    return Views()->PageAreas();
}

int TOxDocCmdH::AreaCount() const
{
    // Area 0 holds the main pages and area 1 the split view. With no window the count is 0, so
    // loops that must still reach the undocked page use qMax(1, AreaCount()).
    return Areas() ? 2 : 0;
}

bool TOxDocCmdH::IsExiting() const
{
    // A missing DM1() counts as exiting too, so the event hooks guarded by this do nothing while
    // there is no data module.
    return !DM1() || (AppServices() && AppServices()->IsExiting());
}

bool TOxDocCmdH::OnUiThread() const
{
    // Compares with the thread this QObject lives in.
    return QThread::currentThread() == thread();
}

QDateTime TOxDocCmdH::CurrentTime() const
{
    // A function set in Now replaces the clock; otherwise the time is in UTC.
    return Now ? Now() : QDateTime::currentDateTimeUtc();
}

void TOxDocCmdH::Initialize()
{
    // While this is set, DocumentFullyLoaded does not call SetLastViewed, so pages loaded during
    // the start do not overwrite the last viewed topic or URL.
    FInitialising = true;
    // Clears the flag on every way out, including an exception from the base class, which the
    // handlers below do not catch.
    struct TClear {
        bool& Flag;
        ~TClear() { Flag = false; }
    } clear { FInitialising };
    TOxBaseCmdH::Initialize();
    // Any text but "True" in some case, a missing value included, leaves the master block off.
    FMasterPopupsBlocked
        = Setting(QStringLiteral("MasterPopupsBlocked")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    try {
        // Called for its loading alone. A failure is logged and the start goes on; as the
        // controller is stored only after a successful load, the next call tries again.
        DynSiteParamCtlr();
    } catch (const std::exception& error) {
        qWarning() << "The site parameters could not be read:" << error.what();
    }
    try {
        ShowStartPage();
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
    // An empty setting keeps the watcher's own interval. "20" gives 1200000 ms, and text that is
    // no number counts as 15 minutes. The interval is set before Start is called.
    const QString minutes = Setting(QStringLiteral("DirWatcherScanIntervalMins"));
    if (!minutes.isEmpty()) {
        bool number = false;
        const qint64 value = minutes.trimmed().toLongLong(&number);
        DirWatcher->SetScanIntervalMs((number ? value : 15) * 60000);
    }
    DirWatcher->Start(300000);
}

void TOxDocCmdH::ShowStartPage()
{
    // Gives the main area a blank page first, so a page is there even if the start page is
    // suppressed or no address is found below.
    Navigate(nullptr, QStringLiteral("about:blank"), olmDefault, olocMainPgCtl);
    if (SuppressStartPage)
        return;
    // Waits for the blank page to finish before the next navigation is sent to it.
    if (IOxBrowserPageView* page = GetShownOrNewBrowserPage(0, true))
        page->WaitUntilReady();
    // A URL handed over at the start goes before the remembered ones. Then come the last topic,
    // the last URL and at the end the "Welcome" link.
    QString url = OnTakeStartUrl ? OnTakeStartUrl() : QString();
    if (!url.isEmpty()) {
        Views()->SetAddressText(url);
    } else {
        const QString lastTopic = Setting(QStringLiteral("LastViewedTopicRQId"));
        if (!lastTopic.isEmpty()) {
            // An id that cannot be read and a lookup that throws are treated like a topic that is
            // gone: the pointer stays empty and the search goes on with the last URL.
            std::shared_ptr<IOxCvRelationship> relationship;
            try {
                relationship = FindRelship(StrToRQId(lastTopic));
            } catch (const std::exception&) {
                relationship.reset();
            }
            if (relationship) {
                OpenItem(relationship, olocMainPgCtl, olmExistingTab, omodDefault);
                return;
            }
        }
        url = Setting(QStringLiteral("LastViewedURL"));
    }
    if (url.isEmpty() && OnWebLink)
        url = OnWebLink(QStringLiteral("Welcome"));
    // With no address from any source the blank page simply stays.
    if (!url.isEmpty())
        Navigate(nullptr, url, olmExistingTab, olocMainPgCtl);
}

void TOxDocCmdH::Finalize()
{
    // The programs are asked to close first, as their last saves become the sync actions that the
    // next step drains.
    StopExtAppWatchers();
    // What the programs saved while they were asked to close goes into the
    // items before the repositories close.
    DrainSyncActions();
    TakeBackFollowedFiles();
    DirWatcher->Deactivate();
    if (gForms)
        gForms->CloseFloatingWindows(false);
    // Needed for the call but not read: refused can be set only when ask is true.
    bool refused = false;
    CloseAllDocumentTabs(false, refused);
    for (const QPointer<QObject>& page : std::as_const(FUndockedPages))
        delete page.data();
    FUndockedPages.clear();
    // Runs last, after the tabs and the undocked pages are gone.
    TOxBaseCmdH::Finalize();
}

bool TOxDocCmdH::CloseQuery()
{
    // The steps run from windows to tabs to outside programs, and the first refusal ends them.
    // What was closed before a refusal is not opened again here.
    if (gForms && !gForms->CloseFloatingWindows(true))
        return false;
    bool refused = false;
    CloseAllDocumentTabs(true, refused);
    if (refused)
        return false;
    // Programs that still have a document open hold up the exit. Without forms nobody can be
    // asked, so the answer is no.
    if (FWatchers.Count() == 0)
        return true;
    if (!gForms)
        return false;
    // The user's consent is not enough: the watchers are counted again, and one that still runs
    // keeps the application open.
    return gForms->ShowExtTopicList(ExtAppEntries()) && FWatchers.Count() == 0;
}

void TOxDocCmdH::CloseAllDocumentTabs(bool ask, bool& refused)
{
    refused = false;
    TOxPageControlInfoList* areas = Areas();
    if (!areas)
        return;
    // Both loops run backwards, so closing a tab does not shift the ones still to be visited.
    for (int area = AreaCount() - 1; area >= 0; --area) {
        TOxTabbedItemInfoList& tabs = areas->GetItem(area).Tabs;
        for (int index = tabs.GetCount() - 1; index >= 0; --index) {
            // Closing one tab may take others with it, so the index is checked against the present
            // count before it is used.
            if (index >= tabs.GetCount())
                continue;
            TOxTabbedItemInfo* info = tabs.GetItem(index);
            QObject* form = info->Form.data();
            // Tabs that hold neither a browser page nor an HTML editor are left open, and so are
            // tabs with no form yet.
            if (!form || (!Views()->BrowserPageOf(form) && !Views()->HtmlEditorOf(form)))
                continue;
            // Without ask a failed close is passed over and the loop goes on; with ask it stops
            // everything at once.
            if (!Views()->CloseTab(info->Sheet.data(), ask) && ask) {
                refused = true;
                return;
            }
        }
    }
}

bool TOxDocCmdH::FindOwnCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    // Commands are looked for here first, then in the forms, then in the base class, so a name
    // handled here hides the same name further on. The outputs are filled by whoever knows the
    // command.
    const auto always = [](QObject*) { return true; };
    if (command == QLatin1String("NewBlankTabbedBrowser")) {
        can = always;
        run = [this](QObject*) { NewBlankTabbedBrowser(); };
        return true;
    }
    if (command == QLatin1String("NewTabbedBrowserFromPage")) {
        can = always;
        run = [this](QObject* target) { NewTabbedBrowserFromPage(target); };
        return true;
    }
    if (gForms && gForms->FindOwnCommand(*this, command, can, run))
        return true;
    return TOxBaseCmdH::FindOwnCommand(command, can, run);
}

TOxDynSiteParamCtlr& TOxDocCmdH::DynSiteParamCtlr()
{
    const QString repositoryId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
    // A default repository opened anew (another data folder) has sites of its own.
    if (!FDynSiteParamCtlr || FDynSiteParamRepositoryId != repositoryId) {
        TOxInfoSvcs* svcs = OpenReposInfoSvcs(repositoryId);
        auto store = std::make_shared<TOxRepositoryDynSiteParamStore>(
            svcs->GetRepository().get(), MainCmdContext()->GetSessionHandle(svcs));
        auto ctlr = std::make_unique<TOxDynSiteParamCtlr>(store);
        // Loaded before it replaces the old controller: if this throws, the old one and its
        // repository id stay as they were. The reference returned holds until the default
        // repository changes, so callers should ask anew instead of keeping it.
        ctlr->Load();
        FDynSiteParamCtlr = std::move(ctlr);
        FDynSiteParamRepositoryId = repositoryId;
    }
    return *FDynSiteParamCtlr;
}

// ---- Pop-ups, status and memory ----

void TOxDocCmdH::SetMasterPopupsBlocked(bool value)
{
    // The settings are written only on a real change, but the icons are refreshed each time.
    if (value != FMasterPopupsBlocked) {
        FMasterPopupsBlocked = value;
        Settings.SetValue(
            QStringLiteral("MasterPopupsBlocked"), value ? QStringLiteral("True") : QStringLiteral("False"));
        SaveSettings();
    }
    UpdateBrowserStatusIcons();
}

bool TOxDocCmdH::PopupsAllowed()
{
    QObject* active = Views()->ActiveControl();
    // The second area counts only when its page control itself is the active control; in all other
    // cases the page of area 0 is judged.
    const int area
        = AreaCount() > 1 && active && dynamic_cast<IOxPageControl*>(active) == Areas()->GetItem(1).PageControl ? 1 : 0;
    IOxBrowserPageView* page = Views()->BrowserPageOf(ShownForm(area));
    // Without a page or an item the master setting decides alone.
    if (!page || page->ItemId().EntityId.isEmpty())
        return !FMasterPopupsBlocked;
    IOxCvFileItem* file = AsFile(FindItem(page->ItemId()));
    // An item can open pop-ups against the master block but cannot close them when the block is
    // off: blocked with an enabled item gives true, unblocked with a disabled item gives true as
    // well.
    return !FMasterPopupsBlocked || (file && file->GetPopupsEnabled());
}

void TOxDocCmdH::UpdateBrowserStatusIcons()
{
    IOxDocWindowViews* views = Views();
    // Three states: refused here, let through by the item in spite of the master block, or no
    // image (-1) when nothing is blocked.
    views->SetStatusPanelImage(PanelPopups,
        !PopupsAllowed() ? ImagePopupsPageBlocked : (FMasterPopupsBlocked ? ImagePopupsMasterBlocked : -1));
    IOxBrowserPageView* page = views->BrowserPageOf(ShownForm(0));
    if (!page)
        return;
    // The item shown on the page comes first. The settings item, which applies to a page reached
    // by a link, has a say on Flash only if its rules extend to links.
    if (!page->ItemId().EntityId.isEmpty()) {
        IOxCvFileItem* file = AsFile(FindItem(page->ItemId()));
        views->SetStatusPanelImage(PanelFlash, file && !file->GetFlashAnimEnabled() ? ImageFlashBlocked : -1);
    } else if (!page->SettingsItemId().EntityId.isEmpty()) {
        IOxCvFileItem* file = AsFile(FindItem(page->SettingsItemId()));
        views->SetStatusPanelImage(
            PanelFlash, file && file->GetPopupsApplyLinks() && !file->GetFlashAnimEnabled() ? ImageFlashBlocked : -1);
    }
}

void TOxDocCmdH::SetLastViewed(
    const std::shared_ptr<IOxCvRelationship>& relationship, const TOxRQId& relshipRQId, const QString& url)
{
    // Topic and URL exclude each other: filling one empties the other, so ShowStartPage cannot
    // find a stale partner. A topic goes before a URL, and about:blank without a topic leaves both
    // as they were. The values are set here but not saved by this method.
    if (relationship) {
        Settings.SetValue(QStringLiteral("LastViewedTopicRQId"), RQIdToStr(relationship->GetRQId()));
        Settings.SetValue(QStringLiteral("LastViewedURL"), QString());
    } else if (!relshipRQId.EntityId.isEmpty()) {
        Settings.SetValue(QStringLiteral("LastViewedTopicRQId"), RQIdToStr(relshipRQId));
        Settings.SetValue(QStringLiteral("LastViewedURL"), QString());
    } else if (url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) != 0) {
        Settings.SetValue(QStringLiteral("LastViewedTopicRQId"), QString());
        Settings.SetValue(QStringLiteral("LastViewedURL"), url);
    }
}

bool TOxDocCmdH::IsPictureFile(const QString& fileName) const
{
    // The text after the last dot decides: "photo.JPG" is a picture, "photo.png.zip" is not, and a
    // name without a dot is not either.
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    return dot >= 0 && FPictureExtensions.contains(fileName.mid(dot + 1), Qt::CaseInsensitive);
}

bool TOxDocCmdH::IsBrowserFileType(const QString& extension) const
{
    QString extn;
    // Only ASCII letters are lowered, others stay as they are. ".HTM" becomes "htm" once the dot
    // is removed below.
    for (const QChar c : extension)
        extn += c.unicode() < 128 ? c.toLower() : c;
    if (extn.startsWith(QLatin1Char('.')))
        extn.remove(0, 1);
    if (extn.isEmpty())
        return false;
    // These open in the browser whatever the setting says; the setting can only add to them.
    static const QStringList always { QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("asp"),
        QStringLiteral("php"), QStringLiteral("cgi"), QStringLiteral("mht") };
    if (always.contains(extn))
        return true;
    return OxCommaTextEntries(Setting(QStringLiteral("FileTypesInBrowser"))).contains(extn, Qt::CaseInsensitive);
}

// ---- Pages ----

QObject* TOxDocCmdH::ShownForm(int area) const
{
    // The result may be null: for an area out of range, and for an area with no active form.
    // Undocked pages are searched from the newest back, passing over those already deleted.
    TOxPageControlInfoList* areas = Areas();
    if (area < 0 || area >= AreaCount()) {
        // Without a window the page shown last stands for the first area.
        if (!areas && area == 0)
            for (auto it = FUndockedPages.crbegin(); it != FUndockedPages.crend(); ++it)
                if (*it)
                    return it->data();
        return nullptr;
    }
    return areas->GetItem(area).GetActiveForm();
}

TOxDocCmdH::TTab TOxDocCmdH::TabOfForm(QObject* form) const
{
    // Info stays null for a form without a tab, and callers test that before they use Area or
    // Index. The Info object belongs to the tab list, so it should not be kept after tabs may have
    // closed.
    TTab tab;
    TOxPageControlInfoList* areas = Areas();
    if (areas && form && areas->FindTabByForm(form, tab.Area, tab.Index))
        tab.Info = areas->GetItem(tab.Area).Tabs.GetItem(tab.Index);
    return tab;
}

bool TOxDocCmdH::IsActiveInItsArea(QObject* form) const
{
    const TTab tab = TabOfForm(form);
    // A form without a tab counts as in front only when there is no window at all. With a window,
    // such a form must not write to the status bar.
    if (!tab.Info)
        return !Areas();
    return Areas()->GetItem(tab.Area).ActiveTab() == tab.Info;
}

IOxBrowserPageView* TOxDocCmdH::GetBrowserPage(int area)
{
    return Views()->BrowserPageOf(ShownForm(area));
}

IOxBrowserPageView* TOxDocCmdH::CurrentBrowserPage() const
{
    return Views()->BrowserPageOf(FCurrentBrowserPage.data());
}

IOxBrowserPageView* TOxDocCmdH::GetActiveBrowserPage()
{
    IOxBrowserPageView* first = GetBrowserPage(0);
    IOxBrowserPageView* second = GetBrowserPage(1);
    // With a page in one area only, or in none, there is nothing to choose.
    if (!first || !second)
        return first ? first : second;
    // With a page in both areas the focus decides; no focus at all means the first. If the focus
    // lies outside both, the page last clicked or loaded decides, with the first as fallback.
    QObject* active = Views()->ActiveControl();
    if (!active || Views()->ControlContains(first->PageObject(), active))
        return first;
    if (Views()->ControlContains(second->PageObject(), active))
        return second;
    return CurrentBrowserPage() == second ? second : first;
}

IOxBrowserPageView* TOxDocCmdH::ActiveBrowserPage()
{
    if (IOxBrowserPageView* page = GetActiveBrowserPage())
        return page;
    // When neither area shows a browser page, the page used last still serves, though it may be
    // behind another tab.
    return CurrentBrowserPage();
}

IOxBrowserPageView* TOxDocCmdH::FindOrCreateBrowserPage(int area, bool activate)
{
    // Without a window every area from 0 up is accepted, as there are no bounds to check against.
    if (area < 0 || (Areas() && area >= AreaCount()))
        return nullptr;
    if (IOxBrowserPageView* shown = GetBrowserPage(area))
        return shown;
    if (TOxPageControlInfoList* areas = Areas()) {
        TOxPageControlInfo& info = areas->GetItem(area);
        // The page in front was not a browser, so one behind another tab is taken before a new one
        // is made. A page that is closing is passed over, as it would soon be gone.
        for (int i = 0; i < info.Tabs.GetCount(); ++i) {
            IOxBrowserPageView* page = Views()->BrowserPageOf(info.Tabs.GetItem(i)->Form.data());
            if (page && !page->IsClosing()) {
                if (activate)
                    info.PageControl->SetActivePageIndex(
                        info.PageControl->IndexOfPage(info.Tabs.GetItem(i)->Sheet.data()));
                return page;
            }
        }
    }
    return NewBrowserPage(QString(), QString(), area, activate);
}

IOxBrowserPageView* TOxDocCmdH::GetShownOrNewBrowserPage(int area, bool show)
{
    // Unlike FindOrCreateBrowserPage this does not look behind other tabs: if the page in front is
    // no browser, a new one is made.
    if (IOxBrowserPageView* shown = GetBrowserPage(area))
        return shown;
    return NewBrowserPage(QString(), QString(), area, show);
}

IOxHtmlEditorView* TOxDocCmdH::GetHtmlEditor(QObject* control)
{
    // Climbs from the control through its parents, so a control deep inside an editor finds that
    // editor. A null control gives null.
    for (QObject* at = control; at; at = at->parent())
        if (IOxHtmlEditorView* editor = Views()->HtmlEditorOf(at))
            return editor;
    return nullptr;
}

void TOxDocCmdH::ShowSplitView()
{
    if (TDM1* dm = DM1())
        dm->SetSplitViewVisible(true);
}

IOxBrowserPageView* TOxDocCmdH::NewBrowserPage(const QString& url, const QString& targetFrame, int area, bool show,
    const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvRelationship>& relationship)
{
    IOxBrowserPageView* page = gForms ? gForms->NewBrowserPage() : nullptr;
    if (!page)
        return nullptr;
    // Hooked before anything navigates, so the events of the first page already reach the handler.
    HookBrowserPage(page);
    page->SetTargetFrameName(targetFrame);
    const TOxRQId relshipRQId = relationship ? relationship->GetRQId() : NullRQId;
    const TOxRQId itemRQId = item ? item->GetRQId() : NullRQId;
    QObject* form = page->PageObject();
    TOxPageControlInfoList* areas = Areas();
    if (!areas) {
        // Drops pages that were deleted meanwhile. The list is also what Finalize and the
        // destructor delete from, so an undocked page has to be entered here.
        FUndockedPages.removeAll(nullptr);
        FUndockedPages << form;
        Views()->ShowUndocked(form);
    } else {
        // Any area other than 1 falls back to the main one, so the index is in range.
        TOxPageControlInfo& info = areas->GetItem(area == 1 ? 1 : 0);
        if (show) {
            // Docked before it becomes the active page, so whoever follows
            // the active page finds the form there.
            QObject* sheet = info.DockFormInNewTab(form, relshipRQId, true, false, itemRQId);
            info.PageControl->SetActivePageIndex(info.PageControl->IndexOfPage(sheet));
            // A single & in a caption marks a shortcut key, so it is doubled to be shown: "R&D" is
            // passed as "R&&D".
            if (area == 1 && relationship)
                Views()->SetSplitViewTitle(relationship->GetCaption().replace(QLatin1Char('&'), QStringLiteral("&&")));
        } else {
            // Docked when it first finishes loading.
            TOxTabbedItemInfo* tab = info.AddTab(relshipRQId, itemRQId);
            // The form is entered before it is docked, so TabOfForm already finds the tab.
            // DocumentFullyLoaded needs that to see DockingPending and dock the form.
            tab->Form = form;
            tab->DockingPending = true;
        }
        if (area == 1)
            ShowSplitView();
    }
    // Set before the navigation below, so events of that first page already see the right
    // relationship.
    page->SetRelationship(relshipRQId);
    page->SetFirstNavigationDone(false);
    if (!url.isEmpty())
        page->NavigateTo(url);
    return page;
}

void TOxDocCmdH::Navigate(IOxBrowserPageView* browser, const QString& url, TOxOpenLocationModifier modifier,
    TOxOpenLocation location, const std::shared_ptr<IOxCvItem>& item,
    const std::shared_ptr<IOxCvRelationship>& relationship)
{
    const TOxRQId relshipRQId = relationship ? relationship->GetRQId() : NullRQId;
    const TOxRQId itemRQId = item ? item->GetRQId() : NullRQId;
    // A given browser is used as it is, and modifier and location are then ignored.
    if (browser) {
        browser->SetRelationship(relshipRQId);
        browser->SetFirstNavigationDone(false);
        browser->NavigateTo(url);
    } else {
        // With no address and no topic there is nothing to open, and the viewed item is left
        // unchanged too.
        if (url.isEmpty() && !relationship)
            return;
        int area = 0;
        switch (location) {
        case olocAuxPgCtl:
            ShowSplitView();
            area = 1;
            break;
        case olocFloatingWin:
            if (gForms)
                gForms->OpenFloatingBrowser(url);
            // -1 marks an address that has gone elsewhere, so no page is looked for or made below.
            area = -1;
            break;
        case olocExternalApp:
            ShellOpen(url);
            area = -1;
            break;
        default:
            break;
        }
        if (area >= 0) {
            IOxBrowserPageView* reused = nullptr;
            // Any modifier but olmNewTab takes over the browser page in front. With an empty URL
            // that page keeps its content and only its topic and item change.
            if (modifier != olmNewTab) {
                reused = GetBrowserPage(area);
                if (reused) {
                    reused->SetRelationship(relshipRQId);
                    // The tab's item is set at once; OnNavigateComplete writes the page's own ids
                    // into the tab later.
                    if (TTab tab = TabOfForm(reused->PageObject()); tab.Info)
                        tab.Info->ItemRQId = itemRQId;
                    if (!url.isEmpty())
                        reused->NavigateTo(url);
                }
            }
            if (!reused)
                NewBrowserPage(url, QString(), area, true, item, relationship);
        }
    }
    // Reached for floating windows and outside programs as well. Without an item the null id goes
    // out, which clears the viewed item.
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->SetViewedDocItem(itemRQId);
}

IOxBrowserPageView* TOxDocCmdH::Navigate(const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier)
{
    Navigate(nullptr, url, modifier, location);
    // These two open no page in an area, so there is none to return.
    if (location == olocFloatingWin || location == olocExternalApp)
        return nullptr;
    if (modifier == olmNewTab && !Areas())
        return CurrentBrowserPage() ? CurrentBrowserPage() : Views()->BrowserPageOf(ShownForm(0));
    return GetBrowserPage(location == olocAuxPgCtl ? 1 : 0);
}

IOxBrowserPageView* TOxDocCmdH::FindBrowserByUrl(const QString& url, int area, bool activate)
{
    TOxPageControlInfoList* areas = Areas();
    if (!areas) {
        // Without a window only the page shown last is compared, as area 0; activate has no effect
        // then.
        IOxBrowserPageView* page = area == 0 ? GetBrowserPage(0) : nullptr;
        return page && SameUrl(page->Location(), url) ? page : nullptr;
    }
    if (area < 0 || area >= AreaCount())
        return nullptr;
    const TOxTabbedItemInfoList& tabs = areas->GetItem(area).Tabs;
    // Searched from the last tab back, so of several pages with the same address the rightmost is
    // found.
    for (int i = tabs.GetCount() - 1; i >= 0; --i) {
        IOxBrowserPageView* page = Views()->BrowserPageOf(tabs.GetItem(i)->Form.data());
        if (page && SameUrl(page->Location(), url)) {
            if (activate)
                ActivateBrowserForm(page);
            return page;
        }
    }
    return nullptr;
}

IOxHtmlEditorView* TOxDocCmdH::FindHtmlEditorForItem(const TOxRQId& itemRQId, int area, bool activate)
{
    TOxPageControlInfoList* areas = Areas();
    if (!areas || area < 0 || area >= AreaCount())
        return nullptr;
    TOxPageControlInfo& info = areas->GetItem(area);
    for (int i = 0; i < info.Tabs.GetCount(); ++i) {
        TOxTabbedItemInfo* tab = info.Tabs.GetItem(i);
        IOxHtmlEditorView* editor = Views()->HtmlEditorOf(tab->Form.data());
        // The item's id alone is not enough, since a browser tab may show the same item; an editor
        // that is closing is not handed out either.
        if (tab->ItemRQId == itemRQId && editor && !editor->IsClosing()) {
            if (activate) {
                const int index = info.PageControl->IndexOfPage(tab->Sheet.data());
                if (info.PageControl->ActivePageIndex() != index)
                    info.PageControl->SetActivePageIndex(index);
                if (area == 1)
                    ShowSplitView();
                // Comes last, after the tab and the split view have been brought to the front.
                editor->FocusEditor();
            }
            return editor;
        }
    }
    return nullptr;
}

void TOxDocCmdH::ActivateBrowserForm(IOxBrowserPageView* browser)
{
    // A null browser and a page without a tab both give an empty TTab and end here. A set Info
    // also proves that Areas() is not null below.
    const TTab tab = browser ? TabOfForm(browser->PageObject()) : TTab {};
    if (!tab.Info)
        return;
    IOxPageControl* control = Areas()->GetItem(tab.Area).PageControl;
    control->SetActivePageIndex(control->IndexOfPage(tab.Info->Sheet.data()));
    if (tab.Area == 1)
        ShowSplitView();
}

void TOxDocCmdH::GetBrowserPageInfo(const QString& url, QString& title, QString& author)
{
    title.clear();
    author.clear();
    // qMax makes one pass for area 0 even without a window. The main area is asked first, and both
    // outputs stay empty when no page shows the address.
    for (int area = 0; area < qMax(1, AreaCount()); ++area)
        if (IOxBrowserPageView* page = FindBrowserByUrl(url, area, false)) {
            title = page->PageTitle();
            author = page->MetaAuthor();
            return;
        }
}

bool TOxDocCmdH::GetUrlCredentials(const QString& url, QString& userName, QString& password)
{
    userName.clear();
    password.clear();
    for (int area = 0; area < qMax(1, AreaCount()); ++area) {
        IOxBrowserPageView* page = FindBrowserByUrl(url, area, false);
        // The item of an open page goes before a search by address, as several items may share one
        // URL and the page tells which is meant.
        if (page && !page->ItemId().EntityId.isEmpty())
            if (IOxCvFileItem* file = AsFile(FindItem(page->ItemId()))) {
                userName = file->GetAuthUserName();
                password = file->GetAuthPassword();
                return true;
            }
    }
    // Of several items with this URL the first one found is used. True means that a file item was
    // found; its name and password may still be empty.
    TOxRQIdList found;
    if (!FindItemsByUrl(url, found) || found.GetCount() == 0)
        return false;
    IOxCvFileItem* file = AsFile(FindItem(*found.GetItem(0)));
    if (!file)
        return false;
    userName = file->GetAuthUserName();
    password = file->GetAuthPassword();
    return true;
}

QString TOxDocCmdH::ResolveCapturedSourceUrl(const QString& url)
{
    QList<IOxBrowserPageView*> pages;
    if (TOxPageControlInfoList* areas = Areas()) {
        // Lists the split view before the main area and later tabs before earlier ones; the first
        // match in this order decides.
        for (int area = AreaCount() - 1; area >= 0; --area) {
            const TOxTabbedItemInfoList& tabs = areas->GetItem(area).Tabs;
            for (int i = tabs.GetCount() - 1; i >= 0; --i)
                if (IOxBrowserPageView* page = Views()->BrowserPageOf(tabs.GetItem(i)->Form.data()))
                    pages << page;
        }
    } else if (IOxBrowserPageView* page = GetBrowserPage(0)) {
        pages << page;
    }
    for (IOxBrowserPageView* page : std::as_const(pages)) {
        if (page->IsClosing() || !SameUrl(page->Location(), url) || page->ItemId().EntityId.isEmpty())
            continue;
        IOxCvFileItem* file = AsFile(FindItem(page->ItemId()));
        // A page shown from stored content answers with the address it was captured from. If the
        // item stores no content, the URL comes back unchanged, and no further page is asked.
        return file && file->GetIsContentStored() ? file->GetSourceUrl() : url;
    }
    return url;
}

void TOxDocCmdH::HookBrowserPage(IOxBrowserPageView* browser)
{
    TOxBrowserPageEvents& events = browser->PageEvents();
    // Used by OnPageClosed, because a page can close after this handler is gone; the pointer is
    // then null and the event is dropped.
    QPointer<TOxDocCmdH> self(this);
    events.OnProgressChange = [this](IOxBrowserPageView* page, int progress, int progressMax) {
        if (IsExiting() || !IsActiveInItsArea(page->PageObject()))
            return;
        // The first argument is true only while a positive maximum has not been reached: 30 of 100
        // gives true, 100 of 100 and 0 of 0 give false.
        Views()->SetProgress(progress < progressMax && progressMax > 0, qMin(0, progress), progressMax, progress);
    };
    events.OnNavigateComplete = [this](IOxBrowserPageView* page) {
        if (IsExiting())
            return;
        // The status bar tells of the page in front; a page behind another
        // tab tells its own when it comes to the front.
        if (IsActiveInItsArea(page->PageObject()))
            Views()->SetStatusPanelImage(PanelPopupBlocked, -1);
        UpdateBrowserStatusIcons();
        // The page may have moved on to another topic or item, so its tab takes over the new ids.
        // A closing page no longer writes to its tab.
        if (TTab tab = TabOfForm(page->PageObject()); tab.Info && !page->IsClosing()) {
            tab.Info->RelshipRQId = page->RelshipId();
            tab.Info->ItemRQId = page->ItemId();
        }
    };
    events.OnDocumentComplete = [this](IOxBrowserPageView*, const QString& url) {
        if (!IsExiting() && OnBwsrStatusIconControl)
            OnBwsrStatusIconControl(url.startsWith(QLatin1String("https://")));
    };
    events.OnDocumentFullyLoaded = [this](IOxBrowserPageView* page) { DocumentFullyLoaded(page); };
    // GetActiveBrowserPage falls back on this page when the focus lies outside both areas.
    events.OnMouseActivate = [this](IOxBrowserPageView* page) { FCurrentBrowserPage = page->PageObject(); };
    events.OnStatusTextChange = [this](IOxBrowserPageView* page, const QString& text) {
        if (!IsExiting() && IsActiveInItsArea(page->PageObject()))
            Views()->SetStatusPanelText(PanelStatusText, text);
    };
    events.OnOpticalZoomChange = [this](IOxBrowserPageView* page) {
        if (DM1())
            Views()->SetZoomText(QString::number(page->OpticalZoom()) + QLatin1Char('%'));
    };
    events.OnBeforeNavigate = [this](IOxBrowserPageView* page) {
        if (TTab tab = TabOfForm(page->PageObject()); tab.Info)
            Views()->SetTabImage(tab.Info->Sheet.data(), -1);
    };
    events.OnTitleChange = [this](IOxBrowserPageView* page, const QString& title) {
        if (IsExiting())
            return;
        const QString shown = title.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0
            ? GetLocalizedText(152, QStringLiteral("Blank"))
            : title;
        // Without the main handler a caption is shortened to 38 characters.
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        if (TTab tab = TabOfForm(page->PageObject()); tab.Info)
            Views()->SetTabCaption(
                tab.Info->Sheet.data(), ShortenTabCaption(shown, main ? main->MaxTabCaptionLength() : 38));
        Views()->HideTabCloseButton();
    };
    events.OnPopupBlocked = [this](IOxBrowserPageView* page) {
        if (!IsExiting() && IsActiveInItsArea(page->PageObject()))
            Views()->SetStatusPanelImage(PanelPopupBlocked, ImagePopupBlocked);
    };
    // The result tells whether OnBrowserPopup was called, so it is false when no handler is set.
    events.OnContextPopup = [this](IOxBrowserPageView* page) {
        if (IsExiting() || !OnBrowserPopup)
            return false;
        OnBrowserPopup(page);
        return true;
    };
    events.OnAutoSelect = [this](IOxBrowserPageView*) {
        if (!IsExiting() && OnHighlighterAutoSelect)
            OnHighlighterAutoSelect();
    };
    events.OnPageClosed = [self](IOxBrowserPageView* page) {
        if (self)
            self->PageClosed(page->PageObject(), page->ItemId());
    };
    events.OnRelshipActivated = [this](IOxBrowserPageView*, const TOxRQId& relshipRQId) {
        if (!IsExiting())
            NotifyFocusedRelship(this, relshipRQId);
    };
    // Only the page in front of its area changes the address bar; one loading behind another tab
    // must not replace the address in view.
    events.OnLocationChange = [this](IOxBrowserPageView* page, const QString& url) {
        if (!IsExiting() && IsActiveInItsArea(page->PageObject()))
            Views()->SetAddressText(url);
    };
}

void TOxDocCmdH::PageClosed(QObject* form, const TOxRQId& itemId)
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    // Cleared only if it is still this page's item, so closing an old page does not wipe the item
    // opened since.
    if (main && !itemId.EntityId.isEmpty() && main->ViewedDocItem() == itemId)
        main->SetViewedDocItem(NullRQId);
    // No tab close is posted outside the running state. The viewed item above is cleared in any
    // state.
    if (!AppServices() || AppServices()->GetAppState() != apsRunning)
        return;
    if (TTab tab = TabOfForm(form); tab.Info && main)
        main->PostCloseTabSheet(tab.Info->Sheet.data());
}

void TOxDocCmdH::DocumentFullyLoaded(IOxBrowserPageView* page)
{
    if (IsExiting() && DM1())
        return;
    QObject* form = page->PageObject();
    FCurrentBrowserPage = form;
    TTab tab = TabOfForm(form);
    // Completes what NewBrowserPage began with show false: the form goes into its waiting tab once
    // its first page has loaded, and the mark is removed so that it happens once.
    if (tab.Info && tab.Info->DockingPending && tab.Info->Sheet) {
        Views()->DockForm(tab.Info->Sheet.data(), form);
        tab.Info->DockingPending = false;
        // Gives the front back to a floating window after the docking. The index serves one time
        // and goes back to -1, which means none.
        if (RefocusIndex >= 0 && gForms)
            gForms->ActivateFloatingWindow(RefocusIndex);
        RefocusIndex = -1;
    }
    if (tab.Info) {
        if (IsActiveInItsArea(form))
            Views()->HideProgress();
        if (page->Location() == QLatin1String("about:blank"))
            Views()->SetTabImage(tab.Info->Sheet.data(), -1);
        tab.Info->RelshipRQId = page->RelshipId();
        tab.Info->ItemRQId = page->ItemId();
    }
    // The request stays up until the address bar could be focused and had text, so otherwise the
    // next loaded page tries again.
    if (FocusAddressBar) {
        QString text;
        if (Views()->FocusAddressBar(text) && !text.isEmpty())
            FocusAddressBar = false;
    }
    // Every page shown tells the site parameters the values of its visit.
    try {
        // A failure here is caught and logged, so the last viewed page below is still recorded.
        if (!page->Location().isEmpty())
            DynSiteParamCtlr().CaptureParams(page->Location());
    } catch (const std::exception& error) {
        qWarning() << "The site parameters could not be read:" << error.what();
    }
    // Only pages of the main area count as last viewed, or any page when there is no window. With
    // a window, a form without a tab is not recorded.
    if (!FInitialising && (tab.Info ? tab.Area == 0 : !Areas()))
        SetLastViewed({}, page->RelshipId(), page->Location());
}

void TOxDocCmdH::HookHtmlEditor(IOxHtmlEditorView* editor)
{
    TOxHtmlEditorEvents& events = editor->EditorEvents();
    QPointer<TOxDocCmdH> self(this);
    events.OnSetFontName = [this](IOxHtmlEditorView*, const QString& name) {
        if (!IsExiting())
            Views()->SelectFontName(name);
    };
    events.OnSetFontSize = [this](IOxHtmlEditorView*, int size) {
        if (IsExiting())
            return;
        const QStringList entries = Views()->FontSizeEntries();
        // Compares the numbers of the entries, not their text, from the last back. If no entry has
        // the size, the selection is left as it is.
        for (int i = int(entries.size()) - 1; i >= 0; --i)
            if (OxFontSizeNumber(entries.at(i)) == size) {
                Views()->SelectFontSize(i);
                return;
            }
    };
    events.OnGetFontName = [this](IOxHtmlEditorView*) {
        QString text;
        return !IsExiting() && Views()->FontNameText(text) ? text : QString();
    };
    // An editor gets 3 when the application is exiting or the size box has no text, the same
    // fallback as in OxFontSizeNumber.
    events.OnGetFontSize = [this](IOxHtmlEditorView*) {
        QString text;
        return !IsExiting() && Views()->FontSizeText(text) ? OxFontSizeNumber(text) : 3;
    };
    events.OnZoomChanged = [this](IOxHtmlEditorView* view) {
        if (DM1())
            Views()->SetZoomText(QString::number(view->ZoomPercent()) + QLatin1Char('%'));
    };
    // Goes the same way as a closing browser page, with the guarded pointer for the same reason.
    events.OnEditorClose = [self](IOxHtmlEditorView* view) {
        if (self)
            self->PageClosed(view->PageObject(), view->ItemId());
    };
}

// ---- The hidden window ----

void TOxDocCmdH::PostSyncActions()
{
    // Only posts and does not drain: the window's own handler calls DrainSyncActions when the
    // message arrives.
    FWindow->Handle().PostMessage(MsgSyncActions);
}
#include "moc_OxUDocCmdH.cpp"
