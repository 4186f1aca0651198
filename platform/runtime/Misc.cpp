// Sorting, the run time's pseudo-random numbers and the system parameters.
#include "platform/Internal.h"

#include <cstdlib>
#include <mutex>

void SortArray(void* base, size_t count, size_t elementSize,
               int (*compare)(const void* a, const void* b))
{
    if (!base || count < 2 || elementSize == 0 || !compare)
        return;
    qsort(base, count, elementSize, compare);
}

// The C library's generator, never seeded, so every run draws the same numbers; the lock keeps
// the draws of two threads from tearing the generator's state.
int NextRandom()
{
    static std::mutex randomLock;
    std::lock_guard<std::mutex> hold(randomLock);
    return rand();
}

// The OEM information string, cut to size - 1 characters and terminated.
bool GetSystemParameter(uint32_t action, uint32_t size, void* buffer, uint32_t flags)
{
    if (action != ParameterOemInfo || !buffer || size == 0)
        return false;
    WideChar* out = static_cast<WideChar*>(buffer);
    size_t count = device.model.size();
    if (count > size - 1)
        count = size - 1;
    for (size_t i = 0; i < count; i++)
        out[i] = device.model[i];
    out[count] = 0;
    return true;
}

bool PreloadAllowed()
{
    return !device.options.noPreload;
}
