/*
 * Tests the tab handling of TPanePageCtrls: opening, selecting, dragging and closing tabs in its
 * main and auxiliary controls, and the columns of its association grid. Forms are docked through
 * the page control list, where index 0 is the main control and 1 the auxiliary one. Drags are made
 * by sending the drag events straight to a tab bar, without a real drag loop. The pane reports
 * through callbacks, which the tests set to record requests and moves. What happened is then read
 * from the visible tab captions.
 */
#include "OxPanePageCtrls.h"
#include "OxUAppServices.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

class PanePageCtrlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.SetAppState(apsRunning);
        pane.reset(TFormOxBase::Create<TPanePageCtrls>());
        pane->resize(640, 420);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    }

    // A form in a new tab of the control, made active.
    QWidget* Open(int control, const QString& caption, bool movable = true)
    {
        auto* form = TFormOxBase::Create<TFormOxBase>();
        form->setWindowTitle(caption);
        return qobject_cast<QWidget*>(pane->PageControlInfoList().GetItem(control).DockFormInNewTab(
            form, MakeRQId("{R}", caption), movable, true, MakeRQId("{R}", caption)));
    }
    // Hidden tabs are left out, so a position in this list can differ from the tab index. Texts
    // come as the tab bar holds them, with "&" written as "&&".
    QStringList Captions(QTabWidget* control)
    {
        QStringList captions;
        for (int i = 0; i < control->count(); ++i)
            if (control->isTabVisible(i))
                captions << control->tabText(i);
        return captions;
    }
    // Drags the source's active tab over the target's tab bar at the tab's
    // centre (or the bar's right end), then drops it when accepted.
    bool DragTab(int source, QTabWidget* target, int page, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTabBar* bar = target->tabBar();
        const QPoint pos = page >= 0 ? bar->tabRect(page).center() : QPoint(bar->width() - 2, bar->height() / 2);
        QMimeData mime;
        // The payload is the index of the source control as decimal text. It does not name a tab,
        // which is why callers first make the wanted tab current.
        mime.setData(TPanePageCtrls::TabMimeType, QByteArray::number(source));
        QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
        // The enter event has to come first, since Qt passes the move and the drop on to the
        // widget that accepted the enter.
        QApplication::sendEvent(bar, &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(bar, &move);
        if (!enter.isAccepted() || !move.isAccepted())
            return false;
        QDropEvent drop(QPointF(pos), Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(bar, &drop);
        return true;
    }

    // Declared before the pane and so destroyed after it.
    TOxAppServices services;
    std::unique_ptr<TPanePageCtrls> pane;
};

} // namespace

TEST_F(PanePageCtrlsTest, TabsGoBeforeNewTabWhichIsNeverSelected)
{
    QTabWidget* main = pane->PgCtlMain();
    QTabWidget* aux = pane->PgCtlAux();
    EXPECT_EQ(Captions(aux), (QStringList { "Associations", "Keywords", "Attributes", "+" }));
    EXPECT_EQ(aux->currentWidget()->objectName(), QStringLiteral("SPPageAssnList"));
    Open(0, QStringLiteral("First"));
    QWidget* second = Open(0, QStringLiteral("Second & more"));
    EXPECT_EQ(Captions(main), (QStringList { "First", "Second && more", "+" }));
    EXPECT_EQ(main->currentWidget(), second);
    EXPECT_EQ(pane->GetActivePageForm(main)->windowTitle(), QStringLiteral("Second & more"));

    // A click on "New Tab" asks for a tab and selects nothing.
    int requests = 0;
    pane->OnNewTabRequest = [&](TPanePageCtrls*, QTabWidget* control) {
        EXPECT_EQ(control, main);
        ++requests;
    };
    // Tabs 0 and 1 are the two opened forms, so index 2 is the "+" tab.
    QTest::mouseClick(main->tabBar(), Qt::LeftButton, {}, main->tabBar()->tabRect(2).center());
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(main->currentWidget(), second);

    // Selected by other means, the page before it takes over.
    main->setCurrentIndex(0);
    main->setCurrentIndex(2);
    // Lets a correction of the selection that was posted to the event loop take effect before the
    // check.
    QApplication::processEvents();
    EXPECT_EQ(main->currentIndex(), 1);
    OxSaveScreenshot(pane.get(), QStringLiteral("PanePageCtrls"));
}

