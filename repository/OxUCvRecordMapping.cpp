#include "OxUCvRecordMapping.h"

#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr int OxIdColumnSize = 38;
constexpr double OxMoneyScale = 10000.0;

bool IsIntegerType(TOxDBFieldType type)
{
    return type == dftWord || type == dftInteger || type == dftLargeInt || type == dftAutoInc;
}

bool IsDateTimeType(TOxDBFieldType type)
{
    return type == dftTimestamp || type == dftDate || type == dftTime;
}

bool IsTextType(TOxDBFieldType type)
{
    return type == dftVarChar || type == dftChar || type == dftMemo;
}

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
    if (size <= 0 || text.size() <= size)
        return text;
    int length = size;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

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

QString KeyWhere(const TOxDBTableDef& table, int keyColumn, int parameter)
{
    return QStringLiteral("%1 = ?%2").arg(OxSqlName(table.Columns.at(keyColumn).Name)).arg(parameter);
}

QList<int> ColumnsExcept(int tableNumber, const QStringList& names)
{
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    QList<int> columns;
    for (int i = 0; i < table.Columns.size(); ++i) {
        if (!names.contains(table.Columns[i].Name))
            columns << i;
    }
    return columns;
}

QList<int> ColumnsNamed(int tableNumber, const QStringList& names)
{
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    QList<int> columns;
    for (const QString& name : names)
        columns << table.ColumnIndex(name);
    std::sort(columns.begin(), columns.end());
    return columns;
}

} // namespace

// ---- TOxDBRow ----

TOxDBRow::TOxDBRow(int tableNumber)
    : FTableNumber(tableNumber)
    , FTable(&LocalSchemaTable(tableNumber))
    , FValues(FTable->Columns.size())
    , FCarried(FTable->Columns.size(), false)
{
}

const TOxDBColumnDef& TOxDBRow::Column(int column) const
{
    if (column < 0 || column >= FTable->Columns.size())
        throw EInvalidOperation(QStringLiteral("%1 has no column %2").arg(FTable->Name).arg(column));
    return FTable->Columns[column];
}

QString TOxDBRow::ColumnName(int column) const
{
    return Column(column).Name;
}

void TOxDBRow::CheckFamily(int column, bool fits, const char* what) const
{
    if (!fits) {
        throw EInvalidOperation(QStringLiteral("Column %1.%2 does not hold %3")
                                    .arg(FTable->Name, FTable->Columns[column].Name, QLatin1String(what)));
    }
}

QList<int> TOxDBRow::Columns() const
{
    QList<int> columns;
    for (int i = 0; i < FCarried.size(); ++i) {
        if (FCarried[i])
            columns << i;
    }
    return columns;
}

bool TOxDBRow::Carries(int column) const
{
    return column >= 0 && column < FCarried.size() && FCarried[column];
}

void TOxDBRow::Clear()
{
    for (int i = 0; i < FValues.size(); ++i) {
        FValues[i] = QVariant();
        FCarried[i] = false;
    }
}

QVariant TOxDBRow::StoredValue(int column) const
{
    Column(column);
    return FValues[column];
}

void TOxDBRow::Set(int column, QVariant value)
{
    FValues[column] = std::move(value);
    FCarried[column] = true;
}

void TOxDBRow::SetStoredValue(int column, const QVariant& value)
{
    Column(column);
    Set(column, value);
}

void TOxDBRow::SetNull(int column)
{
    Column(column);
    Set(column, QVariant());
}

void TOxDBRow::SetInteger(int column, qint64 value)
{
    CheckFamily(column, IsIntegerType(Column(column).FieldType), "an integer");
    Set(column, value);
}

void TOxDBRow::SetBoolean(int column, bool value)
{
    CheckFamily(column, Column(column).FieldType == dftBoolean, "a Boolean");
    Set(column, qint64(value ? 1 : 0));
}

void TOxDBRow::SetDateTime(int column, TOxDateTime value)
{
    const TOxDBFieldType type = Column(column).FieldType;
    CheckFamily(column, IsDateTimeType(type), "a date-time");
    qint64 msecs = value.ToMSecs();
    const qint64 midnight = FloorDiv(msecs, TOxDateTime::MSecsPerDay) * TOxDateTime::MSecsPerDay;
    if (type == dftDate)
        msecs = midnight;
    else if (type == dftTime)
        msecs -= midnight;
    Set(column, msecs);
}

void TOxDBRow::SetFloat(int column, double value)
{
    CheckFamily(column, Column(column).FieldType == dftFloat, "a float");
    Set(column, value);
}

void TOxDBRow::SetMoney(int column, double value)
{
    CheckFamily(column, Column(column).FieldType == dftNumeric, "money");
    const double scaled = std::round(value * OxMoneyScale);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) {
        throw EOxRepositoryException(
            QStringLiteral("Value %1 does not fit %2.%3").arg(value).arg(FTable->Name, FTable->Columns[column].Name),
            reInvalidParameter);
    }
    Set(column, qint64(scaled));
}

void TOxDBRow::SetText(int column, const QString& value)
{
    const TOxDBColumnDef& def = Column(column);
    CheckFamily(column, IsTextType(def.FieldType), "text");
    if (def.Size == OxIdColumnSize && value.size() > OxIdColumnSize) {
        throw EOxRepositoryException(QStringLiteral("Value \"%1\" of %2.%3 is longer than %4 characters")
                                         .arg(value, FTable->Name, def.Name)
                                         .arg(OxIdColumnSize),
            reInvalidParameter);
    }
    Set(column, def.Whole ? value : CutText(value, def.Size));
}

void TOxDBRow::SetBlob(int column, const QByteArray& value)
{
    CheckFamily(column, Column(column).FieldType == dftBlob, "a blob");
    Set(column, value);
}

void TOxDBRow::SetRQId(int column, const TOxRQId& value)
{
    SetText(column, value.ReposId);
    SetText(column + 1, value.EntityId);
}

bool TOxDBRow::IsNull(int column) const
{
    Column(column);
    return !FValues[column].isValid();
}

qint64 TOxDBRow::Integer(int column) const
{
    CheckFamily(column, IsIntegerType(Column(column).FieldType), "an integer");
    return FValues[column].toLongLong();
}

bool TOxDBRow::Boolean(int column) const
{
    CheckFamily(column, Column(column).FieldType == dftBoolean, "a Boolean");
    return FValues[column].toLongLong() != 0;
}

