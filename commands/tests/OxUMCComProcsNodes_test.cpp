/*
 * Drives the navigation tree model over items made in a session, with Qt's model tester watching
 * for broken model rules. The fixture sets the model on the data module's tree source. A test
 * makes its items, commits them and calls Populate for the top nodes, and deeper nodes then come
 * from fetchMore or EnsureNavNodePath. The assertions look at the nodes directly and, where a view
 * would ask, at the model's own answers. Node pointers taken after Populate stay in use while
 * further children are loaded.
 */
#include "OxUCvFileItem.h"
#include "OxUCvRepositoryItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeList.h"
#include "support/OxCmdTestSupport.h"

#include <QAbstractItemModelTester>

namespace {

// The real tree model over the data module's source, checked by Qt's tester.
class NavNodeTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        model = std::make_unique<TOxNavTreeModel>();
        model->SetSource(&dm->NavTreeSource());
    }
    // The tester fills every node it can, so a test of nodes left unfilled
    // attaches it afterwards.
    void AttachTester()
    {
        // In Fatal mode a broken model rule ends the test program on the spot instead of being
        // logged, so the failing step is the last one run.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Goes against the order of set-up. The tester watches the model and must go first, the model
    // points to the data module's source and goes next, and the base fixture comes last.
    void TearDown() override
    {
        tester.reset();
        model.reset();
        CmdTest::TearDown();
    }

    TOxRQId RootId() { return Root(DefaultId())->GetRQId(); }
    void Populate() { model->PopulateNavTree(RootId()); }
    // Looks through the top level only and compares captions exactly. Nodes deeper down are not
    // found, and null means that no top node has the caption.
    TOxNavNode* TopNode(const QString& caption)
    {
        for (TOxNavNode* node : model->Root()->Children)
            if (node->Caption == caption)
                return node;
        return nullptr;
    }
    // Makes a child and returns the id of its place rather than of the item, because
    // EnsureNavNodePath takes its path as relationship ids.
    TOxRQId RelshipOf(const IOxCvItemPtr& parent, quint8 type, const QString& caption)
    {
        std::shared_ptr<IOxCvRelationship> relship;
        NewChild(parent, type, caption, &relship);
        return relship->GetRQId();
    }

    std::unique_ptr<TOxNavTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(NavNodeTest, RevealingInsideANeverExpandedFolderWithoutShowOnlyGivesTheExpandButton)
{
    std::shared_ptr<IOxCvRelationship> folderRel;
    auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Projects"), &folderRel);
    Commit();
    // The tree is filled while Projects is still empty, so its node starts without children. The
    // note committed below leaves that state out of date.
    Populate();
    TOxNavNode* folderNode = TopNode(QStringLiteral("Projects"));
    ASSERT_TRUE(folderNode);
    EXPECT_FALSE(folderNode->HasChildren);

    const TOxRQId inner = RelshipOf(folder, OxItemTypeNote, QStringLiteral("Plan"));
    Commit();
    // With false the path stops at the folder whose children were never loaded. The result is null
    // and nothing is loaded, but HasChildren turns true, so that a view can offer the expand
    // button.
    EXPECT_EQ(model->EnsureNavNodePath({ folderRel->GetRQId(), inner }, false), nullptr);
    EXPECT_TRUE(folderNode->HasChildren);
    EXPECT_FALSE(folderNode->ChildrenLoaded);
    EXPECT_TRUE(folderNode->Children.isEmpty());
    EXPECT_TRUE(model->hasChildren(model->IndexOf(folderNode)));

    AttachTester();
    TOxNavNode* shown = model->EnsureNavNodePath({ folderRel->GetRQId(), inner }, true);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->Caption, QStringLiteral("Plan"));
    EXPECT_EQ(model->FindNavNodeByRelshipRQId(inner), shown);
    EXPECT_EQ(model->FindNavNodeByItemRQId(shown->ItemId), shown);
}

TEST_F(NavNodeTest, APathThroughDeletedItemsStopsThere)
{
    auto trash = Item({ DefaultId(), QString(OxDeletedItemsFolderId) });
    ASSERT_TRUE(trash);
    const TOxRQId trashed = RelshipOf(trash, OxItemTypeNote, QStringLiteral("Old"));
    Commit();
    AttachTester();
    Populate();
    TOxNavNode* trashNode = model->FindNavNodeByItemRQId(trash->GetRQId());
    ASSERT_TRUE(trashNode);
    // The folder does hold a committed note, yet its node reports no children, so no expand button
    // appears.
    EXPECT_FALSE(trashNode->HasChildren);

    EXPECT_EQ(model->EnsureNavNodePath({ trashNode->RelshipId, trashed }, true), nullptr);
    EXPECT_TRUE(trashNode->Children.isEmpty());
    // Asks for the children directly, as a view does on expanding, to show that this way into the
    // folder is closed as well.
    model->fetchMore(model->IndexOf(trashNode));
    EXPECT_TRUE(trashNode->Children.isEmpty());
}

