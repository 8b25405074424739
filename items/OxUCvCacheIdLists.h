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

// Counts the changes, in every session of the process, that may alter which
// relationships an item has or their captions, natures and ends. What is
// derived from them (an item's child captions) is good while the count
// stands. The second count is of the changes this thread made, so a thread
// can tell its own changes from everybody's.
void OxRelationshipsChanged();
quint64 OxRelationshipsGeneration();
quint64 OxRelationshipsChangesOfThisThread();

// Id lists are kept sorted, exact and without duplicates; a change of one
// counts as a change of relationships.
void OxAddSortedId(QStringList& list, const QString& id);
void OxRemoveSortedId(QStringList& list, const QString& id);

// The id list a table keeps under an item's id; null when there is none.
QStringList* OxFindIdList(TOxHashTable& table, const QString& itemId);
