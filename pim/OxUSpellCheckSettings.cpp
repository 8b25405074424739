/*
 * Keeps the user's spell-check settings and finds the words in a text that deserve a report. One
 * settings object per application holds name and value pairs in memory, filled by Load and written
 * back by Save; separate helpers convert option bits to and from text and settle dictionary
 * folders and names. OxSpellWalk does the checking: it marks markup and quoted lines, then steps
 * through the text word by word, applying the option tests in a fixed order and asking the
 * dictionary callback last. Findings come out in text order.
 */
#include "OxUSpellCheckSettings.h"

#include "OxDMGlobalSettings.h"
#include "OxSpellChecker.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxXMLStore.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// Does not own the object: the constructor sets it and the destructor clears it, so Instance() is
// null outside that lifetime.
TOxSpellCheckSettings* gInstance = nullptr;

const QLatin1String KeyName("SpellChecker");

// The position is the bit number, from "Html" at bit 0 to "RepeatedWords" at bit 10. Both text
// converters rely on it, so the order must agree with the TOxSpellOption values.
const char* const OptionNames[] = { "Html", "UpperCase", "DualCapitals", "Quoted", "PrimaryOnly", "Numbers",
    "LiveSpelling", "Abbreviations", "InternetAddresses", "LiveCorrect", "RepeatedWords" };

} // namespace

TOxSpellCheckSettings::TOxSpellCheckSettings()
{
    // Throws before gInstance is touched. A constructor that throws runs no destructor, so the
    // first instance stays registered.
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
        // When the key does not exist, Entries is left as it was.
        if (TOxXMLKey* key = store.RootKey()->OpenKey(KeyName, false))
            key->GetValues(Entries);
    });
}

void TOxSpellCheckSettings::Save(TDMLocators& locators)
{
    WithUserSettings(locators, true, [&](TOxXMLStore& store) {
        // The old key goes first, so that names no longer in Entries do not survive in the store.
        store.RootKey()->DeleteKey(KeyName);
        TOxXMLKey* key = store.RootKey()->OpenKey(KeyName, true);
        for (int i = 0; i < Entries.GetCount(); ++i)
            key->WriteString(Entries.GetName(i), Entries.GetValueFromIndex(i));
    });
}

QString TOxSpellCheckSettings::ReadString(const QString& key, const QString& defaultValue) const
{
    const QString value = Entries.GetValue(key);
    // A stored empty value cannot be told from a missing one; both give the default.
    return value.isEmpty() ? defaultValue : value;
}

void TOxSpellCheckSettings::WriteString(const QString& key, const QString& value)
{
    Entries.SetValue(key, value);
}

QString OxSpellOptionsToText(quint32 options)
{
    QStringList names;
    // Bits without a name are left out. Options 0x21 has bits 0 and 5 set and gives
    // "Html,Numbers".
    for (int bit = 0; bit < int(std::size(OptionNames)); ++bit)
        if (options & (1u << bit))
            names << QLatin1String(OptionNames[bit]);
    return names.join(QLatin1Char(','));
}

quint32 OxSpellOptionsFromText(const QString& text)
{
    // Blank text means the default options, not an empty set.
    if (text.trimmed().isEmpty())
        return OxDefaultSpellOptions;
    quint32 options = 0;
    // Case and surrounding blanks do not matter and unknown names add nothing: " html, NUMBERS"
    // gives 0x21, while a text of unknown names alone gives 0.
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
    // Listed in the order data folder, program folder, system folder. Whether they exist is not
    // checked here.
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
    // Tested after the replacement, because the user name may bring in characters a bare name must
    // not have. The default then gets the same treatment, and when that fails too the result is
    // empty.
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
    // Each option only takes words out. The upper-case test asks for a missing lower-case letter,
    // so it drops "NASA" and, having no letters at all, "123" as well.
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

namespace {

bool IsLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c == QChar::LineSeparator;
}

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.category() == QChar::Mark_NonSpacing;
}

// Marks what the walk never looks at: tags and entities, quoted lines.
QList<bool> SkippedChars(const QString& text, quint32 options)
{
    // One flag per character of the text, so the walk can use the same index for both.
    QList<bool> skipped(text.size(), false);
    const qsizetype n = text.size();
    if (options & soQuoted) {
        bool lineStart = true;
        for (qsizetype i = 0; i < n; ++i) {
            if (IsLineBreak(text.at(i))) {
                lineStart = true;
                continue;
            }
            // Blanks at the start of a line do not end the line start, so "  > text" counts as
            // quoted too.
            if (lineStart && text.at(i).isSpace() && !IsLineBreak(text.at(i)))
                continue;
            if (lineStart && text.at(i) == QLatin1Char('>')) {
                while (i < n && !IsLineBreak(text.at(i)))
                    skipped[i++] = true;
                // The inner loop stops on the line break or the end. Stepping back lets the outer
                // loop visit the break itself and set lineStart for the next line.
                --i;
            }
            lineStart = false;
        }
    }
    if (options & soHtml) {
        // A letter must follow "<", after at most one of "/", "!" and "?", so "a < b" is not taken
        // for a tag. The dot matches line breaks, which lets a comment run over several lines.
        static const QRegularExpression markup(
            QStringLiteral("<[/!?]?[A-Za-z][^<>]*>|<!--.*?-->|&(?:#\\d+|#x[0-9A-Fa-f]+|[A-Za-z]+);"),
            QRegularExpression::DotMatchesEverythingOption);
        auto it = markup.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            for (qsizetype i = match.capturedStart(); i < match.capturedEnd(); ++i)
                skipped[i] = true;
        }
    }
    return skipped;
}

