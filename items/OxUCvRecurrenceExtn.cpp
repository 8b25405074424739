/*
 * Stores a recurrence rule for an item's extension and works out its next date from it. Type,
 * subtype, interval, day choices and finish type are packed into one 32-bit word, with start date,
 * finish date and remaining count beside it. Getters and setters load the row on first use, and
 * setters mark a change only when a value differs. Repository, stream, XML and copying each handle
 * the base class's part before writing this level's own fields. GetNextOccurrence reads the rule
 * through the same getters, and ConsumeOccurrence counts down rules that end after a number of
 * occurrences.
 */
#include "OxUCvRecurrenceExtn.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExceptions.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

#include <QDate>

#include <cmath>

namespace {

// Used for writing and for reading, so that an exported element is found again on import.
const QString RecurrenceTagName = QStringLiteral("RecurrenceExtn");

// Bit layout of the word: type 0 to 3, subtype 4 to 7, interval 8 to 15, month 21 to 24, day of
// week 25 to 28, finish type 29 to 30. Changing a shift or width changes the meaning of stored
// words.
constexpr int TypeShift = 0;
constexpr int SubtypeShift = 4;
constexpr int IntervalShift = 8;
// The three fields that start at bit 16 share their bits, so which one is valid depends on type
// and subtype. The days of the week reach up to bit 22 and so overlap the month as well.
constexpr int DaysOfWeekShift = 16;
constexpr int DayOfMonthShift = 16;
constexpr int WeekOfMonthShift = 16;
constexpr int MonthShift = 21;
constexpr int DayOfWeekShift = 25;
constexpr int FinishTypeShift = 29;

// Gives 53 for 2020 and 52 for 2021.
int IsoWeeksInYear(int year)
{
    // December 28 always lies in the last ISO week of its year.
    return QDate(year, 12, 28).weekNumber();
}

// For week 2 of 2024, January 4 is a Thursday (4), so 1 - 4 + 7 = 4 days are added, giving Monday,
// January 8.
QDate MondayOfIsoWeek(int isoYear, int week)
{
    // January 4 always lies in ISO week 1.
    const QDate january4(isoYear, 1, 4);
    return january4.addDays(1 - january4.dayOfWeek() + 7 * (week - 1));
}

// The day of the month kept inside the month: a day the month lacks (31 in
// April, 29 to 31 in February) falls on its last day, so a recurring task can
// still be completed in a short month.
QDate ClampedDate(int year, int month, int day)
{
    const int lastDay = QDate(year, month, 1).daysInMonth();
    // The lower bound turns day 0, as in a word where no day was set, into the first of the month.
    return QDate(year, month, qBound(1, day, lastDay));
}

// The whole part of the value counts days and the fraction is the time of day, which is dropped.
TOxDateTime DayStart(TOxDateTime value)
{
    return TOxDateTime(std::floor(value.Value()));
}

// The day is cut after the conversion to local time; cutting the UTC value could give the
// neighbouring day.
TOxDateTime TodayLocal()
{
    return DayStart(UtcToLocal(NowUtc()));
}

} // namespace

TOxCvRecurrenceExtn::TOxCvRecurrenceExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvExtension(context, infoSvcs)
{
}

quint8 TOxCvRecurrenceExtn::GetExtnType() const
{
    return ExtnTypeCode;
}

QString TOxCvRecurrenceExtn::GetXMLTagName() const
{
    return RecurrenceTagName;
}

// Both levels have to be loaded, because the base class and this class track their rows
// separately.
bool TOxCvRecurrenceExtn::IsLoaded() const
{
    return FRecurrenceLoaded && TOxCvExtension::IsLoaded();
}

void TOxCvRecurrenceExtn::SetLoaded(bool value)
{
    TOxCvExtension::SetLoaded(value);
    FRecurrenceLoaded = value;
}

bool TOxCvRecurrenceExtn::IsModified() const
{
    return FRecurrenceModified || TOxCvExtension::IsModified();
}

// Every access to the fields that may come before a load goes through this. A later load would
// otherwise overwrite what had been set.
void TOxCvRecurrenceExtn::LoadRecurrenceIfNeeded()
{
    if (!FRecurrenceLoaded)
        Load(false);
}

