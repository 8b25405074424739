/*
 * Brings the SQLite database in one folder up to the application's version by running an XML
 * script of version links. NeedsUpgrade compares versions; Upgrade writes a lock file, has
 * RunScript apply the links newer than the indicator table's version, and removes the lock on
 * success. Both share one connection, which Database opens on demand and CloseDatabase drops, and
 * the passwords gathered so far. The database folder, TempDir and the indicator table's name must
 * be set first. Failures come as exceptions or as false with FErrorInfo filled; false without an
 * error means the caller declined to go on after an unfinished upgrade.
 */
#include "OxDBUpgrader.h"

#include "OxSqlite.h"
#include "OxUAppFolders.h"
#include "OxUCvLocalSchema.h"
#include "OxUDBTools.h"
#include "OxUHostInfo.h"
#include "OxUProcess.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sqlite3.h>

// The file lies in the database folder while an upgrade runs and stays there when one fails, which
// is how the next run learns of it.
const QString TOxDBUpgrader::LockFileName = QStringLiteral("DBUpgradeLock.txt");

// Raised for XML that does not parse, an element of the wrong name, a missing Tables or tableName,
// and a bad version attribute.
EOxDBUpgraderUpgradeFileCorrupt::EOxDBUpgraderUpgradeFileCorrupt()
    : EOxDBUpgraderException(QStringLiteral("The database upgrade file has been corrupted.\r\n"
                                            "You must reinstall this application to correct the problem."))
{
}

// RunScript raises this one. NeedsUpgrade takes a missing script as nothing to do.
EOxDBUpgraderUpgradeFileMissing::EOxDBUpgraderUpgradeFileMissing()
    : EOxDBUpgraderException(QStringLiteral("The database upgrade file is missing.\r\n"
                                            "You must reinstall this application to correct the problem."))
{
}

EOxDBUpgraderUpgradeFileNotSpecified::EOxDBUpgraderUpgradeFileNotSpecified()
    : EOxDBUpgraderException(QStringLiteral("The database upgrade file has not been specified."))
{
}

// Raised when a lock file is found and no OnIncompleteUpgradeDiscovery handler is there to decide.
EOxDBIncompleteUpgradeDetected::EOxDBIncompleteUpgradeDetected()
    : EOxDBUpgraderException(QStringLiteral("An previous upgrade attempt did not complete.\r\n"
                                            "You are recommended to restore your database files from the last "
                                            "backup and try again"))
{
}

EOxDBUpgraderDBHigherVersion::EOxDBUpgraderDBHigherVersion()
    : EOxDBUpgraderException(QStringLiteral("The database is of a higher version than the application."))
{
}

// Raised when the known passwords are refused and there is no handler to ask for another, or the
// handler gives up.
EOxDBUpgraderAccessDenied::EOxDBUpgraderAccessDenied()
    : EOxDBUpgraderException(QStringLiteral("Access denied to password-protected database."))
{
}

namespace {

// Packs the two numbers into one so that versions compare as plain integers: "3" and "7" become (3
// << 16) | 7 = 196615, which is below 4.00 at 262144. Each part must fit in 16 bits, or a large
// minor number would spill into the major one.
quint32 VersionAttributes(const QDomElement& element, const char* major, const char* minor)
{
    bool okMajor = false;
    bool okMinor = false;
    const uint high = element.attribute(QLatin1String(major)).trimmed().toUInt(&okMajor);
    const uint low = element.attribute(QLatin1String(minor)).trimmed().toUInt(&okMinor);
    if (!element.hasAttribute(QLatin1String(major)) || !element.hasAttribute(QLatin1String(minor)) || !okMajor
        || !okMinor || high > 0xffff || low > 0xffff)
        throw EOxDBUpgraderUpgradeFileCorrupt();
    return (high << 16) | low;
}

// The text of the first Command child and of every sibling after it.
QStringList CommandList(const QDomElement& parent, const char* listName)
{
    QStringList commands;
    const QDomElement list = parent.firstChildElement(QLatin1String(listName));
    // A missing list is allowed and gives no commands, so a link names just the lists it needs.
    if (list.isNull())
        return commands;
    for (QDomElement command = list.firstChildElement(QStringLiteral("Command")); !command.isNull();
         command = command.nextSiblingElement())
        commands << command.text();
    return commands;
}

} // namespace

