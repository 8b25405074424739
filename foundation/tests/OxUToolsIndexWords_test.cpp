/*
 * Checks how text is broken into an index word list and a list of joined neighbour pairs, and how
 * search expressions are normalized. The text tests go through FromText and compare with literal
 * tables. The stream tests go through FromStream and mostly take the text form's result as the
 * expected value, so a mistake common to both forms shows up in the tables, not there. The tests
 * share no state.
 */
#include "OxTestSupport.h"
#include "OxUToolsIndexWords.h"

#include <ostream>

#include <gtest/gtest.h>

namespace {

// Callers split their literals after some escapes because a hex escape swallows each hex digit
// that follows: "\x9C" directly before "double" would also take the d. Where a split is awkward,
// the letter itself is escaped, as \x43 for C.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A non-empty word list has a blank at both ends, while pairs have blanks between them and none at
// the ends.
struct TWordsAndPairs {
    QString Words;
    QString Pairs;
};

TWordsAndPairs FromStream(const QByteArray& content, qint64 startAt = 0)
{
    TOxMemoryStream source;
    source.WriteBuffer(content);
    source.SetPosition(startAt);
    TOxMemoryStream words;
    TOxMemoryStream pairs;
    ExtractIndexWordsFromStream(source, words, pairs);
    // Decodes once the extraction is over, so a character whose bytes were written in two pieces
    // is still read as one.
    return { QString::fromUtf8(words.Bytes()), QString::fromUtf8(pairs.Bytes()) };
}

TWordsAndPairs FromText(const QString& text)
{
    TWordsAndPairs result;
    GetIndexWordsAndPairs(text, result.Words, result.Pairs);
    return result;
}

} // namespace

// In the first case "the" is dropped as a stop word, yet "and" and "cat" around it still form the
// pair "andcat": pairs join neighbours in the filtered list. A list of n words therefore gives n -
// 1 pairs, and a single word gives none.
TEST(OxUToolsIndexWordsText, GivesWordsAndPairs)
{
    const struct {
        QString text;
        QString words;
        QString pairs;
    } cases[] = {
        { "The Cat's hat-stand, and the cat.", " cat s hat stand and cat ", "cats shat hatstand standand andcat" },
        { "  Single  ", " single ", "" },
        { "the, a; at? I", "", "" },
        { "!!! ... ---", "", "" },
        { "", "", "" },
        { "snake_case 42x", " snake_case 42x ", "snake_case42x" },
        // Typographic quotes and dashes separate words.
        { U("\xE2\x80\x98quoted\xE2\x80\x99 \xE2\x80\x9C"
            "double\xE2\x80\x9D en\xE2\x80\x93"
            "dash em\xE2\x80\x94"
            "dash"),
            " quoted double en dash em dash ", "quoteddouble doubleen endash dashem emdash" },
        // Letters of any script stay whole, also those whose UTF-8 holds the bytes 0x91 to 0x97.
        { U("\xD0\x91\xD1\x97 \xC5\x91r \xC4\x96l\xC4\x97"), U(" \xD0\xB1\xD1\x97 \xC5\x91r \xC4\x97l\xC4\x97 "),
            U("\xD0\xB1\xD1\x97\xC5\x91r \xC5\x91r\xC4\x97l\xC4\x97") },
        // Case folds for every script; accents are kept.
        { U("\xC3\x89\x43OLE \xC3\xA9\x63ole ecole"), U(" \xC3\xA9\x63ole \xC3\xA9\x63ole ecole "),
            U("\xC3\xA9\x63ole\xC3\xA9\x63ole \xC3\xA9\x63oleecole") },
        { U("\xF0\x90\x90\x80x"), U(" \xF0\x90\x90\xA8x "), "" },
        { U("\xE4\xB8\xAD\xE6\x96\x87 \xD9\xA1\xD9\xA2"), U(" \xE4\xB8\xAD\xE6\x96\x87 \xD9\xA1\xD9\xA2 "),
            U("\xE4\xB8\xAD\xE6\x96\x87\xD9\xA1\xD9\xA2") },
        // Symbols and the no-break space separate.
        { U("x\xC2\xA0"
            "b c\xC2\xA9"
            "d 5\xE2\x82\xAC"),
            " x b c d 5 ", "xb bc cd d5" },
    };
    for (const auto& c : cases) {
        const TWordsAndPairs result = FromText(c.text);
        EXPECT_EQ(result.Words, c.words) << c.text.toStdString();
        EXPECT_EQ(result.Pairs, c.pairs) << c.text.toStdString();
        // GetIndexWords has to agree with the word half of the combined call, so both are held to
        // the same column.
        EXPECT_EQ(GetIndexWords(c.text), c.words) << "words alone: " << c.text.toStdString();
    }
}

TEST(OxUToolsIndexWordsText, MapsCharactersAndKeepsSearchSyntax)
{
    // A run of separators becomes one blank, kept in front of the text but dropped at its end.
    EXPECT_EQ(MapIndexChars(QStringLiteral("  Hello, World!!")), QStringLiteral(" hello world"));
    EXPECT_EQ(MapIndexChars(QStringLiteral("\"Tax\" (fee*)")), QStringLiteral(" tax fee"));
    // Quotes, parentheses and the asterisk survive here because they carry search syntax; the
    // comma and the exclamation mark do not.
    EXPECT_EQ(MapSearchChars(QStringLiteral("\"The Cat\", AND (dog*)!")), QStringLiteral("\"the cat\" and (dog*)"));
    // Typographic quotes are separators, not phrase marks, so no quote is left in the result.
    EXPECT_EQ(MapSearchChars(U("\xE2\x80\x9Cphrase\xE2\x80\x9D")), QStringLiteral(" phrase"));
    EXPECT_EQ(MapIndexChars(QStringLiteral("...")), QString());
}

