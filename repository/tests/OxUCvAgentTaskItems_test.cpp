// Tasks, their reminders and their recurrences stored through the local
// agent, read back after the agent is opened again, and carried through item
// XML into new items.
#include "OxCvInclude.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvTaskItem.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxAgentItemTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

// Without an hour and minute the time is midnight, which the tests use for plain dates.
TOxDateTime D(int year, int month, int day, int hour = 0, int minute = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute));
}

// Fixture for task, alarm and recurrence objects kept through the agent. Objects are made and
// linked in memory, stored by Commit, and loaded afresh after Reopen.
class AgentTaskItems : public AgentItemTest {
protected:
    void SetUp() override
    {
        // The tests cast what NewItem, NewExtension and Get return to these three classes, so the
        // classes are registered before the base fixture is set up.
        RegisterCvTaskItemClass();
        RegisterCvAlarmItemClass();
        RegisterCvRecurrenceExtnClass();
        AgentItemTest::SetUp();
    }

    // The extension is attached while still blank; the caller sets its values afterwards and
    // stores them with the next Commit.
    std::shared_ptr<TOxCvRecurrenceExtn> AddRecurrence(IOxCvItem& item)
    {
        auto recurrence = std::dynamic_pointer_cast<TOxCvRecurrenceExtn>(NewExtension(OxExtnTypeRecurrence));
        item.GetExtensions().Add(recurrence);
        return recurrence;
    }

    // The iterator takes a mask with one bit for each extension type. Gives null when the item has
    // no recurrence. The pointer does not own the extension, so the item has to outlive its use.
    IOxCvRecurrenceExtn* RecurrenceOf(IOxCvItem& item)
    {
        const auto extensions = item.GetExtensionsIterator(1u << OxExtnTypeRecurrence);
        extensions->First();
        return extensions->IsDone() ? nullptr : dynamic_cast<IOxCvRecurrenceExtn*>(extensions->GetCurrent().get());
    }

    // The reminders read in one statement, checked against the walk over the tasks.
    QList<TOxCvTaskReminderRec> RemindersReadBothWays()
    {
        QList<TOxCvTaskReminderRec> atOnce;
        QList<TOxCvTaskReminderRec> walked;
        agent->ReadTaskReminderRecs(session, atOnce);
        // Naming the base class bypasses the agent's override and runs the general version, which
        // serves as the yardstick for the single statement.
        agent->IOxCvRepository::ReadTaskReminderRecs(session, walked);
        // Compares whole lists, so both ways must agree on the order of records too.
        EXPECT_EQ(atOnce, walked);
        return atOnce;
    }

    // A recurring task due at the end of March with a reminder the day before.
    void MakeRecurringTask(QString& taskId, QString& alarmId)
    {
        const auto task = std::dynamic_pointer_cast<TOxCvTaskItem>(NewItem(OxItemTypeTask));
        task->SetStartDate(D(2008, 3, 24));
        task->SetFinishDate(D(2008, 3, 31));
        task->SetPriority(3);
        task->SetStatus(OxTaskStatusInProgress);
        task->SetPercentCmpl(25);
        task->SetTaskOwnerName(QStringLiteral("Zoë"));
        const auto recurrence = AddRecurrence(*task);
        recurrence->SetRecurrenceType(OxRecurrenceMonthly);
        recurrence->SetRecurrenceSubtype(OxRecurrenceSubtypeDayOfMonth);
        recurrence->SetInterval(1);
        // Day 31 is chosen because some months lack it: the step from March has to deal with
        // April's 30 days.
        recurrence->SetDayOfMonth(31);
        recurrence->SetFinishType(OxRecurrenceFinishAfter);
        recurrence->SetNumOccurrences(2);
        recurrence->SetStartDate(D(2008, 3, 1));

        const auto alarm = std::dynamic_pointer_cast<TOxCvAlarmItem>(NewItem(OxItemTypeAlarm));
        alarm->SetAlarmTime(D(2008, 3, 30, 9, 0));
        alarm->SetAlarmSeverity(3);
        alarm->SetAlarmText(QStringLiteral("Report due"));
        // The embedding relationship from task to alarm is what makes the alarm a reminder of this
        // task. The task itself is given no parent.
        task->GetChildRelationships().AddItem(alarm, OxNatureEmbedding, QStringLiteral("Reminder"));
        Commit();
        taskId = task->GetId();
        alarmId = alarm->GetId();
    }
};

