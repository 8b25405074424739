/*
 * Reads tasks from a local SQLite store, both as filtered batches of whole records and as lighter
 * records for task lists and reminders. The iterator keeps no open cursor: Start probes whether
 * anything matches, and each NextBatch runs a fresh query that resumes from the id and order value
 * of the last row read, as AfterLastRow words it. Start has to come before NextBatch, since it
 * clears that position and decides whether there is anything to read. The two list readers are
 * independent of the iterator: they run joined queries once and fold the rows into one record for
 * each task.
 */
#include "OxUCvTaskIterator.h"

#include "OxUCvLocalSchema.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRelationship.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <vector>

namespace {

const QString IdColumnName = QStringLiteral("Id");

// Drops empty conditions, so an absent filter or a first batch needs no special case. Each
// remaining one is bracketed because it may hold a bare OR: "a OR b" and "c" become " WHERE (a OR
// b) AND (c)". Without the brackets AND would bind tighter and let rows past the filter.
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
    // Only the session number is kept; Start and NextBatch look the session up again on every
    // call.
    FAgent.FindSession(session);
    const TOxDBTableDef& table = LocalSchemaTable(tnTasks);
    // Without an index name FOrderColumn stays empty and the rows are ordered by Id alone. A name
    // that matches no index of the table, whatever its case, raises an exception.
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

// Gives the condition for rows that come after the last one read, in the same order that NextBatch
// sorts by. The two must change together, or batches would skip or repeat rows. Before the first
// row it is empty, and JoinConditions leaves it out.
TOxCvRepositoryAgentLocal::TOxSqlCondition TOxDBTaskRecordIterator::AfterLastRow() const
{
    TOxCvRepositoryAgentLocal::TOxSqlCondition after;
    if (!FHasLastRow)
        return after;
    const QString id = OxSqlName(IdColumnName);
    // Id breaks ties between rows with the same order value, so it has to run in the same
    // direction as the order column.
    const QString idAfter = id + (FBackwards ? QStringLiteral(" < ?") : QStringLiteral(" > ?"));
    if (FOrderColumn.isEmpty()) {
        after.Sql = idAfter;
        after.Values << FLastId;
        return after;
    }
    // SQLite puts NULL first in ascending order and last in descending order.
    const QString column = OxSqlName(FOrderColumn);
    // An invalid value stands for NULL, which no comparison with ? would match. Forwards, the rest
    // of the NULL rows come first and then every row with a value; backwards, NULL rows are the
    // tail, so only those with a smaller Id remain.
    if (!FLastOrderValue.isValid()) {
        after.Sql = FBackwards ? QStringLiteral("%1 IS NULL AND %2").arg(column, idAfter)
                               : QStringLiteral("(%1 IS NULL AND %2) OR %1 IS NOT NULL").arg(column, idAfter);
        after.Values << FLastId;
        return after;
    }
    const QString beyond = FBackwards ? QStringLiteral(" < ?") : QStringLiteral(" > ?");
    // After the row with value 5 and Id "B", reading forwards, this takes values above 5, plus
    // rows of value 5 whose Id is above "B".
    after.Sql = QStringLiteral("%1%2 OR (%1 = ? AND %3)").arg(column, beyond, idAfter);
    // Backwards, the NULL rows are still to come, but "< ?" is never true for them, so they are
    // let in by name. Forwards they have already been read.
    if (FBackwards)
        after.Sql += QStringLiteral(" OR %1 IS NULL").arg(column);
    // The order value is bound twice, once for each comparison on the column, and the Id last,
    // matching the order of the question marks.
    after.Values << FLastOrderValue << FLastOrderValue << FLastId;
    return after;
}

void TOxDBTaskRecordIterator::Start()
{
    TOxCvRepDBBaseSessionInfo& info = FAgent.FindSession(FSession);
    // Forgetting the last row makes a repeated Start read from the beginning again.
    FHasLastRow = false;
    FLastOrderValue = QVariant();
    FLastId.clear();
    // The probe only asks whether some row passes the filter. It does not record a position, so
    // the first batch still begins with the first row.
    const QString sql = QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1")
                            .arg(OxSqlName(LocalSchemaTableName(tnTasks)), JoinConditions({ FFilter.Sql }));
    FPositioned = FAgent.RunRead([&] {
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        TOxCvRepositoryAgentLocal::BindConditionValues(statement, FFilter.Values);
        return statement.Step();
    });
}

// Returns how many rows were read and moves the position past them. With a null list the rows are
// counted and skipped but not handed over.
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
        // Placeholders are numbered across the whole statement. With 2 filter values and 3
        // position values, the filter takes 1 and 2, the position 3 to 5 and the limit 6.
        TOxCvRepositoryAgentLocal::BindConditionValues(statement, after.Values, int(FFilter.Values.size()) + 1);
        statement.BindInt64(int(FFilter.Values.size() + after.Values.size()) + 1, maxCount);
        if (list)
            list->reserve(list->size() + maxCount);
        TOxDBRow row(tnTasks);
        while (statement.Step()) {
            ++count;
            FHasLastRow = true;
            if (FOrderColumnIndex < 0) {
                // Only the order's value needs the row's stored form: the
                // record is read straight from the statement.
                TOxCvTaskRec rec;
                TOxRecordMap<TOxCvTaskRec>::FromStatement(statement, columns, rec);
                // The id is copied before the record is moved into the list, as a moved-from
                // record can't be relied on to still hold it.
                FLastId = rec.Id;
                if (list)
                    list->append(std::move(rec));
                continue;
            }
            LoadRow(statement, columns, row);
            if (list)
                list->append(RowToRec<TOxCvTaskRec>(row));
            FLastId = row.Text(idColumn);
            // This value is bound back in the next batch and compared with the column itself, so
            // it has to be in the form the database holds.
            FLastOrderValue = row.StoredValue(FOrderColumnIndex);
        }
    });
    // A short batch means the rows have run out. With a maxCount of 50 and exactly 100 matches,
    // the second batch is full, so a third call is needed, which returns 0 and ends the reading.
    FPositioned = count == maxCount;
    return count;
}

