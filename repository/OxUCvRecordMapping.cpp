/*
 * Carries data between record structs, table rows and SQLite statements. A TOxDBRow holds one
 * table's values in stored form and marks with a bit per column which ones it carries; the record
 * maps tie record fields to columns. On a write, the setters check and convert values, the carried
 * bits choose the SQL text, and its parameters are bound in ascending column order. On a read,
 * LoadRow refills a row and the getters convert back. SQL texts are cached for all threads under a
 * lock, with a few recent ones kept per thread.
 */
#include "OxUCvRecordMapping.h"

#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace {

// The size that marks a column as an id column: StoredText refuses a longer value for it instead
// of cutting it.
constexpr int OxIdColumnSize = 38;
// Money is kept in whole ten-thousandths, so 12.34 is stored as 123400 and divided back on
// reading.
constexpr double OxMoneyScale = 10000.0;

// Booleans are left out although they too are stored as INTEGER: they have their own setter and
// getter, and KindFits adds them where an integer field may go into either.
bool IsIntegerType(TOxDBFieldType type)
{
    return type == dftWord || type == dftInteger || type == dftLargeInt || type == dftAutoInc;
}

// The three types share one stored form, milliseconds; StoredDateTime uses the type to drop the
// part that a date or a time column does not hold.
bool IsDateTimeType(TOxDBFieldType type)
{
    return type == dftTimestamp || type == dftDate || type == dftTime;
}

bool IsTextType(TOxDBFieldType type)
{
    return type == dftVarChar || type == dftChar || type == dftMemo;
}

// Division that rounds down instead of toward zero, for a positive divisor: -7 by 3 has the
// quotient -2 and the remainder -1, so the answer becomes -3. StoredDateTime needs this for
// moments before day 0, whose milliseconds are negative.
qint64 FloorDiv(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    if (value % divisor < 0)
        --quotient;
    return quotient;
}

// Cut to at most size UTF-16 units without leaving half a surrogate pair.
QString CutText(const QString& text, int size)
{
    // A size of 0 means no limit, as for memo columns, so the text passes whole.
    if (size <= 0 || text.size() <= size)
        return text;
    int length = size;
    // When the last unit kept is the first half of a pair, its second half lies beyond the cut, so
    // both go: with size 5 and a pair at positions 4 and 5, counted from 0, four units remain.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// Names come out in the order of the list, and LoadRow and BindRowValues rely on that order to
// match values with columns.
QString ColumnList(const TOxDBTableDef& table, const QList<int>& columns)
{
    QString text;
    for (int column : columns) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += OxSqlName(table.Columns.at(column).Name);
    }
    return text;
}

// The parameter carries a number instead of being a bare ?, so the key can stand after the
// assignments of an UPDATE and be bound by its place there.
QString KeyWhere(const TOxDBTableDef& table, int keyColumn, int parameter)
{
    return QStringLiteral("%1 = ?%2").arg(OxSqlName(table.Columns.at(keyColumn).Name)).arg(parameter);
}

// The conversions a QVariant made of a value read against its column's kind.
qint64 AsInteger(const TOxDBValue& value)
{
    // The held kind decides the conversion. A double is rounded to the nearest integer, text or
    // bytes that are no number give 0, and so does NULL; a caller that must tell NULL from 0 asks
    // IsNull first.
    if (const qint64* integer = std::get_if<qint64>(&value))
        return *integer;
    if (const double* number = std::get_if<double>(&value))
        return qRound64(*number);
    if (const QString* text = std::get_if<QString>(&value))
        return text->toLongLong();
    if (const QByteArray* bytes = std::get_if<QByteArray>(&value))
        return bytes->toLongLong();
    return 0;
}

// The same ladder as AsInteger with the double first; NULL and text that is no number give 0.
double AsFloat(const TOxDBValue& value)
{
    if (const double* number = std::get_if<double>(&value))
        return *number;
    if (const qint64* integer = std::get_if<qint64>(&value))
        return double(*integer);
    if (const QString* text = std::get_if<QString>(&value))
        return text->toDouble();
    if (const QByteArray* bytes = std::get_if<QByteArray>(&value))
        return bytes->toDouble();
    return 0;
}

QVariant AsVariant(const TOxDBValue& value)
{
    // The case numbers are the places of the kinds within TOxDBValue, with NULL at 0.
    // BindRowValues switches on the same numbers, so adding or moving a kind means changing both.
    switch (value.index()) {
    case 1:
        return std::get<qint64>(value);
    case 2:
        return std::get<double>(value);
    case 3:
        return std::get<QString>(value);
    case 4:
        return std::get<QByteArray>(value);
    default:
        return QVariant();
    }
}

QString AsText(const TOxDBValue& value)
{
    if (const QString* text = std::get_if<QString>(&value))
        return *text;
    // NULL is answered as a null QString; a number goes through QVariant and comes out as its
    // decimal text.
    return value.index() == 0 ? QString() : AsVariant(value).toString();
}

QByteArray AsBlob(const TOxDBValue& value)
{
    if (const QByteArray* bytes = std::get_if<QByteArray>(&value))
        return *bytes;
    // Text held in a blob column becomes its UTF-8 bytes here, which is how QVariant converts a
    // string.
    return value.index() == 0 ? QByteArray() : AsVariant(value).toByteArray();
}

// A value read from a statement, in the kinds a row holds; any other kind
// was bound as NULL, and is held as one.
TOxDBValue FromVariant(const QVariant& value)
{
    // The match is on the exact type: a QVariant made from a plain int is not LongLong and ends up
    // as NULL, so integers must be handed in as qint64. Having tested the type, the cases can read
    // constData directly without a conversion.
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return *static_cast<const qint64*>(value.constData());
    case QMetaType::Double:
        return *static_cast<const double*>(value.constData());
    case QMetaType::QString:
        return *static_cast<const QString*>(value.constData());
    case QMetaType::QByteArray:
        return *static_cast<const QByteArray*>(value.constData());
    default:
        return {};
    }
}

} // namespace

// ---- TOxDBRow ----

TOxDBRow::TOxDBRow(int tableNumber)
    : FTableNumber(tableNumber)
    , FTable(&LocalSchemaTable(tableNumber))
    , FValues(FTable->Columns.size())
    , FCarried((FTable->Columns.size() + 63) / 64, 0)
{
}

void TOxDBRow::RaiseNoColumn(int column) const
{
    throw EInvalidOperation(QStringLiteral("%1 has no column %2").arg(FTable->Name).arg(column));
}

QString TOxDBRow::ColumnName(int column) const
{
    return Column(column).Name;
}

// Guards the typed setters and getters against use on a column of another type. The column must
// already be known to exist, because its name is fetched for the message without a range check of
// its own.
void TOxDBRow::CheckFamily(int column, bool fits, const char* what) const
{
    if (!fits) {
        throw EInvalidOperation(QStringLiteral("Column %1.%2 does not hold %3")
                                    .arg(FTable->Name, FTable->Columns[column].Name, QLatin1String(what)));
    }
}

// Goes through the columns by position, so the list is ascending and free of repeats, the form
// CachedRowSql needs to turn it into bits.
QList<int> TOxDBRow::Columns() const
{
    QList<int> columns;
    columns.reserve(FValues.size());
    for (int i = 0; i < FValues.size(); ++i) {
        if (Carries(i))
            columns << i;
    }
    return columns;
}

bool TOxDBRow::Carries(int column) const
{
    // A number outside the table answers false instead of raising. The bits lie 64 to a word:
    // column 70 is bit 6 of word 1.
    return column >= 0 && column < FValues.size() && (FCarried[column / 64] >> (column % 64) & 1) != 0;
}

// The row stays tied to its table. Both parts must go: a value left behind would still be answered
// by the getters, and a bit left set would put the column into the next statement.
void TOxDBRow::Clear()
{
    for (TOxDBValue& value : FValues)
        value = TOxDBValue();
    std::fill(FCarried.begin(), FCarried.end(), quint64(0));
}

QVariant TOxDBRow::StoredValue(int column) const
{
    return AsVariant(StoredValueRef(column));
}

// Takes the value as it is, without the type check, cut or rounding of the typed setters. LoadRow
// uses it for values that are already in stored form.
void TOxDBRow::SetStoredValue(int column, const QVariant& value)
{
    Column(column);
    FValues[column] = FromVariant(value);
    // From here on the column takes part in inserts and updates, even when its value is NULL. A
    // column without its bit is left out of the statement, so an update keeps what the table has.
    FCarried[column / 64] |= quint64(1) << (column % 64);
}

