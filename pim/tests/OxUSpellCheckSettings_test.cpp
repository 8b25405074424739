/*
 * Runs the spell-check settings through a save, a restart and a reload, then tests the helpers
 * that turn option text, dictionary names and words into decisions. The first test writes entries
 * through one settings object, stores them through the user's locators and reads them back with a
 * second object. The second test needs no store, since its helpers work from their arguments
 * alone.
 */
#include "OxUSpellCheckSettings.h"
#include "OxXMLStore.h"
#include "support/OxSettingsUserSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SpellCheckSettings, EntriesLiveInTheUserStoreAndAreRewrittenWhole)
{
    // The inner braces end the first settings object before the second is built; a second one made
    // while the first lives throws, as the first check shows.
    TOxSettingsUser user;
    {
        TOxSpellCheckSettings settings;
        EXPECT_THROW(TOxSpellCheckSettings(), std::exception) << "one per process";
        settings.Load(*user.Locators);
        EXPECT_EQ(settings.Entries.GetCount(), 0);
        // An empty entry reads as the default.
        EXPECT_EQ(
            settings.ReadString(OxSpell::MainDictionary, OxSpell::DefaultMainDictionary), QStringLiteral("en_US"));
        settings.WriteString(OxSpell::MainDictionary, QStringLiteral("en_GB"));
        settings.WriteString(QStringLiteral("Dropped"), QStringLiteral("soon gone"));
        // The value itself holds an equals sign, a comma and a percent escape, so reading it back
        // unchanged proves that none of them is taken for a separator or decoded.
        settings.WriteString(OxSpell::Options, QStringLiteral("Html=1,%25"));
        settings.Save(*user.Locators);
        // The first Save already stored this key, so a Save that just added or overwrote entries
        // would leave it behind and the count after the restart would be 3.
        settings.WriteString(QStringLiteral("Dropped"), QString());
        settings.Save(*user.Locators);
    }
    user.Restart();
    TOxSpellCheckSettings again;
    again.Load(*user.Locators);
    EXPECT_EQ(again.ReadString(OxSpell::MainDictionary, QString()), QStringLiteral("en_GB"));
    EXPECT_EQ(again.ReadString(OxSpell::Options, QString()), QStringLiteral("Html=1,%25"));
    EXPECT_EQ(again.Entries.IndexOfName(QStringLiteral("Dropped")), -1) << "the key was rebuilt";
    EXPECT_EQ(again.Entries.GetCount(), 2);
}

TEST(SpellCheckSettings, OptionsAndNames)
{
    // Empty text stands for the defaults, not for a set with no options.
    EXPECT_EQ(OxSpellOptionsFromText(QString()), OxDefaultSpellOptions);
    EXPECT_EQ(OxSpellOptionsFromText(OxSpellOptionsToText(soQuoted | soNumbers)), quint32(soQuoted | soNumbers));
    EXPECT_FALSE(OxDefaultSpellOptions & (soQuoted | soPrimaryOnly));
    // Dictionary names from settings are bare names.
    struct TCase {
        QString Name;
        QString Expanded;
    };
    // A name with a path in it is not shortened to its last part: the fallback pattern replaces it
    // whole and is then expanded, so "/tmp/x" becomes "ann.dflt" and not "x".
    for (const TCase& row : QList<TCase> {
             { QStringLiteral("%UserName%.adu"), QStringLiteral("ann.adu") },
             { QStringLiteral("../../etc/passwd"), QStringLiteral("ann.dflt") },
             { QStringLiteral("/tmp/x"), QStringLiteral("ann.dflt") },
             { QStringLiteral(".."), QStringLiteral("ann.dflt") },
         })
        EXPECT_EQ(
            OxExpandDictionaryName(row.Name, QStringLiteral("ann"), QStringLiteral("%UserName%.dflt")), row.Expanded)
            << row.Name.toStdString();
    EXPECT_EQ(OxSpellDictionaryFolders(QStringLiteral("/d"), QStringLiteral("/p")),
        QStringList({ QStringLiteral("/d/Dictionaries"), QStringLiteral("/p/Dictionaries"),
            QStringLiteral("/usr/share/hunspell") }));
    // A set option means that such words are skipped: "NASA" is left out with soUpperCase but
    // checked with 0.
    EXPECT_FALSE(OxSpellShouldCheck(QStringLiteral("NASA"), soUpperCase));
    EXPECT_TRUE(OxSpellShouldCheck(QStringLiteral("NASA"), 0));
    EXPECT_FALSE(OxSpellShouldCheck(QStringLiteral("abc1"), soNumbers));
    EXPECT_FALSE(OxSpellShouldCheck(QStringLiteral("www.x"), soInternetAddresses));
}

} // namespace
