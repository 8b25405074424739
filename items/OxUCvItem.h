#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxStringList.h"
#include "OxUCvItemCollections.h"
#include "OxUObjectPool.h"

#include <QDomElement>
#include <QString>

#include <functional>
#include <memory>

class TOxStream;
class IOxCvDocBaseItem;
class IOxCvFileItem;
class IOxCvTaskItem;
class TOxAllRepositoriesContext;
class TOxInfoSvcs;
struct TOxCvItemRec;
struct TOxStoredRepositoryAccess;
class TOxExportControlObject;
class TOxImportControlObject;

// Item type codes (9 names attachments and has no item class).
constexpr quint8 OxItemTypeFolder = 0;
constexpr quint8 OxItemTypeFile = 1;
constexpr quint8 OxItemTypeNote = 2;
constexpr quint8 OxItemTypeTask = 3;
constexpr quint8 OxItemTypeDiscServer = 4;
constexpr quint8 OxItemTypeDiscGroup = 5;
constexpr quint8 OxItemTypeDiscPosting = 6;
constexpr quint8 OxItemTypeAlarm = 7;
constexpr quint8 OxItemTypeReferenceFormat = 8;
constexpr quint8 OxItemTypeEmail = 10;
constexpr quint8 OxItemTypeCAttribType = 11;
constexpr quint8 OxItemTypeCAttribSetType = 12;
constexpr quint8 OxItemTypeLocalRepository = 13;
constexpr quint8 OxItemTypeServerRepository = 14;
constexpr quint8 OxItemTypeDirWatcher = 15;
constexpr quint8 OxItemTypeSearch = 16;

// Whether an item of the type that is embedded in another carries IsEmbedded.
// An alarm is a reminder hanging on its task, not an attachment: it never
// does. The item collections and the information services both keep this one rule.
constexpr bool OxEmbeddingSetsIsEmbedded(quint8 itemType)
{
    return itemType != OxItemTypeAlarm;
}

// Item flags (ItemFlags); only these bits have operations.
constexpr qint32 OxItemFlagExpanded = 2;
constexpr qint32 OxItemFlagDoNotIndexContent = 4;
constexpr qint32 OxItemFlagSortDescending = 8;
constexpr qint32 OxItemFlagReadOnly = 16;

// Change kinds of NotifyChanged: new, caption changed, modified, erase.
constexpr quint8 OxChangeKindNew = 0;
constexpr quint8 OxChangeKindCaption = 1;
constexpr quint8 OxChangeKindModified = 2;
constexpr quint8 OxChangeKindErase = 3;

// Duplicate-caption policies of an item's children.
constexpr quint8 OxCaptionPolicyAllow = 1;
constexpr quint8 OxCaptionPolicyRefuse = 2;
constexpr quint8 OxCaptionPolicyAppendNumber = 3;

// Every caller handles items through this interface, held by std::shared_ptr.
// Getters of stored values load the item first when it is not loaded; id
// getters never load.
class IOxCvItem {
public:
    virtual ~IOxCvItem() = default;

    virtual TOxAllRepositoriesContext* GetAllReposContext() const = 0;
    virtual TOxInfoSvcs* GetInfoSvcs() const = 0;
    // Empty without information services.
    virtual QString GetRepositoryId() = 0;
    virtual qint32 GetSessionId() = 0;
    virtual QString GetId() const = 0;
    virtual void SetId(const QString& id) = 0;
    virtual TOxRQId GetRQId() = 0;
    virtual quint8 GetItemType() const = 0;
    // The item as a document, a file or a task, null for an item of another
    // class: a walk over many items paid a dynamic_cast for each, which cost
    // as much as the item's own work there.
    virtual IOxCvDocBaseItem* AsDocBaseItem() = 0;
    virtual IOxCvFileItem* AsFileItem() = 0;
    virtual IOxCvTaskItem* AsTaskItem() = 0;

