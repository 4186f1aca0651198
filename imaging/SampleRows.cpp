// Row kernels of the 16-bit conversion. The common case of a large photograph in fit mode 0,
// half size with four-sample averages, has SSE2, AVX2 and AVX-512 loops, with and without noise;
// every other case, and any build without SSE2, takes the plain loops, which give the same
// pixels.
#include "imaging/SampleRows.h"

#include "imaging/Pixels16.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 and AVX-512 are not part of the x86-64 baseline: their loops are built for them alone and
// taken only when the processor has them.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define VARNOK_AVX2_LOOPS 1
#define VARNOK_AVX512_LOOPS 1
#include <immintrin.h>
#define VARNOK_AVX2 __attribute__((target("avx2")))
#define VARNOK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif

namespace {

// One output pixel from the samples at p: the single sample, or the average of the four at
// p, p + dx, p + dy and p + dx + dy; then the noise and the cut to 5-6-5 bits.
template <bool Average, bool Dither>
inline Pixel565 MakePixel(const uint8_t* p, size_t dx, ptrdiff_t dy, const uint8_t* noise)
{
    uint32_t r, g, b;
    if (Average) {
        const uint8_t* q = p + dy;
        r = (p[0] + p[dx] + q[0] + q[dx]) >> 2;
        g = (p[1] + p[dx + 1] + q[1] + q[dx + 1]) >> 2;
        b = (p[2] + p[dx + 2] + q[2] + q[dx + 2]) >> 2;
    } else {
        r = p[0];
        g = p[1];
        b = p[2];
    }
    if (Dither) {
        r += noise[0];
        g += noise[1];
        b += noise[2];
        r = r > 255 ? 255 : r;
        g = g > 255 ? 255 : g;
        b = b > 255 ? 255 : b;
    }
    return PackRgb565(r, g, b);
}

template <bool Average>
void SampleRunPlain(const RowSource& s, int32_t first, int32_t count, uint16_t* out)
{
    int32_t position = first * s.step;  // in sixteenths
    for (int32_t k = 0; k < count; k++) {
        out[k] = MakePixel<Average, false>(s.row + static_cast<size_t>(position >> 4) * 3, s.dx,
                                           s.dy, nullptr);
        position += s.step;
    }
}

std::atomic<int> loopLimit{3};

// Step 32 with averages: output pixel k is the 2 x 2 block of decoded pixels 2k and 2k + 1 of
// this row and the next. The sums of four are cut straight to 5-6-5 bits: a sum shifted right
// by 5 (by 4 for green) is the average cut to 5 (6) bits.
//
// The vector loops take two output pixels from the 16 bytes at p (and at p in the row below),
// whose first 12 hold their blocks. As 16-bit words the bytes R0 G0 B0 R1 G1 B1 | R2 ... B3
// are (R0 G0) (B0 R1) (G1 B1) | ...: low bytes R0 B0 G1 | R2 B2 G3, high bytes G0 R1 B1 |
// G2 R3 B3. Low plus the high word after it gives the red sums in words 0 and 3 and the blue
// sums in 1 and 4; high plus the low word two after it the green sums in 0 and 3. The two
// pixels come out in words 0 and 1. A round of eight pixels reads 4 bytes past its blocks,
// into those of the next pixel, so a loop runs only while a pixel follows the round.

#if defined(__SSE2__)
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

int32_t HalveRunSse2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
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
#endif

#if defined(VARNOK_AVX2_LOOPS)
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
struct Sums {
    __m256i red, green, blue;
};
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

// The halving without noise, for the loops below that take a noise: it adds nothing.
struct NoNoise {
    static constexpr bool noisy = false;
    void AddTo(Sums*, int32_t) const {}
};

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
#endif

#if defined(VARNOK_AVX512_LOOPS)
// GCC 12's casts from 512 bits warn of the undefined upper part they never read.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void HalveRun(const uint8_t* top, const uint8_t* bottom, int32_t count, uint16_t* out)
{
    int32_t k = 0;
    int level = VectorLoopLevel();
#if defined(VARNOK_AVX512_LOOPS)
    if (level >= 3)
        k = HalveRunAvx512(top, bottom, count, NoNoise{}, out);
#endif
#if defined(VARNOK_AVX2_LOOPS)
    if (level >= 2)
        k = HalveRunAvx2(top, bottom, k, count, NoNoise{}, out);
#endif
#if defined(__SSE2__)
    if (level >= 1)
        k = HalveRunSse2(top, bottom, k, count, out);
#endif
    for (; k < count; k++) {
        const uint8_t* p = top + static_cast<size_t>(k) * 6;
        const uint8_t* q = bottom + static_cast<size_t>(k) * 6;
        uint32_t r = p[0] + p[3] + q[0] + q[3];
        uint32_t g = p[1] + p[4] + q[1] + q[4];
        uint32_t b = p[2] + p[5] + q[2] + q[5];
        out[k] = static_cast<uint16_t>(((r >> 5) << 11) | ((g >> 4) << 5) | (b >> 5));
    }
}

constexpr int32_t InverseOfThree = 43;  // 3 * 43 = 1 mod 128
constexpr uint16_t NoiseBias = 0xFC00;

// Step 32 with averages and noise: each average gets its noise, is capped at 255 and then cut.
// The noise of index i is that of the table at i, i + 1 and i + 2, below 128 + 2.
#if defined(__SSE2__)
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
#endif

#if defined(VARNOK_AVX2_LOOPS)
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

#endif

#if defined(VARNOK_AVX512_LOOPS)
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// From k with the SSE2 loop and the plain one; `indexOf(k)` is the noise index of pixel k.
template <typename IndexOf>
void HalveRunDithered(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                      const DitherNoise& noise, IndexOf indexOf, uint16_t* out)
{
#if defined(__SSE2__)
    if (VectorLoopLevel() >= 1) {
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
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_unpacklo_epi64(first, second));
        }
    }
