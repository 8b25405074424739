/*
 * Checks how an agent stores items and relationships, what a deletion takes along, and which
 * change notices and index requests result. Tests build small graphs with AddItem and Relate, call
 * ClearObserved to drop what the building produced, then act and compare the rows, the notices
 * collected in a shared list and the requests taken from the index service. Other tests cover
 * selecting and paging relationships, paths to the roots, sessions and transactions, a locked
 * database, and reads that return a folder together with the items it holds.
 */
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The fields of a change item that the tests compare. OnChangeItem fills it by position, so the
// order here must match the order there. TypeCode starts at -1 because 0 is a real type.
struct Notice {
    quint8 EntityKind = 0;
    QString EntityId;
    qint32 TypeCode = -1;
    quint8 ChangeKind = 0;
    TOxRQId From;
    TOxRQId To;
    quint8 Nature = 0;
};

class AgentItemRecords : public AgentSuiteTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        // Watching changes feeds the notices list, and recording index requests feeds
        // indexService. Tests that reopen with 0 do so to look at stored rows and have no use for
        // either.
        OpenAgent(WatchChanges | RecordIndexRequests);
    }

    void OnChangeItem(const TOxChangeItem& item) override
    {
        notices << Notice { item.EntityKind, item.EntityId.EntityId, item.TypeCode, item.ChangeKind, item.FromId,
            item.ToId, item.Nature };
        // Checked on each notice of each test: a change is reported under the id of the repository
        // it happened in.
        EXPECT_EQ(item.EntityId.ReposId, agent->GetReposId());
    }

    TOxRQId Local(const QString& id) const { return MakeRQId(reposId, id); }

    // With an empty id the write makes a GUID and puts it into the record, so the returned id is
    // the stored one in either case.
    QString AddItem(quint8 itemType = 0, const QString& id = {}, const QString& descrip = {})
    {
        TOxCvItemRec rec;
        rec.Id = id;
        rec.ItemType = itemType;
        rec.Descrip = descrip;
        agent->WriteItemRec(session, rec);
        return rec.Id;
    }

    // Nature 0 holds, 1 embeds and 2 refers; type 0 is a plain relationship, 1 an association and
    // 2 a trash one. The ends are taken as they come, so a test may relate an item to an id that
    // has no row.
    QString Relate(const QString& from, const QString& to, quint8 nature = 0, quint8 type = 0,
        const QString& caption = QStringLiteral("caption"))
    {
        TOxCvRelshipRec rec;
        rec.RelationshipType = type;
        rec.RelationshipNature = nature;
        rec.FromItem = Local(from);
        rec.ToItem = Local(to);
        rec.Caption = caption;
        agent->WriteRelshipRec(session, rec);
        return rec.Id;
    }

    // Reads in the test's own session, so inside a transaction it sees changes that are not
    // committed yet.
    bool ItemExists(const QString& id)
    {
        TOxCvItemRec rec;
        return agent->ReadItemRec(session, id, rec);
    }
    bool RelshipExists(const QString& id)
    {
        TOxCvRelshipRec rec;
        return agent->ReadRelshipRec(session, id, rec);
    }

    // Sorted, because the order of a cascade is not under test. Duplicates stay in, so an item
    // reported twice makes the comparison fail.
    QStringList DeletedItems() const
    {
        QStringList ids;
        for (const Notice& notice : notices) {
            if (notice.EntityKind == 0 && notice.ChangeKind == OxReposChangeDeleted)
                ids << notice.EntityId;
        }
        ids.sort();
        return ids;
    }

    // Take empties the index service's list, so its result is dropped here on purpose. Call this
    // after building a graph and before the step under test.
    void ClearObserved()
    {
        notices.clear();
        indexService->Take();
    }

    QList<Notice> notices;
};

TEST_F(AgentItemRecords, WritingAnItemReportsItAndQueuesItsDescriptionWhenItChanged)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    TOxCvItemRec rec;
    rec.ItemType = 2;
    rec.Descrip = QStringLiteral("About Lisbon");
    // The 890 milliseconds show that the timestamp is stored with its full precision.
    rec.CreatedTimestamp = TOxDateTime::FromDate(QDate(2023, 3, 4), QTime(5, 6, 7, 890));
    agent->WriteItemRec(session, rec);
    // 36 characters of GUID text and the two braces.
    ASSERT_EQ(rec.Id.length(), 38) << "an empty id gets a new GUID";
    EXPECT_TRUE(rec.Id.startsWith(QLatin1Char('{')));

    TOxCvItemRec back;
    ASSERT_TRUE(agent->ReadItemRec(session, rec.Id, back));
    EXPECT_TRUE(back == rec);

    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].EntityKind, 0);
    EXPECT_EQ(notices[0].EntityId, rec.Id);
    EXPECT_EQ(notices[0].TypeCode, 2);
    EXPECT_EQ(notices[0].ChangeKind, OxReposChangeAdded);
    QList<TOxIndexServiceReq> requests = indexService->Take();
    ASSERT_EQ(requests.size(), 1);
    // ReqType 3 carries an item's description. In the tests below 0 carries a relationship's
    // caption and 1 reports a deletion.
    EXPECT_EQ(requests[0].ReqType, 3);
    EXPECT_EQ(requests[0].Entity, Local(rec.Id));
    EXPECT_EQ(requests[0].EntityType, 0);
    EXPECT_EQ(requests[0].EntitySubtype, -1);
    EXPECT_EQ(requests[0].TextContent, rec.Descrip);

    // The steps build on each other: each description is compared with the one the step before has
    // stored. "still empty" queues nothing just because "emptied" ran first, so the order matters.
    struct Step {
        const char* name;
        QString descrip;
        bool queued;
    };
    const QList<Step> steps = {
        { "unchanged description", QStringLiteral("About Lisbon"), false },
        { "only the case changed", QStringLiteral("About lisbon"), true },
        { "emptied", QString(), true },
        { "still empty", QString(), false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        notices.clear();
        rec.Descrip = step.descrip;
        agent->WriteItemRec(session, rec);
        // The notice comes with each write, even when the record is the same; the index request
        // depends on the description having changed, with case counting as a change.
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].ChangeKind, OxReposChangeModified);
        requests = indexService->Take();
        ASSERT_EQ(requests.size(), step.queued ? 1 : 0);
        if (step.queued) {
            EXPECT_EQ(requests[0].TextContent, step.descrip);
        }
    }

    notices.clear();
    const QString chosen = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(AddItem(0, chosen), chosen) << "an id not stored yet is kept";
    ASSERT_EQ(notices.size(), 1);
    // Whether a write counts as added depends on the row not existing yet, not on the caller
    // having left the id empty.
    EXPECT_EQ(notices[0].ChangeKind, OxReposChangeAdded);
    EXPECT_TRUE(ItemExists(chosen));
}

