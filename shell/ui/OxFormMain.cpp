/*
 * Builds the main window around a core object and passes itself to that core as its host. The
 * constructor runs the core's creation step, builds the controls and panes, sets up the stored
 * layout and then hands named controls to the data module. DockPagesPane later moves the page
 * controls into the work area, and ShowTopNavTree connects the tree, whose selection drives the
 * focused place and the folder or trash tab. Closing goes through the core's query and close steps
 * in closeEvent. On teardown the docked forms and panes are deleted before the core is released.
 */
#include "OxFormMain.h"

#include "OxActionUpdate.h"
#include "OxAddressBar.h"
#include "OxAddressBarWidgets.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormAbout.h"
#include "OxUProgramStart.h"
#include "OxFormCvItemList.h"
#include "OxFormGetPassword.h"
#include "OxFormNewVersionAlert.h"
#include "OxFormPersistence.h"
#include "OxFormSelectAppDataDir.h"
#include "OxFormStartup.h"
#include "OxFormTipOfDay.h"
#include "OxFormUserProfileEdit.h"
#include "OxItemIcons.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxMainApplySettings.h"
#include "OxMainCommands.h"
#include "OxMainCommandsUi.h"
#include "OxMainWindowServices.h"
#include "OxNavPaneSplitView.h"
#include "OxPaneMetaData.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxPanePageCtrlsDockedForms.h"
#include "OxPaneTrash.h"
#include "OxTrayIcon.h"
#include "OxUAppFolders.h"
#include "OxUClockChangeSignal.h"
#include "OxUCvRelationship.h"
#include "OxUDataFolders.h"
#include "OxUDebugLog.h"
#include "OxUNavTreeList.h"
#include "OxUNavTreeView.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUNewVersionAlerter.h"
#include "OxUPrompt.h"
#include "OxUShellServices.h"
#include "OxUTerminationSignal.h"
#include "OxUToolsPath.h"
#include "OxUWorkOffline.h"
#include "OxXMLStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QSessionManager>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// The tab widget whose page the object is (a page sits in the tab widget's stack).
QTabWidget* OwningTabs(QObject* object)
{
    // A page's direct parent is the tab widget's inner stack, so the tab widget is two levels up.
    // The indexOf test rejects other widgets that happen to sit at the same depth.
    auto* page = qobject_cast<QWidget*>(object);
    if (!page || !page->parentWidget())
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// The window's own tray icon as the close decision and the fatal end see it.
class TOxOwnTray : public IOxMainWindowTray {
public:
    explicit TOxOwnTray(TOxTrayIcon& icon)
        : FIcon(icon)
    {
    }
    // Availability asks just whether the icon object exists; TOxSettingsTray asks in addition
    // whether it is visible.
    bool IsTrayAvailable() const override { return FIcon.Icon() != nullptr; }
    void MinimizeToTray() override { FIcon.MinimizeToTray(); }
    void DisableTrayIcon() override
    {
        if (FIcon.Icon())
            FIcon.Icon()->hide();
    }

private:
    // A reference, not ownership: the window resets its TOxOwnTray in the destructor body, before
    // Qt deletes the window's children.
    TOxTrayIcon& FIcon;
};

// The tray icon as the main settings switch it; hiding on minimise is read by
// the icon itself each time.
class TOxSettingsTray : public IOxSettingsTray {
public:
    explicit TOxSettingsTray(TOxTrayIcon& icon)
        : FIcon(icon)
    {
    }
    bool IsTrayIconEnabled() const override { return FIcon.Icon() && FIcon.Icon()->isVisible(); }
    void SetTrayIconEnabled(bool enabled) override
    {
        if (FIcon.Icon())
            FIcon.Icon()->setVisible(enabled);
    }

private:
    TOxTrayIcon& FIcon;
};

} // namespace

const QString TFormMain::WindowClassName = QStringLiteral("Corvelle");

TFormMain::TFormMain(TDMLocators& locators, QWidget* parent)
    : QMainWindow(parent)
    , FLocators(locators)
    , FCore(std::make_unique<TOxMainWindowCore>(locators, static_cast<IOxMainWindowHost&>(*this)))
{
    setObjectName(QStringLiteral("FormMain"));
    setProperty("windowClassName", WindowClassName);
    setWindowTitle(QStringLiteral("Corvelle"));
    // The data module first: the panes read through it.
    FCore->FormCreate();
    BuildControls();
    BuildPanes();
    // This placement holds until RestoreLayout reads a stored geometry, and it stays in force when
    // the settings store is not open by then.
    PlaceAtFirstStart();

    FPostStartTimer.setSingleShot(true);
    // Single-shot, so a burst of changes in the tree ends in one refill: ShowTopNavTree starts
    // this timer with 0 ms while it is idle and leaves it alone while it runs.
    FFolderListRefresh.setSingleShot(true);
    connect(&FFolderListRefresh, &QTimer::timeout, this, [this] { RefreshFolderList(); });
    connect(&FPostStartTimer, &QTimer::timeout, this, [this] {
        FCore->PostStartTimerTimer();
        StartNewVersionAlerter();
    });

    FPersistence = std::make_unique<TOxFormPersistence>(this);
    FPersistence->KeyPath = JoinPath(FLocators.LayoutsLocator->GetFullPath(), QStringLiteral("Main Form"));
    // Separators are taken off the front one at a time until the key path is relative:
    // "//Layouts/Main Form" becomes "Layouts/Main Form".
    while (FPersistence->KeyPath.startsWith(QLatin1Char('/')) || FPersistence->KeyPath.startsWith(QLatin1Char('\\')))
        FPersistence->KeyPath.remove(0, 1);
    FPersistence->SetXmlStore(FLocators.AppSettingsXmlStore);
    // The geometry goes whole as the window system gave it (frame and
    // client alike), so a restart puts the window back where it was.
    FPersistence->StorageParts = {};
    FPersistence->OnGetSettings = [this](QObject*, TOxXMLKey* key) { ReadWindowLayout(key); };
    FPersistence->OnSetSettings = [this](QObject*, TOxXMLKey* key) { WriteWindowLayout(key); };
    FPersistence->OnGetDefaults = [this](QObject*) { PlaceAtFirstStart(); };

    // The desktop session ends or a service manager stops the program: a
    // real close, never a minimisation to the tray.
    try {
        FTermination = new TOxTerminationSignal(this);
        FTermination->OnTerminate = [this] { FCore->EndSession(); };
    } catch (const std::exception&) {
        // A failure here does not stop the start; the window carries on without the termination
        // signal.
        FTermination = nullptr;
    }
    // A set clock re-arms the reminders.
    try {
        auto* clock = new TOxClockChangeSignal(this);
        clock->OnClockChanged = [this] { FCore->WMTimeChange(); };
    } catch (const std::exception&) {
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Just the flag is set, so that a close that follows is taken for a real exit.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { FCore->RealExit = true; });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // A quit that did not come from closing the window would miss the core's close steps,
            // so close() runs them through closeEvent. FExited keeps a window that has already
            // closed from going through them twice.
            if (!FExited && FCore->DataModule() && !FCore->DataModule()->IsExiting()) {
                FCore->RealExit = true;
                close();
            }
        });
    }

    OnEndProcess = [](int exitCode) {
        // The whole code goes to the error output; the status is one that fits.
        const int status = OxProcessExitStatus(exitCode);
        QTextStream(stderr) << "Corvelle: ended with code " << exitCode << " (exit status " << status << ")"
                            << Qt::endl;
        // _exit runs no destructors or exit handlers and does not flush the C streams, so they are
        // flushed by hand first.
        std::fflush(nullptr);
        ::_exit(status);
    };
    // The data module reaches the window's controls by name.
    for (const char* name : { "NavPane", "AllFoldersPage", "KeywordIndexPage", "HighlightsPage", "TasksPage",
             "StatusBar", "ProgressBar", "PnlHoistsHolder", "PgCtlHoists", "PnlAssnListHolder", "AssnList",
             "btnCloseHoist", "PnSplitTitle", "PaneMetaData" })
        FCore->DataModule()->SetControl(QLatin1String(name), findChild<QObject*>(QLatin1String(name)));
}