TOxDateTime TOxDBRow::DateTime(int column) const
{
    CheckFamily(column, IsDateTimeType(Column(column).FieldType), "a date-time");
    return TOxDateTime::FromMSecs(FValues[column].toLongLong());
}

double TOxDBRow::Float(int column) const
{
    CheckFamily(column, Column(column).FieldType == dftFloat, "a float");
    return FValues[column].toDouble();
}

double TOxDBRow::Money(int column) const
{
    CheckFamily(column, Column(column).FieldType == dftNumeric, "money");
    return double(FValues[column].toLongLong()) / OxMoneyScale;
}

QString TOxDBRow::Text(int column) const
{
    CheckFamily(column, IsTextType(Column(column).FieldType), "text");
    return FValues[column].toString();
}

QByteArray TOxDBRow::Blob(int column) const
{
    CheckFamily(column, Column(column).FieldType == dftBlob, "a blob");
    return FValues[column].toByteArray();
}

TOxRQId TOxDBRow::RQId(int column) const
{
    return MakeRQId(Text(column), Text(column + 1));
}

QList<int> AllColumns(int tableNumber)
{
    QList<int> columns;
    for (int i = 0; i < LocalSchemaTable(tableNumber).Columns.size(); ++i)
        columns << i;
    return columns;
}

// ---- Record maps: field n to column n unless said otherwise ----

void TOxRecordMap<TOxCvItemRec>::ToRow(const TOxCvItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetInteger(1, rec.ItemType);
    row.SetBoolean(2, rec.IsEmbedded);
    row.SetBoolean(3, rec.HasChildren);
    row.SetBoolean(4, rec.HasAttachments);
    row.SetInteger(5, rec.ItemFlags);
    row.SetInteger(6, rec.ChildrenSortStyle);
    row.SetDateTime(7, rec.CreatedTimestamp);
    row.SetDateTime(8, rec.LastModified);
    row.SetDateTime(9, rec.LastIndexed);
    row.SetText(10, rec.Category);
    row.SetText(11, rec.Descrip);
    row.SetInteger(12, rec.ImageIndex);
    row.SetInteger(13, rec.DuplicateCaptionsHolding);
    row.SetInteger(14, rec.DuplicateCaptionsReference);
    row.SetInteger(15, rec.DuplicateCaptionsEmbedding);
    row.SetText(16, rec.OwnerId);
}

void TOxRecordMap<TOxCvItemRec>::FromRow(const TOxDBRow& row, TOxCvItemRec& rec)
{
    rec = TOxCvItemRec();
    rec.Id = row.Text(0);
    rec.ItemType = quint8(row.Integer(1));
    rec.IsEmbedded = row.Boolean(2);
    rec.HasChildren = row.Boolean(3);
    rec.HasAttachments = row.Boolean(4);
    rec.ItemFlags = qint32(row.Integer(5));
    rec.ChildrenSortStyle = quint16(row.Integer(6));
    rec.CreatedTimestamp = row.DateTime(7);
    rec.LastModified = row.DateTime(8);
    rec.LastIndexed = row.DateTime(9);
    rec.Category = row.Text(10);
    rec.Descrip = row.Text(11);
    rec.ImageIndex = qint32(row.Integer(12));
    rec.DuplicateCaptionsHolding = quint16(row.Integer(13));
    rec.DuplicateCaptionsReference = quint16(row.Integer(14));
    rec.DuplicateCaptionsEmbedding = quint16(row.Integer(15));
    rec.OwnerId = row.Text(16);
}

void TOxRecordMap<TOxCvRelshipRec>::ToRow(const TOxCvRelshipRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetInteger(1, rec.RelationshipType);
    row.SetInteger(2, rec.RelationshipNature);
    row.SetRQId(3, rec.FromItem);
    row.SetRQId(5, rec.ToItem);
    row.SetText(7, rec.Caption);
    row.SetInteger(8, rec.SeqNr);
    row.SetDateTime(9, rec.CreatedTimestamp);
    row.SetDateTime(10, rec.LastModified);
    row.SetInteger(11, rec.RelationshipFlags);
}

void TOxRecordMap<TOxCvRelshipRec>::FromRow(const TOxDBRow& row, TOxCvRelshipRec& rec)
{
    rec = TOxCvRelshipRec();
    rec.Id = row.Text(0);
    rec.RelationshipType = quint8(row.Integer(1));
    rec.RelationshipNature = quint8(row.Integer(2));
    rec.FromItem = row.RQId(3);
    rec.ToItem = row.RQId(5);
    rec.Caption = row.Text(7);
    rec.SeqNr = qint32(row.Integer(8));
    rec.CreatedTimestamp = row.DateTime(9);
    rec.LastModified = row.DateTime(10);
    rec.RelationshipFlags = qint32(row.Integer(11));
}

void TOxRecordMap<TOxCvAssociationRec>::ToRow(const TOxCvAssociationRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetInteger(1, rec.Strength);
    row.SetInteger(2, rec.Direction);
    row.SetInteger(3, rec.LineType);
    row.SetInteger(4, rec.AssnFlags);
    row.SetText(5, rec.DescriptionText);
    row.SetRQId(6, rec.FromRelship);
    row.SetRQId(8, rec.ToRelship);
}

void TOxRecordMap<TOxCvAssociationRec>::FromRow(const TOxDBRow& row, TOxCvAssociationRec& rec)
{
    rec = TOxCvAssociationRec();
    rec.Id = row.Text(0);
    rec.Strength = qint32(row.Integer(1));
    rec.Direction = qint16(row.Integer(2));
    rec.LineType = qint16(row.Integer(3));
    rec.AssnFlags = qint32(row.Integer(4));
    rec.DescriptionText = row.Text(5);
    rec.FromRelship = row.RQId(6);
    rec.ToRelship = row.RQId(8);
}

void TOxRecordMap<TOxCvTrashRelshipRec>::ToRow(const TOxCvTrashRelshipRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetRQId(1, rec.OriginalParent);
    row.SetRQId(3, rec.OriginalRelship);
    row.SetInteger(5, rec.OriginalContainingRelshipNature);
}

void TOxRecordMap<TOxCvTrashRelshipRec>::FromRow(const TOxDBRow& row, TOxCvTrashRelshipRec& rec)
{
    rec = TOxCvTrashRelshipRec();
    rec.Id = row.Text(0);
    rec.OriginalParent = row.RQId(1);
    rec.OriginalRelship = row.RQId(3);
    rec.OriginalContainingRelshipNature = quint8(row.Integer(5));
}