// NULL suits a column of whatever type, hence no type check; the schema's NotNull mark is not
// looked at here either.
void TOxDBRow::SetNull(int column)
{
    Column(column);
    Set<std::monostate>(column);
}

// The integer types all take the full 64 bits, as SQLite's INTEGER does; no narrower range is
// enforced here.
void TOxDBRow::SetInteger(int column, qint64 value)
{
    CheckFamily(column, IsIntegerType(Column(column).FieldType), "an integer");
    Set<qint64>(column, value);
}

void TOxDBRow::SetBoolean(int column, bool value)
{
    CheckFamily(column, Column(column).FieldType == dftBoolean, "a Boolean");
    Set<qint64>(column, value ? 1 : 0);
}

// The column's type decides what is kept: a date column gets the midnight, a time column the time
// of day, a timestamp column the whole value.
void TOxDBRow::SetDateTime(int column, TOxDateTime value)
{
    const TOxDBFieldType type = Column(column).FieldType;
    CheckFamily(column, IsDateTimeType(type), "a date-time");
    Set<qint64>(column, OxRecordColumnDetail::StoredDateTime(type, value));
}

void TOxDBRow::SetFloat(int column, double value)
{
    CheckFamily(column, Column(column).FieldType == dftFloat, "a float");
    Set<double>(column, value);
}

// StoredMoney raises for a value that is not finite or too large before the row is changed.
void TOxDBRow::SetMoney(int column, double value)
{
    CheckFamily(column, Column(column).FieldType == dftNumeric, "money");
    Set<qint64>(column, OxRecordColumnDetail::StoredMoney(*FTable, column, value));
}

// The cut to the column's size, or the refusal of an overlong id, happens here and not at binding,
// so the row already holds the text that the table will hold.
void TOxDBRow::SetText(int column, const QString& value)
{
    const TOxDBColumnDef& def = Column(column);
    CheckFamily(column, IsTextType(def.FieldType), "text");
    Set<QString>(column, OxRecordColumnDetail::StoredText(*FTable, column, value));
}

void TOxDBRow::SetBlob(int column, const QByteArray& value)
{
    CheckFamily(column, Column(column).FieldType == dftBlob, "a blob");
    Set<QByteArray>(column, value);
}

// Such an id takes two neighbouring text columns, the repository part first. The caller passes the
// first one, so the two must stay side by side in the schema; KindFits tests for that.
void TOxDBRow::SetRQId(int column, const TOxRQId& value)
{
    SetText(column, value.ReposId);
    SetText(column + 1, value.EntityId);
}

// True for a column set to NULL and for one never set; Carries tells the two apart.
bool TOxDBRow::IsNull(int column) const
{
    Column(column);
    return FValues[column].index() == 0;
}

// A NULL, and likewise a column that was not read, answers 0.
qint64 TOxDBRow::Integer(int column) const
{
    CheckFamily(column, IsIntegerType(Column(column).FieldType), "an integer");
    return AsInteger(FValues[column]);
}

bool TOxDBRow::Boolean(int column) const
{
    CheckFamily(column, Column(column).FieldType == dftBoolean, "a Boolean");
    return AsInteger(FValues[column]) != 0;
}

// NULL gives the moment of 0 milliseconds, which the tables use for a date that is not set.
TOxDateTime TOxDBRow::DateTime(int column) const
{
    CheckFamily(column, IsDateTimeType(Column(column).FieldType), "a date-time");
    return TOxDateTime::FromMSecs(AsInteger(FValues[column]));
}

double TOxDBRow::Float(int column) const
{
    CheckFamily(column, Column(column).FieldType == dftFloat, "a float");
    return AsFloat(FValues[column]);
}

// Turns ten-thousandths back into an amount: 123457 reads as 12.3457.
double TOxDBRow::Money(int column) const
{
    CheckFamily(column, Column(column).FieldType == dftNumeric, "money");
    return double(AsInteger(FValues[column])) / OxMoneyScale;
}

QString TOxDBRow::Text(int column) const
{
    CheckFamily(column, IsTextType(Column(column).FieldType), "text");
    return AsText(FValues[column]);
}

QByteArray TOxDBRow::Blob(int column) const
{
    CheckFamily(column, Column(column).FieldType == dftBlob, "a blob");
    return AsBlob(FValues[column]);
}

// The mirror of SetRQId: reads the given column and the one after it.
TOxRQId TOxDBRow::RQId(int column) const
{
    return MakeRQId(Text(column), Text(column + 1));
}

// Ascending, as the statement cache wants it; the list of a table too wide for that cache gets its
// SQL text made for each use.
QList<int> AllColumns(int tableNumber)
{
    QList<int> columns;
    for (int i = 0; i < LocalSchemaTable(tableNumber).Columns.size(); ++i)
        columns << i;
    return columns;
}

// ---- Record maps: the columns each record owns ----

namespace {

// A row whose parent was never written is a top-level keyword, not one below 0.
// HashUrl of the address, the last one's hash kept: a file's row binds the
// hash of its address and of the address it resolves to, nearly always the
// same.
qint64 LastUrlHash(const QString& url)
{
    // Kept per thread, so no lock is needed and threads do not push out each other's address.
    thread_local QString lastUrl;
    thread_local qint32 lastHash = 0;
    // An empty address answers 0 without touching the kept pair, so a file with no resolved
    // address does not push out the hash of its own.
    if (url.isEmpty())
        return 0;
    if (url != lastUrl) {
        // The hash is taken before the address is replaced: should it raise, the old address still
        // stands beside its own hash.
        lastHash = HashUrl(url);
        lastUrl = url;
    }
    return lastHash;
}

// Shared by the two keyword maps. Integer would read a NULL parent as 0, so NULL is tested first
// and becomes OxTopKeywordParentId. On writing, the parent is stored as it stands.
template <class R> TOxRecordColumn<R> KeywordParentColumn()
{
    return { "ParentId", [](const R& rec, TOxDBRow& row, int column) { row.SetInteger(column, rec.ParentId); },
        [](const TOxDBRow& row, int column, R& rec) {
            rec.ParentId = row.IsNull(column) ? OxTopKeywordParentId : qint32(row.Integer(column));
        } };
}

} // namespace

// Tells whether a record value of this kind may go into the column. An integer may also go into a
// Boolean column and a float into a money column; IsBooleanColumn and IsMoneyColumn tell those
// apart. A kind without a case here, such as rvkOther, answers false.
bool OxRecordColumnDetail::KindFits(TOxRecordValueKind kind, const TOxDBTableDef& table, int column)
{
    const TOxDBFieldType type = table.Columns.at(column).FieldType;
    switch (kind) {
    case rvkText:
        return IsTextType(type);
    case rvkDateTime:
        return IsDateTimeType(type);
    case rvkRQId:
        // The second half of the id goes into the following column, so that one must exist and
        // hold text as well.
        return IsTextType(type) && column + 1 < table.Columns.size() && IsTextType(table.Columns[column + 1].FieldType);
    case rvkBlob:
        return type == dftBlob;
    case rvkFloat:
        return type == dftFloat || type == dftNumeric;
    case rvkInteger:
        return IsIntegerType(type) || type == dftBoolean;
    default:
        return false;
    }
}

QString OxRecordColumnDetail::StoredText(const TOxDBTableDef& table, int column, const QString& value)
{
    const TOxDBColumnDef& def = table.Columns[column];
    // A cut id would name another entity.
    if (def.Size == OxIdColumnSize && value.size() > OxIdColumnSize) {
        throw EOxRepositoryException(QStringLiteral("Value \"%1\" of %2.%3 is longer than %4 characters")
                                         .arg(value, table.Name, def.Name)
                                         .arg(OxIdColumnSize),
            reInvalidParameter);
    }
    // A Whole column passes uncut, whatever its size. With a size of 0 a text fails the length
    // comparison, but CutText takes 0 as no limit and returns it whole.
    return def.Whole || value.size() <= def.Size ? value : CutText(value, def.Size);
}

// Binds a record's text straight to a statement under the rules that SetText applies, so both ways
// of writing store the same value.
void OxRecordColumnDetail::BindColumnText(
    TOxSqliteStatement& statement, int parameter, const TOxDBTableDef& table, int column, const QString& value)
{
    statement.BindText(parameter, StoredText(table, column, value));
}

