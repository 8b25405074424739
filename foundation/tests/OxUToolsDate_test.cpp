/*
 * Checks the conversions between date-times and text, time zones, file times, durations and
 * display patterns. Many tests are tables of input and expected result, compared through SameTime
 * in whole milliseconds because the values are fractions of days held in floating point. Tests
 * that depend on local time name their zone with a scoped object, and those that change the
 * default locale put it back at the end. Where a Try function fails, the tables also expect its
 * output to be reset to the zero date-time.
 */
#include "OxTestSupport.h"
#include "OxUExceptions.h"
#include "OxUToolsDate.h"

#include <QLocale>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

namespace {

// The fields carry no zone; each test decides whether the result stands for UTC or for local time.
TOxDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute, second, msec));
}

// Date-times count in days, so an hour is added as this fraction.
constexpr double kHour = 1.0 / 24.0;

// Compares to the millisecond, which is what the value keeps.
::testing::AssertionResult SameTime(TOxDateTime actual, TOxDateTime expected)
{
    if (actual.ToMSecs() == expected.ToMSecs())
        return ::testing::AssertionSuccess();
    // The ISO text stops at seconds, so the milliseconds are printed beside it; otherwise two
    // unequal values could look the same.
    return ::testing::AssertionFailure() << DateTimeToIsoStr(actual).toStdString() << " ("
                                         << actual.ToDateTime().time().msec() << " ms) instead of "
                                         << DateTimeToIsoStr(expected).toStdString();
}

} // namespace

