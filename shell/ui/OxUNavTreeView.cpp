#include "OxUNavTreeView.h"

#include "OxUNavTreeList.h"

#include <QHeaderView>

TOxNavTreeView::TOxNavTreeView(TOxNavTreeModel* model, QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("NavTree"));
    setModel(model);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setUniformRowHeights(true);
    // Captions are edited only when a command starts it.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}
