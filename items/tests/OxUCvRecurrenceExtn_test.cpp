/*
 * Exercises recurrence extensions: working out the next occurrence, counting occurrences off,
 * ending by date, the packed word that holds the pattern, and the stored, streamed and XML forms.
 * Small helpers such as Weekly and DayOfMonth set a pattern on an extension from NewRecurrence,
 * and the tests then ask GetNextOccurrence or ConsumeOccurrence for the outcome. The setters for
 * the pattern share one 32-bit word, so the order in which overlapping fields are set matters.
 * RecurrenceXmlTest builds on the first fixture and adds a document, the control objects and a
 * record of import errors.
 */
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvStream.h"
#include "OxUExceptions.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QDomDocument>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

using TRecurrencePtr = std::shared_ptr<TOxCvRecurrenceExtn>;

TOxDateTime D(int year, int month, int day, int hour = 0, int minute = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute));
}

// The whole part of the date value is the day, so cutting the fraction gives midnight of the
// current local day, to which tests can add whole days.
TOxDateTime Today()
{
    return TOxDateTime(std::floor(UtcToLocal(NowUtc()).Value()));
}

// Dates are compared as text so that a failure prints something readable.
std::string Text(TOxDateTime value)
{
    return DateTimeToIsoStr(value).toStdString();
}

// A weekday's bit is its ISO number, from 1 for Monday to 7 for Sunday, so bit 0 stays free. A set
// is made by joining the bits: Mon | Thu is 2 + 16 = 18.
constexpr quint8 Mon = 1 << 1;
constexpr quint8 Tue = 1 << 2;
constexpr quint8 Thu = 1 << 4;
constexpr quint8 Sun = 1 << 7;

class RecurrenceExtnTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterCvRecurrenceExtnClass(); }

    // The extension counts as loaded from the start, since no row exists for it yet and a getter
    // would otherwise try to fetch one. It has no pattern until a test sets it.
    TRecurrencePtr NewRecurrence()
    {
        auto extension = std::dynamic_pointer_cast<TOxCvRecurrenceExtn>(
            FRepo.Context->CreateExtension(FRepo.InfoSvcs.get(), OxExtnTypeRecurrence));
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        return extension;
    }

    TOxMemRepositoryFixture FRepo;
};

struct TOccurrenceCase {
    const char* Name;
    // Applied to a new extension for each case, so that no bits are left over from the case
    // before.
    std::function<void(TOxCvRecurrenceExtn&)> Pattern;
    TOxDateTime From;
    // Null: no occurrence.
    TOxDateTime Expected;
};

void Weekly(TOxCvRecurrenceExtn& r, int interval, quint8 days)
{
    r.SetRecurrenceType(OxRecurrenceWeekly);
    r.SetInterval(quint8(interval));
    r.SetDaysOfWeek(days);
}

// Serves the monthly and the yearly type. With month 0 the field is left unset, and a yearly
// pattern then keeps the month of the date it starts from.
void DayOfMonth(TOxCvRecurrenceExtn& r, quint8 type, int interval, int day, int month = 0)
{
    r.SetRecurrenceType(type);
    r.SetRecurrenceSubtype(OxRecurrenceSubtypeDayOfMonth);
    r.SetInterval(quint8(interval));
    r.SetDayOfMonth(quint8(day));
    if (month != 0)
        r.SetMonth(quint8(month));
}

// The week counts from 0, with 4 meaning the last one in the month: week 1 with day 2 is the
// second Tuesday. The day is an ISO weekday number or one of the codes for any weekday or any
// weekend day.
void NthWeekday(TOxCvRecurrenceExtn& r, int week, int dayCode)
{
    r.SetRecurrenceType(OxRecurrenceMonthly);
    r.SetRecurrenceSubtype(OxRecurrenceSubtypeNthWeekday);
    r.SetInterval(1);
    r.SetWeekOfMonth(quint8(week));
    r.SetDayOfWeek(quint8(dayCode));
}

