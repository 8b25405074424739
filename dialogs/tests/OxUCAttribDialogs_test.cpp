// The rules of the attribute type and set dialogs over the real local
// repositories of CmdTest: what OK stores, read back in a fresh context.
#include "OxDateTime.h"
#include "OxUCAttribSetsEdit.h"
#include "OxUCAttribTypesEdit.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxCmdTestSupport.h"

#include <QDate>

#include <functional>

namespace {

// Tests the lists behind the attribute dialogs without opening a dialog. The helpers fill the
// default repository through the managers on Main() and commit. A test then loads a types or sets
// list, changes its rows in memory and calls Apply, which stands for OK. StoredTypes and
// StoredSets read the outcome through a context of their own, so the comparison does not rest on
// what Main() holds. MakeLookAndPaint has to run before a test uses the ids in colour and shape.
class CAttribDialogsTest : public CmdTest {
public:
    using CmdTest::prompter;
    TOxInfoSvcs* Svcs() { return controller->FindInfoSvcs(DefaultId()); }

    // Adds a type without a value restriction and commits it, so that lists loaded later and other
    // contexts can see it. The returned id is the form in which AddSet and the content edits
    // expect a type.
    QString AddType(const QString& name, quint8 valueType = cavtText)
    {
        TOxCAttribTypesMgr types(Main(), Svcs());
        const QString id = types.Add(name, valueType, false, QString())->GetId();
        Commit();
        return id;
    }

    // Every id must belong to a type already stored, because the index found for it goes to
    // GetInfo unchecked. The order of typeIds is the order in which the members are handed over.
    QString AddSet(const QString& name, const QStringList& typeIds)
    {
        TOxCAttribTypesMgr types(Main(), Svcs());
        types.Load();
        TOxCAttribTypeInfoList infos;
        for (const QString& id : typeIds) {
            // The set is given copies made here, so its list shares no info objects with the types
            // manager.
            auto* info = new TOxCAttribTypeInfo;
            info->Assign(*types.GetInfo(types.IndexOfId(id)));
            infos.Add(info);
        }
        TOxCAttribSetTypesMgr sets(Main(), Svcs());
        const QString id = sets.Add(name, infos)->GetId();
        Commit();
        return id;
    }

    // What another context (a second user, or the next start) reads.
    QStringList StoredTypes()
    {
        TOxAllRepositoriesContext fresh;
        TOxCAttribTypesMgr types(&fresh, Svcs());
        types.Load();
        QStringList names;
        for (int i = 0; i < types.GetCount(); ++i) {
            const TOxCAttribTypeInfo* info = types.GetInfo(i);
            // A restricted type also shows its value list in brackets, as in Colour [Blue,"Dark
            // red"], so one string checks the name, the restriction and the values.
            names << info->Name
                    + (info->RestrictValues ? QStringLiteral(" [") + info->RestrictedValues + u']' : QString());
        }
        // Sorting frees the expected lists from the order in which the manager returns types. The
        // sort is case-sensitive, so expected lists must be written in that order.
        names.sort();
        // The names are already copied into strings here, so nothing returned depends on the
        // closed sessions.
        fresh.CloseAllSessions();
        return names;
    }

    // "Set: member, member" for every stored set.
    QStringList StoredSets()
    {
        TOxAllRepositoriesContext fresh;
        TOxCAttribSetTypesMgr sets(&fresh, Svcs());
        sets.Load();
        QStringList lines;
        for (int i = 0; i < sets.GetCount(); ++i) {
            TOxCAttribTypeInfoList members;
            // The members stay in the order GetAttribTypes gives them, since only the finished
            // lines are sorted. Member order is therefore part of what the tests compare. A set
            // without members gives a line that ends after the colon and blank, such as "Paint: ".
            sets.GetAttribTypes(sets.GetInfo(i)->Id, members);
            QStringList names;
            for (const TOxCAttribTypeInfo* info : members)
                names << info->Name;
            lines << sets.GetInfo(i)->Name + QStringLiteral(": ") + names.join(QStringLiteral(", "));
        }
        lines.sort();
        fresh.CloseAllSessions();
        return lines;
    }

