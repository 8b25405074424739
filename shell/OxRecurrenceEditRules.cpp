/*
 * Converts a recurrence between three forms: a packed 32-bit word, plain fields, and the state an
 * editing form shows. Load clamps stored values into the ranges of the controls, while Save writes
 * back just the fields that the chosen frequency uses. One template does the saving for both the
 * plain fields and a repository extension, so the two cannot drift apart. Validate is separate and
 * is not called by Save, so callers run it first. The remaining methods keep the state consistent
 * as choices change.
 */
#include "OxRecurrenceEditRules.h"

#include "OxLocalize.h"
#include "OxUCvExtension.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvServices.h"

#include <QDateTime>

namespace {

quint32 Bits(int value, int shift, int width)
{
    // Bits beyond the width are dropped instead of spilling into the neighbouring field: 300 in a
    // width of 8 becomes 44. The width must stay below 32 for the shift to be defined.
    return (quint32(value) & ((1u << width) - 1)) << shift;
}

int Field(quint32 word, int shift, int width)
{
    return int((word >> shift) & ((1u << width) - 1));
}

int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

QDate DateOf(TOxDateTime value)
{
    return value.IsNull() ? QDate() : value.Date();
}

} // namespace

quint32 TOxRecurrenceFields::Pack() const
{
    // These four fields are written for every type; bits 16 to 28 change meaning with type and
    // subtype. Start date, finish date and number of occurrences have no place in the word and
    // must be kept elsewhere.
    quint32 word = Bits(RecurrenceType, 0, 4) | Bits(Subtype, 4, 4) | Bits(Interval, 8, 8) | Bits(FinishType, 29, 2);
    // The day mask uses bits 1 to 7, so it is shifted down to fit 7 bits. Type 2 with interval 2
    // and days 1 and 3 (mask 10) packs to 0x00050202 when subtype and finish type are 0.
    if (RecurrenceType == 2)
        word |= Bits(DaysOfWeek >> 1, 16, 7);
    if (RecurrenceType == 3 || RecurrenceType == 4) {
        // Day of month and week of month both start at bit 16, so the subtype decides which is
        // stored. Any subtype other than 2 counts as the weekday form.
        if (Subtype == 2)
            word |= Bits(DayOfMonth, 16, 5);
        else
            word |= Bits(WeekOfMonth, 16, 4) | Bits(DayOfWeek, 25, 4);
    }
    if (RecurrenceType == 4)
        word |= Bits(Month, 21, 4);
    return word;
}

TOxRecurrenceFields TOxRecurrenceFields::Unpack(quint32 recurrenceInfo)
{
    TOxRecurrenceFields fields;
    // Type and subtype must be read first, because they tell how the shared bits are to be read.
    // Fields that do not apply keep their defaults.
    fields.RecurrenceType = Field(recurrenceInfo, 0, 4);
    fields.Subtype = Field(recurrenceInfo, 4, 4);
    fields.Interval = Field(recurrenceInfo, 8, 8);
    fields.FinishType = Field(recurrenceInfo, 29, 2);
    if (fields.RecurrenceType == 2)
        fields.DaysOfWeek = Field(recurrenceInfo, 16, 7) << 1;
    if (fields.RecurrenceType == 3 || fields.RecurrenceType == 4) {
        if (fields.Subtype == 2) {
            fields.DayOfMonth = Field(recurrenceInfo, 16, 5);
        } else {
            fields.WeekOfMonth = Field(recurrenceInfo, 16, 4);
            fields.DayOfWeek = Field(recurrenceInfo, 25, 4);
        }
    }
    if (fields.RecurrenceType == 4)
        fields.Month = Field(recurrenceInfo, 21, 4);
    return fields;
}