// Needs no interval: the subtype alone makes the daily type step over Saturday and Sunday.
void EveryWeekday(TOxCvRecurrenceExtn& r)
{
    r.SetRecurrenceType(OxRecurrenceDaily);
    r.SetRecurrenceSubtype(1);
}

// Leaves the subtype at 0, which is what tells it from EveryWeekday.
void EveryNDays(TOxCvRecurrenceExtn& r, int interval)
{
    r.SetRecurrenceType(OxRecurrenceDaily);
    r.SetInterval(quint8(interval));
}

// The date asked from is never itself the answer. Weekly patterns first look for a later chosen
// day in the same week and only then skip ahead by the interval, counted from that week's Monday:
// from Thursday 3 January 2008 that Monday is 31 December, and two weeks on gives 14 January.
TEST_F(RecurrenceExtnTest, NextOccurrenceOfEachPattern)
{
    // Monthly and yearly patterns move on by the interval first and pick the day afterwards. So
    // day 15 asked from 10 January gives 15 February, and 15 June asked from January 2008 gives
    // 2009. Weekend days are counted one by one, not as pairs: June 2008 starts on a Sunday, so
    // its first four are the 1st, 7th, 8th and 14th, while March starts on a Saturday and has the
    // 1st, 2nd, 8th and 9th.
    const TOccurrenceCase cases[] = {
        { "weekly 2 Mon/Thu from Tue: same week", [](auto& r) { Weekly(r, 2, Mon | Thu); }, D(2008, 1, 1),
            D(2008, 1, 3) },
        { "weekly 2 Mon/Thu from Thu: two weeks on", [](auto& r) { Weekly(r, 2, Mon | Thu); }, D(2008, 1, 3),
            D(2008, 1, 14) },
        { "weekly Mon from ISO week 53", [](auto& r) { Weekly(r, 1, Mon); }, D(2009, 12, 31), D(2010, 1, 4) },
        { "weekly Sun keeps the time", [](auto& r) { Weekly(r, 1, Sun | Tue); }, D(2008, 1, 2, 9, 15),
            D(2008, 1, 6, 9, 15) },
        { "weekly empty set: the Monday", [](auto& r) { Weekly(r, 1, 0); }, D(2008, 1, 2), D(2008, 1, 7) },
        { "every weekday from Friday", EveryWeekday, D(2008, 3, 7), D(2008, 3, 10) },
        { "every weekday from Saturday", EveryWeekday, D(2008, 3, 8), D(2008, 3, 10) },
        { "every weekday from Sunday", EveryWeekday, D(2008, 3, 9), D(2008, 3, 10) },
        { "every weekday from Monday", EveryWeekday, D(2008, 3, 10), D(2008, 3, 11) },
        { "every weekday from Thursday", EveryWeekday, D(2008, 3, 13), D(2008, 3, 14) },
        { "every 3 days keeps the time", [](auto& r) { EveryNDays(r, 3); }, D(2008, 2, 27, 14, 30),
            D(2008, 3, 1, 14, 30) },
        { "second Tuesday", [](auto& r) { NthWeekday(r, 1, 2); }, D(2008, 2, 20), D(2008, 3, 11) },
        { "last Friday", [](auto& r) { NthWeekday(r, 4, 5); }, D(2008, 2, 20), D(2008, 3, 28) },
        { "first weekday, the 1st a Saturday", [](auto& r) { NthWeekday(r, 0, OxRecurrenceAnyWeekday); },
            D(2008, 2, 20), D(2008, 3, 3) },
        { "last weekday", [](auto& r) { NthWeekday(r, 4, OxRecurrenceAnyWeekday); }, D(2008, 2, 20), D(2008, 3, 31) },
        { "third weekday, the 1st a Friday", [](auto& r) { NthWeekday(r, 2, OxRecurrenceAnyWeekday); }, D(2008, 1, 20),
            D(2008, 2, 5) },
        { "weekend day 1 of March", [](auto& r) { NthWeekday(r, 0, OxRecurrenceAnyWeekendDay); }, D(2008, 2, 20),
            D(2008, 3, 1) },
        { "weekend day 2 of March", [](auto& r) { NthWeekday(r, 1, OxRecurrenceAnyWeekendDay); }, D(2008, 2, 20),
            D(2008, 3, 2) },
        { "weekend day 3 of March", [](auto& r) { NthWeekday(r, 2, OxRecurrenceAnyWeekendDay); }, D(2008, 2, 20),
            D(2008, 3, 8) },
        { "weekend day 4 of March", [](auto& r) { NthWeekday(r, 3, OxRecurrenceAnyWeekendDay); }, D(2008, 2, 20),
            D(2008, 3, 9) },
        { "weekend day 1 of June", [](auto& r) { NthWeekday(r, 0, OxRecurrenceAnyWeekendDay); }, D(2008, 5, 20),
            D(2008, 6, 1) },
        { "weekend day 2 of June", [](auto& r) { NthWeekday(r, 1, OxRecurrenceAnyWeekendDay); }, D(2008, 5, 20),
            D(2008, 6, 7) },
        { "weekend day 3 of June", [](auto& r) { NthWeekday(r, 2, OxRecurrenceAnyWeekendDay); }, D(2008, 5, 20),
            D(2008, 6, 8) },
        { "weekend day 4 of June", [](auto& r) { NthWeekday(r, 3, OxRecurrenceAnyWeekendDay); }, D(2008, 5, 20),
            D(2008, 6, 14) },
        { "weekend day 2 of a month starting Monday", [](auto& r) { NthWeekday(r, 1, OxRecurrenceAnyWeekendDay); },
            D(2008, 8, 20), D(2008, 9, 7) },
        { "last weekend day", [](auto& r) { NthWeekday(r, 4, OxRecurrenceAnyWeekendDay); }, D(2008, 2, 20),
            D(2008, 3, 30) },
        { "monthly day 15 skips this month's", [](auto& r) { DayOfMonth(r, OxRecurrenceMonthly, 1, 15); },
            D(2008, 1, 10), D(2008, 2, 15) },
        { "every 5 months across a year", [](auto& r) { DayOfMonth(r, OxRecurrenceMonthly, 5, 15); }, D(2008, 11, 20),
            D(2009, 4, 15) },
        // Days a month lacks fall on its last day.
        { "day 31 in April", [](auto& r) { DayOfMonth(r, OxRecurrenceMonthly, 1, 31); }, D(2008, 3, 31),
            D(2008, 4, 30) },
        { "day 30 in a leap February", [](auto& r) { DayOfMonth(r, OxRecurrenceMonthly, 1, 30); }, D(2008, 1, 30),
            D(2008, 2, 29) },
        { "day 29 in a common February", [](auto& r) { DayOfMonth(r, OxRecurrenceMonthly, 1, 29); }, D(2009, 1, 29),
            D(2009, 2, 28) },
        { "yearly Feb 29 into a common year", [](auto& r) { DayOfMonth(r, OxRecurrenceYearly, 1, 29, 2); },
            D(2008, 2, 29), D(2009, 2, 28) },
        // The yearly pattern's own month.
        { "yearly June 15 from January", [](auto& r) { DayOfMonth(r, OxRecurrenceYearly, 1, 15, 6); }, D(2008, 1, 10),
            D(2009, 6, 15) },
        { "yearly without a month keeps the month", [](auto& r) { DayOfMonth(r, OxRecurrenceYearly, 2, 3); },
            D(2008, 7, 10), D(2010, 7, 3) },
        // Interval 0 moves on as 1 does.
        { "daily interval 0", [](auto& r) { EveryNDays(r, 0); }, D(2008, 3, 10), D(2008, 3, 11) },
        { "monthly interval 0", [](auto& r) { DayOfMonth(r, OxRecurrenceMonthly, 0, 15); }, D(2008, 3, 10),
            D(2008, 4, 15) },
        { "weekly interval 0", [](auto& r) { Weekly(r, 0, Mon); }, D(2008, 1, 3), D(2008, 1, 7) },
        { "start date later than from",
            [](auto& r) {
                EveryNDays(r, 3);
                // The count runs from the start date when that is the later of the two: 1 May plus
                // 3 days is 4 May, although the question was asked from January.
                r.SetStartDate(D(2008, 5, 1));
            },
            D(2008, 1, 1), D(2008, 5, 4) },
        { "no repeat", [](auto& r) { r.SetRecurrenceType(OxRecurrenceNone); }, D(2008, 1, 1), TOxDateTime() },
        { "unknown type", [](auto& r) { r.SetRecurrenceType(7); }, D(2008, 1, 1), TOxDateTime() },
    };
    for (const TOccurrenceCase& test : cases) {
        const TRecurrencePtr recurrence = NewRecurrence();
        test.Pattern(*recurrence);
        // An unlikely date that no case expects, to show that a call which finds nothing leaves
        // the output parameter alone.
        const TOxDateTime untouched = D(1999, 9, 9);
        TOxDateTime next = untouched;
        const bool found = recurrence->GetNextOccurrence(test.From, next);
        if (test.Expected.IsNull()) {
            EXPECT_FALSE(found) << test.Name;
            EXPECT_EQ(next, untouched) << test.Name;
        } else {
            EXPECT_TRUE(found) << test.Name;
            EXPECT_EQ(Text(next), Text(test.Expected)) << test.Name;
        }
    }
}

