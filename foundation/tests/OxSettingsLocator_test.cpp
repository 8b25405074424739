/*
 * Tests how locators build the path under which settings are kept, in the registry or in data
 * folders. A root locator supplies manufacturer, product and version; settings locators hang below
 * it or below one another, add their own path parts, and follow the outermost settings locator for
 * the kind of location. The fixture directs the registry to a temporary folder through an
 * environment variable and links one locator to one root, which the tests then change. The tests
 * read back the resulting path, location or opened key.
 */
#include "OxPlatformRegistry.h"
#include "OxSettingsLocator.h"
#include "OxTestSupport.h"
#include "OxUExceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

// The locators of the program's settings module: one root locator for the
// common part and settings locators below it.
class OxSettingsLocator : public ::testing::Test {
protected:
    OxSettingsLocator()
    {
        root.SetManufacturer(QStringLiteral("HLV"));
        root.SetProduct(QStringLiteral("Corvelle"));
        root.SetVersion(QStringLiteral("2.0"));
        // The locator refers to the root without owning it; the fixture holds both as members.
        locator.SetRootLocator(&root);
    }

    // The order of these members matters. The folder must exist before its path goes into the
    // environment, and destruction runs in reverse: the locator goes before the root it points to,
    // and the folder goes last.
    QTemporaryDir dir;
    TOxScopedEnvironment registryRoot { TRegistry::RootEnvironmentVariable, QFile::encodeName(dir.path()) };
    TOxRootLocator root;
    TOxSettingsLocator locator;
};

} // namespace

// An empty part is left out together with its backslash: HLV, no product and 2.0 give \HLV\2.0.
// With all parts empty the path is empty too, not a lone backslash.
TEST(OxRootLocator, FullPathHoldsTheGivenPartsOnly)
{
    const struct {
        const char* manufacturer;
        const char* product;
        const char* version;
        const char* path;
        const char* expected;
    } cases[] = {
        { "HLV", "Corvelle", "2.0", "UI Settings", "\\HLV\\Corvelle\\2.0\\UI Settings" },
        { "HLV", "", "2.0", "", "\\HLV\\2.0" },
        { "", "", "", "Params", "\\Params" },
        { "", "", "", "", "" },
    };
    for (const auto& c : cases) {
        TOxRootLocator root;
        root.SetManufacturer(QString::fromUtf8(c.manufacturer));
        root.SetProduct(QString::fromUtf8(c.product));
        root.SetVersion(QString::fromUtf8(c.version));
        root.SetPath(QString::fromUtf8(c.path));
        EXPECT_EQ(root.GetFullPath(), QString::fromUtf8(c.expected));
    }
}

TEST_F(OxSettingsLocator, RegistryPathsLieBelowSoftware)
{
    locator.SetPath(QStringLiteral("UI Settings"));
    locator.SetSubPath(QStringLiteral("Layouts"));
    EXPECT_EQ(locator.GetFullPath(), QStringLiteral("\\Software\\HLV\\Corvelle\\2.0\\UI Settings\\Layouts"));
    // Both registry kinds give the same text, because the hive is not part of the path; it shows
    // up when a key is opened.
    locator.SetLocation(slRegAllUsers);
    EXPECT_EQ(locator.GetFullPath(), QStringLiteral("\\Software\\HLV\\Corvelle\\2.0\\UI Settings\\Layouts"));

    // With no root and no values, a locator stands for the current user's registry and the bare
    // Software key.
    TOxSettingsLocator alone;
    EXPECT_EQ(alone.GetLocation(), slRegCurrentUser);
    EXPECT_EQ(alone.GetFullPath(), QStringLiteral("\\Software"));
}

