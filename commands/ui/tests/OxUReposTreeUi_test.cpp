// Changes the real main window's tree shows without a refresh: items copied
// into a second repository, items added to a folder opened while empty.
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeList.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Follows the live tree nodes while the repositories change underneath. The tests keep raw node
// pointers and poll them, and they never ask the tree for a refresh.
class TreeFollowsChangesWindowTest : public MainCmdHWindowTestBase {
protected:
    // The node's child of the caption once the tree shows it; null when it
    // does not come.
    TOxNavNode* WaitForChild(TOxNavNode* parent, const QString& caption, bool present = true)
    {
        TOxNavNode* found = nullptr;
        // The outcome of the wait is dropped because the returned pointer already tells it. With
        // present false, null means the child went away, and a pointer means it was still there
        // after five seconds.
        static_cast<void>(OxWaitUntil(
            [&] {
                // Cleared on each poll; otherwise a child seen once would stay in the variable and
                // its removal would never be noticed.
                found = nullptr;
                for (TOxNavNode* child : parent->Children)
                    if (child->Caption == caption)
                        found = child;
                return (found != nullptr) == present;
            },
            5000));
        return found;
    }

    // Holds the second repository's files. As a fixture member it outlives TearDown, and the
    // directory is deleted with it.
    QTemporaryDir folder;
};

TEST_F(TreeFollowsChangesWindowTest, CopiesPastedIntoItShowUnderItsNodeAndUndoTakesThemAway)
{
    StartWithFakes();
    ASSERT_TRUE(folder.isValid());
    const TOxRQId reposPlace = Handler().CreateLocalRepositoryItem(
        RootItem()->GetRQId(), QStringLiteral("Second"), folder.filePath(QStringLiteral("second")));
    CommitMainUpdates();
    std::shared_ptr<IOxCvRelationship> sourcePlace;
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Plans"), &sourcePlace);
    std::shared_ptr<IOxCvRelationship> otherPlace;
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Budget"), &otherPlace);
    TOxNavNode* repos = WaitForNode(reposPlace);
    TOxNavNode* source = WaitForNode(sourcePlace->GetRQId());
    TOxNavNode* other = WaitForNode(otherPlace->GetRQId());
    ASSERT_TRUE(repos && source && other);
    // The tree node sits under the first repository's root, but its item id carries the id of the
    // repository it opens. Later the pasted copy is checked against this id.
    const QString secondId = repos->ItemId.ReposId;
    ASSERT_NE(secondId, RootItem()->GetRQId().ReposId) << "the node stands for the second repository's root";

    // Collapsed and never shown: the node gets its expand button only.
    SelectNode(source);
    Trigger(QStringLiteral("actCopy"));
    SelectNode(repos);
    Trigger(QStringLiteral("actPaste"));
    // The node is still collapsed, so the test looks at the HasChildren flag and not at the child
    // nodes themselves.
    EXPECT_TRUE(OxWaitUntil([&] { return repos->HasChildren; }, 5000));

    // Expanded: a second copy shows at once beside the first.
    Tree()->expand(Model()->IndexOf(repos));
    // Waiting for the first copy here makes sure the children are loaded before the second paste,
    // so that paste has to extend a list already on show.
    ASSERT_NE(WaitForChild(repos, QStringLiteral("Plans")), nullptr);
    SelectNode(other);
    Trigger(QStringLiteral("actCopy"));
    SelectNode(repos);
    Trigger(QStringLiteral("actPaste"));
    TOxNavNode* copy = WaitForChild(repos, QStringLiteral("Budget"));
    ASSERT_NE(copy, nullptr) << "the copy shows without a refresh";
    EXPECT_EQ(copy->ItemId.ReposId, secondId);

    // One undo step covers the last paste alone: "Budget" goes and "Plans", pasted before it,
    // stays.
    Trigger(QStringLiteral("actUndo"));
    EXPECT_EQ(WaitForChild(repos, QStringLiteral("Budget"), false), nullptr) << "undo takes the copy away";
    EXPECT_NE(WaitForChild(repos, QStringLiteral("Plans")), nullptr);
}

TEST_F(TreeFollowsChangesWindowTest, AFolderExpandedWhileEmptyShowsItemsAddedLater)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr empty = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Empty"), &place);
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    Tree()->expand(Model()->IndexOf(node));
    // Guards the premise of the test: the node has to count as expanded although it has no
    // children yet.
    ASSERT_TRUE(Tree()->isExpanded(Model()->IndexOf(node)));

    std::shared_ptr<IOxCvRelationship> added;
    AddChild(empty, OxItemTypeFolder, QStringLiteral("Added"), &added);
    EXPECT_NE(WaitForNode(added->GetRQId()), nullptr) << "shown without collapsing and expanding";
    EXPECT_TRUE(Tree()->isExpanded(Model()->IndexOf(node)));
}

} // namespace