TEST_F(AgentItemRecords, WritingARelationshipReportsBothEndsAndQueuesItsCaption)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    const QString folder = AddItem();
    const QString note = AddItem(2);
    ClearObserved();

    TOxCvRelshipRec rec;
    rec.RelationshipNature = 1;
    rec.FromItem = Local(folder);
    rec.ToItem = Local(note);
    rec.Caption = QStringLiteral("Reading list");
    rec.SeqNr = 3;
    agent->WriteRelshipRec(session, rec);
    ASSERT_FALSE(rec.Id.isEmpty());
    TOxCvRelshipRec back;
    ASSERT_TRUE(agent->ReadRelshipRec(session, rec.Id, back));
    EXPECT_TRUE(back == rec);

    // The first pass looks at the write above. Its last line writes the same record again, and the
    // second pass finds that one reported as modified. The write that ends the second pass is not
    // looked at.
    for (quint8 changeKind : { OxReposChangeAdded, OxReposChangeModified }) {
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].EntityKind, 1);
        EXPECT_EQ(notices[0].EntityId, rec.Id);
        EXPECT_EQ(notices[0].TypeCode, 0);
        EXPECT_EQ(notices[0].ChangeKind, changeKind);
        EXPECT_EQ(notices[0].From, Local(folder));
        EXPECT_EQ(notices[0].To, Local(note));
        EXPECT_EQ(notices[0].Nature, 1);
        const QList<TOxIndexServiceReq> requests = indexService->Take();
        ASSERT_EQ(requests.size(), 1) << "every write queues the caption";
        EXPECT_EQ(requests[0].ReqType, 0);
        EXPECT_EQ(requests[0].Entity, Local(rec.Id));
        EXPECT_EQ(requests[0].EntityType, 1);
        EXPECT_EQ(requests[0].EntitySubtype, 0);
        EXPECT_EQ(requests[0].TextContent, rec.Caption);
        notices.clear();
        agent->WriteRelshipRec(session, rec);
    }
}

// root -> A -> B -> E, A -> C, root -> D =embeds=> C, A -refers-> Y
struct Tree {
    QString Root, A, B, C, D, E, Y;
    // Relationship ids, named after the From end and then the To end. DC embeds and AY refers; the
    // others hold.
    QString RootA, AB, BE, AC, RootD, DC, AY;
};

TEST_F(AgentItemRecords, DeletingASubtreeKeepsItemsWithAnotherParent)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    struct Case {
        const char* name;
        // Takes the tree as an argument because its ids do not exist yet when the table of cases
        // is made.
        std::function<void(const Tree&)> remove;
    };
    const QList<Case> cases = {
        { "the item", [this](const Tree& tree) { agent->DeleteItemRec(session, tree.A); } },
        { "its holding relationship", [this](const Tree& tree) { agent->DeleteRelshipRec(session, tree.RootA); } },
        { "the item inside a committed transaction",
            [this](const Tree& tree) {
                // A fatal assertion returns from the lambda alone, which works because the lambda
                // returns nothing; the checks after the call would still run.
                ASSERT_TRUE(agent->StartTransaction(session));
                agent->DeleteItemRec(session, tree.A);
                EXPECT_TRUE(notices.isEmpty()) << "held until the commit";
                agent->CommitTransaction(session);
            } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case builds a new tree in the same repository. What survived from earlier cases has
        // other ids and does not disturb the checks.
        Tree tree;
        tree.Root = AddItem();
        tree.A = AddItem();
        tree.B = AddItem(2);
        tree.C = AddItem();
        tree.D = AddItem();
        tree.E = AddItem();
        tree.Y = AddItem();
        tree.RootA = Relate(tree.Root, tree.A);
        tree.AB = Relate(tree.A, tree.B);
        tree.BE = Relate(tree.B, tree.E);
        tree.AC = Relate(tree.A, tree.C);
        tree.RootD = Relate(tree.Root, tree.D);
        tree.DC = Relate(tree.D, tree.C, 1);
        tree.AY = Relate(tree.A, tree.Y, 2);
        // Building the tree produced notices and requests of its own, which would spoil the counts
        // below.
        ClearObserved();

        test.remove(tree);

        // A goes, B is held by A alone and E by B alone, so all three go. C is also embedded by D
        // and stays.
        for (const QString& gone : { tree.A, tree.B, tree.E })
            EXPECT_FALSE(ItemExists(gone));
        // Y stays too, although nothing holds it: A merely referred to it, and a reference going
        // away does not put its target up for deletion.
        for (const QString& kept : { tree.Root, tree.C, tree.D, tree.Y })
            EXPECT_TRUE(ItemExists(kept));
        // AC and AY go although C and Y stay, because a relationship cannot outlive the item it
        // starts from.
        for (const QString& gone : { tree.RootA, tree.AB, tree.BE, tree.AC, tree.AY })
            EXPECT_FALSE(RelshipExists(gone));
        EXPECT_TRUE(RelshipExists(tree.RootD));
        EXPECT_TRUE(RelshipExists(tree.DC));

        QStringList expected { tree.A, tree.B, tree.E };
        expected.sort();
        EXPECT_EQ(DeletedItems(), expected);
        // The index service must learn of each deleted item as well, or its entries for them would
        // remain. ReqType 1 with EntityType 0 picks the deletions of items.
        QStringList deletedRequests;
        for (const TOxIndexServiceReq& request : indexService->Take()) {
            if (request.ReqType == 1 && request.EntityType == 0)
                deletedRequests << request.Entity.EntityId;
        }
        deletedRequests.sort();
        EXPECT_EQ(deletedRequests, expected);
        int deletedRelships = 0;
        for (const Notice& notice : notices) {
            if (notice.EntityKind == 1 && notice.ChangeKind == OxReposChangeDeleted) {
                ++deletedRelships;
                // The ends are still filled in although the row is gone, so a receiver can tell
                // which parent has lost which child.
                EXPECT_FALSE(notice.From.EntityId.isEmpty());
                EXPECT_FALSE(notice.To.EntityId.isEmpty());
            }
        }
        // RootA, AB, BE, AC and AY.
        EXPECT_EQ(deletedRelships, 5);
    }
}

