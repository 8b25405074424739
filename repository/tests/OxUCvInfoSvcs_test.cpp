/*
 * Drives the repository services with small scenarios, checking what their per-session caches,
 * their queue of pending updates and the stored rows hold after each step. The usual path is that
 * a setter or link call queues an update, a commit writes the queue through the agent in one
 * transaction, and notices of the commit evict copies in other sessions. What was stored is mostly
 * checked through a second context, whose session starts with empty caches and so has to read the
 * rows. Time is a clock the tests move by hand, so idling out needs no waiting except where the
 * cleaner thread itself is run. The connection tests at the end leave the shared fixture and build
 * their own services over an agent that fails on demand.
 */
#include "OxTestSupport.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvExtension.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxInfoSvcsTestSupport.h"
#include "support/OxItemTestSupport.h"

#include <QDir>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// An item type that is exempt from the attachment flags: embedding one sets neither HasAttachments
// on the parent nor IsEmbedded on the item, while type 2 in the same test sets both.
constexpr quint8 AlarmType = 7;

// ---- The pending-update queue ----

TEST_F(InfoSvcsTest, QueuedUpdatesOfOneEntityMerge)
{
    // One AddPendingUpdate call. As the case names show, kind 0 is new, 1 a caption change, 2 a
    // modification and 3 an erasure.
    struct Step {
        int Entity; // 0 or 1
        quint8 Kind;
        bool Force;
    };
    // One entry the queue must hold afterwards. Force is a number here and not a bool because it
    // is compared with the queue's own field, where several calls have been combined into one
    // value.
    struct Expected {
        int Entity;
        quint8 Kind;
        quint8 Force;
    };
    // Position counts as well as content. In "erase moves to the end", entity 0 is queued first
    // and entity 1 second; erasing entity 0 takes its entry from the front and puts it behind,
    // giving 1 then 0. In the last case entity 0 gets force true then false and keeps 1, while
    // entity 1 goes from kind 2 unforced to kind 0 forced and ends as new with 1.
    const struct {
        const char* Name;
        QList<Step> Steps;
        QList<Expected> Queue;
    } cases[] = {
        { "changed then new gives new", { { 0, 2, false }, { 0, 0, false } }, { { 0, 0, 0 } } },
        { "caption then new gives new", { { 0, 1, false }, { 0, 0, false } }, { { 0, 0, 0 } } },
        { "new then changed stays new", { { 0, 0, false }, { 0, 2, false } }, { { 0, 0, 0 } } },
        { "caption then modified stays caption", { { 0, 1, false }, { 0, 2, false } }, { { 0, 1, 0 } } },
        { "erase moves to the end", { { 0, 2, false }, { 1, 2, false }, { 0, 3, false } },
            { { 1, 2, 0 }, { 0, 3, 0 } } },
        { "a change after an erase keeps the erase", { { 0, 3, false }, { 0, 2, false } }, { { 0, 3, 0 } } },
        { "force flags are OR-ed", { { 0, 2, true }, { 0, 2, false }, { 1, 2, false }, { 1, 0, true } },
            { { 0, 2, 1 }, { 1, 0, 1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Relationships made but not linked: their objects only carry identity here.
        std::shared_ptr<IOxCvRelationship> entities[2]
            = { context->CreateRelationship(infoSvcs.get(), 0), context->CreateRelationship(infoSvcs.get(), 0) };
        // The queue tells entities apart by id, so each needs one of its own before the first
        // step; the expected entries are built from the same ids.
        for (auto& entity : entities) {
            entity->SetId(NewGUIDString());
            entity->SetLoaded(true);
        }
        for (const Step& step : c.Steps)
            infoSvcs->AddPendingUpdate(Session(), entities[step.Entity], step.Kind, step.Force);
        // Whole entries are compared as a list, so a wrong order, a leftover entry or a missing
        // merge fails the case as surely as a wrong kind does.
        QList<TOxISPendingUpdateInfo> expected;
        for (const Expected& e : c.Queue)
            expected.append({ OxEntityKindRelationship, entities[e.Entity]->GetId(), e.Kind, e.Force });
        EXPECT_EQ(infoSvcs->GetPendingUpdates(Session()), expected);
        // The cases share one session; without the discard the entries of one case would stand at
        // the front of the next one's queue.
        infoSvcs->DiscardPendingUpdates(Session());
    }
}

// A big queue loses entries from its middle (a commit's check dropping new
// items): every entry left must still be found, so that a later change of it
// merges into its entry instead of queueing it a second time.
TEST_F(InfoSvcsTest, EntriesLeftInABigQueueAfterDropsStillMergeLaterChanges)
{
    // Each folder brings two entries, its own and that of the link placing it under the root. 3000
    // folders make a queue long enough that dropping from the middle shifts a great many later
    // entries.
    QList<IOxCvItemPtr> items;
    QList<std::shared_ptr<IOxCvRelationship>> places;
    for (int i = 0; i < 3000; ++i) {
        std::shared_ptr<IOxCvRelationship> place;
        items << NewFolder(Root(), QStringLiteral("Folder %1").arg(i), &place);
        places << place;
    }
    // Indexes 1, 4, 7 and so on up to 2998 are dropped, 1000 items in all. The 2000 others are
    // kept together with their links, so kept holds 4000 ids. The links of dropped items are put
    // in neither set, so the test makes no statement about them.
    QStringList dropped;
    QSet<QString> kept;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i % 3 == 1)
            dropped << items[i]->GetId();
        else
            kept << items[i]->GetId() << places[i]->GetId();
    }
    // Returns a filtered copy of the queue in queue order. Filtering before and after the drop
    // alike lets the two lists be compared directly, although the full queue has become shorter.
    const auto keptEntries = [&] {
        QList<TOxISPendingUpdateInfo> entries = infoSvcs->GetPendingUpdates(Session());
        entries.removeIf([&](const TOxISPendingUpdateInfo& entry) { return !kept.contains(entry.EntityId); });
        return entries;
    };
    const QList<TOxISPendingUpdateInfo> expected = keptEntries();
    // Fixes the starting point at one entry for each of the 4000 kept ids; a duplicate present
    // from the start would make the later count meaningless.
    ASSERT_EQ(expected.size(), kept.size());

    infoSvcs->DropPendingNewItems(Session(), dropped);
    ASSERT_EQ(keptEntries().size(), expected.size());
    EXPECT_EQ(keptEntries(), expected);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i % 3 == 1)
            continue;
        // A modification of an entity queued as new leaves the entry new, and force false adds
        // nothing, so a correct merge changes no field. That is why the queue can be compared with
        // the list taken before the drop. An entry that could not be found would show up as one
        // more entry instead.
        infoSvcs->AddPendingUpdate(Session(), items[i], OxPendingKindModified, false);
        infoSvcs->AddPendingUpdate(Session(), places[i], OxPendingKindModified, false);
    }
    ASSERT_EQ(keptEntries().size(), expected.size()) << "a change queued a second entry";
    EXPECT_EQ(keptEntries(), expected);
}

// A caller may still hold an item after the session read it again (a pane
// refreshed by a notice): what it commits through that object is what the
// next look at the item gives, not the copy read before the commit.
TEST_F(InfoSvcsTest, ACommitThroughAnObjectReadAgainMeanwhileIsWhatTheNextLookGives)
{
    const IOxCvItemPtr held = NewFolder(Root(), QStringLiteral("Held"));
    Commit();
    // The last argument makes the session read the item again although it is cached. The result is
    // a second object for the same id, which takes the place of the held one in the cache; the
    // next check makes sure the two really differ.
    const IOxCvItemPtr reread = infoSvcs->GetItem(Session(), held->GetId(), true);
    ASSERT_NE(reread.get(), held.get());
    // The change goes through the object the cache no longer holds. If the commit left the reread
    // copy in place, the lookup below would still give the image index from before.
    held->SetImageIndex(42);
    Commit();
    const IOxCvItemPtr next = infoSvcs->GetItem(Session(), held->GetId());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetImageIndex(), 42);
    // An object that is the cached one stays cached after its commit.
    next->SetImageIndex(7);
    Commit();
    // Compares pointers, not values: a commit through the cached object must not evict it, or
    // callers would end up with a new object after each of their own commits.
    EXPECT_EQ(infoSvcs->GetItem(Session(), held->GetId()).get(), next.get());
}