// The result tells whether an occurrence is left after this one is taken off, so a count of 3
// gives true, true, false. A further call must stay at 0 and not count below it.
TEST_F(RecurrenceExtnTest, FinishAfterCountsOccurrencesOff)
{
    const TRecurrencePtr recurrence = NewRecurrence();
    EveryNDays(*recurrence, 1);
    recurrence->SetFinishType(OxRecurrenceFinishAfter);
    recurrence->SetNumOccurrences(3);
    EXPECT_TRUE(recurrence->ConsumeOccurrence());
    EXPECT_EQ(recurrence->GetNumOccurrences(), 2);
    EXPECT_TRUE(recurrence->ConsumeOccurrence());
    EXPECT_EQ(recurrence->GetNumOccurrences(), 1);
    EXPECT_FALSE(recurrence->ConsumeOccurrence());
    EXPECT_EQ(recurrence->GetNumOccurrences(), 0);
    EXPECT_FALSE(recurrence->ConsumeOccurrence());
    EXPECT_EQ(recurrence->GetNumOccurrences(), 0);
    EXPECT_TRUE(recurrence->IsFinished());
    TOxDateTime next;
    // A count that has run out also stops the search, although the daily pattern itself would go
    // on.
    EXPECT_FALSE(recurrence->GetNextOccurrence(D(2008, 1, 1), next));
}

