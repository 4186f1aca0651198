// Memory blocks of the device's run time, with a test hook (test builds only) that makes them
// fail on purpose.
#include "platform/Internal.h"
#include "platform/TestHooks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef VARNOK_TEST_HOOKS
// Allocations still allowed before they fail; negative: no limit.
std::atomic<int> allowedAllocations{-1};

bool AllocationAllowed()
{
    int allowed = allowedAllocations.load();
    while (allowed >= 0) {
        if (allowed == 0)
            return false;
        if (allowedAllocations.compare_exchange_weak(allowed, allowed - 1))
            return true;
    }
    return true;
}
#else
constexpr bool AllocationAllowed()
{
    return true;
}
#endif

}  // namespace

#ifdef VARNOK_TEST_HOOKS
void FailAllocationsAfter(int count)
{
    allowedAllocations.store(count > 0 ? count - 1 : -1);
}
#endif

void* AllocateMemory(size_t bytes)
{
    if (!AllocationAllowed())
        return nullptr;
    return malloc(bytes ? bytes : 1);
}

void FreeMemory(void* block)
{
    free(block);
}

// Large blocks are made in LargeMemory.cpp; the hook applies to them as to any other.
void* AllocateLargeMemory(size_t bytes)
{
    if (!AllocationAllowed())
        return nullptr;
    return AllocateLargeBlock(bytes, false);
}

WideChar* DuplicateWideString(const WideChar* text)
{
    if (!text || !AllocationAllowed())
        return nullptr;
    size_t bytes = (WideLength(text) + 1) * sizeof(WideChar);
    WideChar* copy = static_cast<WideChar*>(malloc(bytes));
    if (copy)
        memcpy(copy, text, bytes);
    return copy;
}
