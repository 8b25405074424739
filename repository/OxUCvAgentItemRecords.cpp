#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <numeric>

namespace {

constexpr quint8 EntityItem = 0;
constexpr quint8 EntityRelationship = 1;

constexpr quint8 RelshipTypePlain = 0;
constexpr quint8 RelshipTypeAssociation = 1;
constexpr quint8 RelshipTypeTrash = 2;

constexpr quint8 NatureHolding = 0;
constexpr quint8 NatureEmbedding = 1;
constexpr quint8 NatureReference = 2;
constexpr quint8 HoldingOrEmbedding = (1 << NatureHolding) | (1 << NatureEmbedding);

constexpr quint8 EndsTo = 1;
constexpr quint8 EndsFrom = 2;

constexpr quint8 IndexReqAdd = 0;
constexpr quint8 IndexReqDelete = 1;
constexpr quint8 IndexReqAddDescription = 3;
constexpr quint8 IndexEntityItem = 0;
constexpr quint8 IndexEntityRelationship = 1;

int ItemsColumn(const char* name)
{
    return LocalSchemaTable(tnItems).ColumnIndex(QLatin1String(name));
}

// The ids of a JSON array of texts (NULL for none), in id order as
// GetExtensionIds answers them.
QStringList ExtnIdsFromJson(const TOxSqliteStatement& statement, int column)
{
    if (statement.ColumnType(column) == sqtNull)
        return {};
    QStringList ids;
    const QJsonArray array = QJsonDocument::fromJson(statement.ColumnBlob(column)).array();
    ids.reserve(array.size());
    for (const QJsonValue& id : array)
        ids << id.toString();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every matching Id (the first limit ones when limit >= 0), in key order,
// read whole before the caller acts on any of them: a cascade reuses the
// same statements.
QStringList SelectIds(
    TOxDBQuery& query, int tableNumber, const QString& where, const QList<QVariant>& values, int limit = -1)
{
    const QString sql = QStringLiteral("SELECT \"Id\" FROM %1 WHERE %2 ORDER BY \"Id\"%3")
                            .arg(OxSqlName(LocalSchemaTableName(tableNumber)), where,
                                limit >= 0 ? QStringLiteral(" LIMIT ?") : QString());
    TOxSqliteStatement& statement = query.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        BindKey(statement, i + 1, values[i]);
    if (limit >= 0)
        statement.BindInt64(int(values.size()) + 1, limit);
    QStringList ids;
    while (statement.Step())
        ids << statement.ColumnText(0);
    statement.Reset();
    return ids;
}

QList<int> RelshipColumns(std::initializer_list<const char*> names)
{
    QList<int> columns;
    for (const char* name : names)
        columns << LocalSchemaTable(tnRelationships).ColumnIndex(QLatin1String(name));
    std::sort(columns.begin(), columns.end());
    return columns;
}

// What erasing a relationship needs of its row (with its Id where the rows
// are found by another column).
const QList<int>& RelshipEraseColumns(bool withId)
{
    static const QList<int> columns = RelshipColumns(
        { "RelationshipType", "RelationshipNature", "FromItemReposId", "FromItemId", "ToItemReposId", "ToItemId" });
    static const QList<int> withIdColumns = RelshipColumns({ "Id", "RelationshipType", "RelationshipNature",
        "FromItemReposId", "FromItemId", "ToItemReposId", "ToItemId" });
    return withId ? withIdColumns : columns;
}

TOxCvRelshipRecArray SelectRelships(TOxDBQuery& query, const QString& where, const QList<QVariant>& values)
{
    const QList<int>& columns = TOxRecordMap<TOxCvRelshipRec>::ReadColumns();
    // A tree load asks for the same few filters thousands of times: the
    // statement text is made once for each.
    static std::mutex lock;
    static QHash<QString, QString> texts;
    QString sql;
    {
        std::lock_guard<std::mutex> guard(lock);
        QString& text = texts[where];
        if (text.isEmpty()) {
            static const QString select = RowSelectSql(tnRelationships, columns);
            text = select + QStringLiteral(" WHERE ") + where + QStringLiteral(" ORDER BY \"Id\"");
        }
        sql = text;
    }
    TOxSqliteStatement& statement = query.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        BindKey(statement, i + 1, values[i]);
    TOxCvRelshipRecArray recs;
    while (statement.Step()) {
        TOxCvRelshipRec rec;
        TOxRecordMap<TOxCvRelshipRec>::FromStatement(statement, columns, rec);
        recs << std::move(rec);
    }
    statement.Reset();
    return recs;
}

// The text of a relationship filter: a nature term for each selected nature
// (none when 0), then the asked ends. Made once for each combination.
QString RelshipFilterSql(quint8 selected, quint8 ends)
{
    static std::mutex lock;
    static QString texts[8][4];
    std::lock_guard<std::mutex> guard(lock);
    QString& text = texts[selected & 7][ends & 3];
    if (!text.isEmpty())
        return text;
    QStringList terms;
    for (int nature = NatureHolding; nature <= NatureReference; ++nature) {
        if (selected & (1 << nature))
            terms << QStringLiteral("(RelationshipNature = ?)");
    }
    QString natureClause = terms.join(QStringLiteral(" OR "));
    if (terms.size() > 1)
        natureClause = QLatin1Char('(') + natureClause + QLatin1Char(')');
    QStringList endTerms;
    if (ends & EndsFrom)
        endTerms << QStringLiteral("(FromItemId = ?)");
    if (ends & EndsTo)
        endTerms << QStringLiteral("(ToItemId = ?)");
    QString endClause = endTerms.join(QStringLiteral(" OR "));
    if (endTerms.size() > 1)
        endClause = QLatin1Char('(') + endClause + QLatin1Char(')');
    text = natureClause.isEmpty() ? endClause : natureClause + QStringLiteral(" AND ") + endClause;
    return text;
}

// Whether a relationship's end names an item of this repository. An end
// written without its repository id counts as local.
bool IsLocalEnd(const TOxRQId& end, const QString& reposId)
{
    return end.ReposId.isEmpty() || end.ReposId.compare(reposId, Qt::CaseInsensitive) == 0;
}

// The same ids in the same order; a text shared by both lists is not compared.
bool SameIds(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype at = 0; at < a.size(); ++at)
        if (!SameStrExact(a.at(at), b.at(at)))
            return false;
    return true;
}

} // namespace

