#pragma once

#include "OxUCvCAttributes.h"

#include <QVariant>

#include <memory>

class TOxAllRepositoriesContext;
class TOxInfoSvcs;

// One value of one attribute within a set's values.
class TOxCAttribValue {
public:
    virtual ~TOxCAttribValue() = default;

    QString AttribTypeId;
    QString Name;
    quint8 ValueType = cavtBoolean;
    QVariant Value;
    // The value extension that holds or will hold it.
    QString ExtnId;
};

// The values of one attribute set for one item. Set ItemId and SetId, Load,
// change values, Store, then commit the session (Store only queues).
class TOxCvItemCAttribSetValues {
public:
    TOxCvItemCAttribSetValues(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    virtual ~TOxCvItemCAttribSetValues();
    TOxCvItemCAttribSetValues(const TOxCvItemCAttribSetValues&) = delete;
    TOxCvItemCAttribSetValues& operator=(const TOxCvItemCAttribSetValues&) = delete;

    // Raises code 6 for a missing set, type, item or system folder. The first
    // value extension of a type (in the item's extension order) is used.
    void Load();
    // Queues new set-type and value extensions and the changed values.
    void Store();
    void Assign(const TOxCvItemCAttribSetValues& other);
    int GetAttribTypeCount() const;
    TOxCAttribTypeInfo* GetAttribTypeInfo(int index) const;
    // Null when the set holds no value for the type.
    QVariant GetValue(const QString& typeId) const;
    // A type outside the set is ignored.
    void SetValue(const QString& typeId, const QVariant& value);

    TOxAllRepositoriesContext* GetContext() const { return FContext; }
    TOxInfoSvcs* GetInfoSvcs() const { return FInfoSvcs; }

    QString ItemId;
    std::shared_ptr<IOxCvItem> Item;
    QString SetId;
    QString SetName;
    TOxCAttribTypeInfoList AttribTypes;
    TOxObjectList<TOxCAttribValue> Values;

private:
    qint32 Session() const;
    TOxCAttribValue* FindValue(const QString& typeId) const;

    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
};

// All attribute sets of one item, with those it inherits from its template
// ancestors (the items between the "Templates" folder and it on its first
// path through that folder; the nearest holder of a set wins).
class TOxCvItemCAttribAllSetsValues {
public:
    TOxCvItemCAttribAllSetsValues(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    virtual ~TOxCvItemCAttribAllSetsValues();
    TOxCvItemCAttribAllSetsValues(const TOxCvItemCAttribAllSetsValues&) = delete;
    TOxCvItemCAttribAllSetsValues& operator=(const TOxCvItemCAttribAllSetsValues&) = delete;

    void Load();
    // Stores every set's values (an inherited set into its holder) and queues
    // the erasure of the item's set-type extensions whose set was removed;
    // their value extensions stay.
    void Store();
    void Assign(const TOxCvItemCAttribAllSetsValues& other);
    void SetItemId(const QString& itemId);
    QString GetItemId() const { return FItemId; }
    int GetCount() const;
    TOxCvItemCAttribSetValues* GetSetValues(int index) const;
    // From the last; -1 when absent.
    int IndexOfSetId(const QString& setId) const;
    // The list takes the object.
    void AddSetValues(TOxCvItemCAttribSetValues* setValues);
    void DeleteSetValues(int index);
    // In every set that holds the type.
    void SetValue(const QString& typeId, const QVariant& value);

private:
    void AddSetsOf(const std::shared_ptr<IOxCvItem>& item);

    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    QString FItemId;
    TOxObjectList<TOxCvItemCAttribSetValues> FSets;
};

// The system folder's holding relationship to the item; null when the folder
// holds none. Raises code 6 with the message when the folder is missing.
std::shared_ptr<IOxCvRelationship> OxFindSystemFolderRelship(TOxAllRepositoriesContext* context,
    TOxInfoSvcs* infoSvcs, const QString& folderId, const QString& itemId, const QString& missingFolderMessage);
