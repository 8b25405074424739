/*
 * Opens a repository's SQLite database for a session and keeps the prepared statements that work
 * on it. A TOxDBAccessTool owns the session, its databases, queries and tables; a data set finds
 * its database by name and prepares statements on that connection. Opening passes through checks
 * of the write-ahead log, the password and the file's tables before the connection gets its
 * settings. Data sets have to be closed before the database they use, an order the tool's
 * destructor keeps. The free functions lock the folder, judge a log, set it aside, or flush the
 * files to the disk.
 */
#include "OxUDBTools.h"

#include "OxUCvLocalSchema.h"
#include "OxUDebugLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

const QString OxRepositoryDatabaseFileName = QStringLiteral("Repository.db");

TOxRepositoryFolderLock::~TOxRepositoryFolderLock()
{
    Unlock();
}

bool TOxRepositoryFolderLock::TryLock(const QString& folder, TKind kind)
{
    // A lock already held is given up first, so a failed try leaves this object holding none
    // rather than the old one.
    Unlock();
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // False covers both a folder that cannot be opened and one that is locked elsewhere; the
    // caller cannot tell them apart.
    if (handle < 0)
        return false;
    int result;
    // LOCK_NB answers at once instead of waiting for the other holder. Shared locks go together,
    // an exclusive one goes with no other. A signal only interrupts the call, so it is repeated.
    do
        result = ::flock(handle, (kind == rlExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(handle);
        return false;
    }
    FHandle = handle;
    return true;
}

void TOxRepositoryFolderLock::Unlock()
{
    // The lock belongs to the open descriptor, so closing it releases the lock without a separate
    // unlock call.
    if (FHandle >= 0)
        ::close(FHandle);
    FHandle = -1;
}

QString OxRepositoryBeingReplacedText(const QString& folder)
{
    return QStringLiteral("The repository in \"%1\" is being encrypted or decrypted by Sorvane, the database "
                          "encryption tool; open it again when Sorvane has finished")
        .arg(QDir::toNativeSeparators(folder));
}

bool OxDatabaseMissingBesideLog(const QString& fileName)
{
    const QFileInfo database(fileName);
    // QFileInfo::size answers 0 for a file that does not exist, so an absent log counts like an
    // empty one. A log of 5,000 bytes gives true beside a missing or 0 byte database, and false
    // beside one of 4,096 bytes.
    return QFileInfo(fileName + QStringLiteral("-wal")).size() > 0 && (!database.exists() || database.size() == 0);
}

QString OxDatabaseMissingBesideLogText(const QString& fileName)
{
    return QStringLiteral("the database file \"%1\" is %2 but its write-ahead log \"%3\" holds %4 bytes: the "
                          "repository is damaged. Both files were left as they are; restore the database file from a "
                          "backup or have it checked with Brennick")
        .arg(QDir::toNativeSeparators(fileName),
            QFileInfo::exists(fileName) ? QStringLiteral("empty") : QStringLiteral("missing"),
            QDir::toNativeSeparators(fileName + QStringLiteral("-wal")))
        .arg(QFileInfo(fileName + QStringLiteral("-wal")).size());
}

bool OxDatabasePassesQuickCheck(TOxSqliteDatabase& connection)
{
    try {
        TOxSqliteStatement check(connection, QStringLiteral("PRAGMA quick_check"));
        QStringList lines;
        while (check.Step())
            lines << check.ColumnText(0);
        // A sound file answers the single row "ok"; otherwise the rows describe problems, so any
        // other list is a failure, an empty one included.
        return lines == QStringList { QStringLiteral("ok") };
    } catch (const EOxSqliteError& error) {
        // Busy or locked says nothing about the state of the file, so it goes to the caller
        // instead of counting as a failed check. Other SQLite errors do count as one.
        if (error.ErrorCode() == SQLITE_BUSY || error.ErrorCode() == SQLITE_LOCKED)
            throw;
        return false;
    }
}

// Copies the database file alone into a temporary folder, so that SQLite finds no log beside it,
// and checks the copy; the original is only read. False also when the copy cannot be made, and
// Open then leaves the log where it is.
bool OxDatabaseWithoutLogPasses(const QString& fileName, const TOxSqliteKey& key, const QString& tempFolder)
{
    QTemporaryDir folder((tempFolder.isEmpty() ? QDir::tempPath() : tempFolder) + QStringLiteral("/check-XXXXXX"));
    const QString copy = folder.filePath(OxRepositoryDatabaseFileName);
    if (!folder.isValid() || !QFile::copy(fileName, copy))
        return false;
    try {
        // The connection lives in this inner block and is closed before the temporary folder is
        // removed with the copy in it.
        auto connection = key.IsEmpty() ? std::make_unique<TOxSqliteDatabase>(copy, sofReadOnly)
                                        : std::make_unique<TOxSqliteDatabase>(copy, sofReadOnly, key);
        return OxDatabasePassesQuickCheck(*connection);
    } catch (const EOxSqliteError&) {
        return false;
    }
}

// Renames the log rather than deleting it and answers its new name, or an empty string when the
// rename failed. No connection of the caller may have the log open at this point; Open closes its
// reader first.
QString OxSetLogAside(const QString& fileName)
{
    const QString log = fileName + QStringLiteral("-wal");
    const QString base = log + QStringLiteral(".foreign-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = base;
    // rename would silently replace an existing file, so a free name is looked for: a second log
    // set aside within the same second gets "-2" at the end, a third "-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    if (std::rename(QFile::encodeName(log).constData(), QFile::encodeName(aside).constData()) != 0)
        return QString();
    // The index describes the log that went; SQLite builds a new one.
    QFile::remove(fileName + QStringLiteral("-shm"));
    return aside;
}

TOxDBSession::TOxDBSession(const QString& sessionName)
    : FSessionName(sessionName)
{
}

void TOxDBSession::AddPassword(const QString& password)
{
    if (!FPasswords.contains(password))
        FPasswords << password;
}

void TOxDBSession::RemoveAllPasswords()
{
    FPasswords.clear();
}

void OxAppendJsonText(QString& json, const QString& text)
{
    // Ids need no escape: they go in whole, not a character at a time.
    const auto plain = [](QChar c) { return c != u'"' && c != u'\\' && c.unicode() >= 0x20; };
    json += QLatin1Char('"');
    if (std::all_of(text.cbegin(), text.cend(), plain)) {
        json += text;
    } else {
        for (const QChar c : text) {
            if (c == u'"' || c == u'\\')
                json += QLatin1Char('\\');
            if (c.unicode() < 0x20)
                json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                json += c;
        }
    }
    json += QLatin1Char('"');
}

// The value goes to the first parameter and the texts come from the first column, in the order the
// statement yields its rows. Duplicates are kept, and no row gives an empty list.
QStringList OxSelectTexts(TOxSqliteStatement& statement, const QString& value)
{
    TOxStatementReset reset(statement);
    statement.BindText(1, value);
    QStringList texts;
    while (statement.Step())
        texts << statement.ColumnText(0);
    return texts;
}

namespace {

qint64 PragmaInt(TOxSqliteDatabase& connection, const QString& pragma)
{
    TOxSqliteStatement statement(connection, QStringLiteral("PRAGMA ") + pragma);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}

// A search of a repository of 100,000 items reads a few MB of index and row
// pages again and again; in SQLite's default 2 MB cache one page more than
// fits drops them all between two searches. A larger cache (an encrypted
// file's) is kept; pages are only taken as they are read.
void EnsureCacheKiB(TOxSqliteDatabase& connection, qint64 kib)
{
    const qint64 size = PragmaInt(connection, QStringLiteral("cache_size"));
    // SQLite reports a negative cache_size in KiB and a positive one in pages. So -2000 is 2000
    // KiB, and 2000 pages of 4096 bytes are 2000 * 4096 / 1024 = 8000 KiB; both are below the
    // 16384 asked for and get raised.
    const qint64 current = size < 0 ? -size : size * PragmaInt(connection, QStringLiteral("page_size")) / 1024;
    if (current < kib)
        connection.Exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kib));
}

// Every repository database holds the table of table versions, made before
// any other table.
void RefuseForeignDatabase(TOxSqliteDatabase& connection)
{
    TOxSqliteStatement tables(connection, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' LIMIT 1"));
    // The version table is looked for only when there is some table: a new, still empty database
    // passes and can be filled.
    if (tables.Step() && !TableExists(connection, OxTableVersionsTableName)) {
        const QString reason = QStringLiteral(
            "it holds tables of another program and is not a repository database; it was left as it is");
        throw EOxSqliteError(SQLITE_NOTADB,
            QStringLiteral("The file \"%1\" cannot be opened: %2").arg(connection.FileName(), reason),
            connection.FileName(), reason);
    }
}

} // namespace

// Apart from the WAL mode, which the file remembers, these settings belong to the connection and
// are lost when it closes, so they have to be applied at each opening.
void OxApplySessionSettings(TOxSqliteDatabase& connection)
{
    connection.EnableWal();
    // A commit is on the disk when it returns, whatever SQLite's build default.
    connection.Exec(QStringLiteral("PRAGMA synchronous = FULL"));
    // With this on, delete triggers also fire for rows that a REPLACE removes; SQLite skips them
    // otherwise.
    connection.Exec(QStringLiteral("PRAGMA recursive_triggers = ON"));
    EnsureCacheKiB(connection, 16384);
    // A tree read item by item, as the tree and the lists read it, took a
    // read lock for every statement.
    connection.SetHoldsReads(true);
}

QString OxSessionSettingsText(TOxSqliteDatabase& connection)
{
    TOxSqliteStatement journal(connection, QStringLiteral("PRAGMA journal_mode"));
    const QString mode = journal.Step() ? journal.ColumnText(0) : QString();
    journal.Reset();
    return QStringLiteral("journal_mode=%1 synchronous=%2 recursive_triggers=%3 cache_size=%4 page_size=%5 "
                          "mmap_size=%6 temp_store=%7")
        .arg(mode)
        .arg(PragmaInt(connection, QStringLiteral("synchronous")))
        .arg(PragmaInt(connection, QStringLiteral("recursive_triggers")))
        .arg(PragmaInt(connection, QStringLiteral("cache_size")))
        .arg(PragmaInt(connection, QStringLiteral("page_size")))
        .arg(PragmaInt(connection, QStringLiteral("mmap_size")))
        .arg(PragmaInt(connection, QStringLiteral("temp_store")));
}

TOxDBDatabase::TOxDBDatabase(TOxDBAccessTool& tool, const QString& databaseName)
    : FTool(tool)
    , FDatabaseName(databaseName)
{
}

TOxDBDatabase::~TOxDBDatabase()
{
    TOxDBDatabase::Close();
}

QString TOxDBDatabase::SessionName() const
{
    return FTool.SessionName();
}

QString TOxDBDatabase::FileName() const
{
    return QDir(Directory).filePath(OxRepositoryDatabaseFileName);
}

// Does nothing when already open. FConnection is set in the last step, so an error on the way
// leaves the database closed and Open can be called again.
void TOxDBDatabase::Open()
{
    if (FConnection)
        return;
    if (Directory.isEmpty())
        throw EOxSqliteError(SQLITE_CANTOPEN, QStringLiteral("Database %1 has no folder").arg(FDatabaseName));
    const QString fileName = FileName();
    // This has to come before the connection with sofCreate below, which would make a new database
    // file beside the old log.
    if (OxDatabaseMissingBesideLog(fileName)) {
        const QString reason = OxDatabaseMissingBesideLogText(fileName);
        throw EOxSqliteError(SQLITE_CORRUPT, QStringLiteral("Cannot open database: %1").arg(reason), fileName, reason);
    }
    // A log this connection would recover is checked with the file first,
    // through a connection that reads only: one that can write merges the
    // log into the file when it closes, even after a failed open, and a log
    // of another database (a database restored from a backup beside the log
    // of the one it replaced) would leave the file malformed.
    std::unique_ptr<TOxSqliteDatabase> reader;
    if (OxSqliteLogAwaitsRecovery(fileName)) {
        reader = OpenConnection(sofReadOnly);
        if (!OxDatabasePassesQuickCheck(*reader)) {
            // The key is taken while the reader is still open, so the copy can be opened without
            // asking for a password again. The reader is then closed, before the log may be
            // renamed.
            const TOxSqliteKey key = reader->DerivedKey();
            reader.reset();
            if (!OxDatabaseWithoutLogPasses(fileName, key, FTool.Session().PrivateDir)) {
                const QString reason = QStringLiteral(
                    "the database fails its check, with its write-ahead log and without it. The files were left as "
                    "they are; have the repository checked with Brennick");
                throw EOxSqliteError(SQLITE_CORRUPT,
                    QStringLiteral("Cannot open database \"%1\": %2").arg(fileName, reason), fileName, reason);
            }
            // Reached when the file fails with the log and passes without it, so the log is the
            // part that does not fit.
            const QString aside = OxSetLogAside(fileName);
            if (aside.isEmpty()) {
                const QString reason
                    = QStringLiteral("its write-ahead log belongs to another database and cannot be set aside");
                throw EOxSqliteError(SQLITE_CORRUPT,
                    QStringLiteral("Cannot open database \"%1\": %2").arg(fileName, reason), fileName, reason);
            }
            const QString notice = QStringLiteral(
                "Database \"%1\": its write-ahead log belongs to another database (with it the database fails its "
                "check, without it the database is sound). The log was kept as \"%2\" and the database opened "
                "without it.")
                                       .arg(fileName, aside);
            DebugLog(notice, 1);
            std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());
        }
    }
    auto connection = OpenConnection(sofReadWrite | sofCreate);
    // Closed once the connection that can write is open: the log was checked
    // for the first connection of the process, and is not again.
    reader.reset();
    connection->SetBusyTimeout(FTool.Session().BusyTimeout);
    // Before anything is changed: a file of another program under this name
    // is not taken over.
    connection->RetryWhileBusy([&] { RefuseForeignDatabase(*connection); });
    OxApplySessionSettings(*connection);
    FConnection = std::move(connection);
}

