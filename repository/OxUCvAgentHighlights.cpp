#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <algorithm>
#include <array>

// A page's rows are found through the hash of its URL; SameUrl then decides
// among the rows that share the hash. Highlights make no change notices.

namespace {

// Rows between two progress reports of a prefix look-up.
constexpr qint64 ProgressInterval = 100;

int HighlightsColumn(const char* name)
{
    return LocalSchemaTable(tnHighlights).ColumnIndex(QLatin1String(name));
}

int DocsColumn(const char* name)
{
    return LocalSchemaTable(tnHighlightedDocs).ColumnIndex(QLatin1String(name));
}

// ---- Caller filters as bound SQL ----

// A condition in "?" parameters and their values in order.
struct TOxWhere {
    QStringList Terms;
    QList<QVariant> Values;

    QString Sql() const
    {
        return Terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + Terms.join(QStringLiteral(" AND "));
    }
};

// The caller's conditions, checked against the fields its listing allows;
// every value is bound, never written into the statement.
void AddFilterTerms(int tableNumber, const TOxRecordFilter& filter, const QStringList& allowedFields, TOxWhere& where)
{
    const TOxCvRepositoryAgentLocal::TOxSqlCondition condition
        = TOxCvRepositoryAgentLocal::BuildRecordFilter(tableNumber, filter, allowedFields);
    if (condition.Sql.isEmpty())
        return;
    where.Terms << QLatin1Char('(') + condition.Sql + QLatin1Char(')');
    where.Values << condition.Values;
}

// ---- Orders of the listings ----

struct TOxOrderColumn {
    const char* Column;
    bool NoCase;
};

// The order's column with the collation its index was made with.
QString OrderColumnTerm(const TOxOrderColumn& column)
{
    return OxSqlName(QLatin1String(column.Column)) + (column.NoCase ? QStringLiteral(" COLLATE NOCASE") : QString());
}

// Order code n takes entry n - 1, its ties in rowid order: each column's
// index holds the rowid after the column, so a page seeks on that index
// without sorting the ties. Any other code takes the key. Each order is
// complete and reverses exactly when descending.
QString OrderBy(const QList<TOxOrderColumn>& orders, qint32 order, const char* key, bool descending)
{
    const QString direction = descending ? QStringLiteral(" DESC") : QString();
    if (order < 1 || order > orders.size())
        return QStringLiteral(" ORDER BY ") + OxSqlName(QLatin1String(key)) + direction;
    return QStringLiteral(" ORDER BY ") + OrderColumnTerm(orders.at(order - 1)) + direction + QStringLiteral(", rowid")
        + direction;
}

constexpr int SortedHighlightOrders = 6;

const QList<TOxOrderColumn>& HighlightOrders()
{
    static const QList<TOxOrderColumn> orders { { "HashedURL", false }, { "Style", false }, { "URL", true },
        { "AnnotImageURL", false }, { "HltTextForSorting", true }, { "CreationDate", false } };
    return orders;
}

const QList<TOxOrderColumn>& DocOrders()
{
    static const QList<TOxOrderColumn> orders { { "HashedURL", false }, { "LastModified", false },
        { "LastAccessed", false }, { "URL", true }, { "PageTitle", true } };
    return orders;
}

// ---- Rows of a page ----

// The highlights of the page, in key order.
QStringList HighlightIdsOfPage(TOxCvRepDBBaseSessionInfo& info, const QString& url)
{
    TOxSqliteStatement& statement = info.Statement(
        QStringLiteral("SELECT \"HltId\", \"URL\" FROM \"Highlights\" WHERE \"HashedURL\" = ?1 ORDER BY \"HltId\""));
    TOxStatementReset reset(statement);
    statement.BindInt64(1, HashUrl(url));
    QStringList ids;
    while (statement.Step()) {
        if (SameUrl(statement.ColumnText(1), url))
            ids << statement.ColumnText(0);
    }
    return ids;
}

QList<qint64> DocIdsOfPage(TOxCvRepDBBaseSessionInfo& info, const QString& url)
{
    TOxSqliteStatement& statement = info.Statement(QStringLiteral(
        "SELECT \"DocId\", \"URL\" FROM \"HighlightedDocs\" WHERE \"HashedURL\" = ?1 ORDER BY \"DocId\""));
    TOxStatementReset reset(statement);
    statement.BindInt64(1, HashUrl(url));
    QList<qint64> ids;
    while (statement.Step()) {
        if (SameUrl(statement.ColumnText(1), url))
            ids << statement.ColumnInt64(0);
    }
    return ids;
}

// Every page row of the URL, not only the first: none may outlive the
// page's last highlight.
void DeleteHighlightedDocsOfUrl(TOxCvRepDBBaseSessionInfo& info, const QString& url)
{
    for (qint64 docId : DocIdsOfPage(info, url))
        DeleteRowByKey(info.Query(), tnHighlightedDocs, docId);
}

void DeleteHighlightsOfUrl(TOxCvRepDBBaseSessionInfo& info, const QString& url)
{
    for (const QString& hltId : HighlightIdsOfPage(info, url))
        DeleteRowByKey(info.Query(), tnHighlights, hltId);
}

void ChangeHighlightsUrl(TOxCvRepDBBaseSessionInfo& info, const QString& oldUrl, const QString& newUrl)
{
    static const int keyColumn = HighlightsColumn("HltId");
    static const int urlColumn = HighlightsColumn("URL");
    static const int hashColumn = HighlightsColumn("HashedURL");
    for (const QString& hltId : HighlightIdsOfPage(info, oldUrl)) {
        TOxDBRow row(tnHighlights);
        row.SetText(keyColumn, hltId);
        row.SetText(urlColumn, newUrl);
        row.SetInteger(hashColumn, HashUrl(newUrl));
        UpdateRow(info.Query(), row);
    }
}

// Rows matching a URL prefix without regard to ASCII case, with the
// percentage done reported after every 100th row.
template <class F>
void WalkUrlPrefix(TOxCvRepositoryAgentLocal* agent, TOxCvRepDBBaseSessionInfo& info, const QString& table,
    const QString& columns, const QString& prefix, const QString& key, const TOxReposProgressEvent& progress, F&& take)
{
    const QString pattern = OxSqliteEscapeLike(prefix) + QLatin1Char('%');
    const QString where = QStringLiteral(" FROM %1 WHERE \"URL\" LIKE ?1 ESCAPE '\\'").arg(OxSqlName(table));
    qint64 total = 0;
    {
        TOxSqliteStatement& count = info.Statement(QStringLiteral("SELECT COUNT(*)") + where);
        TOxStatementReset reset(count);
        count.BindText(1, pattern);
        if (count.Step())
            total = count.ColumnInt64(0);
    }
    if (total == 0)
        return;
    // A statement of its own: the progress handler may use the session.
    TOxSqliteStatement walk(
        info.Connection(), QStringLiteral("SELECT ") + columns + where + QStringLiteral(" ORDER BY ") + key);
    walk.BindText(1, pattern);
    bool cancel = false;
    qint64 rows = 0;
    while (!cancel && walk.Step()) {
        take(walk);
        ++rows;
        if (progress && rows % ProgressInterval == 0) {
            // Rows added since the count was taken must not pass 100.
            progress(agent, qint32(std::min<qint64>(100, rows * 100 / total)), cancel);
        }
    }
}

// Room made ahead for at most this many rows: a count bounds a listing and
// is no size (a whole listing asks for the largest qint32, and a peer sends
// its own), so room for more grows as rows come.
constexpr qint32 RowsReservedAtMost = 1024;

// Up to count records straight from the statement's rows, its result
// columns being columns.
template <class TRec>
void AppendRows(TOxSqliteStatement& statement, const QList<int>& columns, qint32 count, QList<TRec>& recs)
{
    recs.reserve(recs.size() + std::min(count, RowsReservedAtMost));
    while (count > 0 && statement.Step()) {
        recs.emplace_back();
        TOxRecordMap<TRec>::FromStatement(statement, columns, recs.back());
        --count;
    }
}

// The texts of a listing's statements without a caller's filter, one for
// each shape (order, direction...), made once: the session then finds its
// prepared statement by the text's address rather than by the text. A
// filter's terms make the text anew; their values are bound, never written.
template <std::size_t N, class F> std::array<QString, N> SqlOfShapes(F&& make)
{
    std::array<QString, N> texts;
    for (std::size_t shape = 0; shape < N; ++shape)
        texts[shape] = make(int(shape));
    return texts;
}

// The order code as a shape: 0 for the key, n for order code n.
int OrderShape(qint32 order, int orderCount)
{
    return order >= 1 && order <= orderCount ? int(order) : 0;
}

// Runs the kept statement of the text with the values bound, appending up
// to count records of its rows; reset after.
template <class TRec>
void ListRows(TOxCvRepDBBaseSessionInfo& info, const QString& sql, const QList<QVariant>& values,
    const QList<int>& columns, qint32 count, QList<TRec>& recs)
{
    TOxSqliteStatement& statement = info.Statement(sql);
    TOxStatementReset reset(statement);
    TOxCvRepositoryAgentLocal::BindConditionValues(statement, values);
    AppendRows(statement, columns, count, recs);
}

// The steps of a page past an anchor in a sorted order: the anchor's ties
// after it, then the rows beyond its value; NULL sorts first, so read up
// from a NULL value the rest is every other value, and read down the NULLs
// come last.
enum TOxSeekStep { skTies, skBeyond, skBeyondNull, skNulls, skStepCount };

// The anchor's value and rowid are read by its key inside the statement, so
// they keep their stored type and collation.
QString SeekSql(const TOxOrderColumn& column, bool down, TOxSeekStep step, TOxWhere terms)
{
    const QString name = OxSqlName(QLatin1String(column.Column));
    const QString term = OrderColumnTerm(column);
    const QString ofAnchor = QStringLiteral("(SELECT %1 FROM \"Highlights\" WHERE \"HltId\" = ?)");
    const QString beyond = down ? QStringLiteral(" < ") : QStringLiteral(" > ");
    const QString direction = down ? QStringLiteral(" DESC") : QString();
    QString order = QStringLiteral(" ORDER BY ") + term + direction + QStringLiteral(", rowid") + direction;
    switch (step) {
    case skTies:
        terms.Terms << term + QStringLiteral(" IS ") + ofAnchor.arg(name)
                    << QStringLiteral("rowid") + beyond + ofAnchor.arg(QStringLiteral("rowid"));
        order = QStringLiteral(" ORDER BY rowid") + direction;
        break;
    case skBeyond:
        terms.Terms << term + beyond + ofAnchor.arg(name);
        break;
    case skBeyondNull:
        terms.Terms << name + QStringLiteral(" IS NOT NULL");
        break;
    default:
        terms.Terms << name + QStringLiteral(" IS NULL");
        order = QStringLiteral(" ORDER BY rowid") + direction;
    }
    return RowSelectSql(tnHighlights, TOxRecordMap<TOxHighlightRec>::ReadColumns()) + terms.Sql() + order
        + QStringLiteral(" LIMIT ?");
}

// Up to count highlights past the anchor in sorted order n (read down when
// down), appended; false when no row has the anchor's key.
bool ListPastSortKey(TOxCvRepDBBaseSessionInfo& info, int order, bool down, const TOxWhere& where,
    const QString& anchorId, qint32 count, QList<TOxHighlightRec>& recs)
{
    const QList<TOxOrderColumn>& orders = HighlightOrders();
    static const auto lookups = SqlOfShapes<SortedHighlightOrders>([&](int shape) {
        return QStringLiteral("SELECT %1 IS NULL FROM \"Highlights\" WHERE \"HltId\" = ?1")
            .arg(OxSqlName(QLatin1String(orders.at(shape).Column)));
    });
    static const auto unfiltered = SqlOfShapes<SortedHighlightOrders * 2 * skStepCount>([&](int shape) {
        return SeekSql(
            orders.at(shape / (2 * skStepCount)), (shape / skStepCount) % 2 == 1, TOxSeekStep(shape % skStepCount), {});
    });
    bool anchorNull = false;
    {
        TOxSqliteStatement& lookup = info.Statement(lookups[std::size_t(order - 1)]);
        TOxStatementReset reset(lookup);
        lookup.BindText(1, anchorId);
        if (!lookup.Step())
            return false;
        anchorNull = lookup.ColumnInt64(0) != 0;
    }
    QList<TOxSeekStep> steps { skTies };
    if (!anchorNull)
        steps << skBeyond;
    if (anchorNull && !down)
        steps << skBeyondNull;
    if (!anchorNull && down)
        steps << skNulls;
    const qsizetype first = recs.size();
    for (const TOxSeekStep step : steps) {
        const qint32 left = count - qint32(recs.size() - first);
        if (left <= 0)
            break;
        QList<QVariant> values = where.Values;
        if (step == skTies)
            values << anchorId << anchorId;
        else if (step == skBeyond)
            values << anchorId;
        values << qint64(left);
        const std::size_t shape = std::size_t(((order - 1) * 2 + (down ? 1 : 0)) * skStepCount + step);
        const QString sql
            = where.Terms.isEmpty() ? unfiltered[shape] : SeekSql(orders.at(order - 1), down, step, where);
        ListRows(info, sql, values, TOxRecordMap<TOxHighlightRec>::ReadColumns(), left, recs);
    }
    return true;
}

qint64 CountFilteredRows(TOxCvRepDBBaseSessionInfo& info, int tableNumber, const TOxWhere& where)
{
    TOxSqliteStatement statement(info.Connection(),
        QStringLiteral("SELECT COUNT(*) FROM ") + OxSqlName(LocalSchemaTableName(tableNumber)) + where.Sql());
    TOxCvRepositoryAgentLocal::BindConditionValues(statement, where.Values);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}

qint64 CountRows(TOxCvRepDBBaseSessionInfo& info, int tableNumber)
{
    TOxSqliteStatement& statement
        = info.Statement(QStringLiteral("SELECT COUNT(*) FROM ") + OxSqlName(LocalSchemaTableName(tableNumber)));
    TOxStatementReset reset(statement);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}

} // namespace

