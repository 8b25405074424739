/*
 * Implements two extensions that attach custom attribute data to an item: one names an attribute
 * set, the other carries an attribute type, a value type code and the value itself. Each keeps its
 * own row beside the data of TOxCvExtension, under the same extension id and with separate loaded
 * and modified flags. Getters load that row when needed, setters compare with the loaded state and
 * mark a change, and Store writes it. Streams and copies carry the set and type ids unchanged,
 * while XML import translates them to the ids assigned in that import.
 */
#include "OxUCvCAttributesExtns.h"

#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

namespace {

// Each tag is used both to write the class element and to find it again, so changing one cuts
// ReadXML off from files exported earlier.
const QString SetTypeTagName = QStringLiteral("ItemCAttribSetTypeExtn");
const QString ValueTagName = QStringLiteral("ItemCAttribValueExtn");

// The class element below the extension element; a missing one is reported.
QDomElement FindClassElement(const QDomElement& element, const QString& tagName, TOxImportControlObject* importCtl)
{
    const QDomElement derived = OxFindChildElement(element, QStringLiteral("Derived"));
    // Without Derived there is nothing to search in, so the lookup is skipped and the result stays
    // null.
    const QDomElement classElement = derived.isNull() ? QDomElement() : OxFindChildElement(derived, tagName);
    // The report names the outermost missing element: Derived if that is absent, otherwise the
    // class tag. Without an import control the failure shows only in the null element returned.
    if (classElement.isNull() && importCtl)
        importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, derived.isNull() ? QStringLiteral("Derived") : tagName);
    return classElement;
}

// The entity id the referenced set or type received in this import; empty
// when the import has not mapped it.
QString TranslatedId(const QDomElement& extnElement, const QString& fileId, TOxImportControlObject* importCtl)
{
    // With no mapping at hand the id from the file is dropped, not kept, since it is an id of the
    // exporting repository.
    if (fileId.isEmpty() || !importCtl || !importCtl->Items)
        return {};
    // An id from the file is looked up together with its repository id, which stands on the
    // extension element itself and not on the class element below Derived.
    return importCtl->Items->GetNewRQId(MakeRQId(extnElement.attribute(QStringLiteral("reposId")), fileId)).EntityId;
}

} // namespace

// ---- Set-type extension ----

TOxCvItemCAttribSetTypeExtn::TOxCvItemCAttribSetTypeExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvExtension(context, infoSvcs)
{
}

quint8 TOxCvItemCAttribSetTypeExtn::GetExtnType() const
{
    return ExtnTypeCode;
}

QString TOxCvItemCAttribSetTypeExtn::GetXMLTagName() const
{
    return SetTypeTagName;
}

// Both parts have to be present; a loaded base alone still leaves the set id to be read.
bool TOxCvItemCAttribSetTypeExtn::IsLoaded() const
{
    return FOwnLoaded && TOxCvExtension::IsLoaded();
}

// Clearing the flag sends the next getter back to the repository through LoadOwnIfNeeded.
void TOxCvItemCAttribSetTypeExtn::SetLoaded(bool value)
{
    FOwnLoaded = value;
    TOxCvExtension::SetLoaded(value);
}

bool TOxCvItemCAttribSetTypeExtn::IsModified() const
{
    return FOwnModified || TOxCvExtension::IsModified();
}

void TOxCvItemCAttribSetTypeExtn::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

// The base part is loaded first, then the own row if it is absent or the load is forced. A forced
// load discards an unsaved set id.
void TOxCvItemCAttribSetTypeExtn::Load(bool force)
{
    TOxCvExtension::Load(force);
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxItemCAttribSetTypeExtnRec rec;
    // The set id and the flags change only after the row has been found, so they survive the
    // exception.
    if (!repository->ReadCAttribSetTypeExtnRec(session, FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading Item Custom Attribute Set Type Extension \"%1\": Not found.").arg(FId),
            reNotFound);
    }
    FOwnLoaded = true;
    FSetTypeId = rec.SetId;
    FOwnModified = false;
}

