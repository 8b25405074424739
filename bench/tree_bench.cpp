// Navigation tree benchmark: a folder of N children (10000 unless given), made
// once through the agent, expanded in the real main window's top tree,
// offscreen. Reports the time until its children show and until every
// decoration is done (the handler's batches of 20), the longest stretch the UI
// thread was busy meanwhile, and the minor page faults, beside the floor of
// reading the same relationship and item rows with plain statements in one
// read transaction on a connection with the sessions' settings.
//
// It expands the folder first with the items just written still cached, in the
// process that made them. Then "read again", as after a restart, in rounds
// (--rounds, 5 unless given): each round starts the program afresh in a
// process of its own on the repository its first window left at its close,
// waits until start-up is quiet and expands the folder, and reads the floor in
// another fresh process, the two in turn (program first in the first round,
// floor first in the next, and so on). A process of its own touches fresh
// memory, as a restart does, where one that had freed memory before gets it
// back cheaply; and this machine slows down for stretches of seconds, so
// taking both sides in every round lets such a stretch fall on both. Every
// process starts from a copy of the user's folders taken at that first close,
// since each start and exit writes to them (see RestoreUser). The figures
// printed are the rounds' medians (a ratio: the median of the rounds' own
// ratios), with the least and most and every round below them.
//
// Under "valgrind --tool=callgrind --collect-atstart=no" each phase (the
// children shown, their decorations, the floor) is written as a dump of its
// own. Valgrind traces no child process unless told to, and then one file
// each, so --in-process runs one round of each side in this process (the
// window closed and started again on the same user, a restart in process),
// through the same code the rounds' processes run.
//
//   tree_bench [children] [--rounds N] [--in-process]

#include "OxBenchEventLoop.h"
#include "OxBenchMainWindow.h"
#include "OxBenchRounds.h"
#include "OxBenchSqlite.h"
#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxSqlite.h"
#include "OxUCommandsUi.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "OxUObjectPool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <support/OxShellTestSupport.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OX_BENCH_CALLGRIND 1
#endif

