#include "OxUCvTaskIterator.h"

#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"

namespace {

const QString IdColumnName = QStringLiteral("Id");

QString JoinConditions(const QStringList& conditions)
{
    QStringList present;
    for (const QString& condition : conditions) {
        if (!condition.isEmpty())
            present << QLatin1Char('(') + condition + QLatin1Char(')');
    }
    return present.isEmpty() ? QString() : QStringLiteral(" WHERE ") + present.join(QStringLiteral(" AND "));
}

} // namespace

TOxDBTaskRecordIterator::TOxDBTaskRecordIterator(TOxCvRepositoryAgentLocal& agent, qint32 session,
    const QString& indexName, const TOxRecordFilter& filter, bool backwards)
    : FAgent(agent)
    , FSession(session)
    , FBackwards(backwards)
{
    FAgent.FindSession(session);
    const TOxDBTableDef& table = LocalSchemaTable(tnTasks);
    if (!indexName.isEmpty()) {
        for (const TOxDBIndexDef& index : table.Indexes) {
            if (index.Name.compare(indexName, Qt::CaseInsensitive) == 0)
                FOrderColumn = index.Column;
        }
        if (FOrderColumn.isEmpty())
            throw EOxRepositoryException(
                QStringLiteral("Tasks has no index \"%1\"").arg(indexName), reInvalidParameter);
        FOrderColumnIndex = table.ColumnIndex(FOrderColumn);
    }
    FFilter = TOxCvRepositoryAgentLocal::BuildRecordFilter(tnTasks, filter, TaskFilterFields());
}

TOxCvRepositoryAgentLocal::TOxSqlCondition TOxDBTaskRecordIterator::AfterLastRow() const
{
    TOxCvRepositoryAgentLocal::TOxSqlCondition after;
    if (!FHasLastRow)
        return after;
    const QString id = OxSqlName(IdColumnName);
    const QString idAfter = id + (FBackwards ? QStringLiteral(" < ?") : QStringLiteral(" > ?"));
    if (FOrderColumn.isEmpty()) {
        after.Sql = idAfter;
        after.Values << FLastId;
        return after;
    }
    // SQLite puts NULL first in ascending order and last in descending order.
    const QString column = OxSqlName(FOrderColumn);
    if (!FLastOrderValue.isValid()) {
        after.Sql = FBackwards ? QStringLiteral("%1 IS NULL AND %2").arg(column, idAfter)
                               : QStringLiteral("(%1 IS NULL AND %2) OR %1 IS NOT NULL").arg(column, idAfter);
        after.Values << FLastId;
        return after;
    }
    const QString beyond = FBackwards ? QStringLiteral(" < ?") : QStringLiteral(" > ?");
    after.Sql = QStringLiteral("%1%2 OR (%1 = ? AND %3)").arg(column, beyond, idAfter);
    if (FBackwards)
        after.Sql += QStringLiteral(" OR %1 IS NULL").arg(column);
    after.Values << FLastOrderValue << FLastOrderValue << FLastId;
    return after;
}

void TOxDBTaskRecordIterator::Start()
{
    TOxCvRepDBBaseSessionInfo& info = FAgent.FindSession(FSession);
    FHasLastRow = false;
    FLastOrderValue = QVariant();
    FLastId.clear();
    const QString sql = QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1")
                            .arg(OxSqlName(LocalSchemaTableName(tnTasks)), JoinConditions({ FFilter.Sql }));
    FPositioned = FAgent.RunRead([&] {
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        TOxCvRepositoryAgentLocal::BindConditionValues(statement, FFilter.Values);
        return statement.Step();
    });
}

qint32 TOxDBTaskRecordIterator::NextBatch(qint32 maxCount, QList<TOxCvTaskRec>* list)
{
    if (!FPositioned || maxCount <= 0)
        return 0;
    TOxCvRepDBBaseSessionInfo& info = FAgent.FindSession(FSession);
    const TOxCvRepositoryAgentLocal::TOxSqlCondition after = AfterLastRow();
    const QString direction = FBackwards ? QStringLiteral(" DESC") : QString();
    QString order = OxSqlName(IdColumnName) + direction;
    if (!FOrderColumn.isEmpty())
        order = OxSqlName(FOrderColumn) + direction + QStringLiteral(", ") + order;
    const QList<int>& columns = TOxRecordMap<TOxCvTaskRec>::ReadColumns();
    const QString sql = RowSelectSql(tnTasks, columns) + JoinConditions({ FFilter.Sql, after.Sql })
        + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT ?");
    static const int idColumn = LocalSchemaTable(tnTasks).ColumnIndex(IdColumnName);

    qint32 count = 0;
    FAgent.RunRead([&] {
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        TOxCvRepositoryAgentLocal::BindConditionValues(statement, FFilter.Values);
        TOxCvRepositoryAgentLocal::BindConditionValues(statement, after.Values, int(FFilter.Values.size()) + 1);
        statement.BindInt64(int(FFilter.Values.size() + after.Values.size()) + 1, maxCount);
        TOxDBRow row(tnTasks);
        while (statement.Step()) {
            LoadRow(statement, columns, row);
            ++count;
            if (list)
                list->append(RowToRec<TOxCvTaskRec>(row));
            FHasLastRow = true;
            FLastId = row.Text(idColumn);
            if (FOrderColumnIndex >= 0)
                FLastOrderValue = row.StoredValue(FOrderColumnIndex);
        }
    });
    FPositioned = count == maxCount;
    return count;
}
