#pragma once

#include "OxUExceptions.h"
#include "OxUGetOpts.h"
#include "OxUMainSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDM1;
class TDMLocators;
class TOxCvRepositoriesController;
class TOxDesktopRegistration;
class TOxIndexService;
class TOxInfoSvcs;
class TOxNavTreeRec;
class TOxMessageWindow;
class TOxNetCredentialsMgr;
class TOxUserInputWatch;
struct TOxRepositoryValues;

// Ends the start-up at once with a process exit code: 267 a needed folder or
// the default repository could not be had, 1223 the user cancelled.
// A termination request (SIGTERM) while the start-up still runs.
constexpr int OxExitTerminated = 143;

class EOxFatalEnd : public Exception {
public:
    EOxFatalEnd(int exitCode, const QString& message = {})
        : Exception(message)
        , ExitCode(exitCode)
    {
    }
    int ExitCode;
};

// What the main window's start-up and shut-down need of the window and the
// screen. The main window implements it; tests give a fake that logs.
class IOxMainWindowHost {
public:
    virtual ~IOxMainWindowHost();

    virtual void ProcessMessages() { }
    // Docks the pages pane's page controls into the window's frame holders.
    virtual void DockPagesPane() { }
    virtual bool SelectPortableDataDir() { return false; }
    virtual void EditUserProfile(TOxMainSettings& settings) { Q_UNUSED(settings); }
    // The folder dialog of the database folder; false when the user cancelled.
    virtual bool ChooseDatabaseFolder(const QString& proposal, QString& chosen)
    {
        Q_UNUSED(proposal);
        Q_UNUSED(chosen);
        return false;
    }
    // Checks and upgrades a local database folder before it opens; false refuses it.
    virtual bool CheckDBBeforeOpen(const QString& dbFolder, QString& password)
    {
        Q_UNUSED(dbFolder);
        Q_UNUSED(password);
        return true;
    }
    // The password dialog; false when the user cancelled.
    virtual bool PromptDBPassword(const QString& prompt, QString& password)
    {
        Q_UNUSED(prompt);
        Q_UNUSED(password);
        return false;
    }
    virtual void SetCaption(const QString& caption) { Q_UNUSED(caption); }
    // Shows the top navigation tree's model in the navigation area.
    virtual void ShowTopNavTree(TOxNavTreeRec* rec) { Q_UNUSED(rec); }
    // Puts the loaded main settings into effect (split view, debug level,
    // reminders, tray icon, thesaurus).
    virtual void ApplySettings() { }
    virtual void ApplyLocalization() { }
    virtual void SetupHelp() { }
    virtual void LoadAssnGridLayout() { }
    virtual void SaveAssnGridLayout(const QString& fileName) { Q_UNUSED(fileName); }
    // Stores the docked custom-attributes form's unsaved edits.
    virtual void StoreDockedAttributes() { }
    // Frees the panes whose observers watch the repositories, before the
    // observer registry goes.
    virtual void ReleasePanes() { }
    virtual void RestoreLayout() { }
    virtual void SaveLayout() { }
    virtual void HideSplash() { }
    virtual void StartPostStartTimer(int intervalMs) { Q_UNUSED(intervalMs); }
    virtual int WindowTop() const { return 0; }
    virtual void MoveWindowTop(int top) { Q_UNUSED(top); }
    // Closes the window later, through the close query and the exit routine.
    virtual void CloseWindow() { }
    virtual bool IsTrayAvailable() const { return false; }
    virtual void MinimizeToTray() { }
    virtual void DisableTrayIcon() { }
    // Ends the process at once; nothing after it runs.
    virtual void EndProcess(int exitCode) { Q_UNUSED(exitCode); }
    // A hand-over served: the window comes to the front unless minimised.
    virtual void ShowHandover(quint8 kind, quint32 flags, const QString& value)
    {
        Q_UNUSED(kind);
        Q_UNUSED(flags);
        Q_UNUSED(value);
    }
};

// The tray icon as the close decision and the fatal end see it; the tray
// icon's owner implements it.
class IOxMainWindowTray {
public:
    virtual ~IOxMainWindowTray() = default;
    virtual bool IsTrayAvailable() const = 0;
    // Hides the window to the tray (hide-on-minimise on).
    virtual void MinimizeToTray() = 0;
    virtual void DisableTrayIcon() = 0;
};

// Whether a close request closes the program, becomes a minimisation to the
// tray, or is refused.
enum TOxCloseDecision { cdClose, cdMinimize, cdRefuse };

// The close query's decision. A tray that is not there cannot hold the
// program, so the window closes instead of vanishing.
TOxCloseDecision OxCloseDecision(bool queryRunning, bool exiting, bool handlersAllow, bool realExit,
    const QString& minimizeToTray, const QString& minimizeOnClose, bool trayAvailable);

// Everything the main window owns for the run and the order in which it comes
// up and goes down, apart from the widgets. Each step is written to the step
// log, which tests read.
class TOxMainWindowCore {
public:
    static const QString MarkerFileName;
    static const QString SampleBundletFolder;
    static const QString SampleBundletName;
    static constexpr int PostStartIntervalMs = 2000;

