#pragma once

#include "OxUCvItem.h"
#include "OxUCvRepository.h"

constexpr qint32 OxDiscServerFlagRequiresLogon = 0x1;
// Set on a server that came from an imported file: the discussions
// subsystem does not connect to it until the user enables it.
constexpr qint32 OxDiscServerFlagDisabled = 0x2;

// A newsgroup server: where to reach it, the log-on and the identity the
// user posts under there. The account name and password are held only in
// their encrypted forms (the repository field encryption); they never go to
// item XML or a log.
class IOxCvDiscServerItem {
public:
    virtual ~IOxCvDiscServerItem() = default;

    virtual QString GetHost() = 0;
    virtual void SetHost(const QString& value) = 0;
    // Text; the item gives no default.
    virtual QString GetPort() = 0;
    virtual void SetPort(const QString& value) = 0;
    virtual qint32 GetDiscServerTimeout() = 0;
    virtual void SetDiscServerTimeout(qint32 value) = 0;
    // Decrypted; empty without decrypting when nothing is held.
    virtual QString GetUserName() = 0;
    virtual void SetUserName(const QString& value) = 0;
    virtual QString GetPassword() = 0;
    virtual void SetPassword(const QString& value) = 0;
    virtual QString GetFullName() = 0;
    virtual void SetFullName(const QString& value) = 0;
    virtual QString GetOrganization() = 0;
    virtual void SetOrganization(const QString& value) = 0;
    virtual QString GetEmailAddr() = 0;
    virtual void SetEmailAddr(const QString& value) = 0;
    virtual QString GetReplyAddr() = 0;
    virtual void SetReplyAddr(const QString& value) = 0;
    // UTC; 0 = never.
    virtual TOxDateTime GetSvrLastAccessed() = 0;
    virtual void SetSvrLastAccessed(TOxDateTime value) = 0;
    virtual bool GetRequiresLogon() = 0;
    virtual void SetRequiresLogon(bool value) = 0;
    // False for a server imported from a file until the user enables it;
    // nothing connects to a disabled server.
    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool value) = 0;
    // All bits as stored.
    virtual qint32 GetDiscServerFlags() = 0;
};

class TOxCvDiscServerItem : public TOxCvItem, public IOxCvDiscServerItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeDiscServer;
    static constexpr qint32 DefaultDisplayImageIndex = 28;

    TOxCvDiscServerItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    // Never writes the credentials.
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // The identity comes from the importing user (the control object), the
    // credentials stay empty, and the server arrives disabled.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    QString GetHost() override;
    void SetHost(const QString& value) override;
    QString GetPort() override;
    void SetPort(const QString& value) override;
    qint32 GetDiscServerTimeout() override;
    void SetDiscServerTimeout(qint32 value) override;
    QString GetUserName() override;
    void SetUserName(const QString& value) override;
    QString GetPassword() override;
    void SetPassword(const QString& value) override;
    QString GetFullName() override;
    void SetFullName(const QString& value) override;
    QString GetOrganization() override;
    void SetOrganization(const QString& value) override;
    QString GetEmailAddr() override;
    void SetEmailAddr(const QString& value) override;
    QString GetReplyAddr() override;
    void SetReplyAddr(const QString& value) override;
    TOxDateTime GetSvrLastAccessed() override;
    void SetSvrLastAccessed(TOxDateTime value) override;
    bool GetRequiresLogon() override;
    void SetRequiresLogon(bool value) override;
    bool GetEnabled() override;
    void SetEnabled(bool value) override;
    qint32 GetDiscServerFlags() override;

    // The encrypted forms, as the record and the undo stream carry them.
    QString GetEncryptedUserName();
    QString GetEncryptedPassword();

private:
    void LoadOwnIfNeeded();
    void OwnChanged();
    template <class T> void SetOwnValue(T& field, const T& value);
    void SetEncryptedValue(QString& field, const QString& value);
    void SetFlag(qint32 bit, bool value);
    static QString DecryptedValue(const QString& encrypted);

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    TOxCvDiscServerRec FRec;
};

void RegisterCvDiscServerItemClass();
