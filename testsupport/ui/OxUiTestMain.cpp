#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The test runner kills a case that hangs without a word; shortly before
// that, every thread's stack goes to the error output, so a hang seen once
// under load can be told apart from another. CORVELLE_TEST_HANG_REPORT_SECONDS
// sets the moment, 0 turns it off.
void ReportAHang()
{
    bool set = false;
    const int seconds = qEnvironmentVariableIntValue("CORVELLE_TEST_HANG_REPORT_SECONDS", &set);
    const int after = set ? seconds : 240;
    const std::string gdb = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("gdb"))).toStdString();
    if (after <= 0 || gdb.empty())
        return;
    // A debugger started by this process may read it even where only
    // parents may trace their children.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    std::thread([after, gdb, pid] {
        std::this_thread::sleep_for(std::chrono::seconds(after));
        fprintf(stderr, "\nThe test still runs after %d s; the stacks of its threads follow.\n", after);
        fflush(stderr);
        const pid_t child = fork();
        if (child == 0) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execl(gdb.c_str(), gdb.c_str(), "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt 30",
                static_cast<char*>(nullptr));
            _exit(127);
        }
        if (child > 0)
            waitpid(child, nullptr, 0);
    }).detach();
}

// The engine run in one process now and then never finishes shutting down
// under load: its renderer thread waits for the main thread, which waits to
// join it. The tests are over by then, so after a grace time the process
// ends with their result (and leaves no temporary folder behind).
void EndIfTheShutDownHangs(int result, const QString& ownTmp)
{
    std::thread([result, ownTmp] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        fprintf(stderr, "The browser engine did not shut down within 20 s; the process ends with the tests' result.\n");
        fflush(stdout);
        fflush(stderr);
        if (!ownTmp.isEmpty())
            QDir(ownTmp).removeRecursively();
        _exit(result);
    }).detach();
}

} // namespace

// A widget needs the QApplication to exist before it, so the UI test programs
// make it here, first, on the offscreen platform unless told otherwise.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test processes run side by side; the program's temporary folder is
    // per user, and one process emptying it at exit must not take another's
    // files away, so each process gets a temporary folder of its own. So
    // too its registry: no case sees another's keys (the settings file a
    // window registers), and none writes into the registry of the user who
    // runs the tests. Processes a case starts inherit both.
    QTemporaryDir ownTmp(QDir::tempPath() + QStringLiteral("/corvelle-uitest-XXXXXX"));
    if (ownTmp.isValid()) {
        qputenv("TMPDIR", QFile::encodeName(ownTmp.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        if (qEnvironmentVariableIsEmpty("CORVELLE_REGISTRY_ROOT"))
            qputenv("CORVELLE_REGISTRY_ROOT", QFile::encodeName(ownTmp.filePath(QStringLiteral("registry"))));
    }
    // A browser case would spend most of its time starting the engine's
    // zygote and renderer processes; in one process the engine starts in a
    // fraction of that, and no test looks at the engine's processes.
    QByteArray engineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!engineFlags.contains("--single-process"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags.append(" --single-process").trimmed());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ReportAHang();
    const int result = RUN_ALL_TESTS();
    // A window a test closed last waits for deleteLater; it must go before
    // the application object takes the browser profile down with it, since
    // a page that outlives its profile brings the engine down at exit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EndIfTheShutDownHangs(result, ownTmp.isValid() ? ownTmp.path() : QString());
    return result;
}
