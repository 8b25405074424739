// The "Task" page of the properties dialog over real repositories and the
// real alerter, run through the tasks handler as the main handler runs it.
#include "OxFormTaskEditor.h"
#include "OxTasksTestFixture.h"
#include "OxUAppServices.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUiTestSupport.h"
#include "OxUndoRedo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>

namespace {

// Adds to the tasks fixture what the dialog needs: application services with an undo controller,
// and the tasks handler registered where the main handler looks for it.
class TaskEditorTest : public TasksHandlerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TasksHandlerTest::SetUp());
        // Creates the services only when there are none yet. Otherwise the member stays null and
        // the reset at the end does nothing.
        if (!AppServices())
            services = std::make_unique<TOxAppServices>();
        // The main handler hands a task's properties to the tasks handler.
        SetCmdHandler(chkTasks, tasks.get());
    }
    void TearDown() override
    {
        // The registration holds a plain pointer, so it is cleared before the base goes on to take
        // down the tasks handler.
        SetCmdHandler(chkTasks, nullptr);
        TasksHandlerTest::TearDown();
        // Comes last, so that the services outlive what the base tears down.
        services.reset();
    }

    // A committed task under the default root, with its place.
    std::shared_ptr<IOxCvRelationship> NewPlainTask(const QString& caption, TOxDateTime start, TOxDateTime finish)
    {
        // Local to the call, so each task's place is independent of those made before it.
        std::shared_ptr<IOxCvRelationship> place;
        auto task
            = std::dynamic_pointer_cast<IOxCvTaskItem>(NewChild(Root(DefaultId()), OxItemTypeTask, caption, &place));
        // An empty date leaves the field unset, which is how a test makes a task without dates.
        task->SetStartDate(start);
        task->SetFinishDate(finish);
        Commit();
        return place;
    }

    // Asks the repository for the task anew, so that a check sees what was stored and not what the
    // dialog or an earlier pointer holds.
    TTaskPtr StoredTask(const std::shared_ptr<IOxCvRelationship>& place)
    {
        return std::dynamic_pointer_cast<IOxCvTaskItem>(Item(place->GetToItemRQId(), true));
    }

    // Runs the handler's dialog for the place; the page's controls go to the action.
    bool RunDialog(const std::shared_ptr<IOxCvRelationship>& place, const std::function<void(QWidget& dialog)>& action,
        std::unique_ptr<TOxCmdHUndoData>* undoData = nullptr)
    {
        // Arranged first, because the calls below return only after the dialog has closed. The
        // action must therefore end by closing it, through OK, Cancel or a deletion; otherwise the
        // test would hang.
        OxWhenModal([action] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            action(*dialog);
        });
        TOxRQIdList ids;
        ids.Add(place->GetRQId());
        // The caller takes ownership of the undo data. Cancel and Delete give none, so a null
        // pointer means that no properties were changed, and the method answers false.
        if (undoData) {
            // The main handler's road: its snapshot, then the tasks handler's.
            undoData->reset(handler->EditRelshipItemProperties(ids));
            return *undoData != nullptr;
        }
        // The short way calls the tasks handler directly and drops whatever undo data it hands
        // back. Deleting a null pointer is harmless.
        TOxCmdHUndoData* given = nullptr;
        const bool ok = tasks->EditItemProperties(ids, OxItemTypeTask, given);
        delete given;
        return ok;
    }

    // Finds a control by its object name. A missing one is recorded as a failure but still
    // returned as null, because a function with a result cannot use ASSERT. The search takes in
    // all descendants, so a name used on two pages needs the page as the starting point.
    template <class T> static T* Control(QWidget& dialog, const char* name)
    {
        T* control = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Sends a real mouse click, so a disabled button does nothing here, just as for the user.
    static void Click(QWidget& dialog, const char* name)
    {
        QTest::mouseClick(Control<QPushButton>(dialog, name), Qt::LeftButton);
    }

    // The local calendar day, which near midnight may differ from the UTC day. The page shows
    // local dates, so the expected values must be local too.
    static QDate Today() { return UtcToLocal(NowUtc()).Date(); }

    std::unique_ptr<TOxAppServices> services;
};

