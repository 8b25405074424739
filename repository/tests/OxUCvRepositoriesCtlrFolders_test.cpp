/*
 * Encrypts a repository folder, opens it as the controller's default repository and then adds the
 * same folder again under three spellings. The password callback counts its calls, so opening the
 * folder a second time would show as another prompt. The repository id, the agent object and the
 * number of repositories registered with the index service have to stay the same as well.
 */
#include "OxTestSupport.h"
#include "OxUCvFolderItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUDBCrypt.h"
#include "OxUIndexService.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A folder the controller lists already is not opened a second time: no
// second agent (with its own keyword merge on the same files), so the user
// of an encrypted repository is not asked for its password again.
class RepositoriesCtlrFolders : public AgentFoldersTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        RegisterCvFolderItemClass();
        MakeFolders();
        indexService = std::make_unique<TOxIndexService>();
        controller = std::make_unique<TOxCvRepositoriesController>();
        controller->SetIndexService(indexService.get());
        values.DBDirectory = dbDir;
        values.TmpDirectory = privateDir;
    }

    void TearDown() override
    {
        // The controller was given a raw pointer to the index service, so it has to go first.
        controller.reset();
        indexService.reset();
    }

    std::unique_ptr<TOxIndexService> indexService;
    std::unique_ptr<TOxCvRepositoriesController> controller;
    TOxRepositoryValues values;
};

TEST_F(RepositoriesCtlrFolders, AddingAListedFolderAgainUsesTheAgentThatIsOpen)
{
    const QString secret = QStringLiteral("lantern");
    {
        // The block ends the agent and its session before the folder is encrypted.
        TOxCvRepositoryAgentLocal agent;
        agent.SetDBDirectory(dbDir);
        agent.SetPrivateDir(privateDir);
        agent.CloseSession(agent.OpenSession());
    }
    TOxDBCrypt(dbDir).Run(QString(), secret);
    int prompts = 0;
    controller->OnPassword = [&](const QString&, bool& continueFlag, QString& password) {
        ++prompts;
        continueFlag = true;
        password = secret;
    };
    controller->OpenDefaultRepository(values);
    ASSERT_EQ(prompts, 1);
    const QString id = controller->GetDefaultRepositoryId();
    const auto open = controller->FindInfoSvcs(id)->GetRepository();

    // The last spelling leads back to the same folder only while dbDir's own name is "db".
    for (const QString& spelling : { dbDir, dbDir + QStringLiteral("/./"), dbDir + QStringLiteral("/../db") }) {
        SCOPED_TRACE(spelling.toStdString());
        TOxRepositoryValues again = values;
        again.DBDirectory = spelling;
        EXPECT_EQ(controller->AddRepository(again), id);
        EXPECT_EQ(prompts, 1) << "no second agent asked for the password";
        EXPECT_EQ(controller->FindInfoSvcs(id)->GetRepository(), open);
        EXPECT_EQ(indexService->GetRegisteredCount(), 1);
    }
}

} // namespace