bool IsInternetAddress(const QString& token)
{
    return token.contains(QLatin1Char('@')) || token.contains(QLatin1String("://"))
        || token.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

bool IsDualCapitals(const QString& word)
{
    // Exactly two capitals and then only lower case: "THe" qualifies, "TH" is too short and "THE"
    // has a third capital.
    if (word.size() < 3 || !word.at(0).isUpper() || !word.at(1).isUpper())
        return false;
    for (qsizetype i = 2; i < word.size(); ++i)
        if (!word.at(i).isLower())
            return false;
    return true;
}

bool IsAbbreviation(const QString& text, qsizetype start, qsizetype end)
{
    if (end >= text.size() || text.at(end) != QLatin1Char('.'))
        return false;
    const qsizetype length = end - start;
    // "e.g.", "U.S.": single letters between dots.
    const bool dottedBefore = length == 1 && start >= 2 && text.at(start - 1) == QLatin1Char('.');
    // Covers the first letter, which has no dot before it. In "U.S." the "U" passes here because
    // "S" and a dot follow, and the "S" passes through dottedBefore.
    const bool dottedAfter = length == 1 && end + 1 < text.size() && text.at(end + 1).isLetter()
        && (end + 2 >= text.size() || text.at(end + 2) == QLatin1Char('.'));
    if (dottedBefore || dottedAfter)
        return true;
    // Otherwise a word of up to four characters with a capital first and a dot behind counts, such
    // as "Dr." or "Prof.".
    return length <= 4 && text.at(start).isUpper();
}

} // namespace

QList<TOxSpellFinding> OxSpellWalk(
    const QString& text, quint32 options, const std::function<bool(const QString& word)>& known, int from)
{
    QList<TOxSpellFinding> findings;
    const QList<bool> skipped = SkippedChars(text, options);
    const qsizetype n = text.size();
    // The last word, kept only while nothing but blanks follows it. Line breaks, punctuation,
    // skipped characters and addresses clear it, so "the the" is a repetition and "the, the" is
    // not.
    QString previous;
    // Clamped to the text, so a negative start means the beginning and one past the end gives no
    // findings.
    qsizetype i = qBound(qsizetype(0), qsizetype(from), n);
    // A walk that starts inside a word starts after it.
    while (i > 0 && i < n && IsWordChar(text.at(i)) && IsWordChar(text.at(i - 1)))
        ++i;
    // Each pass must move i forward before it continues, or the walk would not end.
    while (i < n) {
        const QChar c = text.at(i);
        if (skipped.at(i)) {
            previous.clear();
            ++i;
            continue;
        }
        if (c.isSpace()) {
            if (IsLineBreak(c))
                previous.clear();
            ++i;
            continue;
        }
        // A blank-separated token: an Internet address is skipped whole.
        qsizetype tokenEnd = i;
        while (tokenEnd < n && !text.at(tokenEnd).isSpace() && !skipped.at(tokenEnd))
            ++tokenEnd;
        if ((options & soInternetAddresses) && IsInternetAddress(text.mid(i, tokenEnd - i))) {
            previous.clear();
            i = tokenEnd;
            continue;
        }
        if (!IsWordChar(c)) {
            previous.clear();
            ++i;
            continue;
        }
        qsizetype end = i;
        // An apostrophe, straight or curly, belongs to the word only when a word character
        // follows: "don't" is one word, while "dogs' " ends before the mark.
        while (end < n && !skipped.at(end)
            && (IsWordChar(text.at(end))
                || ((text.at(end) == QLatin1Char('\'') || text.at(end) == QChar(0x2019)) && end + 1 < n
                    && IsWordChar(text.at(end + 1)) && end > i)))
            ++end;
        const QString word = text.mid(i, end - i);
        const int start = int(i);
        // Moved on before the tests, so each continue below goes on behind this word.
        i = end;
        TOxSpellFinding finding;
        finding.Start = start;
        finding.Length = int(word.size());
        finding.Word = word;
        // Compared before previous is replaced. Since previous is set for words the options leave
        // out as well, "the the the" gives two findings.
        const bool repeated = !previous.isEmpty() && previous.compare(word, Qt::CaseInsensitive) == 0;
        previous = word;
        // A repetition is reported first and ends the tests, so the same word is not reported a
        // second time for its spelling.
        if ((options & soRepeatedWords) && repeated) {
            finding.Kind = sfkRepeated;
            findings << finding;
            continue;
        }
        if (!OxSpellShouldCheck(word, options))
            continue;
        if ((options & soAbbreviations) && IsAbbreviation(text, start, end))
            continue;
        if ((options & soDualCapitals) && IsDualCapitals(word)) {
            finding.Kind = sfkDualCapitals;
            // Lowers everything behind the first letter: "THe" becomes "The".
            finding.Suggestion = word.left(1) + word.mid(1).toLower();
            findings << finding;
            continue;
        }
        // Reached only by words that passed the tests above. Without a callback no unknown words
        // are reported, just repetitions and dual capitals.
        if (known && !known(word))
            findings << finding;
    }
    return findings;
}
