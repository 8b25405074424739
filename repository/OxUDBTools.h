#pragma once

#include "OxObjectList.h"
#include "OxSqlite.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

class TOxDBAccessTool;
class TOxDBAccessToolFactory;

// The file of a repository's tables in its database folder.
extern const QString OxRepositoryDatabaseFileName;

// The lock of a repository's database folder, taken on the folder itself
// (so no file is added to it, and a database renamed into place cannot slip
// past it): shared while a program or a check has the repository open,
// exclusive while the database encryption tool replaces its database. Held
// until Unlock or destruction; a killed process lets go of it.
class TOxRepositoryFolderLock {
public:
    enum TKind { rlShared, rlExclusive };

    TOxRepositoryFolderLock() = default;
    ~TOxRepositoryFolderLock();
    TOxRepositoryFolderLock(const TOxRepositoryFolderLock&) = delete;
    TOxRepositoryFolderLock& operator=(const TOxRepositoryFolderLock&) = delete;

    // False, holding nothing, when another holds the lock in a way that
    // excludes this one (or the folder cannot be opened).
    bool TryLock(const QString& folder, TKind kind);
    void Unlock();
    bool Locked() const { return FHandle >= 0; }

private:
    int FHandle = -1;
};

// What a user is told when the encryption tool holds a repository.
QString OxRepositoryBeingReplacedText(const QString& folder);

// The database file is missing or empty while its write-ahead log is not:
// what the log holds belongs to a file that is gone, so nothing may start
// afresh there, nor may the log be written into a new file.
bool OxDatabaseMissingBesideLog(const QString& fileName);
QString OxDatabaseMissingBesideLogText(const QString& fileName);

// SQLite's quick check answers "ok"; an error the check raises (a page that
// cannot be read) counts as a failed check, a busy database raises.
bool OxDatabasePassesQuickCheck(TOxSqliteDatabase& connection);
// The database file alone, without its log, passes the quick check: checked
// on a copy in a temporary folder inside tempFolder, read with the key (an
// empty key for a plain file).
bool OxDatabaseWithoutLogPasses(const QString& fileName, const TOxSqliteKey& key, const QString& tempFolder);
// Renames the log of the file to "<file>-wal.foreign-<time>" and removes its
// shared-memory index; answers the new name (empty when the rename failed).
QString OxSetLogAside(const QString& fileName);

// Resets a statement when a row operation is done with it, however it ends:
// a statement left on a row holds its read snapshot open, so the session
// would miss other sessions' commits and could not write.
class TOxStatementReset {
public:
    explicit TOxStatementReset(TOxSqliteStatement& statement)
        : FStatement(statement)
    {
    }
    ~TOxStatementReset() { FStatement.Reset(); }
    TOxStatementReset(const TOxStatementReset&) = delete;
    TOxStatementReset& operator=(const TOxStatementReset&) = delete;

private:
    TOxSqliteStatement& FStatement;
};

// Column 0 of every row the statement answers with the text bound to its
// parameter 1, read whole before the caller acts on any of them; the
// statement is reset after.
QStringList OxSelectTexts(TOxSqliteStatement& statement, const QString& value);

// The text as a JSON string appended to json: a list of ids bound as one
// JSON array reaches the engine through json_each, whatever its length.
void OxAppendJsonText(QString& json, const QString& text);

// The texts as one JSON array, element by element through textOf.
template <typename Range, typename TextOf>
QString OxJsonTextArray(const Range& range, TextOf textOf)
{
    QString json;
    json.reserve(qsizetype(std::size(range)) * 41 + 2);
    json += QLatin1Char('[');
    for (const auto& element : range) {
        if (json.size() > 1)
            json += QLatin1Char(',');
        OxAppendJsonText(json, textOf(element));
    }
    json += QLatin1Char(']');
    return json;
}

inline QString OxJsonTextArray(const QStringList& texts)
{
    return OxJsonTextArray(texts, [](const QString& text) -> const QString& { return text; });
}

// The settings every session's connection runs with once the file is known
// to be a repository's: WAL, a commit on the disk when it returns, recursive
// triggers, a page cache of at least 16 MB. Benchmarks open their floors
// with it too, so both sides of a figure run alike.
void OxApplySessionSettings(TOxSqliteDatabase& connection);
// Those settings as the connection reports them, "name=value" each.
QString OxSessionSettingsText(TOxSqliteDatabase& connection);

enum TOxDBLockProtocol { lpPessimistic, lpOptimistic };

// What stands for the engine session of a tool: the settings its databases
// open with. SQLite keeps no state of its own here.
class TOxDBSession {
public:
    explicit TOxDBSession(const QString& sessionName);

    const QString& SessionName() const { return FSessionName; }

    // Folder for the session's temporary files.
    QString PrivateDir;
    // How long a statement waits for another connection's lock before it
    // fails; applied when a database of the session opens.
    int BusyTimeout = TOxSqliteDatabase::DefaultBusyTimeout;
    // Kept for the session control options; SQLite itself always detects
    // changes and locks per transaction.
    bool StrictChangeDetection = false;
    TOxDBLockProtocol LockProtocol = lpPessimistic;

