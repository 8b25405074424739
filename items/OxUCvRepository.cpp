/*
 * Turns repository error codes into text, keeps owning lists of index records that can be combined
 * like sets, queues change notices, checks record filters and tells built-in item ids from others.
 * In the queue, a notice enters through Add or AddChange, is merged with what is already queued
 * for the same entity, and leaves through ExtractFirst in queue order. Three structures share its
 * numbered slots and must change together: the arrival list, the hash index naming the latest
 * notice of an entity, and the chain from that notice to older ones. Filters are collected first
 * and checked by Validate, which throws at the first bad condition.
 */
#include "OxUCvRepository.h"

#include "OxUHashTable.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <array>

// Only the low seven bits choose the text, so 0x85 gives entry 5, "Invalid parameter.", just as 5
// does. The mask also makes a negative code a valid index candidate: -1 becomes 127, which lies
// past the table and gives the fallback text.
QString RepositoryErrorText(int errorCode)
{
    static const std::array<const char*, 15> texts = {
        "Ok.",
        "Unspecified Error.",
        "System Error.",
        "No repository agent configured.",
        "Invalid session handle.",
        "Invalid parameter.",
        "Not found.",
        "Invalid handle.",
        "Unable to connect.",
        "Communications failure.",
        "Invalid response.",
        "Access denied.",
        "Invalid operation.",
        "Invalid configuration.",
        "Insufficient buffer.",
    };
    const int code = errorCode & 0x7F;
    if (code < int(texts.size()))
        return QString::fromLatin1(texts[code]);
    return QStringLiteral("Unexpected error");
}

EOxRepositoryException::EOxRepositoryException(const QString& message, int errorCode)
    : EOxCvException(message, errorCode)
{
}

// Unlike the text lookup, this tests the code unmasked. A code outside the enum's range raises the
// base exception carrying that same code, so no value without an enumerator range is ever cast.
TOxRepositoryError EOxRepositoryException::GetRepositoryError() const
{
    const int code = ErrorCode();
    if (code < reOk || code > OxMaxRepositoryError)
        throw EOxCvException(QStringLiteral("ErrorCode is not a valid Repository Error value (%1)").arg(code), code);
    return TOxRepositoryError(code);
}

// ---- TOxWordIndexList ----

TOxWordIndexList::TOxWordIndexList()
{
    // The list deletes the records it holds. Equal text ids are accepted, so a search may meet
    // several records for one id.
    SetOwnsItems(true);
    Sorted = true;
    Duplicates = dupAccept;
    // FindTextId compares with the same case-sensitive QString order. Change one without the other
    // and the binary search misses entries.
    SortCompare = [](const TOxWordIndexRec* a, const TOxWordIndexRec* b) { return a->TextId.compare(b->TextId); };
}

TOxWordIndexList::~TOxWordIndexList()
{
    Clear();
}

// The callback gives the sign of the entry against the wanted id, turned round for a descending
// list: looking for "d", an entry "c" gives a negative value when ascending and a positive one
// when descending. Entries are read without a null test, so a sorted list searched here must hold
// no null entries.
bool TOxWordIndexList::FindTextId(const QString& textId, int& index) const
{
    if (!Sorted)
        throw EListError(QStringLiteral("TOxWordIndexList.FindTextId List must be sorted."));
    return OxBinaryFind(
        GetCount(),
        [&](int middle) {
            const QString& entry = FList[middle]->TextId;
            return Descending ? textId.compare(entry) : entry.compare(textId);
        },
        index);
}

// A sorted list is searched by halves; an unsorted one is scanned from the start, passing over
// null entries.
bool TOxWordIndexList::HoldsTextId(const QString& textId) const
{
    int index = 0;
    if (Sorted)
        return FindTextId(textId, index);
    for (const TOxWordIndexRec* rec : FList)
        if (rec && rec->TextId == textId)
            return true;
    return false;
}

// The list gets a new record of its own, and the caller keeps the one passed in.
int TOxWordIndexList::AddCopy(const TOxWordIndexRec& rec)
{
    return Add(new TOxWordIndexRec(rec));
}

