#include "OxDMGlobalSettings.h"
#include "OxTestSupport.h"
#include "OxUMainSettings.h"
#include "OxUObjectPool.h"
#include "OxUProgramStart.h"
#include "support/OxLogPairFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <memory>
#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

QByteArray FileBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real program under a user of its own, past its first start, so that
// it starts without asking anything.
class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDMLocators locators;
        TOxMainSettings settings(locators);
        settings.LoadSettings();
        const QString db = FUser.Path(QStringLiteral("db"));
        QDir().mkpath(db);
        settings.SetValue(QStringLiteral("DefaultReposDBDir"), db);
        FDb = db;
        settings.SetValue(QStringLiteral("UserFirstName"), QStringLiteral("Ann"));
        settings.SaveSettings();
    }

    void TearDown() override
    {
        for (auto& process : FProcesses) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcess* Start(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A hand-over may open a browser page; CI runs as root.
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(CORVELLE_PROGRAM), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        FProcesses.push_back(std::move(process));
        return FProcesses.back().get();
    }

    // Waits for the text on the process's error output, which the program
    // writes for every hand-over it serves.
    bool WaitForOutput(QProcess* process, const QByteArray& text)
    {
        return OxWaitUntil(
            [&] {
                process->waitForReadyRead(50);
                FOutput[process] += process->readAllStandardError();
                return FOutput[process].contains(text);
            },
            20000);
    }

    TOxScopedUser FUser;
    QString FDb;
    std::vector<std::unique_ptr<QProcess>> FProcesses;
    std::map<QProcess*, QByteArray> FOutput;
};

TEST_F(ProgramStartTest, ASecondStartHandsOverAndEnds)
{
    QProcess* first = Start({});
    ASSERT_TRUE(WaitForOutput(first, "Hand-over: kind 0 flags 0 value \"\"")) << FOutput[first].constData();

    QProcess* second = Start({ QStringLiteral("/min"), QStringLiteral("/url=http://example.org/page") });
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitForOutput(first, "Hand-over: kind 2 flags 4 value \"http://example.org/page\""));

    QProcess* third = Start({});
    ASSERT_TRUE(third->waitForFinished(20000));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Whether a part of the process's heap carries the huge-page advice ("hg").
bool HeapAdvisedForHugePages(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    bool inHeap = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.contains('-') && line.indexOf(':') > line.indexOf(' ') && line.indexOf(' ') > 0)
            inHeap = line.endsWith("[heap]");
        else if (inHeap && line.startsWith("VmFlags:") && line.mid(8).trimmed().split(' ').contains("hg"))
            return true;
    }
    return false;
}

TEST_F(ProgramStartTest, TheRunningProgramsHeapTakesHugePages)
{
    if (!OxPoolInUse())
        GTEST_SKIP() << "a build that checks memory accesses leaves the heap as it is";
    if (!OxHugePagesCanBeAdvised())
        GTEST_SKIP() << "this kernel has no huge pages to advise";
    QProcess* program = Start({});
    ASSERT_TRUE(WaitForOutput(program, "Hand-over: kind 0")) << FOutput[program].constData();
    EXPECT_TRUE(HeapAdvisedForHugePages(program->processId()));
}

TEST_F(ProgramStartTest, TwoQuickStartsLeaveOneInstance)
{
    QProcess* a = Start({});
    QProcess* b = Start({});
    // One of them ends (handing over or finding nothing yet); the other runs on.
    ASSERT_TRUE(
        OxWaitUntil([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; }, 20000));
    QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
    QProcess* running = ended == a ? b : a;
    EXPECT_EQ(ended->exitCode(), 0);
    EXPECT_TRUE(WaitForOutput(running, "Hand-over: kind 0"));
    EXPECT_EQ(running->state(), QProcess::Running);
}

TEST_F(ProgramStartTest, AnErrorDuringTheStartEndsWithAFailureCode)
{
    // The application settings file cannot be opened: it is a folder.
    QDir().mkpath(FUser.AppDataFolder() + QStringLiteral("CvAppSettings.xto"));
    QProcess* program = Start({});
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 31);
    EXPECT_TRUE(program->readAllStandardError().contains("Error opening application settings file"));
}

TEST_F(ProgramStartTest, SigtermEndsTheRunningProgramCleanly)
{
    QProcess* program = Start({});
    ASSERT_TRUE(WaitForOutput(program, "Hand-over: kind 0"));
    const QString marker = QDir(FDb).filePath(QStringLiteral("CvRunning"));
    EXPECT_TRUE(QFileInfo::exists(marker));
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the exit routine ran";
}

TEST_F(ProgramStartTest, AfterACrashAStartWithoutAnAnswerEndsCancelledAndKeepsTheMarker)
{
    const QString marker = QDir(FDb).filePath(QStringLiteral("CvRunning"));
    QFile(marker).open(QIODevice::WriteOnly);
    // Offscreen nobody answers the question: it counts as cancelled.
    QProcess* program = Start({});
    ASSERT_TRUE(program->waitForFinished(20000));
    // 1223 does not fit a process status: the user's stop ends with 75.
    EXPECT_EQ(program->exitCode(), 75);
    const QByteArray errors = program->readAllStandardError();
    EXPECT_TRUE(errors.contains("terminated abnormally"));
    EXPECT_TRUE(errors.contains("ended with code 1223"));
    EXPECT_TRUE(QFileInfo::exists(marker));
}