TOxRecurrenceEditState TOxRecurrenceEditRules::Load(const TOxRecurrenceFields& fields)
{
    TOxRecurrenceEditState state;
    state.Frequency = Clamp(fields.RecurrenceType, 0, 4);
    // The interval is clamped once here and goes to the control of the chosen frequency; the other
    // controls keep their defaults.
    const int period = Clamp(fields.Interval, MinSpin, MaxSpin);
    switch (state.Frequency) {
    case 1:
        // Subtype 1 has no interval of its own, so the day count stays at its default.
        state.DailyEveryNDays = fields.Subtype != 1;
        if (state.DailyEveryNDays)
            state.NumDays = period;
        break;
    case 2:
        state.NumWeeks = period;
        // Day n is bit n of the mask but index n - 1 of the array: mask 10 checks indexes 0 and 2.
        for (int day = 1; day <= 7; ++day)
            state.WeekDays[day - 1] = (fields.DaysOfWeek & (1 << day)) != 0;
        break;
    case 3:
        state.MonthlyDayInMonth = fields.Subtype == 2;
        if (state.MonthlyDayInMonth) {
            state.DateInMonth = Clamp(fields.DayOfMonth, 1, 31);
            state.NumMonths = period;
        } else {
            state.WeekInMonth = Clamp(fields.WeekOfMonth, 0, 4);
            // Stored weekdays count from 1 and list indexes from 0. A stored 0 would give -1 and
            // is clamped to the first entry.
            state.Weekday = Clamp(fields.DayOfWeek - 1, 0, 8);
            state.NumMonths2 = period;
        }
        break;
    case 4:
        state.YearPeriod = period;
        state.YearlyDateInMonth = fields.Subtype == 2;
        if (state.YearlyDateInMonth) {
            state.Month1 = Clamp(fields.Month - 1, 0, 11);
            // The month's limit must be known before the day is clamped: a stored 31 in month 2
            // becomes 29.
            state.MonthDateMax = DaysInMonthOfLeapYear(state.Month1 + 1);
            state.MonthDate = Clamp(fields.DayOfMonth, 1, state.MonthDateMax);
        } else {
            state.WeekInMonthYr = Clamp(fields.WeekOfMonth, 0, 4);
            state.WeekdayYr = Clamp(fields.DayOfWeek - 1, 0, 8);
            state.Month2 = Clamp(fields.Month - 1, 0, 11);
        }
        break;
    default:
        break;
    }
    state.StartDate = DateOf(fields.StartDate);
    // One of the two finish controls is filled and the other keeps its default. The raw type is
    // tested here; a stored 3 takes the date branch and is then clamped to 2.
    if (fields.FinishType == 1)
        state.NumOccurrences = Clamp(fields.NumOccurrences, MinSpin, MaxSpin);
    else
        state.FinishDate = DateOf(fields.FinishDate);
    state.Finish = Clamp(fields.FinishType, 0, 2);
    return state;
}

