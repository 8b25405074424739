/*
 * Checks how the filter choices for pages and highlights turn into conditions, and which rows
 * those select. A date choice first becomes a pair of instants at local midnights; that pair, the
 * texts and the style become conditions on named fields, through which the models then count and
 * read rows. Expected instants are built from calendar dates in a named time zone, and the process
 * zone is switched to match, since the ranges follow local days.
 */
#include "OxDateTime.h"
#include "OxUHighlightsFilters.h"
#include "OxUHighlightsModels.h"
#include "support/OxHighlightsTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Converts a wall-clock time in the zone to UTC. 14 December 00:30 in Sydney, then 11 hours ahead,
// becomes 13 December 13:30.
QDateTime At(const char* zone, QDate date, QTime time = QTime(0, 0))
{
    return QDateTime(date, time, QTimeZone(zone)).toUTC();
}

TEST(OxHltDateRange, EveryBoundIsALocalMidnightInBothHemispheres)
{
    struct TCase {
        const char* Zone;
        QDateTime Now;
        int Choice;
        QDate Low;
        QDate High;
    };
    // Monday 00:30 in Sydney is still Sunday in UTC; New Year's Eve 22:00 in
    // New York is already January in UTC.
    const QDateTime sydney = At("Australia/Sydney", QDate(2026, 12, 14), QTime(0, 30));
    const QDateTime newYork = At("America/New_York", QDate(2026, 12, 31), QTime(22, 0));
    // High is the midnight after the last day, so the last 7 days from 14 December run from the
    // 8th to the 15th and include today. Weeks begin on Monday. Bounds must come from calendar
    // dates, not from subtracting 24-hour days: the 90 days from 16 September to 15 December in
    // Sydney cross the change to summer time and last 2159 hours, not 2160.
    const TCase cases[] = {
        { "Australia/Sydney", sydney, hdcYesterday, QDate(2026, 12, 13), QDate(2026, 12, 14) },
        { "Australia/Sydney", sydney, hdcToday, QDate(2026, 12, 14), QDate(2026, 12, 15) },
        { "Australia/Sydney", sydney, hdcLast7Days, QDate(2026, 12, 8), QDate(2026, 12, 15) },
        { "Australia/Sydney", sydney, hdcLast30Days, QDate(2026, 11, 15), QDate(2026, 12, 15) },
        { "Australia/Sydney", sydney, hdcLast60Days, QDate(2026, 10, 16), QDate(2026, 12, 15) },
        { "Australia/Sydney", sydney, hdcLast90Days, QDate(2026, 9, 16), QDate(2026, 12, 15) },
        { "Australia/Sydney", sydney, hdcLastWeek, QDate(2026, 12, 7), QDate(2026, 12, 14) },
        { "Australia/Sydney", sydney, hdcThisWeek, QDate(2026, 12, 14), QDate(2026, 12, 21) },
        { "Australia/Sydney", sydney, hdcLastMonth, QDate(2026, 11, 1), QDate(2026, 12, 1) },
        { "Australia/Sydney", sydney, hdcThisMonth, QDate(2026, 12, 1), QDate(2027, 1, 1) },
        { "America/New_York", newYork, hdcToday, QDate(2026, 12, 31), QDate(2027, 1, 1) },
        { "America/New_York", newYork, hdcYesterday, QDate(2026, 12, 30), QDate(2026, 12, 31) },
        { "America/New_York", newYork, hdcLast180Days, QDate(2026, 7, 5), QDate(2027, 1, 1) },
        { "America/New_York", newYork, hdcLast365Days, QDate(2026, 1, 1), QDate(2027, 1, 1) },
        { "America/New_York", newYork, hdcLastWeek, QDate(2026, 12, 21), QDate(2026, 12, 28) },
        { "America/New_York", newYork, hdcThisWeek, QDate(2026, 12, 28), QDate(2027, 1, 4) },
        { "America/New_York", newYork, hdcLastMonth, QDate(2026, 11, 1), QDate(2026, 12, 1) },
        { "America/New_York", newYork, hdcThisMonth, QDate(2026, 12, 1), QDate(2027, 1, 1) },
    };
    for (const TCase& c : cases) {
        // The range is worked out in the process zone, which Now, being in UTC, does not carry;
        // the guard lasts for one row.
        TOxScopedTimeZone zone(c.Zone);
        QDateTime low;
        QDateTime high;
        ASSERT_TRUE(OxHltDateRange(c.Choice, c.Now, low, high)) << c.Zone << " " << c.Choice;
        EXPECT_EQ(low, At(c.Zone, c.Low)) << c.Zone << " choice " << c.Choice;
        EXPECT_EQ(high, At(c.Zone, c.High)) << c.Zone << " choice " << c.Choice;
    }
    QDateTime low;
    QDateTime high;
    // Anytime reports false: there is no range, so low and high are not to be used.
    EXPECT_FALSE(OxHltDateRange(hdcAnytime, sydney, low, high));
}

