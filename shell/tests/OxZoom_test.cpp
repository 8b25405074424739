/*
 * Checks the custom zoom dialog's rules against a fake browser and the choice of a zoom step from
 * a wheel event. Prepare reads range and value from the browser, and Accept writes the typed value
 * back, limited to that range.
 */
#include "OxZoom.h"

#include <gtest/gtest.h>

namespace {

class FakeBrowser : public IOxOpticalZoom {
public:
    // The upper limit sits in the high 16 bits and the lower one in the low 16 bits, which Prepare
    // has to take apart into 400 and 25.
    quint32 OpticalZoomRange() override { return (400u << 16) | 25u; }
    int OpticalZoom() override { return Zoom; }
    void SetOpticalZoom(int percent) override
    {
        Zoom = percent;
        ++Sets;
    }
    int Zoom = 125;
    int Sets = 0;
};

TEST(OxZoom, TheDialogTakesTheBrowsersRangeAndValue)
{
    TOxCustomZoom noBrowser;
    EXPECT_FALSE(noBrowser.Prepare());
    noBrowser.Accept(100);

    FakeBrowser browser;
    TOxCustomZoom zoom(&browser);
    ASSERT_TRUE(zoom.Prepare());
    EXPECT_EQ(zoom.Minimum(), 25);
    EXPECT_EQ(zoom.Maximum(), 400);
    EXPECT_EQ(zoom.Value(), 125);
    // Preparing just reads; the browser must not change before Accept.
    EXPECT_EQ(browser.Sets, 0);

    struct Case {
        int Typed, Set;
    };
    for (const Case& c : { Case { 150, 150 }, Case { 10, 25 }, Case { 1000, 400 } }) {
        zoom.Accept(c.Typed);
        EXPECT_EQ(browser.Zoom, c.Set);
    }
}

TEST(OxZoom, OnlyCtrlAndAWheelNoControlUsedZoom)
{
    struct Case {
        bool Ctrl, Used;
        int Delta;
        TOxZoomStep Step;
    };
    const Case cases[] = {
        { true, false, 120, zsIn },
        { true, false, -120, zsOut },
        { false, false, 120, zsNone },
        { true, true, 120, zsNone },
        { true, false, 0, zsNone },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxWheelZoomStep(c.Ctrl, c.Used, c.Delta), c.Step);
}

} // namespace
