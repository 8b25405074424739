// The pool hands out the memory of objects made by the ten thousand and of
// the arrays that index them: a block must never overlap a live one, must
// hold its whole size, must come back for reuse when freed (or the pool only
// grows), and must stand threads allocating and freeing at once.
#include "OxTestSupport.h"
#include "OxUObjectPool.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct TBlock {
    unsigned char* Memory;
    std::size_t Size;
};

TBlock Allocate(std::size_t size)
{
    return { static_cast<unsigned char*>(OxPoolAllocate(size)), size };
}

void Fill(const TBlock& block, unsigned char mark)
{
    std::memset(block.Memory, mark, block.Size);
}

bool Holds(const TBlock& block, unsigned char mark)
{
    return std::all_of(block.Memory, block.Memory + block.Size, [mark](unsigned char byte) { return byte == mark; });
}

constexpr std::size_t KB = 1024;
constexpr std::size_t MB = 1024 * KB;

TEST(OxUObjectPool, BlocksOfEverySizeAreAlignedWholeAndApartAndComeBackWhenFreed)
{
    // Across the fine size steps, the powers of two up to a region and the
    // blocks of several regions, with the edges of each.
    const std::size_t sizes[] = { 1, 15, 16, 17, 48, 472, 848, 1008, 1024, 1025, 2047, 2048, 28 * KB,
        OxPoolLargestSizedBlock - 1, OxPoolLargestSizedBlock, OxPoolLargestSizedBlock + 1, 100 * KB, 128 * KB,
        128 * KB + 1, 1 * MB, OxPoolRegionSize - 1, OxPoolRegionSize, OxPoolRegionSize + 1, 5 * MB, 8 * MB };
    std::vector<TBlock> live;
    for (int round = 0; round < 3; ++round)
        for (std::size_t size : sizes) {
            const TBlock block = Allocate(size);
            ASSERT_NE(block.Memory, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Memory) % 16, 0u) << size;
            Fill(block, static_cast<unsigned char>(live.size() + 1));
            live.push_back(block);
        }
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_TRUE(Holds(live[i], static_cast<unsigned char>(i + 1))) << "block " << i << " overwritten";

    // A freed block serves the next request that rounds to its size.
    for (const auto& [freed, again] :
        std::vector<std::pair<std::size_t, std::size_t>> { { 472, 470 }, { 17, 32 }, { 1025, 2048 },
            { 28 * KB, 28 * KB - 100 }, { OxPoolLargestSizedBlock + 1, 128 * KB }, { 300 * KB, 512 * KB },
            { 1 * MB + 1, OxPoolRegionSize }, { OxPoolRegionSize + 1, 4 * MB }, { 7 * MB, 6 * MB + 1 } }) {
        void* const block = OxPoolAllocate(freed);
        OxPoolFree(block, freed);
        void* const next = OxPoolAllocate(again);
        if (OxPoolInUse())
            EXPECT_EQ(next, block) << freed << " then " << again;
        OxPoolFree(next, again);
    }
    for (const TBlock& block : live)
        OxPoolFree(block.Memory, block.Size);
    OxPoolFree(nullptr, 16);
    OxPoolFree(nullptr, 4 * MB);
}

