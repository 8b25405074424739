// The word-index search of a local repository, as the item search runs it
// ("contains" and "doesn't contain" on content), for any text a user types.
// An engine error is a finding: every text must give a code or rows. Where
// every operand is plain ASCII words, the rows found are checked against the
// parsed expression evaluated over the stored words.
#include "FuzzSupport.h"
#include "OxUCvChangeNotices.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUSearchExpParser.h"
#include "OxUToolsIndexWords.h"
#include "OxUWordIndexSearch.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// A row's position here is its bit in every row mask and its index in Words and Ids. The texts
// share words and beginnings, such as "ab", "abc" and "ab_c", so whole-word and prefix matches
// give different rows.
const char* const RowTexts[] = {
    "ab abc b",
    "abc ab x_1",
    "b ba 7",
    "77 7 zz ab",
    "zz",
    "ba ab b abc 7 77 x_1 zz",
    "Straße 東京 ab_c",
    "the tax receipt from Zürich",
};
// Must stay below 32, since the masks are quint32 and the full mask is made by shifting 1u by this
// count.
constexpr int RowCount = int(sizeof(RowTexts) / sizeof(RowTexts[0]));

struct TRepository {
    std::shared_ptr<TOxCvRepositoryAgentLocal> Agent;
    qint32 Session = 0;
    QList<QStringList> Words;
    QStringList Ids;
};

// Built on the first call and kept for the whole process, so all inputs search the same rows. The
// callers only read from it; a row written later would be unknown to Words and Ids.
TRepository& Repository()
{
    static TRepository repository = [] {
        struct TIgnoredModifications : IOxKIQFModificationReceiver {
            void AddModification(const TOxKIQFModification&) override { }
        };
        TRepository r;
        r.Agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        r.Agent->SetDBDirectory(OxFuzzCleanFolder(QStringLiteral("db")));
        r.Agent->SetPrivateDir(OxFuzzCleanFolder(QStringLiteral("private")));
        r.Agent->SetQuickFileCtlr(std::make_unique<TIgnoredModifications>());
        r.Session = r.Agent->OpenSession();
        for (int n = 0; n < RowCount; ++n) {
            QString words;
            QString pairs;
            GetIndexWordsAndPairs(QString::fromUtf8(RowTexts[n]), words, pairs);
            // Row 0 gets the id ending in 000000000001; Search turns ids back into row numbers by
            // their place in Ids.
            const QString id = QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n + 1, 12, 10, QLatin1Char('0'));
            r.Agent->WriteWordIndexRow(r.Session, tnWordIndexContent, id, 2, words, pairs);
            // Taken from the very string written to the index, so the oracle compares with the
            // stored words and not with the raw text.
            r.Words << words.split(u' ', Qt::SkipEmptyParts);
            r.Ids << id;
        }
        return r;
    }();
    return repository;
}

[[noreturn]] void Fail(const char* what, const QString& text, const QString& detail = QString())
{
    std::fprintf(
        stderr, "word_index: %s for \"%s\" %s\n", what, text.toUtf8().constData(), detail.toUtf8().constData());
    std::abort();
}

// One character outside this set, a capital letter included, rules the operand out. An empty text
// passes; OperandRows reports that case through its flag.
bool PlainOperand(const QString& text)
{
    for (const QChar c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'*' || c == u' '))
            return false;
    return true;
}

// Rows (bits) whose words hold the operand: its words in a row, the last one
// as a prefix when the operand ends with "*"; inner "*" are dropped.
quint32 OperandRows(const QString& text, bool& empty)
{
    QStringList words;
    for (QString word : text.split(u' ', Qt::SkipEmptyParts)) {
        word.remove(u'*');
        if (!word.isEmpty())
            words << word;
    }
    empty = words.isEmpty();
    const bool prefix = text.endsWith(u'*');
    quint32 rows = 0;
    const TRepository& r = Repository();
    for (int n = 0; n < RowCount; ++n) {
        const QStringList& row = r.Words[n];
        // An operand with more words than the row never enters the loop. For "7 z*" and the stored
        // words "77 7 zz ab", position 0 fails on "77", then position 1 matches "7" exactly and
        // "zz" by its prefix, which sets bit 3.
        for (qsizetype at = 0; at + words.size() <= row.size() && !empty; ++at) {
            bool match = true;
            for (qsizetype k = 0; k < words.size() && match; ++k) {
                const bool last = k == words.size() - 1;
                match = last && prefix ? row[at + k].startsWith(words[k]) : row[at + k] == words[k];
            }
            if (match) {
                rows |= 1u << n;
                break;
            }
        }
    }
    return rows;
}

