/*
 * Walks what hangs off one item and adds to it, checking captions as it goes. The iterators fetch
 * a list of ids in First and load the objects one by one in Next, so filtering happens during the
 * walk; related items are found by running a relationship walk and looking up the far end of each
 * link. A new relationship passes self-link, repository and caption checks before it is queued as
 * new. The caption check uses a case-folded index that holds only while its stamp equals the
 * item's current relationships stamp, and adding a child through AddNew can carry the index
 * forward instead of forcing a rebuild. The remaining code finds items in lists by
 * repository-qualified id and numbers captions until one is free.
 */
#include "OxUCvItemCollections.h"

#include "OxUCvCacheIdLists.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QRegularExpression>

namespace {

// The mask of one nature; 0 for a nature no mask can name.
quint8 NatureMask(quint8 nature)
{
    // Nature 2 gives 4 and nature 7 gives 128, the highest bit a quint8 holds. The bound also
    // keeps large values away from the shift, which is undefined from 32 on.
    return nature <= 7 ? quint8(1u << nature) : 0;
}

bool NatureInMask(quint8 nature, quint8 natures)
{
    // An empty mask lets even a nature above 7 through; under any other mask such a nature has no
    // bit and never matches. Mask 6, for example, accepts natures 1 and 2 and rejects 0.
    return natures == 0 || (NatureMask(nature) & natures) != 0;
}

[[noreturn]] void RaiseTitleEmpty()
{
    throw EOxRepositoryException(QStringLiteral("Error: Title may not be empty"), reInvalidParameter);
}

// The item with this RQId: from the given information services when it lives
// in their repository, otherwise from the open repository that holds it.
// Null when it cannot be found.
std::shared_ptr<IOxCvItem> FindItemByRQId(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const TOxRQId& rqId)
{
    if (context == nullptr || infoSvcs == nullptr || rqId.EntityId.isEmpty())
        return nullptr;
    TOxInfoSvcs* owner = infoSvcs;
    if (rqId.ReposId != infoSvcs->GetRepositoryId()) {
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        owner = controller != nullptr ? controller->FindInfoSvcs(rqId.ReposId) : nullptr;
        if (owner == nullptr)
            return nullptr;
    }
    // The session must come from the services that own the item, which may not be the ones passed
    // in. A handle of 0 is treated as no session, so the item counts as not found.
    const qint32 session = context->GetSessionHandle(owner);
    if (session == 0)
        return nullptr;
    return owner->GetItem(session, rqId.EntityId);
}

// Asked for again at each First and Next rather than kept in the iterators, so a walk does not
// cling to a handle between calls.
qint32 SessionOf(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
{
    return context->GetSessionHandle(infoSvcs);
}

} // namespace

// Both pointers are kept without ownership and must outlive the iterator; they are tested here
// because First and Next use them untested. A walk has to begin with First: until then the id list
// is empty and the position is -1, so IsDone answers false although there is no current entry.
TOxCvItemRelshipsIterator::TOxCvItemRelshipsIterator(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId, quint8 natures, quint8 directions)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
    , FItemId(itemId)
    , FNatures(natures)
    , FDirections(directions)
{
    if (context == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Relationships iterator has been passed an invalid All Repositories Context object"),
            reSystemError);
    if (infoSvcs == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Relationships iterator has been passed an invalid Info Services object."), reSystemError);
}

// Fetches the ids afresh, so a second call restarts the walk and takes in relationships added
// since the first.
void TOxCvItemRelshipsIterator::First()
{
    FIds.clear();
    FInfoSvcs->GetItemRelshipIds(SessionOf(FContext, FInfoSvcs), FItemId, FIds);
    // Next steps forward before it reads, so -1 makes it begin at index 0. First thus lands on the
    // first relationship that passes the filters, not simply on the first id.
    FPosition = -1;
    Next();
}

// Loads relationships until one passes both filters. The current one is dropped at the start, so
// running off the end leaves null behind; further calls only push the position higher and IsDone
// stays true.
void TOxCvItemRelshipsIterator::Next()
{
    FCurrent.reset();
    const qint32 session = SessionOf(FContext, FInfoSvcs);
    while (++FPosition < FIds.size()) {
        std::shared_ptr<IOxCvRelationship> relationship = FInfoSvcs->GetRelationship(session, FIds.at(FPosition));
        if (!relationship)
            continue;
        if (!NatureInMask(relationship->GetRelationshipNature(), FNatures))
            continue;
        // Entity ids alone: the ends of a reference may lie in another repository.
        const bool leadsFrom
            = (FDirections & OxDirectionsFromItem) != 0 && relationship->GetFromItemRQId().EntityId == FItemId;
        const bool leadsTo
            = (FDirections & OxDirectionsToItem) != 0 && relationship->GetToItemRQId().EntityId == FItemId;
        // With both direction bits set, either end may match; with one bit set, a link running the
        // other way is skipped.
        if (leadsFrom || leadsTo) {
            FCurrent = std::move(relationship);
            return;
        }
    }
}

std::shared_ptr<IOxCvRelationship> TOxCvItemRelshipsIterator::GetCurrent() const
{
    return FCurrent;
}

bool TOxCvItemRelshipsIterator::IsDone() const
{
    // A match at the last index still answers false, so a loop handles the last entry before it
    // stops.
    return FPosition >= FIds.size();
}

// Has no pointer checks of its own, because building FRelships raises when the context or the
// services are missing. FRelships filters by entity id alone, while the full RQId is kept for
// FindItem to tell which end is this item.
TOxRelatedItemsIterator::TOxRelatedItemsIterator(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs,
    const TOxRQId& itemRQId, quint8 natures, quint8 directions)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
    , FItemRQId(itemRQId)
    , FNatures(natures)
    , FDirections(directions)
    , FRelships(context, infoSvcs, itemRQId.EntityId, natures, directions)
{
}

void TOxRelatedItemsIterator::First()
{
    FRelships.First();
    FindItem();
}

void TOxRelatedItemsIterator::Next()
{
    FRelships.Next();
    FindItem();
}

std::shared_ptr<IOxCvItem> TOxRelatedItemsIterator::GetCurrent() const
{
    return FCurrent;
}

bool TOxRelatedItemsIterator::IsDone() const
{
    // FindItem stops either on a found item or at the end of FRelships, so once First has run, the
    // inner walk being done and FCurrent being null go together.
    return FRelships.IsDone();
}

// Starts at the relationship FRelships stands on and moves on only when its far end cannot be
// found. First and Next must therefore position FRelships before calling it, or the same item
// would come up again.
void TOxRelatedItemsIterator::FindItem()
{
    FCurrent.reset();
    while (!FRelships.IsDone()) {
        const std::shared_ptr<IOxCvRelationship> relationship = FRelships.GetCurrent();
        TOxRQId otherEnd;
        // With a single direction the far end is known from the mask. With both, the from end is
        // compared with this item: for item X, the link X to A yields A and the link B to X yields
        // B.
        if (FDirections == OxDirectionsFromItem)
            otherEnd = relationship->GetToItemRQId();
        else if (FDirections == OxDirectionsToItem)
            otherEnd = relationship->GetFromItemRQId();
        else if (SameRQId(relationship->GetFromItemRQId(), FItemRQId))
            otherEnd = relationship->GetToItemRQId();
        else
            otherEnd = relationship->GetFromItemRQId();
        FCurrent = FindItemByRQId(FContext, FInfoSvcs, otherEnd);
        if (FCurrent)
            return;
        FRelships.Next();
    }
}

TOxItemExtensionsIterator::TOxItemExtensionsIterator(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId, quint32 types)
    : FContext(context)
    , FInfoSvcs(infoSvcs)
    , FItemId(itemId)
    , FTypes(types)
{
    if (context == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Extensions iterator has been passed an invalid All Repositories Context object"),
            reSystemError);
    if (infoSvcs == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Extensions iterator has been passed an invalid Info Services object."), reSystemError);
}

void TOxItemExtensionsIterator::First()
{
    FIds.clear();
    FInfoSvcs->GetItemExtnIds(SessionOf(FContext, FInfoSvcs), FItemId, FIds);
    FPosition = -1;
    Next();
}

void TOxItemExtensionsIterator::Next()
{
    FCurrent.reset();
    const qint32 session = SessionOf(FContext, FInfoSvcs);
    while (++FPosition < FIds.size()) {
        std::shared_ptr<IOxCvExtension> extension = FInfoSvcs->GetExtension(session, FIds.at(FPosition));
        if (!extension)
            continue;
        const quint8 type = extension->GetExtnType();
        // Types above 31 have no bit in the mask and are ruled out before the shift, which would
        // be undefined for them; an empty mask still lets them through. Mask 5, for example,
        // accepts types 0 and 2.
        if (FTypes != 0 && (type > 31 || (FTypes & (1u << type)) == 0))
            continue;
        FCurrent = std::move(extension);
        return;
    }
}

std::shared_ptr<IOxCvExtension> TOxItemExtensionsIterator::GetCurrent() const
{
    return FCurrent;
}

bool TOxItemExtensionsIterator::IsDone() const
{
    return FPosition >= FIds.size();
}

TOxCvRelationships::TOxCvRelationships(IOxCvItem* item, quint8 direction)
    : FItem(item)
    , FDirection(direction)
{
}

// Walks and loads every relationship on each call, as no count is kept. Ids whose relationship is
// no longer found are left out, so the result can be lower than the number of ids.
qint32 TOxCvRelationships::GetCount()
{
    qint32 count = 0;
    const auto iterator = GetIterator(0);
    for (iterator->First(); !iterator->IsDone(); iterator->Next())
        ++count;
    return count;
}

quint8 TOxCvRelationships::GetCaptionPolicy(quint8 nature) const
{
    switch (nature) {
    case OxNatureEmbedding:
        return FEmbeddingPolicy;
    case OxNatureReference:
        return FReferencePolicy;
    default:
        return FHoldingPolicy;
    }
}

// The empty test comes before the policy, so an empty caption is refused even where duplicates are
// allowed. Duplicates are sought only within the same nature: a holding child "Plan" does not
// stand in the way of a reference "Plan".
bool TOxCvRelationships::CheckCaption(QString& caption, quint8 nature)
{
    if (caption.isEmpty())
        RaiseTitleEmpty();
    const quint8 policy = GetCaptionPolicy(nature);
    if (policy == OxCaptionPolicyAllow)
        return true;
    // A nature no mask can name is never among the children iterated.
    const quint8 natures = NatureMask(nature);
    if (natures == 0 || !ChildCaptionTaken(caption, natures))
        return true;
    switch (policy) {
    case OxCaptionPolicyRefuse:
        throw EOxRepositoryException(
            QStringLiteral("Error: An item with caption \"%1\" already exists.").arg(caption), reInvalidParameter);
    case OxCaptionPolicyAppendNumber:
        // The caption is changed in place, so the caller must go on with the new text: when only
        // "Plan" is taken, it becomes "Plan (2)". The null argument means that no child is left
        // out of the comparison.
        caption = MakeChildCaptionUnique(*FItem, caption, natures, nullptr);
        return true;
    // Any other policy value turns a duplicate down without raising. AddNew then answers null and
    // AddRelationship returns early.
    default:
        return false;
    }
}

// Only one index is kept, for one nature mask. Asking for another mask, or asking after the stamp
// has moved, walks all the children again, so a caller that alternates between masks pays for a
// walk each time.
bool TOxCvRelationships::ChildCaptionTaken(const QString& caption, quint8 natures)
{
    // Read before the walk: a change during it leaves the index stale.
    const TOxRelationshipsStamp stamp = OxRelationshipsStampOf(FItem->GetId());
    if (!CaptionIndexCurrent(stamp) || FCaptions->Natures != natures) {
        if (FCaptions) {
            // Valid is cleared before the walk and set again only at its end, so an exception
            // halfway leaves an index that the next call rebuilds instead of a partial one that
            // looks complete.
            FCaptions->Valid = false;
            FCaptions->Counts.clear();
        } else {
            FCaptions = std::make_unique<TCaptionIndex>();
        }
        // Asks the item for its child collection instead of walking this one, which may be the
        // parents' side.
        const auto iterator = FItem->GetChildRelationships().GetIterator(natures);
        for (iterator->First(); !iterator->IsDone(); iterator->Next())
            ++FCaptions->Counts[iterator->GetCurrent()->GetCaption().toCaseFolded()];
        FCaptions->Stamp = stamp;
        FCaptions->Natures = natures;
        FCaptions->Valid = true;
    }
    return FCaptions->Counts.contains(FCaptions->Folded(caption));
}

// Remembers the last caption only. The reference returned points at the member, so the next call
// with a different caption changes what it refers to; use it at once.
const QString& TOxCvRelationships::TCaptionIndex::Folded(const QString& caption)
{
    if (LastFolded.isNull() || caption != LastCaption) {
        LastCaption = caption;
        LastFolded = caption.toCaseFolded();
    }
    return LastFolded;
}

// False until the first build, while FCaptions is still null. The natures are not compared here,
// so a caller has to check them itself before it relies on the counts.
bool TOxCvRelationships::CaptionIndexCurrent(const TOxRelationshipsStamp& stamp) const
{
    return FCaptions && FCaptions->Valid && FCaptions->Stamp == stamp;
}

std::shared_ptr<IOxCvRelationship> TOxCvRelationships::AddNew(
    const TOxRQId& otherRQId, quint8 nature, const QString& caption, const QString& relationshipId)
{
    const TOxRQId ownRQId = FItem->GetRQId();
    if (SameRQId(otherRQId, ownRQId))
        throw EOxRepositoryException(
            QStringLiteral("Cannot created a relationship between an item and itself"), reInvalidParameter);
    if ((nature == OxNatureHolding || nature == OxNatureEmbedding) && otherRQId.ReposId != ownRQId.ReposId)
        throw EOxRepositoryException(
            QStringLiteral("Cannot create a holding or embedding relationship between items in different repositories"),
            reInvalidOperation);
    // A working copy, because the append policy may renumber it; the relationship and the index
    // both take the checked text, not the caller's.
    QString checkedCaption = caption;
    if (!CheckCaptionFor(checkedCaption, nature, otherRQId))
        return nullptr;

    // The changes made below are this new child alone when no other thread
    // changed relationships meanwhile: the caption index then takes it in
    // and stays good.
    const QString ownId = FItem->GetId();
    const quint64 generationBefore = OxRelationshipsGeneration();
    const quint64 ownChangesBefore = OxRelationshipsChangesOfThisThread();
    // Has to be judged before InitNew, since the stamp read afterwards already includes the new
    // child. When it is true, FCaptions is known to exist.
    const bool indexCurrent = CaptionIndexCurrent(OxRelationshipsStampOf(ownId));
    std::shared_ptr<TOxCvRelationship> relationship
        = TOxCvRelationship::Create(FItem->GetAllReposContext(), FItem->GetInfoSvcs());
    const bool children = FDirection == DirectionChildren;
    // In the children collection this item is the from end; in the parents collection the two ends
    // swap.
    relationship->InitNew(relationshipId.isEmpty() ? NewGUIDString() : relationshipId, NowUtc(), checkedCaption,
        children ? ownRQId : otherRQId, children ? otherRQId : ownRQId, nature);
    // The stamp is read before the count: when no other thread changed
    // anything up to the count, the stamp holds this new child alone.
    const TOxRelationshipsStamp stampAfter = OxRelationshipsStampOf(ownId);
    const quint64 generationAfter = OxRelationshipsGeneration();
    // If the generation and this thread's own count both rose by 3, no other thread came in
    // between. A rise of 4 against 3 shows a foreign change; the index then keeps its old stamp,
    // and a later look-up that sees a different one rebuilds it.
    if (indexCurrent && FDirection == DirectionChildren
        && generationAfter - generationBefore == OxRelationshipsChangesOfThisThread() - ownChangesBefore) {
        // A child outside the index's natures leaves the counts alone, yet the stamp still moves
        // on, because the index remains right for the natures it covers.
        if (NatureInMask(nature, FCaptions->Natures))
            ++FCaptions->Counts[FCaptions->Folded(checkedCaption)];
        FCaptions->Stamp = stampAfter;
    }
    return relationship;
}

std::shared_ptr<IOxCvRelationship> TOxCvRelationships::AddItem(
    const std::shared_ptr<IOxCvItem>& otherItem, quint8 nature, const QString& caption, const QString& relationshipId)
{
    if (!otherItem)
        throw EOxRepositoryException(QStringLiteral("TOxCvRelationships.AddItem: Item is unassigned."), reSystemError);
    // The id must exist before AddNew, which builds the link from the item's RQId; without it the
    // far end would have no entity id.
    if (otherItem->GetId().isEmpty())
        otherItem->SetId(NewGUIDString());
    std::shared_ptr<IOxCvRelationship> relationship = AddNew(otherItem->GetRQId(), nature, caption, relationshipId);
    // The item is flagged and announced only once the link exists. When the caption check answers
    // false, the item keeps any id given above but is not announced as new here.
    if (relationship) {
        if (nature == OxNatureEmbedding && OxEmbeddingSetsIsEmbedded(otherItem->GetItemType()))
            otherItem->SetIsEmbedded(true);
        // Items already stored, or already reported as new, are not announced a second time.
        if (!otherItem->IsStored() && !otherItem->ReportedNewInHold())
            otherItem->NotifyChanged(OxChangeKindNew, true);
    }
    return relationship;
}

void TOxCvRelationships::AddRelationship(const std::shared_ptr<IOxCvRelationship>& relationship)
{
    if (!relationship)
        throw EOxRepositoryException(
            QStringLiteral("TOxCvRelationships.AddRelationship: Relationship is unassigned."), reSystemError);
    if (relationship->GetId().isEmpty())
        relationship->SetId(NewGUIDString());
    // Every check comes before the first setter: a setter queues the
    // relationship, and one that is refused must not be written at the next
    // commit.
    const TOxRQId ownRQId = FItem->GetRQId();
    const TOxRQId otherRQId
        = FDirection == DirectionChildren ? relationship->GetToItemRQId() : relationship->GetFromItemRQId();
    if (SameRQId(otherRQId, ownRQId))
        throw EOxRepositoryException(
            QStringLiteral("Error adding new relationship to relationship list. Item related to Self."),
            reInvalidParameter);
    const quint8 nature = relationship->GetRelationshipNature();
    if (otherRQId.ReposId != ownRQId.ReposId) {
        if (nature == OxNatureHolding)
            throw EOxRepositoryException(
                QStringLiteral("Cannot add a holding relationship between items in different repositories"),
                reInvalidOperation);
        if (nature == OxNatureEmbedding)
            throw EOxRepositoryException(
                QStringLiteral("Cannot add an embedding relationship between items in different repositories"),
                reInvalidOperation);
    }
    // The check may renumber this copy, so it is written back to the relationship further down,
    // once nothing can refuse the link any more.
    QString caption = relationship->GetCaption();
    if (!CheckCaptionFor(caption, nature, otherRQId))
        return;
    // This item's end is overwritten whatever it held before; only the far end is taken from the
    // relationship passed in.
    if (FDirection == DirectionChildren)
        relationship->SetFromItemRQId(ownRQId);
    else
        relationship->SetToItemRQId(ownRQId);
    relationship->SetCaption(caption);
    relationship->NotifyChanged(OxChangeKindNew, true);
}

std::shared_ptr<IOxInterfaceIterator<IOxCvRelationship>> TOxCvRelationships::GetIterator(quint8 natures)
{
    return FItem->GetRelationshipsIterator(natures, DirectionMask());
}

std::shared_ptr<IOxInterfaceIterator<IOxCvItem>> TOxCvRelationships::GetRelatedItemsIterator(quint8 natures)
{
    return FItem->GetRelatedItemsIterator(natures, DirectionMask());
}

// A child link has this item at its from end, so the children collection maps to the from mask and
// the parents collection to the to mask.
quint8 TOxCvRelationships::DirectionMask() const
{
    return FDirection == DirectionChildren ? OxDirectionsFromItem : OxDirectionsToItem;
}

std::shared_ptr<IOxCvItem> TOxCvRelationships::FindCaptionParent(const TOxRQId& otherRQId)
{
    return FindItemByRQId(FItem->GetAllReposContext(), FItem->GetInfoSvcs(), otherRQId);
}

bool TOxCvRelationships::CheckCaptionFor(QString& caption, quint8 nature, const TOxRQId& otherRQId)
{
    if (FDirection == DirectionChildren)
        return CheckCaption(caption, nature);
    // A link made from the parent side shows its caption among the other
    // item's children, so that is where duplicates are looked for, under the
    // other item's policies.
    if (caption.isEmpty())
        RaiseTitleEmpty();
    std::shared_ptr<IOxCvItem> parent = FindCaptionParent(otherRQId);
    // With no parent item to be found there are no siblings to compare with, so the link goes
    // ahead with its caption unchanged.
    if (!parent)
        return true;
    // Calls the child collection of the other item, so that item's caption index is the one used
    // or built. The local pointer holds the parent until the check is over.
    return parent->GetChildRelationships().CheckCaption(caption, nature);
}

TOxCvExtensions::TOxCvExtensions(IOxCvItem* item)
    : FItem(item)
{
}

void TOxCvExtensions::Add(const std::shared_ptr<IOxCvExtension>& extension)
{
    if (!extension)
        throw EOxRepositoryException(QStringLiteral("TOxCvExtensions.Add: Extension is unassigned."), reSystemError);
    // The item's id goes in before the notification, so the extension already names its item when
    // it is queued.
    extension->SetItemId(FItem->GetId());
    extension->NotifyChanged(OxChangeKindNew, true);
}

std::shared_ptr<IOxInterfaceIterator<IOxCvExtension>> TOxCvExtensions::GetIterator(quint32 types)
{
    return FItem->GetExtensionsIterator(types);
}

// Compares entry by entry, so it works in any order. Running from the end makes the highest index
// win among duplicates, and null entries are passed over.
int TOxCvItemList::IndexOfRQId(const TOxRQId& rqId) const
{
    for (int i = GetCount() - 1; i >= 0; --i) {
        const std::shared_ptr<IOxCvItem>& item = FList[i];
        if (item && SameRQId(item->GetRQId(), rqId))
            return i;
    }
    return -1;
}

bool TOxCvItemList::FindRQId(const TOxRQId& rqId, int& index) const
{
    if (!GetSorted()) {
        // In an unsorted list a miss leaves -1 in index, not a place to insert at.
        index = IndexOfRQId(rqId);
        return index >= 0;
    }
    const bool descending = GetDescending();
    // The sorted branch relies on the list being ordered by CompareRQId; any other sort order
    // would send the halving the wrong way. For a descending list the arguments are swapped, so
    // the comparison runs in the same sense for both orders.
    return OxBinaryFind(
        GetCount(),
        [&](int middle) {
            const std::shared_ptr<IOxCvItem>& item = FList[middle];
            const TOxRQId entry = item ? item->GetRQId() : NullRQId;
            return descending ? CompareRQId(rqId, entry) : CompareRQId(entry, rqId);
        },
        index);
}

// Null items compare as NullRQId, just as in FindRQId, so a list sorted with this function is
// searched under the same order.
int CompareCvItemsByRQId(IOxCvItem* item1, IOxCvItem* item2)
{
    const TOxRQId rqId1 = item1 != nullptr ? item1->GetRQId() : NullRQId;
    const TOxRQId rqId2 = item2 != nullptr ? item2->GetRQId() : NullRQId;
    return CompareRQId(rqId1, rqId2);
}

std::shared_ptr<TOxCvItemPath> TOxCvItemPathList::GetPath(int index) const
{
    return GetItem(index);
}

void TOxCvItemPathList::SetPath(int index, const std::shared_ptr<TOxCvItemPath>& path)
{
    SetItem(index, path);
}

// Walks the children on every call without the caption index and stops at the first match. The
// excluded item lets a child be tested against its siblings without its own caption counting as a
// duplicate.
bool IsChildCaptionUnique(IOxCvItem& item, const QString& caption, quint8 natures, IOxCvItem* excludedItem)
{
    const TOxRQId excludedRQId = excludedItem != nullptr ? excludedItem->GetRQId() : NullRQId;
    const auto iterator = item.GetChildRelationships().GetIterator(natures);
    for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
        const std::shared_ptr<IOxCvRelationship> relationship = iterator->GetCurrent();
        // The pointer is tested as well as the id, so that without an excluded item a link whose
        // far end equals NullRQId still counts.
        if (excludedItem != nullptr && SameRQId(relationship->GetToItemRQId(), excludedRQId))
            continue;
        if (QString::compare(relationship->GetCaption(), caption, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

QString MakeChildCaptionUnique(IOxCvItem& item, const QString& caption, quint8 natures, IOxCvItem* excludedItem)
{
    // Each candidate costs another walk over the children, so a long run of taken numbers is slow
    // under an item with many of them.
    return MakeCaptionUnique(caption,
        [&](const QString& candidate) { return IsChildCaptionUnique(item, candidate, natures, excludedItem); });
}

QString MakeCaptionUnique(const QString& caption, const std::function<bool(const QString&)>& isUnique)
{
    // A free caption is kept as it is, even one that already ends in a number.
    if (isUnique(caption))
        return caption;
    // The first group is greedy, so only the last number is split off: "Plan (3) (4)" gives the
    // base "Plan (3)" and the number 4. One whitespace character before the bracket is dropped,
    // and the candidate puts a space back.
    static const QRegularExpression numbered(QStringLiteral("(.*)\\s(\\((\\d+)\\)$)"));
    QString base = caption;
    qint64 number = 2;
    const QRegularExpressionMatch match = numbered.match(caption);
    if (match.hasMatch()) {
        base = match.captured(1);
        bool converted = false;
        // A number beyond the 32-bit range fails to convert and counts as 0, so "Plan
        // (99999999999)" goes on with "Plan (1)". The sum is taken in 64 bits, so 2147483647 moves
        // on to 2147483648 without overflow.
        const qint32 last = match.captured(3).toInt(&converted);
        number = qint64(converted ? last : 0) + 1;
    }
    // There is no upper limit, so isUnique must accept some candidate for the loop to end. If
    // "Plan (4)" and "Plan (5)" are taken, a caption of "Plan (4)" comes back as "Plan (6)".
    for (;; ++number) {
        const QString candidate = base + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
        if (isUnique(candidate))
            return candidate;
    }
}
