/*
 * Stores, reads and deletes typed records in the tables of the local repository. Most members are
 * thin calls into three templates that find the session, do the work inside RunRead or RunWrite,
 * and take table and columns from TOxRecordMap of the record type. Writes and deletes also carry a
 * TOxTableNotice, which decides whether and how the change is reported. Lookups by something other
 * than the key go through SelectRecs, and a few members prepare their own SQL. Members that need
 * more than a plain row write, such as those for tasks and reference-format fields, add their
 * steps inside the same RunWrite.
 */
#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUCvTaskIterator.h"
#include "OxUToolsText.h"

#include <QSet>

namespace {

// The entity kind sent with a change notice. Records keyed by Id are reported as items, those
// keyed by ExtnId as extensions.
constexpr quint8 EntityItem = 0;
constexpr quint8 EntityExtension = 2;

// The item types sent with notices of kind EntityItem. ItemTypeTask also goes into the index
// request that WriteTaskRec queues.
constexpr qint32 ItemTypeNote = 2;
constexpr qint32 ItemTypeTask = 3;
constexpr qint32 ItemTypeDiscServer = 4;
constexpr qint32 ItemTypeDiscGroup = 5;
constexpr qint32 ItemTypeDiscPosting = 6;
constexpr qint32 ItemTypeAlarm = 7;
constexpr qint32 ItemTypeEmail = 10;
constexpr qint32 ItemTypeLocalRepository = 13;
constexpr qint32 ItemTypeServerRepository = 14;
constexpr qint32 ItemTypeDirWatcher = 15;
constexpr qint32 ItemTypeSearch = 16;

// The types sent with notices of kind EntityExtension. ExtnTypeAccessControl is also compared with
// the stored ExtnType column in ReadItemAccessControlRecs, so changing its value would hide
// existing rows from that query.
constexpr qint32 ExtnTypeAccessControl = 2;
constexpr qint32 ExtnTypeLock = 3;
constexpr qint32 ExtnTypeRecurrence = 4;

constexpr quint8 IndexReqAddContent = 2;
constexpr quint8 IndexEntityItem = 0;

// The task orders of CreateTaskIterator and the indexes that give them.
QString TaskIndexOfOrder(qint32 order)
{
    // Any other number, such as 0, 3 or 4, gives a null string, which CreateTaskIterator hands on
    // unchanged as the index name.
    switch (order) {
    case 1:
        return QStringLiteral("IndexTasksPriority");
    case 2:
        return QStringLiteral("IndexTasksPercentCmpl");
    case 5:
        return QStringLiteral("IndexTasksStatus");
    default:
        return QString();
    }
}

// The records of the rows that the statement selects, in its order.
template <class TRec>
QList<TRec> SelectRecs(TOxDBQuery& query, const QString& where, const QList<QVariant>& keys, const QString& orderColumn)
{
    // One column list both builds the SELECT and decodes each row, so the selected positions and
    // the positions read stay in step.
    const QList<int>& columns = TOxRecordMap<TRec>::ReadColumns();
    // The where text goes into the SQL as it stands, so callers pass fixed conditions with ?1, ?2
    // and so on, and put the values in keys.
    QString sql = RowSelectSql(TOxRecordMap<TRec>::TableNumber, columns, where);
    sql += QStringLiteral(" ORDER BY ") + OxSqlName(orderColumn);
    TOxSqliteStatement& statement = query.Prepare(sql);
    // SQLite does not accept new bindings on a statement that has been stepped and not reset. The
    // guard lives to the end of the function, so it also covers an exception while the rows are
    // read.
    TOxStatementReset reset(statement);
    // SQLite numbers parameters from 1 and the list from 0: keys[0] is bound to ?1, keys[1] to ?2.
    for (int i = 0; i < keys.size(); ++i)
        BindKey(statement, i + 1, keys[i]);
    QList<TRec> recs;
    while (statement.Step()) {
        // A new record for each row, so that no field value carries over from the row before.
        TRec rec;
        TOxRecordMap<TRec>::FromStatement(statement, columns, rec);
        recs << std::move(rec);
    }
    return recs;
}

} // namespace

