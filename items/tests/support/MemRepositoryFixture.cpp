/*
 * Builds a whole repository in memory so tests can create, commit and read back items without a
 * real store. The constructor wires an agent to the information services, installs a substitute
 * controller when the repository must not be the default one, and enables the services. It then
 * opens a first session and forgets what that setup produced. Later reads, commits and discards go
 * through the services with the handle Session() answers. The controller is global state, so the
 * destructor closes the sessions and puts the previous one back.
 */
#include "MemRepositoryFixture.h"

#include "OxUToolsDate.h"
#include "OxUToolsText.h"

TOxMemTestItem::TOxMemTestItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, quint8 itemType)
    : TOxCvItem(context, infoSvcs)
    , FItemType(itemType)
{
}

TOxMemTestExtension::TOxMemTestExtension(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, quint8 extnType)
    : TOxCvExtension(context, infoSvcs)
    , FExtnType(extnType)
{
}

void RegisterMemTestItemClass(quint8 itemType)
{
    if (IsCvItemClassRegistered(itemType))
        return;
    // The code is captured by value because the factory is kept by the registry and runs long
    // after this call has returned.
    RegisterCvItemClass(itemType, [itemType](TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) {
        return std::static_pointer_cast<IOxCvItem>(std::make_shared<TOxMemTestItem>(context, infoSvcs, itemType));
    });
}

void RegisterMemTestExtnClass(quint8 extnType)
{
    if (IsCvExtnClassRegistered(extnType))
        return;
    RegisterCvExtnClass(extnType, [extnType](TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) {
        return std::static_pointer_cast<IOxCvExtension>(
            std::make_shared<TOxMemTestExtension>(context, infoSvcs, extnType));
    });
}

namespace {

// A controller whose default repository is another one.
class TOxNotDefaultCtlr : public TOxCvRepositoriesCtlr {
public:
    explicit TOxNotDefaultCtlr(TOxInfoSvcs* infoSvcs)
        : FInfoSvcs(infoSvcs)
    {
    }
    TOxInfoSvcs* FindInfoSvcs(const QString& repositoryId) override
    {
        // Knows just the one repository; another id gets null. The services are borrowed from the
        // fixture, which owns both objects.
        return repositoryId == FInfoSvcs->GetRepositoryId() ? FInfoSvcs : nullptr;
    }
    // A fixed id, so the fixture's repository counts as not default as long as its own id differs
    // from this one.
    QString GetDefaultRepositoryId() override { return QStringLiteral("{00000000-0000-0000-0000-000000000001}"); }

private:
    TOxInfoSvcs* FInfoSvcs;
};

} // namespace

TOxMemRepositoryFixture::TOxMemRepositoryFixture(const TOxMemRepositoryOptions& options)
{
    // Has to come before the first session, which already creates system items and needs a class
    // for type 0.
    RegisterMemTestItemClass(0);
    Agent = std::make_shared<TOxMemRepositoryAgent>(options.RepositoryId);
    // No cleaner thread: a test's caches change only when the test says so.
    TOxInfoSvcsTiming timing;
    timing.StartCleaner = false;
    InfoSvcs = std::make_unique<TOxReposInfoSvcs>(Agent, timing);
    if (!options.IsDefaultRepository) {
        // Installed before the services are enabled and the first session opens, since that
        // session decides which system folders to make.
        FController = std::make_unique<TOxNotDefaultCtlr>(InfoSvcs.get());
        FPreviousController = GetRepositoriesCtlr();
        SetRepositoriesCtlr(FController.get());
    }
    InfoSvcs->OnChange = [this](TOxInfoSvcs*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor) {
        // The descriptor is destroyed when this callback ends, so the items are copied rather than
        // pointed to.
        for (int i = 0; i < descriptor->Items.GetCount(); ++i)
            DeliveredChanges.append(*descriptor->Items.GetItem(i));
    };
    InfoSvcs->SetEnabled(true);
    Context = std::make_unique<TOxAllRepositoriesContext>();
    // The first session makes the system items; tests start after that.
    Session();
    // Notices and logged writes from the setup are dropped, so a test counts only its own.
    DeliveredChanges.clear();
    Agent->ClearWriteLog();
}

