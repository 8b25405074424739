/*
 * Watches a view's viewport for a press and move that amount to a drag, then runs a copy drag with
 * data filled in by the offer callback. The event filter decides when, Start runs the drag, and
 * DragData makes what is dragged.
 */
#include "OxUListDragOut.h"

#include "OxUMCComProcsLookup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPointer>

TOxListDragOut::TOxListDragOut(QAbstractItemView* view, std::function<void(TOxDataObject* data)> offer)
    : QObject(view)
    , FView(view)
    , FOffer(std::move(offer))
{
    view->viewport()->installEventFilter(this);
}

std::unique_ptr<TOxDataObject> TOxListDragOut::DragData() const
{
    const QItemSelectionModel* selection = FView->selectionModel();
    if (!selection || selection->selectedIndexes().isEmpty())
        return nullptr;
    auto data = std::make_unique<TOxDataObject>();
    if (FOffer)
        FOffer(data.get());
    return data;
}

void TOxListDragOut::Start()
{
    std::unique_ptr<TOxDataObject> data;
    try {
        data = DragData();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        return;
    }
    if (!data)
        return;
    FDragging = true;
    // The drag's own event loop may see the view closed.
    QPointer<TOxListDragOut> self(this);
    auto* drag = new QDrag(FView);
    // The drag takes ownership of the data, hence the release; Qt deletes the QDrag itself once
    // the drag is over.
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction);
    if (self)
        FDragging = false;
}

bool TOxListDragOut::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FView->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            FPressPoint = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both axes: with a start distance of 10, a move by 6 and 4
            // starts the drag. The press point must lie on an entry, so a drag from empty space is
            // left to the view.
            if ((mouse->buttons() & Qt::LeftButton)
                && (mouse->position().toPoint() - FPressPoint).manhattanLength() >= QApplication::startDragDistance()
                && FView->indexAt(FPressPoint).isValid()) {
                Start();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