const QList<int>& TOxRecordMap<TOxCvDocBaseItemRec>::ReadColumns()
{
    static const QList<int> columns = ColumnsExcept(tnDocBaseItems, { QStringLiteral("Content") });
    return columns;
}

void TOxRecordMap<TOxCvDocBaseItemRec>::ToRow(const TOxCvDocBaseItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetInteger(1, rec.FileSize);
    row.SetDateTime(2, rec.FileCreatedDate);
    row.SetDateTime(3, rec.FileLastModified);
    row.SetDateTime(4, rec.FileLastAccessed);
    row.SetText(5, rec.Author);
    row.SetText(6, rec.AuthorEmail);
    row.SetInteger(7, rec.SelfRating);
    row.SetInteger(8, rec.LastViewDurn);
    row.SetInteger(9, rec.CumViewDurn);
    row.SetInteger(10, rec.NativeAppId);
    row.SetText(11, rec.NativeAppItemId);
    row.SetText(12, rec.ContentFileExtn);
    row.SetInteger(13, rec.ContentSize);
}

void TOxRecordMap<TOxCvDocBaseItemRec>::FromRow(const TOxDBRow& row, TOxCvDocBaseItemRec& rec)
{
    rec = TOxCvDocBaseItemRec();
    rec.Id = row.Text(0);
    rec.FileSize = row.Integer(1);
    rec.FileCreatedDate = row.DateTime(2);
    rec.FileLastModified = row.DateTime(3);
    rec.FileLastAccessed = row.DateTime(4);
    rec.Author = row.Text(5);
    rec.AuthorEmail = row.Text(6);
    rec.SelfRating = quint16(row.Integer(7));
    rec.LastViewDurn = qint32(row.Integer(8));
    rec.CumViewDurn = qint32(row.Integer(9));
    rec.NativeAppId = qint32(row.Integer(10));
    rec.NativeAppItemId = row.Text(11);
    rec.ContentFileExtn = row.Text(12);
    rec.ContentSize = row.Integer(13);
}

const QList<int>& TOxRecordMap<TOxCvFileItemRec>::ReadColumns()
{
    static const QList<int> columns
        = ColumnsExcept(tnFileItems, { QStringLiteral("HashedUrl"), QStringLiteral("HashedResolvedUrl") });
    return columns;
}

void TOxRecordMap<TOxCvFileItemRec>::ToRow(const TOxCvFileItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.Url);
    row.SetText(2, rec.ResolvedUrl);
    row.SetText(3, rec.SourceUrl);
    row.SetInteger(4, rec.FileItemFlags);
    row.SetInteger(5, rec.PopupFlags);
    row.SetInteger(6, rec.BrowserFlags);
    row.SetText(7, rec.EncryptedUserName);
    row.SetText(8, rec.EncryptedPassword);
    row.SetInteger(9, rec.OfflineLinksDepth);
    row.SetInteger(10, rec.OfflineWebCacheId);
    row.SetInteger(11, HashUrl(rec.Url));
    row.SetInteger(12, HashUrl(rec.ResolvedUrl));
}

void TOxRecordMap<TOxCvFileItemRec>::FromRow(const TOxDBRow& row, TOxCvFileItemRec& rec)
{
    rec = TOxCvFileItemRec();
    rec.Id = row.Text(0);
    rec.Url = row.Text(1);
    rec.ResolvedUrl = row.Text(2);
    rec.SourceUrl = row.Text(3);
    rec.FileItemFlags = qint32(row.Integer(4));
    rec.PopupFlags = qint32(row.Integer(5));
    rec.BrowserFlags = qint32(row.Integer(6));
    rec.EncryptedUserName = row.Text(7);
    rec.EncryptedPassword = row.Text(8);
    rec.OfflineLinksDepth = qint32(row.Integer(9));
    rec.OfflineWebCacheId = row.Integer(10);
}

void TOxRecordMap<TOxCAttribTypeItemRec>::ToRow(const TOxCAttribTypeItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetInteger(1, rec.ValueType);
    row.SetInteger(2, rec.CAFlags);
    row.SetText(3, rec.RestrictedValues);
}

void TOxRecordMap<TOxCAttribTypeItemRec>::FromRow(const TOxDBRow& row, TOxCAttribTypeItemRec& rec)
{
    rec = TOxCAttribTypeItemRec();
    rec.Id = row.Text(0);
    rec.ValueType = quint8(row.Integer(1));
    rec.CAFlags = qint32(row.Integer(2));
    rec.RestrictedValues = row.Text(3);
}

void TOxRecordMap<TOxItemCAttribSetTypeExtnRec>::ToRow(const TOxItemCAttribSetTypeExtnRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.ExtnId);
    row.SetText(1, rec.SetId);
}

void TOxRecordMap<TOxItemCAttribSetTypeExtnRec>::FromRow(const TOxDBRow& row, TOxItemCAttribSetTypeExtnRec& rec)
{
    rec = TOxItemCAttribSetTypeExtnRec();
    rec.ExtnId = row.Text(0);
    rec.SetId = row.Text(1);
}

void TOxRecordMap<TOxItemCAttribValueExtnRec>::ToRow(const TOxItemCAttribValueExtnRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.ExtnId);
    row.SetText(1, rec.TypeId);
    row.SetInteger(2, rec.ValueType);
}

void TOxRecordMap<TOxItemCAttribValueExtnRec>::FromRow(const TOxDBRow& row, TOxItemCAttribValueExtnRec& rec)
{
    rec = TOxItemCAttribValueExtnRec();
    rec.ExtnId = row.Text(0);
    rec.TypeId = row.Text(1);
    rec.ValueType = qint16(row.Integer(2));
}

void TOxRecordMap<TOxCvExtensionRec>::ToRow(const TOxCvExtensionRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.ItemId);
    row.SetInteger(2, rec.ExtnType);
    row.SetDateTime(3, rec.CreatedTimestamp);
    row.SetDateTime(4, rec.LastModified);
}

void TOxRecordMap<TOxCvExtensionRec>::FromRow(const TOxDBRow& row, TOxCvExtensionRec& rec)
{
    rec = TOxCvExtensionRec();
    rec.Id = row.Text(0);
    rec.ItemId = row.Text(1);
    rec.ExtnType = quint8(row.Integer(2));
    rec.CreatedTimestamp = row.DateTime(3);
    rec.LastModified = row.DateTime(4);
}

void TOxRecordMap<TOxCvLocalRepositoryItemRec>::ToRow(const TOxCvLocalRepositoryItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.DBDirectory);
    row.SetText(2, rec.TmpDirectory);
    row.SetText(3, rec.LocalWorkDirectory);
    row.SetBoolean(4, rec.Enabled);
}