TEST_F(PanePageCtrlsTest, TabDragWithinAndBetweenControls)
{
    QTabWidget* main = pane->PgCtlMain();
    QTabWidget* aux = pane->PgCtlAux();
    Open(0, QStringLiteral("A"));
    QWidget* fixed = Open(0, QStringLiteral("Fixed"), false);
    Open(0, QStringLiteral("C"));
    QStringList log;
    pane->OnBeforeReparentTabSheet
        = [&](TPanePageCtrls*, QTabWidget* destination, QWidget*) { log << destination->objectName(); };

    // An immovable tab is reordered within its control, refused across.
    main->setCurrentWidget(fixed);
    EXPECT_FALSE(DragTab(0, aux, 1));
    // Fixed stands at index 1 between A and C. Dropped on index 0 it goes ahead of A, and the
    // empty log shows that a move within one control is not announced as a change of parent.
    EXPECT_TRUE(DragTab(0, main, 0));
    EXPECT_EQ(Captions(main), (QStringList { "Fixed", "A", "C", "+" }));
    EXPECT_TRUE(log.isEmpty());

    // Ctrl refuses every position; the last page is no drop position.
    main->setCurrentIndex(1);
    EXPECT_FALSE(DragTab(0, main, 2, Qt::ControlModifier));
    // With three forms open, index 3 is the "+" tab, and nothing may be dropped there.
    EXPECT_FALSE(DragTab(0, main, 3));
    EXPECT_FALSE(DragTab(0, aux, 1, Qt::ControlModifier));

    // A movable tab goes to the other control where it is dropped.
    EXPECT_TRUE(DragTab(0, aux, 1));
    // The handler has been set since before the first drag, so a single entry means that neither
    // the refused drags nor the reordering called it.
    EXPECT_EQ(log, QStringList { "pgCtlAux" });
    EXPECT_EQ(Captions(main), (QStringList { "Fixed", "C", "+" }));
    EXPECT_EQ(Captions(aux), (QStringList { "A", "Associations", "Keywords", "Attributes", "+" }));
    EXPECT_EQ(aux->tabText(aux->currentIndex()), QStringLiteral("A"));
    int control = -1, tab = -1;
    // The lookup by item id has to follow the tab to its new control, here from 0 to 1.
    ASSERT_TRUE(pane->PageControlInfoList().FindTabByItemRQId(MakeRQId("{R}", "A"), control, tab));
    EXPECT_EQ(control, 1);
}

TEST_F(PanePageCtrlsTest, CloseButtonOfTheHoveredTab)
{
    QTabWidget* main = pane->PgCtlMain();
    QWidget* sheet = Open(0, QStringLiteral("Closable tab"));
    QWidget* closedSheet = nullptr;
    // The button only asks for the page to be closed. The handler notes the sheet and leaves the
    // tab in place, and the test deletes it further down.
    pane->OnPageCloseRequest = [&](TPanePageCtrls*, QWidget* page) { closedSheet = page; };
    auto* button = pane->findChild<QToolButton*>(QStringLiteral("btnClose"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isVisible());
    const QRect rect = main->tabBar()->tabRect(0);
    QTest::mouseMove(main->tabBar(), rect.center());
    QApplication::processEvents();
    ASSERT_TRUE(button->isVisible());
    // On the tab's edge the button goes.
    QTest::mouseMove(main->tabBar(), QPoint(rect.left() + 1, rect.center().y()));
    QApplication::processEvents();
    EXPECT_FALSE(button->isVisible());
    // The button was hidden at the edge, so the tab is hovered again to have something to click.
    QTest::mouseMove(main->tabBar(), rect.center());
    QApplication::processEvents();
    ASSERT_TRUE(button->isVisible());
    OxSaveScreenshot(pane.get(), QStringLiteral("PanePageCtrlsCloseButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(closedSheet, sheet);

    // Closing the tab frees its sheet and hides the button.
    pane->PageControlInfoList().GetItem(0).Tabs.Delete(0);
    EXPECT_EQ(Captions(main), QStringList { "+" });
    EXPECT_FALSE(button->isVisible());
}

TEST_F(PanePageCtrlsTest, AssociationGridColumns)
{
    QTreeView* grid = pane->DetAssnGrid();
    ASSERT_TRUE(grid);
    QStringList shown;
    // Walks the columns in model order, so the check covers which columns are shown and not how
    // the header may have arranged them.
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        if (!grid->isColumnHidden(i))
            shown << grid->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(
        shown, (QStringList { "Direction", "Title", "Type", "Associated Item's Title", "Strength", "Contained in" }));
}
