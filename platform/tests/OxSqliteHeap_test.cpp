#include "OxSqlite.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Sizes around a page and up to many pages, so that values overflow onto
// pages of their own and page splits, growing and shrinking caches all ask
// SQLite's allocator for blocks of every size in turn.
QByteArray ValueOf(int row, int version)
{
    static const int sizes[] = { 0, 1, 700, 1023, 1024, 1500, 4000, 4096, 4500, 9000, 20000, 65000, 74000, 150000 };
    const int size = sizes[(row * 7 + version * 3) % int(std::size(sizes))];
    QByteArray value(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        value[i] = char((row * 31 + version * 17 + i) & 0xff);
    return value;
}

QString KeyOf(int row)
{
    // Keys out of order, so that the index splits its pages everywhere.
    return QStringLiteral("%1-key").arg((row * 7919) % 100003, 6, 10, QLatin1Char('0'));
}

} // namespace

// Whatever touches SQLite first, its settings take hold: a process that first
// only asks whether a file is encrypted must not keep a count of its memory.
TEST(OxSqliteHeap, SettingsHoldWhenTheFirstUseOnlyLooksAtAFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("first.db"));
    EXPECT_FALSE(OxSqliteFileIsEncrypted(fileName));
    TOxSqliteDatabase database(fileName);
    database.Exec(QStringLiteral("CREATE TABLE t (v BLOB)"));
    TOxSqliteStatement insert(database, QStringLiteral("INSERT INTO t (v) VALUES (?1)"));
    insert.BindBlob(1, QByteArray(10000, 'x'));
    insert.Step();
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST(OxSqliteHeap, RowsOfEverySizeComeBackWholeAfterReopening)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("rows.db"));
    constexpr int rowCount = 1500;
    {
        TOxSqliteDatabase database(fileName, sofReadWrite | sofCreate | sofWal);
        // A small cache spills and reloads pages all through the transaction.
        database.Exec(QStringLiteral("PRAGMA cache_size = 20;"
                                     "CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT UNIQUE NOT NULL, v BLOB)"));
        TOxSqliteTransaction transaction(database, stkImmediate);
        TOxSqliteStatement insert(database, QStringLiteral("INSERT INTO t (id, k, v) VALUES (?1, ?2, ?3)"));
        for (int row = 0; row < rowCount; ++row) {
            insert.BindInt64(1, row);
            insert.BindText(2, KeyOf(row));
            insert.BindBlob(3, ValueOf(row, 0));
            insert.Step();
            insert.Reset();
        }
        TOxSqliteStatement update(database, QStringLiteral("UPDATE t SET v = ?2 WHERE id = ?1"));
        TOxSqliteStatement remove(database, QStringLiteral("DELETE FROM t WHERE id = ?1"));
        for (int row = 0; row < rowCount; row += 3) {
            remove.BindInt64(1, row);
            remove.Step();
            remove.Reset();
            update.BindInt64(1, row + 1);
            update.BindBlob(2, ValueOf(row + 1, 1));
            update.Step();
            update.Reset();
        }
        transaction.Commit();
    }
    // Two connections read at once from two threads, each with its own cache.
    const auto check = [&](int first, int step, int& wrong, int& found) {
        TOxSqliteDatabase database(fileName, sofReadWrite | sofWal);
        TOxSqliteStatement read(database, QStringLiteral("SELECT k, v FROM t WHERE id = ?1"));
        for (int row = first; row < rowCount; row += step) {
            read.BindInt64(1, row);
            if (read.Step()) {
                ++found;
                const int version = row % 3 == 1 ? 1 : 0;
                if (row % 3 == 0 || read.ColumnText(0) != KeyOf(row) || read.ColumnBlob(1) != ValueOf(row, version))
                    ++wrong;
            }
            read.Reset();
        }
    };
    int wrong[2] = {};
    int found[2] = {};
    std::thread other([&] { check(1, 2, wrong[1], found[1]); });
    check(0, 2, wrong[0], found[0]);
    other.join();
    EXPECT_EQ(wrong[0] + wrong[1], 0);
    EXPECT_EQ(found[0] + found[1], rowCount - (rowCount + 2) / 3);
}
