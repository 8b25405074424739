/*
 * Checks deleting to and restoring from the trash, commits that span two repositories, and the
 * errors of look-ups. The trash tests build a small tree, commit it, delete places through the
 * fixture's Delete and keep the returned undo data, whose id list names the trash relationships.
 * They then commit and reopen before looking at the result, and go by ids and captions noted
 * beforehand instead of the objects made at the start. Undo, redo and restore run on new handlers,
 * so whatever they need has to come from the undo data and the repositories.
 */
#include "OxSqlite.h"
#include "OxUBaseCmdH.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvTrashRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "support/OxAgentTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Adds just the name to the base handler, so the tests drive the base's own trash commands.
class TestCmdH : public TOxBaseCmdH {
public:
    QString GetCmdHName() const override { return QStringLiteral("TestCmdH"); }
};

class TrashTest : public CmdTest {
protected:
    // The undo data of a delete of the relationships, committed.
    std::unique_ptr<TOxCmdHUndoData> Delete(const QList<std::shared_ptr<IOxCvRelationship>>& places)
    {
        TOxRQIdList ids;
        for (const auto& place : places)
            ids.Add(place->GetRQId());
        auto data = std::make_unique<TOxCmdHUndoData>();
        // MoveItemsToTrash fills this list with the ids of the new trash relationships, which undo
        // and restore take later. The tests rely on it keeping the order of the places passed in.
        data->RQIds = std::make_unique<TOxRQIdList>();
        handler.MoveItemsToTrash(ids, data->RQIds.get());
        Commit();
        return data;
    }

    // The folder of the default repository, also for items deleted from the other one.
    TOxRQId DeletedItems() const { return { DefaultId(), OxDeletedItemsFolderId }; }

    TestCmdH handler;
};

// The same note hangs below two folders, held by the first and referenced by the second. Deleting
// both places has to leave two separate records, so that undo can rebuild each with its own parent
// and nature.
TEST_F(TrashTest, AnItemHeldByTwoParentsGivesTwoTrashRelationshipsThatRestoreBothPlaces)
{
    auto root = Root(DefaultId());
    auto first = NewChild(root, OxItemTypeFolder, QStringLiteral("First"));
    auto second = NewChild(root, OxItemTypeFolder, QStringLiteral("Second"));
    std::shared_ptr<IOxCvRelationship> inFirst;
    auto note = NewChild(first, OxItemTypeNote, QStringLiteral("Shared"), &inFirst);
    auto inSecond = second->GetChildRelationships().AddItem(note, OxNatureReference, QStringLiteral("Shared too"));
    Commit();
    // Noted before the delete, because the places are gone afterwards and can only be looked up by
    // id.
    const TOxRQId firstPlace = inFirst->GetRQId();
    const TOxRQId secondPlace = inSecond->GetRQId();
    const TOxRQId firstId = first->GetRQId();
    const TOxRQId secondId = second->GetRQId();

    auto data = Delete({ inFirst, inSecond });
    ASSERT_EQ(data->RQIds->GetCount(), 2);

    Reopen();
    for (int i = 0; i < 2; ++i) {
        // Entry 0 belongs to the place in the first folder and entry 1 to the reference in the
        // second, which is how the expectations below pick their values.
        auto trash = FindRelship(*data->RQIds->GetItem(i));
        ASSERT_NE(trash, nullptr);
        auto* recorded = dynamic_cast<IOxCvTrashRelationship*>(trash.get());
        ASSERT_NE(recorded, nullptr);
        EXPECT_EQ(recorded->GetOriginalRelshipRQId(), i == 0 ? firstPlace : secondPlace);
        EXPECT_EQ(recorded->GetOriginalParentRQId(), i == 0 ? firstId : secondId);
        EXPECT_EQ(recorded->GetOriginalContainingRelshipNature(), i == 0 ? OxNatureHolding : OxNatureReference);
    }
    EXPECT_EQ(FindRelship(firstPlace), nullptr);

    TestCmdH reopened;
    reopened.UndoDelete(*data);
    Commit();
    Reopen();
    auto back = FindRelship(firstPlace);
    ASSERT_NE(back, nullptr) << "the former relationship id comes back";
    EXPECT_EQ(back->GetFromItemRQId(), firstId);
    auto backSecond = FindRelship(secondPlace);
    ASSERT_NE(backSecond, nullptr);
    EXPECT_EQ(backSecond->GetRelationshipNature(), OxNatureReference);
    // Undo also has to take the trash relationships away, not just bring the old places back.
    EXPECT_TRUE(ChildCaptions(DeletedItems()).isEmpty());
}

