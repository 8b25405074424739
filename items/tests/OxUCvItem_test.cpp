/*
 * Runs items of the in-memory repository through their setters, loading, storing, streams,
 * copying, held reports and tree walks, and checks what reaches the item, the update queue and the
 * rows. Most tests follow one path: a change marks the item modified and queues an entry for the
 * session, Commit writes the queued entries, and a new object read with GetItem(id, true) shows
 * what was stored. Discard drops the queue instead and leaves the objects as they are. The
 * fixtures share one repository per test, so a test or loop round that counts queue entries has to
 * begin with an empty queue. The last two tests use the class registry alone, with no repository
 * behind the items.
 */
#include "OxUCvAlarmItem.h"
#include "OxUCvCAttributes.h"
#include "OxUCvDirWatcherItem.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvNoteItem.h"
#include "OxUCvReferenceFormatItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvSearchItem.h"
#include "OxUCvServices.h"
#include "OxUCvStream.h"
#include "OxUCvTaskItem.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QDomDocument>
#include <QSet>
#include <QStringList>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;

// The fixture registers the class under this code and does not take it out again, so the walk over
// all 256 codes in the last test may meet it too. It must differ from 250, which the registry test
// expects to find free.
constexpr quint8 TwoLevelItemType = 201;

// An item class with a level of its own (kept in memory only), to show that
// each level keeps its flags and reads its stream values after its parent's.
class TTwoLevelItem : public TOxCvItem {
public:
    using TOxCvItem::TOxCvItem;

    quint8 GetItemType() const override { return TwoLevelItemType; }
    // Both levels have to be loaded. Setting only the base flag, as ClassLevelsKeepTheirOwnFlags
    // does with a qualified call, still gives false here.
    bool IsLoaded() const override { return TOxCvItem::IsLoaded() && FOwnLoaded; }
    void SetLoaded(bool value) override
    {
        TOxCvItem::SetLoaded(value);
        FOwnLoaded = value;
    }
    // One changed level is enough. Neither SetLoaded nor Load clears this level's flag; only
    // SetOwnModified(false) does.
    bool IsModified() const override { return TOxCvItem::IsModified() || FOwnModified; }
    // The base load comes first because it may throw, for a missing row for example; this level
    // then stays unloaded. There is no row for Extra and Number, so a load leaves them as they
    // are.
    void Load(bool force) override
    {
        TOxCvItem::Load(force);
        FOwnLoaded = true;
    }
    // The base call must leave the stream exactly behind its own values, because a second reader
    // starts here at the current position. Extra and Number are read in the order WriteToStream
    // writes them; swapping them on one side only would break the format. The flags are set last,
    // so a read that throws does not mark this level loaded.
    void ReadFromStream(TOxStream& stream) override
    {
        TOxCvItem::ReadFromStream(stream);
        TOxCvStreamReader reader(stream);
        Extra = reader.ReadString();
        Number = reader.ReadInteger();
        FOwnLoaded = true;
        FOwnModified = true;
    }
    // Base values first, then Extra, then Number: the order ReadFromStream depends on.
    void WriteToStream(TOxStream& stream) override
    {
        TOxCvItem::WriteToStream(stream);
        TOxCvStreamWriter writer(stream);
        writer.WriteString(Extra);
        writer.WriteInteger(Number);
    }
    // Changes this level's flag alone and queues nothing, so a test can tell the two levels' flags
    // apart.
    void SetOwnModified(bool value) { FOwnModified = value; }

    // Plain fields without setters: assigning them neither marks the item modified nor queues an
    // update.
    QString Extra;
    qint32 Number = 0;

private:
    bool FOwnLoaded = false;
    bool FOwnModified = false;
};

// Collects the ids in the iterator's own order. First() rewinds it, so one that was already walked
// may be passed in; afterwards it stands at its end.
QStringList Ids(IOxInterfaceIterator<IOxCvItem>& iterator)
{
    QStringList ids;
    for (iterator.First(); !iterator.IsDone(); iterator.Next()) {
        ids << iterator.GetCurrent()->GetId();
    }
    return ids;
}

// Each test gets a fixture object of its own, and with it a new repository and an empty queue. The
// class registrations, in contrast, are shared by the whole process.
class CvItemTest : public ::testing::Test {
protected:
    CvItemTest()
    {
        // Runs again for every test of the fixture, so the registry has to accept the same class
        // and code repeatedly.
        RegisterCvItemClass<TTwoLevelItem>(TwoLevelItemType);
        // Covers extension types 0 to 5 inclusive, the same range from which the clone test builds
        // one extension each.
        for (quint8 type = 0; type <= 5; ++type) {
            RegisterMemTestExtnClass(type);
        }
    }

    // The pointer is borrowed: Repo keeps the object, so nothing may use it after the fixture is
    // gone.
    TOxAllRepositoriesContext* Context() { return Repo.Context.get(); }
    TOxInfoSvcs* InfoSvcs() { return Repo.InfoSvcs.get(); }
    // Looking at the queue does not empty it: the clone test checks for its entry here and the
    // commit after that still writes the clone.
    QList<TOxISPendingUpdateInfo> Pending() { return Repo.InfoSvcs->GetPendingUpdates(Repo.Session()); }

    // A stored item read afresh from its row: loaded, not modified, nothing queued.
    TItemPtr CleanStoredItem(TOxDateTime lastModified = TOxDateTime(40000.5))
    {
        TItemPtr item = Repo.NewItem(0);
        // This setter keeps the given value, while most others put the current time into
        // LastModified. Any further setter placed after this line could therefore overwrite the
        // requested time.
        item->SetLastModified(lastModified);
        Repo.Commit();
        // The row must be committed before this. The result is a separate object from the one
        // created above, which is why it starts out unmodified.
        TItemPtr clean = Repo.GetItem(item->GetId(), true);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(clean->IsLoaded());
        EXPECT_FALSE(clean->IsModified());
        EXPECT_EQ(Repo.InfoSvcs->GetPendingUpdates(Repo.Session()).size(), 0);
        return clean;
    }

    // A path as the ids of its items, top first.
    static QString PathText(TOxCvItemPath& path, const QMap<QString, QString>& names)
    {
        QStringList parts;
        for (int i = 0; i < path.GetCount(); ++i) {
            // An id missing from the map is shown as the id itself, so an unexpected item is
            // visible in the failure text.
            parts << names.value(path.GetItem(i)->GetId(), path.GetItem(i)->GetId());
        }
        return parts.join(QLatin1Char('/'));
    }

    // Turns each path into one string such as R/A/I, so a whole list of paths can be compared at
    // once.
    static QStringList PathTexts(IOxCvItemPathList& paths, const QMap<QString, QString>& names)
    {
        QStringList texts;
        for (int i = 0; i < paths.GetCount(); ++i) {
            texts << PathText(*paths.GetPath(i), names);
        }
        // Sorting makes the comparison independent of the order in which the routes were found.
        // Expected lists must therefore be written in sorted order, B/I before R/A/I.
        texts.sort();
        return texts;
    }

    // Built before the constructor body runs, so the repository already exists when the classes
    // are registered.
    TOxMemRepositoryFixture Repo;
};

// One setter under test, with one call that must change nothing and one that must change
// something.
struct SetterCase {
    // Names the case in failure output, and also picks out LastModified, whose time needs its own
    // treatment.
    const char* name;
    // Hands the item its own current value back, which must leave it untouched.
    std::function<void(IOxCvItem&)> setSame;
    // Must give a value that differs from the one on a newly stored item; otherwise the setter
    // rightly does nothing and the case fails.
    std::function<void(IOxCvItem&)> setNew;
    // Whether setting a new value stamps LastModified with the current time.
    bool stamps;
};

