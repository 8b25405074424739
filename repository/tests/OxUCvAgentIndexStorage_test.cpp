/*
 * Runs a local repository agent on a scratch folder and checks the rows it keeps for indexing: the
 * request queue, the word index rows with their full-text index, and the quick file modifications.
 * Tests write and read through the agent's session, while full-text searches go through a second,
 * read-only connection to the same database file, so they see committed rows. Reopening puts a new
 * agent on the same folder, which separates what is stored from what was merely held in memory.
 * The fixture counts change notices, and several tests end by expecting none.
 */
#include "OxStreams.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxAgentTestSupport.h"

#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Keeps the order of the list, so comparing the result checks the order of loading as well as the
// choice of rows.
QList<qint32> IdsOf(const QList<TOxIndexServiceReq>& reqs)
{
    QList<qint32> ids;
    for (const TOxIndexServiceReq& req : reqs)
        ids << req.Id;
    return ids;
}

class AgentIndexStorage : public LocalAgentTest {
protected:
    void SetUp() override
    {
        // A fatal assertion leaves just the function it stands in. Without this wrapper SetUp
        // would go on and open an agent on folders that were not made.
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        Reopen();
    }

    void OnChangeReported(const TOxCvReposChangeDescriptor&) override { ++notices; }

    // A new agent on the same folder, as after a restart of the program.
    void Reopen() { OpenAgent(WatchChanges | KeepQuickFileRows); }

    // Id keeps its default, which WriteIndexRequest takes as a wish for a new id. The fresh GUID
    // gives two requests with the same text different entities.
    TOxIndexServiceReq Request(const QString& text)
    {
        TOxIndexServiceReq req;
        req.ReqType = 4;
        req.Entity = MakeRQId(agent->GetReposId(), NewGUIDString());
        req.EntityType = 2;
        req.EntitySubtype = 1;
        req.TextContent = text;
        return req;
    }

    // The write puts the new id into the record it is given, so a local copy is passed and its id
    // handed back for later comparisons.
    qint32 Store(const QString& text)
    {
        TOxIndexServiceReq req = Request(text);
        agent->WriteIndexRequest(session, req);
        return req.Id;
    }

    // The list starts empty here, so the returned count and the list size must agree; with a
    // filled list they would differ by what was there before.
    QList<TOxIndexServiceReq> Load(qint32 firstId, qint32 count)
    {
        QList<TOxIndexServiceReq> reqs;
        const qint32 added = agent->LoadIndexRequests(session, firstId, count, reqs);
        EXPECT_EQ(added, reqs.size());
        return reqs;
    }

    // The text ids the table's full-text index finds for a query.
    QStringList Match(int tableNumber, const QString& query)
    {
        const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
        // The text index is joined by rowid because the ids stand in the main table. Matching on
        // the index table's own name searches each column it indexes. Sorting by TextId makes the
        // result independent of ranking, so expected lists must be sorted too.
        TOxSqliteStatement statement(database,
            QStringLiteral("SELECT t.TextId FROM %1 t JOIN %2 f ON f.rowid = t.rowid WHERE %2 MATCH ?1 ORDER BY 1")
                .arg(OxSqlName(table.Name), OxSqlName(table.TextIndexName())));
        // Parameters are counted from 1, result columns from 0.
        statement.BindText(1, query);
        QStringList ids;
        while (statement.Step())
            ids << statement.ColumnText(0);
        return ids;
    }

    int notices = 0;
};

TEST_F(AgentIndexStorage, RequestsRoundTripAndTakeTheirIdsFromTheCounter)
{
    TOxIndexServiceReq req = Request(QStringLiteral("Zürich, 3 Fenster"));
    agent->WriteIndexRequest(session, req);
    // A fresh folder starts its counter at 1; other tests here count on ids 1, 2, 3 and so on for
    // the same reason.
    EXPECT_EQ(req.Id, 1) << "the new id comes back in the record";
    QList<TOxIndexServiceReq> loaded = Load(0, 10);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0] == req);

    // req now carries id 1, so this write edits row 1. The next record brings id 40, which is not
    // stored yet, and is inserted under it: two rows, loaded in the order 1, 40.
    req.TextContent = QStringLiteral("changed");
    agent->WriteIndexRequest(session, req);
    TOxIndexServiceReq chosen = Request(QStringLiteral("with its own id"));
    chosen.Id = 40;
    agent->WriteIndexRequest(session, chosen);
    EXPECT_EQ(chosen.Id, 40);
    loaded = Load(0, 10);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_TRUE(loaded[0] == req) << "a stored id is edited in place";
    EXPECT_TRUE(loaded[1] == chosen);
    EXPECT_EQ(agent->GetIndexRequestCount(session), 2);

    agent->DeleteIndexRequest(session, 40);
    // Deleting a row that is already gone must pass without an error and leave the count alone.
    agent->DeleteIndexRequest(session, 40);
    EXPECT_EQ(agent->GetIndexRequestCount(session), 1);
    EXPECT_EQ(notices, 0) << "queue rows are not announced";
}

