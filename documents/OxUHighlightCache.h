#pragma once

#include "OxUCvRepository.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <functional>

// The page size of the highlights lists: the documents window, a page's
// highlights window and each highlight cache hold this many records.
constexpr int HighlightsPageSize = 50;

// A window of highlight records: the records from FirstIndex on.
class TOxHighlightCache {
public:
    bool Holds(int index) const { return index >= FirstIndex && index < FirstIndex + Count(); }
    int Count() const { return int(Records.size()); }
    void Clear()
    {
        Records.clear();
        FirstIndex = 0;
    }

    QList<TOxHighlightRec> Records;
    int FirstIndex = 0;
};

struct TOxCacheHitLogRec {
    bool Hit = false;
    int SoughtIndex = 0;
    int CacheStartIndex = 0;
    int CacheCount = 0;
};

// The hits and misses of the highlight caches, to measure how well the two
// windows serve scrolling. Only the last MaxRecords are kept: the log is
// written to at every value request for the whole run.
class TOxCacheHitLogger {
public:
    static constexpr int MaxRecords = 10000;

    void Add(const TOxCacheHitLogRec& rec);
    void Clear() { FRecords.clear(); }
    int Count() const { return int(FRecords.size()); }
    const TOxCacheHitLogRec& At(int index) const { return FRecords.at(size_t(index)); }
    // The header line, then one line per record, each ended by CR LF.
    QByteArray Text() const;
    // Creates or replaces the file; raises EOSError when it cannot be written.
    void Dump(const QString& fileName) const;

    QChar Separator = QLatin1Char(',');
    bool WriteHeader = true;

private:
    std::deque<TOxCacheHitLogRec> FRecords;
};

// Two highlight windows: a hit switches to the other one, a miss refills the
// current one from 25 records before the one sought, so that scrolling
// either way keeps the window just left.
class TOxHighlightCacheSet {
public:
    // Fills records with up to count records from first on.
    using TOxFetch = std::function<void(int first, int count, QList<TOxHighlightRec>& records)>;

    // Fills records with up to count records next to the anchor: those after
    // it, or those before it when backwards (in the list's order either way).
    using TOxFetchNextTo
        = std::function<void(const TOxHighlightRec& anchor, bool backwards, int count, QList<TOxHighlightRec>& records)>;

    TOxHighlightCacheSet() = default;
    // A copy's current window is its own A or B, as the original's is.
    TOxHighlightCacheSet(const TOxHighlightCacheSet& other)
        : A(other.A)
        , B(other.B)
        , LastReadFirst(other.LastReadFirst)
        , LastReadCount(other.LastReadCount)
        , FCurrent(other.CurrentIsA() ? &A : &B)
    {
    }
    TOxHighlightCacheSet& operator=(const TOxHighlightCacheSet& other)
    {
        A = other.A;
        B = other.B;
        LastReadFirst = other.LastReadFirst;
        LastReadCount = other.LastReadCount;
        FCurrent = other.CurrentIsA() ? &A : &B;
        return *this;
    }

    // The record of index i, null when even a refill does not hold it;
    // every request is logged. With nextTo, a refill that meets a window
    // keeps the records they share and reads only the rest, from the
    // window's edge.
    const TOxHighlightRec* Find(
        int index, const TOxFetch& fetch, TOxCacheHitLogger& log, const TOxFetchNextTo& nextTo = {});
    void Clear();

    TOxHighlightCache A;
    TOxHighlightCache B;
    // The positions the last refill read from the repository (the rest of
    // its window it kept from the other one).
    int LastReadFirst = 0;
    int LastReadCount = 0;
    // The window the next refill overwrites.
    TOxHighlightCache* Current() const { return FCurrent; }
    bool CurrentIsA() const { return FCurrent == &A; }

private:
    bool RefillNextTo(int first, const TOxFetchNextTo& nextTo, QList<TOxHighlightRec>& records);
    void SwitchCurrent() { FCurrent = FCurrent == &A ? &B : &A; }

    TOxHighlightCache* FCurrent = &A;
};
