// Fills a repository with highlights on pages through the local agent, then
// opens the highlights list as the pane does (the count, the last row, then
// paging back to the first) and the documents list likewise, timing each
// window fetched beside the same rows read by one plain prepared statement
// (the floor). Target: every window within 3x of its floor and under 50 ms.
//
//   highlights_bench [highlights, default 100000] [pages, default 2000]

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

double FloorMs(TOxSqliteDatabase& database, const QString& sql, int first)
{
    QElapsedTimer timer;
    timer.start();
    TOxSqliteStatement statement(database, sql);
    statement.BindInt64(1, first);
    int rows = 0;
    while (statement.Step())
        ++rows;
    return double(timer.nsecsElapsed()) / 1e6;
}

// As a view asks while the user jumps to the end and pages back: the last
// page of rows, then each page before it, the rows of a page from its top.
// Each fetch is timed, its floor read right after it.
template <typename TModel>
QList<Window> PageBack(TModel& model, int column, const std::function<double(int first)>& floor)
{
    QList<Window> windows;
    const int rows = model.rowCount();
    for (int top = std::max(0, rows - HighlightsPageSize);; top = std::max(0, top - HighlightsPageSize)) {
        for (int row = top; row < std::min(rows, top + HighlightsPageSize); ++row) {
            const int before = model.FetchCount();
            QElapsedTimer timer;
            timer.start();
            model.index(row, column).data();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (model.FetchCount() != before)
                windows << Window { ms, floor(row) };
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
    TOxSqliteDatabase floor(QDir(folder.path()).filePath(OxRepositoryDatabaseFileName), sofReadWrite);

    TOxHltHighlightsModel all(access);
    QElapsedTimer open;
    open.start();
    const int count = all.rowCount();
    std::printf("highlights view opened (count %d) in %.2f ms\n", count, double(open.nsecsElapsed()) / 1e6);
    const QString highlightsSql = QStringLiteral("SELECT * FROM \"Highlights\" ORDER BY \"HltId\" LIMIT 50 OFFSET ?1");
    Report("highlights view, last row then paging back", PageBack(all, HColText, [&](int row) {
        return FloorMs(floor, highlightsSql, std::max(0, row - HighlightsPageSize / 2));
    }));

    TOxHltDocsModel docs(access);
    open.restart();
    const int docCount = docs.rowCount();
    std::printf("documents view opened (count %d) in %.2f ms\n", docCount, double(open.nsecsElapsed()) / 1e6);
    const QString docsSql = QStringLiteral(
        "SELECT \"DocId\", \"LastModified\", \"LastAccessed\", \"DocFlags\", \"HashedURL\", \"URL\", \"PageTitle\" "
        "FROM \"HighlightedDocs\" ORDER BY \"DocId\" LIMIT 50 OFFSET ?1");
    Report("documents view, last row then paging back",
        PageBack(docs, DColTitle, [&](int row) { return FloorMs(floor, docsSql, row); }));
    agent->CloseSession(session);
    return 0;
}
