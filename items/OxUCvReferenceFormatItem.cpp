/*
 * Keeps a reference format item as an ordered list of fields and carries that list between the
 * repository, streams, XML and copies. The item owns its fields, and each holds a plain pointer
 * back to it, through which a changed value reaches FieldChanged. Accessors and editing methods
 * first load the list if needed, while methods that replace it set FOwnLoaded themselves so that a
 * later access does not read the repository over the new content. Removed fields leave their
 * record ids in FErasedFieldIds, and Store erases those records before it writes the fields still
 * present.
 */
#include "OxUCvReferenceFormatItem.h"

#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExceptions.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

namespace {
const QString TagName = QStringLiteral("ReferenceFormatItem");
const QString FieldsTagName = QStringLiteral("ReferenceFormatFields");
const QString FieldTagName = QStringLiteral("ReferenceFormatField");
const QString AttributesTagName = QStringLiteral("TextAttributes");
} // namespace

// ---- Field ----

template <class T> void TOxReferenceFormatField::SetValue(T& field, const T& value)
{
    // An equal value ends here, so repeating a setter neither marks the owner modified nor
    // notifies anyone. A field without an owner simply takes the value.
    if (field == value)
        return;
    field = value;
    if (FOwner)
        FOwner->FieldChanged();
}

// Changes the number but not the field's place in the owner's list. RenumberFields goes by list
// place and overwrites whatever was set here.
void TOxReferenceFormatField::SetIndex(qint32 value)
{
    SetValue(FIndex, value);
}

void TOxReferenceFormatField::SetFieldName(const QString& value)
{
    SetValue(FFieldName, value);
}

void TOxReferenceFormatField::SetFieldType(quint8 value)
{
    SetValue(FFieldType, value);
}

void TOxReferenceFormatField::SetFormatString(const QString& value)
{
    SetValue(FFormatString, value);
}

void TOxReferenceFormatField::SetDateFormat(const QString& value)
{
    SetValue(FDateFormat, value);
}

void TOxReferenceFormatField::SetTextAttributes(const TOxReferenceFormatTextAttributes& value)
{
    // Masked before the comparison, so bits outside the mask never count as a change: with style
    // 0x3 held, a value of 0x13 becomes 0x3 and, if the rest is equal, nothing is reported.
    TOxReferenceFormatTextAttributes masked = value;
    masked.FontStyle &= OxRefFontStyleMask;
    SetValue(FTextAttributes, masked);
}

void TOxReferenceFormatField::SetValues(qint32 id, qint32 index, const QString& fieldName, quint8 fieldType,
    const QString& formatString, const QString& dateFormat, qint32 color, qint32 fontSize, const QString& fontName,
    qint32 fontStyle)
{
    // The id is assigned directly, without telling the owner. The setters below each report on
    // their own, so one call on an owned field can cause several notifications.
    FieldId = id;
    SetIndex(index);
    SetFieldName(fieldName);
    SetFieldType(fieldType);
    SetFormatString(formatString);
    SetDateFormat(dateFormat);
    FTextAttributes = { color, fontSize, fontName, fontStyle & OxRefFontStyleMask };
}

// Takes over the record id as well, so both fields then stand for the same record until one id is
// reset, as CopyFields does for a copy onto another format. The owner is not copied.
void TOxReferenceFormatField::CopyFrom(const TOxReferenceFormatField& field)
{
    FieldId = field.FieldId;
    SetIndex(field.FIndex);
    SetFieldName(field.FFieldName);
    SetFieldType(field.FFieldType);
    SetFormatString(field.FFormatString);
    SetDateFormat(field.FDateFormat);
    SetTextAttributes(field.FTextAttributes);
}

std::unique_ptr<TOxReferenceFormatField> TOxReferenceFormatField::CreateCopy(const TOxReferenceFormatField& field)
{
    auto copy = std::make_unique<TOxReferenceFormatField>();
    copy->CopyFrom(field);
    return copy;
}

// Writes the members directly instead of through the setters, so filling a field from a record
// never marks a format modified. The type keeps its low eight bits: 259 would become 3.
void TOxReferenceFormatField::AssignFromRecord(const TOxReferenceFormatFieldRec& rec)
{
    FieldId = rec.FieldId;
    FIndex = rec.Index;
    FFieldName = rec.FieldName;
    FFieldType = quint8(rec.FieldType);
    FFormatString = rec.FormatString;
    FDateFormat = rec.DateFormat;
    FTextAttributes = { rec.Color, rec.FontSize, rec.FontName, rec.FontStyle & OxRefFontStyleMask };
}

