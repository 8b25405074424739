// Fills a repository with highlights on pages through the local agent, then
// opens the highlights list as the pane does (the count, the last row, then
// paging back to the first) and the documents list likewise, timing each
// window fetched beside the same rows read by one plain prepared statement
// (the floor: prepared once on a connection with the program's settings,
// reading the same rows and columns the way a window is found, from the key
// next to it). Target: every window within 3x of its floor and under 50 ms.
//
//   highlights_bench [highlights, default 100000] [pages, default 2000]

#include "OxBenchSqlite.h"
#include "OxSqlite.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUHighlightsModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

struct Window {
    double Ms = 0;
    double FloorMs = 0;
};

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

// As a view asks while the user jumps to the end and pages back: the last
// page of rows, then each page before it, the rows of a page from its top.
// Each fetch is timed, its floor read right after it: the rows the fetch
// had to read, given the first key of the window it refilled.
template <typename TModel>
QList<Window> PageBack(TModel& model, int column, const std::function<double(int row, int first, int rows)>& floor)
{
    QList<Window> windows;
    const int rows = model.rowCount();
    int windowFirst = rows;
    for (int top = std::max(0, rows - HighlightsPageSize);; top = std::max(0, top - HighlightsPageSize)) {
        for (int row = top; row < std::min(rows, top + HighlightsPageSize); ++row) {
            const int before = model.FetchCount();
            QElapsedTimer timer;
            timer.start();
            model.index(row, column).data();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (model.FetchCount() != before) {
                // The rows the fetch lacked: the whole window at first, then
                // those before the last window or after it.
                const int first = std::max(0, row - HighlightsPageSize / 2);
                int readFirst = first;
                int read = std::min(rows - first, HighlightsPageSize);
                if (windowFirst < rows && first < windowFirst) {
                    read = std::min(windowFirst - first, HighlightsPageSize);
                } else if (windowFirst < rows) {
                    readFirst = std::min(windowFirst + HighlightsPageSize, first + HighlightsPageSize);
                    read = std::max(0, std::min(first + HighlightsPageSize, rows) - readFirst);
                }
                windowFirst = first;
                windows << Window { ms, floor(row, readFirst, read) };
            }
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

void Report(const char* name, const QList<Window>& windows)
{
    QList<double> ms;
    QList<double> floors;
    QList<double> ratios;
    int outside = 0;
    for (const Window& window : windows) {
        ms << window.Ms;
        floors << window.FloorMs;
        ratios << window.Ms / std::max(window.FloorMs, 0.001);
        if (window.Ms >= 50.0 || window.Ms > 3.0 * std::max(window.FloorMs, 0.001))
            ++outside;
    }
    std::printf("%s: %d windows; window ms median %.2f p95 %.2f max %.2f; floor ms median %.2f p95 %.2f max %.2f; "
                "ratio median %.2fx p95 %.2fx; %d outside the target\n",
        name, int(windows.size()), Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(ms, 1.0),
        Percentile(floors, 0.5), Percentile(floors, 0.95), Percentile(floors, 1.0), Percentile(ratios, 0.5),
        Percentile(ratios, 0.95), outside);
}

} // namespace

int main(int argc, char** argv)
{
    // Each figure shows as soon as it is known.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int highlights = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int pages = argc > 2 ? std::atoi(argv[2]) : 2000;
    QTemporaryDir folder;
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder.path());
    agent->SetPrivateDir(folder.path());
    const qint32 session = agent->OpenSession();
    QElapsedTimer fill;
    fill.start();
    Fill(*agent, session, highlights, pages);
    std::printf("filled %d highlights on %d pages in %.1f s\n", highlights, pages, fill.elapsed() / 1000.0);

    const TOxHltRepositoryAccess access = [&](std::shared_ptr<IOxCvRepository>& a, qint32& s) {
        a = agent;
        s = session;
        return true;
    };
    auto floor = OxOpenFloorDatabase(QDir(folder.path()).filePath(OxRepositoryDatabaseFileName));
    const auto timed = [](const std::function<void()>& read) {
        QElapsedTimer timer;
        timer.start();
        read();
        return double(timer.nsecsElapsed()) / 1e6;
    };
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
        PageBack(all, HColText, [&](int /*row*/, int first, int rows) {
            const TOxHighlightCache& a = all.Caches().A;
            const TOxHighlightCache& b = all.Caches().B;
            const QString key = a.Holds(first) ? a.Records.at(first - a.FirstIndex).HltId
                : b.Holds(first)               ? b.Records.at(first - b.FirstIndex).HltId
                                               : QString();
            return timed([&] {
                if (first + rows >= count) {
                    fromEnd.BindInt64(1, rows);
                    ReadRows(fromEnd, shown);
                } else {
                    fromKey.BindText(1, key);
                    fromKey.BindInt64(2, rows);
                    ReadRows(fromKey, shown);
                }
            });
        }));

    TOxHltDocsModel docs(access);
    open.restart();
    const int docCount = docs.rowCount();
    std::printf("documents view opened (count %d) in %.2f ms\n", docCount, double(open.nsecsElapsed()) / 1e6);
    // The documents view reads a window of 50 from the row it is asked for.
    TOxSqliteStatement docsWindow(*floor,
        QStringLiteral("SELECT \"DocId\", \"LastModified\", \"LastAccessed\", \"DocFlags\", \"HashedURL\", \"URL\", "
                       "\"PageTitle\" FROM \"HighlightedDocs\" ORDER BY \"DocId\" LIMIT 50 OFFSET ?1"));
    Report("documents view, last row then paging back", PageBack(docs, DColTitle, [&](int row, int, int) {
        return timed([&] {
            docsWindow.BindInt64(1, row);
            ReadRows(docsWindow, shown);
        });
    }));
    agent->CloseSession(session);
    return 0;
}
