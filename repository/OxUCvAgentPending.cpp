#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"

// Operations whose rows are not built yet. The deletes that a cascading item
// delete reaches end quietly when there is nothing to delete and refuse
// otherwise, so that deleting items works while no such row can be written.

void TOxCvRepositoryAgentLocal::RequireNoRowsYet(
    qint32 session, int tableNumber, const char* column, const QString& key, const char* operation)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const bool found = RunRead([&] {
        TOxSqliteStatement& statement
            = info.Statement(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?1 LIMIT 1")
                                 .arg(OxSqlName(LocalSchemaTableName(tableNumber)), OxSqlName(QLatin1String(column))));
        statement.BindText(1, key);
        const bool hasRow = statement.Step();
        statement.Reset();
        return hasRow;
    });
    if (found)
        RaiseNotSupported(operation);
}
