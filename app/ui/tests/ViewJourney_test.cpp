#include "OxFormMain.h"
#include "OxPaneNav.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ViewJourney = JourneyTest;

// Drags the handle of the splitter from its place by dx, as the mouse does.
void DragHandle(QSplitter* splitter, int index, int dx)
{
    QSplitterHandle* handle = splitter->handle(index);
    const QPoint from = handle->rect().center();
    const QPoint to = from + QPoint(dx, 0);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(handle->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
}

// The navigation pane dragged shut: the View entry says it is hidden and
// brings it back; after a restart with it shut it comes back too.
TEST_F(ViewJourney, TheNavigationPaneComesBack)
{
    const QString toggle = QStringLiteral("View > Hide/Show Navigation Pane");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    auto* splitter = Window().findChild<QSplitter*>(QStringLiteral("SplitNavFrame"));
    ASSERT_NE(splitter, nullptr);
    EXPECT_TRUE(MenuChecked(toggle));
    DragHandle(splitter, 1, -2000);
    ASSERT_EQ(Window().PaneNav()->width(), 0) << "the drag did not shut the pane";
    Shot(QStringLiteral("shut"));
    EXPECT_FALSE(MenuChecked(toggle)) << "the entry shows a hidden pane as shown";

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_GT(Window().PaneNav()->width(), 40);
    EXPECT_TRUE(Window().PaneNav()->isVisible());
    EXPECT_TRUE(MenuChecked(toggle));
    Shot(QStringLiteral("back after restart"));

    // Shut again, the entry opens it.
    DragHandle(Window().findChild<QSplitter*>(QStringLiteral("SplitNavFrame")), 1, -2000);
    ASSERT_EQ(Window().PaneNav()->width(), 0);
    ASSERT_NO_FATAL_FAILURE(Menu(toggle));
    EXPECT_GT(Window().PaneNav()->width(), 40);
    EXPECT_TRUE(MenuChecked(toggle));
}

// With "Split-view Position" Off, Hide/Show Split-view shows the split view:
// the position says where it is, after a restart too.
TEST_F(ViewJourney, TheSplitViewPositionSaysWhereItShows)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("View > Split-view Position > Off")));
    EXPECT_TRUE(MenuChecked(QStringLiteral("View > Split-view Position > Off")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("View > Hide/Show Split-view")));
    QWidget* split = Window().SplitViewHolder();
    ASSERT_TRUE(OxWaitUntil([&] { return split->isVisible(); }, 3000));
    Shot(QStringLiteral("split view shown"));
    EXPECT_FALSE(MenuChecked(QStringLiteral("View > Split-view Position > Off")));
    EXPECT_TRUE(MenuChecked(QStringLiteral("View > Split-view Position > Bottom")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(Window().SplitViewHolder()->isVisible());
    EXPECT_TRUE(MenuChecked(QStringLiteral("View > Split-view Position > Bottom")));
    EXPECT_FALSE(MenuChecked(QStringLiteral("View > Split-view Position > Off")));
}

} // namespace
