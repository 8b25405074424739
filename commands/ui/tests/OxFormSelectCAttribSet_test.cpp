/*
 * Runs the report command through the real main window: two attribute sets are made, the menu
 * action is triggered, and a polling timer answers the dialog from inside the dialog's own event
 * loop. The test cancels once and expects no report, then presses OK without a choice, picks one
 * set and checks the report form that appears. The timer has to be running before the action is
 * triggered, since the helper gets control back only after the dialog has come and gone.
 */
#include "OxDataModule.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxFormSelectCAttribSet.h"
#include "OxPanePageCtrls.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvInfoSvcs.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxMainCmdHWindowTest.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class SelectCAttribSetWindowTest : public MainCmdHWindowTestBase {
protected:
    // Looks through the tabs of page controls 0 and 1. A tab whose form is of another class fails
    // the cast and is skipped, so an empty list means that no report was opened in either area.
    QList<TFormRptItemsByCAttribs*> Reports()
    {
        QList<TFormRptItemsByCAttribs*> found;
        TOxPageControlInfoList& info = window->PanePageCtrls()->PageControlInfoList();
        for (int control = 0; control < 2; ++control)
            for (int i = 0; i < info.GetItem(control).Tabs.GetCount(); ++i)
                if (auto* form
                    = qobject_cast<TFormRptItemsByCAttribs*>(info.GetItem(control).Tabs.GetItem(i)->Form.data()))
                    found << form;
        return found;
    }
    // Runs the report command from the window's menu action; the step answers
    // the dialog once it shows.
    void RunReportCommand(const std::function<void(TFormSelectCAttribSet*)>& step)
    {
        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TFormSelectCAttribSet*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            // Raised before the step runs: a step that processes events could let the timer fire
            // again and answer the same dialog twice.
            answered = true;
            step(dialog);
        });
        poll.start();
        Trigger(QStringLiteral("actRptItemCAttribVals"));
        EXPECT_TRUE(answered) << "the dialog showed";
    }
    // Finds a set by the text in column 0 and gives its top-level index, or -1 when no row has
    // that name.
    static int Row(TFormSelectCAttribSet* dialog, const QString& name)
    {
        for (int i = 0; i < dialog->SetList()->topLevelItemCount(); ++i)
            if (dialog->SetList()->topLevelItem(i)->text(0) == name)
                return i;
        return -1;
    }
};

TEST_F(SelectCAttribSetWindowTest, TheMenuCommandAsksForSetsThenShowsTheirReport)
{
    StartWithFakes();
    // Costs is made before Assets on purpose of the later check: finding Assets in row 0 then
    // shows sorting and not the order of creation.
    MakeCAttribSetWithItem(QStringLiteral("Costs"), QStringLiteral("Costs budget"), QStringLiteral("Roof"), 99.5);
    MakeCAttribSetWithItem(QStringLiteral("Assets"), QStringLiteral("Assets budget"), QStringLiteral("Van"), 12.0);

    // Cancel: nothing is reported.
    RunReportCommand(
        [](TFormSelectCAttribSet* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); });
    EXPECT_TRUE(Reports().isEmpty());

    RunReportCommand([&](TFormSelectCAttribSet* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Custom Attribute Set"));
        ASSERT_EQ(dialog->RepositoryBox()->count(), 1);
        EXPECT_EQ(dialog->RepositoryBox()->currentText(), QStringLiteral("Core"));
        ASSERT_EQ(dialog->SetList()->topLevelItemCount(), 2);
        EXPECT_EQ(dialog->SetList()->topLevelItem(0)->text(0), QStringLiteral("Assets")) << "sorted by name";
        EXPECT_EQ(dialog->SetList()->topLevelItem(0)->text(1), QStringLiteral("1"));

        // OK without a set warns and stays open.
        prompter.Answer(mrOk);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_EQ(prompter.Asked.first().Text,
            QStringLiteral("Please select a custom attribute set, or click on \"Cancel\" to quit."));
        EXPECT_TRUE(dialog->isVisible());

        // The row is found by name, since sorting puts Costs at index 1 although it was made
        // first.
        dialog->SetList()->topLevelItem(Row(dialog, QStringLiteral("Costs")))->setSelected(true);
        OxSaveScreenshot(dialog, QStringLiteral("FormSelectCAttribSet"));
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    // One form in total, so neither the cancelled run nor the refused OK left a report behind.
    ASSERT_EQ(Reports().size(), 1);
    TFormRptItemsByCAttribs* report = Reports().first();
    EXPECT_EQ(report->SetNames(), QStringLiteral("Costs"));
    // Only Roof, which was made with Costs, is a row; Van was made with Assets, the set that was
    // not chosen.
    ASSERT_EQ(report->Model()->rowCount(), 1);
    EXPECT_EQ(report->Model()->item(0, 3)->text(), QStringLiteral("Roof"));
}

} // namespace
