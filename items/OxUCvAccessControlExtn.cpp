/*
 * Keeps access-control entries as extensions of repository items and decides from them whether a
 * user gets the requested rights. An entry reads its own row on first use and marks itself
 * modified when a value changes. A security descriptor gathers the entries of one item into a list
 * sorted by sequence number, and can merge, reorder, stream or erase them. The controller walks
 * that list in order and asks the broker about users and groups; on a repository that is not a
 * server one it grants whatever is requested.
 */
#include "OxUCvAccessControlExtn.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUDebugLog.h"
#include "OxUToolsDate.h"

#include <QSet>

#include <vector>

namespace {

// The authentication server could not answer a question the check needs.
class ECheckUnavailable : public Exception {
public:
    using Exception::Exception;
};

// Turns an exception of the wrapped request into ECheckUnavailable, which CheckAccess answers with
// a denial. Errors raised outside such a wrapper, for instance by the repository, go on to the
// caller of CheckAccess.
template <class F> auto AskBroker(F&& request) -> decltype(request())
{
    try {
        return request();
    } catch (const std::exception& error) {
        throw ECheckUnavailable(QString::fromUtf8(error.what()));
    }
}

// Gives null for a null pointer and for an extension of another kind, so callers test the result.
IOxCvAccessControlExtnPtr AsEntry(const std::shared_ptr<IOxCvExtension>& extension)
{
    return std::dynamic_pointer_cast<IOxCvAccessControlExtn>(extension);
}

} // namespace

// ---- Entry ----

TOxCvAccessControlExtn::TOxCvAccessControlExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvExtension(context, infoSvcs)
{
}

quint8 TOxCvAccessControlExtn::GetExtnType() const
{
    return ExtnTypeCode;
}

bool TOxCvAccessControlExtn::IsLoaded() const
{
    // An entry has two parts, the base extension and its own row, each with its own state. It
    // counts as loaded only when both are, and as modified when either is.
    return FEntryLoaded && TOxCvExtension::IsLoaded();
}

void TOxCvAccessControlExtn::SetLoaded(bool value)
{
    FEntryLoaded = value;
    TOxCvExtension::SetLoaded(value);
}

bool TOxCvAccessControlExtn::IsModified() const
{
    return FEntryModified || TOxCvExtension::IsModified();
}

void TOxCvAccessControlExtn::LoadEntryIfNeeded()
{
    if (!FEntryLoaded)
        Load(false);
}

void TOxCvAccessControlExtn::Load(bool force)
{
    TOxCvExtension::Load(force);
    // The base has decided for itself above whether to read; this test covers the entry's own row.
    // A forced load reads the row again and drops unsaved changes to it.
    if (!force && FEntryLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxAccessControlExtnRec rec;
    if (!repository->ReadAccessControlExtnRec(session, FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading Access Control Extension \"%1\": Not found.").arg(FId), reNotFound);
    // Assigned only once the row was found, so a failed read leaves the fields and both flags as
    // they were.
    FAccessMode = quint8(rec.AccessMode);
    FGranteeType = quint8(rec.GranteeType);
    FGranteeId = rec.GranteeId;
    FPermissions = quint32(rec.Permissions);
    FSeqNr = rec.SeqNr;
    FEntryLoaded = true;
    FEntryModified = false;
}

void TOxCvAccessControlExtn::Store(bool force)
{
    TOxCvExtension::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FEntryLoaded || (!force && !FEntryModified))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxAccessControlExtnRec rec;
    rec.ExtnId = FId;
    rec.AccessMode = FAccessMode;
    rec.GranteeType = FGranteeType;
    rec.GranteeId = FGranteeId;
    // The bits pass through a signed column unchanged: 0x80000000 is written as -2147483648, and
    // Load casts it back.
    rec.Permissions = qint32(FPermissions);
    rec.SeqNr = FSeqNr;
    repository->WriteAccessControlExtnRec(session, rec);
    // Cleared only after the write returned; if the write raises, the entry stays modified and a
    // later Store tries again.
    FEntryModified = false;
}

