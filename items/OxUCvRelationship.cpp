/*
 * Keeps a link between two items as a lazily loaded object and moves it between the repository
 * record, a tagged value stream and XML. Getters of stored values load on first use; most setters
 * compare, assign, then go through Changed, which marks the object modified and queues a pending
 * update through NotifyChanged. Changes that affect an item's children are also told to shared
 * change counts, the old parent before the from-end is overwritten and the new one after. The path
 * and subtree methods walk holding relationships through the items at either end, using explicit
 * stacks and cutting cycles. A registry guarded by a mutex maps type codes to factories. Objects
 * must be owned by a shared_ptr before they can queue updates or be put in paths.
 */
#include "OxUCvRelationship.h"

#include "OxUCvCacheIdLists.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUObjectPool.h"
#include "OxUToolsDate.h"

#include <QDomDocument>

#include <map>
#include <mutex>
#include <vector>

namespace {

// Bit 0 of the relationship flags. The other bits pass through loading, storing and SetHidden
// unchanged: flags 6 become 7 when hidden and return to 6 when shown again.
constexpr quint32 HiddenFlag = 1;

using TRelshipPtr = std::shared_ptr<IOxCvRelationship>;

// The same relationship: the same object, or the same non-empty entity id.
bool SameRelationship(IOxCvRelationship& a, IOxCvRelationship& b)
{
    if (&a == &b)
        return true;
    // An empty id proves nothing, so two new relationships without ids count as different unless
    // they are one object. Only entity ids are compared, not repository ids.
    const QString id = a.GetId();
    return !id.isEmpty() && id == b.GetId();
}

std::shared_ptr<IOxCvItem> FindItemOfRelationship(IOxCvRelationship& relationship, const QString& entityId)
{
    // The services are checked before the entity id, so a relationship without them raises even
    // when the id is empty. With services, an empty id simply answers null.
    TOxInfoSvcs* infoSvcs = relationship.GetInfoSvcs();
    if (infoSvcs == nullptr)
        OxRaiseInfoSvcsUnassigned();
    if (entityId.isEmpty())
        return nullptr;
    return infoSvcs->GetItem(relationship.GetSessionId(), entityId);
}

// Takes a snapshot of the iterator's relationships and drops null entries, so the walks below can
// dereference each entry and hold it by shared reference while they visit others.
std::vector<TRelshipPtr> Collect(IOxInterfaceIterator<IOxCvRelationship>& iterator)
{
    std::vector<TRelshipPtr> result;
    for (iterator.First(); !iterator.IsDone(); iterator.Next()) {
        if (TRelshipPtr relationship = iterator.GetCurrent())
            result.push_back(std::move(relationship));
    }
    return result;
}

// The holding relationships leading to the relationship's from-item.
std::vector<TRelshipPtr> HoldingParentsOf(IOxCvRelationship& relationship)
{
    // Parents of a relationship are the ones that lead to its from-item. Reading that end may load
    // the relationship, and thus raise when the repository does not have it.
    std::shared_ptr<IOxCvItem> item = FindItemOfRelationship(relationship, relationship.GetFromItemRQId().EntityId);
    if (!item)
        return {};
    return Collect(*item->GetParentRelationships().GetIterator(OxNaturesHolding));
}

// The holding relationships leading from the relationship's to-item.
std::vector<TRelshipPtr> HoldingChildrenOf(IOxCvRelationship& relationship)
{
    const TOxRQId toItem = relationship.GetToItemRQId();
    // A to-end that is not set has no item to look up, so the relationship is a leaf of the walk.
    if (toItem == NullRQId)
        return {};
    std::shared_ptr<IOxCvItem> item = FindItemOfRelationship(relationship, toItem.EntityId);
    if (!item)
        return {};
    return Collect(*item->GetChildRelationships().GetIterator(OxNaturesHolding));
}

// Depth first over the holding relationships below the root's to-item. A
// relationship already on the route from the root is a holding cycle (a
// damaged database or an import can bring one): the walk does not follow it.
// The walk keeps its own stack, so a deep tree cannot exhaust the call stack.
void WalkSubtree(const TRelshipPtr& root, const std::function<void(const TRelshipPtr&)>& visit)
{
    // One level of the walk: a relationship, the snapshot of its children and the index of the
    // next child to take. The frames from bottom to top are the current route.
    struct TFrame {
        TRelshipPtr Relationship;
        std::vector<TRelshipPtr> Children;
        size_t Next = 0;
    };

    visit(root);
    std::vector<TFrame> route;
    route.push_back({ root, HoldingChildrenOf(*root) });
    while (!route.empty()) {
        TFrame& frame = route.back();
        if (frame.Next >= frame.Children.size()) {
            route.pop_back();
            continue;
        }
        // Copies the child out and advances the index before anything is pushed: push_back may
        // reallocate the vector, after which the frame reference is no longer valid.
        TRelshipPtr child = frame.Children[frame.Next++];
        bool onRoute = false;
        // Only the current route is compared, not everything visited before. With root to A to C
        // and root to B to C, A has been popped when B is walked, so C is visited a second time;
        // with A leading back to root, root is on the route and is skipped.
        for (const TFrame& above : route)
            onRoute = onRoute || SameRelationship(*above.Relationship, *child);
        if (onRoute)
            continue;
        visit(child);
        // The children are fetched in a statement of their own because the next one moves the
        // child pointer away; within a single braced list the move would come first and leave a
        // null pointer to dereference.
        std::vector<TRelshipPtr> children = HoldingChildrenOf(*child);
        route.push_back({ std::move(child), std::move(children) });
    }
}

// Looks for the relationship from index "from" to the end of the path, passing over null entries.
// Entries before "from" belong to another branch above and must not count as a cycle.
bool PathHoldsFrom(const TOxCvRelshipPath& path, int from, IOxCvRelationship& relationship)
{
    for (int i = from; i < path.GetCount(); ++i) {
        const TRelshipPtr entry = path.GetItem(i);
        if (entry && SameRelationship(*entry, relationship))
            return true;
    }
    return false;
}

// A function-local static is built on first use, so a class may register itself from a static
// initializer in another source file without depending on initialization order. The same holds for
// the map below.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

// Callers must hold RegistryLock while they use the returned map, since the reference gives direct
// access to the shared object. It starts with the factory for the plain type.
std::map<quint8, TOxCvRelationshipFactory>& Registry()
{
    static std::map<quint8, TOxCvRelationshipFactory> registry {
        { OxRelshipTypePlain,
            [](TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) -> TRelshipPtr {
                return TOxCvRelationship::Create(context, infoSvcs);
            } },
    };
    return registry;
}

} // namespace

