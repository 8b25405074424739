/*
 * Checks both reset modes of TOxEvent, first by polling from one thread and then with several
 * threads blocked on one event. The constructor's first flag selects manual reset and the second
 * the initial state, and WaitFor answers wrSignaled or wrTimeout. The threaded tests count the
 * released waiters in an atomic that the main thread reads back.
 */
#include "OxUEvent.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Long enough never to expire on a loaded machine; a passing test never waits it out.
constexpr quint32 patienceMs = 10000;

TEST(OxUEvent, InitialStateAndPolling)
{
    TOxEvent unset(true, false);
    EXPECT_EQ(unset.WaitFor(0), wrTimeout);
    EXPECT_EQ(unset.WaitFor(20), wrTimeout);

    TOxEvent set(true, true);
    EXPECT_EQ(set.WaitFor(0), wrSignaled);
    EXPECT_TRUE(set.IsSet()) << "a manual-reset event stays set";
    set.ResetEvent();
    EXPECT_EQ(set.WaitFor(0), wrTimeout);
}

TEST(OxUEvent, AutoResetReleasesOneWaitAtATime)
{
    TOxEvent event(false, false);
    event.SetEvent();
    // Both calls come before any wait, so the second finds the event already set and the two
    // together release one wait.
    event.SetEvent(); // does not count
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
}

TEST(OxUEvent, ManualResetReleasesEveryWaiter)
{
    constexpr int waiterCount = 4;
    TOxEvent event(true, false);
    std::atomic<int> released = 0;
    std::vector<std::thread> waiters;
    for (int index = 0; index < waiterCount; ++index)
        waiters.emplace_back([&] {
            if (event.WaitFor(patienceMs) == wrSignaled)
                ++released;
        });
    // Some threads may not have reached WaitFor yet. The event stays set, so a late one passes as
    // well and the count still comes to four.
    event.SetEvent();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), waiterCount);
}

TEST(OxUEvent, AutoResetWakesExactlyOneOfTwoWaiters)
{
    TOxEvent event(false, false);
    TOxEvent done(false, false);
    std::atomic<int> released = 0;
    std::vector<std::thread> waiters;
    for (int index = 0; index < 2; ++index)
        waiters.emplace_back([&] {
            if (event.WaitFor(patienceMs) == wrSignaled) {
                ++released;
                done.SetEvent();
            }
        });
    event.SetEvent();
    // A waiter signals done after it has counted itself, so the count is already 1 when this wait
    // returns.
    ASSERT_EQ(done.WaitFor(patienceMs), wrSignaled);
    EXPECT_EQ(released.load(), 1);
    event.SetEvent(); // lets the other one go
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 2);
}