void TOxCvAccessControlExtn::WriteToStream(TOxStream& stream)
{
    TOxCvExtension::WriteToStream(stream);
    // Without this an entry never read would stream its defaults. The five values below must keep
    // the order in which ReadFromStream takes them.
    LoadEntryIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(FAccessMode);
    writer.WriteInteger(FGranteeType);
    writer.WriteString(FGranteeId);
    writer.WriteInteger(qint32(FPermissions));
    writer.WriteInteger(FSeqNr);
    writer.FlushBuffer();
}

void TOxCvAccessControlExtn::ReadFromStream(TOxStream& stream)
{
    TOxCvExtension::ReadFromStream(stream);
    // Read into locals first, so a stream that breaks off leaves the entry's own fields untouched,
    // though the base part has been read by then.
    qint32 accessMode = 0;
    qint32 granteeType = 0;
    QString granteeId;
    qint32 permissions = 0;
    qint32 seqNr = 0;
    {
        TOxCvStreamReader reader(stream);
        accessMode = reader.ReadInteger();
        granteeType = reader.ReadInteger();
        granteeId = reader.ReadString();
        permissions = reader.ReadInteger();
        seqNr = reader.ReadInteger();
        reader.FinishReading();
    }
    FEntryLoaded = true;
    FAccessMode = quint8(accessMode);
    FGranteeType = quint8(granteeType);
    FGranteeId = granteeId;
    FPermissions = quint32(permissions);
    FSeqNr = seqNr;
    // The values came from the stream and not from the row, so the next Store has to write them.
    FEntryModified = true;
}

