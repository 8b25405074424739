/*
 * Drives four list classes through the same scripts of operations and compares them with a
 * std::deque that receives the same steps. Small adapters present each list as a list of ints, so
 * one Run can apply a step to both sides and then compare count, order, iteration and lookup. New
 * entries are numbered by a counter that starts at 1, which keeps them distinct and leaves 0 as a
 * value that must not be found. A separate test follows reference counts and deletions of entries
 * taken from the front.
 */
#include "OxIntegerList.h"
#include "OxInterfaceList.h"
#include "OxObjectList.h"
#include "OxPointerList.h"
#include "OxStringList.h"

#include <QStringList>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each list kind seen as a list of ints, so that one script drives all of them
// against a std::deque.
int Values[100000];

// What every list kind spells alike.
template <class L> struct TKind {
    // The adapters derived from this add the operations that need an entry converted to or from an
    // int.
    L List;
    void Delete(int index) { List.Delete(index); }
    int Count() const { return List.GetCount(); }
    int Capacity() const { return List.GetCapacity(); }
    void SetCapacity(int capacity) { List.SetCapacity(capacity); }
    void Exchange(int a, int b) { List.Exchange(a, b); }
    void Move(int from, int to) { List.Move(from, to); }
};

// An entry is the address of an element of Values, and the int comes back by subtracting the start
// of the array. Values must have room for the highest number handed out: 4000 random steps with at
// most 20 new values each reach 80000 at most, below its 100000 elements.
struct TPointerKind : TKind<TOxPointerList<int>> {
    static int* Entry(int value) { return &Values[value]; }
    void Add(int value) { List.Add(Entry(value)); }
    void Insert(int index, int value) { List.Insert(index, Entry(value)); }
    void Set(int index, int value) { List.SetItem(index, Entry(value)); }
    int ExtractFirst() { return int(List.ExtractFirst() - Values); }
    int ExtractLast() { return int(List.ExtractLast() - Values); }
    int Get(int index) const { return int(List.GetItem(index) - Values); }
    void SetCount(int count) { List.SetCount(count); }
    int IndexOf(int value) const { return List.IndexOf(Entry(value)); }
    void SortDescending()
    {
        // The entry's place in Values is its value.
        List.Sort([](const int* a, const int* b) { return (a < b) - (a > b); });
    }
    // Goes through begin() and end() instead of GetItem, so that iteration is checked apart from
    // Get.
    std::vector<int> Iterated() const
    {
        std::vector<int> values;
        for (const int* entry : List)
            values.push_back(int(entry - Values));
        return values;
    }
};

struct TInterfaceKind : TKind<TOxInterfaceList<int>> {
    // Holds a reference of its own to the objects, so they outlive their removal from the list and
    // a value keeps its pointer.
    std::vector<std::shared_ptr<int>> Made;
    // Makes the object on first demand. Asking for 3 while Made is empty resizes it to 4 and
    // leaves places 0 to 2 null until they are asked for.
    std::shared_ptr<int> Entry(int value)
    {
        // One object per value, so that identity follows the value.
        if (int(Made.size()) <= value)
            Made.resize(value + 1);
        if (!Made[value])
            Made[value] = std::make_shared<int>(value);
        return Made[value];
    }
    void Add(int value) { List.Add(Entry(value)); }
    void Insert(int index, int value) { List.Insert(index, Entry(value)); }
    void Set(int index, int value) { List.SetItem(index, Entry(value)); }
    int ExtractFirst() { return *List.ExtractFirst(); }
    int ExtractLast() { return *List.ExtractLast(); }
    int Get(int index) const { return *List.GetItem(index); }
    void SetCount(int count) { List.SetCount(count); }
    // Not const, because Entry may extend Made. Looking for 0 creates an object that was not added
    // to the list, so the search by pointer must answer -1.
    int IndexOf(int value) { return List.IndexOf(Entry(value).get()); }
    void SortDescending()
    {
        // Compares the ints, since the addresses of separately allocated objects say nothing about
        // their values. For 3 and 5 the result is 1, which puts 5 first.
        List.Sort([](int* a, int* b) { return (*a < *b) - (*a > *b); });
    }
    std::vector<int> Iterated() const
    {
        std::vector<int> values;
        for (const auto& entry : List)
            values.push_back(*entry);
        return values;
    }
};

