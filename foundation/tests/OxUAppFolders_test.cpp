/*
 * Checks how folder paths are worked out from the environment, from the install folder and from a
 * portable installation's pointer file, and what is created on request. The fixture redirects each
 * of these inputs into one temporary folder, so expected paths can be built with Path and compared
 * exactly. The tests then follow a common pattern: arrange files below that folder, ask for a
 * path, and look at the result, the returned path and the disk separately. Portable mode is
 * switched on by MakePortable, after which the data folder moves from the home folder to the
 * auxiliary-files folder or to wherever the pointer file leads.
 */
#include "OxTestSupport.h"
#include "OxUAppFolders.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string Str(const QString& text)
{
    return text.toStdString();
}

// Gives the permission bits including set-id and sticky bits, or 0 when the path cannot be
// examined, which cannot pass for the 0700 the tests expect.
mode_t ModeOf(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// A home, XDG folders, a temporary folder and an install folder of the
// test's own; everything is put back afterwards.
class OxUAppFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These assertions end SetUp early on failure, and the test body is then skipped; TearDown
        // still runs.
        ASSERT_TRUE(FRoot.isValid());
        for (const char* folder : { "home", "tmp", "inst", "share1", "share2" })
            ASSERT_TRUE(QDir().mkpath(Path(folder)));
        Set("HOME", Path("home"));
        Set("XDG_DATA_HOME", Path("home/.local/share"));
        Set("XDG_CONFIG_HOME", Path("home/.config"));
        Set("XDG_DATA_DIRS", Path("share1") + u':' + Path("share2"));
        Set("TMPDIR", Path("tmp"));
        SetInstallFolderForTesting(Path("inst"));
    }
    void TearDown() override
    {
        // An empty folder ends the override, so the install folder is again that of the running
        // program.
        SetInstallFolderForTesting({});
        // Destroying the scoped variables undoes the settings. Each name is set once per test, so
        // the order in which they go does not matter.
        FEnv.clear();
    }

    void Set(const char* name, const QString& value)
    {
        FEnv.push_back(std::make_unique<TOxScopedEnvironment>(name, value));
    }
    QString Path(const QString& relative) const { return FRoot.path() + u'/' + relative; }
    // A failed assertion leaves just this helper; the calling test is marked as failed but carries
    // on.
    void Write(const QString& relative, const QString& text) { ASSERT_TRUE(SaveTextToFile(Path(relative), text)); }
    // Portable mode needs the marker file inside the auxiliary-files folder, so the folder has to
    // be made first.
    void MakePortable()
    {
        ASSERT_TRUE(QDir().mkpath(Path("inst/AuxFiles")));
        Write("inst/AuxFiles/PortableInstallation", "");
    }

    QTemporaryDir FRoot;
    std::vector<std::unique_ptr<TOxScopedEnvironment>> FEnv;
};

} // namespace

TEST_F(OxUAppFolders, SpecialFoldersFollowXdg)
{
    struct Case {
        int kind;
        bool ok;
        QString expected;
    };
    // With effective user id 1000 the temporary folder would be tmp/corvelle-1000. Of the two
    // shared data folders the first one is used, and without a user-dirs.dirs file the personal
    // folder falls back to Documents below the home folder.
    const Case cases[] = {
        { sfkSystem, false, "" },
        { sfkTemp, true, Path("tmp/corvelle-" + QString::number(::geteuid())) },
        { sfkProgramFiles, true, "/usr/bin" },
        { sfkCommonAppData, true, Path("share1") },
        { sfkAppData, true, Path("home/.local/share") },
        { sfkLocalAppData, true, Path("home/.local/share") },
        { sfkPersonal, true, Path("home/Documents") },
        { sfkFavorites, false, "" },
        { 8, false, "" },
        { -1, false, "" },
    };
    for (const Case& c : cases) {
        // The old text must disappear even when the kind is refused, so a caller that ignores the
        // result does not go on with a path from before.
        QString path = QStringLiteral("stale");
        EXPECT_EQ(GetSpecialFolder(c.kind, path), c.ok) << c.kind;
        EXPECT_EQ(Str(path), Str(c.expected)) << c.kind;
    }
}

TEST_F(OxUAppFolders, DocumentsFolderFromUserDirs)
{
    ASSERT_TRUE(QDir().mkpath(Path("home/.config")));
    // The $HOME in the file is replaced by the redirected home folder. Papers is never created, so
    // success here does not mean that the folder exists.
    Write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    QString path;
    ASSERT_TRUE(GetSpecialFolder(sfkPersonal, path));
    EXPECT_EQ(path, Path("home/Papers"));
}

