// Indexing benchmark: a backlog of N notes (deterministic HTML text of about
// 300 words each, one whole-item request each, as Actions > Reindex Items
// queues them), then M synthetic file items (plain text, HTML and PDF made
// here), indexed by the index service as the program makes it (its pause,
// its pacing, its batches: the settings are printed), over a real local
// repository. The notes' texts loaded into a plain FTS5 table are the floor.
// Meanwhile a foreground session commits one small change every 100 ms and
// another reads a screenful of items every 50 ms, as a user at work would;
// their waits are reported with where the slowest went: waiting for the
// write lock, in the commit (the flush to disk), for a processor, beside a
// checkpoint.
//
//   index_bench [notes ...] [--pdf M]     (default: 1000 10000, no PDF)
//
// Each backlog size runs in a repository of its own; the foreground first
// runs alone for 3 s: its floor in the same run.

#include "OxBenchSqlite.h"
#include "OxSqlite.h"
#include "OxUCvChangeNotices.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUIndexContent.h"
#include "OxUIndexService.h"
#include "OxUObjectPool.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxIndexTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

namespace {

// A fixed vocabulary and a fixed generator: every run indexes the same texts.
QString SyntheticText(quint32 seed, int words)
{
    static const QStringList vocabulary = [] {
        QStringList list;
        const char* stems[]
            = { "garden", "river", "market", "window", "copper", "silver", "harbor", "meadow", "lantern", "thunder",
                  "orchard", "canyon", "pepper", "violet", "marble", "falcon", "glacier", "ember", "quarry", "willow",
                  "saddle", "beacon", "cobalt", "tundra", "velvet", "walnut", "zephyr", "basil", "citrus", "dune" };
        for (const char* stem : stems) {
            for (const char* tail : { "", "s", "ing", "er", "ed", "ly", "ness", "ward" })
                list << QLatin1String(stem) + QLatin1String(tail);
        }
        return list;
    }();
    quint32 state = seed * 2654435761u + 1;
    QStringList out;
    for (int i = 0; i < words; ++i) {
        state = state * 1664525u + 1013904223u;
        out << vocabulary[int((state >> 8) % quint32(vocabulary.size()))];
        if (i % 12 == 11)
            out.last() += QLatin1Char('.');
    }
    return out.join(QLatin1Char(' '));
}

struct TItem {
    QString Id;
    // "note" for a note; otherwise a file of this type.
    QString Extension;
    QString Text;
    bool IsNote() const { return Extension == QLatin1String("note"); }
};

void StoreItems(TOxCvRepositoryAgentLocal& agent, qint32 session, const QList<TItem>& items)
{
    for (int start = 0; start < items.size(); start += 100) {
        agent.StartTransaction(session);
        for (int i = start; i < std::min<qsizetype>(start + 100, items.size()); ++i) {
            const TItem& item = items[i];
            TOxCvItemRec rec;
            rec.Id = item.Id;
            rec.ItemType = item.IsNote() ? OxContentTypeNote : 1;
            agent.WriteItemRec(session, rec);
            QByteArray content;
            if (item.IsNote()) {
                TOxCvNoteItemRec note;
                note.Id = item.Id;
                // Not RTF: the editor's HTML.
                note.NoteFormat = 1;
                agent.WriteNoteRec(session, note);
                content = "<html><body><p>" + item.Text.toUtf8() + "</p></body></html>";
            } else {
                TOxCvDocBaseItemRec doc;
                doc.Id = item.Id;
                doc.ContentFileExtn = item.Extension;
                agent.WriteDocBaseItemRec(session, doc);
                TOxCvFileItemRec file;
                file.Id = item.Id;
                file.FileItemFlags = 0x20;
                agent.WriteFileItemRec(session, file);
                if (item.Extension == QLatin1String("pdf"))
                    content = MakePdf(item.Text);
                else if (item.Extension == QLatin1String("html"))
                    content = "<html><head><title>t</title><style>p{}</style></head><body><p>" + item.Text.toUtf8()
                        + "</p></body></html>";
                else
                    content = item.Text.toUtf8();
            }
            std::unique_ptr<TOxStream> stream = agent.OpenContentWriteStream(session, item.Id);
            stream->WriteBuffer(content.constData(), content.size());
            agent.CloseContentWriteStream(session, std::move(stream));
        }
        agent.CommitTransaction(session);
    }
}

qint64 Percentile(QList<qint64> values, int percent)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, values.size() * percent / 100)];
}