TEST_F(AgentIndexStorage, LoadingContinuesAtTheFirstIdNotBelowTheOneAskedFor)
{
    for (int i = 0; i < 6; ++i)
        Store(QStringLiteral("request %1").arg(i));
    // Ids 1 to 6 become 1, 2, 5, 6. The gap lets the cases below start at an id that has no row.
    agent->DeleteIndexRequest(session, 3);
    agent->DeleteIndexRequest(session, 4);

    struct Case {
        const char* name;
        qint32 firstId;
        qint32 count;
        QList<qint32> ids;
    };
    const QList<Case> cases = {
        { "from the start", 0, 100, { 1, 2, 5, 6 } },
        { "the first id is included", 2, 100, { 2, 5, 6 } },
        { "a missing id goes on above it", 3, 100, { 5, 6 } },
        { "after the newest there is nothing", 7, 100, {} },
        { "the count limits", 1, 2, { 1, 2 } },
        { "a count of 0 adds nothing", 0, 0, {} },
        { "a negative first id means the start", -5, 1, { 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One record is in the list beforehand to tell appending from replacing. It is left out of
        // the returned count, hence the + 1 on the size and mid(1) on the ids.
        QList<TOxIndexServiceReq> reqs { Request(QStringLiteral("kept")) };
        const qint32 added = agent->LoadIndexRequests(session, c.firstId, c.count, reqs);
        EXPECT_EQ(added, c.ids.size());
        ASSERT_EQ(reqs.size(), c.ids.size() + 1) << "the list is appended to";
        EXPECT_EQ(IdsOf(reqs.mid(1)), c.ids);
    }
}

// The index service's queue: refill after the newest request it holds,
// serve the oldest, remove it. Across a restart and with requests arriving
// while it serves, every request is served exactly once.
TEST_F(AgentIndexStorage, RequestsSurviveReopeningAndAreServedOnce)
{
    QList<qint32> written;
    for (int i = 0; i < 7; ++i)
        written << Store(QStringLiteral("before the restart %1").arg(i));
    Reopen();
    EXPECT_EQ(agent->GetIndexRequestCount(session), 7);

    const qint32 capacity = 3;
    QList<TOxIndexServiceReq> fifo;
    QList<qint32> served;
    const auto refill = [&] {
        // Starts one above the newest id held, or at 0 when nothing is held. After request 1 is
        // served the queue holds 2 and 3, so the call is Load(4, 1) and brings request 4.
        const qint32 after = fifo.isEmpty() ? 0 : fifo.last().Id + 1;
        fifo << Load(after, capacity - qint32(fifo.size()));
    };
    int arrivals = 0;
    refill();
    while (!fifo.isEmpty()) {
        const TOxIndexServiceReq next = fifo.takeFirst();
        served << next.Id;
        // The row must go before the next refill: an empty queue refills from 0 and would read the
        // same request again.
        agent->DeleteIndexRequest(session, next.Id);
        if (arrivals < 4) {
            written << Store(QStringLiteral("while serving %1").arg(arrivals++));
        }
        // At this point 1 to 5 are served and deleted while 6 and 7 wait in fifo. Clearing loses
        // them from memory, but their rows are still stored, so the refill from 0 brings them
        // back.
        if (served.size() == 5) {
            // A restart in the middle: the in-memory queue is lost.
            Reopen();
            fifo.clear();
        }
        refill();
    }
    EXPECT_EQ(served, written);
    EXPECT_EQ(agent->GetIndexRequestCount(session), 0);
    // Seven requests from before the restart plus four that arrived while serving.
    ASSERT_EQ(written.size(), 11);
    // Requests are loaded in id order, so serving them in the order of writing depends on ids that
    // keep rising.
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end())) << "the counter goes on after the restart";
}