// The cache and the queue keep each object as the kind it was given as: an
// id is never answered as an object of another kind, before the commit or
// after it.
TEST_F(InfoSvcsTest, AnIdIsAnsweredOnlyAsTheKindItWasCachedAndQueuedAs)
{
    std::shared_ptr<IOxCvRelationship> link;
    const IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"), &link);
    ASSERT_TRUE(link);
    // Taken before the loop, since its first commit empties the queue and the entries could not be
    // looked at afterwards.
    const QList<TOxISPendingUpdateInfo> queued = infoSvcs->GetPendingUpdates(Session());
    const auto queuedNew = [&](quint8 entityKind, const QString& id) {
        return std::any_of(queued.cbegin(), queued.cend(), [&](const TOxISPendingUpdateInfo& update) {
            return update.EntityKind == entityKind && update.EntityId == id && update.UpdateKind == OxPendingKindNew;
        });
    };
    EXPECT_TRUE(queuedNew(OxEntityKindItem, folder->GetId()));
    EXPECT_TRUE(queuedNew(OxEntityKindRelationship, link->GetId()));
    // Both passes run the same lookups. The commit at the end of the first one turns the queued
    // objects into stored ones, so the second pass sees the state after the commit; its own commit
    // finds nothing left to write.
    for (const char* when : { "queued", "committed" }) {
        SCOPED_TRACE(when);
        EXPECT_EQ(infoSvcs->GetItem(Session(), folder->GetId()).get(), folder.get());
        EXPECT_EQ(infoSvcs->GetRelationship(Session(), link->GetId()).get(), link.get());
        EXPECT_FALSE(infoSvcs->GetRelationship(Session(), folder->GetId()));
        EXPECT_FALSE(infoSvcs->GetExtension(Session(), folder->GetId()));
        EXPECT_FALSE(infoSvcs->GetItem(Session(), link->GetId()));
        // The answers of GetItems stand at the positions of the ids asked for. An id that is no
        // item gives a null pointer in its place, so the list keeps its size of 2 and the folder
        // stays at index 0.
        const QList<IOxCvItemPtr> items = infoSvcs->GetItems(Session(), { folder->GetId(), link->GetId() });
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0].get(), folder.get());
        EXPECT_FALSE(items[1]);
        Commit();
    }
}

// A new item has no rows that could be missing from its lists, so they count as cached from the
// start. The child's link, made after the parent was committed, must then be added to that cached
// list, not just to the rows.
TEST_F(InfoSvcsTest, ANewItemHasEmptyCachedIdListsThatALaterRelationshipJoins)
{
    IOxCvItemPtr parent = NewFolder(Root(), QStringLiteral("Parent"));
    ASSERT_TRUE(infoSvcs->IsRelshipIdListCached(Session(), parent->GetId()));
    ASSERT_TRUE(infoSvcs->IsExtnIdListCached(Session(), parent->GetId()));
    Commit();

    std::shared_ptr<IOxCvRelationship> link;
    NewFolder(parent, QStringLiteral("Child"), &link);
    Commit();
    QStringList ids;
    infoSvcs->GetItemRelshipIds(Session(), parent->GetId(), ids);
    EXPECT_EQ(ids.size(), 2); // its own parent link and the child's
    EXPECT_TRUE(ids.contains(link->GetId()));
}

// A new item's later setters leave its lists alone: one dropped meanwhile is
// read again with the queued links in it, never put back empty.
TEST_F(InfoSvcsTest, ANewItemChangedAfterItsListsWereDroppedStillListsItsQueuedLinks)
{
    IOxCvItemPtr parent = NewFolder(Root(), QStringLiteral("Parent"));
    std::shared_ptr<IOxCvRelationship> link;
    NewFolder(parent, QStringLiteral("Child"), &link);
    const qint32 session = Session();
    // 400000 is beyond the age at which unused entries go, so the cleaning below drops the
    // parent's lists while the parent and both links are still queued and have no stored rows.
    clock.Advance(400000);
    ASSERT_TRUE(infoSvcs->RemoveIdleEntries(session));
    ASSERT_FALSE(infoSvcs->IsRelshipIdListCached(session, parent->GetId()));

    // The parent is still queued as new when this setter reports a change. Treating that as a
    // fresh creation would put an empty list back in the cache, and the read below would then miss
    // both links.
    parent->SetDescrip(QStringLiteral("Changed while queued"));
    QStringList ids;
    infoSvcs->GetItemRelshipIds(session, parent->GetId(), ids);
    EXPECT_EQ(ids.size(), 2); // its own parent link and the child's
    EXPECT_TRUE(ids.contains(link->GetId()));

    Commit();
    TOxAllRepositoriesContext& other = NewContext();
    QStringList stored;
    infoSvcs->GetItemRelshipIds(OtherSession(other), parent->GetId(), stored);
    // Only the contents matter here, so both lists are sorted before they are compared. The second
    // session has nothing cached, so its list comes from the rows the commit wrote.
    std::sort(ids.begin(), ids.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, ids);
    const IOxCvItemPtr read = infoSvcs->GetItem(OtherSession(other), parent->GetId());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetDescrip(), QStringLiteral("Changed while queued"));
}

// A list read again while a bulk command's links wait in the queue holds
// each stored link not being erased and each queued one, once and in order.
TEST_F(InfoSvcsTest, AListReadWhileManyLinksWaitInTheQueueHoldsEachOnceInOrder)
{
    // The two sizes give a short and a long queue. The list starts with 16 ids, 15 children and
    // the parent's own link. With 3 queued and 1 erased it must end with 18, with 40 queued and 12
    // erased with 44.
    struct TCase {
        int Queued;
        int Erased;
    };
    for (const TCase& c : { TCase { 3, 1 }, TCase { 40, 12 } }) {
        SCOPED_TRACE(c.Queued);
        IOxCvItemPtr parent = NewFolder(Root(), QStringLiteral("Parent %1").arg(c.Queued));
        QList<std::shared_ptr<IOxCvRelationship>> storedLinks;
        for (int i = 0; i < 15; ++i) {
            std::shared_ptr<IOxCvRelationship> link;
            NewFolder(parent, QStringLiteral("Stored %1").arg(i), &link);
            storedLinks << link;
        }
        Commit();
        QStringList expected;
        infoSvcs->GetItemRelshipIds(Session(), parent->GetId(), expected);
        // The id is taken out of the expected list and the link erased, but not committed. Its row
        // is therefore still stored, and the list read later has to leave it out because of the
        // queued erasure.
        for (int i = 0; i < c.Erased; ++i) {
            expected.removeOne(storedLinks[i]->GetId());
            storedLinks[i]->Erase();
        }
        for (int i = 0; i < c.Queued; ++i) {
            std::shared_ptr<IOxCvRelationship> link;
            NewFolder(parent, QStringLiteral("Queued %1").arg(i), &link);
            expected << link->GetId();
        }
        // The lists read below are compared as they come, without sorting them, so the services
        // must return the ids in ascending order both while links are queued and after the commit.
        std::sort(expected.begin(), expected.end());
        const qint32 session = Session();
        clock.Advance(400000);
        // The cached list was kept up to date by the erasures and additions above. Dropping it
        // forces the read to combine the stored rows with the queue, which is the path under test.
        infoSvcs->RemoveIdleEntries(session);
        ASSERT_FALSE(infoSvcs->IsRelshipIdListCached(session, parent->GetId()));

        QStringList ids;
        infoSvcs->GetItemRelshipIds(session, parent->GetId(), ids);
        EXPECT_EQ(ids, expected);

        Commit();
        TOxAllRepositoriesContext& other = NewContext();
        QStringList stored;
        infoSvcs->GetItemRelshipIds(OtherSession(other), parent->GetId(), stored);
        EXPECT_EQ(stored, expected);
    }
}

// A holding link sets HasChildren on the parent and an embedding link sets HasAttachments. Both
// flags change as soon as the link is queued, before a commit. They are independent of each other:
// with the one held child erased, HasChildren is cleared in the stored row while the embedded note
// keeps HasAttachments set.
TEST_F(InfoSvcsTest, DerivedFlagsFollowHoldingAndEmbeddingRelationships)
{
    RegisterMemTestItemClass(AlarmType);
    RegisterMemTestItemClass(2);
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Folder"));
    Commit();
    EXPECT_FALSE(folder->GetHasChildren());

    std::shared_ptr<IOxCvRelationship> holding;
    NewFolder(folder, QStringLiteral("Child"), &holding);
    EXPECT_TRUE(folder->GetHasChildren());
    Commit();

    // An embedded alarm neither marks its parent nor is marked embedded.
    IOxCvItemPtr alarm = NewItem(AlarmType, folder, QStringLiteral("Alarm"), nullptr, OxNatureEmbedding);
    EXPECT_FALSE(folder->GetHasAttachments());
    EXPECT_FALSE(alarm->GetIsEmbedded());
    IOxCvItemPtr note = NewItem(2, folder, QStringLiteral("Note"), nullptr, OxNatureEmbedding);
    EXPECT_TRUE(folder->GetHasAttachments());
    EXPECT_TRUE(note->GetIsEmbedded());
    Commit();

    holding->Erase();
    Commit();
    // The flags are read through a second session so that the stored row is checked, not the
    // folder object that has been carrying them since the start.
    TOxAllRepositoriesContext& other = NewContext();
    const IOxCvItemPtr stored = infoSvcs->GetItem(OtherSession(other), folder->GetId());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->GetHasChildren());
    EXPECT_TRUE(stored->GetHasAttachments());
}