// ---- Highlights ----

bool TOxCvRepositoryAgentLocal::ReadHighlightRec(qint32 session, const QString& hltId, TOxHighlightRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunRead([&] { return ReadRecByKey(info.Query(), hltId, rec); });
}

void TOxCvRepositoryAgentLocal::GetHighlightsOfUrl(qint32 session, const QString& url, QList<TOxHighlightRec>& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    recs << RunRead([&] {
        const QList<int>& columns = TOxRecordMap<TOxHighlightRec>::ReadColumns();
        static const QString sql = RowSelectSql(tnHighlights, columns, QStringLiteral("\"HashedURL\" = ?1"))
            + QStringLiteral(" ORDER BY \"HltId\"");
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        statement.BindInt64(1, HashUrl(url));
        QList<TOxHighlightRec> found;
        TOxDBRow row(tnHighlights);
        while (statement.Step()) {
            LoadRow(statement, columns, row);
            TOxHighlightRec rec = RowToRec<TOxHighlightRec>(row);
            if (SameUrl(rec.URL, url))
                found << rec;
        }
        return found;
    });
}

void TOxCvRepositoryAgentLocal::WriteHighlightRec(qint32 session, TOxHighlightRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        if (rec.HltId.isEmpty())
            rec.HltId = NewGUIDString();
        WriteRec(info.Query(), rec);
    });
}