// Combines by text id alone; the other fields of a record play no part. With ids 1, 2, 3 here and
// 2, 3, 4 in the source, laAnd leaves 2, 3; laOr gives 1, 2, 3, 4; laXor gives 1, 4; laSrcUnique
// gives 4; laDestUnique gives 1. Records taken over are copies, so the source keeps its own. An
// unknown operation changes nothing.
void TOxWordIndexList::Assign(const TOxWordIndexList& source, int op, const TOxWordIndexList* second)
{
    if (second) {
        // With two operands the old content is dropped: the first is copied in, then the second is
        // combined with that copy.
        Assign(source, laCopy);
        Assign(*second, op);
        return;
    }
    // Assigning a list onto itself leaves nothing to combine with.
    if (&source == this) {
        if (op == laXor || op == laSrcUnique || op == laDestUnique)
            Clear();
        // For laCopy, laAnd and laOr the list is already the result. Going on would make laCopy
        // clear the very list it is about to read.
        return;
    }
    switch (op) {
    case laCopy:
        Clear();
        SetCapacity(source.GetCount());
        for (const TOxWordIndexRec* rec : source)
            if (rec)
                AddCopy(*rec);
        break;
    case laAnd:
        // Deleting from the end keeps the positions still to be visited unchanged. Null entries go
        // too, as they match nothing.
        for (int i = GetCount() - 1; i >= 0; --i)
            if (!FList[i] || !source.HoldsTextId(FList[i]->TextId))
                Delete(i);
        break;
    case laOr: {
        // The missing records are gathered before any is added, so each is tested against the list
        // as it was. If the source holds an absent id twice, both records are copied; adding at
        // once would make the second look present.
        QList<const TOxWordIndexRec*> lacking;
        for (const TOxWordIndexRec* rec : source)
            if (rec && !HoldsTextId(rec->TextId))
                lacking.append(rec);
        for (const TOxWordIndexRec* rec : lacking)
            AddCopy(*rec);
        break;
    }
    case laXor: {
        // This must come before the deletion below: an id held by both lists would be gone from
        // here by then, look missing and be copied back. The pointers are borrowed from the
        // source, which is not changed.
        QList<const TOxWordIndexRec*> lacking;
        for (const TOxWordIndexRec* rec : source)
            if (rec && !HoldsTextId(rec->TextId))
                lacking.append(rec);
        for (int i = GetCount() - 1; i >= 0; --i)
            if (FList[i] && source.HoldsTextId(FList[i]->TextId))
                Delete(i);
        // Room is made once for all the additions, and a capacity that is already larger is left
        // alone.
        if (GetCapacity() < GetCount() + int(lacking.size()))
            SetCapacity(GetCount() + int(lacking.size()));
        for (const TOxWordIndexRec* rec : lacking)
            AddCopy(*rec);
        break;
    }
    case laSrcUnique: {
        // Gathered before Clear, since the test needs the old content.
        QList<const TOxWordIndexRec*> lacking;
        for (const TOxWordIndexRec* rec : source)
            if (rec && !HoldsTextId(rec->TextId))
                lacking.append(rec);
        Clear();
        for (const TOxWordIndexRec* rec : lacking)
            AddCopy(*rec);
        break;
    }
    case laDestUnique:
        // Null entries stay here, unlike in laAnd, since only a matching id leads to a deletion.
        for (int i = GetCount() - 1; i >= 0; --i)
            if (FList[i] && source.HoldsTextId(FList[i]->TextId))
                Delete(i);
        break;
    default:
        break;
    }
}

// The records themselves change owner, without being copied. A list given to itself must return at
// once, or the loop would go on taking out a record and adding it back.
void TOxWordIndexList::MoveItemsFrom(TOxWordIndexList& other)
{
    if (&other == this)
        return;
    while (TOxWordIndexRec* rec = other.ExtractFirst())
        Add(rec);
    // Null entries of the other list carry nothing worth moving.
    other.Clear();
}

// ---- TOxKeywordIndexRecList ----

TOxKeywordIndexRecList::TOxKeywordIndexRecList()
{
    SetOwnsItems(true);
    Sorted = true;
    Duplicates = dupAccept;
    // Compared, not subtracted: a difference of two ids may overflow.
    SortCompare = [](const TOxKeywordIndexRec* a, const TOxKeywordIndexRec* b) {
        return a->Id < b->Id ? -1 : (a->Id > b->Id ? 1 : 0);
    };
}

TOxKeywordIndexRecList::~TOxKeywordIndexRecList()
{
    Clear();
}

// Follows the order of SortCompare, with the sign turned for a descending list: for id 7, an entry
// 5 gives -1 when ascending and 1 when descending. As with text ids, the entries must not be null.
bool TOxKeywordIndexRecList::FindKwdId(qint32 kwdId, int& index) const
{
    if (!Sorted)
        throw EOxRepositoryException(QStringLiteral("TOxKeywordIndexRecList.FindKwdId: List must be sorted"), reOk);
    return OxBinaryFind(
        GetCount(),
        [&](int middle) {
            const qint32 entry = FList[middle]->Id;
            const int c = entry < kwdId ? -1 : (entry > kwdId ? 1 : 0);
            return Descending ? -c : c;
        },
        index);
}

// ---- TOxIndexServiceList ----

TOxIndexServiceList::TOxIndexServiceList()
{
    SetOwnsItems(true);
}

TOxIndexServiceList::~TOxIndexServiceList()
{
    Clear();
}

// Null for an empty list, so a caller can ask without testing the count.
TOxIndexServiceReq* TOxIndexServiceList::GetLast() const
{
    return GetCount() == 0 ? nullptr : Last();
}

// ---- Change descriptors ----

TOxCvReposChangeDescriptor::TOxCvReposChangeDescriptor(quint8 changeKind)
    : ChangeKind(changeKind)
{
}

TOxCvReposChangeDescriptor::~TOxCvReposChangeDescriptor() = default;

