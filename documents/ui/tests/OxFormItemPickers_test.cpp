/*
 * Checks the item picker and the reference-or-content dialog on stored items, first through their
 * cores and then through the real forms. Each fixture hangs items with known captions into the
 * repository, commits them and keeps the relationships or items, so that the tests can compare
 * ids. The picker tests set the core's options, call Initialize and then walk the tree from node
 * to node, because children are loaded only on demand. The form tests register a closure with
 * OxWhenModal before they call ShowModal, since the closure has to press the button that ends the
 * modal call.
 */
#include "OxFormKOBrowser.h"
#include "OxFormRefOrContent.h"
#include "OxUCvRepository.h"
#include "OxUPrompt.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

namespace {

// The default repository's tree:
//   Projects (folder)      -> Plan (note), Archive (folder) -> Old plan (note)
//   Other folder (folder)  -> Stray (note)
//   Forum (discussion group) -> Thread (discussion posting)
//   Deleted Items          -> Trashed (note)
// and in the other repository, hung in by its repository item: Far (note).
class ItemPickerTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        const IOxCvItemPtr root = Root(DefaultId());
        // The last argument receives the relationship that hangs the child under its parent. The
        // picker is rooted, preselected and answered by relationship id, so the tests keep these
        // and not the items.
        const IOxCvItemPtr projects = NewChild(root, OxItemTypeFolder, "Projects", &FProjects);
        NewChild(projects, OxItemTypeNote, "Plan", &FPlan);
        const IOxCvItemPtr archive = NewChild(projects, OxItemTypeFolder, "Archive", &FArchive);
        NewChild(archive, OxItemTypeNote, "Old plan", &FOldPlan);
        const IOxCvItemPtr other = NewChild(root, OxItemTypeFolder, "Other folder");
        NewChild(other, OxItemTypeNote, "Stray", &FStray);
        const IOxCvItemPtr forum = NewChild(root, OxItemTypeDiscGroup, "Forum");
        NewChild(forum, 6, "Thread");
        // Hung only under "Deleted Items", so the note is stored but sits in a branch that the
        // picker does not open.
        NewChild(Item(MakeRQId(DefaultId(), OxDeletedItemsFolderId)), OxItemTypeNote, "Trashed", &FTrashed);
        NewChild(Root(otherId), OxItemTypeNote, "Far", &FFar);
        Commit();
    }

    // The node of the caption among the node's children (loaded on demand
    // as the view would); null when there is none.
    TOxNavNode* Child(TOxKOBrowserCore& core, TOxNavNode* parent, const QString& caption)
    {
        TOxNavTreeModel& model = core.Model();
        // The model's root has no index of its own: Qt stands for it with an invalid QModelIndex,
        // so IndexOf is asked only for the nodes below it.
        const QModelIndex index = parent == model.Root() ? QModelIndex() : model.IndexOf(parent);
        // Children is filled by this fetch; read before it, a node that was never opened would
        // look childless.
        if (model.canFetchMore(index))
            model.fetchMore(index);
        for (TOxNavNode* child : parent->Children)
            if (child->Caption == caption)
                return child;
        return nullptr;
    }

    std::shared_ptr<IOxCvRelationship> FProjects, FPlan, FArchive, FOldPlan, FStray, FTrashed, FFar;
};