// The order follows who points at whom: users of the panes, the idle hook and the core's flag are
// detached or freed before the thing they point to.
TFormMain::~TFormMain()
{
    FPostStartTimer.stop();
    // Without the exit routine (a fatal end) the panes still go before the
    // data module.
    FreePanes();
    if (FServices && DM1())
        FServices->Detach(*DM1());
    // The controller was built on FIdleHook and must go while the hook still exists.
    FActionUpdate.reset();
    if (FActions)
        FActions->SetHandler(ahMainWindow, nullptr);
    // The hook can outlive this destructor body, so its callback, which works on FActions, is
    // cleared before FActions is freed.
    if (FIdleHook)
        FIdleHook->OnUpdateActions = nullptr;
    FActions.reset();
    // FTray may point at the adapter held by FOwnTray, so it is cleared before the adapter goes.
    FTray = nullptr;
    FOwnTray.reset();
    // The tray icon holds the address of the core's RealExit flag, which would dangle once the
    // core is released below.
    if (FTrayIcon)
        FTrayIcon->SetRealCloseFlag(nullptr);
    // The core's navigation tree records own their views.
    FCore.reset();
}

// Creates the fixed frame of the window. The object names are the links to the rest of the code:
// FrameHolder, SplitViewHolder, the constructor's SetControl loop and the persisted layout hooks
// reach widgets through them or through fields filled here, and a renamed widget makes its
// findChild lookup return null.
void TFormMain::BuildControls()
{
    auto* main = new QSplitter(Qt::Horizontal, this);
    main->setObjectName(QStringLiteral("SplitNavFrame"));

    // The left column: the navigation pane with the top tree, the hoists and
    // the associated items.
    FPaneNav = new TPaneNav(DM1()->NavTreeList(), DM1()->NavTreeSource(), main);
    // A data module that is already gone counts as exiting too, so a late call from the pane is
    // answered like one during shutdown.
    FPaneNav->IsExiting = [] { return !DM1() || DM1()->IsExiting(); };
    // A width too narrow to show the pane (a collapsed splitter stored 0)
    // brings it back at its first width.
    FPaneNav->OnRestoreWidth = [main](int width) {
        // A stored 0 lies below the minimum and gives FirstNavPaneWidth. The work area gets the
        // rest, but at least 1 pixel, because QSplitter collapses a widget given size 0: 260 shown
        // in a splitter 200 wide would leave -60, which becomes 1.
        const int shown = width < MinNavPaneWidth ? FirstNavPaneWidth : width;
        main->setSizes({ shown, std::max(main->width() - shown, 1) });
    };
    connect(main, &QSplitter::splitterMoved, this, [this] { SyncViewChecks(); });

    // The work area: the header strip above the pages pane's two page controls.
    auto* work = new QWidget(main);
    work->setObjectName(QStringLiteral("PnlWorkArea"));
    auto* workLayout = new QVBoxLayout(work);
    workLayout->setContentsMargins(0, 0, 0, 0);
    workLayout->setSpacing(0);
    FHeaderHolder = new QWidget(work);
    FHeaderHolder->setObjectName(QStringLiteral("PnlHeaderHolder"));
    auto* headerLayout = new QVBoxLayout(FHeaderHolder);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    workLayout->addWidget(FHeaderHolder);

    auto* frames = new QSplitter(Qt::Vertical, work);
    frames->setObjectName(QStringLiteral("SplitView"));
    workLayout->addWidget(frames, 1);
    // The tip of the day, under the work area while a tip shows.
    FTipHolder = new QWidget(work);
    FTipHolder->setObjectName(QStringLiteral("pnlTipOfDay"));
    auto* tipLayout = new QVBoxLayout(FTipHolder);
    tipLayout->setContentsMargins(0, 0, 0, 0);
    FTipHolder->setFixedHeight(110);
    FTipHolder->hide();
    workLayout->addWidget(FTipHolder);
    auto* frameHolder = new QFrame(frames);
    frameHolder->setObjectName(QStringLiteral("PnlFrameHolder"));
    auto* frameLayout = new QVBoxLayout(frameHolder);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto* splitView = new QWidget(frames);
    splitView->setObjectName(QStringLiteral("PnlSplitView"));
    auto* splitLayout = new QVBoxLayout(splitView);
    splitLayout->setContentsMargins(0, 0, 0, 0);
    splitLayout->setSpacing(0);
    auto* splitHeader = new QWidget(splitView);
    splitHeader->setObjectName(QStringLiteral("PnlSplitViewHeader"));
    auto* splitHeaderLayout = new QHBoxLayout(splitHeader);
    splitHeaderLayout->setContentsMargins(3, 0, 0, 0);
    auto* splitTitle = new QLabel(splitHeader);
    splitTitle->setObjectName(QStringLiteral("PnSplitTitle"));
    splitTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // Titles come with every "&" doubled: a buddy makes the label show each
    // pair as one "&" (a doubled text names no shortcut).
    splitTitle->setBuddy(splitHeader);
    splitHeaderLayout->addWidget(splitTitle, 1);
    splitLayout->addWidget(splitHeader);
    // Hidden until PlaceSplitView shows it as the split controller says.
    splitView->hide();

    main->setStretchFactor(0, 1);
    main->setStretchFactor(1, 3);
    main->setSizes({ FirstNavPaneWidth, 740 });
    setCentralWidget(main);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    auto* connection = new QLabel(statusBar());
    connection->setObjectName(QStringLiteral("StatusConnection"));
    statusBar()->addPermanentWidget(connection);
    auto* progress = new QProgressBar(statusBar());
    progress->setObjectName(QStringLiteral("ProgressBar"));
    progress->setMaximumWidth(160);
    progress->hide();
    statusBar()->addPermanentWidget(progress);
}