    // Only "Colour" and "Shape", in the sets "Look" (both) and "Paint" (Colour).
    void MakeLookAndPaint()
    {
        // Everything stored is removed first, because a test may call this once per case and the
        // case before leaves its own types and sets. Sets go before types, so no set is left
        // referring to a deleted type.
        TOxCAttribSetTypesMgr sets(Main(), Svcs());
        sets.Load();
        // Counting down keeps the indices still to be visited valid when a deletion shortens the
        // list.
        for (int i = sets.GetCount() - 1; i >= 0; --i)
            sets.Delete(sets.GetInfo(i)->Id);
        TOxCAttribTypesMgr types(Main(), Svcs());
        types.Load();
        for (int i = types.GetCount() - 1; i >= 0; --i)
            types.Delete(types.GetInfo(i)->Id);
        // The deletions are committed before types with the same names are added again.
        Commit();
        colour = AddType(QStringLiteral("Colour"));
        shape = AddType(QStringLiteral("Shape"));
        AddSet(QStringLiteral("Look"), { colour, shape });
        AddSet(QStringLiteral("Paint"), { colour });
    }

    // Ids of the two types, empty until MakeLookAndPaint runs. Each run makes new types, so ids
    // kept from an earlier run no longer fit.
    QString colour;
    QString shape;

    // Finds the first row whose name matches exactly, case included, and gives nullptr if there is
    // none. The search covers the list in memory, not the repository.
    TOxCAttribTypeRow* RowNamed(TOxCAttribTypesList& list, const QString& name)
    {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Row(i)->Name == name)
                return list.Row(i);
        return nullptr;
    }

    TOxCAttribSetRow* SetRowNamed(TOxCAttribSetsList& list, const QString& name)
    {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Row(i)->Name == name)
                return list.Row(i);
        return nullptr;
    }
};

