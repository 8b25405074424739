/*
 * Turns text into the blank-separated word and pair strings of a full-text index, and search
 * requests into terms that match them. Text is cut into code points, each is mapped to its folded
 * form or to a separator, and a collector joins the mapped ones into words, leaving out stop
 * words. The collector keeps its state between characters, so input may arrive in pieces, but the
 * last word comes out only when EndWord is called after the final piece.
 */
#include "OxUToolsIndexWords.h"

#include "OxStringList.h"

#include <QStringDecoder>

#include <memory>

namespace {

constexpr qint64 StreamBlockSize = 4096;

bool IsWordChar(char32_t c)
{
    if (c == U'_')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// The character as the index keeps it, or 0 for a separator.
char32_t MapChar(char32_t c, bool search)
{
    // These four are tested first because IsWordChar rejects them and they would be lost as
    // separators.
    if (search && (c == U'"' || c == U'(' || c == U')' || c == U'*'))
        return c;
    if (!IsWordChar(c))
        return 0;
    return QChar::toCaseFolded(c);
}

void AppendCodePoint(QString& text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(char16_t(c)));
    }
}

// Calls f for every code point; a lone surrogate is passed as it is and
// counts as a separator.
template <typename F> void ForEachCodePoint(QStringView text, F f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        // The bound on i + 1 comes first, so a high surrogate at the very end is passed on alone
        // instead of reading past the text.
        if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            f(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else {
            f(char32_t(u));
        }
    }
}

QString MapChars(const QString& source, bool search)
{
    QString result;
    result.reserve(source.size());
    bool inSeparators = false;
    ForEachCodePoint(source, [&](char32_t c) {
        const char32_t mapped = MapChar(c, search);
        // A run of separators is only remembered here and written when the next kept character
        // arrives, so "a, b--" becomes "a b", while a leading run still gives one blank.
        if (mapped == 0) {
            inSeparators = true;
            return;
        }
        if (inSeparators) {
            result.append(u' ');
            inSeparators = false;
        }
        AppendCodePoint(result, mapped);
    });
    return result;
}

const TOxStringList& StopWords()
{
    // Built once on first use; C++ makes other threads wait for that, and afterwards the list is
    // only read. The text names "at" twice, so the duplicate rule is set before the words are
    // added.
    static const std::unique_ptr<TOxStringList> list = [] {
        auto words = std::make_unique<TOxStringList>();
        words->Duplicates = dupIgnore;
        words->SetSorted(true);
        const QString text = QStringLiteral(
            "# ' ? _ a all am an are as at at be being by did do does done for from has have he how i if in into "
            "is it me near of on she that the them their these this those to use was we were what when where "
            "which with you your yours");
        for (const QString& word : text.split(u' '))
            words->Add(word);
        return words;
    }();
    return *list;
}

// Builds the word and pair strings one character at a time, so that the
// text form and the stream form give the same result.
class TIndexWordCollector {
public:
    QString Words;
    QString Pairs;
    bool WantPairs = true;

    void Add(char32_t c)
    {
        const char32_t mapped = MapChar(c, false);
        if (mapped == 0)
            EndWord();
        else
            AppendCodePoint(FCurrent, mapped);
    }

    // Closes the word in FCurrent; an empty buffer is ignored, so runs of separators and repeated
    // calls add nothing. For "Sea of Green hills" Words becomes " sea green hills " and Pairs
    // "seagreen greenhills": the stop word "of" leaves FPrevious at "sea", so the pair spans it.
    void EndWord()
    {
        if (FCurrent.isEmpty())
            return;
        // A word typed composed must find the same word stored decomposed.
        FCurrent = FCurrent.normalized(QString::NormalizationForm_C);
        if (!IsStopWord(FCurrent)) {
            if (!FAnyWord)
                Words.append(u' ');
            FAnyWord = true;
            Words.append(FCurrent);
            Words.append(u' ');
            if (WantPairs) {
                if (!FPrevious.isEmpty()) {
                    if (FAnyPair)
                        Pairs.append(u' ');
                    FAnyPair = true;
                    Pairs.append(FPrevious);
                    Pairs.append(FCurrent);
                }
                FPrevious = FCurrent;
            }
        }
        // Keeps the buffer for the next word unless the pairs share it.
        FCurrent.truncate(0);
    }

private:
    QString FCurrent;
    QString FPrevious;
    // The two flags outlive the flushing of Words and Pairs, so the leading blank and the blanks
    // between pairs stay right after the strings were emptied between blocks.
    bool FAnyWord = false;
    bool FAnyPair = false;
};

