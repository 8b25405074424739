/*
 * Sets up the tasks handler with an alerter whose timer the tests tick by hand and whose time
 * comes from Clock. SetUp builds the alerter first and the handler second, and TearDown takes them
 * down the other way round. Helpers make tasks with embedded alarm items, and read reminders back
 * both from the repository and from the alerter, so a test can compare the two. A new task reaches
 * the alerter only when the test calls the handler, for example with RefreshState.
 */
#pragma once

// The tasks handler over real repositories, the real alerter on a manual
// timer, and the main handler's tree; shared by the tasks handler's test files.
#include "OxCvInclude.h"
#include "OxDataModule.h"
#include "OxTestSupport.h"
#include "OxUAlarmAlerter.h"
#include "OxUAlarmAlerterRules.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUTasksCmdH.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxAlarmTestSupport.h"
#include "support/OxTreeEditTestSupport.h"

#include <gtest/gtest.h>

namespace {

using TTaskPtr = std::shared_ptr<IOxCvTaskItem>;
using TAlarmPtr = std::shared_ptr<IOxCvAlarmItem>;

// The tasks handler over real repositories, the real alerter on a manual
// timer, and the main handler's tree.
class TasksHandlerTest : public TreeEditCmdTest {
protected:
    void SetUp() override
    {
        TreeEditCmdTest::SetUp();
        // A fatal failure in the base SetUp does not stop this function by itself, and the rest
        // needs what the base prepares.
        if (HasFatalFailure())
            return;
        Clock.Now = NowUtc();
        auto timer = std::make_unique<TOxManualEventTimer>();
        // The plain pointer is taken before the timer moves into the alerter, since the unique_ptr
        // is empty afterwards.
        Timer = timer.get();
        alerter = std::make_unique<TOxAlarmAlerter>(std::move(timer), Clock.Function());
        alerter->SetActive(true);
        tasks = std::make_unique<TOxTasksCmdH>();
        tasks->Initialize();
    }
    void TearDown() override
    {
        // The handler is missing when SetUp returned early, so it is tested before Finalize.
        if (tasks)
            tasks->Finalize();
        tasks.reset();
        alerter.reset();
        TreeEditCmdTest::TearDown();
    }

    // Real local time, not Clock.Now: moving the test clock does not change it.
    static TOxDateTime LocalNow() { return UtcToLocal(NowUtc()); }

    // A committed task with an embedded reminder at the local alarm time.
    IOxCvItemPtr NewTask(const IOxCvItemPtr& parent, const QString& caption, TOxDateTime alarmTime, bool enabled = true,
        TOxDateTime snoozeUntil = {})
    {
        IOxCvItemPtr task = NewChild(parent, OxItemTypeTask, caption);
        // A null alarm time makes a task without any reminder, while enabled = false makes one
        // that is stored but switched off.
        if (!alarmTime.IsNull()) {
            IOxCvItemPtr alarm;
            std::shared_ptr<IOxCvRelationship> place;
            CreateChildItemOfType(OxItemTypeAlarm, task, QStringLiteral("Reminder"), alarm, place, OxNatureEmbedding);
            auto reminder = std::dynamic_pointer_cast<IOxCvAlarmItem>(alarm);
            reminder->SetAlarmTime(alarmTime);
            reminder->SetAlarmSnoozeUntil(snoozeUntil);
            reminder->SetActive(enabled);
        }
        Commit();
        return task;
    }

    // Fetches the task's item first and drops the result, then asks the handler for the reminder.
    // The result is null when the task has none.
    TAlarmPtr StoredReminder(const IOxCvItemPtr& task)
    {
        Item(task->GetRQId(), true);
        return tasks->GetTaskReminder(task->GetRQId());
    }

    // The alerter's reminders of the handler: title by item id.
    QMap<QString, TOxReminderInfoRec> Reminders()
    {
        // Records are copied, so the map outlives the iteration. Its keys are item ids in the form
        // Key returns, and two reminders of one item would share an entry.
        QMap<QString, TOxReminderInfoRec> found;
        auto iterator = alerter->GetReminderIterator(tasks->AlerterClientId());
        for (iterator->First(); !iterator->Eof(); iterator->Next())
            found.insert(iterator->Current()->ItemId, *iterator->Current());
        return found;
    }
    static QString Key(const IOxCvItemPtr& item) { return RQIdToStr(item->GetRQId()); }

    // A positive count ends the recurrence after that many occurrences, and 0 lets it run for
    // ever. The task's start date is copied here, so set it first; the caller commits.
    void AddDailyRecurrence(const IOxCvItemPtr& task, int occurrences)
    {
        auto extension = Main()->CreateExtension(task->GetInfoSvcs(), OxExtnTypeRecurrence);
        auto recurrence = std::dynamic_pointer_cast<IOxCvRecurrenceExtn>(extension);
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        extension->SetItemId(task->GetRQId().EntityId);
        recurrence->SetRecurrenceType(OxRecurrenceDaily);
        recurrence->SetInterval(1);
        recurrence->SetStartDate(std::dynamic_pointer_cast<IOxCvTaskItem>(task)->GetStartDate());
        recurrence->SetFinishType(occurrences > 0 ? OxRecurrenceFinishAfter : OxRecurrenceFinishNever);
        recurrence->SetNumOccurrences(occurrences);
        task->GetExtensions().Add(extension);
    }

    TOxTestClock Clock;
    // Owned by the alerter and valid only as long as it lives.
    TOxManualEventTimer* Timer = nullptr;
    std::unique_ptr<TOxAlarmAlerter> alerter;
    std::unique_ptr<TOxTasksCmdH> tasks;
};

} // namespace
