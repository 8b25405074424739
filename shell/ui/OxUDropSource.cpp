/*
 * Runs drags of a data object through Qt and translates drop effects between three forms: the
 * program's set, the DROPEFFECT bits and Qt's actions. Execute turns the allowed set into Qt
 * actions, hands the formats to a fresh object for the drag, and turns the performed action back
 * into the set that GetDropEffect reads. The cursors shown meanwhile are painted on first use and
 * cached by number. Two small routines at the end write and read the system clipboard.
 */
#include "OxUDropSource.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

// The set has bit n for enum value n, so its numbers differ from the result: copy and link are 2 +
// 8 = 10 in the set and become 1 + 4 = 5. The bit of oxdeNone has no counterpart and drops out.
quint32 OxDropEffectsToBits(TOxDropEffects effects)
{
    quint32 bits = 0;
    if (effects & OxDropEffectBit(oxdeCopy))
        bits |= DROPEFFECT_COPY;
    if (effects & OxDropEffectBit(oxdeMove))
        bits |= DROPEFFECT_MOVE;
    if (effects & OxDropEffectBit(oxdeLink))
        bits |= DROPEFFECT_LINK;
    return bits;
}

// The way back: 5 becomes 10 again. Bits other than these three are ignored.
TOxDropEffects OxBitsToDropEffects(quint32 bits)
{
    TOxDropEffects effects = 0;
    if (bits & DROPEFFECT_COPY)
        effects |= OxDropEffectBit(oxdeCopy);
    if (bits & DROPEFFECT_MOVE)
        effects |= OxDropEffectBit(oxdeMove);
    if (bits & DROPEFFECT_LINK)
        effects |= OxDropEffectBit(oxdeLink);
    return effects;
}

// The order of the list decides when several bits are set: move with link gives move.
TOxDropEffect OxSingleDropEffect(TOxDropEffects effects)
{
    for (const TOxDropEffect effect : { oxdeCopy, oxdeMove, oxdeLink })
        if (effects & OxDropEffectBit(effect))
            return effect;
    return oxdeNone;
}

static Qt::DropActions ToQtActions(quint32 bits)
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

static quint32 FromQtAction(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return DROPEFFECT_COPY;
    case Qt::MoveAction:
    // With TargetMoveAction the target has moved the data itself; here it still counts as a move.
    case Qt::TargetMoveAction:
        return DROPEFFECT_MOVE;
    case Qt::LinkAction:
        return DROPEFFECT_LINK;
    default:
        return DROPEFFECT_NONE;
    }
}

TOxDropSource::TOxDropSource(QObject* owner)
    : QObject(owner)
    , FDataObject(std::make_unique<TOxDataObject>())
{
}

TOxDropSource::~TOxDropSource() = default;

bool TOxDropSource::Execute(QWidget* dragSource)
{
    const quint32 allowed = OxDropEffectsToBits(DropEffects);
    // exec runs an event loop of its own, from which Execute can be entered again; FDragging turns
    // that call away. A refused call leaves the effect of the last drag in place.
    if (FDragging || FDataObject->FormatCount() == 0 || allowed == 0)
        return false;
    FDragging = true;
    FEffects = 0;
    // Qt frees the data of a drag when the drag ends, so the drag gets the
    // formats and this source's own object is left empty for the next drag.
    auto* data = new TOxDataObject;
    FDataObject->MoveFormatsTo(*data);
    // Placeholders are rendered on demand through the new object, so the callback goes there. It
    // captures this source, which must live as long as the data can be asked for; without a
    // handler the request fails with E_UNEXPECTED.
    data->SetOnRenderFormat(
        [this](TOxDataObject* sender, const TOxFormatEtc& format, TOxStgMedium& medium, bool& release) -> HRESULT {
            return OnRenderFormat ? OnRenderFormat(sender, format, medium, release) : E_UNEXPECTED;
        });
    Qt::DropAction performed = Qt::IgnoreAction;
    // Without a QDrag nobody takes the data over, so it is freed here. In the other branch
    // setMimeData passes it to the drag, which Qt deletes itself.
    if (RunDrag) {
        performed = RunDrag(data, ToQtActions(allowed));
        delete data;
    } else {
        auto* drag = new QDrag(dragSource);
        drag->setMimeData(data);
        OxSetDragCursors(drag);
        performed = drag->exec(ToQtActions(allowed));
    }
    FDragging = false;
    FDataObject->ClearFormats();
    const quint32 effect = FromQtAction(performed);
    if (effect == DROPEFFECT_NONE)
        return false;
    FEffects = OxBitsToDropEffects(effect);
    // Called after FDragging is down and FEffects is set, so the handler can read the effect or
    // start another drag.
    if (OnAfterDrop)
        OnAfterDrop(this, GetDropEffect() != oxdeNone);
    return true;
}