// Text without a zone counts as UTC. Years of two digits split at 50: 49 is 2049 and 50 is 1950,
// and 0094 is read like 94.
TEST(OxUToolsDate, Rfc822ParsesEveryFormToUtc)
{
    const int thisYear = QDateTime::currentDateTimeUtc().date().year();
    struct Case {
        const char* text;
        TOxDateTime expected;
    };
    // The offset is taken away to reach UTC: 08:49:37 +0100 is 07:49:37, and 08:49:37 -0530 is
    // 14:19:37. This can change the day, as 00:30 +0100 belongs to the evening before. EST lies
    // five hours behind and PDT seven.
    const Case cases[] = {
        { "Sun, 06 Nov 1994 08:49:37 +0100", At(1994, 11, 6, 7, 49, 37) },
        { "Sun, 06 Nov 1994 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37) },
        { "Sun, 06 Nov 1994 08:49:37 -0530", At(1994, 11, 6, 14, 19, 37) },
        { "Mon, 07 Nov 1994 00:30:00 +0100", At(1994, 11, 6, 23, 30, 0) },
        { "Sunday, 06-Nov-94 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37) },
        { "Sun Nov  6 08:49:37 1994", At(1994, 11, 6, 8, 49, 37) },
        { "Sun Nov 6 1994 08:49:37", At(1994, 11, 6, 8, 49, 37) },
        { "sun, 06 nov 1994 08:49:37 gmt", At(1994, 11, 6, 8, 49, 37) },
        { "  Sun, 06 Nov 1994 08:49:37 GMT  ", At(1994, 11, 6, 8, 49, 37) },
        // Everything from ";" on is a comment, even a zone in it.
        { "Sun, 06 Nov 1994 08:49:37 GMT; length=1234", At(1994, 11, 6, 8, 49, 37) },
        { "Sun, 06 Nov 1994 08:49:37;+0500", At(1994, 11, 6, 8, 49, 37) },
        // Two-digit years.
        { "Sun, 06 Nov 94 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37) },
        { "Mon, 05 Mar 07 10:00:00 GMT", At(2007, 3, 5, 10, 0, 0) },
        { "Fri, 05 Mar 49 10:00:00 GMT", At(2049, 3, 5, 10, 0, 0) },
        { "Sun, 05 Mar 50 10:00:00 GMT", At(1950, 3, 5, 10, 0, 0) },
        { "Thursday, 01-Jan-70 00:00:00 GMT", At(1970, 1, 1, 0, 0, 0) },
        // Seconds may be missing; unreadable parts take their defaults.
        { "Sun, 6 Nov 1994 08:49 +0100", At(1994, 11, 6, 7, 49, 0) },
        { "Sun, xx Nov 1994 08:49:37 GMT", At(1994, 11, 1, 8, 49, 37) },
        { "Sun Nov  6 08:49:37", At(thisYear, 11, 6, 8, 49, 37) },
        // A date that begins with the day; its zone is read too.
        { "6 Nov 1994 08:49:37 +0100", At(1994, 11, 6, 7, 49, 37) },
        { "06-Nov-1994 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37) },
        // The North American zone names of RFC 822.
        { "Sun, 06 Nov 1994 08:49:37 EST", At(1994, 11, 6, 13, 49, 37) },
        { "Sun, 06 Nov 1994 08:49:37 PDT", At(1994, 11, 6, 15, 49, 37) },
        { "Sun, 06 Nov 1994 08:49:37 +0000 (UTC)", At(1994, 11, 6, 8, 49, 37) },
        // The usual shape, with either sign, one or two day digits, any case.
        { "Mon, 01 Jan 2024 11:00:00 +0000", At(2024, 1, 1, 11, 0, 0) },
        { "Sun, 06 Nov 1994 08:49:37 +0130", At(1994, 11, 6, 7, 19, 37) },
        { "Sun, 6 nov 1994 08:49:37 -0845", At(1994, 11, 6, 17, 34, 37) },
        { "Thu, 29 Feb 2024 23:59:59 -0100", At(2024, 3, 1, 0, 59, 59) },
        { "Sun, 06 Nov 0094 08:49:37 +0000", At(1994, 11, 6, 8, 49, 37) },
        { "Sun, 06 Nov 1994 08:49:37 +01x0", At(1994, 11, 6, 7, 49, 37) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(SameTime(Rfc822StrToDateTime(QString::fromLatin1(c.text)), c.expected));
    }
}

TEST(OxUToolsDate, Rfc822GivesNowForWhatCannotBeADate)
{
    // "AN" and "NFE" are pieces of JAN and JANFEB. 1900 was no leap year, being divisible by 100
    // but not by 400. Cut at its semicolon, "Sun;, 06 Nov" leaves only the day name.
    const char* const texts[] = {
        "",
        "   ",
        "Sun",
        "Sun;, 06 Nov 1994 08:49:37 GMT",
        "Sun, 06 Xyz 1994 08:49:37 GMT",
        // Only a whole month name counts, not a piece of the name table.
        "Sun, 06 AN 1994 08:49:37 GMT",
        "Sun, 06 NFE 1994 08:49:37 GMT",
        "Sun, 31 Nov 1994 08:49:37 GMT",
        "Sun, 29 Feb 1900 08:49:37 GMT",
        "Sun, 06 Nov 1994 25:00:00 GMT",
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Sun, 31 Nov 1994 08:49:37 +0000",
        "Sun, 06 Nov 1994 24:00:00 +0100",
        "S;n, 06 Nov 1994 08:49:37 +0000",
        "Sun 06 Nov 1994 08:49:37 GMT",
        "no date at all",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The answer must lie between two readings of the clock, so no tolerance has to be chosen.
        const TOxDateTime before = NowUtc();
        const TOxDateTime parsed = Rfc822StrToDateTime(QString::fromLatin1(text));
        const TOxDateTime after = NowUtc();
        EXPECT_GE(parsed.ToMSecs(), before.ToMSecs());
        EXPECT_LE(parsed.ToMSecs(), after.ToMSecs());
    }
}

TEST(OxUToolsDate, ParseZoneOffsetReadsSignHoursAndMinutes)
{
    // The function changes its text argument: rest is what must be left in it after the call.
    struct Case {
        const char* text;
        bool ok;
        double offset;
        const char* rest;
    };
    // A part that is not a number counts as 0: "+01x0" keeps its one hour, and "+-130" keeps only
    // its 30 minutes. "+01" is too short to be an offset.
    const Case cases[] = {
        { "+0100", true, 1.0 / 24, "" },
        { "  -0530 (EST)", true, -(5.0 / 24 + 30.0 / 1440), "(EST)" },
        { "+1245", true, 12.0 / 24 + 45.0 / 1440, "" },
        { "+01x0", true, 1.0 / 24, "" },
        { "+-130", true, 30.0 / 1440, "" },
        { "GMT", false, 0.0, "GMT" },
        { "+01", false, 0.0, "+01" },
        { "", false, 0.0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromLatin1(c.text);
        // Preset to a value no row expects, so a failing call must write the 0 itself.
        double offset = 99.0;
        EXPECT_EQ(ParseZoneOffset(text, offset), c.ok);
        EXPECT_NEAR(offset, c.offset, 1e-12);
        // After a failure the text is unchanged, so a zone name such as GMT can still be read from
        // it.
        EXPECT_EQ(text, QString::fromLatin1(c.rest));
    }
}

TEST(OxUToolsDate, Rfc822StrUsesEnglishNamesAndTheOffsetOfThatDate)
{
    TOxScopedTimeZone tz("Europe/Berlin");
    const QLocale previous;
    // German day names differ from the English ones, so a text made with the default locale would
    // not match.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The offset belongs to the date given and not to today: +0100 in November, +0200 in July.
    EXPECT_EQ(DateTimeToRfc822Str(At(1994, 11, 6, 8, 49, 37)), QStringLiteral("Sun, 06 Nov 1994 08:49:37 +0100"));
    EXPECT_EQ(DateTimeToRfc822Str(At(2007, 7, 4, 23, 0, 5)), QStringLiteral("Wed, 04 Jul 2007 23:00:05 +0200"));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(DateTimeToRfc822Str(At(2008, 2, 29, 0, 0, 0)), QStringLiteral("Fri, 29 Feb 2008 00:00:00 +0100"));
    QLocale::setDefault(previous);

    // Written and read back, the text names the same instant.
    for (TOxDateTime local : { At(2007, 1, 15, 12, 0, 0), At(2007, 7, 15, 12, 0, 0), At(2007, 10, 28, 3, 30, 0) }) {
        // The written text carries the offset, so it reads back as UTC: 12:00 on 15 July is
        // written with +0200 and comes back as 10:00. The October time lies just after the
        // repeated hour and has one meaning only.
        SCOPED_TRACE(DateTimeToIsoStr(local).toStdString());
        EXPECT_TRUE(SameTime(Rfc822StrToDateTime(DateTimeToRfc822Str(local)), LocalToUtc(local)));
    }
}

// The seasons are reversed here: January has the longer offset, +1100, and July the standard one,
// +1000.
TEST(OxUToolsDate, Rfc822StrInTheSouthernSummer)
{
    TOxScopedTimeZone tz("Australia/Sydney");
    EXPECT_EQ(DateTimeToRfc822Str(At(2007, 1, 1, 9, 5, 0)), QStringLiteral("Mon, 01 Jan 2007 09:05:00 +1100"));
    EXPECT_EQ(DateTimeToRfc822Str(At(2007, 7, 1, 9, 5, 0)), QStringLiteral("Sun, 01 Jul 2007 09:05:00 +1000"));
}

TEST(OxUToolsDate, IsoTextIsMadeFromTheRoundedValue)
{
    // Built by double arithmetic, 14:30:00 lies a hair below the exact value.
    const TOxDateTime value = TOxDateTime(39146.0) + (14.0 * 3600 + 30 * 60) / 86400.0;
    EXPECT_EQ(DateTimeToIsoStr(value), QStringLiteral("2007-03-05 14:30:00"));
    EXPECT_EQ(DateToIsoStr(value), QStringLiteral("2007-03-05"));
    // The value lies about 86 nanoseconds before midnight. Rounded to the millisecond it reaches
    // the next day; cut off, it would show 23:59:59 of 30 December.
    EXPECT_EQ(DateTimeToIsoStr(TOxDateTime(1.0 - 1e-12)), QStringLiteral("1899-12-31 00:00:00"));
    EXPECT_EQ(DateTimeToIsoStr(TOxDateTime()), QStringLiteral("1899-12-30 00:00:00"));
    // The year is padded to four digits, which the strict reader below relies on.
    EXPECT_EQ(DateTimeToIsoStr(At(999, 1, 2, 3, 4, 5)), QStringLiteral("0999-01-02 03:04:05"));
}

TEST(OxUToolsDate, TryIsoStrToDateTimeTakesOnlyTheFullForm)
{
    struct Case {
        const char* text;
        std::optional<TOxDateTime> expected;
    };
    // White space around the text is dropped before the form is checked. "2007-3-05 14:30:00 " has
    // the full 19 characters only with its last space, so a length taken too early would let it
    // through. "+4" would pass a number reader that accepts signs.
    const Case cases[] = {
        { "2007-03-05 14:30:00", At(2007, 3, 5, 14, 30, 0) },
        { " \t2007-03-05 14:30:00\r\n", At(2007, 3, 5, 14, 30, 0) },
        { "1899-12-30 00:00:00", TOxDateTime() },
        { "2008-02-29 23:59:59", At(2008, 2, 29, 23, 59, 59) },
        { "2007-03-05 14:30", std::nullopt },
        { "2007-3-5 14:30:00", std::nullopt },
        { "2007-3-05 14:30:00 ", std::nullopt },
        { "2007-03-05T14:30:00", std::nullopt },
        { "2007/03/05 14:30:00", std::nullopt },
        { "2007-03-05 14:3a:00", std::nullopt },
        { "2007-03-05 +4:30:00", std::nullopt },
        { "2007-02-29 10:00:00", std::nullopt },
        { "2007-13-01 10:00:00", std::nullopt },
        { "2007-03-05 24:00:00", std::nullopt },
        { "2007-03-05 14:60:00", std::nullopt },
        { "2007-03-05 14:30:60", std::nullopt },
        { "0000-01-01 00:00:00", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from a date that no row expects, so a refused text must really reset the value.
        TOxDateTime value(12345.0);
        EXPECT_EQ(TryIsoStrToDateTime(QString::fromLatin1(c.text), value), c.expected.has_value());
        EXPECT_TRUE(SameTime(value, c.expected.value_or(TOxDateTime())));
    }
}

TEST(OxUToolsDate, IsoTextRoundTrips)
{
    // Takes in both ends of the year range, a moment before the zero date, where the number is
    // negative, and the first second that no longer fits a signed 32-bit count from 1970.
    for (TOxDateTime value : { At(2007, 3, 5, 14, 30, 0), At(1, 1, 1, 0, 0, 0), At(9999, 12, 31, 23, 59, 59),
             At(1899, 12, 29, 6, 0, 0), At(2038, 1, 19, 3, 14, 8) }) {
        const QString text = DateTimeToIsoStr(value);
        SCOPED_TRACE(text.toStdString());
        TOxDateTime parsed;
        ASSERT_TRUE(TryIsoStrToDateTime(text, parsed));
        EXPECT_TRUE(SameTime(parsed, value));
    }
}

TEST(OxUToolsDate, TryIsoStrToDateAndTime)
{
    struct Case {
        const char* text;
        std::optional<TOxDateTime> expected;
    };
    // Looser than the full form above: month and day may have one digit. The year still needs
    // four, and a time after the date is refused.
    const Case dates[] = {
        { "2007-03-05", At(2007, 3, 5) },
        { "2007-3-5", At(2007, 3, 5) },
        { " 2008-02-29 ", At(2008, 2, 29) },
        { "07-03-05", std::nullopt },
        { "2007-13-01", std::nullopt },
        { "2007-02-29", std::nullopt },
        { "2007-03-05 10:00", std::nullopt },
        { "2007/03/05", std::nullopt },
        { "2007-03", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : dates) {
        SCOPED_TRACE(c.text);
        TOxDateTime value(12345.0);
        EXPECT_EQ(TryIsoStrToDate(QString::fromLatin1(c.text), value), c.expected.has_value());
        EXPECT_TRUE(SameTime(value, c.expected.value_or(TOxDateTime())));
    }
    // A time alone is a fraction of a day: 14:30 is 14.5 / 24, and 9:05:07 is 32707 of 86400
    // seconds. The seconds may be missing, the minutes may not.
    const Case times[] = {
        { "14:30:00", TOxDateTime(14.5 / 24) },
        { "14:30", TOxDateTime(14.5 / 24) },
        { "9:05:07", TOxDateTime((9 * 3600 + 5 * 60 + 7) / 86400.0) },
        { "00:00:00", TOxDateTime() },
        { "23:59:59", TOxDateTime(86399 / 86400.0) },
        { "24:00:00", std::nullopt },
        { "14:60", std::nullopt },
        { "14", std::nullopt },
        { "14:30:00 pm", std::nullopt },
        { "14.30.00", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : times) {
        SCOPED_TRACE(c.text);
        TOxDateTime value(12345.0);
        EXPECT_EQ(TryIsoStrToTime(QString::fromLatin1(c.text), value), c.expected.has_value());
        EXPECT_TRUE(SameTime(value, c.expected.value_or(TOxDateTime())));
    }
}

TEST(OxUToolsDate, TryUsStrToDateTimeWhateverTheLocale)
{
    const QLocale previous;
    // German dates put the day first and use dots, so a reader that followed the default locale
    // would take these texts differently.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const int thisYear = QDate::currentDate().year();
    struct Case {
        const char* text;
        std::optional<TOxDateTime> expected;
    };
    // With am or pm the hour must lie within 1 to 12; 12 am is midnight and 12 pm is noon. Digits
    // after the point are a fraction of a second, so ".5" is 500 ms. A missing year means this
    // year, and a time alone keeps the zero date.
    const Case cases[] = {
        { "3/5/2007", At(2007, 3, 5) },
        { "03/05/2007 14:30", At(2007, 3, 5, 14, 30) },
        { "03/05/07 2:30 pm", At(2007, 3, 5, 14, 30) },
        { "12/31/1999 11:59:59 PM", At(1999, 12, 31, 23, 59, 59) },
        { "1/1/2000 12:00 am", At(2000, 1, 1, 0, 0) },
        { "1/1/2000 12:00 PM", At(2000, 1, 1, 12, 0) },
        { "1/1/2000 12:00AM", At(2000, 1, 1, 0, 0) },
        { "3/5/2007 14:30:15.5", At(2007, 3, 5, 14, 30, 15, 500) },
        { "3/5/2007 14:30:15.123", At(2007, 3, 5, 14, 30, 15, 123) },
        { "3/5", At(thisYear, 3, 5) },
        { "2:30 PM", TOxDateTime(14.5 / 24) },
        { "13/01/2007", std::nullopt },
        { "2/30/2007", std::nullopt },
        { "3/5/2007 13:00 pm", std::nullopt },
        { "3/5/2007 0:30 am", std::nullopt },
        { "3/5/2007 14", std::nullopt },
        { "3/5/2007 14:30,5", std::nullopt },
        { "3/5/2007 14:30:15,5", std::nullopt },
        { "3/5/2007 x", std::nullopt },
        { "3-5-2007", std::nullopt },
        { "3/5/20071", std::nullopt },
        { "05.03.2007", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TOxDateTime value(12345.0);
        EXPECT_EQ(TryUsStrToDateTime(QString::fromLatin1(c.text), value), c.expected.has_value());
        EXPECT_TRUE(SameTime(value, c.expected.value_or(TOxDateTime())));
    }
    QLocale::setDefault(previous);
}

TEST(OxUToolsDate, UsTwoDigitYearsLieWithinFiftyYearsOfNow)
{
    // In 2024, for example, the window would reach from 1974 to 2073, so that 74 means 1974 and 73
    // means 2073. It spans a hundred years, and two digits therefore name exactly one of them.
    const int thisYear = QDate::currentDate().year();
    // The window runs from 50 years back to 49 years ahead.
    for (int year : { thisYear - 50, thisYear - 1, thisYear, thisYear + 1, thisYear + 49 }) {
        // Padded to two digits, as a year such as 2007 leaves only 7 after the division.
        const QString text = QStringLiteral("6/15/%1").arg(year % 100, 2, 10, QLatin1Char('0'));
        SCOPED_TRACE(text.toStdString());
        TOxDateTime value;
        ASSERT_TRUE(TryUsStrToDateTime(text, value));
        EXPECT_EQ(value.Date(), QDate(year, 6, 15));
    }
    TOxDateTime value;
    // Four digits are taken as they stand, unlike in the mail dates, where 0094 becomes 1994.
    ASSERT_TRUE(TryUsStrToDateTime(QStringLiteral("6/15/0094"), value));
    EXPECT_EQ(value.Date().year(), 94);
}

TEST(OxUToolsDate, NthWeekdayOfMonth)
{
    struct Case {
        int occurrence;
        // Counts from 1 for Monday to 7 for Sunday.
        int dayOfWeek;
        int month;
        int year;
        QDate expected;
    };
    // 1 March 2007 was a Thursday, so the first Sunday is the 4th and the second the 11th.
    // February 2007 has only four Fridays, so the fifth falls back to the 23rd. An occurrence of 0
    // acts as the first.
    const Case cases[] = {
        { 2, 7, 3, 2007, QDate(2007, 3, 11) },
        { 5, 7, 10, 2007, QDate(2007, 10, 28) },
        { 1, 1, 1, 2007, QDate(2007, 1, 1) },
        { 1, 7, 1, 2007, QDate(2007, 1, 7) },
        { 4, 4, 11, 2007, QDate(2007, 11, 22) },
        // A month with five Thursdays, and 5 or more meaning the last.
        { 5, 4, 11, 2007, QDate(2007, 11, 29) },
        { 9, 4, 11, 2007, QDate(2007, 11, 29) },
        { 5, 5, 2, 2008, QDate(2008, 2, 29) },
        { 5, 5, 2, 2007, QDate(2007, 2, 23) },
        { 5, 1, 12, 2007, QDate(2007, 12, 31) },
        { 0, 3, 8, 2007, QDate(2007, 8, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.occurrence << " " << c.dayOfWeek << " " << c.month << " " << c.year);
        const TOxDateTime date = NthWeekdayOfMonth(c.occurrence, c.dayOfWeek, c.month, c.year);
        EXPECT_EQ(date.Date(), c.expected);
        EXPECT_EQ(date.Time(), QTime(0, 0));
    }
    // A month or weekday out of range raises an error, while an occurrence out of range is brought
    // to the nearest one that exists.
    EXPECT_THROW(NthWeekdayOfMonth(1, 7, 13, 2007), EConvertError);
    EXPECT_THROW(NthWeekdayOfMonth(1, 0, 3, 2007), EConvertError);
    EXPECT_THROW(NthWeekdayOfMonth(1, 8, 3, 2007), EConvertError);
    EXPECT_THROW(NthWeekdayOfMonth(1, 1, 0, 2007), EConvertError);
}

TEST(OxUToolsDate, FormatDurationHMS)
{
    const QLocale c(QLocale::C);
    struct Case {
        qint64 seconds;
        const char* expected;
    };
    // Hours are not carried into days: 360000 seconds are 100 hours. A negative duration is
    // written as its positive form with a minus in front.
    const Case cases[] = {
        { 3661, "01:01:01" },
        { 360000, "100:00:00" },
        { 0, "00:00:00" },
        { 59, "00:00:59" },
        { 86399, "23:59:59" },
        { 86400, "24:00:00" },
        { -61, "-00:01:01" },
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.seconds);
        EXPECT_EQ(FormatDurationHMS(cs.seconds, c), QString::fromLatin1(cs.expected));
    }
    // The separator comes from the locale's time format, which uses a dot in Finnish.
    EXPECT_EQ(FormatDurationHMS(3661, QLocale(QLocale::Finnish, QLocale::Finland)), QStringLiteral("01.01.01"));
    EXPECT_EQ(FormatDurationHMS(3661, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("01:01:01"));
    // A format whose separator is a word falls back to ":".
    EXPECT_EQ(FormatDurationHMS(3661, QLocale(QLocale::French, QLocale::Canada)), QStringLiteral("01:01:01"));
}

TEST(OxUToolsDate, NorthernZoneConversions)
{
    TOxScopedTimeZone tz("Europe/Berlin");
    // Berlin is one hour ahead of UTC in January and two in July.
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 1, 15, 12, 0)), At(2007, 1, 15, 13, 0)));
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 7, 15, 12, 0)), At(2007, 7, 15, 14, 0)));
    EXPECT_TRUE(SameTime(UtcToLocalTime(At(2007, 7, 15, 12, 0)), At(2007, 7, 15, 14, 0)));
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 1, 15, 13, 0)), At(2007, 1, 15, 12, 0)));
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 7, 15, 14, 0)), At(2007, 7, 15, 12, 0)));
    // The change is judged on the instant: 00:30 UTC is still summer time.
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 10, 28, 0, 30)), At(2007, 10, 28, 2, 30)));
    // Shows the same local time as the line above, an hour later: 02:30 comes round twice that
    // night.
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 10, 28, 1, 30)), At(2007, 10, 28, 2, 30)));
    // One second later the clock jumps from 01:59:59 to 03:00, as the next line checks.
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 3, 25, 0, 59, 59)), At(2007, 3, 25, 1, 59, 59)));
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 3, 25, 1, 0)), At(2007, 3, 25, 3, 0)));
    // A skipped time moves forward by the gap; a repeated one takes its first occurrence.
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 3, 25, 2, 30)), At(2007, 3, 25, 1, 30)));
    // The skipped 02:30 is read with the winter offset as 01:30 UTC, and by then the clock shows
    // 03:30.
    EXPECT_TRUE(SameTime(UtcToLocal(LocalToUtc(At(2007, 3, 25, 2, 30))), At(2007, 3, 25, 3, 30)));
    // The first 02:30 is still summer time, two hours ahead, hence 00:30 UTC. From 03:00 on the
    // offset is one hour again.
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 10, 28, 2, 30)), At(2007, 10, 28, 0, 30)));
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 10, 28, 3, 0)), At(2007, 10, 28, 2, 0)));
}

