// Navigation tree benchmark: a folder of N children (10000 unless given),
// made once through the agent, expanded in the real main window's top tree,
// offscreen. Reports the time until its children show and until every
// decoration is done (the handler's batches of 20), the longest stretch the
// UI thread was busy meanwhile, beside the floor of reading the same
// relationship and item rows with plain statements in one read transaction.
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

namespace {

// The rows the tree reads for the folder's children, with plain statements.
void Floor(TOxSqliteDatabase& db, const QString& folderId, int& rows)
{
    TOxSqliteTransaction transaction(db);
    TOxSqliteStatement children(db,
        QStringLiteral("SELECT Id, ToItemId, Caption, SeqNr, RelationshipFlags FROM Relationships "
                       "WHERE FromItemId = ?1"));
    TOxSqliteStatement item(db,
        QStringLiteral("SELECT ItemType, HasChildren, HasAttachments, ItemFlags, Descrip FROM Items WHERE Id = ?1"));
    children.BindText(1, folderId);
    rows = 0;
    while (children.Step()) {
        item.Reset();
        item.BindText(1, children.ColumnText(1));
        if (item.Step())
            ++rows;
    }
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

    auto* model = qobject_cast<TOxNavTreeModel*>(tree->model());
    TOxNavNode* node = nullptr;
    QTest::qWaitFor(
        [&] {
            node = model->FindNavNodeByRelshipRQId(folderPlace->GetRQId());
            return node != nullptr;
        },
        30000);
    if (!node) {
        std::fprintf(stderr, "the folder did not show\n");
        return 1;
    }
    QDir dir(dbFolder);
    const QStringList files = dir.entryList({ QStringLiteral("Repository.db") }, QDir::Files);
    QString dbFile;
    for (const QFileInfo& info : QDir(dbFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists(info.filePath() + QStringLiteral("/Repository.db")))
            dbFile = info.filePath() + QStringLiteral("/Repository.db");
    if (!files.isEmpty())
        dbFile = dir.filePath(files.first());

    // The UI thread's longest busy stretch: the gaps between turns of a
    // timer that asks to run at every turn.
    qint64 longestGapNs = 0;
    QElapsedTimer gap;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
        gap.restart();
    });

    TOxBenchClock clock;
    tree->expand(model->IndexOf(node));
    tree->viewport()->repaint();
    const double shownMs = clock.WallMs();
    const double shownCpuMs = clock.ProcessorMs();
    std::fprintf(stderr, "shown after %.1f ms\n", shownMs);
    const int shown = int(node->Children.size());
    gap.start();
    watch.start();
    OxBenchWaitFor(
        [&] { return TOxMainCmdH::Instance() != handler || handler->DeferredTreeActionCount() == 0; }, 600000);
    if (TOxMainCmdH::Instance() != handler) {
        std::fprintf(stderr, "the main handler went away\n");
        return 1;
    }
    const double decoratedMs = clock.WallMs();
    const double decoratedCpuMs = clock.ProcessorMs();
    watch.stop();

    int rows = 0;
    double floorMs = -1;
    double floorCpuMs = -1;
    if (!dbFile.isEmpty()) {
        try {
            // Opened before the clock starts, as the program's session is.
            auto db = OxOpenFloorDatabase(dbFile, sofReadOnly | sofOneThreadAtATime);
            TOxBenchClock floorClock;
            Floor(*db, folder->GetId(), rows);
            floorMs = floorClock.WallMs();
            floorCpuMs = floorClock.ProcessorMs();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "floor not read: %s\n", error.what());
        }
    }
    std::printf("children shown: %d in %.1f ms wall, %.1f ms processor (target 200 ms)\n", shown, shownMs, shownCpuMs);
    std::printf("all decorated: %.1f ms wall, %.1f ms processor\n", decoratedMs, decoratedCpuMs);
    std::printf("floor (plain statements, one read transaction): %d rows in %.1f ms wall, %.1f ms processor; "
                "decorated / floor = %.1fx wall, %.1fx processor (target 3x)\n",
        rows, floorMs, floorCpuMs, floorMs > 0 ? decoratedMs / floorMs : 0.0,
        floorCpuMs > 0 ? decoratedCpuMs / floorCpuMs : 0.0);
    std::printf("longest UI thread stretch while decorating: %.1f ms (target 50 ms)\n", longestGapNs / 1e6);
    window->close();
    window.reset();
    return 0;
}
