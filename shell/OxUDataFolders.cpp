/*
 * Creates and checks the folders the program needs and settles the database folder of the default
 * repository. PrepareDefaultRepository ties the helpers together: it takes the stored folder or
 * asks for one, tests it, makes sure of the id file and then settles the work folder. An accepted
 * folder is saved in the settings at once, so a later failure does not lose the choice.
 * EnsureRepositoryIdFile hands its error text back, and PrepareDefaultRepository shows it.
 */
#include "OxUDataFolders.h"

#include "OxUAppFolders.h"
#include "OxUMainSettings.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void ReportCreateFailure(const QString& folder)
{
    OxMessageDlg(QStringLiteral("Fatal error creating the necessary directories %1.\r\n").arg(folder), mtError, mbOK);
}

// An existing folder counts as made; otherwise mkpath also creates the missing parents.
bool MakeFolder(const QString& folder)
{
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

} // namespace

bool CreateNeededDirectories(const QString& appDataBaseDir, const QString& tempDir)
{
    for (const QString& folder :
        { appDataBaseDir, JoinPath(appDataBaseDir, QStringLiteral("localization")), tempDir }) {
        // The first failure ends the loop; folders made before it stay.
        if (folder.isEmpty() || !MakeFolder(folder)) {
            ReportCreateFailure(folder);
            return false;
        }
    }
    return true;
}

bool CanCreateFilesIn(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    // Making a real file also finds obstacles that permission bits do not show, such as a
    // read-only mount. A test file that cannot be removed counts as a failure too.
    try {
        const QString file = CreateUniqueFile(folder, QStringLiteral("fctest"), QStringLiteral(".txt"));
        return !file.isEmpty() && QFile::remove(file);
    } catch (const std::exception&) {
        return false;
    }
}

bool CheckFolderWritable(const QString& folder)
{
    if (CanCreateFilesIn(folder))
        return true;
    OxMessageDlg(QStringLiteral("You do not have permission to create files in folder \"%1\".").arg(folder)
            + QStringLiteral("\r\nPlease adjust the folder permissions or select an alternative folder."),
        mtError, mbOK);
    return false;
}

QString ProposeDatabaseFolder()
{
    QString base;
    if (IsPortableInstallation())
        base = GetInstallFolder();
    else
        GetAppFolder(afkDocuments, base, true);
    return JoinPath(base, QStringLiteral("Ra Devovuduv/"));
}

QString PortableDataDirToStore(const QString& chosen, const QString& programFolder)
{
    // Both paths are made absolute and cleaned, so ".." or a trailing slash does not disturb the
    // comparison.
    const QString program = QDir::cleanPath(QDir(programFolder).absolutePath());
    const QString folder = QDir::cleanPath(QDir(chosen).absolutePath());
    // The added slash keeps siblings out: for program folder /opt/ox, /opt/ox/data is inside and
    // /opt/oxdata is not.
    if (folder == program || folder.startsWith(program + QLatin1Char('/')))
        return QDir(GetAuxFilesFolder()).relativeFilePath(folder);
    return folder;
}

bool EnsureRepositoryIdFile(const QString& databaseFolder, QString& error)
{
    error.clear();
    const QString path = JoinPath(databaseFolder, QStringLiteral("RepositoryId.txt"));
    QFile file(path);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly))
            return true;
        error = QStringLiteral("Error reading repository Id file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    QString failure;
    if (!OxTryWriteWholeFile(path, NewGUIDString().toLatin1(), TOxFileAccess::Shared, &failure)) {
        error = QStringLiteral("Error writing to repository Id file \"%1\"\r\n%2").arg(path, failure);
        return false;
    }
    return true;
}

bool PrepareDefaultRepository(TOxMainSettings& settings,
    const std::function<bool(const QString& proposal, QString& chosen)>& chooseFolder,
    TOxDefaultRepositoryFolders& folders)
{
    QString dbDir = settings.Value(QStringLiteral("DefaultReposDBDir"));
    // The checks stop at the first failure, so the permission message appears only for a stored
    // folder that exists.
    bool usable = !dbDir.isEmpty() && QFileInfo(dbDir).isDir() && CheckFolderWritable(dbDir);
    // Runs until a folder passes or the user cancels. A refused choice stays in dbDir and so
    // becomes the next proposal.
    while (!usable) {
        QString proposal = dbDir;
        if (proposal.isEmpty()) {
            proposal = ProposeDatabaseFolder();
            if (!MakeFolder(proposal))
                ReportCreateFailure(proposal);
        }
        QString chosen;
        if (!chooseFolder || !chooseFolder(proposal, chosen))
            return false;
        dbDir = chosen;
        if (!MakeFolder(dbDir)) {
            ReportCreateFailure(dbDir);
            continue;
        }
        usable = CheckFolderWritable(dbDir);
        if (usable) {
            settings.SetValue(QStringLiteral("DefaultReposDBDir"), dbDir);
            settings.SaveSettings();
        }
    }
    QString error;
    if (!EnsureRepositoryIdFile(dbDir, error)) {
        OxMessageDlg(error, mtError, mbOK);
        return false;
    }
    // A stored work folder is used as it stands; only an empty value leads to "WorkDir" inside the
    // database folder.
    QString workDir = settings.Value(QStringLiteral("DefaultReposLocalWorkDir"));
    if (workDir.isEmpty()) {
        workDir = JoinPath(dbDir, QStringLiteral("WorkDir"));
        if (!MakeFolder(workDir)) {
            ReportCreateFailure(workDir);
            return false;
        }
        settings.SetValue(QStringLiteral("DefaultReposLocalWorkDir"), workDir);
        settings.SaveSettings();
    }
    // Filled only at the end, so a false answer leaves the caller's folders unchanged.
    folders.DBDirectory = dbDir;
    folders.LocalWorkDirectory = workDir;
    return true;
}
