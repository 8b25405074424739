#pragma once

#include "OxUCvLocalSchema.h"
#include "OxUCvRepository.h"
#include "OxUDBTools.h"

#include <QList>
#include <QString>
#include <QVariant>

// One row of a table of the local schema, its values in their stored form
// (the forms of TOxDBFieldType) and addressed by column position, so the
// table's column order is part of the contract. A row carries only the
// columns that were set or loaded: a write touches those columns alone, and
// reading one it does not carry gives the type's empty value.
class TOxDBRow {
public:
    explicit TOxDBRow(int tableNumber);

    int TableNumber() const { return FTableNumber; }
    const TOxDBTableDef& Table() const { return *FTable; }
    int ColumnCount() const { return int(FValues.size()); }
    QString ColumnName(int column) const;

    // The carried columns, ascending.
    QList<int> Columns() const;
    bool Carries(int column) const;
    // Drops every column.
    void Clear();

    // The stored value: qint64, double, QString or QByteArray; an invalid
    // QVariant for NULL and for a column the row does not carry.
    QVariant StoredValue(int column) const;
    // Takes a value in its stored form as it is (read from a statement).
    void SetStoredValue(int column, const QVariant& value);

    // Each setter checks that the column's declared type takes the value and
    // raises EInvalidOperation naming the column when it does not.
    void SetNull(int column);
    void SetInteger(int column, qint64 value);
    void SetBoolean(int column, bool value);
    // A TIMESTAMP column keeps the whole value, a DATE column its day (the
    // midnight), a TIME column its place in the day.
    void SetDateTime(int column, TOxDateTime value);
    void SetFloat(int column, double value);
    // Rounded to ten-thousandths.
    void SetMoney(int column, double value);
    // Text longer than the column's size is cut, never inside a surrogate
    // pair. An id column (38 characters) refuses a longer value with
    // EOxRepositoryException code 5: a cut id would name another entity.
    void SetText(int column, const QString& value);
    void SetBlob(int column, const QByteArray& value);
    // The repository id into column, the entity id into column + 1.
    void SetRQId(int column, const TOxRQId& value);

