#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr char NoNamespace[] = "no mount namespace of its own: ";
const QString FiveBytes = QString::fromLatin1(QByteArray("hello").toBase64());

// Decodes five bytes with a fresh budget; empty when that worked, else why.
std::string DecodeWithFreshBudget(const QString& contentFolder, qint64& budget)
{
    TOxImportControlObject import;
    import.ContentFolder = contentFolder;
    TOxMemoryStream target;
    try {
        import.DecodeContent(FiveBytes, false, target, 1000);
    } catch (const std::exception& error) {
        return error.what();
    }
    budget = import.ContentBudget;
    if (target.Bytes() != "hello")
        return "the content came out as \"" + target.Bytes().toStdString() + "\"";
    return {};
}

// Runs the check in a child shut in the folder (as a chroot or a sandbox
// is: the mount table is out of reach, the volume is not), and answers what
// the child reported.
std::string RunChrooted(const QString& folder, const std::function<std::string()>& check)
{
    int report[2];
    if (::pipe(report) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string failure;
        // The mount table is there, as in a chroot made for a build, but no
        // mount in it holds the root.
        const QByteArray root = QFile::encodeName(folder);
        const QByteArray proc = root + "/proc";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mkdir(proc.constData(), 0755) != 0 || ::mount("proc", proc.constData(), "proc", 0, nullptr) != 0)
            failure = std::string(NoNamespace) + std::strerror(errno);
        else if (::chroot(root.constData()) != 0 || ::chdir("/") != 0)
            failure = std::string("chroot: ") + std::strerror(errno);
        else
            failure = check();
        if (!failure.empty() && ::write(report[1], failure.data(), failure.size()) < 0)
            ::_exit(2);
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(report[1]);
    std::string text;
    char buffer[1024];
    for (ssize_t count; (count = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        text.append(buffer, std::size_t(count));
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status))
        return "the child ended abnormally: " + text;
    return WEXITSTATUS(status) == 0 ? std::string() : (text.empty() ? "the child failed" : text);
}

TEST(ImportBudget, IsTheFreeSpaceOfTheVolumeAndUnboundWhereThatIsUnknown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 free = OxFreeDiskSpace(dir.path());
    ASSERT_GT(free, 0);

    qint64 budget = 0;
    EXPECT_EQ(DecodeWithFreshBudget(dir.path(), budget), "");
    EXPECT_GT(budget, 0);
    EXPECT_LE(budget, QStorageInfo(dir.path()).bytesTotal());

    // A folder whose volume cannot be asked: only the item's limit holds.
    EXPECT_EQ(OxFreeDiskSpace(dir.filePath(QStringLiteral("gone"))), -1);
    EXPECT_EQ(DecodeWithFreshBudget(dir.filePath(QStringLiteral("gone")), budget), "");
    EXPECT_EQ(budget, std::numeric_limits<qint64>::max() - 5);
}

TEST(ImportBudget, InsideAChrootTheVolumeIsStillMeasured)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a chroot needs the superuser (CI runs as root)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("imports"))));
    const std::string failure = RunChrooted(dir.path(), [] {
        // The volume cannot be found by its mount, yet the folder can be
        // measured.
        const QString imports = QStringLiteral("/imports");
        if (QStorageInfo(imports).isValid())
            return std::string("the chroot still shows the mount of its root");
        qint64 budget = 0;
        const std::string failure = DecodeWithFreshBudget(imports, budget);
        if (!failure.empty())
            return failure;
        if (budget <= 0 || budget == std::numeric_limits<qint64>::max() - 5)
            return "the budget is " + std::to_string(budget) + ", not the free space";
        return std::string();
    });
    if (failure.rfind(NoNamespace, 0) == 0)
        GTEST_SKIP() << failure;
    EXPECT_EQ(failure, "");
}

} // namespace
