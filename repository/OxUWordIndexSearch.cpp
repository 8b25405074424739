#include "OxUWordIndexSearch.h"

#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUSearchExpParser.h"
#include "OxUToolsIndexWords.h"

#include <algorithm>
#include <optional>

namespace {

// One word or phrase as an FTS5 string restricted to the word column. Inner
// "*" are dropped; a trailing one asks for a prefix of the last word.
QString Operand(const TOxExpToken& token, bool& empty)
{
    const bool prefix = token.Text.endsWith(u'*');
    QStringList words;
    for (QString word : token.Text.split(u' ', Qt::SkipEmptyParts)) {
        word.remove(u'*');
        word.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        if (!word.isEmpty())
            words << word;
    }
    empty = words.isEmpty();
    QString operand = QStringLiteral("TextContent : \"") + words.join(u' ') + QLatin1Char('"');
    if (prefix)
        operand += QStringLiteral(" *");
    return operand;
}

// The expression as a tree in which a run of one operator ("a AND b AND c",
// however the user bracketed it) is one node with many parts, and NOTs are
// gathered to the top of their run of ANDs ("a NOT b NOT c" is "a NOT (b OR
// c)"). Written out flat, runs cost the engine's query parser no depth: only
// each change of operator opens a parenthesis, and FTS5 meets no chain of
// NOTs deeper than its limit.
class TMatchTree {
public:
    struct TNode {
        TOxExpTokenType Type = ettWord;
        // Operand text, or the parts of an operator in order.
        QString Text;
        QList<int> Parts;
        // Operator levels in the written query, this one included.
        int Levels = 0;
    };

    int AddOperand(const QString& text)
    {
        FNodes.append({ ettWord, text, {}, 0 });
        return int(FNodes.size() - 1);
    }

    int AddOperator(TOxExpTokenType type, int left, int right)
    {
        if (type == ettAnd && (FNodes[left].Type == ettNot || FNodes[right].Type == ettNot)) {
            // (a NOT b) AND (c NOT d) = (a AND c) NOT (b OR d): what the user
            // wrote as "a NOT b c NOT d e ..." stays three levels deep.
            const int kept = AddOperator(ettAnd, Kept(left), Kept(right));
            const int dropped = Dropped(left) < 0 ? Dropped(right)
                : Dropped(right) < 0              ? Dropped(left)
                                                  : AddOperator(ettOr, Dropped(left), Dropped(right));
            return AddOperator(ettNot, kept, dropped);
        }
        if (type == ettNot && FNodes[left].Type == ettNot) {
            // (l NOT r1) NOT r2 = l NOT (r1 OR r2)
            const int rights = AddOperator(ettOr, FNodes[left].Parts[1], right);
            FNodes[left].Parts[1] = rights;
            FNodes[left].Levels = std::max(FNodes[left].Levels, FNodes[rights].Levels + 1);
            return left;
        }
        // A run grows in the node of one of its parts (each node belongs to
        // one parent only), so a long run is never copied part by part.
        if (type != ettNot && FNodes[left].Type == type) {
            Append(left, right);
            return left;
        }
        if (type != ettNot && FNodes[right].Type == type) {
            FNodes[right].Parts.prepend(left);
            FNodes[right].Levels = std::max(FNodes[right].Levels, FNodes[left].Levels + 1);
            return right;
        }
        FNodes.append({ type, QString(), {}, 1 });
        const int node = int(FNodes.size() - 1);
        Append(node, left);
        Append(node, right);
        return node;
    }

    int Levels(int node) const { return FNodes[node].Levels; }

