/*
 * Exercises a string list through its public methods: splitting and joining text, name=value
 * lines, sorted mode, owned objects, line ends and reordering. Each test builds its own list,
 * drives it through a sequence of calls where later expectations depend on earlier ones, and
 * compares the whole content by way of Lines. Refused operations are checked by message text
 * through ErrorText, so the wording of the errors is part of what is pinned down here.
 */
#include "OxStringList.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs the action and hands back the message of an E it throws. An exception of another type
// passes through and fails the test, and the fallback text differs from each message expected
// here, so a missing error shows up as a mismatch.
template <class E, class F> QString ErrorText(F action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

QStringList Lines(const TOxStringList& list)
{
    return list.ToStringList();
}

TEST(OxStringList, SetDelimitedTextKeepsEmptyPieces)
{
    const struct {
        QString Separator;
        QString Text;
        QStringList Expected;
    } cases[] = {
        { ";", "a;;b;", { "a", "", "b", "" } },
        { ";", "", { "" } },
        { ";", "abc", { "abc" } },
        { "::", "x::y:z::", { "x", "y:z", "" } },
        { "", "a;b", { "a;b" } },
    };
    for (const auto& c : cases) {
        TOxStringList list;
        // The earlier line must be gone afterwards, which shows that SetDelimitedText replaces the
        // content instead of adding to it.
        list.Add(QStringLiteral("old"));
        list.SetDelimitedText(c.Separator, c.Text);
        EXPECT_EQ(Lines(list), c.Expected) << c.Text.toStdString();
    }
}

TEST(OxStringList, GetDelimitedTextJoinsWithoutQuoting)
{
    TOxStringList list;
    EXPECT_EQ(list.GetDelimitedText(QStringLiteral(",")), QString());
    list.AddArray({ QStringLiteral("a b"), QString(), QStringLiteral("c,d") });
    EXPECT_EQ(list.GetDelimitedText(QStringLiteral(",")), QStringLiteral("a b,,c,d"));
}

TEST(OxStringList, ExtractionAndArrays)
{
    TOxStringList list;
    EXPECT_EQ(ErrorText<EListError>([&] { list.ExtractFirst(); }), QStringLiteral("List index out of bounds (0)"));
    // The last index is the count minus one, so an empty list reports -1 here where ExtractFirst
    // reports 0.
    EXPECT_EQ(ErrorText<EListError>([&] { list.ExtractLast(); }), QStringLiteral("List index out of bounds (-1)"));
    list.Add(QStringLiteral("x"));
    EXPECT_EQ(list.InsertArray({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }), 3);
    EXPECT_EQ(Lines(list), QStringList({ "a", "b", "c", "x" }));
    EXPECT_EQ(list.ExtractFirst(), QStringLiteral("a"));
    EXPECT_EQ(list.ExtractLast(), QStringLiteral("x"));
    EXPECT_EQ(Lines(list), QStringList({ "b", "c" }));
}

TEST(OxStringList, NamesAndValues)
{
    TOxStringList list;
    EXPECT_EQ(list.SetNameValue(QStringLiteral("Width"), QStringLiteral("10")), 0);
    EXPECT_EQ(list.SetNameValue(QStringLiteral("Height"), QStringLiteral("20")), 1);
    EXPECT_EQ(list.SetNameValue(QStringLiteral("WIDTH"), QStringLiteral("30")), 0);
    EXPECT_EQ(Lines(list), QStringList({ "WIDTH=30", "Height=20" }));
    EXPECT_EQ(list.GetValue(QStringLiteral("width")), QStringLiteral("30"));
    EXPECT_EQ(list.GetName(1), QStringLiteral("Height"));
    EXPECT_EQ(list.GetValueFromIndex(1), QStringLiteral("20"));
    EXPECT_EQ(list.IndexOfName(QStringLiteral("Depth")), -1);

    list.Add(QStringLiteral("plain"));
    list.Add(QStringLiteral("Url=http://h/?a=b"));
    EXPECT_EQ(list.GetName(2), QString());
    // The name ends at the first equals sign; the later one in "?a=b" belongs to the value.
    EXPECT_EQ(list.GetValue(QStringLiteral("Url")), QStringLiteral("http://h/?a=b"));

    // An empty value removes the line instead of leaving "Height=" behind.
    list.SetValue(QStringLiteral("Height"), QString());
    EXPECT_EQ(list.IndexOfName(QStringLiteral("Height")), -1);
}

TEST(OxStringList, SortedModeCaseAndDuplicates)
{
    TOxStringList list;
    list.AddArray({ QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("a") });
    list.SetSorted(true);
    EXPECT_EQ(Lines(list), QStringList({ "a", "b", "C" }));
    EXPECT_EQ(list.Add(QStringLiteral("B")), 1); // dupIgnore by default; case does not count
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.IndexOf(QStringLiteral("c")), 2);
    EXPECT_EQ(ErrorText<EListError>([&] { list.Insert(0, QStringLiteral("z")); }),
        QStringLiteral("Operation not allowed on sorted list"));
    EXPECT_EQ(ErrorText<EListError>([&] { list.Put(0, QStringLiteral("z")); }),
        QStringLiteral("Operation not allowed on sorted list"));

    list.Duplicates = dupError;
    EXPECT_EQ(ErrorText<EListError>([&] { list.Add(QStringLiteral("A")); }),
        QStringLiteral("String list does not allow duplicates"));

    list.Duplicates = dupAccept;
    // Switching the case rule must reorder the existing lines at once: "C" now sorts before "a",
    // and the later Add relies on that order.
    list.SetCaseSensitive(true);
    EXPECT_EQ(Lines(list), QStringList({ "C", "a", "b" }));
    EXPECT_EQ(list.Add(QStringLiteral("a")), 1); // before the equal line: Find reports the first
    EXPECT_EQ(list.IndexOf(QStringLiteral("c")), -1);
}