TEST_F(AgentTaskItems, ARecurringTaskWithItsReminderSurvivesARestart)
{
    QString taskId, alarmId;
    MakeRecurringTask(taskId, alarmId);
    // From here on the objects have to come from the database, not from what the test still holds
    // in memory.
    Reopen();

    const auto task = Get<TOxCvTaskItem>(taskId);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetStartDate(), D(2008, 3, 24));
    EXPECT_EQ(task->GetFinishDate(), D(2008, 3, 31));
    EXPECT_EQ(task->GetPriority(), 3);
    EXPECT_EQ(task->GetStatus(), OxTaskStatusInProgress);
    EXPECT_EQ(task->GetPercentCmpl(), 25);
    EXPECT_EQ(task->GetTaskOwnerName(), QStringLiteral("Zoë"));

    const auto reminders = task->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    reminders->First();
    ASSERT_FALSE(reminders->IsDone());
    EXPECT_EQ(reminders->GetCurrent()->GetCaption(), QStringLiteral("Reminder"));
    EXPECT_EQ(reminders->GetCurrent()->GetToItemRQId().EntityId, alarmId);
    const auto alarm = Get<TOxCvAlarmItem>(alarmId);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->GetAlarmTime(), D(2008, 3, 30, 9, 0));
    // MakeRecurringTask never sets this, so a new alarm is active by default and stays so through
    // storage.
    EXPECT_TRUE(alarm->GetActive());
    EXPECT_EQ(alarm->GetAlarmText(), QStringLiteral("Report due"));
    // A reminder hangs on its task without being an attachment.
    EXPECT_FALSE(alarm->GetIsEmbedded());

    // Completing the task the way the tasks handler does: one occurrence
    // counted off, the next due date from the stored pattern.
    IOxCvRecurrenceExtn* recurrence = RecurrenceOf(*task);
    ASSERT_NE(recurrence, nullptr);
    EXPECT_EQ(recurrence->GetNumOccurrences(), 2);
    // Takes the count from 2 to 1 and returns true, since an occurrence is left. With 1 left it
    // returns false, as the end of the test shows.
    EXPECT_TRUE(recurrence->ConsumeOccurrence());
    TOxDateTime next;
    ASSERT_TRUE(recurrence->GetNextOccurrence(task->GetFinishDate(), next));
    // One month after 31 March on day 31 would be 31 April, so the date falls back to the last
    // day, 30 April.
    EXPECT_EQ(next, D(2008, 4, 30));
    task->SetFinishDate(next);
    // Stores both the new due date on the task and the lowered count on its extension.
    Commit();
    Reopen();
    const auto reloaded = Get<TOxCvTaskItem>(taskId);
    EXPECT_EQ(reloaded->GetFinishDate(), D(2008, 4, 30));
    EXPECT_EQ(RecurrenceOf(*reloaded)->GetNumOccurrences(), 1);
    EXPECT_FALSE(RecurrenceOf(*reloaded)->ConsumeOccurrence());
}

TEST_F(AgentTaskItems, TheTaskRowsAreWhatTheTaskListsFilterOn)
{
    QString taskId, alarmId;
    MakeRecurringTask(taskId, alarmId);
    // A second task that differs in status and flag, so the filter has something to leave out.
    const auto done = std::dynamic_pointer_cast<TOxCvTaskItem>(NewItem(OxItemTypeTask));
    done->SetStatus(OxTaskStatusCompleted);
    done->SetReminderSuspended(true);
    Commit();

    TOxRecordFilter open;
    // Compares the numeric status codes: in progress lies below cancelled and is kept, while
    // completed does not and is dropped.
    open.Add(QStringLiteral("Status"), fopLess, OxTaskStatusCancelled);
    const auto iterator = agent->CreateTaskIterator(session, 0, false, open);
    iterator->Start();
    QList<TOxCvTaskRec> tasks;
    // Room for ten, so a filter that let both tasks through would show as a size of 2.
    iterator->NextBatch(10, &tasks);
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].Id, taskId);

    TOxCvTaskRec row;
    ASSERT_TRUE(agent->ReadTaskRec(session, done->GetId(), row));
    // The suspended reminder is kept as a flag in the task row. The equality also demands that no
    // other flag is set.
    EXPECT_EQ(row.TaskFlags, OxTaskFlagReminderSuspended);
    EXPECT_EQ(row.Status, OxTaskStatusCompleted);
}

