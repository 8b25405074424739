/*
 * Drives the main window's core through whole program runs without a real window: start-up,
 * post-start timer, close query and exit routine. Two fakes take the place of the window and the
 * subsystems and note what the core asks; tests compare these notes with the core's step log, the
 * settings and the files on disk. Settings, files and prompter answers must be in place before the
 * start, and the timer is fired by hand. The exit action and TMPDIR outlive a test, so the fixture
 * puts them back. A few tests without the fixture cover the close decision, SIGTERM, help pages
 * and captions.
 */
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxSqlite.h"
#include "OxTestSupport.h"
#include "OxUAppFolders.h"
#include "OxUAppServices.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUDebugLog.h"
#include "OxUExitAction.h"
#include "OxUIndexService.h"
#include "OxUMainSettings.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeList.h"
#include "OxUShellServices.h"
#include "OxUTerminationSignal.h"
#include "OxUToolsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The window as the core sees it: every request is logged; the process
// "ends" by noting the code.
class FakeHost : public IOxMainWindowHost {
public:
    void DockPagesPane() override { Log << QStringLiteral("DockPagesPane"); }
    void EditUserProfile(TOxMainSettings&) override { Log << QStringLiteral("EditUserProfile"); }
    // An empty ChosenFolder plays a user who cancels the choice: the call returns false. A test
    // that wants the first start to go on has to set the folder before the start.
    bool ChooseDatabaseFolder(const QString&, QString& chosen) override
    {
        Log << QStringLiteral("ChooseDatabaseFolder");
        chosen = ChosenFolder;
        return !ChosenFolder.isEmpty();
    }
    bool CheckDBBeforeOpen(const QString&, QString&) override
    {
        Log << QStringLiteral("CheckDBBeforeOpen");
        return true;
    }
    void ShowTopNavTree(TOxNavTreeRec* rec) override
    {
        Log << QStringLiteral("ShowTopNavTree");
        Tree = rec;
    }
    void ApplySettings() override { Log << QStringLiteral("ApplySettings"); }
    void ApplyLocalization() override { Log << QStringLiteral("ApplyLocalization"); }
    void SetupHelp() override { Log << QStringLiteral("SetupHelp"); }
    void StoreDockedAttributes() override { Log << QStringLiteral("StoreDockedAttributes"); }
    // Stands for applying a stored placement: the window's top becomes RestoredTop. The default of
    // 50 is on screen, so the core has no reason to move the window unless a test sets a value
    // such as -10000.
    void RestoreLayout() override
    {
        Log << QStringLiteral("RestoreLayout");
        Top = RestoredTop;
    }
    void SaveLayout() override { Log << QStringLiteral("SaveLayout"); }
    // No timer runs. The interval is only noted, and a test calls PostStartTimerTimer itself,
    // which lets it check the state between the start and the timer.
    void StartPostStartTimer(int intervalMs) override { TimerMs = intervalMs; }
    int WindowTop() const override { return Top; }
    void MoveWindowTop(int top) override { Top = top; }
    void CloseWindow() override { Log << QStringLiteral("CloseWindow"); }
    bool IsTrayAvailable() const override { return Tray; }
    void MinimizeToTray() override { Log << QStringLiteral("MinimizeToTray"); }
    void DisableTrayIcon() override { Log << QStringLiteral("DisableTrayIcon"); }
    // Unlike a real end of the process this returns to its caller, so the core's code after the
    // call still runs and the test can look at what it left behind.
    void EndProcess(int exitCode) override { EndedWith = exitCode; }

    QStringList Log;
    QString ChosenFolder;
    TOxNavTreeRec* Tree = nullptr;
    int TimerMs = 0;
    int Top = 0;
    int RestoredTop = 50;
    bool Tray = false;
    int EndedWith = -1;
};

// The subsystems built apart from the shell, logging what the window asks.
class FakeServices : public TOxShellServices {
public:
    // Uses the enumerator's value as the index, so the names must stand in the order of
    // TOxCmdHandlerKind. A kind added there needs its name here at the same position, or the
    // lookup reads the wrong entry or past the end.
    static QString Name(TOxCmdHandlerKind kind)
    {
        static const char* names[] = { "main", "document", "e-mail", "notes", "tasks", "discussions", "highlights" };
        return QLatin1String(names[kind]);
    }
    void InitializeCmdHandler(TOxCmdHandlerKind kind) override { Log << QStringLiteral("Initialize ") + Name(kind); }
    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override { Log << QStringLiteral("Finalize ") + Name(kind); }
    void InitializeCmdHandlerViews(TOxCmdHandlerKind kind) override { Log << QStringLiteral("Views ") + Name(kind); }
    bool CmdHandlersCloseQuery() override { return AllowClose; }
    void SaveHoists() override { Log << QStringLiteral("SaveHoists"); }
    void LoadHoists() override { Log << QStringLiteral("LoadHoists"); }
    void ImportBundlet(const QString& fileName, bool unattended, const TOxRQId& target) override
    {
        // Runs before anything is noted, so an import that throws leaves neither a log line nor a
        // new ImportTarget.
        if (ImportFailure)
            ImportFailure();
        Log << QStringLiteral("ImportBundlet %1 %2").arg(QFileInfo(fileName).fileName()).arg(unattended);
        ImportTarget = target;
    }
    void OpenItemReferenceUrl(const QString& url, TOxOpenLocationModifier modifier) override
    {
        Log << QStringLiteral("OpenItem %1 %2").arg(url).arg(int(modifier));
    }
    void Navigate(const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation) override
    {
        Log << QStringLiteral("Navigate %1 %2").arg(url).arg(int(modifier));
    }
    void StartImporter(std::function<void()> notify) override
    {
        Log << QStringLiteral("StartImporter");
        // Kept so that a test can call it later from a thread of its own, as the importer would.
        ImporterNotify = std::move(notify);
    }
    void DrainImporter(const std::function<void(const QString& text, int dialogType)>& show) override
    {
        // The exchange empties the list before the first message is shown. Each message is thus
        // shown once, even if showing one lets events run that drain the importer again.
        for (const QString& text : std::exchange(ImporterMessages, {}))
            show(text, mtWarning);
    }
    void StopImporter() override { Log << QStringLiteral("StopImporter"); }