    virtual bool GetIsEmbedded() = 0;
    virtual void SetIsEmbedded(bool value) = 0;
    virtual bool GetHasChildren() = 0;
    virtual void SetHasChildren(bool value) = 0;
    virtual bool GetHasAttachments() = 0;
    virtual void SetHasAttachments(bool value) = 0;
    // The id of the first embedding relationship leading to the item; raises
    // code 6 when there is none.
    virtual QString GetEmbeddingRelshipId() = 0;
    virtual quint8 GetDuplicateCaptionsHolding() = 0;
    virtual void SetDuplicateCaptionsHolding(quint8 value) = 0;
    virtual quint8 GetDuplicateCaptionsReference() = 0;
    virtual void SetDuplicateCaptionsReference(quint8 value) = 0;
    virtual quint8 GetDuplicateCaptionsEmbedding() = 0;
    virtual void SetDuplicateCaptionsEmbedding(quint8 value) = 0;
    virtual QString GetOwnerId() = 0;
    // Also sets the owner of every item embedded in this one, down the tree.
    virtual void SetOwnerId(const QString& value) = 0;
    virtual quint16 GetChildrenSortStyle() = 0;
    virtual void SetChildrenSortStyle(quint16 value) = 0;
    virtual TOxDateTime GetCreatedTimestamp() = 0;
    virtual void SetCreatedTimestamp(TOxDateTime value) = 0;
    virtual TOxDateTime GetLastModified() = 0;
    virtual void SetLastModified(TOxDateTime value) = 0;
    virtual TOxDateTime GetLastIndexed() = 0;
    virtual void SetLastIndexed(TOxDateTime value) = 0;
    virtual QString GetCategoriesText() = 0;
    virtual void SetCategoriesText(const QString& value) = 0;
    virtual TOxStringList& GetCategories() = 0;
    virtual void SetCategories(const TOxStringList& lines) = 0;
    virtual QString GetDescrip() = 0;
    virtual void SetDescrip(const QString& value) = 0;
    virtual qint32 GetImageIndex() = 0;
    // Sets the display image index too, even when the value is unchanged.
    virtual void SetImageIndex(qint32 value) = 0;
    virtual qint32 GetDisplayImageIndex() const = 0;
    virtual void SetDisplayImageIndex(qint32 value) = 0;
    // All bits, also those without operations of their own.
    virtual qint32 GetItemFlags() = 0;
    // View state: changing it does not stamp LastModified.
    virtual bool GetExpanded() = 0;
    virtual void SetExpanded(bool value) = 0;
    virtual bool GetDoNotIndexContent() = 0;
    virtual void SetDoNotIndexContent(bool value) = 0;
    virtual bool GetSortDescending() = 0;
    virtual void SetSortDescending(bool value) = 0;
    virtual bool GetReadOnly() = 0;
    virtual void SetReadOnly(bool value) = 0;

    virtual TOxCvRelationships& GetParentRelationships() = 0;
    virtual TOxCvRelationships& GetChildRelationships() = 0;
    virtual TOxCvExtensions& GetExtensions() = 0;
    // The index-th held child (from 0), or null when there are fewer.
    virtual std::shared_ptr<IOxCvItem> GetChildItem(int index) = 0;
    // The index-th item holding this one, or null when there are fewer.
    virtual std::shared_ptr<IOxCvItem> GetParentItem(int index) = 0;
    virtual int GetChildCount() = 0;
    virtual int GetParentCount() = 0;

