// 16-bit pixels, the display bitmap and dithering.
#pragma once

#include "imaging/JpegDecode.h"

typedef uint16_t Pixel565;   // red 15-11, green 10-5, blue 4-0

inline Pixel565 PackRgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<Pixel565>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

inline int32_t RoundUpToEven(int32_t n)
{
    return (n + 1) / 2 * 2;
}

constexpr int DitherTableSize = 140;
constexpr int DitherStartCount = 120;   // a row's first index is below this
struct DitherTable {
    uint8_t values[DitherTableSize];
};

void FillDitherTable(DitherTable* table);
bool DitherEnabled();   // the OEM string names one of the three dithering models

// Makes the bitmap from the decoded picture; none when it cannot be made. Hands back the
// address of its pixels and rowPixels.
BitmapHandle BuildDisplayBitmap(const uint8_t* rgbBuffer, int sourceWidth,
                                const ScaleChoice& choice, bool thumbnail,
                                const DitherTable& ditherTable, uint16_t** pixels,
                                int32_t* rowPixels);

// The conversion itself, into zeroed pixel memory laid out bottom-up with rowPixels per row.
// rowStarts holds each output row's dither start index (full pictures; drawn in row order by
// the caller); it is read whether or not `dither` is on, and may be null for thumbnails.
// The result is exactly that of writing the rows one by one from the top, left to right.
void ConvertPicture(const uint8_t* rgbBuffer, int sourceWidth, const ScaleChoice& choice,
                    bool thumbnail, bool dither, const DitherTable& ditherTable,
                    const uint8_t* rowStarts, uint16_t* pixels, int32_t rowPixels);
