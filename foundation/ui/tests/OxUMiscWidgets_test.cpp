/*
 * Checks the helpers that flow list items and that find a control's form, the focused control and
 * the mouse state. Focus and activation arrive through the window system some time after they are
 * asked for, so the tests poll for them with a time limit before they go on.
 */
#include "OxTestSupport.h"
#include "OxUMiscWidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

TEST(OxUMiscWidgets, ItemsFlowInIconModeOnlyAndCountTheirRows)
{
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(200, 120);
    EXPECT_EQ(FlowListViewItems(&view, 10, 30), 0) << "no items";

    model.setStringList({ "Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta" });
    EXPECT_EQ(FlowListViewItems(&view, 10, 30), 1) << "the list mode is left alone";
    EXPECT_FALSE(view.isWrapping());

    view.setViewMode(QListView::IconMode);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int rows = FlowListViewItems(&view, 10, 30);
    // The exact number of rows depends on font and style. More than one row but fewer than the
    // eight items shows that the items wrap and still share rows.
    EXPECT_GT(rows, 1);
    EXPECT_LT(rows, 8);
    EXPECT_TRUE(view.isWrapping());
    OxSaveScreenshot(&view, QStringLiteral("FlowListViewItems"));
}

TEST(OxUMiscWidgets, TheFormAndTheFocusOfAControlAreFound)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* inner = new QWidget(&form);
    auto* edit = new QLineEdit(inner);
    layout->addWidget(inner);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    edit->setFocus();
    EXPECT_EQ(FindParentForm(edit), &form);
    // A null control is allowed: it has no form, and further down the mouse is not over it.
    EXPECT_EQ(FindParentForm(nullptr), nullptr);
    EXPECT_TRUE(OxWaitUntil([&] { return GetActiveControl() == edit; }, 2000));
    EXPECT_FALSE(IsPrimaryMouseButtonDown());
    EXPECT_FALSE(IsMouseOverControl(nullptr));
}

// A modal window that closes where nothing hands the activation back leaves no
// window active; the control the user then clicks in the window he worked
// in is still the one acted on.
TEST(OxUMiscWidgets, WithNoWindowActiveTheWorkWindowsControlIsActedOn)
{
    // As the program's start does.
    OxWatchActiveControl();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* first = new QLineEdit(&form);
    auto* second = new QLineEdit(&form);
    layout->addWidget(first);
    layout->addWidget(second);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    first->setFocus();
    ASSERT_TRUE(OxWaitUntil([&] { return GetActiveControl() == first; }, 2000));
    {
        // A modal box, as a dialog's.
        QLineEdit other;
        // While this box is open the form behind it gets no input; the end of the scope destroys
        // the box and so closes it.
        other.setWindowModality(Qt::ApplicationModal);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        other.setFocus();
        ASSERT_TRUE(OxWaitUntil([&] { return QApplication::focusWidget() == &other; }, 2000));
    }
    // The rest of the test holds only in this state. If the form became active again, the next
    // setFocus would give it a real focus widget and the fallback would go untested.
    ASSERT_TRUE(OxWaitUntil([] { return QApplication::activeWindow() == nullptr; }, 2000));
    // With no active window Qt only notes the wish inside the form and leaves
    // QApplication::focusWidget() null, so GetActiveControl must reach the second edit by another
    // way.
    second->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(GetActiveControl(), second);
}

} // namespace
