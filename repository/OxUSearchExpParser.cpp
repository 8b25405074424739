#include "OxUSearchExpParser.h"

namespace {

int Precedence(TOxExpTokenType type)
{
    switch (type) {
    case ettAnd:
        return 2;
    case ettOr:
        return 1;
    case ettNot:
        return 3;
    case ettOpen:
    case ettClose:
        return 0;
    default:
        return 4;
    }
}

// Letters, marks and digits of any script, "_" and "*" make words, as in the
// word index; these few are dropped from a word without ending it.
bool IsDroppedChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'!' || u == u'"' || u == u'$' || u == u'%' || u == u'\'' || u == 0xFF;
}

bool IsWordChar(QChar c)
{
    if (c == u'_' || c == u'*')
        return true;
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

bool IsSeparator(QChar c)
{
    return !IsWordChar(c) && !IsDroppedChar(c) && c != u'(' && c != u')' && c != u'"';
}

enum TPairRule { prAppend, prDrop, prError, prAndFirst };

TPairRule PairRule(TOxExpTokenType last, TOxExpTokenType next)
{
    static const TPairRule rules[7][7] = {
        // AND       OR        NOT        (           )         word        phrase
        { prDrop, prError, prAppend, prAppend, prError, prAppend, prAppend }, // AND
        { prError, prDrop, prError, prAppend, prError, prAppend, prAppend }, // OR
        { prError, prError, prError, prAppend, prError, prAppend, prAppend }, // NOT
        { prError, prError, prError, prAppend, prError, prAppend, prAppend }, // (
        { prAppend, prAppend, prAndFirst, prAndFirst, prAppend, prAndFirst, prAndFirst }, // )
        { prAppend, prAppend, prAndFirst, prAndFirst, prAppend, prAndFirst, prAndFirst }, // word
        { prAppend, prAppend, prAndFirst, prAndFirst, prAppend, prAndFirst, prAndFirst }, // phrase
    };
    return rules[last][next];
}

} // namespace

bool TOxSearchExpParser::NextToken(TOxExpToken& token)
{
    const QString& text = Expression;
    const qsizetype n = text.size();
    for (;;) {
        while (FPos < n && IsSeparator(text[FPos]))
            ++FPos;
        if (FPos >= n)
            return false;
        const QChar c = text[FPos];
        if (c == u'"') {
            const qsizetype close = text.indexOf(u'"', FPos + 1);
            const qsizetype end = close < 0 ? n : close;
            const QString phrase = text.mid(FPos + 1, end - FPos - 1).trimmed();
            FPos = close < 0 ? n : close + 1;
            if (phrase.isEmpty())
                continue; // an empty pair of quotes says nothing
            token = { ettPhrase, phrase };
            return true;
        }
        if (c == u'(' || c == u')') {
            ++FPos;
            token = { c == u'(' ? ettOpen : ettClose, QString() };
            return true;
        }
        QString word;
        while (FPos < n && !IsSeparator(text[FPos]) && text[FPos] != u'(' && text[FPos] != u')' && text[FPos] != u'"') {
            if (IsWordChar(text[FPos]))
                word.append(text[FPos]);
            ++FPos;
        }
        if (word.isEmpty())
            continue; // only dropped characters: nothing to search for
        if (word.compare(QLatin1String("and"), Qt::CaseInsensitive) == 0)
            token = { ettAnd, QString() };
        else if (word.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0)
            token = { ettOr, QString() };
        else if (word.compare(QLatin1String("not"), Qt::CaseInsensitive) == 0)
            token = { ettNot, QString() };
        else
            token = { ettWord, word };
        return true;
    }
}

// Operators wait on one stack with a mark for each open "("; a ")" sends out
// the operators above its mark. No recursion, so no nesting is too deep here.
int TOxSearchExpParser::Convert(const TOxExpTokenList& infix)
{
    TOxExpTokenList stack;
    for (const TOxExpToken& token : infix) {
        if (token.Type == ettOpen) {
            stack << token;
            continue;
        }
        if (token.Type == ettClose) {
            while (!stack.isEmpty() && stack.last().Type != ettOpen)
                FTokens << stack.takeLast();
            if (stack.isEmpty())
                return speUnexpectedClose;
            stack.removeLast();
            continue;
        }
        // Operands pass the stack too and leave it with the next operator.
        const int precedence = Precedence(token.Type);
        while (!stack.isEmpty() && Precedence(stack.last().Type) >= precedence)
            FTokens << stack.takeLast();
        stack << token;
    }
    while (!stack.isEmpty()) {
        if (stack.last().Type == ettOpen)
            return infix.last().Type == ettOpen ? speOpenAtEnd : speUnclosed;
        FTokens << stack.takeLast();
    }
    return speNone;
}

bool TOxSearchExpParser::Parse(int& errorCode)
{
    FTokens.clear();
    FPos = 0;
    errorCode = speNone;
    TOxExpTokenList infix;
    TOxExpToken token;
    while (NextToken(token)) {
        if (infix.isEmpty()) {
            infix << token;
            continue;
        }
        switch (PairRule(infix.last().Type, token.Type)) {
        case prDrop:
            break;
        case prError:
            errorCode = speBadSequence;
            return false;
        case prAndFirst:
            infix << TOxExpToken { ettAnd, QString() };
            infix << token;
            break;
        case prAppend:
            infix << token;
            break;
        }
    }
    errorCode = Convert(infix);
    if (errorCode != speNone) {
        FTokens.clear();
        return false;
    }
    return true;
}

bool CheckPostfix(const TOxExpTokenList& tokens)
{
    qsizetype depth = 0;
    for (const TOxExpToken& token : tokens) {
        if (token.Type == ettWord || token.Type == ettPhrase) {
            ++depth;
        } else {
            if (depth < 2)
                return false;
            --depth;
        }
    }
    return depth == 1;
}

TOxExpTokenList DropAndAfterNot(const TOxExpTokenList& tokens)
{
    // Every NOT is followed by the AND that stood before it; an AND after
    // that one is the user's ("x AND (a NOT b)") and stays.
    TOxExpTokenList result;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].Type == ettAnd && i > 0 && tokens[i - 1].Type == ettNot)
            continue;
        result << tokens[i];
    }
    return result;
}
