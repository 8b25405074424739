#include "OxUSpellCheckSettings.h"

#include "OxDMGlobalSettings.h"
#include "OxSpellChecker.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxXMLStore.h"

#include <QDir>

namespace {

TOxSpellCheckSettings* gInstance = nullptr;

const QLatin1String KeyName("SpellChecker");

const char* const OptionNames[] = { "Html", "UpperCase", "DualCapitals", "Quoted", "PrimaryOnly", "Numbers",
    "LiveSpelling", "Abbreviations", "InternetAddresses", "LiveCorrect", "RepeatedWords" };

} // namespace

TOxSpellCheckSettings::TOxSpellCheckSettings()
{
    if (gInstance)
        throw Exception(QStringLiteral("There can only be one instance of TOxSpellCheckSettings per application"));
    gInstance = this;
}

TOxSpellCheckSettings::~TOxSpellCheckSettings()
{
    if (gInstance == this)
        gInstance = nullptr;
}

TOxSpellCheckSettings* TOxSpellCheckSettings::Instance()
{
    return gInstance;
}

void TOxSpellCheckSettings::Load(TDMLocators& locators)
{
    WithUserSettings(locators, false, [&](TOxXMLStore& store) {
        if (TOxXMLKey* key = store.RootKey()->OpenKey(KeyName, false))
            key->GetValues(Entries);
    });
}

void TOxSpellCheckSettings::Save(TDMLocators& locators)
{
    WithUserSettings(locators, true, [&](TOxXMLStore& store) {
        store.RootKey()->DeleteKey(KeyName);
        TOxXMLKey* key = store.RootKey()->OpenKey(KeyName, true);
        for (int i = 0; i < Entries.GetCount(); ++i)
            key->WriteString(Entries.GetName(i), Entries.GetValueFromIndex(i));
    });
}

QString TOxSpellCheckSettings::ReadString(const QString& key, const QString& defaultValue) const
{
    const QString value = Entries.GetValue(key);
    return value.isEmpty() ? defaultValue : value;
}

void TOxSpellCheckSettings::WriteString(const QString& key, const QString& value)
{
    Entries.SetValue(key, value);
}

QString OxSpellOptionsToText(quint32 options)
{
    QStringList names;
    for (int bit = 0; bit < int(std::size(OptionNames)); ++bit)
        if (options & (1u << bit))
            names << QLatin1String(OptionNames[bit]);
    return names.join(QLatin1Char(','));
}

quint32 OxSpellOptionsFromText(const QString& text)
{
    if (text.trimmed().isEmpty())
        return OxDefaultSpellOptions;
    quint32 options = 0;
    for (const QString& name : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        for (int bit = 0; bit < int(std::size(OptionNames)); ++bit)
            if (name.trimmed().compare(QLatin1String(OptionNames[bit]), Qt::CaseInsensitive) == 0)
                options |= 1u << bit;
    return options;
}

QList<QPair<TOxSpellOption, QString>> OxSpellOptionCaptions()
{
    return {
        { soHtml, QStringLiteral("Ignore HTML and XML tags") },
        { soUpperCase, QStringLiteral("Ignore words in UPPER CASE") },
        { soDualCapitals, QStringLiteral("Correct DUal CApitals") },
        { soQuoted, QStringLiteral("Ignore quoted lines") },
        { soPrimaryOnly, QStringLiteral("Suggest from the main dictionary only") },
        { soNumbers, QStringLiteral("Ignore words with numbers") },
        { soLiveSpelling, QStringLiteral("Check spelling as you type") },
        { soAbbreviations, QStringLiteral("Ignore abbreviations") },
        { soInternetAddresses, QStringLiteral("Ignore Internet and file addresses") },
        { soLiveCorrect, QStringLiteral("Correct as you type") },
        { soRepeatedWords, QStringLiteral("Report repeated words") },
    };
}

QStringList OxSpellDictionaryFolders(const QString& dataFolder, const QString& programFolder)
{
    QStringList folders;
    if (!dataFolder.isEmpty())
        folders << JoinPath(dataFolder, QStringLiteral("Dictionaries"));
    if (!programFolder.isEmpty())
        folders << JoinPath(programFolder, QStringLiteral("Dictionaries"));
    folders << QStringLiteral("/usr/share/hunspell");
    return folders;
}

QString OxExpandDictionaryName(const QString& name, const QString& userName, const QString& defaultName)
{
    QString expanded = name;
    expanded.replace(QStringLiteral("%UserName%"), userName, Qt::CaseInsensitive);
    if (!TOxSpellChecker::IsBareName(expanded)) {
        expanded = defaultName;
        expanded.replace(QStringLiteral("%UserName%"), userName, Qt::CaseInsensitive);
    }
    return TOxSpellChecker::IsBareName(expanded) ? expanded : QString();
}

bool OxSpellShouldCheck(const QString& word, quint32 options)
{
    if (word.isEmpty())
        return false;
    bool hasDigit = false;
    bool hasLower = false;
    for (const QChar c : word) {
        hasDigit = hasDigit || c.isDigit();
        hasLower = hasLower || c.isLower();
    }
    if ((options & soNumbers) && hasDigit)
        return false;
    if ((options & soUpperCase) && !hasLower)
        return false;
    if ((options & soInternetAddresses)
        && (word.contains(QLatin1Char('@')) || word.contains(QLatin1String("://"))
            || word.startsWith(QLatin1String("www."), Qt::CaseInsensitive)))
        return false;
    return true;
}
