/*
 * Checks the tasks handler against stored items and the alerter's list at once. Most tests make
 * tasks, commit, and call RefreshState so that the alerter learns of the reminders; then they act
 * through the handler and compare both sides. Reopen stands for a restart, after which items
 * obtained earlier are no longer used and only ids or keys kept as text are compared. Dates are
 * counted in days, so 1.0 / 24 is an hour and 1.0 / 1440 a minute.
 */
#include "OxTasksTestFixture.h"

namespace {

// Adds nothing to the fixture; it gives the tests of this file a suite name of their own.
class TasksCmdHTest : public TasksHandlerTest { };

TEST_F(TasksCmdHTest, OnlyOneHandlerAndItsName)
{
    // The fixture already holds the one handler, so constructing a second must throw, and the next
    // check shows that the first is still the registered instance.
    EXPECT_EQ(OxMessageOf<Exception>([] { TOxTasksCmdH second; }),
        QStringLiteral("There can be only one instance of the tasks command handler application."));
    EXPECT_EQ(TOxTasksCmdH::Instance(), tasks.get());
    EXPECT_EQ(tasks->GetCmdHName(), QStringLiteral("Tasks"));
    EXPECT_GT(tasks->AlerterClientId(), 0);
    QStringList statuses;
    TOxTasksCmdH::GetStatusTexts(statuses);
    EXPECT_EQ(statuses.size(), 6);
    // With no item given, the answer rests on the modes alone: a new tab and read-only opening are
    // each refused.
    EXPECT_TRUE(tasks->CanOpenItem(nullptr, olocDefault, olmDefault, omodReadWrite));
    EXPECT_FALSE(tasks->CanOpenItem(nullptr, olocDefault, olmNewTab, omodDefault));
    EXPECT_FALSE(tasks->CanOpenItem(nullptr, olocDefault, olmDefault, omodReadOnly));
}

// The first OpenItem ends in the message and never reaches the edit callback. The second, with the
// native item id emptied, goes to the callback.
TEST_F(TasksCmdHTest, OpeningATaskOfTheMailProgramSaysItIsNotAvailable)
{
    std::shared_ptr<IOxCvRelationship> place;
    IOxCvItemPtr item = NewChild(Root(DefaultId()), OxItemTypeTask, QStringLiteral("From mail"), &place);
    auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(item);
    task->SetNativeAppId(1);
    task->SetNativeAppItemId(QStringLiteral("00000000ABCDEF"));
    Commit();
    QStringList edited;
    tasks->OnEditTaskProperties = [&](const std::shared_ptr<IOxCvRelationship>& r) { edited << r->GetCaption(); };
    // The answer is queued before OpenItem, because the prompt comes up during that call.
    prompter.Answers << mrOk;
    tasks->OpenItem(place, olocDefault, olmDefault, omodDefault);
    ASSERT_FALSE(prompter.Messages.isEmpty());
    EXPECT_EQ(prompter.Messages.last(),
        QStringLiteral(
            "Unable to open in Outlook. Check that Outlook is still available, and the task is not deleted."));
    EXPECT_TRUE(edited.isEmpty());

    // Only the item id is cleared and the application id stays 1, so the missing item id alone
    // makes the task open as an ordinary one.
    task->SetNativeAppItemId(QString());
    Commit();
    tasks->OpenItem(place, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(edited, QStringList { QStringLiteral("From mail") });
}

TEST_F(TasksCmdHTest, StartUpLoadsEnabledRemindersAtTheLaterOfAlarmAndSnooze)
{
    const TOxDateTime inAnHour = LocalNow() + 1.0 / 24;
    const IOxCvItemPtr plain = NewTask(Root(DefaultId()), QStringLiteral("Plain"), inAnHour);
    const IOxCvItemPtr off = NewTask(Root(DefaultId()), QStringLiteral("Off"), inAnHour, false);
    // The alarm is one hour ahead and the snooze three (1 + 2), so the later of the two can be
    // told from the alarm time.
    const IOxCvItemPtr snoozed = NewTask(Root(otherId), QStringLiteral("Snoozed"), inAnHour, true, inAnHour + 2.0 / 24);
    const IOxCvItemPtr none = NewTask(Root(DefaultId()), QStringLiteral("None"), {});
    // Items of the closed services are not touched after the restart.
    const QString plainKey = Key(plain), snoozedKey = Key(snoozed), offKey = Key(off), noneKey = Key(none);
    // The event id is derived from the alarm item and not from the task, and it must come out the
    // same after the restart.
    const QString plainEvent
        = TOxTasksCmdH::ReminderEventId(std::dynamic_pointer_cast<IOxCvItem>(StoredReminder(plain)));

    Reopen();
    tasks->RefreshState();
    const auto reminders = Reminders();
    EXPECT_EQ(reminders.size(), 2);
    ASSERT_TRUE(reminders.contains(plainKey));
    ASSERT_TRUE(reminders.contains(snoozedKey));
    EXPECT_FALSE(reminders.contains(offKey));
    EXPECT_FALSE(reminders.contains(noneKey));
    const TOxReminderInfoRec& first = reminders[plainKey];
    EXPECT_EQ(first.Title, QStringLiteral("Plain"));
    // The item holds local time and the alerter UTC, so the expected value is converted before the
    // milliseconds are compared.
    EXPECT_EQ(first.DueTime.ToMSecs(), LocalToUtc(inAnHour).ToMSecs());
    EXPECT_EQ(first.EventId, plainEvent);
    EXPECT_EQ(reminders[snoozedKey].DueTime.ToMSecs(), LocalToUtc(inAnHour + 2.0 / 24).ToMSecs());
    // The snoozed one fires at its snooze time, not at its alarm time.
    const int pending = alerter->Pending().Queue().IndexOf(reminders[snoozedKey].EventId);
    ASSERT_GE(pending, 0);
    EXPECT_EQ(alerter->Pending().Queue().Items(pending).FireTime.ToMSecs(), LocalToUtc(inAnHour + 2.0 / 24).ToMSecs());
}

TEST_F(TasksCmdHTest, ClosingARepositoryRemovesExactlyItsReminders)
{
    const TOxDateTime later = LocalNow() + 1;
    const IOxCvItemPtr mine = NewTask(Root(DefaultId()), QStringLiteral("Mine"), later);
    const IOxCvItemPtr theirs = NewTask(Root(otherId), QStringLiteral("Theirs"), later);
    tasks->RefreshState();
    ASSERT_EQ(Reminders().size(), 2);
    // The two tasks live in different repositories. Removing one repository's reminders must leave
    // the other's alone, and loading it again brings the count back to two.
    tasks->RemoveRepositoryReminders(otherId);
    EXPECT_EQ(Reminders().keys(), QStringList { Key(mine) });
    tasks->LoadRepositoryReminders(otherId);
    EXPECT_EQ(Reminders().size(), 2);
}

TEST_F(TasksCmdHTest, ADeletedFolderSilencesItsTasks)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    const IOxCvItemPtr folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Project"), &folderPlace);
    Commit();
    const TOxDateTime later = LocalNow() + 1;
    const IOxCvItemPtr inside = NewTask(folder, QStringLiteral("Inside"), later);
    const IOxCvItemPtr outside = NewTask(Root(DefaultId()), QStringLiteral("Outside"), later);
    tasks->RefreshState();
    ASSERT_EQ(Reminders().size(), 2);

    // Only the folder's place is deleted. The task inside is not named in the list, yet its
    // reminder has to go because the task can no longer be reached.
    TOxRQIdList places;
    places.Add(folderPlace->GetRQId());
    TOxCmdHUndoData* undo = nullptr;
    ASSERT_TRUE(handler->DeleteTreeItems(places, true, undo, false));
    // The undo data comes back as a plain pointer that the caller must free, so it is wrapped at
    // once.
    std::unique_ptr<TOxCmdHUndoData> owned(undo);
    EXPECT_EQ(Reminders().keys(), QStringList { Key(outside) });
    // Brought back by a refresh only while reachable.
    tasks->RefreshState();
    EXPECT_EQ(Reminders().keys(), QStringList { Key(outside) });
}

TEST_F(TasksCmdHTest, NewTaskTwiceUndoneAndRedone)
{
    auto place = Place(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Work"));
    Commit();
    Select(place);
    ASSERT_TRUE(tasks->CanNewTask(&tree));
    // NewTask hands its undo data to the caller, or null when nothing was made. Each result is
    // kept, as undo and redo below need it.
    std::unique_ptr<TOxCmdHUndoData> first(tasks->NewTask(&tree));
    std::unique_ptr<TOxCmdHUndoData> second(tasks->NewTask(&tree));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ChildCaptions(place->GetToItemRQId()),
        (QStringList { QStringLiteral("New Task"), QStringLiteral("New Task (2)") }));
    // The first id in the undo data is that of the relationship placing the task, so the task is
    // reached through the relationship's far end.
    auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(Item(FindRelship(*(*first->RQIds)[0])->GetToItemRQId(), true));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetPriority(), 2);

