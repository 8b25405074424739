/*
 * Drives the progress state through a clock that the tests move by hand, so a run can end exactly
 * before, at or after the show delay without real waiting. ShowWhenDue decides whether the form
 * comes into view, and Finish then gives the modal result and the time the form must still stay.
 * Cancelling, the range of the bar and the centring over an owner are checked on their own.
 */
#include "OxUProgressState.h"
#include "OxUPrompt.h"

#include <gtest/gtest.h>

namespace {

struct TFakeClock {
    qint64 Now = 1000;
    // The returned function keeps a pointer to this clock, so the clock must outlive the state and
    // must not be moved or copied in its place.
    TOxMsecClock Source()
    {
        return [this] { return Now; };
    }
};

// Delay 2000 and minimum show time 2000, as the forms use them.
TEST(OxUProgressState, TheFormShowsAfterTheDelayAndStaysItsMinimumTime)
{
    // WaitMs is what is left of the minimum time since the form came into view: shown at 2500 and
    // ended at 3000 leaves 2000 - 500 = 1500.
    struct TCase {
        const char* Name;
        int StepAt; // ms after the start when the operation asks to be shown; -1: never asks
        int EndAt; // ms after the start when the operation ends
        bool Shown;
        int WaitMs;
    };
    const TCase cases[] = {
        { "a short run is never shown", 500, 1500, false, 0 },
        { "just before the delay", 1999, 1999, false, 0 },
        { "at the delay", 2000, 2000, true, 2000 },
        { "ends 500 ms after coming into view", 2500, 3000, true, 1500 },
        { "ends after the minimum time", 2100, 4500, true, 0 },
        { "a long run that never steps", -1, 9000, false, 0 },
    };
    for (const TCase& test : cases) {
        TFakeClock clock;
        TOxProgressState state(clock.Source());
        state.ShowDelay = 2000;
        state.MinShowDuration = 2000;
        state.Start();
        if (test.StepAt >= 0) {
            clock.Now += test.StepAt;
            EXPECT_EQ(state.ShowWhenDue(), test.Shown) << test.Name;
            // False in both kinds of row: the form is already shown, or it is still too early.
            EXPECT_FALSE(state.ShowWhenDue()) << test.Name << ": only once";
            clock.Now += test.EndAt - test.StepAt;
        } else {
            clock.Now += test.EndAt;
        }
        EXPECT_EQ(state.IsShown(), test.Shown) << test.Name;
        const TOxProgressState::TEnd end = state.Finish();
        EXPECT_EQ(end.ModalResult, mrOk) << test.Name;
        EXPECT_EQ(end.WaitMs, test.WaitMs) << test.Name;
    }
}

TEST(OxUProgressState, ACancelledRunClosesWithCancelAtOnceUnlessTheEventRefuses)
{
    TFakeClock clock;
    TOxProgressState state(clock.Source());
    state.MinShowDuration = 2000;
    state.Start();
    // The clock has not moved, so the default delay must let the form show at once.
    ASSERT_TRUE(state.ShowWhenDue());

    EXPECT_FALSE(state.Cancel([](bool& allow) { allow = false; }));
    EXPECT_FALSE(state.IsCancelled());
    EXPECT_EQ(state.Finish().WaitMs, 2000);

    // An empty function means nobody can refuse, and cancelling drops the wait still owed.
    EXPECT_TRUE(state.Cancel({}));
    const TOxProgressState::TEnd end = state.Finish();
    EXPECT_EQ(end.ModalResult, mrCancel);
    EXPECT_EQ(end.WaitMs, 0);
}

TEST(OxUProgressState, TheBarStopsAtItsMaximum)
{
    TOxProgressState state;
    state.Reset(10);
    state.StepBy(4);
    EXPECT_EQ(state.GetPosition(), 4);
    state.StepBy(0);
    EXPECT_EQ(state.GetPosition(), 4);
    state.StepBy(100);
    EXPECT_EQ(state.GetPosition(), 10);
    state.SetProgress(3, 20);
    EXPECT_EQ(state.GetPosition(), 3);
    EXPECT_EQ(state.GetMax(), 20);
    state.Complete();
    EXPECT_EQ(state.GetPosition(), 20);
    state.Reset(5);
    EXPECT_EQ(state.GetPosition(), 0);
    EXPECT_EQ(state.GetMax(), 5);
}

TEST(OxUProgressState, TheFormIsCentredWithHalvesCutTowardZero)
{
    // Each half is cut by itself: 1024 / 2 - 45 / 2 = 512 - 22 = 490, while halving the difference
    // 979 would give 489.
    EXPECT_EQ(OxCentredPlacement(QSize(368, 45), QRect(0, 0, 1280, 1024)), QPoint(456, 490));
    EXPECT_EQ(OxCentredPlacement(QSize(101, 51), QRect(10, 20, 301, 201)), QPoint(10 + 150 - 50, 20 + 100 - 25));
    // An owner partly off the left of the screen.
    EXPECT_EQ(OxCentredPlacement(QSize(100, 100), QRect(-300, 0, 200, 200)), QPoint(-250, 50));
}

} // namespace
