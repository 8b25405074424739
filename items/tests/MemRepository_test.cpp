/*
 * Checks the in-memory repository at two levels: the services object, which caches entities per
 * session and queues their updates, and the agent, which keeps the rows, runs transactions and
 * reports changes. Setters and erasures on an entity queue an update; a commit passes the queue to
 * the agent in one transaction, and the notices reach the fixture after the writes. The tests
 * compare the pending queue, the agent's write log, the delivered changes and the rows read back.
 * Log and delivered changes pile up over commits, so a test that stores something first clears
 * what it will compare.
 */
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using TPending = QList<TOxISPendingUpdateInfo>;

// A stored folder under the root, committed, with its holding relationship.
struct TStoredFolder {
    std::shared_ptr<IOxCvItem> Item;
    // The link that holds Item under the root. Erasing it and committing leaves the item without a
    // parent, which deletes the item as well.
    std::shared_ptr<IOxCvRelationship> Relationship;
};

// Commits the whole queue, so anything a test queued earlier is written too. The returned objects
// are the ones the session has cached: a later GetItem in the same session answers the same
// pointer until the entry is dropped.
TStoredFolder StoreFolder(TOxMemRepositoryFixture& repo, const QString& caption)
{
    TStoredFolder folder;
    folder.Item = repo.NewFolder(repo.Root(), caption, &folder.Relationship);
    repo.Commit();
    return folder;
}

// Counts relationships rather than distinct items: the iterator runs over the links of all
// natures, so an item linked twice counts twice. Queued links count before they are committed,
// which the discard test relies on.
int CountChildren(IOxCvItem& item)
{
    int count = 0;
    auto iterator = item.GetChildRelationships().GetIterator(OxNaturesAll);
    for (iterator->First(); !iterator->IsDone(); iterator->Next())
        ++count;
    return count;
}

// Turns each change into "kind id", so that one comparison covers content and order and a failure
// prints both lists. A newly added row gives "3 <id>", a deleted one "4 <id>"; these kinds are not
// the numbers the pending queue uses.
QStringList ChangeList(const QList<TOxChangeItem>& changes)
{
    QStringList list;
    for (const TOxChangeItem& change : changes)
        list.append(QStringLiteral("%1 %2").arg(change.ChangeKind).arg(change.EntityId.EntityId));
    return list;
}

} // namespace

