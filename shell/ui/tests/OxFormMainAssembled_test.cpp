/*
 * Drives the whole main window for a scoped test user through its navigation tree, lists, docked
 * forms, menus and tray icon. The fixture creates the locators and the window, Start shows it and
 * runs the delayed part of the start-up, and MakeContent fills the repository. Start has to come
 * first, because it sets the services, session and root item that the item helpers use. Steps that
 * finish later are polled with OxWaitUntil, and the list checks depend on the folder selected
 * before them. Two of the tests replace the window with a new one over the same locators.
 */
#include "OxAddressBarWidgets.h"
#include "OxCvInclude.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormItemCAttribValues.h"
#include "OxFormKeywordEdit.h"
#include "OxFormMain.h"
#include "OxItemIcons.h"
#include "OxMainActionTable.h"
#include "OxMainActions.h"
#include "OxPaneMetaData.h"
#include "OxPanePageCtrls.h"
#include "OxPanePageCtrlsDockedForms.h"
#include "OxPaneTrash.h"
#include "OxTestSupport.h"
#include "OxTrayIcon.h"
#include "OxUAppServices.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUCvTrashRelationship.h"
#include "OxUKeywordEditModel.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeList.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "OxUndoRedo.h"
#include "support/OxListTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTest>

#include <OxUiTestSupport.h>
#include <algorithm>
#include <random>
#include <support/OxMainContextCmdServices.h>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// The assembled main window as a user meets it, on a repository with items
// in "Deleted Items" and a folder of more rows than one batch of the list.
class AssembledMainWindowTest : public ::testing::Test {
protected:
    // Has to exceed one batch of the list, or the check that a freshly opened folder holds fewer
    // rows than this fails.
    static constexpr int BulkCount = 230;

    void SetUp() override
    {
        locators = std::make_unique<TDMLocators>();
        dbDir = user.PlaceDefaultRepositories(*locators);
        window = std::make_unique<TFormMain>(*locators);
        // Catches the exit code in a member. The handler belongs to this one window, so a test
        // that builds another window has to set it again.
        window->OnEndProcess = [this](int code) { endedWith = code; };
        // The files shipped beside the program.
        window->Core().ProgramFolder = QStringLiteral(CORVELLE_RESOURCES);
    }
    void TearDown() override
    {
        // The window was built on *locators, so it has to go first.
        window.reset();
        locators.reset();
    }

