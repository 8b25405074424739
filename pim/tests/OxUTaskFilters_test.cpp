/*
 * Checks how the task list's choices become a filter, and how the texts beside them are split and
 * matched. A due choice and a status choice go into one filter, which can describe itself as text
 * or turn into a record filter with typed values. The remaining tests cover keyword paths,
 * repository id lists and category matching, which work on plain strings and share no state with
 * the filter.
 */
#include "OxUTaskFilters.h"

#include <gtest/gtest.h>

namespace {

// The time is not midnight, so the expected texts show which limits fall on the start of a day and
// which carry the time of day along.
const QDateTime FilterNow(QDate(2007, 3, 5), QTime(14, 30));

TEST(TaskFilters, EachChoiceDescribesItsConditions)
{
    // Status is the position of the choice, not the stored status: 0 adds no condition, and the
    // others lie one above the value compared, so 6 gives "Status = 5" and 2 gives "Status = 1".
    // The 7 and 30 day ranges start at midnight today but end at the current time, so seven days
    // from March 5 at 14:30 end on March 12 at 14:30.
    const struct {
        int Due;
        int Status;
        QString Text;
    } cases[] = {
        { tdcAllTasks, 0, QString() },
        { tdcOverdue, 0, QStringLiteral("((Status < 4) AND (FinishDate < '2007-03-05 00:00:00'))") },
        { tdcDueToday, 0,
            QStringLiteral("(Status < 4) AND ((FinishDate >= '2007-03-05 00:00:00') AND (FinishDate < '2007-03-06 "
                           "00:00:00'))") },
        { tdcDue7Days, 0,
            QStringLiteral("(Status < 4) AND ((FinishDate >= '2007-03-05 00:00:00') AND (FinishDate < '2007-03-12 "
                           "14:30:00'))") },
        { tdcDue30Days, 0,
            QStringLiteral("(Status < 4) AND ((FinishDate >= '2007-03-05 00:00:00') AND (FinishDate < '2007-04-04 "
                           "14:30:00'))") },
        { tdcAllTasks, 6, QStringLiteral("(Status = 5)") },
        { tdcOverdue, 2, QStringLiteral("((Status < 4) AND (FinishDate < '2007-03-05 00:00:00')) AND (Status = 1)") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OxTaskViewFilter(c.Due, c.Status, FilterNow).Describe(), c.Text) << c.Due << "/" << c.Status;
}

TEST(TaskFilters, TheAgentGetsValuesNeverText)
{
    const TOxRecordFilter filter = OxTaskViewFilter(tdcDueToday, 0, FilterNow).ToRecordFilter();
    // The nested groups of the description arrive as one flat list: the status, the lower date
    // limit and the upper one, which is why index 2 is the end of the day.
    ASSERT_EQ(filter.Conditions.size(), 3);
    EXPECT_EQ(filter.Conditions[0].Field, QStringLiteral("Status"));
    EXPECT_EQ(filter.Conditions[0].Operator, fopLess);
    EXPECT_EQ(filter.Conditions[0].Value, QVariant(4));
    EXPECT_EQ(filter.Conditions[2].Operator, fopLess);
    EXPECT_EQ(filter.Conditions[2].Value.toDateTime(), QDateTime(QDate(2007, 3, 6), QTime(0, 0)));
    EXPECT_NO_THROW(filter.Validate(TaskFilterFields()));
}

TEST(TaskFilters, KeywordPathsAndRepositoryIds)
{
    // A semicolon ends a path and a comma separates its levels, which are joined by a tab. Parts
    // are trimmed and blank ones dropped, so "Travel,,Italy" has two levels and text made of
    // separators gives no path at all.
    const struct {
        QString Text;
        QStringList Paths;
    } cases[] = {
        { QStringLiteral("Projects , Alpha;;Beta"), { QStringLiteral("Projects\tAlpha"), QStringLiteral("Beta") } },
        { QStringLiteral("  ;  , ;"), {} },
        { QStringLiteral(" Travel,,Italy ; Rome "), { QStringLiteral("Travel\tItaly"), QStringLiteral("Rome") } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OxTaskKeywordPaths(c.Text), c.Paths) << c.Text.toStdString();

    const QStringList ids { QStringLiteral("{A}"), QStringLiteral("{B}") };
    EXPECT_EQ(OxReposIdsToCommaText(ids), QStringLiteral("{A},{B}"));
    // The space after a comma and the empty piece after the last one must not turn into ids.
    EXPECT_EQ(OxReposIdsFromCommaText(QStringLiteral("{A}, {B},")), ids);
    EXPECT_TRUE(OxReposIdsFromCommaText(QString()).isEmpty());
}

TEST(TaskFilters, CategoriesAreAllRequiredWithoutCase)
{
    // Whole names are compared, so "Urgent" does not match "Urgent Things". With nothing required,
    // the task passes.
    const QStringList task { QStringLiteral("Work"), QStringLiteral("Urgent Things") };
    EXPECT_TRUE(OxTaskHasCategories(task, {}));
    EXPECT_TRUE(OxTaskHasCategories(task, { QStringLiteral("work"), QStringLiteral("URGENT THINGS") }));
    EXPECT_FALSE(OxTaskHasCategories(task, { QStringLiteral("Work"), QStringLiteral("Urgent") }));
}

} // namespace