TEST_F(AgentTaskItems, ABatchOfTaskListRecordsIsWhatReadingThemOneByOneGives)
{
    QString taskId, alarmId;
    MakeRecurringTask(taskId, alarmId);
    // A task in two places embedding a folder (no reminder), and a folder.
    const IOxCvItemPtr folder = NewChild(Root(), OxItemTypeFolder, QStringLiteral("Folder"));
    const IOxCvItemPtr twice = NewChild(folder, OxItemTypeTask, QStringLiteral("First place"));
    Root()->GetChildRelationships().AddItem(twice, OxNatureHolding, QStringLiteral("Second place"));
    const IOxCvItemPtr attached = NewItem(OxItemTypeFolder);
    twice->GetChildRelationships().AddItem(attached, OxNatureEmbedding, QStringLiteral("Attached"));
    const IOxCvItemPtr other = NewChild(folder, OxItemTypeFolder, QStringLiteral("Another folder"));
    Commit();

    // The ids mix tasks with a folder and include an unknown one. Results follow the order asked
    // for, without a gap: four ids give three records.
    const QStringList ids { twice->GetId(), QStringLiteral("{00000000-0000-0000-0000-000000000000}"), taskId,
        other->GetId() };
    QList<TOxCvTaskListRec> batch;
    QList<TOxCvTaskListRec> oneByOne;
    agent->ReadTaskListRecs(session, ids, batch);
    agent->IOxCvRepository::ReadTaskListRecs(session, ids, oneByOne);
    EXPECT_EQ(batch, oneByOne);
    ASSERT_EQ(batch.size(), 3) << "an id never stored is left out";
    EXPECT_EQ(batch[0].Id, twice->GetId());
    EXPECT_EQ(batch[0].ItemType, OxItemTypeTask);
    // The two holding links, from the folder and from the root, give two parents and two captions
    // for a single record.
    EXPECT_EQ(batch[0].Parents.size(), 2);
    // Sorted first, because this test does not fix the order of the places.
    QStringList captions = batch[0].Captions;
    captions.sort();
    EXPECT_EQ(captions, QStringList({ QStringLiteral("First place"), QStringLiteral("Second place") }));
    EXPECT_FALSE(batch[0].HasRecurrence);
    EXPECT_TRUE(batch[0].Reminders.isEmpty()) << "an embedded folder is no reminder";
    EXPECT_EQ(batch[1].Id, taskId);
    EXPECT_TRUE(batch[1].HasRecurrence);
    ASSERT_EQ(batch[1].Reminders.size(), 1);
    EXPECT_EQ(batch[1].Reminders[0].EntityId, alarmId);
    // The call is not limited to tasks: an id of a folder gets its record as well.
    EXPECT_EQ(batch[2].ItemType, OxItemTypeFolder);
}

TEST_F(AgentTaskItems, TheRemindersReadAtOnceAreWhatWalkingTheTasksGives)
{
    QString taskId, alarmId;
    MakeRecurringTask(taskId, alarmId);
    // A task in two places with two alarms, one switched off; a task
    // embedding a folder only; a folder embedding an alarm.
    const IOxCvItemPtr folder = NewChild(Root(), OxItemTypeFolder, QStringLiteral("Folder"));
    const IOxCvItemPtr twice = NewChild(folder, OxItemTypeTask, QStringLiteral("First place"));
    Root()->GetChildRelationships().AddItem(twice, OxNatureHolding, QStringLiteral("Second place"));
    QStringList twiceAlarms;
    // The first alarm is for 1 January 2009 and active, the second for 2 January and switched off.
    for (int i = 0; i < 2; ++i) {
        const auto alarm = std::dynamic_pointer_cast<TOxCvAlarmItem>(NewItem(OxItemTypeAlarm));
        alarm->SetAlarmTime(D(2009, 1, 1 + i, 8, 0));
        alarm->SetAlarmSnoozeUntil(D(2009, 1, 1 + i, 9, 30));
        alarm->SetActive(i == 0);
        const auto link = twice->GetChildRelationships().AddItem(alarm, OxNatureEmbedding, QStringLiteral("Reminder"));
        // Link id first, then the alarm id after a space, so that sorting the strings sorts by
        // link. The alarm is cut out again at the space, which a GUID does not contain.
        twiceAlarms << link->GetId() + QLatin1Char(' ') + alarm->GetId();
    }
    twiceAlarms.sort();
    // This task and the folder below are the near misses: a task that embeds no alarm, and an
    // alarm that is not embedded by a task.
    const IOxCvItemPtr plain = NewChild(folder, OxItemTypeTask, QStringLiteral("Plain"));
    plain->GetChildRelationships().AddItem(NewItem(OxItemTypeFolder), OxNatureEmbedding, QStringLiteral("Attached"));
    const IOxCvItemPtr holder = NewChild(folder, OxItemTypeFolder, QStringLiteral("Holder"));
    holder->GetChildRelationships().AddItem(NewItem(OxItemTypeAlarm), OxNatureEmbedding, QStringLiteral("Stray"));
    Commit();

    const QList<TOxCvTaskReminderRec> atOnce = RemindersReadBothWays();
    ASSERT_EQ(atOnce.size(), 2) << "only tasks with an alarm";
    // Generated ids fall in either order, so the two records are told apart by task id and not by
    // position.
    const TOxCvTaskReminderRec& first = atOnce[0].TaskId == taskId ? atOnce[0] : atOnce[1];
    const TOxCvTaskReminderRec& second = atOnce[0].TaskId == taskId ? atOnce[1] : atOnce[0];
    EXPECT_LT(atOnce[0].TaskId, atOnce[1].TaskId) << "in the order of task ids";
    EXPECT_EQ(first.AlarmId, alarmId);
    EXPECT_EQ(first.AlarmTime, D(2008, 3, 30, 9, 0));
    EXPECT_EQ(first.ItemType, OxItemTypeTask);
    // The recurring task was never placed in a folder, so it has no parents but still shows up
    // with its reminder.
    EXPECT_TRUE(first.Parents.isEmpty());
    EXPECT_EQ(second.TaskId, twice->GetId());
    // The lowest link id decides even if it leads to the alarm that is switched off.
    EXPECT_EQ(second.AlarmId, twiceAlarms.first().section(QLatin1Char(' '), 1)) << "the alarm of the first link";
    QStringList captions = second.Captions;
    captions.sort();
    EXPECT_EQ(captions, QStringList({ QStringLiteral("First place"), QStringLiteral("Second place") }));
    EXPECT_EQ(second.Parents.size(), 2);
}

