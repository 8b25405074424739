#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

// The one way the program talks to SQLite. Values reach SQL only as bound
// parameters; a statement text holds exactly one statement.

// Every SQLite failure, and every misuse of these classes, raises this one
// error. It stays apart from the foundation's exceptions because the platform
// layer depends on nothing above it; the repository engine turns it into its
// own errors at its boundary.
class EOxSqliteError : public std::exception {
public:
    // The message says everything, the SQL included, for the debug log; the
    // file and the engine's reason are what a user can be shown.
    EOxSqliteError(int extendedErrorCode, const QString& message, const QString& fileName = QString(),
        const QString& reason = QString());

    // SQLITE_BUSY, SQLITE_CONSTRAINT, ... (the low byte of the extended code).
    int ErrorCode() const noexcept { return FExtendedErrorCode & 0xff; }
    // SQLITE_CONSTRAINT_UNIQUE, SQLITE_IOERR_READ, ...
    int ExtendedErrorCode() const noexcept { return FExtendedErrorCode; }
    const QString& Message() const noexcept { return FMessage; }
    // The database file, empty when the failure belongs to no file.
    const QString& FileName() const noexcept { return FFileName; }
    // SQLite's text for the failure ("database or disk is full"); the whole
    // message when there is none.
    const QString& Reason() const noexcept { return FReason.isEmpty() ? FMessage : FReason; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    int FExtendedErrorCode;
    QString FMessage;
    QString FFileName;
    QString FReason;
    QByteArray FUtf8;
};

enum TOxSqliteOpenFlag {
    sofReadOnly = 0x01,
    sofReadWrite = 0x02,
    // Create the file when it is missing (with sofReadWrite).
    sofCreate = 0x04,
    // Switch the database to the WAL journal and refuse to go on when SQLite
    // answers any other mode.
    sofWal = 0x08,
    // The owner never lets two threads use the connection at once: SQLite
    // then takes no lock of its own on every call (a row's column reads took
    // one each).
    sofOneThreadAtATime = 0x10,
};
Q_DECLARE_FLAGS(TOxSqliteOpenFlags, TOxSqliteOpenFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOxSqliteOpenFlags)

// The storage classes of a column value, with SQLite's numbers.
enum TOxSqliteType {
    sqtInteger = 1,
    sqtFloat = 2,
    sqtText = 3,
    sqtBlob = 4,
    sqtNull = 5,
};

// The key a connection derived from an encrypted file's password (with the
// file's salt): further connections to the file open with it at once, without
// the password. Held in memory only and wiped when its last copy goes; an
// empty key belongs to no file.
class TOxSqliteKey {
public:
    bool IsEmpty() const { return !FSpec; }
    // The secret TOxSqliteDatabase::KeyedSecret answers for a connection
    // with this key; empty for an empty key.
    QByteArray KeyedSecret(const QByteArray& label) const;

private:
    friend class TOxSqliteDatabase;
    struct TSpec;
    std::shared_ptr<const TSpec> FSpec;
};

// One connection. A connection belongs to the thread that uses it; threads
// that share a database file open connections of their own.
class TOxSqliteDatabase {
public:
    static constexpr int DefaultBusyTimeout = 5000;

    // ":memory:" opens a private in-memory database. A file name is a plain
    // path: URI names are not interpreted.
    explicit TOxSqliteDatabase(const QString& fileName, TOxSqliteOpenFlags flags = sofReadWrite | sofCreate);
    // Opens a database encrypted with the password; an empty password opens
    // a plain one. The key is applied before the first read, and the schema
    // is read at once, so a wrong password (or a file that is no database)
    // raises SQLITE_NOTADB here and the file stays as it was. A new file
    // opened with a password is created encrypted. The first connection of
    // the process to a file checks its write-ahead log before it opens (see
    // OxSqliteSetDamagedLogHandler).
    TOxSqliteDatabase(const QString& fileName, TOxSqliteOpenFlags flags, const QString& password);
    // Opens an encrypted database with the key of an earlier connection to
    // it; a key that does not fit (another file, or the file put in place
    // anew) raises SQLITE_NOTADB like a wrong password.
    TOxSqliteDatabase(const QString& fileName, TOxSqliteOpenFlags flags, const TOxSqliteKey& key);
    ~TOxSqliteDatabase();

