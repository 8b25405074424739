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

qint32 TOxCvRepositoryAgentLocal::GetQuickFileKeywordCount(qint32)
{
    RaiseNotSupported("GetQuickFileKeywordCount");
}

bool TOxCvRepositoryAgentLocal::GetQuickFileKeywords(qint32, qint32, qint32&, QStringList&)
{
    RaiseNotSupported("GetQuickFileKeywords");
}

bool TOxCvRepositoryAgentLocal::FindQuickFileKeyword(qint32, const QString&, qint32&)
{
    RaiseNotSupported("FindQuickFileKeyword");
}

bool TOxCvRepositoryAgentLocal::FindQuickFileKeywordId(qint32, const QString&, qint32&)
{
    RaiseNotSupported("FindQuickFileKeywordId");
}

bool TOxCvRepositoryAgentLocal::ReadKeywordIndexRec(qint32, qint32, TOxKeywordIndexRec&)
{
    RaiseNotSupported("ReadKeywordIndexRec");
}

bool TOxCvRepositoryAgentLocal::FindKeywordIndexRec(qint32, qint32, const QString&, bool, TOxKeywordIndexRec&)
{
    RaiseNotSupported("FindKeywordIndexRec");
}

void TOxCvRepositoryAgentLocal::WriteKeywordIndexRec(qint32, TOxKeywordIndexRec&)
{
    RaiseNotSupported("WriteKeywordIndexRec");
}

void TOxCvRepositoryAgentLocal::DeleteKeywordIndexRec(qint32, qint32)
{
    RaiseNotSupported("DeleteKeywordIndexRec");
}

bool TOxCvRepositoryAgentLocal::GetKeywordPath(qint32, qint32, QList<TOxKeywordIndexRec>&)
{
    RaiseNotSupported("GetKeywordPath");
}

bool TOxCvRepositoryAgentLocal::ReadKeywordExtnRec(qint32, const QString&, TOxKeywordExtnRec&)
{
    RaiseNotSupported("ReadKeywordExtnRec");
}

void TOxCvRepositoryAgentLocal::WriteKeywordExtnRec(qint32, TOxKeywordExtnRec&)
{
    RaiseNotSupported("WriteKeywordExtnRec");
}

void TOxCvRepositoryAgentLocal::DeleteKeywordExtnRec(qint32, const QString&)
{
    RaiseNotSupported("DeleteKeywordExtnRec");
}

void TOxCvRepositoryAgentLocal::GetItemKeywordCnxns(qint32, qint32, QList<TOxItemKeywordCnxnRec>&)
{
    RaiseNotSupported("GetItemKeywordCnxns");
}
