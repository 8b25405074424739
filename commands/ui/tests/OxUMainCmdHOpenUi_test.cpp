/*
 * Drives the open and show commands of the main command handler in a real window and checks where
 * the result lands: a page area, the tree, a dialog, the record of opened notes or the shell hook.
 * Tests that need items add them under the root, wait for their tree nodes, select one and trigger
 * an action or call the handler directly. Waiting comes first because the tree takes up new items
 * with a delay. Answers to prompts and modal dialogs are arranged before the trigger, which would
 * otherwise meet a question nobody answers.
 */
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormMain.h"
#include "OxFormSelectItemPath.h"
#include "OxMainActions.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxPaneTrash.h"
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "OxUPropsCommandsUi.h"
#include "OxUShellServices.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class MainCmdHOpenUiTest : public MainCmdHWindowTestBase {
protected:
    void TearDown() override
    {
        // The hook set by the checked-out file test captures a local variable of that test by
        // reference, so it must not stay installed once the test is over.
        SetShellOpenHook({});
        MainCmdHWindowTestBase::TearDown();
    }

    QString ReposId() { return window->Core().DefaultInfoSvcs()->GetRepositoryId(); }
    // Gives the relationship that holds a system item in the default repository, or null when the
    // item is not found. Callers need the place and not the item, because opening and tree nodes
    // go by relationship.
    std::shared_ptr<IOxCvRelationship> SystemPlace(const QString& entityId)
    {
        auto item = FindItem({ ReposId(), entityId });
        return item ? GetItemHoldingRelship(item, false) : nullptr;
    }

    // Brings the action's state up to date before returning it, so isEnabled() speaks for the
    // current selection. An unknown name is recorded as a failure and gives null.
    QAction* Action(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        EXPECT_NE(action, nullptr) << name.toStdString();
        if (action)
            window->Actions()->UpdateAction(action);
        return action;
    }

    // The page control (0 main, 1 auxiliary) whose tab holds the trash pane.
    int TrashControl()
    {
        int control = -1;
        int tab = -1;
        TPaneTrash* trash = window->TrashPane();
        // FindTabByForm fills in both indexes, but only the page control is of interest here. No
        // pane and no tab both give -1.
        if (!trash || !window->PanePageCtrls()->PageControlInfoList().FindTabByForm(trash, control, tab))
            return -1;
        return control;
    }
};

