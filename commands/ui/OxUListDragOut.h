#pragma once

#include "OxUDataObject.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class QAbstractItemView;

// Drags the selected entries of an item view out as a copy (attachments
// leave a list as files this way). A move with the left button held, the
// drag distance away from a press on an entry, starts the drag; the view's
// viewport is watched for it. Lives as long as the view.
class TOxListDragOut : public QObject {
    Q_OBJECT

public:
    // offer puts the formats of the selected entries on a data object.
    TOxListDragOut(QAbstractItemView* view, std::function<void(TOxDataObject* data)> offer);

    // What a drag of the selection offers; null when nothing is selected.
    std::unique_ptr<TOxDataObject> DragData() const;
    // Runs the drag of the selection (nothing selected: no drag). A failure
    // making its data is shown and no drag starts.
    void Start();
    // True while this drag runs (its own view may refuse the drop).
    bool Dragging() const { return FDragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* FView;
    std::function<void(TOxDataObject* data)> FOffer;
    QPoint FPressPoint;
    bool FDragging = false;
};
