#include "OxUHashTable.h"

#include "OxUToolsText.h"

#include <chrono>

namespace {

quint32 SteadyTickCount()
{
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Keeps the walk depth of a bucket right when a callback throws.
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

TOxHashTable::TOxHashTableChunk::TOxHashTableChunk(int entryCount)
    : Entries(std::make_unique<TOxHashTableBucketEntry[]>(entryCount))
{
}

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
        FTickSource = SteadyTickCount;
    FBuckets = std::make_unique<TOxHashTableBucket[]>(bucketCount);
}

TOxHashTable::~TOxHashTable()
{
    try {
        RemoveAll();
    } catch (...) {
        // A destructor cannot report; what the callback left is dropped with the table.
    }
    for (int index = 0; index < FBucketCount; ++index) {
        // Unlinked one by one so that a long chain does not recurse.
        auto chunk = std::move(FBuckets[index].Head);
        while (chunk)
            chunk = std::move(chunk->Next);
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

quint32 TOxHashTable::Now() const
{
    return FTickSource();
}

TOxHashTable::TOxHashTableBucket& TOxHashTable::BucketOf(quint32 hash)
{
    return FBuckets[hash % quint32(FBucketCount)];
}

TOxHashTable::TOxHashTableBucketEntry* TOxHashTable::Lookup(
    TOxHashTableBucket& bucket, const QString& key, quint32 hash)
{
    for (auto* chunk = bucket.Head.get(); chunk; chunk = chunk->Next.get())
        for (int index = 0; index < FEntriesPerChunk; ++index) {
            TOxHashTableBucketEntry& entry = chunk->Entries[index];
            if (entry.Hash == hash && entry.Key == key)
                return &entry;
        }
    return nullptr;
}

void TOxHashTable::Add(const QString& key, void* data)
{
    void* present = nullptr;
    if (!Insert(key, data, present) && present != data)
        throw EOxHashTableDuplicateKey(
            QStringLiteral("HashTable.Add: Entry with key \"%1\" already exists with different Data").arg(key));
}

bool TOxHashTable::AddIfAbsent(const QString& key, void* data)
{
    void* present = nullptr;
    return Insert(key, data, present);
}

bool TOxHashTable::Insert(const QString& key, void* data, void*& present)
{
    if (key.isEmpty())
        throw EOxHashTableEmptyKey(QStringLiteral("HashTable.Add: Attempting to add empty key to hash table"));
    if (FBucketCount == 0)
        throw EOxHashTableException(QStringLiteral("HashTable.Add: The table has no buckets"));

    const quint32 hash = HashKey(key);
    auto& bucket = BucketOf(hash);
    // One hold of the lock for the look-up and the insertion, so that two
    // threads adding the same key cannot both find it absent.
    std::lock_guard lock(bucket.Lock);
    if (auto* entry = Lookup(bucket, key, hash)) {
        entry->LastAccess = Now();
        present = entry->Data;
        return false;
    }

    TOxHashTableBucketEntry* freeEntry = nullptr;
    std::unique_ptr<TOxHashTableChunk>* link = &bucket.Head;
    while (*link && !freeEntry) {
        for (int index = 0; index < FEntriesPerChunk && !freeEntry; ++index)
            if ((*link)->Entries[index].Key.isEmpty())
                freeEntry = &(*link)->Entries[index];
        if (!freeEntry)
            link = &(*link)->Next;
    }
    if (!freeEntry) {
        *link = std::make_unique<TOxHashTableChunk>(FEntriesPerChunk);
        freeEntry = &(*link)->Entries[0];
    }
    freeEntry->Key = key;
    freeEntry->Data = data;
    freeEntry->LastAccess = Now();
    freeEntry->Hash = hash;
    ++FCount;
    return true;
}

bool TOxHashTable::Find(const QString& key, void*& data)
{
    if (FBucketCount == 0 || key.isEmpty())
        return false;
    const quint32 hash = HashKey(key);
    auto& bucket = BucketOf(hash);
    std::lock_guard lock(bucket.Lock);
    auto* entry = Lookup(bucket, key, hash);
    if (!entry)
        return false;
    entry->LastAccess = Now();
    data = entry->Data;
    return true;
}

void TOxHashTable::Remove(const QString& key)
{
    if (FBucketCount == 0 || key.isEmpty())
        return;
    const quint32 hash = HashKey(key);
    auto& bucket = BucketOf(hash);
    std::lock_guard lock(bucket.Lock);
    RemoveEntries(
        bucket, [&key, hash](const TOxHashTableBucketEntry& entry) { return entry.Hash == hash && entry.Key == key; },
        FOnRemoveEntry);
}

void TOxHashTable::RemoveAll(const TOxHashTableRemoveEvent& callback)
{
    RemoveEverywhere(
        [](const TOxHashTableBucketEntry&, quint32) { return true; }, callback ? callback : FOnRemoveEntry);
}

void TOxHashTable::RemoveIdle(quint32 milliseconds, const TOxHashTableRemoveEvent& callback)
{
    // Unsigned differences, so that the counter's wrap-around does no harm.
    RemoveEverywhere([milliseconds](const TOxHashTableBucketEntry& entry,
                         quint32 now) { return quint32(now - entry.LastAccess) >= milliseconds; },
        callback ? callback : FOnRemoveEntry);
}

void TOxHashTable::RemoveEverywhere(const std::function<bool(const TOxHashTableBucketEntry&, quint32 now)>& filter,
    const TOxHashTableRemoveEvent& callback)
{
    for (int index = 0; index < FBucketCount; ++index) {
        auto& bucket = FBuckets[index];
        std::lock_guard lock(bucket.Lock);
        // Read under the lock: no entry of this bucket can be stamped later
        // than now, which an earlier reading would allow.
        const quint32 now = Now();
        RemoveEntries(
            bucket, [&filter, now](const TOxHashTableBucketEntry& entry) { return filter(entry, now); }, callback);
    }
}

void TOxHashTable::RemoveEntries(TOxHashTableBucket& bucket,
    const std::function<bool(const TOxHashTableBucketEntry&)>& filter, const TOxHashTableRemoveEvent& callback)
{
    {
        TWalkGuard walk(bucket.WalkDepth);
        for (auto* chunk = bucket.Head.get(); chunk; chunk = chunk->Next.get()) {
            for (int index = 0; index < FEntriesPerChunk; ++index) {
                auto& entry = chunk->Entries[index];
                if (entry.Key.isEmpty() || !filter(entry))
                    continue;
                bool keep = false;
                if (callback) {
                    // Copied: the callback may reach the table and change the entry.
                    const QString key = entry.Key;
                    callback(*this, key, entry.Data, keep);
                }
                if (keep || entry.Key.isEmpty())
                    continue;
                entry.Key.clear();
                entry.Data = nullptr;
                entry.LastAccess = 0;
                entry.Hash = 0;
                --FCount;
            }
        }
    }
    if (bucket.WalkDepth == 0)
        FreeEmptyHeadChunks(bucket);
}

void TOxHashTable::FreeEmptyHeadChunks(TOxHashTableBucket& bucket)
{
    while (bucket.Head) {
        for (int index = 0; index < FEntriesPerChunk; ++index)
            if (!bucket.Head->Entries[index].Key.isEmpty())
                return;
        bucket.Head = std::move(bucket.Head->Next);
    }
}

bool TOxHashTable::NextKeyInBucket(int bucketIndex, int& chunkIndex, int& entryIndex, QString& key)
{
    auto& bucket = FBuckets[bucketIndex];
    std::lock_guard lock(bucket.Lock);
    int currentChunk = 0;
    auto* chunk = bucket.Head.get();
    // The chain may have lost chunks at its head since the last call; then
    // the walk goes on from whatever now stands at that position.
    while (chunk && currentChunk < chunkIndex) {
        chunk = chunk->Next.get();
        ++currentChunk;
    }
    int index = currentChunk == chunkIndex ? entryIndex + 1 : 0;
    for (; chunk; chunk = chunk->Next.get(), ++currentChunk, index = 0) {
        for (; index < FEntriesPerChunk; ++index) {
            if (!chunk->Entries[index].Key.isEmpty()) {
                chunkIndex = currentChunk;
                entryIndex = index;
                key = chunk->Entries[index].Key;
                return true;
            }
        }
    }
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
        FBucket = -1;
        FChunk = -1;
        FEntry = -1;
        FKey.clear();
        FEof = false;
        Next();
    }

    void Next() override
    {
        if (FEof)
            return;
        if (FBucket < 0)
            FBucket = 0;
        while (FBucket < FTable.FBucketCount) {
            if (FTable.NextKeyInBucket(FBucket, FChunk, FEntry, FKey))
                return;
            ++FBucket;
            FChunk = -1;
            FEntry = -1;
        }
        FKey.clear();
        FEof = true;
    }

    QString GetKey() const override { return FKey; }
    bool Eof() const override { return FEof; }

private:
    TOxHashTable& FTable;
    int FBucket = -1;
    int FChunk = -1;
    int FEntry = -1;
    QString FKey;
    bool FEof = false;
};

std::shared_ptr<IOxHashTableKeyIterator> TOxHashTable::GetKeyIterator()
{
    return std::make_shared<TOxHashTableKeyIterator>(*this);
}
