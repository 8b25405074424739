#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUIndexService.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxAgentTestSupport.h"
#include "support/OxChildProcessTestSupport.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

// The indexing thread writes what it served in batches, each in one
// transaction with the removal of its requests: a kill at any moment leaves
// every request either done (and never served again) or still stored, a
// user's commit meanwhile goes through, and a row that cannot be written
// costs only its own request.

namespace {

constexpr quint8 ItemEntity = 0;

// Serves by writing one row of the request's text into the content table;
// table 0 for the ids it is told to, which the agent refuses.
class RowWritingHandler : public IOxIndexRequestHandler {
public:
    bool ServeRequest(TOxIndexService& service, IOxCvRepository&, qint32, const TOxIndexServiceReq& request) override
    {
        const qint32 table = BadIds.contains(request.Entity.EntityId) ? 0 : tnWordIndexContent;
        service.WriteWordIndexRow(table, request.Entity.EntityId, 1, QStringLiteral(" %1 ").arg(request.TextContent));
        return false;
    }
    QSet<QString> BadIds;
};

class IndexBatchTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        if (OxTestChildRole().isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(MakeFolders());
        } else {
            dbDir = OxTestChildArg(QStringLiteral("dbdir"));
            privateDir = OxTestChildArg(QStringLiteral("privatedir"));
        }
        OpenAgent(0);
    }

    void TearDown() override
    {
        service.reset();
        LocalAgentTest::TearDown();
    }

    // onDone, when given, stands for the recording of what was done.
    void StartService(const std::shared_ptr<IOxIndexRequestHandler>& handler = {},
        std::function<void(const TOxIndexServiceReq&, bool)> onDone = {})
    {
        service = std::make_unique<TOxIndexService>();
        service->PauseAfterRequestMs = 0;
        // Small batches: many transactions for a kill to fall between.
        service->BatchRequests = 7;
        if (handler)
            service->SetRequestHandler(handler);
        service->OnRequestDone = [this](const TOxIndexServiceReq& request, bool served) {
            std::lock_guard<std::mutex> guard(doneLock);
            done << request.Entity.EntityId;
            if (!served)
                unserved << request.Entity.EntityId;
        };
        if (onDone)
            service->OnRequestDone = std::move(onDone);
        service->RegisterRepository(agent, session);
        service->Initialize(session);
        service->Start();
    }

    bool WaitIndexed()
    {
        return OxWaitUntil([&] { return service->IsIdle() && agent->GetIndexRequestCount(session) == 0; }, 120000);
    }

    // Text files with their content stored, and a content request for each
    // stored in the queue's table, as a commit leaves them.
    QStringList StoreTextFiles(const QString& prefix, int count)
    {
        QStringList ids;
        QList<TOxIndexServiceReq> requests;
        agent->StartTransaction(session);
        for (int i = 0; i < count; ++i) {
            const QString id = NewGUIDString();
            TOxCvItemRec item;
            item.Id = id;
            item.ItemType = 1;
            agent->WriteItemRec(session, item);
            TOxCvDocBaseItemRec document;
            document.Id = id;
            document.ContentFileExtn = QStringLiteral("txt");
            agent->WriteDocBaseItemRec(session, document);
            TOxCvFileItemRec file;
            file.Id = id;
            file.FileItemFlags = 0x20;
            agent->WriteFileItemRec(session, file);
            const QByteArray text = QStringLiteral("common words and %1%2 alone").arg(prefix).arg(i).toUtf8();
            std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, id);
            stream->WriteBuffer(text.constData(), text.size());
            agent->CloseContentWriteStream(session, std::move(stream));
            TOxIndexServiceReq request;
            request.ReqType = isrAddContent;
            request.Entity = MakeRQId(reposId, id);
            request.EntityType = ItemEntity;
            requests << request;
            ids << id;
        }
        agent->CommitTransaction(session);
        agent->WriteIndexRequests(session, requests);
        return ids;
    }

    // The items the text index finds by the word, through a connection of its own.
    QStringList Find(const QString& word)
    {
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
        TOxSqliteStatement match(database,
            QStringLiteral("SELECT t.TextId FROM WordIndexContent t JOIN WordIndexContentTextIndex f "
                           "ON f.rowid = t.rowid WHERE WordIndexContentTextIndex MATCH ?1"));
        match.BindText(1, word);
        QStringList ids;
        while (match.Step())
            ids << match.ColumnText(0);
        return ids;
    }

    // The items of ids whose stored LastIndexed time is not set.
    QStringList Unstamped(const QStringList& ids)
    {
        QStringList unstamped;
        for (const QString& id : ids) {
            TOxCvItemRec rec;
            if (!agent->ReadItemRec(session, id, rec) || rec.LastIndexed == TOxDateTime())
                unstamped << id;
        }
        return unstamped;
    }

    QStringList Done()
    {
        std::lock_guard<std::mutex> guard(doneLock);
        return done;
    }

    std::unique_ptr<TOxIndexService> service;
    std::mutex doneLock;
    QStringList done;
    QStringList unserved;
};

