/*
 * Draws the ruler and turns mouse drags on it into paragraph formats of the attached QTextEdit.
 * Follow copies the margins and tabs of the caret's paragraph into FLeft, FRight and FTabs, in
 * pixels; painting reads these fields, dragging changes them, and Apply writes them back on
 * release. While FDrag is set, Follow leaves the fields alone, so a cursor change cannot overwrite
 * a drag half way. A move or release counts only after a press that took a marker or set a tab.
 */
#include "OxRichTextRuler.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {

// How near the mouse must come to a marker to take it.
constexpr int GripPixels = 4;
// How far below or above the ruler a dragged tab goes off it.
constexpr int OffPixels = 12;

struct TUnitInfo {
    const char* Name;
    // Units in one inch; 0 marks the pixel, for which PixelsPerUnit answers 1 instead of dividing.
    qreal PerInch;
    // Labelled ticks every so many units, with minor ticks between.
    int LabelEvery;
    int MinorPerLabel;
};

// Indexed by TOxRulerUnit, so the rows must keep the order of that enum.
const TUnitInfo Units[] = {
    { "in", 1, 1, 8 },
    { "cm", 2.54, 1, 2 },
    { "mm", 25.4, 10, 2 },
    { "pi", 6, 6, 6 },
    { "px", 0, 100, 4 },
    { "pt", 72, 72, 4 },
};

} // namespace

TOxRuler::TOxRuler(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(false);
}

void TOxRuler::Attach(QTextEdit* editor)
{
    FEditor = editor;
    if (!editor)
        return;
    connect(editor, &QTextEdit::cursorPositionChanged, this, [this] { Follow(); });
    connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    Follow();
}

void TOxRuler::SetTextWidth(int pixels)
{
    FTextWidth = pixels;
    update();
}

void TOxRuler::SetUnit(int unit)
{
    // FUnit indexes Units without a further check, so a number outside the enum has to be replaced
    // here.
    FUnit = (unit >= ruInch && unit <= ruPoint) ? TOxRulerUnit(unit) : ruCm;
    update();
}

qreal TOxRuler::PixelsPerUnit() const
{
    const TUnitInfo& info = Units[FUnit];
    return info.PerInch == 0 ? 1.0 : logicalDpiX() / info.PerInch;
}

QString TOxRuler::FormatDistance(qreal pixels) const
{
    const qreal value = pixels / PixelsPerUnit();
    return QString::number(value, 'f', FUnit == ruPixel ? 0 : 2) + QLatin1Char(' ') + QLatin1String(Units[FUnit].Name);
}

int TOxRuler::Origin() const
{
    if (!FEditor)
        return 0;
    // The way through global coordinates works whatever parents the ruler and the editor have.
    // With the viewport at 1, a document margin of 4 and a scroll value of 20, the origin is -15.
    const int viewport = mapFromGlobal(FEditor->viewport()->mapToGlobal(QPoint(0, 0))).x();
    return viewport + int(FEditor->document()->documentMargin()) - FEditor->horizontalScrollBar()->value();
}

QSize TOxRuler::sizeHint() const
{
    return { FTextWidth, fontMetrics().height() + 12 };
}

qreal TOxRuler::Snap(qreal pixels) const
{
    if (FUnit == ruPixel)
        return std::round(pixels);
    // At 96 dpi a centimetre is 37.8 pixels and a step 4.72, so 50 pixels become 11 steps, which
    // is 51.97 pixels or 1.375 cm.
    const qreal step = PixelsPerUnit() / 8;
    return std::round(pixels / step) * step;
}

void TOxRuler::Follow()
{
    if (!FEditor || FDrag != dNone)
        return;
    const QTextBlockFormat format = FEditor->textCursor().blockFormat();
    // The indent is shown as part of the left margin. Apply writes the sum as the margin and sets
    // the indent to 0, or the indent would count twice at the next reading.
    FLeft = format.leftMargin() + format.indent() * FEditor->document()->indentWidth();
    FRight = format.rightMargin();
    FTabs.clear();
    for (const QTextOption::Tab& tab : format.tabPositions())
        FTabs << tab.position;
    std::sort(FTabs.begin(), FTabs.end());
    update();
}

void TOxRuler::Apply()
{
    if (!FEditor || FEditor->isReadOnly())
        return;
    if (OnChanging)
        OnChanging();
    QList<QTextOption::Tab> tabs;
    QList<qreal> sorted = FTabs;
    std::sort(sorted.begin(), sorted.end());
    for (const qreal position : sorted)
        tabs << QTextOption::Tab(position, QTextOption::LeftTab);
    QTextCursor cursor = FEditor->textCursor();
    // Merging touches just the properties set here, so alignment and the like stay as each
    // paragraph has them; the tab list is replaced as a whole.
    QTextBlockFormat format;
    format.setLeftMargin(FLeft);
    format.setIndent(0);
    format.setRightMargin(FRight);
    format.setTabPositions(tabs);
    // mergeBlockFormat covers every paragraph of the selection in one step.
    cursor.mergeBlockFormat(format);
}

