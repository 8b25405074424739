// Search through SearchItems on a deterministic synthetic corpus, beside the
// raw FTS5 query of the same words on the same rows as the floor.
// Usage: search_bench [items (default 10000)] [repetitions (default 100)] [only the queries whose name holds this,
//        or "sizes" for the word index's size alone]
//        [folder: the repository is built there once and used again by later runs of the same size]
#include "OxBenchSearchCorpus.h"
#include "OxBenchSqlite.h"
#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUObjectPool.h"
#include "OxUToolsIndexWords.h"
#include "OxUWordIndexSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace OxBenchSearch;

qint64 QueryInt(TOxSqliteDatabase& database, const QString& sql)
{
    TOxSqliteStatement statement(database, sql);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}

qint64 FileBytes(TOxSqliteDatabase& database)
{
    return QueryInt(database, QStringLiteral("PRAGMA page_count"))
        * QueryInt(database, QStringLiteral("PRAGMA page_size"));
}

// The bytes the word index takes in the repository file: a compact copy of
// the file, then the same without the text index, then without the rows and
// their key index too.
void PrintSizes(const QString& repositoryFile, const QString& scratch, int count)
{
    const QString copyFile = scratch + QStringLiteral("/sizes.db");
    QFile::remove(copyFile);
    {
        TOxSqliteDatabase source(repositoryFile, sofReadOnly);
        TOxSqliteStatement vacuum(source, QStringLiteral("VACUUM INTO ?1"));
        vacuum.BindText(1, copyFile);
        vacuum.Step();
    }
    TOxSqliteDatabase copy(copyFile);
    const qint64 rows = QueryInt(copy, QStringLiteral("SELECT COUNT(*) FROM \"WordIndexContent\""));
    const qint64 idBytes
        = QueryInt(copy, QStringLiteral("SELECT SUM(length(CAST(\"TextId\" AS BLOB))) FROM \"WordIndexContent\""));
    const qint64 wordBytes
        = QueryInt(copy, QStringLiteral("SELECT SUM(length(CAST(\"TextContent\" AS BLOB))) FROM \"WordIndexContent\""));
    const qint64 whole = FileBytes(copy);
    copy.Exec(QStringLiteral("DROP TABLE \"WordIndexContentTextIndex\""));
    copy.Exec(QStringLiteral("VACUUM"));
    const qint64 withoutTextIndex = FileBytes(copy);
    copy.Exec(QStringLiteral("DROP TABLE \"WordIndexContent\""));
    copy.Exec(QStringLiteral("VACUUM"));
    const qint64 withoutRows = FileBytes(copy);

    // The floor: the same texts in a plain FTS5 table of a file of its own.
    const QString floorFile = scratch + QStringLiteral("/floor.db");
    QFile::remove(floorFile);
    TOxSqliteDatabase floor(floorFile);
    floor.Exec(QStringLiteral("CREATE VIRTUAL TABLE t USING fts5(body)"));
    const qint64 emptyFloor = FileBytes(floor);
    qint64 textBytes = 0;
    floor.Exec(QStringLiteral("BEGIN"));
    {
        TOxSqliteStatement insert(floor, QStringLiteral("INSERT INTO t(body) VALUES (?1)"));
        for (int i = 0; i < count; ++i) {
            const QString text = TextOf(i);
            textBytes += text.toUtf8().size();
            insert.BindText(1, text);
            insert.Step();
            insert.Reset();
        }
    }
    floor.Exec(QStringLiteral("COMMIT"));
    const qint64 floorBytes = FileBytes(floor) - emptyFloor;
    const qint64 floorIndex = QueryInt(floor, QStringLiteral("SELECT SUM(length(block)) FROM t_data"));
    const qint64 textIndex = whole - withoutTextIndex;
    const qint64 rowBytes = withoutTextIndex - withoutRows;
    std::printf("word index of %lld rows (%.2f MB of text, %.2f MB of words, %.2f MB of ids): "
                "rows and their key index %.2f MB, text index %.2f MB\n",
        static_cast<long long>(rows), textBytes / 1e6, wordBytes / 1e6, idBytes / 1e6, rowBytes / 1e6, textIndex / 1e6);
    std::printf("plain FTS5 table of the same text: %.2f MB (its index alone %.2f MB); word index against the "
                "table: %.1fx, against its index alone: %.1fx\n",
        floorBytes / 1e6, floorIndex / 1e6, double(rowBytes + textIndex) / double(std::max<qint64>(floorBytes, 1)),
        double(rowBytes + textIndex) / double(std::max<qint64>(floorIndex, 1)));
    QFile::remove(copyFile);
    QFile::remove(floorFile);
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    const int repetitions = argc > 2 ? std::max(3, atoi(argv[2])) : 100;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTemporaryDir temporary;
    const QDir dir(argc > 4 ? QString::fromLocal8Bit(argv[4]) + QStringLiteral("/%1").arg(count) : temporary.path());
    const QString folder = dir.filePath(QStringLiteral("db"));
    const bool built = QFile::exists(dir.filePath(QStringLiteral("built")));
    QDir().mkpath(folder);
    QDir().mkpath(dir.filePath(QStringLiteral("private")));
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder);
    agent->SetPrivateDir(dir.filePath(QStringLiteral("private")));
    const qint32 session = agent->OpenSession();
    const QString lookIn = IdOf(count + 1);

    QElapsedTimer fill;
    fill.start();
    if (!built)
        Fill(*agent, session, count, lookIn);
    QFile(dir.filePath(QStringLiteral("built"))).open(QIODevice::WriteOnly);
    std::printf("items: %d, %s in %.1f s\n", count, built ? "opened" : "stored", double(fill.elapsed()) / 1000.0);
    std::fflush(stdout);

    const std::vector<TQuery> queries = Queries();
    // The floor gets what a session has: the same page cache and its
    // statement prepared once.
    auto rawConnection = OxOpenFloorDatabase(QDir(folder).filePath(QStringLiteral("Repository.db")));
    TOxSqliteDatabase& raw = *rawConnection;
    std::printf("%-24s %10s %10s %10s %10s %8s %8s %6s\n", "query", "p50 ms", "p95 ms", "raw p50", "raw p95", "ratio",
        "p50 rat", "hits");
    for (const TQuery& q : queries) {
        if (!QString::fromLatin1(q.Name).contains(only))
            continue;
        std::vector<double> times;
        std::vector<double> rawTimes;
        qint32 hits = 0;
        // The type filter's floor restricts the rows to the type; the look-in
        // floor reads every hit below the folder (the program must count them
        // all), walking down every path as the program does.
        QString rawSql
            = QStringLiteral("SELECT t.\"TextId\" FROM \"WordIndexContent\" AS t JOIN \"WordIndexContentTextIndex\" "
                             "AS f ON f.rowid = t.rowid WHERE \"WordIndexContentTextIndex\" MATCH ?1");
        if (!q.AnyType)
            rawSql += QStringLiteral(" AND t.\"TextType\" = 3");
        if (q.LookIn)
            rawSql += QStringLiteral(" AND t.\"TextId\" IN (WITH RECURSIVE below(id) AS (SELECT ?2 UNION ALL "
                                     "SELECT r.\"ToItemId\" FROM \"Relationships\" AS r JOIN below ON "
                                     "r.\"FromItemId\" = below.id WHERE +r.\"RelationshipNature\" IN (0, 1)) "
                                     "SELECT id FROM below)");
        else
            rawSql += QStringLiteral(" LIMIT 1000");
        std::optional<TOxSqliteStatement> rawStatement;
        if (q.Raw)
            rawStatement.emplace(raw, rawSql);
        // A first round of each, untimed: the floor's statement is prepared
        // before its loop, the program's statements on its first search, and
        // with few repetitions the p95 would be that first search.
        for (int r = -1; r < repetitions; ++r) {
            TOxCvReposSearchExpression expression;
            auto* group = new TOxCvReposSearchTermGroup;
            auto* criterium = new TOxCvReposSearchCriterium;
            criterium->Simple = { q.Field, QString(), q.Condition, QString::fromLatin1(q.Value) };
            group->Add(criterium);
            expression.Add(group);
            TOxWordIndexList results;
            QElapsedTimer timer;
            timer.start();
            const qint32 code = agent->SearchItems(
                session, q.AnyType, 3, q.LookIn ? lookIn : QString(), expression, results, 0, true, 100, {}, hits);
            if (r >= 0)
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (code != 0) {
                std::printf("%s: code %d\n", q.Name, code);
                return 1;
            }
            if (q.Raw) {
                timer.restart();
                TOxSqliteStatement& statement = *rawStatement;
                statement.Reset();
                statement.BindText(1, QString::fromLatin1(q.Raw));
                if (q.LookIn)
                    statement.BindText(2, lookIn);
                int rows = 0;
                while (statement.Step())
                    rows += statement.ColumnText(0).isEmpty() ? 0 : 1;
                if (r >= 0)
                    rawTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        const double p50 = Percentile(times, 0.5);
        const double p95 = Percentile(times, 0.95);
        if (rawTimes.empty()) {
            std::printf("%-24s %10.2f %10.2f %10s %10s %8s %8s %6d\n", q.Name, p50, p95, "-", "-", "-", "-", hits);
        } else {
            const double r50 = Percentile(rawTimes, 0.5);
            const double r95 = Percentile(rawTimes, 0.95);
            std::printf("%-24s %10.2f %10.2f %10.2f %10.2f %8.1f %8.1f %6d\n", q.Name, p50, p95, r50, r95, p95 / r95,
                p50 / r50, hits);
        }
    }
    agent->CloseSession(session);
    if (only.isEmpty() || only == u"sizes")
        PrintSizes(QDir(folder).filePath(QStringLiteral("Repository.db")), dir.path(), count);
    return 0;
}
