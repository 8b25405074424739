/*
 * Runs the trash list model against a test repository and checks its rows after deletions,
 * restores and a time out of sight. A change is first committed and then delivered as a notice,
 * and the tests keep the two steps apart where the order matters. ReloadCount tells a list that
 * was read again from one that was updated row by row. The fixture's visible flag decides whether
 * the model may act on a notice at once.
 */
#include "OxTrashModel.h"
#include "support/OxListTestSupport.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

class TrashListTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        trash = std::make_unique<TOxTrashModel>(dm->MainContext());
        // In Fatal mode the tester ends the run at the first breach of the item model contract, so
        // each row inserted or removed here is checked as well.
        tester = std::make_unique<QAbstractItemModelTester>(
            trash.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The flag is read anew at each call, so a test hides or shows the list just by setting
        // it.
        trash->CanTakeFocus = [this] { return visible; };
        observer.SetPane(trash.get());
    }
    void TearDown() override
    {
        // Taken down in reverse: the observer lets go of the model first, the tester goes before
        // the model it watches, and the base fixture, whose context the model was given, comes
        // last.
        observer.SetPane(nullptr);
        tester.reset();
        trash.reset();
        ListTest::TearDown();
    }

    QStringList Captions()
    {
        QStringList captions;
        for (const TOxTrashRow& row : trash->Rows())
            captions.append(row.Caption);
        return captions;
    }

    std::unique_ptr<TOxTrashModel> trash;
    std::unique_ptr<QAbstractItemModelTester> tester;
    TOxTrashObserver observer;
    bool visible = true;
};

TEST_F(TrashListTest, ListsDeletedItemsWithWhereTheyWereAndLeavesOutWhatCannotBeShown)
{
    IOxCvItemPtr projects = NewFolder(Root(), QStringLiteral("Projects \"2024\""));
    IOxCvItemPtr plans = NewFolder(projects, QStringLiteral("Plans"));
    std::shared_ptr<IOxCvRelationship> notePlace, otherPlace;
    NewItem(OxItemTypeNote, plans, QStringLiteral("Old plan"), &notePlace);
    NewItem(OxItemTypeNote, projects, QStringLiteral("Elsewhere"), &otherPlace);
    Commit();
    const TOxDateTime before = UtcToLocal(NowUtc());
    MoveToTrash(notePlace);
    // A trash relationship whose original parent lies in a repository that is
    // not open, and a plain folder held by "Deleted Items": neither is listed.
    auto stray = MoveToTrash(otherPlace);
    std::dynamic_pointer_cast<IOxCvTrashRelationship>(stray)->SetOriginalParentRQId(
        { NewGUIDString(), NewGUIDString() });
    NewFolder(infoSvcs->GetItem(Session(), OxDeletedItemsFolderId), QStringLiteral("Plain"));
    Commit();

    trash->SetTrashItemRQId(DeletedItemsId());
    EXPECT_EQ(trash->ReloadCount(), 1);
    ASSERT_EQ(Captions(), QStringList({ "Old plan" }));
    const TOxTrashRow& row = trash->Rows().first();
    // The quotes in the folder's name are dropped from the path, and the root is not part of it.
    EXPECT_EQ(row.OriginalLocation, QStringLiteral("Projects 2024/Plans"));
    // The values count days, so 1.0 / 86400 allows one second of rounding.
    EXPECT_GE(row.WhenDeleted.Value(), before.Value() - 1.0 / 86400);
    EXPECT_EQ(row.ItemType, OxItemTypeNote);
    EXPECT_EQ(trash->index(0, TOxTrashModel::colItemImageIndex).data().toString(), QStringLiteral("Note"));

    // Setting the same folder again reloads nothing.
    trash->SetTrashItemRQId(DeletedItemsId());
    EXPECT_EQ(trash->ReloadCount(), 1);
}

TEST_F(TrashListTest, AFolderThatIsGoneRaisesAndLeavesTheListEmpty)
{
    try {
        trash->SetTrashItemRQId({ infoSvcs->GetRepositoryId(), NewGUIDString() });
        ADD_FAILURE() << "no error";
    } catch (const EOxCmdHException& e) {
        EXPECT_EQ(e.ErrorCode(), 104);
    }
    EXPECT_EQ(trash->rowCount(), 0);
}

TEST_F(TrashListTest, FollowsDeletionsAndRestoresWhileShownAndReloadsOnceAfterBeingHidden)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    std::shared_ptr<IOxCvRelationship> aPlace, bPlace, cPlace;
    NewItem(OxItemTypeNote, folder, QStringLiteral("A"), &aPlace);
    NewItem(OxItemTypeNote, folder, QStringLiteral("B"), &bPlace);
    NewItem(OxItemTypeNote, folder, QStringLiteral("C"), &cPlace);
    CommitAndDeliver();
    trash->SetTrashItemRQId(DeletedItemsId());

    // A reload between the commit and its notice lists the item once.
    auto aTrash = MoveToTrash(aPlace);
    Commit();
    trash->Reload();
    Deliver();
    // Counted after the explicit reload: the later checks against this number show that B came and
    // A went without another one.
    const int reloads = trash->ReloadCount();
    MoveToTrash(bPlace);
    CommitAndDeliver();
    ASSERT_EQ(Captions(), QStringList({ "A", "B" }));
    EXPECT_EQ(trash->Rows().first().OriginalLocation, QStringLiteral("Folder"));

    // Restoring (or deleting for good) ends the trash relationship; the
    // agent's notice of it names neither end.
    aTrash->Erase();
    CommitAndDeliver();
    EXPECT_EQ(Captions(), QStringList({ "B" }));
    EXPECT_EQ(trash->ReloadCount(), reloads);

    visible = false;
    MoveToTrash(cPlace);
    CommitAndDeliver();
    EXPECT_EQ(Captions(), QStringList({ "B" }));
    // While hidden, the notice only marks the list as out of date; the rows stay as they were
    // until someone calls Reload.
    EXPECT_TRUE(trash->IsReloadPending());
    visible = true;
    if (trash->IsReloadPending())
        trash->Reload();
    EXPECT_EQ(trash->ReloadCount(), reloads + 1);
    QStringList captions = Captions();
    // Sorted so that the check does not depend on the order a reload gives.
    captions.sort();
    EXPECT_EQ(captions, QStringList({ "B", "C" }));
}

TEST_F(TrashListTest, ALiveHoldingChildThatIsNoTrashRelationshipIsAnError)
{
    trash->SetTrashItemRQId(DeletedItemsId());
    NewFolder(infoSvcs->GetItem(Session(), OxDeletedItemsFolderId), QStringLiteral("Plain"));
    Commit();
    try {
        // The error comes out of the delivery, not the commit. A plain folder already there when
        // the list is loaded is merely left out; one that arrives by notice raises.
        Deliver();
        ADD_FAILURE() << "no error";
    } catch (const EOxCmdHException& e) {
        EXPECT_EQ(e.ErrorCode(), 303);
        EXPECT_EQ(e.Message(), QStringLiteral("Deleted Item must be held with a Trash Relationship"));
    }
    EXPECT_EQ(trash->rowCount(), 0);
}

} // namespace