    QStringList Log;
    bool AllowClose = true;
    TOxRQId ImportTarget;
    std::function<void()> ImportFailure;
    std::function<void()> ImporterNotify;
    QStringList ImporterMessages;
};

// Fixture for a complete run of the core. It prepares a temporary user with a configured database
// folder but does not build the core, so a test can still change settings, files or the
// environment before calling Start.
class MainWindowCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services are set globally before the core exists, because the core is not handed
        // them in its constructor.
        SetShellServices(&services);
        locators = std::make_unique<TDMLocators>();
        dbDir = user.Path(QStringLiteral("db"));
        QDir().mkpath(dbDir);
        // With a folder already stored, the start has no need to ask for one. Tests of the first
        // start overwrite this value with an empty string.
        WriteSettings({ { QStringLiteral("DefaultReposDBDir"), dbDir } });
    }

    void TearDown() override
    {
        // The core goes first, since it holds on to the locators, and the global pointer is
        // cleared while the services member is still alive.
        core.reset();
        locators.reset();
        SetShellServices(nullptr);
        // A test that answers the abnormal-end question with yes leaves these globals set, and the
        // next test in the same process would otherwise begin with them.
        gExitAction = eaNone;
        gExitActionDBFolder.clear();
        // A null array means that the variable was not set, which differs from set but empty.
        // Writing an empty value back in the first case would change the environment for later
        // tests.
        if (oldTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmpDir);
    }

    // Writes through a settings object of its own, apart from the one the core will hold. The
    // stored settings are loaded first, so saving keeps the values that are not named here. It has
    // to run before Start, since the core reads the store during its LoadSettings step.
    void WriteSettings(const QList<std::pair<QString, QString>>& values)
    {
        TOxMainSettings settings(*locators);
        settings.LoadSettings();
        for (const auto& [name, value] : values)
            settings.SetValue(name, value);
        settings.SaveSettings();
    }

    // The window is created and shown; answers the code of a fatal end, or -1.
    int Start()
    {
        // The new core is constructed before the assignment destroys the old one. A test that
        // starts twice therefore calls core.reset() first, so that two cores never exist at once.
        // EndedWith is not reset here and keeps its value from an earlier start.
        core = std::make_unique<TOxMainWindowCore>(*locators, host);
        core->ProgramFolder = user.Path(QStringLiteral("program"));
        core->FormCreate();
        core->FormShow();
        return host.EndedWith;
    }

    // A normal close after the post-start timer.
    void RunAndClose()
    {
        // The timer is what takes the state from initialising to running, and only a running
        // program goes through the saving steps on exit. An ASSERT that fails here leaves just
        // this helper, so callers that must stop too wrap the call in ASSERT_NO_FATAL_FAILURE.
        core->PostStartTimerTimer();
        ASSERT_EQ(core->DataModule()->GetAppState(), apsRunning);
        ASSERT_TRUE(core->FormCloseQuery());
        // The first FormClose runs the exit routine and answers false.
        EXPECT_FALSE(core->FormClose());
    }

    // The marker file exists in the database folder while the program runs. One found at the next
    // start means that the previous run did not reach the end of its exit routine.
    QString Marker() const { return QDir(dbDir).filePath(QStringLiteral("CvRunning")); }

    // Picks the lines with a prefix and keeps their order, so the order of one kind of event can
    // be checked while unrelated lines stand between them.
    static QStringList Matching(const QStringList& log, const QString& prefix)
    {
        QStringList found;
        for (const QString& line : log)
            if (line.startsWith(prefix))
                found << line;
        return found;
    }

    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    FakeHost host;
    FakeServices services;
    std::unique_ptr<TDMLocators> locators;
    std::unique_ptr<TOxMainWindowCore> core;
    QString dbDir;
    // Read while the fixture is built, before a test body can change the variable.
    QByteArray oldTmpDir = qgetenv("TMPDIR");
};

TEST_F(MainWindowCoreTest, StartUpRunsItsStepsInOrderAndShowsTheDefaultRepository)
{
    ASSERT_EQ(Start(), -1) << prompter.Asked.size();
    // The whole list is compared, so a step added, dropped or moved in the start-up has to be
    // changed here too. Some positions matter to other tests: the abnormal-end check comes before
    // the tree is registered, and the settings are loaded before the repository opens.
    const QStringList expected = { QStringLiteral("FormCreate"), QStringLiteral("DockPanes"), QStringLiteral("TempDir"),
        QStringLiteral("RegisterFileClasses"), QStringLiteral("AppDataDir"), QStringLiteral("AppSettingsStore"),
        QStringLiteral("CreateNeededDirectories"), QStringLiteral("LoadSettings"),
        QStringLiteral("ConnectRepositoryCallbacks"), QStringLiteral("OpenDefaultRepository"),
        QStringLiteral("ApplyLanguage"), QStringLiteral("AbnormalEndCheck"), QStringLiteral("LoadCredentials"),
        QStringLiteral("ReadRootItem"), QStringLiteral("RegisterTopNavTree"), QStringLiteral("InitializeIndexService"),
        QStringLiteral("CreateAlarmAlerter"), QStringLiteral("InitializeCmdHandlers"), QStringLiteral("ApplySettings"),
        QStringLiteral("ApplyLocalization"), QStringLiteral("RestoreLayout"), QStringLiteral("StartIndexService"),
        QStringLiteral("SetupHelp"), QStringLiteral("StartPostStartTimer") };
    EXPECT_EQ(core->StepLog, expected);
    EXPECT_TRUE(prompter.Asked.isEmpty());

    // The handlers come up in their order, and their views are set up by the
    // localisation pass in another.
    EXPECT_EQ(Matching(services.Log, QStringLiteral("Initialize ")),
        QStringList({ "Initialize main", "Initialize document", "Initialize e-mail", "Initialize notes",
            "Initialize tasks", "Initialize discussions", "Initialize highlights" }));
    // The e-mail handler comes third when the handlers are initialised but fifth here, after notes
    // and tasks, so the two lists cannot be merged into one.
    EXPECT_EQ(Matching(services.Log, QStringLiteral("Views ")),
        QStringList({ "Views main", "Views document", "Views notes", "Views tasks", "Views e-mail", "Views discussions",
            "Views highlights" }));
    EXPECT_LT(host.Log.indexOf("CheckDBBeforeOpen"), host.Log.indexOf("ShowTopNavTree"));

    // The tree is the default repository's, read through the real services.
    ASSERT_NE(host.Tree, nullptr);
    EXPECT_EQ(host.Tree->RootItemId.ReposId, core->Controller()->GetDefaultRepositoryId());
    EXPECT_GT(host.Tree->TreeModel->rowCount(), 0);
    EXPECT_EQ(core->DataModule()->NavTreeList().Count(), 1);
    EXPECT_EQ(core->IndexService()->GetState(), TOxIndexService::issRunning);
    EXPECT_EQ(host.TimerMs, 2000);
    // Showing the window does not make the program running. The state stays here until the timer
    // fires, and a close in between takes the shorter exit.
    EXPECT_EQ(core->DataModule()->GetAppState(), apsInitialising);
    EXPECT_TRUE(QFileInfo::exists(Marker()));
    EXPECT_TRUE(core->Settings().Value(QStringLiteral("HighlightsRepositoryId")).startsWith(QLatin1Char('{')));
}

