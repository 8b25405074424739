/*
 * Shows three dialogs and checks both what the user would see and what the caller gets back. The
 * forms are built through TFormOxBase::Create and filled, and their child widgets are found by
 * object name, so a renamed widget breaks the look-ups. The exception form is opened with show()
 * and examined directly afterwards. The other two run through ShowModal, so their checks and the
 * closing click sit in a callback handed over beforehand.
 */
#include "OxFormConfFileReplace.h"
#include "OxFormExceptionInfo.h"
#include "OxFormWebLogin.h"
#include "OxUPrompt.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(OxFormExceptionInfo, DetailsToggleAndStopGrowingAt200)
{
    std::unique_ptr<TFormExceptionInfo> form(TFormOxBase::Create<TFormExceptionInfo>());
    form->SetAbstract(QStringLiteral("The repository could not be opened."));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* details = form->findChild<QPushButton*>(QStringLiteral("btnDetails"));
    EXPECT_FALSE(details->isVisible()); // no details, no button
    // Taken while no details are set, as the baseline for the later check that opening the memo
    // makes the form taller.
    const int small = form->height();
    OxSaveScreenshot(form.get(), QStringLiteral("FormExceptionInfo"));
    form->hide();

    // A hundred lines would leave 2 pixels each in a height of 200, so the memo has to stop at its
    // limit and scroll.
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("at frame %1").arg(i);
    form->SetDetails(lines.join(QLatin1Char('\n')));
    form->show();
    EXPECT_TRUE(details->isVisible());
    QTest::mouseClick(details, Qt::LeftButton);
    auto* memo = form->findChild<QPlainTextEdit*>(QStringLiteral("memo"));
    EXPECT_TRUE(memo->isVisible());
    EXPECT_EQ(memo->height(), 200);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(details->text(), "&Hide Details");
    EXPECT_GT(form->height(), small);
    OxSaveScreenshot(form.get(), QStringLiteral("FormExceptionInfo_Details"));
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_FALSE(memo->isVisible());
    EXPECT_EQ(details->text(), "&Show Details...");
    // The form was opened with show(), which returns no result, so the effect of the button is
    // read from ModalResult.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrOk);
}

TEST(OxFormConfFileReplace, NamesOnlyTheFileAndShowsPlainSizes)
{
    std::unique_ptr<TFormConfFileReplace> form(TFormOxBase::Create<TFormConfFileReplace>());
    form->ExistingFile = QStringLiteral("/home/user/Documents/report.pdf");
    // Both sizes are long enough for a thousands separator or a larger unit to show up, so the
    // plain digits expected below rule out either.
    form->ExistingSize = 1234;
    form->NewSize = 1234567;
    form->ExistingModified = TOxDateTime::FromDate(QDate(2026, 3, 4), QTime(10, 30));
    form->NewModified = TOxDateTime::FromDate(QDate(2026, 5, 6), QTime(8, 0));
    // ShowModal returns only once the form closes, so the checks are registered first, and the
    // click at their end is what lets it return.
    OxWhenModal([&] {
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("dlgTitle"))->text(),
            "A file named \"report.pdf\" already exists.");
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("LblFile1Size"))->text(), "1234 bytes");
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("LblFile2Size"))->text(), "1234567 bytes");
        EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("LblLastMod1"))->text().startsWith("Last modified: "));
        EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnHelp"))->isVisible());
        OxSaveScreenshot(form.get(), QStringLiteral("FormConfFileReplace"));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnNo")), Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    // The same form object is shown a second time, so the mrCancel of the first run must not
    // stick.
    OxWhenModal([&] { QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnYes")), Qt::LeftButton); });
    EXPECT_EQ(form->ShowModal(), mrOk);
}

TEST(OxFormWebLogin, TrimsTheCredentialsAndNamesTheHost)
{
    std::unique_ptr<TFormWebLogin> form(TFormOxBase::Create<TFormWebLogin>());
    // The window title keeps this whole address, while the group title must drop the scheme, the
    // port 8443 and the path.
    form->SetUrl(QStringLiteral("https://intranet.example.org:8443/docs/a.html"));
    form->SetUserName(QStringLiteral("  ann\t"));
    form->SetPassword(QStringLiteral(" s3cret  "));
    EXPECT_EQ(form->windowTitle(), "https://intranet.example.org:8443/docs/a.html");
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("gb"))->property("title").toString(), "intranet.example.org");
    EXPECT_TRUE(form->GetStoreLogin());
    OxWhenModal([&] {
        auto* userName = form->findChild<QComboBox*>(QStringLiteral("cboUserName"));
        // An editable combo box can hand its focus to the line edit inside it, so either widget
        // counts.
        EXPECT_TRUE(form->focusWidget() == userName || form->focusWidget() == userName->lineEdit());
        // The field still holds the spaces and the tab; the trimmed "ann" is expected only from
        // GetUserName after the login.
        EXPECT_EQ(userName->lineEdit()->selectedText(), "  ann\t");
        EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("edPassword"))->echoMode(), QLineEdit::Password);
        OxSaveScreenshot(form.get(), QStringLiteral("FormWebLogin"));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnLogin")), Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(form->GetUserName(), "ann");
    EXPECT_EQ(form->GetPassword(), "s3cret");
}

} // namespace
