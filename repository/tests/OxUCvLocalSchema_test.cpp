/*
 * Checks the table descriptions that LocalSchemaTables returns and the SQLite database that
 * CreateMissingTables builds from them. Two tests compare the descriptions with expectations
 * written out here. The tests of the fixture work on a real file in a temporary folder, call
 * CreateMissingTables and read the result back with their own SQL: schema entries, rows, versions
 * and query plans. Tests of a later start alter the file, replace the connection and call
 * CreateMissingTables again. The query helpers go through the member db, so it must hold an open
 * connection whenever one of them is used.
 */
#include "OxUCvLocalSchema.h"
#include "OxUExceptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// folder and database and none sees the tables of another.
class LocalSchema : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tempDir.isValid());
        // A folder name outside ASCII, as user folders often are.
        folder = QDir(tempDir.path()).filePath(QStringLiteral("Dätenbank ü"));
        // SQLite creates a missing database file but not the folders that lead to it.
        ASSERT_TRUE(QDir().mkpath(folder));
        fileName = QDir(folder).filePath(QStringLiteral("Repository.db"));
        db = OpenConnection();
    }

    // The caller owns the connection. Tests that imitate a restart reset db first and then assign
    // the result of this, so the old connection is closed before the new one opens.
    std::unique_ptr<TOxSqliteDatabase> OpenConnection()
    {
        auto connection = std::make_unique<TOxSqliteDatabase>(fileName, sofReadWrite | sofCreate | sofWal);
        // With this off, the rows that INSERT OR REPLACE removes do not fire delete triggers, and
        // the text indexes would keep their old words. The setting belongs to the connection and
        // not to the file, so it is made on each opening.
        connection->Exec(QStringLiteral("PRAGMA recursive_triggers = ON"));
        return connection;
    }

    // Runs a query and returns the first column of its first row. The default null string means
    // that nothing is bound, while an empty string that is not null is bound to ?1. A query
    // without a row counts as a failure.
    qint64 QueryInt(const QString& sql, const QString& parameter = QString())
    {
        TOxSqliteStatement statement(*db, sql);
        if (!parameter.isNull())
            statement.BindText(1, parameter);
        EXPECT_TRUE(statement.Step()) << sql.toStdString();
        return statement.ColumnInt64(0);
    }

    qint64 RowCount(const QString& table)
    {
        return QueryInt(QStringLiteral("SELECT count(*) FROM ") + OxSqlName(table));
    }

    // Returns the first column of all rows in the order the query delivers them, and an empty list
    // for no rows. Callers that compare with an ordered list need an ORDER BY.
    QStringList Column0(const QString& sql)
    {
        QStringList values;
        TOxSqliteStatement statement(*db, sql);
        while (statement.Step())
            values << statement.ColumnText(0);
        return values;
    }

    // Every schema object with its SQL, to see that nothing was added or changed.
    QStringList SchemaSnapshot()
    {
        // Indexes that SQLite makes itself for a primary key have no SQL text. Joining NULL with
        // || gives NULL, so without ifnull their type and name would be lost from the entry. The
        // fixed order makes two snapshots comparable as lists.
        return Column0(QStringLiteral(
            "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_schema ORDER BY type, name"));
    }

    // The numbers from 0 to OxCvTableCount - 1 in ascending order, which is also what
    // CreateMissingTables has to return when no table exists yet.
    QList<int> AllTableNumbers()
    {
        QList<int> numbers;
        for (int i = 0; i < OxCvTableCount; ++i)
            numbers << i;
        return numbers;
    }

    // Members are destroyed in reverse order, so db, declared last, closes the file before this
    // removes the folder. The other way round the removal could fail on Windows, where an open
    // file usually cannot be deleted.
    QTemporaryDir tempDir;
    QString folder;
    QString fileName;
    std::unique_ptr<TOxSqliteDatabase> db;
};

// The order counts as well as the content: the tests read the table by rowid and compare the whole
// list. The captions below are used in the same way.
const QStringList CategorySeeds = { "Business", "Competition", "Contacts", "Expenses", "Favorites", "Follow-up",
    "Goals/Objectives", "Hobbies", "Holiday", "Ideas", "International", "Key Customer", "Miscellaneous", "Pending",
    "Personal", "Status", "Suppliers", "VIP", "Work" };

const QStringList CaptionSeeds = { "For discussions see", "For example see", "contains examples for",
    "contains notes about", "Followup task", "is an example of", "is explained in", "is related to", "More details in",
    "My notes on this topic", "Precedent set by" };

// Describes a table with a single text column that is its primary key, plus one index on it.
// Because the seeds fill the key column, a repeated seed makes the seeding fail, which the test of
// a failed table relies on.
TOxDBTableDef SmallTable(int number, const char* name, QStringList seeds)
{
    TOxDBTableDef table;
    table.Number = number;
    table.Name = QLatin1String(name);
    TOxDBColumnDef key;
    key.Name = QStringLiteral("Name");
    key.FieldType = dftVarChar;
    key.Size = 38;
    table.Columns << key;
    table.PrimaryKey << key.Name;
    table.Indexes << TOxDBIndexDef { QStringLiteral("IndexName"), key.Name, true };
    table.SeedRows = std::move(seeds);
    return table;
}

} // namespace

