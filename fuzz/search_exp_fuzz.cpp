// Word-search expressions as a user types them: the parser and the FTS5
// query made from its tokens. Neither raises for any text, any nesting parses
// without recursion, and a complete expression becomes a query whose
// parentheses stay within the nesting the engine's parser takes.
#include "FuzzSupport.h"
#include "OxUSearchExpParser.h"
#include "OxUToolsIndexWords.h"
#include "OxUWordIndexSearch.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what, const QString& expression)
{
    std::fprintf(stderr, "search_exp: %s for \"%s\"\n", what, expression.toUtf8().constData());
    std::abort();
}

// The deepest nesting of parentheses outside the query's quoted strings.
int QueryNesting(const QString& query)
{
    int depth = 0;
    int deepest = 0;
    bool quoted = false;
    for (const QChar c : query) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'(')
            deepest = std::max(deepest, ++depth);
        else if (!quoted && c == u')' && --depth < 0)
            return -1;
    }
    return quoted || depth != 0 ? -1 : deepest;
}

void Check(const QString& expression)
{
    TOxSearchExpParser parser;
    parser.Expression = expression;
    int code = -1;
    const bool parsed = parser.Parse(code);
    if (parsed != (code == speNone) || (!parsed && !parser.Tokens().isEmpty()))
        Fail("parse result and code disagree", expression);
    if (!parsed)
        return;
    qint32 operands = 0;
    for (const TOxExpToken& token : parser.Tokens())
        if (token.Type == ettWord || token.Type == ettPhrase)
            ++operands;
    qint32 queryCode = -1;
    qint32 counted = -1;
    const QString query = TOxWordIndexSearch::BuildMatchQuery(expression, queryCode, &counted);
    if (parser.Tokens().isEmpty()) {
        if (queryCode != wsrNothingToSearch)
            Fail("no tokens but not code 11", expression);
        return;
    }
    if (!CheckPostfix(DropAndAfterNot(parser.Tokens()))) {
        if (queryCode != wsrInvalidPattern)
            Fail("incomplete postfix but not code 1", expression);
        return;
    }
    if (queryCode == wsrInvalidPattern || queryCode == wsrTooDeep)
        return;
    if (queryCode != wsrOk || query.isEmpty())
        Fail("complete postfix without a query", expression);
    if (counted != operands)
        Fail("operand count differs", expression);
    const int nesting = QueryNesting(query);
    if (nesting < 0 || nesting >= OxMaxSearchNesting)
        Fail("query parentheses unbalanced or too deep", expression);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QString text = QString::fromUtf8(OxFuzzBytes(data, size));
    // Raw, and prepared as the word search prepares it.
    Check(text);
    Check(NormalizeSearchTerms(text, true));
    return 0;
}