void TOxRecordMap<TOxCvLocalRepositoryItemRec>::FromRow(const TOxDBRow& row, TOxCvLocalRepositoryItemRec& rec)
{
    rec = TOxCvLocalRepositoryItemRec();
    rec.Id = row.Text(0);
    rec.DBDirectory = row.Text(1);
    rec.TmpDirectory = row.Text(2);
    rec.LocalWorkDirectory = row.Text(3);
    rec.Enabled = row.Boolean(4);
}

void TOxRecordMap<TOxCvServerRepositoryItemRec>::ToRow(const TOxCvServerRepositoryItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.HostName);
    row.SetInteger(2, rec.Port);
    row.SetText(3, rec.UserName);
    row.SetText(4, rec.EncryptedPassword);
    row.SetText(5, rec.AuthenticationMethod);
    row.SetText(6, rec.DatabaseName);
    row.SetInteger(7, rec.SvrReposFlags);
    row.SetInteger(8, rec.ConnectTimeout);
    row.SetInteger(9, rec.ReadTimeout);
    row.SetText(10, rec.LocalWorkDirectory);
    row.SetBoolean(11, rec.Enabled);
}

void TOxRecordMap<TOxCvServerRepositoryItemRec>::FromRow(const TOxDBRow& row, TOxCvServerRepositoryItemRec& rec)
{
    rec = TOxCvServerRepositoryItemRec();
    rec.Id = row.Text(0);
    rec.HostName = row.Text(1);
    rec.Port = qint32(row.Integer(2));
    rec.UserName = row.Text(3);
    rec.EncryptedPassword = row.Text(4);
    rec.AuthenticationMethod = row.Text(5);
    rec.DatabaseName = row.Text(6);
    rec.SvrReposFlags = qint32(row.Integer(7));
    rec.ConnectTimeout = qint32(row.Integer(8));
    rec.ReadTimeout = qint32(row.Integer(9));
    rec.LocalWorkDirectory = row.Text(10);
    rec.Enabled = row.Boolean(11);
}

void TOxRecordMap<TOxAccessControlExtnRec>::ToRow(const TOxAccessControlExtnRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.ExtnId);
    row.SetInteger(1, rec.AccessMode);
    row.SetInteger(2, rec.GranteeType);
    row.SetText(3, rec.GranteeId);
    row.SetInteger(4, rec.Permissions);
    row.SetInteger(5, rec.SeqNr);
}

void TOxRecordMap<TOxAccessControlExtnRec>::FromRow(const TOxDBRow& row, TOxAccessControlExtnRec& rec)
{
    rec = TOxAccessControlExtnRec();
    rec.ExtnId = row.Text(0);
    rec.AccessMode = qint16(row.Integer(1));
    rec.GranteeType = qint16(row.Integer(2));
    rec.GranteeId = row.Text(3);
    rec.Permissions = qint32(row.Integer(4));
    rec.SeqNr = qint32(row.Integer(5));
}

void TOxRecordMap<TOxLockExtnRec>::ToRow(const TOxLockExtnRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.ExtnId);
    row.SetText(1, rec.RelshipId);
    row.SetText(2, rec.ContentFilePath);
    row.SetText(3, rec.UserId);
    row.SetText(4, rec.UserName);
    row.SetText(5, rec.Comment);
}

void TOxRecordMap<TOxLockExtnRec>::FromRow(const TOxDBRow& row, TOxLockExtnRec& rec)
{
    rec = TOxLockExtnRec();
    rec.ExtnId = row.Text(0);
    rec.RelshipId = row.Text(1);
    rec.ContentFilePath = row.Text(2);
    rec.UserId = row.Text(3);
    rec.UserName = row.Text(4);
    rec.Comment = row.Text(5);
}

void TOxRecordMap<TOxCvEmailItemRec>::ToRow(const TOxCvEmailItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.MessageId);
    row.SetText(2, rec.FromRaw);
    row.SetText(3, rec.ToRaw);
    row.SetText(4, rec.CCRaw);
    row.SetText(5, rec.BCCRaw);
    row.SetDateTime(6, rec.SendTimeStamp);
    row.SetDateTime(7, rec.RecvTimeStamp);
    row.SetInteger(8, rec.Importance);
    row.SetText(9, rec.Subject);
}

void TOxRecordMap<TOxCvEmailItemRec>::FromRow(const TOxDBRow& row, TOxCvEmailItemRec& rec)
{
    rec = TOxCvEmailItemRec();
    rec.Id = row.Text(0);
    rec.MessageId = row.Text(1);
    rec.FromRaw = row.Text(2);
    rec.ToRaw = row.Text(3);
    rec.CCRaw = row.Text(4);
    rec.BCCRaw = row.Text(5);
    rec.SendTimeStamp = row.DateTime(6);
    rec.RecvTimeStamp = row.DateTime(7);
    rec.Importance = qint16(row.Integer(8));
    rec.Subject = row.Text(9);
}

void TOxRecordMap<TOxCvNoteItemRec>::ToRow(const TOxCvNoteItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetInteger(1, rec.NoteFlags);
    row.SetInteger(2, rec.NoteFormat);
}

void TOxRecordMap<TOxCvNoteItemRec>::FromRow(const TOxDBRow& row, TOxCvNoteItemRec& rec)
{
    rec = TOxCvNoteItemRec();
    rec.Id = row.Text(0);
    rec.NoteFlags = qint32(row.Integer(1));
    rec.NoteFormat = quint8(row.Integer(2));
}

void TOxRecordMap<TOxDynSiteParamRec>::ToRow(const TOxDynSiteParamRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.BaseURL);
    row.SetText(2, rec.ParamName);
}

void TOxRecordMap<TOxDynSiteParamRec>::FromRow(const TOxDBRow& row, TOxDynSiteParamRec& rec)
{
    rec = TOxDynSiteParamRec();
    rec.Id = row.Text(0);
    rec.BaseURL = row.Text(1);
    rec.ParamName = row.Text(2);
}

void TOxRecordMap<TOxCvDirWatcherItemRec>::ToRow(const TOxCvDirWatcherItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.DirPath);
    row.SetRQId(2, rec.ContentParentItem);
    row.SetInteger(4, rec.DirWatcherFlags);
    row.SetText(5, rec.FileExtensions);
}

