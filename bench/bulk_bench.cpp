// Bulk command benchmark: a folder of N items (10000 unless given), made once
// through the agent, shown with its neighbour folder and a second repository
// in the real main window's top tree, offscreen. Through the main handler
// the items are deleted to "Deleted Items", the delete undone and redone;
// moved to the neighbour and back by undo; copied there and the copy undone;
// copied into the second repository. Each phase is timed beside its floor:
// the same row changes with plain prepared statements in one transaction on
// a database of the same schema, run in a process of its own started afresh
// (run after the program in one process, the floor took the memory the
// program had faulted in and freed, and paid no page fault for it). Beside
// each phase the rows it added to or took from each table are printed for
// both sides, so that a floor doing other work than the program shows.
//
//   bulk_bench [items]
//
// For a profile of some phases only, BULK_BENCH_PERF_CTL names the control
// fifo of "perf record --control fifo:<fifo> -D -1" and BULK_BENCH_PERF_PHASE
// a pattern of the phases' names (all when unset): recording runs only while
// their commands run. Under callgrind each phase's command and each floor
// phase is written as its own dump, named after the phase, for instruction
// counts that a loaded machine does not blur.

#include "OxBenchEventLoop.h"
#include "OxBenchMainWindow.h"
#include "OxBenchSqlite.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxSqlite.h"
#include "OxUCommandsUi.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "OxUObjectPool.h"
#include "OxUToolsText.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <ctime>
#include <functional>
#include <support/OxShellTestSupport.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OX_BENCH_CALLGRIND 1
#endif

namespace {

// The process's processor time: on a loaded machine it moves far less than
// the wall clock, so it shows what a change saved.
double CpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Turns a waiting "perf record" on and off around the chosen phases.
class TPerfControl {
public:
    TPerfControl()
        : FFifo(qEnvironmentVariable("BULK_BENCH_PERF_CTL"))
        , FPhase(qEnvironmentVariable("BULK_BENCH_PERF_PHASE"))
    {
        if (!FFifo.fileName().isEmpty() && !FFifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            std::fprintf(stderr, "cannot open the perf control fifo\n");
    }
    bool Wanted(const char* phase) const { return FFifo.isOpen() && FPhase.match(QString::fromUtf8(phase)).hasMatch(); }
    void Send(const char* command)
    {
        FFifo.write(command);
        FFifo.flush();
    }

private:
    QFile FFifo;
    QRegularExpression FPhase;
};

// Callgrind's counts from here on belong to the next dump.
void StartCount()
{
#ifdef OX_BENCH_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
}

void DumpCount([[maybe_unused]] const char* name)
{
#ifdef OX_BENCH_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(name);
#endif
}

double Ms(const char* name, const std::function<void()>& run)
{
    QElapsedTimer clock;
    StartCount();
    clock.start();
    run();
    const double ms = clock.nsecsElapsed() / 1e6;
    DumpCount(name);
    return ms;
}

// A database of the repository's schema with the statements the floors use.
class TFloorDb {
public:
    // Opened as the repository opens its session connections.
    TFloorDb(const QString& file, int count)
        : FDb(file, sofReadWrite | sofCreate | sofOneThreadAtATime)
    {
        OxUseSessionSettings(FDb);
        CreateMissingTables(FDb);
        FInsertItem = std::make_unique<TOxSqliteStatement>(FDb,
            QStringLiteral("INSERT INTO Items (Id, ItemType, IsEmbedded, HasChildren, HasAttachments, ItemFlags, "
                           "ChildrenSortStyle, CreatedTimestamp, LastModified, LastIndexed, Category, Descrip, "
                           "ImageIndex, DuplicateCaptionsHolding, DuplicateCaptionsReference, "
                           "DuplicateCaptionsEmbedding, OwnerId) VALUES (?1, 2, 0, 0, 0, 0, 0, 1, 1, 0, '', '', 0, 0, "
                           "0, 0, '')"));
        FInsertRelship = std::make_unique<TOxSqliteStatement>(FDb,
            QStringLiteral("INSERT INTO Relationships (Id, RelationshipType, RelationshipNature, FromItemReposId, "
                           "FromItemId, ToItemReposId, ToItemId, Caption, SeqNr, CreatedTimestamp, LastModified, "
                           "RelationshipFlags) VALUES (?1, ?2, 0, ?3, ?4, ?3, ?5, ?6, 0, 1, 1, 0)"));
        FInsertTrash = std::make_unique<TOxSqliteStatement>(FDb,
            QStringLiteral("INSERT INTO TrashRelships (Id, OriginalParentReposId, OriginalParentId, "
                           "OriginalRelshipReposId, OriginalRelshipId, OriginalContainingRelshipNature) "
                           "VALUES (?1, ?2, ?3, ?2, ?4, 0)"));
        FInsertDocBase = std::make_unique<TOxSqliteStatement>(FDb,
            QStringLiteral("INSERT INTO DocBaseItems (Id, FileSize, FileCreatedDate, FileLastModified, "
                           "FileLastAccessed, Author, AuthorEmail, SelfRating, LastViewDurn, CumViewDurn, NativeAppId, "
                           "NativeAppItemId, ContentFileExtn, ContentSize, Content) "
                           "VALUES (?1, 0, 0, 1, 0, '', '', 0, 0, 0, 0, '', 'rvf', 0, NULL)"));
        FInsertNote = std::make_unique<TOxSqliteStatement>(
            FDb, QStringLiteral("INSERT INTO Notes (Id, NoteFlags, NoteFormat) VALUES (?1, 0, 1)"));
        FInsertIndexReq = std::make_unique<TOxSqliteStatement>(FDb,
            QStringLiteral("INSERT INTO IndexServiceReqs (Id, ReqType, EntityReposId, EntityId, EntityType, "
                           "EntitySubtype, TextContent) VALUES (?1, ?5, ?2, ?3, 1, ?6, ?4)"));
        FDeleteRelship
            = std::make_unique<TOxSqliteStatement>(FDb, QStringLiteral("DELETE FROM Relationships WHERE Id = ?1"));
        FDeleteTrash
            = std::make_unique<TOxSqliteStatement>(FDb, QStringLiteral("DELETE FROM TrashRelships WHERE Id = ?1"));
        for (int i = 0; i < count; ++i)
            Items << NewGUIDString();
        InTransaction([&] {
            for (const QString& id : std::as_const(Items))
                InsertItem(id);
        });
    }

