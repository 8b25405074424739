/*
 * Checks that a repository's settings, entered in its dialogs, take effect at once and outlast a
 * restart, for a local repository and for one on a server. Answers to the dialogs are queued
 * before the menu or key that opens them, and DialogsAnswered then confirms that they were used.
 * Results are read from the navigation tree and from the properties dialog opened again. The
 * server tests add a separate server process, which has to run before the program starts and
 * outlive it.
 */
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUCvServices.h"
#include "OxUNavTreeList.h"
#include "OxUQuilmarAuthServer.h"
#include "support/OxJourney.h"
#include "support/OxServersTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QMessageBox>
#include "OxUiTestSupport.h"

#include <gtest/gtest.h>

namespace {

class RepositoryPropsJourney : public JourneyTest {
protected:
    // Shows the page of the repository's kind in its properties dialog.
    static void ShowPage(QWidget* dialog, const char* sheet)
    {
        auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"));
        QWidget* page = dialog->findChild<QWidget*>(QLatin1String(sheet));
        // Both lookups are checked together, and a failure leaves only this function; callers wrap
        // it in ASSERT_NO_FATAL_FAILURE so that their own dialog step stops too.
        ASSERT_TRUE(pages && page) << sheet;
        pages->setCurrentWidget(page);
    }
};

// A local repository unticked as Enabled in its properties is closed; after a
// restart, opening it from the tree shows its settings, and ticking Enabled
// there opens it again with what it held, also after the next restart.
TEST_F(RepositoryPropsJourney, ADisabledRepositoryOpenedFromTheTreeShowsItsSettings)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const QString folder = user.DataHome() + QStringLiteral("/archive");
    // The step takes the test's locals by reference, which holds because it runs before
    // DialogsAnswered below returns, while they still exist.
    AnswerNextDialog(QStringLiteral("New Local Repository"), QStringLiteral("Ok"), [&](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("edRepName"))->setText(QStringLiteral("Archive"));
        dialog->findChild<QLineEdit*>(QStringLiteral("edDBDir"))->setText(folder);
    });
    // The archive folder has not been made yet, so a second dialog asks about it; its answer is
    // queued before the menu is chosen as well.
    AnswerNextDialog(QStringLiteral("does not exist"), QStringLiteral("Yes"));
    ClickTreeBelowRows();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Local Repository")));
    ASSERT_TRUE(DialogsAnswered());
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Archive")));
    // This folder is the mark for the rest of the test: seeing Letters under Archive shows that
    // the repository is open with its content, and not merely listed.
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Letters"), QStringLiteral("Archive")));

    AnswerNextDialog(QStringLiteral("Archive Properties"), QStringLiteral("OK"), [&](QWidget* dialog) {
        ASSERT_NO_FATAL_FAILURE(ShowPage(dialog, "tsLocalRepository"));
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("edDBDir"))->text(), folder);
        dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(false);
    });
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Archive")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());

    ASSERT_NO_FATAL_FAILURE(Restart());
    // An invalid index is the wanted result here: Letters was stored before, so only the closed
    // repository keeps it out of the tree.
    EXPECT_FALSE(TreeRow(QStringLiteral("Letters"), 1000).isValid()) << "a disabled repository shows its tree";
    AnswerNextDialog(QStringLiteral("Archive Properties"), QStringLiteral("OK"), [&](QWidget* dialog) {
        ASSERT_NO_FATAL_FAILURE(ShowPage(dialog, "tsLocalRepository"));
        auto* enabled = dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled"));
        // Read before it is ticked, to show that the unticked state was stored and came back after
        // the restart.
        EXPECT_FALSE(enabled->isChecked());
        enabled->setChecked(true);
    });
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Archive")));
    // Return on the selected row, in place of the Properties menu, is what opens the settings this
    // time.
    ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_Return));
    ASSERT_TRUE(DialogsAnswered());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Archive")));
    EXPECT_TRUE(TreeRow(QStringLiteral("Letters")).isValid());
    Shot(QStringLiteral("enabled again"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Archive")));
    // The second restart shows that the tick itself was stored, and did not just open the
    // repository for that one run.
    EXPECT_TRUE(TreeRow(QStringLiteral("Letters")).isValid());
    Shot(QStringLiteral("after the restart"));
}

// The repository server of a team, as its own program on loopback.
class ServerRepositoryPropsJourney : public RepositoryPropsJourney {
protected:
    void SetUp() override
    {
        fixture = std::make_unique<TOxRSFixture>();
        // A failed ASSERT in SetUp makes the framework skip the test's body but still call
        // TearDown, so both pointers may be reset while empty.
        ASSERT_TRUE(fixture->IsRunning()) << fixture->ErrorText().toStdString();
        // The program's repositories and a server in one process would share
        // their one index service.
        fixture->StopServer();
        // The new process takes over the data directory of the stopped server, and is pointed at
        // the fixture's authentication port. The relay secret is passed as the path of a file in
        // the authentication data, not as the secret itself.
        server = std::make_unique<TOxServerProcess>(QStringLiteral(QUILMAR_RS_PROGRAM), fixture->RSData(),
            QStringList { QStringLiteral("--auth"), QStringLiteral("127.0.0.1:%1").arg(fixture->AuthPort()),
                QStringLiteral("--relay-secret"), QDir(fixture->AuthData()).filePath(OxRelaySecretFileName) });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        // The program's own setup comes last, when the server is known to be running.
        RepositoryPropsJourney::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the program's side first, then the server process, and last the
        // fixture, whose data directory and authentication port that process was given.
        RepositoryPropsJourney::TearDown();
        server.reset();
        fixture.reset();
    }
    std::unique_ptr<TOxRSFixture> fixture;
    // Declared after the fixture, so it is also destroyed before it if TearDown has not already
    // reset both.
    std::unique_ptr<TOxServerProcess> server;
};

// File > New > Server Repository: Test Connection says the server answers,
// the new password is confirmed, the working folder made; the repository is
// shown open, its settings come back in its properties, and after a restart
// it opens again.
TEST_F(ServerRepositoryPropsJourney, ANewServerRepositoryTestedAndOpenedStaysAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const QString work = user.DataHome() + QStringLiteral("/work/team");
    // Filled in by the timer inside the dialog step. If no message box was read it stays empty,
    // and the comparison with the expected answer fails.
    QString tested;
    AnswerNextDialog(QStringLiteral("New Server Repository"), QStringLiteral("Ok"), [&](QWidget* dialog) {
        const auto box = [dialog](const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); };
        // The port the dialog offers is checked first, then replaced by the one the test's server
        // really listens on.
        EXPECT_EQ(box("edPort")->text(), QStringLiteral("65102"));
        box("edRepName")->setText(QStringLiteral("Team"));
        box("edHostName")->setText(QStringLiteral("127.0.0.1"));
        box("edPort")->setText(QString::number(server->Port()));
        box("edUserName")->setText(QStringLiteral("alice"));
        box("edPassword")->setText(QStringLiteral("alice-pw"));
        box("edLclWorkDir")->setText(work);
        // The hidden button, reached by its name; its answer is read and
        // closed by its own button.
        QTimer::singleShot(200, dialog, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                tested = box->text();
                OxSaveScreenshot(box, QStringLiteral("TestConnection"));
                box->buttons().first()->click();
            }
        });
        dialog->findChild<QPushButton*>(QStringLiteral("btnTestConnection"))->click();
    });
    AnswerNextDialog(QStringLiteral("Password Verification"), QStringLiteral("Ok"), [](QWidget* dialog) {
        // The same password as in the first dialog, typed key by key here and not set as text.
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("edPassword")), QStringLiteral("alice-pw"));
    });
    AnswerNextDialog(QStringLiteral("does not exist"), QStringLiteral("Yes"));
    ClickTreeBelowRows();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Server Repository")));
    // Covers the three dialogs queued above, the connection test included, and so is given a
    // longer limit than the other calls.
    ASSERT_TRUE(DialogsAnswered(30000));
    EXPECT_EQ(tested, QStringLiteral("Connection is OK"));
    const QModelIndex team = TreeRow(QStringLiteral("Team"));
    ASSERT_TRUE(team.isValid());
    // A row in the tree is not enough, as a repository that cannot be reached could be listed too;
    // the overlay must not be the one for unavailable.
    EXPECT_NE(team.data(TOxNavTreeModel::OverlayRole).toInt(), OxNavOverlayUnavailable);
    EXPECT_TRUE(QFileInfo(work).isDir());
    Shot(QStringLiteral("server repository added"));

    // Closed with Cancel, since the step only reads the settings and must leave them as they were
    // stored.
    AnswerNextDialog(QStringLiteral("Team Properties"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
        ASSERT_NO_FATAL_FAILURE(ShowPage(dialog, "tsServerRepository"));
        const auto box = [dialog](const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); };
        EXPECT_EQ(box("edHostName")->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(box("edPort")->text(), QString::number(server->Port()));
        EXPECT_EQ(box("edUserName")->text(), QStringLiteral("alice"));
        // Not entered by the test, so this is the value the program supplied by itself.
        EXPECT_EQ(box("edReadTimeout")->text(), QStringLiteral("60000"));
        EXPECT_EQ(box("edPassword")->echoMode(), QLineEdit::Password);
    });
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Team")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(DialogsAnswered());

    ASSERT_NO_FATAL_FAILURE(Restart());
    // Looked up afresh, because a model index is only good for the moment and must not be carried
    // over a restart.
    const QModelIndex again = TreeRow(QStringLiteral("Team"));
    ASSERT_TRUE(again.isValid());
    EXPECT_NE(again.data(TOxNavTreeModel::OverlayRole).toInt(), OxNavOverlayUnavailable);
    Shot(QStringLiteral("after the restart"));
}

} // namespace