    // Asked for a password when an encrypted database of the session opens
    // and none of the passwords given so far fits, with a flag that answers
    // whether to go on; the handler adds the password it got. Asked again
    // after a wrong password, until it answers not to go on.
    std::function<void(TOxDBSession& session, bool& continueOpen)> OnPassword;
    // Set by an OnPassword that had nobody to ask: the open then reports an
    // unreadable file for what it is instead of a refused password.
    bool NoPasswordSource = false;
    void AddPassword(const QString& password);
    void RemoveAllPasswords();
    const QStringList& Passwords() const { return FPasswords; }
    // The key the session's encrypted database opened with; tried before any
    // password, and dropped when it no longer fits. Once a password opened
    // the file its key is kept here and the passwords are forgotten.
    TOxSqliteKey Key;

private:
    QString FSessionName;
    QStringList FPasswords;
};

// One repository database of a session: one SQLite connection on the file
// OxRepositoryDatabaseFileName in the database folder.
class TOxDBDatabase {
public:
    TOxDBDatabase(TOxDBAccessTool& tool, const QString& databaseName);
    virtual ~TOxDBDatabase();

    TOxDBDatabase(const TOxDBDatabase&) = delete;
    TOxDBDatabase& operator=(const TOxDBDatabase&) = delete;

    TOxDBAccessTool& Tool() const { return FTool; }
    const QString& DatabaseName() const { return FDatabaseName; }
    QString SessionName() const;

    // The database folder; a change takes effect at the next Open.
    QString Directory;
    QString FileName() const;

    // Opens the connection (creating the file when missing): WAL journal,
    // the session's busy timeout, recursive triggers (so that a REPLACE keeps
    // the full-text indexes in step). Nothing happens when it is open.
    void Open();
    // Rolls back a transaction still running, then closes.
    virtual void Close();
    bool Connected() const { return FConnection != nullptr; }
    // Raises EOxSqliteError when the database is not open.
    TOxSqliteDatabase& Connection();

    bool InTransaction() const;
    // BEGIN IMMEDIATE: the write lock is taken at once, so a writer never
    // fails half-way on another writer's lock.
    void StartTransaction();
    void Commit();
    void Rollback();

private:
    std::unique_ptr<TOxSqliteDatabase> OpenConnection(TOxSqliteOpenFlags access);

    TOxDBAccessTool& FTool;
    QString FDatabaseName;
    std::unique_ptr<TOxSqliteDatabase> FConnection;
};

// A statement text made once, with a number of its own for the process: a
// data set finds the statement of a numbered text by the number, without
// hashing or comparing the text. A text made for one use has no number (0)
// and is found by its text.
class TOxStatementKey {
public:
    TOxStatementKey() = default;
    static TOxStatementKey Numbered(QString sql);
    static TOxStatementKey Unnumbered(QString sql);

    const QString& Sql() const { return FSql; }
    quint32 Number() const { return FNumber; }

private:
    QString FSql;
    quint32 FNumber = 0;
};

// Shared by queries and tables: prepared statements kept by their SQL text,
// on the connection of their database.
class TOxDBDataSet {
public:
    virtual ~TOxDBDataSet();

    TOxDBDataSet(const TOxDBDataSet&) = delete;
    TOxDBDataSet& operator=(const TOxDBDataSet&) = delete;

    TOxDBAccessTool* Tool() const { return FTool; }
    QString SessionName;
    QString DatabaseName;

    // The database named DatabaseName in the tool; raises EOxSqliteError
    // when there is none or it is not open.
    TOxDBDatabase& Database() const;
    TOxSqliteDatabase& Connection() const;

    // The statement of that SQL text, prepared once and kept until Close,
    // reset and with its bindings cleared. Asking again for the same text
    // while the caller still steps through its rows starts it over, so a
    // nested use of one text needs a data set of its own.
    TOxSqliteStatement& Statement(const QString& sql);
    // The same, reset but with the values of its last run still bound, for a
    // caller that binds every parameter: a value bound again as it was costs
    // nothing.
    TOxSqliteStatement& StatementToBindWhole(const QString& sql);
    // The same for a key's text; one statement serves the text and the key.
    TOxSqliteStatement& StatementToBindWhole(const TOxStatementKey& key);
    virtual bool Active() const { return FActive; }
    // Finalises the kept statements.
    virtual void Close();
    // Resets the kept statements, so the next read sees what other
    // connections committed since.
    void Refresh();

protected:
    explicit TOxDBDataSet(TOxDBAccessTool* tool);
    void Bind(TOxDBAccessTool* tool);

