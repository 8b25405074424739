// Moving a node up and down and sorting a folder from the real main window's
// menus, the tree showing each result.
#include "OxMainActions.h"
#include "OxUCvItem.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QAction>

namespace {

class OrderWindowTest : public MainCmdHWindowTestBase {
protected:
    // Captions come in the order of the node's Children, so one comparison catches a wrong
    // position as well as a missing or doubled child.
    QStringList Shown(TOxNavNode* node)
    {
        QStringList captions;
        for (TOxNavNode* child : node->Children)
            captions << child->Caption;
        return captions;
    }
    bool Enabled(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        // Updated before it is read, so the answer fits the current selection and not a state left
        // from an earlier one.
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }
};

TEST_F(OrderWindowTest, MoveUpMoveDownAndSortRunOnTheSelectedNodeAndShowInTheTree)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Ordered"), &folderPlace);
    // Set and committed before any child exists; the moves below need the children to start in
    // creation order: a, b, c.
    folder->SetChildrenSortStyle(0);
    CommitMainUpdates();
    QHash<QString, TOxRQId> places;
    for (const QString& caption : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) {
        std::shared_ptr<IOxCvRelationship> place;
        AddChild(folder, OxItemTypeFolder, caption, &place);
        places[caption] = place->GetRQId();
    }
    TOxNavNode* folderNode = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(folderNode, nullptr);
    Tree()->expand(Model()->IndexOf(folderNode));
    TOxNavNode* b = WaitForNode(places[QStringLiteral("b")]);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Shown(folderNode), (QStringList { "a", "b", "c" }));

    SelectNode(b);
    // Swaps b with the node before it: index 1 becomes 0, giving b, a, c.
    Trigger(QStringLiteral("actSeqNrDec"));
    EXPECT_EQ(Shown(folderNode), (QStringList { "b", "a", "c" }));
    EXPECT_FALSE(Enabled(QStringLiteral("actSeqNrDec"))) << "b is first now";

    // b is still selected after its move, so no new selection is needed to bring it back to index
    // 1.
    Trigger(QStringLiteral("actSeqNrInc"));
    EXPECT_EQ(Shown(folderNode), (QStringList { "a", "b", "c" }));

    SelectNode(WaitForNode(places[QStringLiteral("c")]));
    EXPECT_FALSE(Enabled(QStringLiteral("actSeqNrInc"))) << "Move Down on the last node";

    SelectNode(folderNode);
    // Sorting works on the children of the selected node, hence the folder is selected and not a
    // child.
    Trigger(QStringLiteral("actSortChildItemsByCaptionDesc"));
    EXPECT_EQ(Shown(folderNode), (QStringList { "c", "b", "a" }));

    // One undo step has to take back the whole sort, not just one move.
    Trigger(QStringLiteral("actUndo"));
    EXPECT_EQ(Shown(folderNode), (QStringList { "a", "b", "c" }));
    Trigger(QStringLiteral("actRedo"));
    EXPECT_EQ(Shown(folderNode), (QStringList { "c", "b", "a" }));
}

} // namespace