void TOxRecordMap<TOxCvDirWatcherItemRec>::FromRow(const TOxDBRow& row, TOxCvDirWatcherItemRec& rec)
{
    rec = TOxCvDirWatcherItemRec();
    rec.Id = row.Text(0);
    rec.DirPath = row.Text(1);
    rec.ContentParentItem = row.RQId(2);
    rec.DirWatcherFlags = qint32(row.Integer(4));
    rec.FileExtensions = row.Text(5);
}

void TOxRecordMap<TOxIndexServiceReq>::ToRow(const TOxIndexServiceReq& rec, TOxDBRow& row)
{
    row.SetInteger(0, rec.Id);
    row.SetInteger(1, rec.ReqType);
    row.SetRQId(2, rec.Entity);
    row.SetInteger(4, rec.EntityType);
    row.SetInteger(5, rec.EntitySubtype);
    row.SetText(6, rec.TextContent);
}

void TOxRecordMap<TOxIndexServiceReq>::FromRow(const TOxDBRow& row, TOxIndexServiceReq& rec)
{
    rec = TOxIndexServiceReq();
    rec.Id = qint32(row.Integer(0));
    rec.ReqType = quint8(row.Integer(1));
    rec.Entity = row.RQId(2);
    rec.EntityType = quint8(row.Integer(4));
    rec.EntitySubtype = qint32(row.Integer(5));
    rec.TextContent = row.Text(6);
}

void TOxRecordMap<TOxKIQFModification>::ToRow(const TOxKIQFModification& rec, TOxDBRow& row)
{
    row.SetInteger(0, rec.ModId);
    row.SetInteger(1, rec.ModType);
    row.SetInteger(2, rec.KwdId);
    row.SetText(3, rec.FullKeyword);
}

void TOxRecordMap<TOxKIQFModification>::FromRow(const TOxDBRow& row, TOxKIQFModification& rec)
{
    rec = TOxKIQFModification();
    rec.ModId = qint32(row.Integer(0));
    rec.ModType = quint8(row.Integer(1));
    rec.KwdId = qint32(row.Integer(2));
    rec.FullKeyword = row.Text(3);
}

void TOxRecordMap<TOxKeywordIndexDBRec>::ToRow(const TOxKeywordIndexDBRec& rec, TOxDBRow& row)
{
    TOxRecordMap<TOxKeywordIndexRec>::ToRow(rec, row);
    row.SetInteger(3, rec.TotalRefCount);
}

void TOxRecordMap<TOxKeywordIndexDBRec>::FromRow(const TOxDBRow& row, TOxKeywordIndexDBRec& rec)
{
    rec = TOxKeywordIndexDBRec();
    TOxRecordMap<TOxKeywordIndexRec>::FromRow(row, rec);
    rec.TotalRefCount = qint32(row.Integer(3));
}

const QList<int>& TOxRecordMap<TOxKeywordIndexRec>::ReadColumns()
{
    static const QList<int> columns = ColumnsExcept(tnKeywordIndex, { QStringLiteral("TotalRefCount") });
    return columns;
}

void TOxRecordMap<TOxKeywordIndexRec>::ToRow(const TOxKeywordIndexRec& rec, TOxDBRow& row)
{
    row.SetInteger(0, rec.Id);
    row.SetText(1, rec.Keyword);
    row.SetInteger(2, rec.ParentId);
}

void TOxRecordMap<TOxKeywordIndexRec>::FromRow(const TOxDBRow& row, TOxKeywordIndexRec& rec)
{
    rec.Id = qint32(row.Integer(0));
    rec.Keyword = row.Text(1);
    // A row whose parent was never written is a top-level keyword, not one below 0.
    rec.ParentId = row.IsNull(2) ? OxTopKeywordParentId : qint32(row.Integer(2));
}

void TOxRecordMap<TOxKeywordExtnRec>::ToRow(const TOxKeywordExtnRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.ExtnId);
    row.SetInteger(1, rec.KwdId);
}

void TOxRecordMap<TOxKeywordExtnRec>::FromRow(const TOxDBRow& row, TOxKeywordExtnRec& rec)
{
    rec = TOxKeywordExtnRec();
    rec.ExtnId = row.Text(0);
    rec.KwdId = qint32(row.Integer(1));
}

const QList<int>& TOxRecordMap<TOxHighlightRec>::ReadColumns()
{
    static const QList<int> columns
        = ColumnsExcept(tnHighlights, { QStringLiteral("HashedURL"), QStringLiteral("HltTextForSorting") });
    return columns;
}

void TOxRecordMap<TOxHighlightRec>::ToRow(const TOxHighlightRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.HltId);
    row.SetInteger(1, rec.Instance);
    row.SetInteger(2, rec.Style);
    row.SetInteger(4, rec.HltFlags);
    row.SetDateTime(5, rec.CreationDate);
    row.SetText(6, rec.URL);
    row.SetText(7, rec.AnnotImageURL);
    row.SetText(8, rec.HighlightedText);
    row.SetText(9, rec.FirstPartText);
    row.SetInteger(10, rec.FirstPartInstance);
    row.SetText(11, rec.LastPartText);
    row.SetInteger(12, rec.LastPartInstance);
    row.SetInteger(13, rec.StartPoint);
    row.SetInteger(14, rec.EndPoint);
    row.SetText(15, rec.AnnotText);
    row.SetInteger(3, HashUrl(rec.URL));
    row.SetText(16, TrimText(rec.HighlightedText));
}

void TOxRecordMap<TOxHighlightRec>::FromRow(const TOxDBRow& row, TOxHighlightRec& rec)
{
    rec = TOxHighlightRec();
    rec.HltId = row.Text(0);
    rec.Instance = qint32(row.Integer(1));
    rec.Style = qint32(row.Integer(2));
    rec.HltFlags = qint32(row.Integer(4));
    rec.CreationDate = row.DateTime(5);
    rec.URL = row.Text(6);
    rec.AnnotImageURL = row.Text(7);
    rec.HighlightedText = row.Text(8);
    rec.FirstPartText = row.Text(9);
    rec.FirstPartInstance = qint32(row.Integer(10));
    rec.LastPartText = row.Text(11);
    rec.LastPartInstance = qint32(row.Integer(12));
    rec.StartPoint = qint32(row.Integer(13));
    rec.EndPoint = qint32(row.Integer(14));
    rec.AnnotText = row.Text(15);
}

const QList<int>& TOxRecordMap<TOxHighlightedDocRec>::ReadColumns()
{
    static const QList<int> columns
        = ColumnsExcept(tnHighlightedDocs, { QStringLiteral("DocFlags"), QStringLiteral("HashedURL") });
    return columns;
}

