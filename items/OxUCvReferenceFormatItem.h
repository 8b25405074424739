#pragma once

#include "OxUCvItem.h"
#include "OxUCvRepository.h"

#include <QList>

#include <memory>
#include <vector>

class TOxCvReferenceFormatItem;

// Bits of FontStyle; every read and write keeps only these four.
constexpr qint32 OxRefFontStyleBold = 0x1;
constexpr qint32 OxRefFontStyleItalic = 0x2;
constexpr qint32 OxRefFontStyleUnderline = 0x4;
constexpr qint32 OxRefFontStyleStrikeOut = 0x8;
constexpr qint32 OxRefFontStyleMask = 0x0F;

// What a field shows: author, title, last-modified date, retrieved date,
// URL, or its FormatString as literal text.
constexpr quint8 OxRefFieldAuthor = 0;
constexpr quint8 OxRefFieldTitle = 1;
constexpr quint8 OxRefFieldLastModified = 2;
constexpr quint8 OxRefFieldRetrieved = 3;
constexpr quint8 OxRefFieldUrl = 4;
constexpr quint8 OxRefFieldLiteral = 5;

struct TOxReferenceFormatTextAttributes {
    qint32 Color = 0;
    qint32 FontSize = 0;
    QString FontName;
    qint32 FontStyle = 0;

    friend bool operator==(const TOxReferenceFormatTextAttributes&, const TOxReferenceFormatTextAttributes&) = default;
};

// One field of a reference format, stored as a record of its own. A setter
// that changes a value marks the owning format modified and reports it.
class TOxReferenceFormatField {
public:
    TOxReferenceFormatField() = default;
    TOxReferenceFormatField(const TOxReferenceFormatField&) = delete;
    TOxReferenceFormatField& operator=(const TOxReferenceFormatField&) = delete;

    // 0: never stored; the repository gives the id on the first write.
    qint32 FieldId = 0;
    qint32 GetIndex() const { return FIndex; }
    QString GetFieldName() const { return FFieldName; }
    quint8 GetFieldType() const { return FFieldType; }
    QString GetFormatString() const { return FFormatString; }
    QString GetDateFormat() const { return FDateFormat; }
    TOxReferenceFormatTextAttributes GetTextAttributes() const { return FTextAttributes; }
    TOxCvReferenceFormatItem* GetOwner() const { return FOwner; }

    void SetIndex(qint32 value);
    void SetFieldName(const QString& value);
    void SetFieldType(quint8 value);
    void SetFormatString(const QString& value);
    void SetDateFormat(const QString& value);
    void SetTextAttributes(const TOxReferenceFormatTextAttributes& value);
    void SetValues(qint32 id, qint32 index, const QString& fieldName, quint8 fieldType, const QString& formatString,
        const QString& dateFormat, qint32 color, qint32 fontSize, const QString& fontName, qint32 fontStyle);
    void CopyFrom(const TOxReferenceFormatField& field);
    // A new field without owner holding a copy of the values (the id too).
    static std::unique_ptr<TOxReferenceFormatField> CreateCopy(const TOxReferenceFormatField& field);

    void AssignFromRecord(const TOxReferenceFormatFieldRec& rec);
    TOxReferenceFormatFieldRec MakeRecord(const QString& formatId) const;

private:
    friend class TOxCvReferenceFormatItem;
    template <class T> void SetValue(T& field, const T& value);

    qint32 FIndex = 0;
    QString FFieldName;
    quint8 FFieldType = 0;
    QString FFormatString;
    QString FDateFormat;
    TOxReferenceFormatTextAttributes FTextAttributes;
    TOxCvReferenceFormatItem* FOwner = nullptr;
};

// A citation template: its fields in index order. The field records are
// written, and those of deleted or replaced fields erased, when the item is
// stored with the session's commit; a discarded command leaves them as they
// were.
class IOxCvReferenceFormatItem {
public:
    virtual ~IOxCvReferenceFormatItem() = default;

    virtual TOxReferenceFormatField* GetField(int index) = 0;
    virtual int GetFieldCount() = 0;
    // Gives every field its list position as index; store writes the
    // changed records at once.
    virtual void RenumberFields(bool store) = 0;
    // Takes the field; it goes before the fields of an equal index. Answers
    // its list index.
    virtual int AddField(std::unique_ptr<TOxReferenceFormatField> field) = 0;
    virtual void DeleteField(int index) = 0;
    virtual void MoveField(int fromIndex, int toIndex) = 0;
    // Without regard to case, from the last field; -1 when absent.
    virtual int IndexOfFieldName(const QString& name) = 0;
    // From the last field; does not load; -1 when absent.
    virtual int IndexOfFieldId(qint32 fieldId) = 0;
};

class TOxCvReferenceFormatItem : public TOxCvItem, public IOxCvReferenceFormatItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeReferenceFormat;
    static constexpr qint32 DefaultDisplayImageIndex = 39;

    TOxCvReferenceFormatItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    ~TOxCvReferenceFormatItem() override;

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // The fields keep the order of the file.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Code 5 "Error copying reference format item. Source is not a reference
    // format item". A copy onto another format gets records of its own; a
    // copy onto the same format keeps the field ids.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    TOxReferenceFormatField* GetField(int index) override;
    int GetFieldCount() override;
    void RenumberFields(bool store) override;
    int AddField(std::unique_ptr<TOxReferenceFormatField> field) override;
    void DeleteField(int index) override;
    void MoveField(int fromIndex, int toIndex) override;
    int IndexOfFieldName(const QString& name) override;
    int IndexOfFieldId(qint32 fieldId) override;

    // Called by a field whose value changed.
    void FieldChanged();

private:
    void LoadOwnIfNeeded();
    void CheckIndex(int index) const;
    // The sorted place of a field: before those of an equal index.
    int InsertSorted(std::unique_ptr<TOxReferenceFormatField> field);
    // The stored records of the present fields go when the item is stored.
    void ReleaseAllFields();
    void StoreFieldRecord(TOxReferenceFormatField& field);

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    std::vector<std::unique_ptr<TOxReferenceFormatField>> FFields;
    // Records to erase at the next store.
    QList<qint32> FErasedFieldIds;
};

void RegisterCvReferenceFormatItemClass();
