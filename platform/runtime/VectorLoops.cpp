// The one check of the processor's vector instructions.
#include "platform/runtime/VectorLoops.h"

#include "platform/TestHooks.h"

#include <atomic>

#if defined(VARNOK_NEON_LOOPS) && !defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

// Tries the widest instruction set first and returns at the first the build and the processor both
// have, so the order of the tests decides the level.
int AvailableLoops()
{
#if defined(VARNOK_WIDE_LOOPS)
    __builtin_cpu_init();
    // All three are needed together: a processor with BW and VL but no VBMI goes on to the AVX2
    // test.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi"))
        return Avx512Loops;
    if (__builtin_cpu_supports("avx2"))
        return Avx2Loops;
#endif
#if defined(VARNOK_SSE2_LOOPS)
    return Sse2Loops;
#elif defined(VARNOK_NEON_LOOPS) && defined(__aarch64__)
    return NeonLoops;
#elif defined(VARNOK_NEON_LOOPS)
    return (getauxval(AT_HWCAP) & HWCAP_NEON) ? NeonLoops : PlainLoops;
#else
    return PlainLoops;
#endif
}

#ifdef VARNOK_TEST_HOOKS
std::atomic<int> loopLimit{Avx512Loops};
#endif

}  // namespace

int VectorLoopLevel()
{
    // Found on the first call; later calls read the stored level.
    static const int available = AvailableLoops();
#ifdef VARNOK_TEST_HOOKS
    int limit = loopLimit.load(std::memory_order_relaxed);
    // With 3 available and a limit of 1 the level is 1; a limit above what is available changes
    // nothing.
    return available < limit ? available : limit;
#else
    return available;
#endif
}

#ifdef VARNOK_TEST_HOOKS
void LimitVectorLoops(int level)
{
    loopLimit.store(level, std::memory_order_relaxed);
}
#endif
