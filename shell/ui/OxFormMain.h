#pragma once

#include "OxCvInclude.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeView.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QSplitter;
class QTabWidget;
class TDMLocators;
class TFormCvItemList;
class TOxDockedItemForms;
class TOxActionUpdateController;
class TOxAppIdleHook;
class TOxMainActions;
class TOxAddressBar;
class TOxAddressBarWidget;
class TOxMainCommands;
class TOxMainWindowActionHandler;
class TOxMainWindowServices;
class TOxSplitViewCtlr;
class TOxTrayIcon;
class TPaneTrash;
class TPaneMetaData;
class TPaneNav;
class TPanePageCtrls;
struct TOxNavNode;
class TOxFormPersistence;
class TOxTerminationSignal;
class TOxXMLKey;
class TOxAssnListObserver;
class TFormTipOfDay;
class TOxNewVersionAlerter;

// The program's main window. It owns everything that lives for the run
// through its core (TOxMainWindowCore), which holds the order of the start-up
// and the exit; the window builds the controls and answers the core's
// requests. The panes built elsewhere are docked into the named holders:
// PnlFrameHolder and PnlSplitView (the pages pane), NavPane (the navigation
// pane), PnlHoistsHolder (the hoists) and PnlAssnListHolder (the associations
// list).
class TFormMain : public QMainWindow, private IOxMainWindowHost, private IOxCaptionTarget {
    Q_OBJECT

public:
    // The window's class name, by which a second start finds it.
    static const QString WindowClassName;

    explicit TFormMain(TDMLocators& locators, QWidget* parent = nullptr);
    ~TFormMain() override;

    TOxMainWindowCore& Core() { return *FCore; }
    // "/min": the window stays off screen until the post-start timer.
    void SetStartedMinimized(bool minimized);
    // The tray icon's owner; the window's own tray icon when not set.
    void SetTray(IOxMainWindowTray* tray) { FTray = tray; }

    // Hooks the program sets: the database check before an open (the upgrade
    // dialog) and the end of the process (tests keep the process).
    std::function<bool(const QString& dbFolder, QString& password)> OnCheckDBBeforeOpen;
    std::function<void(int exitCode)> OnEndProcess;
    // Called for every parameter record served (a hand-over or the own command line).
    std::function<void(quint8 kind, quint32 flags, const QString& value)> OnHandover;

    // Where the panes built elsewhere go, and the hooks through which the
    // start-up and the exit routine reach them; unset hooks do nothing.
    QWidget* FrameHolder() const;
    QWidget* SplitViewHolder() const;
    QWidget* NavPane() const;
    QTabWidget* HoistsPageControl() const;
    QWidget* AssnListHolder() const;
    std::function<void(QWidget* frameHolder, QWidget* splitView)> OnDockPagesPane;
    std::function<void()> OnLoadAssnGridLayout;
    // The main command handler's answers for the associated items, when it runs.
    std::function<void(const TOxRQId& relshipId)> OnLoadAssociationList;
    std::function<TOxRQId()> OnGetFocusedAssnRelship;
    std::function<void(const QString& fileName)> OnSaveAssnGridLayout;
    std::function<void()> OnStoreDockedAttributes;
    // After the window's own captions, in the localisation pass.
    std::function<void()> OnApplyLocalization;

