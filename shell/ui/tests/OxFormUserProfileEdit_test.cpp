/*
 * Runs two modal dialogs, the user profile and the choice of the settings folder, by handing
 * OxWhenModal the steps to perform once the dialog is up. The profile goes through EditUserProfile
 * into a settings object and is read back by a second one over the same locators. The folder
 * dialog gets its selection from a replaced SelectFolder callback, so no system dialog appears.
 */
#include "OxDMGlobalSettings.h"
#include "OxFormSelectAppDataDir.h"
#include "OxFormUserProfileEdit.h"
#include "OxUMainSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// Looks the child up by object name and type; a name the form does not have yields null.
QPushButton* Button(QWidget* form, const char* name)
{
    return form->findChild<QPushButton*>(QLatin1String(name));
}

QLineEdit* Edit(QWidget* form, const char* name)
{
    return form->findChild<QLineEdit*>(QLatin1String(name));
}

TEST(OxFormUserProfileEdit, AnInvalidAddressIsQuestionedAndTheProfileStored)
{
    QTemporaryDir root;
    // Both variables point into the temporary folder before the settings are built and loaded,
    // which keeps the test away from the user's own data.
    TOxScopedEnvironment data("XDG_DATA_HOME", root.filePath(QStringLiteral("data")));
    TOxScopedEnvironment registry("CORVELLE_REGISTRY_ROOT", root.filePath(QStringLiteral("registry")));
    TDMLocators locators;
    TOxMainSettings settings(locators);
    settings.LoadSettings();
    TOxScriptedPrompter prompter;

    OxWhenModal([] {
        auto* form = qobject_cast<TFormUserProfileEdit*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->DescriptionLabel()->text().startsWith(QStringLiteral("The program will now create")));
        EXPECT_EQ(Edit(form, "EdFirstName")->maxLength(), 49);
        EXPECT_EQ(Edit(form, "EdEmail")->maxLength(), 250);
        // The blanks are typed on purpose: after the click on OK the edit itself must read "Ann",
        // so trimming reaches the field and not just the stored value.
        QTest::keyClicks(Edit(form, "EdFirstName"), QStringLiteral("  Ann "));
        OxSaveScreenshot(form, QStringLiteral("FormUserProfileEdit"));
        // No e-mail: the question comes, and No keeps the dialog open.
        QTest::mouseClick(Button(form, "btnOK"), Qt::LeftButton);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(Edit(form, "EdFirstName")->text(), QStringLiteral("Ann"));
        EXPECT_EQ(form->FullName(), QStringLiteral("Ann"));
        QTest::keyClicks(Edit(form, "EdEmail"), QStringLiteral("ann@example.org"));
        QTest::mouseClick(Button(form, "btnOK"), Qt::LeftButton);
    });
    // The answer is queued before the dialog opens, because the question comes up in the middle of
    // the first click on OK. The second click, with an address entered, must ask nothing, which
    // leaves one question in total.
    prompter.Answer(mrNo);
    EXPECT_TRUE(EditUserProfile(settings));
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QStringLiteral("You have entered an email address")));

    // A fresh object has to load the values from storage, so this proves that they were written
    // and not merely kept in memory by the first one.
    TOxMainSettings reloaded(locators);
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.Value(QStringLiteral("UserFirstName")), QStringLiteral("Ann"));
    EXPECT_EQ(reloaded.Value(QStringLiteral("UserEmail")), QStringLiteral("ann@example.org"));

    // A known profile gets the other description; Cancel changes nothing.
    OxWhenModal([] {
        auto* form = qobject_cast<TFormUserProfileEdit*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->DescriptionLabel()->text(),
            QStringLiteral("Use this form to view and change your profile settings."));
        Edit(form, "EdFirstName")->setText(QStringLiteral("Bob"));
        QTest::mouseClick(Button(form, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(EditUserProfile(reloaded));
    EXPECT_EQ(reloaded.Value(QStringLiteral("UserFirstName")), QStringLiteral("Ann"));
}

TEST(OxFormSelectAppDataDir, TheProposalIsTrimmedAndBrowsingReplacesIt)
{
    std::unique_ptr<TFormSelectAppDataDir> form(TFormOxBase::Create<TFormSelectAppDataDir>());
    form->SetFolder(QStringLiteral("  /media/stick/Corvelle/AppDataP  "));
    // The answers are used up in order: the empty one makes the callback return false, as a
    // cancelled selection does, and the second is confirmed. The list covers exactly two clicks on
    // Browse.
    QStringList answers = { QString(), QStringLiteral("/media/stick/Other") };
    QStringList starts;
    form->SelectFolder = [&](const QString& start, QString& chosen) {
        starts << start;
        chosen = answers.takeFirst();
        return !chosen.isEmpty();
    };
    OxWhenModal([&form] {
        EXPECT_EQ(form->FolderPanel()->text(), QStringLiteral("/media/stick/Corvelle/AppDataP"));
        EXPECT_EQ(form->FolderPanel()->toolTip(), QStringLiteral("/media/stick/Corvelle/AppDataP"));
        OxSaveScreenshot(form.get(), QStringLiteral("FormSelectAppDataDir"));
        // A cancelled selection keeps the folder; a confirmed one replaces it.
        QTest::mouseClick(form->BrowseButton(), Qt::LeftButton);
        EXPECT_EQ(form->Folder(), QStringLiteral("/media/stick/Corvelle/AppDataP"));
        QTest::mouseClick(form->BrowseButton(), Qt::LeftButton);
        EXPECT_EQ(form->FolderPanel()->text(), QStringLiteral("/media/stick/Other"));
        QTest::mouseClick(Button(form.get(), "btnOK"), Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(form->Folder(), QStringLiteral("/media/stick/Other"));
    // Both selections start from the trimmed proposal, since the cancelled first one left the
    // folder as it was.
    EXPECT_EQ(starts,
        QStringList(
            { QStringLiteral("/media/stick/Corvelle/AppDataP"), QStringLiteral("/media/stick/Corvelle/AppDataP") }));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Application Settings Folder"));
}

} // namespace