    TOxSqliteDatabase(const TOxSqliteDatabase&) = delete;
    TOxSqliteDatabase& operator=(const TOxSqliteDatabase&) = delete;

    const QString& FileName() const { return FFileName; }
    bool IsReadOnly() const;
    // The key this connection reads the file with; empty for a plain file.
    TOxSqliteKey DerivedKey() const;
    // A secret of the file's key for another use (HMAC-SHA-256 of the label
    // under the key), so that what is kept beside an encrypted file can be
    // encrypted as well; empty for a plain file. A new password gives other
    // secrets.
    QByteArray KeyedSecret(const QByteArray& label) const;

    // Milliseconds a statement waits for another connection's lock before it
    // fails with SQLITE_BUSY; 0 fails at once. The wait ends as soon as a
    // connection of this process commits (else it looks again every few
    // milliseconds), never in SQLite's growing sleeps.
    void SetBusyTimeout(int msecs);
    int BusyTimeout() const { return FBusyTimeout; }

    // "wal", "delete", "memory", ... as SQLite reports it, in lower case.
    QString JournalMode();
    // Raises unless SQLite answers "wal". Switching needs the database to
    // itself, and SQLite does not wait for that: a busy database is tried
    // again until the busy timeout has passed.
    void EnableWal();

    // Runs work again while it fails with SQLITE_BUSY, until the busy timeout
    // has passed; for the steps SQLite does not wait on by itself.
    template <class F> void RetryWhileBusy(F&& work);

    // The largest string or blob value the engine takes, in bytes. It can
    // only be lowered below the limit SQLite was built with.
    qint64 MaxValueLength() const;
    void SetMaxValueLength(qint64 bytes);

    // Runs SQL text that takes no values, such as a schema; it may hold
    // several statements. Never build this text from outside input.
    void Exec(const QString& sql);

    qint64 LastInsertRowId() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    qint64 Changes() const;
    // Rows changed by this connection since it opened (its own writes only).
    qint64 TotalChanges() const;
    // The main file's data version as of this connection's last transaction:
    // it moves with every commit, this connection's or another's, but
    // another's only once a transaction of this connection began after it.
    // Read without a transaction of its own.
    quint32 DataVersion() const;
    // A transaction of the caller's: a held read (below) is none.
    bool InTransaction() const;

    // Consecutive queries outside a transaction share one read snapshot
    // instead of each taking and dropping the log's read lock (a kernel
    // call on the shared-memory file each way, and the page cache checked
    // again). Before each query the snapshot is compared with the log's
    // index header in shared memory, which every commit of any connection
    // or process rewrites, so a query never reads what another has since
    // changed. The snapshot is let go before any other statement, Exec,
    // blob or transaction of this connection; at the thread's next
    // event-loop turn; once it is HeldReadLimitMsecs old; and is not taken
    // while the log holds the automatic checkpoint's thousand pages or more, so that checkpoints
    // complete and the log starts over. Only the application's thread and
    // threads running an event loop hold one: nothing else would let it go
    // once the thread turns to other work. A connection that holds one stays
    // on its thread until that thread's next turn. Needs the WAL journal
    // (EnableWal).
    void SetHoldsReads(bool holds);
    // Whether a held snapshot is open now.
    bool HoldsRead() const { return FHeldRead; }
    // Lets a held snapshot go now.
    void ReleaseHeldRead();
    static constexpr int HeldReadLimitMsecs = 100;

    // Raises the connection's current error, prefixed with what was being done.
    [[noreturn]] void RaiseError(int resultCode, const QString& doing) const;

