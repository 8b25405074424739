/*
 * Drives the real main window from its first show to its exit routine, on a repository placed in
 * folders of a scoped test user. Each test shows the window and waits for it to be exposed; most
 * then fire the post-start timer early, after which the application state is running. A selection
 * in the navigation tree opens a page in the main tab control, and the focused list row goes on to
 * the docked forms and the header strip. The tests read the outcome back from the widgets and from
 * state shared with the window, such as DM1(), the command services and the exit action.
 */
#include "OxAddressBarWidgets.h"
#include "OxCvInclude.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormMain.h"
#include "OxFormSync.h"
#include "OxMainActions.h"
#include "OxMainCommands.h"
#include "OxNavPaneSplitView.h"
#include "OxPaneMetaData.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxPanePageCtrlsDockedForms.h"
#include "OxPaneTrash.h"
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUExitAction.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <OxUiTestSupport.h>
#include <csignal>
#include <support/OxMainContextCmdServices.h>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// The main window on a repository of a user of its own, past the first start.
class FormMainTest : public ::testing::Test {
protected:
    // PlaceDefaultRepositories() fills the locators, so it has to run before the window is built
    // from them. The folder it returns is kept for comparison with the window title, the CvRunning
    // file and the folder handed to the encryption tool.
    void SetUp() override
    {
        locators = std::make_unique<TDMLocators>();
        dbDir = user.PlaceDefaultRepositories(*locators);
        window = std::make_unique<TFormMain>(*locators);
        // Stores a requested exit code in endedWith, so that a test can see whether the window
        // asked for the process to end.
        window->OnEndProcess = [this](int code) { endedWith = code; };
    }
    // The window was built from the locators, so it is destroyed before them.
    void TearDown() override
    {
        window.reset();
        locators.reset();
    }

    // Runs the post-start timer now instead of after its interval.
    void FirePostStartTimer()
    {
        // A failed ASSERT returns from this helper only; the calling test carries on after it. The
        // check also catches a call made before show() or a second call, when there is no active
        // timer to speed up.
        ASSERT_TRUE(window->PostStartTimer().isActive());
        // start(0) replaces the normal interval of 2000 ms, and the wait below lets the event loop
        // run until the timer has fired and gone inactive. A test that wants to see the original
        // interval must read it before this helper runs.
        window->PostStartTimer().start(0);
        ASSERT_TRUE(OxWaitUntil([&] { return !window->PostStartTimer().isActive(); }, 5000));
    }

    // Members are destroyed in reverse order of declaration, so the user outlasts the prompter,
    // the look-ups and the window, which all work within its folders.
    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    // The command layer's look-ups, which the program's command layer installs.
    TOxMainContextCmdServices lookups;
    // Exists only between SetUp() and TearDown(). It is declared after the prompter and the
    // look-ups, so both are in place before a window is built.
    std::unique_ptr<TFormMain> window;
    QString dbDir;
    // -1 means that OnEndProcess has not been called. An ordinary close leaves it so; the window's
    // own result is read from ExitCode().
    int endedWith = -1;
};

