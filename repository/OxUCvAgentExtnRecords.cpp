#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsText.h"

#include <QHash>

#include <algorithm>

namespace {

constexpr quint8 EntityItem = 0;
constexpr quint8 EntityExtension = 2;

constexpr quint8 ExtnCAttribSetType = 0;
constexpr quint8 ExtnCAttribValue = 1;
constexpr quint8 ExtnAccessControl = 2;
constexpr quint8 ExtnLock = 3;
constexpr quint8 ExtnRecurrence = 4;
constexpr quint8 ExtnKeyword = 5;
constexpr quint32 AllExtnKinds = (1u << (ExtnKeyword + 1)) - 1;

constexpr quint8 CAttribTypeItemType = 11;
constexpr int CAttribStringValueType = 2;

constexpr quint8 NatureReference = 2;
constexpr quint8 EndsFrom = 2;

constexpr quint8 IndexEntityItem = 0;
constexpr quint8 IndexReqCAttribText = 4;
constexpr quint8 IndexEntityExtension = 2;

// Column 0 of every row, read whole before the caller acts on any of them:
// the clean-ups delete through statements of the same session.
QStringList SelectTexts(TOxDBQuery& query, const QString& sql, const QList<QVariant>& values)
{
    TOxSqliteStatement& statement = query.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        BindKey(statement, i + 1, values[i]);
    QStringList texts;
    while (statement.Step())
        texts << statement.ColumnText(0);
    statement.Reset();
    return texts;
}

// An item's extensions of the selected kinds (bit n for kind n; none of
// kinds 0 to 5 selects them all).
TOxCvRepositoryAgentLocal::TOxSqlCondition BuildExtensionFilter(const QString& itemId, quint32 kinds)
{
    TOxCvRepositoryAgentLocal::TOxSqlCondition condition;
    condition.Sql = QStringLiteral("(ItemId = ?)");
    condition.Values << QVariant(itemId);
    QStringList terms;
    for (quint8 kind = ExtnCAttribSetType; kind <= ExtnKeyword; ++kind) {
        if (kinds & (1u << kind)) {
            terms << QStringLiteral("(ExtnType = ?)");
            condition.Values << QVariant(qint64(kind));
        }
    }
    if (!terms.isEmpty()) {
        QString kindClause = terms.join(QStringLiteral(" OR "));
        if (terms.size() > 1)
            kindClause = QLatin1Char('(') + kindClause + QLatin1Char(')');
        condition.Sql += QStringLiteral(" AND ") + kindClause;
    }
    return condition;
}

QStringList SelectExtensionIds(TOxDBQuery& query, const QString& itemId, quint32 kinds)
{
    const TOxCvRepositoryAgentLocal::TOxSqlCondition filter = BuildExtensionFilter(itemId, kinds);
    return SelectTexts(query,
        QStringLiteral("SELECT \"Id\" FROM \"Extensions\" WHERE %1 ORDER BY \"Id\"").arg(filter.Sql), filter.Values);
}

TOxCvExtensionRecArray SelectExtensions(TOxDBQuery& query, const QString& itemId, quint32 kinds)
{
    const TOxCvRepositoryAgentLocal::TOxSqlCondition filter = BuildExtensionFilter(itemId, kinds);
    const QList<int>& columns = TOxRecordMap<TOxCvExtensionRec>::ReadColumns();
    static const QString select = RowSelectSql(tnExtensions, columns);
    TOxSqliteStatement& statement
        = query.Prepare(select + QStringLiteral(" WHERE ") + filter.Sql + QStringLiteral(" ORDER BY \"Id\""));
    for (int i = 0; i < filter.Values.size(); ++i)
        BindKey(statement, i + 1, filter.Values[i]);
    TOxCvExtensionRecArray recs;
    while (statement.Step()) {
        TOxCvExtensionRec rec;
        TOxRecordMap<TOxCvExtensionRec>::FromStatement(statement, columns, rec);
        recs << std::move(rec);
    }
    statement.Reset();
    return recs;
}

// The item that holds an extension; false when its Extensions row is gone.
bool ReadExtensionItemId(TOxDBQuery& query, const QString& extnId, QString& itemId)
{
    static const int itemIdColumn = LocalSchemaTable(tnExtensions).ColumnIndex(QStringLiteral("ItemId"));
    TOxDBRow row(tnExtensions);
    const bool found = ReadRowByKey(query, extnId, { itemIdColumn }, row);
    itemId = found ? row.Text(itemIdColumn) : QString();
    return found;
}

QStringList ItemCAttribValueExtnIds(TOxDBQuery& query, const QString& itemId)
{
    return SelectExtensionIds(query, itemId, 1u << ExtnCAttribValue);
}

QStringList ItemCAttribSetExtnIds(TOxDBQuery& query, const QString& itemId)
{
    return SelectExtensionIds(query, itemId, 1u << ExtnCAttribSetType);
}

QStringList ItemCAttribValueExtnIdsOfType(TOxDBQuery& query, const QString& itemId, const QString& typeId)
{
    return SelectTexts(query,
        QStringLiteral("SELECT extns.\"Id\" FROM \"Extensions\" AS extns INNER JOIN \"ItemCAttribValueExtns\" AS icavx "
                       "ON (extns.\"Id\" = icavx.\"ExtnId\") WHERE (extns.\"ItemId\" = ?1) AND (icavx.\"TypeId\" = ?2) "
                       "ORDER BY extns.\"Id\""),
        { QVariant(itemId), QVariant(typeId) });
}

QStringList CAttribValueExtnIdsByType(TOxDBQuery& query, const QString& typeId)
{
    return SelectTexts(query,
        QStringLiteral("SELECT \"ExtnId\" FROM \"ItemCAttribValueExtns\" WHERE \"TypeId\" = ?1 ORDER BY \"ExtnId\""),
        { QVariant(typeId) });
}

QStringList CAttribSetExtnIdsOfSet(TOxDBQuery& query, const QString& setId)
{
    return SelectTexts(query,
        QStringLiteral("SELECT \"ExtnId\" FROM \"ItemCAttribSetTypeExtns\" WHERE \"SetId\" = ?1 ORDER BY \"ExtnId\""),
        { QVariant(setId) });
}

// When an item leaves set S its values go, except those for attribute types
// that another of its sets still lists. The Extensions row and the set-type
// row of the membership that ends must be gone already, or S's own types
// would count as still listed.
void DeleteUnsharedCAttribValues(
    TOxCvRepositoryAgentLocal& agent, qint32 session, TOxDBQuery& query, const QString& itemId, const QString& setId)
{
    QStringList values = ItemCAttribValueExtnIds(query, itemId);
    const QStringList memberships = ItemCAttribSetExtnIds(query, itemId);
    for (const QString& membership : memberships) {
        TOxItemCAttribSetTypeExtnRec setType;
        if (!agent.ReadCAttribSetTypeExtnRec(session, membership, setType) || setType.SetId == setId)
            continue;
        TOxCvRelshipRecArray typeRefs;
        agent.ReadRelshipRecs(session, setType.SetId, 1u << NatureReference, EndsFrom, typeRefs);
        for (const TOxCvRelshipRec& typeRef : typeRefs) {
            for (const QString& kept : ItemCAttribValueExtnIdsOfType(query, itemId, typeRef.ToItem.EntityId))
                values.removeAll(kept);
        }
    }
    for (const QString& value : values)
        agent.DeleteExtensionRec(session, value);
}

bool IsEmptyValue(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

} // namespace

// ---- Extensions ----

bool TOxCvRepositoryAgentLocal::ReadExtensionRec(qint32 session, const QString& id, TOxCvExtensionRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), id, rec); });
}

