#include "OxSqlite.h"
#include "OxSqliteTestErrors.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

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

QList<BoundRow> BoundRows()
{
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
    TOxSqliteStatement select(db, QStringLiteral("SELECT ?1, ?2"));
    select.BindText(1, QStringLiteral("first"));
    select.BindBlob(2, QByteArray("one"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindText(1, QStringLiteral("other")); }), SQLITE_MISUSE);
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindBlob(2, QByteArray("two")); }), SQLITE_MISUSE);
    EXPECT_EQ(select.ColumnText(0), QStringLiteral("first"));
    EXPECT_FALSE(select.Step());
    EXPECT_EQ(ExtendedErrorCodeOf([&] { select.BindText(1, QStringLiteral("after the end")); }), SQLITE_MISUSE);

    select.Reset();
    TOxSqliteStatement moved = std::move(select);
    ASSERT_TRUE(moved.Step());
    EXPECT_EQ(moved.ColumnText(0), QStringLiteral("first"));
    EXPECT_EQ(moved.ColumnBlob(1), QByteArray("one"));
}