// The base is stored first, then the own row under the same id. The own row is written only when
// it is loaded and either changed or forced.
void TOxCvItemCAttribSetTypeExtn::Store(bool force)
{
    TOxCvExtension::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FOwnLoaded || (!force && !FOwnModified))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxItemCAttribSetTypeExtnRec rec;
    rec.ExtnId = FId;
    rec.SetId = FSetTypeId;
    repository->WriteCAttribSetTypeExtnRec(session, rec);
    // Reset after the write, so that a failed write is tried again by the next Store.
    FOwnModified = false;
}

QString TOxCvItemCAttribSetTypeExtn::GetCAttribSetTypeId()
{
    LoadOwnIfNeeded();
    return FSetTypeId;
}

void TOxCvItemCAttribSetTypeExtn::SetCAttribSetTypeId(const QString& value)
{
    // Comparing through the getter loads the row first; otherwise a later load would overwrite the
    // new id.
    if (GetCAttribSetTypeId() == value)
        return;
    FSetTypeId = value;
    FOwnModified = true;
    SetLastModified(NowUtc());
}

// Writes the set id behind the base data, where ReadFromStream expects it. The flush comes last,
// after everything has been handed to the writer.
void TOxCvItemCAttribSetTypeExtn::WriteToStream(TOxStream& stream)
{
    TOxCvExtension::WriteToStream(stream);
    LoadOwnIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FSetTypeId);
    writer.FlushBuffer();
}

void TOxCvItemCAttribSetTypeExtn::ReadFromStream(TOxStream& stream)
{
    TOxCvExtension::ReadFromStream(stream);
    // Read into a local, so that an exception in the reader leaves the present set id in place.
    QString setTypeId;
    {
        TOxCvStreamReader reader(stream);
        setTypeId = reader.ReadString();
        reader.FinishReading();
    }
    FOwnLoaded = true;
    FSetTypeId = setTypeId;
    FOwnModified = true;
}

void TOxCvItemCAttribSetTypeExtn::CopyFields(IOxCvExtension& source, const QString& newId)
{
    // Checked ahead of the base copy, so that a wrong source changes nothing here.
    auto* setType = dynamic_cast<IOxCvItemCAttribSetTypeExtn*>(&source);
    if (!setType) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying Item Custom Attribute Set Type Extension. Source is invalid."),
            reInvalidParameter);
    }
    TOxCvExtension::CopyFields(source, newId);
    FOwnLoaded = true;
    // The id is taken over as it stands, without the translation that ReadXML applies.
    FSetTypeId = setType->GetCAttribSetTypeId();
    FOwnModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

bool TOxCvItemCAttribSetTypeExtn::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl)
{
    if (!TOxCvExtension::WriteXML(element, outElement, exportCtl))
        return false;
    outElement = OxAddDerivedElement(element, SetTypeTagName);
    LoadOwnIfNeeded();
    // An empty id leaves the attribute out. ReadXML then reads an empty text, which TranslatedId
    // answers with an empty id, so the state survives the round trip.
    if (!FSetTypeId.isEmpty())
        outElement.setAttribute(QStringLiteral("cAttribSetTypeId"), FSetTypeId);
    return true;
}

