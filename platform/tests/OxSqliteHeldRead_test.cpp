#include "OxSqlite.h"
#include "OxTestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

const char* const ChildFileVariable = "CORVELLE_HELD_READ_FILE";

std::unique_ptr<TOxSqliteDatabase> OpenWal(const QString& fileName, bool holdsReads)
{
    auto database
        = std::make_unique<TOxSqliteDatabase>(fileName, sofReadWrite | sofCreate | sofWal | sofOneThreadAtATime);
    database->SetHoldsReads(holdsReads);
    return database;
}

qint64 RowCount(TOxSqliteDatabase& database)
{
    TOxSqliteStatement count(database, QStringLiteral("SELECT count(*) FROM t"));
    return count.Step() ? count.ColumnInt64(0) : -1;
}

void InsertRow(TOxSqliteDatabase& database, int bytes = 10)
{
    TOxSqliteStatement insert(database, QStringLiteral("INSERT INTO t (filler) VALUES (?1)"));
    insert.BindBlob(1, QByteArray(bytes, 'x'));
    insert.Step();
}

// Runs work as one event of a running event loop, as the program runs what
// a user asked for.
void InTurn(const std::function<void()>& work)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        work();
        // After what the work posted, as the loop would run it next.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();
}

class OxSqliteHeldRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        ASSERT_TRUE(dir.isValid());
        auto setup = OpenWal(FileName(), false);
        setup->Exec(QStringLiteral("CREATE TABLE t (n INTEGER PRIMARY KEY, filler BLOB)"));
        InsertRow(*setup);
    }

    QString FileName() const { return dir.filePath(QStringLiteral("Repository.db")); }

    QTemporaryDir dir;
};

// A commit made while the reader holds its snapshot, by another connection
// of the process or by another process, is read by the reader's next query.
TEST_F(OxSqliteHeldRead, ACommitOfAnotherConnectionOrProcessIsReadByTheNextQuery)
{
    struct TCase {
        const char* Name;
        std::function<void(const QString& fileName)> Commit;
    };
    const QList<TCase> cases {
        { "a statement of another connection", [](const QString& fileName) { InsertRow(*OpenWal(fileName, true)); } },
        { "a transaction of another connection that also reads",
            [](const QString& fileName) {
                auto writer = OpenWal(fileName, true);
                RowCount(*writer);
                TOxSqliteTransaction transaction(*writer, stkImmediate);
                InsertRow(*writer);
                transaction.Commit();
            } },
        { "another process",
            [](const QString& fileName) {
                const auto child = OxStartTestChild(
                    QStringLiteral("OxSqliteHeldReadChild.DISABLED_InsertsARow"), { { ChildFileVariable, fileName } });
                ASSERT_TRUE(child->waitForFinished(60000));
                ASSERT_EQ(child->exitStatus(), QProcess::NormalExit);
                ASSERT_EQ(child->exitCode(), 0) << child->readAll().constData();
            } },
    };
    auto reader = OpenWal(FileName(), true);
    qint64 rows = RowCount(*reader);
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        InTurn([&] {
            EXPECT_EQ(RowCount(*reader), rows);
            ASSERT_TRUE(reader->HoldsRead());
            EXPECT_FALSE(reader->InTransaction());
            test.Commit(FileName());
            EXPECT_EQ(RowCount(*reader), rows + 1);
            EXPECT_TRUE(reader->HoldsRead());
        });
        ++rows;
        EXPECT_FALSE(reader->HoldsRead()) << "let go at the next turn";
    }
}

TEST(OxSqliteHeldReadChild, DISABLED_InsertsARow)
{
    const QString fileName = qEnvironmentVariable(ChildFileVariable);
    if (fileName.isEmpty())
        GTEST_SKIP() << "runs only as a child of its test";
    InsertRow(*OpenWal(fileName, true));
}

