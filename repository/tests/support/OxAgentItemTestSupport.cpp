/*
 * Gives item tests a running agent, a set of reader sessions and helpers that create, reload,
 * export and import items. SetUp redirects the global settings into the test's temporary folder
 * and ends with Reopen, which a test can call again to start over with new services.
 * CloseItemServices is the shared way down for both Reopen and TearDown.
 */
#include "support/OxAgentItemTestSupport.h"

#include "OxCvInclude.h"
#include "OxUCvFolderItem.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QDir>

void TestCmdServices::CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent,
    const QString& caption, std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
    const QString& entityId)
{
    item = parent->GetAllReposContext()->CreateItem(parent->GetInfoSvcs(), itemType);
    item->SetLoaded(true);
    // A caller that needs a known id passes it in; an empty one gets a new GUID. The id is set
    // before the item joins its parent below.
    item->SetId(entityId.isEmpty() ? NewGUIDString() : entityId);
    item->NotifyChanged(OxChangeKindNew, true);
    item->SetCreatedTimestamp(NowUtc());
    relationship = parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption);
}

void AgentItemTest::SetUp()
{
    // A failed ASSERT in a called function only leaves that function, so the macro is needed to
    // stop SetUp as well.
    ASSERT_NO_FATAL_FAILURE(MakeFolders());
    qputenv("CORVELLE_REGISTRY_ROOT", tempDir.filePath(QStringLiteral("registry")).toUtf8());
    FOldTempDirectory = gTempDirectory;
    gTempDirectory = tempDir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(gTempDirectory));
    RegisterCvFolderItemClass();
    SetCmdServices(&cmdServices);
    document.appendChild(document.createElement(QStringLiteral("Items")));
    // Records the kind of each error and lets the run go on, so a test can look at errorKinds
    // afterwards. Export and import share the handler and the list.
    const auto onError = [this](qint32 kind, const std::exception*, const QDomNode&, const QString&, qint32,
                             TOxExpImpControlObject&) {
        errorKinds << kind;
        return OxExpImpAnswerGoOn;
    };
    exportCtl.OnError = onError;
    importCtl.OnError = onError;
    importCtl.Items = nullptr;
    Reopen();
}

void AgentItemTest::TearDown()
{
    CloseItemServices();
    InfoSvcsTest::TearDown();
    // The registered pointer leads to a member of this fixture, so it has to be withdrawn before
    // the fixture is destroyed.
    SetCmdServices(nullptr);
    gTempDirectory = FOldTempDirectory;
}

// Can be called with nothing open, as in the first Reopen, and twice in a row: the session is set
// to 0 once closed and not closed again.
void AgentItemTest::CloseItemServices()
{
    if (readers)
        readers->CloseAllSessions();
    readers.reset();
    if (agent && session != 0)
        agent->CloseSession(session);
    session = 0;
}

void AgentItemTest::Reopen()
{
    // The old sessions belong to the old agent and must be closed before OpenServices runs.
    CloseItemServices();
    ASSERT_NO_FATAL_FAILURE(OpenServices(ManualTiming()));
    readers = std::make_unique<TOxAllRepositoriesContext>();
    session = agent->OpenSession();
    ASSERT_NE(session, 0);
    reposId = agent->GetReposId();
}

// An empty caption is replaced by the item's id.
IOxCvItemPtr AgentItemTest::NewChild(const IOxCvItemPtr& parent, quint8 itemType, const QString& caption)
{
    IOxCvItemPtr item = NewItem(itemType);
    parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption.isEmpty() ? item->GetId() : caption);
    return item;
}

IOxCvExtensionPtr AgentItemTest::NewExtension(quint8 extnType)
{
    const IOxCvExtensionPtr extension = context->CreateExtension(infoSvcs.get(), extnType);
    extension->SetLoaded(true);
    extension->SetId(NewGUIDString());
    extension->SetCreatedTimestamp(NowUtc());
    return extension;
}

IOxCvItemPtr AgentItemTest::Reload(const QString& id)
{
    const qint32 readerSession = readers->GetSessionHandle(infoSvcs.get());
    // Without this GetItem could answer from the session's cache, and the test wouldn't see what
    // was stored.
    infoSvcs->ClearSessionCache(readerSession);
    return infoSvcs->GetItem(readerSession, id);
}

QDomElement AgentItemTest::Export(IOxCvItem& item)
{
    QDomElement element = document.createElement(QStringLiteral("CvItem"));
    document.documentElement().appendChild(element);
    QDomElement out;
    // A failed export is reported, but the element is still returned. It stays under the
    // document's root, so later exports add to it.
    EXPECT_TRUE(item.WriteXML(element, out, &exportCtl, false));
    return element;
}

IOxCvItemPtr AgentItemTest::Import(QDomElement& element, quint8 itemType, bool* readResult)
{
    IOxCvItemPtr item = context->CreateItem(infoSvcs.get(), itemType);
    item->SetId(NewGUIDString());
    item->NotifyChanged(OxChangeKindNew, true);
    QDomElement out;
    const bool result = item->ReadXML(element, out, &importCtl);
    // The result is handed over and not checked here, so tests can also import elements that are
    // meant to fail.
    if (readResult)
        *readResult = result;
    return item;
}