TEST_F(OxUAppFolders, AppFolderPaths)
{
    const QString data = Path("home/.local/share/HLV/Corvelle/");
    struct Case {
        int kind;
        QString expected;
    };
    // Some kinds end in a slash and others do not. The comparison is exact, because callers that
    // append a file name depend on which form they get.
    const Case cases[] = {
        { afkDocuments, Path("home/Documents") },
        { afkAppData, Path("home/.local/share") },
        { afkCommonAppData, Path("share1") },
        { afkDiscussions, data + "Discussions/" },
        { afkCommonData, Path("share1/HLV/Corvelle/CommonData/") },
        { afkTemp, Path("tmp/corvelle-" + QString::number(::geteuid()) + "/CvTemp") },
        { afkBinaries, Path("inst/Binaries/") },
        { afkDictionaries, data + "Dictionaries" },
        { afkDataFolder, data },
        { afkAuxFiles, Path("inst/AuxFiles") },
        { afkInstallFolder, Path("inst") },
    };
    for (const Case& c : cases) {
        QString path;
        // Without the create flag the result says whether the folder exists, while the path is
        // filled in either way. The shared data folder exists from SetUp and gives true; Documents
        // does not and gives false.
        EXPECT_EQ(GetAppFolder(c.kind, path, false), DirectoryExists(c.expected)) << c.kind;
        EXPECT_EQ(Str(path), Str(c.expected)) << c.kind;
    }
    // Numbers without a folder are refused even when creation is asked for, and the path comes
    // back empty.
    for (int kind : { 4, 8, 9, 15, 100, -1 }) {
        QString path = QStringLiteral("stale");
        EXPECT_FALSE(GetAppFolder(kind, path, true)) << kind;
        EXPECT_TRUE(path.isEmpty()) << kind;
    }
}

TEST_F(OxUAppFolders, CreateMakesPrivateFoldersWithTheirParents)
{
    QString temp;
    ASSERT_TRUE(GetAppFolder(afkTemp, temp, true));
    EXPECT_TRUE(DirectoryExists(temp));
    EXPECT_EQ(ModeOf(temp), mode_t(0700));
    // The parent carries the user id in its name and must be just as private as the folder inside
    // it.
    EXPECT_EQ(ModeOf(ExtractFileDir(temp)), mode_t(0700));

    QString discussions;
    ASSERT_TRUE(GetAppFolder(afkDiscussions, discussions, true));
    EXPECT_TRUE(DirectoryExists(discussions));
    EXPECT_EQ(ModeOf(Path("home/.local/share/HLV")), mode_t(0700));
    EXPECT_EQ(ModeOf(Path("home/.local/share/HLV/Corvelle")), mode_t(0700));

    QString data;
    // Creating Discussions has already made the data folder as its parent, so it is found without
    // the create flag.
    EXPECT_TRUE(GetAppFolder(afkDataFolder, data, false));
    QString binaries;
    ASSERT_TRUE(GetAppFolder(afkBinaries, binaries, true));
    EXPECT_TRUE(DirectoryExists(Path("inst/Binaries")));
}

TEST_F(OxUAppFolders, InstallFolderIsTheRunningProgramsFolder)
{
    SetInstallFolderForTesting({});
    // The link in /proc names the running executable, which gives an expected value that does not
    // come from the code under test.
    const QString executable = QFile::symLinkTarget("/proc/self/exe");
    EXPECT_EQ(GetInstallFolder(), ExtractFileDir(executable));
    EXPECT_EQ(GetAuxFilesFolder(), ExtractFileDir(executable) + "/AuxFiles");
}

TEST_F(OxUAppFolders, OrdinaryInstallation)
{
    EXPECT_FALSE(IsPortableInstallation());
    EXPECT_FALSE(PortableAppDataExists());
    // The ordinary data folder ends in a slash; the portable one, checked below, does not.
    EXPECT_EQ(GetDataFolder(), Path("home/.local/share/HLV/Corvelle/"));
    EXPECT_EQ(GetDefaultPortableAppDataDir(), Path("inst/AuxFiles/AppDataP"));

    // The flag only counts inside an existing auxiliary-files folder.
    Write("inst/PortableInstallation", "");
    EXPECT_FALSE(IsPortableInstallation());
}

