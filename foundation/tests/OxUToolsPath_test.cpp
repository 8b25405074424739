/*
 * Checks the path, file, temporary folder and URL helpers against tables of inputs and results,
 * and against real entries on disk where the file system decides. Tests that need files use a
 * fixture with a temporary folder of its own, fill it through Touch and Link and read permission
 * bits back through ModeOf. Symbolic links are planted on purpose, with targets outside the walked
 * folder or missing, to show whether a helper follows them. The tests of GetTmpDir set
 * XDG_RUNTIME_DIR and TMPDIR before the call, because the result depends on both.
 */
#include "OxTestSupport.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Lets a result be compared with a plain literal by content and makes a failed check print
// readable text.
std::string Str(const QString& text)
{
    return text.toStdString();
}

// Uses lstat, so a symbolic link reports its own bits and not its target's. An entry that cannot
// be read gives 0, which fails a comparison with a full mode such as 0700.
mode_t ModeOf(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// WriteOnly empties a file that already exists. The file is closed when the function returns, so
// the content is on disk for the next call. A failed ASSERT leaves this helper but does not end
// the calling test.
void Touch(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Str(path);
    file.write(content);
}

// Takes the arguments in the order of symlink: first what the link points to, then where it is
// made. The target need not exist, which is how the tests get dangling links.
void Link(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another, and
// the folder goes with its content when FTemp is destroyed.
class OxUToolsPathFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // folder path.
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
    // Appends the text as it stands, so masks such as "*.txt" and trailing delimiters reach the
    // tested function unchanged.
    QString Path(const QString& relative) const { return FTemp.path() + u'/' + relative; }
    QTemporaryDir FTemp;
};

} // namespace