    // Called about every `steps` virtual-machine steps of a running
    // statement; answering true interrupts it (SQLITE_INTERRUPT). An empty
    // handler removes it.
    void SetProgressHandler(int steps, const std::function<bool()>& handler);

private:
    friend class TOxSqliteStatement;
    friend class TOxSqliteBlob;
    TOxSqliteDatabase(
        const QString& fileName, TOxSqliteOpenFlags flags, const QString& password, const TOxSqliteKey* key);
    bool WaitAfterBusy(qint64 startedMsecs) const;
    // Called before a statement first steps: keeps, renews or lets go the
    // held snapshot.
    void BeforeStatement(bool query)
    {
        if (FHeldRead || (query && FHoldsReads)) [[unlikely]]
            ManageHeldRead(query);
    }
    void ManageHeldRead(bool query);
    bool HeldReadCurrent() const;
    void HoldRead();
    void PostHeldReadRelease();
    static qint64 MonotonicMsecs();
    static int BusyCallback(void* context, int count);

    // Marks the file as opened by this process while the connection lives.
    std::shared_ptr<void> FProcessMark;
    sqlite3* FHandle = nullptr;
    QString FFileName;
    int FBusyTimeout = DefaultBusyTimeout;
    qint64 FBusySinceMsecs = 0;
    std::function<bool()> FProgressHandler;
    bool FWal = false;
    bool FHoldsReads = false;
    bool FHeldRead = false;
    bool FReleasePosted = false;
    qint64 FHeldSinceMsecs = 0;
    // The log index header in shared memory, and its bytes when the held
    // snapshot was taken.
    const volatile unsigned char* FLogIndex = nullptr;
    unsigned char FHeldHeader[48] = {};
    // Lets a posted release find out that the connection is gone.
    std::shared_ptr<TOxSqliteDatabase*> FAlive;
};

template <class F> void TOxSqliteDatabase::RetryWhileBusy(F&& work)
{
    const qint64 started = MonotonicMsecs();
    for (;;) {
        try {
            work();
            return;
        } catch (const EOxSqliteError& error) {
            if (error.ErrorCode() != 5 /* SQLITE_BUSY */ || !WaitAfterBusy(started))
                throw;
        }
    }
}

// Whether the file looks like an encrypted database: it is not empty and
// nothing in its first page has the shape of a plain SQLite database (a
// plain file whose first bytes were damaged is still plain). A file that is
// no database at all looks the same; only opening it with its password
// tells the two apart. The bytes are read through SQLite's own file layer,
// so asking while this process holds connections to the file keeps their
// locks.
bool OxSqliteFileIsEncrypted(const QString& fileName);

// What a check of a database's write-ahead log ("<file>-wal") found.
// SQLite's recovery keeps the frames up to the first one that fails its
// salts or checksum; every commit written after that point is dropped. Torn
// frames after the last commit (a crash while writing) drop nothing that
// was ever committed.
struct TOxSqliteLogCheck {
    QString LogFileName;
    // False when the log was not read (see OxSqliteCheckLog); the rest then
    // means nothing.
    bool Checked = false;
    // Whole frames in the log.
    int Frames = 0;
    // Commits that recovery keeps.
    int KeptCommits = 0;
    // Commits written after the first failing frame, which recovery drops.
    int LostCommits = 0;
    // The first failing frame, from 1; 0 for the log's header, -1 for none.
    int FirstBadFrame = -1;

