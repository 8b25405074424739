/*
 * Supplies icons by name, preferring the desktop theme and falling back to small vector drawings.
 * An item type and entity id are first turned into a name, which OxNamedItemIcon looks up in the
 * theme and then passes to OxDrawnIcon. That renders the name at four sizes through Drawn and Draw
 * and caches the result. Drawing coordinates are units of a 16 by 16 grid, and the painter's scale
 * maps them to pixels.
 */
#include "OxItemIcons.h"

#include "OxItemIconNames.h"
#include "OxUCvItem.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// Every shape is drawn on a 16-unit grid and scaled.
void DrawPage(QPainter& p, const QColor& paper = QColor(250, 250, 250))
{
    // A sheet 10 units wide and 14 high whose top right corner is cut off from (10, 1) to (13, 4).
    QPainterPath page;
    page.moveTo(3, 1);
    page.lineTo(10, 1);
    page.lineTo(13, 4);
    page.lineTo(13, 15);
    page.lineTo(3, 15);
    page.closeSubpath();
    p.setPen(QPen(QColor(110, 110, 110), 0.8));
    p.setBrush(paper);
    p.drawPath(page);
}

// Draws text lines two units apart with both ends included: from 5 to 9 gives lines at 5, 7 and 9.
// Sets its own pen, so the caller's pen is lost.
void DrawLines(QPainter& p, int from, int to)
{
    p.setPen(QPen(QColor(140, 140, 140), 0.8));
    for (int y = from; y <= to; y += 2)
        p.drawLine(QPointF(5, y), QPointF(11, y));
}

void DrawFolder(QPainter& p, const QColor& colour)
{
    QPainterPath folder;
    folder.moveTo(1, 3);
    folder.lineTo(6, 3);
    folder.lineTo(7.5, 4.5);
    folder.lineTo(15, 4.5);
    folder.lineTo(15, 14);
    folder.lineTo(1, 14);
    folder.closeSubpath();
    p.setPen(QPen(colour.darker(150), 0.8));
    p.setBrush(colour);
    p.drawPath(folder);
    // The lighter front panel is painted over the lower part of the outline, leaving the tab and a
    // darker strip of the back visible.
    p.setBrush(colour.lighter(115));
    p.drawRect(QRectF(1, 6.5, 14, 7.5));
}

void DrawMagnifier(QPainter& p, const QPointF& centre, qreal radius)
{
    p.setPen(QPen(QColor(60, 60, 60), 1.4));
    p.setBrush(QColor(200, 225, 255));
    p.drawEllipse(centre, radius, radius);
    // The handle runs diagonally from about the rim outwards. For a centre of 6.5 and a radius of
    // 4 it goes from 9.3 to 14.1 on both axes, still inside the grid.
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.9, radius * 1.9));
}

void DrawEnvelope(QPainter& p)
{
    p.setPen(QPen(QColor(90, 90, 90), 0.8));
    p.setBrush(QColor(250, 245, 225));
    p.drawRect(QRectF(1, 3.5, 14, 9.5));
    p.drawPolyline(QPolygonF({ QPointF(1, 3.5), QPointF(8, 9), QPointF(15, 3.5) }));
}

void DrawBox(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour.darker(160), 0.8));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(2, 4, 12, 8), 1.5, 1.5);
    p.setBrush(QColor(90, 200, 90));
    p.drawEllipse(QPointF(11.5, 9.5), 1, 1);
}

