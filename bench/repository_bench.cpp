// Stores a folder tree of items with their holding relationships in one
// commit, loads the whole tree back and deletes the subtree, once through the
// local repository agent and once with plain prepared SQLite statements in
// one transaction each (the floor), and prints items per second for both.
//
//   repository_bench [item count, default 10000] [--no-change-receiver]
//                    [--read-in-transaction]
//
// The same tree is then written, loaded (cold cache, then warm) and erased
// through the information services in a session of a repositories context,
// as the program does: new items queued as pending updates and committed in
// one transaction, the tree read item by item with the relationship ids of
// each item, the subtree erased by erasing its top relationship. Those reads
// run inside one read transaction, like the floor's.
//
// Each phase shows its elapsed-time ratio to the floor and, beside it, the
// ratio of the processor time the process spent, which a loaded machine
// disturbs less (it leaves out waiting for the disk).
//
// Without a change receiver the agent makes no change notices, which shows
// what holding and delivering them costs. The agent reads outside a
// transaction, as its callers do, so every statement takes and drops its own
// read lock; with --read-in-transaction it reads inside one, like the floor.

#include "OxBenchSqlite.h"
#include "OxBenchTree.h"
#include "OxUCvFolderItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sqlite3.h>

namespace {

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

double Seconds(const std::function<int()>& run, int& items)
{
    QElapsedTimer timer;
    const double cpuStart = ProcessCpuSeconds();
    timer.start();
    items = run();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    gCpuSeconds = ProcessCpuSeconds() - cpuStart;
    return seconds;
}

struct Phase {
    const char* Name;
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
    phases[3].AgentSeconds = Seconds(
        [&] {
            topLink = StoreTree(infoSvcs, context, session, tree, commitSeconds);
            return int(tree.size());
        },
        phases[3].AgentItems);
    phases[3].AgentCpuSeconds = gCpuSeconds;

    // Cold: the session's caches emptied, its database connection kept, as
    // the floor reads on the connection that wrote.
    infoSvcs.ClearSessionCache(session);
    const qint32 readSession = session;
    for (int phase : { 4, 5 }) {
        phases[phase].AgentSeconds = Seconds(
            [&] {
                const bool started = agent->StartTransaction(readSession);
                const int loaded = LoadTree(infoSvcs, readSession, tree[0].Id);
                if (started)
                    agent->CommitTransaction(readSession);
                return loaded;
            },
            phases[phase].AgentItems);
        phases[phase].AgentCpuSeconds = gCpuSeconds;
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
    auto floor = OxOpenFloorDatabase(
        QDir(folder).filePath(QStringLiteral("floor.db")), sofReadWrite | sofCreate | sofOneThreadAtATime);
    TOxSqliteDatabase& database = *floor;
    CreateMissingTables(database);
    const QString reposId = NewGUIDString();
    const QString rootId = NewGUIDString();
    const qint64 stamp = TOxDateTime::FromDate(QDate(2024, 5, 1), QTime(12, 0)).ToMSecs();

    phases[0].FloorSeconds = Seconds(
        [&] {
            TOxSqliteTransaction transaction(database, stkImmediate);
            TOxSqliteStatement insertItem(database,
                QStringLiteral("INSERT INTO Items (Id, ItemType, IsEmbedded, HasChildren, HasAttachments, ItemFlags, "
                               "ChildrenSortStyle, CreatedTimestamp, LastModified, LastIndexed, Category, Descrip, "
                               "ImageIndex, DuplicateCaptionsHolding, DuplicateCaptionsReference, "
                               "DuplicateCaptionsEmbedding, OwnerId) "
                               "VALUES (?1, 0, 0, 0, 0, 0, 0, ?2, ?2, 0, '', ?3, 0, 0, 0, 0, '')"));
            TOxSqliteStatement insertRelship(database,
                QStringLiteral("INSERT INTO Relationships (Id, RelationshipType, RelationshipNature, "
                               "FromItemReposId, FromItemId, ToItemReposId, ToItemId, Caption, SeqNr, "
                               "CreatedTimestamp, LastModified, RelationshipFlags) "
                               "VALUES (?1, 0, 0, ?2, ?3, ?2, ?4, ?5, 0, ?6, ?6, 0)"));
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    Options options;
    options.WithChangeReceiver = !arguments.contains(QStringLiteral("--no-change-receiver"));
    options.ReadInTransaction = arguments.contains(QStringLiteral("--read-in-transaction"));
    for (const QString& argument : arguments)
        if (!argument.startsWith(QLatin1Char('-')))
            options.Count = std::max(2, argument.toInt());
    const int count = options.Count;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "No temporary folder\n");
        return 1;
    }
    const QList<TreeNode> tree = MakeTree(count);
    QList<Phase> phases = { { "write (one commit)" }, { "read the tree" }, { "delete the subtree" },
        { "services: commit" }, { "services: load cold" }, { "services: load warm" }, { "services: erase" } };
    const QString agentFolder = folder.filePath(QStringLiteral("agent"));
    const QString floorFolder = folder.filePath(QStringLiteral("floor"));
    const QString servicesFolder = folder.filePath(QStringLiteral("services"));
    QDir().mkpath(servicesFolder);
    QDir().mkpath(agentFolder);
    QDir().mkpath(floorFolder);
    try {
        RunAgent(agentFolder, tree, options, phases);
        RunFloor(floorFolder, tree, phases);
        RunServices(servicesFolder, tree, phases);
        // The services' phases stand against the same floors.
        for (int i = 0; i < 4; ++i) {
            const int floor = i == 0 ? 0 : i == 3 ? 2 : 1;
            phases[3 + i].FloorSeconds = phases[floor].FloorSeconds;
            phases[3 + i].FloorCpuSeconds = phases[floor].FloorCpuSeconds;
            phases[3 + i].FloorItems = phases[floor].FloorItems;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    std::printf("%d items, SQLite %s\n", count, sqlite3_libversion());
    std::printf("%-20s %14s %14s %8s %10s\n", "phase", "items/s", "floor items/s", "ratio", "cpu ratio");
    for (const Phase& phase : std::as_const(phases)) {
        const double agentRate = phase.AgentItems / phase.AgentSeconds;
        const double floorRate = phase.FloorItems / phase.FloorSeconds;
        const double cpuRatio = (phase.AgentCpuSeconds / phase.AgentItems) / (phase.FloorCpuSeconds / phase.FloorItems);
        std::printf("%-20s %14.0f %14.0f %7.2fx %9.2fx\n", phase.Name, agentRate, floorRate, floorRate / agentRate,
            cpuRatio);
        if (phase.AgentItems != count || phase.FloorItems != count)
            std::printf("  (items handled: agent %d, floor %d)\n", phase.AgentItems, phase.FloorItems);
    }
    return 0;
}
