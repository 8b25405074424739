// Time from the start of a process to a main window whose navigation tree
// answers (the top level listed and the first folder's children read), on a
// repository of many items, offscreen. The repository is made once through
// the item model and kept in the cache folder for later runs. The same
// starts on a repository of 1,000 items follow as the floor of the run.
// Usage: startup_bench [items (default 100000)] [runs (default 5)]
#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxUAppFolders.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUCvServices.h"
#include "OxUFoundationUi.h"
#include "OxUMainSettings.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeList.h"
#include "OxUObjectPool.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int FloorCount = 1000;

// Folders of a thousand notes each below the root, beside the system folders.
// Every item is made through the item model, as the program makes it (its
// item, document and note rows), and committed a batch at a time.
void MakeRepository(const QString& folder, int count)
{
    RegisterProgramClasses();
    QDir().mkpath(folder);
    QDir().mkpath(folder + QStringLiteral("/private"));
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder);
    agent->SetPrivateDir(folder + QStringLiteral("/private"));
    TOxReposInfoSvcs infoSvcs(agent);
    infoSvcs.SetEnabled(true);
    {
        // The services make the system items in their first session.
        TOxAllRepositoriesContext context;
        const qint32 session = context.GetSessionHandle(&infoSvcs);
        std::shared_ptr<IOxCvItem> root = infoSvcs.GetItem(session, OxRootItemId);
        const int folders = std::max(1, count / 1000);
        const TOxDateTime stamp = NowUtc();
        // A new item as the program makes one: loaded, with its id, noted as new.
        const auto newItem = [&](quint8 type) {
            const std::shared_ptr<IOxCvItem> item = context.CreateItem(&infoSvcs, type);
            item->SetLoaded(true);
            item->SetId(NewGUIDString());
            item->NotifyChanged(0, true);
            item->SetCreatedTimestamp(stamp);
            return item;
        };
        std::shared_ptr<IOxCvItem> folderItem;
        for (int i = 0; i < count; ++i) {
            const int f = i / 1000;
            if (i % 1000 == 0 && f < folders) {
                folderItem = newItem(0);
                root->GetChildRelationships().AddItem(
                    folderItem, 0, QStringLiteral("Folder %1").arg(f, 4, 10, QLatin1Char('0')));
            }
            const std::shared_ptr<IOxCvItem> note = newItem(TOxCvNoteItem::ItemTypeCode);
            folderItem->GetChildRelationships().AddItem(note, 0, QStringLiteral("Note %1").arg(i));
            if (i % 5000 == 4999) {
                infoSvcs.CommitPendingUpdates(session);
                // The committed items leave the session's caches.
                const QString folderId = folderItem->GetId();
                folderItem.reset();
                root.reset();
                infoSvcs.ClearSessionCache(session);
                root = infoSvcs.GetItem(session, OxRootItemId);
                folderItem = infoSvcs.GetItem(session, folderId);
            }
        }
        infoSvcs.CommitPendingUpdates(session);
        context.CloseAllSessions();
    }
    infoSvcs.SetEnabled(false);
}

// The stored items read back through the services as the program reads
// them: every folder below the root, and every note of the first and the
// last folder loaded whole (item, document and note rows). Answers the
// notes that did not load, or -1 when the folders are not all there.
int CheckRepository(const QString& folder, int count)
{
    RegisterProgramClasses();
    auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(folder);
    agent->SetPrivateDir(folder + QStringLiteral("/private"));
    TOxReposInfoSvcs infoSvcs(agent);
    infoSvcs.SetEnabled(true);
    int failed = 0;
    {
        TOxAllRepositoriesContext context;
        const qint32 session = context.GetSessionHandle(&infoSvcs);
        const auto children = [&](const QString& itemId) {
            QStringList ids;
            infoSvcs.GetItemRelshipIds(session, itemId, ids);
            QList<std::shared_ptr<IOxCvRelationship>> result;
            for (const QString& id : std::as_const(ids)) {
                auto relship = infoSvcs.GetRelationship(session, id);
                if (relship && relship->GetFromItemRQId().EntityId == itemId)
                    result << relship;
            }
            return result;
        };
        QStringList folders;
        for (const auto& relship : children(QString(OxRootItemId)))
            if (relship->GetCaption().startsWith(QStringLiteral("Folder ")))
                folders << relship->GetToItemRQId().EntityId;
        const int expected = std::max(1, count / 1000);
        if (folders.size() != expected) {
            std::printf("check: %lld folders below the root, %d expected\n", qint64(folders.size()), expected);
            failed = -1;
        }
        for (const QString& folderId : { folders.value(0), folders.value(folders.size() - 1) }) {
            int notes = 0;
            for (const auto& relship : children(folderId)) {
                try {
                    auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(
                        infoSvcs.GetItem(session, relship->GetToItemRQId().EntityId));
                    if (!note)
                        throw std::runtime_error("not a note");
                    note->GetAuthor();
                    note->GetNoteFormat();
                    ++notes;
                } catch (const std::exception& error) {
                    if (failed >= 0 && failed++ < 3)
                        std::printf("check: note %s: %s\n", qPrintable(relship->GetCaption()), error.what());
                }
            }
            if (notes == 0 && failed >= 0)
                failed = -1;
        }
        context.CloseAllSessions();
    }
    infoSvcs.SetEnabled(false);
    return failed;
}