// Draws the shape for a name and returns false, with nothing painted, for a name it does not know.
// Pen, brush, font and even the transform may be left changed, so each call needs a fresh painter,
// as Drawn provides. A new shape needs only another branch here.
bool Draw(QPainter& p, const QString& name)
{
    if (name == QLatin1String("folder") || name == QLatin1String("folder-open")
        || name == QLatin1String("folder-documents") || name == QLatin1String("folder-templates")) {
        DrawFolder(p, QColor(240, 200, 90));
    } else if (name == QLatin1String("folder-remote")) {
        DrawFolder(p, QColor(240, 200, 90));
        // The ellipse keeps the outline pen that DrawFolder set last.
        p.setBrush(QColor(70, 130, 220));
        p.drawEllipse(QPointF(11, 10.5), 2.5, 2.5);
    } else if (name == QLatin1String("folder-saved-search")) {
        DrawFolder(p, QColor(240, 200, 90));
        DrawMagnifier(p, QPointF(8.5, 9), 2.5);
    } else if (name == QLatin1String("folder-locked")) {
        DrawFolder(p, QColor(240, 200, 90));
        p.setPen(QPen(QColor(80, 80, 80), 1));
        p.setBrush(QColor(120, 120, 120));
        p.drawRect(QRectF(9, 9.5, 5, 4));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is a half circle. It is the
        // upper half of the rectangle, from y 7 down to 9.5, where the body of the lock begins.
        p.drawArc(QRectF(9.8, 7, 3.4, 5), 0, 180 * 16);
    } else if (name == QLatin1String("user-home")) {
        p.setPen(QPen(QColor(90, 70, 50), 0.8));
        p.setBrush(QColor(230, 190, 120));
        p.drawRect(QRectF(3.5, 7.5, 9, 7));
        p.setBrush(QColor(200, 70, 60));
        p.drawPolygon(QPolygonF({ QPointF(1.5, 8), QPointF(8, 2), QPointF(14.5, 8) }));
    } else if (name == QLatin1String("user-trash")) {
        p.setPen(QPen(QColor(80, 80, 80), 0.8));
        p.setBrush(QColor(190, 195, 200));
        p.drawPolygon(QPolygonF({ QPointF(3.5, 4.5), QPointF(12.5, 4.5), QPointF(11.5, 15), QPointF(4.5, 15) }));
        p.drawRect(QRectF(2.5, 2.5, 11, 2));
        for (qreal x : { 6.5, 8.0, 9.5 })
            p.drawLine(QPointF(x, 6.5), QPointF(x, 13.5));
    } else if (name == QLatin1String("text-html")) {
        DrawPage(p);
        p.setPen(QPen(QColor(40, 100, 190), 0.9));
        p.setBrush(QColor(130, 185, 240));
        p.drawEllipse(QPointF(8, 9.5), 3.5, 3.5);
        p.drawLine(QPointF(4.5, 9.5), QPointF(11.5, 9.5));
        p.drawEllipse(QPointF(8, 9.5), 1.4, 3.5);
    } else if (name == QLatin1String("x-office-calendar")) {
        DrawPage(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 70, 60));
        // The strip ends at x 10, just where the cut corner of the page starts.
        p.drawRect(QRectF(3.5, 1.5, 6.5, 2.5));
        p.setPen(QPen(QColor(40, 150, 60), 1.6));
        p.drawPolyline(QPolygonF({ QPointF(5, 9.5), QPointF(7.3, 12), QPointF(11.5, 6.5) }));
    } else if (name == QLatin1String("mail-message")) {
        DrawEnvelope(p);
    } else if (name == QLatin1String("network-server")) {
        DrawBox(p, QColor(150, 165, 190));
    } else if (name == QLatin1String("drive-harddisk")) {
        DrawBox(p, QColor(175, 175, 175));
    } else if (name == QLatin1String("system-search")) {
        DrawMagnifier(p, QPointF(6.5, 6.5), 4);
    } else if (name == QLatin1String("document-print-preview")) {
        DrawPage(p);
        DrawLines(p, 5, 9);
        DrawMagnifier(p, QPointF(8.5, 10), 2.8);
    } else if (name == QLatin1String("document-properties") || name == QLatin1String("preferences-system")) {
        DrawPage(p, QColor(235, 240, 250));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 110, 170));
        for (int y : { 5, 8, 11 })
            p.drawRect(QRectF(5, y, 1.5, 1.5));
        DrawLines(p, 6, 12);
    } else if (name == QLatin1String("alarm-symbolic")) {
        p.setPen(QPen(QColor(90, 90, 90), 0.9));
        p.setBrush(QColor(250, 220, 90));
        p.drawEllipse(QPointF(8, 8.5), 5.5, 5.5);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 5));
        p.drawLine(QPointF(8, 8.5), QPointF(10.5, 8.5));
    } else if (name == QLatin1String("format-text-bold")) {
        DrawPage(p);
        p.setPen(QPen(QColor(40, 40, 40)));
        QFont font = p.font();
        // A pixel size is scaled by the painter like the shapes, 8 units being half the icon,
        // while a point size would also depend on the resolution.
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(3, 5, 10, 9), Qt::AlignCenter, QStringLiteral("\""));
    } else if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo")) {
        if (name == QLatin1String("edit-redo")) {
            // Mirrors the undo arrow: x becomes 16 - x, so the arrow tip at 1.5 moves to 14.5. The
            // translation is needed to bring the mirrored shape back into the grid.
            p.translate(16, 0);
            p.scale(-1, 1);
        }
        p.setPen(QPen(QColor(50, 90, 160), 1.8));
        p.setBrush(Qt::NoBrush);
        QPainterPath arc;
        arc.moveTo(4, 7);
        arc.cubicTo(7, 3, 14, 4, 13, 10);
        arc.cubicTo(12.5, 12, 11, 13, 9, 13);
        p.drawPath(arc);
        p.setBrush(QColor(50, 90, 160));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({ QPointF(1.5, 4), QPointF(7, 4.5), QPointF(3.5, 9.5) }));
    } else if (name == QLatin1String("edit-cut")) {
        p.setPen(QPen(QColor(60, 60, 60), 1.2));
        p.drawLine(QPointF(5, 1.5), QPointF(10.5, 11));
        p.drawLine(QPointF(11, 1.5), QPointF(5.5, 11));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(4.5, 12.5), 2.2, 2.2);
        p.drawEllipse(QPointF(11.5, 12.5), 2.2, 2.2);
    } else if (name == QLatin1String("edit-copy")) {
        // The rear page at four fifths of its size, spanning about 0.9 to 8.9 across and 0.3 to
        // 11.5 down.
        p.translate(-1.5, -0.5);
        p.scale(0.8, 0.8);
        DrawPage(p);
        // Resetting also removes the scale set by Drawn, so the next line restores it from the
        // size of the device. Without that the front page would be drawn at 16 pixels in every
        // size. It then spans 5.9 to 13.9 across and 3.8 to 15 down, overlapping the rear page.
        p.resetTransform();
        p.scale(p.device()->width() / 16.0, p.device()->height() / 16.0);
        p.translate(3.5, 3);
        p.scale(0.8, 0.8);
        DrawPage(p);
        DrawLines(p, 5, 11);
    } else if (name == QLatin1String("edit-paste")) {
        p.setPen(QPen(QColor(110, 80, 50), 0.8));
        p.setBrush(QColor(200, 160, 110));
        p.drawRoundedRect(QRectF(2, 2.5, 11, 12.5), 1, 1);
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(QRectF(5, 1, 5, 3));
        // Shrinks the page onto the lower right of the clipboard; its left edge moves from 3 to
        // 6.95 and its top from 1 to 6.15.
        p.translate(5, 5.5);
        p.scale(0.65, 0.65);
        DrawPage(p);
    } else if (name == QLatin1String("document-print")) {
        p.setPen(QPen(QColor(80, 80, 80), 0.8));
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.setBrush(QColor(170, 175, 185));
        p.drawRoundedRect(QRectF(1.5, 6, 13, 6.5), 1, 1);
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(4, 10, 8, 4.5));
    } else if (name == QLatin1String("edit-find")) {
        DrawMagnifier(p, QPointF(6.5, 6.5), 4);
    } else if (name == QLatin1String("go-jump")) {
        p.setPen(QPen(QColor(50, 120, 60), 1.8));
        p.drawLine(QPointF(2, 8), QPointF(11, 8));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 120, 60));
        p.drawPolygon(QPolygonF({ QPointF(9, 3.5), QPointF(15, 8), QPointF(9, 12.5) }));
    } else if (name == QLatin1String("text-x-generic")) {
        DrawPage(p, QColor(255, 250, 200));
        DrawLines(p, 5, 13);
    } else {
        return false;
    }
    return true;
}