TEST_F(ItemPickerTest, ItemTypesExclusionsAndWhatNeverOpens)
{
    TOxKOBrowserCore core(Main());
    // ItemTypes is a bit mask with one bit for each item type, at the position of the type's
    // number. More types would be joined with a bitwise or.
    core.ItemTypes = 1u << OxItemTypeFolder;
    // Exclusion goes by the id of the item at the relationship's far end, unlike the selection,
    // which goes by the id of the relationship.
    core.ExcludedItemIds.insert(FArchive->GetToItemRQId().EntityId);
    core.Initialize();
    TOxNavNode* top = core.Model().Root();
    TOxNavNode* projects = Child(core, top, "Projects");
    ASSERT_NE(projects, nullptr);
    EXPECT_TRUE(core.IsAcceptable(projects));
    // Only folders: a note keeps "&Ok" disabled.
    TOxNavNode* plan = Child(core, projects, "Plan");
    ASSERT_NE(plan, nullptr);
    EXPECT_FALSE(core.IsAcceptable(plan));
    // The same rule is kept twice: IsAcceptable answers for the button, Validate throws for a
    // caller that goes ahead regardless.
    EXPECT_THROW(core.Validate(plan), EOxCmdHException);
    // An excluded folder opens but cannot be chosen.
    TOxNavNode* archive = Child(core, projects, "Archive");
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(core.CanExpand(archive));
    EXPECT_NE(Child(core, archive, "Old plan"), nullptr);
    EXPECT_FALSE(core.IsAcceptable(archive));
    // "Deleted Items" and a discussion group never open.
    for (const char* caption : { "Deleted Items", "Forum" }) {
        SCOPED_TRACE(caption);
        TOxNavNode* node = Child(core, top, caption);
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(core.CanExpand(node));
        EXPECT_FALSE(core.Model().hasChildren(core.Model().IndexOf(node)));
        // Both captions are looked for under both nodes, though "Trashed" belongs to the one and
        // "Thread" to the other. Child tries to fetch first, so null means that even loading
        // brings nothing.
        EXPECT_EQ(Child(core, node, "Trashed"), nullptr);
        EXPECT_EQ(Child(core, node, "Thread"), nullptr);
    }
    // Any item goes, the excluded one still not.
    core.AnyItemType = true;
    // AnyItemType was changed after Initialize and counts at once for a node that is already
    // loaded, so the tree need not be built again.
    EXPECT_TRUE(core.IsAcceptable(plan));
    EXPECT_FALSE(core.IsAcceptable(archive));
    // Update turns the current node into the answer: its relationship id, or NullRQId when no node
    // is current, which also wipes an earlier choice.
    core.Update(plan);
    EXPECT_EQ(core.SelectedRelshipRQId, FPlan->GetRQId());
    core.Update(nullptr);
    EXPECT_EQ(core.SelectedRelshipRQId, NullRQId);
}

TEST_F(ItemPickerTest, PreselectionByPlaceAndRoot)
{
    struct TCase {
        const char* Name;
        TOxRQId Root;
        bool ShowRootNode;
        TOxRQId Selected;
        // The captions from the top down to the preselected node; empty: none.
        QStringList Path;
    };
    // A root that is not shown is the model's own root and drops out of the path, so "Old plan"
    // below Projects gives Archive, Old plan. With ShowRootNode the root becomes a visible node
    // and the path starts with it: "All folders" for the whole repository, "Projects" for that
    // folder. The hidden root itself has no node to select, hence its empty path.
    const TCase cases[] = {
        { "two levels down", NullRQId, false, FOldPlan->GetRQId(), { "Projects", "Archive", "Old plan" } },
        { "below the shown root node", NullRQId, true, FOldPlan->GetRQId(),
            { "All folders", "Projects", "Archive", "Old plan" } },
        { "reached only through Deleted Items", NullRQId, false, FTrashed->GetRQId(), {} },
        { "in the other repository", NullRQId, false, FFar->GetRQId(), { "Other", "Far" } },
        { "inside the root", FProjects->GetRQId(), false, FOldPlan->GetRQId(), { "Archive", "Old plan" } },
        { "inside the shown root", FProjects->GetRQId(), true, FPlan->GetRQId(), { "Projects", "Plan" } },
        { "outside the root", FProjects->GetRQId(), false, FStray->GetRQId(), {} },
        { "the root itself", FProjects->GetRQId(), false, FProjects->GetRQId(), {} },
        { "no relationship of that id", NullRQId, false,
            MakeRQId(DefaultId(), "{00000000-0000-0000-0000-0000000000AA}"), {} },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // A new core for each case, so that no loaded nodes or selection carry over from the case
        // before.
        TOxKOBrowserCore core(Main());
        core.RootRelshipRQId = test.Root;
        core.ShowRootNode = test.ShowRootNode;
        core.SelectedRelshipRQId = test.Selected;
        core.Initialize();
        QStringList path;
        // Climbs by Parent and prepends: Old plan, Archive, Projects comes out as Projects,
        // Archive, Old plan. A null preselection skips the loop and leaves the path empty.
        for (const TOxNavNode* node = core.PreselectedNode(); node && node != core.Model().Root(); node = node->Parent)
            path.prepend(node->Caption);
        EXPECT_EQ(path, test.Path);
    }
}