namespace {

// One order of writes for both targets: a subtype before the fields that
// share its bits.
template <class TTarget> void SaveInto(const TOxRecurrenceEditState& state, TTarget& target)
{
    target.Type(state.Frequency);
    switch (state.Frequency) {
    case 1:
        if (state.DailyEveryNDays) {
            target.Subtype(0);
            target.Interval(state.NumDays);
        } else {
            // The interval is not written here, so the target keeps the one it had.
            target.Subtype(1);
        }
        break;
    case 2: {
        target.Interval(state.NumWeeks);
        int days = 0;
        for (int day = 1; day <= 7; ++day)
            if (state.WeekDays[day - 1])
                days |= 1 << day;
        // Builds the mask that Load takes apart: indexes 0 and 2 give 2 + 8 = 10.
        target.DaysOfWeek(days);
        break;
    }
    case 3:
        if (state.MonthlyDayInMonth) {
            target.Subtype(2);
            target.DayOfMonth(state.DateInMonth);
            target.Interval(state.NumMonths);
        } else {
            // Load takes any subtype but 2 as the weekday form, so another stored value becomes 3
            // after a load and save.
            target.Subtype(3);
            target.WeekOfMonth(state.WeekInMonth);
            // List indexes go back to counting from 1, the reverse of the subtraction in Load.
            target.DayOfWeek(state.Weekday + 1);
            target.Interval(state.NumMonths2);
        }
        break;
    case 4:
        target.Interval(state.YearPeriod);
        if (state.YearlyDateInMonth) {
            target.Subtype(2);
            target.Month(state.Month1 + 1);
            target.DayOfMonth(state.MonthDate);
        } else {
            target.Subtype(3);
            target.WeekOfMonth(state.WeekInMonthYr);
            target.DayOfWeek(state.WeekdayYr + 1);
            target.Month(state.Month2 + 1);
        }
        break;
    default:
        // For frequency 0 the type alone is written; subtype, interval and dates in the target
        // keep their old values.
        return;
    }
    target.StartDate(state.StartDate.isValid() ? TOxDateTime::FromDate(state.StartDate) : TOxDateTime());
    target.FinishType(state.Finish);
    // Finish 0 also takes the date branch, so the finish date is overwritten even then. The number
    // of occurrences is left untouched unless Finish is 1.
    if (state.Finish == 1)
        target.NumOccurrences(state.NumOccurrences);
    else
        target.FinishDate(state.FinishDate.isValid() ? TOxDateTime::FromDate(state.FinishDate) : TOxDateTime());
}

// Holds a reference, so writes land directly in the caller's fields. The method names must match
// those of the other target, because SaveInto finds them by name at compile time.
struct TFieldsTarget {
    TOxRecurrenceFields& F;
    void Type(int v) { F.RecurrenceType = v; }
    void Subtype(int v) { F.Subtype = v; }
    void Interval(int v) { F.Interval = v; }
    void DaysOfWeek(int v) { F.DaysOfWeek = v; }
    void DayOfMonth(int v) { F.DayOfMonth = v; }
    void WeekOfMonth(int v) { F.WeekOfMonth = v; }
    void Month(int v) { F.Month = v; }
    void DayOfWeek(int v) { F.DayOfWeek = v; }
    void StartDate(TOxDateTime v) { F.StartDate = v; }
    void FinishType(int v) { F.FinishType = v; }
    void NumOccurrences(int v) { F.NumOccurrences = v; }
    void FinishDate(TOxDateTime v) { F.FinishDate = v; }
};

// The quint8 casts keep the low 8 bits, so values must be in range before they get here: 300 would
// be stored as 44. The number of occurrences is passed on uncut.
struct TExtensionTarget {
    IOxCvRecurrenceExtn& E;
    void Type(int v) { E.SetRecurrenceType(quint8(v)); }
    void Subtype(int v) { E.SetRecurrenceSubtype(quint8(v)); }
    void Interval(int v) { E.SetInterval(quint8(v)); }
    void DaysOfWeek(int v) { E.SetDaysOfWeek(quint8(v)); }
    void DayOfMonth(int v) { E.SetDayOfMonth(quint8(v)); }
    void WeekOfMonth(int v) { E.SetWeekOfMonth(quint8(v)); }
    void Month(int v) { E.SetMonth(quint8(v)); }
    void DayOfWeek(int v) { E.SetDayOfWeek(quint8(v)); }
    void StartDate(TOxDateTime v) { E.SetStartDate(v); }
    void FinishType(int v) { E.SetFinishType(quint8(v)); }
    void NumOccurrences(int v) { E.SetNumOccurrences(v); }
    void FinishDate(TOxDateTime v) { E.SetFinishDate(v); }
};

} // namespace

void TOxRecurrenceEditRules::Save(const TOxRecurrenceEditState& state, TOxRecurrenceFields& fields)
{
    TFieldsTarget target { fields };
    SaveInto(state, target);
}

void TOxRecurrenceEditRules::Save(const TOxRecurrenceEditState& state, IOxCvRecurrenceExtn& extension)
{
    TExtensionTarget target { extension };
    SaveInto(state, target);
}