TEST_F(OxSettingsLocator, ValuesComeFromTheRootLocatorWhereItHasThem)
{
    // The root now has no product, so the locator's own one shows through. It still has a
    // manufacturer, which hides "Own Maker".
    root.SetProduct(QString());
    locator.SetProduct(QStringLiteral("Own Product"));
    locator.SetManufacturer(QStringLiteral("Own Maker"));
    EXPECT_EQ(locator.GetProduct(), QStringLiteral("Own Product"));
    EXPECT_EQ(locator.GetManufacturer(), QStringLiteral("HLV"));

    // The root's value wins even over an own value set before it had one.
    root.SetProduct(QStringLiteral("Corvelle"));
    EXPECT_EQ(locator.GetProduct(), QStringLiteral("Corvelle"));
    // A value set while the root supplies one is dropped, not kept for later: once the root's
    // product is empty again, the earlier "Own Product" comes back.
    locator.SetProduct(QStringLiteral("Ignored"));
    root.SetProduct(QString());
    EXPECT_EQ(locator.GetProduct(), QStringLiteral("Own Product"));
}

TEST_F(OxSettingsLocator, ALocatorForgetsItsDestroyedRootLocator)
{
    auto owned = std::make_unique<TOxRootLocator>();
    owned->SetVersion(QStringLiteral("3.0"));
    locator.SetRootLocator(owned.get());
    // This value is discarded, which is why the version reads as empty once the root is gone.
    locator.SetVersion(QStringLiteral("ignored while the root has one"));
    TOxSettingsLocator child;
    child.SetRootLocator(&locator);

    // Destroying the root has to clear the locator's pointer, or the calls below would reach freed
    // memory. The child stays linked to the locator and gets the version "own" through it. The
    // manufacturer is missing from its path because the fixture's root was replaced above.
    owned.reset();
    EXPECT_EQ(locator.GetRootLocator(), nullptr);
    EXPECT_EQ(locator.GetVersion(), QString());
    locator.SetVersion(QStringLiteral("own"));
    EXPECT_EQ(child.GetFullPath(), QStringLiteral("\\Software\\own"));
}

TEST_F(OxSettingsLocator, SubPathsChainFromTheOutermostAndTheRootDecidesTheLocation)
{
    locator.SetPath(QStringLiteral("Default Settings"));
    locator.SetSubPath(QStringLiteral("Outer"));
    locator.SetLocation(slRegAllUsers);
    // The middle locator has neither path nor sub path and adds nothing to the result, so no empty
    // part appears between Outer and Inner.
    TOxSettingsLocator middle;
    middle.SetRootLocator(&locator);
    TOxSettingsLocator inner;
    inner.SetRootLocator(&middle);
    inner.SetSubPath(QStringLiteral("Inner"));

    EXPECT_EQ(inner.GetFullPath(), QStringLiteral("\\Software\\HLV\\Corvelle\\2.0\\Default Settings\\Outer\\Inner"));
    EXPECT_EQ(inner.GetLocation(), slRegAllUsers);
    // On a nested locator this has no visible effect, since the outermost settings locator goes on
    // deciding the location.
    inner.SetLocation(slFileCurrentUser);
    EXPECT_EQ(inner.GetLocation(), slRegAllUsers);
}

TEST_F(OxSettingsLocator, ACircularChainIsRefused)
{
    TOxSettingsLocator child;
    child.SetRootLocator(&locator);
    // If locator hung below child and child below locator, a climb to the root would not end.
    // Linking a locator to itself is the shortest such circle. The refused calls must leave the
    // present root in place.
    EXPECT_THROW(locator.SetRootLocator(&child), Exception);
    EXPECT_THROW(locator.SetRootLocator(&locator), Exception);
    EXPECT_EQ(locator.GetRootLocator(), &root);
}

TEST_F(OxSettingsLocator, TheCustomLocationIsAskedWithThePathBelowTheRoot)
{
    // As the settings module's layouts locator: below a settings locator of
    // the custom kind, with the same Path.
    TOxSettingsLocator uiLocator;
    uiLocator.SetRootLocator(&root);
    uiLocator.SetPath(QStringLiteral("UI Settings"));
    uiLocator.SetLocation(slFileCustomLocation);
    TOxSettingsLocator layouts;
    layouts.SetRootLocator(&uiLocator);
    // The outer locator has the same Path, yet "UI Settings" appears just once in the path below.
    layouts.SetPath(QStringLiteral("UI Settings"));
    layouts.SetSubPath(QStringLiteral("Layouts"));

    EXPECT_EQ(OxMessageOf<Exception>([&] { layouts.GetFullPath(); }),
        QStringLiteral("TOxSettingsLocator: ERROR: Must implement OnCustomLocation."));

    TOxSettingsLocator* askedBy = nullptr;
    // The handler gets the built path by reference, without the Software part, and what it leaves
    // there becomes the result. The sender is the locator that was asked, not the outer one that
    // set the custom kind.
    layouts.OnCustomLocation = [&](TOxSettingsLocator* sender, QString& location) {
        askedBy = sender;
        location = QStringLiteral("custom:") + location;
    };
    EXPECT_EQ(layouts.GetFullPath(), QStringLiteral("custom:\\HLV\\Corvelle\\2.0\\UI Settings\\Layouts"));
    EXPECT_EQ(askedBy, &layouts);
}

