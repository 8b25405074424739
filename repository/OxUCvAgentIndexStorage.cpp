#include "OxStreams.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"

#include <limits>

// The work queues of the index service and the quick-file controller, and the
// word-index rows. None of these rows is announced to observers.

namespace {

void CheckWordIndexTable(qint32 tableNumber)
{
    if (tableNumber < tnWordIndexCaptions || tableNumber > tnWordIndexCAStrings) {
        throw EOxRepositoryException(
            QStringLiteral("Table %1 is not a word-index table").arg(tableNumber), reInvalidParameter);
    }
}

qint32 CountRows(TOxCvRepDBBaseSessionInfo& info, int tableNumber)
{
    TOxSqliteStatement& statement
        = info.Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(OxSqlName(LocalSchemaTableName(tableNumber))));
    const qint64 count = statement.Step() ? statement.ColumnInt64(0) : 0;
    statement.Reset();
    return qint32(std::min<qint64>(count, std::numeric_limits<qint32>::max()));
}

// The whole stream from its start, as the word-index routines write it (UTF-8).
QString ReadStreamText(TOxStream& stream)
{
    stream.SetPosition(0);
    return QString::fromUtf8(stream.ReadBytes(stream.GetSize()));
}

} // namespace

// ---- Index requests ----

// Continues at the first stored request whose id is not below firstId, so a
// caller that asks for the ids after its newest request never gets an
// earlier one twice, whether or not the id it names is stored.
qint32 TOxCvRepositoryAgentLocal::LoadIndexRequests(
    qint32 session, qint32 firstId, qint32 count, QList<TOxIndexServiceReq>& reqs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    if (count <= 0)
        return 0;
    const QList<TOxIndexServiceReq> loaded = RunRead([&] {
        const QList<int>& columns = TOxRecordMap<TOxIndexServiceReq>::ReadColumns();
        static const QString select
            = RowSelectSql(tnIndexServiceReqs, columns, QStringLiteral("\"Id\" >= ?1 ORDER BY \"Id\" LIMIT ?2"));
        TOxSqliteStatement& statement = info.Statement(select);
        statement.BindInt64(1, firstId > 0 ? firstId : std::numeric_limits<qint64>::min());
        statement.BindInt64(2, count);
        QList<TOxIndexServiceReq> requests;
        TOxDBRow row(tnIndexServiceReqs);
        while (statement.Step()) {
            LoadRow(statement, columns, row);
            requests << RowToRec<TOxIndexServiceReq>(row);
        }
        statement.Reset();
        return requests;
    });
    reqs << loaded;
    return qint32(loaded.size());
}

qint32 TOxCvRepositoryAgentLocal::GetIndexRequestCount(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return CountRows(info, tnIndexServiceReqs); });
}

// The commit is what puts a request on disk: outside a transaction it comes
// before this returns, inside one with the caller's commit.
void TOxCvRepositoryAgentLocal::WriteIndexRequest(qint32 session, TOxIndexServiceReq& req)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxIndexServiceReq written = req;
        if (written.Id == 0) {
            // A counter file that was lost starts again at 1: never take the
            // id of a request still waiting.
            do
                written.Id = NextIndexRequestId();
            while (RowExists(info.Query(), tnIndexServiceReqs, written.Id));
        }
        WriteRec(info.Query(), written);
        req.Id = written.Id;
    });
}

void TOxCvRepositoryAgentLocal::DeleteIndexRequest(qint32 session, qint32 reqId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] { DeleteRowByKey(info.Query(), tnIndexServiceReqs, reqId); });
}

// ---- Word-index rows ----

bool TOxCvRepositoryAgentLocal::ReadWordIndexRow(
    qint32 session, qint32 tableNumber, const QString& textId, qint16& textType, QString& text, QString& adjacentWords)
{
    CheckWordIndexTable(tableNumber);
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    textType = 0;
    text.clear();
    adjacentWords.clear();
    TOxDBRow row(tableNumber);
    if (!RunRead([&] { return ReadRowByKey(info.Query(), textId, AllColumns(tableNumber), row); }))
        return false;
    textType = qint16(row.Integer(1));
    text = row.Text(2);
    adjacentWords = row.Text(3);
    return true;
}

