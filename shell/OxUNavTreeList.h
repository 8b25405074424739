#pragma once

#include "OxCvInclude.h"
#include "OxUObjectPool.h"
#include "OxUObserverChangeCtlr.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IOxCvItem;
class IOxCvRelationship;
class TOxAllRepositoriesContext;
class TOxInfoSvcs;

// One node of a navigation tree: an item shown through the relationship that
// holds it.
struct TOxNavNode {
    // What a view asks of every row of an expanded folder (the children, the
    // flags, the row) shares the node's first cache line: it walks them in
    // the rows' order, all over memory.
    TOxNavNode* Parent = nullptr;
    QList<TOxNavNode*> Children;
    // Where the node last stood among its siblings; checked before use,
    // since the sibling list changes under it.
    mutable qsizetype RowHint = -1;
    // The node may have children that are not loaded yet (a collapsed parent).
    bool HasChildren = false;
    bool ChildrenLoaded = false;
    // On the clipboard by a cut, waiting to be pasted: drawn faded.
    bool Cut = false;
    // Non-zero while drawn as unavailable because the program works offline.
    quint8 OfflineMark = 0;
    qint32 ItemType = -1;
    // The relationship's sequence number, for the manual order.
    qint32 SeqNr = 0;
    // Images by index into the item-type images; -1 none. Overlay 0 draws
    // the node as unavailable, 1 marks content kept in the repository.
    qint32 ImageIndex = -1;
    qint32 StateImageIndex = -1;
    qint32 OverlayIndex = -1;
    TOxRQId RelshipId;
    TOxRQId ItemId;
    QString Caption;
    ~TOxNavNode() { qDeleteAll(Children); }

    // A big folder's expand makes one per child in one go.
    static void* operator new(std::size_t size) { return OxPoolAllocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { OxPoolFree(block, size); }
};

constexpr qint32 OxNavOverlayUnavailable = 0;
constexpr qint32 OxNavOverlayContentKept = 1;
// Passed as overlay: compute it from the node's item.
constexpr qint32 OxNavOverlayCompute = -2;
// A file item with neither address nor stored content.
constexpr qint32 OxImageFileWithoutSource = 22;

// Captions compared without case, as QString::compare does.
int OxCompareCaptions(QStringView a, QStringView b);

// Node images of an item (the program's item-type images, file icons copied
// into them on first use through the data module); -1 when there is none
// or no data module.
qint32 GetItemImageIndex(const std::shared_ptr<IOxCvItem>& item);
// The icon the desktop shows for files with the extension (a leading "."
// is dropped) or for an existing file, as an item-type image index.
qint32 GetIconIndexForExtension(const QString& extension);
qint32 GetIconIndexForFile(const QString& path);
// The freedesktop icon name behind a system image index handed to the data
// module's copy hook; empty for an unknown index.
QString OxSystemIconName(int systemIndex);
// 1 locked, 3 an open recurring task, 2 with attachments, else -1.
qint32 GetItemStateImageIndex(const std::shared_ptr<IOxCvItem>& item);
// 0 a disabled local repository item; 1 a file item whose content the
// repository keeps, an e-mail with content; else -1.
qint32 GetItemOverlayIndex(const std::shared_ptr<IOxCvItem>& item);

// Reaches items and relationships through a repositories context: the
// information services come from the repositories controller.
class TOxNavTreeSource {
public:
    explicit TOxNavTreeSource(TOxAllRepositoriesContext* context)
        : FContext(context)
    {
    }
    std::shared_ptr<IOxCvItem> FindItem(const TOxRQId& id);
    std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId& id);
    // Calls visit with each visible child of an item (a plain holding
    // relationship, not hidden), in no particular order, and with how many
    // relationships the item has, at most that many calls.
    void ForEachChildRelship(const TOxRQId& itemId,
        const std::function<void(const std::shared_ptr<IOxCvRelationship>& relship, qsizetype listed)>& visit);
    // Items whose extension ids are read together, their ids kept by
    // repository as they are named.
    class THeldItems {
    public:
        // expected: how many items will be named, nearly all in one repository.
        explicit THeldItems(qsizetype expected)
            : FExpected(expected)
        {
        }
        void Add(const TOxRQId& item);

