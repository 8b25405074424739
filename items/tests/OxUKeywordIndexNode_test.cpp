/*
 * Builds keyword trees with TOxKeywordIndexNode over an in-memory repository and checks what they
 * look like as text and what ends up stored. Trees come from tab-indented lines, from separated
 * paths or from index records, where the number of leading tabs is the level of a keyword. The
 * fixture hands a test a new repository and an empty root; SetLines and Lines convert between Qt
 * lists and TOxStringList, so one comparison covers a whole tree. The later tests follow
 * StoreSubtree through its own and through a caller's transaction, using write faults to make it
 * fail, and then connect an item to keywords.
 */
#include "OxUCvKeywordExtn.h"
#include "OxUExceptions.h"
#include "OxUKeywordIndexNode.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// Clears the list first, so the index of a line in lines is also its index in list. Tests rely on
// that when they ask for the object of a line by number.
void SetLines(TOxStringList& list, const QStringList& lines)
{
    list.Clear();
    for (const QString& line : lines)
        list.Add(line);
}

// The node's subtree as text, with a tab for each level below it. Comparing the result checks
// keywords, nesting and the order of siblings at once.
QStringList Lines(const TOxKeywordIndexNode& node)
{
    TOxStringList list;
    node.AssignToStringList(list);
    QStringList lines;
    for (int i = 0; i < list.GetCount(); ++i)
        lines << list.Get(i);
    return lines;
}

class KeywordIndexNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ItemKeywords casts extensions to IOxCvKeywordExtn, so the class is registered before a
        // test stores or loads one.
        RegisterCvKeywordExtnClass();
        FRoot = TOxKeywordIndexNode::CreateRoot(FRepo.Context.get(), FRepo.InfoSvcs.get());
    }

    // Writes the record straight through the agent, without a tree. The record goes in without an
    // id, and WriteKeywordIndexRec puts the assigned one into rec, which is what the caller gets
    // back.
    qint32 StoreKeyword(const QString& text, qint32 parentId)
    {
        TOxKeywordIndexRec rec;
        rec.Keyword = text;
        rec.ParentId = parentId;
        FRepo.Agent->WriteKeywordIndexRec(FRepo.Session(), rec);
        return rec.Id;
    }

    // The full keywords of the item's keyword extensions, sorted.
    QStringList ItemKeywords(IOxCvItem& item)
    {
        QStringList keywords;
        // The argument is a bit mask with one bit for each extension type; here just the keyword
        // bit is set.
        const auto extensions = item.GetExtensionsIterator(1u << OxExtnTypeKeyword);
        // The cast is to a reference, so an extension of another class would throw std::bad_cast
        // and fail the test instead of being skipped.
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            keywords << dynamic_cast<IOxCvKeywordExtn&>(*extensions->GetCurrent()).GetFullKeyword();
        // Sorting makes the expected lists independent of the order in which the iterator delivers
        // the extensions.
        keywords.sort();
        return keywords;
    }

    // Declared before FRoot on purpose: members are destroyed in reverse order, so the tree goes
    // before the context and services whose raw pointers it received.
    TOxMemRepositoryFixture FRepo;
    std::unique_ptr<TOxKeywordIndexNode> FRoot;
};

