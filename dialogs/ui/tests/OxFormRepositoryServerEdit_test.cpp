// The server repository dialog on the real main window against the
// repository and authentication servers on loopback: Test Connection, a new
// repository from File > New > Server Repository, the check's refusals and
// the password's confirmation on an existing item's page.
#include "OxDlgConf.h"
#include "OxFormEditItemProperties.h"
#include "OxFormExceptionInfo.h"
#include "OxFormRepositoryServerEdit.h"
#include "OxFormVerifyPassword.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUDialogsUi.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUiTestSupport.h"
#include "OxDataModule.h"
#include "OxUQuilmarAuthServer.h"
#include "support/OxMainWindowTest.h"
#include "support/OxServersTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Runs the answer once a modal window of the class is in front.
template <class TForm> void WhenShown(const std::function<void(TForm*)>& answer, bool* seen = nullptr)
{
    // Polls every 20 milliseconds. The timer also fires inside the event loop of a modal dialog,
    // which is why the wait must be set up before the call that shows the window and blocks.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer, seen] {
        // The cast gives null both when no window is modal and when the one in front is of another
        // class, so waits for different dialogs can be pending together, each picking out its own.
        auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        // Stopped before the answer runs, because the answer may open a further dialog whose event
        // loop would fire this timer again. Deletion is deferred since this code is running from
        // the timer's own signal.
        timer->stop();
        timer->deleteLater();
        // Set before the answer, so that it says the window came even if a failed assertion ends
        // the answer early. It stays false when the window never appears, which callers check.
        if (seen)
            *seen = true;
        answer(form);
    });
    timer->start(20);
}

// Runs the program's main window against a repository server in a process of its own. The fixture
// supplies that server's data folder and the authentication server it logs on to.
class ServerRepositoryDialogTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        InstallCommandsUi();
        InstallDialogsUi();
        // The repository server runs as its own program, as a team's does: the
        // program's repositories and a server in one process would share
        // their one index service.
        fixture = std::make_unique<TOxRSFixture>();
        ASSERT_TRUE(fixture->IsRunning()) << fixture->ErrorText().toStdString();
        // Only the fixture's repository server is stopped; its data folder and authentication
        // server stay in use by the process that StartServer launches.
        fixture->StopServer();
        StartServer();
        MainWindowTest::SetUp();
        // The agent factory is in place before Start, so that server repositories can be opened
        // from the moment the window runs.
        InstallServerRepositoryAgentFactory();
        Start();
    }
    // The window goes first, while the servers still answer. The server process ends before the
    // fixture, whose data folder and authentication server it uses.
    void TearDown() override
    {
        MainWindowTest::TearDown();
        SetServerRepositoryAgentFactory({});
        server.reset();
        fixture.reset();
    }
    // Needs a running fixture: the data folder, the authentication port and the relay secret's
    // file all come from it. A failed assertion here leaves only this function, but still keeps
    // the test body from running when called from SetUp.
    void StartServer()
    {
        server = std::make_unique<TOxServerProcess>(QStringLiteral(QUILMAR_RS_PROGRAM), fixture->RSData(),
            QStringList { QStringLiteral("--auth"), QStringLiteral("127.0.0.1:%1").arg(fixture->AuthPort()),
                QStringLiteral("--relay-secret"), QDir(fixture->AuthData()).filePath(OxRelaySecretFileName) });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    }
    quint16 Port() const { return server->Port(); }
    // The search goes through all levels below the widget, so the same names work on the
    // stand-alone dialog and on a page deep inside the Properties dialog. The result is not
    // checked, so the name must exist.
    static QLineEdit* Box(QWidget* form, const char* name) { return form->findChild<QLineEdit*>(QLatin1String(name)); }
    static void Click(QWidget* form, const char* name)
    {
        form->findChild<QPushButton*>(QLatin1String(name))->click();
    }
    // The boxes of a new repository on the loopback server, logged on as alice.
    void FillNew(QWidget* form, const QString& name, const QString& workDir, bool withPassword = true)
    {
        // Writes over what Initialize put in the boxes, so call it after NewForm. The password
        // ends in a blank on purpose, to follow what becomes of it. Without a password the box is
        // left alone, and saving then asks for no confirmation.
        Box(form, "edRepName")->setText(name);
        Box(form, "edHostName")->setText(QStringLiteral("127.0.0.1"));
        Box(form, "edPort")->setText(QString::number(Port()));
        Box(form, "edUserName")->setText(QStringLiteral("alice"));
        if (withPassword)
            Box(form, "edPassword")->setText(QStringLiteral("alice-pw "));
        Box(form, "edLclWorkDir")->setText(workDir);
    }
    // Gives the caller an initialized dialog that is not shown; the caller owns it. The parent has
    // to be set before Initialize, as in the real command.
    std::unique_ptr<TFormRepositoryServerEdit> NewForm()
    {
        std::unique_ptr<TFormRepositoryServerEdit> form(TFormOxBase::Create<TFormRepositoryServerEdit>());
        form->Props().ParentItemRQId = RootItem()->GetRQId();
        form->DlgConfig()->Initialize(form.get());
        return form;
    }
    // Declared before the server, so that it is destroyed after it even without TearDown.
    std::unique_ptr<TOxRSFixture> fixture;
    std::unique_ptr<TOxServerProcess> server;
};

