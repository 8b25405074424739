/*
 * Checks a list that owns its actions and passes them from producer threads to one consumer: their
 * order, who deletes them, and the event that wakes the consumer. Some tests compare the list step
 * by step with known values or a plain deque. The threaded ones let four producers add at once,
 * while the list is drained either by a thread that waits on the event or by a message window that
 * is posted to. Each action there carries its producer in Kind and its sequence number in Value,
 * so a lost, doubled or misplaced action can be told.
 */
#include "OxTestSupport.h"
#include "OxUSyncActionList.h"
#include "OxUiThread.h"

#include <QCoreApplication>

#include <atomic>
#include <deque>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Upper limit for a wait, so that a lost wake-up ends the wait instead of hanging the run.
constexpr int patienceMs = 10000;

// Counts its own destruction, so tests see what the list deleted.
class TCountedAction : public TOxSyncAction {
public:
    // The counter is borrowed, and the destructor writes through the pointer. Tests that look only
    // at ownership leave the value at 0.
    explicit TCountedAction(int* deleted, int value = 0)
        : FDeleted(deleted)
    {
        Value = value;
    }
    ~TCountedAction() override { ++*FDeleted; }

private:
    int* FDeleted;
};

// The caller owns the result until it is added to a list. Kind has eight bits, so producer numbers
// must stay within 0 to 255.
TOxSyncAction* NewAction(int producer, int sequence)
{
    auto* action = new TOxSyncAction;
    action->Kind = quint8(producer);
    action->Value = sequence;
    return action;
}

class OxUSyncActionList : public testing::Test {
public:
    // Runs once before the first test; the message window and processEvents below need an
    // application object.
    static void SetUpTestSuite() { OxEnsureCoreApplication(); }
};

} // namespace

