/*
 * Adds to a relationship the memory of the link it replaced: the former parent, the former
 * relationship's id and its nature. These three values live in a repository row of their own, read
 * on first access and written when FTrashModified is set or a store is forced. FTrashLoaded guards
 * both directions, so unread values are not written back. Load, Store, Delete, streaming and
 * copying run the base relationship first and then handle the trash part, except that copying
 * reads the source's trash values beforehand.
 */
#include "OxUCvTrashRelationship.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStream.h"
#include "OxUToolsDate.h"

namespace {

// Turns a missing agent into an exception, so callers can use the result without a test. The
// returned shared pointer keeps the repository alive during the call made on it.
std::shared_ptr<IOxCvRepository> RequireRepository(TOxInfoSvcs& infoSvcs)
{
    std::shared_ptr<IOxCvRepository> repository = infoSvcs.GetRepository();
    if (!repository)
        throw EOxRepositoryException(QStringLiteral("No repository agent is connected"), reNoRepositoryAgent);
    return repository;
}

} // namespace

TOxCvTrashRelationship::TOxCvTrashRelationship(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvRelationship(context, infoSvcs)
{
}

std::shared_ptr<TOxCvTrashRelationship> TOxCvTrashRelationship::Create(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
{
    return std::make_shared<TOxCvTrashRelationship>(context, infoSvcs);
}

// Virtual counterpart of Create: code holding just a base relationship gets a new, empty object of
// this class, not a copy of the values.
std::shared_ptr<TOxCvRelationship> TOxCvTrashRelationship::CreateInstance(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) const
{
    return Create(context, infoSvcs);
}

// Raises when the trash row is missing, since Load does. After the first success, or after
// SetLoaded(true), the repository is not asked again.
void TOxCvTrashRelationship::LoadTrashIfNeeded()
{
    if (!FTrashLoaded)
        Load(false);
}

// Called by the setters after the new value is in place, so whoever is notified already reads that
// value and finds IsModified true.
void TOxCvTrashRelationship::TrashChanged()
{
    // SetLastModified queues the relationship only when the time differs;
    // the trash values must reach the next commit in any case.
    FTrashModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

TOxRQId TOxCvTrashRelationship::GetOriginalParentRQId()
{
    LoadTrashIfNeeded();
    return FOriginalParentRQId;
}

// Compares through the getter, which loads all three values first. Assigning without that load
// would let a later one overwrite the new id with the stored one.
void TOxCvTrashRelationship::SetOriginalParentRQId(const TOxRQId& id)
{
    if (SameRQId(GetOriginalParentRQId(), id))
        return;
    FOriginalParentRQId = id;
    TrashChanged();
}

TOxRQId TOxCvTrashRelationship::GetOriginalRelshipRQId()
{
    LoadTrashIfNeeded();
    return FOriginalRelshipRQId;
}

void TOxCvTrashRelationship::SetOriginalRelshipRQId(const TOxRQId& id)
{
    if (SameRQId(GetOriginalRelshipRQId(), id))
        return;
    FOriginalRelshipRQId = id;
    TrashChanged();
}

quint8 TOxCvTrashRelationship::GetOriginalContainingRelshipNature()
{
    LoadTrashIfNeeded();
    return FOriginalContainingRelshipNature;
}

// Loading before the comparison matters here because the default is a valid nature: with 2 stored
// and 0 in memory, setting 0 would otherwise be taken for no change.
void TOxCvTrashRelationship::SetOriginalContainingRelshipNature(quint8 nature)
{
    if (GetOriginalContainingRelshipNature() == nature)
        return;
    FOriginalContainingRelshipNature = nature;
    TrashChanged();
}

quint8 TOxCvTrashRelationship::GetRelationshipType() const
{
    return OxRelshipTypeTrash;
}

// A constant of the class, independent of the original nature: an item once linked by reference is
// still held by its trash relationship.
quint8 TOxCvTrashRelationship::GetRelationshipNature()
{
    return OxNatureHolding;
}

void TOxCvTrashRelationship::SetRelationshipNature(quint8 nature)
{
    Q_UNUSED(nature);
}

bool TOxCvTrashRelationship::IsLoaded() const
{
    return FTrashLoaded && TOxCvRelationship::IsLoaded();
}

// Sets both parts alike. With false, the next trash getter reads the row again; with true, the
// present values count as valid without a read.
void TOxCvTrashRelationship::SetLoaded(bool loaded)
{
    TOxCvRelationship::SetLoaded(loaded);
    FTrashLoaded = loaded;
}

bool TOxCvTrashRelationship::IsModified() const
{
    return FTrashModified || TOxCvRelationship::IsModified();
}

// The two parts have separate flags, so an already loaded base does not keep the trash row from
// being read. A forced load discards trash values not yet stored.
void TOxCvTrashRelationship::Load(bool force)
{
    TOxCvRelationship::Load(force);
    if (!force && FTrashLoaded)
        return;
    TOxInfoSvcs& infoSvcs = RequireInfoSvcs();
    const qint32 session = GetSessionId();
    // Filled first and assigned afterwards, so a missing row leaves the previous trash values in
    // place.
    TOxCvTrashRelshipRec record;
    if (!RequireRepository(infoSvcs)->ReadTrashRelshipRec(session, FId, record))
        throw EOxRepositoryException(
            QStringLiteral("Error loading trash relationship from repository: Not found. Id=\"%1\"").arg(FId),
            reNotFound);
    FOriginalParentRQId = record.OriginalParent;
    FOriginalRelshipRQId = record.OriginalRelship;
    FOriginalContainingRelshipNature = record.OriginalContainingRelshipNature;
    FTrashLoaded = true;
    FTrashModified = false;
}

// Reads repository id before entity id, parent before relationship, then the nature, just as
// WriteToStream wrote them. The locals keep a broken stream from leaving a mixture of old and new
// trash values.
void TOxCvTrashRelationship::ReadFromStream(TOxStream& stream)
{
    TOxCvRelationship::ReadFromStream(stream);
    TOxRQId originalParent, originalRelship;
    quint8 nature = 0;
    {
        TOxCvStreamReader reader(stream);
        originalParent.ReposId = reader.ReadString();
        originalParent.EntityId = reader.ReadString();
        originalRelship.ReposId = reader.ReadString();
        originalRelship.EntityId = reader.ReadString();
        nature = quint8(reader.ReadInteger());
    }
    FTrashLoaded = true;
    FOriginalParentRQId = originalParent;
    FOriginalRelshipRQId = originalRelship;
    FOriginalContainingRelshipNature = nature;
    // The values have not reached this object's repository row, so the next Store must write them.
    FTrashModified = true;
}

void TOxCvTrashRelationship::WriteToStream(TOxStream& stream)
{
    TOxCvRelationship::WriteToStream(stream);
    // The trash part is fetched on its own, so values not read so far reach the stream instead of
    // empty ids.
    LoadTrashIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FOriginalParentRQId.ReposId);
    writer.WriteString(FOriginalParentRQId.EntityId);
    writer.WriteString(FOriginalRelshipRQId.ReposId);
    writer.WriteString(FOriginalRelshipRQId.EntityId);
    writer.WriteInteger(FOriginalContainingRelshipNature);
    writer.FlushBuffer();
}

// With loaded values, a change or force leads to a write; an unmodified relationship without force
// leaves the row alone. The base part is stored first.
void TOxCvTrashRelationship::Store(bool force)
{
    TOxCvRelationship::Store(force);
    // Values never read cannot be written: a forced store would overwrite the
    // stored row with empty ones and lose where the item came from.
    if (!FTrashLoaded || (!force && !FTrashModified))
        return;
    TOxInfoSvcs& infoSvcs = RequireInfoSvcs();
    const qint32 session = GetSessionId();
    TOxCvTrashRelshipRec record;
    record.Id = GetId();
    record.OriginalParent = FOriginalParentRQId;
    record.OriginalRelship = FOriginalRelshipRQId;
    record.OriginalContainingRelshipNature = FOriginalContainingRelshipNature;
    RequireRepository(infoSvcs)->WriteTrashRelshipRec(session, record);
    // Stays set when the write raises, so a later Store repeats it.
    FTrashModified = false;
}

// The base class decides: when it refuses, the trash row stays, and with it the knowledge of where
// the item came from.
bool TOxCvTrashRelationship::Delete(const TOxCvRelshipDeleteEvent& event)
{
    if (!TOxCvRelationship::Delete(event))
        return false;
    // A relationship without services or context has no repository to reach, so the row step is
    // skipped and the deletion still succeeds.
    if (FInfoSvcs != nullptr && FContext != nullptr)
        RequireRepository(*FInfoSvcs)->DeleteTrashRelshipRec(GetSessionId(), FId);
    return true;
}

void TOxCvTrashRelationship::CopyFields(IOxCvRelationship& source, const QString& newId)
{
    // The two interfaces are unrelated by type, so the trash side can be reached only through the
    // actual object at run time. A plain relationship gives null here.
    auto* trashSource = dynamic_cast<IOxCvTrashRelationship*>(&source);
    if (trashSource == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying Trash Relationship. Source is not correct type."), reInvalidParameter);
    // The source's values first: a source that cannot load them changes nothing here.
    const TOxRQId originalParent = trashSource->GetOriginalParentRQId();
    const TOxRQId originalRelship = trashSource->GetOriginalRelshipRQId();
    const quint8 nature = trashSource->GetOriginalContainingRelshipNature();
    TOxCvRelationship::CopyFields(source, newId);
    // Without this, the next getter would load the row and replace the copied values.
    FTrashLoaded = true;
    FOriginalParentRQId = originalParent;
    FOriginalRelshipRQId = originalRelship;
    FOriginalContainingRelshipNature = nature;
    FTrashModified = true;
}

void RegisterCvTrashRelationshipClass()
{
    RegisterCvRelationshipClass(OxRelshipTypeTrash, [](TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) {
        // The cast to the interface gives the lambda the pointer type the registry works with;
        // ownership is shared as before.
        return std::static_pointer_cast<IOxCvRelationship>(TOxCvTrashRelationship::Create(context, infoSvcs));
    });
}
