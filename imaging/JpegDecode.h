// JPEG decode with libjpeg, the two-stage scale choice and the quarter turn.
#pragma once

#include "platform/Platform.h"

struct ScaleChoice {
    int32_t sampleStep;   // sixteenths of a decoded pixel between output pixels, >= 16
    bool rotated;         // turned a quarter turn anticlockwise
    int32_t outWidth;
    int32_t outHeight;
};

BitmapHandle DecodeJpegFile(const WideChar* fileName, bool thumbnail, int fitMode);
