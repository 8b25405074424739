/*
 * Converts custom attribute values between typed variants and one fixed text form, and implements
 * the repository items that describe an attribute type and an attribute set. The attribute type
 * keeps its own values in a second row beside the base item's, with separate loaded and modified
 * flags, so loading, storing and streaming run the TOxCvItem part first and then the own part.
 * Getters load the own row on demand, setters compare with the loaded value before they change it,
 * and Store writes the row back. Reading a stream or XML, or copying from another item, replaces
 * the own values and marks them for the next Store.
 */
#include "OxUCvCAttributes.h"

#include "OxLocalize.h"
#include "OxUCvCAttributesExtns.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

#include <cmath>

// ---- Value types and text forms ----

QString CAttribValueTypeName(quint8 valueType)
{
    // The position in the table is the value type code, so the order has to follow
    // TOxCAttribValueType.
    static const char* const names[] = { "Boolean (yes/no)", "Integer", "Text", "Date and Time", "Date", "Time",
        "Floating point number", "Money" };
    // The mask drops the top bit, so 0x83 and 3 both give "Date and Time".
    const quint8 code = valueType & OxCAttribValueTypeMask;
    if (code > cavtMoney)
        return {};
    // The text numbers run in step with the codes, from 501 for Boolean to 508 for Money.
    return GetLocalizedText(quint16(501 + code), QString::fromLatin1(names[code]));
}

namespace {

// Brings the kinds of variant that can stand for a moment to a TOxDateTime. For other kinds it
// returns false and leaves result untouched; CAttribValueToText then falls back on the variant's
// own text.
bool ToDateTime(const QVariant& value, TOxDateTime& result)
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
        // A bare time counts in milliseconds from midnight, the same form that
        // CAttribValueFromText builds for cavtTime.
        result = TOxDateTime::FromMSecs(value.toTime().msecsSinceStartOfDay());
        return true;
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        result = TOxDateTime(value.toDouble());
        return true;
    default:
        return false;
    }
}

bool IsNullValue(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

} // namespace

QString CAttribValueToText(quint8 valueType, const QVariant& value)
{
    if (IsNullValue(value))
        return {};
    const quint8 code = valueType & OxCAttribValueTypeMask;
    if (value.typeId() == QMetaType::QString && code != cavtText) {
        // Texts of the form are kept in their fixed form once they convert.
        QVariant typed;
        if (CAttribValueFromText(code, value.toString(), typed) && !IsNullValue(typed))
            return CAttribValueToText(code, typed);
        return value.toString();
    }
    switch (code) {
    case cavtBoolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case cavtInteger:
        return QString::number(value.toLongLong());
    case cavtDateTime:
    case cavtDate:
    case cavtTime: {
        TOxDateTime dateTime;
        if (!ToDateTime(value, dateTime))
            return value.toString();
        const QDateTime wall = dateTime.ToDateTime();
        if (code == cavtDate)
            return wall.date().toString(QStringLiteral("yyyy-MM-dd"));
        if (code == cavtTime)
            return wall.time().toString(QStringLiteral("HH:mm:ss"));
        return DateTimeToIsoStr(dateTime);
    }
    case cavtFloat:
        // Seventeen significant digits are enough to identify a double exactly, at the price of
        // longer texts: 0.1 becomes 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    case cavtMoney:
        // Rounds to four decimals: 12.5 gives 12.5000, and digits beyond the fourth are not kept.
        return QString::number(value.toDouble(), 'f', 4);
    default:
        return value.toString();
    }
}