// After a restart a folder's relationship ids bring the items it holds into
// the cache, equal to the items read one by one; embedded items and items of
// the session's own are left alone, and the whole tree loads back as written.
TEST_F(InfoSvcsTest, AFolderReadColdBringsTheItemsItHoldsAsTheyAreStored)
{
    RegisterMemTestItemClass(2);
    IOxCvItemPtr top = NewFolder(Root(), QStringLiteral("Top"));
    QMap<QString, QString> written; // child id -> parent id and caption
    // The ids of the four folders directly under top, in the order they were made; held[1] is the
    // one later changed in the session.
    QStringList held;
    for (int i = 0; i < 4; ++i) {
        IOxCvItemPtr folder = NewFolder(top, QStringLiteral("Folder %1").arg(i));
        folder->SetDescrip(QStringLiteral("Description %1").arg(i));
        folder->SetImageIndex(i + 3);
        written.insert(folder->GetId(), top->GetId() + QStringLiteral("/Folder %1").arg(i));
        held << folder->GetId();
        for (int j = 0; j < 3; ++j) {
            IOxCvItemPtr leaf = NewFolder(folder, QStringLiteral("Leaf %1.%2").arg(i).arg(j));
            written.insert(leaf->GetId(), folder->GetId() + QStringLiteral("/Leaf %1.%2").arg(i).arg(j));
        }
    }
    IOxCvItemPtr embedded = NewItem(2, top, QStringLiteral("Note"), nullptr, OxNatureEmbedding);
    Commit();
    // A held item of a type this program has no class for.
    const QString unknownId = WriteUnknownChild(top);
    // The link of this child has no caption, so its entry ends at the slash. With it the map holds
    // 17 entries: four folders, twelve leaves and the unknown item. The embedded note is not among
    // them because the walk at the end follows holding links only.
    written.insert(unknownId, top->GetId() + QLatin1Char('/'));

    OpenServices(ManualTiming());
    const qint32 session = Session();
    // One held item is already the session's own, with a change not yet stored.
    IOxCvItemPtr own = infoSvcs->GetItem(session, held[1]);
    own->SetDescrip(QStringLiteral("changed here"));
    QStringList ids;
    infoSvcs->GetItemRelshipIds(session, top->GetId(), ids);
    EXPECT_EQ(ids.size(), 7); // its parent link, four folders, the note, the unknown item
    EXPECT_FALSE(infoSvcs->IsCached(session, embedded->GetId()));
    EXPECT_EQ(infoSvcs->GetItem(session, held[1]), own);
    EXPECT_FALSE(infoSvcs->IsCached(session, unknownId));
    EXPECT_ANY_THROW(infoSvcs->GetItem(session, unknownId)) << "as before, when it is asked for itself";
    EXPECT_EQ(own->GetDescrip(), QStringLiteral("changed here"));
    TOxAllRepositoriesContext& other = NewContext();
    for (const QString& id : std::as_const(held)) {
        SCOPED_TRACE(id.toStdString());
        // Has to come before the GetItem call below, which would put the item in the cache itself
        // and make the check pass whatever the folder read had done.
        ASSERT_TRUE(infoSvcs->IsCached(session, id));
        if (id == held[1])
            continue;
        const IOxCvItemPtr cached = infoSvcs->GetItem(session, id);
        const IOxCvItemPtr read = infoSvcs->GetItem(OtherSession(other), id);
        ASSERT_TRUE(cached && read);
        // Each session has its own object, so the comparisons that follow set the item filled in
        // with the folder against one read singly, not an object against itself.
        EXPECT_NE(cached, read);
        EXPECT_EQ(cached->GetItemType(), read->GetItemType());
        EXPECT_EQ(cached->GetDescrip(), read->GetDescrip());
        EXPECT_EQ(cached->GetImageIndex(), read->GetImageIndex());
        EXPECT_EQ(cached->GetHasChildren(), read->GetHasChildren());
        EXPECT_TRUE(cached->GetHasChildren());
        EXPECT_EQ(cached->GetCreatedTimestamp(), read->GetCreatedTimestamp());
        EXPECT_EQ(cached->GetLastModified(), read->GetLastModified());
    }
    // The description changed on held[1] is still queued and is not to be stored; the services are
    // reopened with nothing pending.
    infoSvcs->DiscardPendingUpdates(session);

    // The whole tree, cold, after another restart.
    OpenServices(ManualTiming());
    QMap<QString, QString> loaded;
    // Used as a stack of items still to be visited. Each step takes the last id, reads its links
    // and pushes the children found, so each item is loaded before its list is asked for.
    QStringList pending { top->GetId() };
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        ASSERT_TRUE(infoSvcs->GetItem(Session(), id));
        QStringList relships;
        infoSvcs->GetItemRelshipIds(Session(), id, relships);
        for (const QString& relshipId : std::as_const(relships)) {
            const auto relship = infoSvcs->GetRelationship(Session(), relshipId);
            ASSERT_TRUE(relship);
            // An item's list also holds the link to its own parent, whose target is the item
            // itself. Without the test on the source id, that link would push the item again and
            // the walk would never end.
            if (relship->GetRelationshipNature() != OxNatureHolding || relship->GetFromItemRQId().EntityId != id)
                continue;
            const QString child = relship->GetToItemRQId().EntityId;
            loaded.insert(child, id + QLatin1Char('/') + relship->GetCaption());
            // The unknown item is recorded like the others but not visited, since asking for it by
            // id throws.
            if (child != unknownId)
                pending << child;
        }
    }
    EXPECT_EQ(loaded, written);
}

// ---- Commit, failure and discard ----

TEST_F(InfoSvcsTest, AnItemQueuedForErasureFailsTheCommitWithCode12AndRollsBack)
{
    IOxCvItemPtr kept = NewFolder(Root(), QStringLiteral("Kept"));
    Commit();
    IOxCvItemPtr fresh = NewFolder(Root(), QStringLiteral("Fresh"));
    // An item goes when the link holding it is erased; an erasure queued for the item itself is
    // refused by the commit. It is queued after the new folder, so the folder has already been
    // written when the commit fails, and only the rollback keeps it out of the store.
    infoSvcs->AddPendingUpdate(Session(), kept, OxChangeKindErase, false);
    const int queued = infoSvcs->GetPendingUpdates(Session()).size();

    ExpectRepositoryError([&] { Commit(); }, reInvalidOperation, QStringLiteral("Unexpected update: Erase Item"));

    EXPECT_FALSE(IsStored(fresh->GetId()));
    EXPECT_TRUE(IsStored(kept->GetId()));
    EXPECT_EQ(infoSvcs->GetPendingUpdates(Session()).size(), queued);
    // A local error is no lost connection.
    EXPECT_EQ(infoSvcs->GetState(), TOxReposInfoSvcs::StateOpen);
}

// The refused item is queued last, which the assertion on before.last() makes sure of. The updates
// of A and B are thus written in the transaction before the failure, and the test shows that they
// are both undone in the store and put back in the queue.
TEST_F(InfoSvcsTest, ACommitFailingAtItsLastUpdateLeavesEverythingPendingAndTheDatabaseUnchanged)
{
    IOxCvItemPtr a = NewFolder(Root(), QStringLiteral("A"));
    IOxCvItemPtr b = NewFolder(a, QStringLiteral("B"));
    // The engine refuses an id longer than its column: the last update fails there.
    IOxCvItemPtr bad = context->CreateItem(infoSvcs.get(), 0);
    bad->SetLoaded(true);
    // Gives an id of 202 characters, 200 letters and two braces.
    bad->SetId(QStringLiteral("{%1}").arg(QString(200, QLatin1Char('F'))));
    bad->NotifyChanged(OxChangeKindNew, true);
    const QList<TOxISPendingUpdateInfo> before = infoSvcs->GetPendingUpdates(Session());
    ASSERT_EQ(before.last().EntityId, bad->GetId());

    EXPECT_NE(RepositoryErrorOf([&] { Commit(); }), -1);

    EXPECT_FALSE(IsStored(a->GetId()));
    EXPECT_FALSE(IsStored(b->GetId()));
    QList<TOxISPendingUpdateInfo> after = infoSvcs->GetPendingUpdates(Session());
    ASSERT_EQ(after.size(), before.size());
    // Entries must return at their old positions with their old kinds: B's link needs A to be
    // written first, as it was in the first attempt. The force flag is left out of the comparison.
    for (int i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].EntityId, before[i].EntityId);
        EXPECT_EQ(after[i].UpdateKind, before[i].UpdateKind);
    }

    // A discard now evicts every object the queue touched.
    infoSvcs->DiscardPendingUpdates(Session());
    EXPECT_FALSE(infoSvcs->IsCached(Session(), a->GetId()));
    EXPECT_FALSE(infoSvcs->IsCached(Session(), b->GetId()));
    EXPECT_FALSE(infoSvcs->GetItem(Session(), a->GetId()));
    QStringList rootLinks;
    // The root was cached long before, so its list has to lose the link to A as well. Every id it
    // still gives must lead to a relationship, since the result is used without a null check.
    infoSvcs->GetItemRelshipIds(Session(), OxRootItemId, rootLinks);
    for (const QString& id : std::as_const(rootLinks))
        EXPECT_NE(infoSvcs->GetRelationship(Session(), id)->GetToItemRQId().EntityId, a->GetId());
}

