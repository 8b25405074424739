/*
 * Opens a text document through a watcher thread and checks when the thread reports it closed,
 * what happens to the program it started, and whether it is listed while it runs. The fixture
 * builds a private desktop environment in a temporary folder, so the program chosen for the
 * document is the one the test wrote there. Each test first arranges the program or its absence,
 * then starts the thread and waits for it with a time limit.
 */
#include "OxUProcessDocument.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <OxTestSupport.h>
#include <atomic>
#include <csignal>

#include <gtest/gtest.h>

namespace {

class TRecordingThread : public TOxOpenDocumentThread {
public:
    using TOxOpenDocumentThread::TOxOpenDocumentThread;
    // Counts the reports, so that a missing one and a double one both show.
    std::atomic<int> Closed { 0 };

protected:
    void DocumentClosed() override { ++Closed; }
};

// Plain-text files open with the program the test writes into its own
// desktop entry.
class OxUProcessDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        QDir().mkpath(dir.filePath(QStringLiteral("data/applications")));
        QDir().mkpath(dir.filePath(QStringLiteral("config")));
        // The MIME database without the system's applications.
        QDir().mkpath(dir.filePath(QStringLiteral("mimeonly")));
        QFile::link(QStringLiteral("/usr/share/mime"), dir.filePath(QStringLiteral("mimeonly/mime")));
        // The blank, the quotes and the dollar sign would be changed if the name were split or put
        // through a shell.
        document = dir.filePath(QStringLiteral("my \"notes\" $1.txt"));
        Write(document, "text");
        // Makes tester.desktop the default for plain text. The entry itself is written by
        // UseProgram, which a test has to call before it starts the thread.
        Write(dir.filePath(QStringLiteral("config/mimeapps.list")),
            "[Default Applications]\ntext/plain=tester.desktop\n");
    }

    void Write(const QString& path, const QByteArray& text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void UseProgram(const QByteArray& exec)
    {
        Write(dir.filePath(QStringLiteral("data/applications/tester.desktop")),
            "[Desktop Entry]\nType=Application\nName=Tester\nExec=" + exec + "\n");
    }

    // Has to be declared before the environment members, because their initialisers take paths
    // from it and members are built in declaration order.
    QTemporaryDir dir;
    TOxScopedEnvironment dataHome { "XDG_DATA_HOME", dir.filePath(QStringLiteral("data")) };
    TOxScopedEnvironment dataDirs { "XDG_DATA_DIRS", dir.filePath(QStringLiteral("mimeonly")) };
    TOxScopedEnvironment configHome { "XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")) };
    QString document;
};

// In the Exec line %% stands for one percent sign and %f for the document. The word sh fills $0,
// so the document arrives as $1. The shell writes it to the relative name received, which
// therefore lands in the program's working folder.
TEST_F(OxUProcessDocument, TheWatcherReportsClosedWhenTheProgramEndsAndGetsTheFileAsOneArgument)
{
    // The program copies the name it was given next to the document, then ends.
    UseProgram("/bin/sh -c \"printf %%s \\\"\\$1\\\" > received\" sh %f");
    TOxOpenDocumentThreadList threads;
    TRecordingThread thread(document, &threads);
    thread.start();
    ASSERT_TRUE(OxWaitUntil([&] { return thread.isFinished(); }, 10000));
    EXPECT_EQ(thread.Closed.load(), 1);
    EXPECT_GT(thread.ProcessId(), 0);
    // The thread has taken itself off the list by the time it is finished, so the list holds no
    // pointer to an ended watch.
    EXPECT_EQ(threads.Count(), 0);
    QFile received(dir.filePath(QStringLiteral("received")));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly)) << "the program ran in the document's folder";
    EXPECT_EQ(QString::fromUtf8(received.readAll()), document);
}

TEST_F(OxUProcessDocument, ACloseRequestEndsTheProgramAndTheWatch)
{
    // The exec replaces the shell, so the started process is the sleep itself. Its 30 seconds
    // exceed the 10 second waits, so an end within them comes from the close request.
    UseProgram("/bin/sh -c \"exec sleep 30\" sh %f");
    TOxOpenDocumentThreadList threads;
    TRecordingThread thread(document, &threads);
    thread.start();
    ASSERT_TRUE(OxWaitUntil([&] { return threads.Count() == 1; }, 10000)) << "the running watch is listed";
    bool found = false;
    threads.ForEach([&](TOxOpenDocumentThread* listed) { found = listed->DocumentPath() == document; });
    EXPECT_TRUE(found);
    thread.RequestClose();
    ASSERT_TRUE(OxWaitUntil([&] { return thread.isFinished(); }, 10000));
    EXPECT_EQ(thread.Closed.load(), 1);
    EXPECT_EQ(threads.Count(), 0);
}

TEST_F(OxUProcessDocument, StoppingTheThreadEndsTheWatchButLeavesTheProgramRunning)
{
    UseProgram("/bin/sh -c \"exec sleep 30\" sh %f");
    qint64 pid = -1;
    {
        // The list is optional, and this thread has none. The inner scope also destroys the thread
        // object before the program is looked for.
        TRecordingThread thread(document);
        thread.start();
        ASSERT_TRUE(OxWaitUntil([&] { return thread.ProcessId() > 0; }, 10000));
        pid = thread.ProcessId();
        thread.requestInterruption();
        ASSERT_TRUE(thread.wait(5000));
        // The report comes once here too, although the program is still running: it marks the end
        // of the watch.
        EXPECT_EQ(thread.Closed.load(), 1);
    }
    // The program has to outlive its watcher. The test then kills it by the saved id instead of
    // leaving it to sleep on.
    EXPECT_TRUE(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    ::kill(pid_t(pid), SIGKILL);
}

TEST_F(OxUProcessDocument, WithoutAnApplicationTheDesktopOpenerTakesTheDocument)
{
    QFile::remove(dir.filePath(QStringLiteral("config/mimeapps.list")));
    QStringList opened;
    // The hook takes the place of the real desktop opener, so nothing appears on screen and the
    // target can be compared.
    SetShellOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    TRecordingThread thread(document);
    thread.start();
    ASSERT_TRUE(thread.wait(5000));
    // The hook refers to the local list, so it must be gone before this test returns.
    SetShellOpenHook({});
    EXPECT_EQ(opened, QStringList({ document }));
    // No process was started that could be watched, so the id keeps its value of -1, but the
    // document is still reported closed once.
    EXPECT_EQ(thread.ProcessId(), -1);
    EXPECT_EQ(thread.Closed.load(), 1);

    // An empty path ends the thread without a closed report, as there was no document to close.
    TRecordingThread empty { QString() };
    empty.start();
    ASSERT_TRUE(empty.wait(5000));
    EXPECT_EQ(empty.Closed.load(), 0);
}

} // namespace
