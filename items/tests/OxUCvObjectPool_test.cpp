// The pool hands out the memory of item and relationship objects, queued
// updates and cache slots: a block must never overlap a live one, must hold
// its whole size, must come back for reuse when freed (or the pool only
// grows), and must stand threads allocating and freeing at once.
#include "OxUCvFolderItem.h"
#include "OxUCvItem.h"
#include "OxUCvObjectPool.h"
#include "OxUCvRelationship.h"
#include "support/MemRepositoryFixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TBlock {
    unsigned char* Memory;
    std::size_t Size;
};

// Fills the block with a byte of its own and checks that it is still there.
void Fill(const TBlock& block, unsigned char mark)
{
    std::memset(block.Memory, mark, block.Size);
}

bool Holds(const TBlock& block, unsigned char mark)
{
    return std::all_of(block.Memory, block.Memory + block.Size, [mark](unsigned char byte) { return byte == mark; });
}

TEST(OxUCvObjectPool, BlocksOfEverySizeAreAlignedWholeAndApartAndComeBackWhenFreed)
{
    // Across the small and the large size steps, their edges and past the largest.
    const std::size_t sizes[] = { 1, 15, 16, 17, 48, 472, 848, 1008, 1024, 1025, 2047, 2048, 28 * 1024,
        OxPoolLargestBlock - 1, OxPoolLargestBlock, OxPoolLargestBlock + 1, 1 << 20 };
    std::vector<TBlock> live;
    for (int round = 0; round < 3; ++round)
        for (std::size_t size : sizes) {
            const TBlock block { static_cast<unsigned char*>(OxPoolAllocate(size)), size };
            ASSERT_NE(block.Memory, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Memory) % 16, 0u) << size;
            Fill(block, static_cast<unsigned char>(live.size() + 1));
            live.push_back(block);
        }
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_TRUE(Holds(live[i], static_cast<unsigned char>(i + 1))) << "block " << i << " overwritten";

    // A freed block serves the next request that rounds to its size.
    for (const auto& [freed, again] : std::vector<std::pair<std::size_t, std::size_t>> {
             { 472, 470 }, { 17, 32 }, { 1025, 2048 }, { 28 * 1024, 28 * 1024 - 100 } }) {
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
}

TEST(OxUCvObjectPool, ThreadsAllocatingAndFreeingAtOnceNeverShareABlock)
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
                const std::size_t size = 16 + std::size_t((i * 37 + t * 11) % 900);
                const TBlock block { static_cast<unsigned char*>(OxPoolAllocate(size)), size };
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

TEST(OxUCvObjectPool, ItemsAndRelationshipsMadeAndDroppedAgainTakeNoNewRegions)
{
    if (!OxPoolInUse())
        GTEST_SKIP() << "objects come from operator new in this build";
    RegisterCvFolderItemClass();
    TOxMemRepositoryFixture repo;
    const auto makeAndDrop = [&] {
        std::vector<std::shared_ptr<IOxCvItem>> items;
        std::vector<std::shared_ptr<TOxCvRelationship>> links;
        for (int i = 0; i < 5000; ++i) {
            items.push_back(repo.Context->CreateItem(repo.InfoSvcs.get(), 0));
            links.push_back(TOxCvRelationship::Create(repo.Context.get(), repo.InfoSvcs.get()));
        }
        ASSERT_TRUE(std::dynamic_pointer_cast<IOxCvFolderItem>(items.back()));
    };
    makeAndDrop();
    const std::size_t regions = OxPoolRegionBytes();
    EXPECT_GT(regions, 0u);
    for (int round = 0; round < 3; ++round)
        makeAndDrop();
    EXPECT_EQ(OxPoolRegionBytes(), regions) << "the freed objects' blocks were not used again";
}

} // namespace