    private:
        friend class TOxNavTreeSource;
        QList<std::pair<QString, QStringList>> FByRepository;
        qsizetype FCurrent = -1;
        qsizetype FExpected;
    };
    // Reads the extension ids of the items, a batch per repository, for the
    // pictures of their nodes; a failure leaves each node to read its own.
    void PrefetchExtensionIds(const THeldItems& items);
    // The relationship paths from the root item down to the item (each path
    // the holding relationships in order, root side first); the root item
    // itself gives one empty path.
    QList<QList<TOxRQId>> RelshipPathsToItem(const TOxRQId& rootId, const TOxRQId& itemId);

    // While a scope is open the paths are worked out once per item: a set of
    // changes names the same parents again and again, and the stored tree
    // does not change while an observer applies what was committed.
    class TPathCacheScope {
    public:
        explicit TPathCacheScope(TOxNavTreeSource& source);
        ~TPathCacheScope();
        TPathCacheScope(const TPathCacheScope&) = delete;
        TPathCacheScope& operator=(const TPathCacheScope&) = delete;

    private:
        TOxNavTreeSource& FSource;
    };
    // Forgets the kept paths (something may have been committed meanwhile).
    void ClearPathCache() { FPathCache.clear(); }

    // While look-ups are batched the services and session of the repository
    // last reached are kept: a folder's children all live in one repository,
    // and asking the controller and the context again cost each look-up more
    // than finding the object. Only for work that handles no events, during
    // which no repository opens or closes. Batches nest.
    void BeginLookups() { ++FLookupDepth; }
    void EndLookups()
    {
        if (FLookupDepth > 0 && --FLookupDepth == 0)
            FLookupSvcs = nullptr;
    }
    class TLookupScope {
    public:
        explicit TLookupScope(TOxNavTreeSource& source)
            : FSource(source)
        {
            FSource.BeginLookups();
        }
        ~TLookupScope() { FSource.EndLookups(); }
        TLookupScope(const TLookupScope&) = delete;
        TLookupScope& operator=(const TLookupScope&) = delete;

    private:
        TOxNavTreeSource& FSource;
    };

private:
    QList<std::shared_ptr<IOxCvRelationship>> HoldingRelships(const TOxRQId& itemId, bool parents);
    void ForEachHoldingRelship(const TOxRQId& itemId, bool parents, bool shownOnly,
        const std::function<void(const std::shared_ptr<IOxCvRelationship>& relship, qsizetype listed)>& visit);
    // The repository's services and this context's session of them; null
    // when the repository is not open.
    TOxInfoSvcs* ServicesOf(const QString& reposId, qint32& session);

    TOxAllRepositoriesContext* FContext;
    int FLookupDepth = 0;
    QString FLookupReposId;
    TOxInfoSvcs* FLookupSvcs = nullptr;
    qint32 FLookupSession = 0;
    int FPathCacheDepth = 0;
    QHash<QString, QList<QList<TOxRQId>>> FPathCache;
};

