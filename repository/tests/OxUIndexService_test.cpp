/*
 * Tests the index service's queue, order, restart, failures, shutdown and pacing over a local
 * agent. Posted requests are stored in the database and pass through a bounded queue in memory to
 * the handler, and a stored row goes once its request is done. Most tests use a handler that
 * records instead of indexing, and many shut its gate to hold a request in hand while they look at
 * the queue. One test leaves the handler out and lets the service index a real item. The pacing
 * tests replace the signals that tell whether the user is working.
 */
#include "OxTestSupport.h"
#include "OxUDebugLog.h"
#include "OxUIndexService.h"
#include "OxUToolsText.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>

#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Serves by recording; holds each request while the gate is shut (until the
// service stops) and raises for the ids it is told to.
class RecordingHandler : public IOxIndexRequestHandler {
public:
    // Entered is counted before the gate and Served is filled after it, so a test can tell a
    // request in hand from one that got through. A request is recorded even if it then raises or
    // if the service's stop ended its wait; being in Served does not mean that it succeeded.
    bool ServeRequest(TOxIndexService& service, IOxCvRepository&, qint32, const TOxIndexServiceReq& request) override
    {
        ++Entered;
        // Watching Terminated lets the service stop while the gate is still shut.
        while (!GateOpen && !service.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            std::lock_guard<std::mutex> guard(Lock);
            Served << request;
        }
        if (RaiseFor.contains(request.Id))
            throw EOxRepositoryException(QStringLiteral("cannot index %1").arg(request.Id), reSystemError);
        return false;
    }

    // Copies the ids under the lock, since the service may be adding to Served at the same moment.
    QList<qint32> ServedIds()
    {
        std::lock_guard<std::mutex> guard(Lock);
        QList<qint32> ids;
        for (const TOxIndexServiceReq& request : Served)
            ids << request.Id;
        return ids;
    }

    std::atomic<bool> GateOpen { true };
    std::atomic<int> Entered { 0 };
    // Has no lock: a test fills it while the gate is shut, and the atomic store that opens the
    // gate makes it visible to the serving thread.
    QList<qint32> RaiseFor;
    std::mutex Lock;
    QList<TOxIndexServiceReq> Served;
};

// Keeps the service and the agent it works on. The service must be released first, so TearDown
// resets it before the base class does its part.
class IndexServiceTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        // An ASSERT inside MakeFolders leaves only that function; this check also ends SetUp,
        // before an agent is opened on folders that were not made.
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
    }

    void TearDown() override
    {
        service.reset();
        LocalAgentTest::TearDown();
    }

    void StartService(const std::shared_ptr<IOxIndexRequestHandler>& handler)
    {
        // The new service is built before the old pointer is released, and a second service is
        // refused while one exists. So service must be empty here; a test that restarts has to
        // reset it first.
        service = std::make_unique<TOxIndexService>();
        service->PauseAfterRequestMs = 0;
        service->SetRequestHandler(handler);
        service->RegisterRepository(agent, session);
        service->Initialize(session);
        service->Start();
    }

    // Item ids start again at Guid(0) on each call. Post(1) followed by Post(59) names the first
    // item twice and still makes 60 requests, as requests for one item are not merged.
    void Post(int n, const QString& text = {})
    {
        for (int i = 0; i < n; ++i)
            service->PostRequest(isrCAttribText, MakeRQId(reposId, Guid(i)), text, 1, 2);
    }

    // Counts the database rows, including that of the request in hand, which stays until it has
    // been served.
    qint32 Stored() { return agent->GetIndexRequestCount(session); }

    std::unique_ptr<TOxIndexService> service;
};