// Test Connection logs on with the boxes' settings and says so; with the
// server stopped the agent's error is shown, and a port the transport cannot
// carry is refused before anything connects.
TEST_F(ServerRepositoryDialogTest, TestConnectionReportsWhatTheServerAnswers)
{
    auto form = NewForm();
    // The working folder does not exist and is not asked about: the single prompt expected below
    // is the connection's answer.
    FillNew(form.get(), QStringLiteral("Team"), user.DataHome() + QStringLiteral("/work"));
    prompter.Answer(mrOk);
    Click(form.get(), "btnTestConnection");
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Type, mtInformation);
    EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("Connection is OK"));

    prompter.Asked.clear();
    // The sum is an int and does not wrap. Cut to 16 bits it would be the real port again, for
    // example 40000 becomes 105536 and back to 40000, so a check that came after such a cut would
    // wrongly connect.
    Box(form.get(), "edPort")->setText(QString::number(Port() + 65536));
    prompter.Answer(mrOk);
    Click(form.get(), "btnTestConnection");
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("between 0 and 65535"))) << prompter.Asked[0].Text.toStdString();

    // The right port is put back, so that the stopped server is the sole reason for the next
    // failure.
    Box(form.get(), "edPort")->setText(QString::number(Port()));
    server->Stop();
    prompter.Asked.clear();
    QString shown;
    // The error may come as the exception dialog or as a prompt, so the texts of both are gathered
    // in one string. The dialog has to be rejected, or the click on the test button would not
    // return.
    WhenShown<TFormExceptionInfo>([&](TFormExceptionInfo* error) {
        shown = error->GetDetails();
        for (QLabel* label : error->findChildren<QLabel*>())
            shown += QLatin1Char('\n') + label->text();
        error->reject();
    });
    // Queued in case the error comes as a prompt.
    prompter.Answer(mrOk);
    Click(form.get(), "btnTestConnection");
    for (const TOxPromptRequest& asked : prompter.Asked)
        shown += QLatin1Char('\n') + asked.Text;
    EXPECT_FALSE(shown.isEmpty()) << "the agent's error is shown";
    EXPECT_FALSE(shown.contains(QStringLiteral("Connection is OK")));
    // The message must name the server's address, so that the user can tell which connection
    // failed.
    EXPECT_TRUE(shown.contains(QStringLiteral("127.0.0.1"))) << shown.toStdString();
}

