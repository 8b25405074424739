/*
 * Makes the program the desktop's default handler for a set of MIME types and later gives the
 * types back. MakeDefault records the earlier state in the settings store when the class keeps a
 * backup, writes the desktop entry and any MIME package, then sets the default; RestoreOldSettings
 * undoes this from the record. RegisterFileClasses and CheckClasses run over class lists and
 * answer the names the caller must hand to RestoreFileClasses at exit. The record outlives the
 * process, so a class left taken by an interrupted run can still be given back.
 */
#include "OxUClassAssn.h"

#include "OxPlatformRegistry.h"
#include "OxSettingsLocator.h"
#include "OxUDebugLog.h"
#include "OxUExceptions.h"
#include "OxUProcess.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

const QString DefaultGroup = QStringLiteral("[Default Applications]");

// A file that cannot be opened reads as empty text, so a missing "mimeapps.list" simply has no
// entries and a missing desktop entry never equals the expected text.
QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void WriteText(const QString& path, const QString& text)
{
    // The user's data and configuration folders may not have these subfolders yet, so they are
    // made before the write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!OxTryWriteWholeFile(path, text.toUtf8(), TOxFileAccess::Shared, &error))
        throw EOSError(QStringLiteral("Cannot write %1: %2").arg(path, error), 0);
}

QString QuoteExecReserved(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = false;
    for (QChar c : argument)
        needs = needs || reserved.contains(c);
    if (!needs)
        return argument;
    QString quoted = argument;
    // The backslash goes first; done later, it would also double the backslashes that the other
    // replacements put in.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    // Inside a desktop entry's value a backslash is itself escaped.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // With both rounds of escaping, a$b first becomes a\$b, then a\\$b, and is returned as "a\\$b"
    // with its quotes. A single backslash ends as four.
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A desktop entry's Exec quotes an argument with reserved characters; a
// literal "%" is written "%%" (a single one would start a field code).
QString QuoteExecArgument(const QString& argument)
{
    return QuoteExecReserved(argument).replace(QLatin1Char('%'), QStringLiteral("%%"));
}

} // namespace

const QList<TOxRootClass>& CvClasses()
{
    // The values follow the field order of TOxRootClass, and the last one given here is
    // KeepBackup. Name is both the key of the backup and what RestoreFileClasses matches on, so it
    // must be unique over both class lists.
    static const QList<TOxRootClass> classes = {
        { QStringLiteral("cv"), QStringLiteral("URL:Corvelle Protocol"), QStringLiteral("x-scheme-handler/cv"),
            QStringLiteral("corvelle-url.desktop"), QStringLiteral("-url"), QString(), false },
        { QStringLiteral("CorvelleBundlet"), QStringLiteral("Corvelle bundlet (a package of collected items)"),
            QStringLiteral("application/x-corvelle-bundlet"), QStringLiteral("corvelle-bundlet.desktop"),
            QStringLiteral("-bundlet"), QStringLiteral(".xpk"), true },
    };
    return classes;
}

const QList<TOxRootClass>& WebBrowserClasses()
{
    // The two closing values are KeepBackup and ThroughDesktopTools. The empty extension, also for
    // web pages, means that a URL is passed and no MIME package is written: these types are not
    // the program's own.
    static const QList<TOxRootClass> classes = {
        { QStringLiteral("http"), QStringLiteral("URL:HyperText Transfer Protocol"),
            QStringLiteral("x-scheme-handler/http"), QStringLiteral("corvelle-http.desktop"), QStringLiteral("-url"),
            QString(), true, true },
        { QStringLiteral("https"), QStringLiteral("URL:HyperText Transfer Protocol with Privacy"),
            QStringLiteral("x-scheme-handler/https"), QStringLiteral("corvelle-https.desktop"), QStringLiteral("-url"),
            QString(), true, true },
        { QStringLiteral("htmlfile"), QStringLiteral("HTML Document"), QStringLiteral("text/html"),
            QStringLiteral("corvelle-html.desktop"), QStringLiteral("-url"), QString(), true, true },
    };
    return classes;
}

