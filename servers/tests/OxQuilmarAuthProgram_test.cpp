/*
 * Runs the authentication program as a process of its own and checks it from outside, by exit
 * code, error text and printed output. Each command is a fresh run on one data folder, so what one
 * command stores reaches the next through that folder alone. The first test fills the folder by
 * commands, then starts the program as a server on it and logs on through the client broker. The
 * second test drives the program over a pseudo-terminal, since its prompts depend on input coming
 * from a terminal.
 */
#include "OxUCryptService.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUSSPI.h"
#include "support/OxServersTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <poll.h>
#include <pty.h>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Holds what the client side of a test needs and the folder that its runs of the program share.
// Members are destroyed in reverse order, so FLib goes first and FHive last.
class QuilmarAuthProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        // The program keeps its own hive in its data folder; ours only
        // serves the test's client.
        FLib = OxLoadQuilmarAP();
        // The registry outlives a single test, so the scheme registered here is taken out again in
        // TearDown under the same name.
        TOxAuthSchemeRegistry::Register(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName),
            [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
    }
    void TearDown() override
    {
        TOxAuthSchemeRegistry::Unregister(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName));
    }

    // Puts --data and the folder before the words of the command, so that a test names only the
    // command itself. The input becomes what the program reads in place of typing; without it the
    // input is empty.
    TOxProgramRun Run(const QStringList& words, const QByteArray& input = {})
    {
        return OxRunProgram(
            QStringLiteral(QUILMAR_AUTH_PROGRAM), QStringList { QStringLiteral("--data"), Data() } + words, input);
    }
    // The test only names this folder and does not create it; the permissions checked later are
    // therefore those the program gave it.
    QString Data() const { return FFolder.filePath(QStringLiteral("auth")); }

    TOxQuilmarAPTestHive FHive;
    QTemporaryDir FFolder;
    std::shared_ptr<TOxSSPILib> FLib;
};

