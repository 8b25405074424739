#include "OxUHashTable.h"

#include "OxUToolsText.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <ctime>
#include <optional>
#include <utility>

namespace {

// Every look-up stamps its entry: the coarse monotonic clock reads in a few
// nanoseconds where the precise one may take fifty, and its few milliseconds
// of resolution are plenty for idle ages.
quint32 CoarseTickCount()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return quint32(quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000);
}

// Keeps the walk depth right when a callback throws.
class TWalkGuard {
public:
    explicit TWalkGuard(int& depth)
        : FDepth(depth)
    {
        ++FDepth;
    }
    ~TWalkGuard() { --FDepth; }
    TWalkGuard(const TWalkGuard&) = delete;
    TWalkGuard& operator=(const TWalkGuard&) = delete;

private:
    int& FDepth;
};

} // namespace

TOxHashTable::TOxHashTable(int bucketCount, int entriesPerChunk, TOxTickSource tickSource)
    : FBucketCount(bucketCount)
    , FEntriesPerChunk(entriesPerChunk)
    , FTickSource(std::move(tickSource))
{
    if (bucketCount < 0)
        throw EOxHashTableException(QStringLiteral("TOxHashTable.Create: Invalid bucket count %1").arg(bucketCount));
    if (entriesPerChunk < 1)
        throw EOxHashTableException(
            QStringLiteral("TOxHashTable.Create: Invalid number of entries per chunk %1").arg(entriesPerChunk));
    if (!FTickSource)
        FTickSource = CoarseTickCount;
}

TOxHashTable::~TOxHashTable()
{
    try {
        RemoveAll();
    } catch (...) {
        // A destructor cannot report; what the callback left is dropped with the table.
    }
}

quint32 TOxHashTable::HashKey(const QString& key)
{
    constexpr quint32 offsetBasis = 2166136261u;
    constexpr quint32 prime = 16777619u;
    // Keys are nearly always ids in ASCII, whose UTF-16 units are their UTF-8
    // bytes: hashed in place, without a conversion for every look-up.
    quint32 hash = offsetBasis;
    const char16_t* unit = reinterpret_cast<const char16_t*>(key.constData());
    const char16_t* const end = unit + key.size();
    for (; unit != end && *unit < 0x80; ++unit) {
        hash *= prime;
        hash ^= quint8(*unit);
    }
    if (unit == end)
        return hash;
    const QByteArray bytes = key.toUtf8();
    return HashFNV1(bytes, int(bytes.size()), offsetBasis);
}

quint32 TOxHashTable::SlotHash(const QString& key)
{
    // Qt's string hash with a seed runs on the processor's AES instructions
    // where it has them: several times faster than FNV-1 on a GUID. Nothing
    // stores it, so its value may differ between processors.
    constexpr size_t seed = 0x5EED;
    const size_t hash = qHash(QStringView(key), seed);
    return quint32(hash ^ (hash >> 32));
}

quint32 TOxHashTable::Now() const
{
    return FTickSource();
}

qint32 TOxHashTable::Lookup(const QString& key, quint32 hash) const
{
    if (FSlots.empty())
        return -1;
    const size_t mask = FSlots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const TSlot& slot = FSlots[at];
        if (slot.Index < 0)
            return -1;
        if (slot.Hash == hash && FEntries[slot.Index].Key == key)
            return slot.Index;
    }
}

void TOxHashTable::Place(quint32 hash, qint32 index)
{
    const size_t mask = FSlots.size() - 1;
    size_t at = hash & mask;
    while (FSlots[at].Index >= 0)
        at = (at + 1) & mask;
    FSlots[at] = { hash, index };
}

void TOxHashTable::Rehash(size_t slotCount)
{
    // Built from the slots, not the entries: a walk by index goes on across
    // a rehash, and free entries are not read.
    const TSlots used = std::exchange(FSlots, TSlots(slotCount));
    for (const TSlot& slot : used)
        if (slot.Index >= 0)
            Place(slot.Hash, slot.Index);
}

void TOxHashTable::Reserve(int count)
{
    if (FBucketCount == 0 || count <= 0)
        return;
    std::lock_guard lock(FLock);
    const size_t slotCount = std::max(std::bit_ceil(size_t(FBucketCount)), std::bit_ceil(size_t(count) * 2));
    if (slotCount > FSlots.size())
        Rehash(slotCount);
}