TEST_F(OxUSyncActionList, AdditionsSetTheEventAndRemovalsDoNot)
{
    TOxSyncActionList list;
    int deleted = 0;
    EXPECT_FALSE(list.Event().IsSet());

    struct TStep {
        const char* Name;
        std::function<void()> Run;
        bool SetsEvent;
    };
    // The steps build on each other. After InsertArray the list holds -2 to 3, because an inserted
    // array keeps its own order at the front. Six actions are made: Delete and ExtractFirst
    // account for two deletions and Clear for the other four.
    const TStep steps[] = {
        { "Add", [&] { list.Add(new TCountedAction(&deleted, 1)); }, true },
        { "Insert", [&] { list.Insert(0, new TCountedAction(&deleted, 0)); }, true },
        { "AddArray",
            [&] {
                list.AddArray({ new TCountedAction(&deleted, 2), new TCountedAction(&deleted, 3) });
            },
            true },
        { "InsertArray",
            [&] {
                list.InsertArray({ new TCountedAction(&deleted, -2), new TCountedAction(&deleted, -1) });
            },
            true },
        { "Delete", [&] { list.Delete(0); }, false },
        { "ExtractFirst", [&] { delete list.ExtractFirst(); }, false },
        { "Clear", [&] { list.Clear(); }, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        // Without the reset the event would still be set from the step before, and the removals
        // could not be told from additions.
        list.Event().ResetEvent();
        step.Run();
        EXPECT_EQ(list.Event().IsSet(), step.SetsEvent);
        if (std::string(step.Name) == "InsertArray") {
            std::vector<int> values;
            for (int index = 0; index < list.GetCount(); ++index)
                values.push_back(list.GetItem(index)->Value);
            EXPECT_EQ(values, (std::vector<int> { -2, -1, 0, 1, 2, 3 }));
        }
    }
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(deleted, 6);
}

TEST_F(OxUSyncActionList, OwnershipOfActions)
{
    int deleted = 0;
    // Made outside the block because it is taken out of the list and has to live on after the list
    // is gone.
    auto* kept = new TCountedAction(&deleted);
    {
        TOxSyncActionList list;
        // On an empty list these three answer null, whereas First and Last raise an error.
        EXPECT_EQ(list.ExtractFirst(), nullptr);
        EXPECT_EQ(list.ExtractLast(), nullptr);
        EXPECT_EQ(list.Top(), nullptr);

        auto* replaced = new TCountedAction(&deleted);
        auto* removed = new TCountedAction(&deleted);
        list.Add(replaced);
        list.Add(removed);
        list.Add(kept);
        list.Add(new TCountedAction(&deleted));
        EXPECT_EQ(list.Top(), list.Last());

        // The list now holds four actions. Replacing the first and removing the second deletes
        // two, extracting kept deletes none, and the list's end deletes the remaining two, which
        // makes four.
        list.SetItem(0, new TCountedAction(&deleted));
        EXPECT_EQ(deleted, 1) << "a replaced action is deleted";
        // Remove answers the position the action had.
        EXPECT_EQ(list.Remove(removed), 1);
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(list.IndexOf(kept), 1);
        EXPECT_EQ(list.Extract(kept), kept);
        EXPECT_EQ(list.IndexOf(kept), -1);
        EXPECT_EQ(deleted, 2) << "an extracted action is the caller's";
        EXPECT_EQ(list.GetCount(), 2);
    }
    EXPECT_EQ(deleted, 4) << "the list deletes the actions still in it";
    delete kept;
}

// A long queue drained from the front while actions arrive at both ends and
// in the middle: the list answers as a plain sequence would, step by step.
TEST_F(OxUSyncActionList, DrainingALongQueueKeepsItsOrderAndContents)
{
    TOxSyncActionList list;
    std::deque<int> expected;
    int deleted = 0;
    int next = 0;
    // Each action gets the next number as its value, so next is also the count of actions made and
    // can be compared with the deletions at the end.
    const auto make = [&] { return new TCountedAction(&deleted, next++); };
    const auto contents = [&list] {
        std::deque<int> values;
        for (int index = 0; index < list.GetCount(); ++index)
            values.push_back(list.GetItem(index)->Value);
        return values;
    };
    for (int i = 0; i < 20000; ++i) {
        expected.push_back(next);
        list.Add(make());
    }
    int taken = 0;
    for (int round = 0; !expected.empty(); ++round) {
        std::unique_ptr<TOxSyncAction> first(list.ExtractFirst());
        ASSERT_TRUE(first) << "round " << round;
        ASSERT_EQ(first->Value, expected.front()) << "round " << round;
        expected.pop_front();
        ++taken;
        if (round % 97 == 0 && round < 30000) {
            // Work arriving while the consumer drains: behind, in front, and
            // between, as the producers of the program add it.
            expected.push_back(next);
            // The model must take its value before make runs, since make moves next on.
            list.Add(make());
            expected.push_back(next);
            expected.push_back(next + 1);
            // The calls in a braced list run from left to right, so the first action gets the
            // lower number.
            list.AddArray({ make(), make() });
            // Pushed in reverse, so that the front of the model reads next, next + 1, as the
            // inserted array does.
            expected.push_front(next + 1);
            expected.push_front(next);
            list.InsertArray({ make(), make() });
            const int middle = int(expected.size()) / 2;
            expected.insert(expected.begin() + middle, next);
            list.Insert(middle, make());
        }
        // Comparing the full contents walks the whole list, so it is done on every 1009th round
        // only; the other rounds compare just the action taken from the front.
        if (round % 1009 == 0 && !expected.empty()) {
            std::unique_ptr<TOxSyncAction> last(list.ExtractLast());
            ASSERT_EQ(last->Value, expected.back());
            expected.pop_back();
            const int middle = int(expected.size()) / 3;
            list.Delete(middle);
            expected.erase(expected.begin() + middle);
            ASSERT_EQ(contents(), expected) << "round " << round;
        }
    }
    EXPECT_EQ(list.ExtractFirst(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    // More than the 20000 of the start, because actions added during the drain were taken as well.
    EXPECT_GT(taken, 20000);
    EXPECT_EQ(deleted, next) << "every action freed once: by its taker or by Delete";
}

TEST_F(OxUSyncActionList, PositionsOutsideTheListRaiseTheListError)
{
    TOxSyncActionList list;
    int deleted = 0;
    EXPECT_THROW(list.First(), EListError);
    EXPECT_THROW(list.Last(), EListError);
    list.Add(new TCountedAction(&deleted, 1));
    // With one action in the list, 0 is the only position to read or delete, while Insert also
    // takes 1, the end. A null action leaves nothing to free when the insertion is refused.
    const std::function<void()> refused[] = {
        [&] { list.GetItem(-1); },
        [&] { list.GetItem(1); },
        [&] { list.Delete(1); },
        [&] { list.Insert(2, nullptr); },
        [&] { list.Insert(-1, nullptr); },
    };
    for (const auto& step : refused)
        EXPECT_THROW(step(), EListError);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.First(), list.Last());
    EXPECT_EQ(deleted, 0);
}

// The two orders a producer's addition can take against a waiting consumer's
// drain, played out step by step.
TEST_F(OxUSyncActionList, AnActionAddedDuringADrainIsNeverLost)
{
    TOxSyncActionList list;
    list.Add(NewAction(0, 1));

    // The consumer wakes, resets first, and starts draining.
    ASSERT_EQ(list.Event().WaitFor(0), wrSignaled);
    // The reset has to come before the drain. Done afterwards, it could wipe out the signal of an
    // action added just after the list was found empty, and that action would lie there unseen.
    list.Event().ResetEvent();
    std::unique_ptr<TOxSyncAction> taken(list.ExtractFirst());
    EXPECT_EQ(taken->Value, 1);

    // Added before the drain ends: taken in this drain.
    std::thread([&list] { list.Add(NewAction(0, 2)); }).join();
    taken.reset(list.ExtractFirst());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Value, 2);
    // The addition of 2 set the event too, so a consumer must accept a wake-up that finds nothing
    // to take.
    EXPECT_EQ(list.ExtractFirst(), nullptr);

    // Added after the drain found the list empty: the event wakes the next drain.
    std::thread([&list] { list.Add(NewAction(0, 3)); }).join();
    ASSERT_EQ(list.Event().WaitFor(0), wrSignaled);
    list.Event().ResetEvent();
    taken.reset(list.ExtractFirst());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Value, 3);
}

