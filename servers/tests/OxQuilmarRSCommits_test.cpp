/*
 * Tests that a commit is acknowledged only when its data is on disk, and how simultaneous writers
 * take turns. Most tests drive a server through raw protocol calls, as client sessions that open a
 * transaction, write items and commit. Two of them wrap the server's FlushLog hook to hold, fail,
 * slow or time the log flush. One works on the turn queue alone, with threads lined up in a known
 * order, and the last kills a separate server process and reads its data back after a restart.
 * Client threads report through shared variables, which the test body checks mostly after joining
 * them.
 */
#include "OxUCvProtocol.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUQuilmarRSServer.h"
#include "OxUSSPI.h"
#include "support/OxRawCvCall.h"
#include "support/OxServersTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using TItem = TOxCvShape<TOxCvOp::WriteItemRec>::Request;

// Each call makes a fresh random id, so a later lookup can only find the item of this very call.
// The text plays no part in the lookups.
TItem NewItem(const QString& text)
{
    TItem item;
    item.Rec.Id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    item.Rec.Descrip = text;
    return item;
}

// False stands for a failed call as well as for an item that is not there.
bool Stored(TOxRawQMTLClient& client, const QByteArray& session, const QString& id)
{
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
    return OxRawCvCall<TOxCvOp::ReadItemRec>(client, session, { id }, &read) == 0 && read.Found;
}

// One transaction of the items; the commit's result (-1 when a step before
// it failed).
qint32 Commit(TOxRawQMTLClient& client, const QByteArray& session, const QList<TItem>& items)
{
    if (OxRawCvCall<TOxCvOp::StartTransaction>(client, session, {}) != 0)
        return -1;
    for (const TItem& item : items)
        if (OxRawCvCall<TOxCvOp::WriteItemRec>(client, session, item) != 0)
            return -1;
    // The server's own result code: 0 when accepted, otherwise its refusal.
    return OxRawCvCall<TOxCvOp::CommitTransaction>(client, session, {});
}

// GoogleTest builds a new fixture object for each test, so each has an FRS of its own. A failed
// ASSERT in SetUp skips the test body.
class QuilmarRSCommitsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FRS.IsRunning()) << FRS.ErrorText().toStdString(); }
    TOxRSFixture FRS;
};

// A commit is answered only after a flush of the log that began once it was
// written, and waits for it without the write lock: another client writes
// and commits meanwhile. A flush that fails fails the commit it was for.
TEST_F(QuilmarRSCommitsTest, ACommitIsAnsweredOnlyOnceItsLogIsFlushed)
{
    std::mutex lock;
    std::condition_variable changed;
    int flushes = 0;
    // While true, any flush that begins stays inside the hook. It, failing and flushes are guarded
    // by lock.
    bool held = true;
    bool failing = false;
    // Copied before the hook is replaced and captured by value: calling FlushLog from inside the
    // replacement would call the replacement again.
    const std::function<bool()> real = FRS.Server().FlushLog;
    FRS.Server().FlushLog = [&, real] {
        std::unique_lock guard(lock);
        ++flushes;
        changed.notify_all();
        // Waiting gives up the lock, so the test body can read the count and lift the hold while a
        // flush is parked here. Once held is false, later flushes go straight through.
        changed.wait(guard, [&] { return !held; });
        // With failing set, the real flush is not run at all.
        return !failing && real();
    };
    QByteArray firstSession, secondSession;
    const auto first = FRS.Client(QStringLiteral("alice"), firstSession);
    const auto second = FRS.Client(QStringLiteral("alice"), secondSession);
    const TItem a = NewItem(QStringLiteral("a")), b = NewItem(QStringLiteral("b"));
    // -2 means not answered yet; it differs from success (0) and from the -1 that Commit returns
    // for a step before the commit.
    std::atomic<qint32> firstResult { -2 }, secondResult { -2 };
    std::thread firstCommit([&] { firstResult = Commit(*first, firstSession, { a }); });
    bool flushing;
    {
        std::unique_lock guard(lock);
        flushing = changed.wait_for(guard, std::chrono::seconds(30), [&] { return flushes == 1; });
    }
    // EXPECT rather than ASSERT: returning here would destroy a std::thread that is still
    // joinable, which terminates the program, and would leave the flush held.
    EXPECT_TRUE(flushing);
    // Within the write lock's wait this would fail.
    EXPECT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*second, secondSession, {}), 0);
    EXPECT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*second, secondSession, b), 0);
    // Needs a thread of its own, because this commit cannot be answered until the body below lifts
    // the hold.
    std::thread secondCommit(
        [&] { secondResult = OxRawCvCall<TOxCvOp::CommitTransaction>(*second, secondSession, {}); });
    // Gives an answer sent too early the time to arrive; both results must still be -2 afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(firstResult, -2);
    EXPECT_EQ(secondResult, -2);
    {
        std::lock_guard guard(lock);
        held = false;
        changed.notify_all();
    }
    firstCommit.join();
    secondCommit.join();
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(secondResult, 0);
    // Both items are read through the first session, so b is also seen from a session that did not
    // write it.
    EXPECT_TRUE(Stored(*first, firstSession, a.Rec.Id));
    EXPECT_TRUE(Stored(*first, firstSession, b.Rec.Id));

    {
        std::lock_guard guard(lock);
        failing = true;
    }
    // The hold is already lifted, so this flush returns false at once and the commit must report a
    // failure.
    EXPECT_NE(Commit(*first, firstSession, { NewItem(QStringLiteral("c")) }), 0);
    {
        std::lock_guard guard(lock);
        failing = false;
    }
    // The session goes on, with writes outside a transaction too.
    const TItem d = NewItem(QStringLiteral("d"));
    EXPECT_EQ(Commit(*first, firstSession, { d }), 0);
    const TItem e = NewItem(QStringLiteral("e"));
    EXPECT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*first, firstSession, e), 0);
    EXPECT_TRUE(Stored(*second, secondSession, d.Rec.Id));
    EXPECT_TRUE(Stored(*second, secondSession, e.Rec.Id));
}