// ---- Items ----

// Every relationship of the item, in key order, each with what erasing the
// item at its To end needs: one statement where the erase would otherwise
// look up that item's type, holders, categories and extensions one by one.
// Read whole before any of them is erased: the erase reuses the statement.
// The extensions looked for are the kinds DeleteItemExtensions deletes.
QList<TOxCvRepositoryAgentLocal::TOxRelshipToErase> TOxCvRepositoryAgentLocal::ReadRelshipsToErase(
    TOxCvRepDBBaseSessionInfo& info, const QString& itemId)
{
    static const QString sql = [] {
        const TOxDBTableDef& table = LocalSchemaTable(tnRelationships);
        QStringList columns;
        for (int column : RelshipEraseColumns(true))
            columns << QStringLiteral("r.") + OxSqlName(table.Columns.at(column).Name);
        return QStringLiteral("SELECT %1, "
                              "COALESCE((SELECT ItemType FROM Items WHERE Id = r.ToItemId), -1), "
                              "EXISTS (SELECT 1 FROM Relationships p WHERE (p.ToItemId = r.ToItemId) "
                              "AND (p.rowid <> r.rowid) AND (p.RelationshipNature IN (?2, ?3))), "
                              "EXISTS (SELECT 1 FROM ItemCategories WHERE ItemId = r.ToItemId), "
                              "EXISTS (SELECT 1 FROM Extensions WHERE (ItemId = r.ToItemId) "
                              "AND (ExtnType BETWEEN 0 AND 5)) "
                              "FROM Relationships r WHERE (r.FromItemId = ?1) OR (r.ToItemId = ?1)")
            .arg(columns.join(QStringLiteral(", ")));
    }();
    const QList<int>& columns = RelshipEraseColumns(true);
    const int facts = int(columns.size());
    TOxSqliteStatement& statement = info.Statement(sql);
    TOxStatementReset reset(statement);
    statement.BindText(1, itemId);
    statement.BindInt64(2, NatureHolding);
    statement.BindInt64(3, NatureEmbedding);
    QList<TOxRelshipToErase> relships;
    while (statement.Step()) {
        TOxRelshipToErase relship;
        TOxRecordMap<TOxCvRelshipRec>::FromStatement(statement, columns, relship.Rec);
        relship.ToItem.ItemType = qint32(statement.ColumnInt64(facts));
        relship.ToItem.OtherHolders = statement.ColumnInt64(facts + 1) != 0;
        relship.ToItem.HasCategories = statement.ColumnInt64(facts + 2) != 0;
        relship.ToItem.HasExtensions = statement.ColumnInt64(facts + 3) != 0;
        relships << std::move(relship);
    }
    // Sorted here: an ORDER BY made the engine open a sorter for every item.
    std::sort(relships.begin(), relships.end(),
        [](const TOxRelshipToErase& a, const TOxRelshipToErase& b) { return a.Rec.Id < b.Rec.Id; });
    return relships;
}

bool TOxCvRepositoryAgentLocal::ReadItemRec(qint32 session, const QString& id, TOxCvItemRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), id, rec); });
}

qsizetype OxReadBatchMarks(qsizetype count)
{
    qsizetype marks = 8;
    while (marks < count)
        marks *= 2;
    return marks;
}

void OxBindReadBatch(TOxSqliteStatement& statement, const QStringList& part, qsizetype marks)
{
    for (qsizetype i = 0; i < marks; ++i)
        statement.BindText(int(i + 1), part.at(std::min(i, part.size() - 1)));
}

QString OxReadBatchInMarks(qsizetype marks)
{
    return QStringList(marks, QStringLiteral("?")).join(QLatin1Char(','));
}