// Dates shown only as a suggestion must not be written when the user cancels.
TEST_F(TaskEditorTest, ATaskWithoutDatesShowsTodayAndTomorrowAndCancelKeepsThemUnset)
{
    auto place = NewPlainTask(QStringLiteral("Undated"), {}, {});
    EXPECT_FALSE(RunDialog(place, [this, place](QWidget& dialog) {
        // The same task again brings this dialog forward instead of a second one.
        TOxRQIdList same;
        // Asks for the same properties while the dialog is up. The call has to return at once with
        // false and no undo data, and the one dialog stays the current one.
        same.Add(place->GetRQId());
        TOxCmdHUndoData* none = nullptr;
        EXPECT_FALSE(tasks->EditItemProperties(same, OxItemTypeTask, none));
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(tasks->PropertiesDialog(), &dialog);
        auto* pages = Control<QTabWidget>(dialog, "pcMain");
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("Task"));
        EXPECT_EQ(pages->currentWidget()->property("HelpContext").toInt(), 109);
        EXPECT_EQ(Control<QDateEdit>(dialog, "StartDateEdit")->date(), Today());
        EXPECT_EQ(Control<QDateEdit>(dialog, "FinishDateEdit")->date(), Today().addDays(1));
        EXPECT_EQ(Control<QTimeEdit>(dialog, "ReminderTimeEdit")->time(), QTime(8, 0));
        EXPECT_FALSE(Control<QDateEdit>(dialog, "ReminderDateEdit")->isEnabled());
        // Asks whether the panel would show if its pages did, so the answer does not depend on the
        // state of the window around it.
        EXPECT_FALSE(Control<QWidget>(dialog, "PnlRecurInfoHolder")->isVisibleTo(pages));
        // The percent follows the status and the status the percent.
        Control<QComboBox>(dialog, "StatusEdit")->setCurrentIndex(OxTaskStatusInProgress);
        // The two fields drive each other: choosing "in progress" turns 0 into 25, and entering
        // 100 turns the status into "completed". Both changes are thrown away by Cancel below.
        EXPECT_EQ(Control<QSpinBox>(dialog, "PercentCmplEdit")->value(), 25);
        Control<QSpinBox>(dialog, "PercentCmplEdit")->setValue(100);
        EXPECT_EQ(Control<QComboBox>(dialog, "StatusEdit")->currentIndex(), OxTaskStatusCompleted);
        Click(dialog, "btnCancel");
    }));
    // The page showed today and tomorrow, but the stored dates are still null and the status is
    // still "not started".
    const TTaskPtr stored = StoredTask(place);
    EXPECT_TRUE(stored->GetStartDate().IsNull());
    EXPECT_TRUE(stored->GetFinishDate().IsNull());
    EXPECT_EQ(stored->GetStatus(), OxTaskStatusNotStarted);
    // The handler must forget the dialog once it has closed, or the next request would bring
    // forward a window that no longer exists.
    EXPECT_EQ(tasks->PropertiesDialog(), nullptr);
}

