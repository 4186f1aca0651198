// The AVX2 halving loops: sixteen output pixels a round, with or without noise.
#include "imaging/SampleRowsAvx2.h"
#include "imaging/SampleRowsLoops.h"

#if defined(VARNOK_WIDE_LOOPS)
namespace {

// The 16 bytes at p in the first half, those at p + 48 (eight pixels on) in the second.
VARNOK_AVX2 inline __m256i LoadHalves(const uint8_t* p)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

// The four-sample sums of the two blocks in each half that LoadHalves reads, as words: a byte
// shuffle puts each colour's two samples of a block side by side, a multiply-add by ones sums
// them, and the two rows are added. Each half: red, red, green, green, blue, blue, 0, 0.
VARNOK_AVX2 inline __m256i BlockSums(const uint8_t* top, const uint8_t* bottom, __m256i pairUp,
                                     __m256i ones)
{
    __m256i a = _mm256_shuffle_epi8(LoadHalves(top), pairUp);
    __m256i b = _mm256_shuffle_epi8(LoadHalves(bottom), pairUp);
    return _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
}

// The red, green and blue four-sample sums of the sixteen pixels whose blocks start at top
// (and bottom), in order, from four registers of block sums, two pixels a half each. Reads 4
// bytes past the blocks, into those of the next pixel.
// The sums of the sixteen pixels whose blocks start at top
// (and bottom), in order, from four registers of block sums, two pixels a half each. Reads 4
// bytes past the blocks, into those of the next pixel.
VARNOK_AVX2 inline Sums SixteenSums(const uint8_t* a, const uint8_t* b)
{
    const __m256i pairUp = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0,
                                            3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i s0 = BlockSums(a, b, pairUp, ones);
    __m256i s1 = BlockSums(a + 12, b + 12, pairUp, ones);
    __m256i s2 = BlockSums(a + 24, b + 24, pairUp, ones);
    __m256i s3 = BlockSums(a + 36, b + 36, pairUp, ones);
    __m256i redGreenFront = _mm256_unpacklo_epi32(s0, s1);
    __m256i blueFront = _mm256_unpackhi_epi32(s0, s1);
    __m256i redGreenBack = _mm256_unpacklo_epi32(s2, s3);
    __m256i blueBack = _mm256_unpackhi_epi32(s2, s3);
    return Sums{_mm256_unpacklo_epi64(redGreenFront, redGreenBack),
                _mm256_unpackhi_epi64(redGreenFront, redGreenBack),
                _mm256_unpacklo_epi64(blueFront, blueBack)};
}

// Sums (or their noisy forms, whose low 10 bits are the capped sums) cut to 5-6-5 bits. A
// value below 1024 shifted left by 6 (by 1 for green) and masked is the shift right by 5 (4)
// put in its place.
template <bool Noisy> VARNOK_AVX2 inline __m256i Cut565(const Sums& s)
{
    const __m256i redBits = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i greenBits = _mm256_set1_epi16(0x07E0);
    __m256i blue = _mm256_srli_epi16(s.blue, 5);
    if (Noisy)
        blue = _mm256_and_si256(blue, _mm256_set1_epi16(0x001F));
    return _mm256_or_si256(
        _mm256_and_si256(_mm256_slli_epi16(s.red, 6), redBits),
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(s.green, 1), greenBits), blue));
}

// Rounds of sixteen from k, each pixel's sums with its noise; returns the pixels done.
template <typename Noise>
VARNOK_AVX2 int32_t HalveRunAvx2(const uint8_t* top, const uint8_t* bottom, int32_t k,
                                 int32_t count, const Noise& noise, uint16_t* out)
{
    for (; k + 16 < count; k += 16) {
        Sums s = SixteenSums(top + static_cast<size_t>(k) * 6, bottom + static_cast<size_t>(k) * 6);
        noise.AddTo(&s, k);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), Cut565<Noise::noisy>(s));
    }
    return k;
}
// The words of indices front and back in the low halves of a register's halves.
VARNOK_AVX2 inline __m256i IndexWordPair(const uint64_t* words, int32_t front, int32_t back)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + front))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + back)), 1);
}

// Down a turned column: pixel k has index (startOfFirst[-k] + offset) mod 128. The words of
// pixels j and j + 8 interleaved with those of j + 1 and j + 9 are the layout of BlockSums,
// gathered as SixteenSums gathers it.
struct TurnedNoise {
    static constexpr bool noisy = true;
    const DitherNoise* noise;
    const uint8_t* startOfFirst;
    int32_t offset;
    VARNOK_AVX2 void AddTo(Sums* s, int32_t k) const
    {
        // Written out, not as a loop over an array of indices, which the compiler makes vector
        // stores read back as scalars.
        const uint8_t* starts = startOfFirst - k;
        int32_t o = offset;
        auto at = [starts, o](int j) { return (starts[-j] + o) & (NoisePositions - 1); };
        const uint64_t* w = noise->indexWords;
        __m256i n[4] = {
            _mm256_unpacklo_epi16(IndexWordPair(w, at(0), at(8)), IndexWordPair(w, at(1), at(9))),
            _mm256_unpacklo_epi16(IndexWordPair(w, at(2), at(10)), IndexWordPair(w, at(3), at(11))),
            _mm256_unpacklo_epi16(IndexWordPair(w, at(4), at(12)), IndexWordPair(w, at(5), at(13))),
            _mm256_unpacklo_epi16(IndexWordPair(w, at(6), at(14)),
                                  IndexWordPair(w, at(7), at(15)))};
        __m256i redGreenFront = _mm256_unpacklo_epi32(n[0], n[1]);
        __m256i blueFront = _mm256_unpackhi_epi32(n[0], n[1]);
        __m256i redGreenBack = _mm256_unpacklo_epi32(n[2], n[3]);
        __m256i blueBack = _mm256_unpackhi_epi32(n[2], n[3]);
        AddNoise(s, _mm256_unpacklo_epi64(redGreenFront, redGreenBack),
                 _mm256_unpackhi_epi64(redGreenFront, redGreenBack),
                 _mm256_unpacklo_epi64(blueFront, blueBack));
    }
};

}  // namespace

int32_t HalveRunAvx2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                     uint16_t* out)
{
    return HalveRunAvx2(top, bottom, k, count, NoNoise{}, out);
}

int32_t HalveRowDitheredAvx2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                             const DitherNoise& noise, int32_t start, uint16_t* out)
{
    return HalveRunAvx2(top, bottom, k, count, NoiseAlongRow(noise, start), out);
}

int32_t HalveTurnedDitheredAvx2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                                const DitherNoise& noise, const uint8_t* startOfFirst,
                                int32_t offset, uint16_t* out)
{
    return HalveRunAvx2(top, bottom, k, count, TurnedNoise{&noise, startOfFirst, offset}, out);
}
#endif
