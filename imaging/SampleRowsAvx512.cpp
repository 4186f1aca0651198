// The AVX-512 halving loops: sixteen output pixels a round from byte permutes, with or without
// noise.
#include "imaging/SampleRowsAvx2.h"
#include "imaging/SampleRowsLoops.h"

#if defined(VARNOK_WIDE_LOOPS)
// GCC 12's casts from 512 bits warn of the undefined upper part they never read.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// With byte permutes across 128 bytes: the blocks of sixteen pixels are the 96 bytes from p,
// read as the 64 at p and the 64 at p + 32, nothing past them. Each permute index picks a byte
// of the first (below 64) or of the second (64 and up).
struct BytePairs {
    alignas(64) uint8_t redGreen[64];  // the red pairs of the sixteen, then the green pairs
    alignas(64) uint8_t blue[64];      // the blue pairs, twice
};
constexpr uint8_t PermuteIndex(int byte)
{
    return static_cast<uint8_t>(byte < 64 ? byte : byte + 32);
}
constexpr BytePairs MakeBytePairs()
{
    BytePairs p{};
    for (int j = 0; j < 16; j++) {
        for (int sample = 0; sample < 2; sample++) {
            p.redGreen[2 * j + sample] = PermuteIndex(6 * j + 3 * sample);
            p.redGreen[32 + 2 * j + sample] = PermuteIndex(6 * j + 3 * sample + 1);
            p.blue[2 * j + sample] = PermuteIndex(6 * j + 3 * sample + 2);
            p.blue[32 + 2 * j + sample] = PermuteIndex(6 * j + 3 * sample + 2);
        }
    }
    return p;
}
constexpr BytePairs bytePairs = MakeBytePairs();

// SixteenSums from the pairs the permutes make, summed by a multiply-add by ones.
VARNOK_AVX512 inline Sums SixteenSumsWide(const uint8_t* a, const uint8_t* b)
{
    const __m512i redGreen = _mm512_load_si512(bytePairs.redGreen);
    const __m512i blue = _mm512_load_si512(bytePairs.blue);
    const __m512i ones = _mm512_set1_epi8(1);
    __m512i a0 = _mm512_loadu_si512(a);
    __m512i a1 = _mm512_loadu_si512(a + 32);
    __m512i b0 = _mm512_loadu_si512(b);
    __m512i b1 = _mm512_loadu_si512(b + 32);
    __m512i rg =
        _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(a0, redGreen, a1), ones),
                         _mm512_maddubs_epi16(_mm512_permutex2var_epi8(b0, redGreen, b1), ones));
    __m256i bs = _mm256_add_epi16(
        _mm256_maddubs_epi16(_mm512_castsi512_si256(_mm512_permutex2var_epi8(a0, blue, a1)),
                             _mm512_castsi512_si256(ones)),
        _mm256_maddubs_epi16(_mm512_castsi512_si256(_mm512_permutex2var_epi8(b0, blue, b1)),
                             _mm512_castsi512_si256(ones)));
    return Sums{_mm512_castsi512_si256(rg), _mm512_extracti64x4_epi64(rg, 1), bs};
}

// Cut565 with bit selects (where the mask is set the bits of the first, elsewhere those of the
// second), which also drop what noisy sums hold above their low 10 bits.
constexpr int SelectByThird = 0xE4;
VARNOK_AVX512 inline __m256i Cut565Wide(const Sums& s)
{
    __m256i redGreen =
        _mm256_ternarylogic_epi32(_mm256_slli_epi16(s.red, 6), _mm256_slli_epi16(s.green, 1),
                                  _mm256_set1_epi16(static_cast<short>(0xF800)), SelectByThird);
    return _mm256_ternarylogic_epi32(redGreen, _mm256_srli_epi16(s.blue, 5),
                                     _mm256_set1_epi16(static_cast<short>(0xFFE0)), SelectByThird);
}

template <typename Noise>
VARNOK_AVX512 int32_t HalveRunAvx512(const uint8_t* top, const uint8_t* bottom, int32_t count,
                                     const Noise& noise, uint16_t* out)
{
    int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        Sums s =
            SixteenSumsWide(top + static_cast<size_t>(k) * 6, bottom + static_cast<size_t>(k) * 6);
        noise.AddTo(&s, k);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), Cut565Wide(s));
    }
    return k;
}
// The wider words of the 4n at table[index], index cut to 7 bits.
VARNOK_AVX512 inline __m256i LookUpNoise(const uint8_t* table, __m512i index)
{
    __m512i bytes =
        _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
    return _mm256_or_si256(_mm256_cvtepu8_epi16(_mm512_castsi512_si128(bytes)),
                           _mm256_set1_epi16(static_cast<short>(NoiseBias)));
}

// TurnedNoise with byte permutes: the sixteen start indices, turned into order, plus the
// offset, cut to 7 bits by the permute itself, look up 4n of each colour.
struct TurnedNoiseWide {
    const DitherNoise* noise;
    const uint8_t* startOfFirst;
    int32_t offset;
    VARNOK_AVX512 void AddTo(Sums* s, int32_t k) const
    {
        const __m128i reversed =
            _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(startOfFirst - k - 15));
        __m512i index = _mm512_castsi128_si512(_mm_add_epi8(
            _mm_shuffle_epi8(starts, reversed), _mm_set1_epi8(static_cast<char>(offset))));
        AddNoise(s, LookUpNoise(noise->indexBytes[0], index),
                 LookUpNoise(noise->indexBytes[1], index),
                 LookUpNoise(noise->indexBytes[2], index));
    }
};

}  // namespace

int32_t HalveRunAvx512(const uint8_t* top, const uint8_t* bottom, int32_t count, uint16_t* out)
{
    return HalveRunAvx512(top, bottom, count, NoNoise{}, out);
}

int32_t HalveRowDitheredAvx512(const uint8_t* top, const uint8_t* bottom, int32_t count,
                               const DitherNoise& noise, int32_t start, uint16_t* out)
{
    return HalveRunAvx512(top, bottom, count, NoiseAlongRow(noise, start), out);
}

int32_t HalveTurnedDitheredAvx512(const uint8_t* top, const uint8_t* bottom, int32_t count,
                                  const DitherNoise& noise, const uint8_t* startOfFirst,
                                  int32_t offset, uint16_t* out)
{
    return HalveRunAvx512(top, bottom, count, TurnedNoiseWide{&noise, startOfFirst, offset}, out);
}
#endif