// A reminder made on the page is named like the task and rings with its
// priority; undo takes it away and redo gives back the same one.
TEST_F(TaskEditorTest, AReminderMadeOnThePageIsUndoneAndRedoneAndSwitchedOff)
{
    const TOxDateTime today = TOxDateTime::FromDate(Today());
    // Adding a number to a date adds days, so this task runs from today to three days later.
    auto place = NewPlainTask(QStringLiteral("Call the bank"), today, today + 3);
    std::unique_ptr<TOxCmdHUndoData> undoData;
    ASSERT_TRUE(RunDialog(
        place,
        [](QWidget& dialog) {
            // The date and time fields are enabled only by this box, so it has to be checked
            // before they are filled in.
            Control<QCheckBox>(dialog, "ReminderCkBox")->setChecked(true);
            EXPECT_TRUE(Control<QDateEdit>(dialog, "ReminderDateEdit")->isEnabled());
            EXPECT_EQ(Control<QDateEdit>(dialog, "ReminderDateEdit")->date(), Today());
            Control<QDateEdit>(dialog, "ReminderDateEdit")->setDate(Today().addDays(2));
            Control<QTimeEdit>(dialog, "ReminderTimeEdit")->setTime(QTime(9, 30));
            // The priority chosen here has to turn up as the severity of the alarm, although the
            // reminder was set before it.
            Control<QComboBox>(dialog, "PriorityEdit")->setCurrentIndex(3);
            Click(dialog, "btnOK");
        },
        &undoData));
    // The concrete type shows that the main handler passed the work on to the tasks handler and
    // did not make its own undo data.
    ASSERT_NE(dynamic_cast<TOxTasksCmdHUndoData*>(undoData.get()), nullptr);
    const IOxCvItemPtr task = Item(place->GetToItemRQId(), true);
    auto reminderPlace = tasks->GetReminderRelship(task);
    ASSERT_TRUE(reminderPlace);
    EXPECT_EQ(reminderPlace->GetCaption(), QStringLiteral("Call the bank"));
    TAlarmPtr alarm = StoredReminder(task);
    ASSERT_TRUE(alarm);
    // Today plus two days at half past nine: the date and the time come from two separate fields
    // and have to be joined.
    EXPECT_EQ(alarm->GetAlarmTime(), TOxDateTime::FromDate(Today().addDays(2), QTime(9, 30)));
    EXPECT_EQ(alarm->GetAlarmSeverity(), 3);
    EXPECT_TRUE(alarm->GetActive());
    // The alerter must hold exactly one entry for the task; two would ring twice.
    ASSERT_EQ(Reminders().size(), 1);
    EXPECT_EQ(Reminders().first().Title, QStringLiteral("Call the bank"));
    // The ids are kept as strings because the pointer is replaced after redo. They show that redo
    // restores the same alarm and place and does not create new ones.
    const QString alarmId = std::dynamic_pointer_cast<IOxCvItem>(alarm)->GetId();
    const QString reminderPlaceId = reminderPlace->GetId();

    // One undo takes back the alarm, its entry in the alerter and the changed priority together.
    handler->UndoEditItemProperties(*undoData);
    EXPECT_FALSE(StoredReminder(task));
    EXPECT_TRUE(Reminders().isEmpty());
    EXPECT_EQ(StoredTask(place)->GetPriority(), OxTaskPriorityNormal);
    handler->RedoEditItemProperties(*undoData);
    alarm = StoredReminder(task);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvItem>(alarm)->GetId(), alarmId);
    // The task is fetched again for each lookup, so the answer rests on its state after the redo.
    EXPECT_EQ(tasks->GetReminderRelship(Item(task->GetRQId(), true))->GetId(), reminderPlaceId);
    EXPECT_EQ(tasks->GetReminderRelship(Item(task->GetRQId(), true))->GetCaption(), QStringLiteral("Call the bank"));
    EXPECT_EQ(Reminders().size(), 1);
    EXPECT_EQ(StoredTask(place)->GetPriority(), 3);

    // Unchecked later: the alarm item stays, switched off and silent.
    ASSERT_TRUE(RunDialog(place, [](QWidget& dialog) {
        // The page must read the reminder back from the alarm, with the time set in the first
        // dialog.
        EXPECT_TRUE(Control<QCheckBox>(dialog, "ReminderCkBox")->isChecked());
        EXPECT_EQ(Control<QTimeEdit>(dialog, "ReminderTimeEdit")->time(), QTime(9, 30));
        Control<QCheckBox>(dialog, "ReminderCkBox")->setChecked(false);
        Click(dialog, "btnOK");
    }));
    alarm = StoredReminder(task);
    ASSERT_TRUE(alarm);
    EXPECT_FALSE(alarm->GetActive());
    EXPECT_TRUE(Reminders().isEmpty());
}

// Moving the start shifts everything that is tied to it by the same number of days, so the length
// of the task and the lead of its reminder stay the same.
TEST_F(TaskEditorTest, MovingTheStartMovesFinishReminderAndASetRange)
{
    // With T for today, the task runs from T+1 to T+4 and its reminder rings on T+3. All of it
    // lies in the future, so no question about a past reminder can come up.
    const TOxDateTime start = TOxDateTime::FromDate(Today().addDays(1));
    auto place = NewPlainTask(QStringLiteral("Moved"), start, start + 3);
    const IOxCvItemPtr task = Item(place->GetToItemRQId(), true);
    IOxCvItemPtr alarmItem;
    std::shared_ptr<IOxCvRelationship> embedding;
    CreateChildItemOfType(OxItemTypeAlarm, task, QStringLiteral("Reminder"), alarmItem, embedding, OxNatureEmbedding);
    // The fraction 8.0 / 24 is eight in the morning, since one whole unit is a day.
    std::dynamic_pointer_cast<IOxCvAlarmItem>(alarmItem)->SetAlarmTime(start + 2 + 8.0 / 24);
    AddDailyRecurrence(task, 0);
    Commit();

    ASSERT_TRUE(RunDialog(place, [](QWidget& dialog) {
        EXPECT_TRUE(Control<QWidget>(dialog, "PnlRecurInfoHolder")->isVisibleTo(&dialog));
        EXPECT_FALSE(Control<QLabel>(dialog, "LblRecurInfo")->text().isEmpty());
        auto* startEdit = Control<QDateEdit>(dialog, "StartDateEdit");
        // Only the start is touched. The finish, the reminder and the range of the recurrence have
        // to follow by themselves.
        startEdit->setDate(startEdit->date().addDays(2));
        Click(dialog, "btnOK");
    }));
    const TTaskPtr stored = StoredTask(place);
    // In days from today, the start goes from T+1 to T+3, the finish from T+4 to T+6 and the
    // reminder from T+3 to T+5, still at eight.
    EXPECT_EQ(stored->GetStartDate(), start + 2);
    EXPECT_EQ(stored->GetFinishDate(), start + 5);
    EXPECT_EQ(StoredReminder(task)->GetAlarmTime(), start + 4 + 8.0 / 24);
    auto recurrence = std::dynamic_pointer_cast<IOxCvRecurrenceExtn>(tasks->GetTaskRecurrence(task->GetRQId()));
    ASSERT_TRUE(recurrence);
    EXPECT_EQ(recurrence->GetStartDate(), start + 2);
    // The range had no end, and moving its start must not give it one.
    EXPECT_TRUE(recurrence->GetFinishDate().IsNull());
}