    virtual bool GetLoaded() const = 0;
    // True only when every class level is loaded.
    virtual bool IsLoaded() const = 0;
    virtual void SetLoaded(bool value) = 0;
    virtual bool IsStored() const = 0;
    // True when any class level is modified.
    virtual bool IsModified() const = 0;
    // Raises code 6 when the row is missing.
    virtual void Load(bool force) = 0;
    virtual void AssignFromRec(const TOxCvItemRec& rec) = 0;
    virtual void ReadFromStream(TOxStream& stream) = 0;
    virtual void ReadAllFromStream(TOxStream& stream) = 0;
    virtual void WriteToStream(TOxStream& stream) = 0;
    virtual void WriteAllToStream(TOxStream& stream) = 0;
    // Writes only when forced, modified or not yet stored.
    virtual void Store(bool force) = 0;
    // Queues the item as a pending update of its session (change kinds OxChangeKind...).
    virtual void NotifyChanged(quint8 changeKind, bool force) = 0;
    // While held, the item's "modified" reports are gathered into the one
    // report the outermost release makes, or none when it is told the report
    // would change nothing (TOxHeldChangeReports).
    virtual void HoldChangeReports() = 0;
    virtual void ReleaseChangeReports(bool report) = 0;
    // True from a forced "new" report made while reports are held until the
    // outermost hold ends: the item is queued new and cached, so another
    // such report would change nothing.
    virtual bool ReportedNewInHold() const = 0;
    virtual QString GetXMLTagName() const = 0;
    // Writes the item's element: the common attributes, the extensions and
    // the embedded (with recursive also the held) children through the export
    // control. A class level answers its own class element in outElement.
    // False stops the walk; problems of the run go to the control's OnError.
    virtual bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
        = 0;
    // Reads the item's element back under the import control. Missing or
    // unreadable values take their defaults and are reported through the
    // control's OnError; false when the import should not count the item as read.
    virtual bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) = 0;

    // A new item of the same class, queued as new, copied from this one.
    virtual std::shared_ptr<IOxCvItem> Clone(const QString& newId) = 0;
    virtual void CopyFields(IOxCvItem& source, const QString& newId) = 0;
    virtual void CopyContent(IOxCvItem& source) = 0;
    virtual void CopyEmbeddedItems(IOxCvItem& source) = 0;
    // As CopyEmbeddedItems, given the source's embedding relationships from
    // it, for a caller that walks the source's links itself.
    virtual void CopyEmbeddedItemsOf(IOxCvItem& source, const QList<std::shared_ptr<IOxCvRelationship>>& embeddings)
        = 0;
    virtual void CopyExtensions(IOxCvItem& source) = 0;
    virtual void CopyAccessControl(IOxCvItem& source) = 0;
    // Fields, content, embedded items and extensions; an empty new id makes a
    // new GUID text.
    virtual void CopyFrom(IOxCvItem& source, const QString& newId) = 0;
    // As CopyFrom, the embedded items by CopyEmbeddedItemsOf.
    virtual void CopyFromWithEmbeddings(
        IOxCvItem& source, const QString& newId, const QList<std::shared_ptr<IOxCvRelationship>>& embeddings)
        = 0;

    // Natures: bit 0 holding, bit 1 embedding, bit 2 reference. Directions:
    // bit 0 leading to the item, bit 1 leading from it. Extension types: bit n
    // for type n.
    virtual std::shared_ptr<IOxInterfaceIterator<IOxCvRelationship>> GetRelationshipsIterator(
        quint8 natures, quint8 directions)
        = 0;
    virtual std::shared_ptr<IOxInterfaceIterator<IOxCvItem>> GetRelatedItemsIterator(quint8 natures, quint8 directions)
        = 0;
    virtual std::shared_ptr<IOxInterfaceIterator<IOxCvExtension>> GetExtensionsIterator(quint32 extnTypes) = 0;
    // Caption compared without regard to case; null when none.
    virtual std::shared_ptr<IOxCvRelationship> FindRelationshipByCaption(
        const QString& caption, quint8 natures, quint8 directions)
        = 0;
    // Every path from a top item down to this item. A holding cycle ends a
    // path where it would come back to an item already on it.
    virtual void GetItemPaths(IOxCvItemPathList& pathList) = 0;
    // Only the paths that contain the item.
    virtual void GetItemPathsThrough(IOxCvItemPathList& pathList, IOxCvItem& item) = 0;
    // The paths that contain the item, each cut to begin at it.
    virtual void GetItemPathsFromItem(IOxCvItem& item, IOxCvItemPathList& pathList) = 0;
    // This item and, recursively, every held item; an item reachable along
    // two routes is added twice, an item on a holding cycle is not revisited.
    virtual void AddSubtreeRQIds(TOxRQIdList& list) = 0;
    virtual void AddSubtreeItems(IOxCvItemList& list) = 0;
};