// Each case starts from the same stored state, runs its steps on a loaded list and applies it.
// Types, sets and messages are all compared, because a change to a type also shows in the sets
// that use it.
TEST_F(CAttribDialogsTest, TypesDialogStoresWhatTheUserLeftPending)
{
    const struct {
        const char* Name;
        // The steps get the fixture as a parameter because the lambdas capture nothing. They reach
        // it as a CAttribDialogsTest from within a derived test class, where protected members
        // would be out of reach, so the members they use have to be public.
        std::function<void(TOxCAttribTypesList&, CAttribDialogsTest&)> Steps;
        QStringList Types;
        QStringList Sets;
        // The complete list of messages in the order shown; an empty list means that the steps
        // must not prompt at all.
        QStringList Messages;
    } cases[] = {
        { "a new type is stored without the blanks the name box trims",
            [](TOxCAttribTypesList& list, CAttribDialogsTest&) { list.AddNew(QStringLiteral("Size"), cavtInteger); },
            { QStringLiteral("Colour"), QStringLiteral("Shape"), QStringLiteral("Size") },
            { QStringLiteral("Look: Colour, Shape"), QStringLiteral("Paint: Colour") }, {} },
        { "renaming to a name another row has in other case is refused",
            [](TOxCAttribTypesList& list, CAttribDialogsTest& t) {
                // The comparison with other rows ignores case, so "colour" clashes with Colour.
                // The three blanks below count as an empty name. Each refusal shows the message
                // once, which is why it is expected twice.
                EXPECT_FALSE(list.Rename(t.RowNamed(list, QStringLiteral("Shape")), QStringLiteral("colour")));
                EXPECT_FALSE(list.Rename(t.RowNamed(list, QStringLiteral("Shape")), QStringLiteral("   ")));
            },
            { QStringLiteral("Colour"), QStringLiteral("Shape") },
            { QStringLiteral("Look: Colour, Shape"), QStringLiteral("Paint: Colour") },
            { QStringLiteral("The name must be unique and not blank"),
                QStringLiteral("The name must be unique and not blank") } },
        { "a type two sets use leaves both sets, which remain",
            [](TOxCAttribTypesList& list, CAttribDialogsTest& t) {
                // The answer has to be queued before the call that asks the question.
                t.prompter.Answers << mrYes;
                // Colour is in both sets. Look keeps Shape, while Paint loses its only member and
                // must still exist as an empty set.
                EXPECT_TRUE(list.ConfirmAndRemove({ t.RowNamed(list, QStringLiteral("Colour")) }));
            },
            { QStringLiteral("Shape") }, { QStringLiteral("Look: Shape"), QStringLiteral("Paint: ") },
            { QStringLiteral("Are you sure you want to delete the selected attribute?") } },
        { "No keeps the rows; two rows ask in the plural",
            [](TOxCAttribTypesList& list, CAttribDialogsTest& t) {
                t.prompter.Answers << mrNo;
                // The question carries the number of rows passed in, here 2. After No both rows
                // are still in the list, and Apply has nothing to delete.
                EXPECT_FALSE(list.ConfirmAndRemove(
                    { t.RowNamed(list, QStringLiteral("Colour")), t.RowNamed(list, QStringLiteral("Shape")) }));
                EXPECT_EQ(list.Count(), 2);
            },
            { QStringLiteral("Colour"), QStringLiteral("Shape") },
            { QStringLiteral("Look: Colour, Shape"), QStringLiteral("Paint: Colour") },
            { QStringLiteral("Are you sure you want to delete the 2 selected attributes?") } },
        { "two renames store the last name",
            [](TOxCAttribTypesList& list, CAttribDialogsTest& t) {
                // The same row pointer is used for both renames. Only the last name, with its
                // outer blanks trimmed, reaches the repository: Form is never stored, and Look
                // shows Outline because the set refers to the same type.
                TOxCAttribTypeRow* row = t.RowNamed(list, QStringLiteral("Shape"));
                EXPECT_TRUE(list.Rename(row, QStringLiteral("Form")));
                EXPECT_TRUE(list.Rename(row, QStringLiteral("  Outline ")));
            },
            { QStringLiteral("Colour"), QStringLiteral("Outline") },
            { QStringLiteral("Look: Colour, Outline"), QStringLiteral("Paint: Colour") }, {} },
        { "a new row renamed before OK is made under its last name; an edit keeps its values",
            [](TOxCAttribTypesList& list, CAttribDialogsTest& t) {
                // The row exists only in the list until Apply, so the rename must lead to a single
                // stored type Mass and no trace of Weight.
                TOxCAttribTypeRow* row = list.AddNew(QStringLiteral("Weight"), cavtFloat);
                EXPECT_TRUE(list.Rename(row, QStringLiteral("Mass")));
                // Passing the row's own name is no clash with itself. The value list must come
                // back exactly as written, including the quotes around the value that contains a
                // blank.
                list.Edit(t.RowNamed(list, QStringLiteral("Colour")), QStringLiteral("Colour"), true,
                    QStringLiteral("Blue,\"Dark red\""));
            },
            { QStringLiteral("Colour [Blue,\"Dark red\"]"), QStringLiteral("Mass"), QStringLiteral("Shape") },
            { QStringLiteral("Look: Colour, Shape"), QStringLiteral("Paint: Colour") }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeLookAndPaint();
        // The prompter is shared by all cases, so messages from the case before, or from the
        // set-up, must not be counted.
        prompter.Messages.clear();
        TOxCAttribTypesList list(Main(), Svcs());
        list.Load();
        c.Steps(list, *this);
        // No row is passed as selected, and no Commit follows: Apply itself has to make the
        // changes visible to a fresh context.
        list.Apply({});
        EXPECT_EQ(StoredTypes(), c.Types);
        EXPECT_EQ(StoredSets(), c.Sets);
        EXPECT_EQ(prompter.Messages, c.Messages);
    }
}

// What the dialog did not list at opening is never deleted by its OK: a
// type or set another user (here a second context) adds meanwhile stays, and
// the selection mode's hidden rows stay too.
TEST_F(CAttribDialogsTest, OkDeletesOnlyWhatTheDialogListedAndTheUserRemoved)
{
    MakeLookAndPaint();
    TOxCAttribTypesList types(Main(), Svcs());
    // The exclusion is set before Load, which then leaves Colour out of the rows. Colour stays
    // stored, so the Apply below must not take its absence from the list for a deletion.
    types.ExcludedIds << colour;
    types.Load();
    ASSERT_EQ(types.Count(), 1);
    EXPECT_EQ(types.Row(0)->Name, QStringLiteral("Shape"));
    // Shape is a member of Look only, so the count is 1 and the text names that one set.
    EXPECT_EQ(types.Row(0)->SetCount, 1);
    EXPECT_EQ(types.Row(0)->UsedInSets, QStringLiteral("Look"));

    // The sets list is also loaded before the other context writes. This order matters: both lists
    // must be older than the additions they are expected to leave alone.
    TOxCAttribSetsList sets(Main(), Svcs());
    sets.Load();
    {
        TOxAllRepositoriesContext other;
        TOxCAttribTypesMgr otherTypes(&other, Svcs());
        otherTypes.Add(QStringLiteral("Made elsewhere"), cavtDate, false, QString());
        TOxCAttribSetTypesMgr otherSets(&other, Svcs());
        otherSets.Add(QStringLiteral("Set elsewhere"), TOxCAttribTypeInfoList());
        // The second context commits and closes before either Apply runs, so both additions are
        // already stored at that point.
        CommitContextUpdates(&other);
        other.CloseAllSessions();
    }
    // Apply returns the ids of the rows passed as selected. Deleting every stored type without a
    // row would remove both Colour and Made elsewhere here.
    const QStringList selected = types.Apply({ types.Row(0) });
    EXPECT_EQ(selected, QStringList { shape });
    sets.Apply();
    EXPECT_EQ(StoredTypes(),
        (QStringList { QStringLiteral("Colour"), QStringLiteral("Made elsewhere"), QStringLiteral("Shape") }));
    EXPECT_EQ(StoredSets(),
        (QStringList { QStringLiteral("Look: Colour, Shape"), QStringLiteral("Paint: Colour"),
            QStringLiteral("Set elsewhere: ") }));
}

// Each case adds values unsorted and with repeats, then compares the text form and finally reads
// that text back into a second list.
TEST_F(CAttribDialogsTest, ValueListKeepsOneOfEqualValuesSortedByValue)
{
    // Noon and the plain date of the same day must become one value, so for the date type the time
    // of day does not count.
    const TOxDateTime noon = TOxDateTime::FromDate(QDate(2024, 3, 5), QTime(12, 0));
    const struct {
        const char* Name;
        quint8 ValueType;
        // The integers 10, 9, 100, 9 must give 9,10,100; sorted as text, 9 would come last. For
        // the texts, a case-sensitive sort would put "Dark red" before "beta".
        QList<QVariant> Added;
        QString Values;
    } cases[] = {
        { "the same date given in two forms counts once", cavtDate,
            { QVariant::fromValue(noon), QDate(2024, 3, 5), QDate(2023, 12, 31) },
            QStringLiteral("2023-12-31,2024-03-05") },
        { "an empty date adds nothing", cavtDate, { QVariant::fromValue(TOxDateTime()), QVariant() }, QString() },
        { "Booleans hold at most true and false", cavtBoolean, { true, false, true, false }, QStringLiteral("0,1") },
        { "integers sort as numbers", cavtInteger, { 10, 9, 100, 9 }, QStringLiteral("9,10,100") },
        { "texts sort without regard to case and keep each spelling", cavtText,
            { QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("Dark red"), QStringLiteral("beta") },
            QStringLiteral("Alpha,beta,\"Dark red\"") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxCAttribValueList list(c.ValueType);
        for (const QVariant& value : c.Added)
            list.Add(value);
        EXPECT_EQ(list.GetValues(), c.Values);
        // Round trip: the text from GetValues, quotes included, must be parsed by SetValues into
        // the same values.
        TOxCAttribValueList again(c.ValueType);
        again.SetValues(list.GetValues());
        EXPECT_EQ(again.Values(), list.Values());
    }
}

// Nothing is applied in this test, so the names are checked against rows that exist only in the
// list as well as against the stored sets.
TEST_F(CAttribDialogsTest, SetNamesCountUpFromTheTakenNumber)
{
    MakeLookAndPaint();
    TOxCAttribSetsList sets(Main(), Svcs());
    sets.Load();
    EXPECT_EQ(sets.AddNew()->Name, QStringLiteral("New Set"));
    EXPECT_EQ(sets.AddNew()->Name, QStringLiteral("New Set (1)"));
    EXPECT_EQ(sets.AddNew()->Name, QStringLiteral("New Set (2)"));
    // The given name is taken, ignoring case, so its number is counted up: (2) is taken too and
    // (3) is free. The spelling of the caller is kept.
    EXPECT_EQ(sets.MakeUniqueName(QStringLiteral("new set (1)"), nullptr), QStringLiteral("new set (3)"));
    EXPECT_EQ(sets.MakeUniqueName(QStringLiteral("LOOK"), nullptr), QStringLiteral("LOOK (1)"));
    // The second argument names the row that may keep its own name. With nullptr, as above, no row
    // is exempt and even an exact "Look" would be taken.
    EXPECT_EQ(
        sets.MakeUniqueName(QStringLiteral("Look"), SetRowNamed(sets, QStringLiteral("Look"))), QStringLiteral("Look"));
}

// Several content edits are collected in one sets list and stored by a single Apply. Each edit
// opens a TOxCAttribSetContent on the list from ContentOf, changes it, applies it back to that
// list and then usually reports it with ContentEdited.
TEST_F(CAttribDialogsTest, SetsDialogStoresTheFinalContent)
{
    MakeLookAndPaint();
    const QString size = AddType(QStringLiteral("Size"), cavtInteger);
    TOxCAttribSetsList sets(Main(), Svcs());
    sets.Load();

    // Paint: Size added and removed again before OK.
    TOxCAttribSetRow* paint = SetRowNamed(sets, QStringLiteral("Paint"));
    {
        TOxCAttribSetContent content(Svcs(), sets.ContentOf(paint));
        // AddTypes returns the positions of the rows it added. Colour is at 0, so Size lands at 1,
        // and the unknown id is skipped without an error.
        EXPECT_EQ(content.AddTypes({ size, QStringLiteral("no such type") }, Main()), QList<int> { 1 });
        prompter.Answers << mrYes;
        EXPECT_TRUE(content.ConfirmAndRemove({ 1 }));
        content.Apply();
        sets.ContentEdited(paint);
    }
    // Look: Shape removed in one edit, added back in the next; Size added.
    TOxCAttribSetRow* look = SetRowNamed(sets, QStringLiteral("Look"));
    {
        TOxCAttribSetContent content(Svcs(), sets.ContentOf(look));
        prompter.Answers << mrYes;
        // Position 1 is Shape, since Look holds Colour and Shape in that order.
        EXPECT_TRUE(content.ConfirmAndRemove({ 1 }));
        content.AddTypes({ size }, Main());
        content.Apply();
        sets.ContentEdited(look);
        EXPECT_EQ(look->AttribCount, 2) << "the stored count until OK";
    }
    {
        TOxCAttribSetContent content(Svcs(), sets.ContentOf(look));
        // A second edit of the same set starts from the pending content of the first, not from
        // what is stored.
        EXPECT_EQ(content.ShownIds(), (QStringList { colour, size }));
        content.AddTypes({ shape }, Main());
        content.Apply();
        sets.ContentEdited(look);
    }
    // A new set deleted before OK stores nothing; a new one kept is stored
    // with its content; Report Values looks only at stored sets.
    TOxCAttribSetRow* gone = sets.AddNew();
    // A row from AddNew is not stored yet. One stored row among those passed is enough to make
    // AnyStored true.
    EXPECT_FALSE(TOxCAttribSetsList::AnyStored({ gone }));
    EXPECT_TRUE(TOxCAttribSetsList::AnyStored({ gone, look }));
    EXPECT_EQ(sets.ReportRelshipIds({ gone }), QStringList());
    // The unsaved row adds no id, so only the one for Look remains.
    EXPECT_EQ(sets.ReportRelshipIds({ gone, look }).size(), 1);
    prompter.Answers << mrYes;
    EXPECT_TRUE(sets.ConfirmAndRemove({ gone }));
    TOxCAttribSetRow* kept = sets.AddNew();
    EXPECT_TRUE(sets.Rename(kept, QStringLiteral(" Sizes ")));
    {
        TOxCAttribSetContent content(Svcs(), sets.ContentOf(kept));
        // This edit is not followed by ContentEdited, and the new set must still be stored with
        // Size in it.
        content.AddTypes({ size }, Main());
        content.Apply();
    }
    // The clash is with the row just renamed to Sizes, which is not stored yet, so pending names
    // count as taken. Look keeps its name.
    EXPECT_FALSE(sets.Rename(look, QStringLiteral("sizes")));
    sets.Apply();
    // Shape was added back after Size but is expected before it, so the stored order is not simply
    // the order of the edits.
    EXPECT_EQ(StoredSets(),
        (QStringList { QStringLiteral("Look: Colour, Shape, Size"), QStringLiteral("Paint: Colour"),
            QStringLiteral("Sizes: Size") }));

    // A type deleted elsewhere leaves its references until the next OK.
    {
        TOxCAttribTypesMgr types(Main(), Svcs());
        types.Load();
        // The type is deleted through the manager, past the dialogs, while Look and Sizes still
        // refer to it.
        types.Delete(size);
        Commit();
    }
    TOxCAttribSetsList again(Main(), Svcs());
    again.Load();
    // No row was changed, yet this Apply must drop the references to the deleted type. Sizes ends
    // up empty but is not deleted.
    again.Apply();
    EXPECT_EQ(StoredSets(),
        (QStringList {
            QStringLiteral("Look: Colour, Shape"), QStringLiteral("Paint: Colour"), QStringLiteral("Sizes: ") }));
}

// No method is called on these temporaries, so the errors have to come from their constructors.
// Missing services and a missing content list give the same code.
TEST_F(CAttribDialogsTest, DialogsWithoutRepositoryRaiseTheirErrors)
{
    EXPECT_EQ(ErrorCodeOf([&] { TOxCAttribTypesList(Main(), nullptr); }), 300);
    EXPECT_EQ(ErrorCodeOf([&] { TOxCAttribSetsList(Main(), nullptr); }), 300);
    TOxCAttribTypeInfoList list;
    EXPECT_EQ(ErrorCodeOf([&] { TOxCAttribSetContent(nullptr, &list); }), 300);
    EXPECT_EQ(ErrorCodeOf([&] { TOxCAttribSetContent(Svcs(), nullptr); }), 300);
}

} // namespace