// The returned pointer is borrowed: Items takes the item over, and the caller may fill in more but
// must not delete it. Until then the unique_ptr holds it, so an exception while the fields are
// copied does not leak it.
TOxChangeItem* TOxCvReposChangeDescriptor::AddItem(quint8 entityKind, const TOxRQId& entityId, qint32 typeCode,
    quint8 changeKind, const TOxRQId& fromId, const TOxRQId& toId, quint8 nature, quint8 flag)
{
    auto item = std::make_unique<TOxChangeItem>();
    item->EntityKind = entityKind;
    item->EntityId = entityId;
    item->TypeCode = typeCode;
    item->ChangeKind = changeKind;
    item->FromId = fromId;
    item->ToId = toId;
    item->Nature = nature;
    item->Flag = flag;
    TOxChangeItem* result = item.get();
    Items.Add(item.release());
    return result;
}

TOxCvReposChangeDescriptorList::TOxCvReposChangeDescriptorList()
    : TOxObjectList<TOxCvReposChangeDescriptor>(true)
{
}

TOxCvReposChangeDescriptorList::~TOxCvReposChangeDescriptorList()
{
    Clear();
}

TOxCvReposChangeEventQueue::TOxCvReposChangeEventQueue() = default;

TOxCvReposChangeEventQueue::~TOxCvReposChangeEventQueue()
{
    Clear();
}

// A slot number is split into a block and a place within it: with blocks of 100, slot 250 would be
// place 50 of block 2. The number is not checked, so it must be one that TakeSlot has given out.
TOxCvReposChangeEventQueue::TQueuedNotice& TOxCvReposChangeEventQueue::Slot(qint32 slot)
{
    return FBlocks[std::size_t(slot / OxNoticeBlockSize)][std::size_t(slot % OxNoticeBlockSize)];
}

const TOxCvReposChangeEventQueue::TQueuedNotice& TOxCvReposChangeEventQueue::Slot(qint32 slot) const
{
    return FBlocks[std::size_t(slot / OxNoticeBlockSize)][std::size_t(slot % OxNoticeBlockSize)];
}

quint32 TOxCvReposChangeEventQueue::EntityHash(const TOxRQId& id)
{
    // Entity ids are GUIDs, and nearly all notices name one repository: the
    // entity id alone spreads them, and the key's equality tells repositories
    // apart.
    return TOxHashTable::SlotHash(id.EntityId);
}

// A notice is held either as a whole descriptor or in compact form, and the descriptor counts when
// present. Reading item 0 relies on the index naming only notices with exactly one item. In the
// compact form a null repository id equals an empty one, as QString equality does not part them.
bool TOxCvReposChangeEventQueue::IsEntity(const TQueuedNotice& notice, const TOxRQId& entity) const
{
    if (notice.Descriptor)
        return notice.Descriptor->Items.GetItem(0)->EntityId == entity;
    return notice.Change.EntityId == entity.EntityId && FRepos[notice.Change.EntityRepos] == entity.ReposId;
}

int OxInternReposId(std::vector<QString>& table, const QString& reposId)
{
    // QString's == treats null and empty as equal, hence the second test.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == reposId && table[i].isNull() == reposId.isNull())
            return int(i);
    // With 256 entries the last position is 255, the highest a byte holds, so a 257th id is
    // refused. Ids already in a full table are still found above.
    if (table.size() > 0xFF)
        return -1;
    table.push_back(reposId);
    return int(table.size() - 1);
}

// On false this record is unchanged, though the table may have grown: with 255 entries, a new
// entity repository gets position 255 and a further new one is refused. The assignment is
// positional, so the values must stay in the order in which the struct declares its fields.
bool TOxCompactChange::Assign(std::vector<QString>& repos, quint8 entityKind, const TOxRQId& entityId,
    qint32 typeCode, quint8 changeKind, const TOxRQId& fromId, const TOxRQId& toId, quint8 nature, quint8 flag)
{
    const int entityRepos = OxInternReposId(repos, entityId.ReposId);
    const int fromRepos = OxInternReposId(repos, fromId.ReposId);
    const int toRepos = OxInternReposId(repos, toId.ReposId);
    if (entityRepos < 0 || fromRepos < 0 || toRepos < 0)
        return false;
    *this = { entityId.EntityId, fromId.EntityId, toId.EntityId, typeCode, quint8(entityRepos), quint8(fromRepos),
        quint8(toRepos), entityKind, changeKind, nature, flag };
    return true;
}

// The table must be the one Assign filled, with its entries still in place, since the record holds
// only positions in it.
std::unique_ptr<TOxCvReposChangeDescriptor> TOxCompactChange::MakeDescriptor(
    const std::vector<QString>& repos, quint8 descriptorKind) const
{
    auto descriptor = std::make_unique<TOxCvReposChangeDescriptor>(descriptorKind);
    descriptor->AddItem(EntityKind, { repos[EntityRepos], EntityId }, TypeCode, ChangeKind,
        { repos[FromRepos], FromId }, { repos[ToRepos], ToId }, Nature, Flag);
    return descriptor;
}

