/*
 * Checks the procedures that turn stored values and codes into text and back, along with a few
 * neighbours: progress steps, the offline switch, hover settings and the tab drag cursor. Stored
 * text has one form whatever the locale, whereas shown text follows the locale passed in. Most
 * tests are tables of inputs and expected results that call free functions. The recurrence test
 * needs more: it builds extensions in a memory repository and has them described.
 */
#include "OxDateTime.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUExceptions.h"
#include "OxUHttpFetch.h"
#include "OxUMCComProcsNodes.h"
#include "OxUMCComProcsTexts.h"
#include "OxUWorkOffline.h"
#include "support/MemRepositoryFixture.h"

#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// The stored text and the shown text of one value.
struct ValueCase {
    const char* Name;
    quint8 Type;
    QVariant Value;
    QLocale Locale;
    const char* Stored;
    // Null where the shown text is not checked, as in the rows for a time of day.
    const char* Shown;
};

// Switches the default locale for the length of a block. CAttribValueToString is given no locale,
// so changing the default is how the test shows that the stored form does not follow it.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(FSaved); }

private:
    // A default-constructed QLocale takes the default in force. Members are initialized before the
    // constructor's body runs, so this holds the old default by the time setDefault replaces it,
    // and the destructor can put it back.
    QLocale FSaved;
};

} // namespace

TEST(OxUMCComProcsTexts, ValuesStoreInOneFormAndShowInTheUsersLocale)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const auto date = QVariant::fromValue(TOxDateTime::FromDate(QDate(2024, 3, 9), QTime(14, 30)));
    // The amount 1234.5 is stored as 1234.50 under both locales but shown as 1,234.50 or 1.234,50.
    // A time is a fraction of a day: 0.75 * 24 = 18, hence 18:00:00. One third is cut to 15 digits
    // after the point.
    const ValueCase cases[] = {
        { "money", 7, 1234.5, us, "1234.50", "1,234.50" },
        { "money, German separators", 7, 1234.5, german, "1234.50", "1.234,50" },
        { "float under a German locale", 6, 0.1, german, "0.1", "0,1" },
        { "float, 15 digits", 6, 1.0 / 3, us, "0.333333333333333", "0.333333333333333" },
        { "true", 0, true, us, "1", "Yes (True)" },
        { "false", 0, false, us, "0", "No (False)" },
        { "integer", 1, qint64(-42), us, "-42", "-42" },
        { "date and time", 3, date, us, "2024-03-09 14:30:00", nullptr },
        { "date", 4, date, us, "2024-03-09", "3/9/24" },
        { "time", 5, QVariant::fromValue(TOxDateTime(0.75)), us, "18:00:00", nullptr },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.Name);
        const LocaleScope scope(entry.Locale);
        EXPECT_EQ(CAttribValueToString(entry.Type, entry.Value), QLatin1String(entry.Stored));
        if (entry.Shown)
            EXPECT_EQ(CAttribValueStringToDisplayText(entry.Type, QLatin1String(entry.Stored), entry.Locale),
                QLatin1String(entry.Shown));
    }
}

TEST(OxUMCComProcsTexts, StoredTextsReadBack)
{
    // Only "0" is false.
    EXPECT_TRUE(CAttribValueFromString(0, QStringLiteral("false")).toBool());
    EXPECT_FALSE(CAttribValueFromString(0, QStringLiteral("0")).toBool());
    // An integer that cannot be read becomes 0 without an exception, unlike the dates and decimal
    // numbers below, which raise EConvertError.
    EXPECT_EQ(CAttribValueFromString(1, QStringLiteral("x12")).toLongLong(), 0);

    const TOxDateTime expected = TOxDateTime::FromDate(QDate(2024, 3, 9), QTime(14, 30));
    // Blanks around the text are ignored, so both forms must read as the same moment.
    for (const char* accepted : { "2024-03-09 14:30:00", "  2024-03-09 14:30:00 " })
        EXPECT_EQ(CAttribValueFromString(3, QLatin1String(accepted)).value<TOxDateTime>(), expected) << accepted;
    try {
        CAttribValueFromString(3, QStringLiteral("2024-03-09T14:30:00"));
        ADD_FAILURE() << "a T between date and time was taken";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("String (2024-03-09T14:30:00) is not a valid ISO date time string"));
    }

    // Two-digit years fall within 50 years of today.
    const int year = QDate::currentDate().year();
    // Builds the text from the current year, so the expectation holds in whatever year the test
    // runs: in 2031 it would be "31-1-2", read as 2 January 2031. Padding to two digits keeps a
    // year such as 2105 at "05". Month and day may have a single digit.
    const QDate near = CAttribValueFromString(4, QStringLiteral("%1-1-2").arg(year % 100, 2, 10, QLatin1Char('0')))
                           .value<TOxDateTime>()
                           .Date();
    EXPECT_EQ(near, QDate(year, 1, 2));
    EXPECT_THROW(CAttribValueFromString(4, QStringLiteral("2024-13-01")), EConvertError);
    // The stored form has a point before the decimals, so a comma is refused and not taken for a
    // German decimal sign.
    EXPECT_THROW(CAttribValueFromString(6, QStringLiteral("1,5")), EConvertError);
    EXPECT_DOUBLE_EQ(CAttribValueFromString(7, QStringLiteral("1234.50")).toDouble(), 1234.5);

    QStringList shown;
    // A comma separates the values of a stored list, and each value gets its own shown text, in
    // the same order.
    CAttribValueListToDisplay(0, QStringLiteral("1,0"), shown);
    EXPECT_EQ(shown, QStringList({ QStringLiteral("Yes (True)"), QStringLiteral("No (False)") }));
}