using IOxCvItemPtr = std::shared_ptr<IOxCvItem>;

// The base of every item class. Objects live in std::shared_ptr (the
// factories make them so): they hand themselves to the information services.
class TOxCvItem : public IOxCvItem, public std::enable_shared_from_this<TOxCvItem> {
public:
    TOxCvItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);
    ~TOxCvItem() override;
    TOxCvItem(const TOxCvItem&) = delete;
    TOxCvItem& operator=(const TOxCvItem&) = delete;

    TOxAllRepositoriesContext* GetAllReposContext() const override { return FAllReposContext; }
    TOxInfoSvcs* GetInfoSvcs() const override { return FInfoSvcs; }
    QString GetRepositoryId() override;
    qint32 GetSessionId() override;
    QString GetId() const override { return FId; }
    void SetId(const QString& id) override { FId = id; }
    TOxRQId GetRQId() override;
    IOxCvDocBaseItem* AsDocBaseItem() override { return nullptr; }
    IOxCvFileItem* AsFileItem() override { return nullptr; }
    IOxCvTaskItem* AsTaskItem() override { return nullptr; }

    bool GetIsEmbedded() override;
    void SetIsEmbedded(bool value) override;
    bool GetHasChildren() override;
    void SetHasChildren(bool value) override;
    bool GetHasAttachments() override;
    void SetHasAttachments(bool value) override;
    QString GetEmbeddingRelshipId() override;
    quint8 GetDuplicateCaptionsHolding() override;
    void SetDuplicateCaptionsHolding(quint8 value) override;
    quint8 GetDuplicateCaptionsReference() override;
    void SetDuplicateCaptionsReference(quint8 value) override;
    quint8 GetDuplicateCaptionsEmbedding() override;
    void SetDuplicateCaptionsEmbedding(quint8 value) override;
    QString GetOwnerId() override;
    void SetOwnerId(const QString& value) override;
    quint16 GetChildrenSortStyle() override;
    void SetChildrenSortStyle(quint16 value) override;
    TOxDateTime GetCreatedTimestamp() override;
    void SetCreatedTimestamp(TOxDateTime value) override;
    TOxDateTime GetLastModified() override;
    void SetLastModified(TOxDateTime value) override;
    TOxDateTime GetLastIndexed() override;
    void SetLastIndexed(TOxDateTime value) override;
    QString GetCategoriesText() override;
    void SetCategoriesText(const QString& value) override;
    TOxStringList& GetCategories() override;
    void SetCategories(const TOxStringList& lines) override;
    QString GetDescrip() override;
    void SetDescrip(const QString& value) override;
    qint32 GetImageIndex() override;
    void SetImageIndex(qint32 value) override;
    qint32 GetDisplayImageIndex() const override { return FDisplayImageIndex; }
    void SetDisplayImageIndex(qint32 value) override { FDisplayImageIndex = value; }
    qint32 GetItemFlags() override;
    bool GetExpanded() override;
    void SetExpanded(bool value) override;
    bool GetDoNotIndexContent() override;
    void SetDoNotIndexContent(bool value) override;
    bool GetSortDescending() override;
    void SetSortDescending(bool value) override;
    bool GetReadOnly() override;
    void SetReadOnly(bool value) override;

    TOxCvRelationships& GetParentRelationships() override;
    TOxCvRelationships& GetChildRelationships() override;
    TOxCvExtensions& GetExtensions() override;
    std::shared_ptr<IOxCvItem> GetChildItem(int index) override;
    std::shared_ptr<IOxCvItem> GetParentItem(int index) override;
    int GetChildCount() override;
    int GetParentCount() override;

    bool GetLoaded() const override { return FLoaded; }
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsStored() const override { return FStored; }
    bool IsModified() const override;
    void Load(bool force) override;
    void AssignFromRec(const TOxCvItemRec& rec) override;
    void ReadFromStream(TOxStream& stream) override;
    void ReadAllFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void WriteAllToStream(TOxStream& stream) override;
    void Store(bool force) override;
    void NotifyChanged(quint8 changeKind, bool force) override;
    // Each report looks the item up in the session's caches again, and a
    // copy sets its fields one at a time.
    void HoldChangeReports() override;
    void ReleaseChangeReports(bool report) override;
    bool ReportedNewInHold() const override { return FReportedNewInHold; }
    QString GetXMLTagName() const override;
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;

    std::shared_ptr<IOxCvItem> Clone(const QString& newId) override;
    void CopyFields(IOxCvItem& source, const QString& newId) override;
    void CopyContent(IOxCvItem& source) override;
    void CopyEmbeddedItems(IOxCvItem& source) override;
    void CopyEmbeddedItemsOf(IOxCvItem& source, const QList<std::shared_ptr<IOxCvRelationship>>& embeddings) override;
    void CopyExtensions(IOxCvItem& source) override;
    void CopyAccessControl(IOxCvItem& source) override;
    void CopyFrom(IOxCvItem& source, const QString& newId) override;
    void CopyFromWithEmbeddings(
        IOxCvItem& source, const QString& newId, const QList<std::shared_ptr<IOxCvRelationship>>& embeddings) override;

    std::shared_ptr<IOxInterfaceIterator<IOxCvRelationship>> GetRelationshipsIterator(
        quint8 natures, quint8 directions) override;
    std::shared_ptr<IOxInterfaceIterator<IOxCvItem>> GetRelatedItemsIterator(
        quint8 natures, quint8 directions) override;
    std::shared_ptr<IOxInterfaceIterator<IOxCvExtension>> GetExtensionsIterator(quint32 extnTypes) override;
    std::shared_ptr<IOxCvRelationship> FindRelationshipByCaption(
        const QString& caption, quint8 natures, quint8 directions) override;
    void GetItemPaths(IOxCvItemPathList& pathList) override;
    void GetItemPathsThrough(IOxCvItemPathList& pathList, IOxCvItem& item) override;
    void GetItemPathsFromItem(IOxCvItem& item, IOxCvItemPathList& pathList) override;
    void AddSubtreeRQIds(TOxRQIdList& list) override;
    void AddSubtreeItems(IOxCvItemList& list) override;