// Returns a position in FIndex, not a notice number, or -1. The probe starts at the hash's home
// place and steps on, wrapping round, until it meets the entity or an empty place. InsertIndex
// keeps a quarter of the places free, so the loop ends. The stored hash is compared first to spare
// most text comparisons. Masking works because the table size is a power of two.
qint32 TOxCvReposChangeEventQueue::FindEntity(const TOxRQId& entity, quint32 hash) const
{
    if (FIndex.empty())
        return -1;
    const quint32 mask = quint32(FIndex.size() - 1);
    for (quint32 position = hash & mask;; position = (position + 1) & mask) {
        const TIndexSlot& slot = FIndex[position];
        if (slot.Notice < 0)
            return -1;
        if (slot.Hash == hash && IsEntity(Slot(slot.Notice), entity))
            return qint32(position);
    }
}

// Finds the index entry by notice number, so no ids are compared. The notice must be the latest of
// its entity, as older ones are not in the index; the loop has no other way out.
qint32 TOxCvReposChangeEventQueue::FindIndexOf(qint32 notice) const
{
    const quint32 mask = quint32(FIndex.size() - 1);
    for (quint32 position = Slot(notice).Hash & mask;; position = (position + 1) & mask) {
        Q_ASSERT(FIndex[position].Notice >= 0);
        if (FIndex[position].Notice == notice)
            return qint32(position);
    }
}

// Doubles the table before it would be more than three quarters full: 16 places take 12 entries,
// and the 13th (13 * 4 = 52, above 48) makes it 32. An empty table starts at 16. The caller must
// know that the entity has no entry yet, since none is looked for. Growth moves entries, so
// positions found earlier no longer hold.
void TOxCvReposChangeEventQueue::InsertIndex(quint32 hash, qint32 notice)
{
    if (std::size_t(FIndexCount + 1) * 4 > FIndex.size() * 3) {
        std::vector<TIndexSlot, TOxPoolAllocator<TIndexSlot>> old(std::max<std::size_t>(16, FIndex.size() * 2));
        old.swap(FIndex);
        const quint32 mask = quint32(FIndex.size() - 1);
        // Every entry needs a new home under the wider mask: hash 20 belongs at 4 of 16 places but
        // at 20 of 32. The stored hash makes this possible without reading the notices.
        for (const TIndexSlot& slot : old) {
            if (slot.Notice < 0)
                continue;
            quint32 position = slot.Hash & mask;
            while (FIndex[position].Notice >= 0)
                position = (position + 1) & mask;
            FIndex[position] = slot;
        }
    }
    const quint32 mask = quint32(FIndex.size() - 1);
    quint32 position = hash & mask;
    while (FIndex[position].Notice >= 0)
        position = (position + 1) & mask;
    FIndex[position] = { hash, notice };
    ++FIndexCount;
}

// Later entries of the probe run move back into the gap, so that a search
// never stops early at it.
void TOxCvReposChangeEventQueue::EraseIndex(qint32 position)
{
    const quint32 mask = quint32(FIndex.size() - 1);
    quint32 gap = quint32(position);
    FIndex[gap].Notice = -1;
    for (quint32 at = (gap + 1) & mask; FIndex[at].Notice >= 0; at = (at + 1) & mask) {
        const quint32 home = FIndex[at].Hash & mask;
        // An entry may fill the gap only if its home is not after the gap, going round the table.
        // With the gap at 3 and an entry at 5, home 3 gives 2 >= 2 and it moves; home 5 gives 0 >=
        // 2 and it stays, as a search from 5 would miss it at 3. The mask keeps this right across
        // the end: gap 15, entry at 1, home 14 gives 3 >= 2.
        if (((at - home) & mask) >= ((at - gap) & mask)) {
            FIndex[gap] = FIndex[at];
            FIndex[at].Notice = -1;
            gap = at;
        }
    }
    --FIndexCount;
}

// Freed slots are used again before new ones are started.
qint32 TOxCvReposChangeEventQueue::TakeSlot()
{
    if (!FFreeSlots.empty()) {
        const qint32 slot = FFreeSlots.back();
        FFreeSlots.pop_back();
        return slot;
    }
    // True at the very start, when both sides are 0, and whenever all blocks are used up. Blocks
    // that Reset kept are filled again before another is allocated.
    if (FSlotCount == qint32(FBlocks.size()) * OxNoticeBlockSize)
        FBlocks.push_back(OxMakePooledArray<TQueuedNotice>(OxNoticeBlockSize));
    return FSlotCount++;
}

// Takes the notice out of the arrival list only. The caller must first have settled the index
// entry and the Older and Newer links, because the slot, hash included, is wiped here.
void TOxCvReposChangeEventQueue::Unlink(qint32 notice)
{
    TQueuedNotice& slot = Slot(notice);
    (slot.Prev >= 0 ? Slot(slot.Prev).Next : FFirst) = slot.Next;
    (slot.Next >= 0 ? Slot(slot.Next).Prev : FLast) = slot.Prev;
    // The slot's texts and descriptor are freed now, not when it is taken again.
    slot = TQueuedNotice();
    --FCount;
    // After Reset the slots are counted from 0 again, so this one must not also go on the free
    // list, or it would be given out twice.
    if (FCount == 0)
        Reset();
    else
        FFreeSlots.push_back(notice);
}