// The rows the expression should find, or false when the text is out of the
// oracle's reach (non-ASCII operands, codes other than 0).
bool ExpectedRows(const QString& text, quint32& rows)
{
    // Search passes the raw text to the agent, so the preparation has to be done here before
    // parsing.
    const QString prepared = NormalizeSearchTerms(text, true);
    TOxSearchExpParser parser;
    parser.Expression = prepared;
    int code = 0;
    if (prepared.trimmed().isEmpty() || !parser.Parse(code) || parser.Tokens().isEmpty())
        return false;
    const TOxExpTokenList tokens = DropAndAfterNot(parser.Tokens());
    // The evaluation below takes two values per operator without looking at the stack's size, so
    // an incomplete postfix must be turned away first.
    if (!CheckPostfix(tokens))
        return false;
    QList<quint32> stack;
    for (const TOxExpToken& token : tokens) {
        if (token.Type == ettWord || token.Type == ettPhrase) {
            bool empty = false;
            if (!PlainOperand(token.Text))
                return false;
            stack << OperandRows(token.Text, empty);
            if (empty)
                return false;
            continue;
        }
        // The right operand was pushed last and so comes off first; the order matters for the
        // third operator, which keeps the left rows that are not in the right. With left 111000
        // and right 101011 the result is 010000, row 4 alone.
        const quint32 right = stack.takeLast();
        const quint32 left = stack.takeLast();
        stack << (token.Type == ettAnd ? left & right : token.Type == ettOr ? left | right : left & ~right);
    }
    rows = stack.last();
    return true;
}

qint32 Search(const QString& text, quint8 condition, quint32& rows)
{
    TRepository& r = Repository();
    TOxCvReposSearchExpression expression;
    auto* group = new TOxCvReposSearchTermGroup;
    auto* criterium = new TOxCvReposSearchCriterium;
    criterium->Simple = { 0, QString(), condition, text };
    group->Add(criterium);
    expression.Add(group);
    TOxWordIndexList results;
    qint32 hits = 0;
    qint32 code = -1;
    try {
        code = r.Agent->SearchItems(r.Session, true, 0, QString(), expression, results, 0, false, 100, {}, hits);
    } catch (const std::exception& error) {
        Fail("the search raised", text, QString::fromUtf8(error.what()));
    }
    rows = 0;
    // Collecting the hits as bits makes the comparison independent of the order in which the agent
    // returns them.
    for (const TOxWordIndexRec* rec : results)
        rows |= 1u << r.Ids.indexOf(rec->TextId);
    return code;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QString text = QString::fromUtf8(OxFuzzBytes(data, size));
    quint32 found = 0;
    quint32 without = 0;
    const qint32 code = Search(text, 2, found);
    const qint32 codeWithout = Search(text, 3, without);
    if (code != codeWithout)
        Fail("the two conditions answer different codes", text);
    quint32 expected = 0;
    // Codes are compared for every text, but rows only when the search succeeded and the oracle
    // could evaluate the expression; expected is set only in that case.
    if (code == wsrOk && ExpectedRows(text, expected)) {
        const quint32 all = (1u << RowCount) - 1;
        if (found != expected)
            Fail("rows differ", text, QStringLiteral("found %1, expected %2").arg(found, 0, 2).arg(expected, 0, 2));
        // The complement also sets the bits above the last row, so it is cut to the eight real
        // ones: expected 00010000 requires 11101111 here.
        if (without != (all & ~expected))
            Fail("rows without differ", text, QStringLiteral("found %1").arg(without, 0, 2));
    }
    return 0;
}