// One program start: prints "ready <ms since main>" once the tree answers.
int RunChild(int argc, char** argv, const QString& dbDir)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    InstallFoundationUi();
    TDMLocators locators;
    {
        TOxMainSettings settings(locators);
        settings.LoadSettings();
        settings.SetValue(QStringLiteral("DefaultReposDBDir"), dbDir);
        settings.SaveSettings();
    }
    TFormMain window(locators);
    // The steps' times go to the error output, for a look when the figure is off.
    window.Core().OnStep = [&sinceMain](const QString& step) {
        std::fprintf(stderr, "%6lld ms %s\n", qint64(sinceMain.elapsed()), qPrintable(step));
    };
    window.show();
    TOxNavTreeView* tree = window.TopNavTree();
    if (!tree || tree->model()->rowCount() == 0)
        return 2;
    QAbstractItemModel* model = tree->model();
    QModelIndex first;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString().startsWith(QStringLiteral("Folder"))) {
            first = model->index(row, 0);
            break;
        }
    }
    if (!first.isValid())
        return 3;
    if (model->canFetchMore(first))
        model->fetchMore(first);
    if (model->rowCount(first) == 0)
        return 4;
    std::fprintf(stderr, "%6lld ms tree answers\n", qint64(sinceMain.elapsed()));
    std::printf("ready %lld\n", qint64(sinceMain.elapsed()));
    std::fflush(stdout);
    window.close();
    return window.ExitCode();
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The repository of that many items, made once and kept in the cache
// folder, checked to read back whole; empty when it does not.
QString PreparedRepository(int count)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/corvelle-bench/startup-%1").arg(count);
    const QString dbDir = cache + QStringLiteral("/db");
    if (!QFile::exists(cache + QStringLiteral("/complete"))) {
        QDir(cache).removeRecursively();
        QElapsedTimer fill;
        fill.start();
        MakeRepository(dbDir, count);
        QFile(cache + QStringLiteral("/complete")).open(QIODevice::WriteOnly);
        std::printf(
            "items: %d, stored in %.1f s (kept in %s)\n", count, double(fill.elapsed()) / 1000.0, qPrintable(cache));
    } else {
        std::printf("items: %d, cached in %s\n", count, qPrintable(cache));
    }
    if (const int failed = CheckRepository(dbDir, count); failed != 0) {
        std::printf(
            "the stored items do not read back whole (%d); remove %s to make them again\n", failed, qPrintable(cache));
        return {};
    }
    return dbDir;
}

// Program starts on the repository: the wall times from the process start
// and the times the child measured itself; false when a start failed.
bool MeasureStarts(const QString& dbDir, int runs, std::vector<double>& wall, std::vector<double>& inProcess)
{
    for (int run = 0; run < runs; ++run) {
        // A user of its own per run: the settings, registry and runtime folders.
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* folder : { "home", "data", "config", "runtime", "registry", "state", "cache" })
            QDir().mkpath(home.filePath(QLatin1String(folder)));
        QFile::setPermissions(
            home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("CORVELLE_REGISTRY_ROOT"), home.filePath(QStringLiteral("registry")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), dbDir });
        QByteArray output;
        while (!output.contains('\n') && child.state() != QProcess::NotRunning) {
            child.waitForReadyRead(10);
            output += child.readAllStandardOutput();
        }
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        child.waitForFinished(60000);
        if (!output.startsWith("ready ")) {
            std::printf(
                "run %d failed (exit %d): %s\n", run, child.exitCode(), child.readAllStandardError().constData());
            return false;
        }
        wall.push_back(elapsed);
        inProcess.push_back(output.mid(6).trimmed().toDouble());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QString dbDir = PreparedRepository(count);
    if (dbDir.isEmpty())
        return 1;
    std::vector<double> wall;
    std::vector<double> inProcess;
    if (!MeasureStarts(dbDir, runs, wall, inProcess))
        return 1;
    // The same starts on the smallest repository, in the same run: what the
    // program costs whatever the item count, on a machine as busy as now.
    std::vector<double> floorWall;
    std::vector<double> floorInProcess;
    if (count > FloorCount) {
        const QString floorDir = PreparedRepository(FloorCount);
        if (floorDir.isEmpty() || !MeasureStarts(floorDir, runs, floorWall, floorInProcess))
            return 1;
    }
    std::printf("process start to answering tree: p50 %.0f ms, max %.0f ms (in process p50 %.0f ms); target 2000 ms\n",
        Percentile(wall, 0.5), Percentile(wall, 1.0), Percentile(inProcess, 0.5));
    if (!floorWall.empty())
        std::printf("floor (%d items): p50 %.0f ms, max %.0f ms (in process p50 %.0f ms)\n", FloorCount,
            Percentile(floorWall, 0.5), Percentile(floorWall, 1.0), Percentile(floorInProcess, 0.5));
    return Percentile(wall, 0.5) <= 2000.0 ? 0 : 1;
}
