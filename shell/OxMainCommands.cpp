/*
 * Carries out the window's own commands and maps action names to them. The commands question the
 * user and check the input here, but reach the window only through callbacks, each tested first so
 * that an unset one is skipped. A command that ends the program does not do the follow-up work
 * itself: it records the wish in gExitAction and then asks the window to close. Undo and redo
 * bypass the commands object and go straight to the undo controller of the application services.
 */
#include "OxMainCommands.h"

#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxMainWindowServices.h"
#include "OxUAppServices.h"
#include "OxUDataFolders.h"
#include "OxUExitAction.h"
#include "OxUMainSettings.h"
#include "OxUProcess.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUndoRedo.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

namespace {

bool IsRunning()
{
    return DM1() != nullptr && DM1()->GetAppState() == apsRunning;
}

// Creates missing parent folders too. A failure is shown to the user here, so callers simply give
// up without a message of their own.
bool MakeFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return true;
    QString text = GetLocalizedText(271, QStringLiteral("Fatal error creating the necessary directories %s."));
    // The localised text carries a "%s" placeholder, which QString::arg would not fill.
    text.replace(QStringLiteral("%s"), folder);
    OxMessageDlg(text + QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(errno)), mtError, mbOK);
    return false;
}

} // namespace

TOxMainCommands::TOxMainCommands(TOxMainSettings& settings)
    : FSettings(settings)
{
}

