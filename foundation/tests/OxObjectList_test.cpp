/*
 * Runs a TOxObjectList over shapes that write their key into a shared vector when destroyed, which
 * makes the list's frees visible. The tests fill a list, change or shrink it, and compare that
 * vector with the keys that should have gone. The vector is declared before the list, so it is
 * still alive when the list's own destructor frees the remaining shapes. Sorted mode, extraction
 * and lookup by class are checked on the same shapes.
 */
#include "OxObjectList.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

class TShape {
public:
    TShape(int key, std::vector<int>* destroyed)
        : Key(key)
        , Destroyed(destroyed)
    {
    }
    virtual ~TShape()
    {
        if (Destroyed)
            Destroyed->push_back(Key);
    }
    int Key;
    // Null switches recording off, which search keys and tests that ignore destruction use.
    std::vector<int>* Destroyed;
};

class TCircle : public TShape {
public:
    using TShape::TShape;
    std::vector<int> Payload = std::vector<int>(16, 7); // freed only through the virtual destructor
};

class TSmallCircle : public TCircle {
public:
    using TCircle::TCircle;
};

int CompareShapes(const TShape* a, const TShape* b)
{
    // The difference of two comparisons gives -1, 0 or 1 and cannot overflow as a subtraction of
    // keys could: keys 1 and 4 give 0 - 1 = -1.
    return (a->Key > b->Key) - (a->Key < b->Key);
}

// Catches E and types derived from it; another exception type passes through and fails the test. A
// call that raises nothing gives a marker text that matches no expected message.
template <class E, class F> QString ErrorText(F action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

TEST(OxObjectList, OwnsByDefaultAndFreesDerivedObjects)
{
    std::vector<int> destroyed;
    {
        // The inner block ends the list's life before the last check, so the count of 3 includes
        // the two shapes freed by its destructor.
        TOxObjectList<TShape> list;
        EXPECT_TRUE(list.GetOwnsObjects());
        list.Add(new TShape(1, &destroyed));
        list.Add(new TCircle(2, &destroyed));
        list.Add(new TShape(3, &destroyed));
        list.Remove(list[0]);
        EXPECT_EQ(destroyed, std::vector<int>({ 1 }));
    }
    EXPECT_EQ(destroyed.size(), 3u);
}

TEST(OxObjectList, NonOwningListFreesNothing)
{
    std::vector<int> destroyed;
    // This shape lives on the stack, so a list that deleted it would corrupt memory. It is added
    // twice to cover both Delete and the list's destructor, and it outlives the check, so its own
    // destruction is not counted.
    TShape shape(1, &destroyed);
    {
        TOxObjectList<TShape> list(false);
        list.Add(&shape);
        list.Delete(0);
        list.Add(&shape);
    }
    EXPECT_TRUE(destroyed.empty());
}

TEST(OxObjectList, SortedListRefusesPositionalChangesButAddKeepsOrder)
{
    std::vector<int> destroyed;
    TOxObjectList<TShape> list;
    list.Sorted = true;
    list.SortCompare = CompareShapes;
    for (int key : { 3, 1, 2 })
        list.Add(new TShape(key, &destroyed));
    EXPECT_EQ(list[0]->Key, 1);
    EXPECT_EQ(list[2]->Key, 3);

    // A stack object offered to an owning list: the refusals must come before it is stored, or the
    // list would later delete it. AddArray is refused here although Add is allowed.
    TShape outside(9, nullptr);
    const QString sortedError = QStringLiteral("Operation not allowed on sorted list");
    EXPECT_EQ(ErrorText<EListError>([&] { list.Insert(0, &outside); }), sortedError);
    EXPECT_EQ(ErrorText<EListError>([&] { list.Move(0, 1); }), sortedError);
    EXPECT_EQ(ErrorText<EListError>([&] { list.Exchange(0, 1); }), sortedError);
    EXPECT_EQ(ErrorText<EListError>([&] { list.AddArray({ &outside }); }), sortedError);
    EXPECT_EQ(ErrorText<EListError>([&] { list.InsertArray({ &outside }); }), sortedError);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_TRUE(destroyed.empty());
}

TEST(OxObjectList, SortedIgnoreFreesTheNewObject)
{
    std::vector<int> destroyed;
    TOxObjectList<TShape> list;
    list.Sorted = true;
    list.Duplicates = dupIgnore;
    list.SortCompare = CompareShapes;
    list.Add(new TShape(1, &destroyed));
    list.Add(new TShape(4, &destroyed));
    // The result 1 is the index of the shape with key 4 already held. The new circle is freed at
    // once, hence one 4 in the vector and a count of 2.
    EXPECT_EQ(list.Add(new TCircle(4, &destroyed)), 1);
    EXPECT_EQ(destroyed, std::vector<int>({ 4 }));
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(OxObjectList, FindMessagesNameTheObjectList)
{
    TOxObjectList<TShape> list;
    TShape key(1, nullptr);
    int index = 0;
    // Neither condition is met yet, so this message also shows that sorting is checked before the
    // compare function.
    EXPECT_EQ(ErrorText<Exception>([&] { list.Find(&key, index); }),
        QStringLiteral("TOxObjectList.Find List must be sorted."));
    list.Sorted = true;
    EXPECT_EQ(ErrorText<Exception>([&] { list.Find(&key, index); }),
        QStringLiteral("TOxObjectList.Find A SortCompareFunction must be assigned."));
}

TEST(OxObjectList, EmptyListGivesNullForTopAndExtraction)
{
    TOxObjectList<TShape> list;
    EXPECT_EQ(list.Top(), nullptr);
    EXPECT_EQ(list.ExtractFirst(), nullptr);
    EXPECT_EQ(list.ExtractLast(), nullptr);
}

TEST(OxObjectList, ExtractedObjectsAreNotFreed)
{
    std::vector<int> destroyed;
    TOxObjectList<TShape> list;
    list.AddArray({ new TShape(1, &destroyed), new TShape(2, &destroyed), new TShape(3, &destroyed) });
    // Extraction hands ownership to the caller, so the pointers need an owner here. Shape 2 stays
    // with the list.
    std::unique_ptr<TShape> first(list.ExtractFirst());
    std::unique_ptr<TShape> last(list.ExtractLast());
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(first->Key, 1);
    EXPECT_EQ(last->Key, 3);
    EXPECT_EQ(list.Top()->Key, 2);
}

TEST(OxObjectList, FindInstanceOfExactOrDerived)
{
    TOxObjectList<TShape> list;
    list.Add(new TShape(0, nullptr));
    list.Add(nullptr);
    list.Add(new TSmallCircle(2, nullptr));
    list.Add(new TCircle(3, nullptr));
    // An exact search passes over the TSmallCircle at 2 and stops at 3; the next one accepts
    // derived classes and stops at 2.
    EXPECT_EQ(list.FindInstanceOf<TCircle>(true), 3);
    EXPECT_EQ(list.FindInstanceOf<TCircle>(false), 2);
    // The second argument is the start index: from 1 the null entry is skipped and 2 matches,
    // while a start at 3 is already past the one TSmallCircle.
    EXPECT_EQ(list.FindInstanceOf<TShape>(false, 1), 2);
    EXPECT_EQ(list.FindInstanceOf<TSmallCircle>(true, 3), -1);
}

} // namespace
