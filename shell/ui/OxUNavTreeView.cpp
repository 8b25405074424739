#include "OxUNavTreeView.h"

#include "OxUNavTreeList.h"

#include <QHeaderView>

TOxNavTreeView::TOxNavTreeView(TOxNavTreeModel* model, QWidget* parent)
    : QTreeView(parent)
    , FModel(model)
{
    setObjectName(QStringLiteral("NavTree"));
    setModel(model);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setUniformRowHeights(true);
    // Captions are edited only when a command starts it.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (model) {
        connect(model, &TOxNavTreeModel::NodesUpdateChanged, this, &TOxNavTreeView::NodesUpdateChanged);
        if (model->InNodesUpdate())
            NodesUpdateChanged(true);
    }
}

void TOxNavTreeView::doItemsLayout()
{
    // Each pause of a burst for the event loop would lay out every shown row
    // again (a removed row drops the whole layout). The layout stays due, so
    // the view's row handlers keep skipping their own work until it runs.
    if (FModel && FModel->InNodesUpdate() && model() == FModel) {
        FLayoutHeld = true;
        scheduleDelayedItemsLayout();
        return;
    }
    FLayoutHeld = false;
    QTreeView::doItemsLayout();
}

void TOxNavTreeView::NodesUpdateChanged(bool updating)
{
    // Nothing is painted from rows that are not laid out.
    setUpdatesEnabled(!updating);
    // A held layout runs at once: whoever follows the update (an expansion,
    // a selection) finds the rows where they are.
    if (!updating && FLayoutHeld)
        executeDelayedItemsLayout();
}
#include "moc_OxUNavTreeView.cpp"