// Creates what fills the frame, in order of need: FActions comes first because nearly all the
// wiring below hangs handlers on it, and WireOwnCommands comes last because it uses the navigation
// pane, the header strip and the split controller. The page controls are created here but reach
// the work area in DockPagesPane.
void TFormMain::BuildPanes()
{
    // Menus and toolbars; actions without a handler stay disabled.
    FActions = std::make_unique<TOxMainActions>(this, QString());
    FActions->Install();
    // Command handlers put themselves behind the actions through it.
    FCore->DataModule()->SetControl(QStringLiteral("MainActions"), FActions.get());
    FActions->SetItemHandler(QStringLiteral("miFileExitClick"), [this] {
        // Set before close(), because closeEvent asks FormCloseQuery during that call and the
        // query reads this flag.
        FCore->RealExit = true;
        close();
    });
    // The window's own commands.
    FCommands = std::make_unique<TOxMainCommands>(FCore->Settings());
    new TOxMainCommandsUi(*FCommands, this);
    FCommands->OnCloseWindow = [this] {
        FCore->RealExit = true;
        close();
    };
    FCommands->OnOpenItem = [](const TOxRQId& itemId) { ShellServices().OpenItemByRQId(itemId); };
    FCommands->OnIsWorkingOffline = &IsWorkingOffline;
    FWindowActions = std::make_unique<TOxMainWindowActionHandler>(*FCommands);
    FActions->SetHandler(ahMainWindow, FWindowActions.get());
    FCommands->OnGetDefaultDBFolder = [this] {
        TOxInfoSvcs* infoSvcs = FCore->DefaultInfoSvcs();
        // An empty folder covers both cases without a local database: no default repository is
        // open, or the open one is of another kind.
        auto local = infoSvcs ? std::dynamic_pointer_cast<IOxCvRepositoryLocal>(infoSvcs->GetRepository()) : nullptr;
        return local ? local->GetDBDirectory() : QString();
    };
    // Navigation requests of the data module and the panes, and the address
    // bar and search box in their places of the toolbars.
    FServices = std::make_unique<TOxMainWindowServices>();
    FServices->Attach(*DM1());
    // A hoist opens the Hoists block to half the page; without these the
    // block stayed at its minimum, one row of the hoisted tree.
    FServices->OnGetHeights = [this] {
        TOxHoistAssHeights heights;
        if (!FPaneNav)
            return heights;
        const TOxLeftColumnSizes sizes = FPaneNav->ColumnSizes();
        heights.AllFoldersPage = sizes.PageClientHeight;
        heights.HoistAss = sizes.HoistAssHeight;
        heights.HoistAssClient = sizes.HoistAssClientHeight();
        heights.Hoists = sizes.HoistsHeight();
        heights.HoistsMin = sizes.HoistsMinHeight;
        heights.AssnList = sizes.AssnHeight;
        heights.AssnListMin = sizes.AssnMinHeight;
        return heights;
    };
    // Two heights are enough: the hoists get what the block height leaves after the associated
    // items and the splitter, as the sum in showEvent shows.
    FServices->OnSetHeights = [this](const TOxHoistAssHeights& heights) {
        if (FPaneNav)
            FPaneNav->SetBlockHeights(heights.HoistAss, heights.AssnList);
    };
    FServices->OnOpenItemReferenceUrl = [](const QString& url, TOxOpenLocation, TOxOpenLocationModifier modifier,
                                            TOxOpenMode) { ShellServices().OpenItemReferenceUrl(url, modifier); };
    // The modifier comes before the location here, the reverse of the order in
    // OnOpenItemReferenceUrl above, so the parameters must not be copied from one to the other.
    FServices->OnDocNavigate = [](const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation location) {
        ShellServices().Navigate(url, modifier, location);
    };
    FAddressBar = std::make_unique<TOxAddressBar>(&DM1()->NavTreeSource());
    FAddressBar->OnNavigate = [](const TOxNavRequest& request) {
        if (DM1())
            DM1()->RequestNavigate(request.Url, request.Location, request.Modifier, request.Mode);
    };
    FAddressBar->OnTypedUrlsChanged = [this] { OxSaveBrowserLists(FLocators, &FAddressBar->TypedUrls(), nullptr); };
    FAddressHolder = new TOxAddressBarWidget(*FAddressBar);
    FActions->SetContainerWidget(QStringLiteral("miBwsrAddressBar"), FAddressHolder);
    FActions->SetItemHandler(QStringLiteral("miBwsrGoClick"), [this] {
        if (FAddressHolder)
            FAddressHolder->Go();
    });
    FActions->OnFitAddressBox = [this](QToolBar* bar) { OxFitAddressHolder(bar, FAddressHolder); };
    FActions->SetContainerWidget(QStringLiteral("cbSimpleSearch"), new TOxSearchBoxWidget);
    // The standard tools fill a row of a window 1,000 pixels wide: the
    // search box gets a row of its own rather than the overflow menu.
    if (QToolBar* search = FActions->Toolbar(QStringLiteral("SimpleSearchToolbar")))
        insertToolBarBreak(search);
    // The search box brings its own "Search Cv" and "Web Search" buttons.
    for (const char* name : { "btnSimpleSearch", "btnWebSearch" })
        if (QAction* duplicate = FActions->Item(QLatin1String(name)))
            duplicate->setVisible(false);
    FActions->SetItemHandler(QStringLiteral("miUseOtherDBClick"), [this] { FCommands->UseOtherDatabase(); });
    FActions->SetItemHandler(QStringLiteral("miSorvaneClick"), [this] { FCommands->PasswordProtectDatabase(); });
    // Adding the toolbar to this layout moves it into the split view's header, so it appears and
    // disappears with the split view.
    if (auto* splitHeader = findChild<QWidget*>(QStringLiteral("PnlSplitViewHeader"));
        splitHeader && FActions->AuxViewToolbar())
        splitHeader->layout()->addWidget(FActions->AuxViewToolbar());
    FActions->HideFormToolbars();
    // The actions' state follows their handlers in the idle round.
    FIdleHook = new TOxAppIdleHook(this);
    // Idle rounds go on while the program shuts down, so the actions are left alone once the data
    // module is gone or exiting.
    FIdleHook->OnUpdateActions = [this] {
        if (FActions && DM1() && !DM1()->IsExiting())
            FActions->UpdateActions();
    };
    FIdleHook->Attach();
    FActionUpdate = std::make_unique<TOxActionUpdateController>(*FIdleHook);

    // The pages pane; its page controls dock into the work area at the start.
    FPanePageCtrls = TFormOxBase::Create<TPanePageCtrls>(this);
    // Created as a plain child instead of a window of its own, and kept hidden: the user sees its
    // page controls, which DockPagesPane takes out of it.
    FPanePageCtrls->setWindowFlags(Qt::Widget);
    FPanePageCtrls->hide();
    // A closed tab's record frees its sheet with the form on it.
    FPanePageCtrls->OnPageCloseRequest = [](TPanePageCtrls* pane, QWidget* sheet) {
        int control = -1;
        int tab = -1;
        if (pane->PageControlInfoList().FindTabBySheet(sheet, control, tab))
            pane->PageControlInfoList().GetItem(control).Tabs.Delete(tab);
    };

    FPaneMetaData = TFormOxBase::Create<TPaneMetaData>(FHeaderHolder);
    FPaneMetaData->setWindowFlags(Qt::Widget);
    FHeaderHolder->layout()->addWidget(FPaneMetaData);
    // Closing hides the strip but keeps the pane, which goes on receiving items through
    // OnShowMetaData and can be shown again from the View menu.
    FPaneMetaData->OnCloseRequest = [this](TPaneMetaData*) { FHeaderHolder->hide(); };
    DM1()->OnShowMetaData = [this](const TOxRQId& id) {
        if (FPaneMetaData)
            FPaneMetaData->SetRelship(id);
    };
    // The split view's side and visibility follow its controller, which keeps
    // the main settings.
    FSplitCtlr = std::make_unique<TOxSplitViewCtlr>(&FCore->Settings());
    FSplitCtlr->LoadAlignFromSettings();
    // Assigned after LoadAlignFromSettings, so reading the stored side cannot already call
    // PlaceSplitView.
    FSplitCtlr->OnChanged = [this] {
        PlaceSplitView();
        UpdateViewToolbars();
    };
    // Queued, so the toolbars are looked at after the caller's change is complete. With the window
    // as the context object, a call still pending when the window is destroyed is dropped.
    DM1()->OnUpdateToolbar = [this] { QMetaObject::invokeMethod(this, [this] { UpdateViewToolbars(); }, Qt::QueuedConnection); };
    if (auto* frames = findChild<QSplitter*>(QStringLiteral("SplitView")))
        connect(frames, &QSplitter::splitterMoved, this, [this] {
            // The size is stored just while the split view is visible, since a hidden one has no
            // size worth keeping.
            if (QWidget* split = SplitViewHolder(); split && split->isVisible())
                FSplitCtlr->SetSize(split->size());
        });
    // "Hide/Show Headers" as the layout keeps it.
    FPaneNav->IsHeaderVisible = [this] { return !FHeaderHolder->isHidden(); };
    FPaneNav->SetHeaderVisible = [this](bool visible) { FHeaderHolder->setVisible(visible); };
    DM1()->OnSplitPanelVisCtrl = [this](QObject*, QObject*, bool value, bool readOnly) {
        return FSplitCtlr->SplitPanelVisCtrl(value, readOnly);
    };

    // The tray icon, or a normal minimise where the desktop has none.
    FTrayIcon = new TOxTrayIcon(this, &FCore->Settings(), this);
    // The tray's Exit marks the close that the close query reads.
    FTrayIcon->SetRealCloseFlag(&FCore->RealExit);
    FTrayIcon->SetConnectionLabel(findChild<QLabel*>(QStringLiteral("StatusConnection")));
    FOwnTray = std::make_unique<TOxOwnTray>(*FTrayIcon);
    if (!FTray)
        FTray = FOwnTray.get();
    WireOwnCommands();
}