    // NULL and columns not carried read as the type's empty value.
    bool IsNull(int column) const;
    qint64 Integer(int column) const;
    bool Boolean(int column) const;
    TOxDateTime DateTime(int column) const;
    double Float(int column) const;
    double Money(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;
    TOxRQId RQId(int column) const;

private:
    const TOxDBColumnDef& Column(int column) const;
    void CheckFamily(int column, bool fits, const char* what) const;
    void Set(int column, QVariant value);

    int FTableNumber;
    const TOxDBTableDef* FTable;
    QList<QVariant> FValues;
    QList<bool> FCarried;
};

// Every column of a table, in order.
QList<int> AllColumns(int tableNumber);

// ---- Which record goes to which row ----

// The mapping of one record type: its table, the columns it reads, and the
// two routines that move it to a row and back. Writing sets every column the
// record owns, then the computed columns; reading starts from an empty record.
template <class TRec> struct TOxRecordMap;

template <int Table> struct TOxRecordMapOf {
    static constexpr int TableNumber = Table;
    static const QList<int>& ReadColumns()
    {
        static const QList<int> columns = AllColumns(Table);
        return columns;
    }
};

template <> struct TOxRecordMap<TOxCvItemRec> : TOxRecordMapOf<tnItems> {
    static void ToRow(const TOxCvItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvItemRec& rec);
};

template <> struct TOxRecordMap<TOxCvRelshipRec> : TOxRecordMapOf<tnRelationships> {
    static void ToRow(const TOxCvRelshipRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvRelshipRec& rec);
};

template <> struct TOxRecordMap<TOxCvAssociationRec> : TOxRecordMapOf<tnAssociations> {
    static void ToRow(const TOxCvAssociationRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvAssociationRec& rec);
};

template <> struct TOxRecordMap<TOxCvTrashRelshipRec> : TOxRecordMapOf<tnTrashRelships> {
    static void ToRow(const TOxCvTrashRelshipRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvTrashRelshipRec& rec);
};

// The Content column belongs to the content streams alone.
template <> struct TOxRecordMap<TOxCvDocBaseItemRec> : TOxRecordMapOf<tnDocBaseItems> {
    static const QList<int>& ReadColumns();
    static void ToRow(const TOxCvDocBaseItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvDocBaseItemRec& rec);
};

// HashedUrl and HashedResolvedUrl are computed (HashUrl) and never read.
template <> struct TOxRecordMap<TOxCvFileItemRec> : TOxRecordMapOf<tnFileItems> {
    static const QList<int>& ReadColumns();
    static void ToRow(const TOxCvFileItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvFileItemRec& rec);
};

template <> struct TOxRecordMap<TOxCAttribTypeItemRec> : TOxRecordMapOf<tnCAttribTypes> {
    static void ToRow(const TOxCAttribTypeItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCAttribTypeItemRec& rec);
};

template <> struct TOxRecordMap<TOxItemCAttribSetTypeExtnRec> : TOxRecordMapOf<tnItemCAttribSetTypeExtns> {
    static void ToRow(const TOxItemCAttribSetTypeExtnRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxItemCAttribSetTypeExtnRec& rec);
};

// The record's Value lives in the typed value tables (CAttribValueTable);
// here it is neither written nor read.
template <> struct TOxRecordMap<TOxItemCAttribValueExtnRec> : TOxRecordMapOf<tnItemCAttribValueExtns> {
    static void ToRow(const TOxItemCAttribValueExtnRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxItemCAttribValueExtnRec& rec);
};

template <> struct TOxRecordMap<TOxCvExtensionRec> : TOxRecordMapOf<tnExtensions> {
    static void ToRow(const TOxCvExtensionRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvExtensionRec& rec);
};

template <> struct TOxRecordMap<TOxCvLocalRepositoryItemRec> : TOxRecordMapOf<tnLocalRepositories> {
    static void ToRow(const TOxCvLocalRepositoryItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvLocalRepositoryItemRec& rec);
};

template <> struct TOxRecordMap<TOxCvServerRepositoryItemRec> : TOxRecordMapOf<tnServerRepositories> {
    static void ToRow(const TOxCvServerRepositoryItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvServerRepositoryItemRec& rec);
};

template <> struct TOxRecordMap<TOxAccessControlExtnRec> : TOxRecordMapOf<tnAccessControlExtns> {
    static void ToRow(const TOxAccessControlExtnRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxAccessControlExtnRec& rec);
};

template <> struct TOxRecordMap<TOxLockExtnRec> : TOxRecordMapOf<tnLockExtns> {
    static void ToRow(const TOxLockExtnRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxLockExtnRec& rec);
};

template <> struct TOxRecordMap<TOxCvEmailItemRec> : TOxRecordMapOf<tnEmails> {
    static void ToRow(const TOxCvEmailItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvEmailItemRec& rec);
};

template <> struct TOxRecordMap<TOxCvNoteItemRec> : TOxRecordMapOf<tnNotes> {
    static void ToRow(const TOxCvNoteItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvNoteItemRec& rec);
};

template <> struct TOxRecordMap<TOxDynSiteParamRec> : TOxRecordMapOf<tnDynSiteParams> {
    static void ToRow(const TOxDynSiteParamRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxDynSiteParamRec& rec);
};

template <> struct TOxRecordMap<TOxCvDirWatcherItemRec> : TOxRecordMapOf<tnDirWatchers> {
    static void ToRow(const TOxCvDirWatcherItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvDirWatcherItemRec& rec);
};

template <> struct TOxRecordMap<TOxIndexServiceReq> : TOxRecordMapOf<tnIndexServiceReqs> {
    static void ToRow(const TOxIndexServiceReq& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxIndexServiceReq& rec);
};

template <> struct TOxRecordMap<TOxKIQFModification> : TOxRecordMapOf<tnKIQFModifications> {
    static void ToRow(const TOxKIQFModification& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxKIQFModification& rec);
};

template <> struct TOxRecordMap<TOxKeywordIndexDBRec> : TOxRecordMapOf<tnKeywordIndex> {
    static void ToRow(const TOxKeywordIndexDBRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxKeywordIndexDBRec& rec);
};

// A keyword level without its reference count: TotalRefCount is neither
// written nor read.
template <> struct TOxRecordMap<TOxKeywordIndexRec> : TOxRecordMapOf<tnKeywordIndex> {
    static const QList<int>& ReadColumns();
    static void ToRow(const TOxKeywordIndexRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxKeywordIndexRec& rec);
};

template <> struct TOxRecordMap<TOxKeywordExtnRec> : TOxRecordMapOf<tnKeywordExtns> {
    static void ToRow(const TOxKeywordExtnRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxKeywordExtnRec& rec);
};

// HashedURL := HashUrl(URL) and HltTextForSorting := TrimText(HighlightedText)
// are computed and never read.
template <> struct TOxRecordMap<TOxHighlightRec> : TOxRecordMapOf<tnHighlights> {
    static const QList<int>& ReadColumns();
    static void ToRow(const TOxHighlightRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxHighlightRec& rec);
};

// DocId is written only when it is not 0 (else the database assigns it);
// DocFlags := 0 and HashedURL := HashUrl(URL) are written and never read.
template <> struct TOxRecordMap<TOxHighlightedDocRec> : TOxRecordMapOf<tnHighlightedDocs> {
    static const QList<int>& ReadColumns();
    // For a caller that asks for the document without its page content.
    static const QList<int>& ReadColumnsWithoutContent();
    static void ToRow(const TOxHighlightedDocRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxHighlightedDocRec& rec);
};

// Read only: the summary of a highlighted document.
template <> struct TOxRecordMap<TOxHighlightedDocSmryRec> : TOxRecordMapOf<tnHighlightedDocs> {
    static const QList<int>& ReadColumns();
    static void FromRow(const TOxDBRow& row, TOxHighlightedDocSmryRec& rec);
};

template <> struct TOxRecordMap<TOxReferenceFormatFieldRec> : TOxRecordMapOf<tnReferenceFormatFields> {
    static void ToRow(const TOxReferenceFormatFieldRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxReferenceFormatFieldRec& rec);
};

template <> struct TOxRecordMap<TOxCvTaskRec> : TOxRecordMapOf<tnTasks> {
    static void ToRow(const TOxCvTaskRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvTaskRec& rec);
};

// AlarmAlertIndex has no field: never written, never read.
template <> struct TOxRecordMap<TOxCvAlarmRec> : TOxRecordMapOf<tnAlarms> {
    static const QList<int>& ReadColumns();
    static void ToRow(const TOxCvAlarmRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvAlarmRec& rec);
};

template <> struct TOxRecordMap<TOxCvRecurrenceExtnRec> : TOxRecordMapOf<tnRecurrenceExtns> {
    static void ToRow(const TOxCvRecurrenceExtnRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvRecurrenceExtnRec& rec);
};

template <> struct TOxRecordMap<TOxCvDiscServerRec> : TOxRecordMapOf<tnDiscussionServers> {
    static void ToRow(const TOxCvDiscServerRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvDiscServerRec& rec);
};

template <> struct TOxRecordMap<TOxCvDiscGroupRec> : TOxRecordMapOf<tnDiscussionGroups> {
    static void ToRow(const TOxCvDiscGroupRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvDiscGroupRec& rec);
};

template <> struct TOxRecordMap<TOxCvDiscPostingRec> : TOxRecordMapOf<tnDiscussionPostings> {
    static void ToRow(const TOxCvDiscPostingRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvDiscPostingRec& rec);
};

// The record keeps TargetReposIds before the look-in RQId; each goes to the
// column of its name.
template <> struct TOxRecordMap<TOxCvSearchItemRec> : TOxRecordMapOf<tnSearches> {
    static void ToRow(const TOxCvSearchItemRec& rec, TOxDBRow& row);
    static void FromRow(const TOxDBRow& row, TOxCvSearchItemRec& rec);
};

template <class TRec> TOxDBRow RecToRow(const TRec& rec)
{
    TOxDBRow row(TOxRecordMap<TRec>::TableNumber);
    TOxRecordMap<TRec>::ToRow(rec, row);
    return row;
}

template <class TRec> TRec RowToRec(const TOxDBRow& row)
{
    TRec rec;
    TOxRecordMap<TRec>::FromRow(row, rec);
    return rec;
}

// ---- Custom-attribute values in their typed tables ----

// The value table of a value type (0 Boolean .. 7 money: tables 11 to 18);
// -1 for any other type.
int CAttribValueTable(int valueType);
// A row of the value type's table: ExtnId and Value. The value is taken as
// bool, 32-bit integer, text, date-time (TOxDateTime, QDateTime, QDate,
// QTime or days as a double), date, time, double and money (a double, kept
// to four decimals). Raises EOxRepositoryException code 5 for an unknown
// value type or a value that does not convert.
TOxDBRow CAttribValueToRow(const QString& extnId, int valueType, const QVariant& value);
// The Value of such a row: bool, qint32, QString, TOxDateTime (types 3 to 5)
// or double (6 and 7); a NULL Value gives the type's empty value.
QVariant CAttribValueFromRow(const TOxDBRow& row);

// ---- Moving rows through a data set's kept statements ----

// "SELECT "A", "B" FROM "Table"" + (" WHERE " + where when given).
QString RowSelectSql(int tableNumber, const QList<int>& columns, const QString& where = {});
// The single key column of the table; raises EInvalidOperation for a table
// whose primary key is not one column.
int KeyColumn(int tableNumber);

// The statement's current row into the row: result column i is the row's
// column columns[i]. The row's other columns are dropped.
void LoadRow(const TOxSqliteStatement& statement, const QList<int>& columns, TOxDBRow& row);
// Binds the value of each column to parameter 1, 2, ... in that order.
void BindRowValues(
    TOxSqliteStatement& statement, const TOxDBRow& row, const QList<int>& columns, int firstParameter = 1);
// Binds a key (text, integer) to a parameter.
void BindKey(TOxSqliteStatement& statement, int parameter, const QVariant& key);

// The row whose key column holds key, with the given columns; false (the row
// cleared) when there is none.
bool ReadRowByKey(TOxDBDataSet& dataSet, const QVariant& key, const QList<int>& columns, TOxDBRow& row);
bool RowExists(TOxDBDataSet& dataSet, int tableNumber, const QVariant& key);
// Appends the row with the columns it carries; answers the new row's rowid
// (the DocId of a highlighted document that had none).
qint64 InsertRow(TOxDBDataSet& dataSet, const TOxDBRow& row);
// Sets the carried columns of the row whose key is the row's key; false when
// no row had that key.
bool UpdateRow(TOxDBDataSet& dataSet, const TOxDBRow& row);
// Updates the row of that key or, when there is none, appends it; true when
// it was appended.
bool WriteRow(TOxDBDataSet& dataSet, const TOxDBRow& row);
// False when no row had that key.
bool DeleteRowByKey(TOxDBDataSet& dataSet, int tableNumber, const QVariant& key);

template <class TRec>
bool ReadRecByKey(TOxDBDataSet& dataSet, const QVariant& key, TRec& rec,
    const QList<int>& columns = TOxRecordMap<TRec>::ReadColumns())
{
    rec = TRec();
    TOxDBRow row(TOxRecordMap<TRec>::TableNumber);
    if (!ReadRowByKey(dataSet, key, columns, row))
        return false;
    TOxRecordMap<TRec>::FromRow(row, rec);
    return true;
}

// True when the row was appended.
template <class TRec> bool WriteRec(TOxDBDataSet& dataSet, const TRec& rec)
{
    return WriteRow(dataSet, RecToRow(rec));
}
