/*
 * Tests TOxRegistryStore, which opens keys below a configured path and reads and writes values in
 * the open key. An environment variable points the registry root at a temporary directory for the
 * length of a test. The tests set the path, open a key, then write or read through it. Some of
 * them also go through TRegistry directly, to plant values or to confirm where a key really
 * landed.
 */
#include "OxPlatformRegistry.h"
#include "OxRegistry.h"
#include "OxTestSupport.h"
#include "OxUExceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Returns the text of an EOxOpenKeyFailed. Other exception types pass through and fail the test,
// and a call that succeeds gives a marker that matches no expected text.
QString OpenKeyFailure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOxOpenKeyFailed& error) {
        return error.Text();
    }
    return QStringLiteral("(nothing raised)");
}

class OxRegistryStore : public ::testing::Test {
protected:
    // The order is needed: the directory must exist before the variable names it, and the variable
    // must be set before the store is constructed.
    QTemporaryDir dir;
    TOxScopedEnvironment registryRoot { TRegistry::RootEnvironmentVariable, QFile::encodeName(dir.path()) };
    TOxRegistryStore store;
};

} // namespace

TEST_F(OxRegistryStore, ABlankPathIsRefused)
{
    const QString invalid = QStringLiteral("Fail to open the registry key, the path specified is invalid.");
    // A path of blanks counts as empty. Opening raises, while KeyExists just answers false, even
    // for a name that is not empty.
    for (const QString& path : { QString(), QStringLiteral("   ") }) {
        store.SetPath(path);
        EXPECT_EQ(OpenKeyFailure([&] { store.OpenKey(QStringLiteral("Sub"), true); }), invalid);
        EXPECT_EQ(OpenKeyFailure([&] { store.OpenKeyReadOnly(QStringLiteral("Sub")); }), invalid);
        EXPECT_FALSE(store.KeyExists(QString()));
        EXPECT_FALSE(store.KeyExists(QStringLiteral("Software")));
    }
}

TEST_F(OxRegistryStore, AMissingKeyFailsToOpen)
{
    store.SetPath(QStringLiteral("Software\\HLV"));
    const QString failed = QStringLiteral("Fail to open the registry key.");
    EXPECT_EQ(OpenKeyFailure([&] { store.OpenKey(QStringLiteral("Missing"), false); }), failed);
    EXPECT_EQ(OpenKeyFailure([&] { store.OpenKeyReadOnly(QStringLiteral("Missing")); }), failed);
    // The check above has already shown that this call raises, so the block only has to look at
    // the category and event number.
    try {
        store.OpenKeyReadOnly(QStringLiteral("Missing"));
    } catch (const EOxOpenKeyFailed& error) {
        EXPECT_EQ(error.Category(), 7);
        EXPECT_EQ(error.EventId(), 800u);
    }
}

TEST_F(OxRegistryStore, KeysLieBelowThePathFromTheRoot)
{
    store.SetPath(QStringLiteral("Software\\HLV"));
    // The leading backslash does not lead back to the top of the hive; the key is still created
    // below the path, as the full name on the next line shows.
    store.OpenKey(QStringLiteral("\\Licence"), true);
    EXPECT_TRUE(TRegistry().KeyExists(QStringLiteral("Software\\HLV\\Licence")));
    EXPECT_TRUE(store.KeyExists(QStringLiteral("\\Licence")));
    // Key names ignore case, and an empty name stands for the path itself.
    EXPECT_TRUE(store.KeyExists(QStringLiteral("licence")));
    EXPECT_TRUE(store.KeyExists(QString()));
    EXPECT_FALSE(store.KeyExists(QStringLiteral("\\\\Licence\\Deeper")));

    // A second open starts again at the path, not below the open key.
    store.OpenKey(QStringLiteral("Other"), true);
    EXPECT_FALSE(store.KeyExists(QStringLiteral("Licence\\Other")));
    EXPECT_TRUE(store.KeyExists(QStringLiteral("Other")));
    // A leading backslash in the path makes no difference either, so the same keys are found.
    store.SetPath(QStringLiteral("\\Software\\HLV"));
    EXPECT_TRUE(store.KeyExists(QStringLiteral("Other")));
}

TEST_F(OxRegistryStore, StringsAndDateTimesComeBack)
{
    store.SetPath(QStringLiteral("Software\\HLV"));
    store.OpenKey(QStringLiteral("Values"), true);
    store.WriteString(QStringLiteral("Name"), QStringLiteral("value \u00FC"));
    // The fraction .75 has an exact binary form, so the value can be compared for equality after
    // the round trip.
    store.WriteDateTime(QStringLiteral("When"), TOxDateTime(45000.75));
    store.CloseKey();

    // A second store reads the values back, so they cannot come from state kept in the writer. It
    // looks up "name" for "Name", and its key is read-only, so writing raises.
    TOxRegistryStore reader;
    reader.SetPath(QStringLiteral("Software\\HLV"));
    reader.OpenKeyReadOnly(QStringLiteral("Values"));
    QString text;
    TOxDateTime when;
    ASSERT_TRUE(reader.ReadString(QStringLiteral("name"), text));
    EXPECT_EQ(text, QStringLiteral("value \u00FC"));
    ASSERT_TRUE(reader.ReadDateTime(QStringLiteral("When"), when));
    EXPECT_EQ(when, TOxDateTime(45000.75));
    EXPECT_THROW(reader.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
}

TEST_F(OxRegistryStore, ReadsOfAnotherTypeOrAMissingValueAnswerFalse)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\HLV\\Values"), true));
    registry.WriteInteger(QStringLiteral("Number"), 5);
    // Text that looks like a date is not parsed into one, and the three bytes of the next value
    // are too few for a date and time. The reads answer false instead of raising.
    registry.WriteString(QStringLiteral("Text"), QStringLiteral("2024-01-01"));
    registry.WriteBinaryData(QStringLiteral("Short"), QByteArray("abc"));

    store.SetPath(QStringLiteral("Software\\HLV"));
    store.OpenKeyReadOnly(QStringLiteral("Values"));
    QString text;
    TOxDateTime when;
    EXPECT_FALSE(store.ReadString(QStringLiteral("Number"), text));
    EXPECT_FALSE(store.ReadString(QStringLiteral("Missing"), text));
    EXPECT_FALSE(store.ReadDateTime(QStringLiteral("Text"), when));
    EXPECT_FALSE(store.ReadDateTime(QStringLiteral("Short"), when));
    EXPECT_FALSE(store.ReadDateTime(QStringLiteral("Number"), when));
}

TEST_F(OxRegistryStore, TheRootChoosesTheHive)
{
    EXPECT_EQ(store.GetRoot(), HKEY_CURRENT_USER);
    store.SetPath(QStringLiteral("Software\\HLV"));
    // Changing the root keeps the path, so opening the empty name creates Software\HLV in the
    // machine hive only.
    store.SetRoot(HKEY_LOCAL_MACHINE);
    store.OpenKey(QString(), true);
    store.WriteString(QStringLiteral("Where"), QStringLiteral("machine"));
    EXPECT_TRUE(TRegistry(TRegRootKey::LocalMachine).KeyExists(QStringLiteral("Software\\HLV")));
    EXPECT_FALSE(TRegistry(TRegRootKey::CurrentUser).KeyExists(QStringLiteral("Software\\HLV")));

    // Back in the user hive the same path was never created, so the key is absent and opening it
    // raises.
    store.SetRoot(HKEY_CURRENT_USER);
    EXPECT_FALSE(store.KeyExists(QString()));
    EXPECT_THROW(store.OpenKeyReadOnly(QString()), EOxOpenKeyFailed);
}
