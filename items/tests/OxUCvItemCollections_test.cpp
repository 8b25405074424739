/*
 * Tests how items are linked to each other and how those links are walked, over one or two
 * in-memory repositories. A link is added through an item's child or parent collection, which
 * checks the caption, the two ends and the repositories, then queues the link until the commit.
 * Iterators select links, related items or extensions by bit masks and take a snapshot at First.
 * The cross-repository tests also need a controller that finds the services of a repository by its
 * id. The last tests cover lists of items and of paths.
 */
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;
using TRelshipPtr = std::shared_ptr<IOxCvRelationship>;

// The captions of what an iterator gives, in its order.
QStringList Captions(IOxInterfaceIterator<IOxCvRelationship>& iterator)
{
    QStringList captions;
    // First starts the walk anew, so an iterator that has already been used gives a fresh snapshot
    // here and not the rest of its old one.
    for (iterator.First(); !iterator.IsDone(); iterator.Next())
        captions << iterator.GetCurrent()->GetCaption();
    return captions;
}

// Gives the ids in the iterator's order, which the tests do not rely on when several items are
// expected; they sort both sides first.
QStringList Ids(IOxInterfaceIterator<IOxCvItem>& iterator)
{
    QStringList ids;
    for (iterator.First(); !iterator.IsDone(); iterator.Next())
        ids << iterator.GetCurrent()->GetId();
    return ids;
}

// The list is taken by value, so the caller's list keeps its order. The sort is case-sensitive,
// which puts capitals before small letters: "X" comes before "fromQ".
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// Stands in for the repositories controller, over the fixtures of a test.
class TTestRepositoriesCtlr : public TOxCvRepositoriesCtlr {
public:
    // The object registers itself as the global controller, so one built later takes the place of
    // an earlier one. Destroying it leaves no controller set; the earlier one does not come back.
    TTestRepositoriesCtlr() { SetRepositoriesCtlr(this); }
    ~TTestRepositoriesCtlr() override { SetRepositoriesCtlr(nullptr); }

    // The map keeps a plain pointer into the fixture and does not own it, so the fixture has to
    // outlive the lookups made through this controller.
    void Add(TOxMemRepositoryFixture& repository) { FInfoSvcs[repository.RepositoryId()] = repository.InfoSvcs.get(); }
    TOxInfoSvcs* FindInfoSvcs(const QString& repositoryId) override
    {
        const auto found = FInfoSvcs.find(repositoryId);
        // Null tells the caller that no such repository is open. The related-items iterators then
        // pass over links that lead there.
        return found != FInfoSvcs.end() ? found->second : nullptr;
    }
    QString GetDefaultRepositoryId() override { return {}; }

private:
    std::map<QString, TOxInfoSvcs*> FInfoSvcs;
};

} // namespace

// ---- Unique captions ----

struct UniqueCaptionCase {
    // One call of MakeCaptionUnique: the caption wanted, the captions already in use and the
    // result. A caption that is not in use comes back unchanged.
    const char* caption;
    QStringList taken;
    const char* expected;
};

class MakeCaptionUniqueTest : public ::testing::TestWithParam<UniqueCaptionCase> { };

TEST_P(MakeCaptionUniqueTest, AppendsTheNextFreeNumber)
{
    const UniqueCaptionCase c = GetParam();
    // MakeCaptionUnique knows nothing of where captions are kept; it asks this predicate about its
    // candidates. The comparison ignores case here, so "REPORT" blocks "report".
    const auto isUnique = [&](const QString& candidate) { return !c.taken.contains(candidate, Qt::CaseInsensitive); };
    EXPECT_EQ(MakeCaptionUnique(QString::fromUtf8(c.caption), isUnique), QString::fromUtf8(c.expected));
}

// Counting starts from the number the caption already ends with, or else at 2. For "Report (9)"
// the 9 is read, 10 is found taken and 11 is free. For "Max (2147483647)" the next number is
// 2147483648, which does not fit a signed 32-bit integer, so the counter has to be able to go
// beyond that range.
INSTANTIATE_TEST_SUITE_P(Captions, MakeCaptionUniqueTest,
    ::testing::Values(UniqueCaptionCase { "Report", {}, "Report" },
        UniqueCaptionCase { "Report", { "Report" }, "Report (2)" },
        UniqueCaptionCase { "Report", { "Report", "Report (2)" }, "Report (3)" },
        UniqueCaptionCase { "Report (2)", { "Report (2)" }, "Report (3)" },
        UniqueCaptionCase { "Report (9)", { "Report (9)", "Report (10)" }, "Report (11)" },
        // Compared without regard to case.
        UniqueCaptionCase { "report", { "REPORT", "Report (2)" }, "report (3)" },
        // Counting goes on past a gap only from the number given.
        UniqueCaptionCase { "Report (5)", { "Report (5)", "Report (2)" }, "Report (6)" },
        // Only a final blank and a number in parentheses count as a number.
        UniqueCaptionCase { "Report(2)", { "Report(2)" }, "Report(2) (2)" },
        UniqueCaptionCase { "Report (x)", { "Report (x)" }, "Report (x) (2)" },
        UniqueCaptionCase { "Report (2) final", { "Report (2) final" }, "Report (2) final (2)" },
        UniqueCaptionCase { "(7)", { "(7)" }, "(7) (2)" },
        // A number too big to convert counts as 0.
        UniqueCaptionCase { "Report (99999999999)", { "Report (99999999999)" }, "Report (1)" },
        UniqueCaptionCase { "Max (2147483647)", { "Max (2147483647)" }, "Max (2147483648)" },
        // The blank before the number goes; other blanks stay.
        UniqueCaptionCase { "Two  (3)", { "Two  (3)" }, "Two  (4)" },
        UniqueCaptionCase { "50%1 done", { "50%1 done" }, "50%1 done (2)" }));

// ---- Over the in-memory repository ----

class CvItemCollectionsTest : public ::testing::Test {
protected:
    TOxMemRepositoryFixture Repo;
    // Initialised from Repo, so it must stay declared after it. It is also released before the
    // repository is destroyed.
    TItemPtr Root = Repo.Root();
};