bool TOxMainCommands::SameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    struct stat first { };
    struct stat second { };
    // One folder under two spellings (a link, "..", or another letter case on
    // a file system that ignores case) is the same object.
    if (::stat(QFile::encodeName(a).constData(), &first) == 0 && ::stat(QFile::encodeName(b).constData(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // Reached when at least one path cannot be examined on disk. The comparison is then by text:
    // "/a/b/../c" equals "/a/c", but letter case counts.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// Every question and check comes before the first settings change, so a cancelled or failed
// attempt leaves the settings alone, though a newly made folder may remain.
bool TOxMainCommands::UseOtherDatabase()
{
    if (!IsRunning())
        return false;
    if (OxMessageDlg(GetLocalizedText(672,
                         QStringLiteral("You will be asked to select a folder for your core database files, after "
                                        "which the application will close and restart.\r\nAre you sure you want to "
                                        "proceed?")),
            mtConfirmation, mbYes | mbNo)
        != mrYes)
        return false;
    const QString current = OnGetDefaultDBFolder ? OnGetDefaultDBFolder() : QString();
    QString chosen;
    // An accepted dialog that yields an empty path counts as cancelled.
    if (!OnSelectFolder || !OnSelectFolder(current, chosen) || chosen.isEmpty())
        return false;
    // Without a local default folder there is nothing to compare, and any choice goes on. Picking
    // the current folder again ends quietly, without a restart.
    if (!current.isEmpty() && SameFolder(chosen, current))
        return false;
    // The folder is made first so that the write test has something to test.
    if (!MakeFolder(chosen) || !CheckFolderWritable(chosen))
        return false;
    const QString workDir = JoinPath(chosen, QStringLiteral("WorkDir"));
    if (!MakeFolder(workDir))
        return false;
    FSettings.SetValue(QStringLiteral("DefaultReposDBDir"), chosen);
    FSettings.SetValue(QStringLiteral("DefaultReposLocalWorkDir"), workDir);
    // Saved before the close is requested, so that the restarted program finds the new folders.
    FSettings.SaveSettings();
    gExitAction = eaRestart;
    if (OnCloseWindow)
        OnCloseWindow();
    return true;
}

bool TOxMainCommands::PasswordProtectDatabase()
{
    if (OxMessageDlg(GetLocalizedText(654,
                         QStringLiteral("Click OK to terminate this application, and start the database "
                                        "encryption/decryption utility.")),
            mtConfirmation, mbOK | mbCancel)
        != mrOk)
        return false;
    const QString folder = OnGetDefaultDBFolder ? OnGetDefaultDBFolder() : QString();
    // The encryption tool works on a database folder, so a default repository without one cannot
    // be handled.
    if (folder.isEmpty()) {
        OxMessageDlg(GetLocalizedText(671, QStringLiteral("This operation is only valid for local repositories.")),
            mtInformation, mbOK);
        return false;
    }
    // Both globals are set before the close request, because closing may already lead to the code
    // that reads them.
    gExitAction = eaEncryptDatabase;
    gExitActionDBFolder = folder;
    if (OnCloseWindow)
        OnCloseWindow();
    return true;
}

QString TOxMainCommands::EncryptionToolPath(const QString& programFolder)
{
    return JoinPath(programFolder, OxEncryptionToolName);
}

QStringList TOxMainCommands::EncryptionToolArguments(const QString& dbFolder)
{
    // "--" ends the options: a folder whose name starts with "-" stays a folder.
    return { QStringLiteral("--window"), QStringLiteral("--"), dbFolder };
}

bool TOxMainCommands::StartEncryptionTool(const QString& programFolder, const QString& dbFolder)
{
    TOxProcessOptions options;
    // The tool starts in the program's folder, whatever the current folder of this process is.
    options.WorkingFolder = programFolder;
    return OxStartProcess(EncryptionToolPath(programFolder), EncryptionToolArguments(dbFolder), options);
}

bool TOxMainCommands::GoHomeEnabled() const
{
    // A length test, not a parse: any text of four or more characters enables the action. Whether
    // it really yields an item is settled in GoHome, which sounds the error if not.
    return FSettings.Value(QStringLiteral("HomeItemRQId")).size() > 3;
}

void TOxMainCommands::GoHome()
{
    const TOxRQId home = StrToRQId(FSettings.Value(QStringLiteral("HomeItemRQId")));
    if (home == NullRQId) {
        if (OnErrorSound)
            OnErrorSound();
        return;
    }
    if (OnOpenItem)
        OnOpenItem(home);
}

// With the base "&Undo" and the entry "&Keywords change" the result is "&Undo Keywords change".
// The entry loses its "&" so that the base keeps the only shortcut letter. A disabled action shows
// the bare base.
QString TOxMainCommands::UndoCaption(const QString& base, bool enabled, const QString& entryCaption)
{
    if (!enabled)
        return base;
    return base + QLatin1Char(' ') + QString(entryCaption).remove(QLatin1Char('&'));
}

TOxMainCommands::TUndoState TOxMainCommands::UndoState(const TOxUndoController& undo, bool redo)
{
    TUndoState state;
    const QString base
        = redo ? GetLocalizedText(700, QStringLiteral("&Redo")) : GetLocalizedText(699, QStringLiteral("&Undo"));
    state.Enabled = redo ? undo.GetRedoCount() > 0 : undo.GetUndoCount() > 0;
    // The controller is asked for an entry's caption only when its stack holds one; an empty stack
    // gives the base caption alone.
    state.Caption = UndoCaption(
        base, state.Enabled, state.Enabled ? (redo ? undo.GetRedoCaption() : undo.GetUndoCaption()) : QString());
    return state;
}

bool TOxMainCommands::OpenHelpPage(const QString& target)
{
    if (OxMainIsExiting())
        return false;
    // With no callback set the program is taken to be online.
    if (OnIsWorkingOffline && OnIsWorkingOffline()) {
        OxMessageDlg(
            GetLocalizedText(
                637, QStringLiteral("You must have an online internet connection in order to perform this operation.")),
            mtError, mbOK);
        return false;
    }
    if (OnOpenFloatingBrowser)
        OnOpenFloatingBrowser(DM1()->BuildRedirectUrl(target));
    return true;
}

QString TOxMainCommands::HelpPageTarget(const QString& menuItemName)
{
    static const QHash<QString, QString> targets {
        { QStringLiteral("miWelcomeToCv"), QStringLiteral("Welcome") },
        { QStringLiteral("miKnownIssues"), QStringLiteral("KnownIssues") },
        { QStringLiteral("miAppUpdates"), QStringLiteral("Downloads") },
        { QStringLiteral("miVideoTutorials"), QStringLiteral("Tutorials") },
        { QStringLiteral("miTellAFriendAboutCv"), QStringLiteral("TellAFriendAboutCv") },
        { QStringLiteral("miContactHLV"), QStringLiteral("ContactHLV") },
    };
    // Names must match exactly, including letter case; an unlisted one yields an empty string.
    return targets.value(menuItemName);
}

void TOxMainCommands::ShowOptions()
{
    if (OxMainIsExiting())
        return;
    if (OnShowOptions)
        OnShowOptions();
}

TOxMainWindowActionHandler::TOxMainWindowActionHandler(TOxMainCommands& commands)
    : FCommands(commands)
{
}

// Enabled is set on every path, while the caption changes only for undo and redo. An action name
// not known here is disabled.
void TOxMainWindowActionHandler::UpdateAction(const TOxMainActionDef& action, TOxActionState& state)
{
    if (action.Name == QLatin1String("actUndo") || action.Name == QLatin1String("actRedo")) {
        const bool redo = action.Name == QLatin1String("actRedo");
        // Without the application services there is no undo controller to ask, so the action is
        // disabled and its caption stays.
        if (!AppServices()) {
            state.Enabled = false;
            return;
        }
        const TOxMainCommands::TUndoState undo = TOxMainCommands::UndoState(AppServices()->UndoCtlr(), redo);
        state.Enabled = undo.Enabled;
        state.Caption = undo.Caption;
    } else if (action.Name == QLatin1String("actGoHome")) {
        state.Enabled = FCommands.GoHomeEnabled();
    } else if (action.Name == QLatin1String("actOpticalZoomCustom")) {
        state.Enabled = bool(FCommands.OnCustomZoom);
    } else {
        state.Enabled = false;
    }
}

void TOxMainWindowActionHandler::ExecuteAction(const TOxMainActionDef& action)
{
    // A standard exception from a command ends here as a message to the user instead of travelling
    // on into the caller. The services and the zoom callback are tested again because running does
    // not depend on an earlier update; if they are absent, nothing happens.
    try {
        if (action.Name == QLatin1String("actUndo") && AppServices())
            AppServices()->UndoCtlr().Undo();
        else if (action.Name == QLatin1String("actRedo") && AppServices())
            AppServices()->UndoCtlr().Redo();
        else if (action.Name == QLatin1String("actGoHome"))
            FCommands.GoHome();
        else if (action.Name == QLatin1String("actOpticalZoomCustom") && FCommands.OnCustomZoom)
            FCommands.OnCustomZoom();
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}
