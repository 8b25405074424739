/*
 * Checks the list of shared interface pointers, above all how many references it holds and when it
 * lets them go. The tests read use_count on objects they keep themselves, or let TThing note its
 * key in a vector as it is destroyed. Others cover sorted insertion, searching, error messages and
 * a list class that also implements an interface of its own.
 */
#include "OxInterfaceList.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

class IThing {
public:
    virtual ~IThing() = default;
    virtual int Key() = 0;
};

// Adds its key to the vector when destroyed, so the vector shows the order of destruction. A null
// pointer turns the record off; otherwise the vector must outlive the object.
class TThing : public IThing {
public:
    TThing(int key, std::vector<int>* destroyed)
        : FKey(key)
        , FDestroyed(destroyed)
    {
    }
    ~TThing() override
    {
        if (FDestroyed)
            FDestroyed->push_back(FKey);
    }
    int Key() override { return FKey; }

private:
    int FKey;
    std::vector<int>* FDestroyed;
};

using TThingPtr = std::shared_ptr<IThing>;

// Gives 1, 0 or -1 for ascending keys. Both arguments are dereferenced, so entries compared with
// it must not be null.
int CompareThings(IThing* a, IThing* b)
{
    return (a->Key() > b->Key()) - (a->Key() < b->Key());
}