struct TIntegerKind : TKind<TOxIntegerList> {
    void Add(int value) { List.Add(value); }
    void Insert(int index, int value) { List.Insert(index, value); }
    void Set(int index, int value) { List.SetItem(index, value); }
    int ExtractFirst() { return List.ExtractFirst(); }
    int ExtractLast() { return List.ExtractLast(); }
    int Get(int index) const { return List.GetItem(index); }
    void SetCount(int count) { List.SetCount(count); }
    int IndexOf(int value) const { return List.IndexOf(value); }
    void SortDescending() { List.SortValues(false); }
    std::vector<int> Iterated() const { return { List.begin(), List.end() }; }
};

// The int travels as decimal text and is parsed again on the way out.
struct TStringKind : TKind<TOxStringList> {
    void Add(int value) { List.Add(QString::number(value)); }
    void Insert(int index, int value) { List.Insert(index, QString::number(value)); }
    void Set(int index, int value) { List.Put(index, QString::number(value)); }
    int ExtractFirst() { return List.ExtractFirst().toInt(); }
    int ExtractLast() { return List.ExtractLast().toInt(); }
    int Get(int index) const { return List.Get(index).toInt(); }
    // Deletes from the end until the count fits. A count above the present one changes nothing
    // here, and the scripts ask for no such growth.
    void SetCount(int count)
    {
        while (List.GetCount() > count)
            List.Delete(List.GetCount() - 1);
    }
    int IndexOf(int value) const { return List.IndexOf(QString::number(value)); }
    void SortDescending()
    {
        // The callback gets positions, not strings, and fetches both lines itself. They are
        // compared as numbers because as text "10" sorts before "9".
        List.CustomSort([](const TOxStringList& list, int a, int b) {
            const int x = list.Get(a).toInt();
            const int y = list.Get(b).toInt();
            return (x < y) - (x > y);
        });
    }
    std::vector<int> Iterated() const
    {
        std::vector<int> values;
        for (const QString& line : List.ToStringList())
            values.push_back(line.toInt());
        return values;
    }
};

// Steps, separated by blanks: aN adds N new values, fN takes N from the front,
// lN takes N from the end, iK inserts a new value at K, dK deletes at K, sK sets
// K to a new value, xK,L exchanges, mK,L moves, c reserves 16 more, kN cuts the
// count to N, o sorts descending, e drains from the front, rN does N random steps.
struct TScript {
    const char* Name;
    // Exactly one blank goes between two steps: an empty token would have no letter to read as its
    // operation.
    const char* Steps;
};

// Positions must fit the count reached at that step, because Run does not check them. In the fifth
// script a30 f11 leaves 19 entries, so the 18 in m0,18 is the last place. In AroundHalf the deque
// holds 6 to 10 after f5 and ends as 12, 9, 10, 14, 15.
const TScript Scripts[] = {
    { "DrainAll", "a1000 e" },
    // Five of ten leave: the head is at half the storage, one more compacts.
    { "AroundHalf", "a10 f5 i0 d0 f1 i0 x0,3 m0,3 s0 f2 a3 l1" },
    { "FrontThenInsertAtEveryPlace", "a8 f3 i0 i5 i2 d4 f2 i1 e" },
    { "CapacityAndCountAfterTakingFromTheFront", "a40 f15 c k20 f4 a5 c f10 k3 e a2" },
    { "SortAndMoveAfterTakingFromTheFront", "a30 f11 o m0,18 m18,0 x2,17 f7 o l3 e" },
    { "QueueLike", "a5 f1 a5 f2 a5 f3 a5 f4 a5 f5 a5 e a1 f1 a1" },
    { "Random", "r4000" },
};

