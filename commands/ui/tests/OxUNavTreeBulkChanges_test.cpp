// Commands over more items than the tree takes between two pauses for the
// event loop: the tree is laid out once the burst ends, and must then show
// every item, in its place, as it does after a restart.
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeList.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class NavTreeBulkChangesTest : public MainCmdHWindowTestBase {
protected:
    TOxNavNode* OpenNode(const TOxRQId& place)
    {
        TOxNavNode* node = WaitForNode(place);
        if (node)
            Tree()->expand(Model()->IndexOf(node));
        return node;
    }

    // Pasted under the node of the place and committed; null when refused.
    std::unique_ptr<TOxCmdHUndoData> PasteUnder(const TOxRQId& place, quint8 mode, const TOxRQIdList& sources)
    {
        std::unique_ptr<TOxCmdHUndoData> undoData(Handler().PasteToNavNode(
            Tree(), Model()->FindNavNodeByRelshipRQId(place), mode, OxItemSetNote, nullptr, nullptr, sources));
        if (undoData)
            Handler().CommitPasteUpdates({ undoData->RQId.ReposId });
        return undoData;
    }

    bool WaitShown(const TOxRQId& place, const QStringList& expected)
    {
        return OxWaitUntil(
            [&] {
                TOxNavNode* node = Model()->FindNavNodeByRelshipRQId(place);
                return node && ShownChildren(node) == expected;
            },
            20000);
    }
};

// Notes made out of order; the tree sorts them by caption.
constexpr int BulkCount = 130;

TEST_F(NavTreeBulkChangesTest, ItemsMovedDeletedCopiedAndBroughtBackShowInOrderAndAfterARestart)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    std::shared_ptr<IOxCvRelationship> neighbourPlace;
    IOxCvItemPtr folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Big"), &folderPlace);
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Neighbour"), &neighbourPlace);
    QStringList expected;
    TOxRQIdList places;
    for (int i = 0; i < BulkCount; ++i) {
        const QString caption = QStringLiteral("Note %1").arg((i * 37) % BulkCount, 3, 10, QLatin1Char('0'));
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeNote, folder, caption, item, place);
        places.Add(place->GetRQId());
        expected << caption;
    }
    CommitMainUpdates();
    folder.reset();
    std::sort(expected.begin(), expected.end());
    ASSERT_NE(OpenNode(folderPlace->GetRQId()), nullptr);
    ASSERT_NE(OpenNode(neighbourPlace->GetRQId()), nullptr);
    ASSERT_TRUE(WaitShown(folderPlace->GetRQId(), expected));

    // Moved to the neighbour, and back by undo.
    std::unique_ptr<TOxCmdHUndoData> moved = PasteUnder(neighbourPlace->GetRQId(), OxPasteKindMove, places);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(WaitShown(neighbourPlace->GetRQId(), expected)) << "moved";
    EXPECT_TRUE(WaitShown(folderPlace->GetRQId(), {})) << "moved";
    Handler().UndoPasteCmd(*moved);
    EXPECT_TRUE(WaitShown(folderPlace->GetRQId(), expected)) << "moved back";
    EXPECT_TRUE(WaitShown(neighbourPlace->GetRQId(), {})) << "moved back";

    // Deleted to "Deleted Items" and restored under their former places.
    TOxCmdHUndoData* made = nullptr;
    ASSERT_TRUE(Handler().DeleteTreeItems(places, true, made, false));
    std::unique_ptr<TOxCmdHUndoData> deleted(made);
    ASSERT_NE(deleted, nullptr);
    EXPECT_TRUE(WaitShown(folderPlace->GetRQId(), {})) << "deleted";
    Handler().UndoDeleteCmd(*deleted);
    EXPECT_TRUE(WaitShown(folderPlace->GetRQId(), expected)) << "restored";

    // Copied to the neighbour and undone at once: the copy's notices come
    // when its relationships are gone again.
    std::unique_ptr<TOxCmdHUndoData> copied = PasteUnder(neighbourPlace->GetRQId(), OxPasteKindCopy, places);
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(WaitShown(neighbourPlace->GetRQId(), expected)) << "copied";
    Handler().UndoPasteCmd(*copied);
    EXPECT_TRUE(WaitShown(neighbourPlace->GetRQId(), {})) << "copy undone";
    EXPECT_TRUE(WaitShown(folderPlace->GetRQId(), expected)) << "copy undone";

    // The places' objects belong to the repositories the restart closes.
    const TOxRQId folderId = folderPlace->GetRQId();
    const TOxRQId neighbourId = neighbourPlace->GetRQId();
    folderPlace.reset();
    neighbourPlace.reset();
    Restart();
    ASSERT_NE(OpenNode(folderId), nullptr);
    ASSERT_NE(OpenNode(neighbourId), nullptr);
    EXPECT_TRUE(WaitShown(folderId, expected)) << "after the restart";
    EXPECT_TRUE(WaitShown(neighbourId, {})) << "after the restart";
}

TEST_F(NavTreeBulkChangesTest, RowsChangedWhileTheTreeIsInAnUpdateAreLaidOutWhenItEnds)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    const IOxCvItemPtr folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Folder"), &folderPlace);
    QList<std::shared_ptr<IOxCvRelationship>> kept;
    for (const char* caption : { "Bravo", "Delta", "Foxtrot" }) {
        std::shared_ptr<IOxCvRelationship> place;
        AddChild(folder, OxItemTypeNote, QLatin1String(caption), &place);
        kept << place;
    }
    TOxNavNode* node = OpenNode(folderPlace->GetRQId());
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(WaitShown(folderPlace->GetRQId(),
        { QStringLiteral("Bravo"), QStringLiteral("Delta"), QStringLiteral("Foxtrot") }));

    Model()->BeginNodesUpdate();
    EXPECT_FALSE(Tree()->updatesEnabled());
    std::shared_ptr<IOxCvRelationship> added;
    AddChild(folder, OxItemTypeNote, QStringLiteral("Charlie"), &added);
    kept.first()->Erase();
    CommitMainUpdates();
    ASSERT_TRUE(OxWaitUntil([&] { return Model()->FindNavNodeByRelshipRQId(added->GetRQId()); }, 5000));
    ASSERT_TRUE(OxWaitUntil([&] { return !Model()->FindNavNodeByRelshipRQId(kept.first()->GetRQId()); }, 5000));
    // The view is used meanwhile as the user would: nothing it holds is gone.
    Tree()->viewport()->repaint();
    Tree()->indexAt(QPoint(5, 5));
    QTest::qWait(20);
    EXPECT_FALSE(Tree()->visualRect(Model()->IndexOf(Model()->FindNavNodeByRelshipRQId(added->GetRQId()))).isValid())
        << "laid out before the update ended";

    Model()->EndNodesUpdate();
    EXPECT_TRUE(Tree()->updatesEnabled());
    EXPECT_TRUE(WaitShown(folderPlace->GetRQId(),
        { QStringLiteral("Charlie"), QStringLiteral("Delta"), QStringLiteral("Foxtrot") }));
    EXPECT_TRUE(Tree()->visualRect(Model()->IndexOf(Model()->FindNavNodeByRelshipRQId(added->GetRQId()))).isValid());
}

} // namespace
