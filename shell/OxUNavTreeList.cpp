/*
 * Reads the holding relationships of the repositories and shows them as a navigation tree.
 * TOxNavTreeSource looks up items and relationships and works out the paths from a root to an
 * item. TOxNavTreeModel turns them into nodes that are loaded on demand, sorted by the parent's
 * rule and indexed by relationship id. TOxNavTreeObserver collects change notices, finds the
 * affected paths and updates the nodes, or marks a hidden tree for a rebuild. TOxNavTreeList owns
 * the records that tie a model, its observer and its widgets together.
 */
#include "OxUNavTreeList.h"

#include "OxItemIconNames.h"
#include "OxUCvCacheIdLists.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <optional>

// ---- TOxNavTreeSource ----

TOxInfoSvcs* TOxNavTreeSource::ServicesOf(const QString& reposId, qint32& session)
{
    // Inside a lookup scope the last repository is remembered, so a run of look-ups in one
    // repository asks the controller and the context a single time.
    if (FLookupSvcs && reposId == FLookupReposId) {
        session = FLookupSession;
        return FLookupSvcs;
    }
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    // The result is null without a controller, for an empty repository id and for a repository
    // that is not open; session is then left as the caller set it.
    TOxInfoSvcs* infoSvcs = controller && !reposId.isEmpty() ? controller->FindInfoSvcs(reposId) : nullptr;
    if (!infoSvcs)
        return nullptr;
    session = FContext->GetSessionHandle(infoSvcs);
    // Filled just while a scope is open. Outside one, each call asks the controller again and so
    // notices that a repository has been opened or closed.
    if (FLookupDepth > 0) {
        FLookupReposId = reposId;
        FLookupSvcs = infoSvcs;
        FLookupSession = session;
    }
    return infoSvcs;
}

std::shared_ptr<IOxCvItem> TOxNavTreeSource::FindItem(const TOxRQId& id)
{
    qint32 session = 0;
    // An empty entity id ends in null without asking a repository, and so does an id whose
    // repository is not open.
    TOxInfoSvcs* infoSvcs = id.EntityId.isEmpty() ? nullptr : ServicesOf(id.ReposId, session);
    return infoSvcs ? infoSvcs->GetItem(session, id.EntityId) : nullptr;
}

std::shared_ptr<IOxCvRelationship> TOxNavTreeSource::FindRelship(const TOxRQId& id)
{
    qint32 session = 0;
    TOxInfoSvcs* infoSvcs = id.EntityId.isEmpty() ? nullptr : ServicesOf(id.ReposId, session);
    return infoSvcs ? infoSvcs->GetRelationship(session, id.EntityId) : nullptr;
}

void TOxNavTreeSource::THeldItems::Add(const TOxRQId& item)
{
    // An id without a repository or an entity cannot be prefetched and is left out.
    if (item.ReposId.isEmpty() || item.EntityId.isEmpty())
        return;
    // A folder's children nearly all live in its repository: the list is
    // looked for only when the repository changes from one child to the next.
    if (FCurrent < 0 || item.ReposId != FByRepository[FCurrent].first) {
        FCurrent = std::find_if(FByRepository.cbegin(), FByRepository.cend(), [&item](const auto& entry) {
            return entry.first == item.ReposId;
        }) - FByRepository.cbegin();
        // find_if stopped at the end, so this is a new repository. Children from A, A, B, A give
        // two lists, A with three ids and B with one, and the search runs for the first, third and
        // fourth child.
        if (FCurrent == FByRepository.size()) {
            FByRepository.append({ item.ReposId, {} });
            // The expected count goes to the first repository's list, which is likely to take
            // nearly all the children.
            if (FCurrent == 0)
                FByRepository[0].second.reserve(FExpected);
        }
    }
    FByRepository[FCurrent].second.append(item.EntityId);
}

void TOxNavTreeSource::PrefetchExtensionIds(const THeldItems& items)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    if (!controller)
        return;
    // One call for each repository replaces one read per child when the nodes' pictures are worked
    // out.
    for (const auto& [reposId, itemIds] : std::as_const(items.FByRepository)) {
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(reposId);
        if (!infoSvcs)
            continue;
        try {
            infoSvcs->PrefetchItemExtnIds(FContext->GetSessionHandle(infoSvcs), itemIds);
        } catch (const std::exception& error) {
            // Each node's pictures then read their own list, and report.
            DebugLog(QStringLiteral("Extension ids of a folder's children not read at once: ")
                    + QString::fromUtf8(error.what()),
                3);
        }
    }
}

// Calls visit for the holding relationships that have the item at the wanted end: the held end
// when parents is true, the holding end otherwise. listed is the number of ids before filtering,
// so callers can use it as an upper bound when they reserve space.
void TOxNavTreeSource::ForEachHoldingRelship(const TOxRQId& itemId, bool parents, bool shownOnly,
    const std::function<void(const std::shared_ptr<IOxCvRelationship>& relship, qsizetype listed)>& visit)
{
    qint32 session = 0;
    TOxInfoSvcs* infoSvcs = ServicesOf(itemId.ReposId, session);
    if (!infoSvcs)
        return;
    QStringList ids;
    infoSvcs->GetItemRelshipIds(session, itemId.EntityId, ids);
    for (const QString& id : std::as_const(ids)) {
        const auto relship = infoSvcs->GetRelationship(session, id);
        // A relationship erased since the ids were read comes back null and is passed over like
        // those of another type or nature.
        if (!relship || relship->GetRelationshipType() != 0 || relship->GetRelationshipNature() != OxNatureHolding
            || (shownOnly && relship->GetHidden()))
            continue;
        // The id list covers relationships at both ends of the item, so the end is compared to
        // tell its parents from its children.
        const TOxRQId end = parents ? relship->GetToItemRQId() : relship->GetFromItemRQId();
        if (end == itemId)
            visit(relship, ids.size());
    }
}

QList<std::shared_ptr<IOxCvRelationship>> TOxNavTreeSource::HoldingRelships(const TOxRQId& itemId, bool parents)
{
    QList<std::shared_ptr<IOxCvRelationship>> result;
    // Hidden relationships are included here, so a path can lead through one, although
    // ForEachChildRelship gives it no row.
    ForEachHoldingRelship(itemId, parents, false,
        [&result](const std::shared_ptr<IOxCvRelationship>& relship, qsizetype) { result.append(relship); });
    return result;
}

void TOxNavTreeSource::ForEachChildRelship(const TOxRQId& itemId,
    const std::function<void(const std::shared_ptr<IOxCvRelationship>& relship, qsizetype listed)>& visit)
{
    ForEachHoldingRelship(itemId, false, true, visit);
}

int OxCompareCaptions(QStringView a, QStringView b)
{
    // The children of a big folder mostly share a long start ("Note 0001",
    // "Note 0002"), passed over here without folding each character.
    const qsizetype size = std::min(a.size(), b.size());
    // "Note 0010" and "Note 0002" agree in their first seven characters, and the eighth, '1'
    // against '0', then decides for the second.
    qsizetype same = 0;
    while (same < size && a[same] == b[same])
        ++same;
    // Two ASCII letters or digits that differ once folded decide at once,
    // as the folding compare would: a big folder's sort makes this call
    // hundreds of thousands of times.
    if (same < size && a[same].unicode() < 0x80 && b[same].unicode() < 0x80) {
        const char16_t x = a[same].toLower().unicode();
        const char16_t y = b[same].toLower().unicode();
        // 'B' and 'b' differ as they stand but fold to the same letter, so the compare below goes
        // on from there.
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Folding works on whole characters: never start inside a surrogate pair.
    if (same > 0 && a[same - 1].isHighSurrogate())
        --same;
    return a.sliced(same).compare(b.sliced(same), Qt::CaseInsensitive);
}

namespace {

// The repository item of another repository's root; null otherwise.
TOxRQId RepositoryItemOfRoot(TOxNavTreeSource& source, const TOxRQId& itemId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    // Only a root item can be stood for by a repository item; other items yield a null id.
    if (!controller || itemId.EntityId != QString(OxRootItemId))
        return {};
    const QString defaultId = controller->GetDefaultRepositoryId();
    // The default repository's own root has no repository item standing for it in this walk.
    if (itemId.ReposId == defaultId)
        return {};
    // The default repository files another repository under that repository's id: the root of
    // repository R is looked for as item R.
    const TOxRQId reposItemId { defaultId, itemId.ReposId };
    auto item = source.FindItem(reposItemId);
    // The type is checked because an item of that id need not be a repository item.
    return item && dynamic_cast<IOxCvRepositoryItem*>(item.get()) ? reposItemId : TOxRQId();
}

} // namespace

// Scopes may nest. The paths are kept until the outermost scope ends, so code that changes
// relationships inside a scope must clear the cache itself, as ApplyChanges does.
TOxNavTreeSource::TPathCacheScope::TPathCacheScope(TOxNavTreeSource& source)
    : FSource(source)
{
    ++FSource.FPathCacheDepth;
}

TOxNavTreeSource::TPathCacheScope::~TPathCacheScope()
{
    if (--FSource.FPathCacheDepth == 0)
        FSource.ClearPathCache();
}

// Gives each way from the root to the item as a list of relationship ids, topmost first. With the
// root holding A through r1 and A holding the item through r2, the result is one path, [r1, r2].
// The root itself gives one empty path, and an item outside the tree gives no path at all.
QList<QList<TOxRQId>> TOxNavTreeSource::RelshipPathsToItem(const TOxRQId& rootId, const TOxRQId& itemId)
{
    QString key;
    // The cache is consulted only inside a scope; the key joins the root and the item, since
    // several trees share this source.
    if (FPathCacheDepth > 0) {
        key = RQIdToStr(rootId) + QLatin1Char('>') + RQIdToStr(itemId);
        const auto kept = FPathCache.constFind(key);
        if (kept != FPathCache.cend())
            return *kept;
    }
    QList<QList<TOxRQId>> paths;
    // Depth-first up the holding relationships; a cycle in the data ends its walk.
    std::function<void(const TOxRQId&, QList<TOxRQId>&, QSet<QString>&)> walk
        = [&](const TOxRQId& current, QList<TOxRQId>& below, QSet<QString>& seen) {
              if (current == rootId) {
                  paths.append(below);
                  return;
              }
              const QString key = RQIdToStr(current);
              if (seen.contains(key))
                  return;
              // Holds the items on the way currently being walked, not all those visited.
              seen.insert(key);
              for (const auto& parent : HoldingRelships(current, true)) {
                  // The walk goes upward, so each parent is put in front and the finished list
                  // reads from the top down.
                  below.prepend(parent->GetRQId());
                  walk(parent->GetFromItemRQId(), below, seen);
                  below.removeFirst();
              }
              // Another repository's root is reached through its repository
              // item, whose node stands for that root.
              if (const TOxRQId reposItem = RepositoryItemOfRoot(*this, current); !reposItem.EntityId.isEmpty())
                  walk(reposItem, below, seen);
              // Taken out again on the way back, so an item that is reached through two parents is
              // walked for both and yields both paths.
              seen.remove(key);
          };
    QList<TOxRQId> below;
    QSet<QString> seen;
    walk(itemId, below, seen);
    // An empty result is kept too, which spares a second walk for an item outside the tree.
    if (FPathCacheDepth > 0)
        FPathCache.insert(key, paths);
    return paths;
}

// ---- TOxNavTreeModel ----

TOxNavTreeModel::TOxNavTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
    , FRoot(std::make_unique<TOxNavNode>())
{
}

TOxNavTreeModel::~TOxNavTreeModel() = default;

// An invalid index stands for the invisible root node, as Qt's models have it.
TOxNavNode* TOxNavTreeModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TOxNavNode*>(index.internalPointer()) : FRoot.get();
}