TEST_F(AgentIndexStorage, ALostCounterNeverHandsOutTheIdOfAWaitingRequest)
{
    const qint32 first = Store(QStringLiteral("first"));
    const qint32 second = Store(QStringLiteral("second"));
    // The counter lives in a file of its own, apart from the rows. If numbering simply began again
    // at 1, the third request would edit the first one in place, which would show below as two
    // rows instead of three and a lost text.
    ASSERT_TRUE(QFile::remove(JoinPath(dbDir, TOxCvRepositoryAgentLocal::IndexRequestSeqFileName)));
    const qint32 third = Store(QStringLiteral("third"));
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    const QList<TOxIndexServiceReq> reqs = Load(0, 10);
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(reqs[0].TextContent, QStringLiteral("first"));
    EXPECT_EQ(reqs[1].TextContent, QStringLiteral("second"));

    TOxKIQFModification mod;
    mod.KwdId = 1;
    agent->WriteKIQFModification(session, mod, true);
    // The modifications have their own counter file, and losing it must be just as harmless to the
    // row already stored.
    ASSERT_TRUE(QFile::remove(JoinPath(dbDir, TOxCvRepositoryAgentLocal::KIQFModSeqFileName)));
    TOxKIQFModification next;
    next.KwdId = 2;
    agent->WriteKIQFModification(session, next, false);
    EXPECT_NE(next.ModId, mod.ModId);
    EXPECT_EQ(agent->GetKIQFModificationCount(session), 2);
}

TEST_F(AgentIndexStorage, WordIndexRowsRoundTripAndTheTextIndexFindsThem)
{
    const QString id = NewGUIDString();
    const QString other = NewGUIDString();
    // The loop relies on the word index tables having consecutive numbers between these two. Each
    // table starts without the two ids, so the same steps can run on all of them.
    for (int table = tnWordIndexCaptions; table <= tnWordIndexCAStrings; ++table) {
        SCOPED_TRACE(LocalSchemaTableName(table).toStdString());
        agent->WriteWordIndexRow(session, table, id, 2, QStringLiteral(" lisbon harbour tram "),
            QStringLiteral("lisbonharbour harbourtram"));
        agent->WriteWordIndexRow(
            session, table, other, 10, QStringLiteral(" porto tram "), QStringLiteral("portotram"));

        // Filled with values that are not stored, so that a read leaving an argument untouched is
        // noticed.
        qint16 textType = -1;
        QString text = QStringLiteral("stale");
        QString pairs = QStringLiteral("stale");
        ASSERT_TRUE(agent->ReadWordIndexRow(session, table, id, textType, text, pairs));
        EXPECT_EQ(textType, 2);
        EXPECT_EQ(text, QStringLiteral(" lisbon harbour tram "));
        EXPECT_EQ(pairs, QStringLiteral("lisbonharbour harbourtram"));
        EXPECT_EQ(Match(table, QStringLiteral("harbour")), QStringList { id });
        // Stored as given, but only the words are indexed: phrases match by position.
        EXPECT_TRUE(Match(table, QStringLiteral("harbourtram")).isEmpty());
        // The inner quotes make this a phrase query, which needs the two words next to each other
        // in this order.
        EXPECT_EQ(Match(table, QStringLiteral("\"harbour tram\"")), QStringList { id });
        // Match sorts by id and the GUIDs are random, so the expected pair has to be sorted as
        // well.
        QStringList both { id, other };
        both.sort();
        EXPECT_EQ(Match(table, QStringLiteral("tram")), both);

        // Rewritten, the old words leave the text index.
        agent->WriteWordIndexRow(session, table, id, 3, QStringLiteral(" madeira "), QString());
        EXPECT_TRUE(Match(table, QStringLiteral("harbour")).isEmpty());
        EXPECT_EQ(Match(table, QStringLiteral("tram")), QStringList { other });
        EXPECT_EQ(Match(table, QStringLiteral("madeira")), QStringList { id });

        agent->DeleteWordIndexRow(session, table, id);
        agent->DeleteWordIndexRow(session, table, id);
        // A read that finds no row returns false and also empties both texts, which still held the
        // values read above.
        EXPECT_FALSE(agent->ReadWordIndexRow(session, table, id, textType, text, pairs));
        EXPECT_TRUE(text.isEmpty());
        EXPECT_TRUE(pairs.isEmpty());
        EXPECT_TRUE(Match(table, QStringLiteral("madeira")).isEmpty());
    }
    EXPECT_EQ(notices, 0);
}

