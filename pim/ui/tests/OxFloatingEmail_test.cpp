// The floating e-mail window opened from the assembled main window: its
// menus and bars, its style menu and activation, and closing both ways.
#include "IEHighlighter.h"
#include "OxEmailViewTestFixture.h"
#include "OxBrowserHost.h"
#include "OxFormEmail.h"
#include "OxFormFloatingEmail.h"
#include "OxHighlightBrowser.h"
#include "OxHighlightStyle.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCaptureServices.h"
#include "OxUCvRelationship.h"
#include "OxUDocHighlights.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailCreators.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPimShellServices.h"
#include "OxUPimUi.h"
#include "OxUShellServices.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Opens messages in floating windows and gives the tests enough highlight styles to switch
// between.
class FloatingEmailTest : public EmailViewTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EmailViewTest::SetUp());
        // Two styles at least, so that a second one can be chosen.
        TOxHighlightStyles& styles = DocHighlights().MasterHighlighter().HighlightStyles;
        // Adds only what is missing. The tests use style index 1 and expect the eraser at index 2
        // or later, which needs two styles.
        while (styles.Count() < 2)
            styles.Add();
    }

    // Builds a plain single-part HTML message whose subject serves as the window's title. In its
    // paragraph "beta" covers offsets 6 to 10, which the style test selects.
    std::shared_ptr<IOxCvRelationship> Email(const QString& subject)
    {
        return Capture(("Subject: " + subject
            + "\r\nFrom: ann@example.org\r\nContent-Type: text/html\r\n\r\n<html><body><p id=\"text\">alpha "
              "beta gamma delta</p></body></html>\r\n")
                           .toUtf8());
    }

    static QList<TFormFloatingEmail*> OpenWindows()
    {
        QList<TFormFloatingEmail*> windows;
        // Hidden windows are skipped, so one that was closed but still awaits its destruction no
        // longer counts.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* floating = qobject_cast<TFormFloatingEmail*>(widget); floating && floating->isVisible())
                windows.append(floating);
        return windows;
    }

    // Waits until the window exists, its body is complete and the highlighter has its document, as
    // the tests run scripts and highlight right away. Null means that no visible window for the
    // item was found.
    TFormFloatingEmail* OpenFloating(const std::shared_ptr<IOxCvRelationship>& relationship)
    {
        handler->OpenItem(relationship, olocFloatingWin, olmDefault, omodDefault);
        TFormFloatingEmail* found = nullptr;
        OxWaitUntil(
            [&] {
                // Searched again on every pass, because the window may appear only after some of
                // them.
                for (TFormFloatingEmail* floating : OpenWindows())
                    if (floating->EmailView()->ItemRQId() == relationship->GetToItemRQId())
                        found = floating;
                return found && found->EmailView()->IsComplete()
                    && found->EmailView()->PageHighlighter()->TopDocument();
            },
            60000);
        return found;
    }

    static QStringList Titles(QMenu* menu)
    {
        QStringList titles;
        // Separators become "-", so one list comparison checks both the titles and the grouping.
        for (QAction* action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }

};

