/*
 * Tests the desktop entry that starts the program at login: where it is written, how it is read
 * back, and what happens when it cannot be read or removed. Each test works in a user folder of
 * its own from TOxScopedUser. One test has the desktop's launcher run an entry, to prove that the
 * quoting of the program path holds outside this code.
 */
#include "OxAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <OxTestSupport.h>
#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a missing entry fails a check on its text
// without stopping the test.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(OxAutostart, TheEntryIsWrittenInTheUsersConfigFolderAndRemovedAgain)
{
    TOxScopedUser user;
    const QString entry = user.ConfigHome() + QStringLiteral("/autostart/corvelle.desktop");
    EXPECT_EQ(TOxAutostart::EntryPath(), entry);
    TOxAutostart autostart(QStringLiteral("/opt/corvelle/corvelle"));
    // Both start as true, so the false below proves that Read sets them. A missing entry is a
    // successful read with both options off.
    bool onLogin = true;
    bool minimized = true;
    ASSERT_TRUE(autostart.Read(onLogin, minimized));
    EXPECT_FALSE(onLogin);
    EXPECT_FALSE(minimized);

    struct Case {
        bool OnLogin;
        bool Minimized;
    };
    // The third case removes the entry, so its minimised option is lost and reads back as false.
    // The last one writes it again without the option, which the check of the Exec line after the
    // loop needs.
    for (const Case c : { Case { true, false }, Case { true, true }, Case { false, true }, Case { true, false } }) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.OnLogin).arg(c.Minimized).toStdString());
        ASSERT_TRUE(autostart.Write(c.OnLogin, c.Minimized));
        EXPECT_EQ(QFileInfo::exists(entry), c.OnLogin);
        ASSERT_TRUE(autostart.Read(onLogin, minimized));
        EXPECT_EQ(onLogin, c.OnLogin);
        EXPECT_EQ(minimized, c.OnLogin && c.Minimized);
    }
    EXPECT_TRUE(ReadAll(entry).contains("\nExec=/opt/corvelle/corvelle\n"));
    ASSERT_TRUE(autostart.Write(false, false));
    EXPECT_TRUE(autostart.Write(false, false)) << "removing a missing entry is no failure";
}

TEST(OxAutostart, WithoutAnAbsoluteConfigFolderTheEntryGoesToTheHomesConfig)
{
    TOxScopedUser user;
    const QString expected = user.Path(QStringLiteral("home")) + QStringLiteral("/.config/autostart/corvelle.desktop");
    // An empty and a relative value are both passed over in favour of the .config folder in the
    // home.
    for (const QByteArray& value : { QByteArray(), QByteArray("relative/config") }) {
        TOxScopedEnvironment config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(TOxAutostart::EntryPath(), expected) << value.constData();
    }
}

TEST(OxAutostart, EntriesOfOthersAreReadByTheirArgumentsNotByTheirPath)
{
    TOxScopedUser user;
    QDir().mkpath(user.ConfigHome() + QStringLiteral("/autostart"));
    struct Case {
        const char* Text;
        bool OnLogin;
        bool Minimized;
    };
    // The first two paths contain "/min" and " -min" without being options, the second because the
    // quotes make it one argument. Both spellings of the option count, Hidden=true switches the
    // entry off, and an Exec line in another group is ignored.
    const Case cases[] = {
        { "[Desktop Entry]\nExec=/home/minnie/corvelle\n", true, false },
        { "[Desktop Entry]\nExec=\"/opt/a -min/corvelle\"\n", true, false },
        { "[Desktop Entry]\nExec=/opt/corvelle -minimized\n", true, true },
        { "[Desktop Entry]\nExec=\"/opt/my app/corvelle\" /min\n", true, true },
        { "[Desktop Entry]\nExec=/opt/corvelle /min\nHidden=true\n", false, false },
        { "[Other Group]\nExec=/opt/corvelle /min\n", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        QFile file(TOxAutostart::EntryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Text);
        file.close();
        bool onLogin = false;
        bool minimized = false;
        // Reading needs no program path, so the object is made without one.
        ASSERT_TRUE(TOxAutostart().Read(onLogin, minimized));
        EXPECT_EQ(onLogin, c.OnLogin);
        EXPECT_EQ(minimized, c.Minimized);
    }
}

// The desktop's own launcher runs the entry: the program path arrives whole,
// whatever characters it holds, and the minimised start as its argument.
TEST(OxAutostart, TheDesktopsLauncherStartsTheProgramWithTheMinimisedOption)
{
    TOxScopedUser user;
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio comes with libglib2.0-bin (scripts/install-deps.sh)";
    // Blank, dollar sign, backticks, both kinds of quote and a backslash are characters a launcher
    // or shell could take as syntax.
    const QString folder = user.Path(QStringLiteral("a dir $HOME `x` 100"));
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/pro\"g'ram\\x");
    const QString record = user.Path(QStringLiteral("args.txt"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes its own path and its arguments one to a line. The record gets its final name by a
        // move, so the wait below cannot find it half written.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$RECORD.tmp\" && mv \"$RECORD.tmp\" \"$RECORD\"\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The script learns where to write from the environment it inherits through the launcher.
    TOxScopedEnvironment recordEnv("RECORD", record);
    ASSERT_TRUE(TOxAutostart(program).Write(true, true));
    QProcess launcher;
    launcher.start(gio, { QStringLiteral("launch"), TOxAutostart::EntryPath() });
    ASSERT_TRUE(launcher.waitForFinished(10000));
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().constData()
                                      << ReadAll(TOxAutostart::EntryPath()).constData();
    // The launcher may return before the program has run, so its exit code is not enough.
    ASSERT_TRUE(OxWaitUntil([&] { return QFileInfo::exists(record); }, 10000));
    EXPECT_EQ(QString::fromUtf8(ReadAll(record)), program + QStringLiteral("\n/min\n"));
}

TEST(OxAutostart, AnUnreadableEntryReadsAsUnknownAndAReadOnlyFolderRefusesTheWrite)
{
    TOxScopedUser user;
    ASSERT_TRUE(TOxAutostart(QStringLiteral("/opt/corvelle")).Write(true, true));
    // The entry loses its read permission and its folder the write permission, as removing a file
    // is a change to the folder.
    QFile::setPermissions(TOxAutostart::EntryPath(), QFileDevice::WriteOwner);
    QFile::setPermissions(
        user.ConfigHome() + QStringLiteral("/autostart"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permission bits do not hold back root, so the checks run as a user without privileges, who
    // first has to own the files.
    OxGiveToUnprivilegedUser(user.Path(QStringLiteral(".")));
    OxRunUnprivileged([] {
        // Both start as true, because a failed Read also has to leave them false.
        bool onLogin = true;
        bool minimized = true;
        EXPECT_FALSE(TOxAutostart().Read(onLogin, minimized));
        EXPECT_FALSE(onLogin);
        EXPECT_FALSE(minimized);
        QString error;
        EXPECT_FALSE(TOxAutostart(QStringLiteral("/opt/corvelle")).Write(false, false, &error));
        EXPECT_FALSE(error.isEmpty());
    });
}

} // namespace
