#pragma once

#include "OxUCvCAttributes.h"

#include <QStringList>

#include <memory>

class IOxCvRelationship;
class TOxAllRepositoriesContext;
class TOxInfoSvcs;

// One attribute set as the sets manager lists it.
class TOxCAttribSetTypeInfo {
public:
    virtual ~TOxCAttribSetTypeInfo() = default;

    QString Id;
    QString Name;
    // The set's reference relationships when the info was made.
    int AttribTypeCount = 0;
};

// The attribute types of one repository as a list, and the changes to them.
// Every change is queued in the context's session; the caller commits or
// discards. The list shows what Load saw and the manager's own changes.
class TOxCAttribTypesMgr {
public:
    TOxCAttribTypesMgr(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    virtual ~TOxCAttribTypesMgr();
    TOxCAttribTypesMgr(const TOxCAttribTypesMgr&) = delete;
    TOxCAttribTypesMgr& operator=(const TOxCAttribTypesMgr&) = delete;

    qint32 GetSessionHandle() const;
    int GetCount() const;
    TOxCAttribTypeInfo* GetInfo(int index) const;
    // Exact, from the last; -1 when absent.
    int IndexOfId(const QString& id) const;

    // Lists the types held by "Attributes" in the folder's order. An item
    // there that is no attribute type (or is missing) is logged and passed
    // over, so that one stray item does not break every attribute dialog.
    void Load();
    // A new type under "Attributes" (CreateChildItem of the command layer).
    std::shared_ptr<IOxCvItem> Add(const QString& name, quint8 valueType, bool restrictValues,
        const QString& restrictedValues);
    // Queues the erasure of the type's holding relationship; nothing for an
    // unknown type. The item, its memberships and values stay.
    void Delete(const QString& typeId);
    void Rename(const QString& typeId, const QString& newName);
    // Only for a listed type; the value type does not change.
    void Modify(const QString& typeId, bool restrictValues, const QString& restrictedValues);
    std::shared_ptr<IOxCvRelationship> FindAttribTypeRelship(const QString& typeId);

private:
    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    TOxCAttribTypeInfoList FInfos;
};

// The attribute sets of one repository and their membership.
class TOxCAttribSetTypesMgr {
public:
    TOxCAttribSetTypesMgr(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    virtual ~TOxCAttribSetTypesMgr();
    TOxCAttribSetTypesMgr(const TOxCAttribSetTypesMgr&) = delete;
    TOxCAttribSetTypesMgr& operator=(const TOxCAttribSetTypesMgr&) = delete;

    qint32 GetSessionHandle() const;
    int GetCount() const;
    TOxCAttribSetTypeInfo* GetInfo(int index) const;
    int IndexOfId(const QString& id) const;
    // Without regard to case, from the last; -1 when absent.
    int IndexOfName(const QString& name) const;

    void Load();
    // The members get the attributes' names as captions.
    std::shared_ptr<IOxCvItem> Add(const QString& name, const TOxCAttribTypeInfoList& types);
    void Delete(const QString& setId);
    void Rename(const QString& setId, const QString& newName);
    // The targets of the set's reference relationships, in list order.
    void GetMemberIds(const QString& setId, QStringList& ids);
    int GetAttribTypeCount(const QString& setId);
    // A member that is missing or no attribute type is passed over.
    void GetAttribTypes(const QString& setId, TOxCAttribTypeInfoList& types);
    void GetSetsUsingAttribType(const QString& typeId, QStringList& setIds);
    // A member added later is captioned "membership".
    void AddAttribType(const QString& setId, const QString& typeId);
    // Only the first reference to the type.
    void RemoveAttribType(const QString& setId, const QString& typeId);
    void DeleteDanglingAttribTypeRefs(const QString& setId);
    QString GetAttribTypeName(const QString& typeId);
    std::shared_ptr<IOxCvRelationship> FindSetRelship(const QString& setId);
    std::shared_ptr<IOxCvRelationship> FindAttribTypeRelship(const QString& typeId);

private:
    std::shared_ptr<IOxCvItem> FetchSet(const QString& setId, const QString& missingMessage);

    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    TOxObjectList<TOxCAttribSetTypeInfo> FInfos;
};
