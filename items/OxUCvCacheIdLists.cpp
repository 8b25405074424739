#include "OxUCvCacheIdLists.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>

int OxCacheBucketCount(int cacheSizeClass)
{
    switch (cacheSizeClass) {
    case 0:
        return 1024;
    case 1:
        return 2048;
    case 3:
        return 8192;
    case 4:
        return 16384;
    default:
        return 4096;
    }
}

namespace {

std::atomic<quint64> RelationshipsGeneration { 0 };
thread_local quint64 RelationshipsChangesOfThisThread = 0;
// Changes told without an item, and changes per item in a fixed number of
// slots: items that share a slot only spoil each other's derived data.
std::atomic<quint64> RelationshipsChangesOfAll { 0 };
constexpr size_t RelationshipsSlotCount = 4096;
std::atomic<quint64> RelationshipsChangesOfSlot[RelationshipsSlotCount];

// Case-blind, as the session caches' keys are. Ids are ASCII: setting bit 5
// folds its letters in place (and pairs a few other signs, which only share
// slots); the Unicode tables serve only the rest.
char16_t FoldedUnit(char16_t unit)
{
    return unit < 0x80 ? char16_t(unit | 0x20) : QChar::toCaseFolded(unit);
}

quint64 MixedIn(quint64 hash, quint64 block)
{
    hash = (hash ^ block) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 32);
}

// Every change and every look at a stamp hashes an id, several per new item:
// four units are folded and mixed at once where all are ASCII.
size_t HashedRelationshipsSlot(const QString& itemId)
{
    constexpr quint64 NotAscii = 0xFF80FF80FF80FF80ull;
    constexpr quint64 Bit5 = 0x0020002000200020ull;
    const auto* units = reinterpret_cast<const char16_t*>(itemId.constData());
    const qsizetype size = itemId.size();
    quint64 hash = quint64(size);
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        char16_t folded[4];
        std::memcpy(folded, units + i, sizeof folded);
        quint64 block = 0;
        std::memcpy(&block, folded, sizeof block);
        if ((block & NotAscii) == 0)
            block |= Bit5;
        else {
            // Assembled as the ASCII case is, so that an id and its other
            // case land in the same slot whichever path their blocks take.
            for (char16_t& unit : folded)
                unit = FoldedUnit(unit);
            std::memcpy(&block, folded, sizeof block);
        }
        hash = MixedIn(hash, block);
    }
    quint64 tail = 0;
    for (; i < size; ++i)
        tail = (tail << 16) | FoldedUnit(units[i]);
    hash = MixedIn(hash, tail);
    return size_t(hash % RelationshipsSlotCount);
}

// A folder's children read together each name the folder, all sharing one
// text: its slot is kept with the text. The text held here cannot change
// under it (a writer detaches first), so the same characters are the same id.
size_t RelationshipsSlot(const QString& itemId)
{
    thread_local QString lastId;
    thread_local size_t lastSlot = 0;
    if (itemId.constData() == lastId.constData() && itemId.size() == lastId.size() && lastId.data_ptr().d_ptr())
        return lastSlot;
    lastSlot = HashedRelationshipsSlot(itemId);
    lastId = itemId;
    return lastSlot;
}

} // namespace

void OxRelationshipsChanged()
{
    RelationshipsChangesOfAll.fetch_add(1);
    RelationshipsGeneration.fetch_add(1);
    ++RelationshipsChangesOfThisThread;
}

void OxRelationshipsChangedAt(const QString& itemId)
{
    if (itemId.isEmpty()) {
        OxRelationshipsChanged();
        return;
    }
    RelationshipsChangesOfSlot[RelationshipsSlot(itemId)].fetch_add(1);
    RelationshipsGeneration.fetch_add(1);
    ++RelationshipsChangesOfThisThread;
}

TOxRelationshipsStamp OxRelationshipsStampOf(const QString& itemId)
{
    return { RelationshipsChangesOfAll.load(), RelationshipsChangesOfSlot[RelationshipsSlot(itemId)].load() };
}

