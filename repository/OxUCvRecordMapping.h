#pragma once

#include "OxUCvLocalSchema.h"
#include "OxUCvRepository.h"
#include "OxUDBTools.h"
#include "OxUExceptions.h"

#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// One value as a row keeps it: NULL, an integer, a float, text or bytes.
// Held by its type rather than in a QVariant: every column of every written
// row passes through one, and the variant's type dispatch cost as much as
// the bind.
using TOxDBValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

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
    // Bit i set: the row carries column i; columns from 64 on are left out.
    quint64 CarriedBits() const { return FCarried.isEmpty() ? 0 : FCarried[0]; }
    // Drops every column.
    void Clear();

    // The stored value: qint64, double, QString or QByteArray; an invalid
    // QVariant for NULL and for a column the row does not carry.
    QVariant StoredValue(int column) const;
    // The same without a copy, as held; valid until the row changes.
    const TOxDBValue& StoredValueRef(int column) const
    {
        if (unsigned(column) >= unsigned(FValues.size()))
            RaiseNoColumn(column);
        return FValues[column];
    }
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
    // Every setter and every bind asks for its column: kept inline, the
    // error out of line.
    const TOxDBColumnDef& Column(int column) const
    {
        if (unsigned(column) >= unsigned(FValues.size()))
            RaiseNoColumn(column);
        return FTable->Columns[column];
    }
    [[noreturn]] void RaiseNoColumn(int column) const;
    void CheckFamily(int column, bool fits, const char* what) const;
    // Made in place: a value made first and then moved in cost twice.
    template <class T, class... Args> void Set(int column, Args&&... value)
    {
        FValues[column].template emplace<T>(std::forward<Args>(value)...);
        FCarried[column / 64] |= quint64(1) << (column % 64);
    }

    int FTableNumber;
    const TOxDBTableDef* FTable;
    // Held in the row itself up to the widest table written often: every
    // written record makes a row, and two allocations for each were a good
    // part of a write's cost.
    QVarLengthArray<TOxDBValue, 24> FValues;
    // Bit i of word i / 64: column i is carried.
    QVarLengthArray<quint64, 2> FCarried;
};

// Every column of a table, in order.
QList<int> AllColumns(int tableNumber);

// The statement's current row into the row: result column i is the row's
// column columns[i]. The row's other columns are dropped.
void LoadRow(const TOxSqliteStatement& statement, const QList<int>& columns, TOxDBRow& row);

// ---- Which record goes to which row ----

// One column of a record's table: its name, and how the record's value goes
// into the row (Put) and back (Get). The row applies the column's declared
// type and size. No Put: never written; no Get: never read.
// What a record member holds, so that a read can take it from a statement
// without a row in between.
enum TOxRecordValueKind { rvkOther, rvkText, rvkDateTime, rvkRQId, rvkBlob, rvkFloat, rvkInteger };

template <class TRec> struct TOxRecordColumn {
    const char* Name;
    void (*Put)(const TRec& rec, TOxDBRow& row, int column);
    void (*Get)(const TOxDBRow& row, int column, TRec& rec);
    // Two for a TOxRQId: the repository id, then the entity id.
    int Width = 1;
    // Reads the value from a result column as Get reads it from a row; none
    // for a column that is read through a row. Text equal to the known
    // record's member (when given) shares that member's text; otherwise a
    // text is decoded into the block the kept record's member held.
    void (*Read)(const TOxSqliteStatement& statement, int at, const TOxDBColumnDef& def, TRec& rec, const TRec* known,
        TRec& kept)
        = nullptr;
    TOxRecordValueKind Kind = rvkOther;
    // Binds the value Put would give the column to the statement's parameter
    // (and the next, for a TOxRQId), as a row carrying it binds it; none for
    // a column written only through a row.
    void (*Bind)(const TRec& rec, TOxSqliteStatement& statement, int parameter, const TOxDBTableDef& table, int column)
        = nullptr;
};