// Items met deep in an erase carry what the erase must find: rows of their
// kind, categories, extensions, a second holding place inside or outside the
// erased folder, a reference back to it. Read back after a restart.
TEST_F(AgentItemRecords, ErasingAFolderTakesEveryRowOfItsItemsAndKeepsWhatIsHeldElsewhere)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    const QString root = AddItem();
    const QString folder = AddItem();
    const QString sub = AddItem();
    const QString twice = AddItem();
    const QString inside = AddItem();
    const QString note = AddItem(2, {}, QStringLiteral("a note"));
    const QString shared = AddItem();
    const QString outside = AddItem();
    // shared is missing from this list on purpose: it hangs below sub but is also embedded by
    // outside.
    QStringList gone { folder, sub, twice, inside, note };
    // A braced list is evaluated from left to right, so the link from root to folder is made first
    // and stays first. The delete below relies on that through first(), which is why this list is
    // sorted later than the other one. It also holds a doubled link, a reference back to folder
    // and a self reference.
    QStringList goneRelships { Relate(root, folder), Relate(folder, sub), Relate(folder, twice), Relate(folder, twice),
        Relate(folder, inside), Relate(sub, inside, 1), Relate(sub, note), Relate(sub, shared), Relate(sub, folder, 2),
        Relate(sub, sub, 2) };
    // Making these links is part of the setup: the second one gives shared its place outside the
    // erased folder.
    const QStringList keptRelships { Relate(root, outside), Relate(outside, shared, 1) };

    // The note's other fields keep their defaults, since the rows only need to exist for the erase
    // to find them.
    TOxCvNoteItemRec noteRec;
    noteRec.Id = note;
    agent->WriteNoteRec(session, noteRec);
    TOxCvDocBaseItemRec docBase;
    docBase.Id = note;
    agent->WriteDocBaseItemRec(session, docBase);
    agent->SetItemCategories(session, note, { QStringLiteral("Work") });
    // The counterpart to the note's category: it must still be there after the erase, as shared
    // stays.
    agent->SetItemCategories(session, shared, { QStringLiteral("Ideas") });
    TOxCvExtensionRec extension;
    extension.ItemId = inside;
    extension.ExtnType = 3;
    agent->WriteExtensionRec(session, extension);
    // A row two steps away from its item: the lock belongs to the extension and the extension to
    // inside. The write of the extension has filled in the id used here.
    TOxLockExtnRec lock;
    lock.ExtnId = extension.Id;
    lock.UserName = QStringLiteral("someone");
    agent->WriteLockExtnRec(session, lock);
    ClearObserved();

    ASSERT_TRUE(agent->StartTransaction(session));
    // The single call that starts everything: it removes the link from root to folder, and the
    // rest follows from folder having no holder left.
    agent->DeleteRelshipRec(session, goneRelships.first());
    agent->CommitTransaction(session);

    gone.sort();
    // twice has two links from folder, and inside is held by folder and embedded by sub, so a walk
    // over the links meets both items more than once.
    EXPECT_EQ(DeletedItems(), gone) << "each item reported once";
    QStringList reportedRelships;
    for (const Notice& notice : std::as_const(notices)) {
        if (notice.EntityKind == 1 && notice.ChangeKind == OxReposChangeDeleted)
            reportedRelships << notice.EntityId;
    }
    reportedRelships.sort();
    goneRelships.sort();
    EXPECT_EQ(reportedRelships, goneRelships) << "each relationship reported once";

    // The old agent is gone before the new one opens the folder, so the reads below depend on what
    // was stored and on nothing the first agent remembered.
    agent.reset();
    OpenAgent(0);
    for (const QString& id : std::as_const(gone))
        EXPECT_FALSE(ItemExists(id));
    for (const QString& id : { root, outside, shared })
        EXPECT_TRUE(ItemExists(id));
    for (const QString& id : std::as_const(goneRelships))
        EXPECT_FALSE(RelshipExists(id));
    for (const QString& id : keptRelships)
        EXPECT_TRUE(RelshipExists(id));
    TOxCvNoteItemRec storedNote;
    EXPECT_FALSE(agent->ReadNoteRec(session, note, storedNote));
    TOxCvDocBaseItemRec storedDocBase;
    EXPECT_FALSE(agent->ReadDocBaseItemRec(session, note, storedDocBase));
    QStringList categories;
    agent->GetItemCategories(session, note, categories);
    EXPECT_TRUE(categories.isEmpty());
    agent->GetItemCategories(session, shared, categories);
    EXPECT_EQ(categories, QStringList { QStringLiteral("Ideas") });
    TOxCvExtensionRec storedExtension;
    // Both rows are looked up by the extension's id, as their item, inside, has been deleted.
    EXPECT_FALSE(agent->ReadExtensionRec(session, extension.Id, storedExtension));
    TOxLockExtnRec storedLock;
    EXPECT_FALSE(agent->ReadLockExtnRec(session, extension.Id, storedLock));
}

TEST_F(AgentItemRecords, ARolledBackCascadeRestoresEveryRowAndReportsNothing)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    const QString root = AddItem();
    const QString folder = AddItem();
    const QString child = AddItem(2, {}, QStringLiteral("text"));
    const QString rootFolder = Relate(root, folder);
    const QString folderChild = Relate(folder, child);
    ClearObserved();

    ASSERT_TRUE(agent->StartTransaction(session));
    agent->DeleteRelshipRec(session, rootFolder);
    // The session sees its own deletion before any commit. This shows that the cascade really ran
    // and that there is something to roll back.
    EXPECT_FALSE(ItemExists(child));
    agent->RollbackTransaction(session);

    EXPECT_TRUE(ItemExists(folder));
    EXPECT_TRUE(ItemExists(child));
    EXPECT_TRUE(RelshipExists(rootFolder));
    EXPECT_TRUE(RelshipExists(folderChild));
    // Notices and index requests are held until the commit, so a rollback has to drop them
    // together with the changes.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(indexService->Take().isEmpty());
}

TEST_F(AgentItemRecords, AReferenceNeverTakesItsTargetAlong)
{
    const QString source = AddItem();
    const QString target = AddItem();
    const QString reference = Relate(source, target, 2);
    // target has no holding parent at all, neither before nor after. It survives because removing
    // a reference does not start the check for items left without a parent.
    agent->DeleteRelshipRec(session, reference);
    EXPECT_FALSE(RelshipExists(reference));
    EXPECT_TRUE(ItemExists(target));
}