namespace {

QPixmap DrawDragCursor(int cursorId)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(0.5, 0.5);
    arrow.lineTo(0.5, 17);
    arrow.lineTo(4.5, 13);
    arrow.lineTo(7.5, 19.5);
    arrow.lineTo(10, 18.5);
    arrow.lineTo(7, 12);
    arrow.lineTo(12.5, 12);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    // The sign sits in a box below and right of the arrow.
    const QRectF box(14.5, 18.5, 13, 12);
    painter.setBrush(Qt::white);
    painter.drawRect(box);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    // The centre is (14.5 + 6.5, 18.5 + 6) = (21, 24.5). The plus thus runs from 17 to 25 across
    // and from 20.5 to 28.5 down, inside the box. Moving the box moves the signs with it.
    const QPointF c = box.center();
    switch (cursorId) {
    case 111: // copy: a plus
        painter.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
        break;
    case 112: // move: the empty box
        break;
    case 113: { // link: a bent arrow
        QPainterPath bend;
        bend.moveTo(c.x() - 4, c.y() + 4);
        bend.quadTo(c.x() - 4, c.y() - 3, c.x() + 3, c.y() - 3);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(bend);
        painter.drawLine(QPointF(c.x() + 3, c.y() - 3), QPointF(c.x(), c.y() - 6));
        painter.drawLine(QPointF(c.x() + 3, c.y() - 3), QPointF(c.x(), c.y()));
        break;
    }
    case 117: // rearrange: up and down
        painter.drawLine(QPointF(c.x(), c.y() - 4.5), QPointF(c.x(), c.y() + 4.5));
        painter.drawLine(QPointF(c.x() - 3, c.y() - 1.5), QPointF(c.x(), c.y() - 4.5));
        painter.drawLine(QPointF(c.x() + 3, c.y() - 1.5), QPointF(c.x(), c.y() - 4.5));
        painter.drawLine(QPointF(c.x() - 3, c.y() + 1.5), QPointF(c.x(), c.y() + 4.5));
        painter.drawLine(QPointF(c.x() + 3, c.y() + 1.5), QPointF(c.x(), c.y() + 4.5));
        break;
    default:
        return {};
    }
    return pixmap;
}

} // namespace

QPixmap OxDragCursorPixmap(int cursorId)
{
    // Kept for the life of the program. A null result is not stored, so an unknown number is tried
    // anew on each call.
    static QHash<int, QPixmap> drawn;
    auto found = drawn.constFind(cursorId);
    if (found != drawn.constEnd())
        return *found;
    const QPixmap pixmap = DrawDragCursor(cursorId);
    if (!pixmap.isNull())
        drawn.insert(cursorId, pixmap);
    return pixmap;
}

void OxSetDragCursors(QDrag* drag)
{
    drag->setDragCursor(OxDragCursorPixmap(111), Qt::CopyAction);
    drag->setDragCursor(OxDragCursorPixmap(112), Qt::MoveAction);
    drag->setDragCursor(OxDragCursorPixmap(113), Qt::LinkAction);
}

void OxSetClipboardDataObject(TOxDataObject* data)
{
    QGuiApplication::clipboard()->setMimeData(data);
}

// The clipboard owns the result, which may become invalid when its content changes; read it at
// once and do not keep or delete it.
const QMimeData* OxClipboardData()
{
    return QGuiApplication::clipboard()->mimeData();
}
#include "moc_OxUDropSource.cpp"
