// The advanced search's path for the queries of search_bench: each query
// entered as a row, the criteria built from the rows, the run over the
// repository with its progress callback, until the "Search Result" list
// answers its rows; beside the direct SearchItems of the same query (the
// floor) and the raw FTS5 query of the same words. The progress form starts
// its work 100 ms after it is shown, as it always does, so the run is also
// timed from that start ("run p95"), and the target is read on that.
// Usage: advsearch_bench [items (default 100000)] [repetitions (default 30)] [only the queries whose name holds this]
#include "OxBenchSearchCorpus.h"
#include "OxBenchSqlite.h"
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormSimpleProgress.h"
#include "OxUAdvSearchSession.h"
#include "OxUCommands.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"
#include "OxUSearchCommandsUi.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace OxBenchSearch;

namespace {

// Every message is taken as read.
class TSilentPrompter : public IOxPrompter {
public:
    int MessageDlg(TOxPromptRequest&) override { return mrOk; }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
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
    std::printf("items: %d, stored in %.1f s\n", count, double(fill.elapsed()) / 1000.0);

    TOxSearchResultLists lists;
    auto rawConnection = OxOpenFloorDatabase(QDir(values.DBDirectory).filePath(QStringLiteral("Repository.db")));
    // The medians beside the p95s: on a loaded machine a few slow repetitions
    // decide a p95 of thirty.
    std::printf("%-24s %10s %10s %10s %10s %10s %10s %10s %10s %8s %8s %8s %6s\n", "query", "p50 ms", "p95 ms",
        "run p50", "run p95", "floor p50", "floor p95", "raw p50", "raw p95", "p95/floor", "run/floor", "p50s",
        "rows");
    bool withinTarget = true;
    for (const TQuery& q : Queries()) {
        if (!QString::fromLatin1(q.Name).contains(only))
            continue;
        std::vector<double> times;
        std::vector<double> runTimes;
        std::vector<double> floorTimes;
        std::vector<double> rawTimes;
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
        for (int r = -1; r < repetitions; ++r) {
            // The dialog's path.
            TOxAdvSearchSession search;
            search.FillRepositories();
            search.SetSelected({ reposId });
            search.SetTargetItemType(q.AnyType ? -1 : 3);
            if (q.LookIn)
                search.SetLookIn(MakeRQId(reposId, place.Id));
            search.Rows.InsertCriterium(
                -1, { q.Field, QString(), q.Condition, QString::fromLatin1(q.Value) }, QString());
            QElapsedTimer timer;
            timer.start();
            int shown = 0;
            qint64 runStart = 0;
            ExecuteWithSimpleProgress(
                QStringLiteral("Searching..."), nullptr, false,
                [&](TFormSimpleProgress* form) {
                    runStart = timer.nsecsElapsed();
                    TOxAdvSearchSink sink;
                    sink.OnClearResults = [&] { lists.ClearSearchResults(); };
                    sink.OnPosition = [form](int percent) { form->SetProgress(percent, 100); };
                    sink.IsCancelled = [form] { return form->IsCancelled(); };
                    sink.OnResults = [&, form](const QString&, const QList<TOxRQId>& ids) {
                        return lists.ShowSearchResults(ids, form);
                    };
                    sink.ResultCount
                        = [&] { return lists.SearchResults() ? lists.SearchResults()->GetItemCount() : -1; };
                    if (search.PrepareFindNow())
                        search.RunSearch(sink);
                    shown = lists.SearchResults() ? lists.SearchResults()->GetItemCount() : 0;
                },
                true, {}, 2000, 2000);
            if (r >= 0) {
                const qint64 elapsed = timer.nsecsElapsed();
                times.push_back(double(elapsed) / 1e6);
                runTimes.push_back(double(elapsed - runStart) / 1e6);
            }
            rows = shown;

            // The floor: the same criteria straight to SearchItems.
            TOxCvReposSearchExpression expression;
            search.Rows.BuildCriteriaList(expression);
            TOxWordIndexList results;
            qint32 hits = 0;
            timer.restart();
            agent->SearchItems(session, q.AnyType, 3, search.LookUnderItem.EntityId, expression, results, 0, true,
                OxAdvSearchLimit, {}, hits);
            if (r >= 0)
                floorTimes.push_back(double(timer.nsecsElapsed()) / 1e6);

            if (rawStatement) {
                timer.restart();
                rawStatement->Reset();
                rawStatement->BindText(1, QString::fromLatin1(q.Raw));
                while (rawStatement->Step()) { }
                if (r >= 0)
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
        const QByteArray raw50 = rawTimes.empty() ? QByteArray("-") : QByteArray::number(Percentile(rawTimes, 0.5), 'f', 2);
        const QByteArray raw95 = rawTimes.empty() ? QByteArray("-") : QByteArray::number(Percentile(rawTimes, 0.95), 'f', 2);
        std::printf("%-24s %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10s %10s %8.2f %8.2f %8.2f %6d\n", q.Name, p50,
            p95, run50, run95, f50, f95, raw50.constData(), raw95.constData(), ratio, runRatio, medianRatio, rows);
        std::fflush(stdout);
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