void TOxCvRepositoryAgentLocal::DeleteHighlightRec(qint32 session, const QString& hltId)
{
    static const int urlColumn = HighlightsColumn("URL");
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    // One transaction: the page row never outlives its last highlight, nor
    // goes while one is left.
    RunWrite(info, [&] {
        TOxDBRow stored(tnHighlights);
        if (!ReadRowByKey(info.Query(), hltId, { urlColumn }, stored))
            return;
        DeleteRowByKey(info.Query(), tnHighlights, hltId);
        const QString url = stored.Text(urlColumn);
        if (HighlightIdsOfPage(info, url).isEmpty())
            DeleteHighlightedDocsOfUrl(info, url);
    });
}

// ---- Highlighted documents ----

bool TOxCvRepositoryAgentLocal::FindHighlightedDoc(
    qint32 session, const QString& url, bool withContent, TOxHighlightedDocRec& rec)
{
    static const int urlColumn = DocsColumn("URL");
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    rec = TOxHighlightedDocRec();
    return RunRead([&] {
        const QList<int>& columns = withContent ? TOxRecordMap<TOxHighlightedDocRec>::ReadColumns()
                                                : TOxRecordMap<TOxHighlightedDocRec>::ReadColumnsWithoutContent();
        const QString sql = RowSelectSql(tnHighlightedDocs, columns, QStringLiteral("\"HashedURL\" = ?1"))
            + QStringLiteral(" ORDER BY \"DocId\"");
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        statement.BindInt64(1, HashUrl(url));
        TOxDBRow row(tnHighlightedDocs);
        while (statement.Step()) {
            LoadRow(statement, columns, row);
            if (SameUrl(row.Text(urlColumn), url)) {
                rec = RowToRec<TOxHighlightedDocRec>(row);
                return true;
            }
        }
        return false;
    });
}