// The locator is kept as a plain pointer and not deleted here, so it must outlive the manager.
TOxClassAssnManager::TOxClassAssnManager(TOxSettingsLocator* backupLocator, const QString& programPath)
    : FBackupLocator(backupLocator)
    , FProgramPath(programPath)
{
}

QString TOxClassAssnManager::MimeAppsListPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
}

QString TOxClassAssnManager::ApplicationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

QString TOxClassAssnManager::MimePackagePath(const TOxRootClass& fileClass)
{
    // The 8 characters cut off are ".desktop", so "corvelle-bundlet.desktop" gives
    // "corvelle-bundlet.xml". The class's DesktopFile must therefore end in ".desktop".
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/mime/packages/")
        + fileClass.DesktopFile.chopped(8) + QStringLiteral(".xml");
}

QString TOxClassAssnManager::ReadDefault(const QString& mimeType)
{
    return ReadDefault(mimeType, MimeAppsListPath());
}

QString TOxClassAssnManager::ReadDefault(const QString& mimeType, const QString& listPath)
{
    bool inGroup = false;
    const QStringList lines = ReadText(listPath).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header switches the state, so a line for the same type in another group of the
            // file is not taken for the default.
            inGroup = line == DefaultGroup;
        } else if (inGroup && line.startsWith(mimeType + QLatin1Char('='))) {
            // The value may list several handlers and the first one counts:
            // "text/html=a.desktop;b.desktop;" gives "a.desktop".
            return line.mid(mimeType.size() + 1).section(QLatin1Char(';'), 0, 0).trimmed();
        }
    }
    return QString();
}

