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
}
