#pragma once

#include "OxUCvItem.h"

struct TOxCvLocalRepositoryItemRec;
struct TOxCvServerRepositoryItemRec;
class TOxXMLAttributeReader;

// Kinds that GetRepositoryKind answers.
constexpr quint8 OxRepositoryKindLocal = 0;
constexpr quint8 OxRepositoryKindServer = 1;

// Transmission encryption modes of a server repository (bits 0 and 1 of its
// flags); the server agent interprets them.
constexpr qint32 OxEncryptTransmissionNone = 0;
constexpr qint32 OxEncryptTransmission = 1;
constexpr qint32 OxEncryptTransmissionMode2 = 2;

// The port a repository server listens on unless told otherwise, and the
// one the program suggests for a new server repository.
constexpr quint16 OxRepositoryServerDefaultPort = 65102;

// An item of the default repository that stands for a further repository;
// its entity id is the repository id of that repository. Asked for with
// std::dynamic_pointer_cast on an item of type 13 or 14; the object behind
// it is the item itself. Getters load the item's repository part when it is
// not loaded.
class IOxCvRepositoryItem {
public:
    virtual ~IOxCvRepositoryItem() = default;

    // OxRepositoryKindLocal or OxRepositoryKindServer.
    virtual quint8 GetRepositoryKind() const = 0;
    // Whether the repository is opened and shown.
    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool value) = 0;
    // The folder in which working copies of the repository's documents are made.
    virtual QString GetLocalWorkDirectory() = 0;
    virtual void SetLocalWorkDirectory(const QString& value) = 0;
};

class IOxCvLocalRepositoryItem : public virtual IOxCvRepositoryItem {
public:
    // The folder of the repository's database.
    virtual QString GetDBDirectory() = 0;
    virtual void SetDBDirectory(const QString& value) = 0;
    // The database engine's private folder for that repository.
    virtual QString GetTmpDirectory() = 0;
    virtual void SetTmpDirectory(const QString& value) = 0;
};

class IOxCvServerRepositoryItem : public virtual IOxCvRepositoryItem {
public:
    virtual QString GetHostName() = 0;
    virtual void SetHostName(const QString& value) = 0;
    virtual qint32 GetPort() = 0;
    virtual void SetPort(qint32 value) = 0;
    virtual QString GetUserName() = 0;
    virtual void SetUserName(const QString& value) = 0;
    // The stored password decrypted; empty when none is stored. A stored
    // text that cannot be decrypted raises the field encryption's error.
    virtual QString GetPassword() = 0;
    // Only the encrypted text is kept; an empty value clears it.
    virtual void SetPassword(const QString& value) = 0;
    // The authentication package the transport authenticates with.
    virtual QString GetAuthenticationMethod() = 0;
    virtual void SetAuthenticationMethod(const QString& value) = 0;
    virtual QString GetDatabaseName() = 0;
    virtual void SetDatabaseName(const QString& value) = 0;
    // Bits 0 and 1 of the flags: 1 gives 1, 2 gives 2, 0 and 3 give 0.
    virtual qint32 GetEncryptTransmission() = 0;
    // Mode 1 sets bit 0, mode 2 bit 1, any other mode neither; the other
    // bits of the flags are kept.
    virtual void SetEncryptTransmission(qint32 mode) = 0;
    // Milliseconds.
    virtual qint32 GetConnectTimeout() = 0;
    virtual void SetConnectTimeout(qint32 value) = 0;
    virtual qint32 GetReadTimeout() = 0;
    virtual void SetReadTimeout(qint32 value) = 0;
};

// What both repository items share: the repository part's own loaded and
// modified flags, the enabled flag and the working folder.
class TOxCvRepositoryItem : public TOxCvItem, public virtual IOxCvRepositoryItem {
public:
    bool GetEnabled() override;
    void SetEnabled(bool value) override;
    QString GetLocalWorkDirectory() override;
    void SetLocalWorkDirectory(const QString& value) override;

    // Both the common part and the repository part.
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;