TEST_F(AgentIndexStorage, WordIndexRowsAreWrittenFromWholeStreams)
{
    // Letters that take two bytes in UTF-8 make the byte length differ from the character count,
    // so a length taken in the wrong unit would change the text.
    const QByteArray words = QStringLiteral(" größe über straße ").toUtf8();
    const QByteArray pairs = QStringLiteral("größeüber überstraße").toUtf8();
    TOxMemoryStream wordStream;
    TOxMemoryStream pairStream;
    wordStream.WriteBuffer(words);
    pairStream.WriteBuffer(pairs);
    // Both left at their ends, as a writer leaves them.
    const QString id = NewGUIDString();
    // Both streams have to be read from their beginning. Reading on from the current position
    // would store two empty texts.
    agent->WriteWordIndexRowFromStreams(session, tnWordIndexContent, id, 1, wordStream, pairStream);
    qint16 textType = 0;
    QString text;
    QString adjacent;
    ASSERT_TRUE(agent->ReadWordIndexRow(session, tnWordIndexContent, id, textType, text, adjacent));
    EXPECT_EQ(textType, 1);
    EXPECT_EQ(text.toUtf8(), words);
    EXPECT_EQ(adjacent.toUtf8(), pairs);
    EXPECT_EQ(Match(tnWordIndexContent, QStringLiteral("straße")), QStringList { id });
}

TEST_F(AgentIndexStorage, OnlyTheFourWordIndexTablesAreTaken)
{
    qint16 textType = 0;
    QString text;
    QString pairs;
    // The first two are tables of this schema that hold other rows, and -1 is no table number at
    // all. The int casts give the braced list a single element type, without which the loop cannot
    // deduce one.
    for (int table : { int(tnIndexServiceReqs), int(tnKIQFModifications), -1, 47 }) {
        SCOPED_TRACE(table);
        EXPECT_EQ(RepositoryErrorOf([&] { agent->ReadWordIndexRow(session, table, QString(), textType, text, pairs); }),
            reInvalidParameter);
        EXPECT_EQ(RepositoryErrorOf([&] { agent->WriteWordIndexRow(session, table, QString(), 0, text, pairs); }),
            reInvalidParameter);
        EXPECT_EQ(RepositoryErrorOf([&] { agent->DeleteWordIndexRow(session, table, QString()); }), reInvalidParameter);
    }
}

TEST_F(AgentIndexStorage, QuickFileModificationsRoundTripInIdOrder)
{
    QList<TOxKIQFModification> written;
    for (int i = 0; i < 3; ++i) {
        TOxKIQFModification mod;
        mod.ModType = quint8(i + 1);
        // Falls while the ids rise (100, 99, 98), so rows returned in keyword order would fail the
        // comparison with the written list.
        mod.KwdId = 100 - i;
        mod.FullKeyword = QStringLiteral("Travel\\Portugal\\Ort %1").arg(i);
        agent->WriteKIQFModification(session, mod, i % 2 == 0);
        EXPECT_GT(mod.ModId, 0);
        written << mod;
    }
    TOxKIQFModification chosen;
    // Id 2 belongs to the second record written above. KwdId is left at its default, so the
    // comparison after reopening also shows that the whole row is replaced and not merged with the
    // old one.
    chosen.ModId = 2;
    chosen.ModType = 9;
    chosen.FullKeyword = QStringLiteral("edited");
    agent->WriteKIQFModification(session, chosen, true);
    written[1] = chosen;

    Reopen();
    EXPECT_EQ(agent->GetKIQFModificationCount(session), 3);
    QList<TOxKIQFModification> loaded { TOxKIQFModification() };
    agent->LoadKIQFModifications(session, loaded);
    ASSERT_EQ(loaded.size(), 4) << "the list is appended to";
    loaded.removeFirst();
    EXPECT_TRUE(loaded == written);

    agent->DeleteKIQFModification(session, written[0].ModId);
    agent->DeleteKIQFModification(session, written[0].ModId);
    EXPECT_EQ(agent->GetKIQFModificationCount(session), 2);
    TOxKIQFModification next;
    agent->WriteKIQFModification(session, next, false);
    // Drawn a run at a time: above every id handed out before the restart.
    EXPECT_GT(next.ModId, 3) << "the counter survived the restart";
    EXPECT_EQ(notices, 0);
}

} // namespace
