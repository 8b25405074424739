/*
 * Checks that values bound to a reused SQLite statement are stored exactly, whatever the rows
 * before them left bound. Rows are written through one prepared insert, the connection is closed,
 * and a second, read-only connection reads them back by id, so the comparison sees the file and
 * not the writer's memory. Another test covers binds refused while a statement runs. Throughout, a
 * statement has to be reset after stepping before it takes new values.
 */
#include "OxSqlite.h"
#include "OxSqliteTestErrors.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

struct BoundRow {
    const char* Name;
    QString First;
    QString Second;
    QByteArray Blob;
};

// The order of the rows is part of the test, since each one is bound over what the last one left:
// 1500 characters are followed by 2, and 70000 by 1. Lengths of 2047, 2048 and 2049 lie on both
// sides of the buffer size. Values with a NUL inside are built with an explicit length, because a
// constructor that looks for the terminator would cut them short.
QList<BoundRow> BoundRows()
{
    // 0xD800 is the first half of a surrogate pair and "b" can't be its second, so this string has
    // no valid UTF-8 form.
    const QString loneSurrogate = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    return {
        { "long ascii", QString(1500, QLatin1Char('x')), QStringLiteral("second"), QByteArray(1800, 'y') },
        { "shorter after longer", QStringLiteral("ab"), QStringLiteral("s"), QByteArray("\x01", 1) },
        { "empty text and blob", QString(), QStringLiteral(""), QByteArray() },
        { "non-ascii", QStringLiteral("Grüße, 日本語, \U0001F600"), QStringLiteral("plain"), QByteArray("\0z\0", 3) },
        { "ascii after non-ascii", QStringLiteral("abc"), QStringLiteral("Grüße"), QByteArray("q") },
        { "lone surrogate", loneSurrogate, loneSurrogate, QByteArray("r") },
        { "text with a NUL", QString::fromUtf16(u"a\0b", 3), QStringLiteral("t"), QByteArray("s") },
        { "at the buffer size", QString(2048, QLatin1Char('m')), QString(2047, QLatin1Char('n')),
            QByteArray(2048, 'o') },
        { "past the buffer size", QString(2049, QLatin1Char('p')), QString(70000, QLatin1Char('q')),
            QByteArray(70000, 'r') },
        { "short after past", QStringLiteral("z"), QStringLiteral("zz"), QByteArray("zzz") },
    };
}

} // namespace

// One statement binds many rows, as a bulk write does, with values longer and
// shorter than the last, in and past ASCII: every row reads back whole
// through a new connection, each parameter with its own value.
TEST(OxSqliteBoundValues, RowsBoundThroughOneStatementReadBackWholeAfterReopening)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("bound.db"));
    const QList<BoundRow> rows = BoundRows();
    {
        TOxSqliteDatabase db(file);
        db.Exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b BLOB, c TEXT)"));
        TOxSqliteTransaction transaction(db, stkImmediate);
        TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO t (id, a, b, c) VALUES (?1, ?2, ?3, ?4)"));
        for (int i = 0; i < rows.size(); ++i) {
            insert.BindInt64(1, i);
            insert.BindText(2, rows[i].First);
            insert.BindBlob(3, rows[i].Blob);
            insert.BindText(4, rows[i].Second);
            // An INSERT yields no row, so false here means it ran to its end.
            EXPECT_FALSE(insert.Step());
            insert.Reset();
        }
        transaction.Commit();
    }
    TOxSqliteDatabase db(file, sofReadOnly);
    TOxSqliteStatement select(db, QStringLiteral("SELECT a, b, c, typeof(a), typeof(b) FROM t WHERE id = ?1"));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].Name);
        select.BindInt64(1, i);
        ASSERT_TRUE(select.Step());
        // Stored as UTF-8: a lone surrogate comes back as UTF-8 conversion leaves it.
        EXPECT_EQ(select.ColumnText(0), QString::fromUtf8(rows[i].First.toUtf8()));
        EXPECT_EQ(select.ColumnBlob(1), rows[i].Blob);
        EXPECT_EQ(select.ColumnText(2), QString::fromUtf8(rows[i].Second.toUtf8()));
        EXPECT_EQ(select.ColumnText(3), QStringLiteral("text")) << "empty text is not NULL";
        // A default-constructed QByteArray has to arrive as a blob of length zero; bound as NULL
        // it would read "null" here.
        EXPECT_EQ(select.ColumnText(4), QStringLiteral("blob"));
        select.Reset();
    }
}