TEST(OxUToolsPath, PathTexts)
{
    struct Case {
        const char* what;
        QString result;
        const char* expected;
    };
    // The results are computed while the table is built, so an exception from one helper ends the
    // test before a row is compared. JoinPath takes one delimiter from each side and puts one
    // between: "/a//" and "//b" become "/a/" + "/" + "/b", which is "/a///b". The extension
    // helpers look for the dot in the last part of the path, so "/a.d/b" has no extension.
    const Case cases[] = {
        { "join trailing and leading delimiter", JoinPath("/a/", "/b"), "/a/b" },
        { "join empty path", JoinPath("/a", ""), "/a" },
        { "join empty path keeps folder as is", JoinPath("/a/", " "), "/a/" },
        { "join trims control characters", JoinPath("\t/a\r\n", " b "), "/a/b" },
        { "join onto root", JoinPath("/", "etc"), "/etc" },
        { "join keeps trailing delimiter of path", JoinPath("/data", "Discussions/"), "/data/Discussions/" },
        { "join loses only one delimiter", JoinPath("/a//", "//b"), "/a///b" },
        { "join backslash is a name character", JoinPath("/a\\", "b"), "/a\\/b" },
        { "joins", JoinPaths("/x/", { "/HLV/Corvelle/", "CommonData/" }), "/x/HLV/Corvelle/CommonData/" },
        { "remove ext", RemoveFileExt("/a/b.tar.gz"), "/a/b.tar" },
        { "remove ext dot in folder", RemoveFileExt("/a.d/b"), "/a.d/b" },
        { "path part of file", ExtractPathPart("/a/b.txt"), "/a" },
        { "path part of url", ExtractPathPart("http://host/a/b.htm"), "http://host/a" },
        { "path part of host only", ExtractPathPart("http://host"), "http://" },
        { "path part keeps root", ExtractPathPart("/b.txt"), "/" },
        { "path part scheme only", ExtractPathPart("about:blank"), "about:" },
        { "path part colon in name", ExtractPathPart("/a/b:c"), "/a" },
        { "path part plain name", ExtractPathPart("b.txt"), "" },
        { "strip dot", StripExtDot(".txt"), "txt" },
        { "strip no dot", StripExtDot("txt"), "txt" },
        { "add dot", AddExtDot("txt"), ".txt" },
        { "add dot present", AddExtDot(".txt"), ".txt" },
        { "add dot empty", AddExtDot(""), "" },
        { "exclude leading", ExcludeLeadingPathDelimiter("//a"), "/a" },
        { "exclude trailing slash", ExcludeTrailingSlash("http://h/a//"), "http://h/a/" },
        { "include trailing", IncludeTrailingPathDelimiter("/a"), "/a/" },
        { "include trailing empty", IncludeTrailingPathDelimiter(""), "" },
        { "exclude trailing root", ExcludeTrailingPathDelimiter("/"), "/" },
        { "exclude trailing", ExcludeTrailingPathDelimiter("/a/"), "/a" },
        { "file path", ExtractFilePath("/a/b.txt"), "/a/" },
        { "file dir", ExtractFileDir("/a/b.txt"), "/a" },
        { "file dir of root entry", ExtractFileDir("/b.txt"), "/" },
        { "file name", ExtractFileName("/a/b.txt"), "b.txt" },
        { "file ext", ExtractFileExt("/a.d/b"), "" },
        { "file ext last", ExtractFileExt("b.tar.gz"), ".gz" },
        { "change ext", ChangeFileExt("/a/b.txt", ".html"), "/a/b.html" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(c.result), c.expected) << c.what;
}

TEST(OxUToolsPath, CanonicalizeFoldsDotsAndDelimiters)
{
    // The folding works on the text alone; none of these paths has to exist. In "/a/./b/../c/" the
    // dot goes, ".." cancels b, and the closing delimiter is dropped, leaving "/a/c". A relative
    // path that cancels out completely gives an empty string, while the root stays "/".
    const std::pair<const char*, const char*> cases[] = {
        { "/a/./b/../c/", "/a/c" },
        { "//srv/share/x/../y", "/srv/share/y" },
        { "/Program Files/x", "/Program Files/x" },
        { "a/b/..", "a" },
        { "a/..", "" },
        { "/", "/" },
        { "  /a//b  ", "/a/b" },
        { "", "" },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(Str(OxCanonicalizeFilePath(path)), expected) << path;
}

TEST(OxUToolsPath, CanonicalizeRefusesClimbingOut)
{
    // In "/a/../../b" the first ".." uses up a and the second finds nothing left to cancel. That
    // is refused, not clamped at the root, for relative and absolute paths alike.
    for (const char* path : { "../a", "/..", "/a/../../b", "a/../../b" }) {
        try {
            OxCanonicalizeFilePath(path);
            // Reached when nothing was thrown. The failure is recorded without leaving the loop,
            // so the remaining paths are still tried.
            ADD_FAILURE() << path;
        } catch (const Exception& e) {
            // The message quotes the path as it was passed in, before any folding.
            EXPECT_EQ(Str(e.Message()),
                "OxCanonicalizeFilePath: Error: Path \"" + std::string(path) + "\" goes out of bounds.");
        }
    }
}

TEST(OxUToolsPath, NormalizeResolvesAgainstBase)
{
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    };
    // The base counts as a folder with or without a closing delimiter, so "../d" against "/a/b"
    // gives "/a/d". An absolute path ignores the base, an empty path stays empty, and an empty
    // base leaves a relative path relative.
    const Case cases[] = {
        { "../d", "/a/b", "/a/d" },
        { "../d", "/a/b/", "/a/d" },
        { "/d", "/a", "/d" },
        { "/x/./y/../z", "/anything", "/x/z" },
        { "./c//d", "/a/b", "/a/b/c/d" },
        { "", "/a", "" },
        { "c", "", "c" },
        { "../Data", "/inst/AuxFiles", "/inst/Data" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(OxNormalizeFilePath(c.path, c.base)), c.expected) << c.path << " against " << c.base;

    // The base has two parts, so the third ".." would climb above the root.
    EXPECT_THROW(OxNormalizeFilePath("../../..", "/a/b"), Exception);
    try {
        OxNormalizeFilePath("../x", "/");
        ADD_FAILURE();
    } catch (const Exception& e) {
        // The message carries the name of the function that was called and the relative path, not
        // the joined one.
        EXPECT_EQ(Str(e.Message()), "OxNormalizeFilePath: Path \"../x\" goes out of bounds.");
    }
}

// Both paths are folded first and then compared part by part: "/database" merely shares its first
// letters with "/data", and "/data/../etc/passwd" folds to "/etc/passwd". A path that climbs above
// the root gives false here and throws nothing. An empty folder or an empty path also gives false.
TEST(OxUToolsPath, IsPathInDirFoldsBeforeComparing)
{
    struct Case {
        const char* folder;
        const char* path;
        bool inside;
    };
    const Case cases[] = {
        { "/data", "/data", true },
        { "/data/", "/data", true },
        { "/data", "/data/x/y", true },
        { "/data", "/database", false },
        { "/data", "/data/../etc/passwd", false },
        { "/data", "/data/x/../../data/y", true },
        { "/data", "/Data/x", false },
        { "/data", "data/x", false },
        { "/", "/etc", true },
        { "", "/etc", false },
        { "/data", "", false },
        { "/data", "/data/../../x", false },
        { "work", "work/a", true },
        { "work", "work/../a", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathInDir(c.folder, c.path), c.inside) << c.folder << " / " << c.path;
}

TEST(OxUToolsPath, MakeValidFileName)
{
    // Blanks and control characters at the ends are trimmed before the replacement, so the closing
    // \x01 vanishes while the newline inside becomes an underscore. The names "." and ".." are
    // replaced because they mean folders; "..a" is an ordinary name and stays.
    const std::pair<QString, QString> cases[] = {
        { "a:b?c", "a_b_c" },
        { "<>?*:\"/\\|~", "__________" },
        { "  name.txt \t", "name.txt" },
        { "line\nbreak\x01", "line_break" },
        { "a\tb", "a_b" },
        { "..", "__" },
        { ".", "_" },
        { "..a", "..a" },
        { "", "" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Str(MakeValidFileName(text)), Str(expected)) << Str(text);

    // The limit of 255 counts UTF-8 bytes, which for plain letters equals the number of
    // characters.
    EXPECT_EQ(MakeValidFileName(QString(300, u'x')).size(), 255);
    // Three bytes each in UTF-8: 85 fit in 255 bytes; the cut never splits one.
    const QString wide = MakeValidFileName(QString(100, QChar(0x20AC)));
    EXPECT_EQ(wide.size(), 85);
    EXPECT_LE(wide.toUtf8().size(), 255);
    // A character outside the basic plane is never cut in half.
    QString emoji;
    // 70 characters of four bytes make 280 bytes. 255 / 4 leaves room for 63 whole ones, which is
    // 252 bytes, so three bytes of the limit stay unused.
    for (int i = 0; i < 70; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    const QString cut = MakeValidFileName(emoji);
    EXPECT_EQ(cut.toUtf8().size(), 252);
    // Counted through UCS-4 because each of these characters takes two units in a QString, where
    // size() would give 126.
    EXPECT_EQ(cut.toUcs4().size(), 63);
    EXPECT_EQ(MakeValidFileNameW("a|b"), QStringLiteral("a_b"));
}

TEST(OxUToolsPath, ExpandEnvironmentVars)
{
    const TOxScopedEnvironment env("OX_PATH_TEST_VAR", QStringLiteral("value"));
    // A value inherited from the shell that runs the tests would spoil the second case.
    qunsetenv("OX_PATH_TEST_UNSET");
    // An unset variable expands to nothing, and so does the empty name in "100%%". A percent sign
    // without a partner stays as text. In the last case the closing sign of the first name is not
    // taken as the opening sign of another.
    const std::pair<const char*, const char*> cases[] = {
        { "a%OX_PATH_TEST_VAR%b", "avalueb" },
        { "%OX_PATH_TEST_UNSET%x", "x" },
        { "100%%", "100" },
        { "50% off", "50% off" },
        { "%OX_PATH_TEST_VAR%%OX_PATH_TEST_VAR%", "valuevalue" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Str(ExpandEnvironmentVars(text)), expected) << text;
}

TEST(OxUToolsPath, ExpandLongFileNameGivesAbsoluteFoldedPath)
{
    EXPECT_EQ(ExpandLongFileName("/a/./b/../c"), QStringLiteral("/a/c"));
    // A relative path is resolved against the current folder, and the file does not have to be
    // there.
    EXPECT_EQ(ExpandLongFileName("x/y"), QDir::current().absoluteFilePath("x/y"));
}

TEST_F(OxUToolsPathFiles, TextRoundTripAndErrors)
{
    const QString file = Path("t.txt");
    // The carriage return and the characters beyond ASCII show that neither line ends nor encoding
    // change on the way to disk and back.
    const QString text = QStringLiteral("Zürich €\r\nline two");
    ASSERT_TRUE(SaveTextToFile(file, text));
    // Filled beforehand to show that loading replaces the text and does not add to it.
    QString read = QStringLiteral("old");
    ASSERT_TRUE(LoadTextFromFile(file, read));
    EXPECT_EQ(read, text);

    // A shorter text over a longer one: leftovers of the old content would show in the next load.
    ASSERT_TRUE(SaveTextToFile(file, QStringLiteral("short")));
    ASSERT_TRUE(LoadTextFromFile(file, read));
    EXPECT_EQ(read, QStringLiteral("short"));

    EXPECT_FALSE(LoadTextFromFile(Path("missing.txt"), read));
    // A failed load empties the target, so a caller cannot mistake the former text for file
    // content.
    EXPECT_TRUE(read.isEmpty());
    // A folder in place of a file is an ordinary failure for loading and saving, reported by the
    // return value.
    EXPECT_FALSE(LoadTextFromFile(FTemp.path(), read));
    EXPECT_FALSE(SaveTextToFile(Path("no/such/folder/t.txt"), text));
    EXPECT_FALSE(SaveTextToFile(FTemp.path(), text));
}

TEST_F(OxUToolsPathFiles, FileTimesAndSize)
{
    const QString file = Path("times.bin");
    Touch(file, QByteArray(1234, 'z'));
    // The 250 milliseconds check that parts of a second survive.
    const TOxDateTime write = TOxDateTime::FromDate(QDate(2007, 3, 5), QTime(14, 30, 0, 250));
    // A date before 1970 is a negative Unix time, which has to be stored and read back with its
    // sign.
    const TOxDateTime access = TOxDateTime::FromDate(QDate(1965, 7, 1), QTime(6, 0, 1));
    // The order is created, accessed, written, and std::nullopt leaves a time as it is.
    ASSERT_TRUE(SetFileTimes(file, std::nullopt, access, write));

    TOxDateTime created, accessed, written, lastWrite;
    ASSERT_TRUE(GetFileTimes(file, &created, &accessed, &written));
    EXPECT_EQ(written.ToMSecs(), write.ToMSecs());
    EXPECT_EQ(accessed.ToMSecs(), access.ToMSecs());
    // The test did not choose the creation time, so it can merely require that there is one.
    EXPECT_FALSE(created.IsNull());
    ASSERT_TRUE(GetFileLastWriteTime(file, lastWrite));
    EXPECT_EQ(lastWrite, written);
    TOxDateTime creation;
    EXPECT_TRUE(GetFileCreationTime(file, creation));
    // Each output pointer may be null. With none given the call still reports whether the times
    // could be read.
    EXPECT_TRUE(GetFileTimes(file, nullptr, nullptr, nullptr));

    // Only the given times change.
    const TOxDateTime later = TOxDateTime::FromDate(QDate(2020, 1, 2), QTime(3, 4, 5));
    // The access time is left out and must still be the one from 1965 afterwards. For the creation
    // time the test asks no more than that passing one does not make the call fail.
    ASSERT_TRUE(SetFileTimes(file, later, std::nullopt, later));
    ASSERT_TRUE(GetFileTimes(file, nullptr, &accessed, &written));
    EXPECT_EQ(accessed.ToMSecs(), access.ToMSecs());
    EXPECT_EQ(written.ToMSecs(), later.ToMSecs());

    // Starts from a value no file can have, so a size that was never written would be noticed.
    qint64 size = -1;
    ASSERT_TRUE(GetFileSizeByName(file, size));
    EXPECT_EQ(size, 1234);

    const QString missing = Path("missing");
    EXPECT_FALSE(GetFileSizeByName(missing, size));
    EXPECT_FALSE(GetFileLastWriteTime(missing, lastWrite));
    EXPECT_FALSE(GetFileCreationTime(missing, creation));
    EXPECT_FALSE(GetFileTimes(missing, &created, nullptr, nullptr));
    EXPECT_FALSE(SetFileTimes(missing, std::nullopt, std::nullopt, later));
}

// GetFileStat gathers size and times in one call. Its results must equal those of the separate
// functions, or callers would see a file change when they switch from one to the other.
TEST_F(OxUToolsPathFiles, OneLookAtAFileGivesWhatTheSeparateLooksGive)
{
    const QString file = Path("facts.bin");
    Touch(file, QByteArray(4321, 'f'));
    const TOxDateTime write = TOxDateTime::FromDate(QDate(2011, 9, 8), QTime(7, 6, 5, 500));
    ASSERT_TRUE(SetFileTimes(file, std::nullopt, std::nullopt, write));
    TOxFileStat facts;
    ASSERT_TRUE(GetFileStat(file, facts));
    TOxDateTime created, written;
    ASSERT_TRUE(GetFileTimes(file, &created, nullptr, &written));
    EXPECT_EQ(facts.Size, 4321);
    EXPECT_EQ(facts.LastWrite, written);
    EXPECT_EQ(facts.LastWrite.ToMSecs(), write.ToMSecs());
    EXPECT_EQ(facts.Created, created);

    // A folder and a missing path are no file.
    const QString folder = Path("sub");
    ASSERT_TRUE(QDir().mkpath(folder));
    // All three give false, although a folder does exist and has times of its own.
    for (const QString& path : { folder, Path("missing"), QString() }) {
        SCOPED_TRACE(qPrintable(path));
        EXPECT_FALSE(GetFileStat(path, facts));
    }
}

TEST_F(OxUToolsPathFiles, ReadOnlyAttribute)
{
    const QString file = Path("ro.txt");
    Touch(file);
    // Sets the starting mode explicitly, because the mode of a new file depends on the umask of
    // the process.
    ASSERT_TRUE(::chmod(QFile::encodeName(file).constData(), 0664) == 0);
    EXPECT_TRUE(SetFileReadOnly(file, true));
    // Read-only takes the write bit from owner, group and others: 0664 becomes 0444.
    EXPECT_EQ(ModeOf(file), mode_t(0444));
    EXPECT_TRUE(SetFileReadOnly(file, false));
    // The way back gives the write bit to the owner alone. 0444 becomes 0644, not the 0664 of the
    // start, so switching on and off does not restore a group's write access.
    EXPECT_EQ(ModeOf(file), mode_t(0644));
    EXPECT_FALSE(SetFileReadOnly(Path("missing"), true));
}

TEST_F(OxUToolsPathFiles, ExistenceAndForceDirectories)
{
    Touch(Path("f"));
    // A link whose target is missing separates the two questions asked below: FileExists looks
    // through the link and finds nothing, EntryExists sees the link itself.
    Link(Path("nowhere"), Path("dangling"));
    EXPECT_TRUE(FileExists(Path("f")));
    EXPECT_FALSE(FileExists(FTemp.path()));
    EXPECT_TRUE(DirectoryExists(FTemp.path()));
    EXPECT_FALSE(FileExists(Path("dangling")));
    EXPECT_TRUE(EntryExists(Path("dangling")));
    EXPECT_FALSE(EntryExists(Path("missing")));

    // The closing delimiter must not lead to an extra empty folder name or to a failure.
    const QString deep = Path("p/q/r/");
    ASSERT_TRUE(ForceDirectories(deep, true));
    EXPECT_TRUE(DirectoryExists(deep));
    // With true as second argument the folders made on the way are private as well, not just the
    // last one.
    EXPECT_EQ(ModeOf(Path("p")), mode_t(0700));
    EXPECT_EQ(ModeOf(Path("p/q/r")), mode_t(0700));
    // A folder that is already there counts as success, so callers need not test for it first.
    EXPECT_TRUE(ForceDirectories(deep));
    // A file stands where a folder would be needed, so nothing can be made below it.
    EXPECT_FALSE(ForceDirectories(Path("f/sub")));
    EXPECT_FALSE(ForceDirectories(""));
}

TEST_F(OxUToolsPathFiles, ListFilesByMaskAndAttributes)
{
    Touch(Path("a.txt"));
    Touch(Path("b.TXT"));
    Touch(Path("c"));
    Touch(Path(".hidden.txt"));
    ASSERT_TRUE(QDir().mkdir(Path("sub.txt")));
    // A link to a file is listed like a file, without any extra attribute.
    Link(Path("a.txt"), Path("link.txt"));

    struct Case {
        const char* mask;
        TOxFileAttributes attributes;
        QStringList expected;
    };
    // The attributes add kinds of entries to the plain files: faDirectory adds folders, faHidden
    // adds names that start with a dot. Letter case counts, so "*.txt" misses "b.TXT", but "*.*"
    // also matches "c", which has no dot. The lists are compared with their order, so sorting is
    // part of what is checked.
    const Case cases[] = {
        { "*.txt", 0, { "a.txt", "link.txt" } },
        { "*.txt", faDirectory, { "a.txt", "link.txt", "sub.txt" } },
        { "*.txt", faAnyFile, { ".hidden.txt", "a.txt", "link.txt", "sub.txt" } },
        { "*.*", 0, { "a.txt", "b.TXT", "c", "link.txt" } },
        { "?.txt", 0, { "a.txt" } },
        { "*", faHidden, { ".hidden.txt", "a.txt", "b.TXT", "c", "link.txt" } },
        { "nothing*", faAnyFile, {} },
    };
    for (const Case& c : cases) {
        // A new list for each case keeps entries of an earlier case out of the comparison.
        QStringList list;
        ListFiles(Path(c.mask), c.attributes, list);
        EXPECT_EQ(list, c.expected) << c.mask << " " << c.attributes;
    }
    QStringList none;
    // A folder that does not exist gives an empty list and no exception.
    ListFiles(Path("missing/*"), faAnyFile, none);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(OxUToolsPathFiles, ListFilesRecursiveOrdersAndNeverFollowsLinks)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    Touch(outside.path() + "/secret");
    ASSERT_TRUE(QDir().mkpath(Path("tree/d")));
    Touch(Path("tree/d/f"));
    Touch(Path("tree/g"));
    // A link to a folder outside the tree. It is listed as an entry of its own, but "secret"
    // behind it must never show up.
    Link(outside.path(), Path("tree/out"));

    const QString root = Path("tree");
    QStringList before, after;
    int done = -1, found = -1;
    ListFilesRecursive(root, lfoBeforeDescending, faAnyFile, before, done, found);
    // A folder comes before its content in this order. With lfoAfterDescending it comes after,
    // which suits work that needs a folder emptied first.
    EXPECT_EQ(before, QStringList({ root + "/d", root + "/d/f", root + "/g", root + "/out" }));
    EXPECT_EQ(done, 4);
    EXPECT_EQ(found, 4);
    ListFilesRecursive(root, lfoAfterDescending, faAnyFile, after, done, found);
    EXPECT_EQ(after, QStringList({ root + "/d/f", root + "/d", root + "/g", root + "/out" }));

    QStringList withoutFolders;
    // Without faDirectory the folder d is neither listed nor entered, so d/f is missing too. The
    // link to a folder still counts as a file.
    ListFilesRecursive(root, lfoBeforeDescending, faArchive, withoutFolders, done, found);
    EXPECT_EQ(withoutFolders, QStringList({ root + "/g", root + "/out" }));

    // A stop ends the folder being walked; each folder above stops at its
    // own next report.
    QStringList stopped;
    int calls = 0;
    ListFilesRecursive(
        root, lfoBeforeDescending, faAnyFile, stopped, done, found, [&calls](int, int, bool& continueWalk) {
            ++calls;
            continueWalk = false;
        });
    // The callback asks for a stop each time, yet it runs twice: once for the inner folder and
    // once for the root. Then both walks are over, and g and out are never reached.
    EXPECT_EQ(stopped, QStringList({ root + "/d", root + "/d/f" }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(done, 2);
}

TEST_F(OxUToolsPathFiles, DeleteFilesNeverFollowsLinks)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString outsideFile = outside.path() + "/keep.txt";
    Touch(outsideFile);
    ASSERT_TRUE(QDir().mkpath(Path("tmp/a/b")));
    Touch(Path("tmp/a/b/x.txt"));
    Touch(Path("tmp/.dot"));
    // A file without write permission has to go as well.
    ASSERT_TRUE(::chmod(QFile::encodeName(Path("tmp/a/b/x.txt")).constData(), 0444) == 0);
    // One link to a folder and one to a file, both leading outside. Deleting must remove the links
    // and leave what they point to.
    Link(outside.path(), Path("tmp/a/dirlink"));
    Link(outsideFile, Path("tmp/filelink.txt"));

    EXPECT_TRUE(DeleteFiles(Path("tmp/*"), faAnyFile, true));
    QStringList left;
    // faAnyFile includes hidden entries, so a leftover ".dot" would be found.
    ListFiles(Path("tmp/*"), faAnyFile, left);
    EXPECT_TRUE(left.isEmpty()) << Str(left.join(","));
    EXPECT_TRUE(FileExists(outsideFile));
    EXPECT_TRUE(DirectoryExists(outside.path()));
    // The mask names the content, so the folder that holds it stays.
    EXPECT_TRUE(DirectoryExists(Path("tmp")));
}

TEST_F(OxUToolsPathFiles, DeleteFilesAppliesMaskInSubFolders)
{
    ASSERT_TRUE(QDir().mkpath(Path("m/s")));
    Touch(Path("m/a.log"));
    Touch(Path("m/a.txt"));
    Touch(Path("m/s/b.log"));
    Touch(Path("m/s/b.txt"));

    // Without recursion the log file in the subfolder is left alone.
    EXPECT_TRUE(DeleteFiles(Path("m/*.log"), faAnyFile, false));
    EXPECT_FALSE(EntryExists(Path("m/a.log")));
    EXPECT_TRUE(EntryExists(Path("m/s/b.log")));

    // Subfolders are entered although "s" itself does not match "*.log"; the mask is applied again
    // to the files inside.
    EXPECT_TRUE(DeleteFiles(Path("m/*.log"), faAnyFile, true));
    EXPECT_FALSE(EntryExists(Path("m/s/b.log")));
    EXPECT_TRUE(EntryExists(Path("m/a.txt")));
    EXPECT_TRUE(EntryExists(Path("m/s/b.txt")));

    // A matching folder that keeps entries the mask spares cannot go.
    EXPECT_FALSE(DeleteFiles(Path("m/s*"), faAnyFile, true));
    EXPECT_TRUE(EntryExists(Path("m/s/b.txt")));

    // Nothing to delete counts as success, even if the folder itself is missing.
    EXPECT_TRUE(DeleteFiles(Path("missing/*"), faAnyFile, true));
}

TEST_F(OxUToolsPathFiles, SetFilesReadOnlyLeavesLinkTargetsAlone)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString outsideFile = outside.path() + "/target";
    Touch(outsideFile);
    // A known starting mode, so that the check after the walk proves the link target was not
    // changed.
    ASSERT_TRUE(::chmod(QFile::encodeName(outsideFile).constData(), 0644) == 0);
    ASSERT_TRUE(QDir().mkpath(Path("r/s")));
    Touch(Path("r/a"));
    Touch(Path("r/s/b"));
    Link(outsideFile, Path("r/link"));

    EXPECT_TRUE(SetFilesReadOnly(Path("r/*"), true, faAnyFile, true));
    // No write bit may be left for owner, group or others.
    EXPECT_EQ(ModeOf(Path("r/a")) & 0222, mode_t(0));
    EXPECT_EQ(ModeOf(Path("r/s/b")) & 0222, mode_t(0));
    // Folders keep the owner's write bit, since without it no entry could be added to or removed
    // from them.
    EXPECT_NE(ModeOf(Path("r/s")) & S_IWUSR, mode_t(0));
    EXPECT_EQ(ModeOf(outsideFile), mode_t(0644));

    // Takes write permission from the folder to show that the way back restores it for folders
    // too, not just for files.
    ASSERT_TRUE(::chmod(QFile::encodeName(Path("r/s")).constData(), 0500) == 0);
    EXPECT_TRUE(SetFilesReadOnly(Path("r/*"), false, faAnyFile, true));
    EXPECT_NE(ModeOf(Path("r/a")) & S_IWUSR, mode_t(0));
    EXPECT_NE(ModeOf(Path("r/s/b")) & S_IWUSR, mode_t(0));
    EXPECT_NE(ModeOf(Path("r/s")) & S_IWUSR, mode_t(0));
}

TEST_F(OxUToolsPathFiles, TemporaryFolderIsPrivate)
{
    const TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    const TOxScopedEnvironment tmp("TMPDIR", FTemp.path());
    // In a shared temporary folder the name carries the effective user id, so that two users do
    // not meet at the same path.
    const QString expected = Path("corvelle-" + QString::number(::geteuid()));
    EXPECT_EQ(GetTmpDir(), expected);
    EXPECT_EQ(ModeOf(expected), mode_t(0700));

    // Ours and closed to others: only tightened.
    ASSERT_TRUE(::chmod(QFile::encodeName(expected).constData(), 0755) == 0);
    EXPECT_EQ(GetTmpDir(), expected);
    EXPECT_EQ(ModeOf(expected), mode_t(0700));
}

TEST_F(OxUToolsPathFiles, TemporaryFolderIsInTheRuntimeFolderWhenThereIsOne)
{
    ASSERT_TRUE(QDir().mkdir(Path("runtime")));
    ASSERT_TRUE(::chmod(QFile::encodeName(Path("runtime")).constData(), 0700) == 0);
    // TMPDIR names a folder that is not there yet, so a result below it could not pass unnoticed
    // while the runtime folder should win.
    const TOxScopedEnvironment tmp("TMPDIR", Path("tmp"));
    {
        // Lives in its own block, so this setting has ended before the variable gets its next
        // value below.
        const TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", Path("runtime"));
        // No user id in the name here, because a runtime folder belongs to a single user.
        EXPECT_EQ(GetTmpDir(), Path("runtime/corvelle"));
        EXPECT_EQ(ModeOf(Path("runtime/corvelle")), mode_t(0700));
    }
    // A runtime folder that is not there is passed over.
    ASSERT_TRUE(QDir().mkdir(Path("tmp")));
    const TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", Path("missing"));
    EXPECT_EQ(GetTmpDir(), Path("tmp/corvelle-" + QString::number(::geteuid())));
    // The missing runtime folder is skipped and not created.
    EXPECT_FALSE(EntryExists(Path("missing")));
}

// A TMPDIR naming no folder leaves the system's own temporary folder, never
// the file system's root.
TEST_F(OxUToolsPathFiles, TemporaryFolderOfAMissingTmpDirIsTheSystemOne)
{
    const TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    const TOxScopedEnvironment tmp("TMPDIR", Path("missing"));
    // This result lies in the machine's real /tmp, outside the fixture's folder. The test relies
    // on that name being free there or already belonging to the current user.
    EXPECT_EQ(GetTmpDir(), QStringLiteral("/tmp/corvelle-") + QString::number(::geteuid()));
    EXPECT_FALSE(EntryExists(Path("missing")));
}

// What another user (or a careless program) put there first: never used,
// never touched, and no reason to stop.
TEST_F(OxUToolsPathFiles, TemporaryFolderMakesAFreshOneBesideAPlantedEntry)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    const TOxScopedEnvironment tmp("TMPDIR", FTemp.path());
    const QString name = Path("corvelle-" + QString::number(::geteuid()));
    // Runs after something unsuitable has been put at the usual name. The folder returned must
    // have that name plus a suffix, lie in the same parent and be private. The second call must
    // return the same folder, or each call would leave another one behind.
    const auto expectFresh = [&](const char* what) {
        const QString folder = GetTmpDir();
        EXPECT_TRUE(folder.startsWith(name + "-")) << what << ": " << Str(folder);
        EXPECT_EQ(ExtractFileDir(folder), FTemp.path()) << what;
        EXPECT_EQ(ModeOf(folder), mode_t(0700)) << what;
        EXPECT_EQ(GetTmpDir(), folder) << what << ": the fresh folder is kept";
    };

    // The link leads to a folder the user owns, so following it would seem to work. The check
    // after it proves that nothing was written there.
    Link(elsewhere.path(), name);
    expectFresh("a symbolic link");
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // unlink removes the link itself, which frees the name for the next case.
    ASSERT_EQ(::unlink(QFile::encodeName(name).constData()), 0);

    Touch(name);
    expectFresh("a file");
    ASSERT_TRUE(QFile::remove(name));

    ASSERT_TRUE(QDir().mkdir(name));
    // Set in a separate step, because the umask would take bits away from the mode given to mkdir.
    ASSERT_TRUE(::chmod(QFile::encodeName(name).constData(), 0777) == 0);
    expectFresh("a folder others may write to");
    // The folder must keep its open mode; tightening it would mean that it had been taken over.
    EXPECT_EQ(ModeOf(name), mode_t(0777));
}

TEST_F(OxUToolsPathFiles, AnotherUsersFolderOfThatNameDoesNotStopUs)
{
    // A shared temporary folder, as /tmp is.
    const QString shared = Path("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    // Anyone may create entries here, but the sticky bit keeps users from removing those of
    // others.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    // QTemporaryDir opens its folder to the owner alone, so the other user could not otherwise
    // reach the shared folder inside it.
    OxGiveToUnprivilegedUser(FTemp.path());
    const QString name = shared + "/corvelle-" + QString::number(::geteuid());
    OxRunUnprivileged(
        [&] { ASSERT_EQ(::mkdir(QFile::encodeName(name).constData(), 0700), 0) << std::strerror(errno); });
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &info), 0);
    // When the folder turns out to be the test user's own, there is no foreign entry to test
    // against, and the test is skipped instead of passing without proof.
    if (info.st_uid == ::geteuid())
        GTEST_SKIP() << "only the superuser can have another user make the folder";

    const TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    const TOxScopedEnvironment tmp("TMPDIR", shared);
    QString folder;
    ASSERT_NO_THROW(folder = GetTmpDir());
    // The foreign folder must not be used; the replacement lies beside it and belongs to the
    // current user, as the checks below require.
    EXPECT_NE(folder, name);
    EXPECT_EQ(ExtractFileDir(folder), shared);
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, mode_t(0700));
    // The folder works: a file goes in.
    EXPECT_TRUE(FileExists(CreateTempFileName(folder, "x")));
}

TEST_F(OxUToolsPathFiles, TemporaryFiles)
{
    const QString first = CreateTempFileName(FTemp.path(), "uncomcnt");
    const QString second = CreateTempFileName(FTemp.path(), "uncomcnt");
    EXPECT_NE(first, second);
    // Six varying characters stand between the prefix and ".tmp". The file already exists on
    // return, which is why its mode can be read two lines further down.
    EXPECT_TRUE(QRegularExpression("^uncomcnt.{6}\\.tmp$").match(ExtractFileName(first)).hasMatch()) << Str(first);
    EXPECT_EQ(ExtractFileDir(first), FTemp.path());
    EXPECT_EQ(ModeOf(first), mode_t(0600));
    // Failure is an exception, not an empty name that a caller might go on to use.
    EXPECT_THROW(CreateTempFileName(Path("missing"), "x"), EOSError);

    const QString unique = CreateUniqueTempFile(FTemp.path(), "Icn", "bmp");
    // This form puts digits and a counter after the prefix and takes the extension without its
    // dot.
    EXPECT_TRUE(QRegularExpression("^Icn\\d+_1\\.bmp$").match(ExtractFileName(unique)).hasMatch()) << Str(unique);
    EXPECT_EQ(ModeOf(unique), mode_t(0600));
    EXPECT_TRUE(FileExists(unique));
    EXPECT_THROW(CreateUniqueTempFile(Path("missing"), "x", "y"), EOSError);
}

TEST_F(OxUToolsPathFiles, CreateUniqueFileCountsFromTwo)
{
    Touch(Path("Note.txt"));
    Touch(Path("Note (2).txt"));
    // The plain name counts as the first, so numbering starts at 2. With "Note.txt" and "Note
    // (2).txt" taken, the next free name is "Note (3).txt", and the file is created along with it.
    EXPECT_EQ(CreateUniqueFile(FTemp.path(), "Note", "txt"), Path("Note (3).txt"));
    EXPECT_TRUE(FileExists(Path("Note (3).txt")));
    // A free name gets no number, and the extension may be passed with or without its dot.
    EXPECT_EQ(CreateUniqueFile(FTemp.path(), "fctest", ".txt"), Path("fctest.txt"));
    // A dangling link must not be created through.
    Link(Path("elsewhere"), Path("dl.txt"));
    // The link counts as a taken name even though its target is missing. Opening it for writing
    // would have created "elsewhere".
    EXPECT_EQ(CreateUniqueFile(FTemp.path(), "dl", "txt"), Path("dl (2).txt"));
    EXPECT_FALSE(EntryExists(Path("elsewhere")));

    // A name containing a delimiter is refused, not repaired, so the new file cannot land outside
    // the given folder.
    EXPECT_THROW(CreateUniqueFile(FTemp.path(), "../escape", "txt"), EOSError);
    EXPECT_THROW(CreateUniqueFile(FTemp.path(), "a/b", "txt"), EOSError);
    EXPECT_THROW(CreateUniqueFile(Path("missing"), "a", "txt"), EOSError);
}

// Gives back just the name and creates nothing, so the test makes each file itself before it asks
// again. Another process could take the name between the answer and its use.
TEST_F(OxUToolsPathFiles, MakeUniqueFileNameCountsFromOneWithoutBlank)
{
    EXPECT_EQ(MakeUniqueFileName(FTemp.path(), "a.txt"), QStringLiteral("a.txt"));
    Touch(Path("a.txt"));
    EXPECT_EQ(MakeUniqueFileName(FTemp.path(), "a.txt"), QStringLiteral("a(1).txt"));
    Touch(Path("a(1).txt"));
    // A dangling link occupies its name too, so the count moves on to 3.
    Link(Path("nowhere"), Path("a(2).txt"));
    EXPECT_EQ(MakeUniqueFileName(FTemp.path(), "a.txt"), QStringLiteral("a(3).txt"));
    Touch(Path("DocContent"));
    // Without an extension the number goes to the very end.
    EXPECT_EQ(MakeUniqueFileName(FTemp.path(), "DocContent"), QStringLiteral("DocContent(1)"));
}

TEST(OxUToolsPath, FileTypeNames)
{
    const QMimeDatabase database;
    // The expected texts come from the MIME database of the machine, since the descriptions depend
    // on its installation and language.
    const QString html = database.mimeTypeForName("text/html").comment();
    const QString pdf = database.mimeTypeForName("application/pdf").comment();
    ASSERT_FALSE(html.isEmpty());
    // A web address whose last part has no extension is taken as a page, while a local path
    // without one is unknown. The query is cut off first, so "a.pdf?name=x.txt" is a PDF. An
    // extension the database does not know is shown in capitals, followed by "File".
    const std::pair<const char*, QString> cases[] = {
        { "http://host/dir.d/page", html },
        { "http://host/a.pdf?name=x.txt", pdf },
        { "/home/u/report.PDF", pdf },
        { "/home/u/dir.d/README", "Unknown File" },
        { "README", "Unknown File" },
        { "x.zzqq", "ZZQQ File" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Str(GetFileTypeName(text)), Str(expected)) << text;
}

TEST(OxUToolsPath, ShellOpenGoesThroughTheInstalledOpener)
{
    // The hook is shared by the whole process, so the test starts from an empty one and clears it
    // again at the end; the lambda below would otherwise outlive the local it refers to.
    SetShellOpenHook({});
    EXPECT_FALSE(ShellOpen("/tmp/x.txt"));
    QString opened;
    SetShellOpenHook([&opened](const QString& target) {
        opened = target;
        return true;
    });
    EXPECT_TRUE(ShellOpen("http://example.com/"));
    EXPECT_EQ(opened, QStringLiteral("http://example.com/"));
    // An exception from the opener must not reach the caller; it becomes a plain false.
    SetShellOpenHook([](const QString&) -> bool { throw Exception("failed"); });
    EXPECT_FALSE(ShellOpen("x"));
    SetShellOpenHook({});
}

TEST(OxUToolsPath, AddHttpPrefix)
{
    const std::pair<const char*, const char*> cases[] = {
        { "www.example.com/a", "http://www.example.com/a" },
        { "www.example.com/a:b", "http://www.example.com/a:b" },
        { "ftp://h/x", "ftp://h/x" },
        { "mailto:a@b.c", "mailto:a@b.c" },
        { "localhost:8080/x", "localhost:8080/x" },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(Str(AddHttpPrefix(url)), expected) << url;
}

TEST(OxUToolsPath, CanonicalizeUrl)
{
    struct Case {
        const char* url;
        bool ok;
        const char* expected;
    };
    // The host is put in lower case while the path keeps its case. An escape that is already there
    // is not escaped again. Surplus ".." parts stop at the root, unlike in OxCanonicalizeFilePath,
    // which throws. A backslash becomes a slash in the path but %5C in the query.
    const Case cases[] = {
        { "", false, "" },
        { "About:Blank", false, "About:Blank" },
        { "www.example.com/a/./b/../c", true, "http://www.example.com/a/c" },
        { "HTTP://Example.COM/A b?q=1 2#f", true, "http://example.com/A%20b?q=1%202#f" },
        { "http://h/a%20b", true, "http://h/a%20b" },
        { "http://h/x/./y/.", true, "http://h/x/y/" },
        { "http://h/../../a", true, "http://h/a" },
        { "/no/such/dir/a b#1.txt", true, "file:///no/such/dir/a%20b%231.txt" },
        { "file://\\no\\such\\x.htm?a\\b", true, "file:///no/such/x.htm?a%5Cb" },
        { "mhtml:file:///x.mht!http://h/", true, "mhtml:file:///x.mht!http://h/" },
        { "http://exa mple.com/", false, "http://exa mple.com/" },
    };
    for (const Case& c : cases) {
        QString url = c.url;
        EXPECT_EQ(CanonicalizeUrlInPlace(url), c.ok) << c.url;
        // Also checked for refused addresses, which must come back exactly as they went in.
        EXPECT_EQ(Str(url), c.expected) << c.url;
        if (c.ok) {
            QString again;
            // A canonical address put through again must not change, or two canonical forms of one
            // address could differ.
            EXPECT_TRUE(CanonicalizeUrl(url, again));
            EXPECT_EQ(again, url) << "not stable: " << c.url;
        }
    }
}

// A path that names an existing file is accepted as it is, with its blank. The table above shows
// the other side: an absolute path to nothing becomes a file URL.
TEST_F(OxUToolsPathFiles, CanonicalizeUrlLeavesExistingFileAlone)
{
    const QString file = Path("a b.txt");
    Touch(file);
    QString url = file;
    EXPECT_TRUE(CanonicalizeUrlInPlace(url));
    EXPECT_EQ(url, file);
}

TEST(OxUToolsPath, FileUrlsRoundTrip)
{
    // Names whose characters mean something in a URL. "%41" is the hard one: without escaping its
    // percent sign it would come back as "A". The "?" and "#" would otherwise start a query or a
    // fragment.
    const QString names[] = {
        "/home/u/a b.txt",
        "/home/u/100%.txt",
        "/home/u/%41.txt",
        "/home/u/a+b.txt",
        "/home/u/q?x#y.htm",
        "/home/u/Zürich €.txt",
        "/home/u/back\\slash",
        "/home/u/folder/",
    };
    for (const QString& name : names) {
        QString url;
        ASSERT_TRUE(FilePathToUrl(name, url)) << Str(name);
        EXPECT_TRUE(url.startsWith("file:///")) << Str(url);
        EXPECT_EQ(UrlToFilePath(url), name) << Str(url);
        // The mhtml prefix is skipped, so the path inside is found all the same.
        EXPECT_EQ(UrlToFilePath("mhtml:" + url), name) << Str(url);
    }
    QString url;
    EXPECT_TRUE(FilePathToUrl("/a b", url));
    EXPECT_EQ(url, QStringLiteral("file:///a%20b"));
    EXPECT_TRUE(FilePathToUrl("", url));
    EXPECT_EQ(url, QStringLiteral("file://"));
    EXPECT_TRUE(FilePathToUrl("rel/x", url));
    // A file URL needs an absolute path, so a relative one is resolved against the current folder
    // and does not come back in its first form.
    EXPECT_EQ(UrlToFilePath(url), QDir::current().absoluteFilePath("rel/x"));
}

TEST(OxUToolsPath, UrlToFilePathDecodesEveryEscape)
{
    // A plus sign is not a blank in a path, and a percent sign without two hex digits stays as
    // text. The host "localhost" means this machine and is dropped. With another host, or another
    // scheme, the text comes back whole and still escaped.
    const std::pair<const char*, const char*> cases[] = {
        { "file:///a%20b/c%23d%25e", "/a b/c#d%e" },
        { "file:///a+b", "/a+b" },
        { "file:///Z%C3%BCrich", "/Zürich" },
        { "file:///100%", "/100%" },
        { "FILE:///x", "/x" },
        { "file://localhost/etc/x", "/etc/x" },
        { "file://server/share/x", "file://server/share/x" },
        { "http://h/a%20b", "http://h/a%20b" },
        { "/plain/path", "/plain/path" },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(Str(UrlToFilePath(QString::fromUtf8(url))), expected) << url;
}

TEST(OxUToolsPath, SameUrl)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Letter case, a closing slash and the direction of slashes do not count, nor does an escaped
    // against a plain blank. An address without a scheme is taken as http, which is why it equals
    // the http form, while https remains different.
    const Case cases[] = {
        { "", "", true },
        { "", "http://h/", false },
        { "http://Example.com/A", "http://example.com/a/", true },
        { "http://example.com/a", "example.com/a", true },
        { "http://example.com/a", "https://example.com/a", false },
        { "mhtml:file:///x/p.mht", "file:///x/p.mht", true },
        { "http://h/a%20b", "http://h/a b", true },
        { "http://h/a", "http://h/b", false },
        { "www.x.com\\a\\b", "http://www.x.com/a/b", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameUrl(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST_F(OxUToolsPathFiles, SameUrlTakesAnExistingFileAsItsUrl)
{
    const QString file = Path("page one.htm");
    Touch(file);
    QString url;
    ASSERT_TRUE(FilePathToUrl(file, url));
    // Checked both ways round, since either argument may be the plain path.
    EXPECT_TRUE(SameUrl(file, url));
    EXPECT_TRUE(SameUrl(url, file));
    EXPECT_FALSE(SameUrl(file, url + "x"));
}

TEST(OxUToolsPath, HashUrl)
{
    // An empty address gives 0 and not the offset basis, so it differs from "/", which becomes
    // empty only after its slashes are removed.
    EXPECT_EQ(HashUrl(""), 0);
    EXPECT_EQ(HashUrl("a"), 84696446);
    EXPECT_EQ(HashUrl("http://example.com/a"), 808365682);
    // Case and closing slashes are folded before hashing, so this address must give the number of
    // the line above.
    EXPECT_EQ(HashUrl("HTTP://Example.COM/a///"), 808365682);
    // As an unsigned value the basis is 2166136261; minus 4294967296 that is the number here.
    EXPECT_EQ(HashUrl("/"), -2128831035); // all slashes gone: the offset basis, as a signed value
    EXPECT_NE(HashUrl("http://example.com/b"), HashUrl("http://example.com/a"));
    // Only ASCII letters fold.
    EXPECT_NE(HashUrl(QStringLiteral("http://h/Ü")), HashUrl(QStringLiteral("http://h/ü")));
}
