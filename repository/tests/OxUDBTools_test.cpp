/*
 * Runs the database tools against real SQLite files in a temporary folder, covering names,
 * ownership, locking and statement reuse. The fixture supplies one factory and one folder, and
 * OpenTool gives tools whose database 0 opens the same file there, so two tools in one test act as
 * two connections competing for it. Queries and tables run their SQL on the database their tool
 * bound them to. Failures arrive as exceptions, which SqliteErrorOf turns into error codes to
 * compare.
 */
#include "OxUCvLocalSchema.h"
#include "OxUDBTools.h"
#include "OxUExceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

class DBTools : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs without a
    // folder.
    void SetUp() override { ASSERT_TRUE(tempDir.isValid()); }

    // A tool with database 0 open on the test folder and one query.
    std::unique_ptr<TOxDBAccessTool> OpenTool(int busyTimeout = TOxSqliteDatabase::DefaultBusyTimeout)
    {
        auto tool = factory.CreateTool();
        // With a timeout of 0 a locked file fails at once with SQLITE_BUSY instead of being waited
        // for.
        tool->Session().BusyTimeout = busyTimeout;
        tool->Databases()[0]->Directory = tempDir.path();
        tool->Databases()[0]->Open();
        tool->AddQueries(1);
        return tool;
    }

    // Reads the first column of the first row and leaves the statement on that row, so its read
    // stays open until the data set is refreshed or closed, or is asked for the same text again.
    // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    qint64 QueryInt(TOxDBDataSet& dataSet, const QString& sql)
    {
        TOxSqliteStatement& statement = dataSet.Statement(sql);
        EXPECT_TRUE(statement.Step());
        return statement.ColumnInt64(0);
    }

    // The tools are locals of the test bodies, so they are gone, and their connections closed,
    // before the fixture removes the folder.
    TOxDBAccessToolFactory factory;
    QTemporaryDir tempDir;
};

// SQLITE_OK means that nothing was thrown. An exception of another type is not caught and fails
// the test.
int SqliteErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOxSqliteError& error) {
        return error.ErrorCode();
    }
    return SQLITE_OK;
}

// Records when it is closed and when it is freed.
class LoggingTable : public TOxDBTable {
public:
    // The log is held by reference, so a test declares it before the tool that will own the table.
    LoggingTable(QStringList& log, const QString& name)
        : FLog(log)
        , FName(name)
    {
    }
    // By the time a base destructor runs, this override of Close is out of reach. A "close" entry
    // therefore appears only if the owner calls Close before deleting the table.
    ~LoggingTable() override { FLog << QStringLiteral("free ") + FName; }
    void Close() override
    {
        FLog << QStringLiteral("close ") + FName;
        TOxDBTable::Close();
    }

private:
    QStringList& FLog;
    QString FName;
};

} // namespace

// Both counters belong to the factory and move on with every name handed out. Database names go 1
// to the direct call, 2 to the first tool, 3 and 4 to AddDatabases, 5 to the second tool, which
// leaves 6. Destroying the first tool gives nothing back.
TEST_F(DBTools, NamesAreNumberedFromOneAndNeverReused)
{
    EXPECT_EQ(factory.NextSessionName(), QStringLiteral("DBATSession_1"));
    EXPECT_EQ(factory.NextDatabaseName(), QStringLiteral("DBATDatabase_1"));

    auto tool = factory.CreateTool();
    EXPECT_EQ(tool->SessionName(), QStringLiteral("DBATSession_2"));
    EXPECT_EQ(&tool->Factory(), &factory);
    ASSERT_EQ(tool->Databases().GetCount(), 1);
    EXPECT_EQ(tool->Databases()[0]->DatabaseName(), QStringLiteral("DBATDatabase_2"));
    EXPECT_EQ(tool->Databases()[0]->SessionName(), tool->SessionName());

    // The result is the index of the first database added, here 1 because the tool starts with
    // one.
    EXPECT_EQ(tool->AddDatabases(2), 1);
    EXPECT_EQ(tool->Databases()[2]->DatabaseName(), QStringLiteral("DBATDatabase_4"));
    tool.reset();
    EXPECT_EQ(factory.CreateTool()->SessionName(), QStringLiteral("DBATSession_3"));
    EXPECT_EQ(factory.NextDatabaseName(), QStringLiteral("DBATDatabase_6"));
}