#endif
    for (; k < count; k++)
        out[k] = MakePixel<true, true>(top + static_cast<size_t>(k) * 6, 3, bottom - top,
                                       noise.table + indexOf(k));
}

template <bool Average>
void SampleRunDitheredPlain(const RowSource& s, int32_t first, int32_t count, const uint8_t* noise,
                            int32_t start, int32_t wrap, uint16_t* out)
{
    int32_t position = first * s.step;
    int32_t i = start;
    for (int32_t k = 0; k < count; k++) {
        out[k] = MakePixel<Average, true>(s.row + static_cast<size_t>(position >> 4) * 3, s.dx,
                                          s.dy, noise + i);
        position += s.step;
        i += 3;
        if (i >= wrap)
            i -= wrap;
    }
}

constexpr int32_t TurnedWrap = 128;

template <bool Average>
void SampleRunTurnedDitheredPlain(const RowSource& s, int32_t first, int32_t count,
                                  const uint8_t* noise, const uint8_t* startOfFirst, int32_t offset,
                                  uint16_t* out)
{
    int32_t position = first * s.step;
    for (int32_t k = 0; k < count; k++) {
        int32_t i = startOfFirst[-k] + offset;
        if (i >= TurnedWrap)
            i -= TurnedWrap;
        out[k] = MakePixel<Average, true>(s.row + static_cast<size_t>(position >> 4) * 3, s.dx,
                                          s.dy, noise + i);
        position += s.step;
    }
}

}  // namespace

int VectorLoopLevel()
{
    static const int available = [] {
#if defined(VARNOK_AVX2_LOOPS)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512vbmi"))
            return 3;
        if (__builtin_cpu_supports("avx2"))
            return 2;
#endif
#if defined(__SSE2__)
        return 1;
#else
        return 0;
#endif
    }();
    int limit = loopLimit.load(std::memory_order_relaxed);
    return available < limit ? available : limit;
}

void LimitVectorLoops(int level)
{
    loopLimit.store(level, std::memory_order_relaxed);
}

void SampleRun(const RowSource& s, int32_t first, int32_t count, uint16_t* out)
{
    if (s.dx == 0) {
        SampleRunPlain<false>(s, first, count, out);
    } else if (s.step == 32 && s.dx == 3) {
        const uint8_t* top = s.row + static_cast<size_t>(first) * 6;
        HalveRun(top, top + s.dy, count, out);
    } else {
        SampleRunPlain<true>(s, first, count, out);
    }
}

