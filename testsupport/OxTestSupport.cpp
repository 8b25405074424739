#include "OxTestSupport.h"
#include "OxTestVolumes.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}

TOxScopedEnvironment::TOxScopedEnvironment(const char* name, const QByteArray& value)
    : FName(name)
    , FWasSet(qEnvironmentVariableIsSet(name))
    , FOldValue(qgetenv(name))
{
    qputenv(name, value);
}

TOxScopedEnvironment::TOxScopedEnvironment(const char* name, const QString& value)
    : TOxScopedEnvironment(name, value.toUtf8())
{
}

TOxScopedEnvironment::~TOxScopedEnvironment()
{
    if (FWasSet)
        qputenv(FName.constData(), FOldValue);
    else
        qunsetenv(FName.constData());
}

TOxScopedTimeZone::TOxScopedTimeZone(const char* zone)
{
    if (const char* old = std::getenv("TZ"))
        FOld = old;
    setenv("TZ", zone, 1);
    tzset();
}

TOxScopedTimeZone::~TOxScopedTimeZone()
{
    if (FOld)
        setenv("TZ", FOld->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

QCoreApplication* OxEnsureCoreApplication()
{
    // Qt keeps referring to argc and argv for as long as the application lives.
    static int argc = 1;
    static char name[] = "corvelle_test";
    static char* argv[] = { name, nullptr };
    // Kept to the end of the program: its suites share it, and objects a test
    // leaves behind may still refer to it.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

std::unique_ptr<QProcess> OxStartTestChild(const QString& testName,
    const QList<std::pair<const char*, QString>>& variables, QProcess::ProcessChannelMode channels)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), value);
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(channels);
    child->start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=") + testName, QStringLiteral("--gtest_also_run_disabled_tests") });
    return child;
}

bool OxWaitUntil(const std::function<bool()>& condition, int patienceMs)
{
    // Tests run side by side: a wait that spun would take the processor from
    // the very threads and peers it waits for.
    const QDeadlineTimer deadline(patienceMs);
    if (!QAbstractEventDispatcher::instance()) {
        // No event loop here: what the condition waits for comes from other threads.
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(1);
        }
        return true;
    }
    // The loop sleeps until an event comes; the timer wakes it to look again
    // at what other threads change without posting anything. It never sleeps
    // a fixed time between passes: the browser engine runs its work on this
    // thread one posted event per pass, so a sleep there (as QTest::qWaitFor
    // takes, 10 ms a pass) stretches a page load to seconds.
    QTimer wake;
    wake.start(2);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // As an event loop would: what the test itself deleteLater'd goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

std::optional<QByteArray> OxRunPython(const QString& script, const QByteArray& input, const QStringList& args)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        return std::nullopt;
    QProcess process;
    process.start(python, QStringList { QStringLiteral("-c"), script } + args);
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

namespace {

struct TOxUnprivilegedUser {
    uid_t Uid;
    gid_t Gid;
};

TOxUnprivilegedUser UnprivilegedUser()
{
    // Debian's "nobody" is 65534 in every image; the password file holds it
    // wherever it is another.
    if (const passwd* entry = ::getpwnam("nobody"))
        return { entry->pw_uid, entry->pw_gid };
    return { 65534, 65534 };
}

// Reads everything until the writer closes its end.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, std::size_t(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    return text;
}

void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        done += std::size_t(count);
    }
}

// Runs the probe; an exception out of it is a failure of the test.
void RunProbe(const std::function<void()>& probe)
{
    try {
        probe();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the probe raised: " << error.what();
    } catch (...) {
        ADD_FAILURE() << "the probe raised an exception of unknown type";
    }
}

// Runs the probe with its failures caught rather than reported, and answers
// them as text, one "file:line: message" a failure.
std::string RunProbeCollecting(const std::function<void()>& probe)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        RunProbe(probe);
    }
    std::string report;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed())
            report += std::string(result.file_name() ? result.file_name() : "?") + ":"
                + std::to_string(result.line_number()) + ": " + result.message() + "\n";
    }
    return report;
}

