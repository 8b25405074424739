/*
 * Checks extension records through the repository agent: the common row, the row of each kind
 * behind it, typed attribute values, attribute sets, and the reads that pick extensions by kind.
 * The tests call the agent directly and then compare up to four results: the record read back, the
 * change notices collected by the fixture, the requests taken from the index service, and row
 * counts read from the database file. Preparation is observed as well, so a test that counts
 * notices or requests clears them just before the action it measures. A second fixture builds on
 * the first with two overlapping attribute sets, to show which values go when a set, a type, an
 * item or a membership is removed.
 */
#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsPath.h"
#include "support/OxAgentTestSupport.h"

#include <QDate>
#include <QLocale>
#include <QMap>
#include <QTime>

#include <gtest/gtest.h>

namespace {

// The part of a change item that the tests compare. TypeCode starts at -1 because 0 is a real kind
// of extension, so an unset code can't pass for one.
struct Notice {
    quint8 EntityKind = 0;
    QString EntityId;
    qint32 TypeCode = -1;
    quint8 ChangeKind = 0;
    TOxRQId From;
};

class AgentExtnRecords : public AgentSuiteTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only returns from that helper. The macro makes SetUp
        // return too, so no agent is opened on folders that were not made.
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        // Both options are needed: the tests read the collected notices as well as the queued
        // index requests.
        OpenAgent(WatchChanges | RecordIndexRequests);
    }

    void OnChangeItem(const TOxChangeItem& item) override
    {
        // Only the entity part of the changed id is kept, so tests compare it with a plain record
        // id. The owner keeps its repository part and is compared with Local().
        notices << Notice { item.EntityKind, item.EntityId.EntityId, item.TypeCode, item.ChangeKind, item.FromId };
    }

    // Pairs an id with this repository's id, the form used by the ends of a relationship, a
    // notice's owner and an index request's entity.
    TOxRQId Local(const QString& id) const { return MakeRQId(reposId, id); }

    QString AddItem(quint8 itemType)
    {
        TOxCvItemRec rec;
        rec.ItemType = itemType;
        // The record goes in without an id, and the write fills in the new one that is returned.
        // Here 0 makes a folder, 2 an ordinary item, 11 an attribute type and 12 an attribute set.
        agent->WriteItemRec(session, rec);
        return rec.Id;
    }

    QString AddExtension(const QString& itemId, quint8 kind)
    {
        // Writes the common Extensions row alone. The row of its kind, such as a value or a set
        // membership, must be written separately under the returned id.
        TOxCvExtensionRec rec;
        rec.ItemId = itemId;
        rec.ExtnType = kind;
        agent->WriteExtensionRec(session, rec);
        return rec.Id;
    }

    // Rows counted straight in the database file, past the agent.
    qint64 Count(const QString& sql)
    {
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
        TOxSqliteStatement statement(database, sql);
        // A COUNT query yields one row, so 0 means an empty table, while -1 means that the
        // statement gave no row at all.
        return statement.Step() ? statement.ColumnInt64(0) : -1;
    }
    qint64 RowsOf(int tableNumber)
    {
        return Count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(OxSqlName(LocalSchemaTableName(tableNumber))));
    }
    qint64 TypedValueRows()
    {
        qint64 rows = 0;
        // Walks the table numbers from Boolean to Money, so the typed value tables must keep
        // consecutive numbers with no other table between them.
        for (int table = tnCAttribBooleanVals; table <= tnCAttribMoneyVals; ++table)
            rows += RowsOf(table);
        return rows;
    }
    // Kind rows whose Extensions row is gone, and typed values whose value
    // extension is gone.
    qint64 Orphans()
    {
        // The two counts look at set memberships and attribute values, the kinds whose clean-up is
        // tested here. Each looks for its ExtnId in Extensions.
        qint64 orphans = Count(QStringLiteral("SELECT COUNT(*) FROM ItemCAttribValueExtns WHERE ExtnId NOT IN "
                                              "(SELECT Id FROM Extensions)"))
            + Count(QStringLiteral("SELECT COUNT(*) FROM ItemCAttribSetTypeExtns WHERE ExtnId NOT IN "
                                   "(SELECT Id FROM Extensions)"));
        for (int table = tnCAttribBooleanVals; table <= tnCAttribMoneyVals; ++table) {
            // Typed rows are checked against the value extension rows, not against Extensions. A
            // typed value left behind counts even if the common row still exists.
            orphans += Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ExtnId NOT IN "
                                            "(SELECT ExtnId FROM ItemCAttribValueExtns)")
                                 .arg(OxSqlName(LocalSchemaTableName(table))));
        }
        return orphans;
    }

    // Forgets what preparation caused. Taking the requests without using them empties the index
    // queue, so a later Take() shows only what came after this call.
    void ClearObserved()
    {
        notices.clear();
        indexService->Take();
    }

    QList<Notice> notices;
};