void TFormMain::WireOwnCommands()
{
    // View: the navigation pane, the header strip and the split view, each
    // a check item that shows the state it switches.
    FActions->SetItemHandler(QStringLiteral("miNavDisplayClick"), [this] {
        // A pane dragged to no width counts as not shown, so one click opens it instead of hiding
        // it. The 0 given to OnRestoreWidth is below the minimum and so picks FirstNavPaneWidth.
        if (IsNavPaneShown()) {
            FPaneNav->hide();
        } else {
            FPaneNav->show();
            // Dragged shut, it opens again at a width it can be used at.
            if (FPaneNav->width() < MinNavPaneWidth && FPaneNav->OnRestoreWidth)
                FPaneNav->OnRestoreWidth(0);
        }
        SyncViewChecks();
    });
    FActions->SetItemHandler(QStringLiteral("miHeaderMDClick"), [this] {
        // isHidden reports the strip's own switch, while isVisible would also be false whenever
        // the window around it is not on screen.
        FHeaderHolder->setVisible(FHeaderHolder->isHidden());
        SyncViewChecks();
    });
    FActions->SetItemHandler(QStringLiteral("miHideShowSplitClick"), [this] {
        FSplitCtlr->SplitPanelVisCtrl(!FSplitCtlr->IsVisible(), false);
        SyncViewChecks();
    });
    const QList<QPair<QString, TOxSplitViewAlign>> positions { { QStringLiteral("Top"), svaTop },
        { QStringLiteral("Bottom"), svaBottom }, { QStringLiteral("Left"), svaLeft },
        { QStringLiteral("Right"), svaRight }, { QStringLiteral("Off"), svaOff } };
    // The side completes the handler's name, so "Top" wires miViewSplitViewTopClick. The
    // init-capture copies align into the handler, because C++17 does not allow a structured
    // binding to be captured directly.
    for (const auto& [side, align] : positions) {
        FActions->SetItemHandler(QStringLiteral("miViewSplitView%1Click").arg(side), [this, align = align] {
            if (DM1() && DM1()->IsExiting())
                return;
            // The controller is told the room it has before the position changes; without a holder
            // it gets an invalid QSize.
            FSplitCtlr->DetailArea = SplitViewHolder() && SplitViewHolder()->parentWidget()
                ? SplitViewHolder()->parentWidget()->size()
                : QSize();
            FSplitCtlr->SetPosition(align);
            SyncViewChecks();
        });
    }
    FSplitCtlr->OnButtonState = [this](bool) { SyncViewChecks(); };

    // Tools and Help.
    FActions->SetItemHandler(QStringLiteral("miEditUserProfileClick"), [this] {
        // The leading :: picks the free function; without it the member of the same name would be
        // found. The settings are saved when the dialog reports true.
        if (::EditUserProfile(FCore->Settings(), this))
            FCore->Settings().SaveSettings();
    });
    FCommands->OnShowOptions = [] {
        if (!ShellServices().ShowOptions())
            OxMessageDlg(QStringLiteral("The options dialog is not available in this version yet. The settings "
                                    "are kept in the file Corvelle.xto of the program's data folder."),
            mtInformation, mbOK);
    };
    FActions->SetItemHandler(QStringLiteral("miToolsOptionsClick"), [this] { FCommands->ShowOptions(); });
    FActions->SetItemHandler(QStringLiteral("miAboutClick"), [this] { ShowAbout(); });
    FActions->SetItemHandler(QStringLiteral("miShowATipClick"), [this] { ShowATip(); });
    FActions->SetItemHandler(QStringLiteral("miHelpClick"), [] { OxShowHelp(96); });

    // The pop-up menus of the trees, the associated items and the lists.
    FPaneNav->OnTreeContextMenu
        = [this](TOxNavTreeView*, const QPoint& pos) { PopupMenu(QStringLiteral("NavTreePopup"), pos); };
    FPaneNav->OnAssnContextMenu = [this](const QPoint& pos) { PopupMenu(QStringLiteral("AssnListPopup"), pos); };
}

// Opens a named menu of FActions at a global position. An unknown name does nothing, and popup()
// returns at once instead of waiting for the choice.
void TFormMain::PopupMenu(const QString& name, const QPoint& globalPos)
{
    if (!FActions || (DM1() && DM1()->IsExiting()))
        return;
    if (QMenu* menu = FActions->Menu(name)) {
        // The idle round may not have run since the selection changed, so the items are brought up
        // to date before the menu is seen.
        FActions->UpdateActions();
        menu->popup(globalPos);
    }
}

// Sets the checks of the View items from the real state of the panes, not from the last click, so
// it can be called after any change: a click, a dragged splitter, a restored layout or a word from
// the split controller.
void TFormMain::SyncViewChecks()
{
    if (!FActions)
        return;
    const auto check = [this](const char* name, bool checked) {
        if (QAction* item = FActions->Item(QLatin1String(name))) {
            // An action shows a check mark just when it is checkable, so this comes before the
            // state is set.
            item->setCheckable(true);
            item->setChecked(checked);
        }
    };
    check("miNavDisplay", IsNavPaneShown());
    check("miHeaderMD", !FHeaderHolder->isHidden());
    check("miHideShowSplit", FSplitCtlr->IsVisible());
    // One value is compared with all five positions, so at most one of the items ends up checked.
    const TOxSplitViewAlign checked = FSplitCtlr->CheckedPosition();
    check("miViewSplitViewTop", checked == svaTop);
    check("miViewSplitViewBottom", checked == svaBottom);
    check("miViewSplitViewLeft", checked == svaLeft);
    check("miViewSplitViewRight", checked == svaRight);
    check("miViewSplitViewOff", checked == svaOff);
}

bool TFormMain::IsNavPaneShown() const
{
    // A splitter dragged shut leaves the pane "visible" at no width.
    return FPaneNav && !FPaneNav->isHidden() && FPaneNav->width() > 0;
}

void TFormMain::ShowAbout()
{
    TfrmAbout about(this);
    about.ProductUrl = DM1() ? DM1()->BuildRedirectUrl(QStringLiteral("Products")) : QString();
    about.VersionInfo.insert(QStringLiteral("FileVersion"), QCoreApplication::applicationVersion());
    about.VersionInfo.insert(QStringLiteral("LegalCopyRight"), QStringLiteral("Corvelle"));
    about.VersionInfo.insert(QStringLiteral("CreationDate"), OxProgramBuildDate());
    about.DataVersion = [this]() -> quint32 {
        TOxInfoSvcs* infoSvcs = FCore->DefaultInfoSvcs();
        // With no open repository the callback throws, so a missing database cannot be mistaken
        // for one of version 0.
        if (!infoSvcs || !infoSvcs->GetRepository())
            throw Exception(QStringLiteral("No default repository is open."));
        return quint32(infoSvcs->GetRepository()->GetReposVersion());
    };
    about.ContentCounters = [this] {
        // One counter is added for the default repository, and with none open the list stays
        // empty. The session handle is fetched when the counter runs, not when the list is built.
        QList<std::function<qint64()>> counters;
        if (TOxInfoSvcs* infoSvcs = FCore->DefaultInfoSvcs()) {
            counters.append([infoSvcs]() -> qint64 {
                const qint32 session = DM1()->MainContext()->GetSessionHandle(infoSvcs);
                return infoSvcs->GetRepository()->GetItemCount(session, true);
            });
        }
        return counters;
    };
    about.OpenUrl = [](const QString& url) { ShellOpen(url); };
    about.exec();
}

