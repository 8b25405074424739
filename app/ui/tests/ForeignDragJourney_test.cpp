#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Drags from another program arrive through the X server's drag protocol,
// which the offscreen platform the journeys run on does not speak. The case
// starts an X server of its own (Xvfb) and runs itself again there: the
// window on the xcb platform, a drag source program of the tests' own as the
// other program, and the pointer moved by xdotool as a hand moves it, over
// other rows of the tree before it reaches the folder.
class ForeignDragJourney : public JourneyTest {
protected:
    static bool OnXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    static QString TestFilter()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return QStringLiteral("--gtest_filter=%1.%2")
            .arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
    }

    // Starts Xvfb and this case in a process of its own on it; skips where
    // no X server can start.
    void RunOnAnXServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        FXdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || FXdotool.isEmpty())
            GTEST_SKIP() << "no X server can start here: Xvfb and xdotool are needed "
                            "(scripts/install-deps.sh installs them)";
        QProcess server;
        // The server tells its display number on the descriptor given.
        server.start(xvfb,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!server.waitForStarted(10000))
            GTEST_SKIP() << "no X server can start here: " << server.errorString().toStdString();
        QByteArray number;
        const bool announced = OxWaitUntil(
            [&] {
                number += server.readAllStandardOutput();
                return number.contains('\n') || server.state() == QProcess::NotRunning;
            },
            20000);
        const auto stop = [&server] {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished(5000);
        };
        if (!announced || !number.contains('\n')) {
            const QByteArray errors = server.readAllStandardError();
            stop();
            GTEST_SKIP() << "no X server can start here: Xvfb gave no display. " << errors.constData();
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // CI runs as root, where the page engine starts only without its sandbox.
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), { TestFilter() });
        QByteArray output;
        const bool ended = OxWaitUntil(
            [&] {
                output += run.readAll();
                return run.state() == QProcess::NotRunning;
            },
            240000);
        if (!ended) {
            run.kill();
            run.waitForFinished(5000);
        }
        output += run.readAll();
        stop();
        ASSERT_TRUE(ended) << "the run on the X server did not end:\n" << output.constData();
        EXPECT_EQ(run.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.constData();
    }

    // Runs xdotool with the arguments and waits for it, the window's events
    // going on meanwhile (the drag's messages reach it while the tool runs).
    void Pointer(const QStringList& args)
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(FXdotool, args);
        ASSERT_TRUE(OxWaitUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000))
            << "xdotool " << args.join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().constData();
    }
    void MoveTo(const QPoint& global)
    {
        ASSERT_NO_FATAL_FAILURE(
            Pointer({ QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()) }));
        // A hand's pause over the place: the target answers the position
        // before the pointer goes on.
        QTest::qWait(300);
    }

    QPoint OnTree(const QPoint& inViewport) { return Tree()->viewport()->mapToGlobal(inViewport); }
    QPoint RowCentre(const QString& caption) { return OnTree(Tree()->visualRect(TreeRow(caption)).center()); }
    // A point of the tree below its last row.
    QPoint BlankSpace()
    {
        auto* tree = qobject_cast<QTreeView*>(Tree());
        QModelIndex last = tree->model()->index(tree->model()->rowCount() - 1, 0);
        while (tree->isExpanded(last) && tree->model()->rowCount(last) > 0)
            last = tree->model()->index(tree->model()->rowCount(last) - 1, 0, last);
        const QRect rect = tree->visualRect(last);
        const QPoint point(tree->viewport()->width() / 3, rect.bottom() + 2 * rect.height());
        EXPECT_LT(point.y(), tree->viewport()->height() - 3 * rect.height()) << "the tree has no blank space";
        EXPECT_FALSE(tree->indexAt(point).isValid());
        return OnTree(point);
    }
    QWidget* DropFrame() { return Tree()->viewport()->findChild<QWidget*>(QStringLiteral("navTreeDropHighlight")); }

    // Starts the other program offering the data, at the screen's right
    // edge, apart from the window; answers the centre of its window.
    QPoint StartSource(QProcess& source, const QStringList& offered)
    {
        const QRect screen = Window().screen()->geometry();
        const QRect place(screen.right() - 240, screen.top() + 60, 200, 120);
        EXPECT_FALSE(place.intersects(Window().frameGeometry())) << "the source would lie over the window";
        QStringList args = { QString::number(place.x()), QString::number(place.y()), QString::number(place.width()),
            QString::number(place.height()) };
        source.start(QStringLiteral(CORVELLE_DRAG_SOURCE), args + offered);
        QByteArray said;
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                said += source.readAllStandardOutput();
                return said.contains("shown") || source.state() == QProcess::NotRunning;
            },
            20000));
        EXPECT_TRUE(said.contains("shown")) << source.readAllStandardError().constData();
        return place.center();
    }

    // Presses on the source, takes the pointer over the stops, waits at the
    // folder until the tree frames it (the drop would go there) and lets go.
    // Answers whether the tree framed the folder.
    bool DragAlong(
        QProcess& source, const QPoint& from, const QList<std::function<QPoint()>>& stops, const QString& folder)
    {
        MoveTo(from);
        Pointer({ QStringLiteral("mousedown"), QStringLiteral("1") });
        MoveTo(from + QPoint(-20, 10));
        // None of the stops takes the drop: no frame shows there.
        for (const auto& stop : stops) {
            MoveTo(stop());
            EXPECT_FALSE(DropFrame()->isVisible()) << "a stop on the way would take the drop";
        }
        MoveTo(RowCentre(folder) + QPoint(-4, 0));
        MoveTo(RowCentre(folder));
        const QRect target = Tree()->visualRect(TreeRow(folder));
        const bool framed = OxWaitUntil(
            [&] { return DropFrame() && DropFrame()->isVisible() && DropFrame()->geometry() == target; }, 10000);
        Shot(QStringLiteral("over-") + folder);
        Pointer({ QStringLiteral("mouseup"), QStringLiteral("1") });
        QByteArray said;
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                said += source.readAllStandardOutput();
                return said.contains("ended") || source.state() == QProcess::NotRunning;
            },
            20000))
            << "the drag did not end";
        EXPECT_TRUE(said.contains("ended")) << said.constData() << source.readAllStandardError().constData();
        return framed;
    }

    // The filed items are there: the other program may go.
    void EndSource(QProcess& source)
    {
        source.terminate();
        ASSERT_TRUE(OxWaitUntil([&] { return source.state() == QProcess::NotRunning; }, 10000));
    }

    QString FXdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
};

