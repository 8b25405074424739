#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <gtest/gtest.h>

namespace {

using HelpJourney = JourneyTest;

// Where the desktop opens nothing, Help > Contents says so and where the
// pages are.
TEST_F(HelpJourney, ContentsWithoutALauncherSaysSo)
{
    // A desktop with no launcher and no browser on the path.
    const TOxScopedEnvironment path("PATH", user.Path(QStringLiteral("empty-bin")));
    const TOxScopedEnvironment browser("BROWSER", QByteArray());
    const TOxScopedEnvironment defaultBrowser("DEFAULT_BROWSER", QByteArray());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AnswerNextDialog(QStringLiteral("help"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Help > Contents and Index...")));
    EXPECT_TRUE(DialogsAnswered()) << "Help > Contents showed nothing";
    ASSERT_FALSE(MessagesShown().isEmpty());
    EXPECT_TRUE(MessagesShown().last().contains(QStringLiteral("help pages are in"))) << MessagesShown().last().toStdString();
}

} // namespace
