/*
 * Runs drag and drop for a navigation tree view through an event filter on its viewport, so the
 * view's own drag code is left out. A left press and a long enough move start a drag through the
 * main handler, which calls back to run the drag loop. On the receiving side, entering fixes what
 * kind of data is dragged, each move decides for the row under the pointer, and the drop hands the
 * node to the handler by one of three routes. Hover expansion runs beside this on a polling timer
 * and ends with the leave or the drop.
 */
#include "OxUNavTreeDragDrop.h"

#include "OxDataModule.h"
#include "OxPanePageCtrls.h"
#include "OxTreeView.h"
#include "OxTreeViewRules.h"
#include "OxUClipFormats.h"
#include "OxUCvItem.h"
#include "OxUDataObject.h"
#include "OxUDropRules.h"
#include "OxUDropSource.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace {

Qt::DropActions QtActions(quint32 bits)
{
    Qt::DropActions actions;
    if (bits & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (bits & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    if (bits & DROPEFFECT_LINK)
        actions |= Qt::LinkAction;
    return actions;
}

// The reverse direction, from Qt's actions to effect bits. TargetMoveAction counts as a move as
// well, and several actions give several bits: copy and link together give 1 | 4 = 5.
quint32 EffectBits(Qt::DropActions actions)
{
    quint32 bits = 0;
    if (actions & Qt::CopyAction)
        bits |= DROPEFFECT_COPY;
    if (actions & (Qt::MoveAction | Qt::TargetMoveAction))
        bits |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        bits |= DROPEFFECT_LINK;
    return bits;
}

// Takes a single effect, not a set. A combination such as copy and move matches no case and ends
// as IgnoreAction, the same as no effect.
Qt::DropAction QtAction(quint32 effect)
{
    switch (effect) {
    case DROPEFFECT_COPY:
        return Qt::CopyAction;
    case DROPEFFECT_MOVE:
        return Qt::MoveAction;
    case DROPEFFECT_LINK:
        return Qt::LinkAction;
    default:
        return Qt::IgnoreAction;
    }
}

// A missing data module counts as exiting too. The drag handlers ask this before they go to the
// main handler.
bool Exiting()
{
    return !DM1() || DM1()->IsExiting();
}

// The frame around the node a drop would go to, drawn over the tree's
// viewport; the tree's own drawing (selection, cut nodes) stays as it is.
class TDropHighlight : public QWidget {
public:
    explicit TDropHighlight(QWidget* viewport)
        : QWidget(viewport)
    {
        setObjectName(QStringLiteral("navTreeDropHighlight"));
        // Mouse events must pass through to the viewport, since the event filter watches that
        // widget and not this one.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor fill = palette().color(QPalette::Highlight);
        // The pen takes the colour before its alpha is lowered, so the border is solid while the
        // fill lets the row's text show through.
        painter.setPen(QPen(fill, 2));
        fill.setAlpha(60);
        painter.setBrush(fill);
        // The 2 pixel pen is centred on the rectangle's edge, so the rectangle is drawn one pixel
        // in; otherwise the outer half of the frame would be cut off.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

class TNavTreeDragDrop : public QObject {
public:
    // The view is the parent and so the owner. The expansion delay is read from the handler's
    // hover timer once, here; a later change of that interval does not reach this object.
    TNavTreeDragDrop(TOxMainCmdH& handler, QTreeView* view)
        : QObject(view)
        , FHandler(&handler)
        , FView(view)
        , FExpander(handler.HoverTimer().interval())
    {
        FHighlight = new TDropHighlight(view->viewport());
        FClock.start();
        // A pointer held still may bring no more move events, so the delay is polled. A node
        // therefore opens up to about 50 ms after it is due.
        FExpandTimer.setInterval(50);
        connect(&FExpandTimer, &QTimer::timeout, this, [this] { ExpandDue(); });
    }

protected:
    // Returning true keeps the drag events from the view, whose own handling would otherwise
    // answer them again. Presses go on to the view, and moves do too unless they start a drag.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!FHandler || !FView || watched != FView->viewport())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return Press(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return Move(static_cast<QMouseEvent*>(event));
        case QEvent::DragEnter:
            DragEnter(static_cast<QDragEnterEvent*>(event));
            return true;
        case QEvent::DragMove:
            DragMove(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::DragLeave:
            StopHover();
            FHighlight->hide();
            return true;
        case QEvent::Drop:
            Drop(static_cast<QDropEvent*>(event));
            return true;
        default:
            return false;
        }
    }

private:
    TOxNavTreeModel* Model() const { return qobject_cast<TOxNavTreeModel*>(FView->model()); }
    TOxNavNode* NodeAt(const QPoint& point, QModelIndex* at = nullptr) const
    {
        const QModelIndex index = FView->indexAt(point);
        if (at)
            *at = index;
        return index.isValid() && Model() ? Model()->NodeOf(index) : nullptr;
    }

    // Remembers where a drag could start and lets the view go on to select the row. Another
    // button, or a press on blank space, leaves an invalid index, and then no move starts a drag.
    bool Press(QMouseEvent* mouse)
    {
        FPressIndex = mouse->button() == Qt::LeftButton
            ? QPersistentModelIndex(FView->indexAt(mouse->position().toPoint()))
            : QPersistentModelIndex();
        FPressPoint = mouse->position().toPoint();
        return false;
    }

    bool Move(QMouseEvent* mouse)
    {
        // The distance is the sum of both axes: with a start distance of 10, a move of 6 across
        // and 3 down is still a click, 6 and 4 starts the drag.
        if (!(mouse->buttons() & Qt::LeftButton) || !FPressIndex.isValid()
            || (mouse->position().toPoint() - FPressPoint).manhattanLength() < QApplication::startDragDistance())
            return false;
        // Forgotten before the drag runs, so one press starts at most one drag.
        FPressIndex = QPersistentModelIndex();
        if (Exiting())
            return true;
        FHandler->HoverTimer().stop();
        try {
            FHandler->NavTreeStartDrag(FView);
        } catch (const std::exception& error) {
            // An exception must not leave a Qt event handler, so it ends here: the drag state is
            // cleared first, then the message is shown.
            FHandler->ClearDragState();
            ShowExceptionMessage(error);
        }
        return true;
    }

    // Settles what holds for the whole drag: whether the data is acceptable, whether it is a page
    // tab, whether it is the program's own items and of which types. The moves and the drop only
    // read these. When exiting, FAcceptable stays false, so they refuse as well.
    void DragEnter(QDragEnterEvent* event)
    {
        FAcceptable = false;
        if (Exiting()) {
            event->ignore();
            return;
        }
        const QMimeData* data = event->mimeData();
        FTabDrag = data && data->hasFormat(TPanePageCtrls::TabMimeType);
        if (FTabDrag) {
            FAcceptable = true;
            FProgramItems = false;
            FItemTypes = 1u << OxItemTypeFile;
            event->acceptProposedAction();
            FExpandTimer.start();
            // The enter event is also a move event, so the first row gets its check, highlight and
            // hover at once.
            DragMove(event);
            KeepTaken(event);
            return;
        }
        FProgramItems = data && !FHandler->IsBrowserTextDrag(data, event->source())
            && DataObjectHasFormat(data, GetClipboardFormatId(CFSTR_CVITEMS));
        // The mask has one bit per item type. It starts as a file and stays so for foreign data,
        // or when the types cannot be fetched from the program's own items.
        FItemTypes = 1u << OxItemTypeFile;
        if (FProgramItems) {
            TOxFormatEtc types;
            types.Format = GetClipboardFormatId(CFSTR_CVITEMTYPES);
            QByteArray bytes;
            if (GetDataObjectData(data, types, false, bytes) == S_OK)
                OxDwordFromBytes(bytes, FItemTypes);
        }
        FAcceptable = TOxMainCmdH::HasAcceptedDropFormat(data) || FHandler->IsBrowserTextDrag(data, event->source());
        if (!FAcceptable) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        FExpandTimer.start();
        DragMove(event);
        KeepTaken(event);
    }

    // The row the pointer comes in over may refuse the drop (a system folder,
    // blank space) while another row takes it. Refused on entry, the drag
    // would get no further moves from Qt for the whole of its way over the
    // tree, so it stays taken and each move decides for its own row.
    static void KeepTaken(QDragEnterEvent* event)
    {
        if (!event->isAccepted())
            event->acceptProposedAction();
    }

    // Works out the row's answer anew each time, since both the row and the keys held may have
    // changed. The order is hover, effect, permission, highlight, scrolling.
    void DragMove(QDragMoveEvent* event)
    {
        if (Exiting() || !FAcceptable) {
            event->ignore();
            return;
        }
        const QPoint point = event->position().toPoint();
        QModelIndex index;
        TOxNavNode* node = NodeAt(point, &index);
        FHoverIndex = index;
        // The node's internal pointer serves as its identity for the expander. The second argument
        // is false for blank space, a node already open and one without children, so there is
        // nothing to expand.
        FExpander.Hover(index.isValid() ? index.internalPointer() : nullptr,
            index.isValid() && !FView->isExpanded(index) && FView->model()->hasChildren(index), FClock.elapsed());
        // Must come before the permission check: TabEffect also sets FTabMode, which the check for
        // a tab passes on.
        const quint32 effect = FTabDrag ? TabEffect(event) : Effect(event);
        bool allowed = effect != DROPEFFECT_NONE;
        if (allowed && FTabDrag) {
            try {
                allowed = FHandler->CanDropOnNavNode(FView, node, nullptr, FItemTypes, FTabMode, nullptr, nullptr);
            } catch (const std::exception&) {
                // A check that throws counts as a refusal. A message here could come up again with
                // every move of the pointer.
                allowed = false;
            }
        } else if (allowed) {
            try {
                const quint8 mode = TOxMainCmdH::DropEffectToPasteMode(effect);
                // The dragged nodes and relationships are passed only when a tree started the
                // drag; for data from elsewhere there are none to compare with the target.
                const bool fromTree = FHandler->DragSourceTree != nullptr;
                allowed = fromTree
                    ? FHandler->CanDropOnNavNode(FView, node, FHandler->DragSourceTree, FItemTypes, mode,
                        &FHandler->DraggedNodes, &FHandler->DraggedRelships)
                    : FHandler->CanDropOnNavNode(FView, node, nullptr, FItemTypes, mode, nullptr, nullptr);
            } catch (const std::exception&) {
                allowed = false;
            }
        }
        if (allowed) {
            event->setDropAction(QtAction(effect));
            // The answer is given for the row's rectangle, which lets Qt leave out further moves
            // inside it. Over blank space the rectangle is empty.
            event->accept(FView->visualRect(index));
        } else {
            event->ignore();
        }
        // A node moved within its own tree shows no target.
        if (allowed && index.isValid() && FHandler->DragSourceTree != FView) {
            FHighlight->setGeometry(FView->visualRect(index));
            FHighlight->show();
            FHighlight->raise();
        } else {
            FHighlight->hide();
        }
        // Scrolls one step per move, and does so over a row that refuses the drop too, so that a
        // row out of sight can still be reached.
        const TOxDragScroll scroll = OxDragAutoScroll(point, FView->viewport()->size());
        if (scroll.Lines != 0)
            FView->verticalScrollBar()->triggerAction(
                scroll.Lines < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
        if (scroll.Columns != 0)
            FView->horizontalScrollBar()->triggerAction(
                scroll.Columns < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    }

    // A page tab: Ctrl copies its content, else it is linked (filed as the
    // drop decides); the effect only picks the cursor.
    quint32 TabEffect(const QDropEvent* event)
    {
        const TOxTabDragFeedback feedback = OxTabDragFeedback(event->modifiers(), false, true);
        // Kept as a side effect for CanDropOnNavNode and for TabDrop, which uses the mode left by
        // the last move.
        FTabMode = feedback.PasteMode;
        const quint32 wanted = feedback.Cursor == OxCursorCopy ? DROPEFFECT_COPY : DROPEFFECT_LINK;
        const quint32 offered = EffectBits(event->possibleActions());
        // If the source does not offer the wanted effect, a move stands in for it where offered.
        // Without Ctrl, an offer of copy and move gives move; an offer of copy alone gives no
        // effect, and the row refuses.
        return offered & wanted ? wanted : offered & DROPEFFECT_MOVE;
    }

    quint32 Effect(const QDropEvent* event) const
    {
        return OxDropEffectByKeys(event->modifiers(), EffectBits(event->possibleActions()), FProgramItems);
    }

    // Takes one of three routes: a page tab, a move to an exact position with Alt, or the
    // handler's general drop. Hovering is stopped first, so no expansion falls due while the drop
    // is being carried out.
    void Drop(QDropEvent* event)
    {
        StopHover();
        FHighlight->hide();
        if (Exiting() || !FAcceptable) {
            event->ignore();
            return;
        }
        QModelIndex index;
        const QPoint point = event->position().toPoint();
        TOxNavNode* node = NodeAt(point, &index);
        if (FTabDrag) {
            TabDrop(event, node);
            return;
        }
        // The exact position needs a single node dragged within this same tree and a row under the
        // pointer. If one of these is lacking, Alt is no bar and the drop takes the general route.
        if ((event->modifiers() & Qt::AltModifier) && FHandler->DragSourceTree == FView
            && FHandler->DraggedNodes.size() == 1 && index.isValid()) {
            DropAtPosition(event, index, point);
            return;
        }
        // Worked out again from the drop event, as the keys may have changed since the last move.
        const quint32 effect = Effect(event);
        event->setDropAction(QtAction(effect));
        event->accept();
        FHandler->AddDropUndoEntry(
            FHandler->TopTreeDropTargetDrop(FView, node, effect, event->mimeData(), event->source()));
    }

    void TabDrop(QDropEvent* event, TOxNavNode* node)
    {
        bool valid = false;
        // The tab's data is a number written as text. Text that is no number gives -1, the same
        // value as when no tab is being dropped.
        const int control = event->mimeData()->data(TPanePageCtrls::TabMimeType).toInt(&valid);
        // The drop is accepted but reported as no action, so the source does not take its content
        // as moved away.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        FHandler->DroppedTabControl = valid ? control : -1;
        // The control number is valid only during the call below. The guard resets it when that
        // call throws too, and first checks that the handler still exists.
        const auto cleanup = qScopeGuard([this] {
            if (FHandler)
                FHandler->DroppedTabControl = -1;
        });
        FHandler->AddDropUndoEntry(FHandler->NavTreeDragDrop(FView, node, FTabMode == 1, event->modifiers()));
    }

    void DropAtPosition(QDropEvent* event, const QModelIndex& index, const QPoint& point)
    {
        // The pointer's height is passed relative to the row: at y 126 over a row starting at 120
        // it is 6. The neighbouring rows go along to settle the parent and index.
        const TOxDropPoint at = OxDragMoveDropPoint(
            index, point.y() - FView->visualRect(index).top(), FView->indexBelow(index), FView->indexAbove(index));
        // An invalid parent index stands for the top level and becomes null.
        TOxNavNode* parent = at.Parent.isValid() ? Model()->NodeOf(at.Parent) : nullptr;
        TOxNavNode* node = FHandler->DraggedNodes.first();
        // Nothing moves in the drag itself: the command puts the node there.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        FHandler->RunDragMoveDrop(FView, node, parent, at.Index);
    }

    void ExpandDue()
    {
        const void* due = FExpander.Due(FClock.elapsed());
        // The node that is due must still be the one hovered. If its row has been removed, the
        // persistent index is invalid and nothing is expanded.
        if (due && FHoverIndex.isValid() && FHoverIndex.internalPointer() == due)
            FView->expand(FHoverIndex);
    }

    void StopHover()
    {
        FExpander.Stop();
        FExpandTimer.stop();
        FHoverIndex = QPersistentModelIndex();
    }

    // Guarded pointer, because the view, and this object with it, may outlive the handler.
    QPointer<TOxMainCmdH> FHandler;
    QPointer<QTreeView> FView;
    TOxNodeExpander FExpander;
    QTimer FExpandTimer;
    QElapsedTimer FClock;
    QPersistentModelIndex FHoverIndex;
    // Owned by the viewport as its child widget.
    TDropHighlight* FHighlight = nullptr;
    // The row of a left press that may still become a drag, else invalid. Persistent, so it
    // follows changes to the model between press and move.
    QPersistentModelIndex FPressIndex;
    QPoint FPressPoint;
    bool FAcceptable = false;
    bool FTabDrag = false;
    quint8 FTabMode = 0;
    bool FProgramItems = false;
    quint32 FItemTypes = 0;
};

// The drag loop the handler calls, returning the one effect performed. It takes ownership of the
// data object, which is gone when the call returns.
quint32 RunDrag(QObject* tree, TOxDataObject* data)
{
    std::unique_ptr<TOxDataObject> owned(data);
    TOxDropSource source;
    source.DropEffects = OxDropEffectBit(oxdeCopy) | OxDropEffectBit(oxdeMove) | OxDropEffectBit(oxdeLink);
    // The formats move to the source's own data object, so the render callback has to go with them
    // for formats that are filled in on request.
    source.OnRenderFormat = owned->GetOnRenderFormat();
    owned->MoveFormatsTo(*source.GetDataObject());
    auto* widget = qobject_cast<QWidget*>(tree);
    // Capturing the runner by reference works because it is a static that outlives the drag. Only
    // the loop is replaced; the data and the allowed effects are prepared the same way.
    if (auto& runner = OxNavTreeDragRunner())
        source.RunDrag = [&runner, widget](QMimeData* dragged, Qt::DropActions allowed) {
            return QtAction(runner(widget, dragged, EffectBits(allowed)));
        };
    if (!source.Execute(widget))
        return DROPEFFECT_NONE;
    return OxDropEffectsToBits(OxDropEffectBit(source.GetDropEffect()));
}

} // namespace

std::function<quint32(QWidget* source, QMimeData* data, quint32 allowed)>& OxNavTreeDragRunner()
{
    // Returned by reference, so callers install a runner by assigning to the result. While it is
    // empty, RunDrag leaves the drag to Qt.
    static std::function<quint32(QWidget*, QMimeData*, quint32)> runner;
    return runner;
}

void OxWireNavTreeDragDrop(TOxMainCmdH& handler, QTreeView* view)
{
    // A second filter on the same viewport would handle each drop twice, so the view is marked
    // once wired and later calls return here.
    if (!view || view->property("navTreeDragDropWired").toBool())
        return;
    view->setProperty("navTreeDragDropWired", true);
    // The drags start here, through the handler, not by the view.
    view->setDragEnabled(false);
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    // The view owns the filter object. It sits on the viewport because mouse and drag events of a
    // scrolling view arrive there.
    view->viewport()->installEventFilter(new TNavTreeDragDrop(handler, view));
    handler.OnRunDrag = &RunDrag;
}

void OxBindTreeViewDragMoveDrop(TOxMainCmdH& handler, TOxTreeView* view)
{
    if (!view)
        return;
    // The callback stays with the view, so it holds a guarded pointer and does nothing once the
    // handler is gone.
    QPointer<TOxMainCmdH> main = &handler;
    view->OnDragMoveDrop = [main](QObject* sender, const QModelIndex& node, int index, const QModelIndex& parent) {
        auto* tree = qobject_cast<QAbstractItemView*>(sender);
        // The tree is taken from the sender. With another kind of model there are no navigation
        // nodes to move, and the drop is ignored.
        auto* model = tree ? qobject_cast<TOxNavTreeModel*>(tree->model()) : nullptr;
        if (!main || !model)
            return;
        main->RunDragMoveDrop(tree, model->NodeOf(node), parent.isValid() ? model->NodeOf(parent) : nullptr, index);
    };
}