// Checks the window in three stages: the widgets present after show(), the running state after the
// post-start timer, and what is left after close(). The stages build on each other, so a check
// moved across FirePostStartTimer() or close() tests something else.
TEST_F(FormMainTest, ComesUpOnTheDefaultRepositoryAndClosesCleanly)
{
    QStringList docked;
    // Set before show() so that a call made while the window comes up is caught. The list is later
    // compared with exactly two names, so the hook must have run once, with the frame holder first
    // and the split view second.
    window->OnDockPagesPane = [&](QWidget* frameHolder, QWidget* splitView) {
        docked << frameHolder->objectName() << splitView->objectName();
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(endedWith, -1);
    for (const char* name : { "NavPane", "PnlTopTreeHolder", "PnlFrameHolder", "PnlSplitView", "PnlHoistsHolder",
             "PgCtlHoists", "PnlAssnListHolder", "AllFoldersPage" })
        EXPECT_NE(window->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_NE(window->findChild<QStatusBar*>(QStringLiteral("StatusBar")), nullptr);
    EXPECT_NE(window->findChild<QProgressBar*>(QStringLiteral("ProgressBar")), nullptr);
    // The address bar and the search box sit in their toolbars' places.
    for (QWidget* placed : { static_cast<QWidget*>(window->findChild<TOxAddressBarWidget*>()),
             static_cast<QWidget*>(window->findChild<TOxSearchBoxWidget*>()) }) {
        // qobject_cast gives null for a parent of another class, so the next check proves that the
        // widget was put into a toolbar and not merely somewhere on the window.
        ASSERT_NE(placed, nullptr);
        EXPECT_NE(qobject_cast<QToolBar*>(placed->parentWidget()), nullptr);
    }
    // The split view has been docked by now but stays hidden until SetSplitViewVisible(true) is
    // called.
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("PnlSplitView"))->isVisible());
    EXPECT_EQ(docked, QStringList({ "PnlFrameHolder", "PnlSplitView" }));
    EXPECT_EQ(DM1()->GetControl(QStringLiteral("NavPane")), window->NavPane());

    // The components the window shows, by their names.
    auto* menuBar = window->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
    ASSERT_NE(menuBar, nullptr);
    EXPECT_GE(menuBar->actions().size(), 5);
    for (QAction* menu : menuBar->actions())
        EXPECT_NE(menu->menu(), nullptr) << menu->text().toStdString();
    auto* standard = window->findChild<QToolBar*>(QStringLiteral("StandardToolbar"));
    ASSERT_NE(standard, nullptr);
    EXPECT_TRUE(standard->isVisible());
    QAction* exit = window->Actions()->Item(QStringLiteral("miFileExit"));
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->isEnabled());
    auto* pgCtlMain = window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain"));
    ASSERT_NE(pgCtlMain, nullptr);
    EXPECT_TRUE(pgCtlMain->isVisible());
    EXPECT_TRUE(window->FrameHolder()->isAncestorOf(pgCtlMain));
    // The New Tab page is the only one at the start, so the first folder opened later brings the
    // count to 2.
    ASSERT_EQ(pgCtlMain->count(), 1);
    EXPECT_EQ(pgCtlMain->widget(0)->objectName(), QStringLiteral("MPPageNewTab"));
    EXPECT_EQ(pgCtlMain->tabBar()->tabToolTip(0), QStringLiteral("New Tab (Ctrl+T)"));
    auto* header = window->findChild<TPaneMetaData*>(QStringLiteral("PaneMetaData"));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isVisible());
    ASSERT_NE(window->DockedForms(), nullptr);
    auto* pgCtlAux = window->findChild<QTabWidget*>(QStringLiteral("pgCtlAux"));
    ASSERT_NE(pgCtlAux, nullptr);
    EXPECT_TRUE(window->SplitViewHolder()->isAncestorOf(pgCtlAux));
    EXPECT_TRUE(pgCtlAux->isAncestorOf(reinterpret_cast<QWidget*>(window->DockedForms()->KeywordForm())));
    EXPECT_TRUE(pgCtlAux->isAncestorOf(reinterpret_cast<QWidget*>(window->DockedForms()->AttribForm())));

    auto* tree = window->findChild<TOxNavTreeView*>(QStringLiteral("TopNavTree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isVisible());
    // The system folders of a new repository, read from the file.
    EXPECT_GT(tree->model()->rowCount(), 0);
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Corvelle - Professional Edition")));
    // The title ends with the folder that SetUp() got back, which ties the window to this user's
    // repository.
    EXPECT_TRUE(window->windowTitle().endsWith(dbDir));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("NavPane"))->property("helpContext").toInt(), 198);
    OxSaveScreenshot(window.get(), QStringLiteral("FormMain"));

    // Both timer checks must come before FirePostStartTimer(), which restarts the timer with an
    // interval of 0.
    EXPECT_TRUE(window->PostStartTimer().isActive());
    EXPECT_EQ(window->PostStartTimer().interval(), 2000);
    FirePostStartTimer();
    EXPECT_EQ(window->Core().DataModule()->GetAppState(), apsRunning);
    // After idle rounds: an action with a handler stays enabled, one without stays disabled.
    QTest::qWait(20);
    EXPECT_TRUE(exit->isEnabled());
    QAction* cut = nullptr;
    // An action's text may hold an & that marks its shortcut letter, as in "Cu&t", so the sign is
    // removed before comparing. The text is a copy, so the action itself keeps its mark.
    for (QAction* action : standard->actions())
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Cut"))
            cut = action;
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(cut->isEnabled());
    // The CvRunning file lies in the repository folder while the window runs. Seeing it here gives
    // the check after close() its meaning, since a file that was never written would be absent
    // there too.
    EXPECT_TRUE(QFileInfo::exists(QDir(dbDir).filePath(QStringLiteral("CvRunning"))));

    // The exit routine has finished when close() returns, so its results are read at once, without
    // waiting.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->HasExited());
    EXPECT_EQ(window->ExitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(dbDir).filePath(QStringLiteral("CvRunning"))));
    // Closing sets ExitCode() to 0 but does not go through OnEndProcess, so the fixture's marker
    // is still -1.
    EXPECT_EQ(endedWith, -1);
    // The panes watching the repositories went with the exit routine.
    EXPECT_EQ(window->DockedForms(), nullptr);
    EXPECT_EQ(window->PaneMetaData(), nullptr);
    EXPECT_EQ(window->PanePageCtrls(), nullptr);
}