TEST_F(AgentExtnRecords, ExtensionRowsOfEveryKindAreWrittenReadAndDeletedWithNotices)
{
    // The notices are read right after the calls that cause them, so this test needs an agent that
    // delivers them at once.
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    const QString item = AddItem(2);
    for (quint8 kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        // Clearing in each round lets the check below expect exactly three notices per kind,
        // whatever the earlier kinds produced.
        ClearObserved();
        TOxCvExtensionRec rec;
        rec.ItemId = item;
        rec.ExtnType = kind;
        // Both times are set by hand, with milliseconds, so the record read back can be compared
        // as a whole.
        rec.CreatedTimestamp = TOxDateTime::FromDate(QDate(2022, 5, 6), QTime(7, 8, 9, 10));
        rec.LastModified = TOxDateTime::FromDate(QDate(2023, 1, 2), QTime(3, 4, 5, 6));
        agent->WriteExtensionRec(session, rec);
        // A GUID in braces has 32 hex digits, 4 hyphens and 2 braces, which makes 38 characters.
        ASSERT_EQ(rec.Id.length(), 38) << "an empty id gets a new GUID";

        TOxCvExtensionRec back;
        ASSERT_TRUE(agent->ReadExtensionRec(session, rec.Id, back));
        EXPECT_TRUE(back == rec);

        // The record now has an id, so the same call updates the row. That is why the second
        // notice must say modified and not added.
        rec.LastModified = rec.LastModified + 1.0;
        agent->WriteExtensionRec(session, rec);
        ASSERT_TRUE(agent->ReadExtensionRec(session, rec.Id, back));
        EXPECT_TRUE(back == rec);

        agent->DeleteExtensionRec(session, rec.Id);
        EXPECT_FALSE(agent->ReadExtensionRec(session, rec.Id, back));
        // Deleting a row that is already gone must neither raise an error nor add a fourth notice.
        agent->DeleteExtensionRec(session, rec.Id);

        const quint8 expected[] = { OxReposChangeAdded, OxReposChangeModified, OxReposChangeDeleted };
        ASSERT_EQ(notices.size(), 3) << "a second delete of a missing row reports nothing";
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(notices[i].EntityKind, 2);
            EXPECT_EQ(notices[i].EntityId, rec.Id);
            EXPECT_EQ(notices[i].TypeCode, kind);
            EXPECT_EQ(notices[i].ChangeKind, expected[i]);
            EXPECT_EQ(notices[i].From, Local(item)) << "the owning item rides along";
        }
        // Writing or deleting the common row asks for no indexing, not even for kind 1, because no
        // value text was stored with it.
        EXPECT_TRUE(indexService->Take().isEmpty());
    }
    EXPECT_EQ(RowsOf(tnExtensions), 0);
}

// Runs every kind that has a row of its own through both ways of removal. The first pass deletes
// each extension by itself, the second leaves all five in place until their item is deleted.
TEST_F(AgentExtnRecords, DeletingAnExtensionDeletesTheRowOfItsKind)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    const QString item = AddItem(2);
    struct Case {
        quint8 kind;
        int table;
        // Writes the row of the kind under an extension id that already exists. Items it needs,
        // such as a set or a type, are made inside it, before the notices are cleared.
        std::function<void(const QString&)> writeKindRow;
    };
    const QList<Case> cases = {
        { 0, tnItemCAttribSetTypeExtns,
            [&](const QString& id) {
                TOxItemCAttribSetTypeExtnRec rec { id, AddItem(12) };
                agent->WriteCAttribSetTypeExtnRec(session, rec);
            } },
        { 1, tnItemCAttribValueExtns,
            [&](const QString& id) {
                // Value type 1 is an integer, so this case also writes a typed row. The final
                // count of typed rows shows that it goes along with the extension.
                TOxItemCAttribValueExtnRec rec { id, AddItem(11), 1, QVariant(5) };
                agent->StoreItemCAttribValueExtn(session, rec);
            } },
        { 2, tnAccessControlExtns,
            [&](const QString& id) {
                TOxAccessControlExtnRec rec;
                rec.ExtnId = id;
                agent->WriteAccessControlExtnRec(session, rec);
            } },
        { 3, tnLockExtns,
            [&](const QString& id) {
                TOxLockExtnRec rec;
                rec.ExtnId = id;
                agent->WriteLockExtnRec(session, rec);
            } },
        { 4, tnRecurrenceExtns,
            [&](const QString& id) {
                TOxCvRecurrenceExtnRec rec;
                rec.ExtnId = id;
                agent->WriteRecurrenceExtnRec(session, rec);
            } },
    };
    for (bool throughItem : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            const QString id = AddExtension(item, c.kind);
            c.writeKindRow(id);
            // The count is exactly one in both passes, since the first pass has removed its own
            // row again before the second begins.
            ASSERT_EQ(RowsOf(c.table), 1);
            ClearObserved();
            // In the second pass the extension stays, so that deleting the item afterwards has one
            // row of each listed kind to remove.
            if (throughItem)
                continue;
            agent->DeleteExtensionRec(session, id);
            EXPECT_EQ(RowsOf(c.table), 0);
            // The number of notices is left open, because the row of the kind may be announced
            // too. Only the last one is checked, and it must be the deletion of the extension
            // itself.
            ASSERT_FALSE(notices.isEmpty());
            EXPECT_EQ(notices.last().EntityId, id);
            EXPECT_EQ(notices.last().ChangeKind, OxReposChangeDeleted);
            EXPECT_EQ(notices.last().From, Local(item));
        }
    }
    agent->DeleteItemRec(session, item);
    EXPECT_EQ(RowsOf(tnExtensions), 0) << "an item takes its extensions along";
    for (const Case& c : cases)
        EXPECT_EQ(RowsOf(c.table), 0) << LocalSchemaTableName(c.table).toStdString();
    EXPECT_EQ(TypedValueRows(), 0);
}