// Opens the same trash pane repeatedly and follows it from area to area, first with explicit
// locations and then with the setting.
TEST_F(MainCmdHOpenUiTest, TheTrashPaneOpensWhereAskedAndMovesBetweenThePageAreas)
{
    StartWithFakes();
    auto deleted = SystemPlace(QString(OxDeletedItemsFolderId));
    ASSERT_NE(deleted, nullptr);
    TOxMainCmdH& handler = Handler();
    struct MoveCase {
        const char* Name;
        TOxOpenLocation Location;
        int Control;
    };
    // The order matters, as each row starts where the one before ended: main, over to the
    // auxiliary area, the same area once more, and back. The repeated row shows that opening in
    // place adds no second tab.
    const MoveCase moves[] = {
        { "main", olocMainPgCtl, 0 },
        { "to the auxiliary area", olocAuxPgCtl, 1 },
        { "again in place", olocAuxPgCtl, 1 },
        { "back", olocMainPgCtl, 0 },
    };
    for (const MoveCase& entry : moves) {
        ASSERT_TRUE(handler.CanOpenItem(deleted, entry.Location, olmDefault, omodDefault)) << entry.Name;
        handler.OpenItem(deleted, entry.Location, olmDefault, omodDefault);
        EXPECT_EQ(TrashControl(), entry.Control) << entry.Name;
        TOxPageControlInfo& info = window->PanePageCtrls()->PageControlInfoList().GetItem(entry.Control);
        EXPECT_EQ(info.GetActiveForm(), window->TrashPane()) << entry.Name << ": its tab is active";
        // Counted over both page controls, so a record left in the old area gives 2 just as a
        // doubled one in the new area would.
        int tabs = 0;
        for (int control = 0; control < 2; ++control) {
            const TOxTabbedItemInfoList& list = window->PanePageCtrls()->PageControlInfoList().GetItem(control).Tabs;
            for (int i = 0; i < list.GetCount(); ++i)
                tabs += list.GetItem(i)->Form == window->TrashPane() ? 1 : 0;
        }
        EXPECT_EQ(tabs, 1) << entry.Name << ": one tab record";
        if (entry.Control == 1)
            EXPECT_TRUE(DM1()->IsSplitViewVisible()) << entry.Name;
    }

    // Without a location the setting decides, in any letter case.
    handler.Settings.SetValue(QStringLiteral("ListOpenLocation"), QStringLiteral("AUX"));
    // The pane is in the main area after the loop, so the capitalised setting has to cause a real
    // move to control 1. The second setting then has to bring it back.
    handler.OpenItem(deleted, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(TrashControl(), 1);
    handler.Settings.SetValue(QStringLiteral("ListOpenLocation"), QStringLiteral("main"));
    handler.OpenItem(deleted, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(TrashControl(), 0);
}

// Takes one kind of place after another through the open command: a folder, a disabled repository,
// system folders without a dialog, and items named by URL.
TEST_F(MainCmdHOpenUiTest, FoldersShowInTheTreeAndOtherPlacesGoToTheirDialogs)
{
    StartWithFakes();
    TOxMainCmdH& handler = Handler();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Opened folder"), &folderPlace);
    AddChild(folder, OxItemTypeNote, QStringLiteral("Inside"));
    // Rows to scroll past: the folder can only come to the top of the view if enough rows follow
    // it. The number is padded to two digits, so i = 7 gives "a filler 07".
    for (int i = 0; i < 30; ++i)
        AddChild(RootItem(), OxItemTypeNote, QStringLiteral("a filler %1").arg(i, 2, 10, QLatin1Char('0')));
    ASSERT_NE(WaitForNode(folderPlace->GetRQId()), nullptr);

    // Opened by the item's id, while the tree node is then looked up by the id of the place that
    // holds it.
    handler.OpenItemByRQId(folder->GetRQId());
    TOxNavNode* node = Model()->FindNavNodeByRelshipRQId(folderPlace->GetRQId());
    ASSERT_NE(node, nullptr);
    const QModelIndex index = Model()->IndexOf(node);
    EXPECT_EQ(Tree()->currentIndex(), index);
    EXPECT_TRUE(Tree()->isExpanded(index));
    // The folder's only child is the note; its node must be loaded by the expansion before its own
    // state can be asked for.
    ASSERT_EQ(node->Children.size(), 1);
    EXPECT_FALSE(Tree()->isExpanded(Model()->IndexOf(node->Children.first()))) << "one level";
    // The index at the viewport's upper left corner is the first visible row, so the folder was
    // scrolled up and not just made visible.
    EXPECT_EQ(Tree()->indexAt(QPoint(1, 1)), index) << "on top";

    // The program's own dialogs: a disabled repository opens its
    // "Properties", undoable; the system folders whose dialogs the program
    // lacks offer no Open that would do nothing.
    std::shared_ptr<IOxCvRelationship> reposPlace;
    auto repository = AddChild(RootItem(), OxItemTypeLocalRepository, QStringLiteral("Archive"), &reposPlace);
    auto* reposItem = dynamic_cast<IOxCvRepositoryItem*>(repository.get());
    ASSERT_NE(reposItem, nullptr);
    // Being disabled is what leads the open command to the properties; the change is committed
    // before the node is selected.
    reposItem->SetEnabled(false);
    CommitMainUpdates();
    TOxNavNode* reposNode = WaitForNode(reposPlace->GetRQId());
    ASSERT_NE(reposNode, nullptr);
    SelectNode(reposNode);
    // The dialog (the dialogs layer's) comes once the open command is through,
    // for the repository's place; what it edits is undoable.
    bool shown = false;
    // Stands in for the dialog. It accepts only a call with exactly the repository's place, makes
    // one edit as a user would, and returns whether it did so.
    handler.OnShowPropertiesDialog = [&](const TOxRQIdList& ids, quint8) {
        shown = ids.GetCount() == 1 && *ids.GetItem(0) == reposPlace->GetRQId();
        if (shown)
            FindRelship(reposPlace->GetRQId())->SetCaption(QStringLiteral("Old archive"));
        return shown;
    };
    Trigger(QStringLiteral("actOpen"));
    // The call comes after the trigger has returned, so both the dialog and the undo entry that
    // follows it are waited for, not checked at once.
    EXPECT_TRUE(OxWaitUntil([&] { return shown; }, 5000));
    EXPECT_TRUE(OxWaitUntil([&] { return AppServices()->UndoCtlr().GetUndoCount() == 1; }, 5000));
    // Finds the relationship again on each call, so the caption is not read from an object held
    // since before the edit.
    const auto stored = [&] { return FindRelship(reposPlace->GetRQId())->GetCaption(); };
    EXPECT_EQ(stored(), QStringLiteral("Old archive"));
    EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 1) << "the edit has its undo entry";

    auto adminPlace = SystemPlace(QString(OxAdministrationFolderId));
    ASSERT_NE(adminPlace, nullptr);
    TOxNavNode* admin = WaitForNode(adminPlace->GetRQId());
    ASSERT_NE(admin, nullptr);
    Tree()->expand(Model()->IndexOf(admin));
    for (const QLatin1String id :
        { OxAttributesFolderId, OxAttributeSetsFolderId, OxFolderWatchesFolderId, OxReferenceFormatsFolderId }) {
        auto place = SystemPlace(QString(id));
        ASSERT_NE(place, nullptr) << id.data();
        TOxNavNode* node = WaitForNode(place->GetRQId());
        ASSERT_NE(node, nullptr) << id.data();
        SelectNode(node);
        // Action() updates the state for the node just selected; without that the answer could
        // belong to the folder of the previous round.
        EXPECT_FALSE(Action(QStringLiteral("actOpen"))->isEnabled()) << id.data();
    }

    // Item URLs from outside: a well-formed one opens its note, the rest nothing.
    std::shared_ptr<IOxCvRelationship> notePlace;
    auto note = AddChild(RootItem(), OxItemTypeNote, QStringLiteral("By address"), &notePlace);
    // mid(1, 36) drops an id's first character and keeps the next 36, the length of a GUID without
    // its braces. The URL thus names the note first and its repository second.
    const QString url = QStringLiteral("cv://%1.%2").arg(note->GetId().mid(1, 36), ReposId().mid(1, 36));
    // Three malformed forms: ids that are no ids, a repository id one character short, and a
    // surplus "//" at the end.
    for (const QString& bad : { QStringLiteral("cv://-x.-y"), url.left(url.size() - 1), url + QStringLiteral("//") })
        ShellServices().OpenItemReferenceUrl(bad, olmDefault);
    EXPECT_TRUE(notes.Opened.isEmpty());
    // Text after a slash and comma does not spoil the URL. The URL names the item, yet what gets
    // opened is the place that holds it.
    ShellServices().OpenItemReferenceUrl(url + QStringLiteral("/,ignored"), olmDefault);
    EXPECT_EQ(notes.Opened, QList<TOxRQId> { notePlace->GetRQId() });
}

// Opens working files of four kinds and checks the file name, the executable bit, the question to
// the user and what reaches the shell.
TEST_F(MainCmdHOpenUiTest, ACheckedOutFileOpensAsDataAndAProgramOnlyAfterTheUserAgrees)
{
    StartWithFakes();
    QStringList shellOpened;
    // Records the target and reports success, so no outside program is started by the test.
    SetShellOpenHook([&](const QString& target) {
        shellOpened << target;
        return true;
    });
    // Caption and Extension go into the item, FileName is the working file's expected name, and
    // Asks tells whether a question must come before the file is opened.
    struct FileCase {
        const char* Caption;
        const char* Extension;
        const char* FileName;
        QByteArray Content;
        bool Asks;
    };
    // The first two rows differ in the caption only. "report.PDF" already ends in the extension,
    // whatever its letter case, and keeps its name; "report" gets ".pdf" appended. The last two
    // rows are files that can run commands, and these must ask.
    const FileCase cases[] = {
        { "report.PDF", "pdf", "report.PDF", QByteArray("%PDF-1.4\n"), false },
        { "report", "pdf", "report.pdf", QByteArray("%PDF-1.4\n"), false },
        { "launcher", "desktop", "launcher.desktop",
            QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=sh -c true\n"), true },
        { "script", "sh", "script.sh", QByteArray("#!/bin/sh\necho hi\n"), true },
    };
    for (const FileCase& entry : cases) {
        std::shared_ptr<IOxCvRelationship> place;
        auto item = AddChild(RootItem(), OxItemTypeFile, QLatin1String(entry.Caption), &place);
        std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)->SetContentFileExtn(QLatin1String(entry.Extension));
        CommitMainUpdates();
        const QString path = GetWorkingFilePath(place);
        ASSERT_EQ(QFileInfo(path).fileName(), QLatin1String(entry.FileName)) << entry.Caption;
        TOxNavNode* node = WaitForNode(place->GetRQId());
        ASSERT_NE(node, nullptr);
        SelectNode(node);
        QAction* open = Action(QStringLiteral("actOpenCheckedOutFileInExtApp"));
        // The path is known at this point but no file lies there, so the action must be off. It is
        // triggered only after the file has been written.
        EXPECT_FALSE(open->isEnabled()) << entry.Caption << ": no working file yet";

        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entry.Content);
        file.close();
        // The PDFs are made executable too, so the later check means something in each of the four
        // cases.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        shellOpened.clear();
        // Queued before the trigger, since the question comes while the action runs. The PDF cases
        // queue nothing, as no question is expected there.
        if (entry.Asks)
            prompter.Answer(mrNo);
        Trigger(QStringLiteral("actOpenCheckedOutFileInExtApp"));
        // The bit is taken away even when the user declined, so it does not depend on the answer.
        EXPECT_FALSE(QFileInfo(path).isExecutable()) << entry.Caption;
        // Holds for both kinds: a PDF has reached the shell by now, while a declined program has
        // not.
        EXPECT_EQ(shellOpened.isEmpty(), entry.Asks) << entry.Caption;
        if (entry.Asks) {
            // The same file again, now agreed to. The list was still empty after the refusal, so
            // it must hold exactly this one path.
            prompter.Answer(mrYes);
            Trigger(QStringLiteral("actOpenCheckedOutFileInExtApp"));
            EXPECT_EQ(shellOpened, QStringList { path }) << entry.Caption;
        }
    }
}