QModelIndex TOxNavTreeModel::IndexOf(TOxNavNode* node) const
{
    if (!node || node == FRoot.get() || !node->Parent)
        return {};
    const QList<TOxNavNode*>& siblings = node->Parent->Children;
    // RowHint is a guess that may be out of date, so it is used only after the sibling at that row
    // proves to be this node.
    qsizetype row = node->RowHint;
    // Nodes are mostly added and removed at the end of their siblings.
    if ((row < 0 || row >= siblings.size() || siblings.at(row) != node) && !siblings.isEmpty()
        && siblings.last() == node)
        row = node->RowHint = siblings.size() - 1;
    if (row < 0 || row >= siblings.size() || siblings.at(row) != node) {
        // The siblings moved: one pass sets every hint again, so that a
        // folder of many children refreshed one by one stays linear.
        row = -1;
        for (qsizetype i = 0; i < siblings.size(); ++i) {
            siblings.at(i)->RowHint = i;
            if (siblings.at(i) == node)
                row = i;
        }
    }
    // The index carries the node's address, so it becomes invalid when the node is freed; the
    // begin and end calls around changes tell Qt so.
    return createIndex(int(row), 0, node);
}

QModelIndex TOxNavTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    TOxNavNode* node = NodeOf(parent);
    if (column != 0 || row < 0 || row >= node->Children.size())
        return {};
    // The row is known here at no cost, which spares IndexOf a search when the view asks for this
    // child's parent or position.
    node->Children.at(row)->RowHint = row;
    return createIndex(row, 0, node->Children.at(row));
}

QModelIndex TOxNavTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // A top-level node's parent is the invisible root, for which IndexOf returns an invalid index,
    // as Qt expects for top-level rows.
    return IndexOf(NodeOf(child)->Parent);
}

int TOxNavTreeModel::rowCount(const QModelIndex& parent) const
{
    // Children hang below column 0 alone, by Qt's convention for trees.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(NodeOf(parent)->Children.size());
}

int TOxNavTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TOxNavTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TOxNavNode* node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->Caption;
    case Qt::UserRole:
        // The node's two ids are offered as text: the relationship under UserRole, the item under
        // the role after it.
        return RQIdToStr(node->RelshipId);
    case Qt::UserRole + 1:
        return RQIdToStr(node->ItemId);
    case IconNameRole:
        return OxItemIconName(node->ItemType, node->ItemId.EntityId);
    case ImageIndexRole:
        return node->ImageIndex;
    case StateImageRole:
        return node->StateImageIndex;
    case OverlayRole:
        return node->OverlayIndex;
    default:
        return {};
    }
}

bool TOxNavTreeModel::hasChildren(const QModelIndex& parent) const
{
    const TOxNavNode* node = NodeOf(parent);
    if (parent.isValid() && parent.column() != 0)
        return false;
    // Before loading, the stored flag promises children so that the view draws an expander; after
    // loading, the rows themselves decide.
    return !node->Children.isEmpty() || (parent.isValid() && node->HasChildren && !node->ChildrenLoaded);
}

Qt::ItemFlags TOxNavTreeModel::flags(const QModelIndex& index) const
{
    return QAbstractItemModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

bool TOxNavTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const TOxNavNode* node = NodeOf(parent);
    // Not while a change of the model is being announced: views that look at
    // the new rows then must not start another change.
    return FBusy == 0 && parent.isValid() && FSource && node->HasChildren && !node->ChildrenLoaded;
}

void TOxNavTreeModel::fetchMore(const QModelIndex& parent)
{
    // Checked again because a caller may come here without asking canFetchMore, for instance while
    // rows are being announced.
    if (!canFetchMore(parent))
        return;
    try {
        // A handler set by the owner replaces the plain load and is then responsible for filling
        // the node.
        if (OnFetchChildren)
            OnFetchChildren(NodeOf(parent));
        else
            LoadChildren(NodeOf(parent));
    } catch (const std::exception& e) {
        // The view cannot report it; the node stays without children.
        DebugLog(QStringLiteral("Navigation node not filled: ") + QString::fromUtf8(e.what()), 2);
    }
}

namespace {

bool NeverHasChildren(const TOxNavNode* node)
{
    // These nodes get no expander and no rows, whatever their item reports about children.
    return node->ItemType == OxItemTypeDiscGroup || IsSpecialFolderId(node->ItemId.EntityId);
}

bool IsRepositoryItemType(qint32 type)
{
    return type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository;
}

// The root item a repository item stands for; null when the repository is
// disabled, not open or has no root.
std::shared_ptr<IOxCvItem> RepositoryRoot(TOxNavTreeSource& source, const std::shared_ptr<IOxCvItem>& item)
{
    auto* repository = dynamic_cast<IOxCvRepositoryItem*>(item.get());
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    // A repository item's own id is the id of the repository it describes, so it serves to find
    // the open services.
    if (!repository || !repository->GetEnabled() || !controller || !controller->FindInfoSvcs(item->GetId()))
        return nullptr;
    try {
        return source.FindItem({ item->GetId(), QString(OxRootItemId) });
    } catch (const std::exception& error) {
        // A repository that refuses its root (a user without rights on a
        // server, a server gone) is shown unavailable; its siblings' rows,
        // read in the same pass, are still shown.
        DebugLog(QStringLiteral("The root of repository %1 cannot be read: %2")
                     .arg(item->GetId(), QString::fromUtf8(error.what())),
            1);
        return nullptr;
    }
}

} // namespace

TOxNavNode* TOxNavTreeModel::NewNode(
    TOxNavNode* parent, const std::shared_ptr<IOxCvRelationship>& relship, bool decorate)
{
    // The node shows the item at the held end of the relationship.
    return NewNode(parent, relship, relship->GetToItemRQId(), decorate);
}

// Makes a node that is not yet in the tree: Parent is set, but the caller owns it until it has
// been inserted and indexed. Returns null when the held item cannot be found.
TOxNavNode* TOxNavTreeModel::NewNode(
    TOxNavNode* parent, const std::shared_ptr<IOxCvRelationship>& relship, const TOxRQId& held, bool decorate)
{
    auto item = FSource ? FSource->FindItem(held) : nullptr;
    if (FSource && !item)
        return nullptr;
    auto* node = new TOxNavNode;
    node->Parent = parent;
    node->RelshipId = relship->GetRQId();
    node->ItemId = held;
    // The caption and the sequence number come from the relationship, so one item held in two
    // places can appear under two names.
    node->Caption = relship->GetCaption();
    node->SeqNr = relship->GetSeqNr();
    if (!item)
        return node;
    node->ItemType = item->GetItemType();
    node->ImageIndex = GetItemImageIndex(item);
    // -1 stands for no picture. Leaving the decorations out saves reading the item's extensions
    // for each node.
    node->StateImageIndex = decorate ? GetItemStateImageIndex(item) : -1;
    node->OverlayIndex = decorate ? GetItemOverlayIndex(item) : -1;
    if (IsRepositoryItemType(node->ItemType)) {
        // The node stands for the repository's root; one that cannot be
        // reached shows the item without children, drawn unavailable.
        auto root = RepositoryRoot(*FSource, item);
        if (!root) {
            node->OverlayIndex = decorate ? OxNavOverlayUnavailable : -1;
            // ItemId remains the repository item's id here, and by that LoadChildren later
            // recognizes a node whose root was out of reach.
            return node;
        }
        // The node takes the root's id but keeps the repository's item type, so its children are
        // read from the other repository.
        node->ItemId = root->GetRQId();
        node->HasChildren = root->GetHasChildren();
        return node;
    }
    // The services keep the flag with every holding relationship added or
    // erased; reading the children instead would read every grandchild of
    // the tree's top level.
    node->HasChildren = !NeverHasChildren(node) && item->GetHasChildren();
    return node;
}

