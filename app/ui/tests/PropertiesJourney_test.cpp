/*
 * Edits items through the Properties dialog with mouse and keys, then checks the result in the
 * tree, after undo and redo, and after a restart. The dialog is handled in callbacks:
 * AnswerNextDialog is told the title, the button and what to do inside before the menu entry opens
 * the dialog, and DialogsAnswered confirms afterwards that it came. To read values back, the tests
 * open the dialog again and leave it by Cancel, so that looking changes nothing.
 */
#include "OxCheckComboBox.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using PropertiesJourney = JourneyTest;

// Checks the category of the box by the keyboard: the drop-down opened,
// the row reached with Down, Space to check it, Escape to close.
void CheckCategoryByKeys(TOxCheckComboBox* box, const QString& name)
{
    // Leaves the test early if the drop-down does not open or has no such row. Callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE, since an ASSERT ends only the function it stands in.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(OxWaitUntil([&] { return view->isVisible(); }, 3000));
    int row = 0;
    // Stops at the first row whose text begins with the name. Without a match the row ends up
    // equal to the count, which the next check turns into a failure.
    while (row < box->Count() && !box->ItemText(row).startsWith(name))
        ++row;
    ASSERT_LT(row, box->Count()) << name.toStdString();
    // Home sets a known start, whatever row was current before. From there a category in row 2
    // needs two presses of Down; row 0 needs none.
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Escape);
}

