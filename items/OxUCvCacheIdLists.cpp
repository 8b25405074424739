#include "OxUCvCacheIdLists.h"

#include <algorithm>
#include <atomic>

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

} // namespace

void OxRelationshipsChanged()
{
    RelationshipsGeneration.fetch_add(1);
    ++RelationshipsChangesOfThisThread;
}

quint64 OxRelationshipsGeneration()
{
    return RelationshipsGeneration.load();
}

quint64 OxRelationshipsChangesOfThisThread()
{
    return RelationshipsChangesOfThisThread;
}

void OxAddSortedId(QStringList& list, const QString& id)
{
    OxRelationshipsChanged();
    const auto it = std::lower_bound(list.begin(), list.end(), id);
    if (it == list.end() || *it != id)
        list.insert(it, id);
}

void OxRemoveSortedId(QStringList& list, const QString& id)
{
    OxRelationshipsChanged();
    const auto it = std::lower_bound(list.begin(), list.end(), id);
    if (it != list.end() && *it == id)
        list.erase(it);
}

QStringList* OxFindIdList(TOxHashTable& table, const QString& itemId)
{
    void* data = nullptr;
    if (itemId.isEmpty() || !table.Find(itemId, data))
        return nullptr;
    return static_cast<QStringList*>(data);
}
