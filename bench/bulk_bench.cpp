// Bulk command benchmark: a folder of N items (10000 unless given), made once
// through the agent, shown with its neighbour folder in the real main
// window's top tree, offscreen. The main handler deletes all its items to
// "Deleted Items", the delete is undone and redone; each phase is timed
// beside its floor: the same row changes with plain prepared statements in
// one transaction on a database of the same schema.
//
//   bulk_bench [items]

#include "OxBenchMainWindow.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxSqlite.h"
#include "OxUCommandsUi.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "OxUToolsText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <support/OxShellTestSupport.h>

namespace {

double Ms(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e6;
}

// The rows a delete to the trash, its undo and its redo change, written with
// plain statements: per item a trash relationship with its trash row in, the
// holding relationship out, and back.
struct TFloor {
    double Delete = 0;
    double Undo = 0;
    double Redo = 0;
};

TFloor RunFloor(const QString& folder, int count)
{
    TOxSqliteDatabase db(QDir(folder).filePath(QStringLiteral("floor.db")), sofReadWrite | sofCreate | sofWal);
    CreateMissingTables(db);
    const QString reposId = NewGUIDString();
    const QString parentId = NewGUIDString();
    const QString trashId = NewGUIDString();
    QStringList items;
    QStringList places;
    QStringList trashPlaces;
    {
        TOxSqliteTransaction transaction(db, stkImmediate);
        TOxSqliteStatement insertItem(db,
            QStringLiteral("INSERT INTO Items (Id, ItemType, IsEmbedded, HasChildren, HasAttachments, ItemFlags, "
                           "ChildrenSortStyle, CreatedTimestamp, LastModified, LastIndexed, Category, Descrip, "
                           "ImageIndex, DuplicateCaptionsHolding, DuplicateCaptionsReference, "
                           "DuplicateCaptionsEmbedding, OwnerId) VALUES (?1, 2, 0, 0, 0, 0, 0, 1, 1, 0, '', '', 0, 0, "
                           "0, 0, '')"));
        for (int i = 0; i < count; ++i) {
            items << NewGUIDString();
            places << NewGUIDString();
            trashPlaces << NewGUIDString();
            insertItem.BindText(1, items.last());
            insertItem.Step();
            insertItem.Reset();
        }
        transaction.Commit();
    }
    TOxSqliteStatement insertRelship(db,
        QStringLiteral("INSERT INTO Relationships (Id, RelationshipType, RelationshipNature, FromItemReposId, "
                       "FromItemId, ToItemReposId, ToItemId, Caption, SeqNr, CreatedTimestamp, LastModified, "
                       "RelationshipFlags) VALUES (?1, ?2, 0, ?3, ?4, ?3, ?5, ?6, 0, 1, 1, 0)"));
    TOxSqliteStatement insertTrash(db,
        QStringLiteral("INSERT INTO TrashRelships (Id, OriginalParentReposId, OriginalParentId, "
                       "OriginalRelshipReposId, OriginalRelshipId, OriginalContainingRelshipNature) "
                       "VALUES (?1, ?2, ?3, ?2, ?4, 0)"));
    TOxSqliteStatement deleteRelship(db, QStringLiteral("DELETE FROM Relationships WHERE Id = ?1"));
    TOxSqliteStatement deleteTrash(db, QStringLiteral("DELETE FROM TrashRelships WHERE Id = ?1"));
    const auto step = [](TOxSqliteStatement& statement) {
        statement.Step();
        statement.Reset();
    };
    const auto place = [&](const QString& id, int type, const QString& from, int i) {
        insertRelship.BindText(1, id);
        insertRelship.BindInt64(2, type);
        insertRelship.BindText(3, reposId);
        insertRelship.BindText(4, from);
        insertRelship.BindText(5, items.at(i));
        insertRelship.BindText(6, QStringLiteral("Note %1").arg(i));
        step(insertRelship);
    };
    const auto toTrash = [&] {
        TOxSqliteTransaction transaction(db, stkImmediate);
        for (int i = 0; i < count; ++i) {
            place(trashPlaces.at(i), 2, trashId, i);
            insertTrash.BindText(1, trashPlaces.at(i));
            insertTrash.BindText(2, reposId);
            insertTrash.BindText(3, parentId);
            insertTrash.BindText(4, places.at(i));
            step(insertTrash);
            deleteRelship.BindText(1, places.at(i));
            step(deleteRelship);
        }
        transaction.Commit();
    };
    {
        TOxSqliteTransaction transaction(db, stkImmediate);
        for (int i = 0; i < count; ++i)
            place(places.at(i), 0, parentId, i);
        transaction.Commit();
    }
    TFloor floor;
    floor.Delete = Ms(toTrash);
    floor.Undo = Ms([&] {
        TOxSqliteTransaction transaction(db, stkImmediate);
        for (int i = 0; i < count; ++i) {
            place(places.at(i), 0, parentId, i);
            deleteRelship.BindText(1, trashPlaces.at(i));
            step(deleteRelship);
            deleteTrash.BindText(1, trashPlaces.at(i));
            step(deleteTrash);
        }
        transaction.Commit();
    });
    floor.Redo = Ms(toTrash);
    return floor;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10000;

    TOxScopedUser user;
    TDMLocators locators;
    auto window = OxStartBenchWindow(user, locators);
    if (!window)
        return 1;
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
    QTest::qWaitFor([&] { return model->FindNavNodeByRelshipRQId(neighbourPlace->GetRQId()) != nullptr; }, 30000);
    if (TOxNavNode* node = model->FindNavNodeByRelshipRQId(folderPlace->GetRQId()))
        tree->expand(model->IndexOf(node));

    // Each phase ends when the tree has taken its changes.
    const auto settled = [&](bool shown) {
        QTest::qWaitFor(
            [&] {
                TOxNavNode* node = model->FindNavNodeByRelshipRQId(folderPlace->GetRQId());
                return node && (int(node->Children.size()) == count) == shown;
            },
            600000);
    };
    // Each phase: until the command returns (written and committed), and
    // until the tree shows the change.
    struct TPhase {
        double CommandMs = 0;
        double ShownMs = 0;
    };
    const auto phase = [&](const std::function<void()>& command, bool shown) {
        TPhase timed;
        QElapsedTimer clock;
        clock.start();
        command();
        timed.CommandMs = clock.nsecsElapsed() / 1e6;
        settled(shown);
        timed.ShownMs = clock.nsecsElapsed() / 1e6;
        return timed;
    };
    TOxCmdHUndoData* made = nullptr;
    const TPhase deleted = phase([&] { handler->DeleteTreeItems(places, true, made, false); }, false);
    std::unique_ptr<TOxCmdHUndoData> undoData(made);
    if (!undoData) {
        std::fprintf(stderr, "the delete did not go through\n");
        return 1;
    }
    const TPhase undone = phase([&] { handler->UndoDeleteCmd(*undoData); }, true);
    const TPhase redone = phase([&] { handler->RedoDeleteCmd(*undoData); }, false);

    QTemporaryDir floorFolder;
    const TFloor floor = RunFloor(floorFolder.path(), count);
    std::printf("| phase (%d items) | command ms | shown in tree ms | floor ms | command / floor | shown / floor "
                "(target 3x) |\n|---|---|---|---|---|---|\n",
        count);
    const auto row = [](const char* name, const TPhase& timed, double floorMs) {
        std::printf("| %s | %.0f | %.0f | %.0f | %.1fx | %.1fx |\n", name, timed.CommandMs, timed.ShownMs, floorMs,
            floorMs > 0 ? timed.CommandMs / floorMs : 0.0, floorMs > 0 ? timed.ShownMs / floorMs : 0.0);
    };
    row("delete to \"Deleted Items\"", deleted, floor.Delete);
    row("undo (restore)", undone, floor.Undo);
    row("redo (delete again)", redone, floor.Redo);
    window->close();
    window.reset();
    return 0;
}