// A bind refused because the statement is running leaves the value bound
// before it: after a reset the statement runs with that value again, also
// once moved to another statement object.
TEST(OxSqliteBoundValues, ARefusedBindKeepsTheValueBoundBefore)
{
    TOxSqliteDatabase db(QStringLiteral(":memory:"));
    // Selecting the bare parameters hands back what the engine holds for them, without a table
    // between.
    TOxSqliteStatement select(db, QStringLiteral("SELECT ?1, ?2"));
    select.BindText(1, QStringLiteral("first"));
    select.BindBlob(2, QByteArray("one"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindText(1, QStringLiteral("other")); }), SQLITE_MISUSE);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindBlob(2, QByteArray("two")); }), SQLITE_MISUSE);
    // The value it holds already is refused too: the caller's mistake shows.
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindText(1, QStringLiteral("first")); }), SQLITE_MISUSE);
    EXPECT_EQ(select.ColumnText(0), QStringLiteral("first"));
    // Reaching the end is not a reset: the bind after it is refused as well, until Reset is
    // called.
    EXPECT_FALSE(select.Step());
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindText(1, QStringLiteral("after the end")); }), SQLITE_MISUSE);

    select.Reset();
    // Resetting keeps the bindings, and nothing is bound again after the move, so both values have
    // to come along with the statement.
    TOxSqliteStatement moved = std::move(select);
    ASSERT_TRUE(moved.Step());
    EXPECT_EQ(moved.ColumnText(0), QStringLiteral("first"));
    EXPECT_EQ(moved.ColumnBlob(1), QByteArray("one"));
}

namespace {

// One parameter's part in a row: bound anew, or left with what it held.
struct Bind {
    // The order matters: the read-back loop uses these values as indexes into its array of type
    // names.
    enum Kind { Keep, Null, Int, Real, Text, Blob };
    Kind What = Keep;
    // Of the four value fields only the one that What selects is compared; the others keep their
    // defaults. The helpers below fill them by position, so a field moved or inserted here changes
    // what those initialisers set.
    qint64 Int64 = 0;
    double Double = 0;
    QString String;
    QByteArray Bytes;
};

Bind Keep()
{
    return {};
}
Bind Null()
{
    return { Bind::Null };
}
Bind I(qint64 value)
{
    return { Bind::Int, value };
}
Bind R(double value)
{
    return { Bind::Real, 0, value };
}
Bind T(const QString& value)
{
    return { Bind::Text, 0, 0, value };
}
Bind B(const QByteArray& value)
{
    return { Bind::Blob, 0, 0, {}, value };
}

// The three values go to columns a, b and c. Both flags take effect before the row's values are
// bound.
struct RepeatRow {
    const char* Name;
    Bind Values[3];
    bool ClearFirst = false;
    bool ChangeSchemaFirst = false;
};

// Works on its own copy, so the caller's string stays as it was, and position must lie inside the
// text. The length in UTF-16 units is unchanged, but not always the length in UTF-8: 0xE9 put into
// the 38 characters of id gives 39 bytes.
QString Replaced(QString text, int position, QChar by)
{
    text[position] = by;
    return text;
}

} // namespace

