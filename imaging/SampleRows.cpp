// The row kernels of the 16-bit conversion: each run taken by the widest loops the processor
// has (SampleRowsLoops.h), which all give the same pixels.
#include "imaging/SampleRows.h"

#include "imaging/SampleRowsLoops.h"

namespace {

// Hands one pixel count, k, from the widest loops down to the plain one: each starts where the one
// before stopped and returns how far it got. The AVX-512 loop takes no k and starts at 0, so it
// has to come first.
void HalveRun(const uint8_t* top, const uint8_t* bottom, int32_t count, uint16_t* out)
{
    int32_t k = 0;
    [[maybe_unused]] int level = VectorLoopLevel();
#if defined(VARNOK_WIDE_LOOPS)
    if (level >= Avx512Loops)
        k = HalveRunAvx512(top, bottom, count, out);
    if (level >= Avx2Loops)
        k = HalveRunAvx2(top, bottom, k, count, out);
#endif
#if defined(VARNOK_SSE2_LOOPS)
    if (level >= Sse2Loops)
        k = HalveRunSse2(top, bottom, k, count, out);
#endif
#if defined(VARNOK_NEON_LOOPS)
    if (level >= NeonLoops)
        k = HalveRunNeon(top, bottom, k, count, out);
#endif
    // Pixels are left even when count is a multiple of 16: the AVX2 loop goes on only while k + 16
    // < count, because a round reads 4 bytes past its blocks. Of 32 pixels it makes 16.
    HalveRunPlain(top, bottom, k, count, out);
}

}  // namespace

void SampleRun(const RowSource& s, int32_t first, int32_t count, uint16_t* out)
{
    // The step alone does not decide: a thumbnail of step 32 has dx 0 and takes the nearest
    // sample, which the averaging loops would get wrong.
    if (s.step == 32 && s.dx == 3) {
        // A step of 32 sixteenths is two decoded pixels, 6 bytes.
        const uint8_t* top = s.row + static_cast<size_t>(first) * 6;
        HalveRun(top, top + s.dy, count, out);
    } else {
        SampleRunPlain(s, first, count, out);
    }
}

// Keeps the table's address as well as the forms derived from it, so the table must outlive the
// noise.
void PrepareDitherNoise(const uint8_t* table, DitherNoise* noise)
{
    noise->table = table;
    for (int i = 0; i < 128; i++)
        noise->words[i] =
            uint64_t(table[i]) | uint64_t(table[i + 2]) << 16 | uint64_t(table[i + 1]) << 32;
    // With noise 7 the word is 28 + 0xFC00; adding a sum of 1010 saturates at 0xFFFF, whose low 10
    // bits are 1023, the cap.
    auto word = [table](int32_t i, int colour) {
        return static_cast<uint16_t>(table[i + colour] * 4 + NoiseBias);
    };
    for (int32_t p = 0; p < RowNoiseWords; p++) {
        // As 3 and 128 share no factor, the first 128 positions meet every index once, so a row
        // can begin at any start index. Only the pixel's index wraps; its colours read on, up to
        // table[129].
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
    for (int colour = 0; colour < 3; colour++)
        for (int32_t i = 0; i < NoisePositions; i++)
            noise->indexBytes[colour][i] = static_cast<uint8_t>(table[i + colour] * 4);
}

void SampleRunDithered(const RowSource& s, int32_t first, int32_t count, const DitherNoise& noise,
                       int32_t start, int32_t wrap, uint16_t* out)
{
    // The prepared noise wraps at 128 only, so any other wrap needs the plain loop.
    if (s.step != 32 || s.dx != 3 || wrap != 128) {
        SampleRunDitheredPlain(s, first, count, noise.table, start, wrap, out);
        return;
    }
    // The index advances by 3 a pixel from `start`, wrapping at 128.
    const uint8_t* top = s.row + static_cast<size_t>(first) * 6;
    const uint8_t* bottom = top + s.dy;
    int32_t k = 0;
    [[maybe_unused]] int level = VectorLoopLevel();
#if defined(VARNOK_WIDE_LOOPS)
    if (level >= Avx512Loops)
        k = HalveRowDitheredAvx512(top, bottom, count, noise, start, out);
    if (level >= Avx2Loops)
        k = HalveRowDitheredAvx2(top, bottom, k, count, noise, start, out);
#endif
#if defined(VARNOK_SSE2_LOOPS)
    if (level >= Sse2Loops)
        k = HalveRowDitheredSse2(top, bottom, k, count, noise, start, out);
#endif
#if defined(VARNOK_NEON_LOOPS)
    if (level >= NeonLoops)
        k = HalveRowDitheredNeon(top, bottom, k, count, noise, start, out);
#endif
    HalveRowDitheredPlain(top, bottom, k, count, noise.table, start, out);
}

// Gives a pixel the noise it would have unturned. For column 50 the offset is 150 mod 128 = 22;
// with start index 119 that makes 141, cut to 13, the same as 119 + 150 mod 128.
void SampleRunTurnedDithered(const RowSource& s, int32_t first, int32_t count,
                             const DitherNoise& noise, const uint8_t* startOfFirst, int32_t offset,
                             uint16_t* out)
{
    if (s.step != 32 || s.dx != 3) {
        SampleRunTurnedDitheredPlain(s, first, count, noise.table, startOfFirst, offset, out);
        return;
    }
    // The start index is below 120 and the offset below 128: wrapping once is the cut to 7 bits.
    const uint8_t* top = s.row + static_cast<size_t>(first) * 6;
    const uint8_t* bottom = top + s.dy;
    int32_t k = 0;
    [[maybe_unused]] int level = VectorLoopLevel();
#if defined(VARNOK_WIDE_LOOPS)
    if (level >= Avx512Loops)
        k = HalveTurnedDitheredAvx512(top, bottom, count, noise, startOfFirst, offset, out);
    if (level >= Avx2Loops)
        k = HalveTurnedDitheredAvx2(top, bottom, k, count, noise, startOfFirst, offset, out);
#endif
#if defined(VARNOK_SSE2_LOOPS)
    if (level >= Sse2Loops)
        k = HalveTurnedDitheredSse2(top, bottom, k, count, noise, startOfFirst, offset, out);
#endif
#if defined(VARNOK_NEON_LOOPS)
    if (level >= NeonLoops)
        k = HalveTurnedDitheredNeon(top, bottom, k, count, noise, startOfFirst, offset, out);
#endif
    // Start indices are read backwards from startOfFirst, so count - 1 of them must lie before it.
    HalveTurnedDitheredPlain(top, bottom, k, count, noise.table, startOfFirst, offset, out);
}
