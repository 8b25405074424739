#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class Hunspell;

// One Hunspell dictionary with the user's own word list beside it. A
// dictionary is named by its bare name ("en_US"): its ".aff" and ".dic" files
// are looked for in the folders in their order. Words and suggestions are
// converted to and from the dictionary's own encoding.
class TOxSpellChecker {
public:
    TOxSpellChecker();
    ~TOxSpellChecker();
    TOxSpellChecker(const TOxSpellChecker&) = delete;
    TOxSpellChecker& operator=(const TOxSpellChecker&) = delete;

    // A name that names a file in a folder and nothing else: no separator,
    // no "..", not empty.
    static bool IsBareName(const QString& name);

    void SetDictionaryFolders(const QStringList& folders) { FFolders = folders; }
    const QStringList& DictionaryFolders() const { return FFolders; }
    // False (and no dictionary open) when the name is not bare or no folder
    // holds both files.
    bool Open(const QString& dictionary);
    bool IsOpen() const { return FHunspell != nullptr; }
    QString DictionaryName() const { return FName; }

    // The user's words, one a line (UTF-8); read now when the file exists,
    // and appended to by AddWord. Empty: words are added for this run only.
    void SetCustomDictionaryPath(const QString& path);
    QString CustomDictionaryPath() const { return FCustomPath; }

    // True when the dictionary (or the user's words) knows the word; true
    // while no dictionary is open.
    bool Check(const QString& word) const;
    // With primaryOnly, none of the user's own words (added or ignored).
    QStringList Suggest(const QString& word, bool primaryOnly = false) const;
    // Adds the word to the open dictionary and to the user's file.
    bool AddWord(const QString& word);
    // Accepted for this run only.
    void IgnoreWord(const QString& word);

private:
    QByteArray Encode(const QString& word) const;
    QString Decode(const std::string& bytes) const;
    void LoadCustomWords();

    QStringList FFolders;
    QString FName;
    QString FCustomPath;
    QString FEncoding;
    std::unique_ptr<Hunspell> FHunspell;
    QSet<QString> FUserWords;
};
