// The loops of the 16-bit conversion's row kernels, one file per instruction set: plain
// (SampleRowsPlain.cpp), SSE2, AVX2 and AVX-512 (SampleRowsSse2.cpp, SampleRowsAvx2.cpp,
// SampleRowsAvx512.cpp), NEON on ARM (SampleRowsNeon.cpp); SampleRows.cpp picks among them by VectorLoopLevel. The vector loops
// do the common case of a large photograph in fit mode 0: step 32 with four-sample averages,
// half size. Each starts at output pixel k (the AVX-512 ones at 0), returns the pixels it did
// and leaves the rest to a narrower one; the plain loop ends the run with the same pixels.
//
// Step 32 with averages: output pixel k is the 2 x 2 block of decoded pixels 2k and 2k + 1 of
// this row and the next. The sums of four are cut straight to 5-6-5 bits: a sum shifted right
// by 5 (by 4 for green) is the average cut to 5 (6) bits.
//
// The x86 vector loops take two output pixels from the 16 bytes at p (and at p in the row below),
// whose first 12 hold their blocks. As 16-bit words the bytes R0 G0 B0 R1 G1 B1 | R2 ... B3
// are (R0 G0) (B0 R1) (G1 B1) | ...: low bytes R0 B0 G1 | R2 B2 G3, high bytes G0 R1 B1 |
// G2 R3 B3. Low plus the high word after it gives the red sums in words 0 and 3 and the blue
// sums in 1 and 4; high plus the low word two after it the green sums in 0 and 3. The two
// pixels come out in words 0 and 1. A round of eight pixels reads 4 bytes past its blocks,
// into those of the next pixel, so a loop runs only while a pixel follows the round.
#pragma once

#include "imaging/SampleRows.h"
#include "platform/runtime/VectorLoops.h"

// A noise n as the wider loops add it to a four-sample sum: the word 4n + NoiseBias.
constexpr uint16_t NoiseBias = 0xFC00;

// Runs without the halving, any step; they average when the source has neighbours (dx not 0).
void SampleRunPlain(const RowSource& source, int32_t first, int32_t count, uint16_t* out);
void SampleRunDitheredPlain(const RowSource& source, int32_t first, int32_t count,
                            const uint8_t* table, int32_t start, int32_t wrap, uint16_t* out);
void SampleRunTurnedDitheredPlain(const RowSource& source, int32_t first, int32_t count,
                                  const uint8_t* table, const uint8_t* startOfFirst, int32_t offset,
                                  uint16_t* out);

// The halving from k to count: without noise; with the noise of a row, the index advancing by 3
// a pixel from `start` and wrapping at 128; down a turned column, pixel k's index
// startOfFirst[-k] + offset cut to 7 bits.
void HalveRunPlain(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                   uint16_t* out);
void HalveRowDitheredPlain(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                           const uint8_t* table, int32_t start, uint16_t* out);
void HalveTurnedDitheredPlain(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                              const uint8_t* table, const uint8_t* startOfFirst, int32_t offset,
                              uint16_t* out);

#if defined(VARNOK_SSE2_LOOPS)
int32_t HalveRunSse2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                     uint16_t* out);
int32_t HalveRowDitheredSse2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                             const DitherNoise& noise, int32_t start, uint16_t* out);
int32_t HalveTurnedDitheredSse2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                                const DitherNoise& noise, const uint8_t* startOfFirst,
                                int32_t offset, uint16_t* out);
#endif

#if defined(VARNOK_WIDE_LOOPS)
int32_t HalveRunAvx2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                     uint16_t* out);
int32_t HalveRowDitheredAvx2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                             const DitherNoise& noise, int32_t start, uint16_t* out);
int32_t HalveTurnedDitheredAvx2(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                                const DitherNoise& noise, const uint8_t* startOfFirst,
                                int32_t offset, uint16_t* out);

int32_t HalveRunAvx512(const uint8_t* top, const uint8_t* bottom, int32_t count, uint16_t* out);
int32_t HalveRowDitheredAvx512(const uint8_t* top, const uint8_t* bottom, int32_t count,
                               const DitherNoise& noise, int32_t start, uint16_t* out);
int32_t HalveTurnedDitheredAvx512(const uint8_t* top, const uint8_t* bottom, int32_t count,
                                  const DitherNoise& noise, const uint8_t* startOfFirst,
                                  int32_t offset, uint16_t* out);
#endif

#if defined(VARNOK_NEON_LOOPS)
int32_t HalveRunNeon(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                     uint16_t* out);
int32_t HalveRowDitheredNeon(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                             const DitherNoise& noise, int32_t start, uint16_t* out);
int32_t HalveTurnedDitheredNeon(const uint8_t* top, const uint8_t* bottom, int32_t k, int32_t count,
                                const DitherNoise& noise, const uint8_t* startOfFirst,
                                int32_t offset, uint16_t* out);
#endif
