/*
 * Checks how the Exec template of a desktop entry becomes an argument vector, and how a file type
 * leads to such a template. The template test works on a plain table. The lookup tests write
 * desktop entries and association lists into a temporary folder that the XDG variables point to,
 * then ask GetAssocOpenCommand for the raw Exec text or OxOpenCommandFor for the finished
 * arguments.
 */
#include "OxUShellUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

TEST(OxUShellUtils, ExecTemplatesBecomeArgumentVectors)
{
    // An empty Expected list means the template was refused, which differs from "app %f" without
    // files, where the program name alone remains.
    struct TCase {
        const char* Exec;
        QStringList Files;
        QStringList Expected;
    };
    // Holds a space, quotes, a dollar sign and backticks, which a shell would act on; the name
    // must still arrive as one unchanged argument.
    const QString odd = QStringLiteral("/home/u/My \"odd\" $HOME `x` file.txt");
    // A template without a file code gets the file appended, %% becomes one percent sign, and %i,
    // %c and %k drop out. %u and %U give file URLs with a space written as %20.
    const TCase cases[] = {
        { "gedit %f", { odd }, { "gedit", odd } },
        { "gedit %F", { "/a b", "/c" }, { "gedit", "/a b", "/c" } },
        { "vlc --started-from-file %U", { "/a b" }, { "vlc", "--started-from-file", "file:///a%20b" } },
        { "viewer %u", { odd }, { "viewer", "file:///home/u/My%20%22odd%22%20$HOME%20%60x%60%20file.txt" } },
        { "\"/opt/My App/run\" --open=%f", { "/x y" }, { "/opt/My App/run", "--open=/x y" } },
        { "sh -c \"echo \\\"\\$1\\\" 100%%\" sh %f", { odd }, { "sh", "-c", "echo \"$1\" 100%", "sh", odd } },
        { "app %i %c %k %f", { "/x" }, { "app", "/x" } },
        { "app --percent=50%%", { "/x" }, { "app", "--percent=50%", "/x" } },
        { "app", { "/x y" }, { "app", "/x y" } },
        { "app %f", {}, { "app" } },
        { "  app   -a\t%f  ", { "/x" }, { "app", "-a", "/x" } },
        // Written for a shell: refused rather than misread.
        { "app $HOME %f", { "/x" }, {} },
        { "app ; rm %f", { "/x" }, {} },
        { "app \"unclosed %f", { "/x" }, {} },
        { "", { "/x" }, {} },
    };
    for (const TCase& test : cases)
        EXPECT_EQ(OxExpandDesktopExec(QString::fromUtf8(test.Exec), test.Files), test.Expected) << test.Exec;
}

// A desktop of our own: XDG folders in a temporary folder, with desktop
// entries and association lists written by the test.
class OxUShellDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(Path("data/applications/sub"));
        QDir().mkpath(Path("config"));
        QDir().mkpath(Path("system/applications"));
        // The MIME database is found through the data folders too: the
        // system's one is borrowed without its applications.
        QDir().mkpath(Path("mimeonly"));
        QFile::link(QStringLiteral("/usr/share/mime"), Path("mimeonly/mime"));
    }

    QString Path(const char* relative) const { return dir.filePath(QString::fromUtf8(relative)); }

    // A failed ASSERT_TRUE leaves only this helper, so the calling test records the failure and
    // runs on. The text is complete on disk once the file object closes at the end.
    void Write(const char* relative, const QByteArray& text) const
    {
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The second group repeats Exec with another value, so reading past the end of the first group
    // shows up as "wrong". The extra text must end with its own newline, or it would run into
    // "[Other]".
    void WriteEntry(const char* relative, const QByteArray& exec, const QByteArray& extra = {}) const
    {
        Write(relative,
            "[Desktop Entry]\nType=Application\nName=Test\nExec=" + exec + "\n" + extra + "[Other]\nExec=wrong\n");
    }

    // Must stay the first member: the values below are built from it, and it is destroyed after
    // them.
    QTemporaryDir dir;
    TOxScopedEnvironment dataHome { "XDG_DATA_HOME", dir.filePath(QStringLiteral("data")) };
    TOxScopedEnvironment dataDirs { "XDG_DATA_DIRS",
        dir.filePath(QStringLiteral("system")) + u':' + dir.filePath(QStringLiteral("mimeonly")) };
    TOxScopedEnvironment configHome { "XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")) };
    // No test creates this folder, so no system-wide configuration takes part.
    TOxScopedEnvironment configDirs { "XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("sysconfig")) };
};