    // With the export option "repositories as folders" the class element is
    // an empty "FolderItem" (the base writes item type 0). User name,
    // password and authentication method are never written.
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // An imported repository item always arrives disabled, without user name,
    // password and authentication method: a file must not make the program
    // open a folder or reach a host by itself. A missing class element or
    // "port" gives the defaults and is reported through the control.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;

protected:
    TOxCvRepositoryItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, qint32 displayImageIndex);

    // The class's own attributes of the item XML.
    virtual void WriteReposAttributes(QDomElement& classElement) = 0;
    virtual void ReadReposAttributes(TOxXMLAttributeReader& reader) = 0;

    void LoadReposIfNeeded();
    // Marks the repository part modified, stamps LastModified and reports kind 2.
    void ReposChanged();
    template <class T> void SetReposField(T& field, const T& value, const T& current)
    {
        if (current == value)
            return;
        field = value;
        ReposChanged();
    }

    bool FReposLoaded = false;
    bool FReposModified = false;
    QString FLocalWorkDirectory;
    bool FEnabled = true;
};

// A further local repository: a database folder on this machine (item type 13).
class TOxCvLocalRepositoryItem : public TOxCvRepositoryItem, public IOxCvLocalRepositoryItem {
public:
    static constexpr quint8 ItemTypeCode = 13;
    static constexpr qint32 DefaultDisplayImageIndex = 36;

    // Enabled, empty folders; neither loaded nor modified.
    TOxCvLocalRepositoryItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    quint8 GetRepositoryKind() const override;
    QString GetXMLTagName() const override;

    QString GetDBDirectory() override;
    void SetDBDirectory(const QString& value) override;
    QString GetTmpDirectory() override;
    void SetTmpDirectory(const QString& value) override;

    // Raises code 6 "Error loading local repository item from repository.
    // Not Found. Id=\"<id>\"" when the row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    // Raises code 6 "Error copying Item Local Repository. Source is invalid."
    // for a source that is no local repository item.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

protected:
    void WriteReposAttributes(QDomElement& classElement) override;
    void ReadReposAttributes(TOxXMLAttributeReader& reader) override;

private:
    void AssignReposRec(const TOxCvLocalRepositoryItemRec& rec);

    QString FDBDirectory;
    QString FTmpDirectory;
};

// A repository on a server reached over the secure transport (item type 14).
// The password is kept only as the field encryption's text; it is never
// written to item XML, a log or a message.
class TOxCvServerRepositoryItem : public TOxCvRepositoryItem, public IOxCvServerRepositoryItem {
public:
    static constexpr quint8 ItemTypeCode = 14;
    static constexpr qint32 DefaultDisplayImageIndex = 37;

    // Enabled, everything else empty or 0; neither loaded nor modified.
    TOxCvServerRepositoryItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    quint8 GetRepositoryKind() const override;
    QString GetXMLTagName() const override;

    QString GetHostName() override;
    void SetHostName(const QString& value) override;
    qint32 GetPort() override;
    void SetPort(qint32 value) override;
    QString GetUserName() override;
    void SetUserName(const QString& value) override;
    QString GetPassword() override;
    void SetPassword(const QString& value) override;
    QString GetAuthenticationMethod() override;
    void SetAuthenticationMethod(const QString& value) override;
    QString GetDatabaseName() override;
    void SetDatabaseName(const QString& value) override;
    qint32 GetEncryptTransmission() override;
    void SetEncryptTransmission(qint32 mode) override;
    qint32 GetConnectTimeout() override;
    void SetConnectTimeout(qint32 value) override;
    qint32 GetReadTimeout() override;
    void SetReadTimeout(qint32 value) override;

    // The password as stored (the field encryption's text).
    QString GetEncryptedPassword();
    // All flag bits, the encryption mode in bits 0 and 1.
    qint32 GetSvrReposFlags();

    // Raises code 6 "Error loading server repository item from repository.
    // Not Found. Id=\"<id>\"" when the row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    // Raises code 6 "Error copying Item Server Repository. Source is
    // invalid." for a source that is no server repository item. The password
    // is decrypted from the source and encrypted anew.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

protected:
    void WriteReposAttributes(QDomElement& classElement) override;
    void ReadReposAttributes(TOxXMLAttributeReader& reader) override;

private:
    void AssignReposRec(const TOxCvServerRepositoryItemRec& rec);

    QString FHostName;
    qint32 FPort = 0;
    QString FUserName;
    QString FEncryptedPassword;
    QString FAuthenticationMethod;
    QString FDatabaseName;
    qint32 FSvrReposFlags = 0;
    qint32 FConnectTimeout = 0;
    qint32 FReadTimeout = 0;
};

// Registers the local (13) and server (14) repository item classes.
void RegisterCvRepositoryItemClasses();