TEST(OxUToolsDate, SouthernZoneConversions)
{
    TOxScopedTimeZone tz("Australia/Sydney");
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 1, 15, 12, 0)), At(2007, 1, 15, 23, 0)));
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 7, 15, 12, 0)), At(2007, 7, 15, 22, 0)));
    // Eleven hours ahead in January, so half an hour into the new year is still the old year in
    // UTC.
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 1, 1, 0, 30)), At(2006, 12, 31, 13, 30)));
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 7, 1, 0, 30)), At(2007, 6, 30, 14, 30)));
    // Clocks go back at 03:00 on 25 March 2007 and forward at 02:00 on 28 October.
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 3, 25, 2, 30)), At(2007, 3, 24, 15, 30)));
    // Skipped that night: with the standard offset of ten hours it means 16:30 UTC the day before,
    // which the next line shows as 03:30.
    EXPECT_TRUE(SameTime(LocalToUtc(At(2007, 10, 28, 2, 30)), At(2007, 10, 27, 16, 30)));
    EXPECT_TRUE(SameTime(UtcToLocal(At(2007, 10, 27, 16, 30)), At(2007, 10, 28, 3, 30)));
}

TEST(OxUToolsDate, RoundTripAcrossBothChanges)
{
    struct Zone {
        const char* name;
        TOxDateTime changes[2];
    };
    // The UTC instants of the clock changes of 2007.
    const Zone zones[] = {
        { "Europe/Berlin", { At(2007, 3, 25, 1, 0), At(2007, 10, 28, 1, 0) } },
        { "Australia/Sydney", { At(2007, 3, 24, 16, 0), At(2007, 10, 27, 16, 0) } },
    };
    for (const Zone& zone : zones) {
        TOxScopedTimeZone tz(zone.name);
        for (TOxDateTime change : zone.changes) {
            int repeated = 0;
            // Walks from four hours before the change to four hours after it in quarter hours, 33
            // instants in all.
            for (int quarter = -16; quarter <= 16; ++quarter) {
                const TOxDateTime utc = change + quarter * kHour / 4;
                SCOPED_TRACE(testing::Message() << zone.name << " " << DateTimeToIsoStr(utc).toStdString());
                const TOxDateTime local = UtcToLocal(utc);
                const TOxDateTime back = LocalToUtc(local);
                // Every local time names one instant that shows that local time again.
                EXPECT_TRUE(SameTime(UtcToLocal(back), local));
                // Two instants can share one local time, and then only the earlier one comes back.
                if (back.ToMSecs() != utc.ToMSecs()) {
                    // Only the second pass through a repeated hour maps to the first.
                    EXPECT_TRUE(SameTime(back, utc - kHour));
                    ++repeated;
                }
            }
            // In Berlin in October, the quarter before the change shows 02:45 and the change
            // itself 02:00, so the local time drops. The second pass then holds four quarters:
            // 02:00, 02:15, 02:30 and 02:45. In spring none repeats.
            const bool clocksGoBack = UtcToLocal(change) < UtcToLocal(change - kHour / 4);
            EXPECT_EQ(repeated, clocksGoBack ? 4 : 0);
        }
    }
}

