/*
 * Checks the relationship that stands in Deleted Items for a deleted holding link and keeps the
 * old parent, link id and nature. The fixture class registers the classes and builds an in-memory
 * repository; MoveToTrash then plays the delete command, Commit writes the pending changes, and
 * the tests look at the rows through the agent or fetch the object again through the services.
 * Tests of streams and copying work without context or services on objects marked as loaded, so
 * nothing there depends on a stored row. The last test rebuilds a link in a second session from
 * the kept values alone.
 */
#include "OxStreams.h"
#include "OxUCvFolderItem.h"
#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvTrashRelationship.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;
using TRelshipPtr = std::shared_ptr<IOxCvRelationship>;

// Goes into RQIds only; no repository is opened under it. Finding it again in a value shows that
// the repository half of an RQId is kept along with the entity id.
const QString OtherRepos = QStringLiteral("{B0000000-0000-0000-0000-000000000002}");

// Code and message must both match exactly. A call that returns normally is recorded as a failure
// without ending the test, while an exception of another type passes through here and is left for
// gtest to report.
void ExpectRepositoryError(const std::function<void()>& call, int code, const QString& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message.toStdString();
    } catch (const EOxRepositoryException& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.Message(), message);
    }
}

// Gives null for a relationship of another kind, so callers assert on the result before they use
// it. The returned pointer shares ownership with the one passed in.
std::shared_ptr<IOxCvTrashRelationship> AsTrash(const TRelshipPtr& relationship)
{
    return std::dynamic_pointer_cast<IOxCvTrashRelationship>(relationship);
}

class OxUCvTrashRelationship : public testing::Test {
protected:
    OxUCvTrashRelationship()
    {
        // Both classes are registered before the repository is made, because relationships and
        // items are created from a type number and the number must already lead to a class.
        RegisterCvFolderItemClass();
        RegisterCvTrashRelationshipClass();
        Repo = std::make_unique<TOxMemRepositoryFixture>();
    }

    // What the delete command does: a trash relationship under "Deleted
    // Items" takes the place of the holding relationship, which is erased.
    std::shared_ptr<TOxCvTrashRelationship> MoveToTrash(const TRelshipPtr& deleted)
    {
        const TItemPtr deletedItems = Repo->GetItem(OxDeletedItemsFolderId);
        auto trash = TOxCvTrashRelationship::Create(Repo->Context.get(), Repo->InfoSvcs.get());
        // The new object has no row yet. Marked as loaded, it takes the values below as they are
        // instead of looking for stored ones first.
        trash->SetLoaded(true);
        trash->SetId(NewGUIDString());
        trash->SetCreatedTimestamp(NowUtc());
        // The three original values are copied from the link before Erase below, since after the
        // commit they survive nowhere but in the trash relationship.
        trash->SetOriginalParentRQId(deleted->GetFromItemRQId());
        trash->SetOriginalRelshipRQId(deleted->GetRQId());
        trash->SetOriginalContainingRelshipNature(deleted->GetRelationshipNature());
        trash->SetCaption(deleted->GetCaption());
        trash->SetToItemRQId(deleted->GetToItemRQId());
        // The from end is not set by hand. Joining this collection makes Deleted Items the from
        // end, which StoredTrashLoadsOnlyWhenItsValuesAreAsked checks on the object it reads back.
        deletedItems->GetChildRelationships().AddRelationship(trash);
        deleted->Erase();
        return trash;
    }

    // Held by pointer because a plain member would be built before the constructor body runs, and
    // so before the two classes are registered.
    std::unique_ptr<TOxMemRepositoryFixture> Repo;
};

TEST_F(OxUCvTrashRelationship, IsAlwaysAHoldingLinkOfTypeTwo)
{
    auto trash = TOxCvTrashRelationship::Create(nullptr, nullptr);
    EXPECT_EQ(trash->GetRelationshipType(), OxRelshipTypeTrash);
    // Neither loads: there are no services to load from.
    EXPECT_EQ(trash->GetRelationshipNature(), OxNatureHolding);
    // The setter is called with another nature on purpose: the call is accepted without an error
    // and the nature still reads as holding.
    trash->SetRelationshipNature(OxNatureEmbedding);
    EXPECT_EQ(trash->GetRelationshipNature(), OxNatureHolding);
    EXPECT_FALSE(trash->GetLoaded());
    EXPECT_EQ(trash->GetXMLTagName(), QStringLiteral("Relationship"));
}