const QList<int>& TOxRecordMap<TOxHighlightedDocRec>::ReadColumnsWithoutContent()
{
    static const QList<int> columns = ColumnsExcept(
        tnHighlightedDocs, { QStringLiteral("DocFlags"), QStringLiteral("HashedURL"), QStringLiteral("PageContent") });
    return columns;
}

void TOxRecordMap<TOxHighlightedDocRec>::ToRow(const TOxHighlightedDocRec& rec, TOxDBRow& row)
{
    if (rec.DocId != 0)
        row.SetInteger(0, rec.DocId);
    row.SetDateTime(1, rec.LastModified);
    row.SetDateTime(2, rec.LastAccessed);
    row.SetInteger(3, 0);
    row.SetInteger(4, HashUrl(rec.URL));
    row.SetText(5, rec.URL);
    row.SetText(6, rec.PageTitle);
    row.SetText(7, rec.PageContent);
}

void TOxRecordMap<TOxHighlightedDocRec>::FromRow(const TOxDBRow& row, TOxHighlightedDocRec& rec)
{
    rec = TOxHighlightedDocRec();
    rec.DocId = qint32(row.Integer(0));
    rec.LastModified = row.DateTime(1);
    rec.LastAccessed = row.DateTime(2);
    rec.URL = row.Text(5);
    rec.PageTitle = row.Text(6);
    rec.PageContent = row.Text(7);
}

const QList<int>& TOxRecordMap<TOxHighlightedDocSmryRec>::ReadColumns()
{
    static const QList<int> columns = ColumnsNamed(
        tnHighlightedDocs, { QStringLiteral("DocId"), QStringLiteral("PageTitle"), QStringLiteral("URL") });
    return columns;
}

void TOxRecordMap<TOxHighlightedDocSmryRec>::FromRow(const TOxDBRow& row, TOxHighlightedDocSmryRec& rec)
{
    rec = TOxHighlightedDocSmryRec();
    rec.DocId = qint32(row.Integer(0));
    rec.PageTitle = row.Text(6);
    rec.URL = row.Text(5);
}

void TOxRecordMap<TOxReferenceFormatFieldRec>::ToRow(const TOxReferenceFormatFieldRec& rec, TOxDBRow& row)
{
    row.SetInteger(0, rec.FieldId);
    row.SetText(1, rec.FormatId);
    row.SetInteger(2, rec.Index);
    row.SetText(3, rec.FieldName);
    row.SetInteger(4, rec.FieldType);
    row.SetText(5, rec.FormatString);
    row.SetText(6, rec.DateFormat);
    row.SetInteger(7, rec.Color);
    row.SetInteger(8, rec.FontSize);
    row.SetText(9, rec.FontName);
    row.SetInteger(10, rec.FontStyle);
}

void TOxRecordMap<TOxReferenceFormatFieldRec>::FromRow(const TOxDBRow& row, TOxReferenceFormatFieldRec& rec)
{
    rec = TOxReferenceFormatFieldRec();
    rec.FieldId = qint32(row.Integer(0));
    rec.FormatId = row.Text(1);
    rec.Index = qint32(row.Integer(2));
    rec.FieldName = row.Text(3);
    rec.FieldType = qint32(row.Integer(4));
    rec.FormatString = row.Text(5);
    rec.DateFormat = row.Text(6);
    rec.Color = qint32(row.Integer(7));
    rec.FontSize = qint32(row.Integer(8));
    rec.FontName = row.Text(9);
    rec.FontStyle = qint32(row.Integer(10));
}

void TOxRecordMap<TOxCvTaskRec>::ToRow(const TOxCvTaskRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetDateTime(1, rec.StartDate);
    row.SetDateTime(2, rec.FinishDate);
    row.SetDateTime(3, rec.ActualStartDate);
    row.SetDateTime(4, rec.ActualFinishDate);
    row.SetInteger(5, rec.Status);
    row.SetInteger(6, rec.Priority);
    row.SetInteger(7, rec.PercentCmpl);
    row.SetInteger(8, rec.TaskFlags);
    row.SetText(9, rec.TaskOwnerName);
    row.SetText(10, rec.TaskOwnerId);
}

void TOxRecordMap<TOxCvTaskRec>::FromRow(const TOxDBRow& row, TOxCvTaskRec& rec)
{
    rec = TOxCvTaskRec();
    rec.Id = row.Text(0);
    rec.StartDate = row.DateTime(1);
    rec.FinishDate = row.DateTime(2);
    rec.ActualStartDate = row.DateTime(3);
    rec.ActualFinishDate = row.DateTime(4);
    rec.Status = qint16(row.Integer(5));
    rec.Priority = qint16(row.Integer(6));
    rec.PercentCmpl = qint16(row.Integer(7));
    rec.TaskFlags = qint32(row.Integer(8));
    rec.TaskOwnerName = row.Text(9);
    rec.TaskOwnerId = row.Text(10);
}

const QList<int>& TOxRecordMap<TOxCvAlarmRec>::ReadColumns()
{
    static const QList<int> columns = ColumnsExcept(tnAlarms, { QStringLiteral("AlarmAlertIndex") });
    return columns;
}

void TOxRecordMap<TOxCvAlarmRec>::ToRow(const TOxCvAlarmRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetDateTime(1, rec.AlarmTime);
    row.SetDateTime(2, rec.AlarmSnoozeUntil);
    row.SetInteger(3, rec.AlarmFlags);
    row.SetInteger(4, rec.AlarmSeverity);
    row.SetText(6, rec.AlarmSound);
    row.SetText(7, rec.AlarmText);
}

void TOxRecordMap<TOxCvAlarmRec>::FromRow(const TOxDBRow& row, TOxCvAlarmRec& rec)
{
    rec = TOxCvAlarmRec();
    rec.Id = row.Text(0);
    rec.AlarmTime = row.DateTime(1);
    rec.AlarmSnoozeUntil = row.DateTime(2);
    rec.AlarmFlags = qint32(row.Integer(3));
    rec.AlarmSeverity = qint16(row.Integer(4));
    rec.AlarmSound = row.Text(6);
    rec.AlarmText = row.Text(7);
}

void TOxRecordMap<TOxCvRecurrenceExtnRec>::ToRow(const TOxCvRecurrenceExtnRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.ExtnId);
    row.SetInteger(1, rec.RecurrenceInfo);
    row.SetDateTime(2, rec.StartDate);
    row.SetDateTime(3, rec.FinishDate);
    row.SetInteger(4, rec.NumOccurrences);
}

