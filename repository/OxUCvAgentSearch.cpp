#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUKIQuickFiles.h"
#include "OxUSearchExpParser.h"
#include "OxUToolsDate.h"
#include "OxUToolsIndexWords.h"
#include "OxUWordIndexSearch.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// Item search: every simple criterium gives a list of item ids, the criteria
// of a group are intersected, the groups united, then the union is narrowed
// by the look-in item, the Deleted Items folder and the limit. Every value a
// user typed is parsed for its field and bound; field and condition codes are
// checked against their tables before any SQL is made.

namespace {

enum : qint32 {
    srOk = 0,
    srInvalidPattern = 1,
    srNoKeywordIndex = 12,
    srBadCondition = 13,
};

bool InSet(int field, std::initializer_list<int> set)
{
    for (int member : set)
        if (member == field)
            return true;
    return false;
}

bool IsTextField(int f)
{
    return InSet(f, { 0, 1, 2, 3, 9, 10, 11, 14, 24, 28, 29, 30, 31, 33 });
}
bool IsOrderedField(int f)
{
    return (f >= 4 && f <= 8) || f == 12 || f == 13 || f == 15 || f == 16 || (f >= 18 && f <= 23) || f == 25 || f == 26
        || f == 27;
}
bool IsTimestampField(int f)
{
    return InSet(f, { 4, 5, 6, 7, 8, 12, 13, 21, 26, 27 });
}
bool IsDateField(int f)
{
    return f == 20;
}
bool IsTimeField(int f)
{
    return f == 25;
}
bool IsLocalTimeField(int f)
{
    return InSet(f, { 12, 13, 20, 21, 25 });
}
bool IsCAField(int f)
{
    return f >= 18 && f <= 25;
}
bool IsIntegerField(int f)
{
    return InSet(f, { 15, 16, 17, 19, 32 });
}

int CAValueType(int field)
{
    static const int types[] = { 0, 1, 4, 3, 6, 7, 2, 5 };
    return types[field - 18];
}

int CAValueTable(int valueType)
{
    static const int tables[] = { tnCAttribBooleanVals, tnCAttribIntegerVals, tnCAttribStringVals,
        tnCAttribTimestampVals, tnCAttribDateVals, tnCAttribTimeVals, tnCAttribFloatVals, tnCAttribMoneyVals };
    return tables[valueType];
}

struct TColumnPlace {
    int Table;
    const char* Column;
    const char* Key;
};

// The places of a field's plain conditions, in the order they are searched.
QList<TColumnPlace> FieldPlaces(int field)
{
    switch (field) {
    case 1:
        return { { tnRelationships, "Caption", "ToItemId" } };
    case 2:
        return { { tnItemCategories, "Category", "ItemId" } };
    case 3:
        return { { tnItems, "Descrip", "Id" } };
    case 4:
        return { { tnItems, "CreatedTimestamp", "Id" } };
    case 5:
        return { { tnItems, "LastModified", "Id" } };
    case 6:
        return { { tnDocBaseItems, "FileCreatedDate", "Id" } };
    case 7:
        return { { tnDocBaseItems, "FileLastAccessed", "Id" } };
    case 8:
        return { { tnDocBaseItems, "FileLastModified", "Id" } };
    case 9:
        return { { tnDocBaseItems, "Author", "Id" } };
    case 10:
        return { { tnDocBaseItems, "AuthorEmail", "Id" } };
    case 11:
        return { { tnFileItems, "Url", "Id" } };
    case 12:
        return { { tnTasks, "StartDate", "Id" } };
    case 13:
        return { { tnTasks, "FinishDate", "Id" } };
    case 14:
        return { { tnTasks, "TaskOwnerName", "Id" } };
    case 15:
        return { { tnTasks, "PercentCmpl", "Id" } };
    case 16:
        return { { tnTasks, "Status", "Id" } };
    case 17:
        return { { tnTasks, "Priority", "Id" } };
    case 26:
        return { { tnEmails, "SendTimeStamp", "Id" }, { tnDiscussionPostings, "PostDate", "Id" } };
    case 27:
        return { { tnEmails, "RecvTimeStamp", "Id" } };
    case 28:
        return { { tnEmails, "FromRaw", "Id" }, { tnDiscussionPostings, "FromName", "Id" },
            { tnDiscussionPostings, "FromEmail", "Id" } };
    case 29:
        return { { tnEmails, "ToRaw", "Id" } };
    case 30:
        return { { tnEmails, "CCRaw", "Id" } };
    case 31:
        return { { tnEmails, "BCCRaw", "Id" } };
    case 32:
        return { { tnEmails, "Importance", "Id" } };
    default:
        return {};
    }
}

int TextTableOfField(int field)
{
    switch (field) {
    case 0:
        return tnWordIndexContent;
    case 1:
        return tnWordIndexCaptions;
    case 3:
        return tnWordIndexDescriptions;
    default:
        return tnWordIndexCAStrings;
    }
}

// A condition text with its values, bound in order to its "?".
struct TSqlCondition {
    QString Text;
    QVariantList Values;
};

QString Unquoted(const QString& value)
{
    if (value.size() > 1 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

qint64 DayStartMSecs(QDate day, bool local)
{
    TOxDateTime start = TOxDateTime::FromDate(day);
    if (!local)
        start = LocalToUtc(start);
    return start.ToMSecs();
}

// The stored form of a typed value of the field; false when it is not one.
bool ParseValue(int field, const QString& typed, QVariant& value)
{
    const QString text = Unquoted(typed).trimmed();
    if (IsTextField(field)) {
        value = Unquoted(typed);
        return true;
    }
    bool ok = false;
    if (IsIntegerField(field)) {
        const qint64 number = text.toLongLong(&ok);
        value = number;
        return ok;
    }
    if (field == 22 || field == 23) {
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return false;
        if (field == 23) {
            const double scaled = std::round(number * 10000.0);
            if (std::abs(scaled) > 9.0e18)
                return false;
            value = qint64(scaled);
        } else {
            value = number;
        }
        return true;
    }
    if (field == 18) {
        const QString lower = text.toLower();
        if (lower == u"true" || lower == u"yes" || lower == u"1")
            value = qint64(1);
        else if (lower == u"false" || lower == u"no" || lower == u"0")
            value = qint64(0);
        else
            return false;
        return true;
    }
    if (IsTimeField(field)) {
        for (const char* format : { "hh:mm:ss", "hh:mm", "h:mm" }) {
            const QTime time = QTime::fromString(text, QLatin1String(format));
            if (time.isValid()) {
                value = qint64(time.msecsSinceStartOfDay());
                return true;
            }
        }
        return false;
    }
    if (IsDateField(field)) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return false;
        value = TOxDateTime::FromDate(date).ToMSecs();
        return true;
    }
    if (IsTimestampField(field)) {
        for (const char* format : { "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-ddThh:mm:ss", "yyyy-MM-dd" }) {
            const QDateTime moment = QDateTime::fromString(text, QLatin1String(format));
            if (!moment.isValid())
                continue;
            // The criterium carries the UTC fields in UTC already (the dialog
            // converted what the user typed), so the value is taken as it stands.
            value = TOxDateTime::FromDate(moment.date(), moment.time()).ToMSecs();
            return true;
        }
        return false;
    }
    return false;
}

// The first and last day of a relative range (conditions 13 to 25).
void RelativeDays(int condition, QDate today, QDate& first, QDate& last)
{
    auto weekOf = [](QDate day, QDate& start, QDate& end) {
        start = day.addDays(1 - day.dayOfWeek());
        end = start.addDays(6);
    };
    auto monthOf = [](QDate day, QDate& start, QDate& end) {
        start = QDate(day.year(), day.month(), 1);
        end = start.addMonths(1).addDays(-1);
    };
    switch (condition) {
    case 13:
        first = last = today.addDays(-1);
        break;
    case 14:
        first = last = today;
        break;
    case 15:
        first = last = today.addDays(1);
        break;
    case 16:
        first = today.addDays(-6), last = today;
        break;
    case 17:
        first = today, last = today.addDays(6);
        break;
    case 18:
        first = today.addDays(-29), last = today;
        break;
    case 19:
        first = today, last = today.addDays(29);
        break;
    case 20:
        weekOf(today.addDays(-7), first, last);
        break;
    case 21:
        weekOf(today, first, last);
        break;
    case 22:
        weekOf(today.addDays(7), first, last);
        break;
    case 23:
        monthOf(today.addMonths(-1), first, last);
        break;
    case 24:
        monthOf(today, first, last);
        break;
    default:
        monthOf(today.addMonths(1), first, last);
        break;
    }
}

QString LikePattern(const QString& text)
{
    QString escaped = text;
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    escaped.replace(QStringLiteral("%"), QStringLiteral("\\%"));
    escaped.replace(QStringLiteral("_"), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

// The condition of one simple criterium over the column expression c.
static qint32 OxBuildSearchCondition(
    const QString& c, const TOxCvReposSearchSimpleCriterium& criterium, TSqlCondition& out)
{
    const int field = criterium.Field;
    const int condition = criterium.Condition;
    const bool text = IsTextField(field);
    const bool dated = IsTimestampField(field) || IsDateField(field) || IsTimeField(field);
    if (field > 33 || condition > 27)
        return srBadCondition;
    if ((condition == 2 || condition == 3) && !text)
        return srBadCondition;
    if (condition >= 6 && condition <= 10 && !IsOrderedField(field))
        return srBadCondition;
    if ((condition == 11 || condition == 12) && field != 18)
        return srBadCondition;
    if (condition >= 13 && !(IsTimestampField(field) || IsDateField(field)))
        return srBadCondition;
    out = {};
    QVariant value;
    switch (condition) {
    case 0:
    case 1: {
        if (!ParseValue(field, criterium.Value, value))
            return srInvalidPattern;
        const char* op = condition == 0 ? " = " : " <> ";
        out.Text = QLatin1Char('(') + c + QLatin1String(op)
            + (text ? QStringLiteral("? COLLATE NOCASE)") : QStringLiteral("?)"));
        out.Values << value;
        return srOk;
    }
    case 2:
        out.Text = QStringLiteral("(%1 LIKE ? ESCAPE '\\')").arg(c);
        out.Values << LikePattern(Unquoted(criterium.Value));
        return srOk;
    case 3:
        out.Text = QStringLiteral("(%1 IS NULL OR %1 NOT LIKE ? ESCAPE '\\')").arg(c);
        out.Values << LikePattern(Unquoted(criterium.Value));
        return srOk;
    case 4:
        // "= NULL" never holds in SQL: the empty forms are tested with IS NULL.
        out.Text = text ? QStringLiteral("(%1 IS NULL OR %1 = '')").arg(c)
            : dated     ? QStringLiteral("(%1 IS NULL OR %1 = 0)").arg(c)
                        : QStringLiteral("(%1 IS NULL)").arg(c);
        return srOk;
    case 5:
        out.Text = text ? QStringLiteral("(%1 IS NOT NULL AND %1 <> '')").arg(c)
            : dated     ? QStringLiteral("(%1 IS NOT NULL AND %1 <> 0)").arg(c)
                        : QStringLiteral("(%1 IS NOT NULL)").arg(c);
        return srOk;
    case 6:
    case 7:
    case 8:
    case 9: {
        if (!ParseValue(field, criterium.Value, value))
            return srInvalidPattern;
        static const char* const ops[] = { " < ", " <= ", " > ", " >= " };
        out.Text = QLatin1Char('(') + c + QLatin1String(ops[condition - 6]) + QStringLiteral("?)");
        out.Values << value;
        return srOk;
    }
    case 10: {
        const qsizetype at = criterium.Value.toLower().indexOf(QLatin1String(" and "));
        if (at < 0)
            return srInvalidPattern;
        const QString low = criterium.Value.left(at).trimmed();
        const QString high = criterium.Value.mid(at + 5).trimmed();
        QVariant lowValue;
        QVariant highValue;
        if (low.isEmpty() || high.isEmpty() || !ParseValue(field, low, lowValue) || !ParseValue(field, high, highValue))
            return srInvalidPattern;
        out.Text = QStringLiteral("(%1 BETWEEN ? AND ?)").arg(c);
        out.Values << lowValue << highValue;
        return srOk;
    }
    case 11:
    case 12:
        out.Text = QStringLiteral("(%1 = %2)").arg(c).arg(condition == 12 ? 1 : 0);
        return srOk;
    case 26:
    case 27: {
        const bool local = IsLocalTimeField(field);
        qint64 now = 0;
        if (IsDateField(field))
            now = TOxDateTime::FromDate(QDate::currentDate()).ToMSecs();
        else
            now = TOxDateTime::FromDateTime(local ? QDateTime::currentDateTime() : QDateTime::currentDateTimeUtc())
                      .ToMSecs();
        out.Text = QStringLiteral("(%1 %2 ?)").arg(c, condition == 26 ? QStringLiteral("<") : QStringLiteral(">"));
        out.Values << now;
        return srOk;
    }
    default: {
        QDate first;
        QDate last;
        RelativeDays(condition, QDate::currentDate(), first, last);
        const bool local = IsLocalTimeField(field) || IsDateField(field);
        // The end is the midnight after the last day, excluded, so an item
        // stamped exactly at that midnight belongs to the next day only.
        out.Text = QStringLiteral("(%1 >= ? AND %1 < ?)").arg(c);
        out.Values << DayStartMSecs(first, local) << DayStartMSecs(last.addDays(1), local);
        return srOk;
    }
    }
}

namespace {

void BindValues(TOxSqliteStatement& statement, const QVariantList& values, int first)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        if (value.typeId() == QMetaType::QString)
            statement.BindText(first + i, value.toString());
        else if (value.typeId() == QMetaType::Double)
            statement.BindDouble(first + i, value.toDouble());
        else
            statement.BindInt64(first + i, value.toLongLong());
    }
}

// Hits while a search runs: sorted by id, each id once. Only those left
// after the filters and the cut become records of the caller's list, so a
// search that reads a thousand ids to answer a hundred makes a hundred.
using THits = std::vector<TOxWordIndexRec>;

// One pass over two hit lists. An id already in the target counts the added
// hit's count more there (countEach), as the ids of one criterium add up, or
// one more (the hit of a further group); the others join as they are.
void MergeHits(THits& target, THits&& added, bool countEach)
{
    if (target.empty()) {
        target = std::move(added);
        return;
    }
    THits merged;
    merged.reserve(target.size() + added.size());
    size_t i = 0;
    size_t j = 0;
    while (i < target.size() || j < added.size()) {
        if (j == added.size() || (i < target.size() && target[i].TextId < added[j].TextId)) {
            merged.push_back(std::move(target[i++]));
        } else if (i == target.size() || added[j].TextId < target[i].TextId) {
            merged.push_back(std::move(added[j++]));
        } else {
            target[i].HitCount += countEach ? added[j].HitCount : 1;
            merged.push_back(std::move(target[i++]));
            ++j;
        }
    }
    target = std::move(merged);
}

// Keeps the hits of first whose ids other holds too; first's counts stay.
void IntersectHits(THits& first, const THits& other)
{
    size_t kept = 0;
    size_t j = 0;
    for (TOxWordIndexRec& hit : first) {
        while (j < other.size() && other[j].TextId < hit.TextId)
            ++j;
        if (j < other.size() && other[j].TextId == hit.TextId)
            first[kept++] = std::move(hit);
    }
    first.resize(kept);
}

// Puts the hits, in their order, behind the list's own records.
void AppendHits(TOxWordIndexList& list, THits& hits)
{
    for (TOxWordIndexRec& hit : hits)
        list.Insert(list.GetCount(), new TOxWordIndexRec(std::move(hit)));
    hits.clear();
}

// Whether the hits hold the id.
bool HoldsHit(const THits& hits, const QString& id)
{
    const auto at = std::lower_bound(
        hits.begin(), hits.end(), id, [](const TOxWordIndexRec& hit, const QString& key) { return hit.TextId < key; });
    return at != hits.end() && at->TextId == id;
}

} // namespace

// ?1 and the items below it along holding and embedding relationships, at
// most %1 rows. Every path is walked (UNION ALL): an item reached twice comes
// twice, and a cycle runs on to the limit, but no row is looked up in a set of
// those met, which costs the walk as much again; a walk that stops within the
// limit has met every item below. Each step must look the children up by "FromItemId" in the
// index that holds the nature and the child too: the unary + keeps the
// planner off the index on the nature alone, which matches every holding row
// (a scan of the table per item reached). The limit stops the walk within a
// step (a caller that stops reading only stops after the step); it is written
// in, since the engine plans a statement anew for every value bound to its
// LIMIT.
extern const char* const OxLookInWalkSql;
const char* const OxLookInWalkSql
    = "WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL SELECT r.\"ToItemId\" FROM \"Relationships\" AS r "
      "JOIN below ON r.\"FromItemId\" = below.id WHERE +r.\"RelationshipNature\" IN (0, 1) LIMIT %1) "
      "SELECT id FROM below";

// The steps up from the items of the JSON array ?1 along holding and
// embedding relationships, to every item above them, as (holder, item). Each
// step looks the holders up by "ToItemId" (the nature's own index would
// match every holding row); CROSS JOIN keeps the hits the outer loop, which
// statistics of a small table would otherwise turn into a scan of it.
extern const char* const OxLookInClimbSql;
const char* const OxLookInClimbSql
    = "WITH RECURSIVE up(parent, child) AS (SELECT r.\"FromItemId\", r.\"ToItemId\" FROM json_each(?1) AS hit "
      "CROSS JOIN \"Relationships\" AS r ON r.\"ToItemId\" = hit.value WHERE +r.\"RelationshipNature\" IN (0, 1) "
      "UNION SELECT r.\"FromItemId\", r.\"ToItemId\" FROM up CROSS JOIN \"Relationships\" AS r "
      "ON r.\"ToItemId\" = up.parent WHERE +r.\"RelationshipNature\" IN (0, 1)) "
      "SELECT parent, child FROM up";

namespace {

// Runs the search of one session; keeps the state of one SearchItems call.
class TOxItemSearchRun {
public:
    TOxItemSearchRun(TOxCvRepositoryAgentLocal& agent, TOxCvRepDBBaseSessionInfo& info, qint32 session, bool allTypes,
        quint8 itemType)
        : Agent(agent)
        , Info(info)
        , Session(session)
        , AllTypes(allTypes)
        , ItemType(itemType)
    {
    }

    TOxCvRepositoryAgentLocal& Agent;
    TOxCvRepDBBaseSessionInfo& Info;
    qint32 Session;
    bool AllTypes;
    quint8 ItemType;
    // The most ids one word search answers.
    qint32 WordLimit = std::numeric_limits<qint32>::max();
    // A word search of this run stopped at WordLimit.
    bool WordsCut = false;

    bool Cancelled() const { return Info.Aborted; }

    void Report(qint32 stepPercent)
    {
        bool abort = Info.Aborted;
        Agent.ReportSessionProgress(Info, stepPercent, abort);
    }

    // Column 0 of every row; the values bound from index 1.
    void Collect(const QString& sql, const QVariantList& values, THits& list)
    {
        Report(0);
        if (Cancelled())
            return;
        TOxSqliteStatement statement(Info.Connection(), sql);
        BindValues(statement, values, 1);
        std::vector<QString> ids;
        while (statement.Step()) {
            ids.push_back(statement.ColumnText(0));
            if (ids.size() % 16 == 0 && Info.ProgressCallback) {
                Report(50);
                if (Cancelled())
                    break;
            }
        }
        MergeHits(list, SortedResultHits(std::move(ids)), true);
        if (!Cancelled())
            Report(100);
    }

    QString TypeClause(const char* column) const
    {
        if (AllTypes)
            return QString();
        return QStringLiteral(" AND (%1 = %2)").arg(QLatin1String(column)).arg(int(ItemType));
    }

    qint32 SearchColumn(
        const TColumnPlace& place, const TOxCvReposSearchSimpleCriterium& criterium, THits& list)
    {
        TSqlCondition condition;
        const QString column = QStringLiteral("s.") + OxSqlName(QLatin1String(place.Column));
        const qint32 code = OxBuildSearchCondition(column, criterium, condition);
        if (code != srOk)
            return code;
        const QString key = QStringLiteral("s.") + OxSqlName(QLatin1String(place.Key));
        QString sql = QStringLiteral("SELECT %1 FROM %2 AS s").arg(key, OxSqlName(LocalSchemaTableName(place.Table)));
        if (!AllTypes)
            sql += QStringLiteral(" JOIN \"Items\" AS items ON items.\"Id\" = %1").arg(key);
        sql += QStringLiteral(" WHERE ") + condition.Text + TypeClause("items.\"ItemType\"");
        Collect(sql, condition.Values, list);
        return srOk;
    }

    qint32 SearchWords(int tableNumber, const QString& expression, THits& list)
    {
        Report(0);
        if (Cancelled())
            return srOk;
        TOxWordIndexSearch search(Info.Query(), tableNumber);
        search.MaxResultSetSize = WordLimit;
        search.OnSearchProgress = [this](qint32, qint32 position, qint32 maximum, bool& proceed) {
            Report(maximum > 0 ? qint32(qint64(position) * 100 / maximum) : 0);
            proceed = !Cancelled();
        };
        QList<int> types;
        if (!AllTypes)
            types << ItemType;
        std::vector<QString> ids;
        const qint32 code = search.SearchIds(expression, types, ids);
        MergeHits(list, SortedResultHits(std::move(ids)), true);
        WordsCut = WordsCut || search.Truncated();
        return code;
    }

    // Rows of a word-index table whose words do not match the expression.
    qint32 SearchWithoutWords(int tableNumber, const QString& expression, bool typed, THits& list)
    {
        const QString prepared = NormalizeSearchTerms(expression, true);
        if (prepared.trimmed().isEmpty())
            return wsrNothingToSearch;
        qint32 code = srOk;
        const QString match = TOxWordIndexSearch::BuildMatchQuery(prepared, code);
        if (code != srOk)
            return code;
        const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
        const QString sql
            = QStringLiteral(
                  "SELECT s.\"TextId\" FROM %1 AS s WHERE s.rowid NOT IN (SELECT rowid FROM %2 WHERE %2 MATCH ?)")
                  .arg(OxSqlName(table.Name), OxSqlName(table.TextIndexName()))
            + (typed ? TypeClause("s.\"TextType\"") : QString());
        Collect(sql, { match }, list);
        return srOk;
    }

    qint32 SearchCAttrib(const TOxCvReposSearchSimpleCriterium& criterium, THits& list)
    {
        const int valueType = CAValueType(criterium.Field);
        if (valueType == 2 && criterium.Condition == 2)
            return SearchWords(tnWordIndexCAStrings, criterium.Value, list);
        if (valueType == 2 && criterium.Condition == 3)
            return SearchWithoutWords(tnWordIndexCAStrings, criterium.Value, false, list);
        TSqlCondition condition;
        const qint32 code = OxBuildSearchCondition(QStringLiteral("cavals.\"Value\""), criterium, condition);
        if (code != srOk)
            return code;
        Report(0);
        if (Cancelled())
            return srOk;
        QString typeId;
        {
            TOxSqliteStatement statement(Info.Connection(),
                QStringLiteral(
                    "SELECT items.\"Id\" FROM \"Items\" AS items JOIN \"Relationships\" AS rels "
                    "ON items.\"Id\" = rels.\"ToItemId\" JOIN \"CAttribTypes\" AS cats ON items.\"Id\" = cats.\"Id\" "
                    "WHERE items.\"ItemType\" = 11 AND rels.\"RelationshipNature\" = 0 AND rels.\"Caption\" = ?1 "
                    "AND cats.\"ValueType\" = ?2 LIMIT 1"));
            statement.BindText(1, criterium.CAField);
            statement.BindInt64(2, valueType);
            if (!statement.Step())
                return srOk;
            typeId = statement.ColumnText(0);
        }
        const QString sql = QStringLiteral("SELECT extns.\"ItemId\" FROM \"ItemCAttribValueExtns\" AS icav "
                                           "LEFT OUTER JOIN %1 AS cavals ON icav.\"ExtnId\" = cavals.\"ExtnId\" "
                                           "JOIN \"Extensions\" AS extns ON extns.\"Id\" = icav.\"ExtnId\" "
                                           "JOIN \"Items\" AS items ON extns.\"ItemId\" = items.\"Id\" "
                                           "WHERE icav.\"TypeId\" = ? AND ")
                                .arg(OxSqlName(LocalSchemaTableName(CAValueTable(valueType))))
            + condition.Text + TypeClause("items.\"ItemType\"");
        QVariantList values { typeId };
        values << condition.Values;
        Collect(sql, values, list);
        return srOk;
    }

    // The keyword text is a full path as the quick files hold it; the items
    // are those whose keyword extensions name it.
    qint32 SearchKeyword(const TOxCvReposSearchSimpleCriterium& criterium, THits& list)
    {
        if (!Agent.GetQuickFileCtlr())
            return srNoKeywordIndex;
        if (criterium.Condition != 0)
            return srBadCondition;
        qint32 kwdId = 0;
        try {
            if (!Agent.FindQuickFileKeywordId(Session, Unquoted(criterium.Value), kwdId))
                return srOk;
        } catch (const EOxKIQFException&) {
            // Derived data that cannot be read only loses the look-up.
            return srNoKeywordIndex;
        }
        Collect(QStringLiteral("SELECT DISTINCT e.\"ItemId\" FROM \"KeywordExtns\" AS k "
                               "JOIN \"Extensions\" AS e ON e.\"Id\" = k.\"ExtnId\" "
                               "JOIN \"Items\" AS items ON items.\"Id\" = e.\"ItemId\" "
                               "WHERE k.\"KwdId\" = ?")
                + TypeClause("items.\"ItemType\""),
            QVariantList { kwdId }, list);
        return srOk;
    }

    qint32 SearchCriterium(const TOxCvReposSearchCriterium& criterium, THits& list)
    {
        if (criterium.IsNested) {
            if (criterium.Nested.GetCount() == 0)
                return srInvalidPattern;
            return SearchGroups(criterium.Nested, list, false);
        }
        const TOxCvReposSearchSimpleCriterium& simple = criterium.Simple;
        const int field = simple.Field;
        if (field > 33)
            return srBadCondition;
        if (field != 0 && field != 1 && field != 3) {
            if (IsCAField(field))
                return SearchCAttrib(simple, list);
            if (field == 33)
                return SearchKeyword(simple, list);
            for (const TColumnPlace& place : FieldPlaces(field)) {
                const qint32 code = SearchColumn(place, simple, list);
                if (code != srOk || Cancelled())
                    return code;
            }
            return srOk;
        }
        switch (simple.Condition) {
        case 2:
            return SearchWords(TextTableOfField(field), simple.Value, list);
        case 3:
            return SearchWithoutWords(TextTableOfField(field), simple.Value, true, list);
        case 4:
        case 5:
            return SearchColumn({ TextTableOfField(field), "TextContent", "TextId" }, simple, list);
        case 0:
        case 1:
            if (field == 0)
                return srBadCondition;
            return SearchColumn(FieldPlaces(field).first(), simple, list);
        default:
            return srBadCondition;
        }
    }

    qint32 SearchGroup(const TOxCvReposSearchTermGroup& group, THits& target)
    {
        qint32 code = srOk;
        std::vector<THits> gathered;
        for (const TOxCvReposSearchCriterium* criterium : group) {
            THits list;
            code = SearchCriterium(*criterium, list);
            if (code != srOk || Cancelled())
                return code;
            if (list.empty())
                return code; // one criterium without ids: the group finds nothing
            gathered.push_back(std::move(list));
        }
        if (gathered.empty())
            return code;
        THits& first = gathered.front();
        for (size_t i = 1; i < gathered.size(); ++i)
            IntersectHits(first, gathered[i]);
        MergeHits(target, std::move(first), false);
        return code;
    }

    qint32 SearchGroups(const TOxCvReposSearchExpression& groups, THits& target, bool countSteps)
    {
        for (const TOxCvReposSearchTermGroup* group : groups) {
            const qint32 code = SearchGroup(*group, target);
            if (code != srOk || Cancelled())
                return code;
            if (countSteps)
                ++Info.StepsDone;
        }
        return srOk;
    }

    // The hits that are the folder or lie below it along holding and
    // embedding relationships (exactly those with a path through it). A walk
    // down from the folder costs the folder's content, a climb from the hits
    // their ancestors, each step of it an index entry and its row, though a
    // step up costs several times a step down (its pairs go through a
    // temporary b-tree): the walk down runs first, bounded by four times the
    // hits, and a folder with more paths than that below it (or a cycle) is
    // reached from the hits' side. No hit is walked up from alone.
    QSet<QString> HitsInside(const THits& hits, const QString& folderId)
    {
        // Four times the hits rounded up to a power of two, so a few kept
        // statements serve every number of hits.
        qint64 bound = 64;
        while (bound < qint64(hits.size()))
            bound *= 2;
        bound = bound * 4 + 64;
        QSet<QString> below;
        qint64 rows = 0;
        {
            TOxSqliteStatement& statement = Info.Statement(QString::fromLatin1(OxLookInWalkSql).arg(bound + 1));
            TOxStatementReset reset(statement);
            statement.BindText(1, folderId);
            for (; statement.Step(); ++rows)
                below.insert(statement.ColumnText(0));
        }
        if (rows > bound)
            return HitsReachedFrom(hits, folderId);
        return Common(hits, below);
    }

    // The ids both in the hits and in the set, looked up from the smaller
    // side (a Deleted Items folder mostly holds few of them, or none).
    static QSet<QString> Common(const THits& hits, const QSet<QString>& ids)
    {
        QSet<QString> common;
        if (size_t(ids.size()) < hits.size()) {
            for (const QString& id : ids)
                if (HoldsHit(hits, id))
                    common.insert(id);
        } else {
            for (const TOxWordIndexRec& hit : hits)
                if (ids.contains(hit.TextId))
                    common.insert(hit.TextId);
        }
        return common;
    }

    // The walk from the hits' side: up through every holder once, then down
    // from the folder along the steps met on the way up.
    QSet<QString> HitsReachedFrom(const THits& hits, const QString& folderId)
    {
        const QString ids = OxJsonTextArray(hits, [](const TOxWordIndexRec& hit) -> const QString& { return hit.TextId; });
        QHash<QString, QStringList> childrenMet;
        {
            TOxSqliteStatement& statement = Info.Statement(QLatin1String(OxLookInClimbSql));
            TOxStatementReset reset(statement);
            statement.BindText(1, ids);
            while (statement.Step())
                childrenMet[statement.ColumnText(0)] << statement.ColumnText(1);
        }
        QSet<QString> reached { folderId };
        QStringList todo { folderId };
        while (!todo.isEmpty()) {
            for (const QString& child : childrenMet.value(todo.takeLast())) {
                const qsizetype before = reached.size();
                reached.insert(child);
                if (reached.size() > before)
                    todo << child;
            }
        }
        return Common(hits, reached);
    }

    // Drops the hits keep() refuses, keeping the order; one pass. A
    // cancelled pass keeps what it did not reach.
    void Filter(THits& hits, const std::function<bool(const QString&)>& keep)
    {
        const size_t total = hits.size();
        size_t kept = 0;
        size_t done = 0;
        for (; done < total && !Cancelled(); ++done) {
            if (keep(hits[done].TextId))
                hits[kept++] = std::move(hits[done]);
            if ((done + 1) % 16 == 0)
                Report(qint32((done + 1) * 100 / total));
        }
        std::move(hits.begin() + qsizetype(done), hits.end(), hits.begin() + qsizetype(kept));
        hits.resize(kept + (total - done));
    }
};

// Comma text: entries apart at commas, a double-quoted entry may hold
// commas and blanks.
QStringList SplitCommaText(const QString& text)
{
    QStringList entries;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted)
            entries << current.trimmed(), current.clear();
        else
            current.append(c);
    }
    entries << current.trimmed();
    entries.removeAll(QString());
    return entries;
}

} // namespace