template <class Kind> class OxListDrain : public ::testing::Test {
protected:
    // An ASSERT inside one of the lambdas leaves just that lambda, so Run asks HasFatalFailure
    // after a check and returns itself.
    void Run(const TScript& script)
    {
        Kind kind;
        std::deque<int> reference;
        int next = 1;
        // The fixed seed repeats the random steps from run to run. The lambda check draws from
        // this generator too, so one draw more or less there changes the steps that follow.
        std::mt19937 random(77);
        // The count must be above zero, as it is the divisor; callers rule out an empty deque
        // before they pick a position.
        const auto pick = [&](int count) { return int(random() % unsigned(count)); };
        const auto check = [&](const std::string& step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(kind.Count(), int(reference.size()));
            ASSERT_GE(kind.Capacity(), kind.Count());
            const std::vector<int> expected(reference.begin(), reference.end());
            std::vector<int> got;
            for (int i = 0; i < kind.Count(); ++i)
                got.push_back(kind.Get(i));
            ASSERT_EQ(got, expected);
            ASSERT_EQ(kind.Iterated(), expected);
            if (!reference.empty()) {
                // The entries are distinct, so the first match found in the deque is the probed
                // place itself, and IndexOf must name the same one.
                const int probe = pick(int(reference.size()));
                const auto found = std::find(reference.begin(), reference.end(), reference[probe]);
                ASSERT_EQ(kind.IndexOf(reference[probe]), int(found - reference.begin()));
            }
            // Holds because next starts at 1 and no step fills the deque with zeros.
            ASSERT_EQ(kind.IndexOf(0), -1);
        };
        // Applies one operation to the list and to the deque. Only x and m use b.
        const auto step = [&](char op, int a, int b) {
            switch (op) {
            case 'a':
                for (int n = 0; n < a; ++n) {
                    // The counter goes up in the second call alone, so both sides receive the same
                    // number.
                    kind.Add(next);
                    reference.push_back(next++);
                }
                break;
            case 'f':
                for (int n = 0; n < a; ++n) {
                    ASSERT_EQ(kind.ExtractFirst(), reference.front());
                    reference.pop_front();
                }
                break;
            case 'l':
                for (int n = 0; n < a; ++n) {
                    ASSERT_EQ(kind.ExtractLast(), reference.back());
                    reference.pop_back();
                }
                break;
            case 'e':
                // The loop is bounded by the deque, not by the list; the check that follows then
                // requires the list to be empty too.
                while (!reference.empty()) {
                    ASSERT_EQ(kind.ExtractFirst(), reference.front());
                    reference.pop_front();
                }
                break;
            case 'i':
                kind.Insert(a, next);
                // The position may equal the count, which appends.
                reference.insert(reference.begin() + a, next++);
                break;
            case 'd':
                kind.Delete(a);
                reference.erase(reference.begin() + a);
                break;
            case 's':
                kind.Set(a, next);
                reference[a] = next++;
                break;
            case 'x':
                kind.Exchange(a, b);
                std::swap(reference[a], reference[b]);
                break;
            case 'm': {
                // The target is a place in the list after the entry has been removed: m0,3 turns
                // 9, 7, 8, 12, 10 into 7, 8, 12, 9, 10.
                kind.Move(a, b);
                const int value = reference[a];
                reference.erase(reference.begin() + a);
                reference.insert(reference.begin() + b, value);
                break;
            }
            case 'c':
                // The request depends on the count alone, so it may lie below the present
                // capacity; the entries have to survive either way.
                kind.SetCapacity(kind.Count() + 16);
                break;
            case 'k':
                kind.SetCount(a);
                // Used for cutting only, as growth would put zeros in the deque and break the
                // search for 0. In a40 f15 c k20 it cuts 25 entries to 20.
                reference.resize(a);
                break;
            case 'o':
                kind.SortDescending();
                std::sort(reference.begin(), reference.end(), std::greater<int>());
                break;
            }
        };
        // Mostly adds and takes from the front, as the queues that drain do.
        const auto randomStep = [&] {
            const int count = int(reference.size());
            const int roll = pick(100);
            // The bounds are cumulative: rolls 30 to 69 take from the front, 40 in 100. An empty
            // deque forces an add, because pick(count) would otherwise divide by zero.
            if (count == 0 || roll < 30)
                step('a', 1 + pick(20), 0);
            else if (roll < 70)
                step('f', 1 + pick(count), 0);
            else if (roll < 75)
                step('l', 1, 0);
            else if (roll < 80)
                step('i', pick(count + 1), 0);
            else if (roll < 85)
                step('d', pick(count), 0);
            else if (roll < 88)
                step('s', pick(count), 0);
            else if (roll < 91)
                step('x', pick(count), pick(count));
            else if (roll < 94)
                step('m', pick(count), pick(count));
            else if (roll < 96)
                step('c', 0, 0);
            else if (roll < 98)
                step('k', pick(count + 1), 0);
            else
                step('o', 0, 0);
        };

        for (const QString& token : QString::fromLatin1(script.Steps).split(u' ')) {
            const char op = token[0].toLatin1();
            // For x0,3 this gives a 0 and b 3. A step without numbers, such as e, gets 0 for both,
            // since value() past the end yields an empty string and toInt() makes that 0.
            const QStringList numbers = token.mid(1).split(u',');
            const int a = numbers.value(0).toInt();
            const int b = numbers.value(1).toInt();
            // Handled apart from the other steps because the lists are compared after each random
            // step, not once at the end.
            if (op == 'r') {
                for (int n = 0; n < a; ++n) {
                    randomStep();
                    check("random step " + std::to_string(n));
                    if (HasFatalFailure())
                        return;
                }
                continue;
            }
            step(op, a, b);
            check(token.toStdString());
            if (HasFatalFailure())
                return;
        }
    }
};