TEST_F(MainWindowCoreTest, ExitRoutineTakesTheProgramDownInOrderAndEmptiesTheTemporaryFolder)
{
    ASSERT_EQ(Start(), -1);
    // Read-only files below the topic and attachment folders go too.
    for (const char* folder : { "TempTopicFiles/sub", "TempAttFiles" }) {
        // gTempDirectory is set by the start, so these files can be made only after it.
        const QString path = JoinPath(gTempDirectory, QLatin1String(folder));
        ASSERT_TRUE(QDir().mkpath(path));
        QFile file(JoinPath(path, QStringLiteral("page.html")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // The owner keeps read permission only, so the emptying is tried on files that cannot be
        // opened for writing.
        file.setPermissions(QFile::ReadOwner);
    }
    ASSERT_NO_FATAL_FAILURE(RunAndClose());
    const QStringList exitSteps = Matching(core->StepLog, QStringLiteral("Exit: "));
    // The order protects data: hoists and settings are saved before the handlers are finalised,
    // and the repositories close after the index service is down. The marker is deleted near the
    // very end, so a run that dies earlier in the routine is still noticed at the next start.
    EXPECT_EQ(exitSteps,
        QStringList({ "Exit: state 4", "Exit: StopImporter", "Exit: SaveHoists", "Exit: SaveSettings",
            "Exit: FinalizeCmdHandlers", "Exit: StoreAttributes", "Exit: ShutdownIndexService",
            "Exit: FreeAlarmAlerter", "Exit: SaveLayout", "Exit: CloseRepositories", "Exit: FreeObservers",
            "Exit: RestoreFileClasses", "Exit: EmptyTempDir", "Exit: DeleteMarker", "Exit: end" }));
    // This is not the start order reversed. The main handler is the first to come up and the last
    // to go, while highlights, the last to come up, goes just before it.
    EXPECT_EQ(Matching(services.Log, QStringLiteral("Finalize ")),
        QStringList({ "Finalize notes", "Finalize discussions", "Finalize tasks", "Finalize e-mail",
            "Finalize document", "Finalize highlights", "Finalize main" }));
    EXPECT_TRUE(services.Log.contains("StopImporter"));
    EXPECT_EQ(core->Controller(), nullptr);
    EXPECT_EQ(GetRepositoriesCtlr(), nullptr);
    EXPECT_TRUE(QDir(gTempDirectory).isEmpty())
        << QDir(gTempDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Marker()));
    // The exit routine runs once; the third close ends the process.
    EXPECT_FALSE(core->FormClose());
    // RunAndClose made the first close and the line above the second, so this is the third. The
    // step log still holds a single end entry afterwards.
    EXPECT_TRUE(core->FormClose());
    EXPECT_EQ(Matching(core->StepLog, QStringLiteral("Exit: end")).size(), 1);
}

TEST_F(MainWindowCoreTest, AnExitBeforeTheProgramRanSkipsTheSavingSteps)
{
    ASSERT_EQ(Start(), -1);
    // The window closes before the post-start timer: state 1.
    ASSERT_TRUE(core->FormCloseQuery());
    core->FormClose();
    const QStringList exitSteps = Matching(core->StepLog, QStringLiteral("Exit: "));
    // Without the timer the program never counted as running, so these steps are left out.
    for (const char* skipped :
        { "Exit: SaveHoists", "Exit: SaveSettings", "Exit: FinalizeCmdHandlers", "Exit: ShutdownIndexService" })
        EXPECT_FALSE(exitSteps.contains(QLatin1String(skipped))) << skipped;
    EXPECT_FALSE(services.Log.contains("StopImporter")) << "the importer never started";
    // The layout is still saved, because this start was not minimised and had restored its
    // placement. A minimised start closed this early does not save it.
    EXPECT_TRUE(exitSteps.contains("Exit: SaveLayout"));
    EXPECT_TRUE(exitSteps.contains("Exit: CloseRepositories"));
    EXPECT_FALSE(QFileInfo::exists(Marker()));
    EXPECT_TRUE(Matching(services.Log, QStringLiteral("Finalize ")).isEmpty());
}

TEST_F(MainWindowCoreTest, AbnormalEndMarkerIsAskedAboutKeptOnNoAndGoneAfterANormalExit)
{
    // A run that crashed left the marker.
    ASSERT_TRUE(QDir().mkpath(dbDir));
    // The temporary QFile closes at the end of the statement and leaves an empty file. Its
    // existence is enough, as nothing is written to it.
    QFile(Marker()).open(QIODevice::WriteOnly);
    // No means going on without a verification. The start completes and the marker stays until the
    // normal exit below removes it.
    prompter.Answer(mrNo);
    ASSERT_EQ(Start(), -1);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("terminated abnormally")));
    EXPECT_EQ(prompter.Asked[0].Buttons, mbYes | mbNo | mbCancel);
    // Asked before the tree is filled.
    EXPECT_LT(core->StepLog.indexOf("AbnormalEndCheck"), core->StepLog.indexOf("RegisterTopNavTree"));
    EXPECT_TRUE(QFileInfo::exists(Marker()));
    ASSERT_NO_FATAL_FAILURE(RunAndClose());
    EXPECT_FALSE(QFileInfo::exists(Marker()));
}

