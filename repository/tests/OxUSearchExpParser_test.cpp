/*
 * Feeds search texts to TOxSearchExpParser and compares the error code and the postfix order of
 * the tokens with what is expected. Each case sets Expression, calls Parse and only then reads
 * Tokens, which Postfix joins into one comparable line. Parse accepts some expressions that lack
 * an operand; a second step, DropAndAfterNot followed by CheckPostfix, finds those. The last tests
 * cover very deep parentheses and text already prepared by NormalizeSearchTerms.
 */
#include "OxUSearchExpParser.h"
#include "OxUToolsIndexWords.h"

#include <gtest/gtest.h>

namespace {

// Postfix tokens as one text: words as they are, phrases in quotes, operators
// in capitals.
QString Postfix(const TOxExpTokenList& tokens)
{
    QStringList parts;
    for (const TOxExpToken& token : tokens) {
        switch (token.Type) {
        case ettAnd:
            parts << QStringLiteral("AND");
            break;
        case ettOr:
            parts << QStringLiteral("OR");
            break;
        case ettNot:
            parts << QStringLiteral("NOT");
            break;
        case ettPhrase:
            parts << QLatin1Char('"') + token.Text + QLatin1Char('"');
            break;
        // Every type not named above is shown as its bare text, so a new operator type would need
        // its own case here to be told from a word.
        default:
            parts << token.Text;
        }
    }
    return parts.join(QLatin1Char(' '));
}

struct TParseCase {
    const char* Text;
    int Code;
    const char* Expected;
};

TEST(SearchExpParser, ExamplesAndErrorCodes)
{
    // A blank between words counts as AND, and AND binds tighter than OR: "a OR b c" becomes a b c
    // AND OR. NOT negates the operand before it and an AND then joins it, so "a NOT b" becomes a b
    // NOT AND. Doubled operators collapse into one.
    const TParseCase cases[] = {
        { "a b OR c", 0, "a b AND c OR" },
        { "a OR b c", 0, "a b c AND OR" },
        { "a NOT b c", 0, "a b NOT AND c AND" },
        { "(a NOT b) c", 0, "a b NOT AND c AND" },
        { "tax AND (receipt OR invoice) NOT old", 0, "tax receipt invoice OR AND old NOT AND" },
        { "a AND AND b", 0, "a b AND" },
        { "a OR OR b", 0, "a b OR" },
        { "x-ray", 0, "x ray AND" },
        { "Note!", 0, "Note" },
        { "it's", 0, "its" },
        { "\"big red\" dog", 0, "\"big red\" dog AND" },
        { "\"open phrase runs on", 0, "\"open phrase runs on\"" },
        { "and Or NOT", 1, "" },
        { "prefix* b", 0, "prefix* b AND" },
        { "my_var", 0, "my_var" },
        { "", 0, "" },
        { " ,.;- ", 0, "" },
        { "a OR NOT b", 1, "" },
        { "()", 1, "" },
        { "a AND )", 1, "" },
        { "(a", 2, "" },
        { "((a)", 2, "" },
        { "a (", 3, "" },
        { "a)", 4, "" },
    };
    for (const TParseCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TOxSearchExpParser parser;
        parser.Expression = QString::fromUtf8(c.Text);
        // Starts at a value no case expects, so a Parse that leaves the code unset fails even
        // where 0 is wanted.
        int code = -1;
        const bool parsed = parser.Parse(code);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(parsed, c.Code == 0);
        if (c.Code == 0) {
            EXPECT_EQ(Postfix(parser.Tokens()).toStdString(), c.Expected);
        }
    }
}

TEST(SearchExpParser, OperatorsWithoutOperandsPassTheParserButNotTheCheck)
{
    struct {
        const char* Text;
        bool Complete;
    } const cases[] = {
        { "a b", true },
        { "NOT b", false },
        { "a OR", false },
        { "AND a", false },
        { "(a OR b) NOT c", true },
        { "x AND (a NOT b)", true },
        { "a NOT b NOT c d", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TOxSearchExpParser parser;
        parser.Expression = QString::fromUtf8(c.Text);
        int code = -1;
        // Incomplete expressions must parse too; the test stops here if one doesn't, since its
        // tokens would mean nothing.
        ASSERT_TRUE(parser.Parse(code));
        // "x AND (a NOT b)" has two ANDs after its NOT, and only one of them belongs to the NOT.
        // Dropping both would leave x without an operator and the check would fail.
        EXPECT_EQ(CheckPostfix(DropAndAfterNot(parser.Tokens())), c.Complete);
    }
}

// Nesting takes no stack: any depth parses, and errors keep their codes.
TEST(SearchExpParser, DeepParenthesesParseWithoutRecursion)
{
    const int depth = 200000;
    const struct {
        QString Text;
        int Code;
    } cases[] = {
        { QString(depth, u'(') + u'a' + QString(depth, u')'), speNone },
        { QString(depth, u'(') + u'a' + QString(depth - 1, u')'), speUnclosed },
        { QString(depth, u'(') + u'a' + QString(depth + 1, u')'), speUnexpectedClose },
        { u'a' + QString(depth, u'('), speOpenAtEnd },
    };
    for (const auto& c : cases) {
        TOxSearchExpParser parser;
        parser.Expression = c.Text;
        int code = -1;
        EXPECT_EQ(parser.Parse(code), c.Code == speNone);
        EXPECT_EQ(code, c.Code);
    }
}

// The parser sees the prepared text: index words of other scripts stay whole.
TEST(SearchExpParser, ReadsThePreparedTextOfAnyScript)
{
    TOxSearchExpParser parser;
    // Straße comes back in lower case with its ß kept, and the quotes survive, so the phrase is
    // still one token. Three operands without operators need two ANDs, each placed as soon as its
    // right operand is there.
    parser.Expression = NormalizeSearchTerms(QStringLiteral("Straße \"дом книга\" 東京"), true);
    int code = -1;
    ASSERT_TRUE(parser.Parse(code));
    EXPECT_EQ(Postfix(parser.Tokens()), QStringLiteral("straße \"дом книга\" AND 東京 AND"));
}

} // namespace
