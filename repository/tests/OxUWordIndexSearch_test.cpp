/*
 * Runs word searches against a small repository: the agent writes the rows, and TOxWordIndexSearch
 * reads them through a second connection to the same database file. The tests compare ids and
 * result codes, then cover the result limit, cancelling, the rebuild of an older text index and
 * the query plan. The last two need no database and check how a result list merges and counts its
 * records.
 */
#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUToolsIndexWords.h"
#include "OxUWordIndexSearch.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Keeps the order of the list, so comparing the result also checks the order in which the ids
// come.
QStringList Ids(const TOxWordIndexList& list)
{
    QStringList ids;
    for (const TOxWordIndexRec* rec : list)
        ids << rec->TextId;
    return ids;
}

// Rows written through the agent, as the index service writes them, and read
// back by a connection of its own.
class WordIndexSearchTest : public LocalAgentTest {
protected:
    // The agent opens first, and the second connection then joins the file it works on. Zürich is
    // stored with a separate combining mark, so that queries in both the combined and the separate
    // form can be tried against it. Rows 4 and 5 hold the same three words in a different order,
    // which only a phrase search can tell apart.
    void SetUp() override
    {
        MakeFolders();
        OpenAgent(0);
        Store(1, 2, QStringLiteral("my_var holds the tax receipt from Zu\u0308rich"));
        Store(2, 1, QStringLiteral("Invoice for the tax year"));
        Store(3, 2, QStringLiteral("receipt, tax: old"));
        Store(4, 10, QStringLiteral("x-ray of the red big dog"));
        Store(5, 2, QStringLiteral("big red dog"));
        database = std::make_unique<TOxSqliteDatabase>(QDir(dbDir).filePath(QStringLiteral("Repository.db")));
    }

    // Makes the words and the pairs from the text and writes both in one row. The type is what the
    // type filter of a search is compared with.
    void Store(int n, int type, const QString& text)
    {
        QString words;
        QString pairs;
        GetIndexWordsAndPairs(text, words, pairs);
        agent->WriteWordIndexRow(session, tnWordIndexContent, Guid(n), qint16(type), words, pairs);
    }

    // Stays open while OlderTextIndexIsRebuiltOnOpen closes and reopens the agent, so it must not
    // depend on the agent's lifetime.
    std::unique_ptr<TOxSqliteDatabase> database;
};