    TOxNavTreeView* TopNavTree() const { return FTopNavTree.data(); }
    // The panes built elsewhere that the window shows; null once the exit
    // routine freed them.
    TOxMainActions* Actions() const { return FActions.get(); }
    TOxMainCommands* Commands() const { return FCommands.get(); }
    TDMLocators& Locators() const { return FLocators; }
    TPaneNav* PaneNav() const { return FPaneNav; }
    TPanePageCtrls* PanePageCtrls() const;
    TPaneMetaData* PaneMetaData() const;
    TOxDockedItemForms* DockedForms() const { return FDockedForms; }
    TOxTrayIcon* TrayIcon() const { return FTrayIcon; }
    // The list of the folder last selected in a navigation tree, shown in a
    // tab of the main page control.
    TFormCvItemList* FolderList() const;
    void ShowFolderList(const TOxNavNode* node);
    // The "Deleted Items" pane, made and docked in the main page control on
    // first use; null before.
    TPaneTrash* TrashPane() const;
    void ShowTrash(const TOxNavNode& node);
    // Shows a pop-up menu of the action table at the point.
    void PopupMenu(const QString& name, const QPoint& globalPos);
    QTimer& PostStartTimer() { return FPostStartTimer; }
    // Whether the exit routine has run.
    bool HasExited() const { return FExited; }
    // Answers the process exit code after the window closed.
    int ExitCode() const { return FCore->ExitCode; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void BuildPanes();
    void FreePanes();
    void PlaceSplitView();
    // The view toolbars copy the tools of the forms shown in the page areas.
    void UpdateViewToolbars();
    void SetTabIcon(QWidget* form, const TOxNavNode& node);
    void RefreshFolderList();
    // The layout values under the window's key: the window's geometry as
    // the window system keeps it, the navigation pane and the split view.
    void ReadWindowLayout(TOxXMLKey* key);
    void WriteWindowLayout(TOxXMLKey* key) const;
    // A first start: most of the screen the window opens on, centred.
    void PlaceAtFirstStart();
    // The window's own menu commands and pop-up menus.
    void WireOwnCommands();
    void SyncViewChecks();
    bool IsNavPaneShown() const;
    // The navigation pane's width at a first start, and the least one a
    // stored layout gives it.
    static constexpr int FirstNavPaneWidth = 260;
    static constexpr int MinNavPaneWidth = 40;
    void ShowAbout();
    void CreateTipOfDay();
    void ShowATip();
    void StartNewVersionAlerter();
    void ConnectStartedServices();
    bool ActivateTabOf(QWidget* form, const TOxNavNode& node);

    // IOxMainWindowHost
    void ProcessMessages() override;
    void DockPagesPane() override;
    bool SelectPortableDataDir() override;
    void EditUserProfile(TOxMainSettings& settings) override;
    bool ChooseDatabaseFolder(const QString& proposal, QString& chosen) override;
    bool CheckDBBeforeOpen(const QString& dbFolder, QString& password) override;
    bool PromptDBPassword(const QString& prompt, QString& password) override;
    void SetCaption(const QString& caption) override;
    void ShowTopNavTree(TOxNavTreeRec* rec) override;
    void ApplyLocalization() override;
    void ApplySettings() override;
    void LoadAssnGridLayout() override;
    void SaveAssnGridLayout(const QString& fileName) override;
    void StoreDockedAttributes() override;
    void ReleasePanes() override;
    void SetupHelp() override;
    void RestoreLayout() override;
    void SaveLayout() override;
    void HideSplash() override;
    void StartPostStartTimer(int intervalMs) override;
    int WindowTop() const override;
    void MoveWindowTop(int top) override;
    void CloseWindow() override;
    bool IsTrayAvailable() const override;
    void MinimizeToTray() override;
    void DisableTrayIcon() override;
    void EndProcess(int exitCode) override;
    void ShowHandover(quint8 kind, quint32 flags, const QString& value) override;

    // IOxCaptionTarget
    bool GetCaption(const QString& name, bool hint, QString& text) override;
    void SetCaption(const QString& name, bool hint, const QString& text) override;

    TDMLocators& FLocators;
    std::unique_ptr<TOxMainWindowCore> FCore;
    std::unique_ptr<TOxFormPersistence> FPersistence;
    TOxTerminationSignal* FTermination = nullptr;
    std::unique_ptr<TOxAssnListObserver> FAssnObserver;
    TOxRQId FAssnRelship;
    QPointer<TFormTipOfDay> FTipOfDay;
    QPointer<QWidget> FTipHolder;
    QPointer<TOxNewVersionAlerter> FAlerter;
    IOxMainWindowTray* FTray = nullptr;
    QTimer FPostStartTimer;
    QPointer<TOxNavTreeView> FTopNavTree;
    // Freed before the window's children: its actions live in them.
    std::unique_ptr<TOxMainActions> FActions;
    TOxAppIdleHook* FIdleHook = nullptr;
    std::unique_ptr<TOxActionUpdateController> FActionUpdate;
    std::unique_ptr<IOxMainWindowTray> FOwnTray;
    std::unique_ptr<TOxSplitViewCtlr> FSplitCtlr;
    std::unique_ptr<TOxMainCommands> FCommands;
    std::unique_ptr<TOxMainWindowActionHandler> FWindowActions;
    std::unique_ptr<TOxMainWindowServices> FServices;
    std::unique_ptr<TOxAddressBar> FAddressBar;
    // The address holder, in whichever view toolbar shows the page tools.
    QPointer<TOxAddressBarWidget> FAddressHolder;
    TOxTrayIcon* FTrayIcon = nullptr;
    TPaneNav* FPaneNav = nullptr;
    QWidget* FHeaderHolder = nullptr;
    QPointer<TPanePageCtrls> FPanePageCtrls;
    QPointer<TPaneMetaData> FPaneMetaData;
    TOxDockedItemForms* FDockedForms = nullptr;
    QPointer<TFormCvItemList> FFolderList;
    // The folder the list shows; a change under it refreshes the list once
    // the burst of changes is over.
    TOxRQId FFolderListItem;
    QTimer FFolderListRefresh;
    QPointer<TPaneTrash> FTrash;
    bool FExited = false;
    bool FShownOnce = false;
};