TEST_F(CvItemCollectionsTest, PoliciesStartAsTheItemDefaults)
{
    TItemPtr folder = Repo.NewFolder(Root, QStringLiteral("Folder"));
    TOxCvRelationships& children = folder->GetChildRelationships();
    TOxCvRelationships& parents = folder->GetParentRelationships();
    EXPECT_EQ(children.GetDirection(), TOxCvRelationships::DirectionChildren);
    EXPECT_EQ(parents.GetDirection(), TOxCvRelationships::DirectionParents);
    // Both directions start with the same answers. Nature 9 is not one of the three natures, and
    // such a value is treated as the strictest case, Refuse.
    for (TOxCvRelationships* collection : { &children, &parents }) {
        EXPECT_EQ(collection->GetCaptionPolicy(OxNatureHolding), OxCaptionPolicyRefuse);
        EXPECT_EQ(collection->GetCaptionPolicy(OxNatureEmbedding), OxCaptionPolicyAllow);
        EXPECT_EQ(collection->GetCaptionPolicy(OxNatureReference), OxCaptionPolicyAllow);
        EXPECT_EQ(collection->GetCaptionPolicy(9), OxCaptionPolicyRefuse);
    }
    // The child collection follows the item's setting at once, although it was obtained earlier.
    // The parent collection keeps answering Allow, because the setting is about the captions of
    // the item's children.
    folder->SetDuplicateCaptionsEmbedding(OxCaptionPolicyAppendNumber);
    EXPECT_EQ(children.GetCaptionPolicy(OxNatureEmbedding), OxCaptionPolicyAppendNumber);
    EXPECT_EQ(parents.GetCaptionPolicy(OxNatureEmbedding), OxCaptionPolicyAllow);
}

struct CaptionPolicyCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char* name;
    // In the cases 1 allows duplicates, 2 refuses them with an error and 3 appends a number. 7
    // stands for a value that is not a known policy.
    quint8 policy;
    quint8 nature;
    const char* caption;
    // Empty: the link is refused without an error (null).
    const char* expectedCaption;
    // Null when no error is expected. When it is set, the test checks the error and returns, and
    // expectedCaption is not looked at.
    const char* expectedError;
};

class CaptionPolicyTest : public ::testing::TestWithParam<CaptionPolicyCase> { };

// The parent holds "Notes" and "Notes (2)" as held children and "Notes" as
// an embedded one; a new link of the case's nature is then added.
TEST_P(CaptionPolicyTest, NewLinkUnderThePolicy)
{
    const CaptionPolicyCase c = GetParam();
    TOxMemRepositoryFixture repo;
    TItemPtr parent = repo.NewFolder(repo.Root(), QStringLiteral("Parent"));
    repo.NewFolder(parent, QStringLiteral("Notes"));
    repo.NewFolder(parent, QStringLiteral("Notes (2)"));
    TItemPtr embedded = repo.NewItem(0);
    // This link has the same caption as a held child. It is accepted because captions are compared
    // within one nature, and because embedding allows duplicates by default.
    ASSERT_TRUE(parent->GetChildRelationships().AddItem(embedded, OxNatureEmbedding, QStringLiteral("Notes")));
    repo.Commit();

    // Just the policy of the nature under test is changed; the other two keep their defaults. It
    // happens after the children are in place, so the setup does not depend on the case.
    switch (c.nature) {
    case OxNatureHolding:
        parent->SetDuplicateCaptionsHolding(c.policy);
        break;
    case OxNatureEmbedding:
        parent->SetDuplicateCaptionsEmbedding(c.policy);
        break;
    default:
        parent->SetDuplicateCaptionsReference(c.policy);
    }
    TItemPtr child = repo.NewItem(0);
    const int relationshipsBefore = parent->GetChildRelationships().GetCount();
    if (c.expectedError != nullptr) {
        ExpectRepositoryError(
            [&] { parent->GetChildRelationships().AddItem(child, c.nature, QString::fromUtf8(c.caption)); },
            reInvalidParameter, QString::fromUtf8(c.expectedError));
        return;
    }
    TRelshipPtr relationship = parent->GetChildRelationships().AddItem(child, c.nature, QString::fromUtf8(c.caption));
    if (c.expectedCaption == nullptr) {
        EXPECT_FALSE(relationship);
        // Commit before counting, so that a link queued in spite of the null result would be
        // noticed.
        repo.Commit();
        EXPECT_EQ(parent->GetChildRelationships().GetCount(), relationshipsBefore);
        return;
    }
    ASSERT_TRUE(relationship);
    EXPECT_EQ(relationship->GetCaption(), QString::fromUtf8(c.expectedCaption));
    repo.Commit();
    EXPECT_EQ(parent->GetChildRelationships().GetCount(), relationshipsBefore + 1);
}