// Each setter compares first. An equal value has no effect at all; a different one marks the item
// modified, queues exactly one entry and, for most properties, stamps LastModified. A new setter
// needs a row in this table with the right stamps value.
TEST_F(CvItemTest, SettersCompareStampAndNotify)
{
    const TOxDateTime old(40000.5);
    const SetterCase cases[] = {
        { "IsEmbedded", [](IOxCvItem& i) { i.SetIsEmbedded(i.GetIsEmbedded()); },
            [](IOxCvItem& i) { i.SetIsEmbedded(!i.GetIsEmbedded()); }, true },
        { "HasChildren", [](IOxCvItem& i) { i.SetHasChildren(i.GetHasChildren()); },
            [](IOxCvItem& i) { i.SetHasChildren(!i.GetHasChildren()); }, true },
        { "HasAttachments", [](IOxCvItem& i) { i.SetHasAttachments(i.GetHasAttachments()); },
            [](IOxCvItem& i) { i.SetHasAttachments(!i.GetHasAttachments()); }, true },
        { "DuplicateCaptionsHolding",
            [](IOxCvItem& i) { i.SetDuplicateCaptionsHolding(i.GetDuplicateCaptionsHolding()); },
            [](IOxCvItem& i) { i.SetDuplicateCaptionsHolding(3); }, true },
        { "DuplicateCaptionsReference",
            [](IOxCvItem& i) { i.SetDuplicateCaptionsReference(i.GetDuplicateCaptionsReference()); },
            [](IOxCvItem& i) { i.SetDuplicateCaptionsReference(2); }, true },
        { "DuplicateCaptionsEmbedding",
            [](IOxCvItem& i) { i.SetDuplicateCaptionsEmbedding(i.GetDuplicateCaptionsEmbedding()); },
            [](IOxCvItem& i) { i.SetDuplicateCaptionsEmbedding(3); }, true },
        { "OwnerId", [](IOxCvItem& i) { i.SetOwnerId(i.GetOwnerId()); },
            [](IOxCvItem& i) { i.SetOwnerId(QStringLiteral("user-1")); }, true },
        { "ChildrenSortStyle", [](IOxCvItem& i) { i.SetChildrenSortStyle(i.GetChildrenSortStyle()); },
            [](IOxCvItem& i) { i.SetChildrenSortStyle(1); }, true },
        { "CreatedTimestamp", [](IOxCvItem& i) { i.SetCreatedTimestamp(i.GetCreatedTimestamp()); },
            [](IOxCvItem& i) { i.SetCreatedTimestamp(TOxDateTime(39000.0)); }, true },
        { "LastModified", [](IOxCvItem& i) { i.SetLastModified(i.GetLastModified()); },
            [](IOxCvItem& i) { i.SetLastModified(TOxDateTime(39000.0)); }, false },
        { "LastIndexed", [](IOxCvItem& i) { i.SetLastIndexed(i.GetLastIndexed()); },
            [](IOxCvItem& i) { i.SetLastIndexed(TOxDateTime(41000.0)); }, false },
        { "CategoriesText", [](IOxCvItem& i) { i.SetCategoriesText(i.GetCategoriesText()); },
            [](IOxCvItem& i) { i.SetCategoriesText(QStringLiteral("alpha,beta")); }, true },
        { "Categories",
            [](IOxCvItem& i) {
                // A separate list with the same lines, so the setter has to compare contents and
                // not the identity of the list.
                TOxStringList same;
                same.AddStrings(i.GetCategories());
                i.SetCategories(same);
            },
            [](IOxCvItem& i) {
                TOxStringList lines;
                lines.Add(QStringLiteral("gamma"));
                i.SetCategories(lines);
            },
            true },
        // Texts compare case-sensitively: a change of case is a change.
        { "Descrip", [](IOxCvItem& i) { i.SetDescrip(i.GetDescrip()); },
            [](IOxCvItem& i) { i.SetDescrip(i.GetDescrip().toUpper() + QStringLiteral("X")); }, true },
        { "ImageIndex", [](IOxCvItem& i) { i.SetImageIndex(i.GetImageIndex()); },
            [](IOxCvItem& i) { i.SetImageIndex(7); }, true },
        { "Expanded", [](IOxCvItem& i) { i.SetExpanded(i.GetExpanded()); }, [](IOxCvItem& i) { i.SetExpanded(true); },
            false },
        { "DoNotIndexContent", [](IOxCvItem& i) { i.SetDoNotIndexContent(i.GetDoNotIndexContent()); },
            [](IOxCvItem& i) { i.SetDoNotIndexContent(true); }, true },
        { "SortDescending", [](IOxCvItem& i) { i.SetSortDescending(i.GetSortDescending()); },
            [](IOxCvItem& i) { i.SetSortDescending(true); }, true },
        { "ReadOnly", [](IOxCvItem& i) { i.SetReadOnly(i.GetReadOnly()); }, [](IOxCvItem& i) { i.SetReadOnly(true); },
            true },
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new item for each case, so no earlier setter can have marked it modified or moved its
        // time.
        TItemPtr item = CleanStoredItem(old);

        c.setSame(*item);
        EXPECT_FALSE(item->IsModified());
        EXPECT_TRUE(Pending().isEmpty());
        EXPECT_EQ(item->GetLastModified(), old);

        // The two clock readings enclose the call, so the stamp can be checked without knowing its
        // exact value. Both bounds are inclusive because the clock may not advance between the
        // calls.
        const TOxDateTime before = NowUtc();
        c.setNew(*item);
        const TOxDateTime after = NowUtc();
        EXPECT_TRUE(item->IsModified());
        const QList<TOxISPendingUpdateInfo> pending = Pending();
        // ASSERT, because the next line indexes the list.
        ASSERT_EQ(pending.size(), 1);
        // An entry holds the kind of object (0 for an item, 1 for a relationship), its id, the
        // kind of change (2 for modified, 0 for new) and whether it was queued with force.
        EXPECT_EQ(pending[0], (TOxISPendingUpdateInfo { 0, item->GetId(), 2, false }));
        // A property that does not stamp must leave the time at 40000.5. LastModified fits neither
        // branch: its own setter has just replaced that time with 39000.0.
        if (c.stamps) {
            EXPECT_GE(item->GetLastModified(), before);
            EXPECT_LE(item->GetLastModified(), after);
        } else if (std::string(c.name) != "LastModified") {
            EXPECT_EQ(item->GetLastModified(), old);
        }
        // Without this the commit in the next round would also write this round's item.
        Repo.Discard();
    }
}

// The flags share one integer. Comparing the whole value, not just the two getters, shows that
// setting or clearing one bit leaves the others alone.
TEST_F(CvItemTest, FlagSettersTouchOnlyTheirBit)
{
    TItemPtr item = CleanStoredItem();
    item->SetExpanded(true);
    item->SetReadOnly(true);
    EXPECT_EQ(item->GetItemFlags(), OxItemFlagExpanded | OxItemFlagReadOnly);
    item->SetExpanded(false);
    EXPECT_EQ(item->GetItemFlags(), OxItemFlagReadOnly);
    EXPECT_FALSE(item->GetExpanded());
    EXPECT_TRUE(item->GetReadOnly());
    EXPECT_FALSE(item->GetSortDescending());
    EXPECT_FALSE(item->GetDoNotIndexContent());
}

TEST_F(CvItemTest, ImageIndexSetterAlwaysSetsTheDisplayImage)
{
    TItemPtr item = CleanStoredItem();
    // Moves the display image away from the image index so that the next call has something to put
    // right. This index is not a stored property, so it does not mark the item modified.
    item->SetDisplayImageIndex(12);
    // The stored index is given its own value, so nothing is reported, yet the display index still
    // goes from 12 back to it. The setter has to do that part before or apart from its comparison.
    item->SetImageIndex(item->GetImageIndex());
    EXPECT_EQ(item->GetDisplayImageIndex(), item->GetImageIndex());
    EXPECT_FALSE(item->IsModified());
}