TEST_F(OxUCvTrashRelationship, RegistryMakesTrashRelationshipsForTypeTwo)
{
    // The two interfaces may lie at different addresses within one object. The casts to void
    // pointers below give the start of the complete object, so equal results prove that it is the
    // same one.
    const TRelshipPtr made = CreateCvRelationship(OxRelshipTypeTrash, Repo->Context.get(), Repo->InfoSvcs.get());
    ASSERT_TRUE(AsTrash(made));
    // The trash interface leads to the same object as the relationship interface.
    EXPECT_EQ(dynamic_cast<void*>(AsTrash(made).get()), dynamic_cast<void*>(made.get()));
    EXPECT_FALSE(AsTrash(CreateCvRelationship(OxRelshipTypePlain, Repo->Context.get(), Repo->InfoSvcs.get())));
}

TEST_F(OxUCvTrashRelationship, SettersCompareStampAndQueue)
{
    auto trash = TOxCvTrashRelationship::Create(Repo->Context.get(), Repo->InfoSvcs.get());
    trash->SetLoaded(true);
    trash->SetId(NewGUIDString());
    const TOxRQId parent = MakeRQId(Repo->RepositoryId(), NewGUIDString());

    // Null and 0 are what a fresh object already holds. A setter given the present value must not
    // mark the object, queue an update or touch the time stamp.
    trash->SetOriginalParentRQId(NullRQId);
    trash->SetOriginalContainingRelshipNature(0);
    EXPECT_FALSE(trash->IsModified());
    EXPECT_EQ(Repo->InfoSvcs->GetPendingUpdates(Repo->Session()).size(), 0);
    EXPECT_EQ(trash->GetLastModified(), TOxDateTime());

    trash->SetOriginalParentRQId(parent);
    EXPECT_TRUE(trash->IsModified());
    EXPECT_NE(trash->GetLastModified(), TOxDateTime());
    // One real change, the parent, has been made by now, so exactly one update waits. The two
    // calls with unchanged values have added none.
    const QList<TOxISPendingUpdateInfo> pending = Repo->InfoSvcs->GetPendingUpdates(Repo->Session());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].EntityKind, OxEntityKindRelationship);
    EXPECT_EQ(pending[0].UpdateKind, OxChangeKindModified);

    trash->SetOriginalRelshipRQId(MakeRQId(OtherRepos, NewGUIDString()));
    trash->SetOriginalContainingRelshipNature(OxNatureEmbedding);
    EXPECT_EQ(trash->GetOriginalParentRQId(), parent);
    EXPECT_EQ(trash->GetOriginalRelshipRQId().ReposId, OtherRepos);
    EXPECT_EQ(trash->GetOriginalContainingRelshipNature(), OxNatureEmbedding);
}

TEST_F(OxUCvTrashRelationship, StoredTrashLoadsOnlyWhenItsValuesAreAsked)
{
    const TItemPtr folder = Repo->NewFolder(Repo->Root(), QStringLiteral("Projects"));
    TRelshipPtr held;
    const TItemPtr item = Repo->NewFolder(folder, QStringLiteral("Plan"), &held);
    Repo->Commit();
    // Copied before the move erases the link, as the trash row must still name this id afterwards.
    const QString heldId = held->GetId();
    const auto trash = MoveToTrash(held);
    Repo->Commit();

    TOxCvTrashRelshipRec row;
    ASSERT_TRUE(Repo->Agent->ReadTrashRelshipRec(Repo->Session(), trash->GetId(), row));
    EXPECT_EQ(row.OriginalParent, folder->GetRQId());
    EXPECT_EQ(row.OriginalRelship, MakeRQId(Repo->RepositoryId(), heldId));
    EXPECT_EQ(row.OriginalContainingRelshipNature, OxNatureHolding);

    // The services make the object from the relationship row alone.
    const TRelshipPtr read = Repo->GetRelationship(trash->GetId(), true);
    ASSERT_TRUE(AsTrash(read));
    // Loading has two levels. GetLoaded is true once the relationship row is read; IsLoaded stays
    // false until a trash value is asked for, and the getter two lines down turns it true. Such a
    // late load is no change, so IsModified remains false.
    EXPECT_TRUE(read->GetLoaded());
    EXPECT_FALSE(read->IsLoaded());
    EXPECT_EQ(AsTrash(read)->GetOriginalParentRQId(), folder->GetRQId());
    EXPECT_TRUE(read->IsLoaded());
    EXPECT_FALSE(read->IsModified());
    EXPECT_EQ(read->GetCaption(), QStringLiteral("Plan"));
    EXPECT_EQ(read->GetFromItemRQId().EntityId, QString(OxDeletedItemsFolderId));
    EXPECT_EQ(read->GetToItemRQId(), item->GetRQId());
}

