/*
 * Starts the built program as a child process under root, hands it a local page by URL and follows
 * its merged output until the hand-over line appears. The settings and the page are on disk before
 * the start, since the child shares nothing else with the test. After that it must stay alive for
 * a while, have reported how the engine runs, and end cleanly when asked.
 */
#include "OxDMGlobalSettings.h"
#include "OxTestSupport.h"
#include "OxUMainSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <support/OxShellTestSupport.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The real program started as CI's root starts it: no setting that lets the
// browser engine run without its sandbox. It opens a page and keeps running
// until asked to end.
TEST(RootStartJourney, AsRootTheProgramStartsAndShowsAPage)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root meets the engine's refusal";
    TOxScopedUser user;
    {
        TDMLocators locators;
        TOxMainSettings settings(locators);
        settings.LoadSettings();
        const QString db = user.Path(QStringLiteral("db"));
        QDir().mkpath(db);
        settings.SetValue(QStringLiteral("DefaultReposDBDir"), db);
        settings.SetValue(QStringLiteral("UserFirstName"), QStringLiteral("Ann"));
        settings.SaveSettings();
    }
    const QString page = user.Path(QStringLiteral("tides.html"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body><p>High water at noon</p></body></html>");
    file.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Either variable inherited from the calling environment could switch the sandbox off by
    // itself, and the test would then prove nothing about the program's own handling.
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(CORVELLE_PROGRAM), { QStringLiteral("/url=") + QUrl::fromLocalFile(page).toString() });
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray output;
    // A program that dies early ends the wait at once instead of using up the 30 seconds, so a
    // true result alone does not mean the text came or that the program still runs.
    const auto sawOrEnded = [&](const QByteArray& text) {
        return OxWaitUntil(
            [&] {
                program.waitForReadyRead(50);
                output += program.readAll();
                return output.contains(text) || program.state() == QProcess::NotRunning;
            },
            30000);
    };
    ASSERT_TRUE(sawOrEnded("Hand-over: kind 2"));
    ASSERT_EQ(program.state(), QProcess::Running) << output.constData();
    // The page's engine has had its start; a refusal would end the process now.
    EXPECT_FALSE(program.waitForFinished(8000)) << output.constData();
    // Output is read only inside sawOrEnded, so this message has to arrive no later than the read
    // that brought the hand-over line.
    EXPECT_TRUE(output.contains("browser engine runs without its sandbox")) << output.constData();
    // On Unix this sends SIGTERM; a process killed by the signal would report CrashExit, so the
    // checks below need the program to handle it and leave with code 0.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.constData();
}

} // namespace
