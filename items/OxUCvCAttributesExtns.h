#pragma once

#include "OxUCvCAttributes.h"
#include "OxUCvExtension.h"

// An attribute set an item has taken on.
class IOxCvItemCAttribSetTypeExtn {
public:
    virtual ~IOxCvItemCAttribSetTypeExtn() = default;

    virtual QString GetCAttribSetTypeId() = 0;
    virtual void SetCAttribSetTypeId(const QString& value) = 0;
};

// One attribute value of an item.
class IOxCvItemCAttribValueExtn {
public:
    virtual ~IOxCvItemCAttribValueExtn() = default;

    virtual QString GetCAttribTypeId() = 0;
    virtual void SetCAttribTypeId(const QString& value) = 0;
    virtual quint8 GetValueType() = 0;
    virtual void SetValueType(quint8 value) = 0;
    // Null or invalid when there is none.
    virtual QVariant GetValue() = 0;
    virtual void SetValue(const QVariant& value) = 0;
};

class TOxCvItemCAttribSetTypeExtn : public TOxCvExtension, public IOxCvItemCAttribSetTypeExtn {
public:
    static constexpr quint8 ExtnTypeCode = OxExtnTypeCAttribSetType;

    TOxCvItemCAttribSetTypeExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetExtnType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    void CopyFields(IOxCvExtension& source, const QString& newId) override;
    QString GetXMLTagName() const override;
    bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) override;
    // The set id becomes the id the set received in this import; empty when
    // the import did not map it.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;

    QString GetCAttribSetTypeId() override;
    void SetCAttribSetTypeId(const QString& value) override;

private:
    void LoadOwnIfNeeded();

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    QString FSetTypeId;
};

// The value goes to item XML and the undo stream in its fixed text form.
class TOxCvItemCAttribValueExtn : public TOxCvExtension, public IOxCvItemCAttribValueExtn {
public:
    static constexpr quint8 ExtnTypeCode = OxExtnTypeCAttribValue;

    TOxCvItemCAttribValueExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetExtnType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    // The value is stored by its type: a text of another type is converted
    // by its text form first.
    void Store(bool force) override;
    void CopyFields(IOxCvExtension& source, const QString& newId) override;
    QString GetXMLTagName() const override;
    bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) override;
    // The type id is translated as the set id of the set-type extension; a
    // value that does not read back by the value type is reported (kind 3)
    // and the extension kept without a value.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;

    QString GetCAttribTypeId() override;
    void SetCAttribTypeId(const QString& value) override;
    quint8 GetValueType() override;
    void SetValueType(quint8 value) override;
    QVariant GetValue() override;
    void SetValue(const QVariant& value) override;

private:
    void LoadOwnIfNeeded();
    void OwnChanged();

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    QString FTypeId;
    quint8 FValueType = cavtBoolean;
    QVariant FValue;
};