TEST(OxUToolsDate, IsDaylightTimeFromTheZoneDatabase)
{
    struct Case {
        const char* zone;
        TOxDateTime local;
        bool expected;
    };
    // The local times lie close to the changes. 02:30 on 28 October happens twice in Berlin and
    // counts as its first pass, which is still daylight time.
    const Case cases[] = {
        { "Europe/Berlin", At(2007, 1, 15, 12, 0), false },
        { "Europe/Berlin", At(2007, 7, 15, 12, 0), true },
        { "Europe/Berlin", At(2007, 3, 25, 1, 59), false },
        { "Europe/Berlin", At(2007, 3, 25, 3, 0), true },
        { "Europe/Berlin", At(2007, 10, 28, 2, 30), true },
        { "Europe/Berlin", At(2007, 10, 28, 3, 0), false },
        // Summer spans the new year in the south.
        { "Australia/Sydney", At(2007, 1, 15, 12, 0), true },
        { "Australia/Sydney", At(2006, 12, 31, 23, 59), true },
        { "Australia/Sydney", At(2007, 7, 15, 12, 0), false },
        { "Australia/Sydney", At(2007, 3, 25, 1, 0), true },
        { "Australia/Sydney", At(2007, 3, 25, 4, 0), false },
        { "Australia/Sydney", At(2007, 10, 28, 3, 30), true },
        { "UTC", At(2007, 7, 15, 12, 0), false },
        { "Asia/Tokyo", At(2007, 7, 15, 12, 0), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << DateTimeToIsoStr(c.local).toStdString());
        EXPECT_EQ(IsDaylightTime(QTimeZone(c.zone), c.local), c.expected);
    }
    // A default-made zone is invalid; the answer is false and no error is raised.
    EXPECT_FALSE(IsDaylightTime(QTimeZone(), At(2007, 7, 15, 12, 0)));
}

