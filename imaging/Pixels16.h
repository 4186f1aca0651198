// 16-bit pixels, the display bitmap and dithering.
#pragma once

#include "imaging/JpegPipeline.h"
#include "imaging/SampleRows.h"

typedef uint16_t Pixel565;  // red 15-11, green 10-5, blue 4-0

inline Pixel565 PackRgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<Pixel565>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

inline int32_t RoundUpToEven(int32_t n)
{
    return (n + 1) / 2 * 2;
}

constexpr int DitherTableSize = 140;
constexpr int DitherStartCount = 120;  // a row's first index is below this
struct DitherTable {
    uint8_t values[DitherTableSize];
};

void FillDitherTable(DitherTable* table);
bool DitherEnabled();  // the OEM string names one of the three dithering models

#ifdef VARNOK_TEST_HOOKS
// Test seam, in the test build only (the JPEG pipeline runs the stages below): makes the
// bitmap from the whole decoded picture; none when it cannot be made. Hands back the address of
// its pixels and rowPixels.
BitmapHandle BuildDisplayBitmap(const uint8_t* rgbBuffer, int sourceWidth,
                                const ScaleChoice& choice, bool thumbnail,
                                const DitherTable& ditherTable, uint16_t** pixels,
                                int32_t* rowPixels);
#endif

// [SECTION] The conversion in stages, so the JPEG pipeline can convert the rows it has just
// decoded while they are still in the cache. The result is exactly that of writing the bitmap
// row by row from the top, left to right, after the whole picture is decoded.

struct DisplayConversion {
    const uint8_t* rgb;
    size_t sourceRowBytes;  // from one decoded row to the next in rgb
    int32_t keptRows;       // the decoded rows rgb holds, as a ring; 0: the whole picture
    ScaleChoice choice;
    bool thumbnail;
    bool dither;
    size_t dx;                 // bytes from a sample to the neighbour it is averaged with on
                               // the right; 0 when nothing is averaged
    int32_t reach;             // decoded rows below a pixel's own that it reads
    DitherNoise noise;         // the dither table, and its noise as the vector loops add it
    const uint8_t* rowStarts;  // each output row's dither start index (full pictures)
    uint8_t* ownedRowStarts;   // freed by EndDisplayBitmap
    uint16_t* pixels;
    uint16_t* copy;  // written alongside pixels when not null
    int32_t rowPixels;
    int32_t done;       // output rows (unturned) or columns (turned) made so far
    uint16_t* band;     // turned: columns bandStart to done - 1, each outHeight long,
    int32_t bandStart;  // not yet turned into the bitmap; freed by EndDisplayBitmap
    bool pastCache;     // turned: the bitmap is written past the cache (StreamedBitmapBytes)
};

constexpr int32_t TurnedBandColumns = 32;  // 64 bytes of every memory row at a time
// A turned bitmap from this size on is written past the cache. A smaller one and its copy stay
// in the cache after the kernel has cleared their fresh pages, and plain stores into them cost
// less than streaming stores that go all the way to memory.
constexpr size_t StreamedBitmapBytes = size_t(4) << 20;

// Makes the bitmap and draws every output row's dither start index in row order (full
// pictures). The conversion writes every word of the pixel memory, and the same words into
// `copy` (rowPixels x outHeight words) unless it is null. None when it cannot be made;
// EndDisplayBitmap is still to be called.
BitmapHandle BeginDisplayBitmap(const uint8_t* rgbBuffer, int sourceWidth,
                                const ScaleChoice& choice, bool thumbnail,
                                const DitherTable& ditherTable, uint16_t* copy,
                                DisplayConversion* conversion, uint16_t** pixels,
                                int32_t* rowPixels);
// Converts what the first `decodedRows` rows of the decoded picture allow (INT32_MAX: all).
void ContinueDisplayBitmap(DisplayConversion* conversion, int32_t decodedRows);
// The decoded rows the conversion reads at once: a pixel's own and those down to the one it
// is averaged with. A ring of that many rows holds all it still needs of a picture decoded row
// by row.
int32_t DecodedRowsNeeded(const ScaleChoice& choice, bool thumbnail);
// Has the conversion read the decoded picture from a ring of `rows` rows (at least
// DecodedRowsNeeded) `rowBytes` apart (at least three bytes a pixel) at the buffer given to
// BeginDisplayBitmap, in place of the whole picture. Decoded row n is then written
// DecodedRowOffset(conversion, n) bytes into that buffer, one row at a time, each followed by
// ContinueDisplayBitmap(conversion, n + 1) before the next.
void KeepDecodedRowsInRing(DisplayConversion* conversion, int32_t rows, size_t rowBytes);
size_t DecodedRowOffset(const DisplayConversion* conversion, int32_t row);
// Frees what the conversion holds; safe on a zeroed conversion and when abandoned midway.
void EndDisplayBitmap(DisplayConversion* conversion);

#ifdef VARNOK_TEST_HOOKS
// Test seam, in the test build only: the whole conversion into pixel memory laid out
// bottom-up with rowPixels per row, given each output row's dither start index (may be null for
// thumbnails), as the stages make it. False when memory for a turned picture's band is short.
bool ConvertPicture(const uint8_t* rgbBuffer, int sourceWidth, const ScaleChoice& choice,
                    bool thumbnail, bool dither, const DitherTable& ditherTable,
                    const uint8_t* rowStarts, uint16_t* pixels, int32_t rowPixels);
#endif