TEST_F(OxUAppFolders, PortableDataFolder)
{
    MakePortable();
    ASSERT_TRUE(IsPortableInstallation());
    EXPECT_FALSE(PortableAppDataExists());
    EXPECT_EQ(GetDataFolder(), Path("inst/AuxFiles/AppDataP"));
    QString data;
    // The default portable folder has not been made yet, so the result is false, but the path it
    // would have is still reported.
    EXPECT_FALSE(GetAppFolder(afkDataFolder, data, false));
    EXPECT_EQ(data, Path("inst/AuxFiles/AppDataP"));

    struct Case {
        QString pointer;
        QString expected;
    };
    // A relative pointer counts from the auxiliary-files folder: inst/AuxFiles plus "../Data"
    // gives inst/Data. Blanks, line ends and a final slash are dropped and "." steps are resolved.
    // A path that climbs above the root, like an empty pointer, gives no folder at all.
    const Case cases[] = {
        { "../Data", Path("inst/Data") },
        { "  ../Data/\r\n", Path("inst/Data") },
        { "Sub/./Dir", Path("inst/AuxFiles/Sub/Dir") },
        { Path("elsewhere/Data"), Path("elsewhere/Data") },
        { "/Data", "/Data" },
        { QString("../").repeated(64) + "x", "" },
        { "", "" },
    };
    for (const Case& c : cases) {
        Write("inst/AuxFiles/AppDataIndirect.txt", c.pointer);
        // This depends on the pointer file being there, not on what it says, so it holds for the
        // empty pointer too.
        EXPECT_TRUE(PortableAppDataExists());
        EXPECT_EQ(Str(GetDataFolder()), Str(c.expected)) << Str(c.pointer);
    }
}

TEST_F(OxUAppFolders, SetPortableDataFolder)
{
    MakePortable();
    const QString aux = Path("inst/AuxFiles");
    const QString pointer = aux + "/AppDataIndirect.txt";

    // The text is trimmed but stored as a relative path; it is resolved when the data folder is
    // asked for, so the target need not exist yet.
    OxSetPortableAppDataDir("  ../Data ");
    QString text;
    ASSERT_TRUE(LoadTextFromFile(pointer, text));
    EXPECT_EQ(text, QStringLiteral("../Data"));
    EXPECT_FALSE(EntryExists(Path("inst/Data")));
    EXPECT_EQ(GetDataFolder(), Path("inst/Data"));

    // Naming the default folder, even with a final slash, removes the pointer file and creates the
    // folder instead of writing a pointer to it.
    OxSetPortableAppDataDir(aux + "/AppDataP/");
    EXPECT_FALSE(EntryExists(pointer));
    EXPECT_TRUE(DirectoryExists(aux + "/AppDataP"));
    EXPECT_EQ(ModeOf(aux + "/AppDataP"), mode_t(0700));
    EXPECT_EQ(GetDataFolder(), aux + "/AppDataP");
    EXPECT_TRUE(PortableAppDataExists());

    // Again with the default: nothing to delete, nothing created twice.
    EXPECT_NO_THROW(OxSetPortableAppDataDir(aux + "/AppDataP"));
    EXPECT_FALSE(EntryExists(pointer));
}

TEST_F(OxUAppFolders, SetPortableDataFolderErrors)
{
    try {
        OxSetPortableAppDataDir(Path("x"));
        ADD_FAILURE() << "no auxiliary-files folder";
    } catch (const EOSError& e) {
        EXPECT_TRUE(e.Message().startsWith("OxSetPortableAppDataDir: Error getting AuxFiles directory. "))
            << Str(e.Message());
        // Error 2 is ENOENT, the system's code for something that does not exist; here the
        // auxiliary-files folder is missing.
        EXPECT_TRUE(e.Message().contains("Error Code = 2 (0x00000002)")) << Str(e.Message());
    }

    MakePortable();
    // A folder where the pointer file belongs cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(Path("inst/AuxFiles/AppDataIndirect.txt/x")));
    try {
        OxSetPortableAppDataDir(Path("x"));
        ADD_FAILURE() << "saving over a folder";
    } catch (const EOSError& e) {
        EXPECT_TRUE(e.Message().startsWith("OxSetPortableAppDataDir: Error saving to file. ")) << Str(e.Message());
    }
    // Choosing the default folder takes the deleting path. The subfolder "x" keeps the blocked
    // name from being removed like an empty folder.
    try {
        OxSetPortableAppDataDir(Path("inst/AuxFiles/AppDataP"));
        ADD_FAILURE() << "deleting a folder as the pointer file";
    } catch (const EOSError& e) {
        EXPECT_TRUE(e.Message().startsWith("OxSetPortableAppDataDir: Error deleting file. ")) << Str(e.Message());
    }

    // The blocking folder has to go first, or the call would fail again at the deletion and never
    // reach the creation step tested here.
    ASSERT_TRUE(QDir(Path("inst/AuxFiles/AppDataIndirect.txt")).removeRecursively());
    Write("inst/AuxFiles/AppDataP", "a file in the way");
    try {
        OxSetPortableAppDataDir(Path("inst/AuxFiles/AppDataP"));
        ADD_FAILURE() << "creating over a file";
    } catch (const EOSError& e) {
        EXPECT_TRUE(e.Message().startsWith("OxSetPortableAppDataDir: Error creating directory. ")) << Str(e.Message());
    }
}
