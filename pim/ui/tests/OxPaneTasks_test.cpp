// The tasks pane's list over two real repositories: loading, filters, the
// change notices and the setters, with the real tasks handler and alerter.
#include "OxCvInclude.h"
#include "OxDataModule.h"
#include "OxPaneTasks.h"
#include "OxTestSupport.h"
#include "OxTestVolumes.h"
#include "OxUAlarmAlerter.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvTaskItem.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUTasksCmdH.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxAlarmTestSupport.h"
#include "support/OxTreeEditTestSupport.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TTaskPtr = std::shared_ptr<IOxCvTaskItem>;

// Without a time this is midnight at the start of the day, which matters wherever a test compares
// a finish date with a moment within that day.
TOxDateTime Day(int year, int month, int day, int hour = 0, int minute = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute));
}

// Builds the tasks pane over the two repositories of the base fixture, together with a tasks
// handler and an alerter that runs on a test clock. Tests create tasks with the helpers, Commit()
// them, set filters and then compare two views: Row gives what the list shows and Stored what the
// repository holds. Changes reach the list through notices, so tests wait for those instead of
// reading at once.
class TasksPaneTest : public TreeEditCmdTest {
protected:
    void SetUp() override
    {
        TreeEditCmdTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here. TearDown still runs after this early return.
        if (HasFatalFailure())
            return;
        // The controller hands the change notices to the observers, as the
        // window's start-up wires it.
        controller->OnRepositoriesContent = [](int kind, const TOxCvReposChangeDescriptor* descriptor) {
            // Kind 1 opens a batch of changes and kind 2 closes it; another kind is passed on if
            // it brings a descriptor. All three must use the same topic, or the batch wouldn't
            // enclose its own notices.
            const QString topic = QStringLiteral("RepositoriesContent");
            if (kind == 1) {
                GetObsChangeCtlr()->BeginUpdate(topic);
            } else if (kind == 2) {
                GetObsChangeCtlr()->EndUpdate(topic);
            } else if (descriptor) {
                TOxObsChangeRepositoryContent content;
                // The observers' structure wants a non-const pointer, but the list still belongs
                // to the descriptor. Both content and the pointer in it are good just for the
                // duration of Notify.
                content.ChangeItemList = const_cast<TOxChangeItemList*>(&descriptor->Items);
                GetObsChangeCtlr()->Notify(topic, descriptor->ChangeKind, &content);
            }
        };
        // The clock is set before the alerter is built on it. With the manual timer, no real timer
        // decides when the alerter acts.
        Clock.Now = NowUtc();
        auto timer = std::make_unique<TOxManualEventTimer>();
        alerter = std::make_unique<TOxAlarmAlerter>(std::move(timer), Clock.Function());
        alerter->SetActive(true);
        tasks = std::make_unique<TOxTasksCmdH>();
        tasks->Initialize();
        pane.reset(TFormOxBase::Create<TPaneTasks>());
        // Set before Initialize(), which restores the layout from this file. The temporary
        // directory gives each test a fresh start and keeps its layout out of the user's settings.
        pane->LayoutFileName = layoutDir.filePath(QStringLiteral("TasksListSettings.ini"));
        // Reads the fixture's flag at each call, so a test hides or shows the pane by changing
        // active.
        pane->Model().IsPaneActive = [this] { return active; };
        pane->Model().OnError = [this](const std::exception& error) { errors << QString::fromUtf8(error.what()); };
        // Watches the proxy from before the first load. In Warning mode a breach of the model
        // rules is logged and doesn't fail the test.
        tester = std::make_unique<QAbstractItemModelTester>(
            &pane->Proxy(), QAbstractItemModelTester::FailureReportingMode::Warning);
        pane->Initialize();
    }
    // Takes things down in the reverse order of SetUp: the tester observes the pane's proxy and so
    // goes before the pane, and the pane goes before the handler. The handler is checked for null
    // because SetUp may have stopped before creating it.
    void TearDown() override
    {
        tester.reset();
        pane.reset();
        if (tasks)
            tasks->Finalize();
        tasks.reset();
        alerter.reset();
        TreeEditCmdTest::TearDown();
    }

    TOxTasksPaneModel& Model() { return pane->Model(); }

