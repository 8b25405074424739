// A commit's check dropping items the session made but never stored.
#include "support/OxInfoSvcsTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Two new items go through one commit: the check drops Dropped from the queue, while Inner,
// already linked under Kept as well, must still be stored.
TEST_F(InfoSvcsTest, AnItemDroppedBeforeItIsWrittenLeavesNothingStoredAndItsHolderWithoutIt)
{
    const IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    const IOxCvItemPtr kept = NewFolder(Root(), QStringLiteral("Kept"));
    Commit();
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr dropped = NewFolder(folder, QStringLiteral("Dropped"), &place);
    const IOxCvItemPtr inner = NewFolder(dropped, QStringLiteral("Inner"));
    // Moved out first, as the caller does with what the dropped item holds.
    kept->GetChildRelationships().AddItem(inner, OxNatureHolding, QStringLiteral("Inner"));
    // The queued link alone makes the folder report children, so the false expected after the
    // commit shows that the drop took it back.
    ASSERT_TRUE(folder->GetHasChildren());

    bool checked = false;
    infoSvcs->CommitPendingUpdatesChecked(Session(), [&] {
        // Stored items are not dropped.
        infoSvcs->DropPendingNewItems(Session(), { dropped->GetId(), kept->GetId() });
        checked = true;
    });
    ASSERT_TRUE(checked);

    EXPECT_FALSE(IsStored(dropped->GetId()));
    EXPECT_TRUE(IsStored(kept->GetId()));
    EXPECT_TRUE(IsStored(inner->GetId()));
    // A second context has a session of its own, so what it reads comes from the store and not
    // from the first session's objects.
    TOxAllRepositoriesContext& other = NewContext();
    const qint32 reader = OtherSession(other);
    QStringList places;
    infoSvcs->GetItemRelshipIds(reader, folder->GetId(), places);
    EXPECT_FALSE(places.contains(place->GetId()));
    EXPECT_FALSE(infoSvcs->GetItem(reader, folder->GetId())->GetHasChildren());
    EXPECT_FALSE(folder->GetHasChildren()) << "the session's own copy follows";
    QStringList innerPlaces;
    infoSvcs->GetItemRelshipIds(reader, inner->GetId(), innerPlaces);
    // Inner had two links, under Dropped and under Kept; one is left because the link from Dropped
    // went with it.
    EXPECT_EQ(innerPlaces.size(), 1);
}

TEST_F(InfoSvcsTest, ACheckThatFailsRollsTheCommitBackAndLeavesTheQueue)
{
    const IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    EXPECT_THROW(infoSvcs->CommitPendingUpdatesChecked(Session(), [] { throw std::runtime_error("refused"); }),
        std::runtime_error);
    EXPECT_FALSE(IsStored(folder->GetId()));
    // Nothing is queued again here, so the folder can only come from the queue the failed commit
    // left.
    Commit();
    EXPECT_TRUE(IsStored(folder->GetId()));
}

} // namespace
