/*
 * Runs CheckAndUpgradeDatabase against SQLite files in a temporary folder and checks the returned
 * flag, the password handed back, the stored version and the lock file. A test stamps the Items
 * table with a version, queues the message answers, arranges for the modal dialog to be operated,
 * and then makes the call. That order matters, because the call blocks while a dialog is open and
 * nothing after it could supply an answer. Versions hold the major number in the upper 16 bits and
 * the minor in the lower, so (2u << 16) | 5u is 2.5. The small script written by the fixture ends
 * at 2.5, and one test replaces it with the script from the source tree.
 */
#include "OxFormDBUpgrade.h"
#include "OxFormGetPassword.h"
#include "OxSqlite.h"
#include "OxUAppFolders.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>
#include <memory>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

class DBUpgradeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a
        // folder that could not be created.
        ASSERT_TRUE(FRoot.isValid());
        FDbDir = FRoot.filePath(QStringLiteral("db"));
        QDir().mkpath(FDbDir);
        QDir().mkpath(FRoot.filePath(QStringLiteral("bin")));
        // Redirected before the first call of OxUserDBUpgradeFilePath(), so that the script
        // written next and the one the upgrade reads are found through the same folder.
        SetInstallFolderForTesting(FRoot.filePath(QStringLiteral("bin")));
        QFile script(OxUserDBUpgradeFilePath());
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Two steps: 2.2 adds a column to Items, and 2.5 has no command and just raises the
        // version. A database at 2.1 passes through both and must end at 2.5, not at 2.2.
        script.write(R"(<VersionLinks>
  <VersionLink versionMajor="2" versionMinor="2"><Tables>
    <Table tableName="Items" userVersionMajor="2" userVersionMinor="2">
      <UpgradeCommands><Command>ALTER TABLE Items ADD COLUMN Added22 INTEGER</Command></UpgradeCommands>
    </Table></Tables></VersionLink>
  <VersionLink versionMajor="2" versionMinor="5"><Tables>
    <Table tableName="Items" userVersionMajor="2" userVersionMinor="5"/></Tables></VersionLink>
</VersionLinks>)");
    }
    // Runs before the fixture's members are destroyed, so the override is cleared while the folder
    // still exists and a later test in the same process does not inherit a deleted path.
    void TearDown() override { SetInstallFolderForTesting(QString()); }

    // Creates the file when it is absent and then stamps the version. A second call in one test
    // reopens the same file and replaces the version, which is how a test moves from 2.1 to 2.6.
    // The connection closes on return, before the code under test opens the file itself.
    void MakeDatabase(quint32 version, const QString& password = QString())
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName), sofReadWrite | sofCreate, password);
        CreateMissingTables(database, { LocalSchemaTable(tnItems) });
        WriteTableVersion(database, QStringLiteral("Items"), version);
    }

    // Opens without sofCreate, so a missing file is not quietly made here. The result of the read
    // is not checked: a version that could not be read stays 0, which matches none of the expected
    // values.
    quint32 ItemsVersion(const QString& password = QString())
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName), sofReadWrite, password);
        quint32 version = 0;
        ReadTableVersion(database, QStringLiteral("Items"), version);
        return version;
    }

    // Must stay declared before FTmp, whose initializer calls FRoot.filePath(); members are
    // initialized in the order of their declaration.
    QTemporaryDir FRoot;
    TOxScopedEnvironment FTmp { "TMPDIR", FRoot.filePath(QStringLiteral("tmp")) };
    QString FDbDir;
};

