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
        while (FPos < n && !IsSeparator(text[FPos]) && text[FPos] != u'(' && text[FPos] != u')'
            && text[FPos] != u'"') {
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

// Converts from infix[current] until a ")" (left current) or the end; the
// operators left on this level's stack go out on every return.
int TOxSearchExpParser::Convert(const TOxExpTokenList& infix, qsizetype& current)
{
    QList<TOxExpToken> stack;
    auto flush = [&] {
        while (!stack.isEmpty())
            FTokens << stack.takeLast();
    };
    while (current < infix.size()) {
        const TOxExpToken& token = infix[current];
        if (token.Type == ettClose) {
            flush();
            return speNone;
        }
        if (token.Type == ettOpen) {
            ++current;
            if (current >= infix.size()) {
                flush();
                return speOpenAtEnd;
            }
            const int code = Convert(infix, current);
            if (code != speNone) {
                flush();
                return code;
            }
            if (current >= infix.size()) {
                flush();
                return speUnclosed;
            }
            ++current; // past ")"
            continue;
        }
        const int precedence = Precedence(token.Type);
        while (!stack.isEmpty() && Precedence(stack.last().Type) >= precedence)
            FTokens << stack.takeLast();
        stack << token;
        ++current;
    }
    flush();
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
    qsizetype current = 0;
    errorCode = Convert(infix, current);
    if (errorCode == speNone && current < infix.size())
        errorCode = speUnexpectedClose;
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
    return depth >= 1;
}

TOxExpTokenList DropAndAfterNot(const TOxExpTokenList& tokens)
{
    TOxExpTokenList result;
    for (const TOxExpToken& token : tokens) {
        if (token.Type == ettAnd && !result.isEmpty() && result.last().Type == ettNot)
            continue;
        result << token;
    }
    return result;
}