TEST_F(OxSettingsLocator, FileLocationsLieInTheDataFolders)
{
    // The trailing slash must not lead to a doubled separator in the result.
    TOxScopedEnvironment userData("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("user/"))));
    // XDG_DATA_DIRS is a list separated by colons. The first entry is the one used, so "other"
    // does not turn up below.
    TOxScopedEnvironment sharedData("XDG_DATA_DIRS",
        QFile::encodeName(dir.filePath(QStringLiteral("shared")) + u':' + dir.filePath(QStringLiteral("other"))));
    locator.SetPath(QStringLiteral("UI Settings"));
    locator.SetSubPath(QStringLiteral("Layouts"));

    locator.SetLocation(slFileCurrentUser);
    EXPECT_EQ(locator.GetFullPath(), dir.filePath(QStringLiteral("user/HLV/Corvelle/2.0/UI Settings/Layouts")));
    locator.SetLocation(slFileAllUsers);
    EXPECT_EQ(locator.GetFullPath(), dir.filePath(QStringLiteral("shared/HLV/Corvelle/2.0/UI Settings/Layouts")));
}

TEST_F(OxSettingsLocator, FileKindsCannotOpenRegistryKeys)
{
    const QString message = QStringLiteral("ERROR: Call to OpenKey failed.\r\nThe settings locator is setup to use the "
                                           "file system, not the regisstry.");
    TRegistry registry;
    for (TOxLocations location : { slFileCurrentUser, slFileAllUsers, slFileCustomLocation }) {
        locator.SetLocation(location);
        // The create flag is true here, so the failure comes from the kind of location and not
        // from a missing key.
        EXPECT_EQ(OxMessageOf<Exception>([&] { locator.OpenKey(registry, QStringLiteral("Sub"), true); }), message);
        EXPECT_EQ(OxMessageOf<Exception>([&] { locator.OpenRootKey(registry, true); }), message);
    }
}

TEST_F(OxSettingsLocator, RegistryKindsOpenTheirKeyInTheirHive)
{
    locator.SetPath(QStringLiteral("Params"));
    TRegistry registry;
    // The last argument allows creation: with false a missing key gives false, with true it is
    // made and opened.
    EXPECT_FALSE(locator.OpenKey(registry, QStringLiteral("Sub"), false));
    ASSERT_TRUE(locator.OpenKey(registry, QStringLiteral("Sub"), true));
    EXPECT_EQ(registry.RootKey(), TRegRootKey::CurrentUser);
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\HLV\\Corvelle\\2.0\\Params\\Sub"));
    // Opening Sub with creation has also made its parent key, so no creation is needed here.
    ASSERT_TRUE(locator.OpenRootKey(registry, false));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\HLV\\Corvelle\\2.0\\Params"));

    locator.SetLocation(slRegAllUsers);
    // The key made above lies in the current user's hive, so it is missing in this one until the
    // next call creates it.
    EXPECT_FALSE(locator.OpenRootKey(registry, false));
    ASSERT_TRUE(locator.OpenRootKey(registry, true));
    EXPECT_EQ(registry.RootKey(), TRegRootKey::LocalMachine);
    // Looks through a separate registry object, so the answer does not depend on the key the first
    // one has open.
    EXPECT_TRUE(TRegistry(TRegRootKey::LocalMachine).KeyExists(QStringLiteral("Software\\HLV\\Corvelle\\2.0\\Params")));
}