    // Creates a task and fills in its fields. The tests call Commit() afterwards, often once for
    // several tasks, before they expect the list or the repository to show them.
    IOxCvItemPtr Task(const IOxCvItemPtr& parent, const QString& caption, TOxDateTime start, TOxDateTime finish,
        int status = 0, int percent = 0, int priority = 2)
    {
        IOxCvItemPtr item = NewChild(parent, OxItemTypeTask, caption);
        auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(item);
        task->SetStartDate(start);
        task->SetFinishDate(finish);
        task->SetStatus(quint8(status));
        task->SetPercentCmpl(qint16(percent));
        task->SetPriority(quint8(priority));
        return item;
    }
    // The reminder is an alarm item that the task itself holds, by an embedding relationship. With
    // enabled false the alarm exists but is switched off.
    void AddReminder(const IOxCvItemPtr& task, TOxDateTime alarmTime, bool enabled)
    {
        IOxCvItemPtr alarm;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItemOfType(OxItemTypeAlarm, task, QStringLiteral("Reminder"), alarm, place, OxNatureEmbedding);
        auto reminder = std::dynamic_pointer_cast<IOxCvAlarmItem>(alarm);
        reminder->SetAlarmTime(alarmTime);
        reminder->SetActive(enabled);
    }
    // Repeats the task every day from its own start date, which must be set by then. A null
    // rangeFinish makes the series endless; another value ends it by that date.
    void AddDailyRecurrence(const IOxCvItemPtr& task, TOxDateTime rangeFinish)
    {
        auto extension = Main()->CreateExtension(task->GetInfoSvcs(), OxExtnTypeRecurrence);
        auto recurrence = std::dynamic_pointer_cast<IOxCvRecurrenceExtn>(extension);
        // The extension is made by hand, so it needs its own id and the task's id before it joins
        // the task's extensions.
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        extension->SetItemId(task->GetRQId().EntityId);
        recurrence->SetRecurrenceType(OxRecurrenceDaily);
        recurrence->SetInterval(1);
        recurrence->SetStartDate(std::dynamic_pointer_cast<IOxCvTaskItem>(task)->GetStartDate());
        recurrence->SetFinishDate(rangeFinish);
        recurrence->SetFinishType(rangeFinish.IsNull() ? OxRecurrenceFinishNever : OxRecurrenceFinishBy);
        task->GetExtensions().Add(extension);
    }
    // Builds a keyword tree of one tab-separated path, stores it and links the task to the end of
    // that path. For "Projects\tAlpha" the link goes to Alpha, not to Projects.
    void Keyword(const IOxCvItemPtr& item, const QString& path)
    {
        auto tree = TOxKeywordIndexNode::CreateRoot(Main(), item->GetInfoSvcs());
        tree->AddKeywordPath(path, QStringLiteral("\t"));
        tree->StoreSubtree();
        TOxKeywordIndexNode* node = tree.get();
        // The tree was created for this one path, so following the first child leads to its last
        // keyword.
        while (node->GetChildCount() > 0)
            node = node->GetChild(0);
        node->StoreTextKeywordCnxns(item->GetId(), OxItemTypeTask);
    }

    void ShowAll(const QStringList& keywordPaths = {}, const QStringList& categories = {})
    {
        pane->SetFilters({ DefaultId(), otherId }, {}, keywordPaths, categories);
    }
    // Reads through the proxy and so gives the titles in the order the grid shows them.
    QStringList Titles()
    {
        QStringList titles;
        for (int row = 0; row < pane->Proxy().rowCount(); ++row)
            titles << pane->Proxy().index(row, tcTitle).data().toString();
        return titles;
    }
    // For tests in which the order of the rows is of no interest. The sort is case-sensitive, and
    // expected lists have to be written in that order.
    QStringList SortedTitles()
    {
        QStringList titles = Titles();
        titles.sort();
        return titles;
    }
    // Gives null for a task that isn't listed. The pointer leads into the model's own rows, so it
    // is fetched again for each check and not kept across a change.
    const TOxTaskRow* Row(const IOxCvItemPtr& task)
    {
        const int row = Model().FindRow(task->GetRQId().ReposId, task->GetRQId().EntityId);
        return row >= 0 ? &Model().Row(row) : nullptr;
    }
    // Looks the task up again by its id, so that a setter's effect is checked on the stored item
    // and not on the row the model keeps.
    TTaskPtr Stored(const IOxCvItemPtr& task)
    {
        return std::dynamic_pointer_cast<IOxCvTaskItem>(Item(task->GetRQId(), true));
    }
    // Lets the change notices arrive until the list holds exactly these titles. The expected list
    // must be in the order SortedTitles() gives.
    bool WaitForTitles(const QStringList& expected)
    {
        return OxWaitUntil([&] { return SortedTitles() == expected; }, 10000);
    }

    TOxTestClock Clock;
    std::unique_ptr<TOxAlarmAlerter> alerter;
    std::unique_ptr<TOxTasksCmdH> tasks;
    QTemporaryDir layoutDir;
    std::unique_ptr<TPaneTasks> pane;
    std::unique_ptr<QAbstractItemModelTester> tester;
    bool active = true;
    QStringList errors;
};