    // The ASSERT macros leave only this function, not the test that calls it, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE to stop there as well.
    void Start()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The rest of the start-up hangs on this timer. It has to be armed once the window is
        // exposed, is restarted with 0 milliseconds to skip its usual delay, and counts as done
        // when it is no longer active. The services, the session and the root item are read only
        // after that.
        ASSERT_TRUE(window->PostStartTimer().isActive());
        window->PostStartTimer().start(0);
        ASSERT_TRUE(OxWaitUntil([&] { return !window->PostStartTimer().isActive(); }, 5000));
        svcs = window->Core().DefaultInfoSvcs();
        ASSERT_NE(svcs, nullptr);
        session = DM1()->MainContext()->GetSessionHandle(svcs);
        root = svcs->GetItem(session, window->Core().TopNavTree()->RootItemId.EntityId);
        ASSERT_NE(root, nullptr);
    }

    // CreateChildItem fills in both the item and its relationship to the parent. The relationship
    // is handed out through place only on request; a caller needs it to delete the item later,
    // because MoveToTrash takes the relationship and not the item.
    IOxCvItemPtr NewItem(quint8 type, const IOxCvItemPtr& parent, const QString& caption,
        std::shared_ptr<IOxCvRelationship>* place = nullptr)
    {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> relship;
        CreateChildItem(type, parent, caption, item, relship);
        if (place)
            *place = relship;
        return item;
    }

    void MoveToTrash(const std::shared_ptr<IOxCvRelationship>& place)
    {
        OxMoveToTrash(DM1()->MainContext(), svcs, session, place);
    }

    // The folder "Bulk" of notes "Note 1" to "Note 230", made in a shuffled
    // order; "Projects" with two notes, one of them then deleted with a
    // second one.
    void MakeContent()
    {
        IOxCvItemPtr bulk = NewItem(OxItemTypeFolder, root, QStringLiteral("Bulk"));
        QList<int> numbers;
        for (int n = 1; n <= BulkCount; ++n)
            numbers.append(n);
        // The fixed seed repeats the same order in each run of a build. Shuffling keeps the order
        // of creation from passing for a sorted list, so the sort checks below prove something.
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
        for (int n : numbers)
            NewItem(OxItemTypeNote, bulk, QStringLiteral("Note %1").arg(n));
        IOxCvItemPtr projects = NewItem(OxItemTypeFolder, root, QStringLiteral("Projects"));
        std::shared_ptr<IOxCvRelationship> first;
        std::shared_ptr<IOxCvRelationship> second;
        keywordItem = NewItem(OxItemTypeNote, projects, QStringLiteral("Plan"), &keywordPlace);
        NewItem(OxItemTypeNote, projects, QStringLiteral("Old draft"), &first);
        NewItem(OxItemTypeTask, projects, QStringLiteral("Call the printer"), &second);
        // The items are committed before two of them are moved, and the moves get a commit of
        // their own. Afterwards "Projects" holds one of its three items, "Plan", and "Deleted
        // Items" holds two rows, which are the counts the first test waits for.
        GetCmdServices()->CommitUpdates();
        MoveToTrash(first);
        MoveToTrash(second);
        GetCmdServices()->CommitUpdates();
    }

    // Polls for up to 5 seconds, because the tree may still be filling. The match starts at the
    // first top-level row and does not descend, as Qt::MatchRecursive is not set, so only captions
    // on that level are found. The comparison is exact, and a caption that never turns up gives an
    // invalid index.
    QModelIndex TreeNode(const QString& caption)
    {
        TOxNavTreeView* tree = window->TopNavTree();
        QModelIndex found;
        OxWaitUntil(
            [&] {
                const auto hits
                    = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, caption, 1, Qt::MatchExactly);
                if (!hits.isEmpty())
                    found = hits.first();
                return found.isValid();
            },
            5000);
        return found;
    }

    // The enabled actions of the window's tables and its own menu buttons.
    QSet<QString> EnabledCommands()
    {
        // Brings the enabled states up to date first; otherwise the set would show those of the
        // last update.
        window->Actions()->UpdateActions();
        QSet<QString> enabled;
        for (QAction* action : window->findChildren<QAction*>()) {
            const QString name = action->objectName();
            if (!action->isEnabled() || name.isEmpty())
                continue;
            // findChildren also returns actions that child widgets made for themselves. Comparing
            // pointers with the two look-ups keeps only the window's own, even if a foreign action
            // has the same object name.
            if (window->Actions()->Action(name) == action || window->Actions()->Item(name) == action)
                enabled.insert(name);
        }
        return enabled;
    }

    // Reads through the model the grid displays, so row 0 is the first row in the current sort
    // order, not the first item created.
    QString Cell(TFormCvItemList* list, int row)
    {
        QAbstractItemModel* model = list->Grid()->model();
        return model->index(row, TOxCvItemListDataSource::colCaption).data().toString();
    }

    // Members are destroyed from the last to the first, so the scoped user outlives the locators
    // and the windows.
    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    // The command layer's look-ups, which the program's command layer installs.
    TOxMainContextCmdServices lookups;
    std::unique_ptr<TFormMain> window;
    QString dbDir;
    int endedWith = -1;
    TOxInfoSvcs* svcs = nullptr;
    qint32 session = 0;
    IOxCvItemPtr root;
    IOxCvItemPtr keywordItem;
    std::shared_ptr<IOxCvRelationship> keywordPlace;
};

