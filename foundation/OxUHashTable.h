#pragma once

#include "OxUExceptions.h"
#include "OxUObjectPool.h"
#include "OxUTickSource.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

class EOxHashTableException : public Exception {
public:
    using Exception::Exception;
};

class EOxHashTableEmptyKey : public EOxHashTableException {
public:
    using EOxHashTableException::EOxHashTableException;
};

class EOxHashTableDuplicateKey : public EOxHashTableException {
public:
    using EOxHashTableException::EOxHashTableException;
};

class TOxHashTable;

// Asked before an entry leaves the table; setting keep leaves it in place.
// The table never frees the data: that is the callback's business.
using TOxHashTableRemoveEvent = std::function<void(TOxHashTable& table, const QString& key, void* data, bool& keep)>;

// Walks the keys of a table. It holds no lock between calls, so keys added or
// removed meanwhile may or may not be seen; the table must outlive it.
class IOxHashTableKeyIterator {
public:
    virtual ~IOxHashTableKeyIterator() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual QString GetKey() const = 0;
    virtual bool Eof() const = 0;
};

// Maps non-empty keys (compared exactly) to data pointers for several threads
// at once. The entries live in fixed-size chunks, indexed as one array:
// growing adds a chunk and never moves the entries, so no single insertion
// copies a big table and the table takes only the memory it fills. The
// entries are found through one array of slots, each holding an entry's
// index beside its key's hash, probed one after the other: a look-up reads
// only the entry whose hash matches, and an absent key costs no entry at
// all. The slots double whenever the entries fill half of them, so probes
// stay short however big the table grows. One lock guards the whole table:
// a look-up costs one uncontended lock, not a miss on a lock of its own
// part. The lock is recursive: a removal callback may use the table from
// its own thread.
class TOxHashTable {
public:
    // The table starts with at least bucketCount buckets; a table of none
    // holds nothing. entriesPerChunk is checked and kept for the callers that
    // size with it. The tick source stamps the entries and measures idleness;
    // without one the system's coarse monotonic clock (a few milliseconds'
    // resolution) is used.
    TOxHashTable(int bucketCount, int entriesPerChunk, TOxTickSource tickSource = {});
    TOxHashTable(const TOxHashTable&) = delete;
    TOxHashTable& operator=(const TOxHashTable&) = delete;
    // Removes every entry through OnRemoveEntry.
    virtual ~TOxHashTable();

    // Adding a key that is present with the same data does nothing; with other
    // data it raises EOxHashTableDuplicateKey.
    void Add(const QString& key, void* data);
    // Adds unless the key is present, whatever its data, which is then
    // stamped as Find does; answers whether it added. One look-up where a
    // Find and an Add take two.
    bool AddIfAbsent(const QString& key, void* data);
    // Also stamps the entry as used now.
    bool Find(const QString& key, void*& data);
    void Remove(const QString& key);
    // The same, for a caller that asks about one key several times: given
    // the key's SlotHash, computed once, they do not hash it again.
    bool AddIfAbsent(const QString& key, quint32 slotHash, void* data);
    // The key is taken over when added, and left as it was otherwise: a
    // copy counts one more user on the text's block, a cache miss each for
    // a big folder's ids read a while ago.
    bool AddIfAbsent(QString&& key, quint32 slotHash, void* data);
    bool Find(const QString& key, quint32 slotHash, void*& data);
    // Finds every key at once, each found entry stamped as Find does: one
    // hold of the lock and one reading of the clock for them all, where a
    // screenful of rows would take one of each per key. data gets one
    // pointer a key, null where the key is absent or empty; answers how
    // many were found.
    qsizetype FindAll(const QStringList& keys, std::vector<void*>& data);
    void Remove(const QString& key, quint32 slotHash);
    // Makes room for that many entries in all at once: a caller about to add
    // tens of thousands would otherwise have every entry placed again at each
    // doubling, into arrays of fresh memory. Never makes the table smaller.
    void Reserve(int count);
    // The callback, when given, replaces OnRemoveEntry for this call; without
    // any callback every entry goes.
    void RemoveAll(const TOxHashTableRemoveEvent& callback = {});
    // As RemoveAll, for the entries not found or added for at least that long.
    void RemoveIdle(quint32 milliseconds, const TOxHashTableRemoveEvent& callback = {});
    std::shared_ptr<IOxHashTableKeyIterator> GetKeyIterator();

    // As made: the table grows past it. The table starts with at least this
    // many slots.
    int BucketCount() const noexcept { return FBucketCount; }
    int EntriesPerChunk() const noexcept { return FEntriesPerChunk; }
    int Count() const noexcept { return FCount.load(std::memory_order_relaxed); }

    // Set before the table is shared with other threads.
    void SetOnRemoveEntry(TOxHashTableRemoveEvent handler) { FOnRemoveEntry = std::move(handler); }
    const TOxHashTableRemoveEvent& OnRemoveEntry() const noexcept { return FOnRemoveEntry; }

