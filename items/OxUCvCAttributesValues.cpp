/*
 * Loads, edits and stores the attribute values an item carries, with one object per attribute set
 * and another that gathers the sets. A set object reads the set's member types first and then
 * picks the item's value extensions whose type is a member. SetValue changes only the values in
 * memory; Store writes them to the item's extensions and creates those that are missing. The
 * gathering object takes the item's own sets first and then those of its ancestors under the
 * templates folder. The ids of item and set have to be filled in before Load.
 */
#include "OxUCvCAttributesValues.h"

#include "OxUCvCAttributesExtns.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

namespace {

[[noreturn]] void RaiseNotFound(const QString& message)
{
    throw EOxRepositoryException(message, reNotFound);
}

QString Quoted(const QString& id)
{
    return QLatin1Char('"') + id + QLatin1Char('"');
}

// Raises reNotFound when the attributes folder does not hold the type, even if the type item
// itself exists. Each call walks the folder from its start, so naming 10 members against 50 held
// types can take up to 500 steps.
QString AttribTypeName(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& typeId)
{
    const auto relationship = OxFindSystemFolderRelship(context, infoSvcs, QString(OxAttributesFolderId), typeId,
        QStringLiteral("Error getting custom attribute types folder. Not found."));
    if (!relationship)
        RaiseNotFound(QStringLiteral("Error locating attribute caption. Not found. Id = ") + Quoted(typeId));
    return relationship->GetCaption();
}

} // namespace

// Walks the folder's holding relationships and returns the first one that points to the item. A
// missing folder is an error, but an item that is not held gives null, which leaves the choice to
// the caller: deleting can ignore it, renaming can raise.
std::shared_ptr<IOxCvRelationship> OxFindSystemFolderRelship(TOxAllRepositoriesContext* context,
    TOxInfoSvcs* infoSvcs, const QString& folderId, const QString& itemId, const QString& missingFolderMessage)
{
    const qint32 session = OxStoredSessionId(context, infoSvcs);
    const IOxCvItemPtr folder = infoSvcs->GetItem(session, folderId);
    if (!folder)
        RaiseNotFound(missingFolderMessage);
    const auto relationships = folder->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (relationships->First(); !relationships->IsDone(); relationships->Next()) {
        const auto relationship = relationships->GetCurrent();
        if (relationship->GetToItemRQId().EntityId == itemId)
            return relationship;
    }
    return nullptr;
}

// ---- One set ----