// A plain file opens at once. An encrypted one is tried with each password
// the session holds; when none fits, the session's password handler is asked
// for another, as often as it answers one, so a wrong password is asked
// again and never opens (nor writes) the file.
std::unique_ptr<TOxSqliteDatabase> TOxDBDatabase::OpenConnection(TOxSqliteOpenFlags access)
{
    // WAL is switched on by the caller, once the file is known to be ours.
    // A session's connection serves one thread at a time, as the session's
    // statements and transaction state already demand.
    const TOxSqliteOpenFlags flags = access | sofOneThreadAtATime;
    const QString fileName = FileName();
    if (!OxSqliteFileIsEncrypted(fileName))
        return std::make_unique<TOxSqliteDatabase>(fileName, flags);

    TOxDBSession& session = FTool.Session();
    // The passwords are dropped once one has fitted, so the second connection that Open makes and
    // any later reopening rely on this key.
    if (!session.Key.IsEmpty()) {
        try {
            return std::make_unique<TOxSqliteDatabase>(fileName, flags, session.Key);
        } catch (const EOxSqliteError& error) {
            // SQLITE_NOTADB is the answer to a key that does not fit the file. Other errors are no
            // matter of the key, and another password would not help.
            if (error.ErrorCode() != SQLITE_NOTADB)
                throw;
            // Another file under the name, as a change of password leaves.
            session.Key = TOxSqliteKey();
        }
    }
    // Each password is tried once, and those in this list are skipped on later rounds. The handler
    // adds new ones to the session; if it leaves continueOpen true without adding any, it is asked
    // again, so it has to set it to false to end the loop.
    QStringList tried;
    for (;;) {
        for (const QString& password : session.Passwords()) {
            if (tried.contains(password))
                continue;
            tried << password;
            try {
                auto connection = std::make_unique<TOxSqliteDatabase>(fileName, flags, password);
                // From here on the session holds the derived key instead of the password texts.
                session.Key = connection->DerivedKey();
                session.RemoveAllPasswords();
                return connection;
            } catch (const EOxSqliteError& error) {
                if (error.ErrorCode() != SQLITE_NOTADB)
                    throw;
            }
        }
        bool continueOpen = bool(session.OnPassword);
        if (continueOpen)
            session.OnPassword(session, continueOpen);
        // Nobody to ask and nothing tried: the file may as well be no
        // database at all, so say both rather than claim it is protected.
        if (!continueOpen && tried.isEmpty() && (!session.OnPassword || session.NoPasswordSource))
            throw EOxSqliteError(SQLITE_NOTADB,
                QStringLiteral("Database \"%1\" is not a database or is encrypted").arg(fileName), fileName,
                QStringLiteral("it is not a database, or it is encrypted and no password was given"));
        // Here a password was tried and did not fit, or a handler that has a source for passwords
        // declined to give one: access is denied, which differs from the doubt reported above.
        if (!continueOpen)
            throw EOxSqliteError(
                SQLITE_AUTH, QStringLiteral("Access denied to password-protected database \"%1\"").arg(fileName));
    }
}

