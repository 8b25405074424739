#include "OxUObjectPool.h"

#include <bit>
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <utility>

#if defined(__GLIBC__)
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>
#endif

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
constexpr std::size_t ClassCount = SmallBlock / Granule + (OxPoolLargestSizedBlock - SmallBlock) / LargeGranule;
constexpr std::size_t RegionSize = OxPoolRegionSize;
// Above the sized blocks, powers of two up to a region.
constexpr std::size_t SmallestPowerBlock = OxPoolLargestSizedBlock * 2;
constexpr int PowerClassCount = std::countr_zero(RegionSize) - std::countr_zero(SmallestPowerBlock) + 1;

struct TFreeBlock {
    TFreeBlock* Next;
};

// A freed block of whole regions, kept for the next of the same count.
struct TFreeSpan {
    TFreeSpan* Next;
    std::size_t Regions;
};

struct TPool {
    std::mutex Lock;
    TFreeBlock* Free[ClassCount] {};
    char* Next = nullptr;
    char* End = nullptr;
    // Power blocks are cut from regions of their own, so that the sized
    // blocks' region is not left with a long unused tail.
    TFreeBlock* PowerFree[PowerClassCount] {};
    char* PowerNext = nullptr;
    char* PowerEnd = nullptr;
    TFreeSpan* Spans = nullptr;
    std::size_t RegionBytes = 0;
};

// Never destroyed: objects may still be freed while the process ends.
TPool& Pool()
{
    static TPool* const pool = new TPool;
    return *pool;
}

// Regions on a huge page boundary, so that the kernel can back them with huge pages.
char* NewRegions(std::size_t regions)
{
    const std::size_t bytes = regions * RegionSize;
    void* const raw = mmap(nullptr, bytes + RegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + RegionSize - 1) & ~(RegionSize - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + bytes + RegionSize;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    // Refused where the kernel has no huge pages: the regions work all the same.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    Pool().RegionBytes += bytes;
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

int PowerClass(std::size_t size)
{
    return std::countr_zero(std::bit_ceil(size)) - std::countr_zero(SmallestPowerBlock);
}

std::size_t RegionCount(std::size_t size)
{
    return (size + RegionSize - 1) / RegionSize;
}

void* SizedBlock(TPool& pool, std::size_t size)
{
    const std::size_t rounded = RoundedSize(size);
    TFreeBlock*& free = pool.Free[SizeClass(rounded)];
    if (free != nullptr)
        return std::exchange(free, free->Next);
    if (std::size_t(pool.End - pool.Next) < rounded) {
        // The old region's tail, shorter than the block, stays unused.
        pool.Next = NewRegions(1);
        pool.End = pool.Next + RegionSize;
    }
    return std::exchange(pool.Next, pool.Next + rounded);
}

void* PowerBlock(TPool& pool, std::size_t size)
{
    const int power = PowerClass(size);
    TFreeBlock*& free = pool.PowerFree[power];
    if (free != nullptr)
        return std::exchange(free, free->Next);
    const std::size_t rounded = SmallestPowerBlock << power;
    if (std::size_t(pool.PowerEnd - pool.PowerNext) < rounded) {
        // Every block cut so far is a power of two of at least the smallest,
        // so the tail splits into such blocks exactly, for the next of their sizes.
        for (std::size_t tail = std::size_t(pool.PowerEnd - pool.PowerNext); tail >= SmallestPowerBlock;) {
            const std::size_t piece = std::bit_floor(tail);
            auto* const block = reinterpret_cast<TFreeBlock*>(pool.PowerNext);
            TFreeBlock*& list = pool.PowerFree[PowerClass(piece)];
            list = new (block) TFreeBlock { list };
            pool.PowerNext += piece;
            tail -= piece;
        }
        pool.PowerNext = NewRegions(1);
        pool.PowerEnd = pool.PowerNext + RegionSize;
    }
    return std::exchange(pool.PowerNext, pool.PowerNext + rounded);
}

void* SpanBlock(TPool& pool, std::size_t size)
{
    const std::size_t regions = RegionCount(size);
    for (TFreeSpan** at = &pool.Spans; *at != nullptr; at = &(*at)->Next)
        if ((*at)->Regions == regions)
            return std::exchange(*at, (*at)->Next);
    return NewRegions(regions);
}

} // namespace

void* OxPoolAllocate(std::size_t size)
{
    if (!Pooled || size == 0)
        return ::operator new(size);
    TPool& pool = Pool();
    std::lock_guard lock(pool.Lock);
    if (size <= OxPoolLargestSizedBlock)
        return SizedBlock(pool, size);
    if (size <= RegionSize)
        return PowerBlock(pool, size);
    return SpanBlock(pool, size);
}

void OxPoolFree(void* block, std::size_t size) noexcept
{
    if (block == nullptr)
        return;
    if (!Pooled || size == 0) {
        ::operator delete(block);
        return;
    }
    TPool& pool = Pool();
    std::lock_guard lock(pool.Lock);
    if (size <= OxPoolLargestSizedBlock) {
        TFreeBlock*& free = pool.Free[SizeClass(RoundedSize(size))];
        free = new (block) TFreeBlock { free };
    } else if (size <= RegionSize) {
        TFreeBlock*& free = pool.PowerFree[PowerClass(size)];
        free = new (block) TFreeBlock { free };
    } else
        pool.Spans = new (block) TFreeSpan { pool.Spans, RegionCount(size) };
}

bool OxPoolInUse()
{
    return Pooled;
}

bool OxPrepareHeap()
{
#if defined(__GLIBC__)
    if (!Pooled)
        return false;
    // Where the allocator's own adjustment ends: blocks up to 32 MB from the
    // heap, free room at its end given back beyond twice that.
    constexpr int MmapThreshold = 32 << 20;
    constexpr int TrimThreshold = 2 * MmapThreshold;
    // The block and the room beyond it stay below the trim threshold when
    // the block is freed.
    constexpr int Block = 4 << 20;
    constexpr int Room = TrimThreshold - Block - (4 << 20);
    constexpr int DefaultTopPad = 128 << 10;
    static std::mutex lock;
    static char* roomEnd = nullptr;
    std::lock_guard guard(lock);
    if (roomEnd == nullptr) {
        mallopt(M_MMAP_THRESHOLD, MmapThreshold);
        mallopt(M_TRIM_THRESHOLD, TrimThreshold);
    }
    char* const before = static_cast<char*>(sbrk(0));
    if (before == reinterpret_cast<char*>(-1))
        return false;
    // The room is still there unless a trim gave the heap's end back.
    if (roomEnd != nullptr && before >= roomEnd)
        return true;
    // One growth of the heap, with the room beyond the block added to it and
    // kept when the block is freed. The block is cut from the start of the
    // heap's free end, where the next blocks will be cut too.
    mallopt(M_TOP_PAD, Room);
    void* volatile block = std::malloc(Block);
    const auto from = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    mallopt(M_TOP_PAD, DefaultTopPad);
    char* const end = static_cast<char*>(sbrk(0));
    if (end <= before || from == 0)
        return false;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = from & ~(page - 1);
    if (madvise(reinterpret_cast<void*>(start), reinterpret_cast<std::uintptr_t>(end) - start, MADV_HUGEPAGE) != 0)
        return false;
    roomEnd = end;
    return true;
#else
    return false;
#endif
}

std::size_t OxPoolRegionBytes()
{
    TPool& pool = Pool();
    std::lock_guard lock(pool.Lock);
    return pool.RegionBytes;
}