// The program's data folder cannot be written: one message names it, and
// the process ends with a status that says so (267 would be seen as 11).
TEST_F(ProgramStartTest, AReadOnlyDataFolderEndsWithOneMessageNamingIt)
{
    if (!OxUnprivilegedUserCanRun(QStringLiteral(CORVELLE_PROGRAM)))
        GTEST_SKIP() << "an unprivileged user cannot start the program: the checkout lies in a folder closed to others";
    const QString data = FUser.AppDataFolder();
    ASSERT_TRUE(QDir().mkpath(data));
    OxGiveToUnprivilegedUser(FUser.Path(QString()));
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // The whole data home, as a user's read-only share folder is.
    for (const QString& folder : { FUser.DataHome(), FUser.DataHome() + QStringLiteral("/HLV"), data })
        ASSERT_TRUE(QFile::setPermissions(folder, readOnly)) << folder.toStdString();
    OxRunUnprivileged([&] {
        QProcess* program = Start({});
        ASSERT_TRUE(program->waitForFinished(30000));
        const QByteArray errors = program->readAllStandardError();
        EXPECT_EQ(program->exitCode(), OxProcessExitStatus(OxExitInvalidDirectory)) << errors.constData();
        EXPECT_EQ(program->exitCode(), 74);
        // Messages are written "Corvelle: ..." by the offscreen prompter;
        // the end code and warnings have lines of their own.
        QList<QByteArray> messages;
        for (const QByteArray& line : errors.split('\n'))
            if (line.startsWith("Corvelle: ") && !line.startsWith("Corvelle: ended with code")
                && !line.startsWith("Corvelle: warning:"))
                messages << line;
        // The one message names the folder; the desktop entry it could not
        // write is no message of its own.
        ASSERT_EQ(messages.size(), 1) << errors.constData();
        EXPECT_TRUE(messages.first().contains(QDir::cleanPath(data).toUtf8())) << errors.constData();
    });
    for (const QString& folder : { FUser.DataHome(), FUser.DataHome() + QStringLiteral("/HLV"), data })
        QFile::setPermissions(folder, readOnly | QFileDevice::WriteOwner);
}

// The start's database check is the first to open the default repository: a
// database file beside a log that is not its own is refused with a message
// that says so, before any connection could write the log into the file or
// start an empty database over it, and both files stay as they were.
TEST_F(ProgramStartTest, ALogThatIsNotTheDatabasesOwnIsRefusedAtTheStartWithTheFilesUnchanged)
{
    QProcess* first = Start({});
    ASSERT_TRUE(WaitForOutput(first, "Hand-over: kind 0")) << FOutput[first].constData();
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(20000));
    const QString fileName = QDir(FDb).filePath(QStringLiteral("Repository.db"));
    const QString pristine = FUser.Path(QStringLiteral("pristine.db"));
    ASSERT_TRUE(QFile::copy(fileName, pristine));
    ASSERT_FALSE(QFileInfo::exists(fileName + QStringLiteral("-wal")));

    struct TCase {
        const char* Name;
        std::function<bool()> Make;
        const char* Says;
    };
    const TCase cases[] = {
        { "an empty file beside a log", [&] { return OxPutLogBesideEmptyFile(fileName); },
            "is empty but its write-ahead log" },
        { "no file beside a log", [&] { return OxPutLogBesideEmptyFile(fileName, true); },
            "is missing but its write-ahead log" },
        { "a log of another database beside the file", [&] { return OxPutForeignLogBeside(fileName); },
            "fails its check with its write-ahead log" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(fileName);
        ASSERT_TRUE(QFile::copy(pristine, fileName));
        ASSERT_TRUE(c.Make());
        const QByteArray database = FileBytes(fileName);
        const QByteArray log = FileBytes(fileName + QStringLiteral("-wal"));
        ASSERT_FALSE(log.isEmpty());
        const QStringList folder = QDir(FDb).entryList({ QStringLiteral("Repository.db*") }, QDir::Files);

        QProcess* program = Start({});
        ASSERT_TRUE(program->waitForFinished(30000));
        const QByteArray errors = program->readAllStandardError();
        // The repository is not added: the start ends as a failed start does.
        EXPECT_EQ(program->exitCode(), 31) << errors.constData();
        EXPECT_TRUE(errors.contains("An error occurred while checking your database version.")) << errors.constData();
        EXPECT_TRUE(errors.contains(c.Says)) << errors.constData();
        EXPECT_EQ(FileBytes(fileName), database) << "the database file was changed";
        EXPECT_EQ(FileBytes(fileName + QStringLiteral("-wal")), log) << "the log was changed";
        QStringList after = QDir(FDb).entryList({ QStringLiteral("Repository.db*") }, QDir::Files);
        after.removeAll(QStringLiteral("Repository.db-shm"));
        QStringList expected = folder;
        expected.removeAll(QStringLiteral("Repository.db-shm"));
        EXPECT_EQ(after, expected) << "files came or went";
    }
}

} // namespace
