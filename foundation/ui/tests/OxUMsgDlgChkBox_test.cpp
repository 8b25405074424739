/*
 * Checks the message box with an optional check box, both built directly and through the prompter
 * that InstallFoundationUi puts in place. Boxes made directly are shown without blocking, clicked
 * and then asked for ModalResult and IsChecked. The prompter calls block until they are answered,
 * so there the answer is arranged beforehand with OxWhenModal. Other tests build the box from a
 * TOxPromptRequest and look at its width and its details.
 */
#include "OxUFoundationUi.h"
#include "OxUMsgDlgChkBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

const QString DoNotAlert = QStringLiteral("Do not alert me to any more of these for the remainder of this session");

TEST(OxUMsgDlgChkBox, TheCheckBoxSitsUnderTheMessageAndKeepsItsState)
{
    TMsgDlgChkBox box(QStringLiteral("The page could not be captured."), mtWarning, mbOK, DoNotAlert, false);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    ASSERT_NE(box.CheckBox(), nullptr);
    EXPECT_EQ(box.CheckBox()->text(), DoNotAlert);
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_FALSE(box.IsChecked());
    OxSaveScreenshot(&box, QStringLiteral("MsgDlgChkBox"));
    // Clicks near the left edge at half height, where the indicator is; the middle of the widget
    // may lie outside the part that reacts to a click.
    QTest::mouseClick(box.CheckBox(), Qt::LeftButton, Qt::NoModifier, QPoint(5, box.CheckBox()->height() / 2));
    EXPECT_TRUE(box.IsChecked());
    QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_EQ(box.ModalResult(), mrOk);
    // The click on OK has ended the box, yet the state must still be readable, since a caller asks
    // for it afterwards.
    EXPECT_TRUE(box.IsChecked());
}

TEST(OxUMsgDlgChkBox, EveryButtonAnswersItsOwnResult)
{
    const TOxMsgDlgButtons all
        = mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll | mbNoToAll | mbYesToAll;
    // An empty check box text means no check box at all, and CheckBox() is then null.
    TMsgDlgChkBox box(QStringLiteral("Replace the file?"), mtConfirmation, all, QString(), false);
    EXPECT_EQ(box.CheckBox(), nullptr);
    QList<int> results;
    for (QAbstractButton* button : box.buttons()) {
        // A click on a button closes the box, so it is shown again for each one.
        box.show();
        QTest::mouseClick(button, Qt::LeftButton);
        results << box.ModalResult();
    }
    // The order of buttons() need not follow the flags. Sorting takes it out of the comparison,
    // and the expected list must therefore stand in ascending order of its values.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(
        results, QList<int>({ mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, mrNoToAll, mrYesToAll }));
}

TEST(OxUMsgDlgChkBox, TheWidgetPrompterAnswersTheButtonAndTheCheckBox)
{
    InstallFoundationUi();
    // Arranged before the call below, which does not return until the box is answered.
    OxWhenModal([] {
        auto* box = qobject_cast<TMsgDlgChkBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->IsChecked());
        box->CheckBox()->setChecked(false);
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    // Passed in as the starting state and written back with the final one: the box opens checked,
    // the handler clears it, and false must come back.
    bool checked = true;
    EXPECT_EQ(OxMessageDlgWithCheckBox(
                  QStringLiteral("Delete the item?"), mtConfirmation, mbYes | mbNo | mbCancel, DoNotAlert, checked),
        mrNo);
    EXPECT_FALSE(checked);

    // Escape has to count as the Cancel button, not as No.
    OxWhenModal([] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_EQ(OxMessageDlg(QStringLiteral("Continue?"), mtConfirmation, mbYes | mbNo | mbCancel), mrCancel);
    // The prompter is shared by the whole process, so it is taken out again before other tests
    // run.
    UninstallFoundationUi();
    EXPECT_EQ(Prompter(), nullptr);
}

} // namespace

namespace {

// A short message under a longer title: the box is made wide enough for the
// title, on a small screen as on a large one.
TEST(OxUMsgDlgChkBox, AShortMessageLeavesRoomForTheWholeTitle)
{
    for (const QString& title : { QStringLiteral("Test Connection"), QStringLiteral("Information") }) {
        SCOPED_TRACE(title.toStdString());
        TOxPromptRequest request;
        request.Caption = title;
        request.Text = QStringLiteral("Connection OK");
        request.Type = mtInformation;
        // ForRequest hands back a plain pointer that the caller has to delete.
        std::unique_ptr<TMsgDlgChkBox> box(TMsgDlgChkBox::ForRequest(request));
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        EXPECT_GE(box->width(), box->TitleWidth());
        QFont bold = box->font();
        bold.setBold(true);
        // The title width must cover the bold text and over 100 pixels more for the rest of the
        // title bar. The limit of 800 below keeps the box from passing by being merely huge.
        EXPECT_GT(box->TitleWidth(), QFontMetrics(bold).horizontalAdvance(title) + 100);
        EXPECT_LE(box->width(), 800);
        OxSaveScreenshot(box.get(), QStringLiteral("MsgDlgChkBox-") + title);
    }
}

// Details come with a button that shows them under the message.
TEST(OxUMsgDlgChkBox, DetailsShowOnlyWhenAskedFor)
{
    TOxPromptRequest request;
    request.Text = QStringLiteral("The group \"no.such\" is not a known group on the discussion server.");
    request.Details = QStringLiteral("Type = EOxCmdHException, ErrorCode = 1380 (0x00000564)");
    request.Type = mtError;
    std::unique_ptr<TMsgDlgChkBox> box(TMsgDlgChkBox::ForRequest(request));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_EQ(box->text(), request.Text);
    EXPECT_EQ(box->detailedText(), request.Details);
    QAbstractButton* showDetails = nullptr;
    // QMessageBox adds the details button itself and offers no accessor for it, so it is found by
    // its role.
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            showDetails = button;
    ASSERT_NE(showDetails, nullptr);
    OxSaveScreenshot(box.get(), QStringLiteral("MsgDlgChkBox-details-hidden"));
    QTest::mouseClick(showDetails, Qt::LeftButton);
    OxSaveScreenshot(box.get(), QStringLiteral("MsgDlgChkBox-details-shown"));
}

} // namespace
