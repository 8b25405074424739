/*
 * Holds the postings of a discussion group as a tree for Qt views and files downloaded headers
 * into it. The model owns its nodes from parent to child, loads replies on demand from a child
 * source, and keeps hashes from posting id and from referenced message id to nodes, which have to
 * follow each change of the tree. TOxDiscHeaderImporter finds a header's parent, has the store
 * create the posting, mirrors it in the model and moves earlier replies below it. LookUpHeaders
 * fills its lookup cache in one query beforehand, and EndDownload empties it. Free functions work
 * on row flags, counters and gap lists.
 */
#include "OxUDiscTreeModel.h"

#include "OxLocalize.h"
#include "OxUNewsPost.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <algorithm>

TOxDiscThreadState OxDiscNextThreadState(TOxDiscThreadState state)
{
    switch (state) {
    case dtsNone:
        return dtsWatched;
    case dtsWatched:
        return dtsIgnored;
    case dtsIgnored:
        return dtsNone;
    }
    return dtsNone;
}

// Watched wins if both bits should be set; the ColourRole in data tests them in the same order.
TOxDiscThreadState OxDiscThreadStateOf(qint32 flags)
{
    if (flags & OxDiscRowWatched)
        return dtsWatched;
    if (flags & OxDiscRowIgnored)
        return dtsIgnored;
    return dtsNone;
}

// Both bits are cleared first, so watched and ignored exclude each other while the other flags are
// kept.
qint32 OxDiscFlagsWithThreadState(qint32 flags, TOxDiscThreadState state)
{
    flags &= ~(OxDiscRowWatched | OxDiscRowIgnored);
    if (state == dtsWatched)
        flags |= OxDiscRowWatched;
    else if (state == dtsIgnored)
        flags |= OxDiscRowIgnored;
    return flags;
}

// A collapsed row also stands for the unread replies hidden below it; once expanded, those rows
// show it themselves.
bool OxDiscRowBold(qint32 flags, bool expanded)
{
    return (flags & OxDiscRowUnread) || (!expanded && (flags & OxDiscRowHasUnreadReplies));
}

// Takes off one prefix only: "Re: Re: Test" gives "Re: Test". The blank after the colon is
// required, so "Re:Test" is no reply. On false, answered is left untouched.
bool OxDiscReplySubject(const QString& subject, QString& answered)
{
    if (!subject.startsWith(QLatin1String("re: "), Qt::CaseInsensitive))
        return false;
    answered = subject.mid(4).trimmed();
    return true;
}

// Uses the parsing of TOxPost, so that stored references are split by the class that also carries
// a header's references.
QStringList OxDiscRecordReferences(const TOxCvDiscPostingRec& rec)
{
    TOxPost post;
    post.SetReferences(rec.MsgRefs);
    return post.References;
}

// Model indexes carry the address of a node, so a node must not move in memory; held by
// unique_ptr, it stays put while the vectors grow or are sorted. ChildrenLoaded means that no
// fetch is due: it is also set for rows without replies and after a failed load. Parent is a plain
// back pointer and owns nothing.
struct TOxDiscTreeModel::Node {
    std::unique_ptr<TOxQTDiscPostingRec> Rec;
    Node* Parent = nullptr;
    std::vector<std::unique_ptr<Node>> Children;
    bool ChildrenLoaded = false;
    bool Expanded = false;

    // Where the row was last found: most rows stay put.
    mutable size_t RowHint = 0;
};

TOxDiscTreeModel::TOxDiscTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
    , FRoot(std::make_unique<Node>())
{
    // The top level is filled by SetTopRecords, not by fetchMore, so ChildrenLoaded answers true
    // for an invalid index.
    FRoot->ChildrenLoaded = true;
}

TOxDiscTreeModel::~TOxDiscTreeModel() = default;

// An invalid index stands for the hidden root, as is usual in Qt models; IndexOf turns the root
// back into an invalid index.
TOxDiscTreeModel::Node* TOxDiscTreeModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : FRoot.get();
}

QModelIndex TOxDiscTreeModel::IndexOf(Node* node, int column) const
{
    if (!node || node == FRoot.get())
        return {};
    return createIndex(RowOf(node), column, node);
}

// Tries the remembered row, then a binary search, then a full scan. The hint is compared with the
// node before it is used, so a stale one costs only time. The node must have a parent, hence
// IndexOf filters out the root beforehand.
int TOxDiscTreeModel::RowOf(Node* node) const
{
    const auto& siblings = node->Parent->Children;
    const auto found = [&](size_t i) {
        node->RowHint = i;
        return int(i);
    };
    if (node->RowHint < siblings.size() && siblings[node->RowHint].get() == node)
        return int(node->RowHint);
    // Siblings stay in their order: the row lies among those that sort equal to it.
    const auto less = [&](const std::unique_ptr<Node>& a, const TOxQTDiscPostingRec* b) {
        return Less(node->Parent, a->Rec.get(), b);
    };
    const auto greater = [&](const TOxQTDiscPostingRec* a, const std::unique_ptr<Node>& b) {
        return Less(node->Parent, a, b->Rec.get());
    };
    // With sizes 10, 20, 20, 30 and a node of size 20, the bounds are rows 1 and 3, so only rows 1
    // and 2 are compared by address.
    auto first = std::lower_bound(siblings.begin(), siblings.end(), node->Rec.get(), less);
    const auto last = std::upper_bound(first, siblings.end(), node->Rec.get(), greater);
    for (auto it = first; it != last; ++it)
        if (it->get() == node)
            return found(size_t(it - siblings.begin()));
    // A record changed in place may stand out of order.
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return found(i);
    return -1;
}

