// The rules of the item-properties dialog and its category list over the two
// real local repositories of CmdTest.
#include "OxUCategoryList.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUItemProps.h"
#include "OxUItemSecurity.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxCmdTestSupport.h"

namespace {

// The marker is shown in the combo texts only, after the name and a blank. The checked text, which
// goes into the item, must not contain it.
const QString NotInMaster = QStringLiteral("(Not in Master Category List)");

// Each case puts a master list and an item's category text through the list and checks both what
// the combo shows and what would be stored.
TEST(CategoryList, MergesChecksAndJoinsAsTheItemStoresIt)
{
    // ReadBack holds one check per combo entry in displayed order. In the third case the entries
    // are "Home" and "Old", so { false, false } unchecks "Old"; the following merge then drops it,
    // because only its check kept it beside a master list without that name.
    const struct {
        const char* Name;
        QString ItemText;
        QStringList Master;
        QList<bool> ReadBack; // empty: keep the checks
        QStringList Master2; // merged after ReadBack when not empty
        QStringList Combo;
        QString Checked;
    } cases[] = {
        { "the item's names are checked and sorted, joined by comma and blank", QStringLiteral("Work,Home"),
            { QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Garden") }, {}, {},
            { QStringLiteral("Garden"), QStringLiteral("Home"), QStringLiteral("Work") },
            QStringLiteral("Home, Work") },
        { "a category the master lacks stays checked with the marker", QStringLiteral("Old"),
            { QStringLiteral("Home") }, {}, {}, { QStringLiteral("Home"), QStringLiteral("Old ") + NotInMaster },
            QStringLiteral("Old") },
        { "once unchecked, the next merge removes it", QStringLiteral("Old"), { QStringLiteral("Home") },
            { false, false }, { QStringLiteral("Home") }, { QStringLiteral("Home") }, QString() },
        { "a master name in other case adds nothing", QStringLiteral("work"),
            { QStringLiteral("Work"), QStringLiteral("WORK") }, {}, {}, { QStringLiteral("Work") },
            QStringLiteral("Work") },
        { "a comma inside a quoted name stays a comma", QStringLiteral("\"R,D\",\"Big Project\""),
            { QStringLiteral("R,D"), QStringLiteral("Big Project") }, {}, {},
            { QStringLiteral("Big Project"), QStringLiteral("R,D") }, QStringLiteral("\"Big Project\", \"R,D\"") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxCategoryList list;
        // The master list is merged both before and after the item's text is applied. The second
        // merge must neither lose the checks nor add a name twice, whichever of the two sources
        // brought it in.
        list.MergeMasterList(c.Master);
        list.SetCheckedFromText(c.ItemText);
        list.MergeMasterList(c.Master);
        if (!c.ReadBack.isEmpty()) {
            list.ReadChecks(c.ReadBack);
            list.MergeMasterList(c.Master2);
        }
        EXPECT_EQ(list.ComboTexts(true, NotInMaster), c.Combo);
        // The names are sorted and joined by a comma and a blank. Names containing a comma or a
        // blank are quoted, so "R,D" can't fall apart into two categories when the text is parsed
        // again.
        EXPECT_EQ(list.GetCheckedText(), c.Checked);
        // The round trip: parsing the joined text has to give exactly the checked names in the
        // same order, quotes removed.
        EXPECT_EQ(OxCategoryNames(list.GetCheckedText()), list.CheckedNames());
    }
    // Lookup ignores case and gives the index of the entry, or -1 for an unknown name. Later tests
    // pass that index straight to SetChecked, so the names they use must be in the master list.
    TOxCategoryList list;
    list.MergeMasterList({ QStringLiteral("Home") });
    EXPECT_EQ(list.IndexOfName(QStringLiteral("HOME")), 0);
    EXPECT_EQ(list.IndexOfName(QStringLiteral("Away")), -1);
}

// Gives each test a folder that holds two notes, committed, with three master categories. Tests
// change items through the editor and then check them with Stored, which reads through a context
// of its own.
class ItemPropsTest : public CmdTest {
protected:
    void SetUp() override
    {
        // The base has to be set up first: the repositories and the root used below come from it.
        CmdTest::SetUp();
        OxWriteMasterCategories({ QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("R,D") });
        folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Folder"), &folderRel);
        note = NewChild(folder, OxItemTypeNote, QStringLiteral("Note"), &noteRel);
        sibling = NewChild(folder, OxItemTypeNote, QStringLiteral("Sibling"), &siblingRel);
        // Without this commit the fresh context in Stored would not find the new items.
        Commit();
    }

    // What a fresh context reads of the item behind the relationship.
    QStringList Stored(const std::shared_ptr<IOxCvRelationship>& relationship)
    {
        // A separate context with its own session sees what was committed, not changes still
        // pending in the test's main context.
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(DefaultId());
        const qint32 session = fresh.GetSessionHandle(infoSvcs);
        auto rel = infoSvcs->GetRelationship(session, relationship->GetId());
        auto item = infoSvcs->GetItem(session, rel->GetToItemRQId().EntityId);
        // Tests index into this list: 0 caption, 1 categories, 2 description, 3 "ro" or "rw". The
        // caption belongs to the relationship, the other three to the item it leads to.
        const QStringList state { rel->GetCaption(), item->GetCategoriesText(), item->GetDescrip(),
            item->GetReadOnly() ? QStringLiteral("ro") : QStringLiteral("rw") };
        fresh.CloseAllSessions();
        return state;
    }

    // Appends to the list without clearing it. The list holds ids rather than item pointers, which
    // is why a selection can still be loaded after the repositories were reopened.
    void Select(TOxRQIdList& list, const QList<std::shared_ptr<IOxCvRelationship>>& relationships)
    {
        for (const auto& relationship : relationships)
            list.Add(relationship->GetRQId());
    }

    IOxCvItemPtr folder, note, sibling;
    std::shared_ptr<IOxCvRelationship> folderRel, noteRel, siblingRel;
};

TEST_F(ItemPropsTest, ValidationRefusesBlankAndSiblingNamesAndKeepsTheOwnName)
{
    // The names are compared trimmed and without regard to case: "  sIBLING " clashes with
    // "Sibling". The item's own name is exempt, so "NOTE" is allowed for "Note".
    const struct {
        const char* Name;
        QString Typed;
        bool Allowed;
        QString Message;
    } cases[] = {
        { "blank", QStringLiteral(" \t "), false, QStringLiteral("The name may not be blank.") },
        { "a sibling's name in other case", QStringLiteral("  sIBLING "), false,
            QStringLiteral("Another sibling item has the same name, please choose another one.") },
        { "the own unchanged name", QStringLiteral("Note"), true, QString() },
        { "the own name in other case", QStringLiteral("NOTE"), true, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxRQIdList selection;
        Select(selection, { noteRel });
        TOxItemPropsEditor editor;
        editor.Load(selection);
        editor.Name = c.Typed;
        // The prompter is shared by all cases, so messages of the case before must go or value(0)
        // would read an old one.
        prompter.Messages.clear();
        // Starts as true so that the check below proves Validate sets it to false itself, for
        // refused names as well as allowed ones.
        bool cancel = true;
        EXPECT_EQ(editor.Validate(cancel), c.Allowed);
        EXPECT_FALSE(cancel);
        // value(0) gives an empty string when nothing was shown, which is what the allowed cases
        // expect.
        EXPECT_EQ(prompter.Messages.value(0), c.Message);
    }
}

TEST_F(ItemPropsTest, OneItemsNameCategoriesAndDescriptionAreCommitted)
{
    TOxRQIdList selection;
    Select(selection, { noteRel });
    TOxItemPropsEditor editor;
    editor.Load(selection);
    EXPECT_TRUE(editor.IsSingle());
    EXPECT_EQ(editor.Name, QStringLiteral("Note"));
    EXPECT_EQ(editor.Caption, QStringLiteral("Note Properties"));
    EXPECT_FALSE(editor.SecurityTab);
    EXPECT_TRUE(editor.ReadAccessTabs);
    EXPECT_EQ(editor.Locations, QStringList { QStringLiteral("/Folder/Note") });
    editor.Name = QStringLiteral("  Renamed ");
    // Checked in the order "R,D", "Home" but stored as Home first: the order comes from the list,
    // not from the clicks.
    editor.Categories.SetChecked(editor.Categories.IndexOfName(QStringLiteral("R,D")), true);
    editor.Categories.SetChecked(editor.Categories.IndexOfName(QStringLiteral("Home")), true);
    editor.Description = QStringLiteral("about it");
    // The test sets the flags itself, as it writes the fields directly without a dialog.
    editor.Modified = editor.CategoriesModified = true;
    bool cancel = false;
    ASSERT_TRUE(editor.Validate(cancel));
    ASSERT_TRUE(editor.Update());
    // The blanks around the new name are gone, and the item returns its categories joined by a
    // comma alone, although the list's own text has a blank after it.
    EXPECT_EQ(Stored(noteRel),
        (QStringList { QStringLiteral("Renamed"), QStringLiteral("Home,\"R,D\""), QStringLiteral("about it"),
            QStringLiteral("rw") }));
    // Read back through the item, "R,D" is one category still in the master list.
    folder = note = sibling = nullptr;
    // The pointers from before are released ahead of Reopen, so that none of them outlives the
    // repositories it came from.
    folderRel = noteRel = siblingRel = nullptr;
    Reopen();
    TOxItemPropsEditor again;
    again.Load(selection);
    EXPECT_EQ(again.Categories.CheckedNames(), (QStringList { QStringLiteral("Home"), QStringLiteral("R,D") }));
    // Had the stored text been split at each comma, "R" and "D" would appear as two names missing
    // from the master list.
    EXPECT_TRUE(again.Categories.Entries().at(again.Categories.IndexOfName(QStringLiteral("R,D"))).InMaster);
}

TEST_F(ItemPropsTest, AReadOnlyItemAnsweredNoWritesNothing)
{
    note->SetReadOnly(true);
    Commit();
    TOxRQIdList selection;
    Select(selection, { noteRel });
    TOxItemPropsEditor editor;
    editor.Load(selection);
    // A single item gives a plain checked or unchecked state; the grayed one is for a selection
    // whose items differ.
    EXPECT_EQ(editor.ReadOnly, orsChecked);
    editor.Name = QStringLiteral("Changed");
    editor.Description = QStringLiteral("changed");
    editor.Modified = true;
    // The answer is queued before Update, which asks the question and returns false on No.
    prompter.Answers = { mrNo };
    EXPECT_FALSE(editor.Update());
    // The question names the item as it is stored, "Note", not by the text just typed.
    EXPECT_EQ(prompter.Messages.value(0),
        QStringLiteral("\"Note\" is marked read-only. Are you sure you want to proceed with these changes?"));
    DiscardMainUpdates();
    // All four fields are compared, so a name or description written before the question was asked
    // would show here.
    EXPECT_EQ(Stored(noteRel), (QStringList { QStringLiteral("Note"), QString(), QString(), QStringLiteral("ro") }));
}

TEST_F(ItemPropsTest, TwoItemsThatDifferKeepTheirValuesOnOk)
{
    // The two notes now differ in both the read-only flag and the categories, the two values that
    // the dialog can't show as one.
    note->SetReadOnly(true);
    note->SetCategoriesText(QStringLiteral("Home"));
    sibling->SetCategoriesText(QStringLiteral("Work"));
    Commit();
    TOxRQIdList selection;
    Select(selection, { noteRel, siblingRel });
    TOxItemPropsEditor editor;
    editor.Load(selection);
    EXPECT_FALSE(editor.IsSingle());
    EXPECT_EQ(editor.CountText, QStringLiteral("2 items"));
    EXPECT_EQ(editor.Caption, QStringLiteral("Note,... Properties"));
    // Grayed stands for "differs" and must not be written back. The same goes for
    // MultipleCategories: the first Update below leaves each item with its own values.
    EXPECT_EQ(editor.ReadOnly, orsGrayed);
    EXPECT_FALSE(editor.ApplyROEnabled());
    EXPECT_TRUE(editor.MultipleCategories);
    EXPECT_FALSE(editor.LocksTab);
    ASSERT_TRUE(editor.Update());
    EXPECT_EQ(Stored(noteRel)[1], QStringLiteral("Home"));
    EXPECT_EQ(Stored(noteRel)[3], QStringLiteral("ro"));
    EXPECT_EQ(Stored(siblingRel)[1], QStringLiteral("Work"));
    EXPECT_EQ(Stored(siblingRel)[3], QStringLiteral("rw"));

    // A category change of several items writes the same list into each.
    editor.Categories.SetChecked(editor.Categories.IndexOfName(QStringLiteral("Work")), true);
    // Setting this flag is what makes Update write the categories; without it the previous call
    // left them alone. The list replaces rather than adds: Note had "Home" and ends up with "Work"
    // only.
    editor.CategoriesModified = true;
    ASSERT_TRUE(editor.Update());
    EXPECT_EQ(Stored(noteRel)[1], QStringLiteral("Work"));
    EXPECT_EQ(Stored(siblingRel)[1], QStringLiteral("Work"));
}

TEST_F(ItemPropsTest, LocationsQuoteACaptionWithASlashAndOnlyServerItemsShowSecurity)
{
    std::shared_ptr<IOxCvRelationship> slashRel;
    // The slash in the caption would look like another level in a location, so this part of the
    // path is expected in quotes while its neighbours are not.
    auto slash = NewChild(folder, OxItemTypeFolder, QStringLiteral("a/b"), &slashRel);
    std::shared_ptr<IOxCvRelationship> deepRel;
    NewChild(slash, OxItemTypeNote, QStringLiteral("Deep"), &deepRel);
    std::shared_ptr<IOxCvRelationship> serverRel;
    NewChild(folder, OxItemTypeServerRepository, QStringLiteral("Server"), &serverRel);
    Commit();
    TOxRQIdList selection;
    Select(selection, { deepRel });
    TOxItemPropsEditor editor;
    editor.Load(selection);
    EXPECT_EQ(editor.Locations, QStringList { QStringLiteral("/Folder/\"a/b\"/Deep") });
    EXPECT_FALSE(editor.SecurityTab);
    TOxRQIdList server;
    Select(server, { serverRel });
    // The same editor is loaded a second time, so Load must also replace the state from the
    // earlier selection: SecurityTab changes from false to true.
    editor.Load(server);
    EXPECT_TRUE(editor.SecurityTab);
}

TEST_F(ItemPropsTest, ItemsOfTwoRepositoriesAreRefused)
{
    std::shared_ptr<IOxCvRelationship> otherRel;
    // This item lies in the second repository, so the selection mixes two of them and Load must
    // throw before anything can be edited.
    NewChild(Root(otherId), OxItemTypeNote, QStringLiteral("Elsewhere"), &otherRel);
    Commit();
    TOxRQIdList selection;
    Select(selection, { noteRel, otherRel });
    TOxItemPropsEditor editor;
    try {
        editor.Load(selection);
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
            QStringLiteral("This dialog cannot be used unless all selected items are located on the same repository."));
    }
}

TEST_F(ItemPropsTest, AHoldingCycleIsWalkedOnceAndReadOnlyReachesEveryItem)
{
    // Folder holds Note; Note holds Folder again: a cycle, and Sibling is
    // held twice (by Folder and by Note).
    note->GetChildRelationships().AddNew(folder->GetRQId(), OxNatureHolding, QStringLiteral("Back"));
    note->GetChildRelationships().AddNew(sibling->GetRQId(), OxNatureHolding, QStringLiteral("Twice"));
    Commit();
    QStringList visited;
    // There are three items but more than three ways to reach them. Walking without remembering
    // visited items would never end, since Note leads back to Folder.
    OxForEachItemOnce(folder, OxNaturesHolding, [&](const IOxCvItemPtr& item) { visited << item->GetId(); });
    EXPECT_EQ(visited.size(), 3);
    // removeDuplicates returns how many entries it removed, so 0 means that the three ids are
    // distinct.
    EXPECT_EQ(visited.removeDuplicates(), 0);
    OxSetReadOnlyRecursive(folder, true, true);
    Commit();
    for (const auto& relationship : { noteRel, siblingRel, folderRel })
        EXPECT_EQ(Stored(relationship)[3], QStringLiteral("ro"));

    TOxRQIdList selection;
    Select(selection, { folderRel });
    TOxItemPropsEditor editor;
    editor.Load(selection);
    // The way back goes through the editor: only Folder is selected, and ApplyROToSubitems has to
    // carry the cleared flag to both notes across the same cycle.
    editor.ReadOnly = orsUnchecked;
    editor.ApplyROToSubitems = true;
    ASSERT_TRUE(editor.Update());
    for (const auto& relationship : { noteRel, siblingRel, folderRel })
        EXPECT_EQ(Stored(relationship)[3], QStringLiteral("rw"));
}

TEST_F(ItemPropsTest, ChildFlagsFollowTheHeldAndEmbeddedItems)
{
    // Both flags are set to the wrong value first, so the checks pass only if they are worked out
    // again from the relationships. Folder holds two notes; Note holds nothing.
    folder->SetHasChildren(false);
    note->SetHasChildren(true);
    OxUpdateChildFlags(folder);
    OxUpdateChildFlags(note);
    EXPECT_TRUE(folder->GetHasChildren());
    EXPECT_FALSE(note->GetHasChildren());
    EXPECT_FALSE(note->GetHasAttachments());
}

TEST(ItemSecurity, CheckBoxRules)
{
    // Delete depends on read and write. Allowing delete allows those two, and taking read away
    // takes delete with it, while create stands apart. In the fourth case denying write from full
    // access leaves read and create allowed and denies write and delete.
    const struct {
        const char* Name;
        quint32 Allow, Deny;
        bool AllowBox;
        quint32 Bit;
        bool Checked;
        quint32 AllowAfter, DenyAfter;
    } cases[] = {
        { "allow delete brings read and write and clears their denial", 0, OxAccessRead | OxAccessWrite, true,
            OxAccessDelete, true, OxAccessRead | OxAccessWrite | OxAccessDelete, 0 },
        { "unchecking allow read drops allow delete", OxAccessAll, 0, true, OxAccessRead, false,
            OxAccessWrite | OxAccessCreate, 0 },
        { "unchecking allow create keeps delete", OxAccessAll, 0, true, OxAccessCreate, false,
            OxAccessRead | OxAccessWrite | OxAccessDelete, 0 },
        { "deny write brings deny delete and clears both allows", OxAccessAll, 0, false, OxAccessWrite, true,
            OxAccessRead | OxAccessCreate, OxAccessWrite | OxAccessDelete },
        { "deny create alone", OxAccessCreate, 0, false, OxAccessCreate, true, 0, OxAccessCreate },
        { "unchecking deny read leaves deny delete", 0, OxAccessRead | OxAccessDelete, false, OxAccessRead, false, 0,
            OxAccessDelete },
        { "allow read clears its denial", 0, OxAccessRead, true, OxAccessRead, true, OxAccessRead, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The last two fields are the allow and the deny mask as they were before the click; the
        // click functions change this record in place.
        TOxGranteeAccessRec access { QStringLiteral("u"), 1, c.Allow, c.Deny };
        if (c.AllowBox)
            OxAllowBoxClicked(access, c.Bit, c.Checked);
        else
            OxDenyBoxClicked(access, c.Bit, c.Checked);
        EXPECT_EQ(access.AllowMask, c.AllowAfter);
        EXPECT_EQ(access.DenyMask, c.DenyAfter);
        // Holds after every click: no right is both allowed and denied, as setting a bit on one
        // side clears it on the other.
        EXPECT_EQ(access.AllowMask & access.DenyMask, 0u);
    }
}

TEST_F(ItemPropsTest, TheSecurityPageOfALocalItemIsLockedAndEmpty)
{
    TOxRQIdList selection;
    Select(selection, { noteRel });
    TOxItemSecurityEditor security;
    security.Load(selection);
    EXPECT_TRUE(security.Locked);
    EXPECT_TRUE(security.Rows.isEmpty());
    EXPECT_FALSE(security.CanAdd());
    // A locked page refuses a new grantee with -1 instead of a row index, in line with CanAdd
    // being false.
    EXPECT_EQ(security.AddGrantee(QStringLiteral("ann"), true), -1);
}

} // namespace
