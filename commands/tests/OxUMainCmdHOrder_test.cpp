// The manual order of children, the sort commands and dragging a node to a
// position, over the real repositories and the handler's top tree.
#include "OxUCvItem.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxTreeCmdTestSupport.h"

#include <algorithm>

namespace {

// The tests build a folder, select nodes in the tree, run an operation and then compare up to
// three things: the stored numbers (Order), the stored sort style (StyleOf) and what the tree
// displays (Shown). A change that reaches the file but not the tree, or the reverse, therefore
// shows up.
class OrderCmdTest : public TreeCmdTest {
protected:
    // A folder under the root with children of those captions, in that
    // manual order (style 0) unless told otherwise.
    TOxRQId Folder(
        const QString& caption, const QStringList& children, quint16 style = 0, const IOxCvItemPtr& parent = nullptr)
    {
        // Add gives the id of the placement and not of the new item; ItemIdOf turns one into the
        // other where a test needs the item.
        const TOxRQId place = Add(parent ? parent : Root(DefaultId()), caption);
        auto folder = ItemAt(place);
        // The style is committed before the children are added, so with style 0 they go into a
        // folder that is already in manual order.
        folder->SetChildrenSortStyle(style);
        Commit();
        for (const QString& child : children)
            relships[child] = Add(folder, child);
        return place;
    }
    // The children's captions by sequence number and the numbers, read from the file.
    QString Order(const TOxRQId& parentId)
    {
        // A context of its own makes the item load from the file, so changes still pending in the
        // main context do not count. Its sessions have to be closed before returning.
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(parentId.ReposId);
        auto parent = infoSvcs->GetItem(fresh.GetSessionHandle(infoSvcs), parentId.EntityId);
        QList<QPair<qint32, QString>> children;
        auto relationships = parent->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (relationships->First(); !relationships->IsDone(); relationships->Next())
            children << qMakePair(relationships->GetCurrent()->GetSeqNr(), relationships->GetCurrent()->GetCaption());
        // Stable, so children with the same number keep the order in which the iterator gave them.
        std::stable_sort(
            children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList parts;
        // Number first, then caption: "1:d 2:a" means d is first and a second.
        for (const auto& [number, caption] : children)
            parts << QStringLiteral("%1:%2").arg(number).arg(caption);
        fresh.CloseAllSessions();
        return parts.join(QLatin1Char(' '));
    }
    quint16 StyleOf(const TOxRQId& itemId) { return Item(itemId, true)->GetChildrenSortStyle(); }
    // The captions of the node's children as the tree shows them.
    QStringList Shown(TOxNavNode* node)
    {
        QStringList captions;
        for (TOxNavNode* child : node->Children)
            captions << child->Caption;
        return captions;
    }
    // Loads the children when they are not there yet, so that a second call does not add them
    // twice. Nodes have to be loaded before Shown can list them.
    TOxNavNode* Expanded(const TOxRQId& relshipId)
    {
        TOxNavNode* node = Node(relshipId);
        if (!node->ChildrenLoaded)
            Model()->AddNavChildNodes(node);
        return node;
    }
    TOxRQId ItemIdOf(const TOxRQId& relshipId) { return FindRelship(relshipId)->GetToItemRQId(); }

    // Placement ids by child caption, filled by Folder. Captions must be unique within a test,
    // even across folders, or the later child replaces the earlier one.
    QHash<QString, TOxRQId> relships;
};

TEST_F(OrderCmdTest, TheSecondAndThirdOfFiveMovedEarlierComeFirstAndUndoRedoRoundTrip)
{
    const TOxRQId folder = Folder(QStringLiteral("F"),
        { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5") });
    Expanded(folder);
    Select({ relships[QStringLiteral("2")], relships[QStringLiteral("3")] });
    ASSERT_TRUE(handler->CanSeqNrDec(tree));

    // The handler hands over a raw pointer that the caller owns. The same object then serves undo
    // and redo, so it must outlive both.
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->SeqNrDec(tree));
    ASSERT_NE(undoData, nullptr);
    // The captions are digits too: "1:2" is number 1 for the child named 2. The children 2 and 3
    // move ahead of 1 together and keep their own order, while 4 and 5 keep their numbers.
    EXPECT_EQ(Order(ItemIdOf(folder)), QStringLiteral("1:2 2:3 3:1 4:4 5:5"));
    EXPECT_EQ(Shown(Node(folder)), (QStringList { "2", "3", "1", "4", "5" }));

    handler->UndoSeqNrDec(*undoData);
    EXPECT_EQ(Order(ItemIdOf(folder)), QStringLiteral("1:1 2:2 3:3 4:4 5:5"));
    handler->RedoSeqNrDec(*undoData);
    EXPECT_EQ(Order(ItemIdOf(folder)), QStringLiteral("1:2 2:3 3:1 4:4 5:5"));
}

TEST_F(OrderCmdTest, TheFirstMovedEarlierChangesOnlyTheNumbersAndTheStyle)
{
    const TOxRQId folder
        = Folder(QStringLiteral("F"), { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") }, 1);
    Expanded(folder);
    ASSERT_EQ(Shown(Node(folder)), (QStringList { "a", "b", "c" }));
    Select({ relships[QStringLiteral("a")] });
    EXPECT_FALSE(handler->CanSeqNrDec(tree));

    // Called directly, since the command is disabled for the first node. Nothing can move, but the
    // shown order a, b, c is still written as numbers and the folder becomes manual.
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->MoveInSequence(tree, false));
    ASSERT_NE(undoData, nullptr);
    // Order and StyleOf follow, and Order reads from the file, so the test commits the direct
    // call's changes itself.
    Commit();
    // The children were added as c, a, b. The numbers follow the order shown by caption and not
    // the order of adding.
    EXPECT_EQ(Order(ItemIdOf(folder)), QStringLiteral("1:a 2:b 3:c"));
    EXPECT_EQ(StyleOf(ItemIdOf(folder)), 0);
}

TEST_F(OrderCmdTest, ACaptionSortedFolderTurnsManualKeepingTheShownOrderAndUndoRestoresIt)
{
    const TOxRQId folder
        = Folder(QStringLiteral("F"), { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") }, 1);
    Expanded(folder);
    Select({ relships[QStringLiteral("a")] });
    ASSERT_TRUE(handler->CanSeqNrInc(tree));

    std::unique_ptr<TOxCmdHUndoData> undoData(handler->SeqNrInc(tree));
    ASSERT_NE(undoData, nullptr);
    // Shown as a, b, c; moving a one place later gives b, a, c, and that order is numbered from 1.
    EXPECT_EQ(Order(ItemIdOf(folder)), QStringLiteral("1:b 2:a 3:c"));
    EXPECT_EQ(StyleOf(ItemIdOf(folder)), 0);
    EXPECT_EQ(Shown(Node(folder)), (QStringList { "b", "a", "c" }));

    handler->UndoSeqNrInc(*undoData);
    // Undo brings back style 1 too, which is why the tree shows the captions in alphabetical order
    // again.
    EXPECT_EQ(StyleOf(ItemIdOf(folder)), 1);
    EXPECT_EQ(Shown(Node(folder)), (QStringList { "a", "b", "c" }));
    handler->RedoSeqNrInc(*undoData);
    EXPECT_EQ(StyleOf(ItemIdOf(folder)), 0);
    EXPECT_EQ(Shown(Node(folder)), (QStringList { "b", "a", "c" }));
}

TEST_F(OrderCmdTest, UnderARepositoryNodeTheMoveActsOnItsRoot)
{
    auto otherRoot = Root(otherId);
    otherRoot->SetChildrenSortStyle(0);
    Commit();
    const TOxRQId x = Add(otherRoot, QStringLiteral("x"));
    const TOxRQId y = Add(otherRoot, QStringLiteral("y"));
    Populate();
    Model()->AddNavChildNodes(OtherReposNode());
    Select({ y });

    std::unique_ptr<TOxCmdHUndoData> undoData(handler->SeqNrDec(tree));
    ASSERT_NE(undoData, nullptr);
    // The selected node sits below a repository node, which stands for the root, so the undo data
    // must name the root item as the parent.
    EXPECT_EQ(undoData->RQId, otherRoot->GetRQId());
    // The root's system folders are numbered too; y now comes before x.
    const QString order = Order(otherRoot->GetRQId());
    // The system folders' numbers are not fixed here, so only the relative position of x and y is
    // compared. The colon ties the match to the start of a caption.
    EXPECT_LT(order.indexOf(QStringLiteral(":y")), order.indexOf(QStringLiteral(":x"))) << order.toStdString();
    EXPECT_EQ(StyleOf(otherRoot->GetRQId()), 0);
    // Renumbering must leave x below the same root.
    EXPECT_EQ(FindRelship(x, true)->GetFromItemRQId(), otherRoot->GetRQId());
}

TEST_F(OrderCmdTest, MoveDownIsDisabledOnTheLastNodeAndMoveUpOnTheFirst)
{
    const TOxRQId folder = Folder(QStringLiteral("F"), { QStringLiteral("a"), QStringLiteral("b") });
    Expanded(folder);
    Select({ relships[QStringLiteral("b")] });
    EXPECT_FALSE(handler->CanSeqNrInc(tree));
    EXPECT_TRUE(handler->CanSeqNrDec(tree));
    Select({ relships[QStringLiteral("a")] });
    EXPECT_TRUE(handler->CanSeqNrInc(tree));
    EXPECT_FALSE(handler->CanSeqNrDec(tree));
    // With nothing selected there is nothing to move.
    Select({});
    EXPECT_FALSE(handler->CanSeqNrInc(tree));
}

TEST_F(OrderCmdTest, MoveDownThenUndoRestoresTheOrderAndTheSortStyle)
{
    const TOxRQId folder = Folder(QStringLiteral("F"), { QStringLiteral("b"), QStringLiteral("a") }, 1);
    Expanded(folder);
    Select({ relships[QStringLiteral("a")] });
    std::unique_ptr<TOxCmdHUndoData> undoData(handler->SeqNrInc(tree));
    ASSERT_NE(undoData, nullptr);
    // Taken after the move but ahead of the undo: b is first and a second. The check at the end
    // asks that undo does not leave these numbers in place.
    const QString before = Order(ItemIdOf(folder));
    handler->UndoSeqNrInc(*undoData);
    EXPECT_EQ(StyleOf(ItemIdOf(folder)), 1);
    EXPECT_NE(Order(ItemIdOf(folder)), before);
}

TEST_F(OrderCmdTest, SortingDescendingPutsFoldersLastAndUndoRestoresTheStyle)
{
    const TOxRQId folder = Folder(QStringLiteral("F"), {}, 0);
    auto parent = ItemAt(folder);
    // Mixed cases and types, so the expected result shows both how captions compare and where
    // folders go.
    for (const auto& [caption, type] :
        { qMakePair(QStringLiteral("Beta"), OxItemTypeFolder), qMakePair(QStringLiteral("alpha"), OxItemTypeNote),
            qMakePair(QStringLiteral("Zed"), OxItemTypeNote), qMakePair(QStringLiteral("Aa"), OxItemTypeFolder) })
        Add(parent, caption, type);
    TOxNavNode* node = Expanded(folder);
    const QStringList manual = Shown(node);
    // Sorting acts on the children of the selected node, so the folder itself is selected here and
    // not a child.
    Select({ folder });

    std::unique_ptr<TOxCmdHUndoData> undoData(handler->SortChildItems(tree, false));
    ASSERT_NE(undoData, nullptr);
    // Notes come first, then folders, each group descending. Letter case does not count: by
    // character code "alpha" would rank above "Zed", but here Zed leads.
    EXPECT_EQ(Shown(node), (QStringList { "Zed", "alpha", "Beta", "Aa" }));
    auto sorted = Item(ItemIdOf(folder), true);
    EXPECT_EQ(sorted->GetChildrenSortStyle(), 1);
    EXPECT_TRUE(sorted->GetSortDescending());

    handler->UndoSortChildItems(*undoData);
    EXPECT_EQ(StyleOf(ItemIdOf(folder)), 0);
    EXPECT_FALSE(Item(ItemIdOf(folder), true)->GetSortDescending());
    EXPECT_EQ(Shown(node), manual);
    handler->RedoSortChildItems(*undoData);
    EXPECT_EQ(Shown(node), (QStringList { "Zed", "alpha", "Beta", "Aa" }));
}

TEST_F(OrderCmdTest, DraggingToIndexZeroUnderItsOwnParentMovesItFirstWithoutReParenting)
{
    const TOxRQId folder = Folder(
        QStringLiteral("F"), { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") });
    TOxNavNode* parent = Expanded(folder);

    // Index 0 is the place before the first child of the parent node. The parent is the one d
    // already has, so this is a plain change of order.
    std::unique_ptr<TOxCmdHUndoData> undoData(
        handler->DragMoveDrop(tree, Node(relships[QStringLiteral("d")]), parent, 0));
    ASSERT_NE(undoData, nullptr);
    EXPECT_EQ(Order(ItemIdOf(folder)), QStringLiteral("1:d 2:a 3:b 4:c"));
    // The same placement id as before: d was renumbered, not taken out and placed anew.
    EXPECT_EQ(*undoData->RQIds->GetItem(0), relships[QStringLiteral("d")]);
    EXPECT_EQ(Shown(parent), (QStringList { "d", "a", "b", "c" }));

    handler->UndoDragMoveDrop(*undoData);
    EXPECT_EQ(Order(ItemIdOf(folder)), QStringLiteral("1:a 2:b 3:c 4:d"));
    handler->RedoDragMoveDrop(*undoData);
    EXPECT_EQ(Order(ItemIdOf(folder)), QStringLiteral("1:d 2:a 3:b 4:c"));
}

TEST_F(OrderCmdTest, DraggingToIndexZeroUnderAnotherParentMovesItThenPlacesIt)
{
    const TOxRQId from = Folder(QStringLiteral("F"), { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    const TOxRQId to = Folder(QStringLiteral("G"), { QStringLiteral("g1"), QStringLiteral("g2") }, 1);
    Expanded(from);
    TOxNavNode* parent = Expanded(to);

    std::unique_ptr<TOxCmdHUndoData> undoData(
        handler->DragMoveDrop(tree, Node(relships[QStringLiteral("b")]), parent, 0));
    ASSERT_NE(undoData, nullptr);
    // The destination was sorted by caption. A drop at a position needs a manual order, so its
    // children are numbered as shown behind b and its style becomes 0.
    EXPECT_EQ(Order(ItemIdOf(to)), QStringLiteral("1:b 2:g1 3:g2"));
    EXPECT_EQ(StyleOf(ItemIdOf(to)), 0);
    // The source folder keeps a gap at 2 and is not renumbered.
    EXPECT_EQ(Order(ItemIdOf(from)), QStringLiteral("1:a 3:c"));
    EXPECT_EQ(Shown(parent), (QStringList { "b", "g1", "g2" }));

    handler->UndoDragMoveDrop(*undoData);
    // Back in its old parent, b has number 2 again, which fits the gap it left.
    EXPECT_EQ(Order(ItemIdOf(from)), QStringLiteral("1:a 2:b 3:c"));
    EXPECT_EQ(StyleOf(ItemIdOf(to)), 1);
    handler->RedoDragMoveDrop(*undoData);
    EXPECT_EQ(Order(ItemIdOf(to)), QStringLiteral("1:b 2:g1 3:g2"));
    EXPECT_EQ(Order(ItemIdOf(from)), QStringLiteral("1:a 3:c"));
}

} // namespace
