// The spelling walk with each option on and off, over a dictionary that
// knows a handful of words: what it stops at, of which kind, and where.
#include "OxUSpellCheckSettings.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Findings as "word" (misspelled), "word=Mended" (dual capitals) or "+word" (repeated).
QStringList Walk(const QString& text, quint32 options, int from = 0)
{
    // Looked up exactly, case included: CAT is unknown although cat is listed, and counts as
    // misspelled unless an option skips it. Static, so the lambda below reads it without a
    // capture.
    static const QSet<QString> known { QStringLiteral("the"), QStringLiteral("The"), QStringLiteral("cat"),
        QStringLiteral("sat"), QStringLiteral("on"), QStringLiteral("mat"), QStringLiteral("Dual"),
        QStringLiteral("see"), QStringLiteral("it's") };
    QStringList result;
    for (const TOxSpellFinding& finding : OxSpellWalk(
             text, options, [](const QString& word) { return known.contains(word); }, from)) {
        // Each finding must cut its own word out of the text, so a wrong Start or Length shows up
        // even where the word is right.
        EXPECT_EQ(text.mid(finding.Start, finding.Length), finding.Word);
        switch (finding.Kind) {
        case sfkMisspelled:
            result << finding.Word;
            break;
        case sfkDualCapitals:
            result << finding.Word + QLatin1Char('=') + finding.Suggestion;
            break;
        case sfkRepeated:
            result << QLatin1Char('+') + finding.Word;
            break;
        }
    }
    return result;
}

TEST(SpellWalk, EachOptionHasItsEffect)
{
    // Expected is written as Walk returns it; an empty list means no findings. In the "repeated
    // on" row "The the" gives "+the": case does not matter for a repeat, and the finding carries
    // the later word. The third sat, on the next line, adds nothing. In the "abbreviations on" row
    // saw and and appear only because the dictionary lacks them.
    const struct {
        const char* Name;
        const char* Text;
        quint32 Options;
        QStringList Expected;
    } cases[] = {
        { "misspelled words, apostrophes inside", "teh cat it's sta", 0, { "teh", "sta" } },
        { "HTML on: tags and entities skipped", "the <b class=\"xq\">cat</b> &nbsp; sat", soHtml, {} },
        { "HTML off: their words checked", "the <b class=\"xq\">cat</b>", 0, { "b", "class", "xq", "b" } },
        { "a lone < is no tag", "the a < b cat", soHtml, { "a", "b" } },
        { "dual capitals on", "THe DUal cat", soDualCapitals, { "THe=The", "DUal=Dual" } },
        { "dual capitals off: the dictionary decides", "THe DUal cat", 0, { "THe", "DUal" } },
        { "no dual capitals in upper case or two letters", "CAT ON", soDualCapitals, { "CAT", "ON" } },
        { "quoted on: lines after > skipped", "the cat\n> teh qwx\n  > zzz\nsta", soQuoted, { "sta" } },
        { "quoted off", "> teh", 0, { "teh" } },
        { "a > inside a line quotes nothing", "cat > teh", soQuoted, { "teh" } },
        { "abbreviations on", "Mr. Smth saw e.g. the Dr. and approx. teh.", soAbbreviations,
            { "Smth", "saw", "and", "approx", "teh" } },
        { "abbreviations off", "Mr. e.g.", 0, { "Mr", "e", "g" } },
        { "repeated on", "the the cat sat sat\nsat on The the mat", soRepeatedWords, { "+the", "+sat", "+the" } },
        { "repeated off", "the the", 0, {} },
        { "punctuation breaks a repeat", "the cat, cat. on on", soRepeatedWords, { "+on" } },
        { "repeated misspelling is told once as repeated", "teh teh", soRepeatedWords, { "teh", "+teh" } },
        { "upper case and numbers", "QWX abc1 teh", soUpperCase | soNumbers, { "teh" } },
        { "Internet addresses skipped whole", "see www.exmple.org and a@exmple.org http://qq.zz/x", soInternetAddresses,
            { "and" } },
        { "Internet addresses off", "a@xq", 0, { "a", "xq" } },
    };
    // The row's name goes into the failure text, and EXPECT lets the remaining rows run.
    for (const auto& c : cases)
        EXPECT_EQ(Walk(QString::fromUtf8(c.Text), c.Options), c.Expected) << c.Name;
}

// The start is an index into the text. In "teh cat sta" index 4 is the c of cat, so teh lies
// behind it; index 1 falls within teh, whose rest "eh" is not checked as a word.
TEST(SpellWalk, StartsAtThePositionOutsideAWord)
{
    EXPECT_EQ(Walk(QStringLiteral("teh cat sta"), 0, 4), QStringList { QStringLiteral("sta") });
    EXPECT_EQ(Walk(QStringLiteral("teh cat sta"), 0, 1), QStringList { QStringLiteral("sta") })
        << "a walk starting inside a word begins after it";
    // A start past the end, 99 against a length of 3, gives no findings.
    EXPECT_TRUE(Walk(QStringLiteral("teh"), 0, 99).isEmpty());
}

} // namespace