QModelIndex TOxDiscTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ColumnCount || row < 0)
        return {};
    Node* node = NodeOf(parent);
    if (row >= int(node->Children.size()))
        return {};
    return createIndex(row, column, node->Children[row].get());
}

QModelIndex TOxDiscTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    return IndexOf(NodeOf(child)->Parent);
}

// Only column 0 has children, the convention of Qt's tree views; otherwise each cell of a row
// would claim the same replies.
int TOxDiscTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(NodeOf(parent)->Children.size());
}

int TOxDiscTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

// Answers true for replies that are flagged but not yet loaded, so that a view can offer to expand
// the row before they are fetched.
bool TOxDiscTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return false;
    Node* node = NodeOf(parent);
    if (!node->Children.empty())
        return true;
    return node != FRoot.get() && !node->ChildrenLoaded && node->Rec && (node->Rec->Flags & OxDiscRowHasReplies);
}

bool TOxDiscTreeModel::canFetchMore(const QModelIndex& parent) const
{
    if (!parent.isValid() || parent.column() != 0)
        return false;
    Node* node = NodeOf(parent);
    return !node->ChildrenLoaded && node->Rec && (node->Rec->Flags & OxDiscRowHasReplies) && FChildSource;
}

void TOxDiscTreeModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    Node* node = NodeOf(parent);
    // Marked first: a failed load is not retried on every paint.
    node->ChildrenLoaded = true;
    // From here to the end the replies are built aside and attached in one step, so that the view
    // gets a single insertion.
    TOxQTDiscPostingRecList list;
    if (!FChildSource->LoadPostingChildren(node->Rec->Id, list)) {
        Q_EMIT ChildrenLoadFailed(node->Rec->Id);
        return;
    }
    // The same order that Less gives below the top level; RowOf and InsertPosition search by it.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->MsgIndex < b->MsgIndex; });
    std::vector<std::unique_ptr<Node>> nodes;
    QSet<QString> taken;
    for (auto& rec : list) {
        // Of records with the same id the first is kept, which after the sort is the one with the
        // lowest MsgIndex.
        if (taken.contains(rec->Id))
            continue;
        taken.insert(rec->Id);
        auto child = std::make_unique<Node>();
        child->ChildrenLoaded = !(rec->Flags & OxDiscRowHasReplies);
        child->Rec = std::move(rec);
        child->Parent = node;
        nodes.push_back(std::move(child));
    }
    if (nodes.empty())
        return;
    // Qt wants the insertion announced before the children change, under a parent index in column
    // 0. The last row is inclusive: three nodes are rows 0 to 2.
    beginInsertRows(parent.sibling(parent.row(), 0), 0, int(nodes.size()) - 1);
    node->Children = std::move(nodes);
    for (const auto& child : node->Children)
        IndexSubtree(child.get());
    endInsertRows();
}

QVariant TOxDiscTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    Node* node = NodeOf(index);
    const TOxQTDiscPostingRec* rec = node->Rec.get();
    Node* root = node;
    // Watched and ignored are kept on the top row of a thread, so the colour and thread state of a
    // reply are read from there and not from its own flags.
    while (root->Parent != FRoot.get())
        root = root->Parent;
    const qint32 rootFlags = root->Rec ? root->Rec->Flags : 0;
    switch (role) {
    case Qt::DisplayRole:
        if (!rec)
            return {};
        switch (index.column()) {
        case colSubject:
            return rec->Subject;
        case colFrom:
            return rec->FromName;
        case colSent:
            return UtcToLocal(rec->PostDate).ToDateTime(Qt::LocalTime);
        case colSize:
            return FormatByteSize(rec->Size);
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == colSize)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    // Raw values for comparing: the size stays a number and the date is not converted to local
    // time as it is for display.
    case SortValueRole:
        if (!rec)
            return {};
        switch (index.column()) {
        case colSubject:
            return rec->Subject;
        case colFrom:
            return rec->FromName;
        case colSent:
            return rec->PostDate.ToDateTime();
        case colSize:
            return rec->Size;
        }
        return {};
    case FlagsRole:
        return rec ? rec->Flags : 0;
    case EntityIdRole:
        return rec ? rec->Id : QString();
    case BoldRole:
        return rec && OxDiscRowBold(rec->Flags, node->Expanded);
    case ColourRole:
        if (!rec)
            return int(drcNoRecord);
        if (rootFlags & OxDiscRowWatched)
            return int(drcWatched);
        if (rootFlags & OxDiscRowIgnored)
            return int(drcIgnored);
        return int(drcWindowText);
    case HasAttachmentRole:
        return rec && (rec->Flags & OxDiscRowHasAttachments);
    case ThreadStateRole:
        return int(OxDiscThreadStateOf(rootFlags));
    }
    return {};
}

