/*
 * Takes the main window from creation to its running state. FormCreate makes the data module,
 * FormShow runs InitializeApplication a single time, and PostStartTimerTimer finishes the work
 * once the timer fires. The start is one ordered chain: folders, settings, repository controller,
 * default repository, navigation tree, index service and layout each build on what came before.
 * FatalEnd leaves that chain by throwing, and FormShow turns the exception into an exit code and
 * ends the process. The application state stays at apsInitialising until the timer step sets
 * apsRunning, and several callbacks depend on that difference.
 */
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxHTMLUtilsErrors.h"
#include "OxLocalize.h"
#include "OxSqlite.h"
#include "OxUAppFolders.h"
#include "OxUAppServices.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvAssociation.h"
#include "OxUCvCAttributes.h"
#include "OxUCvDirWatcherItem.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvLockExtn.h"
#include "OxUCvNoteItem.h"
#include "OxUCvPendingContent.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvReferenceFormatItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvSearchItem.h"
#include "OxUCvTaskItem.h"
#include "OxUCvTrashRelationship.h"
#include "OxUDataFolders.h"
#include "OxUDebugLog.h"
#include "OxUExitAction.h"
#include "OxUFileClasses.h"
#include "OxUIndexContent.h"
#include "OxUIndexService.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeList.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUProgramStart.h"
#include "OxUPrompt.h"
#include "OxUShellServices.h"
#include "OxUToolsPath.h"
#include "OxUUserInput.h"
#include "OxUiThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <mutex>

// CheckAbnormalEnd looks for this file in the default repository's database folder and takes one
// it finds there as a sign that the last run did not end normally.
const QString TOxMainWindowCore::MarkerFileName = QStringLiteral("CvRunning");
const QString TOxMainWindowCore::SampleBundletFolder = QStringLiteral("SampleBundlets");
const QString TOxMainWindowCore::SampleBundletName = QStringLiteral("CvSampleItems.xpk");

IOxMainWindowHost::~IOxMainWindowHost() = default;

void RegisterProgramClasses()
{
    static std::once_flag once;
    // The flag belongs to the process, not to a window, so a second window registers nothing
    // again. If a registration throws, the flag stays unset and the next call starts the list from
    // the top.
    std::call_once(once, [] {
        RegisterCvFolderItemClass();
        RegisterCvFileItemClass();
        RegisterCvNoteItemClass();
        RegisterCvTaskItemClass();
        RegisterCvAlarmItemClass();
        RegisterCvEmailItemClass();
        RegisterCvDiscServerItemClass();
        RegisterCvDiscGroupItemClass();
        RegisterCvDiscPostingItemClass();
        RegisterCvReferenceFormatItemClass();
        RegisterCvRepositoryItemClasses();
        RegisterCvDirWatcherItemClass();
        RegisterCvSearchItemClass();
        RegisterCvCAttribClasses();
        RegisterCvAssociationClass();
        RegisterCvTrashRelationshipClass();
        RegisterCvKeywordExtnClass();
        RegisterCvLockExtnClass();
        RegisterCvAccessControlExtnClass();
        RegisterCvRecurrenceExtnClass();
    });
}

// The fatal end hook set here captures this object, so it must not outlive the window; the
// destructor removes it.
TOxMainWindowCore::TOxMainWindowCore(TDMLocators& locators, IOxMainWindowHost& host)
    : FLocators(locators)
    , FHost(host)
    , FSettings(locators)
    , ProgramFolder(GetInstallFolder())
{
    // A fatal error report ends the program in order, never with data unsaved.
    SetFatalEndHook([this](const QString&) {
        constexpr int FatalReportExitCode = 31;
        // During the start the throw unwinds to FormShow, which ends the process there. Running
        // the exit routine on a half-built window is thereby avoided.
        if (FInStartup)
            throw EOxFatalEnd(FatalReportExitCode);
        Step(QStringLiteral("FatalEnd %1").arg(FatalReportExitCode));
        // A fatal error raised while the exit is already under way must not enter MainExit a
        // second time.
        if (FDM && !FDM->IsExiting())
            MainExit();
        ExitCode = FatalReportExitCode;
        FHost.EndProcess(FatalReportExitCode);
    });
}

