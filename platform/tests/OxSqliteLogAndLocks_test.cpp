/*
 * Checks how the log left by a crashed writer is judged and recovered, and how the wrapper deals
 * with SQLite's file locks. A forked child commits rows and exits without closing; the parent
 * damages the log, asks OxSqliteCheckLog for a forecast, then opens the database and compares the
 * rows that survived. The forecast must come first, because opening and closing the database
 * changes the log. Other tests probe a connection's locks from a child process, ask whether
 * damaged plain files are encrypted, and make a keyed open wait for a lock.
 */
#include "OxSqlite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a caller cannot tell it from an empty file.
QByteArray FileBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertions return from this function alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop their own test as well.
void WriteBytes(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs work in a forked child that ends with _exit, so whatever SQLite left
// behind (a log never checkpointed, locks) is as after a crash. Answers the
// child's exit status.
int InChild(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // An exception must not leave the child, which would then go on as a second copy of the
        // test run. It ends as status 99 instead.
        int code = 99;
        try {
            code = work();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status and answers -1, which no normal exit can give.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One table made in the first commit, then one row per commit; the process
// ends without closing, so every frame stays in the log.
constexpr int RowCommits = 40;

void WriteCommitsAndCrash(const QString& fileName, const QString& password = {})
{
    const int code = InChild([&] {
        // Never deleted on purpose: closing the last connection would checkpoint the log into the
        // database and remove it.
        auto* db = new TOxSqliteDatabase(fileName, sofReadWrite | sofCreate | sofWal, password);
        // By default SQLite checkpoints once the log reaches 1000 pages; zero turns that off, so
        // no commit moves to the database file.
        db->Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        db->Exec(QStringLiteral("CREATE TABLE t (n INTEGER, filler TEXT)"));
        for (int n = 1; n <= RowCommits; ++n) {
            // No transaction is open, so each insert commits by itself: 40 rows and the CREATE
            // TABLE make 41 commits.
            TOxSqliteStatement insert(*db, QStringLiteral("INSERT INTO t VALUES (?1, ?2)"));
            insert.BindInt64(1, n);
            insert.BindText(2, QString(300, QLatin1Char('a' + n % 26)));
            insert.Step();
        }
        return 0;
    });
    ASSERT_EQ(code, 0);
}

int RowsAfterRecovery(const QString& fileName, const QString& password = {})
{
    // The first read through this connection runs SQLite's recovery of the log. Closing it at the
    // end of the function checkpoints what was kept, so the damaged log can't be examined
    // afterwards.
    TOxSqliteDatabase db(fileName, sofReadWrite, password);
    TOxSqliteStatement table(db, QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 't'"));
    // A missing table answers -1 rather than 0, so the result equals the kept commits less one
    // even when none was kept: 0 commits give -1, 1 commit gives an empty table and 0, 41 commits
    // give 40.
    if (!table.Step() || table.ColumnInt(0) == 0)
        return -1;
    TOxSqliteStatement rows(db, QStringLiteral("SELECT count(*) FROM t"));
    return rows.Step() ? rows.ColumnInt(0) : -1;
}

class OxSqliteLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        OxSqliteSetDamagedLogHandler([this](const TOxSqliteDamagedLog& damaged) { notices << damaged; });
    }
    // The handler holds a pointer to this fixture, so it has to go before the fixture is
    // destroyed.
    void TearDown() override { OxSqliteSetDamagedLogHandler({}); }

    QString FileName() const { return dir.filePath(QStringLiteral("Repository.db")); }
    QString LogName() const { return FileName() + QStringLiteral("-wal"); }
    // The log's header stores the page size as a big-endian 32-bit number at byte 8. The log must
    // exist on disk and hold at least its header.
    int PageSize() const { return int(qFromBigEndian<quint32>(FileBytes(LogName()).constData() + 8)); }
    // Frames count from 1. The log has a 32-byte header, and each frame a 24-byte header before
    // its page: with pages of 4096 bytes frame 1 starts at 32 and frame 2 at 4152.
    qsizetype FrameAt(int frame) const { return 32 + qsizetype(frame - 1) * (24 + PageSize()); }

    QTemporaryDir dir;
    QList<TOxSqliteDamagedLog> notices;
};

// What the check predicts is what SQLite's recovery then does: the table
// holds one row per kept commit after the one that made it.
TEST_F(OxSqliteLog, ADamagedLogIsCopiedAndToldBeforeRecoveryDropsCommitsATornTailIsSilent)
{
    // Offsets from FrameAt plus 24 fall into page data, and plus 9 into the frame's first salt;
    // byte 17 of the log lies in the header's own salt. A frame whose checksum or salt does not
    // fit ends recovery there, and a header that does not fit voids the whole log. Damage to the
    // last frame costs the last commit, yet counts as a torn write and not as damage.
    const struct {
        const char* Name;
        // Changes the log, given the number of its frames.
        std::function<void(QByteArray& log, int frames)> Damage;
        bool Told;
    } cases[] = {
        { "a byte of a page in the middle",
            [this](QByteArray& log, int frames) { log[FrameAt(frames / 2) + 24 + 100] ^= 0x10; }, true },
        { "a salt of a frame in the middle",
            [this](QByteArray& log, int frames) { log[FrameAt(frames / 3) + 9] ^= 0x01; }, true },
        { "the log's header", [](QByteArray& log, int) { log[17] ^= 0x01; }, true },
        { "a byte of the last frame (torn)",
            [this](QByteArray& log, int frames) { log[FrameAt(frames) + 24 + 7] ^= 0x01; }, false },
        { "cut inside the last frame (torn)",
            [this](QByteArray& log, int frames) { log.truncate(FrameAt(frames) + 24 + 1000); }, false },
        { "sound", [](QByteArray&, int) {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts without database, log, shared-memory file, copies or notices, so that
        // what is counted below comes from this case alone.
        QFile::remove(FileName());
        QFile::remove(LogName());
        QFile::remove(FileName() + QStringLiteral("-shm"));
        for (const QString& copy : QDir(dir.path()).entryList({ QStringLiteral("*.damaged-*") }))
            QFile::remove(dir.filePath(copy));
        notices.clear();
        ASSERT_NO_FATAL_FAILURE(WriteCommitsAndCrash(FileName()));

        // The untouched log sets the baseline: it proves that the child left every commit in it,
        // and gives the frame count from which the damage is placed.
        const TOxSqliteLogCheck sound = OxSqliteCheckLog(FileName());
        ASSERT_TRUE(sound.Checked);
        ASSERT_EQ(sound.KeptCommits, RowCommits + 1);
        ASSERT_FALSE(sound.Damaged());
        QByteArray log = FileBytes(LogName());
        // FrameAt takes the page size from the log on disk, which is still sound here; the damage
        // reaches the file with the write that follows.
        c.Damage(log, sound.Frames);
        ASSERT_NO_FATAL_FAILURE(WriteBytes(LogName(), log));

        const TOxSqliteLogCheck check = OxSqliteCheckLog(FileName());
        EXPECT_EQ(check.Damaged(), c.Told) << check.Text().toStdString();
        const int rows = RowsAfterRecovery(FileName());
        // With the header damaged no commit is kept and both sides are -1; with a torn last frame
        // 40 are kept and 39 rows remain.
        EXPECT_EQ(rows, check.KeptCommits - 1);
        ASSERT_EQ(notices.size(), c.Told ? 1 : 0);
        if (c.Told) {
            EXPECT_EQ(check.KeptCommits + check.LostCommits, RowCommits + 1) << check.Text().toStdString();
            const TOxSqliteDamagedLog& notice = notices.first();
            EXPECT_EQ(notice.Check.LostCommits, check.LostCommits);
            // The log itself is gone or changed by now, so the copy is compared with the bytes
            // held in memory.
            EXPECT_EQ(FileBytes(notice.CopyFileName), log) << "the copy is the log as it was before recovery";
            EXPECT_TRUE(notice.Text().contains(QStringLiteral("drop %1 committed").arg(check.LostCommits)))
                << notice.Text().toStdString();
        } else {
            EXPECT_TRUE(QDir(dir.path()).entryList({ QStringLiteral("*.damaged-*") }).isEmpty());
        }
    }
}

TEST_F(OxSqliteLog, TheLogOfAnEncryptedDatabaseIsCheckedAlike)
{
    const QString password = QStringLiteral("pw");
    ASSERT_NO_FATAL_FAILURE(WriteCommitsAndCrash(FileName(), password));
    // The check is given no password and still has to count the frames of an encrypted database.
    const int frames = OxSqliteCheckLog(FileName()).Frames;
    QByteArray log = FileBytes(LogName());
    log[FrameAt(frames / 2) + 24 + 50] ^= 0x01;
    ASSERT_NO_FATAL_FAILURE(WriteBytes(LogName(), log));

    const TOxSqliteLogCheck check = OxSqliteCheckLog(FileName());
    EXPECT_TRUE(check.Damaged());
    // Recovery, unlike the check, reads the table and so needs the password.
    EXPECT_EQ(RowsAfterRecovery(FileName(), password), check.KeptCommits - 1);
    EXPECT_EQ(notices.size(), 1);
}

// The log is never read while this process has the database open.
TEST_F(OxSqliteLog, NotCheckedWhileThisProcessHoldsAConnection)
{
    TOxSqliteDatabase db(FileName(), sofReadWrite | sofCreate | sofWal);
    db.Exec(QStringLiteral("CREATE TABLE t (n)"));
    EXPECT_FALSE(OxSqliteCheckLog(FileName()).Checked);
    EXPECT_FALSE(
        OxSqliteCheckLog(QDir(dir.path() + QStringLiteral("/.")).filePath(QStringLiteral("Repository.db"))).Checked)
        << "another spelling of the same file";
}

// Whether a child process can take a write lock on the range where SQLite's
// readers hold their shared locks (the parent's locks block it).
bool ParentHoldsSharedLock(const QString& fileName)
{
    // A forked child does not inherit the parent's fcntl locks, so they show up as another
    // process's. A probe in the parent would not see its own locks, and closing its descriptor
    // would drop them.
    const int code = InChild([&] {
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY);
        struct flock probe = {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0x40000002;
        probe.l_len = 510;
        if (fd < 0 || ::fcntl(fd, F_GETLK, &probe) != 0)
            return 2;
        // F_GETLK takes no lock: it sets the type to F_UNLCK if the lock could be had, and
        // otherwise describes the one in the way.
        return probe.l_type == F_UNLCK ? 0 : 1;
    });
    EXPECT_NE(code, 2);
    return code == 1;
}

TEST(OxSqliteProcessLocks, AskingWhetherAFileIsEncryptedKeepsTheLocksOfTheOpenConnections)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("Repository.db"));
    TOxSqliteDatabase db(fileName, sofReadWrite | sofCreate | sofWal);
    db.Exec(QStringLiteral("CREATE TABLE t (n); INSERT INTO t VALUES (1);"));
    // The open transaction and the row at hand keep the read going, so the lock is held during
    // both probes.
    TOxSqliteTransaction reading(db);
    TOxSqliteStatement read(db, QStringLiteral("SELECT n FROM t"));
    ASSERT_TRUE(read.Step());
    ASSERT_TRUE(ParentHoldsSharedLock(fileName));

    // POSIX drops a process's locks on a file as soon as it closes any descriptor of that file, so
    // opening and closing it here would lose the lock of the connection above.
    EXPECT_FALSE(OxSqliteFileIsEncrypted(fileName));
    EXPECT_TRUE(ParentHoldsSharedLock(fileName)) << "the question dropped SQLite's lock";
}

TEST(OxSqliteProcessLocks, APlainFileWithADamagedHeaderIsNotTakenForAnEncryptedOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("Repository.db"));
    // The temporary connection closes at the end of this statement, before the bytes are read.
    TOxSqliteDatabase(fileName).Exec(QStringLiteral("CREATE TABLE Items (Id TEXT)"));
    const QByteArray sound = FileBytes(fileName);
    const struct {
        const char* Name;
        int From;
        int To;
    } cases[] = { { "magic", 0, 16 }, { "whole header", 0, 100 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts from the sound bytes again, so the damage of one case does not carry into the
        // next.
        QByteArray bytes = sound;
        for (int i = c.From; i < c.To; ++i)
            bytes[i] = char(0x5a);
        ASSERT_NO_FATAL_FAILURE(WriteBytes(fileName, bytes));
        EXPECT_FALSE(OxSqliteFileIsEncrypted(fileName));
    }
}

// Reading the schema to prove the key waits for another connection's lock,
// as every other read does.
TEST(OxSqliteKeyedOpen, WaitsForALockHeldByAnotherConnection)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("Repository.db"));
    const QString password = QStringLiteral("pw");
    TOxSqliteDatabase holder(fileName, sofReadWrite | sofCreate, password);
    holder.Exec(QStringLiteral("CREATE TABLE t (n); INSERT INTO t VALUES (1);"));
    // A rollback journal: an exclusive lock keeps every reader out.
    holder.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
    holder.Exec(QStringLiteral("INSERT INTO t VALUES (2)"));

    // Stays -1 until the opener finishes. A row count or 1000 plus an error code replaces it, so a
    // busy error shows as 1005 and cannot pass for a count.
    std::atomic<bool> started = false;
    std::atomic<int> result = -1;
    std::thread opener([&] {
        started = true;
        try {
            TOxSqliteDatabase second(fileName, sofReadWrite, password);
            TOxSqliteStatement count(second, QStringLiteral("SELECT count(*) FROM t"));
            result = count.Step() ? count.ColumnInt(0) : 0;
        } catch (const EOxSqliteError& error) {
            result = 1000 + error.ErrorCode();
        }
    });
    while (!started)
        std::this_thread::yield();
    // Gives the opener time to run into the lock. The busy timeout a connection starts with has to
    // be longer than this wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Not an ASSERT: returning here would destroy a thread that was not joined, which ends the
    // program.
    EXPECT_EQ(result.load(), -1) << "the open did not wait for the lock";
    // Has to come before the join, or the opener would wait for a lock this thread still holds.
    holder.Exec(QStringLiteral("COMMIT"));
    opener.join();
    // The second row counts too, since the open got through only after the commit.
    EXPECT_EQ(result.load(), 2);
}

} // namespace
