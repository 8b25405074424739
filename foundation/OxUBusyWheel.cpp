/*
 * Keeps a ring of cells with one moving head and computes what is needed to draw each frame.
 * Advance moves the head one cell, CellPercents gives each cell its fade counted backwards from
 * the head, ColorAt turns such a percent into a colour, and CellPolygon gives a cell's outline for
 * a given control size. The head index must stay below the number of cells; SetNumCells and
 * Advance both see to that.
 */
#include "OxUBusyWheel.h"

#include "OxUExceptions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void TOxBusyWheel::SetNumCells(unsigned value)
{
    if (value == 0)
        throw Exception(QStringLiteral("Value may not be zero"));
    FNumCells = value;
    // A smaller wheel pulls the head back to its last cell: with the head at 10, going from 12
    // cells to 8 leaves it at 7, so CellPercents stays inside its list.
    FHead = std::min<int>(FHead, int(value) - 1);
}

void TOxBusyWheel::SetCellWidth(int value)
{
    if (value == 0)
        throw Exception(QStringLiteral("Value may not be zero"));
    FCellWidth = value;
}

void TOxBusyWheel::SetPercentGradCells(int value)
{
    FPercentGradCells = std::clamp(value, 0, 100);
}

void TOxBusyWheel::Advance()
{
    const int count = int(FNumCells);
    FHead = AnimDirection == adClockwise ? (FHead + 1) % count : (FHead + count - 1) % count;
}

QList<int> TOxBusyWheel::CellPercents() const
{
    const int count = int(FNumCells);
    QList<int> percents(count, 100);
    percents[FHead] = 0;
    const int gradCells = FPercentGradCells * count / 100;
    // With 12 cells and 75 percent, 9 cells fade in steps of 11: 11, 22, up to 99, and the two
    // left get 100.
    const int step = gradCells == 0 ? 100 : 100 / gradCells;
    // Behind the head means against the motion.
    const int back = AnimDirection == adClockwise ? count - 1 : 1;
    int percent = 0;
    for (int cell = (FHead + back) % count; cell != FHead; cell = (cell + back) % count) {
        percent = std::min(percent + step, 100);
        percents[cell] = percent;
    }
    return percents;
}

TOxRgb TOxBusyWheel::ColorAt(int percent) const
{
    if (percent <= 0)
        return BeginColor;
    if (percent >= 100)
        return EndColor;
    const auto mix = [percent](int begin, int end) { return begin + (end - begin) * percent / 100; };
    return { mix(BeginColor.Red, EndColor.Red), mix(BeginColor.Green, EndColor.Green),
        mix(BeginColor.Blue, EndColor.Blue) };
}

QList<QPoint> TOxBusyWheel::CellPolygon(int cell, int width, int height) const
{
    const double cx = width / 2;
    const double cy = height / 2;
    const double ringRadius
        = (width - FCellWidth >= height - FCellHeight) ? height / 2 - FCellHeight / 2 : width / 2 - FCellWidth / 2;
    const double fullTurn = 2 * std::numbers::pi;
    // The cell's share of the turn caps its angle, so that neighbours do not overlap.
    const double cellAngle = std::min(double(FCellWidth) / ringRadius, fullTurn / FNumCells);
    const double start = cell * fullTurn / FNumCells - cellAngle / 2;
    const int pointsPerArc = 2 * FCellWidth;
    const double step = pointsPerArc > 1 ? cellAngle / (pointsPerArc - 1) : 0;
    // Angle 0 points straight up and angles grow clockwise.
    const auto at = [&](double angle, double radius) {
        return QPoint(int(std::lround(cx + radius * std::sin(angle))), int(std::lround(cy - radius * std::cos(angle))));
    };
    QList<QPoint> points;
    points.reserve(2 * pointsPerArc);
    const double inner = ringRadius - FCellHeight / 2;
    const double outer = ringRadius + FCellHeight / 2;
    for (int i = 0; i < pointsPerArc; ++i)
        points.append(at(start + i * step, inner));
    for (int i = pointsPerArc - 1; i >= 0; --i)
        points.append(at(start + i * step, outer));
    return points;
}