namespace {

// Callgrind's counts from here on belong to the next dump.
void StartCount()
{
#ifdef OX_BENCH_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_ZERO_STATS;
#endif
}

void DumpCount([[maybe_unused]] const char* name)
{
#ifdef OX_BENCH_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(name);
    CALLGRIND_TOGGLE_COLLECT;
#endif
}

// Every column of a row, each read as its type.
int ReadRow(const TOxSqliteStatement& statement)
{
    int read = 0;
    for (int column = 0; column < statement.ColumnCount(); ++column) {
        switch (statement.ColumnType(column)) {
        case sqtInteger:
            read += statement.ColumnInt64(column) != 0;
            break;
        case sqtFloat:
            read += statement.ColumnDouble(column) != 0;
            break;
        case sqtNull:
            break;
        default:
            read += !statement.ColumnText(column).isEmpty();
            break;
        }
    }
    return read;
}

// What the program reads for the folder's children, with plain statements:
// every column of the folder's relationships (those leading to it as well)
// and of the items it holds, which its cache keeps, and the extension ids
// each child's lock and recurrence pictures are drawn from.
void Floor(TOxSqliteDatabase& db, const QString& folderId, int& rows)
{
    static const QString relshipColumns = QStringLiteral(
        "Id, RelationshipType, RelationshipNature, FromItemReposId, FromItemId, ToItemReposId, ToItemId, Caption, "
        "SeqNr, CreatedTimestamp, LastModified, RelationshipFlags");
    TOxSqliteTransaction transaction(db);
    TOxSqliteStatement children(
        db, QStringLiteral("SELECT %1 FROM Relationships WHERE FromItemId = ?1").arg(relshipColumns));
    TOxSqliteStatement parents(db,
        QStringLiteral("SELECT %1 FROM Relationships WHERE ToItemId = ?1 AND FromItemId IS NOT ?1")
            .arg(relshipColumns));
    TOxSqliteStatement item(db,
        QStringLiteral("SELECT Id, ItemType, IsEmbedded, HasChildren, HasAttachments, ItemFlags, ChildrenSortStyle, "
                       "CreatedTimestamp, LastModified, LastIndexed, Category, Descrip, ImageIndex, "
                       "DuplicateCaptionsHolding, DuplicateCaptionsReference, DuplicateCaptionsEmbedding, OwnerId "
                       "FROM Items WHERE Id = ?1"));
    TOxSqliteStatement extensions(db, QStringLiteral("SELECT Id FROM Extensions WHERE ItemId = ?1"));
    rows = 0;
    int values = 0;
    parents.BindText(1, folderId);
    while (parents.Step())
        values += ReadRow(parents);
    children.BindText(1, folderId);
    while (children.Step()) {
        values += ReadRow(children);
        const QString childId = children.ColumnText(6);
        item.Reset();
        item.BindText(1, childId);
        if (item.Step()) {
            values += ReadRow(item);
            ++rows;
        }
        extensions.Reset();
        extensions.BindText(1, childId);
        while (extensions.Step())
            values += ReadRow(extensions);
    }
    if (values < rows)
        std::fprintf(stderr, "the floor read fewer values than rows\n");
}

constexpr int DefaultRounds = 5;

// What one expansion measured; the faults are the minor page faults, and the
// system time (to getrusage's tick) is mostly what faulting memory in costs.
struct TFigures {
    int Shown = 0;
    double ShownMs = 0, ShownCpuMs = 0, DecoratedMs = 0, DecoratedCpuMs = 0;
    qint64 LongestGapNs = 0;
    qint64 ShownFaults = 0, DecoratedFaults = 0;
    double DecoratedSystemMs = 0;
    // The object pool's regions taken meanwhile: the fresh memory the
    // expansion's objects need, in 2 MB steps, as the faults do not show it.
    qint64 ShownPoolBytes = 0, DecoratedPoolBytes = 0;
};

struct TFloorFigures {
    int Rows = 0;
    double Ms = 0, CpuMs = 0;
    qint64 Faults = 0;
    double SystemMs = 0;
};

// Expands the folder the relationship places in the window's top tree and
// waits for its decorations; false when it could not.
bool Expand(TFormMain& window, const TOxRQId& folderPlace, const char* phase, TFigures& figures)
{
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    TOxNavTreeView* tree = window.TopNavTree();
    auto* model = qobject_cast<TOxNavTreeModel*>(tree->model());
    TOxNavNode* node = nullptr;
    QTest::qWaitFor(
        [&] {
            node = model->FindNavNodeByRelshipRQId(folderPlace);
            return node != nullptr;
        },
        30000);
    if (!node) {
        std::fprintf(stderr, "the folder did not show\n");
        return false;
    }
    if (tree->isExpanded(model->IndexOf(node))) {
        std::fprintf(stderr, "the folder was expanded before the clock started\n");
        return false;
    }
    // The UI thread's longest busy stretch: the gaps between turns of a
    // timer that asks to run at every turn.
    QElapsedTimer gap;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        figures.LongestGapNs = std::max(figures.LongestGapNs, gap.nsecsElapsed());
        gap.restart();
    });
    StartCount();
    const qint64 poolBefore = qint64(OxPoolRegionBytes());
    TOxBenchClock clock;
    tree->expand(model->IndexOf(node));
    tree->viewport()->repaint();
    figures.ShownMs = clock.WallMs();
    figures.ShownCpuMs = clock.ProcessorMs();
    figures.ShownFaults = clock.Usage().MinorFaults;
    figures.ShownPoolBytes = qint64(OxPoolRegionBytes()) - poolBefore;
    DumpCount(QByteArray(phase + QByteArrayLiteral(" shown")).constData());
    StartCount();
    figures.Shown = int(node->Children.size());
    gap.start();
    watch.start();
    OxBenchWaitFor(
        [&] { return TOxMainCmdH::Instance() != handler || handler->DeferredTreeActionCount() == 0; }, 600000);
    if (TOxMainCmdH::Instance() != handler) {
        std::fprintf(stderr, "the main handler went away\n");
        return false;
    }
    figures.DecoratedMs = clock.WallMs();
    figures.DecoratedCpuMs = clock.ProcessorMs();
    figures.DecoratedFaults = clock.Usage().MinorFaults;
    figures.DecoratedSystemMs = clock.Usage().SystemMs;
    figures.DecoratedPoolBytes = qint64(OxPoolRegionBytes()) - poolBefore;
    DumpCount(QByteArray(phase + QByteArrayLiteral(" decorated")).constData());
    return true;
}