TOxRecurrenceFields TOxRecurrenceEditRules::FieldsOf(IOxCvRecurrenceExtn& extension)
{
    // Every field is read whatever the type; Load then picks those that apply.
    TOxRecurrenceFields fields;
    fields.RecurrenceType = extension.GetRecurrenceType();
    fields.Subtype = extension.GetRecurrenceSubtype();
    fields.Interval = extension.GetInterval();
    fields.DaysOfWeek = extension.GetDaysOfWeek();
    fields.DayOfMonth = extension.GetDayOfMonth();
    fields.WeekOfMonth = extension.GetWeekOfMonth();
    fields.Month = extension.GetMonth();
    fields.DayOfWeek = extension.GetDayOfWeek();
    fields.FinishType = extension.GetFinishType();
    fields.StartDate = extension.GetStartDate();
    fields.FinishDate = extension.GetFinishDate();
    fields.NumOccurrences = extension.GetNumOccurrences();
    return fields;
}

TOxRecurrenceEditState TOxRecurrenceEditRules::Load(IOxCvRecurrenceExtn& extension)
{
    return Load(FieldsOf(extension));
}

std::shared_ptr<IOxCvExtension> FindRecurrenceExtn(TOxAllRepositoriesContext* context, const TOxRQId& extnRQId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(extnRQId.ReposId) : nullptr;
    // Session 0 stands for each way of having no access: no controller, no services for the
    // repository, no context, or no open session. One test then covers them all, and infoSvcs is
    // not null below it.
    const qint32 session = infoSvcs && context ? context->GetSessionHandle(infoSvcs) : 0;
    if (session == 0)
        throw EOxCmdHException(
            QStringLiteral("Repository does not exist, Id=\"%1\"").arg(extnRQId.ReposId), 103);
    auto extension = infoSvcs->GetExtension(session, extnRQId.EntityId);
    // The cast gives null both for a missing extension and for one of another kind, so both raise
    // error 106. The result keeps the general type, and callers have to cast it again.
    if (!std::dynamic_pointer_cast<IOxCvRecurrenceExtn>(extension)) {
        const QString text = GetLocalizedText(500,
            QStringLiteral("An item required to complete this operation could not be found in the repository.\r\n"
                           "In shared repositories, this could have happened if another user deleted the item.\r\n"
                           "You are advised to click on your navigation tree and choose Refresh from the toolbar."));
        throw EOxCmdHException(text + QStringLiteral(" RQId = ") + RQIdToStr(extnRQId), 106);
    }
    return extension;
}

QDate TOxRecurrenceEditRules::EarliestStartDate()
{
    return QDate(2000, 1, 1);
}

TOxRecurrenceEditRules::TError TOxRecurrenceEditRules::CheckDates(const TOxRecurrenceEditState& state)
{
    // The start is checked first, so the comparison below has a valid date to work with.
    if (!state.StartDate.isValid() || state.StartDate < EarliestStartDate())
        return TError::InvalidStart;
    // The finish date matters just for Finish 2. The same day as the start is accepted; the day
    // before it is refused.
    if (state.Finish == 2 && (!state.FinishDate.isValid() || state.FinishDate < state.StartDate))
        return TError::FinishBeforeStart;
    return TError::None;
}

TOxRecurrenceEditRules::TError TOxRecurrenceEditRules::Validate(const TOxRecurrenceEditState& state)
{
    // With no repeat nothing but the type is saved, so the dates do not matter.
    if (state.Frequency == 0)
        return TError::None;
    // Date errors come before the weekday check, so a state with both faults reports the date.
    const TError dates = CheckDates(state);
    if (dates != TError::None)
        return dates;
    if (state.Frequency == 2) {
        bool any = false;
        for (bool day : state.WeekDays)
            any = any || day;
        if (!any)
            return TError::NoWeekday;
    }
    return TError::None;
}

