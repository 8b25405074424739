/*
 * Drives the program's window against a repository server in a separate process and checks which
 * users see or read which items. SetUp prepares users, groups and the team's grant, then starts
 * the server and last the journey's own set-up. A test queues its dialog answers with Step before
 * WithSteps runs the menu action that opens those dialogs. Reads and TAnnsItems go round the
 * window: they log on to the same server through agents of their own, to check a right or to plant
 * items. Restarts make the window load again what the server holds.
 */
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUCvServices.h"
#include "OxUNavTreeList.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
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

#include <set>

#include <gtest/gtest.h>

namespace {

// A team's repository server as its own program on loopback (a server inside
// the test process would share the program's one index service), over an
// authentication server: "ann" an administrator; "bob" and "carl" in the
// group "team", which may read the repository; "bob" also in "staff"; "dora"
// in no group. Each password is the name followed by "-pw".
class ServerSecurityJourney : public JourneyTest {
protected:
    // The order counts: accounts and groups first, then the grant, then the server that serves
    // them, and the journey's set-up once there is a port to log on to. A failed ASSERT leaves
    // SetUp at that point, so the later parts are not started.
    void SetUp() override
    {
        fixture = std::make_unique<TOxRSFixture>(QStringList { QStringLiteral("ann"), QStringLiteral("bob"),
                                                     QStringLiteral("carl"), QStringLiteral("dora") },
            QStringList { QStringLiteral("ann") });
        ASSERT_TRUE(fixture->IsRunning()) << fixture->ErrorText().toStdString();
        const QStringList auth { QStringLiteral("--data"), fixture->AuthData() };
        const QString program = QStringLiteral(QUILMAR_AUTH_PROGRAM);
        // Each entry is one run of the program, such as "--data <dir> member add team bob". A
        // group is added before its members; at the end team holds bob and carl, and staff holds
        // bob alone.
        for (const QStringList& command : { QStringList { "group", "add", "team" },
                 QStringList { "member", "add", "team", "bob" }, QStringList { "member", "add", "team", "carl" },
                 QStringList { "group", "add", "staff" }, QStringList { "member", "add", "staff", "bob" } })
            ASSERT_EQ(OxRunProgram(program, auth + command).ExitCode, 0) << command.join(u' ').toStdString();
        // The fixture's server stops before the grant command and the new server process work on
        // the same data directory. The fixture itself stays, since its authentication port is
        // still used from here on.
        fixture->StopServer();
        const QStringList serverAuth { QStringLiteral("--auth"),
            QStringLiteral("127.0.0.1:%1").arg(fixture->AuthPort()), QStringLiteral("--relay-secret"),
            QDir(fixture->AuthData()).filePath(OxRelaySecretFileName) };
        // The team may open the repository: what its root holds, new items take.
        const TOxProgramRun granted = OxRunProgram(QStringLiteral(QUILMAR_RS_PROGRAM),
            QStringList { QStringLiteral("--data"), fixture->RSData() } + serverAuth
                + QStringList { QStringLiteral("grant"), QStringLiteral("team"), QStringLiteral("read") });
        // Checked before the server starts: without the team's row on the root, new items would
        // have no such row to take, and carl's first read in the first test would fail for the
        // wrong reason.
        ASSERT_EQ(granted.ExitCode, 0);
        server = std::make_unique<TOxServerProcess>(QStringLiteral(QUILMAR_RS_PROGRAM), fixture->RSData(), serverAuth);
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        JourneyTest::SetUp();
    }
    // Steps left over from a test that ended early hold references to its local variables, which
    // are gone by now, so they are dropped first. The program then closes while its server still
    // runs, and the server ends before the fixture whose data and authentication port it uses.
    void TearDown() override
    {
        steps->clear();
        JourneyTest::TearDown();
        server.reset();
        fixture.reset();
    }