// Both pointers are stored as they are and the destructor frees neither, so the context and the
// services must outlive the relationship. Either may be null; the calls that need them check.
TOxCvRelationship::TOxCvRelationship(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
{
}

TOxCvRelationship::~TOxCvRelationship() = default;

std::shared_ptr<TOxCvRelationship> TOxCvRelationship::Create(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
{
    // Creation goes through the pool helper and yields a shared_ptr, which SelfPtr later relies
    // on.
    return OxMakePooled<TOxCvRelationship>(context, infoSvcs);
}

// Clone calls this through the virtual table, so a derived class that overrides it gets copies of
// its own class rather than plain relationships.
std::shared_ptr<TOxCvRelationship> TOxCvRelationship::CreateInstance(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) const
{
    return Create(context, infoSvcs);
}

TOxAllRepositoriesContext* TOxCvRelationship::GetAllReposContext() const
{
    return FContext;
}

TOxInfoSvcs* TOxCvRelationship::GetInfoSvcs() const
{
    return FInfoSvcs;
}

QString TOxCvRelationship::GetRepositoryId() const
{
    return OxStoredRepositoryId(FInfoSvcs);
}

qint32 TOxCvRelationship::GetSessionId() const
{
    // Services first: the message a caller without both has always seen.
    if (FInfoSvcs == nullptr)
        OxRaiseInfoSvcsUnassigned();
    return OxStoredSessionId(FContext, FInfoSvcs);
}

QString TOxCvRelationship::GetId() const
{
    return FId;
}

void TOxCvRelationship::SetId(const QString& id)
{
    // Sets the id alone: no load, no modified flag and no pending update. A later Load looks up
    // the record by this id.
    FId = id;
}

TOxRQId TOxCvRelationship::GetRQId() const
{
    return MakeRQId(GetRepositoryId(), FId);
}

QString TOxCvRelationship::GetCaption()
{
    LoadIfNeeded();
    return FCaption;
}

void TOxCvRelationship::SetCaption(const QString& caption)
{
    SetStoredValue(FCaption, caption, OxChangeKindCaption);
}

TOxRQId TOxCvRelationship::GetFromItemRQId()
{
    LoadIfNeeded();
    return FFromItemRQId;
}

void TOxCvRelationship::SetFromItemRQId(const TOxRQId& id)
{
    // The old parent must be told while the field still holds its id. Moving from item A to item B
    // reports A here and B after the assignment. If the object is not loaded yet, this call
    // reports nothing, and the load inside the getter reports A instead.
    ChangingParent();
    if (SameRQId(GetFromItemRQId(), id))
        return;
    FFromItemRQId = id;
    ChangedParent();
    Changed(OxChangeKindModified);
}

TOxRQId TOxCvRelationship::GetToItemRQId()
{
    LoadIfNeeded();
    return FToItemRQId;
}

void TOxCvRelationship::SetToItemRQId(const TOxRQId& id)
{
    ChangedParent();
    if (SameRQId(GetToItemRQId(), id))
        return;
    FToItemRQId = id;
    Changed(OxChangeKindModified);
}

quint8 TOxCvRelationship::GetRelationshipType() const
{
    return OxRelshipTypePlain;
}

quint8 TOxCvRelationship::GetRelationshipNature()
{
    LoadIfNeeded();
    return FNature;
}

void TOxCvRelationship::SetRelationshipNature(quint8 nature)
{
    // The getter loads first, so the comparison is with the stored nature and a later load cannot
    // overwrite the new value.
    if (GetRelationshipNature() == nature)
        return;
    FNature = nature;
    Changed(OxChangeKindModified);
}

qint32 TOxCvRelationship::GetSeqNr()
{
    LoadIfNeeded();
    return FSeqNr;
}

void TOxCvRelationship::SetSeqNr(qint32 seqNr)
{
    SetStoredValue(FSeqNr, seqNr, OxChangeKindModified);
}

TOxDateTime TOxCvRelationship::GetCreatedTimestamp()
{
    LoadIfNeeded();
    return FCreatedTimestamp;
}

void TOxCvRelationship::SetCreatedTimestamp(TOxDateTime value)
{
    // Passing false for the stamp keeps LastModified as it is when only the creation time is set.
    SetStoredValue(FCreatedTimestamp, value, OxChangeKindModified, false);
}

TOxDateTime TOxCvRelationship::GetLastModified()
{
    LoadIfNeeded();
    return FLastModified;
}

void TOxCvRelationship::SetLastModified(TOxDateTime value)
{
    // The stamp must be off here: Changed would otherwise replace the value just assigned with the
    // current time.
    SetStoredValue(FLastModified, value, OxChangeKindModified, false);
}

bool TOxCvRelationship::GetHidden()
{
    LoadIfNeeded();
    return (FRelationshipFlags & HiddenFlag) != 0;
}

void TOxCvRelationship::SetHidden(bool hidden)
{
    // Compares through the getter, which loads an unloaded object. Callers that fill the fields
    // themselves must therefore set FLoaded before they call this, or the load would replace what
    // they have filled in.
    if (GetHidden() == hidden)
        return;
    if (hidden)
        FRelationshipFlags |= HiddenFlag;
    else
        FRelationshipFlags &= ~HiddenFlag;
    Changed(OxChangeKindModified);
}

bool TOxCvRelationship::GetLoaded() const
{
    return FLoaded;
}

bool TOxCvRelationship::IsLoaded() const
{
    return FLoaded;
}

void TOxCvRelationship::SetLoaded(bool loaded)
{
    // The parent is told on both sides of the flag, because a relationship counts among its item's
    // children only while loaded. After the flag is cleared, the next getter reloads the record
    // and replaces the values held here, including changes not yet stored.
    ChangingParent();
    FLoaded = loaded;
    ChangedParent();
}

bool TOxCvRelationship::IsModified() const
{
    return FModified;
}

void TOxCvRelationship::Load(bool force)
{
    // With force, a loaded object is read again and changes not yet stored are replaced by the
    // record's values.
    if (!force && FLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvRelshipRec record;
    // The record is a local, so when it is not found the exception leaves the fields and the
    // loaded flag untouched.
    if (!repository->ReadRelshipRec(session, FId, record))
        throw EOxRepositoryException(
            QStringLiteral("Error loading relationship \"%1\": not found.").arg(FId), reNotFound);
    AssignFromRec(record);
}

// Takes over a record as the clean state: the modified flag is cleared and no pending update is
// queued, since the values come from the repository. The parent counts are still told, for the old
// from-item if the object was loaded and for the new one at the end.
void TOxCvRelationship::AssignFromRec(const TOxCvRelshipRec& record)
{
    ChangingParent();
    FLoaded = true;
    FId = record.Id;
    FCaption = record.Caption;
    FFromItemRQId = record.FromItem;
    FToItemRQId = record.ToItem;
    FNature = record.RelationshipNature;
    FSeqNr = record.SeqNr;
    FCreatedTimestamp = record.CreatedTimestamp;
    FLastModified = record.LastModified;
    // The record keeps the flags signed and the object keeps them unsigned. The casts here and in
    // Store preserve the bits: 2147483649 is stored as -2147483647 and comes back as 2147483649.
    FRelationshipFlags = quint32(record.RelationshipFlags);
    FModified = false;
    ChangedParent();
}

void TOxCvRelationship::ReadFromStream(TOxStream& stream)
{
    // Read into locals first: a short or foreign stream leaves the object as it was.
    QString id, caption;
    TOxRQId fromItem, toItem;
    quint8 nature = 0;
    qint32 seqNr = 0;
    quint32 flags = 0;
    TOxDateTime created, lastModified;
    {
        // The values must be read in exactly the order in which WriteToStream writes them, so a
        // change to one method needs the same change in the other.
        TOxCvStreamReader reader(stream);
        id = reader.ReadString();
        // Passes over the type code that WriteToStream puts second. The object's class already
        // fixes its type, so the value is not used.
        reader.SkipValue();
        nature = quint8(reader.ReadInteger());
        caption = reader.ReadString();
        fromItem.ReposId = reader.ReadString();
        fromItem.EntityId = reader.ReadString();
        toItem.ReposId = reader.ReadString();
        toItem.EntityId = reader.ReadString();
        seqNr = reader.ReadInteger();
        created = reader.ReadDateTime();
        lastModified = reader.ReadDateTime();
        flags = quint32(reader.ReadInteger());
    }
    FLoaded = true;
    // Reports a general change rather than the old parent alone, before the from-end is
    // overwritten; the notification at the end then tells the new parent.
    OxRelationshipsChanged();
    FId = id;
    FNature = nature;
    FCaption = caption;
    FFromItemRQId = fromItem;
    FToItemRQId = toItem;
    FSeqNr = seqNr;
    FCreatedTimestamp = created;
    FLastModified = lastModified;
    FRelationshipFlags = flags;
    // The values came from a stream and not from the repository, so they count as unsaved.
    // NotifyChanged is called directly instead of Changed, which would overwrite the LastModified
    // just read.
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

void TOxCvRelationship::ReadAllFromStream(TOxStream& stream)
{
    ReadFromStream(stream);
}

void TOxCvRelationship::WriteToStream(TOxStream& stream)
{
    // The lines below read the fields directly and not through getters, so an unloaded object must
    // be loaded here first.
    LoadIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FId);
    writer.WriteInteger(GetRelationshipType());
    writer.WriteInteger(FNature);
    writer.WriteString(FCaption);
    writer.WriteString(FFromItemRQId.ReposId);
    writer.WriteString(FFromItemRQId.EntityId);
    writer.WriteString(FToItemRQId.ReposId);
    writer.WriteString(FToItemRQId.EntityId);
    writer.WriteInteger(FSeqNr);
    writer.WriteDateTime(FCreatedTimestamp);
    writer.WriteDateTime(FLastModified);
    writer.WriteInteger(qint32(FRelationshipFlags));
    writer.FlushBuffer();
}

void TOxCvRelationship::WriteAllToStream(TOxStream& stream)
{
    WriteToStream(stream);
}

void TOxCvRelationship::Store(bool force)
{
    // Refused even with force: an unloaded object holds only default values, and writing them
    // would overwrite the record's real content.
    if (!FLoaded)
        throw EOxRepositoryException(QStringLiteral("TOxCvRelationship.Store: Data not loaded"), reSystemError);
    if (!force && !FModified)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvRelshipRec record;
    record.Id = FId;
    record.RelationshipType = GetRelationshipType();
    record.RelationshipNature = FNature;
    record.Caption = FCaption;
    record.FromItem = FFromItemRQId;
    record.ToItem = FToItemRQId;
    record.SeqNr = FSeqNr;
    record.CreatedTimestamp = FCreatedTimestamp;
    record.LastModified = FLastModified;
    record.RelationshipFlags = qint32(FRelationshipFlags);
    repository->WriteRelshipRec(session, record);
    // Takes the id back from the record, so an id changed during the write ends up in the object.
    // The modified flag is cleared only after the write, so it stays set if the write throws.
    FId = record.Id;
    FModified = false;
}

void TOxCvRelationship::NotifyChanged(quint8 changeKind, bool force)
{
    // The parent counts are told before the check for services, so they also follow changes to
    // objects that have no update queue.
    ChangedParent();
    if (FInfoSvcs == nullptr || FContext == nullptr)
        return;
    // Queues a shared reference to this object. SelfPtr raises if no shared_ptr owns it, so this
    // path cannot be used from a constructor.
    FInfoSvcs->AddPendingUpdate(GetSessionId(), SelfPtr(), changeKind, force);
}

void TOxCvRelationship::InitNew(const QString& id, TOxDateTime created, const QString& caption, const TOxRQId& from,
    const TOxRQId& to, quint8 nature)
{
    // Assigns the fields directly because the setters would first try to load a record for an
    // object that is not marked loaded. The sequence number and flags are not touched and keep the
    // values the object already has.
    FId = id;
    FLoaded = true;
    FCreatedTimestamp = created;
    FCaption = caption;
    FFromItemRQId = from;
    FToItemRQId = to;
    FNature = nature;
    FLastModified = NowUtc();
    FModified = true;
    NotifyChanged(OxChangeKindNew, true);
}

void TOxCvRelationship::Erase()
{
    // Only queues the erase as a pending update; Delete, in contrast, calls the repository at once
    // and queues nothing.
    NotifyChanged(OxChangeKindErase, false);
}

bool TOxCvRelationship::Delete(const TOxCvRelshipDeleteEvent& event)
{
    // Starts true, so an event that leaves it alone agrees. A refusal returns before the
    // repository is reached.
    bool proceed = true;
    if (event) {
        event(this, 0, proceed, FCaption, 0, 0);
        if (!proceed)
            return false;
    }
    if (FInfoSvcs != nullptr && FContext != nullptr) {
        const auto [session, repository] = RepositoryAccess();
        repository->DeleteRelshipRec(session, FId);
    }
    return proceed;
}

QString TOxCvRelationship::GetXMLTagName() const
{
    return QStringLiteral("Relationship");
}

bool TOxCvRelationship::WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl)
{
    Q_UNUSED(exportCtl);
    LoadIfNeeded();
    element.setAttribute(QStringLiteral("reposId"), GetRepositoryId());
    element.setAttribute(QStringLiteral("id"), FId);
    element.setAttribute(QStringLiteral("relationshipType"), QString::number(GetRelationshipType()));
    element.setAttribute(QStringLiteral("caption"), FCaption);
    element.setAttribute(QStringLiteral("seqNr"), QString::number(FSeqNr));
    element.setAttribute(QStringLiteral("hidden"),
        (FRelationshipFlags & HiddenFlag) != 0 ? QStringLiteral("True") : QStringLiteral("False"));
    // A child node has to be created by the document that owns the parent element. QDomElement
    // copies refer to the same node, so the captured element and outElement both show the appended
    // children.
    const auto appendRQId = [&element](const QString& name, const TOxRQId& id) {
        QDomElement child = element.ownerDocument().createElement(name);
        child.setAttribute(QStringLiteral("reposId"), id.ReposId);
        child.setAttribute(QStringLiteral("entityId"), id.EntityId);
        element.appendChild(child);
    };
    appendRQId(QStringLiteral("FromItemRQId"), FFromItemRQId);
    appendRQId(QStringLiteral("ToItemRQId"), FToItemRQId);
    outElement = element;
    return true;
}

bool TOxCvRelationship::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    outElement = element;
    // Everything is read and checked before the object changes: a refused
    // relationship stays as it was and is never queued, so no relationship
    // to a null end can reach the repository.
    const QDomElement fromElement = OxFindChildElement(element, QStringLiteral("FromItemRQId"));
    const QDomElement toElement = OxFindChildElement(element, QStringLiteral("ToItemRQId"));
    // If both ends are missing, only the from-end is named in the report.
    if (fromElement.isNull() || toElement.isNull()) {
        if (importCtl != nullptr)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element,
                fromElement.isNull() ? QStringLiteral("FromItemRQId") : QStringLiteral("ToItemRQId"));
        return false;
    }
    // Without an import control or its item list, both new ends stay null, so the loop below
    // refuses the relationship.
    const TOxImpItemRQIdList* items = importCtl != nullptr ? importCtl->Items : nullptr;
    const TOxRQId fileFrom = GetRQIdFromXMLNode(fromElement);
    const TOxRQId fileTo = GetRQIdFromXMLNode(toElement);
    const TOxRQId newFrom = items != nullptr ? items->GetNewRQId(fileFrom) : NullRQId;
    const TOxRQId newTo = items != nullptr ? items->GetNewRQId(fileTo) : NullRQId;
    // Checks the from-end first and stops at the first end without a new id. The report carries
    // the id from the file, because there is no new one to name.
    for (const auto& [fileEnd, newEnd] : { std::pair { fileFrom, newFrom }, std::pair { fileTo, newTo } }) {
        if (newEnd == NullRQId) {
            if (importCtl != nullptr)
                importCtl->ReportError(OxExpImpErrorItemNotFound, nullptr, element, RQIdToStr(fileEnd));
            return false;
        }
    }

    // A relationship is shown under its caption, and the collections never
    // hold one without.
    const QString caption = element.attribute(QStringLiteral("caption"));
    if (caption.isEmpty()) {
        if (importCtl != nullptr)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, QStringLiteral("caption"));
        return false;
    }
    // Read into locals like the rest. Unlike the ends and the caption, these two attributes have
    // no refusing branch here; a missing sequence number is given 0 as its default and a missing
    // hidden flag false.
    TOxXMLAttributeReader reader(element, importCtl);
    const qint32 seqNr = reader.ReadInteger(QStringLiteral("seqNr"), 0, true);
    const bool hidden = reader.ReadBoolean(QStringLiteral("hidden"), false, true);
    reader.ReportProblems();

    // Must be set before SetHidden below, whose getter would otherwise load the stored record over
    // the caption and ends just assigned.
    FLoaded = true;
    OxRelationshipsChanged();
    // Records which id in the file became which id here, so that the import can translate
    // references to this relationship. That takes a complete new id, hence the checks for both the
    // entity id and the repository id.
    if (!FId.isEmpty() && importCtl != nullptr && importCtl->Relships != nullptr) {
        const QString repositoryId = GetRepositoryId();
        if (!repositoryId.isEmpty())
            importCtl->Relships->SetNewRQId(GetRQIdFromXMLNode(element), GetRQId());
    }
    FCaption = caption;
    FSeqNr = seqNr;
    FFromItemRQId = newFrom;
    FToItemRQId = newTo;
    SetHidden(hidden);
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