// ---- What a list of tasks shows ----

// Two statements for the whole batch, however many tasks it holds: the
// items with whether each recurs, then the places holding them and the links
// they embed, each link with the type of the item it leads to. The nature
// is no index term ("+"): its index would walk every place of the file.
void TOxCvRepositoryAgentLocal::ReadTaskListRecs(qint32 session, const QStringList& ids, QList<TOxCvTaskListRec>& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    if (ids.isEmpty())
        return;
    // A list reads batch after batch of the same size: their statements are
    // made once for each size.
    struct TListSql {
        QString Items;
        QString Links;
    };
    // Each thread has its own cache, so no lock is needed. The text depends only on the number of
    // ids, never on their values.
    thread_local QHash<qsizetype, TListSql> sqlOfSize;
    auto made = sqlOfSize.constFind(ids.size());
    if (made == sqlOfSize.constEnd()) {
        // Numbered parameters, such as ?1,?2,?3 for three ids, let the links statement use the
        // list in both halves while each id is bound once.
        QStringList parameters;
        for (int i = 1; i <= ids.size(); ++i)
            parameters << QStringLiteral("?%1").arg(i);
        const QString list = parameters.join(QLatin1Char(','));
        TListSql sql;
        sql.Items = QStringLiteral("SELECT i.Id, i.ItemType, i.Category, EXISTS (SELECT 1 FROM Extensions x "
                                   "WHERE (x.ItemId = i.Id) AND (x.ExtnType = %1)) "
                                   "FROM Items i WHERE i.Id IN (%2)")
                        .arg(int(OxExtnTypeRecurrence))
                        .arg(list);
        // Only what the list shows of a link: its id orders the places.
        const QString select
            = QStringLiteral("SELECT r.Id, r.RelationshipNature, r.FromItemReposId, r.FromItemId, r.ToItemReposId, "
                             "r.ToItemId, r.Caption, COALESCE((SELECT ItemType FROM Items WHERE Id = r.ToItemId), -1) "
                             "FROM Relationships r ");
        // The first half finds links that lead to the tasks, the second links that start from
        // them. Each half asks for its own nature.
        sql.Links = select
            + QStringLiteral("WHERE (r.ToItemId IN (%1)) AND (+r.RelationshipNature = %2) UNION ALL ")
                  .arg(list)
                  .arg(int(OxNatureHolding))
            + select
            + QStringLiteral("WHERE (r.FromItemId IN (%1)) AND (+r.RelationshipNature = %2)")
                  .arg(list)
                  .arg(int(OxNatureEmbedding));
        made = sqlOfSize.insert(ids.size(), sql);
    }
    const auto bindIds = [&](TOxSqliteStatement& statement) {
        for (int i = 0; i < ids.size(); ++i)
            statement.BindText(i + 1, ids.at(i));
    };
    struct TLink {
        QString Id;
        qint64 Nature = 0;
        TOxRQId From;
        TOxRQId To;
        QString Caption;
        // Stays -1 when the item a link leads to is not in Items, as the query's COALESCE supplies
        // that value.
        qint64 ToType = -1;
    };
    QHash<QString, TOxCvTaskListRec> found;
    found.reserve(ids.size());
    RunRead([&] {
        TOxSqliteStatement& items = info.Statement(made->Items);
        TOxStatementReset itemsReset(items);
        bindIds(items);
        while (items.Step()) {
            TOxCvTaskListRec rec;
            rec.Id = items.ColumnText(0);
            rec.ItemType = quint8(items.ColumnInt64(1));
            rec.Category = items.ColumnText(2);
            rec.HasRecurrence = items.ColumnInt64(3) != 0;
            found.insert(rec.Id, rec);
        }
        TOxSqliteStatement& links = info.Statement(made->Links);
        TOxStatementReset linksReset(links);
        bindIds(links);
        static const TOxDBColumnDef& idsDef = LocalSchemaTable(tnRelationships).Columns.at(0);
        std::vector<TLink> read;
        read.reserve(size_t(ids.size()) + 16);
        while (links.Step()) {
            TLink& link = read.emplace_back();
            link.Id = links.ColumnText(0);
            link.Nature = links.ColumnInt64(1);
            OxRecordColumnDetail::Read(links, 2, idsDef, link.From);
            OxRecordColumnDetail::Read(links, 4, idsDef, link.To);
            link.Caption = links.ColumnText(6);
            link.ToType = links.ColumnInt64(7);
        }
        // The union has no order of its own. Sorting by link id gives each task's places and
        // reminders a repeatable order.
        std::sort(read.begin(), read.end(), [](const TLink& a, const TLink& b) { return a.Id < b.Id; });
        for (const TLink& link : read) {
            if (link.Nature == OxNatureHolding) {
                // A holding link runs from the place to the task, so the task is looked up by To.
                // Parents and Captions are filled in step: the same position in both belongs to
                // one link.
                if (auto rec = found.find(link.To.EntityId); rec != found.end()) {
                    rec->Parents << link.From;
                    rec->Captions << link.Caption;
                }
            } else if (link.ToType == OxItemTypeAlarm) {
                // An embedding link runs the other way, from the task to the alarm. Embedded items
                // of other types are passed over.
                if (auto rec = found.find(link.From.EntityId); rec != found.end())
                    rec->Reminders << link.To;
            }
        }
    });
    recs.reserve(recs.size() + found.size());
    // The results follow the order of the ids given, not that of the query. Ids with no item are
    // left out, and an id given twice yields its record twice.
    for (const QString& id : ids)
        if (auto rec = found.constFind(id); rec != found.constEnd())
            recs << *rec;
}

