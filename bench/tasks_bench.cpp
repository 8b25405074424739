// Fills one repository with tasks (a tenth with reminders) through the item
// model once, then times the tasks pane's ReloadTable without a filter and
// the tasks handler's LoadAllReminders, each beside its own floor: what it
// shows read with plain statements on a connection with the program's
// settings, in the same run, wall and processor time. Target: within 5x of
// the floor.
//
//   tasks_bench [tasks, default 10000] [with reminders, default 1000]

#include "OxBenchSqlite.h"
#include "OxCvInclude.h"
#include "OxDataModule.h"
#include "OxUAlarmAlerter.h"
#include "OxUCommands.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvExtension.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUObjectPool.h"
#include "OxUTasksCmdH.h"
#include "OxUTasksPane.h"
#include "OxUToolsDate.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The rules the list asks of the tasks handler.
class THandlerRules : public IOxTaskPaneRules {
public:
    // Only a reference is kept, so the handler must outlive this object. In main it is declared
    // first and therefore destroyed last.
    explicit THandlerRules(TOxTasksCmdH& handler)
        : FHandler(handler)
    {
    }
    std::shared_ptr<IOxCvAlarmItem> GetTaskReminder(const TOxRQId& id) override { return FHandler.GetTaskReminder(id); }
    std::shared_ptr<IOxCvExtension> GetTaskRecurrence(const TOxRQId& id) override
    {
        return FHandler.GetTaskRecurrence(id);
    }
    void CompleteTask(const std::shared_ptr<IOxCvItem>& task) override { FHandler.CompleteTask(task); }
    void ReopenTask(const std::shared_ptr<IOxCvItem>& task) override { FHandler.ReopenTask(task); }
    void UpdateReminder(const std::shared_ptr<IOxCvItem>& task) override { FHandler.UpdateReminder(task); }

private:
    TOxTasksCmdH& FHandler;
};

// Nanoseconds divided by 1e6 keep the fraction of a millisecond. The timer is only read, never
// restarted, so a second call counts from the same start.
double Ms(QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Needs the repository open and the command services installed, since it looks up the root and
// creates children through them. The values follow from the index alone, so two fills on the same
// day differ only in their ids.
void Fill(const QString& reposId, int tasks, int reminders)
{
    auto root = FindItem(MakeRQId(reposId, OxRootItemId));
    const TOxDateTime start = TOxDateTime::FromDate(QDate::currentDate());
    // The distance between tasks that get a reminder: 10000 tasks with 1000 reminders give 10.
    // Asking for more reminders than tasks gives 1, so each task gets one; 0 means none and also
    // keeps the modulo below from dividing by zero.
    const int every = reminders > 0 ? std::max(1, tasks / reminders) : 0;
    for (int i = 0; i < tasks; ++i) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItemOfType(OxItemTypeTask, root, QStringLiteral("Task %1").arg(i), item, place, OxNatureHolding);
        auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(item);
        // The moduli spread the values over the list. Task 31 starts at start + 1, finishes at
        // start + 3, has priority 1 and belongs to Owner 3.
        task->SetStartDate(start + i % 30);
        task->SetFinishDate(start + i % 30 + 2);
        task->SetPriority(quint8(i % 5));
        task->SetTaskOwnerName(QStringLiteral("Owner %1").arg(i % 7));
        // The last test caps the number when the division was not even: 2500 tasks with 1000
        // reminders give a distance of 2, thus 1250 candidates, and the reminders stop before task
        // 2000.
        if (every > 0 && i % every == 0 && i / every < reminders) {
            IOxCvItemPtr alarm;
            std::shared_ptr<IOxCvRelationship> embedded;
            CreateChildItemOfType(
                OxItemTypeAlarm, item, QStringLiteral("Reminder"), alarm, embedded, OxNatureEmbedding);
            auto reminder = std::dynamic_pointer_cast<IOxCvAlarmItem>(alarm);
            // Alarm times fall at start + 40 to start + 69, past the latest finish date, which is
            // start + 31.
            reminder->SetAlarmTime(start + 40 + i % 30);
            reminder->SetActive(true);
        }
        // Commits after tasks 499, 999 and so on, so that pending changes do not pile up over the
        // whole fill.
        if (i % 500 == 499)
            CommitMainUpdates();
    }
    // Stores what the last full batch left over: with 10250 tasks, the final 250.
    CommitMainUpdates();
}