    bool FActive = false;

private:
    friend class TOxDBTableList;
    TOxDBAccessTool* FTool;
    QHash<QString, std::shared_ptr<TOxSqliteStatement>> FStatements;
    // The texts asked for last, each with its statement. Held, a text's
    // characters cannot be freed nor changed in place, so a text at the same
    // address is the same text: a row write finds its statement without
    // hashing the whole SQL text.
    struct TRecentStatement {
        QString Sql;
        TOxSqliteStatement* Statement = nullptr;
    };
    std::array<TRecentStatement, 8> FRecent;
    size_t FRecentNext = 0;
    // The statements of numbered keys, by number; null where none is kept.
    std::vector<TOxSqliteStatement*> FByNumber;
};

// A statement runner of the session.
class TOxDBQuery : public TOxDBDataSet {
public:
    explicit TOxDBQuery(TOxDBAccessTool* tool = nullptr);

    // Prepares a statement (kept like every other) and marks the query active.
    TOxSqliteStatement& Prepare(const QString& sql);
};

// A table of the session, by name. It opens only when the table exists.
class TOxDBTable : public TOxDBDataSet {
public:
    // Bound to the tool's session and first database when a tool is given.
    explicit TOxDBTable(TOxDBAccessTool* tool = nullptr);

    QString TableName;
    // The table's number in the repository schema; -1 when not one of them.
    int TableNumber = -1;

    bool Exists() const;
    // Raises EOxSqliteError when the table does not exist.
    void Open();
};

class TOxDBList : public TOxObjectList<TOxDBDatabase> {
public:
    explicit TOxDBList(TOxDBAccessTool& tool);
    ~TOxDBList() override;
    TOxDBAccessTool& Tool() const { return FTool; }

protected:
    void Notify(TOxDBDatabase* entry, TListNotification action) override;

private:
    TOxDBAccessTool& FTool;
};

class TOxDBQueryList : public TOxObjectList<TOxDBQuery> {
public:
    explicit TOxDBQueryList(TOxDBAccessTool& tool);
    ~TOxDBQueryList() override;
    TOxDBAccessTool& Tool() const { return FTool; }

protected:
    void Notify(TOxDBQuery* entry, TListNotification action) override;

private:
    TOxDBAccessTool& FTool;
};

// Indexed by table number. A table that is set is bound to the tool's
// session and, when the tool has a database, to the first database.
class TOxDBTableList : public TOxObjectList<TOxDBTable> {
public:
    explicit TOxDBTableList(TOxDBAccessTool& tool);
    ~TOxDBTableList() override;
    TOxDBAccessTool& Tool() const { return FTool; }

    void SetItem(int index, TOxDBTable* table) override;

protected:
    void Notify(TOxDBTable* entry, TListNotification action) override;

private:
    TOxDBAccessTool& FTool;
};

// The engine objects of one repository session. Used by one thread at a time.
class TOxDBAccessTool {
public:
    // Creates the session with the factory's next session name and one database.
    explicit TOxDBAccessTool(TOxDBAccessToolFactory& factory);
    ~TOxDBAccessTool();

    TOxDBAccessTool(const TOxDBAccessTool&) = delete;
    TOxDBAccessTool& operator=(const TOxDBAccessTool&) = delete;

    TOxDBAccessToolFactory& Factory() const { return FFactory; }
    TOxDBSession& Session() { return *FSession; }
    const QString& SessionName() const { return FSession->SessionName(); }

    TOxDBList& Databases() { return *FDatabases; }
    TOxDBQueryList& Queries() { return *FQueries; }
    TOxDBTableList& Tables() { return *FTables; }

    // Appends n databases named by the factory; answers the index of the first.
    int AddDatabases(int count);
    // Appends n queries on the first database; answers the index of the first.
    int AddQueries(int count);

    // Null when no database has that name.
    TOxDBDatabase* FindDatabase(const QString& databaseName) const;
    // The name of database 0, empty when there is none.
    QString FirstDatabaseName() const;

private:
    TOxDBAccessToolFactory& FFactory;
    std::unique_ptr<TOxDBSession> FSession;
    std::unique_ptr<TOxDBList> FDatabases;
    std::unique_ptr<TOxDBQueryList> FQueries;
    std::unique_ptr<TOxDBTableList> FTables;
};

// Hands out tools and the process-unique names of their sessions and
// databases ("DBATSession_1", "DBATDatabase_1", ...; never reused).
class TOxDBAccessToolFactory {
public:
    TOxDBAccessToolFactory() = default;
    TOxDBAccessToolFactory(const TOxDBAccessToolFactory&) = delete;
    TOxDBAccessToolFactory& operator=(const TOxDBAccessToolFactory&) = delete;

    std::unique_ptr<TOxDBAccessTool> CreateTool();
    QString NextSessionName();
    QString NextDatabaseName();

private:
    std::mutex FLock;
    quint32 FSessionCounter = 0;
    quint32 FDatabaseCounter = 0;
};

// The one factory of the process.
TOxDBAccessToolFactory& DBAccessToolFactory();

// Puts the write-ahead log of the repository database in the folder on the
// disk, for commits made with `synchronous = NORMAL`; with no log (the last
// connection put it into the database file, flushed, and removed it) the
// database file. False when it could not be flushed.
bool OxFlushRepositoryLog(const QString& databaseFolder);
