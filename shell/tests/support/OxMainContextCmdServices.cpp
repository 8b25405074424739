/*
 * Answers the command layer's look-ups and updates from the main context of the global data module
 * and the global repositories controller. Both are fetched anew on each call and may be absent;
 * look-ups then return null, and commit and discard do nothing. Creating an item leaves it pending
 * until CommitUpdates is called.
 */
#include "OxMainContextCmdServices.h"

#include "OxDataModule.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

TOxMainContextCmdServices::TOxMainContextCmdServices()
{
    // Services that are already installed stay in place; FInstalled records whether this object
    // took the slot.
    if (!GetCmdServices()) {
        SetCmdServices(this);
        FInstalled = true;
    }
}

TOxMainContextCmdServices::~TOxMainContextCmdServices()
{
    // Clears the slot just if it still holds this object, so that services installed later are not
    // removed.
    if (FInstalled && GetCmdServices() == this)
        SetCmdServices(nullptr);
}

TOxAllRepositoriesContext* TOxMainContextCmdServices::MainContext()
{
    return DM1() ? DM1()->MainContext() : nullptr;
}

TOxInfoSvcs* TOxMainContextCmdServices::InfoSvcs(const QString& reposId) const
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    return controller && !reposId.isEmpty() ? controller->FindInfoSvcs(reposId) : nullptr;
}

std::shared_ptr<IOxCvItem> TOxMainContextCmdServices::FindItem(const TOxRQId& itemRQId, bool bypassCache)
{
    return FindItemInContext(MainContext(), itemRQId, bypassCache);
}

std::shared_ptr<IOxCvRelationship> TOxMainContextCmdServices::FindRelship(const TOxRQId& relshipRQId, bool bypassCache)
{
    TOxInfoSvcs* infoSvcs = InfoSvcs(relshipRQId.ReposId);
    TOxAllRepositoriesContext* context = MainContext();
    if (!infoSvcs || !context || relshipRQId.EntityId.isEmpty())
        return nullptr;
    return infoSvcs->GetRelationship(context->GetSessionHandle(infoSvcs), relshipRQId.EntityId, bypassCache);
}

// InfoSvcs gives null for an empty repository id or a missing controller, so an incomplete id ends
// here and no session is asked for.
std::shared_ptr<IOxCvItem> TOxMainContextCmdServices::FindItemInContext(
    TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache)
{
    TOxInfoSvcs* infoSvcs = InfoSvcs(itemRQId.ReposId);
    if (!infoSvcs || !context || itemRQId.EntityId.isEmpty())
        return nullptr;
    return infoSvcs->GetItem(context->GetSessionHandle(infoSvcs), itemRQId.EntityId, bypassCache);
}

// The rights do not matter: an item in a local repository grants them all, and every other item,
// or null, grants none.
bool TOxMainContextCmdServices::CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights)
{
    Q_UNUSED(rights);
    TOxInfoSvcs* infoSvcs = item ? item->GetInfoSvcs() : nullptr;
    return infoSvcs && std::dynamic_pointer_cast<IOxCvRepositoryLocal>(infoSvcs->GetRepository()) != nullptr;
}

void TOxMainContextCmdServices::CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent,
    const QString& caption, std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
    const QString& entityId)
{
    // This check also catches a null parent, before it is used below. On refusal, item and
    // relationship keep what the caller had in them.
    if (!CheckItemAccess(parent, 4))
        throw EOxCmdHException(QStringLiteral("Error creating new item. Access denied."), 200);
    item = parent->GetAllReposContext()->CreateItem(parent->GetInfoSvcs(), itemType);
    item->SetLoaded(true);
    // A caller that needs to know the id beforehand passes its own; an empty one gets a new GUID.
    item->SetId(entityId.isEmpty() ? NewGUIDString() : entityId);
    item->NotifyChanged(OxChangeKindNew, true);
    item->SetCreatedTimestamp(NowUtc());
    relationship = parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption);
}

void TOxMainContextCmdServices::CommitUpdates()
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    // Covers the default repository alone; changes pending in another one are not committed here.
    TOxInfoSvcs* infoSvcs = controller ? InfoSvcs(controller->GetDefaultRepositoryId()) : nullptr;
    if (infoSvcs && MainContext())
        infoSvcs->CommitPendingUpdates(MainContext()->GetSessionHandle(infoSvcs));
}

void TOxMainContextCmdServices::DiscardUpdates()
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? InfoSvcs(controller->GetDefaultRepositoryId()) : nullptr;
    // Uses the same session as CommitUpdates, so it drops what that call would have stored.
    if (infoSvcs && MainContext())
        infoSvcs->DiscardPendingUpdates(MainContext()->GetSessionHandle(infoSvcs));
}
