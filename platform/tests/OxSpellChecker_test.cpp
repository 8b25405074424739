/*
 * Runs the spell checker and the thesaurus against the dictionaries installed on the system, not
 * against made-up ones. A checker is given its folders, then opens a dictionary by name, and only
 * then are words checked, suggested, added or ignored. The tests follow an added word into a
 * second checker through a file, and tell the dictionary's own suggestions from those that come
 * from the user's words.
 */
#include "OxSpellChecker.h"
#include "OxThesaurus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString SystemFolder = QStringLiteral("/usr/share/hunspell");

TEST(SpellChecker, DebiansEnglishMarksAndSuggests)
{
    TOxSpellChecker checker;
    // The first folder doesn't exist: the search has to pass over it and still find en_US in the
    // second.
    checker.SetDictionaryFolders({ QStringLiteral("/nonexistent"), SystemFolder });
    ASSERT_TRUE(checker.Open(QStringLiteral("en_US")));
    EXPECT_FALSE(checker.Check(QStringLiteral("teh")));
    EXPECT_TRUE(checker.Check(QStringLiteral("the")));
    EXPECT_TRUE(checker.Suggest(QStringLiteral("teh")).contains(QStringLiteral("the")));
    // Whether the dictionary lists this word is left open; a non-ASCII word must either pass or
    // get at least one suggestion.
    EXPECT_TRUE(checker.Check(QStringLiteral("naïve")) || !checker.Suggest(QStringLiteral("naïve")).isEmpty());
}

TEST(SpellChecker, AnAddedWordIsKeptForTheNextChecker)
{
    QTemporaryDir temp;
    const QString words = temp.filePath(QStringLiteral("ann.adu"));
    {
        // The block destroys this checker before the next one is set up, so the added word can
        // reach it only through the file.
        TOxSpellChecker checker;
        checker.SetDictionaryFolders({ SystemFolder });
        ASSERT_TRUE(checker.Open(QStringLiteral("en_US")));
        checker.SetCustomDictionaryPath(words);
        ASSERT_FALSE(checker.Check(QStringLiteral("Corvellian")));
        ASSERT_TRUE(checker.AddWord(QStringLiteral("Corvellian")));
        EXPECT_TRUE(checker.Check(QStringLiteral("Corvellian")));
        checker.IgnoreWord(QStringLiteral("zzyzx"));
        EXPECT_TRUE(checker.Check(QStringLiteral("zzyzx")));
    }
    TOxSpellChecker next;
    next.SetDictionaryFolders({ SystemFolder });
    ASSERT_TRUE(next.Open(QStringLiteral("en_US")));
    next.SetCustomDictionaryPath(words);
    EXPECT_TRUE(next.Check(QStringLiteral("Corvellian")));
    EXPECT_FALSE(next.Check(QStringLiteral("zzyzx"))) << "ignored for one run only";
}

TEST(SpellChecker, OnlyBareDictionaryNamesOpen)
{
    QTemporaryDir temp;
    // A dictionary beside the folder list that a path would reach.
    ASSERT_TRUE(QFile::copy(SystemFolder + QStringLiteral("/en_US.aff"), temp.filePath(QStringLiteral("x.aff"))));
    // With a real dictionary at that path, a failed Open below means the name was refused, not
    // that files were missing. The last check opens the same copy by its bare name, which shows
    // that it is usable.
    ASSERT_TRUE(QFile::copy(SystemFolder + QStringLiteral("/en_US.dic"), temp.filePath(QStringLiteral("x.dic"))));
    TOxSpellChecker checker;
    checker.SetDictionaryFolders({ SystemFolder });
    for (const QString& name : { temp.filePath(QStringLiteral("x")), QStringLiteral("../hunspell/en_US"),
             QStringLiteral(".."), QString(), QStringLiteral("missing") })
        EXPECT_FALSE(checker.Open(name)) << name.toStdString();
    EXPECT_FALSE(checker.IsOpen());
    EXPECT_TRUE(checker.Check(QStringLiteral("teh"))) << "nothing open refuses nothing";
    checker.SetDictionaryFolders({ temp.path() });
    EXPECT_TRUE(checker.Open(QStringLiteral("x")));
}

TEST(Thesaurus, HappyGivesGlad)
{
    TOxThesaurus thesaurus;
    const QString path = TOxThesaurus::SystemThesaurusPath(QStringLiteral("en_US"));
    ASSERT_FALSE(path.isEmpty()) << "mythes-en-us is installed by scripts/install-deps.sh";
    ASSERT_TRUE(thesaurus.Open(path));
    QStringList synonyms;
    // The synonyms of all meanings are pooled, since it doesn't matter which meaning lists the
    // word.
    for (const TOxThesaurusMeaning& meaning : thesaurus.Lookup(QStringLiteral("Happy")))
        synonyms << meaning.Synonyms;
    EXPECT_TRUE(synonyms.contains(QStringLiteral("glad"))) << synonyms.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(thesaurus.Lookup(QStringLiteral("qwzxv")).isEmpty());
    EXPECT_FALSE(TOxThesaurus().Open(QStringLiteral("/nonexistent.dat")));
}

} // namespace

namespace {

TEST(SpellChecker, PrimaryOnlySuggestionsLeaveOutTheUsersWords)
{
    TOxSpellChecker checker;
    checker.SetDictionaryFolders({ SystemFolder });
    ASSERT_TRUE(checker.Open(QStringLiteral("en_US")));
    ASSERT_TRUE(checker.AddWord(QStringLiteral("Corvellian")));
    checker.IgnoreWord(QStringLiteral("Corvellion"));
    const QStringList all = checker.Suggest(QStringLiteral("Corvelian"));
    // Without this the checks on the primary list would prove little: the added word, one letter
    // longer than the misspelling, has to be suggested when the user's words count.
    ASSERT_TRUE(all.contains(QStringLiteral("Corvellian"))) << all.join(QLatin1Char(',')).toStdString();
    const QStringList primary = checker.Suggest(QStringLiteral("Corvelian"), true);
    EXPECT_FALSE(primary.contains(QStringLiteral("Corvellian")));
    EXPECT_FALSE(primary.contains(QStringLiteral("Corvellion")));
    // Guards against a primary list that is simply empty: the dictionary's own words must still
    // come.
    EXPECT_TRUE(checker.Suggest(QStringLiteral("teh"), true).contains(QStringLiteral("the")));
}

} // namespace