TEST_F(DBUpgradeDialogTest, AnOlderDatabaseIsUpgradedAfterTheWarning)
{
    // 2.1 lies below both steps of the fixture's script.
    MakeDatabase((2u << 16) | 1u);
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk);
    bool dialogShown = false;
    // The program's start-up splash would cover the dialog.
    std::unique_ptr<QWidget> splash(new QWidget(nullptr, Qt::SplashScreen));
    splash->show();
    // Registered before the call that opens the dialog, since that call does not return until the
    // dialog is closed.
    OxWhenModal([&dialogShown, &splash] {
        auto* form = qobject_cast<TFormDBUpgrade*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(splash->isVisible());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Database version check and upgrade"));
        // The state leaves stNotRun when the run has ended, so the checks on label, button and
        // progress bar wait for that.
        ASSERT_TRUE(OxWaitUntil([form] { return form->State() != TFormDBUpgrade::stNotRun; }, 20000));
        // A failed ASSERT above leaves the lambda but not the test. The flag, checked after the
        // call, also catches a dialog that never came up.
        dialogShown = true;
        EXPECT_EQ(form->State(), TFormDBUpgrade::stCompleted);
        EXPECT_TRUE(form->CloseButton()->isEnabled());
        EXPECT_EQ(form->InfoLabel()->text(),
            QStringLiteral("The upgrade of your personal database has completed successfully"));
        EXPECT_EQ(form->findChild<QProgressBar*>(QStringLiteral("ProgressBarOverall"))->value(), 100);
        OxSaveScreenshot(form, QStringLiteral("FormDBUpgrade"));
        // Closing the dialog is what lets CheckAndUpgradeDatabase return.
        QTest::mouseClick(form->CloseButton(), Qt::LeftButton);
    });
    // Starts with a leftover value to prove that the call clears it for a database without a
    // password.
    QString password = QStringLiteral("stale");
    EXPECT_TRUE(CheckAndUpgradeDatabase(FDbDir, password));
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(password.isEmpty());
    // An ASSERT rather than an EXPECT, because the next line indexes the first entry.
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(FDbDir));
    EXPECT_EQ(ItemsVersion(), (2u << 16) | 5u);
    EXPECT_FALSE(QFile::exists(JoinPath(FDbDir, QStringLiteral("DBUpgradeLock.txt"))));
}

// The script the program ships, on a repository whose version record was
// lowered: the user is asked and the upgrade runs once; the next start opens
// the repository without a question.
TEST_F(DBUpgradeDialogTest, TheShippedScriptUpgradesALoweredRepositoryOnceAndTheNextStartAsksNothing)
{
    // QFile::copy refuses to overwrite, so the small script from SetUp has to go first.
    QFile::remove(OxUserDBUpgradeFilePath());
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(CORVELLE_SOURCE_DIR "/repository/UserDBUpgrade.xml"), OxUserDBUpgradeFilePath()));
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName), sofReadWrite | sofCreate);
        // No table list is passed, unlike in MakeDatabase, because the shipped script may touch
        // more tables than Items.
        CreateMissingTables(database);
        WriteTableVersion(database, QStringLiteral("Items"), (2u << 16) | 4u);
    }
    {
        // The inner scope ends this prompter before nextStart is created, so the questions of the
        // second start are counted by themselves.
        TOxScriptedPrompter prompter;
        prompter.Answer(mrOk);
        OxWhenModal([] {
            auto* form = qobject_cast<TFormDBUpgrade*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            ASSERT_TRUE(OxWaitUntil([form] { return form->State() != TFormDBUpgrade::stNotRun; }, 20000));
            EXPECT_EQ(form->State(), TFormDBUpgrade::stCompleted) << form->InfoLabel()->text().toStdString();
            QTest::mouseClick(form->CloseButton(), Qt::LeftButton);
        });
        QString password;
        EXPECT_TRUE(CheckAndUpgradeDatabase(FDbDir, password));
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("STRONGLY ADVISED")));
    }
    // Compared with the program's own constant, so the test fails if that constant is raised
    // without a matching step in the shipped script.
    EXPECT_EQ(ItemsVersion(), OxCvDatabaseVersion);
    TOxScriptedPrompter nextStart;
    QString password;
    EXPECT_TRUE(CheckAndUpgradeDatabase(FDbDir, password));
    EXPECT_TRUE(nextStart.Asked.isEmpty());
}

TEST_F(DBUpgradeDialogTest, ACurrentDatabaseOpensWithoutAQuestion)
{
    MakeDatabase((2u << 16) | 5u);
    // No answer is queued and no dialog handler is set: 2.5 equals the script's last step, so
    // nothing should come up.
    TOxScriptedPrompter prompter;
    QString password;
    EXPECT_TRUE(CheckAndUpgradeDatabase(FDbDir, password));
    EXPECT_TRUE(prompter.Asked.isEmpty());
}

