#pragma once

#include <QPointer>
#include <QTreeView>

class TOxNavTreeModel;

// The view of a navigation tree: a tree view over its model, multi-select,
// items dragged out as the program's data object.
class TOxNavTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit TOxNavTreeView(TOxNavTreeModel* model, QWidget* parent = nullptr);

    // Held while the model's nodes are in an update; laid out once it ends.
    void doItemsLayout() override;

private:
    void NodesUpdateChanged(bool updating);

    QPointer<TOxNavTreeModel> FModel;
    bool FLayoutHeld = false;
};
