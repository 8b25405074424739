#include "OxSqlite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <limits>
#include <sqlite3.h>
#include <utility>

EOxSqliteError::EOxSqliteError(
    int extendedErrorCode, const QString& message, const QString& fileName, const QString& reason)
    : FExtendedErrorCode(extendedErrorCode)
    , FMessage(message)
    , FFileName(fileName)
    , FReason(reason)
    , FUtf8(message.toUtf8())
{
}

namespace {

int OpenFlagsFor(TOxSqliteOpenFlags flags, const QString& fileName)
{
    if (flags.testFlag(sofReadOnly) && (flags.testFlag(sofReadWrite) || flags.testFlag(sofCreate)))
        throw EOxSqliteError(SQLITE_MISUSE,
            QStringLiteral("Cannot open database \"%1\": read-only together with read-write or create").arg(fileName));
    // Extended codes tell a caller SQLITE_CONSTRAINT_UNIQUE from other constraint failures.
    int result = SQLITE_OPEN_EXRESCODE;
    if (flags.testFlag(sofReadOnly))
        result |= SQLITE_OPEN_READONLY;
    else
        result |= SQLITE_OPEN_READWRITE;
    if (flags.testFlag(sofCreate))
        result |= SQLITE_OPEN_CREATE;
    return result;
}

// Debian's SQLite reads names that begin with "file:" as URIs, whose query
// can change how the database opens; a plain path never means that.
QByteArray PlainPathName(const QString& fileName)
{
    if (fileName.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QFile::encodeName(QStringLiteral("./") + fileName);
    return QFile::encodeName(fileName);
}

// The extended code of the connection's last failure when it belongs to rc.
int ErrorCodeOf(sqlite3* handle, int resultCode)
{
    const int extended = handle != nullptr ? sqlite3_extended_errcode(handle) : resultCode;
    return (extended & 0xff) == (resultCode & 0xff) ? extended : resultCode;
}

QString ErrorText(sqlite3* handle, int resultCode)
{
    // The connection's message belongs to its last failure; for a code that
    // did not come from there (a bind or a misuse) the generic text is right.
    if (handle != nullptr && sqlite3_extended_errcode(handle) == resultCode)
        return QString::fromUtf8(sqlite3_errmsg(handle));
    return QString::fromUtf8(sqlite3_errstr(resultCode));
}

} // namespace

TOxSqliteDatabase::TOxSqliteDatabase(const QString& fileName, TOxSqliteOpenFlags flags)
    : FFileName(fileName)
{
    const int openFlags = OpenFlagsFor(flags, fileName);
    const int rc = sqlite3_open_v2(PlainPathName(fileName).constData(), &FHandle, openFlags, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = ErrorText(FHandle, rc);
        const EOxSqliteError error(
            rc, QStringLiteral("Cannot open database \"%1\": %2").arg(fileName, reason), fileName, reason);
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
        throw error;
    }
    try {
        SetBusyTimeout(DefaultBusyTimeout);
        if (flags.testFlag(sofWal))
            EnableWal();
    } catch (...) {
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
        throw;
    }
}

TOxSqliteDatabase::~TOxSqliteDatabase()
{
    // close_v2 waits for statements still alive instead of failing, so the
    // order in which owners go away cannot leak the connection.
    sqlite3_close_v2(FHandle);
}

bool TOxSqliteDatabase::IsReadOnly() const
{
    return sqlite3_db_readonly(FHandle, "main") == 1;
}

void TOxSqliteDatabase::SetBusyTimeout(int msecs)
{
    const int rc = sqlite3_busy_timeout(FHandle, msecs);
    if (rc != SQLITE_OK)
        RaiseError(rc, QStringLiteral("Cannot set the busy timeout"));
    FBusyTimeout = msecs;
}

qint64 TOxSqliteDatabase::MonotonicMsecs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

bool TOxSqliteDatabase::WaitAfterBusy(qint64 startedMsecs) const
{
    if (MonotonicMsecs() - startedMsecs >= FBusyTimeout)
        return false;
    QThread::msleep(5);
    return true;
}

qint64 TOxSqliteDatabase::MaxValueLength() const
{
    return sqlite3_limit(FHandle, SQLITE_LIMIT_LENGTH, -1);
}

void TOxSqliteDatabase::SetMaxValueLength(qint64 bytes)
{
    sqlite3_limit(FHandle, SQLITE_LIMIT_LENGTH, int(std::clamp<qint64>(bytes, 0, std::numeric_limits<int>::max())));
}

QString TOxSqliteDatabase::JournalMode()
{
    TOxSqliteStatement statement(*this, QStringLiteral("PRAGMA journal_mode"));
    return statement.Step() ? statement.ColumnText(0).toLower() : QString();
}

void TOxSqliteDatabase::EnableWal()
{
    // SQLite answers the mode it is in rather than failing: an in-memory or
    // read-only database stays in its old mode, which must not pass silently.
    QString answer;
    RetryWhileBusy([&] {
        TOxSqliteStatement statement(*this, QStringLiteral("PRAGMA journal_mode=WAL"));
        answer = statement.Step() ? statement.ColumnText(0).toLower() : QString();
    });
    if (answer != QLatin1String("wal"))
        throw EOxSqliteError(SQLITE_ERROR,
            QStringLiteral("Database \"%1\" refused the WAL journal: it answered \"%2\"").arg(FFileName, answer),
            FFileName, QStringLiteral("the database refused the WAL journal"));
}

void TOxSqliteDatabase::Exec(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(FHandle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message != nullptr ? QString::fromUtf8(message) : ErrorText(FHandle, rc);
        sqlite3_free(message);
        throw EOxSqliteError(
            ErrorCodeOf(FHandle, rc), QStringLiteral("Cannot run SQL on \"%1\": %2").arg(FFileName, text), FFileName, text);
    }
}

qint64 TOxSqliteDatabase::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(FHandle);
}

