// A folder whose children the tree loaded while the user never opened it
// (a path walked through it, a selection next to it): an item added to it
// afterwards must be there, in its place, when the user opens it.
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeList.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks that a folder whose children were loaded but never shown takes in a later addition. A
// table of cases runs in one window: each makes its own box, loads its children through the model,
// adds "Charlie", then opens the box and compares the rows. Loading has to come before the
// addition, or opening the box would simply read the finished list.
class UnshownChildrenWindowTest : public MainCmdHWindowTestBase { };

// Either the item is created directly in the box, or it arrives through the copy and paste
// commands.
enum class TAddedBy { NewItem, PastedCopy };

struct TUnshownCase {
    const char* Name;
    QStringList Existing;
    TAddedBy AddedBy;
    // Captions in the order shown; the size also serves as the number of children to wait for.
    QStringList Expected;
};

TEST_F(UnshownChildrenWindowTest, ItemAddedToALoadedButNeverOpenedFolderShowsInOrderWhenOpened)
{
    const QList<TUnshownCase> cases {
        { "new item among children", { QStringLiteral("Bravo"), QStringLiteral("Delta") }, TAddedBy::NewItem,
            { QStringLiteral("Bravo"), QStringLiteral("Charlie"), QStringLiteral("Delta") } },
        { "copy pasted among children", { QStringLiteral("Bravo"), QStringLiteral("Delta") }, TAddedBy::PastedCopy,
            { QStringLiteral("Bravo"), QStringLiteral("Charlie"), QStringLiteral("Delta") } },
        { "new item into a folder found empty", {}, TAddedBy::NewItem, { QStringLiteral("Charlie") } },
        { "copy pasted into a folder found empty", {}, TAddedBy::PastedCopy, { QStringLiteral("Charlie") } },
    };
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> sourcePlace;
    // Has the caption of the new items, so pasted copies and new items share the same expected
    // lists.
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Charlie"), &sourcePlace);
    TOxNavNode* source = WaitForNode(sourcePlace->GetRQId());
    ASSERT_NE(source, nullptr);

    // Earlier boxes stay in the tree, so each gets a caption of its own.
    int boxNr = 0;
    for (const TUnshownCase& test : cases) {
        SCOPED_TRACE(test.Name);
        std::shared_ptr<IOxCvRelationship> boxPlace;
        const IOxCvItemPtr box
            = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Box %1").arg(++boxNr), &boxPlace);
        for (const QString& caption : test.Existing)
            AddChild(box, OxItemTypeFolder, caption);
        TOxNavNode* node = WaitForNode(boxPlace->GetRQId());
        ASSERT_NE(node, nullptr);

        // Loaded the way the handler loads a neighbour's children, not shown.
        Model()->AddNavChildNodes(node);
        // Must hold for an empty folder too: loaded with no children is not the same as not loaded
        // yet.
        ASSERT_TRUE(node->ChildrenLoaded);
        ASSERT_EQ(int(node->Children.size()), int(test.Existing.size()));
        ASSERT_FALSE(Tree()->isExpanded(Model()->IndexOf(node)));

        if (test.AddedBy == TAddedBy::NewItem) {
            AddChild(box, OxItemTypeFolder, QStringLiteral("Charlie"));
        } else {
            // Both commands work on the selection, so the source is selected for the copy and the
            // box for the paste.
            SelectNode(source);
            Trigger(QStringLiteral("actCopy"));
            SelectNode(node);
            Trigger(QStringLiteral("actPaste"));
        }
        // Waits for the child before the box is opened, from two to three or from none to one, so
        // that opening cannot be what brings it in.
        EXPECT_TRUE(OxWaitUntil([&] { return int(node->Children.size()) == int(test.Expected.size()); }, 5000));
        EXPECT_TRUE(Model()->hasChildren(Model()->IndexOf(node))) << "the folder offers to open";

        Tree()->expand(Model()->IndexOf(node));
        EXPECT_TRUE(OxWaitUntil([&] { return ShownChildren(node) == test.Expected; }, 5000))
            << ShownChildren(node).join(QLatin1Char(',')).toStdString();
        Tree()->collapse(Model()->IndexOf(node));
    }
}

} // namespace
