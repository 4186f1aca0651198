// The widest vector loops the row kernels take, the JPEG pipeline's and the decoders' alike:
// those the processor has, found once, no wider than the tests allow (LimitVectorLoops in
// platform/TestHooks.h). Each level takes the loops below it too.
#pragma once

constexpr int PlainLoops = 0;
constexpr int Sse2Loops = 1;
constexpr int Avx2Loops = 2;
constexpr int Avx512Loops = 3;  // AVX-512 F, BW, VL and VBMI (the byte permutes)
constexpr int NeonLoops = 1;    // ARM's one level, in SSE2's place

// The vector sections a build has: SSE2 is in the x86-64 baseline; the AVX2 and AVX-512 loops
// are built for those alone and taken only when the processor has them.
#if defined(__SSE2__)
#define VARNOK_SSE2_LOOPS 1
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define VARNOK_WIDE_LOOPS 1
#endif
// NEON is in the 64-bit ARM baseline; on 32-bit ARM (hard float) the loops alone are built for
// it and taken where the processor has it. Little-endian only: they read words of bytes.
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_PCS_VFP)))
#define VARNOK_NEON_LOOPS 1
#endif

int VectorLoopLevel();
