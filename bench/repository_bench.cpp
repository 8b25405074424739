// Stores a folder tree of items with their holding relationships in one
// commit, loads the whole tree back and deletes the subtree, once through the
// local repository agent and once with plain prepared SQLite statements in
// one transaction each (the floor), and prints items per second for both.
//
//   repository_bench [item count, default 10000] [--no-change-receiver]
//                    [--read-in-transaction] [--rounds N, default 4]
//
// The same tree is then written, loaded (cold cache, then warm) and erased
// through the information services in a session of a repositories context,
// as the program does: new items queued as pending updates and committed in
// one transaction, the tree read item by item with the relationship ids of
// each item, the subtree erased by erasing its top relationship.
//
// Every phase runs as one turn of the event loop, as the program runs what a
// user asked for: a session's queries in one turn then share one read
// snapshot, as they do in the program.
//
// Each phase shows its elapsed-time ratio to the floor and, beside it, the
// ratio of the processor time the process spent, which a loaded machine
// disturbs less (it leaves out waiting for the disk).
//
// Each side (the agent, the floor, the services) runs in a process of its
// own, started afresh, so that none finds memory another freed. The sides run
// in rounds (--rounds, at least 3), agent, floor, services in one round and
// the reverse in the next: this machine changes speed for seconds at a time,
// and a program measured once beside a floor measured once takes such a
// change into its ratio. The table gives the rounds' totals; below it each
// phase's ratio with the least and most of the rounds, then every round.
//
// Without a change receiver the agent makes no change notices, which shows
// what holding and delivering them costs. The agent and the services read
// outside a transaction, as their callers do; with --read-in-transaction the
// agent reads inside one, like the floor.
//
//   repository_bench --growth [largest size, default 100000] [--random-ids]
//
// Writes into a growing repository instead: folders of a thousand items below
// the root, committed 5,000 items a transaction, through the agent, through
// the services and with plain statements (the floor), each into its own file,
// and prints the cost an item of the batches written once the repository
// holds 10,000, 100,000 and (when asked) 1,000,000 items, each side in a
// process of its own, once. With --random-ids
// every id is a random GUID, as the program made them before its ids rose
// with time: a random key lands on a random page of each index.

#include "OxBenchEventLoop.h"
#include "OxBenchRounds.h"
#include "OxBenchSqlite.h"
#include "OxBenchTree.h"
#include "OxUCvFolderItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUObjectPool.h"
#include "OxUToolsText.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

// The floor's own statements, written as plain SQL once for every phase.
const QString FloorInsertItemSql
    = QStringLiteral("INSERT INTO Items (Id, ItemType, IsEmbedded, HasChildren, HasAttachments, ItemFlags, "
                     "ChildrenSortStyle, CreatedTimestamp, LastModified, LastIndexed, Category, Descrip, "
                     "ImageIndex, DuplicateCaptionsHolding, DuplicateCaptionsReference, "
                     "DuplicateCaptionsEmbedding, OwnerId) "
                     "VALUES (?1, 0, 0, 0, 0, 0, 0, ?2, ?2, 0, '', ?3, 0, 0, 0, 0, '')");
const QString FloorInsertRelshipSql
    = QStringLiteral("INSERT INTO Relationships (Id, RelationshipType, RelationshipNature, "
                     "FromItemReposId, FromItemId, ToItemReposId, ToItemId, Caption, SeqNr, "
                     "CreatedTimestamp, LastModified, RelationshipFlags) "
                     "VALUES (?1, 0, 0, ?2, ?3, ?2, ?4, ?5, 0, ?6, ?6, 0)");

TOxCvItemRec ItemRec(const TreeNode& node, int index)
{
    TOxCvItemRec rec;
    rec.Id = node.Id;
    rec.ItemType = 0;
    rec.CreatedTimestamp = TOxDateTime::FromDate(QDate(2024, 5, 1), QTime(12, 0));
    rec.LastModified = rec.CreatedTimestamp;
    rec.Descrip = QStringLiteral("Folder number %1").arg(index);
    return rec;
}

TOxCvRelshipRec RelshipRec(const QString& reposId, const TreeNode& node, const QString& parentId, int index)
{
    TOxCvRelshipRec rec;
    rec.Id = NewGUIDString();
    rec.RelationshipType = 0;
    rec.RelationshipNature = 0;
    rec.FromItem = MakeRQId(reposId, parentId);
    rec.ToItem = MakeRQId(reposId, node.Id);
    rec.Caption = QStringLiteral("Item %1").arg(index);
    rec.CreatedTimestamp = TOxDateTime::FromDate(QDate(2024, 5, 1), QTime(12, 0));
    rec.LastModified = rec.CreatedTimestamp;
    return rec;
}