void TOxCvRepositoryAgentLocal::WriteHighlightedDocRec(qint32 session, TOxHighlightedDocRec& rec)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        const TOxDBRow row = RecToRow(rec);
        if (rec.DocId != 0 && UpdateRow(info.Query(), row))
            return;
        // A DocId that is not stored is kept; 0 takes the next one.
        rec.DocId = qint32(InsertRow(info.Query(), row));
    });
}

void TOxCvRepositoryAgentLocal::DeleteHighlightedDocRec(qint32 session, qint32 docId)
{
    static const int urlColumn = DocsColumn("URL");
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunWrite(info, [&] {
        TOxDBRow stored(tnHighlightedDocs);
        if (!ReadRowByKey(info.Query(), qint64(docId), { urlColumn }, stored))
            return;
        DeleteRowByKey(info.Query(), tnHighlightedDocs, qint64(docId));
        const QString url = stored.Text(urlColumn);
        if (!url.isEmpty())
            DeleteHighlightsOfUrl(info, url);
    });
}

void TOxCvRepositoryAgentLocal::FindHighlightedDocsByUrlPrefix(
    qint32 session, const QString& prefix, QList<TOxHighlightedDocSmryRec>& recs, const TOxReposProgressEvent& progress)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    RunRead([&] {
        WalkUrlPrefix(this, info, LocalSchemaTableName(tnHighlightedDocs),
            QStringLiteral("\"DocId\", \"PageTitle\", \"URL\""), prefix, QStringLiteral("\"DocId\""), progress,
            [&](const TOxSqliteStatement& statement) {
                recs << TOxHighlightedDocSmryRec { qint32(statement.ColumnInt64(0)), statement.ColumnText(1),
                    statement.ColumnText(2) };
            });
    });
}