void TOxCvRepositoryAgentLocal::ReadItemRecs(qint32 session, const QStringList& ids, QList<TOxCvItemRec>& recs)
{
    if (ids.isEmpty())
        return;
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QList<int>& columns = TOxRecordMap<TOxCvItemRec>::ReadColumns();
    QHash<QString, TOxCvItemRec> byId;
    for (qsizetype first = 0; first < ids.size(); first += OxReadBatchChunk) {
        const QStringList part = ids.mid(first, OxReadBatchChunk);
        const qsizetype marks = OxReadBatchMarks(part.size());
        const QString sql
            = RowSelectSql(tnItems, columns) + QStringLiteral(" WHERE Id IN (%1)").arg(OxReadBatchInMarks(marks));
        RunRead([&] {
            TOxSqliteStatement& statement = info.Statement(sql);
            TOxStatementReset reset(statement);
            OxBindReadBatch(statement, part, marks);
            while (statement.Step()) {
                TOxCvItemRec rec;
                TOxRecordMap<TOxCvItemRec>::FromStatement(statement, columns, rec);
                byId.insert(rec.Id, std::move(rec));
            }
        });
    }
    for (const QString& id : ids) {
        auto it = byId.constFind(id);
        if (it != byId.constEnd())
            recs << *it;
    }
}

void TOxCvRepositoryAgentLocal::WriteItemRec(qint32 session, TOxCvItemRec& rec)
{
    static const int descripColumn = ItemsColumn("Descrip");
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.Id.isEmpty())
            rec.Id = NewGUIDString();
        // Most writes add: the stored description is read only for an update.
        QString storedDescrip;
        const bool added = InsertRecIfNew(info.Query(), rec);
        if (!added) {
            static const QList<int> descripColumns { descripColumn };
            TOxDBRow stored(tnItems);
            ReadRowByKey(info.Query(), rec.Id, descripColumns, stored);
            storedDescrip = stored.Text(descripColumn);
            UpdateRow(info.Query(), RecToRow(rec));
        }
        const TOxRQId entity = MakeEntityRQId(rec.Id);
        ReportChange(info, EntityItem, entity, rec.ItemType, added ? OxReposChangeAdded : OxReposChangeModified);
        // Compared as stored: a description longer than its column is cut.
        // A new item without one has nothing to index: its id's rows went
        // with the request that deleted the item it may once have been.
        const QString descrip = StoredColumnText(tnItems, descripColumn, rec.Descrip);
        if (added ? !descrip.isEmpty() : storedDescrip != descrip)
            QueueIndexRequest(info, IndexReqAddDescription, entity, IndexEntityItem, -1, descrip);
    });
}

void TOxCvRepositoryAgentLocal::DeleteItemRec(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] { EraseItem(info, session, id, nullptr); });
}

void TOxCvRepositoryAgentLocal::EraseItem(
    TOxCvRepDBBaseSessionInfo& info, qint32 session, const QString& id, const TOxItemEraseFacts* facts)
{
    // The type alone decides what else goes: a whole row read per item
    // doubled the cost of erasing a subtree.
    qint32 itemType = -1;
    bool found = false;
    if (facts) {
        itemType = facts->ItemType;
        found = itemType >= 0 && DeleteRowByKey(info.Query(), tnItems, id);
    } else {
        static const QList<int> typeColumns { ItemsColumn("ItemType") };
        TOxCvItemRec stored;
        found = ReadRecByKey(info.Query(), id, stored, typeColumns);
        if (found) {
            itemType = stored.ItemType;
            DeleteRowByKey(info.Query(), tnItems, id);
        }
    }
    if (found) {
        const TOxRQId entity = MakeEntityRQId(id);
        ReportChange(info, EntityItem, entity, itemType, OxReposChangeDeleted);
        QueueIndexRequest(info, IndexReqDelete, entity, IndexEntityItem, itemType, QString());
        switch (itemType) {
        case 1:
            DeleteDocBaseItemRec(session, id);
            DeleteFileItemRec(session, id);
            break;
        case 2:
            DeleteDocBaseItemRec(session, id);
            DeleteNoteRec(session, id);
            break;
        case 3:
            DeleteDocBaseItemRec(session, id);
            DeleteTaskRec(session, id);
            break;
        case 4:
            DeleteDiscServerRec(session, id);
            break;
        case 5:
            DeleteDiscGroupRec(session, id);
            break;
        case 6:
            DeleteDiscPostingRec(session, id);
            break;
        case 7:
            DeleteAlarmRec(session, id);
            break;
        case 8:
            DeleteReferenceFormatFields(session, id);
            break;
        case 10:
            DeleteDocBaseItemRec(session, id);
            DeleteEmailRec(session, id);
            break;
        case 11:
            DeleteCAttribTypeRec(session, id);
            DeleteCAttribTypeValues(session, id);
            break;
        case 12:
            DeleteCAttribSetValues(session, id);
            DeleteCAttribSetExtnsOfSet(session, id);
            break;
        case 13:
            DeleteLocalRepositoryRec(session, id);
            break;
        case 14:
            DeleteServerRepositoryRec(session, id);
            break;
        case 15:
            DeleteDirWatcherRec(session, id);
            break;
        case 16:
            DeleteSearchItemRec(session, id);
            break;
        default:
            break;
        }
    }
    // The rest runs also when the row was gone, so a half-deleted item
    // loses what still hangs on it. Its relationship rows go first, then
    // what each of them takes with it.
    const QList<TOxRelshipToErase> relships = ReadRelshipsToErase(info, id);
    // One end at a time, each by its own index (an OR of both merged two
    // indexes through a row set), and only an end that has rows: inside a
    // subtree erase the link from the parent is gone already.
    bool fromEnd = false;
    bool toEnd = false;
    for (const TOxRelshipToErase& relship : relships) {
        fromEnd = fromEnd || relship.Rec.FromItem.EntityId == id;
        toEnd = toEnd || relship.Rec.ToItem.EntityId == id;
    }
    static const QString deleteFrom = QStringLiteral("DELETE FROM \"Relationships\" WHERE FromItemId = ?1");
    static const QString deleteTo = QStringLiteral("DELETE FROM \"Relationships\" WHERE ToItemId = ?1");
    const auto deleteAtEnd = [&](const QString& sql) {
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        statement.BindText(1, id);
        statement.Step();
    };
    if (fromEnd)
        deleteAtEnd(deleteFrom);
    if (toEnd)
        deleteAtEnd(deleteTo);
    for (const TOxRelshipToErase& relship : relships)
        RelshipRowDeleted(info, session, relship.Rec.Id, &relship.Rec, &relship.ToItem);
    if (!facts || facts->HasCategories)
        DeleteItemCategories(session, id);
    if (!facts || facts->HasExtensions)
        DeleteItemExtensions(session, id);
}

