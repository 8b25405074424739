/*
 * Tests the database check window on real repository files, and the program that opens it from a
 * command line. The fixture lets the local agent write a repository, closes it and adds rows to
 * the text index, so each test starts from a sound database. The tests show the form, start a
 * check, wait until Running is false and read the result, its line and the report. In these cases
 * result 0 means sound, 1 damaged and 2 that the check could not be carried out.
 */
#include "OxFormDBCheck.h"
#include "OxFormGetPassword.h"
#include "OxSqlite.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBCrypt.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>
#include <functional>
#include <memory>
#include <support/OxAgentTestSupport.h>

#include <gtest/gtest.h>

namespace {

// The wrong password below differs only in its last digit, and both begin with the words that the
// report must not contain.
const QString Secret = QStringLiteral("tide gauge 12");

// A repository written by the local agent, with words in its text index.
class FormDBCheckTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper leaves only that helper; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
        for (int i = 1; i <= 10; ++i) {
            TOxCvItemRec rec;
            rec.Id = Guid(i);
            rec.ItemType = 2;
            rec.Descrip = QStringLiteral("Harbour survey %1").arg(i);
            agent->WriteItemRec(session, rec);
        }
        // The session and the agent are closed before the file is opened directly below.
        agent->CloseSession(session);
        session = 0;
        agent.reset();
        fileName = JoinPath(dbDir, OxRepositoryDatabaseFileName);
        TOxSqliteDatabase db(fileName, sofReadWrite | sofWal);
        // Text ids run from Guid(1000) to Guid(1029), clear of the item ids 1 to 10.
        for (int i = 0; i < 30; ++i) {
            TOxSqliteStatement insert(db,
                QStringLiteral("INSERT INTO WordIndexCaptions (TextId, TextType, TextContent, AdjacentWords) "
                               "VALUES (?1, 1, ?2, '')"));
            insert.BindText(1, Guid(1000 + i));
            insert.BindText(2, QStringLiteral("soundings of the northern wall %1").arg(i));
            insert.Step();
        }
    }

    // Uses EXPECT because the ASSERT macros need a function that returns void. The caller owns the
    // form.
    std::unique_ptr<TFormDBCheck> ShowForm(const QString& folder)
    {
        std::unique_ptr<TFormDBCheck> form(TFormOxBase::Create<TFormDBCheck>());
        form->SetFolder(folder);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Clicks the button as a user would and waits for the worker to finish. Its ASSERT leaves only
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    static void Check(TFormDBCheck* form)
    {
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnCheck")), Qt::LeftButton);
        ASSERT_TRUE(OxWaitUntil([form] { return !form->Running(); }, 60000));
    }

    static QString ResultText(TFormDBCheck* form)
    {
        return form->findChild<QLabel*>(QStringLiteral("lblResult"))->text();
    }
    static QString ReportText(TFormDBCheck* form)
    {
        return form->findChild<QPlainTextEdit*>(QStringLiteral("memReport"))->toPlainText();
    }

    QString fileName;
};

// Each case damages its own copy of the repository, so the sound and the damaged one do not affect
// each other. The table gives the damage to do, the expected result, its line and one line of the
// report.
TEST_F(FormDBCheckTest, ShowsWhetherTheRepositoryIsSoundOrWhatIsDamaged)
{
    const struct {
        const char* Name;
        std::function<void(const QString& file)> Damage;
        int Result;
        QString ResultLine;
        QString Reported;
    } cases[] = {
        { "sound", [](const QString&) {}, 0, QStringLiteral("The repository is sound."),
            QStringLiteral("OK: Text index WordIndexCaptionsTextIndex") },
        { "text index out of step with its rows",
            [](const QString& file) {
                // Closed when the lambda returns, before the form opens the file.
                TOxSqliteDatabase db(file);
                // Words for a row that does not exist, written past the triggers.
                db.Exec(QStringLiteral("INSERT INTO WordIndexCaptionsTextIndex (rowid, TextContent) "
                                       "VALUES (999999, 'ghost words')"));
            },
            1, QStringLiteral("The repository is damaged."),
            QStringLiteral("DAMAGED: Text index WordIndexCaptionsTextIndex") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir copy;
        // The blank in the folder name checks that the path is taken whole.
        const QString folder = JoinPath(copy.path(), QStringLiteral("my repository"));
        QDir().mkpath(folder);
        // Copies every file of the folder, so that anything SQLite keeps beside the database comes
        // along.
        for (const QString& name : QDir(dbDir).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(JoinPath(dbDir, name), JoinPath(folder, name)));
        c.Damage(JoinPath(folder, OxRepositoryDatabaseFileName));

        auto form = ShowForm(folder);
        // Only the end is compared, as the label may put words before the folder.
        EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("lblFolder"))->text().endsWith(folder));
        form->Start();
        // The window stays while the worker reads the database.
        EXPECT_TRUE(form->Running());
        EXPECT_TRUE(form->findChild<QProgressBar*>(QStringLiteral("pbBusy"))->isVisible());
        EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnCheck"))->isEnabled());
        // A running check must refuse to close. The same call at the end of the case, with the
        // worker finished, does close the window.
        form->reject();
        EXPECT_TRUE(form->isVisible());
        ASSERT_TRUE(OxWaitUntil([&] { return !form->Running(); }, 60000));

        EXPECT_EQ(form->Result(), c.Result);
        EXPECT_EQ(ResultText(form.get()), c.ResultLine);
        EXPECT_TRUE(ReportText(form.get()).contains(c.Reported)) << ReportText(form.get()).toStdString();
        EXPECT_FALSE(form->findChild<QProgressBar*>(QStringLiteral("pbBusy"))->isVisible());
        // The button is offered again after either result, under a new caption.
        auto* again = form->findChild<QPushButton*>(QStringLiteral("btnCheck"));
        EXPECT_TRUE(again->isEnabled());
        EXPECT_EQ(again->text(), QStringLiteral("&Check Again"));
        OxSaveScreenshot(
            form.get(), c.Result == 0 ? QStringLiteral("FormDBCheck") : QStringLiteral("FormDBCheckDamaged"));
        form->reject();
        EXPECT_FALSE(form->isVisible());
    }
}