// Edits the list as lines of text, so other groups, comments and other types' entries stay. Old
// entries of the type in the default group are removed first, and a new one is added only when a
// desktop file is given.
void TOxClassAssnManager::WriteDefault(const QString& mimeType, const QString& desktopFile)
{
    QStringList lines = ReadText(MimeAppsListPath()).split(QLatin1Char('\n'));
    // Drops blank lines at the end, so that rewriting the list does not make it grow. A missing
    // file splits into one empty line, which also goes and leaves an empty list.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    int groupAt = -1;
    int insertAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The first header after the default group marks where that group ends. If none
            // follows, insertAt stays -1 and the entry goes to the end of the list.
            if (groupAt >= 0 && insertAt < 0)
                insertAt = i;
            if (line == DefaultGroup)
                groupAt = i;
        } else if (groupAt >= 0 && insertAt < 0 && line.startsWith(mimeType + QLatin1Char('='))) {
            // Stepping back makes the loop visit the line that slid into this place. Removal stops
            // once insertAt is set, so that index stays right: with the group at 0, an old entry
            // at 1, a blank at 2 and another header at 3, the removal moves the header to 2 and
            // the new entry goes in there.
            lines.removeAt(i--);
        }
    }
    if (!desktopFile.isEmpty()) {
        const QString entry = mimeType + QLatin1Char('=') + desktopFile + QLatin1Char(';');
        if (groupAt < 0) {
            if (!lines.isEmpty())
                lines << QString();
            lines << DefaultGroup << entry;
        } else {
            lines.insert(insertAt < 0 ? lines.size() : insertAt, entry);
        }
    }
    WriteText(MimeAppsListPath(), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

namespace {

const QString HttpType = QStringLiteral("x-scheme-handler/http");

// A desktop tool's answer, or nothing when it is not installed or fails.
std::optional<QString> AskDesktopTool(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return std::nullopt;
    // The tool is ended after 20 seconds, so a desktop that hangs delays the caller but cannot
    // block it for good.
    TOxProcessOptions options;
    options.TimeoutMs = 20000;
    options.CaptureOutput = true;
    options.KillOnTimeout = true;
    const TOxProcessResult result = OxRunProcess(program, arguments, options);
    if (!result.Succeeded()) {
        DebugLog(QStringLiteral("%1 %2 failed (%3): %4")
                     .arg(tool, arguments.join(QLatin1Char(' ')), QString::number(result.ExitCode),
                         result.ErrorText.isEmpty() ? QString::fromUtf8(result.StandardError).trimmed()
                                                    : result.ErrorText),
            1);
        return std::nullopt;
    }
    // Only the first line counts. It may be empty, which is still an answer (the tool ran and
    // named nothing) and differs from the missing value returned on failure.
    return QString::fromUtf8(result.StandardOutput).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

QString TOxClassAssnManager::DesktopDefault(const TOxRootClass& fileClass)
{
    if (fileClass.ThroughDesktopTools) {
        // The desktop's web browser is the handler of "http" as it names it.
        const std::optional<QString> answer = fileClass.MimeType == HttpType
            ? AskDesktopTool(QStringLiteral("xdg-settings"), { QStringLiteral("get"), QStringLiteral("default-web-browser") })
            : AskDesktopTool(QStringLiteral("xdg-mime"), { QStringLiteral("query"), QStringLiteral("default"), fileClass.MimeType });
        // An empty answer is returned as well: the user's list is read only when the tool is not
        // installed or failed.
        if (answer)
            return *answer;
    }
    return ReadDefault(fileClass.MimeType);
}

void TOxClassAssnManager::SetDesktopDefault(const TOxRootClass& fileClass, const QString& desktopFile)
{
    // One type at a time: "xdg-settings set default-web-browser" would hand
    // the browser's other types to one desktop file and none could be given
    // back on its own.
    if (fileClass.ThroughDesktopTools && !desktopFile.isEmpty()
        && AskDesktopTool(QStringLiteral("xdg-mime"), { QStringLiteral("default"), desktopFile, fileClass.MimeType }))
        return;
    // Reached for classes that do not use the tools, for an empty desktop file, and when xdg-mime
    // is missing or failed.
    WriteDefault(fileClass.MimeType, desktopFile);
}

QString TOxClassAssnManager::DesktopEntryText(const TOxRootClass& fileClass) const
{
    // "%u" hands the program a URL and "%f" a local file. All values go in through one arg call,
    // so a percent sign in the program's path is not taken for a later placeholder. IsDefault
    // compares this whole text with the file on disk, so a change to it makes existing
    // registrations count as not default.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Corvelle\nComment=%1\nExec=%2 %3 %4\n"
                          "MimeType=%5;\nNoDisplay=true\nTerminal=false\n")
        .arg(fileClass.Caption, QuoteExecArgument(FProgramPath), fileClass.Option,
            fileClass.Extension.isEmpty() ? QStringLiteral("%u") : QStringLiteral("%f"), fileClass.MimeType);
}

// Being named as the default is not enough: the desktop entry must also match to the letter. If
// the program has moved, its path in Exec differs and the class counts as not default, so it is
// registered again with the new path.
bool TOxClassAssnManager::IsDefault(const TOxRootClass& fileClass) const
{
    if (DesktopDefault(fileClass) != fileClass.DesktopFile)
        return false;
    if (ReadText(ApplicationsFolder() + QLatin1Char('/') + fileClass.DesktopFile) != DesktopEntryText(fileClass))
        return false;
    return fileClass.Extension.isEmpty() || QFileInfo::exists(MimePackagePath(fileClass));
}

QString TOxClassAssnManager::BackupKey(const TOxRootClass& fileClass) const
{
    return fileClass.Name;
}

bool TOxClassAssnManager::HasBackup(const TOxRootClass& fileClass) const
{
    TRegistry registry;
    const bool found = FBackupLocator->OpenKey(registry, BackupKey(fileClass), false);
    registry.CloseKey();
    return found;
}

// The backup comes before the writes, since afterwards the files would exist and the default would
// be the program itself, and the earlier state could no longer be read.
void TOxClassAssnManager::MakeDefault(const TOxRootClass& fileClass)
{
    const QString desktopPath = ApplicationsFolder() + QLatin1Char('/') + fileClass.DesktopFile;
    if (fileClass.KeepBackup) {
        TRegistry registry;
        // A backup from a run that never restored is the true previous state.
        if (!FBackupLocator->OpenKey(registry, BackupKey(fileClass), false)) {
            if (!FBackupLocator->OpenKey(registry, BackupKey(fileClass), true))
                throw Exception(QStringLiteral("Cannot open the backup of the file class ") + fileClass.Name);
            registry.WriteString(QStringLiteral("PreviousDefault"), DesktopDefault(fileClass));
            // Whether the user's own list named a handler: the desktop's
            // answer may come from the system's defaults (an installed
            // browser), which the user's list must not pin at the exit.
            registry.WriteBool(QStringLiteral("HadUserDefault"), !ReadDefault(fileClass.MimeType).isEmpty());
            registry.WriteBool(QStringLiteral("HadDesktopEntry"), QFileInfo::exists(desktopPath));
            registry.WriteBool(QStringLiteral("HadMimePackage"), QFileInfo::exists(MimePackagePath(fileClass)));
        }
        registry.CloseKey();
    }
    WriteText(desktopPath, DesktopEntryText(fileClass));
    if (!fileClass.Extension.isEmpty()) {
        // The caption is escaped because it becomes XML text. The weight of 60 lies above the
        // usual 50, so this pattern is preferred to another type's pattern for the same extension
        // at normal weight.
        WriteText(MimePackagePath(fileClass),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                           "  <mime-type type=\"%1\">\n    <comment>%2</comment>\n"
                           "    <glob pattern=\"*%3\" weight=\"60\"/>\n  </mime-type>\n</mime-info>\n")
                .arg(fileClass.MimeType, fileClass.Caption.toHtmlEscaped(), fileClass.Extension));
    }
    // Comes last, so that the desktop entry it names is already on disk when the desktop is told
    // of it.
    SetDesktopDefault(fileClass, fileClass.DesktopFile);
}

// Does nothing without a backup, so a second call for the same class is harmless. The backup is
// deleted at the very end: if a step before it raises, the record stays for another try.
void TOxClassAssnManager::RestoreOldSettings(const TOxRootClass& fileClass)
{
    TRegistry registry;
    if (!FBackupLocator->OpenKey(registry, BackupKey(fileClass), false))
        return;
    QString previous;
    bool hadDesktopEntry = false;
    bool hadMimePackage = false;
    // A backup of an earlier release knows only the desktop's answer.
    bool hadUserDefault = true;
    registry.ReadString(QStringLiteral("PreviousDefault"), previous);
    registry.ReadBool(QStringLiteral("HadDesktopEntry"), hadDesktopEntry);
    registry.ReadBool(QStringLiteral("HadMimePackage"), hadMimePackage);
    registry.ReadBool(QStringLiteral("HadUserDefault"), hadUserDefault);
    registry.CloseKey();
    if (hadUserDefault)
        SetDesktopDefault(fileClass, previous);
    else
        // Only the program's line goes: the system's choice holds again.
        WriteDefault(fileClass.MimeType, QString());
    // Removes a file only when the backup says there was none before MakeDefault.
    if (!hadMimePackage)
        QFile::remove(MimePackagePath(fileClass));
    if (!hadDesktopEntry)
        QFile::remove(ApplicationsFolder() + QLatin1Char('/') + fileClass.DesktopFile);
    // The class's key lies directly under the locator's root, so it is deleted from there, after
    // it was closed above.
    FBackupLocator->OpenRootKey(registry, false);
    registry.DeleteKey(BackupKey(fileClass));
}

// Both tools are optional and their results are not looked at. The first is given the "mime"
// folder, not its "packages" subfolder, and is skipped while that subfolder does not exist.
void TOxClassAssnManager::RefreshDesktopDatabases() const
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!mime.isEmpty() && QFileInfo(data + QStringLiteral("/mime/packages")).isDir())
        OxRunProcess(mime, { data + QStringLiteral("/mime") }, { QString(), 20000 });
    const QString desktop = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!desktop.isEmpty())
        OxRunProcess(desktop, { ApplicationsFolder() }, { QString(), 20000 });
}

