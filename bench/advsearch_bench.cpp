// The advanced search's path for the queries of search_bench: each query
// entered as a row, the criteria built from the rows, the run over the
// repository with its progress callback, until the "Search Result" list
// answers its rows; beside the direct SearchItems of the same query (the
// floor) and the raw FTS5 query of the same words. The list is docked in a
// page that is shown with its drawing held back; the run ends once the
// list's model has answered every cell of the first screenful as the grid and
// its delegate ask them. The drawing of that screenful is timed apart
// ("paint p50", the grid drawn whole into a picture). The progress form starts
// its work 100 ms after it is shown, as it always does, so the run is also
// timed from that start ("run p95"), and the target is read on that; the
// floor starts after as long an idle.
// Usage: advsearch_bench [items (default 100000)] [repetitions (default 30)] [only the queries whose name holds this]
// A repetition samples each side twice (run, floor, floor, run).
// Under "valgrind --tool=callgrind --collect-atstart=no" the timed samples
// of the dialog's path are counted, or those of the floor when
// ADVSEARCH_BENCH_COUNT is "floor", one dump a query (twice the repetitions'
// samples): instruction counts that a loaded machine does not blur. With
// ADVSEARCH_BENCH_FAULTS set, each query also gives the minor page faults a
// sample of each side.
#include "OxBenchSearchCorpus.h"
#include "OxBenchSqlite.h"
#include "OxDataModule.h"
#include "OxFormAdvSearchInput.h"
#include "OxFormCvItemList.h"
#include "OxFormSimpleProgress.h"
#include "OxUAdvSearchSession.h"
#include "OxUCommands.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUObjectPool.h"
#include "OxUPrompt.h"
#include "OxUSearchCommandsUi.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <optional>
#include <sys/resource.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OX_BENCH_CALLGRIND 1
#endif

using namespace OxBenchSearch;

namespace {

// The minor page faults of the process so far: a fresh page costs a fault
// that no instruction count shows.
long MinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Every message is taken as read.
class TSilentPrompter : public IOxPrompter {
public:
    int MessageDlg(TOxPromptRequest&) override { return mrOk; }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
};

// Counts the repetitions of one side under callgrind; nothing elsewhere.
class TCount {
public:
    explicit TCount(bool wanted)
        : FWanted(wanted)
    {
        Toggle();
    }
    ~TCount() { Toggle(); }
    TCount(const TCount&) = delete;
    TCount& operator=(const TCount&) = delete;

private:
    void Toggle()
    {
#ifdef OX_BENCH_CALLGRIND
        if (FWanted)
            CALLGRIND_TOGGLE_COLLECT;
#endif
    }
    bool FWanted;
};

// The rows the grid shows at once, its page laid out: asked before the
// layout ran, the grid would answer for a viewport of its first size.
int ScreenfulRows(TFormCvItemList& list)
{
    TOxListGridView* grid = list.Grid();
    const int last = grid->rowAt(grid->viewport()->height() - 1);
    return last < 0 ? grid->model()->rowCount() : last + 1;
}

// Every cell of the rows the grid shows, asked as the grid and its delegate
// ask them when they draw the list: the table the cell's flags, the styled
// delegate its seven roles in one multiData call, the list's delegate the
// row's flags, and in the type column the icon's name and image. The styled
// delegate keeps one span of the seven roles for every cell it draws, each
// cell's values left in it until the next cell's replace them, and the table
// takes the column count from its header once, not from the model per cell.
void ReadScreenful(TFormCvItemList& list)
{
    TOxListGridView* grid = list.Grid();
    QAbstractItemModel* model = grid->model();
    const int rows = ScreenfulRows(list);
    const int columns = grid->horizontalHeader()->count();
    QModelRoleData styled[] = { QModelRoleData(Qt::FontRole), QModelRoleData(Qt::TextAlignmentRole),
        QModelRoleData(Qt::ForegroundRole), QModelRoleData(Qt::CheckStateRole), QModelRoleData(Qt::DecorationRole),
        QModelRoleData(Qt::DisplayRole), QModelRoleData(Qt::BackgroundRole) };
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model->index(row, column);
            (void)model->flags(index);
            index.multiData(styled);
            (void)model->data(index, TOxCvItemListDataSource::FlagsRole);
            if (column == TOxCvItemListDataSource::colItemImageIndex) {
                (void)model->data(index, TOxCvItemListDataSource::IconNameRole);
                (void)model->data(index, TOxCvItemListDataSource::ImageIndexRole);
            }
        }
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 100000;
    const int repetitions = argc > 2 ? std::max(3, atoi(argv[2])) : 30;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTemporaryDir temporary;
    qputenv("CORVELLE_REGISTRY_ROOT", temporary.filePath(QStringLiteral("registry")).toLocal8Bit());
    for (const char* folder : { "db", "p", "w" })
        QDir().mkpath(temporary.filePath(QLatin1String(folder)));
    RegisterProgramClasses();
    TSilentPrompter prompter;
    SetPrompter(&prompter);
    auto controller = std::make_unique<TOxCvRepositoriesController>();
    controller->IsRunning = [] { return true; };
    SetRepositoriesCtlr(controller.get());
    auto dm = std::make_unique<TDM1>();
    dm->SetAppState(apsRunning);
    controller->SetMainContext(dm->MainContext());
    InstallCommandServices();
    TOxRepositoryValues values;
    values.DBDirectory = temporary.filePath(QStringLiteral("db"));
    values.TmpDirectory = temporary.filePath(QStringLiteral("p"));
    values.LocalWorkDirectory = temporary.filePath(QStringLiteral("w"));
    controller->OpenDefaultRepository(values);
    const QString reposId = controller->GetDefaultRepositoryId();
    TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(reposId);
    auto agent = std::dynamic_pointer_cast<TOxCvRepositoryAgentLocal>(infoSvcs->GetRepository());
    const qint32 session = agent->OpenSession();
    const QString lookIn = IdOf(count + 1);
    const QString root = GetReposRootItemId(reposId);