// Pins the number, name and column count of each table, so that a renumbered, renamed or widened
// table is noticed here. It needs no database.
TEST(LocalSchemaTables, NumbersNamesAndColumnCountsAreTheRepositoryLayout)
{
    struct Expected {
        int number;
        const char* name;
        int columns;
    };
    const Expected expected[] = { { tnItems, "Items", 17 }, { tnRelationships, "Relationships", 12 },
        { tnAssociations, "Associations", 10 }, { tnTrashRelships, "TrashRelships", 6 },
        { tnCategories, "Categories", 1 }, { tnItemCategories, "ItemCategories", 2 },
        { tnDocBaseItems, "DocBaseItems", 15 }, { tnFileItems, "FileItems", 13 }, { tnCAttribTypes, "CAttribTypes", 4 },
        { tnItemCAttribSetTypeExtns, "ItemCAttribSetTypeExtns", 2 },
        { tnItemCAttribValueExtns, "ItemCAttribValueExtns", 3 }, { tnCAttribBooleanVals, "CAttribBooleanVals", 2 },
        { tnCAttribIntegerVals, "CAttribIntegerVals", 2 }, { tnCAttribStringVals, "CAttribStringVals", 2 },
        { tnCAttribTimestampVals, "CAttribTimestampVals", 2 }, { tnCAttribDateVals, "CAttribDateVals", 2 },
        { tnCAttribTimeVals, "CAttribTimeVals", 2 }, { tnCAttribFloatVals, "CAttribFloatVals", 2 },
        { tnCAttribMoneyVals, "CAttribMoneyVals", 2 }, { tnExtensions, "Extensions", 5 },
        { tnLocalRepositories, "LocalRepositories", 5 }, { tnServerRepositories, "ServerRepositories", 12 },
        { tnAccessControlExtns, "AccessControlExtns", 6 }, { tnLockExtns, "LockExtns", 6 }, { tnEmails, "Emails", 10 },
        { tnNotes, "Notes", 3 }, { tnAssnCaptions, "AssnCaptions", 1 }, { tnDynSiteParams, "DynSiteParams", 3 },
        { tnDirWatchers, "DirWatchers", 6 }, { tnIndexServiceReqs, "IndexServiceReqs", 7 },
        { tnWordIndexCaptions, "WordIndexCaptions", 4 }, { tnWordIndexContent, "WordIndexContent", 4 },
        { tnWordIndexDescriptions, "WordIndexDescriptions", 4 }, { tnWordIndexCAStrings, "WordIndexCAStrings", 4 },
        { tnKIQFModifications, "KIQFModifications", 4 }, { tnKeywordIndex, "KeywordIndex", 4 },
        { tnKeywordExtns, "KeywordExtns", 2 }, { tnHighlights, "Highlights", 17 },
        { tnHighlightedDocs, "HighlightedDocs", 8 }, { tnReferenceFormatFields, "ReferenceFormatFields", 11 },
        { tnTasks, "Tasks", 11 }, { tnAlarms, "Alarms", 8 }, { tnRecurrenceExtns, "RecurrenceExtns", 5 },
        { tnDiscussionServers, "DiscussionServers", 12 }, { tnDiscussionGroups, "DiscussionGroups", 11 },
        { tnDiscussionPostings, "DiscussionPostings", 11 }, { tnSearches, "Searches", 7 } };
    // The loop below sees only the tables listed above. A table added to the schema without an
    // entry here would go unchecked, so a differing count ends the test.
    ASSERT_EQ(std::size(expected), std::size_t(OxCvTableCount));
    ASSERT_EQ(LocalSchemaTables().size(), OxCvTableCount);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const TOxDBTableDef& table = LocalSchemaTable(e.number);
        EXPECT_EQ(table.Number, e.number);
        EXPECT_EQ(table.Name, QLatin1String(e.name));
        EXPECT_EQ(table.Columns.size(), e.columns);
        // The look-up by name ignores case: "ITEMS" has to give the number of Items.
        EXPECT_EQ(LocalSchemaTableNumber(QString::fromLatin1(e.name).toUpper()), e.number);
    }
    // A name outside the numbered tables gives -1, whereas a number outside 0 to OxCvTableCount -
    // 1 throws. The two calls below try the nearest number beyond each end.
    EXPECT_EQ(LocalSchemaTableNumber(QStringLiteral("TableVersions")), -1);
    EXPECT_THROW(LocalSchemaTable(-1), EListError);
    EXPECT_THROW(LocalSchemaTable(OxCvTableCount), EListError);
}