// An empty queue starts its store over, every slot already emptied; the
// room of a big transaction is given back rather than held by the session
// until it closes.
void TOxCvReposChangeEventQueue::Reset()
{
    constexpr std::size_t keptBlocks = 2;
    constexpr std::size_t keptIndex = 4096;
    if (FBlocks.size() > keptBlocks)
        FBlocks.resize(keptBlocks);
    FSlotCount = 0;
    // Numbers left here would clash with the restarted slot count. Swapping with an empty vector
    // also gives the memory back, which clear() would not.
    std::vector<qint32, TOxPoolAllocator<qint32>>().swap(FFreeSlots);
    // An index of up to 4096 places is kept and blanked, and a larger one is freed. With no
    // entries left there is nothing to blank.
    if (FIndex.size() > keptIndex)
        std::vector<TIndexSlot, TOxPoolAllocator<TIndexSlot>>().swap(FIndex);
    else if (FIndexCount > 0)
        std::fill(FIndex.begin(), FIndex.end(), TIndexSlot());
    FFirst = -1;
    FLast = -1;
    FCount = 0;
    FIndexCount = 0;
}

// The private steps such as Merge, Append and Unlink take no lock; they run with FLock already
// held by the method that calls them.
int TOxCvReposChangeEventQueue::GetCount() const
{
    std::lock_guard lock(FLock);
    return FCount;
}

// Takes the descriptor over; null is ignored. Only a descriptor with exactly one item stands for
// one entity and can be merged. One with none or several is put at the end as it is, and later
// notices never find it through the index.
void TOxCvReposChangeEventQueue::Add(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor)
{
    if (!descriptor)
        return;
    std::lock_guard lock(FLock);
    TQueuedNotice incoming;
    incoming.Kind = descriptor->ChangeKind;
    incoming.Indexed = descriptor->Items.GetCount() == 1;
    incoming.Descriptor = std::move(descriptor);
    if (!incoming.Indexed) {
        Append(std::move(incoming), -1);
        return;
    }
    // The entity lives in the descriptor's item, which stays where it is.
    const TOxRQId& entity = incoming.Descriptor->Items.GetItem(0)->EntityId;
    incoming.Hash = EntityHash(entity);
    const qint32 position = FindEntity(entity, incoming.Hash);
    Merge(std::move(incoming), position);
}

void TOxCvReposChangeEventQueue::AddChange(quint8 entityKind, const TOxRQId& entityId, qint32 typeCode,
    quint8 changeKind, const TOxRQId& fromId, const TOxRQId& toId, quint8 nature, quint8 flag)
{
    std::lock_guard lock(FLock);
    const quint32 hash = EntityHash(entityId);
    const qint32 position = FindEntity(entityId, hash);
    // Merge makes the same test, but asking here drops a repeated notice before any text is copied
    // or the repository table grows.
    if (position >= 0 && MergedAway(changeKind, Slot(FIndex[position].Notice).Kind))
        return;
    TQueuedNotice incoming;
    incoming.Kind = changeKind;
    incoming.Indexed = true;
    incoming.Hash = hash;
    if (!incoming.Change.Assign(FRepos, entityKind, entityId, typeCode, changeKind, fromId, toId, nature, flag)) {
        // More repositories than the table names: kept whole.
        incoming.Descriptor = std::make_unique<TOxCvReposChangeDescriptor>(changeKind);
        incoming.Descriptor->AddItem(entityKind, entityId, typeCode, changeKind, fromId, toId, nature, flag);
    }
    Merge(std::move(incoming), position);
}

// Leaves a whole descriptor's notice without it, so this is called once, just before the notice is
// unlinked. A compact notice gets its descriptor built only now.
std::unique_ptr<TOxCvReposChangeDescriptor> TOxCvReposChangeEventQueue::TakeDescriptor(TQueuedNotice& notice)
{
    if (notice.Descriptor)
        return std::move(notice.Descriptor);
    return notice.Change.MakeDescriptor(FRepos, notice.Kind);
}

// The caller owns the result; null means the queue is empty.
std::unique_ptr<TOxCvReposChangeDescriptor> TOxCvReposChangeEventQueue::ExtractFirst()
{
    std::lock_guard lock(FLock);
    if (FFirst < 0)
        return nullptr;
    const qint32 first = FFirst;
    TQueuedNotice& notice = Slot(first);
    if (notice.Indexed) {
        // The oldest of the queue is the oldest of its entity.
        Q_ASSERT(notice.Older < 0);
        // With a newer notice of the entity queued, the index names that one and only the link
        // back is cut. Otherwise the index names this notice, and its entry must go before the
        // slot is used again.
        if (notice.Newer >= 0)
            Slot(notice.Newer).Older = -1;
        else
            EraseIndex(FindIndexOf(first));
    }
    // Must come before Unlink, which wipes the slot.
    std::unique_ptr<TOxCvReposChangeDescriptor> descriptor = TakeDescriptor(notice);
    Unlink(first);
    return descriptor;
}