// A file from a file manager and a link from a browser, each dragged in over
// a system folder and blank space before the folder, are filed in the folder
// and are there after a restart.
TEST_F(ForeignDragJourney, DragsFromOtherProgramsAreTakenOnTheFolderWhereverThePointerCameIn)
{
    if (!OnXServer()) {
        RunOnAnXServer();
        return;
    }
    const QString file = user.Path(QStringLiteral("tide tables.txt"));
    {
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("High water at noon.\n");
    }
    const QString mozUrl = user.Path(QStringLiteral("moz-url"));
    {
        QFile moz(mozUrl);
        ASSERT_TRUE(moz.open(QIODevice::WriteOnly));
        const QString link = QStringLiteral("https://harbour.example/ferries\nFerry times");
        moz.write(reinterpret_cast<const char*>(link.utf16()), link.size() * 2);
    }

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // Where a window manager would put it, the other program's window beside it.
    Window().move(Window().screen()->geometry().topLeft());
    ASSERT_TRUE(OxWaitUntil([&] { return Window().frameGeometry().topLeft() == QPoint(0, 0); }, 5000));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_TRUE(TreeRow(QStringLiteral("Administration")).isValid());
    ASSERT_NE(DropFrame(), nullptr);

    // As a file manager offers a file: its address and its path as text.
    AnswerNextDialog(QStringLiteral("Reference or Content"), QStringLiteral("OK"));
    QProcess fileManager;
    const QPoint fileAt = StartSource(fileManager, { QStringLiteral("--urls"), QUrl::fromLocalFile(file).toString() });
    const bool fileTaken = DragAlong(fileManager, fileAt,
        { [this] { return List()->viewport()->mapToGlobal(List()->viewport()->rect().center()); },
            [this] { return RowCentre(QStringLiteral("Administration")); }, [this] { return BlankSpace(); } },
        QStringLiteral("Harbour"));
    EXPECT_TRUE(fileTaken) << "the drag was refused after it came in over the system folder";
    EXPECT_TRUE(DialogsAnswered());

    // As a browser offers a link dragged from its address bar.
    QProcess browser;
    const QPoint linkAt = StartSource(browser,
        { QStringLiteral("--format"), QStringLiteral("text/x-moz-url"), mozUrl, QStringLiteral("--urls"),
            QStringLiteral("https://harbour.example/ferries") });
    const bool linkTaken = DragAlong(browser, linkAt,
        { [this] { return BlankSpace(); }, [this] { return RowCentre(QStringLiteral("Administration")); } },
        QStringLiteral("Harbour"));
    EXPECT_TRUE(linkTaken) << "the drag was refused after it came in over blank space";

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    EXPECT_TRUE(ListRow(QStringLiteral("tide tables.txt")).isValid());
    // The link is named after its page, or its address where the page
    // cannot be reached.
    const QString link = ListCaptionHolding(QStringLiteral("ferries"));
    EXPECT_FALSE(link.isEmpty()) << "no link in the folder";
    Shot(QStringLiteral("dropped"));
    ASSERT_NO_FATAL_FAILURE(EndSource(fileManager));
    ASSERT_NO_FATAL_FAILURE(EndSource(browser));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    EXPECT_TRUE(ListRow(QStringLiteral("tide tables.txt")).isValid()) << "the dropped file is gone after a restart";
    EXPECT_EQ(ListCaptionHolding(QStringLiteral("ferries")), link) << "the dropped link is gone after a restart";
    Shot(QStringLiteral("restarted"));
}

} // namespace
