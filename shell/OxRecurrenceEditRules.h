#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"

#include <QString>

#include <memory>
#include <optional>

class IOxCvExtension;
class IOxCvRecurrenceExtn;
class TOxAllRepositoriesContext;

// The fields of a recurrence as the recurrence extension keeps them: one
// packed 32-bit word plus the start, finish and remaining occurrences.
struct TOxRecurrenceFields {
    int RecurrenceType = 0; // 0 none, 1 daily, 2 weekly, 3 monthly, 4 yearly
    int Subtype = 0;        // daily 0 every n days, 1 every weekday; monthly/yearly 2 day of month, 3 nth weekday
    int Interval = 0;       // 0..255
    int DaysOfWeek = 0;     // bit d (1 Monday .. 7 Sunday)
    int DayOfMonth = 0;     // 1..31
    int WeekOfMonth = 0;    // 0 first .. 4 last
    int Month = 0;          // 1..12
    int DayOfWeek = 0;      // 1 Monday .. 7 Sunday, 8 weekday, 9 weekend day
    int FinishType = 0;     // 0 never, 1 after occurrences, 2 by date
    TOxDateTime StartDate;
    TOxDateTime FinishDate;
    qint32 NumOccurrences = 0;

    // The shared upper bits mean different fields for each type, so only the
    // fields of the recurrence type (and subtype) travel through the word.
    quint32 Pack() const;
    static TOxRecurrenceFields Unpack(quint32 recurrenceInfo);
    bool operator==(const TOxRecurrenceFields&) const = default;
};

// What the editor's controls hold. Indexes are those of the lists (0-based);
// spins hold their numbers.
struct TOxRecurrenceEditState {
    int Frequency = 0; // radio index 0..4
    // Daily
    bool DailyEveryNDays = true;
    int NumDays = 1;
    // Weekly
    int NumWeeks = 1;
    bool WeekDays[7] = {}; // Monday .. Sunday
    // Monthly
    bool MonthlyDayInMonth = true;
    int DateInMonth = 1;
    int NumMonths = 1;
    int WeekInMonth = -1; // list index, -1 none chosen
    int Weekday = -1;     // list index 0 Monday .. 8 weekend day
    int NumMonths2 = 1;
    // Yearly
    int YearPeriod = 1;
    bool YearlyDateInMonth = true;
    int Month1 = -1;
    int MonthDate = 1;
    int MonthDateMax = 31;
    int WeekInMonthYr = -1;
    int WeekdayYr = -1;
    int Month2 = -1;
    // Start and finish
    QDate StartDate;
    int Finish = 0; // 0 never, 1 after, 2 by
    int NumOccurrences = 1;
    QDate FinishDate;
};

// The editor's decisions, kept apart from its widgets.
class TOxRecurrenceEditRules {
public:
    static constexpr int MinSpin = 1;
    static constexpr int MaxSpin = 255;

    // Fills the controls' state from an extension's fields.
    static TOxRecurrenceEditState Load(const TOxRecurrenceFields& fields);
    static TOxRecurrenceEditState Load(IOxCvRecurrenceExtn& extension);
    // The extension's fields as its getters answer them.
    static TOxRecurrenceFields FieldsOf(IOxCvRecurrenceExtn& extension);
    // Writes the controls' state into the fields; with no repeat only the type
    // changes, start and finish keep what they held.
    static void Save(const TOxRecurrenceEditState& state, TOxRecurrenceFields& fields);
    // The same through the extension's field setters, each field after the
    // subtype it belongs to, so the fields of the chosen variant are the
    // ones its packed word holds at the end.
    static void Save(const TOxRecurrenceEditState& state, IOxCvRecurrenceExtn& extension);

    enum class TError { None, InvalidStart, FinishBeforeStart, NoWeekday };
    // The first failure in the order the dialog checks.
    static TError Validate(const TOxRecurrenceEditState& state);
    static TError CheckDates(const TOxRecurrenceEditState& state);
    static QString ErrorText(TError error);
    static QDate EarliestStartDate();

    // A new frequency: its first variant is checked.
    static void SetFrequency(TOxRecurrenceEditState& state, int frequency);
    // Checking a variant fills its empty lists with their first entry.
    static void CheckMonthlyWeekday(TOxRecurrenceEditState& state);
    static void CheckYearlyDateInMonth(TOxRecurrenceEditState& state);
    static void CheckYearlyWeekInMonth(TOxRecurrenceEditState& state);
    static void CheckDailyEveryNDays(TOxRecurrenceEditState& state);
    // A month chosen in the yearly "Every" variant limits the day to that month
    // of a leap year.
    static void ChooseYearlyMonth(TOxRecurrenceEditState& state, int monthIndex);
    static int DaysInMonthOfLeapYear(int month);

    // Which controls are enabled.
    static bool StartEnabled(const TOxRecurrenceEditState& state) { return state.Frequency != 0; }
    static bool OccurrencesEnabled(const TOxRecurrenceEditState& state)
    {
        return state.Frequency != 0 && state.Finish == 1;
    }
    static bool FinishDateEnabled(const TOxRecurrenceEditState& state)
    {
        return state.Frequency != 0 && state.Finish == 2;
    }
};

// The recurrence extension the RQId names, read in the context's session on
// its repository. Raises EOxCmdHException code 103 when the repository is not
// open (or there is no context), code 106 when there is no such extension or
// it is of another kind.
std::shared_ptr<IOxCvExtension> FindRecurrenceExtn(TOxAllRepositoriesContext* context, const TOxRQId& extnRQId);