void TOxRecordMap<TOxCvRecurrenceExtnRec>::FromRow(const TOxDBRow& row, TOxCvRecurrenceExtnRec& rec)
{
    rec = TOxCvRecurrenceExtnRec();
    rec.ExtnId = row.Text(0);
    rec.RecurrenceInfo = qint32(row.Integer(1));
    rec.StartDate = row.DateTime(2);
    rec.FinishDate = row.DateTime(3);
    rec.NumOccurrences = qint32(row.Integer(4));
}

void TOxRecordMap<TOxCvDiscServerRec>::ToRow(const TOxCvDiscServerRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.Host);
    row.SetText(2, rec.Port);
    row.SetInteger(3, rec.DiscServerFlags);
    row.SetInteger(4, rec.DiscServerTimeout);
    row.SetText(5, rec.EncryptedUserName);
    row.SetText(6, rec.EncryptedPassword);
    row.SetText(7, rec.FullName);
    row.SetText(8, rec.Organization);
    row.SetText(9, rec.EmailAddr);
    row.SetText(10, rec.ReplyAddr);
    row.SetDateTime(11, rec.SvrLastAccessed);
}

void TOxRecordMap<TOxCvDiscServerRec>::FromRow(const TOxDBRow& row, TOxCvDiscServerRec& rec)
{
    rec = TOxCvDiscServerRec();
    rec.Id = row.Text(0);
    rec.Host = row.Text(1);
    rec.Port = row.Text(2);
    rec.DiscServerFlags = qint32(row.Integer(3));
    rec.DiscServerTimeout = qint32(row.Integer(4));
    rec.EncryptedUserName = row.Text(5);
    rec.EncryptedPassword = row.Text(6);
    rec.FullName = row.Text(7);
    rec.Organization = row.Text(8);
    rec.EmailAddr = row.Text(9);
    rec.ReplyAddr = row.Text(10);
    rec.SvrLastAccessed = row.DateTime(11);
}

void TOxRecordMap<TOxCvDiscGroupRec>::ToRow(const TOxCvDiscGroupRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetInteger(1, rec.MsgIndexLow);
    row.SetInteger(2, rec.MsgIndexHigh);
    row.SetInteger(3, rec.NumUnread);
    row.SetInteger(4, rec.NumDownloaded);
    row.SetInteger(5, rec.SvrMsgLow);
    row.SetInteger(6, rec.SvrMsgHigh);
    row.SetInteger(7, rec.SvrMsgCount);
    row.SetInteger(8, rec.DiscGroupFlags);
    row.SetDateTime(9, rec.GroupLastAccessed);
    row.SetText(10, rec.MsgGaps);
}

void TOxRecordMap<TOxCvDiscGroupRec>::FromRow(const TOxDBRow& row, TOxCvDiscGroupRec& rec)
{
    rec = TOxCvDiscGroupRec();
    rec.Id = row.Text(0);
    rec.MsgIndexLow = qint32(row.Integer(1));
    rec.MsgIndexHigh = qint32(row.Integer(2));
    rec.NumUnread = qint32(row.Integer(3));
    rec.NumDownloaded = qint32(row.Integer(4));
    rec.SvrMsgLow = qint32(row.Integer(5));
    rec.SvrMsgHigh = qint32(row.Integer(6));
    rec.SvrMsgCount = qint32(row.Integer(7));
    rec.DiscGroupFlags = qint32(row.Integer(8));
    rec.GroupLastAccessed = row.DateTime(9);
    rec.MsgGaps = row.Text(10);
}

void TOxRecordMap<TOxCvDiscPostingRec>::ToRow(const TOxCvDiscPostingRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetText(1, rec.MsgId);
    row.SetInteger(2, rec.MsgIndex);
    row.SetText(3, rec.FromName);
    row.SetText(4, rec.FromEmail);
    row.SetText(5, rec.Subject);
    row.SetDateTime(6, rec.PostDate);
    row.SetText(7, rec.MsgRefs);
    row.SetInteger(8, rec.Size);
    row.SetInteger(9, rec.NumLines);
    row.SetInteger(10, rec.DiscPostFlags);
}

void TOxRecordMap<TOxCvDiscPostingRec>::FromRow(const TOxDBRow& row, TOxCvDiscPostingRec& rec)
{
    rec = TOxCvDiscPostingRec();
    rec.Id = row.Text(0);
    rec.MsgId = row.Text(1);
    rec.MsgIndex = qint32(row.Integer(2));
    rec.FromName = row.Text(3);
    rec.FromEmail = row.Text(4);
    rec.Subject = row.Text(5);
    rec.PostDate = row.DateTime(6);
    rec.MsgRefs = row.Text(7);
    rec.Size = qint32(row.Integer(8));
    rec.NumLines = qint32(row.Integer(9));
    rec.DiscPostFlags = qint32(row.Integer(10));
}

void TOxRecordMap<TOxCvSearchItemRec>::ToRow(const TOxCvSearchItemRec& rec, TOxDBRow& row)
{
    row.SetText(0, rec.Id);
    row.SetInteger(1, rec.SearchFlags);
    row.SetInteger(2, rec.TargetItemType);
    row.SetRQId(3, rec.LookInRelship);
    row.SetText(5, rec.TargetReposIds);
    row.SetText(6, rec.SearchTermsXmlString);
}

void TOxRecordMap<TOxCvSearchItemRec>::FromRow(const TOxDBRow& row, TOxCvSearchItemRec& rec)
{
    rec = TOxCvSearchItemRec();
    rec.Id = row.Text(0);
    rec.SearchFlags = qint32(row.Integer(1));
    rec.TargetItemType = qint32(row.Integer(2));
    rec.LookInRelship = row.RQId(3);
    rec.TargetReposIds = row.Text(5);
    rec.SearchTermsXmlString = row.Text(6);
}

// ---- Custom-attribute values ----

int CAttribValueTable(int valueType)
{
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

bool VariantToDateTime(const QVariant& value, TOxDateTime& result)
{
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
        result = TOxDateTime::FromMSecs(value.toTime().msecsSinceStartOfDay());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        result = TOxDateTime(value.toDouble());
        return true;
    default:
        return false;
    }
}

} // namespace

