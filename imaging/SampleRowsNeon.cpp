// The NEON halving loops: eight output pixels a round, with or without noise. A round loads
// the 48 bytes of its eight blocks in this row and in the next, split into red, green and
// blue, and adds each colour's neighbours pairwise: it reads nothing past the blocks.
#include "imaging/SampleRowsLoops.h"

#if defined(VARNOK_NEON_LOOPS)
#include <arm_neon.h>

namespace {

constexpr int32_t RoundPixels = 8;
constexpr uint16_t LowTenBits = 0x03FF;

// The red, green and blue four-sample sums of eight output pixels, in order.
struct Sums {
    uint16x8_t red, green, blue;
};

inline Sums BlockSums(const uint8_t* top, const uint8_t* bottom)
{
    uint8x16x3_t a = vld3q_u8(top);
    uint8x16x3_t b = vld3q_u8(bottom);
    return Sums{vpadalq_u8(vpaddlq_u8(a.val[0]), b.val[0]),
                vpadalq_u8(vpaddlq_u8(a.val[1]), b.val[1]),
                vpadalq_u8(vpaddlq_u8(a.val[2]), b.val[2])};
}

// Sums of up to 10 bits cut to 5-6-5 bits: shifted right by 5, 4 and 5.
inline uint16x8_t Pack(const Sums& s)
{
    uint16x8_t pixels = vshlq_n_u16(vshrq_n_u16(s.red, 5), 11);
    pixels = vorrq_u16(pixels, vshlq_n_u16(vshrq_n_u16(s.green, 4), 5));
    return vorrq_u16(pixels, vshrq_n_u16(s.blue, 5));
}

// The noise as DitherNoise's wider words, 4n + NoiseBias, added with unsigned saturation:
// min(s + 4n, 1023) is left in the low 10 bits.
inline void AddNoise(Sums* s, uint16x8_t red, uint16x8_t green, uint16x8_t blue)
{
    const uint16x8_t low = vdupq_n_u16(LowTenBits);
    s->red = vandq_u16(vqaddq_u16(s->red, red), low);
    s->green = vandq_u16(vqaddq_u16(s->green, green), low);
    s->blue = vandq_u16(vqaddq_u16(s->blue, blue), low);
}

struct NoNoise {
    void AddTo(Sums*, int32_t) const {}
};

// Along a row: pixel k's index (start + 3k) mod 128 is that of position (p + k) mod 128 of the
// row words, p being start times the inverse of 3.
constexpr int32_t InverseOfThree = 43;  // 3 * 43 = 1 mod 128
struct RowNoise {
    const DitherNoise* noise;
    int32_t position;
    void AddTo(Sums* s, int32_t k) const
    {
        int32_t p = (position + k) & (NoisePositions - 1);
        AddNoise(s, vld1q_u16(noise->rowRed + p), vld1q_u16(noise->rowGreen + p),
                 vld1q_u16(noise->rowBlue + p));
    }
};

// Down a turned column: pixel k has index (startOfFirst[-k] + offset) mod 128. Each pixel's
// red, green, blue and bias words by index go into its lane of four registers.
struct TurnedNoise {
    const DitherNoise* noise;
    const uint8_t* startOfFirst;
    int32_t offset;

    const uint16_t* WordsOf(const uint8_t* starts, int j) const
    {
        int32_t i = (starts[-j] + offset) & (NoisePositions - 1);
        return reinterpret_cast<const uint16_t*>(noise->indexWords + i);
    }

    void AddTo(Sums* s, int32_t k) const
    {
        const uint8_t* starts = startOfFirst - k;
        uint16x8x4_t n = {{vdupq_n_u16(0), vdupq_n_u16(0), vdupq_n_u16(0), vdupq_n_u16(0)}};
        n = vld4q_lane_u16(WordsOf(starts, 0), n, 0);
        n = vld4q_lane_u16(WordsOf(starts, 1), n, 1);
        n = vld4q_lane_u16(WordsOf(starts, 2), n, 2);
        n = vld4q_lane_u16(WordsOf(starts, 3), n, 3);
        n = vld4q_lane_u16(WordsOf(starts, 4), n, 4);
        n = vld4q_lane_u16(WordsOf(starts, 5), n, 5);
        n = vld4q_lane_u16(WordsOf(starts, 6), n, 6);
        n = vld4q_lane_u16(WordsOf(starts, 7), n, 7);
        AddNoise(s, n.val[0], n.val[1], n.val[2]);
    }
};

template <typename Noise>
int32_t HalveRounds(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                    const Noise& noise, uint16_t* out)
{
    for (; k + RoundPixels <= count; k += RoundPixels) {
        size_t at = static_cast<size_t>(k) * 6;
        Sums s = BlockSums(top + at, bottom + at);
        noise.AddTo(&s, k);
        vst1q_u16(out + k, Pack(s));
    }
    return k;
}

}  // namespace

int32_t HalveRunNeon(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                     uint16_t* out)
{
    return HalveRounds(top, bottom, k, count, NoNoise{}, out);
}

int32_t HalveRowDitheredNeon(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                             const DitherNoise& noise, int32_t start, uint16_t* out)
{
    RowNoise along{&noise, (start * InverseOfThree) & (NoisePositions - 1)};
    return HalveRounds(top, bottom, k, count, along, out);
}

int32_t HalveTurnedDitheredNeon(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                                const DitherNoise& noise, const uint8_t* startOfFirst,
                                int32_t offset, uint16_t* out)
{
    return HalveRounds(top, bottom, k, count, TurnedNoise{&noise, startOfFirst, offset}, out);
}
#endif
