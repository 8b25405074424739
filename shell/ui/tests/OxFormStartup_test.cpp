#include "OxFormGetPassword.h"
#include "OxFormStartup.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <OxUiTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

TEST(OxFormStartup, TheSplashShowsTheVersionAndClearsOnlyItsOwnReference)
{
    QPointer<TFormStartup> first = new TFormStartup;
    QPointer<TFormStartup> second = new TFormStartup;
    EXPECT_EQ(gFormStartup, second.data());
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_TRUE(second->VersionLabel()->text().startsWith(QStringLiteral("Version: ")));
    OxSaveScreenshot(second, QStringLiteral("FormStartup"));
    // The older splash closing leaves the reference to the newer one.
    first->close();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(gFormStartup, second.data());
    HideStartupSplash();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(gFormStartup, nullptr);
}

TEST(OxFormGetPassword, BlanksAreRefusedAndTheAnswerIsTrimmed)
{
    TOxScriptedPrompter prompter;
    std::unique_ptr<TFormGetPassword> form(TFormOxBase::Create<TFormGetPassword>());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Enter Password"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* ok = form->findChild<QPushButton*>(QStringLiteral("btnOK"));
    ASSERT_NE(ok, nullptr);
    QTest::keyClicks(form->PasswordEdit(), QStringLiteral("   "));
    prompter.Answer(mrOk);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("Please enter a valid password"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->PasswordEdit()->text().isEmpty());

    QTest::keyClicks(form->PasswordEdit(), QStringLiteral("  s3cret pw \t"));
    OxSaveScreenshot(form.get(), QStringLiteral("FormGetPassword"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrOk);
    EXPECT_EQ(form->GetPassword(), QStringLiteral("s3cret pw"));

    // Each show starts empty; Cancel answers cancel.
    form->show();
    EXPECT_TRUE(form->PasswordEdit()->text().isEmpty());
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrCancel);
}

} // namespace

namespace {

TEST(OxFormGetPassword, TheDatabasePromptShortensALongCaption)
{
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
    EXPECT_EQ(password, QStringLiteral("pw"));
}

} // namespace
