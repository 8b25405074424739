/*
 * Checks the logic behind the tray icon without showing one: the menu's settings and start items,
 * the way the program exits, the connection display and the guard that gives shortcuts back after
 * an edit. The tray controller writes a click through to the settings store or the autostart
 * entry, and MenuState reads the state back when the menu opens. The connection state and the
 * shortcut guard are small state machines, stepped here call by call.
 */
#include "OxAutostart.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxTray.h"
#include "OxUMainSettings.h"

#include <QObject>

#include <memory>
#include <stdexcept>
#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

class TrayControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are loaded before any click changes them, and the state is set to running
        // because a click while exiting is not stored.
        FSettings.LoadSettings();
        FDM.SetAppState(apsRunning);
    }

    // What the next start reads from the store.
    QString Stored(const QString& name)
    {
        // A second settings object on the same locators sees only what was saved, not what
        // FSettings holds in memory.
        TOxMainSettings reloaded(FLocators);
        reloaded.LoadSettings();
        return reloaded.Value(name);
    }

    // The order of these members matters: the scoped user is set up before anything that looks for
    // its files and outlives it, and FSettings takes the locators built just before it.
    TOxScopedUser FUser;
    TDMLocators FLocators;
    TOxMainSettings FSettings { FLocators };
    TOxAutostart FAutostart { QStringLiteral("/opt/corvelle/corvelle") };
    TDM1 FDM;
};

TEST_F(TrayControllerTest, TheSettingsTogglesAreSavedAndShownWhenTheMenuOpens)
{
    TOxTrayController tray(&FSettings, FAutostart);
    QList<bool> hides;
    tray.OnHideOnMinimizeChanged = [&hides](bool hide) { hides.append(hide); };
    struct Case {
        bool Hide;
        bool MinimizeOnClose;
    };
    for (const Case c : { Case { true, false }, Case { false, true }, Case { true, true } }) {
        tray.HideWhenMinimizedClicked(c.Hide);
        tray.MinimizeOnCloseClicked(c.MinimizeOnClose);
        EXPECT_EQ(Stored(QStringLiteral("HideOnMinimize")), c.Hide ? QStringLiteral("True") : QStringLiteral("False"));
        EXPECT_EQ(Stored(QStringLiteral("MinimizeOnClose")),
            c.MinimizeOnClose ? QStringLiteral("True") : QStringLiteral("False"));
        const TOxTrayMenuState state = tray.MenuState();
        EXPECT_TRUE(state.SettingsShown);
        EXPECT_EQ(state.HideWhenMinimized, c.Hide);
        EXPECT_EQ(state.MinimizeOnClose, c.MinimizeOnClose);
        EXPECT_EQ(tray.HideOnMinimize(), c.Hide);
    }
    // Three entries for six clicks: the callback belongs to the hide toggle alone and gets its new
    // value.
    EXPECT_EQ(hides, (QList<bool> { true, false, true }));

    // Values written by hand in another letter case still count.
    FSettings.SetValue(QStringLiteral("HideOnMinimize"), QStringLiteral("tRUE"));
    EXPECT_TRUE(tray.MenuState().HideWhenMinimized);

    FDM.SetAppState(apsExiting);
    // The last case left this setting at True, so a stored True shows that the click was dropped.
    tray.MinimizeOnCloseClicked(false);
    EXPECT_EQ(Stored(QStringLiteral("MinimizeOnClose")), QStringLiteral("True")) << "nothing while exiting";
}

TEST_F(TrayControllerTest, TheStartItemsFollowTheAutostartEntry)
{
    // Without main settings the start items still work, because they depend on the autostart entry
    // alone.
    TOxTrayController tray(nullptr, FAutostart);
    struct Case {
        bool OnLogin;
        bool Minimized;
        bool ExpectMinimized;
    };
    // Minimized counts only together with start on login: asking for { false, true } reads back as
    // not minimized.
    for (const Case c : { Case { false, true, false }, Case { true, false, false }, Case { true, true, true } }) {
        ASSERT_TRUE(tray.StartOnLoginClicked(c.OnLogin, c.Minimized));
        const TOxTrayMenuState state = tray.MenuState();
        EXPECT_EQ(state.StartOnLogin, c.OnLogin);
        EXPECT_EQ(state.StartMinimized, c.ExpectMinimized);
        EXPECT_EQ(state.StartMinimizedEnabled, c.OnLogin) << "greyed while there is no start on login";
        EXPECT_FALSE(state.SettingsShown) << "no main settings yet";
    }
}