// Tells WriteTableRec and DeleteTableRec what to report. Callers fill it by position, so the order
// of the fields matters: { true, EntityItem, ItemTypeNote } reports a note, while {} leaves Made
// false and the change goes unreported.
struct TOxCvRepositoryAgentLocal::TOxTableNotice {
    // No change descriptor when false.
    bool Made = false;
    quint8 EntityKind = EntityItem;
    qint32 EntityType = 0;
};

// ---- The three steps every member shares ----

template <class TRec> bool TOxCvRepositoryAgentLocal::ReadTableRec(qint32 session, const QVariant& key, TRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // The key is a QVariant so that text ids and the integer ids of reference-format fields take
    // the same path.
    return RunRead([&] { return ReadRecByKey(info.Query(), key, rec); });
}

// Stores rec under the field that key points to, since some record types call it Id and others
// ExtnId. An empty key is replaced by a new GUID in the caller's own record, which is how the
// caller learns the id of a new row. A key that is already filled is kept.
template <class TRec>
void TOxCvRepositoryAgentLocal::WriteTableRec(
    qint32 session, TRec& rec, QString TRec::*key, const TOxTableNotice& notice)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        // A reference into rec, not a copy: the new id must be in the record before WriteRec
        // stores it.
        QString& id = rec.*key;
        if (id.isEmpty())
            id = NewGUIDString();
        const bool added = WriteRec(info.Query(), rec);
        if (notice.Made) {
            // Reported from inside the RunWrite and after WriteRec, because only its result tells
            // an added row from a modified one.
            ReportChange(info, notice.EntityKind, MakeEntityRQId(id), notice.EntityType,
                added ? OxReposChangeAdded : OxReposChangeModified);
        }
    });
}

// TRec occurs in no parameter, so callers must name it explicitly. It serves only to choose the
// table.
template <class TRec>
void TOxCvRepositoryAgentLocal::DeleteTableRec(qint32 session, const QString& key, const TOxTableNotice& notice)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        // The delete must stand first in the condition. With notice.Made in front, a call with an
        // empty notice, such as DeleteDynSiteParamRec, would skip the delete itself. A key that
        // has no row is not reported.
        if (DeleteRowByKey(info.Query(), TOxRecordMap<TRec>::TableNumber, key) && notice.Made)
            ReportChange(info, notice.EntityKind, MakeEntityRQId(key), notice.EntityType, OxReposChangeDeleted);
    });
}

qint32 TOxCvRepositoryAgentLocal::GetTableRecordCount(qint32 session, int tableNumber)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // SQL cannot bind a table name as a parameter, so the name is put into the text through
    // OxSqlName.
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(OxSqlName(LocalSchemaTableName(tableNumber)));
    return RunRead([&] {
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        // COUNT(*) yields one row even for an empty table, holding 0. The 64-bit count is narrowed
        // to qint32.
        return statement.Step() ? qint32(statement.ColumnInt64(0)) : 0;
    });
}

// ---- Repositories ----

bool TOxCvRepositoryAgentLocal::ReadLocalRepositoryRec(
    qint32 session, const QString& id, TOxCvLocalRepositoryItemRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteLocalRepositoryRec(qint32 session, TOxCvLocalRepositoryItemRec& rec)
{
    // With an empty Id the caller gets a GUID back in rec, and the notice says added, kind 0, type
    // 13. With the Id of a stored row the same kind and type are reported as modified.
    WriteTableRec(session, rec, &TOxCvLocalRepositoryItemRec::Id, { true, EntityItem, ItemTypeLocalRepository });
}

void TOxCvRepositoryAgentLocal::DeleteLocalRepositoryRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvLocalRepositoryItemRec>(session, id, { true, EntityItem, ItemTypeLocalRepository });
}

bool TOxCvRepositoryAgentLocal::ReadServerRepositoryRec(
    qint32 session, const QString& id, TOxCvServerRepositoryItemRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteServerRepositoryRec(qint32 session, TOxCvServerRepositoryItemRec& rec)
{
    // The compiler does not check that the item type fits the record type. The pair is written out
    // here and again in the delete, and both places must agree.
    WriteTableRec(session, rec, &TOxCvServerRepositoryItemRec::Id, { true, EntityItem, ItemTypeServerRepository });
}

void TOxCvRepositoryAgentLocal::DeleteServerRepositoryRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvServerRepositoryItemRec>(session, id, { true, EntityItem, ItemTypeServerRepository });
}

