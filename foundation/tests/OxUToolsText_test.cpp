/*
 * Exercises text helpers for searching, cutting, trimming, wrapping, scanning, formatting and
 * validating, mostly through tables of literal inputs with their expected results. Positions in
 * the search and scan tests count from 1, and a search answers 0 when nothing is found. Several
 * searches exist for both QString and QByteArray and are given the same data in both forms, while
 * the random-text test takes Qt's own indexOf and lastIndexOf as the reference. Loops over tables
 * usually set a trace or stream the input, so that a failure names its row. The locale tests
 * change the process-wide default QLocale, which their fixture puts back afterwards.
 */
#include "OxStringList.h"
#include "OxUExceptions.h"
#include "OxUToolsText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <climits>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(OxUToolsTextPositions, HelpersMapNotFoundToZero)
{
    // Converting is a shift by one, which turns Qt's "not found" index of -1 into position 0
    // without a special case.
    EXPECT_EQ(OxPosToIndex(1), 0);
    EXPECT_EQ(OxIndexToPos(0), 1);
    EXPECT_EQ(OxIndexToPos(-1), 0);
    EXPECT_EQ(OxIndexToPos(OxPosToIndex(7)), 7);
}

TEST(OxUToolsTextChars, CharacterAndBitTests)
{
    EXPECT_TRUE(IsAlphaNumChar(u'z'));
    EXPECT_TRUE(IsAlphaNumChar(u'7'));
    EXPECT_FALSE(IsAlphaNumChar(u'_'));
    EXPECT_FALSE(IsAlphaChar(QChar(0x00E4))); // only ASCII letters count
    EXPECT_FALSE(IsDigitChar(QChar(0x0663))); // nor other scripts' digits
    EXPECT_TRUE(IsHexDigitUpper(u'F'));
    EXPECT_FALSE(IsHexDigitUpper(u'f'));
    EXPECT_FALSE(IsHexDigitUpper(u'G'));

    EXPECT_TRUE(IsNumericString(QStringLiteral("-12.5")));
    // An empty text holds no number, so it must be rejected rather than pass because no bad
    // character was met.
    EXPECT_FALSE(IsNumericString(QString()));
    EXPECT_FALSE(IsNumericString(QStringLiteral("12a")));

    EXPECT_EQ(IntMin(-3, 2), -3);
    EXPECT_EQ(IntMax(-3, 2), 2);
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(CountSetBits(0u), 0);
    EXPECT_EQ(CountSetBits(0xFFFFFFFFu), 32);
    EXPECT_EQ(CountSetBits(0x80000001u), 2);
}

// One search with its arguments. The lengths are counts of characters, start is the first position
// where a match may begin, and expected is the position of the match or 0.
struct SearchCase {
    const char* text;
    const char* pattern;
    int textLen; // -1: the whole text
    int patternLen; // -1: the whole pattern
    int start;
    int expected;
};

// Holds no state of its own; it only gives the parameterized test and its list of cases a common
// name to meet under.
class SearchForwardTest : public testing::TestWithParam<SearchCase> { };

// Runs each case through both overloads. fromLatin1 turns one byte into one character, so the same
// lengths, start and expected position are right for both.
TEST_P(SearchForwardTest, TextAndBytesAgree)
{
    const SearchCase& c = GetParam();
    const QByteArray text(c.text);
    const QByteArray pattern(c.pattern);
    // Only negative lengths are replaced by the real size. A length of 100 for a five-letter text
    // reaches SearchBM as it is, which is how the oversized cases test the limit.
    const int textLen = c.textLen < 0 ? int(text.size()) : c.textLen;
    const int patternLen = c.patternLen < 0 ? int(pattern.size()) : c.patternLen;
    EXPECT_EQ(
        SearchBM(QString::fromLatin1(text), QString::fromLatin1(pattern), textLen, patternLen, c.start), c.expected);
    EXPECT_EQ(SearchBM(text, pattern, textLen, patternLen, c.start), c.expected);
}

// In "xxabcabc" the pattern "abc" stands at 3 and 6. Start 4 therefore gives 6, and start 7 gives
// 0 because only "bc" is left. A text length of 7 hides the second match, which ends at 8. With
// pattern length 2, "abz" is searched as "ab" and found at 3.
INSTANTIATE_TEST_SUITE_P(OxUToolsTextSearches, SearchForwardTest,
    testing::Values(SearchCase { "xxabcabc", "abc", -1, -1, 1, 3 }, SearchCase { "xxabcabc", "abc", -1, -1, 4, 6 },
        SearchCase { "xxabcabc", "abc", -1, -1, 7, 0 }, SearchCase { "ab", "abc", -1, -1, 1, 0 },
        SearchCase { "abc", "abc", -1, -1, 1, 1 }, SearchCase { "xabc", "abc", -1, -1, 2, 2 },
        SearchCase { "aaaaab", "aab", -1, -1, 1, 4 }, SearchCase { "abcdabd", "abd", -1, -1, 1, 5 },
        SearchCase { "xyz", "", -1, -1, 1, 0 }, SearchCase { "", "a", -1, -1, 1, 0 },
        SearchCase { "abc", "c", -1, -1, 4, 0 },
        // A start before the text searches from the beginning instead of reading before it.
        SearchCase { "abc", "ab", -1, -1, 0, 1 }, SearchCase { "abc", "ab", -1, -1, -5, 1 },
        // The lengths limit the search ...
        SearchCase { "xxabcabc", "abc", 7, -1, 4, 0 }, SearchCase { "xxabcabc", "abz", -1, 2, 1, 3 },
        // ... but never beyond the data.
        SearchCase { "xxabc", "abc", 100, -1, 1, 3 }, SearchCase { "xxab", "abc", 100, 100, 1, 0 }));