// File > New > Server Repository makes the item with the settings typed,
// opens the repository on the server and keeps the password only encrypted.
TEST_F(ServerRepositoryDialogTest, ANewRepositoryFromTheMenuOpensOnTheServer)
{
    // Neither work nor work/team exists, which leads to the one question answered with Yes below.
    const QString work = user.DataHome() + QStringLiteral("/work/team");
    bool seen = false;
    // Waiting starts before the command is triggered, since Trigger does not return while the
    // dialog is open.
    WhenShown<TFormRepositoryServerEdit>(
        [&](TFormRepositoryServerEdit* form) {
            EXPECT_EQ(form->windowTitle(), QStringLiteral("New Server Repository"));
            EXPECT_EQ(Box(form, "edRepName")->text(), QStringLiteral("New Server Repository"));
            EXPECT_EQ(Box(form, "edPort")->text(), QStringLiteral("65102"));
            EXPECT_EQ(Box(form, "edReadTimeout")->text(), QStringLiteral("60000"));
            EXPECT_EQ(Box(form, "edPassword")->echoMode(), QLineEdit::Password);
            EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->isChecked());
            // The blanks around the name must be dropped: the item is looked up later as plain
            // Team.
            FillNew(form, QStringLiteral(" Team "), work);
            // Differs from the default of 60000, so finding 45000 in the item shows that the box
            // was read.
            Box(form, "edReadTimeout")->setText(QStringLiteral("45000"));
            form->findChild<QCheckBox*>(QStringLiteral("chkEncryptTransmission"))->setChecked(true);
            OxSaveScreenshot(form, QStringLiteral("FormRepositoryServerEdit"));
            prompter.Answer(mrYes); // make the working folder
            // A password typed is confirmed first, with its blank.
            WhenShown<TFormVerifyPassword>([](TFormVerifyPassword* verify) {
                QTest::keyClicks(Box(verify, "edPassword"), QStringLiteral("alice-pw "));
                Click(verify, "btnOK");
            });
            // The confirmation opens inside this click, which is why its answer was set up just
            // before.
            Click(form, "btnOK");
        },
        &seen);
    auto* view = qobject_cast<QAbstractItemView*>(window->Core().TopNavTree()->TreeView.data());
    view->setFocus();
    view->selectionModel()->clearSelection();
    Trigger(QStringLiteral("actNewServerRepository"));
    // Without this, the expectations inside the callback could have been skipped without notice.
    ASSERT_TRUE(seen);
    // The password's confirmation is a dialog of its own and does not count as a prompt; the
    // question about the folder is the only one.
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("does not exist")));
    EXPECT_TRUE(QFileInfo(work).isDir());

    // Stays null when no child has the caption; the cast then gives null too and the assertion
    // stops the test.
    IOxCvItemPtr found;
    auto children = RootItem()->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone(); children->Next())
        if (children->GetCurrent()->GetCaption() == QStringLiteral("Team"))
            found = FindItem(children->GetCurrent()->GetToItemRQId(), true);
    auto item = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(found);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetHostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(item->GetPort(), Port());
    EXPECT_EQ(item->GetUserName(), QStringLiteral("alice"));
    // The trailing blank that was typed, and confirmed with it, is not stored.
    EXPECT_EQ(item->GetPassword(), QStringLiteral("alice-pw"));
    EXPECT_EQ(item->GetAuthenticationMethod(), QStringLiteral("QuilmarAP"));
    EXPECT_EQ(item->GetEncryptTransmission(), 1);
    EXPECT_EQ(item->GetReadTimeout(), 45000);
    // The dialog was given one timeout, and it is saved as both the read and the connect timeout.
    EXPECT_EQ(item->GetConnectTimeout(), 45000);
    EXPECT_EQ(item->GetLocalWorkDirectory(), work);
    // The item's id is the server repository's, which is open and shows its root.
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(found->GetId());
    ASSERT_TRUE(infoSvcs);
    // Reading the root item over the main context's session shows that the repository answers, not
    // merely that it is registered as open.
    const qint32 session = DM1()->MainContext()->GetSessionHandle(infoSvcs);
    EXPECT_TRUE(infoSvcs->GetItem(session, infoSvcs->GetRootItemId(session)));

    // Nothing the program wrote holds the password as typed.
    TOxInfoSvcs* defaults = window->Core().DefaultInfoSvcs();
    // The new item is stored in the default repository, so its database folder is where a plain
    // password would turn up.
    auto local = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(defaults->GetRepository());
    ASSERT_TRUE(local);
    for (QDirIterator files(local->GetDBDirectory(), QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The password is searched for in two forms: as single bytes, and below as UTF-16 in the
        // machine's byte order, where its 8 characters take 16 bytes.
        EXPECT_FALSE(bytes.contains("alice-pw")) << file.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(QByteArray::fromRawData(
            reinterpret_cast<const char*>(QStringLiteral("alice-pw").utf16()), 16)))
            << file.fileName().toStdString();
    }
}

