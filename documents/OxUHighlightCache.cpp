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

const TOxHighlightRec* TOxHighlightCacheSet::Find(int index, const TOxFetch& fetch, TOxCacheHitLogger& log)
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
    cache->Clear();
    if (fetch) {
        const int first = std::max(0, index - HighlightsPageSize / 2);
        fetch(first, HighlightsPageSize, cache->Records);
        cache->FirstIndex = first;
    }
    if (!cache->Holds(index))
        return nullptr;
    SwitchCurrent();
    return &cache->Records.at(index - cache->FirstIndex);
}

void TOxHighlightCacheSet::Clear()
{
    A.Clear();
    B.Clear();
}