    // The 32-bit FNV-1 hash of the key's UTF-8 bytes.
    static quint32 HashKey(const QString& key);
    // A fast hash of the key for tables in memory; it may differ between
    // processors, so nothing may store it.
    static quint32 SlotHash(const QString& key);

private:
    struct TOxHashTableEntry {
        QString Key; // empty: the entry is free
        void* Data = nullptr;
        quint32 Hash = 0;
        // A used entry's stamp, a free one's link: the cache tables of a big
        // folder's read hold tens of thousands of entries, 40 bytes each
        // with the two sharing their place, 48 without.
        union {
            quint32 LastAccess = 0;
            // The next of the free list.
            qint32 Next;
        };
    };

    // The hash is compared before the entry is read, so a look-up reads the
    // text of only the entry it finds.
    struct TSlot {
        quint32 Hash = 0;
        qint32 Index = -1; // -1: the slot is empty
    };

    // The entries and the slots come from the pool's huge-page regions: a
    // big folder read after a start fills tables of tens of thousands, and
    // the heap's fresh 4 KB pages cost a fault each.
    using TSlots = std::vector<TSlot, TOxPoolAllocator<TSlot>>;

    // The entries by index, in chunks that never move. A chunk's memory is
    // taken as it is and each entry made when the table first reaches it:
    // nothing is written twice, and a page is touched only once used.
    class TEntryStore {
    public:
        TEntryStore() = default;
        TEntryStore(const TEntryStore&) = delete;
        TEntryStore& operator=(const TEntryStore&) = delete;
        ~TEntryStore() { clear(); }
        TOxHashTableEntry& operator[](qint32 index) { return FChunks[size_t(index) >> ChunkBits][index & ChunkMask]; }
        const TOxHashTableEntry& operator[](qint32 index) const
        {
            return FChunks[size_t(index) >> ChunkBits][index & ChunkMask];
        }
        size_t size() const noexcept { return FSize; }
        void emplace_back()
        {
            if ((FSize & ChunkMask) == 0) {
                // Room first, so that the chunk is never taken and then lost.
                if (FChunks.size() == FChunks.capacity())
                    FChunks.reserve(std::max<size_t>(16, FChunks.size() * 2));
                FChunks.push_back(static_cast<TOxHashTableEntry*>(OxPoolAllocate(ChunkBytes)));
            }
            new (&FChunks.back()[FSize & ChunkMask]) TOxHashTableEntry;
            ++FSize;
        }
        void clear()
        {
            for (size_t index = 0; index < FSize; ++index)
                (*this)[qint32(index)].~TOxHashTableEntry();
            for (TOxHashTableEntry* chunk : FChunks)
                OxPoolFree(chunk, ChunkBytes);
            FChunks.clear();
            FChunks.shrink_to_fit();
            FSize = 0;
        }

    private:
        static constexpr int ChunkBits = 10;
        static constexpr size_t ChunkSize = size_t(1) << ChunkBits;
        static constexpr qint32 ChunkMask = qint32(ChunkSize - 1);
        static constexpr size_t ChunkBytes = ChunkSize * sizeof(TOxHashTableEntry);
        static_assert(alignof(TOxHashTableEntry) <= 16, "pool blocks are aligned to 16");
        std::vector<TOxHashTableEntry*, TOxPoolAllocator<TOxHashTableEntry*>> FChunks;
        size_t FSize = 0;
    };

    friend class TOxHashTableKeyIterator;

    // Adds when the key is absent; otherwise gives the data present.
    template <class Key> bool Insert(Key&& key, quint32 hash, void* data, void*& present);
    // The entry's index, or -1. Called with the lock held.
    qint32 Lookup(const QString& key, quint32 hash) const;
    void Rehash(size_t slotCount);
    // Puts the entry into the first empty slot of its probe.
    void Place(quint32 hash, qint32 index);
    void Unlink(qint32 index);
    quint32 Now() const;
    // Offers every used entry that passes the filter to the callback and
    // frees those it does not keep. Called with the lock held.
    void RemoveEntries(const std::function<bool(const TOxHashTableEntry&, quint32 now)>& filter,
        const TOxHashTableRemoveEvent& callback);
    // Offers the entry to the callback and frees it unless kept. Called with the lock held.
    void RemoveEntry(qint32 index, const TOxHashTableRemoveEvent& callback);
    // The key of the next used entry after the index; false when none follows.
    bool NextKey(qint32& index, QString& key);

    const int FBucketCount;
    const int FEntriesPerChunk;
    TOxTickSource FTickSource;
    std::recursive_mutex FLock;
    TEntryStore FEntries;
    // A power of two of them, never more than half used.
    TSlots FSlots;
    qint32 FFreeList = -1;
    // Removal walks in progress: the storage is given back only when none
    // runs, so a callback that reaches the table cannot free it under the walk.
    int FWalkDepth = 0;
    std::atomic<int> FCount { 0 };
    TOxHashTableRemoveEvent FOnRemoveEntry;
};
