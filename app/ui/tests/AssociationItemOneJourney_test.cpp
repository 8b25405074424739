/*
 * Checks which item a new association starts from when the row clicked in the tree differs from
 * the note still shown. Two dialog steps, queued in advance, play the user in the association
 * dialog and in the item picker while the menu command runs. The first step also copies the
 * caption of item 1 into a local variable, which the test compares once the queue is empty. After
 * a restart, AssociationRows reads the window's list to confirm that the association was stored.
 */
#include "OxFormMain.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using AssociationItemOneJourney = JourneyTest;

// Rows of the "Associated Items" list as a user reads them.
QStringList AssociationRows(TFormMain& window)
{
    // Cells are read through the model's display data, so two cells "A" and "B" come out as the
    // row "A | B".
    const QAbstractItemModel& model = *window.PanePageCtrls()->AssociationList();
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// A note just made is shown in its page; the user then clicks another row
// of the tree and asks for a new association: item 1 is the row clicked,
// the tree having the focus, not the note still shown. The association is
// there, on the clicked item, after a restart.
TEST_F(AssociationItemOneJourney, ItemOneIsTheTreeRowJustClickedNotTheShownNote)
{
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // Empties the queue on every way out, a failed ASSERT included, so that no later poll runs a
    // step that refers to the test's local itemOne.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tide tables")));
    // Made last, so this is the note on show when the other row is clicked.
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Harbour plan")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tide tables")));
    ASSERT_TRUE(Tree()->hasFocus());

    QString itemOne;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormNewAssociation")), [&itemOne](QWidget* dialog) {
                                 // Read before anything in the dialog is clicked. The fallback
                                 // text makes a missing label fail the later comparison with a
                                 // readable message.
                                 auto* from = dialog->findChild<QLabel*>(QStringLiteral("FromCaptionEdit"));
                                 itemOne = from ? from->text() : QStringLiteral("(no item 1 box)");
                                 QTest::mouseClick(OxDialogButton(dialog, QStringLiteral("Item 2")), Qt::LeftButton);
                                 auto* caption = dialog->findChild<QComboBox*>(QStringLiteral("cboCaption"));
                                 if (caption) {
                                     caption->lineEdit()->setFocus();
                                     QTest::keyClicks(caption->lineEdit(), QStringLiteral("charts for"));
                                 }
                                 QTest::mouseClick(OxDialogButton(dialog, QStringLiteral("Ok")), Qt::LeftButton);
                             } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormKOBrowser")),
        [](QWidget* picker) {
            auto* tree = picker->findChild<QTreeView*>(QStringLiteral("tvNav"));
            const QModelIndex row = tree ? OxFindTreeRow(tree, QStringLiteral("Harbour plan")) : QModelIndex();
            // The failure is recorded and the picker cancelled, so that it does not stay open and
            // hold up the rest of the test.
            if (!row.isValid()) {
                ADD_FAILURE() << "the note is not in the item picker";
                QTest::mouseClick(OxDialogButton(picker, QStringLiteral("Cancel")), Qt::LeftButton);
                return;
            }
            // Forces the pending layout now, so that the row's rectangle is valid for the click.
            tree->doItemsLayout();
            tree->scrollTo(row);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
            QTest::mouseClick(OxDialogButton(picker, QStringLiteral("Ok")), Qt::LeftButton);
        } };
    OxPollDialogSteps(steps, QStringLiteral("AssociationItemOneJourney"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Association...")));
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000)) << "the dialogs were not all met";
    EXPECT_EQ(itemOne, QStringLiteral("Tide tables"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tide tables")));
    EXPECT_TRUE(OxWaitUntil(
        [&] { return AssociationRows(Window()).join(u'\n').contains(QStringLiteral("Harbour plan")); }, 10000))
        << AssociationRows(Window()).join(u'\n').toStdString();
}

} // namespace