TEST_F(AgentItemRecords, AnItemOfAnotherRepositoryIsNotDeletedHere)
{
    const QString folder = AddItem();
    const QString elsewhere = QStringLiteral("{AAAAAAAA-0000-4000-8000-000000000001}");
    const QString otherRepos = QStringLiteral("{BBBBBBBB-0000-4000-8000-000000000002}");
    TOxCvRelshipRec holding;
    holding.FromItem = Local(folder);
    // The To end names another repository, and no item with that id is stored here.
    holding.ToItem = MakeRQId(otherRepos, elsewhere);
    agent->WriteRelshipRec(session, holding);
    // A local note refers to the far item; the reference is this repository's.
    const QString note = AddItem(2);
    const QString reference = Relate(note, elsewhere, 2);

    // If the cascade looked at the item id without its repository id, it would take the far item
    // for a local one left without a parent and clear away the relationships with that id, the
    // note's reference among them.
    agent->DeleteRelshipRec(session, holding.Id);
    EXPECT_TRUE(RelshipExists(reference));
}

TEST_F(AgentItemRecords, DeletingAnAbsentItemOrRelationshipIsQuiet)
{
    ClearObserved();
    // Absent ids are accepted by all four deletes: no error is raised and no notice sent.
    agent->DeleteItemRec(session, QStringLiteral("{NOT-STORED}"));
    agent->DeleteRelshipRec(session, QStringLiteral("{NOT-STORED}"));
    agent->DeleteAssociationRec(session, QStringLiteral("{NOT-STORED}"));
    agent->DeleteTrashRelshipRec(session, QStringLiteral("{NOT-STORED}"));
    EXPECT_TRUE(notices.isEmpty());

    // A relationship left behind by an item row that is already gone still goes.
    const QString folder = AddItem();
    const QString ghost = QStringLiteral("{GHOST}");
    const QString dangling = Relate(folder, ghost, 2);
    // The item has no row, yet its relationships are still looked up by its id and removed, so a
    // leftover link can be cleaned away like this.
    agent->DeleteItemRec(session, ghost);
    EXPECT_FALSE(RelshipExists(dangling));
}