// The policies are properties of the item, but the child collection applies them. Both copies must
// agree, after a setter call as well as after a read from the row.
TEST_F(CvItemTest, CaptionPoliciesReachTheChildCollection)
{
    TItemPtr item = CleanStoredItem();
    item->SetDuplicateCaptionsHolding(OxCaptionPolicyAppendNumber);
    item->SetDuplicateCaptionsReference(OxCaptionPolicyRefuse);
    item->SetDuplicateCaptionsEmbedding(OxCaptionPolicyRefuse);
    EXPECT_EQ(item->GetChildRelationships().GetHoldingPolicy(), OxCaptionPolicyAppendNumber);
    EXPECT_EQ(item->GetChildRelationships().GetReferencePolicy(), OxCaptionPolicyRefuse);
    EXPECT_EQ(item->GetChildRelationships().GetEmbeddingPolicy(), OxCaptionPolicyRefuse);
    // The parent collection keeps its defaults.
    EXPECT_EQ(item->GetParentRelationships().GetHoldingPolicy(), OxCaptionPolicyRefuse);
    Repo.Commit();

    TItemPtr reloaded = Repo.GetItem(item->GetId(), true);
    // An item that is already loaded is not read again by an unforced load, so the policies
    // checked below come from the first reading of the row.
    reloaded->Load(false);
    EXPECT_EQ(reloaded->GetChildRelationships().GetHoldingPolicy(), OxCaptionPolicyAppendNumber);
    EXPECT_EQ(reloaded->GetChildRelationships().GetReferencePolicy(), OxCaptionPolicyRefuse);
}

// A change of owner is passed on along embedding links, here two levels down, so setting it on the
// outermost item is enough. The walk has to remember where it has been, or a cycle would keep it
// going.
TEST_F(CvItemTest, OwnerReachesTheWholeEmbeddedTree)
{
    TItemPtr container = Repo.NewItem(0);
    TItemPtr embedded = Repo.NewItem(0);
    TItemPtr inner = Repo.NewItem(0);
    container->GetChildRelationships().AddItem(embedded, OxNatureEmbedding, QStringLiteral("One"));
    embedded->GetChildRelationships().AddItem(inner, OxNatureEmbedding, QStringLiteral("Two"));
    // A damaged repository may close an embedding cycle; the change still ends.
    inner->GetChildRelationships().AddItem(container, OxNatureEmbedding, QStringLiteral("Back"));
    Repo.Commit();

    container->SetOwnerId(QStringLiteral("owner-7"));
    Repo.Commit();
    // Each item is read afresh, so this checks the rows and not just the objects in memory.
    for (const TItemPtr& item : { container, embedded, inner }) {
        EXPECT_EQ(Repo.GetItem(item->GetId(), true)->GetOwnerId(), QStringLiteral("owner-7"));
    }
}

TEST_F(CvItemTest, LoadsLazilyAndIdGettersNeverLoad)
{
    TItemPtr stored = Repo.NewItem(0);
    stored->SetDescrip(QStringLiteral("stored text"));
    stored->SetCategoriesText(QStringLiteral("one,\"two words\""));
    Repo.Commit();

    // Made by hand instead of through GetItem, so that it knows only its id and has read nothing
    // yet.
    auto lazy = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    lazy->SetId(stored->GetId());
    // The combined id is put together from the repository's id and the item's id, neither of which
    // needs the row.
    EXPECT_EQ(lazy->GetRQId(), MakeRQId(Repo.RepositoryId(), stored->GetId()));
    lazy->SetDisplayImageIndex(3);
    EXPECT_FALSE(lazy->GetLoaded());
    // The row exists, but the item learns this only by loading it.
    EXPECT_FALSE(lazy->IsStored());

    // The first getter that needs the row loads it behind the caller's back. That load counts
    // neither as a change nor as a new item.
    EXPECT_EQ(lazy->GetDescrip(), QStringLiteral("stored text"));
    EXPECT_TRUE(lazy->IsLoaded());
    EXPECT_TRUE(lazy->IsStored());
    EXPECT_FALSE(lazy->IsModified());
    EXPECT_EQ(
        lazy->GetCategories().ToStringList(), (QStringList { QStringLiteral("one"), QStringLiteral("two words") }));

    // A loaded item is read again only when forced.
    TItemPtr other = Repo.GetItem(stored->GetId(), true);
    // Another object for the same row. Nothing passes its change on to lazy, which keeps the old
    // text until it is told to read again.
    other->SetDescrip(QStringLiteral("changed elsewhere"));
    Repo.Commit();
    lazy->Load(false);
    EXPECT_EQ(lazy->GetDescrip(), QStringLiteral("stored text"));
    lazy->Load(true);
    EXPECT_EQ(lazy->GetDescrip(), QStringLiteral("changed elsewhere"));
}

// An explicit load and the hidden load inside a getter have to fail alike: same code 6, same
// message with the id in it.
TEST_F(CvItemTest, LoadOfAMissingRowRaisesNotFound)
{
    auto missing = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    const QString id = NewGUIDString();
    missing->SetId(id);
    const QString message = QStringLiteral("Error loading item \"%1\": Not found.").arg(id);
    ExpectRepositoryError([&] { missing->Load(false); }, 6, message);
    ExpectRepositoryError([&] { missing->GetDescrip(); }, 6, message);
    // A failed load leaves the item unloaded, so a later getter tries again and raises the error
    // again instead of returning empty values.
    EXPECT_FALSE(missing->IsLoaded());
}

// Calls that need a missing part raise code 2 and name that part. GetRepositoryId is the exception
// and returns an empty id, so callers cannot rely on an error there.
TEST_F(CvItemTest, MissingServicesAndUnloadedStoreRaiseCode2)
{
    auto noServices = std::make_shared<TOxMemTestItem>(Context(), nullptr, 0);
    ExpectRepositoryError([&] { noServices->Load(false); }, 2, QStringLiteral("Error: InfoSvcs is unassigned."));
    ExpectRepositoryError([&] { noServices->GetSessionId(); }, 2, QStringLiteral("Error: InfoSvcs is unassigned."));
    EXPECT_TRUE(noServices->GetRepositoryId().isEmpty());

    auto noContext = std::make_shared<TOxMemTestItem>(nullptr, InfoSvcs(), 0);
    ExpectRepositoryError([&] { noContext->GetSessionId(); }, 2, QStringLiteral("Error: AllRepCtxt is unassigned."));

    auto unloaded = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    // Force does not override this check: an item without data would write an empty row over a
    // real one.
    ExpectRepositoryError([&] { unloaded->Store(true); }, 2, QStringLiteral("TOxCvItem.Store: Data not loaded"));

    // Without information services a loaded item changes quietly.
    noServices->SetLoaded(true);
    noServices->SetDescrip(QStringLiteral("local"));
    // The flag is kept by the item itself, so it is set even though there is no queue to report
    // to.
    EXPECT_TRUE(noServices->IsModified());
    ExpectRepositoryError([&] { noServices->Store(false); }, 2, QStringLiteral("Error: InfoSvcs is unassigned."));
}

// Store writes for any one of three reasons: force, a modified item, or an item that has no row
// yet. Each is tried with the other two absent, and the agent's write log tells whether a row was
// written.
TEST_F(CvItemTest, StoreWritesWhenForcedModifiedOrNew)
{
    TItemPtr item = CleanStoredItem();
    // Filled from its record by the information services, the item is stored.
    EXPECT_TRUE(item->IsStored());
    const QString writeRow = QStringLiteral("WriteItemRec %1").arg(item->GetId());
    // Creating the item logged a write of its own, which would make the check after the unforced
    // store fail.
    Repo.Agent->ClearWriteLog();

    item->Store(false);
    EXPECT_FALSE(Repo.Agent->GetWriteLog().contains(writeRow));

    item->Store(true);
    EXPECT_TRUE(Repo.Agent->GetWriteLog().contains(writeRow));

    Repo.Agent->ClearWriteLog();
    item->SetDescrip(QStringLiteral("changed"));
    // Drops the queued entry but not the modified flag. The write seen below thus comes from Store
    // itself and not from a commit.
    Repo.Discard();
    item->Store(false);
    EXPECT_TRUE(Repo.Agent->GetWriteLog().contains(writeRow));
    EXPECT_FALSE(item->IsModified());
    EXPECT_EQ(Repo.GetItem(item->GetId(), true)->GetDescrip(), QStringLiteral("changed"));

    // A new item without an id is written under a new one.
    auto fresh = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    // Store refuses an item that is not loaded, so a new one has to be marked first.
    fresh->SetLoaded(true);
    EXPECT_FALSE(fresh->IsStored());
    // Neither forced nor changed by a setter: the missing row is what makes this store write.
    fresh->Store(false);
    EXPECT_TRUE(IsGUIDString(fresh->GetId()));
    EXPECT_TRUE(fresh->IsStored());
    EXPECT_TRUE(Repo.GetItem(fresh->GetId(), true) != nullptr);
}