// What the pane shows, read with plain statements in the pane's batches:
// each task's fields, the caption and parent of its place, its categories
// and whether it recurs, one statement a batch.
void ReloadFloor(TOxSqliteDatabase& database, int& rows)
{
    // One transaction spans all batches, so they read the same state of the database and SQLite
    // need not begin and end a read for each.
    TOxSqliteTransaction transaction(database);
    // Pages by key instead of by offset: each batch continues after the last id seen, so late
    // batches cost no more than early ones. The LEFT JOIN keeps a task that has no holding
    // relationship.
    TOxSqliteStatement batch(database,
        QStringLiteral("SELECT t.Id, t.StartDate, t.FinishDate, t.Status, t.Priority, t.PercentCmpl, "
                       "t.TaskOwnerName, i.Category, r.Caption, r.FromItemId, "
                       "EXISTS (SELECT 1 FROM Extensions e WHERE e.ItemId = t.Id AND e.ExtnType = %1) "
                       "FROM Tasks t JOIN Items i ON i.Id = t.Id "
                       "LEFT JOIN Relationships r ON r.ToItemId = t.Id AND r.RelationshipNature = %2 "
                       "WHERE t.Id > ?1 ORDER BY t.Id LIMIT %3")
            .arg(OxExtnTypeRecurrence)
            .arg(OxNatureHolding)
            .arg(TOxTasksPaneModel::BatchSize));
    QList<TOxTaskRow> shown;
    QStringList places;
    QString last;
    int passed = 0;
    do {
        // SQLite takes new bindings only on a statement that has been reset; the prepared
        // statement itself is used again for every batch.
        batch.Reset();
        batch.BindText(1, last);
        passed = 0;
        while (batch.Step()) {
            ++passed;
            TOxTaskRow row;
            row.Id = batch.ColumnText(0);
            row.StartDate = TOxDateTime(batch.ColumnDouble(1));
            row.FinishDate = TOxDateTime(batch.ColumnDouble(2));
            row.Status = int(batch.ColumnInt64(3));
            row.Priority = int(batch.ColumnInt64(4));
            row.PercentCmpl = int(batch.ColumnInt64(5));
            row.Owner = batch.ColumnText(6);
            // The category and the parent's id fill no field of the row here, but they are still
            // fetched as text so that the floor pays for reading them.
            places << batch.ColumnText(7);
            row.Title = batch.ColumnText(8);
            places << batch.ColumnText(9);
            row.HasRecurrence = batch.ColumnInt64(10) != 0;
            last = row.Id;
            shown << row;
        }
    } while (passed >= TOxTasksPaneModel::BatchSize);
    rows = int(shown.size());
}

// What the alerter is given, read with one plain statement: each reminder's
// times and flags, its task and the task's caption.
void RemindersFloor(TOxSqliteDatabase& database, int& reminders)
{
    TOxSqliteTransaction transaction(database);
    // The inner joins leave only alarms embedded in a task; the LEFT JOIN still returns a task
    // that has no place.
    TOxSqliteStatement all(database,
        QStringLiteral("SELECT a.Id, a.AlarmTime, a.AlarmSnoozeUntil, a.AlarmFlags, e.FromItemId, h.Caption, h.FromItemId "
                       "FROM Alarms a JOIN Relationships e ON e.ToItemId = a.Id AND e.RelationshipNature = %1 "
                       "JOIN Tasks t ON t.Id = e.FromItemId "
                       "LEFT JOIN Relationships h ON h.ToItemId = t.Id AND h.RelationshipNature = %2")
            .arg(OxNatureEmbedding)
            .arg(OxNatureHolding));
    reminders = 0;
    QStringList due;
    while (all.Step()) {
        // Inactive reminders are stepped over here rather than in the statement, so they cost a
        // read but are not counted.
        if ((all.ColumnInt64(3) & OxAlarmFlagActive) == 0)
            continue;
        ++reminders;
        // The later of alarm time and snooze time counts: an alarm at 100 snoozed until 102 gives
        // 102. Joining the columns makes sure each one is read.
        due << all.ColumnText(0) + all.ColumnText(4) + all.ColumnText(5) + all.ColumnText(6)
                + QString::number(std::max(all.ColumnDouble(1), all.ColumnDouble(2)));
    }
}