// With policy 3, a held "Notes" meets "Notes" and "Notes (2)" and becomes "Notes (3)", while an
// embedded one meets just the embedded "Notes" and becomes "Notes (2)". An unknown policy lets a
// free caption pass and answers a duplicate with null. An empty caption is an error even under
// Allow, so that check does not depend on the policy.
INSTANTIATE_TEST_SUITE_P(Policies, CaptionPolicyTest,
    ::testing::Values(CaptionPolicyCase { "AllowHeld", 1, OxNatureHolding, "Notes", "Notes", nullptr },
        CaptionPolicyCase { "RefuseHeld", 2, OxNatureHolding, "Notes", nullptr,
            "Error: An item with caption \"Notes\" already exists." },
        CaptionPolicyCase { "RefuseHeldOtherCase", 2, OxNatureHolding, "notes", nullptr,
            "Error: An item with caption \"notes\" already exists." },
        CaptionPolicyCase { "RefuseHeldUnique", 2, OxNatureHolding, "Other", "Other", nullptr },
        CaptionPolicyCase { "NumberHeld", 3, OxNatureHolding, "Notes", "Notes (3)", nullptr },
        CaptionPolicyCase { "NumberHeldNumbered", 3, OxNatureHolding, "Notes (2)", "Notes (3)", nullptr },
        // Captions are compared per nature: the held "Notes (2)" does not count.
        CaptionPolicyCase { "NumberEmbedded", 3, OxNatureEmbedding, "Notes", "Notes (2)", nullptr },
        CaptionPolicyCase { "RefuseEmbeddedUnique", 2, OxNatureEmbedding, "Notes (2)", "Notes (2)", nullptr },
        CaptionPolicyCase { "RefuseReferenceUnique", 2, OxNatureReference, "Notes", "Notes", nullptr },
        CaptionPolicyCase { "UnknownPolicyRefusesSilently", 7, OxNatureHolding, "Notes", nullptr, nullptr },
        CaptionPolicyCase { "UnknownPolicyUnique", 7, OxNatureHolding, "New", "New", nullptr },
        CaptionPolicyCase { "EmptyAllow", 1, OxNatureHolding, "", nullptr, "Error: Title may not be empty" },
        CaptionPolicyCase { "EmptyRefuse", 2, OxNatureReference, "", nullptr, "Error: Title may not be empty" },
        CaptionPolicyCase { "EmptyNumber", 3, OxNatureEmbedding, "", nullptr, "Error: Title may not be empty" }),
    [](const ::testing::TestParamInfo<CaptionPolicyCase>& info) { return std::string(info.param.name); });

// These two functions apply the caption rules to an item's real children. Their last arguments
// narrow the comparison: a mask of natures, and one child to leave out, or null to leave out none.
TEST_F(CvItemCollectionsTest, UniqueChildCaptionsOfAnItem)
{
    TItemPtr parent = Repo.NewFolder(Root, QStringLiteral("Parent"));
    Repo.NewFolder(parent, QStringLiteral("Report (9)"));
    TItemPtr tenth = Repo.NewFolder(parent, QStringLiteral("Report (10)"));
    TItemPtr referenced = Repo.NewItem(0);
    parent->GetChildRelationships().AddItem(referenced, OxNatureReference, QStringLiteral("Linked"));
    Repo.Commit();

    EXPECT_EQ(MakeChildCaptionUnique(*parent, QStringLiteral("Report (9)"), OxNaturesHolding, nullptr),
        QStringLiteral("Report (11)"));
    EXPECT_FALSE(IsChildCaptionUnique(*parent, QStringLiteral("REPORT (10)"), OxNaturesHolding, nullptr));
    // The excluded item's own caption does not count (as when it is renamed).
    EXPECT_TRUE(IsChildCaptionUnique(*parent, QStringLiteral("Report (10)"), OxNaturesHolding, tenth.get()));
    // Natures filter; an empty set means all of them.
    EXPECT_TRUE(IsChildCaptionUnique(*parent, QStringLiteral("Linked"), OxNaturesHolding, nullptr));
    EXPECT_FALSE(IsChildCaptionUnique(*parent, QStringLiteral("Linked"), 0, nullptr));
    // The caption compared is the one on the link. "Linked" is in use among the references, so the
    // first number tried, 2, is the result.
    EXPECT_EQ(MakeChildCaptionUnique(*parent, QStringLiteral("Linked"), OxNaturesReference, nullptr),
        QStringLiteral("Linked (2)"));
}

TEST_F(CvItemCollectionsTest, ALinkToItselfIsRefused)
{
    TItemPtr folder = Repo.NewFolder(Root, QStringLiteral("Folder"));
    ExpectRepositoryError(
        [&] { folder->GetChildRelationships().AddNew(folder->GetRQId(), OxNatureReference, QStringLiteral("Me")); },
        reInvalidParameter, QStringLiteral("Cannot created a relationship between an item and itself"));

    // A relationship built by the caller takes another way in and gets its own error text. Its
    // from-end is not set yet, so the collection has to compare the to-end with the item it
    // belongs to.
    auto relationship = TOxCvRelationship::Create(Repo.Context.get(), Repo.InfoSvcs.get());
    relationship->SetLoaded(true);
    relationship->SetCaption(QStringLiteral("Me"));
    relationship->SetToItemRQId(folder->GetRQId());
    ExpectRepositoryError([&] { folder->GetChildRelationships().AddRelationship(relationship); }, reInvalidParameter,
        QStringLiteral("Error adding new relationship to relationship list. Item related to Self."));
}

TEST_F(CvItemCollectionsTest, AddNewMakesAQueuedPlainRelationship)
{
    TItemPtr parent = Repo.NewFolder(Root, QStringLiteral("Parent"));
    TItemPtr child = Repo.NewFolder(Root, QStringLiteral("Child"));
    Repo.Commit();

    // Taken before the call as a lower bound, because the exact creation time cannot be known in
    // advance.
    const TOxDateTime before = NowUtc();
    TRelshipPtr relationship = parent->GetChildRelationships().AddNew(
        child->GetRQId(), OxNatureHolding, QStringLiteral("Held"), QStringLiteral("{GIVEN-ID}"));
    ASSERT_TRUE(relationship);
    EXPECT_EQ(relationship->GetId(), QStringLiteral("{GIVEN-ID}"));
    EXPECT_EQ(relationship->GetRelationshipType(), OxRelshipTypePlain);
    EXPECT_EQ(relationship->GetFromItemRQId(), parent->GetRQId());
    EXPECT_EQ(relationship->GetToItemRQId(), child->GetRQId());
    EXPECT_GE(relationship->GetCreatedTimestamp(), before);
    // The new link is already queued when AddNew returns, under the id that was given. It reaches
    // the storage with the next commit.
    EXPECT_TRUE(Repo.InfoSvcs->GetPendingUpdates(Repo.Session())
                    .contains(TOxISPendingUpdateInfo {
                        OxEntityKindRelationship, QStringLiteral("{GIVEN-ID}"), OxChangeKindNew, true }));
    Repo.Commit();

    // Without a given id the relationship gets a new GUID text.
    TRelshipPtr second
        = parent->GetChildRelationships().AddNew(child->GetRQId(), OxNatureReference, QStringLiteral("Linked"));
    ASSERT_TRUE(second);
    // A GUID in text form has 36 characters with its hyphens, and the two braces make 38.
    EXPECT_EQ(second->GetId().size(), 38);
    Repo.Commit();
    // The same two items may be linked twice with different natures. The mask 0 asks for all
    // natures, so both links appear.
    EXPECT_EQ(Sorted(Captions(*parent->GetChildRelationships().GetIterator(0))), (QStringList { "Held", "Linked" }));
    EXPECT_EQ(Captions(*child->GetParentRelationships().GetIterator(OxNaturesReference)), QStringList { "Linked" });
}