TEST_F(TasksPaneTest, ListsTheReachableTasksOfTheCheckedRepositoriesAndFollowsTheTrash)
{
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr mine = Task(Root(DefaultId()), QStringLiteral("Mine"), Day(2007, 3, 1), Day(2007, 3, 9));
    // This task's relationship is kept as well, because deleting from the tree works on places and
    // not on items.
    NewChild(Root(DefaultId()), OxItemTypeTask, QStringLiteral("Filed"), &place);
    const IOxCvItemPtr theirs = Task(Root(otherId), QStringLiteral("Theirs"), Day(2007, 3, 1), Day(2007, 3, 2));
    // A folder that nothing holds: its task is stored but cannot be reached.
    auto folder = Main()->CreateItem(Root(DefaultId())->GetInfoSvcs(), OxItemTypeFolder);
    folder->SetLoaded(true);
    folder->SetId(NewGUIDString());
    folder->NotifyChanged(0, true);
    // The folder is stored first, so that the task placed in it next has a stored parent.
    Commit();
    const IOxCvItemPtr lost = Task(folder, QStringLiteral("Lost"), Day(2007, 3, 1), Day(2007, 3, 2));
    Commit();
    // The task is really in the repository. Its absence from the lists below therefore comes from
    // its folder being out of reach, not from a failed write.
    ASSERT_NE(Item(lost->GetRQId(), true), nullptr);

    pane->SetFilters({ DefaultId() }, {}, {}, {});
    EXPECT_EQ(SortedTitles(), (QStringList { QStringLiteral("Filed"), QStringLiteral("Mine") }));
    ShowAll();
    EXPECT_EQ(
        SortedTitles(), (QStringList { QStringLiteral("Filed"), QStringLiteral("Mine"), QStringLiteral("Theirs") }));
    EXPECT_EQ(Row(theirs)->ReposId, otherId);
    EXPECT_EQ(Row(theirs)->FinishDate, Day(2007, 3, 2));

    // To "Deleted Items": the row leaves at once; the restore reloads.
    TOxRQIdList ids;
    ids.Add(place->GetRQId());
    TOxCmdHUndoData* undo = nullptr;
    ASSERT_TRUE(handler->DeleteTreeItems(ids, true, undo, false));
    // The handler returns the undo data through a plain pointer, and the test takes over its
    // ownership here. UndoDelete below just borrows it.
    std::unique_ptr<TOxCmdHUndoData> undoData(undo);
    ASSERT_TRUE(WaitForTitles({ QStringLiteral("Mine"), QStringLiteral("Theirs") }));
    handler->UndoDelete(*undoData);
    CommitMainUpdates();
    EXPECT_TRUE(WaitForTitles({ QStringLiteral("Filed"), QStringLiteral("Mine"), QStringLiteral("Theirs") }));

    // A new task in a checked repository comes in as a row of its own.
    Task(Root(otherId), QStringLiteral("Later"), Day(2007, 3, 1), Day(2007, 3, 3));
    Commit();
    EXPECT_TRUE(WaitForTitles(
        { QStringLiteral("Filed"), QStringLiteral("Later"), QStringLiteral("Mine"), QStringLiteral("Theirs") }));
    // The model reports its errors through a callback, so without this check they would go
    // unnoticed.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(TasksPaneTest, KeywordPathsAreIntersectedAndCategoriesRequired)
{
    const IOxCvItemPtr both = Task(Root(DefaultId()), QStringLiteral("Both"), Day(2007, 3, 1), Day(2007, 3, 2));
    const IOxCvItemPtr onlyA = Task(Root(DefaultId()), QStringLiteral("Only A"), Day(2007, 3, 1), Day(2007, 3, 2));
    const IOxCvItemPtr other = Task(Root(otherId), QStringLiteral("Other B"), Day(2007, 3, 1), Day(2007, 3, 2));
    // Categories are separated by commas, and the one with a space in its name is quoted. The
    // other task has "work" in lower case, to show that case doesn't count.
    both->SetCategoriesText(QStringLiteral("Work,\"Urgent Things\""));
    onlyA->SetCategoriesText(QStringLiteral("work"));
    Commit();
    Keyword(both, QStringLiteral("Projects\tAlpha"));
    Keyword(both, QStringLiteral("Beta"));
    Keyword(onlyA, QStringLiteral("Projects\tAlpha"));
    Keyword(other, QStringLiteral("Beta"));
    Commit();

    // Alpha alone finds Both and Only A, and Beta alone finds Both and Other B; asked for together
    // they leave Both. A keyword path that doesn't exist empties the list instead of being passed
    // over. Categories are combined in the same way and match by their whole name, so "Urgent"
    // doesn't find "Urgent Things".
    const struct {
        QStringList Keywords;
        QStringList Categories;
        QStringList Expected;
    } cases[] = {
        { { QStringLiteral("Projects\tAlpha") }, {}, { QStringLiteral("Both"), QStringLiteral("Only A") } },
        { { QStringLiteral("Projects\tAlpha"), QStringLiteral("Beta") }, {}, { QStringLiteral("Both") } },
        { { QStringLiteral("Beta") }, {}, { QStringLiteral("Both"), QStringLiteral("Other B") } },
        { { QStringLiteral("Projects\tAlpha"), QStringLiteral("Unknown") }, {}, {} },
        { {}, { QStringLiteral("WORK") }, { QStringLiteral("Both"), QStringLiteral("Only A") } },
        { {}, { QStringLiteral("Work"), QStringLiteral("Urgent Things") }, { QStringLiteral("Both") } },
        { {}, { QStringLiteral("Urgent") }, {} },
    };
    for (const auto& c : cases) {
        ShowAll(c.Keywords, c.Categories);
        EXPECT_EQ(SortedTitles(), c.Expected) << c.Keywords.join(QLatin1Char(';')).toStdString() << " / "
                                              << c.Categories.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(TasksPaneTest, TheDueFiltersCountFromTheGivenDayThroughTheTaskIterator)
{
    // The time of day matters: seven days on from here is 12 March at 14:30, which falls between
    // "Week early" at 14:00 and "Week late" at 15:00.
    const QDateTime now(QDate(2007, 3, 5), QTime(14, 30));
    Task(Root(DefaultId()), QStringLiteral("Today late"), Day(2007, 3, 1), Day(2007, 3, 5, 23, 59));
    Task(Root(DefaultId()), QStringLiteral("Tomorrow"), Day(2007, 3, 1), Day(2007, 3, 6));
    Task(Root(DefaultId()), QStringLiteral("Week early"), Day(2007, 3, 1), Day(2007, 3, 12, 14, 0));
    Task(Root(DefaultId()), QStringLiteral("Week late"), Day(2007, 3, 1), Day(2007, 3, 12, 15, 0));
    Task(Root(DefaultId()), QStringLiteral("Yesterday"), Day(2007, 3, 1), Day(2007, 3, 4));
    Task(Root(otherId), QStringLiteral("Yesterday done"), Day(2007, 3, 1), Day(2007, 3, 4), 5, 100);
    Task(Root(otherId), QStringLiteral("Yesterday cancelled"), Day(2007, 3, 1), Day(2007, 3, 4), 4);
    Task(Root(otherId), QStringLiteral("Today early"), Day(2007, 3, 1), Day(2007, 3, 5, 0, 0), 2);
    Commit();

    // "Today early" was due at midnight, before the given time, and still counts as due today and
    // not as overdue. Yesterday's completed and cancelled tasks are missing from the overdue list.
    // A status of 0 filters by no particular status, and the other numbers are one above the
    // task's own: 3 finds the task with status 2, and 6 the one with status 5.
    const struct {
        int Due;
        int Status;
        QStringList Expected;
    } cases[] = {
        { tdcOverdue, 0, { QStringLiteral("Yesterday") } },
        { tdcDueToday, 0, { QStringLiteral("Today early"), QStringLiteral("Today late") } },
        { tdcDue7Days, 0,
            { QStringLiteral("Today early"), QStringLiteral("Today late"), QStringLiteral("Tomorrow"),
                QStringLiteral("Week early") } },
        { tdcDueToday, 3, { QStringLiteral("Today early") } },
        { tdcAllTasks, 6, { QStringLiteral("Yesterday done") } },
    };
    for (const auto& c : cases) {
        pane->SetFilters({ DefaultId(), otherId }, OxTaskViewFilter(c.Due, c.Status, now), {}, {});
        EXPECT_EQ(SortedTitles(), c.Expected) << c.Due << "/" << c.Status;
    }
}

TEST_F(TasksPaneTest, PercentAndStatusKeepEachOtherInStep)
{
    const IOxCvItemPtr recurring
        = Task(Root(DefaultId()), QStringLiteral("Weekly report"), Day(2007, 3, 5), Day(2007, 3, 5, 17, 0), 1, 40);
    AddDailyRecurrence(recurring, {});
    const IOxCvItemPtr done = Task(Root(DefaultId()), QStringLiteral("Done"), Day(2007, 3, 5), Day(2007, 3, 6), 5, 100);
    AddReminder(done, Day(2007, 3, 6, 8, 0), false);
    // A switched-off reminder and this flag together stand for a reminder that completing the task
    // had suspended. Reopening the task further down has to bring it back.
    std::dynamic_pointer_cast<IOxCvTaskItem>(done)->SetReminderSuspended(true);
    const IOxCvItemPtr fresh = Task(Root(DefaultId()), QStringLiteral("Fresh"), Day(2007, 3, 5), Day(2007, 3, 6));
    const IOxCvItemPtr full = Task(Root(otherId), QStringLiteral("Full"), Day(2007, 3, 5), Day(2007, 3, 6), 1, 100);
    Commit();
    ShowAll();
    ASSERT_TRUE(Row(recurring));
    EXPECT_TRUE(Row(recurring)->HasRecurrence);

    // 100 % on a recurring task completes it (struck through) and its next
    // occurrence comes in as a new row.
    const int recurringRow = Model().FindRow(recurring->GetRQId().ReposId, recurring->GetId());
    // Goes through setData, the way an edit in the grid does, while the later steps call the
    // setters directly.
    ASSERT_TRUE(Model().setData(Model().index(recurringRow, tcPercentCmpl), 100, Qt::EditRole));
    EXPECT_EQ(Stored(recurring)->GetStatus(), OxTaskStatusCompleted);
    EXPECT_EQ(Row(recurring)->Status, OxTaskStatusCompleted);
    // The completed task stops recurring; the series goes on with the new occurrence.
    EXPECT_FALSE(Row(recurring)->HasRecurrence);
    // The row is searched for again, because its number from before the change may no longer be
    // right.
    EXPECT_EQ(Model()
                  .index(Model().FindRow(recurring->GetRQId().ReposId, recurring->GetId()), tcTitle)
                  .data(OxTaskRowStateRole)
                  .toInt(),
        trsClosed);
    // The new occurrence comes in through a change notice, hence the wait. Its title is numbered
    // to differ from the completed one beside it.
    EXPECT_TRUE(OxWaitUntil([&] { return SortedTitles().contains(QStringLiteral("Weekly report (2)")); }, 10000))
        << Titles().join(QLatin1Char(',')).toStdString();

    // 50 % on a completed task: In progress, its suspended reminder on again.
    Model().SetTaskPercentCmpl(done->GetRQId(), 50);
    EXPECT_EQ(Stored(done)->GetStatus(), OxTaskStatusInProgress);
    auto reminder = tasks->GetTaskReminder(done->GetRQId());
    ASSERT_TRUE(reminder);
    EXPECT_TRUE(reminder->GetActive());

    // The rows build on one another, so their order matters. Fresh starts at 0 % and moves to 25
    // when set in progress; Full drops from 100 to 75 when blocked. Deferring then leaves Fresh at
    // its 25, while Completed and Not started force 100 and 0.
    const struct {
        IOxCvItemPtr Task;
        int Status;
        int Percent;
    } cases[] = {
        { fresh, OxTaskStatusInProgress, 25 },
        { full, OxTaskStatusBlocked, 75 },
        { fresh, OxTaskStatusDeferred, 25 },
        { full, OxTaskStatusCompleted, 100 },
        { full, OxTaskStatusNotStarted, 0 },
    };
    for (const auto& c : cases) {
        Model().SetTaskStatus(c.Task->GetRQId(), c.Status);
        // The stored item and the row in the list are compared separately, as a setter has to
        // bring both up to date.
        EXPECT_EQ(Stored(c.Task)->GetPercentCmpl(), c.Percent) << c.Status;
        EXPECT_EQ(Row(c.Task)->PercentCmpl, c.Percent) << c.Status;
    }
    // The opposite direction: the percentage decides the status. The last row goes past the limit,
    // is taken as completed, and the check after the loop shows that 100 was stored and not 101.
    const struct {
        int Percent;
        int Status;
    } percents[] = { { 0, OxTaskStatusNotStarted }, { 30, OxTaskStatusInProgress }, { 100, OxTaskStatusCompleted },
        { 101, OxTaskStatusCompleted } };
    for (const auto& c : percents) {
        Model().SetTaskPercentCmpl(fresh->GetRQId(), c.Percent);
        EXPECT_EQ(Stored(fresh)->GetStatus(), c.Status) << c.Percent;
    }
    EXPECT_EQ(Stored(fresh)->GetPercentCmpl(), 100);
}

TEST_F(TasksPaneTest, TheStartDateMovesFinishReminderAndRangeAndIsRefusedBefore2000)
{
    const IOxCvItemPtr item
        = Task(Root(DefaultId()), QStringLiteral("Moving"), Day(2030, 3, 5), Day(2030, 3, 8, 17, 0));
    AddReminder(item, Day(2030, 3, 8, 9, 0), true);
    AddDailyRecurrence(item, Day(2030, 4, 1));
    Commit();
    ShowAll();

    Model().SetTaskStartDate(item->GetRQId(), Day(1999, 12, 31));
    ASSERT_FALSE(prompter.Messages.isEmpty());
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("Invalid Start date"));
    // A refused date is reported and leaves the stored task as it was.
    EXPECT_EQ(Stored(item)->GetStartDate(), Day(2030, 3, 5));

    // The start moves on by three days, and everything tied to it has to do the same: the finish
    // from 8 to 11 March, the reminder from 8 to 11 March, and the end of the recurrence from 1 to
    // 4 April. Times of day stay as they are.
    Model().SetTaskStartDate(item->GetRQId(), Day(2030, 3, 8));
    EXPECT_EQ(Row(item)->FinishDate, Day(2030, 3, 11, 17, 0));
    // The id is copied before the repositories are reopened. From there on the test goes by the id
    // and reads the stored state, not the item it created earlier.
    const TOxRQId id = item->GetRQId();
    Reopen();
    auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(Item(id, true));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetStartDate(), Day(2030, 3, 8));
    EXPECT_EQ(task->GetFinishDate(), Day(2030, 3, 11, 17, 0));
    // Reset first, so that the old handler is gone before the new one is built. Assigning alone
    // would construct the new one while the old still exists. The new handler has to find the
    // reminder and the recurrence by the task's id.
    tasks.reset();
    tasks = std::make_unique<TOxTasksCmdH>();
    auto reminder = tasks->GetTaskReminder(id);
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->GetAlarmTime(), Day(2030, 3, 11, 9, 0));
    auto recurrence = std::dynamic_pointer_cast<IOxCvRecurrenceExtn>(tasks->GetTaskRecurrence(id));
    ASSERT_TRUE(recurrence);
    EXPECT_EQ(recurrence->GetStartDate(), Day(2030, 3, 8));
    EXPECT_EQ(recurrence->GetFinishDate(), Day(2030, 4, 4));
}

