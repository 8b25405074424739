// Import benchmark: a tree of N files (10000 unless given) in 100 folders,
// made by the program in a temporary folder, imported with references under
// the default root through the document handler's ImportFiles in the real
// main window, offscreen, with its progress dialog; beside the floor: the
// rows the import wrote, written again with plain prepared statements in one
// transaction into a copy of the repository taken before the import, on a
// connection with the program's settings (so the same triggers and indexes
// do their work). The progress dialog's paints are timed: the longest gap
// between two while it shows. The import and each floor run in a process of
// their own, started afresh: run after the import in its process, a floor
// took the memory the import had freed and paid no page fault for its page
// cache. The floor writes table after table (the ratio's floor) and again,
// on a copy of its own, one row of each table in turn; each side prints user
// and system time and minor page faults.
//
// Under "valgrind --tool=callgrind --collect-atstart=no", with --program N
// FOLDER, the import and its commit are counted; with --floor COPY PROGRAM,
// the floor's writes: instruction counts that a loaded machine does not blur.
//
// The sides run in rounds (--rounds, at least 3): import, floor, floor in
// turn in one round, the reverse in the next. This machine changes speed for
// seconds at a time, and an import measured once beside a floor measured once
// takes such a change into its ratio. The ratios are the rounds' totals, with
// the least and most of the rounds beside them and each round on its line.
//
//   import_bench [files] [--rounds N, default 4]

#include "OxBenchMainWindow.h"
#include "OxBenchRounds.h"
#include "OxBenchSqlite.h"
#include "OxOfflineCache.h"
#include "OxUCvFileItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUObjectPool.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include <malloc.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OX_BENCH_CALLGRIND 1
#endif