void TOxRuler::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().text().color());
    const int origin = Origin();
    const int bottom = height() - 1;
    const TUnitInfo& info = Units[FUnit];
    // In centimetres at 96 dpi labels are 37.8 pixels apart and minor ticks 18.9, so tick 4 is
    // drawn 76 pixels from the origin and labelled 4 / 2 * 1 = 2.
    const qreal labelPixels = PixelsPerUnit() * info.LabelEvery;
    const qreal minorPixels = labelPixels / info.MinorPerLabel;
    for (int tick = 0; tick * minorPixels <= FTextWidth; ++tick) {
        const int x = origin + qRound(tick * minorPixels);
        const bool labelled = tick % info.MinorPerLabel == 0;
        painter.drawLine(x, bottom, x, bottom - (labelled ? 6 : 3));
        if (labelled && tick > 0)
            painter.drawText(x + 2, bottom - 6, QString::number(tick / info.MinorPerLabel * info.LabelEvery));
    }
    painter.drawLine(origin, bottom, origin + FTextWidth, bottom);
    // Margins as triangles at the bottom, tabs as "L" marks.
    const auto triangle = [&](qreal x) {
        const QPointF points[] = { { x - 4, qreal(bottom) }, { x + 4, qreal(bottom) }, { x, qreal(bottom - 6) } };
        painter.setBrush(palette().text());
        painter.drawPolygon(points, 3);
    };
    triangle(origin + FLeft);
    triangle(origin + FTextWidth - FRight);
    for (int i = 0; i < FTabs.size(); ++i) {
        // A tab dragged off is hidden but stays in FTabs until the release, so dragging it back
        // shows it again.
        if (FDrag == dTab && i == FDragTab && FDragOff)
            continue;
        const int x = origin + qRound(FTabs.at(i));
        painter.drawLine(x, bottom - 8, x, bottom - 2);
        painter.drawLine(x, bottom - 2, x + 5, bottom - 2);
    }
}

void TOxRuler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !FEditor || FEditor->isReadOnly())
        return;
    const qreal x = event->position().x() - Origin();
    FDrag = dNone;
    FDragTab = -1;
    FDragOff = false;
    // Tabs are tested before the margins, so a tab lying on a margin marker is the one taken.
    for (int i = 0; i < FTabs.size(); ++i)
        if (std::abs(FTabs.at(i) - x) <= GripPixels) {
            FDrag = dTab;
            FDragTab = i;
            return;
        }
    if (std::abs(FLeft - x) <= GripPixels)
        FDrag = dLeft;
    else if (std::abs(FTextWidth - FRight - x) <= GripPixels)
        FDrag = dRight;
    else if (x > 0 && x < FTextWidth) {
        // A new tab, dragged on from here.
        FTabs << Snap(x);
        FDrag = dTab;
        // The new tab stays last in the list during the drag, which keeps this index valid;
        // sorting waits for the release.
        FDragTab = int(FTabs.size()) - 1;
        update();
    }
}

void TOxRuler::mouseMoveEvent(QMouseEvent* event)
{
    if (FDrag == dNone)
        return;
    const qreal x = Snap(qBound(0.0, event->position().x() - Origin(), qreal(FTextWidth)));
    switch (FDrag) {
    case dLeft:
        // The margins never cross.
        FLeft = qMin(x, FTextWidth - FRight - GripPixels * 2);
        break;
    case dRight:
        // With a text width of 600 and a left margin of 40, x = 500 gives a right margin of 100,
        // while x = 10 is held at 48 and gives 552.
        FRight = qMax(0.0, FTextWidth - qMax(x, FLeft + GripPixels * 2));
        break;
    case dTab:
        FTabs[FDragTab] = x;
        FDragOff = event->position().y() < -OffPixels || event->position().y() > height() + OffPixels;
        break;
    case dNone:
        break;
    }
    update();
}

void TOxRuler::mouseReleaseEvent(QMouseEvent* event)
{
    if (FDrag == dNone || event->button() != Qt::LeftButton)
        return;
    // The release position counts as a last move, so a drag ends where the button went up even if
    // no move event came before.
    mouseMoveEvent(event);
    if (FDrag == dTab && FDragOff)
        FTabs.removeAt(FDragTab);
    // The drag must be over before Follow, which returns at once during one. In a read-only editor
    // Apply writes nothing and Follow brings back the paragraph's own values.
    FDrag = dNone;
    FDragTab = -1;
    FDragOff = false;
    Apply();
    Follow();
}
#include "moc_OxRichTextRuler.cpp"