TEST_F(OxUCvTrashRelationship, MissingTrashRowIsNotFound)
{
    // Writes a relationship row of the trash type without the trash row that belongs to it. The
    // object can therefore be made, and the gap shows up later, at the first trash value.
    TOxCvRelshipRec rec;
    rec.Id = NewGUIDString();
    rec.RelationshipType = OxRelshipTypeTrash;
    rec.FromItem = MakeRQId(Repo->RepositoryId(), OxDeletedItemsFolderId);
    rec.ToItem = MakeRQId(Repo->RepositoryId(), NewGUIDString());
    rec.Caption = QStringLiteral("Lost");
    Repo->Agent->WriteRelshipRec(Repo->Session(), rec);

    const TRelshipPtr read = Repo->GetRelationship(rec.Id);
    ASSERT_TRUE(AsTrash(read));
    // The error comes from the getter and not from GetRelationship above, and its text carries the
    // id of the relationship.
    ExpectRepositoryError([&] { AsTrash(read)->GetOriginalRelshipRQId(); }, reNotFound,
        QStringLiteral("Error loading trash relationship from repository: Not found. Id=\"%1\"").arg(rec.Id));
    // The relationship's own values stay usable.
    EXPECT_EQ(read->GetCaption(), QStringLiteral("Lost"));
}

TEST_F(OxUCvTrashRelationship, ForcedStoreNeverOverwritesTrashValuesItDidNotRead)
{
    TRelshipPtr link;
    Repo->NewFolder(Repo->Root(), QStringLiteral("Old"), &link);
    Repo->Commit();
    const auto trash = MoveToTrash(link);
    Repo->Commit();

    const TRelshipPtr read = Repo->GetRelationship(trash->GetId(), true);
    ASSERT_FALSE(read->IsLoaded());
    // The store is forced while the trash values are still unread. If it wrote them anyway, the
    // row would get the empty defaults, and the original link id checked below would be lost.
    read->Store(true);
    TOxCvTrashRelshipRec row;
    ASSERT_TRUE(Repo->Agent->ReadTrashRelshipRec(Repo->Session(), trash->GetId(), row));
    EXPECT_EQ(row.OriginalRelship, link->GetRQId());
}

