#pragma once

#include "OxDateTime.h"
#include "OxUCvDocBaseItem.h"

#include <QByteArray>
#include <QString>

// Importance on Outlook's scale.
constexpr quint8 OxEmailImportanceLow = 0;
constexpr quint8 OxEmailImportanceNormal = 1;
constexpr quint8 OxEmailImportanceHigh = 2;

// A captured e-mail message. The whole message file is the document content:
// an Outlook message file ("msg") or a MIME message ("eml"). The header
// values are set by whoever captures the message; the item never parses them
// out of its content. Reached from an IOxCvItem with dynamic_cast.
class IOxCvEmailItem : public virtual IOxCvDocBaseItem {
public:
    virtual QString GetMessageId() = 0;
    virtual void SetMessageId(const QString& value) = 0;
    virtual QString GetFromRaw() = 0;
    virtual void SetFromRaw(const QString& value) = 0;
    virtual QString GetToRaw() = 0;
    virtual void SetToRaw(const QString& value) = 0;
    virtual QString GetCCRaw() = 0;
    virtual void SetCCRaw(const QString& value) = 0;
    virtual QString GetBCCRaw() = 0;
    virtual void SetBCCRaw(const QString& value) = 0;
    // 0 unknown.
    virtual TOxDateTime GetSendTimeStamp() = 0;
    virtual void SetSendTimeStamp(TOxDateTime value) = 0;
    virtual TOxDateTime GetRecvTimeStamp() = 0;
    virtual void SetRecvTimeStamp(TOxDateTime value) = 0;
    virtual quint8 GetImportance() = 0;
    virtual void SetImportance(quint8 value) = 0;
    virtual QString GetSubject() = 0;
    virtual void SetSubject(const QString& value) = 0;

    // The message body for display and indexing: "text/plain",
    // "iso-8859-1" and no body unless the content is a message file. A MIME
    // message answers its preferred text part (HTML before plain text) as
    // the part's bytes with the part's type and charset; an Outlook message
    // answers its body property as UTF-8 with charset "utf-8". Raises code 2
    // for an Outlook message that cannot be opened; errors of the parser
    // propagate.
    virtual void GetBodyText(QString& contentType, QString& charset, QByteArray& body) = 0;
};

using IOxCvEmailItemPtr = std::shared_ptr<IOxCvEmailItem>;

class TOxCvEmailItem : public TOxCvDocBaseItem, public virtual IOxCvEmailItem {
public:
    static constexpr quint8 ItemTypeCode = 10;
    // The Outlook property of the message body.
    static constexpr quint16 MsgBodyPropTag = 0x1000;

    // Importance normal; everything else empty or 0.
    TOxCvEmailItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    // ---- IOxCvItem ----
    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading email item from repository. Not Found.
    // Id=\"<id>\"" when the e-mail row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Raises code 5 "Error copying email item. Source is not an email item".
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    // ---- IOxCvEmailItem ----
    QString GetMessageId() override;
    void SetMessageId(const QString& value) override;
    QString GetFromRaw() override;
    void SetFromRaw(const QString& value) override;
    QString GetToRaw() override;
    void SetToRaw(const QString& value) override;
    QString GetCCRaw() override;
    void SetCCRaw(const QString& value) override;
    QString GetBCCRaw() override;
    void SetBCCRaw(const QString& value) override;
    TOxDateTime GetSendTimeStamp() override;
    void SetSendTimeStamp(TOxDateTime value) override;
    TOxDateTime GetRecvTimeStamp() override;
    void SetRecvTimeStamp(TOxDateTime value) override;
    quint8 GetImportance() override;
    void SetImportance(quint8 value) override;
    QString GetSubject() override;
    void SetSubject(const QString& value) override;
    void GetBodyText(QString& contentType, QString& charset, QByteArray& body) override;

private:
    void LoadEmailIfNeeded();
    template <class T> void SetEmailValue(T& field, const T& value);
    void ReadMsgBody(QByteArray& body);
    void ReadMimeBody(QString& contentType, QString& charset, QByteArray& body);

    bool FEmailLoaded = false;
    bool FEmailModified = false;
    QString FMessageId;
    QString FFromRaw;
    QString FToRaw;
    QString FCCRaw;
    QString FBCCRaw;
    TOxDateTime FSendTimeStamp;
    TOxDateTime FRecvTimeStamp;
    quint8 FImportance = OxEmailImportanceNormal;
    QString FSubject;
};

// Registers the e-mail item class for item type 10 (replacing an earlier class).
void RegisterCvEmailItemClass();