// Two questions are asked of each case. GetNextOccurrence judges the date it has found, while
// ConsumeOccurrence looks at whether the finish date has been reached.
TEST_F(RecurrenceExtnTest, AFinishByDateEndsTheRecurrence)
{
    const TOxDateTime today = Today();
    struct {
        const char* Name;
        double FinishInDays;
        int Interval;
        // The expected answer of GetNextOccurrence. That of ConsumeOccurrence follows from
        // FinishInDays.
        bool Expected;
    } cases[] = {
        { "finish date reached today", 0, 1, false },
        { "finish date passed", -3, 1, false },
        { "occurrence before the finish date", 10, 5, true },
        { "occurrence on the finish date", 10, 10, true },
        // The occurrence is judged against the finish date, not only today.
        { "occurrence after the finish date", 10, 20, false },
    };
    for (const auto& test : cases) {
        const TRecurrencePtr recurrence = NewRecurrence();
        EveryNDays(*recurrence, test.Interval);
        recurrence->SetFinishType(OxRecurrenceFinishBy);
        // With the finish 10 days off, an interval of 10 lands on the finish date and still
        // counts, while 20 lands past it and gives nothing.
        recurrence->SetFinishDate(today + test.FinishInDays);
        TOxDateTime next;
        EXPECT_EQ(recurrence->GetNextOccurrence(today, next), test.Expected) << test.Name;
        // In the last case this is true although no next occurrence was found, because the finish
        // date is still ahead.
        EXPECT_EQ(recurrence->ConsumeOccurrence(), test.FinishInDays > 0) << test.Name;
    }
}

