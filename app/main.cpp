/*
 * Starts the program and turns its outcome into the exit status of the process. main does the work
 * that has to come before the QApplication, then calls CorvelleMain inside catch blocks that turn
 * an escaped exception into a failure status. CorvelleMain installs the services and decides the
 * start, and returns early for help or when another instance is already running; otherwise it runs
 * the window and its event loop. Start parameters and the follow-up action arrive through globals
 * such as gParams and gExitAction.
 */
#include "OxCvInclude.h"
#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxFormSelectAppDataDir.h"
#include "OxFormStartup.h"
#include "OxFormUserProfileEdit.h"
#include "OxUAppFolders.h"
#include "OxUDataFolders.h"
#include "OxUDebugLog.h"
#include "OxUExitAction.h"
#include "OxUFileClasses.h"
#include "OxUMainSettings.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUObjectPool.h"
#include "OxUProgramAssembly.h"
#include "OxUProgramStart.h"
#include "OxUPrompt.h"
#include "OxUSingleInstance.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

// Without a screen nobody can answer: every question is written to the
// error output and counts as cancelled, as without a prompter.
class TOxHeadlessPrompter : public IOxPrompter {
public:
    int MessageDlg(TOxPromptRequest& request) override
    {
        QTextStream(stderr) << "Corvelle: " << request.Text << Qt::endl;
        return mrCancel;
    }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override
    {
        Q_UNUSED(value);
        QTextStream(stderr) << "Corvelle: " << caption << ": " << prompt << Qt::endl;
        return false;
    }
};

int CorvelleMain(QApplication& app)
{
    InstallProgramServices();
    TOxHeadlessPrompter headless;
    // The prompter is settled before the start is decided, so questions raised from there on
    // already meet it. It is declared ahead of the window and therefore outlives it.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        SetPrompter(&headless);
    if (OxDecideStart(app.arguments().mid(1)) == skShowHelp) {
        OxMessageDlg(OxProgramHelpText(), mtCustom, mbOK);
        return OxExitNormal;
    }
    TDMLocators locators;
    TOxSingleInstance instance(locators);
    if (!instance.TryBecomeFirst()) {
        TOxSingleInstance::ActivateRunningInstance(locators, gParams, gParamsValid);
        return OxExitNormal;
    }
    // The flags count only when the parameters are valid; with invalid ones the program starts
    // unminimized, with the splash.
    const bool minimized = gParamsValid && (gParams.Flags & pfMinimized);
    if (!minimized) {
        auto* splash = new TFormStartup;
        splash->show();
    }
    int exitCode = OxExitNormal;
    {
        TFormMain window(locators);
        WireProgramWindow(window);
        // The handler holds a reference to the window, so it is cleared below before the block
        // ends and destroys the window.
        instance.OnHandover
            = [&window](quint8 kind, quint32 flags, const QString&) { window.Core().WMSecondInstance(kind, flags); };
        window.SetStartedMinimized(minimized);
        // The first show runs the start-up; a fatal end leaves the process there.
        window.show();
        if (!window.HasExited())
            exitCode = app.exec();
        // A code other than normal from the event loop wins; otherwise the window's own code is
        // reported, also when the loop was never entered because the window had already exited.
        if (exitCode == OxExitNormal)
            exitCode = window.ExitCode();
        instance.OnHandover = nullptr;
    }
    FreeDebugLog();
    // Released before the follow-up program starts, so a restarted program
    // becomes the running instance.
    instance.Release();
    if (gExitAction != eaNone)
        RunExitAction(gExitAction, QCoreApplication::applicationFilePath(), gExitActionDBFolder);
    return exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    OxPrepareHeap();
    PrepareProgramStart();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvelle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVELLE_VERSION));
    try {
        return OxProcessExitStatus(CorvelleMain(app));
    } catch (const std::exception& error) {
        // An error that escapes the start is a failure, never a quiet success.
        const QString text = QString::fromUtf8(error.what());
        DebugLog(QStringLiteral("Program ended by an exception: ") + text, 1);
        QTextStream(stderr) << "Corvelle ended by an error: " << text << Qt::endl;
        return OxExitGeneralFailure;
    } catch (...) {
        QTextStream(stderr) << "Corvelle ended by an unknown error" << Qt::endl;
        return OxExitGeneralFailure;
    }
}
