/*
 * Runs the custom zoom dialog against a fake browser that keeps its percentage in a field.
 * ShowModal() blocks until the dialog closes, so the key presses and the checks on the open dialog
 * sit in a callback given to OxWhenModal beforehand. The modal result and the browser's zoom are
 * checked once it returns.
 */
#include "OxFormCustomZoom.h"
#include "support/OxTestPrompter.h"

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <OxUiTestSupport.h>
#include <memory>

#include <gtest/gtest.h>

namespace {

class FakeBrowser : public IOxOpticalZoom {
public:
    // The high word holds the maximum and the low word the minimum, which the spin box must show
    // as 10 to 1000.
    quint32 OpticalZoomRange() override { return (1000u << 16) | 10u; }
    int OpticalZoom() override { return Zoom; }
    void SetOpticalZoom(int percent) override { Zoom = percent; }
    int Zoom = 100;
};

TEST(OxFormCustomZoom, TheTypedPercentageGoesToTheBrowser)
{
    FakeBrowser browser;
    std::unique_ptr<TFormCustomZoom> form(TFormOxBase::Create<TFormCustomZoom>());
    form->SetBrowser(&browser);
    OxWhenModal([&] {
        QSpinBox* percent = form->PercentEdit();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Custom Zoom"));
        EXPECT_EQ(percent->minimum(), 10);
        EXPECT_EQ(percent->maximum(), 1000);
        EXPECT_EQ(percent->value(), 100);
        // Ctrl takes larger steps.
        QTest::keyClick(percent, Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(percent->value(), 110);
        OxSaveScreenshot(form.get(), QStringLiteral("FormCustomZoom"));
        // With the old text selected, the typed digits replace 110 instead of being inserted into
        // it.
        percent->selectAll();
        QTest::keyClicks(percent, QStringLiteral("150"));
        QTest::keyClick(percent, Qt::Key_Return);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(browser.Zoom, 150);

    OxWhenModal([&] {
        // The step up changes the edit alone; after Cancel the browser must still be at 150.
        QTest::keyClick(form->PercentEdit(), Qt::Key_Up);
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(browser.Zoom, 150);
}

TEST(OxFormCustomZoom, WithoutABrowserItSaysSoAndCloses)
{
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk);
    std::unique_ptr<TFormCustomZoom> form(TFormOxBase::Create<TFormCustomZoom>());
    EXPECT_EQ(form->ShowModal(), mrCancel);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked.first().Text, QStringLiteral("Browser property needs to be assigned"));
    EXPECT_EQ(prompter.Asked.first().Type, mtError);
}

} // namespace