// A past reminder is questioned on an open task; completing the task makes
// the question moot and creates the recurring task's next occurrence.
TEST_F(TaskEditorTest, APastReminderAsksUnlessCompletedAndCompletionMakesTheNextOccurrence)
{
    const TOxDateTime start = TOxDateTime::FromDate(Today());
    auto place = NewPlainTask(QStringLiteral("Weekly report"), start, start + 1);
    const IOxCvItemPtr task = Item(place->GetToItemRQId(), true);
    AddDailyRecurrence(task, 0);
    Commit();

    // There is exactly one answer, for the first click on OK. The second click is not supposed to
    // ask.
    prompter.Answers << mrCancel;
    ASSERT_TRUE(RunDialog(place, [this](QWidget& dialog) {
        Control<QCheckBox>(dialog, "ReminderCkBox")->setChecked(true);
        // Yesterday is past at any time of day, so the question comes whatever time the field
        // shows.
        Control<QDateEdit>(dialog, "ReminderDateEdit")->setDate(Today().addDays(-1));
        Click(dialog, "btnOK");
        ASSERT_EQ(prompter.Messages.size(), 1);
        EXPECT_EQ(prompter.Messages.first(),
            QStringLiteral("The reminder time is in the past.\r\nDo you wish to proceed with this value?"));
        EXPECT_TRUE(dialog.isVisible()) << "Cancel keeps the dialog open";
        // The focus goes to the field in question, so that the user can correct it at once.
        EXPECT_EQ(dialog.focusWidget(), Control<QDateEdit>(dialog, "ReminderDateEdit"));
        // A completed task needs no reminder, so the same past date passes without a question on
        // the next OK.
        Control<QComboBox>(dialog, "StatusEdit")->setCurrentIndex(OxTaskStatusCompleted);
        Click(dialog, "btnOK");
    }));
    EXPECT_EQ(prompter.Messages.size(), 1) << "no question for a completed task";
    EXPECT_EQ(StoredTask(place)->GetStatus(), OxTaskStatusCompleted);
    EXPECT_EQ(StoredTask(place)->GetPercentCmpl(), 100);
    // Two captions contain the name but only one equals it exactly, so the next occurrence can be
    // told from the finished task in the same folder.
    EXPECT_EQ(ChildCaptions(Root(DefaultId())->GetRQId()).count(QStringLiteral("Weekly report")), 1);
    EXPECT_EQ(ChildCaptions(Root(DefaultId())->GetRQId()).filter(QStringLiteral("Weekly report")).size(), 2);
}