namespace {

// Counts what runs until the end of the scope under callgrind; nothing elsewhere.
class TCount {
public:
    TCount() { Toggle(); }
    ~TCount() { Toggle(); }
    TCount(const TCount&) = delete;
    TCount& operator=(const TCount&) = delete;

private:
    static void Toggle()
    {
#ifdef OX_BENCH_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
#endif
    }
};

// The calling thread's processor time: what the other threads of the
// process spent beside the import shows as the difference.
double ThreadProcessorMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double Ms(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e6;
}

// The paints of the progress dialog while it shows, as times since the
// clock started: its showing counts as a paint, so a dialog that shows and
// then stays unpainted counts that time as a gap. After the last paint the
// bar is full and the dialog only waits out its shortest showing time.
class TPaintTimes : public QObject {
public:
    explicit TPaintTimes(QElapsedTimer& clock)
        : FClock(clock)
    {
    }
    QList<qint64> Times;
    int Paints = 0;
    // Each showing's times, from its show to its hide.
    QList<QList<qint64>> Showings;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->window()->inherits("TFormSimpleProgress"))
            return QObject::eventFilter(watched, event);
        const bool own = widget == widget->window();
        if (own && event->type() == QEvent::Show)
            Showings << QList<qint64> { FClock.elapsed() };
        else if (event->type() == QEvent::Paint) {
            if (Times.isEmpty() || FClock.elapsed() - Times.last() > 1) {
                Times << FClock.elapsed();
                ++Paints;
                if (!Showings.isEmpty())
                    Showings.last() << FClock.elapsed();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer& FClock;
};

using TRow = QList<QVariant>;

struct TTableRows {
    QString Table;
    int Columns = 0;
    QList<TRow> Rows;
};

QString RepositoryFile(const QString& folder)
{
    QDirIterator files(folder, { QStringLiteral("Repository.db") }, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

// The rows of the program's file that the copy lacks or holds otherwise,
// table by table; the full-text tables' own rows are left to the triggers.
QList<TTableRows> RowsWritten(TOxSqliteDatabase& copy, const QString& programFile)
{
    QStringList tables;
    {
        TOxSqliteStatement schema(copy,
            QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                           "ORDER BY rowid"));
        QStringList virtualTables;
        QStringList all;
        while (schema.Step()) {
            all << schema.ColumnText(0);
            if (schema.ColumnText(1).startsWith(QStringLiteral("CREATE VIRTUAL"), Qt::CaseInsensitive))
                virtualTables << schema.ColumnText(0);
        }
        for (const QString& table : all) {
            bool own = !virtualTables.contains(table);
            for (const QString& shadowed : virtualTables)
                own = own && !table.startsWith(shadowed + QLatin1Char('_'));
            if (own)
                tables << table;
        }
    }
    TOxSqliteStatement attach(copy, QStringLiteral("ATTACH DATABASE ?1 AS program"));
    attach.BindText(1, programFile);
    attach.Step();
    QList<TTableRows> written;
    for (const QString& table : std::as_const(tables)) {
        TTableRows rows;
        rows.Table = table;
        TOxSqliteStatement changed(copy,
            QStringLiteral("SELECT * FROM program.\"%1\" EXCEPT SELECT * FROM main.\"%1\"").arg(table));
        while (changed.Step()) {
            rows.Columns = changed.ColumnCount();
            TRow row;
            for (int column = 0; column < rows.Columns; ++column) {
                switch (changed.ColumnType(column)) {
                case sqtNull:
                    row << QVariant();
                    break;
                case sqtInteger:
                    row << changed.ColumnInt64(column);
                    break;
                case sqtFloat:
                    row << changed.ColumnDouble(column);
                    break;
                case sqtBlob:
                    row << changed.ColumnBlob(column);
                    break;
                default:
                    row << changed.ColumnText(column);
                    break;
                }
            }
            rows.Rows << row;
        }
        if (!rows.Rows.isEmpty())
            written << rows;
    }
    copy.Exec(QStringLiteral("DETACH DATABASE program"));
    return written;
}

// Binds a row's values to its table's statement and runs it.
void WriteRow(TOxSqliteStatement& insert, const TRow& row)
{
    for (int column = 0; column < row.size(); ++column) {
        const QVariant& value = row.at(column);
        switch (value.typeId()) {
        case QMetaType::LongLong:
            insert.BindInt64(column + 1, value.toLongLong());
            break;
        case QMetaType::Double:
            insert.BindDouble(column + 1, value.toDouble());
            break;
        case QMetaType::QByteArray:
            insert.BindBlob(column + 1, value.toByteArray());
            break;
        case QMetaType::QString:
            insert.BindText(column + 1, value.toString());
            break;
        default:
            insert.BindNull(column + 1);
            break;
        }
    }
    insert.Step();
    insert.Reset();
}

// Writes the rows again, each with a prepared statement of its table: table
// after table, or one row of each table in turn, as a program writing one
// object after another (a file's item, then its relationship...) must. The
// two orders run the same instructions, but table after table keeps one
// statement and one index path in the processor's caches at a time. Kept out
// of line so that a profile can collect it alone.
[[gnu::noinline]] int WriteRows(TOxSqliteDatabase& copy, const QList<TTableRows>& written, bool inTurn)
{
    int rows = 0;
    copy.Exec(QStringLiteral("BEGIN IMMEDIATE"));
    std::vector<std::unique_ptr<TOxSqliteStatement>> inserts;
    qsizetype longest = 0;
    for (const TTableRows& table : written) {
        QStringList parameters;
        for (int column = 1; column <= table.Columns; ++column)
            parameters << QStringLiteral("?%1").arg(column);
        inserts.push_back(std::make_unique<TOxSqliteStatement>(copy,
            QStringLiteral("INSERT OR REPLACE INTO \"%1\" VALUES (%2)").arg(table.Table, parameters.join(QLatin1Char(',')))));
        longest = std::max(longest, table.Rows.size());
    }
    if (inTurn) {
        for (qsizetype at = 0; at < longest; ++at)
            for (qsizetype t = 0; t < written.size(); ++t)
                if (at < written.at(t).Rows.size()) {
                    WriteRow(*inserts[std::size_t(t)], written.at(t).Rows.at(at));
                    ++rows;
                }
    } else {
        for (qsizetype t = 0; t < written.size(); ++t)
            for (const TRow& row : written.at(t).Rows) {
                WriteRow(*inserts[std::size_t(t)], row);
                ++rows;
            }
    }
    inserts.clear();
    copy.Exec(QStringLiteral("COMMIT"));
    return rows;
}

// The floor's side: the rows the program wrote into its file, written again
// into the copy; prints its wall and processor time for the parent to read.
int RunFloor(const QString& copyFile, const QString& programFile, bool inTurn)
{
    auto copy = OxOpenFloorDatabase(copyFile);
    const QList<TTableRows> written = RowsWritten(*copy, programFile);
    // Reading the program's file filled a page cache of its own, given back
    // at its detach: the heap keeps those pages, and the writes would take
    // their page cache from them with no fault, as the program's cannot. The
    // heap then gets the room a fresh process starts with.
    malloc_trim(0);
    OxPrepareHeap();
    TOxBenchClock clock;
    int rows = 0;
    {
        TCount count;
        rows = WriteRows(*copy, written, inTurn);
    }
    const double wall = clock.WallMs();
    const double processor = clock.ProcessorMs();
    const TOxBenchUsage usage = clock.Usage();
    std::printf("floor %.3f %.3f %d %d %.3f %.3f %lld\n", wall, processor, rows, int(written.size()), usage.UserMs,
        usage.SystemMs, static_cast<long long>(usage.MinorFaults));
    return 0;
}

struct TFloorFigures {
    double Wall = 0;
    double Processor = 0;
    int Rows = 0;
    int Tables = 0;
    TOxBenchUsage Usage;
};

// Runs a floor in a process of its own on a copy of its own; false when it
// failed. Its other lines are printed when asked.
bool FloorFigures(
    const QString& copyFile, const QString& programFile, bool inTurn, bool print, TFloorFigures& figures)
{
    QList<QByteArray> lines;
    if (!OxRunBenchSide(
            { inTurn ? QStringLiteral("--floor-in-turn") : QStringLiteral("--floor"), copyFile, programFile }, lines))
        return false;
    QList<QByteArray> fields;
    for (const QByteArray& line : std::as_const(lines))
        if (line.startsWith("floor "))
            fields = line.split(' ');
        else if (!line.isEmpty() && print)
            std::printf("%s\n", line.constData());
    if (fields.size() != 8)
        return false;
    figures = { fields[1].toDouble(), fields[2].toDouble(), fields[3].toInt(), fields[4].toInt(),
        { fields[5].toDouble(), fields[6].toDouble(), fields[7].toLongLong(), 0 } };
    return true;
}

// What one import measured, in a process of its own.
struct TProgramFigures {
    double Import = 0;
    double Commit = 0;
    double ImportProcessor = 0;
    double Processor = 0;
    double UiThreadProcessor = 0;
    TOxBenchUsage Usage;
    TOxBenchUsage ImportUsage;
    int Paints = 0;
    qint64 Shown = 0;
    qint64 LongestGap = 0;
    QString LongGaps;

    double Wall() const { return Import + Commit; }
};

// The file tree, the window and the import, measured; the repository before
// the import and after it are left in the work folder for the floors.
int RunProgram(int count, const QString& workFolder)
{
    const int folders = 100;
    QTemporaryDir files;
    const QString top = files.filePath(QStringLiteral("tree"));
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("%1/folder%2").arg(top).arg(f, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int i = 0; i < count / folders; ++i) {
            QFile file(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write("some text\n");
        }
    }

    TOxScopedUser user;
    TDMLocators locators;
    InstallCommandsUi();
    InstallDocumentsUi();
    QString dbFolder;
    auto window = OxStartBenchWindow(user, locators, &dbFolder);
    TOxDocCmdH* handler = DocCmdH();
    if (!window || !handler)
        return 1;
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });

    const QString programFile = RepositoryFile(dbFolder);
    const auto copyRepository = [&](const QString& copyName) {
        TOxSqliteDatabase source(programFile, sofReadOnly);
        TOxSqliteStatement copy(source, QStringLiteral("VACUUM INTO ?1"));
        copy.BindText(1, QDir(workFolder).filePath(copyName));
        copy.Step();
    };
    copyRepository(QStringLiteral("before.db"));

    QElapsedTimer clock;
    clock.start();
    // The gaps are also named on the monotonic clock, to find them in a profile ("perf record -k CLOCK_MONOTONIC").
    timespec monotonic {};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const qint64 startNs = qint64(monotonic.tv_sec) * 1000000000 + monotonic.tv_nsec;
    TOxBenchClock processor;
    const double threadStart = ThreadProcessorMs();
    TPaintTimes paints(clock);
    qApp->installEventFilter(&paints);
    bool imported = false;
    TProgramFigures figures;
    {
        TCount count;
        figures.Import = Ms([&] { imported = handler->ImportFiles(root, { top }, nullptr, 0, false, false); });
        figures.ImportProcessor = processor.ProcessorMs();
        figures.ImportUsage = processor.Usage();
        figures.Commit = Ms([] { CommitMainUpdates(); });
    }
    figures.Processor = processor.ProcessorMs();
    figures.Usage = processor.Usage();
    figures.UiThreadProcessor = ThreadProcessorMs() - threadStart;
    qApp->removeEventFilter(&paints);
    if (!imported) {
        std::fprintf(stderr, "the import did not run\n");
        return 1;
    }
    QStringList longGaps;
    for (const QList<qint64>& showing : std::as_const(paints.Showings)) {
        figures.Shown += showing.last() - showing.first();
        for (int i = 1; i < showing.size(); ++i) {
            const qint64 gap = showing.at(i) - showing.at(i - 1);
            figures.LongestGap = std::max(figures.LongestGap, gap);
            if (gap > 200)
                longGaps << QStringLiteral("%1 ms at %2 s").arg(gap).arg((startNs + showing.at(i - 1) * 1000000) / 1e9, 0, 'f', 3);
        }
    }
    copyRepository(QStringLiteral("after.db"));
    std::printf("program %.3f %.3f %.3f %.3f %.3f %.3f %.3f %lld %.3f %.3f %lld %d %lld %lld\n", figures.Import,
        figures.Commit, figures.ImportProcessor, figures.Processor, figures.UiThreadProcessor, figures.Usage.UserMs,
        figures.Usage.SystemMs, static_cast<long long>(figures.Usage.MinorFaults), figures.ImportUsage.UserMs,
        figures.ImportUsage.SystemMs, static_cast<long long>(figures.ImportUsage.MinorFaults), paints.Paints,
        static_cast<long long>(figures.Shown), static_cast<long long>(figures.LongestGap));
    if (!longGaps.isEmpty())
        std::printf("gaps %s\n", qPrintable(longGaps.join(QStringLiteral(", "))));
    window.reset();
    return 0;
}

// Runs an import in a process of its own; false when it failed.
bool ProgramFigures(int count, const QString& workFolder, TProgramFigures& figures)
{
    QList<QByteArray> lines;
    if (!OxRunBenchSide({ QStringLiteral("--program"), QString::number(count), workFolder }, lines))
        return false;
    bool measured = false;
    for (const QByteArray& line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.split(' ');
        if (line.startsWith("gaps "))
            figures.LongGaps = QString::fromUtf8(line.mid(5));
        else if (line.startsWith("program ") && fields.size() == 15) {
            figures.Import = fields[1].toDouble();
            figures.Commit = fields[2].toDouble();
            figures.ImportProcessor = fields[3].toDouble();
            figures.Processor = fields[4].toDouble();
            figures.UiThreadProcessor = fields[5].toDouble();
            figures.Usage = { fields[6].toDouble(), fields[7].toDouble(), fields[8].toLongLong(), 0 };
            figures.ImportUsage = { fields[9].toDouble(), fields[10].toDouble(), fields[11].toLongLong(), 0 };
            figures.Paints = fields[12].toInt();
            figures.Shown = fields[13].toLongLong();
            figures.LongestGap = fields[14].toLongLong();
            measured = true;
        } else if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }
    return measured;
}

TOxBenchUsage MeanUsage(const QList<TOxBenchUsage>& usages)
{
    TOxBenchUsage mean;
    for (const TOxBenchUsage& usage : usages) {
        mean.UserMs += usage.UserMs / usages.size();
        mean.SystemMs += usage.SystemMs / usages.size();
        mean.MinorFaults += usage.MinorFaults;
    }
    mean.MinorFaults /= std::max<qsizetype>(1, usages.size());
    return mean;
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    if (argc == 4 && (qstrcmp(argv[1], "--floor") == 0 || qstrcmp(argv[1], "--floor-in-turn") == 0)) {
        QCoreApplication floorApp(argc, argv);
        return RunFloor(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            qstrcmp(argv[1], "--floor-in-turn") == 0);
    }
    if (argc == 4 && qstrcmp(argv[1], "--program") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        OxRegisterOfflineSchemes();
        QApplication app(argc, argv);
        return RunProgram(std::max(100, QByteArray(argv[2]).toInt()), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const int rounds = OxBenchRoundsOption(arguments);
    const QStringList sizeArguments = OxWithoutRoundsOption(arguments);
    const int count = sizeArguments.isEmpty() ? 10000 : std::max(100, sizeArguments.first().toInt());
    const int folders = 100;
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "No temporary folder\n");
        return 1;
    }

    const QStringList sides { QStringLiteral("program"), QStringLiteral("floor"), QStringLiteral("in turn") };
    QList<TProgramFigures> programs;
    QList<TFloorFigures> floors;
    QList<TFloorFigures> inTurns;
    // The floors write again what the last import wrote, each on a fresh
    // copy of the repository as it stood before that import.
    QString programFolder;
    int copies = 0;
    const auto runFloor = [&](bool inTurn, bool print, TFloorFigures& figures) {
        const QString copyFile = work.filePath(QStringLiteral("floor-%1.db").arg(++copies));
        return QFile::copy(QDir(programFolder).filePath(QStringLiteral("before.db")), copyFile)
            && FloorFigures(copyFile, QDir(programFolder).filePath(QStringLiteral("after.db")), inTurn, print, figures);
    };
    for (int round = 0; round < rounds; ++round) {
        for (const QString& side : OxBenchRoundOrder(sides, round)) {
            if (side == sides[0]) {
                programFolder = work.filePath(QStringLiteral("program-%1").arg(round + 1));
                QDir().mkpath(programFolder);
                TProgramFigures figures;
                if (!ProgramFigures(count, programFolder, figures)) {
                    std::fprintf(stderr, "the import did not run\n");
                    return 1;
                }
                programs << figures;
                continue;
            }
            // A round that starts with a floor writes what the round before imported.
            TFloorFigures figures;
            if (!runFloor(side == sides[2], round == 0 && side == sides[1], figures)) {
                std::fprintf(stderr, "the floor did not run\n");
                return 1;
            }
            (side == sides[2] ? inTurns : floors) << figures;
        }
    }

    // The lines a single import printed, now means of the rounds (the ratios
    // are the rounds' totals), and below them the rounds one by one.
    TOxRoundRatio wallRatio;
    TOxRoundRatio processorRatio;
    TOxRoundRatio inTurnWallRatio;
    TOxRoundRatio inTurnProcessorRatio;
    TProgramFigures program;
    TFloorFigures floor;
    TFloorFigures inTurn;
    QList<TOxBenchUsage> programUsages;
    QList<TOxBenchUsage> importUsages;
    QList<TOxBenchUsage> floorUsages;
    QList<TOxBenchUsage> inTurnUsages;
    QStringList longGaps;
    for (int round = 0; round < rounds; ++round) {
        const TProgramFigures& p = programs[round];
        wallRatio.Add(p.Wall(), floors[round].Wall);
        processorRatio.Add(p.Processor, floors[round].Processor);
        inTurnWallRatio.Add(p.Wall(), inTurns[round].Wall);
        inTurnProcessorRatio.Add(p.Processor, inTurns[round].Processor);
        program.Import += p.Import / rounds;
        program.Commit += p.Commit / rounds;
        program.ImportProcessor += p.ImportProcessor / rounds;
        program.Processor += p.Processor / rounds;
        program.UiThreadProcessor += p.UiThreadProcessor / rounds;
        program.Paints += p.Paints;
        program.Shown += p.Shown;
        program.LongestGap = std::max(program.LongestGap, p.LongestGap);
        if (!p.LongGaps.isEmpty())
            longGaps << p.LongGaps;
        programUsages << p.Usage;
        importUsages << p.ImportUsage;
        floor.Wall += floors[round].Wall / rounds;
        floor.Processor += floors[round].Processor / rounds;
        floorUsages << floors[round].Usage;
        inTurn.Wall += inTurns[round].Wall / rounds;
        inTurn.Processor += inTurns[round].Processor / rounds;
        inTurnUsages << inTurns[round].Usage;
    }
    floor.Rows = floors.first().Rows;
    floor.Tables = floors.first().Tables;

    std::printf("import of %d files in %d folders with references\n", count, folders);
    std::printf("  ImportFiles      %9.1f ms  + commit %8.1f ms = %9.1f ms wall; processor %.1f + %.1f ms\n",
        program.Import, program.Commit, program.Wall(), program.ImportProcessor,
        program.Processor - program.ImportProcessor);
    std::printf("  of which the UI thread %.1f ms, the other threads %.1f ms\n", program.UiThreadProcessor,
        program.Processor - program.UiThreadProcessor);
    std::printf("  floor            %9.1f ms  (%d rows in %d tables, one transaction, in a process of its own)\n",
        floor.Wall, floor.Rows, floor.Tables);
    std::printf("  import + commit  %s\n", qPrintable(MeanUsage(programUsages).Text()));
    std::printf("    of which import %s\n", qPrintable(MeanUsage(importUsages).Text()));
    std::printf("  floor            %s\n", qPrintable(MeanUsage(floorUsages).Text()));
    std::printf("  floor, one row of each table in turn %.1f ms wall, %.1f ms processor; %s\n", inTurn.Wall,
        inTurn.Processor, qPrintable(MeanUsage(inTurnUsages).Text()));
    std::printf("  ratio            %9.2f wall, %.2f processor (%.1f / %.1f ms; target within 2)\n", wallRatio.Ratio(),
        processorRatio.Ratio(), program.Processor, floor.Processor);
    std::printf("  progress paints  %9d while it showed %lld ms, longest gap %lld ms from its show to its last paint "
                "(target at most 200)\n",
        program.Paints, static_cast<long long>(program.Shown), static_cast<long long>(program.LongestGap));
    std::printf("  ratio to the floor in turn %.2f wall, %.2f processor\n", inTurnWallRatio.Ratio(),
        inTurnProcessorRatio.Ratio());
    if (!longGaps.isEmpty())
        std::printf("  gaps over 200 ms (monotonic clock) %s\n", qPrintable(longGaps.join(QStringLiteral(", "))));
    std::printf("  rounds           %d, each side a fresh process, in turn %s, then the reverse; times above are "
                "the rounds' means, paints their sums\n",
        rounds, qPrintable(sides.join(QStringLiteral(", "))));
    std::printf("  ratio of the rounds' totals (the rounds' least-most): processor %s, wall %s; to the floor in turn "
                "processor %s, wall %s\n",
        qPrintable(processorRatio.Text()), qPrintable(wallRatio.Text()), qPrintable(inTurnProcessorRatio.Text()),
        qPrintable(inTurnWallRatio.Text()));
    for (int round = 0; round < rounds; ++round) {
        const TProgramFigures& p = programs[round];
        std::printf("  round %d (%s): program %.1f ms processor, %.1f wall, %lld faults; floor %.1f / %.1f, "
                    "%lld faults: %.2f processor, %.2f wall; in turn %.1f / %.1f: %.2f, %.2f; paints %d, longest gap "
                    "%lld ms\n",
            round + 1, qPrintable(OxBenchRoundOrder(sides, round).join(QStringLiteral(", "))), p.Processor, p.Wall(),
            static_cast<long long>(p.Usage.MinorFaults), floors[round].Processor, floors[round].Wall,
            static_cast<long long>(floors[round].Usage.MinorFaults), processorRatio.RoundRatio(round),
            wallRatio.RoundRatio(round), inTurns[round].Processor, inTurns[round].Wall,
            inTurnProcessorRatio.RoundRatio(round), inTurnWallRatio.RoundRatio(round), p.Paints,
            static_cast<long long>(p.LongestGap));
    }
    return 0;
}
