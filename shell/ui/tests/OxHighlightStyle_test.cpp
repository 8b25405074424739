/*
 * Checks the highlight style menu and the buttons that go with it. TOxHStyleMenu is given a menu
 * and a trigger button, fills the menu from a list of styles, adds an eraser entry, and reports a
 * choice through the callbacks in Items(). The trigger's "ImageIndex" property shows which of the
 * two kinds was chosen last. Separate checks cover TOxBarButton, whose pressed look follows its
 * action, and the image drawn for a highlight button.
 */
#include "OxHighlightStyle.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Each Index equals the position in the list, so a reported index can be compared directly with
// the entry that was chosen.
QList<TOxHighlightStyle> Styles()
{
    TOxHighlightStyle yellow;
    yellow.Index = 0;
    yellow.Caption = QStringLiteral("Yellow marker");
    TOxHighlightStyle red;
    red.Index = 1;
    red.Caption = QStringLiteral("Red, struck");
    red.Color = 0xFFFF8080;
    red.FontColor = 0xFF800000;
    red.Bold = true;
    red.LineStyle = 2;
    TOxHighlightStyle blue;
    blue.Index = 2;
    blue.Caption = QStringLiteral("Blue, underlined");
    blue.Color = 0xFF9090FF;
    blue.Italic = true;
    blue.LineStyle = 1;
    return { yellow, red, blue };
}

QStringList Captions(QMenu& menu)
{
    QStringList captions;
    for (QAction* action : menu.actions())
        captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

TEST(OxHighlightStyle, RebuildingReplacesOnlyTheStyleEntries)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Highlight Options..."));
    QToolButton trigger;
    trigger.setProperty("ImageIndex", 103);
    TOxHStyleMenu styles;
    styles.SetMenu(&menu);
    styles.SetTrigger(&trigger);
    styles.Items().EraserImageIndex = 12;
    styles.LoadStyles(Styles());
    // Loading the same list twice must give each caption once; entries that were added to instead
    // of replaced would show up here as doubles.
    styles.LoadStyles(Styles());
    EXPECT_EQ(Captions(menu),
        QStringList({ "Highlight Options...", "Yellow marker", "Red, struck", "Blue, underlined", "-", "Eraser" }));
    // An empty list still leaves the separator and the eraser; it takes ClearStyles to remove
    // those two as well. The entry added by the caller stays in both cases.
    styles.LoadStyles({});
    EXPECT_EQ(Captions(menu), QStringList({ "Highlight Options...", "-", "Eraser" }));
    styles.ClearStyles();
    EXPECT_EQ(Captions(menu), QStringList({ "Highlight Options..." }));
}

TEST(OxHighlightStyle, TheTriggerShowsTheEraserUntilAStyleIsChosen)
{
    QMenu menu;
    QToolButton trigger;
    trigger.setProperty("ImageIndex", 103);
    TOxHStyleMenu styles;
    QList<int> images;
    styles.ImageForIndex = [&](int image) {
        images.append(image);
        QPixmap pixmap(16, 16);
        pixmap.fill(image == 12 ? Qt::gray : Qt::yellow);
        return QIcon(pixmap);
    };
    styles.SetMenu(&menu);
    styles.SetTrigger(&trigger);
    styles.Items().EraserImageIndex = 12;
    QList<int> chosen;
    int erasers = 0;
    styles.Items().OnStyleChanged = [&](const TOxHighlightStyle& style) { chosen.append(style.Index); };
    styles.Items().OnEraserSelected = [&] { ++erasers; };
    styles.LoadStyles(Styles());

    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    OxSaveScreenshot(&menu, QStringLiteral("HighlightStyleMenu"));
    // A click on an entry's sample chooses its style and closes the menu.
    auto* red = qobject_cast<QWidgetAction*>(menu.actions().at(1));
    // The entry is a QWidgetAction, so the click is sent to its default widget and not to the
    // menu.
    ASSERT_NE(red, nullptr);
    QTest::mouseClick(red->defaultWidget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(chosen, QList<int>({ 1 }));
    EXPECT_EQ(trigger.property("ImageIndex").toInt(), 103);

    menu.actions().last()->trigger();
    EXPECT_EQ(erasers, 1);
    // The eraser puts its own index 12 on the trigger, and the next style brings back 103, the
    // value the button had before SetTrigger.
    EXPECT_EQ(trigger.property("ImageIndex").toInt(), 12);
    menu.actions().at(0)->trigger();
    EXPECT_EQ(trigger.property("ImageIndex").toInt(), 103);
    EXPECT_EQ(chosen, QList<int>({ 1, 0 }));
    menu.popup(QPoint(20, 20));
    OxSaveScreenshot(&menu, QStringLiteral("HighlightStyleMenu-Chosen"));
    menu.hide();
}

TEST(OxHighlightStyle, AForceDownButtonFollowsItsCheckedAction)
{
    QAction action(QStringLiteral("Highlight"));
    action.setCheckable(true);
    action.setChecked(true);
    TOxBarButton button;
    button.SetAction(&action);
    EXPECT_TRUE(button.GetForceDown());
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    OxSaveScreenshot(&button, QStringLiteral("BarButton-ForceDown"));
    // With an action its check mark wins; without one the value stays.
    action.setChecked(false);
    EXPECT_FALSE(button.GetForceDown());
    // The action is unchecked at this point, so the value set by hand must not show.
    button.SetForceDown(true);
    EXPECT_FALSE(button.GetForceDown());
    TOxBarButton plain;
    plain.SetForceDown(true);
    EXPECT_TRUE(plain.GetForceDown());

    const QPixmap image = OxHighlightButtonImage(QPixmap(32, 32), Qt::red);
    // A 32 by 32 source comes back as 16 by 16. The colour has to reach (1, 12) and the corner
    // (15, 15) but leave column 0 free at row 12.
    EXPECT_EQ(image.size(), QSize(16, 16));
    const QImage pixels = image.toImage();
    EXPECT_EQ(pixels.pixelColor(1, 12), QColor(Qt::red));
    EXPECT_EQ(pixels.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_NE(pixels.pixelColor(0, 12), QColor(Qt::red));
}

} // namespace