using ListKinds = ::testing::Types<TPointerKind, TInterfaceKind, TIntegerKind, TStringKind>;

// Names the instantiations in the test output. The last branch takes whatever is left, so a kind
// added to ListKinds is called String until it gets a branch of its own.
struct TKindNames {
    template <class Kind> static std::string GetName(int)
    {
        if constexpr (std::is_same_v<Kind, TPointerKind>)
            return "Pointer";
        else if constexpr (std::is_same_v<Kind, TInterfaceKind>)
            return "Interface";
        else if constexpr (std::is_same_v<Kind, TIntegerKind>)
            return "Integer";
        else
            return "String";
    }
};
TYPED_TEST_SUITE(OxListDrain, ListKinds, TKindNames);

// Run builds a new list and a new deque for each script, so scripts do not influence one another;
// the first fatal failure ends the test for that kind.
TYPED_TEST(OxListDrain, EveryScriptMatchesADeque)
{
    for (const TScript& script : Scripts) {
        SCOPED_TRACE(script.Name);
        this->Run(script);
        if (this->HasFatalFailure())
            return;
    }
}

// An entry taken from the front is the caller's at once: the list keeps no
// reference in the slot it left, and an owning list releases only what it drops.
TEST(OxListDrainOwnership, EntriesTakenFromTheFrontAreHandedOverWhole)
{
    TOxInterfaceList<int> shared;
    // The test's own reference to each object, which makes the list's share visible in use_count.
    std::vector<std::shared_ptr<int>> made;
    for (int i = 0; i < 10; ++i) {
        made.push_back(std::make_shared<int>(i));
        shared.Add(made.back());
    }
    for (int i = 0; i < 4; ++i) {
        const std::shared_ptr<int> taken = shared.ExtractFirst();
        EXPECT_EQ(*taken, i);
        EXPECT_EQ(taken.use_count(), 2) << "the caller's and the test's, not the list's";
    }
    // Objects 0 to 3 have left, so index 0 is object 4, and deleting it leaves the reference in
    // made alone.
    shared.Delete(0);
    EXPECT_EQ(made[4].use_count(), 1);
    EXPECT_EQ(made[5].use_count(), 2);

    std::vector<int> deleted;
    struct TCounted {
        int Key;
        std::vector<int>* Deleted;
        // Writes through a pointer to the vector, which must outlive the objects; it does, being
        // declared before both taken and the list.
        ~TCounted() { Deleted->push_back(Key); }
    };
    std::vector<std::unique_ptr<TCounted>> taken;
    {
        TOxObjectList<TCounted> owning(true);
        for (int i = 0; i < 10; ++i)
            owning.Add(new TCounted { i, &deleted });
        for (int i = 0; i < 6; ++i)
            taken.emplace_back(owning.ExtractFirst());
        // Keys 0 to 5 were taken, so this drops key 6, and the list deletes it at once.
        owning.Delete(0);
        EXPECT_EQ(deleted, std::vector<int> { 6 });
    }
    // The end of the list's scope deletes the remaining 7, 8 and 9 from last to first. The outer
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(deleted, (std::vector<int> { 6, 9, 8, 7 }));
    taken.clear();
    // Four deletions came from the list and six from taken, so no entry was deleted by both.
    EXPECT_EQ(deleted.size(), 10u);
}

} // namespace
