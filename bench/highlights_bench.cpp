// Fills a repository with highlights on pages through the local agent, then
// opens the highlights list as the pane does (the count, the last row, then
// paging back to the first) and the documents list likewise, timing each
// window fetched beside the same rows read by one plain prepared statement
// (the floor: prepared once on a connection with the program's settings,
// reading the same rows and columns the way a window is found, from the key
// next to it). Target: every window within 3x of its floor and under 50 ms.
//
//   highlights_bench [highlights, default 100000] [pages, default 2000] [folder]
//
// With a folder the repository is kept there and filled only when it holds
// none yet, so runs at a large size need not fill it again.

#include "OxBenchSqlite.h"
#include "OxSqlite.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUHighlightsModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>

#include <ctime>

#include <sys/resource.h>

namespace {

// Each window fetched again this many times, alternating with its floor.
constexpr int Repetitions = 5;

struct Window {
    int Row = 0;
    int ReadFirst = 0;
    int Read = 0;
    // The first fetch, as the user meets it, and the floor right after it.
    double FirstMs = 0;
    double FirstFloorMs = 0;
    // The least of the repetitions of each side: a window of a fraction of a
    // millisecond measured once is at the mercy of one scheduler tick.
    double Ms = 0;
    double FloorMs = 0;
    // Page faults of the first fetch and of its floor.
    long Faults = 0;
    long FloorFaults = 0;
    // The thread's processor time in the first fetch and in its floor.
    double CpuMs = 0;
    double FloorCpuMs = 0;
};

double ThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long MinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void Fill(IOxCvRepository& agent, qint32 session, int highlights, int pages)
{
    agent.StartTransaction(session);
    for (int page = 0; page < pages; ++page) {
        TOxHighlightedDocRec doc;
        doc.URL = QStringLiteral("http://bench.example/page%1.html").arg(page);
        doc.PageTitle = QStringLiteral("Page %1").arg(page);
        doc.PageContent = QStringLiteral("eJzLSM3JyQcABiwCFQ==");
        doc.LastAccessed = TOxDateTime(46000.0 + page);
        doc.LastModified = TOxDateTime(46000.0 + page);
        agent.WriteHighlightedDocRec(session, doc);
    }
    for (int i = 0; i < highlights; ++i) {
        TOxHighlightRec rec;
        rec.HltId = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        rec.URL = QStringLiteral("http://bench.example/page%1.html").arg(i % pages);
        rec.HighlightedText = QStringLiteral("highlighted passage %1 of the bench").arg(i);
        rec.Instance = 1;
        rec.Style = i % 4;
        rec.CreationDate = TOxDateTime(46000.0 + i / 100.0);
        rec.AnnotText = i % 10 == 0 ? QStringLiteral("note %1").arg(i) : QString();
        agent.WriteHighlightRec(session, rec);
    }
    agent.CommitTransaction(session);
}

// Reads what the view shows of each row: every column of the record.
int ReadRows(TOxSqliteStatement& statement, QStringList& values)
{
    values.clear();
    int rows = 0;
    while (statement.Step()) {
        ++rows;
        for (int column = 0; column < statement.ColumnCount(); ++column)
            values << statement.ColumnText(column);
    }
    statement.Reset();
    return rows;
}

double Timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// As a view asks while the user jumps to the end and pages back: the last
// page of rows, then each page before it, the rows of a page from its top.
// Each fetch is timed, its floor read right after it: floorOf(row, window)
// gives the floor of the fetch just made, reading the rows the fetch read
// (noted in window). Then the same fetch is made again (again() puts the
// model back as it was before it) alternately with its floor, each side
// keeping its least time.
template <typename TModel>
QList<Window> PageBack(TModel& model, int column,
    const std::function<std::function<double()>(int row, Window& window)>& floorOf,
    const std::function<std::function<void()>()>& keepState)
{
    QList<Window> windows;
    const int rows = model.rowCount();
    for (int top = std::max(0, rows - HighlightsPageSize);; top = std::max(0, top - HighlightsPageSize)) {
        for (int row = top; row < std::min(rows, top + HighlightsPageSize); ++row) {
            const int before = model.FetchCount();
            const std::function<void()> again = keepState();
            const long faults = MinorFaults();
            const double cpu = ThreadCpuMs();
            const double ms = Timed([&] { model.index(row, column).data(); });
            if (model.FetchCount() == before)
                continue;
            Window window;
            window.Row = row;
            window.FirstMs = ms;
            window.CpuMs = ThreadCpuMs() - cpu;
            window.Faults = MinorFaults() - faults;
            const std::function<double()> floor = floorOf(row, window);
            const long floorFaults = MinorFaults();
            const double floorCpu = ThreadCpuMs();
            window.FirstFloorMs = floor();
            window.FloorCpuMs = ThreadCpuMs() - floorCpu;
            window.FloorFaults = MinorFaults() - floorFaults;
            window.Ms = window.FirstMs;
            window.FloorMs = window.FirstFloorMs;
            for (int repetition = 0; repetition < Repetitions; ++repetition) {
                const auto program = [&] {
                    again();
                    window.Ms = std::min(window.Ms, Timed([&] { model.index(row, column).data(); }));
                };
                const auto floorAgain = [&] { window.FloorMs = std::min(window.FloorMs, floor()); };
                if (repetition % 2 == 0) {
                    floorAgain();
                    program();
                } else {
                    program();
                    floorAgain();
                }
            }
            windows << window;
        }
        if (top == 0)
            break;
    }
    return windows;
}

double Percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<int>(int(values.size()) - 1, int(fraction * values.size())));
}

