/*
 * Checks how a recurrence moves between three forms: its fields, the 32-bit word that Pack and
 * Unpack translate, and the dialog state that Load builds and Save writes back onto fields. One
 * test takes seven recurrences through both round trips, and another pins the bit positions of the
 * word. The others set up a dialog state and run the rules on it for validation, clamping of days
 * and changes of frequency. The rules are static calls on a state the caller holds, so each test
 * works on plain values.
 */
#include "OxRecurrenceEditRules.h"

#include <gtest/gtest.h>

namespace {

using TRules = TOxRecurrenceEditRules;

// Finish type 1 ends after a count, 2 on a date and 0 never, so the count or the date is filled in
// just where the type uses it.
TOxRecurrenceFields Fields(int type, int subtype, int interval, int finish = 0)
{
    TOxRecurrenceFields fields;
    fields.RecurrenceType = type;
    fields.Subtype = subtype;
    fields.Interval = interval;
    fields.FinishType = finish;
    fields.StartDate = TOxDateTime::FromDate(QDate(2026, 3, 1));
    if (finish == 1)
        fields.NumOccurrences = 7;
    if (finish == 2)
        fields.FinishDate = TOxDateTime::FromDate(QDate(2026, 9, 30));
    return fields;
}

TEST(OxRecurrenceEditRules, EveryKindSurvivesTheWordAndTheDialog)
{
    std::vector<TOxRecurrenceFields> cases;
    cases.push_back(Fields(1, 0, 3));
    // Interval 0 with subtype 1 must come back as 0: a dialog that raised it to 1 would change the
    // word.
    cases.push_back(Fields(1, 1, 0, 1));
    auto weekly = Fields(2, 0, 2, 2);
    weekly.DaysOfWeek = (1 << 1) | (1 << 3) | (1 << 7); // Monday, Wednesday, Sunday
    cases.push_back(weekly);
    auto monthlyDay = Fields(3, 2, 1);
    monthlyDay.DayOfMonth = 31;
    cases.push_back(monthlyDay);
    auto monthlyLastWeekend = Fields(3, 3, 2);
    monthlyLastWeekend.WeekOfMonth = 4;
    monthlyLastWeekend.DayOfWeek = 9;
    cases.push_back(monthlyLastWeekend);
    auto yearlyDay = Fields(4, 2, 1, 1);
    yearlyDay.Month = 12;
    yearlyDay.DayOfMonth = 25;
    cases.push_back(yearlyDay);
    // 255 is the largest interval that fits bits 8 to 15, below the week of the month at bit 16.
    auto yearlyWeekday = Fields(4, 3, 255, 2);
    yearlyWeekday.Month = 2;
    yearlyWeekday.WeekOfMonth = 0;
    yearlyWeekday.DayOfWeek = 8;
    cases.push_back(yearlyWeekday);

    for (const auto& original : cases) {
        SCOPED_TRACE(original.Pack());
        const quint32 word = original.Pack();
        // The finish type starts at bit 29, so its highest value here, 2, sets bit 30 and the top
        // bit stays clear.
        EXPECT_EQ(word >> 31, 0u);
        auto unpacked = TOxRecurrenceFields::Unpack(word);
        // The comparison does not rely on the word for the dates and the count: they are copied
        // over before the whole objects are compared.
        unpacked.StartDate = original.StartDate;
        unpacked.FinishDate = original.FinishDate;
        unpacked.NumOccurrences = original.NumOccurrences;
        EXPECT_EQ(unpacked, original);

        // Save writes onto existing fields, so it gets a copy. Packing that copy again shows
        // whether the trip through the dialog altered a packed field.
        TOxRecurrenceFields saved = unpacked;
        TRules::Save(TRules::Load(unpacked), saved);
        EXPECT_EQ(saved.Pack(), word);
        EXPECT_EQ(saved.StartDate, original.StartDate);
        EXPECT_EQ(saved.FinishType, original.FinishType);
        if (original.FinishType == 1)
            EXPECT_EQ(saved.NumOccurrences, original.NumOccurrences);
        if (original.FinishType == 2)
            EXPECT_EQ(saved.FinishDate, original.FinishDate);
    }
}

// The expected words are spelled out as shifts. A layout change made alike in Pack and Unpack
// would still pass the round trip but fails here.
TEST(OxRecurrenceEditRules, WordLayoutPlacesEachField)
{
    auto monthly = Fields(3, 3, 2);
    monthly.WeekOfMonth = 4;
    monthly.DayOfWeek = 9;
    monthly.FinishType = 2;
    EXPECT_EQ(monthly.Pack(), 3u | (3u << 4) | (2u << 8) | (4u << 16) | (9u << 25) | (2u << 29));
    auto weekly = Fields(2, 0, 1);
    weekly.DaysOfWeek = 1 << 7; // Sunday is stored in bit 22
    EXPECT_EQ(weekly.Pack(), 2u | (1u << 8) | (1u << 22));
}

TEST(OxRecurrenceEditRules, NoRepeatSavesOnlyTheType)
{
    auto fields = Fields(2, 0, 4, 2);
    fields.DaysOfWeek = 1 << 2;
    auto state = TRules::Load(fields);
    TRules::SetFrequency(state, 0);
    // A repeating state with this start would be refused. With frequency 0 it passes validation,
    // and Save leaves the 2026 dates in the fields.
    state.StartDate = QDate(1999, 1, 1);
    EXPECT_FALSE(TRules::StartEnabled(state));
    EXPECT_FALSE(TRules::FinishDateEnabled(state));
    EXPECT_EQ(TRules::Validate(state), TRules::TError::None);
    TRules::Save(state, fields);
    EXPECT_EQ(fields.RecurrenceType, 0);
    EXPECT_EQ(fields.StartDate, TOxDateTime::FromDate(QDate(2026, 3, 1)));
    EXPECT_EQ(fields.FinishDate, TOxDateTime::FromDate(QDate(2026, 9, 30)));
}

TEST(OxRecurrenceEditRules, ValidationRefusesBadDatesAndAnEmptyWeek)
{
    struct TCase {
        const char* Name;
        int Frequency;
        QDate Start;
        int Finish;
        QDate FinishDate;
        bool AnyDay;
        TRules::TError Expected;
    };
    // The earliest start accepted. Rows with addDays(1) start on 2000-01-02, so a finish on this
    // day comes one day too early.
    const QDate first(2000, 1, 1);
    const TCase cases[] = {
        { "start 1999-12-31", 1, QDate(1999, 12, 31), 0, {}, true, TRules::TError::InvalidStart },
        { "start 2000-01-01", 1, first, 0, {}, true, TRules::TError::None },
        { "finish equal to start", 1, first, 2, first, true, TRules::TError::None },
        { "finish a day early", 1, first.addDays(1), 2, first, true, TRules::TError::FinishBeforeStart },
        { "early finish unused after occurrences", 1, first.addDays(1), 1, first, true, TRules::TError::None },
        { "early finish unused never ending", 1, first.addDays(1), 0, first, true, TRules::TError::None },
        { "weekly without a day", 2, first, 0, {}, false, TRules::TError::NoWeekday },
        { "weekly with a day", 2, first, 0, {}, true, TRules::TError::None },
        { "dates before weekdays", 2, QDate(1999, 1, 1), 0, {}, false, TRules::TError::InvalidStart },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxRecurrenceEditState state;
        state.Frequency = c.Frequency;
        state.StartDate = c.Start;
        state.Finish = c.Finish;
        state.FinishDate = c.FinishDate;
        state.WeekDays[4] = c.AnyDay;
        EXPECT_EQ(TRules::Validate(state), c.Expected);
    }
    EXPECT_EQ(TRules::ErrorText(TRules::TError::NoWeekday), QStringLiteral("At least one day of the week must be checked."));
}

// Month indexes count from 0: 1 is February with at most 29 days, 3 is April with 30 and 0 is
// January with 31.
TEST(OxRecurrenceEditRules, ChoosingAMonthClampsTheDayToALeapYear)
{
    TOxRecurrenceEditState state;
    state.MonthDate = 31;
    state.YearlyDateInMonth = false;
    TRules::ChooseYearlyMonth(state, 1);
    EXPECT_EQ(state.MonthDate, 29);
    EXPECT_EQ(state.MonthDateMax, 29);
    EXPECT_TRUE(state.YearlyDateInMonth);
    // Raised above April's limit again, so that the drop to 30 comes from the next call; the 29
    // left by February would have passed unchanged.
    state.MonthDate = 31;
    TRules::ChooseYearlyMonth(state, 3);
    EXPECT_EQ(state.MonthDate, 30);
    TRules::ChooseYearlyMonth(state, 0);
    EXPECT_EQ(state.MonthDate, 30); // only lowered, never raised
    EXPECT_EQ(state.MonthDateMax, 31);
}

TEST(OxRecurrenceEditRules, LastWeekendDayOfEveryTwoMonths)
{
    TOxRecurrenceEditState state;
    TRules::SetFrequency(state, 3);
    EXPECT_TRUE(state.MonthlyDayInMonth);
    TRules::CheckMonthlyWeekday(state);
    EXPECT_EQ(state.WeekInMonth, 0); // empty lists take their first entry
    EXPECT_EQ(state.Weekday, 0);
    state.WeekInMonth = 4;
    // The list index counts from 0 and the stored weekday from 1, so 8 is saved as 9, while week
    // index 4 is saved as it is.
    state.Weekday = 8;
    state.NumMonths2 = 2;
    state.StartDate = QDate(2026, 1, 1);
    TOxRecurrenceFields fields;
    TRules::Save(state, fields);
    EXPECT_EQ(fields.Subtype, 3);
    EXPECT_EQ(fields.WeekOfMonth, 4);
    EXPECT_EQ(fields.DayOfWeek, 9);
    EXPECT_EQ(fields.Interval, 2);
}

} // namespace