double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The processor time of the last phase measured: on a loaded machine it
// varies less than the elapsed time, though it leaves out waiting for the disk.
double gCpuSeconds = 0;
// The page faults of the last phase: memory touched for the first time costs
// the program most where it makes many small objects.
long gPageFaults = 0;

// The system's share of the last phase's processor time: page faults and
// writes to the file.
double gSystemSeconds = 0;

long MinorPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double SystemSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(const std::function<int()>& run, int& items)
{
    double seconds = 0;
    // Each phase is one turn of the event loop, as a user's action is.
    OxBenchInTurn([&] {
        QElapsedTimer timer;
        const long faultsStart = MinorPageFaults();
        const double systemStart = SystemSeconds();
        const double cpuStart = ProcessCpuSeconds();
        timer.start();
        items = run();
        seconds = double(timer.nsecsElapsed()) / 1e9;
        gCpuSeconds = ProcessCpuSeconds() - cpuStart;
        gPageFaults = MinorPageFaults() - faultsStart;
        gSystemSeconds = SystemSeconds() - systemStart;
    });
    return seconds;
}

QString RepositoryFile(const QString& folder)
{
    QDirIterator files(folder, { OxRepositoryDatabaseFileName }, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

// Says what the side's write phase added to each table, so that a floor
// writing other rows than the program shows.
void PrintWrittenRows(const char* side, const QString& file, const QMap<QString, qint64>& before)
{
    std::printf("%s: the write added %s\n", side, qPrintable(OxRowChanges(before, OxTableRows(file))));
}

struct Phase {
    const char* Name;
    // The name in a round's line.
    const char* Short = "";
    double AgentSeconds = 0;
    double FloorSeconds = 0;
    double AgentCpuSeconds = 0;
    double FloorCpuSeconds = 0;
    int AgentItems = 0;
    int FloorItems = 0;
};

// ---- Through the agent ----

struct Options {
    int Count = 10000;
    bool WithChangeReceiver = true;
    bool ReadInTransaction = false;
};

void RunAgent(const QString& folder, const QList<TreeNode>& tree, const Options& options, QList<Phase>& phases)
{
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder);
    agent->SetPrivateDir(folder);
    int notices = 0;
    if (options.WithChangeReceiver)
        agent->SetOnChange([&](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor>, qint32) { ++notices; });
    const qint32 session = agent->OpenSession();
    const QString reposId = agent->GetReposId();
    const QString rootId = agent->GetRootItemId(session);
    const QString file = RepositoryFile(folder);
    const QMap<QString, qint64> rowsBefore = OxTableRows(file);

    phases[0].AgentSeconds = Seconds(
        [&] {
            agent->StartTransaction(session);
            for (int i = 0; i < tree.size(); ++i) {
                TOxCvItemRec item = ItemRec(tree[i], i);
                agent->WriteItemRec(session, item);
                TOxCvRelshipRec relship
                    = RelshipRec(reposId, tree[i], tree[i].Parent < 0 ? rootId : tree[tree[i].Parent].Id, i);
                agent->WriteRelshipRec(session, relship);
            }
            agent->CommitTransaction(session);
            return int(tree.size());
        },
        phases[0].AgentItems);
    phases[0].AgentCpuSeconds = gCpuSeconds;
    PrintWrittenRows("agent", file, rowsBefore);
    std::printf("agent: the write took %ld page faults, %.0f ms of processor time of which %.0f ms in the system\n",
        gPageFaults, gCpuSeconds * 1e3, gSystemSeconds * 1e3);

    QString topRelshipId;
    phases[1].AgentSeconds = Seconds(
        [&] {
            int loaded = 0;
            const bool started = options.ReadInTransaction && agent->StartTransaction(session);
            QStringList pending { tree[0].Id };
            TOxCvRelshipRecArray parents;
            agent->ReadRelshipRecs(session, tree[0].Id, 1, 1, parents);
            topRelshipId = parents.value(0).Id;
            while (!pending.isEmpty()) {
                const QString id = pending.takeLast();
                TOxCvItemRec item;
                if (agent->ReadItemRec(session, id, item))
                    ++loaded;
                TOxCvRelshipRecArray children;
                agent->ReadRelshipRecs(session, id, 1, 2, children);
                for (const TOxCvRelshipRec& child : std::as_const(children))
                    pending << child.ToItem.EntityId;
            }
            if (started)
                agent->CommitTransaction(session);
            return loaded;
        },
        phases[1].AgentItems);
    phases[1].AgentCpuSeconds = gCpuSeconds;
    std::printf("agent: the read took %.0f ms of processor time of which %.0f ms in the system\n", gCpuSeconds * 1e3,
        gSystemSeconds * 1e3);

    const qint32 before = agent->GetItemCount(session, false);
    phases[2].AgentSeconds = Seconds(
        [&] {
            agent->StartTransaction(session);
            agent->DeleteRelshipRec(session, topRelshipId);
            agent->CommitTransaction(session);
            return before - agent->GetItemCount(session, false);
        },
        phases[2].AgentItems);
    phases[2].AgentCpuSeconds = gCpuSeconds;
    agent->CloseSession(session);
    std::printf("agent: %d change notices delivered\n", notices);
}

// ---- Through the information services ----

void RunServices(const QString& folder, const QList<TreeNode>& tree, QList<Phase>& phases)
{
    RegisterCvFolderItemClass();
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder);
    agent->SetPrivateDir(folder);
    TOxReposInfoSvcs infoSvcs(agent);
    int notices = 0;
    infoSvcs.OnChange = [&](TOxInfoSvcs*, std::unique_ptr<TOxCvReposChangeDescriptor>) { ++notices; };
    infoSvcs.SetEnabled(true);
    TOxAllRepositoriesContext context;
    const qint32 session = context.GetSessionHandle(&infoSvcs);
    std::shared_ptr<IOxCvRelationship> topLink;
    double commitSeconds = 0;
    infoSvcs.GetItem(session, OxRootItemId);
    const QString file = RepositoryFile(folder);
    const QMap<QString, qint64> rowsBefore = OxTableRows(file);
    phases[3].AgentSeconds = Seconds(
        [&] {
            topLink = StoreTree(infoSvcs, context, session, tree, commitSeconds);
            return int(tree.size());
        },
        phases[3].AgentItems);
    phases[3].AgentCpuSeconds = gCpuSeconds;
    PrintWrittenRows("services", file, rowsBefore);
    std::printf("services: the commit took %ld page faults, %.0f ms of processor time of which %.0f ms in the system\n",
        gPageFaults, gCpuSeconds * 1e3, gSystemSeconds * 1e3);

    // Cold: the session's caches emptied, its database connection kept, as
    // the floor reads on the connection that wrote.
    infoSvcs.ClearSessionCache(session);
    const qint32 readSession = session;
    for (int phase : { 4, 5 }) {
        phases[phase].AgentSeconds
            = Seconds([&] { return LoadTree(infoSvcs, readSession, tree[0].Id); }, phases[phase].AgentItems);
        phases[phase].AgentCpuSeconds = gCpuSeconds;
        std::printf("services: the %s load took %ld page faults, %.0f ms of processor time of which %.0f ms in the "
                    "system\n",
            phase == 4 ? "cold" : "warm", gPageFaults, gCpuSeconds * 1e3, gSystemSeconds * 1e3);
    }
    const qint32 before = agent->GetItemCount(session, false);
    phases[6].AgentSeconds = Seconds(
        [&] {
            topLink->Erase();
            infoSvcs.CommitPendingUpdates(session);
            return before - agent->GetItemCount(session, false);
        },
        phases[6].AgentItems);
    phases[6].AgentCpuSeconds = gCpuSeconds;
    context.CloseAllSessions();
    std::printf("services: %d change descriptors delivered; of the commit phase %.0f%% queuing, %.0f%% "
                "writing the queue\n",
        notices, 100 * (1 - commitSeconds / phases[3].AgentSeconds), 100 * commitSeconds / phases[3].AgentSeconds);
}