void TOxCvRepositoryAgentLocal::GetExtensionIds(
    qint32 session, const QString& itemId, quint32 extnTypes, QStringList& ids)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    ids << RunRead([&] { return SelectExtensionIds(info.Query(), itemId, extnTypes); });
}

QList<qint64> TOxCvRepositoryAgentLocal::ExtensionKindsAsked(quint32 extnTypes)
{
    // None of kinds 0 to 5 selects them all, as GetExtensionIds does.
    QList<qint64> kinds;
    // One block, not one for each kind added: every folder read asks.
    kinds.reserve(ExtnKeyword - ExtnCAttribSetType + 1);
    for (quint8 kind = ExtnCAttribSetType; kind <= ExtnKeyword; ++kind)
        if (extnTypes & (1u << kind))
            kinds << kind;
    return kinds;
}

void TOxCvRepositoryAgentLocal::GetItemsExtensionIds(
    qint32 session, const QStringList& itemIds, quint32 extnTypes, QList<QStringList>& ids)
{
    if (itemIds.isEmpty())
        return;
    // Each item read once, its list kept at its first place in itemIds.
    QHash<QString, qsizetype> position;
    position.reserve(itemIds.size());
    QStringList unique;
    unique.reserve(itemIds.size());
    for (qsizetype i = 0; i < itemIds.size(); ++i)
        if (!position.contains(itemIds[i])) {
            position.insert(itemIds[i], i);
            unique << itemIds[i];
        }
    // The kinds bound after the items, the first repeated where fewer are
    // asked; the unary + keeps the planner on the items' index.
    const QList<qint64> kinds = ExtensionKindsAsked(extnTypes);
    QList<QStringList> found(itemIds.size());
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    for (qsizetype first = 0; first < unique.size(); first += OxReadBatchChunk) {
        const QStringList part = unique.mid(first, OxReadBatchChunk);
        const qsizetype marks = OxReadBatchMarks(part.size());
        QString sql = QStringLiteral("SELECT \"ItemId\", \"Id\" FROM \"Extensions\" WHERE \"ItemId\" IN (%1)")
                          .arg(OxReadBatchInMarks(marks));
        if (!kinds.isEmpty()) {
            QStringList kindMarks;
            for (int k = 0; k <= ExtnKeyword; ++k)
                kindMarks << QStringLiteral("?%1").arg(marks + 1 + k);
            sql += QStringLiteral(" AND +\"ExtnType\" IN (%1)").arg(kindMarks.join(QStringLiteral(", ")));
        }
        RunRead([&] {
            TOxSqliteStatement& statement = info.Statement(sql);
            TOxStatementReset reset(statement);
            OxBindReadBatch(statement, part, marks);
            for (int k = 0; !kinds.isEmpty() && k <= ExtnKeyword; ++k)
                statement.BindInt64(int(marks) + 1 + k, kinds.value(k, kinds.first()));
            while (statement.Step()) {
                const auto at = position.constFind(statement.ColumnText(0));
                if (at != position.constEnd())
                    found[*at] << statement.ColumnText(1);
            }
        });
    }
    ids.reserve(ids.size() + itemIds.size());
    for (qsizetype i = 0; i < itemIds.size(); ++i) {
        const qsizetype own = position.value(itemIds[i]);
        // Sorted here, as GetExtensionIds answers: an ORDER BY would sort every row of the batch.
        if (own == i)
            std::sort(found[i].begin(), found[i].end());
        ids << found[own];
    }
}

