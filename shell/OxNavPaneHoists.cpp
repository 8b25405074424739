/*
 * Opens extra navigation trees and keeps their records in the shared tree list, which this class
 * borrows and does not own. A lookup walks that list afresh each time, so no second collection can
 * fall out of step with it. A record enters the list once its model is filled, and leaves it
 * through Close.
 */
#include "OxNavPaneHoists.h"

#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"

TOxHoists::TOxHoists(TOxNavTreeList& list, TOxNavTreeSource& source)
    : FList(list)
    , FSource(source)
{
}

TOxNavTreeRec* TOxHoists::Hoist(const TOxRQId& relshipId)
{
    for (TOxNavTreeRec* rec : Records())
        if (rec->RootRelshipId == relshipId)
            return rec;
    const auto relship = FSource.FindRelship(relshipId);
    if (!relship)
        RaiseItemNotFound(relshipId);
    auto rec = std::make_unique<TOxNavTreeRec>();
    rec->RootRelshipId = relshipId;
    rec->RootItemId = relship->GetToItemRQId();
    rec->TreeModel = std::make_unique<TOxNavTreeModel>();
    rec->TreeModel->SetSource(&FSource);
    // The model needs its source, and the observer its model, before the tree is populated.
    rec->Observer = std::make_unique<TOxNavTreeObserver>(&FList, &FSource);
    rec->Observer->SetTreeModel(rec->TreeModel.get());
    rec->TreeModel->PopulateNavTree(rec->RootItemId);
    // Until this release the unique_ptr frees the record if populating throws.
    TOxNavTreeRec* added = rec.release();
    FList.Add(added);
    return added;
}

QList<TOxNavTreeRec*> TOxHoists::Records() const
{
    QList<TOxNavTreeRec*> records;
    for (int i = 0; i < FList.Count(); ++i) {
        TOxNavTreeRec* rec = FList.GetItem(i);
        if (rec && !rec->RootRelshipId.EntityId.isEmpty())
            records.append(rec);
    }
    return records;
}

TOxNavTreeRec* TOxHoists::RecordOfTab(const QObject* tabSheet) const
{
    const int index = tabSheet ? FList.IndexOfHoistTab(tabSheet) : -1;
    return index >= 0 ? FList.GetItem(index) : nullptr;
}

void TOxHoists::Close(TOxNavTreeRec* rec)
{
    for (int i = 0; i < FList.Count(); ++i)
        if (FList.GetItem(i) == rec) {
            // Deleting shifts the later indexes, so the loop must end here. A record not in the
            // list is ignored.
            FList.Delete(i);
            return;
        }
}

void TOxHoists::TabActivated(TOxNavTreeRec* rec)
{
    if (!rec || !rec->NeedsRebuild || !rec->TreeModel)
        return;
    if (FSource.FindItem(rec->RootItemId))
        rec->TreeModel->PopulateNavTree(rec->RootItemId);
    else
        rec->TreeModel->ClearNodes();
    rec->NeedsRebuild = false;
}