// A bad date is refused, never changed behind the user's back.
TEST_F(TaskEditorTest, FinishBeforeStartAndAStartBefore2000AreRefusedOnThePage)
{
    const TOxDateTime start = TOxDateTime::FromDate(Today());
    auto place = NewPlainTask(QStringLiteral("Backwards"), start, start + 1);
    EXPECT_FALSE(RunDialog(place, [this](QWidget& dialog) {
        // The task starts today, so a finish three days back is a certain error.
        Control<QDateEdit>(dialog, "FinishDateEdit")->setDate(Today().addDays(-3));
        Click(dialog, "btnOK");
        EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("Finish date cannot be earlier than Start date") });
        EXPECT_TRUE(dialog.isVisible());
        // Beyond refusing, the page has to lead the user to the field that is wrong.
        EXPECT_EQ(dialog.focusWidget(), Control<QDateEdit>(dialog, "FinishDateEdit"));
        Click(dialog, "btnCancel");
    }));
    EXPECT_EQ(StoredTask(place)->GetFinishDate(), start + 1);

    // One day before the earliest start allowed. The finish falls on 5 January 2000, after the
    // start, so only the rule about the start can object.
    const TOxDateTime old = TOxDateTime::FromDate(QDate(1999, 12, 31));
    auto early = NewPlainTask(QStringLiteral("Early"), old, old + 5);
    // The next check compares the whole list, so the message from the first dialog has to go.
    prompter.Messages.clear();
    EXPECT_FALSE(RunDialog(early, [this](QWidget& dialog) {
        // The old date is shown as it is stored and not moved up to the limit; only OK refuses it.
        EXPECT_EQ(Control<QDateEdit>(dialog, "StartDateEdit")->date(), QDate(1999, 12, 31));
        Click(dialog, "btnOK");
        EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("Invalid Start date") });
        Click(dialog, "btnCancel");
    }));
    EXPECT_EQ(StoredTask(early)->GetStartDate(), old);
}

// Delete deletes with an undo entry of its own and writes nothing else.
TEST_F(TaskEditorTest, DeleteOnThePageDeletesWithUndoAndWritesNothingElse)
{
    const TOxDateTime start = TOxDateTime::FromDate(Today());
    auto place = NewPlainTask(QStringLiteral("Obsolete"), start, start + 1);
    // Measured as a difference, since earlier work may have left entries of its own.
    const int undoCount = AppServices()->UndoCtlr().GetUndoCount();
    prompter.Answers << mrNo << mrYes;
    std::unique_ptr<TOxCmdHUndoData> undoData;
    EXPECT_FALSE(RunDialog(
        place,
        [](QWidget& dialog) {
            // An edit that must be lost: deleting from the page must not also save its fields.
            Control<QLineEdit>(dialog, "OwnerEdit")->setText(QStringLiteral("Nobody"));
            // The Task page's button: the Keywords page has one of that name too.
            QWidget* page = Control<QWidget>(dialog, "tsTask");
            Click(*page, "BtnDelete");
            EXPECT_TRUE(dialog.isVisible()) << "No keeps the dialog";
            // The second answer is Yes, which deletes the task and closes the dialog, so nothing
            // may use the dialog after this click.
            Click(*page, "BtnDelete");
        },
        &undoData));
    EXPECT_EQ(prompter.Messages.size(), 2);
    EXPECT_EQ(prompter.Messages.first(), QStringLiteral("Are you sure you want to delete this task?"));
    const IOxCvItemPtr task = Item(place->GetToItemRQId(), true);
    // A deleted task can still be loaded by its id but no longer hangs in the tree, so the test
    // asks whether it can be reached.
    EXPECT_FALSE(IsItemReachable(task));
    EXPECT_NE(StoredTask(place)->GetTaskOwnerName(), QStringLiteral("Nobody"));
    // Exactly one entry more: the deletion gets its own, and the abandoned dialog must not add a
    // second.
    ASSERT_EQ(AppServices()->UndoCtlr().GetUndoCount(), undoCount + 1);
    EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCaption(), QStringLiteral("Delete"));
    AppServices()->UndoCtlr().Undo();
    EXPECT_TRUE(IsItemReachable(Item(place->GetToItemRQId(), true)));
}

TEST_F(TaskEditorTest, SelectInListAsksThePaneAndSaysWhenItCannot)
{
    const TOxDateTime start = TOxDateTime::FromDate(Today());
    auto place = NewPlainTask(QStringLiteral("Listed"), start, start + 1);
    const QString notFound = QStringLiteral("Unable to select task in task list. Please ensure that the checked list "
                                            "of repositories and task filter criteria are not excluding the task.");
    QList<TOxRQId> asked;
    // The pane first answers that it cannot show the task, then that it can. Only the first answer
    // may bring a message.
    for (const bool listed : { false, true }) {
        prompter.Messages.clear();
        // The hook holds the loop's variable by reference, so it is good only for this round; it
        // is set anew in the next one and cleared after the loop.
        tasks->OnSelectTaskInList = [&](const TOxRQId& id) {
            asked << id;
            return listed;
        };
        RunDialog(place, [](QWidget& dialog) {
            Click(dialog, "btnSelectInList");
            Click(dialog, "btnCancel");
        });
        EXPECT_EQ(prompter.Messages, listed ? QStringList() : QStringList { notFound });
    }
    // Asked once in each round, and with the id of the task itself, not of its place in the tree.
    EXPECT_EQ(asked, (QList<TOxRQId> { place->GetToItemRQId(), place->GetToItemRQId() }));
    // Without a pane nothing can be selected.
    tasks->OnSelectTaskInList = nullptr;
    prompter.Messages.clear();
    RunDialog(place, [](QWidget& dialog) {
        Click(dialog, "btnSelectInList");
        Click(dialog, "btnCancel");
    });
    EXPECT_EQ(prompter.Messages, QStringList { notFound });
}