TEST_F(MainWindowCoreTest, AbnormalEndAnsweredYesClosesForTheVerificationTool)
{
    ASSERT_TRUE(QDir().mkpath(dbDir));
    QFile(Marker()).open(QIODevice::WriteOnly);
    prompter.Answer(mrYes);
    // The start ends early but not fatally: no exit code is given, and the window is asked to
    // close instead.
    ASSERT_EQ(Start(), -1);
    EXPECT_EQ(gExitAction, eaVerifyDatabase);
    // Compared as QDir objects, so a trailing separator on one side does not make them differ.
    EXPECT_EQ(QDir(gExitActionDBFolder), QDir(dbDir));
    EXPECT_TRUE(core->RealExit);
    EXPECT_TRUE(host.Log.contains("CloseWindow"));
    EXPECT_FALSE(core->StepLog.contains("RegisterTopNavTree"));
    EXPECT_FALSE(QFileInfo::exists(Marker()));
    // Even with minimising on close, this close ends the program.
    core->Settings().SetValue(QStringLiteral("MinimizeOnClose"), QStringLiteral("True"));
    host.Tray = true;
    // RealExit was set by the answer and outranks both MinimizeOnClose and the available tray, so
    // the query allows the close instead of minimising.
    ASSERT_TRUE(core->FormCloseQuery());
    core->FormClose();
    // The start stopped before the program was running, so the exit takes the short way here as
    // well.
    EXPECT_FALSE(Matching(core->StepLog, QStringLiteral("Exit: ")).contains("Exit: SaveSettings"));
}

// Each cause of a failed start and the process exit code it ends with.
struct FatalCase {
    const char* Name;
    // Takes the base fixture because FailedStartTest is declared further down and needs this
    // struct as its parameter type. The lambdas cast back to the derived class, which is valid
    // because the object passed in is a FailedStartTest.
    void (*Arrange)(MainWindowCoreTest& test);
    int ExitCode;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const FatalCase& c, std::ostream* os)
{
    *os << c.Name;
}

// The using-declarations make protected members of the base public. The arranging lambdas are
// plain functions outside the class and could not reach them otherwise.
class FailedStartTest : public MainWindowCoreTest, public ::testing::WithParamInterface<FatalCase> {
public:
    using MainWindowCoreTest::dbDir;
    using MainWindowCoreTest::Marker;
    using MainWindowCoreTest::prompter;
    using MainWindowCoreTest::user;
    using MainWindowCoreTest::WriteSettings;
};

TEST_P(FailedStartTest, EndsWithItsExitCodeAndNoExitRoutine)
{
    // Has to come before Start, since each case spoils something that the start reads or creates.
    GetParam().Arrange(*this);
    EXPECT_EQ(Start(), GetParam().ExitCode);
    EXPECT_EQ(core->ExitCode, GetParam().ExitCode);
    EXPECT_TRUE(host.Log.contains("DisableTrayIcon"));
    // A fatal end in the start-up goes straight to EndProcess. Unlike the fatal report in a
    // running program it passes through no exit step.
    EXPECT_TRUE(Matching(core->StepLog, QStringLiteral("Exit: ")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedStartTest,
    ::testing::Values(FatalCase { "AbnormalEndCancelled",
                          [](MainWindowCoreTest& t) {
                              auto& test = static_cast<FailedStartTest&>(t);
                              QDir().mkpath(test.dbDir);
                              QFile(test.Marker()).open(QIODevice::WriteOnly);
                              test.prompter.Answer(mrCancel);
                          },
                          1223 },
        FatalCase { "DatabaseFolderChoiceCancelled",
            [](MainWindowCoreTest& t) {
                // The empty setting makes the start ask for a folder, and ChosenFolder, also empty
                // in this case, makes the fake host answer as cancelled. No prompter answer is
                // queued, because the question goes to the host.
                static_cast<FailedStartTest&>(t).WriteSettings({ { QStringLiteral("DefaultReposDBDir"), QString() } });
            },
            267 },
        FatalCase { "TemporaryFolderUnavailable",
            [](MainWindowCoreTest& t) {
                auto& test = static_cast<FailedStartTest&>(t);
                // The temporary folder would have to be made below a file.
                const QString file = test.user.Path(QStringLiteral("notafolder"));
                QFile(file).open(QIODevice::WriteOnly);
                // TMPDIR names a regular file, so no folder can be made below it. XDG_RUNTIME_DIR
                // is emptied as well, so neither variable offers a usable place.
                qputenv("TMPDIR", file.toUtf8());
                qputenv("XDG_RUNTIME_DIR", QByteArray());
                test.prompter.Answer(mrOk);
            },
            267 },
        FatalCase { "SettingsStoreCannotBeOpened",
            [](MainWindowCoreTest& t) {
                auto& test = static_cast<FailedStartTest&>(t);
                // A folder stands where the store's file should be, so opening the file fails. The
                // name is appended without a separator, which relies on AppDataFolder ending in
                // one.
                QDir().mkpath(test.user.AppDataFolder() + QStringLiteral("CvAppSettings.xto"));
                test.prompter.Answer(mrOk); // the store's own message
                test.prompter.Answer(mrOk); // the start-up's error box
            },
            31 }),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.Name); });

