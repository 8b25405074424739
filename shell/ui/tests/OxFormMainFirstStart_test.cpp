/*
 * Runs the main window's start-up for a user without stored files: once through to the default
 * settings it writes, and once into a data folder that cannot be created. A repeating timer plays
 * the user; on a tick it accepts the active modal dialog and records its class name. The tests
 * build the window themselves, so that they can prepare the surroundings first. They then read the
 * outcome from the stored settings, the recorded dialogs, the scripted prompter and the exit code.
 */
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxUMainSettings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <OxUiTestSupport.h>
#include <support/OxMainContextCmdServices.h>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// The files below a folder, by their paths relative to it.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files count as well, so a dot file written too early is noticed. Folders are not
    // listed, so an empty or absent folder gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// A real first start: a user with nothing stored, every form the start-up
// shows answered with OK.
class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locators = std::make_unique<TDMLocators>();
        // The timer also fires inside the event loop of a modal dialog, which is how it can close
        // a form that blocks show(). It is only prepared here; a test that wants its forms
        // answered starts it.
        FAnswerer.setInterval(50);
        QObject::connect(&FAnswerer, &QTimer::timeout, [this] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal)
                return;
            Answered << modal->metaObject()->className();
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                // The folder proposed for the database.
                QDir().mkpath(files->directory().absolutePath());
                // A file dialog that picks folders does not accept one that does not exist, so the
                // proposed folder is created before it is selected.
                files->selectFile(files->directory().absolutePath());
            }
            modal->accept();
        });
    }
    void TearDown() override
    {
        // Stopped before the window goes, so that no tick answers a dialog during the destruction.
        FAnswerer.stop();
        window.reset();
        locators.reset();
    }

    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    // The command layer's look-ups, which the program's command layer installs.
    TOxMainContextCmdServices lookups;
    std::unique_ptr<TFormMain> window;
    QTimer FAnswerer;
    QStringList Answered;
    int endedWith = -1;
};

TEST_F(FirstStartTest, TheWindowTouchesNoSettingsBeforeItsStartAndTheFirstStartWritesTheDefaults)
{
    // Fixes the answer to "not metric", so the stored DistanceUnit has to be "inch" whatever the
    // locale of the machine. The original is put back once the start-up has written its defaults.
    const auto metric = TOxMainSettings::IsMetricUnit;
    TOxMainSettings::IsMetricUnit = [] { return false; };
    window = std::make_unique<TFormMain>(*locators);
    window->OnEndProcess = [this](int code) { endedWith = code; };
    EXPECT_EQ(FilesBelow(user.DataHome()), QStringList()) << "the window's creation wrote settings";
    EXPECT_EQ(FilesBelow(user.ConfigHome()), QStringList()) << "the window's creation wrote settings";

    // Has to run before show(), since the start-up forms wait for an answer.
    FAnswerer.start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TOxMainSettings::IsMetricUnit = metric;
    ASSERT_EQ(endedWith, -1);
    // The profile came first, then the database folder.
    ASSERT_GE(Answered.size(), 2) << Answered.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Answered.at(0), QStringLiteral("TFormUserProfileEdit"));
    EXPECT_TRUE(window->Core().SettingsFileWasMissing);

    // A second settings object loads the values from storage, so the checks do not depend on what
    // the window holds in memory.
    TOxMainSettings stored(*locators);
    stored.LoadSettings();
    EXPECT_EQ(stored.Value(QStringLiteral("DistanceUnit")), QStringLiteral("inch"));
    EXPECT_EQ(stored.Value(QStringLiteral("ShowOnStartup")), QStringLiteral("LastViewed"));
    EXPECT_EQ(stored.Value(QStringLiteral("SaveAutorecoveryEnabled")), QStringLiteral("True"));
    EXPECT_EQ(stored.Value(QStringLiteral("SaveAutorecoveryInterval")), QStringLiteral("5"));
    EXPECT_FALSE(stored.Value(QStringLiteral("DefaultReposDBDir")).isEmpty());
    window->close();
}

TEST_F(FirstStartTest, AnUnusableDataFolderEndsWithItsMessageAnd267)
{
    // A file where the program's data folder must go: no user can make it.
    QDir().mkpath(user.DataHome());
    QFile blocker(user.DataHome() + QStringLiteral("/HLV"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    window = std::make_unique<TFormMain>(*locators);
    window->OnEndProcess = [this](int code) { endedWith = code; };
    // Queued before show(), because the error message comes up inside it. The exit code is checked
    // right after, without a wait, so it must have changed from -1 to 267 by the time show()
    // returns.
    prompter.Answer(mrOk);
    window->show();
    EXPECT_EQ(endedWith, 267);
    ASSERT_FALSE(prompter.Asked.isEmpty());
    EXPECT_TRUE(prompter.Asked.last().Text.startsWith(QStringLiteral("Error getting path to application data folder\r\n")))
        << prompter.Asked.last().Text.toStdString();
    EXPECT_TRUE(prompter.Asked.last().Text.contains(user.DataHome() + QStringLiteral("/HLV")));
}

} // namespace
