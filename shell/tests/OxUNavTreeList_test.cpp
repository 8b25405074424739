/*
 * Exercises the navigation trees against a real repository fixture, from a committed change to the
 * captions a tree shows. Folders are made and committed through the fixture, Deliver passes the
 * collected changes to the observer controller, and a tree record's observer turns them into
 * inserts, moves and removals in its model. Other tests ask the model for nodes directly, as a
 * command does, and let the notices follow later or not at all. Expected rows come from captions
 * sorted without regard to case. The last tests need no repository: they check the record list,
 * tab captions, the caption comparison and the integer map.
 */
#include "OxDataModule.h"
#include "OxUNavTreeList.h"

#include "support/OxInfoSvcsTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <algorithm>

namespace {

// Fixture with one tree on the repository root, kept in top. Tests that need a hoisted tree add a
// second record with AddTree, which then has index 1 in the list.
class NavTreeTest : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        InfoSvcsTest::SetUp();
        // The controller is registered before the data module is built, and the data module must
        // exist before AddTree, which takes its source and its list from it.
        controller = std::make_unique<TOxOneRepositoryCtlr>(infoSvcs.get());
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
        top = AddTree(Root()->GetRQId(), NullRQId);
    }
    void TearDown() override
    {
        // The data module goes first, while the controller it was built under is still registered;
        // only then are the controllers taken away.
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        FreeObsChangeCtlr();
        InfoSvcsTest::TearDown();
    }

    // Builds a record with its model and observer, hands it to the data module's list and fills
    // it. The source must be set before PopulateNavTree, which reads through it. The returned
    // pointer stays usable as long as the record is in the list.
    TOxNavTreeRec* AddTree(const TOxRQId& rootItem, const TOxRQId& rootRelship)
    {
        auto* rec = new TOxNavTreeRec;
        rec->RootItemId = rootItem;
        rec->RootRelshipId = rootRelship;
        rec->TreeModel = std::make_unique<TOxNavTreeModel>();
        rec->TreeModel->SetSource(&dm->NavTreeSource());
        // Attached while the model is still empty, so the tester follows the first fill as well as
        // later changes. In Fatal mode a broken model rule ends the run at the faulty insert or
        // removal.
        testers.append(std::make_shared<QAbstractItemModelTester>(
            rec->TreeModel.get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        rec->Observer = std::make_unique<TOxNavTreeObserver>(&dm->NavTreeList(), &dm->NavTreeSource());
        // Counts the calls instead of running an event loop, so a test can tell how often a long
        // burst paused.
        rec->Observer->ProcessMessages = [this] { ++processed; };
        rec->Observer->SetTreeModel(rec->TreeModel.get());
        dm->NavTreeList().Add(rec);
        rec->TreeModel->PopulateNavTree(rootItem);
        return rec;
    }

    // Hands the changes committed so far to the trees as the repositories
    // controller does: one batch in a begin/end bracket.
    void Deliver(bool bracket = true)
    {
        // The list and the content live on this stack frame. When a caller holds an outer bracket
        // the trees change only after this method has returned, so whatever they need has to be
        // taken over during Notify.
        TOxChangeItemList items;
        // The exchange empties delivered while reading it, so each call sends only what was
        // committed since the call before.
        for (const TOxChangeItem& change : std::exchange(delivered, {}))
            items.Add(new TOxChangeItem(change));
        TOxObsChangeRepositoryContent content;
        content.ChangeItemList = &items;
        const QString topic = QStringLiteral("RepositoriesContent");
        if (bracket)
            GetObsChangeCtlr()->BeginUpdate(topic);
        GetObsChangeCtlr()->Notify(topic, 6, &content);
        if (bracket)
            GetObsChangeCtlr()->EndUpdate(topic);
    }

    // Reads one level in row order; the default parent, an invalid index, gives the top level. It
    // fetches nothing itself, so children not yet loaded are missing from the result.
    static QStringList Captions(TOxNavTreeModel& model, const QModelIndex& parent = {})
    {
        QStringList captions;
        for (int row = 0; row < model.rowCount(parent); ++row)
            captions.append(model.index(row, 0, parent).data().toString());
        return captions;
    }

    std::unique_ptr<TOxOneRepositoryCtlr> controller;
    std::unique_ptr<TDM1> dm;
    TOxNavTreeRec* top = nullptr;
    QList<std::shared_ptr<QAbstractItemModelTester>> testers;
    int processed = 0;
};

TEST_F(NavTreeTest, ChangesInsideABracketAllAppearWhenItEnds)
{
    EXPECT_NE(dm->GetDefaultReposContext(), 0);
    // The root already has folders before the test adds any, so later counts are taken relative to
    // this list.
    const QStringList systemFolders = Captions(*top->TreeModel);
    EXPECT_FALSE(systemFolders.isEmpty());
    IOxCvItemPtr root = Root();
    // Sixty folders give 120 changes, enough to pass both the 51st and the 101st item, where the
    // burst is expected to pause. The two-digit numbers keep text order equal to number order.
    for (int i = 0; i < 60; ++i)
        NewFolder(root, QStringLiteral("Folder %1").arg(i, 2, 10, QLatin1Char('0')));
    Commit();
    ASSERT_EQ(delivered.size(), 120); // an item and its relationship each

    const QString topic = QStringLiteral("RepositoriesContent");
    // This outer bracket stays open while Deliver opens and closes its own. Closing the inner one
    // must not release the changes, so the captions are still the old ones until the outer one
    // ends.
    GetObsChangeCtlr()->BeginUpdate(topic);
    Deliver(); // a nested batch, as another thread's commit arrives
    EXPECT_EQ(Captions(*top->TreeModel), systemFolders);
    GetObsChangeCtlr()->EndUpdate(topic);

    const QStringList captions = Captions(*top->TreeModel);
    EXPECT_EQ(captions.size(), systemFolders.size() + 60);
    EXPECT_TRUE(captions.contains(QStringLiteral("Folder 00")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Folder 59")));
    // A long burst lets the event loop run after the 51st and the 101st item.
    EXPECT_EQ(processed, 2);

    // The same changes again add nothing twice.
    Deliver(false);
    EXPECT_EQ(Captions(*top->TreeModel).size(), systemFolders.size() + 60);
}

// Nodes a command makes one by one take their sorted places whatever the
// order they come in: in order (each goes last), reversed, or mixed.
TEST_F(NavTreeTest, NodesMadeOneByOneTakeTheirSortedPlaces)
{
    // The third order has a capital D: sorted without case it ends up as a, b, c, D, while a plain
    // comparison of code units would put D first.
    const QList<QStringList> orders {
        { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") },
        { QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a") },
        { QStringLiteral("b"), QStringLiteral("D"), QStringLiteral("a"), QStringLiteral("c") },
    };
    TOxNavTreeModel& model = *top->TreeModel;
    for (const QStringList& order : orders) {
        std::shared_ptr<IOxCvRelationship> targetLink;
        // Each order gets a folder of its own, so nodes from an earlier round cannot disturb the
        // expected rows.
        IOxCvItemPtr target = NewFolder(Root(), QStringLiteral("Target %1").arg(order.join(QString())), &targetLink);
        Commit();
        Deliver();
        // The path starts below the tree's root, so a folder directly under the root is found with
        // a single relationship id.
        TOxNavNode* targetNode = model.FindNavNodeByRelshipPath({ targetLink->GetRQId() });
        ASSERT_NE(targetNode, nullptr);
        // Called while the folder is still empty, so the children below come from
        // EnsureNavNodePath one at a time and not from one load of the whole folder.
        model.AddNavChildNodes(targetNode);
        for (const QString& caption : order) {
            std::shared_ptr<IOxCvRelationship> link;
            NewFolder(target, caption, &link);
            // Committed but not delivered: the observer has not heard of the link yet, so the node
            // can only come from the call that follows.
            Commit();
            ASSERT_NE(model.EnsureNavNodePath({ targetLink->GetRQId(), link->GetRQId() }, false), nullptr);
        }
        QStringList sorted = order;
        std::sort(sorted.begin(), sorted.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        EXPECT_EQ(Captions(model, model.IndexOf(targetNode)), sorted) << order.join(QLatin1Char(',')).toStdString();
    }
}

// Nodes a paste makes together: a run that sorts after the children already
// shown goes in as one block, anything else takes its sorted place; a
// relationship already shown stays once. The model tester checks every
// insert. (A collapsed parent is the paste tests' case: the tester would
// fill it.)
TEST_F(NavTreeTest, NodesMadeTogetherTakeTheirSortedPlaces)
{
    struct TCase {
        QStringList Shown;
        QStringList Pasted;
    };
    // Skipping empty parts makes an empty text an empty list; otherwise it would give a list with
    // one empty caption, and a folder without a name would be made.
    const auto split = [](const char* text) {
        return QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
    };
    // With b,d shown and a,C,e pasted, a goes first, C between the two and e last, giving
    // a,b,C,d,e. With a,b shown, the run c,D sorts behind both and can go in as one block. In the
    // last case b is pasted although it is shown, and only a is new.
    const QList<TCase> cases {
        { split(""), split("a,b,c,d") },
        { split("a,b"), split("c,D") },
        { split("c,d"), split("a,b") },
        { split("b,d"), split("a,C,e") },
        { split(""), split("d,c,b,a") },
        { split("b"), split("b,a") },
    };
    TOxNavTreeModel& model = *top->TreeModel;
    for (const TCase& c : cases) {
        const QString name = c.Shown.join(QString()) + QLatin1Char('+') + c.Pasted.join(QString());
        SCOPED_TRACE(name.toStdString());
        std::shared_ptr<IOxCvRelationship> targetLink;
        IOxCvItemPtr target = NewFolder(Root(), QStringLiteral("Target %1").arg(name), &targetLink);
        // Keyed by caption, so a pasted caption that is already shown finds its existing link and
        // no second folder is made for it.
        QHash<QString, std::shared_ptr<IOxCvRelationship>> links;
        for (const QString& caption : c.Shown)
            NewFolder(target, caption, &links[caption]);
        Commit();
        Deliver();
        TOxNavNode* targetNode = model.FindNavNodeByRelshipPath({ targetLink->GetRQId() });
        ASSERT_NE(targetNode, nullptr);
        // Loads the shown children before the pasted ones exist, so the later call has to merge
        // into an open folder.
        model.AddNavChildNodes(targetNode);
        QList<std::shared_ptr<IOxCvRelationship>> pasted;
        for (const QString& caption : c.Pasted) {
            if (!links.contains(caption))
                NewFolder(target, caption, &links[caption]);
            pasted << links.value(caption);
        }
        Commit();
        // The result is the node of the last link passed in, not the last row: pasting d,c,b,a
        // returns the node of a, which stands first.
        TOxNavNode* last = model.EnsureNavChildNodes({ targetLink->GetRQId() }, pasted);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->RelshipId, pasted.last()->GetRQId());
        QStringList expected = c.Shown;
        for (const QString& caption : c.Pasted)
            if (!expected.contains(caption))
                expected << caption;
        std::sort(expected.begin(), expected.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        EXPECT_EQ(Captions(model, model.IndexOf(targetNode)), expected);
        // A relationship pasted twice or already shown must still have exactly one node, and this
        // looks it up by id, where a caption check could miss which link a row belongs to.
        for (const auto& link : std::as_const(pasted))
            EXPECT_EQ(model.NavNodesOfRelship(link->GetRQId()).size(), 1);
    }
}

// A paste makes the nodes of its new relationships itself; their notices
// come after the commit, with one of them erased again meanwhile and one
// never shown by the command. The tree ends as a fresh one shows the folder.
TEST_F(NavTreeTest, NodesACommandMadeStayOnceAndInOrderWhenTheirNoticesCome)
{
    std::shared_ptr<IOxCvRelationship> targetLink;
    IOxCvItemPtr target = NewFolder(Root(), QStringLiteral("Target"), &targetLink);
    Commit();
    Deliver();
    TOxNavTreeModel& model = *top->TreeModel;
    TOxNavNode* targetNode = model.FindNavNodeByRelshipPath({ targetLink->GetRQId() });
    ASSERT_NE(targetNode, nullptr);
    // The model tester may have loaded the children already, in which case there is nothing left
    // to fetch.
    if (model.canFetchMore(model.IndexOf(targetNode)))
        model.fetchMore(model.IndexOf(targetNode));
    QList<std::shared_ptr<IOxCvRelationship>> links;
    // Counting down makes each new caption sort before those already shown. Number 30 gets no node
    // here, so it can only appear through its notice.
    for (int i = 59; i >= 0; --i) {
        std::shared_ptr<IOxCvRelationship> link;
        NewFolder(target, QStringLiteral("Copy %1").arg(i, 2, 10, QLatin1Char('0')), &link);
        links << link;
        if (i != 30)
            model.EnsureNavNodePath({ targetLink->GetRQId(), link->GetRQId() }, false);
    }
    Commit();
    // The links were appended from 59 downwards, so index 10 is number 49. Its node is already
    // shown and has to go when the notices come.
    links.at(10)->Erase(); // "Copy 49"
    Commit();

    QStringList expected;
    for (int i = 0; i < 60; ++i)
        if (i != 49)
            expected << QStringLiteral("Copy %1").arg(i, 2, 10, QLatin1Char('0'));
    // One batch carries both commits, so the notice that 49 was made arrives when its link is
    // already erased and must not bring the node back.
    Deliver();
    EXPECT_EQ(Captions(model, model.IndexOf(targetNode)), expected);

    // As the next start shows it.
    TOxNavTreeModel fresh;
    fresh.SetSource(&dm->NavTreeSource());
    fresh.PopulateNavTree(Root()->GetRQId());
    TOxNavNode* shown = fresh.FindNavNodeByRelshipPath({ targetLink->GetRQId() });
    ASSERT_NE(shown, nullptr);
    fresh.fetchMore(fresh.IndexOf(shown));
    EXPECT_EQ(Captions(fresh, fresh.IndexOf(shown)), expected);
}

TEST_F(NavTreeTest, FollowsAddRenameAndDeleteBelowCollapsedAndOpenNodes)
{
    std::shared_ptr<IOxCvRelationship> parentLink;
    IOxCvItemPtr parent = NewFolder(Root(), QStringLiteral("Parent"), &parentLink);
    Commit();
    Deliver();
    TOxNavTreeModel& model = *top->TreeModel;
    TOxNavNode* parentNode = model.FindNavNodeByRelshipPath({ parentLink->GetRQId() });
    ASSERT_NE(parentNode, nullptr);
    EXPECT_FALSE(parentNode->HasChildren);

    // Under a collapsed parent a new child marks it (the model tester may
    // have fetched the children already).
    std::shared_ptr<IOxCvRelationship> childLink;
    NewFolder(parent, QStringLiteral("Zulu"), &childLink);
    Commit();
    Deliver();
    // Holds in both states of the parent: with the child already loaded by the tester, or with
    // only the mark set.
    EXPECT_TRUE(model.hasChildren(model.IndexOf(parentNode)));
    model.fetchMore(model.IndexOf(parentNode));
    EXPECT_EQ(Captions(model, model.IndexOf(parentNode)), QStringList { QStringLiteral("Zulu") });

    // Under an open parent the node appears in its sorted place.
    std::shared_ptr<IOxCvRelationship> alphaLink;
    NewFolder(parent, QStringLiteral("Alpha"), &alphaLink);
    Commit();
    Deliver();
    EXPECT_EQ(Captions(model, model.IndexOf(parentNode)), (QStringList { QStringLiteral("Alpha"), QStringLiteral("Zulu") }));

    // A rename moves the node among its siblings.
    alphaLink->SetCaption(QStringLiteral("Zz top"));
    alphaLink->NotifyChanged(OxChangeKindCaption, false);
    Commit();
    Deliver();
    EXPECT_EQ(Captions(model, model.IndexOf(parentNode)), (QStringList { QStringLiteral("Zulu"), QStringLiteral("Zz top") }));

    // Deleting both children leaves the parent without its mark.
    alphaLink->Erase();
    childLink->Erase();
    Commit();
    Deliver();
    EXPECT_EQ(model.rowCount(model.IndexOf(parentNode)), 0);
    EXPECT_FALSE(model.hasChildren(model.IndexOf(parentNode)));
}

TEST_F(NavTreeTest, HiddenHoistIsMarkedAndRebuiltWhenShown)
{
    std::shared_ptr<IOxCvRelationship> hoistLink;
    IOxCvItemPtr hoistRoot = NewFolder(Root(), QStringLiteral("Hoisted"), &hoistLink);
    NewFolder(hoistRoot, QStringLiteral("First"));
    Commit();
    Deliver();

    bool active = false;
    QObject tab;
    QString shownCaption;
    QString hint;
    // The hoisted tree starts at the folder itself, so its top level is the folder's children; the
    // relationship id ties it to the link whose caption names the tab.
    TOxNavTreeRec* hoist = AddTree(hoistRoot->GetRQId(), hoistLink->GetRQId());
    hoist->HoistTabSheet = &tab;
    hoist->IsHoistTabActive = [&active] { return active; };
    hoist->OnHoistTabCaption = [&](const QString& caption, const QString& tip) {
        shownCaption = caption;
        hint = tip;
    };
    EXPECT_EQ(Captions(*hoist->TreeModel), QStringList { QStringLiteral("First") });

    NewFolder(hoistRoot, QStringLiteral("Second"));
    Commit();
    Deliver();
    // The tab is not active, so the model keeps its old rows and only NeedsRebuild records the
    // change. The top tree is no hoist and was updated at once, so its flag stays false.
    EXPECT_EQ(Captions(*hoist->TreeModel), QStringList { QStringLiteral("First") });
    EXPECT_TRUE(hoist->NeedsRebuild);
    EXPECT_FALSE(top->NeedsRebuild);

    active = true;
    // Switching the tab to active changes nothing by itself; this call reloads the tree and clears
    // the flag.
    TOxNavTreeObserver::RebuildIfPending(hoist);
    EXPECT_EQ(Captions(*hoist->TreeModel), (QStringList { QStringLiteral("First"), QStringLiteral("Second") }));
    EXPECT_FALSE(hoist->NeedsRebuild);

    // Renaming the hoisted item shows a short caption on its tab.
    hoistLink->SetCaption(QStringLiteral("R&D notes"));
    hoistLink->NotifyChanged(OxChangeKindCaption, false);
    Commit();
    Deliver();
    // The caption has nine characters, so it is cut to its first four, "R&D " with the blank, and
    // dots are added. The ampersand is doubled after the cut; doubled before it, the blank would
    // be lost. The hint keeps the full caption unchanged.
    EXPECT_EQ(shownCaption, QStringLiteral("R&&D ..."));
    EXPECT_EQ(hint, QStringLiteral("R&D notes"));
    EXPECT_EQ(dm->NavTreeList().IndexOfHoistTab(&tab), 1);
    EXPECT_EQ(dm->NavTreeList().IndexOfRelshipRQId(hoistLink->GetRQId()), 1);
}

TEST_F(NavTreeTest, DeletedRootClearsTheTree)
{
    std::shared_ptr<IOxCvRelationship> hoistLink;
    IOxCvItemPtr hoistRoot = NewFolder(Root(), QStringLiteral("Doomed"), &hoistLink);
    NewFolder(hoistRoot, QStringLiteral("Child"));
    Commit();
    Deliver();
    TOxNavTreeRec* hoist = AddTree(hoistRoot->GetRQId(), hoistLink->GetRQId());
    ASSERT_EQ(hoist->TreeModel->rowCount(), 1);
    // Another program removed the row; the next change clears the tree.
    const qint32 other = agent->OpenSession();
    agent->DeleteItemRec(other, hoistRoot->GetRQId().EntityId);
    agent->CloseSession(other);
    // Both contexts may still hold the folder in their caches; with either left filled, the lookup
    // of the root could find the deleted item.
    context->ClearSessionCaches();
    dm->MainContext()->ClearSessionCaches();
    NewFolder(Root(), QStringLiteral("Elsewhere"));
    Commit();
    Deliver();
    EXPECT_EQ(hoist->TreeModel->rowCount(), 0);
}

TEST(NavTreeList, SearchesFromTheLastAndDeleteFreesWhatTheRecordOwns)
{
    TOxNavTreeList list;
    // A QPointer turns null when its object is destroyed, which is how the test sees that Delete
    // freed the view.
    QPointer<QObject> view = new QObject;
    const TOxRQId id = MakeRQId(QStringLiteral("R"), QStringLiteral("E"));
    for (int i = 0; i < 3; ++i) {
        auto* rec = new TOxNavTreeRec;
        rec->RootRelshipId = id;
        if (i == 1)
            rec->TreeView = view.data();
        list.Add(rec);
    }
    // All three records share the id, so index 2 shows that the search runs from the end. Ids are
    // compared with case: "e" does not match "E".
    EXPECT_EQ(list.IndexOfRelshipRQId(id), 2);
    EXPECT_EQ(list.IndexOfRelshipRQId(MakeRQId(QStringLiteral("R"), QStringLiteral("e"))), -1);
    EXPECT_EQ(list.IndexOfTreeView(view), 1);
    list.Delete(1);
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(list.Count(), 2);
}

TEST(NavTreeList, HoistTabCaptions)
{
    struct Case {
        QString Caption, Shown;
    };
    // Seven characters still fit; eight are cut to four plus dots. The hint is the caption as
    // given, with a single ampersand.
    const Case cases[] = { { QStringLiteral("Short"), QStringLiteral("Short") },
        { QStringLiteral("Seven77"), QStringLiteral("Seven77") }, { QStringLiteral("Eight888"), QStringLiteral("Eigh...") },
        { QStringLiteral("A&B"), QStringLiteral("A&&B") } };
    for (const Case& c : cases) {
        QString shown;
        QString hint;
        OxHoistTabCaption(c.Caption, shown, hint);
        EXPECT_EQ(shown, c.Shown);
        EXPECT_EQ(hint, c.Caption);
    }
}

// Captions order as QString::compare without case orders them, however much
// of their start they share: case apart, other scripts, and letters outside
// the basic plane whose two halves differ only in the second.
TEST(NavTreeList, CaptionsCompareAsWithoutCase)
{
    const auto text = [](const char16_t* units) { return QString::fromUtf16(units); };
    // The table holds no expected results; QString::compare supplies them. In "Note_1" and "NoteB"
    // the underscore (0x5F) lies above B (0x42) but below b (0x62), so folding decides that it
    // sorts first.
    const QList<QPair<QString, QString>> pairs {
        { text(u"Note 000123"), text(u"Note 000124") },
        { text(u"Note 000123"), text(u"NOTE 000123") },
        { text(u"note a"), text(u"Note B") },
        { text(u"Note"), text(u"Note 1") },
        { text(u""), text(u"a") },
        { text(u"\u00e9clair"), text(u"\u00c9CLAIR") },
        { text(u"Stra\u00dfe"), text(u"STRASSE") },
        { text(u"x\U00010400"), text(u"x\U00010428") }, // Deseret capital and small long I
        { text(u"x\U00010400y"), text(u"x\U00010428z") },
        { text(u"x\U00010401"), text(u"x\U00010428") },
        { text(u"x\U0001F600"), text(u"x\U0001F601") },
        { text(u"x\U0001F600"), text(u"x\u0041") },
        // Signs between the capitals and the small letters: folded first.
        { text(u"Note_1"), text(u"NoteB") },
        { text(u"a["), text(u"aA") },
        { text(u"a1"), text(u"a\u00e9") },
    };
    // Only the sign is compared, since the size of a comparison result carries no meaning. Each
    // pair is also checked the other way round.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a.toStdString() + " / " + b.toStdString());
        EXPECT_EQ(sign(OxCompareCaptions(a, b)), sign(a.compare(b, Qt::CaseInsensitive)));
        EXPECT_EQ(sign(OxCompareCaptions(b, a)), sign(b.compare(a, Qt::CaseInsensitive)));
    }
}

TEST(IntegerMap, FindAndSetValue)
{
    TOxIntegerMap map;
    int index = -1;
    // On a miss, Find still sets index to the place where the key would be inserted, which is 0 in
    // an empty map.
    EXPECT_FALSE(map.Find(5, index));
    EXPECT_EQ(index, 0);
    // Keys are set out of order but kept sorted as 10, 20, 30. Setting 20 again replaces its value
    // 40 by 7 and adds no entry. So 30 is found at 2, while the missing 15 would go to 1 and 99 to
    // 3, behind the last.
    for (const int key : { 30, 10, 20 })
        map.SetValue(key, key * 2);
    map.SetValue(20, 7);
    EXPECT_EQ(map.Count(), 3);
    qint32 value = 0;
    EXPECT_TRUE(map.TryGetValue(20, value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(map.Find(30, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(map.Find(15, index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(map.Find(99, index));
    EXPECT_EQ(index, 3);
}

} // namespace