// A false result leaves value untouched, so callers can keep a fallback in it. A true result does
// not promise a value, because blank text succeeds with null.
bool CAttribValueFromText(quint8 valueType, const QString& text, QVariant& value)
{
    const quint8 code = valueType & OxCAttribValueTypeMask;
    // Text is taken before the trim below, so its leading and trailing blanks survive.
    if (code > cavtMoney || code == cavtText) {
        value = text;
        return true;
    }
    const QString trimmed = text.trimmed();
    // Blank input counts as no value rather than as an error, also when it consists of spaces.
    if (trimmed.isEmpty()) {
        value = QVariant();
        return true;
    }
    bool ok = false;
    switch (code) {
    case cavtBoolean:
        if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || trimmed == QLatin1String("1")) {
            value = true;
            return true;
        }
        if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || trimmed == QLatin1String("0")) {
            value = false;
            return true;
        }
        return false;
    case cavtInteger: {
        // The range is that of a 32-bit integer: 2147483647 converts, 2147483648 is refused.
        const qint32 number = trimmed.toInt(&ok);
        if (ok)
            value = number;
        return ok;
    }
    case cavtDateTime: {
        TOxDateTime dateTime;
        if (!TryIsoStrToDateTime(trimmed, dateTime))
            return false;
        value = QVariant::fromValue(dateTime);
        return true;
    }
    case cavtDate: {
        const QDate date = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            return false;
        // A date is wrapped in a TOxDateTime just as a time is, so the three date kinds reach the
        // caller as one variant type.
        value = QVariant::fromValue(TOxDateTime::FromDate(date));
        return true;
    }
    case cavtTime: {
        const QTime time = QTime::fromString(trimmed, QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            return false;
        // For example, 01:30:00 becomes 5400000 milliseconds.
        value = QVariant::fromValue(TOxDateTime::FromMSecs(time.msecsSinceStartOfDay()));
        return true;
    }
    // Only cavtFloat and cavtMoney get here. Money is not rounded on reading; its four decimals
    // are applied when it is turned into text.
    default: {
        const double number = trimmed.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return false;
        value = number;
        return true;
    }
    }
}

QVariant CAttribTypedValue(quint8 valueType, const QVariant& value)
{
    if (value.typeId() != QMetaType::QString || (valueType & OxCAttribValueTypeMask) == cavtText)
        return value;
    QVariant typed;
    // Blank text of a non-text type converts successfully to null, so it comes back as null and
    // not as an empty string.
    return CAttribValueFromText(valueType, value.toString(), typed) ? typed : value;
}

// ---- Attribute type item ----

namespace {
// WriteXML creates the element with this tag and ReadXML looks it up by the same constant, so a
// changed tag makes files exported earlier unreadable here.
const QString TypeTagName = QStringLiteral("CAttribTypeItem");
const QString SetTagName = QStringLiteral("CAttribSetTypeItem");
} // namespace

TOxCAttribTypeItem::TOxCAttribTypeItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
}

quint8 TOxCAttribTypeItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCAttribTypeItem::GetXMLTagName() const
{
    return TypeTagName;
}

// Loaded means both parts, the base item and the own row; one without the other does not count.
bool TOxCAttribTypeItem::IsLoaded() const
{
    return FOwnLoaded && TOxCvItem::IsLoaded();
}

// Clearing the flag makes the next getter read the own row again, through LoadOwnIfNeeded.
void TOxCAttribTypeItem::SetLoaded(bool value)
{
    FOwnLoaded = value;
    TOxCvItem::SetLoaded(value);
}

bool TOxCAttribTypeItem::IsModified() const
{
    return FOwnModified || TOxCvItem::IsModified();
}

void TOxCAttribTypeItem::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

// A forced load reads the own row again even when it is present, which replaces unsaved changes to
// it and clears FOwnModified.
void TOxCAttribTypeItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCAttribTypeItemRec rec;
    // The fields are assigned only once the row has been found, so a failed read leaves the own
    // values and flags as they were.
    if (!repository->ReadCAttribTypeRec(session, FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading custom attribute type from repository. Not Found. Id=\"%1\"").arg(FId),
            reNotFound);
    }
    FOwnLoaded = true;
    FValueType = rec.ValueType;
    FCAFlags = rec.CAFlags;
    FRestrictedValues = rec.RestrictedValues;
    FOwnModified = false;
}