qint64 TOxSqliteDatabase::Changes() const
{
    return sqlite3_changes64(FHandle);
}

bool TOxSqliteDatabase::InTransaction() const
{
    return sqlite3_get_autocommit(FHandle) == 0;
}

void TOxSqliteDatabase::RaiseError(int resultCode, const QString& doing) const
{
    const QString reason = ErrorText(FHandle, resultCode);
    throw EOxSqliteError(resultCode, doing + QStringLiteral(": ") + reason, FFileName, reason);
}

TOxSqliteStatement::TOxSqliteStatement(TOxSqliteDatabase& database, const QString& sql)
    : FDatabase(&database)
    , FSql(sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(database.FHandle, utf8.constData(), int(utf8.size()), &FHandle, &tail);
    if (rc != SQLITE_OK)
        database.RaiseError(rc, QStringLiteral("Cannot prepare \"%1\"").arg(sql));
    if (FHandle == nullptr)
        throw EOxSqliteError(SQLITE_MISUSE, QStringLiteral("Cannot prepare \"%1\": it holds no statement").arg(sql));

    // Whatever follows the first statement must compile to nothing: only
    // blanks, comments and semicolons may stand there.
    const char* end = utf8.constData() + utf8.size();
    if (tail != nullptr && tail < end) {
        sqlite3_stmt* second = nullptr;
        rc = sqlite3_prepare_v2(database.FHandle, tail, int(end - tail), &second, nullptr);
        sqlite3_finalize(second);
        if (rc != SQLITE_OK || second != nullptr) {
            Finalize();
            throw EOxSqliteError(
                SQLITE_MISUSE, QStringLiteral("Cannot prepare \"%1\": it holds more than one statement").arg(sql));
        }
    }
}

TOxSqliteStatement::~TOxSqliteStatement()
{
    Finalize();
}

TOxSqliteStatement::TOxSqliteStatement(TOxSqliteStatement&& other) noexcept
    : FDatabase(other.FDatabase)
    , FHandle(std::exchange(other.FHandle, nullptr))
    , FSql(std::move(other.FSql))
    , FHasRow(std::exchange(other.FHasRow, false))
{
}

TOxSqliteStatement& TOxSqliteStatement::operator=(TOxSqliteStatement&& other) noexcept
{
    if (this != &other) {
        Finalize();
        FDatabase = other.FDatabase;
        FHandle = std::exchange(other.FHandle, nullptr);
        FSql = std::move(other.FSql);
        FHasRow = std::exchange(other.FHasRow, false);
    }
    return *this;
}

void TOxSqliteStatement::Finalize() noexcept
{
    sqlite3_finalize(FHandle);
    FHandle = nullptr;
    FHasRow = false;
}

int TOxSqliteStatement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(FHandle);
}

int TOxSqliteStatement::ParameterIndex(const QString& name) const
{
    const int index = sqlite3_bind_parameter_index(FHandle, name.toUtf8().constData());
    if (index == 0)
        throw EOxSqliteError(SQLITE_RANGE, QStringLiteral("\"%1\" has no parameter named \"%2\"").arg(FSql, name));
    return index;
}