std::shared_ptr<IOxCvRelationship> TOxCvRelationship::Clone(const QString& newId)
{
    // The new object starts empty with the same context and services. CopyFrom then fills it and
    // queues it, with newId in place of the source's id.
    std::shared_ptr<TOxCvRelationship> clone = CreateInstance(FContext, FInfoSvcs);
    clone->CopyFrom(*this, newId);
    return clone;
}

void TOxCvRelationship::CopyFields(IOxCvRelationship& source, const QString& newId)
{
    // Tells the old parent if this object was already loaded with one; a fresh clone has none and
    // reports nothing.
    ChangingParent();
    // Set before the copy because SetHidden below reads through a loading getter, which would look
    // up newId in the repository and replace the copied fields.
    FLoaded = true;
    FId = newId;
    FCaption = source.GetCaption();
    FFromItemRQId = source.GetFromItemRQId();
    FToItemRQId = source.GetToItemRQId();
    FNature = source.GetRelationshipNature();
    FSeqNr = source.GetSeqNr();
    FCreatedTimestamp = source.GetCreatedTimestamp();
    FLastModified = source.GetLastModified();
    ChangedParent();
    SetHidden(source.GetHidden());
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

// The hook for content beyond the common fields. The base class has none, so nothing is copied
// here.
void TOxCvRelationship::CopyContent(IOxCvRelationship& source)
{
    Q_UNUSED(source);
}

void TOxCvRelationship::CopyFrom(IOxCvRelationship& source, const QString& newId)
{
    // The fields come first, so an override of CopyContent already finds the new id and both ends
    // in place.
    CopyFields(source, newId);
    CopyContent(source);
}

void TOxCvRelationship::GetRelshipPaths(IOxCvRelshipPathList& list)
{
    // Walks up with a stack of its own. The first holding parent of a
    // relationship continues the path being built; each further one starts a
    // new path from the relationship down. A parent already on the path below
    // closes a holding cycle: the path ends there instead of growing forever.
    struct TFrame {
        // One relationship on the way up, with the path it was put into, the snapshot of its
        // holding parents, the index of the next one, and whether a parent has already extended
        // that path.
        TRelshipPtr Relationship;
        std::shared_ptr<TOxCvRelshipPath> Path;
        std::vector<TRelshipPtr> Parents;
        size_t Next = 0;
        bool Continued = false;
    };

    list.Clear();
    const TRelshipPtr self = SelfPtr();
    auto firstPath = std::make_shared<TOxInterfaceList<IOxCvRelationship>>();
    list.Add(firstPath);
    // The list has at least this path even when there are no holding parents; it then contains the
    // relationship alone.
    firstPath->Add(self);

    std::vector<TFrame> stack;
    stack.push_back({ self, firstPath, HoldingParentsOf(*this) });
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next >= frame.Parents.size()) {
            stack.pop_back();
            continue;
        }
        TRelshipPtr parent = frame.Parents[frame.Next++];
        // The position is looked up afresh for each parent, because parents added higher up are
        // inserted at the front and shift this relationship back.
        const int position = frame.Path->IndexOf(frame.Relationship.get());
        // Only the part from this relationship down is checked. Entries before it come from an
        // earlier parent's branch, and the new branch may pass through them too.
        if (position < 0 || PathHoldsFrom(*frame.Path, position, *parent))
            continue;
        std::shared_ptr<TOxCvRelshipPath> path;
        // Take R with holding parents A and B. A is inserted into R's path, giving A, R. When B's
        // turn comes, R stands at position 1, so the tail from there, R alone, is copied into a
        // new path and B is inserted, giving B, R.
        if (!frame.Continued) {
            frame.Continued = true;
            path = frame.Path;
        } else {
            path = std::make_shared<TOxInterfaceList<IOxCvRelationship>>();
            for (int i = position; i < frame.Path->GetCount(); ++i)
                path->Add(frame.Path->GetItem(i));
            list.Add(path);
        }
        path->Insert(0, parent);
        // Fetched before the push because the next line moves the parent pointer away. The frame
        // reference must not be used after that push either.
        std::vector<TRelshipPtr> parents = HoldingParentsOf(*parent);
        stack.push_back({ std::move(parent), std::move(path), std::move(parents) });
    }
}