void PrepareDitherNoise(const uint8_t* table, DitherNoise* noise)
{
    noise->table = table;
    for (int i = 0; i < 128; i++)
        noise->words[i] =
            uint64_t(table[i]) | uint64_t(table[i + 2]) << 16 | uint64_t(table[i + 1]) << 32;
    auto word = [table](int32_t i, int colour) {
        return static_cast<uint16_t>(table[i + colour] * 4 + NoiseBias);
    };
    for (int32_t p = 0; p < RowNoiseWords; p++) {
        int32_t i = (3 * p) & (NoisePositions - 1);
        noise->rowRed[p] = word(i, 0);
        noise->rowGreen[p] = word(i, 1);
        noise->rowBlue[p] = word(i, 2);
    }
    for (int32_t i = 0; i <= NoisePositions; i++) {
        int32_t at = i & (NoisePositions - 1);
        noise->indexWords[i] = uint64_t(word(at, 0)) | uint64_t(word(at, 1)) << 16 |
                               uint64_t(word(at, 2)) << 32 | uint64_t(NoiseBias) << 48;
    }
    for (int colour = 0; colour < 3; colour++) {
        for (int32_t i = 0; i < NoisePositions; i++)
            noise->indexBytes[colour][i] = static_cast<uint8_t>(table[i + colour] * 4);
    }
}

void SampleRunDithered(const RowSource& s, int32_t first, int32_t count, const DitherNoise& noise,
                       int32_t start, int32_t wrap, uint16_t* out)
{
    if (s.dx == 0) {
        SampleRunDitheredPlain<false>(s, first, count, noise.table, start, wrap, out);
    } else if (s.step == 32 && s.dx == 3 && wrap == 128) {
        // The index advances by 3 a pixel from `start`, wrapping at 128.
        const uint8_t* top = s.row + static_cast<size_t>(first) * 6;
        const uint8_t* bottom = top + s.dy;
        int32_t k = 0;
        [[maybe_unused]] int level = VectorLoopLevel();
#if defined(VARNOK_AVX2_LOOPS)
        // Index 3p mod 128 is start at position start * InverseOfThree.
        RowNoise rowNoise{&noise, (start * InverseOfThree) & (NoisePositions - 1)};
#endif
#if defined(VARNOK_AVX512_LOOPS)
        if (level >= 3)
            k = HalveRunAvx512(top, bottom, count, rowNoise, out);
#endif
#if defined(VARNOK_AVX2_LOOPS)
        if (level >= 2)
            k = HalveRunAvx2(top, bottom, k, count, rowNoise, out);
#endif
        HalveRunDithered(
            top, bottom, k, count, noise, [start](int32_t j) { return (start + 3 * j) & 127; },
            out);
    } else {
        SampleRunDitheredPlain<true>(s, first, count, noise.table, start, wrap, out);
    }
}

void SampleRunTurnedDithered(const RowSource& s, int32_t first, int32_t count,
                             const DitherNoise& noise, const uint8_t* startOfFirst, int32_t offset,
                             uint16_t* out)
{
    if (s.dx == 0) {
        SampleRunTurnedDitheredPlain<false>(s, first, count, noise.table, startOfFirst, offset,
                                            out);
    } else if (s.step == 32 && s.dx == 3) {
        // The start index is below 120 and the offset below 128: wrapping once is the cut to 7 bits.
        const uint8_t* top = s.row + static_cast<size_t>(first) * 6;
        const uint8_t* bottom = top + s.dy;
        int32_t k = 0;
        [[maybe_unused]] int level = VectorLoopLevel();
#if defined(VARNOK_AVX512_LOOPS)
        if (level >= 3)
            k = HalveRunAvx512(top, bottom, count, TurnedNoiseWide{&noise, startOfFirst, offset},
                               out);
#endif
#if defined(VARNOK_AVX2_LOOPS)
        if (level >= 2)
            k = HalveRunAvx2(top, bottom, k, count, TurnedNoise{&noise, startOfFirst, offset}, out);
#endif
        HalveRunDithered(
            top, bottom, k, count, noise,
            [startOfFirst, offset](int32_t j) { return (startOfFirst[-j] + offset) & 127; }, out);
    } else {
        SampleRunTurnedDitheredPlain<true>(s, first, count, noise.table, startOfFirst, offset, out);
    }
}
