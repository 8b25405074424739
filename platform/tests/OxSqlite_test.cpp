/*
 * Exercises the SQLite wrapper from opening a database down to single values: binding, stepping,
 * reading columns, transactions, LIKE escaping, WAL, blobs in pieces and racing connections.
 * Values go in by a bind call, Step runs the statement and answers whether a row is at hand, and
 * column calls read that row until the next Step or Reset. Failures arrive as EOxSqliteError;
 * ExtendedErrorCodeOf turns one into a number, so tables of cases can compare it with SQLite's
 * codes. Tests on the fixture share its in-memory connection, while those that need a real file, a
 * second connection or a journal create a temporary directory.
 */
#include "OxSqlite.h"
#include "OxSqliteTestErrors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, and an in-memory database belongs to its one
// connection, so no rows pass from one test to another.
class OxSqliteMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Column v has no declared type, so SQLite stores each value with the type it was bound
        // with; a declared type could convert it. The UNIQUE name in u is there to provoke
        // constraint errors.
        db.Exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v);"
                               "CREATE TABLE u (name TEXT UNIQUE NOT NULL);"));
    }

    // A table name cannot be bound as a parameter, so it is joined into the SQL; pass fixed names.
    // A missing table raises when the statement is prepared, which lets callers use the count as
    // proof that the table still exists.
    int CountRows(const QString& table)
    {
        TOxSqliteStatement count(db, QStringLiteral("SELECT count(*) FROM ") + table);
        EXPECT_TRUE(count.Step());
        return count.ColumnInt(0);
    }

    TOxSqliteDatabase db { QStringLiteral(":memory:") };
};

} // namespace