void TOxCvAccessControlExtn::CopyFields(IOxCvExtension& source, const QString& newId)
{
    auto* entry = dynamic_cast<IOxCvAccessControlExtn*>(&source);
    if (entry == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying Access Control Extension. Source is invalid."), reInvalidParameter);
    // The getters may load the source and raise, so all values are fetched before anything in this
    // entry changes.
    const quint8 accessMode = entry->GetAccessMode();
    const quint8 granteeType = entry->GetGranteeType();
    const QString granteeId = entry->GetGranteeId();
    const quint32 permissions = entry->GetPermissions();
    const qint32 seqNr = entry->GetSeqNr();
    TOxCvExtension::CopyFields(source, newId);
    FEntryLoaded = true;
    FAccessMode = accessMode;
    FGranteeType = granteeType;
    FGranteeId = granteeId;
    FPermissions = permissions;
    FSeqNr = seqNr;
    FEntryModified = true;
}

template <class T> void TOxCvAccessControlExtn::SetEntryValue(T& field, const T& value)
{
    // Loaded before the comparison: the new value has to be compared with the stored one, and a
    // later lazy load would overwrite it. Setting an equal value changes neither the flag nor the
    // date and notifies nobody.
    LoadEntryIfNeeded();
    if (field == value)
        return;
    field = value;
    FEntryModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

quint8 TOxCvAccessControlExtn::GetAccessMode()
{
    LoadEntryIfNeeded();
    return FAccessMode;
}

void TOxCvAccessControlExtn::SetAccessMode(quint8 value)
{
    SetEntryValue(FAccessMode, value);
}

quint8 TOxCvAccessControlExtn::GetGranteeType()
{
    LoadEntryIfNeeded();
    return FGranteeType;
}

void TOxCvAccessControlExtn::SetGranteeType(quint8 value)
{
    SetEntryValue(FGranteeType, value);
}

QString TOxCvAccessControlExtn::GetGranteeId()
{
    LoadEntryIfNeeded();
    return FGranteeId;
}

void TOxCvAccessControlExtn::SetGranteeId(const QString& value)
{
    SetEntryValue(FGranteeId, value);
}

quint32 TOxCvAccessControlExtn::GetPermissions()
{
    LoadEntryIfNeeded();
    return FPermissions;
}

void TOxCvAccessControlExtn::SetPermissions(quint32 value)
{
    SetEntryValue(FPermissions, value);
}

qint32 TOxCvAccessControlExtn::GetSeqNr()
{
    LoadEntryIfNeeded();
    return FSeqNr;
}

void TOxCvAccessControlExtn::SetSeqNr(qint32 value)
{
    SetEntryValue(FSeqNr, value);
}

IOxCvExtension& OxAccessControlExtension(IOxCvAccessControlExtn& entry)
{
    // Casts across from one interface to the other on the same object. The reference does not keep
    // the entry alive, so the caller must hold it for as long as it is used.
    auto* extension = dynamic_cast<IOxCvExtension*>(&entry);
    if (extension == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("TOxCvACL: an access-control entry is not an extension."), reSystemError);
    return *extension;
}

// ---- ACL ----

TOxCvACL::TOxCvACL()
{
    // Duplicates are accepted because several entries may carry the same sequence number, and none
    // of them may be lost.
    FList.SetSorted(true);
    FList.SetDuplicates(dupAccept);
    FList.SetDescending(false);
    // Compared, not subtracted: the difference of two numbers may overflow.
    FList.SetSortCompare([](IOxCvAccessControlExtn* a, IOxCvAccessControlExtn* b) {
        // GetSeqNr loads an entry not yet read, so sorting can reach the repository and can raise.
        const qint32 first = a->GetSeqNr();
        const qint32 second = b->GetSeqNr();
        return first < second ? -1 : (first > second ? 1 : 0);
    });
}

IOxCvAccessControlExtnPtr TOxCvACL::GetEntry(int index) const
{
    return FList.GetItem(index);
}

int TOxCvACL::GetCount() const
{
    return FList.GetCount();
}

int TOxCvACL::Add(const IOxCvAccessControlExtnPtr& entry)
{
    return FList.Add(entry);
}

void TOxCvACL::Delete(int index)
{
    FList.Delete(index);
}

void TOxCvACL::Exchange(int index1, int index2)
{
    // Sorting is off while the two change places. Their sequence numbers are not touched, so
    // position and number disagree until RenumberSeqNrs runs.
    FList.SetSorted(false);
    FList.Exchange(index1, index2);
    FList.SetSorted(true);
}

void TOxCvACL::Clear()
{
    FList.Clear();
}

void TOxCvACL::Assign(const TOxCvACL& other)
{
    Clear();
    for (int i = 0; i < other.GetCount(); ++i) {
        IOxCvExtension& extension = OxAccessControlExtension(*other.GetEntry(i));
        // Cloned under its own id rather than a new one, so the copied list still names the same
        // entries.
        Add(AsEntry(extension.Clone(extension.GetId())));
    }
}

void TOxCvACL::RenumberSeqNrs()
{
    // Numbers follow the position, starting at one. SetSeqNr ignores an equal value, so with 1, 4,
    // 5 becoming 1, 2, 3 the first entry is not marked modified.
    for (int i = 0; i < GetCount(); ++i)
        GetEntry(i)->SetSeqNr(i + 1);
}

// ---- Security descriptor ----

TOxCvSecurityDescriptor::TOxCvSecurityDescriptor(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
{
}

qint32 TOxCvSecurityDescriptor::GetSessionId()
{
    return OxStoredSessionId(FContext, FInfoSvcs);
}

void TOxCvSecurityDescriptor::Load()
{
    // Cleared before anything can fail, so entries of an earlier load do not survive an error. An
    // item that is not found leaves the list empty without raising.
    FACL.Clear();
    if (FInfoSvcs == nullptr)
        throw EOxRepositoryException(QStringLiteral("TOxCvSecurityDescriptor: InfoSvcs is unassigned"), reSystemError);
    const std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(GetSessionId(), FItemId);
    if (!item)
        return;
    // The iterator takes a set of extension types, one bit per type code.
    const auto entries = item->GetExtensionsIterator(1u << OxExtnTypeAccessControl);
    for (entries->First(); !entries->IsDone(); entries->Next()) {
        if (IOxCvAccessControlExtnPtr entry = AsEntry(entries->GetCurrent()))
            FACL.Add(entry);
    }
}

void TOxCvSecurityDescriptor::WriteToStream(TOxStream& stream)
{
    {
        // The item id and all entry ids go ahead of the entries, so the reader knows which ones to
        // keep before it reads the first. The block flushes this writer before the entries write
        // to the same stream.
        TOxCvStreamWriter writer(stream);
        writer.WriteString(FItemId);
        writer.WriteInteger(FACL.GetCount());
        for (int i = 0; i < FACL.GetCount(); ++i)
            writer.WriteString(OxAccessControlExtension(*FACL.GetEntry(i)).GetId());
        writer.FlushBuffer();
    }
    for (int i = 0; i < FACL.GetCount(); ++i)
        OxAccessControlExtension(*FACL.GetEntry(i)).WriteAllToStream(stream);
}

void TOxCvSecurityDescriptor::ReadFromStream(TOxStream& stream)
{
    QString itemId;
    QStringList ids;
    {
        TOxCvStreamReader reader(stream);
        itemId = reader.ReadString();
        const qint32 count = reader.ReadInteger();
        for (qint32 i = 0; i < count; ++i)
            ids << reader.ReadString();
        reader.FinishReading();
    }
    // Entries held here but not named in the stream are erased. With A and B held and B and C
    // arriving, A is erased, B is read anew, and C is fetched or created.
    const QSet<QString> kept(ids.cbegin(), ids.cend());
    for (int i = FACL.GetCount() - 1; i >= 0; --i) {
        IOxCvExtension& extension = OxAccessControlExtension(*FACL.GetEntry(i));
        if (!kept.contains(extension.GetId()))
            extension.Erase();
    }
    FACL.Clear();
    FItemId = itemId;
    for (const QString& id : ids) {
        IOxCvAccessControlExtnPtr entry;
        // An entry the services already know is reused and overwritten by the stream; a blank one
        // is made only when there is none.
        if (FInfoSvcs != nullptr)
            entry = AsEntry(FInfoSvcs->GetExtension(GetSessionId(), id));
        if (!entry)
            entry = std::make_shared<TOxCvAccessControlExtn>(FContext, FInfoSvcs);
        // Read before it is added, since the sorted list places an entry by the sequence number it
        // has at that moment.
        OxAccessControlExtension(*entry).ReadAllFromStream(stream);
        FACL.Add(entry);
    }
}

void TOxCvSecurityDescriptor::NotifyChangedAll(quint8 changeKind, bool force)
{
    for (int i = 0; i < FACL.GetCount(); ++i)
        OxAccessControlExtension(*FACL.GetEntry(i)).NotifyChanged(changeKind, force);
}

void TOxCvSecurityDescriptor::Normalize()
{
    for (int i = 0; i < FACL.GetCount(); ++i) {
        // Merges later entries with the same grantee id and access mode into the first: two allow
        // entries for one user with permissions 1 and 4 become a single one with 5.
        const IOxCvAccessControlExtnPtr first = FACL.GetEntry(i);
        // Runs backwards, so deleting at j does not shift the entries still to be compared.
        for (int j = FACL.GetCount() - 1; j > i; --j) {
            const IOxCvAccessControlExtnPtr later = FACL.GetEntry(j);
            if (later->GetGranteeId() != first->GetGranteeId() || later->GetAccessMode() != first->GetAccessMode())
                continue;
            first->SetPermissions(first->GetPermissions() | later->GetPermissions());
            OxAccessControlExtension(*later).Erase();
            FACL.Delete(j);
        }
    }
    // Deny entries first: the first matching entry that covers a right decides it.
    int front = 0;
    // The two indexes close in from both ends: front stops at an allow entry, back at one that is
    // not, and the two are exchanged. Allow A, deny B, allow C, deny D becomes D, B, C, A after
    // one exchange. The order within each kind is not kept.
    int back = FACL.GetCount() - 1;
    while (true) {
        while (front < back && FACL.GetEntry(front)->GetAccessMode() != OxAccessModeAllow)
            ++front;
        while (back > front && FACL.GetEntry(back)->GetAccessMode() == OxAccessModeAllow)
            --back;
        if (front >= back)
            break;
        FACL.Exchange(front, back);
    }
    // The list and the stored rows are ordered by number, so without this the old order would
    // return with the next load.
    FACL.RenumberSeqNrs();
}

void TOxCvSecurityDescriptor::EraseAll()
{
    // From the end, so that deleting an entry never moves one still to be erased.
    for (int i = FACL.GetCount() - 1; i >= 0; --i) {
        OxAccessControlExtension(*FACL.GetEntry(i)).Erase();
        FACL.Delete(i);
    }
}

void TOxCvSecurityDescriptor::Assign(IOxCvSecurityDescriptor& other)
{
    FContext = other.GetAllReposContext();
    FInfoSvcs = other.GetInfoSvcs();
    FItemId = other.GetItemId();
    FACL.Assign(other.GetACL());
}

std::shared_ptr<IOxCvSecurityDescriptor> CreateCvSecurityDescriptor(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId)
{
    auto descriptor = std::make_shared<TOxCvSecurityDescriptor>(context, infoSvcs);
    // Load looks the item up by this id, so it has to be set first.
    descriptor->SetItemId(itemId);
    descriptor->Load();
    return descriptor;
}

// ---- Access controller ----

TOxCvAccessController::TOxCvAccessController(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
    , FBroker(CreateQuilmarAPClientBroker())
{
    // The broker may be null. Every user then counts as disabled, and CheckAccess denies on a
    // server repository.
    if (FBroker) {
        FBroker->SetCacheCapacity(qmapcbccXSmall);
        FBroker->SetCacheEnabled(true);
    }
}

TOxCvAccessController::~TOxCvAccessController() = default;

qint32 TOxCvAccessController::GetSessionId()
{
    return OxStoredSessionId(FContext, FInfoSvcs);
}

std::shared_ptr<IOxCvSecurityDescriptor> TOxCvAccessController::GetSecurityDescriptor(const QString& itemId)
{
    if (FInfoSvcs == nullptr)
        OxRaiseInfoSvcsUnassigned();
    return FInfoSvcs->GetSecurityDescriptor(GetSessionId(), itemId);
}

bool TOxCvAccessController::IsServerRepository() const
{
    // With FServerChecks set the repository is not looked up at all, so a missing agent does not
    // raise here.
    return FServerChecks
        || OxStoredRepositoryAccess(FContext, FInfoSvcs, QStringLiteral("Error: no repository agent."))
        .Repository->IsServerRepository();
}

bool TOxCvAccessController::IsUserDisabled(const QString& userId)
{
    if (!FBroker)
        return true;
    try {
        TOxSSPQuilmarUserPublicRec rec;
        // An unknown user counts as disabled, as does one whose lookup raises or cannot be made
        // for lack of a broker.
        return !FBroker->GetUserById(userId, rec) || rec.Disabled;
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TOxCvAccessController.IsUserDisabled: %1").arg(QString::fromUtf8(error.what())), 2);
        return true;
    }
}

bool TOxCvAccessController::IsGroupDisabled(const QString& groupId)
{
    if (!FBroker)
        return true;
    try {
        TOxSSPQuilmarGroupRec rec;
        return !FBroker->GetGroupById(groupId, rec) || rec.Disabled;
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TOxCvAccessController.IsGroupDisabled: %1").arg(QString::fromUtf8(error.what())), 2);
        return true;
    }
}

bool TOxCvAccessController::MatchEntry(IOxCvAccessControlExtn& entry, const QString& userId)
{
    // Every grantee type other than a group is matched by comparing the user's id.
    if (entry.GetGranteeType() != OxGranteeGroup)
        return entry.GetGranteeId() == userId;
    const QString groupId = entry.GetGranteeId();
    if (IsGroupDisabled(groupId) || !FBroker)
        return false;
    // Not caught here: CheckServerAccess calls this method through AskBroker, so a failing
    // membership query ends in a denial.
    return FBroker->IsGroupMember(groupId, userId);
}

bool TOxCvAccessController::CheckAccess(
    const QString& itemId, const QString& userId, quint32 requested, quint32& granted)
{
    granted = 0;
    if (!IsServerRepository()) {
        granted = requested;
        return true;
    }
    try {
        return CheckServerAccess(itemId, userId, requested, granted);
    } catch (const ECheckUnavailable& error) {
        DebugLog(QStringLiteral("TOxCvAccessController.CheckAccess: access denied, the check cannot be made: %1")
                     .arg(error.Message()),
            1);
        // Entries handled before the failure may already have added rights, so the partial result
        // is taken back.
        granted = 0;
        return false;
    }
}

bool TOxCvAccessController::CheckServerAccess(
    const QString& itemId, const QString& userId, quint32 requested, quint32& granted)
{
    if (!FBroker)
        throw ECheckUnavailable(QStringLiteral("no authentication-server broker is installed"));
    // A disabled user gets nothing, administrator or not.
    if (IsUserDisabled(userId))
        return false;
    if (AskBroker([&] { return FBroker->IsGroupMember(OxQuilmarAdministratorsGroupId, userId); })) {
        granted = requested;
        return true;
    }
    const std::shared_ptr<IOxCvSecurityDescriptor> descriptor = GetSecurityDescriptor(itemId);
    // Stands in when there is no descriptor, so the code below needs no null test. It must live as
    // long as the reference to it.
    TOxCvACL emptyList;
    TOxCvACL& list = descriptor ? descriptor->GetACL() : emptyList;

    // GetSecurityDescriptor has already raised by now if FInfoSvcs is null, so this call must stay
    // behind it.
    const std::shared_ptr<IOxCvItem> item = FInfoSvcs->GetItem(GetSessionId(), itemId);
    // The test for an empty user id keeps an item without an owner from matching a caller without
    // an id.
    if (item && !userId.isEmpty() && item->GetOwnerId() == userId) {
        // The owner gets everything while the list is empty, and read and write whatever the list
        // says. A request that goes beyond these two against a filled list is decided by the
        // entries alone, read and write included.
        const bool onlyReadWrite = (requested & ~(OxAccessRead | OxAccessWrite)) == 0;
        if (list.GetCount() == 0 || onlyReadWrite) {
            granted = requested;
            return true;
        }
    }

    // Holds the rights no entry has decided yet. For a request of 7, an allow entry with 3 leaves
    // 4; a later deny with 1 is passed over because that right is settled, while a deny with 4
    // ends the walk.
    quint32 remaining = requested;
    bool denied = false;
    for (int i = 0; i < list.GetCount() && remaining != 0 && !denied; ++i) {
        const IOxCvAccessControlExtnPtr entry = list.GetEntry(i);
        if (!AskBroker([&] { return MatchEntry(*entry, userId); }))
            continue;
        const quint32 bits = remaining & entry->GetPermissions();
        if (bits == 0)
            continue;
        if (entry->GetAccessMode() == OxAccessModeDeny) {
            denied = true;
        } else {
            granted |= bits;
            remaining &= ~bits;
        }
    }
    // True only when every requested right was granted. On a refusal granted may still hold the
    // part that was allowed, such as 3 of 7. A request of 0 that gets this far succeeds without
    // looking at any entry.
    return !denied && remaining == 0;
}

void TOxCvAccessController::ConnectAuthServer()
{
    const std::shared_ptr<IOxCvRepository> repository
        = OxStoredRepositoryAccess(FContext, FInfoSvcs, QStringLiteral("Error: no repository agent.")).Repository;
    if (!repository->IsServerRepository() || !FBroker)
        return;
    // A repository that does not offer the server interface leaves the broker's settings as they
    // are, without an error.
    auto server = std::dynamic_pointer_cast<IOxCvRepositoryAgentServer>(repository);
    if (!server)
        return;
    QString hostName;
    qint32 port = 0;
    server->GetAuthServerInfo(GetSessionId(), hostName, port);
    FBroker->SetAuthServerHostName(hostName);
    FBroker->SetAuthServerPort(port);
    FBroker->SetUserName(server->GetUserName());
    FBroker->SetPassword(server->GetPassword());
    try {
        // Comes after the settings, so that they are in place when the broker connects again. A
        // failure here is only logged and does not undo them.
        FBroker->Disconnect();
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TOxCvAccessController.ConnectAuthServer: %1").arg(QString::fromUtf8(error.what())), 3);
    }
}

void RegisterCvAccessControlExtnClass()
{
    // Registered under the same constant that GetExtnType returns, so class and reported type code
    // stay in step.
    RegisterCvExtnClass<TOxCvAccessControlExtn>(TOxCvAccessControlExtn::ExtnTypeCode);
}