TEST_F(AgentItemRecords, TheRelationshipFilterIsParameterisedSql)
{
    OX_LOCAL_AGENT_ONLY("a server agent raises the protocol's own failure text");
    const QString x = QStringLiteral("X");
    struct Case {
        const char* name;
        quint8 natures;
        quint8 ends;
        QString sql;
        QList<QVariant> values;
    };
    // In natures bit n stands for nature n: 0b011 gives natures 0 and 1. In ends bit 0 puts the
    // item at the To end, which finds its parents, and bit 1 at the From end. Natures of 0 or all
    // three bits add no condition. 0b1111000 has its low three bits clear and so counts as 0. With
    // both ends the id is bound twice.
    const QList<Case> cases = {
        { "holding and embedding parents", 0b011, 1,
            QStringLiteral("((RelationshipNature = ?) OR (RelationshipNature = ?)) AND (ToItemId = ?)"),
            { qint64(0), qint64(1), x } },
        { "references from the item", 0b100, 2, QStringLiteral("(RelationshipNature = ?) AND (FromItemId = ?)"),
            { qint64(2), x } },
        { "no nature", 0, 3, QStringLiteral("((FromItemId = ?) OR (ToItemId = ?))"), { x, x } },
        { "every nature", 0b111, 3, QStringLiteral("((FromItemId = ?) OR (ToItemId = ?))"), { x, x } },
        { "bits above 2 ignored", 0b1111000, 1, QStringLiteral("(ToItemId = ?)"), { x } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A static call that merely builds the text and its values, so the result can be compared
        // without a database.
        const auto filter = TOxCvRepositoryAgentLocal::BuildRelshipFilter(x, test.natures, test.ends);
        EXPECT_EQ(filter.Sql, test.sql);
        EXPECT_EQ(filter.Values, test.values);
    }

    const QString message = QStringLiteral("Error filtering item relationships: RelationshipEnds is empty");
    QString raised;
    EXPECT_EQ(RepositoryErrorOf([&] { TOxCvRepositoryAgentLocal::BuildRelshipFilter(x, 1, 0); }, &raised),
        reInvalidParameter);
    EXPECT_EQ(raised, message);
    QStringList ids;
    // 0b100 has neither of the two bits that count for an end, so it is as empty as 0 and is
    // refused with the same message.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->GetRelshipIds(session, x, 1, 0b100, ids); }, &raised), reInvalidParameter);
    EXPECT_EQ(raised, message);
    TOxCvRelshipRecArray recs;
    EXPECT_EQ(RepositoryErrorOf([&] { agent->ReadRelshipRecs(session, x, 1, 0, recs); }), reInvalidParameter);
}

TEST_F(AgentItemRecords, RelationshipsAreSelectedByNatureAndEnd)
{
    // The apostrophe in the id would end a quoted SQL text early, so these reads work only when
    // the id is bound as a value.
    const QString item = QStringLiteral("{it's}");
    AddItem(0, item);
    const QString parent = AddItem();
    const QString child = AddItem();
    const QString target = AddItem();
    const QString held = Relate(parent, item, 0);
    const QString holds = Relate(item, child, 1);
    const QString refers = Relate(item, target, 2);

    struct Case {
        const char* name;
        quint8 natures;
        quint8 ends;
        QStringList expected;
    };
    // Rows come in the order of their ids, and the GUIDs are random, so expectations with more
    // than one id are sorted first.
    QStringList all { held, holds, refers };
    all.sort();
    QStringList outgoing { holds, refers };
    outgoing.sort();
    const QList<Case> cases = {
        { "parents", 0b011, 1, { held } },
        { "children", 0b011, 2, { holds } },
        { "everything", 0, 3, all },
        { "everything leaving", 0b111, 2, outgoing },
        { "references to", 0b100, 1, {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QStringList ids { QStringLiteral("kept") };
        agent->GetRelshipIds(session, item, test.natures, test.ends, ids);
        EXPECT_EQ(ids, QStringList { QStringLiteral("kept") } + test.expected) << "appended in key order";
        // Starts with three blank records that must be gone afterwards: this read replaces its
        // list, while GetRelshipIds above appends to its own.
        TOxCvRelshipRecArray recs(3);
        agent->ReadRelshipRecs(session, item, test.natures, test.ends, recs);
        QStringList recIds;
        for (const TOxCvRelshipRec& rec : recs)
            recIds << rec.Id;
        EXPECT_EQ(recIds, test.expected) << "replaced";
    }

    // An id is a value, never SQL text.
    QStringList ids;
    // Written into the SQL text, this id would make the condition true for other rows. As a value
    // it equals no stored id, so nothing is found.
    agent->GetRelshipIds(session, QStringLiteral("x') OR ('a' = 'a"), 0, 3, ids);
    EXPECT_TRUE(ids.isEmpty());
}

// Every page of the relationships in turn, each starting after the last id
// of the one before; checks that only the last page is short.
QStringList AllPages(IOxCvRepository& agent, qint32 session, const QString& item, quint8 natures, quint8 ends,
    int pageSize, bool baseDefault = false)
{
    // A page shorter than pageSize ends the walk. When the total is a multiple of the size, one
    // more, empty page is read: three ids in pages of three take two calls. pageSize must be at
    // least 1, because with 0 an empty page does not count as short and last() would be called on
    // an empty list.
    QStringList all;
    for (QString after;;) {
        // A fresh list for each page, as the call appends. Naming the interface in the call below
        // bypasses the agent's override and runs the interface's own paging.
        QStringList page;
        if (baseDefault)
            agent.IOxCvRepository::GetRelshipIdsPage(session, item, natures, ends, after, pageSize, page);
        else
            agent.GetRelshipIdsPage(session, item, natures, ends, after, pageSize, page);
        EXPECT_LE(page.size(), pageSize);
        all << page;
        if (page.size() < pageSize)
            return all;
        after = page.last();
    }
}

TEST_F(AgentItemRecords, RelationshipIdsArePagedInIdOrderWithTheirFilters)
{
    const QString folder = AddItem();
    const QString other = AddItem();
    // Fixed ids instead of random ones, so that the order of the pages is known beforehand: the
    // ids sort like their numbers.
    const auto relateAs = [&](int n, const QString& from, const QString& to, quint8 nature) {
        TOxCvRelshipRec rec;
        rec.Id = Guid(n);
        rec.RelationshipNature = nature;
        rec.FromItem = Local(from);
        rec.ToItem = Local(to);
        agent->WriteRelshipRec(session, rec);
        return rec.Id;
    };
    // Written out of id order, holding, embedding and references mixed.
    QStringList held, references;
    // Even numbers hold and odd ones embed, so both natures are mixed throughout the id range from
    // 10 to 19.
    for (int n : { 17, 11, 19, 10, 14, 12, 18, 13, 16, 15 })
        held << relateAs(n, folder, AddItem(), quint8(n % 2));
    for (int n : { 22, 20, 21 })
        references << relateAs(n, folder, AddItem(), 2);
    // The one relationship that has folder at its To end. Its number 5 puts it before the children
    // when both ends are asked for.
    const QString parent = relateAs(5, other, folder, 0);
    // Does not touch folder at either end and must not turn up in any page.
    relateAs(30, other, AddItem(), 0);
    held.sort();
    references.sort();

    struct Case {
        const char* name;
        quint8 natures;
        quint8 ends;
        QStringList expected;
    };
    const QList<Case> cases = {
        { "children", 0b011, 2, held },
        { "everything leaving", 0, 2, held + references },
        { "references leaving", 0b100, 2, references },
        { "parents", 0b011, 1, { parent } },
        { "both ends", 0b111, 3, QStringList { parent } + held + references },
    };
    for (const Case& test : cases) {
        // Single rows, a size that leaves a remainder in most of the cases, an exact fit that
        // needs an empty page to end, and one page with room for all.
        for (int pageSize : { 1, 3, int(test.expected.size()), 50 }) {
            SCOPED_TRACE(std::string(test.name) + ", pages of " + std::to_string(pageSize));
            EXPECT_EQ(AllPages(*agent, session, folder, test.natures, test.ends, pageSize), test.expected);
            // Agents without their own paging page what they list.
            EXPECT_EQ(AllPages(*agent, session, folder, test.natures, test.ends, pageSize, true), test.expected);
        }
    }

    QStringList ids { QStringLiteral("kept") };
    // Sorted, held runs from 10 to 19, so held[2] is number 12. Two ids after it are 13 and 14,
    // which are held[3] and held[4].
    agent->GetRelshipIdsPage(session, folder, 0b011, 2, held[2], 2, ids);
    EXPECT_EQ(ids, QStringList({ QStringLiteral("kept"), held[3], held[4] })) << "appended";
    ids.clear();
    // An empty last id starts at the beginning, so it is the page size of 0 alone that keeps the
    // list empty.
    agent->GetRelshipIdsPage(session, folder, 0b011, 2, QString(), 0, ids);
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_EQ(RepositoryErrorOf([&] { agent->GetRelshipIdsPage(session, folder, 0b011, 0, QString(), 5, ids); }),
        reInvalidParameter);
    // The last id read is a value, never SQL text: other items' rows stay out.
    agent->GetRelshipIdsPage(session, folder, 0, 2, QStringLiteral("!') OR ('a' = 'a"), 100, ids);
    // The exclamation mark sorts before digits, letters and braces, so as a value the text lies
    // before the stored ids and the page starts with the first one. All 13 relationships leaving
    // folder come back, and number 30 of the other item does not.
    EXPECT_EQ(ids, held + references);
}

TEST_F(AgentItemRecords, APageStartsAfterTheLastIdReadWhateverChangedBefore)
{
    const QString folder = AddItem();
    const auto relateAs = [&](int n) {
        TOxCvRelshipRec rec;
        rec.Id = Guid(n);
        rec.FromItem = Local(folder);
        rec.ToItem = Local(AddItem());
        agent->WriteRelshipRec(session, rec);
    };
    // The ids rise in steps of ten, which leaves room to insert rows between them later.
    for (int n : { 10, 20, 30, 40, 50, 60 })
        relateAs(n);
    QStringList first;
    agent->GetRelshipIdsPage(session, folder, 0b011, 2, QString(), 2, first);
    ASSERT_EQ(first, QStringList({ Guid(10), Guid(20) }));

    // A row read and one not read yet go; one lands before the last id read
    // and one after it.
    agent->DeleteRelshipRec(session, Guid(20));
    agent->DeleteRelshipRec(session, Guid(40));
    relateAs(15);
    relateAs(45);
    QStringList rest;
    // The pages are 30 and 45, then 50 and 60, then an empty one that ends the loop. Number 15 was
    // inserted before the last id read and is not returned.
    for (QString after = first.last();;) {
        QStringList page;
        agent->GetRelshipIdsPage(session, folder, 0b011, 2, after, 2, page);
        rest << page;
        if (page.size() < 2)
            break;
        after = page.last();
    }
    EXPECT_EQ(rest, QStringList({ Guid(30), Guid(45), Guid(50), Guid(60) })) << "nothing twice, nothing skipped";
}

TEST_F(AgentItemRecords, AnOpenGivesARepositoryMadeBeforeTheChildrenIndexThatIndex)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    const QString indexName = QStringLiteral("Relationships_IndexRelshipFromItemIdId");
    const QString folder = AddItem();
    const QString place = Relate(folder, AddItem());
    const QString fileName = QDir(dbDir).filePath(OxRepositoryDatabaseFileName);
    const auto indexColumns = [&] {
        TOxSqliteDatabase db(fileName, sofReadWrite);
        TOxSqliteStatement statement(db, QStringLiteral("SELECT name FROM pragma_index_info(?1) ORDER BY seqno"));
        statement.BindText(1, indexName);
        QStringList columns;
        while (statement.Step())
            columns << statement.ColumnText(0);
        return columns;
    };
    // The order of the columns matters: with FromItemId first, the children of one folder stand
    // together, already sorted by Id as the pages need them.
    EXPECT_EQ(indexColumns(), QStringList({ QStringLiteral("FromItemId"), QStringLiteral("Id") }))
        << "made with the table";

    // The agent is closed before the index is dropped, and the block below closes the second
    // connection before the agent opens the file again.
    agent.reset();
    {
        TOxSqliteDatabase db(fileName, sofReadWrite);
        db.Exec(QStringLiteral("DROP INDEX \"%1\"").arg(indexName));
    }
    // Makes sure that the index is really gone, as the check after reopening would otherwise prove
    // nothing.
    ASSERT_TRUE(indexColumns().isEmpty());
    OpenAgent(0);
    EXPECT_EQ(indexColumns(), QStringList({ QStringLiteral("FromItemId"), QStringLiteral("Id") }));
    QStringList ids;
    agent->GetRelshipIdsPage(session, folder, 0, 2, QString(), 10, ids);
    EXPECT_EQ(ids, QStringList { place }) << "the rows stay";

    // Found on the next open, it is left as it is.
    agent.reset();
    OpenAgent(0);
    EXPECT_EQ(indexColumns().size(), 2);
}

TEST_F(AgentItemRecords, ChildRelationshipsArePlainOnes)
{
    const QString referrer = AddItem();
    const QString associated = AddItem();
    const QString target = AddItem();
    // The two links differ in their type alone: 0 is plain, 1 an association. Both are references,
    // so it is the type that decides the answers below.
    Relate(referrer, target, 2, 0);
    Relate(associated, target, 2, 1);
    EXPECT_TRUE(agent->HasChildRelships(session, referrer)) << "a plain reference counts";
    EXPECT_FALSE(agent->HasChildRelships(session, associated)) << "an association does not";
    EXPECT_FALSE(agent->HasChildRelships(session, target)) << "being the To end does not";
}

TEST_F(AgentItemRecords, ItemIdsByTypeAreAppended)
{
    const QString note1 = AddItem(2);
    const QString note2 = AddItem(2);
    AddItem(3);
    QStringList ids { QStringLiteral("kept") };
    agent->GetItemIdsByType(session, 2, ids);
    QStringList notes { note1, note2 };
    // The list has the notes in id order after the entry that was there before; the item of type 3
    // has to stay out.
    notes.sort();
    EXPECT_EQ(ids, QStringList { QStringLiteral("kept") } + notes);
}

TEST_F(AgentItemRecords, AssociationAndTrashRowsGoWithTheirRelationship)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    const QString a = AddItem();
    const QString b = AddItem();
    const QString association = Relate(a, b, 2, 1);
    // Nature 0 with type 2: this relationship holds b, while the association above merely refers
    // to it. That difference decides what the deletes at the end take along.
    const QString trash = Relate(a, b, 0, 2);
    ClearObserved();

    TOxCvAssociationRec assoc;
    assoc.Id = association;
    assoc.Strength = 5;
    assoc.Direction = 1;
    assoc.DescriptionText = QStringLiteral("see also");
    // These relationship ids have no rows. The record is stored and read back without them having
    // to exist.
    assoc.FromRelship = Local(QStringLiteral("{FROM-RELSHIP}"));
    assoc.ToRelship = Local(QStringLiteral("{TO-RELSHIP}"));
    agent->WriteAssociationRec(session, assoc);
    // The same record again, to get a second notice: the first write inserts the row and this one
    // edits it.
    agent->WriteAssociationRec(session, assoc);
    TOxCvAssociationRec assocBack;
    ASSERT_TRUE(agent->ReadAssociationRec(session, association, assocBack));
    EXPECT_TRUE(assocBack == assoc);

    TOxCvTrashRelshipRec trashRec;
    trashRec.Id = trash;
    trashRec.OriginalParent = Local(a);
    trashRec.OriginalRelship = Local(QStringLiteral("{OLD-RELSHIP}"));
    trashRec.OriginalContainingRelshipNature = 1;
    agent->WriteTrashRelshipRec(session, trashRec);
    TOxCvTrashRelshipRec trashBack;
    ASSERT_TRUE(agent->ReadTrashRelshipRec(session, trash, trashBack));
    EXPECT_TRUE(trashBack == trashRec);

    ASSERT_EQ(notices.size(), 3);
    // Id, type code, change kind and nature. Type and nature belong to the relationship and are
    // not part of the extra row that was written, so the agent has to supply them.
    const QList<std::tuple<QString, qint32, quint8, quint8>> expected = {
        { association, 1, OxReposChangeAdded, 2 },
        { association, 1, OxReposChangeModified, 2 },
        { trash, 2, OxReposChangeAdded, 0 },
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notices[i].EntityKind, 1);
        EXPECT_EQ(notices[i].EntityId, std::get<0>(expected[i]));
        EXPECT_EQ(notices[i].TypeCode, std::get<1>(expected[i]));
        EXPECT_EQ(notices[i].ChangeKind, std::get<2>(expected[i]));
        EXPECT_EQ(notices[i].Nature, std::get<3>(expected[i]));
        // A notice caused by writing an extra row carries the nature but leaves the From end
        // empty, unlike one for the relationship itself.
        EXPECT_TRUE(notices[i].From.EntityId.isEmpty());
    }
    EXPECT_TRUE(indexService->Take().isEmpty()) << "association rows queue nothing";

    notices.clear();
    agent->DeleteRelshipRec(session, association);
    agent->DeleteRelshipRec(session, trash);
    EXPECT_FALSE(agent->ReadAssociationRec(session, association, assocBack));
    // A read that finds nothing resets the record, which still held the values read above.
    EXPECT_TRUE(assocBack == TOxCvAssociationRec());
    EXPECT_FALSE(agent->ReadTrashRelshipRec(session, trash, trashBack));
    QList<std::pair<qint32, quint8>> deleted;
    for (const Notice& notice : notices)
        deleted << std::make_pair(notice.TypeCode, notice.ChangeKind);
    // One notice per relationship (the transaction's queue merges that of its
    // extra row into it), and b, whose last holding parent was the trash one.
    const QList<std::pair<qint32, quint8>> expectedDeleted
        = { { 1, OxReposChangeDeleted }, { 2, OxReposChangeDeleted }, { 0, OxReposChangeDeleted } };
    EXPECT_EQ(deleted, expectedDeleted);
}