// ---- E-mails and notes ----

bool TOxCvRepositoryAgentLocal::ReadEmailRec(qint32 session, const QString& id, TOxCvEmailItemRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteEmailRec(qint32 session, TOxCvEmailItemRec& rec)
{
    WriteTableRec(session, rec, &TOxCvEmailItemRec::Id, { true, EntityItem, ItemTypeEmail });
}

void TOxCvRepositoryAgentLocal::DeleteEmailRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvEmailItemRec>(session, id, { true, EntityItem, ItemTypeEmail });
}

bool TOxCvRepositoryAgentLocal::ReadNoteRec(qint32 session, const QString& id, TOxCvNoteItemRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteNoteRec(qint32 session, TOxCvNoteItemRec& rec)
{
    WriteTableRec(session, rec, &TOxCvNoteItemRec::Id, { true, EntityItem, ItemTypeNote });
}

void TOxCvRepositoryAgentLocal::DeleteNoteRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvNoteItemRec>(session, id, { true, EntityItem, ItemTypeNote });
}

// ---- Access control and locks ----

bool TOxCvRepositoryAgentLocal::ReadAccessControlExtnRec(
    qint32 session, const QString& extnId, TOxAccessControlExtnRec& rec)
{
    return ReadTableRec(session, extnId, rec);
}

void TOxCvRepositoryAgentLocal::WriteAccessControlExtnRec(qint32 session, TOxAccessControlExtnRec& rec)
{
    // The notice carries the id of the extension, not of its item. ReadItemAccessControlRecs finds
    // this row only if Extensions also has a row whose Id equals this ExtnId.
    WriteTableRec(session, rec, &TOxAccessControlExtnRec::ExtnId, { true, EntityExtension, ExtnTypeAccessControl });
}

void TOxCvRepositoryAgentLocal::DeleteAccessControlExtnRec(qint32 session, const QString& extnId)
{
    DeleteTableRec<TOxAccessControlExtnRec>(session, extnId, { true, EntityExtension, ExtnTypeAccessControl });
}

// An extension of the item without its access-control row is left out.
void TOxCvRepositoryAgentLocal::ReadItemAccessControlRecs(
    qint32 session, const QString& itemId, TOxAccessControlExtnRecArray& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // Replaces the content of recs, so an item without matching rows leaves the array empty.
    recs = RunRead([&] {
        // The inner select collects the ids of the item's extensions of type 2, and the outer one
        // fetches the rows with those ids. Without the test on ?2 the ids of locks and recurrences
        // would be looked up as well.
        return SelectRecs<TOxAccessControlExtnRec>(info.Query(),
            QStringLiteral("\"ExtnId\" IN (SELECT \"Id\" FROM \"Extensions\" WHERE (\"ItemId\" = ?1) AND "
                           "(\"ExtnType\" = ?2))"),
            { QVariant(itemId), QVariant(qint64(ExtnTypeAccessControl)) }, QStringLiteral("ExtnId"));
    });
}

bool TOxCvRepositoryAgentLocal::ReadLockExtnRec(qint32 session, const QString& extnId, TOxLockExtnRec& rec)
{
    return ReadTableRec(session, extnId, rec);
}

void TOxCvRepositoryAgentLocal::WriteLockExtnRec(qint32 session, TOxLockExtnRec& rec)
{
    WriteTableRec(session, rec, &TOxLockExtnRec::ExtnId, { true, EntityExtension, ExtnTypeLock });
}

void TOxCvRepositoryAgentLocal::DeleteLockExtnRec(qint32 session, const QString& extnId)
{
    DeleteTableRec<TOxLockExtnRec>(session, extnId, { true, EntityExtension, ExtnTypeLock });
}

void TOxCvRepositoryAgentLocal::GetLockExtnIds(qint32 session, QStringList& extnIds)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // Appends to extnIds: ids already in the list stay in front of the sorted new ones. Pass an
    // empty list to get the locks alone.
    extnIds << RunRead([&] {
        TOxSqliteStatement& statement
            = info.Statement(QStringLiteral("SELECT \"ExtnId\" FROM \"LockExtns\" ORDER BY \"ExtnId\""));
        TOxStatementReset reset(statement);
        QStringList ids;
        while (statement.Step())
            ids << statement.ColumnText(0);
        return ids;
    });
}

