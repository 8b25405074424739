#pragma once

#include <QList>
#include <QPoint>

// The geometry, colours and motion of the busy wheel: a ring of cells, the
// head cell darkest and the cells behind it fading to the end colour. The
// control of the busy form draws what this computes.

struct TOxRgb {
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    bool operator==(const TOxRgb&) const = default;
};

enum TOxAnimDirection { adClockwise, adAnticlockwise };

class TOxBusyWheel {
public:
    TOxRgb BeginColor { 0, 0, 128 };
    TOxRgb EndColor { 255, 255, 255 };
    TOxAnimDirection AnimDirection = adClockwise;

    unsigned GetNumCells() const { return FNumCells; }
    // Raises Exception "Value may not be zero" for 0.
    void SetNumCells(unsigned value);
    int GetCellHeight() const { return FCellHeight; }
    void SetCellHeight(int value) { FCellHeight = value; }
    int GetCellWidth() const { return FCellWidth; }
    // Raises Exception "Value may not be zero" for 0.
    void SetCellWidth(int value);
    // Milliseconds per turn.
    unsigned GetPeriod() const { return FPeriod; }
    void SetPeriod(unsigned value) { FPeriod = value; }
    int GetPercentGradCells() const { return FPercentGradCells; }
    // Above 100 stores 100.
    void SetPercentGradCells(int value);
    // The step of the timer: one cell per tick.
    int TimerInterval() const { return int(FPeriod / FNumCells); }

    int HeadCell() const { return FHead; }
    // One cell further in the direction of motion.
    void Advance();

    // The colour percent of every cell, 0 for the head, 100 for the end colour.
    QList<int> CellPercents() const;
    TOxRgb ColorAt(int percent) const;
    // The outline of cell i in a control of this size: 2 x CellWidth points
    // on the inner arc, then as many on the outer arc going back.
    QList<QPoint> CellPolygon(int cell, int width, int height) const;

private:
    unsigned FNumCells = 12;
    int FCellHeight = 20;
    int FCellWidth = 10;
    unsigned FPeriod = 1000;
    int FPercentGradCells = 75;
    int FHead = 0;
};