void TOxCvRepositoryAgentLocal::ReadExtensionRecs(
    qint32 session, const QString& itemId, quint32 extnTypes, TOxCvExtensionRecArray& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    recs = RunRead([&] { return SelectExtensions(info.Query(), itemId, extnTypes); });
}

void TOxCvRepositoryAgentLocal::WriteExtensionRec(qint32 session, TOxCvExtensionRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.Id.isEmpty())
            rec.Id = NewGUIDString();
        const bool added = WriteRec(info.Query(), rec);
        ReportChange(info, EntityExtension, MakeEntityRQId(rec.Id), rec.ExtnType,
            added ? OxReposChangeAdded : OxReposChangeModified, MakeEntityRQId(rec.ItemId));
    });
}

// The Extensions row goes first: without it a set-type row is deleted
// without its clean-up, so an item that leaves a set keeps its values and
// shows them again when it rejoins. The Extensions row's notice comes last,
// so that the one notice a transaction keeps of the extension names its item.
void TOxCvRepositoryAgentLocal::DeleteExtensionRec(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxCvExtensionRec stored;
        if (!ReadRecByKey(info.Query(), id, stored) || !DeleteRowByKey(info.Query(), tnExtensions, id))
            return;
        const TOxRQId owner = MakeEntityRQId(stored.ItemId);
        switch (stored.ExtnType) {
        case ExtnCAttribSetType:
            DeleteCAttribSetTypeExtnRec(session, id);
            break;
        case ExtnCAttribValue:
            DeleteCAttribValueRows(info, id, owner);
            break;
        // The other kinds' rows are deleted only when they exist: their
        // deletes touch further tables (the keyword index, the quick files).
        case ExtnAccessControl:
            if (RowExists(info.Query(), tnAccessControlExtns, id))
                DeleteAccessControlExtnRec(session, id);
            break;
        case ExtnLock:
            if (RowExists(info.Query(), tnLockExtns, id))
                DeleteLockExtnRec(session, id);
            break;
        case ExtnRecurrence:
            if (RowExists(info.Query(), tnRecurrenceExtns, id))
                DeleteRecurrenceExtnRec(session, id);
            break;
        case ExtnKeyword:
            if (RowExists(info.Query(), tnKeywordExtns, id))
                DeleteKeywordExtnRec(session, id);
            break;
        default:
            break;
        }
        ReportChange(info, EntityExtension, MakeEntityRQId(id), stored.ExtnType, OxReposChangeDeleted, owner);
    });
}