// The minor number is padded to two digits: 3 and 7 give "3.07", 3 and 12 give "3.12", and 1 and
// 100 give "1.100".
QString FormatDBVersion(quint32 version)
{
    return QStringLiteral("%1.%2").arg(version >> 16).arg(version & 0xffff, 2, 10, QLatin1Char('0'));
}

// Reads one link into plain values before any of its commands run, so a malformed link throws
// before it has changed the database. Tables must be present but may be empty; the command and
// program lists are optional.
TOxDBUVersionLink ParseVersionLink(const QDomElement& element)
{
    if (element.isNull() || element.tagName() != QLatin1String("VersionLink"))
        throw EOxDBUpgraderUpgradeFileCorrupt();
    TOxDBUVersionLink link;
    link.Version = VersionAttributes(element, "versionMajor", "versionMinor");
    const QDomElement tables = element.firstChildElement(QStringLiteral("Tables"));
    if (tables.isNull())
        throw EOxDBUpgraderUpgradeFileCorrupt();
    // After the first Table each following sibling element is read as a table whatever its tag, so
    // a stray element without a tableName makes the script count as corrupt.
    for (QDomElement table = tables.firstChildElement(QStringLiteral("Table")); !table.isNull();
         table = table.nextSiblingElement()) {
        TOxDBUTableVersionInfo info;
        if (!table.hasAttribute(QStringLiteral("tableName")))
            throw EOxDBUpgraderUpgradeFileCorrupt();
        info.TableName = table.attribute(QStringLiteral("tableName"));
        info.TableVersion = VersionAttributes(table, "userVersionMajor", "userVersionMinor");
        info.UpgradeCommands = CommandList(table, "UpgradeCommands");
        link.Tables << info;
    }
    link.PreUpgradeCommands = CommandList(element, "PreUpgradeCommands");
    link.PostUpgradeCommands = CommandList(element, "PostUpgradeCommands");
    link.PostUpgradeExes = CommandList(element, "PostUpgradeExes");
    return link;
}

TOxDBUpgrader::TOxDBUpgrader() = default;

TOxDBUpgrader::~TOxDBUpgrader() = default;

void TOxDBUpgrader::SetDatabaseDir(const QString& folder)
{
    // The open connection belongs to the old folder; the next call of Database opens the file in
    // the new one.
    CloseDatabase();
    FDatabaseDir = folder;
}

// Tests just that both folders are named. Whether the database folder exists is left to the
// callers.
void TOxDBUpgrader::CheckFolders() const
{
    if (FDatabaseDir.isEmpty())
        throw EOxDBUpgraderException(QStringLiteral("DatabaseDir not specified."));
    if (TempDir.isEmpty())
        throw EOxDBUpgraderException(QStringLiteral("TempDir not specified."));
}

// Tells three outcomes apart: no path or unreadable XML throws, a file that is missing or cannot
// be opened gives false, and true leaves the parsed script in FScript. What false means is up to
// the caller.
bool TOxDBUpgrader::LoadScript()
{
    if (DBUpgradeFilePath.isEmpty())
        throw EOxDBUpgraderUpgradeFileNotSpecified();
    // Dropped first, so a failed load cannot leave an earlier script in use.
    FScript.reset();
    QFile file(DBUpgradeFilePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    auto document = std::make_unique<QDomDocument>();
    if (!document->setContent(&file))
        throw EOxDBUpgraderUpgradeFileCorrupt();
    FScript = std::move(document);
    return true;
}

// Opens the database at the first call and returns the same connection until CloseDatabase, which
// makes earlier pointers invalid. The result is null when the folder holds no database file, so a
// caller must have ruled that out, usually through TableExists, before using it.
TOxSqliteDatabase* TOxDBUpgrader::Database()
{
    if (!FDatabase) {
        const QString path = JoinPath(FDatabaseDir, OxRepositoryDatabaseFileName);
        // What a log holds belongs to a file that is gone: a connection
        // would start an empty database over it.
        if (OxDatabaseMissingBesideLog(path)) {
            QString reason = OxDatabaseMissingBesideLogText(path);
            // The text is made into a sentence of its own: a capital in front here, a full stop
            // below.
            reason[0] = reason[0].toUpper();
            throw EOxDBUpgraderException(reason + QLatin1Char('.'));
        }
        // A folder without a database has no tables; opening must not make one.
        if (!QFileInfo::exists(path))
            return nullptr;
        // A log the first connection would recover is checked with the file
        // through a connection that reads only: one that can write merges
        // the log into the file when it closes, and a log of another
        // database would leave the file malformed.
        std::unique_ptr<TOxSqliteDatabase> reader;
        if (OxSqliteLogAwaitsRecovery(path)) {
            reader = OpenDatabase(path, true);
            bool fits = false;
            try {
                fits = OxDatabasePassesQuickCheck(*reader);
            } catch (const EOxSqliteError& error) {
                throw EOxDBUpgraderException(error.Message());
            }
            // FDatabase is still unset when this throws, so a later call makes the same check
            // again and does not go on with a doubtful file.
            if (!fits)
                throw EOxDBUpgraderException(
                    QStringLiteral("The database \"%1\" fails its check with its write-ahead log \"%2\" (the log "
                                   "may belong to another database). Both files were left as they are; have the "
                                   "repository checked with Brennick.")
                        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(path + QStringLiteral("-wal"))));
        }
        // The reader lives to the end of this block, so it is closed after the writing connection
        // has been opened.
        FDatabase = OpenDatabase(path, false);
    }
    return FDatabase.get();
}

