/*
 * Tests TOxPointerList in two settings. Blocks that log their deletion show what an owning list
 * releases, what it hands back and how sorted mode, duplicates and notifications affect that.
 * Pointers into a fixed array of numbers, held by lists that do not own them, show how AssignList
 * combines two lists. Ownership, sort mode and duplicate policy are set on the list before it is
 * filled, because Add acts on them.
 */
#include "OxPointerList.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A block that records its key when it is deleted, so tests see what a list released.
struct TBlock {
    int Key;
    std::vector<int>* Deleted;
    // A null Deleted keeps a deletion out of the log, as for search keys on the stack and for
    // blocks the test itself deletes after extraction.
    ~TBlock()
    {
        if (Deleted)
            Deleted->push_back(Key);
    }
};

int CompareKeys(const TBlock* a, const TBlock* b)
{
    // A result of 0 is what makes two different blocks duplicates of each other; their addresses
    // play no part.
    return (a->Key > b->Key) - (a->Key < b->Key);
}

// E sets how narrow the check is: list errors are expected as EListError, the refusals of Find as
// the general Exception. Anything outside E escapes and fails the test.
template <class E, class F> QString ErrorText(F action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

class PointerListTest : public ::testing::Test {
protected:
    // The block belongs to the caller until an owning list accepts it. It logs into the fixture's
    // vector, which outlives lists local to a test body.
    TBlock* Make(int key) { return new TBlock { key, &deleted }; }

    // A null entry shows up as -1, so test keys must not be negative.
    std::vector<int> Keys(const TOxPointerList<TBlock>& list) const
    {
        std::vector<int> keys;
        for (const TBlock* block : list)
            keys.push_back(block ? block->Key : -1);
        return keys;
    }

    // To be called on an empty list: entries added earlier would not have been placed by the
    // compare function.
    void MakeSortedOwning(TOxPointerList<TBlock>& list, TDuplicates duplicates)
    {
        list.SetOwnsItems(true);
        list.Sorted = true;
        list.Duplicates = duplicates;
        list.SortCompare = CompareKeys;
    }

    std::vector<int> deleted;
};

TEST_F(PointerListTest, SortedIgnoreReleasesTheNewBlockAndReturnsTheFirst)
{
    TOxPointerList<TBlock> list;
    MakeSortedOwning(list, dupIgnore);
    TBlock* first = Make(5);
    list.Add(Make(1));
    // Keys 1 and 5 now sit at 0 and 1. The next Add brings another 5, which is released, and
    // answers with index 1 of the block already there.
    EXPECT_EQ(list.Add(first), 1);
    EXPECT_EQ(list.Add(Make(5)), 1);
    EXPECT_EQ(deleted, std::vector<int>({ 5 }));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list[1], first);

    // The very entry that is found is never released.
    EXPECT_EQ(list.Add(first), 1);
    EXPECT_EQ(deleted.size(), 1u);

    // With this off, an ignored duplicate is neither stored nor released, so the caller still owns
    // it and has to delete it.
    list.FreeIgnoredDuplicates = false;
    TBlock* kept = Make(5);
    EXPECT_EQ(list.Add(kept), 1);
    EXPECT_EQ(deleted.size(), 1u);
    delete kept;
}

TEST_F(PointerListTest, SortedErrorRaisesAndLeavesListAndEntryAlone)
{
    TOxPointerList<TBlock> list;
    MakeSortedOwning(list, dupError);
    list.Add(Make(2));
    // After the exception the block still belongs to the test, which deletes it once the log has
    // been seen to be empty.
    TBlock* duplicate = Make(2);
    EXPECT_EQ(ErrorText<EListError>([&] { list.Add(duplicate); }), QStringLiteral("List does not allow duplicates"));
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(deleted.empty());
    delete duplicate;
}

TEST_F(PointerListTest, FindOnEqualKeysReportsTheMiddleOneAndAcceptInsertsBeforeIt)
{
    TOxPointerList<TBlock> list;
    MakeSortedOwning(list, dupAccept);
    std::vector<TBlock*> equal { Make(2), Make(2), Make(2) };
    for (TBlock* block : equal)
        list.Add(block);
    ASSERT_EQ(list.GetCount(), 3);

    TBlock key { 2, nullptr };
    int index = -1;
    // Equal keys fill 0 to 2 and the hit is 1, the middle, so callers must not take the index for
    // the first match.
    ASSERT_TRUE(list.Find(&key, index));
    EXPECT_EQ(index, 1);
    TBlock* found = list[1];

    TBlock* added = Make(2);
    // The accepted duplicate goes in at the index Find reports and pushes the entry found there
    // from 1 to 2.
    EXPECT_EQ(list.Add(added), 1);
    EXPECT_EQ(list[1], added);
    EXPECT_EQ(list[2], found);
}

