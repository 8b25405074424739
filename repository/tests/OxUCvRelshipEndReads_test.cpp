/*
 * Stores six relationship rows with raw SQL in a new SQLite database, then reads them back by key
 * through one shared query object in three different orders. Both ends of each record are compared
 * with the values its row was stored from, so an end carried over from the row read before fails
 * the test.
 */
#include "OxTestSupport.h"
#include "OxUCvRecordMapping.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

// The repository id of a relationship's ends is read as one shared text
// while rows repeat it: rows that name other repositories, in another case,
// or none, read back each with its own ends, whatever was read before.
TEST(RelshipEndReads, EachRowKeepsItsOwnRepositoryIds)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto tool = DBAccessToolFactory().CreateTool();
    TOxDBDatabase* database = tool->Databases().GetItem(0);
    database->Directory = folder.path();
    database->Open();
    CreateMissingTables(database->Connection());
    TOxDBQuery query(tool.get());

    const QString here = QStringLiteral("{11111111-1111-4111-8111-111111111111}");
    const QString there = QStringLiteral("{22222222-2222-4222-8222-222222222222}");
    struct Row {
        const char* Id;
        QVariant FromRepos; // an invalid QVariant stores NULL
        QVariant ToRepos;
    };
    // F's id has 37 characters but 38 bytes in UTF-8, the byte count of an ordinary braced id, so
    // a comparison of byte lengths alone does not tell it from the others.
    const Row rows[] = {
        { "A", here, here },
        { "B", there, here },
        { "C", here, there },
        { "D", here.toLower(), here },
        { "E", QVariant(), QString() },
        { "F", QStringLiteral("{1111111\u00e4-1111-4111-8111-11111111111}"), here },
    };
    TOxSqliteStatement insert(query.Connection(),
        QStringLiteral("INSERT INTO Relationships (Id, RelationshipType, RelationshipNature, FromItemReposId, "
                       "FromItemId, ToItemReposId, ToItemId) VALUES (?1, 0, 0, ?2, 'from', ?3, 'to')"));
    for (const Row& row : rows) {
        insert.BindText(1, QString::fromLatin1(row.Id));
        for (int parameter : { 2, 3 }) {
            const QVariant& value = parameter == 2 ? row.FromRepos : row.ToRepos;
            value.isValid() ? insert.BindText(parameter, value.toString()) : insert.BindNull(parameter);
        }
        insert.Step();
        // The prepared statement has to be reset before it can run for the next row. SQLite keeps
        // the old bindings over a reset, so a NULL must be bound explicitly.
        insert.Reset();
    }
    // The third order reads A, B and C twice in succession, which mixes repeated ids with changing
    // ones.
    for (const char* order : { "ABCDEF", "FEDCBA", "AAEBBDCCF" }) {
        for (const char* id = order; *id; ++id) {
            const Row& row = *std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) { return *r.Id == *id; });
            SCOPED_TRACE(std::string(order) + ": " + row.Id);
            TOxCvRelshipRec rec;
            ASSERT_TRUE(ReadRecByKey(query, QString::fromLatin1(row.Id), rec));
            EXPECT_EQ(rec.FromItem, MakeRQId(row.FromRepos.toString(), QStringLiteral("from")));
            EXPECT_EQ(rec.ToItem, MakeRQId(row.ToRepos.toString(), QStringLiteral("to")));
        }
    }
}