namespace OxRecordColumnDetail {

bool IsBooleanColumn(const TOxDBRow& row, int column);
bool IsMoneyColumn(const TOxDBRow& row, int column);

template <class T> void Put(TOxDBRow& row, int column, const T& value)
{
    if constexpr (std::is_same_v<T, QString>)
        row.SetText(column, value);
    else if constexpr (std::is_same_v<T, TOxDateTime>)
        row.SetDateTime(column, value);
    else if constexpr (std::is_same_v<T, TOxRQId>)
        row.SetRQId(column, value);
    else if constexpr (std::is_same_v<T, QByteArray>)
        row.SetBlob(column, value);
    else if constexpr (std::is_floating_point_v<T>)
        IsMoneyColumn(row, column) ? row.SetMoney(column, value) : row.SetFloat(column, value);
    else if (IsBooleanColumn(row, column))
        row.SetBoolean(column, value != 0);
    else
        row.SetInteger(column, qint64(value));
}

template <class T> void Get(const TOxDBRow& row, int column, T& value)
{
    if constexpr (std::is_same_v<T, QString>)
        value = row.Text(column);
    else if constexpr (std::is_same_v<T, TOxDateTime>)
        value = row.DateTime(column);
    else if constexpr (std::is_same_v<T, TOxRQId>)
        value = row.RQId(column);
    else if constexpr (std::is_same_v<T, QByteArray>)
        value = row.Blob(column);
    else if constexpr (std::is_floating_point_v<T>)
        value = IsMoneyColumn(row, column) ? row.Money(column) : row.Float(column);
    else if (IsBooleanColumn(row, column))
        value = T(row.Boolean(column));
    else
        value = T(row.Integer(column));
}

// The checks and forms of the row's setters, shared with the binds that
// write a record without a row. Each raises as the setter does.
// The text the column stores: whole, or cut to its size.
QString StoredText(const TOxDBTableDef& table, int column, const QString& value);
void BindColumnText(
    TOxSqliteStatement& statement, int parameter, const TOxDBTableDef& table, int column, const QString& value);
qint64 StoredDateTime(TOxDBFieldType type, TOxDateTime value);
qint64 StoredMoney(const TOxDBTableDef& table, int column, double value);

template <class T>
void Bind(TOxSqliteStatement& statement, int parameter, const TOxDBTableDef& table, int column, const T& value)
{
    if constexpr (std::is_same_v<T, QString>)
        BindColumnText(statement, parameter, table, column, value);
    else if constexpr (std::is_same_v<T, TOxDateTime>)
        statement.BindInt64(parameter, StoredDateTime(table.Columns[column].FieldType, value));
    else if constexpr (std::is_same_v<T, TOxRQId>) {
        BindColumnText(statement, parameter, table, column, value.ReposId);
        BindColumnText(statement, parameter + 1, table, column + 1, value.EntityId);
    } else if constexpr (std::is_same_v<T, QByteArray>)
        statement.BindBlob(parameter, value);
    else if constexpr (std::is_floating_point_v<T>) {
        if (table.Columns[column].FieldType == dftNumeric)
            statement.BindInt64(parameter, StoredMoney(table, column, value));
        else
            statement.BindDouble(parameter, double(value));
    } else if (table.Columns[column].FieldType == dftBoolean)
        statement.BindInt64(parameter, value != 0 ? 1 : 0);
    else
        statement.BindInt64(parameter, qint64(value));
}

// A NULL, and a column not read (at < 0), read as the type's empty value,
// as from a row. SQLite itself reads a NULL as no text and as 0: asking the
// column's type first would cost a second call for every column of every row.
inline QString ReadText(const TOxSqliteStatement& statement, int at)
{
    return at < 0 ? QString() : statement.ColumnText(at);
}

// Into value, which starts empty, in the block of kept (the member the
// record held before the read).
inline void ReadText(const TOxSqliteStatement& statement, int at, QString& value, const QString* known, QString& kept)
{
    if (at < 0)
        return;
    value.swap(kept);
    statement.ColumnTextInto(at, value, known);
}

inline qint64 ReadInteger(const TOxSqliteStatement& statement, int at)
{
    return at < 0 ? 0 : statement.ColumnInt64(at);
}

template <class T>
void Read(const TOxSqliteStatement& statement, int at, const TOxDBColumnDef& def, T& value,
    [[maybe_unused]] const T* known, [[maybe_unused]] T& kept)
{
    if constexpr (std::is_same_v<T, QString>)
        ReadText(statement, at, value, known, kept);
    else if constexpr (std::is_same_v<T, TOxDateTime>)
        value = TOxDateTime::FromMSecs(ReadInteger(statement, at));
    else if constexpr (std::is_same_v<T, TOxRQId>) {
        // Nearly every id names the same repository: its text is shared
        // from the last one read, not allocated twice for every row.
        thread_local QString lastReposId;
        if (at < 0)
            return;
        ReadText(statement, at, value.ReposId,
            known && !known->ReposId.isEmpty() ? &known->ReposId : &lastReposId, kept.ReposId);
        if (!value.ReposId.isEmpty())
            lastReposId = value.ReposId;
        ReadText(statement, at + 1, value.EntityId, known ? &known->EntityId : nullptr, kept.EntityId);
    } else if constexpr (std::is_same_v<T, QByteArray>)
        value = at < 0 ? QByteArray() : statement.ColumnBlob(at);
    else if constexpr (std::is_floating_point_v<T>) {
        if (def.FieldType == dftNumeric)
            value = T(double(ReadInteger(statement, at)) / 10000.0);
        else
            value = at < 0 ? T(0) : T(statement.ColumnDouble(at));
    } else if (def.FieldType == dftBoolean)
        value = T(ReadInteger(statement, at) != 0);
    else
        value = T(ReadInteger(statement, at));
}

// The same into a value that may hold another, which it replaces whole; its
// texts' blocks are taken for the new texts.
template <class T>
void Read(const TOxSqliteStatement& statement, int at, const TOxDBColumnDef& def, T& value, const T* known = nullptr)
{
    T kept = std::exchange(value, T());
    Read(statement, at, def, value, known, kept);
}

template <class T> constexpr TOxRecordValueKind KindOf()
{
    if constexpr (std::is_same_v<T, QString>)
        return rvkText;
    else if constexpr (std::is_same_v<T, TOxDateTime>)
        return rvkDateTime;
    else if constexpr (std::is_same_v<T, TOxRQId>)
        return rvkRQId;
    else if constexpr (std::is_same_v<T, QByteArray>)
        return rvkBlob;
    else if constexpr (std::is_floating_point_v<T>)
        return rvkFloat;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return rvkInteger;
    else
        return rvkOther;
}

// Whether a member of the kind reads from the column (and the one after it,
// for an RQId) as Get would; otherwise the read goes through a row, which
// raises the mismatch.
bool KindFits(TOxRecordValueKind kind, const TOxDBTableDef& table, int column);

} // namespace OxRecordColumnDetail

