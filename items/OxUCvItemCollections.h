#pragma once

#include "OxCvInclude.h"
#include "OxInterfaceList.h"
#include "OxUCvCacheIdLists.h"
#include "OxUCvRelationship.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>

class TOxInfoSvcs;
class TOxAllRepositoriesContext;
class IOxCvItem;
class IOxCvExtension;

// Walks a snapshot of entries taken at First:
//   First(); while (!IsDone()) { GetCurrent(); ...; Next(); }
// GetCurrent answers null once the walk is done.
template <class T> class IOxInterfaceIterator {
public:
    virtual ~IOxInterfaceIterator() = default;

    virtual void First() = 0;
    virtual void Next() = 0;
    virtual std::shared_ptr<T> GetCurrent() const = 0;
    virtual bool IsDone() const = 0;
};

// The relationships of one item, filtered by natures (empty mask: all) and
// directions (OxDirectionsToItem, OxDirectionsFromItem). Relationships that
// can no longer be found are passed over.
class TOxCvItemRelshipsIterator : public IOxInterfaceIterator<IOxCvRelationship> {
public:
    // Code 2 when the context or the information services are missing.
    TOxCvItemRelshipsIterator(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId,
        quint8 natures, quint8 directions);

    void First() override;
    void Next() override;
    std::shared_ptr<IOxCvRelationship> GetCurrent() const override;
    bool IsDone() const override;

private:
    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    QString FItemId;
    quint8 FNatures;
    quint8 FDirections;
    QStringList FIds;
    int FPosition = -1;
    std::shared_ptr<IOxCvRelationship> FCurrent;
};

// The items at the other ends of an item's relationships; ends in another
// open repository are looked up there, ends not found are passed over.
class TOxRelatedItemsIterator : public IOxInterfaceIterator<IOxCvItem> {
public:
    TOxRelatedItemsIterator(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const TOxRQId& itemRQId,
        quint8 natures, quint8 directions);

    void First() override;
    void Next() override;
    std::shared_ptr<IOxCvItem> GetCurrent() const override;
    bool IsDone() const override;

private:
    void FindItem();

    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    TOxRQId FItemRQId;
    quint8 FNatures;
    quint8 FDirections;
    TOxCvItemRelshipsIterator FRelships;
    std::shared_ptr<IOxCvItem> FCurrent;
};

// The extensions of one item whose types are in the mask (bit n for type n;
// empty mask: all).
class TOxItemExtensionsIterator : public IOxInterfaceIterator<IOxCvExtension> {
public:
    TOxItemExtensionsIterator(
        TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId, quint32 types);

    void First() override;
    void Next() override;
    std::shared_ptr<IOxCvExtension> GetCurrent() const override;
    bool IsDone() const override;

private:
    TOxAllRepositoriesContext* FContext;
    TOxInfoSvcs* FInfoSvcs;
    QString FItemId;
    quint32 FTypes;
    QStringList FIds;
    int FPosition = -1;
    std::shared_ptr<IOxCvExtension> FCurrent;
};

// One of an item's two relationship collections: direction 0 the
// relationships leading to the item (parents), 1 those leading from it
// (children). It makes new relationships and keeps the duplicate-caption
// policies: 1 duplicates allowed, 2 refused, 3 made unique with " (n)".
class TOxCvRelationships {
public:
    static constexpr quint8 DirectionParents = 0;
    static constexpr quint8 DirectionChildren = 1;

    // The item is not counted: the collection lives and dies with it.
    TOxCvRelationships(IOxCvItem* item, quint8 direction);

    TOxCvRelationships(const TOxCvRelationships&) = delete;
    TOxCvRelationships& operator=(const TOxCvRelationships&) = delete;

    quint8 GetDirection() const { return FDirection; }
    quint8 GetHoldingPolicy() const { return FHoldingPolicy; }
    void SetHoldingPolicy(quint8 policy) { FHoldingPolicy = policy; }
    quint8 GetReferencePolicy() const { return FReferencePolicy; }
    void SetReferencePolicy(quint8 policy) { FReferencePolicy = policy; }
    quint8 GetEmbeddingPolicy() const { return FEmbeddingPolicy; }
    void SetEmbeddingPolicy(quint8 policy) { FEmbeddingPolicy = policy; }

    // The relationships of the collection's direction, all natures.
    qint32 GetCount();
    // Embedding for nature 1, reference for 2, holding for any other.
    quint8 GetCaptionPolicy(quint8 nature) const;
    // Whether a relationship of this nature may carry the caption among the
    // item's children; policy 3 may change it. An empty caption, or a
    // duplicate under policy 2, raises code 5. (The add operations of the
    // parent collection check among the other item's children instead.)
    bool CheckCaption(QString& caption, quint8 nature);

    // Makes and queues a plain relationship between the item and another
    // (an empty relationship id gets a new one). Null when the caption check
    // answered false. Code 5 for a link to itself, 12 for holding or
    // embedding across repositories.
    std::shared_ptr<IOxCvRelationship> AddNew(
        const TOxRQId& otherRQId, quint8 nature, const QString& caption, const QString& relationshipId = {});
    // AddNew for an item object: an item without id gets one, an embedded
    // one its embedded flag (never an alarm, see OxEmbeddingSetsIsEmbedded),
    // and one not yet stored is queued as new.
    std::shared_ptr<IOxCvRelationship> AddItem(const std::shared_ptr<IOxCvItem>& otherItem, quint8 nature,
        const QString& caption, const QString& relationshipId = {});
    // Adopts a relationship object: sets this item's end, checks the other
    // end and the caption, and queues it as new when the check passes. A
    // holding or embedding one across repositories raises code 12.
    void AddRelationship(const std::shared_ptr<IOxCvRelationship>& relationship);