TEST_F(TaskEditorTest, ARecurrenceMadeOnThePageIsKeptOnlyWithOk)
{
    const TOxDateTime start = TOxDateTime::FromDate(Today());
    auto place = NewPlainTask(QStringLiteral("Repeating"), start, start + 1);
    // Cancel comes first on purpose: both rounds use the same task, and the second starts clean
    // only if the first left nothing behind.
    for (const bool keep : { false, true }) {
        std::unique_ptr<TOxCmdHUndoData> undoData;
        RunDialog(
            place,
            [keep](QWidget& dialog) {
                // The recurrence dialog opens on top of the properties dialog. Its action has to
                // be arranged before the click on the button, which returns only when that second
                // dialog has closed.
                OxWhenModal([] {
                    QWidget* recurrence = QApplication::activeModalWidget();
                    ASSERT_NE(recurrence, nullptr);
                    EXPECT_EQ(recurrence->objectName(), QStringLiteral("FormRecurrenceEdit"));
                    Click(*recurrence, "btnOK");
                });
                Click(dialog, "BtnRecurrence");
                // The panel already shows the new recurrence in both rounds, so what decides
                // whether it is kept is the button pressed next.
                EXPECT_TRUE(Control<QWidget>(dialog, "PnlRecurInfoHolder")->isVisibleTo(&dialog));
                Click(dialog, keep ? "btnOK" : "btnCancel");
            },
            &undoData);
        const IOxCvItemPtr task = Item(place->GetToItemRQId(), true);
        EXPECT_EQ(tasks->GetTaskRecurrence(task->GetRQId()) != nullptr, keep);
        if (keep) {
            ASSERT_TRUE(undoData);
            handler->UndoEditItemProperties(*undoData);
            // Undo has to remove the recurrence and redo to bring it back, each checked on a task
            // fetched again.
            EXPECT_FALSE(tasks->GetTaskRecurrence(Item(task->GetRQId(), true)->GetRQId()));
            handler->RedoEditItemProperties(*undoData);
            EXPECT_TRUE(tasks->GetTaskRecurrence(Item(task->GetRQId(), true)->GetRQId()));
        }
    }
}

TEST_F(TaskEditorTest, NoTaskOrAnotherItemRaise)
{
    std::shared_ptr<IOxCvRelationship> folder;
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Folder"), &folder);
    Commit();
    // The page is used here on its own, without a dialog or a handler around it.
    TOxTaskEditorPlugIn plugIn;
    TFormTaskEditor& form = *plugIn.Form();
    // With no id set there is nothing to look up, which gives a different error from an id that
    // leads to some other item.
    EXPECT_EQ(ErrorCodeOf([&] { form.GetTask(false); }), 300);
    form.SetRelshipId(folder->GetRQId());
    EXPECT_EQ(ErrorCodeOf([&] { form.GetTask(false); }), 302);
    EXPECT_EQ(OxMessageOf<Exception>([&] { form.GetTask(false); }), QStringLiteral("Item is not a task."));
    // With true the same wrong item gives null in place of an exception, so a caller can test for
    // a task quietly.
    EXPECT_EQ(form.GetTask(true), nullptr);
    // Two ids give no page.
    TOxRQIdList two;
    two.Add(folder->GetRQId());
    two.Add(folder->GetRQId());
    plugIn.SetIds(two);
    QTabWidget pages;
    plugIn.AddPages(&pages);
    EXPECT_EQ(pages.count(), 0);
    // A page that was never added must not hold up OK in the dialog, so its validation passes.
    EXPECT_TRUE(plugIn.DlgConfigValidate());
}

} // namespace