// Here the transaction belongs to the caller, who opened it before the commit and ends it with its
// own rollback. The failed commit must leave its updates in the queue even so, or a later attempt
// would have nothing to write.
TEST_F(InfoSvcsTest, AFailedCommitInsideTheCallersTransactionKeepsItsUpdatesForTheRetry)
{
    IOxCvItemPtr kept = NewFolder(Root(), QStringLiteral("Kept"));
    Commit();
    IOxCvItemPtr fresh = NewFolder(Root(), QStringLiteral("Fresh"));
    // Counted before the erasure is queued, hence the one extra entry expected after the rollback.
    const int queued = infoSvcs->GetPendingUpdates(Session()).size();
    infoSvcs->AddPendingUpdate(Session(), kept, OxChangeKindErase, false);

    ASSERT_TRUE(agent->StartTransaction(Session()));
    EXPECT_EQ(RepositoryErrorOf([&] { Commit(); }), reInvalidOperation);
    agent->RollbackTransaction(Session());
    EXPECT_EQ(infoSvcs->GetPendingUpdates(Session()).size(), queued + 1);

    // The refused erasure would make each further commit fail in the same way. The discard removes
    // it, but takes the new folder along, so the folder has to be made again before the commit
    // that succeeds.
    infoSvcs->DiscardPendingUpdates(Session());
    fresh = NewFolder(Root(), QStringLiteral("Fresh"));
    Commit();
    EXPECT_TRUE(IsStored(fresh->GetId()));
}

// The progress callback is called with done 0 before anything is written and then after each
// update. Clearing go at 0 throws the queue away; clearing it later rolls the transaction back and
// keeps the queue. A caller that cancels therefore has to know which of the two it caused before
// it tries again.
TEST_F(InfoSvcsTest, ProgressThatCancelsDiscardsOrRollsBackAndARetryStoresEverything)
{
    // Cancelled before the first update: the queue is discarded.
    IOxCvItemPtr early = NewFolder(Root(), QStringLiteral("Early"));
    int calls = 0;
    infoSvcs->CommitPendingUpdates(Session(), [&](TOxInfoSvcs*, bool& go, qint32, qint32) {
        ++calls;
        go = false;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(infoSvcs->GetPendingUpdates(Session()).isEmpty());
    EXPECT_FALSE(infoSvcs->IsCached(Session(), early->GetId()));
    EXPECT_FALSE(IsStored(early->GetId()));

    // Cancelled after two updates: rolled back, everything queued again.
    IOxCvItemPtr x = NewFolder(Root(), QStringLiteral("X"));
    IOxCvItemPtr y = NewFolder(x, QStringLiteral("Y"));
    const int queued = infoSvcs->GetPendingUpdates(Session()).size();
    QList<qint32> seen;
    infoSvcs->CommitPendingUpdates(Session(), [&](TOxInfoSvcs*, bool& go, qint32 total, qint32 done) {
        EXPECT_EQ(total, queued);
        seen << done;
        if (done == 2)
            go = false;
    });
    // The call with done 0 lets the commit go on, as does the one with 1; the one with 2 stops it,
    // so no call with 3 may follow.
    EXPECT_EQ(seen, (QList<qint32> { 0, 1, 2 }));
    EXPECT_FALSE(IsStored(x->GetId()));
    EXPECT_EQ(infoSvcs->GetPendingUpdates(Session()).size(), queued);

    Commit();
    EXPECT_TRUE(infoSvcs->GetPendingUpdates(Session()).isEmpty());
    EXPECT_TRUE(IsStored(x->GetId()));
    EXPECT_TRUE(IsStored(y->GetId()));
    TOxAllRepositoriesContext& other = NewContext();
    const IOxCvItemPtr loaded = infoSvcs->GetItem(OtherSession(other), y->GetId());
    ASSERT_TRUE(loaded);
    // The retry must have written the link as well as the items, since the parent is found through
    // it in a session that had nothing cached.
    ASSERT_EQ(loaded->GetParentCount(), 1);
    EXPECT_EQ(loaded->GetParentItem(0)->GetId(), x->GetId());
}

// Updates written before a cancel go back to the front in their order, each
// once: a change queued meanwhile merges into it, an erasure wins.
TEST_F(InfoSvcsTest, UpdatesQueuedAgainDuringACancelledCommitMergeIntoTheWrittenOnes)
{
    std::shared_ptr<IOxCvRelationship> link;
    IOxCvItemPtr x = NewFolder(Root(), QStringLiteral("X"), &link);
    IOxCvItemPtr y = NewFolder(x, QStringLiteral("Y"));
    const QList<TOxISPendingUpdateInfo> before = infoSvcs->GetPendingUpdates(Session());
    // Two updates are written before the cancel, so at least a third is needed to see that the
    // unwritten rest keeps its place behind them.
    ASSERT_GE(before.size(), 3);
    ASSERT_EQ(before[0].EntityId, x->GetId());
    ASSERT_EQ(before[1].EntityId, link->GetId());

    // With done at 2 the entries of x and its link have been written and have left the waiting
    // part of the queue. The changes made here are queued anew for the same two entities. On the
    // rollback, x as new plus a modification gives new, and the link as new plus an erasure gives
    // an erasure, at indexes 0 and 1 as before.
    infoSvcs->CommitPendingUpdates(Session(), [&](TOxInfoSvcs*, bool& go, qint32, qint32 done) {
        if (done != 2)
            return;
        x->SetDescrip(QStringLiteral("changed while committing"));
        link->Erase();
        go = false;
    });

    const QList<TOxISPendingUpdateInfo> after = infoSvcs->GetPendingUpdates(Session());
    ASSERT_EQ(after.size(), before.size());
    const struct {
        qsizetype Index;
        quint8 Kind;
    } expected[] = { { 0, OxPendingKindNew }, { 1, OxPendingKindErase } };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Index);
        EXPECT_EQ(after[e.Index].EntityId, before[e.Index].EntityId);
        EXPECT_EQ(after[e.Index].UpdateKind, e.Kind);
        EXPECT_EQ(after[e.Index].Force, 1);
    }
    // Entries the commit had not reached must be unchanged in every field, including the force
    // flag.
    for (qsizetype i = 2; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_FALSE(IsStored(x->GetId()));
    EXPECT_FALSE(IsStored(y->GetId()));
}

TEST_F(InfoSvcsTest, AfterCommitActionsRunInOrderOnceTheCommitWentThroughAndAreDroppedOtherwise)
{
    QStringList log;
    const qint32 session = Session();
    // Only queues a new folder with a forced change, so that the commit has updates to report. The
    // actions themselves are registered by the progress callback below.
    const auto queueActions = [&](const QString& tag) {
        // Queued from within the commit, as a document item does while it stores.
        IOxCvItemPtr folder = NewFolder(Root(), tag);
        infoSvcs->AddPendingUpdate(session, folder, OxChangeKindModified, true);
        return folder;
    };
    // Registers the two actions after the first update, which is inside the open transaction.
    // Nothing may reach the log at that point, because the commit can still fail or be cancelled.
    const TOxRepositoryProgressEvent during = [&](TOxInfoSvcs*, bool&, qint32, qint32 done) {
        if (done == 1) {
            infoSvcs->RunAfterCommit(session, [&, session] {
                // The agent's commit has returned: no transaction is open.
                log << QStringLiteral("first %1").arg(agent->StartTransaction(session));
                agent->RollbackTransaction(session);
            });
            infoSvcs->RunAfterCommit(session, [&] { log << QStringLiteral("second"); });
        }
    };

    IOxCvItemPtr stored = queueActions(QStringLiteral("Stored"));
    infoSvcs->CommitPendingUpdates(session, during);
    // The 1 in "first 1" is the result of StartTransaction, which could be opened because the
    // agent's commit was over. The order of the two entries is the order of registration.
    EXPECT_EQ(log, (QStringList { QStringLiteral("first 1"), QStringLiteral("second") }));

    // Failed: dropped.
    log.clear();
    queueActions(QStringLiteral("Failing"));
    // Queued last, so the callback has already registered its actions by the time this refused
    // update makes the commit fail.
    infoSvcs->AddPendingUpdate(session, stored, OxChangeKindErase, false);
    EXPECT_NE(RepositoryErrorOf([&] { infoSvcs->CommitPendingUpdates(session, during); }), -1);
    infoSvcs->DiscardPendingUpdates(session);
    // Cancelled: dropped.
    queueActions(QStringLiteral("Cancelled"));
    NewFolder(Root(), QStringLiteral("More"));
    infoSvcs->CommitPendingUpdates(session, [&](TOxInfoSvcs* sender, bool& go, qint32 total, qint32 done) {
        during(sender, go, total, done);
        // Stays true for done 0 and turns false for done 1, right after the call above has
        // registered the actions. The commit is thus cancelled with both of them waiting.
        go = done < 1;
    });
    infoSvcs->DiscardPendingUpdates(session);
    // A later plain commit does not run what earlier ones dropped.
    NewFolder(Root(), QStringLiteral("Plain"));
    // The log was cleared after the first commit. If the failed or the cancelled commit had left
    // its actions waiting, this successful one would run them and the log would not be empty.
    Commit();
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char(',')).toStdString();

    // Outside a commit an action runs at once.
    infoSvcs->RunAfterCommit(session, [&] { log << QStringLiteral("now"); });
    EXPECT_EQ(log, QStringList { QStringLiteral("now") });
}