TEST_F(CvItemCollectionsTest, ParentCollectionLinksFromTheOtherItem)
{
    // The caption "Taken" is in use below the parent and "Own child" below the item itself. This
    // lets the test tell whose children the caption is compared with.
    TItemPtr parent = Repo.NewFolder(Root, QStringLiteral("Parent"));
    Repo.NewFolder(parent, QStringLiteral("Taken"));
    TItemPtr item = Repo.NewFolder(Root, QStringLiteral("Item"));
    Repo.NewFolder(item, QStringLiteral("Own child"));
    Repo.Commit();

    // The caption joins the parent's children: a duplicate there is refused,
    // a caption only the item's own children carry is not.
    ExpectRepositoryError(
        [&] { item->GetParentRelationships().AddNew(parent->GetRQId(), OxNatureHolding, QStringLiteral("taken")); },
        reInvalidParameter, QStringLiteral("Error: An item with caption \"taken\" already exists."));
    TRelshipPtr relationship
        = item->GetParentRelationships().AddNew(parent->GetRQId(), OxNatureHolding, QStringLiteral("Own child"));
    ASSERT_TRUE(relationship);
    // The new link runs from the other item to this one, the reverse of what a child collection
    // makes.
    EXPECT_EQ(relationship->GetFromItemRQId(), parent->GetRQId());
    EXPECT_EQ(relationship->GetToItemRQId(), item->GetRQId());
    Repo.Commit();
    // The root, which has held the item since its creation, and the newly linked parent make two.
    EXPECT_EQ(item->GetParentCount(), 2);
}

TEST_F(CvItemCollectionsTest, AddItemGivesAnIdMarksEmbeddedAndQueuesTheNewItem)
{
    TItemPtr container = Repo.NewFolder(Root, QStringLiteral("Container"));
    Repo.Commit();
    // A new item object without an id, not yet queued.
    TItemPtr embedded = Repo.Context->CreateItem(Repo.InfoSvcs.get(), 0);
    // The object is new and has nothing stored to load, so it is marked as loaded before it is
    // used.
    embedded->SetLoaded(true);
    ASSERT_TRUE(embedded->GetId().isEmpty());

    TRelshipPtr relationship
        = container->GetChildRelationships().AddItem(embedded, OxNatureEmbedding, QStringLiteral("Inside"));
    ASSERT_TRUE(relationship);
    EXPECT_EQ(embedded->GetId().size(), 38);
    EXPECT_TRUE(embedded->GetIsEmbedded());
    // AddItem queues the item as well as the link to it. Without that, the commit would store a
    // link whose to-end does not exist.
    const QList<TOxISPendingUpdateInfo> pending = Repo.InfoSvcs->GetPendingUpdates(Repo.Session());
    EXPECT_TRUE(
        pending.contains(TOxISPendingUpdateInfo { OxEntityKindItem, embedded->GetId(), OxChangeKindNew, true }));
    Repo.Commit();
    EXPECT_TRUE(embedded->IsStored());
    TRelshipPtr stored = Repo.GetRelationship(relationship->GetId(), true);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetToItemRQId(), embedded->GetRQId());
    EXPECT_EQ(stored->GetRelationshipNature(), OxNatureEmbedding);
}

// An embedded alarm is its task's reminder, not an attachment: the item
// model and the information services agree that it never carries IsEmbedded,
// before and after the commit and after a reload.
TEST_F(CvItemCollectionsTest, AnEmbeddedAlarmNeverCarriesIsEmbedded)
{
    RegisterMemTestItemClass(OxItemTypeAlarm);
    RegisterMemTestItemClass(OxItemTypeNote);
    TItemPtr task = Repo.NewFolder(Root, QStringLiteral("Task"));
    TItemPtr alarm = Repo.NewItem(OxItemTypeAlarm);
    TItemPtr note = Repo.NewItem(OxItemTypeNote);
    // Both items are embedded in the same way, so a difference in the flag can come just from
    // their types.
    ASSERT_TRUE(task->GetChildRelationships().AddItem(alarm, OxNatureEmbedding, QStringLiteral("Reminder")));
    ASSERT_TRUE(task->GetChildRelationships().AddItem(note, OxNatureEmbedding, QStringLiteral("Note")));
    EXPECT_FALSE(alarm->GetIsEmbedded());
    EXPECT_TRUE(note->GetIsEmbedded());
    Repo.Commit();
    EXPECT_FALSE(Repo.GetItem(alarm->GetId(), true)->GetIsEmbedded());
    EXPECT_TRUE(Repo.GetItem(note->GetId(), true)->GetIsEmbedded());
    EXPECT_FALSE(OxEmbeddingSetsIsEmbedded(OxItemTypeAlarm));
    EXPECT_TRUE(OxEmbeddingSetsIsEmbedded(OxItemTypeNote));
}