TOxCvItemCAttribSetValues::TOxCvItemCAttribSetValues(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
{
}

TOxCvItemCAttribSetValues::~TOxCvItemCAttribSetValues() = default;

qint32 TOxCvItemCAttribSetValues::Session() const
{
    return OxStoredSessionId(FContext, FInfoSvcs);
}

// Reads in a fixed order: the set's name, its member types, the item, and last the item's values.
// The values depend on the types, which filter them and give them their names. Both lists are
// cleared first, so unsaved values are lost, and an error on the way leaves the object partly
// filled.
void TOxCvItemCAttribSetValues::Load()
{
    AttribTypes.Clear();
    Values.Clear();
    const auto setRelationship = OxFindSystemFolderRelship(FContext, FInfoSvcs, QString(OxAttributeSetsFolderId),
        SetId, QStringLiteral("Error getting attribute set types parent item. Not found."));
    if (!setRelationship)
        RaiseNotFound(QStringLiteral("Error locating attribute set name. Not found. Id = ") + Quoted(SetId));
    SetName = setRelationship->GetCaption();

    const IOxCvItemPtr set = FInfoSvcs->GetItem(Session(), SetId);
    if (!set || !dynamic_cast<IOxCAttribSetTypeItem*>(set.get()))
        RaiseNotFound(QStringLiteral("Error Loading Custom Attribute Set: Set not found. Id=") + Quoted(SetId));
    const auto members = set->GetChildRelationships().GetIterator(OxNaturesReference);
    for (members->First(); !members->IsDone(); members->Next()) {
        const QString typeId = members->GetCurrent()->GetToItemRQId().EntityId;
        const IOxCvItemPtr target = FInfoSvcs->GetItem(Session(), typeId);
        // A member whose item is missing stops the load, whereas a member that exists but is no
        // attribute type is passed over below.
        if (!target)
            RaiseNotFound(QStringLiteral("Error fetching custom attribute type: Type not found. Id = ") + Quoted(typeId));
        auto* type = dynamic_cast<IOxCAttribTypeItem*>(target.get());
        if (target->GetItemType() != OxItemTypeCAttribType || !type)
            continue;
        auto info = std::make_unique<TOxCAttribTypeInfo>();
        info->Id = typeId;
        info->Name = AttribTypeName(FContext, FInfoSvcs, typeId);
        info->ValueType = type->GetValueType();
        info->RestrictValues = type->GetRestrictValues();
        info->RestrictedValues = type->GetRestrictedValues();
        AttribTypes.Add(info.release());
    }

    Item = FInfoSvcs->GetItem(Session(), ItemId);
    if (!Item)
        RaiseNotFound(QStringLiteral("Item not found. Id=") + Quoted(ItemId));
    // The mask has one bit per extension type, so shifting 1 by the type code limits the iterator
    // to value extensions.
    const auto extensions = Item->GetExtensionsIterator(1u << OxExtnTypeCAttribValue);
    for (extensions->First(); !extensions->IsDone(); extensions->Next()) {
        const IOxCvExtensionPtr extension = extensions->GetCurrent();
        auto* valueExtn = dynamic_cast<IOxCvItemCAttribValueExtn*>(extension.get());
        if (!valueExtn)
            continue;
        const QString typeId = valueExtn->GetCAttribTypeId();
        const int typeIndex = AttribTypes.IndexOfId(typeId);
        // Skips values whose type belongs to another set. If the item has two values for one type,
        // the first is kept and the second ignored, so Values holds one entry per type.
        if (typeIndex < 0 || FindValue(typeId))
            continue;
        auto value = std::make_unique<TOxCAttribValue>();
        value->AttribTypeId = typeId;
        value->Name = AttribTypes.GetItem(typeIndex)->Name;
        // The value type is the one stored with the value, not the type's present one; they are
        // separate fields.
        value->ValueType = valueExtn->GetValueType();
        value->Value = valueExtn->GetValue();
        // Keeps the id of the extension the value came from with the entry.
        value->ExtnId = extension->GetId();
        Values.Add(value.release());
    }
}

TOxCAttribValue* TOxCvItemCAttribSetValues::FindValue(const QString& typeId) const
{
    for (int i = Values.GetCount() - 1; i >= 0; --i) {
        if (Values.GetItem(i)->AttribTypeId == typeId)
            return Values.GetItem(i);
    }
    return nullptr;
}

// An invalid QVariant can mean that there is no entry for the type or that its extension holds no
// value.
QVariant TOxCvItemCAttribSetValues::GetValue(const QString& typeId) const
{
    const TOxCAttribValue* value = FindValue(typeId);
    return value ? value->Value : QVariant();
}

// Ignores types that are not members of the set, which lets a caller offer a value to several sets
// at once. An existing entry changes only its value and keeps its value type and extension id. A
// new entry takes the value type from the type item. The value is not checked here against that
// type or its restrictions.
void TOxCvItemCAttribSetValues::SetValue(const QString& typeId, const QVariant& value)
{
    if (AttribTypes.IndexOfId(typeId) < 0)
        return;
    if (TOxCAttribValue* entry = FindValue(typeId)) {
        entry->Value = value;
        return;
    }
    const IOxCvItemPtr target = FInfoSvcs->GetItem(Session(), typeId);
    auto* type = dynamic_cast<IOxCAttribTypeItem*>(target.get());
    if (!type)
        RaiseNotFound(QStringLiteral("Attribute type not found. Id = ") + Quoted(typeId));
    const quint8 valueType = type->GetValueType();
    auto entry = std::make_unique<TOxCAttribValue>();
    entry->AttribTypeId = typeId;
    entry->Name = AttribTypeName(FContext, FInfoSvcs, typeId);
    entry->ValueType = valueType;
    entry->Value = value;
    // The extension is made when the values are stored, under this id.
    entry->ExtnId = NewGUIDString();
    Values.Add(entry.release());
}

int TOxCvItemCAttribSetValues::GetAttribTypeCount() const
{
    return AttribTypes.GetCount();
}

TOxCAttribTypeInfo* TOxCvItemCAttribSetValues::GetAttribTypeInfo(int index) const
{
    return AttribTypes.GetItem(index);
}

// Brings the item's extensions in line with this object: one extension that marks the set as taken
// on, and a value extension for each type in the set. Existing extensions are reused, so storing
// twice adds no second set marker. The types come from the last Load or Assign; without either,
// only the marker is written.
void TOxCvItemCAttribSetValues::Store()
{
    // Item is empty before Load and after the owner has given the object a new item id, so it is
    // fetched by ItemId here.
    if (!Item) {
        Item = FInfoSvcs->GetItem(Session(), ItemId);
        if (!Item)
            RaiseNotFound(QStringLiteral("Item not found. Id=") + Quoted(ItemId));
    }
    bool hasSet = false;
    const auto setExtns = Item->GetExtensionsIterator(1u << OxExtnTypeCAttribSetType);
    for (setExtns->First(); !setExtns->IsDone() && !hasSet; setExtns->Next()) {
        auto* setExtn = dynamic_cast<IOxCvItemCAttribSetTypeExtn*>(setExtns->GetCurrent().get());
        hasSet = setExtn && setExtn->GetCAttribSetTypeId() == SetId;
    }
    if (!hasSet) {
        const IOxCvExtensionPtr extension = FContext->CreateExtension(FInfoSvcs, OxExtnTypeCAttribSetType);
        // A new extension has nothing stored to read, so it is marked as loaded before its fields
        // are set.
        extension->SetLoaded(true);
        // Every new extension gets its id here: new ones without an id
        // could not be told apart in the session's queue.
        extension->SetId(NewGUIDString());
        Item->GetExtensions().Add(extension);
        extension->SetCreatedTimestamp(NowUtc());
        dynamic_cast<IOxCvItemCAttribSetTypeExtn&>(*extension).SetCAttribSetTypeId(SetId);
    }
    for (int i = 0; i < AttribTypes.GetCount(); ++i) {
        const TOxCAttribTypeInfo& type = *AttribTypes.GetItem(i);
        IOxCvExtensionPtr found;
        const auto valueExtns = Item->GetExtensionsIterator(1u << OxExtnTypeCAttribValue);
        // Stops at the first extension of the type, the same one Load takes when there are
        // several.
        for (valueExtns->First(); !valueExtns->IsDone() && !found; valueExtns->Next()) {
            auto* valueExtn = dynamic_cast<IOxCvItemCAttribValueExtn*>(valueExtns->GetCurrent().get());
            if (valueExtn && valueExtn->GetCAttribTypeId() == type.Id)
                found = valueExtns->GetCurrent();
        }
        const TOxCAttribValue* entry = FindValue(type.Id);
        // Runs for types without an entry too, so the item gets an extension for each type of the
        // set. For a set of three types with one value entered, three extensions exist afterwards,
        // and two of them have had no value set.
        if (!found) {
            found = FContext->CreateExtension(FInfoSvcs, OxExtnTypeCAttribValue);
            found->SetLoaded(true);
            found->SetId(entry ? entry->ExtnId : NewGUIDString());
            Item->GetExtensions().Add(found);
            found->SetCreatedTimestamp(NowUtc());
            auto& valueExtn = dynamic_cast<IOxCvItemCAttribValueExtn&>(*found);
            valueExtn.SetCAttribTypeId(type.Id);
            valueExtn.SetValueType(type.ValueType);
        }
        // Without an entry, an extension that was already there keeps its value. To empty a value,
        // SetValue has to be called with an invalid QVariant, which makes or changes an entry.
        if (entry)
            dynamic_cast<IOxCvItemCAttribValueExtn&>(*found).SetValue(entry->Value);
    }
}

// Copies types and values into new objects, so later edits do not reach the source, but Item is
// shared and both would store onto the same item. The source has to be another object, because the
// lists are cleared before they are copied. Context and services stay this object's own.
void TOxCvItemCAttribSetValues::Assign(const TOxCvItemCAttribSetValues& other)
{
    ItemId = other.ItemId;
    Item = other.Item;
    SetId = other.SetId;
    SetName = other.SetName;
    AttribTypes.Clear();
    for (int i = 0; i < other.AttribTypes.GetCount(); ++i) {
        auto info = std::make_unique<TOxCAttribTypeInfo>();
        info->Assign(*other.AttribTypes.GetItem(i));
        AttribTypes.Add(info.release());
    }
    Values.Clear();
    for (int i = 0; i < other.Values.GetCount(); ++i) {
        const TOxCAttribValue& source = *other.Values.GetItem(i);
        auto value = std::make_unique<TOxCAttribValue>();
        value->AttribTypeId = source.AttribTypeId;
        value->Name = source.Name;
        value->ValueType = source.ValueType;
        value->Value = source.Value;
        value->ExtnId = source.ExtnId;
        Values.Add(value.release());
    }
}

// ---- All sets ----

TOxCvItemCAttribAllSetsValues::TOxCvItemCAttribAllSetsValues(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
{
}

TOxCvItemCAttribAllSetsValues::~TOxCvItemCAttribAllSetsValues() = default;

// Adds and loads the sets the given item has taken on. A set already listed is skipped, so the
// first item that brings it in supplies its values.
void TOxCvItemCAttribAllSetsValues::AddSetsOf(const IOxCvItemPtr& item)
{
    const auto setExtns = item->GetExtensionsIterator(1u << OxExtnTypeCAttribSetType);
    for (setExtns->First(); !setExtns->IsDone(); setExtns->Next()) {
        auto* setExtn = dynamic_cast<IOxCvItemCAttribSetTypeExtn*>(setExtns->GetCurrent().get());
        if (!setExtn)
            continue;
        const QString setId = setExtn->GetCAttribSetTypeId();
        if (IndexOfSetId(setId) >= 0)
            continue;
        auto setValues = std::make_unique<TOxCvItemCAttribSetValues>(FContext, FInfoSvcs);
        setValues->ItemId = item->GetId();
        setValues->SetId = setId;
        // Taken before release, which empties setValues; the entry still has to be loaded once it
        // is in the list.
        TOxCvItemCAttribSetValues* added = setValues.get();
        FSets.Add(setValues.release());
        added->Load();
    }
}

// The item's own sets go in first and therefore win over the same set on an ancestor. Ancestors
// count only when the item lies under the templates folder; otherwise the load ends with the
// item's own sets.
void TOxCvItemCAttribAllSetsValues::Load()
{
    FSets.Clear();
    const qint32 session = OxStoredSessionId(FContext, FInfoSvcs);
    const IOxCvItemPtr item = FInfoSvcs->GetItem(session, FItemId);
    if (!item)
        RaiseNotFound(QStringLiteral("Error loading attribute set values for Item. Not found. Id = ") + Quoted(FItemId));
    AddSetsOf(item);

    const IOxCvItemPtr templates = FInfoSvcs->GetItem(session, QString(OxTemplatesFolderId));
    if (!templates)
        return;
    // The item's paths end where a holding cycle would come back, so the
    // walk up a path always ends.
    TOxCvItemPathList paths;
    item->GetItemPathsThrough(paths, *templates);
    if (paths.GetCount() == 0)
        return;
    // With several paths through the templates folder, only the first one supplies ancestors.
    const std::shared_ptr<TOxCvItemPath> path = paths.GetPath(0);
    int folderIndex = -1;
    for (int i = 0; i < path->GetCount(); ++i) {
        if (path->GetItem(i)->GetId() == templates->GetId()) {
            folderIndex = i;
            break;
        }
    }
    if (folderIndex < 0)
        return;
    // Goes from the nearest ancestor up to the one just below the templates folder, so a nearer
    // ancestor's values win. The last element is the item itself, hence the start at count minus
    // 2. With five items and the folder at index 1, i runs 3 and 2; with the item directly in the
    // folder, the loop does not run.
    for (int i = path->GetCount() - 2; i > folderIndex; --i) {
        const IOxCvItemPtr ancestor = path->GetItem(i);
        if (ancestor->GetId() != FItemId)
            AddSetsOf(ancestor);
    }
}

// Each set is stored onto its own Item, which for a set found on an ancestor is that ancestor
// until SetItemId names another. Afterwards the set markers on the item whose sets are no longer
// listed are erased, so DeleteSetValues followed by Store takes a set off the item. The value
// extensions of such a set are not erased here.
void TOxCvItemCAttribAllSetsValues::Store()
{
    for (int i = 0; i < FSets.GetCount(); ++i)
        FSets.GetItem(i)->Store();
    const qint32 session = OxStoredSessionId(FContext, FInfoSvcs);
    const IOxCvItemPtr item = FInfoSvcs->GetItem(session, FItemId);
    if (!item)
        RaiseNotFound(QStringLiteral("Error storing item attributes: Cannot find Item Id = ") + Quoted(FItemId));
    // Gathered before erasing, so that the extensions are not changed under the running iterator.
    QList<IOxCvExtensionPtr> removed;
    const auto setExtns = item->GetExtensionsIterator(1u << OxExtnTypeCAttribSetType);
    for (setExtns->First(); !setExtns->IsDone(); setExtns->Next()) {
        auto* setExtn = dynamic_cast<IOxCvItemCAttribSetTypeExtn*>(setExtns->GetCurrent().get());
        if (setExtn && IndexOfSetId(setExtn->GetCAttribSetTypeId()) < 0)
            removed << setExtns->GetCurrent();
    }
    for (const IOxCvExtensionPtr& extension : removed)
        extension->Erase();
}

// Makes its own set objects with this object's context and services. The source has to be another
// object, since the list is cleared before it is read.
void TOxCvItemCAttribAllSetsValues::Assign(const TOxCvItemCAttribAllSetsValues& other)
{
    FItemId = other.FItemId;
    FSets.Clear();
    for (int i = 0; i < other.FSets.GetCount(); ++i) {
        auto copy = std::make_unique<TOxCvItemCAttribSetValues>(FContext, FInfoSvcs);
        copy->Assign(*other.FSets.GetItem(i));
        FSets.Add(copy.release());
    }
}

// Turns loaded sets, including those from ancestors, towards another item while keeping their
// types and values. Nothing is written until Store.
void TOxCvItemCAttribAllSetsValues::SetItemId(const QString& itemId)
{
    FItemId = itemId;
    for (int i = 0; i < FSets.GetCount(); ++i) {
        FSets.GetItem(i)->ItemId = itemId;
        // The values go onto the item now named.
        FSets.GetItem(i)->Item.reset();
    }
}

int TOxCvItemCAttribAllSetsValues::GetCount() const
{
    return FSets.GetCount();
}

TOxCvItemCAttribSetValues* TOxCvItemCAttribAllSetsValues::GetSetValues(int index) const
{
    return FSets.GetItem(index);
}

int TOxCvItemCAttribAllSetsValues::IndexOfSetId(const QString& setId) const
{
    for (int i = FSets.GetCount() - 1; i >= 0; --i) {
        if (FSets.GetItem(i)->SetId == setId)
            return i;
    }
    return -1;
}

// Takes over the pointer, so the caller must not delete it. There is no check for a set that is
// already listed.
void TOxCvItemCAttribAllSetsValues::AddSetValues(TOxCvItemCAttribSetValues* setValues)
{
    FSets.Add(setValues);
}

// Drops the set from memory only; the item changes at the next Store.
void TOxCvItemCAttribAllSetsValues::DeleteSetValues(int index)
{
    FSets.Delete(index);
}

// Offers the value to each set, and those without the type ignore it. A type that is a member of
// two listed sets is changed in both, which keeps Store from writing two different values for it.
void TOxCvItemCAttribAllSetsValues::SetValue(const QString& typeId, const QVariant& value)
{
    for (int i = 0; i < FSets.GetCount(); ++i)
        FSets.GetItem(i)->SetValue(typeId, value);
}
