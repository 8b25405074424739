/*
 * Walks one tree level from a start node onward, moving a single reused item whose persistent
 * index follows its node when rows shift.
 */
#include "OxUTreeNodeIterator.h"

#include <QItemSelectionModel>

TOxIteratedTreeNodeControlItem::TOxIteratedTreeNodeControlItem(QItemSelectionModel* selection)
    : FSelection(selection)
{
}

int TOxIteratedTreeNodeControlItem::GetIndex() const
{
    return FNode.isValid() ? FNode.row() : -1;
}

bool TOxIteratedTreeNodeControlItem::GetSelected() const
{
    // The guarded pointer turns null once the selection model is destroyed, giving false.
    return FSelection && FNode.isValid() && FSelection->isSelected(FNode);
}

void* TOxIteratedTreeNodeControlItem::GetData() const
{
    return FNode.isValid() ? FNode.data(OxNodeDataRole).value<void*>() : nullptr;
}

void TOxIteratedTreeNodeControlItem::SetData(void* data)
{
    // An index exposes its model as const, so writing needs the cast.
    if (FNode.isValid())
        const_cast<QAbstractItemModel*>(FNode.model())->setData(FNode, QVariant::fromValue(data), OxNodeDataRole);
}

TOxTreeNodeSiblingIterator::TOxTreeNodeSiblingIterator(const QModelIndex& start, QItemSelectionModel* selection)
    : FStart(start)
    , FItem(selection)
{
    First();
}

void TOxTreeNodeSiblingIterator::First()
{
    FItem.SetNode(FStart);
}

void TOxTreeNodeSiblingIterator::Next()
{
    const QModelIndex node = FItem.Node();
    // With three rows, row 2 asks for row 3 and gets an invalid index, which ends the walk.
    FItem.SetNode(node.isValid() ? node.siblingAtRow(node.row() + 1) : QModelIndex());
}
