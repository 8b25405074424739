#include "OxTestSupport.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryAgentServer.h"
#include "support/OxQMTLPeer.h"

#include <gtest/gtest.h>

namespace {

QByteArray ServiceInfoAnswer(const QString& version)
{
    TOxServiceInfoRec info { QStringLiteral("{SERVER-REPO}"), version, 0x20005, 0 };
    TOxMemoryStream stream;
    TOxCvFieldWriter writer(stream);
    writer.Field(qint32(0));
    writer.Field(info);
    return stream.Bytes();
}

class ServerReposCtlrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        SetServerRepositoryAgentFactory([this] {
            auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
            FAgents << agent;
            return agent;
        });
    }
    void TearDown() override { SetServerRepositoryAgentFactory({}); }

    QList<std::shared_ptr<TOxCvRepositoryAgentServer>> FAgents;
};

TEST_F(ServerReposCtlrTest, OnlyAServerOfServiceVersion14IsOpened)
{
    struct Case {
        const char* Version;
        bool Accepted;
    };
    for (const Case& c :
        { Case { "1.4", true }, Case { "1.4.2", true }, Case { "1.5", false }, Case { "2.4", false } }) {
        const QString version = QString::fromLatin1(c.Version);
        const QJsonObject answer = TOxQMTLPeer::Receive({ TOxQMTLPeer::Packet(200, ServiceInfoAnswer(version)) });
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
            EXPECT_EQ(OxMessageOf<EOxCvRepositoriesCtlrException>([&] { controller.AddRepository(values); }),
                QStringLiteral("The repository service on server 127.0.0.1 has version %1 which is not compatible "
                               "with this application which expects version 1.4")
                    .arg(version));
            EXPECT_EQ(controller.FindInfoSvcs(QStringLiteral("{SERVER-REPO}")), nullptr);
            EXPECT_EQ(FAgents.last()->GetSessionCount(), 0);
        }
    }
}

TEST_F(ServerReposCtlrTest, WithoutAnAgentFactoryServersAreNotAvailable)
{
    SetServerRepositoryAgentFactory({});
    TOxCvRepositoriesController controller;
    TOxRepositoryValues values;
    values.IsServer = true;
    values.HostName = QStringLiteral("h");
    EXPECT_THROW(controller.AddRepository(values), EOxCvRepositoriesCtlrException);
}

} // namespace