void TOxCvRepositoryAgentLocal::GetItemIdsByType(qint32 session, quint8 itemType, QStringList& ids)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    ids << RunRead([&] {
        return SelectIds(info.Query(), tnItems, QStringLiteral("ItemType = ?"), { QVariant(qint64(itemType)) });
    });
}

// ---- Relationships ----

bool TOxCvRepositoryAgentLocal::ReadRelshipRec(qint32 session, const QString& id, TOxCvRelshipRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), id, rec); });
}

void TOxCvRepositoryAgentLocal::WriteRelshipRec(qint32 session, TOxCvRelshipRec& rec)
{
    static const int captionColumn = LocalSchemaTable(tnRelationships).ColumnIndex(QStringLiteral("Caption"));
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.Id.isEmpty())
            rec.Id = NewGUIDString();
        // What the captions of the item it led to depend on, read before an
        // update.
        static const QList<int> placeColumns
            = RelshipColumns({ "RelationshipType", "RelationshipNature", "ToItemReposId", "ToItemId" });
        TOxCvRelshipRec before;
        const bool added = InsertRecIfNew(info.Query(), rec);
        const bool existed = !added;
        if (existed) {
            ReadRecByKey(info.Query(), rec.Id, before, placeColumns);
            UpdateRow(info.Query(), RecToRow(rec));
        }
        const TOxRQId entity = MakeEntityRQId(rec.Id);
        ReportChange(info, EntityRelationship, entity, rec.RelationshipType,
            added ? OxReposChangeAdded : OxReposChangeModified, rec.FromItem, rec.ToItem, rec.RelationshipNature);
        QueueIndexRequest(info, IndexReqAdd, entity, IndexEntityRelationship, rec.RelationshipType,
            StoredColumnText(tnRelationships, captionColumn, rec.Caption));
        // An item that lost this holding place keeps the captions of the others.
        if (existed && before.RelationshipNature <= NatureEmbedding && IsLocalEnd(before.ToItem, GetReposId())
            && (before.ToItem != rec.ToItem || rec.RelationshipNature > NatureEmbedding))
            QueueItemCaptionsRequest(info, before);
    });
}

void TOxCvRepositoryAgentLocal::DeleteRelshipRec(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxCvRelshipRec stored;
        const bool found = ReadRecByKey(info.Query(), id, stored, RelshipEraseColumns(false));
        if (found)
            DeleteRowByKey(info.Query(), tnRelationships, id);
        RelshipRowDeleted(info, session, id, found ? &stored : nullptr, nullptr);
    });
}

void TOxCvRepositoryAgentLocal::RelshipRowDeleted(TOxCvRepDBBaseSessionInfo& info, qint32 session, const QString& id,
    const TOxCvRelshipRec* stored, const TOxItemEraseFacts* toItem)
{
    if (stored) {
        ReportChange(info, EntityRelationship, MakeEntityRQId(id), stored->RelationshipType, OxReposChangeDeleted,
            stored->FromItem, stored->ToItem, stored->RelationshipNature);
    }
    // The row of its kind; both when the relationship row was gone, so a
    // half-deleted one loses what is left of it.
    if (!stored || stored->RelationshipType == RelshipTypeAssociation)
        DeleteAssociationRec(session, id);
    if (!stored || stored->RelationshipType == RelshipTypeTrash)
        DeleteTrashRelshipRec(session, id);
    if (!stored || stored->RelationshipNature > NatureEmbedding)
        return;
    // An item that lives in another repository is not this agent's to
    // delete: its rows here are references to it.
    if (!IsLocalEnd(stored->ToItem, GetReposId()))
        return;
    QueueItemCaptionsRequest(info, *stored);
    const QString childId = stored->ToItem.EntityId;
    bool held = false;
    if (!toItem || toItem->OtherHolders) {
        TOxSqliteStatement& parents
            = info.Statement(QStringLiteral("SELECT EXISTS (SELECT 1 FROM Relationships "
                                            "WHERE (ToItemId = ?1) AND (RelationshipNature IN (?2, ?3)))"));
        parents.BindText(1, childId);
        parents.BindInt64(2, NatureHolding);
        parents.BindInt64(3, NatureEmbedding);
        held = parents.Step() && parents.ColumnInt64(0) != 0;
        parents.Reset();
    }
    if (!held)
        EraseItem(info, session, childId, toItem);
}