qint32 TOxCvRepositoryAgentLocal::SearchItems(qint32 session, bool allItemTypes, quint8 itemType,
    const QString& lookInItemId, const TOxCvReposSearchExpression& criteria, TOxWordIndexList& results, qint32,
    bool excludeDeletedItems, qint32 maxResults, const TOxReposProgressEvent& progress, qint32& hitsFound)
{
    hitsFound = 0;
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    info.StepsDone = 0;
    info.ProgressCallback = progress;
    info.Aborted = false;
    struct TClearProgress {
        TOxCvRepDBBaseSessionInfo& Info;
        ~TClearProgress()
        {
            Info.ProgressCallback = nullptr;
            Info.Aborted = false;
            Info.TotalSteps = 0;
            Info.StepsDone = 0;
        }
    } clearProgress { info };
    TOxItemSearchRun run(*this, info, session, allItemTypes, itemType);
    const int extraSteps = (lookInItemId.isEmpty() ? 0 : 1) + (excludeDeletedItems ? 1 : 0);
    const int limit = std::max(0, std::min(maxResults, GetMaxSearchResults()));
    // The hits of the words and the items the filters keep of them.
    const auto searchAndFilter = [&](THits& found) {
        info.StepsDone = 0;
        run.WordsCut = false;
        qint32 code = srOk;
        RunRead([&] {
            if (criteria.GetCount() > 0) {
                info.TotalSteps = criteria.GetCount() + extraSteps;
                code = run.SearchGroups(criteria, found, true);
            } else {
                info.TotalSteps = 1 + extraSteps;
                const QString types = allItemTypes ? QStringLiteral("0, 1, 2, 3, 4, 5, 6, 8, 10, 13, 14")
                                                   : QString::number(int(itemType));
                run.Collect(
                    QStringLiteral("SELECT \"Id\" FROM \"Items\" WHERE \"ItemType\" IN (%1)").arg(types), {}, found);
                ++info.StepsDone;
            }
        });
        if (code != srOk || run.Cancelled())
            return code;
        // A filter that keeps every hit is not walked.
        if (!found.empty() && !lookInItemId.isEmpty()) {
            const QSet<QString> inside = lookInItemId == OxRootItemId
                ? QSet<QString>()
                : RunRead([&] { return run.HitsInside(found, lookInItemId); });
            if (lookInItemId == OxRootItemId || size_t(inside.size()) == found.size())
                run.Report(100);
            else
                run.Filter(found, [&](const QString& id) { return inside.contains(id); });
            ++info.StepsDone;
        }
        if (!run.Cancelled() && !found.empty() && excludeDeletedItems) {
            const QSet<QString> deleted
                = RunRead([&] { return run.HitsInside(found, QString(OxDeletedItemsFolderId)); });
            if (deleted.isEmpty())
                run.Report(100);
            else
                run.Filter(found, [&](const QString& id) {
                    return !deleted.contains(id) || HasPathOutsideDeletedItems(session, id);
                });
            ++info.StepsDone;
        }
        return code;
    };
    // A word search stops at ten times the limit, which bounds a search of
    // the whole repository for a common word. Inside a folder that cap would
    // cut hits before the folder decides on them (the folder's own may all
    // lie past it), so there the words are read whole and the limit kept
    // after the filters; the total then counts every hit inside.
    const bool narrowed = !lookInItemId.isEmpty() && lookInItemId != OxRootItemId;
    run.WordLimit = narrowed ? std::numeric_limits<qint32>::max()
                             : qint32(std::min<qint64>(10 * qint64(GetMaxSearchResults()), INT32_MAX));
    THits found;
    qint32 code = searchAndFilter(found);
    if (code == srOk && !run.Cancelled() && run.WordsCut && found.size() < size_t(limit)) {
        // Deleted Items took so many of the cut hits that fewer than the
        // limit are left, though more lie past the cut: read them whole.
        run.WordLimit = std::numeric_limits<qint32>::max();
        found.clear();
        code = searchAndFilter(found);
    }
    if (code != srOk || run.Cancelled())
        return code;
    info.FreshReadEnd = std::chrono::steady_clock::now();
    hitsFound = qint32(found.size());
    // The cut keeps the lowest ids.
    if (found.size() > size_t(limit))
        found.resize(size_t(limit));
    if (results.GetCount() == 0) {
        AppendHits(results, found);
    } else {
        TOxWordIndexList cut;
        AppendHits(cut, found);
        results.MoveItemsFrom(cut);
    }
    return code;
}

