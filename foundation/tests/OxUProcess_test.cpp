/*
 * Starts real system programs and checks what the process functions promise: unchanged arguments,
 * exit codes, timeouts, cancelling, working folder, priority, and which descriptors a child gets.
 * Captured output of small tools serves as evidence of what the child saw, and a helper that reads
 * /proc shows whether children still run or wait to be collected. That helper finds children by
 * program name, so the tests that use it depend on no other sleep child being around. The last
 * test covers the file converter built for input and output paths.
 */
#include "OxUProcess.h"
#include "OxUToolsPath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kPrintf = QStringLiteral("/usr/bin/printf");

std::string Str(const QString& text)
{
    return text.toStdString();
}

// The state letters of our own child processes running the named program.
QString ChildStates(const QString& command)
{
    QString states;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        // Folders that are not processes, and processes that ended since the listing, have no stat
        // file to open.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString line = QString::fromUtf8(stat.readAll());
        // A program name may itself contain brackets or blanks, so the last bracket ends it. For
        // "12 (sleep) S 7" the name is "sleep" and the rest starts with "S" and "7", the state and
        // the parent's id.
        const qsizetype close = line.lastIndexOf(u')');
        const QString comm = line.mid(line.indexOf(u'(') + 1, close - line.indexOf(u'(') - 1);
        const QStringList rest = line.mid(close + 2).split(u' ');
        // An ended child that nobody has collected still appears here, with state Z.
        if (comm == command && rest.size() > 1 && rest.at(1) == self)
            states += rest.at(0);
    }
    return states;
}

} // namespace

TEST(OxUProcess, ArgumentsArriveUnchangedAndUnsplit)
{
    // Each entry would be split, expanded or dropped by a shell. The empty string has to arrive as
    // an argument of its own.
    const QStringList arguments = {
        "a file with blanks.txt",
        "it's \"quoted\"",
        "$HOME",
        "; rm -rf x",
        "a|b",
        "`id`",
        "",
        "*",
        "Zürich €",
    };
    TOxProcessOptions options;
    options.CaptureOutput = true;
    // printf repeats its format for each further argument, so every argument gets its own
    // bracketed line. A name split at its blanks would show up as extra lines.
    const TOxProcessResult result = OxRunProcess(kPrintf, QStringList({ "[%s]\\n" }) + arguments, options);
    ASSERT_TRUE(result.Succeeded()) << Str(result.ErrorText);
    QString expected;
    for (const QString& argument : arguments)
        expected += u'[' + argument + QStringLiteral("]\n");
    EXPECT_EQ(Str(QString::fromUtf8(result.StandardOutput)), Str(expected));
}

TEST(OxUProcess, ExitCodesAndMissingPrograms)
{
    EXPECT_TRUE(ExecuteProcess("/usr/bin/true", {}, {}, TOxProcessPriority::Normal, true, 10000));
    EXPECT_FALSE(ExecuteProcess("/usr/bin/false", {}, {}, TOxProcessPriority::Normal, true, 10000));
    // Without waiting, the result only tells whether the program started, so the same program that
    // failed above counts as a success.
    EXPECT_TRUE(ExecuteProcess("/usr/bin/false", {}, {}, TOxProcessPriority::Normal, false, 0));

    // An exit code other than 0 is still a complete run: the program started and finished, and
    // only the code tells of the failure.
    const TOxProcessResult failed = OxRunProcess("/usr/bin/false", {});
    EXPECT_TRUE(failed.Started);
    EXPECT_TRUE(failed.Finished);
    EXPECT_EQ(failed.ExitCode, 1);

    const TOxProcessResult missing = OxRunProcess("/no/such/program", { "x" });
    EXPECT_FALSE(missing.Started);
    EXPECT_FALSE(missing.ErrorText.isEmpty());
    EXPECT_FALSE(ExecuteProcess("/no/such/program", {}, {}, TOxProcessPriority::Normal, true, 1000));
    // A program that cannot be started is reported even when the caller does not wait.
    EXPECT_FALSE(ExecuteProcess("/no/such/program", {}, {}, TOxProcessPriority::Normal, false, 0));
}