// The kinds are a bit mask in which bit n stands for kind n. With kinds 1 and 3 the mask is 2 + 8
// = 10, which here selects two extensions of kind 1 and one of kind 3.
TEST_F(AgentExtnRecords, AnItemsExtensionsAreSelectedByKind)
{
    const QString item = AddItem(2);
    const QString other = AddItem(2);
    QMap<quint8, QStringList> byKind;
    for (quint8 kind : { 0, 1, 1, 3, 5 })
        byKind[kind] << AddExtension(item, kind);
    // An extension of another item, of a kind that is asked for, shows that the read is limited to
    // the item given.
    AddExtension(other, 1);
    QStringList all;
    for (const QStringList& ids : byKind)
        all << ids;
    all.sort();

    struct Case {
        const char* name;
        quint32 kinds;
        QList<quint8> selected;
    };
    // 0x3f sets bits 0 to 5, and 0xc0 sets only bits 6 and 7. As no kind has those two bits, such
    // a mask must act like 0 and select everything, not nothing.
    const QList<Case> cases = {
        { "no kind selects all", 0, { 0, 1, 3, 5 } },
        { "all six kinds spelled out", 0x3f, { 0, 1, 3, 5 } },
        { "only bits past kind 5 count as none", 0xc0, { 0, 1, 3, 5 } },
        { "one kind", 1u << 1, { 1 } },
        { "two kinds", (1u << 1) | (1u << 3), { 1, 3 } },
        { "a kind the item lacks", 1u << 4, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList expected;
        for (quint8 kind : c.selected)
            expected << byKind.value(kind);
        // The ids are new GUIDs, so their order of creation says nothing about key order. Sorting
        // the expected ids gives the order the agent must answer in.
        expected.sort();

        QStringList ids { QStringLiteral("kept") };
        agent->GetExtensionIds(session, item, c.kinds, ids);
        // takeFirst() needs a list that is not empty, so the test stops here if the agent has
        // cleared it.
        ASSERT_FALSE(ids.isEmpty());
        EXPECT_EQ(ids.takeFirst(), QStringLiteral("kept")) << "the list is appended to";
        EXPECT_EQ(ids, expected) << "in key order";

        // The array starts with one blank record. If the read appended to it, that record's empty
        // ids would fail both checks below.
        TOxCvExtensionRecArray recs { TOxCvExtensionRec() };
        agent->ReadExtensionRecs(session, item, c.kinds, recs);
        QStringList read;
        for (const TOxCvExtensionRec& rec : recs) {
            EXPECT_EQ(rec.ItemId, item);
            read << rec.Id;
        }
        EXPECT_EQ(read, expected) << "the array is replaced";
    }
}

namespace {

// The kinds of extension asked for by the batch reads' tests.
struct KindsCase {
    const char* name;
    quint32 kinds;
};
// The last mask is 8 + 32 = 40. It leaves out kinds 0 and 1, so an item that has only those gets
// an empty list.
const KindsCase KindsCases[] = {
    { "no kind selects all", 0 },
    { "all six kinds spelled out", 0x3f },
    { "two kinds", (1u << 3) | (1u << 5) },
};

} // namespace

// A folder's children read together get what each gets read alone, also
// past the first batch of ids, for an unknown item and an item named twice.
TEST_F(AgentExtnRecords, ManyItemsReadTogetherGetTheExtensionIdsEachGetsAlone)
{
    QStringList items;
    for (int i = 0; i < 520; ++i)
        items << AddItem(2);
    // Extensions sit on the first item, on one far into the list and on the last one. Lists
    // shifted by a batch boundary would then show up at 515 or 519.
    for (const int at : { 0, 515, 519 })
        for (const quint8 kind : { 1, 3, 3, 5 })
            AddExtension(items[at], kind);
    // This item has an extension of kind 0 alone: it gets one id when all kinds are read and none
    // under the mask for kinds 3 and 5.
    AddExtension(items[300], 0);
    QStringList asked = items;
    // The list asked for has 522 entries. The unknown id at 520 must get an empty list, and entry
    // 521 repeats item 515 and must get the same ids again.
    asked << QStringLiteral("{00000000-0000-0000-0000-000000000000}") << items[515];

    for (const KindsCase& c : KindsCases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> alone;
        for (const QString& item : asked) {
            QStringList ids;
            agent->GetExtensionIds(session, item, c.kinds, ids);
            alone << ids;
        }
        // Guards against comparing nothing with nothing. Even the narrowest mask leaves item 519
        // three ids, two of kind 3 and one of kind 5.
        ASSERT_FALSE(alone[519].isEmpty());
        QList<QStringList> together { { QStringLiteral("kept") } };
        agent->GetItemsExtensionIds(session, asked, c.kinds, together);
        // There is one list for each id asked, empty ones included, so a caller can match lists to
        // ids by position. With the entry already there that makes 523.
        ASSERT_EQ(together.size(), asked.size() + 1);
        EXPECT_EQ(together.takeFirst(), QStringList { QStringLiteral("kept") }) << "the lists are appended";
        EXPECT_EQ(together, alone);
    }
}

// A folder's links read row by row with the items it holds bring what the
// lists bring, and each item's extension ids as that item's own read answers
// them, for the kinds asked; a reference's item and an item of another
// repository are not read.
TEST_F(AgentExtnRecords, AFoldersChildrenReadWithItsLinksGetTheExtensionIdsEachGetsAlone)
{
    const QString folder = AddItem(0);
    const QString parent = AddItem(0);
    QStringList held;
    for (int i = 0; i < 4; ++i)
        held << AddItem(2);
    for (const quint8 kind : { 1, 3, 3, 5 })
        AddExtension(held[0], kind);
    AddExtension(held[2], 0);
    AddExtension(held[3], 5);
    const QString referred = AddItem(2);
    AddExtension(referred, 1);
    const auto relate = [&](const TOxRQId& from, const TOxRQId& to, quint8 nature) {
        TOxCvRelshipRec rec;
        rec.RelationshipNature = nature;
        rec.FromItem = from;
        rec.ToItem = to;
        agent->WriteRelshipRec(session, rec);
    };
    // The folder's own place in its parent is one of its links as well. It must be delivered
    // without a child, since the folder is the held end here.
    relate(Local(parent), Local(folder), OxNatureHolding);
    for (const QString& item : std::as_const(held))
        relate(Local(folder), Local(item), OxNatureHolding);
    relate(Local(folder), Local(referred), OxNatureReference);
    // The entity id is that of a held item, but the repository differs. A read that matched on the
    // entity id alone would deliver held[0] a second time.
    relate(Local(folder), { QStringLiteral("{00000000-0000-0000-0000-000000000001}"), held[0] }, OxNatureHolding);

    TOxCvRelshipRecArray expectedRelships;
    QList<TOxCvItemRec> expectedChildren;
    agent->ReadRelshipRecsAndChildren(session, folder, expectedRelships, expectedChildren);
    // Seven links are one from the parent, four to held items, one reference and one to the other
    // repository. Only the four held items count as children.
    ASSERT_EQ(expectedRelships.size(), 7);
    ASSERT_EQ(expectedChildren.size(), 4);
    for (const KindsCase& c : KindsCases) {
        SCOPED_TRACE(c.name);
        TOxCvRelshipRecArray relships;
        QList<TOxCvItemRec> children;
        QList<QStringList> extnIds;
        qsizetype rows = 0;
        const bool read = agent->ReadFolderRows(session, folder, c.kinds,
            [&](qsizetype row, TOxCvRelshipRec& relship, TOxCvItemRec* child, QStringList* ids) {
                // Row numbers must start at 0 and rise by one with every call, links without a
                // child included.
                EXPECT_EQ(row, rows++);
                relships << relship;
                // A child and its extension ids come together or not at all, so testing child
                // alone is enough before both are used.
                ASSERT_EQ(child == nullptr, ids == nullptr);
                if (child) {
                    children << *child;
                    extnIds << *ids;
                }
            });
        if (!read) {
            // A server answers each item in a round trip of its own: its caller reads them apart.
            EXPECT_TRUE(agent->IsServerRepository());
            EXPECT_EQ(rows, 0);
            continue;
        }
        // Each record as read alone: texts a row shares with the row before
        // (the folder's end, the repository) are the row's own.
        for (const TOxCvRelshipRec& relship : std::as_const(relships)) {
            TOxCvRelshipRec alone;
            ASSERT_TRUE(agent->ReadRelshipRec(session, relship.Id, alone));
            EXPECT_EQ(relship, alone);
        }
        for (const TOxCvItemRec& child : std::as_const(children)) {
            TOxCvItemRec alone;
            ASSERT_TRUE(agent->ReadItemRec(session, child.Id, alone));
            EXPECT_EQ(child, alone);
        }
        // Rows come in no promised order of links, while the expected list is in id order, so the
        // links are sorted first. The children are not sorted: their order must already match the
        // other read.
        std::sort(relships.begin(), relships.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        EXPECT_EQ(relships, expectedRelships);
        EXPECT_EQ(children, expectedChildren);
        QList<QStringList> alone;
        for (const TOxCvItemRec& child : std::as_const(children)) {
            QStringList ids;
            agent->GetExtensionIds(session, child.Id, c.kinds, ids);
            alone << ids;
        }
        // The ids were collected beside the children, so entry n of both lists belongs to child n.
        EXPECT_EQ(extnIds, alone);
    }
}

TEST_F(AgentExtnRecords, TheMasterCategoryListKeepsTheOrderGiven)
{
    QStringList categories;
    agent->GetCategories(session, categories);
    ASSERT_EQ(categories.size(), 19) << "a new repository has the seeded list";
    EXPECT_EQ(categories.first(), QStringLiteral("Business"));
    EXPECT_EQ(categories.last(), QStringLiteral("Work"));

    // The first list has a repeated name and mixed case out of order, so sorting or dropping
    // duplicates would be noticed. The empty list must clear the stored one, and the last has a
    // letter outside ASCII.
    const QList<QStringList> lists = {
        { QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Zeta"), QStringLiteral("Mitte") },
        {},
        { QStringLiteral("Après-ski") },
    };
    for (const QStringList& list : lists) {
        SCOPED_TRACE(list.join(QLatin1Char(',')).toStdString());
        agent->SetCategories(session, list);
        QStringList back { QStringLiteral("kept") };
        agent->GetCategories(session, back);
        EXPECT_EQ(back, QStringList { QStringLiteral("kept") } + list);
    }
    EXPECT_TRUE(notices.isEmpty()) << "the category list is not announced";

    // A change to the categories belongs to the transaction. After the rollback the last list
    // stored by the loop must be back, so this check depends on the order of the lists above.
    ASSERT_TRUE(agent->StartTransaction(session));
    agent->SetCategories(session, { QStringLiteral("Gone") });
    agent->RollbackTransaction(session);
    QStringList back;
    agent->GetCategories(session, back);
    EXPECT_EQ(back, QStringList { QStringLiteral("Après-ski") });
}

// An attribute type is announced with entity kind 0 and type code 11, as an item, while extensions
// use entity kind 2. Changing it has a change kind of its own in place of the plain modified.
TEST_F(AgentExtnRecords, AttributeTypesAreAnnouncedAsItemsWithTheirOwnChangeKind)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    TOxCAttribTypeItemRec rec;
    rec.ValueType = 7;
    rec.CAFlags = 0x11;
    rec.RestrictedValues = QStringLiteral("1.5\r\n2.25");
    agent->WriteCAttribTypeRec(session, rec);
    ASSERT_EQ(rec.Id.length(), 38);
    TOxCAttribTypeItemRec back;
    ASSERT_TRUE(agent->ReadCAttribTypeRec(session, rec.Id, back));
    EXPECT_TRUE(back == rec);

    // The second write changes only the flags, from 0x11 to 0. The second delete finds nothing and
    // must add no notice, which leaves three in all.
    rec.CAFlags = 0;
    agent->WriteCAttribTypeRec(session, rec);
    agent->DeleteCAttribTypeRec(session, rec.Id);
    agent->DeleteCAttribTypeRec(session, rec.Id);
    EXPECT_FALSE(agent->ReadCAttribTypeRec(session, rec.Id, back));

    const quint8 expected[] = { OxReposChangeAdded, OxReposChangeCAttribType, OxReposChangeDeleted };
    ASSERT_EQ(notices.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notices[i].EntityKind, 0);
        EXPECT_EQ(notices[i].EntityId, rec.Id);
        EXPECT_EQ(notices[i].TypeCode, 11);
        EXPECT_EQ(notices[i].ChangeKind, expected[i]);
    }
}

TEST_F(AgentExtnRecords, SetTypeExtensionsNameTheirSetAndFindTheItemsInIt)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    const QString set = AddItem(12);
    const QString first = AddItem(2);
    const QString second = AddItem(2);
    const QString elsewhere = AddItem(2);
    QStringList members;
    for (const QString& item : { first, second, elsewhere }) {
        TOxItemCAttribSetTypeExtnRec rec;
        rec.ExtnId = AddExtension(item, 0);
        // The third item joins a different set, so the search below has to filter by set and not
        // just return every item with a membership.
        rec.SetId = item == elsewhere ? AddItem(12) : set;
        // The Extensions row and the extra set were announced already. Clearing here leaves only
        // the notice of the membership row, which counts as added although its extension existed
        // before.
        ClearObserved();
        agent->WriteCAttribSetTypeExtnRec(session, rec);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].EntityKind, 2);
        EXPECT_EQ(notices[0].EntityId, rec.ExtnId);
        EXPECT_EQ(notices[0].TypeCode, 0);
        EXPECT_EQ(notices[0].ChangeKind, OxReposChangeAdded);
        TOxItemCAttribSetTypeExtnRec back;
        ASSERT_TRUE(agent->ReadCAttribSetTypeExtnRec(session, rec.ExtnId, back));
        EXPECT_TRUE(back == rec);
        if (item != elsewhere)
            members << item;
    }
    QStringList found;
    agent->GetItemsWithCAttribSet(session, set, found);
    found.sort();
    members.sort();
    // The search answers with the ids of the items, not with those of their extensions. Both lists
    // are sorted because only the contents matter here.
    EXPECT_EQ(found, members);

    // A membership can be written without an extension id. The first write makes one and puts it
    // in the record, so the second write finds the same row and reports it as modified.
    TOxItemCAttribSetTypeExtnRec fresh;
    fresh.SetId = set;
    ClearObserved();
    agent->WriteCAttribSetTypeExtnRec(session, fresh);
    EXPECT_EQ(fresh.ExtnId.length(), 38);
    agent->WriteCAttribSetTypeExtnRec(session, fresh);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1].ChangeKind, OxReposChangeModified);
}