void TOxCvRepositoryAgentLocal::DeleteItemExtensions(qint32 session, const QString& itemId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        // Their ids alone, through one kept statement: most items have none.
        static_assert(AllExtnKinds == 0x3F && ExtnCAttribSetType == 0 && ExtnKeyword == 5);
        const QStringList ids = SelectTexts(info.Query(),
            QStringLiteral("SELECT \"Id\" FROM \"Extensions\" WHERE (ItemId = ?1) AND (ExtnType BETWEEN 0 AND 5) "
                           "ORDER BY \"Id\""),
            { QVariant(itemId) });
        for (const QString& id : ids)
            DeleteExtensionRec(session, id);
    });
}

// ---- Master categories ----

void TOxCvRepositoryAgentLocal::GetCategories(qint32 session, QStringList& categories)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    categories << RunRead([&] {
        return SelectTexts(info.Query(), QStringLiteral("SELECT \"Category\" FROM \"Categories\" ORDER BY rowid"), {});
    });
}

void TOxCvRepositoryAgentLocal::SetCategories(qint32 session, const QStringList& categories)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // One transaction: a failure half-way never leaves the list shortened.
    RunWrite(info, [&] {
        TOxSqliteStatement& clear = info.Statement(QStringLiteral("DELETE FROM \"Categories\""));
        clear.Step();
        clear.Reset();
        TOxDBRow row(tnCategories);
        for (const QString& category : categories) {
            row.SetText(0, category);
            InsertRow(info.Query(), row);
        }
    });
}

// ---- Custom attribute types ----

bool TOxCvRepositoryAgentLocal::ReadCAttribTypeRec(qint32 session, const QString& id, TOxCAttribTypeItemRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), id, rec); });
}

void TOxCvRepositoryAgentLocal::WriteCAttribTypeRec(qint32 session, TOxCAttribTypeItemRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.Id.isEmpty())
            rec.Id = NewGUIDString();
        const bool added = WriteRec(info.Query(), rec);
        ReportChange(info, EntityItem, MakeEntityRQId(rec.Id), CAttribTypeItemType,
            added ? OxReposChangeAdded : OxReposChangeCAttribType);
    });
}