// Follows one selection through the window: tree node to folder list, list row to relationship id,
// and from there to the docked forms, the split title and the header title. The second half checks
// how long the list lives: it is reused for another folder, freed with its tab and made anew for
// the next selection.
TEST_F(FormMainTest, SelectingAFolderListsItsChildrenInATabAndTheDockedFormsFollowTheFocus)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    FirePostStartTimer();

    // A folder with three children, stored through the services.
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    ASSERT_NE(svcs, nullptr);
    TOxAllRepositoriesContext* context = DM1()->MainContext();
    // The main context's own session on these services, used for the direct reads of the root
    // folder and of the focused relationship.
    const qint32 session = context->GetSessionHandle(svcs);
    IOxCvItemPtr root = svcs->GetItem(session, window->Core().TopNavTree()->RootItemId.EntityId);
    ASSERT_NE(root, nullptr);
    // Made through the command layer's look-ups that the window installed.
    const auto newFolder = [&](const IOxCvItemPtr& parent, const QString& caption) {
        // CreateChildItem() hands back the new item and its relationship through the last two
        // arguments. Only the item is returned, because it serves as the parent for the next
        // level.
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> relship;
        CreateChildItem(OxItemTypeFolder, parent, caption, item, relship);
        return item;
    };
    IOxCvItemPtr projects = newFolder(root, QStringLiteral("Projects"));
    for (const char* caption : { "Alder", "Birch", "Cedar" })
        newFolder(projects, QLatin1String(caption));
    ASSERT_NE(GetCmdServices(), nullptr);
    // Commits Projects and its three children together, before the look-ups and the tree are asked
    // for them.
    GetCmdServices()->CommitUpdates();
    EXPECT_EQ(FindItem({ svcs->GetRepositoryId(), projects->GetId() }, true)->GetId(), projects->GetId());
    EXPECT_TRUE(CheckItemAccess(projects, 2));
    // The item's id is a real one, but an id is looked up within its repository, so an unknown
    // repository gives null.
    EXPECT_EQ(FindItem({ QStringLiteral("no such repository"), projects->GetId() }), nullptr);

    TOxNavTreeView* tree = window->TopNavTree();
    ASSERT_NE(tree, nullptr);
    QModelIndex projectsIndex;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // Without Qt::MatchRecursive only the rows beside the start index are searched.
            // Projects is found there because it was created directly under the tree's root item,
            // whose children are the top-level rows.
            const auto found = tree->model()->match(
                tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Projects"), 1, Qt::MatchExactly);
            if (!found.isEmpty())
                projectsIndex = found.first();
            return projectsIndex.isValid();
        },
        5000));
    // The folder list exists as soon as this call returns, so it is asserted without a wait. Its
    // rows arrive later, which is why the item count is polled.
    tree->setCurrentIndex(projectsIndex);

    TFormCvItemList* list = window->FolderList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return list->GetItemCount() == 3; }, 5000)) << list->GetItemCount();
    auto* pgCtlMain = window->PanePageCtrls()->PgCtlMain();
    // The folder's page joins the New Tab page, which makes 2. It stands at index 0, and closing
    // widget(0) further down relies on that.
    EXPECT_EQ(pgCtlMain->count(), 2);
    EXPECT_EQ(pgCtlMain->tabText(pgCtlMain->currentIndex()), QStringLiteral("Projects"));
    EXPECT_TRUE(pgCtlMain->currentWidget()->isAncestorOf(list));

    // The focused row is what the docked forms and the header show.
    list->Grid()->setFocus();
    list->Grid()->setCurrentIndex(list->Grid()->model()->index(1, 0));
    TOxRQId relship;
    TOxRQId item;
    // A row stands for a relationship to an item. The relationship's id is what the caption is
    // read from and what the docked forms are compared with.
    ASSERT_TRUE(list->GetFocusedRQIds(relship, item));
    const QString focusedCaption = svcs->GetRelationship(session, relship.EntityId)->GetCaption();
    // The order of the rows is not assumed: row 1 may be any of the three children. Its caption
    // becomes the reference for the split title and the header.
    EXPECT_TRUE(QStringList({ "Alder", "Birch", "Cedar" }).contains(focusedCaption)) << focusedCaption.toStdString();
    TOxDockedItemForms* docked = window->DockedForms();
    // The split view is still hidden, so the docked forms only note the new focus as pending. It
    // is enough that one of the two observers holds it.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return docked->KeywordObserver().GetPendingRQId() == relship
                || docked->AttribObserver().GetPendingRQId() == relship;
        },
        5000));
    // Shown, the keyword page takes the focused item it waited for.
    DM1()->SetSplitViewVisible(true);
    EXPECT_TRUE(window->SplitViewHolder()->isVisible());
    EXPECT_TRUE(DM1()->IsSplitViewVisible());
    auto* pgCtlAux = window->PanePageCtrls()->PgCtlAux();
    // The keyword page has to be the current one to be visible. Its observer then takes up the
    // pending focus, and IsFocusPending() turns false.
    pgCtlAux->setCurrentWidget(window->PanePageCtrls()->FixedPage(QStringLiteral("SPPageKeywords")));
    EXPECT_TRUE(OxWaitUntil([&] { return !docked->KeywordObserver().IsFocusPending(); }, 5000));
    auto* splitTitle = window->findChild<QLabel*>(QStringLiteral("PnSplitTitle"));
    ASSERT_NE(splitTitle, nullptr);
    EXPECT_TRUE(splitTitle->isVisible());
    EXPECT_EQ(splitTitle->text(), focusedCaption);
    // The header strip follows the same focus.
    auto* headerTitle = window->PaneMetaData()->findChild<QLabel*>(QStringLiteral("PnlTitle"));
    ASSERT_NE(headerTitle, nullptr);
    EXPECT_TRUE(OxWaitUntil([&] { return headerTitle->text() == focusedCaption; }, 5000))
        << headerTitle->text().toStdString();
    QTest::qWait(50);
    OxSaveScreenshot(window.get(), QStringLiteral("FormMainFolderList"));

    // A second folder reuses the tab.
    const auto found = tree->model()->match(
        tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Administration"), 1, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty());
    tree->setCurrentIndex(found.first());
    // The same pointer and an unchanged page count show that the list was refilled in place; only
    // the tab's caption changed.
    EXPECT_EQ(window->FolderList(), list);
    EXPECT_EQ(pgCtlMain->count(), 2);
    EXPECT_EQ(pgCtlMain->tabText(pgCtlMain->currentIndex()), QStringLiteral("Administration"));

    // Closing the tab frees the list; the next folder gets a new one.
    window->PanePageCtrls()->OnPageCloseRequest(window->PanePageCtrls(), pgCtlMain->widget(0));
    // The object behind `list` is gone from here on, so the lines below ask the window for
    // FolderList() again instead of using the old pointer.
    EXPECT_EQ(window->FolderList(), nullptr);
    EXPECT_EQ(pgCtlMain->count(), 1);
    // Clears the current node first, so that Projects is selected from an empty state and not as a
    // move from Administration.
    tree->setCurrentIndex(QModelIndex());
    tree->setCurrentIndex(projectsIndex);
    ASSERT_NE(window->FolderList(), nullptr);
    EXPECT_TRUE(OxWaitUntil([&] { return window->FolderList()->GetItemCount() == 3; }, 5000));

    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->HasExited());
    EXPECT_EQ(window->FolderList(), nullptr);
}