void TOxCvReposChangeEventQueue::Clear()
{
    std::lock_guard lock(FLock);
    // Reset expects the slots to be emptied already; without this loop the blocks it keeps would
    // go on holding texts and descriptors.
    for (qint32 slot = 0; slot < FSlotCount; ++slot)
        Slot(slot) = TQueuedNotice();
    Reset();
    // Kept by Reset, which also runs while a new notice holds positions in it.
    FRepos.clear();
}

// Removes an entity's latest notice and returns the position to hand to Append: the same one if an
// older notice is left, -1 if the entity is no longer indexed. With notice 4 older and 9 latest,
// removing 9 makes the entry name 4.
qint32 TOxCvReposChangeEventQueue::RemoveLatest(qint32 notice, qint32 position)
{
    Q_ASSERT(FIndex[position].Notice == notice);
    const qint32 older = Slot(notice).Older;
    if (older >= 0) {
        FIndex[position].Notice = older;
        Slot(older).Newer = -1;
    } else {
        EraseIndex(position);
        position = -1;
    }
    // With an older notice left the queue does not empty here and start its
    // index over, so the position stays good.
    Unlink(notice);
    return position;
}

// Puts the notice at the end of the arrival list. For an indexed one, position tells whether it
// starts a new index entry (-1) or becomes the latest of the entity found there.
void TOxCvReposChangeEventQueue::Append(TQueuedNotice&& incoming, qint32 position, bool existedBefore)
{
    const qint32 added = TakeSlot();
    TQueuedNotice& notice = Slot(added);
    // The move overwrites the whole slot, links and ExistedBefore included, so these are set after
    // it.
    notice = std::move(incoming);
    notice.ExistedBefore = existedBefore;
    notice.Prev = FLast;
    notice.Next = -1;
    notice.Older = -1;
    notice.Newer = -1;
    (FLast >= 0 ? Slot(FLast).Next : FFirst) = added;
    FLast = added;
    ++FCount;
    if (!notice.Indexed)
        return;
    if (position < 0) {
        InsertIndex(notice.Hash, added);
        return;
    }
    // With 4 the latest and 9 added, 9 points back to 4, 4 points on to 9, and the entry now names
    // 9.
    const qint32 latest = FIndex[position].Notice;
    notice.Older = latest;
    Slot(latest).Newer = added;
    FIndex[position].Notice = added;
}

// The new notice is of the same entity, so the index stays as it is.
void TOxCvReposChangeEventQueue::ReplaceAt(qint32 notice, TQueuedNotice&& incoming, bool existedBefore)
{
    // The queued notice keeps its place in the arrival list, its hash and its links to older
    // notices.
    TQueuedNotice& queued = Slot(notice);
    // Assigned even when null: a descriptor left from the old notice would otherwise be taken in
    // preference to the new compact change.
    queued.Descriptor = std::move(incoming.Descriptor);
    queued.Change = std::move(incoming.Change);
    queued.Kind = incoming.Kind;
    queued.ExistedBefore = existedBefore;
}

// A notice of an entity whose latest queued notice already tells observers
// as much (added, gone, or changed more widely) is dropped.
bool TOxCvReposChangeEventQueue::MergedAway(quint8 newKind, quint8 queuedKind)
{
    // A deletion and the kinds 0, 1 and 2 are never dropped here. CAttribType after Modified is
    // dropped, while Modified after CAttribType is kept and later takes its place.
    switch (newKind) {
    case OxReposChangeAdded:
        return queuedKind != OxReposChangeDeleted && queuedKind != OxReposChangeCAttribType
            && queuedKind != OxReposChangeModified;
    case OxReposChangeModified:
        return queuedKind != 2 && queuedKind != OxReposChangeCAttribType && queuedKind != OxReposChangeModified;
    case OxReposChangeCAttribType:
        return queuedKind != 2 && queuedKind != OxReposChangeCAttribType;
    default:
        return false;
    }
}