void TOxCvRepositoryAgentLocal::DeleteCAttribTypeRec(qint32 session, const QString& id)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (DeleteRowByKey(info.Query(), tnCAttribTypes, id))
            ReportChange(info, EntityItem, MakeEntityRQId(id), CAttribTypeItemType, OxReposChangeDeleted);
    });
}

void TOxCvRepositoryAgentLocal::DeleteCAttribTypeValues(qint32 session, const QString& typeId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        for (const QString& extnId : CAttribValueExtnIdsByType(info.Query(), typeId)) {
            DeleteExtensionRec(session, extnId);
            // A value row whose Extensions row was lost goes as well.
            DeleteCAttribValueExtnRec(session, extnId);
        }
    });
}

// ---- Set-type extensions ----

bool TOxCvRepositoryAgentLocal::ReadCAttribSetTypeExtnRec(
    qint32 session, const QString& extnId, TOxItemCAttribSetTypeExtnRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), extnId, rec); });
}

void TOxCvRepositoryAgentLocal::WriteCAttribSetTypeExtnRec(qint32 session, TOxItemCAttribSetTypeExtnRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.ExtnId.isEmpty())
            rec.ExtnId = NewGUIDString();
        const bool added = WriteRec(info.Query(), rec);
        ReportChange(info, EntityExtension, MakeEntityRQId(rec.ExtnId), ExtnCAttribSetType,
            added ? OxReposChangeAdded : OxReposChangeModified);
    });
}

void TOxCvRepositoryAgentLocal::DeleteCAttribSetTypeExtnRec(qint32 session, const QString& extnId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxItemCAttribSetTypeExtnRec stored;
        if (!ReadRecByKey(info.Query(), extnId, stored))
            return;
        DeleteRowByKey(info.Query(), tnItemCAttribSetTypeExtns, extnId);
        QString itemId;
        const bool held = ReadExtensionItemId(info.Query(), extnId, itemId);
        ReportChange(info, EntityExtension, MakeEntityRQId(extnId), ExtnCAttribSetType, OxReposChangeDeleted,
            held ? MakeEntityRQId(itemId) : TOxRQId());
        // Without its Extensions row the item is unknown, and its values stay.
        if (held)
            DeleteUnsharedCAttribValues(*this, session, info.Query(), itemId, stored.SetId);
    });
}

void TOxCvRepositoryAgentLocal::GetItemsWithCAttribSet(qint32 session, const QString& setId, QStringList& itemIds)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    itemIds << RunRead([&] {
        return SelectTexts(info.Query(),
            QStringLiteral(
                "SELECT extns.\"ItemId\" FROM \"Extensions\" AS extns INNER JOIN \"ItemCAttribSetTypeExtns\" "
                "AS ICASTExtns ON (extns.\"Id\" = ICASTExtns.\"ExtnId\") WHERE (ICASTExtns.\"SetId\" = ?1) "
                "ORDER BY extns.\"Id\""),
            { QVariant(setId) });
    });
}

void TOxCvRepositoryAgentLocal::DeleteCAttribSetValues(qint32 session, const QString& setId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        QStringList itemIds;
        GetItemsWithCAttribSet(session, setId, itemIds);
        for (const QString& itemId : itemIds)
            DeleteUnsharedCAttribValues(*this, session, info.Query(), itemId, setId);
    });
}

void TOxCvRepositoryAgentLocal::DeleteCAttribSetExtnsOfSet(qint32 session, const QString& setId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        for (const QString& extnId : CAttribSetExtnIdsOfSet(info.Query(), setId)) {
            DeleteExtensionRec(session, extnId);
            // A set-type row whose Extensions row was lost goes as well.
            DeleteCAttribSetTypeExtnRec(session, extnId);
        }
    });
}

// ---- Value extensions ----

bool TOxCvRepositoryAgentLocal::ReadCAttribValueExtnRec(
    qint32 session, const QString& extnId, TOxItemCAttribValueExtnRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] {
        if (!ReadRecByKey(info.Query(), extnId, rec))
            return false;
        const int table = CAttribValueTable(rec.ValueType);
        if (table >= 0) {
            TOxDBRow row(table);
            if (ReadRowByKey(info.Query(), extnId, AllColumns(table), row))
                rec.Value = CAttribValueFromRow(row);
        }
        return true;
    });
}

