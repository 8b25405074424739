#include "OxDMGlobalSettings.h"
#include "OxMainApplySettings.h"
#include "OxNavPaneSplitView.h"
#include "OxUDebugLog.h"
#include "OxUExceptions.h"
#include "OxUMainSettings.h"
#include "OxUShellServices.h"

#include <QDir>
#include <QFile>

#include <stdexcept>
#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A type of its own, so that the log line can be checked for the class name as well as the
// message.
class ETrayBroken : public Exception {
public:
    using Exception::Exception;
};

class RecordingServices : public TOxShellServices {
public:
    void SetAlarmReminderSound(const QString& path) override { ReminderSound = path; }
    void SetAlarmAskDismissAll(bool ask) override { AskDismissAll = ask; }
    QString ThesaurusFilePath() const override { return CurrentThesaurus; }
    void SetThesaurusFilePath(const QString& path) override { AppliedThesaurus = path; }

    // Starts with a text that no test sets, so a call that never came cannot pass for one that
    // did. The optionals below do the same by staying empty.
    QString ReminderSound = QStringLiteral("unset");
    std::optional<bool> AskDismissAll;
    QString CurrentThesaurus = QStringLiteral("/usr/share/corvelle/th_en_US.dat");
    std::optional<QString> AppliedThesaurus;
};

class FakeTray : public IOxSettingsTray {
public:
    bool IsTrayIconEnabled() const override { return Enabled; }
    void SetTrayIconEnabled(bool enabled) override
    {
        // Counted before the failure is thrown, so a failed attempt still counts as one switch
        // while Enabled keeps its old value.
        ++Switches;
        if (Fail)
            Fail();
        Enabled = enabled;
    }
    void SetHideOnMinimize(bool hide) override { HideOnMinimize = hide; }

    bool Enabled = true;
    int Switches = 0;
    std::optional<bool> HideOnMinimize;
    std::function<void()> Fail;
};

class OxMainApplySettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSettings.LoadSettings();
        FSplitView.DetailArea = QSize(900, 600);
        SetShellServices(&FServices);
    }
    void TearDown() override
    {
        // The registered services are a member of this fixture, so the global pointer is cleared
        // before they are destroyed. The debug log is process-wide too and would otherwise reach
        // the next test.
        SetShellServices(nullptr);
        FreeDebugLog();
    }

    void Set(const char* name, const QString& value) { FSettings.SetValue(QLatin1String(name), value); }
    QString Value(const char* name) const { return FSettings.Value(QLatin1String(name)); }
    // What the settings store holds, read back as the next start reads it.
    QString Stored(const char* name)
    {
        // A second settings object on the same locators knows nothing of what FSettings holds in
        // memory, so it shows only what was really saved.
        TOxMainSettings reloaded(FLocators);
        reloaded.LoadSettings();
        return reloaded.Value(QLatin1String(name));
    }
    QByteArray DebugLogText() const
    {
        // Joins all files in the folder, so the tests need not know the log's file name. With no
        // files there the text is simply empty.
        QByteArray text;
        const QDir folder(DebugLogFolder());
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        return text;
    }

    // Members are built in this order and destroyed in reverse. The settings use the locators and
    // the split view uses the settings, so each must come after what it refers to.
    TOxScopedUser FUser;
    TDMLocators FLocators;
    TOxMainSettings FSettings { FLocators };
    TOxSplitViewCtlr FSplitView { &FSettings };
    RecordingServices FServices;
    FakeTray FTray;
};

