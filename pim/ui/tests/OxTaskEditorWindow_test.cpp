// The Task page in the assembled main window: reached from a task's node by
// Properties and by the handler's open, undone and redone from the Edit menu.
#include "OxFormTaskEditor.h"
#include "OxUAlarmAlerter.h"
#include "OxUAppServices.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPimUi.h"
#include "OxUPropsCommandsUi.h"
#include "OxUTasksCmdH.h"
#include "OxUToolsDate.h"
#include "OxUiTestSupport.h"
#include "OxUndoRedo.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds on the main window fixture: the item dialogs are installed once the base set-up is done
// and before a test calls Start, and StoredReminder lets a test check the reminder that belongs to
// a task apart from the task's own fields.
class TaskPageWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base set-up only returns from that function. The macro stops
        // this one too, so InstallPimUi does not run on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        InstallPimUi();
    }

    std::shared_ptr<IOxCvAlarmItem> StoredReminder(const TOxRQId& taskId)
    {
        FindItem(taskId, true);
        return dynamic_cast<TOxTasksCmdH*>(CmdHandler(chkTasks))->GetTaskReminder(taskId);
    }
};

TEST_F(TaskPageWindowTest, PropertiesOfATaskShowItsPageAndTheEditIsUndoneAndRedone)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr task = AddChild(RootItem(), OxItemTypeTask, QStringLiteral("Renew the lease"), &place);
    const TOxRQId taskId = task->GetRQId();
    // The tree node is found by the id of the relationship that places the task under the root,
    // not by the task's own id, so the test keeps both ids.
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectNode(node);

    // Tomorrow is counted from the local date. At 23:30 UTC in a zone two hours ahead the local
    // date is already one day further than the UTC date.
    const QDate tomorrow = UtcToLocal(NowUtc()).Date().addDays(1);
    // Registered before the action is triggered, because the dialog is modal: the callback has to
    // fill in the page and press OK while Trigger is still running.
    OxWhenModal([tomorrow] {
        auto* form = qobject_cast<TFormEditItemProperties*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        auto* pages = form->findChild<QTabWidget*>(QStringLiteral("pcMain"));
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("Task"));
        form->findChild<QSpinBox*>(QStringLiteral("PercentCmplEdit"))->setValue(50);
        form->findChild<QCheckBox*>(QStringLiteral("ReminderCkBox"))->setChecked(true);
        form->findChild<QDateEdit*>(QStringLiteral("ReminderDateEdit"))->setDate(tomorrow);
        OxSaveScreenshot(form, QStringLiteral("TaskPage"));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    Trigger(QStringLiteral("actProperties"));
    auto stored = std::dynamic_pointer_cast<IOxCvTaskItem>(FindItem(taskId, true));
    EXPECT_EQ(stored->GetPercentCmpl(), 50);
    // The callback sets no status; moving the percentage from 0 to 50 is what puts the task in
    // progress.
    EXPECT_EQ(stored->GetStatus(), OxTaskStatusInProgress);
    ASSERT_TRUE(StoredReminder(taskId));
    // Only the date was entered, so 08:00 is the time the page supplies by itself.
    EXPECT_EQ(StoredReminder(taskId)->GetAlarmTime(), TOxDateTime::FromDate(tomorrow, QTime(8, 0)));

    // One undo takes back the percentage and the reminder together, so the whole page must be a
    // single undo entry.
    Trigger(QStringLiteral("actUndo"));
    stored = std::dynamic_pointer_cast<IOxCvTaskItem>(FindItem(taskId, true));
    EXPECT_EQ(stored->GetPercentCmpl(), 0);
    EXPECT_FALSE(StoredReminder(taskId));
    Trigger(QStringLiteral("actRedo"));
    stored = std::dynamic_pointer_cast<IOxCvTaskItem>(FindItem(taskId, true));
    EXPECT_EQ(stored->GetPercentCmpl(), 50);
    EXPECT_TRUE(StoredReminder(taskId));

    // Opening the task shows the same page; its edit gets an undo entry too.
    bool shown = false;
    // The flag is set inside the callback and checked after OpenItem; otherwise a dialog that
    // never appeared would leave the checks in here silently unrun.
    OxWhenModal([&shown] {
        auto* form = qobject_cast<TFormEditItemProperties*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        shown = form->findChild<QWidget*>(QStringLiteral("tsTask")) != nullptr;
        auto* percent = form->findChild<QSpinBox*>(QStringLiteral("PercentCmplEdit"));
        EXPECT_EQ(percent->value(), 50);
        percent->setValue(75);
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    dynamic_cast<TOxTasksCmdH*>(CmdHandler(chkTasks))
        ->OpenItem(FindRelship(place->GetRQId()), olocDefault, olmDefault, omodDefault);
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvTaskItem>(FindItem(taskId, true))->GetPercentCmpl(), 75);
    EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCaption(), QStringLiteral("Properties"));
    // This undoes the second edit alone: 75 goes back to 50, not to 0, and the reminder from the
    // first edit remains.
    Trigger(QStringLiteral("actUndo"));
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvTaskItem>(FindItem(taskId, true))->GetPercentCmpl(), 50);
    EXPECT_TRUE(StoredReminder(taskId)) << "the reminder made before stays";
}

} // namespace