void TOxCAttribTypeItem::Store(bool force)
{
    // Asked before the base Store runs, so it tells whether the item was stored when the call
    // began. An item that was new then gets its own row even when FOwnModified is false.
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FOwnLoaded || (!force && !FOwnModified && wasStored))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCAttribTypeItemRec rec;
    rec.Id = FId;
    rec.ValueType = FValueType;
    rec.CAFlags = FCAFlags;
    rec.RestrictedValues = FRestrictedValues;
    repository->WriteCAttribTypeRec(session, rec);
    // Cleared only after the write has returned, so an exception leaves the change pending for the
    // next Store.
    FOwnModified = false;
}

// Common end of the setters. It is called after the new value is in its field, so that a listener
// reading the item back gets the new state.
void TOxCAttribTypeItem::OwnChanged()
{
    FOwnModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

quint8 TOxCAttribTypeItem::GetValueType()
{
    LoadOwnIfNeeded();
    return FValueType;
}

void TOxCAttribTypeItem::SetValueType(quint8 value)
{
    // The getter loads the row before the comparison. Without that, the next getter would load the
    // row over the value just set.
    if (GetValueType() == value)
        return;
    FValueType = value;
    OwnChanged();
}

qint32 TOxCAttribTypeItem::GetCAFlags()
{
    LoadOwnIfNeeded();
    return FCAFlags;
}

bool TOxCAttribTypeItem::GetRestrictValues()
{
    return (GetCAFlags() & cafRestrictValues) != 0;
}

void TOxCAttribTypeItem::SetRestrictValues(bool value)
{
    if (GetRestrictValues() == value)
        return;
    // Flags of 5 become 4 when the restriction is lifted, and 4 becomes 5 when it is set; the
    // other bits stay.
    FCAFlags = value ? (FCAFlags | cafRestrictValues) : (FCAFlags & ~cafRestrictValues);
    OwnChanged();
}

QString TOxCAttribTypeItem::GetRestrictedValues()
{
    LoadOwnIfNeeded();
    return FRestrictedValues;
}

void TOxCAttribTypeItem::SetRestrictedValues(const QString& value)
{
    const QString current = GetRestrictedValues();
    if (current == value || (current.isEmpty() && value.isEmpty()))
        return;
    FRestrictedValues = value;
    OwnChanged();
}

// The own values follow the base item's as value type, flags and restricted values. ReadFromStream
// takes them in this order, so both methods have to change together.
void TOxCAttribTypeItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    LoadOwnIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(FValueType);
    writer.WriteInteger(FCAFlags);
    writer.WriteString(FRestrictedValues);
    writer.FlushBuffer();
}

void TOxCAttribTypeItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    // The values go into locals first, so an exception in the reader leaves the own fields as they
    // were.
    qint32 valueType = 0;
    qint32 flags = 0;
    QString restricted;
    {
        TOxCvStreamReader reader(stream);
        valueType = reader.ReadInteger();
        flags = reader.ReadInteger();
        restricted = reader.ReadString();
        reader.FinishReading();
    }
    FOwnLoaded = true;
    FValueType = quint8(valueType);
    FCAFlags = flags;
    FRestrictedValues = restricted;
    // Marked as modified so that the next Store writes the streamed values to the own row.
    FOwnModified = true;
}

bool TOxCAttribTypeItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    outElement = OxAddDerivedElement(element, TypeTagName);
    LoadOwnIfNeeded();
    outElement.setAttribute(QStringLiteral("valueType"), QString::number(FValueType));
    if (FCAFlags != 0)
        outElement.setAttribute(QStringLiteral("cAFlags"), QString::number(FCAFlags));
    if (!FRestrictedValues.isEmpty())
        outElement.setAttribute(QStringLiteral("restrictedValues"), FRestrictedValues);
    return true;
}

