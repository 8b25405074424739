// The tasks pane and its navigation pane reached from the assembled main
// window, as the user reaches them: the navigation bar's Tasks button.
#include "OxDataModule.h"
#include "OxFormTasksNavPane.h"
#include "OxMainActions.h"
#include "OxPaneTasks.h"
#include "OxUCvRelationship.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPimUi.h"
#include "OxUTasksCmdH.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opens the tasks pane with the navigation bar's button and works it as a user would, in the
// assembled main window. Each test starts the program, puts tasks under the root item, clicks the
// button and then takes the pane from the tasks handler. The grid fills some time after the click,
// so the tests wait for its row count before they use rows. One test covers selection, the
// handler's commands and printing; the other makes a task from the pop-up menu and undoes it.
class TasksPaneWindowTest : public MainWindowTest {
protected:
    // InstallPimUi needs the window from the base SetUp, so a fatal failure there ends this
    // function first.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        InstallPimUi();
    }

    // An ASSERT in a helper leaves the helper and not the test, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop when the button is missing.
    void ClickTasksButton()
    {
        auto* button = window->findChild<QAbstractButton*>(QStringLiteral("btnNavLarge2"));
        ASSERT_NE(button, nullptr);
        button->click();
    }
};

TEST_F(TasksPaneWindowTest, TheTasksButtonShowsBothPanesWhichListPrintAndPreview)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* tasks = dynamic_cast<TOxTasksCmdH*>(CmdHandler(chkTasks));
    ASSERT_NE(tasks, nullptr);
    // This task and the next one account for the two rows, and later the two selected
    // relationships, that the test expects.
    AddChild(RootItem(), OxItemTypeTask, QStringLiteral("Water the plants"));
    // Titles from a shared repository are other people's text.
    AddChild(RootItem(), OxItemTypeTask, QStringLiteral("<b>Pay</b> Smith & Co"));

    ASSERT_NO_FATAL_FAILURE(ClickTasksButton());
    TPaneTasks* pane = tasks->TasksPane();
    TFormTasksNavPane* navigation = tasks->NavPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(navigation, nullptr);
    auto* mainArea = window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain"));
    ASSERT_NE(mainArea, nullptr);
    EXPECT_TRUE(mainArea->currentWidget()->isAncestorOf(pane));
    EXPECT_EQ(mainArea->tabText(mainArea->currentIndex()), QStringLiteral("Tasks"));
    auto* navPage = qobject_cast<QWidget*>(DM1()->GetControl(QStringLiteral("TasksPage")));
    ASSERT_NE(navPage, nullptr);
    EXPECT_TRUE(navPage->isAncestorOf(navigation));
    EXPECT_EQ(navigation->GetCheckedRepositories(), QStringList { RootItem()->GetRQId().ReposId });
    // The rows are waited for because the list need not be filled when the click returns.
    ASSERT_TRUE(OxWaitUntil([&] { return pane->Proxy().rowCount() == 2; }, 10000));
    EXPECT_TRUE(pane->Grid()->isColumnHidden(tcReposId));

    // The handler answers the pane's commands.
    EXPECT_TRUE(tasks->CanRefresh(pane->Grid()));
    EXPECT_TRUE(tasks->CanSelectAll(pane->Grid()));
    // Deleting depends on a selection: it is refused here and allowed after SelectAll, with the
    // same grid passed both times.
    EXPECT_FALSE(tasks->CanDelete(pane->Grid()));
    tasks->SelectAll(pane->Grid());
    EXPECT_TRUE(tasks->CanDelete(pane->Grid()));
    TOxRQIdList relships;
    pane->GetSelectedRelshipIds(relships);
    EXPECT_EQ(relships.GetCount(), 2);

    // A second click activates the pane it made.
    ASSERT_NO_FATAL_FAILURE(ClickTasksButton());
    // The same pointer after the second click shows that the existing pane was kept and no second
    // one was made.
    EXPECT_EQ(tasks->TasksPane(), pane);
    OxSaveScreenshot(window.get(), QStringLiteral("TasksPaneInTheWindow"));
    OxSaveScreenshot(pane, QStringLiteral("TasksPane"));
    OxSaveScreenshot(navigation, QStringLiteral("TasksNavPaneInTheWindow"));

    // The preview prints the list's own page, titles encoded, into a PDF.
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("tasks.pdf"));
    bool previewed = false;
    // Registered before PrintPreview is called, because that call does not return while its modal
    // dialog is open. The callback has to print and close the dialog from inside.
    OxWhenModal([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(widget); dialog && dialog->isVisible()) {
                // Sends the output to a file in the temporary folder, so the test needs no
                // printer.
                dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                dialog->printer()->setOutputFileName(pdf);
                if (auto* preview = dialog->findChild<QPrintPreviewWidget*>()) {
                    preview->print();
                    previewed = true;
                }
                // Closes the dialog even when no preview widget was found. PrintPreview can then
                // return, and the check of previewed reports the failure.
                dialog->reject();
            }
    });
    ASSERT_TRUE(tasks->CanPrintPreview(pane->Grid()));
    EXPECT_TRUE(tasks->CanPrint(pane->Grid()));
    EXPECT_FALSE(tasks->CanPrint(navigation));
    tasks->PrintPreview(pane->Grid());
    ASSERT_TRUE(previewed);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The test depends on the pdftotext tool, and a machine without it gets a failure and not a
    // skip.
    ASSERT_FALSE(pdftotext.isEmpty());
    QProcess process;
    // The "-" makes pdftotext write to standard output, where the process object can read it.
    process.start(pdftotext, { pdf, QStringLiteral("-") });
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Water the plants"))) << text.toStdString();
    // The tags must appear as plain characters. Had the title gone into the page as markup, "<b>"
    // would have turned into bold type and vanished from the extracted text.
    EXPECT_TRUE(text.contains(QStringLiteral("<b>Pay</b> Smith & Co"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Finish Date"))) << text.toStdString();
}

TEST_F(TasksPaneWindowTest, NewTaskFromTheGridsMenuGoesToTodaysUnfiledFolderAndComesSelected)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* tasks = dynamic_cast<TOxTasksCmdH*>(CmdHandler(chkTasks));
    ASSERT_NE(tasks, nullptr);
    AddChild(RootItem(), OxItemTypeTask, QStringLiteral("Older task"));
    ASSERT_NO_FATAL_FAILURE(ClickTasksButton());
    TPaneTasks* pane = tasks->TasksPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return pane->Proxy().rowCount() == 1; }, 10000));

    // The grid's own pop-up menu, opened by a right click on it.
    QTableView* grid = pane->Grid();
    grid->setFocus();
    QMenu* menu = window->Actions()->Menu(QStringLiteral("TasksGridPopup"));
    ASSERT_NE(menu, nullptr);
    // QTest's mouse click does not produce a context menu event, so one is built by hand, with the
    // same point given in viewport and in global coordinates.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), grid->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(grid->viewport(), &click);
    ASSERT_TRUE(OxWaitUntil([&] { return menu->isVisible(); }, 5000));
    QAction* entry = nullptr;
    // The entry is found by its raw text, in which the ampersand marks the shortcut letter.
    for (QAction* candidate : menu->actions())
        if (candidate->text() == QLatin1String("New &Task"))
            entry = candidate;
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return entry->isEnabled(); }, 5000)) << "offered from the grid";
    // Menu entries are not widgets of their own, so the click goes to the menu, at the centre of
    // the entry's rectangle.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());

    ASSERT_TRUE(OxWaitUntil([&] { return pane->Proxy().rowCount() == 2; }, 10000));
    auto folder = GetTodaysUnfiledFolder(DM1()->MainContext());
    ASSERT_NE(folder, nullptr);
    QList<std::shared_ptr<IOxCvRelationship>> placed;
    // Walks only the relationships of the holding natures, so an embedded child would not count as
    // a filed task.
    const auto children = folder->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone(); children->Next())
        placed << children->GetCurrent();
    ASSERT_EQ(placed.size(), 1) << "one task in today's folder";
    EXPECT_EQ(placed.first()->GetCaption(), QStringLiteral("New Task"));
    // The relationship says where the task is filed, while the pane reports the task's own id, so
    // the id at the relationship's far end is the one to compare.
    const TOxRQId taskId = placed.first()->GetToItemRQId();
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The id is compared only when the pane reports a focused task; until then the wait
            // goes on.
            TOxRQId focused;
            return pane->GetFocusedTaskId(focused) && focused == taskId;
        },
        5000))
        << "the new row comes selected";
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
    OxSaveScreenshot(pane, QStringLiteral("TasksPaneNewTask"));

    // Undone, it leaves the list again.
    Trigger(QStringLiteral("actUndo"));
    EXPECT_TRUE(OxWaitUntil([&] { return pane->Proxy().rowCount() == 1; }, 10000));
}

} // namespace