// Takes at least one column of each kind of interest and checks its declared type, the SQLite type
// its values are stored as, and its size.
TEST(LocalSchemaTables, StoredFormsFollowTheDeclaredTypes)
{
    struct Case {
        int table;
        const char* column;
        TOxDBFieldType type;
        TOxSqliteType stored;
        int size;
    };
    // Booleans, dates, times, timestamps and the money values are all stored as integers; only
    // dftFloat is stored as a float. The size is 0 for the types that have no length of their own,
    // memos and blobs included.
    const Case cases[] = {
        { tnItems, "Id", dftVarChar, sqtText, 38 },
        { tnItems, "ItemType", dftWord, sqtInteger, 0 },
        { tnItems, "IsEmbedded", dftBoolean, sqtInteger, 0 },
        { tnItems, "CreatedTimestamp", dftTimestamp, sqtInteger, 0 },
        { tnItems, "Category", dftMemo, sqtText, 0 },
        { tnDocBaseItems, "FileSize", dftLargeInt, sqtInteger, 0 },
        { tnDocBaseItems, "ContentFileExtn", dftVarChar, sqtText, 8 },
        { tnDocBaseItems, "Content", dftBlob, sqtBlob, 0 },
        { tnCAttribStringVals, "Value", dftVarChar, sqtText, 512 },
        { tnCAttribDateVals, "Value", dftDate, sqtInteger, 0 },
        { tnCAttribTimeVals, "Value", dftTime, sqtInteger, 0 },
        { tnCAttribFloatVals, "Value", dftFloat, sqtFloat, 0 },
        { tnCAttribMoneyVals, "Value", dftNumeric, sqtInteger, 0 },
        { tnHighlights, "HltTextForSorting", dftVarChar, sqtText, 128 },
        { tnHighlightedDocs, "DocId", dftAutoInc, sqtInteger, 0 },
        { tnReferenceFormatFields, "FormatString", dftChar, sqtText, 250 },
        { tnRelationships, "Caption", dftVarChar, sqtText, 250 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " of " + LocalSchemaTableName(c.table).toStdString());
        const TOxDBTableDef& table = LocalSchemaTable(c.table);
        const int index = table.ColumnIndex(QLatin1String(c.column));
        // The index is used as a subscript below, so a column that is not found has to end the
        // test here.
        ASSERT_GE(index, 0);
        EXPECT_EQ(table.Columns[index].FieldType, c.type);
        EXPECT_EQ(table.Columns[index].StoredType(), c.stored);
        EXPECT_EQ(table.Columns[index].Size, c.size);
    }
    EXPECT_EQ(LocalSchemaTable(tnItems).Version(), OxCvDatabaseVersion);
}

// The plain first start: all tables are reported as made, in ascending order, and each has its
// seed rows and its version entry.
TEST_F(LocalSchema, AnEmptyFolderGetsEveryTableWithItsSeedRowsAndVersion)
{
    EXPECT_EQ(CreateMissingTables(*db), AllTableNumbers());

    for (const TOxDBTableDef& table : LocalSchemaTables()) {
        SCOPED_TRACE(table.Name.toStdString());
        EXPECT_TRUE(TableExists(*db, table.Name));
        // Holds for tables without seeds too: their SeedRows is empty, so they must have 0 rows.
        EXPECT_EQ(RowCount(table.Name), table.SeedRows.size());
        quint32 version = 0;
        EXPECT_TRUE(ReadTableVersion(*db, table.Name, version));
        EXPECT_EQ(version, table.Version());
    }
    // Rows added to these tables get rising rowids, so this order shows that the seeds were
    // inserted in the order in which they are listed.
    EXPECT_EQ(Column0(QStringLiteral("SELECT Category FROM Categories ORDER BY rowid")), CategorySeeds);
    EXPECT_EQ(Column0(QStringLiteral("SELECT Caption FROM AssnCaptions ORDER BY rowid")), CaptionSeeds);

    quint32 version = 0;
    // The name is given in lower case on purpose, since the version look-up ignores case.
    ASSERT_TRUE(ReadTableVersion(*db, QStringLiteral("items"), version));
    // A version holds one number in the upper 16 bits and another in the lower 16. Here 2 and 5
    // give 131072 + 5 = 131077; the tables below have 2 and 1, which is 131073, and Relationships
    // has 2 and 0.
    EXPECT_EQ(version, (2u << 16) | 5u);
    for (const char* name : { "FileItems", "CAttribTypes", "Tasks", "Alarms" }) {
        ASSERT_TRUE(ReadTableVersion(*db, QLatin1String(name), version));
        EXPECT_EQ(version, (2u << 16) | 1u) << name;
    }
    ASSERT_TRUE(ReadTableVersion(*db, QStringLiteral("Relationships"), version));
    EXPECT_EQ(version, 2u << 16);
    EXPECT_FALSE(ReadTableVersion(*db, QStringLiteral("NoSuchTable"), version));
}