// Arrays that double as a table grows: each step's freed block serves the
// same step next time, and a block of several regions is never handed out
// for a bigger request than it holds.
TEST(OxUObjectPool, ArraysGrownAgainAfterBeingFreedTakeNoNewRegions)
{
    if (!OxPoolInUse())
        GTEST_SKIP() << "blocks come from operator new in this build";
    const auto grow = [](std::size_t from, std::size_t to) {
        TBlock held = Allocate(from);
        Fill(held, 1);
        for (std::size_t size = from * 2; size <= to; size *= 2) {
            const TBlock bigger = Allocate(size);
            EXPECT_TRUE(Holds(held, 1)) << size;
            std::memcpy(bigger.Memory, held.Memory, held.Size);
            std::memset(bigger.Memory + held.Size, 1, bigger.Size - held.Size);
            OxPoolFree(held.Memory, held.Size);
            held = bigger;
        }
        EXPECT_TRUE(Holds(held, 1));
        OxPoolFree(held.Memory, held.Size);
    };
    grow(16 * KB, 16 * MB);
    const std::size_t regions = OxPoolRegionBytes();
    for (int round = 0; round < 3; ++round)
        grow(16 * KB, 16 * MB);
    EXPECT_EQ(OxPoolRegionBytes(), regions) << "the freed arrays were not used again";

    // Three regions freed do not serve five.
    const TBlock three = Allocate(3 * OxPoolRegionSize);
    OxPoolFree(three.Memory, three.Size);
    const TBlock five = Allocate(5 * OxPoolRegionSize);
    EXPECT_NE(five.Memory, three.Memory);
    Fill(five, 5);
    const TBlock threeAgain = Allocate(3 * OxPoolRegionSize);
    EXPECT_EQ(threeAgain.Memory, three.Memory);
    Fill(threeAgain, 3);
    EXPECT_TRUE(Holds(five, 5));
    OxPoolFree(five.Memory, five.Size);
    OxPoolFree(threeAgain.Memory, threeAgain.Size);
}

// A region whose tail is too short for the next power block gives the tail
// to the smaller steps: those take no new region after it.
TEST(OxUObjectPool, TheTailOfARegionServesSmallerArrays)
{
    if (!OxPoolInUse())
        GTEST_SKIP() << "blocks come from operator new in this build";
    std::vector<TBlock> live;
    // Up to a block at the start of a new region, then a tail of 896 KB in it.
    for (const std::size_t before = OxPoolRegionBytes(); OxPoolRegionBytes() == before;)
        live.push_back(Allocate(128 * KB));
    live.push_back(Allocate(1 * MB));
    live.push_back(Allocate(1 * MB));
    // The tail's pieces, and the rest of the region the second 1 MB started.
    const std::size_t regions = OxPoolRegionBytes();
    for (std::size_t size : { 512 * KB, 256 * KB, 128 * KB, 1 * MB })
        live.push_back(Allocate(size));
    EXPECT_EQ(OxPoolRegionBytes(), regions);
    for (std::size_t i = 0; i < live.size(); ++i)
        Fill(live[i], static_cast<unsigned char>(i + 1));
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_TRUE(Holds(live[i], static_cast<unsigned char>(i + 1))) << "block " << i << " overlaps another";
    for (const TBlock& block : live)
        OxPoolFree(block.Memory, block.Size);
}

TEST(OxUObjectPool, ThreadsAllocatingAndFreeingAtOnceNeverShareABlock)
{
    constexpr int ThreadCount = 4;
    constexpr int Rounds = 20000;
    std::vector<std::thread> threads;
    std::vector<int> damaged(ThreadCount, 0);
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([t, &damaged] {
            std::vector<TBlock> held;
            const auto mark = static_cast<unsigned char>(0x40 + t);
            for (int i = 0; i < Rounds; ++i) {
                // Now and then an array of the bigger steps among the small blocks.
                const std::size_t size = i % 500 == 0 ? std::size_t(100 * KB + i % 3 * 700 * KB)
                                                      : 16 + std::size_t((i * 37 + t * 11) % 900);
                const TBlock block = Allocate(size);
                Fill(block, mark);
                held.push_back(block);
                // Frees a third of the time, so that blocks go round between threads' lists.
                if (i % 3 == 2) {
                    const TBlock& old = held[std::size_t(i) % held.size()];
                    damaged[t] += Holds(old, mark) ? 0 : 1;
                    OxPoolFree(old.Memory, old.Size);
                    held[std::size_t(i) % held.size()] = held.back();
                    held.pop_back();
                }
            }
            for (const TBlock& block : held) {
                damaged[t] += Holds(block, mark) ? 0 : 1;
                OxPoolFree(block.Memory, block.Size);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < ThreadCount; ++t)
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
}

// The flags the kernel shows for the mapping that holds the address ("hg":
// huge pages advised), from the process's own map; empty when none holds it.
QByteArray MappingFlags(const void* address)
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool holds = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && line.indexOf(':') > space) {
            bool ok = false;
            const std::uintptr_t start = line.left(dash).toULongLong(&ok, 16);
            const std::uintptr_t end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            holds = ok && start <= at && at < end;
        } else if (holds && line.startsWith("VmFlags:"))
            return line.mid(8).trimmed();
    }
    return {};
}