// The caption row of the item a holding place led to is made again from the
// places that hold it now (a Delete for a relationship names that item).
void TOxCvRepositoryAgentLocal::QueueItemCaptionsRequest(TOxCvRepDBBaseSessionInfo& info, const TOxCvRelshipRec& place)
{
    QueueIndexRequest(info, IndexReqDelete, MakeEntityRQId(place.ToItem.EntityId), IndexEntityRelationship,
        place.RelationshipType, QString());
}

TOxCvRepositoryAgentLocal::TOxSqlCondition TOxCvRepositoryAgentLocal::BuildRelshipFilter(
    const QString& itemId, quint8 natures, quint8 ends)
{
    if ((ends & (EndsTo | EndsFrom)) == 0) {
        throw EOxRepositoryException(
            QStringLiteral("Error filtering item relationships: RelationshipEnds is empty"), reInvalidParameter);
    }
    const quint8 allNatures = (1 << NatureHolding) | (1 << NatureEmbedding) | (1 << NatureReference);
    const quint8 selected = natures & allNatures;
    const bool someNatures = selected != 0 && selected != allNatures;
    TOxSqlCondition condition;
    condition.Sql = RelshipFilterSql(someNatures ? selected : 0, ends & (EndsTo | EndsFrom));
    if (someNatures) {
        for (int nature = NatureHolding; nature <= NatureReference; ++nature) {
            if (selected & (1 << nature))
                condition.Values << QVariant(qint64(nature));
        }
    }
    if (ends & EndsFrom)
        condition.Values << QVariant(itemId);
    if (ends & EndsTo)
        condition.Values << QVariant(itemId);
    return condition;
}

void TOxCvRepositoryAgentLocal::GetRelshipIds(
    qint32 session, const QString& itemId, quint8 natures, quint8 directions, QStringList& ids)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const TOxSqlCondition filter = BuildRelshipFilter(itemId, natures, directions);
    ids << RunRead([&] { return SelectIds(info.Query(), tnRelationships, filter.Sql, filter.Values); });
}

void TOxCvRepositoryAgentLocal::GetRelshipIdsPage(qint32 session, const QString& itemId, quint8 natures,
    quint8 directions, const QString& afterId, int maxCount, QStringList& ids)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxSqlCondition filter = BuildRelshipFilter(itemId, natures, directions);
    if (maxCount <= 0)
        return;
    if (!afterId.isEmpty()) {
        filter.Sql = QLatin1Char('(') + filter.Sql + QStringLiteral(") AND (\"Id\" > ?)");
        filter.Values << QVariant(afterId);
    }
    ids << RunRead([&] { return SelectIds(info.Query(), tnRelationships, filter.Sql, filter.Values, maxCount); });
}

void TOxCvRepositoryAgentLocal::ReadRelshipRecs(
    qint32 session, const QString& itemId, quint8 natures, quint8 directions, TOxCvRelshipRecArray& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const TOxSqlCondition filter = BuildRelshipFilter(itemId, natures, directions);
    recs = RunRead([&] { return SelectRelships(info.Query(), filter.Sql, filter.Values); });
}

void TOxCvRepositoryAgentLocal::ReadItemsPlaces(
    qint32 session, const QStringList& itemIds, quint8 natures, TOxCvRelshipRecArray& recs)
{
    const quint8 allNatures = (1 << NatureHolding) | (1 << NatureEmbedding) | (1 << NatureReference);
    const quint8 selected = natures & allNatures;
    if (selected == 0 || itemIds.isEmpty())
        return;
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    if (info.InTransaction()) {
        // A rollback would leave the connection's count of changes where the
        // transaction's writes took it: nothing read inside one is kept.
        std::vector<TOxCvRelshipRecArray> read(size_t(itemIds.size()));
        ReadPlacesOf(info, itemIds, selected, read);
        for (const TOxCvRelshipRecArray& places : read)
            recs << places;
        return;
    }
    // A list shown again, or its containers, asks for the same places: they
    // are read once while nothing in the database changed. Any change
    // drops them all. The data version is the connection's as of its last
    // transaction: right after a search's reads it is current enough and
    // costs no transaction; otherwise one small statement begins one. The
    // pragma itself, not its table form, which prepares it anew on every
    // read.
    const bool fresh = std::chrono::steady_clock::now() - info.FreshReadEnd < OxFreshReadWindow;
    info.FreshReadEnd = {};
    static const QString versionSql = QStringLiteral("PRAGMA data_version");
    RunRead([&] {
        if (!fresh) {
            TOxSqliteStatement& version = info.Statement(versionSql);
            TOxStatementReset reset(version);
            (void)version.Step();
        }
        const qint64 changes = info.Connection().TotalChanges();
        const qint64 dataVersion = info.Connection().DataVersion();
        if (changes != info.PlacesReadChanges || dataVersion != info.PlacesReadVersion
            || info.PlacesRead.size() > OxPlacesReadLimit) {
            info.PlacesRead.clear();
            info.PlacesLastAsked.clear();
            info.PlacesLastAnswer.clear();
        }
        info.PlacesReadChanges = changes;
        info.PlacesReadVersion = dataVersion;
    });
    if (selected == info.PlacesLastNatures && SameIds(itemIds, info.PlacesLastAsked)) {
        if (recs.isEmpty())
            recs = info.PlacesLastAnswer;
        else
            recs << info.PlacesLastAnswer;
        return;
    }
    // Each item is looked up once; the places kept are only copied out.
    std::vector<const TOxCvRelshipRecArray*> kept(size_t(itemIds.size()), nullptr);
    QStringList missing;
    QSet<QString> asked;
    qsizetype count = 0;
    for (qsizetype at = 0; at < itemIds.size(); ++at) {
        const auto known = info.PlacesRead.constFind(itemIds[at]);
        if (known != info.PlacesRead.constEnd() && known->Natures == selected) {
            kept[size_t(at)] = &known->Places;
            count += known->Places.size();
        } else if (!asked.contains(itemIds[at])) {
            asked.insert(itemIds[at]);
            missing << itemIds[at];
        }
    }
    if (!missing.isEmpty()) {
        std::vector<TOxCvRelshipRecArray> read(size_t(missing.size()));
        ReadPlacesOf(info, missing, selected, read);
        // Inserting may move the places kept: each is looked up again.
        for (qsizetype at = 0; at < missing.size(); ++at)
            info.PlacesRead.insert(missing[at], { selected, std::move(read[size_t(at)]) });
        count = 0;
        for (qsizetype at = 0; at < itemIds.size(); ++at) {
            kept[size_t(at)] = &info.PlacesRead.constFind(itemIds[at])->Places;
            count += kept[size_t(at)]->size();
        }
    }
    TOxCvRelshipRecArray answer;
    answer.reserve(count);
    for (const TOxCvRelshipRecArray* places : kept)
        answer.append(*places);
    info.PlacesLastAsked = itemIds;
    info.PlacesLastNatures = selected;
    info.PlacesLastAnswer = answer;
    if (recs.isEmpty())
        recs = std::move(answer);
    else
        recs << answer;
}

