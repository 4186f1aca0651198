// Memory blocks of the device's run time, with a test hook that makes them fail on purpose.
#include "platform/TestHooks.h"
#include "platform/Internal.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Allocations still allowed before they fail; negative: no limit.
std::atomic<int> allowedAllocations{-1};

bool AllocationAllowed() {
    int allowed = allowedAllocations.load();
    while (allowed >= 0) {
        if (allowed == 0) return false;
        if (allowedAllocations.compare_exchange_weak(allowed, allowed - 1)) return true;
    }
    return true;
}

}  // namespace

void FailAllocationsAfter(int count) {
    allowedAllocations.store(count > 0 ? count - 1 : -1);
}

void* AllocateMemory(size_t bytes) {
    if (!AllocationAllowed()) return nullptr;
    return malloc(bytes ? bytes : 1);
}

void FreeMemory(void* block) {
    free(block);
}

// [SECTION] Large blocks

namespace {

// A block of 32 MB or more, which the heap would map apart anyway (and so hand over untouched
// every time), is mapped here instead, starting on a large-page boundary and marked for large
// pages. Smaller blocks come from the heap, which keeps those it gets back for the next ones.
// Builds with the address sanitizer take the heap for every block, so its bounds are checked.
// The header before the block says which it was; it keeps the block on a cache-line boundary.
constexpr size_t LargePageBytes = size_t(2) << 20;
constexpr size_t MappedBlockBytes = size_t(32) << 20;
constexpr size_t LargeHeaderBytes = 64;

struct LargeBlockHeader {
    void* mapping;        // null: the header starts a heap block
    size_t mappedBytes;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool heapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool heapOnly = true;
#else
constexpr bool heapOnly = false;
#endif
#else
constexpr bool heapOnly = false;
#endif

void* MapLargeBlock(size_t total) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    size_t pageBytes = size_t(sysconf(_SC_PAGESIZE));
    size_t length = (total + pageBytes - 1) / pageBytes * pageBytes;
    // Room to slide the start to a large-page boundary; what lies outside is unmapped again.
    size_t reserved = length + LargePageBytes;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uintptr_t start = (uintptr_t(raw) + LargePageBytes - 1) & ~uintptr_t(LargePageBytes - 1);
    size_t head = size_t(start - uintptr_t(raw));
    if (head) munmap(raw, head);
    if (reserved - head > length) munmap(reinterpret_cast<void*>(start + length), reserved - head - length);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    LargeBlockHeader* header = reinterpret_cast<LargeBlockHeader*>(start);
    header->mapping = header;
    header->mappedBytes = length;
    return header;
#else
    (void)total;
    return nullptr;
#endif
}

}  // namespace

void* AllocateLargeMemory(size_t bytes) {
    if (!AllocationAllowed()) return nullptr;
    if (bytes > SIZE_MAX / 2) return nullptr;
    size_t total = LargeHeaderBytes + bytes;
    void* start = !heapOnly && bytes >= MappedBlockBytes ? MapLargeBlock(total) : nullptr;
    if (!start) {
        start = malloc(total);
        if (!start) return nullptr;
        LargeBlockHeader* header = static_cast<LargeBlockHeader*>(start);
        header->mapping = nullptr;
        header->mappedBytes = 0;
    }
    return static_cast<char*>(start) + LargeHeaderBytes;
}

void FreeLargeMemory(void* block) {
    if (!block) return;
    LargeBlockHeader* header = reinterpret_cast<LargeBlockHeader*>(static_cast<char*>(block) - LargeHeaderBytes);
#if defined(__linux__)
    if (header->mapping) {
        munmap(header->mapping, header->mappedBytes);
        return;
    }
#endif
    free(header);
}

WideChar* DuplicateWideString(const WideChar* text) {
    if (!text || !AllocationAllowed()) return nullptr;
    size_t bytes = (WideLength(text) + 1) * sizeof(WideChar);
    WideChar* copy = static_cast<WideChar*>(malloc(bytes));
    if (copy) memcpy(copy, text, bytes);
    return copy;
}