// An action waits with its session. When the session is closed in the middle of its own commit,
// the action has to go with it, and the context must forget the handle as well.
TEST_F(InfoSvcsTest, AfterCommitActionsOfAClosedSessionNeverRun)
{
    TOxAllRepositoriesContext& other = NewContext();
    const qint32 session = OtherSession(other);
    bool ran = false;
    IOxCvItemPtr folder = other.CreateItem(infoSvcs.get(), 0);
    folder->SetLoaded(true);
    folder->SetId(NewGUIDString());
    folder->NotifyChanged(OxChangeKindNew, true);
    // Close the session from within its own commit: the commit fails on the
    // closed session, and the action queued before must not run.
    EXPECT_NE(RepositoryErrorOf([&] {
        infoSvcs->CommitPendingUpdates(session, [&](TOxInfoSvcs*, bool&, qint32, qint32 done) {
            if (done == 1) {
                infoSvcs->RunAfterCommit(session, [&] { ran = true; });
                other.CloseSession(infoSvcs.get());
            }
        });
    }),
        -1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(other.FindSessionHandle(infoSvcs.get()), 0);
}

// ---- Coherence ----

TEST_F(InfoSvcsTest, AChangeEvictsInOtherSessionsAndADeletionEverywhere)
{
    // Session a makes the changes and session b only reads. The reads through b before the first
    // change fill its cache; without them the checks that its copies are gone would hold from the
    // start.
    std::shared_ptr<IOxCvRelationship> link;
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Draft"), &link);
    Commit();
    TOxAllRepositoriesContext& other = NewContext();
    const qint32 a = Session();
    const qint32 b = OtherSession(other);
    ASSERT_EQ(infoSvcs->GetRelationship(b, link->GetId())->GetCaption(), QStringLiteral("Draft"));
    ASSERT_TRUE(infoSvcs->GetItem(b, folder->GetId()));
    ASSERT_TRUE(infoSvcs->IsCached(b, link->GetId()));

    link->SetCaption(QStringLiteral("Final"));
    Commit();
    // The writer keeps its own copy, which already holds what was committed, while the other
    // session loses its copy and reads the new caption on its next look.
    EXPECT_TRUE(infoSvcs->IsCached(a, link->GetId()));
    EXPECT_FALSE(infoSvcs->IsCached(b, link->GetId()));
    EXPECT_EQ(infoSvcs->GetRelationship(b, link->GetId())->GetCaption(), QStringLiteral("Final"));
    EXPECT_FALSE(delivered.isEmpty());

    // Erasing the one link that holds the folder deletes the folder too. Unlike a change, a
    // deletion has to leave the writer's cache as well, or session a would still be given an item
    // that has no row.
    link->Erase();
    Commit();
    EXPECT_FALSE(infoSvcs->IsCached(a, folder->GetId()));
    EXPECT_FALSE(infoSvcs->IsCached(b, folder->GetId()));
    EXPECT_FALSE(infoSvcs->IsCached(b, link->GetId()));
    EXPECT_FALSE(infoSvcs->GetItem(b, folder->GetId()));
    EXPECT_FALSE(infoSvcs->GetItem(a, folder->GetId()));
}

// With one session open, the notices of its own commit leave its caches
// alone, while a row changed through another agent session, or erased by it,
// still leaves them.
TEST_F(InfoSvcsTest, TheOnlySessionKeepsWhatItWroteAndDropsWhatAnotherChangedOrItErased)
{
    std::shared_ptr<IOxCvRelationship> link;
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Draft"), &link);
    Commit();
    ASSERT_EQ(infoSvcs->GetSessionCount(), 1);
    EXPECT_TRUE(infoSvcs->IsCached(Session(), folder->GetId()));
    EXPECT_TRUE(infoSvcs->IsCached(Session(), link->GetId()));
    EXPECT_FALSE(delivered.isEmpty()) << "the receiver still hears of the commit";

    // A session opened on the agent directly is unknown to the services, which still count one
    // session. They can learn of this write only from the notice, and must not take it for one of
    // their own just because no second session of theirs is open.
    const qint32 agentSession = agent->OpenSession();
    TOxCvRelshipRec rec;
    ASSERT_TRUE(agent->ReadRelshipRec(agentSession, link->GetId(), rec));
    rec.Caption = QStringLiteral("Final");
    ASSERT_TRUE(agent->StartTransaction(agentSession));
    agent->WriteRelshipRec(agentSession, rec);
    agent->CommitTransaction(agentSession);
    agent->CloseSession(agentSession);
    EXPECT_FALSE(infoSvcs->IsCached(Session(), link->GetId()));
    const std::shared_ptr<IOxCvRelationship> reread = infoSvcs->GetRelationship(Session(), link->GetId());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->GetCaption(), QStringLiteral("Final"));

    reread->Erase();
    Commit();
    EXPECT_FALSE(infoSvcs->IsCached(Session(), folder->GetId()));
    EXPECT_FALSE(infoSvcs->GetItem(Session(), folder->GetId()));
}