TEST_F(DBTools, ToolsMadeOnSeveralThreadsAtOnceGetDistinctNames)
{
    constexpr int threadCount = 4;
    constexpr int toolsPerThread = 200;
    // Sized before the threads start, so each thread appends only to its own list and no lock is
    // needed.
    std::vector<QStringList> names(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([this, t, &names] {
            for (int i = 0; i < toolsPerThread; ++i) {
                auto tool = DBAccessToolFactory().CreateTool();
                names[t] << tool->SessionName() << tool->Databases()[0]->DatabaseName();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<QString> distinct;
    for (const QStringList& list : names)
        distinct.insert(list.begin(), list.end());
    // 4 threads times 200 tools times 2 names makes 1600. A name given out twice would leave the
    // set smaller.
    EXPECT_EQ(distinct.size(), std::size_t(threadCount * toolsPerThread * 2));
}

TEST_F(DBTools, QueriesAndTablesAreBoundToTheSessionAndTheFirstDatabase)
{
    auto tool = factory.CreateTool();
    // A second database makes the checks below tell the first one from the last one added.
    tool->AddDatabases(1);
    EXPECT_EQ(tool->AddQueries(2), 0);
    EXPECT_EQ(tool->AddQueries(1), 2);
    for (TOxDBQuery* query : tool->Queries()) {
        EXPECT_EQ(query->SessionName, tool->SessionName());
        EXPECT_EQ(query->DatabaseName, tool->Databases()[0]->DatabaseName());
    }

    tool->Tables().SetCount(OxCvTableCount);
    auto* table = new TOxDBTable();
    table->TableName = QStringLiteral("Items");
    // The list takes ownership of the table and binds it to the tool, so the test never deletes
    // it. Slots not filled since SetCount stay null.
    tool->Tables().SetItem(tnItems, table);
    EXPECT_EQ(table->Tool(), tool.get());
    EXPECT_EQ(table->SessionName, tool->SessionName());
    EXPECT_EQ(table->DatabaseName, tool->Databases()[0]->DatabaseName());
    EXPECT_EQ(tool->Tables()[tnRelationships], nullptr);

    // Without a database, a query has nothing to run on.
    auto bare = factory.CreateTool();
    bare->Databases().Clear();
    bare->AddQueries(1);
    EXPECT_TRUE(bare->Queries()[0]->DatabaseName.isEmpty());
    EXPECT_NE(SqliteErrorOf([&] { bare->Queries()[0]->Prepare(QStringLiteral("SELECT 1")); }), SQLITE_OK);
}

TEST_F(DBTools, AnEntryIsClosedBeforeItIsFreed)
{
    QStringList log;
    auto tool = factory.CreateTool();
    tool->Tables().SetCount(3);
    tool->Tables().SetItem(0, new LoggingTable(log, QStringLiteral("a")));
    tool->Tables().SetItem(1, new LoggingTable(log, QStringLiteral("b")));
    tool->Tables().SetItem(2, new LoggingTable(log, QStringLiteral("c")));

    // Deleting moves the later entries down: a, b, c becomes b, c. Setting index 0 therefore
    // replaces b, not c.
    tool->Tables().Delete(0);
    EXPECT_EQ(log, (QStringList { "close a", "free a" }));
    log.clear();
    tool->Tables().SetItem(0, new LoggingTable(log, QStringLiteral("d")));
    EXPECT_EQ(log, (QStringList { "close b", "free b" }));
    log.clear();
    tool.reset();
    // The list now holds d, c and is emptied from the end, so c goes before d.
    EXPECT_EQ(log, (QStringList { "close c", "free c", "close d", "free d" }));
}

TEST_F(DBTools, ADatabaseOpensItsFileInTheFolderWithWalAndRecursiveTriggers)
{
    auto tool = factory.CreateTool();
    TOxDBDatabase& database = *tool->Databases()[0];
    EXPECT_FALSE(database.Connected());
    EXPECT_NE(SqliteErrorOf([&] { database.Connection(); }), SQLITE_OK);
    // Directory is still empty here, and opening without a folder is an error.
    EXPECT_NE(SqliteErrorOf([&] { database.Open(); }), SQLITE_OK);

    database.Directory = tempDir.path();
    database.Open();
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(database.FileName(), QDir(tempDir.path()).filePath(QStringLiteral("Repository.db")));
    EXPECT_TRUE(QFile::exists(database.FileName()));
    EXPECT_EQ(database.Connection().JournalMode(), QStringLiteral("wal"));
    tool->AddQueries(1);
    // This setting belongs to the connection and is not stored in the file, so it has to be asked
    // through a query of the same tool.
    EXPECT_EQ(QueryInt(*tool->Queries()[0], QStringLiteral("PRAGMA recursive_triggers")), 1);

    database.Close();
    EXPECT_FALSE(database.Connected());
    database.Directory = QDir(tempDir.path()).filePath(QStringLiteral("missing"));
    // SQLite creates a missing file but not a missing folder.
    EXPECT_EQ(SqliteErrorOf([&] { database.Open(); }), SQLITE_CANTOPEN);
}

TEST_F(DBTools, ATransactionTakesTheWriteLockAtOnceAndClosingRollsItBack)
{
    auto first = OpenTool();
    auto second = OpenTool(0);
    TOxDBDatabase& one = *first->Databases()[0];
    TOxDBDatabase& two = *second->Databases()[0];
    one.Connection().Exec(QStringLiteral("CREATE TABLE t (x)"));

    one.StartTransaction();
    EXPECT_TRUE(one.InTransaction());
    // The first connection has written nothing yet, so being busy here shows that the lock is
    // taken when the transaction starts, not at the first write.
    EXPECT_EQ(SqliteErrorOf([&] { two.StartTransaction(); }), SQLITE_BUSY);
    EXPECT_FALSE(two.InTransaction());
    one.Connection().Exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    one.Commit();
    EXPECT_FALSE(one.InTransaction());

    two.StartTransaction();
    two.Connection().Exec(QStringLiteral("INSERT INTO t VALUES (2)"));
    two.Rollback();

    one.StartTransaction();
    one.Connection().Exec(QStringLiteral("INSERT INTO t VALUES (3)"));
    // Destroys the tool in the middle of its transaction. If that left the lock held, the next
    // StartTransaction would throw, as the second tool does not wait.
    first.reset();
    two.StartTransaction();
    two.Commit();
    // Only row 1 was committed: row 2 was rolled back and row 3 went with its tool.
    EXPECT_EQ(QueryInt(*second->Queries()[0], QStringLiteral("SELECT count(*) FROM t")), 1);
}

TEST_F(DBTools, KeptStatementsComeBackResetAndRefreshShowsOtherCommits)
{
    auto reader = OpenTool();
    auto writer = OpenTool();
    writer->Databases()[0]->Connection().Exec(QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)"));

    TOxDBQuery& query = *reader->Queries()[0];
    const QString all = QStringLiteral("SELECT x FROM t WHERE x >= ?1 ORDER BY x");
    TOxSqliteStatement& statement = query.Prepare(all);
    EXPECT_TRUE(query.Active());
    statement.BindInt64(1, 2);
    ASSERT_TRUE(statement.Step());
    EXPECT_EQ(statement.ColumnInt(0), 2);

    TOxSqliteStatement& again = query.Statement(all);
    // The same text gives the same object, so a reference obtained earlier is reset as well.
    EXPECT_EQ(&again, &statement);
    // Bindings are cleared: NULL matches nothing.
    EXPECT_FALSE(again.Step());

    // A statement left inside its rows keeps the connection's snapshot.
    TOxSqliteStatement& reading = query.Statement(all);
    reading.BindInt64(1, 1);
    ASSERT_TRUE(reading.Step());
    writer->Databases()[0]->Connection().Exec(QStringLiteral("INSERT INTO t VALUES (3)"));
    // Row 3 is committed, but the open read still fixes what this connection sees, so the count
    // stays 2 until Refresh ends that read.
    EXPECT_EQ(QueryInt(query, QStringLiteral("SELECT count(*) FROM t")), 2);
    query.Refresh();
    EXPECT_EQ(QueryInt(query, QStringLiteral("SELECT count(*) FROM t")), 3);

    query.Close();
    EXPECT_FALSE(query.Active());
    // The SQL is compiled when the statement is requested, so a bad text fails here and not at the
    // first Step.
    EXPECT_EQ(SqliteErrorOf([&] { query.Statement(QStringLiteral("SELECT nothing FROM nowhere")); }), SQLITE_ERROR);
}

TEST_F(DBTools, ATableOpensOnlyWhenItExists)
{
    auto tool = OpenTool();
    auto* table = new TOxDBTable();
    // The SQL below spells out KeywordIndex, so the schema's name for this number has to be the
    // same.
    table->TableName = LocalSchemaTableName(tnKeywordIndex);
    table->TableNumber = tnKeywordIndex;
    tool->Tables().SetCount(OxCvTableCount);
    tool->Tables().SetItem(tnKeywordIndex, table);

    EXPECT_FALSE(table->Exists());
    // A failed Open must leave the table inactive, so that it can be opened again once it exists.
    EXPECT_EQ(SqliteErrorOf([&] { table->Open(); }), SQLITE_ERROR);
    EXPECT_FALSE(table->Active());

    CreateMissingTables(tool->Databases()[0]->Connection());
    EXPECT_TRUE(table->Exists());
    table->Open();
    EXPECT_TRUE(table->Active());
    TOxSqliteStatement& insert
        = table->Statement(QStringLiteral("INSERT INTO KeywordIndex (Id, Keyword) VALUES (?1, ?2)"));
    insert.BindInt64(1, 5);
    insert.BindText(2, QStringLiteral("Travel"));
    insert.Step();
    // This count is left on its row, which is one of the statements that Close has to finalise
    // before the drop.
    EXPECT_EQ(QueryInt(*table, QStringLiteral("SELECT count(*) FROM KeywordIndex")), 1);

    // Dropping the table needs the statements on it finalised.
    table->Close();
    EXPECT_FALSE(table->Active());
    tool->Databases()[0]->Connection().Exec(QStringLiteral("DROP TABLE KeywordIndex"));
    EXPECT_FALSE(table->Exists());
}
