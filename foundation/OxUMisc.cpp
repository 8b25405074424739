/*
 * Holds helpers for lists and trees: a timer that expands the node under a drag, a wrapping layout
 * for list items, and moving and finding selected rows. SetTargetNode restarts the timer and
 * clears FFired; Tick sets it, so a resting drag expands its node once.
 */
#include "OxUMisc.h"

#include "OxUcxGridUtils.h"

#include <QItemSelectionModel>

TOxNodeExpander::TOxNodeExpander(QObject* parent)
    : QObject(parent)
{
    FTimer.setInterval(1500);
    connect(&FTimer, &QTimer::timeout, this, &TOxNodeExpander::Tick);
}

TOxNodeExpander::~TOxNodeExpander()
{
    FTimer.stop();
}

void TOxNodeExpander::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    if (!enabled)
        FTimer.stop();
}

void TOxNodeExpander::SetTargetNode(const QModelIndex& node)
{
    if (!FEnabled || QModelIndex(FTarget) == node)
        return;
    FTarget = node;
    FTimer.stop();
    // An invalid node, when the drag is over nothing, leaves the timer stopped.
    if (node.isValid())
        FTimer.start();
    FFired = false;
}

void TOxNodeExpander::Tick()
{
    if (!FEnabled || !OnExpand || FFired)
        return;
    // Set before the call, so a tick that arrives while the handler runs does not fire again.
    FFired = true;
    OnExpand(this);
}

TOxFlowLayout OxFlowItems(
    const QList<TOxFlowItem>& items, int imageWidth, int horizontalSpacing, int verticalSpacing, int clientWidth)
{
    TOxFlowLayout layout;
    if (items.isEmpty())
        return layout;
    int x = 0;
    int y = 0;
    layout.RowCount = 1;
    for (const TOxFlowItem& item : items) {
        const int width = item.TextWidth + horizontalSpacing + (item.HasImage ? imageWidth + 2 : 0);
        // The first item of a row never wraps, so one wider than the client gets a row to itself.
        // An item that would just reach the edge does wrap: with client width 100, x at 58 and
        // width 42 starts a new row.
        if (x > 0 && x + width >= clientWidth) {
            x = 0;
            y += verticalSpacing;
            ++layout.RowCount;
        }
        layout.Positions.append(QPoint(x, y));
        x += width;
    }
    return layout;
}

void MoveListItem(QItemSelectionModel* selection, int from, int to)
{
    if (!selection || !selection->model())
        return;
    QAbstractItemModel* model = const_cast<QAbstractItemModel*>(selection->model());
    const int count = model->rowCount();
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    // Read before the move, since afterwards another row stands at this index.
    const bool selected = selection->isRowSelected(from, {});
    MoveGridRecord(model, from, to);
    if (selected)
        selection->select(model->index(to, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QModelIndex GetLastSelectedListItem(const QItemSelectionModel* selection)
{
    QModelIndex last;
    if (!selection)
        return last;
    // selectedRows promises no order, so the row numbers are compared.
    for (const QModelIndex& row : selection->selectedRows())
        if (!last.isValid() || row.row() > last.row())
            last = row;
    return last;
}
#include "moc_OxUMisc.cpp"