void TOxCvRelationship::GetRelshipPathsFromItem(IOxCvRelshipPathList& list, const QString& itemId)
{
    GetRelshipPaths(list);
    // Runs from the back, so deleting a path does not shift the indices still to be examined.
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        const std::shared_ptr<TOxCvRelshipPath> path = list.GetPath(i);
        bool startsAtItem = false;
        for (int j = 0; path && j < path->GetCount() && !startsAtItem; ++j) {
            const TRelshipPtr relationship = path->GetItem(j);
            // Matches at any place in the path, not just at its top, and by entity id alone. For
            // the path A, R the path is kept when the from-item of either A or R is the one asked
            // for.
            startsAtItem = relationship && relationship->GetFromItemRQId().EntityId == itemId;
        }
        if (!startsAtItem)
            list.Delete(i);
    }
}

void TOxCvRelationship::AddSubtreeRQIds(TOxRQIdList& list)
{
    WalkSubtree(SelfPtr(), [&list](const TRelshipPtr& relationship) { list.Add(relationship->GetRQId()); });
}

void TOxCvRelationship::AddSubtreeRelships(IOxInterfaceList<IOxCvRelationship>& list)
{
    WalkSubtree(SelfPtr(), [&list](const TRelshipPtr& relationship) { list.Add(relationship); });
}