TEST_F(KeywordIndexNodeTest, TabIndentedLinesRoundTrip)
{
    TOxStringList list;
    SetLines(list,
        { QStringLiteral("Zeta"), QStringLiteral("\tb"), QStringLiteral("\t\tC"), QStringLiteral("\tA"),
            QStringLiteral("alpha") });
    FRoot->AssignFromStringList(list);
    ASSERT_EQ(FRoot->GetChildCount(), 2);
    // Siblings are ordered without regard to case. By character code Z (90) would come before a
    // (97), and "alpha" would be second.
    EXPECT_EQ(FRoot->GetChild(0)->Keyword, QStringLiteral("alpha"));
    const TOxKeywordIndexNode* zeta = FRoot->GetChild(1);
    EXPECT_EQ(static_cast<TOxKeywordIndexNode*>(list.GetObject(0)), zeta);
    ASSERT_EQ(zeta->GetChildCount(), 2);
    // "C" has two tabs and follows "b", so it belongs to "b", which in turn sorts after "A" and is
    // child 1.
    EXPECT_EQ(zeta->GetChild(1)->GetChild(0)->Keyword, QStringLiteral("C"));
    EXPECT_EQ(Lines(*FRoot),
        (QStringList { QStringLiteral("alpha"), QStringLiteral("Zeta"), QStringLiteral("\tA"), QStringLiteral("\tb"),
            QStringLiteral("\t\tC") }));
    // A node that is not the root writes itself at level 0.
    EXPECT_EQ(Lines(*zeta->GetChild(1)), (QStringList { QStringLiteral("b"), QStringLiteral("\tC") }));
}

TEST_F(KeywordIndexNodeTest, LinesTakeTheIdsOfStoredKeywords)
{
    const qint32 a = StoreKeyword(QStringLiteral("A"), OxTopKeywordParentId);
    const qint32 b = StoreKeyword(QStringLiteral("B"), a);
    TOxStringList list;
    SetLines(list,
        { QStringLiteral(" a "), QStringLiteral("\tb"), QStringLiteral("\t\tnew"), QStringLiteral("\t\t\tdeeper") });
    FRoot->AssignFromStringList(list);
    const TOxKeywordIndexNode* nodeA = FRoot->GetChild(0);
    // The line is trimmed and matched to the stored "A" without regard to case, but the node keeps
    // the spelling of the line.
    EXPECT_EQ(nodeA->Keyword, QStringLiteral("a"));
    EXPECT_EQ(nodeA->KwdId, a);
    EXPECT_EQ(nodeA->GetChild(0)->KwdId, b);
    // "new" has no stored record below B, so its id stays 0. Its child therefore reports 0 as
    // parent id, which means a parent that is not stored yet, not a top-level keyword.
    EXPECT_EQ(nodeA->GetChild(0)->GetChild(0)->KwdId, 0);
    EXPECT_EQ(nodeA->GetChild(0)->GetChild(0)->GetChild(0)->GetParentKwdId(), 0);
}

TEST_F(KeywordIndexNodeTest, BlankLinesAreNeverParents)
{
    TOxStringList list;
    SetLines(list,
        { QStringLiteral("A"), QStringLiteral("\t   "), QStringLiteral("\t\tB"), QString(), QStringLiteral("\tC") });
    // The empty line before "C" does not end the block above it: "C" has one tab and still lands
    // under "A".
    FRoot->AssignFromStringList(list);
    // B's parent line is blank: B goes to the nearest non-blank line above of a lower level.
    EXPECT_EQ(Lines(*FRoot), (QStringList { QStringLiteral("A"), QStringLiteral("\tB"), QStringLiteral("\tC") }));
    EXPECT_EQ(list.GetObject(1), nullptr);
}

TEST_F(KeywordIndexNodeTest, SiblingsDifferingInCaseAreBothKept)
{
    FRoot->AddChild(new TOxKeywordIndexNode);
    FRoot->GetChild(0)->Keyword = QStringLiteral("Mail");
    auto* second = new TOxKeywordIndexNode;
    second->Keyword = QStringLiteral("mail");
    // AddChild does not merge: "mail" goes in beside "Mail", although the two are equal when case
    // is ignored.
    FRoot->AddChild(second);
    EXPECT_EQ(FRoot->GetChildCount(), 2);
    // FindOrAddChild does ignore case, so "MAIL" finds one of the two and adds nothing. Which of
    // them it returns is left open here.
    TOxKeywordIndexNode* found = FRoot->FindOrAddChild(QStringLiteral("MAIL"));
    EXPECT_EQ(FRoot->GetChildCount(), 2);
    EXPECT_TRUE(found->Keyword.compare(QStringLiteral("mail"), Qt::CaseInsensitive) == 0);

    // A node freed on its own leaves its parent.
    delete second;
    EXPECT_EQ(FRoot->GetChildCount(), 1);
    TOxKeywordIndexNode* removed = FRoot->GetChild(0);
    // RemoveChild detaches the node without destroying it. From here on the caller owns it, hence
    // the delete at the end.
    FRoot->RemoveChild(removed);
    EXPECT_EQ(FRoot->GetChildCount(), 0);
    EXPECT_EQ(removed->GetParent(), nullptr);
    // A node without a parent reports the parent id of top-level keywords, unlike the child of an
    // unstored node, which reports 0.
    EXPECT_EQ(removed->GetParentKwdId(), OxTopKeywordParentId);
    delete removed;
}