// The child's whole life: drop the rights, run the probe, tell the parent
// what failed, and leave without running any destructor or exit handler of
// the copied parent.
[[noreturn]] void RunProbeInChild(const std::function<void()>& probe, int reportFd)
{
    const TOxUnprivilegedUser user = UnprivilegedUser();
    std::string report;
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.Gid) != 0 || ::setuid(user.Uid) != 0)
        report = std::string("cannot switch to the unprivileged user: ") + std::strerror(errno) + "\n";
    else if (::geteuid() == 0)
        report = "still the superuser after switching\n";
    else
        report = RunProbeCollecting(probe);
    WriteAll(reportFd, report);
    ::close(reportFd);
    std::fflush(nullptr);
    ::_exit(report.empty() ? 0 : 1);
}

bool OxRunsAsSuperuser()
{
    return ::geteuid() == 0;
}

} // namespace

void OxRunUnprivileged(const std::function<void()>& probe)
{
    if (!OxRunsAsSuperuser()) {
        const std::string failures = RunProbeCollecting(probe);
        if (!failures.empty())
            ADD_FAILURE() << "the probe failed:\n" << failures;
        return;
    }
    int report[2];
    ASSERT_EQ(::pipe(report), 0) << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        FAIL() << "fork: " << std::strerror(errno);
    }
    if (child == 0) {
        ::close(report[0]);
        RunProbeInChild(probe, report[1]);
    }
    ::close(report[1]);
    const std::string failures = ReadAll(report[0]);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the probe run as \"nobody\" ended by signal " << WTERMSIG(status) << "\n" << failures;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !failures.empty()) {
        ADD_FAILURE() << "the probe run as \"nobody\" failed:\n" << failures;
    }
}

bool OxHugePagesCanBeAdvised()
{
    constexpr std::size_t Size = std::size_t(4) << 20;
    void* const memory = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    const bool advised = madvise(memory, Size, MADV_HUGEPAGE) == 0;
    munmap(memory, Size);
    return advised;
}

bool OxUnprivilegedUserCanRun(const QString& program)
{
    if (!OxRunsAsSuperuser())
        return true;
    const QByteArray path = QFile::encodeName(program);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const TOxUnprivilegedUser user = UnprivilegedUser();
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(user.Gid) == 0 && ::setuid(user.Uid) == 0;
        ::_exit(dropped && ::access(path.constData(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void OxGiveToUnprivilegedUser(const QString& path)
{
    if (!OxRunsAsSuperuser())
        return;
    const TOxUnprivilegedUser user = UnprivilegedUser();
    const auto give = [&](const QString& entry) {
        EXPECT_EQ(::lchown(QFile::encodeName(entry).constData(), user.Uid, user.Gid), 0)
            << entry.toStdString() << ": " << std::strerror(errno);
    };
    give(path);
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (entries.hasNext())
        give(entries.next());
}

TOxSmallVolume::TOxSmallVolume(qint64 bytes)
{
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/volume-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        FSkipReason = std::string("no folder to mount on: ") + std::strerror(errno);
        return;
    }
    FPath = QFile::decodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        FSkipReason = std::string("a small memory file system cannot be mounted here: ") + std::strerror(errno);
        return;
    }
    FMounted = true;
}

TOxSmallVolume::~TOxSmallVolume()
{
    if (FPath.isEmpty())
        return;
    const QByteArray folder = QFile::encodeName(FPath);
    if (FMounted)
        ::umount2(folder.constData(), MNT_DETACH);
    ::rmdir(folder.constData());
}

void TOxSmallVolume::Fill()
{
    QFile filler(FilePath(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        ADD_FAILURE() << "the volume cannot be filled: " << filler.errorString().toStdString();
        return;
    }
    // Smaller and smaller pieces, down to a byte, take the last pages too.
    const QByteArray chunk(64 * 1024, 'f');
    for (qint64 piece = chunk.size(); piece > 0;)
        if (filler.write(chunk.constData(), piece) != piece)
            piece /= 2;
}

TOxScopedFileSizeLimit::TOxScopedFileSizeLimit(qint64 bytes)
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    FOldLimit = limit.rlim_cur;
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ADD_FAILURE() << "the file size limit cannot be set: " << std::strerror(errno);
}

TOxScopedFileSizeLimit::~TOxScopedFileSizeLimit()
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(FOldLimit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, FOldHandler);
}
