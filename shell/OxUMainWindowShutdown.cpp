/*
 * Decides what a close request does, runs the exit, and serves the messages that reach the running
 * window: hand-overs from a second instance, the importer, a clock change, the end of the session.
 * FormCloseQuery asks the command handlers and takes its answer from OxCloseDecision; FormClose
 * then runs MainExit. MainExit first sets the state apsExiting, which lets later close queries
 * through and keeps the exit from running twice. After that it stops the importer, saves, releases
 * the repositories and clears the temporary files, in an order that matters.
 */
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUAppServices.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUDebugLog.h"
#include "OxUFileClasses.h"
#include "OxUIndexService.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeList.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUProgramStart.h"
#include "OxUPrompt.h"
#include "OxUShellServices.h"
#include "OxUSingleInstance.h"
#include "OxUToolsPath.h"
#include "OxUiThread.h"
#include "OxUndoRedo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The order of the tests is their precedence: a running query refuses even during the exit, and a
// handler's refusal outweighs a real exit. The tray is considered last.
TOxCloseDecision OxCloseDecision(bool queryRunning, bool exiting, bool handlersAllow, bool realExit,
    const QString& minimizeToTray, const QString& minimizeOnClose, bool trayAvailable)
{
    if (queryRunning)
        return cdRefuse;
    if (exiting)
        return cdClose;
    if (!handlersAllow)
        return cdRefuse;
    if (realExit)
        return cdClose;
    // The two settings have opposite defaults: an empty MinimizeToTray counts as on, an empty
    // MinimizeOnClose as off. With "" and "true" and a tray present the result is cdMinimize; with
    // both empty it is cdClose.
    const bool toTray = minimizeToTray.compare(QStringLiteral("False"), Qt::CaseInsensitive) != 0
        && minimizeOnClose.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    return toTray && trayAvailable ? cdMinimize : cdClose;
}

bool TOxMainWindowCore::FormCloseQuery()
{
    // A close request that arrives while the handlers are still being asked is refused, so they
    // are not asked a second time.
    if (FCloseQueryRunning)
        return false;
    FCloseQueryRunning = true;
    // Clears the flag on each way out, including an exception from a handler; a flag left set
    // would refuse every later close.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset { FCloseQueryRunning };
    // Without a data module, or once the exit has begun, the handlers are not asked, as they may
    // already be finalised.
    const bool exiting = !FDM || FDM->IsExiting();
    const bool allow = exiting || ShellServices().CmdHandlersCloseQuery();
    // A refusal also cancels the real exit, so that the next ordinary close can go to the tray
    // again.
    if (!allow)
        RealExit = false;
    // The first argument is false because the running query is this one; a nested one was turned
    // away above.
    const TOxCloseDecision decision
        = OxCloseDecision(false, exiting, allow, RealExit, FSettings.Value(QStringLiteral("MinimizeToTray")),
            FSettings.Value(QStringLiteral("MinimizeOnClose")), FHost.IsTrayAvailable());
    if (decision == cdMinimize) {
        Step(QStringLiteral("CloseMinimizes"));
        SetMinimizedRunning(true);
        return false;
    }
    return decision == cdClose;
}

// Only the first close runs MainExit, because the state is apsExiting afterwards. Closes one and
// two answer false, the third true.
bool TOxMainWindowCore::FormClose()
{
    ++FCloseCount;
    if (FDM && !FDM->IsExiting())
        MainExit();
    return FCloseCount > 2;
}

// Does nothing for false, or before the state is apsRunning.
void TOxMainWindowCore::SetMinimizedRunning(bool minimize)
{
    if (minimize && FDM && FDM->GetAppState() == apsRunning)
        FHost.MinimizeToTray();
}

void TOxMainWindowCore::EndSession()
{
    Step(QStringLiteral("EndSession"));
    // Keeps the tray settings from turning the close below into a minimisation.
    RealExit = true;
    if (FInStartup) {
        // A dialog of the start-up may be waiting for an answer that will not
        // come; nothing has been changed that an exit routine would save.
        FHost.DisableTrayIcon();
        ExitCode = OxExitTerminated;
        FHost.EndProcess(OxExitTerminated);
        // A host's EndProcess may return, as the default one does; the window must not be closed
        // as well then.
        return;
    }
    FHost.CloseWindow();
}

void TOxMainWindowCore::WMTimeChange()
{
    ShellServices().RescheduleAlarms();
}

