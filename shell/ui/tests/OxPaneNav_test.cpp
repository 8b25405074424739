/*
 * Tests the navigation pane with its hoist tabs, page buttons, associated items and task styles,
 * and then the split view beside it. The fixture commits a small tree, a Projects folder with two
 * subfolders and a saved page, before it builds the pane over the data module's tree list and
 * source. The tests act through simulated mouse events or by emitting Qt signals directly, and
 * read the results from the widgets and from callbacks that append to local lists. The split view
 * test needs no repository: it uses only a controller and its widget.
 */
#include "OxDataModule.h"
#include "OxPaneNav.h"
#include "OxPaneNavSplitView.h"
#include "OxUCvFileItem.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUNavTreeView.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// The pane over the data module's trees, reading through its main context.
class PaneNavTest : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        // The item classes are registered before any item is made; the fixture creates a file and
        // one test creates tasks.
        RegisterCvFileItemClass();
        RegisterCvTaskItemClass();
        InfoSvcsTest::SetUp();
        controller = std::make_unique<TOxOneRepositoryCtlr>(infoSvcs.get());
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
        projects = NewFolder(Root(), QStringLiteral("Projects"), &projectsLink);
        NewFolder(projects, QStringLiteral("Garden"));
        NewFolder(projects, QStringLiteral("Kitchen"));
        NewItem(OxItemTypeFile, Root(), QStringLiteral("Saved page"));
        // Everything is committed before the pane loads its top tree, as the pane reads through
        // another context than the one that made the items.
        Commit();
        pane = std::make_unique<TPaneNav>(dm->NavTreeList(), dm->NavTreeSource());
        pane->resize(260, 600);
        pane->SetTopTree(Root()->GetRQId());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the pane uses the data module's trees, and the module goes
        // before the controller is unregistered.
        pane.reset();
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        FreeObsChangeCtlr();
        InfoSvcsTest::TearDown();
    }

    // Looks through the top level only and returns the first match. An unknown caption gives an
    // invalid index, which callers can test with isValid.
    QModelIndex TopIndexOf(const QString& caption)
    {
        QAbstractItemModel* model = pane->TopNavTree()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == caption)
                return model->index(row, 0);
        return {};
    }

    std::unique_ptr<TOxOneRepositoryCtlr> controller;
    std::unique_ptr<TDM1> dm;
    std::unique_ptr<TPaneNav> pane;
    IOxCvItemPtr projects;
    std::shared_ptr<IOxCvRelationship> projectsLink;
};

TEST_F(PaneNavTest, HoistsOpenAsTabsAndCloseFromTheButtonOnTheTab)
{
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    OxSaveScreenshot(pane.get(), QStringLiteral("PaneNav-NoHoists"));
    QList<TOxNavTreeView*> created;
    // Set before the hoist is added, so that the new view is reported to it.
    pane->OnHoistViewCreated = [&](TOxNavTreeView* view) { created.append(view); };

    TOxNavTreeView* view = pane->AddHoist(projectsLink->GetRQId());
    TOxHoistTabs* tabs = pane->HoistTabs();
    ASSERT_EQ(tabs->count(), 1);
    // The tab shows a shortened caption; the tooltip carries the whole one.
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Proj..."));
    EXPECT_EQ(tabs->tabToolTip(0), QStringLiteral("Projects"));
    EXPECT_EQ(created, QList<TOxNavTreeView*>({ view }));
    // The hoisted folder's children are the top rows here: Garden and Kitchen.
    EXPECT_EQ(view->model()->rowCount(), 2);
    // One tree for the top view and one for the hoist. Closing the tab brings the count back to 1.
    EXPECT_EQ(dm->NavTreeList().Count(), 2);
    // Hoisting the same relationship twice returns the existing view instead of opening a second
    // tab.
    EXPECT_EQ(pane->AddHoist(projectsLink->GetRQId()), view);
    pane->SetBlockHeights(300, 100);
    QTest::qWait(20);
    OxSaveScreenshot(pane.get(), QStringLiteral("PaneNav-Hoisted"));

    // The mouse in the middle of the tab brings the close button, near the
    // tab's border it goes again.
    QTabBar* bar = tabs->tabBar();
    const QRect tab = bar->tabRect(0);
    QTest::mouseMove(bar, tab.center());
    QToolButton* close = pane->CloseHoistButton();
    ASSERT_TRUE(close->isVisible());
    // QRect::right() is the last pixel inside, so 1 is added on both sides to compare outer edges.
    // The button ends 2 pixels before the tab: if the tab's right() is 59, the button's is 57.
    EXPECT_EQ(close->geometry().right() + 1, tab.right() + 1 - 2);
    QTest::mouseMove(bar, QPoint(tab.left() + 1, tab.center().y()));
    EXPECT_FALSE(close->isVisible());

    // The button was hidden by the move to the border, so the mouse has to return to the middle
    // before it can be clicked.
    QTest::mouseMove(bar, tab.center());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(dm->NavTreeList().Count(), 1);
    EXPECT_FALSE(close->isVisible());
}