TEST(OxHltFilters, OnlyChosenCriteriaWithTextBecomeConditions)
{
    TOxHltDocFilterChoice docs;
    // A type without text, so the address criterion is left out and the title becomes the one
    // condition.
    docs.UrlType = htfContains;
    docs.TitleType = htfIsExactly;
    docs.TitleText = QStringLiteral("Home");
    const TOxRecordFilter docFilter = OxHltDocFilter(docs, QDateTime::currentDateTimeUtc());
    ASSERT_EQ(docFilter.Conditions.size(), 1) << "an empty text adds nothing";
    EXPECT_EQ(docFilter.Conditions.first().Field, QStringLiteral("PageTitle"));
    EXPECT_EQ(docFilter.Options & foCaseInsensitive, foCaseInsensitive);

    TOxHltHighlightFilterChoice highlights;
    highlights.CreationDate = hdcToday;
    highlights.WithStyle = true;
    highlights.Style = 2;
    highlights.AnnotationType = htfEndsWith;
    highlights.AnnotationText = QStringLiteral("x");
    const TOxRecordFilter filter = OxHltHighlightFilter(highlights, QDateTime::currentDateTimeUtc());
    QStringList fields;
    for (const TOxFilterCondition& condition : filter.Conditions)
        fields << condition.Field;
    // The day gives two conditions, one for each bound, followed by style and annotation text;
    // their order is part of the check.
    EXPECT_EQ(fields,
        (QStringList { QStringLiteral("CreationDate"), QStringLiteral("CreationDate"), QStringLiteral("Style"),
            QStringLiteral("AnnotText") }));
    filter.Validate(HighlightFilterFields());
}

class OxHltFiltersInRepository : public HighlightsRepositoryTest { };

// The agent selects the rows the navigator's filter shows, and counts them
// the same way.
TEST_F(OxHltFiltersInRepository, TextIsMatchedLiterallyAndWithoutCase)
{
    // The addresses separate literal text from wildcards. As a LIKE pattern, the underscore in _x
    // would stand for any character and match the ex of the host name in all three; taken
    // literally, it matches one page.
    AddPage(QStringLiteral("http://a.example/mail_x"), QStringLiteral("Under"), QStringLiteral("<p>u</p>"), 1);
    AddPage(QStringLiteral("http://a.example/mailbx"), QStringLiteral("Letter"), QStringLiteral("<p>l</p>"), 1);
    AddPage(QStringLiteral("http://a.example/100%"), QStringLiteral("PERCENT"), QStringLiteral("<p>p</p>"), 1);
    TOxHltDocsModel docs(OxHltRepositoryAccessById([this] { return defaultId; }));
    const struct {
        int Type;
        const char* Text;
        bool Title;
        int Rows;
    } cases[] = {
        { htfContains, "_x", false, 1 },
        { htfEndsWith, "0%", false, 1 },
        { htfBeginsWith, "HTTP://A.EXAMPLE/MAIL", false, 2 },
        { htfIsExactly, "percent", true, 1 },
        { htfContains, "", true, 3 },
    };
    for (const auto& c : cases) {
        // Title decides which pair of members is filled, title or address; the other pair keeps
        // its defaults and adds no condition.
        TOxHltDocFilterChoice choice;
        (c.Title ? choice.TitleType : choice.UrlType) = c.Type;
        (c.Title ? choice.TitleText : choice.UrlText) = QLatin1String(c.Text);
        docs.SetFilter(OxHltDocFilter(choice, QDateTime::currentDateTimeUtc()));
        EXPECT_EQ(docs.rowCount(), c.Rows) << c.Text;
        // A matching count is not enough: the rows counted must also be readable under the same
        // filter.
        for (int row = 0; row < docs.rowCount(); ++row)
            EXPECT_TRUE(docs.DocValue(row, DColUrl).isValid()) << c.Text << " row " << row;
    }
}

TEST_F(OxHltFiltersInRepository, CreationDatesAreComparedWithTheLocalDays)
{
    TOxScopedTimeZone zone("Australia/Sydney");
    const QDateTime now = At("Australia/Sydney", QDate(2026, 12, 14), QTime(9, 0));
    TOxIEHighlightStorageRepository storage(controller.get());
    const QString url = QStringLiteral("http://dates.example/");
    storage.AddDocument(url, QStringLiteral("Dates"), QString());
    // The first two are 20 minutes apart and both fall on 13 December in UTC, at 13:10 and 12:50,
    // but on different Sydney days. The third lies exactly on last week's lower bound, which is
    // inclusive: last week finds it and the one of the 13th, while the last 7 days begin on the
    // 8th and miss it.
    const struct {
        const char* Id;
        QDateTime Created;
    } highlights[] = {
        { "{00000000-0000-0000-0000-000000000001}", At("Australia/Sydney", QDate(2026, 12, 14), QTime(0, 10)) },
        { "{00000000-0000-0000-0000-000000000002}", At("Australia/Sydney", QDate(2026, 12, 13), QTime(23, 50)) },
        { "{00000000-0000-0000-0000-000000000003}", At("Australia/Sydney", QDate(2026, 12, 7), QTime(0, 0)) },
    };
    for (const auto& h : highlights) {
        TOxHighlightInfo info = Highlight(QLatin1String(h.Id), QStringLiteral("t"));
        info.CreationDate = TOxDateTime::FromDateTime(h.Created);
        storage.SaveHighlight(url, info);
    }
    TOxHltHighlightsModel model(OxHltRepositoryAccessById([this] { return defaultId; }));
    const struct {
        int Choice;
        int Rows;
    } cases[] = { { hdcToday, 1 }, { hdcYesterday, 1 }, { hdcThisWeek, 1 }, { hdcLastWeek, 2 }, { hdcLast7Days, 2 },
        { hdcAnytime, 3 } };
    for (const auto& c : cases) {
        TOxHltHighlightFilterChoice choice;
        choice.CreationDate = c.Choice;
        model.SetFilter(OxHltHighlightFilter(choice, now));
        EXPECT_EQ(model.rowCount(), c.Rows) << "choice " << c.Choice;
    }
}

} // namespace