    TOxMainWindowCore(TDMLocators& locators, IOxMainWindowHost& host);
    ~TOxMainWindowCore();
    TOxMainWindowCore(const TOxMainWindowCore&) = delete;
    TOxMainWindowCore& operator=(const TOxMainWindowCore&) = delete;

    // The window's creation: the data module in state 0.
    void FormCreate();
    // The first show: runs the start-up body; a fatal end or an escaped error
    // ends the process through the host (after the error box for the latter).
    void FormShow();
    // The start-up body; raises EOxFatalEnd, or any error of a step.
    void InitializeApplication();
    // The one-shot timer after the window is on screen.
    void PostStartTimerTimer();

    // Answers whether the window may close now.
    bool FormCloseQuery();
    // The window closes: runs the exit routine once; answers true when the
    // process must end at once (the third close).
    bool FormClose();
    void MainExit();

    void WMSecondInstance(quint8 kind, quint32 flags);
    void ProcessParams(const TOxParamStruc& params);
    void SetMinimizedRunning(bool minimize);
    void WMImporterSync();
    void WMTimeChange();
    // The desktop session ends: a real close.
    void EndSession();

    void ApplyLanguage();
    // The handlers' views, then the window's captions; again after a language change.
    void ApplyLocalization();
    void UpdateCaption();

    TDM1* DataModule() const { return FDM.get(); }
    TOxMainSettings& Settings() { return FSettings; }
    TOxCvRepositoriesController* Controller() const { return FController.get(); }
    TOxIndexService* IndexService() const { return FIndexService.get(); }
    TOxInfoSvcs* DefaultInfoSvcs() const;
    TOxNavTreeRec* TopNavTree() const { return FTopNavTree; }

    bool StartedMinimized = false;
    bool RealExit = false;
    bool FirstRun = false;
    bool SettingsFileWasMissing = false;
    QString MarkerPath;
    // The exit code the program ends with after its window closed.
    int ExitCode = 0;
    // Whether the placement was restored (never, for a minimised start that
    // did not reach the post-start timer).
    bool LayoutRestored = false;

    QStringList StepLog;
    std::function<void(const QString& step)> OnStep;

    // The program folder, where the sample bundlet and the help live.
    QString ProgramFolder;
    // The network credentials manager, once the start-up made it.
    TOxNetCredentialsMgr* Credentials() const { return FCredentials.get(); }

private:
    void Step(const QString& name);
    [[noreturn]] void FatalEnd(int exitCode);
    void CheckAbnormalEnd(bool& stop);
    bool OpenDefaultRepository();
    void RegisterTopNavTree(const QString& rootItemId);
    QString SampleBundletPath() const;
    void ReleaseRepositories();

    TDMLocators& FLocators;
    IOxMainWindowHost& FHost;
    TOxMainSettings FSettings;
    std::unique_ptr<TDM1> FDM;
    std::unique_ptr<TOxIndexService> FIndexService;
    // The indexer yields to the user's input.
    std::unique_ptr<TOxUserInputWatch> FUserInputWatch;
    std::unique_ptr<TOxCvRepositoriesController> FController;
    std::unique_ptr<TOxDesktopRegistration> FRegistration;
    std::unique_ptr<TOxNetCredentialsMgr> FCredentials;
    std::unique_ptr<TOxMessageWindow> FImporterWindow;
    QStringList FReplacedClasses;
    TOxNavTreeRec* FTopNavTree = nullptr;
    bool FShown = false;
    bool FCloseQueryRunning = false;
    int FCloseCount = 0;
    bool FDrainingImporter = false;
    bool FImporterStarted = false;
    bool FInStartup = false;
};

// The item, relationship and extension classes the program knows; once per process.
void RegisterProgramClasses();

// The setting "Language" when it is empty.
extern const QString OxDefaultLanguage;

// Which texts of a control a caption id localises.
enum TOxCaptionPart { cpCaption, cpHint, cpCaptionAndHint };
struct TOxCaptionId {
    QString Name;
    quint16 Id;
    TOxCaptionPart Part;
};
// The main window's controls by object name with their text ids, in the
// order the localisation pass takes them.
const QList<TOxCaptionId>& OxMainWindowCaptionIds();
// The help context of the main window's controls by object name.
const QList<std::pair<QString, int>>& OxMainWindowHelpContexts();

// The controls the localisation pass reaches; false when there is no such
// control (or it has no such text).
class IOxCaptionTarget {
public:
    virtual ~IOxCaptionTarget() = default;
    virtual bool GetCaption(const QString& name, bool hint, QString& text) = 0;
    virtual void SetCaption(const QString& name, bool hint, const QString& text) = 0;
};
// Replaces each caption by its localised text; the current text stays where
// the tables have none.
void OxLocalizeControls(IOxCaptionTarget& target);

// Writes the help pages into the folder and answers the page of the context
// (the contents page for an unknown one). Raises EOSError when it cannot.
QString OxWriteHelpPages(const QString& folder, int context);
// Writes the pages into the temporary folder and opens the context's page
// with the desktop; false when that failed (logged, and said in a message).
bool OxShowHelp(int context);