// ---- The floor: plain prepared statements ----

void RunFloor(const QString& folder, const QList<TreeNode>& tree, QList<Phase>& phases)
{
    const QString file = QDir(folder).filePath(QStringLiteral("floor.db"));
    auto floor = OxOpenFloorDatabase(file, sofReadWrite | sofCreate | sofOneThreadAtATime);
    TOxSqliteDatabase& database = *floor;
    CreateMissingTables(database);
    const QString reposId = NewGUIDString();
    const QString rootId = NewGUIDString();
    const qint64 stamp = TOxDateTime::FromDate(QDate(2024, 5, 1), QTime(12, 0)).ToMSecs();
    const QMap<QString, qint64> rowsBefore = OxTableRows(file);

    phases[0].FloorSeconds = Seconds(
        [&] {
            TOxSqliteTransaction transaction(database, stkImmediate);
            TOxSqliteStatement insertItem(database, FloorInsertItemSql);
            TOxSqliteStatement insertRelship(database, FloorInsertRelshipSql);
            for (int i = 0; i < tree.size(); ++i) {
                insertItem.BindText(1, tree[i].Id);
                insertItem.BindInt64(2, stamp);
                insertItem.BindText(3, QStringLiteral("Folder number %1").arg(i));
                insertItem.Step();
                insertItem.Reset();
                insertRelship.BindText(1, NewGUIDString());
                insertRelship.BindText(2, reposId);
                insertRelship.BindText(3, tree[i].Parent < 0 ? rootId : tree[tree[i].Parent].Id);
                insertRelship.BindText(4, tree[i].Id);
                insertRelship.BindText(5, QStringLiteral("Item %1").arg(i));
                insertRelship.BindInt64(6, stamp);
                insertRelship.Step();
                insertRelship.Reset();
            }
            transaction.Commit();
            return int(tree.size());
        },
        phases[0].FloorItems);
    phases[0].FloorCpuSeconds = gCpuSeconds;
    PrintWrittenRows("floor", file, rowsBefore);
    std::printf("floor: the write took %ld page faults, %.0f ms of processor time of which %.0f ms in the system\n",
        gPageFaults, gCpuSeconds * 1e3, gSystemSeconds * 1e3);

    phases[1].FloorSeconds = Seconds(
        [&] {
            TOxSqliteTransaction transaction(database);
            TOxSqliteStatement readItem(database, QStringLiteral("SELECT * FROM Items WHERE Id = ?1"));
            TOxSqliteStatement readChildren(database,
                QStringLiteral("SELECT * FROM Relationships WHERE FromItemId = ?1 AND RelationshipNature = 0"));
            int loaded = 0;
            QStringList pending { tree[0].Id };
            while (!pending.isEmpty()) {
                const QString id = pending.takeLast();
                readItem.BindText(1, id);
                if (readItem.Step()) {
                    ++loaded;
                    for (int column = 0; column < readItem.ColumnCount(); ++column)
                        readItem.ColumnText(column);
                }
                readItem.Reset();
                readChildren.BindText(1, id);
                while (readChildren.Step()) {
                    for (int column = 0; column < readChildren.ColumnCount(); ++column)
                        readChildren.ColumnText(column);
                    pending << readChildren.ColumnText(6);
                }
                readChildren.Reset();
            }
            transaction.Commit();
            return loaded;
        },
        phases[1].FloorItems);
    phases[1].FloorCpuSeconds = gCpuSeconds;
    std::printf("floor: the read took %.0f ms of processor time of which %.0f ms in the system\n", gCpuSeconds * 1e3,
        gSystemSeconds * 1e3);

    phases[2].FloorSeconds = Seconds(
        [&] {
            TOxSqliteTransaction transaction(database, stkImmediate);
            TOxSqliteStatement children(
                database, QStringLiteral("SELECT ToItemId FROM Relationships WHERE FromItemId = ?1"));
            TOxSqliteStatement deleteRelships(
                database, QStringLiteral("DELETE FROM Relationships WHERE FromItemId = ?1 OR ToItemId = ?1"));
            TOxSqliteStatement deleteItem(database, QStringLiteral("DELETE FROM Items WHERE Id = ?1"));
            int deleted = 0;
            QStringList pending { tree[0].Id };
            while (!pending.isEmpty()) {
                const QString id = pending.takeLast();
                children.BindText(1, id);
                while (children.Step())
                    pending << children.ColumnText(0);
                children.Reset();
                deleteRelships.BindText(1, id);
                deleteRelships.Step();
                deleteRelships.Reset();
                deleteItem.BindText(1, id);
                deleteItem.Step();
                deleted += int(database.Changes());
                deleteItem.Reset();
            }
            transaction.Commit();
            return deleted;
        },
        phases[2].FloorItems);
    phases[2].FloorCpuSeconds = gCpuSeconds;
}