TOxMainWindowCore::~TOxMainWindowCore()
{
    // The hook goes first because it captures this object: an error reported while the members
    // below are torn down would otherwise call into a dying window.
    SetFatalEndHook(nullptr);
    // A window that never ran its exit routine (a test, a fatal end caught
    // by a test) still takes the repositories down in order.
    ReleaseRepositories();
    // The controller was given FDM's main context, so the data module goes after the repositories
    // have been released.
    FDM.reset();
}

void TOxMainWindowCore::Step(const QString& name)
{
    // The name is stored before OnStep runs, so a callback that reads StepLog already finds the
    // current step in it.
    StepLog.append(name);
    DebugLog(QStringLiteral("Main window: ") + name, 4);
    if (OnStep)
        OnStep(name);
}

// Throws instead of ending the process, so that locals of the start unwind first. FormShow catches
// the exception and passes its code to EndProcess.
void TOxMainWindowCore::FatalEnd(int exitCode)
{
    throw EOxFatalEnd(exitCode);
}

// Looks the services up anew at each call. The result is null before the controller exists and
// while the default repository is not open, which OpenDefaultRepository uses as its test of
// success.
TOxInfoSvcs* TOxMainWindowCore::DefaultInfoSvcs() const
{
    return FController ? FController->FindInfoSvcs(FController->GetDefaultRepositoryId()) : nullptr;
}

void TOxMainWindowCore::FormCreate()
{
    Step(QStringLiteral("FormCreate"));
    RegisterProgramClasses();
    // InitializeApplication uses FDM without a check, so FormCreate has to run before FormShow.
    FDM = std::make_unique<TDM1>();
    FDM->SetAppState(apsCreated);
}

void TOxMainWindowCore::FormShow()
{
    if (FShown)
        return;
    // Set before the start begins, because the start processes messages and a second show event
    // could arrive in the middle of it.
    FShown = true;
    int exitCode = 0;
    try {
        // While this is true, the fatal end hook throws to the handlers below instead of running
        // the exit routine.
        FInStartup = true;
        InitializeApplication();
        FInStartup = false;
        return;
    } catch (const EOxFatalEnd& end) {
        // No box is shown for a fatal end. A step that has something to tell the user does so
        // before it calls FatalEnd, as the temporary folder step does.
        exitCode = end.ExitCode;
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        DebugLog(QStringLiteral("Start-up failed: ") + text, 1);
        OxMessageDlg(text, mtError, mbOK);
        // The same code that the fatal end hook uses.
        exitCode = 31;
    }
    FInStartup = false;
    Step(QStringLiteral("FatalEnd %1").arg(exitCode));
    // A tray icon that cannot be removed is merely logged, so that the process still ends with the
    // code found above.
    try {
        FHost.DisableTrayIcon();
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Error disabling tray icon. %1. %2")
                     .arg(QStringLiteral("Exception"), QString::fromUtf8(error.what())),
            2);
    }
    ExitCode = exitCode;
    FHost.EndProcess(exitCode);
}

