/*
 * Exercises a pair of record windows, A and B, that answer lookups by position, and the logger
 * that notes hits and misses. A miss refills the current window with up to 50 rows, and a found
 * record, cached or fetched, makes the other window current, so the next miss overwrites that one.
 * The order of Find calls in a test therefore matters. Rows come from fake sources whose ids equal
 * their positions, so an id tells where its row was read.
 */
#include "OxUHighlightCache.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A repository of `total` highlights whose ids are their positions; counts
// the fetches.
struct TCountingSource {
    int Total = 5000;
    int Fetches = 0;
    QList<int> Firsts;

    // The returned function keeps a pointer to this source, which must outlive it. A read crossing
    // Total is cut short, and one starting beyond it adds no rows.
    TOxHighlightCacheSet::TOxFetch Fetch()
    {
        return [this](int first, int count, QList<TOxHighlightRec>& records) {
            ++Fetches;
            Firsts << first;
            for (int i = first; i < std::min(first + count, Total); ++i) {
                TOxHighlightRec rec;
                rec.HltId = QString::number(i);
                records << rec;
            }
        };
    }
};

// The same rows read next to a record, as an agent pages from a key.
struct TKeyedSource : TCountingSource {
    QStringList Asked;

    // Rows are appended in ascending order in both directions, without the anchor itself: 26
    // before 975 gives 949 to 974. These reads do not touch Fetches, so that counter shows just
    // the reads by position.
    TOxHighlightCacheSet::TOxFetchNextTo NextTo()
    {
        return [this](const TOxHighlightRec& anchor, bool backwards, int count, QList<TOxHighlightRec>& records) {
            Asked << QStringLiteral("%1 %2 %3").arg(anchor.HltId, backwards ? "before" : "after").arg(count);
            const int at = anchor.HltId.toInt();
            const int first = backwards ? at - count : at + 1;
            for (int i = std::max(0, first); i < std::min(first + count, Total); ++i) {
                TOxHighlightRec rec;
                rec.HltId = QString::number(i);
                records << rec;
            }
        };
    }
};

QStringList IdsOf(const TOxHighlightCache& cache)
{
    QStringList ids;
    for (const TOxHighlightRec& rec : cache.Records)
        ids << rec.HltId;
    return ids;
}

QStringList Range(int first, int count)
{
    QStringList ids;
    for (int i = first; i < first + count; ++i)
        ids << QString::number(i);
    return ids;
}

TEST(OxHighlightCacheSet, ARefillBesideAWindowReadsOnlyTheRowsItLacksFromTheWindowsEdge)
{
    TKeyedSource source;
    TOxHighlightCacheSet caches;
    TOxCacheHitLogger log;
    const auto lastRead = [&] { return std::pair(caches.LastReadFirst, caches.LastReadCount); };
    caches.Find(1000, source.Fetch(), log, source.NextTo()); // A: 975..1024, by position
    ASSERT_EQ(source.Fetches, 1);
    EXPECT_EQ(lastRead(), std::pair(975, 50));
    // The new window 949..998 overlaps A from 975 on, so 24 rows are reused and the 26 missing
    // ones are read before A's first record.
    ASSERT_NE(caches.Find(974, source.Fetch(), log, source.NextTo()), nullptr); // B: 949..998
    EXPECT_EQ(caches.B.FirstIndex, 949);
    EXPECT_EQ(IdsOf(caches.B), Range(949, 50));
    EXPECT_EQ(lastRead(), std::pair(949, 26));
    // A found record switched back to A, which the next refill overwrites
    // while it is the window the rows are read next to.
    ASSERT_NE(caches.Find(1030, source.Fetch(), log, source.NextTo()), nullptr); // A: 1005..1054
    EXPECT_EQ(caches.A.FirstIndex, 1005);
    EXPECT_EQ(IdsOf(caches.A), Range(1005, 50));
    // Of 1005..1054 the old A already held 1005..1024, leaving 30 rows to read after 1024.
    // Clearing A too early would lose both the overlap and the anchor.
    EXPECT_EQ(lastRead(), std::pair(1025, 30));
    EXPECT_EQ(source.Fetches, 1) << "no more reads by position";
    EXPECT_EQ(source.Asked, QStringList({ QStringLiteral("975 before 26"), QStringLiteral("1024 after 30") }));
}

TEST(OxHighlightCacheSet, RowsGoneBeforeAWindowRefillItByPosition)
{
    TKeyedSource source;
    TOxHighlightCacheSet caches;
    TOxCacheHitLogger log;
    caches.Find(1000, source.Fetch(), log, source.NextTo());
    // Plays a repository whose neighbouring rows have gone: the read beside A brings nothing, so
    // the whole window of 50 is read by position, not just the 26 missing rows.
    const auto nothingBefore = [](const TOxHighlightRec&, bool, int, QList<TOxHighlightRec>&) { };
    ASSERT_NE(caches.Find(974, source.Fetch(), log, nothingBefore), nullptr);
    EXPECT_EQ(source.Fetches, 2);
    EXPECT_EQ(IdsOf(caches.B), Range(949, 50));
    EXPECT_EQ(caches.LastReadFirst, 949);
    EXPECT_EQ(caches.LastReadCount, 50);
}