// Start-up leaves work to later turns of the event loop and to other threads
// (the idle round, deferred reads): the clock starts once the whole process
// has spent under 2 ms of processor time in 250 ms, so none of it is timed
// as the expansion's. Answers the ms waited.
qint64 WaitUntilQuiet()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        const double before = OxProcessorMs();
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
        if (OxProcessorMs() - before < 2.0)
            break;
    }
    return waited.elapsed();
}

// One round of the program as after a restart: the main window started on
// the user the environment names, the folder expanded once start-up is
// quiet, the window closed; false when it could not.
bool ReadAgain(const TOxRQId& folderPlace, TFigures& figures)
{
    TDMLocators locators;
    auto window = OxStartBenchWindowAgain(locators);
    if (!window)
        return false;
    WaitUntilQuiet();
    const bool expanded = Expand(*window, folderPlace, "read again", figures);
    window->close();
    window.reset();
    return expanded;
}

// One round of the floor, on a connection opened before the clock starts, as
// the program's session is; false when it could not.
bool ReadFloor(const QString& dbFile, const QString& folderId, TFloorFigures& figures)
{
    try {
        auto db = OxOpenFloorDatabase(dbFile, sofReadOnly | sofOneThreadAtATime);
        StartCount();
        TOxBenchClock clock;
        Floor(*db, folderId, figures.Rows);
        figures.Ms = clock.WallMs();
        figures.CpuMs = clock.ProcessorMs();
        figures.Faults = clock.Usage().MinorFaults;
        figures.SystemMs = clock.Usage().SystemMs;
        DumpCount("floor");
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "floor not read: %s\n", error.what());
        return false;
    }
}

// The machine-readable lines a round's process prints and the parent reads.
void PrintFigures(const TFigures& f)
{
    std::printf("read-again %d %.3f %.3f %.3f %.3f %lld %lld %lld %.3f %lld %lld\n", f.Shown, f.ShownMs, f.ShownCpuMs,
        f.DecoratedMs, f.DecoratedCpuMs, static_cast<long long>(f.LongestGapNs), static_cast<long long>(f.ShownFaults),
        static_cast<long long>(f.DecoratedFaults), f.DecoratedSystemMs, static_cast<long long>(f.ShownPoolBytes),
        static_cast<long long>(f.DecoratedPoolBytes));
}

void PrintFigures(const TFloorFigures& f)
{
    std::printf(
        "floor-round %d %.3f %.3f %lld %.3f\n", f.Rows, f.Ms, f.CpuMs, static_cast<long long>(f.Faults), f.SystemMs);
}

bool ParseFigures(const QList<QByteArray>& fields, TFigures& f)
{
    if (fields.size() != 12 || fields[0] != "read-again")
        return false;
    f = { fields[1].toInt(), fields[2].toDouble(), fields[3].toDouble(), fields[4].toDouble(), fields[5].toDouble(),
        fields[6].toLongLong(), fields[7].toLongLong(), fields[8].toLongLong(), fields[9].toDouble(),
        fields[10].toLongLong(), fields[11].toLongLong() };
    return true;
}

bool ParseFigures(const QList<QByteArray>& fields, TFloorFigures& f)
{
    if (fields.size() != 6 || fields[0] != "floor-round")
        return false;
    f = { fields[1].toInt(), fields[2].toDouble(), fields[3].toDouble(), fields[4].toLongLong(), fields[5].toDouble() };
    return true;
}