// The check's refusals, each shown as an error while the dialog stays open;
// the numbers a user may type and the transport carries are accepted.
TEST_F(ServerRepositoryDialogTest, TheCheckRefusesWhatCannotReachAServer)
{
    const QString home = user.DataHome();
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QDir().mkpath(user.ConfigHome());
    // Makes Documents under the test's home the user's documents folder, which the dialog both
    // proposes and refuses as a working folder.
    QFile dirs(user.ConfigHome() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/Documents\"\n").arg(home).toUtf8());
    dirs.close();
    // The folder exists beforehand, so that accepted cases raise no question about creating it.
    QDir().mkpath(home + QStringLiteral("/work"));

    // Each case spoils or varies one box of an otherwise valid dialog. The limits are tried from
    // both sides where it matters: 29999 is refused and 30000 accepted, 70000 refused and 65535
    // accepted.
    struct TCase {
        const char* Label;
        const char* Box;
        QString Text;
        QString Message; // empty: accepted
    } cases[] = {
        { "blank host", "edHostName", QStringLiteral(" "), QStringLiteral("Server Address field may not be left blank") },
        { "short read timeout", "edReadTimeout", QStringLiteral("29999"),
            QStringLiteral("must be a minimum of 30000 milliseconds") },
        { "least read timeout", "edReadTimeout", QStringLiteral("30000"), QString() },
        { "read timeout of ten digits", "edReadTimeout", QStringLiteral("9999999999"),
            QStringLiteral("numeric, between 30000 and 2147483647") },
        { "empty read timeout", "edReadTimeout", QString(), QStringLiteral("numeric, between 30000 and 2147483647") },
        { "port beyond 16 bits", "edPort", QStringLiteral("70000"), QStringLiteral("numeric, between 0 and 65535") },
        { "highest port", "edPort", QStringLiteral("65535"), QString() },
        { "port 0", "edPort", QStringLiteral("0"), QString() },
        { "blank working folder", "edLclWorkDir", QStringLiteral(" "),
            QStringLiteral("local working folder path may not be left blank") },
        { "the documents folder", "edLclWorkDir", home + QStringLiteral("/Documents/"),
            QStringLiteral("select/create a dedicated folder") },
    };
    // Counts the accepted cases and also numbers the names. The first accepted one is Server 0, so
    // the next cases use Server 1; a refused case makes nothing and its name can be used again.
    int made = 0;
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Label);
        prompter.Asked.clear();
        auto form = NewForm();
        // The box starts on the documents folder, so a new repository cannot be saved until the
        // user has chosen another one.
        if (QLatin1String(test.Box) != QLatin1String("edLclWorkDir"))
            EXPECT_EQ(Box(form.get(), "edLclWorkDir")->text(), home + QStringLiteral("/Documents"));
        FillNew(form.get(), QStringLiteral("Server %1").arg(made), home + QStringLiteral("/work"), false);
        // Disabled: an accepted one is made without connecting.
        form->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(false);
        // Written after FillNew, which would otherwise put the valid value back.
        Box(form.get(), test.Box)->setText(test.Text);
        if (!test.Message.isEmpty())
            prompter.Answer(mrOk);
        // Covers both outcomes: an empty message expects Accept to succeed, a text expects it to
        // refuse.
        EXPECT_EQ(form->DlgConfig()->Accept(form.get()), test.Message.isEmpty());
        if (test.Message.isEmpty()) {
            // Nothing is left to ask: the folder exists, no password was typed and the repository
            // is disabled.
            EXPECT_TRUE(prompter.Asked.isEmpty());
            CommitMainUpdates();
            auto place = FindRelship(form->Props().RelshipRQId, true);
            ASSERT_TRUE(place);
            auto item = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(FindItem(place->GetToItemRQId(), true));
            ASSERT_TRUE(item);
            // The two ends of the range, 0 and 65535, must reach the item unchanged.
            if (QLatin1String(test.Box) == QLatin1String("edPort"))
                EXPECT_EQ(item->GetPort(), test.Text.toInt());
            ++made;
        } else {
            // The check reports one refusal and stops, so there is a single prompt even though the
            // dialog is tried as a whole.
            ASSERT_EQ(prompter.Asked.size(), 1);
            EXPECT_EQ(prompter.Asked[0].Type, mtError);
            EXPECT_TRUE(prompter.Asked[0].Text.contains(test.Message)) << prompter.Asked[0].Text.toStdString();
            EXPECT_TRUE(form->Props().RelshipRQId.EntityId.isEmpty());
        }
    }
    // The cases without a message: read timeout 30000, port 65535 and port 0.
    EXPECT_EQ(made, 3);

    // A documents folder that does not exist yet is refused as it stands:
    // neither offered for creation nor made.
    ASSERT_TRUE(QDir(home + QStringLiteral("/Documents")).removeRecursively());
    prompter.Asked.clear();
    auto form = NewForm();
    FillNew(form.get(), QStringLiteral("Server missing"), home + QStringLiteral("/Documents"), false);
    form->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(false);
    prompter.Answer(mrOk);
    EXPECT_FALSE(form->DlgConfig()->Accept(form.get()));
    ASSERT_EQ(prompter.Asked.size(), 1);
    // An error and not a confirmation, which is what an offer to create the folder would be.
    EXPECT_EQ(prompter.Asked[0].Type, mtError);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("select/create a dedicated folder")));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Documents")));
}