TEST_F(AgentTaskItems, TheRemindersReadGoByTheIdsOfLinksAndPlacesNotTheOrderOfMaking)
{
    // Ids given by hand: the link and the place made later sort first.
    const auto id = [](char digit) {
        // The digit fills the first group: 'F' gives {FFFFFFFF-0000-0000-0000-000000000000}, which
        // sorts after the one made from '1'.
        return QStringLiteral("{%1-0000-0000-0000-000000000000}").arg(QString(8, QLatin1Char(digit)));
    };
    const IOxCvItemPtr folder = NewChild(Root(), OxItemTypeFolder, QStringLiteral("Folder"));
    const IOxCvItemPtr task = NewItem(OxItemTypeTask);
    Root()->GetChildRelationships().AddItem(task, OxNatureHolding, QStringLiteral("Made first"), id('F'));
    folder->GetChildRelationships().AddItem(task, OxNatureHolding, QStringLiteral("Made second"), id('1'));
    QStringList alarmIds;
    // The alarm for 1 February gets the higher link id although it is made first, so order of
    // making and order of ids disagree.
    for (const char digit : { 'E', '2' }) {
        const auto alarm = std::dynamic_pointer_cast<TOxCvAlarmItem>(NewItem(OxItemTypeAlarm));
        alarm->SetAlarmTime(D(2009, 2, digit == 'E' ? 1 : 2, 8, 0));
        alarm->SetActive(true);
        task->GetChildRelationships().AddItem(alarm, OxNatureEmbedding, QStringLiteral("Reminder"), id(digit));
        alarmIds << alarm->GetId();
    }
    Commit();

    const QList<TOxCvTaskReminderRec> atOnce = RemindersReadBothWays();
    ASSERT_EQ(atOnce.size(), 1);
    EXPECT_EQ(atOnce[0].AlarmId, alarmIds[1]) << "the alarm of the link with the lowest id";
    EXPECT_EQ(atOnce[0].AlarmTime, D(2009, 2, 2, 8, 0));
    EXPECT_EQ(atOnce[0].Captions, QStringList({ QStringLiteral("Made second"), QStringLiteral("Made first") }))
        << "each place once, by place id";
    ASSERT_EQ(atOnce[0].Parents.size(), 2);
    // Parents come in the same order as the captions: the folder's link begins with 1, the root's
    // with F.
    EXPECT_EQ(atOnce[0].Parents[0].EntityId, folder->GetId());
}

TEST_F(AgentTaskItems, DeletingTheTaskRemovesItsRows)
{
    QString taskId, alarmId;
    MakeRecurringTask(taskId, alarmId);
    const auto task = Get<TOxCvTaskItem>(taskId);
    // Read before the delete, while the extension can still be reached through the task. The cast
    // goes sideways, from the recurrence interface to the extension interface of the same object.
    const QString recurrenceId = dynamic_cast<IOxCvExtension*>(RecurrenceOf(*task))->GetId();
    agent->DeleteItemRec(session, taskId);
    TOxCvTaskRec row;
    EXPECT_FALSE(agent->ReadTaskRec(session, taskId, row));
    TOxCvRecurrenceExtnRec recurrenceRow;
    // The recurrence sits in a table of its own under the extension's id, so deleting the item has
    // to reach past the task row.
    EXPECT_FALSE(agent->ReadRecurrenceExtnRec(session, recurrenceId, recurrenceRow));
}

