// Import benchmark: a tree of N files (10000 unless given) in 100 folders,
// made by the program in a temporary folder, imported with references under
// the default root through the document handler's ImportFiles in the real
// main window, offscreen, with its progress dialog; beside the floor of the
// same items made by CreateChildItem and committed at once. The progress
// dialog's paints are timed: the longest gap between two while it shows.
//
//   import_bench [files]

#include "OxBenchMainWindow.h"
#include "OxOfflineCache.h"
#include "OxUCvFileItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUMCComProcsLookup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double Ms(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e6;
}

// The paints of the progress dialog, as times since the clock started.
class TPaintTimes : public QObject {
public:
    explicit TPaintTimes(QElapsedTimer& clock)
        : FClock(clock)
    {
    }
    QList<qint64> Times;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && widget->window()->inherits("TFormSimpleProgress"))
                if (Times.isEmpty() || FClock.elapsed() - Times.last() > 1)
                    Times << FClock.elapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer& FClock;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    OxRegisterOfflineSchemes();
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, QByteArray(argv[1]).toInt()) : 10000;
    const int folders = 100;

    QTemporaryDir files;
    const QString top = files.filePath(QStringLiteral("tree"));
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("%1/folder%2").arg(top).arg(f, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int i = 0; i < count / folders; ++i) {
            QFile file(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write("some text\n");
        }
    }

    TOxScopedUser user;
    TDMLocators locators;
    InstallCommandsUi();
    InstallDocumentsUi();
    auto window = OxStartBenchWindow(user, locators);
    TOxDocCmdH* handler = DocCmdH();
    if (!window || !handler)
        return 1;
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });

    QElapsedTimer clock;
    clock.start();
    TPaintTimes paints(clock);
    app.installEventFilter(&paints);
    bool imported = false;
    const double import = Ms([&] { imported = handler->ImportFiles(root, { top }, nullptr, 0, false, false); });
    const double importCommit = Ms([] { CommitMainUpdates(); });
    app.removeEventFilter(&paints);
    if (!imported) {
        std::fprintf(stderr, "the import did not run\n");
        return 1;
    }
    qint64 longestGap = 0;
    for (int i = 1; i < paints.Times.size(); ++i)
        longestGap = std::max(longestGap, paints.Times.at(i) - paints.Times.at(i - 1));

    // The floor: the same items under a second folder, one commit.
    IOxCvItemPtr floorTop;
    std::shared_ptr<IOxCvRelationship> place;
    const double floor = Ms([&] {
        CreateChildItem(OxItemTypeFolder, root, QStringLiteral("floor"), floorTop, place);
        for (int f = 0; f < folders; ++f) {
            IOxCvItemPtr folder;
            const QString path = QStringLiteral("%1/folder%2").arg(top).arg(f, 3, 10, QLatin1Char('0'));
            CreateChildItem(OxItemTypeFolder, floorTop, QFileInfo(path).fileName(), folder, place);
            for (int i = 0; i < count / folders; ++i) {
                IOxCvItemPtr item;
                const QString name = QStringLiteral("file%1.txt").arg(i, 4, 10, QLatin1Char('0'));
                CreateChildItem(OxItemTypeFile, folder, name, item, place);
                if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get())) {
                    file->SetUrl(path + QLatin1Char('/') + name);
                    file->DiscoverFileInfo(true, true);
                }
            }
        }
    });
    const double floorCommit = Ms([] { CommitMainUpdates(); });

    std::printf("import of %d files in %d folders with references\n", count, folders);
    std::printf(
        "  ImportFiles      %9.1f ms  + commit %8.1f ms = %9.1f ms\n", import, importCommit, import + importCommit);
    std::printf("  floor            %9.1f ms  + commit %8.1f ms = %9.1f ms\n", floor, floorCommit, floor + floorCommit);
    std::printf("  ratio            %9.2f (target within 2)\n", (import + importCommit) / (floor + floorCommit));
    std::printf("  progress paints  %9lld, longest gap %lld ms (target at most 200)\n",
        static_cast<long long>(paints.Times.size()), static_cast<long long>(longestGap));
    window.reset();
    return 0;
}