TEST_F(AssembledMainWindowTest, TheWindowsOwnCommandsAreReachableAndItsPanesBehave)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(MakeContent());

    // A command with its handler is enabled; one whose handler comes with a
    // later subsystem is not (nothing to undo yet, no home item).
    const QStringList expected { "miAbout", "miBwsrGo", "miEditUserProfile", "miFileExit", "miHeaderMD", "miHelp",
        "miHideShowSplit", "miNavDisplay", "miShowATip", "miSorvane", "miToolsOptions", "miUseOtherDB",
        "miViewSplitViewBottom", "miViewSplitViewLeft", "miViewSplitViewOff", "miViewSplitViewRight",
        "miViewSplitViewTop" };
    // A QSet has no defined order, so both sides are sorted before they are compared. Joined into
    // one string each, they print as two complete lists when the check fails.
    QStringList enabled = EnabledCommands().values();
    enabled.sort();
    QStringList wanted = expected;
    wanted.sort();
    EXPECT_EQ(enabled.join(QLatin1Char(' ')).toStdString(), wanted.join(QLatin1Char(' ')).toStdString());

    // At 1,000 pixels the search box is in its toolbar, not in an overflow.
    window->resize(1000, 700);
    // Lets the event loop lay out the toolbar at the new width before the visibility is read.
    QTest::qWait(50);
    auto* search = window->findChild<TOxSearchBoxWidget*>();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    OxSaveScreenshot(window.get(), QStringLiteral("FormMainAssembled1000"));

    // The tree shows the folders with their icons.
    const QModelIndex deletedNode = TreeNode(QStringLiteral("Deleted Items"));
    ASSERT_TRUE(deletedNode.isValid());
    EXPECT_EQ(deletedNode.data(TOxNavTreeModel::IconNameRole).toString(), QStringLiteral("user-trash"));
    EXPECT_EQ(
        TreeNode(QStringLiteral("Bulk")).data(TOxNavTreeModel::IconNameRole).toString(), QStringLiteral("folder"));
    EXPECT_FALSE(OxItemIcon(OxItemTypeFolder).isNull());

    // Deleted Items lists its rows the first time it opens.
    window->TopNavTree()->setCurrentIndex(deletedNode);
    auto* trash = window->findChild<TPaneTrash*>(QStringLiteral("PaneTrash"));
    ASSERT_NE(trash, nullptr);
    // The rows may arrive after the selection, so the count is polled; the streamed value shows
    // how many there were at a failure.
    EXPECT_TRUE(OxWaitUntil([&] { return trash->Grid()->model()->rowCount() == 2; }, 5000))
        << trash->Grid()->model()->rowCount();
    // Escape usually closes a dialog. Embedded in the main window, this pane must ignore it, and
    // so must the list and the docked forms further down.
    QTest::keyClick(trash->Grid(), Qt::Key_Escape);
    EXPECT_TRUE(trash->isVisible()) << "Escape closed the trash";
    OxSaveScreenshot(window.get(), QStringLiteral("FormMainAssembledTrash"));

    // A folder of more rows than one batch: Ctrl+End reaches the last row,
    // a sort covers every row, with numbers in their natural order.
    window->TopNavTree()->setCurrentIndex(TreeNode(QStringLiteral("Bulk")));
    TFormCvItemList* list = window->FolderList();
    ASSERT_NE(list, nullptr);
    list->Grid()->setFocus();
    // Ctrl+End has to fetch the remaining batches before it moves, so the model ends with 230 rows
    // and the current row is 229, counted from 0.
    QTest::keyClick(list->Grid(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(list->Grid()->model()->rowCount(), BulkCount);
    EXPECT_EQ(list->Grid()->currentIndex().row(), BulkCount - 1);
    // The key press above has loaded all 230 rows. Clearing the list, then selecting another
    // folder and coming back, makes "Bulk" load afresh, so that the sort below starts from an
    // incomplete list.
    list->Clear();
    window->TopNavTree()->setCurrentIndex(TreeNode(QStringLiteral("Projects")));
    window->TopNavTree()->setCurrentIndex(TreeNode(QStringLiteral("Bulk")));
    ASSERT_TRUE(OxWaitUntil([&] { return list->Grid()->model()->rowCount() > 0; }, 5000));
    EXPECT_LT(list->Grid()->model()->rowCount(), BulkCount) << "the rows come in batches";
    // The sort has to pull in the missing rows first, or row 0 would only be the smallest of those
    // already loaded. A plain text order would put "Note 10" right behind "Note 1"; "Note 2" in
    // row 1 shows that the numbers are compared as numbers.
    list->Grid()->sortByColumn(TOxCvItemListDataSource::colCaption, Qt::AscendingOrder);
    ASSERT_EQ(list->Grid()->model()->rowCount(), BulkCount);
    EXPECT_EQ(Cell(list, 0), QStringLiteral("Note 1"));
    EXPECT_EQ(Cell(list, 1), QStringLiteral("Note 2"));
    EXPECT_EQ(Cell(list, BulkCount - 1), QStringLiteral("Note %1").arg(BulkCount));
    list->Grid()->sortByColumn(TOxCvItemListDataSource::colCaption, Qt::DescendingOrder);
    EXPECT_EQ(Cell(list, 0), QStringLiteral("Note %1").arg(BulkCount));
    QTest::keyClick(list->Grid(), Qt::Key_Escape);
    EXPECT_TRUE(list->isVisible()) << "Escape closed the list";
    OxSaveScreenshot(window.get(), QStringLiteral("FormMainAssembledList"));

    // The docked keyword and attribute forms stay through Escape, and a
    // keyword edit there is undone by Edit > Undo.
    window->TopNavTree()->setCurrentIndex(TreeNode(QStringLiteral("Projects")));
    list = window->FolderList();
    ASSERT_TRUE(OxWaitUntil([&] { return list->GetItemCount() == 1; }, 5000));
    list->Grid()->setFocus();
    // The docked forms work on the list's current item, so the row is chosen before the split view
    // opens; the keyword form later takes its title, "Plan", from it.
    list->Grid()->setCurrentIndex(list->Grid()->model()->index(0, 0));
    DM1()->SetSplitViewVisible(true);
    TOxDockedItemForms* docked = window->DockedForms();
    auto* pgCtlAux = window->PanePageCtrls()->PgCtlAux();
    pgCtlAux->setCurrentWidget(window->PanePageCtrls()->FixedPage(QStringLiteral("SPPageAttributes")));
    auto* attribs = reinterpret_cast<QWidget*>(docked->AttribForm());
    QTest::keyClick(attribs, Qt::Key_Escape);
    EXPECT_TRUE(attribs->isVisible()) << "Escape closed the attributes form";
    pgCtlAux->setCurrentWidget(window->PanePageCtrls()->FixedPage(QStringLiteral("SPPageKeywords")));
    TFormKeywordEdit* keywords = docked->KeywordForm();
    // The form may follow the selection with a delay. Waiting for the title makes sure that the
    // keyword typed below goes to "Plan".
    ASSERT_TRUE(OxWaitUntil([&] { return keywords->windowTitle() == QStringLiteral("Plan"); }, 5000))
        << keywords->windowTitle().toStdString();
    QTest::keyClick(reinterpret_cast<QWidget*>(keywords), Qt::Key_Escape);
    EXPECT_TRUE(reinterpret_cast<QWidget*>(keywords)->isVisible()) << "Escape closed the keyword form";

    auto* edit = keywords->findChild<QLineEdit*>(QStringLiteral("NewKeywordEdit"));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("Cardboard"));
    QTest::mouseClick(keywords->findChild<QPushButton*>(QStringLiteral("BtnAdd")), Qt::LeftButton);
    TOxAllRepositoriesContext reader;
    // Read back through the repository services and not from the form, so the Add button must have
    // passed the change on and not just listed it.
    EXPECT_EQ(OxLoadItemKeywordLines(DM1()->MainContext(), svcs, keywordItem->GetId()), QStringList { "Cardboard" });
    QAction* undo = window->Actions()->Action(QStringLiteral("actUndo"));
    ASSERT_NE(undo, nullptr);
    // The state and the text of the undo action are current only after this call, and the same
    // goes for redo further down.
    window->Actions()->UpdateActions();
    ASSERT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Keywords change"));
    undo->trigger();
    EXPECT_TRUE(OxLoadItemKeywordLines(DM1()->MainContext(), svcs, keywordItem->GetId()).isEmpty());
    window->Actions()->UpdateActions();
    EXPECT_TRUE(window->Actions()->Action(QStringLiteral("actRedo"))->isEnabled());
    // An empty record means that the whole sequence so far, including the keyword edit and its
    // undo, put no question to the user.
    EXPECT_TRUE(prompter.Asked.isEmpty());

    // Selecting another folder still shows its list.
    window->TopNavTree()->setCurrentIndex(TreeNode(QStringLiteral("Bulk")));
    EXPECT_TRUE(window->FolderList()->isVisible());
    window->close();
}