TEST_F(PaneNavTest, DoubleClickExpandsFoldersOnlyAndAlwaysOpens)
{
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    QList<QString> opened;
    pane->OnOpenNode = [&](TOxNavTreeView*, TOxNavNode* node) { opened.append(node->Caption); };
    TOxNavTreeView* tree = pane->TopNavTree();
    for (const QString caption : { QStringLiteral("Projects"), QStringLiteral("Saved page") }) {
        const QModelIndex index = TopIndexOf(caption);
        ASSERT_TRUE(index.isValid()) << caption.toStdString();
        // Worked out afresh for each caption, because expanding Projects can push the rows below
        // it down.
        const QPoint at = tree->visualRect(index).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    }
    EXPECT_TRUE(tree->isExpanded(TopIndexOf(QStringLiteral("Projects"))));
    EXPECT_FALSE(tree->isExpanded(TopIndexOf(QStringLiteral("Saved page"))));
    // Each row got a click and a double click but appears once, so the two together open a node a
    // single time.
    EXPECT_EQ(opened, QStringList({ "Projects", "Saved page" }));
    OxSaveScreenshot(pane.get(), QStringLiteral("PaneNav-Expanded"));

    // A right click selects the node under it, or clears the selection.
    int popups = 0;
    pane->OnTreeContextMenu = [&](TOxNavTreeView*, const QPoint&) { ++popups; };
    const QModelIndex page = TopIndexOf(QStringLiteral("Saved page"));
    // Emitting the signal stands in for the right click; the point is in viewport coordinates.
    Q_EMIT tree->customContextMenuRequested(tree->visualRect(page).center());
    EXPECT_EQ(tree->currentIndex(), page);
    EXPECT_TRUE(tree->selectionModel()->isSelected(page));
    // Two pixels above the viewport's lower edge, below the few rows of the tree. The popup is
    // still requested there, which makes the count 2.
    Q_EMIT tree->customContextMenuRequested(QPoint(5, tree->viewport()->height() - 2));
    EXPECT_FALSE(tree->selectionModel()->hasSelection());
    EXPECT_EQ(popups, 2);
}

TEST_F(PaneNavTest, TheBlocksKeepTheirShareAndTheLayoutComesBack)
{
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    const TOxLeftColumnSizes start = pane->ColumnSizes();
    const int half = start.PageClientHeight / 2;
    // The hoist and association blocks together take half of the page and the associations alone a
    // quarter, which gives easy shares to follow.
    pane->SetBlockHeights(half, half / 2);
    ASSERT_EQ(pane->ColumnSizes().HoistAssHeight, half);

    pane->resize(pane->width(), pane->height() + 100);
    QTest::qWait(20);
    const TOxLeftColumnSizes grown = pane->ColumnSizes();
    EXPECT_EQ(grown.PageClientHeight, start.PageClientHeight + 100);
    // The blocks keep their proportions: of 100 added pixels the half gets 50 and the quarter 25.
    // From 400 to 500, for example, they go from 200 and 100 to 250 and 125. The tolerance of 1
    // allows for rounding.
    EXPECT_NEAR(grown.HoistAssHeight, half + 50, 1);
    EXPECT_NEAR(grown.AssnHeight, half / 2 + 25, 1);

    TOxNavPaneLayout saved;
    pane->Buttons().ShowFewer();
    bool header = true;
    // The pane does not own the header, so its state is asked for through this hook on writing and
    // handed to SetHeaderVisible on reading.
    pane->IsHeaderVisible = [&] { return header; };
    pane->WriteLayout(saved);
    EXPECT_EQ(saved.ToolsInBar, 1);
    EXPECT_EQ(saved.HeaderPaneVisible, true);
    EXPECT_EQ(saved.HoistAssHeight, grown.HoistAssHeight);

    TPaneNav other(dm->NavTreeList(), dm->NavTreeSource());
    // Same size as the first pane, so that the stored heights can be compared directly.
    other.resize(pane->size());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Starts at the opposite of the stored value, so that true can come only from the callback.
    bool restoredHeader = false;
    other.SetHeaderVisible = [&](bool visible) { restoredHeader = visible; };
    int restoredWidth = 0;
    other.OnRestoreWidth = [&](int width) { restoredWidth = width; };
    other.ReadLayout(saved);
    EXPECT_EQ(restoredWidth, pane->width());
    EXPECT_TRUE(restoredHeader);
    EXPECT_EQ(other.Buttons().ToolsInBar(), 1);
    EXPECT_EQ(other.ColumnSizes().HoistAssHeight, grown.HoistAssHeight);
    EXPECT_EQ(other.ColumnSizes().AssnHeight, grown.AssnHeight);

    // Heights below the panels' minimums come back at the minimum.
    TOxNavPaneLayout tiny;
    tiny.AssnHeight = 2;
    other.ReadLayout(tiny);
    EXPECT_EQ(other.ColumnSizes().AssnHeight, other.ColumnSizes().AssnMinHeight);
    // Nothing stored: the header button stays up.
    other.ReadLayout({});
    EXPECT_FALSE(restoredHeader);
}

