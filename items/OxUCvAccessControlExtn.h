#pragma once

#include "OxInterfaceList.h"
#include "OxUCvExtension.h"

#include <QString>

#include <memory>

class IOxQuilmarAPClientBroker;

// Access rights, a 32-bit mask.
constexpr quint32 OxAccessRead = 1;
constexpr quint32 OxAccessWrite = 2;
constexpr quint32 OxAccessCreate = 4;
constexpr quint32 OxAccessDelete = 8;
constexpr quint32 OxAccessAll = 15;

constexpr quint8 OxAccessModeDeny = 0;
constexpr quint8 OxAccessModeAllow = 1;
constexpr quint8 OxGranteeGroup = 0;
constexpr quint8 OxGranteeUser = 1;

// The authentication server's administrators group: its members hold every
// right. The authentication server gives the group this id. A text over the
// literal itself: the check on every request makes no copy of it.
inline const QString OxQuilmarAdministratorsGroupId = QStringLiteral("{5D7E3A91-0C4B-4F2E-8A6D-B19C27E40F53}");

// One access-control entry of an item (extension type 2): it allows or
// denies rights to one user or one group of the authentication server.
// Reached from an IOxCvExtension with dynamic_cast. Entries are not written
// to item XML.
class IOxCvAccessControlExtn {
public:
    virtual ~IOxCvAccessControlExtn() = default;

    virtual quint8 GetAccessMode() = 0;
    virtual void SetAccessMode(quint8 value) = 0;
    virtual quint8 GetGranteeType() = 0;
    virtual void SetGranteeType(quint8 value) = 0;
    virtual QString GetGranteeId() = 0;
    virtual void SetGranteeId(const QString& value) = 0;
    virtual quint32 GetPermissions() = 0;
    virtual void SetPermissions(quint32 value) = 0;
    // The entry's place in its item's list, from 1.
    virtual qint32 GetSeqNr() = 0;
    virtual void SetSeqNr(qint32 value) = 0;
};

class TOxCvAccessControlExtn : public TOxCvExtension, public IOxCvAccessControlExtn {
public:
    static constexpr quint8 ExtnTypeCode = OxExtnTypeAccessControl;

    TOxCvAccessControlExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetExtnType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading Access Control Extension \"<id>\": Not
    // found." when the entry row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    // Raises code 5 "Error copying Access Control Extension. Source is invalid.".
    void CopyFields(IOxCvExtension& source, const QString& newId) override;

    quint8 GetAccessMode() override;
    void SetAccessMode(quint8 value) override;
    quint8 GetGranteeType() override;
    void SetGranteeType(quint8 value) override;
    QString GetGranteeId() override;
    void SetGranteeId(const QString& value) override;
    quint32 GetPermissions() override;
    void SetPermissions(quint32 value) override;
    qint32 GetSeqNr() override;
    void SetSeqNr(qint32 value) override;

private:
    void LoadEntryIfNeeded();
    template <class T> void SetEntryValue(T& field, const T& value);

    quint8 FAccessMode = OxAccessModeDeny;
    quint8 FGranteeType = OxGranteeGroup;
    QString FGranteeId;
    quint32 FPermissions = 0;
    qint32 FSeqNr = 0;
    bool FEntryLoaded = false;
    bool FEntryModified = false;
};

using IOxCvAccessControlExtnPtr = std::shared_ptr<IOxCvAccessControlExtn>;

// The extension side of an entry (every entry object is an extension too).
IOxCvExtension& OxAccessControlExtension(IOxCvAccessControlExtn& entry);

// An item's entries in ascending SeqNr order (equal numbers accepted).
class TOxCvACL {
public:
    TOxCvACL();

    TOxCvACL(const TOxCvACL&) = delete;
    TOxCvACL& operator=(const TOxCvACL&) = delete;

    IOxCvAccessControlExtnPtr GetEntry(int index) const;
    int GetCount() const;
    // Inserts at the entry's sorted place; answers the index.
    int Add(const IOxCvAccessControlExtnPtr& entry);
    void Delete(int index);
    // Swaps two entries regardless of their numbers.
    void Exchange(int index1, int index2);
    void Clear();
    // A clone of each of the other list's entries, keeping the entries' ids.
    void Assign(const TOxCvACL& other);
    // SeqNr 1, 2, 3 ... in list order.
    void RenumberSeqNrs();

private:
    TOxInterfaceList<IOxCvAccessControlExtn> FList;
};