// The deleted folder is copied into the default repository with its child and keeps its entity id,
// so the copy is found by pairing DefaultId() with the old folderId. Undo has to bring it back to
// the other repository under the former ids.
TEST_F(TrashTest, AnItemOfAnotherRepositoryTravelsThroughTheDefaultOneAndBackUnderItsIds)
{
    auto otherRoot = Root(otherId);
    std::shared_ptr<IOxCvRelationship> place;
    auto folder = NewChild(otherRoot, OxItemTypeFolder, QStringLiteral("Remote"), &place);
    auto child = NewChild(folder, OxItemTypeNote, QStringLiteral("Inside"));
    Commit();
    const TOxRQId placeId = place->GetRQId();
    const QString folderId = folder->GetId();
    const TOxRQId otherRootId = otherRoot->GetRQId();

    auto data = Delete({ place });
    Reopen();
    auto copy = FindItem({ DefaultId(), folderId });
    ASSERT_NE(copy, nullptr) << "copied into the default repository under its entity id";
    EXPECT_EQ(ChildCaptions(copy->GetRQId()), QStringList { QStringLiteral("Inside") });
    EXPECT_EQ(FindRelship(placeId), nullptr);

    // Undo, redo and undo again work on the same data.
    for (int round = 0; round < 3; ++round) {
        TestCmdH fresh;
        // Rounds 0 and 2 undo, round 1 redoes. The data is not renewed in between, so each step
        // must leave it fit for the next one.
        if (round % 2 == 0)
            fresh.UndoDelete(*data);
        else
            fresh.RedoDelete(*data);
        Commit();
        Reopen();
        auto restored = FindRelship(placeId);
        if (round % 2 == 0) {
            ASSERT_NE(restored, nullptr) << "round " << round;
            EXPECT_EQ(restored->GetToItemRQId(), (TOxRQId { otherId, folderId }));
            EXPECT_TRUE(ChildCaptions(otherRootId).contains(QStringLiteral("Remote")));
        } else {
            EXPECT_EQ(restored, nullptr) << "round " << round;
            // Compares the whole list, so a second copy left over from the first delete or the
            // undo would show.
            EXPECT_EQ(ChildCaptions(DeletedItems()), QStringList { QStringLiteral("Remote") });
        }
    }
}

// The parent is erased after the delete, so the trash relationship still names a parent that no
// longer exists. The restore must then skip the item, report its caption and leave its trash
// relationship alone, which is what lets the second attempt below find it again.
TEST_F(TrashTest, ARestoreWhoseParentIsGoneKeepsTheItemInDeletedItemsAndSaysSo)
{
    auto root = Root(DefaultId());
    auto parent = NewChild(root, OxItemTypeFolder, QStringLiteral("Parent"));
    std::shared_ptr<IOxCvRelationship> place;
    NewChild(parent, OxItemTypeNote, QStringLiteral("Orphan"), &place);
    Commit();
    auto data = Delete({ place });
    // The parent goes for good meanwhile.
    auto parentPlace = GetItemHoldingRelship(parent, false);
    parentPlace->Erase();
    Commit();
    Reopen();

    TestCmdH fresh;
    TOxRQIdList restored;
    QStringList stayed;
    fresh.RestoreItemsFromTrash(*data->RQIds, &restored, &stayed);
    Commit();
    EXPECT_EQ(restored.GetCount(), 0);
    EXPECT_EQ(stayed, QStringList { QStringLiteral("Orphan") });
    Reopen();
    EXPECT_EQ(ChildCaptions(DeletedItems()), QStringList { QStringLiteral("Orphan") })
        << "the item is still held by its trash relationship";

    // Without a list to fill, the user is told.
    TestCmdH again;
    again.RestoreItemsFromTrash(*data->RQIds, nullptr);
    // A single message for both attempts: the first one, given a list for the captions, must have
    // stayed silent.
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages.first().contains(QStringLiteral("Orphan")));
}

// Two notes of the other repository are restored in one call: the first has lost its parent, the
// second still has the root. The first must stay behind without a stray copy and without keeping
// the second from going back.
TEST_F(TrashTest, ARestoreIntoAnotherRepositoryWhoseParentIsGoneCopiesNothingThere)
{
    auto otherRoot = Root(otherId);
    auto parent = NewChild(otherRoot, OxItemTypeFolder, QStringLiteral("Remote parent"));
    std::shared_ptr<IOxCvRelationship> place;
    auto note = NewChild(parent, OxItemTypeNote, QStringLiteral("Remote orphan"), &place);
    std::shared_ptr<IOxCvRelationship> keptPlace;
    auto kept = NewChild(otherRoot, OxItemTypeNote, QStringLiteral("Remote kept"), &keptPlace);
    Commit();
    const QString noteId = note->GetId();
    const QString keptId = kept->GetId();
    const TOxRQId otherRootId = otherRoot->GetRQId();
    auto data = Delete({ place, keptPlace });
    auto parentPlace = GetItemHoldingRelship(parent, false);
    parentPlace->Erase();
    Commit();
    Reopen();
    // Makes sure the note is really gone from there, or the same check after the restore would
    // prove nothing.
    ASSERT_EQ(FindItem({ otherId, noteId }), nullptr) << "the item lives only in the default repository's trash";

    TestCmdH fresh;
    TOxRQIdList restored;
    QStringList stayed;
    fresh.RestoreItemsFromTrash(*data->RQIds, &restored, &stayed);
    Commit();
    Reopen();
    EXPECT_EQ(stayed, QStringList { QStringLiteral("Remote orphan") });
    EXPECT_EQ(restored.GetCount(), 1);
    EXPECT_EQ(FindItem({ otherId, noteId }), nullptr) << "no copy held by nothing in the other repository";
    EXPECT_NE(FindItem({ otherId, keptId }), nullptr) << "the item whose parent is there still travels back";
    EXPECT_TRUE(ChildCaptions(otherRootId).contains(QStringLiteral("Remote kept")));
    // The restore must not bring the erased parent back to make room for its item.
    EXPECT_FALSE(ChildCaptions(otherRootId).contains(QStringLiteral("Remote parent")));
    EXPECT_EQ(ChildCaptions(DeletedItems()), QStringList { QStringLiteral("Remote orphan") });
}