// A child's part: serves the stored backlog, telling the parent of each
// request once it is done, until it is killed.
TEST_F(IndexBatchTest, ChildIndexesUntilKilled)
{
    if (OxTestChildRole().isEmpty())
        GTEST_SKIP() << "runs only in a child process of the index batch tests";
    StartService(
        {}, [](const TOxIndexServiceReq& request, bool) { OxTellParent("done " + request.Entity.EntityId.toUtf8()); });
    QThread::sleep(600);
}

// Lines "done <id>" the child wrote so far, waiting until there are at least min.
QStringList ReadDone(QProcess& child, QByteArray& seen, int min, int patienceMs)
{
    QDeadlineTimer deadline(patienceMs);
    QStringList ids;
    for (;;) {
        seen += child.readAllStandardOutput();
        ids.clear();
        for (const QByteArray& line : seen.split('\n')) {
            if (line.startsWith("done "))
                ids << QString::fromUtf8(line.mid(5));
        }
        if (ids.size() >= min || deadline.hasExpired() || child.state() == QProcess::NotRunning)
            return ids;
        child.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

TEST_F(IndexBatchTest, AKillAtAnyMomentLeavesEachRequestDoneOnceOrStillStored)
{
    const int delays[] = { 0, 3, 15, int(QRandomGenerator::global()->bounded(60)) };
    for (int run = 0; run < int(std::size(delays)); ++run) {
        SCOPED_TRACE(delays[run]);
        const QString prefix = QStringLiteral("lemma%1x").arg(run);
        const QStringList ids = StoreTextFiles(prefix, 240);
        // Only the child has the repository open while it indexes.
        agent->CloseSession(session);
        agent.reset();
        const std::unique_ptr<QProcess> child
            = OxStartTestChild(QStringLiteral("IndexBatchTest.ChildIndexesUntilKilled"), QStringLiteral("index"),
                { { QStringLiteral("dbdir"), dbDir }, { QStringLiteral("privatedir"), privateDir } });
        QByteArray seen;
        ASSERT_FALSE(ReadDone(*child, seen, 1, 120000).isEmpty()) << child->readAllStandardError().toStdString();
        QThread::msleep(delays[run]);
        child->kill();
        ASSERT_TRUE(child->waitForFinished(30000));
        const QStringList doneInChild = ReadDone(*child, seen, 0, 0);

        OpenAgent(0);
        EXPECT_EQ(Unstamped(doneInChild), QStringList {}) << "done without its LastIndexed time";
        {
            std::lock_guard<std::mutex> guard(doneLock);
            done.clear();
        }
        StartService();
        ASSERT_TRUE(WaitIndexed());
        const QStringList doneHere = Done();
        service.reset();

        const QSet<QString> before(doneInChild.begin(), doneInChild.end());
        for (const QString& id : doneHere)
            EXPECT_FALSE(before.contains(id)) << "served again after it was done: " << id.toStdString();
        OpenAgent(0);
        int found = 0;
        for (int i = 0; i < ids.size(); ++i) {
            const QStringList hits = Find(prefix + QString::number(i));
            EXPECT_EQ(hits, QStringList { ids[i] }) << i;
            found += hits == QStringList { ids[i] } ? 1 : 0;
        }
        EXPECT_EQ(found, ids.size());
        EXPECT_EQ(Find(QStringLiteral("alone")).size(), (run + 1) * ids.size()) << "one row per item";
        EXPECT_EQ(Unstamped(ids), QStringList {});
    }
}

TEST_F(IndexBatchTest, ForegroundCommitsGoThroughWhileABacklogIsIndexed)
{
    const QStringList ids = StoreTextFiles(QStringLiteral("quince"), 400);
    StartService();
    std::atomic<bool> stop { false };
    QStringList written;
    QString failure;
    std::thread writer([&] {
        const qint32 own = agent->OpenSession();
        while (!stop && failure.isEmpty()) {
            TOxCvItemRec item;
            item.Id = NewGUIDString();
            item.Descrip = QStringLiteral("foreground");
            try {
                agent->WriteItemRec(own, item);
                written << item.Id;
            } catch (const Exception& error) {
                failure = error.Message();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        agent->CloseSession(own);
    });
    const bool indexed = WaitIndexed();
    stop = true;
    writer.join();
    ASSERT_TRUE(indexed);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_FALSE(written.isEmpty());
    service.reset();

    OpenAgent(0);
    for (const QString& id : std::as_const(written)) {
        TOxCvItemRec back;
        EXPECT_TRUE(agent->ReadItemRec(session, id, back) && back.Descrip == QStringLiteral("foreground"));
    }
    EXPECT_EQ(Find(QStringLiteral("alone")).size(), ids.size());
    EXPECT_EQ(Find(QStringLiteral("quince123")), QStringList { ids[123] });
    EXPECT_EQ(Unstamped(ids), QStringList {}) << "read back after reopening";
}

TEST_F(IndexBatchTest, ARowThatCannotBeWrittenDropsOnlyItsOwnRequest)
{
    auto handler = std::make_shared<RowWritingHandler>();
    QStringList ids;
    QList<TOxIndexServiceReq> requests;
    for (int i = 0; i < 5; ++i) {
        ids << NewGUIDString();
        TOxIndexServiceReq request;
        request.ReqType = isrCAttribText;
        request.Entity = MakeRQId(reposId, ids.last());
        request.EntityType = ItemEntity;
        request.TextContent = QStringLiteral("medlar%1").arg(i);
        requests << request;
    }
    handler->BadIds = { ids[2] };
    // All five in one batch.
    agent->WriteIndexRequests(session, requests);
    StartService(handler);
    ASSERT_TRUE(WaitIndexed());
    EXPECT_EQ(Done(), ids);
    EXPECT_EQ(unserved, QStringList { ids[2] });
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(Find(QStringLiteral("medlar%1").arg(i)), i == 2 ? QStringList {} : QStringList { ids[i] }) << i;
}

// A stamp that cannot be written (its item row is refused) costs neither the
// rows of its own request nor those of the rest of the batch.
TEST_F(IndexBatchTest, ALastIndexedTimeThatCannotBeStoredKeepsTheRows)
{
    const QStringList ids = StoreTextFiles(QStringLiteral("sorb"), 5);
    // A raise in the middle of the item's write, after its rows were written.
    agent->StartTransaction(session);
    {
        TOxSqliteDatabase& database = agent->GetSessionDatabase(session, 0).Connection();
        database.Exec(QStringLiteral("CREATE TRIGGER RefuseStamp BEFORE UPDATE OF LastIndexed ON Items "
                                     "WHEN NEW.Id = '%1' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                          .arg(ids[2]));
    }
    agent->CommitTransaction(session);
    StartService();
    ASSERT_TRUE(WaitIndexed());
    service.reset();
    OpenAgent(0);
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(Find(QStringLiteral("sorb%1").arg(i)), QStringList { ids[i] }) << i;
    EXPECT_EQ(Unstamped(ids), QStringList { ids[2] });
}

} // namespace