// Forcing reads the row again and drops changes at this level that were not stored. The row is
// read into a local record, so a missing one raises before any field here changes.
void TOxCvRecurrenceExtn::Load(bool force)
{
    TOxCvExtension::Load(force);
    if (!force && FRecurrenceLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvRecurrenceExtnRec rec;
    if (!repository->ReadRecurrenceExtnRec(session, FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading recurrence extension from repository. Not Found. ExtnId=\"%1\"").arg(FId),
            reNotFound);
    // The row keeps the word signed. The cast preserves all 32 bits, and Store casts them back.
    FRecurrenceInfo = quint32(rec.RecurrenceInfo);
    FStartDate = rec.StartDate;
    FFinishDate = rec.FinishDate;
    FNumOccurrences = rec.NumOccurrences;
    FRecurrenceLoaded = true;
    FRecurrenceModified = false;
}

void TOxCvRecurrenceExtn::Store(bool force)
{
    TOxCvExtension::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FRecurrenceLoaded || (!force && !FRecurrenceModified))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvRecurrenceExtnRec rec;
    rec.ExtnId = FId;
    rec.RecurrenceInfo = qint32(FRecurrenceInfo);
    rec.StartDate = FStartDate;
    rec.FinishDate = FFinishDate;
    rec.NumOccurrences = FNumOccurrences;
    repository->WriteRecurrenceExtnRec(session, rec);
    // Cleared after the write, so an exception from the write leaves the change marked for another
    // attempt.
    FRecurrenceModified = false;
}

void TOxCvRecurrenceExtn::WriteToStream(TOxStream& stream)
{
    TOxCvExtension::WriteToStream(stream);
    // Without this, an extension not yet loaded would write its defaults to the stream.
    LoadRecurrenceIfNeeded();
    TOxCvStreamWriter writer(stream);
    // The order and the types here must match ReadFromStream, as the values carry no names.
    writer.WriteInteger(qint32(FRecurrenceInfo));
    writer.WriteDateTime(FStartDate);
    writer.WriteDateTime(FFinishDate);
    writer.WriteInteger(FNumOccurrences);
    writer.FlushBuffer();
}

void TOxCvRecurrenceExtn::ReadFromStream(TOxStream& stream)
{
    TOxCvExtension::ReadFromStream(stream);
    // Read into locals first, so a stream that breaks off leaves this level's fields as they were.
    quint32 info = 0;
    TOxDateTime startDate;
    TOxDateTime finishDate;
    qint32 numOccurrences = 0;
    {
        TOxCvStreamReader reader(stream);
        info = quint32(reader.ReadInteger());
        startDate = reader.ReadDateTime();
        finishDate = reader.ReadDateTime();
        numOccurrences = reader.ReadInteger();
        reader.FinishReading();
    }
    // The restored values are this level's now: loading would overwrite
    // them, and a level not loaded is never written.
    FRecurrenceLoaded = true;
    FRecurrenceInfo = info;
    FStartDate = startDate;
    FFinishDate = finishDate;
    FNumOccurrences = numOccurrences;
    // Marks the restored values for the next Store, which would otherwise skip them.
    FRecurrenceModified = true;
}

void TOxCvRecurrenceExtn::CopyFields(IOxCvExtension& source, const QString& newId)
{
    auto* recurrence = dynamic_cast<IOxCvRecurrenceExtn*>(&source);
    if (recurrence == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying from extension. Source is not a recurrence extension."), reInvalidParameter);
    // The source's getters may load it and may raise. Fetching everything before the base class
    // copies means that such a failure leaves this extension unchanged.
    const quint32 info = recurrence->GetRecurrenceInfo();
    const TOxDateTime startDate = recurrence->GetStartDate();
    const TOxDateTime finishDate = recurrence->GetFinishDate();
    const qint32 numOccurrences = recurrence->GetNumOccurrences();
    TOxCvExtension::CopyFields(source, newId);
    FRecurrenceLoaded = true;
    FRecurrenceInfo = info;
    FStartDate = startDate;
    FFinishDate = finishDate;
    FNumOccurrences = numOccurrences;
    FRecurrenceModified = true;
}

bool TOxCvRecurrenceExtn::WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl)
{
    if (!TOxCvExtension::WriteXML(element, outElement, exportCtl))
        return false;
    QDomElement recurrence = OxAddDerivedElement(element, RecurrenceTagName);
    outElement = recurrence;
    LoadRecurrenceIfNeeded();
    // Zero and null values are left out; ReadXML gives the same values for missing attributes, so
    // nothing is lost.
    if (FRecurrenceInfo != 0)
        recurrence.setAttribute(QStringLiteral("recurrenceInfo"), QString::number(FRecurrenceInfo));
    if (!FStartDate.IsNull())
        recurrence.setAttribute(QStringLiteral("startDate"), OxXMLDateTimeText(FStartDate));
    if (!FFinishDate.IsNull())
        recurrence.setAttribute(QStringLiteral("finishDate"), OxXMLDateTimeText(FFinishDate));
    if (FNumOccurrences != 0)
        recurrence.setAttribute(QStringLiteral("numOccurrences"), QString::number(FNumOccurrences));
    return true;
}