TEST(OxUToolsDate, FollowsTzChangedAtRunTime)
{
    const TOxDateTime utc = At(2007, 1, 15, 12, 0);
    TOxDateTime inBerlin;
    {
        TOxScopedTimeZone tz("Europe/Berlin");
        inBerlin = UtcToLocal(utc);
        // The second zone is set while the first is still in force. The conversion below must read
        // the zone anew, as an answer kept from Berlin would give 13:00.
        TOxScopedTimeZone inner("Australia/Sydney");
        EXPECT_TRUE(SameTime(UtcToLocal(utc), At(2007, 1, 15, 23, 0)));
    }
    EXPECT_TRUE(SameTime(inBerlin, At(2007, 1, 15, 13, 0)));
    TOxScopedTimeZone tz("UTC");
    EXPECT_TRUE(SameTime(UtcToLocal(utc), utc));
}

TEST(OxUToolsDate, CurrentBiasAndZoneOffset)
{
    struct Case {
        const char* zone;
        // Minutes to add to local time to reach UTC, so the sign is opposite to the written
        // offset: +0530 is -(5 * 60 + 30) = -330. The Etc names count the same way round, which
        // puts Etc/GMT+5 five hours behind UTC.
        int bias;
        const char* offset;
    };
    // Zones without daylight time, so that the answer does not depend on today.
    const Case cases[] = {
        { "UTC", 0, "+0000" },
        { "Asia/Kolkata", -330, "+0530" },
        { "Etc/GMT+5", 300, "-0500" },
        { "Pacific/Marquesas", 570, "-0930" },
        { "Pacific/Kiritimati", -840, "+1400" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        TOxScopedTimeZone tz(c.zone);
        EXPECT_EQ(GetCurrentUtcBias(), c.bias);
        EXPECT_EQ(FormatZoneOffset(), QString::fromLatin1(c.offset));
    }
}

// An unknown zone is met in two ways: the plain conversions raise the system error, while the file
// time, the bias and the daylight question fall back to 0 or false.
TEST(OxUToolsDate, UnreadableZoneRaisesOnConversion)
{
    TOxScopedTimeZone tz("Nowhere/Nothing");
    try {
        LocalToUtc(At(2007, 1, 1));
        FAIL() << "no exception";
    } catch (const EOSError& e) {
        // Only the beginning is compared, up to the code in decimal and hexadecimal; the wording
        // after it is left open.
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("Error getting timezone information. Errorcode = 2 (0x00000002). ")))
            << e.what();
        EXPECT_EQ(e.ErrorCode(), 2);
    }
    EXPECT_THROW(UtcToLocal(At(2007, 1, 1)), EOSError);
    // Preset, so that the 0 below must have been written by the call.
    qint64 fileTime = 123;
    DateTimeToFileTime(fileTime, At(2007, 1, 1));
    EXPECT_EQ(fileTime, 0);
    EXPECT_EQ(GetCurrentUtcBias(), 0);
    EXPECT_FALSE(IsDaylightTime(QTimeZone::systemTimeZone(), At(2007, 7, 1)));
}