TEST_F(ItemPickerTest, ARootThatIsNotStoredFails)
{
    TOxKOBrowserCore core(Main());
    core.RootRelshipRQId = MakeRQId(DefaultId(), "{00000000-0000-0000-0000-0000000000BB}");
    // A missing root makes Initialize fail with an error code, whereas a missing preselection, as
    // in the table above, merely leaves nothing selected.
    EXPECT_EQ(ErrorCodeOf([&] { core.Initialize(); }), 105);
}

TEST_F(ItemPickerTest, FormChoosesTheSelectedFolderAndCancelChoosesNothing)
{
    std::unique_ptr<TFormKOBrowser> form(TFormOxBase::Create<TFormKOBrowser>(Main()));
    form->Core().ItemTypes = 1u << OxItemTypeFolder;
    form->Core().SelectedRelshipRQId = FPlan->GetRQId();
    // Starts as true, so the check after ShowModal also fails if the closure never ran.
    bool okOnNote = true;
    OxWhenModal([&] {
        QTreeView* tree = form->Tree();
        // The preselected note is shown and selected, but only folders go.
        EXPECT_EQ(tree->currentIndex().data().toString(), "Plan");
        okOnNote = form->OkButton()->isEnabled();
        // Archive is Plan's sibling under Projects, the branch that the preselection has opened.
        const QModelIndex archive
            = form->Core().Model().IndexOf(form->Core().Model().FindNavNodeByRelshipRQId(FArchive->GetRQId()));
        tree->setCurrentIndex(archive);
        EXPECT_TRUE(form->OkButton()->isEnabled());
        OxSaveScreenshot(form.get(), "item-picker");
        form->OkButton()->click();
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_FALSE(okOnNote);
    // The preselected note's id went in and the folder's id comes out of the same field, so OK
    // must have overwritten it.
    EXPECT_EQ(form->Core().SelectedRelshipRQId, FArchive->GetRQId());

    std::unique_ptr<TFormKOBrowser> cancelled(TFormOxBase::Create<TFormKOBrowser>(Main()));
    OxWhenModal([&] {
        // A node is made current before cancelling; the null id at the end thus shows that
        // selecting alone gives no answer.
        cancelled->Tree()->setCurrentIndex(cancelled->Core().Model().index(0, 0));
        cancelled->findChild<QPushButton*>("btnCancel")->click();
    });
    EXPECT_EQ(cancelled->ShowModal(), mrCancel);
    EXPECT_EQ(cancelled->Core().SelectedRelshipRQId, NullRQId);
}

// "Templates": Memo (note), Forms (folder) -> Invoice (note), Receipt (note).
class RefOrContentTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        const IOxCvItemPtr templates = Item(MakeRQId(DefaultId(), OxTemplatesFolderId));
        // Here the items are kept, not their relationships, because a chosen template is reported
        // by its item id.
        FMemo = NewChild(templates, OxItemTypeNote, "Memo");
        const IOxCvItemPtr forms = NewChild(templates, OxItemTypeFolder, "Forms");
        FInvoice = NewChild(forms, OxItemTypeNote, "Invoice");
        FReceipt = NewChild(forms, OxItemTypeNote, "Receipt");
        Commit();
    }

    IOxCvItemPtr FMemo, FInvoice, FReceipt;
};

QStringList MenuCaptions(QMenu* menu)
{
    QStringList captions;
    // Lists a submenu's own caption and then its entries in brackets, built by the same method and
    // so sorted as well. Forms, [Invoice,Receipt], Memo sorts to Forms, Memo, [Invoice,Receipt],
    // since the bracket comes after the capital letters.
    for (QAction* action : menu->actions()) {
        captions << action->text();
        if (action->menu())
            captions << "[" + MenuCaptions(action->menu()).join(",") + "]";
    }
    // Equal sequence numbers leave the order to the store.
    captions.sort();
    return captions;
}

