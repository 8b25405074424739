/*
 * Locks a note with a comment through the window's menu, reads the lock back from the grid opened
 * in the tree, and does so again after a restart before unlocking it there. The fixture opens the
 * grid and turns its rows into strings for the test to compare. Each step builds on the one
 * before, so their order matters.
 */
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class LockedItemsJourney : public JourneyTest {
protected:
    // Administration > Locked Items opened from the tree; its grid once shown.
    QTreeView* OpenLockedItems()
    {
        // An ASSERT macro can't be used here, as it returns no value from a function that must
        // return a pointer.
        EXPECT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Administration")));
        const QModelIndex row = TreeRow(QStringLiteral("Locked Items"));
        if (!row.isValid())
            return nullptr;
        QAbstractItemView* tree = Tree();
        // The row has to be in view before its rectangle is taken, or the clicks could miss it.
        tree->scrollTo(row);
        const QPoint at = tree->visualRect(row).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTreeView* grid = nullptr;
        // The result of the wait is dropped because a timeout leaves grid null, which callers must
        // check.
        OxWaitUntil(
            [&] { return (grid = OxFindShown<QTreeView>(&Window(), QStringLiteral("LockedItemsGrid"))) != nullptr; },
            5000);
        return grid;
    }
    // The rows as the user reads them: a user's row by the name, a lock by
    // its item and comment.
    static QStringList Rows(QTreeView* grid)
    {
        QStringList rows;
        QAbstractItemModel* model = grid->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QString item = model->index(i, 1).data().toString();
            // An empty column 1 marks a user's row; a lock gives column 1 and column 5, as in
            // "Quarterly plan|R&D review".
            rows << (item.isEmpty() ? model->index(i, 0).data().toString()
                                    : item + QLatin1Char('|') + model->index(i, 5).data().toString());
        }
        return rows;
    }
};

TEST_F(LockedItemsJourney, AnItemLockedFromTheMenuIsListedAfterARestartAndUnlockedFromTheList)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Quarterly plan")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Quarterly plan")));
    // The answer is set up before the menu entry that brings up the dialog.
    AnswerNextDialog(QStringLiteral("Comment"), QStringLiteral("OK"), [](QWidget* asked) {
        for (QLineEdit* edit : asked->findChildren<QLineEdit*>())
            edit->setText(QStringLiteral("R&D review"));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > Lock/Unlock/Checkin/Checkout > Lock")));
    ASSERT_TRUE(DialogsAnswered());

    QTreeView* grid = OpenLockedItems();
    ASSERT_NE(grid, nullptr);
    // Two rows are one user's row and, at index 1, the lock under it.
    ASSERT_TRUE(OxWaitUntil([&] { return grid->model()->rowCount() == 2; }, 5000))
        << Rows(grid).join(',').toStdString();
    EXPECT_EQ(Rows(grid).at(1), QStringLiteral("Quarterly plan|R&D review"));
    Shot(QStringLiteral("locked"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    // The grid is looked up anew, since the pointer from before the restart must not be used.
    grid = OpenLockedItems();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(OxWaitUntil([&] { return grid->model()->rowCount() == 2; }, 5000))
        << Rows(grid).join(',').toStdString();
    EXPECT_EQ(Rows(grid).at(1), QStringLiteral("Quarterly plan|R&D review"));
    auto* title = OxFindShown<QLabel>(&Window(), QStringLiteral("LockedItemsTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().startsWith(QStringLiteral("Locked Items")));
    Shot(QStringLiteral("after restart"));

    // The lock's own menu unlocks it.
    const QPoint lockRow = grid->visualRect(grid->model()->index(1, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, lockRow);
    ASSERT_NO_FATAL_FAILURE(PopupMenu(grid->viewport(), lockRow, QStringLiteral("Unlock")));
    // Zero rows means the user's row goes along with its last lock.
    EXPECT_TRUE(OxWaitUntil([&] { return grid->model()->rowCount() == 0; }, 5000))
        << Rows(grid).join(',').toStdString();
}

} // namespace