TEST_F(PointerListTest, FindReportsTheInsertionPointWhenAbsent)
{
    TOxPointerList<TBlock> list;
    MakeSortedOwning(list, dupAccept);
    for (int key : { 10, 20, 30 })
        list.Add(Make(key));
    // For an absent key the index is where it would have to be inserted: 15 belongs before 20, at
    // 1, and 35 goes to 3, which equals the count and is no valid entry.
    const struct {
        int Key;
        bool Found;
        int Index;
    } cases[] = { { 5, false, 0 }, { 10, true, 0 }, { 15, false, 1 }, { 30, true, 2 }, { 35, false, 3 } };
    for (const auto& c : cases) {
        TBlock key { c.Key, nullptr };
        int index = -1;
        EXPECT_EQ(list.Find(&key, index), c.Found) << c.Key;
        EXPECT_EQ(index, c.Index) << c.Key;
    }
}

TEST_F(PointerListTest, DescendingSortedAddKeepsReverseOrder)
{
    TOxPointerList<TBlock> list;
    MakeSortedOwning(list, dupAccept);
    // The compare function stays the ascending one; this flag alone reverses the order.
    list.Descending = true;
    for (int key : { 3, 1, 4, 1, 5, 9, 2 })
        list.Add(Make(key));
    EXPECT_EQ(Keys(list), std::vector<int>({ 9, 5, 4, 3, 2, 1, 1 }));
}

TEST_F(PointerListTest, FindRefusesUnsortedListsAndMissingCompare)
{
    TOxPointerList<TBlock> list;
    TBlock key { 1, nullptr };
    int index = 0;
    // The list has neither sorting nor a compare function, so the first message shows which
    // condition is tested first.
    EXPECT_EQ(ErrorText<Exception>([&] { list.Find(&key, index); }),
        QStringLiteral("TOxPointerList.Find List must be sorted."));
    list.Sorted = true;
    EXPECT_EQ(ErrorText<Exception>([&] { list.Find(&key, index); }),
        QStringLiteral("TOxPointerList.Find A SortCompareFunction must be assigned."));
}

TEST_F(PointerListTest, SetCountOnOwningListReleasesFromTheEndAndChecksRange)
{
    TOxPointerList<TBlock> list;
    list.SetOwnsItems(true);
    for (int key : { 1, 2, 3 })
        list.Add(Make(key));
    // Shrinking from 3 to 1 releases from the back, 3 and then 2. Growing again fills up with null
    // entries, and dropping those later adds nothing to the log, where only 1 follows.
    list.SetCount(1);
    EXPECT_EQ(deleted, std::vector<int>({ 3, 2 }));
    list.SetCount(3);
    EXPECT_EQ(Keys(list), std::vector<int>({ 1, -1, -1 }));
    list.SetCount(0);
    EXPECT_EQ(deleted, std::vector<int>({ 3, 2, 1 }));

    EXPECT_EQ(ErrorText<EListError>([&] { list.SetCount(-1); }), QStringLiteral("List count out of bounds (-1)"));
    // The limit itself is one less than the number in the message, 134217727.
    EXPECT_EQ(ErrorText<EListError>([&] { list.SetCount(OxMaxListSize + 1); }),
        QStringLiteral("List count out of bounds (134217728)"));
}