// Builds the tip pane once and returns early on later calls. The callbacks are set before the tips
// load, and a first tip is shown at the end unless the setting turns it off.
void TFormMain::CreateTipOfDay()
{
    if (FTipOfDay || !FTipHolder)
        return;
    FTipOfDay = TFormOxBase::Create<TFormTipOfDay>(FTipHolder);
    FTipOfDay->setWindowFlags(Qt::Widget);
    FTipHolder->layout()->addWidget(FTipOfDay);
    FTipOfDay->show();
    FTipOfDay->OnClose = [this](QObject*) { FTipHolder->hide(); };
    // The strip opens when a tip is really shown, so a missing or unreadable tips file leaves no
    // empty band under the work area.
    FTipOfDay->OnTipShown = [this](QObject*) { FTipHolder->show(); };
    TOxMainSettings& settings = FCore->Settings();
    FTipOfDay->OnNoStartupTipChanged = [&settings](QObject*, bool checked) {
        // The box and the setting have opposite senses: a checked "no tip" is stored as "False"
        // for ShowTipOfDayOnStartup. The comparison that follows avoids saving the settings when
        // the value is already right.
        const QString value = checked ? QStringLiteral("False") : QStringLiteral("True");
        if (settings.Value(QStringLiteral("ShowTipOfDayOnStartup")) != value) {
            settings.SetValue(QStringLiteral("ShowTipOfDayOnStartup"), value);
            settings.SaveSettings();
        }
    };
    const bool noStartupTip = settings.IsFalse(QStringLiteral("ShowTipOfDayOnStartup"));
    FTipOfDay->SetNoStartupTip(noStartupTip);
    QString aux;
    if (GetAppFolder(afkAuxFiles, aux, false) && QFileInfo(aux).isDir())
        FTipOfDay->SetResourceFolder(JoinPath(aux, QStringLiteral("TipResources")));
    // The tips come with the program, so they are read even where the
    // auxiliary folder (only the tips' pictures) is missing.
    const QString tips
        = JoinPath(FCore->ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : FCore->ProgramFolder,
            QStringLiteral("tipsOfDay_en-us.xml"));
    if (!QFileInfo::exists(tips))
        return;
    try {
        FTipOfDay->LoadTips(tips);
    } catch (const std::exception& error) {
        OxMessageDlg(GetLocalizedText(653, QStringLiteral("Error loading tips of the day")) + QStringLiteral("\n")
                + QString::fromUtf8(error.what()),
            mtError, mbOK);
        return;
    }
    if (!noStartupTip && FTipOfDay->TipCount() > 0) {
        bool valid = false;
        const int timeout = settings.Value(QStringLiteral("TipTimeout")).toInt(&valid);
        // A TipTimeout that is not a whole number, for instance an empty one, gives 30; any number
        // that parses is passed on as it is.
        FTipOfDay->SetTimeout(valid ? timeout : 30);
        // bounded(n) yields 0 to n - 1, so 5 tips give an index from 0 to 4. It needs a positive
        // n, which the TipCount test above provides.
        FTipOfDay->ShowTip(QRandomGenerator::global()->bounded(FTipOfDay->TipCount()));
    }
}

void TFormMain::ShowATip()
{
    if (!FTipOfDay || (DM1() && DM1()->IsExiting()))
        return;
    FTipOfDay->SetTimeout(-1);
    const int next = FTipOfDay->TipIndex() + 1;
    // The tips go round: after index 4 of 5 tips the next would be 5, which becomes 0.
    FTipOfDay->ShowTip(next < FTipOfDay->TipCount() ? next : 0);
}

void TFormMain::StartNewVersionAlerter()
{
    // Runs once and just in the running state. It is called after PostStartTimerTimer, which may
    // have taken the program out of that state or begun the exit.
    if (FAlerter || !DM1() || DM1()->GetAppState() != apsRunning)
        return;
    FAlerter = new TOxNewVersionAlerter(this);
    FAlerter->SetRunningVersion(DM1()->ProductVersion);
    FAlerter->SetVersionFileUrl(DM1()->BuildRedirectUrl(QStringLiteral("CvLatestVersionNum")));
    FAlerter->SetVersionDiffsUrl(DM1()->BuildRedirectUrl(QStringLiteral("CvVersionDiffs")));
    FAlerter->SetDownloadUrl(DM1()->BuildRedirectUrl(QStringLiteral("Downloads")));
    FAlerter->OnNavigateRequest = [](QObject*, const QString& url) {
        if (DM1())
            DM1()->RequestNavigate(url, olocDefault, olmDefault, omodDefault);
    };
    // The windows are attached before Start, so they are in place whenever the first answer
    // arrives.
    AttachNewVersionWindows(FAlerter, this);
    FAlerter->Start();
}

// Moves the split view to the side its controller names and shows or hides it there. A size is set
// just when it goes from hidden to shown; a view that was already visible is left to the splitter.
void TFormMain::PlaceSplitView()
{
    QWidget* split = SplitViewHolder();
    auto* frames = split ? qobject_cast<QSplitter*>(split->parentWidget()) : nullptr;
    if (!frames)
        return;
    const TOxSplitViewAlign align = FSplitCtlr->Align();
    // Read before setVisible below, which would otherwise erase the difference between a newly
    // shown view and one already open.
    const bool wasHidden = split->isHidden();
    frames->setOrientation(align == svaLeft || align == svaRight ? Qt::Horizontal : Qt::Vertical);
    // insertWidget moves a widget that is already in the splitter, so no removal is needed: top
    // and left go to index 0, the other sides to index 1.
    frames->insertWidget(align == svaTop || align == svaLeft ? 0 : 1, split);
    split->setVisible(FSplitCtlr->IsVisible());
    if (FSplitCtlr->IsVisible() && wasHidden) {
        // A newly shown split view takes the size it had (a third of the
        // work area the first time), never less than its least extent.
        const bool across = frames->orientation() == Qt::Horizontal;
        const int extent = across ? frames->width() : frames->height();
        const int kept = across ? FSplitCtlr->Size().width() : FSplitCtlr->Size().height();
        // With an extent of 900 and no kept size the split view gets 300, unless MinShownExtent
        // asks for more, and the frame beside it the rest; the upper bound is 720. Capping the
        // lower bound at half the extent keeps it from passing the upper one, which std::clamp
        // requires even in a window of hardly any size.
        const int part = std::clamp(kept > TOxSplitViewCtlr::MinRestoredHeight ? kept : extent / 3,
            std::min(TOxSplitViewCtlr::MinShownExtent, extent / 2), std::max(1, extent * 4 / 5));
        frames->setSizes(
            frames->indexOf(split) == 0 ? QList<int> { part, extent - part } : QList<int> { extent - part, part });
    }
}

// Chooses the toolbars by the kind of the active form in each page control, 0 being the main one
// and 1 the one in the split view. A control without an active form passes a null widget to
// FormKindOf.
void TFormMain::UpdateViewToolbars()
{
    if (!FActions || !FPanePageCtrls || !DM1() || DM1()->IsExiting())
        return;
    TOxPageControlInfoList& pages = FPanePageCtrls->PageControlInfoList();
    const auto kindOf = [&](int control) {
        return TOxMainActions::FormKindOf(qobject_cast<QWidget*>(pages.GetItem(control).GetActiveForm()));
    };
    const QWidget* split = SplitViewHolder();
    FActions->UpdateViewToolbars(kindOf(0), split && split->isVisible(), kindOf(1));
}

void TFormMain::ApplySettings()
{
    FSplitCtlr->DetailArea
        = SplitViewHolder() && SplitViewHolder()->parentWidget() ? SplitViewHolder()->parentWidget()->size() : QSize();
    // Read here, not at creation: no settings store is touched before the
    // start-up body has its folders and has seen whether this is a first start.
    OxLoadBrowserLists(FLocators, &FAddressBar->TypedUrls(), nullptr);
    // The adapter lives for this one call. Where the desktop has no tray icon, a null pointer is
    // passed in its place.
    TOxSettingsTray tray(*FTrayIcon);
    OxApplyMainSettings(FCore->Settings(), *FSplitCtlr, FTrayIcon->Icon() ? &tray : nullptr);
}

TPanePageCtrls* TFormMain::PanePageCtrls() const
{
    return FPanePageCtrls.data();
}

TPaneMetaData* TFormMain::PaneMetaData() const
{
    return FPaneMetaData.data();
}

TFormCvItemList* TFormMain::FolderList() const
{
    return FFolderList.data();
}