TEST_F(MainWindowCoreTest, MinimisedStartRestoresThePlacementOnlyAtThePostStartTimer)
{
    // Built by hand instead of through Start, because StartedMinimized has to be set between the
    // construction and FormCreate.
    core = std::make_unique<TOxMainWindowCore>(*locators, host);
    core->StartedMinimized = true;
    host.Top = -10000;
    // No placement stored yet: the restore leaves the window where it is.
    host.RestoredTop = -10000;
    core->FormCreate();
    core->FormShow();
    EXPECT_FALSE(host.Log.contains("RestoreLayout"));
    EXPECT_EQ(host.Top, -10000);
    host.Log.clear();
    // The restore puts RestoredTop into the window, so the top is still -10000 afterwards and the
    // core then moves it to 100. With a stored placement on screen there would be nothing to move.
    core->PostStartTimerTimer();
    EXPECT_EQ(host.Log.count("RestoreLayout"), 1);
    EXPECT_FALSE(core->StartedMinimized);
    // Still off screen after the restore: moved into view.
    EXPECT_EQ(host.Top, 100);

    // The timer runs once.
    host.Top = -5000;
    // The second call changes nothing: a top of -5000 would have been brought into view if the
    // timer's work ran again.
    core->PostStartTimerTimer();
    EXPECT_EQ(host.Top, -5000);
    ASSERT_TRUE(core->FormCloseQuery());
    core->FormClose();
    // The placement was restored at the timer, so saving it on exit is allowed again.
    EXPECT_TRUE(host.Log.contains("SaveLayout"));
}

TEST_F(MainWindowCoreTest, MinimisedStartClosedBeforeTheTimerKeepsTheStoredPlacement)
{
    core = std::make_unique<TOxMainWindowCore>(*locators, host);
    core->StartedMinimized = true;
    core->FormCreate();
    core->FormShow();
    ASSERT_TRUE(core->FormCloseQuery());
    core->FormClose();
    // The timer never fired, so the window still has the placement of the minimised start. Saving
    // now would overwrite the user's stored placement with it.
    EXPECT_FALSE(host.Log.contains("SaveLayout"));
}

TEST_F(MainWindowCoreTest, FirstStartAsksForProfileFolderAndSampleAndImportsIntoTheRoot)
{
    // The empty value undoes the folder that SetUp stored and brings back the questions of a first
    // start.
    WriteSettings({ { QStringLiteral("DefaultReposDBDir"), QString() } });
    host.ChosenFolder = dbDir;
    const QString samples = user.Path(QStringLiteral("program/SampleBundlets"));
    ASSERT_TRUE(QDir().mkpath(samples));
    // Placed below the folder that Start sets as ProgramFolder, and made before the start, which
    // offers the sample only through the one question answered here with yes.
    QFile(QDir(samples).filePath(QStringLiteral("CvSampleItems.xpk"))).open(QIODevice::WriteOnly);
    prompter.Answer(mrYes);
    ASSERT_EQ(Start(), -1);
    EXPECT_LT(host.Log.indexOf("EditUserProfile"), host.Log.indexOf("ChooseDatabaseFolder"));
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("sample items")));
    EXPECT_TRUE(core->FirstRun);
    // The answer is only remembered during the start. The import waits for the timer, when the
    // tree and its root item are there to receive it.
    EXPECT_TRUE(services.Log.filter(QStringLiteral("ImportBundlet")).isEmpty());

    core->PostStartTimerTimer();
    // The 1 at the end is the unattended flag: the sample import runs without questions, while an
    // import asked for by a parameter logs 0.
    EXPECT_EQ(
        services.Log.filter(QStringLiteral("ImportBundlet")), QStringList({ "ImportBundlet CvSampleItems.xpk 1" }));
    EXPECT_EQ(services.ImportTarget, host.Tree->RootItemId);
    EXPECT_FALSE(core->FirstRun);
}

// What a parameter record of the own command line or a second start does.
TEST_F(MainWindowCoreTest, ParameterRecordsOpenNavigateOrImport)
{
    ASSERT_EQ(Start(), -1);
    core->PostStartTimerTimer();
    struct Case {
        quint8 Kind;
        quint32 Flags;
        const char* Value;
        const char* Logged;
    };
    // The number at the end of a log line is the open-location modifier as an integer: no flag
    // gives 0 and pfNewTab gives 2. A cv: address goes to OpenItem whatever its letter case, and
    // other web addresses go to Navigate. The news record has a null Logged, meaning that no
    // service may be called.
    const Case cases[] = {
        { paOpenUrl, 0, "https://example.org/", "Navigate https://example.org/ 0" },
        { paOpenUrl, pfNewTab, "https://example.org/", "Navigate https://example.org/ 2" },
        { paOpenUrl, pfNewTab, "cv://ABC.DEF", "OpenItem cv://ABC.DEF 2" },
        { paOpenUrl, 0, "CV://ABC.DEF", "OpenItem CV://ABC.DEF 0" },
        { paImportBundlet, 0, "/data/x.xpk", "ImportBundlet x.xpk 0" },
        { paOpenNewsUrl, 0, "news://example.org/group", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        services.Log.clear();
        core->ProcessParams({ c.Kind, QString::fromLatin1(c.Value), c.Flags });
        // The whole log is compared, so a record that triggers a second call fails too. Clearing
        // the log for each case keeps the cases apart.
        EXPECT_EQ(services.Log, c.Logged ? QStringList { QLatin1String(c.Logged) } : QStringList {});
    }
    EXPECT_EQ(services.ImportTarget, NullRQId) << "only the sample import has a target";

    // A second import while the wizard is open is dropped without a word;
    // any other failure is reported.
    services.ImportFailure = [] { throw EOxImportWizAlreadyExists(QStringLiteral("already open")); };
    // No answer is queued here, as no message may appear. The exception type alone decides this:
    // the plain Exception further down is shown to the user.
    core->ProcessParams({ paImportBundlet, QStringLiteral("/data/y.xpk"), 0 });
    EXPECT_TRUE(prompter.Asked.isEmpty());
    services.ImportFailure = [] { throw Exception(QStringLiteral("damaged file")); };
    prompter.Answer(mrOk);
    core->ProcessParams({ paImportBundlet, QStringLiteral("/data/z.xpk"), 0 });
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QStringLiteral("Exception during import operation")));
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("damaged file")));

    // Minimised: into the tray, where there is one.
    host.Tray = true;
    // The record has no action of its own, so the flag by itself has to be enough to minimise.
    core->ProcessParams({ paNone, QString(), pfMinimized });
    EXPECT_TRUE(host.Log.contains("MinimizeToTray"));
    ASSERT_TRUE(core->FormCloseQuery());
    core->FormClose();
}