// Runs the whole start on the calling thread. It ends in one of three ways: it reaches the
// post-start timer, it returns early after asking the window to close, or it throws to FormShow.
// The early returns leave the state at apsInitialising and start no timer.
void TOxMainWindowCore::InitializeApplication()
{
    TOxShellServices& services = ShellServices();
    Step(QStringLiteral("DockPanes"));
    FHost.ProcessMessages();
    FHost.DockPagesPane();

    FDM->ProductVersion = GetProductVersion();
    FDM->SetAppState(apsInitialising);
    services.SuppressIEScriptErrors();

    FirstRun = false;
    gExitAction = eaNone;

    Step(QStringLiteral("TempDir"));
    QString temp;
    QString tempFailure;
    // GetAppFolder can fail by returning false or by throwing. Both are turned into tempFailure so
    // that one message and one exit follow.
    try {
        if (!GetAppFolder(afkTemp, temp, true))
            tempFailure = QStringLiteral("The folder \"%1\" could not be made: %2")
                              .arg(temp, QString::fromLocal8Bit(std::strerror(errno)));
    } catch (const std::exception& error) {
        tempFailure = QString::fromUtf8(error.what());
    }
    if (!tempFailure.isEmpty()) {
        DebugLog(QStringLiteral("Temporary folder: ") + tempFailure, 1);
        OxMessageDlg(
            QStringLiteral("Error: temporary data directory path not available\r\n") + tempFailure, mtError, mbOK);
        FatalEnd(267);
    }
    // Set once the folder is known to exist. The pending content clean-up, the needed directories,
    // the index service and the default repository take their temporary folder from here.
    gTempDirectory = temp;
    // A run that was killed left its pending content behind.
    OxRemoveStalePendingContent(gTempDirectory);

    FDM->ProfileName = qEnvironmentVariable("USER");
    // An unset USER variable and an empty one look the same here, and both give the profile name
    // "Default".
    if (FDM->ProfileName.isEmpty())
        FDM->ProfileName = QStringLiteral("Default");

    Step(QStringLiteral("RegisterFileClasses"));
    try {
        // The object is kept even if RegisterFileClasses then throws, so the browser check below
        // can still take place.
        FRegistration = std::make_unique<TOxDesktopRegistration>(FLocators, QCoreApplication::applicationFilePath());
        FReplacedClasses = FRegistration->RegisterFileClasses();
    } catch (const std::exception& error) {
        // The program runs without being the desktop's handler; a box here
        // would only come before the one that matters (a data home that
        // cannot be written fails this first).
        QTextStream(stderr) << "Corvelle: warning: the desktop does not know the program: "
                            << QString::fromUtf8(error.what()) << Qt::endl;
    }
    // A default web browser belongs to a desktop session; outside one
    // (a service, a test run) nothing asks.
    if (FRegistration && !qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP")) {
        Step(QStringLiteral("CheckDefaultBrowser"));
        try {
            FReplacedClasses += FRegistration->CheckDefaultBrowser(
                [this, asked = false, agreed = false](
                    const TOxRootClass&, bool& setAsDefault, bool& stopAsking) mutable {
                    // One question for the browser's classes together.
                    if (!asked) {
                        // asked and agreed live in the closure from one call to the next, so the
                        // answer given for the first class also serves the classes after it.
                        asked = true;
                        bool keepAsking = true;
                        agreed = OxMessageDlgWithCheckBox(
                                     QStringLiteral("Corvelle is not your default web browser.\r\nDo you want to make "
                                                    "it your default web browser?"),
                                     mtConfirmation, mbYes | mbNo,
                                     QStringLiteral("Always perform this check when starting Corvelle"), keepAsking)
                            == mrYes;
                        // keepAsking starts as true, which is the box's initial state, and comes
                        // back false when the user clears it. The choice is then stored for later
                        // starts, whatever the answer to the question was.
                        if (!keepAsking)
                            FRegistration->SetAsksForDefaultBrowser(false);
                    }
                    setAsDefault = agreed;
                    // A refusal also tells CheckDefaultBrowser to stop, while an agreement lets it
                    // go on to the next class.
                    stopAsking = !agreed;
                });
        } catch (const std::exception& error) {
            OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        }
    }

    // A portable installation without data needs its folder chosen before the lookup below asks
    // for the application data folder. Declining the choice ends the start.
    if (IsPortableInstallation() && !PortableAppDataExists()) {
        Step(QStringLiteral("SelectPortableDataDir"));
        if (!FHost.SelectPortableDataDir())
            FatalEnd(267);
    }

    Step(QStringLiteral("AppDataDir"));
    QString appData;
    bool appDataAvailable = false;
    try {
        appDataAvailable = GetAppFolder(afkDataFolder, appData, true);
    } catch (const std::exception& error) {
        // A folder that cannot be made is a folder not available.
        DebugLog(QStringLiteral("Application data folder: ") + QString::fromUtf8(error.what()), 1);
    }
    if (!appDataAvailable) {
        QString text = QStringLiteral("Error getting path to application data folder");
        // appData can hold the path that was tried even though the call failed, and the message
        // then names it.
        if (!appData.isEmpty())
            text += QStringLiteral("\r\n\"%1\" could not be made.").arg(QDir::toNativeSeparators(appData));
        OxMessageDlg(text, mtError, mbOK);
        FatalEnd(267);
    }
    // Everything the program keeps goes there: one clear word now rather
    // than a failure of each file in turn.
    if (!CanCreateFilesIn(appData)) {
        OxMessageDlg(QStringLiteral("You do not have permission to create files in folder \"%1\", where Corvelle keeps "
                                    "its settings and data.\r\nPlease adjust the folder permissions.")
                         .arg(QDir::toNativeSeparators(appData)),
            mtError, mbOK);
        FatalEnd(267);
    }
    // Assigned after the folder has been found and a file could be created in it, since the
    // settings store, the needed directories and the version check build on it.
    gAppDataBaseDir = appData;

    Step(QStringLiteral("AppSettingsStore"));
    const QString storePath = JoinPath(gAppDataBaseDir, QStringLiteral("CvAppSettings.xto"));
    {
        QString reason;
        bool opened = false;
        try {
            // A false result and an exception lead to the same message; the exception adds its own
            // text as the reason.
            opened = FLocators.AppSettingsXmlStore->OpenAt(storePath);
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
        if (!opened) {
            QString text = QStringLiteral("Error opening application settings file ") + storePath;
            if (!reason.isEmpty())
                text += QStringLiteral("\r\n") + reason;
            OxMessageDlg(text, mtError, mbOK);
            throw Exception(text);
        }
    }

    QString discussions;
    // This folder is optional: without it the variable keeps its value and the start goes on. The
    // path gets a closing slash.
    if (GetAppFolder(afkDiscussions, discussions, true))
        gNewsMsgsDir = JoinPath(discussions, QStringLiteral("newsmsgs")) + QLatin1Char('/');

    Step(QStringLiteral("CreateNeededDirectories"));
    if (!CreateNeededDirectories(gAppDataBaseDir, gTempDirectory))
        FatalEnd(267);

    Step(QStringLiteral("LoadSettings"));
    // Asked before the settings are loaded, so the answer describes what this start found on the
    // disk.
    SettingsFileWasMissing = !QFileInfo::exists(FLocators.GetSettingsFilePath());
    FSettings.LoadSettings();
    bool levelValid = false;
    // A missing or non-numeric value leaves levelValid false and gives level 0: "3" gives 3, while
    // an empty text or "high" gives 0.
    const int debugLevel = FSettings.Value(QStringLiteral("DebugLevel")).toInt(&levelValid);
    CreateDebugLog(levelValid ? debugLevel : 0);

    // No stored database folder marks a new profile. The user edits it now because
    // OpenDefaultRepository below works from these settings.
    if (FSettings.Value(QStringLiteral("DefaultReposDBDir")).isEmpty()) {
        Step(QStringLiteral("EditUserProfile"));
        FHost.HideSplash();
        FHost.EditUserProfile(FSettings);
        // Here FirstRun means a new profile. The sample question later narrows it to "import the
        // sample items", which is how PostStartTimerTimer reads it.
        FirstRun = true;
    }

    Step(QStringLiteral("ConnectRepositoryCallbacks"));
    FIndexService = std::make_unique<TOxIndexService>();
    FIndexService->TempFolder = gTempDirectory;
    // Set, it asks for the fixed pause after every request; else the
    // indexer rests only while the user or a commit is busy.
    bool fixedPauseSet = false;
    const int fixedPause = FSettings.Value(QStringLiteral("IndexPauseAfterRequestMs")).toInt(&fixedPauseSet);
    // The flag tells a stored "0" from no value at all: "0" switches to fixed pauses of 0 ms,
    // while an empty text or "-5" keeps the adaptive pause.
    if (fixedPauseSet && fixedPause >= 0) {
        FIndexService->AdaptivePause = false;
        FIndexService->PauseAfterRequestMs = fixedPause;
    }
    if (!FUserInputWatch)
        FUserInputWatch = std::make_unique<TOxUserInputWatch>();
    FController = std::make_unique<TOxCvRepositoriesController>();
    // The global takes a plain pointer; FController remains the owner. The navigation tree source
    // reaches repositories through this global, so it is set before a tree is built.
    SetRepositoriesCtlr(FController.get());
    FController->SetIndexService(FIndexService.get());
    FController->SetMainContext(FDM->MainContext());
    // FDM is tested because the controller can still ask while the window is coming down.
    FController->IsRunning = [this] { return FDM && FDM->GetAppState() == apsRunning; };
    // Kinds 1 and 2 open and close an update bracket on the topic, and other kinds carry a list of
    // changes. Observers can gather what comes inside a bracket and apply it at the end, as the
    // navigation tree's observer does.
    FController->OnRepositoriesContent = [](int kind, const TOxCvReposChangeDescriptor* descriptor) {
        const QString topic = QStringLiteral("RepositoriesContent");
        if (kind == 1) {
            GetObsChangeCtlr()->BeginUpdate(topic);
        } else if (kind == 2) {
            GetObsChangeCtlr()->EndUpdate(topic);
        } else if (descriptor) {
            // content lives on this stack and points into the caller's descriptor, so an observer
            // that wants to keep changes has to copy them before it returns.
            TOxObsChangeRepositoryContent content;
            content.ChangeItemList = const_cast<TOxChangeItemList*>(&descriptor->Items);
            GetObsChangeCtlr()->Notify(topic, descriptor->ChangeKind, &content);
        }
    };
    FController->OnError = [](const QString& message) { OxMessageDlg(message, mtError, mbOK); };
    // Found before a repository's first connection opens, on whichever thread opens it.
    OxSqliteSetDamagedLogHandler([](const TOxSqliteDamagedLog& damaged) {
        const QString text = damaged.Text();
        DebugLog(text, 1);
        // Widgets belong to the GUI thread. From another thread the box is queued, with its own
        // copy of the text, and the opening of the repository goes on without waiting for the
        // answer.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            OxMessageDlg(text, mtWarning, mbOK);
        else
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [text] { OxMessageDlg(text, mtWarning, mbOK); }, Qt::QueuedConnection);
    });
    // These callbacks are connected before the default repository is opened, because opening it
    // can already require a password. Cancelling the prompt clears continueFlag.
    FController->OnPassword = [this](const QString& prompt, bool& continueFlag, QString& password) {
        password.clear();
        continueFlag = FHost.PromptDBPassword(prompt, password);
    };
    FController->OnPasswordRefused = [] { OxMessageDlg(OxPasswordRefusedText(), mtError, mbOK); };
    FController->OnBeforeAddRepository
        = [this](const TOxRepositoryValues& values, bool& continueFlag, QString& password) {
              continueFlag = true;
              // A server has no local database folder to check, so it goes ahead with the password
              // it came with.
              if (values.IsServer)
                  return;
              password.clear();
              continueFlag = FHost.CheckDBBeforeOpen(values.DBDirectory, password);
          };
    FDM->MainContext()->OnPassword
        = [this](TOxInfoSvcs*, const QString& prompt, bool& continueFlag, QString& password, qint32) {
              password.clear();
              continueFlag = FHost.PromptDBPassword(prompt, password);
          };

    Step(QStringLiteral("OpenDefaultRepository"));
    // False means that preparing the folders was given up. A repository that fails to open throws
    // instead, so it ends with a different code.
    if (!OpenDefaultRepository())
        FatalEnd(267);

    FDM->UserFirstName = FSettings.Value(QStringLiteral("UserFirstName"));
    FDM->UserLastName = FSettings.Value(QStringLiteral("UserLastName"));
    FDM->UserEMail = FSettings.Value(QStringLiteral("UserEmail"));
    Step(QStringLiteral("ApplyLanguage"));
    // Comes before the abnormal end check, whose question is fetched through GetLocalizedText.
    ApplyLanguage();

    Step(QStringLiteral("AbnormalEndCheck"));
    bool stop = false;
    CheckAbnormalEnd(stop);
    // The user chose to verify the database and the window has been told to close, so nothing
    // further may be started on it.
    if (stop)
        return;

    // Not null here: OpenDefaultRepository has thrown if the default services could not be found.
    TOxInfoSvcs* infoSvcs = DefaultInfoSvcs();
    const qint32 session = FDM->GetDefaultReposContext();
    if (AppServices())
        AppServices()->SetLclznSubsysId(0);

    Step(QStringLiteral("LoadCredentials"));
    FCredentials = std::make_unique<TOxNetCredentialsMgr>();
    // Both handlers are in place before LoadCredentials runs, which needs the first of them to
    // obtain the stored name and password.
    FCredentials->SetOnLoadCredentials([this](TOxNetCredentialsMgr*, QString& name, QString& password) {
        LoadProxyCredentials(FLocators, name, password);
    });
    FCredentials->SetOnStoreCredentials([this](TOxNetCredentialsMgr*, const QString& name, const QString& password) {
        StoreProxyCredentials(FLocators, name, password);
    });
    FCredentials->LoadCredentials();

    UpdateCaption();
    FHost.ProcessMessages();
    FHost.LoadAssnGridLayout();

    Step(QStringLiteral("ReadRootItem"));
    QString rootItemId;
    try {
        rootItemId = infoSvcs->GetRootItemId(session);
    } catch (const std::exception& error) {
        // The window cannot show the repository: this is a failed start, not
        // a normal end.
        OxMessageDlg(QStringLiteral("The root item of the default repository could not be read.\r\n")
                + QString::fromUtf8(error.what()),
            mtError, mbOK);
        ExitCode = 31;
        RealExit = true;
        FHost.CloseWindow();
        return;
    }

    Step(QStringLiteral("RegisterTopNavTree"));
    RegisterTopNavTree(rootItemId);

    // Without a stored choice the default repository takes the highlights, and the choice is saved
    // at once.
    if (FSettings.Value(QStringLiteral("HighlightsRepositoryId")).isEmpty()) {
        FSettings.SetValue(QStringLiteral("HighlightsRepositoryId"), FController->GetDefaultRepositoryId());
        FSettings.SaveSettings();
    }
    services.SetHighlightsRepositoryId(FSettings.Value(QStringLiteral("HighlightsRepositoryId")));

    Step(QStringLiteral("InitializeIndexService"));
    FIndexService->PdfToTextExePath = FindPdfToTextProgram(ProgramFolder);
    // The service is initialized here but started much later, after the command handlers, the
    // settings and the layout are ready.
    FIndexService->Initialize(session);

    if (FirstRun) {
        // Without the sample file there is nothing to offer, and FirstRun is cleared so that the
        // timer step does not try an import.
        if (QFileInfo::exists(SampleBundletPath())) {
            Step(QStringLiteral("SampleQuestion"));
            FHost.HideSplash();
            const int answer = OxMessageDlg(GetLocalizedText(651,
                                                QStringLiteral("Do you want to prepopulate your database with some "
                                                               "sample items\r\nto help you get started? This may "
                                                               "take a minute or two.")),
                mtInformation, mbYes | mbNo);
            FirstRun = answer == mrYes;
        } else {
            FirstRun = false;
        }
        FHost.ProcessMessages();
    }

    Step(QStringLiteral("CreateAlarmAlerter"));
    services.CreateAlarmAlerter();
    services.CreateSpellCheckSettings();

    const QString showOnStartup = FSettings.Value(QStringLiteral("ShowOnStartup"));
    // Both the home item and the blank page count as a fixed start page; the stored word is
    // compared without regard to case.
    services.SetDocFixedStartPage(showOnStartup.compare(QStringLiteral("HomeItem"), Qt::CaseInsensitive) == 0
        || showOnStartup.compare(QStringLiteral("BlankPage"), Qt::CaseInsensitive) == 0);

    Step(QStringLiteral("InitializeCmdHandlers"));
    for (TOxCmdHandlerKind kind : { chkMain, chkDocument, chkEmail, chkNotes, chkTasks, chkDiscussions, chkHighlights })
        services.InitializeCmdHandler(kind);

    services.CreateReferenceManager(infoSvcs);

    Step(QStringLiteral("ApplySettings"));
    FHost.ApplySettings();
    Step(QStringLiteral("ApplyLocalization"));
    ApplyLocalization();
    // Alarms become active after the settings and the localized texts have been applied.
    services.SetAlarmAlerterActive(true);
    FSettings.CheckLastVersionRun(gAppDataBaseDir, FDM->ProductVersion);

    Step(QStringLiteral("RestoreLayout"));
    // A window started minimized gets its layout in PostStartTimerTimer instead, and
    // LayoutRestored stays false until then.
    if (!StartedMinimized) {
        FHost.RestoreLayout();
        LayoutRestored = true;
    }

    Step(QStringLiteral("StartIndexService"));
    services.LoadHoists();
    FIndexService->Start();

    if (showOnStartup.compare(QStringLiteral("HomeItem"), Qt::CaseInsensitive) == 0) {
        const QString home = FSettings.Value(QStringLiteral("HomeItemRQId"));
        // A text of up to three characters is taken as no home item. A longer one that does not
        // parse is reported, and the start continues with no item opened.
        if (home.length() > 3) {
            try {
                const TOxRQId id = StrToRQId(home);
                if (!(id == NullRQId))
                    services.OpenItemByRQId(id);
            } catch (const std::exception& error) {
                OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
            }
        }
    }

    Step(QStringLiteral("SetupHelp"));
    FHost.SetupHelp();
    FHost.HideSplash();

    Step(QStringLiteral("StartPostStartTimer"));
    // The remaining steps wait for the timer, so that they run from the event loop and not inside
    // the show event.
    FHost.StartPostStartTimer(PostStartIntervalMs);
}

