/*
 * Checks the integer list: sorted insertion under the duplicates policies, searching, extraction,
 * bulk insertion and limits. The tests fill a list, copy it to a vector and compare the whole
 * content. Errors are compared by their exact message text, so a changed wording fails here.
 */
#include "OxIntegerList.h"

#include <climits>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int> Values(const TOxIntegerList& list)
{
    return std::vector<int>(list.begin(), list.end());
}

// Runs the action and returns the message of an E it throws. Another exception type passes through
// and fails the test, and the fixed text at the end shows that nothing was thrown.
template <class E, class F> QString ErrorText(F action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

TEST(OxIntegerList, SortedAddAppliesTheDuplicatesPolicy)
{
    const struct {
        TDuplicates Duplicates;
        bool Descending;
        std::vector<int> Expected;
    } cases[] = {
        { dupAccept, false, { 1, 2, 2, 3 } },
        { dupIgnore, false, { 1, 2, 3 } },
        { dupAccept, true, { 3, 2, 2, 1 } },
        { dupIgnore, true, { 3, 2, 1 } },
    };
    // Order and policy are set while the list is empty, so Add alone has to place 2, 3, 1 and then
    // meet the second 2.
    for (const auto& c : cases) {
        TOxIntegerList list;
        list.Sorted = true;
        list.Duplicates = c.Duplicates;
        list.Descending = c.Descending;
        for (int value : { 2, 3, 1, 2 })
            list.Add(value);
        EXPECT_EQ(Values(list), c.Expected) << int(c.Duplicates) << c.Descending;
    }
}

TEST(OxIntegerList, SortedErrorRaisesAndKeepsTheList)
{
    TOxIntegerList list;
    list.Sorted = true;
    list.Duplicates = dupError;
    list.Add(7);
    EXPECT_EQ(ErrorText<EListError>([&] { list.Add(7); }), QStringLiteral("List does not allow duplicates"));
    EXPECT_EQ(Values(list), std::vector<int>({ 7 }));
}

// Comparing by subtraction would overflow for INT_MIN and INT_MAX and spoil this order.
TEST(OxIntegerList, ExtremeValuesSortWithoutOverflow)
{
    TOxIntegerList list;
    list.Sorted = true;
    for (int value : { INT_MAX, -1, INT_MIN, 0, 1 })
        list.Add(value);
    EXPECT_EQ(Values(list), std::vector<int>({ INT_MIN, -1, 0, 1, INT_MAX }));
    int index = -1;
    EXPECT_TRUE(list.Find(INT_MAX, index));
    EXPECT_EQ(index, 4);
    // A failed search in a sorted list still sets the index to where the value would go: 2 belongs
    // before INT_MAX, at 4.
    EXPECT_FALSE(list.Find(2, index));
    EXPECT_EQ(index, 4);
}

TEST(OxIntegerList, FindOnUnsortedListIsLinear)
{
    TOxIntegerList list;
    list.AddArray({ 5, 1, 5 });
    // Starts at -2 to differ from both expected results: 0, the first of the two fives, and -1 for
    // a missing value.
    int index = -2;
    EXPECT_TRUE(list.Find(5, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(list.Find(9, index));
    EXPECT_EQ(index, -1);
}

// The message carries the index that was tried: 0 for the first entry, and count minus one, here
// -1, for the last.
TEST(OxIntegerList, EmptyListRaisesForExtractionAndTop)
{
    TOxIntegerList list;
    EXPECT_EQ(ErrorText<EListError>([&] { list.ExtractFirst(); }), QStringLiteral("List index out of bounds (0)"));
    EXPECT_EQ(ErrorText<EListError>([&] { list.ExtractLast(); }), QStringLiteral("List index out of bounds (-1)"));
    EXPECT_EQ(ErrorText<EListError>([&] { list.Top(); }), QStringLiteral("List index out of bounds (-1)"));
}

TEST(OxIntegerList, ArraysExtractionAndSorting)
{
    TOxIntegerList list;
    list.Add(0);
    // The array goes in front of the 0 already there, and the result equals the number of values
    // inserted.
    EXPECT_EQ(list.InsertArray({ 1, 2, 3 }), 3);
    EXPECT_EQ(Values(list), std::vector<int>({ 1, 2, 3, 0 }));
    EXPECT_EQ(list.ExtractFirst(), 1);
    EXPECT_EQ(list.ExtractLast(), 0);
    EXPECT_EQ(list.Extract(3), 3);
    // A missing value gives 0, the same result as extracting a real 0.
    EXPECT_EQ(list.Extract(42), 0);
    EXPECT_EQ(Values(list), std::vector<int>({ 2 }));

    list.AddArray({ 9, -4, 6 });
    list.SortValues(false);
    EXPECT_EQ(Values(list), std::vector<int>({ 9, 6, 2, -4 }));
    list.SortValues(true);
    EXPECT_EQ(Values(list), std::vector<int>({ -4, 2, 6, 9 }));
    // Remove answers the place the value had, 2 in -4, 2, 6, 9, or -1 when it is gone.
    EXPECT_EQ(list.Remove(6), 2);
    EXPECT_EQ(list.Remove(6), -1);
}

TEST(OxIntegerList, CountLimits)
{
    TOxIntegerList list;
    // Growing the count fills the new places with zeros. Index 3 is then the first one out of
    // bounds.
    list.SetCount(3);
    EXPECT_EQ(Values(list), std::vector<int>({ 0, 0, 0 }));
    EXPECT_EQ(ErrorText<EListError>([&] { list.SetCount(-1); }), QStringLiteral("List count out of bounds (-1)"));
    EXPECT_EQ(ErrorText<EListError>([&] { list.SetItem(3, 1); }), QStringLiteral("List index out of bounds (3)"));
}

} // namespace