// The message carries only the kind and the flags; the text that belongs to them is fetched with
// ReadExeParam. Errors end in a message box here.
void TOxMainWindowCore::WMSecondInstance(quint8 kind, quint32 flags)
{
    try {
        TOxParamStruc params;
        params.Action = kind;
        params.Flags = flags;
        params.Param = ReadExeParam(FLocators);
        ProcessParams(params);
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TOxMainWindowCore::ProcessParams(const TOxParamStruc& params)
{
    FHost.ShowHandover(params.Action, params.Flags, params.Param);
    try {
        if (params.Flags & pfMinimized)
            FHost.MinimizeToTray();
        const auto modifier = (params.Flags & pfNewTab) ? olmNewTab : olmDefault;
        if (params.Action == paOpenUrl) {
            if (params.Param.startsWith(QStringLiteral("cv://"), Qt::CaseInsensitive))
                ShellServices().OpenItemReferenceUrl(params.Param, modifier);
            else
                ShellServices().Navigate(params.Param, modifier);
        } else if (params.Action == paImportBundlet) {
            // The import of a first run goes unattended into the root of the top navigation tree.
            // Without a controller or tree the target keeps its default value.
            const bool unattended = FirstRun;
            TOxRQId target;
            if (unattended && FController && FTopNavTree)
                target = FTopNavTree->RootItemId;
            try {
                ShellServices().ImportBundlet(params.Param, unattended, target);
            } catch (const EOxImportWizAlreadyExists&) {
                // A second import while the wizard is open is dropped.
            } catch (const std::exception& error) {
                OxMessageDlg(GetLocalizedText(652, QStringLiteral("Exception during import operation"))
                        + QStringLiteral("\r\n") + QString::fromUtf8(error.what()),
                    mtError, mbOK);
            }
            // Reached after a failed import too, so at most one import runs unattended.
            FirstRun = false;
        }
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TOxMainWindowCore::WMImporterSync()
{
    // Messages may still arrive before the importer starts or after it stopped. The second flag
    // stops nested draining, since a message box shown while draining runs its own event loop.
    if (!FImporterStarted || FDrainingImporter)
        return;
    FDrainingImporter = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset { FDrainingImporter };
    try {
        ShellServices().DrainImporter(
            [](const QString& text, int dialogType) { OxMessageDlg(text, TOxMsgDlgType(dialogType), mbOK); });
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TOxMainWindowCore::MainExit()
{
    if (!FDM)
        return;
    TOxShellServices& services = ShellServices();
    DebugLog(QStringLiteral("MainExit: begin"), 4);
    // Read before the state changes, because the saving below depends on what the program was
    // doing until now.
    const TOxAppState state = FDM->GetAppState();
    FDM->SetAppState(apsExiting);
    Step(QStringLiteral("Exit: state 4"));
    services.RestoreIEScriptErrors();

    Step(QStringLiteral("Exit: StopImporter"));
    if (FImporterStarted) {
        services.StopImporter();
        // Makes WMImporterSync ignore messages that arrive after the stop.
        FImporterStarted = false;
    }
    FImporterWindow.reset();

    // An exit from a start-up that never reached apsRunning skips this block, so incomplete
    // settings and hoists do not replace the stored ones.
    if (!FDM->ProfileName.isEmpty() && state == apsRunning) {
        Step(QStringLiteral("Exit: SaveHoists"));
        services.SaveHoists();
        Step(QStringLiteral("Exit: SaveSettings"));
        FSettings.SaveSettings();
        Step(QStringLiteral("Exit: FinalizeCmdHandlers"));
        // The main handler is finalised last, whereas ApplyLocalization takes it first.
        for (TOxCmdHandlerKind kind :
            { chkNotes, chkDiscussions, chkTasks, chkEmail, chkDocument, chkHighlights, chkMain })
            services.FinalizeCmdHandler(kind);
        Step(QStringLiteral("Exit: StoreAttributes"));
        FHost.StoreDockedAttributes();
        const QString dbDir = FSettings.Value(QStringLiteral("DefaultReposDBDir"));
        if (!dbDir.isEmpty() && QFileInfo(dbDir).isDir()) {
            try {
                FHost.SaveAssnGridLayout(JoinPath(dbDir, QStringLiteral("DetAssnGridView.ini")));
            } catch (const std::exception&) {
                // The grid's layout is a convenience; the exit goes on.
            }
        }
        Step(QStringLiteral("Exit: ShutdownIndexService"));
        if (FIndexService)
            FIndexService->Shutdown();
    }

    Step(QStringLiteral("Exit: FreeAlarmAlerter"));
    services.FreeAlarmAlerter();
    // A placement that was never restored must not overwrite the stored one.
    if (LayoutRestored) {
        Step(QStringLiteral("Exit: SaveLayout"));
        FHost.SaveLayout();
    }
    services.FreeSpellCheckSettings();
    if (AppServices())
        AppServices()->UndoCtlr().Clear();
    FCredentials.reset();

    Step(QStringLiteral("Exit: CloseRepositories"));
    ReleaseRepositories();

    Step(QStringLiteral("Exit: FreeObservers"));
    FHost.ReleasePanes();
    FDM->NavTreeList().Clear();
    FTopNavTree = nullptr;
    FreeObsChangeCtlr();

    Step(QStringLiteral("Exit: RestoreFileClasses"));
    if (FRegistration) {
        // A failure is only logged, so that the temporary files and the marker are still dealt
        // with.
        try {
            FRegistration->RestoreFileClasses(FReplacedClasses);
        } catch (const std::exception& error) {
            DebugLog(QStringLiteral("Restoring file classes failed: ") + QString::fromUtf8(error.what()), 2);
        }
        FRegistration.reset();
    }

    if (!gTempDirectory.isEmpty()) {
        Step(QStringLiteral("Exit: EmptyTempDir"));
        // Files in these two folders may be read-only, which can block the deletion that follows.
        for (const char* folder : { "TempTopicFiles", "TempAttFiles" })
            SetFilesReadOnly(
                JoinPath(JoinPath(gTempDirectory, QLatin1String(folder)), QStringLiteral("*")), false, faAnyFile, true);
        DeleteFiles(JoinPath(gTempDirectory, QStringLiteral("*")), faAnyFile, true);
    }
    // The marker goes last: an exit cut short before this point leaves the file behind.
    if (!MarkerPath.isEmpty()) {
        Step(QStringLiteral("Exit: DeleteMarker"));
        QFile::remove(MarkerPath);
    }
    DebugLog(QStringLiteral("MainExit: end"), 4);
    Step(QStringLiteral("Exit: end"));
}

// Closes the sessions while the controller still exists. The null checks allow a call after a
// start-up that got only part of the way.
void TOxMainWindowCore::ReleaseRepositories()
{
    if (FDM && FDM->MainContext())
        FDM->MainContext()->CloseAllSessions();
    if (FController) {
        // Withdrawn from global access first, so that nothing reaches the controller while it is
        // being destroyed.
        SetRepositoriesCtlr(nullptr);
        FController.reset();
    }
    // After the controller: it unregisters its repositories from the service.
    FIndexService.reset();
}