    bool Damaged() const { return LostCommits > 0; }
    // "the write-ahead log is damaged at frame 12: recovery would drop 3
    // committed transactions written after it (and keep 9)", for reports.
    QString Text() const;
};

// Reads the log of the database file and checks every frame. Answers
// unchecked, reading nothing, while this process holds a connection to the
// file: closing a file SQLite has open drops every lock the process holds
// on it.
TOxSqliteLogCheck OxSqliteCheckLog(const QString& databaseFileName);

// Whether the next connection to the file recovers its log: the log is not
// empty and no connection of this process or another has the file open. A
// log left so (by a crash, or put there from elsewhere) is what a check of
// the pair must look at before a connection that can write opens.
bool OxSqliteLogAwaitsRecovery(const QString& databaseFileName);

// A damaged log found when the first connection of the process to a
// database opened, before SQLite's recovery ran; the log was copied first.
struct TOxSqliteDamagedLog {
    QString DatabaseFileName;
    QString CopyFileName;
    TOxSqliteLogCheck Check;
    // The notice for the user.
    QString Text() const;
};

// Called on the thread that opens the connection, before it opens; the
// default writes the notice to standard error. An empty handler restores it.
void OxSqliteSetDamagedLogHandler(const std::function<void(const TOxSqliteDamagedLog&)>& handler);

// One prepared statement. It refuses SQL text that holds more than one
// statement, so that a value never turns into a second statement.
class TOxSqliteStatement {
public:
    TOxSqliteStatement(TOxSqliteDatabase& database, const QString& sql);
    ~TOxSqliteStatement();

    TOxSqliteStatement(TOxSqliteStatement&& other) noexcept;
    TOxSqliteStatement& operator=(TOxSqliteStatement&& other) noexcept;
    TOxSqliteStatement(const TOxSqliteStatement&) = delete;
    TOxSqliteStatement& operator=(const TOxSqliteStatement&) = delete;

    const QString& Sql() const { return FSql; }
    int ParameterCount() const;
    // The 1-based index of a parameter written as ":name", "@name", "$name"
    // or "?NNN" (give the name with its prefix); raises when there is none.
    int ParameterIndex(const QString& name) const;

    // Parameters are 1-based, as in SQL. A null QString binds empty text,
    // an empty QByteArray a zero-length blob: NULL is only ever BindNull.
    void BindInt64(int index, qint64 value);
    void BindDouble(int index, double value);
    void BindText(int index, const QString& value);
    void BindBlob(int index, const QByteArray& value);
    void BindNull(int index);
    // A blob of size zero bytes, to be filled through TOxSqliteBlob.
    void BindZeroBlob(int index, qint64 size);
    void BindInt64(const QString& name, qint64 value) { BindInt64(ParameterIndex(name), value); }
    void BindDouble(const QString& name, double value) { BindDouble(ParameterIndex(name), value); }
    void BindText(const QString& name, const QString& value) { BindText(ParameterIndex(name), value); }
    void BindBlob(const QString& name, const QByteArray& value) { BindBlob(ParameterIndex(name), value); }
    void BindNull(const QString& name) { BindNull(ParameterIndex(name)); }
    void ClearBindings();

    // True with a row to read, false when the statement has run to its end.
    bool Step();
    // Makes the statement ready to run again; the bindings stay.
    void Reset();

    // Columns are 0-based and readable only while Step has a row.
    int ColumnCount() const;
    QString ColumnName(int column) const;
    TOxSqliteType ColumnType(int column) const;
    bool IsNull(int column) const { return ColumnType(column) == sqtNull; }
    qint64 ColumnInt64(int column) const;
    // Raises when the value does not fit into an int.
    int ColumnInt(int column) const;
    double ColumnDouble(int column) const;
    QString ColumnText(int column) const;
    // As ColumnText, but answers a copy of known, sharing its text, when the
    // column holds that same ASCII text: a value repeated on every row is
    // then read without an allocation.
    QString ColumnText(int column, const QString& known) const;
    // As ColumnText, into a text the caller overwrites: decoded into the
    // text's own block (see OxUtf8IntoText), or sharing known when the
    // column holds that same ASCII text.
    void ColumnTextInto(int column, QString& into, const QString* known = nullptr) const;
    QByteArray ColumnBlob(int column) const;

private:
    void CheckBind(int resultCode, int index) const;
    // Every column read passes here: one compare against the count taken
    // when the row came, the engine asked only when the read is refused.
    void CheckColumn(int column) const
    {
        if (unsigned(column) >= unsigned(FRowColumns)) [[unlikely]]
            RaiseColumnUnreadable(column);
    }
    [[noreturn]] void RaiseColumnUnreadable(int column) const;
    void Finalize() noexcept;

