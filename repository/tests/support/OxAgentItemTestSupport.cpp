#include "support/OxAgentItemTestSupport.h"

#include "OxUCvFolderItem.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

void TestCmdServices::CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent,
    const QString& caption, std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
    const QString& entityId)
{
    item = parent->GetAllReposContext()->CreateItem(parent->GetInfoSvcs(), itemType);
    item->SetLoaded(true);
    item->SetId(entityId.isEmpty() ? NewGUIDString() : entityId);
    item->NotifyChanged(OxChangeKindNew, true);
    item->SetCreatedTimestamp(NowUtc());
    relationship = parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption);
}

void AgentItemTest::SetUp()
{
    MakeFolders();
    // The system folders are made when the first session opens.
    RegisterCvFolderItemClass();
    OpenAgent(0);
    qputenv("CORVELLE_REGISTRY_ROOT", tempDir.filePath(QStringLiteral("registry")).toUtf8());
    infoSvcs = std::make_unique<TOxMemInfoSvcs>(agent);
    infoSvcs->SetEnsureSystemItems(true);
    infoSvcs->SetDefaultRepository(true);
    infoSvcs->SetEnabled(true);
    context = std::make_unique<TOxAllRepositoriesContext>();
    readers = std::make_unique<TOxAllRepositoriesContext>();
    SetCmdServices(&cmdServices);
    ASSERT_NE(Session(), 0);
    document.appendChild(document.createElement(QStringLiteral("Items")));
    const auto onError = [this](qint32 kind, const std::exception*, const QDomNode&, const QString&, qint32,
                             TOxExpImpControlObject&) {
        errorKinds << kind;
        return OxExpImpAnswerGoOn;
    };
    exportCtl.OnError = onError;
    importCtl.OnError = onError;
    importCtl.Items = nullptr;
}

void AgentItemTest::TearDown()
{
    SetCmdServices(nullptr);
    readers->CloseAllSessions();
    context->CloseAllSessions();
    infoSvcs.reset();
    LocalAgentTest::TearDown();
}

qint32 AgentItemTest::Session()
{
    return context->GetSessionHandle(infoSvcs.get());
}

std::shared_ptr<IOxCvItem> AgentItemTest::Root()
{
    return Get(QString(OxRootItemId));
}

std::shared_ptr<IOxCvItem> AgentItemTest::Get(const QString& id)
{
    return infoSvcs->GetItem(Session(), id);
}

std::shared_ptr<IOxCvItem> AgentItemTest::NewItem(quint8 itemType)
{
    std::shared_ptr<IOxCvItem> item = context->CreateItem(infoSvcs.get(), itemType);
    item->SetLoaded(true);
    item->SetId(NewGUIDString());
    item->NotifyChanged(OxChangeKindNew, true);
    item->SetCreatedTimestamp(NowUtc());
    return item;
}

std::shared_ptr<IOxCvItem> AgentItemTest::NewChild(
    const std::shared_ptr<IOxCvItem>& parent, quint8 itemType, const QString& caption)
{
    std::shared_ptr<IOxCvItem> item = NewItem(itemType);
    parent->GetChildRelationships().AddItem(
        item, OxNatureHolding, caption.isEmpty() ? item->GetId() : caption);
    return item;
}

void AgentItemTest::Commit()
{
    infoSvcs->CommitPendingUpdates(Session());
}

void AgentItemTest::Discard()
{
    infoSvcs->DiscardPendingUpdates(Session());
}

std::shared_ptr<IOxCvItem> AgentItemTest::Reload(const QString& id)
{
    const qint32 readerSession = readers->GetSessionHandle(infoSvcs.get());
    infoSvcs->ClearSessionCache(readerSession);
    return infoSvcs->GetItem(readerSession, id);
}

QDomElement AgentItemTest::Export(IOxCvItem& item)
{
    QDomElement element = document.createElement(QStringLiteral("CvItem"));
    document.documentElement().appendChild(element);
    QDomElement out;
    EXPECT_TRUE(item.WriteXML(element, out, &exportCtl, false));
    return element;
}

std::shared_ptr<IOxCvItem> AgentItemTest::Import(QDomElement& element, quint8 itemType, bool* readResult)
{
    std::shared_ptr<IOxCvItem> item = context->CreateItem(infoSvcs.get(), itemType);
    item->SetId(NewGUIDString());
    item->NotifyChanged(OxChangeKindNew, true);
    QDomElement out;
    const bool result = item->ReadXML(element, out, &importCtl);
    if (readResult)
        *readResult = result;
    return item;
}