// ---- Site parameters (no change notices) ----

bool TOxCvRepositoryAgentLocal::ReadDynSiteParamRec(qint32 session, const QString& id, TOxDynSiteParamRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::ReadDynSiteParamRecs(qint32 session, TOxDynSiteParamRecArray& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // No condition and no keys, so the rows are not filtered. The array is replaced, not extended.
    recs = RunRead([&] { return SelectRecs<TOxDynSiteParamRec>(info.Query(), {}, {}, QStringLiteral("Id")); });
}

void TOxCvRepositoryAgentLocal::WriteDynSiteParamRec(qint32 session, TOxDynSiteParamRec& rec)
{
    // The empty notice only turns off the report. An empty Id is still filled with a GUID.
    WriteTableRec(session, rec, &TOxDynSiteParamRec::Id, {});
}

void TOxCvRepositoryAgentLocal::DeleteDynSiteParamRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxDynSiteParamRec>(session, id, {});
}

// ---- Folder watches ----

bool TOxCvRepositoryAgentLocal::ReadDirWatcherRec(qint32 session, const QString& id, TOxCvDirWatcherItemRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteDirWatcherRec(qint32 session, TOxCvDirWatcherItemRec& rec)
{
    WriteTableRec(session, rec, &TOxCvDirWatcherItemRec::Id, { true, EntityItem, ItemTypeDirWatcher });
}

void TOxCvRepositoryAgentLocal::DeleteDirWatcherRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvDirWatcherItemRec>(session, id, { true, EntityItem, ItemTypeDirWatcher });
}

// ---- Reference-format fields (integer keys, no change notices) ----

bool TOxCvRepositoryAgentLocal::ReadReferenceFormatFieldRec(
    qint32 session, qint32 fieldId, TOxReferenceFormatFieldRec& rec)
{
    // The id is widened to qint64 and travels as a number, not as text, like the other uses of
    // this key below.
    return ReadTableRec(session, qint64(fieldId), rec);
}

void TOxCvRepositoryAgentLocal::GetReferenceFormatFields(
    qint32 session, const QString& formatId, QList<TOxReferenceFormatFieldRec>& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // Appends, so calls for several formats can gather their fields in one list. The order by
    // FieldId holds only within what one call adds.
    recs << RunRead([&] {
        return SelectRecs<TOxReferenceFormatFieldRec>(
            info.Query(), QStringLiteral("\"FormatId\" = ?1"), { QVariant(formatId) }, QStringLiteral("FieldId"));
    });
}

// Does not use WriteTableRec, which fills an empty text key with a GUID. Here FieldId 0 marks a
// new field, and its number is set in the caller's record. Any other FieldId is used as given.
void TOxCvRepositoryAgentLocal::WriteReferenceFormatFieldRec(qint32 session, TOxReferenceFormatFieldRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        // If the counter gives 4, 5 and 6 in turn while rows 4 and 5 exist, the loop ends with 6.
        // The search and the write share one RunWrite, so the number found is used in the same
        // run.
        if (rec.FieldId == 0) {
            // A counter file that was lost or restored starts below the ids in
            // use: a new field must never take the row of another.
            do
                rec.FieldId = NextReferenceFormatFieldId();
            while (RowExists(info.Query(), tnReferenceFormatFields, qint64(rec.FieldId)));
        }
        WriteRec(info.Query(), rec);
    });
}

void TOxCvRepositoryAgentLocal::DeleteReferenceFormatFieldRec(qint32 session, qint32 fieldId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] { DeleteRowByKey(info.Query(), tnReferenceFormatFields, qint64(fieldId)); });
}

void TOxCvRepositoryAgentLocal::DeleteReferenceFormatFields(qint32 session, const QString& formatId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxSqliteStatement& statement
            = info.Statement(QStringLiteral("DELETE FROM \"ReferenceFormatFields\" WHERE \"FormatId\" = ?1"));
        TOxStatementReset reset(statement);
        statement.BindText(1, formatId);
        // A DELETE returns no rows, so a single Step carries it out completely, whether it matches
        // many fields or none.
        statement.Step();
    });
}

