/*
 * Edits two things about selected items: the permission rows of users and groups, and the owner.
 * Both editors start in Load, where ReadSelection turns relationship ids into item ids and may set
 * TargetId, which then replaces the selected item in reads and writes alike. Edits stay in the
 * editor's fields until WriteSecurity or Apply carries them to the items; neither calls a commit
 * itself. The permission editor's Locked flag stops adding, removing and writing when loading was
 * refused, failed or found no server repository.
 */
#include "OxUItemSecurity.h"

#include "OxLocalize.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUItemProps.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QHash>

namespace {

std::shared_ptr<IOxCvItem> SecurityItemOrRaise(const TOxRQId& id)
{
    auto item = FindItem(id);
    if (!item)
        RaiseItemNotFound(id);
    return item;
}

// The items of the selection; a server repository item alone stands for
// its repository's root.
void ReadSelection(const TOxRQIdList& relshipIds, TOxRQIdList& relships, TOxRQIdList& items, TOxRQId& targetId)
{
    relships.Clear();
    items.Clear();
    targetId = NullRQId;
    for (int i = 0; i < relshipIds.GetCount(); ++i) {
        auto relationship = FindRelship(*relshipIds.GetItem(i));
        if (!relationship)
            RaiseRelshipNotFound(*relshipIds.GetItem(i));
        relships.Add(*relshipIds.GetItem(i));
        items.Add(relationship->GetToItemRQId());
    }
    if (items.GetCount() == 0)
        throw EOxCmdHException(QStringLiteral("OxFormEditItemSecurity: No item selected."), OxCmdErrUnexpectedType);
    auto first = SecurityItemOrRaise(*items.GetItem(0));
    if (relships.GetCount() == 1 && first->GetItemType() == OxItemTypeServerRepository) {
        // The repository item's own id serves as the repository id of the target. When several
        // items are selected, a repository item among them is taken as it is.
        targetId = MakeRQId(first->GetId(), GetReposRootItemId(first->GetId()));
        // Called just for its raise, so that a missing root is reported before anything is shown.
        SecurityItemOrRaise(targetId);
    }
}

TOxCvAccessController* ControllerOf(const std::shared_ptr<IOxCvItem>& item)
{
    TOxInfoSvcs* infoSvcs = item->GetInfoSvcs();
    return infoSvcs ? infoSvcs->GetAccessController(item->GetSessionId()) : nullptr;
}

bool IsServer(const std::shared_ptr<IOxCvItem>& item)
{
    TOxInfoSvcs* infoSvcs = item->GetInfoSvcs();
    auto repository = infoSvcs ? infoSvcs->GetRepository() : nullptr;
    return repository && repository->IsServerRepository();
}

void ShowSecurityError(const QString& text)
{
    OxMessageDlg(text, mtError, mbOK);
}

} // namespace

QString OxItemSecurityText(int id)
{
    static const QHash<int, QString> texts {
        { 322, QStringLiteral("%d items") },
        { 327, QStringLiteral("Owner") },
        { 328, QStringLiteral("Record not found for OwnerId=%s") },
        { 329, QStringLiteral("Enter username of new owner:") },
        { 330, QStringLiteral("You must be a Quilmar administrator to perform this function.") },
        { 332, QStringLiteral("various owners") },
        { 333, QStringLiteral("No user named %s exists") },
        { 334,
            QStringLiteral("The permissions cannot be displayed because you have selected multiple items. Do you want "
                           "to reset all permissions to those of the item named %s?") },
        { 335, QStringLiteral("Username") },
        { 336, QStringLiteral("Enter Username:") },
        { 337, QStringLiteral("Group Name") },
        { 338, QStringLiteral("Enter Group Name:") },
        { 339, QStringLiteral("No group named %s exists") },
        { 340, QStringLiteral("Unknown") },
        { 341, QStringLiteral("Permissions") },
        { 342, QStringLiteral("Permissions for %s") },
    };
    return GetLocalizedText(quint16(id), texts.value(id));
}

