// Discussion downloads and group opening over a real repository.
//
// 1. 300 headers from the scripted news server on loopback become postings
//    (with their thread placing and one commit) in a repository that already
//    holds 20,000 postings, beside 300 plain items created and committed
//    through the same services. Target: within 2x.
// 2. A group of 10,000 threads opened from its quick table beside its rows
//    built from the repository. Target: the quick table 5x faster.
// 3. 30,000 headers (threads of three, downloaded newest first as the
//    program does: one batch of its 300 a download, each committed) into an
//    empty group, then 30,000 more into that group, beside 30,000 plain items
//    created and committed in the same batches. Targets: the second 30,000
//    within 2x of the plain items, and the time per header the same for both.
// 4. A 50 MB article fetched into the store and then read from it as the
//    preview reads it (the reader's own settings, its page written): the
//    rise of the peak resident size over what the process held before, and
//    the time. Target: the peak rise a small part of the article's size.
// Each figure over several runs, with the spread.
//
//   discussions_bench [stored postings, default 20000] [threads, default 10000] [runs, default 5]
//                     [large download, default 30000] [its runs, default 3] [article MB, default 50]

#include "OxBenchMemory.h"
#include "OxBenchSqlite.h"
#include "OxCvInclude.h"
#include "OxDataModule.h"
#include "OxDiscussionsLib.h"
#include "OxUCommands.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUDiscDownload.h"
#include "OxUDiscPostingStore.h"
#include "OxUDiscTreeModel.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUNewsPost.h"
#include "OxUObjectPool.h"
#include "OxUQuickTable.h"
#include "support/OxDiscRepositoryTestSupport.h"
#include "support/OxNntpPythonPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Hands back only the item; the relationship that CreateChildItemOfType also fills is dropped
// here. Nothing is committed, so callers decide how many new items share one CommitMainUpdates,
// and that grouping is part of what the timings compare.
IOxCvItemPtr NewChild(const IOxCvItemPtr& parent, quint8 type, const QString& caption)
{
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> place;
    CreateChildItemOfType(type, parent, caption, item, place, OxNatureHolding);
    return item;
}

// Postings of another group, so that message ids are looked up among many.
void FillPostings(const IOxCvItemPtr& group, int count, const QString& prefix)
{
    for (int i = 0; i < count; ++i) {
        auto item = NewChild(group, OxItemTypeDiscPosting, QStringLiteral("Stored %1").arg(i));
        // The cast is to a reference, so an item of another kind ends in std::bad_cast rather than
        // a null pointer.
        auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
        // The prefix keeps the ids of the two filled groups apart, and neither prefix matches the
        // r<run>-<n> ids made by Articles, so a downloaded header does not meet a stored posting
        // with its own id.
        posting.SetMsgId(QStringLiteral("%1-%2@bench").arg(prefix).arg(i));
        posting.SetMsgIndex(i + 1);
        posting.SetSubject(QStringLiteral("Stored %1").arg(i));
        posting.SetFromName(QStringLiteral("Ann"));
        posting.SetIsUnread(true);
        // Commits after items 499, 999 and so on, which bounds the updates waiting at any time.
        // With 1200 postings two commits fall inside the loop and the one after it takes the last
        // 200.
        if (i % 500 == 499)
            CommitMainUpdates();
    }
    CommitMainUpdates();
}

// 300 articles of the run: every third one answers the one before it.
QJsonArray Articles(int run, int count)
{
    QJsonArray articles;
    for (int n = 1; n <= count; ++n) {
        // The run number is part of each id, as in <r0-3@bench>, because the groups of earlier
        // runs stay in the repository and their ids must not turn up again.
        QString text
            = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                             "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <r%2-%3@bench>\n")
                  .arg(n % 3 == 0 ? QStringLiteral("Re: Topic %1").arg(n - 1) : QStringLiteral("Topic %1").arg(n))
                  .arg(run)
                  .arg(n);
        // Article 3 answers 2, article 6 answers 5, so 300 articles hold 100 replies to place. The
        // line has to be added before the body, since the empty line put in by the next append
        // ends the headers.
        if (n % 3 == 0)
            text += QStringLiteral("References: <r%1-%2@bench>\n").arg(run).arg(n - 1);
        articles.append(QJsonObject { { "number", n }, { "text", text + QStringLiteral("\nBody\n") } });
    }
    return articles;
}

