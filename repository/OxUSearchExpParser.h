#pragma once

#include <QList>
#include <QString>

// Turns a word search ("tax AND (receipt OR invoice) NOT old", quoted
// phrases, a trailing "*" for a prefix) into tokens in postfix order.
// Neighbouring operands mean AND; NOT is the binary and-not operator and binds
// tighter than AND, which binds tighter than OR. The caller prepares the text
// with NormalizeSearchTerms first.

enum TOxExpTokenType : quint8 {
    ettAnd = 0,
    ettOr = 1,
    ettNot = 2,
    ettOpen = 3,
    ettClose = 4,
    ettWord = 5,
    ettPhrase = 6,
};

struct TOxExpToken {
    TOxExpTokenType Type = ettWord;
    // The word or the phrase; empty for operators and parentheses.
    QString Text;
    friend bool operator==(const TOxExpToken&, const TOxExpToken&) = default;
};

using TOxExpTokenList = QList<TOxExpToken>;

// Parse error codes.
enum : int {
    speNone = 0,
    // Two tokens that may not follow each other.
    speBadSequence = 1,
    // A "(" whose sub-expression is not closed.
    speUnclosed = 2,
    // A "(" at the end of the text.
    speOpenAtEnd = 3,
    // A ")" without its "(".
    speUnexpectedClose = 4,
};

class TOxSearchExpParser {
public:
    QString Expression;

    // Empties Tokens and fills them in postfix order; false with the error
    // code. Never raises for any text. An operator without its operands passes
    // (CheckPostfix tells).
    bool Parse(int& errorCode);

    const TOxExpTokenList& Tokens() const { return FTokens; }

private:
    bool NextToken(TOxExpToken& token);
    int Convert(const TOxExpTokenList& infix);

    qsizetype FPos = 0;
    TOxExpTokenList FTokens;
};

// The list to evaluate: the AND right after each NOT goes, since "a NOT b"
// reads as "a AND NOT b" and NOT already is the and-not.
TOxExpTokenList DropAndAfterNot(const TOxExpTokenList& tokens);

// True when every operator of the postfix list finds its two operands and
// exactly one value is left.
bool CheckPostfix(const TOxExpTokenList& tokens);