// An entity has at most one entry in the queue, so a second update is merged into the first. As
// the table shows, kind 3 wins over the others, 0 wins over 1 and 2, and between 1 and 2 the
// earlier one stays. The entry changes its place only when a 3 arrives after another kind.
TEST(MemRepositoryTest, PendingUpdatesMergePerEntity)
{
    struct TCase {
        quint8 FirstKind;
        bool FirstForce;
        quint8 SecondKind;
        bool SecondForce;
        quint8 MergedKind;
        // The two force flags joined by "or": once either update is forced, the merged entry stays
        // forced, whichever kind wins.
        bool MergedForce;
        // The merged entry stays in its place or moves behind the other one.
        bool MovedToEnd;
    };
    // For example { 2, true, 3, false, 3, true, true }: the 3 replaces the 2, the flag of the
    // first update survives, and the entry goes behind the other entity. With the 3 first, as in
    // the last two rows, the later update changes neither kind nor place.
    const TCase cases[] = {
        { 2, false, 0, false, 0, false, false },
        { 1, false, 0, false, 0, false, false },
        { 0, true, 2, false, 0, true, false },
        { 0, false, 1, true, 0, true, false },
        { 2, false, 1, false, 2, false, false },
        { 1, false, 2, false, 1, false, false },
        { 2, false, 2, true, 2, true, false },
        { 0, false, 3, false, 3, false, true },
        { 2, true, 3, false, 3, true, true },
        { 3, false, 0, false, 3, false, false },
        { 3, false, 2, true, 3, true, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 then %2").arg(c.FirstKind).arg(c.SecondKind).toStdString());
        TOxMemRepositoryFixture repo;
        const qint32 session = repo.Session();
        // Both entities get their id and loaded mark by hand. No rows exist for them, and the test
        // never commits.
        auto entity = TOxCvRelationship::Create(repo.Context.get(), repo.InfoSvcs.get());
        entity->SetId(NewGUIDString());
        entity->SetLoaded(true);
        auto other = TOxCvRelationship::Create(repo.Context.get(), repo.InfoSvcs.get());
        other->SetId(NewGUIDString());
        other->SetLoaded(true);

        repo.InfoSvcs->AddPendingUpdate(session, std::shared_ptr<IOxCvRelationship>(entity), c.FirstKind, c.FirstForce);
        // The other entity is queued between the two updates on purpose. Without it the queue
        // would hold a single entry, and staying in place could not be told from moving to the
        // end.
        repo.InfoSvcs->AddPendingUpdate(session, std::shared_ptr<IOxCvRelationship>(other), 2, false);
        repo.InfoSvcs->AddPendingUpdate(
            session, std::shared_ptr<IOxCvRelationship>(entity), c.SecondKind, c.SecondForce);

        // The leading 1 marks a relationship; entries for items begin with 0, as in the failed
        // commit test below.
        const TOxISPendingUpdateInfo merged { 1, entity->GetId(), c.MergedKind, c.MergedForce };
        const TOxISPendingUpdateInfo unchanged { 1, other->GetId(), 2, false };
        const TPending expected = c.MovedToEnd ? TPending { unchanged, merged } : TPending { merged, unchanged };
        EXPECT_EQ(repo.InfoSvcs->GetPendingUpdates(session), expected);
    }
}

// The queue order matters because a write may depend on an earlier one, and the commit must show
// nothing to listeners until the whole transaction has gone through.
TEST(MemRepositoryTest, CommitWritesTheQueueInOrderInOneTransaction)
{
    TOxMemRepositoryFixture repo;
    const qint32 session = repo.Session();
    TStoredFolder stored = StoreFolder(repo, QStringLiteral("Stored"));
    // Storing the folder has already filled both records; they are emptied so that the lists below
    // hold this commit alone.
    repo.DeliveredChanges.clear();
    repo.Agent->ClearWriteLog();

    // These five steps leave four entries: first, the stored item, its relationship and second.
    // The last SetDescrip merges into the entry of first, which keeps its place, so first is
    // written once and ahead of the rest.
    auto first = repo.NewItem(0);
    stored.Item->SetDescrip(QStringLiteral("changed"));
    stored.Relationship->Erase();
    auto second = repo.NewItem(0);
    first->SetDescrip(QStringLiteral("changed again"));

    QList<bool> inTransaction;
    int deliveredDuringCommit = 0;
    // The fault hook serves as a probe here. It answers false, so no write fails, but it runs
    // while the commit is writing and can note whether the transaction is open and whether a
    // change has been delivered too early.
    repo.Agent->SetWriteFault([&](const QString&, const QString&) {
        inTransaction.append(repo.Agent->InTransaction(session));
        deliveredDuringCommit += int(repo.DeliveredChanges.size());
        return false;
    });
    repo.Commit();

    const QString itemId = stored.Item->GetId();
    const QString relshipId = stored.Relationship->GetId();
    // The erased relationship left the stored item without a parent: the
    // agent deletes it with its link.
    EXPECT_EQ(repo.Agent->GetWriteLog(),
        (QStringList { "WriteItemRec " + first->GetId(), "WriteItemRec " + itemId, "DeleteRelshipRec " + relshipId,
            "DeleteItemRec " + itemId, "WriteItemRec " + second->GetId() }));
    // A single write outside the transaction would have added a false to the list.
    EXPECT_FALSE(inTransaction.contains(false));
    EXPECT_EQ(deliveredDuringCommit, 0);
    // The change of the item that was then deleted is not announced.
    EXPECT_EQ(ChangeList(repo.DeliveredChanges),
        (QStringList { "3 " + first->GetId(), "4 " + relshipId, "4 " + itemId, "3 " + second->GetId() }));
    EXPECT_EQ(repo.InfoSvcs->GetPendingUpdates(session).size(), 0);
    EXPECT_FALSE(repo.Agent->InTransaction(session));
    EXPECT_FALSE(repo.GetItem(itemId, true));
}

// An item cannot be erased through the queue. It goes when its last parent link is deleted, as the
// test above shows, so an erasure queued for the item itself is refused.
TEST(MemRepositoryTest, QueuedItemErasureFailsTheCommitAndWritesNothing)
{
    TOxMemRepositoryFixture repo;
    auto item = repo.NewItem(0);
    // This merges with the addition NewItem has queued, and the erasure wins, so the commit meets
    // one entry that it must refuse.
    item->NotifyChanged(OxChangeKindErase, false);

    try {
        repo.Commit();
        // FAIL() returns from the test, so the checks after the handler run only when the commit
        // has thrown.
        FAIL() << "the commit of an erased item must fail";
    } catch (const EOxRepositoryException& e) {
        EXPECT_EQ(e.ErrorCode(), reInvalidOperation);
        EXPECT_EQ(e.Message(), QStringLiteral("Unexpected update: Erase Item"));
    }
    // The exception must not leave the transaction open, or the session could not start its next
    // one.
    EXPECT_FALSE(repo.Agent->InTransaction(repo.Session()));
    EXPECT_EQ(repo.Agent->GetWriteLog(), QStringList());
}

// A failed commit loses no work: the same queue can be committed again once the cause is gone.
TEST(MemRepositoryTest, FailedCommitRollsBackAndKeepsEveryUpdateQueued)
{
    TOxMemRepositoryFixture repo;
    const qint32 session = repo.Session();
    auto first = repo.NewItem(0);
    auto second = repo.NewItem(0);
    // Only the key of second fails, so first has already been written when the commit breaks off.
    // That gives the rollback a row to take back.
    repo.Agent->SetWriteFault([&](const QString&, const QString& key) { return key == second->GetId(); });

    EXPECT_THROW(repo.Commit(), EOxRepositoryException);

    // The first write was rolled back: it is queued again, forced, so that a
    // retry writes it and a discard evicts it.
    TOxCvItemRec rec;
    EXPECT_FALSE(repo.Agent->ReadItemRec(session, first->GetId(), rec));
    EXPECT_EQ(repo.InfoSvcs->GetPendingUpdates(session),
        (TPending { { 0, first->GetId(), 0, true }, { 0, second->GetId(), 0, true } }));
    EXPECT_TRUE(repo.DeliveredChanges.isEmpty());

    // An empty hook takes the fault away. The retry succeeds without touching the items again,
    // since the queue alone still carries both additions.
    repo.Agent->SetWriteFault({});
    repo.Commit();
    EXPECT_TRUE(repo.Agent->ReadItemRec(session, first->GetId(), rec));
    EXPECT_TRUE(repo.Agent->ReadItemRec(session, second->GetId(), rec));
}

// The callback is asked with done = 0 before the first update and again after each one, and stops
// the commit by setting go to false. Cancelling does not throw, but its effect on the queue
// depends on when it happens.
TEST(MemRepositoryTest, ProgressCallbackCancels)
{
    TOxMemRepositoryFixture repo;
    const qint32 session = repo.Session();
    const TStoredFolder stored = StoreFolder(repo, QStringLiteral("Stored"));
    repo.Agent->ClearWriteLog();

    // Before the first update: the queue is discarded.
    stored.Item->SetDescrip(QStringLiteral("dropped"));
    repo.InfoSvcs->CommitPendingUpdates(session, [](TOxInfoSvcs*, bool& go, qint32, qint32) { go = false; });
    EXPECT_EQ(repo.InfoSvcs->GetPendingUpdates(session).size(), 0);
    // The cached object still carries the dropped text, so it has to leave the cache together with
    // its update. The next read then gets the stored state.
    EXPECT_FALSE(repo.InfoSvcs->IsCached(session, stored.Item->GetId()));

    // After the first: rolled back, the whole queue kept.
    auto first = repo.NewItem(0);
    auto second = repo.NewItem(0);
    // Answers true for done = 0 and false for done = 1, so the commit stops with one of two items
    // written. That row must be gone afterwards, while both updates wait for another commit.
    repo.InfoSvcs->CommitPendingUpdates(session, [](TOxInfoSvcs*, bool& go, qint32, qint32 done) { go = done == 0; });
    EXPECT_EQ(repo.InfoSvcs->GetPendingUpdates(session).size(), 2);
    TOxCvItemRec rec;
    EXPECT_FALSE(repo.Agent->ReadItemRec(session, first->GetId(), rec));
    EXPECT_FALSE(repo.Agent->InTransaction(session));
}

// Covers both sorts of queued work: a change to a stored item, which must fall back to the stored
// text, and an item that was never stored, which must vanish with its link.
TEST(MemRepositoryTest, DiscardDropsTheQueueAndWhatItTouched)
{
    TOxMemRepositoryFixture repo;
    const qint32 session = repo.Session();
    const TStoredFolder stored = StoreFolder(repo, QStringLiteral("Stored"));
    // Commits a known text, so that the reread below can tell the stored value from the discarded
    // one.
    stored.Item->SetDescrip(QStringLiteral("old"));
    repo.Commit();
    repo.Agent->ClearWriteLog();
    const int childrenBefore = CountChildren(*repo.Root());

    stored.Item->SetDescrip(QStringLiteral("new"));
    auto added = repo.NewFolder(repo.Root(), QStringLiteral("Added"));
    EXPECT_EQ(CountChildren(*repo.Root()), childrenBefore + 1);
    repo.Discard();

    EXPECT_EQ(repo.InfoSvcs->GetPendingUpdates(session).size(), 0);
    // Committing after the discard shows that nothing was left behind: the log, cleared above,
    // stays empty.
    repo.Commit();
    EXPECT_EQ(repo.Agent->GetWriteLog(), QStringList());
    const auto reread = repo.GetItem(stored.Item->GetId());
    ASSERT_TRUE(reread);
    // The test still holds the old object, so its address cannot have been used again and
    // differing pointers do mean a new object.
    EXPECT_NE(reread.get(), stored.Item.get());
    EXPECT_EQ(reread->GetDescrip(), QStringLiteral("old"));
    EXPECT_FALSE(repo.GetItem(added->GetId()));
    // The root's list of children has to lose the queued link too, or it would point to an item
    // that does not exist.
    EXPECT_EQ(CountChildren(*repo.Root()), childrenBefore);
}

// A session has one object per id, and two sessions never share one. Changes travel between them
// through the stored row: a commit drops the other session's copy, and that session reads the row
// again when it next asks.
TEST(MemRepositoryTest, EachSessionHasItsOwnObjects)
{
    TOxMemRepositoryFixture repo;
    const TStoredFolder stored = StoreFolder(repo, QStringLiteral("Shared"));
    const QString id = stored.Item->GetId();
    TOxAllRepositoriesContext& otherContext = repo.NewContext();
    // Asking the second context for its handle gives it a session of its own on the same services
    // object.
    const qint32 otherSession = otherContext.GetSessionHandle(repo.InfoSvcs.get());
    ASSERT_NE(otherSession, repo.Session());

    const auto mine = repo.GetItem(id);
    const auto theirs = repo.InfoSvcs->GetItem(otherSession, id);
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(mine.get(), stored.Item.get());
    EXPECT_NE(mine.get(), theirs.get());
    EXPECT_EQ(theirs->GetAllReposContext(), &otherContext);
    EXPECT_EQ(repo.InfoSvcs->GetItem(otherSession, id).get(), theirs.get());

    mine->SetDescrip(QStringLiteral("mine"));
    // The second session still sees the stored, empty text, and its queue is untouched, because
    // the change is waiting in the first session only.
    EXPECT_EQ(theirs->GetDescrip(), QString());
    EXPECT_EQ(repo.InfoSvcs->GetPendingUpdates(otherSession).size(), 0);

    // A change committed in one session drops the other session's copy, not its own.
    repo.Commit();
    EXPECT_FALSE(repo.InfoSvcs->IsCached(otherSession, id));
    EXPECT_EQ(repo.GetItem(id).get(), mine.get());
    const auto reread = repo.InfoSvcs->GetItem(otherSession, id);
    // The old copy is still held by theirs, so the comparison cannot be fooled by a reused
    // address.
    EXPECT_NE(reread.get(), theirs.get());
    EXPECT_EQ(reread->GetDescrip(), QStringLiteral("mine"));

    // A deletion drops the entries in every session.
    ASSERT_TRUE(repo.GetRelationship(stored.Relationship->GetId()));
    stored.Relationship->Erase();
    repo.Commit();
    EXPECT_FALSE(repo.InfoSvcs->IsCached(otherSession, id));
    EXPECT_FALSE(repo.InfoSvcs->IsCached(repo.Session(), id));
    EXPECT_FALSE(repo.InfoSvcs->GetItem(otherSession, id));
}

// A missing row is reported in two ways: the lookups answer null or false, while Load on an object
// that was given the id throws reNotFound.
TEST(MemRepositoryTest, LoadOfAMissingRowAnswersNotFound)
{
    // Registered before the fixture is built, since an extension of this type is created further
    // down.
    RegisterMemTestExtnClass(OxExtnTypeLock);
    TOxMemRepositoryFixture repo;
    const qint32 session = repo.Session();
    const QString missing = NewGUIDString();

    EXPECT_FALSE(repo.GetItem(missing));
    EXPECT_FALSE(repo.GetRelationship(missing));
    EXPECT_FALSE(repo.GetExtension(missing));

    TOxCvItemRec rec;
    // Filled in advance to show that a failed read resets the record instead of leaving the old
    // values in it.
    rec.Id = QStringLiteral("left over");
    rec.Descrip = QStringLiteral("left over");
    EXPECT_FALSE(repo.Agent->ReadItemRec(session, missing, rec));
    EXPECT_EQ(rec, TOxCvItemRec());

    // Takes the load as a function so that the three entity kinds share one check. ADD_FAILURE
    // does not return from the test, so one kind that loads wrongly does not hide the others.
    const auto expectNotFound = [](const std::function<void()>& load) {
        try {
            load();
            ADD_FAILURE() << "loading a missing row must fail";
        } catch (const EOxRepositoryException& e) {
            EXPECT_EQ(e.ErrorCode(), reNotFound);
        }
    };
    auto item = repo.Context->CreateItem(repo.InfoSvcs.get(), 0);
    item->SetId(missing);
    expectNotFound([&] { item->Load(false); });
    auto relationship = repo.Context->CreateRelationship(repo.InfoSvcs.get(), OxRelshipTypePlain);
    relationship->SetId(missing);
    expectNotFound([&] { relationship->Load(false); });
    auto extension = repo.Context->CreateExtension(repo.InfoSvcs.get(), OxExtnTypeLock);
    extension->SetId(missing);
    expectNotFound([&] { extension->Load(false); });
}

// The ids of an item's relationships come from the stored rows combined with the session's queue:
// queued links are added and erased ones taken out, whether or not a list was cached before.
TEST(MemRepositoryTest, QueuedRelationshipsAreSeenBeforeTheCommit)
{
    TOxMemRepositoryFixture repo;
    const qint32 session = repo.Session();
    const TStoredFolder parent = StoreFolder(repo, QStringLiteral("Parent"));
    const TStoredFolder child = StoreFolder(repo, QStringLiteral("Child"));
    // Storing the folders may have left lists in the cache. Clearing it makes the lookups below
    // start from the rows.
    repo.InfoSvcs->ClearSessionCache(session);
    const auto parentItem = repo.GetItem(parent.Item->GetId());
    const auto childItem = repo.GetItem(child.Item->GetId());

    // Neither item's relationship list is cached when the link is queued.
    auto link = parentItem->GetChildRelationships().AddNew(childItem->GetRQId(), OxNatureReference, "See also");
    ASSERT_TRUE(link);
    // Shows that queuing the link has not cached the child's list, so the next call has to find
    // the link by way of the queue.
    EXPECT_FALSE(repo.InfoSvcs->IsRelshipIdListCached(session, child.Item->GetId()));
    QStringList ids;
    repo.InfoSvcs->GetItemRelshipIds(session, child.Item->GetId(), ids);
    EXPECT_TRUE(ids.contains(link->GetId()));
    repo.Commit();

    // And an erased one is gone at once, though the row still exists until
    // the commit.
    repo.InfoSvcs->ClearSessionCache(session);
    const auto reloaded = repo.GetRelationship(link->GetId());
    reloaded->Erase();
    // Emptied first, so that an id left from the earlier lookup cannot be taken for a result of
    // this one.
    ids.clear();
    repo.InfoSvcs->GetItemRelshipIds(session, child.Item->GetId(), ids);
    EXPECT_FALSE(ids.contains(link->GetId()));
}

// The flags are read right after each step, mostly without a commit, so they must follow the queue
// and not just the stored rows.
TEST(MemRepositoryTest, DerivedFlagsFollowQueuedRelationships)
{
    constexpr quint8 AlarmType = 7;
    constexpr quint8 NoteType = 2;
    RegisterMemTestItemClass(AlarmType);
    RegisterMemTestItemClass(NoteType);
    TOxMemRepositoryFixture repo;
    const TStoredFolder parent = StoreFolder(repo, QStringLiteral("Parent"));
    EXPECT_FALSE(parent.Item->GetHasChildren());

    std::shared_ptr<IOxCvRelationship> holding;
    repo.NewFolder(parent.Item, QStringLiteral("Child"), &holding);
    EXPECT_TRUE(parent.Item->GetHasChildren());
    repo.Commit();
    holding->Erase();
    // The erasure is only queued here, yet the parent already counts as having no children.
    EXPECT_FALSE(parent.Item->GetHasChildren());

    auto alarm = repo.NewItem(AlarmType);
    parent.Item->GetChildRelationships().AddItem(alarm, OxNatureEmbedding, QStringLiteral("Reminder"));
    // An embedded item of type 7 does not count as an attachment, while the one of type 2 below
    // does. The alarm has to come first: once the note is in, the flag is on and the alarm could
    // no longer show anything.
    EXPECT_FALSE(parent.Item->GetHasAttachments());
    auto note = repo.NewItem(NoteType);
    parent.Item->GetChildRelationships().AddItem(note, OxNatureEmbedding, QStringLiteral("Attachment"));
    EXPECT_TRUE(parent.Item->GetHasAttachments());
    EXPECT_TRUE(note->GetIsEmbedded());
}

// Uses the agent without the services object, so what is checked here is the agent's own handling
// of transactions and notices.
TEST(MemRepositoryTest, AgentTransactionsHoldNoticesUntilCommitAndRollBackRows)
{
    TOxMemRepositoryAgent agent;
    QStringList events;
    agent.SetOnChange([&](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32) {
        events.append(QStringLiteral("change %1").arg(descriptor->ChangeKind));
    });
    agent.SetOnChangesBegin([&](IOxCvRepository*) { events.append("begin"); });
    agent.SetOnChangesEnd([&](IOxCvRepository*) { events.append("end"); });
    const qint32 session = agent.OpenSession();
    EXPECT_EQ(session, 1);

    EXPECT_THROW(agent.CommitTransaction(session), EOxRepositoryException);
    EXPECT_TRUE(agent.StartTransaction(session));
    // Starting again answers false and opens no second level; the one CommitTransaction below ends
    // the transaction.
    EXPECT_FALSE(agent.StartTransaction(session));
    TOxCvItemRec rec;
    // A record without an id is given one, which is written back into the caller's record. The
    // second write below therefore updates the same row instead of adding another.
    agent.WriteItemRec(session, rec);
    EXPECT_EQ(rec.Id.size(), 38);
    rec.Descrip = QStringLiteral("twice");
    agent.WriteItemRec(session, rec);
    EXPECT_TRUE(events.isEmpty());
    agent.CommitTransaction(session);
    // Added then changed in one transaction is announced once, as added.
    EXPECT_EQ(events, (QStringList { "begin", "change 3", "end" }));

    events.clear();
    EXPECT_TRUE(agent.StartTransaction(session));
    // Works on a copy, so that rec keeps the committed state the reread is compared with.
    TOxCvItemRec changed = rec;
    changed.Descrip = QStringLiteral("rolled back");
    agent.WriteItemRec(session, changed);
    agent.DeleteItemRec(session, rec.Id);
    TOxCvItemRec added;
    agent.WriteItemRec(session, added);
    // Undoes a change, a deletion and an addition at once: the old row is back with its text
    // "twice", the new one is gone, and no notice of any of them gets out.
    agent.RollbackTransaction(session);
    EXPECT_TRUE(events.isEmpty());
    TOxCvItemRec reread;
    ASSERT_TRUE(agent.ReadItemRec(session, rec.Id, reread));
    EXPECT_EQ(reread, rec);
    EXPECT_FALSE(agent.ReadItemRec(session, added.Id, reread));

    // Outside a transaction a write is announced before it returns.
    agent.DeleteItemRec(session, rec.Id);
    EXPECT_EQ(events, (QStringList { "change 4" }));
    agent.CloseSession(session);
    EXPECT_THROW(agent.CloseSession(session), EOxRepositoryException);
}

// Deleting a link deletes its target if no holding or embedding link leads there any more, and
// then goes on through the target's own links. A reference neither keeps an item nor takes it
// along.
TEST(MemRepositoryTest, DeletingALinkDeletesTheOrphanedSubtree)
{
    TOxMemRepositoryAgent agent;
    const qint32 session = agent.OpenSession();
    // Writes an empty record and answers the id the agent has given it.
    const auto item = [&] {
        TOxCvItemRec rec;
        agent.WriteItemRec(session, rec);
        return rec.Id;
    };
    const auto link = [&](const QString& from, const QString& to, quint8 nature) {
        TOxCvRelshipRec rec;
        rec.FromItem = MakeRQId(agent.GetReposId(), from);
        rec.ToItem = MakeRQId(agent.GetReposId(), to);
        rec.RelationshipNature = nature;
        agent.WriteRelshipRec(session, rec);
        return rec.Id;
    };
    const QString top = item(), child = item(), grandchild = item(), shared = item(), other = item(),
                  referenced = item();
    const QString topLink = link(top, child, OxNatureHolding);
    link(child, grandchild, OxNatureEmbedding);
    link(child, shared, OxNatureHolding);
    link(other, shared, OxNatureHolding);
    link(child, referenced, OxNatureReference);

    // Child loses its only parent and goes, and grandchild follows. Shared stays because other
    // still holds it. Referenced stays although nothing holds it, since only a reference led
    // there, and top never lost a parent.
    agent.DeleteRelshipRec(session, topLink);

    TOxCvItemRec rec;
    EXPECT_FALSE(agent.ReadItemRec(session, child, rec));
    EXPECT_FALSE(agent.ReadItemRec(session, grandchild, rec));
    EXPECT_TRUE(agent.ReadItemRec(session, shared, rec));
    EXPECT_TRUE(agent.ReadItemRec(session, referenced, rec));
    EXPECT_TRUE(agent.ReadItemRec(session, top, rec));
    // Of the five links, only the one from other to shared is left; those of the deleted child go
    // with it.
    EXPECT_EQ(agent.GetRelationshipCount(), 1);
}

// Runs once as the default repository and once as another one: the default has the deleted items
// folder beside the administration folder, and two more entries under administration.
TEST(MemRepositoryTest, FirstSessionCreatesTheSystemItemsOnce)
{
    for (const bool isDefault : { true, false }) {
        TOxMemRepositoryOptions options;
        options.IsDefaultRepository = isDefault;
        TOxMemRepositoryFixture repo(options);
        const auto root = repo.Root();
        ASSERT_TRUE(root);
        EXPECT_EQ(root->GetChildrenSortStyle(), 1);
        const auto administration = repo.GetItem(OxAdministrationFolderId);
        ASSERT_TRUE(administration);
        EXPECT_EQ(administration->GetImageIndex(), 9);
        const auto deleted = repo.GetItem(OxDeletedItemsFolderId);
        EXPECT_EQ(bool(deleted), isDefault);
        if (deleted) {
            EXPECT_EQ(deleted->GetDuplicateCaptionsHolding(), OxCaptionPolicyAllow);
        }
        EXPECT_EQ(CountChildren(*root), isDefault ? 2 : 1);
        EXPECT_EQ(CountChildren(*administration), isDefault ? 7 : 5);

        const qint32 items = repo.Agent->GetItemCount(repo.Session(), false);
        // Opens a second session. The system items exist by then, so the item count must not grow.
        repo.NewContext().GetSessionHandle(repo.InfoSvcs.get());
        EXPECT_EQ(repo.Agent->GetItemCount(repo.Session(), false), items);
    }
}

// Outside a commit an action runs at once. During a commit it is kept until the transaction and
// its notices are through, and a commit that does not finish throws it away.
TEST(MemRepositoryTest, ActionsAfterCommitRunOnceItWentThroughAndAreDroppedOtherwise)
{
    TOxMemRepositoryFixture repo;
    const qint32 session = repo.Session();
    QStringList ran;

    repo.InfoSvcs->RunAfterCommit(session, [&] { ran.append(QStringLiteral("outside")); });
    EXPECT_EQ(ran, QStringList { QStringLiteral("outside") });
    ran.clear();

    // Queued during the commit, they run in order after its notices.
    repo.NewItem(0);
    repo.NewItem(0);
    // Starts at -1, which no list size can be, so an action that never ran would show.
    qsizetype deliveredWhenRun = -1;
    repo.InfoSvcs->CommitPendingUpdates(session, [&](TOxInfoSvcs* sender, bool&, qint32, qint32 done) {
        if (done == 0)
            return;
        // Captures done by value, because the action runs after this callback has returned. The
        // two items give calls with 0, 1 and 2, and so the actions "1" and "2".
        sender->RunAfterCommit(session, [&, done] {
            ran.append(QString::number(done));
            deliveredWhenRun = repo.DeliveredChanges.size();
        });
    });
    EXPECT_EQ(ran, (QStringList { QStringLiteral("1"), QStringLiteral("2") }));
    EXPECT_EQ(deliveredWhenRun, 2);
    ran.clear();

    // A failed and a cancelled commit drop them, also for the next commit.
    struct TCase {
        const char* Name;
        bool Fail;
    };
    for (const TCase c : { TCase { "failed", true }, TCase { "cancelled", false } }) {
        SCOPED_TRACE(c.Name);
        repo.NewItem(0);
        auto second = repo.NewItem(0);
        if (c.Fail)
            repo.Agent->SetWriteFault([&](const QString&, const QString& key) { return key == second->GetId(); });
        // Both cases register one action after the first write. In the failing case go stays true
        // and the second write breaks the commit; in the other, go becomes false and the commit is
        // cancelled.
        const auto progress = [&](TOxInfoSvcs* sender, bool& go, qint32, qint32 done) {
            if (done == 1) {
                sender->RunAfterCommit(session, [&] { ran.append(QStringLiteral("dropped")); });
                go = c.Fail;
            }
        };
        if (c.Fail)
            EXPECT_THROW(repo.InfoSvcs->CommitPendingUpdates(session, progress), EOxRepositoryException);
        else
            repo.InfoSvcs->CommitPendingUpdates(session, progress);
        EXPECT_TRUE(ran.isEmpty());
        EXPECT_EQ(repo.InfoSvcs->GetPendingUpdates(session).size(), 2);

        repo.Agent->SetWriteFault({});
        // Now the two kept updates are written. An action left over from the broken commit would
        // run here, so the list must still be empty.
        repo.Commit();
        EXPECT_TRUE(ran.isEmpty());
    }
}