TEST_F(WordIndexSearchTest, ExpressionsFindTheirRows)
{
    struct {
        const char* Text;
        // An empty list means no filter. With types 1 and 10, "tax" finds only row 2: rows 1 and 3
        // have type 2, and row 4 has type 10 but no such word.
        QList<int> Types;
        // Codes 1 to 4 are those of the parser tests, but 1 also covers a missing operand, as in
        // "NOT old", which the parser alone lets through. 11 is the answer when no word to search
        // for is left, as with "the of".
        qint32 Code;
        // Row numbers in the order of the answer. "tax NOT old NOT zürich" starts with 1, 2, 3,
        // loses 3 for "old" and 1 for "zürich", and leaves 2.
        QList<int> Expected;
    } const cases[] = {
        { "tax", {}, 0, { 1, 2, 3 } },
        { "TAX receipt", {}, 0, { 1, 3 } },
        { "tax OR invoice", {}, 0, { 1, 2, 3 } },
        { "tax NOT old", {}, 0, { 1, 2 } },
        { "(tax OR dog) NOT old", {}, 0, { 1, 2, 4, 5 } },
        // The AND before a bracketed NOT is kept.
        { "invoice AND (tax NOT old)", {}, 0, { 2 } },
        { "invoice (tax NOT old)", {}, 0, { 2 } },
        { "tax NOT old NOT zu\u0308rich", {}, 0, { 2 } },
        { "tax NOT old invoice", {}, 0, { 2 } },
        { "var", {}, 0, {} },
        { "my_var", {}, 0, { 1 } },
        { "x-ray", {}, 0, { 4 } },
        { "\"big red\"", {}, 0, { 5 } },
        { "\"red big\"", {}, 0, { 4 } },
        { "\"big red dog\"", {}, 0, { 5 } },
        { "rece*", {}, 0, { 1, 3 } },
        { "\"red bi*\"", {}, 0, { 4 } },
        { "Z\u00fcrich", {}, 0, { 1 } },
        { "tax", { 1, 10 }, 0, { 2 } },
        { "dog", { 2 }, 0, { 5 } },
        { "NOT old", {}, 1, {} },
        { "tax OR", {}, 1, {} },
        { "(tax", {}, 2, {} },
        { "tax (", {}, 3, {} },
        { "tax)", {}, 4, {} },
        { "", {}, 11, {} },
        { "the of", {}, 11, {} },
        // FTS5's own syntax in a user's text finds nothing it should not.
        { "NEAR(tax receipt)", {}, 0, {} },
        { "TextContent:tax", {}, 0, {} },
        { "{AdjacentWords}: taxreceipt", {}, 0, {} },
        { "tax^ receipt", {}, 0, { 1, 3 } },
        { "\"tax", {}, 0, { 1, 2, 3 } },
        { "*", {}, 1, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TOxWordIndexSearch search(*database, tnWordIndexContent);
        TOxWordIndexList result;
        EXPECT_EQ(search.Search(QString::fromUtf8(c.Text), c.Types, result), c.Code);
        QStringList expected;
        for (int n : c.Expected)
            expected << Guid(n);
        EXPECT_EQ(Ids(result), expected);
    }
}

TEST_F(WordIndexSearchTest, AnswersAtMostTheLimit)
{
    TOxWordIndexSearch search(*database, tnWordIndexContent);
    // Three rows hold "tax", so the limit must cut one off.
    search.MaxResultSetSize = 2;
    TOxWordIndexList result;
    ASSERT_EQ(search.Search(QStringLiteral("tax"), {}, result), 0);
    EXPECT_EQ(result.GetCount(), 2);
}

TEST_F(WordIndexSearchTest, CancelInTheFirstReportGivesNoIds)
{
    TOxWordIndexSearch search(*database, tnWordIndexContent);
    int reports = 0;
    // The answer goes back through the proceed reference. The handler also counts its calls, to
    // show that no further report follows a refusal.
    search.OnSearchProgress = [&](qint32, qint32 position, qint32 maximum, bool& proceed) {
        ++reports;
        EXPECT_EQ(position, 0);
        EXPECT_EQ(maximum, 200);
        proceed = false;
    };
    TOxWordIndexList result;
    // A cancelled search returns 0 just like a finished one without hits; only Cancelled() tells
    // them apart.
    EXPECT_EQ(search.Search(QStringLiteral("tax receipt"), {}, result), 0);
    EXPECT_EQ(result.GetCount(), 0);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(search.Cancelled());
}

// A repository whose text index was made by an older tokenizer has it made
// anew on open and filled from the rows already there.
TEST_F(WordIndexSearchTest, OlderTextIndexIsRebuiltOnOpen)
{
    const TOxDBTableDef& table = LocalSchemaTable(tnWordIndexContent);
    const QString fts = OxSqlName(table.TextIndexName());
    // Replaces the index with one whose tokenizer takes the underscore as a separator, so my_var
    // is stored as "my" and "var".
    database->Exec(QStringLiteral("DROP TABLE %1").arg(fts));
    database->Exec(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(\"TextContent\", \"AdjacentWords\", "
                                  "content='WordIndexContent', content_rowid='rowid', "
                                  "tokenize='unicode61 remove_diacritics 0')")
                       .arg(fts));
    // An FTS5 table with external content starts with an empty index; the rebuild command fills it
    // from the rows of the content table.
    database->Exec(QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(fts));
    {
        TOxWordIndexSearch old(*database, tnWordIndexContent);
        TOxWordIndexList result;
        old.Search(QStringLiteral("var"), {}, result);
        // Proves that the old index is really in use. Without this the checks after reopening
        // could pass though nothing was rebuilt.
        ASSERT_EQ(Ids(result), QStringList { Guid(1) }) << "the older tokenizer splits my_var";
    }
    agent->CloseSession(session);
    session = 0;
    agent.reset();
    OpenAgent(0);
    // "var" must no longer match and my_var must match as a whole, which shows both the new
    // tokenizer and that row 1 was indexed again.
    TOxWordIndexSearch search(*database, tnWordIndexContent);
    TOxWordIndexList result;
    EXPECT_EQ(search.Search(QStringLiteral("var"), {}, result), 0);
    EXPECT_TRUE(Ids(result).isEmpty());
    EXPECT_EQ(search.Search(QStringLiteral("my_var"), {}, result), 0);
    EXPECT_EQ(Ids(result), QStringList { Guid(1) });
    // A row written after the rebuild has to be found as well, so the new index must still follow
    // later writes.
    Store(6, 2, QStringLiteral("another my_var"));
    result.Clear();
    EXPECT_EQ(search.Search(QStringLiteral("my_var"), {}, result), 0);
    EXPECT_EQ(Ids(result), (QStringList { Guid(1), Guid(6) }));
}

// Merging two result lists by "or" copies the records, so each list frees its own.
// The text index drives the search and each match reads its row by rowid:
// the other way round reads every row of the table and asks the text index
// about each.
TEST_F(WordIndexSearchTest, TheTextIndexDrivesTheSearch)
{
    // The run without statistics has to come first, because what ANALYZE stores stays in the
    // database and can change the planner's choice.
    for (bool analyzed : { false, true }) {
        if (analyzed)
            database->Exec(QStringLiteral("ANALYZE"));
        for (int table : { tnWordIndexCaptions, tnWordIndexContent, tnWordIndexDescriptions, tnWordIndexCAStrings }) {
            for (int types : { 0, 1, 3 }) {
                SCOPED_TRACE(testing::Message() << (analyzed ? "analyzed" : "no statistics") << ", table " << table
                                                << ", " << types << " types");
                // Only the plan is read, so no values are bound. Column 3 of EXPLAIN QUERY PLAN
                // holds the text of the step.
                TOxSqliteStatement plan(
                    *database, QStringLiteral("EXPLAIN QUERY PLAN ") + TOxWordIndexSearch::SearchSql(table, types));
                QStringList steps;
                while (plan.Step())
                    steps << plan.ColumnText(3);
                // SQLite lists the outer loop first. A separate sort would show up as a third
                // step, and with fewer than two the lines below would read past the list.
                ASSERT_EQ(steps.size(), 2) << steps.join(u'\n').toStdString();
                EXPECT_TRUE(steps[0].startsWith(QLatin1String("SCAN f VIRTUAL TABLE INDEX"))) << steps[0].toStdString();
                EXPECT_EQ(steps[1], QLatin1String("SEARCH t USING INTEGER PRIMARY KEY (rowid=?)"));
            }
        }
    }
}

TEST(WordIndexList, OrMergeCopiesRecords)
{
    auto target = std::make_unique<TOxWordIndexList>();
    auto source = std::make_unique<TOxWordIndexList>();
    AddResultId(*target, QStringLiteral("a"));
    AddResultId(*source, QStringLiteral("b"));
    AddResultId(*source, QStringLiteral("a"));
    target->Assign(*source, laOr);
    ASSERT_EQ(target->GetCount(), 2);
    // Both lists hold a, b in sorted order, so index 1 is "b" in each, and the pointers must
    // differ.
    EXPECT_NE(target->GetItem(1), source->GetItem(1));
    // Frees the source's records first; a shared record would be gone when the next line reads it.
    source.reset();
    EXPECT_EQ(target->GetItem(1)->TextId, QStringLiteral("b"));
}

TEST(WordIndexList, AddResultIdCountsRepeats)
{
    TOxWordIndexList list;
    for (const char* id : { "c", "a", "c", "b", "c" })
        AddResultId(list, QString::fromLatin1(id));
    ASSERT_EQ(Ids(list), (QStringList { "a", "b", "c" }));
    // "c" was added three times but stands once in the list, last in sorted order.
    EXPECT_EQ(list.GetItem(2)->HitCount, 3);
}

} // namespace
