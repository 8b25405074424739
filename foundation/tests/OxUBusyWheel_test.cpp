/*
 * Pins down a busy wheel's cell percentages, timer interval, colour mixing and cell geometry with
 * exact numbers. A percentage of 0 is the head's begin colour and 100 the end colour, and it is
 * measured against the direction of travel. Each test builds its own wheel, so the expected
 * defaults are those of a new object.
 */
#include "OxUBusyWheel.h"
#include "OxUExceptions.h"

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

TEST(OxUBusyWheel, TheCellsBehindTheHeadFadeInEqualSteps)
{
    TOxBusyWheel wheel;
    // 12 cells at 75 %: nine cells fade by 11 %, the two furthest are the end colour.
    EXPECT_EQ(wheel.CellPercents(), QList<int>({ 0, 100, 100, 99, 88, 77, 66, 55, 44, 33, 22, 11 }));
    wheel.Advance();
    EXPECT_EQ(wheel.HeadCell(), 1);
    EXPECT_EQ(wheel.CellPercents().at(1), 0);
    EXPECT_EQ(wheel.CellPercents().at(0), 11);

    // From cell 1, two steps back go through 0 to 11. The trail now lies on the other side: cell 0
    // is one step behind, cell 10 lies ahead.
    wheel.AnimDirection = adAnticlockwise;
    wheel.Advance();
    wheel.Advance();
    EXPECT_EQ(wheel.HeadCell(), 11);
    EXPECT_EQ(wheel.CellPercents().at(0), 11);
    EXPECT_EQ(wheel.CellPercents().at(10), 100);
}

TEST(OxUBusyWheel, WithoutGradientCellsEveryOtherCellIsTheEndColour)
{
    TOxBusyWheel wheel;
    wheel.SetPercentGradCells(0);
    EXPECT_EQ(wheel.CellPercents(), QList<int>({ 0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100 }));
    wheel.SetPercentGradCells(250);
    EXPECT_EQ(wheel.GetPercentGradCells(), 100);
}

TEST(OxUBusyWheel, ZeroCellsOrZeroWidthAreRefused)
{
    TOxBusyWheel wheel;
    EXPECT_EQ(OxMessageOf<Exception>([&] { wheel.SetNumCells(0); }), QStringLiteral("Value may not be zero"));
    EXPECT_EQ(OxMessageOf<Exception>([&] { wheel.SetCellWidth(0); }), QStringLiteral("Value may not be zero"));
    EXPECT_EQ(wheel.GetNumCells(), 12u);
    EXPECT_EQ(wheel.TimerInterval(), 83);
    // The period is shared among the cells: 1200 / 12 = 100.
    wheel.SetPeriod(1200);
    EXPECT_EQ(wheel.TimerInterval(), 100);
}

TEST(OxUBusyWheel, ColoursMixInIntegerSteps)
{
    TOxBusyWheel wheel;
    wheel.BeginColor = { 0, 0, 128 };
    wheel.EndColor = { 255, 255, 255 };
    EXPECT_EQ(wheel.ColorAt(0), (TOxRgb { 0, 0, 128 }));
    EXPECT_EQ(wheel.ColorAt(100), (TOxRgb { 255, 255, 255 }));
    // Fractions are dropped: 255 * 11 / 100 gives 28, and 128 + 127 * 11 / 100 gives 128 + 13 =
    // 141.
    EXPECT_EQ(wheel.ColorAt(11), (TOxRgb { 28, 28, 141 }));
}

TEST(OxUBusyWheel, TheFirstCellSitsStraightUpAndTheThirdToTheRight)
{
    TOxBusyWheel wheel;
    wheel.SetCellWidth(9);
    const QList<QPoint> top = wheel.CellPolygon(0, 64, 64);
    ASSERT_EQ(top.size(), 36);
    // The ring's middle radius is 32 - 10 = 22: the inner arc at 12, the outer at 32.
    for (const QPoint& point : top) {
        EXPECT_LE(point.y(), 32 - 12 + 1);
        EXPECT_GE(point.y(), 0);
        EXPECT_NEAR(point.x(), 32, 7);
    }
    // Twelve cells stand 30 degrees apart, so cell 3 is a quarter turn clockwise.
    const QList<QPoint> right = wheel.CellPolygon(3, 64, 64);
    for (const QPoint& point : right) {
        EXPECT_GE(point.x(), 32 + 12 - 1);
        EXPECT_NEAR(point.y(), 32, 7);
    }
}

} // namespace
