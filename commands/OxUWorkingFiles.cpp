/*
 * Turns repository items into files on disk that the user can work on, and asks the questions that
 * come up on the way. OxPrepareWorkingFile checks the path and makes its folder;
 * OxWriteWorkingFile then fills it and does no path checks of its own, so the order matters.
 * Messages go through OxWorkAsk, which reads the depth kept by TOxWorkBusyCursor to lift the
 * hourglass while a box shows. Failures of system calls are described from errno.
 */
#include "OxUWorkingFiles.h"

#include "OxUCmdHooks.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUExceptions.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <cstring>

namespace {

// A depth and not a flag, so that the end of an inner run leaves the outer one busy: two nested
// cursors give 2, the inner destructor brings it to 1, and OxWorkAsk still sees a run. It is a
// plain int, so cursors and questions belong on one thread.
int gBusyDepth = 0;

constexpr int MaxWorkingPathLength = 260;

} // namespace

TOxWorkBusyCursor::TOxWorkBusyCursor()
{
    ++gBusyDepth;
    if (CmdUiHooks().BeginBusyCursor)
        CmdUiHooks().BeginBusyCursor();
}

TOxWorkBusyCursor::~TOxWorkBusyCursor()
{
    --gBusyDepth;
    if (CmdUiHooks().EndBusyCursor)
        CmdUiHooks().EndBusyCursor();
}

int OxWorkAsk(const QString& text, TOxMsgDlgType type, TOxMsgDlgButtons buttons)
{
    // Read once, so that the Begin after the box matches the End before it. With no run in
    // progress neither hook is called.
    const bool busy = gBusyDepth > 0;
    if (busy && CmdUiHooks().EndBusyCursor)
        CmdUiHooks().EndBusyCursor();
    const int answer = OxMessageDlg(text, type, buttons);
    if (busy && CmdUiHooks().BeginBusyCursor)
        CmdUiHooks().BeginBusyCursor();
    return answer;
}

bool OxWorkAskGoOn(const QString& text, TOxMsgDlgType type, bool& all)
{
    const int answer = OxWorkAsk(text, type, mbYes | mbNo | mbYesToAll);
    if (answer == mrYesToAll)
        all = true;
    return answer == mrYes || answer == mrYesToAll;
}

QString OxAccessDeniedSkipText(const QString& caption)
{
    return OxWorkFormat(QStringLiteral("Access denied to item \"%s\".\r\nDo you want to skip this item and "
                                       "continue?\r\nClick \"No\" to stop the operation."),
        { caption });
}

// One pass over the text; inserted arguments are not scanned again, so a path holding "%s" stays
// whole. "%s of %d" with the single argument "a%d" gives "a%d of %d": a placeholder without an
// argument is copied as it stands, and surplus arguments are ignored.
QString OxWorkFormat(const QString& text, std::initializer_list<QString> args)
{
    QString result;
    auto next = args.begin();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u's' || text[i + 1] == u'd')
            && next != args.end()) {
            result += *next++;
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

QString OxLastSystemMessage()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool OxIsStoredFileItem(const std::shared_ptr<IOxCvItem>& item)
{
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    return file && file->GetIsContentStored();
}

bool OxFileIsReadOnly(const QString& path)
{
    const QFileInfo info(path);
    // One write bit of any class is enough to answer false: 0444 is read-only, 0464 is not. A
    // missing file is not read-only either.
    return info.exists() && (info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)) == 0;
}

