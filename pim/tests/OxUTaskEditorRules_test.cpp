// The Task page's rules without a window: status and percent in step, the
// dates that follow the start date, and what OK refuses or asks.
#include "OxTestSupport.h"
#include "OxUCvTaskItem.h"
#include "OxUTaskEditorPlugIn.h"

#include <gtest/gtest.h>

namespace {

// The time defaults to midnight, so two calls with the same date compare equal.
TOxDateTime Day(int year, int month, int day, int hour = 0, int minute = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute));
}

TEST(TaskEditorRules, StatusAndPercentFollowEachOther)
{
    struct TCase {
        int Status;
        int Percent;
        int Expected;
    };
    // In progress may not sit at either end of the scale: 0 is raised to 25 and 100 lowered to 75,
    // while 40 stays. Blocked and cancelled tasks also drop from 100 to 75, and a deferred one may
    // stay at 0.
    for (const TCase& row : { TCase { OxTaskStatusNotStarted, 50, 0 }, TCase { OxTaskStatusCompleted, 20, 100 },
             TCase { OxTaskStatusInProgress, 0, 25 }, TCase { OxTaskStatusInProgress, 100, 75 },
             TCase { OxTaskStatusInProgress, 40, 40 }, TCase { OxTaskStatusBlocked, 100, 75 },
             TCase { OxTaskStatusDeferred, 0, 0 }, TCase { OxTaskStatusCancelled, 100, 75 } })
        EXPECT_EQ(OxTaskPercentForStatus(row.Status, row.Percent), row.Expected)
            << "status " << row.Status << " at " << row.Percent;

    // The other direction reuses the struct, with Expected now holding a status. The ends decide
    // the status, so blocked at 0 becomes not started and at 100 completed. At 50, not started and
    // completed turn into in progress, but deferred is kept. Percent comes first in this call and
    // status second, the reverse of the call above; both are plain ints here, so a swap would
    // still compile.
    for (const TCase& row : { TCase { OxTaskStatusBlocked, 0, OxTaskStatusNotStarted },
             TCase { OxTaskStatusBlocked, 100, OxTaskStatusCompleted },
             TCase { OxTaskStatusNotStarted, 50, OxTaskStatusInProgress },
             TCase { OxTaskStatusCompleted, 50, OxTaskStatusInProgress },
             TCase { OxTaskStatusDeferred, 50, OxTaskStatusDeferred } })
        EXPECT_EQ(OxTaskStatusForPercent(row.Percent, row.Status), row.Expected)
            << "percent " << row.Percent << " from status " << row.Status;
}

TEST(TaskEditorRules, MovingTheStartMovesWhatIsSetByTheSameDays)
{
    // Start and RangeFinish are left unset: the shift must fill in the first from the new start
    // and leave the second alone.
    TOxTaskEditorDates dates;
    dates.Finish = Day(2026, 3, 10);
    dates.ReminderDate = Day(2026, 3, 9);
    dates.RangeStart = Day(2026, 3, 1);
    // The distance is taken from the two start dates, here March 1 to March 3, so two days are
    // added to what is set: the finish goes from March 10 to March 12.
    ASSERT_TRUE(OxShiftTaskDates(dates, Day(2026, 3, 1), Day(2026, 3, 3)));
    EXPECT_EQ(dates.Start, Day(2026, 3, 3));
    EXPECT_EQ(dates.Finish, Day(2026, 3, 12));
    EXPECT_EQ(dates.ReminderDate, Day(2026, 3, 11));
    EXPECT_EQ(dates.RangeStart, Day(2026, 3, 3));
    // A range without an end stays without one.
    EXPECT_TRUE(dates.RangeFinish.IsNull());

    // Without an old start there is no distance to move by, so the call returns false and the
    // finish keeps its value.
    TOxTaskEditorDates unset;
    unset.Finish = Day(2026, 3, 10);
    EXPECT_FALSE(OxShiftTaskDates(unset, TOxDateTime(), Day(2026, 3, 3)));
    EXPECT_EQ(unset.Finish, Day(2026, 3, 10));
}

TEST(TaskEditorRules, OkRefusesBadDatesAndAsksAboutAPastReminderOfAnOpenTask)
{
    // The time of day matters: a reminder at 8:00 on this day is already past at 14:30, while a
    // start on the same day at midnight is still accepted.
    const TOxDateTime now = Day(2026, 3, 5, 14, 30);
    struct TCase {
        const char* Name;
        TOxDateTime Start;
        TOxDateTime Finish;
        TOxDateTime Reminder;
        bool Completed;
        TOxTaskEditorCheck Expected;
    };
    // An empty reminder means none is set and raises no question. In the row before 2000 the
    // finish is later than the start, so the start date alone can cause the refusal. Completing
    // the task is the sole difference between the last two rows, and it drops the question.
    for (const TCase& row : {
             TCase { "fine", Day(2026, 3, 5), Day(2026, 3, 6), Day(2026, 3, 6, 8), false, tecOk },
             TCase { "before 2000", Day(1999, 12, 31), Day(2026, 3, 6), {}, false, tecInvalidStart },
             TCase { "finish first", Day(2026, 3, 6), Day(2026, 3, 5), {}, false, tecFinishBeforeStart },
             TCase { "same day", Day(2026, 3, 5), Day(2026, 3, 5), {}, false, tecOk },
             TCase {
                 "past reminder", Day(2026, 3, 5), Day(2026, 3, 6), Day(2026, 3, 5, 8), false, tecAskReminderInPast },
             TCase { "past reminder, completed", Day(2026, 3, 5), Day(2026, 3, 6), Day(2026, 3, 5, 8), true, tecOk },
         })
        EXPECT_EQ(OxCheckTaskEditor(row.Start, row.Finish, row.Reminder, row.Completed, now), row.Expected) << row.Name;
    EXPECT_EQ(OxTaskEditorCheckText(tecInvalidStart), QStringLiteral("Invalid Start date"));
    EXPECT_EQ(OxTaskEditorCheckText(tecAskReminderInPast),
        QStringLiteral("The reminder time is in the past.\r\nDo you wish to proceed with this value?"));
}

} // namespace