TEST_F(CvItemTest, ChangedCategoriesReachTheCategoryRows)
{
    TItemPtr item = Repo.NewItem(0);
    // Four categories: alpha, two words, with,comma and say "hi". A space after a separating comma
    // is dropped, quotes keep a comma inside a category, and a doubled quote inside quotes stands
    // for one quote character.
    item->SetCategoriesText(QStringLiteral("alpha, \"two words\",\"with,comma\",\"say \"\"hi\"\"\""));
    Repo.Commit();
    const QStringList expected = { QStringLiteral("alpha"), QStringLiteral("two words"), QStringLiteral("with,comma"),
        QStringLiteral("say \"hi\"") };
    QStringList stored;
    // Reads the category rows through the agent, past the item, so an item that merely remembers
    // its text cannot pass. The order of the rows is compared too.
    Repo.Agent->GetItemCategories(Repo.Session(), item->GetId(), stored);
    EXPECT_EQ(stored, expected);

    TItemPtr reloaded = Repo.GetItem(item->GetId(), true);
    EXPECT_EQ(reloaded->GetCategories().ToStringList(), expected);
    EXPECT_EQ(reloaded->GetCategoriesText(), item->GetCategoriesText());
}

// An item holding categories that loses them, set here or read again after
// another object cleared the row, holds none.
TEST_F(CvItemTest, ClearedCategoriesLeaveNoneOnTheItemAndInTheRows)
{
    TItemPtr item = Repo.NewItem(0);
    item->SetCategoriesText(QStringLiteral("alpha,beta"));
    Repo.Commit();
    // Loaded while the categories still exist, so that the later forced load has old values to
    // remove.
    TItemPtr other = Repo.GetItem(item->GetId(), true);
    ASSERT_EQ(other->GetCategoriesText(), QStringLiteral("alpha,beta"));

    item->SetCategoriesText(QString());
    Repo.Commit();
    // Qt treats a null and an empty string as equal, so this holds for either.
    EXPECT_EQ(item->GetCategoriesText(), QString());
    EXPECT_EQ(item->GetCategories().GetCount(), 0);
    QStringList stored;
    Repo.Agent->GetItemCategories(Repo.Session(), item->GetId(), stored);
    EXPECT_TRUE(stored.isEmpty());

    // Force is needed because the object is loaded already. A load that only filled in categories
    // it found would leave alpha,beta standing.
    other->Load(true);
    EXPECT_EQ(other->GetCategoriesText(), QString());
    EXPECT_EQ(Repo.GetItem(item->GetId(), true)->GetCategoriesText(), QString());
}

// U+0000 is an ordinary character of a category, whichever way the text
// arrives; reading it once looped for ever.
TEST_F(CvItemTest, ACategoryHoldingUPlus0000IsKeptOnEveryPath)
{
    const QChar nul(char16_t(0));
    // Splits at the two commas into three categories: a, U+0000, b; then U+0000 alone; then c,
    // U+0000. The space before c is trimmed, but U+0000 is not a blank and not an end of text, so
    // it stays at either edge.
    const QString text = QStringLiteral("a") + nul + QStringLiteral("b,") + nul + QStringLiteral(", c") + nul;
    const QStringList expected
        = { QStringLiteral("a") + nul + QStringLiteral("b"), QString(nul), QStringLiteral("c") + nul };

    TItemPtr item = Repo.NewItem(0);
    item->SetCategoriesText(text);
    EXPECT_EQ(item->GetCategories().ToStringList(), expected) << "setter";
    Repo.Commit();

    TItemPtr stored = Repo.GetItem(item->GetId(), true);
    EXPECT_EQ(stored->GetCategories().ToStringList(), expected) << "stored row";
    QStringList rows;
    Repo.Agent->GetItemCategories(Repo.Session(), item->GetId(), rows);
    EXPECT_EQ(rows, expected) << "category rows";

    TOxMemoryStream stream;
    item->WriteToStream(stream);
    // Writing leaves the position at the end; without going back there would be nothing to read.
    stream.SetPosition(0);
    auto streamed = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    streamed->ReadFromStream(stream);
    EXPECT_EQ(streamed->GetCategories().ToStringList(), expected) << "item stream";

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("CvItem"));
    // Set directly on the element, since U+0000 cannot occur in the text of an XML document and no
    // parser would deliver it.
    element.setAttribute(QStringLiteral("categories"), text);
    element.setAttribute(QStringLiteral("imageIndex"), 0);
    auto imported = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    QDomElement out;
    imported->ReadXML(element, out, nullptr);
    EXPECT_EQ(imported->GetCategories().ToStringList(), expected) << "XML import";
    Repo.Discard();
}

// Nearly every field gets a value unlike that of a new item, so one left out of the stream or read
// in the wrong place shows up. A field added to the stream needs a value and a check here.
TEST_F(CvItemTest, StreamRoundTripReproducesEveryField)
{
    TItemPtr source = Repo.NewItem(0);
    source->SetIsEmbedded(true);
    source->SetHasAttachments(true);
    source->SetChildrenSortStyle(4);
    source->SetCreatedTimestamp(TOxDateTime(40100.25));
    source->SetLastIndexed(TOxDateTime(40200.75));
    source->SetCategoriesText(QStringLiteral("one,\"two words\""));
    // 704 characters, 700 of them outside ASCII, so the text is long and its length in UTF-8 bytes
    // differs from its length in characters.
    source->SetDescrip(QString(700, QChar(0x00E9)) + QStringLiteral(" end"));
    // Too large for one byte, so a narrower field in the stream would lose part of it.
    source->SetImageIndex(300);
    source->SetDuplicateCaptionsHolding(3);
    source->SetDuplicateCaptionsReference(2);
    source->SetDuplicateCaptionsEmbedding(3);
    source->SetOwnerId(QStringLiteral("owner-1"));
    source->SetExpanded(true);
    source->SetReadOnly(true);
    // Set after all the others, because most of those setters replace LastModified with the
    // current time.
    source->SetLastModified(TOxDateTime(40300.5));
    // Empties the queue, so the single entry checked at the end can only come from reading the
    // copy.
    Repo.Commit();

    TOxMemoryStream stream;
    source->WriteToStream(stream);
    stream.SetPosition(0);
    auto copy = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    copy->ReadFromStream(stream);
    // The read used up exactly what was written. Bytes left over would be taken for the start of
    // whatever follows in the stream.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());

    EXPECT_EQ(copy->GetId(), source->GetId());
    EXPECT_EQ(copy->GetIsEmbedded(), source->GetIsEmbedded());
    EXPECT_EQ(copy->GetHasChildren(), source->GetHasChildren());
    EXPECT_EQ(copy->GetHasAttachments(), source->GetHasAttachments());
    EXPECT_EQ(copy->GetItemFlags(), source->GetItemFlags());
    EXPECT_EQ(copy->GetChildrenSortStyle(), 4);
    EXPECT_EQ(copy->GetCreatedTimestamp(), TOxDateTime(40100.25));
    EXPECT_EQ(copy->GetLastModified(), TOxDateTime(40300.5));
    EXPECT_EQ(copy->GetLastIndexed(), TOxDateTime(40200.75));
    EXPECT_EQ(copy->GetCategoriesText(), source->GetCategoriesText());
    EXPECT_EQ(copy->GetDescrip(), source->GetDescrip());
    EXPECT_EQ(copy->GetImageIndex(), 300);
    // The display index follows the image index that was read.
    EXPECT_EQ(copy->GetDisplayImageIndex(), 300);
    EXPECT_EQ(copy->GetDuplicateCaptionsHolding(), 3);
    EXPECT_EQ(copy->GetDuplicateCaptionsReference(), 2);
    EXPECT_EQ(copy->GetDuplicateCaptionsEmbedding(), 3);
    EXPECT_EQ(copy->GetChildRelationships().GetHoldingPolicy(), 3);
    EXPECT_EQ(copy->GetOwnerId(), QStringLiteral("owner-1"));

    // Reading fills the item and treats the result as a change to be written. It does not mark it
    // stored, although a row with this id exists, because the values did not come from that row.
    EXPECT_TRUE(copy->IsLoaded());
    EXPECT_TRUE(copy->IsModified());
    EXPECT_FALSE(copy->IsStored());
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 0, source->GetId(), 2, false } }));
}