TEST_F(OxSqliteMemory, ValuesComeBackWithTheirTypeAndContent)
{
    // One round trip: bind puts the value into parameter 1, type is the storage class SQLite must
    // report, and check reads column 0 of the row that comes back.
    struct Case {
        const char* name;
        std::function<void(TOxSqliteStatement&)> bind;
        TOxSqliteType type;
        std::function<void(const TOxSqliteStatement&)> check;
    };
    // The characters take two, three and four bytes in UTF-8, and the last one is a surrogate pair
    // in a QString, so a conversion that handles only part of Unicode shows.
    const QString unicode = QStringLiteral("Grüße, 日本語, \U0001F600");
    // The length is given because the bytes hold NULs: without it the array would end at the first
    // one and be empty.
    const QByteArray binary("\x00\x01\xff\x00z", 5);
    const Case cases[] = {
        { "max int64", [](auto& s) { s.BindInt64(1, std::numeric_limits<qint64>::max()); }, sqtInteger,
            [](auto& s) { EXPECT_EQ(s.ColumnInt64(0), std::numeric_limits<qint64>::max()); } },
        { "min int64", [](auto& s) { s.BindInt64(1, std::numeric_limits<qint64>::min()); }, sqtInteger,
            [](auto& s) { EXPECT_EQ(s.ColumnInt64(0), std::numeric_limits<qint64>::min()); } },
        { "double", [](auto& s) { s.BindDouble(1, 45000.5625); }, sqtFloat,
            [](auto& s) { EXPECT_EQ(s.ColumnDouble(0), 45000.5625); } },
        { "unicode text", [&](auto& s) { s.BindText(1, unicode); }, sqtText,
            [&](auto& s) { EXPECT_EQ(s.ColumnText(0), unicode); } },
        { "text with a NUL", [](auto& s) { s.BindText(1, QString::fromUtf16(u"a\0b", 3)); }, sqtText,
            [](auto& s) { EXPECT_EQ(s.ColumnText(0), QString::fromUtf16(u"a\0b", 3)); } },
        { "empty text is not NULL", [](auto& s) { s.BindText(1, QString()); }, sqtText,
            [](auto& s) { EXPECT_TRUE(s.ColumnText(0).isEmpty()); } },
        { "binary blob", [&](auto& s) { s.BindBlob(1, binary); }, sqtBlob,
            [&](auto& s) { EXPECT_EQ(s.ColumnBlob(0), binary); } },
        { "empty blob is not NULL", [](auto& s) { s.BindBlob(1, QByteArray()); }, sqtBlob,
            [](auto& s) {
                EXPECT_TRUE(s.ColumnBlob(0).isEmpty());
                // SQLite hands out a null pointer for a blob of no bytes just as for NULL, so a
                // reader going by the pointer alone would fail here.
                EXPECT_FALSE(s.ColumnBlob(0).isNull());
            } },
        { "null", [](auto& s) { s.BindNull(1); }, sqtNull,
            [](auto& s) {
                EXPECT_TRUE(s.IsNull(0));
                EXPECT_TRUE(s.ColumnText(0).isNull());
                EXPECT_TRUE(s.ColumnBlob(0).isNull());
                // SQLite reads NULL as the integer 0, so IsNull or the column type is needed to
                // tell the two apart.
                EXPECT_EQ(s.ColumnInt64(0), 0);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Exec(QStringLiteral("DELETE FROM t"));
        TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO t (v) VALUES (?)"));
        c.bind(insert);
        // An INSERT yields no row, so false here means finished and not failed; a failure would
        // raise.
        EXPECT_FALSE(insert.Step());
        EXPECT_EQ(db.Changes(), 1);

        TOxSqliteStatement select(db, QStringLiteral("SELECT v FROM t WHERE id = ?"));
        // The row is found by the id the engine gave it, so the test does not depend on how ids go
        // on after the DELETE.
        select.BindInt64(1, db.LastInsertRowId());
        ASSERT_TRUE(select.Step());
        EXPECT_EQ(select.ColumnType(0), c.type);
        c.check(select);
        EXPECT_FALSE(select.Step());
    }
}

TEST_F(OxSqliteMemory, NamedParametersBindLikeNumberedOnes)
{
    // A name includes its prefix character, and names are numbered in order of appearance: :id is
    // 1 and @value is 2.
    TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO t (id, v) VALUES (:id, @value)"));
    EXPECT_EQ(insert.ParameterCount(), 2);
    EXPECT_EQ(insert.ParameterIndex(QStringLiteral("@value")), 2);
    insert.BindInt64(QStringLiteral(":id"), 7);
    insert.BindText(QStringLiteral("@value"), QStringLiteral("seven"));
    EXPECT_FALSE(insert.Step());

    // The third prefix, a dollar sign, must be found in the same way.
    TOxSqliteStatement select(db, QStringLiteral("SELECT id, v FROM t WHERE v = $v"));
    select.BindText(QStringLiteral("$v"), QStringLiteral("seven"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnInt(0), 7);
    EXPECT_EQ(select.ColumnName(1), QStringLiteral("v"));
}

TEST_F(OxSqliteMemory, TextThatLooksLikeSqlIsStoredAsItStands)
{
    // Pasted between quotes in the INSERT, this text would close the string and drop the table.
    // Bound, it never reaches the SQL parser.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO u (name) VALUES (?)"));
    insert.BindText(1, hostile);
    insert.Step();

    TOxSqliteStatement select(db, QStringLiteral("SELECT name FROM u"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnText(0), hostile);
    // Zero rows is the expected count of a table that was not dropped; had it been, preparing the
    // count would raise.
    EXPECT_EQ(CountRows(QStringLiteral("t")), 0);
}

TEST_F(OxSqliteMemory, OneStatementPerPrepare)
{
    struct Case {
        const char* sql;
        int expected;
    };
    // Blanks, comments and lone semicolons may follow the one statement. More SQL after it, even
    // text that would not parse, gives SQLITE_MISUSE, and so does input with no statement in it.
    // SQLITE_ERROR is left for a first statement the engine itself rejects.
    const Case cases[] = {
        { "SELECT 1", SQLITE_OK },
        { "SELECT 1;", SQLITE_OK },
        { "SELECT 1;  -- trailing comment\n", SQLITE_OK },
        { "SELECT 1 /* inside */ ; ; /* after */", SQLITE_OK },
        { "SELECT 1; SELECT 2", SQLITE_MISUSE },
        { "SELECT 1; DROP TABLE t", SQLITE_MISUSE },
        { "SELECT 1; garbage here", SQLITE_MISUSE },
        { "", SQLITE_MISUSE },
        { "  -- nothing but a comment", SQLITE_MISUSE },
        { "SELEC 1", SQLITE_ERROR },
        { "SELECT * FROM missing_table", SQLITE_ERROR },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Nothing is stepped: the error must come from the constructor already.
        EXPECT_EQ(ExtendedErrorCodeOf([&] { TOxSqliteStatement(db, QString::fromUtf8(c.sql)); }), c.expected);
    }
    // The table is still there, so the DROP behind the semicolon was refused and not run.
    EXPECT_EQ(CountRows(QStringLiteral("t")), 0);
}

TEST_F(OxSqliteMemory, MisuseOfParametersAndColumnsRaises)
{
    // Parameters count from 1 and columns from 0, so 1 and 2 are valid for binding here, and 0 and
    // 1 for reading.
    TOxSqliteStatement select(db, QStringLiteral("SELECT ?, ?"));
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindInt64(0, 1); }), SQLITE_RANGE);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindInt64(3, 1); }), SQLITE_RANGE);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindNull(QStringLiteral(":absent")); }), SQLITE_RANGE);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.ColumnInt64(0); }), SQLITE_MISUSE) << "no row yet";

    // 2^40 is 1099511627776, which fits a qint64 but not an int with its maximum of 2147483647.
    // Reading it as an int must raise and not cut it off.
    select.BindInt64(1, qint64(1) << 40);
    select.BindText(2, QStringLiteral("2"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.ColumnInt64(2); }), SQLITE_RANGE);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.ColumnInt64(-1); }), SQLITE_RANGE);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.ColumnInt(0); }), SQLITE_RANGE) << "2^40 does not fit an int";
    // The column holds the text "2"; SQLite converts it to a number on reading.
    EXPECT_EQ(select.ColumnInt(1), 2);
    // A statement that has a row at hand must be reset before it takes new values.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindInt64(1, 5); }), SQLITE_MISUSE) << "bound while running";

    EXPECT_FALSE(select.Step());
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.ColumnInt64(0); }), SQLITE_MISUSE) << "no row after the end";
}

