#pragma once

#include "OxDateTime.h"

#include <QString>

// The decisions of the "Task" page of the properties dialog, without a
// window: status and percent kept in step, dates moved together, and what
// OK must refuse or ask.

// The percent a new status sets: 0 for "Not Started", 100 for "Completed",
// 25 or 75 instead of 0 or 100 for "In Progress", 75 instead of 100 for the
// other open states; else the percent stays.
int OxTaskPercentForStatus(int status, int percent);
// The status a new percent sets: "Not Started" at 0, "Completed" at 100, "In
// Progress" in between when the status was one of those two; else it stays.
int OxTaskStatusForPercent(int percent, int status);

// Dates of the page that follow the start date; a null date is not set and
// does not move.
struct TOxTaskEditorDates {
    TOxDateTime Start;
    TOxDateTime Finish;
    TOxDateTime ReminderDate;
    TOxDateTime RangeStart;
    TOxDateTime RangeFinish;
};
// Moves the others by the start date's change; nothing when either start is
// not set. Answers whether anything moved.
bool OxShiftTaskDates(TOxTaskEditorDates& dates, TOxDateTime previousStart, TOxDateTime newStart);

// The earliest date the page accepts.
TOxDateTime OxTaskEarliestDate();

enum TOxTaskEditorCheck {
    tecOk,
    // "Invalid Start date" (1231), on the start date.
    tecInvalidStart,
    // "Finish date cannot be earlier than Start date" (1233), on the finish date.
    tecFinishBeforeStart,
    // Text 1172 asks whether to proceed; on Cancel the reminder date gets the focus.
    tecAskReminderInPast,
};
// What OK finds, in the order it is asked; reminder is the local date and
// time of a checked reminder box (null when unchecked), nowLocal the local time.
TOxTaskEditorCheck OxCheckTaskEditor(
    TOxDateTime start, TOxDateTime finish, TOxDateTime reminder, bool completed, TOxDateTime nowLocal);
QString OxTaskEditorCheckText(TOxTaskEditorCheck check);
