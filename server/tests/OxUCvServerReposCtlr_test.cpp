/*
 * Opens server repositories through the controller against a scripted peer that answers with a
 * chosen service version, and checks which are accepted, how a refusal reads and what start-up
 * opens. The fixture installs a factory that hands new agents to the controller and keeps each one
 * in a list, so that a test can look into the agent the controller used. That factory outlives a
 * single test, so it is set before and cleared after each one. A peer must be running before the
 * repository values are filled in, because its port goes into them.
 */
#include "OxTestSupport.h"
#include "OxUCvFolderItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUIndexService.h"
#include "support/OxCvPeerAnswers.h"
#include "support/OxQMTLPeer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray ServiceInfoAnswer(const QString& version)
{
    return OxServiceInfoAnswer(QStringLiteral("{SERVER-REPO}"), version);
}

class ServerReposCtlrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        // The lambda holds the fixture's this pointer, so TearDown has to replace the factory
        // before the fixture is destroyed.
        SetServerRepositoryAgentFactory([this] {
            auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
            FAgents << agent;
            return agent;
        });
    }
    void TearDown() override { SetServerRepositoryAgentFactory({}); }

    // Shared ownership keeps an agent readable after the controller has dropped it, as it may
    // after a refusal.
    QList<std::shared_ptr<TOxCvRepositoryAgentServer>> FAgents;
};

TEST_F(ServerReposCtlrTest, OnlyAServerOfServiceVersion14IsOpened)
{
    struct Case {
        const char* Version;
        bool Accepted;
    };
    // The first two numbers decide: 1.4.2 passes as 1.4 does, while a higher minor (1.5) or major
    // number (2.4) is refused.
    for (const Case& c :
        { Case { "1.4", true }, Case { "1.4.2", true }, Case { "1.5", false }, Case { "2.4", false } }) {
        const QString version = QString::fromLatin1(c.Version);
        const QJsonObject answer = TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, ServiceInfoAnswer(version)) });
        // The same answer is scripted three times, so up to three requests meet the version under
        // test.
        TOxQMTLPeer peer({ answer, answer, answer }, TOxCvRepositoryAgentServer::TransportPassword());
        ASSERT_TRUE(peer.IsRunning()) << peer.ErrorText().toStdString();
        TOxCvRepositoriesController controller;
        TOxRepositoryValues values;
        values.IsServer = true;
        values.HostName = QStringLiteral("127.0.0.1");
        values.Port = peer.Port();
        values.SvrReposFlags = 1;
        if (c.Accepted) {
            EXPECT_EQ(controller.AddRepository(values), QStringLiteral("{SERVER-REPO}")) << c.Version;
            TOxInfoSvcs* infoSvcs = controller.FindInfoSvcs(QStringLiteral("{SERVER-REPO}"));
            ASSERT_NE(infoSvcs, nullptr);
            EXPECT_TRUE(infoSvcs->GetRepository()->IsServerRepository());
            EXPECT_EQ(FAgents.last()->GetEncryptTransmission(), 1);
            EXPECT_EQ(FAgents.last()->GetSessionCount(), 0) << "the check's session is closed again";
            EXPECT_THROW(controller.UpdateRepository(QStringLiteral("{SERVER-REPO}"), TOxRepositoryValues {}),
                EOxCvRepositoriesCtlrException);
        } else {
            // The version the server reported fills %1, so the 1.5 case must read "has version
            // 1.5".
            EXPECT_EQ(OxMessageOf<EOxCvRepositoriesCtlrException>([&] { controller.AddRepository(values); }),
                QStringLiteral("The repository service on server 127.0.0.1 has version %1 which is not compatible "
                               "with this application which expects version 1.4")
                    .arg(version));
            // A refusal comes after the server was asked, yet it must leave neither a registered
            // repository nor an open session behind.
            EXPECT_EQ(controller.FindInfoSvcs(QStringLiteral("{SERVER-REPO}")), nullptr);
            EXPECT_EQ(FAgents.last()->GetSessionCount(), 0);
        }
    }
}

// At start the default repository's enabled server items open beside its
// local ones; the index service never sees them.
TEST_F(ServerReposCtlrTest, EnabledServerItemsOpenAtStart)
{
    RegisterCvFolderItemClass();
    const QJsonObject answer
        = TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, ServiceInfoAnswer(QStringLiteral("1.4"))) });
    TOxQMTLPeer peer({ answer, answer, answer }, TOxCvRepositoryAgentServer::TransportPassword());
    ASSERT_TRUE(peer.IsRunning()) << peer.ErrorText().toStdString();
    QTemporaryDir folder;
    const QString dbDir = folder.filePath(QStringLiteral("db"));
    const QString privateDir = folder.filePath(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(dbDir) && QDir().mkpath(privateDir));
    {
        // The local agent lives in a block of its own, so its session is closed and the agent
        // released before the controller opens the same directory.
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        const qint32 session = agent->OpenSession();
        const QString reposId = agent->GetRepositoryId(session);
        TOxCvItemRec root;
        root.Id = OxRootItemId;
        agent->WriteItemRec(session, root);
        // The enabled item gets the id that the peer's service info reports, under which the
        // controller is asked for it below.
        for (const bool enabled : { true, false }) {
            TOxCvItemRec item;
            item.Id = enabled ? QStringLiteral("{SERVER-REPO}") : QString();
            item.ItemType = 14;
            agent->WriteItemRec(session, item);
            TOxCvServerRepositoryItemRec rec;
            rec.Id = item.Id;
            rec.HostName = QStringLiteral("127.0.0.1");
            // Port 1 is not the peer's, so the disabled item could not be opened by way of the
            // peer.
            rec.Port = enabled ? peer.Port() : 1;
            rec.Enabled = enabled;
            agent->WriteServerRepositoryRec(session, rec);
            // Each item hangs below the root, both ends qualified with the repository's own id.
            TOxCvRelshipRec rel;
            rel.FromItem = MakeRQId(reposId, OxRootItemId);
            rel.ToItem = MakeRQId(reposId, item.Id);
            agent->WriteRelshipRec(session, rel);
        }
        agent->CloseSession(session);
    }
    TOxIndexService indexService;
    indexService.PauseAfterRequestMs = 0;
    {
        // The controller keeps a pointer to the index service, so it is declared in an inner scope
        // and goes first.
        TOxCvRepositoriesController controller;
        controller.SetIndexService(&indexService);
        QStringList errors;
        // Start-up reports trouble through this event, so an empty list stands for a start without
        // errors.
        controller.OnError = [&](const QString& message) { errors << message; };
        TOxRepositoryValues values;
        values.DBDirectory = dbDir;
        values.TmpDirectory = privateDir;
        controller.OpenDefaultRepository(values);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        EXPECT_NE(controller.FindInfoSvcs(QStringLiteral("{SERVER-REPO}")), nullptr);
        // The list grows by one with each factory call, so one agent for two items means only one
        // was opened.
        EXPECT_EQ(FAgents.size(), 1) << "the disabled item is not opened";
        EXPECT_EQ(indexService.GetRegisteredCount(), 1) << "only the local repository is indexed here";
    }
}

TEST_F(ServerReposCtlrTest, WithoutAnAgentFactoryServersAreNotAvailable)
{
    // Takes back the factory that SetUp installed, which leaves the controller nothing to make a
    // server agent with.
    SetServerRepositoryAgentFactory({});
    TOxCvRepositoriesController controller;
    TOxRepositoryValues values;
    values.IsServer = true;
    values.HostName = QStringLiteral("h");
    EXPECT_THROW(controller.AddRepository(values), EOxCvRepositoriesCtlrException);
}

} // namespace