// One form goes through all three cases in turn, which also shows that a refused or wrong password
// leaves it able to check again.
TEST_F(FormDBCheckTest, AnEncryptedRepositoryIsCheckedOnlyWithItsPassword)
{
    {
        // The old password is empty because the database is still plain. The block ends the crypt
        // object before the file is looked at.
        TOxDBCrypt crypt(dbDir);
        crypt.Run(QString(), Secret);
    }
    ASSERT_TRUE(OxSqliteFileIsEncrypted(fileName));
    const struct {
        const char* Name;
        bool Answered;
        QString Password;
        int Result;
        QString Reported;
    } cases[] = {
        { "refused", false, QString(), 2, QStringLiteral("ERROR: The database is encrypted: its password is needed") },
        { "wrong", true, QStringLiteral("tide gauge 13"), 2, QStringLiteral("ERROR: Wrong password") },
        { "right", true, Secret, 0, QStringLiteral("OK: Every page of the encrypted database is authentic") },
    };
    auto form = ShowForm(dbDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        bool asked = false;
        // Must be set before the check starts: the modal prompt holds up the click that opens it,
        // so the answer has to come from inside its event loop.
        OxWhenModal([&] {
            auto* prompt = qobject_cast<TFormGetPassword*>(QApplication::activeModalWidget());
            ASSERT_NE(prompt, nullptr);
            asked = true;
            if (!c.Answered) {
                QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
                return;
            }
            QTest::keyClicks(prompt->PasswordEdit(), c.Password);
            QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        ASSERT_NO_FATAL_FAILURE(Check(form.get()));
        // Without this a check that asked for no password could pass unnoticed, since the code
        // above would simply not run.
        EXPECT_TRUE(asked);
        EXPECT_EQ(form->Result(), c.Result);
        EXPECT_TRUE(ReportText(form.get()).contains(c.Reported)) << ReportText(form.get()).toStdString();
        // The password is never shown.
        EXPECT_FALSE(ReportText(form.get()).contains(QStringLiteral("tide gauge")));
        // Both the refused and the wrong password end here: a check that could not run must not be
        // called damage.
        if (c.Result == 2)
            EXPECT_EQ(ResultText(form.get()), QStringLiteral("The repository could not be checked."));
    }
}

TEST_F(FormDBCheckTest, WithoutAFolderNothingIsChecked)
{
    // Not the current folder, which would be reported as a damaged repository.
    auto form = ShowForm(QString());
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblFolder"))->text(),
        QStringLiteral("No repository folder was given."));
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnCheck"))->isEnabled());
    // Called directly, past the disabled button, so that Start's own check is tested too.
    form->Start();
    EXPECT_FALSE(form->Running());
    EXPECT_EQ(form->Result(), 2);
    EXPECT_EQ(ResultText(form.get()), QStringLiteral("The repository could not be checked."));
}

// The program the main window starts after it has gone.
TEST_F(FormDBCheckTest, TheToolOpensItsWindowOnAFolderAndRefusesOtherUse)
{
    const QString dashed = JoinPath(tempDir.path(), QStringLiteral("-rf"));
    // Renames the fixture's repository, so from here on it is found only under the new path.
    ASSERT_TRUE(QDir().rename(dbDir, dashed));
    struct Case {
        QStringList Args;
        int ExitCode; // -1: keeps running with its window open
    };
    // Refused are no arguments, a missing folder, two folders and a folder in front of the option.
    // Only the option, the separator and one folder open the window.
    const Case cases[] = {
        { {}, 2 },
        { { QStringLiteral("--window") }, 2 },
        { { QStringLiteral("--window"), QStringLiteral("a"), QStringLiteral("b") }, 2 },
        { { dashed, QStringLiteral("--window") }, 2 },
        { { QStringLiteral("--window"), QStringLiteral("--"), dashed }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets Qt run the window without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool.setProcessEnvironment(environment);
        tool.start(QString::fromUtf8(BRENNICK_PROGRAM), c.Args);
        ASSERT_TRUE(tool.waitForStarted(10000));
        // Closes the tool's standard input, so it would read end of file instead of waiting for
        // text.
        tool.closeWriteChannel();
        if (c.ExitCode >= 0) {
            ASSERT_TRUE(tool.waitForFinished(10000));
            EXPECT_EQ(tool.exitCode(), c.ExitCode);
            EXPECT_TRUE(tool.readAllStandardError().contains("Usage: Brennick"));
        } else {
            // waitForFinished returns false on a timeout, so a tool still alive after 1500 ms
            // counts as having its window open. One that ended early shows its error text here.
            EXPECT_FALSE(tool.waitForFinished(1500)) << tool.readAllStandardError().constData();
            tool.kill();
            // Waits for the killed process to be gone before the QProcess object is destroyed.
            tool.waitForFinished(10000);
        }
    }
}

} // namespace