TEST(OxUMCComProcsTexts, DurationsAndProgressSteps)
{
    // The unit decides how the days are scaled: 2.9 * 24 = 69.6 rounds to 70 hours, 2.0 / 1440 of
    // a day is 120 seconds, and 0.1 * 1440 = 144 minutes. The sign is dropped, so -4.4 gives 4
    // days.
    const struct {
        double Days;
        qint64 Count;
        const char* Unit;
    } durations[]
        = { { 2.9, 70, "hours" }, { 2.0 / 1440, 120, "seconds" }, { -4.4, 4, "days" }, { 0.1, 144, "minutes" } };
    for (const auto& entry : durations) {
        qint64 count = 0;
        QString unit;
        FormatDurationUnit(entry.Days, count, unit);
        EXPECT_EQ(count, entry.Count) << entry.Days;
        EXPECT_EQ(unit, QLatin1String(entry.Unit)) << entry.Days;
    }

    // The step depends on the total as well as on the share done: half of 100 gives 100, but half
    // of 1000 gives 10. A total of 0 is answered with 1, so an empty job needs no special care
    // from the caller.
    const struct {
        int Done, Total, Step;
    } steps[] = { { 1, 100, 1 }, { 99, 100, 10000 }, { 50, 100, 100 }, { 500, 1000, 10 }, { 5, 1000, 1 }, { 0, 0, 1 } };
    for (const auto& entry : steps)
        EXPECT_EQ(GetProgressUpdateStep(entry.Done, entry.Total), entry.Step) << entry.Done << "/" << entry.Total;
}

TEST(OxUMCComProcsTexts, NamesOfCodes)
{
    EXPECT_EQ(GetItemTypeAsText(13), QStringLiteral("Local Repository"));
    try {
        GetItemTypeAsText(17);
        ADD_FAILURE() << "type 17 has a name";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("GetItemTypeAsText: Unexpected item type 17"));
    }
    // The top bit is ignored, so 0x80 | 5 reads as status 5. An unknown status gives an empty
    // text, whereas an unknown item type raises an exception.
    EXPECT_EQ(GetTaskStatusText(0x80 | 5), QStringLiteral("Completed"));
    EXPECT_EQ(GetTaskStatusText(6), QString());
    EXPECT_EQ(GetTaskPriorityText(4), QStringLiteral("Very high"));
    EXPECT_EQ(GetImportanceText(7), QStringLiteral("Normal"));
    EXPECT_EQ(GetCAttribValueTypeText(8), QString());
    // The top bit is dropped here too, leaving 7, the money type, which the grid edits as
    // currency.
    EXPECT_EQ(GetCAttribGridValueType(0x80 | 7), gvtCurrency);
    EXPECT_EQ(GetCAttribGridValueType(2), gvtString);
    EXPECT_EQ(GetMailClientName(0), QStringLiteral("<unknown>"));
}

TEST(OxUMCComProcsTexts, WorkingOfflineStopsTheFetcher)
{
    SetWorkingOffline(true);
    TOxHttpFetch fetch;
    fetch.SetUrl(QStringLiteral("http://127.0.0.1:9/"));
    QByteArray body;
    const TOxHttpResponse response = fetch.Get(body, 1000);
    // The switch is a setting outside the fetcher, so it is put back straight after the request,
    // before the checks, and later tests do not start offline.
    SetWorkingOffline(false);
    EXPECT_FALSE(response.Completed);
    EXPECT_EQ(response.ErrorCode, 12163);
    EXPECT_FALSE(IsWorkingOffline());
}