void TOxDBDatabase::Close()
{
    if (!FConnection)
        return;
    // A transaction still open is given up, not committed: whoever wants the changes has to call
    // Commit before Close.
    if (FConnection->InTransaction()) {
        try {
            FConnection->Exec(QStringLiteral("ROLLBACK"));
        } catch (const EOxSqliteError&) {
            // Closing the connection rolls back whatever is left.
        }
    }
    FConnection.reset();
}

TOxSqliteDatabase& TOxDBDatabase::Connection()
{
    if (!FConnection)
        throw EOxSqliteError(SQLITE_MISUSE, QStringLiteral("Database %1 is not open").arg(FDatabaseName));
    return *FConnection;
}

bool TOxDBDatabase::InTransaction() const
{
    return FConnection && FConnection->InTransaction();
}

// IMMEDIATE takes the write lock at the start. A plain BEGIN would take it at the first write,
// which can fail after reads when another connection has written in between.
void TOxDBDatabase::StartTransaction()
{
    Connection().Exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void TOxDBDatabase::Commit()
{
    Connection().Exec(QStringLiteral("COMMIT"));
}

void TOxDBDatabase::Rollback()
{
    Connection().Exec(QStringLiteral("ROLLBACK"));
}

TOxDBDataSet::TOxDBDataSet(TOxDBAccessTool* tool)
    : FTool(nullptr)
{
    Bind(tool);
}

TOxDBDataSet::~TOxDBDataSet() = default;

// Takes over the tool's session name and the name of its first database. Statements already kept
// are not dropped, so a set in use has to be closed before it is bound to another tool. With a
// null tool the names stay, but Database raises.
void TOxDBDataSet::Bind(TOxDBAccessTool* tool)
{
    FTool = tool;
    if (!tool)
        return;
    SessionName = tool->SessionName();
    DatabaseName = tool->FirstDatabaseName();
}

TOxDBDatabase& TOxDBDataSet::Database() const
{
    // The name is looked up at each call, so no pointer to a database is kept that could outlive
    // it.
    TOxDBDatabase* database = FTool ? FTool->FindDatabase(DatabaseName) : nullptr;
    if (!database)
        throw EOxSqliteError(
            SQLITE_MISUSE, QStringLiteral("No database named \"%1\" in the session").arg(DatabaseName));
    return *database;
}

TOxSqliteDatabase& TOxDBDataSet::Connection() const
{
    return Database().Connection();
}

// A reset leaves bound values in place, so they are cleared here and a parameter the caller does
// not bind is NULL. StatementToBindWhole saves that step for callers that bind every parameter;
// one they forget would keep its value from the last run.
TOxSqliteStatement& TOxDBDataSet::Statement(const QString& sql)
{
    TOxSqliteStatement& statement = StatementToBindWhole(sql);
    statement.ClearBindings();
    return statement;
}

TOxSqliteStatement& TOxDBDataSet::StatementToBindWhole(const QString& sql)
{
    // Asked for before any kept statement is looked up, so a closed database raises even when the
    // text was prepared earlier.
    TOxSqliteDatabase& connection = Connection();
    for (const TRecentStatement& recent : FRecent) {
        // Compares the address of the characters, not the characters, which spares hashing the
        // text when the same string comes again. The copy kept in the entry holds those characters
        // in memory, so no other text can turn up at that address; an equal text stored elsewhere
        // is found in FStatements below.
        if (recent.Statement && recent.Sql.constData() == sql.constData() && recent.Sql.size() == sql.size()) {
            recent.Statement->Reset();
            return *recent.Statement;
        }
    }
    // The key is the SQL text alone, not the connection: Close has to run before the set turns to
    // another database or its database closes.
    std::shared_ptr<TOxSqliteStatement>& statement = FStatements[sql];
    if (!statement) {
        try {
            statement = std::make_shared<TOxSqliteStatement>(connection, sql);
        } catch (...) {
            // The lookup has already inserted an empty entry, which is taken out again when the
            // text cannot be prepared.
            FStatements.remove(sql);
            throw;
        }
    } else
        statement->Reset();
    if (!sql.isEmpty()) {
        // The entries form a ring in which the oldest is overwritten. The plain pointer stays good
        // because FStatements owns the statement until Close, which empties both.
        FRecent[FRecentNext] = { sql, statement.get() };
        FRecentNext = (FRecentNext + 1) % FRecent.size();
    }
    return *statement;
}

// Numbers start at 1, since 0 marks a key without one, and the atomic counter gives each key its
// own across threads. FByNumber grows to the highest number a set has used, so a key should be
// made once and kept, not anew for each call.
TOxStatementKey TOxStatementKey::Numbered(QString sql)
{
    static std::atomic<quint32> last { 0 };
    TOxStatementKey key;
    key.FSql = std::move(sql);
    key.FNumber = ++last;
    return key;
}

TOxStatementKey TOxStatementKey::Unnumbered(QString sql)
{
    TOxStatementKey key;
    key.FSql = std::move(sql);
    return key;
}

TOxSqliteStatement& TOxDBDataSet::StatementToBindWhole(const TOxStatementKey& key)
{
    const quint32 number = key.Number();
    if (number == 0)
        return StatementToBindWhole(key.Sql());
    // The number is an index into FByNumber. With 3 slots and key number 7 the array grows to 8,
    // and slot 7 is filled below; the slots between stay null until their own keys are used.
    if (number < FByNumber.size()) {
        if (TOxSqliteStatement* statement = FByNumber[number]) {
            // A closed database raises here as for a text.
            Connection();
            statement->Reset();
            return *statement;
        }
    } else
        FByNumber.resize(number + 1);
    // Goes through the text, so two keys with the same SQL, or a key and a plain text, share one
    // statement: fetching it through one resets what the other was reading.
    TOxSqliteStatement& statement = StatementToBindWhole(key.Sql());
    FByNumber[number] = &statement;
    return statement;
}

void TOxDBDataSet::Close()
{
    // The plain pointers go first, then the statements they point to.
    FByNumber.clear();
    FRecent = {};
    FStatements.clear();
    FActive = false;
}

void TOxDBDataSet::Refresh()
{
    // Ends the reads in progress but keeps the statements prepared, so their next use need not
    // parse the SQL again.
    for (const auto& statement : std::as_const(FStatements))
        statement->Reset();
}

TOxDBQuery::TOxDBQuery(TOxDBAccessTool* tool)
    : TOxDBDataSet(tool)
{
}

// The statement stays owned by the query and is valid until Close. Preparing the same text again
// gives the same statement, reset and with its values cleared, so one query cannot walk the same
// SQL twice at a time.
TOxSqliteStatement& TOxDBQuery::Prepare(const QString& sql)
{
    TOxSqliteStatement& statement = Statement(sql);
    FActive = true;
    return statement;
}

TOxDBTable::TOxDBTable(TOxDBAccessTool* tool)
    : TOxDBDataSet(tool)
{
}

bool TOxDBTable::Exists() const
{
    return !TableName.isEmpty() && TableExists(Connection(), TableName);
}

void TOxDBTable::Open()
{
    if (FActive)
        return;
    // Opening a table prepares nothing for its rows; it checks that the table exists and marks the
    // set active.
    if (!Exists())
        throw EOxSqliteError(SQLITE_ERROR, QStringLiteral("no such table: %1").arg(TableName));
    FActive = true;
}

TOxDBList::TOxDBList(TOxDBAccessTool& tool)
    : FTool(tool)
{
}

TOxDBList::~TOxDBList()
{
    // Cleared here, while this class's Notify is still in force: once the base destructor runs,
    // entries would no longer be closed through it.
    Clear();
}

void TOxDBList::Notify(TOxDBDatabase* entry, TListNotification action)
{
    // Closed before the base class handles the removal, while the entry can still be used.
    if (action == lnDeleted)
        entry->Close();
    TOxObjectList<TOxDBDatabase>::Notify(entry, action);
}

TOxDBQueryList::TOxDBQueryList(TOxDBAccessTool& tool)
    : FTool(tool)
{
}

TOxDBQueryList::~TOxDBQueryList()
{
    Clear();
}

void TOxDBQueryList::Notify(TOxDBQuery* entry, TListNotification action)
{
    if (action == lnDeleted)
        entry->Close();
    TOxObjectList<TOxDBQuery>::Notify(entry, action);
}

TOxDBTableList::TOxDBTableList(TOxDBAccessTool& tool)
    : FTool(tool)
{
}

TOxDBTableList::~TOxDBTableList()
{
    Clear();
}

void TOxDBTableList::SetItem(int index, TOxDBTable* table)
{
    // Binding sets the session and database names anew, so names given to the table before are
    // replaced. An empty slot is allowed.
    if (table)
        table->Bind(&FTool);
    TOxObjectList<TOxDBTable>::SetItem(index, table);
}

void TOxDBTableList::Notify(TOxDBTable* entry, TListNotification action)
{
    if (action == lnDeleted)
        entry->Close();
    TOxObjectList<TOxDBTable>::Notify(entry, action);
}

TOxDBAccessTool::TOxDBAccessTool(TOxDBAccessToolFactory& factory)
    : FFactory(factory)
    , FSession(std::make_unique<TOxDBSession>(factory.NextSessionName()))
    , FDatabases(std::make_unique<TOxDBList>(*this))
    , FQueries(std::make_unique<TOxDBQueryList>(*this))
    , FTables(std::make_unique<TOxDBTableList>(*this))
{
    // Needs the list made above. With one database present from the start, queries added later
    // find a first database name to bind to.
    AddDatabases(1);
}

// Statements first: a connection closes cleanly only when none is left.
TOxDBAccessTool::~TOxDBAccessTool()
{
    FQueries.reset();
    FTables.reset();
    FDatabases.reset();
    // The databases reach the session through the tool, so it goes after them.
    FSession.reset();
}

// Answers the index of the first one added: with 2 present, adding 3 answers 2, and the new ones
// are 2 to 4. With a count of 0 the answer is an index that holds nothing yet.
int TOxDBAccessTool::AddDatabases(int count)
{
    const int first = FDatabases->GetCount();
    for (int i = 0; i < count; ++i)
        FDatabases->Add(new TOxDBDatabase(*this, FFactory.NextDatabaseName()));
    return first;
}

int TOxDBAccessTool::AddQueries(int count)
{
    const int first = FQueries->GetCount();
    for (int i = 0; i < count; ++i)
        FQueries->Add(new TOxDBQuery(this));
    return first;
}

TOxDBDatabase* TOxDBAccessTool::FindDatabase(const QString& databaseName) const
{
    // The first exact match wins and empty slots are passed over; null means no such name, which
    // data sets turn into an error.
    for (TOxDBDatabase* database : *FDatabases) {
        if (database && database->DatabaseName() == databaseName)
            return database;
    }
    return nullptr;
}

QString TOxDBAccessTool::FirstDatabaseName() const
{
    return FDatabases && FDatabases->GetCount() > 0 && FDatabases->GetItem(0) ? FDatabases->GetItem(0)->DatabaseName()
                                                                              : QString();
}

std::unique_ptr<TOxDBAccessTool> TOxDBAccessToolFactory::CreateTool()
{
    return std::make_unique<TOxDBAccessTool>(*this);
}

QString TOxDBAccessToolFactory::NextSessionName()
{
    // Tools may be made on several threads; the lock keeps two of them from getting the same
    // number.
    std::lock_guard<std::mutex> guard(FLock);
    return QStringLiteral("DBATSession_") + QString::number(++FSessionCounter);
}

QString TOxDBAccessToolFactory::NextDatabaseName()
{
    std::lock_guard<std::mutex> guard(FLock);
    return QStringLiteral("DBATDatabase_") + QString::number(++FDatabaseCounter);
}

TOxDBAccessToolFactory& DBAccessToolFactory()
{
    // Made at the first call, which C++ guards against threads that arrive together, and shared by
    // the whole process, so the numbered names do not repeat within it.
    static TOxDBAccessToolFactory factory;
    return factory;
}

namespace {

bool FlushFile(const QByteArray& path, bool& missing)
{
    const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // errno is read straight after open, before another call can change it. A file that exists but
    // cannot be opened is not reported as missing.
    missing = file < 0 && errno == ENOENT;
    if (file < 0)
        return false;
    // fdatasync also writes out what other descriptors wrote to the same file, so one opened for
    // reading is enough.
    const bool flushed = ::fdatasync(file) == 0;
    ::close(file);
    return flushed;
}

} // namespace

bool OxFlushRepositoryLog(const QString& databaseFolder)
{
    const QByteArray database = QFile::encodeName(QDir(databaseFolder).filePath(OxRepositoryDatabaseFileName));
    bool missing = false;
    if (FlushFile(database + "-wal", missing) || !missing)
        return !missing;
    // In WAL mode commits stand in the log until a checkpoint, so the log is tried first. Without
    // one, the database file holds them itself and is flushed instead.
    return FlushFile(database, missing);
}