void TOxCvRelationship::Changed(quint8 changeKind, bool stamp)
{
    // The stamp comes before the notification, so an update queued from here refers to an object
    // that already shows the new time and the modified flag.
    if (stamp)
        FLastModified = NowUtc();
    FModified = true;
    NotifyChanged(changeKind, false);
}

template <class T> void TOxCvRelationship::SetStoredValue(T& field, const T& value, quint8 changeKind, bool stamp)
{
    // Loading first makes the comparison use the stored value and keeps a later load from
    // overwriting the new one. An equal value returns without a stamp or a queued update. The
    // template is defined in this source file, so other files cannot instantiate it for
    // themselves.
    LoadIfNeeded();
    if (field == value)
        return;
    field = value;
    ChangedParent();
    Changed(changeKind, stamp);
}

// A relationship counts among the children of its "from" item, and only
// once loaded; told before a change that may move it out of one (an unloaded
// object was never counted) and after any change, where one without a
// parent yet is told as a change of every item.
void TOxCvRelationship::ChangingParent()
{
    if (FLoaded && !FFromItemRQId.EntityId.isEmpty())
        OxRelationshipsChangedAt(FFromItemRQId.EntityId);
}

void TOxCvRelationship::ChangedParent()
{
    OxRelationshipsChangedAt(FFromItemRQId.EntityId);
}