TEST_F(MainWindowCoreTest, ImporterMessagesReachTheUserThroughThePostedMessage)
{
    ASSERT_EQ(Start(), -1);
    core->PostStartTimerTimer();
    // The callback is there only once the timer has started the importer. Calling an empty
    // std::function would throw inside the thread and end the test process.
    ASSERT_TRUE(services.ImporterNotify);
    // The messages and one answer for each are ready before the notice, since draining shows both
    // in one go.
    services.ImporterMessages = { QStringLiteral("Queue file damaged"), QStringLiteral("Page captured twice") };
    prompter.Answer(mrOk);
    prompter.Answer(mrOk);
    // From the importer's thread, as it would post.
    std::thread([notify = services.ImporterNotify] { notify(); }).join();
    // The notice from the other thread only posts a message. The dialogs appear when this thread's
    // event loop handles it, so events are processed until both were shown or five seconds have
    // passed.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return prompter.Asked.size() == 2;
        },
        5000));
    EXPECT_EQ(prompter.Asked[1].Text, QStringLiteral("Page captured twice"));
    EXPECT_EQ(prompter.Asked[1].Type, mtWarning);
    ASSERT_TRUE(core->FormCloseQuery());
    core->FormClose();
    // After the exit routine a late notice finds no importer.
    services.ImporterMessages = { QStringLiteral("late") };
    // The callback may outlive the importer and must stay harmless. The message is left in the
    // fake's list, and the number of questions stays at two.
    std::thread([notify = services.ImporterNotify] { notify(); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompter.Asked.size(), 2);
}

TEST(OxCloseDecision, ClosingMinimisesOnlyWhenTheSettingsAskAndATrayIsThere)
{
    struct Case {
        bool Running;
        bool Exiting;
        bool HandlersAllow;
        bool RealExit;
        const char* ToTray;
        const char* OnClose;
        bool Tray;
        TOxCloseDecision Expected;
    };
    // An empty ToTray leaves the choice to OnClose, but "False" in ToTray wins over "True" in
    // OnClose. Letter case does not matter, and two empty values mean close. A real exit or a
    // missing tray turns minimising into closing. Handlers that object cause a refusal, except
    // when the program is already exiting, as in the last row.
    const Case cases[] = {
        { true, false, true, false, "", "True", true, cdMinimize },
        { false, false, true, false, "true", "TRUE", true, cdMinimize },
        { false, false, true, false, "False", "True", true, cdClose },
        { false, false, true, false, "", "False", true, cdClose },
        { false, false, true, false, "", "", true, cdClose },
        { false, false, true, true, "", "True", true, cdClose },
        { false, false, true, false, "", "True", false, cdClose },
        { false, false, false, false, "", "", true, cdRefuse },
        { false, true, false, false, "", "True", true, cdClose },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ToTray << "/" << c.OnClose << " real " << c.RealExit);
        EXPECT_EQ(OxCloseDecision(false, c.Exiting, c.HandlersAllow, c.RealExit, QLatin1String(c.ToTray),
                      QLatin1String(c.OnClose), c.Tray),
            c.Expected);
    }
    // With the first argument true the close is refused, even for a real exit with handlers that
    // allow it.
    EXPECT_EQ(OxCloseDecision(true, false, true, true, {}, {}, true), cdRefuse);
}

TEST_F(MainWindowCoreTest, CloseQueryMinimisesARunningProgramAndEndSessionCloses)
{
    ASSERT_EQ(Start(), -1);
    core->PostStartTimerTimer();
    core->Settings().SetValue(QStringLiteral("MinimizeOnClose"), QStringLiteral("True"));
    host.Tray = true;
    // False tells the window to stay open: the request to close was served by minimising.
    EXPECT_FALSE(core->FormCloseQuery());
    EXPECT_TRUE(host.Log.contains("MinimizeToTray"));
    services.AllowClose = false;
    // The handlers' objection is honoured even for a real exit. The flag must then fall back, or a
    // later ordinary close would end the program instead of minimising it.
    core->RealExit = true;
    EXPECT_FALSE(core->FormCloseQuery());
    EXPECT_FALSE(core->RealExit) << "a refused close is no longer a real exit";
    services.AllowClose = true;
    host.Log.clear();
    // MinimizeOnClose and the tray are both still on, so the query below can allow the close only
    // because ending the session overrides them.
    core->EndSession();
    EXPECT_TRUE(host.Log.contains("CloseWindow"));
    EXPECT_TRUE(core->FormCloseQuery());
    EXPECT_FALSE(host.Log.contains("MinimizeToTray"));
    core->FormClose();
}

TEST(OxTerminationSignal, SigtermReachesTheEventLoop)
{
    // The signal is served through the event loop, which needs an application object. This test
    // has no fixture that would provide one.
    OxEnsureCoreApplication();
    int calls = 0;
    {
        TOxTerminationSignal watcher;
        watcher.OnTerminate = [&] { ++calls; };
        // The watcher has to exist by now, since the default action of SIGTERM ends the process.
        // Both signals are raised before the loop runs, so they are waiting together when it
        // looks.
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return calls > 0;
            },
            5000));
        // Signal handling belongs to the whole process, so a second watcher is refused while the
        // first is alive.
        EXPECT_THROW(TOxTerminationSignal second, EOSError);
    }
    // Signals that came together are served once.
    EXPECT_EQ(calls, 1);
}

TEST(OxMainWindowHelp, PagesAreWrittenAndAnUnknownContextOpensTheContents)
{
    QTemporaryDir folder;
    const QString help = folder.filePath(QStringLiteral("help"));
    // Returns the path of the page to open for the context: 85 leads to the page on the navigation
    // tree, and a number without a page, such as 12345, to the contents.
    const QString tree = OxWriteHelpPages(help, 85);
    EXPECT_TRUE(tree.endsWith(QStringLiteral("navigation.html")));
    EXPECT_TRUE(OxWriteHelpPages(help, 12345).endsWith(QStringLiteral("index.html")));
    QFile page(tree);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(page.readAll().contains("<title>The navigation tree</title>"));
}