// The reader's own writes start from the newest commit, whatever its held
// snapshot saw: no write fails on a snapshot gone stale, and none is kept
// back in a transaction the caller does not know of.
TEST_F(OxSqliteHeldRead, AWriteOfTheReaderLetsItsSnapshotGoFirst)
{
    struct TCase {
        const char* Name;
        std::function<void(TOxSqliteDatabase& reader)> Write;
        bool InTransactionAfter;
    };
    const QList<TCase> cases {
        { "a statement", [](TOxSqliteDatabase& reader) { InsertRow(reader); }, false },
        { "Exec",
            [](TOxSqliteDatabase& reader) { reader.Exec(QStringLiteral("INSERT INTO t (filler) VALUES (x'00')")); },
            false },
        { "a deferred transaction that reads first",
            [](TOxSqliteDatabase& reader) {
                TOxSqliteTransaction transaction(reader);
                RowCount(reader);
                InsertRow(reader);
                transaction.Commit();
            },
            false },
        { "an open transaction",
            [](TOxSqliteDatabase& reader) {
                reader.Exec(QStringLiteral("BEGIN IMMEDIATE"));
                InsertRow(reader);
            },
            true },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        auto reader = OpenWal(FileName(), true);
        auto other = OpenWal(FileName(), false);
        InTurn([&] {
            const qint64 rows = RowCount(*reader);
            ASSERT_TRUE(reader->HoldsRead());
            InsertRow(*other);
            test.Write(*reader);
            EXPECT_FALSE(reader->HoldsRead());
            EXPECT_EQ(reader->InTransaction(), test.InTransactionAfter);
            if (test.InTransactionAfter)
                reader->Exec(QStringLiteral("COMMIT"));
            // Both writes are there for everyone, the reader's included.
            EXPECT_EQ(RowCount(*other), rows + 2);
            EXPECT_EQ(RowCount(*reader), rows + 2);
        });
    }
}

TEST_F(OxSqliteHeldRead, NoSnapshotIsHeldOnAThreadWithoutAnEventLoopOrInsideATransaction)
{
    auto reader = OpenWal(FileName(), true);
    std::thread worker([&] {
        RowCount(*reader);
        EXPECT_FALSE(reader->HoldsRead()) << "nothing would let it go";
    });
    worker.join();
    InTurn([&] {
        TOxSqliteTransaction transaction(*reader);
        RowCount(*reader);
        EXPECT_FALSE(reader->HoldsRead());
        EXPECT_TRUE(reader->InTransaction());
        transaction.Commit();
        EXPECT_FALSE(reader->InTransaction());
        auto other = OpenWal(FileName(), false);
        RowCount(*other);
        EXPECT_FALSE(other->HoldsRead()) << "not asked to";
    });
}

// A reader that reads again after every commit of a writer, in the same
// turn, would keep every checkpoint short of the newest frames, and the log
// would never start over.
TEST_F(OxSqliteHeldRead, TheLogStartsOverWhileAReaderReadsAroundEveryCommit)
{
    auto reader = OpenWal(FileName(), true);
    auto writer = OpenWal(FileName(), true);
    constexpr int Commits = 800;
    constexpr int RowBytes = 12000;
    int turns = 0;
    int held = 0;
    qint64 largestLog = 0;
    QEventLoop loop;
    std::function<void()> turn = [&] {
        RowCount(*reader);
        held += reader->HoldsRead() ? 1 : 0;
        InsertRow(*writer, RowBytes);
        RowCount(*reader);
        largestLog = std::max(largestLog, QFileInfo(FileName() + QStringLiteral("-wal")).size());
        if (++turns == Commits)
            loop.quit();
        else
            QTimer::singleShot(0, &loop, turn);
    };
    QTimer::singleShot(0, &loop, turn);
    loop.exec();
    const qint64 pageSize = [&] {
        TOxSqliteStatement size(*reader, QStringLiteral("PRAGMA page_size"));
        return size.Step() ? size.ColumnInt64(0) : 0;
    }();
    // Each commit writes four pages or so; all of them together, sixfold the
    // automatic checkpoint's thousand.
    EXPECT_GT(held, Commits / 2) << "the reader held its snapshot in most turns";
    EXPECT_LT(largestLog, 1200 * (pageSize + 24));
}

} // namespace