quint64 OxRelationshipsGeneration()
{
    return RelationshipsGeneration.load();
}

quint64 OxRelationshipsChangesOfThisThread()
{
    return RelationshipsChangesOfThisThread;
}

void OxAddSortedId(QStringList& list, const QString& id, const QString& listItemId)
{
    OxRelationshipsChangedAt(listItemId);
    const auto it = std::lower_bound(list.begin(), list.end(), id);
    if (it == list.end() || *it != id)
        list.insert(it, id);
}

void OxRemoveSortedId(QStringList& list, const QString& id, const QString& listItemId)
{
    OxRelationshipsChangedAt(listItemId);
    const auto it = std::lower_bound(list.begin(), list.end(), id);
    if (it != list.end() && *it == id)
        list.erase(it);
}

bool OxAddIdList(TOxHashTable& table, const QString& itemId, const QStringList& ids)
{
    if (itemId.isEmpty())
        return false;
    auto list = std::make_unique<TOxCachedIdList>();
    list->Ids = ids;
    if (!table.AddIfAbsent(itemId, list.get()))
        return false;
    list.release();
    return true;
}

void OxDeleteIdList(void* data)
{
    delete static_cast<TOxCachedIdList*>(data);
}

namespace {

TOxCachedIdList* FindCachedIdList(TOxHashTable& table, const QString& itemId)
{
    void* data = nullptr;
    if (itemId.isEmpty() || !table.Find(itemId, data))
        return nullptr;
    return static_cast<TOxCachedIdList*>(data);
}

} // namespace

void OxAddCachedId(TOxHashTable& table, const QString& itemId, const QString& id)
{
    if (TOxCachedIdList* list = FindCachedIdList(table, itemId)) {
        OxRelationshipsChangedAt(itemId);
        if (!list->Added)
            list->Added = std::make_unique<TOxCachedIdList::TAdded>();
        TOxCachedIdList::TAdded& added = *list->Added;
        if (added.First.isNull() && added.More.isEmpty() && !id.isNull())
            added.First = id;
        else
            added.More.append(id);
    }
}

void OxMergeSortedIds(QStringList& ids, QStringList& added)
{
    // A few ids go in where they belong; more are sorted and merged in one
    // pass, which moves every id of the list once.
    constexpr qsizetype FewAdded = 8;
    if (added.size() <= FewAdded) {
        for (const QString& id : std::as_const(added)) {
            const auto it = std::lower_bound(ids.begin(), ids.end(), id);
            if (it == ids.end() || *it != id)
                ids.insert(it, id);
        }
    } else {
        std::sort(added.begin(), added.end());
        added.erase(std::unique(added.begin(), added.end()), added.end());
        const qsizetype stored = ids.size();
        ids.reserve(stored + added.size());
        std::move(added.begin(), added.end(), std::back_inserter(ids));
        std::inplace_merge(ids.begin(), ids.begin() + stored, ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    added.clear();
}

void OxRemoveSortedIds(QStringList& ids, QStringList& removed)
{
    if (removed.isEmpty())
        return;
    std::sort(removed.begin(), removed.end());
    ids.erase(std::remove_if(ids.begin(), ids.end(),
                  [&](const QString& id) { return std::binary_search(removed.cbegin(), removed.cend(), id); }),
        ids.end());
    removed.clear();
}

QStringList* OxFindIdList(TOxHashTable& table, const QString& itemId)
{
    TOxCachedIdList* list = FindCachedIdList(table, itemId);
    if (list == nullptr)
        return nullptr;
    if (const std::unique_ptr<TOxCachedIdList::TAdded> added = std::move(list->Added)) {
        if (!added->First.isNull()) {
            const auto it = std::lower_bound(list->Ids.begin(), list->Ids.end(), added->First);
            if (it == list->Ids.end() || *it != added->First)
                list->Ids.insert(it, added->First);
        }
        OxMergeSortedIds(list->Ids, added->More);
    }
    return &list->Ids;
}