// On an existing item's page, a new password is confirmed when the focus
// leaves its box: a failed confirmation puts the stored password back and
// the next OK does nothing, the one after it saves. An unchanged password,
// or Cancel, asks nothing.
TEST_F(ServerRepositoryDialogTest, ANewPasswordIsConfirmedOnLeavingItsBox)
{
    QDir().mkpath(user.DataHome() + QStringLiteral("/work"));
    std::shared_ptr<IOxCvRelationship> place;
    auto item = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(
        AddChild(RootItem(), OxItemTypeServerRepository, QStringLiteral("Team"), &place));
    ASSERT_TRUE(item);
    // The settings go straight into the item. As it is disabled, saving the page does not log on,
    // so the stored password need not be one the server accepts.
    item->SetHostName(QStringLiteral("127.0.0.1"));
    item->SetPort(Port());
    item->SetUserName(QStringLiteral("alice"));
    item->SetPassword(QStringLiteral("stored-pw"));
    item->SetReadTimeout(60000);
    item->SetLocalWorkDirectory(user.DataHome() + QStringLiteral("/work"));
    item->SetEnabled(false);
    CommitMainUpdates();

    // Opens the item's Properties on the server page and hands the dialog to the answer. Trigger
    // returns only once the dialog is closed, so by then the answer has run.
    const auto editProperties = [&](const std::function<void(QWidget* dialog)>& answer) {
        bool seen = false;
        WhenShown<TFormEditItemProperties>(
            [&](TFormEditItemProperties* dialog) {
                QWidget* sheet = dialog->findChild<QWidget*>(QStringLiteral("tsServerRepository"));
                ASSERT_NE(sheet, nullptr);
                dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"))->setCurrentWidget(sheet);
                answer(dialog);
                // Closes the dialog if the answer left it open; otherwise Trigger would not return
                // and the test would hang.
                if (QApplication::activeModalWidget() == dialog)
                    Click(dialog, "btnCancel");
            },
            &seen);
        // The command takes the places to edit from this list, so it is filled just before the
        // action is triggered.
        TOxMainCmdH::Instance()->ItemPropertiesRQIds.Add(place->GetRQId());
        Trigger(QStringLiteral("actItemProperties"));
        EXPECT_TRUE(seen);
    };
    // Types like a user. The confirmation depends on the box losing the focus, so the box must
    // truly have it first, and both waits make sure of that before any key is sent. Selecting all
    // makes the text replace the stored password instead of adding to it.
    const auto typePassword = [](QWidget* dialog, const QString& text) {
        dialog->activateWindow();
        EXPECT_TRUE(OxWaitUntil([&] { return dialog->isAncestorOf(QApplication::focusWidget()); }, 2000));
        QLineEdit* password = Box(dialog, "edPassword");
        password->setFocus();
        EXPECT_TRUE(OxWaitUntil([&] { return QApplication::focusWidget() == password; }, 2000));
        password->selectAll();
        QTest::keyClicks(password, text);
    };

    // A wrong confirmation, then the two OKs.
    editProperties([&](QWidget* dialog) {
        EXPECT_EQ(Box(dialog, "edPassword")->text(), QStringLiteral("stored-pw"));
        typePassword(dialog, QStringLiteral("new-pw"));
        bool confirmed = false;
        // Set up before the focus moves, because the move itself brings up the confirmation.
        WhenShown<TFormVerifyPassword>(
            [&](TFormVerifyPassword* verify) {
                QTest::keyClicks(Box(verify, "edPassword"), QStringLiteral("other"));
                prompter.Answer(mrOk); // the passwords do not match
                // The mismatch is reported and the confirmation stays open for another try, so it
                // takes btnCancel to give up.
                Click(verify, "btnOK");
                Click(verify, "btnCancel");
            },
            &confirmed);
        // Leaving the password box is what starts the confirmation.
        Box(dialog, "edHostName")->setFocus();
        // The flag is set before the confirmation is answered, so the Properties dialog must also
        // be back in front before its boxes are examined.
        EXPECT_TRUE(OxWaitUntil([&] { return confirmed && QApplication::activeModalWidget() == dialog; }, 5000));
        EXPECT_EQ(Box(dialog, "edPassword")->text(), QStringLiteral("stored-pw"));
        // A change that has nothing to do with the password, to tell an OK that saved from one
        // that did nothing.
        Box(dialog, "edUserName")->setText(QStringLiteral("bob"));
        // Drops the mismatch message, so that the check after the first OK sees only what that
        // click raised.
        prompter.Asked.clear();
        Click(dialog, "btnOK");
        EXPECT_EQ(QApplication::activeModalWidget(), dialog) << "the first OK does nothing";
        EXPECT_TRUE(prompter.Asked.isEmpty());
        Click(dialog, "btnOK");
        EXPECT_NE(QApplication::activeModalWidget(), dialog);
    });
    EXPECT_EQ(item->GetUserName(), QStringLiteral("bob"));
    // The user name was saved by the second OK, while the rejected password left no trace.
    EXPECT_EQ(item->GetPassword(), QStringLiteral("stored-pw"));

    // A right confirmation keeps the new password; Cancel asks nothing.
    editProperties([&](QWidget* dialog) {
        typePassword(dialog, QStringLiteral("new-pw"));
        bool confirmed = false;
        WhenShown<TFormVerifyPassword>(
            [&](TFormVerifyPassword* verify) {
                QTest::keyClicks(Box(verify, "edPassword"), QStringLiteral("new-pw"));
                Click(verify, "btnOK");
            },
            &confirmed);
        // A click made in code does not move the focus, so the box still has it and the
        // confirmation comes from OK itself. After a successful one the same click goes on to save
        // and close.
        Click(dialog, "btnOK");
        EXPECT_TRUE(confirmed);
        EXPECT_NE(QApplication::activeModalWidget(), dialog);
    });
    EXPECT_EQ(item->GetPassword(), QStringLiteral("new-pw"));
    editProperties([&](QWidget* dialog) {
        typePassword(dialog, QStringLiteral("third-pw"));
        QPushButton* cancel = dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        cancel->setFocus();
        // Gives a confirmation time to appear, if the move to Cancel were to raise one. No answer
        // is set up for it here.
        QTest::qWait(100);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog) << "no confirmation towards Cancel";
        cancel->click();
    });
    EXPECT_EQ(item->GetPassword(), QStringLiteral("new-pw"));
}