TEST(OxUToolsTextSearches, SkipTableKeysSharedByOtherCharactersStillFindTheMatch)
{
    // U+0161 shares its low byte with "a"; the skip for that key must stay the smaller one.
    EXPECT_EQ(SearchBM(S("aa\u0161b"), S("a\u0161b")), 2);
    EXPECT_EQ(SearchBM(S("\u0161\u0161ab"), S("ab")), 3);
    // Sharing a skip-table key is not equality: the final U+0161 must not be taken for the second
    // "a", so whole characters have to be compared.
    EXPECT_EQ(SearchBM(S("xxa\u0161"), S("aa")), 0);
}

TEST(OxUToolsTextSearches, SearchesAgreeWithPlainScansOnManyTexts)
{
    // A small alphabet makes partial matches frequent; the last two letters
    // share their skip-table keys with "a" and "b".
    const QString alphabet = S("aAbB\u0161\u0162");
    // The fixed seed gives the same rounds on each run. The generator's output is set by the C++
    // standard and is used without a distribution, whose results may differ between libraries, so
    // a failing round can be repeated elsewhere.
    std::mt19937 random(20240521);
    const auto randomText = [&](int maxLength) {
        QString text;
        // Lengths run from 0 to maxLength inclusive, so empty texts and empty patterns turn up
        // among the rounds.
        for (int n = int(random() % (maxLength + 1)); n > 0; --n)
            text += alphabet.at(random() % alphabet.size());
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(14);
        const QString pattern = randomText(4);
        // Runs from 0, before the first position, to size + 1, just behind the last one, so both
        // edges are covered.
        const int start = int(random() % (text.size() + 2));
        SCOPED_TRACE((text + QStringLiteral(" / ") + pattern + QStringLiteral(" / %1").arg(start)).toStdString());

        // Qt finds an empty pattern at the place where the search begins, while SearchBM answers 0
        // for it. These cases must be sorted out before indexOf is asked.
        const bool searchable = !pattern.isEmpty() && !text.isEmpty() && start <= text.size();
        // Starts 0 and 1 both become index 0. Adding 1 to the result of indexOf then gives the
        // position, or 0 when it returned -1.
        const qsizetype from = std::max(start, 1) - 1;
        const int forward = searchable ? int(text.indexOf(pattern, from)) + 1 : 0;
        EXPECT_EQ(SearchBM(text, pattern, start), forward);
        // Upper-casing whole strings is a fair reference only because each letter of this alphabet
        // maps to a single character, so indexes stay the same. Adding a letter such as U+00DF,
        // which becomes "SS", would shift them.
        const int forwardNoCase = searchable ? int(text.toUpper().indexOf(pattern.toUpper(), from)) + 1 : 0;
        EXPECT_EQ(SearchBMNoCase(text, pattern, start), forwardNoCase);

        // Start 0 means "from the end" for the backward search, unlike the forward one, where it
        // means the beginning. The start limits where a match begins, not where it ends, which is
        // also how lastIndexOf reads its argument.
        const int last = start == 0 ? int(text.size()) : start;
        const int backward = pattern.isEmpty() || text.isEmpty() ? 0 : int(text.lastIndexOf(pattern, last - 1)) + 1;
        EXPECT_EQ(SearchBackward(text, pattern, int(text.size()), int(pattern.size()), start), backward);
    }
}

TEST(OxUToolsTextSearches, NoCaseSearchesFoldTextFullyAndBytesAsciiOnly)
{
    EXPECT_EQ(SearchBMNoCase(QStringLiteral("xabcx"), QStringLiteral("ABC")), 2);
    EXPECT_EQ(SearchBMNoCase(QByteArray("xabcx"), QByteArray("ABC")), 2);
    // The only match begins at 2, before the start of 3, so folding case must not loosen the start
    // limit.
    EXPECT_EQ(SearchBMNoCase(QStringLiteral("xAbCx"), QStringLiteral("aBc"), 3), 0);
    EXPECT_EQ(SearchBMNoCase(S("x\u00E4bc"), S("\u00C4BC")), 2);
    // Bytes may be UTF-8: folding a non-ASCII byte could match unrelated sequences.
    EXPECT_EQ(SearchBMNoCase(QByteArray("x\xE4"
                                        "bc"),
                  QByteArray("\xC4"
                             "BC")),
        0);
    EXPECT_EQ(SearchBM(QStringLiteral("xabcx"), QStringLiteral("ABC")), 0);
}