    // Undone in reverse order and redone in the original one, as an undo stack would do it.
    tasks->UndoNewTask(*second);
    tasks->UndoNewTask(*first);
    EXPECT_TRUE(ChildCaptions(place->GetToItemRQId()).isEmpty());
    // Undoing moves the task to "Deleted Items", from where redo brings it back under its old
    // caption.
    EXPECT_TRUE(ChildCaptions(DeletedItemsId()).contains(QStringLiteral("New Task (2)")));
    tasks->RedoNewTask(*first);
    tasks->RedoNewTask(*second);
    EXPECT_EQ(ChildCaptions(place->GetToItemRQId()),
        (QStringList { QStringLiteral("New Task"), QStringLiteral("New Task (2)") }));

    // Two nodes, or "Deleted Items": nothing is made.
    Select(Place(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Second")));
    Commit();
    EXPECT_FALSE(tasks->CanNewTask(&tree));
    EXPECT_EQ(tasks->NewTask(&tree), nullptr);
    selected.clear();
    // The node carries nothing but the id of "Deleted Items", which is enough for the handler to
    // refuse it.
    auto* trash = new TOxNavNode;
    trash->ItemId = DeletedItemsId();
    nodes << trash;
    selected << trash;
    EXPECT_FALSE(tasks->CanNewTask(&tree));
    // The question is also refused for a control other than the tree.
    EXPECT_FALSE(tasks->CanNewTask(&other));
}

TEST_F(TasksCmdHTest, TheWindowsAnswersReachTheAlarmItem)
{
    // Due one minute ago, so the first tick of the timer activates it.
    const IOxCvItemPtr task = NewTask(Root(DefaultId()), QStringLiteral("Call"), LocalNow() - 1.0 / 1440);
    tasks->RefreshState();
    Timer->Tick();
    ASSERT_EQ(alerter->Activated().Count(), 1);
    // The id is copied because the record it comes from belongs to the alerter, and the same id is
    // needed again after the snooze.
    const QString eventId = alerter->Activated().First()->EventId;

    const TOxDateTime before = LocalNow();
    ASSERT_TRUE(OxAlarmSnooze(*alerter, eventId, 0));
    TAlarmPtr reminder = StoredReminder(task);
    ASSERT_TRUE(reminder);
    // Five minutes from the moment of the answer, however slow the machine.
    EXPECT_GE(reminder->GetAlarmSnoozeUntil().ToMSecs() - before.ToMSecs(), 300000);
    // 300000 ms are the five minutes of the snooze; the other 30 seconds are room for a slow run.
    EXPECT_LT(reminder->GetAlarmSnoozeUntil().ToMSecs() - before.ToMSecs(), 330000);
    EXPECT_TRUE(reminder->GetActive());

    // Moves the alerter's clock six minutes on, past the five-minute snooze, so that the next tick
    // activates the reminder again.
    Clock.Now = Clock.Now + 6.0 / 1440;
    Timer->Tick();
    ASSERT_EQ(alerter->Activated().Count(), 1);
    ASSERT_TRUE(OxAlarmDismiss(*alerter, eventId));
    // Dismissing keeps the alarm item and switches it off, which is why the reminder stays away
    // after the restart below.
    EXPECT_FALSE(StoredReminder(task)->GetActive());
    EXPECT_EQ(alerter->ReminderCount(), 0);
    Reopen();
    tasks->RefreshState();
    EXPECT_TRUE(Reminders().isEmpty());
}

TEST_F(TasksCmdHTest, CompletingARecurringTaskMovesItsReminderToTheNextOne)
{
    // With today as day 0, the task starts on day 1, reminds on day 2 and finishes on day 3, each
    // at 17:00. The daily recurrence moves all three by one day: start on day 2, reminder on day
    // 3, finish on day 4.
    const TOxDateTime finish = TOxDateTime::FromDate(LocalNow().Date().addDays(3), QTime(17, 0));
    IOxCvItemPtr task = NewTask(Root(DefaultId()), QStringLiteral("Report"), finish - 1);
    auto taskItem = std::dynamic_pointer_cast<IOxCvTaskItem>(task);
    // The dates are set before AddDailyRecurrence, which copies the start date into the
    // recurrence.
    taskItem->SetStartDate(finish - 2);
    taskItem->SetFinishDate(finish);
    AddDailyRecurrence(task, 0);
    Commit();
    tasks->RefreshState();
    ASSERT_EQ(Reminders().size(), 1);

    // The status is set before CompleteTask is called, and the follow-up task must start again at
    // status 0.
    taskItem->SetStatus(5);
    tasks->CompleteTask(task);
    CommitMainUpdates();

    EXPECT_EQ(ChildCaptions(Root(DefaultId())->GetRQId()).count(QStringLiteral("Report (2)")), 1);
    auto next = Item(Root(DefaultId())->GetRQId(), true)
                    ->FindRelationshipByCaption(QStringLiteral("Report (2)"), OxNaturesHolding, OxDirectionsFromItem);
    ASSERT_TRUE(next);
    auto nextTask = std::dynamic_pointer_cast<IOxCvTaskItem>(Item(next->GetToItemRQId(), true));
    ASSERT_TRUE(nextTask);
    EXPECT_EQ(nextTask->GetFinishDate(), finish + 1);
    EXPECT_EQ(nextTask->GetStartDate(), finish - 1);
    EXPECT_EQ(nextTask->GetStatus(), 0);
    TAlarmPtr nextReminder = StoredReminder(std::dynamic_pointer_cast<IOxCvItem>(nextTask));
    ASSERT_TRUE(nextReminder);
    // The old alarm was at finish - 1, so one day later it equals the old finish.
    EXPECT_EQ(nextReminder->GetAlarmTime(), finish);
    EXPECT_TRUE(nextReminder->GetActive());
    // The reminder moves and is not copied: the completed task has none left, and the alerter
    // holds a single one, under the new task's id.
    EXPECT_EQ(StoredReminder(task), nullptr);
    const auto reminders = Reminders();
    ASSERT_EQ(reminders.size(), 1);
    EXPECT_EQ(reminders.firstKey(), RQIdToStr(next->GetToItemRQId()));
    EXPECT_EQ(reminders.first().Title, QStringLiteral("Report (2)"));
}

// With a count of 1 the completed task was the last occurrence, so no "Once (2)" appears and the
// recurrence is removed from the task.
TEST_F(TasksCmdHTest, TheLastOccurrenceEndsTheRecurrence)
{
    IOxCvItemPtr task = NewTask(Root(DefaultId()), QStringLiteral("Once"), {});
    AddDailyRecurrence(task, 1);
    Commit();
    tasks->CompleteTask(task);
    CommitMainUpdates();
    EXPECT_EQ(ChildCaptions(Root(DefaultId())->GetRQId()).count(QStringLiteral("Once (2)")), 0);
    EXPECT_EQ(tasks->GetTaskRecurrence(Item(task->GetRQId(), true)->GetRQId()), nullptr);
}

TEST_F(TasksCmdHTest, CompletionSwitchesTheReminderOffAndReopeningOn)
{
    IOxCvItemPtr task = NewTask(Root(DefaultId()), QStringLiteral("Single"), LocalNow() + 1);
    tasks->RefreshState();
    auto taskItem = std::dynamic_pointer_cast<IOxCvTaskItem>(task);
    taskItem->SetStatus(5);
    tasks->CompleteTask(task);
    CommitMainUpdates();
    EXPECT_TRUE(Reminders().isEmpty());
    EXPECT_FALSE(StoredReminder(task)->GetActive());
    auto stored = std::dynamic_pointer_cast<IOxCvTaskItem>(Item(task->GetRQId(), true));
    // The flag records that completion switched the reminder off, which sets this case apart from
    // a reminder that was already inactive.
    EXPECT_TRUE(stored->GetReminderSuspended());

    // Status and percentage are changed on the newly fetched item before ReopenTask, the same
    // order as with completion.
    stored->SetStatus(1);
    stored->SetPercentCmpl(50);
    tasks->ReopenTask(std::dynamic_pointer_cast<IOxCvItem>(stored));
    CommitMainUpdates();
    EXPECT_TRUE(StoredReminder(task)->GetActive());
    EXPECT_FALSE(std::dynamic_pointer_cast<IOxCvTaskItem>(Item(task->GetRQId(), true))->GetReminderSuspended());
    EXPECT_EQ(Reminders().keys(), QStringList { Key(task) });
}

// One data object serves both directions. It starts empty, as the state without a reminder; the
// undo call applies that state and stores the removed reminder's ids in it, and the redo call uses
// them to put the reminder back.
TEST_F(TasksCmdHTest, UndoAndRedoOfAnEditThatAddedAReminder)
{
    std::shared_ptr<IOxCvRelationship> place;
    IOxCvItemPtr task = NewChild(Root(DefaultId()), OxItemTypeTask, QStringLiteral("Edited"), &place);
    Commit();
    // The state before the edit: no reminder, no recurrence.
    TOxTasksCmdHUndoData data;
    // The edit adds a reminder.
    IOxCvItemPtr alarm;
    std::shared_ptr<IOxCvRelationship> embedding;
    CreateChildItemOfType(OxItemTypeAlarm, task, QStringLiteral("My reminder"), alarm, embedding, OxNatureEmbedding);
    std::dynamic_pointer_cast<IOxCvAlarmItem>(alarm)->SetAlarmTime(LocalNow() + 1);
    Commit();
    tasks->UpdateReminder(Item(task->GetRQId(), true));
    ASSERT_EQ(Reminders().size(), 1);
    // Both ids are noted before the undo removes the alarm item and its relationship, so the
    // restored ones can be compared with them.
    const TOxRQId alarmId = alarm->GetRQId();
    const QString relshipId = embedding->GetId();

    tasks->SaveItemUndoState(data, place, Item(task->GetRQId(), true));
    CommitMainUpdates();
    EXPECT_EQ(StoredReminder(task), nullptr);
    EXPECT_TRUE(Reminders().isEmpty());
    EXPECT_EQ(data.ReminderItemId, alarmId.EntityId);
    EXPECT_EQ(data.ReminderRelshipId, relshipId);

    tasks->SaveItemRedoState(data, place, Item(task->GetRQId(), true));
    CommitMainUpdates();
    TAlarmPtr back = StoredReminder(task);
    ASSERT_TRUE(back);
    // Equal ids show that redo restores the same alarm item and relationship and does not make new
    // ones.
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvItem>(back)->GetRQId().EntityId, alarmId.EntityId);
    auto relationship = tasks->GetReminderRelship(Item(task->GetRQId(), true));
    ASSERT_TRUE(relationship);
    EXPECT_EQ(relationship->GetId(), relshipId);
    EXPECT_EQ(relationship->GetCaption(), QStringLiteral("My reminder"));
    EXPECT_EQ(Reminders().keys(), QStringList { Key(task) });
}

} // namespace
