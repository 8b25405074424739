#pragma once

#include "OxStringList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TDMLocators;

// The spell checker's configuration entries, kept in the user settings store
// under the key "SpellChecker" (one String value per entry). The checker
// reads an entry through EntryOf, which gives the default for an entry that
// is missing or empty.
class TOxSpellCheckSettings {
public:
    // Raises "There can only be one instance of TOxSpellCheckSettings per
    // application" when one exists.
    TOxSpellCheckSettings();
    ~TOxSpellCheckSettings();
    TOxSpellCheckSettings(const TOxSpellCheckSettings&) = delete;
    TOxSpellCheckSettings& operator=(const TOxSpellCheckSettings&) = delete;

    static TOxSpellCheckSettings* Instance();

    // Reads the entries; a store that cannot be opened leaves them as they are.
    void Load(TDMLocators& locators);
    // Rebuilds the key from the entries.
    void Save(TDMLocators& locators);

    TOxStringList Entries;

    QString ReadString(const QString& key, const QString& defaultValue) const;
    void WriteString(const QString& key, const QString& value);
};

// The checker's entries and their defaults.
namespace OxSpell {
inline const QString MainDictionary = QStringLiteral("MainDictionary");
inline const QString CustomDictionary = QStringLiteral("ActiveCustomDictionary");
inline const QString Options = QStringLiteral("Options");
inline const QString DefaultMainDictionary = QStringLiteral("en_US");
inline const QString DefaultCustomDictionary = QStringLiteral("%UserName%.adu");
} // namespace OxSpell

// The checker's options, kept as the names of those switched on, comma-separated.
enum TOxSpellOption : quint32 {
    soHtml = 1u << 0,
    soUpperCase = 1u << 1,
    soDualCapitals = 1u << 2,
    soQuoted = 1u << 3,
    soPrimaryOnly = 1u << 4,
    soNumbers = 1u << 5,
    soLiveSpelling = 1u << 6,
    soAbbreviations = 1u << 7,
    soInternetAddresses = 1u << 8,
    soLiveCorrect = 1u << 9,
    soRepeatedWords = 1u << 10,
};
// All but quoted and primary only.
constexpr quint32 OxDefaultSpellOptions = soHtml | soUpperCase | soDualCapitals | soNumbers | soLiveSpelling
    | soAbbreviations | soInternetAddresses | soLiveCorrect | soRepeatedWords;
QString OxSpellOptionsToText(quint32 options);
quint32 OxSpellOptionsFromText(const QString& text);
// The option names in order with their captions, for the configuration dialog.
QList<QPair<TOxSpellOption, QString>> OxSpellOptionCaptions();

// The dictionary folders in order: the data folder's "Dictionaries", the
// folder "Dictionaries" beside the program, then the system's Hunspell folder.
QStringList OxSpellDictionaryFolders(const QString& dataFolder, const QString& programFolder);
// "%UserName%" expanded; a name that is not bare gives the default.
QString OxExpandDictionaryName(const QString& name, const QString& userName, const QString& defaultName);

// Whether the checker looks at the word at all with these options ("ignore"
// upper case, words with numbers, Internet addresses).
bool OxSpellShouldCheck(const QString& word, quint32 options);

// What the checker's walk stops at.
enum TOxSpellFindingKind {
    sfkMisspelled,
    // "DUal": two capitals before lower case letters; the suggestion mends them.
    sfkDualCapitals,
    // The same word again right after itself.
    sfkRepeated,
};

struct TOxSpellFinding {
    int Start = 0;
    int Length = 0;
    TOxSpellFindingKind Kind = sfkMisspelled;
    QString Word;
    // The mended word of a dual-capitals finding; empty otherwise.
    QString Suggestion;
};

// Walks the text from the position as the checker does with the options and
// gives what it stops at; known tells whether the dictionary accepts a word.
// The options at work here: upper case, numbers and Internet addresses
// (skipped), HTML (tags and entities skipped), quoted (lines beginning with
// ">" skipped), abbreviations (a capitalised word of up to four letters or a
// dotted series, followed by "."), dual capitals and repeated words.
QList<TOxSpellFinding> OxSpellWalk(
    const QString& text, quint32 options, const std::function<bool(const QString& word)>& known, int from = 0);
