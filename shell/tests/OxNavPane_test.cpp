/*
 * Checks the sizes, buttons and drawing rules of the navigation pane with tables of plain values,
 * and then how its layout survives being stored. The layout tests share a fixture with main
 * settings and an XML store under a scoped user. A layout record is written to a key of that store
 * and read back after the store is reopened, and the split view controller fills in or applies its
 * part of the record. The side of the split view goes another way, through the main settings.
 */
#include "OxDMGlobalSettings.h"
#include "OxNavPane.h"
#include "OxNavPaneSplitView.h"
#include "OxUMainSettings.h"
#include "OxXMLStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

TEST(OxNavPane, TheBlocksKeepTheirShareWhenTheWindowHeightChanges)
{
    struct Case {
        const char* Name;
        int Page, Block, Assn, NewPage;
        int ExpectedBlock, ExpectedAssn;
    };
    // The block's share is a whole percentage of the page. In the first row 250 of 500 is 50 %, so
    // 100 more pixels give the block 50 and it ends at 300. In the fourth row 33 % of -3 is -0.99,
    // which is cut to 0, so a slight shrink takes nothing away.
    const Case cases[] = {
        { "half the page, 100 taller", 500, 250, 125, 600, 300, 150 },
        { "half the page, 100 lower", 500, 250, 125, 400, 200, 100 },
        // 33 % of 2 pixels is 0: nothing moves, not even the associated items.
        { "a change too small to share", 600, 200, 100, 602, 200, 100 },
        { "a third, shrinking rounds toward zero", 600, 200, 100, 597, 200, 100 },
        { "an empty block keeps its size", 500, 0, 0, 800, 0, 0 },
        { "no associated items", 400, 100, 0, 800, 200, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxLeftColumnSizes sizes;
        sizes.PageClientHeight = c.Page;
        sizes.HoistAssHeight = c.Block;
        sizes.AssnHeight = c.Assn;
        sizes.PageHeightChanged(c.NewPage);
        EXPECT_EQ(sizes.PageClientHeight, c.NewPage);
        EXPECT_EQ(sizes.HoistAssHeight, c.ExpectedBlock);
        EXPECT_EQ(sizes.AssnHeight, c.ExpectedAssn);
    }
    // Growing and shrinking back leaves every part as it was.
    TOxLeftColumnSizes sizes;
    // These heights give whole percentages at both page heights: 250 of 500 and 300 of 600 are
    // each 50 %. Nothing is lost to rounding, so repeated changes cannot drift.
    sizes.PageClientHeight = 500;
    sizes.HoistAssHeight = 250;
    sizes.AssnHeight = 125;
    for (int i = 0; i < 5; ++i) {
        sizes.PageHeightChanged(600);
        sizes.PageHeightChanged(500);
    }
    EXPECT_EQ(sizes.HoistAssHeight, 250);
    EXPECT_EQ(sizes.AssnHeight, 125);
    // A whole of 0 gives a share of 0 instead of a division by zero.
    EXPECT_EQ(OxHeightShare(10, 0), 0);
    EXPECT_EQ(OxHeightShare(1, 3), 33);
}

TEST(OxNavPane, SplitterDragsGrowOnlyByWhatTheOtherPartsCanGiveUp)
{
    // Page 600: top tree 300 (minimum 100), splitter 3, block 297 with hoists
    // 194 (minimum 50), splitter 3, associated items 100 (minimum 20).
    auto column = [] {
        TOxLeftColumnSizes sizes;
        sizes.PageClientHeight = 600;
        sizes.SplitterHeight = 3;
        sizes.HoistAssHeight = 297;
        sizes.AssnHeight = 100;
        sizes.TopTreeMinHeight = 100;
        sizes.HoistsMinHeight = 50;
        sizes.AssnMinHeight = 20;
        return sizes;
    };
    // The two heights are not set but derived: 600 - 3 - 297 leaves 300 for the top tree, and 297
    // - 3 - 100 leaves 194 for the hoists.
    ASSERT_EQ(column().TopTreeHeight(), 300);
    ASSERT_EQ(column().HoistsHeight(), 194);

    struct Case {
        const char* Name;
        bool Assn;
        int Wanted, ExpectedBlock, ExpectedAssn;
    };
    // The block can grow to 600 - 3 - 100 = 497, where the top tree is at its minimum. Shrunk to
    // 100 it keeps 50 for the hoists and 3 for the splitter, which leaves 47 for the associated
    // items. With the block at 497 the associated items can reach 497 - 3 - 50 = 444.
    const Case cases[] = {
        { "block within the top tree's room", false, 400, 400, 100 },
        { "block beyond it", false, 1000, 497, 100 },
        { "block shrinks, the hoists first", false, 200, 200, 100 },
        { "block shrinks below the hoists' minimum", false, 100, 100, 47 },
        { "associated items within the hoists' room", true, 200, 297, 200 },
        // The hoists give up 144, the top tree the other 56.
        { "associated items into the top tree", true, 300, 353, 300 },
        { "associated items beyond both", true, 1000, 497, 444 },
        { "associated items not below their minimum", true, 5, 297, 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row starts from a fresh column, so one drag does not shift the start of the next.
        TOxLeftColumnSizes sizes = column();
        if (c.Assn)
            sizes.DragAssn(c.Wanted);
        else
            sizes.DragHoistAss(c.Wanted);
        EXPECT_EQ(sizes.HoistAssHeight, c.ExpectedBlock);
        EXPECT_EQ(sizes.AssnHeight, c.ExpectedAssn);
        // Whatever height is asked for, the drag must leave the top tree and the hoists their
        // minimum.
        EXPECT_GE(sizes.TopTreeHeight(), 100);
        EXPECT_GE(sizes.HoistsHeight(), 50);
    }
}

TEST(OxNavPane, PageButtonsMoveIntoTheBarAndBackOneAtATime)
{
    // With four pages the pane starts with four large buttons and none in the bar.
    TOxNavPaneButtons buttons(4);
    EXPECT_TRUE(buttons.CanShowFewer());
    EXPECT_FALSE(buttons.CanShowMore());
    // Six calls on four pages: the last two find nothing left to move and must not count past 4.
    for (int i = 0; i < 6; ++i)
        buttons.ShowFewer();
    EXPECT_EQ(buttons.ToolsInBar(), 4);
    EXPECT_FALSE(buttons.CanShowFewer());
    EXPECT_TRUE(buttons.CanShowMore());
    buttons.ShowMore();
    // One of the four buttons came back from the bar, so three stay there and one is large.
    EXPECT_EQ(buttons.LargeButtons(), 1);
    // Hiding pages leaves no more bar buttons than pages.
    buttons.SetPageCount(2);
    EXPECT_EQ(buttons.ToolsInBar(), 2);
    buttons.SetToolsInBar(-3);
    EXPECT_EQ(buttons.ToolsInBar(), 0);
}

TEST(OxNavPane, TheHoistCloseButtonSitsOnTheTabAwayFromItsBorder)
{
    // The tab's right edge is at 100 + 80 = 180, and the last argument, 12, is the size of the
    // button.
    const QRect tab(100, 0, 80, 20);
    struct Case {
        const char* Name;
        QPoint Mouse;
        bool Slanted, AtTop;
        std::optional<QPoint> Expected;
    };
    // Plain tabs keep 2 pixels to the right edge, which puts the button at x 166; slanted tabs
    // keep 14, which gives 154. A mouse 2 pixels inside the left or bottom edge still counts as on
    // the border, so there is no position for a button.
    const Case cases[] = {
        { "inside, plain tabs at the top", { 140, 10 }, false, true, QPoint(180 - 2 - 12, 5) },
        { "inside, slanted tabs at the bottom", { 140, 10 }, true, false, QPoint(180 - 14 - 12, 2) },
        { "on the left border band", { 102, 10 }, false, true, std::nullopt },
        { "on the bottom border band", { 140, 18 }, false, true, std::nullopt },
        { "outside the tab", { 300, 10 }, false, true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(OxHoistCloseButtonPos(tab, c.Mouse, c.Slanted, c.AtTop, 12), c.Expected);
    }
}

TEST(OxNavPane, TasksAreDrawnByTheirStateAndDueDate)
{
    // A fixed day keeps the table independent of the clock.
    const QDate today(2026, 5, 14);
    const QDate yesterday = today.addDays(-1);
    struct Case {
        const char* Name;
        int Status;
        QDate Due;
        bool Selected;
        TOxNavNodeStyle Style;
    };
    // The fourth flag marks an open task whose due date has passed. Due today is not yet late,
    // selection suppresses the flag, and a cancelled task does not get it even with yesterday's
    // date.
    const Case cases[] = {
        { "completed", 5, {}, false, { true, true, true, false } },
        { "cancelled and selected", 4, yesterday, true, { true, true, false, false } },
        { "open, due yesterday", 1, yesterday, false, { false, false, false, true } },
        { "open, due yesterday, selected", 0, yesterday, true, {} },
        { "open, due today", 2, today, false, {} },
        { "open, no due date", 3, {}, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(OxTaskNodeStyle(c.Status, c.Due, today, c.Selected), c.Style);
    }
}

class NavPaneLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        locators = std::make_unique<TDMLocators>();
        settings = std::make_unique<TOxMainSettings>(*locators);
        settings->LoadSettings();
        OpenStore();
    }
    void OpenStore()
    {
        // The file path and the id stay the same on each call, so a new store object finds what
        // the previous one wrote.
        store = std::make_unique<TOxXMLStore>();
        store->Scope = ssCurrentUser;
        store->SetID(QStringLiteral("{0E2B7C55-6A44-4D8C-9E57-1C0AF2D4B9A0}"));
        store->AppName = QStringLiteral("Corvelle");
        ASSERT_TRUE(store->OpenAt(user.Path(QStringLiteral("Layouts.xto"))));
    }
    // The key belongs to the store that is open now. Ask for it again after Reopen, because the
    // store behind an earlier pointer has been replaced.
    TOxXMLKey* Key() { return store->RootKey()->OpenKey(QStringLiteral("UI Settings\\Layouts\\Main Form"), true); }
    // The store written, closed and read again from its file.
    void Reopen()
    {
        store->Close(true);
        OpenStore();
    }

    // Members are destroyed from the bottom up: the store and the settings go before the locators
    // the settings were built on, and the user, whose path holds the file, goes last.
    TOxScopedUser user;
    std::unique_ptr<TDMLocators> locators;
    std::unique_ptr<TOxMainSettings> settings;
    std::unique_ptr<TOxXMLStore> store;
};

TEST_F(NavPaneLayout, ValuesSavedAreRestoredFromTheFile)
{
    TOxNavPaneLayout saved;
    saved.NavPaneWidth = 230;
    saved.NavPaneVisible = false;
    saved.ToolsInBar = 2;
    saved.HeaderPaneVisible = true;
    saved.HoistAssHeight = 280;
    saved.AssnHeight = 90;
    // The controller supplies the three split view fields of the same record. Both sides of 420 x
    // 260 are above the minimum of 200, so showing the panel does not alter them.
    TOxSplitViewCtlr split(settings.get());
    split.SetSize({ 420, 260 });
    split.SplitPanelVisCtrl(true, false);
    split.StoreLayout(saved);
    saved.Write(Key());
    Reopen();

    const TOxNavPaneLayout restored = TOxNavPaneLayout::Read(Key());
    EXPECT_EQ(restored.NavPaneWidth, 230);
    EXPECT_EQ(restored.NavPaneVisible, false);
    EXPECT_EQ(restored.ToolsInBar, 2);
    EXPECT_EQ(restored.HeaderPaneVisible, true);
    EXPECT_EQ(restored.HoistAssHeight, 280);
    EXPECT_EQ(restored.AssnHeight, 90);
    EXPECT_EQ(restored.SplitViewVisible, true);
    EXPECT_EQ(restored.SplitViewHeight, 260);
    EXPECT_EQ(restored.SplitViewWidth, 420);

    // A second controller has no size of its own from before, so what it shows can only come from
    // the restored record.
    TOxSplitViewCtlr again(settings.get());
    again.ApplyLayout(restored);
    EXPECT_TRUE(again.IsVisible());
    EXPECT_EQ(again.Size(), QSize(420, 260));
}

TEST_F(NavPaneLayout, MissingOrMistypedValuesChangeNothing)
{
    // A text stands where a number belongs, and below a number where a yes or no belongs. Both
    // read as if nothing were stored.
    Key()->WriteString(QStringLiteral("NavPane.Width"), QStringLiteral("wide"));
    Key()->WriteInteger(QStringLiteral("PnlSplitView.Visible"), 1);
    // This value has the right type and is still read: one bad value does not spoil its
    // neighbours.
    Key()->WriteInteger(QStringLiteral("PnlAssociations.Height"), 70);
    Reopen();
    const TOxNavPaneLayout restored = TOxNavPaneLayout::Read(Key());
    EXPECT_FALSE(restored.NavPaneWidth);
    EXPECT_FALSE(restored.NavPaneVisible);
    EXPECT_FALSE(restored.SplitViewVisible);
    EXPECT_FALSE(restored.HeaderPaneVisible);
    EXPECT_EQ(restored.AssnHeight, 70);

    TOxSplitViewCtlr split(settings.get());
    split.SetSize({ 333, 222 });
    // A missing value is not the same as 0. A stored width of 0 would turn into 1, as the next
    // test shows, while here the panel keeps its 333.
    split.ApplyLayout(restored);
    EXPECT_FALSE(split.IsVisible());
    EXPECT_EQ(split.Size(), QSize(333, 222));
    // Without a key the result is a layout in which nothing is set.
    EXPECT_FALSE(TOxNavPaneLayout::Read(nullptr).ToolsInBar);
}

TEST_F(NavPaneLayout, ATinyRestoredSplitViewGrowsTo200WhenShown)
{
    TOxNavPaneLayout layout;
    layout.SplitViewHeight = 5;
    layout.SplitViewWidth = 0;
    TOxSplitViewCtlr split(settings.get());
    split.ApplyLayout(layout);
    // Applying a layout only lifts the sizes to a small floor: the height from 5 to 19, the width
    // from 0 to 1. The 200 comes with showing the panel.
    EXPECT_EQ(split.Size(), QSize(1, 19));

    // Docked at the bottom only the height has a minimum when shown.
    EXPECT_TRUE(split.SplitPanelVisCtrl(true, false));
    EXPECT_EQ(split.Size(), QSize(1, 200));

    // Restored while visible it keeps the stored height until shown again.
    layout.SplitViewVisible = true;
    TOxSplitViewCtlr visible(settings.get());
    visible.ApplyLayout(layout);
    EXPECT_EQ(visible.Size().height(), 19);
    visible.SplitPanelVisCtrl(true, false);
    EXPECT_EQ(visible.Size().height(), 200);
}

TEST_F(NavPaneLayout, SplitViewPositionsStoreTheirSettings)
{
    TOxSplitViewCtlr split(settings.get());
    // A third of this area is 300 x 200, so the height just meets the minimum and no size in the
    // table is raised.
    split.DetailArea = QSize(900, 600);
    int shown = 0;
    QList<bool> buttonStates;
    split.OnShown = [&] { ++shown; };
    split.OnButtonState = [&](bool visible) { buttonStates.append(visible); };

    struct Case {
        TOxSplitViewAlign Align;
        const char* Text;
        QSize Size;
    };
    // A third of the detail area, then at least 200 across the split.
    const Case cases[] = {
        { svaTop, "Top", { 300, 200 } },
        { svaLeft, "Left", { 300, 200 } },
        { svaBottom, "Bottom", { 300, 200 } },
        { svaRight, "Right", { 300, 200 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        split.SetPosition(c.Align);
        EXPECT_TRUE(split.IsVisible());
        EXPECT_EQ(split.Align(), c.Align);
        EXPECT_EQ(split.CheckedPosition(), c.Align);
        EXPECT_EQ(split.Size(), c.Size);
        // Newly loaded settings show that the position was written out and not merely kept in the
        // controller's own settings object.
        TOxMainSettings stored(*locators);
        stored.LoadSettings();
        EXPECT_EQ(stored.Value(QStringLiteral("SplitViewAlign")), QLatin1String(c.Text));
        EXPECT_EQ(stored.Value(QStringLiteral("SplitViewVisible")), QStringLiteral("True"));
    }
    EXPECT_EQ(shown, 4);
    // Each move hides first and shows again.
    EXPECT_EQ(buttonStates, QList<bool>({ true, false, true, false, true, false, true }));

    // Off is no side. It hides the panel and is reported as the checked position, and its text
    // replaces "Right" in the settings.
    split.SetPosition(svaOff);
    EXPECT_FALSE(split.IsVisible());
    EXPECT_EQ(split.CheckedPosition(), svaOff);
    TOxMainSettings stored(*locators);
    stored.LoadSettings();
    EXPECT_EQ(stored.Value(QStringLiteral("SplitViewAlign")), QStringLiteral("Off"));
    EXPECT_EQ(stored.Value(QStringLiteral("SplitViewVisible")), QStringLiteral("False"));

    // A later start takes the side back; "Off" leaves the panel where it was.
    TOxSplitViewCtlr later(&stored);
    later.LoadAlignFromSettings();
    EXPECT_EQ(later.CheckedPosition(), svaOff);
    // The panel was last on the right, but "Off" has overwritten that side, so a new controller
    // stays at the bottom, where it starts.
    EXPECT_EQ(later.Align(), svaBottom);
}

TEST_F(NavPaneLayout, AQueryOnlyAnswers)
{
    TOxSplitViewCtlr split(settings.get());
    int changes = 0;
    split.OnChanged = [&] { ++changes; };
    split.SetSize({ 100, 50 });
    // The second argument turns the call into a question. The answer is false because the panel is
    // hidden, and the height of 50 is not raised to 200 as real showing would do.
    EXPECT_FALSE(split.SplitPanelVisCtrl(true, true));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(split.Size(), QSize(100, 50));
    // Asked to stay hidden nothing happens either.
    EXPECT_FALSE(split.SplitPanelVisCtrl(false, false));
    EXPECT_EQ(changes, 0);
}

} // namespace
