/*
 * Runs the main window's core against a logging host and checks where an ermFatal report leads in
 * three situations: after the post-start timer, inside a start-up step and once the core is gone.
 * ReportErrorCode is a free function, so a live core is what turns the report into an EndProcess
 * call on the host; without one the report throws. The scripted prompter must hold its answer
 * before the report is made.
 */
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxHTMLUtilsErrors.h"
#include "OxUMainSettings.h"
#include "OxUMainWindow.h"
#include "OxUShellServices.h"

#include <QDir>

#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

class EndingHost : public IOxMainWindowHost {
public:
    void SaveLayout() override { Log << QStringLiteral("SaveLayout"); }
    void EndProcess(int exitCode) override { EndedWith = exitCode; }
    QStringList Log;
    // Stays at -1 until EndProcess is called, so a test can tell a running program from one ended
    // with a code such as 31.
    int EndedWith = -1;
};

// A report of mode 5 ends through the window's orderly end: during the
// start-up as a fatal end of the start-up, later through the exit routine.
class FatalReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetShellServices(&services);
        locators = std::make_unique<TDMLocators>();
        user.PlaceDefaultRepositories(*locators);
        core = std::make_unique<TOxMainWindowCore>(*locators, host);
        core->ProgramFolder = user.Path(QStringLiteral("program"));
    }
    void TearDown() override
    {
        // The core was built on the locators, so it must go before them.
        core.reset();
        locators.reset();
        SetShellServices(nullptr);
    }

    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    EndingHost host;
    TOxShellServices services;
    std::unique_ptr<TDMLocators> locators;
    std::unique_ptr<TOxMainWindowCore> core;
};

TEST_F(FatalReportTest, AReportWhileRunningEndsThroughTheExitRoutine)
{
    core->FormCreate();
    core->FormShow();
    ASSERT_EQ(host.EndedWith, -1);
    core->PostStartTimerTimer();
    ASSERT_EQ(core->DataModule()->GetAppState(), apsRunning);

    prompter.Answer(mrOk);
    ReportErrorCode(false, 28, QStringLiteral("Disk full."), ermFatal);
    EXPECT_EQ(host.EndedWith, 31);
    EXPECT_EQ(core->ExitCode, 31);
    // The settings and layout were saved and the repositories closed first.
    EXPECT_TRUE(host.Log.contains(QStringLiteral("SaveLayout")));
    EXPECT_TRUE(core->DataModule()->IsExiting());
    EXPECT_EQ(core->Controller(), nullptr);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Type, mtError);
}

TEST_F(FatalReportTest, AReportDuringStartUpEndsTheStartUp)
{
    // The report is raised from inside the LoadSettings step, so the start has to stop there
    // although FormShow is still called afterwards.
    core->OnStep = [](const QString& step) {
        if (step == QLatin1String("LoadSettings"))
            ReportErrorCode(false, 2, QStringLiteral("Settings folder."), ermFatal);
    };
    prompter.Answer(mrOk);
    core->FormCreate();
    core->FormShow();
    EXPECT_EQ(host.EndedWith, 31);
    EXPECT_FALSE(core->StepLog.contains(QStringLiteral("OpenDefaultRepository")));
}

TEST_F(FatalReportTest, TheHookGoesWithTheWindow)
{
    core.reset();
    prompter.Answer(mrOk);
    EXPECT_THROW(ReportErrorCode(false, 2, QStringLiteral("x"), ermFatal), Exception);
    EXPECT_EQ(host.EndedWith, -1);
}

} // namespace
