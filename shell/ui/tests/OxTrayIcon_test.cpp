/*
 * Tests the tray icon: its menu, hiding and restoring the main window, the connection panel, the
 * pausing of clipboard shortcuts, and the exit command. The fixture points the home, data, config
 * and registry folders into a temporary folder, and each test gets its tray from MakeTray, working
 * on the fixture's window and settings. Hooks on the tray replace the outside world, such as the
 * presence of a tray, the network and the end of the process. Timer work is driven by calling
 * CheckConnection and ShortcutsTick directly, so the tests need not wait for an interval to pass.
 */
#include "OxAutostart.h"
#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxTrayIcon.h"
#include "OxUMainSettings.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>
#include <memory>

#include <gtest/gtest.h>

namespace {

// A test keeps its tray in a local variable, so the tray goes before the window and settings it
// was given pointers to.
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSettings.LoadSettings();
        // Hiding to the tray needs this state; tests of other states set them themselves.
        FDM.SetAppState(apsRunning);
        // The widget tree owns the label: the status bar takes it over as its child, so the
        // fixture must not delete it.
        FConnection = new QLabel(&FWindow);
        FWindow.statusBar()->addPermanentWidget(FConnection);
        FWindow.resize(500, 300);
    }
    void TearDown() override
    {
        // The hook is static and outlives the test, so the real query goes back in place;
        // otherwise one test's answer would steer the next.
        TOxTrayIcon::IsTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    }

    std::unique_ptr<TOxTrayIcon> MakeTray(bool trayAvailable)
    {
        // Set before the tray is built, because tests look at Icon() straight after construction.
        // The flag is captured by value, so the hook stays valid after this method returns.
        TOxTrayIcon::IsTrayAvailable = [trayAvailable] { return trayAvailable; };
        return std::make_unique<TOxTrayIcon>(&FWindow, &FSettings);
    }

    QString Stored(const QString& name)
    {
        // A second settings object loads everything afresh, so a value changed only in the memory
        // of FSettings does not pass as stored.
        TOxMainSettings reloaded(FLocators);
        reloaded.LoadSettings();
        return reloaded.Value(name);
    }

    // The order of these members matters. The folder comes before the variables that point into
    // it, and those come before the settings and the data module. Destruction runs backwards, so
    // the environment is restored after the objects using it are gone, and the folder is removed
    // last.
    QTemporaryDir FRoot;
    TOxScopedEnvironment FHome { "HOME", FRoot.filePath(QStringLiteral("home")) };
    TOxScopedEnvironment FData { "XDG_DATA_HOME", FRoot.filePath(QStringLiteral("data")) };
    TOxScopedEnvironment FConfig { "XDG_CONFIG_HOME", FRoot.filePath(QStringLiteral("config")) };
    TOxScopedEnvironment FRegistry { "CORVELLE_REGISTRY_ROOT", FRoot.filePath(QStringLiteral("registry")) };
    TDMLocators FLocators;
    TOxMainSettings FSettings { FLocators };
    TDM1 FDM;
    QMainWindow FWindow;
    QLabel* FConnection = nullptr;
};

TEST_F(TrayIconTest, TheMenusTogglesAreSavedAndShownAgainWhenItOpens)
{
    // The menu and its actions exist even without a tray icon.
    auto tray = MakeTray(false);
    QMenu* menu = tray->Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("popTaskbar"));
    EXPECT_EQ(menu->defaultAction(), tray->MenuAction(QStringLiteral("miTaskbarOpen")));

    tray->UpdateMenu();
    QAction* hide = tray->MenuAction(QStringLiteral("miHideWhenMinimized"));
    QAction* onClose = tray->MenuAction(QStringLiteral("miMinimizeOnClose"));
    QAction* onLogin = tray->MenuAction(QStringLiteral("miStartAppOnLogin"));
    QAction* minimized = tray->MenuAction(QStringLiteral("miStartMinimized"));
    EXPECT_TRUE(hide->isVisible());
    EXPECT_FALSE(minimized->isEnabled()) << "greyed without a start on login";

    hide->trigger();
    onClose->trigger();
    EXPECT_EQ(Stored(QStringLiteral("HideOnMinimize")), QStringLiteral("True"));
    EXPECT_EQ(Stored(QStringLiteral("MinimizeOnClose")), QStringLiteral("True"));
    // The second trigger takes the tick away again, so both directions of the toggle are seen to
    // be saved.
    onClose->trigger();
    EXPECT_EQ(Stored(QStringLiteral("MinimizeOnClose")), QStringLiteral("False"));

    onLogin->trigger();
    EXPECT_TRUE(minimized->isEnabled());
    minimized->trigger();
    bool startOnLogin = false;
    bool startMinimized = false;
    // Reads the autostart entry itself, not the menu's check marks.
    ASSERT_TRUE(TOxAutostart().Read(startOnLogin, startMinimized));
    EXPECT_TRUE(startOnLogin);
    EXPECT_TRUE(startMinimized);

    // The menu shows what is stored, whatever its check marks said before.
    hide->setChecked(false);
    // setChecked() emits toggled but not triggered. The marks are now wrong while the stored
    // values are still on, which is what opening the menu has to put right.
    onLogin->setChecked(false);
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_TRUE(hide->isChecked());
    EXPECT_FALSE(onClose->isChecked());
    EXPECT_TRUE(onLogin->isChecked());
    EXPECT_TRUE(minimized->isChecked());
    OxSaveScreenshot(menu, QStringLiteral("TrayMenu"));
    menu->close();

    // The action is ticked at this point, so the trigger switches it off. The entry file has to
    // disappear, not just say no.
    onLogin->trigger();
    EXPECT_FALSE(QFileInfo::exists(TOxAutostart::EntryPath()));
    EXPECT_FALSE(minimized->isEnabled());
}