// Runs one side in a fresh process of this program and reads its figures;
// its other lines are printed when asked.
template <typename TSideFigures> bool RunRound(const QStringList& arguments, bool print, TSideFigures& figures)
{
    QList<QByteArray> lines;
    if (!OxRunBenchSide(arguments, lines))
        return false;
    bool measured = false;
    for (const QByteArray& line : std::as_const(lines)) {
        if (ParseFigures(line.split(' '), figures))
            measured = true;
        else if (print && !line.isEmpty())
            std::printf("%s\n", line.constData());
    }
    return measured;
}

// Puts the user's folders back as the snapshot holds them. A start and an
// exit of the program write there (its settings file; its index service
// works off two or three of the index requests the making left), and a
// floor's read leaves the log's files beside the repository: a round that
// found what the round before left would start from another state than the
// first.
bool RestoreUser(const QString& snapshot, const QString& userRoot)
{
    QDir(userRoot).removeRecursively();
    return QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-a"), snapshot, userRoot }) == 0;
}

QList<double> Values(int rounds, const std::function<double(int)>& value)
{
    QList<double> values;
    for (int round = 0; round < rounds; ++round)
        values << value(round);
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    if (argc == 4 && qstrcmp(argv[1], "--floor") == 0) {
        QCoreApplication floorApp(argc, argv);
        TFloorFigures figures;
        if (!ReadFloor(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), figures))
            return 1;
        PrintFigures(figures);
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--read-again") == 0) {
        TFigures figures;
        if (!ReadAgain(StrToRQId(QString::fromLocal8Bit(argv[2])), figures))
            return 1;
        PrintFigures(figures);
        return 0;
    }
    QStringList arguments = app.arguments().mid(1);
    const bool inProcess = arguments.removeAll(QStringLiteral("--in-process")) > 0;
    const int rounds = inProcess                         ? 1
        : arguments.contains(QStringLiteral("--rounds")) ? OxBenchRoundsOption(arguments)
                                                         : DefaultRounds;
    arguments = OxWithoutRoundsOption(arguments);
    const int count = arguments.isEmpty() ? 10000 : std::max(1, arguments.first().toInt());

    // Made before the user, whose temporary folder lies inside its own.
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    TOxScopedUser user;
    const QString userRoot = QFileInfo(user.Path(QStringLiteral("home"))).path();
    TDMLocators locators;
    QString dbFolder;
    auto window = OxStartBenchWindow(user, locators, &dbFolder);
    if (!window)
        return 1;
    TOxNavTreeView* tree = window->TopNavTree();

    // The folder, made through the agent in commits of a thousand.
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });
    IOxCvItemPtr folder;
    std::shared_ptr<IOxCvRelationship> folderPlace;
    CreateChildItem(OxItemTypeFolder, root, QStringLiteral("Big folder"), folder, folderPlace);
    QElapsedTimer making;
    making.start();
    for (int i = 0; i < count; ++i) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i, 6, 10, QLatin1Char('0')), item, place);
        if (i % 1000 == 999)
            CommitMainUpdates();
    }
    CommitMainUpdates();
    std::fprintf(stderr, "made %d children in %.0f ms\n", count, making.nsecsElapsed() / 1e6);
    // The notices of the last commits are handled before the clock starts:
    // they are the making's, not the expansion's.
    for (int quiet = 0; quiet < 3;) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        quiet = turn.nsecsElapsed() < 2000000 ? quiet + 1 : 0;
    }
    QString dbFile;
    for (const QFileInfo& info : QDir(dbFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists(info.filePath() + QStringLiteral("/Repository.db")))
            dbFile = info.filePath() + QStringLiteral("/Repository.db");
    if (QFileInfo::exists(QDir(dbFolder).filePath(QStringLiteral("Repository.db"))))
        dbFile = QDir(dbFolder).filePath(QStringLiteral("Repository.db"));
    if (dbFile.isEmpty()) {
        std::fprintf(stderr, "no repository file in %s\n", qPrintable(dbFolder));
        return 1;
    }

    // With the items the agent just wrote still in the session's cache.
    TFigures warm;
    if (!Expand(*window, folderPlace->GetRQId(), "cached", warm))
        return 1;
    // Closed as the user leaves it, so that no start finds it open.
    auto* model = qobject_cast<TOxNavTreeModel*>(tree->model());
    tree->collapse(model->IndexOf(model->FindNavNodeByRelshipRQId(folderPlace->GetRQId())));
    const QString folderPlaceText = RQIdToStr(folderPlace->GetRQId());
    const QString folderId = folder->GetId();
    folder.reset();
    folderPlace.reset();
    root.reset();
    window->close();
    window.reset();
    const QString snapshot = work.filePath(QStringLiteral("user"));
    if (QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-a"), userRoot, snapshot }) != 0) {
        std::fprintf(stderr, "the user's folders were not copied\n");
        return 1;
    }

    // The sides in turn, each from the snapshot, each in a fresh process
    // unless asked to run in this one.
    const QStringList sides { QStringLiteral("program"), QStringLiteral("floor") };
    QList<TFigures> programs;
    QList<TFloorFigures> floors;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& side : OxBenchRoundOrder(sides, round)) {
            if (!RestoreUser(snapshot, userRoot)) {
                std::fprintf(stderr, "the user's folders were not put back\n");
                return 1;
            }
            bool measured = false;
            if (side == sides[0]) {
                TFigures figures;
                measured = inProcess
                    ? ReadAgain(StrToRQId(folderPlaceText), figures)
                    : RunRound({ QStringLiteral("--read-again"), folderPlaceText }, round == 0, figures);
                programs << figures;
            } else {
                TFloorFigures figures;
                measured = inProcess ? ReadFloor(dbFile, folderId, figures)
                                     : RunRound({ QStringLiteral("--floor"), dbFile, folderId }, round == 0, figures);
                floors << figures;
            }
            if (!measured) {
                std::fprintf(stderr, "the %s round %d did not run\n", qPrintable(side), round + 1);
                return 1;
            }
        }
    }

    // The lines a single expansion printed, now the rounds' medians, then the
    // spread of the rounds and each round on its line.
    TOxRoundRatio wallRatio;
    TOxRoundRatio cpuRatio;
    for (int round = 0; round < rounds; ++round) {
        wallRatio.Add(programs[round].DecoratedMs, floors[round].Ms);
        cpuRatio.Add(programs[round].DecoratedCpuMs, floors[round].CpuMs);
    }
    const auto program
        = [&](double TFigures::*field) { return Values(rounds, [&](int round) { return programs[round].*field; }); };
    const auto programFaults = [&](qint64 TFigures::*field) {
        return Values(rounds, [&](int round) { return double(programs[round].*field); });
    };
    const QList<double> floorMs = Values(rounds, [&](int round) { return floors[round].Ms; });
    const QList<double> floorCpuMs = Values(rounds, [&](int round) { return floors[round].CpuMs; });
    const QList<double> floorFaults = Values(rounds, [&](int round) { return double(floors[round].Faults); });
    const QList<double> gapMs = Values(rounds, [&](int round) { return programs[round].LongestGapNs / 1e6; });
    const double floorWall = OxMedian(floorMs);
    const double floorCpu = OxMedian(floorCpuMs);

    std::printf("floor (plain statements, one read transaction): %d rows in %.1f ms wall, %.1f ms processor\n",
        floors.first().Rows, floorWall, floorCpu);
    std::printf("cached: children shown: %d in %.1f ms wall, %.1f ms processor (target 200 ms)\n", warm.Shown,
        warm.ShownMs, warm.ShownCpuMs);
    std::printf("cached: all decorated: %.1f ms wall, %.1f ms processor; decorated / floor = %.1fx wall, %.1fx "
                "processor (target 3x)\n",
        warm.DecoratedMs, warm.DecoratedCpuMs, warm.DecoratedMs / std::max(floorWall, 1e-6),
        warm.DecoratedCpuMs / std::max(floorCpu, 1e-6));
    std::printf(
        "cached: longest UI thread stretch while decorating: %.1f ms (target 50 ms)\n", warm.LongestGapNs / 1e6);
    std::printf("cached: minor faults: %lld shown, %lld decorated\n", static_cast<long long>(warm.ShownFaults),
        static_cast<long long>(warm.DecoratedFaults));
    std::printf("read again: children shown: %d in %.1f ms wall, %.1f ms processor (target 200 ms)\n",
        programs.first().Shown, OxMedian(program(&TFigures::ShownMs)), OxMedian(program(&TFigures::ShownCpuMs)));
    std::printf("read again: all decorated: %.1f ms wall, %.1f ms processor; decorated / floor = %.1fx wall, %.1fx "
                "processor (target 3x)\n",
        OxMedian(program(&TFigures::DecoratedMs)), OxMedian(program(&TFigures::DecoratedCpuMs)),
        wallRatio.MedianRatio(), cpuRatio.MedianRatio());
    std::printf("read again: longest UI thread stretch while decorating: %.1f ms (target 50 ms)\n", OxMedian(gapMs));

    std::printf("rounds: %d, each side %s, program then floor, floor first in the next round; "
                "median (least-most) of the rounds:\n",
        rounds, inProcess ? "in this process" : "a fresh process");
    const auto programPoolMB = [&](qint64 TFigures::*field) {
        return Values(rounds, [&](int round) { return double(programs[round].*field) / (1 << 20); });
    };
    std::printf("  read again, shown: %s ms wall, %s ms processor, %s minor faults, %s MB of pool regions\n",
        qPrintable(OxSpreadText(program(&TFigures::ShownMs))), qPrintable(OxSpreadText(program(&TFigures::ShownCpuMs))),
        qPrintable(OxSpreadText(programFaults(&TFigures::ShownFaults), 0)),
        qPrintable(OxSpreadText(programPoolMB(&TFigures::ShownPoolBytes), 0)));
    std::printf("  read again, decorated: %s ms wall, %s ms processor (%s system), %s minor faults, %s MB of pool "
                "regions; longest stretch %s ms\n",
        qPrintable(OxSpreadText(program(&TFigures::DecoratedMs))),
        qPrintable(OxSpreadText(program(&TFigures::DecoratedCpuMs))),
        qPrintable(OxSpreadText(program(&TFigures::DecoratedSystemMs))),
        qPrintable(OxSpreadText(programFaults(&TFigures::DecoratedFaults), 0)),
        qPrintable(OxSpreadText(programPoolMB(&TFigures::DecoratedPoolBytes), 0)), qPrintable(OxSpreadText(gapMs)));
    std::printf("  floor: %s ms wall, %s ms processor (%s system), %s minor faults\n",
        qPrintable(OxSpreadText(floorMs)), qPrintable(OxSpreadText(floorCpuMs)),
        qPrintable(OxSpreadText(Values(rounds, [&](int round) { return floors[round].SystemMs; }))),
        qPrintable(OxSpreadText(floorFaults, 0)));
    std::printf("  decorated / floor: %.2fx (%.2f-%.2f) wall, %.2fx (%.2f-%.2f) processor\n", wallRatio.MedianRatio(),
        wallRatio.Least(), wallRatio.Most(), cpuRatio.MedianRatio(), cpuRatio.Least(), cpuRatio.Most());
    for (int round = 0; round < rounds; ++round) {
        const TFigures& p = programs[round];
        const TFloorFigures& f = floors[round];
        // The system time beside each: the kernel's work on fresh memory,
        // which changes from round to round with the machine, not the code.
        std::printf("  round %d (%s): shown %.1f ms wall, %.1f processor, %lld faults; decorated %.1f / %.1f "
                    "(%.1f system), %lld faults; floor %.1f / %.1f (%.1f system), %lld faults; decorated / floor "
                    "%.2fx wall, %.2fx processor\n",
            round + 1, qPrintable(OxBenchRoundOrder(sides, round).join(QStringLiteral(", "))), p.ShownMs, p.ShownCpuMs,
            static_cast<long long>(p.ShownFaults), p.DecoratedMs, p.DecoratedCpuMs, p.DecoratedSystemMs,
            static_cast<long long>(p.DecoratedFaults), f.Ms, f.CpuMs, f.SystemMs, static_cast<long long>(f.Faults),
            wallRatio.RoundRatio(round), cpuRatio.RoundRatio(round));
    }
    return 0;
}