void TOxCvRepositoryAgentLocal::ReadPlacesOf(TOxCvRepDBBaseSessionInfo& info, const QStringList& itemIds,
    quint8 natures, std::vector<TOxCvRelshipRecArray>& places)
{
    // The items are walked in the list's order (CROSS JOIN keeps json_each
    // the outer loop), each through the index on the place's target, and a
    // row names its item by its position: the item's id is not read back
    // and no place is looked up by id again. The unary + keeps the planner
    // off the nature's own index, which matches nearly every row. The
    // natures are bound, the same one repeated where fewer are asked.
    static const QString sql = QStringLiteral(
        "SELECT asked.key, r.\"Id\", r.\"RelationshipNature\", r.\"FromItemReposId\", r.\"FromItemId\", "
        "r.\"ToItemReposId\", r.\"Caption\" FROM json_each(?1) AS asked CROSS JOIN \"Relationships\" AS r "
        "ON r.\"ToItemId\" = asked.value WHERE +r.\"RelationshipNature\" IN (?2, ?3, ?4)");
    QList<qint64> asked;
    for (quint8 nature = NatureHolding; nature <= NatureReference; ++nature)
        if (natures & (1 << nature))
            asked << nature;
    while (asked.size() < 3)
        asked << asked.first();
    const QString ids = OxJsonTextArray(itemIds);
    const QString reposId = GetReposId();
    RunRead([&] {
        for (TOxCvRelshipRecArray& itemPlaces : places)
            itemPlaces.clear();
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        statement.BindText(1, ids);
        for (int n = 0; n < 3; ++n)
            statement.BindInt64(2 + n, asked[n]);
        // Places of one folder follow each other: their texts are shared.
        QString lastReposId = reposId;
        QString lastFromItemId;
        while (statement.Step()) {
            const qsizetype at = qsizetype(statement.ColumnInt64(0));
            if (at < 0 || at >= itemIds.size())
                continue;
            TOxCvRelshipRec rec;
            rec.Id = statement.ColumnText(1);
            rec.RelationshipNature = quint8(statement.ColumnInt64(2));
            QString fromReposId = statement.ColumnText(3, lastReposId);
            if (!fromReposId.isEmpty())
                lastReposId = fromReposId;
            lastFromItemId = statement.ColumnText(4, lastFromItemId);
            rec.FromItem = MakeRQId(fromReposId, lastFromItemId);
            QString toReposId = statement.ColumnText(5, lastReposId);
            if (!toReposId.isEmpty())
                lastReposId = toReposId;
            rec.ToItem = MakeRQId(toReposId, itemIds[at]);
            rec.Caption = statement.ColumnText(6);
            places[size_t(at)] << std::move(rec);
        }
    });
    // Each item's places go in id order.
    for (TOxCvRelshipRecArray& itemPlaces : places)
        if (itemPlaces.size() > 1)
            std::sort(itemPlaces.begin(), itemPlaces.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
}

void TOxCvRepositoryAgentLocal::ReadRelshipRecsAndChildren(
    qint32 session, const QString& itemId, TOxCvRelshipRecArray& relships, QList<TOxCvItemRec>& children)
{
    relships.clear();
    children.clear();
    ReadFolderRows(
        session, itemId, 63, [&](qsizetype row, TOxCvRelshipRec& relship, TOxCvItemRec* child, QStringList*) {
            if (row == 0) {
                relships.clear();
                children.clear();
            }
            relships << std::move(relship);
            if (child)
                children << std::move(*child);
        });
    // The order asked for is the engine's collation: checked, and sorted
    // here where it differs from the id order the callers keep. Their
    // places are sorted, then each record moved once: swapping whole records
    // cost a big folder more than its comparisons.
    if (std::is_sorted(relships.cbegin(), relships.cend(),
            [](const TOxCvRelshipRec& a, const TOxCvRelshipRec& b) { return a.Id < b.Id; }))
        return;
    std::vector<qsizetype> order(size_t(relships.size()));
    std::iota(order.begin(), order.end(), 0);
    const TOxCvRelshipRecArray& read = relships;
    std::sort(order.begin(), order.end(), [&read](qsizetype a, qsizetype b) { return read[a].Id < read[b].Id; });
    TOxCvRelshipRecArray sorted;
    sorted.reserve(relships.size());
    for (const qsizetype at : order)
        sorted << std::move(relships[at]);
    relships = std::move(sorted);
}

bool TOxCvRepositoryAgentLocal::ReadFolderRows(
    qint32 session, const QString& itemId, quint32 extnTypes, const TFolderRow& row)
{
    const QList<int>& relshipColumns = TOxRecordMap<TOxCvRelshipRec>::ReadColumns();
    const QList<int>& itemColumns = TOxRecordMap<TOxCvItemRec>::ReadColumns();
    static const QString sql = [&] {
        QStringList relshipSql;
        for (int column : relshipColumns)
            relshipSql << QStringLiteral("r.") + OxSqlName(LocalSchemaTable(tnRelationships).Columns.at(column).Name);
        QStringList columns;
        for (int column : itemColumns)
            columns << QStringLiteral("i.") + OxSqlName(LocalSchemaTable(tnItems).Columns.at(column).Name);
        QStringList noItem;
        for (qsizetype i = 0; i <= itemColumns.size(); ++i)
            noItem << QStringLiteral("NULL");
        // The two ends are read apart: one OR of them made the engine merge
        // two indexes through a row set and join the links leading to the
        // item for nothing. A link from the item to itself comes once.
        // An end written without its repository counts as local. Not
        // ordered: the callers sort what comes out of order (the links
        // leading to the item come last), and an ORDER BY made the engine
        // sort those few in a temporary tree and merge both halves row by
        // row on every read, a leaf's included. An end that names the repository is nearly
        // always spelt as its id is: the exact compare goes first, since
        // folding both texts for every child cost more. A held item's
        // extension ids come as a JSON array, NULL for none; ?4 set asks
        // for every kind.
        return QStringLiteral(
            "SELECT %1, %2, NULLIF((SELECT json_group_array(e.\"Id\") FROM \"Extensions\" e "
            "WHERE (e.\"ItemId\" = i.\"Id\") AND (?4 OR +e.\"ExtnType\" IN (?5, ?6, ?7, ?8, ?9, ?10))), "
            "'[]') FROM Relationships r LEFT JOIN Items i ON (r.RelationshipNature = ?2) "
            "AND (i.Id = r.ToItemId) AND ((r.ToItemReposId IS NULL) OR (r.ToItemReposId = '') "
            "OR (r.ToItemReposId = ?3) OR (r.ToItemReposId = ?3 COLLATE NOCASE)) "
            "WHERE r.FromItemId = ?1 "
            "UNION ALL SELECT %1, %3 FROM Relationships r "
            "WHERE (r.ToItemId = ?1) AND (r.FromItemId IS NOT ?1)")
            .arg(relshipSql.join(QStringLiteral(", ")), columns.join(QStringLiteral(", ")),
                noItem.join(QStringLiteral(", ")));
    }();
    static const int itemIdAt = int(itemColumns.indexOf(ItemsColumn("Id")));
    const int itemFirst = int(relshipColumns.size());
    const int extnIdsAt = itemFirst + int(itemColumns.size());
    const QList<qint64> kinds = ExtensionKindsAsked(extnTypes);
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QString reposId = GetReposId();
    RunRead([&] {
        // Every parameter is bound below: one bound as on the last read stays.
        TOxSqliteStatement& statement = info.Query().StatementToBindWhole(sql);
        TOxStatementReset reset(statement);
        statement.BindText(1, itemId);
        statement.BindInt64(2, NatureHolding);
        statement.BindText(3, reposId);
        statement.BindInt64(4, kinds.isEmpty() ? 1 : 0);
        for (int k = 0; k < 6; ++k)
            statement.BindInt64(5 + k, kinds.value(k, kinds.value(0)));
        qsizetype rows = 0;
        // What rows repeat is read as a share of the text read before: the
        // folder's end of every link, the repository, the owner, and the
        // held item's id, which its link has just given.
        TOxCvRelshipRec knownRelship;
        TOxCvItemRec knownItem;
        while (statement.Step()) {
            TOxCvRelshipRec relship;
            TOxRecordMap<TOxCvRelshipRec>::FromStatementAt(statement, 0, relship, &knownRelship);
            knownRelship.FromItem = relship.FromItem;
            knownRelship.ToItem.ReposId = relship.ToItem.ReposId;
            if (statement.ColumnType(itemFirst + itemIdAt) == sqtNull) {
                row(rows++, relship, nullptr, nullptr);
                continue;
            }
            knownItem.Id = relship.ToItem.EntityId;
            TOxCvItemRec item;
            TOxRecordMap<TOxCvItemRec>::FromStatementAt(statement, itemFirst, item, &knownItem);
            knownItem.Category = item.Category;
            knownItem.OwnerId = item.OwnerId;
            QStringList extnIds = ExtnIdsFromJson(statement, extnIdsAt);
            row(rows++, relship, &item, &extnIds);
        }
    });
    return true;
}

bool TOxCvRepositoryAgentLocal::HasChildRelships(qint32 session, const QString& itemId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] {
        TOxSqliteStatement& statement = info.Statement(QStringLiteral(
            "SELECT EXISTS (SELECT 1 FROM Relationships WHERE (FromItemId = ?1) AND (RelationshipType = ?2))"));
        statement.BindText(1, itemId);
        statement.BindInt64(2, RelshipTypePlain);
        const bool found = statement.Step() && statement.ColumnInt64(0) != 0;
        statement.Reset();
        return found;
    });
}