TEST_F(TrayIconTest, WithoutATrayMinimisingStaysANormalMinimise)
{
    // Hiding is asked for, so the missing tray is the only thing that keeps the window visible.
    FSettings.SetValue(QStringLiteral("HideOnMinimize"), QStringLiteral("True"));
    auto tray = MakeTray(false);
    EXPECT_EQ(tray->Icon(), nullptr);
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    tray->MinimizeToTray();
    EXPECT_TRUE(FWindow.isVisible()) << "a hidden window could not be found again";
    EXPECT_FALSE(tray->IsInTray());
    // Minimising pauses the offline timer even when the window is not hidden; Restore() starts it
    // again.
    EXPECT_FALSE(tray->OfflineTimer().isActive());
    tray->Restore();
    EXPECT_TRUE(FWindow.isVisible());
    EXPECT_FALSE(FWindow.isMinimized());
    EXPECT_TRUE(tray->OfflineTimer().isActive());
}

TEST_F(TrayIconTest, WithATrayTheWindowHidesAndOpenBringsItBack)
{
    FSettings.SetValue(QStringLiteral("HideOnMinimize"), QStringLiteral("True"));
    auto tray = MakeTray(true);
    ASSERT_NE(tray->Icon(), nullptr);
    EXPECT_EQ(tray->Icon()->toolTip(), QStringLiteral("Corvelle"));
    EXPECT_EQ(tray->Icon()->contextMenu(), tray->Menu());
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    tray->MinimizeToTray();
    EXPECT_FALSE(FWindow.isVisible());
    EXPECT_TRUE(tray->IsInTray());
    EXPECT_FALSE(tray->OfflineTimer().isActive());
    // Goes through the menu action instead of Restore(), so its connection is tested as well.
    tray->MenuAction(QStringLiteral("miTaskbarOpen"))->trigger();
    EXPECT_TRUE(FWindow.isVisible());
    EXPECT_TRUE(tray->OfflineTimer().isActive());

    FSettings.SetValue(QStringLiteral("HideOnMinimize"), QStringLiteral("False"));
    tray->MinimizeToTray();
    // Qt counts a minimised window as visible, so this tells minimising apart from hiding.
    EXPECT_TRUE(FWindow.isVisible()) << "the task-bar entry stays";

    tray->Restore();
    FSettings.SetValue(QStringLiteral("HideOnMinimize"), QStringLiteral("True"));
    FDM.SetAppState(apsInitialising);
    tray->MinimizeToTray();
    EXPECT_TRUE(FWindow.isVisible()) << "only a running program goes to the tray";
    // The timer still runs, unlike after the normal minimise in the test without a tray, so the
    // call was ignored.
    EXPECT_TRUE(tray->OfflineTimer().isActive());
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // The counter is not a child of the widget; Qt drops the filter by itself when the counter is
    // destroyed.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        // False passes the event on, so the widget still paints itself.
        return false;
    }
};