class UnitOfWorkTest : public CmdTest { };

TEST_F(UnitOfWorkTest, ASecondRepositoryThatRefusesItsCommitStaysPendingUntilDiscarded)
{
    // Repositories commit in the controller's order: the engine of the one
    // committed second refuses its new item.
    const QList<TOxInfoSvcs*> order = OpenReposInfoSvcsList();
    ASSERT_EQ(order.size(), 2);
    const QString firstId = order.at(0)->GetRepositoryId();
    const QString secondId = order.at(1)->GetRepositoryId();
    // The trigger has to go into the file of whichever repository commits second: db2 holds the
    // other repository, db1 the default one.
    const QString secondFile
        = secondId == otherId ? QStringLiteral("db2/Repository.db") : QStringLiteral("db1/Repository.db");
    const TOxRQId firstRoot = Root(firstId)->GetRQId();
    const TOxRQId secondRoot = Root(secondId)->GetRQId();
    NewChild(Root(firstId), OxItemTypeFolder, QStringLiteral("Here"));
    auto there = NewChild(Root(secondId), OxItemTypeFolder, QStringLiteral("There"));
    {
        // The block ends the life of the test's own database object before the commit starts. The
        // trigger stays in the file and fires for the one id only, so other inserts into that
        // table still pass.
        TOxSqliteDatabase database(temp.filePath(secondFile));
        database.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Items\" WHEN NEW.\"Id\" = '%1' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                          .arg(there->GetId()));
    }
    EXPECT_ANY_THROW(Commit());
    EXPECT_TRUE(ChildCaptions(firstRoot).contains(QStringLiteral("Here")))
        << "the repository committed first stays committed";
    auto* second = dynamic_cast<TOxReposInfoSvcs*>(controller->FindInfoSvcs(secondId));
    // The refused changes must still be waiting after the failure; only DiscardMainUpdates empties
    // them and makes the new folder disappear from the root's children.
    EXPECT_GT(second->GetPendingUpdates(Main()->FindSessionHandle(second)).size(), 0u);
    DiscardMainUpdates();
    EXPECT_EQ(second->GetPendingUpdates(Main()->FindSessionHandle(second)).size(), 0u);
    EXPECT_FALSE(ChildCaptions(secondRoot).contains(QStringLiteral("There")));
}

TEST_F(UnitOfWorkTest, LookUpsInAClosedRepositoryRaiseCode103)
{
    // No open repository has this id, so the look-up fails before the item id matters.
    const TOxRQId closed { QStringLiteral("{00000000-0000-0000-0000-00000000DEAD}"), QStringLiteral("{X}") };
    EXPECT_EQ(ErrorCodeOf([&] { FindItem(closed); }), OxCmdErrRepositoryNotOpen);
    EXPECT_EQ(ErrorCodeOf([&] { FindRelship(closed); }), OxCmdErrRepositoryNotOpen);
    EXPECT_EQ(ErrorCodeOf([&] { FindExtn(closed); }), OxCmdErrRepositoryNotOpen);
    EXPECT_EQ(FindItem({ DefaultId(), QStringLiteral("{00000000-0000-0000-0000-000000000001}") }), nullptr)
        << "a missing item in an open repository is no error";
}

TEST(AgentErrorText, OnlyTheLowSevenBitsCount)
{
    // The top bit is masked off: 0x86 & 0x7F is 6 and 0x84 & 0x7F is 4. The value 15 has no text
    // of its own and gets the general one.
    EXPECT_EQ(GetAgentErrorText(0x86), QStringLiteral("Not found."));
    EXPECT_EQ(GetAgentErrorText(0x84), QStringLiteral("Invalid session handle."));
    EXPECT_EQ(GetAgentErrorText(0), QStringLiteral("Ok."));
    EXPECT_EQ(GetAgentErrorText(15), QStringLiteral("Unexpected error"));
}

} // namespace