TEST_F(AgentItemRecords, ItemPathsLeadToEveryRoot)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    // The built-in ids are needed here, because HasPathOutsideDeletedItems recognises the deleted
    // items folder by its id.
    const QString root = QLatin1String(OxRootItemId);
    const QString deleted = QLatin1String(OxDeletedItemsFolderId);
    AddItem(0, root);
    AddItem(0, deleted);
    const QString projects = AddItem();
    const QString archive = AddItem();
    const QString old = AddItem();
    const QString note = AddItem(2);
    Relate(root, deleted);
    Relate(root, projects);
    Relate(deleted, archive);
    Relate(archive, old);
    Relate(projects, note);
    // An embedding counts as a place just like a holding link, so the note gets a second path that
    // runs through the deleted items.
    Relate(old, note, 1);

    QList<QStringList> paths;
    agent.Local()->GetItemPaths(session, note, paths);
    // The order of the paths is not under test, so both lists are sorted before they are compared.
    std::sort(paths.begin(), paths.end());
    QList<QStringList> expected { { root, projects, note }, { root, deleted, archive, old, note } };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);

    // Keeps the paths that contain archive. The list still has two paths from the call before, so
    // this also shows that it is replaced.
    agent.Local()->GetItemPathsThrough(session, note, archive, paths);
    EXPECT_EQ(paths, (QList<QStringList> { { root, deleted, archive, old, note } }));
    EXPECT_TRUE(agent.Local()->HasPathOutsideDeletedItems(session, note));
    // old hangs below archive, which hangs below the deleted items folder, so it has no other way
    // to the root. The folder itself also counts as deleted, while the root does not.
    EXPECT_FALSE(agent.Local()->HasPathOutsideDeletedItems(session, old));
    EXPECT_FALSE(agent.Local()->HasPathOutsideDeletedItems(session, deleted));
    EXPECT_TRUE(agent.Local()->HasPathOutsideDeletedItems(session, root));

    agent.Local()->GetItemPaths(session, root, paths);
    // An item without a parent is its own root: one path with just that item in it.
    EXPECT_EQ(paths, (QList<QStringList> { { root } }));
}