TEST_F(TasksPaneTest, TitlesAndFinishDatesAreCheckedBeforeTheyAreWritten)
{
    const IOxCvItemPtr first = Task(Root(DefaultId()), QStringLiteral("First"), Day(2007, 3, 5), Day(2007, 3, 6));
    Task(Root(DefaultId()), QStringLiteral("Sibling"), Day(2007, 3, 5), Day(2007, 3, 6));
    Commit();
    ShowAll();

    // Three refusals in a row: a title of blanks, a title that a sibling already has apart from
    // case, and a finish one day before the start. Each must give one message, and the checks
    // below read them in this order.
    Model().SetTaskTitle(first->GetRQId(), QStringLiteral("  "));
    Model().SetTaskTitle(first->GetRQId(), QStringLiteral("sibling"));
    Model().SetTaskFinishDate(first->GetRQId(), Day(2007, 3, 4));
    ASSERT_EQ(prompter.Messages.size(), 3);
    EXPECT_EQ(prompter.Messages[0], QStringLiteral("The title of the task may not be blank."));
    EXPECT_EQ(prompter.Messages[1],
        QStringLiteral("The parent item of this task already has another child item named \"sibling\".\r\nPlease "
                       "enter another title for this task."));
    EXPECT_EQ(prompter.Messages[2], QStringLiteral("Finish date cannot be earlier than Start date"));
    // Neither refused title has reached the tree.
    EXPECT_EQ(ChildCaptions(Root(DefaultId())->GetRQId()).count(QStringLiteral("First")), 1);

    // An accepted title loses the blanks around it. The row and the caption in the tree must both
    // show it.
    Model().SetTaskTitle(first->GetRQId(), QStringLiteral(" Renamed "));
    EXPECT_EQ(Row(first)->Title, QStringLiteral("Renamed"));
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(QStringLiteral("Renamed")));
}

