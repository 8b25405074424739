// The ruler over an editor, offscreen, driven by the mouse: margins and tabs
// move in every selected paragraph as one undo step, a tab dragged off goes,
// and the units it shows.
#include "OxRichTextRuler.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Puts a ruler above an editor holding three paragraphs in a shown window. The tests give
// positions in pixels from the text's left edge, and the helpers turn them into ruler coordinates.
class RichTextRulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        ruler = new TOxRuler(&window);
        edit = new QTextEdit(&window);
        layout->addWidget(ruler);
        layout->addWidget(edit);
        ruler->SetTextWidth(600);
        // In pixels the ruler snaps to whole numbers, so a drag to 40 gives a margin of exactly
        // 40.
        ruler->SetUnit(ruPixel);
        ruler->Attach(edit);
        edit->setPlainText(QStringLiteral("first\nsecond\nthird"));
        window.resize(700, 300);
        window.show();
        // The ruler's origin is mapped through screen coordinates, so the window has to be laid
        // out and shown before a test uses it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Selects the first two paragraphs.
    void SelectTwo()
    {
        QTextCursor cursor(edit->document());
        cursor.setPosition(1);
        // The selection covers both paragraphs only in part, from the second character of one to
        // the first of the next; a block format still applies to each of them.
        cursor.setPosition(edit->document()->findBlockByNumber(1).position() + 1, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    }
    QTextBlockFormat Block(int number) const { return edit->document()->findBlockByNumber(number).blockFormat(); }
    // A negative y stands for the middle of the ruler, so a point above the ruler cannot be asked
    // for here.
    QPoint At(qreal x, int y = -1) const { return { ruler->Origin() + qRound(x), y < 0 ? ruler->height() / 2 : y }; }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(ruler, Qt::LeftButton, {}, from);
        // The move event is built by hand to carry the held left button and is delivered at once,
        // between press and release.
        QMouseEvent move(QEvent::MouseMove, to, ruler->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(ruler, &move);
        QTest::mouseRelease(ruler, Qt::LeftButton, {}, to);
    }

    // Owns the ruler and the editor as their parent, so neither is deleted by hand.
    QWidget window;
    TOxRuler* ruler = nullptr;
    QTextEdit* edit = nullptr;
};

TEST_F(RichTextRulerTest, MarginsMoveInTheSelectedParagraphsAsOneStep)
{
    SelectTwo();
    Drag(At(0), At(40));
    EXPECT_EQ(Block(0).leftMargin(), 40);
    EXPECT_EQ(Block(1).leftMargin(), 40);
    EXPECT_EQ(Block(2).leftMargin(), 0) << "an unselected paragraph stays";
    // With no right margin its marker stands at the text width, 600; dropped at 500 it leaves a
    // margin of 100.
    Drag(At(600), At(500));
    EXPECT_EQ(Block(0).rightMargin(), 100);
    // The left margin never passes the right one.
    Drag(At(40), At(590));
    EXPECT_LT(Block(0).leftMargin(), 500);

    // Three drags were made. This undo takes back the last one, which was held at 600 - 100 - 8 =
    // 492, and the next two take back the right margin and the first drag.
    edit->document()->undo();
    EXPECT_EQ(Block(0).leftMargin(), 40) << "each drag is one step";
    edit->document()->undo();
    edit->document()->undo();
    EXPECT_EQ(Block(0).leftMargin(), 0);
    EXPECT_EQ(Block(1).rightMargin(), 0);
}

TEST_F(RichTextRulerTest, AClickSetsATabADragMovesItAndOffTheRulerRemovesIt)
{
    SelectTwo();
    QTest::mouseClick(ruler, Qt::LeftButton, {}, At(100));
    ASSERT_EQ(Block(0).tabPositions().size(), 1);
    EXPECT_EQ(Block(0).tabPositions().first().position, 100);
    EXPECT_EQ(Block(1).tabPositions().size(), 1);
    QTest::mouseClick(ruler, Qt::LeftButton, {}, At(300));
    // The press hits the tab at 100, so that tab is moved and no third one is set.
    Drag(At(100), At(200));
    ASSERT_EQ(Block(0).tabPositions().size(), 2);
    EXPECT_EQ(Block(0).tabPositions().at(0).position, 200);
    EXPECT_EQ(ruler->Tabs(), (QList<qreal> { 200, 300 })) << "the ruler follows the paragraph";
    // Forty pixels below the ruler is beyond the 12 at which a dragged tab goes off it.
    Drag(At(300), At(300, ruler->height() + 40));
    ASSERT_EQ(Block(0).tabPositions().size(), 1);
    EXPECT_EQ(Block(0).tabPositions().first().position, 200);

    // The caret in the third paragraph shows its own (none).
    QTextCursor caret(edit->document()->findBlockByNumber(2));
    edit->setTextCursor(caret);
    EXPECT_TRUE(ruler->Tabs().isEmpty());
    edit->setReadOnly(true);
    QTest::mouseClick(ruler, Qt::LeftButton, {}, At(100));
    EXPECT_TRUE(Block(2).tabPositions().isEmpty()) << "a read-only editor is not changed";
}

TEST(RichTextRulerUnits, EachUnitMeasuresItsOwnDistance)
{
    // Units need no editor, so the ruler stands alone here.
    TOxRuler ruler;
    // The distances are worked out from the widget's own resolution, so the expected texts hold on
    // any screen.
    const qreal dpi = ruler.logicalDpiX();
    const struct {
        int Unit;
        qreal Pixels;
        const char* Text;
    } cases[] = {
        { ruInch, dpi, "1.00 in" },
        { ruCm, dpi / 2.54 * 2.5, "2.50 cm" },
        { ruMm, dpi / 25.4 * 12, "12.00 mm" },
        { ruPica, dpi / 6 * 3, "3.00 pi" },
        { ruPixel, 37, "37 px" },
        { ruPoint, dpi / 72 * 9, "9.00 pt" },
        { 42, dpi / 2.54, "1.00 cm" },
    };
    for (const auto& c : cases) {
        ruler.SetUnit(c.Unit);
        EXPECT_EQ(ruler.FormatDistance(c.Pixels), QLatin1String(c.Text)) << c.Unit;
    }
}

} // namespace
