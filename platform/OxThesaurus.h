#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class MyThes;

// One meaning of a looked-up word: its description ("(adj)|glad") and its
// synonyms.
struct TOxThesaurusMeaning {
    QString Definition;
    QStringList Synonyms;
};

// A MyThes thesaurus: the ".dat" file with its ".idx" index beside it.
class TOxThesaurus {
public:
    TOxThesaurus();
    ~TOxThesaurus();
    TOxThesaurus(const TOxThesaurus&) = delete;
    TOxThesaurus& operator=(const TOxThesaurus&) = delete;

    // The data file's path ("…/th_en_US_v2.dat"); false when it or its index is missing.
    bool Open(const QString& dataFilePath);
    bool IsOpen() const { return FThes != nullptr; }
    QString FilePath() const { return FPath; }
    // The meanings of the word; lower case is tried when the word as given has none.
    QList<TOxThesaurusMeaning> Lookup(const QString& word) const;

    // The system's thesaurus for the language ("en_US"), empty when none is installed.
    static QString SystemThesaurusPath(const QString& language);

private:
    QList<TOxThesaurusMeaning> LookupExact(const QString& word) const;

    std::unique_ptr<MyThes> FThes;
    QString FPath;
    bool FUtf8 = true;
};