// ---- A growing repository ----

constexpr int GrowthBatch = 5000;
// Batches measured at each size.
constexpr int GrowthSampleBatches = 4;

struct GrowthSample {
    int Size = 0;
    double WallUs = 0;
    double CpuUs = 0;
};

// Items 0, 1000, 2000... are folders below the root; the rest are held by
// the folder before them.
int GrowthParent(int index)
{
    return index % 1000 == 0 ? -1 : index - index % 1000;
}

// Runs batches until the largest size is measured: writeBatch(first, count)
// writes items first.. first+count-1 in one transaction.
QList<GrowthSample> Grow(const QList<int>& sizes, const std::function<void(int, int)>& writeBatch)
{
    QList<GrowthSample> samples;
    int written = 0;
    for (int size : sizes) {
        while (written < size) {
            writeBatch(written, GrowthBatch);
            written += GrowthBatch;
        }
        GrowthSample sample;
        sample.Size = size;
        TOxBenchClock clock;
        for (int i = 0; i < GrowthSampleBatches; ++i) {
            writeBatch(written, GrowthBatch);
            written += GrowthBatch;
        }
        const int items = GrowthSampleBatches * GrowthBatch;
        sample.WallUs = clock.WallMs() * 1000 / items;
        sample.CpuUs = clock.ProcessorMs() * 1000 / items;
        samples << sample;
        std::fflush(stdout);
    }
    return samples;
}