TEST_F(AssembledMainWindowTest, TheTraysExitEndsTheProgramWhenMinimizeOnCloseIsOn)
{
    // The window made in SetUp was built before the tray could be declared available, so it is
    // thrown away and built again under the substitute. The original function goes back right
    // after the construction, which keeps the substitute from reaching later tests.
    const auto available = TOxTrayIcon::IsTrayAvailable;
    TOxTrayIcon::IsTrayAvailable = [] { return true; };
    window.reset();
    window = std::make_unique<TFormMain>(*locators);
    window->OnEndProcess = [this](int code) { endedWith = code; };
    TOxTrayIcon::IsTrayAvailable = available;
    ASSERT_NO_FATAL_FAILURE(Start());
    // Set on the running window, so the close below has to honour a value that changed after the
    // start-up.
    window->Core().Settings().SetValue(QStringLiteral("MinimizeOnClose"), QStringLiteral("True"));
    ASSERT_TRUE(window->TrayIcon()->Icon() != nullptr);

    // Closing the window only minimises it ...
    window->close();
    EXPECT_FALSE(window->HasExited());
    // ... the tray's Exit ends the program.
    window->TrayIcon()->MenuAction(QStringLiteral("miTaskBarExit"))->trigger();
    // The exit is allowed to finish after trigger() has returned, so it is polled.
    EXPECT_TRUE(OxWaitUntil([&] { return window->HasExited(); }, 5000));
    EXPECT_EQ(window->ExitCode(), 0);
}

