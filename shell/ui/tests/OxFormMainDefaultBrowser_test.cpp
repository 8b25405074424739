// The question whether the program becomes the desktop's web browser, as
// the assembled window's start asks it.
#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUClassAssn.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <OxUiTestSupport.h>
#include <support/OxMainContextCmdServices.h>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

const QString HttpType = QStringLiteral("x-scheme-handler/http");

class DefaultBrowserCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locators = std::make_unique<TDMLocators>();
        user.PlaceDefaultRepositories(*locators);
        // The browser the user had, which the desktop's own tools name only
        // while it can be started.
        QDir().mkpath(user.DataHome() + QStringLiteral("/applications"));
        QFile entry(user.DataHome() + QStringLiteral("/applications/firefox-esr.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=/bin/true %u\n"
                    "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
        entry.close();
        for (const TOxRootClass& webClass : WebBrowserClasses())
            TOxClassAssnManager::WriteDefault(webClass.MimeType, QStringLiteral("firefox-esr.desktop"));
    }
    void TearDown() override
    {
        window.reset();
        locators.reset();
    }

    // One run of the program: started, then closed.
    void StartAndClose(const std::function<void()>& whileRunning = {})
    {
        window = std::make_unique<TFormMain>(*locators);
        window->OnEndProcess = [](int) {};
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->PostStartTimer().start(0);
        ASSERT_TRUE(OxWaitUntil([&] { return !window->PostStartTimer().isActive(); }, 5000));
        if (whileRunning)
            whileRunning();
        window->close();
        window.reset();
    }

    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    TOxMainContextCmdServices lookups;
    std::unique_ptr<TFormMain> window;
};

TEST_F(DefaultBrowserCheckTest, InADesktopSessionTheStartAsksOnceAndTheAnswerHolds)
{
    TOxScopedEnvironment desktop("XDG_CURRENT_DESKTOP", QByteArray("GNOME"));
    // Agreed: the program handles web pages and links while it runs, and
    // the user's browser has them back at exit.
    prompter.Answer(mrYes, 1);
    StartAndClose([] {
        for (const TOxRootClass& webClass : WebBrowserClasses())
            EXPECT_EQ(TOxClassAssnManager::ReadDefault(webClass.MimeType), webClass.DesktopFile)
                << webClass.Name.toStdString();
    });
    ASSERT_EQ(prompter.Asked.size(), 1) << "one question for the three classes";
    EXPECT_TRUE(prompter.Asked.first().Text.contains(QStringLiteral("default web browser")));
    EXPECT_EQ(TOxClassAssnManager::ReadDefault(HttpType), QStringLiteral("firefox-esr.desktop"));

    // Declined with the check turned off: nothing changes, and the next
    // start asks nothing (an unexpected question fails the test).
    prompter.Answer(mrNo, 0);
    StartAndClose([] { EXPECT_EQ(TOxClassAssnManager::ReadDefault(HttpType), QStringLiteral("firefox-esr.desktop")); });
    ASSERT_EQ(prompter.Asked.size(), 2);
    StartAndClose();
    EXPECT_EQ(prompter.Asked.size(), 2);
    EXPECT_EQ(TOxClassAssnManager::ReadDefault(HttpType), QStringLiteral("firefox-esr.desktop"));
}

TEST_F(DefaultBrowserCheckTest, OutsideADesktopSessionNothingAsks)
{
    TOxScopedEnvironment desktop("XDG_CURRENT_DESKTOP", QByteArray());
    StartAndClose();
    EXPECT_TRUE(prompter.Asked.isEmpty());
    EXPECT_EQ(TOxClassAssnManager::ReadDefault(HttpType), QStringLiteral("firefox-esr.desktop"));
}

} // namespace