// The format id comes from the caller because the field does not hold it; StoreFieldRecord passes
// the id of the item.
TOxReferenceFormatFieldRec TOxReferenceFormatField::MakeRecord(const QString& formatId) const
{
    TOxReferenceFormatFieldRec rec;
    rec.FieldId = FieldId;
    rec.FormatId = formatId;
    rec.Index = FIndex;
    rec.FieldName = FFieldName;
    rec.FieldType = FFieldType;
    rec.FormatString = FFormatString;
    rec.DateFormat = FDateFormat;
    rec.Color = FTextAttributes.Color;
    rec.FontSize = FTextAttributes.FontSize;
    rec.FontName = FTextAttributes.FontName;
    rec.FontStyle = FTextAttributes.FontStyle & OxRefFontStyleMask;
    return rec;
}

// ---- Item ----

TOxCvReferenceFormatItem::TOxCvReferenceFormatItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
    FDisplayImageIndex = DefaultDisplayImageIndex;
}

TOxCvReferenceFormatItem::~TOxCvReferenceFormatItem() = default;

quint8 TOxCvReferenceFormatItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvReferenceFormatItem::GetXMLTagName() const
{
    return TagName;
}

// Both the base part and the field list must be loaded. The two flags are separate because the
// base class loads its own part.
bool TOxCvReferenceFormatItem::IsLoaded() const
{
    return FOwnLoaded && TOxCvItem::IsLoaded();
}

void TOxCvReferenceFormatItem::SetLoaded(bool value)
{
    TOxCvItem::SetLoaded(value);
    FOwnLoaded = value;
}

bool TOxCvReferenceFormatItem::IsModified() const
{
    return FOwnModified || TOxCvItem::IsModified();
}

void TOxCvReferenceFormatItem::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

// Reached from SetValue once per changed value, so setting three different values through the
// setters gives three notifications.
void TOxCvReferenceFormatItem::FieldChanged()
{
    FOwnModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

// Without force, a list already loaded is kept together with its unsaved edits. With force it is
// read again and those edits are lost.
void TOxCvReferenceFormatItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    QList<TOxReferenceFormatFieldRec> recs;
    repository->GetReferenceFormatFields(session, FId, recs);
    // Set after the repository call has returned, so an exception during a first load leaves the
    // list unloaded and the next access tries again.
    FOwnLoaded = true;
    FFields.clear();
    // Erasures still waiting are dropped too: the list now mirrors the stored records, including
    // those of fields deleted but not yet stored.
    FErasedFieldIds.clear();
    for (const TOxReferenceFormatFieldRec& rec : recs) {
        auto field = std::make_unique<TOxReferenceFormatField>();
        field->AssignFromRecord(rec);
        InsertSorted(std::move(field));
    }
    FOwnModified = false;
}

void TOxCvReferenceFormatItem::StoreFieldRecord(TOxReferenceFormatField& field)
{
    const auto [session, repository] = RepositoryAccess();
    TOxReferenceFormatFieldRec rec = field.MakeRecord(FId);
    repository->WriteReferenceFormatFieldRec(session, rec);
    // The repository puts the id of a new record into rec. Keeping it here makes the next store
    // write the same record instead of adding another.
    field.FieldId = rec.FieldId;
}

void TOxCvReferenceFormatItem::Store(bool force)
{
    // Asked before the base class stores the item, so that a new item still counts as new below:
    // its fields are written even when FOwnModified is false.
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FOwnLoaded || (!force && !FOwnModified && wasStored))
        return;
    const auto [session, repository] = RepositoryAccess();
    // Erased first, inside the commit that stores the item: a record that a
    // field read back from an undo stream holds again is written, not erased.
    for (const qint32 fieldId : std::as_const(FErasedFieldIds)) {
        if (IndexOfFieldId(fieldId) < 0)
            repository->DeleteReferenceFormatFieldRec(session, fieldId);
    }
    FErasedFieldIds.clear();
    for (const auto& field : FFields)
        StoreFieldRecord(*field);
    FOwnModified = false;
}