// ---- Associations and trash relationships ----

bool TOxCvRepositoryAgentLocal::ReadAssociationRec(qint32 session, const QString& id, TOxCvAssociationRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), id, rec); });
}

void TOxCvRepositoryAgentLocal::WriteAssociationRec(qint32 session, TOxCvAssociationRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.Id.isEmpty())
            rec.Id = NewGUIDString();
        const bool added = WriteRec(info.Query(), rec);
        ReportChange(info, EntityRelationship, MakeEntityRQId(rec.Id), RelshipTypeAssociation,
            added ? OxReposChangeAdded : OxReposChangeModified, {}, {}, NatureReference);
    });
}

void TOxCvRepositoryAgentLocal::DeleteAssociationRec(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (DeleteRowByKey(info.Query(), tnAssociations, id)) {
            ReportChange(info, EntityRelationship, MakeEntityRQId(id), RelshipTypeAssociation, OxReposChangeDeleted, {},
                {}, NatureReference);
        }
    });
}

bool TOxCvRepositoryAgentLocal::ReadTrashRelshipRec(qint32 session, const QString& id, TOxCvTrashRelshipRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), id, rec); });
}

void TOxCvRepositoryAgentLocal::WriteTrashRelshipRec(qint32 session, TOxCvTrashRelshipRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.Id.isEmpty())
            rec.Id = NewGUIDString();
        const bool added = WriteRec(info.Query(), rec);
        ReportChange(info, EntityRelationship, MakeEntityRQId(rec.Id), RelshipTypeTrash,
            added ? OxReposChangeAdded : OxReposChangeModified, {}, {}, NatureHolding);
    });
}