TEST_F(IndexServiceTest, ABacklogBeyondMemoryIsServedOnceInIdOrder)
{
    auto handler = std::make_shared<RecordingHandler>();
    handler->GateOpen = false;
    StartService(handler);
    Post(1);
    // Waiting for the first request to reach the shut gate fixes the state before the other 59
    // arrive.
    ASSERT_TRUE(OxWaitUntil([&] { return handler->Entered == 1; }, 10000)) << "one request is being served";
    Post(59);
    ASSERT_TRUE(OxWaitUntil([&] { return Stored() == 60; }, 10000));
    // Of the 60 pending requests no more than 50 are kept in memory; the overflow flag tells that
    // the database holds others to be loaded later.
    EXPECT_EQ(service->GetQueue().GetInMemoryCount(), 50);
    EXPECT_TRUE(service->GetQueue().GetOverflow());
    EXPECT_EQ(service->GetNumPendingRequests(), 60);

    handler->GateOpen = true;
    // The wait accepts more than 60, so a request served twice ends it and is caught by the exact
    // count below. The lambda in the message runs only if the wait fails.
    ASSERT_TRUE(OxWaitUntil([&] { return handler->ServedIds().size() >= 60 && Stored() == 0; }, 20000))
        << handler->ServedIds().size() << " served, " << Stored() << " stored " << [&] {
               QList<TOxIndexServiceReq> left;
               agent->LoadIndexRequests(session, 0, 100, left);
               QString text;
               for (const auto& r : left)
                   text += QString::number(r.Id) + QLatin1Char(' ');
               text += QStringLiteral("| ");
               for (qint32 id : handler->ServedIds())
                   text += QString::number(id) + QLatin1Char(' ');
               return text.toStdString();
           }();
    const QList<qint32> ids = handler->ServedIds();
    ASSERT_EQ(ids.size(), 60);
    // Strictly rising ids prove the order and also rule out a request served twice.
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_LT(ids[i - 1], ids[i]) << "at " << i;
}

TEST_F(IndexServiceTest, StoredRequestsAreServedAfterARestart)
{
    auto first = std::make_shared<RecordingHandler>();
    first->GateOpen = false;
    StartService(first);
    Post(5);
    ASSERT_TRUE(OxWaitUntil([&] { return Stored() == 5 && first->Entered == 1; }, 10000));
    // The request cut short by the shutdown stays too.
    service.reset();
    EXPECT_EQ(Stored(), 5);

    // A newly opened agent plays the restart; the service that used the earlier one is already
    // gone.
    OpenAgent(0);
    auto second = std::make_shared<RecordingHandler>();
    StartService(second);
    ASSERT_TRUE(OxWaitUntil([&] { return second->ServedIds().size() == 5 && Stored() == 0; }, 10000));
    QList<qint32> ids = second->ServedIds();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // The first handler recorded the request it was holding when the service stopped. That one
    // must be served again, ahead of the four still waiting.
    EXPECT_EQ(ids.first(), first->ServedIds().first());
}

TEST_F(IndexServiceTest, ARequestThatRaisesIsLoggedAndDropped)
{
    QTemporaryDir state;
    // Has to be in place before the log is created, so that the log is written below the temporary
    // directory.
    TOxScopedEnvironment stateHome("XDG_STATE_HOME", state.path());
    CreateDebugLog(4);
    auto handler = std::make_shared<RecordingHandler>();
    handler->GateOpen = false;
    StartService(handler);
    Post(3);
    ASSERT_TRUE(OxWaitUntil([&] { return Stored() == 3; }, 10000));
    QList<TOxIndexServiceReq> stored;
    // The ids are given out when requests are stored, so the test reads them back to pick the
    // second. The shut gate keeps all three rows there meanwhile.
    agent->LoadIndexRequests(session, 0, 10, stored);
    handler->RaiseFor = { stored[1].Id };
    handler->GateOpen = true;
    ASSERT_TRUE(OxWaitUntil([&] { return Stored() == 0; }, 10000));
    // The second id appears once: a request that raises is not tried again, and the third is still
    // served.
    EXPECT_EQ(handler->ServedIds(), (QList<qint32> { stored[0].Id, stored[1].Id, stored[2].Id }));
    // Closes the log before its files are read below.
    FreeDebugLog();

    QString log;
    QDirIterator files(state.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("cannot index %1").arg(stored[1].Id))) << log.toStdString();
}