bool gRandomIds = false;

QString MakeId()
{
    return gRandomIds ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : NewGUIDString();
}

QList<int> GrowthSizes(int largest)
{
    QList<int> sizes { 10000 };
    for (int size = 100000; size <= largest; size *= 10)
        sizes << size;
    return sizes;
}

// One side's samples, printed for the parent to read.
void RunGrowth(const QString& folder, int largest, const QString& side)
{
    const QList<int> sizes = GrowthSizes(largest);
    const int total = sizes.last() + GrowthSampleBatches * GrowthBatch;
    QStringList ids;
    ids.reserve(total);
    for (int i = 0; i < total; ++i)
        ids << MakeId();
    const TOxDateTime stamp = TOxDateTime::FromDate(QDate(2024, 5, 1), QTime(12, 0));

    QList<GrowthSample> samples;
    if (side == QLatin1String("agent")) {
        const QString agentFolder = QDir(folder).filePath(QStringLiteral("agent"));
        QDir().mkpath(agentFolder);
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(agentFolder);
        agent->SetPrivateDir(agentFolder);
        int notices = 0;
        agent->SetOnChange([&](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor>, qint32) { ++notices; });
        const qint32 session = agent->OpenSession();
        const QString reposId = agent->GetReposId();
        const QString rootId = agent->GetRootItemId(session);
        samples = Grow(sizes, [&](int first, int count) {
            agent->StartTransaction(session);
            for (int i = first; i < first + count; ++i) {
                TreeNode node { ids[i], GrowthParent(i) };
                TOxCvItemRec item = ItemRec(node, i);
                agent->WriteItemRec(session, item);
                TOxCvRelshipRec relship = RelshipRec(reposId, node, node.Parent < 0 ? rootId : ids[node.Parent], i);
                relship.Id = MakeId();
                agent->WriteRelshipRec(session, relship);
            }
            agent->CommitTransaction(session);
        });
        agent->CloseSession(session);
    }

    if (side == QLatin1String("services")) {
        RegisterCvFolderItemClass();
        const QString servicesFolder = QDir(folder).filePath(QStringLiteral("services"));
        QDir().mkpath(servicesFolder);
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(servicesFolder);
        agent->SetPrivateDir(servicesFolder);
        TOxReposInfoSvcs infoSvcs(agent);
        infoSvcs.OnChange = [&](TOxInfoSvcs*, std::unique_ptr<TOxCvReposChangeDescriptor>) {};
        infoSvcs.SetEnabled(true);
        TOxAllRepositoriesContext context;
        const qint32 session = context.GetSessionHandle(&infoSvcs);
        samples = Grow(sizes, [&](int first, int count) {
            // The committed items leave the session's caches, as a program
            // that made them long ago finds them.
            infoSvcs.ClearSessionCache(session);
            const std::shared_ptr<IOxCvItem> root = infoSvcs.GetItem(session, OxRootItemId);
            std::shared_ptr<IOxCvItem> folderItem;
            for (int i = first; i < first + count; ++i) {
                const std::shared_ptr<IOxCvItem> item = context.CreateItem(&infoSvcs, 0);
                item->SetLoaded(true);
                item->SetId(ids[i]);
                item->NotifyChanged(0, true);
                item->SetCreatedTimestamp(stamp);
                item->SetDescrip(QStringLiteral("Folder number %1").arg(i));
                const int parent = GrowthParent(i);
                if (parent >= 0 && (!folderItem || folderItem->GetId() != ids[parent]))
                    folderItem = infoSvcs.GetItem(session, ids[parent]);
                (parent < 0 ? root : folderItem)
                    ->GetChildRelationships()
                    .AddItem(item, 0, QStringLiteral("Item %1").arg(i), MakeId());
                if (parent < 0)
                    folderItem = item;
            }
            infoSvcs.CommitPendingUpdates(session);
        });
        context.CloseAllSessions();
    }

    if (side == QLatin1String("floor")) {
        auto floor = OxOpenFloorDatabase(
            QDir(folder).filePath(QStringLiteral("floor.db")), sofReadWrite | sofCreate | sofOneThreadAtATime);
        TOxSqliteDatabase& database = *floor;
        CreateMissingTables(database);
        const QString reposId = NewGUIDString();
        const QString rootId = NewGUIDString();
        TOxSqliteStatement insertItem(database, FloorInsertItemSql);
        TOxSqliteStatement insertRelship(database, FloorInsertRelshipSql);
        samples = Grow(sizes, [&](int first, int count) {
            TOxSqliteTransaction transaction(database, stkImmediate);
            for (int i = first; i < first + count; ++i) {
                const int parent = GrowthParent(i);
                insertItem.BindText(1, ids[i]);
                insertItem.BindInt64(2, stamp.ToMSecs());
                insertItem.BindText(3, QStringLiteral("Folder number %1").arg(i));
                insertItem.Step();
                insertItem.Reset();
                insertRelship.BindText(1, MakeId());
                insertRelship.BindText(2, reposId);
                insertRelship.BindText(3, parent < 0 ? rootId : ids[parent]);
                insertRelship.BindText(4, ids[i]);
                insertRelship.BindText(5, QStringLiteral("Item %1").arg(i));
                insertRelship.BindInt64(6, stamp.ToMSecs());
                insertRelship.Step();
                insertRelship.Reset();
            }
            transaction.Commit();
        });
    }

    for (const GrowthSample& sample : std::as_const(samples))
        std::printf("growth %d %.6f %.6f\n", sample.Size, sample.WallUs, sample.CpuUs);
}

