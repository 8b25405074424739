/*
 * Builds item objects on top of a local agent: the agent opens on temporary folders, the
 * information services wrap the agent, and a repositories context holds a session on those
 * services. Item and extension helpers work through that context, and commits go to its session.
 * SetUp has to run first, because Session() dereferences the context and the services that Reopen
 * creates.
 */
#include "support/OxAgentItemsTestSupport.h"

#include "OxCvInclude.h"
#include "OxUCvFolderItem.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QDir>

void AgentItemsTest::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(MakeFolders());
    FOldTempDirectory = gTempDirectory;
    gTempDirectory = tempDir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(gTempDirectory));
    RegisterCvFolderItemClass();
    Reopen();
}

void AgentItemsTest::TearDown()
{
    // The global temp directory is put back last, so closing the sessions still sees the test's
    // own folder.
    CloseServices();
    LocalAgentTest::TearDown();
    gTempDirectory = FOldTempDirectory;
}

// Goes from the outermost layer inwards: sessions end while the services they run on still exist.
// It does nothing when nothing is open, so Reopen can call it the first time too.
void AgentItemsTest::CloseServices()
{
    if (context)
        context->CloseAllSessions();
    context.reset();
    infoSvcs.reset();
}

void AgentItemsTest::Reopen()
{
    CloseServices();
    OpenAgent(0);
    infoSvcs = std::make_unique<TOxMemInfoSvcs>(agent);
    infoSvcs->SetEnabled(true);
    context = std::make_unique<TOxAllRepositoriesContext>();
    ASSERT_NE(Session(), 0);
}

qint32 AgentItemsTest::Session()
{
    return context->GetSessionHandle(infoSvcs.get());
}

void AgentItemsTest::Commit()
{
    infoSvcs->CommitPendingUpdates(Session());
}

IOxCvItemPtr AgentItemsTest::NewItem(quint8 itemType)
{
    const IOxCvItemPtr item = context->CreateItem(infoSvcs.get(), itemType);
    item->SetLoaded(true);
    item->SetId(NewGUIDString());
    item->NotifyChanged(OxChangeKindNew, true);
    item->SetCreatedTimestamp(NowUtc());
    return item;
}

IOxCvExtensionPtr AgentItemsTest::NewExtension(quint8 extnType)
{
    const IOxCvExtensionPtr extension = context->CreateExtension(infoSvcs.get(), extnType);
    extension->SetLoaded(true);
    extension->SetId(NewGUIDString());
    extension->SetCreatedTimestamp(NowUtc());
    return extension;
}