TEST_F(PointerListTest, OwningListReleasesWhatItDropsButNotWhatItHandsBack)
{
    std::vector<TBlock*> extracted;
    {
        TOxPointerList<TBlock> list;
        list.SetOwnsItems(true);
        for (int key : { 1, 2, 3, 4, 5, 6 })
            list.Add(Make(key));
        // Delete leaves 2 to 6, and replacing the first gives 20, 3, 4, 5, 6. The extractions then
        // take 20, 6, 3 and 4 in that order.
        list.Delete(0);
        list.SetItem(0, Make(20)); // replaces 2
        // Releasing the old entry here would leave the list holding a pointer to a deleted block.
        list.SetItem(0, list[0]); // the same entry stays
        extracted.push_back(list.ExtractFirst());
        extracted.push_back(list.ExtractLast());
        extracted.push_back(list.ExtractAt(0));
        extracted.push_back(list.Extract(list[0]));
        EXPECT_EQ(deleted, std::vector<int>({ 1, 2 }));
        EXPECT_TRUE(list.GetOwnsItems());
        EXPECT_EQ(list.GetCount(), 1); // 5 is left for the destructor
    }
    EXPECT_EQ(deleted, std::vector<int>({ 1, 2, 5 }));
    std::vector<int> keys;
    for (TBlock* block : extracted) {
        keys.push_back(block->Key);
        // The test deletes these blocks itself, so they are taken out of the log, which is kept
        // for releases by the list.
        block->Deleted = nullptr;
        delete block;
    }
    EXPECT_EQ(keys, std::vector<int>({ 20, 6, 3, 4 }));
}

TEST_F(PointerListTest, EmptyListBehaviours)
{
    TOxPointerList<TBlock> list;
    // Extraction answers null on an empty list, whereas element access raises. Top asks for the
    // count minus one, which is why its message names -1.
    EXPECT_EQ(list.ExtractFirst(), nullptr);
    EXPECT_EQ(list.ExtractLast(), nullptr);
    EXPECT_EQ(list.Extract(nullptr), nullptr);
    EXPECT_EQ(ErrorText<EListError>([&] { list.Top(); }), QStringLiteral("List index out of bounds (-1)"));
    EXPECT_EQ(ErrorText<EListError>([&] { list.First(); }), QStringLiteral("List index out of bounds (0)"));
    EXPECT_EQ(ErrorText<EListError>([&] { list.Delete(0); }), QStringLiteral("List index out of bounds (0)"));
    // Insertion accepts an index up to the count, so on an empty list 1 is already too far.
    EXPECT_EQ(ErrorText<EListError>([&] { list.Insert(1, nullptr); }), QStringLiteral("List index out of bounds (1)"));
}

TEST_F(PointerListTest, InsertArrayPutsTheArrayInItsOrderAtTheFront)
{
    TOxPointerList<TBlock> list;
    list.SetOwnsItems(true);
    list.Add(Make(0));
    // The result is the number of entries inserted, not the new count, which is 4 here.
    EXPECT_EQ(list.InsertArray({ Make(1), Make(2), Make(3) }), 3);
    EXPECT_EQ(Keys(list), std::vector<int>({ 1, 2, 3, 0 }));
    EXPECT_EQ(list.AddArray({ Make(4), Make(5) }), 2);
    EXPECT_EQ(Keys(list), std::vector<int>({ 1, 2, 3, 0, 4, 5 }));
    // Moving 1 from 0 to 5 gives 2, 3, 0, 4, 5, 1; the exchange then swaps the first two.
    list.Move(0, 5);
    list.Exchange(0, 1);
    EXPECT_EQ(Keys(list), std::vector<int>({ 3, 2, 0, 4, 5, 1 }));
    list.Sort(CompareKeys);
    EXPECT_EQ(Keys(list), std::vector<int>({ 0, 1, 2, 3, 4, 5 }));
    // Sort orders the entries once and does not turn on sorted mode.
    EXPECT_FALSE(list.Sorted);
}

TEST_F(PointerListTest, NotifySeesEveryChangeAndMayKeepAnEntryFromRelease)
{
    TOxPointerList<TBlock> list;
    list.SetOwnsItems(true);
    std::vector<std::pair<int, TListNotification>> seen;
    TBlock* rescued = Make(2);
    // The entry comes by reference. Setting it to null during lnDeleted takes the block out of the
    // list's hands, so it leaves the list without being released.
    list.OnNotify = [&](TOxPointerList<TBlock>&, TBlock*& entry, TListNotification action) {
        seen.emplace_back(entry->Key, action);
        if (entry == rescued && action == lnDeleted)
            entry = nullptr;
    };
    list.Add(Make(1));
    list.Add(rescued);
    std::unique_ptr<TBlock> extracted(list.ExtractAt(0));
    extracted->Deleted = nullptr;
    list.Delete(0);
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(seen,
        (std::vector<std::pair<int, TListNotification>> {
            { 1, lnAdded }, { 2, lnAdded }, { 1, lnExtracted }, { 2, lnDeleted } }));
    // The handler captures locals by reference that are declared after the list and so end before
    // it; it must be gone by then.
    list.OnNotify = nullptr;
    delete rescued;
}