TOxDBRow CAttribValueToRow(const QString& extnId, int valueType, const QVariant& value)
{
    const int table = CAttribValueTable(valueType);
    if (table < 0) {
        throw EOxRepositoryException(
            QStringLiteral("Invalid custom attribute value type %1").arg(valueType), reInvalidParameter);
    }
    TOxDBRow row(table);
    row.SetText(0, extnId);
    if (!value.isValid() || value.isNull()) {
        row.SetNull(1);
        return row;
    }
    bool ok = true;
    switch (valueType) {
    case 0:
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
    if (!ok)
        RaiseBadCAttribValue(valueType, value);
    return row;
}

QVariant CAttribValueFromRow(const TOxDBRow& row)
{
    switch (row.TableNumber() - tnCAttribBooleanVals) {
    case 0:
        return row.Boolean(1);
    case 1:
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
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(ColumnList(table, columns), OxSqlName(table.Name));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql;
}

int KeyColumn(int tableNumber)
{
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    if (table.PrimaryKey.size() != 1)
        throw EInvalidOperation(QStringLiteral("%1 has no single key column").arg(table.Name));
    return table.ColumnIndex(table.PrimaryKey.first());
}

void LoadRow(const TOxSqliteStatement& statement, const QList<int>& columns, TOxDBRow& row)
{
    row.Clear();
    const TOxDBTableDef& table = row.Table();
    for (int i = 0; i < columns.size(); ++i) {
        const int column = columns[i];
        switch (statement.ColumnType(i)) {
        case sqtNull:
            row.SetStoredValue(column, QVariant());
            break;
        default:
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

void BindRowValues(TOxSqliteStatement& statement, const TOxDBRow& row, const QList<int>& columns, int firstParameter)
{
    int parameter = firstParameter;
    for (int column : columns) {
        const QVariant value = row.StoredValue(column);
        switch (value.typeId()) {
        case QMetaType::LongLong:
            statement.BindInt64(parameter, value.toLongLong());
            break;
        case QMetaType::Double:
            statement.BindDouble(parameter, value.toDouble());
            break;
        case QMetaType::QString:
            statement.BindText(parameter, value.toString());
            break;
        case QMetaType::QByteArray:
            statement.BindBlob(parameter, value.toByteArray());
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
    if (key.typeId() == QMetaType::QString)
        statement.BindText(parameter, key.toString());
    else
        statement.BindInt64(parameter, key.toLongLong());
}

namespace {

enum TOxRowStatement { rsSelectByKey, rsExists, rsInsert, rsUpdateByKey, rsDeleteByKey };

QString BuildRowSql(TOxRowStatement kind, int tableNumber, const QList<int>& columns)
{
    const TOxDBTableDef& table = LocalSchemaTable(tableNumber);
    const QString name = OxSqlName(table.Name);
    switch (kind) {
    case rsSelectByKey:
        return RowSelectSql(tableNumber, columns, KeyWhere(table, KeyColumn(tableNumber), 1));
    case rsExists:
        return QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(name, KeyWhere(table, KeyColumn(tableNumber), 1));
    case rsInsert: {
        if (columns.isEmpty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(name);
        QString parameters;
        for (int i = 1; i <= columns.size(); ++i)
            parameters += (i > 1 ? QStringLiteral(", ?") : QStringLiteral("?")) + QString::number(i);
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, ColumnList(table, columns), parameters);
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
    return {};
}

// The statement texts are made once per table and column set: every row
// operation needs one, and making it costs more than running it.
QString RowSql(TOxRowStatement kind, int tableNumber, const QList<int>& columns)
{
    if (!std::is_sorted(columns.begin(), columns.end()) || (!columns.isEmpty() && columns.last() >= 48))
        return BuildRowSql(kind, tableNumber, columns);
    quint64 key = (quint64(kind) << 56) | (quint64(tableNumber) << 48);
    for (int column : columns)
        key |= quint64(1) << column;
    static std::mutex lock;
    static QHash<quint64, QString> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const QString sql = BuildRowSql(kind, tableNumber, columns);
    cache.insert(key, sql);
    return sql;
}

} // namespace

bool ReadRowByKey(TOxDBDataSet& dataSet, const QVariant& key, const QList<int>& columns, TOxDBRow& row)
{
    TOxSqliteStatement& statement = dataSet.Statement(RowSql(rsSelectByKey, row.TableNumber(), columns));
    TOxStatementReset use(statement);
    BindKey(statement, 1, key);
    if (!statement.Step()) {
        row.Clear();
        return false;
    }
    LoadRow(statement, columns, row);
    return true;
}

bool RowExists(TOxDBDataSet& dataSet, int tableNumber, const QVariant& key)
{
    TOxSqliteStatement& statement = dataSet.Statement(RowSql(rsExists, tableNumber, {}));
    TOxStatementReset use(statement);
    BindKey(statement, 1, key);
    return statement.Step();
}

qint64 InsertRow(TOxDBDataSet& dataSet, const TOxDBRow& row)
{
    const QList<int> columns = row.Columns();
    TOxSqliteStatement& statement = dataSet.Statement(RowSql(rsInsert, row.TableNumber(), columns));
    TOxStatementReset use(statement);
    BindRowValues(statement, row, columns);
    statement.Step();
    return dataSet.Connection().LastInsertRowId();
}

bool UpdateRow(TOxDBDataSet& dataSet, const TOxDBRow& row)
{
    const int keyColumn = KeyColumn(row.TableNumber());
    if (!row.Carries(keyColumn))
        throw EInvalidOperation(QStringLiteral("A row of %1 to update has no key").arg(row.Table().Name));
    QList<int> columns = row.Columns();
    columns.removeAll(keyColumn);
    if (columns.isEmpty())
        return RowExists(dataSet, row.TableNumber(), row.StoredValue(keyColumn));
    TOxSqliteStatement& statement = dataSet.Statement(RowSql(rsUpdateByKey, row.TableNumber(), columns));
    TOxStatementReset use(statement);
    BindRowValues(statement, row, columns);
    BindRowValues(statement, row, { keyColumn }, int(columns.size()) + 1);
    statement.Step();
    return dataSet.Connection().Changes() > 0;
}

bool WriteRow(TOxDBDataSet& dataSet, const TOxDBRow& row)
{
    if (UpdateRow(dataSet, row))
        return false;
    InsertRow(dataSet, row);
    return true;
}

bool DeleteRowByKey(TOxDBDataSet& dataSet, int tableNumber, const QVariant& key)
{
    TOxSqliteStatement& statement = dataSet.Statement(RowSql(rsDeleteByKey, tableNumber, {}));
    TOxStatementReset use(statement);
    BindKey(statement, 1, key);
    statement.Step();
    return dataSet.Connection().Changes() > 0;
}