// Headers downloaded in the program's batches until the count is reached;
// the processor time spent.
double DownloadBatches(TOxDiscLoopbackDownload& download, int count, TOxBenchClock& clock, int& received)
{
    // Restarts the caller's clock itself, so connecting and opening stay out of the figure. The
    // count is checked only between batches: asked for 1000 with batches of 300, it receives 1200.
    // A batch that brings nothing ends the loop early, so callers must divide by the received
    // number, not by the count they asked for.
    received = 0;
    clock.Restart();
    while (received < count) {
        const int got = download.Download.GetMissingHeaders();
        download.Commit();
        if (got == 0)
            break;
        received += got;
    }
    return clock.ProcessorMs();
}

// Sorts its own copy, so the caller's list keeps the order of the runs. The list must not be
// empty, which the lower bound of 1 on both run counts ensures. For an even count the median is
// the upper of the middle two: of four values, the third smallest.
QString Spread(QList<double> values, int decimals = 1)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1..%2 (median %3)")
        .arg(values.first(), 0, 'f', decimals)
        .arg(values.last(), 0, 'f', decimals)
        .arg(values[values.size() / 2], 0, 'f', decimals);
}

} // namespace

// Runs the parts one after another in one process. The first three share one repository in a
// temporary folder, and what each part stores stays there, so later downloads look up their ids
// among the postings of the earlier parts as well. The last part needs only a news reader and its
// folders. A news server that does not start ends the program with 1.
int main(int argc, char** argv)
{
    OxPrepareHeap();
    // Line buffering makes each result appear as soon as its run ends, also when the output goes
    // to a file or a pipe, where it would otherwise be held back in blocks.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is then raised to the lower bound. Only the stored
    // postings may be 0, which leaves that group empty; the run counts need at least one value for
    // Spread.
    const int stored = argc > 1 ? std::max(0, atoi(argv[1])) : 20000;
    const int threads = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    const int headers = 300;
    QTemporaryDir temp;
    // Set before the program's classes are registered and the controller is made, so whatever
    // reads the variable during their setup already finds the temporary folder.
    qputenv("CORVELLE_REGISTRY_ROOT", temp.filePath(QStringLiteral("registry")).toUtf8());
    for (const char* folder : { "db", "tmp", "work", "tables" })
        QDir().mkpath(temp.filePath(QLatin1String(folder)));
    RegisterProgramClasses();

    auto controller = std::make_unique<TOxCvRepositoriesController>();
    controller->IsRunning = [] { return true; };
    SetRepositoriesCtlr(controller.get());
    // Declared after the controller and therefore destroyed before it; the temporary folder,
    // declared earlier still, is removed after both.
    auto dm = std::make_unique<TDM1>();
    dm->SetAppState(apsRunning);
    controller->SetMainContext(dm->MainContext());
    InstallCommandServices();
    TOxRepositoryValues values;
    values.DBDirectory = temp.filePath(QStringLiteral("db"));
    values.TmpDirectory = temp.filePath(QStringLiteral("tmp"));
    values.LocalWorkDirectory = temp.filePath(QStringLiteral("work"));
    controller->OpenDefaultRepository(values);
    const QString reposId = controller->GetDefaultRepositoryId();
    const TOxRQId rootId = MakeRQId(reposId, OxRootItemId);

    TOxBenchClock clock;
    {
        auto other = NewChild(FindItem(rootId), OxItemTypeDiscGroup, QStringLiteral("misc.stored"));
        FillPostings(other, stored, QStringLiteral("stored"));
    }
    std::printf("stored %d postings in %.0f ms\n", stored, clock.WallMs());

    QList<double> postingMs;
    QList<double> plainMs;
    QList<double> downloadRatios;
    for (int run = 0; run < runs; ++run) {
        TOxNntpPythonPeer peer(QJsonObject { { "articles", Articles(run, headers) } });
        if (peer.Port() == 0) {
            std::printf("the news server did not start: %s\n", qPrintable(peer.ErrorText()));
            return 1;
        }
        auto group = NewChild(FindItem(rootId), OxItemTypeDiscGroup, QStringLiteral("misc.test %1").arg(run));
        // Commits the new group now, so that its creation is not charged to the download. For the
        // same reason the reader connects before the clock restarts, while opening the download is
        // timed.
        CommitMainUpdates();
        TOxDiscLoopbackDownload download(group, peer.Port());
        download.Reader.Connect();
        clock.Restart();
        download.Download.Open();
        const int received = download.Download.GetNewHeaders();
        download.Commit();
        const double posting = clock.ProcessorMs();
        const double postingWall = clock.WallMs();

        auto folder = NewChild(FindItem(rootId), OxItemTypeFolder, QStringLiteral("Plain %1").arg(run));
        CommitMainUpdates();
        clock.Restart();
        for (int i = 0; i < headers; ++i)
            NewChild(folder, OxItemTypeFolder, QStringLiteral("Item %1").arg(i));
        // One commit for the whole batch, to match the single commit of the download above.
        CommitMainUpdates();
        const double plain = clock.ProcessorMs();
        const double plainWall = clock.WallMs();
        postingMs << posting;
        plainMs << plain;
        // Above 1 the download is the slower side: 30 ms beside 20 ms gives 1.5x. The floor of
        // 0.001 ms avoids a division by zero. Ratios use processor time; the wall times are only
        // printed.
        downloadRatios << posting / std::max(plain, 0.001);
        std::printf("run %d: %d headers into postings %.1f ms processor (%.1f wall, %d rows) beside %d plain items "
                    "%.1f ms processor (%.1f wall): %.2fx\n",
            run + 1, received, posting, postingWall, download.Model.rowCount(), headers, plain, plainWall,
            downloadRatios.last());
    }
    std::printf("download beside plain items over %d runs (target within 2x): %s; postings %s ms, plain %s ms\n", runs,
        qPrintable(Spread(downloadRatios)), qPrintable(Spread(postingMs)), qPrintable(Spread(plainMs)));

    clock.Restart();
    auto big = NewChild(FindItem(rootId), OxItemTypeDiscGroup, QStringLiteral("misc.big"));
    FillPostings(big, threads, QStringLiteral("thread"));
    // The id outlives the item, which is released below; each run finds the group again through
    // it.
    const TOxRQId bigId = big->GetRQId();
    std::printf("stored a group of %d threads in %.0f ms\n", threads, clock.WallMs());
    const QString tables = temp.filePath(QStringLiteral("tables"));
    {
        TOxDiscRepositoryPostingStore store(big);
        TOxQTDiscPostingRecList rows;
        // The empty parent id asks for the top level. FillPostings puts every posting directly
        // under the group and gives it no references, so each one is a thread of its own.
        store.PostingChildren({}, rows);
        SaveQuickTable(tables, bigId.EntityId, rows);
    }
    big.reset();
    QList<double> openRatios;
    QList<double> tableMs;
    QList<double> repositoryMs;
    for (int run = 0; run < runs; ++run) {
        // A fresh context each run, as after a start.
        dm->MainContext()->CloseAllSessions();
        TOxDiscTreeModel fromTable;
        clock.Restart();
        TOxQTDiscPostingRecList cached;
        LoadQuickTable(tables, bigId.EntityId, cached);
        fromTable.SetTopRecords(std::move(cached));
        const double table = clock.ProcessorMs();

        // Closed again so that the repository side does not profit from anything loaded since the
        // run began. Finding the group item is inside its timed part.
        dm->MainContext()->CloseAllSessions();
        TOxDiscTreeModel fromRepository;
        clock.Restart();
        TOxDiscRepositoryPostingStore store(FindItem(bigId));
        TOxQTDiscPostingRecList rows;
        store.PostingChildren({}, rows);
        fromRepository.SetTopRecords(std::move(rows));
        const double repository = clock.ProcessorMs();
        tableMs << table;
        repositoryMs << repository;
        // The other way round from the download ratios: here the repository time is on top, so
        // larger is better. 200 ms beside 20 ms gives 10x, which meets the target of 5x.
        openRatios << repository / std::max(table, 0.001);
        std::printf("run %d: %d rows from the quick table %.1f ms processor, %d from the repository %.1f ms: %.1fx\n",
            run + 1, fromTable.rowCount(), table, fromRepository.rowCount(), repository, openRatios.last());
    }
    std::printf(
        "quick table beside the repository over %d runs (target 5x faster): %s; table %s ms, repository %s ms\n", runs,
        qPrintable(Spread(openRatios)), qPrintable(Spread(tableMs)), qPrintable(Spread(repositoryMs)));

    const int large = argc > 4 ? std::max(300, atoi(argv[4])) : 30000;
    const int largeRuns = argc > 5 ? std::max(1, atoi(argv[5])) : 3;
    QList<double> firstPerHeader;
    QList<double> secondPerHeader;
    QList<double> largePlainPerItem;
    QList<double> largeRatios;
    QList<double> sizeRatios;
    for (int run = 0; run < largeRuns; ++run) {
        // Twice the count, because the same group is filled in two halves: the default of 30000
        // needs 60000 articles on the server.
        TOxNntpPythonPeer peer(OxDiscThreadedArticles(100 + run, 2 * large));
        if (peer.Port() == 0) {
            std::printf("the news server did not start: %s\n", qPrintable(peer.ErrorText()));
            return 1;
        }
        auto group = NewChild(FindItem(rootId), OxItemTypeDiscGroup, QStringLiteral("misc.large %1").arg(run));
        CommitMainUpdates();
        TOxDiscLoopbackDownload download(group, peer.Port());
        download.Reader.Connect();
        download.Download.Open();
        int first = 0;
        int second = 0;
        const double firstMs = DownloadBatches(download, large, clock, first);
        // Goes on with the same download object and group, so these headers arrive while the first
        // half is already in place.
        const double secondMs = DownloadBatches(download, large, clock, second);

        auto folder = NewChild(FindItem(rootId), OxItemTypeFolder, QStringLiteral("Large plain %1").arg(run));
        CommitMainUpdates();
        clock.Restart();
        for (int i = 0; i < large; ++i) {
            NewChild(folder, OxItemTypeFolder, QStringLiteral("Item %1").arg(i));
            // Commits every 300 items like the download batches, so both sides carry the same
            // commit cost. For 1000 items that is three commits here and a last one for the
            // remaining 100.
            if (i % 300 == 299)
                CommitMainUpdates();
        }
        CommitMainUpdates();
        const double plainMs = clock.ProcessorMs();
        // The lower bound of 1 covers a download that received nothing. The plain items need no
        // such guard, as large is at least 300.
        firstPerHeader << firstMs / std::max(first, 1);
        secondPerHeader << secondMs / std::max(second, 1);
        largePlainPerItem << plainMs / large;
        largeRatios << secondPerHeader.last() / std::max(largePlainPerItem.last(), 0.0001);
        // Shows whether the cost of a header grows with the group: 0.30 ms in both halves gives
        // 1x, while 0.60 ms in the second gives 2x.
        sizeRatios << secondPerHeader.last() / std::max(firstPerHeader.last(), 0.0001);
        std::printf(
            "large run %d: %d headers into an empty group %.3f ms each, %d more into it %.3f ms each (%d rows), "
            "%d plain items %.3f ms each: %.2fx the plain items, %.2fx the first %d\n",
            run + 1, first, firstPerHeader.last(), second, secondPerHeader.last(), download.Model.rowCount(), large,
            largePlainPerItem.last(), largeRatios.last(), sizeRatios.last(), large);
        group.reset();
        dm->MainContext()->CloseAllSessions();
    }
    std::printf("%d headers into a group holding %d beside plain items over %d runs (target within 2x): %s; second "
                "beside first (target 1x): %s; ms a header %s then %s, a plain item %s\n",
        large, large, largeRuns, qPrintable(Spread(largeRatios, 2)), qPrintable(Spread(sizeRatios, 2)),
        qPrintable(Spread(firstPerHeader, 3)), qPrintable(Spread(secondPerHeader, 3)),
        qPrintable(Spread(largePlainPerItem, 3)));

    const int articleMb = argc > 6 ? std::max(1, atoi(argv[6])) : 50;
    {
        TOxNntpPythonPeer peer(QJsonObject {
            { "big_articles", QJsonArray { QJsonObject { { "number", 1 }, { "bytes", articleMb * 1024 * 1024 } } } } });
        if (peer.Port() == 0) {
            std::printf("the news server did not start: %s\n", qPrintable(peer.ErrorText()));
            return 1;
        }
        TOxNNTPNewsReader reader;
        reader.SetHost(QStringLiteral("127.0.0.1"));
        reader.SetPort(peer.Port());
        reader.SetActiveGroup(QStringLiteral("misc.test"));
        reader.SetBodyStorageLocation(temp.filePath(QStringLiteral("bodies")));
        reader.RenderingStyle.SetTempDir(temp.filePath(QStringLiteral("pictures")));
        reader.RenderingStyle.RenderPlainTextAs = rptHtml;
        QDir().mkpath(temp.filePath(QStringLiteral("bodies")));
        // Each call starts with a new post under the same message id, so no body is carried over
        // in the post itself. The first call fetches the article and later ones find it in the
        // store.
        const auto read = [&](const QString& what) {
            TOxPost post;
            post.MessageId = QStringLiteral("big1@peer.test");
            post.ByteCount = articleMb * 1024 * 1024;
            // The peak must be reset before the read, or the high-water mark left by the earlier
            // parts would hide the rise. Both values are in KiB: 184320 held before and a peak of
            // 204800 give a rise of 20 MB.
            ResetPeak();
            const qint64 before = StatusKiB("VmRSS:");
            clock.Restart();
            const bool ok = reader.GetArticle(post);
            const double ms = clock.WallMs();
            const qint64 peak = StatusKiB("VmHWM:");
            const TOxPostBody& body = OxPostBody(post);
            // A page size of -1 means that no page file was written.
            std::printf("%s: %s in %.0f ms wall, peak %lld MB over the %lld MB held before, page %lld MB\n",
                qPrintable(what), ok ? "read" : "FAILED", ms, (peak - before) / 1024, before / 1024,
                body.PageFile.isEmpty() ? -1 : QFileInfo(body.PageFile).size() / (1024 * 1024));
            return std::pair { ms, double(peak - before) / 1024 };
        };
        // The result is dropped on purpose of the comparison: the fetch is printed but stays out
        // of the spread, which covers reads from the store only.
        read(QStringLiteral("%1 MB article fetched into the store").arg(articleMb));
        QList<double> articleMs;
        QList<double> articlePeak;
        for (int run = 0; run < largeRuns; ++run) {
            const auto [ms, peak] = read(QStringLiteral("run %1: read from the store").arg(run + 1));
            articleMs << ms;
            articlePeak << peak;
        }
        std::printf("%d MB article from the store over %d runs: peak rise %s MB, %s ms\n", articleMb, largeRuns,
            qPrintable(Spread(articlePeak, 0)), qPrintable(Spread(articleMs, 0)));
    }

    // The sessions close while the services and the controller are still installed. The global
    // controller pointer is a plain one taken from the unique_ptr, so it is cleared before the
    // controller is destroyed at the end of main.
    dm->MainContext()->CloseAllSessions();
    SetCmdServices(nullptr);
    SetRepositoriesCtlr(nullptr);
    return 0;
}