void PrintGrowth(const QList<int>& sizes, const QList<GrowthSample>& agentSamples,
    const QList<GrowthSample>& servicesSamples, const QList<GrowthSample>& floorSamples)
{
    std::printf("growth: µs an item of %d batches of %d items written once the repository holds the size "
                "(wall / processor)\n",
        GrowthSampleBatches, GrowthBatch);
    std::printf(
        "%10s %17s %17s %17s %13s %13s\n", "size", "floor", "agent", "services", "agent/floor", "services/floor");
    for (int i = 0; i < sizes.size(); ++i) {
        const GrowthSample& floor = floorSamples[i];
        const GrowthSample& agent = agentSamples[i];
        const GrowthSample& services = servicesSamples[i];
        std::printf("%10d %8.1f / %6.1f %8.1f / %6.1f %8.1f / %6.1f %6.2f/%5.2fx %6.2f/%5.2fx\n", floor.Size,
            floor.WallUs, floor.CpuUs, agent.WallUs, agent.CpuUs, services.WallUs, services.CpuUs,
            agent.WallUs / floor.WallUs, agent.CpuUs / floor.CpuUs, services.WallUs / floor.WallUs,
            services.CpuUs / floor.CpuUs);
    }
    const auto growth = [&](const QList<GrowthSample>& samples, bool cpu) {
        return cpu ? samples.last().CpuUs / samples.first().CpuUs : samples.last().WallUs / samples.first().WallUs;
    };
    std::printf("%d to %d items, cost an item grows: floor %.2fx / %.2fx, agent %.2fx / %.2fx, services %.2fx / "
                "%.2fx\n",
        sizes.first(), sizes.last(), growth(floorSamples, false), growth(floorSamples, true),
        growth(agentSamples, false), growth(agentSamples, true), growth(servicesSamples, false),
        growth(servicesSamples, true));
}