// Compares the tables as SQLite reports them with their descriptions, column by column and index
// by index, and also looks for indexes that no description mentions.
TEST_F(LocalSchema, ColumnsKeysAndIndexesExistAsDescribed)
{
    CreateMissingTables(*db);
    for (const TOxDBTableDef& table : LocalSchemaTables()) {
        SCOPED_TRACE(table.Name.toStdString());
        TOxSqliteStatement info(*db, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)"));
        info.BindText(1, table.Name);
        int column = 0;
        while (info.Step()) {
            // A table with more columns than described would otherwise lead to a subscript past
            // the end of the list.
            ASSERT_LT(column, table.Columns.size());
            const TOxDBColumnDef& def = table.Columns[column];
            EXPECT_EQ(info.ColumnText(0), def.Name);
            EXPECT_EQ(info.ColumnText(1), def.SqlType());
            // SQLite reports the place of a column in the key counted from 1, and 0 for a column
            // outside it. indexOf gives -1 for such a column, so adding 1 maps both cases: -1
            // becomes 0, and the second key column goes from 1 to 2.
            const int keyPosition = int(table.PrimaryKey.indexOf(def.Name)) + 1;
            EXPECT_EQ(info.ColumnInt(3), keyPosition) << def.Name.toStdString();
            // Checked in one direction only: a column that refuses NULL although its description
            // does not ask for it is no failure.
            if (def.NotNull) {
                EXPECT_EQ(info.ColumnInt(2), 1) << def.Name.toStdString();
            }
            ++column;
        }
        EXPECT_EQ(column, table.Columns.size());

        for (const TOxDBIndexDef& index : table.Indexes) {
            TOxSqliteStatement found(
                *db, QStringLiteral("SELECT tbl_name, sql FROM sqlite_schema WHERE type = 'index' AND name = ?1"));
            found.BindText(1, table.SqlIndexName(index));
            ASSERT_TRUE(found.Step()) << index.Name.toStdString();
            EXPECT_EQ(found.ColumnText(0), table.Name);
            EXPECT_TRUE(found.ColumnText(1).contains(OxSqlName(index.Column)));
            // Comparing the two truth values also catches an index that ignores case without being
            // described so.
            EXPECT_EQ(found.ColumnText(1).contains(QStringLiteral("COLLATE NOCASE")), index.NoCase)
                << index.Name.toStdString();
        }
        // The indexes SQLite adds for primary keys have no SQL and are left out, so the count has
        // to equal the described indexes exactly. A surplus index fails here, as the loop above
        // cannot see one.
        EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 "
                                          "AND sql IS NOT NULL"),
                      table.Name),
            table.Indexes.size());
        // A text index has to exist exactly when the description names columns for it; one made
        // needlessly fails as well.
        EXPECT_EQ(TableExists(*db, table.Name + QStringLiteral("TextIndex")), !table.TextIndexColumns.isEmpty());
    }
    // Both tables name an index "IndexItemId"; each must have its own.
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN "
                                      "('ItemCategories_IndexItemId', 'Extensions_IndexItemId')")),
        2);
}

// SQLite uses an index for a comparison only if both have the same collation. The plans therefore
// show whether the indexes were really made with NOCASE and serve such look-ups.
TEST_F(LocalSchema, CaseInsensitiveKeysAreUsedByNoCaseLookUps)
{
    CreateMissingTables(*db);
    struct Case {
        const char* table;
        const char* column;
        const char* index;
    };
    const Case cases[] = { { "ItemCategories", "Category", "ItemCategories_IndexCategory" },
        { "KeywordIndex", "Keyword", "KeywordIndex_IndexKeyword" }, { "Highlights", "URL", "Highlights_IndexHltUrl" },
        { "HighlightedDocs", "PageTitle", "HighlightedDocs_IndexHPgPageTitle" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TOxSqliteStatement plan(*db,
            QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM %1 WHERE %2 = ?1 COLLATE NOCASE")
                .arg(QLatin1String(c.table), QLatin1String(c.column)));
        plan.BindText(1, QStringLiteral("x"));
        QString details;
        // The fourth column of the plan is its readable text, which names the index a step uses. A
        // full scan would not mention the expected one.
        while (plan.Step())
            details += plan.ColumnText(3);
        EXPECT_TRUE(details.contains(QLatin1String(c.index))) << details.toStdString();
    }

    db->Exec(QStringLiteral("INSERT INTO KeywordIndex (Id, Keyword) VALUES (1, 'Travel')"));
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT Id FROM KeywordIndex WHERE Keyword = ?1 COLLATE NOCASE"),
                  QStringLiteral("tRAVEL")),
        1);
}