void TOxHashTable::Add(const QString& key, void* data)
{
    void* present = nullptr;
    if (!Insert(key, key.isEmpty() ? 0 : SlotHash(key), data, present) && present != data)
        throw EOxHashTableDuplicateKey(
            QStringLiteral("HashTable.Add: Entry with key \"%1\" already exists with different Data").arg(key));
}

bool TOxHashTable::AddIfAbsent(const QString& key, void* data)
{
    return AddIfAbsent(key, key.isEmpty() ? 0 : SlotHash(key), data);
}

bool TOxHashTable::AddIfAbsent(const QString& key, quint32 slotHash, void* data)
{
    void* present = nullptr;
    return Insert(key, slotHash, data, present);
}

bool TOxHashTable::AddIfAbsent(QString&& key, quint32 slotHash, void* data)
{
    void* present = nullptr;
    return Insert(std::move(key), slotHash, data, present);
}

template <class Key> bool TOxHashTable::Insert(Key&& key, quint32 hash, void* data, void*& present)
{
    if (key.isEmpty())
        throw EOxHashTableEmptyKey(QStringLiteral("HashTable.Add: Attempting to add empty key to hash table"));
    if (FBucketCount == 0)
        throw EOxHashTableException(QStringLiteral("HashTable.Add: The table has no buckets"));

    // One hold of the lock for the look-up and the insertion, so that two
    // threads adding the same key cannot both find it absent.
    std::lock_guard lock(FLock);
    if (const qint32 found = Lookup(key, hash); found >= 0) {
        TOxHashTableEntry& entry = FEntries[found];
        entry.LastAccess = Now();
        present = entry.Data;
        return false;
    }
    // Growing before the slots are half used keeps the probes short.
    const qint64 count = FCount.load(std::memory_order_relaxed) + 1;
    if (FSlots.empty())
        Rehash(std::max(std::bit_ceil(size_t(FBucketCount)), std::bit_ceil(size_t(count) * 2)));
    else if (count * 2 > qint64(FSlots.size()))
        Rehash(FSlots.size() * 2);

    qint32 index = FFreeList;
    if (index >= 0)
        FFreeList = FEntries[index].Next;
    else {
        index = qint32(FEntries.size());
        FEntries.emplace_back();
    }
    TOxHashTableEntry& entry = FEntries[index];
    entry.Key = std::forward<Key>(key);
    entry.Data = data;
    entry.Hash = hash;
    entry.LastAccess = Now();
    Place(hash, index);
    FCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TOxHashTable::Find(const QString& key, void*& data)
{
    if (FBucketCount == 0 || key.isEmpty())
        return false;
    return Find(key, SlotHash(key), data);
}

bool TOxHashTable::Find(const QString& key, quint32 slotHash, void*& data)
{
    if (FBucketCount == 0 || key.isEmpty())
        return false;
    std::lock_guard lock(FLock);
    const qint32 index = Lookup(key, slotHash);
    if (index < 0)
        return false;
    TOxHashTableEntry& entry = FEntries[index];
    entry.LastAccess = Now();
    data = entry.Data;
    return true;
}

qsizetype TOxHashTable::FindAll(const QStringList& keys, std::vector<void*>& data)
{
    data.assign(size_t(keys.size()), nullptr);
    if (FBucketCount == 0 || keys.isEmpty())
        return 0;
    qsizetype found = 0;
    std::lock_guard lock(FLock);
    std::optional<quint32> now;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = keys[i];
        if (key.isEmpty())
            continue;
        const qint32 index = Lookup(key, SlotHash(key));
        if (index < 0)
            continue;
        if (!now)
            now = Now();
        TOxHashTableEntry& entry = FEntries[index];
        entry.LastAccess = *now;
        data[size_t(i)] = entry.Data;
        ++found;
    }
    return found;
}

void TOxHashTable::Unlink(qint32 index)
{
    TOxHashTableEntry& entry = FEntries[index];
    const size_t mask = FSlots.size() - 1;
    size_t hole = entry.Hash & mask;
    while (FSlots[hole].Index != index)
        hole = (hole + 1) & mask;
    // The slots after the hole up to the next empty one move back into it
    // where their probe starts at or before it, so every probe still meets
    // its entry before an empty slot.
    for (size_t at = (hole + 1) & mask; FSlots[at].Index >= 0; at = (at + 1) & mask) {
        const size_t home = FSlots[at].Hash & mask;
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            FSlots[hole] = FSlots[at];
            hole = at;
        }
    }
    FSlots[hole] = {};
    entry.Key.clear();
    entry.Data = nullptr;
    entry.Hash = 0;
    entry.LastAccess = 0;
    entry.Next = FFreeList;
    FFreeList = index;
    FCount.fetch_sub(1, std::memory_order_relaxed);
}

