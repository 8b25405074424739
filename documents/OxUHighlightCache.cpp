/*
 * Serves highlight records by position from two windows of up to 50 records and logs each lookup
 * as a hit or a miss. On a miss Find refills the current window, through RefillNextTo where the
 * wanted range meets a window already held, otherwise by a plain fetch by position. The logger
 * keeps the latest lookups and writes them out as text.
 */
#include "OxUHighlightCache.h"

#include "OxUExceptions.h"
#include "OxUWholeFile.h"


#include <algorithm>

void TOxCacheHitLogger::Add(const TOxCacheHitLogRec& rec)
{
    FRecords.push_back(rec);
    while (FRecords.size() > size_t(MaxRecords))
        FRecords.pop_front();
}

QByteArray TOxCacheHitLogger::Text() const
{
    const QByteArray separator = QString(Separator).toUtf8();
    QByteArray text;
    if (WriteHeader)
        text += "Hit" + separator + "SoughtIndex" + separator + "CacheStartIndex" + separator + "CacheCount\r\n";
    for (const TOxCacheHitLogRec& rec : FRecords)
        text += QByteArray(rec.Hit ? "True" : "False") + separator + QByteArray::number(rec.SoughtIndex) + separator
            + QByteArray::number(rec.CacheStartIndex) + separator + QByteArray::number(rec.CacheCount) + "\r\n";
    return text;
}

void TOxCacheHitLogger::Dump(const QString& fileName) const
{
    QString error;
    if (!OxTryWriteWholeFile(fileName, Text(), TOxFileAccess::Shared, &error))
        throw EOSError(QStringLiteral("The cache log could not be written to \"%1\": %2").arg(fileName, error), 0);
}

bool TOxHighlightCacheSet::RefillNextTo(int first, const TOxFetchNextTo& nextTo, QList<TOxHighlightRec>& records)
{
    const int last = first + HighlightsPageSize;
    for (const TOxHighlightCache* cache : { &A, &B }) {
        const int cacheFirst = cache->FirstIndex;
        const int cacheEnd = cache->FirstIndex + cache->Count();
        if (cache->Count() == 0)
            continue;
        // With a window at 50 to 99 and first 25, last is 75: 25 rows are read before record 50,
        // then rows 50 to 74 are copied from the window.
        if (cacheFirst > first && cacheFirst <= last) {
            // Paging back: the rows before the window, then what it shares.
            const int missing = cacheFirst - first;
            nextTo(cache->Records.first(), true, missing, records);
            // The first record must be row first. A short read would shift all the others, so it
            // is dropped and Find falls back to fetch.
            if (records.size() != missing) {
                records.clear();
                return false;
            }
            records << cache->Records.mid(0, last - cacheFirst);
            LastReadFirst = first;
            LastReadCount = missing;
            return true;
        }
        // With a window at 0 to 49 and first 35, rows 35 to 49 are shared and up to 35 more are
        // read. A short read is fine here, as no position shifts.
        if (cacheEnd >= first && cacheEnd < last && cacheFirst <= first) {
            // Paging on: what the window shares, then the rows after it.
            records << cache->Records.mid(first - cacheFirst);
            const int shared = int(records.size());
            nextTo(cache->Records.last(), false, last - cacheEnd, records);
            LastReadFirst = cacheEnd;
            LastReadCount = int(records.size()) - shared;
            return true;
        }
    }
    return false;
}

const TOxHighlightRec* TOxHighlightCacheSet::Find(
    int index, const TOxFetch& fetch, TOxCacheHitLogger& log, const TOxFetchNextTo& nextTo)
{
    for (TOxHighlightCache* cache : { &A, &B }) {
        if (!cache->Holds(index))
            continue;
        log.Add({ true, index, cache->FirstIndex, cache->Count() });
        SwitchCurrent();
        return &cache->Records.at(index - cache->FirstIndex);
    }
    TOxHighlightCache* cache = FCurrent;
    log.Add({ false, index, cache->FirstIndex, cache->Count() });
    // Index 60 starts the window at 35; index 10 would give -15 and is held at 0.
    const int first = std::max(0, index - HighlightsPageSize / 2);
    QList<TOxHighlightRec> records;
    // Collected in a separate list, because the shared rows may come from the very window that is
    // cleared next.
    const bool nextToWindow = nextTo && RefillNextTo(first, nextTo, records);
    cache->Clear();
    if (nextToWindow || fetch) {
        if (nextToWindow)
            cache->Records = std::move(records);
        else {
            fetch(first, HighlightsPageSize, cache->Records);
            LastReadFirst = first;
            LastReadCount = cache->Count();
        }
        cache->FirstIndex = first;
    }
    // A position past the end of the list is still not held after the refill; the current window
    // then stays current.
    if (!cache->Holds(index))
        return nullptr;
    SwitchCurrent();
    // The pointer leads into the window, so it is good only until that window is refilled or
    // cleared.
    return &cache->Records.at(index - cache->FirstIndex);
}

void TOxHighlightCacheSet::Clear()
{
    A.Clear();
    B.Clear();
}
