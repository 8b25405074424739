#include "OxUCvRepositoriesCtlr.h"
#include "OxUIndexService.h"

#include "OxTestSupport.h"
#include "support/OxAgentTestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

class RepositoriesCtlrTest : public AgentFoldersTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        MakeFolders();
        controller = std::make_unique<TOxCvRepositoriesController>();
        controller->IsRunning = [this] { return running; };
        controller->OnRepositoriesContent = [this](int kind, const TOxCvReposChangeDescriptor* descriptor) {
            delivered << kind;
            if (descriptor)
                changed << descriptor->ChangeKind;
        };
        indexService = std::make_unique<TOxIndexService>();
        indexService->PauseAfterRequestMs = 0;
        controller->SetIndexService(indexService.get());
        values.DBDirectory = dbDir;
        values.TmpDirectory = privateDir;
    }

    void TearDown() override
    {
        controller.reset();
        indexService.reset();
    }

    // An item written through the default repository's agent, as any thread would.
    void Change()
    {
        auto agent = controller->FindInfoSvcs(controller->GetDefaultRepositoryId())->GetRepository();
        const qint32 session = agent->OpenSession();
        TOxCvItemRec rec;
        agent->WriteItemRec(session, rec);
        agent->CloseSession(session);
    }

    std::unique_ptr<TOxCvRepositoriesController> controller;
    TOxRepositoryValues values;
    bool running = false;
    QList<int> delivered;
    QList<int> changed;
    std::unique_ptr<TOxIndexService> indexService;
};

TEST_F(RepositoriesCtlrTest, ChangesBeforeTheRunningStateWaitForTheFirstDrain)
{
    controller->OpenDefaultRepository(values);
    ASSERT_FALSE(controller->GetDefaultRepositoryId().isEmpty());
    EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    for (int i = 0; i < 3; ++i)
        Change();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.isEmpty()) << "nothing is handed on before the running state";
    running = true;
    Change();
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return changed.size() >= 4;
        },
        5000));
    EXPECT_EQ(changed.size(), 4);
    for (int kind : changed)
        EXPECT_EQ(kind, 3);
}

TEST_F(RepositoriesCtlrTest, ListedLocalRepositoriesOpenAndRemovalEndsTheDefault)
{
    const QString otherDir = tempDir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(otherDir));
    QString otherId;
    {
        TOxCvRepositoryAgentLocal other;
        other.SetDBDirectory(otherDir);
        other.SetPrivateDir(privateDir);
        const qint32 session = other.OpenSession();
        otherId = other.GetRepositoryId(session);
        other.CloseSession(session);
    }
    {
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        const qint32 session = agent->OpenSession();
        const QString reposId = agent->GetRepositoryId(session);
        TOxCvItemRec root;
        root.Id = OxRootItemId;
        agent->WriteItemRec(session, root);
        for (bool enabled : { true, false }) {
            TOxCvItemRec item;
            item.ItemType = 13;
            agent->WriteItemRec(session, item);
            TOxCvLocalRepositoryItemRec rec { item.Id, enabled ? otherDir : dbDir, privateDir, QString(), enabled };
            agent->WriteLocalRepositoryRec(session, rec);
            TOxCvRelshipRec rel;
            rel.FromItem = MakeRQId(reposId, OxRootItemId);
            rel.ToItem = MakeRQId(reposId, item.Id);
            agent->WriteRelshipRec(session, rel);
        }
        agent->CloseSession(session);
    }
    controller->OpenDefaultRepository(values);
    EXPECT_NE(controller->FindInfoSvcs(otherId), nullptr);
    EXPECT_EQ(indexService->GetRegisteredCount(), 2);
    const QString defaultId = controller->GetDefaultRepositoryId();
    controller->RemoveRepository(defaultId);
    EXPECT_TRUE(controller->GetDefaultRepositoryId().isEmpty());
    EXPECT_EQ(controller->FindInfoSvcs(defaultId), nullptr);
    EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    controller->RemoveRepository(defaultId);
    EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    controller->RemoveRepository(otherId);
    EXPECT_EQ(indexService->GetRegisteredCount(), 0);
}

TEST_F(RepositoriesCtlrTest, RefusedAndServerRepositoriesRaise)
{
    controller->OnBeforeAddRepository = [](const TOxRepositoryValues&, bool& proceed, QString&) { proceed = false; };
    EXPECT_EQ(OxMessageOf<EOxCvRepositoriesCtlrException>([&] { controller->AddRepository(values); }),
        QStringLiteral("Unable to add local repository from folder \"%1\"").arg(dbDir));
    controller->OnBeforeAddRepository = nullptr;
    TOxRepositoryValues server;
    server.IsServer = true;
    server.HostName = QStringLiteral("example.org");
    EXPECT_TRUE(OxMessageOf<EOxCvRepositoriesCtlrException>([&] { controller->AddRepository(server); })
                    .startsWith(QStringLiteral("Unable to add server repository for host example.org")));
}

// Removing a repository while the indexing thread runs waits for it to let go
// of its session, and a controller going away lets go of the rest.
TEST_F(RepositoriesCtlrTest, TheRunningIndexServiceReleasesRemovedRepositories)
{
    controller->OpenDefaultRepository(values);
    const QString defaultId = controller->GetDefaultRepositoryId();
    auto agent = controller->FindInfoSvcs(defaultId)->GetRepository();
    const qint32 session = agent->OpenSession();
    indexService->Initialize(session);
    indexService->Start();
    ASSERT_EQ(indexService->GetRegisteredCount(), 1);
    controller->RemoveRepository(defaultId);
    EXPECT_EQ(indexService->GetRegisteredCount(), 0);
    EXPECT_EQ(controller->FindInfoSvcs(defaultId), nullptr);

    EXPECT_EQ(controller->AddRepository(values), defaultId);
    EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    controller.reset();
    EXPECT_EQ(indexService->GetRegisteredCount(), 0);
    indexService->Shutdown();
    agent->CloseSession(session);
}

} // namespace