// Runs one side afresh and reads its figures into the phases (or its growth
// samples); its other lines are printed when asked.
bool RunSide(const QStringList& arguments, const char* side, bool print, QList<Phase>& phases,
    QList<GrowthSample>& growthSamples)
{
    QList<QByteArray> lines;
    if (!OxRunBenchSide(QStringList(arguments) << QStringLiteral("--side") << QLatin1String(side), lines)) {
        std::fprintf(stderr, "The %s side failed\n", side);
        return false;
    }
    for (const QByteArray& line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.split(' ');
        if (line.startsWith("growth ")) {
            growthSamples << GrowthSample { fields[1].toInt(), fields[2].toDouble(), fields[3].toDouble() };
            continue;
        }
        if (!line.startsWith("result ")) {
            if (print && !line.isEmpty())
                std::printf("%s\n", line.constData());
            continue;
        }
        Phase& phase = phases[fields[1].toInt()];
        if (qstrcmp(side, "floor") == 0) {
            phase.FloorSeconds = fields[5].toDouble();
            phase.FloorCpuSeconds = fields[6].toDouble();
            phase.FloorItems = fields[7].toInt();
        } else if (fields[4].toInt() > 0) {
            phase.AgentSeconds = fields[2].toDouble();
            phase.AgentCpuSeconds = fields[3].toDouble();
            phase.AgentItems = fields[4].toInt();
        }
    }
    return true;
}

// The services' phases stand against the same floors.
void StandServicesAgainstFloors(QList<Phase>& phases)
{
    for (int i = 0; i < 4; ++i) {
        const int floor = i == 0 ? 0 : i == 3 ? 2 : 1;
        phases[3 + i].FloorSeconds = phases[floor].FloorSeconds;
        phases[3 + i].FloorCpuSeconds = phases[floor].FloorCpuSeconds;
        phases[3 + i].FloorItems = phases[floor].FloorItems;
    }
}

// A phase's time an item over the rounds, program against floor.
TOxRoundRatio PhaseRatio(const QList<QList<Phase>>& rounds, int phase, bool cpu)
{
    TOxRoundRatio ratio;
    for (const QList<Phase>& round : rounds) {
        const Phase& p = round[phase];
        ratio.Add((cpu ? p.AgentCpuSeconds : p.AgentSeconds) / std::max(p.AgentItems, 1),
            (cpu ? p.FloorCpuSeconds : p.FloorSeconds) / std::max(p.FloorItems, 1));
    }
    return ratio;
}