TEST_F(RefOrContentTest, TemplateMenuIsBuiltAnewAndChoosesTheTemplate)
{
    TOxRefOrContentCore core(Main());
    EXPECT_EQ(core.TemplatesRepositoryId, DefaultId());
    // The second round shows that building starts from nothing: TemplateRQIds must hold 3 ids
    // again, not 6.
    for (int round = 0; round < 2; ++round) {
        QList<TOxRefTemplateMenuEntry> menu = core.BuildTemplateMenu();
        ASSERT_EQ(menu.size(), 2);
        // Equal sequence numbers leave the order to the store.
        if (menu.at(0).IsSubMenu())
            menu.swapItemsAt(0, 1);
        EXPECT_EQ(menu.at(0).Caption, "Memo");
        EXPECT_FALSE(menu.at(0).IsSubMenu());
        ASSERT_TRUE(menu.at(1).IsSubMenu());
        ASSERT_EQ(menu.at(1).Children.size(), 2);
        EXPECT_EQ(core.TemplateRQIds.size(), 3);
        const TOxRefTemplateMenuEntry& receipt
            = menu.at(1).Children.at(0).Caption == "Receipt" ? menu.at(1).Children.at(0) : menu.at(1).Children.at(1);
        EXPECT_EQ(receipt.Caption, "Receipt");
        core.ChooseTemplate(receipt.Tag);
        EXPECT_EQ(core.SelectedTemplateRQId, FReceipt->GetRQId());
    }
    // With three templates the tags 3 and -1 belong to no entry. Such a choice is ignored and the
    // earlier one stays.
    core.ChooseTemplate(3);
    core.ChooseTemplate(-1);
    EXPECT_EQ(core.SelectedTemplateRQId, FReceipt->GetRQId());

    // A repository without its "Templates" folder.
    core.TemplatesRepositoryId = "{00000000-0000-0000-0000-0000000000CC}";
    // A missing folder is reported as an error and not as an empty menu.
    EXPECT_EQ(ErrorCodeOf([&] { core.BuildTemplateMenu(); }), 104);
}

TEST_F(RefOrContentTest, FormAnswersStoreModeTemplateAndDontAsk)
{
    std::unique_ptr<TFormRefOrContent> form(TFormOxBase::Create<TFormRefOrContent>(Main()));
    // The modes 0, 1 and 2 come back as they were set; 7 and -1 come back as 0.
    const struct {
        int Set;
        int Get;
    } modes[] = { { 1, 1 }, { 2, 2 }, { 0, 0 }, { 7, 0 }, { -1, 0 } };
    for (const auto& mode : modes) {
        form->SetStoreMode(mode.Set);
        EXPECT_EQ(form->GetStoreMode(), mode.Get) << mode.Set;
    }
    // Begins with mode 1, so the 2 read after the dialog can only come from the radio button
    // pressed in it.
    form->SetStoreMode(1);
    form->SetDontAskVisible(true);
    QStringList firstMenu;
    OxWhenModal([&] {
        // The click has to return while the menu is still open, because the next line reads its
        // entries.
        form->TemplateButton()->click();
        firstMenu = MenuCaptions(form->TemplateMenu());
        form->TemplateMenu()->hide();
        // Opened again: built anew, nothing twice.
        form->TemplateButton()->click();
        EXPECT_EQ(MenuCaptions(form->TemplateMenu()), firstMenu);
        // The order at the top level is not fixed, so the submenu is searched for and not taken by
        // its position. Triggering the entry does what a user's click on it would do.
        for (QAction* entry : form->TemplateMenu()->actions()) {
            if (!entry->menu())
                continue;
            for (QAction* sub : entry->menu()->actions())
                if (sub->text() == "Invoice")
                    sub->trigger();
        }
        form->TemplateMenu()->hide();
        form->findChild<QRadioButton*>("rbMultiparent")->setChecked(true);
        form->findChild<QCheckBox*>("cbDontAsk")->setChecked(true);
        OxSaveScreenshot(form.get(), "reference-or-content");
        form->findChild<QPushButton*>("btnOK")->click();
    });
    // An assertion that ends the test, since the answers below mean something only after OK.
    ASSERT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(firstMenu, QStringList({ "Forms", "Memo", "[Invoice,Receipt]" }));
    EXPECT_EQ(form->Core().SelectedTemplateRQId, FInvoice->GetRQId());
    // Asked of the form and of its core, which have to agree once the dialog was confirmed.
    EXPECT_EQ(form->GetStoreMode(), 2);
    EXPECT_EQ(form->Core().GetStoreMode(), 2);
    EXPECT_TRUE(form->DontAsk());
    // Without an existing item the third choice goes.
    form->SetMultiparentVisible(false);
    // Mode 2 was the current choice, so hiding its button must also move the choice away;
    // otherwise the form would answer with an option that the user cannot see.
    EXPECT_EQ(form->GetStoreMode(), 0);
}

} // namespace
