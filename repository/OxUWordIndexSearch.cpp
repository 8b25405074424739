#include "OxUWordIndexSearch.h"

#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUSearchExpParser.h"
#include "OxUToolsIndexWords.h"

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

} // namespace

void AddResultId(TOxWordIndexList& list, const QString& textId)
{
    int index = 0;
    if (list.FindTextId(textId, index)) {
        ++list.GetItem(index)->HitCount;
        return;
    }
    list.Add(new TOxWordIndexRec { textId, 1 });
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
    QStringList stack;
    qint32 operands = 0;
    for (const TOxExpToken& token : tokens) {
        if (token.Type == ettWord || token.Type == ettPhrase) {
            bool empty = false;
            stack << Operand(token, empty);
            if (empty) {
                code = wsrInvalidPattern;
                return QString();
            }
            ++operands;
            continue;
        }
        const QString right = stack.takeLast();
        const QString left = stack.takeLast();
        const char* op = token.Type == ettAnd ? " AND " : token.Type == ettOr ? " OR " : " NOT ";
        stack << QLatin1Char('(') + left + QLatin1String(op) + right + QLatin1Char(')');
    }
    if (operandCount)
        *operandCount = operands;
    code = wsrOk;
    // Values below the top are left over by nothing the parser makes; the top
    // is the whole expression.
    return stack.last();
}

qint32 TOxWordIndexSearch::Search(const QString& text, const QList<int>& textTypes, TOxWordIndexList& result)
{
    FCancelled = false;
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
    const TOxDBTableDef& table = LocalSchemaTable(FTableNumber);
    QString sql = QStringLiteral("SELECT t.\"TextId\" FROM %1 AS t JOIN %2 AS f ON f.rowid = t.rowid WHERE %2 MATCH ?1")
                      .arg(OxSqlName(table.Name), OxSqlName(table.TextIndexName()));
    if (!textTypes.isEmpty()) {
        QStringList types;
        for (int i = 0; i < textTypes.size(); ++i)
            types << QStringLiteral("?%1").arg(i + 3);
        sql += QStringLiteral(" AND t.\"TextType\" IN (%1)").arg(types.join(QStringLiteral(", ")));
    }
    sql += QStringLiteral(" LIMIT ?2");
    TOxSqliteStatement statement(FDatabase, sql);
    statement.BindText(1, match);
    statement.BindInt64(2, std::max<qint32>(MaxResultSetSize, 0));
    for (int i = 0; i < textTypes.size(); ++i)
        statement.BindInt64(i + 3, textTypes[i]);
    qint64 rows = 0;
    while (statement.Step()) {
        AddResultId(result, statement.ColumnText(0));
        // Long answers give the user a chance to stop between blocks of rows.
        if (OnSearchProgress && ++rows % 256 == 0) {
            bool proceed = true;
            OnSearchProgress(0, qint32(std::min<qint64>(rows * 100 / std::max(MaxResultSetSize, 1), 99)),
                operands * 100, proceed);
            if (!proceed) {
                FCancelled = true;
                break;
            }
        }
    }
    if (OnSearchProgress && !FCancelled) {
        bool proceed = true;
        OnSearchProgress(0, operands * 100, operands * 100, proceed);
    }
    return wsrOk;
}