// Clients committing at once share flushes, and each commit's answer comes
// after a flush that began after the commit was sent.
TEST_F(QuilmarRSCommitsTest, ClientsCommittingAtOnceShareFlushes)
{
    // Both times are nanoseconds on the one clock that the commits are measured with, so they can
    // be compared directly.
    struct TFlush {
        qint64 Began;
        qint64 Ended;
    };
    QElapsedTimer clock;
    clock.start();
    std::mutex lock;
    std::vector<TFlush> flushes;
    const std::function<bool()> real = FRS.Server().FlushLog;
    FRS.Server().FlushLog = [&, real] {
        // Taken before the delay, so a commit sent during the delay does not count this flush as
        // its own. The delay also gives the other clients' commits time to gather for the next
        // flush.
        const qint64 began = clock.nsecsElapsed();
        // A slow disk.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const bool flushed = real();
        std::lock_guard guard(lock);
        // Recorded before the hook returns, so a flush is in the list before a commit that waited
        // for it can be answered.
        flushes.push_back({ began, clock.nsecsElapsed() });
        return flushed;
    };
    constexpr int Clients = 4;
    constexpr int Commits = 8;
    struct TCommit {
        qint64 Sent;
        qint64 Answered;
    };
    std::vector<TCommit> commits;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&, c] {
            QByteArray session;
            const auto client = FRS.Client(QStringLiteral("alice"), session);
            for (int i = 0; i < Commits; ++i) {
                const TItem item = NewItem(QStringLiteral("%1 of %2").arg(i).arg(c));
                if (OxRawCvCall<TOxCvOp::StartTransaction>(*client, session, {}) != 0
                    || OxRawCvCall<TOxCvOp::WriteItemRec>(*client, session, item) != 0) {
                    ++failures;
                    continue;
                }
                // Read just before the request leaves, after the writes: only the commit itself is
                // measured against the flushes.
                const qint64 sent = clock.nsecsElapsed();
                if (OxRawCvCall<TOxCvOp::CommitTransaction>(*client, session, {}) != 0) {
                    ++failures;
                    continue;
                }
                const qint64 answered = clock.nsecsElapsed();
                std::lock_guard guard(lock);
                commits.push_back({ sent, answered });
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // 4 clients with 8 commits each give 32; a failed step adds no entry.
    ASSERT_EQ(commits.size(), size_t(Clients * Commits));
    // One flush for each commit would give at least 32, so a smaller number shows that some were
    // shared.
    EXPECT_LT(flushes.size(), commits.size());
    // For example, a commit sent at 5 ms while a flush runs from 3 to 33 ms is not covered by that
    // one. If the next runs from 35 to 65 ms, the answer may come at 65 ms or later.
    for (const TCommit& commit : commits)
        EXPECT_TRUE(std::any_of(flushes.begin(), flushes.end(),
            [&](const TFlush& flush) { return flush.Began > commit.Sent && flush.Ended <= commit.Answered; }));
}

// Work queued for the write turn is run, in the order it came, by the
// thread that ends the turn before it, each owner hearing its own result or
// failure; a release inside the work keeps the turn to the work's end; the
// thread runs others' work only for a while, then hands the turn on; a
// waiter for the turn itself gets it in its place; work whose wait timed
// out never runs.
TEST(WriteTurns, QueuedWorkRunsOnTheThreadEndingTheTurnBeforeIt)
{
    TOxWriteTurns turns;
    // Only the addresses matter, as distinct owner identities; the values are never used.
    int owners[8] = {};
    std::mutex lock;
    std::vector<std::pair<int, std::thread::id>> ran;
    // Notes whose work ran and on which thread, since the two differ when one thread runs
    // another's work.
    const auto record = [&](int who) {
        std::lock_guard guard(lock);
        ran.emplace_back(who, std::this_thread::get_id());
    };
    std::atomic<bool> go { false };
    std::atomic<bool> turnKept { false };
    std::thread::id threads[8];
    std::vector<std::thread> running;
    // Starts a thread and returns only once it stands in line, so the queue's order is the order
    // of these calls and not a race between threads. The body is captured by copy because the
    // argument may be gone while the thread still runs.
    const auto queue = [&](int who, const std::function<void()>& body) {
        const size_t before = turns.Waiting();
        running.emplace_back([&, who, body] {
            threads[who] = std::this_thread::get_id();
            body();
        });
        ASSERT_TRUE(OxWaitUntil([&] { return turns.Waiting() == before + 1; }, 30000)) << who;
    };
    running.emplace_back([&] {
        threads[0] = std::this_thread::get_id();
        EXPECT_TRUE(turns.Run(&owners[0], 1000, [&] {
            record(0);
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    });
    ASSERT_TRUE(OxWaitUntil([&] { return turns.Busy(); }, 30000));
    // Owner 0 keeps the turn until go is set, so this wait runs out: Run returns false and 5 must
    // not show up in the recorded order.
    EXPECT_FALSE(turns.Run(&owners[5], 50, [&] { record(5); }));
    // The timed-out entry has left the line, so the counts that queue relies on start from zero.
    EXPECT_EQ(turns.Waiting(), 0u);
    queue(1, [&] {
        EXPECT_TRUE(turns.Run(&owners[1], 30000, [&] {
            record(1);
            // The work gives up its turn early; another owner asking without any wait must still
            // be refused, which sets turnKept.
            turns.Release(&owners[1]);
            turnKept = !turns.Acquire(&owners[7], 0);
        }));
    });
    // The work runs on thread 0, yet its exception has to come out of Run on this thread, where it
    // is caught.
    queue(2, [&] {
        try {
            turns.Run(&owners[2], 30000, [&] {
                record(2);
                throw std::runtime_error("two");
            });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "two");
        }
    });
    // Outlasts the hand-on budget by 1000 microseconds, so the thread that has been running the
    // others' work must stop after this one.
    queue(6, [&] {
        EXPECT_TRUE(turns.Run(&owners[6], 30000, [&] {
            record(6);
            std::this_thread::sleep_for(std::chrono::microseconds(TOxWriteTurns::HandOnBudgetUs + 1000));
        }));
    });
    queue(4, [&] { EXPECT_TRUE(turns.Run(&owners[4], 30000, [&] { record(4); })); });
    // Asks for the turn itself instead of handing over work, so it records on its own thread and
    // has to release the turn itself.
    queue(3, [&] {
        ASSERT_TRUE(turns.Acquire(&owners[3], 30000));
        record(3);
        turns.Release(&owners[3]);
    });
    // All five are in line by now, so ending owner 0's work sets off the whole chain.
    go = true;
    for (std::thread& thread : running)
        thread.join();
    EXPECT_TRUE(turnKept);
    EXPECT_FALSE(turns.Busy());
    std::vector<int> order;
    for (const auto& [who, thread] : ran)
        order.push_back(who);
    // Owners 1, 2 and 6 follow 0 in queue order, then 4 and 3.
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 6, 4, 3 }));
    ASSERT_EQ(ran.size(), 6u);
    // Index 1 is owner 1's work, run by thread 0 as it ended its turn. Index 4 is owner 4's, on
    // its own thread because the budget was spent on 6. Index 5 is the plain waiter 3.
    EXPECT_EQ(ran[1].second, threads[0]);
    EXPECT_EQ(ran[4].second, threads[4]);
    EXPECT_EQ(ran[5].second, threads[3]);
}