TEST(OxUMCComProcsNodes, AutoExpandDefaultsAndTheTabDragCursor)
{
    // A delay of 400 or 0 is raised to 1500, while 2500 is kept. Width and height are replaced one
    // by one when they are 0: the last row keeps its width of 8 and gets 10 for the height.
    const struct {
        int Hover, Width, Height;
        int Delay, ExpectedWidth, ExpectedHeight;
    } hovers[] = { { 400, 4, 4, 1500, 4, 4 }, { 0, 0, 0, 1500, 10, 10 }, { 2500, 8, 0, 2500, 8, 10 } };
    for (const auto& entry : hovers) {
        int delay = 0;
        int width = 0;
        int height = 0;
        LoadAutoExpandSettings(nullptr, entry.Hover, entry.Width, entry.Height, delay, width, height);
        EXPECT_EQ(delay, entry.Delay) << entry.Hover;
        EXPECT_EQ(width, entry.ExpectedWidth) << entry.Hover;
        EXPECT_EQ(height, entry.ExpectedHeight) << entry.Hover;
    }

    // Measured against the copy case (true, true, true, false), each other call changes one
    // argument. The first turned off gives the default cursor, the second turned off a plain drag,
    // and the third turned off or the fourth turned on a link.
    EXPECT_EQ(OxTabDragCursor(false, true, true, false), tdcDefault);
    EXPECT_EQ(OxTabDragCursor(true, false, true, false), tdcDrag);
    EXPECT_EQ(OxTabDragCursor(true, true, true, false), tdcCopy);
    EXPECT_EQ(OxTabDragCursor(true, true, true, true), tdcLink);
    EXPECT_EQ(OxTabDragCursor(true, true, false, false), tdcLink);
}

TEST(OxUMCComProcsTexts, RecurrenceDescriptions)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const TOxDateTime start = TOxDateTime::FromDate(QDate(2024, 1, 5));
    const TOxDateTime finish = TOxDateTime::FromDate(QDate(2024, 6, 28));
    // Formatted by the same locale that is passed to the description, so the expected texts need
    // not spell out its short date form.
    const QString d = us.toString(QDate(2024, 1, 5), QLocale::ShortFormat);
    const QString e = us.toString(QDate(2024, 6, 28), QLocale::ShortFormat);
    // Days is a set of bits, in which 1 << 1 is Monday and 1 << 3 is Wednesday, while Weekday is a
    // plain number with 5 for Friday. The last row has no recurrence and must give an empty text
    // although its dates are set.
    const struct {
        quint8 Type, Subtype, Interval, Days, Week, Weekday, Finish;
        qint32 Count;
        QString Expected;
    } cases[] = {
        { OxRecurrenceDaily, 1, 1, 0, 0, 0, OxRecurrenceFinishNever, 0,
            QStringLiteral("Due each weekday effective from %1 without end").arg(d) },
        { OxRecurrenceWeekly, 0, 2, (1 << 1) | (1 << 3), 0, 0, OxRecurrenceFinishAfter, 5,
            QStringLiteral("Due on Monday, Wednesday every 2 weeks effective from %1 with 5 occurrences remaining")
                .arg(d) },
        { OxRecurrenceMonthly, OxRecurrenceSubtypeNthWeekday, 1, 0, OxRecurrenceLastWeek, 5, OxRecurrenceFinishBy, 0,
            QStringLiteral("Due on the Last Friday of each month effective from %1 until %2").arg(d, e) },
        { OxRecurrenceNone, 0, 1, 0, 0, 0, 0, 0, QString() },
    };
    // Registered before the loop so that CreateExtension can make this class for the type; the
    // cast there relies on it.
    RegisterCvRecurrenceExtnClass();
    TOxMemRepositoryFixture repository;
    for (const auto& c : cases) {
        auto extension = std::dynamic_pointer_cast<TOxCvRecurrenceExtn>(
            repository.Context->CreateExtension(repository.InfoSvcs.get(), OxExtnTypeRecurrence));
        // The extension is new and was never read from a repository, so it is marked as loaded
        // before its fields are set.
        extension->SetLoaded(true);
        extension->SetRecurrenceType(c.Type);
        extension->SetRecurrenceSubtype(c.Subtype);
        extension->SetInterval(c.Interval);
        // The pattern's fields share bits: only those of the type are set.
        if (c.Type == OxRecurrenceWeekly)
            extension->SetDaysOfWeek(c.Days);
        if (c.Type == OxRecurrenceMonthly) {
            extension->SetWeekOfMonth(c.Week);
            extension->SetDayOfWeek(c.Weekday);
        }
        extension->SetFinishType(c.Finish);
        extension->SetNumOccurrences(c.Count);
        extension->SetStartDate(start);
        // Both dates and the count are set in every row, but the text takes up just what the
        // finish type calls for: the finish date appears after "until" in the monthly row, and the
        // count in the weekly one.
        extension->SetFinishDate(finish);
        EXPECT_EQ(GetRecurrenceDescription(extension, us), c.Expected);
    }
}
