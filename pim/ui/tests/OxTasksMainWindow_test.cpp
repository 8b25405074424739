// Reminders and tasks in the assembled main window: installed by
// InstallPimUi, reached through the window's actions and menus.
#include "OxFormAlarmAlerter.h"
#include "OxItemIcons.h"
#include "OxMainActions.h"
#include "OxUAlarmAlerter.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNavTreeList.h"
#include "OxUPimShellServices.h"
#include "OxUPimUi.h"
#include "OxUTasksCmdH.h"
#include "OxUToolsDate.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Follows one reminder through the assembled main window, from the action that makes its task to
// the button that snoozes it. SetUp installs the UI on the base fixture's window, and the test
// calls Start before it asks for a handler. From there the task goes from the tree to the
// repository, its alarm item goes through the tasks handler to the shared alerter, and the
// alerter's window shows it. The snooze is then read back from the stored alarm item, and the
// confirmation setting from the main settings.
class TasksWindowTest : public MainWindowTest {
protected:
    // A fatal failure in the base SetUp returns from that function alone, so the macro is needed
    // to keep InstallPimUi from running on a window that was not built.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        InstallPimUi();
    }

    // Null both when there is no alerter and when its window is of another class, so callers
    // assert on the result before using it.
    TFormAlarmAlerter* RemindersWindow()
    {
        TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance();
        return alerter ? dynamic_cast<TFormAlarmAlerter*>(alerter->Window()) : nullptr;
    }

    // Finds the action by the handler name kept in its "OxHandler" property, so the lookup does
    // not depend on the visible text. The first match wins, and null means no action carries the
    // name.
    QAction* MenuItem(const QString& handlerName)
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->property("OxHandler").toString() == handlerName)
                return action;
        return nullptr;
    }
};

TEST_F(TasksWindowTest, AReminderDueInTwoSecondsShowsTheWindowAndIsSnoozed)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* tasks = dynamic_cast<TOxTasksCmdH*>(CmdHandler(chkTasks));
    ASSERT_NE(tasks, nullptr);
    ASSERT_NE(TOxAlarmAlerter::Instance(), nullptr);
    EXPECT_TRUE(TOxAlarmAlerter::Instance()->Active());

    // A new task from the tree, as the user makes it.
    std::shared_ptr<IOxCvRelationship> place;
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Errands"), &place);
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    TOxNavTreeRec* tree = window->Core().TopNavTree();
    auto* view = qobject_cast<QAbstractItemView*>(tree->TreeView.data());
    view->setFocus();
    // Selecting with ClearAndSelect leaves the folder as the one selected row, which makes it the
    // place where the new task is looked for below.
    view->selectionModel()->select(
        tree->TreeModel->IndexOf(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QAction* newTask = window->Actions()->Action(QStringLiteral("actTskNewTask"));
    // The action's state is brought up to date with the new selection before it is read.
    window->Actions()->UpdateAction(newTask);
    ASSERT_TRUE(newTask->isEnabled());
    Trigger(QStringLiteral("actTskNewTask"));
    auto taskPlace
        = FindItem(place->GetToItemRQId(), true)
              ->FindRelationshipByCaption(QStringLiteral("New Task"), OxNaturesHolding, OxDirectionsFromItem);
    ASSERT_TRUE(taskPlace);
    auto task = FindItem(taskPlace->GetToItemRQId(), true);

    // Its reminder, due in two seconds.
    IOxCvItemPtr alarm;
    std::shared_ptr<IOxCvRelationship> embedding;
    CreateChildItemOfType(OxItemTypeAlarm, task, QStringLiteral("Reminder"), alarm, embedding, OxNatureEmbedding);
    // Alarm times are local, so the current UTC time is converted before the 2000 ms are added:
    // 10:00:00 local gives 10:00:02.
    const TOxDateTime due = TOxDateTime::FromMSecs(UtcToLocal(NowUtc()).ToMSecs() + 2000);
    std::dynamic_pointer_cast<IOxCvAlarmItem>(alarm)->SetAlarmTime(due);
    CommitMainUpdates();
    // Called after the commit, so the alerter is told of a reminder that is already stored.
    tasks->UpdateReminder(task);

    TFormAlarmAlerter* reminders = RemindersWindow();
    ASSERT_NE(reminders, nullptr);
    EXPECT_FALSE(reminders->isVisible());
    // The 60 seconds are an upper limit and not a delay: the wait ends as soon as the window
    // appears, normally about two seconds on.
    ASSERT_TRUE(OxWaitUntil([&] { return reminders->isVisible(); }, 60000));
    EXPECT_EQ(reminders->windowTitle(), QStringLiteral("1 Reminder"));
    // The reminder's pictures are the task's as the tree shows it.
    const QImage tasksPicture = OxNamedItemIcon(tree->TreeModel->IndexOf(WaitForNode(taskPlace->GetRQId()))
                                                    .data(TOxNavTreeModel::IconNameRole)
                                                    .toString())
                                    .pixmap(32, 32)
                                    .toImage();
    auto* row = reminders->findChild<QTreeWidget*>(QStringLiteral("Grid"))->topLevelItem(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->icon(TFormAlarmAlerter::GVColCaption).pixmap(32, 32).toImage(), tasksPicture);
    EXPECT_EQ(reminders->findChild<QLabel*>(QStringLiteral("ImgSelected"))->pixmap().toImage(), tasksPicture);
    OxSaveScreenshot(reminders, QStringLiteral("RemindersInTheProgram"));
    QTest::mouseClick(reminders->findChild<QPushButton*>(QStringLiteral("btnSnooze")), Qt::LeftButton);
    EXPECT_FALSE(reminders->isVisible());
    auto stored = std::dynamic_pointer_cast<IOxCvAlarmItem>(FindItem(alarm->GetRQId(), true));
    ASSERT_TRUE(stored);
    // The snooze is written to the alarm item itself, and it must end later than the original
    // alarm time.
    EXPECT_GT(stored->GetAlarmSnoozeUntil(), due);

    // The View menu's "Reminders Window" shows it again, empty.
    QAction* show = MenuItem(QStringLiteral("miViewRemindersClick"));
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(show->isEnabled());
    show->trigger();
    EXPECT_TRUE(reminders->isVisible());
    EXPECT_EQ(reminders->windowTitle(), QStringLiteral("0 Reminders"));

    // The window's "Do not ask me about this again" lands in the main settings.
    TOxAlarmAlerter::Instance()->SetAskConfOnDismissAll(false);
    EXPECT_EQ(window->Core().Settings().Value(QStringLiteral("AskConfAlmAlertDismissAll")), QStringLiteral("False"));
    // Loading the settings again shows that the value was stored and not just held in memory.
    window->Core().Settings().LoadSettings();
    EXPECT_EQ(window->Core().Settings().Value(QStringLiteral("AskConfAlmAlertDismissAll")), QStringLiteral("False"));
}

} // namespace