// Two objects stand one behind the other in one stream. If any level read too much or too little,
// the rest of the first object and all of the second would be out of step.
TEST_F(CvItemTest, EachClassLevelReadsItsValuesAfterItsParents)
{
    auto first = std::make_shared<TTwoLevelItem>(Context(), InfoSvcs());
    first->SetLoaded(true);
    first->SetId(NewGUIDString());
    // Longer than a reader's buffer, so the base reader reads ahead into the
    // values of the next level and must give them back.
    first->SetDescrip(QString(3000, QLatin1Char('d')));
    first->Extra = QStringLiteral("level two");
    // Negative and outside the range of 16 bits, so both the sign and the full width have to
    // survive.
    first->Number = -40000;
    auto second = std::make_shared<TTwoLevelItem>(Context(), InfoSvcs());
    second->SetLoaded(true);
    second->SetId(NewGUIDString());
    second->Extra = QStringLiteral("second object");
    Repo.Discard();

    TOxMemoryStream stream;
    first->WriteAllToStream(stream);
    second->WriteAllToStream(stream);
    stream.SetPosition(0);

    auto firstCopy = std::make_shared<TTwoLevelItem>(Context(), InfoSvcs());
    auto secondCopy = std::make_shared<TTwoLevelItem>(Context(), InfoSvcs());
    firstCopy->ReadAllFromStream(stream);
    secondCopy->ReadAllFromStream(stream);
    EXPECT_EQ(firstCopy->GetDescrip(), first->GetDescrip());
    EXPECT_EQ(firstCopy->Extra, QStringLiteral("level two"));
    EXPECT_EQ(firstCopy->Number, -40000);
    EXPECT_EQ(secondCopy->GetId(), second->GetId());
    EXPECT_EQ(secondCopy->Extra, QStringLiteral("second object"));
    // After both objects the stream must be used up to its last byte.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

TEST_F(CvItemTest, ClassLevelsKeepTheirOwnFlags)
{
    auto item = std::make_shared<TTwoLevelItem>(Context(), InfoSvcs());
    // The qualified name bypasses the override, so only the base level is marked. GetLoaded then
    // reports true for that level while IsLoaded, which asks both, reports false.
    item->TOxCvItem::SetLoaded(true);
    EXPECT_TRUE(item->GetLoaded());
    EXPECT_FALSE(item->IsLoaded());
    item->SetLoaded(true);
    EXPECT_TRUE(item->IsLoaded());
    EXPECT_FALSE(item->IsModified());
    item->SetOwnModified(true);
    EXPECT_TRUE(item->IsModified());
}

TEST_F(CvItemTest, ReadingAnUndoStreamRestoresTheStoredItem)
{
    TItemPtr item = Repo.NewItem(0);
    item->SetDescrip(QStringLiteral("before"));
    item->SetCategoriesText(QStringLiteral("old"));
    Repo.Commit();
    TOxMemoryStream undo;
    // Taken after the commit, so the stream holds the state to which the item is to return,
    // categories included.
    item->WriteToStream(undo);

    item->SetDescrip(QStringLiteral("after"));
    item->SetCategoriesText(QStringLiteral("new"));
    Repo.Commit();

    undo.SetPosition(0);
    // The read marks the item modified and queues it, which is why a plain Commit is enough to
    // write the old values back. The category rows have to follow as well, not just the item's own
    // row.
    item->ReadFromStream(undo);
    Repo.Commit();
    EXPECT_EQ(Repo.GetItem(item->GetId(), true)->GetDescrip(), QStringLiteral("before"));
    QStringList categories;
    Repo.Agent->GetItemCategories(Repo.Session(), item->GetId(), categories);
    EXPECT_EQ(categories, QStringList { QStringLiteral("old") });
}

TEST_F(CvItemTest, DamagedStreamLeavesTheItemAsItWas)
{
    TItemPtr item = CleanStoredItem();
    item->SetDescrip(QStringLiteral("keep me"));
    Repo.Commit();
    TOxMemoryStream full;
    item->WriteToStream(full);
    const QByteArray bytes = full.Bytes();

    TOxMemoryStream cut;
    // Only the last five bytes are missing, so most values are read before the error occurs. The
    // item therefore may not take over any value until all of them have arrived.
    cut.WriteBuffer(bytes.left(bytes.size() - 5));
    cut.SetPosition(0);
    // A separate, unmodified object, so the checks below can tell whether the failed read touched
    // it.
    auto target = Repo.GetItem(item->GetId(), true);
    EXPECT_THROW(target->ReadFromStream(cut), EReadError);
    EXPECT_EQ(target->GetDescrip(), QStringLiteral("keep me"));
    EXPECT_FALSE(target->IsModified());
}

TEST_F(CvItemTest, CopyFieldsCopiesOnlyTheFourFlagBits)
{
    // Neither context nor services: copying fields works on the two objects alone and needs no
    // repository.
    auto source = std::make_shared<TOxMemTestItem>(nullptr, nullptr, 0);
    TOxCvItemRec rec;
    rec.Id = NewGUIDString();
    // The value 64 is a bit outside the four named flags. It is set here so that the copy can be
    // seen to leave it behind.
    rec.ItemFlags
        = 64 | OxItemFlagExpanded | OxItemFlagDoNotIndexContent | OxItemFlagSortDescending | OxItemFlagReadOnly;
    rec.Descrip = QStringLiteral("source");
    rec.ImageIndex = -1;
    rec.DuplicateCaptionsHolding = 3;
    source->AssignFromRec(rec);
    source->SetDisplayImageIndex(9);

    auto target = std::make_shared<TOxMemTestItem>(nullptr, nullptr, 0);
    // The id is taken as given, without a check that it has the form of a GUID.
    target->CopyFields(*source, QStringLiteral("{new}"));
    EXPECT_TRUE(target->IsLoaded());
    EXPECT_TRUE(target->IsModified());
    EXPECT_EQ(target->GetId(), QStringLiteral("{new}"));
    EXPECT_EQ(target->GetItemFlags(),
        OxItemFlagExpanded | OxItemFlagDoNotIndexContent | OxItemFlagSortDescending | OxItemFlagReadOnly);
    EXPECT_EQ(target->GetDescrip(), QStringLiteral("source"));
    // Copied on its own account: derived from the image index it would be -1, not 9.
    EXPECT_EQ(target->GetDisplayImageIndex(), 9);
    EXPECT_EQ(target->GetChildRelationships().GetHoldingPolicy(), 3);
}

// A clone is a new item that shares nothing with its source by id: the item, its embedded items at
// every depth and its extensions all get new ids. Access control is left out and has to be copied
// by a separate call.
TEST_F(CvItemTest, CloneCopiesFieldsEmbeddedItemsAndExtensionsButNotAccessControl)
{
    TItemPtr source = Repo.NewItem(0);
    source->SetDescrip(QStringLiteral("original"));
    source->SetOwnerId(QStringLiteral("owner"));
    TItemPtr embedded = Repo.NewItem(0);
    embedded->SetDescrip(QStringLiteral("embedded"));
    TItemPtr inner = Repo.NewItem(0);
    source->GetChildRelationships().AddItem(embedded, OxNatureEmbedding, QStringLiteral("Attachment"));
    embedded->GetChildRelationships().AddItem(inner, OxNatureEmbedding, QStringLiteral("Inner"));
    // Remembers the ids of the source's extensions, to show later that the copies are new ones and
    // not the same rows attached to two items.
    QSet<QString> sourceExtnIds;
    for (quint8 type = 0; type <= 5; ++type) {
        IOxCvExtensionPtr extension = Context()->CreateExtension(InfoSvcs(), type);
        extension->SetId(NewGUIDString());
        extension->SetLoaded(true);
        source->GetExtensions().Add(extension);
        sourceExtnIds.insert(extension->GetId());
    }
    Repo.Commit();

    // Without an id the clone makes a GUID for itself. It is queued as new with force and gets its
    // row at the next commit.
    TItemPtr clone = source->Clone(QString());
    ASSERT_TRUE(clone);
    EXPECT_TRUE(IsGUIDString(clone->GetId()));
    EXPECT_NE(clone->GetId(), source->GetId());
    EXPECT_TRUE(Pending().contains(TOxISPendingUpdateInfo { 0, clone->GetId(), 0, true }));
    Repo.Commit();

    TItemPtr stored = Repo.GetItem(clone->GetId(), true);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetDescrip(), QStringLiteral("original"));
    EXPECT_EQ(stored->GetOwnerId(), QStringLiteral("owner"));

    QList<quint8> types;
    // A mask of 0 selects extensions of all types; otherwise bit n stands for type n, as in 1u <<
    // OxExtnTypeAccessControl below.
    auto extensions = stored->GetExtensionsIterator(0);
    for (extensions->First(); !extensions->IsDone(); extensions->Next()) {
        IOxCvExtensionPtr extension = extensions->GetCurrent();
        types << extension->GetExtnType();
        EXPECT_FALSE(sourceExtnIds.contains(extension->GetId()));
        EXPECT_EQ(extension->GetItemId(), clone->GetId());
    }
    // Sorted because the test does not depend on the order in which the extensions come back.
    std::sort(types.begin(), types.end());
    // Six types went in and four come out: 2 and 3 are not carried over by a clone.
    EXPECT_EQ(types, (QList<quint8> { 0, 1, 4, 5 }));

    auto embeddedCopies = stored->GetRelatedItemsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    const QStringList copyIds = Ids(*embeddedCopies);
    ASSERT_EQ(copyIds.size(), 1);
    // The embedded item is copied too. A link to the original would let a change in one container
    // show up in the other.
    EXPECT_NE(copyIds[0], embedded->GetId());
    TItemPtr embeddedCopy = Repo.GetItem(copyIds[0]);
    EXPECT_EQ(embeddedCopy->GetDescrip(), QStringLiteral("embedded"));
    EXPECT_TRUE(embeddedCopy->GetIsEmbedded());
    // The copied link keeps its caption and leads from the clone. The lookup ignores case, so
    // attachment finds Attachment, and the 0 allows links of any nature.
    EXPECT_EQ(
        embeddedCopy->FindRelationshipByCaption(QStringLiteral("attachment"), 0, OxDirectionsToItem)->GetFromItemRQId(),
        stored->GetRQId());
    // The copy goes on below the first level: the embedded copy has an embedded copy of its own.
    auto innerCopies = embeddedCopy->GetRelatedItemsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    const QStringList innerIds = Ids(*innerCopies);
    ASSERT_EQ(innerIds.size(), 1);
    EXPECT_NE(innerIds[0], inner->GetId());

    stored->CopyAccessControl(*source);
    Repo.Commit();
    auto accessControl = stored->GetExtensionsIterator(1u << OxExtnTypeAccessControl);
    accessControl->First();
    ASSERT_FALSE(accessControl->IsDone());
    // Access control copied on request also gets its own extension id.
    EXPECT_FALSE(sourceExtnIds.contains(accessControl->GetCurrent()->GetId()));
}

