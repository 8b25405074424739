#include "OxItemListModel.h"

#include <gtest/gtest.h>

namespace {

// Titles sort as a file manager sorts them: without case, numbers by value.
TEST(ItemListSort, TextsCompareInNaturalOrder)
{
    struct TCase {
        const char* Less;
        const char* More;
    };
    const TCase cases[] = {
        { "Note 2", "Note 10" },
        { "Note 2699", "Note 26899" },
        { "Item 00062", "Item 00100" },
        { "alder", "Birch" },
        { "Birch", "cedar" },
        { "", "a" },
        { "Note", "Note 1" },
        { "Note 9 b", "Note 10 a" },
        { "x99999999999999999999", "x100000000000000000000" },
        // Equal but for case: a fixed order all the same.
        { "Note", "note" },
    };
    for (const TCase& c : cases) {
        const QString less = QString::fromUtf8(c.Less);
        const QString more = QString::fromUtf8(c.More);
        EXPECT_LT(TOxItemListSortProxy::CompareTexts(less, more), 0) << c.Less << " < " << c.More;
        EXPECT_GT(TOxItemListSortProxy::CompareTexts(more, less), 0) << c.More << " > " << c.Less;
    }
    EXPECT_EQ(TOxItemListSortProxy::CompareTexts(QStringLiteral("Note 7"), QStringLiteral("Note 7")), 0);
}

} // namespace