TEST_F(AgentItemRecords, ItemPathsStopAtACycle)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    const QString root = AddItem();
    const QString a = AddItem();
    const QString b = AddItem();
    const QString c = AddItem();
    Relate(root, a);
    Relate(a, b);
    Relate(b, c);
    // Closes the ring a, b, c; the next line adds an item that embeds itself. Going up the parents
    // would not end without a check for items already on the path.
    Relate(c, a);
    Relate(b, b, 1);

    QList<QStringList> paths;
    agent.Local()->GetItemPaths(session, c, paths);
    EXPECT_TRUE(paths.contains(QStringList { root, a, b, c }));
    // Taken by value because removeDuplicates changes the list. It returns how many entries it
    // removed, so 0 means that the path had no item twice.
    for (QStringList path : paths) {
        EXPECT_EQ(path.last(), c);
        EXPECT_EQ(path.removeDuplicates(), 0) << "no item twice on a path";
    }

    // A cycle without a root answers the cycle once.
    const QString x = AddItem();
    const QString y = AddItem();
    Relate(x, y);
    Relate(y, x);
    // Going up from x leads to y, whose parent x is already on the path, so the walk stops there
    // and gives y, x.
    agent.Local()->GetItemPaths(session, x, paths);
    EXPECT_EQ(paths, (QList<QStringList> { { y, x } }));
    // With no root to reach, the pair still counts as being outside the deleted items, because no
    // path leads through that folder.
    EXPECT_TRUE(agent.Local()->HasPathOutsideDeletedItems(session, x));
}

TEST_F(AgentItemRecords, AnotherSessionSeesWhatWasCommitted)
{
    const qint32 other = agent->OpenSession();
    ASSERT_TRUE(agent->StartTransaction(session));
    const QString id = AddItem(2);
    TOxCvItemRec rec;
    // The row is written but its transaction is open, so a second session must not find it yet.
    EXPECT_FALSE(agent->ReadItemRec(other, id, rec)) << "not before the commit";
    agent->CommitTransaction(session);
    EXPECT_TRUE(agent->ReadItemRec(other, id, rec));
    EXPECT_EQ(rec.ItemType, 2);
    agent->CloseSession(other);

    // A closed handle is refused for reading and writing alike, with an error of its own instead
    // of an empty answer.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->ReadItemRec(other, id, rec); }), reInvalidSessionHandle);
    EXPECT_EQ(RepositoryErrorOf([&] { agent->WriteItemRec(other, rec); }), reInvalidSessionHandle);
}

