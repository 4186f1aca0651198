// Large blocks for decoded pictures: mapped on large pages, and kept for the next decode.
//
// A picture decode's blocks (the decoded picture, its bitmap, the untouched copy) are written
// whole. Fresh from the system, each page costs a fault and a clearing on first touch: for a
// 20 MP photograph's decoded picture, on 4 KB pages, about half as much again as the decode
// itself. The heap hands such blocks over fresh most of the time, since it maps the largest
// apart and gives the top of its pool back to the system around the others. So blocks of
// 512 KB or more are made here instead. Each is mapped starting on a large-page boundary and
// marked for large pages (a fault per 2 MB, and a bitmap written a row here and a row there,
// as a turned picture is, does not miss the address cache at every row), and once freed it is
// kept mapped in the reserve for the next large block that fits: a decode after another then
// writes into pages that are already there. A taken block gives back what it has beyond its
// new size at once.
//
// The reserve holds at most the blocks of one decode. ReleaseLargeMemoryReserve unmaps them
// all; the JPEG pipeline calls it as soon as it has its own blocks, before the library
// allocates anything, so a decode never holds more than it would without the reserve. Full
// pictures of the other formats release it before they start, the viewer when it closes, and
// CloseDevice.
//
// Smaller blocks come from the heap, and so does every block in builds with the address
// sanitizer, so that its bounds are checked. The header before the block says which it was.
#include "platform/Internal.h"
#include "platform/Sanitizers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t LargePageBytes = size_t(2) << 20;
constexpr size_t MappedBlockBytes = size_t(512) << 10;
constexpr size_t LargeHeaderBytes = 64;  // keeps the block on a cache-line boundary
constexpr int ReserveSlots = 3;          // a decode's picture, copy and bitmap at most

struct LargeBlockHeader {
    void* mapping;  // null: the header starts a heap block
    size_t mappedBytes;
};

struct KeptBlock {
    void* mapping;
    size_t mappedBytes;
};

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool canMap = !UnderAddressSanitizer;

std::mutex reserveLock;
KeptBlock reserve[ReserveSlots];

size_t PageBytes()
{
    static const size_t bytes = size_t(sysconf(_SC_PAGESIZE));
    return bytes;
}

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

// The smallest kept block of at least `length` bytes, cut to that length; null when none. Its
// pages hold what they held.
void* TakeKept(size_t length)
{
    std::lock_guard<std::mutex> hold(reserveLock);
    int best = -1;
    for (int i = 0; i < ReserveSlots; i++) {
        if (reserve[i].mapping && reserve[i].mappedBytes >= length &&
            (best < 0 || reserve[i].mappedBytes < reserve[best].mappedBytes))
            best = i;
    }
    if (best < 0)
        return nullptr;
    KeptBlock kept = reserve[best];
    reserve[best] = KeptBlock{};
    if (kept.mappedBytes > length)
        munmap(static_cast<char*>(kept.mapping) + length, kept.mappedBytes - length);
    return kept.mapping;
}

// Keeps a freed block in an empty slot, or in place of a smaller kept one; unmaps the other.
void Keep(void* mapping, size_t mappedBytes)
{
    KeptBlock dropped{mapping, mappedBytes};
    {
        std::lock_guard<std::mutex> hold(reserveLock);
        int slot = 0;
        for (int i = 0; i < ReserveSlots; i++) {
            if (!reserve[i].mapping) {
                slot = i;
                break;
            }
            if (reserve[i].mappedBytes < reserve[slot].mappedBytes)
                slot = i;
        }
        if (!reserve[slot].mapping || reserve[slot].mappedBytes < mappedBytes) {
            dropped = reserve[slot];
            reserve[slot] = KeptBlock{mapping, mappedBytes};
        }
    }
    if (dropped.mapping)
        munmap(dropped.mapping, dropped.mappedBytes);
}

void ReleaseKept()
{
    KeptBlock kept[ReserveSlots];
    {
        std::lock_guard<std::mutex> hold(reserveLock);
        for (int i = 0; i < ReserveSlots; i++) {
            kept[i] = reserve[i];
            reserve[i] = KeptBlock{};
        }
    }
    for (const KeptBlock& block : kept)
        if (block.mapping)
            munmap(block.mapping, block.mappedBytes);
}
#else
constexpr bool canMap = false;
size_t PageBytes()
{
    return 4096;
}
void* MapFresh(size_t)
{
    return nullptr;
}
void* TakeKept(size_t)
{
    return nullptr;
}
void Keep(void*, size_t) {}
void ReleaseKept() {}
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
        length = (total + PageBytes() - 1) / PageBytes() * PageBytes();
        start = TakeKept(length);
        // Fresh pages come cleared; kept ones hold an earlier block.
        if (start && zeroed)
            memset(static_cast<char*>(start) + LargeHeaderBytes, 0, bytes);
        if (!start)
            start = MapFresh(length);
    }
    if (!start) {
        start = zeroed ? calloc(1, total) : malloc(total);
        if (!start)
            return nullptr;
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
        Keep(header->mapping, header->mappedBytes);
    else
        free(header);
}

void ReleaseLargeMemoryReserve()
{
    ReleaseKept();
}