// Each of the two items embeds the other, so a copy that followed every embedding link would
// create items for ever.
TEST_F(CvItemTest, CopyOfAnEmbeddingCycleEnds)
{
    TItemPtr a = Repo.NewItem(0);
    TItemPtr b = Repo.NewItem(0);
    a->GetChildRelationships().AddItem(b, OxNatureEmbedding, QStringLiteral("B"));
    b->GetChildRelationships().AddItem(a, OxNatureEmbedding, QStringLiteral("A"));
    Repo.Commit();

    // A given id is used as it stands, unlike the empty one, for which a new GUID is made.
    TItemPtr clone = a->Clone(QStringLiteral("{00000000-0000-0000-0000-0000000000C1}"));
    Repo.Commit();
    EXPECT_EQ(clone->GetId(), QStringLiteral("{00000000-0000-0000-0000-0000000000C1}"));
    auto copies = clone->GetRelatedItemsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    EXPECT_EQ(Ids(*copies).size(), 1);
}

TEST_F(CvItemTest, CopyFromWithoutIdMakesAFreshGuid)
{
    TItemPtr source = Repo.NewItem(0);
    source->SetDescrip(QStringLiteral("text"));
    Repo.Commit();
    auto target = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    // The source's id must not be kept when none is given, or storing the copy would write over
    // the source's row.
    target->CopyFrom(*source, QString());
    EXPECT_TRUE(IsGUIDString(target->GetId()));
    EXPECT_NE(target->GetId(), source->GetId());
    EXPECT_EQ(target->GetDescrip(), QStringLiteral("text"));
}

// While a hold exists, changes of the item are gathered into one report, sent on Release or when
// the hold goes out of scope. A new item's notice does not wait, so it stands in the queue ahead
// of anything that refers to the item.
TEST_F(CvItemTest, HeldReportsOfAChangedItemArriveOnceAndANewItemIsQueuedAtOnce)
{
    TItemPtr item = CleanStoredItem();
    const TOxISPendingUpdateInfo modified { 0, item->GetId(), 2, false };
    {
        TOxHeldChangeReports held(*item);
        item->SetDescrip(QStringLiteral("one"));
        item->SetImageIndex(4);
        EXPECT_TRUE(Pending().isEmpty());
        held.Release();
        EXPECT_EQ(Pending(), QList<TOxISPendingUpdateInfo> { modified });
        // Within the scope but after Release, so this change is reported directly. Its report
        // equals the entry already in the queue, which therefore still holds just one.
        item->SetDescrip(QStringLiteral("two"));
    }
    EXPECT_EQ(Pending(), QList<TOxISPendingUpdateInfo> { modified }) << "released, a report goes at once";
    Repo.Commit();

    // A copy that fails midway still reports what it changed.
    TItemPtr failing = CleanStoredItem();
    try {
        TOxHeldChangeReports held(*failing);
        failing->SetDescrip(QStringLiteral("half"));
        // The destructor of the hold runs while the exception passes through, and it sends the
        // report. Without that the half-made change would stay in memory and miss the next commit.
        throw std::runtime_error("copy failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 0, failing->GetId(), 2, false } }));
    Repo.Commit();

    auto fresh = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    fresh->SetId(NewGUIDString());
    TOxHeldChangeReports held(*fresh);
    // Goes into the queue at once in spite of the hold.
    fresh->NotifyChanged(OxChangeKindNew, true);
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 0, fresh->GetId(), 0, true } }));
    held.Release();
    // The report sent during the exception was a working one: the commit after it wrote the
    // changed text.
    EXPECT_EQ(Repo.GetItem(failing->GetId(), true)->GetDescrip(), QStringLiteral("half"));
}