bool TOxCvRepositoryAgentLocal::ChangeHighlightedDocUrl(qint32 session, qint32 docId, const QString& newUrl)
{
    static const int keyColumn = DocsColumn("DocId");
    static const int urlColumn = DocsColumn("URL");
    static const int hashColumn = DocsColumn("HashedURL");
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return RunWrite(info, [&] {
        TOxDBRow stored(tnHighlightedDocs);
        if (!ReadRowByKey(info.Query(), qint64(docId), { urlColumn }, stored))
            return false;
        const QString oldUrl = stored.Text(urlColumn);
        TOxDBRow row(tnHighlightedDocs);
        row.SetInteger(keyColumn, docId);
        row.SetText(urlColumn, newUrl);
        row.SetInteger(hashColumn, HashUrl(newUrl));
        UpdateRow(info.Query(), row);
        if (!oldUrl.isEmpty())
            ChangeHighlightsUrl(info, oldUrl, newUrl);
        return true;
    });
}

qint32 TOxCvRepositoryAgentLocal::GetHighlightedDocCount(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return qint32(RunRead([&] { return CountRows(info, tnHighlightedDocs); }));
}

void TOxCvRepositoryAgentLocal::ListHighlightedDocs(qint32 session, qint32 start, qint32 count, bool withContent,
    qint32 order, const TOxRecordFilter& filter, bool descending, QList<TOxHighlightedDocRec>& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxWhere where;
    AddFilterTerms(tnHighlightedDocs, filter, HighlightedDocFilterFields(), where);
    if (count <= 0)
        return;
    const QList<int>& columns = withContent ? TOxRecordMap<TOxHighlightedDocRec>::ReadColumns()
                                            : TOxRecordMap<TOxHighlightedDocRec>::ReadColumnsWithoutContent();
    const auto make = [&](const QList<int>& readColumns, const TOxWhere& terms, int shape, bool down) {
        return RowSelectSql(tnHighlightedDocs, readColumns) + terms.Sql() + OrderBy(DocOrders(), shape, "DocId", down)
            + QStringLiteral(" LIMIT ? OFFSET ?");
    };
    constexpr int shapes = 6 * 2 * 2;
    static const auto unfiltered = SqlOfShapes<shapes>([&](int shape) {
        return make(shape % 2 ? TOxRecordMap<TOxHighlightedDocRec>::ReadColumns()
                              : TOxRecordMap<TOxHighlightedDocRec>::ReadColumnsWithoutContent(),
            {}, shape / 4, (shape / 2) % 2);
    });
    const int shape = OrderShape(order, int(DocOrders().size()));
    const QString sql = where.Terms.isEmpty()
        ? unfiltered[std::size_t(shape * 4 + (descending ? 2 : 0) + (withContent ? 1 : 0))]
        : make(columns, where, shape, descending);
    where.Values << qint64(count) << qint64(std::max(start, 0));
    RunRead([&] { ListRows(info, sql, where.Values, columns, count, recs); });
}

