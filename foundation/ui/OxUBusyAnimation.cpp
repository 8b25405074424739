/*
 * Paints a wheel of cells and turns it with a timer. Each timeout advances FWheel and asks for a
 * repaint, and paintEvent then reads colours and shapes from the wheel. The timer's interval
 * derives from the wheel's settings, so SetNumCells and SetPeriod set it again after each change.
 */
#include "OxUBusyAnimation.h"

#include <QPainter>
#include <QPalette>
#include <QPolygon>

namespace {

TOxRgb ToRgb(const QColor& color)
{
    return { color.red(), color.green(), color.blue() };
}

} // namespace

TOxBusyAnimation::TOxBusyAnimation(QWidget* parent)
    : QWidget(parent)
{
    resize(100, 100);
    FWheel.EndColor = ToRgb(palette().color(QPalette::Base));
    FTimer.setInterval(FWheel.TimerInterval());
    connect(&FTimer, &QTimer::timeout, this, &TOxBusyAnimation::Tick);
}

void TOxBusyAnimation::SetNumCells(unsigned value)
{
    FWheel.SetNumCells(value);
    FTimer.setInterval(FWheel.TimerInterval());
    update();
}

void TOxBusyAnimation::SetPeriod(unsigned value)
{
    FWheel.SetPeriod(value);
    FTimer.setInterval(FWheel.TimerInterval());
}

// Stopping leaves the head where it is, and a later start goes on from there.
void TOxBusyAnimation::SetActive(bool active)
{
    if (active)
        FTimer.start();
    else
        FTimer.stop();
}

void TOxBusyAnimation::Tick()
{
    FWheel.Advance();
    update();
}

// Shapes are computed from the present size at each paint, so a resize needs no handling of its
// own.
void TOxBusyAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QList<int> percents = FWheel.CellPercents();
    for (int cell = 0; cell < percents.size(); ++cell) {
        const TOxRgb rgb = FWheel.ColorAt(percents[cell]);
        painter.setBrush(QColor(rgb.Red, rgb.Green, rgb.Blue));
        painter.drawPolygon(QPolygon(FWheel.CellPolygon(cell, width(), height())), Qt::OddEvenFill);
    }
}
#include "moc_OxUBusyAnimation.cpp"