TEST_F(TasksPaneTest, PrioritySortsByNumberAndTitleWithoutCase)
{
    Task(Root(DefaultId()), QStringLiteral("banana"), Day(2007, 3, 5), Day(2007, 3, 6), 0, 0, 4);
    Task(Root(DefaultId()), QStringLiteral("Apple"), Day(2007, 3, 5), Day(2007, 3, 6), 0, 0, 0);
    Task(Root(otherId), QStringLiteral("cherry"), Day(2007, 3, 5), Day(2007, 3, 6), 0, 0, 2);
    Task(Root(otherId), QStringLiteral("Date"), Day(2007, 3, 5), Day(2007, 3, 6), 0, 0, 10);
    Commit();
    ShowAll();
    pane->Proxy().sort(tcTitle, Qt::AscendingOrder);
    // Compares Titles() and not SortedTitles(), since the order itself is under test. Sorted by
    // character code, "Date" would come before "banana".
    EXPECT_EQ(Titles(),
        (QStringList {
            QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("cherry"), QStringLiteral("Date") }));
    // 10 after 4 (as numbers, not as texts).
    pane->Proxy().sort(tcPriority, Qt::AscendingOrder);
    // The priorities are 0 for Apple, 2 for cherry, 4 for banana and 10 for Date. Compared as
    // texts, "10" would put Date ahead of cherry.
    EXPECT_EQ(Titles(),
        (QStringList {
            QStringLiteral("Apple"), QStringLiteral("cherry"), QStringLiteral("banana"), QStringLiteral("Date") }));
}