// ---- Highlight listings ----

qint32 TOxCvRepositoryAgentLocal::CountHighlightsOfUrl(qint32 session, const QString& url)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return qint32(RunRead([&] { return HighlightIdsOfPage(info, url).size(); }));
}

void TOxCvRepositoryAgentLocal::ListHighlightsOfUrl(qint32 session, const QString& url, qint32 start, qint32 count,
    qint32 order, const TOxRecordFilter& filter, bool descending, QList<TOxHighlightRec>& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxWhere where;
    where.Terms << QStringLiteral("\"HashedURL\" = ?");
    where.Values << qint64(HashUrl(url));
    AddFilterTerms(tnHighlights, filter, HighlightFilterFields(), where);
    if (count <= 0)
        return;
    const QList<int>& columns = TOxRecordMap<TOxHighlightRec>::ReadColumns();
    const QString sql
        = RowSelectSql(tnHighlights, columns) + where.Sql() + OrderBy(HighlightOrders(), order, "HltId", descending);
    RunRead([&] {
        TOxSqliteStatement& statement = info.Statement(sql);
        TOxStatementReset reset(statement);
        TOxCvRepositoryAgentLocal::BindConditionValues(statement, where.Values);
        // Rows of another page with the same hash count neither for the
        // skip nor for the count.
        qint32 skip = std::max(start, 0);
        qint32 left = count;
        while (left > 0 && statement.Step()) {
            TOxHighlightRec rec;
            TOxRecordMap<TOxHighlightRec>::FromStatement(statement, columns, rec);
            if (!SameUrl(rec.URL, url))
                continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            recs << rec;
            --left;
        }
    });
}

qint32 TOxCvRepositoryAgentLocal::GetHighlightCount(qint32 session)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    return qint32(RunRead([&] { return CountRows(info, tnHighlights); }));
}