// The column of that name holds the record's member, written and read.
template <class TRec, auto Member> TOxRecordColumn<TRec> OxColumn(const char* name)
{
    using TValue = std::remove_cvref_t<decltype(std::declval<TRec&>().*Member)>;
    return { name,
        [](const TRec& rec, TOxDBRow& row, int column) { OxRecordColumnDetail::Put(row, column, rec.*Member); },
        [](const TOxDBRow& row, int column, TRec& rec) { OxRecordColumnDetail::Get(row, column, rec.*Member); },
        std::is_same_v<TValue, TOxRQId> ? 2 : 1,
        [](const TOxSqliteStatement& statement, int at, const TOxDBColumnDef& def, TRec& rec, const TRec* known,
            TRec& kept) {
            OxRecordColumnDetail::Read(
                statement, at, def, rec.*Member, known ? &(known->*Member) : nullptr, kept.*Member);
        },
        OxRecordColumnDetail::KindOf<TValue>(),
        OxRecordColumnDetail::KindOf<TValue>() == rvkOther
            ? nullptr
            : +[](const TRec& rec, TOxSqliteStatement& statement, int parameter, const TOxDBTableDef& table,
                   int column) { OxRecordColumnDetail::Bind(statement, parameter, table, column, rec.*Member); } };
}

// The column of that name is read into the record's member, never written.
template <class TRec, auto Member> TOxRecordColumn<TRec> OxReadOnlyColumn(const char* name)
{
    TOxRecordColumn<TRec> column = OxColumn<TRec, Member>(name);
    column.Put = nullptr;
    return column;
}

