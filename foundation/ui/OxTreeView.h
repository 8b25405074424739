#pragma once

#include "OxTreeViewRules.h"

#include <QTreeView>

#include <functional>

enum TOxDragStyle { dsDefault, dsDragMove };

using TOxECWithDblClickEvent = std::function<void(QObject* sender, const QModelIndex& node, bool& allow)>;
using TOxDragMoveDropEvent
    = std::function<void(QObject* sender, const QModelIndex& node, int index, const QModelIndex& parent)>;

// The program's tree view. A double click on a node's label may be refused
// its expanding or collapsing (a double click on the expand button always
// toggles). In the drag-move style a dragged node shows an insertion line
// between nodes instead of a drop highlight, and the drop reports where the
// node should go; moving it is the owner's work.
class TOxTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit TOxTreeView(QWidget* parent = nullptr);

    TOxDragStyle DragStyle() const { return FDragStyle; }
    void SetDragStyle(TOxDragStyle style);
    TOxECWithDblClickEvent OnExpandCollapseWithDblClick;
    TOxDragMoveDropEvent OnDragMoveDrop;

    // The drop point of the drag now in progress; Index -1 when none.
    const TOxDropPoint& DropPoint() const { return FDropPoint; }
    int InsertionLineY() const { return FLineY; }
    QModelIndex DraggedNode() const { return FDraggedNode; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void DragOver(const QPoint& position);
    void ClearLine();

    TOxDragStyle FDragStyle = dsDefault;
    QPersistentModelIndex FDraggedNode;
    TOxDropPoint FDropPoint;
    int FLineY = -1;
    bool FLineShown = false;
    bool FMultiSelectWasOn = false;
};