    // Only queues the answer; nothing looks for the dialog until WithSteps starts polling.
    void Step(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act)
    {
        *steps << TOxDialogStep { std::move(matches), std::move(act) };
    }
    // Runs the action, the steps answering the dialogs it opens.
    void WithSteps(const std::function<void()>& action)
    {
        // Polling starts before the action because a modal dialog keeps the action from returning
        // until it is answered. The queue then has up to 30 seconds to empty, so a dialog that
        // never shows fails the test with the number of steps left. EXPECT rather than ASSERT lets
        // the clean-up below run in either case.
        OxPollDialogSteps(steps, QStringLiteral("ServerSecurityJourney-"));
        action();
        EXPECT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 30000)) << steps->size() << " dialogs not reached";
        steps->clear();
        // The poll shares ownership of the list it was given. With that list emptied and a new one
        // put in its place, a poll still running cannot pick up steps queued for a later action.
        steps = std::make_shared<QList<TOxDialogStep>>();
    }
    // A failed ASSERT here returns from this helper only; the step that called it carries on with
    // its next line. The same holds for TypeInto.
    static void Click(QWidget* dialog, const QString& caption)
    {
        QAbstractButton* button = OxDialogButton(dialog, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Ctrl+A selects what the field already holds, so the typed text replaces it. The port field,
    // for one, comes filled with a default, and digits typed without the selection would be mixed
    // with it. Real key events also pass through the field's validator and its editing signals, as
    // a user's typing does.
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
        // Gives null when the dialog has no such page or tab control, and also when the list of
        // grantees does not turn up in time, so callers check the result before using it.
        auto* security = dialog->findChild<QWidget*>(QStringLiteral("tsSecurity"));
        auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"));
        if (!security || !pages)
            return nullptr;
        pages->setCurrentIndex(pages->indexOf(security));
        QListWidget* list = nullptr;
        // The condition stores each search result in list, so after a timeout list is still null
        // and after success it holds the widget found. The wait lets events run, for a list that
        // is made only once its page is in front.
        OxWaitUntil(
            [&] { return (list = dialog->findChild<QListWidget*>(QStringLiteral("lvGrantees"))) != nullptr; }, 5000);
        return list;
    }

    // File > New > Server Repository on the loopback server, logged on as
    // the user (ann unless told).
    void AddTeamRepository(const QString& name = QStringLiteral("ann"))
    {
        const QString work = user.DataHome() + QStringLiteral("/team-work");
        ASSERT_TRUE(QDir().mkpath(work));
        // Both dialogs are queued before the menu opens the first. WithSteps fails unless both
        // come up, so the password prompt after the form is itself part of what is checked.
        Step(OxDialogTitled(QStringLiteral("New Server Repository")), [&, work](QWidget* dialog) {
            TypeInto(dialog, "edRepName", QStringLiteral("Team"));
            TypeInto(dialog, "edHostName", QStringLiteral("127.0.0.1"));
            TypeInto(dialog, "edPort", QString::number(server->Port()));
            TypeInto(dialog, "edUserName", name);
            TypeInto(dialog, "edLclWorkDir", work);
            TypeInto(dialog, "edPassword", name + QStringLiteral("-pw"));
            Click(dialog, QStringLiteral("OK"));
        });
        Step(OxDialogTitled(QStringLiteral("Password Verification")), [name](QWidget* dialog) {
            TypeInto(dialog, "edPassword", name + QStringLiteral("-pw"));
            Click(dialog, QStringLiteral("OK"));
        });
        ClickTreeBelowRows();
        WithSteps([&] { Menu(QStringLiteral("File > New > Server Repository")); });
        const QModelIndex team = TreeRow(QStringLiteral("Team"), 10000);
        ASSERT_TRUE(team.isValid());
        // A valid row is not enough: the tree also keeps a row for a repository it cannot read and
        // marks it with this overlay.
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
        // The parameter user hides the journey's member of the same name. A fresh agent logs on
        // with that user's own password for each call, so the answer does not depend on whoever is
        // logged on in the window.
        auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
        agent->SetConnectionParams(QStringLiteral("127.0.0.1"), server->Port(), user, user + QStringLiteral("-pw"),
            QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
        TOxReposInfoSvcs infoSvcs(agent);
        infoSvcs.SetEnabled(true);
        TOxAllRepositoriesContext context;
        qint32 result = 0;
        try {
            // An item that comes back empty without an exception counts as reNotFound, so 0 is
            // returned only when the item was really delivered.
            if (!infoSvcs.GetItem(context.GetSessionHandle(&infoSvcs), itemId))
                result = reNotFound;
        } catch (const EOxCvException& error) {
            result = error.ErrorCode();
        }
        // Reached after a refusal too, since the exception is caught above; the sessions are
        // closed before the agent goes away.
        context.CloseAllSessions();
        return result;
    }

    // Items that ann writes through her own program's agent: each folder or
    // note owned by her, held by its parent, and open to the group or user
    // given (none: hers alone).
    class TAnnsItems {
    public:
        // Logs on as ann and opens one transaction that takes in every later Add. Commit ends it,
        // so it is called once, after the last Add.
        explicit TAnnsItems(quint16 port)
            : FAgent(std::make_shared<TOxCvRepositoryAgentServer>())
        {
            FAgent->SetConnectionParams(QStringLiteral("127.0.0.1"), port, QStringLiteral("ann"),
                QStringLiteral("ann-pw"), QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
            FSession = FAgent->OpenSession();
            FReposId = FAgent->GetRepositoryId(FSession);
            FAnn = FAgent->GetUserId(FSession);
            FAgent->StartTransaction(FSession);
        }
        // Closes the session without committing. The tests keep the object in a block of its own,
        // so ann's session has ended before the window starts.
        ~TAnnsItems()
        {
            if (FSession != 0)
                FAgent->CloseSession(FSession);
        }
        QString Add(const QString& parent, quint8 type, const QString& caption, quint8 granteeType = 0,
            const QString& grantee = {}, quint32 rights = 0)
        {
            // Writes the item first and then the records that refer to it by id. A folder without
            // a grantee takes two records, item and relationship; a note with a grantee takes six:
            // item, document, note, relationship, extension and access entry.
            TOxCvItemRec item;
            item.Id = NewGUIDString();
            item.ItemType = type;
            item.OwnerId = FAnn;
            item.CreatedTimestamp = item.LastModified = NowUtc();
            FAgent->WriteItemRec(FSession, item);
            // A note is spread over three records with the same id: the general item, its document
            // part and its note part.
            if (type == OxItemTypeNote) {
                TOxCvDocBaseItemRec document;
                document.Id = item.Id;
                FAgent->WriteDocBaseItemRec(FSession, document);
                TOxCvNoteItemRec note;
                note.Id = item.Id;
                FAgent->WriteNoteRec(FSession, note);
            }
            // The item's place in the tree is a record of its own, leading from the parent to the
            // new item. The caption is stored here and not in the item record.
            TOxCvRelshipRec place;
            place.Id = NewGUIDString();
            place.FromItem = MakeRQId(FReposId, parent);
            place.ToItem = MakeRQId(FReposId, item.Id);
            place.Caption = caption;
            place.CreatedTimestamp = place.LastModified = item.CreatedTimestamp;
            FAgent->WriteRelshipRec(FSession, place);
            // A set, so a parent given several times is updated once in Commit: three items in the
            // root and one in Shared leave two entries.
            FParents.insert(parent);
            // With no grantee no access list is written at all, and the type and rights passed in
            // go unused.
            if (!grantee.isEmpty()) {
                TOxCvExtensionRec extension;
                extension.Id = NewGUIDString();
                extension.ItemId = item.Id;
                extension.ExtnType = OxExtnTypeAccessControl;
                extension.CreatedTimestamp = extension.LastModified = item.CreatedTimestamp;
                FAgent->WriteExtensionRec(FSession, extension);
                // The entry hangs on the extension through ExtnId, and the extension on the item
                // through ItemId; it is the single entry of that list.
                TOxAccessControlExtnRec entry;
                entry.ExtnId = extension.Id;
                entry.AccessMode = OxAccessModeAllow;
                entry.GranteeType = granteeType;
                entry.GranteeId = grantee;
                // The rights come as unsigned bits joined with "|", while the record's field is
                // signed, hence the cast.
                entry.Permissions = qint32(rights);
                entry.SeqNr = 1;
                FAgent->WriteAccessControlExtnRec(FSession, entry);
            }
            return item.Id;
        }
        // Each parent marked as holding children, as the program marks it.
        void Commit()
        {
            // Each parent's record is read first and written back whole, so only the flag changes.
            // A parent added in this same transaction is read through the same session, before the
            // commit.
            for (const QString& parent : FParents) {
                TOxCvItemRec rec;
                if (FAgent->ReadItemRec(FSession, parent, rec) && !rec.HasChildren) {
                    rec.HasChildren = true;
                    FAgent->WriteItemRec(FSession, rec);
                }
            }
            FAgent->CommitTransaction(FSession);
        }

    private:
        std::shared_ptr<TOxCvRepositoryAgentServer> FAgent;
        qint32 FSession = 0;
        QString FReposId;
        QString FAnn;
        std::set<QString> FParents;
    };
    QString GroupId(const QString& name)
    {
        // Grants name a group by its id, which is looked up in the authentication data on disk.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        TOxQuilmarUserStore store(fixture->AuthData());
        TOxSSPQuilmarGroupRec group;
        EXPECT_TRUE(store.GroupByName(name, group)) << name.toStdString();
        return group.GroupId;
    }
    QString UserId(const QString& name)
    {
        TOxQuilmarUserStore store(fixture->AuthData());
        TOxSSPQuilmarUserPublicRec rec;
        EXPECT_TRUE(store.UserByName(name, rec)) << name.toStdString();
        return rec.UserId;
    }
    // The captions of the rows under the row, expanded.
    QStringList RowsUnder(const QString& caption)
    {
        // The row is looked up after expanding, since an index taken earlier may not survive
        // changes to the model. Children may arrive late, so the count is polled for up to five
        // seconds; a row that stays childless uses all of that time and gives an empty list. A
        // missing row gives an empty list as well, so a caller that checks only for absence also
        // needs proof that the row exists.
        ExpandTreeRow(caption);
        const QModelIndex row = TreeRow(caption);
        QStringList captions;
        if (!row.isValid())
            return captions;
        OxWaitUntil([&] { return row.model()->rowCount(row) > 0; }, 5000);
        for (int i = 0; i < row.model()->rowCount(row); ++i)
            captions << row.model()->index(i, 0, row).data().toString();
        return captions;
    }

    // Declared before server, so that the server process is destroyed first even if TearDown has
    // not reset either of them.
    std::unique_ptr<TOxRSFixture> fixture;
    std::unique_ptr<TOxServerProcess> server;
    // Shared with the poll started in WithSteps, which may still hold the list after the call
    // returns.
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
    // The id is copied out now because the restart below replaces the window, and with it the
    // model this index belongs to.
    const QString planId = static_cast<const TOxNavTreeModel*>(planRow.model())->NodeOf(planRow)->ItemId.EntityId;
    // Carl can read the note at this stage, through the team's row. Without this the refusal at
    // the end could have other causes than the change made on the page.
    EXPECT_EQ(Reads(QStringLiteral("carl"), planId), 0) << "the note did not take the team's row of the root";

    QStringList rowsBefore;
    bool readChecked = false;
    Step(OxDialogNamed(QStringLiteral("FormEditItemProperties")), [&](QWidget* dialog) {
        QListWidget* list = SecurityPage(dialog);
        ASSERT_TRUE(list) << "no Security page";
        // Taken before the removal, to show that the team's row was there to be removed.
        for (int i = 0; i < list->count(); ++i)
            rowsBefore << list->item(i)->text();
        const QList<QListWidgetItem*> team = list->findItems(QStringLiteral("team"), Qt::MatchExactly);
        ASSERT_EQ(team.size(), 1);
        // Mouse events for an item view go to its viewport, and the row's rectangle is given in
        // viewport coordinates. The click selects the team's row, which is the one Remove is to
        // take.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(team.first()).center());
        QTest::mouseClick(OxDialogButton(dialog, QStringLiteral("Remove")), Qt::LeftButton);
        QAbstractButton* addGroup = OxDialogButton(dialog, QStringLiteral("Add Group..."));
        ASSERT_TRUE(addGroup);
        // This click opens the Group Name dialog, which the next queued step answers while this
        // step is still under way. The check box looked up afterwards then belongs to the new row
        // for staff.
        QTest::mouseClick(addGroup, Qt::LeftButton);
        auto* read = dialog->findChild<QCheckBox*>(QStringLiteral("chkAllowRead"));
        ASSERT_TRUE(read && read->isEnabled());
        // The click lands near the left edge, on the box itself; the middle of a check box
        // stretched wider than its caption does not react.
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

    // After the restart the page has to be filled from what the server stored, not from anything
    // the first dialog kept. The Team row is expanded first so that Plan can be clicked.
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
                // The check boxes show the rights of the current row, so staff's row is made
                // current before the box is read.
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

    // Both users are in team, and bob is in staff as well. With team's row gone, only staff's row
    // can let bob in, and carl has none left.
    EXPECT_EQ(Reads(QStringLiteral("bob"), planId), 0) << "a member of staff is refused the note";
    EXPECT_EQ(Reads(QStringLiteral("carl"), planId), reAccessDenied) << "a user outside staff reads the note";
}

// A member of the team opens the server: he sees the folder the team shares
// and none of ann's private items, in the root or in that folder, and no
// error; a note he makes in the shared folder is made without one, and all
// of it is so again after a restart.
TEST_F(ServerSecurityJourney, AMemberSeesWhatHeMayReadAndNoErrorForTheRest)
{
    {
        // Everything is planted and committed before the window opens, so bob's first look at the
        // tree already meets ann's private items.
        TAnnsItems ann(server->Port());
        // Create is among the rights because bob later makes a note inside this folder.
        const QString shared
            = ann.Add(QString(OxRootItemId), OxItemTypeFolder, QStringLiteral("Shared"), OxGranteeGroup,
                GroupId(QStringLiteral("team")), OxAccessRead | OxAccessWrite | OxAccessCreate | OxAccessDelete);
        ann.Add(QString(OxRootItemId), OxItemTypeNote, QStringLiteral("ann-private"));
        ann.Add(QString(OxRootItemId), OxItemTypeFolder, QStringLiteral("ann-private-folder"));
        ann.Add(shared, OxItemTypeNote, QStringLiteral("ann-private-in-shared"));
        ann.Commit();
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(AddTeamRepository(QStringLiteral("bob")));
    // The first pass looks at the tree as first opened, then makes bob's note and restarts; the
    // second repeats the same checks on the reopened tree. The rows of Shared are read before the
    // note is made, so the list can contain it only in the second pass.
    for (int run = 0; run < 2; ++run) {
        const QStringList top = RowsUnder(QStringLiteral("Team"));
        EXPECT_TRUE(top.contains(QStringLiteral("Shared"))) << run << ": " << top.join(u'|').toStdString();
        EXPECT_FALSE(top.contains(QStringLiteral("ann-private"))) << run << ": " << top.join(u'|').toStdString();
        EXPECT_FALSE(top.contains(QStringLiteral("ann-private-folder"))) << run;
        const QStringList inShared = RowsUnder(QStringLiteral("Shared"));
        EXPECT_FALSE(inShared.contains(QStringLiteral("ann-private-in-shared")))
            << run << ": " << inShared.join(u'|').toStdString();
        if (run == 0) {
            Shot(QStringLiteral("the member's tree"));
            ASSERT_NO_FATAL_FAILURE(
                NewItemNamed(QStringLiteral("Note"), QStringLiteral("Bob's note"), QStringLiteral("Shared")));
            EXPECT_TRUE(TreeRow(QStringLiteral("Bob's note")).isValid());
            ASSERT_NO_FATAL_FAILURE(Restart());
        } else {
            EXPECT_TRUE(inShared.contains(QStringLiteral("Bob's note"))) << inShared.join(u'|').toStdString();
            Shot(QStringLiteral("after the restart"));
        }
    }
    EXPECT_TRUE(MessagesShown().isEmpty()) << MessagesShown().join(QLatin1Char('\n')).toStdString();
}

// A user in no group, granted Read on a folder below ann's private one, opens
// the server: the folder shows under the server's node, its way there, with
// the note it holds, and the folder above stays unnamed.
TEST_F(ServerSecurityJourney, AFolderGrantedBelowAPrivateOneIsReachedFromTheServersNode)
{
    {
        TAnnsItems ann(server->Port());
        // Board gets no grantee and stays ann's alone, while Minutes below it is open to dora by
        // her user id, as she is in no group.
        const QString board = ann.Add(QString(OxRootItemId), OxItemTypeFolder, QStringLiteral("Board"));
        const QString minutes = ann.Add(board, OxItemTypeFolder, QStringLiteral("Minutes"), OxGranteeUser,
            UserId(QStringLiteral("dora")), OxAccessRead);
        // The note needs an entry of its own: Add writes no access list when no grantee is given,
        // even below a granted folder.
        ann.Add(minutes, OxItemTypeNote, QStringLiteral("January"), OxGranteeUser, UserId(QStringLiteral("dora")),
            OxAccessRead);
        ann.Commit();
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(AddTeamRepository(QStringLiteral("dora")));
    const QStringList top = RowsUnder(QStringLiteral("Team"));
    // Compared as a whole list: Board must not appear, and January, though granted too, must not
    // be lifted to this level beside its folder.
    EXPECT_EQ(top, QStringList { QStringLiteral("Minutes") });
    const QStringList inside = RowsUnder(QStringLiteral("Minutes"));
    EXPECT_EQ(inside, QStringList { QStringLiteral("January") });
    Shot(QStringLiteral("the granted folder"));
    EXPECT_TRUE(MessagesShown().isEmpty()) << MessagesShown().join(QLatin1Char('\n')).toStdString();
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
        // The root's record serves twice: it supplies the owner for the new note, and it is
        // written back below with its child flag set.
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
        // All records are prepared before the transaction opens and are written within it, so the
        // note, its place and the root's flag take effect together. No extension record is among
        // them, which is what leaves the note without an access list.
        agent->StartTransaction(s);
        agent->WriteItemRec(s, item);
        agent->WriteDocBaseItemRec(s, document);
        agent->WriteNoteRec(s, note);
        agent->WriteRelshipRec(s, place);
        agent->WriteItemRec(s, root);
        agent->CommitTransaction(s);
        agent->CloseSession(s);
    }
    // The note was written behind the back of the running window, so the program starts again and
    // reads the tree anew.
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Team")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Written elsewhere")));
    bool security = false;
    // The result is only noted here and checked after WithSteps, so Cancel closes the dialog even
    // when the Security page is missing.
    Step(OxDialogNamed(QStringLiteral("FormEditItemProperties")), [&](QWidget* dialog) {
        security = SecurityPage(dialog) != nullptr;
        Click(dialog, QStringLiteral("Cancel"));
    });
    WithSteps([&] { Menu(QStringLiteral("File > Properties...")); });
    EXPECT_TRUE(security);
    EXPECT_TRUE(MessagesShown().isEmpty()) << MessagesShown().join(QLatin1Char('\n')).toStdString();
}

} // namespace
