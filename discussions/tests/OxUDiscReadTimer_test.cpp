/*
 * Runs the read timer on a clock held in a local variable, so that whole intervals pass without
 * waiting. Each case is a list of steps: move the clock, perhaps show a posting, then poll and
 * compare the answer. A posting becomes due once, after an unread one has stayed shown for 5000
 * ticks.
 */
#include "OxUDiscReadTimer.h"

#include <gtest/gtest.h>

namespace {

// Each step hands over a posting (or polls) after moving the clock.
struct TStep {
    quint32 advance;
    const char* show; // nullptr: poll only
    bool unread;
    bool due; // what the poll after the step answers
};

struct TCase {
    const char* name;
    quint32 start;
    std::vector<TStep> steps;
};

class ReadTimerTest : public ::testing::TestWithParam<TCase> { };

TEST_P(ReadTimerTest, ReportsOnlyAPostingShownForTheWholeInterval)
{
    const TCase& c = GetParam();
    quint32 now = c.start;
    // The clock is captured by reference, so each later change of now is what the timer reads
    // next.
    TOxDiscReadTimer timer([&now] { return now; });
    int index = 0;
    for (const TStep& step : c.steps) {
        // Unsigned addition wraps: 0xFFFFF000 plus 5000 gives 904, and the elapsed time is still
        // expected to come out as 5000.
        now += step.advance;
        // An empty id is still a Show call and stops the timer; only nullptr leaves the shown
        // posting alone.
        if (step.show)
            timer.Show(QString::fromLatin1(step.show), step.unread);
        EXPECT_EQ(timer.Poll(), step.due) << "step " << index;
        ++index;
    }
}

// StaysFiveSeconds is not due after 4999 ticks, is due at 5000, and is not reported again 9000
// later. In AnotherUnreadStartsAfresh, b counts from its own start: 3000 is too early, 3000 + 2000
// is due.
INSTANTIATE_TEST_SUITE_P(Cases, ReadTimerTest,
    ::testing::Values(TCase { "StaysFiveSeconds", 100,
                          { { 0, "a", true, false }, { 4999, nullptr, false, false }, { 1, nullptr, false, true },
                              { 9000, nullptr, false, false } } },
        TCase { "MovesOnAfterThreeSeconds", 100,
            { { 0, "a", true, false }, { 3000, "b", false, false }, { 5000, nullptr, false, false } } },
        TCase { "AnotherUnreadStartsAfresh", 100,
            { { 0, "a", true, false }, { 3000, "b", true, false }, { 3000, nullptr, false, false },
                { 2000, nullptr, false, true } } },
        TCase { "SameOneAgainStopsWithoutRestart", 100,
            { { 0, "a", true, false }, { 2000, "a", true, false }, { 6000, nullptr, false, false } } },
        TCase { "ReadPostingStartsNone", 100, { { 0, "a", false, false }, { 6000, nullptr, false, false } } },
        TCase { "NoneStopsIt", 100,
            { { 0, "a", true, false }, { 1000, "", false, false }, { 6000, nullptr, false, false } } },
        // The tick counter wraps around during the interval.
        TCase { "AcrossTheCounterWrap", 0xFFFFF000u,
            { { 0, "a", true, false }, { 4999, nullptr, false, false }, { 1, nullptr, false, true } } }),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

TEST(ReadTimerShow, TellsWhetherThePostingChanged)
{
    quint32 now = 0;
    TOxDiscReadTimer timer([&now] { return now; });
    EXPECT_TRUE(timer.Show(QStringLiteral("a"), true));
    EXPECT_FALSE(timer.Show(QStringLiteral("a"), true));
    // Showing the same posting again returns false but also stops the running interval.
    EXPECT_FALSE(timer.Running());
    // Going from a posting to none counts as a change; none to none does not.
    EXPECT_TRUE(timer.Show(QString(), false));
    EXPECT_FALSE(timer.Show(QString(), false));
}

} // namespace