    std::shared_ptr<IOxInterfaceIterator<IOxCvRelationship>> GetIterator(quint8 natures);
    std::shared_ptr<IOxInterfaceIterator<IOxCvItem>> GetRelatedItemsIterator(quint8 natures);
    // Whether a child of one of the natures carries the caption (compared
    // without case), through the index of the children's captions: a caller
    // that adds many children asks here rather than keeping captions itself.
    bool ChildCaptionTaken(const QString& caption, quint8 natures);

private:
    quint8 DirectionMask() const;
    // The item whose children the caption of a new link joins, or null.
    std::shared_ptr<IOxCvItem> FindCaptionParent(const TOxRQId& otherRQId);
    bool CheckCaptionFor(QString& caption, quint8 nature, const TOxRQId& otherRQId);

    // The captions of the item's children of some natures, case-folded and
    // counted, as they were at a relationships generation: a folder's adds
    // look up their caption instead of walking every sibling each time.
    // On the pool: a folder filled by an import holds one per child.
    struct TCaptionIndex {
        bool Valid = false;
        TOxRelationshipsStamp Stamp;
        quint8 Natures = 0;
        std::unordered_map<QString, int, std::hash<QString>, std::equal_to<QString>,
            TOxPoolAllocator<std::pair<const QString, int>>>
            Counts;
        // An add looks its caption up (an import twice: for a unique name,
        // then in the add's own check) and counts it: folded once, not each time.
        QString LastCaption;
        QString LastFolded;
        const QString& Folded(const QString& caption);

        static void* operator new(std::size_t size) { return OxPoolAllocate(size); }
        static void operator delete(void* block, std::size_t size) noexcept { OxPoolFree(block, size); }
    };
    bool CaptionIndexCurrent(const TOxRelationshipsStamp& stamp) const;

    // Every item holds two collections and a big folder's read makes
    // thousands of items: the context and the services are the item's, and
    // the caption index is made when first built, which few ever are.
    IOxCvItem* FItem;
    quint8 FDirection;
    quint8 FHoldingPolicy = 2;
    quint8 FReferencePolicy = 1;
    quint8 FEmbeddingPolicy = 1;
    std::unique_ptr<TCaptionIndex> FCaptions;
};

// An item's extensions.
class TOxCvExtensions {
public:
    explicit TOxCvExtensions(IOxCvItem* item);

    TOxCvExtensions(const TOxCvExtensions&) = delete;
    TOxCvExtensions& operator=(const TOxCvExtensions&) = delete;

    // Gives the extension the item's id and queues it as new.
    void Add(const std::shared_ptr<IOxCvExtension>& extension);
    std::shared_ptr<IOxInterfaceIterator<IOxCvExtension>> GetIterator(quint32 types);

private:
    IOxCvItem* FItem;
};

// A list of items with look-up by repository-qualified id.
class IOxCvItemList : public virtual IOxInterfaceList<IOxCvItem> {
public:
    // The last entry with this RQId, or -1.
    virtual int IndexOfRQId(const TOxRQId& rqId) const = 0;
    // Unsorted: IndexOfRQId. Sorted: binary search by CompareRQId (reversed
    // when descending); index receives the entry found or the insertion point.
    virtual bool FindRQId(const TOxRQId& rqId, int& index) const = 0;
};

class TOxCvItemList : public TOxInterfaceList<IOxCvItem>, public virtual IOxCvItemList {
public:
    TOxCvItemList() = default;

    int IndexOfRQId(const TOxRQId& rqId) const override;
    bool FindRQId(const TOxRQId& rqId, int& index) const override;
};

// The sort compare function of item lists: CompareRQId of the two items' RQIds.
int CompareCvItemsByRQId(IOxCvItem* item1, IOxCvItem* item2);

// A path of items from a top item down to the item the paths were built for.
using TOxCvItemPath = IOxInterfaceList<IOxCvItem>;

class IOxCvItemPathList : public virtual IOxInterfaceList<TOxCvItemPath> {
public:
    virtual std::shared_ptr<TOxCvItemPath> GetPath(int index) const = 0;
    virtual void SetPath(int index, const std::shared_ptr<TOxCvItemPath>& path) = 0;
};

class TOxCvItemPathList : public TOxInterfaceList<TOxCvItemPath>, public virtual IOxCvItemPathList {
public:
    TOxCvItemPathList() = default;

    std::shared_ptr<TOxCvItemPath> GetPath(int index) const override;
    void SetPath(int index, const std::shared_ptr<TOxCvItemPath>& path) override;
};

// Whether no relationship of the natures (empty mask: all) leading from the
// item carries the caption, compared without regard to case. Relationships
// to the excluded item (when given) do not count.
bool IsChildCaptionUnique(IOxCvItem& item, const QString& caption, quint8 natures, IOxCvItem* excludedItem);
// The caption itself when unique; otherwise the caption with " (n)" appended
// (a caption already ending in " (n)" counts on from n + 1, otherwise from 2).
QString MakeChildCaptionUnique(IOxCvItem& item, const QString& caption, quint8 natures, IOxCvItem* excludedItem);
// The numbering rule of MakeChildCaptionUnique over any uniqueness test.
QString MakeCaptionUnique(const QString& caption, const std::function<bool(const QString&)>& isUnique);