TEST(OxUToolsDate, FileTimesAreUnixMilliseconds)
{
    struct Case {
        qint64 fileTime;
        TOxDateTime dateTime;
    };
    // Milliseconds from 1970, negative before it. The zero date-time, 30 December 1899, lies 25569
    // days earlier, and 25569 * 86400000 gives the fourth row. The last two rows are the first and
    // last moments accepted.
    const Case cases[] = {
        { 0, At(1970, 1, 1) },
        { 1, At(1970, 1, 1, 0, 0, 0, 1) },
        { -1, At(1969, 12, 31, 23, 59, 59, 999) },
        { -2209161600000, TOxDateTime() },
        { 1173105000000, At(2007, 3, 5, 14, 30) },
        { -62135596800000, At(1, 1, 1) },
        { 253402300799999, At(9999, 12, 31, 23, 59, 59, 999) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTime);
        TOxDateTime dateTime;
        ASSERT_TRUE(FileTimeToDateTime(c.fileTime, dateTime));
        EXPECT_TRUE(SameTime(dateTime, c.dateTime));
        qint64 fileTime = 0;
        ASSERT_TRUE(DateTimeToFileTimeRaw(fileTime, c.dateTime));
        EXPECT_EQ(fileTime, c.fileTime);
    }

    TOxDateTime dateTime(5.0);
    // One millisecond past the last moment of 9999. The refusal also clears the date, which was
    // preset to 5.0.
    EXPECT_FALSE(FileTimeToDateTime(253402300800000, dateTime));
    EXPECT_TRUE(dateTime.IsNull());
    EXPECT_FALSE(FileTimeToDateTime(-62135596800001, dateTime));
    qint64 fileTime = 5;
    EXPECT_FALSE(DateTimeToFileTimeRaw(fileTime, At(9999, 12, 31) + 1.0));
    EXPECT_EQ(fileTime, 0);
    // Neither this number nor NaN has a defined conversion to an integer in C++, so such values
    // have to be turned away before one is tried.
    EXPECT_FALSE(DateTimeToFileTimeRaw(fileTime, TOxDateTime(1e300)));
    EXPECT_FALSE(DateTimeToFileTimeRaw(fileTime, TOxDateTime(std::nan(""))));
}

