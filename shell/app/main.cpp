#include "OxCvInclude.h"
#include "OxDMGlobalSettings.h"
#include "OxFormDBUpgrade.h"
#include "OxFormSelectAppDataDir.h"
#include "OxFormStartup.h"
#include "OxFormUserProfileEdit.h"
#include "OxUAppFolders.h"
#include "OxUDataFolders.h"
#include "OxUDebugLog.h"
#include "OxUExitAction.h"
#include "OxUFileClasses.h"
#include "OxUFoundationUi.h"
#include "OxUMainSettings.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUProgramStart.h"
#include "OxUPrompt.h"
#include "OxUSingleInstance.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

// Stands in for the main window until it is built: it carries the start-up
// of the data folders, settings and default repository, serves hand-overs and
// gives the file classes back at exit.
class TFormShellWindow : public QMainWindow {
public:
    explicit TFormShellWindow(TDMLocators& locators)
        : FLocators(locators)
        , FSettings(locators)
    {
        setObjectName(QStringLiteral("FormMain"));
        setWindowTitle(QStringLiteral("Corvelle"));
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        setCentralWidget(label);
        resize(800, 500);
    }

    // Answers the process exit code when the start cannot go on, else 0.
    int StartUp()
    {
        gExitAction = eaNone;
        if (IsPortableInstallation() && !PortableAppDataExists() && !SelectPortableDataDir())
            return OxExitInvalidDirectory;
        gAppDataBaseDir = GetDataFolder();
        QString temp;
        GetAppFolder(afkTemp, temp, false);
        gTempDirectory = temp;
        if (!CreateNeededDirectories(gAppDataBaseDir, gTempDirectory))
            return OxExitInvalidDirectory;
        const bool firstRun = !QFileInfo::exists(FLocators.GetSettingsFilePath());
        FSettings.LoadSettings();
        bool level = false;
        const int debugLevel = FSettings.Value(QStringLiteral("DebugLevel")).toInt(&level);
        CreateDebugLog(level ? debugLevel : 0);
        if (firstRun)
            EditUserProfile(FSettings, this);
        try {
            FRegistration
                = std::make_unique<TOxDesktopRegistration>(FLocators, QCoreApplication::applicationFilePath());
            FReplacedClasses = FRegistration->RegisterFileClasses();
        } catch (const std::exception& error) {
            OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        }
        TOxDefaultRepositoryFolders folders;
        const auto choose = [this](const QString& proposal, QString& chosen) {
            HideStartupSplash();
            return OxSelectDirectory(
                this, QStringLiteral("Select a folder to hold your database files"), proposal, chosen);
        };
        if (!PrepareDefaultRepository(FSettings, choose, folders))
            return OxExitInvalidDirectory;
        QString password;
        if (!CheckAndUpgradeDatabase(folders.DBDirectory, password, this))
            return OxExitInvalidDirectory;
        FSettings.CheckLastVersionRun(gAppDataBaseDir, GetProductVersion());
        // The remembered proxy credentials reach the settings only encrypted.
        FCredentials = std::make_unique<TOxNetCredentialsMgr>();
        FCredentials->SetOnLoadCredentials([this](TOxNetCredentialsMgr*, QString& name, QString& password) {
            LoadProxyCredentials(FLocators, name, password);
        });
        FCredentials->SetOnStoreCredentials(
            [this](TOxNetCredentialsMgr*, const QString& name, const QString& password) {
                StoreProxyCredentials(FLocators, name, password);
            });
        FCredentials->LoadCredentials();
        static_cast<QLabel*>(centralWidget())
            ->setText(QStringLiteral("Default repository: %1").arg(folders.DBDirectory));
        FStarted = true;
        return OxExitNormal;
    }

    void Handover(quint8 kind, quint32 flags, const QString& value)
    {
        // The message tells the person and the tests what arrived.
        QTextStream(stderr) << "Hand-over: kind " << kind << " flags " << flags << " value \"" << value << "\""
                            << Qt::endl;
        if (!(flags & pfMinimized)) {
            if (isMinimized())
                showNormal();
            else
                show();
            raise();
            activateWindow();
        }
    }

    void ShutDown()
    {
        FCredentials.reset();
        if (FStarted)
            FSettings.SaveSettings();
        if (FRegistration)
            FRegistration->RestoreFileClasses(FReplacedClasses);
        FreeDebugLog();
    }

private:
    bool SelectPortableDataDir()
    {
        std::unique_ptr<TFormSelectAppDataDir> form(TFormOxBase::Create<TFormSelectAppDataDir>(this));
        form->SetFolder(GetDefaultPortableAppDataDir());
        if (form->ShowModal() != mrOk)
            return false;
        OxSetPortableAppDataDir(PortableDataDirToStore(form->Folder(), GetInstallFolder()));
        return true;
    }

    TDMLocators& FLocators;
    TOxMainSettings FSettings;
    std::unique_ptr<TOxDesktopRegistration> FRegistration;
    QStringList FReplacedClasses;
    std::unique_ptr<TOxNetCredentialsMgr> FCredentials;
    bool FStarted = false;
};

int CorvelleMain(QApplication& app)
{
    InstallFoundationUi();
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
    TFormShellWindow window(locators);
    instance.OnHandover
        = [&window](quint8 kind, quint32 flags, const QString& value) { window.Handover(kind, flags, value); };
    const bool minimized = gParamsValid && (gParams.Flags & pfMinimized);
    if (!minimized) {
        auto* splash = new TFormStartup;
        splash->show();
    }
    int exitCode = window.StartUp();
    HideStartupSplash();
    if (exitCode == OxExitNormal) {
        if (minimized)
            window.showMinimized();
        else
            window.show();
        window.Handover(gParams.Action, gParams.Flags, gParams.Param);
        exitCode = app.exec();
    }
    window.ShutDown();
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
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvelle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVELLE_VERSION));
    try {
        return CorvelleMain(app);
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