// The model behind a navigation tree view (the view lives in the UI).
class TOxNavTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // The freedesktop icon name of a node's item (OxItemIconName).
    static constexpr int IconNameRole = Qt::UserRole + 2;
    static constexpr int ImageIndexRole = Qt::UserRole + 3;
    static constexpr int StateImageRole = Qt::UserRole + 4;
    static constexpr int OverlayRole = Qt::UserRole + 5;

    explicit TOxNavTreeModel(QObject* parent = nullptr);
    ~TOxNavTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    // Captions are edited only when the program starts it (a new item's rename).
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    TOxNavNode* Root() const { return FRoot.get(); }
    TOxNavNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(TOxNavNode* node) const;
    void SetSource(TOxNavTreeSource* source) { FSource = source; }

    // Clears the tree and fills its top level with the root item's children.
    void PopulateNavTree(const TOxRQId& rootItemId);
    // Clears the tree and shows the item as its one top-level node (the
    // relationship may be null); its children load when it is expanded.
    TOxNavNode* PopulateNavTreeWithTopNode(const TOxRQId& relshipId, const TOxRQId& itemId, const QString& caption);
    void ClearNodes();
    // Fills a node without children (null: the top level) from its item, in
    // the nodes' order. Decorated nodes get state images and overlays, and
    // children whose item is marked expanded are filled at once
    // (ExpandRequested); plain ones do not. A repository node whose
    // repository is enabled but not open raises code 103.
    void AddNavChildNodes(TOxNavNode* node, bool decorate = true);
    // The node at the end of a relationship path, else null.
    TOxNavNode* FindNavNodeByRelshipPath(const QList<TOxRQId>& path) const;
    TOxNavNode* FindNavNodeByRelshipRQId(const TOxRQId& relshipId) const;
    // Every node of the relationship, in no particular order.
    QList<TOxNavNode*> NavNodesOfRelship(const TOxRQId& relshipId) const;
    // The first node in tree order showing the item.
    TOxNavNode* FindNavNodeByItemRQId(const TOxRQId& itemId) const;
    // Makes the nodes of the path exist; with show false a collapsed (not
    // loaded) parent only gets its has-children mark. "Deleted Items" and the
    // other special folders are never filled. Answers the last node, null
    // when the path stopped.
    TOxNavNode* EnsureNavNodePath(const QList<TOxRQId>& path, bool show);
    // EnsureNavNodePath(parentPath + relationship, false) for each of the
    // relationships, whose nodes go in as one block where they sort after
    // the parent's last child in the order given (as a paste makes them).
    // Answers the last node found or made, else null.
    TOxNavNode* EnsureNavChildNodes(
        const QList<TOxRQId>& parentPath, const QList<std::shared_ptr<IOxCvRelationship>>& relships);
    // Removes every node of the relationship; parents left empty lose their mark.
    void DeleteNavNodesOfRelship(const TOxRQId& relshipId);
    // Caption, images, type and has-children mark from the relationship and
    // its item; a node whose relationship, item or repository is gone is
    // drawn unavailable with its subtree. Sorting puts the node among its
    // siblings again and orders its children.
    void RefreshNavNode(TOxNavNode* node, bool sortSiblings, bool sortChildren = false);
    // Overlay as given, or OxNavOverlayCompute from the node's item.
    void SetNavNodeOverlay(TOxNavNode* node, qint32 overlay, bool recursive);
    // The siblings' order under their parent item: by sequence number for
    // sort style 0, else folders first (last when descending) and captions
    // without case (descending when the parent says so). 0 when it cannot
    // be told.
    int CompareNavNodes(const TOxNavNode* node, const TOxNavNode* other) const;
    void SortAll();

    // The node collection in one update: a burst of changes that lets the
    // event loop run between its steps. Views lay out and paint the tree
    // once it ends, not after every pause. Brackets nest.
    void BeginNodesUpdate();
    void EndNodesUpdate();
    bool InNodesUpdate() const { return FNodesUpdate > 0; }

    // Inside this bracket a node's change is announced when the bracket
    // closes, one dataChanged for each run of neighbouring rows: a big
    // folder's decorations, each announced alone, cost the views more than
    // the decorating. Every node changed is still in an announced range.
    // Brackets nest; a node freed meanwhile has its siblings' changes
    // announced before it goes. The source's look-ups are batched inside
    // (no event may be handled in the bracket).
    void BeginChangeBatch();
    void EndChangeBatch();

Q_SIGNALS:
    // A node filled because its item is marked expanded; the view expands it.
    void ExpandRequested(const QModelIndex& index);
    // The outermost update bracket opened (true) or closed (false).
    void NodesUpdateChanged(bool updating);

public:
    void ForEachNode(const std::function<void(TOxNavNode*)>& call) const;
    // Marks the node as cut (or not) and redraws it.
    void SetNodeCut(TOxNavNode* node, bool cut);

    // Counts the times nodes were freed: while it stands still, a node
    // pointer kept from earlier still points into the tree.
    quint64 NodesFreed() const { return FNodesFreed; }

    TOxNavNode* SelectedNode() const { return FSelected; }
    // Fills a node the view expands for the first time in place of the
    // model's own fill; false refuses the expansion.
    std::function<bool(TOxNavNode* node)> OnFetchChildren;
    void SelectNode(TOxNavNode* node) { FSelected = node; }