// Writes one row into each table with a value that fits each column's stored type, then reads the
// row back and compares the types and the texts.
TEST_F(LocalSchema, EveryColumnKeepsItsStoredForm)
{
    CreateMissingTables(*db);
    // Texts that look like numbers stay texts, integers stay integers: a
    // column of the wrong affinity would turn "0012" into 12.
    for (const TOxDBTableDef& table : LocalSchemaTables()) {
        SCOPED_TRACE(table.Name.toStdString());
        QStringList names;
        QStringList marks;
        // Builds the column list and the numbered placeholders side by side; two columns give
        // ?1,?2. Bound parameters count from 1 and the column list from 0, hence the i + 1 here
        // and in the binds.
        for (int i = 0; i < table.Columns.size(); ++i) {
            names << OxSqlName(table.Columns[i].Name);
            marks << QStringLiteral("?%1").arg(i + 1);
        }
        TOxSqliteStatement insert(*db,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(OxSqlName(table.Name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        for (int i = 0; i < table.Columns.size(); ++i) {
            switch (table.Columns[i].StoredType()) {
            case sqtText:
                insert.BindText(i + 1, QStringLiteral("0012"));
                break;
            case sqtFloat:
                insert.BindDouble(i + 1, 1.5);
                break;
            case sqtBlob:
                // The length is given because the data begins with a zero byte; without it
                // QByteArray would stop there and be empty.
                insert.BindBlob(i + 1, QByteArray("\x00\x01", 2));
                break;
            default:
                // A text column would turn this into '42' and a float column into 42.0, so a
                // wrongly declared integer column shows up in the type check.
                insert.BindInt64(i + 1, 42);
                break;
            }
        }
        insert.Step();
        // Taken right after the insert, because the next insert on this connection changes it. The
        // rowid finds the row again whatever the table's own key is.
        const qint64 rowId = db->LastInsertRowId();

        TOxSqliteStatement select(*db,
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1")
                .arg(names.join(QLatin1Char(',')), OxSqlName(table.Name)));
        select.BindInt64(1, rowId);
        ASSERT_TRUE(select.Step());
        for (int i = 0; i < table.Columns.size(); ++i) {
            // The type is read before the text, since SQLite no longer defines the type of a value
            // once it has been converted for reading.
            EXPECT_EQ(select.ColumnType(i), table.Columns[i].StoredType()) << table.Columns[i].Name.toStdString();
            if (table.Columns[i].StoredType() == sqtText) {
                EXPECT_EQ(select.ColumnText(i), QStringLiteral("0012"));
            }
        }
    }
}

// Covers refused NULL keys, refused duplicates and the numbers given out for DocId.
TEST_F(LocalSchema, KeyColumnsRefuseNullAndDuplicates)
{
    CreateMissingTables(*db);
    // Leaving the key out inserts NULL. SQLite accepts NULL in a primary key that is not an
    // integer unless the column is declared NOT NULL, so this depends on that declaration.
    EXPECT_THROW(db->Exec(QStringLiteral("INSERT INTO Items (ItemType) VALUES (1)")), EOxSqliteError);
    EXPECT_THROW(db->Exec(QStringLiteral("INSERT INTO Highlights (Style) VALUES (1)")), EOxSqliteError);
    db->Exec(QStringLiteral("INSERT INTO ItemCategories VALUES ('{A}', 'Work')"));
    EXPECT_THROW(db->Exec(QStringLiteral("INSERT INTO ItemCategories VALUES ('{A}', 'Work')")), EOxSqliteError);
    // The categories of an item are distinct as stored, as the engine's key was.
    db->Exec(QStringLiteral("INSERT INTO ItemCategories VALUES ('{A}', 'work')"));

    // The engine fills DocId and never hands out a number twice.
    db->Exec(QStringLiteral("INSERT INTO HighlightedDocs (URL) VALUES ('a')"));
    db->Exec(QStringLiteral("INSERT INTO HighlightedDocs (URL) VALUES ('b')"));
    // The two rows got 1 and 2. An ordinary rowid is the highest present plus 1, so after the
    // delete below the next row would get 2 again; the expected 3 shows that used numbers are
    // remembered.
    EXPECT_EQ(db->LastInsertRowId(), 2);
    db->Exec(QStringLiteral("DELETE FROM HighlightedDocs WHERE DocId = 2"));
    db->Exec(QStringLiteral("INSERT INTO HighlightedDocs (URL) VALUES ('c')"));
    EXPECT_EQ(db->LastInsertRowId(), 3);
    // A number given by the caller is stored as it is; the automatic numbering applies only when
    // DocId is left out.
    db->Exec(QStringLiteral("INSERT INTO HighlightedDocs (DocId, URL) VALUES (7, 'd')"));
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM HighlightedDocs WHERE DocId = 7")), 1);
}

TEST_F(LocalSchema, OpeningAgainAddsNothingAndKeepsOlderVersions)
{
    CreateMissingTables(*db);
    const QStringList before = SchemaSnapshot();
    // Lowers the entry from 131072 to 65536, so that an opening which rewrites versions would be
    // noticed. The snapshot holds definitions and no rows, so this change does not disturb the
    // comparison below.
    WriteTableVersion(*db, QStringLiteral("Relationships"), 1u << 16);

    db.reset();
    db = OpenConnection();
    // Nothing was missing, so no table is reported. The row counts below also show that the seeds
    // are not inserted a second time.
    EXPECT_TRUE(CreateMissingTables(*db).isEmpty());

    EXPECT_EQ(SchemaSnapshot(), before);
    EXPECT_EQ(RowCount(QStringLiteral("Categories")), CategorySeeds.size());
    EXPECT_EQ(RowCount(QStringLiteral("AssnCaptions")), CaptionSeeds.size());
    quint32 version = 0;
    ASSERT_TRUE(ReadTableVersion(*db, QStringLiteral("Relationships"), version));
    EXPECT_EQ(version, 1u << 16);
}

TEST_F(LocalSchema, ATableMadeBeforeTheChildrenIndexGainsItAndPagesUseIt)
{
    CreateMissingTables(*db);
    const QStringList complete = SchemaSnapshot();
    // Without this index the file looks like one made before the index was introduced.
    db->Exec(QStringLiteral("DROP INDEX Relationships_IndexRelshipFromItemIdId"));
    db->Exec(QStringLiteral("INSERT INTO Relationships (Id, FromItemId) VALUES ('{1}', '{F}')"));

    db.reset();
    db = OpenConnection();
    // The returned list names new tables only, so it stays empty although an index is added. The
    // snapshot must match down to the SQL of the index, and the row inserted above shows that the
    // table itself was not remade.
    EXPECT_TRUE(CreateMissingTables(*db).isEmpty());
    EXPECT_EQ(SchemaSnapshot(), complete);
    EXPECT_EQ(RowCount(QStringLiteral("Relationships")), 1);

    // A page of a folder's children neither walks nor sorts the folder.
    TOxSqliteStatement plan(*db,
        QStringLiteral("EXPLAIN QUERY PLAN SELECT Id FROM Relationships WHERE ((RelationshipNature = ?1) OR "
                       "(RelationshipNature = ?2)) AND (FromItemId = ?3) AND (Id > ?4) ORDER BY Id LIMIT 200"));
    QString details;
    while (plan.Step())
        details += plan.ColumnText(3) + QLatin1Char('\n');
    // Within one FromItemId the index is ordered by Id. One seek thus reaches the first Id after
    // ?4, and the rows follow in the wanted order until the limit; the RelationshipNature
    // conditions merely filter them. Joining the plan's steps with line breaks keeps this match
    // from spanning two steps.
    EXPECT_TRUE(details.contains(QStringLiteral("Relationships_IndexRelshipFromItemIdId (FromItemId=? AND Id>?)")))
        << details.toStdString();
    // SQLite reports a separate sort for ORDER BY as a temporary B-tree.
    EXPECT_FALSE(details.contains(QStringLiteral("TEMP B-TREE"))) << details.toStdString();
}

// Drops one seeded table and one with a text index, and checks that these two come back fresh
// while the rows of the others stay.
TEST_F(LocalSchema, AMissingTableIsRecreatedAloneWithItsSeeds)
{
    CreateMissingTables(*db);
    db->Exec(QStringLiteral("INSERT INTO Items (Id, ItemType) VALUES ('{1}', 2)"));
    // The same extra row goes into two seeded tables. It must survive in Categories, which then
    // has one row more than its seeds, and vanish from AssnCaptions, which is dropped and seeded
    // anew.
    db->Exec(QStringLiteral("INSERT INTO Categories VALUES ('Mine')"));
    db->Exec(QStringLiteral("INSERT INTO AssnCaptions VALUES ('Mine')"));
    db->Exec(QStringLiteral("INSERT INTO WordIndexContent VALUES ('{1}', 2, 'oldword', '')"));
    db->Exec(QStringLiteral("DROP TABLE AssnCaptions"));
    db->Exec(QStringLiteral("DROP TABLE WordIndexContent"));
    // Taken after the drops, so it holds what was left standing. The new call may add to these
    // entries but must not change or remove one, which is why the check at the end uses contains
    // and not equality.
    const QStringList before = SchemaSnapshot();

    // The result follows the order of the tables in the schema, not the order in which they were
    // dropped.
    EXPECT_EQ(CreateMissingTables(*db), (QList<int> { tnAssnCaptions, tnWordIndexContent }));

    EXPECT_EQ(Column0(QStringLiteral("SELECT Caption FROM AssnCaptions ORDER BY rowid")), CaptionSeeds);
    EXPECT_EQ(RowCount(QStringLiteral("Categories")), CategorySeeds.size() + 1);
    EXPECT_EQ(RowCount(QStringLiteral("Items")), 1);
    EXPECT_EQ(RowCount(QStringLiteral("WordIndexContent")), 0);
    // The text index left by the dropped table went with it.
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM WordIndexContentTextIndex WHERE "
                                      "WordIndexContentTextIndex MATCH 'oldword'")),
        0);
    for (const QString& entry : before)
        EXPECT_TRUE(SchemaSnapshot().contains(entry)) << entry.toStdString();
}