// A folder's name, categories and description changed in its Properties
// from the File menu: undo gives the old name back, redo the new one, and
// after a restart the dialog shows what was written.
TEST_F(PropertiesJourney, AFoldersPropertiesAreUndoneRedoneAndKeptAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Ferries")));
    // The Properties command works on the selected row, so the folder is clicked before the menu
    // is used.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Ferries")));
    // Arranged before the menu is opened, with the callback making its changes before OK is
    // pressed. An ASSERT that fails inside leaves only the callback; its failure is recorded, but
    // the test itself goes on.
    AnswerNextDialog(QStringLiteral("Ferries Properties"), QStringLiteral("OK"), [](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("edName"));
        ASSERT_TRUE(name);
        name->setFocus();
        // Selects the old name so that the typing replaces it. Without this the new text would be
        // added to "Ferries".
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QStringLiteral("Ferry times"));
        auto* categories = dialog->findChild<TOxCheckComboBox*>(QStringLiteral("CategoryCB"));
        ASSERT_TRUE(categories);
        ASSERT_NO_FATAL_FAILURE(CheckCategoryByKeys(categories, QStringLiteral("Follow-up")));
        auto* description = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDescription"));
        ASSERT_TRUE(description);
        description->setFocus();
        QTest::keyClicks(description, QStringLiteral("Summer sailings"));
        OxSaveScreenshot(dialog, QStringLiteral("PropertiesJourney-edited"));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());
    // The tree follows the change with some delay, so the new name is given up to five seconds to
    // appear.
    EXPECT_TRUE(TreeRow(QStringLiteral("Ferry times"), 5000).isValid());

    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Undo Properties")));
    EXPECT_TRUE(TreeRow(QStringLiteral("Ferries"), 5000).isValid()) << "undo kept the new name";
    // The row is clicked again under its old name, so that the dialog opened next is surely that
    // of the folder.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Ferries")));
    // "?" and -1 are values that the dialog cannot yield here. If the callback does not run or a
    // field is missing, they stay and the checks below fail, where an empty string or 0 would pass
    // by mistake.
    QString undoneDescription = QStringLiteral("?");
    int undoneChecks = -1;
    AnswerNextDialog(QStringLiteral("Ferries Properties"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
        if (auto* description = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDescription")))
            undoneDescription = description->toPlainText();
        if (auto* categories = dialog->findChild<TOxCheckComboBox*>(QStringLiteral("CategoryCB")))
            undoneChecks = int(categories->CheckStates().count(true));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(undoneDescription, QString());
    EXPECT_EQ(undoneChecks, 0);
    // Looking at the properties and cancelling must not count as a new command, or the undone
    // change could no longer be redone.
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Redo Properties")));
    EXPECT_TRUE(TreeRow(QStringLiteral("Ferry times"), 5000).isValid()) << "redo lost the new name";
    Shot(QStringLiteral("redone"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Ferry times")));
    QString shownName;
    QString shownDescription;
    QStringList checked;
    AnswerNextDialog(QStringLiteral("Ferry times Properties"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("edName")))
            shownName = name->text();
        if (auto* description = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDescription")))
            shownDescription = description->toPlainText();
        if (auto* categories = dialog->findChild<TOxCheckComboBox*>(QStringLiteral("CategoryCB")))
            for (int i = 0; i < categories->Count(); ++i)
                if (categories->Checked(i))
                    checked << categories->ItemText(i);
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(shownName, QStringLiteral("Ferry times"));
    EXPECT_EQ(shownDescription, QStringLiteral("Summer sailings"));
    // The whole list is compared, so a second category checked by accident would fail the test
    // just as a missing one would.
    EXPECT_EQ(checked, QStringList { QStringLiteral("Follow-up") });
}

// What the Properties dialog of the selected rows shows: its caption, the
// item count, the description and the checked categories; answered by Cancel.
struct TShownProperties {
    QString Title;
    QString Description;
    // The texts of the checked rows, in the order of the drop-down.
    QStringList Checked;
};

// A note's description changed on its own, then the note and a folder given
// one category together: after a restart each shows the category and the
// note its description.
TEST_F(PropertiesJourney, ANoteAndTwoItemsTogetherAreEditedAndKeptAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbours")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tides")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    // Stays false unless the callback finds the page, so a dialog without it is reported after the
    // dialog has closed.
    bool notePage = false;
    AnswerNextDialog(QStringLiteral("Tides Properties"), QStringLiteral("OK"), [&](QWidget* dialog) {
        notePage = dialog->findChild<QWidget*>(QStringLiteral("tsNote")) != nullptr;
        auto* description = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDescription"));
        ASSERT_TRUE(description);
        description->setFocus();
        QTest::keyClicks(description, QStringLiteral("High and low water"));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_TRUE(notePage) << "the notes handler's page is missing";

    // Both rows selected: the click, then Ctrl and a click.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbours")));
    const QModelIndex tides = TreeRow(QStringLiteral("Tides"));
    ASSERT_TRUE(tides.isValid());
    // Ctrl adds the note to the selection; a plain click would drop the folder from it.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::ControlModifier, Tree()->visualRect(tides).center());
    // Lets pending events run, so that whatever follows the selection is up to date before the
    // menu opens.
    QCoreApplication::processEvents();
    QString count;
    // For several items the title carries no name, unlike "Tides Properties" for a single one.
    AnswerNextDialog(QStringLiteral("Properties"), QStringLiteral("OK"), [&](QWidget* dialog) {
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lblItemCount")))
            count = label->text();
        auto* categories = dialog->findChild<TOxCheckComboBox*>(QStringLiteral("CategoryCB"));
        ASSERT_TRUE(categories);
        ASSERT_NO_FATAL_FAILURE(CheckCategoryByKeys(categories, QStringLiteral("Business")));
        OxSaveScreenshot(dialog, QStringLiteral("PropertiesJourney-two-items"));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(count, QStringLiteral("2 items"));
    // One command for both: undo takes the category from each, redo gives it back.
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Undo Properties")));
    // A plain click brings the selection back to the note alone, so the dialog has its single-item
    // title again. The note stands for the pair here: its category has to be gone after one undo.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tides")));
    int undoneChecks = -1;
    AnswerNextDialog(QStringLiteral("Tides Properties"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
        if (auto* categories = dialog->findChild<TOxCheckComboBox*>(QStringLiteral("CategoryCB")))
            undoneChecks = int(categories->CheckStates().count(true));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(undoneChecks, 0);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Redo Properties")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    for (const QString& caption : { QStringLiteral("Harbours"), QStringLiteral("Tides") }) {
        // Adds the item's name to a failure message, which otherwise would not tell which round of
        // the loop it came from.
        SCOPED_TRACE(caption.toStdString());
        ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
        // Made anew in each round, so nothing read from the folder's dialog can be mistaken for
        // the note's.
        TShownProperties shown;
        AnswerNextDialog(caption + QStringLiteral(" Properties"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
            if (auto* description = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDescription")))
                shown.Description = description->toPlainText();
            if (auto* categories = dialog->findChild<TOxCheckComboBox*>(QStringLiteral("CategoryCB")))
                for (int i = 0; i < categories->Count(); ++i)
                    if (categories->Checked(i))
                        shown.Checked << categories->ItemText(i);
        });
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
        ASSERT_TRUE(DialogsAnswered());
        EXPECT_EQ(shown.Checked, QStringList { QStringLiteral("Business") });
        // The folder's description has to be empty. Editing both items together must set the
        // category on each without carrying the note's description over to the folder.
        EXPECT_EQ(
            shown.Description, caption == QStringLiteral("Tides") ? QStringLiteral("High and low water") : QString());
    }
}

} // namespace