TOxNavTreeModel::TSortRule TOxNavTreeModel::SortRuleOf(const TOxNavNode* parent) const
{
    TSortRule rule;
    TOxRQId parentId = parent ? parent->ItemId : TOxRQId();
    // A parent without an id, such as the root above a single top node, sorts by the rule of the
    // default repository's root.
    if (parentId.EntityId.isEmpty()) {
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        if (controller)
            parentId = { controller->GetDefaultRepositoryId(), QString(OxRootItemId) };
    }
    auto item = FSource ? FSource->FindItem(parentId) : nullptr;
    // With Known left false, CompareKeys finds all nodes equal and the existing order stands.
    if (!item)
        return rule;
    rule.Known = true;
    rule.Style = item->GetChildrenSortStyle();
    rule.Descending = item->GetSortDescending();
    return rule;
}

TOxNavTreeModel::TSortKey TOxNavTreeModel::SortKeyOf(TOxNavNode* node)
{
    // The key points into the node's caption, so the caption must not change while the key is in
    // use.
    return { node->Caption.constData(), node->Caption.size(), node->SeqNr, node->ItemType == OxItemTypeFolder, node };
}

int TOxNavTreeModel::CompareCaptionKeys(const TSortKey& key, const TSortKey& other)
{
    // Folded the same way, two ASCII captions compare as their bytes do.
    if (key.Folded && other.Folded) {
        // The common length decides first. If it is equal, the shorter caption comes first, so
        // "note" stands before "note 2".
        const int order = std::memcmp(key.Folded, other.Folded, std::size_t(std::min(key.Size, other.Size)));
        if (order != 0)
            return order < 0 ? -1 : 1;
        return key.Size < other.Size ? -1 : key.Size > other.Size ? 1 : 0;
    }
    return OxCompareCaptions(key.CaptionView(), other.CaptionView());
}

int TOxNavTreeModel::CompareKeys(const TSortRule& rule, const TSortKey& key, const TSortKey& other)
{
    if (!rule.Known)
        return 0;
    // Style 0 is the stored order by sequence number, and Descending has no effect on it.
    if (rule.Style == 0)
        return key.SeqNr < other.SeqNr ? -1 : key.SeqNr > other.SeqNr ? 1 : 0;
    // In a caption order the folders stand together before the other items, and after them when
    // the order is descending.
    if (key.Folder != other.Folder)
        return (key.Folder ? -1 : 1) * (rule.Descending ? -1 : 1);
    const int order = CompareCaptionKeys(key, other);
    return rule.Descending ? -order : order;
}

int TOxNavTreeModel::CompareByRule(const TSortRule& rule, const TOxNavNode* node, const TOxNavNode* other)
{
    if (!node || !other)
        return 0;
    // The key stores a pointer to a changeable node, hence the casts; the comparison itself alters
    // neither node.
    return CompareKeys(
        rule, SortKeyOf(const_cast<TOxNavNode*>(node)), SortKeyOf(const_cast<TOxNavNode*>(other)));
}

int TOxNavTreeModel::CompareNavNodes(const TOxNavNode* node, const TOxNavNode* other) const
{
    // Nodes of different parents have no common rule, so they count as equal.
    if (!node || !other || node->Parent != other->Parent)
        return 0;
    return CompareByRule(SortRuleOf(node->Parent), node, other);
}

// Puts a new node into an already sorted list of siblings and makes it the tree's own. The node
// must not be in the tree or the index yet.
void TOxNavTreeModel::InsertSorted(TOxNavNode* parent, TOxNavNode* node)
{
    const TSortRule rule = SortRuleOf(parent);
    const auto comesLater = [&rule](const TOxNavNode* inserted, const TOxNavNode* sibling) {
        // upper_bound passes the new node first and the sibling second, so the test asks whether
        // the sibling comes after it. Equal siblings stay in front, and the new node joins behind
        // them.
        return CompareByRule(rule, sibling, inserted) > 0;
    };
    // After the last sibling that does not come later: the siblings are in
    // order. Items pasted or made in order each go last, found at once.
    const bool last = parent->Children.isEmpty() || !comesLater(node, parent->Children.last());
    const int row = last ? int(parent->Children.size())
                         : int(std::upper_bound(parent->Children.cbegin(), parent->Children.cend(), node, comesLater)
                               - parent->Children.cbegin());
    // While this lives, canFetchMore answers no, so a view that reacts to the new row cannot start
    // a load in the middle of the insertion.
    const TBusy busy(FBusy);
    beginInsertRows(IndexOf(parent), row, row);
    node->Parent = parent;
    parent->Children.insert(row, node);
    // Indexed before endInsertRows, so code that reacts to the new row can already find it by its
    // relationship.
    IndexNode(node);
    endInsertRows();
}

void TOxNavTreeModel::IndexNode(TOxNavNode* node)
{
    // The bracket operator creates a null entry for a new id. The usual single node stays in this
    // map, and further nodes of the same id go to the second one. With n1 and n2 of one
    // relationship, n1 lies here and n2 there.
    TOxNavNode*& first = FNodesByRelship[node->RelshipId.EntityId];
    if (!first)
        first = node;
    else
        FMoreNodesByRelship.insert(node->RelshipId.EntityId, node);
}

void TOxNavTreeModel::UnindexSubtree(TOxNavNode* node)
{
    // This refers to the id inside the node, so the index has to be cleared before the node is
    // freed.
    const QString& key = node->RelshipId.EntityId;
    if (const auto first = FNodesByRelship.find(key); first != FNodesByRelship.end() && first.value() == node) {
        // A further node of the id takes the first one's place.
        if (const auto more = FMoreNodesByRelship.find(key); more != FMoreNodesByRelship.end()) {
            // Keeps the rule that the second map has entries for an id only while the first one
            // has an entry too; NavNodesOfRelship stops early when the first has none.
            first.value() = more.value();
            FMoreNodesByRelship.erase(more);
        } else
            FNodesByRelship.erase(first);
    } else
        FMoreNodesByRelship.remove(key, node);
    for (TOxNavNode* child : std::as_const(node->Children))
        UnindexSubtree(child);
}

QList<TOxNavNode*> TOxNavTreeModel::NavNodesOfRelship(const TOxRQId& relshipId) const
{
    QList<TOxNavNode*> nodes;
    const auto first = FNodesByRelship.constFind(relshipId.EntityId);
    if (first == FNodesByRelship.cend())
        return nodes;
    // The maps use the entity id alone, and two repositories may use the same one, so the full id
    // is compared here.
    if (first.value()->RelshipId == relshipId)
        nodes.append(first.value());
    const auto [from, to] = FMoreNodesByRelship.equal_range(relshipId.EntityId);
    for (auto it = from; it != to; ++it)
        if (it.value()->RelshipId == relshipId)
            nodes.append(it.value());
    return nodes;
}

TOxNavNode* TOxNavTreeModel::ChildOfRelship(const TOxNavNode* parent, const TOxRQId& relshipId) const
{
    TOxNavNode* found = nullptr;
    // Asks the index and then tests the parent, which avoids a pass over all the children of a big
    // folder.
    for (TOxNavNode* node : NavNodesOfRelship(relshipId)) {
        if (node->Parent != parent)
            continue;
        // One relationship shown twice under one parent: the first row, as a scan finds.
        if (!found || parent->Children.indexOf(node) < parent->Children.indexOf(found))
            found = node;
    }
    return found;
}