void FlushTo(QString& text, TOxStream& stream)
{
    if (text.isEmpty())
        return;
    stream.WriteBuffer(text.toUtf8());
    text.clear();
}

} // namespace

QString MapIndexChars(const QString& source)
{
    return MapChars(source, false);
}

QString MapSearchChars(const QString& source)
{
    return MapChars(source, true);
}

bool IsStopWord(const QString& word)
{
    int index = 0;
    return StopWords().Find(word, index);
}

void GetIndexWordsAndPairs(const QString& text, QString& words, QString& pairs)
{
    TIndexWordCollector collector;
    ForEachCodePoint(text, [&collector](char32_t c) { collector.Add(c); });
    collector.EndWord();
    words = collector.Words;
    pairs = collector.Pairs;
}

QString GetIndexWords(const QString& text)
{
    TIndexWordCollector collector;
    collector.WantPairs = false;
    ForEachCodePoint(text, [&collector](char32_t c) { collector.Add(c); });
    collector.EndWord();
    return collector.Words;
}

void ExtractIndexWordsFromStream(TOxStream& source, TOxStream& words, TOxStream& pairs)
{
    TIndexWordCollector collector;
    QStringDecoder decoder(QStringConverter::Utf8);
    QByteArray block(StreamBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = source.Read(block.data(), StreamBlockSize);
        // A negative count ends the loop just as the end of the data does.
        if (count <= 0)
            break;
        // The decoder keeps a character cut by the block end for the next block.
        const QString text = decoder.decode(QByteArrayView(block.constData(), count));
        // A word cut by the block end stays in the collector and goes on with the next block; only
        // finished words are flushed.
        ForEachCodePoint(text, [&collector](char32_t c) { collector.Add(c); });
        FlushTo(collector.Words, words);
        FlushTo(collector.Pairs, pairs);
    }
    const QString rest = decoder.decode(QByteArrayView());
    ForEachCodePoint(rest, [&collector](char32_t c) { collector.Add(c); });
    collector.EndWord();
    FlushTo(collector.Words, words);
    FlushTo(collector.Pairs, pairs);
}

QString NormalizeSearchTerms(const QString& text, bool dropStopWords)
{
    QString result;
    // Composing comes after folding, as in EndWord, so "E" followed by a combining acute is
    // compared as the single "é" the index holds.
    const QString mapped = MapSearchChars(text).normalized(QString::NormalizationForm_C);
    for (const QString& part : mapped.split(u' ', Qt::SkipEmptyParts)) {
        const QString unquoted = UnquoteWord(part);
        // The "*" belongs to the unquoted form, so "the*" is no stop word and stays. With
        // dropStopWords, "the Cat*" gives " cat* ".
        const bool keep = unquoted.isEmpty() ? part == QStringLiteral("\"") : !(dropStopWords && IsStopWord(unquoted));
        if (!keep)
            continue;
        if (result.isEmpty())
            result.append(u' ');
        result.append(part);
        result.append(u' ');
    }
    return result;
}

QString UnquoteWord(const QString& word)
{
    QStringView view(word);
    // A lone quote is taken here and leaves an empty view, so the second test removes nothing
    // more.
    if (view.startsWith(u'"'))
        view = view.sliced(1);
    if (view.endsWith(u'"'))
        view.chop(1);
    return view.toString();
}