TEST_F(PaneNavTest, PageButtonsFollowTheMenu)
{
    QList<TPaneNav::TNavPage> changes;
    pane->OnPageChanged = [&](TPaneNav::TNavPage page) { changes.append(page); };
    pane->show();
    auto* tasksButton = pane->findChild<QToolButton*>(QStringLiteral("btnNavLarge2"));
    QTest::mouseClick(tasksButton, Qt::LeftButton);
    EXPECT_EQ(pane->ActivePage(), TPaneNav::TasksPage);

    QMenu* menu = pane->NavPaneMenu();
    QAction* more = menu->findChild<QAction*>(QStringLiteral("miShowMoreButtons"));
    QAction* fewer = menu->findChild<QAction*>(QStringLiteral("miShowFewerButtons"));
    // The menu brings its entries up to date when it is about to show. Emitting the signal does
    // that without opening the menu, and is repeated below after the buttons have changed.
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(more->isEnabled());
    EXPECT_TRUE(fewer->isEnabled());
    fewer->trigger();
    // After the second step the tasks page has lost its large button and is reached through the
    // small one in the bar.
    fewer->trigger();
    EXPECT_FALSE(tasksButton->isVisible());
    EXPECT_TRUE(pane->findChild<QToolButton*>(QStringLiteral("btnNavSmall2"))->isVisible());
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(more->isEnabled());

    // Hiding the shown page falls back to "All Folders".
    menu->findChild<QAction*>(QStringLiteral("miNavPageVisible2"))->setChecked(false);
    EXPECT_EQ(pane->ActivePage(), TPaneNav::AllFoldersPage);
    EXPECT_FALSE(pane->findChild<QToolButton*>(QStringLiteral("btnNavSmall2"))->isVisible());
    // Just two changes: moving buttons between large and small reports no page change.
    EXPECT_EQ(changes, QList<TPaneNav::TNavPage>({ TPaneNav::TasksPage, TPaneNav::AllFoldersPage }));
    OxSaveScreenshot(pane.get(), QStringLiteral("PaneNav-FewerButtons"));
}

TEST_F(PaneNavTest, AssociatedItemsListShowsNoneAndHints)
{
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    pane->SetBlockHeights(250, 120);
    QTreeView* list = pane->AssnList();
    // The list is empty at first; the single entry below is put straight into the model, without a
    // focused item.
    EXPECT_EQ(list->model()->rowCount(), 0);
    OxSaveScreenshot(pane.get(), QStringLiteral("PaneNav-NoAssociations"));

    TOxAssnListEntry entry;
    entry.AssnRQId = projectsLink->GetRQId();
    entry.Caption = QStringLiteral("Projects");
    pane->AssnModel().SetEntries({ entry });
    QList<bool> activations;
    pane->OnAssnActivated = [&](const TOxAssnListEntry&, bool doubleClick) { activations.append(doubleClick); };
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // Only the first and last activations are checked, which leaves open how many single clicks
    // the double click reports before its own.
    EXPECT_EQ(activations.first(), false);
    EXPECT_EQ(activations.last(), true);
    // Emitted by hand in place of the mouse moving over the row; the row's caption becomes the
    // tooltip.
    Q_EMIT list->entered(list->model()->index(0, 0));
    EXPECT_EQ(list->toolTip(), QStringLiteral("Projects"));
    OxSaveScreenshot(pane.get(), QStringLiteral("PaneNav-Associations"));
}