TEST_F(TasksPaneTest, AHiddenPaneOnlyMarksAndReloadsWhenShown)
{
    Task(Root(DefaultId()), QStringLiteral("Before"), Day(2007, 3, 5), Day(2007, 3, 6));
    Commit();
    ShowAll();
    // From here on the pane counts as hidden, so the next task may mark the list as out of date
    // but not change it.
    active = false;
    Task(Root(DefaultId()), QStringLiteral("While hidden"), Day(2007, 3, 5), Day(2007, 3, 6));
    Commit();
    ASSERT_TRUE(OxWaitUntil([&] { return pane->ReloadPending(); }, 10000));
    EXPECT_EQ(Titles(), QStringList { QStringLiteral("Before") });
    // An explicit refresh doesn't load either while the pane is hidden.
    pane->RefreshList();
    EXPECT_EQ(Titles(), QStringList { QStringLiteral("Before") });

    active = true;
    // Becoming active loads nothing by itself. The mark stays until Reload() is called, which
    // fetches the missed task and clears it.
    ASSERT_TRUE(pane->ReloadPending());
    pane->Reload();
    EXPECT_FALSE(pane->ReloadPending());
    EXPECT_EQ(SortedTitles(), (QStringList { QStringLiteral("Before"), QStringLiteral("While hidden") }));
}