TEST_F(KeywordIndexNodeTest, AddKeywordPath)
{
    FRoot->FindOrAddChild(QStringLiteral("A"));
    // "a" finds the existing "A" and leaves its spelling alone, so just "B" is added.
    FRoot->AddKeywordPath(QStringLiteral("a\tB"), QStringLiteral("\t"));
    EXPECT_EQ(Lines(*FRoot), (QStringList { QStringLiteral("A"), QStringLiteral("\tB") }));
    // The path splits into " A ", " " and " C ". Parts are trimmed and the blank one is skipped,
    // so "C" becomes a child of "A" itself.
    FRoot->AddKeywordPath(QStringLiteral(" A / / C "), QStringLiteral("/"));
    EXPECT_EQ(Lines(*FRoot), (QStringList { QStringLiteral("A"), QStringLiteral("\tB"), QStringLiteral("\tC") }));
    // The path ends in a separator, which leaves an empty last part; "D" is still added at the top
    // level, after "A".
    FRoot->AddKeywordPath(QStringLiteral("D/"), QStringLiteral("/"));
    EXPECT_EQ(FRoot->GetChild(1)->Keyword, QStringLiteral("D"));
}

TEST_F(KeywordIndexNodeTest, BuildFromRecordsInAnyIdOrder)
{
    // Both sets describe the same tree. In the second one parents have higher ids than their
    // children (30, 20, 10), so the build cannot count on ids growing with depth.
    const QList<QList<TOxKeywordIndexRec>> orders = {
        { { 1, QStringLiteral("Top"), -1 }, { 2, QStringLiteral("Mid"), 1 }, { 3, QStringLiteral("Leaf"), 2 },
            { 4, QStringLiteral("Other"), -1 } },
        { { 30, QStringLiteral("Top"), -1 }, { 20, QStringLiteral("Mid"), 30 }, { 10, QStringLiteral("Leaf"), 20 },
            { 5, QStringLiteral("Other"), -1 } },
    };
    for (const QList<TOxKeywordIndexRec>& records : orders) {
        TOxKeywordIndexRecList list;
        for (const TOxKeywordIndexRec& rec : records)
            list.Add(new TOxKeywordIndexRec(rec));
        // Building from records needs neither a context nor information services.
        auto root = TOxKeywordIndexNode::CreateRoot(nullptr, nullptr);
        EXPECT_TRUE(root->BuildFromRecList(list));
        // Records that found their place are taken out of the list, so an empty list means that
        // nothing was left over.
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(Lines(*root),
            (QStringList {
                QStringLiteral("Other"), QStringLiteral("Top"), QStringLiteral("\tMid"), QStringLiteral("\t\tLeaf") }));
        EXPECT_EQ(root->GetChild(1)->GetChild(0)->GetParentKwdId(), root->GetChild(1)->KwdId);
    }

    TOxKeywordIndexRecList orphans;
    orphans.Add(new TOxKeywordIndexRec { 1, QStringLiteral("Top"), -1 });
    // No record has the id 99, so this one cannot be placed.
    orphans.Add(new TOxKeywordIndexRec { 2, QStringLiteral("Lost"), 99 });
    auto root = TOxKeywordIndexNode::CreateRoot(nullptr, nullptr);
    // The result is false when records remain, and those stay in the list for the caller to look
    // at.
    EXPECT_FALSE(root->BuildFromRecList(orphans));
    ASSERT_EQ(orphans.GetCount(), 1);
    EXPECT_EQ(orphans.GetItem(0)->Keyword, QStringLiteral("Lost"));
}