TEST(OxStringList, SortedSetNameValueKeepsOrderAndRestoresOnRefusal)
{
    TOxStringList list;
    list.SetSorted(true);
    list.Duplicates = dupError;
    list.Add(QStringLiteral("a=1"));
    list.Add(QStringLiteral("a=2"));
    list.Add(QStringLiteral("b=1"));
    // "b=0" still sorts after "a=2", so the changed line keeps index 2.
    EXPECT_EQ(list.SetNameValue(QStringLiteral("b"), QStringLiteral("0")), 2);
    // The first line named "a" is "a=1"; changing it to "a=2" would duplicate the second line. The
    // refusal must leave "a=1" in the list, not lose it.
    EXPECT_EQ(ErrorText<EListError>([&] { list.SetNameValue(QStringLiteral("a"), QStringLiteral("2")); }),
        QStringLiteral("String list does not allow duplicates"));
    EXPECT_EQ(Lines(list), QStringList({ "a=1", "a=2", "b=0" }));
}

TEST(OxStringList, OwnedObjectsAreFreedOnDeleteReplaceClearAndDestruction)
{
    std::vector<int> freed;
    int objects[6] = { 0, 1, 2, 3, 4, 5 };
    {
        TOxStringList list;
        list.OwnsObjects = true;
        // Records the number stored in the freed object, so the vector shows both which objects
        // were freed and in what order.
        list.ObjectDeleter = [&](void* object) { freed.push_back(*static_cast<int*>(object)); };
        for (int i = 0; i < 4; ++i)
            list.AddObject(QString::number(i), &objects[i]);
        list.Delete(0);
        list.PutObject(0, &objects[4]); // frees 1
        // Putting the same pointer again must not free it, or the line would hold a freed object;
        // a 4 would then show up in the list checked next.
        list.PutObject(0, &objects[4]);
        EXPECT_EQ(freed, std::vector<int>({ 0, 1 }));
        list.ExtractFirst(); // a deleted line: frees 4
        list.Clear();
        EXPECT_EQ(freed, std::vector<int>({ 0, 1, 4, 2, 3 }));
        list.AddObject(QStringLiteral("last"), &objects[5]);
    }
    EXPECT_EQ(freed, std::vector<int>({ 0, 1, 4, 2, 3, 5 }));

    freed.clear();
    {
        TOxStringList list;
        // OwnsObjects is left unset here, so neither Delete nor the destructor may call the
        // deleter although one is installed.
        list.ObjectDeleter = [&](void* object) { freed.push_back(*static_cast<int*>(object)); };
        list.AddObject(QStringLiteral("x"), &objects[1]);
        list.Delete(0);
        list.AddObject(QStringLiteral("y"), &objects[2]);
    }
    EXPECT_TRUE(freed.empty());
}

TEST(OxStringList, TextBreaksAtAnyLineEnd)
{
    TOxStringList list;
    // "\r\n" counts as one break, a lone "\r" or "\n" also as one, and the final break ends "d"
    // without adding an empty line: five lines in all.
    list.SetText(QStringLiteral("a\r\nb\rc\n\nd\n"));
    EXPECT_EQ(Lines(list), QStringList({ "a", "b", "c", "", "d" }));
    EXPECT_EQ(list.GetText(), QStringLiteral("a\nb\nc\n\nd\n"));
    list.SetText(QString());
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(OxStringList, CustomSortAndMoves)
{
    TOxStringList list;
    list.AddArray({ QStringLiteral("ccc"), QStringLiteral("a"), QStringLiteral("bb") });
    list.CustomSort([](const TOxStringList& l, int i, int j) { return int(l[i].size() - l[j].size()); });
    EXPECT_EQ(Lines(list), QStringList({ "a", "bb", "ccc" }));
    // Move takes "a" out and puts it at index 2, giving bb, ccc, a; the exchange then swaps the
    // first two.
    list.Move(0, 2);
    list.Exchange(0, 1);
    EXPECT_EQ(Lines(list), QStringList({ "ccc", "bb", "a" }));
}

} // namespace
