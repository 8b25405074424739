#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractItemModel;

// The four moves of a reader window through the thread tree.
enum class TOxDiscNav { PrevConversation, NextConversation, PrevArticle, NextArticle };

// Where the move leads from the node (column 0 rows of a thread tree, whose
// children load on demand); invalid when it leads nowhere. Children not yet
// loaded are loaded on the way.
// Previous and next conversation: the sibling before or after the thread
// root. Previous article: the deepest last descendant of the sibling before,
// else the parent. Next article: the first child, else the next node after
// the node's subtree.
QModelIndex OxDiscNavTarget(QAbstractItemModel& model, const QModelIndex& node, TOxDiscNav move);

// The first row, depth first over the rows loaded so far, whose entity id
// (the role given) equals the id exactly.
QModelIndex OxDiscFindPostingNode(const QAbstractItemModel& model, int idRole, const QString& id);

// Whether each move is possible: 2 (not yet known) for every move once
// another posting is shown, computed once on first asking and kept.
class TOxDiscNavStates {
public:
    void Reset();
    // 0 not possible, 1 possible, 2 not yet known.
    int State(TOxDiscNav move) const { return FStates[int(move)]; }
    bool Enabled(TOxDiscNav move, const std::function<bool()>& compute);

private:
    int FStates[4] = { 2, 2, 2, 2 };
};