QStringList TOxClassAssnManager::RegisterFileClasses()
{
    QStringList replaced;
    bool changed = false;
    try {
        for (const TOxRootClass& fileClass : CvClasses()) {
            if (IsDefault(fileClass)) {
                // Taken over by a run that ended without giving it back: the
                // backup is still there, so this run gives it back.
                if (fileClass.KeepBackup && HasBackup(fileClass))
                    replaced << fileClass.Name;
                continue;
            }
            MakeDefault(fileClass);
            changed = true;
            if (fileClass.KeepBackup)
                replaced << fileClass.Name;
        }
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Registering the file classes failed: ") + QString::fromUtf8(error.what()), 1);
        // A failure may come after earlier classes were already taken, so the desktop's databases
        // are brought up to date for those before the exception goes on.
        if (changed)
            RefreshDesktopDatabases();
        throw;
    }
    // One refresh after the loop serves all the classes changed, and a start that finds everything
    // in place runs no tool for it.
    if (changed)
        RefreshDesktopDatabases();
    return replaced;
}

QStringList TOxClassAssnManager::CheckClasses(const QList<TOxRootClass>& classes, const TOxNotDefault& onDefaultNotSet)
{
    QStringList replaced;
    bool changed = false;
    for (const TOxRootClass& rootClass : classes) {
        if (IsDefault(rootClass))
            continue;
        bool setAsDefault = false;
        bool stopAsking = false;
        // Without a callback both flags stay false, so no class is taken.
        if (onDefaultNotSet)
            onDefaultNotSet(rootClass, setAsDefault, stopAsking);
        if (setAsDefault) {
            MakeDefault(rootClass);
            changed = true;
            if (rootClass.KeepBackup)
                replaced << rootClass.Name;
        }
        // Tested after the taking, so an answer can do both: agreeing to "http" and stopping there
        // takes "http" and leaves "https" and "htmlfile" unasked.
        if (stopAsking)
            break;
    }
    if (changed)
        RefreshDesktopDatabases();
    return replaced;
}