// The columns a row can be read by are counted again for every row: a
// statement the engine prepares again after the table changed reads the
// columns it has now, and a reset one reads none.
TEST_F(OxSqliteMemory, ColumnsReadableFollowTheRowAtHand)
{
    db.Exec(QStringLiteral("INSERT INTO t (id, v) VALUES (1, 'one')"));
    TOxSqliteStatement select(db, QStringLiteral("SELECT * FROM t"));
    ASSERT_TRUE(select.Step());
    // The table has two columns at this point, so index 2 is out of range. The same index is valid
    // after the ALTER TABLE below.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.ColumnText(2); }), SQLITE_RANGE);
    select.Reset();
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.ColumnText(0); }), SQLITE_MISUSE) << "no row after a reset";

    db.Exec(QStringLiteral("ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'added'"));
    // The star was expanded to two columns when the statement was first prepared. The changed
    // schema makes SQLite prepare it again within this step, and the row now has three, so a
    // column count remembered from before would be wrong.
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnCount(), 3);
    EXPECT_EQ(select.ColumnText(2), QStringLiteral("added"));
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.ColumnText(3); }), SQLITE_RANGE);
}

TEST_F(OxSqliteMemory, ResetKeepsBindingsAndClearBindingsDropsThem)
{
    TOxSqliteStatement select(db, QStringLiteral("SELECT ?"));
    select.BindText(1, QStringLiteral("kept"));
    ASSERT_TRUE(select.Step());
    select.Reset();
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnText(0), QStringLiteral("kept"));

    select.Reset();
    // A parameter without a value is NULL to SQLite, which is what the next row shows.
    select.ClearBindings();
    ASSERT_TRUE(select.Step());
    EXPECT_TRUE(select.IsNull(0));
}