// The controls as a form would hold them.
class FakeCaptions : public IOxCaptionTarget {
public:
    bool GetCaption(const QString& name, bool hint, QString& text) override
    {
        // A caption and a hint of the same control are separate entries: "btnCloseSplitView" and
        // "btnCloseSplitView#hint". A missing key answers false, as for a control that the form
        // does not have.
        const QString key = name + (hint ? QStringLiteral("#hint") : QString());
        if (!Texts.contains(key))
            return false;
        text = Texts.value(key);
        return true;
    }
    void SetCaption(const QString& name, bool hint, const QString& text) override
    {
        // Adds the entry when it is missing, so a caller that skips the check with GetCaption
        // would show up as an extra control in the map.
        Texts[name + (hint ? QStringLiteral("#hint") : QString())] = text;
    }
    QMap<QString, QString> Texts;
};

// Two languages, each with the caption of the File menu and the hint of the
// split view's close button.
void WriteLocalization(const QString& appDataDir)
{
    // The folders have to exist before SQLite can create the database file in one of them.
    TOxAppServices::CreateNeededDirectories(appDataDir);
    const QString folder = QDir(appDataDir).filePath(TOxAppServices::LocalizationFolderName);
    // A local object, so the connection is closed on return and the core can open the finished
    // file. Call this before the start, which applies the language.
    TOxSqliteDatabase db(QDir(folder).filePath(TOxLocalizationCtlr::DatabaseFileName));
    db.Exec(TOxLocalizationCtlr::DatabaseSchema());
    db.Exec(QStringLiteral("INSERT INTO LclznSubsys (SubsysKey, SubsysId, SubsysName) VALUES (1, 0, 'Corvelle')"));
    const struct {
        int Key;
        const char* Name;
        const char* File;
        const char* Close;
    } languages[] = { { 1, "English (US)", "&File", "Close split view" },
        { 2, "Deutsch", "&Datei", "Geteilte Ansicht schließen" } };
    for (const auto& language : languages) {
        TOxSqliteStatement addLanguage(db, QStringLiteral("INSERT INTO LclznLangs (LangKey, LangName) VALUES (?, ?)"));
        addLanguage.BindInt64(1, language.Key);
        addLanguage.BindText(2, QString::fromUtf8(language.Name));
        addLanguage.Step();
        // Text 544 is the File menu's caption and 585 the close button's hint. The ids are the
        // same in both languages, and the language key tells the rows apart.
        for (const auto& [id, text] : { std::pair { 544, language.File }, std::pair { 585, language.Close } }) {
            TOxSqliteStatement addText(db,
                QStringLiteral("INSERT INTO LclznTexts (SubsysId, TextMsgId, TextMsg, LangKey) VALUES (0, ?, ?, ?)"));
            // Parameters count from 1 in SQLite. The subsystem is the fixed 0 in the statement,
            // matching the SubsysId inserted above, so the language key is the third parameter.
            addText.BindInt64(1, id);
            addText.BindText(2, QString::fromUtf8(text));
            addText.BindInt64(3, language.Key);
            addText.Step();
        }
    }
}

TEST_F(MainWindowCoreTest, TheSettingsLanguageCaptionsTheWindowAndAnUnknownOneKeepsIt)
{
    WriteLocalization(user.AppDataFolder());
    WriteSettings({ { QStringLiteral("Language"), QStringLiteral("Deutsch") } });
    ASSERT_EQ(Start(), -1);
    FakeCaptions captions;
    captions.Texts = { { "mFile", "&File" }, { "btnCloseSplitView", "Close" },
        { "btnCloseSplitView#hint", "Close the split view" }, { "mEdit", "&Edit" } };
    // Captions are replaced by control name. The close button keeps its caption because only its
    // hint is localised, and mEdit keeps its own because these tables hold no text for it.
    OxLocalizeControls(captions);
    EXPECT_EQ(captions.Texts.value("mFile"), "&Datei");
    EXPECT_EQ(captions.Texts.value("btnCloseSplitView"), "Close");
    EXPECT_EQ(captions.Texts.value("btnCloseSplitView#hint"), "Geteilte Ansicht schließen");
    EXPECT_EQ(captions.Texts.value("mEdit"), "&Edit") << "no text in the tables: the designed caption stays";

    core->Settings().SetValue(QStringLiteral("Language"), QStringLiteral("Klingon"));
    // A language without an entry in the tables leaves the current one active. The setting itself
    // is not corrected, so the user's choice stays stored as it was made.
    core->ApplyLanguage();
    EXPECT_EQ(AppServices()->LclznCtlr().GetLanguage(), QStringLiteral("Deutsch"));
    EXPECT_EQ(GetLocalizedText(544, QStringLiteral("&File")), QStringLiteral("&Datei"));
    EXPECT_EQ(core->Settings().Value(QStringLiteral("Language")), QStringLiteral("Klingon"));
}

TEST(OxMainWindowLanguage, WithoutTablesTheDesignedCaptionsStay)
{
    FakeCaptions captions;
    captions.Texts = { { "mFile", "&File" }, { "btnCloseSplitView", "Close" },
        { "btnCloseSplitView#hint", "Close the split view" } };
    // There is no database here, so each lookup falls back to the designed text.
    OxLocalizeControls(captions);
    EXPECT_EQ(captions.Texts.value("mFile"), "&File");
    EXPECT_EQ(captions.Texts.value("btnCloseSplitView"), "Close") << "only its hint is localised";
    EXPECT_EQ(captions.Texts.value("btnCloseSplitView#hint"), "Close the split view");
    EXPECT_EQ(captions.Texts.size(), 3) << "controls that do not exist are not made";
}

// The user is told which folder failed and why, not only that one did.
TEST_F(MainWindowCoreTest, AnUnavailableTemporaryFolderIsNamedWithItsReason)
{
    const QString file = user.Path(QStringLiteral("notafolder"));
    QFile(file).open(QIODevice::WriteOnly);
    // These objects put the old values back when the test ends, including when an ASSERT leaves it
    // early.
    const TOxScopedEnvironment tmp("TMPDIR", file);
    const TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    prompter.Answer(mrOk);
    EXPECT_EQ(Start(), 267);
    ASSERT_EQ(prompter.Asked.size(), 1);
    const QString text = prompter.Asked.first().Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error: temporary data directory path not available")))
        << text.toStdString();
    // The message names the full path that could not be made, below the file and not just the file
    // itself.
    EXPECT_TRUE(text.contains(file + QStringLiteral("/corvelle-"))) << text.toStdString();
    // ENOTDIR is the system's answer when part of a path is a regular file. The text of strerror
    // comes in the locale's encoding, hence the conversion from local 8-bit.
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << text.toStdString();
}