qint64 QueryInt(TOxSqliteDatabase& database, const QString& sql)
{
    TOxSqliteStatement statement(database, sql);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}

// Where one foreground commit spent its time, in milliseconds.
struct TWrite {
    qint64 Total = 0;
    // Taking the write lock: another connection held it.
    qint64 Lock = 0;
    qint64 Write = 0;
    // The commit: the flush to disk, and a checkpoint when the log was full.
    qint64 Commit = 0;
    // Ready to run but given no processor: the machine's load.
    qint64 Queued = 0;
    // The database file itself was written meanwhile: a checkpoint ran.
    bool Checkpointed = false;
};

struct TRun {
    double Seconds = 0;
    qint64 LongestWriteMs = 0;
    int Writes = 0;
    QList<qint64> WriteMs;
    QList<TWrite> Parts;
    // The reader's screenfuls, in milliseconds each.
    QList<qint64> ReadMs;
};

// Nanoseconds the calling thread has waited on a run queue (Linux schedstat).
qint64 QueuedNs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// When the database file was last written, in nanoseconds; commits go to the
// log, so only a checkpoint writes the file.
qint64 FileWrittenNs(const QByteArray& path)
{
    struct stat status;
    if (::stat(path.constData(), &status) != 0)
        return 0;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// A foreground session commits a small change every 100 ms until stop; each
// commit is timed in its parts (the same transaction the write would take
// by itself).
std::thread StartForegroundWriter(TOxCvRepositoryAgentLocal& agent, std::atomic<bool>& stop, TRun& run)
{
    return std::thread([&] {
        const qint32 own = agent.OpenSession();
        const QByteArray databasePath
            = QFile::encodeName(JoinPath(agent.GetDBDirectory(), OxRepositoryDatabaseFileName));
        TOxCvItemRec rec;
        rec.Id = NewGUIDString();
        try {
            agent.WriteItemRec(own, rec);
        } catch (const Exception& error) {
            std::fprintf(stderr, "foreground write failed: %s\n", qPrintable(error.Message()));
        }
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            TWrite parts;
            const qint64 queuedBefore = QueuedNs();
            const qint64 writtenBefore = FileWrittenNs(databasePath);
            QElapsedTimer timer;
            timer.start();
            rec.Category = QString::number(run.Writes);
            try {
                agent.StartTransaction(own);
                parts.Lock = timer.elapsed();
                agent.WriteItemRec(own, rec);
                parts.Write = timer.elapsed() - parts.Lock;
                agent.CommitTransaction(own);
                parts.Commit = timer.elapsed() - parts.Lock - parts.Write;
            } catch (const Exception& error) {
                std::fprintf(stderr, "foreground write failed after %lld ms: %s\n",
                    static_cast<long long>(timer.elapsed()), qPrintable(error.Message()));
                try {
                    agent.RollbackTransaction(own);
                } catch (const Exception&) {
                }
            }
            parts.Total = timer.elapsed();
            parts.Queued = (QueuedNs() - queuedBefore) / 1000000;
            parts.Checkpointed = FileWrittenNs(databasePath) != writtenBefore;
            run.LongestWriteMs = std::max(run.LongestWriteMs, parts.Total);
            run.WriteMs << parts.Total;
            run.Parts << parts;
            ++run.Writes;
        }
        agent.CloseSession(own);
    });
}

// A foreground session reads a screenful of 30 items every 50 ms until stop,
// as a list being scrolled does.
std::thread StartForegroundReader(
    TOxCvRepositoryAgentLocal& agent, const QList<TItem>& items, std::atomic<bool>& stop, TRun& run)
{
    return std::thread([&] {
        const qint32 own = agent.OpenSession();
        int next = 0;
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QElapsedTimer timer;
            timer.start();
            try {
                for (int i = 0; i < 30 && !items.isEmpty(); ++i) {
                    TOxCvItemRec rec;
                    agent.ReadItemRec(own, items[next++ % items.size()].Id, rec);
                }
            } catch (const Exception& error) {
                std::fprintf(stderr, "foreground read failed: %s\n", qPrintable(error.Message()));
            }
            run.ReadMs << timer.elapsed();
        }
        agent.CloseSession(own);
    });
}

