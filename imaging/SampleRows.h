// The inner loops of the 16-bit conversion: a run of output pixels sampled along one decoded
// row (with the row below when four samples are averaged), and the transposition that turns a
// tile of such runs into the columns of a turned picture.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a run reads: the decoded row, the step in sixteenths between output pixels, and the
// byte distances to the neighbours averaged with each sample (0, 0 when nothing is averaged).
// The row below may lie before the row itself when the decoded rows are kept in a ring.
struct RowSource {
    const uint8_t* row;
    int32_t step;
    size_t dx;
    ptrdiff_t dy;
};

// out[k] is the pixel at position first + k along the row, for k below count, with no noise.
void SampleRun(const RowSource& source, int32_t first, int32_t count, uint16_t* out);

// The dither table (140 values, each below 8) and its noise as the vector loops add it. The
// SSE2 loop: each index below 128 as red, blue, green (the table at i, i + 2, i + 1) in 16 bits
// each. The wider loops add noise n to a four-sample sum s as the word 4n + 0xFC00 with unsigned
// saturation, which leaves min(s + 4n, 1023) in the low 10 bits: the noisy average capped at 255
// and then cut to 5 (6) bits is those bits shifted right by 5 (4).
constexpr int32_t NoisePositions = 128;
constexpr int32_t RowNoiseWords = NoisePositions + 16;  // 16 words can be read from any position
struct DitherNoise {
    const uint8_t* table;
    uint64_t words[128];
    // Along a row the index advances by 3 a pixel; position p holds that of index 3p mod 128.
    uint16_t rowRed[RowNoiseWords];
    uint16_t rowGreen[RowNoiseWords];
    uint16_t rowBlue[RowNoiseWords];
    // By index: red, green, blue and one more word, and an index past them, so that 16 bytes
    // can be read at any index.
    uint64_t indexWords[NoisePositions + 1];
    // By index, 4n of each colour (red, green, blue) for byte permutes.
    alignas(64) uint8_t indexBytes[3][NoisePositions];
};
void PrepareDitherNoise(const uint8_t* table, DitherNoise* noise);

// The same with noise, index advancing along the run from `start` and wrapping at `wrap`.
void SampleRunDithered(const RowSource& source, int32_t first, int32_t count,
                       const DitherNoise& noise, int32_t start, int32_t wrap, uint16_t* out);

// A run down a column of a turned picture: element k belongs to its own output row, whose
// noise start index is startOfFirst[-k]; each adds `offset` (the column's own, below 128) and
// wraps at 128.
void SampleRunTurnedDithered(const RowSource& source, int32_t first, int32_t count,
                             const DitherNoise& noise, const uint8_t* startOfFirst, int32_t offset,
                             uint16_t* out);

// out[c * outStride + r] = tile[r * tileStride + c] for r below rows and c below columns, and
// the same into copy unless it is null. pastCache: out and copy are too large to stay in the
// cache, and whole cache lines of them are written past it.
void TransposeTile(const uint16_t* tile, int32_t tileStride, int32_t rows, int32_t columns,
                   uint16_t* out, uint16_t* copy, size_t outStride, bool pastCache);