TOxMemRepositoryFixture::~TOxMemRepositoryFixture()
{
    // Sessions are closed here, in the body, while the services and the agent still exist; the
    // members are destroyed only afterwards.
    for (const std::shared_ptr<TOxAllRepositoriesContext>& context : FOtherContexts)
        context->CloseAllSessions();
    Context->CloseAllSessions();
    if (FController)
        SetRepositoriesCtlr(FPreviousController);
}

qint32 TOxMemRepositoryFixture::Session()
{
    return Context->GetSessionHandle(InfoSvcs.get());
}

QString TOxMemRepositoryFixture::RepositoryId() const
{
    return Agent->GetReposId();
}

std::shared_ptr<IOxCvItem> TOxMemRepositoryFixture::Root()
{
    return GetItem(OxRootItemId);
}

std::shared_ptr<IOxCvItem> TOxMemRepositoryFixture::CreateRoot()
{
    // An existing root is returned untouched, and nothing is committed in that case.
    if (std::shared_ptr<IOxCvItem> root = Root())
        return root;
    const std::shared_ptr<IOxCvItem> root = Context->CreateItem(InfoSvcs.get(), 0);
    root->SetLoaded(true);
    // The root gets the fixed id that Root() looks up, where NewItem makes a new GUID. The id is
    // set before the item is reported as new.
    root->SetId(OxRootItemId);
    root->NotifyChanged(OxChangeKindNew, true);
    root->SetChildrenSortStyle(1);
    root->SetCreatedTimestamp(NowUtc());
    // Commits everything pending in the session, so changes a test queued before this call are
    // written along with the root.
    Commit();
    return root;
}

std::shared_ptr<IOxCvItem> TOxMemRepositoryFixture::NewItem(quint8 itemType)
{
    const std::shared_ptr<IOxCvItem> item = Context->CreateItem(InfoSvcs.get(), itemType);
    item->SetLoaded(true);
    item->SetId(NewGUIDString());
    item->NotifyChanged(OxChangeKindNew, true);
    item->SetCreatedTimestamp(NowUtc());
    return item;
}

std::shared_ptr<IOxCvItem> TOxMemRepositoryFixture::NewChild(const std::shared_ptr<IOxCvItem>& parent, quint8 itemType,
    const QString& caption, std::shared_ptr<IOxCvRelationship>* relationship)
{
    const std::shared_ptr<IOxCvItem> item = NewItem(itemType);
    // Adding through the parent's child relationships creates the holding link; the caption
    // belongs to that link and not to the item.
    std::shared_ptr<IOxCvRelationship> link = parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption);
    if (relationship != nullptr)
        *relationship = link;
    return item;
}

std::shared_ptr<IOxCvItem> TOxMemRepositoryFixture::NewFolder(
    const std::shared_ptr<IOxCvItem>& parent, const QString& caption, std::shared_ptr<IOxCvRelationship>* relationship)
{
    return NewChild(parent, 0, caption, relationship);
}

std::shared_ptr<IOxCvItem> TOxMemRepositoryFixture::GetItem(const QString& entityId, bool reload)
{
    return InfoSvcs->GetItem(Session(), entityId, reload);
}

std::shared_ptr<IOxCvRelationship> TOxMemRepositoryFixture::GetRelationship(const QString& entityId, bool reload)
{
    return InfoSvcs->GetRelationship(Session(), entityId, reload);
}

std::shared_ptr<IOxCvExtension> TOxMemRepositoryFixture::GetExtension(const QString& entityId, bool reload)
{
    return InfoSvcs->GetExtension(Session(), entityId, reload);
}

void TOxMemRepositoryFixture::Commit()
{
    InfoSvcs->CommitPendingUpdates(Session());
}

void TOxMemRepositoryFixture::Discard()
{
    InfoSvcs->DiscardPendingUpdates(Session());
}

TOxAllRepositoriesContext& TOxMemRepositoryFixture::NewContext()
{
    // The list holds shared pointers, so the returned reference stays valid when later calls make
    // the list grow.
    FOtherContexts.append(std::make_shared<TOxAllRepositoriesContext>());
    return *FOtherContexts.last();
}