TEST_F(QuilmarAuthProgramTest, UsersGroupsAndMembersFromTheCommandLine)
{
    // One command with its input, the exit code expected and a piece of text that its error output
    // has to contain.
    struct TStep {
        QStringList Words;
        QByteArray Input;
        int ExitCode;
        const char* Error;
    };
    // The order matters, as each step builds on the ones before. "Alice" is refused because alice
    // exists, so names are compared without regard to case, and the second removal of bob fails
    // because the first one worked. A refused command ends with 1 and a wrongly formed one with 2.
    // The steps leave alice, bob with the password bob-new, and carol disabled; erin is gone and
    // dave was never made.
    const QList<TStep> steps {
        { { "user", "add", "alice" }, "alice pw \n", 0, "" },
        { { "user", "add", "Alice" }, "other\n", 1, "already exists" },
        { { "user", "add", "dave" }, "\n", 1, "empty password" },
        { { "user", "add", "bob" }, "bob-pw\n", 0, "" },
        { { "user", "add", "carol" }, "carol-pw\n", 0, "" },
        { { "user", "add", "erin" }, "erin-pw\n", 0, "" },
        { { "group", "add", "Staff" }, {}, 0, "" },
        { { "member", "add", "Administrators", "alice" }, {}, 0, "" },
        { { "member", "add", "Nobody", "alice" }, {}, 1, "no group Nobody" },
        { { "member", "add", "Staff", "nobody" }, {}, 1, "no user nobody" },
        { { "member", "add", "Staff", "bob" }, {}, 0, "" },
        { { "member", "remove", "Staff", "bob" }, {}, 0, "" },
        { { "member", "remove", "Staff", "bob" }, {}, 1, "bob is no member of Staff" },
        { { "user", "password", "bob" }, "bob-new\n", 0, "" },
        { { "user", "password", "nobody" }, "x\n", 1, "no user nobody" },
        { { "user", "password", "bob" }, "\n", 1, "empty password" },
        { { "user", "disable", "carol" }, {}, 0, "" },
        { { "user", "remove", "erin" }, {}, 0, "" },
        { { "user", "remove", "erin" }, {}, 1, "no user erin" },
        { { "user", "remove", "quilmar" }, {}, 1, "relay user" },
        { { "user", "rename", "alice" }, {}, 2, "usage" },
    };
    for (const TStep& step : steps) {
        // The expectations below do not stop the test, so one failing step still lets the later
        // ones run and report.
        const TOxProgramRun run = Run(step.Words, step.Input);
        EXPECT_EQ(run.ExitCode, step.ExitCode) << step.Words.join(u' ').toStdString() << run.Errors.constData();
        EXPECT_TRUE(run.Errors.contains(step.Error)) << run.Errors.constData();
        // A password given is never written back.
        EXPECT_FALSE(!step.Input.trimmed().isEmpty() && (run.Output + run.Errors).contains(step.Input.trimmed()));
    }
    // The relay user is no one's to list.
    EXPECT_EQ(Run({ "user", "list" }).Output, QByteArray("alice\nbob\ncarol  (disabled)\n"));

    // Private data: the folder 0700, the settings 0600.
    EXPECT_EQ(QFileInfo(Data()).permissions() & 0x0077, 0);
    // On Unix Qt reports the rights of the file's owner and, separately, those of the current
    // user. The test owns the file, so mode 0600 shows as both pairs of flags.
    EXPECT_EQ(QFile::permissions(QDir(Data()).filePath(QStringLiteral("server.ini"))),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The server starts on the folder that the commands filled, so the checks below show that it
    // answers from what they stored.
    TOxServerProcess server(QStringLiteral(QUILMAR_AUTH_PROGRAM), Data());
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // Makes a new broker for each logon and only sets it up; the connection comes with the first
    // question asked of it. The cache is off, so that an answer from an earlier broker cannot
    // stand in for one from the server.
    const auto broker = [&](const char* user, const char* password) {
        auto made = std::make_unique<TOxQuilmarAPClientBroker>();
        made->SetCacheEnabled(false);
        made->SetAuthServerHostName(QStringLiteral("127.0.0.1"));
        made->SetAuthServerPort(server.Port());
        made->SetUserName(QString::fromUtf8(user));
        made->SetPassword(QString::fromUtf8(password));
        return made;
    };
    // The password as typed: its blanks stay.
    const auto alice = broker("alice", "alice pw ");
    const QString aliceId = alice->GetCurrentUserId();
    EXPECT_TRUE(alice->IsAdministrator(aliceId));
    TOxSSPQuilmarGroupRec staff;
    ASSERT_TRUE(alice->GetGroupByName(QStringLiteral("Staff"), staff));
    // Alice was put into Administrators but not into Staff, and bob was put into Staff and removed
    // again, so neither may show as a member.
    EXPECT_FALSE(alice->IsGroupMember(staff.GroupId, aliceId));
    TOxSSPQuilmarUserPublicRec bob;
    ASSERT_TRUE(alice->GetUserByName(QStringLiteral("bob"), bob));
    EXPECT_FALSE(alice->IsGroupMember(staff.GroupId, bob.UserId));
    alice->Disconnect();
    struct TLogon {
        const char* User;
        const char* Password;
        bool Accepted;
    };
    // Bob's new password works and his old one no longer does. Carol and erin give the passwords
    // they were added with, so carol is refused for being disabled and erin for being removed.
    for (const TLogon& logon : { TLogon { "bob", "bob-new", true }, TLogon { "bob", "bob-pw", false },
             TLogon { "carol", "carol-pw", false }, TLogon { "erin", "erin-pw", false } }) {
        bool accepted = true;
        try {
            // The first question makes the broker log on, and a refusal arrives as an exception.
            // The user id itself is of no interest here.
            broker(logon.User, logon.Password)->GetCurrentUserId();
        } catch (const std::exception&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, logon.Accepted) << logon.User << " " << logon.Password;
    }
    EXPECT_EQ(server.Stop(), 0);
}

// On a terminal the password is asked for, twice, and not shown as typed.
TEST_F(QuilmarAuthProgramTest, PasswordFromATerminalIsAskedWithoutEcho)
{
    // Second is what gets typed at the second prompt, line end included; the first prompt gets the
    // same password in both cases.
    struct TCase {
        const char* What;
        QByteArray Second;
        int ExitCode;
    };
    for (const TCase& c : { TCase { "the same twice", "Tty-secret-1\n", 0 }, TCase { "two that differ", "other\n", 1 } }) {
        // The exit code makes the names tty0 and tty1 different, so the list at the end shows that
        // the case with differing passwords left no user behind.
        const QString user = QStringLiteral("tty%1").arg(c.ExitCode);
        int terminal = -1;
        // The arguments are made before the fork, so that the child has nothing to do but replace
        // itself with the program.
        const QByteArray program = QUILMAR_AUTH_PROGRAM;
        const QByteArray data = QFile::encodeName(Data());
        const QByteArray name = user.toUtf8();
        // The child gets a new terminal as its input, output and error output, while the parent
        // holds the other end in terminal. The call returns 0 in the child and the child's process
        // id in the parent.
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        // execl returns only if it fails. _exit then ends the child at once, so that it does not
        // go on running the tests as a second copy of this process.
        if (child == 0) {
            ::execl(program.constData(), program.constData(), "--data", data.constData(), "user", "add",
                name.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        QByteArray seen;
        // Collects output until the text has been seen, waiting at most 300 times 100 ms, about 30
        // seconds, on a silent terminal. The search covers all that was collected so far, so a
        // prompt split over two reads is still found. A read that gives nothing or fails ends the
        // loop, as happens once the child has closed its end.
        const auto readUntil = [&](const QByteArray& text) {
            for (int i = 0; i < 300 && !seen.contains(text); ++i) {
                pollfd entry { terminal, POLLIN, 0 };
                if (::poll(&entry, 1, 100) > 0) {
                    char buffer[256];
                    const ssize_t read = ::read(terminal, buffer, sizeof buffer);
                    if (read <= 0)
                        break;
                    seen.append(buffer, read);
                }
            }
            return seen.contains(text);
        };
        EXPECT_TRUE(readUntil("Password for " + name + ": ")) << seen.constData();
        // Typing waits for the prompt, since the terminal would echo whatever came before the
        // program turned the echo off. The 13 bytes are the 12 characters of the password and the
        // line end.
        ASSERT_EQ(::write(terminal, "Tty-secret-1\n", 13), 13);
        EXPECT_TRUE(readUntil("Again: ")) << seen.constData();
        ASSERT_EQ(::write(terminal, c.Second.constData(), size_t(c.Second.size())), c.Second.size());
        // This text is not expected to come, so the call reads on until the program closes the
        // terminal. That gathers the last messages into seen and keeps the program from blocking
        // on unread output.
        readUntil("\x04never");
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 300 && ended == 0; ++i) {
            // WNOHANG makes the call return 0 while the child still runs, so the loop gives it
            // about 30 seconds to end.
            ended = ::waitpid(child, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A child that hangs is killed and waited for, so that none is left over. ended stays 0,
        // which makes the assertion below fail with the output seen.
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ASSERT_EQ(ended, child) << c.What << " did not end: " << seen.constData();
        ::close(terminal);
        // A child ended by a signal counts as -1, which matches neither expected code.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.ExitCode) << c.What << seen.constData();
        // seen holds what the terminal echoed as well as what the program wrote, so a password
        // visible in either way would be found here.
        EXPECT_FALSE(seen.contains("Tty-secret-1")) << c.What << seen.constData();
        if (c.ExitCode != 0)
            EXPECT_TRUE(seen.contains("The two passwords differ.")) << seen.constData();
    }
    EXPECT_EQ(Run({ "user", "list" }).Output, QByteArray("tty0\n"));
}

} // namespace
