#pragma once

#include "OxUObjectPool.h"
#include "OxUHashTable.h"

#include <QString>
#include <QStringList>

#include <memory>

// Pieces both information services keep their session caches with.

// What a pending update of a session does, in the order the queue's merge
// rules rank them.
constexpr quint8 OxPendingKindNew = 0;
constexpr quint8 OxPendingKindCaption = 1;
constexpr quint8 OxPendingKindModified = 2;
constexpr quint8 OxPendingKindErase = 3;

// Buckets of a session cache's hash tables for its size class.
int OxCacheBucketCount(int cacheSizeClass);

// Counts the changes, in every session of the process, that may alter which
// relationships an item has or their captions, natures and ends. The second
// count is of the changes this thread made, so a thread can tell its own
// changes from everybody's.
// A change is told with the item whose relationships it may alter where that
// is known (OxRelationshipsChangedAt), else as a change of every item's. What
// is derived from one item's relationships (its child captions) is good while
// that item's stamp stands, so a bulk command that changes one folder's
// children does not spoil what it derived from another's.
void OxRelationshipsChanged();
void OxRelationshipsChangedAt(const QString& itemId);
quint64 OxRelationshipsGeneration();
quint64 OxRelationshipsChangesOfThisThread();

struct TOxRelationshipsStamp {
    quint64 OfAll = 0;
    quint64 OfItem = 0;
    bool operator==(const TOxRelationshipsStamp&) const = default;
};
TOxRelationshipsStamp OxRelationshipsStampOf(const QString& itemId);

// Id lists are kept sorted, exact and without duplicates; a change of one
// counts as a change of relationships of the item the list is kept under.
void OxAddSortedId(QStringList& list, const QString& id, const QString& listItemId = QString());
void OxRemoveSortedId(QStringList& list, const QString& id, const QString& listItemId = QString());

// What a table keeps under an item's id. Ids added one at a time wait
// unsorted and are merged in when the list is next found: a folder taking
// thousands of new children would otherwise move its whole list for each.
struct TOxCachedIdList {
    QStringList Ids;
    // The ids waiting, made with the first: a big folder read keeps a list
    // for every child, nearly all never added to, and waiting room in each
    // was most of its memory.
    struct TAdded {
        // The first id added while none waits: a new item gets one link, and
        // a list of one id was a heap block of its own for each.
        QString First;
        QStringList More;

        static void* operator new(std::size_t size) { return OxPoolAllocate(size); }
        static void operator delete(void* block, std::size_t size) noexcept { OxPoolFree(block, size); }
    };
    std::unique_ptr<TAdded> Added;

    // A cache holds one or two per item it knows.
    static void* operator new(std::size_t size) { return OxPoolAllocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { OxPoolFree(block, size); }
};

// Puts the item's list into the table unless it has one; true when put.
bool OxAddIdList(TOxHashTable& table, const QString& itemId, const QStringList& ids);
// Frees a list the table lets go of (its remove event).
void OxDeleteIdList(void* data);
// Adds the id to the item's list when the table holds one.
void OxAddCachedId(TOxHashTable& table, const QString& itemId, const QString& id);

// Merges the ids into the sorted list, which keeps each id once; empties them.
void OxMergeSortedIds(QStringList& ids, QStringList& added);
// Takes the ids out of the sorted list; empties them.
void OxRemoveSortedIds(QStringList& ids, QStringList& removed);

// The id list a table keeps under an item's id, sorted, exact and without
// duplicates; null when there is none.
QStringList* OxFindIdList(TOxHashTable& table, const QString& itemId);
