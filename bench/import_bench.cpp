// Import benchmark: a tree of N files (10000 unless given) in 100 folders,
// made by the program in a temporary folder, imported with references under
// the default root through the document handler's ImportFiles in the real
// main window, offscreen, with its progress dialog; beside the floor: the
// rows the import wrote, written again with plain prepared statements in one
// transaction into a copy of the repository taken before the import, on a
// connection with the program's settings (so the same triggers and indexes
// do their work). The progress dialog's paints are timed: the longest gap
// between two while it shows. The floor runs in a process of its own, started
// afresh, as the import's does: run after the import in its process, it took
// the memory the import had freed and paid no page fault for its page cache.
// The floor writes table after table (the ratio's floor) and again, on a
// copy of its own, one row of each table in turn; each side prints user and
// system time and minor page faults.
//
//   import_bench [files]

#include "OxBenchMainWindow.h"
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

namespace {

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
    // their page cache from them with no fault, as the program's cannot.
    malloc_trim(0);
    TOxBenchClock clock;
    const int rows = WriteRows(*copy, written, inTurn);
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

// Runs a floor in a process of its own on a copy of its own; false when it failed.
bool FloorFigures(const QString& copyFile, const QString& programFile, bool inTurn, TFloorFigures& figures)
{
    QProcess floorSide;
    floorSide.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    floorSide.start(QCoreApplication::applicationFilePath(),
        { inTurn ? QStringLiteral("--floor-in-turn") : QStringLiteral("--floor"), copyFile, programFile });
    const QList<QByteArray> lines
        = floorSide.waitForFinished(-1) ? floorSide.readAllStandardOutput().split('\n') : QList<QByteArray>();
    QList<QByteArray> fields;
    for (const QByteArray& line : lines)
        if (line.startsWith("floor "))
            fields = line.split(' ');
        else if (!line.isEmpty() && !inTurn)
            std::printf("%s\n", line.constData());
    if (floorSide.exitCode() != 0 || fields.size() != 8)
        return false;
    figures = { fields[1].toDouble(), fields[2].toDouble(), fields[3].toInt(), fields[4].toInt(),
        { fields[5].toDouble(), fields[6].toDouble(), fields[7].toLongLong(), 0 } };
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && (qstrcmp(argv[1], "--floor") == 0 || qstrcmp(argv[1], "--floor-in-turn") == 0)) {
        QCoreApplication floorApp(argc, argv);
        return RunFloor(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            qstrcmp(argv[1], "--floor-in-turn") == 0);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    OxRegisterOfflineSchemes();
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, QByteArray(argv[1]).toInt()) : 10000;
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

    // The repository as it stands before the import, for the floor.
    const QString programFile = RepositoryFile(dbFolder);
    const QString copyFile = files.filePath(QStringLiteral("floor.db"));
    const QString inTurnCopyFile = files.filePath(QStringLiteral("floor-in-turn.db"));
    for (const QString& file : { copyFile, inTurnCopyFile }) {
        TOxSqliteDatabase source(programFile, sofReadOnly);
        TOxSqliteStatement copy(source, QStringLiteral("VACUUM INTO ?1"));
        copy.BindText(1, file);
        copy.Step();
    }

    QElapsedTimer clock;
    clock.start();
    // The gaps are also named on the monotonic clock, to find them in a profile ("perf record -k CLOCK_MONOTONIC").
    timespec monotonic {};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const qint64 startNs = qint64(monotonic.tv_sec) * 1000000000 + monotonic.tv_nsec;
    TOxBenchClock processor;
    const double threadStart = ThreadProcessorMs();
    TPaintTimes paints(clock);
    app.installEventFilter(&paints);
    bool imported = false;
    const double import = Ms([&] { imported = handler->ImportFiles(root, { top }, nullptr, 0, false, false); });
    const double importOnlyProcessor = processor.ProcessorMs();
    const TOxBenchUsage importOnlyUsage = processor.Usage();
    const double importCommit = Ms([] { CommitMainUpdates(); });
    const double importProcessor = processor.ProcessorMs();
    const TOxBenchUsage importUsage = processor.Usage();
    const double uiThreadProcessor = ThreadProcessorMs() - threadStart;
    app.removeEventFilter(&paints);
    if (!imported) {
        std::fprintf(stderr, "the import did not run\n");
        return 1;
    }
    qint64 longestGap = 0;
    qint64 shown = 0;
    QStringList longGaps;
    for (const QList<qint64>& showing : std::as_const(paints.Showings)) {
        shown += showing.last() - showing.first();
        for (int i = 1; i < showing.size(); ++i) {
            const qint64 gap = showing.at(i) - showing.at(i - 1);
            longestGap = std::max(longestGap, gap);
            if (gap > 200)
                longGaps << QStringLiteral("%1 ms at %2 s").arg(gap).arg((startNs + showing.at(i - 1) * 1000000) / 1e9, 0, 'f', 3);
        }
    }

    TFloorFigures tableAfterTable;
    TFloorFigures inTurn;
    if (!FloorFigures(copyFile, programFile, false, tableAfterTable)
        || !FloorFigures(inTurnCopyFile, programFile, true, inTurn)) {
        std::fprintf(stderr, "the floor did not run\n");
        return 1;
    }
    const double floor = tableAfterTable.Wall;
    const double floorProcessor = tableAfterTable.Processor;
    const int floorRows = tableAfterTable.Rows;
    const int floorTables = tableAfterTable.Tables;
    const TOxBenchUsage floorUsage = tableAfterTable.Usage;
    const double floorCommit = 0;
    std::printf("import of %d files in %d folders with references\n", count, folders);
    std::printf("  ImportFiles      %9.1f ms  + commit %8.1f ms = %9.1f ms wall; processor %.1f + %.1f ms\n", import,
        importCommit, import + importCommit, importOnlyProcessor, importProcessor - importOnlyProcessor);
    std::printf("  of which the UI thread %.1f ms, the other threads %.1f ms\n", uiThreadProcessor,
        importProcessor - uiThreadProcessor);
    std::printf("  floor            %9.1f ms  (%d rows in %d tables, one transaction, in a process of its own)\n",
        floor, floorRows, floorTables);
    std::printf("  import + commit  %s\n", qPrintable(importUsage.Text()));
    std::printf("    of which import %s\n", qPrintable(importOnlyUsage.Text()));
    std::printf("  floor            %s\n", qPrintable(floorUsage.Text()));
    std::printf("  floor, one row of each table in turn %.1f ms wall, %.1f ms processor; %s\n", inTurn.Wall,
        inTurn.Processor, qPrintable(inTurn.Usage.Text()));
    std::printf("  ratio            %9.2f wall, %.2f processor (%.1f / %.1f ms; target within 2)\n",
        (import + importCommit) / (floor + floorCommit), importProcessor / std::max(floorProcessor, 0.001),
        importProcessor, floorProcessor);
    std::printf("  progress paints  %9d while it showed %lld ms, longest gap %lld ms from its show to its last paint "
                "(target at most 200)\n",
        paints.Paints, static_cast<long long>(shown), static_cast<long long>(longestGap));
    std::printf("  ratio to the floor in turn %.2f wall, %.2f processor\n",
        (import + importCommit) / std::max(inTurn.Wall, 0.001), importProcessor / std::max(inTurn.Processor, 0.001));
    if (!longGaps.isEmpty())
        std::printf("  gaps over 200 ms (monotonic clock) %s\n", qPrintable(longGaps.join(QStringLiteral(", "))));
    window.reset();
    return 0;
}
