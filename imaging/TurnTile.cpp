// The quarter turn of the 16-bit conversion: tiles of converted pixels written as columns of
// the bitmap (and of its untouched copy), in 8 x 8 blocks with SSE2.
#include "imaging/SampleRows.h"
#include "platform/runtime/VectorLoops.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
namespace {

// Eight rows of eight words from `in` turned into eight columns: turned[t] is column t.
inline void TurnBlock(const uint16_t* in, size_t inStride, __m128i turned[8])
{
    __m128i v[8];
    for (int t = 0; t < 8; t++)
        v[t] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + t * inStride));
    __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]);
    __m128i a1 = _mm_unpackhi_epi16(v[0], v[1]);
    __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]);
    __m128i a3 = _mm_unpackhi_epi16(v[2], v[3]);
    __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]);
    __m128i a5 = _mm_unpackhi_epi16(v[4], v[5]);
    __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]);
    __m128i a7 = _mm_unpackhi_epi16(v[6], v[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    turned[0] = _mm_unpacklo_epi64(b0, b4);
    turned[1] = _mm_unpackhi_epi64(b0, b4);
    turned[2] = _mm_unpacklo_epi64(b1, b5);
    turned[3] = _mm_unpackhi_epi64(b1, b5);
    turned[4] = _mm_unpacklo_epi64(b2, b6);
    turned[5] = _mm_unpackhi_epi64(b2, b6);
    turned[6] = _mm_unpacklo_epi64(b3, b7);
    turned[7] = _mm_unpackhi_epi64(b3, b7);
}

inline void Store(uint16_t* to, __m128i words)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), words);
}

inline void StreamStore(uint16_t* to, __m128i words)
{
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), words);
}

constexpr uintptr_t CacheLineBytes = 64;

// Blocks of 8 x 8 for the first blockColumns columns and blockRows rows. Up to four blocks
// down the tile are turned before anything is stored, so each output row then gets its (up
// to) 64 bytes in one go. Where those 64 bytes are whole cache lines (Stream), they are
// written past the cache: the lines are not read in first only to be overwritten whole, and
// the bitmap is not read back while it is made.
template <bool Stream>
void TurnBlocks(const uint16_t* tile, size_t tileStride, int32_t blockRows, int32_t blockColumns,
                uint16_t* out, uint16_t* copy, size_t outStride)
{
    for (int32_t c0 = 0; c0 < blockColumns; c0 += 8) {
        // Each output row's stretch is a cache line or two of its own that is not in the
        // cache: asking for those of the rows two blocks on now lets them arrive together.
        if (!Stream && c0 + 24 <= blockColumns) {
            for (int t = 16; t < 24; t++) {
                size_t at = static_cast<size_t>(c0 + t) * outStride;
                _mm_prefetch(reinterpret_cast<const char*>(out + at), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(out + at + blockRows - 1), _MM_HINT_T0);
                if (copy != nullptr) {
                    _mm_prefetch(reinterpret_cast<const char*>(copy + at), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(copy + at + blockRows - 1),
                                 _MM_HINT_T0);
                }
            }
        }
        for (int32_t r0 = 0; r0 < blockRows; r0 += 32) {
            int32_t blocks = (blockRows - r0) / 8 < 4 ? (blockRows - r0) / 8 : 4;
            __m128i turned[4][8];
            for (int32_t b = 0; b < blocks; b++)
                TurnBlock(tile + static_cast<size_t>(r0 + 8 * b) * tileStride + c0, tileStride,
                          turned[b]);
            bool whole = Stream && blocks == 4;
            for (int t = 0; t < 8; t++) {
                size_t at = static_cast<size_t>(c0 + t) * outStride + r0;
                for (int32_t b = 0; b < blocks; b++)
                    whole ? StreamStore(out + at + 8 * b, turned[b][t])
                          : Store(out + at + 8 * b, turned[b][t]);
                if (copy != nullptr) {
                    for (int32_t b = 0; b < blocks; b++)
                        whole ? StreamStore(copy + at + 8 * b, turned[b][t])
                              : Store(copy + at + 8 * b, turned[b][t]);
                }
            }
        }
    }
    if (Stream)
        _mm_sfence();
}

// Whether every output row's stretch of 32 words starts on a cache line.
bool OnCacheLines(const uint16_t* out, const uint16_t* copy, size_t outStride)
{
    uintptr_t bits = reinterpret_cast<uintptr_t>(out) | reinterpret_cast<uintptr_t>(copy) |
                     static_cast<uintptr_t>(outStride * sizeof(uint16_t));
    return (bits & (CacheLineBytes - 1)) == 0;
}

}  // namespace
#endif

void TransposeTile(const uint16_t* tile, int32_t tileStride, int32_t rows, int32_t columns,
                   uint16_t* out, uint16_t* copy, size_t outStride, bool pastCache)
{
    int32_t blockRows = 0;  // the part done in blocks of 8 x 8
    int32_t blockColumns = 0;
#if defined(__SSE2__)
    if (VectorLoopLevel() >= Sse2Loops) {
        blockRows = rows / 8 * 8;
        blockColumns = columns / 8 * 8;
    }
    if (pastCache && OnCacheLines(out, copy, outStride))
        TurnBlocks<true>(tile, static_cast<size_t>(tileStride), blockRows, blockColumns, out, copy,
                         outStride);
    else
        TurnBlocks<false>(tile, static_cast<size_t>(tileStride), blockRows, blockColumns, out, copy,
                          outStride);
#endif
    auto move = [&](int32_t r, int32_t c) {
        uint16_t word = tile[static_cast<size_t>(r) * tileStride + c];
        out[static_cast<size_t>(c) * outStride + r] = word;
        if (copy != nullptr)
            copy[static_cast<size_t>(c) * outStride + r] = word;
    };
    for (int32_t c = 0; c < blockColumns; c++)
        for (int32_t r = blockRows; r < rows; r++)
            move(r, c);
    for (int32_t c = blockColumns; c < columns; c++)
        for (int32_t r = 0; r < rows; r++)
            move(r, c);
}
