#pragma once

// Memory for the objects a session makes by the ten thousand in one go
// (item and relationship objects, queued updates, tree nodes) and for the
// arrays that hold and index them. They come from large
// regions the kernel may map with huge pages: every fresh 4 KB page of the
// heap costs a page fault, tens of microseconds on a virtual machine, which
// made the faults most of a big commit's time. A freed block waits for the
// next object of its size; the regions stay with the process.
#include <cstddef>
#include <memory>
#include <utility>

// Blocks of any size, aligned to 16. Up to OxPoolLargestSizedBlock they go
// by fine size steps; bigger ones, the arrays of big tables and lists, go by
// powers of two up to a region and by whole regions beyond it, so that a
// freed array serves the next one of its step. Any thread may allocate and
// free.
constexpr std::size_t OxPoolLargestSizedBlock = 64 * 1024;
// One huge page.
constexpr std::size_t OxPoolRegionSize = std::size_t(2) << 20;
void* OxPoolAllocate(std::size_t size);
// size as allocated.
void OxPoolFree(void* block, std::size_t size) noexcept;
// The bytes of the regions taken so far.
std::size_t OxPoolRegionBytes();
// False in builds that check memory accesses (AddressSanitizer), where every
// block comes from operator new so that the checks see each one.
bool OxPoolInUse();
// Lets the heap's next tens of megabytes, which hold the texts and small
// blocks of everything else, come in huge pages as the regions do: a fresh
// process reading a big folder or importing thousands of files filled its
// heap 4 KB page by page, a fault each. Call first thing in main, before
// any thread starts. Setting the C library's thresholds stops its own
// adjustment of them, so they are set where it would take them: blocks up
// to 32 MB from the heap, free room at its end given back beyond 64 MB.
// False where nothing was advised (no such heap or kernel support, or a
// build that checks memory accesses). A later call changes nothing unless
// the room was given back (malloc_trim), and then makes it again.
bool OxPrepareHeap();

template <class T> class TOxPoolAllocator {
public:
    using value_type = T;

    TOxPoolAllocator() noexcept = default;
    template <class U> TOxPoolAllocator(const TOxPoolAllocator<U>&) noexcept { }

    T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= 16, "pool blocks are aligned to 16");
        return static_cast<T*>(OxPoolAllocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { OxPoolFree(block, count * sizeof(T)); }

    template <class U> bool operator==(const TOxPoolAllocator<U>&) const noexcept { return true; }
};

// An array of objects in one pool block, freed with them.
template <class T> struct TOxPoolArrayDelete {
    std::size_t Count = 0;
    void operator()(T* objects) const noexcept
    {
        std::destroy_n(objects, Count);
        OxPoolFree(objects, Count * sizeof(T));
    }
};
template <class T> using TOxPooledArray = std::unique_ptr<T[], TOxPoolArrayDelete<T>>;

template <class T> TOxPooledArray<T> OxMakePooledArray(std::size_t count)
{
    static_assert(alignof(T) <= 16);
    T* const objects = static_cast<T*>(OxPoolAllocate(count * sizeof(T)));
    try {
        std::uninitialized_value_construct_n(objects, count);
    } catch (...) {
        OxPoolFree(objects, count * sizeof(T));
        throw;
    }
    return TOxPooledArray<T>(objects, TOxPoolArrayDelete<T> { count });
}

// make_shared with the object and its count in one pool block.
template <class T, class... Args> std::shared_ptr<T> OxMakePooled(Args&&... args)
{
    return std::allocate_shared<T>(TOxPoolAllocator<T>(), std::forward<Args>(args)...);
}