// Catches E alone; the closing text is what a test sees when the action did not throw.
template <class E, class F> QString ErrorText(F action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

std::vector<int> Keys(const TOxInterfaceList<IThing>& list)
{
    std::vector<int> keys;
    // A null entry shows up as -1 instead of being dereferenced.
    for (const TThingPtr& thing : list)
        keys.push_back(thing ? thing->Key() : -1);
    return keys;
}

// A list interface of its own, implemented by deriving from the interface list,
// as the item lists do.
class IThingList : public virtual IOxInterfaceList<IThing> {
public:
    virtual int SumOfKeys() = 0;
};

// Both bases lead to IOxInterfaceList. It has to be one shared virtual base, or the conversion of
// a TThingList pointer to that interface would be ambiguous and GetCount would not reach the same
// list.
class TThingList : public TOxInterfaceList<IThing>, public IThingList {
public:
    int SumOfKeys() override
    {
        int sum = 0;
        for (int i = 0; i < GetCount(); ++i)
            sum += GetItem(i)->Key();
        return sum;
    }
};

TEST(OxInterfaceList, EachEntryHoldsOneReference)
{
    auto thing = std::make_shared<TThing>(1, nullptr);
    auto other = std::make_shared<TThing>(2, nullptr);
    TOxInterfaceList<IThing> list;
    list.Add(thing);
    list.Add(other);
    list.Add(thing);
    // One reference is the local variable's and two are the list's, as the same object was added
    // twice.
    EXPECT_EQ(thing.use_count(), 3);
    // Removes the first match, at 0, and leaves the later entry for the same object.
    EXPECT_EQ(list.Remove(thing.get()), 0);
    EXPECT_EQ(thing.use_count(), 2);
    EXPECT_EQ(Keys(list), std::vector<int>({ 2, 1 }));

    // Replacing an entry releases the old object and takes a reference to the new one: thing falls
    // to 1, while other has its variable and two entries.
    list.SetItem(1, other);
    EXPECT_EQ(thing.use_count(), 1);
    EXPECT_EQ(other.use_count(), 3);

    TThingPtr extracted = list.ExtractAt(0);
    EXPECT_EQ(other.use_count(), 3); // the list's reference moved to the caller
    extracted.reset();
    // Cutting the count releases the entries cut off, here the last one for other.
    list.SetCount(0);
    EXPECT_EQ(other.use_count(), 1);
}

TEST(OxInterfaceList, ClearFreesTheOnlyReferencesLastFirst)
{
    std::vector<int> destroyed;
    TOxInterfaceList<IThing> list;
    // The temporaries are gone after Add, so the list holds the sole references and Clear destroys
    // the objects.
    for (int key : { 1, 2, 3 })
        list.Add(std::make_shared<TThing>(key, &destroyed));
    list.Clear();
    EXPECT_EQ(destroyed, std::vector<int>({ 3, 2, 1 }));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(OxInterfaceList, SharedListFreesItsEntriesWithTheLastReference)
{
    std::vector<int> destroyed;
    std::shared_ptr<IOxInterfaceList<IThing>> list = std::make_shared<TOxInterfaceList<IThing>>();
    list->Add(std::make_shared<TThing>(1, &destroyed));
    std::shared_ptr<IOxInterfaceList<IThing>> second = list;
    list.reset();
    // The second pointer still holds the list, so its entry must live on.
    EXPECT_TRUE(destroyed.empty());
    second.reset();
    EXPECT_EQ(destroyed, std::vector<int>({ 1 }));
}

TEST(OxInterfaceList, EmptyListRaisesForExtraction)
{
    TOxInterfaceList<IThing> list;
    EXPECT_EQ(ErrorText<EListError>([&] { list.ExtractFirst(); }), QStringLiteral("List index out of bounds (0)"));
    EXPECT_EQ(ErrorText<EListError>([&] { list.ExtractLast(); }), QStringLiteral("List index out of bounds (-1)"));
    EXPECT_EQ(ErrorText<EListError>([&] { list.Top(); }), QStringLiteral("List index out of bounds (-1)"));
    // Even a null value is refused here because of the index, as an empty list has no place 0.
    EXPECT_EQ(ErrorText<EListError>([&] { list.SetItem(0, nullptr); }), QStringLiteral("List index out of bounds (0)"));
}

TEST(OxInterfaceList, SortedAddAppliesTheDuplicatesPolicy)
{
    auto two = std::make_shared<TThing>(2, nullptr);
    TOxInterfaceList<IThing> list;
    // The comparison and the sorted flag are set before the first Add, so that 3 and 1 are stored
    // as 1, 3.
    list.SetSortCompare(CompareThings);
    list.SetSorted(true);
    list.SetDuplicates(dupIgnore);
    for (int key : { 3, 1 })
        list.Add(std::make_shared<TThing>(key, nullptr));
    EXPECT_EQ(list.Add(two), 1);
    // The new object with key 2 is not stored; the result is the place of the one already there,
    // and the pointer comparison below confirms that two was kept.
    EXPECT_EQ(list.Add(std::make_shared<TThing>(2, nullptr)), 1);
    EXPECT_EQ(list.GetItem(1), two);
    EXPECT_EQ(Keys(list), std::vector<int>({ 1, 2, 3 }));

    list.SetDuplicates(dupError);
    EXPECT_EQ(ErrorText<EListError>([&] { list.Add(two); }), QStringLiteral("List does not allow duplicates"));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_TRUE(list.GetSorted());

    list.SetDuplicates(dupAccept);
    list.SetDescending(true);
    // The swapped arguments bring the entries to 3, 2, 1, in line with the descending flag. Add
    // then has to place by that flag: 0 goes to the end and 5 to the front.
    list.Sort([](IThing* a, IThing* b) { return CompareThings(b, a); });
    list.Add(std::make_shared<TThing>(0, nullptr));
    list.Add(std::make_shared<TThing>(5, nullptr));
    EXPECT_EQ(Keys(list), std::vector<int>({ 5, 3, 2, 1, 0 }));
}

// With neither condition met the message is about sorting, so that is tested first; the missing
// comparison is reported once the list is sorted.
TEST(OxInterfaceList, FindNeedsSortedListAndCompare)
{
    TOxInterfaceList<IThing> list;
    int index = 0;
    EXPECT_EQ(ErrorText<Exception>([&] { list.Find(nullptr, index); }),
        QStringLiteral("TOxPointerList.Find List must be sorted."));
    list.SetSorted(true);
    EXPECT_EQ(ErrorText<Exception>([&] { list.Find(nullptr, index); }),
        QStringLiteral("TOxPointerList.Find A SortCompareFunction must be assigned."));
}

TEST(OxInterfaceList, ArraysExtractionAndLocking)
{
    auto thing = std::make_shared<TThing>(9, nullptr);
    TOxInterfaceList<IThing> list;
    list.Add(std::make_shared<TThing>(0, nullptr));
    EXPECT_EQ(
        list.InsertArray({ std::make_shared<TThing>(1, nullptr), thing, std::make_shared<TThing>(3, nullptr) }), 3);
    EXPECT_EQ(list.AddArray({ std::make_shared<TThing>(4, nullptr) }), 1);
    EXPECT_EQ(Keys(list), std::vector<int>({ 1, 9, 3, 0, 4 }));
    EXPECT_EQ(list.Extract(thing), thing);
    // The reference returned by Extract was a temporary and is gone, so just the local variable
    // remains.
    EXPECT_EQ(thing.use_count(), 1);
    EXPECT_EQ(list.ExtractFirst()->Key(), 1);
    EXPECT_EQ(list.ExtractLast()->Key(), 4);
    // After taking 1 and 4 the list is 3, 0, and the move puts 3 behind 0.
    list.Move(0, 1);
    EXPECT_EQ(Keys(list), std::vector<int>({ 0, 3 }));

    EXPECT_EQ(
        ErrorText<EInvalidOperation>([&] { list.Lock(); }), QStringLiteral("The Lock operation is not supported"));
    EXPECT_EQ(
        ErrorText<EInvalidOperation>([&] { list.Unlock(); }), QStringLiteral("The Unlock operation is not supported"));
}

// Adds one entry through each interface pointer; the sum 4 + 5 and the count 2 show that both
// reach one object.
TEST(OxInterfaceList, DerivedListInterfaceReachesTheSameList)
{
    auto list = std::make_shared<TThingList>();
    std::shared_ptr<IThingList> asThingList = list;
    std::shared_ptr<IOxInterfaceList<IThing>> asList = list;
    asList->Add(std::make_shared<TThing>(4, nullptr));
    asThingList->Add(std::make_shared<TThing>(5, nullptr));
    EXPECT_EQ(asThingList->SumOfKeys(), 9);
    EXPECT_EQ(asList->GetCount(), 2);
}

} // namespace