// Position is the index position of the entity's latest queued notice, -1 when none is.
void TOxCvReposChangeEventQueue::Merge(TQueuedNotice&& incoming, qint32 position)
{
    if (position < 0) {
        Append(std::move(incoming), -1);
        return;
    }
    const qint32 queued = FIndex[position].Notice;
    const quint8 newKind = incoming.Kind;
    const quint8 queuedKind = Slot(queued).Kind;
    if (MergedAway(newKind, queuedKind))
        return;
    // Traced for one entity: Added then Modified leaves Added; Modified twice leaves one Modified,
    // now at the end; Added then Deleted leaves neither; Deleted then Added leaves one Added
    // marked as having existed before, so a further Deleted is still announced.
    switch (newKind) {
    case 0:
    case 1:
        ReplaceAt(queued, std::move(incoming));
        break;
    case 2:
        // Kind 2 replaces only an earlier kind 2 and otherwise queues behind the other notice.
        // RemoveLatest has finished before Append moves anything, since std::move by itself only
        // casts.
        Append(std::move(incoming), queuedKind == 2 ? RemoveLatest(queued, position) : position);
        break;
    case OxReposChangeAdded:
        if (queuedKind == OxReposChangeDeleted) {
            Append(std::move(incoming), RemoveLatest(queued, position), true);
        } else {
            // A change was announced, so the entity existed before.
            ReplaceAt(queued, std::move(incoming), true);
        }
        break;
    case OxReposChangeDeleted: {
        // An entity added within this transaction vanishes unseen; any other
        // earlier notice gives way to the deletion, which observers must hear
        // of (dropping it would announce an entity that no longer exists).
        const bool cancelsAddition = queuedKind == OxReposChangeAdded && !Slot(queued).ExistedBefore;
        // Wipes the queued slot, which is why its kind and ExistedBefore are read first. An older
        // notice may remain, and then the deletion is chained behind it.
        const qint32 left = RemoveLatest(queued, position);
        if (!cancelsAddition)
            Append(std::move(incoming), left);
        break;
    }
    case OxReposChangeCAttribType:
        Append(std::move(incoming), queuedKind == OxReposChangeCAttribType ? RemoveLatest(queued, position) : position);
        break;
    case OxReposChangeModified:
        // Only 2, CAttribType and Modified get this far. The last two give way to the new notice;
        // a kind 2 stays queued before it.
        Append(std::move(incoming), queuedKind != 2 ? RemoveLatest(queued, position) : position);
        break;
    default:
        break;
    }
    // Whatever was not kept is freed with the incoming notice.
}

// ---- Search criteria ----

TOxCvReposSearchCriterium::TOxCvReposSearchCriterium()
    : Nested(true)
{
}

TOxCvReposSearchCriterium::~TOxCvReposSearchCriterium() = default;

// ---- Filters ----

TOxRecordFilter& TOxRecordFilter::Add(const QString& field, TOxFilterOperator op, const QVariant& value)
{
    Conditions.append(TOxFilterCondition { field, op, value });
    // Returned so that conditions can be chained. Nothing is checked until Validate.
    return *this;
}

namespace {

bool IsTextValue(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// A list of what is accepted, so any other type, such as a list or a byte array, is refused.
bool IsComparableValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return true;
    default:
        return false;
    }
}

} // namespace

// Throws reInvalidParameter at the first bad condition, naming its field. The helper refuse always
// throws, so each test may rely on those before it.
void TOxRecordFilter::Validate(const QStringList& allowedFields) const
{
    for (const TOxFilterCondition& condition : Conditions) {
        const auto refuse = [&](const QString& why) {
            throw EOxRepositoryException(
                QStringLiteral("Invalid filter condition on \"%1\": %2").arg(condition.Field, why), reInvalidParameter);
        };
        // The match is exact, case included: "status" is refused where "Status" is allowed.
        if (!allowedFields.contains(condition.Field))
            refuse(QStringLiteral("unknown field"));
        if (condition.Operator > fopEndsWith)
            refuse(QStringLiteral("unknown operator"));
        // A null value makes sense only for equal and not equal. It has no type to check, so the
        // remaining tests are skipped.
        if (condition.Value.isNull()) {
            if (condition.Operator != fopEqual && condition.Operator != fopNotEqual)
                refuse(QStringLiteral("no value"));
            continue;
        }
        // Relies on the order of the enum: the operators from fopContains up to fopEndsWith are
        // the text patterns.
        if (condition.Operator >= fopContains && !IsTextValue(condition.Value))
            refuse(QStringLiteral("a text pattern needs a text value"));
        if (!IsComparableValue(condition.Value))
            refuse(QStringLiteral("unsupported value type"));
    }
}

QStringList TaskFilterFields()
{
    return { QStringLiteral("Id"), QStringLiteral("StartDate"), QStringLiteral("FinishDate"),
        QStringLiteral("ActualStartDate"), QStringLiteral("ActualFinishDate"), QStringLiteral("Status"),
        QStringLiteral("Priority"), QStringLiteral("PercentCmpl"), QStringLiteral("TaskFlags"),
        QStringLiteral("TaskOwnerName"), QStringLiteral("TaskOwnerId") };
}

QStringList HighlightFilterFields()
{
    return { QStringLiteral("HltId"), QStringLiteral("Instance"), QStringLiteral("Style"), QStringLiteral("HltFlags"),
        QStringLiteral("CreationDate"), QStringLiteral("URL"), QStringLiteral("AnnotImageURL"),
        QStringLiteral("HighlightedText"), QStringLiteral("FirstPartText"), QStringLiteral("FirstPartInstance"),
        QStringLiteral("LastPartText"), QStringLiteral("LastPartInstance"), QStringLiteral("StartPoint"),
        QStringLiteral("EndPoint"), QStringLiteral("AnnotText") };
}

