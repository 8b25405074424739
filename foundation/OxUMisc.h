#pragma once

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTimer>

#include <functional>

class QItemSelectionModel;

// Expands the node under a drag once the drag has rested on it for the
// interval: the expand event fires once per target node, though the timer
// keeps running.
class TOxNodeExpander : public QObject {
    Q_OBJECT

public:
    explicit TOxNodeExpander(QObject* parent = nullptr);
    ~TOxNodeExpander() override;

    std::function<void(TOxNodeExpander* sender)> OnExpand;

    void SetInterval(int ms) { FTimer.setInterval(ms); }
    int Interval() const { return FTimer.interval(); }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return FEnabled; }
    QModelIndex TargetNode() const { return FTarget; }
    // Only while enabled and for another node: the pause starts again.
    void SetTargetNode(const QModelIndex& node);
    // The timer's tick.
    void Tick();

private:
    QTimer FTimer;
    QPersistentModelIndex FTarget;
    bool FEnabled = false;
    bool FFired = false;
};

// One item of a flowing list: its caption's text width and whether it shows an image.
struct TOxFlowItem {
    int TextWidth = 0;
    bool HasImage = false;
};

struct TOxFlowLayout {
    QList<QPoint> Positions;
    int RowCount = 0;
};

// Places the items in rows that wrap at the client width, each row the
// vertical spacing lower than the one before.
TOxFlowLayout OxFlowItems(
    const QList<TOxFlowItem>& items, int imageWidth, int horizontalSpacing, int verticalSpacing, int clientWidth);

// Moves a list row to another index with its values and its selected state;
// nothing when the indexes are equal or either is not a row.
void MoveListItem(QItemSelectionModel* selection, int from, int to);
// Of the selected rows, the one with the highest index; invalid when none.
QModelIndex GetLastSelectedListItem(const QItemSelectionModel* selection);
