// Large blocks for decoded pictures: mapped on large pages, and given back when freed.
//
// A picture decode's large blocks (its bitmap and the untouched copy) are written whole.
// Fresh from the system, each page costs a fault and a clearing on first touch. So blocks of
// 512 KB or more are mapped here on whole large pages, starting on a large-page boundary and
// marked for large pages (a fault per 2 MB, and a bitmap written a row here and a row there,
// as a turned picture is, does not miss the address cache at every row), with their pages made
// in one call where the kernel can. A freed block is unmapped at once: between decodes the
// program holds only the picture it shows.
//
// Smaller blocks come from the heap, and so does every block in builds with the address
// sanitizer, so that its bounds are checked. The header before the block says which it was.
#include "platform/Internal.h"
#include "platform/memory/Sanitizers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t LargePageBytes = size_t(2) << 20;
constexpr size_t MappedBlockBytes = size_t(512) << 10;
constexpr size_t LargeHeaderBytes = 64;  // keeps the block on a cache-line boundary

struct LargeBlockHeader {
    void* mapping;  // null: the header starts a heap block
    size_t mappedBytes;
};

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool canMap = !UnderAddressSanitizer;

void* MapFresh(size_t length)
{
    // Room to slide the start to a large-page boundary; what lies outside is unmapped again.
    size_t reserved = length + LargePageBytes;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    uintptr_t start = (uintptr_t(raw) + LargePageBytes - 1) & ~uintptr_t(LargePageBytes - 1);
    size_t head = size_t(start - uintptr_t(raw));
    if (head)
        munmap(raw, head);
    if (reserved - head > length)
        munmap(reinterpret_cast<void*>(start + length), reserved - head - length);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    // The block is about to be written whole: its pages are made in one call rather than a
    // fault each (which costs several microseconds a page on a virtual machine). Kernels before
    // 5.14 refuse the advice, and the pages then come one fault at a time as before.
    madvise(reinterpret_cast<void*>(start), length, MADV_POPULATE_WRITE);
#endif
    return reinterpret_cast<void*>(start);
}

void Unmap(void* mapping, size_t length)
{
    munmap(mapping, length);
}
#else
constexpr bool canMap = false;
void* MapFresh(size_t)
{
    return nullptr;
}
void Unmap(void*, size_t) {}
#endif

}  // namespace

void* AllocateLargeBlock(size_t bytes, bool zeroed)
{
    if (bytes > SIZE_MAX / 2)
        return nullptr;
    size_t total = LargeHeaderBytes + bytes;
    void* start = nullptr;
    size_t length = 0;
    if (canMap && bytes >= MappedBlockBytes) {
        // Fresh pages come cleared. The block ends on a large page too: a fault on a small page
        // costs several microseconds on a virtual machine, and from 512 KB on the whole large
        // page costs less than the block's small ones (a 1 MB bitmap 0.1 ms against 0.4 ms),
        // for at most 1.5 MB unused.
        length = (total + LargePageBytes - 1) / LargePageBytes * LargePageBytes;
        start = MapFresh(length);
    }
    if (!start) {
        // On the header's boundary: the heap alone gives 8 bytes on 32-bit machines.
        if (posix_memalign(&start, LargeHeaderBytes, total) != 0)
            return nullptr;
        if (zeroed)
            memset(start, 0, total);
        length = 0;
    }
    LargeBlockHeader* header = static_cast<LargeBlockHeader*>(start);
    header->mapping = length ? start : nullptr;
    header->mappedBytes = length;
    return static_cast<char*>(start) + LargeHeaderBytes;
}

void FreeLargeMemory(void* block)
{
    if (!block)
        return;
    LargeBlockHeader* header =
        reinterpret_cast<LargeBlockHeader*>(static_cast<char*>(block) - LargeHeaderBytes);
    if (header->mapping)
        Unmap(header->mapping, header->mappedBytes);
    else
        free(header);
}