TEST_F(KeywordIndexNodeTest, StoreSubtreeStoresParentsFirst)
{
    const qint32 existing = StoreKeyword(QStringLiteral("Work"), OxTopKeywordParentId);
    TOxStringList list;
    SetLines(list,
        { QStringLiteral("work"), QStringLiteral("\tPlans"), QStringLiteral("\t\t2024"), QStringLiteral("Home") });
    FRoot->AssignFromStringList(list);
    FRoot->StoreSubtree();
    // No transaction was open before the call, so StoreSubtree had to start one and has to have
    // ended it as well.
    EXPECT_FALSE(FRepo.Agent->InTransaction(FRepo.Session()));
    // "Home" sorts before "work", which makes "work" child 1.
    const TOxKeywordIndexNode* work = FRoot->GetChild(1);
    EXPECT_EQ(work->KwdId, existing);
    TOxKeywordIndexRec rec;
    ASSERT_TRUE(FRepo.Agent->FindKeywordIndexRec(FRepo.Session(), existing, QStringLiteral("plans"), true, rec));
    const qint32 plans = rec.Id;
    // Finding "2024" under the new id of "Plans" shows that the parent was written first: its id
    // did not exist before that.
    ASSERT_TRUE(FRepo.Agent->FindKeywordIndexRec(FRepo.Session(), plans, QStringLiteral("2024"), false, rec));
    EXPECT_EQ(work->GetChild(0)->GetChild(0)->KwdId, rec.Id);
    ASSERT_TRUE(FRepo.Agent->FindKeywordIndexRec(FRepo.Session(), -1, QStringLiteral("Home"), false, rec));
}

TEST_F(KeywordIndexNodeTest, StoreSubtreeLeavesAnOpenTransactionToItsOwner)
{
    TOxStringList list;
    SetLines(list, { QStringLiteral("Kept"), QStringLiteral("\tInner") });
    FRoot->AssignFromStringList(list);
    ASSERT_TRUE(FRepo.Agent->StartTransaction(FRepo.Session()));
    FRoot->StoreSubtree();
    // The caller started this transaction, so StoreSubtree must leave it open even after success.
    EXPECT_TRUE(FRepo.Agent->InTransaction(FRepo.Session()));

    // A failure inside the caller's transaction is passed on without ending it.
    auto failing = TOxKeywordIndexNode::CreateRoot(FRepo.Context.get(), FRepo.InfoSvcs.get());
    failing->FindOrAddChild(QStringLiteral("Broken"));
    // The agent fails each operation for which this function returns true; here that is the
    // writing of a keyword record.
    FRepo.Agent->SetWriteFault(
        [](const QString& operation, const QString&) { return operation == QStringLiteral("WriteKeywordIndexRec"); });
    EXPECT_THROW(failing->StoreSubtree(), EOxRepositoryException);
    EXPECT_TRUE(FRepo.Agent->InTransaction(FRepo.Session()));
    FRepo.Agent->SetWriteFault({});
    // The caller's rollback also takes back "Kept", which shows that it was written inside this
    // transaction and not in one of its own.
    FRepo.Agent->RollbackTransaction(FRepo.Session());
    TOxKeywordIndexRec rec;
    EXPECT_FALSE(FRepo.Agent->FindKeywordIndexRec(FRepo.Session(), -1, QStringLiteral("Kept"), false, rec));
}

