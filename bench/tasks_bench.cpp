// Fills one repository with tasks (a tenth with reminders) through the item
// model once, then times the tasks pane's ReloadTable without a filter and
// the tasks handler's LoadAllReminders beside the floor: the same rows read
// through the task iterator in batches of 100, in the same run. Target:
// within 5x of the floor.
//
//   tasks_bench [tasks, default 10000] [with reminders, default 1000]

#include "OxCvInclude.h"
#include "OxDataModule.h"
#include "OxUAlarmAlerter.h"
#include "OxUCommands.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUTasksCmdH.h"
#include "OxUTasksPane.h"
#include "OxUToolsDate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The rules the list asks of the tasks handler.
class THandlerRules : public IOxTaskPaneRules {
public:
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

double Ms(QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void Fill(const QString& reposId, int tasks, int reminders)
{
    auto root = FindItem(MakeRQId(reposId, OxRootItemId));
    const TOxDateTime start = TOxDateTime::FromDate(QDate::currentDate());
    const int every = reminders > 0 ? std::max(1, tasks / reminders) : 0;
    for (int i = 0; i < tasks; ++i) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItemOfType(OxItemTypeTask, root, QStringLiteral("Task %1").arg(i), item, place, OxNatureHolding);
        auto task = std::dynamic_pointer_cast<IOxCvTaskItem>(item);
        task->SetStartDate(start + i % 30);
        task->SetFinishDate(start + i % 30 + 2);
        task->SetPriority(quint8(i % 5));
        task->SetTaskOwnerName(QStringLiteral("Owner %1").arg(i % 7));
        if (every > 0 && i % every == 0 && i / every < reminders) {
            IOxCvItemPtr alarm;
            std::shared_ptr<IOxCvRelationship> embedded;
            CreateChildItemOfType(
                OxItemTypeAlarm, item, QStringLiteral("Reminder"), alarm, embedded, OxNatureEmbedding);
            auto reminder = std::dynamic_pointer_cast<IOxCvAlarmItem>(alarm);
            reminder->SetAlarmTime(start + 40 + i % 30);
            reminder->SetActive(true);
        }
        if (i % 500 == 499)
            CommitMainUpdates();
    }
    CommitMainUpdates();
}

double FloorMs(const QString& reposId, int& rows)
{
    QElapsedTimer timer;
    timer.start();
    TOxInfoSvcs* infoSvcs = GetRepositoriesCtlr()->FindInfoSvcs(reposId);
    const qint32 session = MainCmdContext()->GetSessionHandle(infoSvcs);
    auto iterator = infoSvcs->GetRepository()->CreateTaskIterator(session, 0, false, TOxRecordFilter());
    iterator->Start();
    QList<TOxCvTaskRec> batch;
    rows = 0;
    qint32 passed = 0;
    do {
        batch.clear();
        passed = iterator->NextBatch(TOxTasksPaneModel::BatchSize, &batch);
        rows += int(batch.size());
    } while (passed >= TOxTasksPaneModel::BatchSize);
    return Ms(timer);
}

} // namespace

int main(int argc, char** argv)
{
    // Each figure shows as soon as it is known.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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

    for (int run = 0; run < 3; ++run) {
        // A fresh context each run: the pane reads what the repository holds.
        dm->MainContext()->CloseAllSessions();
        int floorRows = 0;
        const double floor = FloorMs(reposId, floorRows);
        timer.restart();
        model.SetFilters({ reposId }, {}, {}, {});
        const double reload = Ms(timer);
        dm->MainContext()->CloseAllSessions();
        timer.restart();
        handler.RefreshState();
        const double load = Ms(timer);
        int pending = 0;
        auto iterator = alerter.GetReminderIterator(handler.AlerterClientId());
        for (iterator->First(); !iterator->Eof(); iterator->Next())
            ++pending;
        std::printf("run %d: floor %.1f ms (%d rows); ReloadTable %.1f ms (%d rows, %.1fx); LoadAllReminders %.1f "
                    "ms (%d reminders, %.1fx)\n",
            run + 1, floor, floorRows, reload, model.rowCount(), reload / std::max(floor, 0.001), load, pending,
            load / std::max(floor, 0.001));
    }
    handler.Finalize();
    dm->MainContext()->CloseAllSessions();
    SetCmdServices(nullptr);
    controller.reset();
    dm.reset();
    SetRepositoriesCtlr(nullptr);
    return 0;
}