// Commits that queue behind a writer are run for their sessions while they
// wait, and each client hears its own commit's result: a refused one (a
// user's new items that nothing holds) stored nothing of its transaction,
// an accepted one all of it.
TEST_F(QuilmarRSCommitsTest, CommitsQueuedBehindAWriterEachHearTheirOwnResult)
{
    QByteArray adminSession;
    const auto admin = FRS.Client(QStringLiteral("alice"), adminSession);
    // Commit is the result this client must get, not one that was received.
    struct TClient {
        QString User;
        qint32 Commit;
    };
    // Three accepted and three refused commits share the queue, so a result handed to the wrong
    // kind of client shows up.
    const std::vector<TClient> clients { { QStringLiteral("alice"), 0 },
        { QStringLiteral("bob"), OxCvResultAccessDenied }, { QStringLiteral("alice"), 0 },
        { QStringLiteral("carol"), OxCvResultAccessDenied }, { QStringLiteral("alice"), 0 },
        { QStringLiteral("bob"), OxCvResultAccessDenied } };
    for (int round = 0; round < 3; ++round) {
        // Sized before the threads start, so each fills its own element without a lock and nothing
        // is moved meanwhile.
        std::vector<std::pair<TItem, TItem>> written(clients.size());
        std::vector<qint32> results(clients.size(), -2);
        std::atomic<size_t> ready { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (size_t i = 0; i < clients.size(); ++i)
            threads.emplace_back([&, i] {
                QByteArray session;
                const auto client = FRS.Client(clients[i].User, session);
                TOxCvShape<TOxCvOp::UserId>::Answer user;
                const bool known = OxRawCvCall<TOxCvOp::UserId>(*client, session, {}, &user) == 0;
                // Counted even when the call failed, so the body does not wait out its 30 seconds
                // for a client that gives up on the next line.
                ++ready;
                ASSERT_TRUE(known);
                while (!go)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                auto& [first, second] = written[i];
                first = NewItem(QStringLiteral("first"));
                second = NewItem(QStringLiteral("second"));
                first.Rec.OwnerId = second.Rec.OwnerId = user.Value;
                ASSERT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*client, session, {}), 0);
                // The writes succeed for refused users too; the refusal comes only with the
                // commit's result.
                ASSERT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*client, session, first), 0) << i;
                ASSERT_EQ(OxRawCvCall<TOxCvOp::WriteItemRec>(*client, session, second), 0) << i;
                results[i] = OxRawCvCall<TOxCvOp::CommitTransaction>(*client, session, {});
            });
        EXPECT_TRUE(OxWaitUntil([&] { return ready == clients.size(); }, 30000));
        // The administrator's transaction holds the turn from its read on.
        EXPECT_EQ(OxRawCvCall<TOxCvOp::StartTransaction>(*admin, adminSession, {}), 0);
        // Looks up an id that was never written, so the expected answer is not found.
        EXPECT_FALSE(Stored(*admin, adminSession, NewItem(QString()).Rec.Id));
        go = true;
        // Kept in a variable and checked without leaving the test, because the administrator must
        // commit either way: the clients wait behind that transaction and are joined below.
        const bool queued = OxWaitUntil([&] { return FRS.Server().WritersWaiting() == clients.size(); }, 30000);
        EXPECT_TRUE(queued);
        EXPECT_EQ(OxRawCvCall<TOxCvOp::CommitTransaction>(*admin, adminSession, {}), 0);
        for (std::thread& thread : threads)
            thread.join();
        // Both items are checked against the same expectation, so a transaction stored by half
        // fails in either case.
        for (size_t i = 0; i < clients.size(); ++i) {
            const bool kept = clients[i].Commit == 0;
            EXPECT_EQ(results[i], clients[i].Commit) << i;
            EXPECT_EQ(Stored(*admin, adminSession, written[i].first.Rec.Id), kept) << i;
            EXPECT_EQ(Stored(*admin, adminSession, written[i].second.Rec.Id), kept) << i;
        }
    }
}