TEST(OxUToolsIndexWordsText, StopWordsIgnoreCase)
{
    for (const char* word : { "the", "THE", "At", "yours", "_", "a" })
        EXPECT_TRUE(IsStopWord(QString::fromLatin1(word))) << word;
    // Matching is on the whole word: "thee" is not caught by "the", and the empty string is no
    // stop word.
    for (const char* word : { "and", "cat", "", "thee", "yourselves" })
        EXPECT_FALSE(IsStopWord(QString::fromLatin1(word))) << word;
}

TEST(OxUToolsIndexWordsStream, GivesWhatTheTextFormGives)
{
    // Covers the cases where the two forms could drift apart: plain text, nothing but stop words,
    // no input, and characters of two, three and four bytes.
    const QString texts[] = {
        "The Cat's hat-stand, and the cat.",
        "the of a",
        "",
        U("\xD0\x91\xD1\x97 \xC5\x91r \xE2\x80\x9C\xC4\x96l\xC4\x97\xE2\x80\x9D \xF0\x90\x90\x80x"),
    };
    for (const QString& text : texts) {
        const TWordsAndPairs fromText = FromText(text);
        const TWordsAndPairs fromStream = FromStream(text.toUtf8());
        EXPECT_EQ(fromStream.Words, fromText.Words) << text.toStdString();
        EXPECT_EQ(fromStream.Pairs, fromText.Pairs) << text.toStdString();
    }
}

TEST(OxUToolsIndexWordsStream, BlockBoundariesNeitherJoinNorSplitWords)
{
    // The 4096-byte block ends: right after a blank, inside a word, inside a
    // two-byte and inside a four-byte character, right after a typographic quote.
    const QByteArray tails[] = {
        " word",
        "word next",
        "\xC5\x91\xC5\x91 next",
        "\xF0\x90\x90\x80\xF0\x90\x90\x80 next",
        "\xE2\x80\x9Dword",
    };
    // Number of tail bytes that still fall inside the first block, by index into tails. For index
    // 3 it is 2, so the four-byte character is cut in its middle.
    const int offsets[] = { 1, 2, 1, 2, 3 };
    for (int i = 0; i < 5; ++i) {
        // 1100 repeats give 4400 bytes, enough to cut from. For index 1 the padding is 4094 bytes
        // and ends in "pa", so the word that crosses the boundary is "paword".
        const QByteArray padding = QByteArray("pad ").repeated(1100).left(4096 - offsets[i]);
        const QByteArray content = padding + tails[i];
        const TWordsAndPairs expected = FromText(QString::fromUtf8(content));
        const TWordsAndPairs fromStream = FromStream(content);
        EXPECT_EQ(fromStream.Words, expected.Words) << i;
        EXPECT_EQ(fromStream.Pairs, expected.Pairs) << i;
        // Tails 0 and 4 hold no "next" and are exempt. For the others this proves that text after
        // the boundary was read at all.
        EXPECT_TRUE(fromStream.Words.endsWith(QStringLiteral(" next ")) || i == 0 || i == 4) << i;
    }
    // 1024 repeats are exactly 4096 bytes, so the blank is the last byte of the block and "word"
    // opens the next one.
    EXPECT_TRUE(FromStream(QByteArray("pad ").repeated(1024) + "word").Words.endsWith(QStringLiteral(" pad word ")));
}

TEST(OxUToolsIndexWordsStream, ReadsFromThePositionAndWritesBehindWhatTheTargetsHold)
{
    TOxMemoryStream source;
    source.WriteBuffer(QByteArray("skipped part, Cat Dog"));
    // Offset 14 is the C of "Cat"; what lies before it must not be indexed.
    source.SetPosition(14);
    TOxMemoryStream words;
    TOxMemoryStream pairs;
    words.WriteBuffer(QByteArray("W:"));
    pairs.WriteBuffer(QByteArray("P:"));
    ExtractIndexWordsFromStream(source, words, pairs);
    // The leading blank of the word list is written even though the target already holds text.
    EXPECT_EQ(words.Bytes(), QByteArray("W: cat dog "));
    EXPECT_EQ(pairs.Bytes(), QByteArray("P:catdog"));
}

// A non-empty result has one blank at each end, but if no term is left the result is empty,
// without blanks. The operators come out in lower case and survive the dropping of stop words.
TEST(OxUToolsIndexWordsSearch, NormalizesSearchTerms)
{
    const struct {
        QString text;
        bool dropStopWords;
        QString expected;
    } cases[] = {
        { "\"The Cat\" AND dog*", false, " \"the cat\" and dog* " },
        { "\"The Cat\" AND dog*", true, " cat\" and dog* " },
        { "a \" b", false, " a \" b " },
        { "(Tax OR Fee) NOT old", true, " (tax or fee) not old " },
        { "the of", true, "" },
        { "the of", false, " the of " },
        { "\"\" ,,, ", false, "" },
        { U("\xE2\x80\x9CQuoted\xE2\x80\x9D"), false, " quoted " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeSearchTerms(c.text, c.dropStopWords), c.expected) << c.text.toStdString();
}

// Removes at most one quote from each end, and the two ends need not match. A lone quote must not
// be counted for both ends, and three quotes leave the middle one.
TEST(OxUToolsIndexWordsSearch, UnquotesOnePairOfQuotes)
{
    const struct {
        QString word;
        QString expected;
    } cases[] = {
        { "\"abc\"", "abc" },
        { "\"abc", "abc" },
        { "abc\"", "abc" },
        { "\"", "" },
        { "\"\"", "" },
        { "\"\"\"", "\"" },
        { "a\"b", "a\"b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnquoteWord(c.word), c.expected) << c.word.toStdString();
}