// ---- Values ----

struct ValueCase {
    const char* name;
    qint16 valueType;
    QVariant stored;
    QVariant read;
};

QList<ValueCase> ValueCases()
{
    const TOxDateTime moment = TOxDateTime::FromDate(QDate(2024, 3, 31), QTime(2, 30, 15, 123));
    // The time part of 02:30:15.123 is 9015 seconds and 123 ms, or 9015123 ms into the day. The
    // last time of a day is one less than the milliseconds in a day. Money rounds at the fourth
    // decimal, so 1.23456 is read as 1.2346.
    return {
        { "Boolean", 0, QVariant(true), QVariant(true) },
        { "integer", 1, QVariant(qint32(-2147483647)), QVariant(qint32(-2147483647)) },
        { "string", 2, QVariant(QStringLiteral("Grüße, Welt")), QVariant(QStringLiteral("Grüße, Welt")) },
        { "timestamp to the millisecond", 3, QVariant::fromValue(moment), QVariant::fromValue(moment) },
        { "date keeps its day", 4, QVariant::fromValue(moment),
            QVariant::fromValue(TOxDateTime::FromDate(QDate(2024, 3, 31))) },
        { "date from a QDate", 4, QVariant(QDate(1999, 12, 31)),
            QVariant::fromValue(TOxDateTime::FromDate(QDate(1999, 12, 31))) },
        { "time keeps its place in the day", 5, QVariant::fromValue(moment),
            QVariant::fromValue(TOxDateTime::FromMSecs(((2 * 60 + 30) * 60 + 15) * 1000 + 123)) },
        { "time from a QTime", 5, QVariant(QTime(23, 59, 59, 999)),
            QVariant::fromValue(TOxDateTime::FromMSecs(TOxDateTime::MSecsPerDay - 1)) },
        { "float", 6, QVariant(-1.0e-300), QVariant(-1.0e-300) },
        { "money to four decimals", 7, QVariant(1.23456), QVariant(1.2346) },
    };
}

