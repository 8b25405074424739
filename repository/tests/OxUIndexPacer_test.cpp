/*
 * Checks how long a TOxIndexPacer rests after a request, with its three signals (time since input,
 * time since a lock wait, machine load) supplied by lambdas so that no real clock or load takes
 * part.
 */
#include "OxUIndexPacer.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// The largest value, so it is beyond any quiet time.
constexpr qint64 Never = std::numeric_limits<qint64>::max();

struct TPacerCase {
    const char* Name;
    bool Adaptive;
    qint64 SinceInput;
    qint64 SinceLockWait;
    bool Loaded;
    qint64 ServedMs;
    int Rest;
};

class IndexPacerTest : public ::testing::TestWithParam<TPacerCase> { };

TEST_P(IndexPacerTest, RestsOnlyWhileTheForegroundOrTheMachineIsBusy)
{
    const TPacerCase& c = GetParam();
    TOxIndexPacer pacer({ [&] { return c.SinceInput; }, [&] { return c.SinceLockWait; }, [&] { return c.Loaded; } });
    pacer.Adaptive = c.Adaptive;
    pacer.PauseMs = 500;
    pacer.QuietMs = 250;
    EXPECT_EQ(pacer.RestAfter(c.ServedMs), c.Rest) << c.Name;
}

// With a quiet time of 250, input 249 ms ago gives the full pause and 250 none. Under load alone
// the rest equals the serving time, held between 1 and the pause: 40 stays 40, 0 becomes 1, 4000
// becomes 500.
const TPacerCase PacerCases[] = {
    { "quiet", true, Never, Never, false, 8, 0 },
    { "input long ago", true, 250, 10000, false, 8, 0 },
    { "input just now", true, 10, Never, false, 8, 500 },
    { "input a moment ago", true, 249, Never, false, 8, 500 },
    { "foreground waited for the lock", true, Never, 30, false, 8, 500 },
    { "loaded: as long again as the request took", true, Never, Never, true, 40, 40 },
    { "loaded: at least a millisecond", true, Never, Never, true, 0, 1 },
    { "loaded: never longer than the pause", true, Never, Never, true, 4000, 500 },
    { "busy and loaded: the foreground decides", true, 5, Never, true, 40, 500 },
    { "fixed pause whatever happens", false, Never, Never, false, 8, 500 },
    { "fixed pause while busy", false, 5, 5, true, 8, 500 },
};

INSTANTIATE_TEST_SUITE_P(Cases, IndexPacerTest, ::testing::ValuesIn(PacerCases));

TEST(IndexPacerSignals, APauseOfZeroLeavesALoadedMachineItsMillisecond)
{
    TOxIndexPacer pacer({ [] { return Never; }, [] { return Never; }, [] { return true; } });
    // The minimum of one millisecond under load wins over a pause of zero; a fixed pause or a busy
    // foreground gives zero.
    pacer.PauseMs = 0;
    EXPECT_EQ(pacer.RestAfter(100), 1);
    pacer.Adaptive = false;
    EXPECT_EQ(pacer.RestAfter(100), 0);
    TOxIndexPacer busy({ [] { return qint64(0); }, [] { return Never; }, [] { return true; } });
    busy.PauseMs = 0;
    EXPECT_EQ(busy.RestAfter(100), 0);
}

} // namespace
