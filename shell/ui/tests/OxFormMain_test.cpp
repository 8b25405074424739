#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormMain.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeList.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <OxUiTestSupport.h>
#include <csignal>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// The main window on a repository of a user of its own, past the first start.
class FormMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locators = std::make_unique<TDMLocators>();
        dbDir = user.Path(QStringLiteral("db"));
        QDir().mkpath(dbDir);
        TOxMainSettings settings(*locators);
        settings.LoadSettings();
        settings.SetValue(QStringLiteral("DefaultReposDBDir"), dbDir);
        settings.SaveSettings();
        window = std::make_unique<TFormMain>(*locators);
        window->OnEndProcess = [this](int code) { endedWith = code; };
    }
    void TearDown() override
    {
        window.reset();
        locators.reset();
    }

    // Runs the post-start timer now instead of after its interval.
    void FirePostStartTimer()
    {
        ASSERT_TRUE(window->PostStartTimer().isActive());
        window->PostStartTimer().start(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->PostStartTimer().isActive(); }, 5000));
    }

    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    std::unique_ptr<TFormMain> window;
    QString dbDir;
    int endedWith = -1;
};

TEST_F(FormMainTest, ComesUpOnTheDefaultRepositoryAndClosesCleanly)
{
    QStringList docked;
    window->OnDockPagesPane = [&](QWidget* frameHolder, QWidget* splitView) {
        docked << frameHolder->objectName() << splitView->objectName();
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(endedWith, -1);
    for (const char* name : { "NavPane", "PnlTopTreeHolder", "PnlFrameHolder", "PnlSplitView", "PnlHoistsHolder",
             "PgCtlHoists", "PnlAssnListHolder", "AllFoldersPage" })
        EXPECT_NE(window->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_NE(window->findChild<QStatusBar*>(QStringLiteral("StatusBar")), nullptr);
    EXPECT_NE(window->findChild<QProgressBar*>(QStringLiteral("ProgressBar")), nullptr);
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("PnlSplitView"))->isVisible());
    EXPECT_EQ(docked, QStringList({ "PnlFrameHolder", "PnlSplitView" }));
    EXPECT_EQ(DM1()->GetControl(QStringLiteral("NavPane")), window->NavPane());

    auto* tree = window->findChild<TOxNavTreeView*>(QStringLiteral("TopNavTree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isVisible());
    // The system folders of a new repository, read from the file.
    EXPECT_GT(tree->model()->rowCount(), 0);
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Corvelle - Professional Edition")));
    EXPECT_TRUE(window->windowTitle().endsWith(dbDir));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("NavPane"))->property("helpContext").toInt(), 198);
    OxSaveScreenshot(window.get(), QStringLiteral("FormMain"));

    EXPECT_TRUE(window->PostStartTimer().isActive());
    EXPECT_EQ(window->PostStartTimer().interval(), 2000);
    FirePostStartTimer();
    EXPECT_EQ(window->Core().DataModule()->GetAppState(), apsRunning);
    EXPECT_TRUE(QFileInfo::exists(QDir(dbDir).filePath(QStringLiteral("CvRunning"))));

    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->HasExited());
    EXPECT_EQ(window->ExitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(dbDir).filePath(QStringLiteral("CvRunning"))));
    EXPECT_EQ(endedWith, -1);
}

TEST_F(FormMainTest, MinimisedStartStaysOffScreenUntilThePostStartTimer)
{
    window->SetStartedMinimized(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_LT(window->y(), -999);
    FirePostStartTimer();
    EXPECT_GE(window->y(), 0);
    window->close();
}

TEST_F(FormMainTest, SigtermClosesTheRunningWindowForReal)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    FirePostStartTimer();
    // Minimising on close must not keep the program from ending.
    window->Core().Settings().SetValue(QStringLiteral("MinimizeOnClose"), QStringLiteral("True"));
    std::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->HasExited(); }, 5000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->ExitCode(), 0);
}

} // namespace