// The caption of a node's list: the tree's root, which has none of its own,
// is the top level; the list of an item that is no folder is named apart
// from the item's own window, which bears its caption.
static QString ListCaption(const TOxNavNode& node)
{
    // A folder "Work" is captioned "Work", and an item "Report" of another type "Items in Report".
    // A nameless node that has a parent is not the root and follows the second rule.
    if (node.Caption.isEmpty() && !node.Parent)
        return QStringLiteral("Top Level View");
    return node.ItemType == OxItemTypeFolder ? node.Caption : QStringLiteral("Items in ") + node.Caption;
}

// Brings the tab that holds the form to the front and makes it stand for the given node. False
// means that no tab holds the form, and then nothing is changed.
bool TFormMain::ActivateTabOf(QWidget* form, const TOxNavNode& node)
{
    int control = -1;
    int tab = -1;
    if (!FPanePageCtrls->PageControlInfoList().FindTabByForm(form, control, tab))
        return false;
    TOxPageControlInfo& holder = FPanePageCtrls->PageControlInfoList().GetItem(control);
    TOxTabbedItemInfo& record = *holder.Tabs[tab];
    // The same tab serves one node after another, so its record has to name the node now shown
    // instead of the one it was docked for.
    record.RelshipRQId = node.RelshipId;
    record.ItemRQId = node.ItemId;
    holder.PageControl->SetPageCaption(record.Sheet, ShortenTabCaption(ListCaption(node)));
    holder.PageControl->SetActivePageIndex(holder.PageControl->IndexOfPage(record.Sheet));
    return true;
}

// The form lies somewhere inside a tab's page, so the page is found by ancestry. Just the main
// page control is searched, and without one the loop does not start.
void TFormMain::SetTabIcon(QWidget* form, const TOxNavNode& node)
{
    QTabWidget* tabs = FPanePageCtrls ? FPanePageCtrls->PgCtlMain() : nullptr;
    for (int i = 0; tabs && i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(form))
            tabs->setTabIcon(i, OxItemIcon(node.ItemType, node.ItemId.EntityId));
}

TPaneTrash* TFormMain::TrashPane() const
{
    return FTrash.data();
}

// Shows the deleted items in one pane that is created on first use and given a new node
// afterwards.
void TFormMain::ShowTrash(const TOxNavNode& node)
{
    if (!FTrash) {
        FTrash = TFormOxBase::Create<TPaneTrash>(DM1()->MainContext());
        FTrash->setWindowTitle(node.Caption);
        FTrash->Initialize();
        FTrash->OnOpenItemById = [](const TOxRQId& relshipId, TOxOpenLocation location,
                                     TOxOpenLocationModifier modifier, TOxOpenMode mode) {
            ShellServices().OpenRelationship(relshipId, location, modifier, mode);
        };
        FTrash->OnContextPopup = [this](QObject*, const QPoint& pos, bool& handled) {
            PopupMenu(QStringLiteral("TrashGridPopup"), pos);
            handled = true;
        };
        // Docked (and shown) first: a pane that cannot be seen only notes
        // that it must load.
        FPanePageCtrls->PageControlInfoList().GetItem(0).DockFormInNewTab(
            FTrash, node.RelshipId, true, true, node.ItemId);
        FTrash->SetTrashItemRQId(node.ItemId);
    } else {
        ActivateTabOf(FTrash, node);
    }
    SetTabIcon(FTrash, node);
    // Makes up for a load that was put off while the pane could not be seen, now that its tab is
    // at the front.
    if (FTrash->IsReloadPending())
        FTrash->Reload();
}

// Lists a node's children in one tab of the main page control, created on first use and reused for
// each later folder. A missing node or a null id leaves the present list as it is.
void TFormMain::ShowFolderList(const TOxNavNode* node)
{
    if (!node || !FPanePageCtrls || node->ItemId == NullRQId)
        return;
    // The deleted items are listed with where they came from.
    if (node->ItemId.EntityId == OxDeletedItemsFolderId) {
        ShowTrash(*node);
        return;
    }
    TOxPageControlInfo& info = FPanePageCtrls->PageControlInfoList().GetItem(0);
    if (!FFolderList) {
        FFolderList = TFormOxBase::Create<TFormCvItemList>(DM1()->MainContext());
        FFolderList->setWindowTitle(ListCaption(*node));
        // A double click or Enter on a row opens its item as File > Open does.
        FFolderList->OnOpenItemById = [](const TOxRQId& relshipId, TOxOpenLocation location,
                                          TOxOpenLocationModifier modifier, TOxOpenMode mode) {
            ShellServices().OpenRelationship(relshipId, location, modifier, mode);
        };
        FFolderList->OnContextPopup = [this](QObject*, const QPoint& pos, bool& handled) {
            PopupMenu(QStringLiteral("SearchResultsPopup"), pos);
            handled = true;
        };
        info.DockFormInNewTab(FFolderList, node->RelshipId, true, true, node->ItemId);
    } else {
        ActivateTabOf(FFolderList, *node);
        FFolderList->setWindowTitle(ListCaption(*node));
        // The rows of the previous folder go before the children of the new one are added.
        FFolderList->Clear();
    }
    SetTabIcon(FFolderList, *node);
    // This id is what the change handlers in ShowTopNavTree compare with and what
    // RefreshFolderList looks up, so it must change together with the list's content.
    FFolderListItem = node->ItemId;
    FFolderList->AddFolderChildren(node->ItemId);
}

void TFormMain::RefreshFolderList()
{
    auto* model = FTopNavTree ? qobject_cast<TOxNavTreeModel*>(FTopNavTree->model()) : nullptr;
    // The node is searched again by its id, because the timer fires after the change and an
    // earlier pointer may no longer be valid. If the folder itself has gone from the tree, the
    // list is left alone.
    const TOxNavNode* node = model ? model->FindNavNodeByItemRQId(FFolderListItem) : nullptr;
    if (!FFolderList || !node || !FPanePageCtrls || (DM1() && DM1()->IsExiting()))
        return;
    // In place: the user's tab stays the active one.
    int control = -1;
    int tab = -1;
    if (FPanePageCtrls->PageControlInfoList().FindTabByForm(FFolderList, control, tab)) {
        TOxPageControlInfo& holder = FPanePageCtrls->PageControlInfoList().GetItem(control);
        holder.PageControl->SetPageCaption(holder.Tabs[tab]->Sheet, ShortenTabCaption(ListCaption(*node)));
    }
    FFolderList->setWindowTitle(ListCaption(*node));
    // A change under the folder (a load, a paste, a rename) keeps what the
    // user picked in the list: a command chosen next acts on it.
    FFolderList->RefillFolderChildren(node->ItemId);
}

// Runs from ReleasePanes and again from the destructor, so a second pass has to find nothing left
// to free; FDockedForms is set to null by hand for that reason.
void TFormMain::FreePanes()
{
    if (FAlerter) {
        FAlerter->Stop();
        delete FAlerter.data();
    }
    FAssnObserver.reset();
    // The docked forms before the pane that holds their pages; the page
    // controls' records free their sheets while the controls still exist.
    delete FDockedForms;
    FDockedForms = nullptr;
    delete FFolderList.data();
    if (FTrash)
        FTrash->ReleaseObserver();
    delete FTrash.data();
    delete FPaneMetaData.data();
    if (FPanePageCtrls) {
        // After docking, the two page controls belong to the work area and survive the pane, so
        // they are deleted separately. Had they not been docked, they would go with the pane; the
        // QPointers would then be null, and deleting null does nothing.
        QPointer<QWidget> main = FPanePageCtrls->PgCtlMain();
        QPointer<QWidget> aux = FPanePageCtrls->PgCtlAux();
        delete FPanePageCtrls.data();
        delete main.data();
        delete aux.data();
    }
}

// An exception from a pane is logged and goes no further, so the caller can continue with its own
// steps.
void TFormMain::ReleasePanes()
{
    try {
        FreePanes();
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Freeing the panes failed: ") + QString::fromUtf8(error.what()), 2);
    }
}

