// The AVX2 pieces of the halving loops that the AVX-512 loops share (SampleRowsAvx2.cpp,
// SampleRowsAvx512.cpp): the sums of sixteen output pixels and the noise along a row.
#pragma once

#include "imaging/SampleRows.h"
#include "platform/runtime/VectorLoops.h"

#if defined(VARNOK_WIDE_LOOPS)
#include <immintrin.h>

#define VARNOK_AVX2 __attribute__((target("avx2")))
#define VARNOK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// The red, green and blue four-sample sums of sixteen output pixels, in order.
struct Sums {
    __m256i red, green, blue;
};

// The halving without noise, for the loops that take a noise: it adds nothing.
struct NoNoise {
    static constexpr bool noisy = false;
    void AddTo(Sums*, int32_t) const {}
};

// The noise of sixteen pixels from k, as DitherNoise's wider words, added to their sums.
VARNOK_AVX2 inline void AddNoise(Sums* s, __m256i red, __m256i green, __m256i blue)
{
    s->red = _mm256_adds_epu16(s->red, red);
    s->green = _mm256_adds_epu16(s->green, green);
    s->blue = _mm256_adds_epu16(s->blue, blue);
}

VARNOK_AVX2 inline __m256i LoadWords(const uint16_t* words)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

// Along a row: pixel k is at position first + k.
struct RowNoise {
    static constexpr bool noisy = true;
    const DitherNoise* noise;
    int32_t first;
    VARNOK_AVX2 void AddTo(Sums* s, int32_t k) const
    {
        int32_t p = (first + k) & (NoisePositions - 1);
        AddNoise(s, LoadWords(noise->rowRed + p), LoadWords(noise->rowGreen + p),
                 LoadWords(noise->rowBlue + p));
    }
};

// Index 3p mod 128 is `start` at position start * InverseOfThree.
constexpr int32_t InverseOfThree = 43;  // 3 * 43 = 1 mod 128
inline RowNoise NoiseAlongRow(const DitherNoise& noise, int32_t start)
{
    return RowNoise{&noise, (start * InverseOfThree) & (NoisePositions - 1)};
}
#endif
