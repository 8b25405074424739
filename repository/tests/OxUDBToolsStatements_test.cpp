#include "OxUDBTools.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

qint64 Answer(TOxDBDataSet& dataSet, const QString& sql)
{
    TOxSqliteStatement& statement = dataSet.Statement(sql);
    EXPECT_TRUE(statement.Step()) << sql.toStdString();
    return statement.ColumnInt64(0);
}

} // namespace

// A data set finds the statements it keeps by their text, however the text
// was made: texts built anew for every call, more of them than it keeps at
// hand, and a text changed in place after it was used.
TEST(DBToolsStatements, EveryTextRunsItsOwnStatement)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TOxDBAccessToolFactory factory;
    auto tool = factory.CreateTool();
    tool->Databases()[0]->Directory = folder.path();
    tool->Databases()[0]->Open();
    tool->AddQueries(1);
    TOxDBQuery& query = *tool->Queries()[0];

    for (int round = 0; round < 3; ++round)
        for (int n = 0; n < 20; ++n)
            EXPECT_EQ(Answer(query, QStringLiteral("SELECT %1").arg(n)), n);

    QString sql = QStringLiteral("SELECT ") + QString::number(1);
    EXPECT_EQ(Answer(query, sql), 1);
    sql[7] = u'2';
    EXPECT_EQ(Answer(query, sql), 2);
    sql.chop(1);
    sql += QLatin1Char('3');
    EXPECT_EQ(Answer(query, sql), 3);

    // Closed, the data set forgets its statements, the recent ones too.
    query.Close();
    EXPECT_EQ(Answer(query, sql), 3);
}

// A statement reached by its key's number is the one its text reaches, comes
// back reset like it, is prepared anew once the data set closed, and is not
// handed out while its database is closed.
TEST(DBToolsStatements, AKeyReachesTheStatementOfItsText)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TOxDBAccessToolFactory factory;
    auto tool = factory.CreateTool();
    TOxDBDatabase& database = *tool->Databases()[0];
    database.Directory = folder.path();
    database.Open();
    database.Connection().Exec(QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3)"));
    tool->AddQueries(1);
    TOxDBQuery& query = *tool->Queries()[0];

    const TOxStatementKey key = TOxStatementKey::Numbered(QStringLiteral("SELECT x FROM t WHERE x >= ?1 ORDER BY x"));
    const TOxStatementKey other = TOxStatementKey::Numbered(QStringLiteral("SELECT count(*) FROM t"));
    const TOxStatementKey unnumbered = TOxStatementKey::Unnumbered(QStringLiteral("SELECT count(*) FROM t"));
    EXPECT_NE(key.Number(), 0u);
    EXPECT_NE(key.Number(), other.Number());
    EXPECT_EQ(unnumbered.Number(), 0u);

    TOxSqliteStatement& byKey = query.StatementToBindWhole(key);
    EXPECT_EQ(&query.StatementToBindWhole(key.Sql()), &byKey);
    EXPECT_EQ(&query.StatementToBindWhole(unnumbered), &query.StatementToBindWhole(other));
    EXPECT_NE(&query.StatementToBindWhole(other), &byKey);

    byKey.BindInt64(1, 2);
    ASSERT_TRUE(byKey.Step());
    EXPECT_EQ(byKey.ColumnInt(0), 2);
    // Asked again inside its rows: started over, the binding kept.
    TOxSqliteStatement& again = query.StatementToBindWhole(key);
    EXPECT_EQ(&again, &byKey);
    ASSERT_TRUE(again.Step());
    EXPECT_EQ(again.ColumnInt(0), 2);
    again.Reset();

    query.Close();
    TOxSqliteStatement& anew = query.StatementToBindWhole(key);
    anew.BindInt64(1, 3);
    ASSERT_TRUE(anew.Step());
    EXPECT_EQ(anew.ColumnInt(0), 3);
    anew.Reset();

    database.Close();
    try {
        query.StatementToBindWhole(key);
        ADD_FAILURE() << "a closed database handed out a statement";
    } catch (const EOxSqliteError& error) {
        EXPECT_EQ(error.ErrorCode(), SQLITE_MISUSE);
    }
}