namespace {
const QString CheckDefaultBrowserValue = QStringLiteral("CheckDefaultBrowser");
}

bool TOxClassAssnManager::AsksForDefaultBrowser() const
{
    TRegistry registry;
    // Stays true without a locator, without a root key or without a stored value, so the question
    // is asked until a stored false says otherwise.
    bool asks = true;
    if (FBackupLocator && FBackupLocator->OpenRootKey(registry, false)
        && registry.ValueExists(CheckDefaultBrowserValue))
        registry.ReadBool(CheckDefaultBrowserValue, asks);
    registry.CloseKey();
    return asks;
}

void TOxClassAssnManager::SetAsksForDefaultBrowser(bool asks)
{
    TRegistry registry;
    // Raises when the choice cannot be stored, since the question would otherwise come back at the
    // next start without a word.
    if (!FBackupLocator || !FBackupLocator->OpenRootKey(registry, true))
        throw Exception(QStringLiteral("Cannot keep the default web browser check"));
    registry.WriteBool(CheckDefaultBrowserValue, asks);
    registry.CloseKey();
}

QStringList TOxClassAssnManager::CheckDefaultBrowser(const TOxNotDefault& onDefaultNotSet)
{
    if (!AsksForDefaultBrowser())
        return {};
    return CheckClasses(WebBrowserClasses(), onDefaultNotSet);
}

void TOxClassAssnManager::RestoreFileClasses(const QStringList& replaced)
{
    if (replaced.isEmpty())
        return;
    // A copy, so that adding the browser classes leaves the shared list of CvClasses as it is. The
    // caller keeps only names, and they may come from either list.
    QList<TOxRootClass> all = CvClasses();
    all += WebBrowserClasses();
    for (const TOxRootClass& fileClass : std::as_const(all)) {
        if (!replaced.contains(fileClass.Name))
            continue;
        // Each class has its own try, so one that cannot be restored is logged and the others are
        // still given back.
        try {
            RestoreOldSettings(fileClass);
        } catch (const std::exception& error) {
            DebugLog(QStringLiteral("Restoring the file class %1 failed: %2")
                         .arg(fileClass.Name, QString::fromUtf8(error.what())),
                1);
        }
    }
    // The defaults and files are already restored here, so a failed refresh is dropped and does
    // not disturb the exit.
    try {
        RefreshDesktopDatabases();
    } catch (const std::exception&) {
    }
}