TEST(OxHighlightCacheSet, AMissRefillsTheCurrentWindowFromTwentyFiveBefore)
{
    // Near the start the window is clipped to 0 yet keeps its 50 rows; near the end, 4990 - 25 =
    // 4965 leaves 35 of the 5000.
    const struct {
        int Sought;
        int First;
        int Count;
    } cases[] = { { 1000, 975, 50 }, { 10, 0, 50 }, { 0, 0, 50 }, { 4990, 4965, 35 } };
    for (const auto& c : cases) {
        TCountingSource source;
        TOxHighlightCacheSet caches;
        TOxCacheHitLogger log;
        const TOxHighlightRec* rec = caches.Find(c.Sought, source.Fetch(), log);
        ASSERT_NE(rec, nullptr) << c.Sought;
        EXPECT_EQ(rec->HltId, QString::number(c.Sought));
        EXPECT_EQ(caches.A.FirstIndex, c.First);
        EXPECT_EQ(caches.A.Count(), c.Count);
        EXPECT_FALSE(caches.CurrentIsA()) << "a found record switches to the other window";
    }
}

TEST(OxHighlightCacheSet, TheLogLineOfAMissNamesTheWindowBeforeTheRefill)
{
    TCountingSource source;
    TOxHighlightCacheSet caches;
    TOxCacheHitLogger log;
    caches.Find(100, source.Fetch(), log); // A: 75..124, current B
    caches.Find(110, source.Fetch(), log); // hit in A, current A
    caches.Find(1000, source.Fetch(), log); // miss: A refilled
    ASSERT_EQ(log.Count(), 3);
    // The header is at 0, so the third request is at 3, and splitting at the newline leaves the
    // carriage return. The 75 and 50 describe A before its refill.
    EXPECT_EQ(log.Text().split('\n').at(3), QByteArray("False,1000,75,50\r"));
    EXPECT_EQ(caches.A.FirstIndex, 975);
}

TEST(OxHighlightCacheSet, AfterAHitTheNextMissRefillsTheWindowThatWasNotCurrent)
{
    TCountingSource source;
    TOxHighlightCacheSet caches;
    TOxCacheHitLogger log;
    caches.Find(100, source.Fetch(), log); // A holds 75..124; current B
    caches.Find(500, source.Fetch(), log); // B holds 475..524; current A
    caches.Find(520, source.Fetch(), log); // hit in B; current B
    ASSERT_FALSE(caches.CurrentIsA());
    caches.Find(110, source.Fetch(), log); // hit in A while B was current
    // The hit switched to A, which the next miss overwrites; B keeps its records.
    ASSERT_TRUE(caches.CurrentIsA());
    // A miss with A current, so A moves to 1975 and B stays at 475. Five lookups cost three
    // fetches, as two were hits.
    caches.Find(2000, source.Fetch(), log);
    EXPECT_EQ(caches.A.FirstIndex, 1975);
    EXPECT_EQ(caches.B.FirstIndex, 475);
    EXPECT_EQ(source.Fetches, 3);
}

TEST(OxHighlightCacheSet, ARecordPastTheEndGivesNullAfterOneFetch)
{
    TCountingSource source;
    // The window for 40 would start at 15, past the 10 rows, so the fetch brings nothing and is
    // not repeated.
    source.Total = 10;
    TOxHighlightCacheSet caches;
    TOxCacheHitLogger log;
    EXPECT_EQ(caches.Find(40, source.Fetch(), log), nullptr);
    EXPECT_EQ(source.Fetches, 1);
    EXPECT_TRUE(caches.CurrentIsA()) << "nothing found, nothing switched";
}

TEST(OxHighlightCacheSet, ACopyRefillsItsOwnWindowsAndLeavesTheOriginalAlone)
{
    TCountingSource source;
    TOxHighlightCacheSet caches;
    TOxCacheHitLogger log;
    ASSERT_NE(caches.Find(0, source.Fetch(), log), nullptr);
    ASSERT_FALSE(caches.CurrentIsA());
    // Covers copy construction and copy assignment. The copy must take over that B is current, but
    // mean its own B: the miss at 1000 fills copy.B from 975 and leaves caches.B empty.
    for (int copyByAssignment = 0; copyByAssignment < 2; ++copyByAssignment) {
        TOxHighlightCacheSet copy;
        if (copyByAssignment)
            copy = caches;
        else
            copy = TOxHighlightCacheSet(caches);
        EXPECT_FALSE(copy.CurrentIsA());
        const TOxHighlightRec* rec = copy.Find(1000, source.Fetch(), log);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->HltId, QStringLiteral("1000"));
        EXPECT_EQ(copy.B.FirstIndex, 975);
        EXPECT_EQ(IdsOf(copy.A), Range(0, 50));
        EXPECT_EQ(caches.B.Count(), 0) << "the original's windows are not the copy's";
        EXPECT_FALSE(caches.CurrentIsA());
    }
}

TEST(OxCacheHitLogger, ADumpBeforeAnyRequestIsTheHeaderLine)
{
    QTemporaryDir dir;
    TOxCacheHitLogger log;
    const QString name = dir.filePath(QStringLiteral("cache.log"));
    log.Dump(name);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Hit,SoughtIndex,CacheStartIndex,CacheCount\r\n"));
}

TEST(OxCacheHitLogger, KeepsTheLastTenThousandRecords)
{
    TOxCacheHitLogger log;
    // Five records over the limit push out 0 to 4, so the oldest left is 5. The last index is
    // 10004, which is even and therefore logged as True.
    for (int i = 0; i < TOxCacheHitLogger::MaxRecords + 5; ++i)
        log.Add({ i % 2 == 0, i, 0, 50 });
    ASSERT_EQ(log.Count(), TOxCacheHitLogger::MaxRecords);
    EXPECT_EQ(log.At(0).SoughtIndex, 5);
    EXPECT_TRUE(log.Text().endsWith("True,10004,0,50\r\n"));
}

} // namespace
