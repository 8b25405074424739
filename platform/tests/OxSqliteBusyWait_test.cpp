#include "OxSqlite.h"
#include "OxSqliteBackground.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <limits>
#include <sqlite3.h>
#include <thread>

#include <gtest/gtest.h>

namespace {

int BusyWaitErrorCode(const std::function<void()>& work)
{
    try {
        work();
    } catch (const EOxSqliteError& error) {
        return error.ErrorCode();
    }
    return SQLITE_OK;
}

class OxSqliteBusyWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fileName = dir.filePath(QStringLiteral("shared.db"));
        TOxSqliteDatabase setup(fileName, sofReadWrite | sofCreate | sofWal);
        setup.Exec(QStringLiteral("CREATE TABLE t (v INTEGER, filler BLOB)"));
    }

    QTemporaryDir dir;
    QString fileName;
};

// A writer that finds the write lock taken waits for it and goes on once the
// holder commits, whether the holder commits quickly or takes a while.
TEST_F(OxSqliteBusyWait, AWaitingWriterGoesOnOnceTheHolderCommits)
{
    for (const int holdMsecs : { 0, 30, 300 }) {
        SCOPED_TRACE(holdMsecs);
        TOxSqliteDatabase holder(fileName, sofReadWrite | sofWal);
        TOxSqliteDatabase waiter(fileName, sofReadWrite | sofWal);
        waiter.SetBusyTimeout(60000);
        std::atomic<bool> locked { false };
        std::thread holding([&] {
            TOxSqliteTransaction transaction(holder, stkImmediate);
            holder.Exec(QStringLiteral("INSERT INTO t (v) VALUES (1)"));
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMsecs));
            transaction.Commit();
        });
        while (!locked)
            std::this_thread::yield();
        EXPECT_EQ(BusyWaitErrorCode([&] {
            TOxSqliteTransaction transaction(waiter, stkImmediate);
            waiter.Exec(QStringLiteral("UPDATE t SET v = v + 1"));
            transaction.Commit();
        }),
            SQLITE_OK);
        holding.join();
        TOxSqliteStatement read(waiter, QStringLiteral("SELECT SUM(v) FROM t"));
        ASSERT_TRUE(read.Step());
        EXPECT_GE(read.ColumnInt(0), 2) << "the waiter wrote over the holder's row";
    }
}

// A lock held past the timeout still fails the waiter with SQLITE_BUSY; a
// timeout of 0 fails it at once.
TEST_F(OxSqliteBusyWait, ALockHeldPastTheTimeoutStillFailsTheWaiter)
{
    for (const int timeout : { 0, 50 }) {
        SCOPED_TRACE(timeout);
        TOxSqliteDatabase holder(fileName, sofReadWrite | sofWal);
        TOxSqliteDatabase waiter(fileName, sofReadWrite | sofWal);
        waiter.SetBusyTimeout(timeout);
        TOxSqliteTransaction holding(holder, stkImmediate);
        holder.Exec(QStringLiteral("INSERT INTO t (v) VALUES (1)"));
        // Another connection's commits wake the waiter; none of them frees it.
        TOxSqliteDatabase other(dir.filePath(QStringLiteral("other.db")), sofReadWrite | sofCreate | sofWal);
        other.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS o (v)"));
        std::atomic<bool> stop { false };
        std::thread committing([&] {
            while (!stop)
                other.Exec(QStringLiteral("INSERT INTO o VALUES (1)"));
        });
        EXPECT_EQ(
            BusyWaitErrorCode([&] { TOxSqliteTransaction transaction(waiter, stkImmediate); }) & 0xff, SQLITE_BUSY);
        stop = true;
        committing.join();
        EXPECT_FALSE(waiter.InTransaction());
    }
}

// The commit signal takes the hook SQLite's automatic checkpoint uses: the
// log must still be copied back and start over, not grow without end.
TEST_F(OxSqliteBusyWait, TheLogIsStillCheckpointedAutomatically)
{
    TOxSqliteDatabase writer(fileName, sofReadWrite | sofWal);
    TOxSqliteStatement insert(writer, QStringLiteral("INSERT INTO t (v, filler) VALUES (?1, zeroblob(4000))"));
    // About 3,000 pages in commits of 100 rows (one page each).
    for (int commit = 0; commit < 30; ++commit) {
        TOxSqliteTransaction transaction(writer, stkImmediate);
        for (int row = 0; row < 100; ++row) {
            insert.BindInt64(1, commit * 100 + row);
            insert.Step();
            insert.Reset();
        }
        transaction.Commit();
    }
    TOxSqliteStatement pageSize(writer, QStringLiteral("PRAGMA page_size"));
    ASSERT_TRUE(pageSize.Step());
    const qint64 logBytes = QFileInfo(fileName + QStringLiteral("-wal")).size();
    EXPECT_LT(logBytes, 1500 * pageSize.ColumnInt64(0)) << "the log was never checkpointed";
    TOxSqliteStatement count(writer, QStringLiteral("SELECT COUNT(*) FROM t"));
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.ColumnInt64(0), 3000);
}

} // namespace

namespace {

// Tries a write while another connection holds the lock, on a thread of its
// own; fails busy.
void WriteBehindALock(const QString& fileName, bool background)
{
    TOxSqliteDatabase holder(fileName, sofReadWrite | sofWal);
    TOxSqliteTransaction holding(holder, stkImmediate);
    holder.Exec(QStringLiteral("INSERT INTO t (v) VALUES (1)"));
    std::thread waiting([&] {
        if (background)
            OxSqliteMarkThreadBackground();
        TOxSqliteDatabase waiter(fileName, sofReadWrite | sofWal);
        waiter.SetBusyTimeout(30);
        EXPECT_EQ(BusyWaitErrorCode([&] {
            TOxSqliteTransaction transaction(waiter, stkImmediate);
            waiter.Exec(QStringLiteral("UPDATE t SET v = v + 1"));
        }),
            SQLITE_BUSY);
    });
    waiting.join();
}

} // namespace

// Background work backs off while the foreground waits for the lock: only a
// wait on a foreground thread is noted.
TEST_F(OxSqliteBusyWait, OnlyAForegroundThreadsWaitIsNoted)
{
    // Each case runs in a process of its own: nothing has waited yet.
    constexpr qint64 Never = std::numeric_limits<qint64>::max();
    ASSERT_EQ(OxSqliteMsecsSinceForegroundLockWait(), Never);
    WriteBehindALock(fileName, true);
    EXPECT_EQ(OxSqliteMsecsSinceForegroundLockWait(), Never) << "a background wait is not the foreground's";
    WriteBehindALock(fileName, false);
    EXPECT_LT(OxSqliteMsecsSinceForegroundLockWait(), 1000) << "the foreground's wait is noted";
}