TEST_F(TasksPaneTest, TheGridLayoutIsStoredOnceAndRestored)
{
    QHeaderView* header = pane->Grid()->horizontalHeader();
    // moveSection works with positions on the screen, so the column's logical number is translated
    // first.
    header->moveSection(header->visualIndex(tcOwner), 2);
    pane->Grid()->setColumnWidth(tcTitle, 333);
    pane->Finalize();
    ASSERT_TRUE(QFile::exists(pane->LayoutFileName));
    // The layout is stored under its own name, with no ".new" file left beside it.
    EXPECT_FALSE(QFile::exists(pane->LayoutFileName + QStringLiteral(".new")));

    std::unique_ptr<TPaneTasks> again(TFormOxBase::Create<TPaneTasks>());
    again->LayoutFileName = pane->LayoutFileName;
    again->Initialize();
    // A second pane reads the file back. The moved column and the changed width come from the
    // layout, and the repository id column is still hidden afterwards.
    EXPECT_EQ(again->Grid()->horizontalHeader()->visualIndex(tcOwner), 2);
    EXPECT_EQ(again->Grid()->columnWidth(tcTitle), 333);
    EXPECT_TRUE(again->Grid()->isColumnHidden(tcReposId));
    // Without a file name this pane has no layout file left to write to.
    again->LayoutFileName.clear();
}

// A layout that cannot be written on a full disk leaves the last one whole.
TEST_F(TasksPaneTest, AFullDiskKeepsTheLastStoredLayout)
{
    // The small volume can be filled quickly. Where it can't be mounted, the test is skipped and
    // gives the reason.
    TOxSmallVolume volume(64 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    const QString layout = volume.FilePath(QStringLiteral("TasksListSettings.ini"));
    pane->LayoutFileName = layout;
    pane->Grid()->setColumnWidth(tcTitle, 333);
    // Stores a good layout of width 333 while there is still room. This is the one that has to
    // survive.
    pane->Finalize();
    ASSERT_TRUE(QFile::exists(layout));
    volume.Fill();

    // Opens a further pane on the same file. The name must be set before Initialize(), or the pane
    // wouldn't restore that layout.
    const auto paneOn = [&layout] {
        std::unique_ptr<TPaneTasks> next(TFormOxBase::Create<TPaneTasks>());
        next->LayoutFileName = layout;
        next->Initialize();
        return next;
    };
    std::unique_ptr<TPaneTasks> changed = paneOn();
    changed->Grid()->setColumnWidth(tcTitle, 222);
    // Tries to store 222 on the full volume. A file cut short or emptied by this would show in the
    // next pane as a width other than 333.
    changed->Finalize();
    std::unique_ptr<TPaneTasks> again = paneOn();
    EXPECT_EQ(again->Grid()->columnWidth(tcTitle), 333);
    again->LayoutFileName.clear();
}

// Hears which relationship the pane publishes as focused.
class TFocusRecorder : public TOxObsChangeCtlrObserver {
public:
    // Listens for change kind 2 of this topic and for no other kind.
    TFocusRecorder() { GetObsChangeCtlr()->Register(QStringLiteral("FocusedCvRelship"), this, OxChangeKinds({ 2 })); }
    ~TFocusRecorder() override
    {
        // Asks for a controller that already exists and copes with there being none, so the
        // recorder can be destroyed after the controller has gone.
        if (TOxObsChangeCtlr* controller = ExistingObsChangeCtlr())
            controller->Unregister(this);
    }
    void ObjectChanged(const QString&, int, TOxObsChangeObject* change) override
    {
        // Changes of another type give null here and are skipped.
        if (auto* focused = dynamic_cast<TOxObsChangeFocusedCvRelship*>(change))
            Published << focused->RelshipId;
    }
    QList<TOxRQId> Published;
};

TEST_F(TasksPaneTest, TheGridSelectsNewTasksPublishesTheFocusAndReopensARefusedEditor)
{
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr first = NewChild(Root(DefaultId()), OxItemTypeTask, QStringLiteral("First"), &place);
    Task(Root(otherId), QStringLiteral("Second"), Day(2007, 3, 5), Day(2007, 3, 6));
    Commit();
    pane->show();
    ShowAll();
    // Created after the list is loaded, so that what it records comes from the selection below.
    TFocusRecorder focus;

    // WM_USER+1 with a new task's id selects its row.
    pane->PostSelectTask(first->GetRQId());
    // The request is posted, not carried out at once, so the event loop has to run before the row
    // is selected.
    ASSERT_TRUE(OxWaitUntil([&] { return pane->HasSelectedTasks(); }, 10000));
    TOxRQId focused;
    ASSERT_TRUE(pane->GetFocusedTaskId(focused));
    EXPECT_EQ(focused, first->GetRQId());
    ASSERT_FALSE(focus.Published.isEmpty());
    // What is published is the task's place in the tree, not the id of the task.
    EXPECT_EQ(focus.Published.last(), place->GetRQId());
    TOxRQIdList places;
    pane->GetSelectedRelshipIds(places);
    ASSERT_EQ(places.GetCount(), 1);
    EXPECT_EQ(places.IndexOf(place->GetRQId()), 0);

    // A blank title is refused with its message; the editor opens again.
    QTableView* grid = pane->Grid();
    const QModelIndex title = grid->model()->index(grid->currentIndex().row(), tcTitle);
    grid->setCurrentIndex(title);
    grid->edit(title);
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("   "));
    // A QPointer turns null when its object is destroyed. That is how the wait below tells the
    // reopened editor from the refused one.
    QPointer<QLineEdit> refused = editor;
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(OxWaitUntil([&] { return !prompter.Messages.isEmpty(); }, 10000));
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("The title of the task may not be blank."));
    // Both parts are needed: the first editor must be gone and another one open. Looking for a
    // line edit alone would already succeed with the old one.
    EXPECT_TRUE(OxWaitUntil([&] { return !refused && grid->findChild<QLineEdit*>(); }, 10000));
    EXPECT_EQ(grid->currentIndex().column(), int(tcTitle));
    EXPECT_EQ(Row(first)->Title, QStringLiteral("First"));
}

