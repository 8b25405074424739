/*
 * Creates a relationship through an item's child or parent collection and follows it from the
 * queue of pending updates into the repository. Two folders are committed first and fetched again
 * by id in each case, because a case ends with a restart. The checks before the commit pick out
 * the queue entries by relationship id; those after the restart look at the record as read back
 * from storage.
 */
#include "OxTestSupport.h"
#include "OxUToolsDate.h"
#include "support/OxAgentItemTestSupport.h"

namespace {

// A relationship an item's collection makes is queued once, as new and
// forced, with every field set, and comes back whole after a restart, in
// either direction of the collection.
TEST_F(AgentItemTest, ANewRelationshipIsQueuedOnceAndStoredWhole)
{
    const QString folderId = NewFolder(Root(), QStringLiteral("Folder"))->GetId();
    const QString otherId = NewFolder(Root(), QStringLiteral("Other"))->GetId();
    Commit();

    struct Case {
        const char* Name;
        bool Children;
        quint8 Nature;
        QString Caption;
    };
    const Case cases[] = {
        { "a held child", true, OxNatureHolding, QStringLiteral("Child") },
        { "an embedded child", true, OxNatureEmbedding, QStringLiteral("Embedded") },
        { "a reference made from the other end", false, OxNatureReference, QStringLiteral("Seen from") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Got again for every case: a restart ends the objects of the last one.
        const IOxCvItemPtr folder = Get(folderId);
        const IOxCvItemPtr other = Get(otherId);
        const IOxCvItemPtr item = NewItem(0);
        // The collection's owner is one end and the item given to AddItem the other. A parent
        // collection turns the direction round: the one of other, given folder, makes folder the
        // from end and other the to end.
        TOxCvRelationships& collection = c.Children ? folder->GetChildRelationships() : other->GetParentRelationships();
        const IOxCvItemPtr& end = c.Children ? item : folder;
        // Taken before AddItem, so that it is a lower bound for the creation time read back later.
        const TOxDateTime before = NowUtc();
        const std::shared_ptr<IOxCvRelationship> relationship = collection.AddItem(end, c.Nature, c.Caption);
        ASSERT_TRUE(relationship);
        const QString id = relationship->GetId();

        int queued = 0;
        for (const TOxISPendingUpdateInfo& update : infoSvcs->GetPendingUpdates(Session())) {
            if (update.EntityId != id)
                continue;
            ++queued;
            EXPECT_EQ(update.UpdateKind, OxPendingKindNew);
            EXPECT_EQ(update.Force, 1);
        }
        EXPECT_EQ(queued, 1);
        Commit();

        Reopen();
        const std::shared_ptr<IOxCvRelationship> back = infoSvcs->GetRelationship(Session(), id);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetFromItemRQId().EntityId, folderId);
        EXPECT_EQ(back->GetToItemRQId().EntityId, c.Children ? item->GetId() : otherId);
        EXPECT_EQ(back->GetRelationshipNature(), c.Nature);
        EXPECT_EQ(back->GetCaption(), c.Caption);
        EXPECT_GE(back->GetCreatedTimestamp().ToMSecs(), before.ToMSecs());
        EXPECT_GE(back->GetLastModified().ToMSecs(), back->GetCreatedTimestamp().ToMSecs());
    }
}

} // namespace
