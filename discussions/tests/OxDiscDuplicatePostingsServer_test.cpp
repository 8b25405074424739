// Two users of one server repository downloading one group at once: the
// commit keeps one posting per message id there too.
#include "OxCvInclude.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgentServer.h"
#include "support/OxAgentItemTestSupport.h"
#include "support/OxChildProcessTestSupport.h"
#include "support/OxDiscRepositoryTestSupport.h"
#include "support/OxNntpPythonPeer.h"
#include "support/OxServersTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

// alice and bob, both in the administrators group, on a loopback repository server.
class DiscDuplicatePostingsOnAServer : public ::testing::Test {
protected:
    ~DiscDuplicatePostingsOnAServer() override { SetCmdServices(nullptr); }

    static bool Prepare(TestCmdServices& cmdServices)
    {
        OxEnsureCoreApplication();
        RegisterCvFolderItemClass();
        RegisterCvDiscServerItemClass();
        RegisterCvDiscGroupItemClass();
        RegisterCvDiscPostingItemClass();
        SetCmdServices(&cmdServices);
        return true;
    }

    TestCmdServices FCmdServices;
    bool FPrepared = Prepare(FCmdServices);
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

TEST_F(DiscDuplicatePostingsOnAServer, TwoUsersDownloadingAtOnceStoreEachMessageOnceWithItsRepliesUnderIt)
{
    ASSERT_TRUE(FServer.IsRunning()) << FServer.ErrorText().toStdString();
    const quint16 port = FServer.Server().Port();
    QTemporaryDir folder;
    constexpr int articles = 300;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TOxNntpPythonPeer peer(OxDiscThreadedArticles(100 + round, articles));
        ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
        QString groupId;
        {
            TOxDiscServerProgram alice(port, QStringLiteral("alice"));
            const IOxCvItemPtr root = alice.InfoSvcs->GetItem(alice.Session(), OxRootItemId);
            const IOxCvItemPtr server = alice.NewChild(root, OxItemTypeDiscServer, QStringLiteral("News %1").arg(round));
            groupId = alice.NewChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"))->GetId();
            alice.InfoSvcs->CommitPendingUpdates(alice.Session());
        }
        const QString go = folder.filePath(QStringLiteral("go%1").arg(round));
        std::unique_ptr<QProcess> children[2];
        const QString users[2] = { QStringLiteral("alice"), QStringLiteral("bob") };
        for (int i = 0; i < 2; ++i) {
            children[i] = OxStartTestChild(QStringLiteral("DiscTwoProgramsTest.ChildDownloadsTheGroup"),
                QStringLiteral("download"),
                { { QStringLiteral("server"), QString::number(port) }, { QStringLiteral("user"), users[i] },
                    { QStringLiteral("group"), groupId }, { QStringLiteral("port"), QString::number(peer.Port()) },
                    { QStringLiteral("go"), go },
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

        TOxDiscServerProgram fresh(port, QStringLiteral("bob"));
        const TOxDiscStoredGroup stored = OxReadStoredGroup(fresh.InfoSvcs->GetItem(fresh.Session(), groupId));
        EXPECT_EQ(stored.MsgIds.size(), articles);
        EXPECT_EQ(QSet<QString>(stored.MsgIds.begin(), stored.MsgIds.end()).size(), articles) << "a message twice";
        EXPECT_TRUE(stored.MisplacedReplies.isEmpty()) << stored.MisplacedReplies.join(u' ').toStdString();
        EXPECT_EQ(OxDiscGroupStatusText(stored.NumDownloaded, stored.NumUnread, stored.MsgGaps.isEmpty() ? 0 : 1),
            QStringLiteral("300 messages, 300 unread."));
    }
}

} // namespace
