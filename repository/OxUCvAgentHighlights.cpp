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

// Order code n takes entry n - 1; any other code the key. The key breaks
// ties, so each order is complete and reverses exactly when descending.
QString OrderBy(const QList<TOxOrderColumn>& orders, qint32 order, const char* key, bool descending)
{
    const QString direction = descending ? QStringLiteral(" DESC") : QString();
    const QString keyTerm = OxSqlName(QLatin1String(key)) + direction;
    if (order < 1 || order > orders.size())
        return QStringLiteral(" ORDER BY ") + keyTerm;
    const TOxOrderColumn& column = orders.at(order - 1);
    return QStringLiteral(" ORDER BY ") + OxSqlName(QLatin1String(column.Column))
        + (column.NoCase ? QStringLiteral(" COLLATE NOCASE") : QString()) + direction + QStringLiteral(", ") + keyTerm;
}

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

// Up to count records straight from the statement's rows, its result
// columns being columns.
template <class TRec>
void AppendRows(TOxSqliteStatement& statement, const QList<int>& columns, qint32 count, QList<TRec>& recs)
{
    recs.reserve(recs.size() + count);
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
    static const auto unfiltered = SqlOfShapes<7 * 2>([&](int shape) { return make({}, shape / 2, shape % 2); });
    const int shape = OrderShape(order, int(HighlightOrders().size()));
    const QString sql = where.Terms.isEmpty() ? unfiltered[std::size_t(shape * 2 + (descending ? 1 : 0))]
                                              : make(where, shape, descending);
    where.Values << qint64(count) << qint64(std::max(start, 0));
    RunRead([&] { ListRows(info, sql, where.Values, columns, count, recs); });
}

// In the key's order the page starts at the anchor's key on the key's own
// index, so each page costs the same however far down it lies. The other
// orders list by position.
void TOxCvRepositoryAgentLocal::ListHighlightsNextTo(qint32 session, const QString& anchorId, bool backwards,
    qint32 start, qint32 count, qint32 order, const TOxRecordFilter& filter, bool descending,
    QList<TOxHighlightRec>& recs)
{
    if (order >= 1 && order <= HighlightOrders().size()) {
        ListHighlights(session, start, count, order, filter, descending, recs);
        return;
    }
    TOxCvRepDBBaseSessionInfo& info = FindSession(session);
    TOxWhere where;
    AddFilterTerms(tnHighlights, filter, HighlightFilterFields(), where);
    if (count <= 0)
        return;
    // Walking backwards reads the order reversed from the anchor on.
    const bool reversed = descending != backwards;
    const bool filtered = !where.Terms.isEmpty();
    const auto make = [](TOxWhere terms, bool down) {
        terms.Terms << (down ? QStringLiteral("\"HltId\" < ?") : QStringLiteral("\"HltId\" > ?"));
        return RowSelectSql(tnHighlights, TOxRecordMap<TOxHighlightRec>::ReadColumns()) + terms.Sql()
            + OrderBy(HighlightOrders(), 0, "HltId", down) + QStringLiteral(" LIMIT ?");
    };
    static const auto unfiltered = SqlOfShapes<2>([&](int shape) { return make({}, shape == 1); });
    const QString sql = filtered ? make(where, reversed) : unfiltered[reversed ? 1 : 0];
    where.Values << anchorId << qint64(count);
    const qsizetype first = recs.size();
    try {
        RunRead([&] { ListRows(info, sql, where.Values, TOxRecordMap<TOxHighlightRec>::ReadColumns(), count, recs); });
    } catch (...) {
        // A page is added whole or not at all.
        recs.resize(first);
        throw;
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