TEST_F(OxUShellDesktop, TheUsersDefaultWinsOverTheSystemsAndTheCache)
{
    WriteEntry("data/applications/editor.desktop", "editor --new %F");
    WriteEntry("system/applications/system-viewer.desktop", "viewer %u");
    WriteEntry("system/applications/hidden.desktop", "hidden %f", "Hidden=true\n");
    Write("system/applications/mimeapps.list", "[Default Applications]\ntext/plain=system-viewer.desktop\n");
    Write("system/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=system-viewer.desktop;\n");
    // The first entry does not exist and the second is hidden, so the third one answers. The
    // system's default would have given the viewer.
    Write("config/mimeapps.list",
        "[Added Associations]\ntext/plain=system-viewer.desktop;\n"
        "[Default Applications]\ntext/plain=missing.desktop;hidden.desktop;editor.desktop\n");

    QString command;
    EXPECT_TRUE(GetAssocOpenCommand(QStringLiteral(".txt"), command));
    EXPECT_EQ(command, QStringLiteral("editor --new %F"));
    EXPECT_TRUE(GetAssocOpenCommand(QStringLiteral("txt"), command)) << "with or without the period";
    EXPECT_EQ(command, QStringLiteral("editor --new %F"));
    EXPECT_TRUE(GetAssocOpenCommand(QStringLiteral("png"), command)) << "from the cache";
    EXPECT_EQ(command, QStringLiteral("viewer %u"));
    // The command still holds the viewer from the call before, so this also checks that a failure
    // clears it.
    EXPECT_FALSE(GetAssocOpenCommand(QString(), command));
    EXPECT_TRUE(command.isEmpty());

    EXPECT_EQ(OxOpenCommandFor(QStringLiteral("/tmp/a b.txt")), QStringList({ "editor", "--new", "/tmp/a b.txt" }));
}

TEST_F(OxUShellDesktop, AParentTypesApplicationOpensAChildTypeAndDashesReachSubFolders)
{
    // C source is a kind of plain text.
    WriteEntry("data/applications/sub/edit.desktop", "\"/opt/sub edit\" %f");
    // The dash in the id stands for a folder step: sub-edit.desktop is found as sub/edit.desktop.
    Write("config/mimeapps.list", "[Default Applications]\ntext/plain=sub-edit.desktop\n");
    QString command;
    EXPECT_TRUE(GetAssocOpenCommand(QStringLiteral(".c"), command));
    EXPECT_EQ(command, QStringLiteral("\"/opt/sub edit\" %f"));
}

TEST_F(OxUShellDesktop, DesktopIdsNeverLeaveTheApplicationFolders)
{
    // The entry does exist, one folder above the applications, so the lookup fails because of the
    // id and not for want of a file.
    WriteEntry("data/evil.desktop", "evil %f");
    Write("config/mimeapps.list", "[Default Applications]\ntext/plain=../evil.desktop;/etc/evil.desktop\n");
    QString command;
    EXPECT_FALSE(GetAssocOpenCommand(QStringLiteral("txt"), command));
    EXPECT_TRUE(OxOpenCommandFor(QStringLiteral("/tmp/x.txt")).isEmpty());
}

// The file holds app\sone "a\\\\b" %f. The key-file step turns \s into a space and the four
// backslashes into two; the quoting step turns those two into one, which gives a\b.
TEST_F(OxUShellDesktop, KeyFileEscapesComeBeforeTheQuotingRules)
{
    // "\\\\" in the file is one backslash after the key-file escapes, which
    // the quoting rules then take as an escaped backslash.
    WriteEntry("data/applications/esc.desktop", "app\\sone \"a\\\\\\\\b\" %f");
    Write("config/mimeapps.list", "[Default Applications]\ntext/plain=esc.desktop\n");
    EXPECT_EQ(OxOpenCommandFor(QStringLiteral("/x.txt")), QStringList({ "app", "one", "a\\b", "/x.txt" }));
}

} // namespace