// Searches at any depth and takes the first match; the answer is empty when there is none.
QString RepositoryFile(const QString& folder)
{
    QDirIterator files(folder, { OxRepositoryDatabaseFileName }, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

} // namespace

// The ratios are only printed: the exit code is 0 whether or not the target is met.
int main(int argc, char** argv)
{
    OxPrepareHeap();
    // Each figure shows as soon as it is known.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Must come before the application object, because Qt picks its platform plugin while
    // constructing it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tasks = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int reminders = argc > 2 ? std::max(0, atoi(argv[2])) : 1000;
    QTemporaryDir temp;
    qputenv("CORVELLE_REGISTRY_ROOT", temp.filePath(QStringLiteral("registry")).toUtf8());
    for (const char* folder : { "db", "tmp", "work" })
        QDir().mkpath(temp.filePath(QLatin1String(folder)));
    RegisterProgramClasses();

    auto controller = std::make_unique<TOxCvRepositoriesController>();
    controller->IsRunning = [] { return true; };
    // Only the raw pointer is registered; the unique_ptr here remains the owner.
    SetRepositoriesCtlr(controller.get());
    auto dm = std::make_unique<TDM1>();
    dm->SetAppState(apsRunning);
    controller->SetMainContext(dm->MainContext());
    InstallCommandServices();
    TOxRepositoryValues values;
    values.DBDirectory = temp.filePath(QStringLiteral("db"));
    values.TmpDirectory = temp.filePath(QStringLiteral("tmp"));
    values.LocalWorkDirectory = temp.filePath(QStringLiteral("work"));
    controller->OpenDefaultRepository(values);
    const QString reposId = controller->GetDefaultRepositoryId();

    QElapsedTimer timer;
    timer.start();
    Fill(reposId, tasks, reminders);
    std::printf("made %d tasks, %d with reminders, in %.0f ms\n", tasks, reminders, Ms(timer));

    // Its timer never fires: no event loop runs.
    TOxAlarmAlerter alerter;
    alerter.SetActive(true);
    TOxTasksCmdH handler;
    handler.Initialize();
    THandlerRules rules(handler);
    TOxTasksPaneModel model(&rules);
    model.OnError = [](const std::exception& error) { std::printf("error: %s\n", error.what()); };

    // Opened after the fill has committed, because a separate connection sees only committed rows.
    // It serves every run.
    auto floor = OxOpenFloorDatabase(RepositoryFile(values.DBDirectory));
    const int runs = 5;
    QList<double> reloadRatios;
    QList<double> remindersRatios;
    for (int run = 0; run < runs; ++run) {
        int floorRows = 0;
        TOxBenchClock clock;
        ReloadFloor(*floor, floorRows);
        const double floorWall = clock.WallMs();
        const double floorCpu = clock.ProcessorMs();
        // Empty caches each run: the pane reads what the repository holds,
        // on its session's connection, which stays open in the program as
        // the floor's does here.
        dm->MainContext()->ClearSessionCaches();
        clock.Restart();
        // Setting the filters is what makes the model reload. Only the repository is given, the
        // other lists stay empty.
        model.SetFilters({ reposId }, {}, {}, {});
        const double reloadWall = clock.WallMs();
        const double reloadCpu = clock.ProcessorMs();

        int floorReminders = 0;
        clock.Restart();
        RemindersFloor(*floor, floorReminders);
        const double remindersFloorWall = clock.WallMs();
        const double remindersFloorCpu = clock.ProcessorMs();
        // Cleared a second time because the reload above has just read the same tasks, which could
        // spare the handler its own reads.
        dm->MainContext()->ClearSessionCaches();
        clock.Restart();
        handler.RefreshState();
        const double loadWall = clock.WallMs();
        const double loadCpu = clock.ProcessorMs();
        int pending = 0;
        // Walked after the clock was read, so counting is not part of the figure. The count is
        // printed beside the floor's for comparison.
        auto iterator = alerter.GetReminderIterator(handler.AlerterClientId());
        for (iterator->First(); !iterator->Eof(); iterator->Next())
            ++pending;
        // The lower bound of 0.001 ms prevents a division by zero when the floor is too short to
        // measure. 12 ms beside a floor of 3 ms gives 4.0.
        reloadRatios << reloadCpu / std::max(floorCpu, 0.001);
        remindersRatios << loadCpu / std::max(remindersFloorCpu, 0.001);
        std::printf("run %d: ReloadTable %.1f ms wall %.1f ms processor (%d rows) beside its floor %.1f / %.1f ms "
                    "(%d rows): %.1fx wall %.1fx processor\n",
            run + 1, reloadWall, reloadCpu, model.rowCount(), floorWall, floorCpu, floorRows,
            reloadWall / std::max(floorWall, 0.001), reloadRatios.last());
        std::printf("run %d: LoadAllReminders %.1f ms wall %.1f ms processor (%d reminders) beside its floor %.1f / "
                    "%.1f ms (%d reminders): %.1fx wall %.1fx processor\n",
            run + 1, loadWall, loadCpu, pending, remindersFloorWall, remindersFloorCpu, floorReminders,
            loadWall / std::max(remindersFloorWall, 0.001), remindersRatios.last());
    }
    // Sorted ascending, so first and last are the lowest and highest ratio of the runs.
    std::sort(reloadRatios.begin(), reloadRatios.end());
    std::sort(remindersRatios.begin(), remindersRatios.end());
    std::printf("processor ratios over %d runs (target 5x): ReloadTable %.1fx..%.1fx, LoadAllReminders %.1fx..%.1fx\n",
        runs, reloadRatios.first(), reloadRatios.last(), remindersRatios.first(), remindersRatios.last());
    // The floor's connection closes and the handler is finalized while the controller, data module
    // and sessions still exist; the temporary folder goes last, when main returns.
    floor.reset();
    handler.Finalize();
    dm->MainContext()->CloseAllSessions();
    SetCmdServices(nullptr);
    controller.reset();
    dm.reset();
    SetRepositoriesCtlr(nullptr);
    return 0;
}