TEST_F(RecurrenceExtnTest, NeverEndingAndNoRepeat)
{
    const TRecurrencePtr recurrence = NewRecurrence();
    // A new extension has the type for no repeat, which counts as finished from the start and has
    // nothing to consume.
    EXPECT_TRUE(recurrence->IsFinished());
    EXPECT_FALSE(recurrence->ConsumeOccurrence());
    EveryNDays(*recurrence, 1);
    // No finish type has been set, so the pattern goes on without an end and consuming does not
    // use it up.
    EXPECT_FALSE(recurrence->IsFinished());
    EXPECT_TRUE(recurrence->ConsumeOccurrence());
}

TEST_F(RecurrenceExtnTest, AMonthlyPatternWithoutADaySubtypeRaises)
{
    const TRecurrencePtr recurrence = NewRecurrence();
    recurrence->SetRecurrenceType(OxRecurrenceMonthly);
    // Subtype 4 is neither the day of the month nor the nth weekday, so no day can be worked out.
    // This raises instead of returning false, which would read as the end of the recurrence.
    recurrence->SetRecurrenceSubtype(4);
    recurrence->SetInterval(1);
    TOxDateTime next;
    try {
        recurrence->GetNextOccurrence(D(2008, 1, 1), next);
        FAIL() << "nothing raised";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(),
            QStringLiteral("TOxExtnRecurrence.CalcDateFromDayInMonth: unexpected recurrence subtype (4)"));
    }
}

TEST_F(RecurrenceExtnTest, TheFieldsShareTheBitsOfThePackedWord)
{
    const TRecurrencePtr recurrence = NewRecurrence();
    DayOfMonth(*recurrence, OxRecurrenceYearly, 3, 31, 12);
    recurrence->SetFinishType(OxRecurrenceFinishBy);
    // Each term is one field moved to its place: type 4 at bit 0, subtype 2 at bit 4, interval 3
    // at bit 8, day 31 at bit 16, month 12 at bit 21 and finish type 2 at bit 29.
    EXPECT_EQ(recurrence->GetRecurrenceInfo(), 4u | (2u << 4) | (3u << 8) | (31u << 16) | (12u << 21) | (2u << 29));
    EXPECT_EQ(recurrence->GetDayOfMonth(), 31);
    EXPECT_EQ(recurrence->GetMonth(), 12);

    // Days of the week overwrite the day of the month and the month's low bits
    // (bits 16 to 23: Sunday lands in the month's bit 22); bit 24 stays.
    recurrence->SetDaysOfWeek(Mon | Sun);
    EXPECT_EQ(recurrence->GetDaysOfWeek(), Mon | Sun);
    // The set is stored one bit lower than its constants suggest: Monday, bit 1 of the set, goes
    // to bit 16 of the word, which the day of the month reads as 1.
    EXPECT_EQ(recurrence->GetDayOfMonth(), 1);
    // Month 12 was 8 + 4. The 4 sits in bit 23 and is cleared, the 8 in bit 24 is kept, and Sunday
    // adds the 2 in bit 22, which makes 10.
    EXPECT_EQ(recurrence->GetMonth(), 8 | 2);
    EXPECT_EQ(recurrence->GetRecurrenceType(), OxRecurrenceYearly);
    EXPECT_EQ(recurrence->GetInterval(), 3);
    EXPECT_EQ(recurrence->GetFinishType(), OxRecurrenceFinishBy);

    // A value is cut to its field's width.
    recurrence->SetRecurrenceType(0x1F);
    EXPECT_EQ(recurrence->GetRecurrenceType(), 0xF);
    EXPECT_EQ(recurrence->GetRecurrenceSubtype(), OxRecurrenceSubtypeDayOfMonth);
}