void TOxSqliteStatement::CheckBind(int resultCode, int index) const
{
    if (resultCode == SQLITE_OK)
        return;
    if (resultCode == SQLITE_MISUSE)
        throw EOxSqliteError(resultCode,
            QStringLiteral("Cannot bind parameter %1 of \"%2\": the statement has run; Reset it first")
                .arg(index)
                .arg(FSql));
    FDatabase->RaiseError(resultCode, QStringLiteral("Cannot bind parameter %1 of \"%2\"").arg(index).arg(FSql));
}

void TOxSqliteStatement::BindInt64(int index, qint64 value)
{
    CheckBind(sqlite3_bind_int64(FHandle, index, value), index);
}

void TOxSqliteStatement::BindDouble(int index, double value)
{
    CheckBind(sqlite3_bind_double(FHandle, index, value), index);
}

void TOxSqliteStatement::BindText(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // constData() is never null, so an empty text binds '' and not NULL.
    CheckBind(sqlite3_bind_text64(
                  FHandle, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8),
        index);
}

void TOxSqliteStatement::BindBlob(int index, const QByteArray& value)
{
    if (value.isEmpty())
        CheckBind(sqlite3_bind_zeroblob(FHandle, index, 0), index);
    else
        CheckBind(
            sqlite3_bind_blob64(FHandle, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT),
            index);
}

void TOxSqliteStatement::BindNull(int index)
{
    CheckBind(sqlite3_bind_null(FHandle, index), index);
}

void TOxSqliteStatement::BindZeroBlob(int index, qint64 size)
{
    CheckBind(sqlite3_bind_zeroblob64(FHandle, index, sqlite3_uint64(size)), index);
}

void TOxSqliteStatement::ClearBindings()
{
    sqlite3_clear_bindings(FHandle);
}

bool TOxSqliteStatement::Step()
{
    const int rc = sqlite3_step(FHandle);
    if (rc == SQLITE_ROW) {
        FHasRow = true;
        return true;
    }
    FHasRow = false;
    if (rc == SQLITE_DONE)
        return false;
    const QString reason = ErrorText(FDatabase->FHandle, rc);
    const EOxSqliteError error(
        rc, QStringLiteral("Cannot run \"%1\": %2").arg(FSql, reason), FDatabase->FFileName, reason);
    // A failed statement is reset so that it can run again after the caller
    // dealt with the failure (a busy database, a constraint).
    sqlite3_reset(FHandle);
    throw error;
}

void TOxSqliteStatement::Reset()
{
    FHasRow = false;
    // Reset repeats the error of the last Step, which was raised already.
    sqlite3_reset(FHandle);
}

int TOxSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(FHandle);
}

void TOxSqliteStatement::CheckColumn(int column) const
{
    if (!FHasRow)
        throw EOxSqliteError(SQLITE_MISUSE,
            QStringLiteral("Cannot read column %1 of \"%2\": there is no current row").arg(column).arg(FSql));
    if (column < 0 || column >= ColumnCount())
        throw EOxSqliteError(SQLITE_RANGE,
            QStringLiteral("Cannot read column %1 of \"%2\": it has %3 columns")
                .arg(column)
                .arg(FSql)
                .arg(ColumnCount()));
}

QString TOxSqliteStatement::ColumnName(int column) const
{
    if (column < 0 || column >= ColumnCount())
        throw EOxSqliteError(SQLITE_RANGE, QStringLiteral("\"%1\" has no column %2").arg(FSql).arg(column));
    return QString::fromUtf8(sqlite3_column_name(FHandle, column));
}

TOxSqliteType TOxSqliteStatement::ColumnType(int column) const
{
    CheckColumn(column);
    return TOxSqliteType(sqlite3_column_type(FHandle, column));
}

qint64 TOxSqliteStatement::ColumnInt64(int column) const
{
    CheckColumn(column);
    return sqlite3_column_int64(FHandle, column);
}

int TOxSqliteStatement::ColumnInt(int column) const
{
    const qint64 value = ColumnInt64(column);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw EOxSqliteError(SQLITE_RANGE,
            QStringLiteral("Column %1 of \"%2\" holds %3, which is not a 32-bit integer")
                .arg(column)
                .arg(FSql)
                .arg(value));
    return int(value);
}

double TOxSqliteStatement::ColumnDouble(int column) const
{
    CheckColumn(column);
    return sqlite3_column_double(FHandle, column);
}

QString TOxSqliteStatement::ColumnText(int column) const
{
    CheckColumn(column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FHandle, column));
    if (text == nullptr) {
        if (sqlite3_column_type(FHandle, column) != SQLITE_NULL)
            FDatabase->RaiseError(
                SQLITE_NOMEM, QStringLiteral("Cannot read column %1 of \"%2\"").arg(column).arg(FSql));
        return QString();
    }
    return QString::fromUtf8(text, sqlite3_column_bytes(FHandle, column));
}