bool TOxCvRecurrenceExtn::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    if (!TOxCvExtension::ReadXML(element, outElement, importCtl))
        return false;
    const QDomElement recurrence = OxReadDerivedElement(element, RecurrenceTagName, importCtl);
    if (recurrence.isNull())
        return false;
    outElement = recurrence;
    FRecurrenceLoaded = true;
    // Stays true for an empty or missing attribute, which means a word of 0.
    bool converted = true;
    const QString infoText = recurrence.attribute(QStringLiteral("recurrenceInfo"));
    // The word is written unsigned; a signed form read from elsewhere means the same bits.
    quint32 info = infoText.isEmpty() ? 0 : infoText.trimmed().toUInt(&converted);
    // For example, "-1" fails as unsigned, is read as signed and becomes 4294967295. Text that
    // fits neither form is reported below.
    if (!converted)
        info = quint32(infoText.trimmed().toInt(&converted));
    if (!converted) {
        if (importCtl != nullptr)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, recurrence, QStringLiteral("recurrenceInfo"));
        return false;
    }
    // An entry stays at its default when the attribute is missing. Text that is present but
    // unreadable ends the import of this element.
    TOxDateTime dates[2];
    const QString dateNames[2] = { QStringLiteral("startDate"), QStringLiteral("finishDate") };
    for (int i = 0; i < 2; ++i) {
        if (!recurrence.hasAttribute(dateNames[i]))
            continue;
        if (!TryIsoStrToDateTime(recurrence.attribute(dateNames[i]), dates[i])) {
            if (importCtl != nullptr)
                importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, recurrence, dateNames[i]);
            return false;
        }
    }
    TOxXMLAttributeReader reader(recurrence, importCtl);
    const qint32 numOccurrences = reader.ReadInteger(QStringLiteral("numOccurrences"));
    reader.ReportProblems();
    // Assigned only once word and dates have been read, so an unreadable attribute changes none of
    // these four fields.
    FRecurrenceInfo = info;
    FStartDate = dates[0];
    FFinishDate = dates[1];
    FNumOccurrences = numOccurrences;
    FRecurrenceModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

