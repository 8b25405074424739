#pragma once

#include <QTreeView>

class TOxNavTreeModel;

// The view of a navigation tree: a tree view over its model, multi-select,
// items dragged out as the program's data object.
class TOxNavTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit TOxNavTreeView(TOxNavTreeModel* model, QWidget* parent = nullptr);
};