void TFormMain::SetStartedMinimized(bool minimized)
{
    FCore->StartedMinimized = minimized;
    // The window is put far above the screen. The left position is kept, so MoveWindowTop can
    // bring it back by changing the top alone.
    if (minimized)
        move(x(), -10000);
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    const bool first = !FShownOnce;
    // Set before FormShow, so a show event that arrives while that call is running is not taken
    // for the first one.
    FShownOnce = true;
    FCore->FormShow();
    if (first && FPaneNav) {
        // The left column stacked as at every start: the associated items at
        // their least height, the hoists just above, the top tree taking the rest.
        QTimer::singleShot(0, this, [this] {
            if (!FPaneNav)
                return;
            const TOxLeftColumnSizes sizes = FPaneNav->ColumnSizes();
            const int assn = std::max(sizes.AssnMinHeight, 60);
            // The block's height is the sum of its parts: with least heights of 40 and 80 and a
            // splitter of 5, it is 60 + 80 + 5 = 145, of which the associated items get 80.
            FPaneNav->SetBlockHeights(std::max(sizes.HoistsMinHeight, 60) + assn + sizes.SplitterHeight, assn);
            // Hoists restored before the window had its size open the block
            // now that the page has one.
            if (TDM1* dm = DM1(); dm && dm->NavTreeList().Count() > 1 && dm->OnShowHoists)
                dm->OnShowHoists(nullptr, nullptr, true, false);
        });
    }
}

// The address box may sit in either of the two toolbars, and just the one that contains it is
// fitted.
void TFormMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The address box takes what the page tools leave of the new width.
    if (FAddressHolder && FActions)
        for (QToolBar* bar : { FActions->Toolbar(QStringLiteral("MainViewToolbar")), FActions->AuxViewToolbar() })
            if (bar && bar->isAncestorOf(FAddressHolder))
                OxFitAddressHolder(bar, FAddressHolder);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // When the query refuses, the event is ignored and the window lives on, with its timers still
    // running.
    if (!FCore->FormCloseQuery()) {
        event->ignore();
        return;
    }
    FPostStartTimer.stop();
    const bool terminate = FCore->FormClose();
    // Tells the aboutToQuit handler that the close steps are done, so it does not close the window
    // again.
    FExited = true;
    event->accept();
    // Comes last, because the default OnEndProcess ends the process and does not return.
    if (terminate)
        EndProcess(0);
}

// F1 opens the help topic nearest to the focus: the search climbs from the focused widget to the
// first positive helpContext. A widget without the property gives an invalid conversion and is
// passed over, and 96 remains when none is found or nothing has the focus.
void TFormMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        int context = 96;
        for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
            bool valid = false;
            const int own = widget->property("helpContext").toInt(&valid);
            if (valid && own > 0) {
                context = own;
                break;
            }
        }
        OxShowHelp(context);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TFormMain::ProcessMessages()
{
    // Handles pending events inside the caller, so timers and slots of this window can run before
    // the call returns.
    QCoreApplication::processEvents();
}

void TFormMain::DockPagesPane()
{
    if (FPanePageCtrls) {
        // Adding the page controls to these layouts takes them over from the hidden pane, which is
        // why FreePanes deletes them apart from it.
        FrameHolder()->layout()->addWidget(FPanePageCtrls->PgCtlMain());
        SplitViewHolder()->layout()->addWidget(FPanePageCtrls->PgCtlAux());
        // The view toolbars follow the form brought to the front, once the
        // change that brought it there is over.
        for (QTabWidget* tabs : { FPanePageCtrls->PgCtlMain(), FPanePageCtrls->PgCtlAux() })
            if (tabs)
                connect(tabs, &QTabWidget::currentChanged, this,
                    [this] { QMetaObject::invokeMethod(this, [this] { UpdateViewToolbars(); }, Qt::QueuedConnection); });
        FDockedForms = new TOxDockedItemForms(FPanePageCtrls, DM1()->MainContext(), this);
        FDockedForms->SetSplitTitle = [this](const QString& title) {
            if (auto* label = findChild<QLabel*>(QStringLiteral("PnSplitTitle")))
                label->setText(title);
        };
    }
    FPaneNav->CloseHoistButton()->hide();
    if (OnDockPagesPane)
        OnDockPagesPane(FrameHolder(), SplitViewHolder());
}

void TFormMain::LoadAssnGridLayout()
{
    if (OnLoadAssnGridLayout)
        OnLoadAssnGridLayout();
}

void TFormMain::SaveAssnGridLayout(const QString& fileName)
{
    if (OnSaveAssnGridLayout)
        OnSaveAssnGridLayout(fileName);
}

void TFormMain::StoreDockedAttributes()
{
    if (OnStoreDockedAttributes)
        OnStoreDockedAttributes();
}

QWidget* TFormMain::FrameHolder() const
{
    return findChild<QWidget*>(QStringLiteral("PnlFrameHolder"));
}

QWidget* TFormMain::SplitViewHolder() const
{
    return findChild<QWidget*>(QStringLiteral("PnlSplitView"));
}

QWidget* TFormMain::NavPane() const
{
    return FPaneNav;
}

QTabWidget* TFormMain::HoistsPageControl() const
{
    return findChild<QTabWidget*>(QStringLiteral("PgCtlHoists"));
}

QWidget* TFormMain::AssnListHolder() const
{
    return findChild<QWidget*>(QStringLiteral("PnlAssnListHolder"));
}

bool TFormMain::SelectPortableDataDir()
{
    std::unique_ptr<TFormSelectAppDataDir> form(TFormOxBase::Create<TFormSelectAppDataDir>(this));
    form->SetFolder(GetDefaultPortableAppDataDir());
    if (form->ShowModal() != mrOk)
        return false;
    OxSetPortableAppDataDir(PortableDataDirToStore(form->Folder(), GetInstallFolder()));
    return true;
}

void TFormMain::EditUserProfile(TOxMainSettings& settings)
{
    ::EditUserProfile(settings, this);
}

bool TFormMain::ChooseDatabaseFolder(const QString& proposal, QString& chosen)
{
    return OxSelectDirectory(
        this, GetLocalizedText(663, QStringLiteral("Select a folder to hold your database files")), proposal, chosen);
}

bool TFormMain::CheckDBBeforeOpen(const QString& dbFolder, QString& password)
{
    return OnCheckDBBeforeOpen ? OnCheckDBBeforeOpen(dbFolder, password) : true;
}

bool TFormMain::PromptDBPassword(const QString& prompt, QString& password)
{
    try {
        return ::PromptDBPassword(prompt, password, this);
    } catch (const std::exception&) {
        return false;
    }
}

void TFormMain::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TFormMain::ShowTopNavTree(TOxNavTreeRec* rec)
{
    FTopNavTree = FPaneNav->ShowTopTree(rec);
    // Selecting a folder publishes it as the focused place (the associated
    // items, the header and the docked forms follow) and lists its children
    // in the work area.
    connect(
        FTopNavTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
            if (auto* model = FTopNavTree ? qobject_cast<TOxNavTreeModel*>(FTopNavTree->model()) : nullptr)
                if (DM1() && !DM1()->IsExiting()) {
                    const TOxNavNode* node = model->NodeOf(current);
                    if (node)
                        TOxCvItemListDataSource::NotifyFocusedRelship(FTopNavTree, node->RelshipId);
                    ShowFolderList(node);
                }
        });
    // The shown folder's list follows what changes under it (a paste, a
    // drop, a rename) as the tree does.
    if (auto* model = qobject_cast<TOxNavTreeModel*>(FTopNavTree->model())) {
        const auto changed = [this, model](const QModelIndex& index) {
            const TOxNavNode* node = model->NodeOf(index);
            if (node && FFolderList && node->ItemId == FFolderListItem && !FFolderListRefresh.isActive())
                FFolderListRefresh.start(0);
        };
        connect(model, &QAbstractItemModel::rowsInserted, this, [changed](const QModelIndex& parent) { changed(parent); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [changed](const QModelIndex& parent) { changed(parent); });
        connect(model, &QAbstractItemModel::dataChanged, this,
            [changed](const QModelIndex& first, const QModelIndex& last) {
                for (int row = first.row(); row <= last.row(); ++row)
                    changed(first.siblingAtRow(row));
            });
    }
    ConnectStartedServices();
}