// Each table is made as a unit of definition, index, seeds and version. A failure undoes the table
// it happens in, and the tables finished earlier stay.
TEST_F(LocalSchema, AFailedTableLeavesTheOnesBeforeCompleteAndIsMadeOnTheNextOpen)
{
    const TOxDBTableDef first = SmallTable(0, "First", { "a", "b" });
    // The second seed repeats the key, so the seeding fails half-way.
    TOxDBTableDef second = SmallTable(1, "Second", { "dup", "dup" });
    EXPECT_THROW(CreateMissingTables(*db, { first, second }), EOxSqliteError);

    EXPECT_EQ(Column0(QStringLiteral("SELECT Name FROM First ORDER BY rowid")), (QStringList { "a", "b" }));
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'First_IndexName'")), 1);
    EXPECT_FALSE(TableExists(*db, QStringLiteral("Second")));
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'Second_IndexName'")), 0);
    quint32 version = 0;
    EXPECT_FALSE(ReadTableVersion(*db, QStringLiteral("Second"), version));
    // A transaction left open by the exception would still surround the next call on this
    // connection.
    EXPECT_FALSE(db->InTransaction());

    second.SeedRows = { "dup", "other" };
    // Only the number of Second is returned. First already exists and is left alone, so it still
    // has 2 rows and not 4.
    EXPECT_EQ(CreateMissingTables(*db, { first, second }), QList<int> { 1 });
    EXPECT_EQ(Column0(QStringLiteral("SELECT Name FROM Second ORDER BY rowid")), (QStringList { "dup", "other" }));
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'Second_IndexName'")), 1);
    EXPECT_EQ(RowCount(QStringLiteral("First")), 2);
    EXPECT_TRUE(ReadTableVersion(*db, QStringLiteral("Second"), version));
}