// Saving an open repository's changed settings drops the main context's
// session on it, so that the next use logs on with them; unticking Enabled
// closes it.
TEST_F(ServerRepositoryDialogTest, ChangedSettingsOfAnOpenRepositoryTakeANewSession)
{
    // This dialog is accepted without being shown, but the typed password still brings up the
    // confirmation, so its answer is set up before Accept.
    auto form = NewForm();
    FillNew(form.get(), QStringLiteral("Team"), user.DataHome() + QStringLiteral("/work"));
    QDir().mkpath(user.DataHome() + QStringLiteral("/work"));
    WhenShown<TFormVerifyPassword>([](TFormVerifyPassword* verify) {
        QTest::keyClicks(Box(verify, "edPassword"), QStringLiteral("alice-pw "));
        Click(verify, "btnOK");
    });
    ASSERT_TRUE(form->DlgConfig()->Accept(form.get()));
    CommitMainUpdates();
    // Copied out of the dialog, since both the relationship and the repository's id are needed for
    // the rest of the test.
    const TOxRQId place = form->Props().RelshipRQId;
    // For an item saved enabled, the id of the item is the id of the repository it opened.
    const QString reposId = FindRelship(place, true)->GetToItemRQId().EntityId;
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(reposId);
    ASSERT_TRUE(infoSvcs);
    TOxAllRepositoriesContext* context = DM1()->MainContext();
    // The session that must be gone after the settings change; zero would mean there was none to
    // drop.
    const qint32 before = context->GetSessionHandle(infoSvcs);
    ASSERT_NE(before, 0);

    // Unlike the helper of the previous test, this one presses OK itself after the answer and
    // expects the dialog to close at once.
    const auto editProperties = [&](const std::function<void(QWidget* dialog)>& answer) {
        bool seen = false;
        WhenShown<TFormEditItemProperties>(
            [&](TFormEditItemProperties* dialog) {
                dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"))
                    ->setCurrentWidget(dialog->findChild<QWidget*>(QStringLiteral("tsServerRepository")));
                answer(dialog);
                Click(dialog, "btnOK");
                EXPECT_NE(QApplication::activeModalWidget(), dialog);
            },
            &seen);
        TOxMainCmdH::Instance()->ItemPropertiesRQIds.Add(place);
        Trigger(QStringLiteral("actItemProperties"));
        EXPECT_TRUE(seen);
    };
    editProperties([](QWidget* dialog) {
        Box(dialog, "edReadTimeout")->setText(QStringLiteral("90000"));
        // Setting the text in code does not emit textEdited, which Qt sends only for the user's
        // own edits, so the signal is sent by hand for the page to take the box as edited.
        Box(dialog, "edReadTimeout")->textEdited(QStringLiteral("90000"));
    });
    // (The trees, reloaded, may have opened the next one already.)
    EXPECT_NE(context->FindSessionHandle(infoSvcs), before) << "the old session is closed";
    auto item = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(FindItem(FindRelship(place, true)->GetToItemRQId(), true));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetReadTimeout(), 90000);
    // The next use logs on again.
    const qint32 session = context->GetSessionHandle(infoSvcs);
    EXPECT_NE(session, before);
    EXPECT_TRUE(infoSvcs->GetItem(session, infoSvcs->GetRootItemId(session)));

    editProperties([](QWidget* dialog) { dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(false); });
    EXPECT_FALSE(item->GetEnabled());
    // With the repository closed, its id can no longer be opened, although the item is still
    // there.
    EXPECT_ANY_THROW(OpenReposInfoSvcs(reposId));
}