bool HugePagesAdvised(const void* address)
{
    return MappingFlags(address).split(' ').contains("hg");
}

// Run in a process of its own: preparing changes the process's allocator.
TEST(OxUObjectPoolHeapChild, DISABLED_Prepare)
{
    char* const before = static_cast<char*>(sbrk(0));
    ASSERT_TRUE(OxPrepareHeap());
    char* const end = static_cast<char*>(sbrk(0));
    EXPECT_GE(end - before, std::ptrdiff_t(56 * MB));
    // The small blocks of texts and lists, a megabyte of them, land in the
    // advised room once the blocks freed before are taken again.
    std::vector<char*> small;
    for (std::size_t taken = 0; taken < MB; taken += 200) {
        small.push_back(static_cast<char*>(std::malloc(200)));
        small.back()[0] = 1;
    }
    EXPECT_TRUE(HugePagesAdvised(small.back())) << MappingFlags(small.back()).constData();
    // A block of megabytes, an array of a big folder's ids, comes from the
    // heap as well, not from a mapping of its own faulted in afresh each time.
    char* volatile big = static_cast<char*>(std::malloc(8 * MB));
    big[0] = 1;
    EXPECT_TRUE(big >= before && big < end) << static_cast<void*>(big);
    EXPECT_TRUE(HugePagesAdvised(big)) << MappingFlags(big).constData();
    // Freed, the room stays with the process for the next blocks.
    std::free(big);
    for (char* block : small)
        std::free(block);
    EXPECT_EQ(static_cast<char*>(sbrk(0)), end);
    char* volatile again = static_cast<char*>(std::malloc(4 * KB));
    again[0] = 1;
    EXPECT_TRUE(HugePagesAdvised(again)) << MappingFlags(again).constData();
    std::free(again);
    // A second call takes no second room.
    EXPECT_TRUE(OxPrepareHeap());
    EXPECT_EQ(static_cast<char*>(sbrk(0)), end);
    // Given back, the room is made again: the next blocks come in huge pages
    // as a fresh process's do.
    malloc_trim(0);
    ASSERT_LT(static_cast<char*>(sbrk(0)), end);
    EXPECT_TRUE(OxPrepareHeap());
    std::vector<char*> later;
    for (std::size_t taken = 0; taken < MB; taken += 200) {
        later.push_back(static_cast<char*>(std::malloc(200)));
        later.back()[0] = 1;
    }
    EXPECT_TRUE(HugePagesAdvised(later.back())) << MappingFlags(later.back()).constData();
    for (char* block : later)
        std::free(block);
}

TEST(OxUObjectPool, APreparedHeapTakesItsRoomInHugePagesAndKeepsIt)
{
    if (!OxPoolInUse())
        GTEST_SKIP() << "a build that checks memory accesses leaves the heap as it is";
    if (!OxHugePagesCanBeAdvised())
        GTEST_SKIP() << "this kernel has no huge pages to advise";
    OxEnsureCoreApplication();
    const auto child = OxStartTestChild(QStringLiteral("OxUObjectPoolHeapChild.DISABLED_Prepare"), {});
    ASSERT_TRUE(child->waitForFinished(60000));
    const QByteArray output = child->readAll();
    EXPECT_EQ(child->exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

} // namespace