void TOxHashTable::RemoveEntry(qint32 index, const TOxHashTableRemoveEvent& callback)
{
    if (callback) {
        // Copied: the callback may reach the table, change the entry or grow
        // the array under it.
        const QString key = FEntries[index].Key;
        void* const data = FEntries[index].Data;
        bool keep = false;
        callback(*this, key, data, keep);
        const TOxHashTableEntry& entry = FEntries[index];
        // Removed by the callback itself, perhaps with another key put in its place.
        if (keep || entry.Key.isEmpty() || entry.Data != data || entry.Key != key)
            return;
    }
    Unlink(index);
}

void TOxHashTable::Remove(const QString& key)
{
    if (FBucketCount == 0 || key.isEmpty())
        return;
    Remove(key, SlotHash(key));
}

void TOxHashTable::Remove(const QString& key, quint32 slotHash)
{
    if (FBucketCount == 0 || key.isEmpty())
        return;
    std::lock_guard lock(FLock);
    const qint32 index = Lookup(key, slotHash);
    if (index < 0)
        return;
    TWalkGuard walk(FWalkDepth);
    RemoveEntry(index, FOnRemoveEntry);
}

void TOxHashTable::RemoveAll(const TOxHashTableRemoveEvent& callback)
{
    RemoveEntries([](const TOxHashTableEntry&, quint32) { return true; }, callback ? callback : FOnRemoveEntry);
}

void TOxHashTable::RemoveIdle(quint32 milliseconds, const TOxHashTableRemoveEvent& callback)
{
    // Unsigned differences, so that the counter's wrap-around does no harm.
    RemoveEntries([milliseconds](const TOxHashTableEntry& entry,
                      quint32 now) { return quint32(now - entry.LastAccess) >= milliseconds; },
        callback ? callback : FOnRemoveEntry);
}

void TOxHashTable::RemoveEntries(
    const std::function<bool(const TOxHashTableEntry&, quint32 now)>& filter, const TOxHashTableRemoveEvent& callback)
{
    std::lock_guard lock(FLock);
    {
        TWalkGuard walk(FWalkDepth);
        // Read under the lock, and again after every callback (which may
        // stamp entries ahead of the walk): no entry is stamped later than now.
        quint32 now = Now();
        // The size is read at every step: a callback may add entries.
        for (qint32 index = 0; index < qint32(FEntries.size()); ++index) {
            if (FEntries[index].Key.isEmpty() || !filter(FEntries[index], now))
                continue;
            RemoveEntry(index, callback);
            if (callback)
                now = Now();
        }
    }
    if (FWalkDepth == 0 && FCount.load(std::memory_order_relaxed) == 0) {
        // An emptied table gives its storage back.
        FEntries.clear();
        FSlots = {};
        FFreeList = -1;
    }
}

bool TOxHashTable::NextKey(qint32& index, QString& key)
{
    std::lock_guard lock(FLock);
    for (qint32 next = index + 1; next < qint32(FEntries.size()); ++next) {
        if (!FEntries[next].Key.isEmpty()) {
            index = next;
            key = FEntries[next].Key;
            return true;
        }
    }
    index = qint32(FEntries.size());
    return false;
}

class TOxHashTableKeyIterator : public IOxHashTableKeyIterator {
public:
    explicit TOxHashTableKeyIterator(TOxHashTable& table)
        : FTable(table)
    {
    }

    void First() override
    {
        FIndex = -1;
        FKey.clear();
        FEof = false;
        Next();
    }

    void Next() override
    {
        if (FEof)
            return;
        if (!FTable.NextKey(FIndex, FKey)) {
            FKey.clear();
            FEof = true;
        }
    }

    QString GetKey() const override { return FKey; }
    bool Eof() const override { return FEof; }

private:
    TOxHashTable& FTable;
    qint32 FIndex = -1;
    QString FKey;
    bool FEof = false;
};

std::shared_ptr<IOxHashTableKeyIterator> TOxHashTable::GetKeyIterator()
{
    return std::make_shared<TOxHashTableKeyIterator>(*this);
}
