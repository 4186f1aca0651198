// 16-bit pixels, the display bitmap and dithering.
#pragma once

#include "imaging/JpegDecode.h"

typedef uint16_t Pixel565;   // red 15-11, green 10-5, blue 4-0

inline Pixel565 PackRgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<Pixel565>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

constexpr int DitherTableSize = 140;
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