TEST_F(PaneNavTest, TasksShowTheirStateInTheTree)
{
    // Makes a task under the root. The cast to a reference throws if the item is not a task, and
    // an invalid date leaves the finish date unset.
    auto task = [this](const QString& caption, quint8 status, QDate due) {
        IOxCvItemPtr item = NewItem(OxItemTypeTask, Root(), caption);
        auto& asTask = dynamic_cast<IOxCvTaskItem&>(*item);
        asTask.SetStatus(status);
        if (due.isValid())
            asTask.SetFinishDate(TOxDateTime::FromDate(due));
    };
    const QDate today = QDate::currentDate();
    task(QStringLiteral("Done task"), OxTaskStatusCompleted, today.addDays(-3));
    task(QStringLiteral("Late task"), OxTaskStatusInProgress, today.addDays(-1));
    task(QStringLiteral("Task for today"), OxTaskStatusNotStarted, today);
    Commit();

    // A list of its own gives the second pane a tree loaded after the tasks were committed. It is
    // declared before the pane and so outlives it.
    TOxNavTreeList trees;
    TPaneNav fresh(trees, dm->NavTreeSource());
    fresh.resize(260, 400);
    fresh.SetTopTree(Root()->GetRQId());
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    TOxNavTreeView* tree = fresh.TopNavTree();
    auto* delegate = qobject_cast<TOxNavNodeDelegate*>(tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QMap<QString, TOxNavNodeStyle> styles;
    for (int row = 0; row < tree->model()->rowCount(); ++row) {
        const QModelIndex index = tree->model()->index(row, 0);
        styles.insert(index.data().toString(), delegate->StyleOf(index, false));
    }
    // Due three days ago, yet the last flag is off: a completed task does not count as late. The
    // unfinished one from yesterday has that flag alone.
    EXPECT_EQ(styles.value(QStringLiteral("Done task")), TOxNavNodeStyle({ true, true, true, false }));
    EXPECT_EQ(styles.value(QStringLiteral("Late task")), TOxNavNodeStyle({ false, false, false, true }));
    // A task due today is not late yet and looks like any plain node.
    EXPECT_EQ(styles.value(QStringLiteral("Task for today")), TOxNavNodeStyle());
    EXPECT_EQ(styles.value(QStringLiteral("Projects")), TOxNavNodeStyle());
    OxSaveScreenshot(&fresh, QStringLiteral("PaneNav-Tasks"));
}

// Follows the split panel through its positions: on the left it is the splitter's first widget, at
// the bottom its second. The controller holds position, size and visibility, and the widget
// reports its own area and dragged sizes back to it.
TEST(OxPaneNavSplitView, PositionsPlaceThePanelAndCloseHidesIt)
{
    TOxSplitViewCtlr ctlr;
    TPaneSplitView detail(ctlr);
    detail.SetMainArea(new QLabel(QStringLiteral("Main page area")));
    detail.resize(900, 600);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    EXPECT_FALSE(detail.Panel()->isVisible());
    EXPECT_EQ(ctlr.DetailArea, QSize(900, 600));

    ctlr.SetPosition(svaLeft);
    QTest::qWait(20);
    EXPECT_TRUE(detail.Panel()->isVisible());
    EXPECT_EQ(detail.Splitter()->orientation(), Qt::Horizontal);
    EXPECT_EQ(detail.Splitter()->indexOf(detail.Panel()), 0);
    // 300 is a third of the 900 pixels of width; at the bottom the panel gets 200, a third of the
    // 600 pixels of height.
    EXPECT_EQ(detail.Panel()->width(), 300);
    OxSaveScreenshot(&detail, QStringLiteral("PaneSplitView-Left"));

    ctlr.SetPosition(svaBottom);
    QTest::qWait(20);
    EXPECT_EQ(detail.Splitter()->orientation(), Qt::Vertical);
    EXPECT_EQ(detail.Splitter()->indexOf(detail.Panel()), 1);
    EXPECT_EQ(detail.Panel()->height(), 200);
    OxSaveScreenshot(&detail, QStringLiteral("PaneSplitView-Bottom"));

    // The user drags the splitter: the controller keeps the new size.
    detail.Splitter()->setSizes({ 300, 297 });
    // setSizes does not emit splitterMoved, so the signal a real drag would send is emitted here.
    Q_EMIT detail.Splitter()->splitterMoved(300, 1);
    EXPECT_EQ(ctlr.Size().height(), 297);

    // The close button asks this hook first: while it returns false the click changes nothing, and
    // once it returns true the same click hides the panel.
    bool running = false;
    detail.IsRunning = [&] { return running; };
    QTest::mouseClick(detail.CloseButton(), Qt::LeftButton);
    EXPECT_TRUE(ctlr.IsVisible());
    running = true;
    QTest::mouseClick(detail.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(ctlr.IsVisible());
    EXPECT_FALSE(detail.Panel()->isVisible());
}

} // namespace