// Lets PrepareDefaultRepository settle the folders, asking the user through choose if it has to,
// and then opens them as a local repository. Returns false when no folders were settled and throws
// when the repository does not open.
bool TOxMainWindowCore::OpenDefaultRepository()
{
    TOxDefaultRepositoryFolders folders;
    const auto choose = [this](const QString& proposal, QString& chosen) {
        FHost.HideSplash();
        return FHost.ChooseDatabaseFolder(proposal, chosen);
    };
    if (!PrepareDefaultRepository(FSettings, choose, folders))
        return false;
    TOxRepositoryValues values;
    values.IsServer = false;
    values.DBDirectory = folders.DBDirectory;
    values.LocalWorkDirectory = folders.LocalWorkDirectory;
    values.TmpDirectory = gTempDirectory;
    FController->OpenDefaultRepository(values);
    // Success is judged by whether the services can now be found, not by what the call above
    // reports.
    if (!DefaultInfoSvcs())
        throw Exception(QStringLiteral("The default repository could not be opened: ") + folders.DBDirectory);
    return true;
}

// Uses the marker file to recognize a run that did not finish. No marker: one is created for this
// run. A marker: the user decides whether to verify, to go on or to leave. Only the choice to
// verify sets stop.
void TOxMainWindowCore::CheckAbnormalEnd(bool& stop)
{
    stop = false;
    TOxInfoSvcs* infoSvcs = DefaultInfoSvcs();
    // A repository that is not local has no database folder for a marker, so the check is skipped.
    auto local = infoSvcs ? std::dynamic_pointer_cast<IOxCvRepositoryLocal>(infoSvcs->GetRepository()) : nullptr;
    if (!local)
        return;
    MarkerPath = JoinPath(local->GetDBDirectory(), MarkerFileName);
    if (!QFileInfo::exists(MarkerPath)) {
        QFile marker(MarkerPath);
        // Failing to create the marker does not stop the start; the next start simply finds none.
        if (!marker.open(QIODevice::WriteOnly))
            DebugLog(QStringLiteral("Cannot create the marker ") + MarkerPath, 2);
        return;
    }
    FHost.HideSplash();
    const int answer = OxMessageDlg(
        GetLocalizedText(659,
            QStringLiteral("The last run of this program appears to have terminated abnormally.\r\nIt is recommended "
                           "to run the Brennick utility to check the integrity of your database.\r\nClick \"Yes\" to "
                           "do this now, \"No\" to skip this step, or \"Cancel\" to exit the program.")),
        mtWarning, mbYes | mbNo | mbCancel);
    if (answer == mrYes) {
        Step(QStringLiteral("VerifyDatabase"));
        // The verification does not run here. The action and its folder are left in globals for
        // the exit, since the database is open in this process now.
        gExitAction = eaVerifyDatabase;
        gExitActionDBFolder = local->GetDBDirectory();
        RealExit = true;
        // Removed so that the next start does not ask the same question again.
        QFile::remove(MarkerPath);
        FHost.CloseWindow();
        stop = true;
    } else if (answer == mrNo) {
        // The marker stays where it is and serves this run as well.
        FHost.ProcessMessages();
    } else {
        // Cancel and closing the box both arrive here. The marker is not removed on this path.
        FatalEnd(1223);
    }
}