TEST_F(CvItemCollectionsTest, AddRelationshipAdoptsAndQueuesIt)
{
    TItemPtr parent = Repo.NewFolder(Root, QStringLiteral("Parent"));
    Repo.NewFolder(parent, QStringLiteral("Taken"));
    TItemPtr child = Repo.NewFolder(Root, QStringLiteral("Child"));
    Repo.Commit();
    // With this policy the duplicate caption is changed and not refused, so the test can see that
    // AddRelationship writes the caption back into the object it was given.
    parent->SetDuplicateCaptionsHolding(OxCaptionPolicyAppendNumber);

    auto relationship = TOxCvRelationship::Create(Repo.Context.get(), Repo.InfoSvcs.get());
    relationship->SetLoaded(true);
    relationship->SetCaption(QStringLiteral("Taken"));
    relationship->SetToItemRQId(child->GetRQId());
    parent->GetChildRelationships().AddRelationship(relationship);
    // The caller supplied a caption and a to-end. The collection has filled in the missing id and
    // from-end, and "Taken" has become "Taken (2)".
    EXPECT_EQ(relationship->GetId().size(), 38);
    EXPECT_EQ(relationship->GetFromItemRQId(), parent->GetRQId());
    EXPECT_EQ(relationship->GetCaption(), QStringLiteral("Taken (2)"));
    Repo.Commit();
    EXPECT_TRUE(Repo.GetRelationship(relationship->GetId(), true));

    // Refused, by an error or by the check's answer: left untouched and not
    // queued, so the next commit writes nothing of it.
    const auto refusedUnder = [&](quint8 policy) {
        // Changing the policy modifies the parent, so it is committed at once. Otherwise the
        // parent's own update would be pending later, when the queue is expected to be empty.
        parent->SetDuplicateCaptionsHolding(policy);
        Repo.Commit();
        auto refused = TOxCvRelationship::Create(Repo.Context.get(), Repo.InfoSvcs.get());
        // The values are assigned from a record, which leaves the object unmodified, where setters
        // would mark it. A later modified state would therefore come from AddRelationship. The
        // from-end is left null for the same purpose.
        TOxCvRelshipRec record;
        record.Id = NewGUIDString();
        record.Caption = QStringLiteral("Taken");
        record.ToItem = child->GetRQId();
        refused->AssignFromRec(record);
        return refused;
    };
    auto byError = refusedUnder(OxCaptionPolicyRefuse);
    EXPECT_THROW(parent->GetChildRelationships().AddRelationship(byError), EOxRepositoryException);
    // 9 is not a known policy, so the duplicate "Taken" is turned down without an exception.
    // AddRelationship returns nothing, so the untouched object and the empty queue are what shows
    // the refusal.
    auto byAnswer = refusedUnder(9);
    parent->GetChildRelationships().AddRelationship(byAnswer);
    for (const auto& refused : { byError, byAnswer }) {
        EXPECT_EQ(refused->GetFromItemRQId(), NullRQId);
        EXPECT_FALSE(refused->IsModified());
    }
    EXPECT_EQ(Repo.InfoSvcs->GetPendingUpdates(Repo.Session()).size(), 0);
    Repo.Commit();
    EXPECT_FALSE(Repo.GetRelationship(byError->GetId(), true));
    EXPECT_FALSE(Repo.GetRelationship(byAnswer->GetId(), true));
}

TEST_F(CvItemCollectionsTest, CollectionsCountTheirDirection)
{
    TItemPtr item = Repo.NewFolder(Root, QStringLiteral("Item"));
    Repo.NewFolder(item, QStringLiteral("One"));
    Repo.NewFolder(item, QStringLiteral("Two"));
    item->GetChildRelationships().AddItem(Repo.NewItem(0), OxNatureEmbedding, QStringLiteral("Three"));
    Repo.Commit();
    // The two held folders and the embedded item count together, whatever their nature. The single
    // parent link is the one from the root.
    EXPECT_EQ(item->GetChildRelationships().GetCount(), 3);
    EXPECT_EQ(item->GetParentRelationships().GetCount(), 1);
}

// ---- Iterators ----

// Item X is held by P, holds C1, embeds E, references R; Q references X.
class CvIteratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        P = Repo.NewFolder(Repo.Root(), QStringLiteral("P"));
        X = Repo.NewFolder(P, QStringLiteral("X"));
        C1 = Repo.NewFolder(X, QStringLiteral("C1"));
        E = Repo.NewItem(0);
        // Here and below, captions name the link and not the item at its end: "toR" leads from X
        // to R, and "fromQ" from Q to X. The tests use them to tell which links an iterator gave.
        X->GetChildRelationships().AddItem(E, OxNatureEmbedding, QStringLiteral("E"));
        R = Repo.NewFolder(Repo.Root(), QStringLiteral("R"));
        X->GetChildRelationships().AddItem(R, OxNatureReference, QStringLiteral("toR"));
        Q = Repo.NewFolder(Repo.Root(), QStringLiteral("Q"));
        Q->GetChildRelationships().AddItem(X, OxNatureReference, QStringLiteral("fromQ"));
        Repo.Commit();
    }

    TOxMemRepositoryFixture Repo;
    TItemPtr P, X, C1, E, R, Q;
};

TEST_F(CvIteratorTest, RelationshipsByNatureAndDirection)
{
    // natures and directions are bit masks that can be combined. The captions must be written in
    // sorted order, because the iterator's result is sorted before it is compared.
    struct IteratorCase {
        quint8 natures;
        quint8 directions;
        QStringList captions;
    };
    // The two masks treat 0 differently: no natures means all of them, but no directions selects
    // nothing. 0xF8 is not 0, so it does not count as "all natures", and having none of the three
    // nature bits it matches no link.
    const IteratorCase cases[] = {
        { 0, OxDirectionsBoth, { "C1", "E", "X", "fromQ", "toR" } },
        { OxNaturesAll, OxDirectionsBoth, { "C1", "E", "X", "fromQ", "toR" } },
        { OxNaturesHolding, OxDirectionsBoth, { "C1", "X" } },
        { OxNaturesHolding, OxDirectionsFromItem, { "C1" } },
        { OxNaturesHolding, OxDirectionsToItem, { "X" } },
        { OxNaturesEmbedding, OxDirectionsFromItem, { "E" } },
        { OxNaturesEmbedding, OxDirectionsToItem, {} },
        { OxNaturesReference, OxDirectionsBoth, { "fromQ", "toR" } },
        { OxNaturesReference, OxDirectionsToItem, { "fromQ" } },
        { OxNaturesHolding | OxNaturesReference, OxDirectionsFromItem, { "C1", "toR" } },
        { 0, OxDirectionsFromItem, { "C1", "E", "toR" } },
        { OxNaturesAll, 0, {} },
        // Bits above the three natures select nothing more.
        { 0xF8, OxDirectionsBoth, {} },
    };
    for (const IteratorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "natures " << int(c.natures) << " directions " << int(c.directions));
        auto iterator = X->GetRelationshipsIterator(c.natures, c.directions);
        EXPECT_EQ(Sorted(Captions(*iterator)), c.captions);
        // Once the walk is over, the iterator gives null and does not stay on the last link.
        EXPECT_FALSE(iterator->GetCurrent());
    }
    EXPECT_EQ(Sorted(Captions(*X->GetChildRelationships().GetIterator(0))), (QStringList { "C1", "E", "toR" }));
    EXPECT_EQ(Sorted(Captions(*X->GetParentRelationships().GetIterator(0))), (QStringList { "X", "fromQ" }));
}