bool Outside(double ms, double floorMs)
{
    return ms >= 50.0 || ms > 3.0 * std::max(floorMs, 0.001);
}

void ReportFigures(const char* name, const char* what, const QList<Window>& windows, bool repeated)
{
    QList<double> ms;
    QList<double> floors;
    QList<double> ratios;
    int outside = 0;
    int floorOutside = 0;
    for (const Window& window : windows) {
        const double program = repeated ? window.Ms : window.FirstMs;
        const double floor = repeated ? window.FloorMs : window.FirstFloorMs;
        ms << program;
        floors << floor;
        ratios << program / std::max(floor, 0.001);
        if (Outside(program, floor))
            ++outside;
        // The same test the other way round: how often noise alone puts a
        // side over three times the other.
        if (floor > 3.0 * std::max(program, 0.001))
            ++floorOutside;
    }
    std::printf("%s, %s: %d windows; window ms median %.3f p95 %.3f max %.3f; floor ms median %.3f p95 %.3f max "
                "%.3f; ratio median %.2fx p95 %.2fx max %.2fx; %d outside the target (the floor over 3x the window: %d)\n",
        name, what, int(windows.size()), Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(ms, 1.0),
        Percentile(floors, 0.5), Percentile(floors, 0.95), Percentile(floors, 1.0), Percentile(ratios, 0.5),
        Percentile(ratios, 0.95), Percentile(ratios, 1.0), outside, floorOutside);
}