// Valid indexes run from 0 to size - 1, so on an empty list every index raises. The size is cast
// to int to keep the comparison signed.
void TOxCvReferenceFormatItem::CheckIndex(int index) const
{
    if (index < 0 || index >= int(FFields.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// Stops at the first field whose index is not smaller. With indexes 0, 1, 2 a new field of index 1
// lands at place 1, ahead of the old 1; to go last it needs an index above 2. The indexes of the
// others stay as they are, and marking the item modified is left to the caller.
int TOxCvReferenceFormatItem::InsertSorted(std::unique_ptr<TOxReferenceFormatField> field)
{
    int index = 0;
    while (index < int(FFields.size()) && FFields[index]->FIndex < field->FIndex)
        ++index;
    field->FOwner = this;
    FFields.insert(FFields.begin() + index, std::move(field));
    return index;
}

// Clearing the list destroys the fields, so pointers obtained from GetField become invalid. Fields
// with id 0 have no record to erase, and an id already waiting is not added twice.
void TOxCvReferenceFormatItem::ReleaseAllFields()
{
    for (const auto& field : FFields) {
        if (field->FieldId != 0 && !FErasedFieldIds.contains(field->FieldId))
            FErasedFieldIds << field->FieldId;
    }
    FFields.clear();
}

// The list keeps ownership. The pointer is good until the field is deleted or the list is reloaded
// or replaced.
TOxReferenceFormatField* TOxCvReferenceFormatItem::GetField(int index)
{
    LoadOwnIfNeeded();
    CheckIndex(index);
    return FFields[index].get();
}

int TOxCvReferenceFormatItem::GetFieldCount()
{
    LoadOwnIfNeeded();
    return int(FFields.size());
}

// Closes gaps and resolves equal indexes: 0, 1, 3 becomes 0, 1, 2, and just the third field
// changes. SetIndex reports each change to the item, so that alone marks it modified. The list is
// not loaded here; callers see to that.
void TOxCvReferenceFormatItem::RenumberFields(bool store)
{
    for (int i = 0; i < int(FFields.size()); ++i) {
        TOxReferenceFormatField& field = *FFields[i];
        if (field.FIndex != i) {
            field.SetIndex(i);
            if (store)
                StoreFieldRecord(field);
        }
    }
}

// The field must not be null. Its index chooses the place, and renumbering then replaces that
// index with the list position.
int TOxCvReferenceFormatItem::AddField(std::unique_ptr<TOxReferenceFormatField> field)
{
    LoadOwnIfNeeded();
    TOxReferenceFormatField* added = field.get();
    InsertSorted(std::move(field));
    FOwnModified = true;
    SetLastModified(NowUtc());
    RenumberFields(false);
    NotifyChanged(OxChangeKindModified, false);
    // Looked up by address after the notification, so the answer is the place the field has now;
    // -1 means it is no longer in the list.
    for (int i = 0; i < int(FFields.size()); ++i) {
        if (FFields[i].get() == added)
            return i;
    }
    return -1;
}

void TOxCvReferenceFormatItem::DeleteField(int index)
{
    LoadOwnIfNeeded();
    CheckIndex(index);
    // Noted before the erase below destroys the field. A field never stored has id 0 and leaves
    // nothing to erase.
    if (FFields[index]->FieldId != 0)
        FErasedFieldIds << FFields[index]->FieldId;
    FFields.erase(FFields.begin() + index);
    // Set explicitly because removing the last field shifts no other index, in which case
    // RenumberFields reports nothing.
    FOwnModified = true;
    RenumberFields(false);
    NotifyChanged(OxChangeKindModified, false);
}

// toIndex is the place in the finished list. Moving 0 to 2 in A, B, C, D first gives B, C, D and
// then B, C, A, D. Both indexes are checked before anything is taken out, and the largest toIndex
// inserts at the end of the shortened list.
void TOxCvReferenceFormatItem::MoveField(int fromIndex, int toIndex)
{
    LoadOwnIfNeeded();
    CheckIndex(fromIndex);
    CheckIndex(toIndex);
    std::unique_ptr<TOxReferenceFormatField> field = std::move(FFields[fromIndex]);
    FFields.erase(FFields.begin() + fromIndex);
    FFields.insert(FFields.begin() + toIndex, std::move(field));
    RenumberFields(false);
}

int TOxCvReferenceFormatItem::IndexOfFieldName(const QString& name)
{
    LoadOwnIfNeeded();
    for (int i = int(FFields.size()) - 1; i >= 0; --i) {
        if (FFields[i]->FFieldName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Store uses this to see whether a record to be erased is still held by a field. Asking for 0
// finds the last field that has no record yet.
int TOxCvReferenceFormatItem::IndexOfFieldId(qint32 fieldId)
{
    for (int i = int(FFields.size()) - 1; i >= 0; --i) {
        if (FFields[i]->FieldId == fieldId)
            return i;
    }
    return -1;
}

void TOxCvReferenceFormatItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    LoadOwnIfNeeded();
    TOxCvStreamWriter writer(stream);
    // The count comes first, then ten values for each field. ReadFromStream reads them in exactly
    // this order and type, so both methods have to change together.
    writer.WriteInteger(int(FFields.size()));
    for (const auto& field : FFields) {
        writer.WriteInteger(field->FieldId);
        writer.WriteInteger(field->FIndex);
        writer.WriteString(field->FFieldName);
        writer.WriteInteger(field->FFieldType);
        writer.WriteString(field->FFormatString);
        writer.WriteString(field->FDateFormat);
        writer.WriteInteger(field->FTextAttributes.Color);
        writer.WriteInteger(field->FTextAttributes.FontSize);
        writer.WriteString(field->FTextAttributes.FontName);
        writer.WriteInteger(field->FTextAttributes.FontStyle & OxRefFontStyleMask);
    }
    // The writer buffers, so the values must be flushed before anyone else uses the stream.
    writer.FlushBuffer();
}

void TOxCvReferenceFormatItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    // Read whole before the present fields are let go, so that a damaged
    // stream leaves them as they were.
    std::vector<std::unique_ptr<TOxReferenceFormatField>> read;
    {
        TOxCvStreamReader reader(stream);
        const int count = reader.ReadInteger();
        for (int i = 0; i < count; ++i) {
            TOxReferenceFormatFieldRec rec;
            rec.FieldId = reader.ReadInteger();
            rec.Index = reader.ReadInteger();
            rec.FieldName = reader.ReadString();
            rec.FieldType = reader.ReadInteger();
            rec.FormatString = reader.ReadString();
            rec.DateFormat = reader.ReadString();
            rec.Color = reader.ReadInteger();
            rec.FontSize = reader.ReadInteger();
            rec.FontName = reader.ReadString();
            rec.FontStyle = reader.ReadInteger();
            auto field = std::make_unique<TOxReferenceFormatField>();
            field->AssignFromRecord(rec);
            read.push_back(std::move(field));
        }
        reader.FinishReading();
    }
    // The ids of the old fields are queued for erasing, although fields just read may carry the
    // same ids; Store sorts that out by looking each id up in the list.
    ReleaseAllFields();
    FOwnLoaded = true;
    for (auto& field : read)
        InsertSorted(std::move(field));
    // Makes the next Store write the restored fields, since the repository may hold different
    // values.
    FOwnModified = true;
}

bool TOxCvReferenceFormatItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    outElement = OxAddDerivedElement(element, TagName);
    LoadOwnIfNeeded();
    // Without fields no container element is written. ReadXML then finds a null element, its loop
    // does not run, and the list ends up empty.
    if (FFields.empty())
        return true;
    QDomElement fieldsElement = OxAddChildElement(outElement, FieldsTagName);
    for (const auto& field : FFields) {
        QDomElement fieldElement = OxAddChildElement(fieldsElement, FieldTagName);
        if (!field->FFieldName.isEmpty())
            fieldElement.setAttribute(QStringLiteral("fieldName"), field->FFieldName);
        fieldElement.setAttribute(QStringLiteral("fieldType"), QString::number(field->FFieldType));
        if (!field->FFormatString.isEmpty())
            fieldElement.setAttribute(QStringLiteral("formatString"), field->FFormatString);
        if (!field->FDateFormat.isEmpty())
            fieldElement.setAttribute(QStringLiteral("dateFormat"), field->FDateFormat);
        QDomElement attributes = OxAddChildElement(fieldElement, AttributesTagName);
        const TOxReferenceFormatTextAttributes& text = field->FTextAttributes;
        attributes.setAttribute(QStringLiteral("color"), QString::number(text.Color));
        attributes.setAttribute(QStringLiteral("fontSize"), QString::number(text.FontSize));
        attributes.setAttribute(QStringLiteral("fontName"), text.FontName);
        if ((text.FontStyle & OxRefFontStyleMask) != 0)
            attributes.setAttribute(QStringLiteral("fontStyle"), QString::number(text.FontStyle & OxRefFontStyleMask));
    }
    return true;
}

bool TOxCvReferenceFormatItem::ReadXML(
    QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement baseElement;
    const bool result = TOxCvItem::ReadXML(element, baseElement, importCtl);
    // When the base part cannot be read, the method leaves before touching the fields, so the
    // present list survives.
    if (!result) {
        outElement = baseElement;
        if (importCtl)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, TagName);
        return false;
    }
    outElement = OxReadDerivedElement(element, TagName, importCtl);
    // Set without loading, because the list is about to be replaced by the content of the file.
    FOwnLoaded = true;
    ReleaseAllFields();
    bool fieldsRead = true;
    const QDomElement fieldsElement = OxFindChildElement(outElement, FieldsTagName);
    int position = 0;
    for (QDomElement fieldElement = fieldsElement.firstChildElement(); !fieldElement.isNull();
         fieldElement = fieldElement.nextSiblingElement()) {
        TOxXMLAttributeReader reader(fieldElement, importCtl);
        // The file holds no record id, so the field keeps id 0 and gets a new record at the next
        // store. It has no owner until InsertSorted, so filling it notifies nobody.
        auto field = std::make_unique<TOxReferenceFormatField>();
        // The file carries no index: the document order is the order.
        field->FIndex = position++;
        field->FFieldName = reader.ReadString(QStringLiteral("fieldName"));
        field->FFormatString = reader.ReadString(QStringLiteral("formatString"));
        field->FDateFormat = reader.ReadString(QStringLiteral("dateFormat"));
        field->FFieldType = quint8(reader.ReadInteger(QStringLiteral("fieldType")));
        // ReportProblems stands on the left so that it runs for each field; the other way round,
        // one failure would silence the reports of all later fields. A field with problems is
        // still added, and only the result turns false.
        fieldsRead = reader.ReportProblems() && fieldsRead;
        const QDomElement attributes = OxFindChildElement(fieldElement, AttributesTagName);
        // Without this element the text attributes stay at their defaults: zeros and an empty font
        // name.
        if (!attributes.isNull()) {
            TOxXMLAttributeReader attributeReader(attributes, importCtl);
            field->FTextAttributes.Color = attributeReader.ReadInteger(QStringLiteral("color"));
            field->FTextAttributes.FontSize = attributeReader.ReadInteger(QStringLiteral("fontSize"));
            field->FTextAttributes.FontName = attributeReader.ReadString(QStringLiteral("fontName"));
            field->FTextAttributes.FontStyle
                = attributeReader.ReadInteger(QStringLiteral("fontStyle")) & OxRefFontStyleMask;
            fieldsRead = attributeReader.ReportProblems() && fieldsRead;
        }
        // The indexes rise from 0 in document order, so each field goes to the end of the list.
        InsertSorted(std::move(field));
    }
    RenumberFields(false);
    FOwnModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return fieldsRead;
}

void TOxCvReferenceFormatItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // A cast from one interface to the other; it gives null when the source object does not
    // implement the reference format interface.
    auto* format = dynamic_cast<IOxCvReferenceFormatItem*>(&source);
    if (!format) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying reference format item. Source is not a reference format item"),
            reInvalidParameter);
    }
    // A copy onto another format must not take the records of the source's
    // fields (they would move to the copy); onto the same format it keeps them.
    const bool sameFormat = source.GetId() == newId;
    std::vector<std::unique_ptr<TOxReferenceFormatField>> copies;
    // The copies are made before the present fields are released, because the source may be this
    // very item and would otherwise lose its fields first. GetFieldCount loads the source if
    // needed.
    for (int i = 0; i < format->GetFieldCount(); ++i) {
        auto copy = TOxReferenceFormatField::CreateCopy(*format->GetField(i));
        if (!sameFormat)
            copy->FieldId = 0;
        copies.push_back(std::move(copy));
    }
    TOxCvItem::CopyFields(source, newId);
    FOwnLoaded = true;
    // On the same format the released ids and the copies' ids coincide: a field with id 12 is
    // queued for erasing, but Store finds 12 in the list again and writes the record instead.
    ReleaseAllFields();
    for (auto& copy : copies) {
        copy->FOwner = this;
        // Appended rather than sorted in, which keeps the source's list order even where indexes
        // are equal.
        FFields.push_back(std::move(copy));
    }
    FOwnModified = true;
}

void RegisterCvReferenceFormatItemClass()
{
    RegisterCvItemClass<TOxCvReferenceFormatItem>(TOxCvReferenceFormatItem::ItemTypeCode);
}