TEST_F(NavNodeTest, AFolderSortedByCaptionDescendingListsItsFoldersLast)
{
    std::shared_ptr<IOxCvRelationship> parentRel;
    auto parent = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Sorted"), &parentRel);
    parent->SetChildrenSortStyle(1);
    parent->SetSortDescending(true);
    NewChild(parent, OxItemTypeFolder, QStringLiteral("alpha"));
    NewChild(parent, OxItemTypeNote, QStringLiteral("Delta"));
    NewChild(parent, OxItemTypeFolder, QStringLiteral("Beta"));
    NewChild(parent, OxItemTypeNote, QStringLiteral("gamma"));
    Commit();
    AttachTester();
    Populate();
    TOxNavNode* node = TopNode(QStringLiteral("Sorted"));
    ASSERT_TRUE(node);
    model->fetchMore(model->IndexOf(node));
    QStringList order;
    for (TOxNavNode* child : node->Children)
        order << child->Caption;
    // Ascending order would be the folders alpha and Beta, then the notes Delta and gamma.
    // Descending turns the whole list round, the rule of folders first included. Beta standing
    // before alpha also shows that case is ignored, as a comparison by character code would put
    // alpha first here.
    EXPECT_EQ(order, QStringList({ "gamma", "Delta", "Beta", "alpha" }));
    // The comparison already allows for the descending order: gamma counts as less than alpha
    // because it stands before it.
    EXPECT_LT(model->CompareNavNodes(node->Children.at(0), node->Children.at(3)), 0);

    // A new node takes its place by the same order.
    std::shared_ptr<IOxCvRelationship> late;
    NewChild(parent, OxItemTypeFolder, QStringLiteral("Zulu"), &late);
    Commit();
    model->EnsureNavNodePath({ parentRel->GetRQId(), late->GetRQId() }, true);
    // Zulu is a folder, so it comes after both notes, and it sorts before Beta in descending
    // order. That makes index 2 in gamma, Delta, Zulu, Beta, alpha.
    EXPECT_EQ(node->Children.at(2)->Caption, QStringLiteral("Zulu"));
}

TEST_F(NavNodeTest, ImagesAndOverlaysFollowTheItems)
{
    auto bare = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Bare file"));
    auto web = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Web page"));
    std::dynamic_pointer_cast<IOxCvFileItem>(web)->SetUrl(QStringLiteral("https://example.org/index.html"));
    Commit();
    AttachTester();
    Populate();
    EXPECT_EQ(TopNode(QStringLiteral("Bare file"))->ImageIndex, OxImageFileWithoutSource);
    // Without a copy hook the data module has no image for desktop icons.
    EXPECT_EQ(TopNode(QStringLiteral("Web page"))->ImageIndex, -1);

    QList<int> copied;
    // Stands in for the copying of a desktop icon into the image list. Adding 100 makes an index
    // that came through the hook easy to tell from the system index.
    dm->OnCopyItemTypeImage = [&copied](int systemIndex) {
        copied << systemIndex;
        return 100 + systemIndex;
    };
    const qint32 html = GetIconIndexForExtension(QStringLiteral(".html"));
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(OxSystemIconName(copied.first()), QStringLiteral("text-html"));
    EXPECT_EQ(html, 100 + copied.first());
    // Neither the missing dot nor the shorter spelling matters: the same image comes back, and the
    // list of copied icons stays at one entry because the hook is not called again.
    EXPECT_EQ(GetIconIndexForExtension(QStringLiteral("htm")), html);
    EXPECT_EQ(copied.size(), 1);
}

TEST_F(NavNodeTest, RepositoryNodesStandForTheirRootOrAreUnavailable)
{
    auto otherRoot = Root(otherId);
    std::shared_ptr<IOxCvRelationship> inside;
    NewChild(otherRoot, OxItemTypeNote, QStringLiteral("Inside other"), &inside);
    Commit();
    AttachTester();
    Populate();
    TOxNavNode* other = TopNode(QStringLiteral("Other"));
    ASSERT_TRUE(other);
    // The node carries the id of the other repository's root and not that of the item standing for
    // it in the default one, so the children loaded below are those of that root.
    EXPECT_EQ(other->ItemId, otherRoot->GetRQId());
    EXPECT_EQ(other->ItemType, OxItemTypeLocalRepository);
    EXPECT_EQ(other->OverlayIndex, -1);
    EXPECT_TRUE(other->HasChildren);
    // The children have to be loaded while the repository is still open, or there would be no
    // subtree to check after its removal.
    model->fetchMore(model->IndexOf(other));
    ASSERT_FALSE(other->Children.isEmpty());
    EXPECT_TRUE(model->FindNavNodeByRelshipRQId(inside->GetRQId()));

    // A repository that closes leaves its node and subtree unavailable.
    controller->RemoveRepository(otherId);
    // Only the repository's node is refreshed, yet its child must change too, so the refresh has
    // to pass the overlay down to nodes already loaded.
    model->RefreshNavNode(other, false);
    EXPECT_EQ(other->OverlayIndex, OxNavOverlayUnavailable);
    EXPECT_EQ(other->Children.first()->OverlayIndex, OxNavOverlayUnavailable);
}

TEST_F(NavNodeTest, ADisabledRepositoryHasTheOverlayAndNoExpandButton)
{
    auto items = Root(DefaultId());
    // The cast picks out the repository items among the root's children; for other kinds it gives
    // null and they are left alone.
    for (int i = 0; i < items->GetChildCount(); ++i)
        if (auto repository = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(items->GetChildItem(i)))
            repository->SetEnabled(false);
    Commit();
    AttachTester();
    Populate();
    TOxNavNode* other = TopNode(QStringLiteral("Other"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->OverlayIndex, OxNavOverlayUnavailable);
    EXPECT_FALSE(model->hasChildren(model->IndexOf(other)));
    // The same overlay is read through its model role, the way by which a view gets it.
    EXPECT_EQ(model->data(model->IndexOf(other), TOxNavTreeModel::OverlayRole).toInt(), OxNavOverlayUnavailable);
}