void TOxCvRepositoryAgentLocal::ListHighlights(qint32 session, qint32 start, qint32 count, qint32 order,
    const TOxRecordFilter& filter, bool descending, QList<TOxHighlightRec>& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxWhere where;
    AddFilterTerms(tnHighlights, filter, HighlightFilterFields(), where);
    if (count <= 0)
        return;
    const QList<int>& columns = TOxRecordMap<TOxHighlightRec>::ReadColumns();
    const auto make = [&](const TOxWhere& terms, int shape, bool down) {
        return RowSelectSql(tnHighlights, columns) + terms.Sql() + OrderBy(HighlightOrders(), shape, "HltId", down)
            + QStringLiteral(" LIMIT ? OFFSET ?");
    };
    static const auto unfiltered
        = SqlOfShapes<(SortedHighlightOrders + 1) * 2>([&](int shape) { return make({}, shape / 2, shape % 2); });
    const int shape = OrderShape(order, int(HighlightOrders().size()));
    const QString sql = where.Terms.isEmpty() ? unfiltered[std::size_t(shape * 2 + (descending ? 1 : 0))]
                                              : make(where, shape, descending);
    where.Values << qint64(count) << qint64(std::max(start, 0));
    RunRead([&] { ListRows(info, sql, where.Values, columns, count, recs); });
}

// The page starts at the anchor's key on the index of its order (its HltId
// in the key's order, its value and rowid in a sorted one), so each page
// costs the same however far down it lies. An anchor gone since it was read
// leaves only its position to go by.
void TOxCvRepositoryAgentLocal::ListHighlightsNextTo(qint32 session, const QString& anchorId, bool backwards,
    qint32 start, qint32 count, qint32 order, const TOxRecordFilter& filter, bool descending,
    QList<TOxHighlightRec>& recs)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxWhere where;
    AddFilterTerms(tnHighlights, filter, HighlightFilterFields(), where);
    if (count <= 0)
        return;
    // Walking backwards reads the order reversed from the anchor on.
    const bool reversed = descending != backwards;
    const int shape = OrderShape(order, int(HighlightOrders().size()));
    const qsizetype first = recs.size();
    bool anchorFound = true;
    try {
        RunRead([&] {
            if (shape != 0) {
                anchorFound = ListPastSortKey(info, shape, reversed, where, anchorId, count, recs);
                return;
            }
            const auto make = [](TOxWhere terms, bool down) {
                terms.Terms << (down ? QStringLiteral("\"HltId\" < ?") : QStringLiteral("\"HltId\" > ?"));
                return RowSelectSql(tnHighlights, TOxRecordMap<TOxHighlightRec>::ReadColumns()) + terms.Sql()
                    + OrderBy(HighlightOrders(), 0, "HltId", down) + QStringLiteral(" LIMIT ?");
            };
            static const auto unfiltered = SqlOfShapes<2>([&](int down) { return make({}, down == 1); });
            const QString sql = where.Terms.isEmpty() ? unfiltered[reversed ? 1 : 0] : make(where, reversed);
            QList<QVariant> values = where.Values;
            values << anchorId << qint64(count);
            ListRows(info, sql, values, TOxRecordMap<TOxHighlightRec>::ReadColumns(), count, recs);
        });
    } catch (...) {
        // A page is added whole or not at all.
        recs.resize(first);
        throw;
    }
    if (!anchorFound) {
        ListHighlights(session, start, count, order, filter, descending, recs);
        return;
    }
    if (backwards)
        std::reverse(recs.begin() + first, recs.end());
}

qint32 TOxCvRepositoryAgentLocal::CountHighlights(qint32 session, const TOxRecordFilter& filter)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxWhere where;
    AddFilterTerms(tnHighlights, filter, HighlightFilterFields(), where);
    return qint32(RunRead([&] { return CountFilteredRows(info, tnHighlights, where); }));
}

qint32 TOxCvRepositoryAgentLocal::CountHighlightedDocs(qint32 session, const TOxRecordFilter& filter)
{
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxWhere where;
    AddFilterTerms(tnHighlightedDocs, filter, HighlightedDocFilterFields(), where);
    return qint32(RunRead([&] { return CountFilteredRows(info, tnHighlightedDocs, where); }));
}
