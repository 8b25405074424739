/*
 * Works out where a move through a tree of postings leads, finds a posting by its id, and caches
 * which moves are possible. Articles are walked in display order, a parent before its children,
 * and conversations are the top-level rows. An invalid index means that there is no target.
 */
#include "OxUDiscNavigation.h"

#include <QAbstractItemModel>

namespace {

int ChildCount(QAbstractItemModel& model, const QModelIndex& node)
{
    // A model that loads lazily may report children but no rows yet; without the fetch such a node
    // would pass for a leaf.
    if (model.hasChildren(node) && model.rowCount(node) == 0 && model.canFetchMore(node))
        model.fetchMore(node);
    return model.rowCount(node);
}

QModelIndex Sibling(const QAbstractItemModel& model, const QModelIndex& node, int offset)
{
    const int row = node.row() + offset;
    if (row < 0 || row >= model.rowCount(node.parent()))
        return {};
    return model.index(row, 0, node.parent());
}

QModelIndex ThreadRoot(const QModelIndex& node)
{
    QModelIndex root = node;
    while (root.parent().isValid())
        root = root.parent();
    return root;
}

QModelIndex LastDescendant(QAbstractItemModel& model, QModelIndex node)
{
    for (int count = ChildCount(model, node); count > 0; count = ChildCount(model, node))
        node = model.index(count - 1, 0, node);
    return node;
}

// Climbs until some ancestor has a next sibling: from the last reply of thread 3 it reaches thread
// 4, and from the last thread nothing.
QModelIndex NextAfterSubtree(const QAbstractItemModel& model, QModelIndex node)
{
    for (; node.isValid(); node = node.parent())
        if (const QModelIndex next = Sibling(model, node, 1); next.isValid())
            return next;
    return {};
}

} // namespace

QModelIndex OxDiscNavTarget(QAbstractItemModel& model, const QModelIndex& at, TOxDiscNav move)
{
    if (!at.isValid())
        return {};
    // Children hang off column 0, so a cell in another column is first mapped to its row's first
    // cell.
    const QModelIndex node = at.sibling(at.row(), 0);
    switch (move) {
    case TOxDiscNav::PrevConversation:
        return Sibling(model, ThreadRoot(node), -1);
    case TOxDiscNav::NextConversation:
        return Sibling(model, ThreadRoot(node), 1);
    case TOxDiscNav::PrevArticle:
        // The article before is the deepest last reply under the previous sibling; a first child
        // goes back to its parent.
        if (const QModelIndex before = Sibling(model, node, -1); before.isValid())
            return LastDescendant(model, before);
        return node.parent();
    case TOxDiscNav::NextArticle:
        if (ChildCount(model, node) > 0)
            return model.index(0, 0, node);
        return NextAfterSubtree(model, node);
    }
    return {};
}

QModelIndex OxDiscFindPostingNode(const QAbstractItemModel& model, int idRole, const QString& id)
{
    // Depth first, and without fetching: replies the model has not loaded yet are not found.
    std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) -> QModelIndex {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex node = model.index(row, 0, parent);
            if (node.data(idRole).toString() == id)
                return node;
            if (const QModelIndex found = walk(node); found.isValid())
                return found;
        }
        return {};
    };
    return walk({});
}

void TOxDiscNavStates::Reset()
{
    for (int& state : FStates)
        state = 2;
}

bool TOxDiscNavStates::Enabled(TOxDiscNav move, const std::function<bool()>& compute)
{
    // 2 means not yet computed, 1 enabled and 0 disabled. compute runs once per move, and its
    // answer holds until Reset.
    int& state = FStates[int(move)];
    if (state == 2)
        state = compute() ? 1 : 0;
    return state == 1;
}