TEST_F(RecurrenceExtnTest, AnEqualValueChangesNothing)
{
    const TRecurrencePtr recurrence = NewRecurrence();
    EveryNDays(*recurrence, 2);
    // An old stamp serves as a marker: a setter that sees a change replaces it with the current
    // time.
    recurrence->SetLastModified(D(2001, 1, 1));
    // Setting up the pattern queued updates of its own. They are dropped so that the counts below
    // belong to the calls below.
    FRepo.Discard();
    recurrence->SetInterval(2);
    // The day bits and the start date were never set, so an empty set and a null date are equal to
    // what is there.
    recurrence->SetDaysOfWeek(0);
    recurrence->SetStartDate(TOxDateTime());
    EXPECT_EQ(recurrence->GetLastModified(), D(2001, 1, 1));
    EXPECT_EQ(FRepo.InfoSvcs->GetPendingUpdates(FRepo.Session()).size(), 0);
    recurrence->SetInterval(3);
    EXPECT_NE(recurrence->GetLastModified(), D(2001, 1, 1));
    EXPECT_EQ(FRepo.InfoSvcs->GetPendingUpdates(FRepo.Session()).size(), 1);
}

// The pattern word, the count and both dates are given values that differ from the defaults, so a
// column that is lost on the way shows up.
TEST_F(RecurrenceExtnTest, StoredAndLoadedInAnotherSession)
{
    RegisterMemTestItemClass(OxItemTypeTask);
    const IOxCvItemPtr task = FRepo.NewItem(OxItemTypeTask);
    const TRecurrencePtr recurrence = NewRecurrence();
    Weekly(*recurrence, 2, Mon | Thu);
    recurrence->SetFinishType(OxRecurrenceFinishAfter);
    recurrence->SetNumOccurrences(4);
    recurrence->SetStartDate(D(2008, 1, 1));
    recurrence->SetFinishDate(D(2009, 1, 1));
    task->GetExtensions().Add(recurrence);
    FRepo.Commit();

    // The second context has its own session, so the task and its extension are built again from
    // the rows.
    TOxAllRepositoriesContext& other = FRepo.NewContext();
    const IOxCvItemPtr loadedTask
        = FRepo.InfoSvcs->GetItem(other.GetSessionHandle(FRepo.InfoSvcs.get()), task->GetId());
    ASSERT_TRUE(loadedTask);
    // The filter is a mask with one bit for each extension type, so the type code is used as a
    // shift and not passed as it is.
    const auto extensions = loadedTask->GetExtensionsIterator(1u << OxExtnTypeRecurrence);
    // First has to be called before the iterator is asked whether it is done.
    extensions->First();
    ASSERT_FALSE(extensions->IsDone());
    auto* loaded = dynamic_cast<IOxCvRecurrenceExtn*>(extensions->GetCurrent().get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRecurrenceInfo(), recurrence->GetRecurrenceInfo());
    EXPECT_EQ(loaded->GetNumOccurrences(), 4);
    EXPECT_EQ(loaded->GetStartDate(), D(2008, 1, 1));
    EXPECT_EQ(loaded->GetFinishDate(), D(2009, 1, 1));

    FRepo.Agent->DeleteRecurrenceExtnRec(FRepo.Session(), recurrence->GetId());
    // Given nothing but the id, so the first getter has to fetch the row that was just deleted.
    auto orphan = std::make_shared<TOxCvRecurrenceExtn>(FRepo.Context.get(), FRepo.InfoSvcs.get());
    orphan->SetId(recurrence->GetId());
    ExpectRepositoryError([&] { orphan->GetInterval(); }, reNotFound,
        QStringLiteral("Error loading recurrence extension from repository. Not Found. ExtnId=\"%1\"")
            .arg(recurrence->GetId()));
}

