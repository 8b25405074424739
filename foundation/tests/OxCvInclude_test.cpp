/*
 * Checks the identifier pairs made of a repository and an entity part, the lists and trees that
 * hold them, and the change items, version text and exception that accompany them. The list tests
 * build a list from a few fixed identifiers and compare its order through Entities, which also
 * makes nil entries visible. Much of the rest concerns ownership: which calls copy, which take
 * over a pointer and which hand one back.
 */
#include "OxCvInclude.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

const QString ReposA = QStringLiteral("{6F1C2A40-1B2C-4D5E-8F90-A1B2C3D4E5F6}");
// Sorts before EntityB because "0" comes before "F", which the sorted-list tests depend on. Its
// capital letters matter too: the case test needs toLower to change it.
const QString EntityA = QStringLiteral("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
const QString EntityB = QStringLiteral("{FFFFFFFF-0000-4000-8000-000000000001}");

// Only an exception of type E is turned into text; another type passes through and fails the test.
// The marker returned when nothing is thrown differs from the message the caller expects.
template <class E, class F> QString ErrorText(F action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

std::vector<QString> Entities(const TOxRQIdList& list)
{
    std::vector<QString> entities;
    for (const TOxRQId* id : list)
        entities.push_back(id ? id->EntityId : QStringLiteral("<nil>"));
    return entities;
}

// Only the entity part loses its surrounding blanks; the repository part keeps them. Text without
// a comma gives an empty pair, even when it is a complete identifier.
TEST(OxCvInclude, StrToRQIdSplitsAtTheFirstCommaAndTrimsTheSecondPart)
{
    const struct {
        QString Text;
        QString ReposId;
        QString EntityId;
    } cases[] = {
        { ReposA + "," + EntityA, ReposA, EntityA },
        { " " + ReposA + " , " + EntityA + " \t", " " + ReposA + " ", EntityA },
        { ReposA, "", "" },
        { "", "", "" },
        { ",", "", "" },
        { "a,b,c", "a", "b,c" },
    };
    for (const auto& c : cases) {
        const TOxRQId id = StrToRQId(c.Text);
        EXPECT_EQ(id.ReposId, c.ReposId) << c.Text.toStdString();
        EXPECT_EQ(id.EntityId, c.EntityId) << c.Text.toStdString();
    }
    const TOxRQId id = MakeRQId(ReposA, EntityA);
    EXPECT_EQ(StrToRQId(RQIdToStr(id)), id);
    EXPECT_EQ(RQIdToStr(NullRQId), QStringLiteral(","));
}

// Capitals sort before small letters, so the upper-case identifier is the lesser one. The
// repository part decides first: ("b", "a") is greater than ("a", "z"), and the entity part counts
// only when the repositories are equal. A nil entry compares greater than a real one.
TEST(OxCvInclude, SameAndCompareAreCaseSensitive)
{
    const TOxRQId upper = MakeRQId(ReposA, EntityA);
    const TOxRQId lower = MakeRQId(ReposA, EntityA.toLower());
    EXPECT_FALSE(SameRQId(upper, lower));
    EXPECT_TRUE(SameRQId(NullRQId, TOxRQId()));
    EXPECT_LT(CompareRQId(upper, lower), 0);
    EXPECT_GT(CompareRQId(MakeRQId("b", "a"), MakeRQId("a", "z")), 0);
    EXPECT_LT(CompareRQId(MakeRQId("a", "a"), MakeRQId("a", "b")), 0);
    EXPECT_EQ(CompareRQId(upper, upper), 0);

    const TOxRQId a = MakeRQId("a", "a");
    EXPECT_LT(CompareRQIdEntries(&a, nullptr), 0);
    EXPECT_GT(CompareRQIdEntries(nullptr, &a), 0);
    EXPECT_EQ(CompareRQIdEntries(nullptr, nullptr), 0);
    EXPECT_EQ(DupRQId(nullptr), nullptr);
}

TEST(OxCvInclude, SortedListKeepsNilEntriesAtItsEnd)
{
    TOxRQIdList list;
    list.Sorted = true;
    list.AddOwned(nullptr);
    list.Add(MakeRQId(ReposA, EntityB));
    list.AddOwned(nullptr);
    list.AddOwned(NewRQId(MakeRQId(ReposA, EntityA)));
    EXPECT_EQ(Entities(list), std::vector<QString>({ EntityA, EntityB, "<nil>", "<nil>" }));
}

// The equal entries stand at 0 and 3. Remove drops the one IndexOf finds, at 3, so the next search
// gives 0; had it dropped the first, the answer would be 2. Removing an absent identifier changes
// nothing, which leaves three entries.
TEST(OxCvInclude, IndexOfReturnsTheHigherOfTwoEqualEntries)
{
    TOxRQIdList list;
    const TOxRQId id = MakeRQId(ReposA, EntityA);
    list.Add(id);
    list.AddOwned(nullptr);
    list.Add(MakeRQId(ReposA, EntityB));
    list.Add(id);
    EXPECT_EQ(list.IndexOf(id), 3);
    EXPECT_EQ(list.IndexOf(MakeRQId(ReposA, "{x}")), -1);
    list.Remove(id);
    EXPECT_EQ(list.IndexOf(id), 0);
    list.Remove(MakeRQId(ReposA, "{x}"));
    EXPECT_EQ(list.GetCount(), 3);
}

// Add answers the position. With dupIgnore, a goes in before b and moves it to 1, so adding b
// again answers 1, the existing entry's position.
TEST(OxCvInclude, SortedAddAppliesTheDuplicatesPolicy)
{
    const TOxRQId a = MakeRQId(ReposA, EntityA);
    const TOxRQId b = MakeRQId(ReposA, EntityB);
    TOxRQIdList list;
    list.Sorted = true;
    list.Duplicates = dupIgnore;
    EXPECT_EQ(list.Add(b), 0);
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(list.Add(b), 1);
    EXPECT_EQ(list.AddOwned(NewRQId(b)), 1); // the list deletes the ignored copy
    EXPECT_EQ(list.GetCount(), 2);

    list.Duplicates = dupError;
    EXPECT_EQ(ErrorText<EListError>([&] { list.Add(a); }),
        QStringLiteral("List does not allow duplicate RQIds (%1)").arg(RQIdToStr(a)));
    EXPECT_THROW(list.AddOwned(NewRQId(a)), EListError); // the refused copy is deleted too
    EXPECT_EQ(list.GetCount(), 2);

    list.Duplicates = dupAccept;
    // An accepted duplicate goes in front of its equal, so the answer is 0.
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(Entities(list), std::vector<QString>({ EntityA, EntityA, EntityB }));
    list.Remove(b);
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(OxCvInclude, ListsOwnTheirCopies)
{
    TOxRQId id = MakeRQId(ReposA, EntityA);
    TOxRQIdList list;
    list.Add(id);
    id.EntityId = EntityB;
    EXPECT_EQ(list[0]->EntityId, EntityA);

    list.SetItem(0, NewRQId(id)); // the replaced copy is freed
    list.Add(NullRQId);
    TOxRQIdList copy;
    copy.Add(id);
    // Assign replaces the entry already there, giving two entries and not three, and copies each
    // identifier instead of sharing the pointer.
    copy.Assign(list);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_NE(copy[0], list[0]);
    EXPECT_EQ(*copy[0], *list[0]);

    // The extracted entry no longer belongs to the list, so the caller has to delete it.
    TOxRQId* extracted = copy.ExtractFirst();
    EXPECT_EQ(extracted->EntityId, EntityB);
    delete extracted;
    copy.SetCount(0);
}

// Nothing here deletes a node, since Add hands it to the parent's list. The node added last is
// left for the root's destructor to free.
TEST(OxCvInclude, TreeNodesOwnTheirChildren)
{
    TOxRQIdTreeNode root;
    auto* child = new TOxRQIdTreeNode(MakeRQId(ReposA, EntityA));
    child->Nodes->Add(new TOxRQIdTreeNode(MakeRQId(ReposA, EntityB)));
    EXPECT_EQ(root.Nodes->Add(child), 0);
    EXPECT_EQ(root.Nodes->GetCount(), 1);
    EXPECT_EQ(root.Nodes->GetNode(0)->Nodes->GetNode(0)->Id.EntityId, EntityB);
    EXPECT_THROW(root.Nodes->GetNode(1), EListError);
    root.Nodes->Clear();
    EXPECT_EQ(root.Nodes->GetCount(), 0);
    root.Nodes->Add(new TOxRQIdTreeNode());
}

TEST(OxCvInclude, ChangeItemsAndTheirLists)
{
    const TOxChangeItem defaults;
    EXPECT_EQ(defaults.TypeCode, -1);
    EXPECT_EQ(defaults.FromId, NullRQId);

    auto* change = new TOxChangeItem;
    change->ChangeKind = 6;
    TOxChangeItemList owning;
    owning.Add(change);
    {
        // Built with false, this list does not own its items. Reading the change through the other
        // list after the block shows that the wrapper's end left it alive.
        TOxChangeItemList wrapper(false);
        wrapper.Add(change);
        EXPECT_EQ(wrapper.GetItem(0)->ChangeKind, 6);
    }
    EXPECT_EQ(owning.GetItem(0)->ChangeKind, 6);
}

// The high 16 bits are the major number and the low 16 the minor. 0x0002000A is 2 and 10, giving
// "2.10"; two digits are a minimum, so 0x0003007B gives "3.123".
TEST(OxCvInclude, FormatVersionNumberGivesTwoMinorDigits)
{
    const struct {
        quint32 Version;
        QString Text;
    } cases[] = {
        { 0x00010000, "1.00" },
        { 0x00020005, "2.05" },
        { 0x0002000A, "2.10" },
        { 0x00000000, "0.00" },
        { 0x0003007B, "3.123" },
        { 0xFFFFFFFF, "65535.65535" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatVersionNumber(c.Version), c.Text) << c.Version;
}

// Caught by reference to the base class, the exception keeps its real type, so a general handler
// can still get at the code with a cast.
TEST(OxCvInclude, CvExceptionCarriesItsCode)
{
    try {
        throw EOxCvException(QStringLiteral("Row not found"), 6);
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Row not found"));
        const auto* numbered = dynamic_cast<const EOxCvException*>(&error);
        ASSERT_NE(numbered, nullptr);
        EXPECT_EQ(numbered->ErrorCode(), 6);
    }
}

} // namespace
