#include "OxUCvObjectPool.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Pooled = false;
#else
constexpr bool Pooled = true;
#endif
#else
constexpr bool Pooled = true;
#endif

// Sizes up to SmallBlock go by 16 bytes, bigger ones by a kilobyte.
constexpr std::size_t Granule = 16;
constexpr std::size_t SmallBlock = 1024;
constexpr std::size_t LargeGranule = 1024;
constexpr std::size_t ClassCount = SmallBlock / Granule + (OxPoolLargestBlock - SmallBlock) / LargeGranule;
// One huge page.
constexpr std::size_t RegionSize = std::size_t(2) << 20;

struct TFreeBlock {
    TFreeBlock* Next;
};

struct TPool {
    std::mutex Lock;
    TFreeBlock* Free[ClassCount] {};
    char* Next = nullptr;
    char* End = nullptr;
    std::size_t RegionBytes = 0;
};

// Never destroyed: objects may still be freed while the process ends.
TPool& Pool()
{
    static TPool* const pool = new TPool;
    return *pool;
}

// A region on a huge page boundary, so that the kernel can back it with one.
char* NewRegion()
{
    void* const raw = mmap(nullptr, 2 * RegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + RegionSize - 1) & ~(RegionSize - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + 2 * RegionSize;
    if (end > aligned + RegionSize)
        munmap(reinterpret_cast<void*>(aligned + RegionSize), end - aligned - RegionSize);
    // Refused where the kernel has no huge pages: the region works all the same.
    madvise(reinterpret_cast<void*>(aligned), RegionSize, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

std::size_t RoundedSize(std::size_t size)
{
    const std::size_t granule = size <= SmallBlock ? Granule : LargeGranule;
    return (size + granule - 1) & ~(granule - 1);
}

std::size_t SizeClass(std::size_t rounded)
{
    return rounded <= SmallBlock ? rounded / Granule - 1
                                 : SmallBlock / Granule + (rounded - SmallBlock) / LargeGranule - 1;
}

bool FromPool(std::size_t size)
{
    return Pooled && size > 0 && size <= OxPoolLargestBlock;
}

} // namespace

void* OxPoolAllocate(std::size_t size)
{
    if (!FromPool(size))
        return ::operator new(size);
    const std::size_t rounded = RoundedSize(size);
    TPool& pool = Pool();
    std::lock_guard lock(pool.Lock);
    TFreeBlock*& free = pool.Free[SizeClass(rounded)];
    if (free != nullptr)
        return std::exchange(free, free->Next);
    if (std::size_t(pool.End - pool.Next) < rounded) {
        // The old region's tail, shorter than the block, stays unused.
        pool.Next = NewRegion();
        pool.End = pool.Next + RegionSize;
        pool.RegionBytes += RegionSize;
    }
    return std::exchange(pool.Next, pool.Next + rounded);
}

void OxPoolFree(void* block, std::size_t size) noexcept
{
    if (block == nullptr)
        return;
    if (!FromPool(size)) {
        ::operator delete(block);
        return;
    }
    TPool& pool = Pool();
    std::lock_guard lock(pool.Lock);
    TFreeBlock*& free = pool.Free[SizeClass(RoundedSize(size))];
    free = new (block) TFreeBlock { free };
}

bool OxPoolInUse()
{
    return Pooled;
}

std::size_t OxPoolRegionBytes()
{
    TPool& pool = Pool();
    std::lock_guard lock(pool.Lock);
    return pool.RegionBytes;
}