TEST_F(IndexServiceTest, UnregisteringWaitsForTheRequestInHandAndReleasesTheSession)
{
    auto handler = std::make_shared<RecordingHandler>();
    handler->GateOpen = false;
    StartService(handler);
    Post(1);
    ASSERT_TRUE(OxWaitUntil([&] { return handler->Entered == 1; }, 10000));
    // Taken while the service still holds its indexing session, hence the count one lower after
    // unregistering.
    const qint32 sessionsWhileServing = agent->GetSessionCount();

    // UnregisterRepository blocks this thread until the request is done, so another thread has to
    // open the gate. The 200 ms give the call time to be waiting by then.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        handler->GateOpen = true;
    });
    service->UnregisterRepository(reposId);
    // Joined before the checks, since destroying a thread that is still joinable ends the process.
    opener.join();
    EXPECT_EQ(handler->ServedIds().size(), 1) << "returned only after the request was done";
    EXPECT_EQ(service->GetRegisteredCount(), 0);
    EXPECT_EQ(agent->GetSessionCount(), sessionsWhileServing - 1) << "the indexing session was released";
    EXPECT_EQ(service->GetNumPendingRequests(), 0);
}

TEST_F(IndexServiceTest, PostedTextIsCutAndASecondServiceIsRefused)
{
    auto handler = std::make_shared<RecordingHandler>();
    StartService(handler);
    EXPECT_THROW(TOxIndexService(), Exception);
    Post(1, QString(600000, QLatin1Char('x')));
    ASSERT_TRUE(OxWaitUntil([&] { return handler->ServedIds().size() == 1; }, 10000));
    // The limit is 512 * 1024 = 524288 characters; the remaining 75712 of the 600000 are cut off.
    EXPECT_EQ(handler->Served[0].TextContent.size(), 524288);
}

TEST_F(IndexServiceTest, ShutdownEndsABusyIndexingThreadAndDropsLaterPosts)
{
    auto handler = std::make_shared<RecordingHandler>();
    handler->GateOpen = false;
    StartService(handler);
    Post(1);
    ASSERT_TRUE(OxWaitUntil([&] { return handler->Entered == 1; }, 10000));
    // The gate is never opened here, so the handler gets out of its wait through Terminated alone.
    service->Shutdown();
    EXPECT_EQ(service->GetState(), TOxIndexService::issShutDown);
    EXPECT_EQ(service->GetRegisteredCount(), 0);
    // A post after the shutdown raises nothing and does not reach the handler.
    Post(1);
    EXPECT_EQ(handler->Entered, 1);
}

// The agent's own requests reach the service, an indexed item gets its
// LastIndexed time and the UI thread is told.
TEST_F(IndexServiceTest, AnIndexedItemGetsItsLastIndexedTime)
{
    // No request handler is set, so the service's own indexing runs.
    service = std::make_unique<TOxIndexService>();
    service->PauseAfterRequestMs = 0;
    QList<TOxRQId> told;
    // Connected before Start, so that no stored time can go unheard.
    service->OnLastIndexedStored = [&](const TOxRQId& item) { told << item; };
    service->RegisterRepository(agent, session);
    service->Initialize(session);
    service->Start();
    TOxCvItemRec item;
    item.Id = NewGUIDString();
    item.Descrip = QStringLiteral("a folder about gardening");
    agent->WriteItemRec(session, item);
    agent->PostIndexServiceReq(session, isrAdd, item.Id, 0, 0, QString());
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            TOxCvItemRec back;
            // A default TOxDateTime means that the item has not been indexed yet.
            return agent->ReadItemRec(session, item.Id, back) && back.LastIndexed != TOxDateTime();
        },
        10000));
    // Waited for separately, because the stored time can be seen before the notice arrives.
    ASSERT_TRUE(OxWaitUntil([&] { return !told.isEmpty(); }, 10000));
    EXPECT_EQ(told, QList<TOxRQId> { MakeRQId(reposId, item.Id) });
    qint16 type = -1;
    QString words;
    QString pairs;
    EXPECT_TRUE(agent->ReadWordIndexRow(session, 32, item.Id, type, words, pairs));
    // The spaces on both sides make this a match on the whole word, not on part of a longer one.
    EXPECT_TRUE(words.contains(QStringLiteral(" gardening ")));
}

} // namespace