TEST_F(FormMainTest, MinimisedStartStaysOffScreenUntilThePostStartTimer)
{
    // Has to come before show(), which puts the window in its place.
    window->SetStartedMinimized(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The window really is shown and exposed, but parked at a y below -999, such as -1000, where
    // no user sees it. The post-start timer then brings it back to a y of 0 or more.
    EXPECT_LT(window->y(), -999);
    FirePostStartTimer();
    EXPECT_GE(window->y(), 0);
    window->close();
}

TEST_F(FormMainTest, SigtermClosesTheRunningWindowForReal)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    FirePostStartTimer();
    // Minimising on close must not keep the program from ending.
    window->Core().Settings().SetValue(QStringLiteral("MinimizeOnClose"), QStringLiteral("True"));
    // With the default handling SIGTERM would end the whole test program, so it is raised only
    // once the window is up and running. The outcome is polled, because the close may come from
    // the event loop after raise() has returned.
    std::raise(SIGTERM);
    EXPECT_TRUE(OxWaitUntil([&] { return window->HasExited(); }, 5000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->ExitCode(), 0);
}

TEST_F(FormMainTest, TheSplitViewTakesTheSideOfTheSettingsAndShowsThere)
{
    {
        // Writes the side through a settings object of its own that is gone before show(). The
        // window object already exists at this point but has not been shown, and the value must be
        // stored by then.
        TOxMainSettings settings(*locators);
        settings.LoadSettings();
        settings.SetValue(QStringLiteral("SplitViewAlign"), QStringLiteral("left"));
        settings.SaveSettings();
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* frames = window->findChild<QSplitter*>(QStringLiteral("SplitView"));
    ASSERT_NE(frames, nullptr);
    QWidget* split = window->SplitViewHolder();
    // On the left means a horizontal splitter with the split view at index 0, ahead of the other
    // panes.
    EXPECT_EQ(frames->orientation(), Qt::Horizontal);
    EXPECT_EQ(frames->indexOf(split), 0);
    // The value was stored as "left" and comes back as "Left", so the setting is accepted in lower
    // case and returned in its standard spelling.
    EXPECT_EQ(window->Core().Settings().Value(QStringLiteral("SplitViewAlign")), QStringLiteral("Left"));

    DM1()->SetSplitViewVisible(true);
    EXPECT_TRUE(split->isVisible());
    // The handle may take its share of the minimum extent, so the pane can be narrower by that
    // width. A pane that is visible but squeezed to nothing would fail here.
    EXPECT_GE(split->width(), TOxSplitViewCtlr::MinShownExtent - frames->handleWidth());
    DM1()->SetSplitViewVisible(false);
    EXPECT_FALSE(split->isVisible());
    window->close();
}

TEST_F(FormMainTest, SelectingDeletedItemsShowsTheTrashPaneInItsOwnTab)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    FirePostStartTimer();
    TOxNavTreeView* tree = window->TopNavTree();
    ASSERT_NE(tree, nullptr);
    QModelIndex deleted;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            const auto found = tree->model()->match(
                tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Deleted Items"), 1, Qt::MatchExactly);
            if (!found.isEmpty())
                deleted = found.first();
            return deleted.isValid();
        },
        5000));
    tree->setCurrentIndex(deleted);

    // The pane is there as soon as the selection returns, so no wait is needed between the two.
    auto* trash = window->findChild<TPaneTrash*>(QStringLiteral("PaneTrash"));
    ASSERT_NE(trash, nullptr);
    auto* pgCtlMain = window->PanePageCtrls()->PgCtlMain();
    EXPECT_TRUE(pgCtlMain->currentWidget()->isAncestorOf(trash));
    EXPECT_EQ(pgCtlMain->tabText(pgCtlMain->currentIndex()), QStringLiteral("Deleted Items"));
    EXPECT_EQ(window->FolderList(), nullptr) << "the trash is not listed as a folder";

    // Selected again, the same pane comes back instead of a second tab.
    const int tabs = pgCtlMain->count();
    tree->setCurrentIndex(tree->model()->index(0, 0));
    tree->setCurrentIndex(deleted);
    EXPECT_EQ(window->findChildren<TPaneTrash*>().size(), 1);
    // Row 0, visited in between, may open a tab of its own, so the count may grow. The single
    // TPaneTrash found above is what proves the reuse.
    EXPECT_GE(pgCtlMain->count(), tabs);
    EXPECT_TRUE(pgCtlMain->currentWidget()->isAncestorOf(trash));
    OxSaveScreenshot(window.get(), QStringLiteral("FormMainTrash"));
    window->close();
}

