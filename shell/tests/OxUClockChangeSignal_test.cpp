#include "OxTestSupport.h"
#include "OxUClockChangeSignal.h"

#include <cerrno>
#include <ctime>

#include <gtest/gtest.h>

namespace {

TEST(ClockChangeSignal, ASetClockIsReportedAndTheWatchReArmed)
{
    OxEnsureCoreApplication();
    TOxClockChangeSignal watch;
    int changes = 0;
    watch.OnClockChanged = [&] { ++changes; };
    // Setting the clock to the time it shows is a change as the kernel sees
    // it, and moves it by no more than the call takes.
    auto setClockToNow = [] {
        struct timespec now { };
        clock_gettime(CLOCK_REALTIME, &now);
        return clock_settime(CLOCK_REALTIME, &now) == 0 ? 0 : errno;
    };
    const int error = setClockToNow();
    if (error == EPERM)
        GTEST_SKIP() << "setting the system clock needs CAP_SYS_TIME";
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(OxWaitUntil([&] { return changes == 1; }, 30000));
    ASSERT_EQ(setClockToNow(), 0);
    EXPECT_TRUE(OxWaitUntil([&] { return changes == 2; }, 30000));
}

} // namespace
