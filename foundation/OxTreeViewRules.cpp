/*
 * Works out where a dragged tree node would land, by comparing the depth of the node under the
 * pointer with that of its visible neighbours, using QModelIndex parent links alone.
 */
#include "OxTreeViewRules.h"

int OxNodeDepth(const QModelIndex& node)
{
    int depth = 0;
    for (QModelIndex parent = node.parent(); parent.isValid(); parent = parent.parent())
        ++depth;
    return depth;
}

TOxDropPoint OxDragMoveDropPoint(
    const QModelIndex& node, int pointerBelowTop, const QModelIndex& nextVisible, const QModelIndex& previousVisible)
{
    TOxDropPoint point;
    if (!node.isValid())
        return point;
    const int depth = OxNodeDepth(node);
    if (pointerBelowTop > 8) {
        point.LineAtBottom = true;
        if (nextVisible.isValid() && OxNodeDepth(nextVisible) > depth) {
            point.Parent = nextVisible.parent();
            point.Index = nextVisible.row();
        } else {
            point.Parent = node.parent();
            point.Index = node.row() + 1;
        }
    } else if (previousVisible.isValid() && OxNodeDepth(previousVisible) > depth) {
        point.Parent = previousVisible.parent();
        // With A's last visible child in row 2 directly above the hovered node B, the drop goes to
        // A at index 3, behind that child.
        point.Index = previousVisible.row() + 1;
    } else {
        point.Parent = node.parent();
        point.Index = node.row();
    }
    return point;
}