// Triggers the actions one after another in one window; where the selection lies, in the tree or
// in the folder's list, decides what they work on.
TEST_F(MainCmdHOpenUiTest, TheOpenHoistAndShowActionsActOnTheSelection)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Garden"), &folderPlace);
    std::shared_ptr<IOxCvRelationship> notePlace;
    AddChild(folder, OxItemTypeNote, QStringLiteral("Roses"), &notePlace);
    std::shared_ptr<IOxCvRelationship> topNotePlace;
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Shopping"), &topNotePlace);
    TOxNavNode* topNote = WaitForNode(topNotePlace->GetRQId());
    ASSERT_NE(topNote, nullptr);

    // actOpen and File > Open In on the selected node.
    SelectNode(topNote);
    Trigger(QStringLiteral("actOpen"));
    QMenu* openIn = window->Actions()->Menu(QStringLiteral("mOpenInMenu"));
    ASSERT_NE(openIn, nullptr);
    // Searched for among the menu's own entries, since the action existing in the window would not
    // show that the menu contains it.
    QAction* aux = nullptr;
    for (QAction* entry : openIn->actions())
        if (entry->objectName() == QLatin1String("actOpenInAuxDisplay"))
            aux = entry;
    ASSERT_NE(aux, nullptr) << "File > Open In holds the split view";
    Trigger(QStringLiteral("actOpenInAuxDisplay"));
    // Two openings of the same note: entry 0 is from the plain open with the default location,
    // entry 1 from the split view command.
    ASSERT_EQ(notes.Opened.size(), 2);
    EXPECT_EQ(notes.Opened.at(0), topNotePlace->GetRQId());
    EXPECT_EQ(notes.Locations.at(0), olocDefault);
    EXPECT_EQ(notes.Locations.at(1), olocAuxPgCtl);

    // actHoist on the selected folder.
    TOxNavNode* folderNode = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(folderNode, nullptr);
    SelectNode(folderNode);
    Trigger(QStringLiteral("actHoist"));
    QTabWidget* tabs = window->PaneNav()->HoistTabs();
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Garden"));

    // actShowInNavTree on a row of the folder's list.
    TFormCvItemList* list = window->FolderList();
    ASSERT_NE(list, nullptr) << "selecting the folder listed its children";
    // The list fills after the selection changes, so it is waited for before a row is picked.
    ASSERT_TRUE(OxWaitUntil([&] { return list->GetItemCount() == 1; }, 5000));
    QAbstractItemView* rows = list->findChild<QAbstractItemView*>();
    ASSERT_NE(rows, nullptr);
    // The folder is still selected in the tree. Focus has to move to the list so that the action
    // takes the note's row and not the folder.
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(0, 0));
    Trigger(QStringLiteral("actShowInNavTree"));
    TOxNavNode* shown = Model()->NodeOf(Tree()->currentIndex());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->RelshipId, notePlace->GetRQId());
}

