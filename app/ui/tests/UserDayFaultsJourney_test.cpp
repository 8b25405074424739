// Faults a user met in a day's work with the program, each driven from the
// main window by input alone and, where the program keeps state, checked
// again after a restart.
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using UserDayFaultsJourney = JourneyTest;

// The tree shown on the current hoist tab.
QTreeView* ShownHoistTree(TFormMain& window)
{
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("PgCtlHoists"));
    if (!tabs || !tabs->currentWidget())
        return nullptr;
    return OxFindShown<QTreeView>(tabs->currentWidget());
}

// How many whole rows the tree's viewport has room for.
int RowsRoom(QTreeView* tree)
{
    const int row = std::max(tree->sizeHintForRow(0), tree->fontMetrics().height());
    return tree->viewport()->height() / std::max(row, 1);
}

// A hoisted folder shows its rows in the Hoists block at the window's usual
// size and at a small one, and again after every restart.
TEST_F(UserDayFaultsJourney, AHoistShowsItsRows)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Voyages")));
    for (const char* note : { "Azores", "Brittany", "Cornwall", "Dalmatia", "Estonia", "Faroe" })
        ASSERT_NO_FATAL_FAILURE(
            NewItemNamed(QStringLiteral("Note"), QString::fromLatin1(note), QStringLiteral("Voyages")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Voyages")));
    ASSERT_NO_FATAL_FAILURE(PopupMenu(
        Tree()->viewport(), Tree()->visualRect(TreeRow(QStringLiteral("Voyages"))).center(), QStringLiteral("Hoist")));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round == 0 ? "first run" : "after a restart");
        for (const QSize size : { QSize(1280, 850), QSize(800, 600) }) {
            SCOPED_TRACE(size.width());
            Window().resize(size);
            QTreeView* tree = nullptr;
            ASSERT_TRUE(OxWaitUntil([&] { return (tree = ShownHoistTree(Window())) != nullptr; }, 5000));
            QTest::qWait(200);
            EXPECT_GE(RowsRoom(tree), 5) << "the hoist's tree is " << tree->viewport()->height() << " high";
            Shot(QStringLiteral("hoist at ") + QString::number(size.width()) + QStringLiteral(" round ")
                + QString::number(round));
        }
        if (round < 2)
            ASSERT_NO_FATAL_FAILURE(Restart());
    }
}

} // namespace

namespace {

// A note by a user with a name shows its author in the header strip, with
// no lone "@" after it that reads as a date left out, after a restart too.
TEST_F(UserDayFaultsJourney, TheHeaderStripShowsNoLoneAt)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AnswerNextDialog(QStringLiteral("User Profile Editor"), QStringLiteral("OK"), [&](QWidget* dialog) {
        if (auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("EdFirstName"))) {
            first->setFocus();
            QTest::keyClicks(first, QStringLiteral("Ada"));
        }
    });
    AnswerNextDialog(QStringLiteral("appears to be invalid"), QStringLiteral("Yes"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Edit User Profile...")));
    ASSERT_TRUE(DialogsAnswered());
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    auto* author = Window().findChild<QLabel*>(QStringLiteral("PnlAuthor"));
    ASSERT_NE(author, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return author->isVisible() && author->text() == QStringLiteral("Ada"); }, 3000))
        << author->text().toStdString();
    Shot(QStringLiteral("note header"));
    auto* at = Window().findChild<QWidget*>(QStringLiteral("btnEMail"));
    ASSERT_NE(at, nullptr);
    EXPECT_FALSE(at->isVisible()) << "an \"@\" shows after the author";
}

} // namespace
