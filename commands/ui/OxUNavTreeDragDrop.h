#pragma once

#include <QtGlobal>

#include <functional>

class QTreeView;
class QMimeData;
class QWidget;
class TOxMainCmdH;
class TOxTreeView;

// Hands a navigation tree view's drags and drops to the main handler: a
// drag of its selection starts through the handler (never with a system
// item), drops go to the handler's drop with the effect the keys choose,
// the tree scrolls near its edges and expands a node hovered for the delay.
// A drag from the same tree with Alt held at the drop moves the node to the
// position under the pointer (the drag-move-drop command).
void OxWireNavTreeDragDrop(TOxMainCmdH& handler, QTreeView* view);

// A tree view in the drag-move style hands its drop position to the
// drag-move-drop command.
void OxBindTreeViewDragMoveDrop(TOxMainCmdH& handler, TOxTreeView* view);

// Replaces Qt's drag loop when set (tests): the drag's data and allowed
// effects (DROPEFFECT_ bits) in, the performed effect out.
std::function<quint32(QWidget* source, QMimeData* data, quint32 allowed)>& OxNavTreeDragRunner();
