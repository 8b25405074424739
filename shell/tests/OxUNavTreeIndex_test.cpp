// The navigation model finds nodes by their relationship without walking the
// tree: what it keeps must follow every node added, removed and cleared.
#include "OxDataModule.h"
#include "OxUCvExtension.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeList.h"
#include "OxUToolsText.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QAbstractItemModelTester>
#include <QMap>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

class NavTreeIndexTest : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        InfoSvcsTest::SetUp();
        // Notes beside folders.
        RegisterProgramClasses();
        controller = std::make_unique<TOxOneRepositoryCtlr>(infoSvcs.get());
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
        model.SetSource(&dm->NavTreeSource());
    }
    void TearDown() override
    {
        tester.reset();
        model.ClearNodes();
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        FreeObsChangeCtlr();
        InfoSvcsTest::TearDown();
    }
    void Show()
    {
        model.PopulateNavTree(Root()->GetRQId());
        tester
            = std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    TOxNavNode* Open(const QList<TOxRQId>& path)
    {
        TOxNavNode* node = model.FindNavNodeByRelshipPath(path);
        if (node)
            model.AddNavChildNodes(node);
        return node;
    }
    // A (holding B, holding C) and D holding B as well, committed and
    // shown: B and C show twice once both places are open.
    struct TShownTwice {
        std::shared_ptr<IOxCvRelationship> ALink, BLink, CLink, DLink, BInD;
    };
    TShownTwice MakeShownTwice()
    {
        TShownTwice links;
        IOxCvItemPtr a = NewFolder(Root(), QStringLiteral("A"), &links.ALink);
        IOxCvItemPtr b = NewFolder(a, QStringLiteral("B"), &links.BLink);
        NewFolder(b, QStringLiteral("C"), &links.CLink);
        IOxCvItemPtr d = NewFolder(Root(), QStringLiteral("D"), &links.DLink);
        links.BInD = d->GetChildRelationships().AddNew(b->GetRQId(), OxNatureHolding, QStringLiteral("B"));
        Commit();
        Show();
        return links;
    }
    QStringList Captions(const TOxNavNode* parent)
    {
        QStringList captions;
        for (const TOxNavNode* child : parent->Children)
            captions << child->Caption;
        return captions;
    }

    // The folder's children shown in that order from the session's cache,
    // and again read from the repository as after a restart.
    void ExpectChildrenShown(const std::shared_ptr<IOxCvRelationship>& parentLink, const QStringList& expected,
        const std::function<QStringList(const TOxNavNode*)>& shown = {})
    {
        for (const bool readAgain : { false, true }) {
            if (readAgain)
                dm->MainContext()->ClearSessionCaches();
            Show();
            TOxNavNode* parentNode = Open({ parentLink->GetRQId() });
            ASSERT_NE(parentNode, nullptr);
            EXPECT_EQ(shown ? shown(parentNode) : Captions(parentNode), expected)
                << (readAgain ? "read again" : "cached");
        }
    }

    // Makes a note under the parent for each caption, in turn, and expects
    // them shown in the captions' order, equal captions in their links' order.
    void ExpectNotesShownInCaptionOrder(
        const IOxCvItemPtr& parent, const std::shared_ptr<IOxCvRelationship>& parentLink, const QStringList& captions)
    {
        QList<std::pair<QString, QString>> made;
        for (const QString& caption : captions) {
            std::shared_ptr<IOxCvRelationship> link;
            NewItem(OxItemTypeNote, parent, caption, &link);
            made.append({ caption, link->GetId() });
        }
        Commit();
        std::sort(made.begin(), made.end());
        QStringList ids;
        for (const auto& each : std::as_const(made))
            ids << each.second;
        ExpectChildrenShown(parentLink, ids, [](const TOxNavNode* parentNode) {
            QStringList shown;
            for (const TOxNavNode* child : std::as_const(parentNode->Children))
                shown << child->RelshipId.EntityId;
            return shown;
        });
    }

    IOxCvExtensionPtr AddLock(const IOxCvItemPtr& item)
    {
        const IOxCvExtensionPtr lock = context->CreateExtension(infoSvcs.get(), OxExtnTypeLock);
        lock->SetLoaded(true);
        lock->SetId(NewGUIDString());
        item->GetExtensions().Add(lock);
        return lock;
    }
    // Caption -> state picture of the node's children.
    static QMap<QString, qint32> StatePictures(const TOxNavNode* parent)
    {
        QMap<QString, qint32> pictures;
        for (const TOxNavNode* child : parent->Children)
            pictures.insert(child->Caption, child->StateImageIndex);
        return pictures;
    }

    std::unique_ptr<TOxOneRepositoryCtlr> controller;
    std::unique_ptr<TDM1> dm;
    TOxNavTreeModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(NavTreeIndexTest, NodesShownTwiceAndSubtreesTakenAwayAreFoundAsTheTreeHasThem)
{
    const auto [aLink, bLink, cLink, dLink, bInD] = MakeShownTwice();
    Open({ aLink->GetRQId() });
    Open({ aLink->GetRQId(), bLink->GetRQId() });
    Open({ dLink->GetRQId() });
    TOxNavNode* bUnderD = Open({ dLink->GetRQId(), bInD->GetRQId() });
    ASSERT_NE(bUnderD, nullptr);
    const TOxRQId cUnderD = bUnderD->Children.value(0) ? bUnderD->Children.first()->RelshipId : NullRQId;
    ASSERT_EQ(cUnderD, cLink->GetRQId());

    // C shows under both B nodes: the first in tree order is the one under A.
    EXPECT_EQ(model.NavNodesOfRelship(cLink->GetRQId()).size(), 2);
    TOxNavNode* first = model.FindNavNodeByRelshipRQId(cLink->GetRQId());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Parent->Parent->RelshipId, aLink->GetRQId());
    EXPECT_EQ(model.FindNavNodeByRelshipPath({ dLink->GetRQId(), bInD->GetRQId(), cLink->GetRQId() })->Parent, bUnderD);

    // Taking A's subtree away leaves only what D shows, never a freed node.
    model.DeleteNavNodesOfRelship(aLink->GetRQId());
    EXPECT_EQ(model.FindNavNodeByRelshipRQId(bLink->GetRQId()), nullptr);
    EXPECT_EQ(model.NavNodesOfRelship(cLink->GetRQId()), QList<TOxNavNode*> { bUnderD->Children.first() });
    EXPECT_EQ(model.FindNavNodeByRelshipRQId(cLink->GetRQId())->Parent, bUnderD);

    // Made again, the path finds the new nodes; after a refill only the refilled ones.
    TOxNavNode* again = model.EnsureNavNodePath({ aLink->GetRQId(), bLink->GetRQId(), cLink->GetRQId() }, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(model.FindNavNodeByRelshipRQId(cLink->GetRQId()), again);
    model.PopulateNavTree(Root()->GetRQId());
    EXPECT_TRUE(model.NavNodesOfRelship(cLink->GetRQId()).isEmpty());
    EXPECT_NE(model.FindNavNodeByRelshipRQId(dLink->GetRQId()), nullptr);
    EXPECT_EQ(model.FindNavNodeByRelshipRQId(bInD->GetRQId()), nullptr);
}

// Of a relationship's two nodes, whichever leaves first, the other stays found.
TEST_F(NavTreeIndexTest, EitherNodeOfARelationshipShownTwiceLeavesTheOtherFound)
{
    const auto [aLink, bLink, cLink, dLink, bInD] = MakeShownTwice();
    const QList<TOxRQId> underA { aLink->GetRQId(), bLink->GetRQId(), cLink->GetRQId() };
    const QList<TOxRQId> underD { dLink->GetRQId(), bInD->GetRQId(), cLink->GetRQId() };
    TOxNavNode* cUnderA = model.EnsureNavNodePath(underA, true);
    TOxNavNode* cUnderD = model.EnsureNavNodePath(underD, true);
    ASSERT_NE(cUnderA, nullptr);
    ASSERT_NE(cUnderD, nullptr);
    ASSERT_EQ(model.NavNodesOfRelship(cLink->GetRQId()).size(), 2);

    // The one shown later goes first, then the one shown first.
    model.DeleteNavNodesOfRelship(bInD->GetRQId());
    EXPECT_EQ(model.NavNodesOfRelship(cLink->GetRQId()), QList<TOxNavNode*> { cUnderA });
    cUnderD = model.EnsureNavNodePath(underD, true);
    ASSERT_NE(cUnderD, nullptr);
    model.DeleteNavNodesOfRelship(aLink->GetRQId());
    EXPECT_EQ(model.NavNodesOfRelship(cLink->GetRQId()), QList<TOxNavNode*> { cUnderD });
    EXPECT_EQ(model.FindNavNodeByRelshipRQId(cLink->GetRQId()), cUnderD);
    model.DeleteNavNodesOfRelship(dLink->GetRQId());
    EXPECT_TRUE(model.NavNodesOfRelship(cLink->GetRQId()).isEmpty());
    EXPECT_EQ(model.FindNavNodeByRelshipRQId(cLink->GetRQId()), nullptr);
}

// New nodes take their place among siblings in the parent's order, whatever
// its rule: captions (folders first, descending) or sequence numbers.
TEST_F(NavTreeIndexTest, NewNodesAreInsertedInTheParentsOrder)
{
    struct Case {
        const char* Name;
        quint16 Style;
        bool Descending;
        QStringList Expected;
    };
    const Case cases[] = {
        { "captions", 1, false, { "b folder", "d folder", "a", "C", "e" } },
        { "captions descending", 1, true, { "e", "C", "a", "d folder", "b folder" } },
        { "manual order", 0, false, { "e", "d folder", "C", "b folder", "a" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::shared_ptr<IOxCvRelationship> parentLink;
        IOxCvItemPtr parent = NewFolder(Root(), QString::fromLatin1(c.Name), &parentLink);
        parent->SetChildrenSortStyle(c.Style);
        parent->SetSortDescending(c.Descending);
        parent->NotifyChanged(OxChangeKindModified, false);
        Commit();
        Show();
        TOxNavNode* parentNode = Open({ parentLink->GetRQId() });
        ASSERT_NE(parentNode, nullptr);
        // Added one by one as the observer adds them; sequence numbers count down.
        const QList<QPair<QString, bool>> made
            = { { "a", false }, { "b folder", true }, { "C", false }, { "d folder", true }, { "e", false } };
        qint32 seqNr = 100;
        for (const auto& [caption, folder] : made) {
            std::shared_ptr<IOxCvRelationship> link;
            NewItem(folder ? OxItemTypeFolder : OxItemTypeNote, parent, caption, &link);
            link->SetSeqNr(seqNr--);
            link->NotifyChanged(OxChangeKindModified, false);
            Commit();
            ASSERT_NE(model.EnsureNavNodePath({ parentLink->GetRQId(), link->GetRQId() }, true), nullptr);
        }
        QStringList expected;
        for (const QString& caption : c.Expected)
            expected << caption;
        EXPECT_EQ(Captions(parentNode), expected);
    }
}

// A folder's children read at once take the same order: the parent's rule,
// then captions without case (the manual order's ties), whatever order they
// were made in; and again once read from the repository.
TEST_F(NavTreeIndexTest, ChildrenReadAtOnceTakeTheParentsOrder)
{
    struct Case {
        const char* Name;
        quint16 Style;
        bool Descending;
        QStringList Expected;
    };
    const Case cases[] = {
        { "captions", 1, false, { "b folder", "d folder", "a", "B2", "C", "e" } },
        { "captions descending", 1, true, { "e", "C", "B2", "a", "d folder", "b folder" } },
        { "manual order", 0, false, { "b folder", "e", "C", "d folder", "a", "B2" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::shared_ptr<IOxCvRelationship> parentLink;
        IOxCvItemPtr parent = NewFolder(Root(), QString::fromLatin1(c.Name), &parentLink);
        parent->SetChildrenSortStyle(c.Style);
        parent->SetSortDescending(c.Descending);
        parent->NotifyChanged(OxChangeKindModified, false);
        // Made against the captions' order; equal sequence numbers in pairs.
        const QList<std::tuple<QString, bool, qint32>> made = { { "e", false, 1 }, { "d folder", true, 2 },
            { "C", false, 2 }, { "b folder", true, 1 }, { "B2", false, 3 }, { "a", false, 3 } };
        for (const auto& [caption, folder, seqNr] : made) {
            std::shared_ptr<IOxCvRelationship> link;
            NewItem(folder ? OxItemTypeFolder : OxItemTypeNote, parent, caption, &link);
            link->SetSeqNr(seqNr);
            link->NotifyChanged(OxChangeKindModified, false);
        }
        Commit();
        ExpectChildrenShown(parentLink, c.Expected);
    }
}

// Captions order as the folding compare orders them, whether they are ASCII
// (compared folded as bytes) or not, mixed in one folder: case, prefixes,
// punctuation between the two cases of letters, accents and surrogate pairs.
// Children the parent's order holds equal (one caption in a caption sorted
// folder, one number and caption in a manual one) keep the order their links
// are read in, their ids' order, however many there are: three captions
// taken in turn, so that equal children fall into every stretch the sort
// orders apart before joining them.
TEST_F(NavTreeIndexTest, ChildrenTheOrderHoldsEqualKeepTheOrderTheyAreReadIn)
{
    for (const quint16 style : { quint16(1), quint16(0) }) {
        SCOPED_TRACE(style);
        std::shared_ptr<IOxCvRelationship> parentLink;
        IOxCvItemPtr parent = NewFolder(Root(), QStringLiteral("Equal %1").arg(style), &parentLink);
        parent->SetChildrenSortStyle(style);
        parent->SetDuplicateCaptionsHolding(OxCaptionPolicyAllow);
        parent->NotifyChanged(OxChangeKindModified, false);
        QStringList captions;
        for (int i = 0; i < 70; ++i)
            captions << QStringLiteral("Same %1").arg(2 - i % 3);
        ExpectNotesShownInCaptionOrder(parent, parentLink, captions);
    }
}

// Children read in their order, or in it all but one, show in the parent's
// order: numbered captions made in turn, made in turn but the last, which
// sorts first, and one caption for all, which keeps the links' order.
TEST_F(NavTreeIndexTest, ChildrenReadNearlyInTheirOrderShowInTheParentsOrder)
{
    constexpr int count = 40;
    struct Case {
        const char* Name;
        std::function<QString(int)> Caption;
    };
    const Case cases[] = {
        { "in order", [](int i) { return QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')); } },
        { "in order but the last",
            [](int i) {
                return i == count - 1 ? QStringLiteral("First")
                                      : QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0'));
            } },
        { "one caption for all", [](int) { return QStringLiteral("Same"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::shared_ptr<IOxCvRelationship> parentLink;
        IOxCvItemPtr parent = NewFolder(Root(), QString::fromLatin1(c.Name), &parentLink);
        parent->SetChildrenSortStyle(1);
        parent->SetDuplicateCaptionsHolding(OxCaptionPolicyAllow);
        parent->NotifyChanged(OxChangeKindModified, false);
        QStringList captions;
        for (int i = 0; i < count; ++i)
            captions << c.Caption(i);
        ExpectNotesShownInCaptionOrder(parent, parentLink, captions);
    }
}

TEST_F(NavTreeIndexTest, ChildrensCaptionsOrderAsTheFoldingCompareWhateverTheirCharacters)
{
    std::shared_ptr<IOxCvRelationship> parentLink;
    IOxCvItemPtr parent = NewFolder(Root(), QStringLiteral("Mixed"), &parentLink);
    parent->SetChildrenSortStyle(1);
    parent->NotifyChanged(OxChangeKindModified, false);
    const QStringList made = { QStringLiteral("zeb"), QStringLiteral("Zeta"), QStringLiteral("_x"),
        QStringLiteral("abc"), QStringLiteral("Ab"), QStringLiteral("ab c"), QStringLiteral("[b"),
        QStringLiteral("\u00c9clair"), QStringLiteral("eclair"), QStringLiteral("\u00e9clat"),
        QStringLiteral("Ecl\u00e1ir"), QStringLiteral("a\U0001F600"), QStringLiteral("A\U0001F600b"),
        QStringLiteral("z9"), QStringLiteral("Z10") };
    for (const QString& caption : made)
        NewItem(OxItemTypeNote, parent, caption);
    Commit();
    QStringList expected = made;
    std::stable_sort(expected.begin(), expected.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    ExpectChildrenShown(parentLink, expected);
}

// The children's lock pictures, made with their nodes or by the decorations
// after, come from the extension ids read with the folder's children: right
// after a restart, and as another session locks and unlocks them.
TEST_F(NavTreeIndexTest, ChildrensLockPicturesAfterARestartAndAfterAnotherSessionsChange)
{
    std::shared_ptr<IOxCvRelationship> folderLink;
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"), &folderLink);
    IOxCvItemPtr locked = NewItem(OxItemTypeNote, folder, QStringLiteral("Locked"));
    IOxCvItemPtr plain = NewItem(OxItemTypeNote, folder, QStringLiteral("Plain"));
    const IOxCvExtensionPtr lock = AddLock(locked);
    Commit();
    const qint32 treeSession = dm->MainContext()->GetSessionHandle(infoSvcs.get());
    TOxNavNode* node = nullptr;
    for (const bool decorate : { true, false }) {
        SCOPED_TRACE(decorate ? "made with the nodes" : "made by the decorations");
        dm->MainContext()->ClearSessionCaches();
        Show();
        node = model.FindNavNodeByRelshipPath({ folderLink->GetRQId() });
        ASSERT_NE(node, nullptr);
        model.AddNavChildNodes(node, decorate);
        ASSERT_EQ(node->Children.size(), 2);
        for (const TOxNavNode* child : node->Children)
            EXPECT_TRUE(infoSvcs->IsExtnIdListCached(treeSession, child->ItemId.EntityId))
                << child->Caption.toStdString();
        if (!decorate)
            for (TOxNavNode* child : node->Children)
                model.RefreshNavNode(child, false);
        EXPECT_EQ(StatePictures(node), (QMap<QString, qint32> { { "Locked", 1 }, { "Plain", -1 } }));
    }

    AddLock(plain);
    lock->Erase();
    Commit();
    // As the tree's observer does at a lock's notice.
    for (TOxNavNode* child : node->Children)
        model.RefreshNavNode(child, false);
    EXPECT_EQ(StatePictures(node), (QMap<QString, qint32> { { "Locked", -1 }, { "Plain", 1 } }));
}

// The children of a folder read again after a restart show as the cached
// ones did: order, captions, types, pictures and expanders, both as the nodes
// are made and after their decorations. A change another session commits
// after the restart shows at the next refresh.
TEST_F(NavTreeIndexTest, ChildrenReadAfterARestartShowAsTheCachedOnesAndFollowAnotherSession)
{
    std::shared_ptr<IOxCvRelationship> folderLink;
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"), &folderLink);
    IOxCvItemPtr subfolder = NewFolder(folder, QStringLiteral("b folder"));
    NewItem(OxItemTypeNote, subfolder, QStringLiteral("inside"));
    AddLock(NewItem(OxItemTypeNote, folder, QStringLiteral("Locked")));
    std::shared_ptr<IOxCvRelationship> renamedLink;
    NewItem(OxItemTypeNote, folder, QStringLiteral("a"), &renamedLink);
    IOxCvItemPtr lockedLater = NewItem(OxItemTypeNote, folder, QStringLiteral("C"));
    NewItem(OxItemTypeFolder, folder, QStringLiteral("E empty"));
    Commit();

    const auto shown = [&](bool decorate) {
        TOxNavNode* node = model.FindNavNodeByRelshipPath({ folderLink->GetRQId() });
        EXPECT_NE(node, nullptr);
        if (!node)
            return QStringList();
        if (node->Children.isEmpty())
            model.AddNavChildNodes(node, decorate);
        if (!decorate)
            for (TOxNavNode* child : node->Children)
                model.RefreshNavNode(child, false);
        QStringList rows;
        for (const TOxNavNode* child : node->Children)
            rows << QStringLiteral("%1 type %2 image %3 state %4 overlay %5 children %6")
                        .arg(child->Caption)
                        .arg(child->ItemType)
                        .arg(child->ImageIndex)
                        .arg(child->StateImageIndex)
                        .arg(child->OverlayIndex)
                        .arg(child->HasChildren);
        return rows;
    };
    for (const bool decorate : { true, false }) {
        SCOPED_TRACE(decorate ? "made with the nodes" : "made by the decorations");
        Show();
        const QStringList cached = shown(decorate);
        ASSERT_EQ(cached.size(), 5);
        EXPECT_TRUE(cached[0].startsWith(QStringLiteral("b folder type 0"))) << cached[0].toStdString();
        EXPECT_TRUE(cached[0].endsWith(QStringLiteral("children 1"))) << cached[0].toStdString();
        EXPECT_TRUE(cached[4].startsWith(QStringLiteral("Locked")) && cached[4].contains(QStringLiteral("state 1")))
            << cached[4].toStdString();
        dm->MainContext()->ClearSessionCaches();
        Show();
        EXPECT_EQ(shown(decorate), cached);
    }

    // The test's own session is the other one: the tree's session, read
    // again, learns of the change through the agent's notice.
    renamedLink->SetCaption(QStringLiteral("Z renamed"));
    renamedLink->NotifyChanged(OxChangeKindModified, false);
    AddLock(lockedLater);
    Commit();
    const QStringList after = shown(false);
    ASSERT_EQ(after.size(), 5);
    EXPECT_TRUE(after.filter(QStringLiteral("Z renamed type 2")).size() == 1) << after.join(u'|').toStdString();
    EXPECT_TRUE(after.filter(QStringLiteral("C type 2")).value(0).contains(QStringLiteral("state 1")))
        << after.join(u'|').toStdString();
}

// A child that cannot be made (an item of a type this program has no class
// for) fails its folder's load: the children made before it are neither
// shown nor found, whether their pictures come with the nodes or later.
TEST_F(NavTreeIndexTest, AChildThatCannotBeMadeLeavesNoNodeOfItsFolderFound)
{
    std::shared_ptr<IOxCvRelationship> folderLink;
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"), &folderLink);
    QList<std::shared_ptr<IOxCvRelationship>> links(3);
    for (qsizetype i = 0; i < links.size(); ++i)
        NewItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i), &links[i]);
    Commit();
    // Written last, its link's id comes last: the notes are made before it.
    WriteUnknownChild(folder);

    for (const bool decorate : { true, false }) {
        SCOPED_TRACE(decorate ? "pictures with the nodes" : "pictures later");
        dm->MainContext()->ClearSessionCaches();
        Show();
        TOxNavNode* node = model.FindNavNodeByRelshipPath({ folderLink->GetRQId() });
        ASSERT_NE(node, nullptr);
        EXPECT_ANY_THROW(model.AddNavChildNodes(node, decorate));
        EXPECT_TRUE(node->Children.isEmpty());
        for (const auto& link : std::as_const(links))
            EXPECT_EQ(model.FindNavNodeByRelshipRQId(link->GetRQId()), nullptr);
    }
}

// A refresh shows what changed (caption, pictures, expander) and tells the
// views about the node once, also when nothing did: the folder list of the
// node's item takes it as word that the content may have changed.
TEST_F(NavTreeIndexTest, ARefreshShowsWhatChangedAndAnnouncesItsNodeOnce)
{
    std::shared_ptr<IOxCvRelationship> link;
    IOxCvItemPtr note = NewItem(OxItemTypeNote, Root(), QStringLiteral("Note"), &link);
    Commit();
    Show();
    TOxNavNode* node = model.FindNavNodeByRelshipPath({ link->GetRQId() });
    ASSERT_NE(node, nullptr);
    model.RefreshNavNode(node, false);

    struct Case {
        const char* Name;
        std::function<void()> Change;
        std::function<bool(const TOxNavNode&)> Shows;
    };
    const Case cases[] = {
        { "nothing", [] {}, [](const TOxNavNode& n) { return n.Caption == QStringLiteral("Note"); } },
        { "caption",
            [&] {
                link->SetCaption(QStringLiteral("Renamed"));
                link->NotifyChanged(OxChangeKindModified, false);
            },
            [](const TOxNavNode& n) { return n.Caption == QStringLiteral("Renamed"); } },
        { "attachments",
            [&] {
                note->SetHasAttachments(true);
                note->NotifyChanged(OxChangeKindModified, false);
            },
            [](const TOxNavNode& n) { return n.StateImageIndex == 2; } },
        { "a child", [&] { NewItem(OxItemTypeNote, note, QStringLiteral("Child")); },
            [](const TOxNavNode& n) { return n.HasChildren; } },
        { "nothing again", [] {}, [](const TOxNavNode& n) { return n.HasChildren; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change();
        Commit();
        int announced = 0;
        const QModelIndex index = model.IndexOf(node);
        const auto connection = QObject::connect(&model, &QAbstractItemModel::dataChanged,
            [&](const QModelIndex& first, const QModelIndex& last) {
                if (first.parent() == index.parent() && first.row() <= index.row() && index.row() <= last.row())
                    ++announced;
            });
        model.RefreshNavNode(node, false);
        QObject::disconnect(connection);
        EXPECT_EQ(announced, 1);
        EXPECT_TRUE(c.Shows(*node));
    }
}

// Inside a batch the nodes' changes wait and go out as one range per run of
// neighbouring rows, every node changed inside one; a node taken away
// meanwhile has what waited announced first, at the rows it named then.
TEST_F(NavTreeIndexTest, ChangesInABatchAreAnnouncedAsRunsOfRows)
{
    std::shared_ptr<IOxCvRelationship> folderLink;
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"), &folderLink);
    for (const char* caption : { "A", "B", "C", "D", "E", "F" })
        NewItem(OxItemTypeNote, folder, QLatin1String(caption));
    Commit();
    Show();
    TOxNavNode* node = Open({ folderLink->GetRQId() });
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(Captions(node), QStringList({ "A", "B", "C", "D", "E", "F" }));
    const QList<TOxNavNode*> rows = node->Children;
    QStringList announced;
    const auto connection = QObject::connect(
        &model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
            EXPECT_EQ(model.NodeOf(first.parent()), node);
            announced << QStringLiteral("%1-%2").arg(first.row()).arg(last.row());
        });
    model.BeginChangeBatch();
    model.BeginChangeBatch();
    for (const int row : { 4, 0, 3, 1, 0 })
        model.RefreshNavNode(rows[row], false);
    model.EndChangeBatch();
    EXPECT_TRUE(announced.isEmpty()) << "nested: the outer bracket announces";
    model.EndChangeBatch();
    EXPECT_EQ(announced, QStringList({ "0-1", "3-4" }));

    announced.clear();
    model.BeginChangeBatch();
    model.RefreshNavNode(rows[5], false);
    model.RefreshNavNode(rows[3], false);
    model.DeleteNavNodesOfRelship(rows[2]->RelshipId);
    EXPECT_EQ(announced, QStringList({ "3-3", "5-5" }));
    model.RefreshNavNode(rows[4], false);
    model.EndChangeBatch();
    EXPECT_EQ(announced, QStringList({ "3-3", "5-5", "3-3" })) << "E moved up a row";
    QObject::disconnect(connection);
}

} // namespace

// A node's row is remembered; the list of siblings changes under it (sorts,
// insertions, removals by any code that holds the list), and every index
// must still name the row the node stands in.
TEST(NavTreeRows, IndexesFollowEveryChangeOfTheSiblings)
{
    TOxNavTreeModel model;
    TOxNavNode* root = model.Root();
    QList<TOxNavNode*>& siblings = root->Children;
    const auto add = [&](const QString& caption) {
        auto* node = new TOxNavNode;
        node->Parent = root;
        node->Caption = caption;
        return node;
    };
    for (int i = 0; i < 6; ++i)
        siblings.append(add(QString::number(i)));
    const auto expectRows = [&](const char* step) {
        SCOPED_TRACE(step);
        for (qsizetype row = 0; row < siblings.size(); ++row) {
            EXPECT_EQ(model.IndexOf(siblings.at(row)).row(), row);
            EXPECT_EQ(model.index(int(row), 0).internalPointer(), siblings.at(row));
        }
    };
    // Asked from the last row up, then after each change in a new order.
    for (qsizetype row = siblings.size() - 1; row >= 0; --row)
        EXPECT_EQ(model.IndexOf(siblings.at(row)).row(), row);
    std::reverse(siblings.begin(), siblings.end());
    expectRows("reversed");
    siblings.insert(2, add(QStringLiteral("inserted")));
    expectRows("one put in the middle");
    TOxNavNode* gone = siblings.takeAt(0);
    expectRows("the first taken away");
    EXPECT_EQ(model.IndexOf(gone).row(), -1);
    gone->Parent = nullptr;
    delete gone;
    siblings.append(add(QStringLiteral("last")));
    EXPECT_EQ(model.IndexOf(siblings.last()).row(), siblings.size() - 1);
    std::swap(siblings[0], siblings[siblings.size() - 1]);
    expectRows("first and last swapped");
}
