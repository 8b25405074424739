/*
 * Resolves folder kinds to paths in two layers: platform folders, mostly from Qt's standard paths,
 * and program folders built on the install or data folder. GetAppFolder takes a path from
 * ComputeAppFolder, then checks or creates it on disk. The install folder leads to the
 * auxiliary-files folder, whose marker and pointer files decide where the data folder lies, so
 * overriding the install folder can move the data folder too. An empty string means a folder could
 * not be determined and is passed up through the layers. The override is the only state that
 * changes, and a mutex guards it.
 */
#include "OxUAppFolders.h"

#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

const QString kAuxFilesName = QStringLiteral("AuxFiles");
const QString kPortableFlagName = QStringLiteral("PortableInstallation");
const QString kPointerFileName = QStringLiteral("AppDataIndirect.txt");
const QString kDefaultPortableDataName = QStringLiteral("AppDataP");
const QString kProductFolder = QStringLiteral("/HLV/Corvelle/");

std::mutex gInstallOverrideMutex;
QString gInstallOverride;

QString ExecutableFolder()
{
    // Qt knows the application folder only once an application object exists; before that the link
    // in /proc gives the executable's path.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
    // counts as truncated and is refused.
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return {};
    return ExtractFileDir(QFile::decodeName(QByteArray(buffer, length)));
}

QString FirstSharedDataFolder()
{
    // Qt lists the user's own writable folder among the standard locations, so it is skipped to
    // reach the first shared one. With ~/.local/share, /usr/local/share and /usr/share the answer
    // is /usr/local/share.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        if (folder != own)
            return folder;
    }
    return {};
}

bool IsPerUserKind(int kind)
{
    // Decides whether GetAppFolder creates the folder as private to the user. A new kind that
    // holds one user's data must be added here, or it is created like a shared folder.
    switch (kind) {
    case afkDocuments:
    case afkAppData:
    case afkDiscussions:
    case afkTemp:
    case afkDictionaries:
    case afkDataFolder:
        return true;
    default:
        return false;
    }
}

// GetSpecialFolder clears the path on failure, so cases that return it directly may ignore its
// result. Cases that append a name test the base first, because a joined path would no longer be
// empty and GetAppFolder would take the failure for a real folder.
QString ComputeAppFolder(int kind)
{
    QString folder;
    switch (kind) {
    case afkDocuments:
        GetSpecialFolder(sfkPersonal, folder);
        return folder;
    case afkAppData:
        GetSpecialFolder(sfkAppData, folder);
        return folder;
    case afkCommonAppData:
        GetSpecialFolder(sfkCommonAppData, folder);
        return folder;
    case afkDiscussions:
        folder = GetDataFolder();
        return folder.isEmpty() ? QString() : JoinPath(folder, QStringLiteral("Discussions/"));
    case afkCommonData:
        if (!GetSpecialFolder(sfkCommonAppData, folder))
            return {};
        return JoinPaths(folder, { kProductFolder, QStringLiteral("CommonData/") });
    case afkTemp:
        GetSpecialFolder(sfkTemp, folder);
        return JoinPath(folder, QStringLiteral("CvTemp"));
    case afkBinaries:
        folder = GetInstallFolder();
        return folder.isEmpty() ? QString() : JoinPath(folder, QStringLiteral("Binaries/"));
    case afkFavorites:
        GetSpecialFolder(sfkFavorites, folder);
        return folder;
    case afkSystem:
        GetSpecialFolder(sfkSystem, folder);
        return folder;
    case afkProgramFiles:
        GetSpecialFolder(sfkProgramFiles, folder);
        return folder;
    case afkDictionaries:
        folder = GetDataFolder();
        return folder.isEmpty() ? QString() : JoinPath(folder, QStringLiteral("Dictionaries"));
    case afkDataFolder:
        return GetDataFolder();
    case afkAuxFiles:
        return GetAuxFilesFolder();
    case afkInstallFolder:
        return GetInstallFolder();
    default:
        return {};
    }
}

[[noreturn]] void RaiseSetPortableError(const QString& text, int errorCode)
{
    // Error 2 is shown as "Error Code = 2 (0x00000002)".
    const QString hex = QString::number(quint32(errorCode), 16).toUpper().rightJustified(8, u'0');
    throw EOSError(QStringLiteral("%1 %2. Error Code = %3 (0x%4)")
                       .arg(text, QString::fromLocal8Bit(std::strerror(errorCode)), QString::number(errorCode), hex),
        errorCode);
}

bool SameFolder(const QString& a, const QString& b)
{
    // If either path cannot be canonicalised, both are compared as text without their trailing
    // delimiter, so "/a/b/" still equals "/a/b".
    try {
        return OxCanonicalizeFilePath(a) == OxCanonicalizeFilePath(b);
    } catch (const Exception&) {
        return ExcludeTrailingPathDelimiter(a) == ExcludeTrailingPathDelimiter(b);
    }
}

} // namespace