TEST_F(DBUpgradeDialogTest, CancelAtTheWarningChangesNothing)
{
    MakeDatabase((2u << 16) | 1u);
    TOxScriptedPrompter prompter;
    prompter.Answer(mrCancel);
    QString password;
    // Cancel has to come back as false with the version still 2.1 and no lock file left, so that
    // the next start can ask again.
    EXPECT_FALSE(CheckAndUpgradeDatabase(FDbDir, password));
    EXPECT_EQ(ItemsVersion(), (2u << 16) | 1u);
    EXPECT_FALSE(QFile::exists(JoinPath(FDbDir, QStringLiteral("DBUpgradeLock.txt"))));
}

TEST_F(DBUpgradeDialogTest, AFailedRunClosesWithAbortAndAHigherVersionIsRefused)
{
    MakeDatabase((2u << 16) | 1u);
    {
        // An empty lock file left in the folder stands for an earlier run that did not finish. The
        // scope closes it before the upgrade looks for it.
        QFile lock(JoinPath(FDbDir, QStringLiteral("DBUpgradeLock.txt")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk); // the warning
    prompter.Answer(mrNo); // continue after an unfinished upgrade?
    OxWhenModal([] {
        auto* form = qobject_cast<TFormDBUpgrade*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(OxWaitUntil([form] { return form->State() != TFormDBUpgrade::stNotRun; }, 20000));
        EXPECT_EQ(form->State(), TFormDBUpgrade::stFailed);
        EXPECT_EQ(form->InfoLabel()->styleSheet(), QStringLiteral("color: red;"));
        // Leaves the failed dialog by the keyboard instead of the Close button; the call must
        // still report false.
        QTest::keyClick(form, Qt::Key_Escape);
    });
    QString password;
    EXPECT_FALSE(CheckAndUpgradeDatabase(FDbDir, password));
    ASSERT_EQ(prompter.Asked.size(), 2);
    EXPECT_TRUE(prompter.Asked[1].Text.startsWith(QStringLiteral("Error: a previous attempt at database upgrade")));
    EXPECT_EQ(ItemsVersion(), (2u << 16) | 1u);

    // 2.6 is above the script's last step, 2.5, so the database is refused with a message and no
    // dialog handler is needed.
    MakeDatabase((2u << 16) | 6u);
    prompter.Answer(mrOk);
    EXPECT_FALSE(CheckAndUpgradeDatabase(FDbDir, password));
    // The same prompter is still in use, so its list holds the two earlier questions plus this
    // one.
    ASSERT_EQ(prompter.Asked.size(), 3);
    EXPECT_TRUE(prompter.Asked[2].Text.startsWith(QStringLiteral("ERROR: Database version checks")));
}

TEST_F(DBUpgradeDialogTest, AnUnreadableDatabaseIsReportedWithWhereNotWithItsStatements)
{
    MakeDatabase((2u << 16) | 5u);
    {
        // The schema page overwritten past the file header: the version
        // check's first query fails.
        QFile file(JoinPath(FDbDir, OxRepositoryDatabaseFileName));
        // ReadWrite keeps the existing content, where WriteOnly alone would truncate the file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // An SQLite file starts with a 100-byte header. Leaving it whole and overwriting bytes 100
        // to 999 damages the schema page behind it.
        ASSERT_TRUE(file.seek(100));
        file.write(QByteArray(900, '\x5a'));
    }
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk);
    QString password;
    EXPECT_FALSE(CheckAndUpgradeDatabase(FDbDir, password));
    ASSERT_EQ(prompter.Asked.size(), 1);
    const QString text = prompter.Asked[0].Text;
    EXPECT_FALSE(text.contains(QStringLiteral("SELECT"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(text.contains(OxRepositoryDatabaseFileName)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("debug log"))) << text.toStdString();
}

// Answers whichever modal form comes up: the password prompt with the next
// typed text (cancel when none is left), the upgrade dialog with Close once
// its run has ended.
class ModalAnswerer {
public:
    // The timer ticks inside the event loop of whichever dialog is open, which is how the answers
    // arrive while the tested call is blocked.
    explicit ModalAnswerer(QStringList typed)
        : FTyped(std::move(typed))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Step(); });
        FTimer.start(20);
    }

    QStringList Captions;
    QStringList Prompts;
    // Set once an upgrade dialog has finished its run, not when it first appears.
    bool UpgradeShown = false;

private:
    void Step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog is answered once, even if it is still closing at the next tick. QPointer turns
        // null when the widget is destroyed, so a later dialog at the same address is not taken
        // for the old one.
        if (!modal || modal == FHandled)
            return;
        if (auto* prompt = qobject_cast<TFormGetPassword*>(modal)) {
            FHandled = modal;
            Captions << prompt->windowTitle();
            Prompts << prompt->PromptLabel()->text();
            if (FTyped.isEmpty()) {
                QTest::keyClick(prompt, Qt::Key_Escape);
                return;
            }
            QTest::keyClicks(prompt->PasswordEdit(), FTyped.takeFirst());
            QTest::keyClick(prompt->PasswordEdit(), Qt::Key_Return);
        } else if (auto* form = qobject_cast<TFormDBUpgrade*>(modal)) {
            // FHandled stays unset here, so the next tick looks at the same dialog again until the
            // run has ended.
            if (form->State() == TFormDBUpgrade::stNotRun)
                return;
            FHandled = modal;
            UpgradeShown = true;
            EXPECT_EQ(form->State(), TFormDBUpgrade::stCompleted) << form->InfoLabel()->text().toStdString();
            QTest::mouseClick(form->CloseButton(), Qt::LeftButton);
        }
    }

    QStringList FTyped;
    QTimer FTimer;
    QPointer<QWidget> FHandled;
};