TEST_F(OxMainApplySettings, PlacesTheSplitViewByItsSettingIgnoringCase)
{
    struct Case {
        const char* Text;
        TOxSplitViewAlign Checked;
        TOxSplitViewAlign Side;
        const char* Stored;
        bool Visible;
    };
    const Case cases[] = {
        { "Top", svaTop, svaTop, "Top", true },
        { "left", svaLeft, svaLeft, "Left", true },
        { "RIGHT", svaRight, svaRight, "Right", true },
        { "Bottom", svaBottom, svaBottom, "Bottom", true },
        { "Off", svaOff, svaBottom, "Off", false },
        { "Centre", svaOff, svaBottom, "Off", false },
        { "", svaOff, svaBottom, "Off", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // A new controller for each row keeps the side of the row before from carrying over: with
        // "Off" or an unknown text the side must be the default, bottom, while the checked
        // position is off.
        TOxSplitViewCtlr splitView(&FSettings);
        splitView.DetailArea = QSize(900, 600);
        Set("SplitViewAlign", QLatin1String(c.Text));
        Set("SplitViewVisible", QStringLiteral("True"));
        OxApplyMainSettings(FSettings, splitView, &FTray);
        EXPECT_EQ(splitView.CheckedPosition(), c.Checked);
        EXPECT_EQ(splitView.Align(), c.Side);
        EXPECT_EQ(splitView.IsVisible(), c.Visible);
        // The text is written back in its standard form: "left" is stored as "Left", and an
        // unknown one such as "Centre" as "Off".
        EXPECT_EQ(Stored("SplitViewAlign"), QLatin1String(c.Stored));
        // Only the menu's "Off" forgets that the split view was shown.
        EXPECT_EQ(Stored("SplitViewVisible"), QStringLiteral("True"));
    }
}

TEST_F(OxMainApplySettings, OnlySwitchingOffFromTheMenuClearsTheVisibility)
{
    for (const bool offClearsVisibility : { false, true }) {
        SCOPED_TRACE(offClearsVisibility);
        OxSetSplitViewAlign(FSettings, FSplitView, svaLeft, false);
        ASSERT_TRUE(FSplitView.IsVisible());
        OxSetSplitViewAlign(FSettings, FSplitView, svaOff, offClearsVisibility);
        EXPECT_FALSE(FSplitView.IsVisible());
        EXPECT_EQ(FSplitView.CheckedPosition(), svaOff);
        // Switching off leaves the side at left, so only the checked position reports off and the
        // place of the split view is not lost.
        EXPECT_EQ(FSplitView.Align(), svaLeft);
        EXPECT_EQ(Stored("SplitViewAlign"), QStringLiteral("Off"));
    }
    // Hiding the visible split view records that it is hidden either way.
    EXPECT_EQ(Stored("SplitViewVisible"), QStringLiteral("False"));
}

TEST_F(OxMainApplySettings, TakesTheDebugLevelOnlyFromAWholeNumber)
{
    struct Case {
        const char* Text;
        int Level;
    };
    const Case cases[] = {
        { "1", 1 },
        { "5", 5 },
        { "", 3 },
        { "abc", 3 },
        { " 2", 3 },
        // These pass the character test but are no integer.
        { "1.5", 3 },
        { "-", 3 },
        { "99999999999", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // A new log at level 3 for each row: a refused text must leave this level standing, so 3
        // in the table means not taken.
        CreateDebugLog(3);
        Set("DebugLevel", QLatin1String(c.Text));
        EXPECT_NO_THROW(OxApplyMainSettings(FSettings, FSplitView, &FTray));
        ASSERT_NE(ProcessDebugLog(), nullptr);
        EXPECT_EQ(ProcessDebugLog()->GetDebugLevel(), c.Level);
    }
    FreeDebugLog();
    Set("DebugLevel", QStringLiteral("4"));
    EXPECT_NO_THROW(OxApplyMainSettings(FSettings, FSplitView, &FTray));
    // With no log running, a valid level is passed over and does not create one.
    EXPECT_EQ(ProcessDebugLog(), nullptr);
}

TEST_F(OxMainApplySettings, GivesTheAlarmAlerterItsSoundAndConfirmation)
{
    struct Case {
        const char* Ask;
        bool Expected;
    };
    // Only "false", in any case, turns the question off. An empty or unknown text such as "no"
    // leaves it on.
    for (const Case& c : { Case { "", true }, Case { "True", true }, Case { "FALSE", false }, Case { "false", false },
             Case { "no", true } }) {
        SCOPED_TRACE(c.Ask);
        Set("AskConfAlmAlertDismissAll", QLatin1String(c.Ask));
        Set("ReminderSoundPath", QStringLiteral("/home/u/ding.wav"));
        OxApplyMainSettings(FSettings, FSplitView, &FTray);
        EXPECT_EQ(FServices.AskDismissAll, c.Expected);
        EXPECT_EQ(FServices.ReminderSound, QStringLiteral("/home/u/ding.wav"));
    }
}

TEST_F(OxMainApplySettings, SwitchesTheTrayIconOnlyWhenItDiffers)
{
    struct Case {
        const char* MinimizeToTray;
        const char* HideOnMinimize;
        bool EnabledBefore;
        int Switches;
        bool Enabled;
        bool Hide;
    };
    // The two settings fall back in opposite ways. The tray icon is on unless the text is "false",
    // so an empty text and "off" both enable it. Hiding needs the text "true", so an empty text
    // and "yes" do not hide. Case is ignored in both. One switch is expected only where the wanted
    // state differs from the one before.
    const Case cases[] = {
        { "", "", false, 1, true, false },
        { "True", "True", true, 0, true, true },
        { "false", "TRUE", true, 1, false, true },
        { "FALSE", "yes", false, 0, false, false },
        { "off", "false", true, 0, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.MinimizeToTray << "/" << c.HideOnMinimize);
        FakeTray tray;
        tray.Enabled = c.EnabledBefore;
        Set("MinimizeToTray", QLatin1String(c.MinimizeToTray));
        Set("HideOnMinimize", QLatin1String(c.HideOnMinimize));
        OxApplyMainSettings(FSettings, FSplitView, &tray);
        EXPECT_EQ(tray.Switches, c.Switches);
        EXPECT_EQ(tray.Enabled, c.Enabled);
        EXPECT_EQ(tray.HideOnMinimize, c.Hide);
    }
    // A null tray is allowed: the tray settings are then passed over without an error.
    EXPECT_NO_THROW(OxApplyMainSettings(FSettings, FSplitView, nullptr));
}

TEST_F(OxMainApplySettings, LogsATrayFailureAndAppliesTheRest)
{
    struct Case {
        const char* Name;
        std::function<void()> Fail;
        const char* Line;
    };
    const Case cases[] = {
        { "own", [] { throw ETrayBroken(QStringLiteral("no system tray")); },
            "Error enabling/disabling tray icon. (anonymous namespace)::ETrayBroken. no system tray" },
        { "std", [] { throw std::runtime_error("dbus gone"); },
            "Error enabling/disabling tray icon. std::runtime_error. dbus gone" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CreateDebugLog(2);
        FakeTray tray;
        tray.Enabled = false;
        tray.Fail = c.Fail;
        // Emptied for each row, so that the thesaurus path checked below must come from this row's
        // call and not from the one before.
        FServices.AppliedThesaurus.reset();
        Set("MinimizeToTray", QStringLiteral("True"));
        Set("HideOnMinimize", QStringLiteral("True"));
        Set("ThesaurusFilePath", QStringLiteral("/home/u/th.dat"));
        EXPECT_NO_THROW(OxApplyMainSettings(FSettings, FSplitView, &tray));
        EXPECT_EQ(tray.Switches, 1);
        // The hide setting and the thesaurus still arrive, so the failed switch ends only its own
        // step.
        EXPECT_EQ(tray.HideOnMinimize, true);
        EXPECT_EQ(FServices.AppliedThesaurus, QStringLiteral("/home/u/th.dat"));
        EXPECT_TRUE(DebugLogText().contains(c.Line)) << DebugLogText().constData();
        // The log is closed before its folder is removed, and both happen for each row, so that
        // the next row finds only its own lines.
        FreeDebugLog();
        QDir(DebugLogFolder()).removeRecursively();
    }
    // Below its level the failure is not written.
    CreateDebugLog(1);
    // MinimizeToTray is still "True" from the loop, so a disabled tray makes the call try the
    // switch and fail again. Without that difference there would be no failure to keep out of the
    // log.
    FTray.Enabled = false;
    FTray.Fail = [] { throw ETrayBroken(QStringLiteral("quiet")); };
    EXPECT_NO_THROW(OxApplyMainSettings(FSettings, FSplitView, &FTray));
    EXPECT_FALSE(DebugLogText().contains("quiet"));
}

TEST_F(OxMainApplySettings, FillsAnEmptyThesaurusFromTheEditorWithoutSaving)
{
    Set("ThesaurusFilePath", QString());
    OxApplyMainSettings(FSettings, FSplitView, &FTray);
    // With an empty setting the path travels the other way: the services are asked for theirs,
    // none is set on them, and only the value in memory is filled. The stored text stays empty, so
    // the next start finds no fixed path.
    EXPECT_FALSE(FServices.AppliedThesaurus.has_value());
    EXPECT_EQ(Value("ThesaurusFilePath"), FServices.CurrentThesaurus);
    EXPECT_EQ(Stored("ThesaurusFilePath"), QString());

    Set("ThesaurusFilePath", QStringLiteral("/home/u/own.dat"));
    OxApplyMainSettings(FSettings, FSplitView, &FTray);
    // A path of the user's own goes to the services and is not replaced by theirs.
    EXPECT_EQ(FServices.AppliedThesaurus, QStringLiteral("/home/u/own.dat"));
    EXPECT_EQ(Value("ThesaurusFilePath"), QStringLiteral("/home/u/own.dat"));
}

} // namespace
