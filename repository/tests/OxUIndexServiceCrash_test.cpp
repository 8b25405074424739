/*
 * Runs the index service over real information services and checks its work with searches and SQL
 * on the stored rows. The crash test starts this same test program as a child that commits
 * folders, kills it, then reopens the repository in the parent and lets the service serve what was
 * left. Both processes share the repository through the directories passed as arguments, so the
 * parent closes its services before each child starts. The remaining tests follow one item's
 * captions through its places, and a full disk through the handler and the database engine.
 */
#include "OxTestSupport.h"
#include "OxUCvFolderItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvLocalSchema.h"
#include "OxUIndexService.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWordIndexSearch.h"
#include "support/OxChildProcessTestSupport.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QRandomGenerator>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

// The index service over the real information services: what a commit asks
// to be indexed is stored with the commit, so a process killed at any moment
// after it leaves the work to the next start; and the caption row of an item
// follows the places that hold it.

namespace {

class IndexedServicesTest : public InfoSvcsTest {
protected:
    // A child takes its directories from the parent's arguments in place of the base class's
    // SetUp, so both processes work on the same repository.
    void SetUp() override
    {
        OxEnsureCoreApplication();
        if (OxTestChildRole().isEmpty()) {
            InfoSvcsTest::SetUp();
            return;
        }
        dbDir = OxTestChildArg(QStringLiteral("dbdir"));
        privateDir = OxTestChildArg(QStringLiteral("privatedir"));
        RegisterCvFolderItemClass();
        OpenServices(ManualTiming());
    }

    void TearDown() override
    {
        // The service and its session both use agent, so they must be gone before the base class
        // takes its part down.
        StopIndexService();
        InfoSvcsTest::TearDown();
    }

    // Opens the session that WaitIndexed, FindCaption and Count read through, so it must run
    // before them. Without a handler the service does its own indexing. A handler has to be set
    // before Start, or the first requests could pass it by.
    void StartIndexService(const std::shared_ptr<IOxIndexRequestHandler>& handler = {})
    {
        indexService = std::make_unique<TOxIndexService>();
        indexService->PauseAfterRequestMs = 0;
        if (handler)
            indexService->SetRequestHandler(handler);
        uiSession = agent->OpenSession();
        indexService->RegisterRepository(agent, uiSession);
        indexService->Initialize(uiSession);
        indexService->Start();
    }

    void StopIndexService()
    {
        // The service goes before the session it was initialized with. Setting uiSession to 0
        // afterwards makes a second call harmless, as when TearDown follows a test that has
        // already stopped the service.
        indexService.reset();
        if (uiSession != 0)
            agent->CloseSession(uiSession);
        uiSession = 0;
    }

    bool WaitIndexed()
    {
        // Both must hold in the same poll: the service has nothing to do, and the database stores
        // no request that it has yet to take up.
        return OxWaitUntil(
            [&] { return indexService->IsIdle() && agent->GetIndexRequestCount(uiSession) == 0; }, 120000);
    }

    // The items whose caption rows hold the word.
    QStringList FindCaption(const QString& word)
    {
        TOxWordIndexSearch search(agent->GetSessionDatabase(uiSession, 0).Connection(), tnWordIndexCaptions);
        TOxWordIndexList result;
        search.Search(word, {}, result);
        QStringList ids;
        // Ids are not made unique, so an item found through two rows would fail a comparison with
        // a one-id list.
        for (const TOxWordIndexRec* rec : result)
            ids << rec->TextId;
        return ids;
    }

    qint64 Count(const QString& sql)
    {
        TOxSqliteStatement statement(agent->GetSessionDatabase(uiSession, 0).Connection(), sql);
        // -1 stands for a query without a row, so it cannot pass for a count of zero.
        return statement.Step() ? statement.ColumnInt64(0) : -1;
    }

