/*
 * Stands in front of the command services in use and passes calls on to them, except for the
 * rights and captions a test has listed as refused. The constructor installs it and the destructor
 * puts the previous services back, so nested instances must go in reverse order.
 */
#include "support/OxRefusingCmdServices.h"

TOxRefusingCmdServices::TOxRefusingCmdServices()
    : FPrevious(GetCmdServices())
{
    SetCmdServices(this);
}

TOxRefusingCmdServices::~TOxRefusingCmdServices()
{
    SetCmdServices(FPrevious);
}

std::shared_ptr<IOxCvItem> TOxRefusingCmdServices::FindItem(const TOxRQId& itemRQId, bool bypassCache)
{
    return FPrevious->FindItem(itemRQId, bypassCache);
}

std::shared_ptr<IOxCvRelationship> TOxRefusingCmdServices::FindRelship(const TOxRQId& relshipRQId, bool bypassCache)
{
    return FPrevious->FindRelship(relshipRQId, bypassCache);
}

std::shared_ptr<IOxCvItem> TOxRefusingCmdServices::FindItemInContext(
    TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache)
{
    return FPrevious->FindItemInContext(context, itemRQId, bypassCache);
}

bool TOxRefusingCmdServices::CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights)
{
    // One shared bit is enough: with 6 refused, asking for 3 fails and asking for 1 is passed on.
    if ((Refused.value(item->GetId()) & rights) != 0)
        return false;
    return FPrevious->CheckItemAccess(item, rights);
}

void TOxRefusingCmdServices::CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent,
    const QString& caption, std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
    const QString& entityId)
{
    // Thrown before the call is passed on, so nothing has been created.
    if (RefusedCaptions.contains(caption))
        throw EOxCmdHException(QStringLiteral("Error creating new item. Access denied."), 200);
    FPrevious->CreateChildItem(itemType, parent, caption, item, relationship, entityId);
}

void TOxRefusingCmdServices::CommitUpdates()
{
    FPrevious->CommitUpdates();
}

void TOxRefusingCmdServices::DiscardUpdates()
{
    FPrevious->DiscardUpdates();
}