// Empty and known passwords are left out, so OpenDatabase has each candidate in the list once.
void TOxDBUpgrader::AddPassword(const QString& password)
{
    if (!password.isEmpty() && !FPasswords.contains(password))
        FPasswords << password;
}

// A wrong password raises SQLITE_NOTADB from the open and leaves the file
// as it was, so it is simply asked again.
std::unique_ptr<TOxSqliteDatabase> TOxDBUpgrader::OpenDatabase(const QString& fileName, bool readOnly)
{
    const TOxSqliteOpenFlags flags = readOnly ? sofReadOnly : sofReadWrite;
    // A file without encryption needs no password, and the one remembered from an earlier file is
    // forgotten.
    if (!OxSqliteFileIsEncrypted(fileName)) {
        FOpenedPassword.clear();
        return std::make_unique<TOxSqliteDatabase>(fileName, flags);
    }
    QStringList tried;
    // The one that opened the file for the check first.
    if (!FOpenedPassword.isEmpty()) {
        // Noted as tried, so the loop below does not offer it a second time.
        tried << FOpenedPassword;
        try {
            return std::make_unique<TOxSqliteDatabase>(fileName, flags, FOpenedPassword);
        } catch (const EOxSqliteError& error) {
            // SQLITE_NOTADB stands for a wrong password here; any other error would not go away
            // with another password and is passed on.
            if (error.ErrorCode() != SQLITE_NOTADB)
                throw;
        }
    }
    // Each round tries the passwords not yet tried and then asks for one more. With "a" and "b"
    // refused, an answer of "b" leads to a new question, while "c" is added to the list and is the
    // one password tried in the next round.
    for (;;) {
        for (const QString& password : std::as_const(FPasswords)) {
            if (tried.contains(password))
                continue;
            tried << password;
            try {
                auto database = std::make_unique<TOxSqliteDatabase>(fileName, flags, password);
                // Remembered so that the writable open after a read-only check starts with the
                // password that has just worked.
                FOpenedPassword = password;
                return database;
            } catch (const EOxSqliteError& error) {
                if (error.ErrorCode() != SQLITE_NOTADB)
                    throw;
            }
        }
        if (!OnPassword)
            throw EOxDBUpgraderAccessDenied();
        QString password;
        // The handler goes on by default. It gives up by clearing the flag or leaving the password
        // empty.
        bool continueFlag = true;
        OnPassword(nullptr, password, continueFlag);
        if (!continueFlag || password.isEmpty())
            throw EOxDBUpgraderAccessDenied();
        // A password already refused is not tried twice, but asked for again.
        if (tried.contains(password))
            continue;
        AddPassword(password);
    }
}

// The gathered passwords are kept, so opening the file again does not ask the user once more.
void TOxDBUpgrader::CloseDatabase()
{
    FDatabase.reset();
}

bool TOxDBUpgrader::TableExists(const QString& tableName)
{
    TOxSqliteDatabase* database = Database();
    // A folder without a database counts as having no tables. The leading colons are needed
    // because the member of the same name hides the free function.
    return database && ::TableExists(*database, tableName);
}

