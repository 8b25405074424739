#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUCvServices.h"
#include "OxUNavTreeList.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"
#include "support/OxServersTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A team's repository server as its own program on loopback (a server inside
// the test process would share the program's one index service), over an
// authentication server: "ann" an administrator; "bob" and "carl" in the
// group "team", which may read the repository; "bob" also in "staff". Each
// password is the name followed by "-pw".
class ServerSecurityJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        fixture = std::make_unique<TOxRSFixture>(
            QStringList { QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("carl") },
            QStringList { QStringLiteral("ann") });
        ASSERT_TRUE(fixture->IsRunning()) << fixture->ErrorText().toStdString();
        const QStringList auth { QStringLiteral("--data"), fixture->AuthData() };
        const QString program = QStringLiteral(QUILMAR_AUTH_PROGRAM);
        for (const QStringList& command : { QStringList { "group", "add", "team" },
                 QStringList { "member", "add", "team", "bob" }, QStringList { "member", "add", "team", "carl" },
                 QStringList { "group", "add", "staff" }, QStringList { "member", "add", "staff", "bob" } })
            ASSERT_EQ(OxRunProgram(program, auth + command).ExitCode, 0) << command.join(u' ').toStdString();
        fixture->StopServer();
        const QStringList serverAuth { QStringLiteral("--auth"), QStringLiteral("127.0.0.1:%1").arg(fixture->AuthPort()),
            QStringLiteral("--relay-secret"), QDir(fixture->AuthData()).filePath(OxRelaySecretFileName) };
        // The team may open the repository: what its root holds, new items take.
        const TOxProgramRun granted = OxRunProgram(QStringLiteral(QUILMAR_RS_PROGRAM),
            QStringList { QStringLiteral("--data"), fixture->RSData() } + serverAuth
                + QStringList { QStringLiteral("grant"), QStringLiteral("team"), QStringLiteral("read") });
        ASSERT_EQ(granted.ExitCode, 0);
        server = std::make_unique<TOxServerProcess>(QStringLiteral(QUILMAR_RS_PROGRAM), fixture->RSData(), serverAuth);
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        JourneyTest::SetUp();
    }
    void TearDown() override
    {
        steps->clear();
        JourneyTest::TearDown();
        server.reset();
        fixture.reset();
    }

    void Step(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act)
    {
        *steps << TOxDialogStep { std::move(matches), std::move(act) };
    }
    // Runs the action, the steps answering the dialogs it opens.
    void WithSteps(const std::function<void()>& action)
    {
        OxPollDialogSteps(steps, QStringLiteral("ServerSecurityJourney-"));
        action();
        EXPECT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 30000)) << steps->size() << " dialogs not reached";
        steps->clear();
        steps = std::make_shared<QList<TOxDialogStep>>();
    }
    static void Click(QWidget* dialog, const QString& caption)
    {
        QAbstractButton* button = OxDialogButton(dialog, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static void TypeInto(QWidget* dialog, const char* name, const QString& text)
    {
        auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_TRUE(edit) << name;
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
    // The Security page of the properties dialog, in front and loaded.
    static QListWidget* SecurityPage(QWidget* dialog)
    {
        auto* security = dialog->findChild<QWidget*>(QStringLiteral("tsSecurity"));
        auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"));
        if (!security || !pages)
            return nullptr;
        pages->setCurrentIndex(pages->indexOf(security));
        QListWidget* list = nullptr;
        OxWaitUntil([&] { return (list = dialog->findChild<QListWidget*>(QStringLiteral("lvGrantees"))) != nullptr; },
            5000);
        return list;
    }

    // File > New > Server Repository on the loopback server, logged on as ann.
    void AddTeamRepository()
    {
        const QString work = user.DataHome() + QStringLiteral("/team-work");
        ASSERT_TRUE(QDir().mkpath(work));
        Step(OxDialogTitled(QStringLiteral("New Server Repository")), [&, work](QWidget* dialog) {
            TypeInto(dialog, "edRepName", QStringLiteral("Team"));
            TypeInto(dialog, "edHostName", QStringLiteral("127.0.0.1"));
            TypeInto(dialog, "edPort", QString::number(server->Port()));
            TypeInto(dialog, "edUserName", QStringLiteral("ann"));
            TypeInto(dialog, "edLclWorkDir", work);
            TypeInto(dialog, "edPassword", QStringLiteral("ann-pw"));
            Click(dialog, QStringLiteral("OK"));
        });
        Step(OxDialogTitled(QStringLiteral("Password Verification")), [](QWidget* dialog) {
            TypeInto(dialog, "edPassword", QStringLiteral("ann-pw"));
            Click(dialog, QStringLiteral("OK"));
        });
        ClickTreeBelowRows();
        WithSteps([&] { Menu(QStringLiteral("File > New > Server Repository")); });
        const QModelIndex team = TreeRow(QStringLiteral("Team"), 10000);
        ASSERT_TRUE(team.isValid());
        ASSERT_NE(team.data(TOxNavTreeModel::OverlayRole).toInt(), OxNavOverlayUnavailable);
        // A click on the window activates it under a window manager; the
        // offscreen platform leaves it inactive once the dialog has closed.
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    }

    // 0 when a program of the user reads the item through its own agent;
    // the code of the refusal otherwise.
    qint32 Reads(const QString& user, const QString& itemId)
    {
        auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
        agent->SetConnectionParams(QStringLiteral("127.0.0.1"), server->Port(), user, user + QStringLiteral("-pw"),
            QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
        TOxReposInfoSvcs infoSvcs(agent);
        infoSvcs.SetEnabled(true);
        TOxAllRepositoriesContext context;
        qint32 result = 0;
        try {
            if (!infoSvcs.GetItem(context.GetSessionHandle(&infoSvcs), itemId))
                result = reNotFound;
        } catch (const EOxCvException& error) {
            result = error.ErrorCode();
        }
        context.CloseAllSessions();
        return result;
    }

    std::unique_ptr<TOxRSFixture> fixture;
    std::unique_ptr<TOxServerProcess> server;
    std::shared_ptr<QList<TOxDialogStep>> steps = std::make_shared<QList<TOxDialogStep>>();
};

// An administrator logged on to the team's server makes a note from the
// window; on its Security page the team's row it took from the root is
// removed and the group "staff" given Read. After a restart the page shows
// staff's row; bob (in staff) reads the note through his own program's agent
// and carl (in the team only) is refused.
TEST_F(ServerSecurityJourney, AGroupGivenReadOnTheSecurityPageReadsTheNoteAndOthersAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(AddTeamRepository());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Plan"), QStringLiteral("Team")));
    EXPECT_TRUE(MessagesShown().isEmpty()) << MessagesShown().join(QLatin1Char('\n')).toStdString();
    const QModelIndex planRow = TreeRow(QStringLiteral("Plan"));
    ASSERT_TRUE(planRow.isValid());
    const QString planId = static_cast<const TOxNavTreeModel*>(planRow.model())->NodeOf(planRow)->ItemId.EntityId;
    EXPECT_EQ(Reads(QStringLiteral("carl"), planId), 0) << "the note did not take the team's row of the root";

    QStringList rowsBefore;
    bool readChecked = false;
    Step(OxDialogNamed(QStringLiteral("FormEditItemProperties")), [&](QWidget* dialog) {
        QListWidget* list = SecurityPage(dialog);
        ASSERT_TRUE(list) << "no Security page";
        for (int i = 0; i < list->count(); ++i)
            rowsBefore << list->item(i)->text();
        const QList<QListWidgetItem*> team = list->findItems(QStringLiteral("team"), Qt::MatchExactly);
        ASSERT_EQ(team.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(team.first()).center());
        QTest::mouseClick(OxDialogButton(dialog, QStringLiteral("Remove")), Qt::LeftButton);
        QAbstractButton* addGroup = OxDialogButton(dialog, QStringLiteral("Add Group..."));
        ASSERT_TRUE(addGroup);
        QTest::mouseClick(addGroup, Qt::LeftButton);
        auto* read = dialog->findChild<QCheckBox*>(QStringLiteral("chkAllowRead"));
        ASSERT_TRUE(read && read->isEnabled());
        QTest::mouseClick(read, Qt::LeftButton, {}, QPoint(6, read->height() / 2));
        readChecked = read->isChecked();
        OxSaveScreenshot(dialog, QStringLiteral("ServerSecurityJourney-security"));
        Click(dialog, QStringLiteral("OK"));
    });
    Step(OxDialogTitled(QStringLiteral("Group Name")), [](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("staff"));
        Click(dialog, QStringLiteral("OK"));
    });
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Plan")));
    WithSteps([&] { Menu(QStringLiteral("File > Properties...")); });
    EXPECT_TRUE(readChecked);
    EXPECT_TRUE(rowsBefore.contains(QStringLiteral("team"))) << rowsBefore.join(u'|').toStdString();
    EXPECT_TRUE(MessagesShown().isEmpty()) << MessagesShown().join(QLatin1Char('\n')).toStdString();

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Team")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Plan")));
    QStringList rowsAfter;
    bool staffReads = false;
    Step(OxDialogNamed(QStringLiteral("FormEditItemProperties")), [&](QWidget* dialog) {
        QListWidget* list = SecurityPage(dialog);
        ASSERT_TRUE(list) << "no Security page";
        for (int i = 0; i < list->count(); ++i) {
            rowsAfter << list->item(i)->text();
            if (list->item(i)->text() == QStringLiteral("staff")) {
                list->setCurrentRow(i);
                auto* read = dialog->findChild<QCheckBox*>(QStringLiteral("chkAllowRead"));
                staffReads = read && read->isChecked();
            }
        }
        OxSaveScreenshot(dialog, QStringLiteral("ServerSecurityJourney-after-restart"));
        Click(dialog, QStringLiteral("Cancel"));
    });
    WithSteps([&] { Menu(QStringLiteral("File > Properties...")); });
    EXPECT_TRUE(staffReads) << rowsAfter.join(u'|').toStdString();
    EXPECT_FALSE(rowsAfter.contains(QStringLiteral("team"))) << rowsAfter.join(u'|').toStdString();

    EXPECT_EQ(Reads(QStringLiteral("bob"), planId), 0) << "a member of staff is refused the note";
    EXPECT_EQ(Reads(QStringLiteral("carl"), planId), reAccessDenied) << "a user outside staff reads the note";
}

