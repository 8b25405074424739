#include "OxUDBTools.h"

#include <QTemporaryDir>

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