QString TOxRecurrenceEditRules::ErrorText(TError error)
{
    switch (error) {
    case TError::InvalidStart:
        return GetLocalizedText(1231, QStringLiteral("Invalid Start date"));
    case TError::FinishBeforeStart:
        return GetLocalizedText(1232, QStringLiteral("Start date cannot be later than Finish date"));
    case TError::NoWeekday:
        return GetLocalizedText(1271, QStringLiteral("At least one day of the week must be checked."));
    case TError::None:
        break;
    }
    // TError::None ends up here and gives an empty text.
    return {};
}

void TOxRecurrenceEditRules::SetFrequency(TOxRecurrenceEditState& state, int frequency)
{
    // Unlike Load, a change of frequency sets the first variant for daily, monthly and yearly,
    // even if the other one was chosen before. Weekly needs no such step, as it has one form.
    state.Frequency = Clamp(frequency, 0, 4);
    switch (state.Frequency) {
    case 1:
        CheckDailyEveryNDays(state);
        break;
    case 3:
        state.MonthlyDayInMonth = true;
        break;
    case 4:
        CheckYearlyDateInMonth(state);
        break;
    default:
        break;
    }
}

void TOxRecurrenceEditRules::CheckDailyEveryNDays(TOxRecurrenceEditState& state)
{
    state.DailyEveryNDays = true;
    // The count is saved as the interval, so a value outside the spin range is brought back into
    // it when this option becomes active.
    state.NumDays = Clamp(state.NumDays, MinSpin, MaxSpin);
}

void TOxRecurrenceEditRules::CheckMonthlyWeekday(TOxRecurrenceEditState& state)
{
    state.MonthlyDayInMonth = false;
    // A negative index means no entry is chosen. Left at -1, the weekday would be saved as 0,
    // below the first stored value of 1, so the first entry is taken. A choice already made is
    // kept.
    if (state.WeekInMonth < 0)
        state.WeekInMonth = 0;
    if (state.Weekday < 0)
        state.Weekday = 0;
}

void TOxRecurrenceEditRules::CheckYearlyDateInMonth(TOxRecurrenceEditState& state)
{
    state.YearlyDateInMonth = true;
    // Without a chosen month the first is taken, since Save writes the index plus 1 and -1 would
    // give month 0.
    if (state.Month1 < 0)
        state.Month1 = 0;
}

void TOxRecurrenceEditRules::CheckYearlyWeekInMonth(TOxRecurrenceEditState& state)
{
    state.YearlyDateInMonth = false;
    // All three lists of this variant need an entry before saving; each is filled on its own, so
    // earlier choices stay.
    if (state.WeekInMonthYr < 0)
        state.WeekInMonthYr = 0;
    if (state.WeekdayYr < 0)
        state.WeekdayYr = 0;
    if (state.Month2 < 0)
        state.Month2 = 0;
}

int TOxRecurrenceEditRules::DaysInMonthOfLeapYear(int month)
{
    // 2004 is a leap year, so February answers 29 and a yearly date of 29 February can be entered.
    // Months outside 1 to 12 are clamped, which keeps the date valid.
    return QDate(2004, Clamp(month, 1, 12), 1).daysInMonth();
}

void TOxRecurrenceEditRules::ChooseYearlyMonth(TOxRecurrenceEditState& state, int monthIndex)
{
    state.Month1 = Clamp(monthIndex, 0, 11);
    // The new limit is set before the day is cut to it: day 31 becomes 29 on choosing February.
    // Going on to March raises the limit to 31 again, but the day stays 29.
    state.MonthDateMax = DaysInMonthOfLeapYear(state.Month1 + 1);
    if (state.MonthDate > state.MonthDateMax)
        state.MonthDate = state.MonthDateMax;
    // Picking a month also switches to the date variant, to which this month list belongs.
    state.YearlyDateInMonth = true;
}