bool OxPrepareWorkingFile(const std::shared_ptr<IOxCvRelationship>& relationship, const QString& verb, QString& path)
{
    const QStringList parts = GetWorkingFilePathParts(relationship);
    const QString folder = parts.first();
    path = parts.join(PathDelim);
    const QString errorIntro = QStringLiteral("Error ") + verb + QStringLiteral(" file \"%s\".\r\n");
    if (!folder.startsWith(PathDelim)) {
        OxWorkAsk(OxWorkFormat(errorIntro + QStringLiteral("The repository names no working folder."), { path }),
            mtError, mbOK);
        return false;
    }
    const QStringList names = parts.mid(1);
    int bad = -1;
    // Symbolic links below the working folder are refused too: a working
    // file is written where its path says, nowhere else.
    bool valid = TOxMainCmdH::CheckPathParts(names, bad);
    // Looks at each longer prefix of the path, the 1 standing for the delimiter: with folder "/w"
    // and names "a" and "b.txt", walked goes from 2 to 4 ("/w/a") and then 10 ("/w/a/b.txt"). The
    // folder itself is not tested, so it may be a link.
    for (int i = 0, walked = folder.size(); valid && i < names.size(); ++i) {
        walked += 1 + names[i].size();
        if (QFileInfo(path.left(walked)).isSymLink()) {
            valid = false;
            bad = i;
        }
    }
    if (!valid) {
        OxWorkAsk(OxWorkFormat(errorIntro
                          + QStringLiteral("The operating system is objecting to the part called \"%s\".\r\nTry "
                                           "renaming that item to remove suspect characters and then repeat the "
                                           "operation."),
                      { path, names[bad] }),
            mtError, mbOK);
        return false;
    }
    // Exactly 260 characters still pass; 273 ask the user to cut 13.
    if (path.size() > MaxWorkingPathLength) {
        OxWorkAsk(OxWorkFormat(errorIntro
                          + QStringLiteral("The path is too long for the operating system to handle.\r\nTry "
                                           "shortening item names or rearranging items to reduce path by %d "
                                           "characters."),
                      { path, QString::number(path.size() - MaxWorkingPathLength) }),
            mtError, mbOK);
        return false;
    }
    const QString fileFolder = ExtractFileDir(path);
    if (!DirectoryExists(fileFolder) && !ForceDirectories(fileFolder)) {
        // Fetched before the message is built, since formatting and the box may change errno.
        const QString reason = OxLastSystemMessage();
        OxWorkAsk(
            OxWorkFormat(QStringLiteral("Error creating folder \"%s\".\r\n"), { fileFolder }) + reason, mtError, mbOK);
        return false;
    }
    return true;
}

bool OxIsInWorkingFolder(const QString& reposId, const QString& path)
{
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    const QString folder = controller ? controller->GetLocalWorkDirectory(reposId) : QString();
    // Without a controller the folder is empty and fails the first test. The folder itself does
    // not count as inside.
    return folder.startsWith(PathDelim) && path != ExcludeTrailingPathDelimiter(folder) && IsPathInDir(folder, path);
}

bool OxRemoveWorkingFile(const QString& path)
{
    return QFile::remove(path);
}

void OxWriteWorkingFile(const std::shared_ptr<IOxCvItem>& item, const QString& path, bool readOnly)
{
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
    if (!document)
        return;
    // A link at the path is removed here too, so the save that follows does not write through it
    // to its target.
    if (EntryExists(path) && !OxRemoveWorkingFile(path))
        throw EOSError(QStringLiteral("Error deleting file \"%1\": %2").arg(path, OxLastSystemMessage()), errno);
    document->SaveContentToFile(path);
    // Content from a shared repository never becomes a program here.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    auto timeOrNone = [](TOxDateTime time) { return time.IsNull() ? std::nullopt : std::optional<TOxDateTime>(time); };
    SetFileTimes(
        path, std::nullopt, timeOrNone(document->GetFileLastAccessed()), timeOrNone(document->GetFileLastModified()));
    // Comes last, because the permissions set above give the owner write access and would undo it.
    if (readOnly && !SetFileReadOnly(path, true))
        throw EOSError(
            QStringLiteral("Error setting read-only attribute on file \"%1\": %2").arg(path, OxLastSystemMessage()),
            errno);
}

bool OxDesktopWouldRun(const QString& path)
{
    static const QStringList runnable { QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-executable"), QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"), QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-msdownload"), QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/vnd.microsoft.portable-executable"), QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-python"), QStringLiteral("text/x-python3"), QStringLiteral("application/x-ruby"),
        QStringLiteral("application/javascript"), QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-appimage") };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // inherits also matches types that descend from a listed one, so the list need not name each
    // variant.
    for (const QString& name : runnable)
        if (type.inherits(name))
            return true;
    return false;
}