TEST_F(CvIteratorTest, RelatedItemsByNatureAndDirection)
{
    // The related item is the one at the far end of the link: the to-end for links that start at
    // X, the from-end for those that lead to it. So P and Q are found although X is not their
    // parent.
    struct RelatedCase {
        quint8 natures;
        quint8 directions;
        QList<TItemPtr> items;
    };
    const RelatedCase cases[] = {
        { 0, OxDirectionsBoth, { P, C1, E, R, Q } },
        { OxNaturesHolding, OxDirectionsBoth, { P, C1 } },
        { OxNaturesHolding, OxDirectionsToItem, { P } },
        { OxNaturesHolding | OxNaturesEmbedding, OxDirectionsFromItem, { C1, E } },
        { OxNaturesReference, OxDirectionsBoth, { R, Q } },
        { OxNaturesReference, OxDirectionsToItem, { Q } },
    };
    for (const RelatedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "natures " << int(c.natures) << " directions " << int(c.directions));
        QStringList expected;
        for (const TItemPtr& item : c.items)
            expected << item->GetId();
        EXPECT_EQ(Sorted(Ids(*X->GetRelatedItemsIterator(c.natures, c.directions))), Sorted(expected));
    }
    // A parent collection looks in its own direction, so with holding alone it gives P and leaves
    // out C1.
    EXPECT_EQ(Ids(*X->GetParentRelationships().GetRelatedItemsIterator(OxNaturesHolding)), QStringList { P->GetId() });
}

TEST_F(CvIteratorTest, AnIteratorIsASnapshotTakenAtFirst)
{
    auto iterator = X->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
    iterator->First();
    // Added after First: not seen until the next First.
    Repo.NewFolder(X, QStringLiteral("C2"));
    Repo.Commit();
    QStringList seen;
    // The loop continues from the First above. The Captions helper cannot be used here, since it
    // calls First itself and would take a new snapshot.
    for (; !iterator->IsDone(); iterator->Next())
        seen << iterator->GetCurrent()->GetCaption();
    EXPECT_EQ(seen, QStringList { "C1" });
    EXPECT_EQ(Sorted(Captions(*iterator)), (QStringList { "C1", "C2" }));

    // Removed after First: passed over.
    iterator->First();
    ASSERT_FALSE(iterator->IsDone());
    // The iterator stands on one of the two links and has the other still ahead. Both are erased,
    // since the order in which it gives them is not fixed.
    for (const QString& caption : { QStringLiteral("C1"), QStringLiteral("C2") }) {
        TRelshipPtr relationship = X->FindRelationshipByCaption(caption, OxNaturesHolding, OxDirectionsFromItem);
        ASSERT_TRUE(relationship);
        relationship->Erase();
    }
    Repo.Commit();
    int remaining = 0;
    // Starts with Next, so the old snapshot is used. The entry still ahead no longer exists and is
    // skipped, which ends the walk with nothing counted.
    for (iterator->Next(); !iterator->IsDone(); iterator->Next())
        ++remaining;
    EXPECT_EQ(remaining, 0);
}

TEST_F(CvIteratorTest, RelatedItemsPassOverEndsThatAreGone)
{
    // A relationship whose to-item was never stored.
    TRelshipPtr dangling = X->GetChildRelationships().AddNew(
        MakeRQId(Repo.RepositoryId(), QStringLiteral("{00000000-0000-0000-0000-00000000DEAD}")), OxNatureReference,
        QStringLiteral("Dangling"));
    // AddNew takes the id of the other item as it is given and does not require that such an item
    // exists.
    ASSERT_TRUE(dangling);
    Repo.Commit();
    EXPECT_EQ(
        Sorted(Ids(*X->GetRelatedItemsIterator(OxNaturesReference, OxDirectionsFromItem))), QStringList { R->GetId() });
    // The two iterators differ here: the link itself is still listed, so there are two captions,
    // while the related-items walk gives just R.
    EXPECT_EQ(Captions(*X->GetRelationshipsIterator(OxNaturesReference, OxDirectionsFromItem)).size(), 2);
}

TEST(CvIteratorErrors, MissingContextOrServicesRaiseCodeTwo)
{
    TOxMemRepositoryFixture repo;
    // The constructor itself raises the error, so a wrong argument is noticed before First is
    // called.
    ExpectRepositoryError([&] { TOxCvItemRelshipsIterator(nullptr, repo.InfoSvcs.get(), QStringLiteral("{X}"), 0, 3); },
        reSystemError,
        QStringLiteral("Relationships iterator has been passed an invalid All Repositories Context object"));
    ExpectRepositoryError([&] { TOxCvItemRelshipsIterator(repo.Context.get(), nullptr, QStringLiteral("{X}"), 0, 3); },
        reSystemError, QStringLiteral("Relationships iterator has been passed an invalid Info Services object."));
}