TEST_F(AgentItemRecords, AWriteBlockedByAnotherWriterWaitsThenFails)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    // Sets how long this session's connection keeps trying when the database is locked. It is far
    // longer than the 200 milliseconds the other writer holds on, so a slow machine does not upset
    // the test.
    agent.Local()->GetSessionDatabase(session, 0).Connection().SetBusyTimeout(5000);
    const QString fileName = JoinPath(dbDir, OxRepositoryDatabaseFileName);

    // The other writer lets go within the wait: the write goes through.
    {
        TOxSqliteDatabase writer(fileName);
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write.
        writer.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        // The thread uses writer by reference, so it has to be joined before the block ends and
        // writer is destroyed. Until then the main thread leaves that connection alone.
        std::thread release([&writer] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            writer.Exec(QStringLiteral("COMMIT"));
        });
        const QString id = AddItem(2);
        release.join();
        EXPECT_TRUE(ItemExists(id));
    }

    // It holds on: the write fails with the engine error and leaves nothing.
    agent.Local()->GetSessionDatabase(session, 0).Connection().SetBusyTimeout(100);
    TOxSqliteDatabase writer(fileName);
    writer.Exec(QStringLiteral("BEGIN IMMEDIATE"));
    ClearObserved();
    TOxCvItemRec rec;
    // A fixed id makes it possible to look for the row after the failed write and then to write
    // the same record again.
    rec.Id = QStringLiteral("{BLOCKED}");
    QString message;
    EXPECT_EQ(RepositoryErrorOf([&] { agent->WriteItemRec(session, rec); }, &message), reSystemError);
    EXPECT_FALSE(message.isEmpty());
    // A write that failed must not announce anything: neither a notice nor an index request may be
    // left from it.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(indexService->Take().isEmpty());
    // Gives the lock back, so that what follows tests the session and not the lock.
    writer.Exec(QStringLiteral("ROLLBACK"));
    EXPECT_FALSE(ItemExists(rec.Id));
    agent->WriteItemRec(session, rec);
    EXPECT_TRUE(ItemExists(rec.Id)) << "the session works again once the lock is gone";
}

TEST_F(AgentItemRecords, AnInvalidRecordIsRefusedAndNothingIsWritten)
{
    ClearObserved();
    TOxCvItemRec rec;
    // One character more than the 38 of a GUID with its braces.
    rec.Id = QString(39, QLatin1Char('L'));
    EXPECT_EQ(RepositoryErrorOf([&] { agent->WriteItemRec(session, rec); }), reInvalidParameter);
    EXPECT_TRUE(notices.isEmpty());
    QStringList ids;
    // Type 0 is the default the record would have been stored with, and this fixture starts
    // without any items, so an empty list shows that no row was written.
    agent->GetItemIdsByType(session, 0, ids);
    EXPECT_TRUE(ids.isEmpty());
}

} // namespace

// A folder's relationships read with the items it holds come back as the
// relationships read alone and the items read one by one, after a restart:
// only held items of this repository that exist, whole.
TEST_F(AgentItemRecords, RelationshipsReadWithTheHeldItemsMatchTheReadsOneByOne)
{
    const QString folder = AddItem(0, {}, QStringLiteral("folder"));
    const QString parent = AddItem();
    const QString held = AddItem(3, {}, QStringLiteral("held \u00e4"));
    const QString heldNoRepository = AddItem(0, {}, QStringLiteral("no repository"));
    const QString embedded = AddItem();
    const QString referred = AddItem();
    Relate(parent, folder, 0);
    Relate(folder, held, 0, 0, QStringLiteral("held"));
    Relate(folder, embedded, 1);
    Relate(folder, referred, 2);
    // Met from both ends: still one relationship, and the folder one child.
    Relate(folder, folder, 0);
    // Three ends that are easily mistaken: one without a repository id, which counts as this
    // repository; one in another repository, although an item with the same id is stored here; and
    // one in this repository that has no item row.
    for (const TOxRQId& to : { TOxRQId { QString(), heldNoRepository }, TOxRQId { Guid(900), referred },
             TOxRQId { reposId, Guid(901) } }) {
        TOxCvRelshipRec rec;
        rec.FromItem = Local(folder);
        rec.ToItem = to;
        agent->WriteRelshipRec(session, rec);
    }

    agent.reset();
    OpenAgent(0);
    TOxCvRelshipRecArray alone;
    // Natures 7 and ends 3 ask for every nature at both ends. Five links made with Relate and
    // three from the loop give eight, with the self link counted once.
    agent->ReadRelshipRecs(session, folder, 7, 3, alone);
    ASSERT_EQ(alone.size(), 8);
    QList<TOxCvItemRec> expected;
    // folder is its own child through the self link. The embedded and the referred item are
    // missing because holding is what counts here, unlike in item paths, where an embedding is
    // enough.
    for (const QString& id : { held, heldNoRepository, folder }) {
        TOxCvItemRec rec;
        ASSERT_TRUE(agent->ReadItemRec(session, id, rec));
        expected << rec;
    }
    const auto byId = [](const TOxCvItemRec& a, const TOxCvItemRec& b) { return a.Id < b.Id; };
    // The children's order is not under test, so both lists are sorted by id; the relationships
    // are compared in the order they come.
    std::sort(expected.begin(), expected.end(), byId);

    // Both lists start with blank records, which the call has to replace.
    TOxCvRelshipRecArray relships(2);
    QList<TOxCvItemRec> children(1);
    agent->ReadRelshipRecsAndChildren(session, folder, relships, children);
    EXPECT_EQ(relships, alone) << "every relationship, in key order, replaced";
    std::sort(children.begin(), children.end(), byId);
    EXPECT_EQ(children, expected);

    // The interface's own answer: the relationships alone.
    agent->IOxCvRepository::ReadRelshipRecsAndChildren(session, folder, relships, children);
    // Calling the interface's version also has to clear the children read just before, as it does
    // not supply any itself.
    EXPECT_EQ(relships, alone);
    EXPECT_TRUE(children.isEmpty());

    // A held item has its parent link and no children; an id is a value.
    agent->ReadRelshipRecsAndChildren(session, held, relships, children);
    ASSERT_EQ(relships.size(), 1);
    // The single relationship is the link from folder. It is met at the To end, and a parent is
    // not reported as a child.
    EXPECT_EQ(relships[0].FromItem.EntityId, folder);
    EXPECT_TRUE(children.isEmpty());
    // Taken as SQL text, this id would match other rows; bound as a value it matches none, and
    // both lists come back empty.
    agent->ReadRelshipRecsAndChildren(session, QStringLiteral("x') OR ('a' = 'a"), relships, children);
    EXPECT_TRUE(relships.isEmpty());
    EXPECT_TRUE(children.isEmpty());
}