void PrintRounds(const QList<QList<Phase>>& rounds, const QStringList& sides)
{
    const QList<Phase>& names = rounds.first();
    std::printf("%d rounds, each side a fresh process, in turn %s, then the reverse: ratio of the rounds' totals "
                "(the rounds' least-most)\n",
        int(rounds.size()), qPrintable(sides.join(QStringLiteral(", "))));
    std::printf("%-20s %20s %20s\n", "phase", "ratio (rounds)", "cpu ratio (rounds)");
    for (int i = 0; i < names.size(); ++i)
        std::printf("%-20s %20s %20s\n", names[i].Name,
            qPrintable(PhaseRatio(rounds, i, false).Text(QStringLiteral("x"))),
            qPrintable(PhaseRatio(rounds, i, true).Text(QStringLiteral("x"))));
    for (int round = 0; round < rounds.size(); ++round) {
        const QString order = OxBenchRoundOrder(sides, round).join(QStringLiteral(", "));
        for (const bool cpu : { true, false }) {
            QStringList figures;
            for (int i = 0; i < names.size(); ++i) {
                const Phase& p = rounds[round][i];
                figures << QStringLiteral("%1 %2/%3 %4x")
                               .arg(QLatin1String(p.Short))
                               .arg((cpu ? p.AgentCpuSeconds : p.AgentSeconds) * 1e3, 0, 'f', 0)
                               .arg((cpu ? p.FloorCpuSeconds : p.FloorSeconds) * 1e3, 0, 'f', 0)
                               .arg(PhaseRatio({ rounds[round] }, i, cpu).Ratio(), 0, 'f', 2);
            }
            std::printf("round %d (%s) %s ms program/floor: %s\n", round + 1, qPrintable(order), cpu ? "cpu" : "wall",
                qPrintable(figures.join(QStringLiteral(", "))));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const int rounds = OxBenchRoundsOption(arguments);
    Options options;
    options.WithChangeReceiver = !arguments.contains(QStringLiteral("--no-change-receiver"));
    options.ReadInTransaction = arguments.contains(QStringLiteral("--read-in-transaction"));
    const bool growth = arguments.contains(QStringLiteral("--growth"));
    gRandomIds = arguments.contains(QStringLiteral("--random-ids"));
    int largest = 100000;
    const QStringList sizeArguments = OxWithoutRoundsOption(arguments);
    for (int i = 0; i < sizeArguments.size(); ++i) {
        if (sizeArguments[i] == QLatin1String("--side"))
            ++i;
        else if (!sizeArguments[i].startsWith(QLatin1Char('-')))
            (growth ? largest : options.Count) = std::max(2, sizeArguments[i].toInt());
    }
    const int count = options.Count;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "No temporary folder\n");
        return 1;
    }
    const QList<Phase> phaseNames
        = { { "write (one commit)", "write" }, { "read the tree", "read" }, { "delete the subtree", "delete" },
              { "services: commit", "services commit" }, { "services: load cold", "load cold" },
              { "services: load warm", "load warm" }, { "services: erase", "erase" } };
    QList<Phase> phases = phaseNames;
    const int sideAt = int(arguments.indexOf(QStringLiteral("--side")));
    if (sideAt >= 0) {
        // One side alone, its figures printed for the parent to read.
        const QString side = arguments.value(sideAt + 1);
        try {
            if (growth) {
                RunGrowth(folder.path(), largest, side);
                return 0;
            }
            const QList<TreeNode> tree = MakeTree(count);
            const QString sideFolder = folder.filePath(side);
            QDir().mkpath(sideFolder);
            if (side == QLatin1String("agent"))
                RunAgent(sideFolder, tree, options, phases);
            else if (side == QLatin1String("floor"))
                RunFloor(sideFolder, tree, phases);
            else
                RunServices(sideFolder, tree, phases);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        for (int i = 0; i < phases.size(); ++i) {
            const Phase& phase = phases[i];
            std::printf("result %d %.9f %.9f %d %.9f %.9f %d\n", i, phase.AgentSeconds, phase.AgentCpuSeconds,
                phase.AgentItems, phase.FloorSeconds, phase.FloorCpuSeconds, phase.FloorItems);
        }
        return 0;
    }
    // Each side runs in a process of its own: run one after the other in
    // one process, the later side's connection took the page cache memory
    // the earlier one had freed, and only the first paid a page fault for
    // every page of it.
    const QStringList sides { QStringLiteral("agent"), QStringLiteral("floor"), QStringLiteral("services") };
    if (growth) {
        QHash<QString, QList<GrowthSample>> growthSamples;
        for (const QString& side : sides)
            if (!RunSide(arguments, qPrintable(side), true, phases, growthSamples[side]))
                return 1;
        PrintGrowth(GrowthSizes(largest), growthSamples.value(QStringLiteral("agent")),
            growthSamples.value(QStringLiteral("services")), growthSamples.value(QStringLiteral("floor")));
        return 0;
    }
    QList<QList<Phase>> roundPhases;
    for (int round = 0; round < rounds; ++round) {
        QList<Phase> ofRound = phaseNames;
        QList<GrowthSample> none;
        // The sides' own lines once: they say the same in every round.
        for (const QString& side : OxBenchRoundOrder(sides, round))
            if (!RunSide(arguments, qPrintable(side), round == 0, ofRound, none))
                return 1;
        StandServicesAgainstFloors(ofRound);
        roundPhases << ofRound;
    }
    for (int i = 0; i < phases.size(); ++i)
        for (const QList<Phase>& ofRound : std::as_const(roundPhases)) {
            const Phase& p = ofRound[i];
            phases[i].AgentSeconds += p.AgentSeconds;
            phases[i].AgentCpuSeconds += p.AgentCpuSeconds;
            phases[i].AgentItems += p.AgentItems;
            phases[i].FloorSeconds += p.FloorSeconds;
            phases[i].FloorCpuSeconds += p.FloorCpuSeconds;
            phases[i].FloorItems += p.FloorItems;
        }

    std::printf("%d items, SQLite %s\n", count, sqlite3_libversion());
    std::printf("%-20s %14s %14s %8s %10s\n", "phase", "items/s", "floor items/s", "ratio", "cpu ratio");
    for (const Phase& phase : std::as_const(phases)) {
        const double agentRate = phase.AgentItems / phase.AgentSeconds;
        const double floorRate = phase.FloorItems / phase.FloorSeconds;
        const double cpuRatio = (phase.AgentCpuSeconds / phase.AgentItems) / (phase.FloorCpuSeconds / phase.FloorItems);
        std::printf(
            "%-20s %14.0f %14.0f %7.2fx %9.2fx\n", phase.Name, agentRate, floorRate, floorRate / agentRate, cpuRatio);
        if (phase.AgentItems != count * rounds || phase.FloorItems != count * rounds)
            std::printf(
                "  (items handled over %d rounds: agent %d, floor %d)\n", rounds, phase.AgentItems, phase.FloorItems);
    }
    PrintRounds(roundPhases, sides);
    return 0;
}