// Each session keeps the descriptor it was given; a change of the item's
// entries in one session must reach every other at once, not when the
// cached copy has idled out.
TEST_F(InfoSvcsTest, ChangedAccessControlEntriesReachABusySessionAtOnce)
{
    RegisterCvAccessControlExtnClass();
    TOxReposInfoSvcs::SetSecurityDescriptorFactory(CreateCvSecurityDescriptor);
    // The factory is static and outlives the test. An ASSERT that fails returns from the test body
    // at once, so the reset sits in a destructor, which runs on that path too and keeps the
    // factory from leaking into later tests.
    struct TFactoryReset {
        ~TFactoryReset() { TOxReposInfoSvcs::SetSecurityDescriptorFactory({}); }
    } factoryReset;
    const IOxCvItemPtr item = NewFolder(Root(), QStringLiteral("Guarded"));
    Commit();
    const QString itemId = item->GetId();
    TOxAllRepositoriesContext& other = NewContext();
    const qint32 a = Session();
    const qint32 b = OtherSession(other);
    // Whether the session's descriptor denies eve reading (the first entry of
    // hers that covers the right decides).
    const auto readDeniedToEve = [&](qint32 session) {
        // Walks the entries in list order and stops at the first one for eve that has the read
        // bit, returning whether it denies. Entries without that bit are passed over, so one that
        // denies writing only gives false, as does an empty list.
        TOxCvACL& list = infoSvcs->GetSecurityDescriptor(session, itemId)->GetACL();
        for (int i = 0; i < list.GetCount(); ++i) {
            const IOxCvAccessControlExtnPtr entry = list.GetEntry(i);
            if (entry->GetGranteeId() == QLatin1String("eve") && (entry->GetPermissions() & OxAccessRead) != 0)
                return entry->GetAccessMode() == OxAccessModeDeny;
        }
        return false;
    };
    // These calls also make both sessions build and keep their descriptors while the list is
    // empty, which is the state that the later changes have to displace in b.
    ASSERT_FALSE(readDeniedToEve(a));
    ASSERT_FALSE(readDeniedToEve(b));
    // Busy: the clock never moves, so nothing idles out of B's cache.

    auto entry = std::dynamic_pointer_cast<TOxCvAccessControlExtn>(
        context->CreateExtension(infoSvcs.get(), OxExtnTypeAccessControl));
    entry->SetLoaded(true);
    entry->SetId(NewGUIDString());
    entry->SetAccessMode(OxAccessModeDeny);
    entry->SetGranteeType(OxGranteeUser);
    entry->SetGranteeId(QStringLiteral("eve"));
    entry->SetPermissions(OxAccessWrite);
    entry->SetSeqNr(1);
    // The entry goes into the item's extensions, through which it is stored, and below into the
    // descriptor session a already holds. Session b gets neither and depends on the commit to drop
    // its old descriptor.
    item->GetExtensions().Add(entry);
    infoSvcs->GetSecurityDescriptor(a, itemId)->GetACL().Add(entry);
    Commit();

    // The first step changes nothing, as the entry was committed just above: its permissions are
    // write only, so reading is not denied. The second adds the read bit to the same entry, so the
    // count stays 1 and the answer turns true. The third leaves an empty list.
    const struct {
        const char* Name;
        std::function<void()> Change;
        int Entries;
        bool Denied;
    } steps[] = {
        { "an entry is added (deny write only)", [] {}, 1, false },
        { "the entry now denies reading", [&] { entry->SetPermissions(OxAccessRead | OxAccessWrite); }, 1, true },
        { "the entry goes", [&] { entry->Erase(); }, 0, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Change();
        Commit();
        EXPECT_EQ(readDeniedToEve(b), step.Denied);
        EXPECT_EQ(infoSvcs->GetSecurityDescriptor(b, itemId)->GetACL().GetCount(), step.Entries);
    }
}

// ---- Sessions, state and password ----

TEST_F(InfoSvcsTest, StateFollowsEnablingAndTheLastSession)
{
    QList<quint8> states;
    infoSvcs->OnStateChange = [&](TOxInfoSvcs*, quint8 state) { states << state; };
    // Disabled with a session open: closing, and no new session.
    infoSvcs->SetEnabled(false);
    EXPECT_EQ(infoSvcs->GetState(), TOxReposInfoSvcs::StateClosing);
    const int sessions = agent->GetSessionCount();
    TOxAllRepositoriesContext& other = NewContext();
    // A refused session is reported as handle 0, not by an exception. It must leave nothing behind
    // either: the context counts no session and the agent has as many as before.
    EXPECT_EQ(other.GetSessionHandle(infoSvcs.get()), 0);
    EXPECT_EQ(other.GetSessionCount(), 0);
    EXPECT_EQ(agent->GetSessionCount(), sessions);
    // The last session closes it.
    context->CloseAllSessions();
    EXPECT_EQ(infoSvcs->GetState(), TOxReposInfoSvcs::StateClosed);
    infoSvcs->SetEnabled(false);
    infoSvcs->SetEnabled(true);
    // The 3 comes from disabling with a session open, the 0 from closing that session, the 1 from
    // enabling again. Disabling a second time while already closed adds no entry, since the state
    // does not change.
    EXPECT_EQ(states, (QList<quint8> { 3, 0, 1 }));
    // Disabled without sessions: closed at once.
    infoSvcs->SetEnabled(false);
    EXPECT_EQ(infoSvcs->GetState(), TOxReposInfoSvcs::StateClosed);
    // Must also work with no session open.
    infoSvcs->ClearAllSessionCaches();
}

TEST_F(InfoSvcsTest, SessionsAreFoundByHandleAndUnknownHandlesRaiseCode4)
{
    TOxAllRepositoriesContext& other = NewContext();
    const qint32 second = OtherSession(other);
    EXPECT_EQ(other.GetSessionHandle(infoSvcs.get()), second);
    EXPECT_EQ(infoSvcs->GetSessionCount(), 2);
    QList<qint32> walked;
    auto iterator = infoSvcs->CreateSessionIterator();
    for (iterator->First(); !iterator->Eof(); iterator->Next())
        walked << iterator->GetCurrent();
    // The iterator gives the handles in ascending order, whichever session was opened first.
    EXPECT_EQ(walked, (QList<qint32> { std::min(Session(), second), std::max(Session(), second) }));

    ExpectRepositoryError(
        [&] { infoSvcs->GetItem(second + 1000, OxRootItemId); }, 4, QStringLiteral("InfoSvcs Session not found."));
    // Closes the session at the services, not through its context. The context must notice this on
    // its own, since it would otherwise go on handing out a dead handle; its later
    // CloseAllSessions then has nothing of that session left to close.
    infoSvcs->CloseSession(second);
    EXPECT_EQ(other.FindSessionHandle(infoSvcs.get()), 0);
    EXPECT_EQ(infoSvcs->GetSessionCount(), 1);
    EXPECT_EQ(RepositoryErrorOf([&] { infoSvcs->CloseSession(second); }), reInvalidSessionHandle);
    other.CloseAllSessions();
}

// Three sessions share one cached password, but only the first has a handler. The second refuses
// while the cache is empty; the first is prompted and its answer is cached; the third gets that
// answer with no prompt. When the first asks again it is prompted once more, since it supplied the
// cached password itself.
TEST_F(InfoSvcsTest, ASecondSessionGetsTheCachedPasswordAndTheSupplierIsAskedAgain)
{
    int prompts = 0;
    TOxAllRepositoriesContext& prompting = NewContext();
    prompting.OnPassword = [&](TOxInfoSvcs*, const QString&, bool& go, QString& password, qint32) {
        ++prompts;
        password = QStringLiteral("secret");
        go = true;
    };
    const qint32 first = OtherSession(prompting);
    TOxAllRepositoriesContext& other = NewContext();
    const qint32 second = OtherSession(other);
    const qint32 third = OtherSession(NewContext());

    bool go = false;
    QString password;
    // Without a handler a session refuses, and nothing is cached.
    infoSvcs->HandleAgentPassword(second, go, password);
    EXPECT_FALSE(go);
    infoSvcs->HandleAgentPassword(first, go, password);
    EXPECT_TRUE(go);
    EXPECT_EQ(prompts, 1);

    // Both are cleared so that what is checked next comes from the call and not from the one
    // before it.
    password.clear();
    go = false;
    infoSvcs->HandleAgentPassword(third, go, password);
    EXPECT_TRUE(go);
    EXPECT_EQ(password, QStringLiteral("secret"));
    EXPECT_EQ(prompts, 1);

    infoSvcs->HandleAgentPassword(first, go, password);
    EXPECT_EQ(prompts, 2);
}

TEST_F(InfoSvcsTest, ASessionThatAsksAgainAfterTheCachedPasswordIsNotOfferedItTwice)
{
    // The agent asks again after a wrong password; offering the same cached
    // one forever would hang the open.
    infoSvcs->SetPassword(QStringLiteral("stale"));
    int prompts = 0;
    TOxAllRepositoriesContext& prompting = NewContext();
    prompting.OnPassword = [&](TOxInfoSvcs*, const QString&, bool& go, QString& password, qint32) {
        ++prompts;
        password = QStringLiteral("fresh");
        go = true;
    };
    const qint32 asking = OtherSession(prompting);
    const qint32 silent = OtherSession(NewContext());

    bool go = false;
    QString password;
    // The first request of each session is met from the cache, with or without a handler. What a
    // session has been offered is remembered for it alone: the offer to one does not use up the
    // offer to the other.
    for (const qint32 session : { asking, silent }) {
        infoSvcs->HandleAgentPassword(session, go, password);
        EXPECT_TRUE(go);
        EXPECT_EQ(password, QStringLiteral("stale"));
    }
    infoSvcs->HandleAgentPassword(silent, go, password);
    EXPECT_FALSE(go) << "a session without a handler gives up instead of retrying the stale password";
    infoSvcs->HandleAgentPassword(asking, go, password);
    EXPECT_TRUE(go);
    EXPECT_EQ(password, QStringLiteral("fresh"));
    EXPECT_EQ(prompts, 1);
}

// ---- System items ----

class TestController : public TOxCvRepositoriesCtlr {
public:
    TOxInfoSvcs* FindInfoSvcs(const QString&) override { return nullptr; }
    QString GetDefaultRepositoryId() override { return DefaultId; }
    // The id reported as the default repository's. Setting it to a new GUID makes the services
    // under test belong to a repository that is not the default.
    QString DefaultId;
};

TEST_F(InfoSvcsTest, SystemItemsAreCreatedOnceWithTheirCaptionsAndImages)
{
    struct Folder {
        QLatin1String Id;
        const char* Caption;
        QLatin1String Parent;
        qint32 Image;
    };
    const Folder folders[] = {
        { OxAdministrationFolderId, "Administration", OxRootItemId, 9 },
        { OxAttributesFolderId, "Attributes", OxAdministrationFolderId, 5 },
        { OxAttributeSetsFolderId, "Attribute Sets", OxAdministrationFolderId, 5 },
        { OxTemplatesFolderId, "Templates", OxAdministrationFolderId, 6 },
        { OxLockedItemsFolderId, "Locked Items", OxAdministrationFolderId, 7 },
        { OxSearchesFolderId, "Searches", OxAdministrationFolderId, 10 },
        { OxDeletedItemsFolderId, "Deleted Items", OxRootItemId, 32 },
        { OxReferenceFormatsFolderId, "Reference Formats", OxAdministrationFolderId, 5 },
        { OxFolderWatchesFolderId, "Folder Watches", OxAdministrationFolderId, 8 },
    };
    // Read back through a fresh session, from the stored rows.
    TOxAllRepositoriesContext& other = NewContext();
    // A session that has nothing cached yet, so captions, images and parents below are those that
    // were written when the services were first opened.
    const qint32 session = OtherSession(other);
    EXPECT_TRUE(delivered.isEmpty()); // opening again created nothing
    EXPECT_EQ(infoSvcs->GetItem(session, OxRootItemId)->GetChildrenSortStyle(), 1);
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.Caption);
        const IOxCvItemPtr item = infoSvcs->GetItem(session, folder.Id);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->GetImageIndex(), folder.Image);
        ASSERT_EQ(item->GetParentCount(), 1);
        EXPECT_EQ(item->GetParentItem(0)->GetId(), QString(folder.Parent));
        auto parents = item->GetParentRelationships().GetIterator(0);
        parents->First();
        ASSERT_FALSE(parents->IsDone());
        EXPECT_EQ(parents->GetCurrent()->GetCaption(), QLatin1String(folder.Caption));
    }
    EXPECT_EQ(infoSvcs->GetItem(session, OxDeletedItemsFolderId)->GetDuplicateCaptionsHolding(), OxCaptionPolicyAllow);
    QStringList stored;
    agent->GetItemIdsByType(session, 0, stored);
    // The nine folders of the table and the root, all of type 0. A system item created twice would
    // raise the count.
    EXPECT_EQ(stored.size(), 10);
}

