/*
 * Checks the conversion between a date stored as a double, counted in days from 30 December 1899,
 * and Qt's date and time types. The tests work in both directions and concentrate on the places
 * where floating-point error or a negative value could shift the result by a millisecond or a day.
 */
#include "OxDateTime.h"

#include <gtest/gtest.h>

TEST(OxDateTime, ConvertsKnownValuesExactly)
{
    struct Case
    {
        double days;
        QDateTime expected;
    };
    // In a negative value the fraction still counts forward from midnight: -1.25 is one day back,
    // 29 December, and then a quarter day on, 06:00. Plain subtraction would give 18:00 on the
    // 28th.
    const Case cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)},
        {1.0, QDateTime(QDate(1899, 12, 31), QTime(0, 0), Qt::UTC)},
        {2.75, QDateTime(QDate(1900, 1, 1), QTime(18, 0), Qt::UTC)},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC)},
        {39146.6041666667, QDateTime(QDate(2007, 3, 5), QTime(14, 30), Qt::UTC)},
        {36526.0, QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(TOxDateTime(c.days).ToDateTime(Qt::UTC), c.expected);
        EXPECT_NEAR(TOxDateTime::FromDateTime(c.expected).Value(), c.days, 1e-9);
    }
}

TEST(OxDateTime, RoundsToTheMillisecondSoWholeSecondsSurvive)
{
    // 14:30:00 as a double lies a hair below the exact value; truncating it
    // would show 14:29:59.999.
    const TOxDateTime value = TOxDateTime(39146.0) + (14.0 * 3600 + 30 * 60) / 86400.0;
    EXPECT_EQ(value.Time(), QTime(14, 30, 0));
    EXPECT_EQ(value.Time().msec(), 0);
}

TEST(OxDateTime, FractionRoundingUpToMidnightMovesToNextDay)
{
    // About 86 nanoseconds before midnight. Date and Time must round alike, or the result would be
    // a whole day off.
    const TOxDateTime almostMidnight(1.0 - 1e-12);
    EXPECT_EQ(almostMidnight.Date(), QDate(1899, 12, 31));
    EXPECT_EQ(almostMidnight.Time(), QTime(0, 0));
}

TEST(OxDateTime, MillisecondRoundTripKeepsEveryMillisecond)
{
    for (qint64 msecs : {qint64(0), qint64(1), qint64(-1), qint64(86399999), qint64(-86400001), qint64(3'400'000'000'123)}) {
        SCOPED_TRACE(msecs);
        EXPECT_EQ(TOxDateTime::FromMSecs(msecs).ToMSecs(), msecs);
    }
}

TEST(OxDateTime, ZeroIsNotSet)
{
    EXPECT_TRUE(TOxDateTime().IsNull());
    EXPECT_FALSE(TOxDateTime(0.5).IsNull());
    EXPECT_LT(TOxDateTime(1.0), TOxDateTime(2.0));
}