void TFormMain::ConnectStartedServices()
{
    // The associated items of the focused place.
    FAssnObserver = std::make_unique<TOxAssnListObserver>();
    FAssnObserver->SetAssnList(FPaneNav->AssnList());
    FAssnObserver->OnLoadAssociationList = [this](const TOxRQId& relshipId) {
        FAssnRelship = relshipId;
        if (OnLoadAssociationList) {
            OnLoadAssociationList(relshipId);
            return;
        }
        if (!FPaneNav || !DM1())
            return;
        if (relshipId == NullRQId)
            FPaneNav->AssnModel().Clear();
        else
            FPaneNav->AssnModel().Load(DM1()->NavTreeSource(), relshipId);
    };
    FAssnObserver->OnGetFocusedRelship
        = [this] { return OnGetFocusedAssnRelship ? OnGetFocusedAssnRelship() : FAssnRelship; };
    // A caption change of the shown place reaches the split view's title.
    FAssnObserver->OnIsAssnPageShown = [this] {
        return FPanePageCtrls && findChild<QLabel*>(QStringLiteral("PnSplitTitle"))
            && FPanePageCtrls->PgCtlAux()->currentWidget()
            == FPanePageCtrls->FixedPage(QStringLiteral("SPPageAssnList"));
    };
    FAssnObserver->OnFindRelshipCaption = [](const TOxRQId& relshipId, QString& caption) {
        const auto relationship = DM1() ? DM1()->NavTreeSource().FindRelship(relshipId) : nullptr;
        if (relationship)
            caption = relationship->GetCaption();
        return bool(relationship);
    };
    FAssnObserver->OnSetSplitViewTitle = [this](const QString& title) {
        if (auto* label = findChild<QLabel*>(QStringLiteral("PnSplitTitle")))
            label->setText(title);
    };
    FAssnObserver->Subscribe();
    // Servers and proxies that ask for credentials ask the user.
    if (TOxNetCredentialsMgr* credentials = FCore->Credentials())
        OxInstallCredentialsPrompt(*credentials);
}

bool TFormMain::GetCaption(const QString& name, bool hint, QString& text)
{
    QObject* object = findChild<QObject*>(name);
    if (!object)
        return false;
    if (hint) {
        if (auto* action = qobject_cast<QAction*>(object))
            text = action->toolTip();
        else if (auto* widget = qobject_cast<QWidget*>(object))
            text = widget->toolTip();
        else
            return false;
        return true;
    }
    if (auto* action = qobject_cast<QAction*>(object))
        text = action->text();
    else if (auto* menu = qobject_cast<QMenu*>(object))
        text = menu->title();
    else if (auto* label = qobject_cast<QLabel*>(object))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(object))
        text = button->text();
    else if (QTabWidget* tabs = OwningTabs(object))
        text = tabs->tabText(tabs->indexOf(static_cast<QWidget*>(object)));
    else
        return false;
    return true;
}

void TFormMain::SetCaption(const QString& name, bool hint, const QString& text)
{
    QObject* object = findChild<QObject*>(name);
    if (!object)
        return;
    if (hint) {
        if (auto* action = qobject_cast<QAction*>(object))
            action->setToolTip(text);
        else if (auto* widget = qobject_cast<QWidget*>(object))
            widget->setToolTip(text);
        return;
    }
    if (auto* action = qobject_cast<QAction*>(object))
        action->setText(text);
    else if (auto* menu = qobject_cast<QMenu*>(object))
        menu->setTitle(text);
    else if (auto* label = qobject_cast<QLabel*>(object))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(object))
        button->setText(text);
    else if (QTabWidget* tabs = OwningTabs(object))
        tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(object)), text);
}

void TFormMain::ApplyLocalization()
{
    OxLocalizeControls(*this);
    if (OnApplyLocalization)
        OnApplyLocalization();
}

void TFormMain::SetupHelp()
{
    CreateTipOfDay();
    setProperty("helpContext", 96);
    for (const auto& [name, context] : OxMainWindowHelpContexts()) {
        if (QObject* object = findChild<QObject*>(name))
            object->setProperty("helpContext", context);
    }
}

void TFormMain::RestoreLayout()
{
    if (FPersistence->XmlStore() && FPersistence->XmlStore()->IsOpen())
        FPersistence->RestoreSettings();
    // The toolbars' arrangement lives beside the application settings.
    if (FActions && !gAppDataBaseDir.isEmpty()) {
        FActions->SetLayoutFolder(gAppDataBaseDir);
        FActions->LoadLayout();
    }
    SyncViewChecks();
}

void TFormMain::SaveLayout()
{
    if (FPersistence->XmlStore() && FPersistence->XmlStore()->IsOpen())
        FPersistence->SaveSettings();
    if (FActions && !gAppDataBaseDir.isEmpty()) {
        FActions->SetLayoutFolder(gAppDataBaseDir);
        FActions->SaveLayout();
    }
}

namespace {
const QString GeometryName = QStringLiteral("Geometry");
} // namespace

void TFormMain::PlaceAtFirstStart()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size(std::max(800, area.width() * 4 / 5), std::max(600, area.height() * 17 / 20));
    const QSize fitted = size.boundedTo(area.size());
    resize(fitted);
    move(area.left() + (area.width() - fitted.width()) / 2, area.top() + (area.height() - fitted.height()) / 2);
}

void TFormMain::ReadWindowLayout(TOxXMLKey* key)
{
    QString geometry;
    if (!key->TryReadString(GeometryName, geometry) || !restoreGeometry(QByteArray::fromBase64(geometry.toLatin1())))
        PlaceAtFirstStart();
    const TOxNavPaneLayout layout = TOxNavPaneLayout::Read(key);
    if (FPaneNav
        && (layout.NavPaneWidth || layout.NavPaneVisible || layout.ToolsInBar || layout.HeaderPaneVisible || layout.HoistAssHeight
            || layout.AssnHeight))
        FPaneNav->ReadLayout(layout);
    if (FSplitCtlr && (layout.SplitViewVisible || layout.SplitViewHeight || layout.SplitViewWidth))
        FSplitCtlr->ApplyLayout(layout);
}

void TFormMain::WriteWindowLayout(TOxXMLKey* key) const
{
    key->WriteString(GeometryName, QString::fromLatin1(saveGeometry().toBase64()));
    TOxNavPaneLayout layout;
    if (FPaneNav)
        FPaneNav->WriteLayout(layout);
    if (FSplitCtlr)
        FSplitCtlr->StoreLayout(layout);
    layout.Write(key);
}

void TFormMain::HideSplash()
{
    HideStartupSplash();
}

void TFormMain::StartPostStartTimer(int intervalMs)
{
    FPostStartTimer.start(intervalMs);
}

int TFormMain::WindowTop() const
{
    return y();
}

void TFormMain::MoveWindowTop(int top)
{
    move(x(), top);
}

void TFormMain::CloseWindow()
{
    // Not inside the show that runs the start-up: the close runs once the
    // event loop takes it.
    QTimer::singleShot(0, this, [this] { close(); });
}

bool TFormMain::IsTrayAvailable() const
{
    return FTray && FTray->IsTrayAvailable();
}

void TFormMain::MinimizeToTray()
{
    if (FTray && FTray->IsTrayAvailable())
        FTray->MinimizeToTray();
    else
        showMinimized();
}

void TFormMain::DisableTrayIcon()
{
    if (FTray)
        FTray->DisableTrayIcon();
}

void TFormMain::EndProcess(int exitCode)
{
    if (OnEndProcess)
        OnEndProcess(exitCode);
}

void TFormMain::ShowHandover(quint8 kind, quint32 flags, const QString& value)
{
    // The line tells the person and the tests what arrived.
    QTextStream(stderr) << "Hand-over: kind " << kind << " flags " << flags << " value \"" << value << "\"" << Qt::endl;
    if (!(flags & pfMinimized) && !FCore->StartedMinimized && isVisible()) {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    }
    if (OnHandover)
        OnHandover(kind, flags, value);
}
#include "moc_OxFormMain.cpp"
