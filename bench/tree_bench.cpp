// Navigation tree benchmark: a folder of N children (10000 unless given),
// made once through the agent, expanded in the real main window's top tree,
// offscreen. Reports the time until its children show and until every
// decoration is done (the handler's batches of 20), the longest stretch the
// UI thread was busy meanwhile, beside the floor of reading the same
// relationship and item rows with plain statements in one read transaction.
// It expands the folder twice: with the items just written still cached,
// then, as after a restart, with the session's caches emptied. Under
// "valgrind --tool=callgrind --collect-atstart=no" each phase (the children
// shown, their decorations, the floor) is written as a dump of its own.
//
//   tree_bench [children]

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
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <support/OxShellTestSupport.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OX_BENCH_CALLGRIND 1
#endif

namespace {

// Callgrind's counts from here on belong to the next dump.
void StartCount()
{
#ifdef OX_BENCH_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_ZERO_STATS;
#endif
}

void DumpCount([[maybe_unused]] const char* name)
{
#ifdef OX_BENCH_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(name);
    CALLGRIND_TOGGLE_COLLECT;
#endif
}

// Every column of a row, each read as its type.
int ReadRow(const TOxSqliteStatement& statement)
{
    int read = 0;
    for (int column = 0; column < statement.ColumnCount(); ++column) {
        switch (statement.ColumnType(column)) {
        case sqtInteger:
            read += statement.ColumnInt64(column) != 0;
            break;
        case sqtFloat:
            read += statement.ColumnDouble(column) != 0;
            break;
        case sqtNull:
            break;
        default:
            read += !statement.ColumnText(column).isEmpty();
            break;
        }
    }
    return read;
}

// What the program reads for the folder's children, with plain statements:
// every column of the folder's relationships (those leading to it as well)
// and of the items it holds, which its cache keeps, and the extension ids
// each child's lock and recurrence pictures are drawn from.
void Floor(TOxSqliteDatabase& db, const QString& folderId, int& rows)
{
    static const QString relshipColumns = QStringLiteral(
        "Id, RelationshipType, RelationshipNature, FromItemReposId, FromItemId, ToItemReposId, ToItemId, Caption, "
        "SeqNr, CreatedTimestamp, LastModified, RelationshipFlags");
    TOxSqliteTransaction transaction(db);
    TOxSqliteStatement children(db, QStringLiteral("SELECT %1 FROM Relationships WHERE FromItemId = ?1").arg(relshipColumns));
    TOxSqliteStatement parents(
        db, QStringLiteral("SELECT %1 FROM Relationships WHERE ToItemId = ?1 AND FromItemId IS NOT ?1").arg(relshipColumns));
    TOxSqliteStatement item(db,
        QStringLiteral("SELECT Id, ItemType, IsEmbedded, HasChildren, HasAttachments, ItemFlags, ChildrenSortStyle, "
                       "CreatedTimestamp, LastModified, LastIndexed, Category, Descrip, ImageIndex, "
                       "DuplicateCaptionsHolding, DuplicateCaptionsReference, DuplicateCaptionsEmbedding, OwnerId "
                       "FROM Items WHERE Id = ?1"));
    TOxSqliteStatement extensions(db, QStringLiteral("SELECT Id FROM Extensions WHERE ItemId = ?1"));
    rows = 0;
    int values = 0;
    parents.BindText(1, folderId);
    while (parents.Step())
        values += ReadRow(parents);
    children.BindText(1, folderId);
    while (children.Step()) {
        values += ReadRow(children);
        const QString childId = children.ColumnText(6);
        item.Reset();
        item.BindText(1, childId);
        if (item.Step()) {
            values += ReadRow(item);
            ++rows;
        }
        extensions.Reset();
        extensions.BindText(1, childId);
        while (extensions.Step())
            values += ReadRow(extensions);
    }
    if (values < rows)
        std::fprintf(stderr, "the floor read fewer values than rows\n");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10000;

    TOxScopedUser user;
    TDMLocators locators;
    QString dbFolder;
    auto window = OxStartBenchWindow(user, locators, &dbFolder);
    if (!window)
        return 1;
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    TOxNavTreeView* tree = window->TopNavTree();

    // The folder, made through the agent in commits of a thousand.
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });
    IOxCvItemPtr folder;
    std::shared_ptr<IOxCvRelationship> folderPlace;
    CreateChildItem(OxItemTypeFolder, root, QStringLiteral("Big folder"), folder, folderPlace);
    QElapsedTimer making;
    making.start();
    for (int i = 0; i < count; ++i) {
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeNote, folder, QStringLiteral("Note %1").arg(i, 6, 10, QLatin1Char('0')), item, place);
        if (i % 1000 == 999)
            CommitMainUpdates();
    }
    CommitMainUpdates();
    std::fprintf(stderr, "made %d children in %.0f ms\n", count, making.nsecsElapsed() / 1e6);
    // The notices of the last commits are handled before the clock starts:
    // they are the making's, not the expansion's.
    for (int quiet = 0; quiet < 3;) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        quiet = turn.nsecsElapsed() < 2000000 ? quiet + 1 : 0;
    }

    auto* model = qobject_cast<TOxNavTreeModel*>(tree->model());
    const auto folderNode = [&] {
        TOxNavNode* node = nullptr;
        QTest::qWaitFor(
            [&] {
                node = model->FindNavNodeByRelshipRQId(folderPlace->GetRQId());
                return node != nullptr;
            },
            30000);
        return node;
    };
    QDir dir(dbFolder);
    const QStringList files = dir.entryList({ QStringLiteral("Repository.db") }, QDir::Files);
    QString dbFile;
    for (const QFileInfo& info : QDir(dbFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists(info.filePath() + QStringLiteral("/Repository.db")))
            dbFile = info.filePath() + QStringLiteral("/Repository.db");
    if (!files.isEmpty())
        dbFile = dir.filePath(files.first());

    // Expands the folder and waits for its decorations; false when it could not.
    struct TFigures {
        int Shown = 0;
        double ShownMs = 0, ShownCpuMs = 0, DecoratedMs = 0, DecoratedCpuMs = 0;
        qint64 LongestGapNs = 0;
    };
    const auto expand = [&](TFigures& figures, const char* phase) {
        TOxNavNode* node = folderNode();
        if (!node) {
            std::fprintf(stderr, "the folder did not show\n");
            return false;
        }
        // The UI thread's longest busy stretch: the gaps between turns of a
        // timer that asks to run at every turn.
        QElapsedTimer gap;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            figures.LongestGapNs = std::max(figures.LongestGapNs, gap.nsecsElapsed());
            gap.restart();
        });
        StartCount();
        TOxBenchClock clock;
        tree->expand(model->IndexOf(node));
        tree->viewport()->repaint();
        figures.ShownMs = clock.WallMs();
        figures.ShownCpuMs = clock.ProcessorMs();
        DumpCount(QByteArray(phase + QByteArrayLiteral(" shown")).constData());
        StartCount();
        figures.Shown = int(node->Children.size());
        gap.start();
        watch.start();
        OxBenchWaitFor(
            [&] { return TOxMainCmdH::Instance() != handler || handler->DeferredTreeActionCount() == 0; }, 600000);
        if (TOxMainCmdH::Instance() != handler) {
            std::fprintf(stderr, "the main handler went away\n");
            return false;
        }
        figures.DecoratedMs = clock.WallMs();
        figures.DecoratedCpuMs = clock.ProcessorMs();
        DumpCount(QByteArray(phase + QByteArrayLiteral(" decorated")).constData());
        return true;
    };

    // First with the items the agent just wrote still in the session's
    // cache, then as after a restart: the tree filled again and the caches
    // emptied, so that the tree reads what the repository holds.
    TFigures warm;
    if (!expand(warm, "cached"))
        return 1;
    tree->collapse(model->IndexOf(folderNode()));
    window->Core().TopNavTree()->TreeModel->PopulateNavTree(window->Core().TopNavTree()->RootItemId);
    DM1()->MainContext()->ClearSessionCaches();
    TFigures cold;
    if (!expand(cold, "read again"))
        return 1;

    int rows = 0;
    double floorMs = -1;
    double floorCpuMs = -1;
    if (!dbFile.isEmpty()) {
        try {
            // Opened before the clock starts, as the program's session is.
            auto db = OxOpenFloorDatabase(dbFile, sofReadOnly | sofOneThreadAtATime);
            StartCount();
            TOxBenchClock floorClock;
            Floor(*db, folder->GetId(), rows);
            floorMs = floorClock.WallMs();
            floorCpuMs = floorClock.ProcessorMs();
            DumpCount("floor");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "floor not read: %s\n", error.what());
        }
    }
    std::printf("floor (plain statements, one read transaction): %d rows in %.1f ms wall, %.1f ms processor\n", rows,
        floorMs, floorCpuMs);
    const auto print = [&](const char* label, const TFigures& figures) {
        std::printf("%s: children shown: %d in %.1f ms wall, %.1f ms processor (target 200 ms)\n", label,
            figures.Shown, figures.ShownMs, figures.ShownCpuMs);
        std::printf("%s: all decorated: %.1f ms wall, %.1f ms processor; decorated / floor = %.1fx wall, %.1fx "
                    "processor (target 3x)\n",
            label, figures.DecoratedMs, figures.DecoratedCpuMs, floorMs > 0 ? figures.DecoratedMs / floorMs : 0.0,
            floorCpuMs > 0 ? figures.DecoratedCpuMs / floorCpuMs : 0.0);
        std::printf("%s: longest UI thread stretch while decorating: %.1f ms (target 50 ms)\n", label,
            figures.LongestGapNs / 1e6);
    };
    print("cached", warm);
    print("read again", cold);
    window->close();
    window.reset();
    return 0;
}