TEST_F(RecurrenceExtnTest, StreamAndCopy)
{
    const TRecurrencePtr recurrence = NewRecurrence();
    NthWeekday(*recurrence, 4, OxRecurrenceAnyWeekendDay);
    recurrence->SetNumOccurrences(7);
    recurrence->SetStartDate(D(2008, 3, 1, 8, 0));
    TOxMemoryStream stream;
    recurrence->WriteAllToStream(stream);
    stream.SetPosition(0);

    // This object already counts as loaded with an empty pattern, so reading the stream has to
    // replace its fields.
    const TRecurrencePtr restored = NewRecurrence();
    restored->ReadAllFromStream(stream);
    EXPECT_EQ(restored->GetRecurrenceInfo(), recurrence->GetRecurrenceInfo());
    EXPECT_EQ(restored->GetNumOccurrences(), 7);
    EXPECT_EQ(restored->GetStartDate(), D(2008, 3, 1, 8, 0));
    EXPECT_TRUE(restored->IsModified());

    // The clone has its own id but the same pattern. It is checked through the interface, as other
    // code would see it.
    const IOxCvExtensionPtr clone = recurrence->Clone(NewGUIDString());
    auto* copied = dynamic_cast<IOxCvRecurrenceExtn*>(clone.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetRecurrenceInfo(), recurrence->GetRecurrenceInfo());
    EXPECT_EQ(copied->GetStartDate(), D(2008, 3, 1, 8, 0));

    RegisterMemTestExtnClass(OxExtnTypeLock);
    const IOxCvExtensionPtr lock = FRepo.Context->CreateExtension(FRepo.InfoSvcs.get(), OxExtnTypeLock);
    // Loaded, so that the copy gets as far as checking the kind of the source.
    lock->SetLoaded(true);
    ExpectRepositoryError([&] { restored->CopyFields(*lock, NewGUIDString()); }, reInvalidParameter,
        QStringLiteral("Error copying from extension. Source is not a recurrence extension."));
    // The refusal must come before any field is touched, so the count read from the stream is
    // still there.
    EXPECT_EQ(restored->GetNumOccurrences(), 7);
}

// Adds what the XML tests share. The elements of a test are made by FDocument, and the errors are
// kept as "kind node text" in the order they were reported.
class RecurrenceXmlTest : public RecurrenceExtnTest {
protected:
    void SetUp() override
    {
        // The override hides the base SetUp, which registers the extension class that
        // NewRecurrence asks for.
        RecurrenceExtnTest::SetUp();
        FImport.OnError = [this](qint32 kind, const std::exception*, const QDomNode& node, const QString& text, qint32,
                              TOxExpImpControlObject&) {
            FErrors << QStringLiteral("%1 %2 %3").arg(kind).arg(node.nodeName(), text);
            return OxExpImpAnswerGoOn;
        };
    }

    // Hands back the outer Extension element, which is what ReadXML takes, and uses the inner one
    // just to check its tag.
    QDomElement Export(TOxCvRecurrenceExtn& recurrence)
    {
        QDomElement element = FDocument.createElement(QStringLiteral("Extension"));
        FDocument.appendChild(element);
        QDomElement out;
        EXPECT_TRUE(recurrence.WriteXML(element, out, &FExport));
        EXPECT_EQ(out.tagName(), QStringLiteral("RecurrenceExtn"));
        return element;
    }

    // Finds the element that carries the attributes. The result shares its node with the tree, so
    // the damage done through it below reaches the import. If a link is missing the result is a
    // null element.
    static QDomElement Derived(const QDomElement& element)
    {
        return element.firstChildElement(QStringLiteral("Derived")).firstChildElement(QStringLiteral("RecurrenceExtn"));
    }

    QDomDocument FDocument;
    TOxExportControlObject FExport;
    TOxImportControlObject FImport;
    QStringList FErrors;
};