QVariant TOxDiscTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case colSubject:
        return tr("Subject");
    case colFrom:
        return tr("From");
    case colSent:
        return tr("Sent");
    case colSize:
        return tr("Size");
    }
    return {};
}

Qt::ItemFlags TOxDiscTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// The one ordering shared by sort, InsertPosition and RowOf; if one of them compared differently,
// the binary searches would miss rows. Only the top level follows the chosen column. Replies stay
// in MsgIndex order whatever the user sorts by.
bool TOxDiscTreeModel::Less(Node* parent, const TOxQTDiscPostingRec* a, const TOxQTDiscPostingRec* b) const
{
    // A row without record goes last in either order.
    if (!a || !b)
        return a && !b;
    if (parent != FRoot.get())
        return a->MsgIndex < b->MsgIndex;
    int c = 0;
    switch (FSortColumn) {
    case colSubject:
        c = a->Subject.compare(b->Subject, Qt::CaseInsensitive);
        break;
    case colFrom:
        c = a->FromName.compare(b->FromName, Qt::CaseInsensitive);
        break;
    case colSent:
        c = a->PostDate < b->PostDate ? -1 : (b->PostDate < a->PostDate ? 1 : 0);
        break;
    case colSize:
        c = a->Size < b->Size ? -1 : (b->Size < a->Size ? 1 : 0);
        break;
    }
    // Descending asks for c > 0 rather than negating the ascending answer: equal rows must not be
    // less than each other in either order, as the standard algorithms require.
    return FSortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

// With sizes 10, 20, 20, 30 in ascending order, a new row of size 20 gets row 3.
int TOxDiscTreeModel::InsertPosition(Node* parent, const TOxQTDiscPostingRec* rec) const
{
    const auto& children = parent->Children;
    // After equal rows, so that rows arriving in order keep it.
    auto it = std::upper_bound(children.begin(), children.end(), rec,
        [&](const TOxQTDiscPostingRec* r, const std::unique_ptr<Node>& n) { return Less(parent, r, n->Rec.get()); });
    return int(it - children.begin());
}

// Sorts the top level only, since replies do not depend on the column. Persistent indexes, such as
// those of a selection, are carried over by way of their nodes.
void TOxDiscTreeModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    FSortColumn = column;
    FSortOrder = order;
    auto& top = FRoot->Children;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Remembered as nodes, because sorting changes the row numbers but not the node addresses; the
    // new rows are looked up from them afterwards.
    std::vector<Node*> nodes;
    for (const QModelIndex& index : before)
        nodes.push_back(NodeOf(index));
    std::stable_sort(top.begin(), top.end(), [&](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
        return Less(FRoot.get(), a->Rec.get(), b->Rec.get());
    });
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after.append(IndexOf(nodes[i], before[i].column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Besides the bold type of the row, the expanded mark tells AddPostingRow and MovePostingRow that
// the row is open and must receive new replies.
void TOxDiscTreeModel::SetExpanded(const QModelIndex& index, bool expanded)
{
    if (!index.isValid())
        return;
    Node* node = NodeOf(index);
    if (node->Expanded == expanded)
        return;
    node->Expanded = expanded;
    Q_EMIT dataChanged(IndexOf(node, 0), IndexOf(node, ColumnCount - 1), { BoldRole });
}

void TOxDiscTreeModel::Clear()
{
    beginResetModel();
    FRoot->Children.clear();
    // The hashes hold bare node pointers and have to go together with the nodes. The reference
    // index is built anew when next asked for.
    FById.clear();
    FByReference.clear();
    FReferencesIndexed = false;
    endResetModel();
}

// Replaces the whole tree and takes over the records; null ones are skipped. Rows flagged with
// replies start unloaded and are filled by fetchMore.
void TOxDiscTreeModel::SetTopRecords(TOxQTDiscPostingRecList records)
{
    beginResetModel();
    FRoot->Children.clear();
    FById.clear();
    FByReference.clear();
    FReferencesIndexed = false;
    for (auto& rec : records) {
        if (!rec)
            continue;
        auto node = std::make_unique<Node>();
        node->ChildrenLoaded = !(rec->Flags & OxDiscRowHasReplies);
        node->Rec = std::move(rec);
        node->Parent = FRoot.get();
        FRoot->Children.push_back(std::move(node));
    }
    std::stable_sort(FRoot->Children.begin(), FRoot->Children.end(),
        [&](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
            return Less(FRoot.get(), a->Rec.get(), b->Rec.get());
        });
    FById.reserve(qsizetype(FRoot->Children.size()));
    // The reference index is off at this point, so this fills FById alone.
    for (const auto& node : FRoot->Children)
        IndexSubtree(node.get());
    endResetModel();
}

// Copies of the records, including flags changed since they were loaded; they stay valid after
// Clear.
TOxQTDiscPostingRecList TOxDiscTreeModel::TopRecords() const
{
    TOxQTDiscPostingRecList list;
    for (const auto& node : FRoot->Children)
        if (node->Rec)
            list.push_back(std::make_unique<TOxQTDiscPostingRec>(*node->Rec));
    return list;
}

// Depth first, a row before its own replies and before the next sibling, over loaded rows only.
// The cost grows with the tree, so the lookup by id comes here only for an id with several rows.
TOxDiscTreeModel::Node* TOxDiscTreeModel::FindNode(Node* from, const QString& id) const
{
    for (const auto& child : from->Children) {
        if (child->Rec && child->Rec->Id == id)
            return child.get();
        if (Node* found = FindNode(child.get(), id))
            return found;
    }
    return nullptr;
}

TOxDiscTreeModel::Node* TOxDiscTreeModel::FindNode(const QString& id) const
{
    const auto range = FById.equal_range(id);
    if (range.first == range.second)
        return nullptr;
    // Several rows of one id: the first at any level, as the walk finds it.
    if (std::next(range.first) != range.second)
        return FindNode(FRoot.get(), id);
    return *range.first;
}

// Covers the node and its loaded descendants. References are entered only if their index already
// exists; otherwise EnsureReferenceIndex picks the nodes up later.
void TOxDiscTreeModel::IndexSubtree(Node* node)
{
    if (node->Rec) {
        FById.insert(node->Rec->Id, node);
        if (FReferencesIndexed)
            IndexReferences(node);
    }
    for (const auto& child : node->Children)
        IndexSubtree(child.get());
}

// Must run while the nodes exist and their records are unchanged, because the keys to remove are
// read from the records again.
void TOxDiscTreeModel::UnindexSubtree(Node* node)
{
    if (node->Rec) {
        FById.remove(node->Rec->Id, node);
        if (FReferencesIndexed)
            UnindexReferences(node);
    }
    for (const auto& child : node->Children)
        UnindexSubtree(child.get());
}

void TOxDiscTreeModel::IndexReferences(Node* node)
{
    if (!node->Rec || node->Rec->MsgRefs.isEmpty())
        return;
    const QStringList references = OxDiscRecordReferences(*node->Rec);
    // A message id repeated in one reference list is entered once, or WaitingReplies would name
    // the row twice.
    for (const QString& reference : references)
        if (!FByReference.contains(reference, node))
            FByReference.insert(reference, node);
}

void TOxDiscTreeModel::UnindexReferences(Node* node)
{
    if (!node->Rec || node->Rec->MsgRefs.isEmpty())
        return;
    for (const QString& reference : OxDiscRecordReferences(*node->Rec))
        FByReference.remove(reference, node);
}

// Made when first asked for: a group only shown never pays for parsing its references.
void TOxDiscTreeModel::EnsureReferenceIndex() const
{
    if (FReferencesIndexed)
        return;
    FReferencesIndexed = true;
    auto* self = const_cast<TOxDiscTreeModel*>(this);
    // FById has an entry for each indexed node with a record, so this reaches loaded replies as
    // well as top rows.
    for (auto it = FById.cbegin(); it != FById.cend(); ++it)
        self->IndexReferences(it.value());
}

QModelIndex TOxDiscTreeModel::FindRow(const QString& id) const
{
    return IndexOf(FindNode(id));
}

const TOxQTDiscPostingRec* TOxDiscTreeModel::Record(const QModelIndex& index) const
{
    return index.isValid() ? NodeOf(index)->Rec.get() : nullptr;
}

bool TOxDiscTreeModel::ChildrenLoaded(const QModelIndex& index) const
{
    return NodeOf(index)->ChildrenLoaded;
}

QModelIndex TOxDiscTreeModel::ThreadRoot(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    Node* node = NodeOf(index);
    while (node->Parent != FRoot.get())
        node = node->Parent;
    return IndexOf(node);
}

// Returns an invalid index when no row was added: for a null record, an unknown or unopened
// parent, or an id already under that parent. The parent is flagged as having replies even if it
// is unopened, so that it can be expanded. MakePosting uses the result to choose between model and
// store when it looks for waiting replies.
QModelIndex TOxDiscTreeModel::AddPostingRow(std::unique_ptr<TOxQTDiscPostingRec> rec, const QString& parentId)
{
    if (!rec)
        return {};
    Node* parent = FRoot.get();
    if (!parentId.isEmpty()) {
        parent = FindNode(parentId);
        if (!parent)
            return {};
        if (parent->Rec && !(parent->Rec->Flags & OxDiscRowHasReplies)) {
            parent->Rec->Flags |= OxDiscRowHasReplies;
            const QModelIndex left = IndexOf(parent, 0);
            Q_EMIT dataChanged(left, left.siblingAtColumn(ColumnCount - 1), { FlagsRole });
        }
        // An unopened row loads all its children from the store when opened.
        if (!parent->ChildrenLoaded && !parent->Expanded)
            return {};
    }
    // Duplicates are refused per parent only; the same id may have a row under another parent.
    for (auto [it, end] = FById.equal_range(rec->Id); it != end; ++it)
        if ((*it)->Parent == parent)
            return {};
    const int row = InsertPosition(parent, rec.get());
    auto node = std::make_unique<Node>();
    node->Rec = std::move(rec);
    node->Parent = parent;
    node->ChildrenLoaded = !(node->Rec->Flags & OxDiscRowHasReplies);
    // Kept as a plain pointer, since the owning pointer is moved into the parent's list below.
    Node* added = node.get();
    beginInsertRows(IndexOf(parent), row, row);
    parent->Children.insert(parent->Children.begin() + row, std::move(node));
    // Lets the IndexOf at the end find the row without a search.
    added->RowHint = size_t(row);
    IndexSubtree(added);
    endInsertRows();
    RefreshUnreadReplies(parent);
    return IndexOf(added);
}

// Removes the row together with its loaded replies; where an id has several rows, only the one
// FindNode picks goes.
bool TOxDiscTreeModel::DeletePostingRow(const QString& id)
{
    Node* node = FindNode(id);
    if (!node)
        return false;
    Node* parent = node->Parent;
    const int row = RowOf(node);
    beginRemoveRows(IndexOf(parent), row, row);
    // Before the erase, which destroys the nodes the hashes still point at.
    UnindexSubtree(node);
    parent->Children.erase(parent->Children.begin() + row);
    endRemoveRows();
    return true;
}

void TOxDiscTreeModel::UpdatePostingRow(const TOxQTDiscPostingRec& rec)
{
    ReplacePostingRow(rec.Id, rec);
}

// Rewrites each row of the id in place, also under a new id when rec carries one. The row is not
// sorted again even if its sort value changed; the full scan in RowOf covers that case.
void TOxDiscTreeModel::ReplacePostingRow(const QString& id, const TOxQTDiscPostingRec& rec)
{
    // A copied list, because the loop removes and inserts entries of the same hash.
    const QList<Node*> nodes = FById.values(id);
    for (Node* child : nodes) {
        if (!child->Rec)
            continue;
        const bool hadReplies = child->Rec->Flags & OxDiscRowHasReplies;
        // The old id and references leave the hashes before the record is overwritten, since the
        // reference keys are read from it.
        FById.remove(id, child);
        if (FReferencesIndexed)
            UnindexReferences(child);
        *child->Rec = rec;
        FById.insert(rec.Id, child);
        if (FReferencesIndexed)
            IndexReferences(child);
        // The new record may come without the flag; a row that had replies keeps it, so that it
        // can still be expanded.
        if (hadReplies || !child->Children.empty())
            child->Rec->Flags |= OxDiscRowHasReplies;
        // The flags of a top row colour its whole thread, so the loaded replies have to be
        // repainted too.
        if (child->Parent == FRoot.get())
            EmitThreadChanged(child);
        else
            Q_EMIT dataChanged(IndexOf(child, 0), IndexOf(child, ColumnCount - 1));
    }
}

// Moves a row with its subtree; the hashes need no update, as they map to nodes and the node
// survives the move. If the target has no row or is unopened, the row is only taken out, and the
// target's replies come from the store when it is opened. The store therefore has to know of the
// move first.
void TOxDiscTreeModel::MovePostingRow(const QString& id, const QString& newParentId)
{
    Node* node = FindNode(id);
    Node* target = FindNode(newParentId);
    if (!node)
        return;
    if (!target || !(target->ChildrenLoaded || target->Expanded)) {
        DeletePostingRow(id);
        return;
    }
    if (target->Rec && !(target->Rec->Flags & OxDiscRowHasReplies)) {
        target->Rec->Flags |= OxDiscRowHasReplies;
        Q_EMIT dataChanged(IndexOf(target, 0), IndexOf(target, ColumnCount - 1), { FlagsRole });
    }
    Node* from = node->Parent;
    const int fromRow = RowOf(node);
    int toRow = InsertPosition(target, node->Rec.get());
    if (!beginMoveRows(IndexOf(from), fromRow, fromRow, IndexOf(target), toRow)) {
        DeletePostingRow(id);
        return;
    }
    std::unique_ptr<Node> owned = std::move(from->Children[fromRow]);
    from->Children.erase(from->Children.begin() + fromRow);
    // Qt counts the destination before the removal. Moving row 1 in front of row 4 under the same
    // parent is announced as 4, but once row 1 is erased the place is 3.
    if (from == target && toRow > fromRow)
        --toRow;
    owned->Parent = target;
    target->Children.insert(target->Children.begin() + toRow, std::move(owned));
    endMoveRows();
}

// One signal for each group of siblings, from first to last row, because a dataChanged range has
// to lie under a single parent.
void TOxDiscTreeModel::EmitThreadChanged(Node* root)
{
    Q_EMIT dataChanged(IndexOf(root, 0), IndexOf(root, ColumnCount - 1));
    std::function<void(Node*)> walk = [&](Node* node) {
        if (node->Children.empty())
            return;
        Q_EMIT dataChanged(
            IndexOf(node->Children.front().get(), 0), IndexOf(node->Children.back().get(), ColumnCount - 1));
        for (const auto& child : node->Children)
            walk(child.get());
    };
    walk(root);
}

// The state goes to the top row of the thread, whichever of its rows is given. Only the model's
// record changes here; no store is written.
void TOxDiscTreeModel::SetThreadState(const QModelIndex& index, TOxDiscThreadState state)
{
    const QModelIndex rootIndex = ThreadRoot(index);
    if (!rootIndex.isValid())
        return;
    Node* root = NodeOf(rootIndex);
    if (!root->Rec)
        return;
    root->Rec->Flags = OxDiscFlagsWithThreadState(root->Rec->Flags, state);
    EmitThreadChanged(root);
}

// Climbs from the node towards the root, deriving each flag from the direct replies. It stops at
// the first row whose flag is already right, since nothing above it can change through it. A row
// whose replies are not loaded keeps the flag it came with, as there is nothing to count. Reading
// the last unread reply thus clears the flag upwards until a row with another unread reply is met.
void TOxDiscTreeModel::RefreshUnreadReplies(Node* node)
{
    for (; node && node != FRoot.get(); node = node->Parent) {
        if (!node->Rec || !node->ChildrenLoaded)
            return;
        const bool unreadBelow = std::any_of(node->Children.begin(), node->Children.end(), [](const auto& child) {
            return child->Rec && (child->Rec->Flags & (OxDiscRowUnread | OxDiscRowHasUnreadReplies));
        });
        const qint32 flags = unreadBelow ? node->Rec->Flags | OxDiscRowHasUnreadReplies
                                         : node->Rec->Flags & ~OxDiscRowHasUnreadReplies;
        if (flags == node->Rec->Flags)
            return;
        node->Rec->Flags = flags;
        Q_EMIT dataChanged(IndexOf(node, 0), IndexOf(node, ColumnCount - 1), { FlagsRole, BoldRole });
    }
}

int TOxDiscTreeModel::SetPostingsUnread(const QStringList& ids, bool unread)
{
    int changed = 0;
    QStringList done;
    for (const QString& id : ids) {
        if (done.contains(id))
            continue;
        done.append(id);
        Node* node = FindNode(id);
        if (!node || !node->Rec || bool(node->Rec->Flags & OxDiscRowUnread) == unread)
            continue;
        // Only rows whose bit differs from the wanted state get here, so flipping it sets or
        // clears it correctly.
        node->Rec->Flags ^= OxDiscRowUnread;
        ++changed;
        Q_EMIT dataChanged(IndexOf(node, 0), IndexOf(node, ColumnCount - 1), { FlagsRole, BoldRole });
        // Starts at the parent: the row's own flag for unread replies depends on its children, not
        // on whether it is read itself.
        RefreshUnreadReplies(node->Parent);
    }
    return changed;
}

// Collects whole threads from the loaded rows, the top row first and each row before its replies.
// Two ids from one thread give it only once, because ids already in the result are skipped.
QStringList TOxDiscTreeModel::ConversationIds(const QStringList& ids) const
{
    QStringList result;
    std::function<void(Node*)> walk = [&](Node* node) {
        if (node->Rec && !result.contains(node->Rec->Id))
            result.append(node->Rec->Id);
        for (const auto& child : node->Children)
            walk(child.get());
    };
    for (const QString& id : ids) {
        Node* node = FindNode(id);
        if (!node)
            continue;
        while (node->Parent != FRoot.get())
            node = node->Parent;
        walk(node);
    }
    return result;
}

// Walks the top rows in their present order, so among threads with equal subjects the current
// sorting decides which is found.
QModelIndex TOxDiscTreeModel::FindReplySubjectRow(const QString& subject) const
{
    QString answered;
    if (!OxDiscReplySubject(subject, answered))
        return {};
    for (const auto& node : FRoot->Children)
        if (node->Rec && node->Rec->Subject.compare(answered, Qt::CaseInsensitive) == 0)
            return IndexOf(node.get());
    return {};
}

// Finds the rows directly under the parent, or at the top level for an empty parentId, that name
// msgId anywhere in their references. The result holds ids and not indexes, so a caller can move
// rows while going through it.
QStringList TOxDiscTreeModel::WaitingReplies(const QString& parentId, const QString& msgId) const
{
    QStringList ids;
    Node* parent = parentId.isEmpty() ? FRoot.get() : FindNode(parentId);
    if (!parent || msgId.isEmpty())
        return ids;
    EnsureReferenceIndex();
    QList<Node*> waiting;
    for (auto [it, end] = FByReference.equal_range(msgId); it != end; ++it)
        if ((*it)->Parent == parent)
            waiting << *it;
    // In row order, as the rows show.
    std::sort(waiting.begin(), waiting.end(), [this](Node* a, Node* b) { return RowOf(a) < RowOf(b); });
    for (Node* node : waiting)
        ids.append(node->Rec->Id);
    return ids;
}

// A server count of 0 counts as not yet set and is taken from serverMsgCount. From empty counters,
// with 100 on the server, 5 made and 2 missing, the result is 98 on the server, 5 unread and 5
// downloaded. The server count never ends up below the downloaded one.
void OxDiscUpdateCounters(TOxDiscGroupCounters& counters, qint32 serverMsgCount, int made, int missing)
{
    if (counters.SvrMsgCount == 0)
        counters.SvrMsgCount = serverMsgCount;
    counters.SvrMsgCount -= missing;
    if (made > 0) {
        counters.NumUnread += made;
        counters.NumDownloaded += made;
    }
    if (counters.SvrMsgCount < counters.NumDownloaded)
        counters.SvrMsgCount = counters.NumDownloaded;
}

// Held at zero: 2 unread with a delta of -5 gives 0.
void OxDiscAddUnread(TOxDiscGroupCounters& counters, int delta)
{
    counters.NumUnread = std::max(0, counters.NumUnread + delta);
}

// With the default texts, 1, 1 and 3 give "1 message, 1 unread. 3 messages not downloaded."; the
// second sentence is left out when nothing is outstanding.
QString OxDiscGroupStatusText(qint32 downloaded, qint32 unread, qint64 notDownloaded)
{
    const auto messages = [](qint64 n) {
        return n == 1 ? GetLocalizedText(1371, QStringLiteral("message"))
                      : GetLocalizedText(1372, QStringLiteral("messages"));
    };
    QString text = QString::number(downloaded) + QLatin1Char(' ') + messages(downloaded) + QStringLiteral(", ")
        + QString::number(unread) + QLatin1Char(' ') + GetLocalizedText(1374, QStringLiteral("unread"))
        + QLatin1Char('.');
    if (notDownloaded > 0)
        text += QLatin1Char(' ') + QString::number(notDownloaded) + QLatin1Char(' ') + messages(notDownloaded)
            + QLatin1Char(' ') + GetLocalizedText(1373, QStringLiteral("not downloaded")) + QLatin1Char('.');
    return text;
}

// Gaps below low are dropped and the articles above the highest known one become a new gap. For a
// range of 50 to 60, a known 55 adds 56 to 60, while a known 10 is first raised to 49 and adds 50
// to 60. msgIndexHigh is not raised to high here; MakePosting does that in its own field as
// headers are taken.
void OxDiscApplyGroupRange(TOxMsgGapList& gaps, qint32& msgIndexHigh, qint32 low, qint32 high)
{
    if (low >= 0)
        gaps.RemoveRange(-1, low - 1);
    if (msgIndexHigh < high) {
        if (msgIndexHigh < low - 1)
            msgIndexHigh = low - 1;
        gaps.AddRange(msgIndexHigh + 1, high);
    }
}

TOxDiscHeaderImporter::TOxDiscHeaderImporter(IOxDiscPostingStore& store, TOxDiscTreeModel& model)
    : FStore(store)
    , FModel(model)
{
}

// The cache has to be asked before FAbsent: a posting made during the download is entered in the
// cache but stays listed as absent. FAbsent spares the store a query for ids the batch lookup did
// not find.
bool TOxDiscHeaderImporter::Lookup(const QString& msgId, QString& postingId)
{
    auto it = FCache.constFind(msgId);
    if (it != FCache.constEnd()) {
        postingId = *it;
        return true;
    }
    TOxQTDiscPostingRec rec;
    if (FAbsent.contains(msgId) || !FStore.FindPostingByMsgId(msgId, rec))
        return false;
    FCache.insert(msgId, rec.Id);
    postingId = rec.Id;
    return true;
}

// Asks the store once for the message ids and references of a batch, instead of once for each. The
// cache grows from batch to batch, while FAbsent describes the latest batch only.
void TOxDiscHeaderImporter::LookUpHeaders(const std::vector<TOxPost*>& headers)
{
    FAbsent.clear();
    QStringList wanted;
    QSet<QString> asked;
    const auto want = [&](const QString& msgId) {
        if (!msgId.isEmpty() && !FCache.contains(msgId) && !asked.contains(msgId)) {
            asked.insert(msgId);
            wanted << msgId;
        }
    };
    for (const TOxPost* header : headers) {
        want(header->MessageId);
        for (const QString& reference : header->References)
            want(reference);
    }
    if (wanted.isEmpty())
        return;
    for (const TOxQTDiscPostingRec& rec : FStore.FindPostingsByMsgIds(wanted)) {
        FCache.insert(rec.MsgId, rec.Id);
        asked.remove(rec.MsgId);
    }
    // Found ids were taken out above, so what remains was asked for and is not in the store.
    FAbsent = std::move(asked);
}

// With a gap of 50 to 60 and article 57, normal mode leaves 50 to 56, dropping everything from the
// article upwards; gap mode takes out 57 alone and leaves 50 to 56 and 58 to 60. A header already
// known returns false, yet its gap is closed as well.
bool TOxDiscHeaderImporter::AddPostingFromHeader(const TOxPost& header)
{
    if (!GapMode)
        Gaps.RemoveRange(header.ArticleNo, std::numeric_limits<qint32>::max());
    const bool made = MakePosting(header);
    // Only once taken: a header whose posting could not be made is asked for again.
    if (GapMode)
        Gaps.RemoveRange(header.ArticleNo, header.ArticleNo);
    return made;
}

// Returns false, changing nothing, if the message id is already known. Otherwise the store creates
// the posting first and the model follows, so the row carries the id the store gave it.
bool TOxDiscHeaderImporter::MakePosting(const TOxPost& header)
{
    QString found;
    if (Lookup(header.MessageId, found))
        return false;

    QString parentId;
    bool parentMissing = !header.References.isEmpty();
    // Goes from the last reference, the nearest ancestor, back to the start of the thread and
    // takes the first one known. With references A, B, C and only B known, the posting goes under
    // B and parentMissing stays true, because C is still lacking.
    for (int i = header.References.size() - 1; i >= 0; --i) {
        QString parent;
        if (Lookup(header.References[i], parent)) {
            parentId = parent;
            parentMissing = i != header.References.size() - 1;
            break;
        }
    }
    if (parentId.isEmpty() && header.References.isEmpty()) {
        // Only the first matching thread is tried, as the tree shows it now.
        const TOxQTDiscPostingRec* rec = FModel.Record(FModel.FindReplySubjectRow(header.Subject));
        QString stored;
        // The row is used only if the lookup gives the same posting id, so that the store is not
        // handed a parent from an outdated row.
        if (rec && Lookup(rec->MsgId, stored) && stored == rec->Id)
            parentId = rec->Id;
    }

    TOxQTDiscPostingRec rec;
    FStore.CreatePosting(parentId, header, parentMissing, rec);
    // Entered at once, so that later headers of the same download find this posting as a parent or
    // as already present.
    FCache.insert(header.MessageId, rec.Id);
    ++FMade;
    if (header.ArticleNo > MsgIndexHigh)
        MsgIndexHigh = header.ArticleNo;
    if (header.ArticleNo < MsgIndexLow)
        MsgIndexLow = header.ArticleNo;

    const QModelIndex added = FModel.AddPostingRow(std::make_unique<TOxQTDiscPostingRec>(rec), parentId);
    // When the row was added, or belongs to the top level, the model can name the replies waiting
    // beside it. Under an unopened parent there are no rows to search, so the store's own list of
    // children is used.
    if (added.isValid() || parentId.isEmpty()) {
        for (const QString& replyId : FModel.WaitingReplies(parentId, header.MessageId)) {
            if (replyId == rec.Id)
                continue;
            // A reply that came early was filed under its nearest known ancestor. With references
            // A and B and only A known, it stood under A; now that B has arrived under A, the
            // reply moves below B. The store goes first, because MovePostingRow may drop a row and
            // rely on a later load.
            FStore.MovePosting(replyId, parentId, rec.Id);
            FModel.MovePostingRow(replyId, rec.Id);
        }
    } else {
        TOxQTDiscPostingRecList siblings;
        FStore.PostingChildren(parentId, siblings);
        for (const auto& sibling : siblings)
            if (sibling->Id != rec.Id && OxDiscRecordReferences(*sibling).contains(header.MessageId))
                FStore.MovePosting(sibling->Id, parentId, rec.Id);
    }
    return true;
}

// Ends a download and starts the count again at zero. The lookups are dropped because the store
// may change before the next one; gaps and article bounds are left as they are.
int TOxDiscHeaderImporter::EndDownload()
{
    FCache.clear();
    FAbsent.clear();
    const int made = FMade;
    FMade = 0;
    return made;
}

// Maps each replaced posting id to the record that was kept. The cache is corrected along with the
// rows, so that later headers are not filed under a replaced id; message ids not cached are left
// to the next lookup.
void TOxDiscHeaderImporter::PostingsMerged(const QHash<QString, TOxQTDiscPostingRec>& kept)
{
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        FModel.ReplacePostingRow(it.key(), it.value());
        if (FCache.contains(it.value().MsgId))
            FCache.insert(it.value().MsgId, it.value().Id);
    }
}