// ---- Alarms, tasks and recurrences ----

bool TOxCvRepositoryAgentLocal::ReadAlarmRec(qint32 session, const QString& id, TOxCvAlarmRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteAlarmRec(qint32 session, TOxCvAlarmRec& rec)
{
    WriteTableRec(session, rec, &TOxCvAlarmRec::Id, { true, EntityItem, ItemTypeAlarm });
}

void TOxCvRepositoryAgentLocal::DeleteAlarmRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvAlarmRec>(session, id, { true, EntityItem, ItemTypeAlarm });
}

bool TOxCvRepositoryAgentLocal::ReadTaskRec(qint32 session, const QString& id, TOxCvTaskRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteTaskRec(qint32 session, TOxCvTaskRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        // Must be worked out before WriteTableRec, which fills an empty Id and stores the row;
        // afterwards every task would look like an existing one. An empty Id settles the answer
        // without a lookup, and a filled Id counts as new when Tasks has no row for it.
        const bool added = rec.Id.isEmpty() || !RowExists(info.Query(), tnTasks, rec.Id);
        // WriteTableRec enters RunWrite again inside this one, so this member relies on RunWrite
        // accepting nested calls for one session.
        WriteTableRec(session, rec, &TOxCvTaskRec::Id, { true, EntityItem, ItemTypeTask });
        // Only a new task queues a request here; a modified one does not. It comes after the write
        // because rec.Id may have been empty until then.
        if (added)
            QueueIndexRequest(info, IndexReqAddContent, MakeEntityRQId(rec.Id), IndexEntityItem, ItemTypeTask, {});
    });
}

void TOxCvRepositoryAgentLocal::DeleteTaskRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvTaskRec>(session, id, { true, EntityItem, ItemTypeTask });
}

qint32 TOxCvRepositoryAgentLocal::GetTaskCount(qint32 session)
{
    return GetTableRecordCount(session, tnTasks);
}

std::shared_ptr<IOxTaskRecordIterator> TOxCvRepositoryAgentLocal::CreateTaskIterator(
    qint32 session, qint32 order, bool descending, const TOxRecordFilter& filter)
{
    // The constructor takes the filter before the direction, the reverse of this member's own
    // parameters. Order 5, for example, passes IndexTasksStatus.
    return std::make_shared<TOxDBTaskRecordIterator>(*this, session, TaskIndexOfOrder(order), filter, descending);
}

bool TOxCvRepositoryAgentLocal::ReadRecurrenceExtnRec(
    qint32 session, const QString& extnId, TOxCvRecurrenceExtnRec& rec)
{
    return ReadTableRec(session, extnId, rec);
}

void TOxCvRepositoryAgentLocal::WriteRecurrenceExtnRec(qint32 session, TOxCvRecurrenceExtnRec& rec)
{
    WriteTableRec(session, rec, &TOxCvRecurrenceExtnRec::ExtnId, { true, EntityExtension, ExtnTypeRecurrence });
}

void TOxCvRepositoryAgentLocal::DeleteRecurrenceExtnRec(qint32 session, const QString& extnId)
{
    DeleteTableRec<TOxCvRecurrenceExtnRec>(session, extnId, { true, EntityExtension, ExtnTypeRecurrence });
}

// ---- Discussions ----

bool TOxCvRepositoryAgentLocal::ReadDiscServerRec(qint32 session, const QString& id, TOxCvDiscServerRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteDiscServerRec(qint32 session, TOxCvDiscServerRec& rec)
{
    WriteTableRec(session, rec, &TOxCvDiscServerRec::Id, { true, EntityItem, ItemTypeDiscServer });
}

void TOxCvRepositoryAgentLocal::DeleteDiscServerRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvDiscServerRec>(session, id, { true, EntityItem, ItemTypeDiscServer });
}

bool TOxCvRepositoryAgentLocal::ReadDiscGroupRec(qint32 session, const QString& id, TOxCvDiscGroupRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteDiscGroupRec(qint32 session, TOxCvDiscGroupRec& rec)
{
    WriteTableRec(session, rec, &TOxCvDiscGroupRec::Id, { true, EntityItem, ItemTypeDiscGroup });
}

void TOxCvRepositoryAgentLocal::DeleteDiscGroupRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvDiscGroupRec>(session, id, { true, EntityItem, ItemTypeDiscGroup });
}