void TOxCvRepositoryAgentLocal::GetItemsByCategories(qint32 session, const QString& lookInItemId,
    const QString& categories, const TOxReposProgressEvent& progress, QStringList& ids)
{
    if (categories.isEmpty())
        return;
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    const QStringList names = SplitCommaText(categories);
    QStringList placeholders;
    for (int i = 0; i < names.size(); ++i)
        placeholders << QStringLiteral("?%1").arg(i + 1);
    if (placeholders.isEmpty())
        return;
    const QStringList found = RunRead([&] {
        TOxSqliteStatement statement(info.Connection(),
            QStringLiteral(
                "SELECT DISTINCT \"ItemId\" FROM \"ItemCategories\" WHERE \"Category\" COLLATE NOCASE IN (%1) "
                "ORDER BY \"ItemId\"")
                .arg(placeholders.join(QStringLiteral(", "))));
        for (int i = 0; i < names.size(); ++i)
            statement.BindText(i + 1, names[i]);
        QStringList itemIds;
        while (statement.Step())
            itemIds << statement.ColumnText(0);
        return itemIds;
    });
    for (int i = 0; i < found.size(); ++i) {
        QList<QStringList> paths;
        GetItemPathsThrough(session, found[i], lookInItemId, paths);
        if (!paths.isEmpty())
            ids << found[i];
        if (progress && i % 16 == 0) {
            bool abort = false;
            progress(this, qint32(i * 100 / found.size()), abort);
            if (abort)
                return;
        }
    }
}