void TOxCvRepositoryAgentLocal::DeleteTrashRelshipRec(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (DeleteRowByKey(info.Query(), tnTrashRelships, id)) {
            ReportChange(info, EntityRelationship, MakeEntityRQId(id), RelshipTypeTrash, OxReposChangeDeleted, {}, {},
                NatureHolding);
        }
    });
}

// ---- Paths to the roots ----

namespace {

struct TOxPathWalk {
    std::function<TOxCvRelshipRecArray(const QString&)> Parents;
    QList<QStringList>& Paths;

    // Grows path p at its front from x up to a root; every further parent of
    // x starts a path of its own, sharing the part from x down.
    void Walk(const QString& x, int p)
    {
        const TOxCvRelshipRecArray parents = Parents(x);
        for (int i = 0; i < parents.size(); ++i) {
            const QString parent = parents[i].FromItem.EntityId;
            // A path that meets an item already on it stops there: holding
            // relationships may form a cycle.
            int path = p;
            if (i == 0) {
                if (Paths[p].contains(parent))
                    continue;
            } else {
                const qsizetype at = Paths[p].indexOf(x);
                if (at < 0)
                    continue;
                QStringList branch = Paths[p].mid(at);
                if (branch.contains(parent))
                    continue;
                Paths << branch;
                path = int(Paths.size()) - 1;
            }
            Paths[path].prepend(parent);
            Walk(parent, path);
        }
    }
};

} // namespace

void TOxCvRepositoryAgentLocal::GetItemPaths(qint32 session, const QString& itemId, QList<QStringList>& paths)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    paths.clear();
    paths << QStringList { itemId };
    TOxPathWalk walk { [&](const QString& id) {
                          const TOxSqlCondition filter = BuildRelshipFilter(id, HoldingOrEmbedding, EndsTo);
                          return RunRead([&] { return SelectRelships(info.Query(), filter.Sql, filter.Values); });
                      },
        paths };
    walk.Walk(itemId, 0);
}

void TOxCvRepositoryAgentLocal::GetItemPathsThrough(
    qint32 session, const QString& itemId, const QString& viaId, QList<QStringList>& paths)
{
    GetItemPaths(session, itemId, paths);
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        if (!paths[i].contains(viaId))
            paths.removeAt(i);
    }
}

void TOxCvRepositoryAgentLocal::DropDeletedItemsPaths(QList<QStringList>& paths)
{
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        if (paths[i].size() > 1 && paths[i].at(1) == OxDeletedItemsFolderId)
            paths.removeAt(i);
    }
}

bool TOxCvRepositoryAgentLocal::HasPathOutsideDeletedItems(qint32 session, const QString& itemId)
{
    QList<QStringList> paths;
    GetItemPaths(session, itemId, paths);
    DropDeletedItemsPaths(paths);
    return !paths.isEmpty();
}
