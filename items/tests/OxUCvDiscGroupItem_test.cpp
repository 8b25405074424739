/*
 * Tests a list of inclusive message number ranges: how adding and removing reshape it, how it is
 * read from and written to text, and how it counts and finds numbers. The table test loads a
 * starting text, applies one change and compares the saved text, so a new case needs only a new
 * row. The plain tests below it cover broken input and lookups.
 */
#include "OxUCvDiscGroupItem.h"
#include "OxUExceptions.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr qint32 Max = std::numeric_limits<qint32>::max();
constexpr qint32 Min = std::numeric_limits<qint32>::min();

// Before and After are lists such as "10-20,30-40" with both ends included. Op '+' adds Low to
// High; any other character removes it.
struct GapCase {
    const char* Name;
    const char* Before;
    char Op;
    qint32 Low;
    qint32 High;
    const char* After;
};

class GapListChanges : public ::testing::TestWithParam<GapCase> { };

TEST_P(GapListChanges, CoverExactlyTheRightNumbers)
{
    const GapCase& c = GetParam();
    TOxMsgGapList gaps;
    gaps.LoadFromCommaText(QString::fromLatin1(c.Before));
    if (c.Op == '+')
        gaps.AddRange(c.Low, c.High);
    else
        gaps.RemoveRange(c.Low, c.High);
    EXPECT_EQ(gaps.SaveToCommaText().toStdString(), c.After) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Table, GapListChanges,
    ::testing::Values(GapCase { "cut the top", "10-20,30-40", '-', 15, Max, "10-14" },
        GapCase { "remove above all", "10-20,30-40", '-', 25, Max, "10-20" },
        GapCase { "remove below the server's lowest", "10-20,30-40", '-', -1, 24, "30-40" },
        GapCase { "split", "10-20", '-', 12, 14, "10-11,15-20" },
        GapCase { "remove all", "10-20", '-', 10, 20, "" },
        GapCase { "join on add", "10-20", '+', 21, 30, "10-30" },
        GapCase { "not adjacent", "10-20", '+', 5, 8, "5-8,10-20" },
        GapCase { "swallow one", "5-6", '+', 1, 10, "1-10" },
        GapCase { "merge three", "1-5,10-20,30-40", '+', 3, 35, "1-40" },
        // At the 32-bit edge high + 1 and low - 1 fall outside the range:
        // that part is empty, and nothing wraps around.
        GapCase { "remove one at the top edge", "100-2147483647", '-', 2147483647, 2147483647, "100-2147483646" },
        GapCase { "split at the top edge", "100-2147483647", '-', 200, 2147483647, "100-199" },
        GapCase { "remove everything at the edge", "2147483647-2147483647", '-', 2147483647, 2147483647, "" },
        GapCase { "add up to the edge", "1-5", '+', 6, Max, "1-2147483647" },
        GapCase { "remove from the lowest number", "0-10", '-', Min, 3, "4-10" }),
    [](const ::testing::TestParamInfo<GapCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "cut the top"
        // becomes cut_the_top. Two rows must not end up with the same name.
        std::string name;
        for (const char* p = info.param.Name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(MsgGapList, LoadAcceptsAnySeparatorAndRefusesBrokenLines)
{
    TOxMsgGapList gaps;
    gaps.LoadFromStrings({ QStringLiteral("1+5") });
    EXPECT_EQ(gaps.SaveToCommaText(), QStringLiteral("1-5"));
    EXPECT_EQ(gaps.GetMsgCount(), 5);

    // A plus sign between the numbers was accepted above, but blanks around the dash are not.
    for (const QString& line : { QStringLiteral("1-x"), QStringLiteral("1 - 5"), QStringLiteral("-") }) {
        TOxMsgGapList broken;
        try {
            broken.LoadFromStrings({ QStringLiteral("2-3"), line });
            ADD_FAILURE() << line.toStdString();
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("TOxMsgGapList.LoadFromStrings Error loading gaps from ") + line);
        }
        EXPECT_EQ(broken.GetCount(), 1) << "the ranges before the bad line stay";
    }
    // 2147483648 is one more than a qint32 holds, and it raises its own exception type instead of
    // the message above.
    TOxMsgGapList overflow;
    EXPECT_THROW(overflow.LoadFromStrings({ QStringLiteral("1-2147483648") }), EOverflow);
}

TEST(MsgGapList, FindMsgAndCount)
{
    TOxMsgGapList gaps;
    gaps.LoadFromCommaText(QStringLiteral("1-5,8-8,10-20"));
    // Both ends count: 5 for 1-5, 1 for 8-8 and 11 for 10-20 make 17.
    EXPECT_EQ(gaps.GetMsgCount(), 17);
    int index = -1;
    EXPECT_TRUE(gaps.FindMsg(8, index));
    EXPECT_EQ(index, 1);
    // On a miss the index tells where a range with that number would go: 9 lies before the range
    // at index 2, and 21 lies after all three, which gives 3.
    EXPECT_FALSE(gaps.FindMsg(9, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(gaps.FindMsg(21, index));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(TOxMsgGapList().GetMsgCount(), 0);
}

} // namespace