// Ending a hold unreported is only for an item the scope queued new: a
// change the new-item notice no longer covers is still reported.
TEST_F(CvItemTest, AHoldEndedUnreportedDropsOnlyWhatTheNewItemNoticeCovers)
{
    // Gives an item with an id and the loaded mark but no row, ready to be queued as new.
    const auto newItem = [this] {
        auto item = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
        item->SetId(NewGUIDString());
        item->SetLoaded(true);
        return item;
    };
    // Queued new with force, then set while held: the notice covers it.
    auto fresh = newItem();
    {
        TOxHeldChangeReports held(*fresh);
        fresh->NotifyChanged(OxChangeKindNew, true);
        // No second entry is needed: the item is written when the queue is committed, by which
        // time this text is already set.
        fresh->SetDescrip(QStringLiteral("set while new"));
        held.ReleaseUnreported();
    }
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 0, fresh->GetId(), 0, true } }));
    Repo.Commit();
    EXPECT_TRUE(Pending().isEmpty());

    // Stored inside the hold: what is set after the commit is a change of a
    // stored item.
    auto committed = newItem();
    {
        TOxHeldChangeReports held(*committed);
        committed->NotifyChanged(OxChangeKindNew, true);
        // Writes the item and uses up its new-item entry. The text set next would be lost if the
        // hold took the earlier notice as still standing, so it is reported as a modification,
        // kind 2 instead of kind 0.
        Repo.Commit();
        committed->SetDescrip(QStringLiteral("after the commit"));
        held.ReleaseUnreported();
    }
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 0, committed->GetId(), 2, false } }));
    Repo.Commit();

    // An inner hold ended unreported leaves the outer one to report.
    TItemPtr stored = CleanStoredItem();
    {
        TOxHeldChangeReports outer(*stored);
        {
            TOxHeldChangeReports inner(*stored);
            stored->SetDescrip(QStringLiteral("inner"));
            inner.ReleaseUnreported();
        }
        // The inner hold has ended, but the outer one still keeps the change back. It is reported
        // when the outer scope closes.
        EXPECT_TRUE(Pending().isEmpty());
    }
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 0, stored->GetId(), 2, false } }));
}