TEST(OxUToolsTextSearches, BackwardSearchFindsTheLastOccurrenceAtOrBeforeTheStart)
{
    struct Case {
        const char* text;
        const char* pattern;
        int start;
        int expected;
    };
    // "abcabc" has matches at 1 and 4. Start 3 rules out the one at 4, so the answer is 1, while
    // start 4 still includes it. A negative start gives 0, in contrast to 0 itself, which searches
    // from the end. In "aaa" the last place where "aa" fits is 2, even though it overlaps the
    // match at 1.
    const Case cases[] = {
        { "abcabc", "abc", 0, 4 },
        { "abcabc", "abc", 4, 4 },
        { "abcabc", "abc", 3, 1 },
        { "abcabc", "abc", 6, 4 }, // the pattern would overrun: clamped
        { "abcabc", "abc", 100, 4 },
        { "abcabc", "abd", 0, 0 },
        { "ab", "abc", 0, 0 },
        { "abc", "", 0, 0 },
        { "abcabc", "abc", -1, 0 },
        { "aaa", "aa", 0, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 / %2 / %3").arg(c.text, c.pattern).arg(c.start).toStdString());
        const QByteArray text(c.text);
        const QByteArray pattern(c.pattern);
        EXPECT_EQ(SearchBackward(text, pattern, int(text.size()), int(pattern.size()), c.start), c.expected);
        EXPECT_EQ(SearchBackward(QString::fromLatin1(text), QString::fromLatin1(pattern), int(text.size()),
                      int(pattern.size()), c.start),
            c.expected);
    }
    // An oversized length cannot lead the comparison past the end.
    EXPECT_EQ(SearchBackward(QByteArray("xab"), QByteArray("abc"), 50, 50, 0), 0);
    // The lower-case match at 4 lies behind the start of 3, so the answer is the upper-case one at
    // 1.
    EXPECT_EQ(SearchBackwardNoCase(QStringLiteral("ABCabc"), QStringLiteral("aBc"), 6, 3, 3), 1);
    EXPECT_EQ(SearchBackwardNoCase(QByteArray("ABCxyz"), QByteArray("abc"), 6, 3, 0), 1);
}

TEST(OxUToolsTextSearches, PositionsOfCharactersAndSubstrings)
{
    const QString path = QStringLiteral("a/b/c");
    EXPECT_EQ(LastPosStr(QStringLiteral("/"), path, 100), 4);
    EXPECT_EQ(LastPosStr(QStringLiteral("/"), path, 3), 2);
    EXPECT_EQ(LastPosStr(QStringLiteral("/"), path, 1), 0);
    // A limit of 0 leaves nothing to search here, whereas SearchBackward takes a start of 0 as the
    // end of the text. Swapping one function for the other would change such calls.
    EXPECT_EQ(LastPosStr(QStringLiteral("/"), path, 0), 0);
    EXPECT_EQ(LastPosStr(QStringLiteral("bc"), QStringLiteral("abc"), 3), 2);
    EXPECT_EQ(LastPosStr(QString(), path, 5), 0);
    EXPECT_EQ(LastPosStr(QStringLiteral("abcd"), QStringLiteral("abc"), 3), 0);

    EXPECT_EQ(PosStr(QStringLiteral("b/"), path), 3);
    // An empty substring counts as not found, unlike in QString::indexOf, which would report index
    // 0.
    EXPECT_EQ(PosStr(QString(), path), 0);
    EXPECT_EQ(PosWide(QString(), path), 0);
    EXPECT_EQ(PosWide(S("\u00E9"), S("caf\u00E9")), 4);
    EXPECT_EQ(PosWide(S("x"), QString()), 0);

    EXPECT_EQ(PosChar(u'/', path), 2);
    EXPECT_EQ(PosChar(u'x', path), 0);
    EXPECT_EQ(LastPosChar(u'/', path), 4);
    EXPECT_EQ(LastPosChar(u'/', QString()), 0);

    EXPECT_EQ(PosCharEx(path, u'/', 1), 2);
    EXPECT_EQ(PosCharEx(path, u'/', 3), 4);
    EXPECT_EQ(PosCharEx(path, u'/', 5), 0);
    // The start itself is included: "c" at position 5 is found from 5. Start 6 is past the end and
    // gives 0, and start 0 is treated like 1.
    EXPECT_EQ(PosCharEx(path, u'c', 5), 5);
    EXPECT_EQ(PosCharEx(path, u'/', 6), 0);
    EXPECT_EQ(PosCharEx(path, u'a', 0), 1);

    // The second argument is the buffer length and the last one the start. With length 3 only the
    // "b" at position 3 is looked at; length 4 brings in the slash at 4. Length 99 is cut to the
    // five bytes present.
    EXPECT_EQ(PosCharInBuffer(QByteArray("a/b/c"), 3, '/', 3), 0);
    EXPECT_EQ(PosCharInBuffer(QByteArray("a/b/c"), 4, '/', 3), 4);
    EXPECT_EQ(PosCharInBuffer(QByteArray("a/b/c"), 99, 'c', 1), 5);
    EXPECT_EQ(PosCharInBuffer(path, 5, u'/', 3), 4);

    // The last argument is how many leading characters are looked at: 3 covers "a/b" and gives 2,
    // 99 covers the whole text and gives 4, and 0 covers nothing.
    EXPECT_EQ(LastPosCharIn('/', QByteArray("a/b/c"), 3), 2);
    EXPECT_EQ(LastPosCharIn('/', QByteArray("a/b/c"), 99), 4);
    EXPECT_EQ(LastPosCharIn('/', QByteArray("a/b/c"), 0), 0);
    EXPECT_EQ(LastPosCharIn(u'/', path, 4), 4);
}

TEST(OxUToolsTextSearches, CountAndCompare)
{
    // The flag asks for an exact match of case. Without it the two capitals are counted as well,
    // and the next line but one expects this folding for non-ASCII letters too.
    EXPECT_EQ(CountChar(u'a', QStringLiteral("aAbA"), true), 1);
    EXPECT_EQ(CountChar(u'a', QStringLiteral("aAbA"), false), 3);
    EXPECT_EQ(CountChar(QChar(0x00E4), S("\u00C4\u00E4x"), false), 2);
    // A null QString and an empty one count as the same text, so callers need not tell them apart.
    EXPECT_TRUE(SameStrExact(QString(), QStringLiteral("")));
    EXPECT_FALSE(SameStrExact(QStringLiteral("a"), QStringLiteral("A")));
}

// CutToken returns the token and shortens its argument to what follows the first delimiter.
// Without a delimiter, or with an empty one, the whole text is the token and the rest becomes
// empty. An empty rest can thus mean either "a::" or "a", so it does not show whether a delimiter
// was present.
TEST(OxUToolsTextCutting, CutTokenTakesThePartBeforeTheDelimiter)
{
    struct Case {
        const char* text;
        const char* delimiter;
        bool ignoreCase;
        const char* token;
        const char* rest;
    };
    const Case cases[] = {
        { "a::b", "::", false, "a", "b" },
        { "a::b::c", "::", false, "a", "b::c" },
        { "a::b", ";", false, "a::b", "" },
        { "::b", "::", false, "", "b" },
        { "a::", "::", false, "a", "" },
        { "keyANDvalue", "and", false, "keyANDvalue", "" },
        { "keyANDvalue", "and", true, "key", "value" },
        { "a b", "", false, "a b", "" },
        { "", ",", false, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.delimiter);
        // A fresh string for each row, since CutToken changes it in place.
        QString text = S(c.text);
        EXPECT_EQ(CutToken(text, S(c.delimiter), c.ignoreCase), S(c.token));
        EXPECT_EQ(text, S(c.rest));
    }
}

TEST(OxUToolsTextCutting, CutTokenWithoutCaseKeepsNonAsciiIndexesAligned)
{
    // Upper-casing U+00DF yields "SS" and makes the text one character longer. An index found in
    // such a copy would be 5 instead of 4, and the token would wrongly keep the hyphen before END.
    QString text = S("\u00E4\u00DF-x-END-tail");
    EXPECT_EQ(CutToken(text, QStringLiteral("-end-"), true), S("\u00E4\u00DF-x"));
    EXPECT_EQ(text, QStringLiteral("tail"));
}

TEST(OxUToolsTextCutting, SplitToListKeepsEveryPart)
{
    struct Case {
        const char* text;
        QStringList parts;
    };
    // The number of parts is the number of delimiters plus one, so ",a," gives three and an empty
    // text gives one empty part, not an empty list.
    const Case cases[] = {
        { ",a,", { "", "a", "" } },
        { "", { "" } },
        { "a", { "a" } },
        { "a,,b", { "a", "", "b" } },
        { "a;b", { "a;b" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The old entry must be gone afterwards: the split replaces the contents of the list
        // instead of appending to them.
        QStringList list { QStringLiteral("stale") };
        SplitToList(S(c.text), u',', list);
        EXPECT_EQ(list, c.parts);

        TOxStringList lines;
        lines.Add(QStringLiteral("stale"));
        SplitToList(S(c.text), u',', lines);
        EXPECT_EQ(lines.ToStringList(), c.parts);
    }
}

TEST(OxUToolsTextBlanks, TrimmingAndWhitespace)
{
    // Code 0x7F is above 32 and ends the trimming from the right, which also keeps the 0x1F in
    // front of it. The next line drops 0x7F, and then 0x1F is trimmed.
    EXPECT_EQ(TrimText(S("\t\r\n\x01 a b \x1F\x7F")), S("a b \x1F\x7F"));
    EXPECT_EQ(TrimText(S("\t\r\n\x01 a b \x1F")), QStringLiteral("a b"));
    EXPECT_EQ(TrimText(S(" \t ")), QString());
    EXPECT_EQ(TrimText(S("\u00A0a\u00A0")), S("\u00A0a\u00A0")); // only codes up to 32

    // Only space, tab and line-break characters go here; the control code 0x01 stays, although
    // TrimText would take it from an end of the text.
    EXPECT_EQ(RemoveWhitespace(S(" a\tb\r\nc\x01")), S("abc\x01"));
    // The blanks at the front shrink to one space instead of vanishing, while the control codes
    // after "b" leave nothing behind.
    EXPECT_EQ(CollapseWhitespace(S("  a \t\r\n b\x01\x02")), QStringLiteral(" a b"));
    EXPECT_EQ(CollapseWhitespace(QStringLiteral("a  b")), QStringLiteral("a b"));
    EXPECT_EQ(CollapseWhitespace(QString()), QString());
}

TEST(OxUToolsTextBlanks, CaseFoldingTouchesOnlyAsciiLetters)
{
    EXPECT_EQ(UpperCaseAscii(S("abz\u00E4\u00DF09_")), S("ABZ\u00E4\u00DF09_"));
    // "@" and "[" are the direct neighbours of "A" and "Z" in ASCII, so a range check that is off
    // by one would change them.
    EXPECT_EQ(LowerCaseAscii(S("ABZ\u00C4@[")), S("abz\u00C4@["));
}

TEST(OxUToolsTextBlanks, SmallRewrites)
{
    EXPECT_EQ(ReplaceChar(QStringLiteral("a\\b\\c"), u'\\', u'/'), QStringLiteral("a/b/c"));

    // The separator goes between groups, never behind the last one: "abcdef" in threes gets one,
    // not two. A group size of 0 returns the text unchanged instead of dividing by it or looping.
    EXPECT_EQ(InsertEvery(QStringLiteral("abcdefg"), 3, QStringLiteral("-")), QStringLiteral("abc-def-g"));
    EXPECT_EQ(InsertEvery(QStringLiteral("abcdef"), 3, QStringLiteral("\r\n")), QStringLiteral("abc\r\ndef"));
    EXPECT_EQ(InsertEvery(QStringLiteral("ab"), 3, QStringLiteral("-")), QStringLiteral("ab"));
    EXPECT_EQ(InsertEvery(QStringLiteral("abc"), 0, QStringLiteral("-")), QStringLiteral("abc"));

    EXPECT_EQ(CenterText(QStringLiteral("ab"), 6), QStringLiteral("  ab  "));
    // Three blanks are to be shared out; the odd one goes to the right, giving one on the left and
    // two on the right. Text that is already wide enough is neither padded nor cut.
    EXPECT_EQ(CenterText(QStringLiteral("ab"), 5), QStringLiteral(" ab  "));
    EXPECT_EQ(CenterText(QStringLiteral("abcdef"), 4), QStringLiteral("abcdef"));
    EXPECT_EQ(CenterText(QStringLiteral("abcd"), 4), QStringLiteral("abcd"));

    EXPECT_EQ(EscapePercents(QStringLiteral("50%")), QStringLiteral("50%%"));
    // A pair that is already escaped stays as it is and only a single percent sign is doubled.
    // "%%%" is read as a pair plus a single one, hence four signs. Applying the function twice
    // therefore does no further harm.
    EXPECT_EQ(EscapePercents(QStringLiteral("50%% of %d")), QStringLiteral("50%% of %%d"));
    EXPECT_EQ(EscapePercents(QStringLiteral("%%%")), QStringLiteral("%%%%"));

    EXPECT_EQ(NormalizeCommaSpacing(QStringLiteral("a,b, c")), QStringLiteral("a, b, c"));
    EXPECT_EQ(NormalizeCommaSpacing(QStringLiteral("a,   b")), QStringLiteral("a, b"));
    // The space is added even when nothing follows the comma.
    EXPECT_EQ(NormalizeCommaSpacing(QStringLiteral("a,")), QStringLiteral("a, "));

    EXPECT_EQ(SqlQuote(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
    // A null string becomes an empty SQL literal, not the keyword NULL.
    EXPECT_EQ(SqlQuote(QString()), QStringLiteral("''"));
}

TEST(OxUToolsTextBlanks, WrapBreaksAfterBreakCharactersBeforeTheMaximumColumn)
{
    struct Case {
        const char* text;
        int maxCol;
        const char* expected;
    };
    // The break character stays at the end of its line and counts towards the column: "aaaa bbbb "
    // fills exactly 10. In the hyphen case "well-" is broken off because "known " would bring the
    // line to 11 columns with a maximum of 6.
    const Case cases[] = {
        { "aaaa bbbb cccc", 10, "aaaa bbbb \r\ncccc" },
        { "aaa bbb ccc ddd", 8, "aaa bbb \r\nccc ddd" },
        // Line breaks already in the text stay and restart the column.
        { "aaaa\r\nbbbb cccc", 10, "aaaa\r\nbbbb cccc" },
        { "aaaa bbbb\r\ncccc dddd", 10, "aaaa bbbb\r\ncccc dddd" },
        // A word longer than a line stands alone rather than after an empty line.
        { "abcdefghijkl mn", 5, "abcdefghijkl \r\nmn" },
        { "well-known fact", 6, "well-\r\nknown \r\nfact" },
        { "short", 80, "short" },
        { "", 10, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WrapTextLines(S(c.text), c.maxCol), S(c.expected));
    }
    // Here the break text, the break characters and the maximum are all given. Even "b;c", just
    // three wide, is split at a maximum of 3: a line that reaches that column with an ordinary
    // character goes back to its last break character.
    EXPECT_EQ(
        WrapTextEx(QStringLiteral("a;b;c"), QStringLiteral("|"), QStringLiteral(";"), 3), QStringLiteral("a;|b;|c"));
}

TEST(OxUToolsTextBlanks, EllipsizeCutsTheMiddleUntilTheTextFits)
{
    // The width comes from a function passed in, so the test needs no font and the numbers can be
    // worked out by hand.
    const auto tenPixelsEach = [](const QString& text) { return int(text.size()) * 10; };
    EXPECT_EQ(EllipsizeText(QStringLiteral("abcdefghij"), tenPixelsEach, 100), QStringLiteral("abcdefghij"));
    // A width of 70 leaves room for seven characters: the three dots and two letters at each end.
    EXPECT_EQ(EllipsizeText(QStringLiteral("abcdefghij"), tenPixelsEach, 70), QStringLiteral("ab...ij"));
    EXPECT_EQ(EllipsizeText(QStringLiteral("abcdefghij"), tenPixelsEach, 60), QStringLiteral("..."));
    EXPECT_EQ(EllipsizeText(QString(), tenPixelsEach, 50), QString());
    // Narrower than the dots: ends with the dots instead of looping for ever.
    EXPECT_EQ(EllipsizeText(QStringLiteral("abcdefghij"), tenPixelsEach, 20), QStringLiteral("..."));
    EXPECT_EQ(EllipsizeText(QStringLiteral("abcdefghij"), tenPixelsEach, -5), QStringLiteral("..."));
}

// pos and posAfter are positions before and after the scan. digits counts leading zeros but not
// the sign.
struct ScanIntCase {
    const char* text;
    int pos;
    bool allowMinus;
    bool ok;
    int value;
    int digits;
    int posAfter;
};

TEST(OxUToolsTextScanning, ScanIntReadsDecimalNumbers)
{
    // In "  -12x" the scan passes two blanks and the sign, reads the digits at 4 and 5 and stops
    // at 6, on the "x". When no number is found, pos keeps its old value, even if blanks or a
    // minus were passed on the way. A pos of 0 is read as the beginning.
    const ScanIntCase cases[] = {
        { "  -12x", 1, true, true, -12, 2, 6 },
        { "  -12x", 1, false, false, 0, 0, 1 },
        { "-", 1, true, false, 0, 0, 1 },
        { "\t 42", 1, false, true, 42, 2, 5 },
        { "a7 b", 2, false, true, 7, 1, 3 },
        { "12:30", 4, false, true, 30, 2, 6 },
        { "12", 3, false, false, 0, 0, 3 },
        { "x", 1, true, false, 0, 0, 1 },
        { "2147483647", 1, false, true, INT_MAX, 10, 11 },
        { "-2147483648", 1, true, true, INT_MIN, 10, 12 },
        { "000000000000000000007", 1, false, true, 7, 21, 22 },
        { "7", 0, false, true, 7, 1, 2 },
    };
    for (const ScanIntCase& c : cases) {
        SCOPED_TRACE(c.text);
        int pos = c.pos;
        // Values that no row expects: digits must be set to 0 even when the scan fails, while
        // value is checked only after success.
        int value = -99;
        int digits = -99;
        EXPECT_EQ(ScanInt(S(c.text), pos, value, digits, c.allowMinus), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(pos, c.posAfter);
    }
}

// The first three numbers overflow plainly or by exactly one on either side of the 32-bit range;
// 18446744073709551617 is 2^64 + 1 and would wrap round to a harmless-looking 1.
TEST(OxUToolsTextScanning, ScanIntRaisesOverflowForNumbersBeyondThirtyTwoBits)
{
    // The last one would wrap a 64-bit accumulator back into range if it were checked only at the end.
    for (const char* text : { "99999999999", "2147483648", "-2147483649", "18446744073709551617" }) {
        SCOPED_TRACE(text);
        int pos = 1;
        int value = 0;
        int digits = 0;
        try {
            ScanInt(S(text), pos, value, digits, true);
            ADD_FAILURE() << "no overflow";
        } catch (const EOverflow& error) {
            EXPECT_EQ(error.Message(),
                QStringLiteral("Error scanning number. Number will not fit in a signed integer variable"));
        }
        // The exception must leave the position where it was, so a handler still knows where the
        // bad number begins.
        EXPECT_EQ(pos, 1);
    }
}

TEST(OxUToolsTextScanning, HexadecimalScans)
{
    int pos = 1;
    quint32 value = 0;
    int digits = 0;
    // A blank, a tab and four digits in mixed case are consumed, which leaves pos at 7, on the
    // semicolon.
    EXPECT_TRUE(ScanHex(QStringLiteral(" \tfFa0;"), pos, value, digits));
    EXPECT_EQ(value, 0xFFA0u);
    EXPECT_EQ(digits, 4);
    EXPECT_EQ(pos, 7);

    pos = 1;
    // Overflow depends on the value, not on the count of digits: twelve digits are fine here
    // because four are leading zeros, while the nine of 1FFFFFFFF do not fit.
    EXPECT_TRUE(ScanHex(QStringLiteral("0000FFFFFFFF"), pos, value, digits));
    EXPECT_EQ(value, 0xFFFFFFFFu);

    pos = 2;
    EXPECT_FALSE(ScanHex(QStringLiteral("x g"), pos, value, digits));
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(pos, 2);

    pos = 1;
    EXPECT_THROW(ScanHex(QStringLiteral("1FFFFFFFF"), pos, value, digits), EOverflow);

    EXPECT_EQ(ScanHexInt64(QStringLiteral("7fffffffffffffffz"), digits), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(digits, 16);
    EXPECT_EQ(ScanHexInt64(QStringLiteral("ffffffffffffffff"), digits), 0xFFFFFFFFFFFFFFFFull);
    // Unlike ScanHex, this scan does not skip blanks, so it stops at once. The result 0 alone does
    // not tell this from a real zero; the digit count does.
    EXPECT_EQ(ScanHexInt64(QStringLiteral(" 12"), digits), 0u);
    EXPECT_EQ(digits, 0);
    EXPECT_THROW(ScanHexInt64(QStringLiteral("10000000000000000"), digits), EOverflow);

    pos = 1;
    // Only space and tab are skipped, so the scan stops on the carriage return at 4. A position
    // already behind the text is left alone.
    SkipBlanks(QStringLiteral(" \t \r"), pos);
    EXPECT_EQ(pos, 4);
    pos = 5;
    SkipBlanks(QStringLiteral("ab"), pos);
    EXPECT_EQ(pos, 5);
}

TEST(OxUToolsTextFormatting, FormatByteSizeRoundsUp)
{
    // Sizes are divided by 1024 and rounded up, yet the unit changes once the number would reach
    // 1000. So 1000 bytes already read "1 KB", and one byte more than 999 KB would make 1000 KB
    // and reads "1 MB". The last row shows that sizes in the gigabyte range stay in MB; its LL
    // keeps the product from overflowing int.
    const std::pair<qint64, const char*> cases[] = {
        { 0, "0 Bytes" },
        { 999, "999 Bytes" },
        { 1000, "1 KB" },
        { 1025, "2 KB" },
        { 999 * 1024, "999 KB" },
        { 999 * 1024 + 1, "1 MB" },
        { 1048576, "1 MB" },
        { 1048577, "2 MB" },
        { 5LL * 1024 * 1048576, "5120 MB" },
    };
    for (const auto& [count, expected] : cases)
        EXPECT_EQ(FormatByteSize(count), S(expected)) << count;
}

// FSaved is built with the fixture, before the test body runs, and a default-constructed QLocale
// takes the default of that moment. TearDown also runs after a failed assertion, so later tests do
// not inherit German or US separators.
class OxUToolsTextLocale : public testing::Test {
protected:
    void TearDown() override { QLocale::setDefault(FSaved); }

private:
    QLocale FSaved;
};

TEST_F(OxUToolsTextLocale, ThousandSeparatorsFollowTheDefaultLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(InsertThousandSeparators(QStringLiteral("1234567")), QStringLiteral("1,234,567"));
    EXPECT_EQ(InsertThousandSeparators(QStringLiteral("123456")), QStringLiteral("123,456"));
    EXPECT_EQ(InsertThousandSeparators(QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_EQ(InsertThousandSeparators(QString()), QString());
    // The minus sign is no digit of the group; counting it would put a separator directly behind
    // it.
    EXPECT_EQ(InsertThousandSeparators(QStringLiteral("-123456")), QStringLiteral("-123,456"));
    EXPECT_EQ(RemoveThousandSeparators(QStringLiteral("1,234,567.5")), QStringLiteral("1234567.5"));
    EXPECT_EQ(RemoveCurrencySymbol(QStringLiteral("$1,234.00")), QStringLiteral("1,234.00"));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(InsertThousandSeparators(QStringLiteral("1234567")), QStringLiteral("1.234.567"));
    EXPECT_EQ(RemoveThousandSeparators(QStringLiteral("1.234,50")), QStringLiteral("1234,50"));
    // In German the symbol follows the amount. Only the symbol goes, and the no-break space before
    // it remains.
    EXPECT_EQ(RemoveCurrencySymbol(S("1.234,00\u00A0\u20AC")), S("1.234,00\u00A0"));
}

TEST(OxUToolsTextValidators, LooseMailAddressTest)
{
    // The mailto: prefix is enough in any case, even with nothing behind it. Other texts need a
    // single "@" and, somewhere after it but not directly, a dot; the dot in "a.b@c" comes too
    // early to count.
    const std::pair<const char*, bool> cases[] = {
        { "mailto:someone", true },
        { "MailTo:", true },
        { "a@b.c", true },
        { "a@_b.c", true },
        { "a@b", false },
        { "a.b@c", false },
        { "a@.b", false },
        { "a@b@c.d", false },
        { "a@", false },
        { "", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsMailAddress(S(text)), expected) << text;
}

TEST(OxUToolsTextValidators, StrictEmailAddressTest)
{
    // A quoted part before the "@" may hold blanks and escaped quotes, but after its closing quote
    // only a dot or the "@" may follow: "a".b passes and "a"b does not. The domain needs at least
    // two labels, none empty and none with a hyphen at either end.
    const std::pair<const char*, bool> cases[] = {
        { "john.smith@example.com", true },
        { "\"john smith\"@example.com", true },
        { "\"a\\\"b\"@example.org", true },
        { "\"a\".b@example.org", true },
        { "a@b.c", true },
        { "a@b-c.de", true },
        { "a@b--c.de", true },
        { "j\u00FCrgen@example.de", true },
        { "!#$%&'*+-=?^_`{|}~@example.com", true },
        // Labels may begin with a digit (RFC 1123).
        { "sales@3com.com", true },
        { "x@mail.123.example", true },
        { "a@localhost", false },
        { "a@-b.com", false },
        { "a@b-.com", false },
        { "a@b.com-", false },
        { "a@b..com", false },
        { "a@b.com.", false },
        { "a@b_c.com", false },
        { "a@@b.com", false },
        // A numeric address is not a domain name.
        { "a@10.0.0.1", false },
        { ".a@b.com", false },
        { "a.@b.com", false },
        { "a..b@x.com", false },
        { "a b@x.com", false },
        { "\"a\"b@x.com", false },
        { "\"ab@x.com", false },
        { "\"a\rb\"@x.com", false },
        { "@x.com", false },
        { "a@", false },
        { "a", false },
        { "", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsValidEmailAddress(S(text)), expected) << text;
}

TEST(OxUToolsTextValidators, HostNameTest)
{
    const std::pair<const char*, bool> cases[] = {
        { "news.example.com", true },
        { "example.com", true },
        { "3com.com", true },
        { "123.example.org", true },
        { "a-b.c-d", true },
        { "xn--p1ai.xn--p1ai", true },
        { "localhost", false },
        { "-a.com", false },
        { "a-.com", false },
        { "a..com", false },
        { ".a.com", false },
        { "a.com.", false },
        { "192.168.0.1", false },
        { "a.123", false },
        { "a_b.com", false },
        { "a b.com", false },
        { "", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsValidHostName(S(text)), expected) << text;
}

// A repository's keys are indexes: ids made one after another land next to
// each other only when each is larger than the one before.
TEST(OxUToolsTextValidators, NewGuidsRiseAndStayUnique)
{
    QString previous = NewGUIDString();
    QSet<QString> seen { previous };
    for (int i = 0; i < 20000; ++i) {
        const QString made = NewGUIDString();
        // Compares text, which matches numeric order because the ids have a fixed length and the
        // digits sort before A to F. ASSERT ends the test at the first wrong pair instead of
        // reporting thousands.
        ASSERT_GT(made, previous);
        seen.insert(made);
        previous = made;
    }
    // Made on several threads at once, none is made twice.
    std::vector<QStringList> made(4);
    std::vector<std::thread> threads;
    // Each thread fills its own list, so no lock is needed here. The vector got its full size
    // beforehand and must not grow while the threads hold references to its elements.
    for (QStringList& list : made)
        threads.emplace_back([&list] {
            for (int i = 0; i < 5000; ++i)
                list << NewGUIDString();
        });
    // All threads must have ended before their lists are read below.
    for (std::thread& thread : threads)
        thread.join();
    for (const QStringList& list : made)
        for (const QString& id : list)
            seen.insert(id);
    // The first id, 20000 from the loop and 20000 from the threads make 40001. A repeated id would
    // be swallowed by the set and lower the count.
    EXPECT_EQ(seen.size(), 20001 + 4 * 5000);
}

TEST(OxUToolsTextValidators, GuidTexts)
{
    const QString guid = NewGUIDString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$")).match(guid).hasMatch())
        << guid.toStdString();
    EXPECT_NE(NewGUIDString(), guid);
    EXPECT_TRUE(IsGUIDString(guid));
    // Stored ids are compared as text: each is QUuid's braced text in upper case.
    for (int i = 0; i < 1000; ++i) {
        const QString made = NewGUIDString();
        // An id that QUuid cannot parse turns into the null id and fails the comparison. toUpper
        // is needed because QUuid writes lower-case digits.
        ASSERT_EQ(made, QUuid::fromString(made).toString(QUuid::WithBraces).toUpper());
    }

    // Lower case is accepted although NewGUIDString writes upper case. The id of zeros is valid,
    // but the similar one ending in "x" is not; since QUuid parses bad text to that same null id,
    // looking at the parsed value alone could not separate them. One row has the right length with
    // a hyphen one place too late.
    const std::pair<const char*, bool> cases[] = {
        { "{0F8FAD5B-D9CB-469F-A165-70867728950E}", true },
        { "{0f8fad5b-d9cb-469f-a165-70867728950e}", true },
        { "{00000000-0000-0000-0000-000000000000}", true },
        { "0F8FAD5B-D9CB-469F-A165-70867728950E", false },
        { "(0F8FAD5B-D9CB-469F-A165-70867728950E)", false },
        { "{0F8FAD5B-D9CB-469F-A165-70867728950G}", false },
        { "{0F8FAD5BD-9CB-469F-A165-70867728950E}", false },
        { "{0F8FAD5B-D9CB-469F-A165-70867728950}", false },
        { "{00000000-0000-0000-0000-00000000000x}", false },
        { "", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsGUIDString(S(text)), expected) << text;
}

TEST(OxUToolsTextValidators, HashFNV1)
{
    constexpr quint32 kOffsetBasis = 2166136261u;
    // With no bytes to hash the start value comes back unchanged.
    EXPECT_EQ(HashFNV1(QByteArray(), 0, kOffsetBasis), kOffsetBasis);
    EXPECT_EQ(HashFNV1(QByteArray("a"), 1, kOffsetBasis), 0x050C5D7Eu);
    EXPECT_EQ(HashFNV1(QByteArray("foobar"), 6, kOffsetBasis), 0x31F0B262u);
    // The size is passed explicitly because a QByteArray built from a plain literal ends at the
    // zero byte. The byte 0xFF checks that bytes enter the hash without sign extension.
    EXPECT_EQ(HashFNV1(QByteArray("\xFF\x00"
                                  "abc",
                           5),
                  5, kOffsetBasis),
        0xC6818280u);
    // Chained over two buffers, and limited by the length given.
    EXPECT_EQ(HashFNV1(QByteArray("bar"), 3, HashFNV1(QByteArray("foo"), 3, kOffsetBasis)), 0x31F0B262u);
    // A length of 99 is limited to the three bytes present, so both sides hash just "foo".
    EXPECT_EQ(HashFNV1(QByteArray("foobar"), 3, kOffsetBasis), HashFNV1(QByteArray("foo"), 99, kOffsetBasis));
}
