#pragma once

#include "OxUHashTable.h"

#include <QString>
#include <QStringList>

// Pieces both information services keep their session caches with.

// What a pending update of a session does, in the order the queue's merge
// rules rank them.
constexpr quint8 OxPendingKindNew = 0;
constexpr quint8 OxPendingKindCaption = 1;
constexpr quint8 OxPendingKindModified = 2;
constexpr quint8 OxPendingKindErase = 3;

// Buckets of a session cache's hash tables for its size class.
int OxCacheBucketCount(int cacheSizeClass);

// Id lists are kept sorted, exact and without duplicates.
void OxAddSortedId(QStringList& list, const QString& id);
void OxRemoveSortedId(QStringList& list, const QString& id);

// The id list a table keeps under an item's id; null when there is none.
QStringList* OxFindIdList(TOxHashTable& table, const QString& itemId);
