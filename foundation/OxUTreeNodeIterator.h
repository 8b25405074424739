#pragma once

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>

#include <memory>

class QItemSelectionModel;

// A neutral view of one item of a control, and an iterator over such items,
// so that code can walk a level of a tree without knowing the control.

// The role under which a node keeps its data pointer.
constexpr int OxNodeDataRole = Qt::UserRole + 0x4F00;

class TOxIteratedControlItem {
public:
    virtual ~TOxIteratedControlItem() = default;
    virtual int GetIndex() const = 0;
    virtual bool GetSelected() const = 0;
    virtual void* GetData() const = 0;
    virtual void SetData(void* data) = 0;
};

class TOxControlItemIterator {
public:
    virtual ~TOxControlItemIterator() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    // Owned by the iterator, valid until the next move.
    virtual TOxIteratedControlItem* CurrentItem() = 0;
    virtual bool IsDone() const = 0;
};

// One node of a tree model: its row among its siblings, whether the selection
// holds it, and its data pointer (OxNodeDataRole).
class TOxIteratedTreeNodeControlItem : public TOxIteratedControlItem {
public:
    explicit TOxIteratedTreeNodeControlItem(QItemSelectionModel* selection = nullptr);

    QModelIndex Node() const { return FNode; }
    void SetNode(const QModelIndex& node) { FNode = node; }

    int GetIndex() const override;
    bool GetSelected() const override;
    void* GetData() const override;
    void SetData(void* data) override;

private:
    QPersistentModelIndex FNode;
    QPointer<QItemSelectionModel> FSelection;
};

// The start node and the siblings after it, in order.
class TOxTreeNodeSiblingIterator : public TOxControlItemIterator {
public:
    explicit TOxTreeNodeSiblingIterator(const QModelIndex& start, QItemSelectionModel* selection = nullptr);

    void First() override;
    void Next() override;
    TOxIteratedControlItem* CurrentItem() override { return &FItem; }
    bool IsDone() const override { return !FItem.Node().isValid(); }

private:
    QPersistentModelIndex FStart;
    TOxIteratedTreeNodeControlItem FItem;
};