// The floor of the foreground: its commits and reads with nothing else running.
TRun ForegroundAlone(TOxCvRepositoryAgentLocal& agent, const QList<TItem>& items, int milliseconds)
{
    std::atomic<bool> stop { false };
    TRun run;
    std::thread writer = StartForegroundWriter(agent, stop, run);
    std::thread reader = StartForegroundReader(agent, items, stop, run);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    stop = true;
    writer.join();
    reader.join();
    return run;
}

// Posts a request for every item (a whole-item request for a note, as the
// Reindex command queues it; a content request for a file) and waits until
// all are served, while the foreground writes and reads.
TRun IndexItems(TOxCvRepositoryAgentLocal& agent, TOxIndexService& service, qint32 session, const QList<TItem>& items)
{
    std::atomic<bool> stop { false };
    TRun run;
    std::thread writer = StartForegroundWriter(agent, stop, run);
    std::thread reader = StartForegroundReader(agent, items, stop, run);
    QElapsedTimer timer;
    timer.start();
    for (const TItem& item : items)
        service.PostRequest(item.IsNote() ? isrReindex : isrAddContent, MakeRQId(agent.GetReposId(), item.Id),
            QString(), item.IsNote() ? OxContentTypeNote : 1, 0);
    while (!(service.IsIdle() && agent.GetIndexRequestCount(session) == 0)) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.Seconds = timer.elapsed() / 1000.0;
    stop = true;
    writer.join();
    reader.join();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    QCoreApplication app(argc, argv);
    QList<int> noteCounts;
    int pdfCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--pdf" && i + 1 < argc)
            pdfCount = std::atoi(argv[++i]);
        else
            noteCounts << std::atoi(argv[i]);
    }
    if (noteCounts.isEmpty())
        noteCounts = { 1000, 10000 };

    {
        TOxIndexService defaults;
        const TOxIndexPacer pacer;
        std::printf("the index service as the program makes it: adaptive pause %s, at most %d ms after a request "
                    "while the user or a foreground commit was busy in the last %d ms, as long again as a request "
                    "took while the load average exceeds the processors; batches of up to %d requests, %lld "
                    "characters or %d ms; indexing thread at normal priority\n",
            defaults.AdaptivePause ? "on" : "off", defaults.PauseAfterRequestMs, pacer.QuietMs, defaults.BatchRequests,
            static_cast<long long>(defaults.BatchChars), defaults.BatchMs);
    }

    const auto report = [](const char* phase, const TRun& run) {
        std::printf("  foreground %s: %d commits, median %lld ms, p95 %lld ms, longest %lld ms; %lld reads of 30 "
                    "items, median %lld ms, longest %lld ms\n",
            phase, run.Writes, static_cast<long long>(Percentile(run.WriteMs, 50)),
            static_cast<long long>(Percentile(run.WriteMs, 95)), static_cast<long long>(run.LongestWriteMs),
            static_cast<long long>(run.ReadMs.size()), static_cast<long long>(Percentile(run.ReadMs, 50)),
            static_cast<long long>(Percentile(run.ReadMs, 100)));
    };
    // The slowest commits in their parts, and how the waits spread.
    const auto detail = [](const char* phase, const TRun& run) {
        QList<TWrite> slowest = run.Parts;
        std::sort(slowest.begin(), slowest.end(), [](const TWrite& a, const TWrite& b) { return a.Total > b.Total; });
        std::printf("    %s, slowest commits (total = lock + write + commit; queued for a processor; c: a checkpoint "
                    "wrote the database meanwhile):",
            phase);
        for (qsizetype i = 0; i < std::min<qsizetype>(5, slowest.size()); ++i)
            std::printf(" %lld=%lld+%lld+%lld;q%lld%s", static_cast<long long>(slowest[i].Total),
                static_cast<long long>(slowest[i].Lock), static_cast<long long>(slowest[i].Write),
                static_cast<long long>(slowest[i].Commit), static_cast<long long>(slowest[i].Queued),
                slowest[i].Checkpointed ? "c" : "");
        std::printf("\n    %s, commits by wait:", phase);
        const qint64 bounds[] = { 5, 10, 20, 50, 100, 150, 250, 500 };
        qsizetype below = 0;
        for (const qint64 bound : bounds) {
            const qsizetype count
                = std::count_if(run.WriteMs.begin(), run.WriteMs.end(), [&](qint64 ms) { return ms < bound; });
            std::printf(" <%lld:%lld", static_cast<long long>(bound), static_cast<long long>(count - below));
            below = count;
        }
        std::printf(" more:%lld\n", static_cast<long long>(run.WriteMs.size() - below));
        const auto part = [&](const char* name, qint64 TWrite::*field) {
            QList<qint64> values;
            for (const TWrite& write : run.Parts)
                values << write.*field;
            std::printf("    %s, %s: median %lld ms, p95 %lld ms, longest %lld ms\n", phase, name,
                static_cast<long long>(Percentile(values, 50)), static_cast<long long>(Percentile(values, 95)),
                static_cast<long long>(Percentile(values, 100)));
        };
        part("lock wait", &TWrite::Lock);
        part("commit", &TWrite::Commit);
        part("queued for a processor", &TWrite::Queued);
    };

    for (const int noteCount : std::as_const(noteCounts)) {
        QTemporaryDir root;
        const QString dbDir = root.filePath(QStringLiteral("db"));
        const QString privateDir = root.filePath(QStringLiteral("private"));
        QDir().mkpath(dbDir);
        QDir().mkpath(privateDir);
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        const qint32 session = agent->OpenSession();

        QList<TItem> notes;
        QList<TItem> pdfItems;
        qint64 textBytes = 0;
        for (int i = 0; i < noteCount; ++i) {
            TItem item { NewGUIDString(), QStringLiteral("note"), SyntheticText(quint32(i), 300) };
            textBytes += item.Text.toUtf8().size();
            notes << item;
        }
        for (int i = 0; i < pdfCount; ++i)
            pdfItems << TItem { NewGUIDString(), QStringLiteral("pdf"), SyntheticText(quint32(100000 + i), 300) };
        // No index service yet: the stores queue nothing.
        StoreItems(*agent, session, notes);
        StoreItems(*agent, session, pdfItems);

        TOxIndexService service;
        service.PdfToTextExePath = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        service.RegisterRepository(agent, session);
        service.Initialize(session);
        service.Start();

        const TRun alone = ForegroundAlone(*agent, notes, 3000);
        const TRun text = IndexItems(*agent, service, session, notes);
        const TRun pdf = pdfItems.isEmpty() ? TRun() : IndexItems(*agent, service, session, pdfItems);
        service.Shutdown();

        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
        const qint64 rows = QueryInt(database, QStringLiteral("SELECT COUNT(*) FROM WordIndexContent"));

        // The floor: the same texts in a plain FTS5 table, one transaction.
        const QString floorPath = root.filePath(QStringLiteral("floor.db"));
        auto floorConnection = OxOpenFloorDatabase(floorPath, sofReadWrite | sofCreate | sofOneThreadAtATime);
        TOxSqliteDatabase& floor = *floorConnection;
        floor.Exec(QStringLiteral("CREATE VIRTUAL TABLE t USING fts5(body)"));
        QElapsedTimer timer;
        timer.start();
        floor.Exec(QStringLiteral("BEGIN"));
        {
            TOxSqliteStatement insert(floor, QStringLiteral("INSERT INTO t(body) VALUES (?1)"));
            for (const TItem& item : std::as_const(notes)) {
                insert.BindText(1, item.Text);
                insert.Step();
                insert.Reset();
            }
        }
        floor.Exec(QStringLiteral("COMMIT"));
        const double floorSeconds = timer.elapsed() / 1000.0;

        std::printf("backlog of %d notes (%.1f MB of text), %d PDF files:\n", noteCount, textBytes / 1e6, pdfCount);
        std::printf("  index service, notes: %.1f items/s (%.2f s; %lld content rows)\n", noteCount / text.Seconds,
            text.Seconds, static_cast<long long>(rows));
        if (pdfCount > 0)
            std::printf(
                "  index service, PDF through pdftotext: %.1f items/s (%.2f s)\n", pdfCount / pdf.Seconds, pdf.Seconds);
        std::printf("  FTS5 floor (raw text, one transaction): %.1f items/s\n", noteCount / floorSeconds);
        report("alone (the floor)", alone);
        detail("alone", alone);
        report("while the notes were indexed", text);
        detail("notes", text);
        if (pdfCount > 0) {
            report("while PDF files were indexed", pdf);
            detail("PDF", pdf);
        }
    }
    return 0;
}