// The declared columns of a record type, placed in its table once: the
// mapping both ways and the columns a read selects (those with a Get, in
// table order).
template <class TRec> class TOxRecordColumns {
public:
    TOxRecordColumns(int tableNumber, std::initializer_list<TOxRecordColumn<TRec>> columns)
        : FTableNumber(tableNumber)
    {
        const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
        for (const TOxRecordColumn<TRec>& column : columns) {
            const int index = table.ColumnIndex(QLatin1String(column.Name));
            if (index < 0)
                throw EInvalidOperation(
                    QStringLiteral("%1 has no column %2").arg(table.Name, QLatin1String(column.Name)));
            FColumns.push_back({ column, index });
            if (column.Get) {
                for (int i = 0; i < column.Width; ++i)
                    FRead << index + i;
            }
        }
        std::sort(FRead.begin(), FRead.end());
        // A row between the statement and the record costs more than the
        // engine's own read: where every column read has a reader, the
        // record is read straight from the statement.
        for (const TPlaced& placed : FColumns) {
            if (!placed.Column.Get)
                continue;
            if (!placed.Column.Read || !OxRecordColumnDetail::KindFits(placed.Column.Kind, table, placed.Index)) {
                FReaders.clear();
                FReadsDirectly = false;
                break;
            }
            FReaders.push_back({ placed.Column.Read, int(FRead.indexOf(placed.Index)), &table.Columns[placed.Index],
                placed.Index, placed.Column.Width });
        }
        PlaceBinders(table);
    }

    void ToRow(const TRec& rec, TOxDBRow& row) const
    {
        for (const TPlaced& placed : FColumns) {
            if (placed.Column.Put)
                placed.Column.Put(rec, row, placed.Index);
        }
    }

    void FromRow(const TOxDBRow& row, TRec& rec) const
    {
        rec = TRec();
        for (const TPlaced& placed : FColumns) {
            if (placed.Column.Get)
                placed.Column.Get(row, placed.Index, rec);
        }
    }

    const QList<int>& ReadColumns() const { return FRead; }

    // Whether a write binds the record straight to its statement: every
    // written column has a bind fit for its column. The parameters are the
    // written columns in table order, as for the row ToRow makes.
    bool BindsDirectly() const { return FBindsDirectly; }
    // The record's key column is among them.
    bool BindsKey() const { return FBindsKey; }
    const QList<int>& WrittenColumns() const { return FWritten; }
    void BindTo(const TRec& rec, TOxSqliteStatement& statement) const
    {
        for (const TBinder& binder : FBinders)
            binder.Bind(rec, statement, binder.Parameter, *binder.Table, binder.Column);
    }

    // The statement's current row, its result columns being ReadColumns(),
    // into the record; the same record FromRow makes of the loaded row.
    void FromStatement(const TOxSqliteStatement& statement, const QList<int>& columns, TRec& rec) const
    {
        if (FReadsDirectly && &columns == &FRead) {
            FromStatementAt(statement, 0, rec);
            return;
        }
        // Some of the columns (a delete's look at a row): a column not read
        // gives its empty value, as from a row that does not carry it.
        if (FReadsDirectly && FReaders.size() <= 64) {
            int at[64];
            bool direct = true;
            for (std::size_t i = 0; i < FReaders.size() && direct; ++i) {
                const TReader& reader = FReaders[i];
                at[i] = int(columns.indexOf(reader.Column));
                // A pair of columns is read whole or not at all.
                if (reader.Width == 2)
                    direct = at[i] < 0 ? !columns.contains(reader.Column + 1)
                                       : at[i] + 1 < columns.size() && columns[at[i] + 1] == reader.Column + 1;
            }
            if (direct) {
                TRec kept = std::exchange(rec, TRec());
                for (std::size_t i = 0; i < FReaders.size(); ++i)
                    FReaders[i].Read(statement, at[i], *FReaders[i].Def, rec, nullptr, kept);
                return;
            }
        }
        TOxDBRow row(FTableNumber);
        LoadRow(statement, columns, row);
        FromRow(row, rec);
    }

    // The record from ReadColumns() placed at the statement's result column
    // first on (a joined table's part of the row). A text equal to the known
    // record's (the row before, an id read already) shares its text: a
    // folder's rows repeat their From end on every row. Other texts are
    // decoded into the blocks the record's texts held: a record read again
    // and again takes none anew.
    void FromStatementAt(const TOxSqliteStatement& statement, int first, TRec& rec, const TRec* known = nullptr) const
    {
        if (!FReadsDirectly)
            throw EInvalidOperation(
                QStringLiteral("%1 cannot be read from a joined row").arg(LocalSchemaTable(FTableNumber).Name));
        TRec kept = std::exchange(rec, TRec());
        for (const TReader& reader : FReaders)
            reader.Read(statement, first + reader.At, *reader.Def, rec, known, kept);
    }

private:
    struct TPlaced {
        TOxRecordColumn<TRec> Column;
        int Index;
    };
    struct TReader {
        void (*Read)(const TOxSqliteStatement& statement, int at, const TOxDBColumnDef& def, TRec& rec,
            const TRec* known, TRec& kept);
        // The result column among ReadColumns(), the table's column, its width.
        int At;
        const TOxDBColumnDef* Def;
        int Column;
        int Width;
    };
    struct TBinder {
        void (*Bind)(
            const TRec& rec, TOxSqliteStatement& statement, int parameter, const TOxDBTableDef& table, int column);
        const TOxDBTableDef* Table;
        int Column;
        int Parameter;
    };

    void PlaceBinders(const TOxDBTableDef& table)
    {
        std::vector<bool> written(table.Columns.size());
        for (const TPlaced& placed : FColumns) {
            if (!placed.Column.Put)
                continue;
            const bool fits = placed.Column.Bind
                && (placed.Column.Kind == rvkOther
                    || OxRecordColumnDetail::KindFits(placed.Column.Kind, table, placed.Index));
            for (int i = 0; i < placed.Column.Width && fits; ++i) {
                if (written[placed.Index + i])
                    FBindsDirectly = false;
                written[placed.Index + i] = true;
            }
            if (!fits)
                FBindsDirectly = false;
            FBinders.push_back({ placed.Column.Bind, &table, placed.Index, 0 });
        }
        if (!FBindsDirectly) {
            FBinders.clear();
            return;
        }
        std::sort(
            FBinders.begin(), FBinders.end(), [](const TBinder& a, const TBinder& b) { return a.Column < b.Column; });
        for (std::size_t column = 0; column < written.size(); ++column) {
            if (written[column])
                FWritten << int(column);
        }
        for (TBinder& binder : FBinders)
            binder.Parameter = int(FWritten.indexOf(binder.Column)) + 1;
        FBindsKey = table.PrimaryKey.size() == 1 && FWritten.contains(table.ColumnIndex(table.PrimaryKey.first()));
    }

    int FTableNumber = 0;
    std::vector<TPlaced> FColumns;
    QList<int> FRead;
    std::vector<TReader> FReaders;
    bool FReadsDirectly = true;
    QList<int> FWritten;
    std::vector<TBinder> FBinders;
    bool FBindsDirectly = true;
    bool FBindsKey = false;
};