bool TOxCvRepositoryAgentLocal::ReadDiscPostingRec(qint32 session, const QString& id, TOxCvDiscPostingRec& rec)
{
    return ReadTableRec(session, id, rec);
}

// Several postings may carry one message id (a message cross-posted to
// several groups): the first by Id is the one found.
bool TOxCvRepositoryAgentLocal::FindDiscPostingByMsgId(qint32 session, const QString& msgId, TOxCvDiscPostingRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // Cleared first, so a caller whose message is not found gets false and a default record
    // instead of its old values. For the same reason msgId must not refer to rec.MsgId: it would
    // be emptied before the query.
    rec = TOxCvDiscPostingRec();
    const QList<TOxCvDiscPostingRec> found = RunRead([&] {
        return SelectRecs<TOxCvDiscPostingRec>(
            info.Query(), QStringLiteral("\"MsgId\" = ?1"), { QVariant(msgId) }, QStringLiteral("Id"));
    });
    if (found.isEmpty())
        return false;
    rec = found.first();
    return true;
}

// One statement for a whole batch of downloaded headers.
QList<TOxCvDiscPostingRec> TOxCvRepositoryAgentLocal::FindDiscPostingsByMsgIds(qint32 session, const QStringList& msgIds)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // An empty batch is answered without a query, though the session has already been looked up.
    if (msgIds.isEmpty())
        return {};
    // The whole batch is bound as one JSON text, which json_each turns back into rows. The SQL
    // therefore stays the same for any number of ids, and SQLite's limit on bound parameters does
    // not come into play.
    const QString ids = OxJsonTextArray(msgIds);
    const QList<TOxCvDiscPostingRec> rows = RunRead([&] {
        return SelectRecs<TOxCvDiscPostingRec>(info.Query(),
            QStringLiteral("\"MsgId\" IN (SELECT value FROM json_each(?1))"), { QVariant(ids) },
            QStringLiteral("Id"));
    });
    // Rows arrive sorted by Id, so the first one kept for a message id is the one
    // FindDiscPostingByMsgId would return. Rows 1 with m1, 2 with m2 and 3 with m1 give 1 and 2.
    // The result follows Id, not the order of msgIds, and ids without a posting are simply absent,
    // so callers must match by MsgId.
    QList<TOxCvDiscPostingRec> recs;
    QSet<QString> seen;
    for (const TOxCvDiscPostingRec& rec : rows)
        if (!seen.contains(rec.MsgId)) {
            seen.insert(rec.MsgId);
            recs << rec;
        }
    return recs;
}

void TOxCvRepositoryAgentLocal::WriteDiscPostingRec(qint32 session, TOxCvDiscPostingRec& rec)
{
    // The key is Id, not MsgId: a cross-posted message written with an empty Id gets a new GUID,
    // whatever other postings carry its message id.
    WriteTableRec(session, rec, &TOxCvDiscPostingRec::Id, { true, EntityItem, ItemTypeDiscPosting });
}

void TOxCvRepositoryAgentLocal::DeleteDiscPostingRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvDiscPostingRec>(session, id, { true, EntityItem, ItemTypeDiscPosting });
}

// ---- Searches ----

bool TOxCvRepositoryAgentLocal::ReadSearchItemRec(qint32 session, const QString& id, TOxCvSearchItemRec& rec)
{
    return ReadTableRec(session, id, rec);
}

void TOxCvRepositoryAgentLocal::WriteSearchItemRec(qint32 session, TOxCvSearchItemRec& rec)
{
    // Asks for a change notice only. Unlike WriteTaskRec, it queues no index request of its own
    // for a new row.
    WriteTableRec(session, rec, &TOxCvSearchItemRec::Id, { true, EntityItem, ItemTypeSearch });
}

void TOxCvRepositoryAgentLocal::DeleteSearchItemRec(qint32 session, const QString& id)
{
    DeleteTableRec<TOxCvSearchItemRec>(session, id, { true, EntityItem, ItemTypeSearch });
}