void TOxCvRepositoryAgentLocal::StoreItemCAttribValueExtn(qint32 session, TOxItemCAttribValueExtnRec& rec)
{
    const int table = CAttribValueTable(rec.ValueType);
    if (table < 0) {
        throw EOxRepositoryException(
            QStringLiteral("Invalid custom attribute value type %1").arg(rec.ValueType), reInvalidParameter);
    }
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QString extnId = rec.ExtnId.isEmpty() ? NewGUIDString() : rec.ExtnId;
    // Converted before anything is written: a value that does not suit its
    // type leaves the stored extension as it was.
    const bool empty = IsEmptyValue(rec.Value);
    const TOxDBRow valueRow = CAttribValueToRow(extnId, rec.ValueType, empty ? QVariant() : rec.Value);
    RunWrite(info, [&] {
        // The typed row is part of the value extension: its change is
        // announced by the extension's one notice, which a transaction would
        // otherwise merge with a notice of the row into a wrong one (a
        // removed value read as a removed extension).
        const TOxRQId entity = MakeEntityRQId(extnId);
        TOxItemCAttribValueExtnRec stored;
        const bool existed = ReadRecByKey(info.Query(), extnId, stored);
        TOxItemCAttribValueExtnRec written = rec;
        written.ExtnId = extnId;
        WriteRec(info.Query(), written);
        // A value kept under its former type would never be read again.
        if (existed && stored.ValueType != rec.ValueType && CAttribValueTable(stored.ValueType) >= 0)
            DeleteRowByKey(info.Query(), CAttribValueTable(stored.ValueType), extnId);

        if (empty)
            DeleteRowByKey(info.Query(), table, extnId);
        else
            WriteRow(info.Query(), valueRow);
        // The item's attribute-string row is rebuilt from all its text values,
        // also when this one became empty or stopped being text.
        if (rec.ValueType == CAttribStringValueType || (existed && stored.ValueType == CAttribStringValueType)) {
            QueueIndexRequest(info, IndexReqCAttribText, entity, IndexEntityExtension, ExtnCAttribValue,
                empty ? QString() : valueRow.Text(1));
        }
        ReportChange(
            info, EntityExtension, entity, ExtnCAttribValue, existed ? OxReposChangeModified : OxReposChangeAdded);
    });
    rec.ExtnId = extnId;
}

void TOxCvRepositoryAgentLocal::DeleteCAttribValueExtnRec(qint32 session, const QString& extnId)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        QString itemId;
        const bool held = ReadExtensionItemId(info.Query(), extnId, itemId);
        DeleteCAttribValueRows(info, extnId, held ? MakeEntityRQId(itemId) : TOxRQId());
    });
}

void TOxCvRepositoryAgentLocal::DeleteCAttribValueRows(
    TOxCvRepDBBaseSessionInfo& info, const QString& extnId, const TOxRQId& owner)
{
    TOxItemCAttribValueExtnRec stored;
    if (!ReadRecByKey(info.Query(), extnId, stored))
        return;
    const TOxRQId entity = MakeEntityRQId(extnId);
    const int table = CAttribValueTable(stored.ValueType);
    if (table >= 0 && DeleteRowByKey(info.Query(), table, extnId))
        ReportChange(info, EntityExtension, entity, ExtnCAttribValue, OxReposChangeDeleted, owner);
    DeleteRowByKey(info.Query(), tnItemCAttribValueExtns, extnId);
    ReportChange(info, EntityExtension, entity, ExtnCAttribValue, OxReposChangeDeleted, owner);
    // The extension is gone, so the request names its item, whose
    // attribute-string row is rebuilt without this value.
    if (stored.ValueType == CAttribStringValueType && !owner.EntityId.isEmpty())
        QueueIndexRequest(info, IndexReqCAttribText, owner, IndexEntityItem, -1, QString());
}
