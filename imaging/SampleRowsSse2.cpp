// The SSE2 halving loops: eight output pixels a round, with or without noise.
#include "imaging/SampleRowsLoops.h"

#if defined(VARNOK_SSE2_LOOPS)
#include <emmintrin.h>

namespace {

inline __m128i HalvePair(const uint8_t* top, const uint8_t* bottom, __m128i lowBytes)
{
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    __m128i low = _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
    __m128i high = _mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    __m128i redBlue = _mm_srli_epi16(_mm_add_epi16(low, _mm_srli_si128(high, 2)), 5);
    __m128i green =
        _mm_slli_epi16(_mm_srli_epi16(_mm_add_epi16(high, _mm_srli_si128(low, 4)), 4), 5);
    __m128i pixels =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(redBlue, 11), green), _mm_srli_si128(redBlue, 2));
    return _mm_shufflelo_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 0));
}

int32_t HalveRounds(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                    uint16_t* out)
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (; k + 8 < count; k += 8) {
        const uint8_t* a = top + static_cast<size_t>(k) * 6;
        const uint8_t* b = bottom + static_cast<size_t>(k) * 6;
        __m128i first =
            _mm_unpacklo_epi32(HalvePair(a, b, lowBytes), HalvePair(a + 12, b + 12, lowBytes));
        __m128i second = _mm_unpacklo_epi32(HalvePair(a + 24, b + 24, lowBytes),
                                            HalvePair(a + 36, b + 36, lowBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi64(first, second));
    }
    return k;
}

// Step 32 with averages and noise: each average gets its noise, is capped at 255 and then cut.
// The noise of index i is that of the table at i, i + 1 and i + 2, below 128 + 2.
// The noise of two pixels laid out as HalvePair's sums are: red, blue and green of the first in
// words 0 to 2, of the second in words 3 to 5. From words of red, blue, green and 0 an index.
inline __m128i PairNoise(const uint64_t* words, int32_t first, int32_t second)
{
    uint64_t a = words[first];
    uint64_t b = words[second];
    return _mm_set_epi64x(static_cast<long long>(b >> 16), static_cast<long long>(a | (b << 48)));
}

inline __m128i HalvePairDithered(const uint8_t* top, const uint8_t* bottom, __m128i lowBytes,
                                 __m128i noise)
{
    const __m128i cap = _mm_set1_epi16(255);
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    __m128i low = _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
    __m128i high = _mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    __m128i redBlue = _mm_srli_epi16(_mm_add_epi16(low, _mm_srli_si128(high, 2)), 2);
    __m128i green = _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_si128(low, 4)), 2);
    redBlue = _mm_srli_epi16(_mm_min_epi16(_mm_add_epi16(redBlue, noise), cap), 3);
    green = _mm_srli_epi16(_mm_min_epi16(_mm_add_epi16(green, _mm_srli_si128(noise, 4)), cap), 2);
    __m128i pixels =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(redBlue, 11), _mm_slli_epi16(green, 5)),
                     _mm_srli_si128(redBlue, 2));
    return _mm_shufflelo_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 0));
}

// Rounds of eight from k; `indexOf(k)` is the noise index of pixel k.
template <typename IndexOf>
int32_t HalveRoundsDithered(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                            const DitherNoise& noise, IndexOf indexOf, uint16_t* out)
{
    const uint64_t* words = noise.words;
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (; k + 8 < count; k += 8) {
        const uint8_t* a = top + static_cast<size_t>(k) * 6;
        const uint8_t* b = bottom + static_cast<size_t>(k) * 6;
        __m128i pairs[4];
        for (int m = 0; m < 4; m++)
            pairs[m] =
                HalvePairDithered(a + 12 * m, b + 12 * m, lowBytes,
                                  PairNoise(words, indexOf(k + 2 * m), indexOf(k + 2 * m + 1)));
        __m128i first = _mm_unpacklo_epi32(pairs[0], pairs[1]);
        __m128i second = _mm_unpacklo_epi32(pairs[2], pairs[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi64(first, second));
    }
    return k;
}

}  // namespace

int32_t HalveRunSse2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                     uint16_t* out)
{
    return HalveRounds(top, bottom, k, count, out);
}

int32_t HalveRowDitheredSse2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                             const DitherNoise& noise, int32_t start, uint16_t* out)
{
    return HalveRoundsDithered(
        top, bottom, k, count, noise, [start](int32_t j) { return (start + 3 * j) & 127; }, out);
}

int32_t HalveTurnedDitheredSse2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                                const DitherNoise& noise, const uint8_t* startOfFirst,
                                int32_t offset, uint16_t* out)
{
    return HalveRoundsDithered(
        top, bottom, k, count, noise,
        [startOfFirst, offset](int32_t j) { return (startOfFirst[-j] + offset) & 127; }, out);
}
#endif