bool GetSpecialFolder(int kind, QString& path)
{
    path.clear();
    // Handled ahead of the try block so that errors from GetTmpDir reach the caller instead of
    // being turned into an empty path.
    if (kind == sfkTemp) {
        path = GetTmpDir();
        return true;
    }
    try {
        switch (kind) {
        case sfkProgramFiles:
            path = QStringLiteral("/usr/bin");
            break;
        case sfkCommonAppData:
            path = FirstSharedDataFolder();
            break;
        case sfkAppData:
        case sfkLocalAppData:
            path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            break;
        case sfkPersonal:
            path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            break;
        default:
            break;
        }
    } catch (...) {
        path.clear();
    }
    return !path.isEmpty();
}

bool GetAppFolder(int kind, QString& path, bool create)
{
    path = ComputeAppFolder(kind);
    if (path.isEmpty())
        return false;
    // A folder that exists is accepted as it stands; the private mode applies only to what is
    // created below.
    if (DirectoryExists(path))
        return true;
    return create && ForceDirectories(path, IsPerUserKind(kind));
}

QString GetInstallFolder()
{
    try {
        {
            const std::lock_guard lock(gInstallOverrideMutex);
            if (!gInstallOverride.isEmpty())
                return gInstallOverride;
        }
        return ExecutableFolder();
    } catch (...) {
        return {};
    }
}

QString GetAuxFilesFolder()
{
    const QString install = GetInstallFolder();
    return install.isEmpty() ? QString() : JoinPath(install, kAuxFilesName);
}

QString GetDataFolder()
{
    if (IsPortableInstallation()) {
        const QString aux = GetAuxFilesFolder();
        if (aux.isEmpty())
            return {};
        const QString pointer = JoinPath(aux, kPointerFileName);
        if (!FileExists(pointer))
            return JoinPath(aux, kDefaultPortableDataName);
        // Once a pointer file exists, failing to read or resolve it gives an empty result, not the
        // default folder, so data is not silently looked for in the wrong place.
        QString text;
        if (!LoadTextFromFile(pointer, text))
            return {};
        try {
            return OxNormalizeFilePath(TrimText(text), aux);
        } catch (const Exception&) {
            return {};
        }
    }
    QString appData;
    if (!GetSpecialFolder(sfkAppData, appData))
        return {};
    return JoinPath(appData, kProductFolder);
}

bool IsPortableInstallation()
{
    const QString aux = GetAuxFilesFolder();
    return !aux.isEmpty() && DirectoryExists(aux) && FileExists(JoinPath(aux, kPortableFlagName));
}

bool PortableAppDataExists()
{
    // The marker file is not consulted, so this can be true while IsPortableInstallation is false.
    const QString aux = GetAuxFilesFolder();
    return !aux.isEmpty() && DirectoryExists(aux)
        && (FileExists(JoinPath(aux, kPointerFileName)) || DirectoryExists(JoinPath(aux, kDefaultPortableDataName)));
}

QString GetDefaultPortableAppDataDir()
{
    const QString aux = GetAuxFilesFolder();
    return aux.isEmpty() ? QString() : JoinPath(aux, kDefaultPortableDataName);
}

void OxSetPortableAppDataDir(const QString& folder)
{
    const QString target = TrimText(folder);
    QString aux;
    if (!GetAppFolder(afkAuxFiles, aux, false))
        RaiseSetPortableError(QStringLiteral("OxSetPortableAppDataDir: Error getting AuxFiles directory."), ENOENT);
    const QString pointer = JoinPath(aux, kPointerFileName);
    const QString defaultFolder = JoinPath(aux, kDefaultPortableDataName);
    // GetDataFolder prefers the pointer file to the default folder, so the pointer must go before
    // the default can take effect.
    if (SameFolder(target, defaultFolder)) {
        if (EntryExists(pointer) && ::unlink(QFile::encodeName(pointer).constData()) != 0)
            RaiseSetPortableError(QStringLiteral("OxSetPortableAppDataDir: Error deleting file."), errno);
        // Cleared so that a failure which sets no errno is reported as EIO and not as some older
        // error.
        errno = 0;
        if (!ForceDirectories(defaultFolder, true))
            RaiseSetPortableError(
                QStringLiteral("OxSetPortableAppDataDir: Error creating directory."), errno ? errno : EIO);
        return;
    }
    errno = 0;
    // Apart from trimming, the folder is stored as given; GetDataFolder resolves it on each call.
    if (!SaveTextToFile(pointer, target))
        RaiseSetPortableError(QStringLiteral("OxSetPortableAppDataDir: Error saving to file."), errno ? errno : EIO);
}

void SetInstallFolderForTesting(const QString& folder)
{
    const std::lock_guard lock(gInstallOverrideMutex);
    gInstallOverride = folder;
}