TEST(OxUProcess, TimeoutLeavesTheProgramRunningAndCollectsItsEnd)
{
    ASSERT_TRUE(ChildStates("sleep").isEmpty());
    // Waits 50 ms for a program that takes a second. The caller gets false, but the program goes
    // on.
    EXPECT_FALSE(ExecuteProcess("/usr/bin/sleep", { "1" }, {}, TOxProcessPriority::Normal, true, 50));
    EXPECT_EQ(ChildStates("sleep").size(), 1) << "not left running";

    // Once it ends it must not stay behind as a zombie.
    QDeadlineTimer deadline(20000);
    // An uncollected child would stay in the list as Z until the deadline, so an empty result
    // means that it has ended and was collected too.
    while (!ChildStates("sleep").isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(ChildStates("sleep").isEmpty()) << Str(ChildStates("sleep"));
}

// A converter that overruns its time, or whose caller is stopping, is ended
// and leaves nothing running behind.
TEST(OxUProcess, KillOnTimeoutAndCancelEndTheProgram)
{
    TOxProcessOptions options;
    options.TimeoutMs = 200;
    options.KillOnTimeout = true;
    // One limit of 5 seconds covers both runs below. Each sleep would take 30, so staying within
    // the limit shows that the program was ended early.
    QDeadlineTimer patience(5000);
    TOxProcessResult result = OxRunProcess(QStringLiteral("/bin/sleep"), { QStringLiteral("30") }, options);
    EXPECT_TRUE(result.Started);
    EXPECT_FALSE(result.Finished);
    EXPECT_FALSE(patience.hasExpired());
    // Checked directly after the call, without a wait: the killed program must already be
    // collected when the function returns.
    EXPECT_TRUE(ChildStates(QStringLiteral("sleep")).isEmpty());

    std::atomic<int> asked { 0 };
    options.TimeoutMs = OxInfinite;
    // Answers no twice and yes the third time, so the run ends only if the question is asked again
    // while the program runs. With no time limit set, nothing else would end it early.
    options.Cancelled = [&] { return ++asked >= 3; };
    result = OxRunProcess(QStringLiteral("/bin/sleep"), { QStringLiteral("30") }, options);
    EXPECT_FALSE(result.Finished);
    EXPECT_GE(asked, 3);
    EXPECT_FALSE(patience.hasExpired());
    EXPECT_TRUE(ChildStates(QStringLiteral("sleep")).isEmpty());
}

TEST(OxUProcess, WorkingFolderPriorityAndInput)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TOxProcessOptions options;
    options.CaptureOutput = true;
    options.WorkingFolder = folder.path();
    options.TimeoutMs = 20000;
    const TOxProcessResult pwd = OxRunProcess("/usr/bin/pwd", { "-P" }, options);
    ASSERT_TRUE(pwd.Succeeded());
    // pwd -P prints the path with symbolic links resolved, so the expected path has to be resolved
    // as well.
    EXPECT_EQ(QString::fromUtf8(pwd.StandardOutput).trimmed(), QDir(folder.path()).canonicalPath());

    options.WorkingFolder.clear();
    options.Priority = TOxProcessPriority::Idle;
    // Without arguments nice prints its own niceness. 19 is the lowest priority on Linux.
    const TOxProcessResult nice = OxRunProcess("/usr/bin/nice", {}, options);
    ASSERT_TRUE(nice.Succeeded());
    EXPECT_EQ(QString::fromUtf8(nice.StandardOutput).trimmed(), QStringLiteral("19"));

    // Standard input is empty: a program that reads it ends at once.
    const TOxProcessResult cat = OxRunProcess("/usr/bin/cat", {}, options);
    EXPECT_TRUE(cat.Succeeded());
    EXPECT_TRUE(cat.StandardOutput.isEmpty());
}

TEST(OxUProcess, OpenFilesAreNotInherited)
{
    // Deliberately without close-on-exec, and above the descriptors ls uses itself.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    // Takes the first free descriptor from 100 upwards. The copy does not have close-on-exec set,
    // so an ordinary exec would hand it on.
    const int leaked = ::fcntl(opened, F_DUPFD, 100);
    ::close(opened);
    ASSERT_GE(leaked, 100);
    TOxProcessOptions options;
    options.CaptureOutput = true;
    // Here /proc/self is the ls process, so the output lists the descriptors the child really has.
    const TOxProcessResult result = OxRunProcess("/usr/bin/ls", { "/proc/self/fd" }, options);
    ::close(leaked);
    ASSERT_TRUE(result.Succeeded());
    const QStringList fds = QString::fromUtf8(result.StandardOutput).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(fds.contains(QString::number(leaked))) << Str(fds.join(u' '));
}

TEST(OxUProcess, DetachedStartReportsItsProcess)
{
    qint64 pid = 0;
    EXPECT_TRUE(OxStartProcess("/usr/bin/true", {}, {}, &pid));
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(OxStartProcess("/no/such/program", {}));
}

TEST(OxUProcess, RunFileConverter)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The blank and the quotes test the passing of the name, and the leading hyphen matters for
    // the relative call below.
    const QString input = folder.path() + "/-in put \"1\".txt";
    {
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
    const QString output = folder.path() + "/out 'x'.txt";
    ASSERT_TRUE(RunFileConverter(input, output, "/usr/bin/cp", { "-p" }, TOxProcessPriority::Idle, true, 20000));
    QString copied;
    ASSERT_TRUE(LoadTextFromFile(output, copied));
    EXPECT_EQ(copied, QStringLiteral("content"));

    // A relative input is taken from our own folder, not the converter's.
    const QString saved = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back right after the call,
    // before any expectation is checked. Passed on bare, the input name would look like options to
    // cp.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const bool relative
        = RunFileConverter("-in put \"1\".txt", "rel.txt", "/usr/bin/cp", {}, TOxProcessPriority::Normal, true, 20000);
    QDir::setCurrent(saved);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(FileExists(folder.path() + "/rel.txt"));

    // The output from the first copy exists when this call starts, yet a missing input still gives
    // false.
    EXPECT_FALSE(RunFileConverter(
        folder.path() + "/missing", output, "/usr/bin/cp", {}, TOxProcessPriority::Normal, true, 20000));
    EXPECT_FALSE(RunFileConverter(input, output, "/no/such/converter", {}, TOxProcessPriority::Normal, true, 20000));
    // A converter that fails is not reported as done.
    EXPECT_FALSE(RunFileConverter(input, output, "/usr/bin/false", {}, TOxProcessPriority::Normal, true, 20000));
}
