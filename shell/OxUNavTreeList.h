#pragma once

#include "OxCvInclude.h"
#include "OxUObserverChangeCtlr.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class IOxCvItem;
class IOxCvRelationship;
class TOxAllRepositoriesContext;

// One node of a navigation tree: an item shown through the relationship that
// holds it.
struct TOxNavNode {
    TOxNavNode* Parent = nullptr;
    QList<TOxNavNode*> Children;
    TOxRQId RelshipId;
    TOxRQId ItemId;
    QString Caption;
    qint32 ItemType = -1;
    // The node may have children that are not loaded yet (a collapsed parent).
    bool HasChildren = false;
    bool ChildrenLoaded = false;
    ~TOxNavNode() { qDeleteAll(Children); }
};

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
    // The visible children of an item: plain holding relationships, not
    // hidden, by caption.
    QList<std::shared_ptr<IOxCvRelationship>> ChildRelships(const TOxRQId& itemId);
    // The relationship paths from the root item down to the item (each path
    // the holding relationships in order, root side first); the root item
    // itself gives one empty path.
    QList<QList<TOxRQId>> RelshipPathsToItem(const TOxRQId& rootId, const TOxRQId& itemId);

private:
    QList<std::shared_ptr<IOxCvRelationship>> HoldingRelships(const TOxRQId& itemId, bool parents);

    TOxAllRepositoriesContext* FContext;
};

// The model behind a navigation tree view (the view lives in the UI).
class TOxNavTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // The freedesktop icon name of a node's item (OxItemIconName).
    static constexpr int IconNameRole = Qt::UserRole + 2;

    explicit TOxNavTreeModel(QObject* parent = nullptr);
    ~TOxNavTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    TOxNavNode* Root() const { return FRoot.get(); }
    TOxNavNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(TOxNavNode* node) const;
    void SetSource(TOxNavTreeSource* source) { FSource = source; }

    // Clears the tree and fills its top level with the root item's children.
    void PopulateNavTree(const TOxRQId& rootItemId);
    void ClearNodes();
    // The node at the end of a relationship path, else null.
    TOxNavNode* FindNavNodeByRelshipPath(const QList<TOxRQId>& path) const;
    // Makes the nodes of the path exist; with expand false a collapsed (not
    // loaded) parent only gets its has-children mark. Answers the last node,
    // null when the path stopped at a collapsed parent.
    TOxNavNode* EnsureNavNodePath(const QList<TOxRQId>& path, bool expand);
    // Removes every node of the relationship; parents left empty lose their mark.
    void DeleteNavNodesOfRelship(const TOxRQId& relshipId);
    // Caption, type and has-children mark from the relationship and its item;
    // with resort the node takes its place among its siblings again.
    void RefreshNavNode(TOxNavNode* node, bool resort);
    void SortAll();
    void ForEachNode(const std::function<void(TOxNavNode*)>& call) const;

    TOxNavNode* SelectedNode() const { return FSelected; }
    void SelectNode(TOxNavNode* node) { FSelected = node; }

private:
    void LoadChildren(TOxNavNode* node);
    TOxNavNode* NewNode(TOxNavNode* parent, const std::shared_ptr<IOxCvRelationship>& relship);
    void InsertSorted(TOxNavNode* parent, TOxNavNode* node);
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
    TOxNavTreeSource* FSource = nullptr;
    int FBusy = 0;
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