namespace {

// A merge sort whose second array comes from the pool: the standard stable
// sort takes one as large as the keys from the heap, fresh memory there for
// a big folder. Short runs are sorted in place first; a merge takes the
// first run's key of two equal ones, so equal keys keep their order.
template <class T, class Less> void StableSort(std::vector<T, TOxPoolAllocator<T>>& keys, const Less& less)
{
    // Children made in their order (numbered notes, an import) are read in
    // it: one pass finds them so, where the merges moved every key a dozen
    // times through a second array of fresh memory.
    if (std::is_sorted(keys.cbegin(), keys.cend(), less))
        return;
    constexpr std::size_t Run = 16;
    const std::size_t count = keys.size();
    for (std::size_t start = 0; start < count; start += Run) {
        // The last run may be shorter: 40 keys give runs of 16, 16 and 8.
        const std::size_t end = std::min(start + Run, count);
        for (std::size_t i = start + 1; i < end; ++i) {
            T key = std::move(keys[i]);
            std::size_t at = i;
            // The strict comparison stops at an equal key, so that equal keys do not pass each
            // other.
            for (; at > start && less(key, keys[at - 1]); --at)
                keys[at] = std::move(keys[at - 1]);
            keys[at] = std::move(key);
        }
    }
    if (count <= Run)
        return;
    std::vector<T, TOxPoolAllocator<T>> other(count);
    T* from = keys.data();
    T* to = other.data();
    // The sorted width doubles with each pass. 40 keys need two passes: the first gives blocks of
    // 32 and 8, the second one block of 40.
    for (std::size_t width = Run; width < count; width *= 2) {
        for (std::size_t low = 0; low < count; low += 2 * width) {
            // Clamped to the count, so a last block without a partner has an empty second half and
            // is simply moved across.
            const std::size_t middle = std::min(low + width, count);
            const std::size_t high = std::min(low + 2 * width, count);
            std::merge(std::make_move_iterator(from + low), std::make_move_iterator(from + middle),
                std::make_move_iterator(from + middle), std::make_move_iterator(from + high), to + low, less);
        }
        // The array just written becomes the source of the next pass.
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in the second array and is moved back: 20 keys
    // take one pass and need this, 40 take two and do not.
    if (from != keys.data())
        std::move(from, from + count, keys.data());
}

} // namespace

void TOxNavTreeModel::SortNodes(const TSortRule& rule, QList<TOxNavNode*>& nodes, bool captionsBreakTies)
{
    // What the order needs is gathered once, side by side: a big folder's
    // sort otherwise fetches two nodes and their captions from all over
    // memory for every comparison. ASCII captions are folded once into one
    // block, where a comparison is a compare of bytes.
    // From the pool, as the nodes are: a big folder's keys are fresh memory otherwise.
    std::vector<TSortKey, TOxPoolAllocator<TSortKey>> keys;
    keys.reserve(std::size_t(nodes.size()));
    qsizetype foldedSize = 0;
    for (TOxNavNode* node : std::as_const(nodes)) {
        keys.push_back(SortKeyOf(node));
        foldedSize += node->Caption.size();
    }
    // Sized once for all the captions, so the Folded pointers into it stay valid until the sort is
    // done.
    std::vector<char, TOxPoolAllocator<char>> folded(static_cast<std::size_t>(foldedSize));
    char* next = folded.data();
    for (TSortKey& key : keys) {
        char* const start = next;
        bool ascii = true;
        for (qsizetype i = 0; i < key.Size && ascii; ++i) {
            const char16_t c = key.Caption[i].unicode();
            // A NUL would sort apart from the folding compare's order.
            ascii = c != 0 && c < 0x80;
            *next++ = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        // A caption with another character keeps Folded null and is compared in full; its part of
        // the block is given to the next caption.
        if (ascii)
            key.Folded = start;
        else
            next = start;
    }
    // Captions decide a tie only where the rule did not look at them.
    const bool ties = captionsBreakTies && (!rule.Known || rule.Style == 0);
    StableSort(keys, [&rule, ties](const TSortKey& a, const TSortKey& b) {
        const int order = CompareKeys(rule, a, b);
        // Where the rule finds two nodes equal and ties is off, neither is less, and the stable
        // sort leaves them as they were.
        return order != 0 ? order < 0 : ties && CompareCaptionKeys(a, b) < 0;
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
        nodes[qsizetype(i)] = keys[i].Node;
}

void TOxNavTreeModel::SortChildren(TOxNavNode* parent)
{
    if (parent->Children.size() < 2)
        return;
    // A copy is sorted first, so an order that is already right costs no signal to the views.
    QList<TOxNavNode*> sorted = parent->Children;
    SortNodes(SortRuleOf(parent), sorted, false);
    if (sorted == parent->Children)
        return;
    const TBusy busy(FBusy);
    const QModelIndex parentIndex = IndexOf(parent);
    Q_EMIT layoutAboutToBeChanged({ QPersistentModelIndex(parentIndex) });
    // Selections and expanded rows are held by persistent indexes. They are turned into nodes
    // before the move and back into rows after it, so they follow their nodes.
    const QModelIndexList before = persistentIndexList();
    QList<TOxNavNode*> nodes;
    for (const QModelIndex& index : before)
        nodes.append(NodeOf(index));
    parent->Children = sorted;
    QModelIndexList after;
    for (TOxNavNode* node : nodes)
        after.append(IndexOf(node));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({ QPersistentModelIndex(parentIndex) });
}

// Reads the node's shown children, sorts them and announces them as one block of rows. With
// decorate, it also loads the children whose items are marked as expanded. A failure leaves
// through an exception with no rows added.
void TOxNavTreeModel::LoadChildren(TOxNavNode* node, bool decorate)
{
    // Set before anything can fail. canFetchMore then answers no, and the view does not ask for a
    // failing node again and again.
    node->ChildrenLoaded = true;
    if (!FSource || (node != FRoot.get() && NeverHasChildren(node)))
        return;
    // A node with this type but without a root's id still carries the repository item's id,
    // because NewNode could not reach the root.
    if (node != FRoot.get() && IsRepositoryItemType(node->ItemType) && !IsRepositoryRootId(node->ItemId.EntityId)) {
        // A repository the node could not reach when it was made.
        auto item = FSource->FindItem(node->ItemId);
        auto* repository = dynamic_cast<IOxCvRepositoryItem*>(item.get());
        // A disabled repository just stays empty, while an enabled one whose root is still out of
        // reach is reported by the exception below.
        if (!repository || !repository->GetEnabled())
            return;
        auto root = RepositoryRoot(*FSource, item);
        if (!root)
            throw EOxCmdHException(QStringLiteral("Repository does not exist, Id=\"%1\"").arg(item->GetId()), 103);
        node->ItemId = root->GetRQId();
    }
    QList<TOxNavNode*> children;
    // Until their rows are in, the nodes made are this call's alone: a
    // failure on the way leaves none behind, in the index or in memory.
    auto unmade = qScopeGuard([this, &children] {
        for (TOxNavNode* child : std::as_const(children)) {
            UnindexSubtree(child);
            delete child;
        }
    });
    // Filled at different times: in the decorated case before the nodes are made, otherwise child
    // by child along with them.
    std::optional<TOxNavTreeSource::THeldItems> heldItems;
    const auto addChild = [&](const std::shared_ptr<IOxCvRelationship>& relship) {
        const TOxRQId held = relship->GetToItemRQId();
        // A relationship that holds a repository's root item directly gives no row.
        if (IsRepositoryRootId(held.EntityId))
            return;
        if (!decorate)
            heldItems->Add(held);
        // Indexed while the relationship's id is at hand: a pass of its own
        // over a big folder's sorted nodes fetched every node and id again.
        if (TOxNavNode* child = NewNode(node, relship, held, decorate)) {
            children.append(child);
            IndexNode(child);
        }
    };
    if (decorate) {
        // The pictures made with each node read the children's extension
        // ids: they are read together first.
        QList<std::shared_ptr<IOxCvRelationship>> relships;
        FSource->ForEachChildRelship(
            node->ItemId, [&relships](const std::shared_ptr<IOxCvRelationship>& relship, qsizetype listed) {
                if (relships.isEmpty())
                    relships.reserve(listed);
                relships.append(relship);
            });
        // The ids are gathered and prefetched before the first node is made, because NewNode reads
        // the extensions for the state and overlay pictures at once.
        heldItems.emplace(relships.size());
        for (const auto& relship : std::as_const(relships))
            heldItems->Add(relship->GetToItemRQId());
        FSource->PrefetchExtensionIds(*heldItems);
        children.reserve(relships.size());
        FNodesByRelship.reserve(FNodesByRelship.size() + relships.size());
        const TOxNavTreeSource::TLookupScope lookups(*FSource);
        for (const auto& relship : std::as_const(relships))
            addChild(relship);
    } else {
        // Undecorated, each child's node is made while its relationship is
        // at hand: a pass of their own over a big folder's relationships
        // fetched them all again. The look-ups are batched from the first
        // child on, once the children's ids are read.
        std::optional<TOxNavTreeSource::TLookupScope> lookups;
        FSource->ForEachChildRelship(
            node->ItemId, [&](const std::shared_ptr<IOxCvRelationship>& relship, qsizetype listed) {
                // Opened at the first child, so the scope starts only after ForEachHoldingRelship
                // has fetched the ids. A folder without shown children opens none.
                if (!lookups) {
                    lookups.emplace(*FSource);
                    heldItems.emplace(listed);
                    children.reserve(listed);
                    FNodesByRelship.reserve(FNodesByRelship.size() + listed);
                }
                addChild(relship);
            });
        // Closes the lookup scope before the prefetch, which finds the services for each
        // repository itself.
        lookups.reset();
        if (heldItems)
            FSource->PrefetchExtensionIds(*heldItems);
    }
    if (children.isEmpty()) {
        // The item may have promised children that are all hidden or cannot be found; clearing the
        // flag removes the expander.
        node->HasChildren = false;
        return;
    }
    // One sort: the parent's order, then captions, then the stored order.
    SortNodes(SortRuleOf(node), children, true);
    {
        const TBusy busy(FBusy);
        beginInsertRows(IndexOf(node), int(node->Children.size()), int(node->Children.size() + children.size() - 1));
        // A node loaded for the first time shares the list rather than copying it.
        if (node->Children.isEmpty())
            node->Children = children;
        else
            node->Children.append(children);
        // The nodes belong to the tree from here on, so the guard must no longer delete them.
        unmade.dismiss();
        node->HasChildren = true;
        endInsertRows();
    }
    if (!decorate)
        return;
    for (TOxNavNode* child : children) {
        // Only children with children of their own are looked up again. An item stored as expanded
        // is loaded first, and the view is asked to open it once its rows exist.
        auto item = child->HasChildren ? FSource->FindItem(child->ItemId) : nullptr;
        if (item && item->GetExpanded() && !child->ChildrenLoaded) {
            LoadChildren(child, true);
            Q_EMIT ExpandRequested(IndexOf(child));
        }
    }
}

void TOxNavTreeModel::AddNavChildNodes(TOxNavNode* node, bool decorate)
{
    if (!node)
        node = FRoot.get();
    // A node that already shows rows is left alone, since loading again would append the same
    // children a second time.
    if (!node->Children.isEmpty())
        return;
    LoadChildren(node, decorate);
}

void TOxNavTreeModel::ClearNodes()
{
    // Batched changes hold plain node pointers, so they are announced while the nodes still exist.
    AnnounceBatchedChanges();
    const TBusy busy(FBusy);
    beginResetModel();
    FSelected = nullptr;
    FNodesByRelship.clear();
    FMoreNodesByRelship.clear();
    // Moves on whenever nodes are freed, here and in RemoveNode, so a changed value tells that
    // node pointers taken earlier may no longer be valid.
    ++FNodesFreed;
    qDeleteAll(FRoot->Children);
    FRoot->Children.clear();
    FRoot->ChildrenLoaded = false;
    endResetModel();
}

// Builds the tree anew from the root item. Nodes known before the call are gone after it, even
// where the same items are shown again.
void TOxNavTreeModel::PopulateNavTree(const TOxRQId& rootItemId)
{
    ClearNodes();
    FRoot->ItemId = rootItemId;
    LoadChildren(FRoot.get());
}

TOxNavNode* TOxNavTreeModel::PopulateNavTreeWithTopNode(
    const TOxRQId& relshipId, const TOxRQId& itemId, const QString& caption)
{
    ClearNodes();
    FRoot->ItemId = TOxRQId();
    // The invisible root has no item here, so its children are not read; the one node added below
    // is the whole top level.
    FRoot->ChildrenLoaded = true;
    auto* node = new TOxNavNode;
    node->Parent = FRoot.get();
    node->RelshipId = relshipId;
    node->ItemId = itemId;
    node->Caption = caption;
    {
        const TBusy busy(FBusy);
        beginInsertRows(QModelIndex(), 0, 0);
        FRoot->Children.append(node);
        IndexNode(node);
        endInsertRows();
    }
    // Fills in the type, the pictures and the expander from the item. If a relationship is given
    // and found, its caption replaces the one passed in.
    RefreshNavNode(node, false);
    return node;
}

// Follows the path through nodes that are already loaded and loads none itself. A step that is not
// shown gives null, and so does an empty path, which would mean the invisible root.
TOxNavNode* TOxNavTreeModel::FindNavNodeByRelshipPath(const QList<TOxRQId>& path) const
{
    const TOxNavNode* node = FRoot.get();
    for (const TOxRQId& step : path) {
        node = ChildOfRelship(node, step);
        if (!node)
            return nullptr;
    }
    return node == FRoot.get() ? nullptr : const_cast<TOxNavNode*>(node);
}

TOxNavNode* TOxNavTreeModel::FindNode(const std::function<bool(const TOxNavNode*)>& match) const
{
    // Goes through the loaded nodes depth first, a node before its children, so the topmost match
    // in the tree is returned.
    std::function<TOxNavNode*(TOxNavNode*)> walk = [&](TOxNavNode* node) -> TOxNavNode* {
        for (TOxNavNode* child : node->Children) {
            if (match(child))
                return child;
            if (TOxNavNode* found = walk(child))
                return found;
        }
        return nullptr;
    };
    return walk(FRoot.get());
}

TOxNavNode* TOxNavTreeModel::FindNavNodeByRelshipRQId(const TOxRQId& relshipId) const
{
    const QList<TOxNavNode*> nodes = NavNodesOfRelship(relshipId);
    // One node or none needs no search of the tree; value(0) gives null for an empty list.
    if (nodes.size() < 2)
        return nodes.value(0);
    // Shown more than once: the first in tree order.
    return FindNode([&relshipId](const TOxNavNode* node) { return node->RelshipId == relshipId; });
}

TOxNavNode* TOxNavTreeModel::FindNavNodeByItemRQId(const TOxRQId& itemId) const
{
    // An item can be shown in several places, and this returns the first. A repository's node is
    // found by the id of its root once that has been reached.
    return FindNode([&itemId](const TOxNavNode* node) { return node->ItemId == itemId; });
}

// Walks the path from the root and makes missing nodes on the way. With show, a node that was not
// loaded yet is loaded; without it, the walk ends there and just sees to the expander. Returns the
// node at the path's end, or null.
TOxNavNode* TOxNavTreeModel::EnsureNavNodePath(const QList<TOxRQId>& path, bool show)
{
    TOxNavNode* node = FRoot.get();
    for (const TOxRQId& step : path) {
        TOxNavNode* next = nullptr;
        auto findStep = [&] { return ChildOfRelship(node, step); };
        next = findStep();
        if (!next && node != FRoot.get() && !node->ChildrenLoaded) {
            if (!show) {
                // A branch nobody has opened reads its children when it is opened, so it is enough
                // that the expander appears.
                if (!node->HasChildren && !NeverHasChildren(node)) {
                    node->HasChildren = true;
                    NodeChanged(node, false);
                }
                return nullptr;
            }
            if (node->ItemId.EntityId.isEmpty() || NeverHasChildren(node))
                return nullptr;
            auto item = FSource ? FSource->FindItem(node->ItemId) : nullptr;
            if (!item)
                return nullptr;
            // Read again from the item, as the flag in the node may date from before the change
            // that led here.
            node->HasChildren = item->GetHasChildren();
            LoadChildren(node);
            next = findStep();
        }
        // The parent is loaded but has no such row, for instance because the relationship is new.
        // That one node is made and put in its sorted place.
        if (!next) {
            if (node != FRoot.get() && NeverHasChildren(node))
                return nullptr;
            auto relship = FSource ? FSource->FindRelship(step) : nullptr;
            if (!relship)
                return nullptr;
            next = NewNode(node, relship, true);
            if (!next)
                return nullptr;
            InsertSorted(node, next);
            if (node != FRoot.get() && !node->HasChildren) {
                node->HasChildren = true;
                NodeChanged(node, false);
            }
        }
        node = next;
    }
    return node == FRoot.get() ? nullptr : node;
}

// Adds the nodes of several relationships under one parent with as few signals as their order
// allows. Returns the node of the last relationship that has one, whether it was already shown or
// has just been made.
TOxNavNode* TOxNavTreeModel::EnsureNavChildNodes(
    const QList<TOxRQId>& parentPath, const QList<std::shared_ptr<IOxCvRelationship>>& relships)
{
    if (relships.isEmpty())
        return nullptr;
    TOxNavNode* parent = parentPath.isEmpty() ? FRoot.get() : EnsureNavNodePath(parentPath, false);
    if (!parent)
        return nullptr;
    const bool top = parent == FRoot.get();
    TOxNavNode* last = nullptr;
    QList<TOxNavNode*> made;
    for (const auto& relship : relships) {
        if (TOxNavNode* shown = ChildOfRelship(parent, relship->GetRQId())) {
            last = shown;
            continue;
        }
        // An unopened parent gets no rows now. Its later load reads these relationships along with
        // the others, and rows added here would then appear twice.
        if (!top && !parent->ChildrenLoaded) {
            if (!parent->HasChildren && !NeverHasChildren(parent)) {
                parent->HasChildren = true;
                NodeChanged(parent, false);
            }
            continue;
        }
        if (!top && NeverHasChildren(parent))
            continue;
        if (TOxNavNode* node = FSource ? NewNode(parent, relship, true) : nullptr) {
            made.append(node);
            last = node;
        }
    }
    if (made.isEmpty())
        return last;
    const TSortRule rule = SortRuleOf(parent);
    bool inOrder = true;
    // The check starts with the last row shown, so inOrder means that the new nodes can follow it
    // in the order given. After sequence numbers 1 to 5, new nodes 6 and 7 fit, while 7 and 6 do
    // not.
    const TOxNavNode* previous = parent->Children.isEmpty() ? nullptr : parent->Children.last();
    for (const TOxNavNode* node : std::as_const(made)) {
        if (previous && CompareByRule(rule, previous, node) > 0) {
            inOrder = false;
            break;
        }
        previous = node;
    }
    if (inOrder) {
        const TBusy busy(FBusy);
        const int first = int(parent->Children.size());
        // One announcement covers the whole block; the other branch announces one row at a time.
        beginInsertRows(IndexOf(parent), first, first + int(made.size()) - 1);
        parent->Children.append(made);
        for (TOxNavNode* node : std::as_const(made))
            IndexNode(node);
        endInsertRows();
    } else {
        for (TOxNavNode* node : std::as_const(made))
            InsertSorted(parent, node);
    }
    if (!top && !parent->HasChildren) {
        parent->HasChildren = true;
        NodeChanged(parent, false);
    }
    return last;
}

void TOxNavTreeModel::RemoveNode(TOxNavNode* node)
{
    // The batch may hold this node or one below it, so it is announced before they are freed.
    AnnounceBatchedChanges();
    TOxNavNode* parent = node->Parent;
    const int row = IndexOf(node).row();
    const TBusy busy(FBusy);
    beginRemoveRows(IndexOf(parent), row, row);
    parent->Children.removeAt(row);
    // Takes the descendants out of the index as well, while their ids can still be read.
    UnindexSubtree(node);
    if (FSelected) {
        // Going up from the selected node finds out whether it is the removed node or lies
        // anywhere below it.
        for (TOxNavNode* up = FSelected; up; up = up->Parent)
            if (up == node) {
                FSelected = nullptr;
                break;
            }
    }
    ++FNodesFreed;
    delete node;
    endRemoveRows();
    // A parent whose last row has gone loses its expander.
    if (parent != FRoot.get() && parent->Children.isEmpty()) {
        parent->HasChildren = false;
        NodeChanged(parent, false);
    }
}

void TOxNavTreeModel::ForEachNode(const std::function<void(TOxNavNode*)>& call) const
{
    std::function<void(TOxNavNode*)> walk = [&](TOxNavNode* node) {
        // Walks over a copy of the list, so call may change the children of the parent. It must
        // not free the node it was given, since the walk goes on into that node's children.
        for (TOxNavNode* child : QList<TOxNavNode*>(node->Children)) {
            call(child);
            walk(child);
        }
    };
    walk(FRoot.get());
}

void TOxNavTreeModel::DeleteNavNodesOfRelship(const TOxRQId& relshipId)
{
    // Nodes of one relationship never nest, so each can go on its own.
    for (TOxNavNode* node : NavNodesOfRelship(relshipId))
        RemoveNode(node);
}

void TOxNavTreeModel::BeginNodesUpdate()
{
    // Calls may nest; the signal goes out when the first one begins and when the last one ends.
    if (FNodesUpdate++ == 0)
        Q_EMIT NodesUpdateChanged(true);
}

void TOxNavTreeModel::EndNodesUpdate()
{
    // An end without a matching begin is ignored, and the count does not go below zero.
    if (FNodesUpdate > 0 && --FNodesUpdate == 0)
        Q_EMIT NodesUpdateChanged(false);
}

void TOxNavTreeModel::BeginChangeBatch()
{
    if (FChangeBatch++ == 0 && FSource) {
        // The source is remembered so that EndLookups reaches the one whose look-ups were begun,
        // even if FSource is replaced during the batch.
        FBatchSource = FSource;
        FBatchSource->BeginLookups();
    }
}

void TOxNavTreeModel::EndChangeBatch()
{
    // An inner end only lowers the count. The look-ups are closed and the changes announced at the
    // outermost one.
    if (FChangeBatch == 0 || --FChangeBatch > 0)
        return;
    if (FBatchSource)
        std::exchange(FBatchSource, nullptr)->EndLookups();
    AnnounceBatchedChanges();
}

void TOxNavTreeModel::AnnounceBatchedChanges()
{
    if (FBatchedChanges.empty())
        return;
    // The list is emptied before the signals go out, so a handler that brings on another
    // announcement does not repeat these nodes.
    const std::vector<TOxNavNode*> nodes = std::exchange(FBatchedChanges, {});
    // The rows the nodes stand at now: their siblings may have moved since.
    std::vector<std::pair<TOxNavNode*, int>> rows;
    rows.reserve(nodes.size());
    for (TOxNavNode* node : nodes)
        if (const QModelIndex at = IndexOf(node); at.isValid())
            rows.emplace_back(node->Parent, at.row());
    // Groups the rows by parent and in ascending order, so that neighbours can be joined.
    // std::less gives pointers from different allocations a defined order.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? std::less<TOxNavNode*>()(a.first, b.first) : a.second < b.second;
    });
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        // Accepts the same row as well as the next one, since a node may have been added to the
        // batch twice. Rows 3, 3, 4 and 6 of one parent give two signals, 3 to 4 and 6.
        while (last + 1 < rows.size() && rows[last + 1].first == rows[first].first
            && rows[last + 1].second <= rows[last].second + 1)
            ++last;
        const QModelIndex parentIndex = IndexOf(rows[first].first);
        Q_EMIT dataChanged(index(rows[first].second, 0, parentIndex), index(rows[last].second, 0, parentIndex));
        first = last + 1;
    }
}

void TOxNavTreeModel::SetNodeCut(TOxNavNode* node, bool cut)
{
    // An unchanged mark causes no signal.
    if (!node || node->Cut == cut)
        return;
    node->Cut = cut;
    NodeChanged(node, false);
}

void TOxNavTreeModel::NodeChanged(TOxNavNode* node, bool recursive)
{
    if (node == FRoot.get())
        return;
    // A batch keeps node pointers, which is why ClearNodes and RemoveNode announce it before they
    // free nodes.
    if (FChangeBatch > 0) {
        FBatchedChanges.push_back(node);
    } else {
        const QModelIndex index = IndexOf(node);
        Q_EMIT dataChanged(index, index);
    }
    if (recursive)
        for (TOxNavNode* child : node->Children)
            NodeChanged(child, true);
}

// Sets one node's overlay and, if asked, that of the loaded nodes below it. Null and the invisible
// root are ignored.
void TOxNavTreeModel::SetNavNodeOverlay(TOxNavNode* node, qint32 overlay, bool recursive)
{
    if (!node || node == FRoot.get())
        return;
    ApplyOverlay(node, overlay);
    NodeChanged(node, false);
    if (recursive)
        SetChildrenOverlay(node, overlay);
}

void TOxNavTreeModel::ApplyOverlay(TOxNavNode* node, qint32 overlay)
{
    // From -1 upward the value is taken as it is, with -1 for no overlay. A lower value asks for
    // the overlay to be worked out from the item.
    if (overlay >= -1) {
        node->OverlayIndex = overlay;
        return;
    }
    try {
        auto item = FSource ? FSource->FindItem(node->ItemId) : nullptr;
        // A repository node shows its repository item's overlay.
        if (item && IsRepositoryRootId(node->ItemId.EntityId) && node->ItemType != OxItemTypeFolder)
            if (auto relship = FSource->FindRelship(node->RelshipId))
                item = FSource->FindItem(relship->GetToItemRQId());
        // An item that cannot be found is drawn as unavailable, and so is one whose look-up
        // throws.
        node->OverlayIndex = item ? GetItemOverlayIndex(item) : OxNavOverlayUnavailable;
    } catch (const std::exception&) {
        node->OverlayIndex = OxNavOverlayUnavailable;
    }
}

void TOxNavTreeModel::SetChildrenOverlay(TOxNavNode* parent, qint32 overlay)
{
    if (parent->Children.isEmpty())
        return;
    // The siblings are finished before the one signal for them goes out, and the recursion follows
    // after it. Unlike NodeChanged, this signals at once even inside a batch.
    for (TOxNavNode* child : std::as_const(parent->Children))
        ApplyOverlay(child, overlay);
    // One signal for all the siblings: each row's own would look the row up
    // among thousands of them.
    const QModelIndex parentIndex = IndexOf(parent);
    Q_EMIT dataChanged(index(0, 0, parentIndex), index(int(parent->Children.size()) - 1, 0, parentIndex));
    for (TOxNavNode* child : std::as_const(parent->Children))
        SetChildrenOverlay(child, overlay);
}

// Reads the node's relationship and item again and brings caption, pictures, expander and overlays
// up to date, the overlays also for loaded descendants. It adds and removes no rows. What can no
// longer be found is drawn as unavailable and stays in place.
void TOxNavTreeModel::RefreshNavNode(TOxNavNode* node, bool sortSiblings, bool sortChildren)
{
    if (!node || node == FRoot.get() || !FSource)
        return;
    std::shared_ptr<IOxCvRelationship> relship;
    // A top node may have been made from an item alone, and then the item id kept in the node is
    // used.
    if (!node->RelshipId.EntityId.isEmpty()) {
        relship = FSource->FindRelship(node->RelshipId);
        if (!relship) {
            SetNavNodeOverlay(node, OxNavOverlayUnavailable, true);
            return;
        }
    }
    auto item = FSource->FindItem(relship ? relship->GetToItemRQId() : node->ItemId);
    std::shared_ptr<IOxCvItem> shown = item;
    if (item && IsRepositoryItemType(item->GetItemType())) {
        // For a repository node, item remains the repository item, which gives type and pictures,
        // while shown is its root, which gives the node id and the children.
        shown = RepositoryRoot(*FSource, item);
        if (shown)
            node->ItemId = shown->GetRQId();
    }
    if (!item || !shown) {
        // The item is there but its root is out of reach, so the expander is taken away along with
        // the overlay change.
        if (item)
            node->HasChildren = false;
        SetNavNodeOverlay(node, OxNavOverlayUnavailable, true);
        return;
    }
    if (relship) {
        node->Caption = relship->GetCaption();
        node->SeqNr = relship->GetSeqNr();
    }
    node->ItemType = item->GetItemType();
    node->ImageIndex = GetItemImageIndex(item);
    node->StateImageIndex = GetItemStateImageIndex(item);
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    const bool open = controller && controller->FindInfoSvcs(shown->GetRepositoryId());
    if (!open) {
        node->OverlayIndex = OxNavOverlayUnavailable;
    } else {
        // As ApplyOverlay works it out, from the items already at hand: a
        // repository node shows its repository item's overlay.
        const bool reposNode
            = relship && IsRepositoryRootId(node->ItemId.EntityId) && node->ItemType != OxItemTypeFolder;
        try {
            node->OverlayIndex = GetItemOverlayIndex(reposNode ? item : shown);
        } catch (const std::exception&) {
            node->OverlayIndex = OxNavOverlayUnavailable;
        }
    }
    // Rows already shown keep the expander even if the item now reports no children; removing them
    // is left to the notices for their relationships.
    node->HasChildren = !NeverHasChildren(node) && (shown->GetHasChildren() || !node->Children.isEmpty());
    // Announced even when nothing shown changed: the folder list of the
    // node's item takes it as word that its content may have.
    NodeChanged(node, false);
    SetChildrenOverlay(node, open ? OxNavOverlayCompute : OxNavOverlayUnavailable);
    // Sorting comes last, because the order depends on the caption and the sequence number just
    // read.
    if (sortSiblings)
        SortChildren(node->Parent);
    if (sortChildren)
        SortChildren(node);
}

void TOxNavTreeModel::SortAll()
{
    std::function<void(TOxNavNode*)> sort = [&](TOxNavNode* node) {
        // Only loaded nodes can be sorted here; a branch opened later is sorted as it loads.
        SortChildren(node);
        for (TOxNavNode* child : node->Children)
            sort(child);
    };
    sort(FRoot.get());
}

// ---- TOxNavTreeList ----

int TOxNavTreeList::Add(TOxNavTreeRec* rec)
{
    // The list takes over the record, and Delete frees it. The returned index holds until an
    // earlier record is deleted.
    FItems.append(rec);
    return int(FItems.size() - 1);
}

int TOxNavTreeList::IndexOf(const std::function<bool(const TOxNavTreeRec*)>& match) const
{
    // Searches from the newest record to the oldest, so the latest match wins. -1 means that there
    // is none.
    for (int i = int(FItems.size()) - 1; i >= 0; --i)
        if (FItems.at(i) && match(FItems.at(i)))
            return i;
    return -1;
}

int TOxNavTreeList::IndexOfTreeView(const QObject* view) const
{
    return IndexOf([view](const TOxNavTreeRec* rec) { return rec->TreeView == view; });
}

int TOxNavTreeList::IndexOfTreeModel(const TOxNavTreeModel* model) const
{
    return IndexOf([model](const TOxNavTreeRec* rec) { return rec->TreeModel.get() == model; });
}

int TOxNavTreeList::IndexOfHoistTab(const QObject* tab) const
{
    // A null tab matches the latest record without a tab, so the argument should be a real one.
    return IndexOf([tab](const TOxNavTreeRec* rec) { return rec->HoistTabSheet == tab; });
}

int TOxNavTreeList::IndexOfRelshipRQId(const TOxRQId& id) const
{
    return IndexOf([&id](const TOxNavTreeRec* rec) { return rec->RootRelshipId == id; });
}

int TOxNavTreeList::IndexOfObserver(const TOxNavTreeObserver* observer) const
{
    return IndexOf([observer](const TOxNavTreeRec* rec) { return rec->Observer.get() == observer; });
}

void TOxNavTreeList::Delete(int index)
{
    if (index < 0 || index >= FItems.size())
        return;
    TOxNavTreeRec* rec = FItems.at(index);
    if (rec) {
        // The observer goes first: it must not hear of changes to a dying tree.
        rec->Observer.reset();
        // The nodes are cleared while the view still exists, so the view hears of the reset and
        // lets go of its indexes.
        if (rec->TreeModel)
            rec->TreeModel->ClearNodes();
        delete rec->TreeView.data();
        delete rec->DropTarget.data();
        delete rec->HoistTabSheet.data();
        // The model goes after the view that shows it.
        rec->TreeModel.reset();
        delete rec;
    }
    FItems.removeAt(index);
}

void TOxNavTreeList::Clear()
{
    // Deleting from the end leaves the indexes of the remaining records unchanged.
    while (!FItems.isEmpty())
        Delete(int(FItems.size()) - 1);
}

void OxHoistTabCaption(const QString& caption, QString& shown, QString& hint)
{
    hint = caption;
    // The caption is shortened before the ampersands are doubled, so a doubled one cannot be cut
    // in half. "Projects" has eight characters and becomes "Proj...", while "R&D" is short enough
    // and becomes "R&&D".
    shown = caption.size() < 8 ? caption : caption.left(4) + QStringLiteral("...");
    // Qt takes a single ampersand in a tab's text as the mark of a shortcut key; two of them show
    // one.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// ---- TOxNavTreeObserver ----

static const QString RepositoriesContentTopic = QStringLiteral("RepositoriesContent");

// An observer made here hears of nothing yet: SetTreeModel registers it. ProcessMessages has a
// plain default, which RegisterTopNavTree replaces with the host's own.
TOxNavTreeObserver::TOxNavTreeObserver(TOxNavTreeList* list, TOxNavTreeSource* source)
    : ProcessMessages([] { QCoreApplication::processEvents(); })
    , FList(list)
    , FSource(source)
{
}

TOxNavTreeObserver::~TOxNavTreeObserver()
{
    // Asks for an existing registry, which may be absent, so an observer destroyed late does not
    // depend on one.
    if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxNavTreeObserver::SetTreeModel(TOxNavTreeModel* model)
{
    // Setting the same model again must not register the observer twice.
    if (model == FModel)
        return;
    FModel = model;
    if (model)
        GetObsChangeCtlr()->Register(RepositoriesContentTopic, this, OxChangeKinds({ 0, 1, 2, 3, 4, 5, 6 }));
    else if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxNavTreeObserver::BeginUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::BeginUpdate(topic);
}

void TOxNavTreeObserver::EndUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    // Brackets can nest, so the waiting changes are applied when the outermost one closes.
    if (GetUpdateDepth() > 0 || FPending.isEmpty())
        return;
    // The changes of the closed bracket, in the order they came.
    const QList<TOxChangeItem> changes = std::exchange(FPending, {});
    // FPending was emptied before this call because ApplyChanges can process events, and changes
    // that arrive meanwhile must not mix with those being worked on.
    ApplyChanges(changes);
}

void TOxNavTreeObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    Q_UNUSED(topic);
    Q_UNUSED(kind);
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    // Notices with another kind of content, and those that come while no model is set, are
    // ignored.
    if (!content || !FModel)
        return;
    if (!content->ChangeItemList && !content->ChangeItem)
        return;
    // Inside a batch the changes wait for its end: dropping them would leave
    // the tree without what another thread committed. They are copied once,
    // straight into the waiting list: a bulk command's batch holds thousands.
    const bool wait = GetUpdateDepth() > 0;
    QList<TOxChangeItem> now;
    QList<TOxChangeItem>& changes = wait ? FPending : now;
    // A list takes precedence over a single item. The entries are copied because they belong to
    // the sender.
    if (content->ChangeItemList) {
        for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
            if (TOxChangeItem* item = content->ChangeItemList->GetItem(i))
                changes.append(*item);
    } else {
        changes.append(*content->ChangeItem);
    }
    if (!wait)
        ApplyChanges(changes);
}

// Applies the changes in order to the tree whose record holds this observer. An exception ends the
// run with a warning, and the changes after it are not applied.
void TOxNavTreeObserver::ApplyChanges(const QList<TOxChangeItem>& changes)
{
    if (!FModel)
        return;
    try {
        const int index = FList->IndexOfObserver(this);
        // Without a record in the list there is no root to work out paths from. That can happen
        // when the observer is registered before its record is added.
        if (index < 0)
            return;
        TOxNavTreeRec* rec = FList->GetItem(index);
        const TOxNavTreeSource::TPathCacheScope paths(*FSource);
        // Processing events below can destroy the model, and this pointer then turns null, which
        // the closing guard tests.
        const QPointer<TOxNavTreeModel> model = FModel;
        model->BeginNodesUpdate();
        const auto endUpdate = qScopeGuard([model] {
            if (model)
                model->EndNodesUpdate();
        });
        for (int i = 0; i < changes.size(); ++i) {
            HandleChangeItem(rec, changes.at(i));
            // Keeps the program responsive in a long run: events are processed after the changes
            // at index 50, 100 and so on, so a run of up to 50 changes is not interrupted.
            if (i > 0 && i % 50 == 0 && ProcessMessages) {
                // The paths worked out so far hold unless the event loop
                // changed somebody's relationships meanwhile; working one
                // out again walks all of a big folder's children.
                const quint64 generation = OxRelationshipsGeneration();
                ProcessMessages();
                if (OxRelationshipsGeneration() != generation)
                    FSource->ClearPathCache();
            }
            // The model may have been taken away while events were processed, and the next change
            // would need it.
            if (!FModel)
                return;
        }
    } catch (const std::exception& e) {
        // A tree that could not follow a change is refreshed by the user;
        // the change itself is already stored.
        qWarning("Navigation tree change not applied: %s", e.what());
    }
}

bool TOxNavTreeObserver::ShownAtEveryPath(TOxNavTreeRec* rec, const TOxChangeItem& change)
{
    // The holding item can be reached along several paths, and each of them needs its own row for
    // the relationship. Without a path the result is false, so the caller goes on to look the
    // relationship up.
    const QList<QList<TOxRQId>> paths = FSource->RelshipPathsToItem(rec->RootItemId, change.FromId);
    for (QList<TOxRQId> path : paths) {
        path.append(change.EntityId);
        if (!FModel->FindNavNodeByRelshipPath(path))
            return false;
    }
    return !paths.isEmpty();
}

void TOxNavTreeObserver::RelshipNodes(TOxNavTreeRec* rec, const std::shared_ptr<IOxCvRelationship>& relship,
    const std::function<void(const QList<TOxRQId>&)>& call)
{
    // Gives call one path for each place where the relationship belongs in the tree. If its
    // holding item is reached by [r1] and by [r5], relationship r2 gives [r1, r2] and [r5, r2].
    for (QList<TOxRQId> path : FSource->RelshipPathsToItem(rec->RootItemId, relship->GetFromItemRQId())) {
        path.append(relship->GetRQId());
        call(path);
    }
}

void TOxNavTreeObserver::UpdateHoistCaption(TOxNavTreeRec* rec, const std::shared_ptr<IOxCvRelationship>& relship)
{
    // Concerns only a tree hoisted from this very relationship, and just where it has a tab and a
    // handler to take the new caption.
    if (!(relship->GetRQId() == rec->RootRelshipId) || !rec->HoistTabSheet || !rec->OnHoistTabCaption)
        return;
    QString shown;
    QString hint;
    OxHoistTabCaption(relship->GetCaption(), shown, hint);
    rec->OnHoistTabCaption(shown, hint);
}

void TOxNavTreeObserver::RefreshItemNodes(TOxNavTreeRec* rec, const TOxRQId& itemId, bool sortIfRoot)
{
    // A changed root item may have a new sort style for its children. The root has no node of its
    // own to refresh, so the loaded tree is sorted again.
    if (sortIfRoot && itemId == rec->RootItemId) {
        FModel->SortAll();
        return;
    }
    for (const QList<TOxRQId>& path : FSource->RelshipPathsToItem(rec->RootItemId, itemId)) {
        // The node where the path leaves the root: the top-level node.
        if (path.isEmpty())
            continue;
        // Refreshing the top-level node also works out the overlays of the loaded nodes below it,
        // so a changed item deeper down is reached without a refresh of its own.
        FModel->RefreshNavNode(FModel->FindNavNodeByRelshipPath(path.mid(0, 1)), false);
    }
}

// Translates one change notice into an update of the tree. Changes that lie outside the tree are
// dropped. A hidden tree is for the most part not updated but marked, and RebuildIfPending makes
// up for it.
void TOxNavTreeObserver::HandleChangeItem(TOxNavTreeRec* rec, const TOxChangeItem& change)
{
    // With its root item gone the tree has nothing to show, and this holds for a hidden tree too.
    if (!FSource->FindItem(rec->RootItemId)) {
        FModel->ClearNodes();
        return;
    }
    if (change.ChangeKind > 6)
        return;
    const bool visible = rec->IsVisible();
    const auto defer = [rec] { rec->NeedsRebuild = true; };
    const bool isNull = change.EntityId.EntityId.isEmpty();
    // A holding relationship with both ends known is what the tree shows as a row. Those held by a
    // special folder are left out, as such a folder gets no children here.
    const bool plainTreeRelship = change.EntityKind == OxEntityKindRelationship && change.Nature == OxNatureHolding
        && !change.FromId.EntityId.isEmpty() && !change.ToId.EntityId.isEmpty()
        && !IsSpecialFolderId(change.FromId.EntityId);
    const bool lockExtn = change.EntityKind == OxEntityKindExtension && change.TypeCode == 3 && !isNull;

    switch (change.ChangeKind) {
    case 2:
        // Opens the tree down to the relationship and selects its node. With several paths the
        // last one keeps the selection. A hidden tree ignores this kind and is not marked for a
        // rebuild.
        if (visible && change.EntityKind == OxEntityKindRelationship && !isNull) {
            auto relship = FSource->FindRelship(change.EntityId);
            if (relship && !relship->GetHidden())
                RelshipNodes(rec, relship,
                    [this](const QList<TOxRQId>& path) { FModel->SelectNode(FModel->EnsureNavNodePath(path, true)); });
        }
        break;
    case 3:
        if (plainTreeRelship) {
            // Nodes a command made itself need no look-up (by the time the
            // notice comes the relationship may even be gone again).
            if (visible && ShownAtEveryPath(rec, change))
                break;
            auto relship = FSource->FindRelship(change.EntityId);
            if (!relship || relship->GetHidden())
                break;
            if (!visible) {
                defer();
                break;
            }
            // Called without show, so a branch that was not opened yet merely gets its expander.
            RelshipNodes(rec, relship, [this](const QList<TOxRQId>& path) { FModel->EnsureNavNodePath(path, false); });
        } else if (lockExtn) {
            if (!visible) {
                defer();
                break;
            }
            RefreshItemNodes(rec, change.FromId, false);
        }
        break;
    case 4:
        if (plainTreeRelship) {
            // The relationship itself may be gone by now, so the holding item's id in the notice
            // decides whether this tree is concerned at all.
            if (!FSource->FindItem(change.FromId)
                || FSource->RelshipPathsToItem(rec->RootItemId, change.FromId).isEmpty())
                break;
            if (!visible) {
                defer();
                break;
            }
            FModel->DeleteNavNodesOfRelship(change.EntityId);
        } else if (lockExtn && !change.FromId.EntityId.isEmpty()) {
            if (!FSource->FindItem(change.FromId))
                break;
            if (!visible) {
                defer();
                break;
            }
            RefreshItemNodes(rec, change.FromId, false);
        }
        break;
    case 5:
    case 6:
        if (change.EntityKind == OxEntityKindRelationship && !isNull) {
            auto relship = FSource->FindRelship(change.EntityId);
            if (!relship || relship->GetHidden())
                break;
            if (!visible) {
                defer();
                break;
            }
            // Kind 6 also sorts the siblings again, while kind 5 refreshes the node where it
            // stands.
            const bool resort = change.ChangeKind == 6;
            RelshipNodes(rec, relship, [this, resort](const QList<TOxRQId>& path) {
                if (TOxNavNode* node = FModel->FindNavNodeByRelshipPath(path)) {
                    if (resort) {
                        FModel->RefreshNavNode(node, true);
                    } else {
                        FModel->RefreshNavNode(node, false);
                    }
                }
            });
            // Comes after the rows: the caption of a hoisted tab is taken from the same
            // relationship.
            UpdateHoistCaption(rec, relship);
        } else if (change.ChangeKind == 6 && change.EntityKind == OxEntityKindItem && !isNull) {
            if (!FSource->FindItem(change.EntityId)
                || FSource->RelshipPathsToItem(rec->RootItemId, change.EntityId).isEmpty())
                break;
            if (!visible) {
                defer();
                break;
            }
            RefreshItemNodes(rec, change.EntityId, true);
        }
        break;
    default: // 0 and 1: the whole tree again
        if (!visible) {
            defer();
            break;
        }
        FModel->PopulateNavTree(rec->RootItemId);
        // Cleared once the tree has been built, so a failed build leaves an earlier mark in place.
        rec->NeedsRebuild = false;
        break;
    }
}

void TOxNavTreeObserver::RebuildIfPending(TOxNavTreeRec* rec)
{
    // Does the work that HandleChangeItem put off while the tree was hidden; without the mark, or
    // without a model, nothing happens.
    if (!rec || !rec->NeedsRebuild || !rec->TreeModel)
        return;
    rec->TreeModel->PopulateNavTree(rec->RootItemId);
    // Reached only if the tree was built; after an exception the mark stays for another try.
    rec->NeedsRebuild = false;
}

// ---- TOxIntegerMap ----

bool TOxIntegerMap::Find(qint32 key, int& index) const
{
    // A binary search that relies on the pairs being in ascending order of key, each key once.
    // index receives the key's position, or the position where it would have to be inserted.
    int low = 0;
    int high = int(FPairs.size()) - 1;
    bool found = false;
    while (high >= low) {
        const int middle = (low + high) / 2;
        if (FPairs.at(middle).first < key) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (FPairs.at(middle).first == key) {
                // With high just set to middle - 1, this ends the loop at the match. Among the
                // keys 2, 5 and 9, 5 is found at index 1, while 6 ends with index 2 and false.
                low = middle;
                found = true;
            }
        }
    }
    index = low;
    return found;
}

bool TOxIntegerMap::TryGetValue(qint32 key, qint32& value) const
{
    int index = 0;
    // A missing key leaves value as the caller set it.
    if (!Find(key, index))
        return false;
    value = FPairs.at(index).second;
    return true;
}

void TOxIntegerMap::SetValue(qint32 key, qint32 value)
{
    int index = 0;
    // A known key gets the new value in place. A new one goes in at the position Find worked out,
    // which keeps the order that the search depends on.
    if (Find(key, index))
        FPairs[index].second = value;
    else
        FPairs.insert(index, { key, value });
}
#include "moc_OxUNavTreeList.cpp"