TEST(CvExtensionsIterator, FiltersByTypeMask)
{
    TOxMemRepositoryFixture repo;
    // The extensions are read back by type after the commit, so the classes for these types have
    // to be registered first.
    for (quint8 type : { OxExtnTypeCAttribValue, OxExtnTypeRecurrence, OxExtnTypeKeyword })
        RegisterMemTestExtnClass(type);
    TItemPtr item = repo.NewFolder(repo.Root(), QStringLiteral("Item"));
    std::map<quint8, QString> ids;
    for (quint8 type : { OxExtnTypeCAttribValue, OxExtnTypeRecurrence, OxExtnTypeKeyword }) {
        auto extension = std::make_shared<TOxMemTestExtension>(repo.Context.get(), repo.InfoSvcs.get(), type);
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        item->GetExtensions().Add(extension);
        // Add sets the owner's id on the extension at once, before the commit.
        EXPECT_EQ(extension->GetItemId(), item->GetId());
        ids[type] = extension->GetId();
    }
    repo.Commit();

    // The mask has one bit per extension type, at the position of the type's number, so types can
    // be combined with "or". The mask 0 applies no filter.
    const auto collect = [&](quint32 types) {
        QStringList found;
        auto iterator = item->GetExtensions().GetIterator(types);
        for (iterator->First(); !iterator->IsDone(); iterator->Next())
            found << iterator->GetCurrent()->GetId();
        return Sorted(found);
    };
    EXPECT_EQ(collect(0), Sorted({ ids[OxExtnTypeCAttribValue], ids[OxExtnTypeRecurrence], ids[OxExtnTypeKeyword] }));
    EXPECT_EQ(collect(1u << OxExtnTypeRecurrence), QStringList { ids[OxExtnTypeRecurrence] });
    EXPECT_EQ(collect((1u << OxExtnTypeKeyword) | (1u << OxExtnTypeCAttribValue)),
        Sorted({ ids[OxExtnTypeCAttribValue], ids[OxExtnTypeKeyword] }));
    // A type that is valid but not present on the item gives an empty walk and no error.
    EXPECT_EQ(collect(1u << OxExtnTypeLock), QStringList());
}

// ---- Across repositories ----

class CvCrossRepositoryTest : public ::testing::Test {
protected:
    ~CvCrossRepositoryTest() override
    {
        // A's context holds a session on B: close it while B still exists.
        RepoA.Context->CloseSession(RepoB.InfoSvcs.get());
    }

    CvCrossRepositoryTest()
    {
        // Both repositories are registered with the controller, because an item id that names
        // another repository is resolved through it.
        Controller.Add(RepoA);
        Controller.Add(RepoB);
        InA = RepoA.NewFolder(RepoA.Root(), QStringLiteral("In A"));
        RepoA.Commit();
        InB = RepoB.NewFolder(RepoB.Root(), QStringLiteral("In B"));
        RepoB.Commit();
    }

    // The ids are fixed and different, so that items of the two repositories cannot be taken for
    // neighbours in one. Members are destroyed in reverse order, so B goes before A, which is why
    // the destructor has to close A's session on B first.
    TOxMemRepositoryFixture RepoA { { QStringLiteral("{A0000000-0000-0000-0000-00000000000A}") } };
    TOxMemRepositoryFixture RepoB { { QStringLiteral("{B0000000-0000-0000-0000-00000000000B}") } };
    TTestRepositoriesCtlr Controller;
    TItemPtr InA, InB;
};

TEST_F(CvCrossRepositoryTest, HoldingAndEmbeddingAreRefusedReferenceIsAllowed)
{
    TOxCvRelationships& children = InA->GetChildRelationships();
    // Both ways of adding are tried for both natures, since AddNew starts from an id and AddItem
    // from an object, and each has to make the check.
    for (quint8 nature : { OxNatureHolding, OxNatureEmbedding }) {
        ExpectRepositoryError([&] { children.AddNew(InB->GetRQId(), nature, QStringLiteral("Across")); },
            reInvalidOperation,
            QStringLiteral(
                "Cannot create a holding or embedding relationship between items in different repositories"));
        ExpectRepositoryError([&] { children.AddItem(InB, nature, QStringLiteral("Across")); }, reInvalidOperation,
            QStringLiteral(
                "Cannot create a holding or embedding relationship between items in different repositories"));
    }
    TRelshipPtr reference = children.AddNew(InB->GetRQId(), OxNatureReference, QStringLiteral("Across"));
    ASSERT_TRUE(reference);
    RepoA.Commit();

    // The item at the other end is found in its own repository.
    const QStringList related = Ids(*InA->GetRelatedItemsIterator(OxNaturesReference, OxDirectionsFromItem));
    EXPECT_EQ(related, QStringList { InB->GetId() });
    auto iterator = InA->GetChildRelationships().GetRelatedItemsIterator(OxNaturesReference);
    iterator->First();
    ASSERT_FALSE(iterator->IsDone());
    // The link is stored in A, but the item it leads to is served by B's services, so changes to
    // that item belong to B.
    EXPECT_EQ(iterator->GetCurrent()->GetInfoSvcs(), RepoB.InfoSvcs.get());
}

TEST_F(CvCrossRepositoryTest, AddRelationshipRefusesHoldingAndEmbeddingAcrossRepositories)
{
    // Builds a relationship in A without a from-end and hands it to the collection. When the
    // collection refuses it, the exception leaves the lambda and nothing is returned.
    const auto adopt = [&](quint8 nature) {
        auto relationship = TOxCvRelationship::Create(RepoA.Context.get(), RepoA.InfoSvcs.get());
        relationship->SetLoaded(true);
        relationship->SetCaption(QStringLiteral("Across"));
        relationship->SetRelationshipNature(nature);
        relationship->SetToItemRQId(InB->GetRQId());
        InA->GetChildRelationships().AddRelationship(relationship);
        return relationship;
    };
    const struct {
        quint8 Nature;
        const char* Message;
    } refused[] = {
        { OxNatureHolding, "Cannot add a holding relationship between items in different repositories" },
        { OxNatureEmbedding, "Cannot add an embedding relationship between items in different repositories" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Nature);
        ExpectRepositoryError([&] { adopt(c.Nature); }, reInvalidOperation, QString::fromUtf8(c.Message));
    }
    // The refused ones were never queued: only the reference is written.
    const int queuedBefore = RepoA.InfoSvcs->GetPendingUpdates(RepoA.Session()).size();
    // The same steps with the reference nature pass, so the errors above come from the nature and
    // not from the way the relationship was built.
    auto reference = adopt(OxNatureReference);
    EXPECT_EQ(RepoA.InfoSvcs->GetPendingUpdates(RepoA.Session()).size(), queuedBefore + 1);
    RepoA.Commit();
    EXPECT_TRUE(RepoA.GetRelationship(reference->GetId(), true));
    EXPECT_TRUE(Ids(*InA->GetRelatedItemsIterator(OxNaturesEmbedding, OxDirectionsFromItem)).isEmpty());
}