    // The FTS5 query of the node; recursion only into operators of another
    // kind, so as deep as the levels.
    QString Write(int index) const
    {
        const TNode& node = FNodes[index];
        if (node.Type == ettWord)
            return node.Text;
        const QLatin1String op(node.Type == ettAnd ? " AND " : node.Type == ettOr ? " OR " : " NOT ");
        QString text;
        for (qsizetype i = 0; i < node.Parts.size(); ++i) {
            if (i > 0)
                text += op;
            const TNode& part = FNodes[node.Parts[i]];
            text += part.Type == ettWord ? part.Text : u'(' + Write(node.Parts[i]) + u')';
        }
        return text;
    }

private:
    // A NOT node's left part is never a NOT, so neither answer is one.
    int Kept(int node) const { return FNodes[node].Type == ettNot ? FNodes[node].Parts[0] : node; }
    int Dropped(int node) const { return FNodes[node].Type == ettNot ? FNodes[node].Parts[1] : -1; }

    void Append(int node, int part)
    {
        TNode& target = FNodes[node];
        const TNode& source = FNodes[part];
        if (target.Type != ettNot && source.Type == target.Type) {
            target.Parts << source.Parts;
            target.Levels = std::max(target.Levels, source.Levels);
        } else {
            target.Parts << part;
            target.Levels = std::max(target.Levels, source.Levels + 1);
        }
    }

    QList<TNode> FNodes;
};

} // namespace

void AddResultId(TOxWordIndexList& list, const QString& textId)
{
    AddResultIds(list, textId, 1);
}

void AddResultIds(TOxWordIndexList& list, const QString& textId, qint32 count)
{
    // Ids mostly come in order: one that follows the last is appended
    // without a search.
    int index = list.GetCount();
    const bool follows = index == 0 || (!list.Descending && list.GetItem(index - 1)->TextId < textId);
    if (!follows && list.FindTextId(textId, index)) {
        list.GetItem(index)->HitCount += count;
        return;
    }
    list.Insert(index, new TOxWordIndexRec { textId, count });
}

void AddResultIds(TOxWordIndexList& list, std::vector<QString>& textIds)
{
    for (const TOxWordIndexRec& hit : SortedResultHits(std::move(textIds)))
        AddResultIds(list, hit.TextId, hit.HitCount);
    textIds.clear();
}

std::vector<TOxWordIndexRec> SortedResultHits(std::vector<QString>&& textIds)
{
    if (!std::is_sorted(textIds.begin(), textIds.end()))
        std::sort(textIds.begin(), textIds.end());
    std::vector<TOxWordIndexRec> hits;
    hits.reserve(textIds.size());
    for (size_t i = 0; i < textIds.size();) {
        size_t next = i + 1;
        while (next < textIds.size() && textIds[next] == textIds[i])
            ++next;
        hits.push_back({ std::move(textIds[i]), qint32(next - i) });
        i = next;
    }
    textIds.clear();
    return hits;
}

TOxWordIndexSearch::TOxWordIndexSearch(TOxSqliteDatabase& database, int tableNumber)
    : FDatabase(database)
    , FTableNumber(tableNumber)
{
    if (tableNumber < tnWordIndexCaptions || tableNumber > tnWordIndexCAStrings) {
        throw EOxRepositoryException(
            QStringLiteral("Table %1 is not a word-index table").arg(tableNumber), reInvalidParameter);
    }
}

TOxWordIndexSearch::TOxWordIndexSearch(TOxDBDataSet& keptStatements, int tableNumber)
    : TOxWordIndexSearch(keptStatements.Connection(), tableNumber)
{
    FKeptStatements = &keptStatements;
}

QString TOxWordIndexSearch::SearchSql(int tableNumber, int typeCount)
{
    // CROSS JOIN keeps the text index the outer loop: statistics taken while
    // the table was small would have the planner read every row and ask the
    // text index about each.
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    QString sql
        = QStringLiteral("SELECT t.\"TextId\" FROM %2 AS f CROSS JOIN %1 AS t ON t.rowid = f.rowid WHERE %2 MATCH ?1")
              .arg(OxSqlName(table.Name), OxSqlName(table.TextIndexName()));
    if (typeCount > 0) {
        QStringList types;
        for (int i = 0; i < typeCount; ++i)
            types << QStringLiteral("?%1").arg(i + 2);
        sql += QStringLiteral(" AND t.\"TextType\" IN (%1)").arg(types.join(QStringLiteral(", ")));
    }
    return sql;
}