// The build ships no converter of its own: the system's is used, and its
// absence is logged.
TEST_F(MainWindowCoreTest, TheSystemsPdfConverterIsUsedAndItsAbsenceLogged)
{
    // Switches the debug log on; without it the second half would find no line about the missing
    // converter.
    WriteSettings({ { QStringLiteral("DebugLevel"), QStringLiteral("1") } });
    const QString bin = user.Path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString converter = bin + QStringLiteral("/pdftotext");
    {
        QFile script(converter);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
        // The execute permission is needed for the search in PATH to accept the file. The script
        // is closed at the end of the block, before the start looks for it.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    {
        // PATH holds just this folder during the first run, so a converter installed on the
        // machine cannot be found in its place.
        const TOxScopedEnvironment path("PATH", bin);
        ASSERT_EQ(Start(), -1);
        EXPECT_EQ(core->IndexService()->PdfToTextExePath, converter);
        RunAndClose();
    }
    // Joins the text of the files in the log folder at the moment of the call, so it can be used
    // once after each run.
    const auto logText = [] {
        QString text;
        for (const QFileInfo& file : QDir(DebugLogFolder()).entryInfoList(QDir::Files)) {
            QFile log(file.filePath());
            if (log.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(log.readAll());
        }
        return text;
    };
    // Checked before the second run, whose message would otherwise be found here as well.
    EXPECT_FALSE(logText().contains(QStringLiteral("pdftotext"))) << logText().toStdString();

    core.reset();
    // The folder is never created, so the search in PATH finds nothing. The start still succeeds
    // and leaves the converter's path empty.
    const TOxScopedEnvironment path("PATH", user.Path(QStringLiteral("nothing")));
    ASSERT_EQ(Start(), -1);
    EXPECT_EQ(core->IndexService()->PdfToTextExePath, QString());
    RunAndClose();
    EXPECT_TRUE(logText().contains(QStringLiteral("\"pdftotext\" is neither in"))) << logText().toStdString();
}

// A run killed with content pending left its files; the next start removes them.
TEST_F(MainWindowCoreTest, PendingContentOfAKilledRunIsRemovedAtStart)
{
    QString temp;
    ASSERT_TRUE(GetAppFolder(afkTemp, temp, true));
    // Both forms of the name have to be recognised, with a number before the random part and
    // without one.
    const QStringList leftovers = { JoinPath(temp, QStringLiteral("uncomcnt999999999-Ab12Cd.tmp")),
        JoinPath(temp, QStringLiteral("uncomcntAb12Cd.tmp")) };
    for (const QString& path : leftovers) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("pending words");
    }
    ASSERT_EQ(Start(), -1);
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
}

// After a crash that left a damaged write-ahead log, the start tells the
// user before the default repository's first connection recovers it, and
// keeps a copy of the log.
TEST_F(MainWindowCoreTest, ADamagedWriteAheadLogIsToldBeforeTheRepositoryOpens)
{
    // A complete first run creates the repository database that the child process then opens.
    ASSERT_EQ(Start(), -1);
    ASSERT_NO_FATAL_FAILURE(RunAndClose());
    // Closes what the core still holds before the fork, since SQLite connections must not be
    // carried into a child process.
    core.reset();

    const QString fileName = JoinPath(dbDir, QStringLiteral("Repository.db"));
    const pid_t child = ::fork();
    if (child == 0) {
        // Commits left in the log by a process that never closed.
        try {
            // Left open on purpose: closing the last connection would move the log into the
            // database and delete it. The child leaves through _exit, which runs no destructors,
            // so the log stays as after a crash.
            auto* db = new TOxSqliteDatabase(fileName, sofReadWrite | sofWal);
            // Turns automatic checkpoints off, so the commits stay in the log. Each insert is a
            // transaction of its own and adds at least one frame, which gives the more than ten
            // frames required below.
            db->Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            db->Exec(QStringLiteral("CREATE TABLE CrashProbe (n INTEGER)"));
            for (int n = 0; n < 20; ++n)
                db->Exec(QStringLiteral("INSERT INTO CrashProbe VALUES (%1)").arg(n));
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString logName = fileName + QStringLiteral("-wal");
    QFile log(logName);
    ASSERT_TRUE(log.open(QIODevice::ReadWrite));
    const QByteArray bytes = log.readAll();
    // In SQLite's log format the header has 32 bytes and holds the page size as a big-endian
    // number at offset 8. Each frame is a 24-byte header followed by one page.
    const int pageSize = int(qFromBigEndian<quint32>(bytes.constData() + 8));
    const qsizetype frames = (bytes.size() - 32) / (24 + pageSize);
    ASSERT_GT(frames, 10);
    // A byte of a page in the middle.
    log.seek(32 + (frames / 2) * (24 + pageSize) + 24 + 100);
    // Overwrites one byte at the position just sought. With pages of 4096 bytes and 21 frames, for
    // example, that is 32 + 10 * 4120 + 124 = 41356, inside the page of frame 10. Its checksum no
    // longer fits, while whole frames still follow it, so this is damage and not merely a log cut
    // short.
    log.write("\x5a");
    log.close();

    // One answer for one warning: the start goes on after it and must not ask anything else, such
    // as the abnormal-end question.
    prompter.Answer(mrOk);
    ASSERT_EQ(Start(), -1);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Type, mtWarning);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("write-ahead log is damaged")))
        << prompter.Asked[0].Text.toStdString();
    // Recovery drops frames from the damaged one onwards, so the copy is what preserves them.
    EXPECT_FALSE(QDir(dbDir).entryList({ QStringLiteral("Repository.db-wal.damaged-*") }).isEmpty());
    ASSERT_NO_FATAL_FAILURE(RunAndClose());
}

} // namespace