// The add of an item its hold already queued new queues it no second time;
// once the hold has ended (here after a discard dropped the queue), an add
// queues it again, or it would never be written.
TEST_F(CvItemTest, AnAddQueuesAnUnstoredItemUnlessItsHoldQueuedItNew)
{
    TItemPtr parent = CleanStoredItem();
    auto fresh = std::make_shared<TOxMemTestItem>(Context(), InfoSvcs(), 0);
    fresh->SetId(NewGUIDString());
    fresh->SetLoaded(true);
    {
        TOxHeldChangeReports held(*fresh);
        fresh->NotifyChanged(OxChangeKindNew, true);
        // An add normally queues a child that has no row. Here the hold has already done so, and a
        // second entry would be one too many.
        const auto link = parent->GetChildRelationships().AddItem(fresh, OxNatureHolding, QStringLiteral("first"));
        ASSERT_TRUE(link);
        // Then the parent, which now has children.
        EXPECT_EQ(Pending().mid(0, 2),
            (QList<TOxISPendingUpdateInfo> { { 0, fresh->GetId(), 0, true }, { 1, link->GetId(), 0, true } }));
        held.ReleaseUnreported();
    }
    // Takes the new-item entry and the link out of the queue while the item still has no row. What
    // the ended hold once queued may no longer count.
    Repo.Discard();
    const auto again = parent->GetChildRelationships().AddItem(fresh, OxNatureHolding, QStringLiteral("again"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(Pending().contains(TOxISPendingUpdateInfo { 0, fresh->GetId(), 0, true }));
    Repo.Commit();
    EXPECT_TRUE(Repo.GetItem(fresh->GetId(), true)) << "the item is written with its link";
}

// Gives items readable names, because their ids are generated and differ from run to run. Expected
// paths and subtrees can then be written as plain text.
class CvItemTreeTest : public CvItemTest {
protected:
    // Creates an item without a parent, the top of a tree until it is added somewhere.
    TItemPtr NamedItem(const QString& name)
    {
        TItemPtr item = Repo.NewItem(0);
        Names[item->GetId()] = name;
        return item;
    }
    // Creates the item under the parent with a holding link; the name also serves as the caption
    // of the link, by which ChildAndParentLookups finds it.
    TItemPtr NamedChild(const TItemPtr& parent, const QString& name)
    {
        TItemPtr item = Repo.NewChild(parent, 0, name);
        Names[item->GetId()] = name;
        return item;
    }
    // Lists the subtree in the order of the walk, repeats included. An item without a recorded
    // name appears as an empty string, so it still counts.
    QStringList SubtreeNames(IOxCvItem& item)
    {
        TOxRQIdList ids;
        item.AddSubtreeRQIds(ids);
        QStringList names;
        for (int i = 0; i < ids.GetCount(); ++i) {
            names << Names.value(ids.GetItem(i)->EntityId);
        }
        return names;
    }

    QMap<QString, QString> Names;
};

TEST_F(CvItemTreeTest, PathsFollowEveryHoldingRoute)
{
    TItemPtr r = NamedItem(QStringLiteral("R"));
    TItemPtr a = NamedChild(r, QStringLiteral("A"));
    TItemPtr b = NamedItem(QStringLiteral("B"));
    TItemPtr item = NamedChild(a, QStringLiteral("I"));
    // Gives the item a second parent, and with it a second route from a top item.
    b->GetChildRelationships().AddItem(item, OxNatureHolding, QStringLiteral("I"));
    Repo.Commit();

    TOxCvItemPathList paths;
    item->GetItemPaths(paths);
    EXPECT_EQ(PathTexts(paths, Names), (QStringList { QStringLiteral("B/I"), QStringLiteral("R/A/I") }));

    // The list still holds the two paths from before. The call replaces them, so only the route
    // through A remains.
    item->GetItemPathsThrough(paths, *a);
    EXPECT_EQ(PathTexts(paths, Names), QStringList { QStringLiteral("R/A/I") });

    // The path starts at the given item instead of going up to the top, hence A/I and not R/A/I.
    // The list is the second argument here, not the first.
    item->GetItemPathsFromItem(*a, paths);
    EXPECT_EQ(PathTexts(paths, Names), QStringList { QStringLiteral("A/I") });

    TOxCvItemPathList topOnly;
    // An item without parents has one path, made of itself alone.
    r->GetItemPaths(topOnly);
    EXPECT_EQ(PathTexts(topOnly, Names), QStringList { QStringLiteral("R") });
}

// Y is held by both D1 and D2 and appears under each, so the walk gives five entries for four
// items. Callers that need each item once have to drop the repeats themselves.
TEST_F(CvItemTreeTest, SubtreeListsEveryRouteInOrder)
{
    TItemPtr r = NamedItem(QStringLiteral("R"));
    TItemPtr d1 = NamedChild(r, QStringLiteral("D1"));
    TItemPtr d2 = NamedChild(r, QStringLiteral("D2"));
    TItemPtr y = NamedChild(d1, QStringLiteral("Y"));
    d2->GetChildRelationships().AddItem(y, OxNatureHolding, QStringLiteral("Y"));
    Repo.Commit();

    QStringList names = SubtreeNames(*r);
    // ASSERT, because the lines below index the list one place behind a found name.
    ASSERT_EQ(names.size(), 5);
    EXPECT_EQ(names.first(), QStringLiteral("R"));
    // Depth first: each child is followed by its own subtree.
    EXPECT_EQ(names.mid(1).join(QLatin1Char(' ')).count(QStringLiteral("Y")), 2);
    // Y must come directly after its parent. Which of D1 and D2 comes first is left open.
    EXPECT_EQ(names[names.indexOf(QStringLiteral("D1")) + 1], QStringLiteral("Y"));
    EXPECT_EQ(names[names.indexOf(QStringLiteral("D2")) + 1], QStringLiteral("Y"));

    TOxCvItemList items;
    r->AddSubtreeItems(items);
    ASSERT_EQ(items.GetCount(), 5);
    // The list starts with the very object the call was made on, not with another one read from
    // its row.
    EXPECT_EQ(items.GetItem(0).get(), r.get());
}

TEST_F(CvItemTreeTest, HoldingCycleTerminates)
{
    TItemPtr r = NamedItem(QStringLiteral("R"));
    TItemPtr c1 = NamedChild(r, QStringLiteral("C1"));
    TItemPtr c2 = NamedChild(c1, QStringLiteral("C2"));
    TItemPtr c3 = NamedChild(c2, QStringLiteral("C3"));
    // A damaged repository or an import closes the cycle C1 -> C2 -> C3 -> C1.
    c3->GetChildRelationships().AddItem(c1, OxNatureHolding, QStringLiteral("C1 again"));
    Repo.Commit();

    EXPECT_EQ(SubtreeNames(*r),
        (QStringList { QStringLiteral("R"), QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3") }));
    // Started inside the cycle, the walk goes C2, C3, C1 and stops there, because C1's child C2
    // has already been visited. R is not reached, since it lies above.
    EXPECT_EQ(SubtreeNames(*c2), (QStringList { QStringLiteral("C2"), QStringLiteral("C3"), QStringLiteral("C1") }));
    TOxCvItemList items;
    c1->AddSubtreeItems(items);
    EXPECT_EQ(items.GetCount(), 3);

    TOxCvItemPathList paths;
    // Going up from C3 leads to C2 and C1. C1 is held by R and by C3; C3 is already on the path,
    // so only the route over R is left.
    c3->GetItemPaths(paths);
    EXPECT_EQ(PathTexts(paths, Names), QStringList { QStringLiteral("R/C1/C2/C3") });
    // C1 has two parents. R gives R/C1; C3 leads on to C2, whose only parent is C1 again, so that
    // route ends there with C2 as its top and is still listed.
    c1->GetItemPaths(paths);
    EXPECT_EQ(PathTexts(paths, Names), (QStringList { QStringLiteral("C2/C3/C1"), QStringLiteral("R/C1") }));
}

// Child and parent counts look at holding links only, so the reference does not count. Captions
// are matched without regard to case, within the natures and directions asked for.
TEST_F(CvItemTreeTest, ChildAndParentLookups)
{
    TItemPtr r = NamedItem(QStringLiteral("R"));
    TItemPtr a = NamedChild(r, QStringLiteral("Alpha"));
    TItemPtr reference = NamedItem(QStringLiteral("Ref"));
    r->GetChildRelationships().AddItem(reference, OxNatureReference, QStringLiteral("Link"));
    Repo.Commit();

    EXPECT_EQ(r->GetChildCount(), 1);
    EXPECT_EQ(r->GetChildItem(0)->GetId(), a->GetId());
    // An index outside the range, negative ones included, gives null and no error. A caller has to
    // check the result before using it.
    EXPECT_EQ(r->GetChildItem(1), nullptr);
    EXPECT_EQ(r->GetChildItem(-1), nullptr);
    EXPECT_EQ(a->GetChildItem(0), nullptr);
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(a->GetParentCount(), 1);
    EXPECT_EQ(a->GetParentItem(0)->GetId(), r->GetId());
    EXPECT_EQ(r->GetParentItem(0), nullptr);

    ASSERT_TRUE(r->FindRelationshipByCaption(QStringLiteral("ALPHA"), OxNaturesHolding, OxDirectionsFromItem));
    // The link exists but is a reference, and the search is limited to holding links. With 0 as
    // the nature, the next search finds it.
    EXPECT_EQ(r->FindRelationshipByCaption(QStringLiteral("link"), OxNaturesHolding, OxDirectionsFromItem), nullptr);
    EXPECT_TRUE(r->FindRelationshipByCaption(QStringLiteral("link"), 0, OxDirectionsBoth));
    // The link starts at r, so a search among the links that lead to r does not find it.
    EXPECT_EQ(r->FindRelationshipByCaption(QStringLiteral("Alpha"), 0, OxDirectionsToItem), nullptr);
}

TEST_F(CvItemTreeTest, EmbeddingRelationshipOfAnEmbeddedItem)
{
    TItemPtr container = NamedItem(QStringLiteral("Container"));
    TItemPtr embedded = Repo.NewItem(0);
    auto relship = container->GetChildRelationships().AddItem(embedded, OxNatureEmbedding, QStringLiteral("E"));
    Repo.Commit();
    // The id is that of the link leading to the item from its container.
    EXPECT_EQ(embedded->GetEmbeddingRelshipId(), relship->GetId());
    // Having embedded items is not enough: the container is not embedded itself, so there is no
    // such link and the call raises code 6 with its id.
    ExpectRepositoryError([&] { container->GetEmbeddingRelshipId(); }, 6,
        QStringLiteral("Parent for embedded item %1 not found.").arg(container->GetId()));
}

TEST(CvItemClassRegistry, LooksUpClassesByTypeCode)
{
    try {
        // Code 250 has to be free at this point. The exception is caught by hand because its code
        // and message are checked, not just its type.
        CvItemClassFromItemType(250);
        ADD_FAILURE() << "no exception";
    } catch (const EOxCvException& e) {
        EXPECT_EQ(e.ErrorCode(), 300);
        EXPECT_EQ(e.Message(), QStringLiteral("CvItemClassFromItemType: Unexpected item type 250"));
    }
    RegisterCvItemClass<TTwoLevelItem>(250);
    EXPECT_TRUE(IsCvItemClassRegistered(250));
    // The lookup returns a function that builds the item. Null context and services are accepted,
    // as building needs neither.
    TItemPtr item = CvItemClassFromItemType(250)(nullptr, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<TTwoLevelItem>(item) != nullptr);
    // Removed again so that the code is free for a further run in the same process.
    UnregisterCvItemClass(250);
    EXPECT_FALSE(IsCvItemClassRegistered(250));
    EXPECT_THROW(CvItemClassFromItemType(250), EOxCvException);
}

// The walks over many items ask the accessors instead of casting: a class
// that is a document or a file and does not answer so would be passed by.
TEST(CvItemClassRegistry, EveryClassAnswersItsDocumentFileAndTaskInterfacesAsACastWould)
{
    // This test has no fixture to register anything, so each class to be checked must be
    // registered here. A class missing from this list would simply be skipped by the loop.
    RegisterCvFolderItemClass();
    RegisterCvFileItemClass();
    RegisterCvNoteItemClass();
    RegisterCvTaskItemClass();
    RegisterCvEmailItemClass();
    RegisterCvAlarmItemClass();
    RegisterCvDiscServerItemClass();
    RegisterCvDiscGroupItemClass();
    RegisterCvDiscPostingItemClass();
    RegisterCvReferenceFormatItemClass();
    RegisterCvCAttribClasses();
    RegisterCvRepositoryItemClasses();
    RegisterCvDirWatcherItemClass();
    RegisterCvSearchItemClass();
    QList<int> documents;
    QList<int> files;
    QList<int> tasks;
    // The counter is an int because a quint8 would go from 255 back to 0 and the loop would not
    // end.
    for (int type = 0; type < 256; ++type) {
        if (!IsCvItemClassRegistered(quint8(type)))
            continue;
        SCOPED_TRACE(type);
        const TItemPtr item = CvItemClassFromItemType(quint8(type))(nullptr, nullptr);
        // dynamic_cast gives null for a class without the interface, so the accessor must return
        // null in the same cases and the same pointer in the others. A class that gains an
        // interface has to override its accessor as well.
        EXPECT_EQ(item->AsDocBaseItem(), dynamic_cast<IOxCvDocBaseItem*>(item.get()));
        EXPECT_EQ(item->AsFileItem(), dynamic_cast<IOxCvFileItem*>(item.get()));
        EXPECT_EQ(item->AsTaskItem(), dynamic_cast<IOxCvTaskItem*>(item.get()));
        if (item->AsDocBaseItem())
            documents << type;
        if (item->AsFileItem())
            files << type;
        if (item->AsTaskItem())
            tasks << type;
    }
    // The lists follow the order of the type codes, since the loop counts upwards. Comparing them
    // in full catches a class that stops answering and also one that newly does, and shows that
    // files and tasks count as documents too.
    EXPECT_EQ(documents, QList<int>({ OxItemTypeFile, OxItemTypeNote, OxItemTypeTask, OxItemTypeEmail }));
    EXPECT_EQ(files, QList<int>({ OxItemTypeFile }));
    EXPECT_EQ(tasks, QList<int>({ OxItemTypeTask }));
}

} // namespace