TEST_F(AssembledMainWindowTest, TheViewLayoutIsKeptAcrossRestartsAndTheHelpMenuAnswers)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    TOxMainActions* actions = window->Actions();
    // Split view at the left, header strip and navigation pane hidden.
    actions->Item(QStringLiteral("miViewSplitViewLeft"))->trigger();
    EXPECT_TRUE(window->SplitViewHolder()->isVisible());
    EXPECT_TRUE(actions->Item(QStringLiteral("miHideShowSplit"))->isChecked());
    // A horizontal QSplitter sets its panes side by side, as a split view at the left needs.
    EXPECT_EQ(window->findChild<QSplitter*>(QStringLiteral("SplitView"))->orientation(), Qt::Horizontal);
    actions->Item(QStringLiteral("miHeaderMD"))->trigger();
    EXPECT_FALSE(window->PaneMetaData()->isVisible());
    // Triggered twice, so the navigation pane ends visible again and its tree can be used for the
    // pop-up menu below. Only the split view and the header strip stay changed for the comparison
    // after the restart.
    actions->Item(QStringLiteral("miNavDisplay"))->trigger();
    EXPECT_FALSE(window->NavPane()->isVisible());
    actions->Item(QStringLiteral("miNavDisplay"))->trigger();
    EXPECT_TRUE(window->NavPane()->isVisible());

    // The Help menu: a tip, the about box, the options as far as they exist.
    actions->Item(QStringLiteral("miShowATip"))->trigger();
    auto* tip = window->findChild<QWidget*>(QStringLiteral("pnlTipOfDay"));
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible()) << "no tips shipped beside the program?";
    OxSaveScreenshot(window.get(), QStringLiteral("FormMainAssembledTip"));
    // The about box blocks inside trigger(), so the callback is registered beforehand and has to
    // close the box itself; otherwise trigger() would not return.
    OxWhenModal([] {
        QWidget* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        OxSaveScreenshot(about, QStringLiteral("FormMainAssembledAbout"));
        about->close();
    });
    actions->Item(QStringLiteral("miAbout"))->trigger();
    // The answer is queued first, because the options command asks its question inside trigger().
    // The count of 1 checked afterwards also shows that neither the tip nor the about box asked
    // anything.
    prompter.Answer(mrOk);
    actions->Item(QStringLiteral("miToolsOptions"))->trigger();
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked.first().Text.contains(QStringLiteral("options")));

    // The tree's pop-up menu shows its actions.
    QMenu* popup = actions->Menu(QStringLiteral("NavTreePopup"));
    ASSERT_NE(popup, nullptr);
    TOxNavTreeView* tree = window->TopNavTree();
    tree->setCurrentIndex(TreeNode(QStringLiteral("Deleted Items")));
    const QRect first = tree->visualRect(tree->currentIndex());
    // Sends the signal a right click on the node would cause. The position is in viewport
    // coordinates, the same ones visualRect returns.
    Q_EMIT tree->customContextMenuRequested(first.center());
    EXPECT_TRUE(OxWaitUntil([&] { return popup->isVisible(); }, 5000));
    popup->close();

    window->close();
    ASSERT_TRUE(window->HasExited());
    // The old window is gone before the new one is made, so the layout has to come back from what
    // was stored and not from live widgets.
    window.reset();
    window = std::make_unique<TFormMain>(*locators);
    window->OnEndProcess = [this](int code) { endedWith = code; };
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(window->SplitViewHolder()->isVisible());
    EXPECT_EQ(window->findChild<QSplitter*>(QStringLiteral("SplitView"))->orientation(), Qt::Horizontal);
    EXPECT_FALSE(window->PaneMetaData()->isVisible());
    EXPECT_TRUE(window->Actions()->Item(QStringLiteral("miViewSplitViewLeft"))->isChecked());
    EXPECT_FALSE(window->Actions()->Item(QStringLiteral("miHeaderMD"))->isChecked());
    window->close();
}

} // namespace