TEST_F(LocalSchema, AnIndexThatCannotBeMadeLeavesItsTableAbsentUntilTheNextOpen)
{
    // Something else holds the name of an index of table 5.
    db->Exec(QStringLiteral("CREATE TABLE ItemCategories_IndexCategory (x)"));
    // Tables and indexes share one set of names in SQLite, so the index cannot be created while a
    // table has its name.
    EXPECT_THROW(CreateMissingTables(*db), EOxSqliteError);
    for (int number = 0; number < tnItemCategories; ++number)
        EXPECT_TRUE(TableExists(*db, LocalSchemaTableName(number))) << number;
    EXPECT_FALSE(TableExists(*db, QStringLiteral("ItemCategories")));
    // The table's other index has to be absent too, whichever of the two is made first.
    EXPECT_EQ(
        QueryInt(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'ItemCategories_IndexItemId'")), 0);
    EXPECT_EQ(RowCount(QStringLiteral("Categories")), CategorySeeds.size());

    db->Exec(QStringLiteral("DROP TABLE ItemCategories_IndexCategory"));
    QList<int> rest;
    // Starts with ItemCategories itself: the failure ended the whole call, so neither it nor any
    // table after it was made.
    for (int number = tnItemCategories; number < OxCvTableCount; ++number)
        rest << number;
    EXPECT_EQ(CreateMissingTables(*db), rest);
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = "
                                      "'ItemCategories' AND sql IS NOT NULL")),
        2);
    EXPECT_EQ(RowCount(QStringLiteral("Categories")), CategorySeeds.size());
}