// Needs no fixture: ValidateCell is static and judges a text by the row it is given, without a
// repository or a pane.
TEST(TasksPaneCells, ValuesAreCheckedAsTheGridWouldTakeThem)
{
    TOxTaskRow row;
    // The task starts at 9:00. A finish of "2007-03-05" is midnight of that day, yet the table
    // expects it to be accepted, so the two are compared by day and not by time.
    row.StartDate = Day(2007, 3, 5, 9, 0);
    // EditorError stands for what the cell's editor has already found wrong. For a percentage it
    // is replaced by a message naming the text, and for a date it is kept and followed by a
    // request for a valid one. "abc" is refused without a message, while 150 is a number and is
    // named as out of range.
    const struct {
        int Column;
        QString Text;
        QString EditorError;
        bool Accepted;
        QString Message;
    } cases[] = {
        { tcPercentCmpl, QStringLiteral("40"), {}, true, {} },
        { tcPercentCmpl, QStringLiteral("abc"), {}, false, {} },
        { tcPercentCmpl, QStringLiteral("150"), {}, false, QStringLiteral("Percentage value (150) is out of range") },
        { tcPercentCmpl, QStringLiteral("4x"), QStringLiteral("bad"), false,
            QStringLiteral("Invalid percentage value (4x)") },
        { tcTitle, QStringLiteral("   "), {}, false, QStringLiteral("The title of the task may not be blank.") },
        { tcStartDate, QStringLiteral("1999-12-31"), {}, false, QStringLiteral("Invalid Start date") },
        { tcStartDate, QStringLiteral("2000-01-01"), {}, true, {} },
        { tcFinishDate, QStringLiteral("2007-03-04"), {}, false,
            QStringLiteral("Finish date cannot be earlier than Start date") },
        { tcFinishDate, QStringLiteral("2007-03-05"), {}, true, {} },
        { tcFinishDate, QStringLiteral("2007-02-30"), QStringLiteral("Not a date"), false,
            QStringLiteral("Not a date\nPlease enter a valid date.") },
    };
    for (const auto& c : cases) {
        // A fresh text for each row, so that a message left by the row before can't be taken for
        // this one's.
        QString message;
        EXPECT_EQ(TOxTasksPaneModel::ValidateCell(c.Column, c.Text, row, c.EditorError, message), c.Accepted)
            << c.Text.toStdString();
        EXPECT_EQ(message, c.Message) << c.Text.toStdString();
    }
}

} // namespace