// Builds the record of the main tree: the model shows the children of the default repository's
// root item, and the observer keeps them in step with later changes.
void TOxMainWindowCore::RegisterTopNavTree(const QString& rootItemId)
{
    auto* rec = new TOxNavTreeRec;
    rec->RootItemId = TOxRQId { FController->GetDefaultRepositoryId(), rootItemId };
    rec->RootRelshipId = NullRQId;
    rec->TreeModel = std::make_unique<TOxNavTreeModel>();
    rec->TreeModel->SetSource(&FDM->NavTreeSource());
    rec->Observer = std::make_unique<TOxNavTreeObserver>(&FDM->NavTreeList(), &FDM->NavTreeSource());
    rec->Observer->ProcessMessages = [this] { FHost.ProcessMessages(); };
    // Registers the observer for repository changes, so from here on notices can reach it.
    rec->Observer->SetTreeModel(rec->TreeModel.get());
    rec->NeedsRebuild = false;
    // The list owns the record from now on. It has to be listed before changes are applied,
    // because the observer finds its record by searching this list.
    FDM->NavTreeList().Add(rec);
    FTopNavTree = rec;
    rec->TreeModel->PopulateNavTree(rec->RootItemId);
    FHost.ShowTopNavTree(rec);
}

QString TOxMainWindowCore::SampleBundletPath() const
{
    return JoinPath(JoinPath(ProgramFolder, SampleBundletFolder), SampleBundletName);
}