qint64 OxRecordColumnDetail::StoredDateTime(TOxDBFieldType type, TOxDateTime value)
{
    qint64 msecs = value.ToMSecs();
    // Rounded down, so the midnight is never later than the moment: -1 ms has its midnight at
    // -86400000 and a time of day of 86399999. With plain division the midnight would be 0 and the
    // time of day negative.
    const qint64 midnight = FloorDiv(msecs, TOxDateTime::MSecsPerDay) * TOxDateTime::MSecsPerDay;
    if (type == dftDate)
        msecs = midnight;
    else if (type == dftTime)
        msecs -= midnight;
    return msecs;
}

qint64 OxRecordColumnDetail::StoredMoney(const TOxDBTableDef& table, int column, double value)
{
    // Rounds to the nearest ten-thousandth, halves away from zero: 12.34567 scales to 123456.7 and
    // is stored as 123457.
    const double scaled = std::round(value * OxMoneyScale);
    // The limit lies just under the largest qint64, about 9.22e18, because converting a double
    // beyond that range is undefined in C++. It leaves room for amounts up to about 9.2e14. NaN
    // and infinity fail the first test.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) {
        throw EOxRepositoryException(
            QStringLiteral("Value %1 does not fit %2.%3").arg(value).arg(table.Name, table.Columns[column].Name),
            reInvalidParameter);
    }
    return qint64(scaled);
}

// Gives a text as the column will hold it, cut included, for a caller that has no row. An overlong
// id raises here too.
QString StoredColumnText(int tableNumber, int column, const QString& value)
{
    return OxRecordColumnDetail::StoredText(LocalSchemaTable(tableNumber), column, value);
}

// Lets a caller with an integer choose between SetInteger and SetBoolean, each of which refuses
// the other's columns.
bool OxRecordColumnDetail::IsBooleanColumn(const TOxDBRow& row, int column)
{
    return row.Table().Columns.at(column).FieldType == dftBoolean;
}

// The same choice for a double: SetMoney for a dftNumeric column, SetFloat for a dftFloat one.
bool OxRecordColumnDetail::IsMoneyColumn(const TOxDBRow& row, int column)
{
    return row.Table().Columns.at(column).FieldType == dftNumeric;
}

// Each entry ties a member of the record to the schema column of the given name, so a column
// renamed in the schema must be renamed here too. The list is built on the first call and then
// kept, as in the other Declared functions.
const TOxRecordColumns<TOxCvItemRec>& TOxRecordMap<TOxCvItemRec>::Declared()
{
    using R = TOxCvItemRec;
    static const TOxRecordColumns<R> columns(tnItems,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::ItemType>("ItemType"),
            OxColumn<R, &R::IsEmbedded>("IsEmbedded"),
            OxColumn<R, &R::HasChildren>("HasChildren"),
            OxColumn<R, &R::HasAttachments>("HasAttachments"),
            OxColumn<R, &R::ItemFlags>("ItemFlags"),
            OxColumn<R, &R::ChildrenSortStyle>("ChildrenSortStyle"),
            OxColumn<R, &R::CreatedTimestamp>("CreatedTimestamp"),
            OxColumn<R, &R::LastModified>("LastModified"),
            OxColumn<R, &R::LastIndexed>("LastIndexed"),
            OxColumn<R, &R::Category>("Category"),
            OxColumn<R, &R::Descrip>("Descrip"),
            OxColumn<R, &R::ImageIndex>("ImageIndex"),
            OxColumn<R, &R::DuplicateCaptionsHolding>("DuplicateCaptionsHolding"),
            OxColumn<R, &R::DuplicateCaptionsReference>("DuplicateCaptionsReference"),
            OxColumn<R, &R::DuplicateCaptionsEmbedding>("DuplicateCaptionsEmbedding"),
            OxColumn<R, &R::OwnerId>("OwnerId"),
        });
    return columns;
}

// FromItem and ToItem are ids of two parts and are named by their first column alone; the entity
// part goes into the column after it.
const TOxRecordColumns<TOxCvRelshipRec>& TOxRecordMap<TOxCvRelshipRec>::Declared()
{
    using R = TOxCvRelshipRec;
    static const TOxRecordColumns<R> columns(tnRelationships,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::RelationshipType>("RelationshipType"),
            OxColumn<R, &R::RelationshipNature>("RelationshipNature"),
            OxColumn<R, &R::FromItem>("FromItemReposId"),
            OxColumn<R, &R::ToItem>("ToItemReposId"),
            OxColumn<R, &R::Caption>("Caption"),
            OxColumn<R, &R::SeqNr>("SeqNr"),
            OxColumn<R, &R::CreatedTimestamp>("CreatedTimestamp"),
            OxColumn<R, &R::LastModified>("LastModified"),
            OxColumn<R, &R::RelationshipFlags>("RelationshipFlags"),
        });
    return columns;
}