TOxStoredRepositoryAccess TOxCvRelationship::RepositoryAccess()
{
    return OxStoredRepositoryAccess(FContext, FInfoSvcs, QStringLiteral("No repository agent is connected"));
}

void TOxCvRelationship::LoadIfNeeded()
{
    // Load raises when the record does not exist, so a plain getter can throw for an object that
    // is not loaded.
    if (!FLoaded)
        Load(false);
}

std::shared_ptr<IOxCvRelationship> TOxCvRelationship::SelfPtr()
{
    // The lock gives null when no shared_ptr owns the object, which includes the time during
    // construction and destruction. It is turned into a repository exception here, where
    // shared_from_this would throw std::bad_weak_ptr.
    std::shared_ptr<TOxCvRelationship> self = weak_from_this().lock();
    if (!self)
        throw EOxRepositoryException(
            QStringLiteral("TOxCvRelationship: the object is not held by a shared reference"), reSystemError);
    return self;
}

TOxInfoSvcs& TOxCvRelationship::RequireInfoSvcs() const
{
    if (FInfoSvcs == nullptr)
        OxRaiseInfoSvcsUnassigned();
    return *FInfoSvcs;
}

void RegisterCvRelationshipClass(quint8 relationshipType, const TOxCvRelationshipFactory& factory)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    // Registering a code again replaces its factory, and that includes the code of the plain type.
    Registry()[relationshipType] = factory;
}

std::shared_ptr<IOxCvRelationship> CreateCvRelationship(
    quint8 relationshipType, TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
{
    // The factory is copied under the lock and called after it is released. The mutex is not
    // recursive, so a factory that itself registers or creates relationships would deadlock if it
    // ran inside the guard.
    TOxCvRelationshipFactory factory;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        const auto found = Registry().find(relationshipType);
        if (found != Registry().end())
            factory = found->second;
    }
    // Covers both a code that is not in the map and one registered with an empty function.
    if (!factory)
        throw EOxRepositoryException(
            QStringLiteral("Error creating relationship, unknown relationship type code (%1)").arg(relationshipType),
            reInvalidParameter);
    return factory(context, infoSvcs);
}

std::shared_ptr<TOxCvRelshipPath> TOxCvRelshipPathList::GetPath(int index) const
{
    // Gives the inherited list access a name of its own; an index out of range is handled as
    // GetItem handles it.
    return GetItem(index);
}

void TOxCvRelshipPathList::SetPath(int index, const std::shared_ptr<TOxCvRelshipPath>& path)
{
    SetItem(index, path);
}