TEST_F(AgentExtnRecords, ValuesOfEveryTypeRoundTripInTheirOwnTableWhateverTheLocale)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    // Dates never pass through text, so neither the zone nor the locale matters.
    TOxScopedTimeZone zone("Pacific/Chatham");
    const QLocale oldLocale;
    // German writes a decimal comma, so a float or money value that went through locale text would
    // not come back the same.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString item = AddItem(2);
    const QString type = AddItem(11);
    for (const ValueCase& c : ValueCases()) {
        SCOPED_TRACE(c.name);
        TOxItemCAttribValueExtnRec rec;
        rec.ExtnId = AddExtension(item, 1);
        rec.TypeId = type;
        rec.ValueType = c.valueType;
        rec.Value = c.stored;
        ClearObserved();
        agent->StoreItemCAttribValueExtn(session, rec);
        TOxItemCAttribValueExtnRec back;
        ASSERT_TRUE(agent->ReadCAttribValueExtnRec(session, rec.ExtnId, back));
        EXPECT_EQ(back.TypeId, type);
        EXPECT_EQ(back.ValueType, c.valueType);
        EXPECT_EQ(back.Value, c.read) << back.Value.toString().toStdString();
        // Two cases each share the date and the time table. The count is still one, because every
        // round ends by deleting its extension.
        EXPECT_EQ(RowsOf(CAttribValueTable(c.valueType)), 1);

        ASSERT_EQ(notices.size(), 1) << "the typed row is announced with its extension";
        EXPECT_EQ(notices[0].EntityKind, 2);
        EXPECT_EQ(notices[0].EntityId, rec.ExtnId);
        EXPECT_EQ(notices[0].TypeCode, 1);
        EXPECT_EQ(notices[0].ChangeKind, OxReposChangeAdded);

        // A null value removes the typed row; the extension still reads, and
        // is announced as changed, never as deleted.
        ClearObserved();
        rec.Value = QVariant();
        agent->StoreItemCAttribValueExtn(session, rec);
        ASSERT_TRUE(agent->ReadCAttribValueExtnRec(session, rec.ExtnId, back));
        EXPECT_FALSE(back.Value.isValid());
        EXPECT_EQ(RowsOf(CAttribValueTable(c.valueType)), 0);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].ChangeKind, OxReposChangeModified);

        ClearObserved();
        // Storing a value again makes a new typed row, yet the extension was there all along. The
        // notice follows the extension and so says modified.
        rec.Value = c.stored;
        agent->StoreItemCAttribValueExtn(session, rec);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].ChangeKind, OxReposChangeModified) << "a new typed row of a stored extension";

        agent->DeleteExtensionRec(session, rec.ExtnId);
        EXPECT_FALSE(agent->ReadCAttribValueExtnRec(session, rec.ExtnId, back));
    }
    QLocale::setDefault(oldLocale);
    EXPECT_EQ(Orphans(), 0);
}