private:
    struct TSortRule {
        bool Known = false;
        quint16 Style = 1;
        bool Descending = false;
    };
    // What a node's place among its siblings depends on, gathered once per sort.
    struct TSortKey {
        const QChar* Caption;
        qsizetype Size;
        qint32 SeqNr;
        bool Folder;
        TOxNavNode* Node;
        // The caption folded to lower case, one byte a character, where it
        // is all ASCII; else null.
        const char* Folded = nullptr;
        QStringView CaptionView() const { return { Caption, Size }; }
    };
    TSortRule SortRuleOf(const TOxNavNode* parent) const;
    static TSortKey SortKeyOf(TOxNavNode* node);
    static int CompareCaptionKeys(const TSortKey& key, const TSortKey& other);
    static int CompareKeys(const TSortRule& rule, const TSortKey& key, const TSortKey& other);
    static int CompareByRule(const TSortRule& rule, const TOxNavNode* node, const TOxNavNode* other);
    // Stable, by the rule; captionsBreakTies orders what the rule leaves
    // equal by caption.
    static void SortNodes(const TSortRule& rule, QList<TOxNavNode*>& nodes, bool captionsBreakTies);
    void SortChildren(TOxNavNode* parent);
    void LoadChildren(TOxNavNode* node, bool decorate = true);
    // Null when the relationship's item is not stored.
    TOxNavNode* NewNode(TOxNavNode* parent, const std::shared_ptr<IOxCvRelationship>& relship, bool decorate);
    // The same with the item the relationship leads to, already asked for.
    TOxNavNode* NewNode(TOxNavNode* parent, const std::shared_ptr<IOxCvRelationship>& relship, const TOxRQId& held,
        bool decorate);
    void InsertSorted(TOxNavNode* parent, TOxNavNode* node);
    // The child shown through the relationship, else null.
    TOxNavNode* ChildOfRelship(const TOxNavNode* parent, const TOxRQId& relshipId) const;
    void IndexNode(TOxNavNode* node);
    void UnindexSubtree(TOxNavNode* node);
    void NodeChanged(TOxNavNode* node, bool recursive);
    void AnnounceBatchedChanges();
    void ApplyOverlay(TOxNavNode* node, qint32 overlay);
    void SetChildrenOverlay(TOxNavNode* parent, qint32 overlay);
    // The first node in tree order that matches.
    TOxNavNode* FindNode(const std::function<bool(const TOxNavNode*)>& match) const;
    void RemoveNode(TOxNavNode* node);

    struct TBusy {
        explicit TBusy(int& counter)
            : Counter(counter)
        {
            ++Counter;
        }
        ~TBusy() { --Counter; }
        int& Counter;
    };

    std::unique_ptr<TOxNavNode> FRoot;
    // The nodes in the tree by their relationship's entity id: big folders
    // make every walk of the tree or of a node's children costly. The first
    // node of an id stands alone and any further ones wait in the second
    // table: a relationship is nearly always shown once, and a big folder's
    // children then take no block each.
    QHash<QString, TOxNavNode*> FNodesByRelship;
    QMultiHash<QString, TOxNavNode*> FMoreNodesByRelship;
    TOxNavTreeSource* FSource = nullptr;
    int FBusy = 0;
    int FNodesUpdate = 0;
    int FChangeBatch = 0;
    TOxNavTreeSource* FBatchSource = nullptr;
    std::vector<TOxNavNode*> FBatchedChanges;
    quint64 FNodesFreed = 0;
    TOxNavNode* FSelected = nullptr;
};

class TOxNavTreeObserver;

// One navigation tree: the top tree (no hoist tab) or a hoist.
struct TOxNavTreeRec {
    TOxRQId RootItemId;
    TOxRQId RootRelshipId;
    std::unique_ptr<TOxNavTreeModel> TreeModel;
    // The tree view and the hoist's tab of the UI; owned through this record.
    QPointer<QObject> TreeView;
    QPointer<QObject> HoistTabSheet;
    // Whether the hoist's tab is the active page; unset means always active.
    std::function<bool()> IsHoistTabActive;
    // Shows a hoist tab's caption and hint (SetHoistTabCaption).
    std::function<void(const QString& caption, const QString& hint)> OnHoistTabCaption;
    std::unique_ptr<TOxNavTreeObserver> Observer;
    bool NeedsRebuild = false;
    QPointer<QObject> DropTarget;