TEST_F(TrayIconTest, TheConnectionPanelIsRepaintedOnlyWhenTheStateChanges)
{
    auto tray = MakeTray(false);
    // In milliseconds, so 100 seconds: the checks counted below are the ones called by hand.
    EXPECT_EQ(tray->OfflineTimer().interval(), 100000);
    EXPECT_TRUE(tray->OfflineTimer().isActive());
    tray->SetConnectionLabel(FConnection);
    EXPECT_EQ(FConnection->text(), QStringLiteral("Internet"));
    bool connected = true;
    int workOfflineUpdates = 0;
    tray->NetworkProbe = [&connected] { return connected; };
    tray->OnUpdateWorkOffline = [&workOfflineUpdates] { ++workOfflineUpdates; };
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    // Lets the window's first paints go by before counting starts.
    QCoreApplication::processEvents();
    PaintCounter painted(FConnection);

    struct Step {
        bool Connected;
        bool Painted;
        const char* Text;
    };
    // The label starts as "Internet". Step 1 finds the same state and paints nothing, step 2
    // changes it to "Disconnected" and paints, step 3 repeats that without a paint, and step 4
    // changes it back.
    for (const Step step : { Step { true, false, "Internet" }, Step { false, true, "Disconnected" },
             Step { false, false, "Disconnected" }, Step { true, true, "Internet" } }) {
        SCOPED_TRACE(step.Text);
        connected = step.Connected;
        painted.Paints = 0;
        tray->CheckConnection();
        // A change is painted at once, before the event loop runs again.
        EXPECT_EQ(painted.Paints > 0, step.Painted);
        // Gives a paint that was only queued the chance to show up, so an unchanged state is known
        // to cause none at all.
        QCoreApplication::processEvents();
        if (!step.Painted)
            EXPECT_EQ(painted.Paints, 0);
        EXPECT_EQ(FConnection->text(), QLatin1String(step.Text));
    }
    // The hook runs on each check, changed or not: four steps make 4, the check below makes 5, and
    // the one while exiting adds nothing.
    EXPECT_EQ(workOfflineUpdates, 4);
    connected = false;
    tray->CheckConnection();
    OxSaveScreenshot(&FWindow, QStringLiteral("TrayConnectionState"));

    FDM.SetAppState(apsExiting);
    // The probe now disagrees with the label, so a label left at "Disconnected" shows that the
    // check was skipped.
    connected = true;
    tray->CheckConnection();
    EXPECT_EQ(workOfflineUpdates, 5) << "nothing while exiting";
    EXPECT_EQ(FConnection->text(), QStringLiteral("Disconnected"));
}

TEST_F(TrayIconTest, ClipboardShortcutsWaitForTheEndOfATreeLabelEdit)
{
    auto tray = MakeTray(false);
    QAction copy(QStringLiteral("Copy"));
    QAction cut(QStringLiteral("Cut"));
    QAction paste(QStringLiteral("Paste"));
    QAction remove(QStringLiteral("Delete"));
    copy.setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    cut.setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    paste.setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    // Two keys on one action: putting back just the first would fail the count of 2 below.
    remove.setShortcuts({ QKeySequence(Qt::Key_Delete), QKeySequence(QStringLiteral("Ctrl+D")) });
    // A plain object is enough for the tree, since the hook below answers whether it is being
    // edited.
    QObject tree;
    bool editing = true;
    tray->IsTreeEditing = [&editing](QObject*) { return editing; };

    tray->TreeEditStarted(&tree, { &copy, &cut, &paste, &remove });
    EXPECT_EQ(tray->ShortcutsTimer().interval(), 500);
    EXPECT_TRUE(tray->ShortcutsTimer().isActive());
    for (QAction* action : { &copy, &cut, &paste, &remove })
        EXPECT_TRUE(action->shortcuts().isEmpty());
    tray->ShortcutsTick();
    EXPECT_TRUE(copy.shortcut().isEmpty()) << "still editing";
    // The tick asks again each time. Once editing is over, it gives the shortcuts back and stops
    // the timer.
    editing = false;
    tray->ShortcutsTick();
    EXPECT_EQ(copy.shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_EQ(paste.shortcut(), QKeySequence(QStringLiteral("Ctrl+V")));
    EXPECT_EQ(remove.shortcuts().size(), 2);
    EXPECT_FALSE(tray->ShortcutsTimer().isActive());
}

TEST_F(TrayIconTest, ExitEndsTheProcessBeforeStartUpAndClosesForRealAfter)
{
    auto tray = MakeTray(false);
    int ended = 0;
    // Only counts, so the test program carries on.
    tray->OnEndProcess = [&ended] { ++ended; };
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));

    FDM.SetAppState(apsCreated);
    tray->MenuAction(QStringLiteral("miTaskBarExit"))->trigger();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(FWindow.isVisible());

    // Once running, exit closes the window instead of calling the hook, so the count stays at 1.
    FDM.SetAppState(apsRunning);
    tray->MenuAction(QStringLiteral("miTaskBarExit"))->trigger();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(tray->IsRealClose());
    EXPECT_FALSE(FWindow.isVisible());
}

} // namespace