// The mapping of one record type: its table, the columns it reads, and the
// two routines that move it to a row and back, all made from its declared
// columns (Declared()). Reading starts from an empty record.
template <class TRec> struct TOxRecordMap;

template <class TRec, int Table> struct TOxDeclaredRecordMap {
    static constexpr int TableNumber = Table;
    static const QList<int>& ReadColumns() { return TOxRecordMap<TRec>::Declared().ReadColumns(); }
    static void ToRow(const TRec& rec, TOxDBRow& row) { TOxRecordMap<TRec>::Declared().ToRow(rec, row); }
    static void FromRow(const TOxDBRow& row, TRec& rec) { TOxRecordMap<TRec>::Declared().FromRow(row, rec); }
    static void FromStatement(const TOxSqliteStatement& statement, const QList<int>& columns, TRec& rec)
    {
        TOxRecordMap<TRec>::Declared().FromStatement(statement, columns, rec);
    }
    static void FromStatementAt(const TOxSqliteStatement& statement, int first, TRec& rec, const TRec* known = nullptr)
    {
        TOxRecordMap<TRec>::Declared().FromStatementAt(statement, first, rec, known);
    }
};

template <> struct TOxRecordMap<TOxCvItemRec> : TOxDeclaredRecordMap<TOxCvItemRec, tnItems> {
    static const TOxRecordColumns<TOxCvItemRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvRelshipRec> : TOxDeclaredRecordMap<TOxCvRelshipRec, tnRelationships> {
    static const TOxRecordColumns<TOxCvRelshipRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvAssociationRec> : TOxDeclaredRecordMap<TOxCvAssociationRec, tnAssociations> {
    static const TOxRecordColumns<TOxCvAssociationRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvTrashRelshipRec> : TOxDeclaredRecordMap<TOxCvTrashRelshipRec, tnTrashRelships> {
    static const TOxRecordColumns<TOxCvTrashRelshipRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvDocBaseItemRec> : TOxDeclaredRecordMap<TOxCvDocBaseItemRec, tnDocBaseItems> {
    static const TOxRecordColumns<TOxCvDocBaseItemRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvFileItemRec> : TOxDeclaredRecordMap<TOxCvFileItemRec, tnFileItems> {
    static const TOxRecordColumns<TOxCvFileItemRec>& Declared();
};

template <> struct TOxRecordMap<TOxCAttribTypeItemRec> : TOxDeclaredRecordMap<TOxCAttribTypeItemRec, tnCAttribTypes> {
    static const TOxRecordColumns<TOxCAttribTypeItemRec>& Declared();
};

template <>
struct TOxRecordMap<TOxItemCAttribSetTypeExtnRec>
    : TOxDeclaredRecordMap<TOxItemCAttribSetTypeExtnRec, tnItemCAttribSetTypeExtns> {
    static const TOxRecordColumns<TOxItemCAttribSetTypeExtnRec>& Declared();
};

template <>
struct TOxRecordMap<TOxItemCAttribValueExtnRec>
    : TOxDeclaredRecordMap<TOxItemCAttribValueExtnRec, tnItemCAttribValueExtns> {
    static const TOxRecordColumns<TOxItemCAttribValueExtnRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvExtensionRec> : TOxDeclaredRecordMap<TOxCvExtensionRec, tnExtensions> {
    static const TOxRecordColumns<TOxCvExtensionRec>& Declared();
};

template <>
struct TOxRecordMap<TOxCvLocalRepositoryItemRec>
    : TOxDeclaredRecordMap<TOxCvLocalRepositoryItemRec, tnLocalRepositories> {
    static const TOxRecordColumns<TOxCvLocalRepositoryItemRec>& Declared();
};

template <>
struct TOxRecordMap<TOxCvServerRepositoryItemRec>
    : TOxDeclaredRecordMap<TOxCvServerRepositoryItemRec, tnServerRepositories> {
    static const TOxRecordColumns<TOxCvServerRepositoryItemRec>& Declared();
};

template <>
struct TOxRecordMap<TOxAccessControlExtnRec> : TOxDeclaredRecordMap<TOxAccessControlExtnRec, tnAccessControlExtns> {
    static const TOxRecordColumns<TOxAccessControlExtnRec>& Declared();
};

template <> struct TOxRecordMap<TOxLockExtnRec> : TOxDeclaredRecordMap<TOxLockExtnRec, tnLockExtns> {
    static const TOxRecordColumns<TOxLockExtnRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvEmailItemRec> : TOxDeclaredRecordMap<TOxCvEmailItemRec, tnEmails> {
    static const TOxRecordColumns<TOxCvEmailItemRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvNoteItemRec> : TOxDeclaredRecordMap<TOxCvNoteItemRec, tnNotes> {
    static const TOxRecordColumns<TOxCvNoteItemRec>& Declared();
};

template <> struct TOxRecordMap<TOxDynSiteParamRec> : TOxDeclaredRecordMap<TOxDynSiteParamRec, tnDynSiteParams> {
    static const TOxRecordColumns<TOxDynSiteParamRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvDirWatcherItemRec> : TOxDeclaredRecordMap<TOxCvDirWatcherItemRec, tnDirWatchers> {
    static const TOxRecordColumns<TOxCvDirWatcherItemRec>& Declared();
};

template <> struct TOxRecordMap<TOxIndexServiceReq> : TOxDeclaredRecordMap<TOxIndexServiceReq, tnIndexServiceReqs> {
    static const TOxRecordColumns<TOxIndexServiceReq>& Declared();
};

template <> struct TOxRecordMap<TOxKIQFModification> : TOxDeclaredRecordMap<TOxKIQFModification, tnKIQFModifications> {
    static const TOxRecordColumns<TOxKIQFModification>& Declared();
};

template <> struct TOxRecordMap<TOxKeywordIndexDBRec> : TOxDeclaredRecordMap<TOxKeywordIndexDBRec, tnKeywordIndex> {
    static const TOxRecordColumns<TOxKeywordIndexDBRec>& Declared();
};

template <> struct TOxRecordMap<TOxKeywordIndexRec> : TOxDeclaredRecordMap<TOxKeywordIndexRec, tnKeywordIndex> {
    static const TOxRecordColumns<TOxKeywordIndexRec>& Declared();
};

template <> struct TOxRecordMap<TOxKeywordExtnRec> : TOxDeclaredRecordMap<TOxKeywordExtnRec, tnKeywordExtns> {
    static const TOxRecordColumns<TOxKeywordExtnRec>& Declared();
};

template <> struct TOxRecordMap<TOxHighlightRec> : TOxDeclaredRecordMap<TOxHighlightRec, tnHighlights> {
    static const TOxRecordColumns<TOxHighlightRec>& Declared();
};

template <> struct TOxRecordMap<TOxHighlightedDocRec> : TOxDeclaredRecordMap<TOxHighlightedDocRec, tnHighlightedDocs> {
    static const TOxRecordColumns<TOxHighlightedDocRec>& Declared();
    // For a caller that asks for the document without its page content.
    static const QList<int>& ReadColumnsWithoutContent();
};

template <>
struct TOxRecordMap<TOxHighlightedDocSmryRec> : TOxDeclaredRecordMap<TOxHighlightedDocSmryRec, tnHighlightedDocs> {
    static const TOxRecordColumns<TOxHighlightedDocSmryRec>& Declared();
};

template <>
struct TOxRecordMap<TOxReferenceFormatFieldRec>
    : TOxDeclaredRecordMap<TOxReferenceFormatFieldRec, tnReferenceFormatFields> {
    static const TOxRecordColumns<TOxReferenceFormatFieldRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvTaskRec> : TOxDeclaredRecordMap<TOxCvTaskRec, tnTasks> {
    static const TOxRecordColumns<TOxCvTaskRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvAlarmRec> : TOxDeclaredRecordMap<TOxCvAlarmRec, tnAlarms> {
    static const TOxRecordColumns<TOxCvAlarmRec>& Declared();
};

template <>
struct TOxRecordMap<TOxCvRecurrenceExtnRec> : TOxDeclaredRecordMap<TOxCvRecurrenceExtnRec, tnRecurrenceExtns> {
    static const TOxRecordColumns<TOxCvRecurrenceExtnRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvDiscServerRec> : TOxDeclaredRecordMap<TOxCvDiscServerRec, tnDiscussionServers> {
    static const TOxRecordColumns<TOxCvDiscServerRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvDiscGroupRec> : TOxDeclaredRecordMap<TOxCvDiscGroupRec, tnDiscussionGroups> {
    static const TOxRecordColumns<TOxCvDiscGroupRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvDiscPostingRec> : TOxDeclaredRecordMap<TOxCvDiscPostingRec, tnDiscussionPostings> {
    static const TOxRecordColumns<TOxCvDiscPostingRec>& Declared();
};

template <> struct TOxRecordMap<TOxCvSearchItemRec> : TOxDeclaredRecordMap<TOxCvSearchItemRec, tnSearches> {
    static const TOxRecordColumns<TOxCvSearchItemRec>& Declared();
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

// Binds the value of each column to parameter 1, 2, ... in that order.
void BindRowValues(
    TOxSqliteStatement& statement, const TOxDBRow& row, const QList<int>& columns, int firstParameter = 1);
// Binds a key (text, integer) to a parameter.
void BindKey(TOxSqliteStatement& statement, int parameter, const QVariant& key);
inline void BindKey(TOxSqliteStatement& statement, int parameter, const QString& key)
{
    statement.BindText(parameter, key);
}
template <class T>
    requires std::is_integral_v<T>
void BindKey(TOxSqliteStatement& statement, int parameter, T key)
{
    statement.BindInt64(parameter, qint64(key));
}

// The row whose key column holds key, with the given columns; false (the row
// cleared) when there is none.
bool ReadRowByKey(TOxDBDataSet& dataSet, const QVariant& key, const QList<int>& columns, TOxDBRow& row);
bool RowExists(TOxDBDataSet& dataSet, int tableNumber, const QVariant& key);
// Appends the row with the columns it carries; answers the new row's rowid
// (the DocId of a highlighted document that had none).
qint64 InsertRow(TOxDBDataSet& dataSet, const TOxDBRow& row);
// Appends the row unless a row has its key already (nothing is changed
// then); true when it was appended. One statement where a look-up before the
// insert would seek the key twice.
bool InsertRowIfNew(TOxDBDataSet& dataSet, const TOxDBRow& row);
// Sets the carried columns of the row whose key is the row's key; false when
// no row had that key.
bool UpdateRow(TOxDBDataSet& dataSet, const TOxDBRow& row);
// Appends the row or, when a row has its key, updates that one; true when it
// was appended. Only the key's conflict makes it an update: any other
// constraint fails the write.
bool WriteRow(TOxDBDataSet& dataSet, const TOxDBRow& row);
// False when no row had that key.
bool DeleteRowByKey(TOxDBDataSet& dataSet, int tableNumber, const QVariant& key);

// The statement selecting those columns of the row whose key column holds
// the key, the key bound; the caller steps and resets it.
TOxSqliteStatement& RowByKeyStatement(
    TOxDBDataSet& dataSet, int tableNumber, const QList<int>& columns, const QVariant& key);
// The key of that statement, for a caller that keeps it.
TOxStatementKey RowByKeyStatementKey(int tableNumber, const QList<int>& columns);

template <class TRec, class TKey>
bool ReadRecByKey(TOxDBDataSet& dataSet, const TKey& key, TRec& rec,
    const QList<int>& columns = TOxRecordMap<TRec>::ReadColumns())
{
    const QList<int>& all = TOxRecordMap<TRec>::ReadColumns();
    TOxSqliteStatement* statement = nullptr;
    if (&columns == &all) {
        // Found by its number: a record read by its key is the commonest read.
        static const TOxStatementKey select = RowByKeyStatementKey(TOxRecordMap<TRec>::TableNumber, all);
        statement = &dataSet.StatementToBindWhole(select);
        BindKey(*statement, 1, key);
    } else
        statement = &RowByKeyStatement(dataSet, TOxRecordMap<TRec>::TableNumber, columns, QVariant(key));
    TOxStatementReset use(*statement);
    if (!statement->Step()) {
        rec = TRec();
        return false;
    }
    TOxRecordMap<TRec>::FromStatement(*statement, columns, rec);
    return true;
}

// The statement InsertRowIfNew runs for a row carrying those columns.
TOxStatementKey InsertRowIfNewStatementKey(int tableNumber, const QList<int>& columns);

// InsertRowIfNew of the record's row, its values bound straight from the
// record where its mapping allows: most written records are new, and a row
// made for each cost more than its bind.
template <class TRec> bool InsertRecIfNew(TOxDBDataSet& dataSet, const TRec& rec)
{
    const TOxRecordColumns<TRec>& declared = TOxRecordMap<TRec>::Declared();
    if (!declared.BindsDirectly())
        return InsertRowIfNew(dataSet, RecToRow(rec));
    static const TOxStatementKey insert
        = InsertRowIfNewStatementKey(TOxRecordMap<TRec>::TableNumber, declared.WrittenColumns());
    TOxSqliteStatement& statement = dataSet.StatementToBindWhole(insert);
    TOxStatementReset use(statement);
    declared.BindTo(rec, statement);
    statement.Step();
    return dataSet.Connection().Changes() > 0;
}

// True when the row was appended.
template <class TRec> bool WriteRec(TOxDBDataSet& dataSet, const TRec& rec)
{
    if (!TOxRecordMap<TRec>::Declared().BindsKey())
        return WriteRow(dataSet, RecToRow(rec));
    if (InsertRecIfNew(dataSet, rec))
        return true;
    UpdateRow(dataSet, RecToRow(rec));
    return false;
}

// The text a column of the table stores for value: cut to its size unless
// kept whole; raises as TOxDBRow::SetText does.
QString StoredColumnText(int tableNumber, int column, const QString& value);
