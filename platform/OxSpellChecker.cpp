/*
 * Checks spelling and offers suggestions through Hunspell, with the user's own words added to the
 * loaded dictionary at run time. Open picks the files, notes their encoding and then loads the
 * custom words; Encode and Decode use that encoding for what passes to and from Hunspell.
 * FUserWords remembers the added and ignored words, so that Suggest can leave them out.
 */
#include "OxSpellChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <hunspell/hunspell.hxx>

TOxSpellChecker::TOxSpellChecker() = default;

// Defined here, where Hunspell is a complete type: the unique_ptr cannot delete the
// forward-declared class of the header.
TOxSpellChecker::~TOxSpellChecker() = default;

bool TOxSpellChecker::IsBareName(const QString& name)
{
    // A null character would end the path early once it is passed on as a C string.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QChar(0));
}

bool TOxSpellChecker::Open(const QString& dictionary)
{
    // Dropped before any check, so a failed Open leaves no earlier dictionary in use.
    FHunspell.reset();
    FName.clear();
    if (!IsBareName(dictionary))
        return false;
    for (const QString& folder : FFolders) {
        if (folder.isEmpty())
            continue;
        const QString aff = QDir(folder).filePath(dictionary + QStringLiteral(".aff"));
        const QString dic = QDir(folder).filePath(dictionary + QStringLiteral(".dic"));
        // A folder with only one of the pair is passed over; the first with both wins.
        if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile())
            continue;
        FHunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
        // Must be set before LoadCustomWords, whose Encode calls depend on it.
        FEncoding = QString::fromLatin1(FHunspell->get_dict_encoding().c_str());
        FName = dictionary;
        LoadCustomWords();
        return true;
    }
    return false;
}

void TOxSpellChecker::SetCustomDictionaryPath(const QString& path)
{
    FCustomPath = path;
    LoadCustomWords();
}

void TOxSpellChecker::LoadCustomWords()
{
    if (!FHunspell || FCustomPath.isEmpty())
        return;
    QFile file(FCustomPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Trimming also takes the carriage return off a CRLF line: "Qt\r" is added as "Qt".
        const QString word = QString::fromUtf8(line).trimmed();
        if (!word.isEmpty()) {
            FHunspell->add(Encode(word).toStdString());
            FUserWords.insert(word);
        }
    }
}

QByteArray TOxSpellChecker::Encode(const QString& word) const
{
    if (FEncoding.isEmpty() || FEncoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        return word.toUtf8();
    QStringEncoder encoder(FEncoding.toLatin1().constData());
    // An encoding Qt does not know falls back to UTF-8, as in Decode, so both directions agree.
    return encoder.isValid() ? QByteArray(encoder.encode(word)) : word.toUtf8();
}

QString TOxSpellChecker::Decode(const std::string& bytes) const
{
    const QByteArray raw = QByteArray::fromStdString(bytes);
    if (FEncoding.isEmpty() || FEncoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(raw);
    QStringDecoder decoder(FEncoding.toLatin1().constData());
    return decoder.isValid() ? QString(decoder.decode(raw)) : QString::fromUtf8(raw);
}

bool TOxSpellChecker::Check(const QString& word) const
{
    if (!FHunspell || word.isEmpty())
        return true;
    return FHunspell->spell(Encode(word).toStdString());
}

QStringList TOxSpellChecker::Suggest(const QString& word, bool primaryOnly) const
{
    QStringList result;
    if (!FHunspell || word.isEmpty())
        return result;
    for (const std::string& suggestion : FHunspell->suggest(Encode(word).toStdString())) {
        const QString decoded = Decode(suggestion);
        if (!primaryOnly || !FUserWords.contains(decoded))
            result << decoded;
    }
    return result;
}

bool TOxSpellChecker::AddWord(const QString& word)
{
    const QString trimmed = word.trimmed();
    // The file holds one word a line, so a word with a line break would read back as two.
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('\n')))
        return false;
    if (FHunspell)
        FHunspell->add(Encode(trimmed).toStdString());
    FUserWords.insert(trimmed);
    if (FCustomPath.isEmpty())
        return true;
    // From here a false result means only that saving failed: the word already counts for this
    // run.
    QFile file(FCustomPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(trimmed.toUtf8() + '\n') >= 0;
}

void TOxSpellChecker::IgnoreWord(const QString& word)
{
    if (FHunspell && !word.isEmpty()) {
        FHunspell->add(Encode(word).toStdString());
        FUserWords.insert(word);
    }
}
