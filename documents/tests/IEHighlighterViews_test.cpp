/*
 * Checks the ways a page is shown without changing its highlights: greying out the rest, moving
 * from highlight to highlight, scrolling one into view and the drag bar. The fixture lays out
 * twelve runs at known heights, so scroll positions can be worked out by hand. Emphasis and the
 * drag bar change the page for a while, so their tests note the page's state first, switch the
 * view on and off, and compare. Navigation moves only the scroll position, which the test sets
 * before each step.
 */
#include "IEHighlighter.h"
#include "OxTestSupport.h"
#include "support/OxFakeHighlightPage.h"

#include <gtest/gtest.h>

namespace {

const QString PageUrl = QStringLiteral("http://example.com/page");

class OxHighlightViews : public ::testing::Test {
protected:
    // Run n lies at height n * 100, so "line03" is at 300. The number is padded to two digits,
    // which keeps each run's text unique for SelectText.
    void SetUp() override
    {
        highlighter.HighlightStyles.Add();
        highlighter.HighlightStyles.Add().Color = 0xFF00FFFF;
        QStringList lines;
        for (int i = 0; i < 12; ++i)
            lines << QStringLiteral("line%1 text ").arg(i, 2, 10, QLatin1Char('0'));
        page = std::make_shared<TOxFakeHighlightDocument>(PageUrl, QStringList());
        // RunTop is set first and the runs are added afterwards, so that they are laid out with
        // that spacing.
        page->RunTop = 100;
        page->SetRuns(lines);
        highlighter.NewDocument(page, PageUrl);
    }

    // Returns the highlight at the last index, which is the new one only if it stands below those
    // already made. Callers therefore mark from the top of the page downwards.
    TOxHighlight* Mark(const QString& text, int style)
    {
        page->SelectText(text);
        highlighter.HighlightSelectionInStyle(style, nullptr);
        return highlighter.FindHighlightById(highlighter.GetHighlight(highlighter.GetHighlightCount() - 1)->Id);
    }

    // Every element's class, inline style and attributes.
    QStringList Looks()
    {
        QStringList looks;
        for (TOxPageElement element : page->AllElements())
            looks << QStringLiteral("%1|%2|%3|%4")
                         .arg(page->TagName(element), page->ClassName(element), page->CssText(element),
                             page->Attribute(element, QStringLiteral("bgcolor"))
                                 + page->Attribute(element, QStringLiteral("bordercolor")));
        return looks;
    }