TEST_F(OxUCvTrashRelationship, StreamFormCarriesBothLevels)
{
    auto source = TOxCvTrashRelationship::Create(nullptr, nullptr);
    source->SetLoaded(true);
    source->SetId(NewGUIDString());
    // Letters outside ASCII show that the caption survives the stream's text encoding.
    source->SetCaption(QStringLiteral("Budget \u00e9t\u00e9"));
    source->SetFromItemRQId(MakeRQId(OtherRepos, OxDeletedItemsFolderId));
    source->SetToItemRQId(MakeRQId(OtherRepos, NewGUIDString()));
    source->SetSeqNr(7);
    source->SetOriginalParentRQId(MakeRQId(OtherRepos, NewGUIDString()));
    source->SetOriginalRelshipRQId(MakeRQId(OtherRepos, NewGUIDString()));
    source->SetOriginalContainingRelshipNature(OxNatureReference);

    TOxMemoryStream stream;
    source->WriteToStream(stream);
    // Writing leaves the position at the end, so reading has to start from the beginning again.
    stream.SetPosition(0);
    auto copy = TOxCvTrashRelationship::Create(nullptr, nullptr);
    copy->ReadFromStream(stream);

    EXPECT_TRUE(copy->IsLoaded());
    // Values from a stream have not been saved to a repository, so the copy counts as modified
    // although it is fully loaded.
    EXPECT_TRUE(copy->IsModified());
    // The reader must use up exactly what the writer produced. A field that only one side handles,
    // on either level, would leave bytes over or run past them.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(copy->GetId(), source->GetId());
    EXPECT_EQ(copy->GetCaption(), source->GetCaption());
    EXPECT_EQ(copy->GetFromItemRQId(), source->GetFromItemRQId());
    EXPECT_EQ(copy->GetToItemRQId(), source->GetToItemRQId());
    EXPECT_EQ(copy->GetSeqNr(), 7);
    EXPECT_EQ(copy->GetLastModified(), source->GetLastModified());
    EXPECT_EQ(copy->GetOriginalParentRQId(), source->GetOriginalParentRQId());
    EXPECT_EQ(copy->GetOriginalRelshipRQId(), source->GetOriginalRelshipRQId());
    EXPECT_EQ(copy->GetOriginalContainingRelshipNature(), OxNatureReference);
}

TEST_F(OxUCvTrashRelationship, CopyTakesTrashValuesAndRefusesOtherKinds)
{
    auto source = TOxCvTrashRelationship::Create(nullptr, nullptr);
    source->SetLoaded(true);
    source->SetCaption(QStringLiteral("Report"));
    source->SetOriginalParentRQId(MakeRQId(OtherRepos, NewGUIDString()));
    source->SetOriginalRelshipRQId(MakeRQId(OtherRepos, NewGUIDString()));
    source->SetOriginalContainingRelshipNature(OxNatureEmbedding);

    // The clone takes the given id in place of the source's id, while the relationship values and
    // the trash values are copied.
    const TRelshipPtr clone = source->Clone(QStringLiteral("{C0000000-0000-0000-0000-00000000000C}"));
    ASSERT_TRUE(AsTrash(clone));
    EXPECT_EQ(clone->GetId(), QStringLiteral("{C0000000-0000-0000-0000-00000000000C}"));
    EXPECT_EQ(clone->GetCaption(), QStringLiteral("Report"));
    EXPECT_EQ(AsTrash(clone)->GetOriginalParentRQId(), source->GetOriginalParentRQId());
    EXPECT_EQ(AsTrash(clone)->GetOriginalRelshipRQId(), source->GetOriginalRelshipRQId());
    EXPECT_EQ(AsTrash(clone)->GetOriginalContainingRelshipNature(), OxNatureEmbedding);
    EXPECT_TRUE(clone->IsModified());

    auto plain = TOxCvRelationship::Create(nullptr, nullptr);
    plain->SetLoaded(true);
    plain->SetCaption(QStringLiteral("Plain"));
    auto target = TOxCvTrashRelationship::Create(nullptr, nullptr);
    target->SetLoaded(true);
    target->SetCaption(QStringLiteral("Kept"));
    // The type of the source has to be checked before a field is copied: after the refusal the
    // target still has its own caption and an empty original parent.
    ExpectRepositoryError([&] { target->CopyFields(*plain, NewGUIDString()); }, reInvalidParameter,
        QStringLiteral("Error copying Trash Relationship. Source is not correct type."));
    EXPECT_EQ(target->GetCaption(), QStringLiteral("Kept"));
    EXPECT_EQ(target->GetOriginalParentRQId(), NullRQId);
}

