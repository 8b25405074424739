// Fills a repository with highlights on pages through the local agent, then
// opens the highlights list as the pane does (the count, the last row, then
// paging back to the first) in every order its headers give, each way, and
// the documents list likewise, timing each window fetched beside the same
// rows read by plain prepared statements (the floor: prepared once on a
// connection with the program's settings, reading the same rows and columns
// the way a window is found, past the key next to it on the order's index).
// Target: every window within 3x of its floor and under 50 ms.
//
//   highlights_bench [highlights, default 100000] [pages, default 2000] [folder] [windows]
//
// With a folder the repository is kept there and filled only when it holds
// none yet, so runs at a large size need not fill it again ("" for a
// temporary one). With windows, each order pages back that many windows
// from its end rather than the whole list.

#include "OxBenchSqlite.h"
#include "OxSqlite.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUHighlightsModels.h"
#include "OxUObjectPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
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
// floorOf(row, window) says beforehand whether asking for the row makes the
// model fetch, and then gives the floor of that fetch: a plain statement
// reading the rows it reads, as it reads them (noted in window). The first
// fetch and its floor run one after the other, each side first in every
// other window, since the second reads what the first brought into the
// processor's caches. Then the same fetch is made again (again() puts the
// model back as it was) alternately with its floor, each side keeping its
// least time.
template <typename TModel>
QList<Window> PageBack(TModel& model, int column,
    const std::function<std::function<double()>(int row, Window& window)>& floorOf,
    const std::function<std::function<void()>()>& keepState, int maxWindows = 0)
{
    QList<Window> windows;
    int mispredicted = 0;
    const int rows = model.rowCount();
    for (int top = std::max(0, rows - HighlightsPageSize);; top = std::max(0, top - HighlightsPageSize)) {
        if (maxWindows > 0 && windows.size() >= maxWindows)
            break;
        for (int row = top; row < std::min(rows, top + HighlightsPageSize); ++row) {
            Window window;
            window.Row = row;
            const std::function<double()> floor = floorOf(row, window);
            const int before = model.FetchCount();
            if (!floor) {
                model.index(row, column).data();
                mispredicted += model.FetchCount() != before;
                continue;
            }
            const std::function<void()> again = keepState();
            const auto first = [&] {
                const long faults = MinorFaults();
                const double cpu = ThreadCpuMs();
                window.FirstMs = Timed([&] { model.index(row, column).data(); });
                window.CpuMs = ThreadCpuMs() - cpu;
                window.Faults = MinorFaults() - faults;
            };
            const auto firstFloor = [&] {
                const long faults = MinorFaults();
                const double cpu = ThreadCpuMs();
                window.FirstFloorMs = floor();
                window.FloorCpuMs = ThreadCpuMs() - cpu;
                window.FloorFaults = MinorFaults() - faults;
            };
            if (windows.size() % 2 == 0) {
                first();
                firstFloor();
            } else {
                firstFloor();
                first();
            }
            mispredicted += model.FetchCount() == before;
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
    if (mispredicted != 0)
        std::printf("the floor misjudged %d requests: the figures are void\n", mispredicted);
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
    std::printf(
        "%s, %s: %d windows; window ms median %.3f p95 %.3f max %.3f; floor ms median %.3f p95 %.3f max "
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
    // The first twenty, and every one over 50 ms.
    for (int i = 0; i < windows.size(); ++i) {
        const Window& window = windows.at(i);
        const bool repeated = Outside(window.Ms, window.FloorMs);
        if (!repeated && !Outside(window.FirstMs, window.FirstFloorMs))
            continue;
        if (++listed > 20 && window.FirstMs < 50.0 && window.Ms < 50.0)
            continue;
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
    OxPrepareHeap();
    // Each figure shows as soon as it is known.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int highlights = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int pages = argc > 2 ? std::atoi(argv[2]) : 2000;
    QTemporaryDir temporary;
    const QString folder = argc > 3 && argv[3][0] != '\0' ? QString::fromLocal8Bit(argv[3]) : temporary.path();
    const int windowsPerOrder = argc > 4 ? std::atoi(argv[4]) : 0;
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
    // The record's columns, as the view reads them.
    const QString highlightColumns = QStringLiteral(
        "SELECT \"HltId\", \"Instance\", \"Style\", \"HltFlags\", \"CreationDate\", \"URL\", \"AnnotImageURL\", "
        "\"HighlightedText\", \"FirstPartText\", \"FirstPartInstance\", \"LastPartText\", \"LastPartInstance\", "
        "\"StartPoint\", \"EndPoint\", \"AnnotText\" FROM \"Highlights\" ");
    // Every order the view's headers give, each way, after the key's own.
    struct Order {
        int Code;
        const char* Name;
        int Column;
        const char* Term;
        const char* Stored;
    };
    const QList<Order> orders { { 0, "the key", HColText, "\"HltId\"", "\"HltId\"" },
        { 2, "style", HColStyle, "\"Style\"", "\"Style\"" },
        { 3, "URL", HColDocUrl, "\"URL\" COLLATE NOCASE", "\"URL\"" },
        { 4, "annotation image", HColImageUrl, "\"AnnotImageURL\"", "\"AnnotImageURL\"" },
        { 5, "highlighted text", HColText, "\"HltTextForSorting\" COLLATE NOCASE", "\"HltTextForSorting\"" },
        { 6, "creation date", HColCreationDate, "\"CreationDate\"", "\"CreationDate\"" } };
    for (const Order& order : orders) {
        for (const bool descending : { false, true }) {
            if (order.Code == 0 && descending)
                continue;
            all.Sorter().SortCode = order.Code;
            all.Sorter().Descending = descending;
            all.Reset();
            if (all.rowCount() != count)
                std::printf("the count changed with the order: the figures are void\n");
            // The floor reads the rows a window reads as the agent finds
            // them: from a position counted from the nearer end, or past the
            // key next to it on the order's index (a sorted order's ties in
            // rowid order, the anchor's value and rowid read by its key).
            const auto by = [&](bool down) {
                const QString direction = down ? QStringLiteral(" DESC") : QString();
                if (order.Code == 0)
                    return QStringLiteral("ORDER BY \"HltId\"") + direction;
                return QStringLiteral("ORDER BY %1%2, rowid%2").arg(QLatin1String(order.Term), direction);
            };
            TOxSqliteStatement fromEnd(
                *floor, highlightColumns + by(!descending) + QStringLiteral(" LIMIT ?1 OFFSET ?2"));
            TOxSqliteStatement fromPosition(
                *floor, highlightColumns + by(descending) + QStringLiteral(" LIMIT ?1 OFFSET ?2"));
            const QString ofAnchor = QStringLiteral("(SELECT %1 FROM \"Highlights\" WHERE \"HltId\" = ?1)");
            const QString stored = QLatin1String(order.Stored);
            const QString term = QLatin1String(order.Term);
            struct Seek {
                std::unique_ptr<TOxSqliteStatement> Lookup;
                std::unique_ptr<TOxSqliteStatement> Ties;
                std::unique_ptr<TOxSqliteStatement> Beyond;
                std::unique_ptr<TOxSqliteStatement> Nulls;
            };
            std::array<Seek, 2> seeks;
            for (const bool down : { false, true }) {
                Seek& seek = seeks[down ? 1 : 0];
                const QString beyond = down ? QStringLiteral(" < ") : QStringLiteral(" > ");
                const QString direction = down ? QStringLiteral(" DESC") : QString();
                if (order.Code == 0) {
                    seek.Beyond = std::make_unique<TOxSqliteStatement>(*floor,
                        highlightColumns + QStringLiteral("WHERE \"HltId\"") + beyond + QStringLiteral("?1 ") + by(down)
                            + QStringLiteral(" LIMIT ?2"));
                    continue;
                }
                seek.Lookup = std::make_unique<TOxSqliteStatement>(
                    *floor, QStringLiteral("SELECT %1 IS NULL FROM \"Highlights\" WHERE \"HltId\" = ?1").arg(stored));
                seek.Ties = std::make_unique<TOxSqliteStatement>(*floor,
                    highlightColumns + QStringLiteral("WHERE ") + term + QStringLiteral(" IS ") + ofAnchor.arg(stored)
                        + QStringLiteral(" AND rowid") + beyond + ofAnchor.arg(QStringLiteral("rowid"))
                        + QStringLiteral(" ORDER BY rowid") + direction + QStringLiteral(" LIMIT ?2"));
                seek.Beyond = std::make_unique<TOxSqliteStatement>(*floor,
                    highlightColumns + QStringLiteral("WHERE ") + term + beyond + ofAnchor.arg(stored)
                        + QStringLiteral(" ") + by(down) + QStringLiteral(" LIMIT ?2"));
                if (down)
                    seek.Nulls = std::make_unique<TOxSqliteStatement>(*floor,
                        highlightColumns + QStringLiteral("WHERE ") + stored
                            + QStringLiteral(" IS NULL ORDER BY rowid DESC LIMIT ?2"));
            }
            // The bench's rows hold no NULL in an ordering column, so the
            // steps from a NULL anchor never run on either side.
            const auto seekPast = [&](const QString& anchor, bool down, int rows) {
                Seek& seek = seeks[down ? 1 : 0];
                QStringList read;
                int got = 0;
                if (seek.Lookup) {
                    seek.Lookup->BindText(1, anchor);
                    const bool found = seek.Lookup->Step();
                    seek.Lookup->Reset();
                    if (!found)
                        return;
                }
                for (TOxSqliteStatement* step : { seek.Ties.get(), seek.Beyond.get(), seek.Nulls.get() }) {
                    if (!step || got >= rows)
                        continue;
                    step->BindText(1, anchor);
                    step->BindInt64(2, rows - got);
                    got += ReadRows(*step, read);
                    shown << read;
                }
            };
            const QString name = QStringLiteral("highlights view by %1%2, last row then paging back")
                                     .arg(QLatin1String(order.Name),
                                         order.Code == 0  ? QString()
                                             : descending ? QStringLiteral(" descending")
                                                          : QStringLiteral(" ascending"));
            Report(qPrintable(name),
                PageBack(
                    all, order.Column,
                    [&](int row, Window& window) -> std::function<double()> {
                        // The model's windows tried on a copy whose reads only
                        // count rows: whether the row is fetched, and which rows
                        // are read next to which key or from which position.
                        TOxHighlightCacheSet probe = all.Caches();
                        TOxCacheHitLogger scratch;
                        bool fetched = false;
                        bool byPosition = false;
                        bool backwards = false;
                        QString anchor;
                        probe.Find(
                            row,
                            [&](int first, int rows, QList<TOxHighlightRec>& records) {
                                fetched = byPosition = true;
                                records.resize(std::max(0, std::min(rows, count - first)));
                            },
                            scratch,
                            [&](const TOxHighlightRec& key, bool back, int rows, QList<TOxHighlightRec>& records) {
                                fetched = true;
                                backwards = back;
                                anchor = key.HltId;
                                records.resize(records.size() + rows);
                            });
                        if (!fetched)
                            return {};
                        const int first = probe.LastReadFirst;
                        const int rows = std::min(probe.LastReadCount, count - first);
                        window.ReadFirst = first;
                        window.Read = rows;
                        return [&, first, rows, byPosition, backwards, anchor] {
                            return Timed([&] {
                                shown.clear();
                                if (byPosition && count - (first + rows) < first) {
                                    // Counted from the end, as the model finds a
                                    // window in the latter half.
                                    fromEnd.BindInt64(1, rows);
                                    fromEnd.BindInt64(2, count - (first + rows));
                                    ReadRows(fromEnd, shown);
                                } else if (byPosition) {
                                    fromPosition.BindInt64(1, rows);
                                    fromPosition.BindInt64(2, first);
                                    ReadRows(fromPosition, shown);
                                } else {
                                    seekPast(anchor, descending != backwards, rows);
                                }
                            });
                        };
                    },
                    [&] {
                        // The windows as they were, so the fetch is made again
                        // from the same state. A copy of their own: one sharing
                        // the model's texts would keep the window the fetch
                        // drops alive, and the fetch would then take fresh
                        // memory where the program reuses.
                        TOxHighlightCacheSet kept = all.Caches();
                        for (TOxHighlightCache* cache : { &kept.A, &kept.B }) {
                            for (TOxHighlightRec& rec : cache->Records) {
                                for (QString* text : { &rec.HltId, &rec.URL, &rec.AnnotImageURL, &rec.HighlightedText,
                                         &rec.FirstPartText, &rec.LastPartText, &rec.AnnotText })
                                    *text = QString(text->constData(), text->size());
                            }
                        }
                        return std::function<void()>([&all, kept] { all.Caches() = kept; });
                    },
                    windowsPerOrder));
        }
    }

    TOxHltDocsModel docs(access);
    open.restart();
    const int docCount = docs.rowCount();
    std::printf("documents view opened (count %d) in %.2f ms\n", docCount, double(open.nsecsElapsed()) / 1e6);
    // The documents view reads a window of 50 from the row it is asked for.
    int docsFirst = -1;
    TOxSqliteStatement docsWindow(*floor,
        QStringLiteral("SELECT \"DocId\", \"LastModified\", \"LastAccessed\", \"DocFlags\", \"HashedURL\", \"URL\", "
                       "\"PageTitle\" FROM \"HighlightedDocs\" ORDER BY \"DocId\" LIMIT 50 OFFSET ?1"));
    Report("documents view, last row then paging back",
        PageBack(
            docs, DColTitle,
            [&](int row, Window& window) -> std::function<double()> {
                // The view reads a window from the row asked for when its
                // window lacks it.
                if (docsFirst >= 0 && row >= docsFirst && row < docsFirst + HighlightsPageSize)
                    return {};
                docsFirst = row;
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