TEST(OxUToolsDate, DateTimeToFileTimeTakesLocalTime)
{
    TOxScopedTimeZone tz("Europe/Berlin");
    qint64 fileTime = 0;
    // Noon in Berlin is 10:00 UTC in July and 11:00 in January, so the offset must be that of the
    // date given.
    DateTimeToFileTime(fileTime, At(2007, 7, 1, 12, 0));
    EXPECT_EQ(fileTime, QDateTime(QDate(2007, 7, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    DateTimeToFileTime(fileTime, At(2007, 1, 1, 12, 0));
    EXPECT_EQ(fileTime, QDateTime(QDate(2007, 1, 1), QTime(11, 0), Qt::UTC).toMSecsSinceEpoch());
    // The zero date-time is long expired, not "no time".
    DateTimeToFileTime(fileTime, TOxDateTime());
    EXPECT_LT(fileTime, 0);
    // Two days past the end of 9999 cannot be stored, and the file time becomes 0 as it does for
    // an unreadable zone.
    DateTimeToFileTime(fileTime, At(9999, 12, 31, 23, 59) + 2.0);
    EXPECT_EQ(fileTime, 0);
}

TEST(OxUToolsDate, NowUtcIsTheSystemClockInUtc)
{
    // With a zone ten or eleven hours ahead, a function that gave local time would miss the two
    // clock readings by far.
    TOxScopedTimeZone tz("Australia/Sydney");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const TOxDateTime now = NowUtc();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    qint64 fileTime = 0;
    ASSERT_TRUE(DateTimeToFileTimeRaw(fileTime, now));
    EXPECT_GE(fileTime, before);
    EXPECT_LE(fileTime, after);
}

TEST(OxUToolsDate, HasTimeElapsedCountsWithUnsignedTicks)
{
    // The counter has 32 bits and starts over after about 49.7 days. Unsigned subtraction still
    // gives the true distance across that point.
    const quint32 now = GetTickCount32();
    EXPECT_TRUE(HasTimeElapsed(now, 0));
    EXPECT_FALSE(HasTimeElapsed(now, 3600000));
    // A start taken before the counter wrapped still counts forwards.
    EXPECT_TRUE(HasTimeElapsed(now - 5000u, 4000));
    // About 5000 ms have passed by this start, more than the 4000 above but far less than an hour.
    EXPECT_FALSE(HasTimeElapsed(now - 5000u, 3600000));
}

TEST(OxUToolsDate, FormatDateTimeFollowsThePatternLanguage)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Case {
        const char* pattern;
        // Points to one of the two locales above, which live until the end of the test.
        const QLocale* locale;
        TOxDateTime value;
        const char* expected;
    };
    // Letters of the pattern may have either case, but the marker keeps its own: 13:04 gives "1:04
    // pm" and 00:30 gives "12:30 AM". n is the minute wherever it stands. A quote that is never
    // closed runs to the end of the pattern.
    const Case cases[] = {
        // Days, months and years in every width, names from the locale.
        {"d/m/yy", &us, At(2024, 3, 5), "5/3/24"},
        {"dd.mm.yyyy", &us, At(2024, 3, 5), "05.03.2024"},
        {"mmm d, yyyy", &us, At(2024, 3, 5), "Mar 5, 2024"},
        {"yyyy, mmm d", &us, At(1999, 11, 21), "1999, Nov 21"},
        {"dd mmmm yyyy", &us, At(1865, 12, 31, 12), "31 December 1865"},
        {"dd mmmm yyyy", &de, At(1865, 12, 31, 12), "31 Dezember 1865"},
        {"DDDD, D MMMM YYYY", &us, At(2024, 3, 5), "Tuesday, 5 March 2024"},
        {"ddd", &us, At(2024, 3, 5), "Tue"},
        {"yy", &us, At(2005, 1, 1), "05"},
        // "/" and ":" are the locale's separators unless quoted.
        {"d/mm/yyyy", &de, At(1865, 12, 31), "31.12.1865"},
        {"d\"/\"mm\"/\"yyyy", &de, At(1865, 12, 31), "31/12/1865"},
        {"hh:nn:ss.zzz", &us, At(2024, 3, 5, 13, 4, 5, 7), "13:04:05.007"},
        // m after h is the minute; a marker turns on the 12-hour clock.
        {"h:mm", &us, At(2024, 3, 5, 9, 7), "9:07"},
        {"h:mm am/pm", &us, At(2024, 3, 5, 13, 4), "1:04 pm"},
        {"h:mm AM/PM", &us, At(2024, 3, 5, 0, 30), "12:30 AM"},
        {"hh a/p", &us, At(2024, 3, 5, 12, 0), "12 p"},
        // Quoted text stays as written; other characters stand for themselves.
        {"'day' d \"of\" mmmm", &us, At(2024, 3, 5), "day 5 of March"},
        {"(yyyy) [web]", &us, At(2024, 3, 5), "(2024) [web]"},
        {"'open", &us, At(2024, 3, 5), "open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), c.value, *c.locale).toStdString(), c.expected)
            << c.pattern << " in " << c.locale->name().toStdString();
    }
}

TEST(OxUToolsDate, FormatDateTimeEmptyPatternIsShortDateAndLongTime)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Taken from the locale and not written out, so the test holds whatever short form the locale
    // data has.
    const QString shortDate = us.toString(QDate(2024, 3, 5), QLocale::ShortFormat);
    // At midnight exactly the time is left out, and the pattern "c" gives the same result as an
    // empty one.
    EXPECT_EQ(FormatDateTime(QString(), At(2024, 3, 5), us), shortDate);
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), At(2024, 3, 5), us), shortDate);

    const QString withTime = FormatDateTime(QString(), At(2024, 3, 5, 13, 4, 5), us);
    EXPECT_TRUE(withTime.startsWith(shortDate + QLatin1Char(' '))) << withTime.toStdString();
    // Only the digits are looked for; what follows them is left to the locale data.
    EXPECT_TRUE(withTime.contains(QStringLiteral("1:04:05"))) << withTime.toStdString();
    // A locale's long time format can name the zone, which must not appear here because the value
    // has none.
    EXPECT_FALSE(withTime.contains(QStringLiteral("UTC"))) << withTime.toStdString();
}