    QElapsedTimer fill;
    fill.start();
    Fill(*agent, session, count, lookIn, root);
    // The look-in folder hangs below the root, so the dialog can be given its place.
    TOxCvRelshipRec place;
    place.Id = IdOf(count + 2);
    place.FromItem = MakeRQId(reposId, root);
    place.ToItem = MakeRQId(reposId, lookIn);
    place.Caption = QStringLiteral("Look-in folder");
    agent->StartTransaction(session);
    agent->WriteRelshipRec(session, place);
    agent->CommitTransaction(session);
    std::printf("items: %d, stored in %.1f s; %d samples of each side a query\n", count,
        double(fill.elapsed()) / 1000.0, 2 * repetitions);

    TOxSearchResultLists lists;
    // The page the list is docked in: of a main window's size, shown, its
    // drawing held back.
    QWidget page;
    page.resize(1000, 700);
    auto* pageLayout = new QVBoxLayout(&page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    page.show();
    page.setUpdatesEnabled(false);
    lists.OnDock = [&](TFormCvItemList* list, int, bool) {
        if (list->parentWidget() != &page)
            pageLayout->addWidget(list);
        return false;
    };
    auto rawConnection = OxOpenFloorDatabase(QDir(values.DBDirectory).filePath(QStringLiteral("Repository.db")));
    // The medians beside the p95s: on a loaded machine a few slow repetitions
    // decide a p95 of thirty.
    std::printf("%-24s %10s %10s %10s %10s %10s %10s %10s %10s %8s %8s %8s %6s %10s\n", "query", "p50 ms", "p95 ms",
        "run p50", "run p95", "floor p50", "floor p95", "raw p50", "raw p95", "p95/floor", "run/floor", "p50s", "rows",
        "paint p50");
    bool withinTarget = true;
    int screenful = -1;
    const bool countFloor = qEnvironmentVariable("ADVSEARCH_BENCH_COUNT") == QLatin1String("floor");
    // Read in the timed window, once a sample on each side, only when asked for.
    const bool countFaults = qEnvironmentVariableIsSet("ADVSEARCH_BENCH_FAULTS");
    for (const TQuery& q : Queries()) {
        if (!QString::fromLatin1(q.Name).contains(only))
            continue;
#ifdef OX_BENCH_CALLGRIND
        CALLGRIND_ZERO_STATS;
#endif
        std::vector<double> times;
        std::vector<double> runTimes;
        std::vector<double> floorTimes;
        std::vector<double> rawTimes;
        std::vector<double> paintTimes;
        long runFaults = 0;
        long floorFaults = 0;
        int rows = 0;
        QString rawSql
            = QStringLiteral("SELECT t.\"TextId\" FROM \"WordIndexContent\" AS t JOIN \"WordIndexContentTextIndex\" "
                             "AS f ON f.rowid = t.rowid WHERE \"WordIndexContentTextIndex\" MATCH ?1");
        if (!q.AnyType)
            rawSql += QStringLiteral(" AND t.\"TextType\" = 3");
        rawSql += QStringLiteral(" LIMIT 1000");
        std::optional<TOxSqliteStatement> rawStatement;
        if (q.Raw && !q.LookIn)
            rawStatement.emplace(*rawConnection, rawSql);
        // The dialog's path, from a session filled as the dialog fills it.
        const auto makeSearch = [&] {
            auto search = std::make_unique<TOxAdvSearchSession>();
            search->FillRepositories();
            search->SetSelected({ reposId });
            search->SetTargetItemType(q.AnyType ? -1 : 3);
            if (q.LookIn)
                search->SetLookIn(MakeRQId(reposId, place.Id));
            search->Rows.InsertCriterium(
                -1, { q.Field, QString(), q.Condition, QString::fromLatin1(q.Value) }, QString());
            return search;
        };
        const auto sampleRun = [&](bool sampled) {
            std::unique_ptr<TOxAdvSearchSession> search = makeSearch();
            QElapsedTimer timer;
            int shown = 0;
            qint64 runStart = 0;
            qint64 elapsed = 0;
            {
                const TCount counting(sampled && !countFloor);
                timer.start();
                ExecuteWithSimpleProgress(
                    QStringLiteral("Searching..."), nullptr, false,
                    [&](TFormSimpleProgress* form) {
                        runStart = timer.nsecsElapsed();
                        if (sampled && countFaults)
                            runFaults -= MinorFaults();
                        if (search->PrepareFindNow())
                            search->RunSearch(OxAdvSearchListSink(&lists, form, {}));
                        shown = lists.SearchResults() ? lists.SearchResults()->GetItemCount() : 0;
                        if (lists.SearchResults())
                            ReadScreenful(*lists.SearchResults());
                    },
                    true, {}, 2000, 2000);
                elapsed = timer.nsecsElapsed();
                if (sampled && countFaults)
                    runFaults += MinorFaults();
            }
            if (sampled) {
                times.push_back(double(elapsed) / 1e6);
                runTimes.push_back(double(elapsed - runStart) / 1e6);
            }
            rows = shown;
            if (lists.SearchResults()) {
                // Apart from the run: what the grid then draws.
                TFormCvItemList* list = lists.SearchResults();
                pageLayout->activate();
                list->layout()->activate();
                if (!sampled && screenful < 0) {
                    screenful = ScreenfulRows(*list);
                    std::printf("first screenful: %d rows of %d px in a viewport of %d px\n", screenful,
                        list->Grid()->rowHeight(0), list->Grid()->viewport()->height());
                }
                timer.restart();
                (void)list->Grid()->viewport()->grab();
                if (sampled)
                    paintTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
                // The page's first layout is the warm-up's: what the grid posts
                // for it (its headers and scroll bars measured, once per list)
                // is handled here, not in the first counted run.
                if (!sampled)
                    QCoreApplication::processEvents();
            }
        };
        // The floor: the same criteria straight to SearchItems. The run
        // searches after the progress form's start delay, its thread idle
        // meanwhile; the floor searches after the same idle, not on the
        // caches the run has just warmed with the same query.
        TOxCvReposSearchExpression expression;
        const QString lookUnder = [&] {
            std::unique_ptr<TOxAdvSearchSession> search = makeSearch();
            search->Rows.BuildCriteriaList(expression);
            return search->LookUnderItem.EntityId;
        }();
        const auto sampleFloor = [&](bool sampled) {
            {
                QEventLoop idle;
                QTimer::singleShot(TFormOxRunBase::StartDelayMs, &idle, &QEventLoop::quit);
                idle.exec();
            }
            QElapsedTimer timer;
            qint64 elapsed = 0;
            {
                const TCount counting(sampled && countFloor);
                timer.start();
                {
                    // Freeing the results is the floor's work too, as the dialog's run frees its own.
                    TOxWordIndexList results;
                    qint32 hits = 0;
                    if (sampled && countFaults)
                        floorFaults -= MinorFaults();
                    agent->SearchItems(
                        session, q.AnyType, 3, lookUnder, expression, results, 0, true, OxAdvSearchLimit, {}, hits);
                }
                elapsed = timer.nsecsElapsed();
                if (sampled && countFaults)
                    floorFaults += MinorFaults();
            }
            if (sampled)
                floorTimes.push_back(double(elapsed) / 1e6);
        };
        // Each repetition samples the sides run, floor, floor, run: each side
        // comes first and second alike, so a slow stretch of the guest falls
        // on both, and a p95 of two samples a repetition is not decided by
        // the one or two slowest samples of the run.
        for (int r = -1; r < repetitions; ++r) {
            const bool sampled = r >= 0;
            sampleRun(sampled);
            sampleFloor(sampled);
            sampleFloor(sampled);
            sampleRun(sampled);
            if (rawStatement) {
                QElapsedTimer timer;
                timer.start();
                rawStatement->Reset();
                rawStatement->BindText(1, QString::fromLatin1(q.Raw));
                while (rawStatement->Step()) { }
                if (sampled)
                    rawTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        const double p50 = Percentile(times, 0.5);
        const double p95 = Percentile(times, 0.95);
        const double run95 = Percentile(runTimes, 0.95);
        const double f95 = Percentile(floorTimes, 0.95);
        const double ratio = p95 / std::max(f95, 1e-6);
        const double runRatio = run95 / std::max(f95, 1e-6);
        withinTarget = withinTarget && runRatio <= 1.5;
        const double run50 = Percentile(runTimes, 0.5);
        const double f50 = Percentile(floorTimes, 0.5);
        const double medianRatio = run50 / std::max(f50, 1e-6);
        const QByteArray raw50
            = rawTimes.empty() ? QByteArray("-") : QByteArray::number(Percentile(rawTimes, 0.5), 'f', 2);
        const QByteArray raw95
            = rawTimes.empty() ? QByteArray("-") : QByteArray::number(Percentile(rawTimes, 0.95), 'f', 2);
        const double paint50 = paintTimes.empty() ? 0.0 : Percentile(paintTimes, 0.5);
        std::printf("%-24s %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10s %10s %8.2f %8.2f %8.2f %6d %10.2f\n", q.Name,
            p50, p95, run50, run95, f50, f95, raw50.constData(), raw95.constData(), ratio, runRatio, medianRatio, rows,
            paint50);
        if (countFaults)
            std::printf("%-24s minor page faults a sample: run %.1f, floor %.1f\n", q.Name,
                double(runFaults) / double(std::max<size_t>(1, runTimes.size())),
                double(floorFaults) / double(std::max<size_t>(1, floorTimes.size())));
        std::fflush(stdout);
#ifdef OX_BENCH_CALLGRIND
        CALLGRIND_DUMP_STATS_AT(q.Name);
#endif
    }
    std::printf("p95 includes the progress form's 100 ms start delay, kept by design\n");
    std::printf("run p95 within 1.5x of the floor for every query: %s\n", withinTarget ? "yes" : "no");
    agent->CloseSession(session);
    rawConnection.reset();
    dm->MainContext()->CloseAllSessions();
    controller.reset();
    SetRepositoriesCtlr(nullptr);
    SetPrompter(nullptr);
    return 0;
}