// Keeps two rules: a ticked bit is in one mask alone, and allowing Delete takes Read and Write
// along. With Allow = Read and Deny = Write, ticking Delete gives Allow = Read, Write, Delete and
// an empty Deny. Unticking Write then leaves Allow = Read, since Delete does not stay allowed
// without it. Unticking leaves the deny mask alone.
void OxAllowBoxClicked(TOxGranteeAccessRec& access, quint32 bit, bool checked)
{
    if (checked) {
        access.AllowMask |= bit;
        access.DenyMask &= ~bit;
        if (bit == OxAccessDelete) {
            access.AllowMask |= OxAccessRead | OxAccessWrite;
            access.DenyMask &= ~(OxAccessRead | OxAccessWrite);
        }
    } else {
        access.AllowMask &= ~bit;
        if (bit == OxAccessRead || bit == OxAccessWrite)
            access.AllowMask &= ~OxAccessDelete;
    }
}

// Denying Read or Write denies Delete too: from Allow = Read, Write, Delete a tick on Write gives
// Allow = Read and Deny = Write, Delete. Denying Delete leaves Read and Write as they are.
// Unticking clears the one bit, so Delete stays denied after Write is cleared, and no allow bit
// returns.
void OxDenyBoxClicked(TOxGranteeAccessRec& access, quint32 bit, bool checked)
{
    if (checked) {
        access.DenyMask |= bit;
        access.AllowMask &= ~bit;
        if (bit == OxAccessRead || bit == OxAccessWrite) {
            access.DenyMask |= OxAccessDelete;
            access.AllowMask &= ~OxAccessDelete;
        }
    } else {
        access.DenyMask &= ~bit;
    }
}

IOxQuilmarAPClientBroker* TOxItemSecurityEditor::Broker() const
{
    return FController ? FController->GetBroker() : nullptr;
}

void TOxItemSecurityEditor::SetModified()
{
    Modified = true;
    if (OnChange)
        OnChange();
}

void TOxItemSecurityEditor::Load(const TOxRQIdList& relshipIds)
{
    Rows.clear();
    Modified = false;
    Locked = false;
    FController = nullptr;
    try {
        ReadSelection(relshipIds, FRelshipIds, FItemIds, TargetId);
        auto shown = SecurityItemOrRaise(TargetId != NullRQId ? TargetId : *FItemIds.GetItem(0));
        FController = ControllerOf(shown);
        if (FRelshipIds.GetCount() == 1) {
            LoadItem(shown);
            return;
        }
        auto relationship = FindRelship(*FRelshipIds.GetItem(0));
        const QString question = OxItemSecurityText(334).replace(
            QStringLiteral("%s"), relationship ? relationship->GetCaption() : QString());
        // Yes takes the first item's rows as the list for all and marks them modified at once, so
        // WriteSecurity resets the others even without an edit. No locks the editor, and
        // WriteSecurity then writes nothing.
        if (OxMessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes) {
            LoadItem(shown);
            SetModified();
        } else {
            Locked = true;
        }
    } catch (...) {
        // Locks and empties the editor before passing the exception on: rows read halfway must not
        // reach WriteSecurity, which replaces an item's whole list.
        Locked = true;
        Rows.clear();
        throw;
    }
}