// The common end of every setter: it marks the row for Store, stamps the time of change and then
// tells listeners, who thus find the new value in place.
void TOxCvRecurrenceExtn::RecurrenceChanged()
{
    FRecurrenceModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

// Setting an equal value is no change: nothing is marked, stamped or notified. The load comes
// first so that the comparison is made with the stored value and not with a default.
template <class T> void TOxCvRecurrenceExtn::SetRecurrenceValue(T& field, const T& value)
{
    LoadRecurrenceIfNeeded();
    if (field == value)
        return;
    field = value;
    RecurrenceChanged();
}

// For the word 0x0213, shift 8 and width 8 give interval 2, and shift 4 and width 4 give subtype
// 1. The width must stay below 32 for the mask to be valid.
quint32 TOxCvRecurrenceExtn::GetBits(int shift, int width)
{
    LoadRecurrenceIfNeeded();
    return (FRecurrenceInfo >> shift) & ((1u << width) - 1);
}

// Replaces one field and leaves the other bits alone, apart from those in extraClearMask. Bits of
// the value beyond the width are cut off: 17 in a 4-bit field is stored as 1.
void TOxCvRecurrenceExtn::SetBits(int shift, int width, quint32 value, quint32 extraClearMask)
{
    LoadRecurrenceIfNeeded();
    const quint32 mask = ((1u << width) - 1) << shift;
    const quint32 info = (FRecurrenceInfo & ~(mask | extraClearMask)) | ((value << shift) & mask);
    SetRecurrenceValue(FRecurrenceInfo, info);
}

TOxDateTime TOxCvRecurrenceExtn::GetStartDate()
{
    LoadRecurrenceIfNeeded();
    return FStartDate;
}

void TOxCvRecurrenceExtn::SetStartDate(TOxDateTime value)
{
    SetRecurrenceValue(FStartDate, value);
}

TOxDateTime TOxCvRecurrenceExtn::GetFinishDate()
{
    LoadRecurrenceIfNeeded();
    return FFinishDate;
}

void TOxCvRecurrenceExtn::SetFinishDate(TOxDateTime value)
{
    SetRecurrenceValue(FFinishDate, value);
}

qint32 TOxCvRecurrenceExtn::GetNumOccurrences()
{
    LoadRecurrenceIfNeeded();
    return FNumOccurrences;
}

void TOxCvRecurrenceExtn::SetNumOccurrences(qint32 value)
{
    SetRecurrenceValue(FNumOccurrences, value);
}

quint8 TOxCvRecurrenceExtn::GetRecurrenceType()
{
    return quint8(GetBits(TypeShift, 4));
}

void TOxCvRecurrenceExtn::SetRecurrenceType(quint8 value)
{
    SetBits(TypeShift, 4, value);
}

quint8 TOxCvRecurrenceExtn::GetRecurrenceSubtype()
{
    return quint8(GetBits(SubtypeShift, 4));
}

void TOxCvRecurrenceExtn::SetRecurrenceSubtype(quint8 value)
{
    SetBits(SubtypeShift, 4, value);
}

quint8 TOxCvRecurrenceExtn::GetInterval()
{
    return quint8(GetBits(IntervalShift, 8));
}

void TOxCvRecurrenceExtn::SetInterval(quint8 value)
{
    SetBits(IntervalShift, 8, value);
}

quint8 TOxCvRecurrenceExtn::GetDaysOfWeek()
{
    // Day d of the set lives in bit 15 + d.
    return quint8(GetBits(DaysOfWeekShift, 7) << 1);
}

void TOxCvRecurrenceExtn::SetDaysOfWeek(quint8 value)
{
    // Bit 0 of the set is unused and dropped by the shift. Monday and Wednesday are bits 1 and 3,
    // value 10, stored as 5 in bits 16 and 18. Bit 23 is cleared too, so bits 16 to 23 hold
    // nothing but the set; this also overwrites the lower month bits.
    SetBits(DaysOfWeekShift, 7, quint32(value) >> 1, 1u << 23);
}

quint8 TOxCvRecurrenceExtn::GetDayOfMonth()
{
    return quint8(GetBits(DayOfMonthShift, 5));
}

void TOxCvRecurrenceExtn::SetDayOfMonth(quint8 value)
{
    // Overwrites the bits that the week of the month and the first five days of the week use, so
    // set only the field that the rule's type and subtype call for.
    SetBits(DayOfMonthShift, 5, value);
}

quint8 TOxCvRecurrenceExtn::GetWeekOfMonth()
{
    // Counted from 0: CalcDateFromDayInMonth takes 0 as the first in the month, and values from
    // OxRecurrenceLastWeek on as the last.
    return quint8(GetBits(WeekOfMonthShift, 4));
}

void TOxCvRecurrenceExtn::SetWeekOfMonth(quint8 value)
{
    SetBits(WeekOfMonthShift, 4, value);
}

quint8 TOxCvRecurrenceExtn::GetMonth()
{
    return quint8(GetBits(MonthShift, 4));
}

void TOxCvRecurrenceExtn::SetMonth(quint8 value)
{
    SetBits(MonthShift, 4, value);
}

quint8 TOxCvRecurrenceExtn::GetDayOfWeek()
{
    // 1 to 7 is Monday to Sunday. CalcDateFromDayInMonth takes OxRecurrenceAnyWeekday as Monday to
    // Friday, and any other value above 7 as a day of the weekend.
    return quint8(GetBits(DayOfWeekShift, 4));
}

void TOxCvRecurrenceExtn::SetDayOfWeek(quint8 value)
{
    SetBits(DayOfWeekShift, 4, value);
}

quint8 TOxCvRecurrenceExtn::GetFinishType()
{
    return quint8(GetBits(FinishTypeShift, 2));
}

void TOxCvRecurrenceExtn::SetFinishType(quint8 value)
{
    SetBits(FinishTypeShift, 2, value);
}

quint32 TOxCvRecurrenceExtn::GetRecurrenceInfo()
{
    LoadRecurrenceIfNeeded();
    return FRecurrenceInfo;
}

// An extension without a recurrence type counts as finished, so callers need no separate test for
// it.
bool TOxCvRecurrenceExtn::IsFinished()
{
    if (GetRecurrenceType() == OxRecurrenceNone)
        return true;
    switch (GetFinishType()) {
    case OxRecurrenceFinishAfter:
        return GetNumOccurrences() <= 0;
    case OxRecurrenceFinishBy:
        // Today is taken at midnight, so with a finish date of May 10 at midnight the rule is
        // already finished on May 10.
        return TodayLocal() >= GetFinishDate();
    default:
        return false;
    }
}

// Tells whether the rule goes on after this occurrence. With 3 left it stores 2 and returns true;
// with 1 left it stores 0 and returns false. Rules with another finish type have no count to lower
// and only report whether they still run.
bool TOxCvRecurrenceExtn::ConsumeOccurrence()
{
    if (GetFinishType() != OxRecurrenceFinishAfter)
        return !IsFinished();
    const qint32 remaining = GetNumOccurrences();
    if (remaining <= 0)
        return false;
    SetNumOccurrences(remaining - 1);
    return remaining - 1 > 0;
}

// Finds days such as the second Tuesday or the last weekday of a month. Weekdays run from 1 for
// Monday to 7 for Sunday; f is the weekday of the first of the month and l that of its last day.
// Any other subtype raises.
TOxDateTime TOxCvRecurrenceExtn::CalcDateFromDayInMonth(int year, int month)
{
    const quint8 subtype = GetRecurrenceSubtype();
    if (subtype != OxRecurrenceSubtypeNthWeekday)
        throw Exception(QStringLiteral("TOxExtnRecurrence.CalcDateFromDayInMonth: unexpected recurrence subtype (%1)")
                            .arg(subtype));
    const int n = GetWeekOfMonth();
    const int c = GetDayOfWeek();
    const QDate first(year, month, 1);
    const int f = first.dayOfWeek();
    int day = 1;
    if (n < OxRecurrenceLastWeek) {
        if (c <= 7) {
            // The double remainder keeps the distance from 0 to 6 when c is before f. For the
            // second Tuesday of May 2024, c is 2, f is 3 and n is 1: 1 + 6 + 7 = 14.
            day = 1 + (((c - f) % 7) + 7) % 7 + 7 * n;
        } else if (c == OxRecurrenceAnyWeekday) {
            int start = 1;
            int s = f;
            if (f >= 6) {
                // A month that begins on a weekend has its first weekday on the Monday after: the
                // 3rd from a Saturday, the 2nd from a Sunday.
                start = 9 - f;
                s = 1;
            }
            // Two days are added when the count crosses a weekend. May 2024 begins on a Wednesday,
            // so its fourth weekday (n is 3) is 1 + 3 + 2 = 6, a Monday.
            day = (5 - n >= s) ? start + n : start + n + 2;
        } else {
            int start = 1;
            int s = f;
            if (f <= 5) {
                // The first Saturday of a month that begins on a weekday.
                start = 7 - f;
                s = 6;
            }
            // Weekend days alternate in steps of 1 and 6, so odd n needs a correction to the whole
            // weeks: one day on when the first is a Saturday, one back when it is a Sunday.
            // September 2024 begins on a Sunday; n = 1 gives 1 + 7 - 1 = 7, a Saturday.
            int k = 0;
            if (n % 2 == 1)
                k = (s == 6) ? 1 : -1;
            day = start + ((s - 6 + n) / 2) * 7 + k;
        }
    } else {
        const int lastDay = first.daysInMonth();
        const int l = QDate(year, month, lastDay).dayOfWeek();
        day = lastDay;
        if (c <= 7) {
            // Moves to the wanted weekday in the week of the last day, and a week back if that
            // lies past the month's end. In May 2024, which ends on Friday the 31st, Monday gives
            // 27, and Sunday gives 33 and then 26.
            day = lastDay + (c - l);
            if (c - l > 0)
                day -= 7;
        } else if (c == OxRecurrenceAnyWeekday) {
            // Steps back from a weekend to its Friday: June 2024 ends on Sunday the 30th, which
            // gives 30 - 2 = 28.
            if (l >= 6)
                day -= l - 5;
        } else if (l <= 5) {
            // Steps back to the Sunday before: from Friday, May 31, 2024 to the 26th. A month that
            // ends on a weekend keeps its last day.
            day -= l;
        }
    }
    return TOxDateTime::FromDate(QDate(year, month, day));
}

// Steps on from the later of the start date and fromDate, so that day itself is not returned. When
// it returns false, next is untouched.
bool TOxCvRecurrenceExtn::GetNextOccurrence(TOxDateTime fromDate, TOxDateTime& next)
{
    if (IsFinished())
        return false;
    const TOxDateTime startDate = GetStartDate();
    const TOxDateTime x = startDate > fromDate ? startDate : fromDate;
    // An interval of 0 would give the same date again and never move a
    // recurring task on.
    const int interval = qMax<int>(1, GetInterval());
    const QDate xDate = x.Date();
    TOxDateTime result;
    switch (GetRecurrenceType()) {
    case OxRecurrenceDaily: {
        if (GetRecurrenceSubtype() == OxRecurrenceSubtypeEveryNDays) {
            // Adding days keeps the time of day, whereas results built from a calendar date below
            // carry none.
            result = x + interval;
        } else {
            const int w = xDate.dayOfWeek();
            // Monday to Thursday go on by one day. Friday adds 3, Saturday 2 and Sunday 1, all of
            // which reach Monday.
            result = x + (w <= 4 ? 1 : 8 - w);
        }
        break;
    }
    case OxRecurrenceWeekly: {
        const quint8 days = GetDaysOfWeek();
        const int w = xDate.dayOfWeek();
        bool inThisWeek = false;
        // Days left in the current week come first and ignore the interval, which applies only
        // when moving to another week.
        for (int d = w + 1; d <= 7 && !inThisWeek; ++d) {
            if (days & (1u << d)) {
                result = x + (d - w);
                inThisWeek = true;
            }
        }
        if (!inThisWeek) {
            // The ISO year can differ from the calendar year: December 30, 2024 lies in week 1 of
            // 2025. Using the calendar year here would land a year off.
            int isoYear = 0;
            int week = xDate.weekNumber(&isoYear) + interval;
            // Interval goes up to 255, so the sum can pass more than one year. Week 52 of 2024
            // plus 1 is 53, beyond that year's 52 weeks, and becomes week 1 of 2025.
            while (week > IsoWeeksInYear(isoYear)) {
                week -= IsoWeeksInYear(isoYear);
                ++isoYear;
            }
            // The first chosen day of the new week; an empty set falls on Monday. With Monday and
            // Wednesday chosen and an interval of 2, Wednesday, January 10, 2024 in week 2 leads
            // to Monday of week 4, January 22.
            int offset = 0;
            for (int d = 1; d <= 7; ++d) {
                if (days & (1u << d)) {
                    offset = d - 1;
                    break;
                }
            }
            result = TOxDateTime::FromDate(MondayOfIsoWeek(isoYear, week).addDays(offset));
        }
        break;
    }
    case OxRecurrenceMonthly:
    case OxRecurrenceYearly: {
        int year = xDate.year();
        int month = xDate.month();
        if (GetRecurrenceType() == OxRecurrenceMonthly) {
            month += interval;
            // November plus 3 is 14, which becomes February of the next year. Large intervals take
            // several rounds.
            while (month > 12) {
                month -= 12;
                ++year;
            }
        } else {
            year += interval;
            // The pattern names its month; x's month stands in for a pattern without one.
            const int patternMonth = GetMonth();
            if (patternMonth >= 1 && patternMonth <= 12)
                month = patternMonth;
        }
        // Any subtype other than day of month goes to CalcDateFromDayInMonth, which raises for
        // those it does not know.
        if (GetRecurrenceSubtype() == OxRecurrenceSubtypeDayOfMonth)
            result = TOxDateTime::FromDate(ClampedDate(year, month, GetDayOfMonth()));
        else
            result = CalcDateFromDayInMonth(year, month);
        break;
    }
    default:
        // A type code unknown here gives no next date and raises nothing.
        return false;
    }
    // A finish-by date ends the recurrence at the occurrences, not only at today.
    if (GetFinishType() == OxRecurrenceFinishBy && result.Date() > GetFinishDate().Date())
        return false;
    next = result;
    return true;
}

void RegisterCvRecurrenceExtnClass()
{
    RegisterCvExtnClass<TOxCvRecurrenceExtn>(TOxCvRecurrenceExtn::ExtnTypeCode);
}