TEST_F(InfoSvcsTest, AnotherRepositoryThanTheDefaultLacksTheDefaultOnlyFolders)
{
    // The fixture has already opened the services once, and opening is what creates the system
    // items. They are closed and opened again on another directory, with the controller in place
    // beforehand so that it is asked during that creation.
    TearDown();
    MakeFolders();
    dbDir += QStringLiteral("2");
    ASSERT_TRUE(QDir().mkpath(dbDir));
    TestController controller;
    controller.DefaultId = NewGUIDString();
    SetRepositoriesCtlr(&controller);
    OpenServices(ManualTiming());
    // The controller is a local object, so the global pointer to it is cleared as soon as the
    // opening that needs it is over.
    SetRepositoriesCtlr(nullptr);
    for (const QLatin1String id : { OxDeletedItemsFolderId, OxReferenceFormatsFolderId, OxFolderWatchesFolderId })
        EXPECT_FALSE(infoSvcs->GetItem(Session(), id)) << id.data();
    for (const QLatin1String id : { OxAdministrationFolderId, OxSearchesFolderId })
        EXPECT_TRUE(infoSvcs->GetItem(Session(), id)) << id.data();
}

// ---- Cache cleaning ----

TEST_F(InfoSvcsTest, IdleEntriesAreDroppedByAge)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Old"));
    Commit();
    const qint32 session = Session();
    ASSERT_TRUE(infoSvcs->IsCached(session, folder->GetId()));
    clock.Advance(200000);
    infoSvcs->GetItem(session, OxRootItemId); // used again: stays
    // The folder has now been unused for 350000 and the root for 150000, as it was asked for in
    // between. The age limit lies between the two, so one cleaning drops the first and keeps the
    // second.
    clock.Advance(150000);
    ASSERT_TRUE(infoSvcs->RemoveIdleEntries(session));
    EXPECT_FALSE(infoSvcs->IsCached(session, folder->GetId()));
    EXPECT_FALSE(infoSvcs->IsRelshipIdListCached(session, folder->GetId()));
    EXPECT_TRUE(infoSvcs->IsCached(session, OxRootItemId));
    // A dropped entry comes back from the store.
    EXPECT_TRUE(infoSvcs->GetItem(session, folder->GetId()));
}