    TOxSqliteDatabase* FDatabase = nullptr;
    // A SELECT (or WITH, VALUES) that writes nothing: it may read in the
    // connection's held snapshot.
    bool FQuery = false;
    sqlite3_stmt* FHandle = nullptr;
    QString FSql;
    bool FHasRow = false;
    // The row's columns while Step has a row, otherwise 0.
    int FRowColumns = 0;
    // Stepped since the last reset: a bind then fails, and the bound buffers
    // must keep what the engine may still read.
    bool FStepped = false;
    // What a parameter holds since its last bind. The engine keeps a binding
    // across Reset, so a row that binds the value the last row bound (a
    // constant column, an empty text) leaves it as it is.
    enum TOxBoundKind : quint8 { bkUnknown, bkInt64, bkBufferText };
    struct TOxBound {
        // Kept between rows so that binding a short text or blob allocates
        // nothing.
        QByteArray Buffer;
        qint64 Int64 = 0;
        TOxBoundKind Kind = bkUnknown;
    };
    TOxBound* Bound(int index)
    {
        return index >= 1 && std::size_t(index) <= FBound.size() ? &FBound[std::size_t(index) - 1] : nullptr;
    }
    void Forget(int index);
    std::vector<TOxBound> FBound;
};

// Reads and writes one blob value of a row in pieces, so that a value of any
// size passes through a buffer of the caller's size. The value keeps its
// size: a write cannot make it longer. While the handle is open it holds the
// connection's read snapshot, so it is kept only as long as a piece takes.
class TOxSqliteBlob {
public:
    TOxSqliteBlob(
        TOxSqliteDatabase& database, const QString& table, const QString& column, qint64 rowId, bool writable);
    ~TOxSqliteBlob();

    TOxSqliteBlob(const TOxSqliteBlob&) = delete;
    TOxSqliteBlob& operator=(const TOxSqliteBlob&) = delete;

    qint64 Size() const;
    // count bytes at offset; offset + count must lie within the value.
    void Read(void* buffer, qint64 count, qint64 offset);
    void Write(const void* buffer, qint64 count, qint64 offset);

private:
    void Check(int resultCode, const char* doing) const;

    TOxSqliteDatabase& FDatabase;
    QString FName;
    sqlite3_blob* FHandle = nullptr;
};

enum TOxSqliteTransactionKind {
    stkDeferred,
    // Takes the write lock at once, so a writer never fails half-way on
    // another writer's lock.
    stkImmediate,
    stkExclusive,
};

// A transaction that is rolled back unless Commit was called, whatever ends
// the scope. Transactions do not nest: beginning one inside another raises.
class TOxSqliteTransaction {
public:
    explicit TOxSqliteTransaction(TOxSqliteDatabase& database, TOxSqliteTransactionKind kind = stkDeferred);
    ~TOxSqliteTransaction();

    TOxSqliteTransaction(const TOxSqliteTransaction&) = delete;
    TOxSqliteTransaction& operator=(const TOxSqliteTransaction&) = delete;

    // When the commit fails the transaction stays open and is rolled back
    // with the guard.
    void Commit();
    void Rollback();
    bool IsActive() const { return FActive; }

private:
    TOxSqliteDatabase& FDatabase;
    bool FActive = false;
};

// The text for "LIKE ? ESCAPE '\'" that matches the given text literally:
// "%", "_" and the escape character itself are escaped.
QString OxSqliteEscapeLike(const QString& text, QChar escape = QLatin1Char('\\'));
