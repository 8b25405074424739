/*
 * Drives OxWriteWholeFile, OxTryWriteWholeFile and SaveTextToFile against real files and checks
 * that a path ends up with either the complete new content or the untouched old one. A typical
 * test places OldContent with Put, makes a write succeed or fail, and then looks at the content,
 * the mode, the folder's leftovers or the error text. The failures are real ones: a filled small
 * volume, a file size limit, an immutable flag, a missing folder. Tests that need a mounted volume
 * or the flag skip themselves where the system does not provide it.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxTestVolumes.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// 23 bytes taken 8 times make 184, more than the 100 byte limit used below, so a file cut short at
// the limit cannot pass for the old one.
const QByteArray OldContent = QByteArray("the old content, whole\n").repeated(8);

// Answers "<missing>" for a file that cannot be opened, so that a lost file is not mistaken for an
// empty one; the empty shared file below relies on this.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed when
// the function ends, so the bytes are written out before the caller goes on.
void Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Follows links and strips the file type bits, keeping the permissions with the set-id and sticky
// bits. A file that cannot be examined gives 0, which no case expects.
mode_t ModeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What lies in the folder besides the given names (a new file left behind).
QStringList Leftovers(const QString& folder, const QStringList& expected)
{
    // Hidden and System are asked for because a temporary file may start with a dot or be a broken
    // link, and a plain listing would pass over both.
    QStringList found = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : expected)
        found.removeAll(name);
    return found;
}

// Sets the immutable flag for one scope: even the superuser cannot rename over the file then.
class TImmutable {
public:
    explicit TImmutable(const QString& path)
        : FPath(path)
    {
        // An exit code other than 0, or a chattr that cannot be started, leaves FSet false; the
        // test then skips instead of failing.
        FSet = QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), path }) == 0;
    }
    // An immutable file cannot be deleted, so the flag has to go before the temporary folder is
    // cleaned up. Declare this object after the QTemporaryDir, as destruction runs in reverse
    // order.
    ~TImmutable()
    {
        if (FSet)
            QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), FPath });
    }
    bool IsSet() const { return FSet; }

private:
    QString FPath;
    bool FSet = false;
};

} // namespace

TEST(OxWholeFile, ReplacesTheContentAndKeepsOrSetsTheMode)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        bool existing;
        TOxFileAccess access;
        // An existing 0640 file keeps its mode under Shared and NewOwnerOnly; OwnerOnly narrows it
        // to 0600 as well.
        mode_t expected;
    } cases[] = {
        { "existing, shared", true, TOxFileAccess::Shared, 0640 },
        { "existing, new owner-only", true, TOxFileAccess::NewOwnerOnly, 0640 },
        { "existing, owner-only", true, TOxFileAccess::OwnerOnly, 0600 },
        { "new, new owner-only", false, TOxFileAccess::NewOwnerOnly, 0600 },
        { "new, owner-only", false, TOxFileAccess::OwnerOnly, 0600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name, which gives each case a file of its own.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.existing) {
            Put(path, OldContent);
            // Set explicitly, since the mode of a newly created file depends on the umask of the
            // process.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        }
        OxWriteWholeFile(path, QByteArray("new"), c.access);
        EXPECT_EQ(ReadAll(path), "new");
        EXPECT_EQ(ModeOf(path), c.expected);
    }
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // mask of 022 the file below is expected at 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const QString shared = dir.filePath(QStringLiteral("new, shared"));
    OxWriteWholeFile(shared, QByteArray());
    EXPECT_EQ(ReadAll(shared), "");
    EXPECT_EQ(ModeOf(shared), 0666 & ~mask);
    // The visible files are passed as the expected names, so what this looks for is a hidden entry
    // left behind.
    EXPECT_EQ(Leftovers(dir.path(), QDir(dir.path()).entryList(QDir::Files)), QStringList());
}

TEST(OxWholeFile, ANameOfTheLongestLengthIsWritten)
{
    QTemporaryDir dir;
    // 255 bytes is the longest file name on the usual Linux file systems. A temporary name built
    // by adding to this one would be too long to create.
    const QString path = dir.filePath(QString(255, u'c'));
    OxWriteWholeFile(path, QByteArray("long"));
    EXPECT_EQ(ReadAll(path), "long");
    EXPECT_EQ(Leftovers(dir.path(), { QString(255, u'c') }), QStringList());
}

TEST(OxWholeFile, ALinkKeepsLinkingAndItsTargetIsReplaced)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link"));
    Put(target, OldContent);
    ASSERT_TRUE(QFile::link(target, link));
    OxWriteWholeFile(link, QByteArray("through the link"));
    // Renaming a new file over the link's own path would turn the link into a plain file and leave
    // the target old.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), "through the link");
}

TEST(OxWholeFile, TheWriterFormFailsOnAWriteItDidNotCheck)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    Put(path, OldContent);
    OxWriteWholeFile(path, [](QIODevice& device) {
        device.write("one ");
        device.write("two");
        return true;
    });
    EXPECT_EQ(ReadAll(path), "one two");

    Put(path, OldContent);
    // Set only after Put, because the 184 bytes of old content would themselves pass the limit of
    // 100.
    const TOxScopedFileSizeLimit limit(100);
    QString error;
    EXPECT_FALSE(OxTryWriteWholeFile(
        path,
        [](QIODevice& device) {
            // Ten writes of 50 bytes come to 500, well past the limit. The writer ignores their
            // results and answers true, so the shortfall has to be noticed by the function that
            // called it.
            for (int i = 0; i < 10; ++i)
                device.write(QByteArray(50, 'x'));
            device.write("end");
            return true;
        },
        TOxFileAccess::Shared, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot create file \"%1\". File too large").arg(path));
    EXPECT_EQ(ReadAll(path), OldContent);
}

// Every way a write can fall short leaves the old file whole, nothing beside
// it, and the caller an error naming the file.
TEST(OxWholeFile, AShortfallKeepsTheOldFileAndIsReported)
{
    TOxSmallVolume volume(64 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    const QString path = volume.FilePath(QStringLiteral("settings.xto"));
    const QByteArray large(200 * 1024, 'n');
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> write;
        const char* reason;
    } cases[] = {
        { "a full disk, bytes at once", [&] { volume.Fill(); }, [&] { OxWriteWholeFile(path, QByteArray(300, 'n')); },
            "No space left on device" },
        { "a full disk, through a writer", [&] { volume.Fill(); },
            [&] {
                // Even if the comparison answers false, the expected reason is the disk's and not
                // the text for a writer that gave up.
                OxWriteWholeFile(path, [](QIODevice& device) { return device.write(QByteArray(300, 'n')) == 300; });
            },
            "No space left on device" },
        { "more than the disk holds", [] {}, [&] { OxWriteWholeFile(path, large); }, "No space left on device" },
        { "a write that stops after 100 bytes", [] {},
            [&] {
                // The limit lives inside the lambda so that it has ended before the next case puts
                // its 184 bytes in place.
                const TOxScopedFileSizeLimit limit(100);
                OxWriteWholeFile(path, QByteArray(300, 'n'));
            },
            "File too large" },
        { "a writer that cannot make its content", [] {},
            [&] {
                OxWriteWholeFile(path, [](QIODevice& device) {
                    device.write("half");
                    return false;
                });
            },
            "The content could not be made." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the space that an earlier case filled; without this the next Put could fail. On
        // the first round there is nothing to remove.
        QFile::remove(volume.FilePath(QStringLiteral(".filler")));
        // The old content has to be there before prepare fills the disk.
        Put(path, OldContent);
        c.prepare();
        EXPECT_EQ(OxMessageOf<EFCreateError>(c.write),
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, QString::fromLatin1(c.reason)));
        EXPECT_EQ(ReadAll(path), OldContent);
        EXPECT_EQ(Leftovers(volume.Path(), { QStringLiteral("settings.xto"), QStringLiteral(".filler") }),
            QStringList());
    }
}

TEST(OxWholeFile, AFailedRenameKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    Put(path, OldContent);
    const TImmutable immutable(path);
    if (!immutable.IsSet())
        GTEST_SKIP() << "the file system here keeps no immutable flag (chattr +i)";
    EXPECT_EQ(OxMessageOf<EFCreateError>([&] { OxWriteWholeFile(path, QByteArray("new")); }),
        QStringLiteral("Cannot create file \"%1\". Operation not permitted").arg(path));
    EXPECT_EQ(ReadAll(path), OldContent);
    EXPECT_EQ(Leftovers(dir.path(), { QStringLiteral("file") }), QStringList());
}

TEST(OxWholeFile, AMissingFolderIsReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/file"));
    EXPECT_EQ(OxMessageOf<EFCreateError>([&] { OxWriteWholeFile(path, QByteArray("x")); }),
        QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(path));
    QString error;
    EXPECT_FALSE(OxTryWriteWholeFile(path, QByteArray("x"), TOxFileAccess::Shared, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(OxWholeFile, SavingTextOnAFullDiskAnswersFalseAndKeepsTheOldText)
{
    TOxSmallVolume volume(64 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    const QString path = volume.FilePath(QStringLiteral("text.txt"));
    // The first save must go through while there is still room. The last check also shows that
    // this ASCII text was stored byte for byte, with nothing put in front of it.
    ASSERT_TRUE(SaveTextToFile(path, QString::fromUtf8(OldContent)));
    volume.Fill();
    EXPECT_FALSE(SaveTextToFile(path, QStringLiteral("new text")));
    EXPECT_EQ(ReadAll(path), OldContent);
}