// Checks the window's parts first, then triggers its own actions and reads the effect from its
// view.
TEST_F(FloatingEmailTest, HasItsMenusBarsAndZoomButtonAndItsCommandsReachItsView)
{
    TFormFloatingEmail* floating = OpenFloating(Email(QStringLiteral("Floating")));
    ASSERT_NE(floating, nullptr);
    EXPECT_TRUE(floating->isWindow());
    EXPECT_EQ(floating->windowTitle(), QStringLiteral("Floating"));

    QMenuBar* menu = floating->Bars()->menuBar();
    EXPECT_EQ(menu->objectName(), QStringLiteral("Menu"));
    // The menu bar is expected to be hidden, yet its menus must be filled, so they are read from
    // its actions.
    EXPECT_FALSE(menu->isVisible());
    QStringList menus;
    for (QAction* action : menu->actions())
        menus << action->text();
    EXPECT_EQ(menus,
        (QStringList {
            QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"), QStringLiteral("Insert") }));
    EXPECT_EQ(Titles(floating->findChild<QMenu*>(QStringLiteral("miFile"))),
        (QStringList { QStringLiteral("Page Set&up..."), QStringLiteral("Print Pre&view"), QStringLiteral("&Print"),
            QStringLiteral("-"), QStringLiteral("&Close") }));
    // The twelve include separators, as Titles adds an entry for each of them.
    EXPECT_EQ(Titles(floating->ZoomMenu()).size(), 12);
    auto* standard = floating->Bars()->findChild<QToolBar*>(QStringLiteral("Standard"));
    ASSERT_NE(standard, nullptr);
    EXPECT_TRUE(standard->isVisible());
    EXPECT_TRUE(floating->ZoomButton()->isVisible());
    ASSERT_NE(floating->HighlightButton(), nullptr);
    EXPECT_EQ(floating->HighlightButton()->menu(), floating->StyleMenu()->Menu());

    // The zoom menu's commands reach the window's own view, and the zoom
    // button follows.
    floating->UpdateActions();
    QAction* zoom150 = floating->Action(QStringLiteral("actOpticalZoom150"));
    ASSERT_TRUE(zoom150->isEnabled());
    zoom150->trigger();
    EXPECT_EQ(floating->EmailView()->OpticalZoom(), 150);
    // The button's text must follow the zoom at once, before the next UpdateActions.
    EXPECT_EQ(floating->ZoomButton()->text(), QStringLiteral("150%"));
    floating->UpdateActions();
    EXPECT_TRUE(zoom150->isChecked());
    floating->Action(QStringLiteral("actTextZoomLargest"))->trigger();
    EXPECT_EQ(floating->EmailView()->TextSize(), 4);

    // Copy waits for a selection in the body.
    floating->UpdateActions();
    EXPECT_FALSE(floating->Action(QStringLiteral("actCopy"))->isEnabled());
    EXPECT_TRUE(floating->Action(QStringLiteral("actSelectAll"))->isEnabled());
    floating->Action(QStringLiteral("actSelectAll"))->trigger();
    // The page reports its selection later than the trigger, and Copy depends on it, so updating
    // the actions without this wait could still find Copy disabled.
    ASSERT_TRUE(OxWaitUntil([&] { return floating->EmailView()->Browser()->Page()->hasSelection(); }, 20000));
    floating->UpdateActions();
    EXPECT_TRUE(floating->Action(QStringLiteral("actCopy"))->isEnabled());
    OxSaveScreenshot(floating, QStringLiteral("floating-email"));
}

// Goes through the eraser, a style without a selection and a style with one, checking each time
// what the handler is left with.
TEST_F(FloatingEmailTest, ActivationMakesItsStyleChoiceTheHandlersAndAStyleChangeHighlightsTheSelection)
{
    TFormFloatingEmail* floating = OpenFloating(Email(QStringLiteral("Styles")));
    ASSERT_NE(floating, nullptr);
    TOxHStyleMenuItems& items = floating->StyleMenu()->Items();
    // The eraser is the last entry, after the styles. With two styles there are three entries, so
    // its index is 2.
    const int eraser = int(items.Entries().size()) - 1;
    ASSERT_GE(eraser, 2);

    // The eraser chosen in this window wins over the main window's style.
    items.Choose(eraser);
    // A different choice is put into the handler first, so the -1 after activation can only come
    // from this window's eraser.
    handler->HighlightStyleIndex = 1;
    floating->Activated();
    EXPECT_EQ(handler->HighlightStyleIndex, -1);
    EXPECT_EQ(floating->HighlightButton()->property("ImageIndex").toInt(), TFormFloatingEmail::EraserImage);

    // A style: image 103 redrawn in the style's colour.
    items.SetCurrentChoice(1);
    floating->Activated();
    EXPECT_EQ(handler->HighlightStyleIndex, 1);
    EXPECT_EQ(floating->HighlightButton()->property("ImageIndex").toInt(), TFormFloatingEmail::StyleImage);
    // The pixel is taken from the coloured band of the button's image. Comparing with rgb() leaves
    // the transparency out, so only the colour itself has to match.
    const QColor band = floating->StyleImagePixmap().toImage().pixelColor(8, 14);
    EXPECT_EQ(
        band.rgb(), QColor::fromRgba(DocHighlights().MasterHighlighter().HighlightStyles.Items().at(1).Color).rgb());

    // A style chosen while text is selected highlights it at once.
    TFormEmail* view = floating->EmailView();
    // Nothing is highlighted yet, so the paragraph still has a single text node and plain offsets
    // into its first child are enough.
    OxRunInAgentWorld(*view->Browser(),
        QStringLiteral("var t = document.getElementById('text').firstChild; var r = document.createRange();"
                       "r.setStart(t, 6); r.setEnd(t, 10); var s = window.getSelection(); s.removeAllRanges();"
                       "s.addRange(r); s.toString()"));
    ASSERT_TRUE(OxWaitUntil([&] { return view->Browser()->Page()->hasSelection(); }, 20000));
    // The handler must have the new index without another activation, and the selected word must
    // be highlighted by the choice alone.
    items.Choose(0);
    EXPECT_EQ(handler->HighlightStyleIndex, 0);
    TOxHighlighter& highlighter = view->PageHighlighter()->Highlighter();
    // The highlight is made in the page and counted later, so the count is polled before its text
    // and style are read.
    ASSERT_TRUE(OxWaitUntil([&] { return highlighter.GetHighlightCount() == 1; }, 30000));
    EXPECT_EQ(highlighter.GetHighlight(0)->RangeText(), QStringLiteral("beta"));
    EXPECT_EQ(highlighter.GetHighlight(0)->StyleIndex, 0);
}

// Closes one window through the handler and one through its own action, and expects the same
// clean-up from both.
TEST_F(FloatingEmailTest, ClosingFromTheViewOrTheWindowLeavesTheHandlersListEmpty)
{
    struct Case {
        const char* Name;
        bool FromView;
    };
    // The name serves both as the trace text and as the message's subject.
    for (const Case& row : { Case { "the handler's Close View", true }, Case { "the window's Close", false } }) {
        SCOPED_TRACE(row.Name);
        TFormFloatingEmail* floating = OpenFloating(Email(QString::fromLatin1(row.Name)));
        ASSERT_NE(floating, nullptr);
        // Taken before closing, since the view may be gone when the list is searched for it.
        const TOxRQId itemId = floating->EmailView()->ItemRQId();
        if (row.FromView) {
            // The handler is given the browser inside the view and has to find the view that
            // belongs to it.
            ASSERT_TRUE(handler->CanCloseView(floating->EmailView()->Browser()));
            handler->CloseView(floating->EmailView()->Browser());
        } else {
            floating->Action(QStringLiteral("actClose"))->trigger();
        }
        // The window may go only after the command returned, so its disappearance is awaited
        // before the list is checked.
        ASSERT_TRUE(OxWaitUntil([&] { return OpenWindows().isEmpty(); }, 10000));
        // The cast is made on the address, so a different kind of service gives null and a failed
        // assertion instead of an exception.
        auto* services = dynamic_cast<TOxPimShellServices*>(&ShellServices());
        ASSERT_NE(services, nullptr);
        // -1 means not found. The empty list is checked as well, so an entry left under another id
        // would also show.
        EXPECT_EQ(services->EmailViews()->FindFloatingView(itemId), -1);
        EXPECT_TRUE(services->EmailViews()->FloatingViews().isEmpty());
    }
}

} // namespace