// Builds one row per grantee, folding its deny and allow entries into the row's two masks. Outside
// a server repository, or without a controller, it locks the editor instead.
void TOxItemSecurityEditor::LoadItem(const std::shared_ptr<IOxCvItem>& item)
{
    ReposKind = IsServer(item) ? 1 : 0;
    if (ReposKind == 0 || !FController) {
        Locked = true;
        return;
    }
    auto descriptor = FController->GetSecurityDescriptor(item->GetId());
    // If Normalize changes the number of entries, the rows differ from what was read, so the
    // editor counts as modified and the normalized list gets written.
    const int before = descriptor->GetACL().GetCount();
    descriptor->Normalize();
    if (descriptor->GetACL().GetCount() != before)
        SetModified();
    IOxQuilmarAPClientBroker* broker = Broker();
    for (int i = 0; i < descriptor->GetACL().GetCount(); ++i) {
        auto entry = descriptor->GetACL().GetEntry(i);
        int row = IndexOfGranteeId(entry->GetGranteeId());
        if (row < 0) {
            TOxGranteeRow added;
            added.Access.GranteeId = entry->GetGranteeId();
            added.Access.IsUser = entry->GetGranteeType() == OxGranteeUser ? 1 : 0;
            // Stays when there is no broker or the lookup fails; the row still carries the
            // grantee's id, so writing keeps its permissions.
            added.Caption = OxItemSecurityText(340);
            if (broker) {
                if (added.Access.IsUser) {
                    TOxSSPQuilmarUserPublicRec user;
                    if (broker->GetUserById(added.Access.GranteeId, user))
                        added.Caption = user.UserName;
                } else {
                    TOxSSPQuilmarGroupRec group;
                    if (broker->GetGroupById(added.Access.GranteeId, group))
                        added.Caption = group.GroupName;
                }
            }
            Rows << added;
            row = int(Rows.size()) - 1;
        }
        // Assigned, not combined: a second entry of the same grantee and mode replaces the first
        // mask. A mode other than allow counts as deny.
        if (entry->GetAccessMode() == OxAccessModeAllow)
            Rows[row].Access.AllowMask = entry->GetPermissions();
        else
            Rows[row].Access.DenyMask = entry->GetPermissions();
    }
}

int TOxItemSecurityEditor::IndexOfGranteeId(const QString& granteeId) const
{
    for (int i = int(Rows.size()) - 1; i >= 0; --i)
        if (Rows.at(i).Access.GranteeId == granteeId)
            return i;
    return -1;
}

bool TOxItemSecurityEditor::CanAdd() const
{
    return !Locked && ReposKind == 1 && FController;
}