// The target is judged on the repeated figures, both sides measured alike;
// the first fetch's figures show what a user waits for, and the windows
// outside the target in either are listed with where they lie.
void Report(const char* name, const QList<Window>& windows)
{
    ReportFigures(name, "first fetch", windows, false);
    ReportFigures(name, QStringLiteral("least of %1").arg(Repetitions + 1).toUtf8().constData(), windows, true);
    int listed = 0;
    for (int i = 0; i < windows.size() && listed < 20; ++i) {
        const Window& window = windows.at(i);
        const bool repeated = Outside(window.Ms, window.FloorMs);
        if (!repeated && !Outside(window.FirstMs, window.FirstFloorMs))
            continue;
        ++listed;
        std::printf("  window %d (row %d, %d rows read from %d) outside %s: first %.3f ms against %.3f; least "
                    "%.3f ms against %.3f; %ld page faults against %ld; first fetch processor %.3f ms against %.3f\n",
            i, window.Row, window.Read, window.ReadFirst, repeated ? "repeated" : "at its first fetch only",
            window.FirstMs, window.FirstFloorMs, window.Ms, window.FloorMs, window.Faults, window.FloorFaults,
            window.CpuMs, window.FloorCpuMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Each figure shows as soon as it is known.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int highlights = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int pages = argc > 2 ? std::atoi(argv[2]) : 2000;
    QTemporaryDir temporary;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : temporary.path();
    QDir().mkpath(folder);
    const bool filled = QFile::exists(QDir(folder).filePath(OxRepositoryDatabaseFileName));
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder);
    agent->SetPrivateDir(folder);
    const qint32 session = agent->OpenSession();
    if (filled) {
        std::printf("kept repository in %s\n", qPrintable(folder));
    } else {
        QElapsedTimer fill;
        fill.start();
        Fill(*agent, session, highlights, pages);
        std::printf("filled %d highlights on %d pages in %.1f s\n", highlights, pages, fill.elapsed() / 1000.0);
    }

    const TOxHltRepositoryAccess access = [&](std::shared_ptr<IOxCvRepository>& a, qint32& s) {
        a = agent;
        s = session;
        return true;
    };
    auto floor = OxOpenFloorDatabase(QDir(folder).filePath(OxRepositoryDatabaseFileName));
    // What a window read, kept until the next one, as a view keeps its rows.
    QStringList shown;

    TOxHltHighlightsModel all(access);
    QElapsedTimer open;
    open.start();
    const int count = all.rowCount();
    std::printf("highlights view opened (count %d) in %.2f ms\n", count, double(open.nsecsElapsed()) / 1e6);
    // The record's columns, on the key's index: from a key on, and from the end.
    const QString highlightColumns = QStringLiteral(
        "SELECT \"HltId\", \"Instance\", \"Style\", \"HltFlags\", \"CreationDate\", \"URL\", \"AnnotImageURL\", "
        "\"HighlightedText\", \"FirstPartText\", \"FirstPartInstance\", \"LastPartText\", \"LastPartInstance\", "
        "\"StartPoint\", \"EndPoint\", \"AnnotText\" FROM \"Highlights\" ");
    TOxSqliteStatement fromKey(
        *floor, highlightColumns + QStringLiteral("WHERE \"HltId\" >= ?1 ORDER BY \"HltId\" LIMIT ?2"));
    TOxSqliteStatement fromEnd(*floor, highlightColumns + QStringLiteral("ORDER BY \"HltId\" DESC LIMIT ?1"));
    Report("highlights view, last row then paging back",
        PageBack(
            all, HColText,
            [&](int, Window& window) {
                // The rows the fetch read: the whole window at first, then
                // those before the window it kept rows of, or after it.
                const TOxHighlightCacheSet& caches = all.Caches();
                const int first = caches.LastReadFirst;
                const int rows = caches.LastReadCount;
                window.ReadFirst = first;
                window.Read = rows;
                const TOxHighlightCache& a = caches.A;
                const TOxHighlightCache& b = caches.B;
                const QString key = a.Holds(first) ? a.Records.at(first - a.FirstIndex).HltId
                    : b.Holds(first)               ? b.Records.at(first - b.FirstIndex).HltId
                                                   : QString();
                return std::function<double()>([&, first, rows, key] {
                    return Timed([&] {
                        if (first + rows >= count) {
                            fromEnd.BindInt64(1, rows);
                            ReadRows(fromEnd, shown);
                        } else {
                            fromKey.BindText(1, key);
                            fromKey.BindInt64(2, rows);
                            ReadRows(fromKey, shown);
                        }
                    });
                });
            },
            [&] {
                // The windows as they were: the fetch is made from the same state.
                const TOxHighlightCacheSet kept = all.Caches();
                return std::function<void()>([&all, kept] { all.Caches() = kept; });
            }));

    TOxHltDocsModel docs(access);
    open.restart();
    const int docCount = docs.rowCount();
    std::printf("documents view opened (count %d) in %.2f ms\n", docCount, double(open.nsecsElapsed()) / 1e6);
    // The documents view reads a window of 50 from the row it is asked for.
    TOxSqliteStatement docsWindow(*floor,
        QStringLiteral("SELECT \"DocId\", \"LastModified\", \"LastAccessed\", \"DocFlags\", \"HashedURL\", \"URL\", "
                       "\"PageTitle\" FROM \"HighlightedDocs\" ORDER BY \"DocId\" LIMIT 50 OFFSET ?1"));
    Report("documents view, last row then paging back",
        PageBack(
            docs, DColTitle,
            [&](int row, Window& window) {
                window.ReadFirst = row;
                window.Read = std::min(HighlightsPageSize, docCount - row);
                return std::function<double()>([&, row] {
                    return Timed([&] {
                        docsWindow.BindInt64(1, row);
                        ReadRows(docsWindow, shown);
                    });
                });
            },
            [&] {
                // The view holds one window: a row outside it makes the fetch again.
                return std::function<void()>([&docs, docCount] {
                    docs.index(0, DColTitle).data();
                    docs.index(docCount - 1, DColTitle).data();
                });
            }));
    agent->CloseSession(session);
    return 0;
}
