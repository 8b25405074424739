/*
 * Extends QTreeView with a double click the owner can refuse and with a drag style of its own. In
 * the dsDragMove style startDrag records the node and blocks in the drag's event loop. Meanwhile
 * the enter and move events go through DragOver, which keeps the drop point and the line's height
 * for paintEvent. dropEvent hands node and drop point to OnDragMoveDrop, and ClearLine takes the
 * line away. In the default style the drag handlers pass straight to QTreeView.
 */
#include "OxTreeView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

TOxTreeView::TOxTreeView(QWidget* parent)
    : QTreeView(parent)
{
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void TOxTreeView::SetDragStyle(TOxDragStyle style)
{
    FDragStyle = style;
    // The insertion line stands in for the drop highlight.
    setDropIndicatorShown(style == dsDefault);
}

void TOxTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex node = indexAt(event->position().toPoint());
    // Nothing would toggle here, so the owner is not asked.
    if (!node.isValid() || !model()->hasChildren(node) || !itemsExpandable()) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    // On the expand button the platform toggles as always; on the label the
    // owner may refuse.
    const QRect label = visualRect(node);
    // Everything left of the label counts as the button, indentation included: with the label
    // starting at 40, a click at 25 toggles without asking.
    const bool onButton = event->position().toPoint().x() < label.left();
    bool allow = true;
    if (!onButton && OnExpandCollapseWithDblClick)
        OnExpandCollapseWithDblClick(this, node, allow);
    if (allow) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    // Refused: the double click still reaches its listeners, without the toggle.
    const bool expands = expandsOnDoubleClick();
    // The base class reads this property while handling the event, so it is off just for that call
    // and then gets its earlier value back, which may itself have been false.
    setExpandsOnDoubleClick(false);
    QTreeView::mouseDoubleClickEvent(event);
    setExpandsOnDoubleClick(expands);
}

void TOxTreeView::mousePressEvent(QMouseEvent* event)
{
    FMultiSelectWasOn = false;
    QTreeView::mousePressEvent(event);
}

// In the drag-move style one node is dragged, the current one, whatever else is selected. Multiple
// selection is narrowed to single for the length of the drag, so the old mode must be read before
// the change. The base version is bypassed because it would remove the dragged rows after a
// completed move, which is the owner's work here.
void TOxTreeView::startDrag(Qt::DropActions supportedActions)
{
    if (FDragStyle != dsDragMove) {
        QTreeView::startDrag(supportedActions);
        return;
    }
    if (selectionMode() == QAbstractItemView::ExtendedSelection
        || selectionMode() == QAbstractItemView::MultiSelection) {
        FMultiSelectWasOn = true;
    }
    const QAbstractItemView::SelectionMode mode = selectionMode();
    // Kept as a persistent index, since the owner may move rows in the model while exec is still
    // running.
    FDraggedNode = currentIndex();
    if (FMultiSelectWasOn)
        setSelectionMode(QAbstractItemView::SingleSelection);
    if (FDraggedNode.isValid()) {
        auto* drag = new QDrag(this);
        drag->setMimeData(model()->mimeData({ QModelIndex(FDraggedNode) }));
        // Returns only when the drag is over, after any drop on this view. The cleanup below
        // therefore also serves drags that were cancelled or ended elsewhere.
        drag->exec(Qt::MoveAction);
    }
    ClearLine();
    if (FMultiSelectWasOn)
        setSelectionMode(mode);
    FDraggedNode = QPersistentModelIndex();
}

void TOxTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (FDragStyle != dsDragMove) {
        QTreeView::dragEnterEvent(event);
        return;
    }
    event->acceptProposedAction();
    DragOver(event->position().toPoint());
}

void TOxTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (FDragStyle != dsDragMove) {
        QTreeView::dragMoveEvent(event);
        return;
    }
    event->acceptProposedAction();
    DragOver(event->position().toPoint());
}

void TOxTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (FDragStyle != dsDragMove) {
        QTreeView::dragLeaveEvent(event);
        return;
    }
    ClearLine();
}

void TOxTreeView::dropEvent(QDropEvent* event)
{
    if (FDragStyle != dsDragMove) {
        QTreeView::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // FDraggedNode is valid only for a drag begun in this view, so drops from other sources are
    // not reported. The call must come before the resets below, which wipe its arguments.
    if (OnDragMoveDrop && FDraggedNode.isValid() && FDropPoint.Index >= 0)
        OnDragMoveDrop(this, FDraggedNode, FDropPoint.Index, FDropPoint.Parent);
    // The owner moves the node; the view's own drop handling must not move it too.
    event->setDropAction(Qt::IgnoreAction);
    FDraggedNode = QPersistentModelIndex();
    ClearLine();
}

// For a row from y 40 to 59 and the pointer at 47, the rule gets offset 7 and the line goes to 40
// or 59. The drop point is stored even when the line stays put, since the same height can stand
// for another place.
void TOxTreeView::DragOver(const QPoint& position)
{
    const QModelIndex node = indexAt(position);
    // Over the empty area the last line and drop point remain, and a drop there uses them.
    if (!node.isValid())
        return;
    const QRect rect = visualRect(node);
    FDropPoint = OxDragMoveDropPoint(node, position.y() - rect.top(), indexBelow(node), indexAbove(node));
    const int y = FDropPoint.LineAtBottom ? rect.bottom() : rect.top();
    if (y != FLineY) {
        FLineY = y;
        FLineShown = true;
        viewport()->update();
    }
}

void TOxTreeView::ClearLine()
{
    // -1 matches no visible row edge, so the next drag over a row draws its line afresh.
    FLineY = -1;
    FDropPoint = TOxDropPoint();
    if (FLineShown) {
        FLineShown = false;
        viewport()->update();
    }
}

// The line goes on after the base class has painted, or the rows would cover it. It is two pixels
// thick, y and y + 1, and the arrowhead offsets are centred on that pair: -2 to 3 in the outer
// column, -1 to 2 in the next.
void TOxTreeView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!FLineShown || FLineY < 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Highlight));
    const int y = FLineY;
    const int right = viewport()->width() - 1;
    painter.drawLine(0, y, right, y);
    painter.drawLine(0, y + 1, right, y + 1);
    // A small arrowhead at each end, pointing inwards.
    for (const auto& [x, inward] : { std::pair { 0, 1 }, std::pair { right, -1 } }) {
        for (const int dy : { -2, -1, 1, 2, 3 })
            painter.drawPoint(x, y + dy);
        for (const int dy : { -1, 1, 2 })
            painter.drawPoint(x + inward, y + dy);
    }
}
#include "moc_OxTreeView.cpp"