// Returns the index of the new or already listed row, or -1 when adding is not possible or the
// broker does not know the name.
int TOxItemSecurityEditor::AddGrantee(const QString& typedName, bool isUser)
{
    if (!CanAdd())
        return -1;
    const QString name = typedName.trimmed();
    IOxQuilmarAPClientBroker* broker = Broker();
    QString id;
    QString caption;
    bool known = false;
    if (broker && !name.isEmpty()) {
        if (isUser) {
            TOxSSPQuilmarUserPublicRec user;
            known = broker->GetUserByName(name, user);
            id = user.UserId;
            caption = user.UserName;
        } else {
            TOxSSPQuilmarGroupRec group;
            known = broker->GetGroupByName(name, group);
            id = group.GroupId;
            caption = group.GroupName;
        }
    }
    if (!known) {
        ShowSecurityError(OxItemSecurityText(isUser ? 333 : 339).replace(QStringLiteral("%s"), typedName));
        return -1;
    }
    // Typing "bob" with "Bob" listed returns that row, adds nothing and leaves Modified alone.
    for (int i = 0; i < Rows.size(); ++i)
        if (Rows.at(i).Caption.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    TOxGranteeRow row;
    row.Caption = caption;
    row.Access.GranteeId = id;
    row.Access.IsUser = isUser ? 1 : 0;
    Rows << row;
    SetModified();
    return int(Rows.size()) - 1;
}

// Enough to take the permissions away, because WriteOneAcl rebuilds the item's list from Rows
// alone.
void TOxItemSecurityEditor::RemoveRow(int row)
{
    if (Locked || row < 0 || row >= Rows.size())
        return;
    Rows.removeAt(row);
    SetModified();
}

// ApplyToSubitems alone is reason to write, as an unchanged list still has to go down to the held
// items. Locked is tested first, so a refused or failed load leaves the stored permissions alone.
void TOxItemSecurityEditor::WriteSecurity()
{
    if (Locked || !(Modified || ApplyToSubitems))
        return;
    if (TargetId != NullRQId) {
        WriteItemAcl(SecurityItemOrRaise(TargetId), ApplyToSubitems);
    } else {
        for (int i = 0; i < FItemIds.GetCount(); ++i)
            WriteItemAcl(SecurityItemOrRaise(*FItemIds.GetItem(i)), ApplyToSubitems);
    }
    Modified = false;
}

void TOxItemSecurityEditor::WriteItemAcl(const std::shared_ptr<IOxCvItem>& item, bool applyToSubitems)
{
    // Embedded items always follow; held ones only when asked. Each item is
    // written once, also where it is held twice or on a holding cycle.
    const quint8 natures = applyToSubitems ? (OxNaturesHolding | OxNaturesEmbedding) : OxNaturesEmbedding;
    OxForEachItemOnce(item, natures, [this](const std::shared_ptr<IOxCvItem>& each) { WriteOneAcl(each); });
}

void TOxItemSecurityEditor::WriteOneAcl(const std::shared_ptr<IOxCvItem>& item)
{
    TOxCvAccessController* controller = ControllerOf(item);
    // An item whose own services give no controller uses the one found in Load; without either it
    // is left unchanged.
    if (!controller)
        controller = FController;
    if (!controller)
        return;
    auto descriptor = controller->GetSecurityDescriptor(item->GetId());
    // The old entries go first, so grantees removed from Rows vanish and no old entry doubles a
    // new one.
    descriptor->EraseAll();
    TOxAllRepositoriesContext* context = item->GetAllReposContext();
    TOxCvACL& acl = descriptor->GetACL();
    const auto addEntry = [&](const TOxGranteeAccessRec& access, quint8 mode, quint32 permissions) {
        auto extension = context->CreateExtension(item->GetInfoSvcs(), OxExtnTypeAccessControl);
        auto entry = std::dynamic_pointer_cast<IOxCvAccessControlExtn>(extension);
        if (!entry)
            return;
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        extension->SetCreatedTimestamp(NowUtc());
        extension->SetItemId(item->GetId());
        entry->SetAccessMode(mode);
        entry->SetGranteeType(access.IsUser ? OxGranteeUser : OxGranteeGroup);
        entry->SetGranteeId(access.GranteeId);
        entry->SetPermissions(permissions);
        // Counted before Add, so from an empty list the numbers run 1, 2, 3.
        entry->SetSeqNr(acl.GetCount() + 1);
        acl.Add(entry);
        item->GetExtensions().Add(extension);
    };
    // Deny comes before allow within a row: a first row with both masks gives deny number 1 and
    // allow number 2. A mask of 0 gives no entry, so a row with no box ticked is not stored at
    // all.
    for (const TOxGranteeRow& row : Rows) {
        if (row.Access.DenyMask != 0)
            addEntry(row.Access, OxAccessModeDeny, row.Access.DenyMask);
        if (row.Access.AllowMask != 0)
            addEntry(row.Access, OxAccessModeAllow, row.Access.AllowMask);
    }
    descriptor->Normalize();
}

std::shared_ptr<IOxCvItem> TOxItemOwnerEditor::UsedItem() const
{
    return SecurityItemOrRaise(TargetId != NullRQId ? TargetId : *FItemIds.GetItem(0));
}

// Raises when the id is unknown or there is no broker. Load leaves out empty ids first, so an item
// without an owner is no error.
QString TOxItemOwnerEditor::OwnerNameOf(const QString& ownerId) const
{
    IOxQuilmarAPClientBroker* broker = FController ? FController->GetBroker() : nullptr;
    TOxSSPQuilmarUserPublicRec user;
    if (!broker || !broker->GetUserById(ownerId, user))
        throw EOxCmdHException(OxItemSecurityText(328).replace(QStringLiteral("%s"), ownerId), OxCmdErrItemNotFound);
    return user.UserName;
}

void TOxItemOwnerEditor::Load(const TOxRQIdList& relshipIds)
{
    Changed = false;
    NewOwnerId.clear();
    OwnerName.clear();
    ApplyEnabled = false;
    ApplyToSubitems = false;
    ReadSelection(relshipIds, FRelshipIds, FItemIds, TargetId);
    auto relationship = FindRelship(*FRelshipIds.GetItem(0));
    const QString caption = relationship ? relationship->GetCaption() : QString();
    auto item = UsedItem();
    // Must come before OwnerNameOf, which reaches the broker through this controller.
    FController = ControllerOf(item);
    if (FRelshipIds.GetCount() == 1) {
        Caption = caption + QLatin1Char(' ') + OxItemSecurityText(327);
        NameText = caption;
        CountText.clear();
        if (!item->GetOwnerId().isEmpty())
            OwnerName = OwnerNameOf(item->GetOwnerId());
        return;
    }
    Caption = caption + QStringLiteral(",... ") + OxItemSecurityText(327);
    CountText = OxItemSecurityText(322).replace(QStringLiteral("%d"), QString::number(FRelshipIds.GetCount()));
    const QString owner = item->GetOwnerId();
    // The others are compared with the first item, from the end: owners A, A, B differ at index 2
    // and show "various owners". If all are equal the shared name is shown, or nothing when none
    // has an owner.
    for (int i = FItemIds.GetCount() - 1; i >= 1; --i) {
        if (SecurityItemOrRaise(*FItemIds.GetItem(i))->GetOwnerId() != owner) {
            OwnerName = OxItemSecurityText(332);
            return;
        }
    }
    if (!owner.isEmpty())
        OwnerName = OwnerNameOf(owner);
}

// Asks for and checks the new owner but writes nothing: the choice waits in NewOwnerId until
// Apply. A refusal, a cancelled prompt or an unknown name leaves an earlier choice in place.
bool TOxItemOwnerEditor::ChangeOwner()
{
    // The result is unused; the call raises if the item has gone since Load.
    UsedItem();
    IOxQuilmarAPClientBroker* broker = FController ? FController->GetBroker() : nullptr;
    if (!broker || !broker->IsAdministrator(broker->GetCurrentUserId())) {
        ShowSecurityError(OxItemSecurityText(330));
        return false;
    }
    QString name;
    if (!OxInputQuery(OxItemSecurityText(327), OxItemSecurityText(329), name))
        return false;
    TOxSSPQuilmarUserPublicRec user;
    if (!broker->GetUserByName(name.trimmed(), user)) {
        ShowSecurityError(OxItemSecurityText(333).replace(QStringLiteral("%s"), name));
        return false;
    }
    NewOwnerId = user.UserId;
    OwnerName = user.UserName;
    Changed = true;
    ApplyEnabled = true;
    return true;
}

// Does nothing until ChangeOwner has set an id. Owners are compared before setting, so an item
// reached twice is set once. With ApplyToSubitems held items follow, but not embedded ones, unlike
// the permission lists.
void TOxItemOwnerEditor::Apply()
{
    if (NewOwnerId.isEmpty())
        return;
    const QString owner = NewOwnerId;
    const auto setOwner = [&](const std::shared_ptr<IOxCvItem>& item) {
        if (!ApplyToSubitems) {
            if (item->GetOwnerId() != owner)
                item->SetOwnerId(owner);
            return;
        }
        OxForEachItemOnce(item, OxNaturesHolding, [&](const std::shared_ptr<IOxCvItem>& each) {
            if (each->GetOwnerId() != owner)
                each->SetOwnerId(owner);
        });
    };
    if (TargetId != NullRQId) {
        setOwner(UsedItem());
    } else {
        for (int i = 0; i < FItemIds.GetCount(); ++i)
            setOwner(SecurityItemOrRaise(*FItemIds.GetItem(i)));
    }
}