protected:
    void LoadIfNeeded();
    // The shared reference to this object; raises code 2 when the object is
    // not held by a std::shared_ptr.
    std::shared_ptr<IOxCvItem> SelfPtr();
    TOxStoredRepositoryAccess RepositoryAccess();
    // Loads, then sets and reports through Changed when the value differs.
    template <class T> void SetStoredValue(T& field, const T& value, bool stampLastModified = true);
    void SetCaptionPolicy(quint8& field, quint8 value);
    // Sets modified, stamps LastModified (unless told not to) and reports kind 2.
    void Changed(bool stampLastModified = true);
    void SetFlagBit(qint32 bit, bool value, bool stampLastModified);
    TOxStringList& Categories();
    QString CategoriesText() const;
    // An empty list leaves the categories unmade.
    void SetCategoryLines(const QStringList& lines);
    bool GetFlagBit(qint32 bit);
    // Copies the three caption policies into the child relationships collection.
    void PassCaptionPoliciesToChildren();
    void CopyExtensionsOfTypes(IOxCvItem& source, quint32 extnTypes);
    bool WriteExtensionsXML(QDomElement& element, TOxExportControlObject& exportCtl);
    bool WriteChildrenXML(TOxExportControlObject& exportCtl, bool recursive);
    // The root item of the repository a repository item names; null when
    // that repository is not open or has no root.
    std::shared_ptr<IOxCvItem> FindNamedRepositoryRoot();
    // An item read over an existing one keeps what the element does not carry.
    void LoadBeforeImport();
    bool ReadExtensionsXML(const QDomElement& element, TOxImportControlObject& importCtl);
    void ReadExtensionXML(const QDomElement& extnElement, quint8 extnType, TOxImportControlObject& importCtl);
    void ReadKeywordReferenceXML(const QDomElement& extnElement, TOxImportControlObject& importCtl);
    bool ReadEmbeddedItemsXML(const QDomElement& element, TOxImportControlObject& importCtl);

    // Ordered by size, the flags together: a big folder's read makes its
    // children by the ten thousand, and padding is fresh memory too.
    TOxAllRepositoriesContext* FAllReposContext;
    TOxInfoSvcs* FInfoSvcs;
    QString FId;
    TOxDateTime FCreatedTimestamp;
    TOxDateTime FLastModified;
    TOxDateTime FLastIndexed;
    // Made when first set or asked for: few items carry categories.
    std::unique_ptr<TOxStringList> FCategories;
    QString FDescrip;
    QString FOwnerId;
    // Held in the item itself: a tree load makes thousands of items, and
    // three more blocks for each cost more than the collections.
    TOxCvRelationships FParentRelationships;
    TOxCvRelationships FChildRelationships;
    TOxCvExtensions FExtensions;
    qint32 FItemFlags = 0;
    qint32 FImageIndex = -1;
    qint32 FDisplayImageIndex = -1;
    int FReportsHeld = 0;
    quint16 FChildrenSortStyle = 0;
    quint8 FDuplicateCaptionsHolding = OxCaptionPolicyRefuse;
    quint8 FDuplicateCaptionsReference = OxCaptionPolicyAllow;
    quint8 FDuplicateCaptionsEmbedding = OxCaptionPolicyAllow;
    bool FLoaded = false;
    bool FModified = false;
    bool FStored = false;
    bool FIsEmbedded = false;
    bool FHasChildren = false;
    bool FHasAttachments = false;
    bool FCategoriesModified = false;
    bool FHeldReport = false;
    bool FHeldReportForced = false;
    bool FReportedNewInHold = false;
};