    TOxHighlighter highlighter;
    std::shared_ptr<TOxFakeHighlightDocument> page;
};

// Covers each kind of colouring that emphasis replaces: class, inline colours, the old table
// attributes and images. The comparison of Looks() before and after shows that all of it comes
// back.
TEST_F(OxHighlightViews, EmphasisGreysAllButHighlightsAndGivesEveryStyleBack)
{
    const TOxPageElement paragraph = page->AllElements().at(1);
    auto& p = page->Element(paragraph);
    p.ClassName = QStringLiteral("intro");
    p.Style = { { "color", "red" }, { "background-color", "#123456" }, { "border-left-color", "blue" } };
    const TOxPageElement table = page->AddElement(QStringLiteral("TABLE"), page->Body());
    page->Element(table).Attributes = { { "bgcolor", "#ABCDEF" }, { "bordercolor", "black" } };
    const TOxPageElement image = page->AddElement(QStringLiteral("IMG"), page->Body());
    TOxHighlight* kept = Mark(QStringLiteral("line03"), 0);
    // Taken after the highlight is made, so the highlight's own elements belong to the state to be
    // restored.
    const QStringList before = Looks();

    highlighter.EmphasizeAll();
    EXPECT_EQ(highlighter.State(), hsEmphasizing);
    EXPECT_TRUE(page->ClassName(paragraph).isEmpty());
    EXPECT_EQ(page->StyleValue(paragraph, "color"), "#D8D8D8");
    EXPECT_EQ(page->StyleValue(paragraph, "background-color"), "#F2F2F2");
    EXPECT_EQ(page->StyleValue(paragraph, "border-left-color"), "#F2F2F2");
    // Only a border side that had an inline colour is greyed; a side without one must not gain
    // any.
    EXPECT_TRUE(page->StyleValue(paragraph, "border-top-color").isEmpty());
    EXPECT_EQ(page->Attribute(table, "bgcolor"), "#F2F2F2");
    EXPECT_EQ(page->Attribute(table, "bordercolor"), "#F2F2F2");
    EXPECT_EQ(page->StyleValue(image, "filter"), "grayscale(1) opacity(0.25)");
    EXPECT_EQ(page->StyleValue(page->Body(), "color"), "#D8D8D8");
    EXPECT_EQ(page->SpansOf(kept->ElementId()).first().Style, kept->GetStyleAttributes());
    // Emphasis is a state of its own: no second emphasis, no auto mode.
    highlighter.StartAutoHighlight();
    EXPECT_EQ(highlighter.State(), hsEmphasizing);

    highlighter.EmphasizeNone();
    EXPECT_EQ(highlighter.State(), hsNormal);
    EXPECT_EQ(Looks(), before);
}

// Highlights of the chosen style keep their look, while the others are greyed like the page and
// get their own style back afterwards.
TEST_F(OxHighlightViews, EmphasisOfOneStyleGreysHighlightsOfTheOthers)
{
    TOxHighlight* chosen = Mark(QStringLiteral("line02"), 0);
    TOxHighlight* other = Mark(QStringLiteral("line05"), 1);
    highlighter.EmphasizeStyle(0);
    EXPECT_EQ(page->SpansOf(chosen->ElementId()).first().Style, chosen->GetStyleAttributes());
    const QString greyed = page->SpansOf(other->ElementId()).first().Style;
    EXPECT_TRUE(greyed.contains("background-color: #F2F2F2")) << greyed.toStdString();
    highlighter.EmphasizeNone();
    EXPECT_EQ(page->SpansOf(other->ElementId()).first().Style, other->GetStyleAttributes());
}

// A step goes to the nearest highlight whose target position lies beyond the current scroll
// position in the chosen direction. Without one the call returns false and the page stays where it
// is.
TEST_F(OxHighlightViews, NavigationKeepsTheOffsetFromTheWindowEdge)
{
    for (const char* word : { "line03", "line06", "line09" })
        Mark(QString::fromUtf8(word), 0);
    // With the top edge the target is top - 50, so 300 gives 250 and from 850 nothing follows, as
    // 900 - 50 is already reached. With the bottom edge it is top + 50 - 400, so 600 gives 250 and
    // 900 gives 550; 300 would give -50, which is why the step from 0 passes it over.
    highlighter.BrwOffset = 50;
    page->View = 400;
    // Tops are 300, 600 and 900.
    const struct {
        bool AtTop;
        bool Next;
        int From;
        int To; // -1: no move
    } cases[] = {
        { true, true, 0, 250 },
        { true, true, 250, 550 },
        { true, true, 850, -1 },
        { true, false, 550, 250 },
        { true, false, 250, -1 },
        { false, true, 0, 250 },
        { false, true, 250, 550 },
        { false, false, 550, 250 },
    };
    for (const auto& c : cases) {
        highlighter.BrwShowAtTop = c.AtTop;
        page->Scroll.setY(c.From);
        const bool moved = c.Next ? highlighter.GotoNextHighlight(0) : highlighter.GotoPrevHighlight(0);
        EXPECT_EQ(moved, c.To >= 0) << c.AtTop << c.Next << c.From;
        EXPECT_EQ(page->ScrollTop(), c.To >= 0 ? c.To : c.From) << c.AtTop << c.Next << c.From;
    }

    highlighter.BrwShowAtTop = true;
    page->Scroll.setY(0);
    EXPECT_FALSE(highlighter.CanGotoPrevHighlight(0));
    EXPECT_TRUE(highlighter.CanGotoNextHighlight(0));
    // Beyond the last target of 850, so only a step back remains.
    page->Scroll.setY(900);
    EXPECT_TRUE(highlighter.CanGotoPrevHighlight(0));
    EXPECT_FALSE(highlighter.CanGotoNextHighlight(0));
    // Without a scrolling element the bottom edge is unknown.
    highlighter.BrwShowAtTop = false;
    page->View = 0;
    page->Scroll.setY(0);
    EXPECT_FALSE(highlighter.GotoNextHighlight(0));
    EXPECT_EQ(page->ScrollTop(), 0);
}

// The margin is taken off both axes: the top of "line06" gives 600 - 40 = 560, and the horizontal
// position 30 - 40 = -10.
TEST_F(OxHighlightViews, ScrollIntoViewKeepsTheMarginFromTheEdge)
{
    TOxHighlight* h = Mark(QStringLiteral("line06"), 0);
    page->Scroll = { 30, 0 };
    h->ScrollIntoView(true, 40);
    EXPECT_EQ(page->Scroll, QPoint(-10, 560));
}

// While the bar is shown it carries the page's margins, and the body itself gets none and does not
// scroll. Hiding the bar must give these back without moving the reader.
TEST_F(OxHighlightViews, TheDragBarComesAndGoesKeepingTheReadingPlaceAndMargins)
{
    page->PageTitle = QStringLiteral("<b>Title</b>");
    highlighter.Documents().GetDocument(0)->DragIcon = QStringLiteral("drag.png");
    page->BodyValues = { QStringLiteral("auto"), QStringLiteral("resize()"), QStringLiteral("scrolled()"),
        { QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("8") } };
    // A copy, since toggling the bar overwrites the page's own values.
    const TOxBodySettings original = page->BodyValues;

    highlighter.ToggleDragBar();
    EXPECT_TRUE(highlighter.DragBarShown());
    ASSERT_TRUE(page->DragBar.has_value());
    EXPECT_EQ(page->DragBar->Url, PageUrl);
    EXPECT_EQ(page->DragBar->Title, page->PageTitle);
    EXPECT_EQ(page->DragBar->Icon, QStringLiteral("drag.png"));
    EXPECT_EQ(page->DragBar->Margins, original.Margins);
    EXPECT_EQ(page->BodyValues.Scroll, QStringLiteral("no"));
    EXPECT_EQ(page->BodyValues.Margins,
        (TOxDocMargins { QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0") }));

    // Scrolled while the bar is shown, so hiding it has to keep this position and not the one from
    // before.
    page->Scroll = { 7, 420 };
    highlighter.ToggleDragBar();
    EXPECT_FALSE(page->DragBar.has_value());
    EXPECT_EQ(page->Scroll, QPoint(7, 420));
    EXPECT_EQ(page->BodyValues.Scroll, original.Scroll);
    EXPECT_EQ(page->BodyValues.OnScroll, original.OnScroll);
    // Margins above 1 go back to their own side; 0 and 1 stay 0.
    EXPECT_EQ(page->BodyValues.Margins,
        (TOxDocMargins { QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("8") }));

    // Leaving the page while the bar is shown gives the body back whole.
    const TOxBodySettings beforeShown = page->BodyValues;
    highlighter.ToggleDragBar();
    ASSERT_TRUE(page->DragBar.has_value());
    highlighter.ClearPage();
    EXPECT_EQ(page->BodyValues, beforeShown);
}

// In such a frame the toggle must leave the body untouched as well as show no bar.
TEST_F(OxHighlightViews, TheDragBarStaysOutOfAFrameThatDoesNotScroll)
{
    page->NonScrollingFrame = true;
    const TOxBodySettings original = page->BodyValues;
    highlighter.ToggleDragBar();
    EXPECT_FALSE(page->DragBar.has_value());
    EXPECT_EQ(page->BodyValues, original);
}

} // namespace