TEST_F(OxUSyncActionList, WaitingConsumerTakesEveryActionOfManyProducers)
{
    constexpr int producerCount = 4;
    constexpr int actionsPerProducer = 2000;
    TOxSyncActionList list;
    std::atomic<bool> terminated = false;
    // Needs no lock: the consumer alone writes here until it is joined, and this thread does so
    // afterwards.
    std::vector<std::vector<int>> received(producerCount);

    std::thread consumer([&] {
        while (!terminated) {
            if (list.Event().WaitFor(patienceMs) != wrSignaled)
                return;
            list.Event().ResetEvent();
            while (std::unique_ptr<TOxSyncAction> action { list.ExtractFirst() })
                received[action->Kind].push_back(action->Value);
        }
    });

    // Holds the producers back until all four are running, so that their additions overlap.
    std::latch start(producerCount);
    std::vector<std::thread> producers;
    for (int producer = 0; producer < producerCount; ++producer)
        producers.emplace_back([&, producer] {
            start.arrive_and_wait();
            for (int sequence = 0; sequence < actionsPerProducer; ++sequence)
                list.Add(NewAction(producer, sequence));
        });
    for (auto& producer : producers)
        producer.join();

    // The last drain may still run; a final wake-up after every addition
    // makes the consumer look once more before it sees the flag.
    terminated = true;
    // The flag is set before the event. The other way round, the consumer could wake, drain, still
    // read false and then wait without a further signal.
    list.Event().SetEvent();
    consumer.join();
    // The consumer reads the flag before it waits, so it may leave with actions added after its
    // last drain; they are collected here.
    while (std::unique_ptr<TOxSyncAction> action { list.ExtractFirst() })
        received[action->Kind].push_back(action->Value);

    for (int producer = 0; producer < producerCount; ++producer) {
        ASSERT_EQ(int(received[producer].size()), actionsPerProducer) << "producer " << producer;
        // Only the order within one producer is fixed; how the producers mix is left open.
        for (int sequence = 0; sequence < actionsPerProducer; ++sequence)
            ASSERT_EQ(received[producer][sequence], sequence) << "producer " << producer;
    }
}

// The UI-thread form: producers add and post to the owner's message window,
// whose handler drains the list on this thread.
TEST_F(OxUSyncActionList, UiThreadDrainAfterPostedWakeUpsTakesEveryAction)
{
    constexpr int producerCount = 4;
    constexpr int actionsPerProducer = 500;
    TOxSyncActionList list;
    std::vector<std::vector<int>> received(producerCount);
    int total = 0;
    // One message may drain the actions of several posts. The later messages then find the list
    // empty and take nothing.
    TOxMessageWindow window([&](int message, quintptr, qintptr) -> qintptr {
        if (message == WM_USER + 1)
            while (std::unique_ptr<TOxSyncAction> action { list.ExtractFirst() }) {
                received[action->Kind].push_back(action->Value);
                ++total;
            }
        return 0;
    });
    const TOxWindowHandle handle = window.Handle();

    std::vector<std::thread> producers;
    for (int producer = 0; producer < producerCount; ++producer)
        producers.emplace_back([&list, handle, producer] {
            for (int sequence = 0; sequence < actionsPerProducer; ++sequence) {
                // Add comes before the post. Otherwise the last message could be handled before
                // its action is in the list, and nothing would fetch it.
                list.Add(NewAction(producer, sequence));
                handle.PostMessage(WM_USER + 1);
            }
        });

    OxWaitUntil([&total] { return total >= producerCount * actionsPerProducer; }, patienceMs);
    for (auto& producer : producers)
        producer.join();
    // The producers are joined, so no new posts can follow. Messages still queued are handled
    // here, and the total must be exactly 2000.
    QCoreApplication::processEvents();

    EXPECT_EQ(total, producerCount * actionsPerProducer);
    for (int producer = 0; producer < producerCount; ++producer) {
        ASSERT_EQ(int(received[producer].size()), actionsPerProducer) << "producer " << producer;
        for (int sequence = 0; sequence < actionsPerProducer; ++sequence)
            ASSERT_EQ(received[producer][sequence], sequence) << "producer " << producer;
    }
    EXPECT_EQ(list.GetCount(), 0);
}