// The table must be known to exist, since the connection is used here without a null check; the
// callers ask TableExists first.
quint32 TOxDBUpgrader::TableVersion(const QString& tableName)
{
    quint32 version = 0;
    // A table without a recorded version predates the record: the oldest layout.
    ReadTableVersion(*Database(), tableName, version);
    return version;
}

bool TOxDBUpgrader::IndicatorNeedsUpgrade()
{
    if (DBVersionIndicatorTableName.isEmpty())
        throw EOxDBUpgraderException(QStringLiteral("DBVersionIndicatorTableName was not specified."));
    if (!TableExists(DBVersionIndicatorTableName))
        return false;
    const quint32 version = TableVersion(DBVersionIndicatorTableName);
    if (version > ApplicationVersion())
        throw EOxDBUpgraderDBHigherVersion();
    return version < ApplicationVersion();
}

namespace {

// Each operation opens the database itself and leaves it closed, so the
// repository (or an upgrade program) finds no connection of ours.
struct TCloseAtEnd {
    std::function<void()> Close;
    // A destructor also runs when an exception leaves the operation, so the connection is dropped
    // on that way too.
    ~TCloseAtEnd() { Close(); }
};

} // namespace

// Asks the indicator table first, which needs no script. Only when that is not behind are the
// tables named in the script compared one by one. A missing folder or script means no upgrade is
// needed.
bool TOxDBUpgrader::NeedsUpgrade()
{
    TCloseAtEnd closeAtEnd { [this] { CloseDatabase(); } };
    CheckFolders();
    if (!QFileInfo(FDatabaseDir).isDir())
        return false;
    if (IndicatorNeedsUpgrade())
        return true;
    if (!LoadScript())
        return false;
    // The last link is taken as the newest state of the tables, so the links must stand in rising
    // order. A script without links gives a null element here and counts as corrupt.
    const TOxDBUVersionLink link = ParseVersionLink(FScript->documentElement().lastChildElement());
    for (const TOxDBUTableVersionInfo& table : link.Tables) {
        // A table the database does not have is passed over, as TableStep does when the script
        // runs.
        if (TableExists(table.TableName) && TableVersion(table.TableName) < table.TableVersion)
            return true;
    }
    return false;
}

QString TOxDBUpgrader::LockFilePath() const
{
    return JoinPath(FDatabaseDir, LockFileName);
}

// Settles the password, then the lock file, then runs the script, and removes the lock at the end.
// When the script fails or throws, the lock stays behind, and the next call finds it and asks
// before going on.
bool TOxDBUpgrader::Upgrade()
{
    TCloseAtEnd closeAtEnd { [this] { CloseDatabase(); } };
    FErrorInfo.Clear();
    CheckFolders();
    // The password is settled before the lock file is written: a refused
    // password leaves the folder exactly as it was, with no unfinished
    // upgrade to report at the next start.
    if (QFileInfo(FDatabaseDir).isDir())
        Database();
    const QString lockPath = LockFilePath();
    if (QFileInfo::exists(lockPath)) {
        if (!OnIncompleteUpgradeDiscovery)
            throw EOxDBIncompleteUpgradeDetected();
        // Going on over an unfinished upgrade takes a clear yes: a handler that does not set the
        // flag stops the upgrade, and the lock file stays.
        bool continueFlag = false;
        OnIncompleteUpgradeDiscovery(nullptr, continueFlag);
        if (!continueFlag)
            return false;
    } else {
        QString user;
        GetWindowsUserName(user);
        QString error;
        // The lock is written before the first script command, so an upgrade broken off at any
        // later point leaves its trace.
        if (!OxTryWriteWholeFile(lockPath,
                (QStringLiteral("Upgrade started by ") + user + QStringLiteral(" at ")
                    + QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat))
                    .toUtf8(),
                TOxFileAccess::Shared, &error))
            throw EOxDBUpgraderException(QStringLiteral("Error creating database upgrade lock file.\r\n") + error);
    }
    if (DBVersionIndicatorTableName.isEmpty())
        throw EOxDBUpgraderException(QStringLiteral("DBVersionIndicatorTableName was not specified."));
    bool result = true;
    if (TableExists(DBVersionIndicatorTableName)) {
        // The starting version is read once, before the script changes it.
        result = RunScript(TableVersion(DBVersionIndicatorTableName));
        // A script that leaves the database below the program's version has
        // not upgraded it: reported as done, every start would ask again.
        if (result && TableVersion(DBVersionIndicatorTableName) < ApplicationVersion()) {
            FErrorInfo.Code = 4;
            FErrorInfo.Text = QStringLiteral("The database upgrade file does not bring table %1 to version %2.")
                                  .arg(DBVersionIndicatorTableName, FormatDBVersion(ApplicationVersion()));
            result = false;
        }
    }
    // Every completed run removes the lock, also one that found nothing to do:
    // a lock left behind would report an unfinished upgrade at the next start.
    if (result) {
        // Reached on success alone. A lock that has already gone is no error.
        QFile lock(lockPath);
        if (lock.exists() && !lock.remove())
            throw EOxDBUpgraderException(
                QStringLiteral("Error deleting database upgrade lock file.\r\n") + lock.errorString());
    }
    return result;
}