// Holds an item's change reports for a scope (IOxCvItem::HoldChangeReports)
// and makes the gathered report at Release or at the scope's end.
class TOxHeldChangeReports {
public:
    explicit TOxHeldChangeReports(IOxCvItem& item);
    ~TOxHeldChangeReports();
    TOxHeldChangeReports(const TOxHeldChangeReports&) = delete;
    TOxHeldChangeReports& operator=(const TOxHeldChangeReports&) = delete;
    void Release();
    // Ends the hold without its report, for an item this scope queued new
    // with force and did not store since: the services drop such a report
    // unread. An outer hold still reports what it gathered.
    void ReleaseUnreported();

private:
    IOxCvItem* FItem;
};

// The item classes by type code. Each item class registers a maker for its
// code (the folder's RegisterXxx routine, called at start-up: a static
// registrar in a static library may be left out by the linker). Safe to use
// from any thread.
using TOxCvItemClass = std::function<std::shared_ptr<IOxCvItem>(TOxAllRepositoriesContext*, TOxInfoSvcs*)>;

// Replaces an earlier registration of the code.
void RegisterCvItemClass(quint8 itemType, TOxCvItemClass itemClass);
void UnregisterCvItemClass(quint8 itemType);
bool IsCvItemClassRegistered(quint8 itemType);
// Raises EOxCmdHException "CvItemClassFromItemType: Unexpected item type <n>"
// (code 300) for a code without a class.
TOxCvItemClass CvItemClassFromItemType(quint8 itemType);

template <class T> void RegisterCvItemClass(quint8 itemType)
{
    RegisterCvItemClass(itemType, [](TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) {
        return std::static_pointer_cast<IOxCvItem>(OxMakePooled<T>(context, infoSvcs));
    });
}