TEST_F(OxSqliteMemory, AFailedStepReportsTheExtendedCodeAndTheStatementRunsAgain)
{
    TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO u (name) VALUES (?)"));
    insert.BindText(1, QStringLiteral("a"));
    insert.Step();
    // The binding survives the reset, so the next step inserts "a" a second time and meets the
    // UNIQUE constraint.
    insert.Reset();

    try {
        insert.Step();
        FAIL() << "a duplicate name was stored";
    } catch (const EOxSqliteError& error) {
        EXPECT_EQ(error.ErrorCode(), SQLITE_CONSTRAINT);
        // The extended code carries the primary one in its low byte: 2067 is 8 * 256 + 19, and 19
        // is SQLITE_CONSTRAINT.
        EXPECT_EQ(error.ExtendedErrorCode(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_TRUE(error.Message().contains(QStringLiteral("UNIQUE"))) << error.what();
    }
    // There is no Reset before this bind. It succeeds only if the failed step left the statement
    // ready to take values again.
    insert.BindText(1, QStringLiteral("b"));
    EXPECT_FALSE(insert.Step());
    EXPECT_EQ(CountRows(QStringLiteral("u")), 2);
}

TEST_F(OxSqliteMemory, AMovedStatementKeepsWorking)
{
    TOxSqliteStatement first(db, QStringLiteral("SELECT 42"));
    TOxSqliteStatement second = std::move(first);
    ASSERT_TRUE(second.Step());
    EXPECT_EQ(second.ColumnInt(0), 42);

    TOxSqliteStatement third(db, QStringLiteral("SELECT 1"));
    // Assigns over a statement that already holds a query. The row at hand moves along: third was
    // never stepped, yet reads the 42 that second had reached.
    third = std::move(second);
    EXPECT_EQ(third.ColumnInt(0), 42);
}

TEST_F(OxSqliteMemory, TransactionRollsBackUnlessCommitted)
{
    // The statement ends with each call, so none is left open when a transaction commits or rolls
    // back.
    auto insert = [&](int id) {
        TOxSqliteStatement statement(db, QStringLiteral("INSERT INTO t (id) VALUES (?)"));
        statement.BindInt64(1, id);
        statement.Step();
    };
    {
        // Leaves its block without a Commit, so the guard's destructor has to roll back the
        // insert.
        TOxSqliteTransaction transaction(db);
        insert(1);
        EXPECT_TRUE(db.InTransaction());
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(CountRows(QStringLiteral("t")), 0);

    try {
        TOxSqliteTransaction transaction(db, stkImmediate);
        insert(1);
        // The repeated key raises here, so Commit is not reached. Unwinding destroys the guard
        // before the handler runs, and the rollback takes the first insert with it.
        insert(1);
        transaction.Commit();
        ADD_FAILURE() << "a duplicate key was committed";
    } catch (const EOxSqliteError& error) {
        EXPECT_EQ(error.ExtendedErrorCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
    EXPECT_EQ(CountRows(QStringLiteral("t")), 0) << "the first insert of the failed transaction stayed";

    {
        TOxSqliteTransaction transaction(db, stkExclusive);
        insert(2);
        transaction.Commit();
        EXPECT_FALSE(transaction.IsActive());
        // The guard is spent after one Commit, and a second raises.
        EXPECT_EQ(ExtendedErrorCodeOf([&] { transaction.Commit(); }), SQLITE_MISUSE);
    }
    EXPECT_EQ(CountRows(QStringLiteral("t")), 1);

    {
        TOxSqliteTransaction transaction(db);
        insert(3);
        transaction.Rollback();
        EXPECT_FALSE(db.InTransaction());
        // A second Rollback does nothing, unlike a second Commit, so cleanup code may call it
        // without asking first.
        transaction.Rollback();
    }
    EXPECT_EQ(CountRows(QStringLiteral("t")), 1);
}

TEST_F(OxSqliteMemory, TransactionsDoNotNest)
{
    TOxSqliteTransaction outer(db);
    // SQLite refuses a BEGIN inside a transaction. The inner constructor throws, so its destructor
    // never runs and cannot roll back the outer transaction.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { TOxSqliteTransaction inner(db); }), SQLITE_ERROR);
    EXPECT_TRUE(db.InTransaction()) << "the failed inner guard must not end the outer transaction";
}

TEST(OxSqlite, EscapeLikeMatchesTheTextLiterally)
{
    struct Case {
        QString text;
        QString escaped;
    };
    // The escape character itself has to be doubled too; otherwise a backslash in the text would
    // swallow the character after it.
    const Case cases[] = {
        { QStringLiteral("plain"), QStringLiteral("plain") },
        { QStringLiteral("100%"), QStringLiteral("100\\%") },
        { QStringLiteral("a_b"), QStringLiteral("a\\_b") },
        { QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash") },
        { QString(), QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxSqliteEscapeLike(c.text), c.escaped) << c.text.toStdString();
    // With another escape character the same rule holds: the exclamation mark is doubled and the
    // percent sign gets one in front.
    EXPECT_EQ(OxSqliteEscapeLike(QStringLiteral("a!b%"), QLatin1Char('!')), QStringLiteral("a!!b!%"));

    TOxSqliteDatabase db(QStringLiteral(":memory:"));
    db.Exec(QStringLiteral("CREATE TABLE w (s TEXT)"));
    // The rows come in pairs that an unescaped pattern would mix up: "100%" would also find
    // "100x", and "a_b" would also find "axb".
    const QStringList rows = { QStringLiteral("100%"), QStringLiteral("100x"), QStringLiteral("a_b"),
        QStringLiteral("axb"), QStringLiteral("back\\slash"), QStringLiteral("backxslash") };
    for (const QString& row : rows) {
        TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO w VALUES (?)"));
        insert.BindText(1, row);
        insert.Step();
    }
    for (const QString& row : rows) {
        // SQLite's LIKE has no escape character unless the ESCAPE clause names one, and it must be
        // the one OxSqliteEscapeLike used.
        TOxSqliteStatement select(db, QStringLiteral("SELECT s FROM w WHERE s LIKE ? ESCAPE '\\'"));
        select.BindText(1, OxSqliteEscapeLike(row));
        QStringList found;
        while (select.Step())
            found.append(select.ColumnText(0));
        // Each row must find itself and nothing else, including its partner.
        EXPECT_EQ(found, QStringList { row });
    }
}

TEST(OxSqliteFile, WalIsAnsweredForAFileAndRefusedInMemory)
{
    // Directory and file name both hold non-ASCII characters, so a wrongly encoded path would fail
    // to open or leave a file under another name.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/OxSqlite-Ünïcødé-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("repo é.db"));
    {
        TOxSqliteDatabase db(fileName, sofReadWrite | sofCreate | sofWal);
        EXPECT_EQ(db.JournalMode(), QStringLiteral("wal"));
        EXPECT_FALSE(db.IsReadOnly());
        db.Exec(QStringLiteral("CREATE TABLE t (v TEXT)"));
    }
    EXPECT_TRUE(QFile::exists(fileName));
    {
        // WAL is a property of the file: a later plain open finds it.
        TOxSqliteDatabase db(fileName, sofReadWrite);
        EXPECT_EQ(db.JournalMode(), QStringLiteral("wal"));
    }

    try {
        // An in-memory database cannot use WAL. SQLite does not report this as an error but
        // answers with the mode it stays in, "memory", so the wrapper has to compare the answer
        // and raise by itself.
        TOxSqliteDatabase memory(QStringLiteral(":memory:"), sofReadWrite | sofCreate | sofWal);
        FAIL() << "an in-memory database claimed WAL";
    } catch (const EOxSqliteError& error) {
        EXPECT_EQ(error.ErrorCode(), SQLITE_ERROR);
        EXPECT_TRUE(error.Message().contains(QStringLiteral("\"memory\""))) << error.what();
    }
}

TEST(OxSqliteFile, OpenModes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.db"));
    EXPECT_EQ(ExtendedErrorCodeOf([&] { TOxSqliteDatabase db(missing, sofReadOnly); }), SQLITE_CANTOPEN);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { TOxSqliteDatabase db(missing, sofReadWrite); }), SQLITE_CANTOPEN);
    // Read-only and create contradict each other, and the combination is refused as misuse instead
    // of being tried.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { TOxSqliteDatabase db(missing, sofReadOnly | sofCreate); }), SQLITE_MISUSE);
    EXPECT_FALSE(QFile::exists(missing)) << "a failed open created the file";

    const QString fileName = dir.filePath(QStringLiteral("data.db"));
    {
        // Without flags the connection may write and creates the file.
        TOxSqliteDatabase db(fileName);
        db.Exec(QStringLiteral("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"));
    }
    TOxSqliteDatabase reader(fileName, sofReadOnly);
    EXPECT_TRUE(reader.IsReadOnly());
    TOxSqliteStatement select(reader, QStringLiteral("SELECT v FROM t"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnInt(0), 1);
    // The mask keeps the low byte, the primary code, because the extended code can differ with the
    // reason for the refusal.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { reader.Exec(QStringLiteral("INSERT INTO t VALUES (2)")); }) & 0xff, SQLITE_READONLY);

    const QString notADatabase = dir.filePath(QStringLiteral("text.db"));
    QFile file(notADatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes to disk before SQLite opens the file.
    file.close();
    // Opening succeeds, because SQLite looks at the file's content only when it is first needed.
    // The error therefore comes from preparing the first statement.
    TOxSqliteDatabase broken(notADatabase, sofReadOnly);
    EXPECT_EQ(
        ExtendedErrorCodeOf([&] { TOxSqliteStatement(broken, QStringLiteral("SELECT * FROM sqlite_master")); }), SQLITE_NOTADB);
}

TEST(OxSqliteFile, ASecondWriterIsBusyWhileTheFirstHoldsTheLock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("shared.db"));
    TOxSqliteDatabase first(fileName, sofReadWrite | sofCreate | sofWal);
    first.Exec(QStringLiteral("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"));
    TOxSqliteDatabase second(fileName, sofReadWrite | sofWal);
    // A short timeout lets the expected busy error arrive after about 20 ms.
    second.SetBusyTimeout(20);

    // An immediate transaction takes the write lock at its start and not at its first write, so
    // the lock is held whatever follows.
    TOxSqliteTransaction writing(first, stkImmediate);
    first.Exec(QStringLiteral("UPDATE t SET v = 2"));

    EXPECT_EQ(ExtendedErrorCodeOf([&] { TOxSqliteTransaction other(second, stkImmediate); }) & 0xff, SQLITE_BUSY);
    // A guard whose BEGIN failed must leave no transaction open on its connection.
    EXPECT_FALSE(second.InTransaction());
    // Under WAL a reader is not blocked and sees the last committed state.
    TOxSqliteStatement read(second, QStringLiteral("SELECT v FROM t"));
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.ColumnInt(0), 1);
    // Ends the read and its snapshot. Without this the statement would stay on the state before
    // the commit and not see the 2.
    read.Reset();

    writing.Commit();
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.ColumnInt(0), 2);
}

TEST(OxSqliteFile, ANameThatLooksLikeAUriIsAPlainFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    // The name has to be relative, since an absolute path would not begin with "file:". The
    // working directory belongs to the whole process, so it is put back before the check below.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        // Taken as a URI this would open an in-memory database and leave no file; the file found
        // afterwards proves that the name was used as it stands.
        TOxSqliteDatabase db(QStringLiteral("file:uri.db?mode=memory"));
        db.Exec(QStringLiteral("CREATE TABLE t (v)"));
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("file:uri.db?mode=memory"))));
}

// A value of any size passes through a buffer of the caller's size; reads
// and writes stay within the value and a write never grows it.
TEST(OxSqliteFile, ABlobIsReadAndWrittenInPieces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TOxSqliteDatabase db(dir.filePath(QStringLiteral("blob.db")));
    db.Exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)"));
    // Three full pieces of 65536 bytes and a short one of 17, 196625 in all, so the last write is
    // not a whole piece.
    constexpr qint64 size = 3 * 65536 + 17;
    TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO t (id, v) VALUES (7, ?1)"));
    // Reserves the full size with zeros, because writing through a blob handle can change bytes
    // but not the length.
    insert.BindZeroBlob(1, size);
    insert.Step();

    QByteArray expected(size, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which does not divide 65536, so a piece written at the
    // offset of another shows up in the comparison.
    for (qint64 i = 0; i < size; ++i)
        expected[i] = char(i * 31 % 251);
    {
        TOxSqliteBlob blob(db, QStringLiteral("t"), QStringLiteral("v"), 7, true);
        EXPECT_EQ(blob.Size(), size);
        for (qint64 at = 0; at < size; at += 65536)
            blob.Write(expected.constData() + at, std::min<qint64>(65536, size - at), at);
        // The first offset past the end is out of range even for a single byte.
        EXPECT_EQ(ExtendedErrorCodeOf([&] { blob.Write("x", 1, size); }), SQLITE_RANGE) << "a write does not grow the value";
    }
    TOxSqliteStatement select(db, QStringLiteral("SELECT v FROM t WHERE id = 7"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnBlob(0), expected);
    select.Reset();

    TOxSqliteBlob reader(db, QStringLiteral("t"), QStringLiteral("v"), 7, false);
    QByteArray piece(1000, Qt::Uninitialized);
    reader.Read(piece.data(), piece.size(), size - 1000);
    EXPECT_EQ(piece, expected.right(1000));
    // Starts on the last byte and runs one past it: a request that fits only in part is refused as
    // a whole.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { reader.Read(piece.data(), 2, size - 1); }), SQLITE_RANGE);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { reader.Write("x", 1, 0); }) & 0xff, SQLITE_READONLY);
    // Only row 7 exists; a handle on a missing row fails when it is opened and not at the first
    // read.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { TOxSqliteBlob(db, QStringLiteral("t"), QStringLiteral("v"), 8, false); }),
        SQLITE_ERROR)
        << "no such row";

    // The engine's value limit can be lowered and read back.
    EXPECT_GE(db.MaxValueLength(), 1000000000);
    db.SetMaxValueLength(1000);
    EXPECT_EQ(db.MaxValueLength(), 1000);
    TOxSqliteStatement tooBig(db, QStringLiteral("INSERT INTO t (v) VALUES (?1)"));
    // The limit applies when the value is bound, before the statement runs.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { tooBig.BindZeroBlob(1, 2000); }), SQLITE_TOOBIG);
}

// Many connections switching one new file to WAL at once: SQLite does not
// wait on the switch by itself, so each must retry within its busy timeout.
TEST(OxSqliteFile, ConnectionsSwitchingOneNewFileToWalAtOnceAllSucceed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One try may miss the race, so it is repeated on 40 new files; a file already switched to WAL
    // would no longer show it.
    constexpr int tries = 40;
    constexpr int threads = 4;
    std::atomic<int> failures { 0 };
    QString firstFailure;
    std::mutex failureLock;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const QString fileName = dir.filePath(QStringLiteral("race%1.db").arg(attempt));
        std::atomic<int> ready { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                ++ready;
                // Spins until all four threads have arrived, so that they open the file as nearly
                // together as possible.
                while (ready.load() < threads) {
                }
                try {
                    TOxSqliteDatabase db(fileName, sofReadWrite | sofCreate | sofWal);
                    db.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (v)"));
                } catch (const EOxSqliteError& error) {
                    // The error is caught inside the thread, since an exception that leaves a
                    // thread ends the program. The counter is atomic, but the message is a QString
                    // and needs the lock.
                    ++failures;
                    std::lock_guard<std::mutex> guard(failureLock);
                    if (firstFailure.isEmpty())
                        firstFailure = error.Message();
                }
            });
        }
        // The threads use this round's name and counter by reference, so they must end before the
        // round does. After the last join the message can be read without the lock.
        for (std::thread& worker : workers)
            worker.join();
    }
    EXPECT_EQ(failures.load(), 0) << firstFailure.toStdString();
}