// An item saved disabled has an id of its own; ticking Enabled in its
// Properties opens the server's repository and the item takes the
// repository's id once the dialog has committed. A second item on the same
// repository is refused: two items would share one id.
TEST_F(ServerRepositoryDialogTest, ADisabledItemEnabledFromPropertiesTakesTheRepositorysId)
{
    QDir().mkpath(user.DataHome() + QStringLiteral("/work"));
    // Adds a disabled item for the loopback server and returns the id it was given. An expectation
    // is used for the cast because gtest's fatal assertions cannot stand in a function that
    // returns a value.
    const auto addDisabled = [&](const QString& caption, std::shared_ptr<IOxCvRelationship>& place) {
        auto added = AddChild(RootItem(), OxItemTypeServerRepository, caption, &place);
        auto item = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(added);
        EXPECT_TRUE(item);
        item->SetHostName(QStringLiteral("127.0.0.1"));
        item->SetPort(Port());
        item->SetUserName(QStringLiteral("alice"));
        item->SetPassword(QStringLiteral("alice-pw"));
        item->SetReadTimeout(60000);
        item->SetLocalWorkDirectory(user.DataHome() + QStringLiteral("/work"));
        item->SetEnabled(false);
        CommitMainUpdates();
        return added->GetId();
    };
    // Ticks Enabled on the item's page and presses OK. A successful opening closes the dialog; a
    // refusal leaves it in front, and it is then cancelled so that Trigger can return.
    const auto enable = [&](const std::shared_ptr<IOxCvRelationship>& place, bool expectClosed) {
        bool seen = false;
        WhenShown<TFormEditItemProperties>(
            [&](TFormEditItemProperties* dialog) {
                dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"))
                    ->setCurrentWidget(dialog->findChild<QWidget*>(QStringLiteral("tsServerRepository")));
                dialog->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(true);
                // Answers the error message of a refusal.
                prompter.Answer(mrOk);
                Click(dialog, "btnOK");
                EXPECT_EQ(QApplication::activeModalWidget() != dialog, expectClosed);
                if (QApplication::activeModalWidget() == dialog)
                    Click(dialog, "btnCancel");
            },
            &seen);
        TOxMainCmdH::Instance()->ItemPropertiesRQIds.Add(place->GetRQId());
        Trigger(QStringLiteral("actItemProperties"));
        EXPECT_TRUE(seen);
    };

    std::shared_ptr<IOxCvRelationship> first;
    const QString ownId = addDisabled(QStringLiteral("Team"), first);
    // Asks the server itself for the repository's id, through an agent apart from the program's
    // own repositories, so that the expected value does not depend on the code being tested.
    auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
    agent->SetConnectionParams(QStringLiteral("127.0.0.1"), Port(), QStringLiteral("alice"), QStringLiteral("alice-pw"),
        QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
    const qint32 s = agent->OpenSession();
    const QString reposId = agent->GetRepositoryId(s);
    agent->CloseSession(s);
    // If the two ids were equal, the wait for the change of id below would prove nothing.
    ASSERT_NE(ownId, reposId);

    enable(first, true);
    // The item's place under the root, by its caption.
    const auto placedId = [&](const QString& caption) {
        QString id;
        auto children = RootItem()->GetChildRelationships().GetIterator(OxNaturesHolding);
        for (children->First(); !children->IsDone(); children->Next())
            if (children->GetCurrent()->GetCaption() == caption)
                id = children->GetCurrent()->GetToItemRQId().EntityId;
        return id;
    };
    // The id is exchanged only after the dialog has committed, so the place is polled until it
    // points to the repository's id.
    ASSERT_TRUE(OxWaitUntil([&] { return placedId(QStringLiteral("Team")) == reposId; }, 10000))
        << "the item kept its own id";
    // The item is fetched anew under its new id; the one found through the old id no longer stands
    // for it. It still lives in the root's repository, hence the root's ReposId.
    auto item = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(FindItem(MakeRQId(RootItem()->GetRQId().ReposId, reposId), true));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->GetEnabled());
    EXPECT_EQ(item->GetHostName(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(FindItem(MakeRQId(RootItem()->GetRQId().ReposId, ownId), true)) << "the item under its old id is left";
    TOxInfoSvcs* infoSvcs = OpenReposInfoSvcs(reposId);
    ASSERT_TRUE(infoSvcs);
    const qint32 session = DM1()->MainContext()->GetSessionHandle(infoSvcs);
    EXPECT_TRUE(infoSvcs->GetItem(session, infoSvcs->GetRootItemId(session)));

    std::shared_ptr<IOxCvRelationship> second;
    // Has the same server and user as the first item, but while it is disabled it keeps a separate
    // id, so both can exist.
    const QString secondId = addDisabled(QStringLiteral("Team again"), second);
    prompter.Asked.clear();
    // The refusal must keep the dialog open, which the helper checks before it cancels.
    enable(second, false);
    ASSERT_FALSE(prompter.Asked.isEmpty());
    EXPECT_TRUE(prompter.Asked.last().Text.contains(QStringLiteral("belongs to another repository item")))
        << prompter.Asked.last().Text.toStdString();
    // Still found under its own id and still disabled: the refused attempt changed nothing in the
    // stored item.
    auto kept = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(FindItem(MakeRQId(RootItem()->GetRQId().ReposId, secondId), true));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->GetEnabled());
    // Declared outside the macro so that the pointer can be checked afterwards. Refusing the
    // second item must not close the repository, which the first one has open.
    TOxInfoSvcs* stillOpen = nullptr;
    EXPECT_NO_THROW(stillOpen = OpenReposInfoSvcs(reposId)) << "the first item's repository was closed";
    EXPECT_TRUE(stillOpen);
}

} // namespace