void TOxMainWindowCore::UpdateCaption()
{
    FHost.SetCaption(
        QStringLiteral("Corvelle - Professional Edition ") + FSettings.Value(QStringLiteral("DefaultReposDBDir")));
    // The first call comes during the start, before the command handlers are initialized, so their
    // state is refreshed just in the running state.
    if (FDM && FDM->GetAppState() == apsRunning)
        ShellServices().RefreshCmdHandlersState();
}

void TOxMainWindowCore::PostStartTimerTimer()
{
    // Further ticks do nothing: once this step has set apsRunning, the test fails. It also holds
    // back a tick that comes after the data module is gone.
    if (!FDM || FDM->GetAppState() != apsInitialising)
        return;
    try {
        Step(QStringLiteral("PostStart"));
        if (StartedMinimized) {
            FHost.RestoreLayout();
            LayoutRestored = true;
            StartedMinimized = false;
        }
        // Messages processed earlier may have begun the exit, and its state must not be
        // overwritten.
        if (!FDM->IsExiting())
            FDM->SetAppState(apsRunning);
        if (gParamsValid) {
            ProcessParams(gParams);
            // Cleared so that the same command line is not carried out a second time.
            gParams.Action = paNone;
        }
        // Brings back a window placed far above the screen: a top of -1200 becomes 100, while -50
        // is left alone.
        if (FHost.WindowTop() < -999)
            FHost.MoveWindowTop(100);
        if (FirstRun && QFileInfo::exists(SampleBundletPath())) {
            // Handed to this window directly: a second copy of the program
            // started through a command line would only hand it back.
            Step(QStringLiteral("ImportSampleBundlet"));
            TOxParamStruc sample;
            sample.Action = paImportBundlet;
            sample.Param = SampleBundletPath();
            ProcessParams(sample);
        }
        Step(QStringLiteral("StartImporter"));
        // The importer reports by posting to this window, so WMImporterSync runs from the message
        // loop and not inside the importer's own call.
        FImporterWindow = std::make_unique<TOxMessageWindow>([this](int message, quintptr, qintptr) -> qintptr {
            if (message == WM_USER + 2)
                WMImporterSync();
            return 0;
        });
        const TOxWindowHandle handle = FImporterWindow->Handle();
        FImporterStarted = true;
        // The callback holds a copy of the handle and no pointer to the main window.
        ShellServices().StartImporter([handle] { handle.PostMessage(WM_USER + 2); });
    } catch (const std::exception& error) {
        // A failure skips the remaining steps of this method, but the window stays open.
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}
