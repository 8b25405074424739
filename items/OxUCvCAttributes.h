#pragma once

#include "OxObjectList.h"
#include "OxUCvItem.h"
#include "OxUCvRepository.h"

#include <QString>
#include <QVariant>

// Value types of custom attributes (one byte code per attribute type).
enum TOxCAttribValueType : quint8 {
    cavtBoolean = 0,
    cavtInteger = 1,
    cavtText = 2,
    cavtDateTime = 3,
    cavtDate = 4,
    cavtTime = 5,
    cavtFloat = 6,
    cavtMoney = 7,
};

constexpr quint8 OxCAttribValueTypeMask = 0x7F;
// Bit of the attribute type's flags: values are restricted to the listed ones.
constexpr qint32 cafRestrictValues = 1;

// The localised name of a value type; empty for codes above 7.
QString CAttribValueTypeName(quint8 valueType);

// The fixed text form of a value, the same in every locale: "True"/"False",
// decimal integers, the text itself, "yyyy-mm-dd hh:nn:ss", "yyyy-mm-dd",
// "hh:nn:ss", floating-point numbers with a dot and as many digits as it
// takes to read them back exactly, money with a dot and four decimals. A
// null value gives an empty text. Codes are masked with 0x7F; codes above 7
// are treated as text.
QString CAttribValueToText(quint8 valueType, const QVariant& value);
// Reads the text form back into a typed value (a TOxDateTime for the three
// date kinds); an empty text gives null for every type but text. False when
// the text does not convert. Also accepts "1"/"0" and any case for Booleans.
bool CAttribValueFromText(quint8 valueType, const QString& text, QVariant& value);
// The value as the repository stores it: texts of non-text types converted
// by their text form; a value that does not convert is answered unchanged.
QVariant CAttribTypedValue(quint8 valueType, const QVariant& value);

// An attribute type: an item held by the "Attributes" folder, whose name is
// the caption of that holding relationship.
class IOxCAttribTypeItem {
public:
    virtual ~IOxCAttribTypeItem() = default;

    virtual quint8 GetValueType() = 0;
    virtual void SetValueType(quint8 value) = 0;
    virtual bool GetRestrictValues() = 0;
    // Sets or clears bit 0 of the flags only.
    virtual void SetRestrictValues(bool value) = 0;
    // Comma text of the permitted values in their text form.
    virtual QString GetRestrictedValues() = 0;
    virtual void SetRestrictedValues(const QString& value) = 0;
    virtual qint32 GetCAFlags() = 0;
};

// An attribute set: an item held by the "Attribute Sets" folder; its members
// are the targets of its reference relationships, in list order.
class IOxCAttribSetTypeItem {
public:
    virtual ~IOxCAttribSetTypeItem() = default;
};

class TOxCAttribTypeItem : public TOxCvItem, public IOxCAttribTypeItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeCAttribType;

    TOxCAttribTypeItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Code 6 "Error loading custom attribute type from repository. Not Found. Id=\"<id>\"".
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // A missing "Derived" or "CAttribTypeItem" is reported (kind 3) and the
    // read fails without changing a field of the type.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Code 5 "Error copying custom attribute type item. Source is not a
    // CAttribTypeItem". Only bit 0 of the flags is carried.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    quint8 GetValueType() override;
    void SetValueType(quint8 value) override;
    bool GetRestrictValues() override;
    void SetRestrictValues(bool value) override;
    QString GetRestrictedValues() override;
    void SetRestrictedValues(const QString& value) override;
    qint32 GetCAFlags() override;

private:
    void LoadOwnIfNeeded();
    void OwnChanged();

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    qint32 FCAFlags = 0;
    quint8 FValueType = cavtBoolean;
    QString FRestrictedValues;
};

class TOxCAttribSetTypeItem : public TOxCvItem, public IOxCAttribSetTypeItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeCAttribSetType;

    TOxCAttribSetTypeItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    QString GetXMLTagName() const override;
    // An empty "Derived"/"CAttribSetTypeItem"; the members come back with the
    // relationships of the file.
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
};

// A detached snapshot of one attribute type.
class TOxCAttribTypeInfo {
public:
    virtual ~TOxCAttribTypeInfo() = default;
    void Assign(const TOxCAttribTypeInfo& other);

    QString Id;
    QString Name;
    quint8 ValueType = cavtBoolean;
    bool RestrictValues = false;
    QString RestrictedValues;
};
extern template class TOxCustomPointerList<TOxCAttribTypeInfo>;
extern template class TOxObjectList<TOxCAttribTypeInfo>;

class TOxCAttribTypeInfoList : public TOxObjectList<TOxCAttribTypeInfo> {
public:
    TOxCAttribTypeInfoList() = default;
    // Exact comparison, from the last entry; -1 when absent.
    int IndexOfId(const QString& id) const;
};

// Registers the type (11) and set (12) item classes and the set-type (0) and
// value (1) extension classes.
void RegisterCvCAttribClasses();