TEST_F(TrayControllerTest, AFailedAutostartWriteIsReportedAndUnreadableLeavesBothUnchecked)
{
    TOxTrayController tray(&FSettings, FAutostart);
    // An entry that asks for both is written first, so the unchecked items below come from failing
    // to read it and not from its absence.
    ASSERT_TRUE(tray.StartOnLoginClicked(true, true));
    // The entry can no longer be read, and its directory, without the write bit, lets no file be
    // created, replaced or removed.
    QFile::setPermissions(TOxAutostart::EntryPath(), QFileDevice::WriteOwner);
    QFile::setPermissions(
        FUser.ConfigHome() + QStringLiteral("/autostart"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root is not held back by permission bits, so the checks run as an ordinary user. That user
    // must own the files first, since only owner bits are set.
    OxGiveToUnprivilegedUser(FUser.Path(QStringLiteral(".")));
    OxRunUnprivileged([&tray] {
        QStringList errors;
        tray.OnError = [&errors](const QString& text) { errors.append(text); };
        const TOxTrayMenuState state = tray.MenuState();
        EXPECT_FALSE(state.StartOnLogin);
        EXPECT_FALSE(state.StartMinimized);
        EXPECT_FALSE(state.StartMinimizedEnabled);
        EXPECT_FALSE(tray.StartOnLoginClicked(false, false));
        // One error for both calls: an unreadable entry is shown as unchecked without a message,
        // and only the failed write reports.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error writing startup options")));
    });
}

TEST(OxTrayExit, BeforeStartUpBeganTheProcessEndsAtOnce)
{
    // Asked before the data module exists; the answers below depend on the state of the one
    // created next.
    EXPECT_EQ(TOxTrayController::ExitKind(), TOxTrayController::ekEndProcess) << "no data module";
    TDM1 dm;
    struct Case {
        TOxAppState State;
        TOxTrayController::TExitKind Kind;
    };
    for (const Case c : { Case { apsCreated, TOxTrayController::ekEndProcess },
             Case { apsInitialising, TOxTrayController::ekCloseWindow },
             Case { apsRunning, TOxTrayController::ekCloseWindow } }) {
        dm.SetAppState(c.State);
        EXPECT_EQ(TOxTrayController::ExitKind(), c.Kind) << c.State;
    }
}

TEST(OxConnectionState, OnlyAChangeOfTheResultRepaints)
{
    struct Step {
        bool Connected;
        bool Repaint;
        int Image;
        const char* Text;
    };
    // The first step repaints nothing because the state starts out as connected. After that only
    // steps three and five change the result, so only they ask for a repaint.
    const Step steps[] = {
        { true, false, 1, "Internet" },
        { true, false, 1, "Internet" },
        { false, true, 7, "Disconnected" },
        { false, false, 7, "Disconnected" },
        { true, true, 1, "Internet" },
    };
    TOxConnectionState state;
    for (const Step& step : steps) {
        EXPECT_EQ(state.Update(step.Connected), step.Repaint);
        EXPECT_EQ(state.Image(), step.Image);
        EXPECT_EQ(state.Text(), QLatin1String(step.Text));
    }
}

TEST(OxConnectionState, AFailingNetworkTestCountsAsDisconnected)
{
    EXPECT_FALSE(OxTestNetworkConnected([]() -> bool { throw std::runtime_error("no interfaces"); }));
    EXPECT_TRUE(OxTestNetworkConnected([] { return true; }));
    // The built-in test depends on the machine's network, so only the absence of an exception can
    // be checked.
    EXPECT_NO_THROW(OxTestNetworkConnected());
}

TEST(OxShortcutGuard, TheShortcutsComeBackOnTheFirstTickAfterTheEditEnds)
{
    TOxShortcutGuard guard;
    EXPECT_EQ(guard.Tick({}), TOxShortcutGuard::trStop) << "nothing remembered: the timer only stops";
    QObject tree;
    bool editing = true;
    const auto isEditing = [&editing](QObject*) { return editing; };
    guard.EditStarted(&tree);
    EXPECT_EQ(guard.Tick(isEditing), TOxShortcutGuard::trWait);
    EXPECT_EQ(guard.Tick(isEditing), TOxShortcutGuard::trWait);
    editing = false;
    EXPECT_EQ(guard.Tick(isEditing), TOxShortcutGuard::trRestore);
    // Restoring also forgets the tree, so the shortcuts are given back once and the next tick
    // stops the timer.
    EXPECT_EQ(guard.Tree(), nullptr);
    EXPECT_EQ(guard.Tick(isEditing), TOxShortcutGuard::trStop);

    // A tree destroyed in the middle of its edit still gives them back.
    auto doomed = std::make_unique<QObject>();
    guard.EditStarted(doomed.get());
    doomed.reset();
    // The guard still knows that an edit was begun although its tree is gone, so the answer is
    // trRestore and not trStop.
    EXPECT_EQ(guard.Tick(isEditing), TOxShortcutGuard::trRestore);
}

} // namespace