QStringList HighlightedDocFilterFields()
{
    return { QStringLiteral("DocId"), QStringLiteral("URL"), QStringLiteral("PageTitle"), QStringLiteral("PageContent"),
        QStringLiteral("LastAccessed"), QStringLiteral("LastModified") };
}

namespace {

// Counts what a listing gives by reading it in pages.
template <typename TRec> qint32 CountByPages(const std::function<void(qint32 start, qint32 count, QList<TRec>&)>& list)
{
    // The count so far is also the start of the next page, and a short page ends the loop: 2300
    // records are read as 1000, 1000 and 300. With exactly 2000 a third, empty page is needed to
    // see the end.
    constexpr qint32 page = 1000;
    qint32 total = 0;
    for (;;) {
        // A new list for each page, so that only this page's records are counted even if the
        // listing appends.
        QList<TRec> recs;
        list(total, page, recs);
        total += qint32(recs.size());
        if (recs.size() < page)
            return total;
    }
}

} // namespace

// Without conditions the repository's own count is asked for. Otherwise every matching record is
// read, so the cost grows with the result.
qint32 IOxCvRepository::CountHighlights(qint32 session, const TOxRecordFilter& filter)
{
    if (filter.IsEmpty())
        return GetHighlightCount(session);
    return CountByPages<TOxHighlightRec>([&](qint32 start, qint32 count, QList<TOxHighlightRec>& recs) {
        ListHighlights(session, start, count, 0, filter, false, recs);
    });
}

qint32 IOxCvRepository::CountHighlightedDocs(qint32 session, const TOxRecordFilter& filter)
{
    if (filter.IsEmpty())
        return GetHighlightedDocCount(session);
    return CountByPages<TOxHighlightedDocRec>([&](qint32 start, qint32 count, QList<TOxHighlightedDocRec>& recs) {
        ListHighlightedDocs(session, start, count, false, 0, filter, false, recs);
    });
}

// Walks all tasks in batches of 500 and appends to recs, without clearing it first. Only a task's
// first reminder is used, and a task gives no record when it has no reminder or when its item or
// alarm cannot be read.
void IOxCvRepository::ReadTaskReminderRecs(qint32 session, QList<TOxCvTaskReminderRec>& recs)
{
    constexpr qint32 batchSize = 500;
    if (GetTaskCount(session) <= 0)
        return;
    auto iterator = CreateTaskIterator(session, 0, false, TOxRecordFilter());
    iterator->Start();
    QList<TOxCvTaskRec> batch;
    qint32 passed = 0;
    do {
        batch.clear();
        passed = iterator->NextBatch(batchSize, &batch);
        QStringList ids;
        for (const TOxCvTaskRec& task : std::as_const(batch))
            ids << task.Id;
        QList<TOxCvTaskListRec> listed;
        if (!ids.isEmpty())
            ReadTaskListRecs(session, ids, listed);
        for (const TOxCvTaskListRec& task : std::as_const(listed)) {
            TOxCvItemRec item;
            TOxCvAlarmRec alarm;
            // The empty test must come first, since first() may not be called on an empty list.
            if (task.Reminders.isEmpty() || !ReadItemRec(session, task.Id, item)
                || !ReadAlarmRec(session, task.Reminders.first().EntityId, alarm))
                continue;
            TOxCvTaskReminderRec rec;
            rec.TaskId = task.Id;
            rec.ItemType = task.ItemType;
            rec.ImageIndex = item.ImageIndex;
            rec.AlarmId = task.Reminders.first().EntityId;
            rec.AlarmTime = alarm.AlarmTime;
            rec.AlarmSnoozeUntil = alarm.AlarmSnoozeUntil;
            rec.AlarmFlags = alarm.AlarmFlags;
            rec.Parents = task.Parents;
            rec.Captions = task.Captions;
            recs << rec;
        }
    } while (passed >= batchSize);
}

// ---- System items ----

bool IsRepositoryRootId(const QString& entityId)
{
    return entityId == OxRootItemId;
}

bool IsSpecialFolderId(const QString& entityId)
{
    // Asked for every node of a tree: the two characters after the brace
    // tell the six ids apart, so one of them at most is compared whole.
    static constexpr QLatin1String special[] = { OxDeletedItemsFolderId, OxAttributesFolderId,
        OxAttributeSetsFolderId, OxLockedItemsFolderId, OxFolderWatchesFolderId, OxReferenceFormatsFolderId };
    // Besides ruling out most ids cheaply, this makes sure that the characters read below exist.
    if (entityId.size() != OxDeletedItemsFolderId.size())
        return false;
    for (const QLatin1String& id : special)
        if (entityId[1] == id.at(1) && entityId[2] == id.at(2))
            return entityId == id;
    return false;
}

// Wider than the special folders: the root and the administration, templates, searches and unfiled
// items folders count as well.
bool IsSystemItemId(const QString& entityId)
{
    return IsRepositoryRootId(entityId) || IsSpecialFolderId(entityId) || entityId == OxAdministrationFolderId
        || entityId == OxTemplatesFolderId || entityId == OxSearchesFolderId || entityId == OxUnfiledItemsFolderId;
}
