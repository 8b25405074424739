/*
 * Checks the highlight style menu and what a choice in it sets off. The menu lists the styles and
 * ends with an eraser entry; choosing the eraser puts its image on the trigger, and choosing a
 * style afterwards gives the trigger its own image back. The router hands a choice to the document
 * and e-mail handlers, as a style index or as -1 for the eraser. It then drives the browser page,
 * or the e-mail view when there is no page, by the highlighter mode that the page reports.
 */
#include "OxHighlightStyleMenu.h"

#include <gtest/gtest.h>

namespace {

// Two styles at indexes 0 and 1, which makes the eraser entry 2 of a loaded menu.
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

// Plays the button that opens the menu: it keeps an image index and counts the repaints asked for.
struct Trigger {
    int Image = 103;
    int Repaints = 0;
    // The hooks point to this very object, so it has to exist for as long as the items may call
    // them.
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
    // Before anything is chosen the first style is the current one.
    EXPECT_TRUE(items.IsCurrent(0));

    // One style after another leaves the trigger alone.
    items.Choose(1);
    EXPECT_EQ(trigger.Image, 103);
    EXPECT_EQ(trigger.Repaints, 0);
    EXPECT_TRUE(items.IsCurrent(1));

    items.Choose(2);
    // Entry 2 is the eraser, which is not a style index, so the choice reads -1 while IsCurrent()
    // still goes by entry.
    EXPECT_EQ(items.CurrentChoice(), -1);
    EXPECT_EQ(trigger.Image, 77);
    EXPECT_TRUE(items.IsCurrent(2));
    EXPECT_FALSE(items.IsCurrent(1));

    items.Choose(0);
    EXPECT_EQ(trigger.Image, 103);
    // One repaint for the eraser's image and one for the way back; the earlier step from style to
    // style needed none.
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
    // There is no entry 5, so the call is ignored and the choice keeps its starting value of 0.
    items.Choose(5);
    EXPECT_EQ(items.CurrentChoice(), 0);
    items.ClearStyles();
    EXPECT_TRUE(items.Entries().isEmpty());
}

// A page whose state is set by the test and whose commands only record their names; no command
// changes the state.
class FakePage : public IOxHighlightPage {
public:
    TOxHighlighterMode Mode = hlmIdle;
    bool Busy = false;
    bool Selection = false;
    QStringList Calls;

    TOxHighlighterMode HighlighterMode() override { return Mode; }
    bool IsApplyingStoredHighlights() override { return Busy; }
    bool HasTextSelection() override { return Selection; }
    void SetDefaultStyle(int styleIndex) override { Calls.append(QStringLiteral("style %1").arg(styleIndex)); }
    void ExecuteHighlight() override { Calls.append(QStringLiteral("highlight")); }
    void StopAutoMode() override { Calls.append(QStringLiteral("stop")); }
    void StartAutoHighlight() override { Calls.append(QStringLiteral("auto highlight")); }
    void StartAutoErase() override { Calls.append(QStringLiteral("auto erase")); }
};

TEST(OxHighlightStyleMenu, AChoiceReachesBothHandlersAndThePageByItsMode)
{
    struct Case {
        const char* Name;
        bool Eraser;
        TOxHighlighterMode Mode;
        bool Busy, Selection;
        QStringList Calls;
    };
    // An idle page with a selection takes the style and highlights; without a selection, or while
    // stored highlights are being applied, it only takes the style. An auto-erasing page is
    // stopped before auto highlighting starts, or left alone while busy. The eraser sets no style:
    // it acts on an idle page's selection, or turns auto highlighting into auto erasing.
    const Case cases[] = {
        { "style, idle with a selection", false, hlmIdle, false, true, { "style 2", "highlight" } },
        { "style, idle without a selection", false, hlmIdle, false, false, { "style 2" } },
        { "style, still applying stored highlights", false, hlmAutoHighlight, true, true, { "style 2" } },
        { "style while auto-erasing", false, hlmAutoErase, false, true, { "stop", "auto highlight" } },
        { "style while auto-erasing, busy", false, hlmAutoErase, true, false, {} },
        { "eraser, idle with a selection", true, hlmIdle, false, true, { "highlight" } },
        { "eraser, idle without a selection", true, hlmIdle, false, false, {} },
        { "eraser while auto-highlighting", true, hlmAutoHighlight, false, false, { "stop", "auto erase" } },
        { "eraser while auto-erasing", true, hlmAutoErase, false, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakePage page;
        page.Mode = c.Mode;
        page.Busy = c.Busy;
        page.Selection = c.Selection;
        QList<int> handlers;
        TOxHighlightStyleRouter router;
        router.SetDocCurrentStyle = [&](int style) { handlers.append(style); };
        router.SetEmailCurrentStyle = [&](int style) { handlers.append(style); };
        router.BrowserPage = [&]() -> IOxHighlightPage* { return &page; };
        if (c.Eraser)
            router.EraserChosen();
        else
            router.StyleChosen(2);
        EXPECT_EQ(page.Calls, c.Calls);
        // Both handlers hear the choice, even in the cases where the page gets no call.
        EXPECT_EQ(handlers, QList<int>(2, c.Eraser ? -1 : 2));
    }
}

TEST(OxHighlightStyleMenu, WithoutABrowserPageTheEmailViewActs)
{
    FakePage email;
    email.Selection = true;
    TOxHighlightStyleRouter router;
    // A hook that is assigned but returns null counts as no page.
    router.BrowserPage = []() -> IOxHighlightPage* { return nullptr; };
    router.EmailView = [&]() -> IOxHighlightPage* { return &email; };
    router.StyleChosen(1);
    EXPECT_EQ(email.Calls, QStringList({ "style 1", "highlight" }));
    TOxHighlightStyleRouter nothing;
    // With no hook assigned the choice must pass without calling an empty function.
    nothing.EraserChosen();

    // With three styles, choice 1 gives the style image 103 and -1 the eraser's 12; 3 and -2 are
    // out of range and give no image.
    EXPECT_EQ(TOxHighlightStyleRouter::ButtonImage(1, 3, 103, 12), 103);
    EXPECT_EQ(TOxHighlightStyleRouter::ButtonImage(-1, 3, 103, 12), 12);
    EXPECT_EQ(TOxHighlightStyleRouter::ButtonImage(3, 3, 103, 12), std::nullopt);
    EXPECT_EQ(TOxHighlightStyleRouter::ButtonImage(-2, 3, 103, 12), std::nullopt);
}

} // namespace