// Two threads with a connection each start on the same file. Together they must make every table
// once, and neither may fail because the other holds the lock.
TEST_F(LocalSchema, TwoConnectionsCreatingAtOnceMakeEachTableOnce)
{
    db.reset();
    QList<int> created[2];
    bool failed[2] = { false, false };
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The arrays are
        // captured by reference and outlive the threads, which are joined below; each thread
        // writes its own element only, so no lock is needed.
        threads[t] = std::thread([this, t, &created, &failed] {
            try {
                TOxSqliteDatabase connection(fileName, sofReadWrite | sofCreate | sofWal);
                created[t] = CreateMissingTables(connection);
            } catch (const EOxSqliteError&) {
                // An exception that leaves a thread's function ends the program, so the failure is
                // noted here and tested after the join.
                failed[t] = true;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(failed[0]);
    EXPECT_FALSE(failed[1]);

    // Which thread makes which table depends on timing, so the two lists are joined and sorted.
    // For example {0, 2} and {1} give {0, 1, 2}; a table made twice would appear twice, and one
    // made by neither would leave a gap.
    QList<int> all = created[0] + created[1];
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, AllTableNumbers());
    db = OpenConnection();
    EXPECT_EQ(RowCount(QStringLiteral("Categories")), CategorySeeds.size());
    EXPECT_EQ(RowCount(QStringLiteral("AssnCaptions")), CaptionSeeds.size());
}

// Checks that each kind of change to a table's rows reaches its text index, and that words which
// are gone are no longer found.
TEST_F(LocalSchema, TextIndexesFollowInsertsUpdatesReplacesAndDeletes)
{
    CreateMissingTables(*db);
    // Both uses of %1 take the table name, since arg replaces every occurrence of the lowest
    // marker. The query stands in the SQL as written, so it must not contain a single quote.
    const auto matches = [this](const char* table, const char* query) {
        // The index alone, not joined to the rows: a stale entry shows.
        return QueryInt(QStringLiteral("SELECT count(*) FROM %1TextIndex WHERE %1TextIndex MATCH '%2'")
                            .arg(QLatin1String(table), QLatin1String(query)));
    };
    db->Exec(QStringLiteral("INSERT INTO WordIndexCaptions VALUES ('{1}', 0, 'apple banana', 'applebanana')"));
    db->Exec(QStringLiteral("INSERT INTO WordIndexCaptions VALUES ('{2}', 0, 'cherry', '')"));
    EXPECT_EQ(matches("WordIndexCaptions", "apple"), 1);
    EXPECT_EQ(matches("WordIndexCaptions", "APPLE"), 1);
    // The word pairs are not indexed: phrases match by position.
    EXPECT_EQ(matches("WordIndexCaptions", "applebanana"), 0);
    EXPECT_EQ(matches("WordIndexCaptions", "\"apple banana\""), 1);
    EXPECT_EQ(matches("WordIndexCaptions", "app*"), 1);
    EXPECT_EQ(Column0(QStringLiteral("SELECT t.TextId FROM WordIndexCaptions t JOIN WordIndexCaptionsTextIndex f ON "
                                     "f.rowid = t.rowid WHERE WordIndexCaptionsTextIndex MATCH 'banana'")),
        QStringList { "{1}" });

    db->Exec(QStringLiteral("UPDATE WordIndexCaptions SET TextContent = 'damson' WHERE TextId = '{1}'"));
    EXPECT_EQ(matches("WordIndexCaptions", "apple"), 0);
    EXPECT_EQ(matches("WordIndexCaptions", "damson"), 1);

    // The replacement deletes the old row {2} before it inserts the new one. Its word cherry
    // leaves the index only if that delete fires the trigger, which needs the recursive_triggers
    // setting from OpenConnection.
    db->Exec(QStringLiteral("INSERT OR REPLACE INTO WordIndexCaptions VALUES ('{2}', 0, 'elder', '')"));
    EXPECT_EQ(matches("WordIndexCaptions", "cherry"), 0);
    EXPECT_EQ(matches("WordIndexCaptions", "elder"), 1);

    db->Exec(QStringLiteral("DELETE FROM WordIndexCaptions WHERE TextId = '{1}'"));
    EXPECT_EQ(matches("WordIndexCaptions", "damson"), 0);

    db->Exec(QStringLiteral("INSERT INTO Highlights (HltId, HighlightedText) VALUES ('{H}', 'quoted passage')"));
    EXPECT_EQ(matches("Highlights", "passage"), 1);
    // SQLite does not take its shortcut of clearing the whole table at once when the table has
    // triggers, so a DELETE without WHERE still reaches the index row by row.
    db->Exec(QStringLiteral("DELETE FROM Highlights"));
    EXPECT_EQ(matches("Highlights", "passage"), 0);

    // A command of the fts5 module, written as an insert into the column named like the index. It
    // gives an error if the index is found damaged, and Exec then throws and fails the test.
    for (const char* index : { "WordIndexCaptionsTextIndex", "HighlightsTextIndex" })
        db->Exec(QStringLiteral("INSERT INTO %1(%1) VALUES ('integrity-check')").arg(QLatin1String(index)));
}

// A file made when the word pairs were indexed: the next open makes the text
// index anew over the words alone, empties the stored pairs, and the words
// and phrases are found as before.
TEST_F(LocalSchema, AWordIndexThatIndexedThePairsIsRenewedAndThePairsEmptied)
{
    // Makes the current tables first and then swaps the text index of one for its earlier form, so
    // that the rest of the file is complete and only this index has to be renewed.
    CreateMissingTables(*db);
    db->Exec(QStringLiteral("DROP TABLE WordIndexContentTextIndex"));
    // The triggers belong to WordIndexContent and not to the text index, so dropping the index
    // leaves them. They would otherwise act on the index of the earlier form.
    for (const char* event : { "Insert", "Delete", "Update" })
        db->Exec(QStringLiteral("DROP TRIGGER WordIndexContentTextIndex%1").arg(QLatin1String(event)));
    db->Exec(QStringLiteral("CREATE VIRTUAL TABLE WordIndexContentTextIndex USING fts5(\"TextContent\", "
                            "\"AdjacentWords\", content='WordIndexContent', content_rowid='rowid', "
                            "tokenize=\"ascii tokenchars '_'\")"));
    db->Exec(QStringLiteral("INSERT INTO WordIndexContent VALUES ('{1}', 1, ' river garden ', 'rivergarden')"));
    db->Exec(QStringLiteral("INSERT INTO WordIndexContent VALUES ('{2}', 1, ' copper ', '')"));
    // With the triggers gone, the two inserts did not reach the index. The rebuild command fills
    // it from the rows of WordIndexContent, pairs included.
    db->Exec(QStringLiteral("INSERT INTO WordIndexContentTextIndex(WordIndexContentTextIndex) VALUES ('rebuild')"));

    db.reset();
    db = OpenConnection();
    // Renewing a text index is not reported, as no table was missing.
    EXPECT_TRUE(CreateMissingTables(*db).isEmpty());
    EXPECT_EQ(QueryInt(QStringLiteral("SELECT count(*) FROM WordIndexContent WHERE AdjacentWords <> ''")), 0);
    // Emptying the pairs must leave the words themselves unchanged, down to the blanks around
    // them.
    EXPECT_EQ(Column0(QStringLiteral("SELECT TextContent FROM WordIndexContent ORDER BY TextId")),
        (QStringList { " river garden ", " copper " }));
    // Joins the hits to their rows by rowid and sorts them by TextId, so a result can be compared
    // as a list. An entry without a row does not show here.
    const auto found = [this](const char* query) {
        return Column0(QStringLiteral("SELECT t.TextId FROM WordIndexContent t JOIN WordIndexContentTextIndex f ON "
                                      "f.rowid = t.rowid WHERE WordIndexContentTextIndex MATCH '%1' ORDER BY 1")
                           .arg(QLatin1String(query)));
    };
    EXPECT_EQ(found("\"river garden\""), QStringList { "{1}" });
    EXPECT_EQ(found("copper OR garden"), (QStringList { "{1}", "{2}" }));
    EXPECT_TRUE(found("rivergarden").isEmpty());
    // The renewed index stays in step with later changes.
    db->Exec(QStringLiteral("DELETE FROM WordIndexContent WHERE TextId = '{1}'"));
    // Holds only if the triggers were made again together with the index.
    EXPECT_TRUE(found("river").isEmpty());
    db->Exec(
        QStringLiteral("INSERT INTO WordIndexContentTextIndex(WordIndexContentTextIndex) VALUES ('integrity-check')"));
}

// Reads the file with a program other than the one that wrote it. A machine without the shell
// skips the test instead of failing it.
TEST_F(LocalSchema, TheCommandLineShellOpensTheDatabaseAndShowsTheTables)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "the sqlite3 command-line shell is not installed";
    CreateMissingTables(*db);
    // When the last connection closes, SQLite normally moves the write-ahead log into the database
    // file, so the shell finds it complete and with no other user.
    db.reset();

    QProcess process;
    // The arguments go to the program as a list, so the blank and the umlauts in the folder name
    // need no quoting. The shell runs the commands given after the file name and then ends.
    process.start(shell,
        { QStringLiteral("-batch"), fileName, QStringLiteral(".tables"), QStringLiteral("PRAGMA integrity_check;") });
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The .tables command prints several names on a line in padded columns, so the output is split
    // at any run of white space and not by lines.
    const QStringList words = QString::fromUtf8(process.readAllStandardOutput()).split(QRegularExpression("\\s+"));
    for (const TOxDBTableDef& table : LocalSchemaTables())
        EXPECT_TRUE(words.contains(table.Name)) << table.Name.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("ok")));
}
