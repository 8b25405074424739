/*
 * Drives the two-page upgrade wizard with simulated clicks and typing, against databases written
 * into a temporary folder. One test follows a folder given as an argument through Next, Back and
 * Finish, and checks the database state on disk before and after the conversion. The other gives
 * the first page folders it must question or refuse. Prompts are answered from a script, so an
 * answer has to be queued before the click that raises the question, and the recorded question is
 * checked afterwards.
 */
#include "OxFormUpgrade210.h"
#include "OxSqlite.h"
#include "OxUiTestSupport.h"
#include "OxUUpgrade210.h"
#include "support/OxRelease21Fixture.h"
#include "support/OxTestPrompter.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

class FormUpgrade210Test : public ::testing::Test {
protected:
    // Arguments are set before show() because the form reads them when it is shown. A failed
    // ASSERT here returns from this helper only, not from the calling test.
    void Show(const QStringList& arguments)
    {
        form = std::make_unique<TFormUpgrade210>();
        form->SetArguments(arguments);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Members are destroyed in reverse order, so the form goes first, while the prompter and the
    // folder still exist.
    QTemporaryDir dir;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TFormUpgrade210> form;
};

} // namespace

TEST_F(FormUpgrade210Test, TheFolderFromTheCommandLineIsConvertedOnlyByFinish)
{
    const QString folder = dir.filePath(QStringLiteral("db"));
    OxWriteRelease21Repository(folder);
    Show({ QStringLiteral("-udbdir=") + folder });
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Database Upgrade"));
    EXPECT_EQ(form->FolderEdit()->text(), folder);
    EXPECT_EQ(form->PageGroup()->title(), QStringLiteral(" Page 1 of 2 "));
    EXPECT_FALSE(form->BackButton()->isEnabled());
    EXPECT_TRUE(form->NextButton()->isEnabled());
    EXPECT_FALSE(form->FinishButton()->isEnabled());
    OxSaveScreenshot(form.get(), QStringLiteral("FormUpgrade210"));
    Click(form->NextButton());
    EXPECT_EQ(form->Page(), 1);
    EXPECT_EQ(form->PageGroup()->title(), QStringLiteral(" Page 2 of 2 "));
    EXPECT_TRUE(form->BackButton()->isEnabled());
    EXPECT_FALSE(form->NextButton()->isEnabled());
    EXPECT_TRUE(form->FinishButton()->isEnabled());
    // Reaching page 2 must leave the files untouched: the state is still u210Ready, and only
    // Finish moves it to u210WrongVersion.
    EXPECT_EQ(OxCheckUpgrade210Database(folder).State, u210Ready) << "nothing converted before Finish";
    Click(form->BackButton());
    EXPECT_EQ(form->Page(), 0);
    EXPECT_FALSE(form->FinishButton()->isEnabled());
    Click(form->NextButton());
    prompter.Answer(mrOk);
    Click(form->FinishButton());
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("This upgrade has completed successfully."));
    EXPECT_EQ(form->ExitCode(), 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(OxCheckUpgrade210Database(folder).State, u210WrongVersion) << "now at 2.2";
}

TEST_F(FormUpgrade210Test, RefusedFoldersKeepTheFirstPage)
{
    TOxRelease21Options at22;
    at22.ItemsMinor = 2;
    OxWriteRelease21Repository(dir.filePath(QStringLiteral("at22")), at22);
    TOxRelease21Options encrypted;
    encrypted.Password = QStringLiteral("tide");
    OxWriteRelease21Repository(dir.filePath(QStringLiteral("locked")), encrypted);
    TOxRelease21Options partly;
    // This database draws a yes/no question rather than a plain refusal, so it appears twice in
    // the table below, once for each answer.
    partly.WithKeywordExtns = true;
    OxWriteRelease21Repository(dir.filePath(QStringLiteral("partly")), partly);
    Show({ QStringLiteral("-udbdir=") + dir.filePath(QStringLiteral("missing")) });
    EXPECT_TRUE(form->FolderEdit()->text().isEmpty()) << "a missing folder is not taken";
    EXPECT_FALSE(form->NextButton()->isEnabled());
    // A typed folder enables Next as a chosen one does.
    QTest::keyClicks(form->FolderEdit(), dir.filePath(QStringLiteral("at22")));
    EXPECT_TRUE(form->NextButton()->isEnabled());
    struct Case {
        const char* folder;
        int answer;
        const char* message;
        int page;
    };
    // Each message is a prefix, compared with startsWith; page is where the wizard must stand
    // after Next. For "partly", mrNo stays on page 0 and mrYes goes on to page 1.
    const Case cases[] = {
        { "at22", mrOk, "The database version (2.2) is not as expected.", 0 },
        { "locked", mrOk, "The database is password protected", 0 },
        { "partly", mrNo, "The database already seems to have been partially upgraded.", 0 },
        { "partly", mrYes, "The database already seems to have been partially upgraded.", 1 },
    };
    for (const Case& c : cases) {
        // A row that ends on page 1 leaves Next disabled, so a row following it has to go back
        // first.
        if (form->Page() == 1)
            Click(form->BackButton());
        form->FolderEdit()->setText(QStringLiteral("  ") + dir.filePath(QString::fromLatin1(c.folder)) + QStringLiteral(" "));
        // Cleared for each row, so that the size of 1 below counts this row's question alone.
        prompter.Asked.clear();
        prompter.Answer(c.answer);
        Click(form->NextButton());
        ASSERT_EQ(prompter.Asked.size(), 1) << c.folder;
        EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QString::fromUtf8(c.message))) << c.folder;
        EXPECT_EQ(prompter.Asked[0].Type, mtError);
        EXPECT_EQ(form->Page(), c.page) << c.folder;
        EXPECT_EQ(form->FolderEdit()->text(), dir.filePath(QString::fromLatin1(c.folder))) << "trimmed";
    }
    Click(form->CloseButton());
    EXPECT_EQ(form->ExitCode(), -1);
}

