#pragma once

#include <QModelIndex>

// Where a node dragged in the tree's move style lands, from the node under
// the pointer and its visible neighbours.

struct TOxDropPoint {
    // The new parent (invalid for the top level) and the index among its children.
    QModelIndex Parent;
    int Index = -1;
    // The insertion line goes at the bottom of the node's rectangle, else at its top.
    bool LineAtBottom = false;
};

// The number of ancestors of the node (0 at the top level).
int OxNodeDepth(const QModelIndex& node);

// pointerBelowTop: how far the pointer is below the top of the node's
// rectangle. More than 8 pixels drops after the node, unless the node's next
// visible node is deeper (the node is expanded): then before that child.
// Otherwise it drops before the node, unless the previous visible node is
// deeper: then after that one.
TOxDropPoint OxDragMoveDropPoint(
    const QModelIndex& node, int pointerBelowTop, const QModelIndex& nextVisible, const QModelIndex& previousVisible);