// FromRelship and ToRelship are also ids of two parts, each named by its first column.
const TOxRecordColumns<TOxCvAssociationRec>& TOxRecordMap<TOxCvAssociationRec>::Declared()
{
    using R = TOxCvAssociationRec;
    static const TOxRecordColumns<R> columns(tnAssociations,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::Strength>("Strength"),
            OxColumn<R, &R::Direction>("Direction"),
            OxColumn<R, &R::LineType>("LineType"),
            OxColumn<R, &R::AssnFlags>("AssnFlags"),
            OxColumn<R, &R::DescriptionText>("DescriptionText"),
            OxColumn<R, &R::FromRelship>("FromRelshipReposId"),
            OxColumn<R, &R::ToRelship>("ToRelshipReposId"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvTrashRelshipRec>& TOxRecordMap<TOxCvTrashRelshipRec>::Declared()
{
    using R = TOxCvTrashRelshipRec;
    static const TOxRecordColumns<R> columns(tnTrashRelships,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::OriginalParent>("OriginalParentReposId"),
            OxColumn<R, &R::OriginalRelship>("OriginalRelshipReposId"),
            OxColumn<R, &R::OriginalContainingRelshipNature>("OriginalContainingRelshipNature"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvDocBaseItemRec>& TOxRecordMap<TOxCvDocBaseItemRec>::Declared()
{
    using R = TOxCvDocBaseItemRec;
    static const TOxRecordColumns<R> columns(tnDocBaseItems,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::FileSize>("FileSize"),
            OxColumn<R, &R::FileCreatedDate>("FileCreatedDate"),
            OxColumn<R, &R::FileLastModified>("FileLastModified"),
            OxColumn<R, &R::FileLastAccessed>("FileLastAccessed"),
            OxColumn<R, &R::Author>("Author"),
            OxColumn<R, &R::AuthorEmail>("AuthorEmail"),
            OxColumn<R, &R::SelfRating>("SelfRating"),
            OxColumn<R, &R::LastViewDurn>("LastViewDurn"),
            OxColumn<R, &R::CumViewDurn>("CumViewDurn"),
            OxColumn<R, &R::NativeAppId>("NativeAppId"),
            OxColumn<R, &R::NativeAppItemId>("NativeAppItemId"),
            OxColumn<R, &R::ContentFileExtn>("ContentFileExtn"),
            OxColumn<R, &R::ContentSize>("ContentSize"),
        });
    return columns;
}

// Url and ResolvedUrl each have a hash column that is filled from the address on writing and has
// no reader. The two hash entries hold two writers, one that fills a row and one that binds
// straight to a statement; a change to one must be made to the other.
const TOxRecordColumns<TOxCvFileItemRec>& TOxRecordMap<TOxCvFileItemRec>::Declared()
{
    using R = TOxCvFileItemRec;
    static const TOxRecordColumns<R> columns(tnFileItems,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::Url>("Url"),
            OxColumn<R, &R::ResolvedUrl>("ResolvedUrl"),
            OxColumn<R, &R::SourceUrl>("SourceUrl"),
            OxColumn<R, &R::FileItemFlags>("FileItemFlags"),
            OxColumn<R, &R::PopupFlags>("PopupFlags"),
            OxColumn<R, &R::BrowserFlags>("BrowserFlags"),
            OxColumn<R, &R::EncryptedUserName>("EncryptedUserName"),
            OxColumn<R, &R::EncryptedPassword>("EncryptedPassword"),
            OxColumn<R, &R::OfflineLinksDepth>("OfflineLinksDepth"),
            OxColumn<R, &R::OfflineWebCacheId>("OfflineWebCacheId"),
            // Computed, never read.
            { "HashedUrl", [](const R& rec, TOxDBRow& row, int column) { row.SetInteger(column, HashUrl(rec.Url)); },
                nullptr, 1, nullptr, rvkOther,
                [](const R& rec, TOxSqliteStatement& statement, int parameter, const TOxDBTableDef&, int) {
                    // Leaves this address and its hash with LastUrlHash, ready for the
                    // HashedResolvedUrl entry below.
                    statement.BindInt64(parameter, LastUrlHash(rec.Url));
                } },
            // Most files resolve to their own address: its hash is taken once.
            { "HashedResolvedUrl",
                [](const R& rec, TOxDBRow& row, int column) {
                    // Looked up by name once and kept, since a column's position does not change
                    // while the program runs.
                    static const int hashedUrl = LocalSchemaTable(tnFileItems).ColumnIndex(QStringLiteral("HashedUrl"));
                    // The hash in the row can be reused only if HashedUrl was set before, which is
                    // why that entry stands above this one. When it is not carried, or the
                    // addresses differ, the resolved address is hashed by itself.
                    row.SetInteger(column,
                        rec.ResolvedUrl == rec.Url && row.Carries(hashedUrl) ? row.Integer(hashedUrl)
                                                                             : HashUrl(rec.ResolvedUrl));
                },
                nullptr, 1, nullptr, rvkOther,
                [](const R& rec, TOxSqliteStatement& statement, int parameter, const TOxDBTableDef&, int) {
                    // When both addresses are equal and HashedUrl was bound just before, the kept
                    // hash is found and nothing is computed.
                    statement.BindInt64(parameter, LastUrlHash(rec.ResolvedUrl));
                } },
        });
    return columns;
}

const TOxRecordColumns<TOxCAttribTypeItemRec>& TOxRecordMap<TOxCAttribTypeItemRec>::Declared()
{
    using R = TOxCAttribTypeItemRec;
    static const TOxRecordColumns<R> columns(tnCAttribTypes,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::ValueType>("ValueType"),
            OxColumn<R, &R::CAFlags>("CAFlags"),
            OxColumn<R, &R::RestrictedValues>("RestrictedValues"),
        });
    return columns;
}

const TOxRecordColumns<TOxItemCAttribSetTypeExtnRec>& TOxRecordMap<TOxItemCAttribSetTypeExtnRec>::Declared()
{
    using R = TOxItemCAttribSetTypeExtnRec;
    static const TOxRecordColumns<R> columns(tnItemCAttribSetTypeExtns,
        {
            OxColumn<R, &R::ExtnId>("ExtnId"),
            OxColumn<R, &R::SetId>("SetId"),
        });
    return columns;
}

const TOxRecordColumns<TOxItemCAttribValueExtnRec>& TOxRecordMap<TOxItemCAttribValueExtnRec>::Declared()
{
    using R = TOxItemCAttribValueExtnRec;
    static const TOxRecordColumns<R> columns(tnItemCAttribValueExtns,
        {
            OxColumn<R, &R::ExtnId>("ExtnId"),
            OxColumn<R, &R::TypeId>("TypeId"),
            OxColumn<R, &R::ValueType>("ValueType"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvExtensionRec>& TOxRecordMap<TOxCvExtensionRec>::Declared()
{
    using R = TOxCvExtensionRec;
    static const TOxRecordColumns<R> columns(tnExtensions,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::ItemId>("ItemId"),
            OxColumn<R, &R::ExtnType>("ExtnType"),
            OxColumn<R, &R::CreatedTimestamp>("CreatedTimestamp"),
            OxColumn<R, &R::LastModified>("LastModified"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvLocalRepositoryItemRec>& TOxRecordMap<TOxCvLocalRepositoryItemRec>::Declared()
{
    using R = TOxCvLocalRepositoryItemRec;
    static const TOxRecordColumns<R> columns(tnLocalRepositories,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::DBDirectory>("DBDirectory"),
            OxColumn<R, &R::TmpDirectory>("TmpDirectory"),
            OxColumn<R, &R::LocalWorkDirectory>("LocalWorkDirectory"),
            OxColumn<R, &R::Enabled>("Enabled"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvServerRepositoryItemRec>& TOxRecordMap<TOxCvServerRepositoryItemRec>::Declared()
{
    using R = TOxCvServerRepositoryItemRec;
    static const TOxRecordColumns<R> columns(tnServerRepositories,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::HostName>("HostName"),
            OxColumn<R, &R::Port>("Port"),
            OxColumn<R, &R::UserName>("UserName"),
            OxColumn<R, &R::EncryptedPassword>("EncryptedPassword"),
            OxColumn<R, &R::AuthenticationMethod>("AuthenticationMethod"),
            OxColumn<R, &R::DatabaseName>("DatabaseName"),
            OxColumn<R, &R::SvrReposFlags>("SvrReposFlags"),
            OxColumn<R, &R::ConnectTimeout>("ConnectTimeout"),
            OxColumn<R, &R::ReadTimeout>("ReadTimeout"),
            OxColumn<R, &R::LocalWorkDirectory>("LocalWorkDirectory"),
            OxColumn<R, &R::Enabled>("Enabled"),
        });
    return columns;
}

const TOxRecordColumns<TOxAccessControlExtnRec>& TOxRecordMap<TOxAccessControlExtnRec>::Declared()
{
    using R = TOxAccessControlExtnRec;
    static const TOxRecordColumns<R> columns(tnAccessControlExtns,
        {
            OxColumn<R, &R::ExtnId>("ExtnId"),
            OxColumn<R, &R::AccessMode>("AccessMode"),
            OxColumn<R, &R::GranteeType>("GranteeType"),
            OxColumn<R, &R::GranteeId>("GranteeId"),
            OxColumn<R, &R::Permissions>("Permissions"),
            OxColumn<R, &R::SeqNr>("SeqNr"),
        });
    return columns;
}

const TOxRecordColumns<TOxLockExtnRec>& TOxRecordMap<TOxLockExtnRec>::Declared()
{
    using R = TOxLockExtnRec;
    static const TOxRecordColumns<R> columns(tnLockExtns,
        {
            OxColumn<R, &R::ExtnId>("ExtnId"),
            OxColumn<R, &R::RelshipId>("RelshipId"),
            OxColumn<R, &R::ContentFilePath>("ContentFilePath"),
            OxColumn<R, &R::UserId>("UserId"),
            OxColumn<R, &R::UserName>("UserName"),
            OxColumn<R, &R::Comment>("Comment"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvEmailItemRec>& TOxRecordMap<TOxCvEmailItemRec>::Declared()
{
    using R = TOxCvEmailItemRec;
    static const TOxRecordColumns<R> columns(tnEmails,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::MessageId>("MessageId"),
            OxColumn<R, &R::FromRaw>("FromRaw"),
            OxColumn<R, &R::ToRaw>("ToRaw"),
            OxColumn<R, &R::CCRaw>("CCRaw"),
            OxColumn<R, &R::BCCRaw>("BCCRaw"),
            OxColumn<R, &R::SendTimeStamp>("SendTimeStamp"),
            OxColumn<R, &R::RecvTimeStamp>("RecvTimeStamp"),
            OxColumn<R, &R::Importance>("Importance"),
            OxColumn<R, &R::Subject>("Subject"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvNoteItemRec>& TOxRecordMap<TOxCvNoteItemRec>::Declared()
{
    using R = TOxCvNoteItemRec;
    static const TOxRecordColumns<R> columns(tnNotes,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::NoteFlags>("NoteFlags"),
            OxColumn<R, &R::NoteFormat>("NoteFormat"),
        });
    return columns;
}

const TOxRecordColumns<TOxDynSiteParamRec>& TOxRecordMap<TOxDynSiteParamRec>::Declared()
{
    using R = TOxDynSiteParamRec;
    static const TOxRecordColumns<R> columns(tnDynSiteParams,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::BaseURL>("BaseURL"),
            OxColumn<R, &R::ParamName>("ParamName"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvDirWatcherItemRec>& TOxRecordMap<TOxCvDirWatcherItemRec>::Declared()
{
    using R = TOxCvDirWatcherItemRec;
    static const TOxRecordColumns<R> columns(tnDirWatchers,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::DirPath>("DirPath"),
            OxColumn<R, &R::ContentParentItem>("ContentParentItemReposId"),
            OxColumn<R, &R::DirWatcherFlags>("DirWatcherFlags"),
            OxColumn<R, &R::FileExtensions>("FileExtensions"),
        });
    return columns;
}

const TOxRecordColumns<TOxIndexServiceReq>& TOxRecordMap<TOxIndexServiceReq>::Declared()
{
    using R = TOxIndexServiceReq;
    static const TOxRecordColumns<R> columns(tnIndexServiceReqs,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::ReqType>("ReqType"),
            OxColumn<R, &R::Entity>("EntityReposId"),
            OxColumn<R, &R::EntityType>("EntityType"),
            OxColumn<R, &R::EntitySubtype>("EntitySubtype"),
            OxColumn<R, &R::TextContent>("TextContent"),
        });
    return columns;
}

const TOxRecordColumns<TOxKIQFModification>& TOxRecordMap<TOxKIQFModification>::Declared()
{
    using R = TOxKIQFModification;
    static const TOxRecordColumns<R> columns(tnKIQFModifications,
        {
            OxColumn<R, &R::ModId>("ModId"),
            OxColumn<R, &R::ModType>("ModType"),
            OxColumn<R, &R::KwdId>("KwdId"),
            OxColumn<R, &R::FullKeyword>("FullKeyword"),
        });
    return columns;
}

const TOxRecordColumns<TOxKeywordIndexDBRec>& TOxRecordMap<TOxKeywordIndexDBRec>::Declared()
{
    using R = TOxKeywordIndexDBRec;
    static const TOxRecordColumns<R> columns(tnKeywordIndex,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::Keyword>("Keyword"),
            KeywordParentColumn<R>(),
            OxColumn<R, &R::TotalRefCount>("TotalRefCount"),
        });
    return columns;
}

// The same table as the map above, but without TotalRefCount: a row filled from this record does
// not carry the count, so an update leaves the stored one as it is.
const TOxRecordColumns<TOxKeywordIndexRec>& TOxRecordMap<TOxKeywordIndexRec>::Declared()
{
    using R = TOxKeywordIndexRec;
    static const TOxRecordColumns<R> columns(tnKeywordIndex,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::Keyword>("Keyword"),
            KeywordParentColumn<R>(),
        });
    return columns;
}

const TOxRecordColumns<TOxKeywordExtnRec>& TOxRecordMap<TOxKeywordExtnRec>::Declared()
{
    using R = TOxKeywordExtnRec;
    static const TOxRecordColumns<R> columns(tnKeywordExtns,
        {
            OxColumn<R, &R::ExtnId>("ExtnId"),
            OxColumn<R, &R::KwdId>("KwdId"),
        });
    return columns;
}

// HashedURL and HltTextForSorting are derived from URL and HighlightedText on every write through
// this map and have no reader. The sort text is trimmed first and then cut to its column's size by
// SetText, so leading blanks do not use up that size.
const TOxRecordColumns<TOxHighlightRec>& TOxRecordMap<TOxHighlightRec>::Declared()
{
    using R = TOxHighlightRec;
    static const TOxRecordColumns<R> columns(tnHighlights,
        {
            OxColumn<R, &R::HltId>("HltId"),
            OxColumn<R, &R::Instance>("Instance"),
            OxColumn<R, &R::Style>("Style"),
            OxColumn<R, &R::HltFlags>("HltFlags"),
            OxColumn<R, &R::CreationDate>("CreationDate"),
            OxColumn<R, &R::URL>("URL"),
            OxColumn<R, &R::AnnotImageURL>("AnnotImageURL"),
            OxColumn<R, &R::HighlightedText>("HighlightedText"),
            OxColumn<R, &R::FirstPartText>("FirstPartText"),
            OxColumn<R, &R::FirstPartInstance>("FirstPartInstance"),
            OxColumn<R, &R::LastPartText>("LastPartText"),
            OxColumn<R, &R::LastPartInstance>("LastPartInstance"),
            OxColumn<R, &R::StartPoint>("StartPoint"),
            OxColumn<R, &R::EndPoint>("EndPoint"),
            OxColumn<R, &R::AnnotText>("AnnotText"),
            // Computed, never read.
            { "HashedURL", [](const R& rec, TOxDBRow& row, int column) { row.SetInteger(column, HashUrl(rec.URL)); },
                nullptr },
            { "HltTextForSorting",
                [](const R& rec, TOxDBRow& row, int column) { row.SetText(column, TrimText(rec.HighlightedText)); },
                nullptr },
        });
    return columns;
}

const TOxRecordColumns<TOxHighlightedDocRec>& TOxRecordMap<TOxHighlightedDocRec>::Declared()
{
    using R = TOxHighlightedDocRec;
    static const TOxRecordColumns<R> columns(tnHighlightedDocs,
        {
            OxColumn<R, &R::LastModified>("LastModified"),
            OxColumn<R, &R::LastAccessed>("LastAccessed"),
            OxColumn<R, &R::URL>("URL"),
            OxColumn<R, &R::PageTitle>("PageTitle"),
            OxColumn<R, &R::PageContent>("PageContent"),
            // Written only when not 0: else the database assigns it.
            { "DocId",
                [](const R& rec, TOxDBRow& row, int column) {
                    // With 0 the column stays uncarried and the INSERT does not name it; setting
                    // it would store a document numbered 0.
                    if (rec.DocId != 0)
                        row.SetInteger(column, rec.DocId);
                },
                [](const TOxDBRow& row, int column, R& rec) { rec.DocId = qint32(row.Integer(column)); } },
            // Written, never read.
            { "DocFlags", [](const R&, TOxDBRow& row, int column) { row.SetInteger(column, 0); }, nullptr },
            { "HashedURL", [](const R& rec, TOxDBRow& row, int column) { row.SetInteger(column, HashUrl(rec.URL)); },
                nullptr },
        });
    return columns;
}

// A second view of the documents table, for reading only. PageContent is not among its columns, so
// reading a summary does not load the page.
const TOxRecordColumns<TOxHighlightedDocSmryRec>& TOxRecordMap<TOxHighlightedDocSmryRec>::Declared()
{
    using R = TOxHighlightedDocSmryRec;
    static const TOxRecordColumns<R> columns(tnHighlightedDocs,
        {
            OxReadOnlyColumn<R, &R::DocId>("DocId"),
            OxReadOnlyColumn<R, &R::PageTitle>("PageTitle"),
            OxReadOnlyColumn<R, &R::URL>("URL"),
        });
    return columns;
}

// Index is a reserved word in SQL. It works as a column name because ColumnList and the other
// makers of SQL quote names through OxSqlName.
const TOxRecordColumns<TOxReferenceFormatFieldRec>& TOxRecordMap<TOxReferenceFormatFieldRec>::Declared()
{
    using R = TOxReferenceFormatFieldRec;
    static const TOxRecordColumns<R> columns(tnReferenceFormatFields,
        {
            OxColumn<R, &R::FieldId>("FieldId"),
            OxColumn<R, &R::FormatId>("FormatId"),
            OxColumn<R, &R::Index>("Index"),
            OxColumn<R, &R::FieldName>("FieldName"),
            OxColumn<R, &R::FieldType>("FieldType"),
            OxColumn<R, &R::FormatString>("FormatString"),
            OxColumn<R, &R::DateFormat>("DateFormat"),
            OxColumn<R, &R::Color>("Color"),
            OxColumn<R, &R::FontSize>("FontSize"),
            OxColumn<R, &R::FontName>("FontName"),
            OxColumn<R, &R::FontStyle>("FontStyle"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvTaskRec>& TOxRecordMap<TOxCvTaskRec>::Declared()
{
    using R = TOxCvTaskRec;
    static const TOxRecordColumns<R> columns(tnTasks,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::StartDate>("StartDate"),
            OxColumn<R, &R::FinishDate>("FinishDate"),
            OxColumn<R, &R::ActualStartDate>("ActualStartDate"),
            OxColumn<R, &R::ActualFinishDate>("ActualFinishDate"),
            OxColumn<R, &R::Status>("Status"),
            OxColumn<R, &R::Priority>("Priority"),
            OxColumn<R, &R::PercentCmpl>("PercentCmpl"),
            OxColumn<R, &R::TaskFlags>("TaskFlags"),
            OxColumn<R, &R::TaskOwnerName>("TaskOwnerName"),
            OxColumn<R, &R::TaskOwnerId>("TaskOwnerId"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvAlarmRec>& TOxRecordMap<TOxCvAlarmRec>::Declared()
{
    using R = TOxCvAlarmRec;
    static const TOxRecordColumns<R> columns(tnAlarms,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::AlarmTime>("AlarmTime"),
            OxColumn<R, &R::AlarmSnoozeUntil>("AlarmSnoozeUntil"),
            OxColumn<R, &R::AlarmFlags>("AlarmFlags"),
            OxColumn<R, &R::AlarmSeverity>("AlarmSeverity"),
            OxColumn<R, &R::AlarmSound>("AlarmSound"),
            OxColumn<R, &R::AlarmText>("AlarmText"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvRecurrenceExtnRec>& TOxRecordMap<TOxCvRecurrenceExtnRec>::Declared()
{
    using R = TOxCvRecurrenceExtnRec;
    static const TOxRecordColumns<R> columns(tnRecurrenceExtns,
        {
            OxColumn<R, &R::ExtnId>("ExtnId"),
            OxColumn<R, &R::RecurrenceInfo>("RecurrenceInfo"),
            OxColumn<R, &R::StartDate>("StartDate"),
            OxColumn<R, &R::FinishDate>("FinishDate"),
            OxColumn<R, &R::NumOccurrences>("NumOccurrences"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvDiscServerRec>& TOxRecordMap<TOxCvDiscServerRec>::Declared()
{
    using R = TOxCvDiscServerRec;
    static const TOxRecordColumns<R> columns(tnDiscussionServers,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::Host>("Host"),
            OxColumn<R, &R::Port>("Port"),
            OxColumn<R, &R::DiscServerFlags>("DiscServerFlags"),
            OxColumn<R, &R::DiscServerTimeout>("DiscServerTimeout"),
            OxColumn<R, &R::EncryptedUserName>("EncryptedUserName"),
            OxColumn<R, &R::EncryptedPassword>("EncryptedPassword"),
            OxColumn<R, &R::FullName>("FullName"),
            OxColumn<R, &R::Organization>("Organization"),
            OxColumn<R, &R::EmailAddr>("EmailAddr"),
            OxColumn<R, &R::ReplyAddr>("ReplyAddr"),
            OxColumn<R, &R::SvrLastAccessed>("SvrLastAccessed"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvDiscGroupRec>& TOxRecordMap<TOxCvDiscGroupRec>::Declared()
{
    using R = TOxCvDiscGroupRec;
    static const TOxRecordColumns<R> columns(tnDiscussionGroups,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::MsgIndexLow>("MsgIndexLow"),
            OxColumn<R, &R::MsgIndexHigh>("MsgIndexHigh"),
            OxColumn<R, &R::NumUnread>("NumUnread"),
            OxColumn<R, &R::NumDownloaded>("NumDownloaded"),
            OxColumn<R, &R::SvrMsgLow>("SvrMsgLow"),
            OxColumn<R, &R::SvrMsgHigh>("SvrMsgHigh"),
            OxColumn<R, &R::SvrMsgCount>("SvrMsgCount"),
            OxColumn<R, &R::DiscGroupFlags>("DiscGroupFlags"),
            OxColumn<R, &R::GroupLastAccessed>("GroupLastAccessed"),
            OxColumn<R, &R::MsgGaps>("MsgGaps"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvDiscPostingRec>& TOxRecordMap<TOxCvDiscPostingRec>::Declared()
{
    using R = TOxCvDiscPostingRec;
    static const TOxRecordColumns<R> columns(tnDiscussionPostings,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::MsgId>("MsgId"),
            OxColumn<R, &R::MsgIndex>("MsgIndex"),
            OxColumn<R, &R::FromName>("FromName"),
            OxColumn<R, &R::FromEmail>("FromEmail"),
            OxColumn<R, &R::Subject>("Subject"),
            OxColumn<R, &R::PostDate>("PostDate"),
            OxColumn<R, &R::MsgRefs>("MsgRefs"),
            OxColumn<R, &R::Size>("Size"),
            OxColumn<R, &R::NumLines>("NumLines"),
            OxColumn<R, &R::DiscPostFlags>("DiscPostFlags"),
        });
    return columns;
}

const TOxRecordColumns<TOxCvSearchItemRec>& TOxRecordMap<TOxCvSearchItemRec>::Declared()
{
    using R = TOxCvSearchItemRec;
    static const TOxRecordColumns<R> columns(tnSearches,
        {
            OxColumn<R, &R::Id>("Id"),
            OxColumn<R, &R::SearchFlags>("SearchFlags"),
            OxColumn<R, &R::TargetItemType>("TargetItemType"),
            OxColumn<R, &R::LookInRelship>("LookInRelshipReposId"),
            OxColumn<R, &R::TargetReposIds>("TargetReposIds"),
            OxColumn<R, &R::SearchTermsXmlString>("SearchTermsXmlString"),
        });
    return columns;
}

const QList<int>& TOxRecordMap<TOxHighlightedDocRec>::ReadColumnsWithoutContent()
{
    static const QList<int> columns = [] {
        // Works on a copy, so ReadColumns itself keeps PageContent. A row loaded with the shorter
        // list has PageContent uncarried and NULL, which is not the same as a page without
        // content.
        QList<int> read = ReadColumns();
        read.removeAll(LocalSchemaTable(tnHighlightedDocs).ColumnIndex(QStringLiteral("PageContent")));
        return read;
    }();
    return columns;
}

// ---- Custom-attribute values ----

int CAttribValueTable(int valueType)
{
    // Works because the eight value tables stand side by side in the schema, 11 to 18, in the
    // order of the value types: type 3 gives 14, the timestamps. A table put between them would
    // break this sum and the one in CAttribValueFromRow, which counts back. A type outside 0 to 7
    // answers -1.
    return valueType >= 0 && valueType <= 7 ? tnCAttribBooleanVals + valueType : -1;
}

namespace {

[[noreturn]] void RaiseBadCAttribValue(int valueType, const QVariant& value)
{
    throw EOxRepositoryException(QStringLiteral("Custom attribute value \"%1\" does not suit value type %2")
                                     .arg(value.toString())
                                     .arg(valueType),
        reInvalidParameter);
}

// Answers false and leaves result alone for a type it does not know, text included.
bool VariantToDateTime(const QVariant& value, TOxDateTime& result)
{
    // TOxDateTime is the program's own type, so its id is given at run time and cannot be a case
    // label in the switch below.
    if (value.metaType() == QMetaType::fromType<TOxDateTime>()) {
        result = value.value<TOxDateTime>();
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        result = TOxDateTime::FromDateTime(value.toDateTime());
        return true;
    case QMetaType::QDate:
        result = TOxDateTime::FromDate(value.toDate());
        return true;
    case QMetaType::QTime:
        // A bare time falls on day 0, so its milliseconds since midnight are the whole value.
        result = TOxDateTime::FromMSecs(value.toTime().msecsSinceStartOfDay());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Plain numbers go through TOxDateTime's constructor from double and not through
        // FromMSecs, so they are not taken as milliseconds.
        result = TOxDateTime(value.toDouble());
        return true;
    default:
        return false;
    }
}

} // namespace

// Makes the row of one custom attribute value: column 0 is the extension's id, column 1 the value,
// in the table that the value type selects. Raises for a type outside 0 to 7 and for a value that
// does not convert.
TOxDBRow CAttribValueToRow(const QString& extnId, int valueType, const QVariant& value)
{
    const int table = CAttribValueTable(valueType);
    if (table < 0) {
        throw EOxRepositoryException(
            QStringLiteral("Invalid custom attribute value type %1").arg(valueType), reInvalidParameter);
    }
    TOxDBRow row(table);
    row.SetText(0, extnId);
    // A missing value still gets a row, with NULL in the value column, and skips the conversion
    // check.
    if (!value.isValid() || value.isNull()) {
        row.SetNull(1);
        return row;
    }
    bool ok = true;
    switch (valueType) {
    case 0:
        // canConvert asks about the type only: a text counts as convertible whatever it says, and
        // toBool then decides between true and false.
        ok = value.canConvert<bool>();
        row.SetBoolean(1, value.toBool());
        break;
    case 1:
        row.SetInteger(1, value.toInt(&ok));
        break;
    case 2:
        ok = value.canConvert<QString>();
        row.SetText(1, value.toString());
        break;
    case 3:
    case 4:
    case 5: {
        TOxDateTime dateTime;
        // The three types share this conversion. SetDateTime then trims by the column's type, so a
        // full date-time given to a time attribute keeps only its time of day.
        ok = VariantToDateTime(value, dateTime);
        row.SetDateTime(1, dateTime);
        break;
    }
    case 6:
        row.SetFloat(1, value.toDouble(&ok));
        break;
    default:
        row.SetMoney(1, value.toDouble(&ok));
        break;
    }
    // One check after the switch serves all the types. A row filled from a failed conversion is
    // dropped by the raise, so the caller does not get it.
    if (!ok)
        RaiseBadCAttribValue(valueType, value);
    return row;
}

// Undoes CAttribValueToRow, taking the value type from the table's distance to the first value
// table. A NULL comes back as the getter's zero, false or empty text; where that matters, ask
// IsNull(1) on the row.
QVariant CAttribValueFromRow(const TOxDBRow& row)
{
    switch (row.TableNumber() - tnCAttribBooleanVals) {
    case 0:
        return row.Boolean(1);
    case 1:
        // Narrowed to 32 bits, to match the toInt used on writing.
        return qint32(row.Integer(1));
    case 2:
        return row.Text(1);
    case 3:
    case 4:
    case 5:
        return QVariant::fromValue(row.DateTime(1));
    case 6:
        return row.Float(1);
    case 7:
        return row.Money(1);
    default:
        throw EInvalidOperation(QStringLiteral("%1 is no custom attribute value table").arg(row.Table().Name));
    }
}

// ---- Rows through statements ----

QString RowSelectSql(int tableNumber, const QList<int>& columns, const QString& where)
{
    // The condition is added as it stands, so it must quote its own names and number its own
    // parameters. The list needs at least one column, or the result is no valid SELECT.
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(ColumnList(table, columns), OxSqlName(table.Name));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql;
}

// The by-key statements take their column from here, so a table without a primary key, or with a
// key of several columns, raises instead of being addressed by half a key.
int KeyColumn(int tableNumber)
{
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    if (table.PrimaryKey.size() != 1)
        throw EInvalidOperation(QStringLiteral("%1 has no single key column").arg(table.Name));
    return table.ColumnIndex(table.PrimaryKey.first());
}

void LoadRow(const TOxSqliteStatement& statement, const QList<int>& columns, TOxDBRow& row)
{
    // Result column i must be columns[i], so the list has to be the one the SELECT was made from.
    // Clearing first leaves the columns outside the list uncarried instead of showing values of
    // the record read before.
    row.Clear();
    const TOxDBTableDef& table = row.Table();
    for (int i = 0; i < columns.size(); ++i) {
        const int column = columns[i];
        // NULL is tested first because SQLite's typed reads answer 0 or an empty value for it, and
        // the difference would be lost.
        switch (statement.ColumnType(i)) {
        case sqtNull:
            row.SetStoredValue(column, QVariant());
            break;
        default:
            // SQLite lets a cell hold another type than its column declares. Reading by the
            // schema's type makes the row hold the kind that its getters expect.
            switch (table.Columns.at(column).StoredType()) {
            case sqtInteger:
                row.SetStoredValue(column, statement.ColumnInt64(i));
                break;
            case sqtFloat:
                row.SetStoredValue(column, statement.ColumnDouble(i));
                break;
            case sqtBlob:
                row.SetStoredValue(column, statement.ColumnBlob(i));
                break;
            default:
                row.SetStoredValue(column, statement.ColumnText(i));
                break;
            }
        }
    }
}

// Binds to consecutive parameters in list order, whatever the column positions: columns 0 and 5
// with first parameter 1 go to ?1 and ?2. A listed column that the row does not carry is bound as
// NULL.
void BindRowValues(TOxSqliteStatement& statement, const TOxDBRow& row, const QList<int>& columns, int firstParameter)
{
    int parameter = firstParameter;
    for (int column : columns) {
        const TOxDBValue& value = row.StoredValueRef(column);
        switch (value.index()) {
        case 1:
            statement.BindInt64(parameter, *std::get_if<qint64>(&value));
            break;
        case 2:
            statement.BindDouble(parameter, *std::get_if<double>(&value));
            break;
        case 3:
            statement.BindText(parameter, *std::get_if<QString>(&value));
            break;
        case 4:
            statement.BindBlob(parameter, *std::get_if<QByteArray>(&value));
            break;
        default:
            statement.BindNull(parameter);
            break;
        }
        ++parameter;
    }
}

void BindKey(TOxSqliteStatement& statement, int parameter, const QVariant& key)
{
    // Only a QString is bound as text and everything else as an integer, so the key of a table
    // with text ids must be handed in as a QString.
    if (key.typeId() == QMetaType::QString)
        statement.BindText(parameter, key.toString());
    else
        statement.BindInt64(parameter, key.toLongLong());
}

namespace {

// The number of a kind is part of the cache key that RowSqlKey makes, so the values must stay
// distinct and small.
enum TOxRowStatement { rsSelectByKey, rsExists, rsInsert, rsUpdateByKey, rsDeleteByKey, rsInsertIfNew };

// Numbers the parameters the way the callers bind them: an insert has ?1 to ?n for its columns, an
// update ?1 to ?n for the assignments and ?n+1 for the key, and the select, exists and delete
// kinds have the key alone at ?1.
QString BuildRowSql(TOxRowStatement kind, int tableNumber, const QList<int>& columns)
{
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    const QString name = OxSqlName(table.Name);
    switch (kind) {
    case rsSelectByKey:
        return RowSelectSql(tableNumber, columns, KeyWhere(table, KeyColumn(tableNumber), 1));
    case rsExists:
        return QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(name, KeyWhere(table, KeyColumn(tableNumber), 1));
    case rsInsert:
    case rsInsertIfNew: {
        // SQLite has no INSERT with an empty column list, so a row that carries nothing needs this
        // form.
        if (columns.isEmpty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(name);
        QString parameters;
        // The numbers count the list and not the table: columns 0, 2 and 5 give ?1, ?2, ?3.
        for (int i = 1; i <= columns.size(); ++i)
            parameters += (i > 1 ? QStringLiteral(", ?") : QStringLiteral("?")) + QString::number(i);
        QString sql
            = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, ColumnList(table, columns), parameters);
        // Only the key's conflict: any other constraint still fails the write.
        if (kind == rsInsertIfNew)
            sql += QStringLiteral(" ON CONFLICT (%1) DO NOTHING")
                       .arg(OxSqlName(table.Columns.at(KeyColumn(tableNumber)).Name));
        return sql;
    }
    case rsUpdateByKey: {
        QString assignments;
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0)
                assignments += QStringLiteral(", ");
            assignments += QStringLiteral("%1 = ?%2").arg(OxSqlName(table.Columns[columns[i]].Name)).arg(i + 1);
        }
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
            .arg(name, assignments, KeyWhere(table, KeyColumn(tableNumber), int(columns.size()) + 1));
    }
    case rsDeleteByKey:
        return QStringLiteral("DELETE FROM %1 WHERE %2").arg(name, KeyWhere(table, KeyColumn(tableNumber), 1));
    }
    // Reached only with a value outside the enum.
    return {};
}

// A statement's text and the columns it binds, in order.
struct TRowSql {
    TOxStatementKey Key;
    // Ascending; the values must be bound in exactly this order to meet their parameters.
    QList<int> Columns;
};

// Column sets are cached as bits below the table number and the kind.
constexpr int CachedColumnLimit = 48;

// Column bits take places 0 to 47, the table number starts at 48 and the kind at 56. An insert (2)
// into table 7 with columns 0 and 3 has the key (2 << 56) | (7 << 48) | 9. Table numbers go up to
// 46 and fit their eight bits.
quint64 RowSqlKey(TOxRowStatement kind, int tableNumber)
{
    return (quint64(kind) << 56) | (quint64(tableNumber) << CachedColumnLimit);
}

// The statement texts are made once per table and column set: every row
// operation needs one, and making it costs more than running it. Entries are
// never dropped, so a reference to one stays good.
const TRowSql& CachedRowSql(quint64 key, TOxRowStatement kind, int tableNumber)
{
    // The last few of this thread answer first: a bulk write alternates
    // between a handful of statements, and the shared table takes a lock.
    struct TRecent {
        quint64 Key = 0;
        const TRowSql* Sql = nullptr;
    };
    // Eight entries, overwritten in turn with the oldest first.
    thread_local std::array<TRecent, 8> recent;
    thread_local std::size_t recentNext = 0;
    for (const TRecent& entry : recent) {
        // The pointer is tested too: an unused entry has key 0, which is also the real key of a
        // select by key on table 0 with no columns.
        if (entry.Sql && entry.Key == key)
            return *entry.Sql;
    }
    static std::mutex lock;
    static std::unordered_map<quint64, TRowSql> cache;
    const TRowSql* sql = nullptr;
    {
        // Held while a missing text is made, so two threads do not make the same entry twice. It
        // is released before the thread's own entries are changed.
        std::lock_guard<std::mutex> guard(lock);
        auto found = cache.find(key);
        if (found == cache.end()) {
            QList<int> columns;
            // Reads the column list back from the bits, which puts it in ascending order; the key
            // alone is enough to know what the statement binds.
            for (int column = 0; column < CachedColumnLimit; ++column) {
                if (key & (quint64(1) << column))
                    columns << column;
            }
            found = cache
                        .emplace(key,
                            TRowSql { TOxStatementKey::Numbered(BuildRowSql(kind, tableNumber, columns)), columns })
                        .first;
        }
        // An unordered_map leaves its elements in place when it grows, so the pointer may be used
        // after the lock is released.
        sql = &found->second;
    }
    recent[recentNext] = { key, sql };
    recentNext = (recentNext + 1) % recent.size();
    return *sql;
}

// Null for a column set the cache cannot hold.
const TRowSql* CachedRowSql(TOxRowStatement kind, int tableNumber, const QList<int>& columns)
{
    // Bits keep no order: the list 3, 1 would come back as 1, 3, and values would meet the wrong
    // columns. In a sorted list only the two ends need checking against the limit. The columns
    // must be distinct, since a repeated one sets the same bit.
    if (!std::is_sorted(columns.begin(), columns.end())
        || (!columns.isEmpty() && (columns.first() < 0 || columns.last() >= CachedColumnLimit)))
        return nullptr;
    quint64 key = RowSqlKey(kind, tableNumber);
    for (int column : columns)
        key |= quint64(1) << column;
    return &CachedRowSql(key, kind, tableNumber);
}

// The statement of the kind for those columns; a column set the cache
// cannot hold gets its text made for this use.
TOxSqliteStatement& RowStatement(
    TOxDBDataSet& dataSet, TOxRowStatement kind, int tableNumber, const QList<int>& columns)
{
    // Kinds that use only the key pass an empty list, which is cached like another.
    const TRowSql* cached = CachedRowSql(kind, tableNumber, columns);
    return cached ? dataSet.StatementToBindWhole(cached->Key)
                  : dataSet.StatementToBindWhole(BuildRowSql(kind, tableNumber, columns));
}

// The statement for the columns the row carries. The set is taken from the
// row as bits: most rows are written once, and a list made for each cost more
// than the lookup.
// A table too wide for the cache gets its text made into uncached.
const TRowSql& CarriedRowSql(TOxRowStatement kind, const TOxDBRow& row, TRowSql& uncached)
{
    // The text is made anew on each call, and the answer refers to the caller's own uncached,
    // which must live as long as the reference is used.
    if (row.ColumnCount() > CachedColumnLimit) {
        const QList<int> columns = row.Columns();
        uncached = { TOxStatementKey::Unnumbered(BuildRowSql(kind, row.TableNumber(), columns)), columns };
        return uncached;
    }
    // With at most 48 columns the carried bits stay below the table number, so they can be joined
    // to the key as they are.
    return CachedRowSql(RowSqlKey(kind, row.TableNumber()) | row.CarriedBits(), kind, row.TableNumber());
}

} // namespace

// Hands out the statement with its key bound but not yet run. The caller steps it and reads the
// result columns in the order of the list.
TOxSqliteStatement& RowByKeyStatement(
    TOxDBDataSet& dataSet, int tableNumber, const QList<int>& columns, const QVariant& key)
{
    TOxSqliteStatement& statement = RowStatement(dataSet, rsSelectByKey, tableNumber, columns);
    BindKey(statement, 1, key);
    return statement;
}

// Names the statement that RowByKeyStatement would use for these columns. It needs no data set and
// binds nothing, so the key at ?1 is left to the caller.
TOxStatementKey RowByKeyStatementKey(int tableNumber, const QList<int>& columns)
{
    const TRowSql* cached = CachedRowSql(rsSelectByKey, tableNumber, columns);
    return cached ? cached->Key : TOxStatementKey::Numbered(BuildRowSql(rsSelectByKey, tableNumber, columns));
}

// The statement takes ?1 to ?n in list order, so the caller must bind its values by the same list,
// and the table must have a single key column.
TOxStatementKey InsertRowIfNewStatementKey(int tableNumber, const QList<int>& columns)
{
    const TRowSql* cached = CachedRowSql(rsInsertIfNew, tableNumber, columns);
    return cached ? cached->Key : TOxStatementKey::Numbered(BuildRowSql(rsInsertIfNew, tableNumber, columns));
}

// A miss clears the row and answers false, so the row does not go on showing the record read
// before.
bool ReadRowByKey(TOxDBDataSet& dataSet, const QVariant& key, const QList<int>& columns, TOxDBRow& row)
{
    TOxSqliteStatement& statement = RowByKeyStatement(dataSet, row.TableNumber(), columns, key);
    // Stays in scope until the return, so LoadRow has copied the values into the row by the time
    // it ends.
    TOxStatementReset use(statement);
    if (!statement.Step()) {
        row.Clear();
        return false;
    }
    LoadRow(statement, columns, row);
    return true;
}

// Selects the constant 1: only the presence of a row counts, and no column value is fetched.
bool RowExists(TOxDBDataSet& dataSet, int tableNumber, const QVariant& key)
{
    TOxSqliteStatement& statement = RowStatement(dataSet, rsExists, tableNumber, {});
    TOxStatementReset use(statement);
    BindKey(statement, 1, key);
    return statement.Step();
}

// A plain insert, which fails when the key exists. Columns that the row does not carry are not
// named and take the table's defaults. The answer is SQLite's rowid, which equals the key only in
// a table whose key is an integer primary key.
qint64 InsertRow(TOxDBDataSet& dataSet, const TOxDBRow& row)
{
    // Declared before the reference below, which may point into it.
    TRowSql uncached;
    const TRowSql& sql = CarriedRowSql(rsInsert, row, uncached);
    TOxSqliteStatement& statement = dataSet.StatementToBindWhole(sql.Key);
    TOxStatementReset use(statement);
    BindRowValues(statement, row, sql.Columns);
    statement.Step();
    return dataSet.Connection().LastInsertRowId();
}

bool InsertRowIfNew(TOxDBDataSet& dataSet, const TOxDBRow& row)
{
    TRowSql uncached;
    const TRowSql& sql = CarriedRowSql(rsInsertIfNew, row, uncached);
    TOxSqliteStatement& statement = dataSet.StatementToBindWhole(sql.Key);
    TOxStatementReset use(statement);
    BindRowValues(statement, row, sql.Columns);
    statement.Step();
    // A conflict on the key makes the insert do nothing and count no change, so 0 means that a row
    // of that key was already there.
    return dataSet.Connection().Changes() > 0;
}

namespace {

// A key that was never set would be bound as NULL, and a comparison with NULL matches no row;
// raising shows the mistake instead.
int CarriedKeyColumn(const TOxDBRow& row)
{
    const int keyColumn = KeyColumn(row.TableNumber());
    if (!row.Carries(keyColumn))
        throw EInvalidOperation(QStringLiteral("A row of %1 to update has no key").arg(row.Table().Name));
    return keyColumn;
}

} // namespace

bool UpdateRow(TOxDBDataSet& dataSet, const TOxDBRow& row)
{
    const int keyColumn = CarriedKeyColumn(row);
    QList<int> columns = row.Columns();
    // The key selects the row and is not assigned itself.
    columns.removeAll(keyColumn);
    // With the key alone there is nothing to set, and an UPDATE without assignments is no valid
    // SQL. The answer still tells whether the row is there.
    if (columns.isEmpty())
        return RowExists(dataSet, row.TableNumber(), row.StoredValue(keyColumn));
    TOxSqliteStatement& statement = RowStatement(dataSet, rsUpdateByKey, row.TableNumber(), columns);
    TOxStatementReset use(statement);
    BindRowValues(statement, row, columns);
    // With columns 0, 2 and 5 carried and the key in column 0, the values take ?1 and ?2 and the
    // key ?3, as BuildRowSql numbers them.
    BindRowValues(statement, row, { keyColumn }, int(columns.size()) + 1);
    statement.Step();
    // SQLite counts a matched row even when its new values equal the old ones, so false means that
    // no row has the key.
    return dataSet.Connection().Changes() > 0;
}

// Answers true when the row was inserted and false when a row of that key existed and was updated.
// Columns not carried take their defaults in the first case and keep their stored values in the
// second. A row without its key raises before anything is written.
bool WriteRow(TOxDBDataSet& dataSet, const TOxDBRow& row)
{
    // Most rows are written new: the insert goes first and yields to a row of
    // that key, which is then updated. An update that missed cost a seek.
    CarriedKeyColumn(row);
    if (InsertRowIfNew(dataSet, row))
        return true;
    UpdateRow(dataSet, row);
    return false;
}

// Answers false when no row had the key. A table without a single key column raises, as in the
// other by-key calls.
bool DeleteRowByKey(TOxDBDataSet& dataSet, int tableNumber, const QVariant& key)
{
    TOxSqliteStatement& statement = RowStatement(dataSet, rsDeleteByKey, tableNumber, {});
    TOxStatementReset use(statement);
    BindKey(statement, 1, key);
    statement.Step();
    return dataSet.Connection().Changes() > 0;
}