bool TOxCvItemCAttribSetTypeExtn::ReadXML(
    QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement baseElement;
    if (!TOxCvExtension::ReadXML(element, baseElement, importCtl)) {
        outElement = baseElement;
        return false;
    }
    outElement = FindClassElement(element, SetTypeTagName, importCtl);
    if (outElement.isNull())
        return false;
    FOwnLoaded = true;
    // A set that the import has not mapped leaves the id empty, and the read still succeeds.
    FSetTypeId = TranslatedId(element, outElement.attribute(QStringLiteral("cAttribSetTypeId")), importCtl);
    FOwnModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

// ---- Value extension ----

TOxCvItemCAttribValueExtn::TOxCvItemCAttribValueExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvExtension(context, infoSvcs)
{
}

quint8 TOxCvItemCAttribValueExtn::GetExtnType() const
{
    return ExtnTypeCode;
}

QString TOxCvItemCAttribValueExtn::GetXMLTagName() const
{
    return ValueTagName;
}

// As with the set extension, the base and the own row both have to be loaded.
bool TOxCvItemCAttribValueExtn::IsLoaded() const
{
    return FOwnLoaded && TOxCvExtension::IsLoaded();
}

void TOxCvItemCAttribValueExtn::SetLoaded(bool value)
{
    FOwnLoaded = value;
    TOxCvExtension::SetLoaded(value);
}

bool TOxCvItemCAttribValueExtn::IsModified() const
{
    return FOwnModified || TOxCvExtension::IsModified();
}

void TOxCvItemCAttribValueExtn::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

// Type id, value type and value come from one row and are replaced together, so a forced load
// discards unsaved changes to all three.
void TOxCvItemCAttribValueExtn::Load(bool force)
{
    TOxCvExtension::Load(force);
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxItemCAttribValueExtnRec rec;
    if (!repository->ReadCAttribValueExtnRec(session, FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading attribute value \"%1\": Not found.").arg(FId), reNotFound);
    }
    FOwnLoaded = true;
    FTypeId = rec.TypeId;
    FValueType = quint8(rec.ValueType);
    FValue = rec.Value;
    FOwnModified = false;
}

void TOxCvItemCAttribValueExtn::Store(bool force)
{
    TOxCvExtension::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FOwnLoaded || (!force && !FOwnModified))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxItemCAttribValueExtnRec rec;
    rec.ExtnId = FId;
    rec.TypeId = FTypeId;
    rec.ValueType = FValueType;
    // Conversion waits until the row is written, so value and value type can be set in either
    // order. The text "12" of an Integer attribute is stored as the number 12, while FValue keeps
    // the text; a text that does not convert is passed on as it is.
    rec.Value = CAttribTypedValue(FValueType, FValue);
    repository->StoreItemCAttribValueExtn(session, rec);
    FOwnModified = false;
}

// Called by the setters once the field holds its new value. Unlike its namesake in the attribute
// type item, it makes no NotifyChanged call of its own.
void TOxCvItemCAttribValueExtn::OwnChanged()
{
    FOwnModified = true;
    SetLastModified(NowUtc());
}

QString TOxCvItemCAttribValueExtn::GetCAttribTypeId()
{
    LoadOwnIfNeeded();
    return FTypeId;
}

void TOxCvItemCAttribValueExtn::SetCAttribTypeId(const QString& value)
{
    if (GetCAttribTypeId() == value)
        return;
    FTypeId = value;
    OwnChanged();
}

quint8 TOxCvItemCAttribValueExtn::GetValueType()
{
    LoadOwnIfNeeded();
    return FValueType;
}

// Changes the code alone; the value held stays in its present form and is read under the new type
// when it is next stored or turned into text.
void TOxCvItemCAttribValueExtn::SetValueType(quint8 value)
{
    if (GetValueType() == value)
        return;
    FValueType = value;
    OwnChanged();
}

QVariant TOxCvItemCAttribValueExtn::GetValue()
{
    LoadOwnIfNeeded();
    return FValue;
}

void TOxCvItemCAttribValueExtn::SetValue(const QVariant& value)
{
    const QVariant current = GetValue();
    // An invalid variant and a null one both count as no value, so replacing one with the other is
    // not a change.
    const bool bothNull = (!current.isValid() || current.isNull()) && (!value.isValid() || value.isNull());
    // Equality is asked only when there is a current value, so going from null to a value counts
    // as a change whatever the comparison would say.
    if (bothNull || (current.isValid() && !current.isNull() && current == value))
        return;
    FValue = value;
    OwnChanged();
}

void TOxCvItemCAttribValueExtn::WriteToStream(TOxStream& stream)
{
    TOxCvExtension::WriteToStream(stream);
    LoadOwnIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FTypeId);
    writer.WriteInteger(FValueType);
    // The stream has no tag for every kind of value: a null marker and the
    // fixed text form, read back by the value type.
    const bool isNull = !FValue.isValid() || FValue.isNull();
    // The marker tells a null from an empty text, as both are written with an empty string after
    // it.
    writer.WriteBoolean(isNull);
    writer.WriteString(isNull ? QString() : CAttribValueToText(FValueType, FValue));
    writer.FlushBuffer();
}