// Each store of a string value queues one request of type 4 for the extension, carrying the text.
// The first step also gives the record its id, so the later steps change the same value.
TEST_F(AgentExtnRecords, StringValuesQueueTheirItemsAttributeTextForTheWordIndex)
{
    TOxItemCAttribValueExtnRec rec;
    rec.TypeId = AddItem(11);
    rec.ValueType = 2;
    struct Step {
        const char* name;
        QVariant value;
        int requests;
        quint8 reqType;
    };
    const QList<Step> steps = {
        { "text", QVariant(QStringLiteral("red wine")), 1, 4 },
        { "empty text rebuilds the item's row", QVariant(QString()), 1, 4 },
        { "null rebuilds the item's row too", QVariant(), 1, 4 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        rec.Value = step.value;
        ClearObserved();
        agent->StoreItemCAttribValueExtn(session, rec);
        const QList<TOxIndexServiceReq> requests = indexService->Take();
        ASSERT_EQ(requests.size(), step.requests);
        if (step.requests == 1) {
            EXPECT_EQ(requests[0].ReqType, step.reqType);
            EXPECT_EQ(requests[0].Entity, Local(rec.ExtnId));
            EXPECT_EQ(requests[0].EntityType, 2);
            EXPECT_EQ(requests[0].EntitySubtype, 1);
            // A null value turns into an empty string here, so the last two steps expect the same
            // request with no text in it.
            EXPECT_EQ(requests[0].TextContent, step.value.toString());
        }
    }
    rec.Value = QStringLiteral("gone soon");
    agent->StoreItemCAttribValueExtn(session, rec);
    // Drops the request made by the store, so the check after the delete sees only what the delete
    // itself queued, which must be nothing.
    indexService->Take();
    agent->DeleteCAttribValueExtnRec(session, rec.ExtnId);
    EXPECT_TRUE(indexService->Take().isEmpty());
    EXPECT_EQ(RowsOf(tnCAttribStringVals), 0);
}

TEST_F(AgentExtnRecords, AValueThatDoesNotSuitItsTypeIsRefusedBeforeAnythingIsWritten)
{
    OX_LOCAL_AGENT_ONLY("a server agent takes a date text in the item model's fixed form");
    TOxItemCAttribValueExtnRec rec;
    rec.TypeId = AddItem(11);
    rec.ValueType = 3;
    rec.Value = QVariant::fromValue(TOxDateTime::FromDate(QDate(2020, 2, 29)));
    agent->StoreItemCAttribValueExtn(session, rec);
    // Copied after the store, so it holds the new extension id as well as the good value that must
    // survive every refusal.
    const TOxItemCAttribValueExtnRec stored = rec;

    struct Case {
        const char* name;
        qint16 valueType;
        QVariant value;
    };
    // Text is refused for a date even in ISO form. Type 8 lies just past money, the highest value
    // type used in these tests.
    const QList<Case> cases = {
        { "date as locale text", 3, QVariant(QStringLiteral("01.03.2020 10:00")) },
        { "date as ISO text", 4, QVariant(QStringLiteral("2020-03-01")) },
        { "integer from words", 1, QVariant(QStringLiteral("twelve")) },
        { "no such value type", 8, QVariant(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad value is tried on the stored extension and on a new one. The first must not
        // damage the old value, the second must leave no new row.
        for (const QString& extnId : { stored.ExtnId, QString() }) {
            TOxItemCAttribValueExtnRec bad = stored;
            bad.ExtnId = extnId;
            bad.ValueType = c.valueType;
            bad.Value = c.value;
            ClearObserved();
            EXPECT_EQ(RepositoryErrorOf([&] { agent->StoreItemCAttribValueExtn(session, bad); }), reInvalidParameter);
            // An empty id that stays empty shows that the refusal comes before an id is handed
            // out.
            EXPECT_EQ(bad.ExtnId, extnId);
            EXPECT_TRUE(notices.isEmpty());
        }
        TOxItemCAttribValueExtnRec back;
        ASSERT_TRUE(agent->ReadCAttribValueExtnRec(session, stored.ExtnId, back));
        EXPECT_TRUE(back == stored);
        EXPECT_EQ(RowsOf(tnItemCAttribValueExtns), 1);
        EXPECT_EQ(TypedValueRows(), 1);
    }
}

TEST_F(AgentExtnRecords, AValueStoredUnderAnotherTypeLeavesNoRowInItsFormerTable)
{
    TOxItemCAttribValueExtnRec rec;
    rec.TypeId = AddItem(11);
    rec.ValueType = 1;
    rec.Value = 42;
    agent->StoreItemCAttribValueExtn(session, rec);
    // The record kept the id from the first store, so this changes the type of the same extension.
    // The row in the integer table must go as the one in the float table appears.
    rec.ValueType = 6;
    rec.Value = 42.5;
    agent->StoreItemCAttribValueExtn(session, rec);
    EXPECT_EQ(RowsOf(tnCAttribIntegerVals), 0);
    EXPECT_EQ(RowsOf(tnCAttribFloatVals), 1);
    TOxItemCAttribValueExtnRec back;
    ASSERT_TRUE(agent->ReadCAttribValueExtnRec(session, rec.ExtnId, back));
    EXPECT_EQ(back.Value, QVariant(42.5));
}

TEST_F(AgentExtnRecords, AMissingTypedRowReadsAsANullValue)
{
    OX_LOCAL_AGENT_ONLY("looks inside the local repository");
    TOxItemCAttribValueExtnRec rec;
    rec.TypeId = AddItem(11);
    rec.ValueType = 5;
    agent->StoreItemCAttribValueExtn(session, rec);
    TOxItemCAttribValueExtnRec back;
    // The record starts with a value in it, so the read has to clear it actively. Otherwise the
    // old 7 would look like a stored value.
    back.Value = 7;
    ASSERT_TRUE(agent->ReadCAttribValueExtnRec(session, rec.ExtnId, back));
    EXPECT_FALSE(back.Value.isValid());

    // A String row whose Value is NULL reads as the empty text.
    rec.ValueType = 2;
    rec.Value = QStringLiteral("x");
    agent->StoreItemCAttribValueExtn(session, rec);
    {
        // Changes the row behind the agent's back, with no WHERE because this is the only string
        // value. The block closes the connection before the agent reads again.
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName));
        TOxSqliteStatement statement(database, QStringLiteral("UPDATE CAttribStringVals SET Value = NULL"));
        statement.Step();
    }
    ASSERT_TRUE(agent->ReadCAttribValueExtnRec(session, rec.ExtnId, back));
    // This is a valid variant holding an empty string, unlike the invalid one above: here the
    // typed row exists and only its content is NULL.
    EXPECT_EQ(back.Value, QVariant(QString()));
}

// ---- Clean-up ----

// Set A lists types T1 and T2, set B lists T2 and T3. X is in A and B with
// a value for each type; Y is in A alone with values for T1 and T2.
class AgentCAttribCleanUp : public AgentExtnRecords {
protected:
    void SetUp() override
    {
        AgentExtnRecords::SetUp();
        for (const char* name : { "T1", "T2", "T3" }) {
            const QString id = AddItem(11);
            TOxCAttribTypeItemRec type;
            type.Id = id;
            type.ValueType = 2;
            // The item already exists under this id, and this write adds its attribute type data.
            // All three types hold strings, so every value of the fixture ends up in one table.
            agent->WriteCAttribTypeRec(session, type);
            typeIds[QLatin1String(name)] = id;
            typeNames[id] = QLatin1String(name);
        }
        setA = AddItem(12);
        setB = AddItem(12);
        for (const auto& [set, type] : { std::pair { setA, "T1" }, { setA, "T2" }, { setB, "T2" }, { setB, "T3" } })
            Refer(set, typeIds[QLatin1String(type)]);
        x = AddItem(2);
        y = AddItem(2);
        xInA = Join(x, setA);
        xInB = Join(x, setB);
        yInA = Join(y, setA);
        for (const char* type : { "T1", "T2", "T3" })
            Value(x, type);
        for (const char* type : { "T1", "T2" })
            Value(y, type);
        // Building the fixture causes many notices. They are dropped here so that a test sees only
        // those of its own action.
        ClearObserved();
    }

    void Refer(const QString& from, const QString& to)
    {
        TOxCvRelshipRec rec;
        rec.RelationshipNature = 2;
        rec.FromItem = Local(from);
        rec.ToItem = Local(to);
        agent->WriteRelshipRec(session, rec);
    }

    // Makes both rows of a membership and returns the extension id. The tests can then end the
    // membership through either row, and the two ways have different effects.
    QString Join(const QString& item, const QString& set)
    {
        TOxItemCAttribSetTypeExtnRec rec;
        rec.ExtnId = AddExtension(item, 0);
        rec.SetId = set;
        agent->WriteCAttribSetTypeExtnRec(session, rec);
        return rec.ExtnId;
    }

    void Value(const QString& item, const char* type)
    {
        TOxItemCAttribValueExtnRec rec;
        rec.ExtnId = AddExtension(item, 1);
        rec.TypeId = typeIds[QLatin1String(type)];
        rec.ValueType = 2;
        rec.Value = QStringLiteral("%1 of an item").arg(QLatin1String(type));
        agent->StoreItemCAttribValueExtn(session, rec);
    }

    // The types an item still has a value for.
    QStringList ValuesOf(const QString& item)
    {
        QStringList ids;
        agent->GetExtensionIds(session, item, 1u << 1, ids);
        QStringList types;
        for (const QString& id : ids) {
            TOxItemCAttribValueExtnRec rec;
            EXPECT_TRUE(agent->ReadCAttribValueExtnRec(session, id, rec));
            EXPECT_TRUE(rec.Value.isValid());
            types << typeNames.value(rec.TypeId, QStringLiteral("?"));
        }
        types.sort();
        return types;
    }

    // An extension whose membership row is gone is reported as "(no set)". The parenthesis sorts
    // before the letters, so it comes first in the expected lists.
    QStringList SetsOf(const QString& item)
    {
        QStringList ids;
        agent->GetExtensionIds(session, item, 1u << 0, ids);
        QStringList sets;
        for (const QString& id : ids) {
            TOxItemCAttribSetTypeExtnRec rec;
            if (!agent->ReadCAttribSetTypeExtnRec(session, id, rec))
                sets << QStringLiteral("(no set)");
            else
                sets << (rec.SetId == setA ? QStringLiteral("A") : rec.SetId == setB ? QStringLiteral("B") : rec.SetId);
        }
        sets.sort();
        return sets;
    }

    QMap<QString, QString> typeIds;
    QMap<QString, QString> typeNames;
    // The last three are the extension ids of the memberships, not ids of items or sets.
    QString setA, setB, x, y, xInA, xInB, yInA;
};

// A value goes when its type is deleted, or when its item loses the last of its sets that lists
// the type. X without B loses T3, which only B lists, but keeps T2, which A lists too. Deleting
// the membership's extension directly is the exception and keeps the values.
TEST_F(AgentCAttribCleanUp, ValuesGoWithTheTypeOrSetThatKeptThemAndOnlyThen)
{
    struct Case {
        const char* name;
        std::function<void()> action;
        QStringList xValues, yValues, xSets, ySets;
    };
    const QList<Case> cases = {
        { "nothing happens", [] {}, { "T1", "T2", "T3" }, { "T1", "T2" }, { "A", "B" }, { "A" } },
        // Leaving a set through the extension keeps the values, for when the
        // item joins the set again.
        { "X leaves A through its extension", [&] { agent->DeleteExtensionRec(session, xInA); }, { "T1", "T2", "T3" },
            { "T1", "T2" }, { "B" }, { "A" } },
        { "Y leaves A through its extension", [&] { agent->DeleteExtensionRec(session, yInA); }, { "T1", "T2", "T3" },
            { "T1", "T2" }, { "A", "B" }, {} },
        // Its Extensions row stays for the caller to delete.
        { "X leaves B through the set-type row", [&] { agent->DeleteCAttribSetTypeExtnRec(session, xInB); },
            { "T1", "T2" }, { "T1", "T2" }, { "(no set)", "A" }, { "A" } },
        { "X leaves A through the set-type row, then its extension",
            [&] {
                // The order matters. Deleting the extension first would take the membership row
                // along and keep T1, as the case further up shows.
                agent->DeleteCAttribSetTypeExtnRec(session, xInA);
                agent->DeleteExtensionRec(session, xInA);
            },
            { "T2", "T3" }, { "T1", "T2" }, { "B" }, { "A" } },
        { "set A is deleted", [&] { agent->DeleteItemRec(session, setA); }, { "T2", "T3" }, {}, { "B" }, {} },
        { "set B is deleted", [&] { agent->DeleteItemRec(session, setB); }, { "T1", "T2" }, { "T1", "T2" }, { "A" },
            { "A" } },
        { "type T2 is deleted", [&] { agent->DeleteItemRec(session, typeIds[QStringLiteral("T2")]); }, { "T1", "T3" },
            { "T1" }, { "A", "B" }, { "A" } },
        { "item X is deleted", [&] { agent->DeleteItemRec(session, x); }, {}, { "T1", "T2" }, {}, { "A" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on the fixture as made, inside a transaction rolled back after it.
        ASSERT_TRUE(agent->StartTransaction(session));
        c.action();
        EXPECT_EQ(ValuesOf(x), c.xValues);
        EXPECT_EQ(ValuesOf(y), c.yValues);
        EXPECT_EQ(SetsOf(x), c.xSets);
        EXPECT_EQ(SetsOf(y), c.ySets);
        EXPECT_EQ(Orphans(), 0);
        agent->RollbackTransaction(session);
        // Confirms that the rollback brought the values back, since the next case starts from the
        // same fixture.
        EXPECT_EQ(ValuesOf(x), (QStringList { "T1", "T2", "T3" }));
    }
}

// X leaves A by the way that removes values. T2 is still listed by B, so T1's value is the only
// one to go, and its deletion must be announced like that of the membership.
TEST_F(AgentCAttribCleanUp, LeavingASetAnnouncesEveryValueThatWent)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    agent->DeleteCAttribSetTypeExtnRec(session, xInA);
    agent->DeleteExtensionRec(session, xInA);
    QStringList deletedExtns;
    for (const Notice& notice : notices) {
        EXPECT_EQ(notice.EntityKind, 2);
        EXPECT_EQ(notice.ChangeKind, OxReposChangeDeleted);
        EXPECT_EQ(notice.From, Local(x)) << "each names the item it was taken from";
        // Code 1 picks the value extensions and leaves out the membership, which has code 0. Ids
        // are gathered once each, because one extension may be announced more than once.
        if (notice.TypeCode == 1 && !deletedExtns.contains(notice.EntityId))
            deletedExtns << notice.EntityId;
    }
    ASSERT_EQ(deletedExtns.size(), 1) << "only T1's value";
    TOxCvExtensionRec gone;
    EXPECT_FALSE(agent->ReadExtensionRec(session, deletedExtns[0], gone));
    // The fixture stores five string values, three for X and two for Y, so one removal leaves
    // four.
    EXPECT_EQ(RowsOf(tnCAttribStringVals), 4);
    EXPECT_EQ(Orphans(), 0);
}

TEST_F(AgentCAttribCleanUp, ASetTypeRowWhoseExtensionIsGoneIsDeletedWithoutTouchingValues)
{
    OX_LOCAL_AGENT_ONLY("a server agent hands change notices over at its next poll");
    {
        // Removes only the common row, past the agent, and leaves the membership row alone. No
        // notice comes from this, so the one counted below belongs to the agent's delete.
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName));
        TOxSqliteStatement statement(database, QStringLiteral("DELETE FROM Extensions WHERE Id = ?1"));
        statement.BindText(1, xInA);
        statement.Step();
    }
    agent->DeleteCAttribSetTypeExtnRec(session, xInA);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].EntityId, xInA);
    EXPECT_EQ(notices[0].ChangeKind, OxReposChangeDeleted);
    TOxItemCAttribSetTypeExtnRec rec;
    EXPECT_FALSE(agent->ReadCAttribSetTypeExtnRec(session, xInA, rec));
    // Without the Extensions row nothing tells which item the membership belonged to. T1 therefore
    // stays, although leaving A through an intact membership row would have removed it.
    EXPECT_EQ(ValuesOf(x), (QStringList { "T1", "T2", "T3" }));
}

} // namespace
