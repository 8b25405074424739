#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class IOxCvItem;
class IOxQuilmarAPClientBroker;
class TOxCvAccessController;

// The rules of the Security page and the owner dialog without their screen:
// one row per grantee over an item's access list, the check-box rules,
// grantees added by name through the authentication server, and the writes
// into the main context (the properties dialog commits them).

// Permissions of one grantee on the page.
struct TOxGranteeAccessRec {
    QString GranteeId;
    quint8 IsUser = 0;
    quint32 AllowMask = 0;
    quint32 DenyMask = 0;
};

struct TOxGranteeRow {
    QString Caption;
    TOxGranteeAccessRec Access;
};

// An Allow or Deny box of the permission bit clicked to the checked state:
// a bit is never both allowed and denied, and Delete is never allowed
// without Read and Write.
void OxAllowBoxClicked(TOxGranteeAccessRec& access, quint32 bit, bool checked);
void OxDenyBoxClicked(TOxGranteeAccessRec& access, quint32 bit, bool checked);

class TOxItemSecurityEditor {
public:
    // Several items ask whether every item gets the first one's list (334);
    // No locks the page. Errors leave it locked and empty, and raise.
    void Load(const TOxRQIdList& relshipIds);

    QList<TOxGranteeRow> Rows;
    bool Modified = false;
    bool Locked = false;
    quint8 ReposKind = 0;
    bool ApplyToSubitems = false;
    TOxRQId TargetId;
    const TOxRQIdList& ItemIds() const { return FItemIds; }
    const TOxRQIdList& RelshipIds() const { return FRelshipIds; }
    TOxCvAccessController* Controller() const { return FController; }
    IOxQuilmarAPClientBroker* Broker() const;
    std::function<void()> OnChange;

    bool CanAdd() const;
    // A user or group by name: unknown ones are refused (333, 339); an
    // existing row is only found. The row's index, or -1.
    int AddGrantee(const QString& typedName, bool isUser);
    void RemoveRow(int row);
    // The row of a grantee id, searched from the last row; -1 when none.
    int IndexOfGranteeId(const QString& granteeId) const;
    void SetModified();

    // Writes the rows into every item (or the target item) when changed or
    // when applied to subitems.
    void WriteSecurity();
    // The item's list becomes the rows (deny then allow entries), also for
    // the items it embeds and, with applyToSubitems, holds; each item once.
    void WriteItemAcl(const std::shared_ptr<IOxCvItem>& item, bool applyToSubitems);

private:
    void LoadItem(const std::shared_ptr<IOxCvItem>& item);
    void WriteOneAcl(const std::shared_ptr<IOxCvItem>& item);

    TOxRQIdList FRelshipIds;
    TOxRQIdList FItemIds;
    TOxCvAccessController* FController = nullptr;
};

class TOxItemOwnerEditor {
public:
    void Load(const TOxRQIdList& relshipIds);

    QString Caption;
    QString NameText;
    QString CountText;
    QString OwnerName;
    bool ApplyEnabled = false;
    bool ApplyToSubitems = false;
    QString NewOwnerId;
    bool Changed = false;
    TOxRQId TargetId;

    // "Cha&nge Owner...": refused for a non-administrator (330); asks the
    // new owner's name (unknown: 333). True when an owner was chosen.
    bool ChangeOwner();
    // OK: the new owner into the items (and those held below), each once.
    void Apply();

private:
    std::shared_ptr<IOxCvItem> UsedItem() const;
    QString OwnerNameOf(const QString& ownerId) const;

    TOxRQIdList FRelshipIds;
    TOxRQIdList FItemIds;
    TOxCvAccessController* FController = nullptr;
};

QString OxItemSecurityText(int id);
