// Two users of one server repository downloading one group at once: the
// commit keeps one posting per message id there too.
#include "OxCvInclude.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUCommands.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxAgentItemTestSupport.h"
#include "support/OxChildProcessTestSupport.h"
#include "support/OxDiscRepositoryTestSupport.h"
#include "support/OxNntpPythonPeer.h"
#include "support/OxServersTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Waits for the child's line, keeping what it wrote for the failure's text.
bool WaitForLine(QProcess& child, const QByteArray& line, QByteArray& seen)
{
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        seen += child.readAllStandardOutput();
        if (seen.split('\n').contains(line))
            return true;
        if (child.state() == QProcess::NotRunning)
            return false;
        child.waitForReadyRead(200);
    }
    return false;
}

// Whether the user's program finds the item (a refusal is an exception).
bool Reads(TOxDiscServerProgram& program, const QString& id)
{
    try {
        return program.InfoSvcs->GetItem(program.Session(), id) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

// The item classes the programs make, and the command layer they make them
// through: the test's, or the program's where none is given.
bool PrepareDiscussions(IOxCmdServices* services)
{
    OxEnsureCoreApplication();
    RegisterCvFolderItemClass();
    RegisterCvDiscServerItemClass();
    RegisterCvDiscGroupItemClass();
    RegisterCvDiscPostingItemClass();
    RegisterCvAccessControlExtnClass();
    if (services)
        SetCmdServices(services);
    else
        InstallCommandServices();
    return true;
}

// alice and bob, both in the administrators group, on a loopback repository server.
class DiscDuplicatePostingsOnAServer : public ::testing::Test {
protected:
    ~DiscDuplicatePostingsOnAServer() override { SetCmdServices(nullptr); }

    TestCmdServices FCmdServices;
    bool FPrepared = PrepareDiscussions(&FCmdServices);
    TOxRSFixture FServer { { QStringLiteral("alice"), QStringLiteral("bob") },
        { QStringLiteral("alice"), QStringLiteral("bob") } };
};

TEST_F(DiscDuplicatePostingsOnAServer, APostingStoredByAnotherUserMeanwhileIsDroppedAndItsReplyMoves)
{
    ASSERT_TRUE(FServer.IsRunning()) << FServer.ErrorText().toStdString();
    QString groupId;
    {
        TOxDiscServerProgram alice(FServer.Server().Port(), QStringLiteral("alice"));
        const IOxCvItemPtr root = alice.InfoSvcs->GetItem(alice.Session(), OxRootItemId);
        ASSERT_TRUE(root);
        const IOxCvItemPtr server = alice.NewChild(root, OxItemTypeDiscServer, QStringLiteral("News"));
        groupId = alice.NewChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"))->GetId();
        alice.InfoSvcs->CommitPendingUpdates(alice.Session());
    }
    {
        TOxDiscServerProgram alice(FServer.Server().Port(), QStringLiteral("alice"));
        TOxDiscServerProgram bob(FServer.Server().Port(), QStringLiteral("bob"));
        TOxDiscTestProgram other(*alice.InfoSvcs, *alice.Context, groupId, {});
        TOxDiscTestProgram here(*bob.InfoSvcs, *bob.Context, groupId, {});
        const OxDiscTestHeader root { 1, QStringLiteral("r@x"), {}, QStringLiteral("Topic") };
        const OxDiscTestHeader answer { 2, QStringLiteral("a@x"), { QStringLiteral("r@x") }, QStringLiteral("Re: Topic") };
        const OxDiscTestHeader other2 { 3, QStringLiteral("b@x"), { QStringLiteral("r@x") }, QStringLiteral("Re: Topic") };
        here.Download({ root, answer });
        other.Download({ root, other2 });
        other.Commit();
        here.Commit();
        EXPECT_EQ(here.Row(QStringLiteral("r@x")).Id, other.Row(QStringLiteral("r@x")).Id);
        EXPECT_EQ(here.Counters.NumDownloaded, 3);
    }
    TOxDiscServerProgram fresh(FServer.Server().Port(), QStringLiteral("alice"));
    const TOxDiscStoredGroup stored = OxReadStoredGroup(fresh.InfoSvcs->GetItem(fresh.Session(), groupId));
    EXPECT_EQ(QSet<QString>(stored.MsgIds.begin(), stored.MsgIds.end()),
        (QSet<QString> { QStringLiteral("r@x"), QStringLiteral("b@x"), QStringLiteral("a@x") }));
    EXPECT_EQ(stored.MsgIds.size(), 3) << stored.MsgIds.join(u' ').toStdString();
    EXPECT_TRUE(stored.MisplacedReplies.isEmpty()) << stored.MisplacedReplies.join(u' ').toStdString();
    EXPECT_EQ(stored.NumDownloaded, 3);
    EXPECT_EQ(stored.NumUnread, 3);
}

// Three rounds of alice and bob, each a program in a child process,
// downloading a group that newGroup makes at once; then the group as alice
// and bob each read it after a restart: every message once, replies under
// their topics. programServices: the children make their postings through
// the command layer the program installs (owner and inherited access list).
void TwoUsersDownloadAtOnce(
    TOxRSFixture& rs, const std::function<QString(int round)>& newGroup, bool programServices = false)
{
    ASSERT_TRUE(rs.IsRunning()) << rs.ErrorText().toStdString();
    const quint16 port = rs.Server().Port();
    QTemporaryDir folder;
    constexpr int articles = 300;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TOxNntpPythonPeer peer(OxDiscThreadedArticles(100 + round, articles));
        ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
        const QString groupId = newGroup(round);
        ASSERT_FALSE(groupId.isEmpty());
        const QString go = folder.filePath(QStringLiteral("go%1").arg(round));
        std::unique_ptr<QProcess> children[2];
        const QString users[2] = { QStringLiteral("alice"), QStringLiteral("bob") };
        for (int i = 0; i < 2; ++i) {
            children[i] = OxStartTestChild(QStringLiteral("DiscTwoProgramsTest.ChildDownloadsTheGroup"),
                QStringLiteral("download"),
                { { QStringLiteral("server"), QString::number(port) }, { QStringLiteral("user"), users[i] },
                    { QStringLiteral("group"), groupId }, { QStringLiteral("port"), QString::number(peer.Port()) },
                    { QStringLiteral("go"), go },
                    { QStringLiteral("services"), programServices ? QStringLiteral("program") : QString() },
                    { QStringLiteral("registry"), qEnvironmentVariable("CORVELLE_REGISTRY_ROOT") } });
            QByteArray seen;
            ASSERT_TRUE(WaitForLine(*children[i], "ready", seen))
                << seen.toStdString() << children[i]->readAllStandardError().toStdString();
        }
        QFile(go).open(QIODevice::WriteOnly);
        for (auto& child : children) {
            QByteArray seen;
            const bool done = WaitForLine(*child, "done", seen);
            child->waitForFinished(30000);
            ASSERT_TRUE(done) << seen.toStdString() << child->readAllStandardError().toStdString();
        }

        for (const QString& user : users) {
            SCOPED_TRACE(user.toStdString());
            TOxDiscServerProgram fresh(port, user);
            const TOxDiscStoredGroup stored = OxReadStoredGroup(fresh.InfoSvcs->GetItem(fresh.Session(), groupId));
            EXPECT_EQ(stored.MsgIds.size(), articles);
            EXPECT_EQ(QSet<QString>(stored.MsgIds.begin(), stored.MsgIds.end()).size(), articles) << "a message twice";
            EXPECT_TRUE(stored.MisplacedReplies.isEmpty()) << stored.MisplacedReplies.join(u' ').toStdString();
            EXPECT_EQ(OxDiscGroupStatusText(stored.NumDownloaded, stored.NumUnread, stored.MsgGaps.isEmpty() ? 0 : 1),
                QStringLiteral("300 messages, 300 unread."));
        }
    }
}

TEST_F(DiscDuplicatePostingsOnAServer, TwoUsersDownloadingAtOnceStoreEachMessageOnceWithItsRepliesUnderIt)
{
    TwoUsersDownloadAtOnce(FServer, [&](int round) {
        TOxDiscServerProgram alice(FServer.Server().Port(), QStringLiteral("alice"));
        const IOxCvItemPtr root = alice.InfoSvcs->GetItem(alice.Session(), OxRootItemId);
        const IOxCvItemPtr server = alice.NewChild(root, OxItemTypeDiscServer, QStringLiteral("News %1").arg(round));
        const QString groupId = alice.NewChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"))->GetId();
        alice.InfoSvcs->CommitPendingUpdates(alice.Session());
        return groupId;
    });
}

// alice an administrator; bob no administrator, in the group "team" that
// the repository server's grant lets read the root and the system folders
// (as the README sets a team up), with his rights on a folder alice made
// and gave him on its Security page, where alice then makes the news server
// and its group: the program's command layer is installed, as items get
// their owner and their parent's entries there.
class DiscDuplicatePostingsInAFolderOfOneUser : public ::testing::Test {
protected:
    ~DiscDuplicatePostingsInAFolderOfOneUser() override { SetCmdServices(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(FServer.IsRunning()) << FServer.ErrorText().toStdString();
        const QString program = QStringLiteral(QUILMAR_AUTH_PROGRAM);
        const QStringList data { QStringLiteral("--data"), FServer.AuthData() };
        ASSERT_EQ(OxRunProgram(program, data + QStringList { "group", "add", "team" }).ExitCode, 0);
        ASSERT_EQ(OxRunProgram(program, data + QStringList { "member", "add", "team", "bob" }).ExitCode, 0);
        FServer.Server().GrantGroup(QStringLiteral("team"), OxAccessRead);
    }

    // A folder under the root whose list gives bob read, write, create and
    // delete, as the Security page writes an added user's row.
    QString NewTeamFolder(int round)
    {
        QString bobId;
        {
            TOxDiscServerProgram bob(FServer.Server().Port(), QStringLiteral("bob"));
            bobId = bob.InfoSvcs->GetRepository()->GetUserId(bob.Session());
        }
        TOxDiscServerProgram alice(FServer.Server().Port(), QStringLiteral("alice"));
        const IOxCvItemPtr root = alice.InfoSvcs->GetItem(alice.Session(), OxRootItemId);
        const IOxCvItemPtr folder = alice.NewChild(root, OxItemTypeFolder, QStringLiteral("Team %1").arg(round));
        auto descriptor = alice.InfoSvcs->GetSecurityDescriptor(alice.Session(), folder->GetId());
        auto extension = alice.Context->CreateExtension(alice.InfoSvcs.get(), OxExtnTypeAccessControl);
        extension->SetLoaded(true);
        extension->SetId(NewGUIDString());
        extension->SetCreatedTimestamp(NowUtc());
        extension->SetItemId(folder->GetId());
        auto entry = std::dynamic_pointer_cast<IOxCvAccessControlExtn>(extension);
        entry->SetAccessMode(OxAccessModeAllow);
        entry->SetGranteeType(OxGranteeUser);
        entry->SetGranteeId(bobId);
        entry->SetPermissions(OxAccessRead | OxAccessWrite | OxAccessCreate | OxAccessDelete);
        entry->SetSeqNr(descriptor->GetACL().GetCount() + 1);
        descriptor->GetACL().Add(entry);
        folder->GetExtensions().Add(extension);
        descriptor->Normalize();
        alice.InfoSvcs->CommitPendingUpdates(alice.Session());
        return folder->GetId();
    }

    bool FPrepared = PrepareDiscussions(nullptr);
    TOxRSFixture FServer { { QStringLiteral("alice"), QStringLiteral("bob") }, { QStringLiteral("alice") } };
};

TEST_F(DiscDuplicatePostingsInAFolderOfOneUser, TwoUsersDownloadingAtOnceStoreEachMessageOnce)
{
    TwoUsersDownloadAtOnce(
        FServer,
        [&](int round) {
            const QString folderId = NewTeamFolder(round);
            TOxDiscServerProgram alice(FServer.Server().Port(), QStringLiteral("alice"));
            const IOxCvItemPtr folder = alice.InfoSvcs->GetItem(alice.Session(), folderId);
            const IOxCvItemPtr server = alice.NewChild(folder, OxItemTypeDiscServer, QStringLiteral("News"));
            const QString groupId = alice.NewChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"))->GetId();
            alice.InfoSvcs->CommitPendingUpdates(alice.Session());
            TOxDiscServerProgram bob(FServer.Server().Port(), QStringLiteral("bob"));
            EXPECT_TRUE(Reads(bob, groupId)) << "bob cannot read the group";
            return groupId;
        },
        true);
}

} // namespace