namespace {

// The pacer's signals, set by the test.
struct TForeground {
    std::atomic<bool> Busy { false };
    TOxIndexPacer::TSignals Signals()
    {
        // The first signal gives 0 while Busy is set and the largest qint64 otherwise; the other
        // two keep reporting quiet, so Busy alone decides.
        return { [this] { return Busy ? qint64(0) : std::numeric_limits<qint64>::max(); },
            [] { return std::numeric_limits<qint64>::max(); }, [] { return false; } };
    }
};

class IndexServicePacingTest : public IndexServiceTest {
protected:
    // The service as the program makes it, but with a pause no test could
    // wait out: whatever is served in the test's time was served without it.
    void StartPaced(const std::shared_ptr<IOxIndexRequestHandler>& handler, bool adaptive)
    {
        service = std::make_unique<TOxIndexService>();
        EXPECT_TRUE(service->AdaptivePause) << "the program's default";
        service->AdaptivePause = adaptive;
        // Ten minutes, while the longest wait in these tests is one minute.
        service->PauseAfterRequestMs = 600000;
        service->SetPacerSignals(foreground.Signals());
        service->SetRequestHandler(handler);
        service->RegisterRepository(agent, session);
        service->Initialize(session);
        service->Start();
    }

    // The signals hold its address, so it must outlive the service; TearDown releases the service
    // before the fixture's members are destroyed.
    TForeground foreground;
};

} // namespace

TEST_F(IndexServicePacingTest, ABacklogIsServedBackToBackWhileTheForegroundIsQuiet)
{
    auto handler = std::make_shared<RecordingHandler>();
    StartPaced(handler, true);
    // More than the 50 requests kept in memory, so loading further ones from the database must not
    // bring in a pause either.
    Post(120);
    ASSERT_TRUE(OxWaitUntil([&] { return handler->ServedIds().size() == 120 && Stored() == 0; }, 60000))
        << handler->ServedIds().size() << " served";
}

TEST_F(IndexServicePacingTest, TheServiceRestsWhileTheUserWorksAndGoesOnOnceHeStops)
{
    auto handler = std::make_shared<RecordingHandler>();
    // Set before the start, so that the very first request is already followed by a rest.
    foreground.Busy = true;
    StartPaced(handler, true);
    Post(10);
    ASSERT_TRUE(OxWaitUntil([&] { return handler->ServedIds().size() == 1; }, 10000));
    QThread::msleep(300);
    EXPECT_EQ(handler->ServedIds().size(), 1) << "it rests after a request while the user works";
    // The rest under way has to notice this change: nine more requests within 20 seconds are
    // possible only if the ten minutes are cut short.
    foreground.Busy = false;
    ASSERT_TRUE(OxWaitUntil([&] { return handler->ServedIds().size() == 10 && Stored() == 0; }, 20000))
        << handler->ServedIds().size() << " served";
}

TEST_F(IndexServicePacingTest, AFixedPauseStaysForThoseWhoAskForIt)
{
    auto handler = std::make_shared<RecordingHandler>();
    // The foreground is quiet here, yet the fixed pause holds because the adaptive one is turned
    // off.
    StartPaced(handler, false);
    Post(3);
    ASSERT_TRUE(OxWaitUntil([&] { return handler->ServedIds().size() == 1; }, 10000));
    QThread::msleep(300);
    EXPECT_EQ(handler->ServedIds().size(), 1);
    EXPECT_EQ(Stored(), 2) << "the first is written before the pause";
    // The shutdown cuts the pause short.
    service.reset();
}