TEST_F(KeywordIndexNodeTest, AFailedStoreRollsBackItsOwnTransaction)
{
    TOxStringList list;
    SetLines(list, { QStringLiteral("First"), QStringLiteral("\tSecond") });
    FRoot->AssignFromStringList(list);
    // Just the keyword write with key "1" gets through, so the store can fail with part of its
    // work already done.
    FRepo.Agent->SetWriteFault([](const QString& operation, const QString& key) {
        return operation == QStringLiteral("WriteKeywordIndexRec") && key != QStringLiteral("1");
    });
    EXPECT_THROW(FRoot->StoreSubtree(), EOxRepositoryException);
    FRepo.Agent->SetWriteFault({});
    EXPECT_FALSE(FRepo.Agent->InTransaction(FRepo.Session()));
    TOxKeywordIndexRec rec;
    // Nothing of the tree may remain after the failure, not even its first keyword.
    EXPECT_FALSE(FRepo.Agent->FindKeywordIndexRec(FRepo.Session(), -1, QStringLiteral("First"), false, rec));
}

TEST_F(KeywordIndexNodeTest, AnItemIsConnectedToEveryKeywordOfItsList)
{
    const IOxCvItemPtr item = FRepo.NewFolder(FRepo.Root(), QStringLiteral("Paper"));
    FRepo.Commit();
    TOxStringList list;
    SetLines(list, { QStringLiteral("Science"), QStringLiteral("\tPhysics"), QStringLiteral("Reading") });
    StoreItemKeywordList(*item, list);
    // Unlike AssignFromStringList, this call leaves no node pointers in the list.
    EXPECT_EQ(list.GetObject(0), nullptr);
    FRepo.Commit();

    // Loaded in a session of a new context, so the result comes from what was committed and not
    // from objects cached by the first session.
    const IOxCvItemPtr loaded
        = FRepo.InfoSvcs->GetItem(FRepo.NewContext().GetSessionHandle(FRepo.InfoSvcs.get()), item->GetId());
    // The item is connected to "Science" itself as well as to "Physics" below it. A full keyword
    // joins its levels with a tab.
    EXPECT_EQ(ItemKeywords(*loaded),
        (QStringList { QStringLiteral("Reading"), QStringLiteral("Science"), QStringLiteral("Science\tPhysics") }));

    auto tree = TOxKeywordIndexNode::CreateRoot(FRepo.Context.get(), FRepo.InfoSvcs.get());
    tree->AddItemKeywordsById(item->GetId());
    EXPECT_EQ(Lines(*tree),
        (QStringList { QStringLiteral("Reading"), QStringLiteral("Science"), QStringLiteral("\tPhysics") }));

    auto missing = TOxKeywordIndexNode::CreateRoot(FRepo.Context.get(), FRepo.InfoSvcs.get());
    // The new GUID belongs to no item, so there is nothing to connect the keywords to and the call
    // throws.
    EXPECT_THROW(missing->StoreTextKeywordCnxns(NewGUIDString(), 0), EOxCmdHException);
}

TEST_F(KeywordIndexNodeTest, OperationsThatStoreNeedInformationServices)
{
    // Pairs the exact message expected with the call that has to raise it.
    const struct {
        const char* Message;
        std::function<void(TOxKeywordIndexNode&)> Call;
    } cases[] = {
        { "TOxKeywordIndexNode.StoreSubtree: InfoSvcs not assigned.", [](auto& n) { n.StoreSubtree(); } },
        { "TOxKeywordIndexNode.AssignFromStringList: InfoSvcs not assigned.",
            [](auto& n) {
                TOxStringList list;
                list.Add(QStringLiteral("x"));
                n.AssignFromStringList(list);
            } },
        { "TOxKeywordIndexNode.StoreTextKeywordCnxns: InfoSvcs not assigned.",
            [](auto& n) { n.StoreTextKeywordCnxns(QStringLiteral("{id}"), 0); } },
        { "TOxKeywordIndexNode.Load: InfoSvcs not assigned.", [](auto& n) { n.GetChild(0)->Load(); } },
    };
    for (const auto& test : cases) {
        auto root = TOxKeywordIndexNode::CreateRoot(FRepo.Context.get(), nullptr);
        // Load is called on child 0, so the root needs one child.
        root->FindOrAddChild(QStringLiteral("child"));
        try {
            test.Call(*root);
            // Reached just when the call returned without throwing.
            ADD_FAILURE() << test.Message;
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), QLatin1String(test.Message));
        }
    }
}

} // namespace