QPixmap Drawn(const QString& name, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so it must be cleared before the shape is drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    if (!Draw(p, name))
        return {};
    return pixmap;
}

} // namespace

QIcon OxDrawnIcon(const QString& name)
{
    // The cache lives as long as the program and has no lock, so calls belong on the GUI thread,
    // as for pixmaps in general.
    static QHash<QString, QIcon> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    QIcon icon;
    for (int size : { 16, 22, 32, 48 }) {
        const QPixmap pixmap = Drawn(name, size);
        // Whether a name is known does not depend on the size, so an unknown one stops at the
        // first. Its null icon is cached as well, which spares later calls the attempt.
        if (pixmap.isNull())
            break;
        icon.addPixmap(pixmap);
    }
    cache.insert(name, icon);
    return icon;
}

QIcon OxItemIcon(int itemType, const QString& entityId)
{
    return OxNamedItemIcon(OxItemIconName(itemType, entityId));
}

QIcon OxItemIconOf(const IOxCvItem& item)
{
    return OxItemIcon(item.GetItemType(), item.GetId());
}

QIcon OxNamedItemIcon(const QString& name)
{
    // The theme is asked on each call and only drawn icons are cached, so a change of theme shows
    // up the next time an icon is fetched.
    const QIcon themed = QIcon::fromTheme(name);
    return themed.isNull() ? OxDrawnIcon(name) : themed;
}

QList<QPixmap> OxItemTypeImages(int size)
{
    QList<QPixmap> images;
    // The position in the list equals the item type, 0 to 16, giving 17 images. A type without an
    // icon still adds a null pixmap, which keeps the later positions right.
    for (int type = 0; type <= 16; ++type)
        images.append(OxItemIcon(type).pixmap(size, size));
    return images;
}