TEST_F(OxUCvTrashRelationship, DeleteRemovesBothRowsUnlessRefused)
{
    TRelshipPtr link;
    Repo->NewFolder(Repo->Root(), QStringLiteral("Draft"), &link);
    Repo->Commit();
    const auto trash = MoveToTrash(link);
    Repo->Commit();
    const QString id = trash->GetId();

    bool asked = false;
    // The callback decides through the proceed reference. Set to false, it makes Delete answer
    // false and leaves both rows in place; the asked flag proves that the refusal really came this
    // way.
    EXPECT_FALSE(trash->Delete([&](IOxCvRelationship*, int, bool& proceed, const QString& caption, int, int) {
        asked = true;
        EXPECT_EQ(caption, QStringLiteral("Draft"));
        proceed = false;
    }));
    EXPECT_TRUE(asked);
    TOxCvRelshipRec relshipRow;
    TOxCvTrashRelshipRec trashRow;
    EXPECT_TRUE(Repo->Agent->ReadRelshipRec(Repo->Session(), id, relshipRow));
    EXPECT_TRUE(Repo->Agent->ReadTrashRelshipRec(Repo->Session(), id, trashRow));

    // With an empty callback nobody is asked. No commit follows, so the rows must already be gone
    // when Delete returns.
    EXPECT_TRUE(trash->Delete({}));
    EXPECT_FALSE(Repo->Agent->ReadRelshipRec(Repo->Session(), id, relshipRow));
    EXPECT_FALSE(Repo->Agent->ReadTrashRelshipRec(Repo->Session(), id, trashRow));
}

// Restoring, as the command layer does it, from nothing but what the trash
// relationship kept: in another session, after the objects of the delete are gone.
TEST_F(OxUCvTrashRelationship, KeepsWhatRestoringNeeds)
{
    const TItemPtr folder = Repo->NewFolder(Repo->Root(), QStringLiteral("Projects"));
    TRelshipPtr held;
    const TItemPtr item = Repo->NewFolder(folder, QStringLiteral("Plan"), &held);
    held->SetSeqNr(3);
    Repo->Commit();
    const TOxRQId heldRQId = held->GetRQId();
    const QString itemId = item->GetId();
    const QString trashId = MoveToTrash(held)->GetId();
    Repo->Commit();
    TOxCvRelshipRec row;
    ASSERT_FALSE(Repo->Agent->ReadRelshipRec(Repo->Session(), heldRQId.EntityId, row));
    TOxCvItemRec itemRow;
    ASSERT_TRUE(Repo->Agent->ReadItemRec(Repo->Session(), itemId, itemRow));

    // The new context has a session handle of its own, so the steps below work with objects
    // fetched there and not with those of the delete.
    TOxAllRepositoriesContext& context = Repo->NewContext();
    const qint32 session = context.GetSessionHandle(Repo->InfoSvcs.get());
    const auto trash = AsTrash(Repo->InfoSvcs->GetRelationship(session, trashId));
    ASSERT_TRUE(trash);
    const TItemPtr parent = Repo->InfoSvcs->GetItem(session, trash->GetOriginalParentRQId().EntityId);
    ASSERT_TRUE(parent);
    const auto trashRelship = std::dynamic_pointer_cast<IOxCvRelationship>(trash);
    // The link is created again under its original id, parent, nature and caption. The old row
    // therefore returns under the same key, which the check after the commit relies on.
    const TRelshipPtr restored = parent->GetChildRelationships().AddNew(trashRelship->GetToItemRQId(),
        trash->GetOriginalContainingRelshipNature(), trashRelship->GetCaption(),
        trash->GetOriginalRelshipRQId().EntityId);
    ASSERT_TRUE(restored);
    trashRelship->Erase();
    // Commits the second session, in one go for the new link and the erased trash relationship.
    // The fixture's own Commit is not used here.
    Repo->InfoSvcs->CommitPendingUpdates(session);

    ASSERT_TRUE(Repo->Agent->ReadRelshipRec(Repo->Session(), heldRQId.EntityId, row));
    EXPECT_EQ(row.FromItem, folder->GetRQId());
    EXPECT_EQ(row.ToItem.EntityId, itemId);
    EXPECT_EQ(row.Caption, QStringLiteral("Plan"));
    EXPECT_EQ(row.RelationshipNature, OxNatureHolding);
    EXPECT_FALSE(Repo->Agent->ReadRelshipRec(Repo->Session(), trashId, row));
    TOxCvTrashRelshipRec trashRow;
    EXPECT_FALSE(Repo->Agent->ReadTrashRelshipRec(Repo->Session(), trashId, trashRow));
    EXPECT_TRUE(Repo->Agent->ReadItemRec(Repo->Session(), itemId, itemRow));
}

} // namespace