TEST_F(DBUpgradeDialogTest, AnEncryptedDatabaseAsksForItsPasswordAndHandsItBack)
{
    const QString secret = QStringLiteral("harbour seven");
    MakeDatabase((2u << 16) | 1u, secret);
    const QString lockPath = JoinPath(FDbDir, QStringLiteral("DBUpgradeLock.txt"));
    QString password = QStringLiteral("stale");
    {
        // Cancelled at the prompt: the check fails, the folder stays as it was.
        TOxScriptedPrompter prompter;
        prompter.Answer(mrOk); // the error report
        // With no text to type, the first password prompt is cancelled.
        ModalAnswerer answerer({});
        EXPECT_FALSE(CheckAndUpgradeDatabase(FDbDir, password));
        EXPECT_TRUE(password.isEmpty());
        ASSERT_EQ(answerer.Prompts.size(), 1);
        EXPECT_FALSE(answerer.UpgradeShown);
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("Access denied to password-protected database.")));
        EXPECT_FALSE(QFile::exists(lockPath));
        // Reading with the secret also shows that the file still opens with its old password.
        EXPECT_EQ(ItemsVersion(secret), (2u << 16) | 1u);
    }
    {
        TOxScriptedPrompter prompter;
        // Answers are used in the order queued: the refusal of the wrong password comes before the
        // upgrade warning, as the checks on Asked below expect.
        prompter.Answer(mrOk); // the wrong password's message
        prompter.Answer(mrOk); // the warning
        ModalAnswerer answerer({ QStringLiteral("wrong"), secret });
        EXPECT_TRUE(CheckAndUpgradeDatabase(FDbDir, password));
        // The caller gets the password that opened the file, not the first one typed.
        EXPECT_EQ(password, secret);
        ASSERT_EQ(answerer.Prompts.size(), 2) << "a wrong password is asked again";
        ASSERT_EQ(prompter.Asked.size(), 2);
        EXPECT_EQ(prompter.Asked[0].Text, OxPasswordRefusedText());
        EXPECT_EQ(answerer.Prompts[0], QStringLiteral("Enter password to access encrypted database:"));
        // The folder, shortened in the middle when it is long.
        EXPECT_TRUE(answerer.Captions[0].endsWith(QStringLiteral("/db")));
        EXPECT_TRUE(answerer.UpgradeShown);
        EXPECT_EQ(ItemsVersion(secret), (2u << 16) | 5u);
        EXPECT_FALSE(QFile::exists(lockPath));
    }
}

} // namespace
