/*
 * Checks the password form by itself and through PromptDBPassword, which opens it as a modal
 * dialog. The first test takes one form through a refused empty password, two accepted ones and a
 * cancel, showing it again between rounds. The second registers its modal handler before the call,
 * which blocks until the form is closed.
 */
#include "OxFormGetPassword.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <OxUiTestSupport.h>
#include <memory>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

TEST(OxFormGetPassword, AnEmptyPasswordIsRefusedAndAnyOtherIsTakenAsTyped)
{
    TOxScriptedPrompter prompter;
    std::unique_ptr<TFormGetPassword> form(TFormOxBase::Create<TFormGetPassword>());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Enter Password"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* ok = form->findChild<QPushButton*>(QStringLiteral("btnOK"));
    ASSERT_NE(ok, nullptr);
    // Queued before the click, because the message comes up while the click is being handled.
    prompter.Answer(mrOk);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("Please enter a valid password"));
    // The refusal leaves the form open for another try.
    EXPECT_TRUE(form->isVisible());

    // Blanks are part of a password: the encryption tool keeps them too.
    const QStringList typedPasswords { QStringLiteral("   "), QStringLiteral("  s3cret pw  ") };
    for (const QString& typed : typedPasswords) {
        SCOPED_TRACE(typed.toStdString());
        // Showing the form again empties the field; otherwise the second password would be
        // appended to the first.
        form->show();
        QTest::keyClicks(form->PasswordEdit(), typed);
        if (typed == typedPasswords.last())
            OxSaveScreenshot(form.get(), QStringLiteral("FormGetPassword"));
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(form->ModalResult(), mrOk);
        EXPECT_EQ(form->GetPassword(), typed);
        // Still the one message from the empty password, so three blanks were not treated as
        // empty.
        EXPECT_EQ(prompter.Asked.size(), 1);
    }

    // Each show starts empty; Cancel answers cancel.
    form->show();
    EXPECT_TRUE(form->PasswordEdit()->text().isEmpty());
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrCancel);
}

TEST(OxFormGetPassword, TheDatabasePromptShortensALongCaption)
{
    // The folder comes to 223 characters, long enough that the caption has to be cut with dots.
    const QString folder
        = QStringLiteral("/home/ann/") + QString(200, QLatin1Char('d')) + QStringLiteral("/Ra Devovuduv");
    OxWhenModal([&folder] {
        auto* form = qobject_cast<TFormGetPassword*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_LT(form->windowTitle().size(), folder.size());
        EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("...")));
        EXPECT_EQ(form->PromptLabel()->text(), QStringLiteral("Enter password to access encrypted database"));
        QTest::keyClicks(form->PasswordEdit(), QStringLiteral(" pw "));
        QTest::keyClick(form->PasswordEdit(), Qt::Key_Return);
    });
    QString password;
    EXPECT_TRUE(PromptDBPassword(folder, password));
    // The blanks on both sides must come through untrimmed.
    EXPECT_EQ(password, QStringLiteral(" pw "));
}

} // namespace