    const QString ReposId = NewGUIDString();
    QStringList Items;

    void InTransaction(const std::function<void()>& run)
    {
        TOxSqliteTransaction transaction(FDb, stkImmediate);
        run();
        transaction.Commit();
    }
    void InsertItem(const QString& id)
    {
        FInsertItem->BindText(1, id);
        Step(*FInsertItem);
    }
    void InsertRelship(const QString& id, int type, const QString& from, const QString& to, int i)
    {
        FInsertRelship->BindText(1, id);
        FInsertRelship->BindInt64(2, type);
        FInsertRelship->BindText(3, ReposId);
        FInsertRelship->BindText(4, from);
        FInsertRelship->BindText(5, to);
        FInsertRelship->BindText(6, QStringLiteral("Note %1").arg(i));
        Step(*FInsertRelship);
    }
    // A copied note: its item with its document and note rows, its place,
    // and the request to index the place's caption.
    void InsertNoteCopy(const QString& id, const QString& placeId, const QString& parentId, int i)
    {
        InsertItem(id);
        FInsertDocBase->BindText(1, id);
        Step(*FInsertDocBase);
        FInsertNote->BindText(1, id);
        Step(*FInsertNote);
        InsertRelship(placeId, 0, parentId, id, i);
        InsertIndexRequest(IndexReqAdd, placeId, 0, QStringLiteral("Note %1").arg(i));
    }
    // The requests the index service reads: a new place's caption to add,
    // and the captions of an item that lost a place to make again.
    static constexpr int IndexReqAdd = 0;
    static constexpr int IndexReqDelete = 1;
    void InsertIndexRequest(int reqType, const QString& entityId, int relationshipType, const QString& text)
    {
        FInsertIndexReq->BindInt64(1, ++FIndexReqs);
        FInsertIndexReq->BindText(2, ReposId);
        FInsertIndexReq->BindText(3, entityId);
        FInsertIndexReq->BindText(4, text);
        FInsertIndexReq->BindInt64(5, reqType);
        FInsertIndexReq->BindInt64(6, relationshipType);
        Step(*FInsertIndexReq);
    }
    // A place made anew for an item, as a move or a restore makes it: its
    // caption indexed, the item's captions made again.
    void PlaceAgain(const QString& placeId, int type, const QString& parentId, const QString& itemId, int i)
    {
        InsertRelship(placeId, type, parentId, itemId, i);
        InsertIndexRequest(IndexReqAdd, placeId, type, QStringLiteral("Note %1").arg(i));
        InsertIndexRequest(IndexReqDelete, itemId, type, QString());
    }
    void DeleteRelship(const QString& id)
    {
        FDeleteRelship->BindText(1, id);
        Step(*FDeleteRelship);
    }
    // A place moved to the trash: the trash relationship with its trash row in, the place out.
    void ToTrash(const QString& trashId, const QString& deletedItemsId, const QString& placeId, const QString& parentId,
        const QString& itemId, int i)
    {
        PlaceAgain(trashId, 2, deletedItemsId, itemId, i);
        FInsertTrash->BindText(1, trashId);
        FInsertTrash->BindText(2, ReposId);
        FInsertTrash->BindText(3, parentId);
        FInsertTrash->BindText(4, placeId);
        Step(*FInsertTrash);
        DeleteRelship(placeId);
    }
    void FromTrash(
        const QString& trashId, const QString& placeId, const QString& parentId, const QString& itemId, int i)
    {
        PlaceAgain(placeId, 0, parentId, itemId, i);
        DeleteRelship(trashId);
        FDeleteTrash->BindText(1, trashId);
        Step(*FDeleteTrash);
    }

private:
    static void Step(TOxSqliteStatement& statement)
    {
        statement.Step();
        statement.Reset();
    }