bool TOxCAttribTypeItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    // The base class gets an element of its own, which is passed out only when the base fails;
    // otherwise outElement becomes the class element below Derived.
    QDomElement baseElement;
    if (!TOxCvItem::ReadXML(element, baseElement, importCtl)) {
        outElement = baseElement;
        return false;
    }
    const QDomElement derived = OxFindChildElement(element, QStringLiteral("Derived"));
    if (derived.isNull()) {
        if (importCtl)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, QStringLiteral("Derived"));
        return false;
    }
    outElement = OxFindChildElement(derived, TypeTagName);
    if (outElement.isNull()) {
        if (importCtl)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, TypeTagName);
        return false;
    }
    TOxXMLAttributeReader reader(outElement, importCtl);
    const qint32 valueType = reader.ReadInteger(QStringLiteral("valueType"));
    const qint32 flags = reader.ReadInteger(QStringLiteral("cAFlags"));
    const QString restricted = reader.ReadString(QStringLiteral("restrictedValues"));
    // The result is held until the end: the fields are filled and the change is announced whatever
    // ReportProblems answers.
    const bool result = reader.ReportProblems();
    FOwnLoaded = true;
    FValueType = quint8(valueType);
    FCAFlags = flags;
    FRestrictedValues = restricted;
    FOwnModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return result;
}

void TOxCAttribTypeItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // The cast is checked before the base copies anything, so a source of the wrong kind leaves
    // this item unchanged.
    auto* type = dynamic_cast<IOxCAttribTypeItem*>(&source);
    if (!type) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying custom attribute type item. Source is not a CAttribTypeItem"),
            reInvalidParameter);
    }
    TOxCvItem::CopyFields(source, newId);
    // Has to come before SetRestrictValues, whose getter would otherwise try to load this item's
    // row in the middle of the copy.
    FOwnLoaded = true;
    FValueType = type->GetValueType();
    // Starting from 0 and then setting the one bit drops the others: source flags of 5 arrive as
    // 1.
    FCAFlags = 0;
    SetRestrictValues(type->GetRestrictValues());
    FRestrictedValues = type->GetRestrictedValues();
    // Needed even after SetRestrictValues, which returns early and marks nothing when the source
    // is not restricted.
    FOwnModified = true;
}

// ---- Attribute set item ----

TOxCAttribSetTypeItem::TOxCAttribSetTypeItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
}

// The set item has no fields of its own, so unlike the attribute type it leaves loading, storing
// and streaming entirely to TOxCvItem.
quint8 TOxCAttribSetTypeItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCAttribSetTypeItem::GetXMLTagName() const
{
    return SetTagName;
}

bool TOxCAttribSetTypeItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    outElement = OxAddDerivedElement(element, SetTagName);
    return true;
}

// ---- Infos ----

void TOxCAttribTypeInfo::Assign(const TOxCAttribTypeInfo& other)
{
    Id = other.Id;
    Name = other.Name;
    ValueType = other.ValueType;
    RestrictValues = other.RestrictValues;
    RestrictedValues = other.RestrictedValues;
}

int TOxCAttribTypeInfoList::IndexOfId(const QString& id) const
{
    // Searching backwards gives a repeated id its highest position: in the list a, b, a the search
    // for a answers 2. With an empty list the loop does not run.
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (GetItem(i)->Id == id)
            return i;
    }
    return -1;
}

void RegisterCvCAttribClasses()
{
    // The extensions are registered along with the items because they refer to them: one holds the
    // id of a set, the other the id of a type.
    RegisterCvItemClass<TOxCAttribTypeItem>(TOxCAttribTypeItem::ItemTypeCode);
    RegisterCvItemClass<TOxCAttribSetTypeItem>(TOxCAttribSetTypeItem::ItemTypeCode);
    RegisterCvExtnClass<TOxCvItemCAttribSetTypeExtn>(TOxCvItemCAttribSetTypeExtn::ExtnTypeCode);
    RegisterCvExtnClass<TOxCvItemCAttribValueExtn>(TOxCvItemCAttribValueExtn::ExtnTypeCode);
}