// The entries of one item as a whole, cached per session by the information
// services.
class IOxCvSecurityDescriptor {
public:
    virtual ~IOxCvSecurityDescriptor() = default;

    virtual qint32 GetSessionId() = 0;
    virtual TOxAllRepositoriesContext* GetAllReposContext() const = 0;
    virtual TOxInfoSvcs* GetInfoSvcs() const = 0;
    virtual QString GetItemId() const = 0;
    virtual void SetItemId(const QString& itemId) = 0;
    virtual TOxCvACL& GetACL() = 0;
    // Fills the list with the item's entries; an item that does not exist
    // leaves it empty. Raises code 2 "TOxCvSecurityDescriptor: InfoSvcs is
    // unassigned" without information services.
    virtual void Load() = 0;
    // The undo form: the item id and the entry ids, then each entry's full
    // stream form. Reading it back erases the current entries the stream does
    // not name, and restores the others.
    virtual void ReadFromStream(TOxStream& stream) = 0;
    virtual void WriteToStream(TOxStream& stream) = 0;
    virtual void NotifyChangedAll(quint8 changeKind, bool force) = 0;
    // Merges the entries of one grantee and mode, puts the deny entries
    // first and renumbers.
    virtual void Normalize() = 0;
    // Queues the erasure of every entry and empties the list.
    virtual void EraseAll() = 0;
    virtual void Assign(IOxCvSecurityDescriptor& other) = 0;
};

class TOxCvSecurityDescriptor : public IOxCvSecurityDescriptor {
public:
    TOxCvSecurityDescriptor(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    qint32 GetSessionId() override;
    TOxAllRepositoriesContext* GetAllReposContext() const override { return FContext; }
    TOxInfoSvcs* GetInfoSvcs() const override { return FInfoSvcs; }
    QString GetItemId() const override { return FItemId; }
    void SetItemId(const QString& itemId) override { FItemId = itemId; }
    TOxCvACL& GetACL() override { return FACL; }
    void Load() override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void NotifyChangedAll(quint8 changeKind, bool force) override;
    void Normalize() override;
    void EraseAll() override;
    void Assign(IOxCvSecurityDescriptor& other) override;

private:
    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    QString FItemId;
    TOxCvACL FACL;
};

// For information services: a new descriptor of the item, loaded.
std::shared_ptr<IOxCvSecurityDescriptor> CreateCvSecurityDescriptor(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId);

// Answers which of a set of requested rights a user holds on an item of one
// repository session. Local repositories grant everything; a server
// repository asks its authentication server through the controller's own
// broker.
class TOxCvAccessController {
public:
    // The broker comes from the installed factory, with a small cache.
    TOxCvAccessController(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    virtual ~TOxCvAccessController();

    TOxCvAccessController(const TOxCvAccessController&) = delete;
    TOxCvAccessController& operator=(const TOxCvAccessController&) = delete;

    qint32 GetSessionId();
    // Through the information services' session cache.
    std::shared_ptr<IOxCvSecurityDescriptor> GetSecurityDescriptor(const QString& itemId);
    // True when every requested right is granted; granted holds the rights
    // that were. A disabled user, even an administrator, gets nothing; so
    // does anyone when the check cannot be made (no broker, or the
    // authentication server fails to answer).
    bool CheckAccess(const QString& itemId, const QString& userId, quint32 requested, quint32& granted);
    // Points the broker at the authentication server of a server repository.
    void ConnectAuthServer();

    // Not found, or not fetched, counts as disabled.
    bool IsUserDisabled(const QString& userId);
    bool IsGroupDisabled(const QString& groupId);
    bool MatchEntry(IOxCvAccessControlExtn& entry, const QString& userId);

    IOxQuilmarAPClientBroker* GetBroker() const { return FBroker.get(); }
    // The repository server checks its own local repository as the server
    // repository it is to its clients.
    void SetServerChecks(bool value) { FServerChecks = value; }

private:
    bool IsServerRepository() const;
    bool CheckServerAccess(const QString& itemId, const QString& userId, quint32 requested, quint32& granted);

    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    std::unique_ptr<IOxQuilmarAPClientBroker> FBroker;
    bool FServerChecks = false;
};

// Registers the access-control entry for extension type 2.
void RegisterCvAccessControlExtnClass();