    TOxSqliteDatabase FDb;
    std::unique_ptr<TOxSqliteStatement> FInsertItem;
    std::unique_ptr<TOxSqliteStatement> FInsertRelship;
    std::unique_ptr<TOxSqliteStatement> FInsertTrash;
    std::unique_ptr<TOxSqliteStatement> FInsertDocBase;
    std::unique_ptr<TOxSqliteStatement> FInsertNote;
    std::unique_ptr<TOxSqliteStatement> FInsertIndexReq;
    std::unique_ptr<TOxSqliteStatement> FDeleteRelship;
    qint64 FIndexReqs = 0;
    std::unique_ptr<TOxSqliteStatement> FDeleteTrash;
};

// A floor phase: its wall and processor time and what it did to the rows.
struct TFloorPhase {
    double Ms = 0;
    double CpuMs = 0;
    QString Rows;
};

struct TFloor {
    TFloorPhase Delete;
    TFloorPhase Undo;
    TFloorPhase Redo;
    TFloorPhase Move;
    TFloorPhase MoveBack;
    TFloorPhase Copy;
    TFloorPhase CopyUndone;
    TFloorPhase CopyOther;
};

QStringList NewIds(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << NewGUIDString();
    return ids;
}

TFloor RunFloor(const QString& folder, int count)
{
    const QString file = QDir(folder).filePath(QStringLiteral("floor.db"));
    const QString otherFile = QDir(folder).filePath(QStringLiteral("other.db"));
    TFloorDb db(file, count);
    const QString parentId = NewGUIDString();
    const QString neighbourId = NewGUIDString();
    const QString trashId = NewGUIDString();
    const QStringList places = NewIds(count);
    const QStringList trashPlaces = NewIds(count);
    const QStringList moved = NewIds(count);
    db.InTransaction([&] {
        for (int i = 0; i < count; ++i)
            db.InsertRelship(places.at(i), 0, parentId, db.Items.at(i), i);
    });
    const auto timed = [](const char* name, const QString& rowsOf, const std::function<void()>& run) {
        const QMap<QString, qint64> before = OxTableRows(rowsOf);
        TFloorPhase phase;
        const double cpuStart = CpuMs();
        phase.Ms = Ms(name, run);
        phase.CpuMs = CpuMs() - cpuStart;
        phase.Rows = OxRowChanges(before, OxTableRows(rowsOf));
        return phase;
    };
    const auto toTrash = [&] {
        db.InTransaction([&] {
            for (int i = 0; i < count; ++i)
                db.ToTrash(trashPlaces.at(i), trashId, places.at(i), parentId, db.Items.at(i), i);
        });
    };
    const auto fromTrash = [&] {
        db.InTransaction([&] {
            for (int i = 0; i < count; ++i)
                db.FromTrash(trashPlaces.at(i), places.at(i), parentId, db.Items.at(i), i);
        });
    };
    TFloor floor;
    floor.Delete = timed("floor: delete", file, toTrash);
    floor.Undo = timed("floor: undo", file, fromTrash);
    floor.Redo = timed("floor: redo", file, toTrash);
    fromTrash();
    // A move takes each place out and makes a new one under the neighbour.
    const auto move = [&](const QStringList& from, const QStringList& to, const QString& toParent) {
        db.InTransaction([&] {
            for (int i = 0; i < count; ++i) {
                db.DeleteRelship(from.at(i));
                db.PlaceAgain(to.at(i), 0, toParent, db.Items.at(i), i);
            }
        });
    };
    floor.Move = timed("floor: move", file, [&] { move(places, moved, neighbourId); });
    floor.MoveBack = timed("floor: move back", file, [&] { move(moved, places, parentId); });
    // A copy of a note writes five rows (see InsertNoteCopy); undone, the
    // copies go to the trash.
    const QStringList copies = NewIds(count);
    const QStringList copyPlaces = NewIds(count);
    const QStringList copyTrash = NewIds(count);
    floor.Copy = timed("floor: copy", file, [&] {
        db.InTransaction([&] {
            for (int i = 0; i < count; ++i)
                db.InsertNoteCopy(copies.at(i), copyPlaces.at(i), neighbourId, i);
        });
    });
    floor.CopyUndone = timed("floor: undo the copy", file, [&] {
        db.InTransaction([&] {
            for (int i = 0; i < count; ++i)
                db.ToTrash(copyTrash.at(i), trashId, copyPlaces.at(i), neighbourId, copies.at(i), i);
        });
    });
    TFloorDb other(otherFile, 0);
    const QString otherRoot = NewGUIDString();
    floor.CopyOther = timed("floor: copy into a second repository", otherFile, [&] {
        other.InTransaction([&] {
            for (int i = 0; i < count; ++i)
                other.InsertNoteCopy(copies.at(i), copyPlaces.at(i), otherRoot, i);
        });
    });
    return floor;
}

QList<TFloorPhase*> FloorPhases(TFloor& floor)
{
    return { &floor.Delete, &floor.Undo, &floor.Redo, &floor.Move, &floor.MoveBack, &floor.Copy, &floor.CopyUndone,
        &floor.CopyOther };
}

// The floor alone, its figures printed for the parent to read, a phase a line.
int RunFloorSide(int count)
{
    QTemporaryDir folder;
    TFloor floor = RunFloor(folder.path(), count);
    for (const TFloorPhase* phase : FloorPhases(floor))
        std::printf("phase %.6f %.6f %s\n", phase->Ms, phase->CpuMs, qPrintable(phase->Rows));
    return 0;
}

// Runs the floor in a fresh process of this program.
bool RunFloorProcess(int count, TFloor& floor)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--floor"), QString::number(count) });
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    const QList<TFloorPhase*> phases = FloorPhases(floor);
    int next = 0;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("phase ") || next >= phases.size()) {
            if (!line.isEmpty())
                std::printf("%s\n", line.constData());
            continue;
        }
        const QList<QByteArray> fields = line.split(' ');
        TFloorPhase& phase = *phases[next++];
        phase.Ms = fields.value(1).toDouble();
        phase.CpuMs = fields.value(2).toDouble();
        phase.Rows = QString::fromUtf8(line.mid(line.indexOf(' ', line.indexOf(' ', 6) + 1) + 1));
    }
    return next == phases.size();
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    if (argc > 2 && qstrcmp(argv[1], "--floor") == 0) {
        QCoreApplication floorApp(argc, argv);
        return RunFloorSide(std::max(1, QByteArray(argv[2]).toInt()));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10000;

    TOxScopedUser user;
    TDMLocators locators;
    QString dbFolder;
    auto window = OxStartBenchWindow(user, locators, &dbFolder);
    if (!window)
        return 1;
    const auto repositoryFile = [](const QString& folder) {
        QDirIterator files(folder, { OxRepositoryDatabaseFileName }, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    };
    const QString programFile = repositoryFile(dbFolder);
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    TOxNavTreeView* tree = window->TopNavTree();

    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });
    IOxCvItemPtr folder;
    IOxCvItemPtr neighbour;
    std::shared_ptr<IOxCvRelationship> folderPlace;
    std::shared_ptr<IOxCvRelationship> neighbourPlace;
    CreateChildItem(OxItemTypeFolder, root, QStringLiteral("Big folder"), folder, folderPlace);
    CreateChildItem(OxItemTypeFolder, root, QStringLiteral("Neighbour"), neighbour, neighbourPlace);
    // The second repository, held in the default tree by its repository item.
    QTemporaryDir otherFolder;
    TOxRepositoryValues values;
    for (const char* name : { "db", "tmp", "work" })
        QDir().mkpath(otherFolder.filePath(QLatin1String(name)));
    values.DBDirectory = otherFolder.filePath(QStringLiteral("db"));
    values.TmpDirectory = otherFolder.filePath(QStringLiteral("tmp"));
    values.LocalWorkDirectory = otherFolder.filePath(QStringLiteral("work"));
    auto* repositories = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!repositories) {
        std::fprintf(stderr, "no repositories controller\n");
        return 1;
    }
    const QString otherId = repositories->AddRepository(values);
    IOxCvItemPtr otherItem;
    std::shared_ptr<IOxCvRelationship> otherPlace;
    CreateChildItemOfType(OxItemTypeLocalRepository, root, QStringLiteral("Other repository"), otherItem, otherPlace,
        OxNatureHolding, otherId);
    if (auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(otherItem)) {
        local->SetDBDirectory(values.DBDirectory);
        local->SetTmpDirectory(values.TmpDirectory);
        local->SetLocalWorkDirectory(values.LocalWorkDirectory);
        local->SetEnabled(true);
    }
    TOxRQIdList places;
    for (int i = 0; i < count; ++i) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i, 6, 10, QLatin1Char('0')), item, place);
        places.Add(place->GetRQId());
        if (i % 1000 == 999)
            CommitMainUpdates();
    }
    CommitMainUpdates();
    auto* model = qobject_cast<TOxNavTreeModel*>(tree->model());
    const auto nodeOf = [&](const std::shared_ptr<IOxCvRelationship>& place) {
        return model->FindNavNodeByRelshipRQId(place->GetRQId());
    };
    OxBenchWaitFor([&] { return nodeOf(neighbourPlace) && nodeOf(otherPlace); }, 30000);
    for (const auto& place : { folderPlace, neighbourPlace, otherPlace })
        if (TOxNavNode* node = nodeOf(place))
            tree->expand(model->IndexOf(node));
    const auto shownChildren = [&](const std::shared_ptr<IOxCvRelationship>& place) {
        TOxNavNode* node = nodeOf(place);
        return node ? int(node->Children.size()) : -1;
    };

    // Each phase: until the command returns (written and committed), and
    // until the tree shows the change.
    struct TPhase {
        const char* Name = "";
        double CommandMs = 0;
        double ShownMs = 0;
        double CommandCpuMs = 0;
        QString Rows;
    };
    bool allShown = true;
    TPerfControl perf;
    const auto phase = [&](const char* name, const std::function<void()>& command, const std::function<bool()>& shown,
                           const QString& rowsOf = QString()) {
        const QString rowsFile = rowsOf.isEmpty() ? programFile : rowsOf;
        const QMap<QString, qint64> rowsBefore = OxTableRows(rowsFile);
        TPhase timed;
        timed.Name = name;
        const bool recorded = perf.Wanted(name);
        if (recorded)
            perf.Send("enable\n");
        QElapsedTimer clock;
        const double cpuStart = CpuMs();
        StartCount();
        clock.start();
        command();
        timed.CommandMs = clock.nsecsElapsed() / 1e6;
        timed.CommandCpuMs = CpuMs() - cpuStart;
        DumpCount(name);
        if (recorded)
            perf.Send("disable\n");
        allShown = OxBenchWaitFor(shown, 120000) && allShown;
        timed.ShownMs = clock.nsecsElapsed() / 1e6;
        DumpCount(QByteArray(name).append(", then until shown").constData());
        timed.Rows = OxRowChanges(rowsBefore, OxTableRows(rowsFile));
        return timed;
    };
    const auto inFolder = [&] { return shownChildren(folderPlace) == count && shownChildren(neighbourPlace) == 0; };
    const auto emptied = [&] { return shownChildren(folderPlace) == 0; };
    const auto inNeighbour = [&] { return shownChildren(neighbourPlace) == count; };
    const auto paste = [&](const std::shared_ptr<IOxCvRelationship>& destination, quint8 mode) {
        std::unique_ptr<TOxCmdHUndoData> undoData(
            handler->PasteToNavNode(tree, nodeOf(destination), mode, OxItemSetNote, nullptr, nullptr, places));
        if (undoData)
            handler->CommitPasteUpdates({ undoData->RQId.ReposId });
        else
            DiscardMainUpdates();
        return undoData;
    };

    TOxCmdHUndoData* made = nullptr;
    const TPhase deleted = phase(
        "delete to \"Deleted Items\"", [&] { handler->DeleteTreeItems(places, true, made, false); }, emptied);
    std::unique_ptr<TOxCmdHUndoData> undoData(made);
    if (!undoData) {
        std::fprintf(stderr, "the delete did not go through\n");
        return 1;
    }
    const TPhase undone = phase(
        "undo (restore)", [&] { handler->UndoDeleteCmd(*undoData); }, inFolder);
    const TPhase redone = phase(
        "redo (delete again)", [&] { handler->RedoDeleteCmd(*undoData); }, emptied);
    phase(
        "undo (restore) again", [&] { handler->UndoDeleteCmd(*undoData); }, inFolder);

    std::unique_ptr<TOxCmdHUndoData> moveData;
    const TPhase moved = phase(
        "move to another folder", [&] { moveData = paste(neighbourPlace, OxPasteKindMove); },
        [&] { return inNeighbour() && shownChildren(folderPlace) == 0; });
    if (!moveData) {
        std::fprintf(stderr, "the move did not go through\n");
        return 1;
    }
    const TPhase movedBack = phase(
        "undo the move (moved back)", [&] { handler->UndoPasteCmd(*moveData); }, inFolder);

    std::unique_ptr<TOxCmdHUndoData> copyData;
    const TPhase copied = phase(
        "copy to another folder", [&] { copyData = paste(neighbourPlace, OxPasteKindCopy); }, inNeighbour);
    if (!copyData) {
        std::fprintf(stderr, "the copy did not go through\n");
        return 1;
    }
    const TPhase copyUndone = phase(
        "undo the copy", [&] { handler->UndoPasteCmd(*copyData); }, inFolder);

    std::unique_ptr<TOxCmdHUndoData> otherData;
    // The repository's root shows its own system folders beside the copies.
    // A node never filled shows the copies as its expand button until it is
    // opened again.
    const int otherShownBefore = std::max(0, shownChildren(otherPlace));
    const TPhase copiedOther = phase(
        "copy into a second repository", [&] { otherData = paste(otherPlace, OxPasteKindCopy); },
        [&] {
            TOxNavNode* node = nodeOf(otherPlace);
            return node
                && (int(node->Children.size()) == otherShownBefore + count
                    || (!node->ChildrenLoaded && node->HasChildren));
        },
        repositoryFile(values.DBDirectory));

    TFloor floor;
    if (!RunFloorProcess(count, floor)) {
        std::fprintf(stderr, "the floor failed\n");
        return 1;
    }
    std::printf("| phase (%d items) | command ms | shown in tree ms | floor ms | command / floor | shown / floor "
                "(target 3x) | command / floor processor ms |\n|---|---|---|---|---|---|---|\n",
        count);
    QStringList rowChanges;
    const auto row = [&](const TPhase& timed, const TFloorPhase& floorPhase) {
        const double floorMs = floorPhase.Ms;
        std::printf("| %s | %.0f | %.0f | %.0f | %.1fx | %.1fx | %.0f / %.0f = %.1fx |\n", timed.Name, timed.CommandMs,
            timed.ShownMs, floorMs, floorMs > 0 ? timed.CommandMs / floorMs : 0.0,
            floorMs > 0 ? timed.ShownMs / floorMs : 0.0, timed.CommandCpuMs, floorPhase.CpuMs,
            floorPhase.CpuMs > 0 ? timed.CommandCpuMs / floorPhase.CpuMs : 0.0);
        rowChanges << QStringLiteral("%1: program %2; floor %3").arg(QLatin1String(timed.Name), timed.Rows, floorPhase.Rows);
    };
    row(deleted, floor.Delete);
    row(undone, floor.Undo);
    row(redone, floor.Redo);
    row(moved, floor.Move);
    row(movedBack, floor.MoveBack);
    row(copied, floor.Copy);
    row(copyUndone, floor.CopyUndone);
    row(copiedOther, floor.CopyOther);
    std::printf("rows each phase added (+) or took (-), table by table:\n");
    for (const QString& changes : std::as_const(rowChanges))
        std::printf("  %s\n", qPrintable(changes));
    if (!allShown)
        std::printf("(a phase did not show in the tree within its time)\n");
    window->close();
    window.reset();
    return 0;
}
