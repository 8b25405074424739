/*
 * Checks how the main settings get their defaults, are stored and are read back in typed form,
 * along with the proxy credentials and the texts of the user profile. The usual path is
 * LoadSettings, SetValue and SaveSettings, after which a second TOxMainSettings on the same
 * locators shows what really reached the store. Typed getters such as DistanceUnit interpret the
 * text on reading, so an unusable value stays stored and still gives a usable result.
 */
#include "OxDMGlobalSettings.h"
#include "OxUMainSettings.h"
#include "OxUUserProfile.h"

#include <QDir>
#include <QFile>

#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Metric and Imperial take the place of the system's answer; as plain functions they fit the
// pointer in Case.
bool Metric()
{
    return true;
}
bool Imperial()
{
    return false;
}

TEST(OxUMainSettings, FirstRunWritesTheDefaultsOfTheSystemsMeasure)
{
    struct Case {
        bool (*System)();
        const char* Unit;
        int Index;
    };
    for (const Case& c : { Case { Metric, "cm", 1 }, Case { Imperial, "inch", 0 } }) {
        SCOPED_TRACE(c.Unit);
        // Each round needs a user of its own to be a first run; otherwise the second would load
        // the "cm" stored by the first.
        TOxScopedUser user;
        TDMLocators locators;
        // The measure has to be set before LoadSettings, which picks the default unit by it.
        TOxMainSettings::IsMetricUnit = c.System;
        TOxMainSettings settings(locators);
        settings.LoadSettings();
        // The hook is static and outlives the settings object, so without this line the Imperial
        // of the second round would carry over into later tests.
        TOxMainSettings::IsMetricUnit = Metric;
        EXPECT_EQ(settings.Value(QStringLiteral("DistanceUnit")), QLatin1String(c.Unit));
        EXPECT_EQ(settings.DistanceUnit(), c.Index);
        EXPECT_EQ(settings.Value(QStringLiteral("ShowOnStartup")), QStringLiteral("LastViewed"));
        EXPECT_TRUE(settings.AutorecoveryEnabled());
        // The default interval is five minutes: 5 * 60 * 1000 ms.
        EXPECT_EQ(settings.AutorecoveryIntervalMs(), 300000);
        EXPECT_TRUE(QFile::exists(user.AppDataFolder() + QStringLiteral("Corvelle.xto")));
    }
}

TEST(OxUMainSettings, UnreadableValuesFallBackWithoutChangingTheStoredText)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxMainSettings settings(locators);
    settings.LoadSettings();
    settings.SetValue(QStringLiteral("DistanceUnit"), QStringLiteral("furlong"));
    settings.SetValue(QStringLiteral("SaveAutorecoveryInterval"), QStringLiteral("x"));
    settings.SetValue(QStringLiteral("SaveAutorecoveryEnabled"), QStringLiteral("false"));
    settings.SaveSettings();

    TOxMainSettings reloaded(locators);
    reloaded.LoadSettings();
    // "furlong" is no known unit, so the index falls back to 1, that of "cm", while the text is
    // kept as typed. The lookup below also shows that names are found regardless of case.
    EXPECT_EQ(reloaded.DistanceUnit(), 1);
    EXPECT_EQ(reloaded.Value(QStringLiteral("distanceunit")), QStringLiteral("furlong"));
    EXPECT_EQ(reloaded.AutorecoveryIntervalMs(), 300000);
    EXPECT_FALSE(reloaded.AutorecoveryEnabled());
    // The unit words are matched regardless of case as well, hence "MM" and "Point".
    for (const auto& [text, index] : std::initializer_list<std::pair<const char*, int>> {
             { "inch", 0 }, { "MM", 2 }, { "pica", 3 }, { "pixel", 4 }, { "Point", 5 } }) {
        reloaded.SetValue(QStringLiteral("DistanceUnit"), QLatin1String(text));
        EXPECT_EQ(reloaded.DistanceUnit(), index) << text;
    }
}

TEST(OxUMainSettings, SavingRewritesTheKeyWhole)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxMainSettings settings(locators);
    settings.LoadSettings();
    settings.SetValue(QStringLiteral("UserEmail"), QStringLiteral("a@example.org"));
    settings.SaveSettings();
    // The name is removed from the list only. A save that merely wrote the names still present
    // would leave the old address in the store.
    settings.List().Delete(settings.List().IndexOfName(QStringLiteral("UserEmail")));
    settings.SaveSettings();
    TOxMainSettings reloaded(locators);
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.List().IndexOfName(QStringLiteral("UserEmail")), -1);
    EXPECT_EQ(reloaded.Value(QStringLiteral("ShowOnStartup")), QStringLiteral("LastViewed"));
}

