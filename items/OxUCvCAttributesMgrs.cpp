/*
 * Keeps two in-memory lists, attribute types and attribute sets, in step with the items and
 * relationships under two system folders of a repository. A type or set belongs to its folder
 * through a holding relationship, whose caption is the name shown; a set points to its members
 * through reference relationships to the type items. Load fills a list from the repository. Delete
 * and Rename look up the holding relationship first and touch the list only after changing it.
 * Membership is not cached beyond a count: the methods that deal with it read the relationships
 * anew on each call.
 */
#include "OxUCvCAttributesMgrs.h"

#include "OxUCvCAttributesValues.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUDebugLog.h"
#include "OxUToolsText.h"

namespace {

// Marked noreturn so that a caller can use a pointer straight after its null check. The code
// reNotFound lets callers tell a missing item from other repository errors.
[[noreturn]] void RaiseNotFound(const QString& message)
{
    throw EOxRepositoryException(message, reNotFound);
}

QString Quoted(const QString& id)
{
    return QLatin1Char('"') + id + QLatin1Char('"');
}

// Never returns null: a missing folder raises reNotFound with the caller's text, so callers use
// the result without a check of their own.
IOxCvItemPtr FetchFolder(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& folderId,
    const QString& missingMessage)
{
    const IOxCvItemPtr folder = infoSvcs->GetItem(OxStoredSessionId(context, infoSvcs), folderId);
    if (!folder)
        RaiseNotFound(missingMessage);
    return folder;
}

} // namespace

// ---- Types ----

