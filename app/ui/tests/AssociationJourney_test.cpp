#include "OxFormMain.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class AssociationJourney : public JourneyTest {
protected:
    // The item picker opens modally from inside the association dialog's
    // step, so the dialogs are answered by the polled steps, each look a
    // timer of its own, never by the journey's one answerer (whose look is
    // still running while the picker waits).
    std::shared_ptr<QList<TOxDialogStep>> steps = std::make_shared<QList<TOxDialogStep>>();

    void Poll() { OxPollDialogSteps(steps, QStringLiteral("AssociationJourney")); }

    static void Click(QWidget* dialog, const QString& caption)
    {
        if (QAbstractButton* button = OxDialogButton(dialog, caption))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // The item picker's row with the caption clicked, then Ok.
    void PickInItemPicker(const QString& caption)
    {
        *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormKOBrowser")), [caption](QWidget* picker) {
                                     auto* tree = picker->findChild<QTreeView*>(QStringLiteral("tvNav"));
                                     ASSERT_NE(tree, nullptr);
                                     const QModelIndex row = OxFindTreeRow(tree, caption);
                                     if (!row.isValid()) {
                                         ADD_FAILURE() << "no row " << caption.toStdString() << " in the picker";
                                         Click(picker, QStringLiteral("Cancel"));
                                         return;
                                     }
                                     tree->doItemsLayout();
                                     tree->scrollTo(row);
                                     QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                                         tree->visualRect(row).center());
                                     Click(picker, QStringLiteral("Ok"));
                                 } };
    }

    bool AssnListShows(const QString& text)
    {
        return OxWaitUntil(
            [&] {
                const QAbstractItemModel& model = *Window().PanePageCtrls()->AssociationList();
                for (int row = 0; row < model.rowCount(); ++row)
                    for (int column = 0; column < model.columnCount(); ++column)
                        if (model.index(row, column).data().toString().contains(text))
                            return true;
                return false;
            },
            10000);
    }

    // The list's rows as a user reads them, for a failure's message.
    std::string AssnRows()
    {
        const QAbstractItemModel& model = *Window().PanePageCtrls()->AssociationList();
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model.columnCount(); ++column)
                cells << model.index(row, column).data().toString();
            rows << cells.join(QStringLiteral(" | "));
        }
        return rows.join(QLatin1Char('\n')).toStdString();
    }
};

// A new association from File > New, item 2 picked in the item picker and a
// caption of the user's own typed with blanks around it: the association
// list shows it, and after a restart the list still does and the caption is
// offered for the next association.
TEST_F(AssociationJourney, ANewAssociationAndItsCaptionAreKeptAfterARestart)
{
    const auto stopPolling = qScopeGuard([this] { steps->clear(); });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tide tables")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Harbour plan")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour plan")));

    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormNewAssociation")), [](QWidget* dialog) {
                                 // Opens the picker and waits for its step.
                                 Click(dialog, QStringLiteral("Item 2"));
                                 auto* caption = dialog->findChild<QComboBox*>(QStringLiteral("cboCaption"));
                                 ASSERT_NE(caption, nullptr);
                                 caption->lineEdit()->setFocus();
                                 caption->lineEdit()->selectAll();
                                 QTest::keyClicks(caption->lineEdit(), QStringLiteral("  Tides for  "));
                                 // The tip at item 1 off: it points at item 2 alone.
                                 QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("BtnDirTop")),
                                     Qt::LeftButton);
                                 Click(dialog, QStringLiteral("Ok"));
                             } };
    PickInItemPicker(QStringLiteral("Tide tables"));
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Association...")));
    ASSERT_TRUE(OxWaitUntil([this] { return steps->isEmpty(); }, 10000)) << "the dialogs were not all met";
    EXPECT_TRUE(AssnListShows(QStringLiteral("Tides for"))) << AssnRows();
    EXPECT_TRUE(AssnListShows(QStringLiteral("Tide tables")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour plan")));
    EXPECT_TRUE(AssnListShows(QStringLiteral("Tides for"))) << AssnRows();
    EXPECT_TRUE(AssnListShows(QStringLiteral("Tide tables")));

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tide tables")));
    bool offered = false;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormNewAssociation")), [&offered](QWidget* dialog) {
                                 auto* caption = dialog->findChild<QComboBox*>(QStringLiteral("cboCaption"));
                                 offered = caption && caption->findText(QStringLiteral("Tides for")) >= 0;
                                 Click(dialog, QStringLiteral("Cancel"));
                             } };
    Poll();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Association...")));
    ASSERT_TRUE(OxWaitUntil([this] { return steps->isEmpty(); }, 10000));
    EXPECT_TRUE(offered) << "the caption typed joined the list offered";
}

} // namespace