// The note has a single place, but the folder holding it has two, so the note can be reached along
// two paths and the command has to ask which is meant.
TEST_F(MainCmdHOpenUiTest, ShowInTreeOfAnItemAtTwoPlacesAsksForTheOccurrence)
{
    StartWithFakes();
    std::shared_ptr<IOxCvRelationship> gardenPlace;
    auto garden = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Garden"), &gardenPlace);
    std::shared_ptr<IOxCvRelationship> notePlace;
    AddChild(garden, OxItemTypeNote, QStringLiteral("Roses"), &notePlace);
    // The folder also lies in a box whose caption needs quotes.
    auto box = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("My \"Box\""));
    // Adds a second holding relationship to the existing folder; no copy of it is made. Its id is
    // kept to tell the two occurrences apart at the end.
    auto inBox = box->GetChildRelationships().AddItem(garden, OxNatureHolding, QStringLiteral("Garden"));
    CommitMainUpdates();
    const TOxRQId inBoxId = inBox->GetRQId();

    TOxNavNode* gardenNode = WaitForNode(gardenPlace->GetRQId());
    ASSERT_NE(gardenNode, nullptr);
    SelectNode(gardenNode);
    TFormCvItemList* list = window->FolderList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return list->GetItemCount() == 1; }, 5000));
    QAbstractItemView* rows = list->findChild<QAbstractItemView*>();
    ASSERT_NE(rows, nullptr);
    // Repeats the command from the list with a different answer each time. The dialog's answer is
    // registered before the trigger, because the trigger does not return while the dialog is open.
    const auto showFromList = [&](const std::function<void(TFormSelectItemPath*)>& answer) {
        // A dialog from an earlier run has taken activation away, so window and list get it back,
        // and pending events are handled before the row is chosen.
        window->activateWindow();
        rows->setFocus();
        QApplication::processEvents();
        rows->setCurrentIndex(rows->model()->index(0, 0));
        bool asked = false;
        OxWhenModal([&] {
            auto* dialog = qobject_cast<TFormSelectItemPath*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            asked = true;
            answer(dialog);
        });
        Trigger(QStringLiteral("actShowInNavTree"));
        EXPECT_TRUE(asked);
    };

    QStringList offered;
    showFromList([&](TFormSelectItemPath* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Item Occurrence"));
        QTreeWidget* paths = dialog->PathList();
        for (int i = 0; i < paths->topLevelItemCount(); ++i)
            offered << paths->topLevelItem(i)->text(0);
        OxSaveScreenshot(dialog, QStringLiteral("FormSelectItemPath"));
        // Only the path through the box starts with a quote, so this picks that occurrence
        // whatever order the dialog lists them in.
        for (int i = 0; i < paths->topLevelItemCount(); ++i)
            if (paths->topLevelItem(i)->text(0).startsWith(QLatin1Char('"')))
                paths->setCurrentItem(paths->topLevelItem(i));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    // The order of the paths is not under test. Once sorted, the quoted path comes first, as a
    // quote sorts before a letter.
    offered.sort();
    // A caption containing quotes is put in quotes, with the inner ones doubled: My "Box" becomes
    // "My ""Box""". Garden and Roses need none and stay as they are.
    EXPECT_EQ(
        offered, QStringList({ QStringLiteral("\"My \"\"Box\"\"\"/Garden/Roses"), QStringLiteral("Garden/Roses") }));
    TOxNavNode* shown = Model()->NodeOf(Tree()->currentIndex());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->RelshipId, notePlace->GetRQId());
    ASSERT_NE(shown->Parent, nullptr);
    // The note's relationship id is the same on both paths, so the check above cannot tell them
    // apart. Only the parent node's id shows that the tree went into the box.
    EXPECT_EQ(shown->Parent->RelshipId, inBoxId) << "the chosen occurrence, in the box";

    // Cancelled, the tree goes nowhere: nothing is selected.
    SelectNode(gardenNode);
    // The folder was selected again just before, so an empty selection afterwards shows that
    // cancelling does not leave the former node selected either.
    showFromList([](TFormSelectItemPath* dialog) { dialog->reject(); });
    EXPECT_TRUE(Tree()->selectionModel()->selectedRows().isEmpty());
}

} // namespace