TEST_F(AgentTaskItems, ItemXmlCarriesTasksAlarmsAndRecurrencesIntoNewItems)
{
    QString taskId, alarmId;
    MakeRecurringTask(taskId, alarmId);
    // Makes the export work on objects loaded from the database.
    Reopen();

    QDomDocument document;
    QDomElement items = document.createElement(QStringLiteral("Items"));
    document.appendChild(items);
    TOxExportControlObject exportCtl;
    QDomElement out;
    QDomElement taskElement = document.createElement(QStringLiteral("CvItem"));
    items.appendChild(taskElement);
    ASSERT_TRUE(Get<TOxCvTaskItem>(taskId)->WriteXML(taskElement, out, &exportCtl, false));
    QDomElement alarmElement = document.createElement(QStringLiteral("CvItem"));
    items.appendChild(alarmElement);
    const auto alarm = Get<TOxCvAlarmItem>(alarmId);
    // Snoozed until 9:10 before it is written out, to show further down that the imported alarm
    // does not take the snooze over.
    alarm->SetAlarmSnoozeUntil(D(2008, 3, 30, 9, 10));
    ASSERT_TRUE(alarm->WriteXML(alarmElement, out, &exportCtl, false));
    // Through text, as a bundlet carries it.
    QDomDocument parsed;
    ASSERT_TRUE(parsed.setContent(document.toString()));
    QDomElement parsedTask = parsed.documentElement().firstChildElement(QStringLiteral("CvItem"));
    QDomElement parsedAlarm = parsedTask.nextSiblingElement(QStringLiteral("CvItem"));

    // One control object serves both reads, so it can gather what belongs to the task and the
    // alarm together.
    TOxImportControlObject importCtl;
    QStringList errors;
    // Notes the error and lets the import go on, so a failure shows every message at once and not
    // just the first.
    importCtl.OnError = [&errors](qint32 kind, const std::exception*, const QDomNode& node, const QString& text, qint32,
                            TOxExpImpControlObject&) {
        // The two strings go into one arg call, so a percent sign with a digit inside the first is
        // not taken for a placeholder.
        errors << QStringLiteral("%1 %2 %3").arg(kind).arg(node.nodeName(), text);
        return OxExpImpAnswerGoOn;
    };
    const IOxCvItemPtr newTask = NewItem(OxItemTypeTask);
    ASSERT_TRUE(newTask->ReadXML(parsedTask, out, &importCtl));
    const IOxCvItemPtr newAlarm = NewItem(OxItemTypeAlarm);
    ASSERT_TRUE(newAlarm->ReadXML(parsedAlarm, out, &importCtl));
    Commit();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    // A task and an alarm were read, and the import must have noted exactly one entry here.
    EXPECT_EQ(importCtl.TaskAndAlarmRQIds.GetCount(), 1);
    // The ids are kept as text because the objects are loaded anew by them after the reopening.
    const QString newTaskId = newTask->GetId();
    const QString newAlarmId = newAlarm->GetId();
    Reopen();

    const auto task = Get<TOxCvTaskItem>(newTaskId);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetFinishDate(), D(2008, 3, 31));
    EXPECT_EQ(task->GetPriority(), 3);
    EXPECT_EQ(task->GetTaskOwnerName(), QStringLiteral("Zoë"));
    IOxCvRecurrenceExtn* recurrence = RecurrenceOf(*task);
    ASSERT_NE(recurrence, nullptr);
    EXPECT_EQ(recurrence->GetDayOfMonth(), 31);
    EXPECT_EQ(recurrence->GetNumOccurrences(), 2);
    EXPECT_EQ(recurrence->GetStartDate(), D(2008, 3, 1));
    EXPECT_EQ(recurrence->GetFinishType(), OxRecurrenceFinishAfter);
    const auto importedAlarm = Get<TOxCvAlarmItem>(newAlarmId);
    ASSERT_TRUE(importedAlarm);
    EXPECT_EQ(importedAlarm->GetAlarmTime(), D(2008, 3, 30, 9, 0));
    // The snooze set before the export is gone, while the alarm time itself came through.
    EXPECT_TRUE(importedAlarm->GetAlarmSnoozeUntil().IsNull());
    EXPECT_EQ(importedAlarm->GetAlarmSeverity(), 3);
}

} // namespace