TEST_F(RecurrenceXmlTest, RoundTrip)
{
    const TRecurrencePtr recurrence = NewRecurrence();
    DayOfMonth(*recurrence, OxRecurrenceYearly, 1, 29, 2);
    recurrence->SetFinishType(OxRecurrenceFinishAfter);
    recurrence->SetNumOccurrences(3);
    recurrence->SetStartDate(D(2008, 2, 29, 7, 30));
    QDomElement element = Export(*recurrence);
    const QDomElement derived = Derived(element);
    // The pattern is written as one decimal number, the whole packed word, and not field by field.
    EXPECT_EQ(derived.attribute(QStringLiteral("recurrenceInfo")), QString::number(recurrence->GetRecurrenceInfo()));
    EXPECT_EQ(derived.attribute(QStringLiteral("startDate")), QStringLiteral("2008-02-29 07:30:00"));
    // A date that was never set is left out, and its absence has to come back as a null date
    // instead of an error.
    EXPECT_FALSE(derived.hasAttribute(QStringLiteral("finishDate")));

    const TRecurrencePtr imported = NewRecurrence();
    QDomElement out;
    ASSERT_TRUE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(imported->GetRecurrenceInfo(), recurrence->GetRecurrenceInfo());
    EXPECT_EQ(imported->GetNumOccurrences(), 3);
    EXPECT_EQ(imported->GetStartDate(), D(2008, 2, 29, 7, 30));
    EXPECT_TRUE(imported->GetFinishDate().IsNull());
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('|')).toStdString();
}

TEST_F(RecurrenceXmlTest, AnEmptyPatternWritesNoAttributesAndReadsAsNoRepeat)
{
    const TRecurrencePtr recurrence = NewRecurrence();
    QDomElement element = Export(*recurrence);
    EXPECT_EQ(Derived(element).attributes().count(), 0);
    const TRecurrencePtr imported = NewRecurrence();
    // The target gets a pattern first, so that the zero below can only mean that missing
    // attributes reset it. A read that skipped absent attributes would leave the interval of 4 in
    // place.
    EveryNDays(*imported, 4);
    QDomElement out;
    ASSERT_TRUE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(imported->GetRecurrenceType(), OxRecurrenceNone);
    EXPECT_EQ(imported->GetRecurrenceInfo(), 0u);
}

// A missing attribute is accepted, but one that is present and cannot be read as a date is not,
// such as a month 13. Each case must report exactly one error, which names the element and the
// part at fault.
TEST_F(RecurrenceXmlTest, DamagedElementsAreReportedAndRefused)
{
    struct {
        const char* Name;
        // Changes the exported tree in place, before it is read.
        std::function<void(QDomElement&)> Damage;
        const char* Error;
    } cases[] = {
        { "no Derived", [](QDomElement& e) { e.removeChild(e.firstChildElement(QStringLiteral("Derived"))); },
            "3 Extension Derived/RecurrenceExtn" },
        { "bad start date",
            [](QDomElement& e) { Derived(e).setAttribute(QStringLiteral("startDate"), QStringLiteral("2008-13-01")); },
            "3 RecurrenceExtn startDate" },
        { "bad finish date",
            [](QDomElement& e) { Derived(e).setAttribute(QStringLiteral("finishDate"), QStringLiteral("soon")); },
            "3 RecurrenceExtn finishDate" },
    };
    for (const auto& test : cases) {
        // The handler appends, so without this the errors of earlier cases would still be in the
        // list.
        FErrors.clear();
        const TRecurrencePtr recurrence = NewRecurrence();
        EveryNDays(*recurrence, 2);
        QDomElement element = Export(*recurrence);
        test.Damage(element);
        const TRecurrencePtr imported = NewRecurrence();
        QDomElement out;
        // The handler answers "go on" here too, yet the read is refused: unlike a missing
        // attribute, this damage is not made good with a default.
        EXPECT_FALSE(imported->ReadXML(element, out, &FImport)) << test.Name;
        EXPECT_EQ(FErrors, QStringList { QLatin1String(test.Error) }) << test.Name;
    }
}

} // namespace
