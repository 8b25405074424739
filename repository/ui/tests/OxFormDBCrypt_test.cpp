/*
 * Tests the encryption window on a small real database, from the checks on its input to the file
 * left on disk, and the command-line program that shares its work. The fixture writes a plain
 * database; the tests type into the form, start a run and wait for its end state. They then reopen
 * the file with a password, or compare its raw bytes, to see what really happened. One test
 * follows a password with blanks from both ways of setting it to the program's own prompt, and the
 * last starts the tool with different arguments.
 */
#include "OxFormDBCrypt.h"
#include "OxFormGetPassword.h"
#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>
#include <memory>

#include <gtest/gtest.h>

namespace {

const QString Secret = QStringLiteral("harbour pilot 7");

class FormDBCryptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        // A folder name a shell would split.
        FDbDir = FRoot.filePath(QStringLiteral("my db; $(x)"));
        QDir().mkpath(FDbDir);
        FFile = JoinPath(FDbDir, OxRepositoryDatabaseFileName);
        TOxSqliteDatabase db(FFile);
        // Takes the real schema for this one table; the Notes table below exists only for these
        // tests.
        CreateMissingTables(db, { LocalSchemaTable(tnItems) });
        db.Exec(QStringLiteral("CREATE TABLE Notes (Id INTEGER PRIMARY KEY, Body TEXT)"));
        for (int i = 1; i <= 200; ++i) {
            TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO Notes (Body) VALUES (?1)"));
            // Each note repeats its text 20 times, from 280 characters for note 1 to 320 for note
            // 200. That is about 62 KB in all, with words that are easy to look for in the raw
            // file.
            insert.BindText(1, QStringLiteral("Survey note %1 ").arg(i).repeated(20));
            insert.Step();
        }
    }

    // SetFolder comes before the show, so the fields fit the database by the time a test looks at
    // them. A new form is needed to see a change made by another one.
    std::unique_ptr<TFormDBCrypt> ShowForm()
    {
        std::unique_ptr<TFormDBCrypt> form(TFormOxBase::Create<TFormDBCrypt>());
        form->SetFolder(FDbDir);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Clears the field first, as some tests type into the same form more than once. Real key
    // events are sent, so the text passes through the widget as a user's would.
    static void Type(TFormDBCrypt* form, const char* name, const QString& text)
    {
        auto* edit = form->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    static QString Status(TFormDBCrypt* form) { return form->findChild<QLabel*>(QStringLiteral("lblStatus"))->text(); }

    // True says only that the run ended, well or badly; callers test State for which. Input that
    // the form refuses leaves it at stNotRun, and the wait then runs out. A second run on one form
    // relies on the click moving the state away from the old end state before the wait looks at
    // it.
    static bool RunToEnd(TFormDBCrypt* form)
    {
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
        return OxWaitUntil(
            [form] { return form->State() == TFormDBCrypt::stCompleted || form->State() == TFormDBCrypt::stFailed; },
            60000);
    }

    // Opens the file anew on each call, so the count comes from what is on disk. A wrong password
    // throws EOxSqliteError, which one test expects.
    int NoteCount(const QString& password)
    {
        TOxSqliteDatabase db(FFile, sofReadOnly, password);
        TOxSqliteStatement count(db, QStringLiteral("SELECT COUNT(*) FROM Notes"));
        count.Step();
        return count.ColumnInt(0);
    }

    // The raw file content, used to look for readable text and to show that a refused or failed
    // run changed no byte.
    QByteArray Bytes()
    {
        QFile file(FFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FRoot;
    QString FDbDir;
    QString FFile;
};

// Follows a whole successful run: the form's end state first, then the file, then the answer of
// the Close button.
TEST_F(FormDBCryptTest, EncryptsTheRepositoryAndKeepsEveryRow)
{
    auto form = ShowForm();
    EXPECT_FALSE(form->findChild<QLineEdit*>(QStringLiteral("edtOldPassword"))->isVisible())
        << "a plain database has no current password";
    Type(form.get(), "edtNewPassword", Secret);
    Type(form.get(), "edtNewPasswordAgain", Secret);
    ASSERT_TRUE(RunToEnd(form.get()));
    EXPECT_EQ(form->State(), TFormDBCrypt::stCompleted) << Status(form.get()).toStdString();
    EXPECT_EQ(Status(form.get()), QStringLiteral("The database is now encrypted with the new password."));
    EXPECT_EQ(form->findChild<QProgressBar*>(QStringLiteral("pbProgress"))->value(), 100);
    // The typed password does not stay in the window after a successful run.
    EXPECT_TRUE(form->findChild<QLineEdit*>(QStringLiteral("edtNewPassword"))->text().isEmpty());
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnStart"))->isEnabled());
    OxSaveScreenshot(form.get(), QStringLiteral("FormDBCrypt"));

    EXPECT_TRUE(OxSqliteFileIsEncrypted(FFile));
    // A plain SQLite file holds its text as it is, so these words would be found in it.
    EXPECT_FALSE(Bytes().contains("Survey note"));
    EXPECT_EQ(NoteCount(Secret), 200);
    EXPECT_THROW(NoteCount(QStringLiteral("guess")), EOxSqliteError);
    // No second file may stay beside the database after the run.
    EXPECT_FALSE(QFile::exists(FFile + QStringLiteral(".new")));

    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    // A completed run answers mrOk; leaving the form without one answers mrCancel, as the next
    // test shows.
    EXPECT_EQ(form->ModalResult(), mrOk);
}

TEST_F(FormDBCryptTest, InputThatCannotRunIsRefusedBeforeTheFileIsTouched)
{
    // Read before the form is made, so the comparison at the end also covers what SetFolder does.
    const QByteArray before = Bytes();
    auto form = ShowForm();
    struct Case {
        const char* New;
        const char* Again;
        const char* Status;
    };
    // For a plain database, two empty fields mean there is nothing to do, while any difference
    // between them is refused, including a repeat left empty.
    const Case cases[] = {
        { "", "", "The database is not encrypted and no new password was given; nothing to do." },
        { "one", "two", "The two new passwords differ; nothing was changed." },
        { "one", "", "The two new passwords differ; nothing was changed." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        Type(form.get(), "edtNewPassword", QString::fromUtf8(c.New));
        Type(form.get(), "edtNewPasswordAgain", QString::fromUtf8(c.Again));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
        // Checked right after the click without waiting, since a refusal happens before a worker
        // starts. The state stays at stNotRun, which lets the next case use the same form.
        EXPECT_EQ(form->State(), TFormDBCrypt::stNotRun);
        EXPECT_EQ(Status(form.get()), QLatin1String(c.Status));
    }
    EXPECT_EQ(Bytes(), before);
    form->reject();
    EXPECT_EQ(form->ModalResult(), mrCancel);
}

TEST_F(FormDBCryptTest, AWrongPasswordFailsUnchangedAndTheRightOneDecrypts)
{
    {
        // Encrypts the database through a form of its own, gone before the next one reads the
        // folder.
        auto form = ShowForm();
        Type(form.get(), "edtNewPassword", Secret);
        Type(form.get(), "edtNewPasswordAgain", Secret);
        ASSERT_TRUE(RunToEnd(form.get()));
        ASSERT_EQ(form->State(), TFormDBCrypt::stCompleted);
    }
    const QByteArray encrypted = Bytes();
    auto form = ShowForm();
    EXPECT_TRUE(form->findChild<QLineEdit*>(QStringLiteral("edtOldPassword"))->isVisible());
    EXPECT_EQ(
        form->findChild<QLabel*>(QStringLiteral("lblState"))->text(), QStringLiteral("The database is encrypted."));
    // Only the old password is typed. The two empty new ones ask for decryption, so the wrong
    // password is what makes this run fail.
    Type(form.get(), "edtOldPassword", QStringLiteral("not it"));
    ASSERT_TRUE(RunToEnd(form.get()));
    EXPECT_EQ(form->State(), TFormDBCrypt::stFailed);
    // The start gives the cause and the end the promise about the file; the text between them is
    // left open. The byte comparison then tests that promise.
    EXPECT_TRUE(Status(form.get()).startsWith(QStringLiteral("Wrong password"))) << Status(form.get()).toStdString();
    EXPECT_TRUE(Status(form.get()).endsWith(QStringLiteral("The database is unchanged.")));
    EXPECT_EQ(Bytes(), encrypted);

    // Empty new passwords: back to a plain file.
    Type(form.get(), "edtOldPassword", Secret);
    // Runs again on the form that has just failed, so a mistyped password can be corrected without
    // opening the window anew.
    ASSERT_TRUE(RunToEnd(form.get()));
    EXPECT_EQ(form->State(), TFormDBCrypt::stCompleted) << Status(form.get()).toStdString();
    EXPECT_EQ(Status(form.get()), QStringLiteral("The database is now unencrypted."));
    EXPECT_FALSE(OxSqliteFileIsEncrypted(FFile));
    // Opens without a password and finds all rows, so decryption lost none of them.
    EXPECT_EQ(NoteCount(QString()), 200);
}

TEST_F(FormDBCryptTest, AFolderWithoutADatabaseOffersNothingToRun)
{
    // The folder itself stays; only its database is gone.
    QFile::remove(FFile);
    auto form = ShowForm();
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblState"))->text(),
        QStringLiteral("No repository database in this folder."));
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnStart"))->isEnabled());
    EXPECT_FALSE(form->findChild<QLineEdit*>(QStringLiteral("edtNewPassword"))->isEnabled());
}

// A password is taken as typed by both forms of the tool and by the
// program's prompt: one with blanks at its ends, set either way, opens the
// repository when the user types it again.
TEST_F(FormDBCryptTest, APasswordWithBlanksAtItsEndsOpensTheRepositoryThroughTheProgramsPrompt)
{
    // Trimmed, this would be the two characters pw, a different password.
    const QString typed = QStringLiteral(" pw ");
    for (const bool window : { false, true }) {
        SCOPED_TRACE(window ? "window" : "console");
        // Each way of encrypting gets a folder and repository of its own.
        const QString folder = FRoot.filePath(window ? QStringLiteral("window") : QStringLiteral("console"));
        const QString privateDir = FRoot.filePath(QStringLiteral("private"));
        QDir().mkpath(folder);
        QDir().mkpath(privateDir);
        // Called twice per round: one agent makes the repository while it is plain, another opens
        // it after the encryption.
        const auto openAgent = [&] {
            auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
            agent->SetDBDirectory(folder);
            agent->SetPrivateDir(privateDir);
            return agent;
        };
        QString reposId;
        {
            // A repository as the program makes it, closed before the tool runs.
            auto agent = openAgent();
            // Opening a session makes the database; closing it at once frees the file for the
            // tool.
            agent->CloseSession(agent->OpenSession());
            // Kept to show at the end that the encrypted file still holds this same repository.
            reposId = agent->GetReposId();
        }

        if (window) {
            std::unique_ptr<TFormDBCrypt> form(TFormOxBase::Create<TFormDBCrypt>());
            form->SetFolder(folder);
            form->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
            Type(form.get(), "edtNewPassword", typed);
            Type(form.get(), "edtNewPasswordAgain", typed);
            ASSERT_TRUE(RunToEnd(form.get()));
            ASSERT_EQ(form->State(), TFormDBCrypt::stCompleted) << Status(form.get()).toStdString();
        } else {
            QProcess tool;
            tool.start(QStringLiteral(SORVANE_PROGRAM), { folder });
            ASSERT_TRUE(tool.waitForStarted(10000));
            // The password goes in as one line of standard input. The line feed ends it and the
            // blanks before it belong to the password.
            tool.write((typed + QLatin1Char('\n')).toUtf8());
            tool.closeWriteChannel();
            ASSERT_TRUE(tool.waitForFinished(60000));
            ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
        }
        const QString file = JoinPath(folder, OxRepositoryDatabaseFileName);
        ASSERT_TRUE(OxSqliteFileIsEncrypted(file));
        // If either way had trimmed the password, the trimmed text would open the file and this
        // would fail.
        EXPECT_THROW(TOxSqliteDatabase(file, sofReadOnly, typed.trimmed()), EOxSqliteError);

        // The program asks through its prompt; the user types the same text.
        // As the repositories controller does, the answer is offered once to
        // each other session of the agent (its keyword merge opens its own).
        auto agent = openAgent();
        int prompts = 0;
        QString given;
        QSet<qint32> offered;
        bool askedAgain = false;
        // Traced for two sessions: the first handle shows the prompt and its answer is kept in
        // given; the second handle gets that answer without a prompt. A handle that comes back was
        // not opened by it, so the callback stops there and the test fails on askedAgain.
        agent->SetOnPassword([&](IOxCvRepository*, qint32 handle, bool& continueFlag, QString& password) {
            if (offered.contains(handle)) {
                // The password did not open it: stop asking.
                askedAgain = true;
                continueFlag = false;
                return;
            }
            offered.insert(handle);
            if (prompts > 0) {
                password = given;
                continueFlag = true;
                return;
            }
            ++prompts;
            // Set before PromptDBPassword, which does not return until the modal form is closed.
            OxWhenModal([&typed] {
                auto* prompt = qobject_cast<TFormGetPassword*>(QApplication::activeModalWidget());
                ASSERT_NE(prompt, nullptr);
                QTest::keyClicks(prompt->PasswordEdit(), typed);
                // Return confirms through the form's default button, as a user at the keyboard
                // would.
                QTest::keyClick(prompt->PasswordEdit(), Qt::Key_Return);
            });
            continueFlag = PromptDBPassword(folder, password);
            given = password;
        });
        qint32 session = 0;
        try {
            session = agent->OpenSession();
        } catch (const std::exception& error) {
            // Records the failure and goes on, so the checks below still tell how often the
            // password was asked for.
            ADD_FAILURE() << error.what();
        }
        EXPECT_NE(session, 0);
        // One prompt is enough, however many sessions the agent opens for itself.
        EXPECT_EQ(prompts, 1);
        EXPECT_FALSE(askedAgain);
        EXPECT_EQ(given, typed);
        if (session != 0) {
            EXPECT_EQ(agent->GetReposId(), reposId);
            agent->CloseSession(session);
        }
    }
}

// The program the main window starts after it has gone: the window mode
// takes the folder as one argument, also one that looks like an option.
TEST_F(FormDBCryptTest, TheToolOpensItsWindowOnAnyFolderAndRefusesOtherUse)
{
    struct Case {
        QStringList Args;
        int ExitCode; // -1: keeps running with its window open
    };
    const QString dashed = FRoot.filePath(QStringLiteral("-rf"));
    ASSERT_TRUE(QDir().rename(FDbDir, dashed));
    // Refused are the option without a folder and with two. The separator followed by one folder
    // opens the window.
    const Case cases[] = {
        { { QStringLiteral("--window") }, 2 },
        { { QStringLiteral("--window"), QStringLiteral("a"), QStringLiteral("b") }, 2 },
        { { QStringLiteral("--window"), QStringLiteral("--"), dashed }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool.setProcessEnvironment(environment);
        tool.start(QString::fromUtf8(SORVANE_PROGRAM), c.Args);
        ASSERT_TRUE(tool.waitForStarted(10000));
        // A window never reads standard input: nothing typed there is taken.
        tool.write("secret\nsecret\n");
        // The tool could read the two lines and would then meet the end of its input, so it cannot
        // hang waiting for more.
        tool.closeWriteChannel();
        if (c.ExitCode >= 0) {
            ASSERT_TRUE(tool.waitForFinished(10000));
            EXPECT_EQ(tool.exitCode(), c.ExitCode);
            EXPECT_TRUE(tool.readAllStandardError().contains("Usage: Sorvane"));
        } else {
            // Still running after 1500 ms stands for an open window, as nobody is there to close
            // it.
            EXPECT_FALSE(tool.waitForFinished(1500)) << tool.readAllStandardError().constData();
            tool.kill();
            tool.waitForFinished(10000);
        }
    }
    // The window was open but no run was started, so the database is as plain as before and the
    // lines written to standard input had no effect.
    EXPECT_FALSE(OxSqliteFileIsEncrypted(JoinPath(dashed, OxRepositoryDatabaseFileName)));
}

} // namespace
