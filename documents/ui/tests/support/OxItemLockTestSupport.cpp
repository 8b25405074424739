/*
 * Builds a lock extension for the item a relationship leads to and attaches it to that item,
 * without a commit.
 */
#include "OxItemLockTestSupport.h"

#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvLockExtn.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

void OxLockForCurrentUser(const std::shared_ptr<IOxCvRelationship>& place)
{
    auto item = FindItem(place->GetToItemRQId());
    auto extension = item->GetAllReposContext()->CreateExtension(item->GetInfoSvcs(), OxExtnTypeLock);
    extension->SetLoaded(true);
    extension->SetId(NewGUIDString());
    extension->SetItemId(item->GetId());
    extension->SetCreatedTimestamp(NowUtc());
    auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(extension);
    // The user is taken from the item's own repository; the lock also records the place it was
    // taken through.
    lock->SetUserId(GetReposUserId(item));
    lock->SetRelshipId(place->GetId());
    item->GetExtensions().Add(extension);
}