QByteArray TOxSqliteStatement::ColumnBlob(int column) const
{
    CheckColumn(column);
    const auto* data = static_cast<const char*>(sqlite3_column_blob(FHandle, column));
    const int size = sqlite3_column_bytes(FHandle, column);
    if (data == nullptr) {
        // SQLite gives no pointer for a zero-length value; only NULL reads back as a null array.
        if (sqlite3_column_type(FHandle, column) == SQLITE_NULL)
            return QByteArray();
        if (size == 0)
            return QByteArray("", 0);
        FDatabase->RaiseError(SQLITE_NOMEM, QStringLiteral("Cannot read column %1 of \"%2\"").arg(column).arg(FSql));
    }
    return QByteArray(data, size);
}

TOxSqliteBlob::TOxSqliteBlob(
    TOxSqliteDatabase& database, const QString& table, const QString& column, qint64 rowId, bool writable)
    : FDatabase(database)
    , FName(QStringLiteral("%1.%2 of row %3").arg(table, column).arg(rowId))
{
    const int rc = sqlite3_blob_open(database.FHandle, "main", table.toUtf8().constData(),
        column.toUtf8().constData(), rowId, writable ? 1 : 0, &FHandle);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(FHandle);
        FHandle = nullptr;
        database.RaiseError(rc, QStringLiteral("Cannot open the value %1").arg(FName));
    }
}

TOxSqliteBlob::~TOxSqliteBlob()
{
    sqlite3_blob_close(FHandle);
}

qint64 TOxSqliteBlob::Size() const
{
    return sqlite3_blob_bytes(FHandle);
}

void TOxSqliteBlob::Check(int resultCode, const char* doing) const
{
    if (resultCode != SQLITE_OK)
        FDatabase.RaiseError(resultCode, QStringLiteral("Cannot %1 the value %2").arg(QLatin1String(doing), FName));
}

void TOxSqliteBlob::Read(void* buffer, qint64 count, qint64 offset)
{
    if (count < 0 || offset < 0 || offset + count > Size())
        throw EOxSqliteError(SQLITE_RANGE,
            QStringLiteral("Cannot read %1 bytes at %2 of the value %3: it holds %4").arg(count).arg(offset).arg(FName).arg(Size()));
    Check(sqlite3_blob_read(FHandle, buffer, int(count), int(offset)), "read");
}

void TOxSqliteBlob::Write(const void* buffer, qint64 count, qint64 offset)
{
    if (count < 0 || offset < 0 || offset + count > Size())
        throw EOxSqliteError(SQLITE_RANGE,
            QStringLiteral("Cannot write %1 bytes at %2 of the value %3: it holds %4").arg(count).arg(offset).arg(FName).arg(Size()));
    Check(sqlite3_blob_write(FHandle, buffer, int(count), int(offset)), "write");
}

TOxSqliteTransaction::TOxSqliteTransaction(TOxSqliteDatabase& database, TOxSqliteTransactionKind kind)
    : FDatabase(database)
{
    switch (kind) {
    case stkDeferred:
        FDatabase.Exec(QStringLiteral("BEGIN DEFERRED"));
        break;
    case stkImmediate:
        FDatabase.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        break;
    case stkExclusive:
        FDatabase.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
        break;
    }
    FActive = true;
}

TOxSqliteTransaction::~TOxSqliteTransaction()
{
    if (FActive && FDatabase.InTransaction()) {
        try {
            FDatabase.Exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // A destructor cannot report; SQLite rolls back a transaction that
            // is still open when the connection closes.
        }
    }
}

void TOxSqliteTransaction::Commit()
{
    if (!FActive)
        throw EOxSqliteError(SQLITE_MISUSE,
            QStringLiteral("Cannot commit on \"%1\": the transaction has ended").arg(FDatabase.FileName()));
    try {
        FDatabase.Exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Some failures (a full disk, an I/O error) make SQLite roll back by itself.
        FActive = FDatabase.InTransaction();
        throw;
    }
    FActive = false;
}

void TOxSqliteTransaction::Rollback()
{
    if (!FActive)
        return;
    if (FDatabase.InTransaction())
        FDatabase.Exec(QStringLiteral("ROLLBACK"));
    FActive = false;
}

QString OxSqliteEscapeLike(const QString& text, QChar escape)
{
    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || ch == escape)
            result.append(escape);
        result.append(ch);
    }
    return result;
}
