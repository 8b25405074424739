#include "OxHighlightStyleMenu.h"

#include <gtest/gtest.h>

namespace {

QList<TOxHighlightStyle> Styles()
{
    TOxHighlightStyle yellow;
    yellow.Index = 0;
    yellow.Caption = QStringLiteral("Yellow");
    TOxHighlightStyle green;
    green.Index = 1;
    green.Caption = QStringLiteral("Green");
    green.Color = 0xFF00FF00;
    return { yellow, green };
}

struct Trigger {
    int Image = 103;
    int Repaints = 0;
    void Bind(TOxHStyleMenuItems& items)
    {
        items.GetTriggerImage = [this] { return Image; };
        items.SetTriggerImage = [this](int image) { Image = image; };
        items.ProcessMessages = [this] { ++Repaints; };
    }
};

TEST(OxHighlightStyleMenu, TheEraserBorrowsTheTriggersImageUntilAStyleIsChosen)
{
    TOxHStyleMenuItems items;
    items.EraserImageIndex = 77;
    Trigger trigger;
    trigger.Bind(items);
    QStringList events;
    items.OnStyleChanged = [&](const TOxHighlightStyle& style) { events.append(style.Caption); };
    items.OnEraserSelected = [&] { events.append(QStringLiteral("eraser")); };
    items.LoadStyles(Styles());
    ASSERT_EQ(items.Entries().size(), 3);
    EXPECT_TRUE(items.Entries().last().Eraser);
    EXPECT_EQ(items.Entries().last().Style.Caption, QStringLiteral("Eraser"));
    EXPECT_TRUE(items.IsCurrent(0));

    // One style after another leaves the trigger alone.
    items.Choose(1);
    EXPECT_EQ(trigger.Image, 103);
    EXPECT_EQ(trigger.Repaints, 0);
    EXPECT_TRUE(items.IsCurrent(1));

    items.Choose(2);
    EXPECT_EQ(items.CurrentChoice(), -1);
    EXPECT_EQ(trigger.Image, 77);
    EXPECT_TRUE(items.IsCurrent(2));
    EXPECT_FALSE(items.IsCurrent(1));

    items.Choose(0);
    EXPECT_EQ(trigger.Image, 103);
    EXPECT_EQ(trigger.Repaints, 2);
    EXPECT_EQ(items.CurrentChoice(), 0);
    EXPECT_EQ(events, QStringList({ "Green", "eraser", "Yellow" }));
}

TEST(OxHighlightStyleMenu, AHighlighterWithoutStylesOffersTheEraserAlone)
{
    TOxHStyleMenuItems items;
    items.LoadStyles({});
    ASSERT_EQ(items.Entries().size(), 1);
    EXPECT_TRUE(items.Entries().first().Eraser);
    items.Choose(5);
    EXPECT_EQ(items.CurrentChoice(), 0);
    items.ClearStyles();
    EXPECT_TRUE(items.Entries().isEmpty());
}

} // namespace