TEST(OxUMainSettings, SplitViewPlacement)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxMainSettings settings(locators);
    settings.LoadSettings();
    // The words map to numbers regardless of case, and an unknown one such as "Centre" becomes 0,
    // which is stored as "Off".
    EXPECT_EQ(TOxMainSettings::SplitViewAlignFromText(QStringLiteral("left")), 3);
    EXPECT_EQ(TOxMainSettings::SplitViewAlignFromText(QStringLiteral("Centre")), 0);
    settings.SetValue(QStringLiteral("SplitViewVisible"), QStringLiteral("True"));
    // With false the alignment changes but SplitViewVisible stays "True"; the same 0 with true
    // sets it to "False" as well.
    settings.SetSplitViewAlign(TOxMainSettings::SplitViewAlignFromText(QStringLiteral("Centre")), false);
    EXPECT_EQ(settings.Value(QStringLiteral("SplitViewAlign")), QStringLiteral("Off"));
    EXPECT_EQ(settings.Value(QStringLiteral("SplitViewVisible")), QStringLiteral("True"));
    settings.SetSplitViewAlign(0, true);
    EXPECT_EQ(settings.Value(QStringLiteral("SplitViewVisible")), QStringLiteral("False"));
    settings.SetSplitViewAlign(2, true);
    // SaveSettings was not called, so finding "Bottom" here shows that passing true also writes to
    // the store.
    TOxMainSettings reloaded(locators);
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.Value(QStringLiteral("SplitViewAlign")), QStringLiteral("Bottom"));
}

TEST(OxUMainSettings, ANewVersionDropsTheToolbarLayoutOnce)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxMainSettings settings(locators);
    const QString folder = user.AppDataFolder();
    QDir().mkpath(folder);
    const QString layout = folder + QStringLiteral("MainBarManagerSettings.ini");
    const auto makeLayout = [&layout] {
        QFile file(layout);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    makeLayout();
    // No earlier run is on record, so 2.2.0 counts as new and the layout file is removed.
    settings.CheckLastVersionRun(folder, QStringLiteral("2.2.0"));
    EXPECT_FALSE(QFile::exists(layout));
    // The file is made again to show that a second run of the same version leaves it alone.
    makeLayout();
    settings.CheckLastVersionRun(folder, QStringLiteral("2.2.0"));
    EXPECT_TRUE(QFile::exists(layout));
    EXPECT_THROW(settings.CheckLastVersionRun(QString(), QStringLiteral("2.2.0")), Exception);
}

TEST(OxUMainSettings, ProxyCredentialsAndAMovedDataFolder)
{
    TOxScopedUser user;
    TDMLocators locators;
    // Both strings start filled, so the checks show that loading clears them when nothing is
    // stored.
    QString name = QStringLiteral("x");
    QString password = QStringLiteral("y");
    LoadProxyCredentials(locators, name, password);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(password.isEmpty());
    StoreProxyCredentials(locators, QStringLiteral("ENC-NAME"), QStringLiteral("ENC-PASSWORD"));
    LoadProxyCredentials(locators, name, password);
    EXPECT_EQ(name, QStringLiteral("ENC-NAME"));
    EXPECT_EQ(password, QStringLiteral("ENC-PASSWORD"));

    // The data folder moves: the store follows on its next use.
    TOxScopedEnvironment moved("XDG_DATA_HOME", user.Path(QStringLiteral("moved")));
    LoadProxyCredentials(locators, name, password);
    // ENC-NAME was stored in the old folder, so nothing is found under the new one.
    EXPECT_TRUE(name.isEmpty());
    // Loading from the new place leaves no store file open; the path appears once the store is
    // opened explicitly.
    EXPECT_EQ(locators.XMLStore->FilePath(), QString());
    ASSERT_TRUE(locators.EnsureXMLStoreOpen());
    EXPECT_TRUE(locators.XMLStore->FilePath().startsWith(user.Path(QStringLiteral("moved"))));
    locators.CloseXMLStore(false);
}

TEST(OxUUserProfile, NamesAndDescription)
{
    // The blank is added only between two names, so a single name gets none before or after it.
    EXPECT_EQ(OxUserFullName(QStringLiteral("Ann"), QStringLiteral("Lee")), QStringLiteral("Ann Lee"));
    EXPECT_EQ(OxUserFullName(QStringLiteral("Ann"), QString()), QStringLiteral("Ann"));
    EXPECT_EQ(OxUserFullName(QString(), QStringLiteral("Lee")), QStringLiteral("Lee"));
    EXPECT_EQ(OxUserFullName(QString(), QString()), QString());
    // Tabs, line ends and blanks go from both ends, while the blank between the words stays.
    EXPECT_EQ(OxTrimLow(QStringLiteral("\t a b \n")), QStringLiteral("a b"));
    // An e-mail address alone is enough to count as an existing profile; only with all three empty
    // does the text for a new one appear.
    EXPECT_EQ(OxUserProfileDescription({}, {}, QStringLiteral("a@b.org")),
        QStringLiteral("Use this form to view and change your profile settings."));
    EXPECT_TRUE(OxUserProfileDescription({}, {}, {}).startsWith(QStringLiteral("The program will now create")));
}

} // namespace