// Handlers are optional, and an unset one is passed over. Callers give whole percentages from 0 to
// 100, which fit the narrower type.
void TOxDBUpgrader::Progress(const TOxDBUpgraderProgressEvent& event, const QString& text, int percent)
{
    if (event)
        event(nullptr, text, quint16(percent));
}

// Skips the links up to fromVersion and applies the first newer one and those after it in the
// order of the file, without sorting. With links 1.00, 1.05 and 2.00 and a database at 1.05, just
// 2.00 is applied.
bool TOxDBUpgrader::RunScript(quint32 fromVersion)
{
    if (!LoadScript())
        throw EOxDBUpgraderUpgradeFileMissing();
    const QDomElement root = FScript->documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("VersionLinks"))
        throw EOxDBUpgraderUpgradeFileCorrupt();
    QDomElement first;
    for (QDomElement element = root.firstChildElement(); !element.isNull(); element = element.nextSiblingElement()) {
        if (element.tagName() != QLatin1String("VersionLink"))
            throw EOxDBUpgraderUpgradeFileCorrupt();
        // The search stops at the first newer link; the elements after it are checked by
        // ParseVersionLink when their turn comes.
        if (VersionAttributes(element, "versionMajor", "versionMinor") > fromVersion) {
            first = element;
            break;
        }
    }
    // No newer link is a success with nothing done; Upgrade still compares the indicator table
    // with the application afterwards.
    if (first.isNull())
        return true;
    int links = 0;
    for (QDomElement element = first; !element.isNull(); element = element.nextSiblingElement())
        ++links;
    // Kept apart from FErrorInfo because TableStep clears that for each table, and a later table
    // would wipe out an earlier failure.
    FTableFailed = false;
    int applied = 0;
    for (QDomElement element = first; !element.isNull(); element = element.nextSiblingElement(), ++applied) {
        const TOxDBUVersionLink link = ParseVersionLink(element);
        // The percentage counts links already finished: three links report 0, 33 and 66, and the
        // 100 comes after the loop.
        Progress(OnNextVersionProgress, QStringLiteral("Applying changes for version ") + FormatDBVersion(link.Version),
            applied * 100 / links);
        RunCommands(link.PreUpgradeCommands, QStringLiteral("Preupgrade"), OnPreUpgradeProgress);
        for (int i = 0; i < link.Tables.size(); ++i) {
            Progress(OnNextTableProgress, link.Tables[i].TableName, i * 100 / int(link.Tables.size()));
            TableStep(link.Tables[i]);
        }
        Progress(OnNextTableProgress, QString(), 100);
        // A table above its link's version means the script does not fit this
        // database: going on would report success over tables left as they were.
        if (FTableFailed) {
            // The other tables of this link have been worked through by now, but its post-upgrade
            // commands and programs are not run, nor any later link.
            FErrorInfo.Code = 2;
            FErrorInfo.Text = FTableFailure;
            return false;
        }
        RunCommands(link.PostUpgradeCommands, QStringLiteral("Postupgrade"), OnPostUpgradeProgress);
        // RunPrograms has filled FErrorInfo when it answers false.
        if (!RunPrograms(link.PostUpgradeExes))
            return false;
    }
    Progress(OnNextVersionProgress, QString(), 100);
    Progress(OnNextTableProgress, QString(), 100);
    Progress(OnTableProgress, QString(), 100);
    return true;
}