    bool IsVisible() const { return !HoistTabSheet || !IsHoistTabActive || IsHoistTabActive(); }
};

// Every navigation tree: the top tree first, then the hoists in the order
// they were opened. Searches run from the last entry back.
class TOxNavTreeList {
public:
    TOxNavTreeList() = default;
    ~TOxNavTreeList() { Clear(); }
    TOxNavTreeList(const TOxNavTreeList&) = delete;
    TOxNavTreeList& operator=(const TOxNavTreeList&) = delete;

    int Count() const { return int(FItems.size()); }
    TOxNavTreeRec* GetItem(int index) const { return FItems.at(index); }
    void SetItem(int index, TOxNavTreeRec* rec) { FItems[index] = rec; }
    // Takes over the record.
    int Add(TOxNavTreeRec* rec);
    int IndexOfTreeView(const QObject* view) const;
    int IndexOfTreeModel(const TOxNavTreeModel* model) const;
    int IndexOfHoistTab(const QObject* tab) const;
    int IndexOfRelshipRQId(const TOxRQId& id) const;
    int IndexOfObserver(const TOxNavTreeObserver* observer) const;
    void Delete(int index);
    void Clear();

private:
    int IndexOf(const std::function<bool(const TOxNavTreeRec*)>& match) const;
    QList<TOxNavTreeRec*> FItems;
};

// A hoist tab's caption: the full caption below 8 characters, else its first
// 4 and "..."; every "&" doubled. The hint is the full caption.
void OxHoistTabCaption(const QString& caption, QString& shown, QString& hint);

// Applies repository changes to one navigation tree. Changes that arrive
// inside a batch bracket are kept and applied once the bracket closes.
class TOxNavTreeObserver : public TOxObsChangeCtlrObserver {
public:
    TOxNavTreeObserver(TOxNavTreeList* list, TOxNavTreeSource* source);
    ~TOxNavTreeObserver() override;

    // Subscribes to "RepositoriesContent" (kinds 0 to 6) with a model,
    // unsubscribes without one.
    void SetTreeModel(TOxNavTreeModel* model);
    TOxNavTreeModel* GetTreeModel() const { return FModel; }

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void BeginUpdate(const QString& topic) override;
    void EndUpdate(const QString& topic) override;

    // Run after every 50th change item of a burst; processes pending events.
    std::function<void()> ProcessMessages;

    // Re-fills a tree marked for a rebuild (its hoist tab became active).
    static void RebuildIfPending(TOxNavTreeRec* rec);

private:
    void ApplyChanges(const QList<TOxChangeItem>& changes);
    void HandleChangeItem(TOxNavTreeRec* rec, const TOxChangeItem& change);
    void RefreshItemNodes(TOxNavTreeRec* rec, const TOxRQId& itemId, bool sortIfRoot);
    // Whether the relationship of an added-relationship notice has its node
    // under every node of its parent item already.
    bool ShownAtEveryPath(TOxNavTreeRec* rec, const TOxChangeItem& change);
    void RelshipNodes(TOxNavTreeRec* rec, const std::shared_ptr<IOxCvRelationship>& relship,
        const std::function<void(const QList<TOxRQId>&)>& call);
    void UpdateHoistCaption(TOxNavTreeRec* rec, const std::shared_ptr<IOxCvRelationship>& relship);

    TOxNavTreeList* FList;
    TOxNavTreeSource* FSource;
    QPointer<TOxNavTreeModel> FModel;
    QList<TOxChangeItem> FPending;
};

// A small sorted map of 32-bit keys to 32-bit values.
class TOxIntegerMap {
public:
    // Found, and the pair's index or the insertion point.
    bool Find(qint32 key, int& index) const;
    bool TryGetValue(qint32 key, qint32& value) const;
    void SetValue(qint32 key, qint32 value);
    void Clear() { FPairs.clear(); }
    int Count() const { return int(FPairs.size()); }

private:
    QList<QPair<qint32, qint32>> FPairs;
};
