/*
 * Drives a search box through its placeholder, focus, typed text and finished searches.
 * PrepareSearch trims the text and tells whether anything is left to search for; Searched then
 * puts it into the history, newest first, so the tests call the two in that order.
 */
#include "OxSearchHistory.h"

#include <gtest/gtest.h>

namespace {

TEST(OxSearchHistory, APlaceholderIsNeverSearched)
{
    TOxSearchBox box;
    EXPECT_TRUE(box.ShowsPlaceholder());
    EXPECT_EQ(box.Text(), QStringLiteral("Search"));
    EXPECT_FALSE(box.PrepareSearch());
    box.Searched();
    EXPECT_TRUE(box.History().isEmpty());

    box.Focused();
    EXPECT_FALSE(box.ShowsPlaceholder());
    EXPECT_EQ(box.Text(), QString());
    // Blanks alone trim to nothing, so the search is refused and the box is left empty.
    box.SetText(QStringLiteral("   "));
    EXPECT_FALSE(box.PrepareSearch());
    EXPECT_EQ(box.Text(), QString());
    // A typed "Search" is a search like any other.
    box.SetText(QStringLiteral(" Search "));
    ASSERT_TRUE(box.PrepareSearch());
    EXPECT_EQ(box.Text(), QStringLiteral("Search"));
    box.Searched();
    EXPECT_EQ(box.History(), QStringList({ "Search" }));
}

TEST(OxSearchHistory, ASearchMovesToTheTopAndTheOldestFallsOffAfter20)
{
    TOxSearchBox box;
    box.Focused();
    for (int i = 1; i <= 20; ++i) {
        box.SetText(QStringLiteral("term %1").arg(i));
        ASSERT_TRUE(box.PrepareSearch());
        box.Searched();
    }
    EXPECT_EQ(box.History().size(), 20);
    EXPECT_EQ(box.History().last(), QStringLiteral("term 1"));

    // Again, in other case: to the top, no duplicate, the new spelling.
    box.SetText(QStringLiteral("TERM 7"));
    ASSERT_TRUE(box.PrepareSearch());
    box.Searched();
    EXPECT_EQ(box.History().size(), 20);
    EXPECT_EQ(box.History().first(), QStringLiteral("TERM 7"));
    // The filter matches substrings, but "term 17" does not contain "term 7", so a count of 1
    // shows that the old spelling is gone.
    EXPECT_EQ(box.History().filter(QStringLiteral("term 7"), Qt::CaseInsensitive).size(), 1);

    // The 21st distinct search drops the oldest.
    box.SetText(QStringLiteral("term 21"));
    ASSERT_TRUE(box.PrepareSearch());
    box.Searched();
    EXPECT_EQ(box.History().size(), 20);
    EXPECT_EQ(box.History().first(), QStringLiteral("term 21"));
    EXPECT_FALSE(box.History().contains(QStringLiteral("term 1")));
    // Term 1 has dropped out, which leaves term 2 the oldest.
    EXPECT_EQ(box.History().last(), QStringLiteral("term 2"));
}

} // namespace