// One statement however many tasks there are, led by the alarms (a few)
// rather than the tasks: each stored alarm embedded by a task, with each
// place holding the task, only the columns the reminders show. The engine
// orders the rows (by task, then link, then place), so each task's first
// alarm and its places come together and no table of them is kept here.
void TOxCvRepositoryAgentLocal::ReadTaskReminderRecs(qint32 session, QList<TOxCvTaskReminderRec>& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    static const QString sql = QStringLiteral("SELECT t.Id, r.Id, a.Id, a.AlarmTime, a.AlarmSnoozeUntil, a.AlarmFlags, "
                                              "i.ItemType, i.ImageIndex, h.Id, h.FromItemReposId, h.FromItemId, "
                                              "h.Caption "
                                              "FROM Alarms a JOIN Relationships r ON (r.ToItemId = a.Id) "
                                              "AND (+r.RelationshipNature = %1) "
                                              "JOIN Items ai ON (ai.Id = a.Id) AND (ai.ItemType = %2) "
                                              "JOIN Tasks t ON t.Id = r.FromItemId JOIN Items i ON i.Id = t.Id "
                                              "LEFT JOIN Relationships h ON (h.ToItemId = t.Id) "
                                              "AND (+h.RelationshipNature = %3) "
                                              "ORDER BY t.Id, r.Id, h.Id")
                                   .arg(int(OxNatureEmbedding))
                                   .arg(int(OxItemTypeAlarm))
                                   .arg(int(OxNatureHolding));
    QList<TOxCvTaskReminderRec> read;
    RunRead([&] {
        TOxSqliteStatement& rows = info.Statement(sql);
        TOxStatementReset reset(rows);
        QString linkId;
        QString lastReposId;
        while (rows.Step()) {
            const QString taskId = rows.ColumnText(0);
            // Comparing with the last record is enough because the rows arrive sorted by task.
            // Take a task with alarm links L1 and L2 and places P1 and P2: row L1/P1 makes the
            // record and adds P1, L1/P2 adds P2, and both L2 rows are skipped.
            if (read.isEmpty() || read.constLast().TaskId != taskId) {
                TOxCvTaskReminderRec rec;
                rec.TaskId = taskId;
                rec.AlarmId = rows.ColumnText(2);
                rec.AlarmTime = TOxDateTime::FromMSecs(rows.ColumnInt64(3));
                rec.AlarmSnoozeUntil = TOxDateTime::FromMSecs(rows.ColumnInt64(4));
                rec.AlarmFlags = qint32(rows.ColumnInt64(5));
                rec.ItemType = quint8(rows.ColumnInt64(6));
                rec.ImageIndex = qint32(rows.ColumnInt64(7));
                read << rec;
                linkId = rows.ColumnText(1);
            } else if (rows.ColumnText(1) != linkId)
                // The task's later alarms repeat its places.
                continue;
            // The left join keeps a task that no place holds, as a single row for each alarm with
            // NULL here. Its record stays, with no parents.
            if (rows.ColumnType(8) == sqtNull)
                continue;
            TOxCvTaskReminderRec& rec = read.last();
            // Nearly every place names the same repository: its text is
            // shared, not allocated again for every row.
            const QString reposId = rows.ColumnText(9, lastReposId);
            // An empty id does not replace the remembered text, so a later row can still share it.
            if (!reposId.isEmpty())
                lastReposId = reposId;
            rec.Parents << MakeRQId(reposId, rows.ColumnText(10));
            rec.Captions << rows.ColumnText(11);
        }
    });
    // The records are gathered apart and appended only after the read has finished, so an
    // exception during it leaves the caller's list as it was.
    recs << read;
}