// Runs the commands one after another. No transaction is opened here, unlike in TableStep, so when
// one throws, those before it are not taken back by this method.
void TOxDBUpgrader::RunCommands(
    const QStringList& commands, const QString& caption, const TOxDBUpgraderProgressEvent& event)
{
    for (int i = 0; i < commands.size(); ++i) {
        Progress(event, caption, i * 100 / int(commands.size()));
        if (!commands[i].trimmed().isEmpty()) {
            // The connection is asked for anew each time, because the programs of an earlier link
            // may have had it closed.
            Database()->Exec(commands[i]);
            Progress(OnTableProgress, QString(), 100);
        }
    }
    Progress(event, caption, 100);
}

// Runs the programs in order and stops at the first that is not found or fails, with code 3 and a
// text in FErrorInfo. Programs already run are not taken back.
bool TOxDBUpgrader::RunPrograms(const QStringList& programs)
{
    // An unset ProgramFolder means the folder the application is installed in.
    const QString folder = ProgramFolder.isEmpty() ? GetInstallFolder() : ProgramFolder;
    for (int i = 0; i < programs.size(); ++i) {
        Progress(OnPostUpgradeExeProgress, QStringLiteral("Postupgrade Exe"), i * 100 / int(programs.size()));
        const QString entry = programs[i].trimmed();
        // Only programs beside ours: a script entry never reaches another folder.
        const bool plainName = !entry.isEmpty() && !entry.contains(QLatin1Char('/'))
            && !entry.contains(QLatin1Char('\\')) && entry != QLatin1String(".") && entry != QLatin1String("..");
        const QString path = JoinPath(folder, entry);
        if (!plainName || !QFileInfo(path).isFile()) {
            FErrorInfo.Code = 3;
            FErrorInfo.Text = QStringLiteral("Error: A needed upgrade program was not found: %1").arg(path);
            return false;
        }
        // The program opens the database itself.
        CloseDatabase();
        // The program learns the database folder from its argument and has its own folder as the
        // third argument here. Our connection stays closed afterwards until Database is called
        // again.
        if (!ExecuteProcess(path, { QStringLiteral("-udbdir=") + FDatabaseDir }, folder, TOxProcessPriority::Normal,
                true, OxInfinite)) {
            FErrorInfo.Code = 3;
            FErrorInfo.Text = QStringLiteral("Error running executable file ") + entry;
            return false;
        }
    }
    Progress(OnPostUpgradeExeProgress, QStringLiteral("Postupgrade Exe"), 100);
    return true;
}

// Brings one table to the version of its link. With a link at 1.05, a table at 1.02 gets the
// commands, one at 1.05 is left alone and one at 1.06 is recorded as a failure, which RunScript
// acts on after the link's last table.
void TOxDBUpgrader::TableStep(const TOxDBUTableVersionInfo& table)
{
    FErrorInfo.Clear();
    if (!TableExists(table.TableName))
        return;
    const quint32 version = TableVersion(table.TableName);
    if (version == table.TableVersion) {
        // Code 1 only notes that the table was up to date already; RunScript does not take it as a
        // failure.
        FErrorInfo.Code = 1;
    } else if (version < table.TableVersion) {
        // TableExists has answered true above, so there is a connection to use.
        TOxSqliteDatabase& database = *Database();
        TOxSqliteTransaction transaction(database, stkImmediate);
        for (const QString& command : table.UpgradeCommands) {
            if (!command.trimmed().isEmpty()) {
                database.Exec(command);
                Progress(OnTableProgress, QString(), 100);
            }
        }
        // The version is written inside the same transaction as the commands, so the table's
        // layout and its recorded version are committed together. It is written even when the link
        // has no commands for the table.
        WriteTableVersion(database, table.TableName, table.TableVersion);
        transaction.Commit();
        // Logged after the commit, so the log names no step that was not completed.
        if (OnTableLog)
            OnTableLog(nullptr, table.TableName + QStringLiteral(" ") + FormatDBVersion(table.TableVersion));
    } else {
        FErrorInfo.Code = 2;
        FErrorInfo.Text
            = QStringLiteral("The actual version number of the table is higher than that in the version link.");
        FTableFailed = true;
        // The table's name is added here because RunScript reports this text after the step for
        // that table is long over.
        FTableFailure = FErrorInfo.Text + QStringLiteral(" (") + table.TableName + QLatin1Char(')');
    }
}
