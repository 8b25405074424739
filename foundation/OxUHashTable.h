#pragma once

#include "OxUTickSource.h"
#include "OxUExceptions.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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
// at once. Each bucket has its own lock, so threads working on different
// buckets never wait for each other. The locks are recursive: a removal
// callback may use the table from its own thread.
class TOxHashTable {
public:
    // The tick source stamps the entries and measures idleness; without one
    // the system's monotonic clock is used.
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
    // The callback, when given, replaces OnRemoveEntry for this call; without
    // any callback every entry goes.
    void RemoveAll(const TOxHashTableRemoveEvent& callback = {});
    // As RemoveAll, for the entries not found or added for at least that long.
    void RemoveIdle(quint32 milliseconds, const TOxHashTableRemoveEvent& callback = {});
    std::shared_ptr<IOxHashTableKeyIterator> GetKeyIterator();

    int BucketCount() const noexcept { return FBucketCount; }
    int EntriesPerChunk() const noexcept { return FEntriesPerChunk; }
    int Count() const noexcept { return FCount.load(); }

    // Set before the table is shared with other threads.
    void SetOnRemoveEntry(TOxHashTableRemoveEvent handler) { FOnRemoveEntry = std::move(handler); }
    const TOxHashTableRemoveEvent& OnRemoveEntry() const noexcept { return FOnRemoveEntry; }

    // The 32-bit FNV-1 hash of the key's UTF-8 bytes.
    static quint32 HashKey(const QString& key);

private:
    struct TOxHashTableBucketEntry {
        QString Key; // empty: the entry is free
        void* Data = nullptr;
        quint32 LastAccess = 0;
        // HashKey of Key: compared first, so a look-up reads the text of
        // only the entry it finds.
        quint32 Hash = 0;
    };

    struct TOxHashTableChunk {
        explicit TOxHashTableChunk(int entryCount);
        std::unique_ptr<TOxHashTableBucketEntry[]> Entries;
        std::unique_ptr<TOxHashTableChunk> Next;
    };

    struct TOxHashTableBucket {
        std::unique_ptr<TOxHashTableChunk> Head;
        std::recursive_mutex Lock;
        // Removal walks in progress; chunks are freed only when none runs, so
        // a callback that reaches the table again cannot free a chunk under
        // the walk that called it.
        int WalkDepth = 0;
    };

    friend class TOxHashTableKeyIterator;

    TOxHashTableBucket& BucketOf(quint32 hash);
    // Adds when the key is absent; otherwise gives the data present.
    bool Insert(const QString& key, void* data, void*& present);
    TOxHashTableBucketEntry* Lookup(TOxHashTableBucket& bucket, const QString& key, quint32 hash);
    quint32 Now() const;
    // Offers every used entry that passes the filter to the callback and
    // clears those it does not keep. Called with the bucket's lock held.
    void RemoveEntries(TOxHashTableBucket& bucket, const std::function<bool(const TOxHashTableBucketEntry&)>& filter,
        const TOxHashTableRemoveEvent& callback);
    void FreeEmptyHeadChunks(TOxHashTableBucket& bucket);
    void RemoveEverywhere(const std::function<bool(const TOxHashTableBucketEntry&, quint32 now)>& filter,
        const TOxHashTableRemoveEvent& callback);
    // The key of the next used entry after the position; false when the
    // bucket holds none after it.
    bool NextKeyInBucket(int bucketIndex, int& chunkIndex, int& entryIndex, QString& key);

    const int FBucketCount;
    const int FEntriesPerChunk;
    TOxTickSource FTickSource;
    std::unique_ptr<TOxHashTableBucket[]> FBuckets;
    std::atomic<int> FCount { 0 };
    TOxHashTableRemoveEvent FOnRemoveEntry;
};