// Rows that repeat some of the last row's values, change others in place
// (the same length, one character anywhere), switch a parameter's type or
// leave it unbound: each row reads back with exactly its values after
// reopening, never with a value kept from an earlier row.
TEST(OxSqliteBoundValues, RepeatedAndChangedValuesOfSuccessiveRowsReadBackAsBound)
{
    const QString id = QStringLiteral("{6f1c2b9e-3d4a-4b8c-9e2f-0a1b2c3d4e5f}");
    // 0x100 is the first code unit past Latin-1. With an "A" in its place the text has the same 15
    // units and equals the bytes of the blob row, so those rows differ in type but not in content.
    const QString wide = QStringLiteral("ab") + QChar(0x100) + QStringLiteral("cdefghijklmn");
    // Each row builds on the ones before it, so moving one changes what others test. "kept
    // unbound" repeats 1, the empty text and the id ending in "]"; "types swapped" then replaces
    // the first two with the text "1" and the integer 0, while the third still holds that id.
    const QList<RepeatRow> rows = {
        { "first row", { I(0), T(QString()), T(id) } },
        { "all repeated", { I(0), T(QStringLiteral("")), T(id) } },
        { "changed in the first eight", { I(0), T(QString()), T(Replaced(id, 3, QLatin1Char('x'))) } },
        { "changed in the middle", { I(0), T(QString()), T(Replaced(id, 20, QLatin1Char('x'))) } },
        { "changed in the tail", { I(1), T(QString()), T(Replaced(id, 37, QLatin1Char(']'))) } },
        { "kept unbound", { Keep(), Keep(), Keep() } },
        { "types swapped", { T(QStringLiteral("1")), I(0), Keep() } },
        { "back again", { I(1), T(QString()), T(id) } },
        { "null and real at a repeated place", { Null(), R(0), T(id) } },
        { "int after null", { I(1), I(0), T(id) } },
        { "non-ascii of the same length", { I(1), T(QString()), T(Replaced(id, 5, QChar(0xE9))) } },
        { "a unit past Latin-1 in the first eight", { I(1), T(wide), T(id) } },
        { "ascii of that length after it", { I(1), T(Replaced(wide, 2, QLatin1Char('A'))), T(id) } },
        { "a blob's bytes", { I(1), B(QByteArrayLiteral("abAcdefghijklmn")), B(id.toLatin1()) } },
        { "the same bytes as text", { I(1), T(Replaced(wide, 2, QLatin1Char('A'))), T(id) } },
        { "after clearing", { Keep(), Keep(), T(id) }, true },
        { "after clearing, bound again", { I(1), T(QString()), Keep() } },
        { "after a schema change", { I(1), T(QString()), T(id) }, false, true },
        { "changed after a schema change", { I(2), T(QStringLiteral("x")), T(Replaced(id, 0, QLatin1Char('('))) } },
    };

    // In a UTF-16 file the engine converts a bound text at once: a changed
    // text must then be bound again, not only rewritten in place.
    for (const char* encoding : { "UTF-8", "UTF-16le" }) {
        SCOPED_TRACE(encoding);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("repeat.db"));
        // What each parameter holds at each row, as the engine should see it.
        QList<std::array<Bind, 3>> expected;
        {
            TOxSqliteDatabase db(file);
            // Must come before the first table is created: SQLite fixes a file's encoding once it
            // has content.
            db.Exec(QStringLiteral("PRAGMA encoding = '%1'").arg(QLatin1String(encoding)));
            // The columns a, b and c have no declared type, so SQLite converts nothing on storing:
            // the text "1" stays text and 0.0 stays real, which the typeof checks rely on.
            db.Exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, a, b, c)"));
            TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO t (id, a, b, c) VALUES (?1, ?2, ?3, ?4)"));
            // A parameter that was not bound yet counts as NULL in SQLite, and so does each one
            // after ClearBindings.
            std::array<Bind, 3> held = { Null(), Null(), Null() };
            for (int i = 0; i < rows.size(); ++i) {
                if (rows[i].ClearFirst) {
                    insert.ClearBindings();
                    held = { Null(), Null(), Null() };
                }
                // The new index forces SQLite to prepare the insert again, and the bound values
                // have to outlive that. The index name is fixed, so no more than one row may set
                // this flag.
                if (rows[i].ChangeSchemaFirst)
                    db.Exec(QStringLiteral("CREATE INDEX t_b ON t (b)"));
                insert.BindInt64(1, i);
                for (int p = 0; p < 3; ++p) {
                    const Bind& value = rows[i].Values[p];
                    switch (value.What) {
                    case Bind::Keep:
                        // Continues the loop over the parameters, which skips the update of held
                        // below: the earlier value stays the expected one.
                        continue;
                    case Bind::Null:
                        // Parameter 1 is the id, so value 0 goes to parameter 2, which is column
                        // a.
                        insert.BindNull(p + 2);
                        break;
                    case Bind::Int:
                        insert.BindInt64(p + 2, value.Int64);
                        break;
                    case Bind::Real:
                        insert.BindDouble(p + 2, value.Double);
                        break;
                    case Bind::Text:
                        insert.BindText(p + 2, value.String);
                        break;
                    case Bind::Blob:
                        insert.BindBlob(p + 2, value.Bytes);
                        break;
                    }
                    held[p] = value;
                }
                EXPECT_FALSE(insert.Step());
                insert.Reset();
                // Stores a copy of the state after this row, with each Keep already resolved to
                // the value it stands for.
                expected << held;
            }
        }
        TOxSqliteDatabase db(file, sofReadOnly);
        TOxSqliteStatement select(
            db, QStringLiteral("SELECT a, b, c, typeof(a), typeof(b), typeof(c) FROM t WHERE id = ?1"));
        // Indexed by Bind::Kind. The empty entry belongs to Keep, which held never contains.
        const char* types[] = { "", "null", "integer", "real", "text", "blob" };
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].Name);
            select.BindInt64(1, i);
            ASSERT_TRUE(select.Step());
            for (int p = 0; p < 3; ++p) {
                SCOPED_TRACE(p);
                const Bind& value = expected[i][p];
                // The type is checked before the value because SQLite's column functions convert:
                // an integer 0 read as text would look like the text "0". For NULL this check is
                // the whole comparison.
                ASSERT_EQ(select.ColumnText(3 + p), QLatin1String(types[value.What]));
                if (value.What == Bind::Int)
                    EXPECT_EQ(select.ColumnInt64(p), value.Int64);
                else if (value.What == Bind::Real)
                    EXPECT_EQ(select.ColumnDouble(p), value.Double);
                else if (value.What == Bind::Text)
                    EXPECT_EQ(select.ColumnText(p), value.String);
                else if (value.What == Bind::Blob)
                    EXPECT_EQ(select.ColumnBlob(p), value.Bytes);
            }
            select.Reset();
        }
    }
}