void TOxCvRepositoryAgentLocal::WriteWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId,
    qint16 textType, const QString& text, const QString& adjacentWords)
{
    CheckWordIndexTable(tableNumber);
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxDBRow row(tableNumber);
    row.SetText(0, textId);
    row.SetInteger(1, textType);
    row.SetText(2, text);
    row.SetText(3, adjacentWords);
    RunWrite(info, [&] { WriteRow(info.Query(), row); });
}

void TOxCvRepositoryAgentLocal::WriteWordIndexRowFromStreams(qint32 session, qint32 tableNumber, const QString& textId,
    qint16 textType, TOxStream& textStream, TOxStream& adjacentWordsStream)
{
    CheckWordIndexTable(tableNumber);
    WriteWordIndexRow(
        session, tableNumber, textId, textType, ReadStreamText(textStream), ReadStreamText(adjacentWordsStream));
}

void TOxCvRepositoryAgentLocal::DeleteWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId)
{
    CheckWordIndexTable(tableNumber);
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] { DeleteRowByKey(info.Query(), tableNumber, textId); });
}

// ---- Quick-file modifications ----

void TOxCvRepositoryAgentLocal::LoadKIQFModifications(qint32 session, QList<TOxKIQFModification>& mods)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    mods << RunRead([&] {
        const QList<int>& columns = TOxRecordMap<TOxKIQFModification>::ReadColumns();
        static const QString select
            = RowSelectSql(tnKIQFModifications, columns) + QStringLiteral(" ORDER BY \"ModId\"");
        TOxSqliteStatement& statement = info.Statement(select);
        QList<TOxKIQFModification> loaded;
        TOxDBRow row(tnKIQFModifications);
        while (statement.Step()) {
            LoadRow(statement, columns, row);
            loaded << RowToRec<TOxKIQFModification>(row);
        }
        statement.Reset();
        return loaded;
    });
}

qint32 TOxCvRepositoryAgentLocal::GetKIQFModificationCount(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return CountRows(info, tnKIQFModifications); });
}

// Every commit reaches the disk, so the flush flag asks for nothing more.
void TOxCvRepositoryAgentLocal::WriteKIQFModification(qint32 session, TOxKIQFModification& mod, bool)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] { StoreKIQFModification(info, mod); });
}

// A new ModId comes from the counter file under the write lock, so the ids
// of the rows waiting are in the order of their commits, in every process,
// and the merge applies a keyword's changes in that order; a counter file
// that was lost is never behind the rows still waiting.
void TOxCvRepositoryAgentLocal::StoreKIQFModification(TOxCvRepDBBaseSessionInfo& info, TOxKIQFModification& mod)
{
    TOxKIQFModification written = mod;
    if (written.ModId == 0) {
        written.ModId = NextKIQFModificationId();
        TOxSqliteStatement& statement
            = info.Statement(QStringLiteral("SELECT COALESCE(MAX(\"ModId\"), 0) FROM \"KIQFModifications\""));
        const qint64 largest = statement.Step() ? statement.ColumnInt64(0) : 0;
        statement.Reset();
        if (written.ModId <= largest) {
            if (largest >= std::numeric_limits<qint32>::max())
                throw EOxRepositoryException(
                    QStringLiteral("The quick-file modifications have passed the largest id"), reSystemError);
            written.ModId = qint32(largest + 1);
        }
    }
    WriteRec(info.Query(), written);
    mod.ModId = written.ModId;
}

void TOxCvRepositoryAgentLocal::DeleteKIQFModification(qint32 session, qint32 modId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] { DeleteRowByKey(info.Query(), tnKIQFModifications, modId); });
}
