/*
 * Holds the rules that tie a task's status, percent and dates together. The status and percent
 * functions are inverses in spirit: whichever value the user changes, the other is derived from
 * it, so a task at 100 comes out completed and one at 0 not started. The date check returns the
 * first problem it meets, and a separate function turns that result into text.
 */
#include "OxUTaskEditorPlugIn.h"

#include "OxLocalize.h"
#include "OxUCvTaskItem.h"

int OxTaskPercentForStatus(int status, int percent)
{
    switch (status) {
    case OxTaskStatusNotStarted:
        return 0;
    case OxTaskStatusCompleted:
        return 100;
    case OxTaskStatusInProgress:
        // An in-progress task may not stand at either end: 0 becomes 25, 100 becomes 75, and 40
        // stays 40.
        return percent == 0 ? 25 : percent == 100 ? 75 : percent;
    default:
        return percent == 100 ? 75 : percent;
    }
}

int OxTaskStatusForPercent(int percent, int status)
{
    if (percent == 0)
        return OxTaskStatusNotStarted;
    if (percent == 100)
        return OxTaskStatusCompleted;
    if (status == OxTaskStatusNotStarted || status == OxTaskStatusCompleted)
        return OxTaskStatusInProgress;
    return status;
}

bool OxShiftTaskDates(TOxTaskEditorDates& dates, TOxDateTime previousStart, TOxDateTime newStart)
{
    if (previousStart.IsNull() || newStart.IsNull())
        return false;
    // The shift is in days. Moving the start from 10 May to 13 May gives 3, and a finish of 12 May
    // becomes 15 May.
    const double shift = newStart - previousStart;
    for (TOxDateTime* date : { &dates.Finish, &dates.ReminderDate, &dates.RangeStart, &dates.RangeFinish })
        if (!date->IsNull())
            *date = *date + shift;
    dates.Start = newStart;
    return true;
}

TOxDateTime OxTaskEarliestDate()
{
    return TOxDateTime::FromDate(QDate(2000, 1, 1));
}

TOxTaskEditorCheck OxCheckTaskEditor(
    TOxDateTime start, TOxDateTime finish, TOxDateTime reminder, bool completed, TOxDateTime nowLocal)
{
    if (start < OxTaskEarliestDate())
        return tecInvalidStart;
    if (start > finish)
        return tecFinishBeforeStart;
    if (!reminder.IsNull() && reminder < nowLocal && !completed)
        return tecAskReminderInPast;
    return tecOk;
}

QString OxTaskEditorCheckText(TOxTaskEditorCheck check)
{
    switch (check) {
    case tecInvalidStart:
        return GetLocalizedText(1231, QStringLiteral("Invalid Start date"));
    case tecFinishBeforeStart:
        return GetLocalizedText(1233, QStringLiteral("Finish date cannot be earlier than Start date"));
    case tecAskReminderInPast:
        return GetLocalizedText(
            1172, QStringLiteral("The reminder time is in the past.\r\nDo you wish to proceed with this value?"));
    case tecOk:
        break;
    }
    return {};
}