    std::unique_ptr<TOxIndexService> indexService;
    qint32 uiSession = 0;
};

// A child's part: commits folders (each caption one word) and erases some
// of the last round's, round after round, with the index service running,
// until it is killed.
TEST_F(IndexedServicesTest, ChildCommitsUntilKilled)
{
    if (OxTestChildRole().isEmpty())
        GTEST_SKIP() << "runs only in a child process of the index crash tests";
    StartIndexService();
    const QString run = OxTestChildArg(QStringLiteral("run"));
    QList<std::shared_ptr<IOxCvRelationship>> previous;
    for (int round = 0; round < 100000; ++round) {
        QList<std::shared_ptr<IOxCvRelationship>> links;
        for (int i = 0; i < 40; ++i) {
            std::shared_ptr<IOxCvRelationship> link;
            // Run 2, round 0, folder 7 gives "w2r0x7": a single word that the parent's GLOB finds,
            // with the run number keeping the children's captions apart in the shared repository.
            NewFolder(Root(), QStringLiteral("w%1r%2x%3").arg(run).arg(round).arg(i), &link);
            links << link;
        }
        Commit();
        // The parent's delay starts at this line, so at least 40 folders are committed before the
        // kill.
        OxTellParent("committed");
        // Takes every second link, 20 of the 40, in a commit of its own; the other 20 stay. In
        // round 0 previous is still empty.
        for (int i = 0; i < previous.size(); i += 2)
            previous[i]->Erase();
        Commit();
        previous = links;
    }
}

TEST_F(IndexedServicesTest, AProcessKilledAfterItsCommitsLeavesEveryItemToBeIndexedAtTheNextStart)
{
    // Milliseconds between the first reported commit and the kill. The last is drawn anew each
    // time, from 0 to 1499, and the trace below shows it when a check fails.
    const int delays[] = { 0, 5, 20, 100, int(QRandomGenerator::global()->bounded(1500)) };
    for (int run = 0; run < int(std::size(delays)); ++run) {
        SCOPED_TRACE(delays[run]);
        // Only the child has the repository open while it writes.
        CloseServices();
        const std::unique_ptr<QProcess> child
            = OxStartTestChild(QStringLiteral("IndexedServicesTest.ChildCommitsUntilKilled"), QStringLiteral("commit"),
                { { QStringLiteral("dbdir"), dbDir }, { QStringLiteral("privatedir"), privateDir },
                    { QStringLiteral("run"), QString::number(run) } });
        ASSERT_TRUE(OxWaitForChildLine(*child, "committed", 120000)) << child->readAllStandardError().toStdString();
        QThread::msleep(delays[run]);
        child->kill();
        ASSERT_TRUE(child->waitForFinished(30000));

        // The repository is kept from run to run, so the checks below also cover what earlier
        // children committed.
        OpenServices(ManualTiming());
        StartIndexService();
        ASSERT_TRUE(WaitIndexed());
        EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM Relationships WHERE Caption GLOB 'w*r*x*'")), 0);
        // Counts places whose caption is missing from the row of the item they lead to. Caption
        // rows are keyed by item, hence the match on ToItemId.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Relationships r WHERE r.Caption GLOB 'w*r*x*' "
                                       "AND NOT EXISTS (SELECT 1 FROM WordIndexCaptions w WHERE w.TextId = r.ToItemId "
                                       "AND instr(w.TextContent, lower(r.Caption)) > 0)")),
            0)
            << "every committed item is indexed";
        // The opposite direction: rows left behind by items that no longer exist.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM WordIndexCaptions w "
                                       "WHERE NOT EXISTS (SELECT 1 FROM Items i WHERE i.Id = w.TextId)")),
            0)
            << "no erased item is found";
        StopIndexService();
    }
}