TEST_F(PointerListTest, NullEntriesAreKeptAndNeverNotified)
{
    TOxPointerList<TBlock> list;
    int notifications = 0;
    // Two insertions and one deletion of null raise no call, which is why the handler in the test
    // above can read the entry's key directly.
    list.OnNotify = [&](TOxPointerList<TBlock>&, TBlock*&, TListNotification) { ++notifications; };
    list.Add(nullptr);
    list.Insert(0, nullptr);
    list.Delete(0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.IndexOf(nullptr), 0);
    EXPECT_EQ(notifications, 0);
}

class AssignListTest : public ::testing::Test {
protected:
    void Fill(TOxPointerList<int>& list, std::initializer_list<int> values)
    {
        list.Clear();
        // Equal values give the same address, so lists filled separately can be matched by
        // pointer. Values must lie in 0 to 9, and the lists must not own these array elements.
        for (int value : values)
            list.Add(&numbers[value]);
    }

    std::vector<int> Values(const TOxPointerList<int>& list) const
    {
        std::vector<int> values;
        for (const int* entry : list)
            values.push_back(*entry);
        return values;
    }

    int numbers[10] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
};

TEST_F(AssignListTest, OperatorsOnOneTwoThreeFourFiveWithThreeFourSix)
{
    const struct {
        TListAssignOp Op;
        std::vector<int> Expected;
    } cases[] = {
        { laCopy, { 3, 4, 6 } },
        { laAnd, { 3, 4 } },
        { laOr, { 1, 2, 3, 4, 5, 6 } },
        { laXor, { 1, 2, 5, 6 } },
        { laSrcUnique, { 6 } },
        { laDestUnique, { 1, 2, 5 } },
        { TListAssignOp(9), { 1, 2, 3, 4, 5 } },
    };
    // One source serves the whole table, so an operation that altered it would upset the cases
    // after it.
    TOxPointerList<int> source;
    Fill(source, { 3, 4, 6 });
    for (const auto& c : cases) {
        TOxPointerList<int> list;
        Fill(list, { 1, 2, 3, 4, 5 });
        list.AssignList(&source, c.Op);
        EXPECT_EQ(Values(list), c.Expected) << int(c.Op);
    }
}

TEST_F(AssignListTest, SourceUniqueCollectsFromTheSourceEnd)
{
    TOxPointerList<int> list;
    TOxPointerList<int> source;
    Fill(list, { 1 });
    Fill(source, { 7, 1, 8, 9 });
    // The source is walked backwards: 9 and 8 are taken, 1 is skipped as already present in the
    // list, then 7 is taken.
    list.AssignList(&source, laSrcUnique);
    EXPECT_EQ(Values(list), std::vector<int>({ 9, 8, 7 }));
}

TEST_F(AssignListTest, SecondListIsTheSourceAfterCopyingTheFirst)
{
    TOxPointerList<int> list;
    TOxPointerList<int> a;
    TOxPointerList<int> b;
    Fill(list, { 9 });
    Fill(a, { 1, 2, 3 });
    Fill(b, { 2, 3, 4 });
    // The old content 9 is replaced by 1, 2, 3 from a, and the operator then keeps what b also
    // holds.
    list.AssignList(&a, laAnd, &b);
    EXPECT_EQ(Values(list), std::vector<int>({ 2, 3 }));
}

TEST_F(AssignListTest, CopyOntoItselfKeepsTheEntries)
{
    TOxPointerList<int> list;
    Fill(list, { 1, 2 });
    // Clearing the target before reading the source would empty both here, since they are the same
    // list.
    list.AssignList(&list, laCopy);
    EXPECT_EQ(Values(list), std::vector<int>({ 1, 2 }));
}

TEST_F(AssignListTest, CopyAppliesTheSortedModeAndDuplicatesPolicy)
{
    TOxPointerList<int> list;
    list.Sorted = true;
    list.Duplicates = dupIgnore;
    list.SortCompare = [](const int* a, const int* b) { return (*a > *b) - (*a < *b); };
    TOxPointerList<int> source;
    Fill(source, { 5, 3, 5, 1 });
    // Entries arrive one by one under the list's own rules: the second 5 is dropped and the rest
    // are ordered, so the copy differs from its source.
    list.AssignList(&source);
    EXPECT_EQ(Values(list), std::vector<int>({ 1, 3, 5 }));
}

} // namespace