TEST_F(InfoSvcsTest, TheCleanerThreadCleansOnTheClockAndStopsPromptly)
{
    // Starts from the manual timing and turns the thread on with the shortest pauses, so that the
    // cleaner looks at the clock often while the test moves it.
    TOxInfoSvcsTiming timing = ManualTiming();
    timing.StartCleaner = true;
    timing.PollInterval = 1;
    timing.CachePause = 1;
    timing.SessionPause = 1;
    OpenServices(timing);
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Idle"));
    Commit();
    TOxInfoSvcsCacheCleanerThread* cleaner = infoSvcs->GetCacheCleaner();
    ASSERT_NE(cleaner, nullptr);
    EXPECT_TRUE(cleaner->isRunning());
    EXPECT_TRUE(infoSvcs->IsCached(Session(), folder->GetId()));
    // The idle-priority thread may first look at the clock only now: it is
    // moved on until a cycle has run, by less than 2^31 ms in all.
    for (int i = 0; i < 3000 && cleaner->GetCycleCount() < 1; ++i) {
        // At most 3000 steps of 300001 add up to 900003000, which stays below the bound named
        // above. The real sleeps limit the wait to about a minute if no cycle ever runs.
        clock.Advance(300001);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(cleaner->GetCycleCount(), 1);
    EXPECT_FALSE(infoSvcs->IsCached(Session(), folder->GetId()));

    // With the program's long pauses and a clock that never moves, the
    // cleaner would wait for ever: freeing the services stops it all the same,
    // in its wait for the clock and in its wait for a first session.
    TOxInfoSvcsTiming longWaits;
    longWaits.TickSource = clock.Source();
    OpenServices(longWaits);
    EXPECT_TRUE(infoSvcs->GetCacheCleaner()->isRunning());
    // A session is open here, so the cleaner is stopped in its wait for the clock. The second
    // round closes all sessions first and stops it in the other wait. There is nothing to compare
    // afterwards: a thread that did not stop would keep the test from finishing.
    TearDown();
    OpenServices(longWaits);
    context->CloseAllSessions();
    infoSvcs.reset();
}

// ---- Contexts ----

TEST_F(InfoSvcsTest, AContextOpensOneSessionPerRepositoryAndItsFactoriesRefuseUnknownCodes)
{
    // A context opens its session on first request and gives the same handle from then on, so two
    // requests add one session to the agent's count. Closing the context's sessions brings that
    // count back to where it was.
    TOxAllRepositoriesContext& other = NewContext();
    other.CloseAllSessions(); // empty: nothing happens
    const int before = agent->GetSessionCount();
    const qint32 handle = other.GetSessionHandle(infoSvcs.get());
    EXPECT_EQ(other.GetSessionHandle(infoSvcs.get()), handle);
    EXPECT_EQ(agent->GetSessionCount(), before + 1);
    EXPECT_EQ(other.FindSessionHandle(infoSvcs.get()), handle);

    ExpectRepositoryError([&] { other.CreateRelationship(infoSvcs.get(), 3); }, reInvalidParameter,
        QStringLiteral("Error creating relationship, unknown relationship type code (3)"));
    ExpectRepositoryError([&] { other.CreateExtension(infoSvcs.get(), 6); }, reInvalidParameter,
        QStringLiteral("Error creating extension, unknown extension type code (6)"));
    ExpectRepositoryError([&] { other.CreateItem(nullptr, 0); }, reInvalidParameter,
        QStringLiteral("Error creating item, InfoSvcs is unassigned"));
    other.CloseAllSessions();
    EXPECT_EQ(agent->GetSessionCount(), before);
}

// The services are shared, while each thread has its own context and so its own session, root
// object and queue. Only the list of finished ids is shared by the test itself, under its lock.
TEST_F(InfoSvcsTest, TwoThreadsWithTheirOwnContextsWriteAndReadTheSameRepository)
{
    constexpr int PerThread = 25;
    const QString rootId = OxRootItemId;
    QStringList made[2];
    std::mutex madeLock;
    std::atomic<int> failures { 0 };
    const auto work = [&](int index) {
        TOxAllRepositoriesContext threadContext;
        try {
            const qint32 session = threadContext.GetSessionHandle(infoSvcs.get());
            const IOxCvItemPtr root = infoSvcs->GetItem(session, rootId);
            for (int i = 0; i < PerThread; ++i) {
                IOxCvItemPtr item = threadContext.CreateItem(infoSvcs.get(), 0);
                item->SetLoaded(true);
                item->SetId(NewGUIDString());
                item->NotifyChanged(OxChangeKindNew, true);
                root->GetChildRelationships().AddItem(
                    item, OxNatureHolding, QStringLiteral("T%1-%2").arg(index).arg(i));
                infoSvcs->CommitPendingUpdates(session);
                QString theirs;
                {
                    std::lock_guard lock(madeLock);
                    // An id is entered only after its commit has returned, so any id the other
                    // thread takes from the list is already stored and must be readable. value(0)
                    // gives an empty string while the other thread has finished nothing, and the
                    // lookup is then skipped.
                    made[index] << item->GetId();
                    theirs = made[1 - index].value(0);
                }
                // What the other thread wrote is readable here.
                if (!theirs.isEmpty() && !infoSvcs->GetItem(session, theirs))
                    ++failures;
            }
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the whole program, so it is
            // turned into a test failure here, and the sessions are still closed below.
            ADD_FAILURE() << e.what();
            ++failures;
        }
        threadContext.CloseAllSessions();
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    TOxAllRepositoriesContext& reader = NewContext();
    const qint32 session = OtherSession(reader);
    QStringList children;
    infoSvcs->GetItemRelshipIds(session, OxRootItemId, children);
    for (const QStringList& ids : made)
        for (const QString& id : ids)
            EXPECT_TRUE(infoSvcs->GetItem(session, id));
    // At least and not exactly 50, because the root also holds the system folders. The ids were
    // looked up one by one above; this checks that no link was lost from the root's list when both
    // threads added to it.
    EXPECT_GE(children.size(), 2 * PerThread);
}

} // namespace

// ---- Connection loss (an agent that fails on demand) ----

namespace {

// An in-memory agent whose item reads can be made to throw a chosen error code, and which counts
// attempts to reconnect. It always implements the server interface; whether it counts as a server
// is decided by the constructor's flag, so local and server behaviour are tested with one class.
class FlakyAgent : public TOxMemRepositoryAgent, public IOxCvRepositoryAgentServer {
public:
    explicit FlakyAgent(bool server)
        : FServer(server)
    {
    }

    bool ReadItemRec(qint32 session, const QString& id, TOxCvItemRec& rec) override
    {
        if (FailCode >= 0)
            throw EOxRepositoryException(QStringLiteral("Read failed"), FailCode);
        return TOxMemRepositoryAgent::ReadItemRec(session, id, rec);
    }
    bool IsServerRepository() override { return FServer; }

    void SetConnectionParams(const QString&, qint32, const QString&, const QString&, const QString&, const QString&,
        qint32, qint32, qint32) override
    {
    }
    void GetAuthServerInfo(qint32, QString&, qint32&) override { }
    QString GetUserName() override { return {}; }
    QString GetPassword() override { return {}; }
    void Reconnect(qint32) override
    {
        // Counted before the possible throw, so a failed attempt counts as well; the case that
        // cannot reconnect expects 1.
        ++Reconnects;
        if (ReconnectFails)
            throw EOxRepositoryException(QStringLiteral("Server not reached"), reCommunicationsFailure);
    }

    // The code the next item reads fail with. Any negative value turns the fault off and lets
    // reads go to the in-memory store.
    int FailCode = -1;
    int Reconnects = 0;
    bool ReconnectFails = false;

private:
    const bool FServer;
};

} // namespace

TEST(InfoSvcsConnection, OnlyAServerAgentsFailedCallMarksTheConnectionLostUntilACallSucceedsOrAReconnect)
{
    RegisterMemTestItemClass(0);
    struct Case {
        const char* Name;
        bool Server;
        int Code;
        quint8 StateAfterFailure;
        int Reconnects;
        bool ReconnectFails = false;
    };
    // A failed call on a server agent leads to one attempt to reconnect: if it succeeds the state
    // is open again, if not the connection is lost. A local agent stays open with no attempt,
    // whether the code tells of an engine error or of a bad parameter.
    const Case cases[] = {
        { "local agent, engine error: that call's error only", false, reSystemError, TOxReposInfoSvcs::StateOpen, 0 },
        { "server agent that cannot reconnect", true, reCommunicationsFailure, TOxReposInfoSvcs::StateConnectionLost, 1,
            true },
        { "server agent reconnects", true, reCommunicationsFailure, TOxReposInfoSvcs::StateOpen, 1 },
        { "an answer of a live repository", false, reInvalidParameter, TOxReposInfoSvcs::StateOpen, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto agent = std::make_shared<FlakyAgent>(c.Server);
        agent->ReconnectFails = c.ReconnectFails;
        TOxInfoSvcsTiming timing;
        timing.StartCleaner = false;
        TOxReposInfoSvcs infoSvcs(agent, timing);
        QList<quint8> states;
        infoSvcs.OnStateChange = [&](TOxInfoSvcs*, quint8 state) { states << state; };
        infoSvcs.SetEnabled(true);
        TOxAllRepositoriesContext context;
        const qint32 session = context.GetSessionHandle(&infoSvcs);
        ASSERT_NE(session, 0);
        // Forgets the changes reported while the services were opening, so that only those caused
        // by the failing call are compared.
        states.clear();

        agent->FailCode = c.Code;
        // A new id cannot be cached, so the call has to reach the agent. The caller gets the
        // original error code in every case, even where the reconnect succeeded; the failed call
        // is not answered as if it had worked.
        EXPECT_EQ(RepositoryErrorOf([&] { infoSvcs.GetItem(session, NewGUIDString()); }), c.Code);
        EXPECT_EQ(infoSvcs.GetState(), c.StateAfterFailure);
        EXPECT_EQ(agent->Reconnects, c.Reconnects);
        agent->FailCode = -1;
        agent->ReconnectFails = false;
        // The id does not exist, so the null answer is the correct one. What counts is that the
        // call came through, which is enough to bring a lost connection back to open.
        EXPECT_FALSE(infoSvcs.GetItem(session, NewGUIDString()));
        EXPECT_EQ(infoSvcs.GetState(), TOxReposInfoSvcs::StateOpen);
        // 2 is the lost connection after the failed call and 1 the return to open after the
        // successful one, each reported once.
        if (c.StateAfterFailure == TOxReposInfoSvcs::StateConnectionLost)
            EXPECT_EQ(states, (QList<quint8> { 2, 1 }));
        if (!c.Server)
            EXPECT_TRUE(states.isEmpty()) << "a local repository never changes state on a failed call";
        context.CloseAllSessions();
    }
}

TEST(InfoSvcsConnection, AWriteThatFailsInACommitLeavesALocalRepositoryOpenAndAServerAgentReconnectsFirst)
{
    RegisterMemTestItemClass(0);
    for (const bool server : { false, true }) {
        SCOPED_TRACE(server ? "server" : "local");
        auto agent = std::make_shared<FlakyAgent>(server);
        TOxInfoSvcsTiming timing;
        timing.StartCleaner = false;
        TOxReposInfoSvcs infoSvcs(agent, timing);
        infoSvcs.SetEnabled(true);
        TOxAllRepositoriesContext context;
        const qint32 session = context.GetSessionHandle(&infoSvcs);
        const auto queueFolder = [&] {
            IOxCvItemPtr item = context.CreateItem(&infoSvcs, 0);
            item->SetLoaded(true);
            item->SetId(NewGUIDString());
            item->NotifyChanged(OxChangeKindNew, true);
            return item;
        };

        // Read by the fault callback through a reference, so that clearing it later lets the
        // writes through without removing the callback.
        bool failWrites = true;
        agent->SetWriteFault([&](const QString& operation, const QString&) {
            return failWrites && operation == QLatin1String("WriteItemRec");
        });
        const IOxCvItemPtr item = queueFolder();
        EXPECT_EQ(RepositoryErrorOf([&] { infoSvcs.CommitPendingUpdates(session); }), reSystemError);
        EXPECT_EQ(infoSvcs.GetState(), TOxReposInfoSvcs::StateOpen);
        // Even a failed write makes the server agent reconnect once, and since that succeeds the
        // state is open again. The local agent makes no attempt.
        EXPECT_EQ(agent->Reconnects, server ? 1 : 0);

        // Lost again; the next commit of a server agent reconnects before it writes.
        if (server)
            infoSvcs.SetState(TOxReposInfoSvcs::StateConnectionLost);
        failWrites = false;
        // No new folder is queued for this commit: the one whose write failed is still pending and
        // is written now. For the server agent the lost state set above makes the commit reconnect
        // first, which brings the count from 1 to 2.
        infoSvcs.CommitPendingUpdates(session);
        EXPECT_EQ(infoSvcs.GetState(), TOxReposInfoSvcs::StateOpen);
        EXPECT_EQ(agent->Reconnects, server ? 2 : 0);
        // Asks for a fresh read, since the session still has the object it created and would
        // otherwise answer with that, stored or not.
        EXPECT_TRUE(infoSvcs.GetItem(session, item->GetId(), true));
        context.CloseAllSessions();
    }
}
