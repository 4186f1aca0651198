// The plain loops of the row kernels: every case, in any build, and the end of each vector run.
#include "imaging/SampleRowsLoops.h"

#include "imaging/Pixels16.h"

namespace {

// One output pixel from the samples at p: the single sample, or the average of the four at
// p, p + dx, p + dy and p + dx + dy; then the noise and the cut to 5-6-5 bits.
template <bool Average, bool Dither>
inline Pixel565 MakePixel(const uint8_t* p, size_t dx, ptrdiff_t dy, const uint8_t* noise)
{
    uint32_t r, g, b;
    if (Average) {
        const uint8_t* q = p + dy;
        // Sums of four bytes reach at most 1020, and the shift drops the remainder: 10 + 11 + 12 +
        // 12 = 45 gives 11. The offset dx counts bytes, not pixels, so adding 1 or 2 to it stays
        // on the same colour.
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
        // The cap keeps bright samples bright: 250 with a noise of 7 becomes 255, where 257 would
        // no longer fit a byte.
        r = r > 255 ? 255 : r;
        g = g > 255 ? 255 : g;
        b = b > 255 ? 255 : b;
    }
    return PackRgb565(r, g, b);
}

template <bool Average>
void SampleRunOf(const RowSource& s, int32_t first, int32_t count, uint16_t* out)
{
    // Starting from first * step lets a run begin mid-row on the grid of the whole row. With step
    // 24, pixel 3 is at 72, and 72 >> 4 = 4 picks source pixel 4, byte 12.
    int32_t position = first * s.step;  // in sixteenths
    for (int32_t k = 0; k < count; k++) {
        out[k] = MakePixel<Average, false>(s.row + static_cast<size_t>(position >> 4) * 3, s.dx,
                                           s.dy, nullptr);
        position += s.step;
    }
}

// The halving's end from k; `indexOf(k)` is the noise index of pixel k.
template <typename IndexOf>
void HalveRunDithered(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                      const uint8_t* table, IndexOf indexOf, uint16_t* out)
{
    // The distance between the rows comes from the two pointers and is signed, so the lower row
    // may also lie earlier in memory.
    for (; k < count; k++)
        out[k] = MakePixel<true, true>(top + static_cast<size_t>(k) * 6, 3, bottom - top,
                                       table + indexOf(k));
}

template <bool Average>
void DitheredRunOf(const RowSource& s, int32_t first, int32_t count, const uint8_t* noise,
                   int32_t start, int32_t wrap, uint16_t* out)
{
    int32_t position = first * s.step;
    // Here start is the index of pixel `first`, not of the row's pixel 0.
    int32_t i = start;
    for (int32_t k = 0; k < count; k++) {
        out[k] = MakePixel<Average, true>(s.row + static_cast<size_t>(position >> 4) * 3, s.dx,
                                          s.dy, noise + i);
        position += s.step;
        i += 3;
        // One subtraction is enough while start is below wrap and wrap is at least 3: with wrap
        // 128, 126 goes to 129 and then to 1. MakePixel reads three entries from i, so the table
        // needs wrap + 2 of them.
        if (i >= wrap)
            i -= wrap;
    }
}

constexpr int32_t TurnedWrap = 128;

template <bool Average>
void TurnedDitheredRunOf(const RowSource& s, int32_t first, int32_t count, const uint8_t* noise,
                         const uint8_t* startOfFirst, int32_t offset, uint16_t* out)
{
    int32_t position = first * s.step;
    for (int32_t k = 0; k < count; k++) {
        // The starts are read backwards from startOfFirst, one a pixel, so count - 1 bytes must
        // precede it. With both terms below 128 a single subtraction wraps the index: 100 + 60 =
        // 160 becomes 32.
        int32_t i = startOfFirst[-k] + offset;
        if (i >= TurnedWrap)
            i -= TurnedWrap;
        out[k] = MakePixel<Average, true>(s.row + static_cast<size_t>(position >> 4) * 3, s.dx,
                                          s.dy, noise + i);
        position += s.step;
    }
}

}  // namespace

void SampleRunPlain(const RowSource& s, int32_t first, int32_t count, uint16_t* out)
{
    if (s.dx == 0)
        SampleRunOf<false>(s, first, count, out);
    else
        SampleRunOf<true>(s, first, count, out);
}

void SampleRunDitheredPlain(const RowSource& s, int32_t first, int32_t count, const uint8_t* table,
                            int32_t start, int32_t wrap, uint16_t* out)
{
    if (s.dx == 0)
        DitheredRunOf<false>(s, first, count, table, start, wrap, out);
    else
        DitheredRunOf<true>(s, first, count, table, start, wrap, out);
}

void SampleRunTurnedDitheredPlain(const RowSource& s, int32_t first, int32_t count,
                                  const uint8_t* table, const uint8_t* startOfFirst, int32_t offset,
                                  uint16_t* out)
{
    if (s.dx == 0)
        TurnedDitheredRunOf<false>(s, first, count, table, startOfFirst, offset, out);
    else
        TurnedDitheredRunOf<true>(s, first, count, table, startOfFirst, offset, out);
}

void HalveRunPlain(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                   uint16_t* out)
{
    for (; k < count; k++) {
        const uint8_t* p = top + static_cast<size_t>(k) * 6;
        const uint8_t* q = bottom + static_cast<size_t>(k) * 6;
        uint32_t r = p[0] + p[3] + q[0] + q[3];
        uint32_t g = p[1] + p[4] + q[1] + q[4];
        uint32_t b = p[2] + p[5] + q[2] + q[5];
        // Red lands in bits 11 to 15, green in 5 to 10, blue in 0 to 4: sums 1020, 512 and 64 give
        // 31, 32 and 2, the word 0xFC02.
        out[k] = static_cast<uint16_t>(((r >> 5) << 11) | ((g >> 4) << 5) | (b >> 5));
    }
}

void HalveRowDitheredPlain(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                           const uint8_t* table, int32_t start, uint16_t* out)
{
    // The index is worked out from the pixel number instead of carried along, so the loop can take
    // over at any k; start belongs to pixel 0. From start 120, pixel 3 has 129 & 127 = 1.
    HalveRunDithered(
        top, bottom, k, count, table, [start](int32_t j) { return (start + 3 * j) & 127; }, out);
}

void HalveTurnedDitheredPlain(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                              const uint8_t* table, const uint8_t* startOfFirst, int32_t offset,
                              uint16_t* out)
{
    HalveRunDithered(
        top, bottom, k, count, table,
        [startOfFirst, offset](int32_t j) { return (startOfFirst[-j] + offset) & 127; }, out);
}