// A note another program wrote through its agent (item, document and note
// records, no access list of its own): Properties from the window shows its
// pages and Security page.
TEST_F(ServerSecurityJourney, PropertiesOfANoteWrittenThroughTheAgentWithoutAnAccessListOpen)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(AddTeamRepository());
    {
        auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
        agent->SetConnectionParams(QStringLiteral("127.0.0.1"), server->Port(), QStringLiteral("ann"),
            QStringLiteral("ann-pw"), QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
        const qint32 s = agent->OpenSession();
        const QString rootId = agent->GetRootItemId(s);
        const QString reposId = agent->GetRepositoryId(s);
        TOxCvItemRec root;
        ASSERT_TRUE(agent->ReadItemRec(s, rootId, root));
        TOxCvItemRec item;
        item.Id = NewGUIDString();
        item.ItemType = OxItemTypeNote;
        item.OwnerId = root.OwnerId;
        item.CreatedTimestamp = item.LastModified = NowUtc();
        TOxCvNoteItemRec note;
        note.Id = item.Id;
        TOxCvDocBaseItemRec document;
        document.Id = item.Id;
        TOxCvRelshipRec place;
        place.Id = NewGUIDString();
        place.FromItem = MakeRQId(reposId, rootId);
        place.ToItem = MakeRQId(reposId, item.Id);
        place.Caption = QStringLiteral("Written elsewhere");
        place.CreatedTimestamp = place.LastModified = item.CreatedTimestamp;
        root.HasChildren = true;
        agent->StartTransaction(s);
        agent->WriteItemRec(s, item);
        agent->WriteDocBaseItemRec(s, document);
        agent->WriteNoteRec(s, note);
        agent->WriteRelshipRec(s, place);
        agent->WriteItemRec(s, root);
        agent->CommitTransaction(s);
        agent->CloseSession(s);
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Team")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Written elsewhere")));
    bool security = false;
    Step(OxDialogNamed(QStringLiteral("FormEditItemProperties")), [&](QWidget* dialog) {
        security = SecurityPage(dialog) != nullptr;
        Click(dialog, QStringLiteral("Cancel"));
    });
    WithSteps([&] { Menu(QStringLiteral("File > Properties...")); });
    EXPECT_TRUE(security);
    EXPECT_TRUE(MessagesShown().isEmpty()) << MessagesShown().join(QLatin1Char('\n')).toStdString();
}

} // namespace