TOxCAttribTypesMgr::TOxCAttribTypesMgr(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
{
}

TOxCAttribTypesMgr::~TOxCAttribTypesMgr() = default;

qint32 TOxCAttribTypesMgr::GetSessionHandle() const
{
    return FContext->GetSessionHandle(FInfoSvcs);
}

int TOxCAttribTypesMgr::GetCount() const
{
    return FInfos.GetCount();
}

// The entry stays with the list. Load and Delete take entries out, so a pointer from here must not
// be kept across them.
TOxCAttribTypeInfo* TOxCAttribTypesMgr::GetInfo(int index) const
{
    return FInfos.GetItem(index);
}

int TOxCAttribTypesMgr::IndexOfId(const QString& id) const
{
    return FInfos.IndexOfId(id);
}

// The list is emptied before the folder is fetched, so a missing folder leaves it empty and not
// with the entries of an earlier Load.
void TOxCAttribTypesMgr::Load()
{
    FInfos.Clear();
    const IOxCvItemPtr folder = FetchFolder(FContext, FInfoSvcs, QString(OxAttributesFolderId),
        QStringLiteral("Error fetching custom attributes folder. Not found."));
    const qint32 session = GetSessionHandle();
    const auto relationships = folder->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (relationships->First(); !relationships->IsDone(); relationships->Next()) {
        const auto relationship = relationships->GetCurrent();
        const QString targetId = relationship->GetToItemRQId().EntityId;
        const IOxCvItemPtr target = FInfoSvcs->GetItem(session, targetId);
        // The cast gives null both for a missing item and for one of another kind, so the one
        // check below covers both. The pointer is borrowed from target, which has to stay in scope
        // while the type is read.
        auto* type = dynamic_cast<IOxCAttribTypeItem*>(target.get());
        if (!type) {
            DebugLog(QStringLiteral("TOxCAttribTypesMgr.Load: item %1 in the attributes folder is no attribute type")
                         .arg(Quoted(targetId)),
                2);
            continue;
        }
        auto info = std::make_unique<TOxCAttribTypeInfo>();
        info->Id = targetId;
        // The name is the caption of the holding relationship, not a property of the type item;
        // Rename changes that same caption.
        info->Name = relationship->GetCaption();
        info->ValueType = type->GetValueType();
        info->RestrictValues = type->GetRestrictValues();
        info->RestrictedValues = type->GetRestrictedValues();
        FInfos.Add(info.release());
    }
}

// Creates the item under the attributes folder, sets its three properties, and lists it only once
// they are set. A later Load is not needed to see the new type, because the info is built from the
// same arguments.
std::shared_ptr<IOxCvItem> TOxCAttribTypesMgr::Add(
    const QString& name, quint8 valueType, bool restrictValues, const QString& restrictedValues)
{
    const IOxCvItemPtr folder = FetchFolder(FContext, FInfoSvcs, QString(OxAttributesFolderId),
        QStringLiteral("Error fetching custom attribute folder. Not found."));
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItem(OxItemTypeCAttribType, folder, name, item, relationship);
    auto* type = dynamic_cast<IOxCAttribTypeItem*>(item.get());
    // Raised when the created item does not offer the attribute type interface; nothing has been
    // added to the list at that point.
    if (!type)
        throw EOxRepositoryException(QStringLiteral("Error creating custom attribute type."), reSystemError);
    type->SetValueType(valueType);
    type->SetRestrictValues(restrictValues);
    type->SetRestrictedValues(restrictedValues);
    auto info = std::make_unique<TOxCAttribTypeInfo>();
    info->Id = item->GetId();
    info->Name = name;
    info->ValueType = valueType;
    info->RestrictValues = restrictValues;
    info->RestrictedValues = restrictedValues;
    FInfos.Add(info.release());
    return item;
}

std::shared_ptr<IOxCvRelationship> TOxCAttribTypesMgr::FindAttribTypeRelship(const QString& typeId)
{
    return OxFindSystemFolderRelship(FContext, FInfoSvcs, QString(OxAttributesFolderId), typeId,
        QStringLiteral("Error getting custom attribute types folder. Not found."));
}

// The lookup decides whether anything happens: without a holding relationship the method returns
// before the list is touched, so an entry listed under that id would stay.
void TOxCAttribTypesMgr::Delete(const QString& typeId)
{
    const auto relationship = FindAttribTypeRelship(typeId);
    if (!relationship)
        return;
    relationship->Erase();
    const int index = FInfos.IndexOfId(typeId);
    if (index >= 0)
        FInfos.Delete(index);
}

// An unknown type raises reNotFound here, while Delete passes over it in silence.
void TOxCAttribTypesMgr::Rename(const QString& typeId, const QString& newName)
{
    const auto relationship = FindAttribTypeRelship(typeId);
    if (!relationship)
        RaiseNotFound(QStringLiteral("Error renaming attribute. Not found."));
    relationship->SetCaption(newName);
    // The type may be held by the folder without being listed, for instance before the first Load,
    // so a missing index is no error. The name is read back from the relationship so that the list
    // shows the caption it really has.
    const int index = FInfos.IndexOfId(typeId);
    if (index >= 0)
        FInfos.GetItem(index)->Name = relationship->GetCaption();
}

// Needs Load or Add to have listed the type; for an unlisted id neither the list nor the item
// changes. The restriction flag and the list of allowed values are written together, to the list
// entry first and then to the item.
void TOxCAttribTypesMgr::Modify(const QString& typeId, bool restrictValues, const QString& restrictedValues)
{
    const int index = FInfos.IndexOfId(typeId);
    if (index < 0)
        return;
    TOxCAttribTypeInfo& info = *FInfos.GetItem(index);
    info.RestrictValues = restrictValues;
    info.RestrictedValues = restrictedValues;
    // The item of this context's session, as the rest of the manager's changes.
    const IOxCvItemPtr item = FInfoSvcs->GetItem(GetSessionHandle(), typeId);
    if (auto* type = dynamic_cast<IOxCAttribTypeItem*>(item.get())) {
        type->SetRestrictValues(restrictValues);
        type->SetRestrictedValues(restrictedValues);
    }
}

// ---- Sets ----

TOxCAttribSetTypesMgr::TOxCAttribSetTypesMgr(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
{
}

TOxCAttribSetTypesMgr::~TOxCAttribSetTypesMgr() = default;

qint32 TOxCAttribSetTypesMgr::GetSessionHandle() const
{
    return FContext->GetSessionHandle(FInfoSvcs);
}

int TOxCAttribSetTypesMgr::GetCount() const
{
    return FInfos.GetCount();
}

TOxCAttribSetTypeInfo* TOxCAttribSetTypesMgr::GetInfo(int index) const
{
    return FInfos.GetItem(index);
}

// Exact comparison, searched from the end: were an id listed at positions 1 and 4, the result
// would be 4. Returns -1 when the id is absent.
int TOxCAttribSetTypesMgr::IndexOfId(const QString& id) const
{
    for (int i = FInfos.GetCount() - 1; i >= 0; --i) {
        if (FInfos.GetItem(i)->Id == id)
            return i;
    }
    return -1;
}

int TOxCAttribSetTypesMgr::IndexOfName(const QString& name) const
{
    for (int i = FInfos.GetCount() - 1; i >= 0; --i) {
        if (FInfos.GetItem(i)->Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Empties the list, then adds one entry for each holding relationship of the sets folder, in the
// folder's order. Counting the members fetches each set item, so a held item that is missing or no
// set raises reNotFound from FetchSet and ends the load.
void TOxCAttribSetTypesMgr::Load()
{
    FInfos.Clear();
    const IOxCvItemPtr folder = FetchFolder(FContext, FInfoSvcs, QString(OxAttributeSetsFolderId),
        QStringLiteral("Error fetching custom attribute sets folder. Not found."));
    const auto relationships = folder->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (relationships->First(); !relationships->IsDone(); relationships->Next()) {
        const auto relationship = relationships->GetCurrent();
        auto info = std::make_unique<TOxCAttribSetTypeInfo>();
        info->Id = relationship->GetToItemRQId().EntityId;
        info->Name = relationship->GetCaption();
        info->AttribTypeCount = GetAttribTypeCount(info->Id);
        FInfos.Add(info.release());
    }
}

// Creates the set item, lists it, and then adds one reference per given type. The count is taken
// from the argument, which agrees with the references made: three types give three references, and
// a type given twice is counted and referenced twice.
std::shared_ptr<IOxCvItem> TOxCAttribSetTypesMgr::Add(const QString& name, const TOxCAttribTypeInfoList& types)
{
    const IOxCvItemPtr folder = FetchFolder(FContext, FInfoSvcs, QString(OxAttributeSetsFolderId),
        QStringLiteral("Error fetching custom attribute sets folder. Not found."));
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItem(OxItemTypeCAttribSetType, folder, name, item, relationship);
    auto info = std::make_unique<TOxCAttribSetTypeInfo>();
    info->Id = item->GetId();
    info->Name = name;
    info->AttribTypeCount = types.GetCount();
    FInfos.Add(info.release());
    const QString reposId = FInfoSvcs->GetRepositoryId();
    for (int i = 0; i < types.GetCount(); ++i) {
        const TOxCAttribTypeInfo& type = *types.GetItem(i);
        // Membership uses the reference nature, not the holding one, so a type can be a member of
        // several sets while the attributes folder still holds it.
        item->GetChildRelationships().AddNew(
            MakeRQId(reposId, type.Id), OxNatureReference, type.Name, NewGUIDString());
    }
    return item;
}

std::shared_ptr<IOxCvRelationship> TOxCAttribSetTypesMgr::FindSetRelship(const QString& setId)
{
    return OxFindSystemFolderRelship(FContext, FInfoSvcs, QString(OxAttributeSetsFolderId), setId,
        QStringLiteral("Error fetching custom attribute sets folder. Not found."));
}

std::shared_ptr<IOxCvRelationship> TOxCAttribSetTypesMgr::FindAttribTypeRelship(const QString& typeId)
{
    return OxFindSystemFolderRelship(FContext, FInfoSvcs, QString(OxAttributesFolderId), typeId,
        QStringLiteral("Error getting custom attribute types folder. Not found."));
}

void TOxCAttribSetTypesMgr::Delete(const QString& setId)
{
    const auto relationship = FindSetRelship(setId);
    if (!relationship)
        return;
    relationship->Erase();
    const int index = IndexOfId(setId);
    if (index >= 0)
        FInfos.Delete(index);
}

// Changes the caption of the set's holding relationship and then the listed name. The set item
// itself is not written to.
void TOxCAttribSetTypesMgr::Rename(const QString& setId, const QString& newName)
{
    const auto relationship = FindSetRelship(setId);
    if (!relationship)
        RaiseNotFound(QStringLiteral("Error renaming attribute set. Not found."));
    relationship->SetCaption(newName);
    const int index = IndexOfId(setId);
    if (index >= 0)
        FInfos.GetItem(index)->Name = relationship->GetCaption();
}

// Finds a set by its id alone, without looking at the sets folder, so it also works for a set that
// is not listed. A missing item and an item of another kind raise the same error, with the quoted
// id added to the caller's text.
IOxCvItemPtr TOxCAttribSetTypesMgr::FetchSet(const QString& setId, const QString& missingMessage)
{
    const IOxCvItemPtr set = FInfoSvcs->GetItem(GetSessionHandle(), setId);
    if (!set || !dynamic_cast<IOxCAttribSetTypeItem*>(set.get()))
        RaiseNotFound(missingMessage + Quoted(setId));
    return set;
}

// Appends to ids without clearing it and keeps duplicates; the caller passes an empty list if it
// wants only this set's members. Targets are not checked for existence, so the ids of dangling
// references are included.
void TOxCAttribSetTypesMgr::GetMemberIds(const QString& setId, QStringList& ids)
{
    const IOxCvItemPtr set
        = FetchSet(setId, QStringLiteral("Error determining attributes in set. Set not found. Id = "));
    const auto members = set->GetChildRelationships().GetIterator(OxNaturesReference);
    for (members->First(); !members->IsDone(); members->Next())
        ids << members->GetCurrent()->GetToItemRQId().EntityId;
}

// Counts references, not usable types: with four references of which one dangles, this gives 4,
// while GetAttribTypes adds three entries at most.
int TOxCAttribSetTypesMgr::GetAttribTypeCount(const QString& setId)
{
    QStringList ids;
    GetMemberIds(setId, ids);
    return ids.size();
}

QString TOxCAttribSetTypesMgr::GetAttribTypeName(const QString& typeId)
{
    const auto relationship = FindAttribTypeRelship(typeId);
    if (!relationship)
        RaiseNotFound(QStringLiteral("Error locating attribute caption. Not found. Id = ") + Quoted(typeId));
    return relationship->GetCaption();
}

// Appends an info for each member that is an attribute type, in the order of GetMemberIds, without
// clearing types first.
void TOxCAttribSetTypesMgr::GetAttribTypes(const QString& setId, TOxCAttribTypeInfoList& types)
{
    QStringList ids;
    GetMemberIds(setId, ids);
    for (const QString& id : std::as_const(ids)) {
        const IOxCvItemPtr item = FInfoSvcs->GetItem(GetSessionHandle(), id);
        auto* type = dynamic_cast<IOxCAttribTypeItem*>(item.get());
        if (!type)
            continue;
        auto info = std::make_unique<TOxCAttribTypeInfo>();
        info->Id = id;
        // The name comes from the attributes folder and not from the membership's caption, which
        // may be just "membership" or a name from before a rename. A type that the folder no
        // longer holds raises reNotFound here.
        info->Name = GetAttribTypeName(id);
        info->ValueType = type->GetValueType();
        info->RestrictValues = type->GetRestrictValues();
        info->RestrictedValues = type->GetRestrictedValues();
        types.Add(info.release());
    }
}

// Follows the references backwards, from the type item to the items that point to it, so no set
// has to be searched. The ids are appended without clearing the list, and an item with two
// references to the type appears twice.
void TOxCAttribSetTypesMgr::GetSetsUsingAttribType(const QString& typeId, QStringList& setIds)
{
    const IOxCvItemPtr type = FInfoSvcs->GetItem(GetSessionHandle(), typeId);
    if (!type || !dynamic_cast<IOxCAttribTypeItem*>(type.get())) {
        RaiseNotFound(QStringLiteral("Error locating sets using custom attribute type Id = ") + Quoted(typeId)
            + QStringLiteral(". Not found."));
    }
    const auto references = type->GetParentRelationships().GetIterator(OxNaturesReference);
    for (references->First(); !references->IsDone(); references->Next())
        setIds << references->GetCurrent()->GetFromItemRQId().EntityId;
}

// Makes no check that the type exists or is already a member; a second call adds a second
// reference. The count in the listed info stays as it was until the next Load.
void TOxCAttribSetTypesMgr::AddAttribType(const QString& setId, const QString& typeId)
{
    const IOxCvItemPtr set
        = FetchSet(setId, QStringLiteral("Error adding attribute to set. Set not found. Id = "));
    set->GetChildRelationships().AddNew(
        MakeRQId(FInfoSvcs->GetRepositoryId(), typeId), OxNatureReference, QStringLiteral("membership"));
}

// Does nothing when the set has no reference to the type.
void TOxCAttribSetTypesMgr::RemoveAttribType(const QString& setId, const QString& typeId)
{
    const IOxCvItemPtr set
        = FetchSet(setId, QStringLiteral("Error removing attribute from set. Set not found. Id = "));
    const auto members = set->GetChildRelationships().GetIterator(OxNaturesReference);
    for (members->First(); !members->IsDone(); members->Next()) {
        if (members->GetCurrent()->GetToItemRQId().EntityId == typeId) {
            members->GetCurrent()->Erase();
            // Leaves at once, so the iterator is not moved on after the erase.
            return;
        }
    }
}

// A reference dangles when its target cannot be fetched in this session. An existing target of
// another kind does not count as dangling and keeps its reference.
void TOxCAttribSetTypesMgr::DeleteDanglingAttribTypeRefs(const QString& setId)
{
    const IOxCvItemPtr set = FetchSet(
        setId, QStringLiteral("Error deleting dangling attribute type references from set. Set not found. Id = "));
    // Collected first and erased afterwards, so that the relationships are not changed while the
    // iterator still walks them.
    QList<std::shared_ptr<IOxCvRelationship>> dangling;
    const auto members = set->GetChildRelationships().GetIterator(OxNaturesReference);
    for (members->First(); !members->IsDone(); members->Next()) {
        if (!FInfoSvcs->GetItem(GetSessionHandle(), members->GetCurrent()->GetToItemRQId().EntityId))
            dangling << members->GetCurrent();
    }
    for (const auto& relationship : std::as_const(dangling))
        relationship->Erase();
}