void TOxCvItemCAttribValueExtn::ReadFromStream(TOxStream& stream)
{
    TOxCvExtension::ReadFromStream(stream);
    QString typeId;
    qint32 valueType = 0;
    bool isNull = true;
    QString text;
    {
        TOxCvStreamReader reader(stream);
        // The order of the four reads mirrors WriteToStream: type id, value type, null marker,
        // text.
        typeId = reader.ReadString();
        valueType = reader.ReadInteger();
        isNull = reader.ReadBoolean();
        text = reader.ReadString();
        reader.FinishReading();
    }
    QVariant value;
    // A text that does not convert is kept as a string instead of being lost. The failed
    // conversion has left value null, so the fallback has to be assigned here.
    if (!isNull && !CAttribValueFromText(quint8(valueType), text, value))
        value = text;
    FOwnLoaded = true;
    FTypeId = typeId;
    FValueType = quint8(valueType);
    FValue = value;
    FOwnModified = true;
}

void TOxCvItemCAttribValueExtn::CopyFields(IOxCvExtension& source, const QString& newId)
{
    // The cast comes before the base copy, so that a source of another kind leaves this extension
    // as it was.
    auto* value = dynamic_cast<IOxCvItemCAttribValueExtn*>(&source);
    if (!value) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying Item Custom Attribute Value Extension. Source is invalid."),
            reInvalidParameter);
    }
    TOxCvExtension::CopyFields(source, newId);
    FOwnLoaded = true;
    FTypeId = value->GetCAttribTypeId();
    // Value type and value are copied as a pair with no conversion, so a text held under a numeric
    // type is still a text in the copy.
    FValueType = value->GetValueType();
    FValue = value->GetValue();
    FOwnModified = true;
}

bool TOxCvItemCAttribValueExtn::WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl)
{
    if (!TOxCvExtension::WriteXML(element, outElement, exportCtl))
        return false;
    outElement = OxAddDerivedElement(element, ValueTagName);
    LoadOwnIfNeeded();
    if (!FTypeId.isEmpty())
        outElement.setAttribute(QStringLiteral("cAttribTypeId"), FTypeId);
    outElement.setAttribute(QStringLiteral("valueType"), QString::number(FValueType));
    // A null value is written as an empty attribute, which the import turns back into null for
    // every type but text.
    outElement.setAttribute(QStringLiteral("value"), CAttribValueToText(FValueType, FValue));
    return true;
}

bool TOxCvItemCAttribValueExtn::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement baseElement;
    if (!TOxCvExtension::ReadXML(element, baseElement, importCtl)) {
        outElement = baseElement;
        return false;
    }
    outElement = FindClassElement(element, ValueTagName, importCtl);
    if (outElement.isNull())
        return false;
    TOxXMLAttributeReader reader(outElement, importCtl);
    const qint32 valueType = reader.ReadInteger(QStringLiteral("valueType"));
    // Kept for the return value only; the fields below are filled whatever the answer is.
    bool result = reader.ReportProblems();
    QVariant value;
    // An absent attribute leaves the value null without a report. A text that does not convert is
    // reported but does not alter result.
    if (outElement.hasAttribute(QStringLiteral("value"))
        && !CAttribValueFromText(quint8(valueType), outElement.attribute(QStringLiteral("value")), value)) {
        if (importCtl)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, outElement, QStringLiteral("value"));
        // The extension is kept without a value.
        value = QVariant();
    }
    FOwnLoaded = true;
    // The type id is translated in the same way as a set id, so it ends up empty when the import
    // has no mapping for that type.
    FTypeId = TranslatedId(element, outElement.attribute(QStringLiteral("cAttribTypeId")), importCtl);
    FValueType = quint8(valueType);
    FValue = value;
    FOwnModified = true;
    // Announced last, when all fields are in place, so that a listener does not meet a half-read
    // extension.
    NotifyChanged(OxChangeKindModified, false);
    return result;
}