// One caption row per item, holding the captions of all its places: a place
// that goes takes its caption from the index and leaves the others.
TEST_F(IndexedServicesTest, TheCaptionRowFollowsTheItemsHoldingPlaces)
{
    StartIndexService();
    const IOxCvItemPtr orchard = NewFolder(Root(), QStringLiteral("Orchard"));
    const IOxCvItemPtr garden = NewFolder(Root(), QStringLiteral("Garden"));
    std::shared_ptr<IOxCvRelationship> inOrchard;
    const IOxCvItemPtr item = NewFolder(orchard, QStringLiteral("quince"), &inOrchard);
    // Gives the same item a second place under another caption, so both words must lead to one id.
    garden->GetChildRelationships().AddItem(item, OxNatureHolding, QStringLiteral("medlar"));
    Commit();
    ASSERT_TRUE(WaitIndexed());
    EXPECT_EQ(FindCaption(QStringLiteral("quince")), QStringList { item->GetId() });
    EXPECT_EQ(FindCaption(QStringLiteral("medlar")), QStringList { item->GetId() });

    // Garden still holds the item, so it lives on and only "quince" may leave its row.
    inOrchard->Erase();
    Commit();
    ASSERT_TRUE(WaitIndexed());
    EXPECT_EQ(FindCaption(QStringLiteral("quince")), QStringList {});
    EXPECT_EQ(FindCaption(QStringLiteral("medlar")), QStringList { item->GetId() });

    orchard->GetChildRelationships().AddItem(item, OxNatureHolding, QStringLiteral("loquat"));
    Commit();
    ASSERT_TRUE(WaitIndexed());
    EXPECT_EQ(FindCaption(QStringLiteral("loquat")), QStringList { item->GetId() });
    EXPECT_EQ(FindCaption(QStringLiteral("medlar")), QStringList { item->GetId() });
}

// Serves after failing on a full disk the first times.
class FullDiskHandler : public IOxIndexRequestHandler {
public:
    // With FullTimes at 2, attempts 1 and 2 throw and attempt 3 is the first to be served. The
    // counters are atomic because the test polls them while the service calls this.
    bool ServeRequest(TOxIndexService&, IOxCvRepository&, qint32, const TOxIndexServiceReq&) override
    {
        if (++Attempts <= FullTimes)
            throw EOxRepositoryDiskFull(QStringLiteral("the disk is full"), reSystemError);
        ++Served;
        return false;
    }
    int FullTimes = 2;
    std::atomic<int> Attempts { 0 };
    std::atomic<int> Served { 0 };
};

TEST_F(IndexedServicesTest, ARequestThatMeetsAFullDiskIsKeptAndServedWhenThereIsRoom)
{
    auto handler = std::make_shared<FullDiskHandler>();
    StartIndexService(handler);
    // Set before the commit, so that the failures of its request are already retried at the short
    // interval.
    indexService->DiskFullRetryMs = 20;
    NewFolder(Root(), QStringLiteral("pear"));
    Commit();
    ASSERT_TRUE(OxWaitUntil([&] { return handler->Served > 0 && agent->GetIndexRequestCount(uiSession) == 0; }, 30000));
    EXPECT_GT(handler->Attempts, handler->FullTimes);
}

// The engine's own "full" answer reaches the service as a full disk.
TEST_F(IndexedServicesTest, AFullDatabaseIsReportedAsAFullDisk)
{
    const qint32 session = agent->OpenSession();
    TOxSqliteDatabase& connection = agent->GetSessionDatabase(session, 0).Connection();
    const qint64 pages = [&] {
        TOxSqliteStatement statement(connection, QStringLiteral("PRAGMA page_count"));
        return statement.Step() ? statement.ColumnInt64(0) : 0;
    }();
    // Lets the database grow by two pages. Even at SQLite's largest page size, 65536 bytes, that
    // is 131072 bytes, too few for the 200000 characters written below.
    connection.Exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2));
    EXPECT_THROW(agent->WriteWordIndexRow(
                     session, tnWordIndexContent, NewGUIDString(), 1, QString(200000, QLatin1Char('a')), QString()),
        EOxRepositoryDiskFull);
    agent->CloseSession(session);
}

} // namespace