TEST_F(FormMainTest, PasswordProtectDatabaseClosesTheWindowToRunTheEncryptionToolOnTheRepository)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    FirePostStartTimer();
    QAction* command = nullptr;
    // The command is found by its visible text among all actions below the window, so a changed
    // caption makes the assertion after the loop fail.
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Password Protect Database..."))
            command = action;
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return command->isEnabled(); }, 5000)) << "the command has its handler";
    // The exit action is a global that outlives the window. It is reset before the command, so
    // that the value read later comes from it, and again at the end for the tests that follow.
    gExitAction = eaNone;
    // The answer is queued before trigger(), because the command asks its question while trigger()
    // is running.
    prompter.Answer(mrOk);
    command->trigger();
    EXPECT_TRUE(OxWaitUntil([&] { return window->HasExited(); }, 5000));
    // The window only leaves the wish and the folder in globals and closes; the tool itself is not
    // started in this test.
    EXPECT_EQ(gExitAction, eaEncryptDatabase);
    EXPECT_TRUE(TOxMainCommands::SameFolder(gExitActionDBFolder, dbDir)) << gExitActionDBFolder.toStdString();
    gExitAction = eaNone;
    gExitActionDBFolder.clear();
}

TEST_F(FormMainTest, TheToolbarArrangementIsKeptBesideTheApplicationSettings)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    FirePostStartTimer();
    const QString layoutFile = QDir(gAppDataBaseDir).filePath(QStringLiteral("MainBarManagerSettings.ini"));
    // Removed while the window is still open, so a file found afterwards can only have been
    // written by the closing.
    QFile::remove(layoutFile);
    window->close();
    ASSERT_TRUE(OxWaitUntil([&] { return window->HasExited(); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(layoutFile)) << layoutFile.toStdString();
}

} // namespace
