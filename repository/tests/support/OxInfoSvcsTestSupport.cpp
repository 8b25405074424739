/*
 * Runs the real information services over a local agent, with time under the test's control.
 * Opening builds agent, services and context in that order, and closing takes them down in
 * reverse. Change notices are copied into a shared list under a lock, because they arrive on the
 * committing thread. Item helpers work through the context's session, while a few others write or
 * read rows straight through the agent. The note variant wraps the same cycle in a temp directory
 * of its own.
 */
#include "support/OxInfoSvcsTestSupport.h"

#include "OxCvInclude.h"
#include "OxUCvFolderItem.h"
#include "OxUCvNoteItem.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

void InfoSvcsTest::SetUp()
{
    MakeFolders();
    RegisterCvFolderItemClass();
    OpenServices(ManualTiming());
}

TOxInfoSvcsTiming InfoSvcsTest::ManualTiming() const
{
    TOxInfoSvcsTiming timing;
    // The tick source shares the clock's counter, so it stays at 1000 until the test calls
    // Advance.
    timing.TickSource = clock.Source();
    timing.StartCleaner = false;
    return timing;
}

void InfoSvcsTest::OpenServices(const TOxInfoSvcsTiming& timing)
{
    CloseServices();
    agent = MakeAgent();
    agent->SetDBDirectory(dbDir);
    agent->SetPrivateDir(privateDir);
    infoSvcs = std::make_unique<TOxReposInfoSvcs>(agent, timing);
    infoSvcs->OnChange = [this](TOxInfoSvcs*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor) {
        std::lock_guard lock(deliveredLock);
        for (int i = 0; i < descriptor->Items.GetCount(); ++i)
            delivered.append(*descriptor->Items.GetItem(i));
    };
    infoSvcs->SetEnabled(true);
    context = std::make_unique<TOxAllRepositoriesContext>();
    ASSERT_NE(Session(), 0);
    // Drops the changes reported while the first session was opened, so a test starts with an
    // empty list.
    delivered.clear();
}

std::shared_ptr<TOxCvRepositoryAgentLocal> InfoSvcsTest::MakeAgent()
{
    return std::make_shared<TOxCvRepositoryAgentLocal>();
}

void InfoSvcsTest::TearDown()
{
    CloseServices();
}

void NoteInfoSvcsTest::SetUp()
{
    RegisterCvNoteItemClass();
    ASSERT_TRUE(pendingDir.isValid());
    oldTempDirectory = gTempDirectory;
    // Switched before the services open and restored after they close, so they spend their whole
    // life on the test's folder.
    gTempDirectory = pendingDir.path();
    InfoSvcsTest::SetUp();
}

void NoteInfoSvcsTest::TearDown()
{
    InfoSvcsTest::TearDown();
    gTempDirectory = oldTempDirectory;
}

void InfoSvcsTest::CloseServices()
{
    // Other contexts hold sessions on the same services, so they are closed before the services
    // go.
    for (const std::shared_ptr<TOxAllRepositoriesContext>& other : otherContexts)
        other->CloseAllSessions();
    otherContexts.clear();
    if (context)
        context->CloseAllSessions();
    context.reset();
    infoSvcs.reset();
    agent.reset();
}

TOxAllRepositoriesContext& InfoSvcsTest::NewContext()
{
    // Held by pointer, so the returned reference survives the list growing. It ends with the next
    // CloseServices, which OpenServices also calls.
    otherContexts.append(std::make_shared<TOxAllRepositoriesContext>());
    return *otherContexts.last();
}

QString InfoSvcsTest::WriteUnknownChild(const IOxCvItemPtr& parent)
{
    // Two rows are written past the item classes: the item, then the link naming its id. The
    // parent object is not told about its new child.
    TOxCvItemRec unknown;
    unknown.ItemType = 250;
    agent->WriteItemRec(Session(), unknown);
    TOxCvRelshipRec link;
    link.FromItem = MakeRQId(agent->GetReposId(), parent->GetId());
    link.ToItem = MakeRQId(agent->GetReposId(), unknown.Id);
    agent->WriteRelshipRec(Session(), link);
    return unknown.Id;
}

IOxCvItemPtr InfoSvcsTest::NewItem(quint8 itemType, const IOxCvItemPtr& parent, const QString& caption,
    std::shared_ptr<IOxCvRelationship>* relationship, quint8 nature)
{
    IOxCvItemPtr item = context->CreateItem(infoSvcs.get(), itemType);
    item->SetLoaded(true);
    item->SetId(NewGUIDString());
    // The item already has its id and counts as loaded when it is announced as new.
    item->NotifyChanged(OxChangeKindNew, true);
    item->SetCreatedTimestamp(NowUtc());
    if (parent) {
        std::shared_ptr<IOxCvRelationship> link = parent->GetChildRelationships().AddItem(item, nature, caption);
        // Without a parent no link is made and the caller's pointer stays as it was.
        if (relationship)
            *relationship = link;
    }
    return item;
}

bool InfoSvcsTest::IsStored(const QString& itemId)
{
    // A separate session asks the agent directly, so the answer does not come from an item object
    // held by the services.
    const qint32 probe = agent->OpenSession();
    TOxCvItemRec rec;
    const bool found = agent->ReadItemRec(probe, itemId, rec);
    agent->CloseSession(probe);
    return found;
}
