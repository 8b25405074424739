/*
 * Finds the meanings and synonyms of a word in a MyThes thesaurus. Open pairs the data file with
 * its index, creates the MyThes object and settles how text is encoded; Lookup then goes through
 * LookupExact, which converts the word to bytes and the answers back. LookupExact uses FThes
 * unchecked, so it relies on Lookup to have tested it.
 */
#include "OxThesaurus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mythes.hxx>

TOxThesaurus::TOxThesaurus() = default;

TOxThesaurus::~TOxThesaurus() = default;

bool TOxThesaurus::Open(const QString& dataFilePath)
{
    FThes.reset();
    FPath.clear();
    // "th_en_US_v2.dat" gives "th_en_US_v2.idx"; a path without ".dat" just gets ".idx" added.
    QString index = dataFilePath;
    if (index.endsWith(QLatin1String(".dat")))
        index.chop(4);
    index += QStringLiteral(".idx");
    if (!QFileInfo(dataFilePath).isFile() || !QFileInfo(index).isFile())
        return false;
    FThes = std::make_unique<MyThes>(QFile::encodeName(index).constData(), QFile::encodeName(dataFilePath).constData());
    const char* encoding = FThes->get_th_encoding();
    FUtf8 = !encoding || qstricmp(encoding, "UTF-8") == 0;
    FPath = dataFilePath;
    return true;
}

QList<TOxThesaurusMeaning> TOxThesaurus::LookupExact(const QString& word) const
{
    QList<TOxThesaurusMeaning> result;
    const QByteArray text = FUtf8 ? word.toUtf8() : word.toLatin1();
    if (text.isEmpty())
        return result;
    mentry* meanings = nullptr;
    const int count = FThes->Lookup(text.constData(), int(text.size()), &meanings);
    const auto decode
        = [this](const char* bytes) { return FUtf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes); };
    for (int i = 0; i < count; ++i) {
        TOxThesaurusMeaning meaning;
        meaning.Definition = decode(meanings[i].defn ? meanings[i].defn : "");
        for (int j = 0; j < meanings[i].count; ++j)
            meaning.Synonyms << decode(meanings[i].psyns[j]);
        result << meaning;
    }
    // MyThes allocated the meanings, so it frees them, with the count it returned; decode has
    // copied the texts by now.
    if (count > 0)
        FThes->CleanUpAfterLookup(&meanings, count);
    return result;
}

QList<TOxThesaurusMeaning> TOxThesaurus::Lookup(const QString& word) const
{
    if (!FThes)
        return {};
    QList<TOxThesaurusMeaning> result = LookupExact(word.trimmed());
    // "Glad" is tried again as "glad"; a word already in lower case is not looked up twice.
    if (result.isEmpty() && word.trimmed() != word.trimmed().toLower())
        result = LookupExact(word.trimmed().toLower());
    return result;
}

QString TOxThesaurus::SystemThesaurusPath(const QString& language)
{
    const QDir folder(QStringLiteral("/usr/share/mythes"));
    for (const QString& name : { QStringLiteral("th_%1_v2.dat"), QStringLiteral("th_%1.dat") }) {
        const QString path = folder.filePath(name.arg(language));
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}