TEST_F(CvCrossRepositoryTest, AReferenceToAClosedRepositoryIsPassedOver)
{
    ASSERT_TRUE(InA->GetChildRelationships().AddNew(InB->GetRQId(), OxNatureReference, QStringLiteral("Across")));
    RepoA.Commit();
    // Building this controller puts it in force in place of the fixture's. It does not know B, so
    // the lookup gives null, as for a repository that is not open.
    TTestRepositoriesCtlr onlyA;
    onlyA.Add(RepoA);
    EXPECT_TRUE(Ids(*InA->GetRelatedItemsIterator(OxNaturesReference, OxDirectionsFromItem)).isEmpty());
    // The link belongs to A and is still listed. It is just the item at its far end that cannot be
    // reached.
    EXPECT_EQ(
        Captions(*InA->GetRelationshipsIterator(OxNaturesReference, OxDirectionsFromItem)), QStringList { "Across" });
}

// ---- Lists ----

TEST_F(CvItemCollectionsTest, ItemListFindsByRQId)
{
    TItemPtr a = Repo.NewItem(0);
    TItemPtr b = Repo.NewItem(0);
    TItemPtr c = Repo.NewItem(0);
    Repo.Commit();

    auto list = std::make_shared<TOxCvItemList>();
    list->Add(a);
    list->Add(b);
    // The list accepts the same item twice, at positions 0 and 2, which makes the direction of the
    // search visible.
    list->Add(a);
    // Unsorted: the last entry with that RQId.
    EXPECT_EQ(list->IndexOfRQId(a->GetRQId()), 2);
    EXPECT_EQ(list->IndexOfRQId(c->GetRQId()), -1);
    int index = 0;
    EXPECT_TRUE(list->FindRQId(b->GetRQId(), index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list->FindRQId(c->GetRQId(), index));
    // In an unsorted list a failed search sets the index to -1. In a sorted one it is set to the
    // place for inserting, as the loop below relies on.
    EXPECT_EQ(index, -1);

    for (bool descending : { false, true }) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        TOxCvItemList sorted;
        sorted.SetSortCompare(CompareCvItemsByRQId);
        sorted.SetDescending(descending);
        sorted.SetSorted(true);
        sorted.Add(c);
        sorted.Add(a);
        // The ids are generated, so it is not known which item comes first. The expected order is
        // worked out with the same comparison function and turned round for the descending case.
        std::vector<TItemPtr> order { a, c };
        std::sort(order.begin(), order.end(),
            [&](const TItemPtr& x, const TItemPtr& y) { return CompareCvItemsByRQId(x.get(), y.get()) < 0; });
        if (descending)
            std::reverse(order.begin(), order.end());
        EXPECT_EQ(sorted.GetItem(0), order[0]);
        EXPECT_EQ(sorted.GetItem(1), order[1]);
        EXPECT_TRUE(sorted.FindRQId(order[1]->GetRQId(), index));
        EXPECT_EQ(index, 1);
        // The miss leaves in index the position where b belongs, and Add then puts it there. If b
        // falls between the other two, for example, index is 1 and b becomes the middle entry.
        EXPECT_FALSE(sorted.FindRQId(b->GetRQId(), index));
        sorted.Add(b);
        EXPECT_EQ(sorted.GetItem(index), b);
    }
}

TEST_F(CvItemCollectionsTest, ItemPathListHoldsPaths)
{
    TItemPtr a = Repo.NewFolder(Root, QStringLiteral("A"));
    TItemPtr b = Repo.NewFolder(Root, QStringLiteral("B"));
    TItemPtr item = Repo.NewFolder(a, QStringLiteral("Item"));
    // A second parent holds the same item, so two routes lead to it from the root.
    ASSERT_TRUE(b->GetChildRelationships().AddItem(item, OxNatureHolding, QStringLiteral("Item")));
    Repo.Commit();

    TOxCvItemPathList paths;
    item->GetItemPaths(paths);
    ASSERT_EQ(paths.GetCount(), 2);
    // The map is keyed by object address, so the paths must contain the very objects the test
    // holds. Another object for the same item would make the at() below throw.
    const std::map<IOxCvItem*, QString> names { { Root.get(), "root" }, { a.get(), "A" }, { b.get(), "B" },
        { item.get(), "item" } };
    QStringList routes;
    for (int i = 0; i < paths.GetCount(); ++i) {
        const std::shared_ptr<TOxCvItemPath> path = paths.GetPath(i);
        QStringList route;
        for (int j = 0; j < path->GetCount(); ++j)
            route << names.at(path->GetItem(j).get());
        routes << route.join(QLatin1Char('/'));
    }
    // A path starts with the root and ends with the item itself. The order of the paths among each
    // other is not fixed, so they are sorted.
    EXPECT_EQ(Sorted(routes), (QStringList { "root/A/item", "root/B/item" }));

    auto replacement = std::make_shared<TOxInterfaceList<IOxCvItem>>();
    // The list takes over the shared pointer and does not copy the contents, so GetPath returns
    // the same object, even for an empty path.
    paths.SetPath(0, replacement);
    EXPECT_EQ(paths.GetPath(0), replacement);
}