// The repository server program killed while clients commit transactions
// of two items: after a restart every acknowledged transaction is there
// whole, and no other one is there in part.
TEST_F(QuilmarRSCommitsTest, KilledWhileClientsCommitEveryAcknowledgedTransactionIsWhole)
{
    // The fixture's own server gives way to separate processes that work on the same data
    // directory and can be killed. Its authentication port stays in use for them.
    FRS.StopServer();
    const QStringList arguments { QStringLiteral("--auth"), QStringLiteral("127.0.0.1:%1").arg(FRS.AuthPort()),
        QStringLiteral("--relay-secret"), QDir(FRS.AuthData()).filePath(OxRelaySecretFileName) };
    constexpr int Rounds = 5;
    constexpr int Clients = 4;
    // Gathered over all rounds, so the final check also covers data that went through several
    // kills and restarts.
    std::vector<std::pair<TItem, TItem>> tried, acknowledged;
    for (int round = 0; round < Rounds; ++round) {
        TOxServerProcess server(QStringLiteral(QUILMAR_RS_PROGRAM), FRS.RSData(), arguments);
        ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
        std::mutex lock;
        std::atomic<bool> stop { false };
        std::atomic<int> committed { 0 };
        std::vector<std::thread> threads;
        for (int c = 0; c < Clients; ++c)
            threads.emplace_back([&] {
                TOxRawQMTLClient client(
                    QStringLiteral("127.0.0.1"), server.Port(), OxRepositoryServerTransportPassword());
                const QByteArray session = client.Logon("alice", "alice-pw");
                while (!stop && !session.isEmpty()) {
                    const TItem first = NewItem(QStringLiteral("first")), second = NewItem(QStringLiteral("second"));
                    {
                        // Noted before the commit is sent, so a transaction whose answer is lost
                        // in the kill is still checked for being whole.
                        std::lock_guard guard(lock);
                        tried.emplace_back(first, second);
                    }
                    // The kill ends the loop here as well: a call that fails leaves the pair in
                    // tried but not in acknowledged.
                    if (Commit(client, session, { first, second }) != 0)
                        break;
                    ++committed;
                    std::lock_guard guard(lock);
                    acknowledged.emplace_back(first, second);
                }
            });
        // Killed at a moment of its own each round, once commits flow.
        OxWaitUntil([&] { return committed >= 20; }, 30000);
        // Between 10 and 299 ms, as the upper bound is exclusive.
        std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(10, 300)));
        server.Kill();
        // Set only after the kill, so the clients are still committing when the process dies.
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
    }
    // 20 commits in each of 5 rounds make 100. More are required, so that the check below has
    // enough to work on.
    ASSERT_GT(acknowledged.size(), size_t(Rounds * 20));

    TOxServerProcess server(QStringLiteral(QUILMAR_RS_PROGRAM), FRS.RSData(), arguments);
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TOxRawQMTLClient client(QStringLiteral("127.0.0.1"), server.Port(), OxRepositoryServerTransportPassword());
    const QByteArray session = client.Logon("alice", "alice-pw");
    ASSERT_FALSE(session.isEmpty());
    // The first id stands for the pair, since both halves are compared with each other below.
    std::set<QString> acknowledgedIds;
    for (const auto& [first, second] : acknowledged)
        acknowledgedIds.insert(first.Rec.Id);
    int whole = 0;
    // An acknowledged pair must be there; one without an answer may be there or not, but both
    // halves must agree.
    for (const auto& [first, second] : tried) {
        const bool firstStored = Stored(client, session, first.Rec.Id);
        EXPECT_EQ(firstStored, Stored(client, session, second.Rec.Id)) << "half of " << qPrintable(first.Rec.Id);
        if (acknowledgedIds.count(first.Rec.Id))
            EXPECT_TRUE(firstStored) << "lost " << qPrintable(first.Rec.Id);
        whole += firstStored ? 1 : 0;
    }
    // Commits stored but not answered before the kill count too: 120 acknowledged and 3 such ones
    // would give 123.
    EXPECT_GE(whole, int(acknowledged.size()));
    // After the kills, the restarted server must also shut down in the normal way, with exit code
    // 0.
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