QString TOxWordIndexSearch::BuildMatchQuery(const QString& preparedText, qint32& code, qint32* operandCount)
{
    TOxSearchExpParser parser;
    parser.Expression = preparedText;
    int parseCode = 0;
    if (!parser.Parse(parseCode)) {
        code = parseCode;
        return QString();
    }
    if (parser.Tokens().isEmpty()) {
        code = wsrNothingToSearch;
        return QString();
    }
    const TOxExpTokenList tokens = DropAndAfterNot(parser.Tokens());
    if (!CheckPostfix(tokens)) {
        code = wsrInvalidPattern;
        return QString();
    }
    TMatchTree tree;
    QList<int> stack;
    qint32 operands = 0;
    for (const TOxExpToken& token : tokens) {
        if (token.Type == ettWord || token.Type == ettPhrase) {
            bool empty = false;
            stack << tree.AddOperand(Operand(token, empty));
            if (empty) {
                code = wsrInvalidPattern;
                return QString();
            }
            ++operands;
            continue;
        }
        const int right = stack.takeLast();
        const int left = stack.takeLast();
        stack << tree.AddOperator(token.Type, left, right);
    }
    // CheckPostfix made sure exactly the whole expression is left.
    if (tree.Levels(stack.last()) > OxMaxSearchNesting) {
        code = wsrTooDeep;
        return QString();
    }
    if (operandCount)
        *operandCount = operands;
    code = wsrOk;
    return tree.Write(stack.last());
}

qint32 TOxWordIndexSearch::Search(const QString& text, const QList<int>& textTypes, TOxWordIndexList& result)
{
    std::vector<QString> ids;
    const qint32 code = SearchIds(text, textTypes, ids);
    AddResultIds(result, ids);
    return code;
}

qint32 TOxWordIndexSearch::SearchIds(const QString& text, const QList<int>& textTypes, std::vector<QString>& ids)
{
    FCancelled = false;
    FTruncated = false;
    const QString prepared = NormalizeSearchTerms(text, true);
    if (prepared.trimmed().isEmpty())
        return wsrNothingToSearch;
    qint32 code = wsrOk;
    qint32 operands = 0;
    const QString match = BuildMatchQuery(prepared, code, &operands);
    if (code != wsrOk)
        return code;
    if (OnSearchProgress) {
        bool proceed = true;
        OnSearchProgress(0, 0, operands * 100, proceed);
        if (!proceed) {
            FCancelled = true;
            return wsrOk;
        }
    }
    const QString sql = SearchSql(FTableNumber, int(textTypes.size()));
    // The limit is kept by the loop below, not by a bound LIMIT: the engine
    // plans a statement anew for every new value bound to its LIMIT.
    std::optional<TOxSqliteStatement> own;
    if (!FKeptStatements)
        own.emplace(FDatabase, sql);
    TOxSqliteStatement& statement = own ? *own : FKeptStatements->Statement(sql);
    TOxStatementReset reset(statement);
    statement.BindText(1, match);
    for (int i = 0; i < textTypes.size(); ++i)
        statement.BindInt64(i + 2, textTypes[i]);
    const size_t limit = size_t(std::max<qint32>(MaxResultSetSize, 0));
    size_t rows = 0;
    ids.reserve(ids.size() + std::min<size_t>(limit, 4096));
    while (rows < limit && statement.Step()) {
        ids.push_back(statement.ColumnText(0));
        ++rows;
        // Long answers give the user a chance to stop between blocks of rows.
        if (OnSearchProgress && rows % 256 == 0) {
            bool proceed = true;
            OnSearchProgress(
                0, qint32(std::min<qint64>(qint64(rows) * 100 / std::max(MaxResultSetSize, 1), 99)), operands * 100,
                proceed);
            if (!proceed) {
                FCancelled = true;
                break;
            }
        }
    }
    FTruncated = !FCancelled && rows >= limit && statement.Step();
    if (OnSearchProgress && !FCancelled) {
        bool proceed = true;
        OnSearchProgress(0, operands * 100, operands * 100, proceed);
    }
    return wsrOk;
}
